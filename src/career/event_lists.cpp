// The round intro and the qualifying chart of an event, and the season intro
// and standings: banner strips indexed by the round or the season, and list
// pages that fill the shared text buffers on entry.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "car/event/event_ladder.h"
#include "career/career_page_kit.h"
#include "career/career_record.h"
#include "career/career_tables.h"
#include "career/event_pages.h"
#include "kit/draw2d/message_table.h"

// Builds four menu pages whose contents are refreshed at the moment a page is entered. Each
// builder numbers its items with a running index n and hooks a callback to the page driver's enter
// event. That callback sets a banner strip's index word or rewrites the text buffers, so a page
// built once follows the current event or career. The qualifying chart and the season standings
// share the same buffers, so the one entered last owns their contents. The chart takes its order
// from qualifyingRanking as it stands, while the standings are sorted here.
char pageTextLines[pageTextLineCount][300];
// Indexed by column first, then by row; row r belongs to the driver named in pageTextLines[r].
char pageCellTexts[4][pageTextLineCount][100];
// Receives driver ids in standings order, not points. It has to hold at least rosterSize entries,
// because seasonResultsFillText copies its whole order into it.
std::int32_t pointsScratch[143];

namespace {

constexpr std::int32_t rounds = 8;
constexpr std::int32_t seasonLogos = 5;
const char* const roundBanners[rounds] = {
    "QUALIFYING-RND-1",  "QUALIFYING-RND-2",  "QUALIFYING-RND-3", "QUALIFYING-RND-4",
    "ELIMINATION-RND-1", "ELIMINATION-RND-2", "SEMI-FINAL-ROUND", "FINAL-ROUND",
};
const char* const seasonLogoKeys[seasonLogos] = {
    "2006-season-logo", "2007-season-logo", "2008-season-logo", "2009-season-logo", "2010-season-logo",
};

// The index words of the two strips: copies, so that the strip's own
// clamping never writes the event's round or the career's season.
std::int32_t roundIntroIndex;
std::int32_t seasonIntroIndex;
// Filled when the season intro page is built and read each time it is entered. The entries point
// into that page's items, so they hold only as long as the page does.
MenuItem* seasonStripChildren[seasonLogos];

// Bounds the row loops at both ends: a negative field gives no rows, and a field larger than the
// buffers is cut to pageTextLineCount.
std::int32_t rowsShown()
{
    return std::clamp(fieldSize, 0, pageTextLineCount);
}

// A fill writes only the rows and cells it has data for, so without this the text of a longer list
// or of the other page would stay visible.
void clearBuffers()
{
    std::memset(pageTextLines, 0, sizeof pageTextLines);
    std::memset(pageCellTexts, 0, sizeof pageCellTexts);
}

// A strip of pictures laid out a screen apart, showing the one of the index
// word; nothing steps it.
std::int32_t bannerStrip(MenuPage* page, std::int32_t n, const char* folder, const char* const* keys,
                         std::int32_t count, std::int32_t* index, MenuItem** children)
{
    // The pictures take items n to n + count - 1 and the list that holds them comes right after,
    // at n + count.
    MenuItem* strip = menuInitItem(page, n + count);
    for (std::int32_t k = 0; k < count; ++k) {
        // One picture per 640-wide screen, centred at 320: picture 0 sits at x = 320, picture 2 at
        // 1600.
        MenuItem* child = careerImage(page, n + k, folder, keys[k], 320.0f + 640.0f * static_cast<float>(k), 240.0f,
                                      354, 135);
        if (children)
            children[k] = child;
    }
    if (strip) {
        menuSetItemPos(strip, 320.0f, 240.0f, 0.5f);
        // The children by address: their ids could name items of other pages.
        MenuListData* list = menuMakeList(strip, 9, nullptr, count, index, 0);
        // Relies on the list having been made with room for count entries, the same count passed
        // to menuMakeList.
        if (list && list->items) {
            for (std::int32_t k = 0; k < count; ++k)
                list->items[k] = &page->items[n + k];
        }
        strip->mouseSelectable = 0;
    }
    // Steps past the pictures and the list item: eight banners starting at n = 3 use 3 to 11, and
    // the next free item is 12.
    return n + count + 1;
}

void enterRoundIntro()
{
    roundIntroIndex = std::clamp(currentRound, 0, rounds - 1);
}

// The index word is kept within the strip even when the season has no logo; the pictures are
// hidden instead. Season 5 gives index 4 with all five hidden, and going back to season 2 shows
// them again.
void enterSeasonIntro()
{
    const std::int32_t season = careerRecord.season;
    seasonIntroIndex = std::clamp(season, 0, seasonLogos - 1);
    for (MenuItem* child : seasonStripChildren) {
        if (child)
            child->hidden = season < 0 || season >= seasonLogos;
    }
}

// The player's name comes from the career record and the line is wrapped in the given colour tags;
// the closing tag must restore the list's colour. Other drivers are looked up by id. Text too long
// for the line is cut by snprintf.
void listLine(std::int32_t i, std::int32_t place, std::int32_t id, const char* playerOpen, const char* playerClose)
{
    if (id == playerDriverId)
        std::snprintf(pageTextLines[i], sizeof pageTextLines[i], "%s%d.\t%s%s", playerOpen, place,
                      careerRecord.playerName, playerClose);
    else
        std::snprintf(pageTextLines[i], sizeof pageTextLines[i], "%d.\t%s", place, eventDriverName(id));
}

}  // namespace

// Works in two passes: the first writes the names and notes each driver's row, the second walks
// the ladder round by round and uses that note to put each time beside its driver. If ranking
// entry 2 is driver 40, placeOf[40] is 2 and his round 3 time goes to pageCellTexts[2][2].
void qualifyingChartFillText()
{
    std::int32_t placeOf[rosterSize];
    std::fill(std::begin(placeOf), std::end(placeOf), -1);
    clearBuffers();
    const std::int32_t shown = rowsShown();
    for (std::int32_t i = 0; i < shown; ++i) {
        const RunResult& e = qualifyingRanking[i];
        // An id outside the roster still gets its name line, but no place, so its cells stay
        // blank.
        if (e.driverId >= 0 && e.driverId < rosterSize)
            placeOf[e.driverId] = i;
        if (e.isPlayer || e.driverId == playerDriverId)
            std::snprintf(pageTextLines[i], sizeof pageTextLines[i],
                          "<FONT COLOR RED 100 BLUE 150>%d.\t%s<FONT COLOR RED 255 BLUE 255>", i + 1,
                          careerRecord.playerName);
        else
            std::snprintf(pageTextLines[i], sizeof pageTextLines[i], "%d.\t%s", i + 1, eventDriverName(e.driverId));
    }
    for (std::int32_t c = 0; c < 4; ++c) {
        for (std::int32_t r = 0; r < std::min(fieldSize, ladderRows); ++r) {
            const RunResult& cell = eventLadder[r][c];
            // A negative id ends the round's column, so the entries of a round must be packed from
            // row 0.
            if (cell.driverId < 0)
                break;
            const std::int32_t p = cell.driverId < rosterSize ? placeOf[cell.driverId] : -1;
            // A driver who is not among the shown rows is skipped, not treated as the end of the
            // column.
            if (p < 0 || p >= shown)
                continue;
            char* text = pageCellTexts[c][p];
            const std::size_t size = sizeof pageCellTexts[c][p];
            const float t = cell.elapsedTime;
            if (t > 0.0f && t < 1000.0f) {
                // Marks the round whose time is the one the driver is ranked by. The comparison is
                // exact, so the ranking must carry the very same float as the ladder; a recomputed
                // or rounded time would lose the highlight. Ranked on 7.412 after runs of 7.500
                // and 7.412, only the second cell is coloured.
                if (t == qualifyingRanking[p].elapsedTime)
                    std::snprintf(text, size,
                                  "<FONT COLOR RED 255 GREEN 150 BLUE 255>%0.3f<FONT COLOR RED 255 GREEN 255 BLUE 255>",
                                  static_cast<double>(t));
                else
                    std::snprintf(text, size, "%0.3f", static_cast<double>(t));
            } else if (t >= 1000.0f) {
                // Times of 1000 and above stand for a disqualification, not a slow run.
                std::snprintf(text, size, "DQ");
            } else {
                // Zero or a negative time: the driver is in the round but has no time to show.
                std::snprintf(text, size, "----");
            }
        }
    }
}

// Lists the player first, then ids upward from the first driver of the career's class, wrapping to
// 0 on reaching the player's id. This names each driver exactly once only if playerDriverId is the
// last id, rosterSize - 1.
void seasonResultsFillText()
{
    std::int32_t order[rosterSize];
    order[0] = playerDriverId;
    std::int32_t id = std::max(careerClassFirstDriver(careerRecord.carClass), 0);
    for (std::int32_t k = 1; k < rosterSize; ++k) {
        if (id == playerDriverId)
            id = 0;
        order[k] = id++;
    }
    // Sorts by points, highest first. Equal scores are not swapped, so with all points level the
    // player stays on top. Otherwise the order of ties is not kept: P 5, A 7, B 5, C 9 ends as C,
    // A, B, P.
    for (std::int32_t i = 0; i < rosterSize - 1; ++i)
        for (std::int32_t j = i + 1; j < rosterSize; ++j)
            if (seasonPoints[order[i]] < seasonPoints[order[j]])
                std::swap(order[i], order[j]);
    std::copy(std::begin(order), std::end(order), pointsScratch);

    clearBuffers();
    // Drivers level on points share a place and the next one skips ahead: 50, 40, 40, 30 are
    // numbered 1, 2, 2, 4. The starting value must differ from the leader's points, or the first
    // row would be numbered 0.
    std::int32_t place = 0, previous = 99999;
    // The rows index order directly, so the shown count must not exceed rosterSize.
    for (std::int32_t i = 0; i < rowsShown(); ++i) {
        const std::int32_t points = seasonPoints[order[i]];
        if (points != previous)
            place = i + 1;
        previous = points;
        std::snprintf(pageCellTexts[0][i], sizeof pageCellTexts[0][i], "%d", points);
        listLine(i, place, order[i], "<FONT COLOR RED 100 BLUE 150 GREEN 255>",
                 "<FONT COLOR RED 255 BLUE 255 GREEN 255>");
    }
}

std::int32_t menuBuildRoundIntroPage(MenuObject* menu, MenuItemIds, std::int32_t slot, std::uint32_t nextItemId)
{
    MenuPage* page = careerPageIn(menu, slot, 16);
    if (!page)
        return careerNextSlot(menu, slot);
    std::int32_t n = 0;
    MenuItem* driver = careerPageDriver(page, n++);
    careerAddCall(driver, menuOnEnter, enterRoundIntro);
    careerAddPrompt(driver, menuOnEnter, 4, getMessageString(221));
    // The continue comes before the strip: a page entered again focuses the
    // first item that had the focus, and the strip marks its banner so.
    if (MenuItem* next = careerContinueItem(page, n++, nextItemId)) {
        next->hasFocus = 1;
        // Passes the address of currentRound, as the round at build time need not be the one being
        // played when the player continues.
        careerAddSetWord(next, menuOnLeaveFocused, &bracketViewRound, 0, &currentRound);
    }
    n = menuAddBackgroundItem(page, n, 0);
    n = bannerStrip(page, n, "art/menus/qualifying", roundBanners, rounds, &roundIntroIndex, nullptr);
    menuAddPromptBar(page, n, 1);
    return slot + 1;
}

std::int32_t menuBuildQualifyingChartPage(MenuObject* menu, MenuItemIds, std::int32_t slot, std::uint32_t nextItemId,
                                          std::uint32_t, std::uint32_t)
{
    MenuPage* page = careerPageIn(menu, slot, 200);
    if (!page)
        return careerNextSlot(menu, slot);
    std::int32_t n = 0;
    MenuItem* driver = careerPageDriver(page, n++);
    careerAddCall(driver, menuOnEnter, qualifyingChartFillText);
    careerAddPrompt(driver, menuOnEnter, 4, getMessageString(221));
    careerAddPrompt(driver, menuOnEnter, 12, "scroll");
    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "qualifying", "qualifying-chart-header");
    const char* const heads[5] = {"Drivers", "Round 1", "Round 2", "Round 3", "Round 4"};
    const float headX[5] = {35.0f, 325.0f, 417.0f, 509.0f, 600.0f};
    for (std::int32_t h = 0; h < 5; ++h)
        careerText(page, n++, heads[h], headX[h], 90.0f, h == 0 ? 0 : 2, 100.0f, 0.7f);
    // Each time column starts 25 left of its heading, 300 against 325 for the first round, so move
    // the two arrays together.
    const float cellX[4] = {300.0f, 392.0f, 484.0f, 575.0f};
    n = careerAddListRows(page, n, 35.0f, cellX, 4, true, nextItemId);
    // The fourth round's column reaches the right edge: the scroll arrows go
    // left of the places instead.
    MenuItem* list = n > 0 ? &page->items[n - 1] : nullptr;
    // Depends on the list being the last item careerAddListRows added, so nothing may be added in
    // between. The type is checked before the cast because typeData is untyped.
    if (list && list->type == 13 && list->typeData)
        static_cast<MenuPanelData*>(list->typeData)->arrowSide = 1;
    menuAddPromptBar(page, n, 1);
    return slot + 1;
}

std::int32_t menuBuildSeasonIntroPage(MenuObject* menu, MenuItemIds, std::int32_t slot, std::uint32_t nextItemId)
{
    MenuPage* page = careerPageIn(menu, slot, 12);
    if (!page)
        return careerNextSlot(menu, slot);
    std::int32_t n = 0;
    MenuItem* driver = careerPageDriver(page, n++);
    careerAddCall(driver, menuOnEnter, enterSeasonIntro);
    careerAddPrompt(driver, menuOnEnter, 4, getMessageString(221));
    if (MenuItem* next = careerContinueItem(page, n++, nextItemId))
        next->hasFocus = 1;
    n = menuAddBackgroundItem(page, n, 0);
    n = bannerStrip(page, n, "art/menus/season intro", seasonLogoKeys, seasonLogos, &seasonIntroIndex,
                    seasonStripChildren);
    menuAddPromptBar(page, n, 1);
    return slot + 1;
}

std::int32_t menuBuildSeasonResultsPage(MenuObject* menu, MenuItemIds, std::int32_t slot, std::uint32_t nextItemId)
{
    MenuPage* page = careerPageIn(menu, slot, 90);
    if (!page)
        return careerNextSlot(menu, slot);
    std::int32_t n = 0;
    MenuItem* driver = careerPageDriver(page, n++);
    careerAddCall(driver, menuOnEnter, seasonResultsFillText);
    careerAddPrompt(driver, menuOnEnter, 4, getMessageString(221));
    careerAddPrompt(driver, menuOnEnter, 12, "scroll");
    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "season results", "season-results-header");
    careerText(page, n++, "Drivers", 120.0f, 90.0f, 0, 200.0f, 0.7f);
    careerText(page, n++, "Season Points", 500.0f, 90.0f, 0, 200.0f, 0.7f);
    // The same x as the points heading above; the names likewise share 120 with theirs.
    const float cellX[1] = {500.0f};
    n = careerAddListRows(page, n, 120.0f, cellX, 1, false, nextItemId);
    menuAddPromptBar(page, n, 1);
    return slot + 1;
}
