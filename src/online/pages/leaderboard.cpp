/*
 * Keeps and draws a scrollable, sortable table of player results for three car classes, with a
 * name lookup that can add a player to it. leaderboardPageStep runs a small state machine on the
 * page's focus: class line, list, fetching, lookup box or message. leaderboardRefresh moves the
 * focus to fetching and leaderboardFetchDone moves it back, filling the class's cache and the
 * shown rows. The shown rows are a sorted copy of one cache, so the selection is carried across
 * sorting and replacing by player id, not by index. The column index is the same in the column
 * table, the comparison, the cell text and the hit tests, so a new column has to be added to each
 * of them.
 */
#include "online/pages/leaderboard.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/common/event_log.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/clocks.h"
#include "kit/loop/window.h"
#include "menu/front_end_draw.h"
#include "engine/core/texture.h"
#include "kit/draw2d/message_table.h"
#include "menu/pages/menu_pages.h"
#include "online/lobby/lobby_clock.h"
#include "online/match/net_match.h"
#include "online/net_lobby.h"
#include "online/pages/online_requests.h"

LeaderboardPageState leaderboardPage;
bool (*leaderboardFetchPlayer)(std::uint32_t playerId, std::int32_t carClass, LeaderboardRow* row) =
    netFetchPlayerStats;
// Both hooks are checked for null by leaderboardLookUp: without this one the answer is 2 (no such
// player), without the stats hook it is 1.
std::uint32_t (*leaderboardLookUpName)(const char* name) = NetLobby_LookUpName;

// A tie is a result of its own: counted beside the wins and losses. The
// races an account disputed stand beside its rating.
const LeaderboardColumn leaderboardColumns[leaderboardColumnCount] = {
    {189, 46.0f, 1},  {190, 190.0f, 0}, {191, 75.0f, 1}, {192, 75.0f, 1}, {-1, 75.0f, 1, "Ties"}, {193, 75.0f, 1},
    {194, 75.0f, 1},  {195, 80.0f, 1},  {196, 80.0f, 1}, {197, 80.0f, 1}, {198, 80.0f, 1},        {199, 125.0f, 1},
    {-1, 90.0f, 1, "Disputes"},
};

// Columns with a literal text carry -1 as their message id, so the text has to be tested first. An
// index outside the table gives an empty string.
const char* leaderboardHeaderText(std::int32_t column)
{
    if (column < 0 || column >= leaderboardColumnCount)
        return "";
    const LeaderboardColumn& c = leaderboardColumns[column];
    return c.text ? c.text : getMessageString(c.header);
}

namespace {

// Positions and sizes here are in a 640 by 480 layout and are scaled to the window when drawn. The
// table is 600 units wide; the header sits at 150 to 182 and the seven rows below it end at 150 +
// 8 * 32 = 406.
constexpr float pageLeft = 20.0f;
constexpr float pageRight = 620.0f;
constexpr float headerTop = 150.0f;
constexpr float cellHeight = 32.0f;
constexpr std::int32_t visibleRows = 7;
constexpr float scrolledGap = 5.0f;
constexpr float arrowRepeatSeconds = 0.2f;
constexpr std::uint32_t notFoundBelow = 1000;

// The five menu text colours.
constexpr ColourRGBA colourA{255, 214, 64, 255};
constexpr ColourRGBA colourB{255, 255, 255, 255};
constexpr ColourRGBA colourC{255, 240, 160, 255};
constexpr ColourRGBA colourD{255, 255, 255, 255};
constexpr ColourRGBA colourE{200, 200, 200, 255};
constexpr ColourRGBA cellFill{20, 24, 44, 200};
constexpr ColourRGBA cellSelected{90, 30, 30, 220};
constexpr ColourRGBA cellFrame{120, 140, 190, 255};

// Three-way comparison without subtraction, which could wrap on the unsigned counters.
template <class T>
std::int32_t compare(T a, T b)
{
    return a > b ? 1 : (a < b ? -1 : 0);
}

// Times of 0 or less sort as the largest float, so rows without one go last.
float timeKey(float t)
{
    return t == 0.0f ? FLT_MAX : t;
}

// Returns 1 when a ranks ahead of b in the column's natural order: the larger count, rating or
// speed, the smaller time, the earlier name. Sort direction 1 therefore lists the best first in
// each column. Column 0 has no value of its own and ranks by rating, as column 11 does.
std::int32_t compareColumn(const LeaderboardRow& a, const LeaderboardRow& b, std::int32_t column)
{
    switch (column) {
    case 0:
    case 11:
        return compare(a.rating, b.rating);
    case 1: {
        const int c = std::strncmp(a.name, b.name, leaderboardNameSize);
        // The sign is turned round so that names run from A to Z in direction 1, while numbers run
        // from high to low.
        return c < 0 ? 1 : (c > 0 ? -1 : 0);
    }
    case 2:
        return compare(a.wins, b.wins);
    case 3:
        return compare(a.losses, b.losses);
    case 4:
        return compare(a.ties, b.ties);
    case 5:
        return compare(a.dqs, b.dqs);
    case 6:
        return compare(a.crashes, b.crashes);
    case 9:
        return compare(a.topSpeed, b.topSpeed);
    case 7:
        // The arguments are swapped so that the lower time wins: with a at 4.5 and b at 4.7 this
        // compares 4.7 to 4.5 and gives 1, putting a ahead.
        return compare(timeKey(b.avgET), timeKey(a.avgET));
    case 8:
        return compare(timeKey(b.bestET), timeKey(a.bestET));
    case 10:
        return compare(timeKey(b.bestRT), timeKey(a.bestRT));
    case 12:
        return compare(a.disputes, b.disputes);
    default:
        return 0;
    }
}

void formatTime(float value, const char* format, char* out, std::size_t size)
{
    // Written as a negated test so that a NaN also prints as dashes, along with zero and negative
    // values.
    if (!(value > 0.0f))
        std::snprintf(out, size, "--.--");
    else
        std::snprintf(out, size, format, static_cast<double>(value));
}

std::int32_t findPlayer(const LeaderboardRows& rows, std::uint32_t playerId)
{
    for (std::int32_t i = 0; i < rows.count; ++i)
        if (rows.rows[i].playerId == playerId)
            return i;
    return -1;
}

// Returns false and leaves the rows as they were when the list already holds leaderboardMaxRows.
bool appendRow(LeaderboardRows& rows, const LeaderboardRow& row)
{
    if (rows.count >= leaderboardMaxRows)
        return false;
    rows.rows[rows.count++] = row;
    return true;
}

void keepSelectionVisible()
{
    LeaderboardPageState& p = leaderboardPage;
    if (p.selected < 0)
        return;
    menuScrollListKeepVisible(visibleRows * cellHeight, p.shown.count, p.selected, &p.firstRow, cellHeight);
}

// Finds the player's present index in the shown rows and scrolls to it. An id of 0 means no
// selection, and a player who isn't listed clears both the index and the id.
void selectPlayer(std::uint32_t playerId)
{
    LeaderboardPageState& p = leaderboardPage;
    p.selected = playerId ? findPlayer(p.shown, playerId) : -1;
    p.selectedPlayer = p.selected >= 0 ? playerId : 0;
    keepSelectionVisible();
}

// Turns the selected index into a player id. Moving up and down the list changes only the index,
// so this has to run before the rows are reordered or replaced, while the index still points at
// the right row.
void rememberSelection()
{
    LeaderboardPageState& p = leaderboardPage;
    p.selectedPlayer = p.selected >= 0 && p.selected < p.shown.count ? p.shown.rows[p.selected].playerId : 0;
}

// New rows in the list: the selected player stays selected when listed.
void replaceRows(const LeaderboardRows& rows)
{
    LeaderboardPageState& p = leaderboardPage;
    rememberSelection();
    // Kept in a local because leaderboardSort remembers the selection itself: with the index at -1
    // it sets selectedPlayer to 0, and the player would be lost before the last line.
    const std::uint32_t remembered = p.selectedPlayer;
    p.shown = rows;
    p.selected = -1;
    leaderboardSort();
    selectPlayer(remembered);
}

void showCache(std::int32_t carClass)
{
    replaceRows(leaderboardPage.cache[carClass]);
}

double ageSeconds(std::int32_t carClass, std::int64_t now)
{
    const std::int64_t fetched = leaderboardPage.fetchTime[carClass];
    // A fetch time of 0 means never fetched, and the huge age puts such a class past the limits it
    // is compared with, so it gets fetched.
    return fetched == 0 ? 1e30 : clockToSeconds(now - fetched);
}

void openMessage(std::int32_t messageId)
{
    LeaderboardPageState& p = leaderboardPage;
    p.msgBox = msgBoxOpen(getMessageString(messageId), 1, 1, 1, nullptr, 0);
    // The focus to return to is taken only from a focus that isn't itself a box. Otherwise closing
    // the message would lead back to a box that is already closed.
    if (p.focus != LeaderboardFocusMessage && p.focus != LeaderboardFocusLookUp)
        p.returnFocus = p.focus;
    p.focus = LeaderboardFocusMessage;
}

void setPrompts()
{
    menuClearPrompts();
    const LeaderboardPageState& p = leaderboardPage;
    // Prompts belong to the class line and the list. In the other focuses they stay cleared, as
    // their actions aren't read there.
    if (p.focus != LeaderboardFocusClass && p.focus != LeaderboardFocusList)
        return;
    menuSetPrompt(3, getMessageString(145), leaderboardActionRefresh, nullptr, 0, 1.0f);
    menuSetPrompt(2, getMessageString(201), leaderboardActionLookUp, nullptr, 0, 1.0f);
    if (p.focus == LeaderboardFocusClass) {
        menuSetPrompt(5, getMessageString(223), -1, nullptr, 0, 1.0f);
        menuSetPrompt(0, getMessageString(222), menuActionAccept, nullptr, 0, 1.0f);
    } else {
        menuSetPrompt(1, getMessageString(200), leaderboardActionSort, nullptr, 0, 1.0f);
        menuSetPrompt(5, getMessageString(231), -1, nullptr, 0, 1.0f);
    }
}

// Left edge in layout units. Columns 0 and 1 are fixed at 20 and 66; the scrolling ones start at
// 256, or at 261 once scrolled, because of the gap. A column scrolled off to the left gets the
// same position as firstColumn, so callers must check columnShown before they use the result.
float columnLeft(std::int32_t column)
{
    float x = pageLeft;
    if (column <= 1) {
        for (std::int32_t c = 0; c < column; ++c)
            x += leaderboardColumns[c].width;
        return x;
    }
    x += leaderboardColumns[0].width + leaderboardColumns[1].width;
    if (leaderboardPage.firstColumn > 2)
        x += scrolledGap;
    for (std::int32_t c = leaderboardPage.firstColumn; c < column; ++c)
        x += leaderboardColumns[c].width;
    return x;
}

bool columnShown(std::int32_t column)
{
    return column <= 1 || (column >= leaderboardPage.firstColumn && column <= leaderboardLastVisibleColumn());
}

constexpr float arrowSize = 16.0f;

// The layout centre of the left (-1) or right (+1) scroll arrow.
void arrowCentre(std::int32_t side, float* x, float* y)
{
    *y = headerTop - 12.0f;
    if (side < 0) {
        *x = columnLeft(leaderboardPage.firstColumn) + arrowSize * 0.5f;
    } else {
        const std::int32_t last = leaderboardLastVisibleColumn();
        *x = columnLeft(last) + leaderboardColumns[last].width - arrowSize * 0.5f;
    }
}

bool arrowShown(std::int32_t side)
{
    // The left arrow shows once a column is hidden on the left (2 is the first that scrolls), the
    // right one while the last column doesn't fit yet.
    return side < 0 ? leaderboardPage.firstColumn > 2 : leaderboardLastVisibleColumn() < leaderboardColumnCount - 1;
}

// Holding the mouse on an arrow scrolls once, then again after 0.2 seconds.
void arrowInput()
{
    LeaderboardPageState& p = leaderboardPage;
    // The arrow positions are in layout units and the mouse is tested in window pixels, hence the
    // scale factors.
    const float sx = static_cast<float>(screenWidth) / 640.0f, sy = static_cast<float>(screenHeight) / 480.0f;
    for (std::int32_t side : {-1, 1}) {
        float x = 0.0f, y = 0.0f;
        arrowCentre(side, &x, &y);
        if (!arrowShown(side) || !menuMouseDown(0) ||
            !menuMouseInRect(x * sx, y * sy, arrowSize * sx, arrowSize * sy, 0, 0))
            continue;
        const bool first = menuMouseClicked(0);
        // The return ends the whole check, since the mouse is on this arrow and needn't be tested
        // against the other.
        if (!first && menuMouseHeldSeconds(0) <= arrowRepeatSeconds)
            return;
        // Only the first shown column moves; the highlighted column stays as it is and may scroll
        // out of view.
        p.firstColumn = std::clamp(p.firstColumn + side, 2, leaderboardColumnCount - 1);
        return;
    }
}

}  // namespace

// The ordering for the sort. Equal values are settled by player id, the lower id first in
// direction 1, so distinct players never compare equal and the list keeps one fixed order between
// fetches. Direction -1 reverses the tie-break too, which makes it the exact reverse of direction
// 1.
bool leaderboardRowBefore(const LeaderboardRow& a, const LeaderboardRow& b, std::int32_t column,
                          std::int32_t direction)
{
    std::int32_t c = compareColumn(a, b, column);
    if (c == 0)
        c = compare(b.playerId, a.playerId);
    // Both tests are strict, so a row is never before itself, which std::stable_sort requires.
    return direction > 0 ? c > 0 : c < 0;
}

void leaderboardCellText(const LeaderboardRow& row, std::int32_t column, std::int32_t rowIndex,
                         std::int32_t rowCount, std::int32_t direction, char* out, std::size_t size)
{
    if (!out || size == 0)
        return;
    switch (column) {
    case 0:
        // The number is the place in the current sort, whatever its column, and stays with the row
        // when the direction is reversed: of 5 rows in direction -1 the top one shows 5 - 0 = 5
        // and the bottom one 5 - 4 = 1.
        std::snprintf(out, size, "%d", direction > 0 ? rowIndex + 1 : rowCount - rowIndex);
        break;
    case 1:
        // The precision bounds the read, so a name that fills its array without a terminator is
        // still printed correctly.
        std::snprintf(out, size, "%.*s", leaderboardNameSize, row.name);
        break;
    case 2:
        std::snprintf(out, size, "%d", static_cast<std::int32_t>(row.wins));
        break;
    case 3:
        std::snprintf(out, size, "%d", static_cast<std::int32_t>(row.losses));
        break;
    case 4:
        std::snprintf(out, size, "%d", static_cast<std::int32_t>(row.ties));
        break;
    case 5:
        std::snprintf(out, size, "%d", static_cast<std::int32_t>(row.dqs));
        break;
    case 6:
        std::snprintf(out, size, "%d", static_cast<std::int32_t>(row.crashes));
        break;
    case 7:
        formatTime(row.avgET, "%#.3f", out, size);
        break;
    case 8:
        formatTime(row.bestET, "%#.3f", out, size);
        break;
    case 9:
        formatTime(row.topSpeed, "%#.2f", out, size);
        break;
    case 10:
        formatTime(row.bestRT, "%#.3f", out, size);
        break;
    case 11:
        std::snprintf(out, size, "%d", row.rating);
        break;
    case 12:
        std::snprintf(out, size, "%d", static_cast<std::int32_t>(row.disputes));
        break;
    default:
        out[0] = '\0';
    }
}

// Builds a row from an array of 32-bit values in fixed order: wins, losses, ties, four floats,
// disqualifications, crashes, rating and, when there is an eleventh, disputes. A shorter array
// leaves the remaining fields at 0, which the time columns show as dashes.
void leaderboardRowFromValues(LeaderboardRow* row, std::uint32_t playerId, const char* name,
                              const std::uint32_t* values, std::size_t count)
{
    *row = LeaderboardRow{};
    // Cuts the name to 16 characters plus the terminator; a null name becomes an empty one.
    std::snprintf(row->name, 17, "%s", name ? name : "");
    row->playerId = playerId;
    std::uint32_t v[10] = {};
    for (std::size_t i = 0; i < 10 && i < count; ++i)
        v[i] = values[i];
    // The floats arrive as raw bits, so 0x3F800000 is 1.0 and not a large integer. memcpy
    // reinterprets them without breaking the aliasing rules. Infinities and NaN become 0, because
    // a NaN compares equal to everything and would spoil the ordering the sort depends on.
    auto asFloat = [](std::uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return std::isfinite(f) ? f : 0.0f;
    };
    row->wins = v[0];
    row->losses = v[1];
    row->ties = v[2];
    row->bestRT = asFloat(v[3]);
    row->bestET = asFloat(v[4]);
    row->avgET = asFloat(v[5]);
    row->topSpeed = asFloat(v[6]);
    row->dqs = v[7];
    row->crashes = v[8];
    // The rating is the one signed value: 0xFFFFFFFF is read as -1.
    row->rating = static_cast<std::int32_t>(v[9]);
    row->disputes = count > 10 ? values[10] : 0;
}

// Sorts the shown rows only; the caches keep the order they were filled in. The selected player is
// followed to the new index. A caller that has put in other rows must first save the player id and
// set the index to -1, as replaceRows does, since the old index would name a different player.
void leaderboardSort()
{
    LeaderboardPageState& p = leaderboardPage;
    rememberSelection();
    const std::int32_t column = p.sortColumn, direction = p.sortDirection;
    std::stable_sort(p.shown.rows, p.shown.rows + p.shown.count,
                     [&](const LeaderboardRow& a, const LeaderboardRow& b) {
                         return leaderboardRowBefore(a, b, column, direction);
                     });
    selectPlayer(p.selectedPlayer);
}

void leaderboardPageEnter()
{
    LeaderboardPageState& p = leaderboardPage;
    // The class outlives a visit to the page, so it is kept when valid. The caches and fetch times
    // aren't reset here either.
    if (p.carClass < 0 || p.carClass > 2)
        p.carClass = 0;
    p.sortColumn = 0;
    p.sortDirection = 1;
    p.focus = LeaderboardFocusClass;
    p.returnFocus = LeaderboardFocusClass;
    p.selected = -1;
    p.selectedPlayer = 0;
    p.firstColumn = 2;
    p.highlightColumn = 0;
    p.firstRow = 0;
    p.shown.count = 0;
    p.msgBox = 0;
    p.arrowHeld = 0.0f;
    if (!p.arrow)
        p.arrow = menuLoadTexture("art/menus/generic", "MeterRightArrow");
    // Has to come last: it takes the focus set above as the one to return to, then changes it to
    // fetching.
    leaderboardRefresh();
}

void leaderboardReleaseArt()
{
    LeaderboardPageState& p = leaderboardPage;
    if (p.arrow)
        textureRelease(p.arrow);
    // Cleared so that the next visit loads the texture again and the drawing code, which tests the
    // pointer, skips the arrows meanwhile.
    p.arrow = nullptr;
}

void leaderboardPageLeave()
{
    leaderboardReleaseArt();
    // The address of the page state serves as the owner's token. Input is given up only if this
    // page still holds it, so another owner isn't disturbed.
    if (menuGetInputOwner() == reinterpret_cast<std::uintptr_t>(&leaderboardPage))
        menuSetInputOwner(0);
}

// Takes layout coordinates, not window pixels, and returns whether a header was hit. A hit sorts
// by that column and moves the focus to the list; a second click on the same column reverses the
// direction.
bool leaderboardClickHeader(float x, float y)
{
    LeaderboardPageState& p = leaderboardPage;
    if (y < headerTop || y >= headerTop + cellHeight)
        return false;
    for (std::int32_t c = 0; c < leaderboardColumnCount; ++c) {
        const float left = columnLeft(c);
        // The shown test is needed because hidden columns on the left report the position of the
        // first shown one: with firstColumn at 4, columns 2 and 3 would also claim the spot at
        // 261.
        if (!columnShown(c) || x < left || x >= left + leaderboardColumns[c].width)
            continue;
        p.highlightColumn = c;
        p.focus = LeaderboardFocusList;
        if (p.selected < 0 && p.shown.count > 0)
            p.selected = 0;
        leaderboardSortByHighlight();
        return true;
    }
    return false;
}

// Starts a fetch for the current class. The old results are emptied and the flow is set to its
// start; the page step then makes the request on each step while the focus is fetching. The
// selected player's id is saved here so that leaderboardFetchDone can find the player in the new
// rows.
void leaderboardRefresh()
{
    LeaderboardPageState& p = leaderboardPage;
    rememberSelection();
    netLeaderboardClass = p.carClass;
    netLeaderboardNames.clear();
    netLeaderboardStats.clear();
    netLobbyFlow = NetLobbyFlowStart;
    // A refresh during a fetch or a box leaves returnFocus alone, so it keeps naming the class
    // line or the list.
    if (p.focus == LeaderboardFocusClass || p.focus == LeaderboardFocusList)
        p.returnFocus = p.focus;
    p.focus = LeaderboardFocusFetching;
}

// Ends a fetch. The rows are filed under the class current now, so the class must not change while
// a fetch runs; the page step ensures this by reading no class keys in that focus. On failure the
// shown rows and the cache stay as they were.
void leaderboardFetchDone(bool success, const LeaderboardRows* rows, std::int64_t now)
{
    LeaderboardPageState& p = leaderboardPage;
    const std::int32_t carClass = p.carClass;
    if (success && rows) {
        const std::uint32_t remembered = p.selectedPlayer;
        p.cache[carClass] = *rows;
        p.shown = *rows;
        p.selected = -1;
        // The looked-up player may not be among the fetched rows, so the lookup is repeated and
        // adds the player again. Only answer 2, no such player, forgets the name; a failed stats
        // fetch keeps it for the next time.
        if (p.lookUpName[0] && leaderboardLookUp(p.lookUpName, true, now) == 2) {
            p.lookUpName[0] = '\0';
            p.lookedUpPlayer = 0;
        }
        // The lookup may have selected the player it added. That is undone here, and the player
        // selected before the fetch is restored after the sort.
        p.selected = -1;
        leaderboardSort();
        selectPlayer(remembered);
    }
    EventLine("leaderboard").add("class", carClass).add("ok", success ? 1 : 0).add("rows", p.shown.count);
    for (std::int32_t i = 0; success && i < p.shown.count; ++i) {
        const LeaderboardRow& row = p.shown.rows[i];
        EventLine("leaderboardRow")
            .add("class", carClass)
            .add("name", std::string(row.name, strnlen(row.name, sizeof row.name)))
            .add("wins", row.wins)
            .add("losses", row.losses)
            .add("ties", row.ties);
    }
    // Set after a failure too. Otherwise the age check in leaderboardPageStep could start the next
    // fetch at once and repeat it without pause.
    p.fetchTime[carClass] = now;
    if (p.focus == LeaderboardFocusFetching)
        p.focus = success ? p.returnFocus : LeaderboardFocusClass;
}

void leaderboardShowClass(std::int32_t carClass, std::int64_t now)
{
    LeaderboardPageState& p = leaderboardPage;
    if (carClass < 0 || carClass > 2)
        return;
    p.carClass = carClass;
    // A recent enough cache is shown at once; an older or never fetched class goes through a
    // refresh, and its rows appear when that is done.
    if (ageSeconds(carClass, now) < lobbyLimitSeconds(leaderboardCacheSeconds))
        showCache(carClass);
    else
        leaderboardRefresh();
}

// Resolves a name to a player, fetches the stats for the current class and makes sure the player
// is listed. Returns 0 when found, 1 when the stats couldn't be fetched, 2 when there is no such
// player and -1 for an empty name. A new row goes at the end, so the caller has to sort
// afterwards.
std::int32_t leaderboardLookUp(const char* name, bool afterFetch, std::int64_t now)
{
    LeaderboardPageState& p = leaderboardPage;
    if (!name || !name[0])
        return -1;
    const std::uint32_t playerId = leaderboardLookUpName ? leaderboardLookUpName(name) : 0;
    LeaderboardRow row{};
    // Ids from 0 to 999 count as not found, which covers the 0 used when no lookup function is
    // set.
    if (playerId < notFoundBelow)
        return 2;
    if (!leaderboardFetchPlayer || !leaderboardFetchPlayer(playerId, p.carClass, &row))
        return 1;
    p.lookedUpPlayer = playerId;
    if (!afterFetch) {
        // The other classes were looked at without this player: fetch them
        // again when they are shown next.
        const std::int64_t stale = now - clockSecondsToTicks(lobbyLimitSeconds(leaderboardStaleSeconds));
        for (std::int32_t c = 0; c < 3; ++c)
            if (c != p.carClass)
                p.fetchTime[c] = stale;
    }
    if (findPlayer(p.shown, playerId) < 0) {
        row.playerId = playerId;
        // The cache is checked separately from the shown rows so that the player isn't added
        // twice. With the row in the cache, the player is still there when the class is shown
        // again without a fetch.
        if (findPlayer(p.cache[p.carClass], playerId) < 0)
            appendRow(p.cache[p.carClass], row);
        // With the list full the answer is still 0, but the player has no row and the selection
        // isn't moved.
        if (!appendRow(p.shown, row))
            return 0;
        p.selected = p.shown.count - 1;
        p.selectedPlayer = playerId;
        keepSelectionVisible();
        return 0;
    }
    selectPlayer(playerId);
    return 0;
}

// Fills the width beside the two fixed columns from firstColumn on. Unscrolled, 600 - 46 - 190 =
// 364 units hold four columns of 75 and the remaining 64 are too few for a fifth, so the last is
// column 5.
std::int32_t leaderboardLastVisibleColumn()
{
    const LeaderboardPageState& p = leaderboardPage;
    float room = (pageRight - pageLeft) - leaderboardColumns[0].width - leaderboardColumns[1].width;
    if (p.firstColumn > 2)
        room -= scrolledGap;
    // Starts one before the first, so that nothing counts as shown if not even the first column
    // fits.
    std::int32_t last = p.firstColumn - 1;
    for (std::int32_t c = p.firstColumn; c < leaderboardColumnCount; ++c) {
        if (leaderboardColumns[c].width > room)
            break;
        room -= leaderboardColumns[c].width;
        last = c;
    }
    return last;
}

// Moves the highlight, stopping at either end, and scrolls just far enough to show it. The fixed
// columns 0 and 1 need no scrolling.
void leaderboardMoveColumn(std::int32_t step)
{
    LeaderboardPageState& p = leaderboardPage;
    const std::int32_t next = std::clamp(p.highlightColumn + step, 0, leaderboardColumnCount - 1);
    p.highlightColumn = next;
    if (next < 2)
        return;
    while (next < p.firstColumn && p.firstColumn > 2)
        --p.firstColumn;
    // One step may scroll several columns, as their widths differ: going from column 10 to 11 with
    // firstColumn at 7 passes 8, where 10 is still the last to fit, and stops at 9.
    while (next > leaderboardLastVisibleColumn() && p.firstColumn < leaderboardColumnCount - 1)
        ++p.firstColumn;
}

void leaderboardSortByHighlight()
{
    LeaderboardPageState& p = leaderboardPage;
    if (p.highlightColumn != p.sortColumn) {
        p.sortColumn = p.highlightColumn;
        p.sortDirection = 1;
    } else {
        // Choosing the same column again reverses the order, while a new column starts with its
        // best values first.
        p.sortDirection = p.sortDirection == 1 ? -1 : 1;
    }
    leaderboardSort();
}

void leaderboardPageStep(MenuItem* item, std::int32_t, std::int32_t)
{
    LeaderboardPageState& p = leaderboardPage;
    ActionMap* maps[2] = {};
    menuFrameMaps(maps);
    ActionMap* map = maps[0];
    const std::int64_t now = clockNow();
    // A press is cleared as it is read, so it acts once. This makes the order of the tests below
    // matter, and no test may call this for a key that another branch still needs.
    auto pressed = [&](std::int32_t action) {
        if (!menuActionPressed(map, action))
            return false;
        menuActionClear(map, action);
        menuPlayTickFlat();
        return true;
    };
    // The page takes the menu's input while it is the active page.
    if (!item || !item->page || item->page->state != menuPageActive) {
        // An inactive page hands the input back, but only if it is the holder.
        if (menuGetInputOwner() == reinterpret_cast<std::uintptr_t>(&leaderboardPage))
            menuSetInputOwner(0);
        return;
    }
    menuSetInputOwner(reinterpret_cast<std::uintptr_t>(&leaderboardPage));
    switch (p.focus) {
    case LeaderboardFocusClass:
    case LeaderboardFocusList:
        // Checked before any input, so a list left open renews itself when it gets too old. This
        // happens only on the class line and in the list, never under an open box.
        if (ageSeconds(p.carClass, now) >= lobbyLimitSeconds(leaderboardStaleSeconds)) {
            leaderboardRefresh();
            break;
        }
        setPrompts();
        arrowInput();
        if (menuMouseClicked(0) && leaderboardClickHeader(menuMouseX() * 640.0f / static_cast<float>(screenWidth),
                                                          menuMouseY() * 480.0f / static_cast<float>(screenHeight))) {
            menuPlayTickFlat();
        } else if (pressed(leaderboardActionRefresh)) {
            leaderboardRefresh();
        } else if (pressed(leaderboardActionLookUp)) {
            p.returnFocus = p.focus;
            p.focus = LeaderboardFocusLookUp;
            // The box edits lookUpName in place, starting from the last name; the extra element is
            // for the terminator.
            p.msgBox = msgBoxOpen(getMessageString(202), 9, 1, 1, p.lookUpName, leaderboardLookUpLength + 1);
        } else if (p.focus == LeaderboardFocusClass) {
            if (pressed(menuActionCancel)) {
                menuSetInputOwner(0);
                menuClearPrompts();
                menuBackOut(item->page->parent);
            } else if (pressed(menuActionLeft)) {
                // Adding 2 modulo 3 steps back one without going negative: from class 0 it gives
                // 2.
                leaderboardShowClass((p.carClass + 2) % 3, now);
            } else if (pressed(menuActionRight)) {
                leaderboardShowClass((p.carClass + 1) % 3, now);
            } else if (pressed(menuActionAccept) || pressed(menuActionDown)) {
                p.focus = LeaderboardFocusList;
                // Entering the list needs a valid row: the first one if there is none yet, or -1
                // when the list is empty.
                if (p.selected < 0 || p.selected >= p.shown.count)
                    p.selected = p.shown.count > 0 ? 0 : -1;
                keepSelectionVisible();
            }
        } else {
            // Up leaves the list only from the top row. The index is tested first so that the key
            // isn't consumed further down, where the next branch still has to see it.
            if (pressed(menuActionCancel) || (p.selected <= 0 && pressed(menuActionUp))) {
                p.focus = LeaderboardFocusClass;
            } else if (pressed(menuActionUp)) {
                p.selected = std::max(0, p.selected - 1);
                keepSelectionVisible();
            } else if (pressed(menuActionDown)) {
                // With no rows this is min(-1, 0), so the selection stays at -1.
                p.selected = std::min(p.shown.count - 1, p.selected + 1);
                keepSelectionVisible();
            } else if (pressed(menuActionLeft)) {
                leaderboardMoveColumn(-1);
            } else if (pressed(menuActionRight)) {
                leaderboardMoveColumn(1);
            } else if (pressed(leaderboardActionSort) || pressed(menuActionAccept)) {
                leaderboardSortByHighlight();
            }
        }
        break;
    case LeaderboardFocusFetching:
        menuClearPrompts();
        NetLobby_RequestLeaderboard();
        break;
    case LeaderboardFocusLookUp: {
        const std::int32_t answer = msgBoxResult(p.msgBox);
        // 0 means the box is still open. Of the other answers only 1 goes on to the lookup.
        if (answer == 0)
            break;
        msgBoxClose(p.msgBox);
        p.msgBox = 0;
        // Set before the lookup, because openMessage takes the current focus as the one to return
        // to once the message is closed.
        p.focus = p.returnFocus;
        if (answer != 1 || !p.lookUpName[0])
            break;
        const std::int32_t found = leaderboardLookUp(p.lookUpName, false, now);
        if (found == 0) {
            // The lookup added the player at the end, so the rows are put in order first and the
            // player is then selected at the new place.
            leaderboardSort();
            selectPlayer(p.lookedUpPlayer);
        } else if (found == 1) {
            openMessage(171);
        } else if (found == 2) {
            p.lookUpName[0] = '\0';
            p.lookedUpPlayer = 0;
            openMessage(170);
        }
        break;
    }
    case LeaderboardFocusMessage:
        if (msgBoxResult(p.msgBox) != 0) {
            msgBoxClose(p.msgBox);
            p.msgBox = 0;
            p.focus = p.returnFocus;
        }
        break;
    default:
        p.focus = LeaderboardFocusClass;
    }
}

void leaderboardPageDraw(MenuItem*, std::int32_t, std::int32_t)
{
    const LeaderboardPageState& p = leaderboardPage;
    const float sx = static_cast<float>(screenWidth) / 640.0f, sy = static_cast<float>(screenHeight) / 480.0f;
    static const char* const classNames[3] = {"Top Fuel", "Funny Car", "Pro Stock"};
    textSelectFirstFont();
    menuSetTextScale(0.8f, 0.8f);
    textSetAlign(2);
    textSetColor(p.focus == LeaderboardFocusClass ? &colourA : &colourB);
    textSetPosition(320.0f * sx, 118.0f * sy);
    char line[64];
    std::snprintf(line, sizeof line, "< %s >", classNames[std::clamp(p.carClass, 0, 2)]);
    textPrint(line);

    // Draws one cell: a full rectangle in the frame colour, then the fill inset by one unit on
    // each side, which leaves a thin border. Right-aligned text is placed from the cell's right
    // edge.
    auto cell = [&](std::int32_t column, float top, const char* text, bool selectedBox, const ColourRGBA& colour) {
        const float left = columnLeft(column), width = leaderboardColumns[column].width;
        draw2dRectFill(left * sx, top * sy, width * sx, cellHeight * sy, &cellFrame);
        draw2dRectFill((left + 1.0f) * sx, (top + 1.0f) * sy, (width - 2.0f) * sx, (cellHeight - 2.0f) * sy,
                       selectedBox ? &cellSelected : &cellFill);
        textSetColor(&colour);
        if (leaderboardColumns[column].rightAligned) {
            textSetAlign(3);
            textSetPosition((left + width - 4.0f) * sx, (top + 8.0f) * sy);
        } else {
            textSetAlign(0);
            textSetPosition((left + 4.0f) * sx, (top + 8.0f) * sy);
        }
        textPrint(text);
    };
    menuSetTextScale(0.6f, 0.6f);
    for (std::int32_t c = 0; c < leaderboardColumnCount; ++c) {
        if (!columnShown(c))
            continue;
        const bool lit = p.focus == LeaderboardFocusList && c == p.highlightColumn;
        cell(c, headerTop, leaderboardHeaderText(c), lit, lit ? colourC : colourB);
        if (c == p.sortColumn && p.arrow) {
            // The sort arrow goes at the end of the header that the text leaves free: on the left
            // for right-aligned columns, on the right for the others.
            const float left = columnLeft(c) + (leaderboardColumns[c].rightAligned ? 8.0f : leaderboardColumns[c].width - 8.0f);
            spriteDrawRotated(p.arrow, static_cast<std::int32_t>(left * sx),
                              static_cast<std::int32_t>((headerTop + cellHeight * 0.5f) * sy), 0.0f,
                              static_cast<std::int32_t>(10.0f * sx), static_cast<std::int32_t>(10.0f * sy),
                              p.sortDirection > 0 ? 270.0f : 90.0f, 0.0f, 0.0f, 1.0f, 1.0f, &colourA);
        }
    }
    for (std::int32_t side : {-1, 1}) {
        float x = 0.0f, y = 0.0f;
        arrowCentre(side, &x, &y);
        if (!p.arrow || !arrowShown(side))
            continue;
        spriteDrawRotated(p.arrow, static_cast<std::int32_t>(x * sx), static_cast<std::int32_t>(y * sy), 0.0f,
                          static_cast<std::int32_t>(arrowSize * sx), static_cast<std::int32_t>(arrowSize * sy),
                          side < 0 ? 180.0f : 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, &colourA);
    }
    // While fetching, a notice takes the place of the rows, which may still belong to the class
    // shown before.
    if (p.focus == LeaderboardFocusFetching) {
        textSetAlign(2);
        textSetColor(&colourB);
        textSetPosition(320.0f * sx, (headerTop + 2.0f * cellHeight) * sy);
        textPrint(getMessageString(167));
        return;
    }
    const bool listFocused = p.focus == LeaderboardFocusList;
    for (std::int32_t r = p.firstRow; r < p.shown.count && r < p.firstRow + visibleRows; ++r) {
        const LeaderboardRow& row = p.shown.rows[r];
        const bool looked = p.lookedUpPlayer && row.playerId == p.lookedUpPlayer;
        const bool selected = r == p.selected;
        // The looked-up player has a colour of its own, selected or not. The selected row is
        // dimmed while the focus is off the list, so that it doesn't look active.
        const ColourRGBA& colour = !selected ? (looked ? colourA : colourB)
                                             : (listFocused ? (looked ? colourC : colourD) : (looked ? colourA : colourE));
        // The 1 leaves room for the header: the first visible row starts at 150 + 32 = 182.
        const float top = headerTop + cellHeight * static_cast<float>(r - p.firstRow + 1);
        for (std::int32_t c = 0; c < leaderboardColumnCount; ++c) {
            if (!columnShown(c))
                continue;
            char text[48];
            leaderboardCellText(row, c, r, p.shown.count, p.sortDirection, text, sizeof text);
            // The selected row and the highlighted column are both filled, so they cross at the
            // selected cell.
            cell(c, top, text, selected || (listFocused && c == p.highlightColumn), colour);
        }
    }
    textResetState();
}
