/*
 * Lists the open matches, lets the player pick one, and joins it or goes on to create one.
 * netBrowserPageStep turns keys and clicks into three requests and hands them to netBrowserUpdate,
 * the state machine that searches, browses, asks for a password and waits for a join. Finished
 * searches are found by polling and copied into the page by netBrowserRebuild, while failed
 * searches and join outcomes arrive through netBrowserSearchResult and netBrowserJoinResult, which
 * set the next state. All of them share netBrowserPage, and netBrowserPageDraw only reads it.
 * netBrowserPageEnter must run first, as it resets that state and sets the search hook.
 */
#include "online/pages/match_browser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/clocks.h"
#include "kit/common/event_log.h"
#include "kit/loop/window.h"
#include "car/presentation/dashboard.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "menu/front_end_draw.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "career/career_pages.h"
#include "career/career_record.h"
#include "career/career_tables.h"
#include "kit/draw2d/message_table.h"
#include "menu/pages/menu_pages.h"
#include "net/services/common/typed_record.h"
#include "online/classes/zept_online_game.h"
#include "online/lobby/lobby_clock.h"
#include "online/lobby/net_lobby_backend.h"
#include "online/net_lobby.h"
#include "online/pages/online_requests.h"

NetBrowserPage netBrowserPage;

namespace {

constexpr std::uint32_t onlineMainFirstItemId = 0xABDAD5;
constexpr std::uint32_t onlineClassItemId = 0xABDA8E;
constexpr std::uint32_t frontEndChangeItemId = 0xABDA1F;
// Positions and sizes are in 640 x 480 units, scaled when drawn. The list spans 30 to 370 across
// and the panel 390 to 610; eight rows of 28 below the header run from 158 to 382.
constexpr float listLeft = 30.0f;
constexpr float listTop = 130.0f;
constexpr float listWidth = 340.0f;
constexpr float rowHeight = 28.0f;
constexpr std::int32_t listRows = 8;
constexpr float panelLeft = 390.0f;
constexpr float panelWidth = 220.0f;

constexpr ColourRGBA textColour{255, 255, 255, 255};
constexpr ColourRGBA labelColour{170, 190, 230, 255};
constexpr ColourRGBA selectedColour{255, 214, 64, 255};
constexpr ColourRGBA rowFill{20, 24, 44, 200};
constexpr ColourRGBA rowSelectedFill{90, 30, 30, 220};
constexpr ColourRGBA frameColour{120, 140, 190, 255};

// The flags are set before the menu moves, so the page that opens already finds the player marked
// as host.
void createMatch()
{
    onlineHostFlag = 1;
    infoPanelLinkFlag = 1;
    onlineRaceFlag = 1;
    if (MenuItem* item = menuFindItem(onlineClassItemId))
        menuGoToItem(item);
}

// Either move is skipped when its item is not found.
void backOut(bool toOnlineMain)
{
    if (toOnlineMain) {
        if (MenuItem* item = menuFindItem(onlineMainFirstItemId))
            menuGoBackToItem(item);
        return;
    }
    if (MenuItem* item = menuFindItem(0xABDAD3))
        menuBackOut(item->page->parent);
}

// Rebuilt from nothing on each call, so the join prompt disappears as soon as no valid entry is
// selected.
void setPrompts()
{
    menuClearPrompts();
    menuSetPrompt(5, getMessageString(223), -1, nullptr, 0, 1.0f);
    menuSetPrompt(3, getMessageString(145), netBrowserActionRefresh, nullptr, 0, 1.0f);
    menuSetPrompt(2, getMessageString(166), netBrowserActionCreate, nullptr, 0, 1.0f);
    const NetBrowserPage& p = netBrowserPage;
    if (p.selected >= 0 && p.selected < p.count && p.entries[p.selected].valid)
        menuSetPrompt(1, getMessageString(146), netBrowserActionJoin, nullptr, 0, 1.0f);
}

// Only places the request and marks the state; the searching state of netBrowserUpdate carries it
// through. A quiet search leaves the old list on screen and the keys working, a loud one replaces
// the list with a message.
void startSearch(bool again, bool quiet = false)
{
    NetLobby_RequestSearch(again);
    netBrowserPage.state = NetBrowserSearching;
    netBrowserPage.quiet = quiet ? 1 : 0;
}

// Forgets keys held back during a quiet search, so they do not act later on a list the player did
// not get.
void dropPending()
{
    netBrowserPage.quiet = 0;
    netBrowserPage.pendingCreate = 0;
    netBrowserPage.pendingJoin = 0;
}

// The page keeps one box, closing any earlier one. A buffer passed here must outlive the box; the
// password box uses the page's own password field.
void openBox(const char* text, std::int32_t kind, char* buffer = nullptr, std::int32_t size = 0)
{
    NetBrowserPage& p = netBrowserPage;
    if (p.box)
        msgBoxClose(p.box);
    p.box = msgBoxOpen(text, kind, 1, 0, buffer, size);
}

// Returns 0 while the box is unanswered. Any other answer closes the box and clears its id, so the
// caller sees each answer once and must act on it at that moment.
std::int32_t takeAnswer()
{
    NetBrowserPage& p = netBrowserPage;
    const std::int32_t answer = msgBoxResult(p.box);
    if (answer != 0) {
        msgBoxClose(p.box);
        p.box = 0;
    }
    return answer;
}

// The join of the selected entry with the password given (null: none).
void join(const char* password)
{
    NetBrowserPage& p = netBrowserPage;
    if (p.selected < 0 || p.selected >= p.count)
        return;
    const MatchEntry& entry = p.entries[p.selected];
    // The host's car, track and weather are put into the race settings before the request is made,
    // so they are in place when the join succeeds.
    laneCarNumber[1] = static_cast<std::int32_t>(entry.hostCar);
    // The level change to the match panel loads the front end's level: the
    // host's track waits in the match settings for the "onlinePlay" set.
    matchSettingsWords[0] = static_cast<std::int32_t>(entry.level);
    // The clamp guards only the table look-up; matchSettingsWords[0] keeps the level as the host
    // sent it. The preset supplies the remaining fields, and the host's own time of day and
    // weather then replace the preset's.
    const std::int32_t level = std::clamp(static_cast<std::int32_t>(entry.level), 0, levelPresetLevels);
    levelPresetCurrent = levelPresetTable[level];
    levelPresetCurrent.day = static_cast<std::int32_t>(entry.daytime);
    levelPresetCurrent.cloud = static_cast<std::int32_t>(entry.cloudCover);
    levelPresetCurrent.airTemperature = entry.airTemp;
    levelPresetCurrent.surfaceTemperature = entry.surfaceTemp;
    levelPresetCurrent.humidity = entry.humidity;
    // A refusal at this point is handled as a wrong password, which offers another try. Otherwise
    // the joining state lasts until netBrowserJoinResult is called.
    if (!NetMatch_JoinSelected(&entry, password)) {
        openBox(getMessageString(251), 2);
        p.state = NetBrowserWrongPassword;
        return;
    }
    p.state = NetBrowserJoining;
}

// Scales the position from 640 x 480 units to the window, each axis by itself: at 1280 x 960, x 30
// becomes 60. Callers pass align 0 with a left edge, 2 with a centre and 3 with a right edge.
void drawText(float x, float y, std::int32_t align, const ColourRGBA& colour, const char* text)
{
    const float sx = static_cast<float>(screenWidth) / 640.0f, sy = static_cast<float>(screenHeight) / 480.0f;
    textSetAlign(align);
    textSetColor(&colour);
    textSetPosition(x * sx, y * sy);
    textPrint(text);
}

void box(float x, float y, float w, float h, const ColourRGBA& fill)
{
    // The frame is the whole rectangle painted first; the fill then covers all but a border one
    // unit wide, which is two pixels at 1280 x 960.
    const float sx = static_cast<float>(screenWidth) / 640.0f, sy = static_cast<float>(screenHeight) / 480.0f;
    draw2dRectFill(x * sx, y * sy, w * sx, h * sy, &frameColour);
    draw2dRectFill((x + 1.0f) * sx, (y + 1.0f) * sy, (w - 2.0f) * sx, (h - 2.0f) * sy, &fill);
}

// The match's track by its name; a track the table does not know by its
// number.
void trackText(const MatchEntry& entry, char* out, std::size_t size)
{
    // The level is capped before the cast because a large unsigned value could turn negative as a
    // signed index. Level 4000000000 is looked up as 1000 and, if that has no name, is still
    // printed with its full number.
    const char* name = trackNameGet(static_cast<std::int32_t>(std::min(entry.level, 1000u)));
    if (name && *name)
        std::snprintf(out, size, "%s", name);
    else
        std::snprintf(out, size, "Track %u", entry.level);
}

void panelLine(float y, std::int32_t label, const char* value)
{
    drawText(panelLeft + 8.0f, y, 0, labelColour, getMessageString(label));
    drawText(panelLeft + panelWidth - 8.0f, y, 3, textColour, value);
}

}  // namespace

const char* const netBrowserEmptyPasswordText = "The password cannot be blank.";

// Used for both the empty list on screen and the event log, so the two say the same. The class is
// clamped because it indexes the table of names.
void netBrowserEmptyText(char* out, std::size_t size)
{
    // The search lists the player's own class and difficulty (and league):
    // a match hosted in another is open, but not here.
    const std::int32_t carClass = std::clamp(careerRecord.carClass, 0, careerClassCount - 1);
    std::snprintf(out, size, "Only %s matches of %s difficulty are listed.", careerClassNames[carClass],
                  optionsRecord.difficulty ? "pro" : "rookie");
}

void (*netBrowserCreate)() = createMatch;
void (*netBrowserBackOut)(bool toOnlineMain) = backOut;

void netBrowserPageEnter()
{
    NetBrowserPage& p = netBrowserPage;
    p = NetBrowserPage{};
    p.selected = -1;
    // -2 equals neither a row nor the -1 of no selection, so the first browsing step always sees a
    // changed selection.
    p.lastDrawn = -2;
    netLobbySearchResultHook = netBrowserSearchResult;
    setPrompts();
}

// Handles failures only. A search that succeeded is picked up by netBrowserUpdate, which polls for
// the finished request, and a report outside the searching state is ignored.
void netBrowserSearchResult(bool ready)
{
    NetBrowserPage& p = netBrowserPage;
    if (ready || p.state != NetBrowserSearching)
        return;
    // Keys pressed during the failed search must not act on the old list.
    dropPending();
    // A search that failed because the back end is gone: the game frame ends
    // online play with its own word.
    if (NetLobby_ConnectionLost()) {
        p.state = NetBrowserBrowsing;
        return;
    }
    openBox(NetLobby_GetErrorText(), 1);
    p.state = NetBrowserErrorBox;
}

// Replaces the list with the latest search results while keeping the selection on the same match.
// Rows may shift between searches, so the match is followed by its gathering id: one selected at
// row 4 that comes back at row 1 becomes selection 1.
void netBrowserRebuild()
{
    NetBrowserPage& p = netBrowserPage;
    // 0 stands for no match to follow, which is why the loop tests kept before comparing ids.
    const std::uint32_t kept =
        p.selected >= 0 && p.selected < p.count && p.entries[p.selected].valid ? p.entries[p.selected].gatheringId : 0;
    // The host's statistics stay with its match while it stays selected: a
    // refresh fetches nothing again.
    const bool fetched = kept && p.lastDrawn == p.selected;
    const std::uint8_t statsValid = p.statsValid;
    const LeaderboardRow stats = p.stats;
    p.count = 0;
    p.selected = -1;
    net::TypedRecordList* results = nullptr;
    // The list pointer stays null when there is nothing to take, and the page then ends up empty.
    NetLobbyBackend::GetInstance().TakeQueryResults(&results);
    if (results) {
        for (net::TypedRecord* record : results->Records()) {
            auto* game = dynamic_cast<ZEPTOnlineGame*>(record);
            // Records of another type are skipped, and so are matches beyond the size of the entry
            // array.
            if (!game || p.count >= netBrowserMaxEntries)
                continue;
            MatchEntry& entry = p.entries[p.count];
            NetMatch_CopyGathering(*game, &entry);
            entry.valid = 1;
            char track[64];
            trackText(entry, track, sizeof track);
            // The log gets only whether a password is set, as 0 or 1, and not the hash.
            EventLine("netBrowserRow")
                .add("name", entry.gameName)
                .add("host", entry.hostName)
                .add("track", track)
                .add("password", entry.passwordHash != 0 ? 1 : 0);
            if (kept && entry.gatheringId == kept)
                p.selected = p.count;
            ++p.count;
        }
    }
    p.statsValid = 0;
    // With the match found again, lastDrawn follows it to its new row. Leaving the old row number
    // would make the next step take it for a new selection and fetch the statistics again.
    if (fetched && p.selected >= 0) {
        p.lastDrawn = p.selected;
        p.statsValid = statsValid;
        p.stats = stats;
    } else {
        p.lastDrawn = -2;  // whatever stands selected now: its host's fetched
    }
    // A shorter list can end above the old scroll position: first row 12 with 5 matches becomes 4.
    // The inner max keeps the upper bound at 0 for an empty list, since std::clamp needs its
    // bounds in order.
    p.firstRow = std::clamp(p.firstRow, 0, std::max(0, p.count - 1));
    EventLine browser("netBrowser");
    browser.add("matches", p.count).add("difficulty", optionsRecord.difficulty).add("class", careerRecord.carClass);
    if (p.count == 0) {
        char empty[96];
        netBrowserEmptyText(empty, sizeof empty);
        browser.add("empty", empty);
    }
}

// Clears the old figures first, so a failed fetch shows no statistics rather than those of the
// host selected before. The caller has already noted the selection in lastDrawn, so a failure is
// not retried on every step.
void netBrowserFetchStats()
{
    NetBrowserPage& p = netBrowserPage;
    p.statsValid = 0;
    p.stats = LeaderboardRow{};
    if (p.selected < 0 || p.selected >= p.count)
        return;
    const MatchEntry& entry = p.entries[p.selected];
    if (!NetLobby_IsMatchMakingReady())
        return;
    // A record counts only with at least one win, loss, disqualification or crash. A host whose
    // four counts are all 0 is shown as having no statistics, even if the fetch succeeded.
    if (netFetchPlayerStats(entry.hostId, static_cast<std::int32_t>(entry.carClass), &p.stats))
        p.statsValid = p.stats.wins + p.stats.losses + p.stats.dqs + p.stats.crashes >= 1 ? 1 : 0;
}

void netBrowserJoinSelected()
{
    NetBrowserPage& p = netBrowserPage;
    if (p.selected < 0 || p.selected >= p.count || !p.entries[p.selected].valid)
        return;
    // A hash of 0 means the match is open, so the join starts at once with no password.
    if (p.entries[p.selected].passwordHash == 0) {
        join(nullptr);
        return;
    }
    // The box edits this field directly, so text from an earlier try is removed first. The size
    // passed leaves room for the terminator.
    p.password[0] = '\0';
    openBox(getMessageString(169), 9, p.password, netBrowserPasswordLength + 1);
    p.state = NetBrowserPasswordBox;
}

// Ends the joining state. A wrong password is kept apart from other failures because its box leads
// back to the password entry, while the others lead to a new search or off the page.
void netBrowserJoinResult(bool success, const char* text)
{
    NetBrowserPage& p = netBrowserPage;
    if (!success && netMatchJoinResult == netMatchJoinWrongPassword) {
        openBox(getMessageString(251), 2);
        p.state = NetBrowserWrongPassword;
        return;
    }
    if (!success) {
        openBox(text ? text : getMessageString(257), 1);
        p.state = NetBrowserJoinFailed;
        return;
    }
    // The counterpart of createMatch: the same race flag is set, but the host flag is cleared.
    NetMatch_SetSyncState(0);
    onlineHostFlag = 0;
    onlineRaceFlag = 1;
    // The page is back in its browsing state before the menu moves away from it.
    p.state = NetBrowserBrowsing;
    EventLine("netJoin").add("gathering", netMatchSelected.gatheringId).add("track", matchSettingsWords[0]);
    // The page after a join is the match panel of the match's own set.
    infoPanelLinkFlag = 1;
    gameMode = 1;
    if (MenuItem* item = menuFindItem(frontEndChangeItemId))
        menuGoToItem(item);
}

// Runs one step of the page; the three flags are the keys pressed in this step. No search starts
// while a box is open or a join is running, so the selected row stays the same match from the
// password entry to the join.
void netBrowserUpdate(bool create, bool joinPressed, bool refresh)
{
    NetBrowserPage& p = netBrowserPage;
    const std::int64_t now = clockNow();
    switch (p.state) {
    case NetBrowserStart:
        setPrompts();
        startSearch(true);
        NetMatch_UpdateRequest();
        break;
    case NetBrowserSearching:
        if (p.quiet) {
            // A quiet search keeps the keys active but only remembers them. They are carried out
            // in the first browsing step, when the new list is in place and the selection has been
            // moved to the same match.
            setPrompts();
            p.pendingCreate |= create ? 1 : 0;
            p.pendingJoin |= joinPressed ? 1 : 0;
        } else {
            // A loud search offers no create, refresh or join prompt, as those keys are not read
            // during it.
            menuClearPrompts();
            menuSetPrompt(5, getMessageString(223), -1, nullptr, 0, 1.0f);
        }
        NetMatch_UpdateRequest();
        // The results are taken over before the lobby is set idle. The refresh time is noted here,
        // at the end of the search, so a slow search does not shorten the pause before the next
        // one.
        if (NetLobby_IsRequestFinished()) {
            netBrowserRebuild();
            p.lastRefresh = now;
            p.state = NetBrowserBrowsing;
            p.quiet = 0;
            NetLobby_SetIdle();
            netLobbyAction = NetLobbyActionNone;
        }
        break;
    case NetBrowserErrorBox:
        dropPending();
        if (takeAnswer() != 0) {
            // The list is emptied after a failed search, and the refresh time is reset so that the
            // timed search waits its full interval instead of failing again at once.
            p.count = 0;
            p.selected = -1;
            p.lastRefresh = now;
            p.state = NetBrowserBrowsing;
        }
        break;
    case NetBrowserBrowsing:
        // What was pressed during the timed refresh, on the list it brought.
        create = create || p.pendingCreate;
        joinPressed = joinPressed || p.pendingJoin;
        p.pendingCreate = p.pendingJoin = 0;
        NetMatch_UpdateRequest();
        // lastDrawn is the row whose statistics were last asked for, so the fetch runs when the
        // selection changes and not on every step.
        if (p.selected != p.lastDrawn) {
            p.lastDrawn = p.selected;
            netBrowserFetchStats();
        }
        setPrompts();
        // One action per step, in this order: create, join, refresh, timed refresh. With create
        // and join both pressed, only create is carried out.
        if (create) {
            if (netBrowserCreate)
                netBrowserCreate();
        } else if (joinPressed && p.selected >= 0 && p.selected < p.count && p.entries[p.selected].valid) {
            netBrowserJoinSelected();
        } else if (refresh) {
            startSearch(false);
        } else if (clockToSeconds(now - p.lastRefresh) >= lobbyLimitSeconds(netBrowserRefreshSeconds)) {
            // The timed refresh is quiet, so the list does not vanish under a player who is
            // reading it.
            startSearch(false, true);
        }
        break;
    case NetBrowserPasswordBox: {
        const std::int32_t answer = takeAnswer();
        if (answer == 1 && p.password[0]) {
            join(p.password);
        } else if (answer == 1) {
            // Nothing to try: said, rather than the box just closing.
            openBox(netBrowserEmptyPasswordText, 1);
            p.state = NetBrowserEmptyPassword;
        } else if (answer != 0) {
            // Any other answer cancels. If the refresh interval ran out while the box was open,
            // the next browsing step starts a quiet search.
            p.state = NetBrowserBrowsing;
        }
        break;
    }
    case NetBrowserEmptyPassword:
        if (takeAnswer() != 0)
            p.state = NetBrowserBrowsing;
        break;
    case NetBrowserJoining:
        // Only keeps the request going; the way out of this state is netBrowserJoinResult.
        NetMatch_UpdateRequest();
        break;
    case NetBrowserWrongPassword: {
        const std::int32_t answer = takeAnswer();
        // Answer 1 asks for the password again with an empty field; any other answer gives up on
        // it and fetches a new list.
        if (answer == 1) {
            p.password[0] = '\0';
            openBox(getMessageString(169), 9, p.password, netBrowserPasswordLength + 1);
            p.state = NetBrowserPasswordBox;
        } else if (answer != 0) {
            startSearch(false);
        }
        break;
    }
    case NetBrowserJoinFailed:
        if (takeAnswer() == 0)
            break;
        // Without a lobby error only this match failed, so the list is searched again. With an
        // error, the page goes to the online main page when match making is no longer ready, and
        // otherwise backs out to the parent page.
        if (NetLobby_GetErrorCode() == 0) {
            startSearch(false);
        } else if (!NetLobby_IsMatchMakingReady()) {
            netOnline = 0;
            if (netBrowserBackOut)
                netBrowserBackOut(true);
        } else if (netBrowserBackOut) {
            netBrowserBackOut(false);
        }
        break;
    default:
        // A state outside the known ones restarts the page with a new search.
        p.state = NetBrowserStart;
    }
}

// True while a list is on screen that the player can act on, which includes a quiet search.
bool netBrowserTakesKeys()
{
    const NetBrowserPage& p = netBrowserPage;
    return p.state == NetBrowserBrowsing || (p.state == NetBrowserSearching && p.quiet);
}

// Does nothing until the page is active, so a search started here is not advanced during a page
// change.
void netBrowserPageStep(MenuItem* item, std::int32_t, std::int32_t)
{
    if (!item || !item->page || item->page->state != menuPageActive)
        return;
    ActionMap* maps[2] = {};
    menuFrameMaps(maps);
    // A press is cleared once read, so it is not acted on twice from the same map.
    auto pressed = [&](std::int32_t action) {
        if (!menuActionPressed(maps[0], action))
            return false;
        menuActionClear(maps[0], action);
        return true;
    };
    NetBrowserPage& p = netBrowserPage;
    bool create = false, join = false, refresh = false;
    // With a box open the keys belong to the box, so they are not read here.
    if (netBrowserTakesKeys() && !msgBoxAnyOpen()) {
        create = pressed(netBrowserActionCreate);
        join = pressed(netBrowserActionJoin) || pressed(menuActionAccept);
        refresh = pressed(netBrowserActionRefresh);
        std::int32_t clicked = -1;
        // Changes the selection and the first row in place. The update below notices a new
        // selection by comparing it with lastDrawn. The area starts one row down because the
        // header takes the first.
        menuScrollListInput(0, listLeft, listTop + rowHeight, listWidth, rowHeight * listRows, p.count, &p.selected,
                            &p.firstRow, rowHeight, nullptr, true, nullptr, true, false, true, &clicked);
    }
    // Called even with no key read, since searches, joins and box answers also advance here.
    netBrowserUpdate(create, join, refresh);
}

void netBrowserPageDraw(MenuItem*, std::int32_t, std::int32_t)
{
    const NetBrowserPage& p = netBrowserPage;
    textSelectFirstFont();
    menuSetTextScale(0.6f, 0.6f);
    box(listLeft, listTop, listWidth, rowHeight, rowFill);
    drawText(listLeft + 6.0f, listTop + 6.0f, 0, labelColour, getMessageString(163));
    drawText(listLeft + 40.0f, listTop + 6.0f, 0, labelColour, getMessageString(164));
    drawText(listLeft + 220.0f, listTop + 6.0f, 0, labelColour, getMessageString(165));
    // A quiet search does not take this branch, so the old list stays visible until the new one
    // replaces it.
    if (p.state == NetBrowserSearching && !p.quiet) {
        drawText(listLeft + listWidth * 0.5f, listTop + rowHeight * 2.0f, 2, textColour, getMessageString(167));
    } else if (p.count == 0) {
        // An empty list says what it lists: matches of another class or
        // difficulty may be open.
        char empty[96];
        netBrowserEmptyText(empty, sizeof empty);
        drawText(listLeft + listWidth * 0.5f, listTop + rowHeight * 2.0f, 2, textColour, empty);
    } else {
        for (std::int32_t r = p.firstRow; r < p.count && r < p.firstRow + listRows; ++r) {
            const MatchEntry& entry = p.entries[r];
            // The 1 added skips the header row: the first visible row is drawn at 158, the eighth
            // at 354.
            const float y = listTop + rowHeight * static_cast<float>(r - p.firstRow + 1);
            const bool selected = r == p.selected;
            box(listLeft, y, listWidth, rowHeight, selected ? rowSelectedFill : rowFill);
            const ColourRGBA& colour = selected ? selectedColour : textColour;
            // The first column repeats its header message for a match that needs a password and
            // stays empty for an open one.
            if (entry.passwordHash)
                drawText(listLeft + 6.0f, y + 6.0f, 0, colour, getMessageString(163));
            drawText(listLeft + 40.0f, y + 6.0f, 0, colour, entry.gameName);
            char track[64];
            trackText(entry, track, sizeof track);
            drawText(listLeft + 220.0f, y + 6.0f, 0, colour, track);
        }
    }
    // The two panels describe the selected match, so without a selection there is nothing more to
    // draw.
    if (p.selected < 0 || p.selected >= p.count)
        return;
    const MatchEntry& entry = p.entries[p.selected];
    char text[64];
    box(panelLeft, listTop, panelWidth, 150.0f, rowFill);
    // Messages 147, 154, 155, 161 and 162 are used as formats. Their texts must keep matching the
    // arguments given here: a string for 147 and 155, a double for 154, a whole number for 161 and
    // 162.
    std::snprintf(text, sizeof text, getMessageString(147), entry.hostName);
    drawText(panelLeft + 8.0f, listTop + 6.0f, 0, selectedColour, text);
    if (!p.statsValid) {
        drawText(panelLeft + panelWidth * 0.5f, listTop + 60.0f, 2, textColour, getMessageString(168));
    } else {
        // The order must match messages 148 to 151, because the loop derives each label from the
        // index.
        const std::uint32_t counts[4] = {p.stats.wins, p.stats.losses, p.stats.dqs, p.stats.crashes};
        for (std::int32_t i = 0; i < 4; ++i) {
            std::snprintf(text, sizeof text, "%u", counts[i]);
            panelLine(listTop + 26.0f + 20.0f * static_cast<float>(i), 148 + i, text);
        }
        std::snprintf(text, sizeof text, getMessageString(154), static_cast<double>(p.stats.bestET));
        panelLine(listTop + 106.0f, 152, text);
        std::snprintf(text, sizeof text, getMessageString(154), static_cast<double>(p.stats.bestRT));
        panelLine(listTop + 126.0f, 153, text);
    }
    const float top = listTop + 160.0f;
    box(panelLeft, top, panelWidth, 130.0f, rowFill);
    std::snprintf(text, sizeof text, getMessageString(155), entry.hostName);
    drawText(panelLeft + 8.0f, top + 6.0f, 0, selectedColour, text);
    panelLine(top + 26.0f, 156, getMessageString(entry.daytime ? 211 : 212));
    // Cloud cover selects one of messages 213 to 216; a value above 3 is shown as 3, so a host's
    // odd number cannot reach an unrelated message.
    panelLine(top + 46.0f, 157, getMessageString(213 + static_cast<std::int32_t>(std::min(entry.cloudCover, 3u))));
    std::snprintf(text, sizeof text, getMessageString(161), static_cast<std::int32_t>(entry.airTemp));
    panelLine(top + 66.0f, 158, text);
    std::snprintf(text, sizeof text, getMessageString(161), static_cast<std::int32_t>(entry.surfaceTemp));
    panelLine(top + 86.0f, 159, text);
    std::snprintf(text, sizeof text, getMessageString(162), static_cast<std::int32_t>(entry.humidity));
    panelLine(top + 106.0f, 160, text);
    textResetState();
}
