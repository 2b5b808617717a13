// The player report between events (the driver, the contract, the money and
// the trophies, with the ways on: hire a crew chief, save, the standings,
// quit or continue) and the season final report when a career ends.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "car/event/event_ladder.h"
#include "career/career_content.h"
#include "career/career_page_kit.h"
#include "career/career_record.h"
#include "career/career_set.h"
#include "career/career_tables.h"
#include "career/event_pages.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "kit/draw2d/message_table.h"

// The page items are given these buffers when the page is built, while the values are written on
// enter, so the fill functions must keep writing into the same storage.
char reportTexts[reportTextCount][100];
char reportList[reportListLines][300];
char reportTrophies[4096];
char finalReportEnding[600];

namespace {

constexpr std::int32_t firstTrophyLine = 2;
// The set's state when the report was built: the builder resets it before
// the player can press continue.
std::int32_t builtSettleState = -1;
// careerLoadedFlag as it stood at the same moment. Nonzero lowers the contract threshold in
// playerReportContinueTarget unless the settle state is 3.
std::int32_t builtLoaded = 0;
// Indexed by the career's face number, which reportItems clamps to 0 to 7; a change in the number
// of faces has to change that clamp too.
const char* const faceKeys[8] = {"male01", "male02", "male03", "male04", "female01", "female02", "female03", "female04"};

// The entries of the right column, in their groups.
enum Entry : std::int32_t {
    // The first four entries must keep the order of leftLabels in reportItems, which reaches them
    // as entryName + r.
    entryName,
    entryNickname,
    entryClass,
    entryDifficulty,
    entryBestEt,
    entryBestSpeed,
    entryBestRt,
    entrySeason,
    entryPoints,
    entrySponsor,
    entryContract,
    entrySalary,
    entryBonuses,
    entryLastWinnings,
    entryLastDamages,
    entryTotalWinnings,
    entryCrewChief,
    entryCrewSalary,
    entryChallengesAccepted,
    entryChallengesWon,
    entryChallengeWinnings,
    entryFunds,
    // Must stay last, because entryRanksFirst + s runs on past the enum for careerSeasons entries.
    // It has the value 22, so reportTexts needs at least 22 + careerSeasons rows.
    entryRanksFirst,  // final report: one a finished season
};

// One label and value pair of the right column. Rows of a group must stand together in the table,
// since each change of group number opens a gap.
struct ReportRow {
    const char* label;
    std::int32_t entry;
    std::int32_t group;
};
const ReportRow reportRows[] = {
    {"best ET:", entryBestEt, 0},
    {"best speed:", entryBestSpeed, 0},
    {"best RT:", entryBestRt, 0},
    {"season:", entrySeason, 1},
    {"points:", entryPoints, 1},
    {"sponsor:", entrySponsor, 2},
    {"contract time remaining:", entryContract, 2},
    {"salary:", entrySalary, 2},
    {"total sponsor bonuses:", entryBonuses, 2},
    {"last event winnings:", entryLastWinnings, 3},
    {"last event damages:", entryLastDamages, 3},
    {"total winnings:", entryTotalWinnings, 3},
    {"crew chief:", entryCrewChief, 4},
    {"crew salary:", entryCrewSalary, 4},
    {"challenges accepted:", entryChallengesAccepted, 5},
    {"challenges won:", entryChallengesWon, 5},
    {"challenge winnings:", entryChallengeWinnings, 5},
    {"current funds:", entryFunds, 6},
};
char rankLabels[careerSeasons][24];
// The next free line of reportList while the trophies are gathered, and afterwards the end of the
// used lines.
std::int32_t trophyLines;

// An infinite or not-a-number amount is shown as zero money.
void money(std::int32_t entry, float amount)
{
    menuFormatMoney(reportTexts[entry], sizeof reportTexts[entry], std::isfinite(amount) ? amount : 0.0f);
}

void text(std::int32_t entry, const char* value)
{
    careerCopyText(reportTexts[entry], value);
}

// An index outside the table gives an empty string, so the crew chief row is blank where the
// sponsor row would say "none".
const char* crewChiefName()
{
    const std::int32_t chief = careerRecord.crewChief;
    return chief >= 0 && chief < crewChiefCount ? crewChiefTable[chief].name : "";
}

// Lines past the end of reportList are dropped. As the trophies come newest first, a full list
// loses the oldest ones.
void appendLine(const char* line)
{
    if (trophyLines < reportListLines)
        careerCopyText(reportList[trophyLines++], line);
}

void fillCommonTexts()
{
    const CareerRecord& c = careerRecord;
    text(entryName, c.playerName);
    text(entryNickname, careerNickname(c.nickname));
    text(entryClass, careerClassName(c.carClass));
    text(entryDifficulty, optionsRecord.difficulty == 0 ? "Rookie" : "Professional");
    // A best still at the number a new career starts from is no run's: the
    // page says "none" for it, as for a missing sponsor or trophy.
    if (c.bestElapsedTime > 0.0f && c.bestElapsedTime < careerStartBestElapsedTime)
        std::snprintf(reportTexts[entryBestEt], 100, "%0.3fs", static_cast<double>(c.bestElapsedTime) / 1000.0);
    else
        text(entryBestEt, "none");
    // Higher is better here, so a real run must exceed the starting number; the two times must
    // instead lie above zero and below theirs.
    if (c.bestSpeed > careerStartBestSpeed)
        std::snprintf(reportTexts[entryBestSpeed], 100, "%0.2fmph", static_cast<double>(c.bestSpeed));
    else
        text(entryBestSpeed, "none");
    // Times are kept in thousandths of a second: a reaction of 512 prints as 0.512s.
    if (c.bestReactionTime > 0.0f && c.bestReactionTime < careerStartBestReactionTime)
        std::snprintf(reportTexts[entryBestRt], 100, "%0.3fs", static_cast<double>(c.bestReactionTime) / 1000.0);
    else
        text(entryBestRt, "none");
    // A career over has passed its last season: it shows the last one raced.
    std::snprintf(reportTexts[entrySeason], 100, "%d", 2006 + std::clamp(c.season, 0, careerSeasons - 1));
    std::snprintf(reportTexts[entryPoints], 100, "%d", seasonPoints[playerDriverId]);
    text(entrySponsor, careerHasSponsor(careerRecord) ? careerSponsorName(c.sponsor) : "none");
    if (c.eventsLeft == 1)
        text(entryContract, "1 event");
    else
        std::snprintf(reportTexts[entryContract], 100, "%d events", c.eventsLeft);
    money(entrySalary, c.salary);
    // Summed over every bonus slot but shown only while there is a sponsor, so amounts still in
    // the record without one print as zero.
    float bonuses = 0.0f;
    for (float b : c.sponsorBonus)
        bonuses += b;
    money(entryBonuses, careerHasSponsor(careerRecord) ? bonuses : 0.0f);
    money(entryLastWinnings, c.lastEventWinnings);
    money(entryLastDamages, c.lastEventDamages);
    money(entryTotalWinnings, c.totalWinnings);
    text(entryCrewChief, crewChiefName());
    money(entryCrewSalary, crewChiefCost(c.crewChief));
    std::snprintf(reportTexts[entryChallengesAccepted], 100, "%d", c.challengesAccepted);
    std::snprintf(reportTexts[entryChallengesWon], 100, "%d", c.challengesWon);
    money(entryChallengeWinnings, c.challengeWinnings);
    money(entryFunds, c.money);
    careerCopyText(reportList[0], crewChiefName());
    careerCopyText(reportList[1], careerHasSponsor(careerRecord) ? careerSponsorName(c.sponsor) : "none");
}

// The trophies, newest first: season titles and event wins. Only the five
// seasons the record holds are read.
void fillTrophies()
{
    // Clears every trophy line first, so a shorter list does not show the tail of an earlier one.
    for (std::int32_t i = firstTrophyLine; i < reportListLines; ++i)
        reportList[i][0] = '\0';
    // trophyLines is not moved past this "none", so the first appended line overwrites it; it
    // survives only when there are no trophies.
    careerCopyText(reportList[firstTrophyLine], "none");
    trophyLines = firstTrophyLine;
    const CareerRecord& c = careerRecord;
    // The upper bound is careerSeasons itself, not one less: after a finished career no season
    // equals current, so all of them count as complete, titles included.
    const std::int32_t current = std::clamp(c.season, 0, careerSeasons);
    for (std::int32_t s = std::min(current, careerSeasons - 1); s >= 0; --s) {
        bool opened = false;
        const char* year = careerYear(s);
        if (s < current && c.seasonRank[s] == 1) {
            appendLine("");
            appendLine(year);
            appendLine("");
            appendLine("Season Champion");
            opened = true;
        }
        // In the running season only events before currentEvent have been raced: with currentEvent
        // 3 the loop reads 2, 1 and 0, and with 0 it starts at -1 and reads nothing. Past seasons
        // are read in full.
        const std::int32_t last = s == current ? std::min(c.currentEvent, careerEventsPerSeason) - 1
                                               : careerEventsPerSeason - 1;
        for (std::int32_t e = last; e >= 0; --e) {
            if (c.eventResults[s][e] != 1)
                continue;
            // The year heading is written once a season, either with the title above or with the
            // first win found here.
            if (!opened) {
                appendLine("");
                appendLine(year);
                appendLine("");
                opened = true;
            }
            appendLine(careerEventName(e));
        }
    }
    reportTrophies[0] = '\0';
    std::size_t used = 0;
    // With no trophies trophyLines is still 2, so the end is raised to 3 to take in the "none"
    // line.
    const std::int32_t end = std::max(trophyLines, firstTrophyLine + 1);
    for (std::int32_t i = firstTrophyLine; i < end && used + 1 < sizeof reportTrophies; ++i) {
        const int n = std::snprintf(reportTrophies + used, sizeof reportTrophies - used, "%s%s",
                                    i > firstTrophyLine ? "\n" : "", reportList[i]);
        if (n < 0)
            break;
        // snprintf returns the length it wanted, not what fitted. Capping at the last byte keeps
        // the next write inside the buffer, and the loop condition then ends the loop.
        used = std::min(sizeof reportTrophies - 1, used + static_cast<std::size_t>(n));
    }
}

// Does nothing when no item has the id or when it is the starting item itself, so the focus stays
// where it is.
void goToId(MenuItem* from, std::uint32_t id)
{
    MenuItem* target = menuFindItem(id);
    if (target && target != from)
        menuGoToItem(target);
}

void reportContinue(MenuItem* item)
{
    // On the way to the next event a pending driver challenge is offered
    // first; its page passes straight on when there is none.
    const std::uint32_t target = playerReportContinueTarget(builtSettleState, builtLoaded);
    // Only the plain way to the next event is diverted to the challenge page; another target, such
    // as the sponsor award or the final report, is followed directly.
    goToId(item, target == careerNextEventTarget() ? careerChallengeItemId : target);
}

void finalContinue(MenuItem* item)
{
    goToId(item, commonLeaveModeItemId);
}

// The face of the driver, the four driver rows and the right column of
// labels and entries, from layout y 120 down, in a scrolled panel; the next
// free index.
std::int32_t reportItems(MenuPage* page, std::int32_t n, bool final)
{
    const float faceX = 163.0f, faceY = 150.0f;
    const std::int32_t face = std::clamp(careerRecord.face, 0, 7);
    // Sized in layout units, as the rows below it are.
    careerImage(page, n++, "art/menus/driver create", faceKeys[face], faceX, faceY, careerLayoutWidth(96.0f),
                careerLayoutHeight(96.0f));
    const char* const leftLabels[4] = {"name:", "nickname:", "class:", "difficulty:"};
    for (std::int32_t r = 0; r < 4; ++r) {
        const float y = 220.0f + 25.0f * static_cast<float>(r);
        careerText(page, n++, leftLabels[r], 45.0f, y, 0, 120.0f, 0.7f);
        careerText(page, n++, reportTexts[entryName + r], 270.0f, y, 3, 150.0f, 0.7f);
    }
    // Every item made from here until count is taken scrolls with the panel. The face and driver
    // rows come earlier and stay fixed.
    const std::int32_t first = n;
    float y = 120.0f;
    std::int32_t group = 0;
    for (const ReportRow& row : reportRows) {
        if (final && (row.entry == entryContract || row.entry == entryBonuses || row.entry == entryLastWinnings ||
                      row.entry == entryLastDamages))
            continue;
        // Checked after the final report's skips, so a group that loses its first rows still gets
        // its gap once. Best RT stands at y 170; the next row would be 195, and the gap puts
        // season at 220.
        if (row.group != group) {
            y += 25.0f;
            group = row.group;
        }
        const char* label = final && row.entry == entryFunds ? "final funds:" : row.label;
        careerText(page, n++, label, 290.0f, y, 0, 200.0f, 0.65f);
        careerText(page, n++, reportTexts[row.entry], 570.0f, y, 3, 200.0f, 0.65f);
        y += 25.0f;
    }
    if (final) {
        y += 25.0f;
        for (std::int32_t s = 0; s < careerSeasons; ++s) {
            careerText(page, n++, rankLabels[s], 290.0f, y, 0, 200.0f, 0.65f);
            careerText(page, n++, reportTexts[entryRanksFirst + s], 570.0f, y, 3, 200.0f, 0.65f);
            y += 25.0f;
        }
    }
    y += 25.0f;
    careerText(page, n++, "trophies:", 290.0f, y, 0, 200.0f, 0.65f);
    // The whole trophy list is one item whose text holds line breaks, so its box is made tall
    // enough for many lines.
    if (MenuItem* trophies = careerText(page, n++, reportTrophies, 570.0f, y, 3, 250.0f, 0.65f)) {
        if (auto* t = static_cast<MenuTextData*>(trophies->typeData))
            t->boxHeight = 400.0f;
    }
    const std::int32_t count = n - first;
    // Must stay the last item made here: both page builders take items[n - 1] after the call as
    // the panel and give it the page's id and its onSelect.
    MenuItem* panel = menuInitItem(page, n++);
    if (MenuPanelData* data = menuMakePanel(panel, nullptr, count, 1)) {
        if (data->items) {
            // The panel points into the page's own item array and does not copy the items, so that
            // array must stay where it is.
            for (std::int32_t k = 0; k < count; ++k)
                data->items[k] = &page->items[first + k];
        }
        data->minY = static_cast<std::int32_t>(menuLayoutY(90.0f));
        data->winMinY = static_cast<std::int32_t>(menuLayoutY(105.0f));
        data->winMaxY = static_cast<std::int32_t>(menuLayoutY(400.0f));
        data->maxY = static_cast<std::int32_t>(menuLayoutY(415.0f));
        // The scroll limit follows from the y of the last heading. The player report has 18 rows
        // and 6 group gaps, which put "trophies:" at 745, so the limit is 400 - 745 - 60 = -405
        // layout units.
        data->minOffsetY = menuLayoutY(400.0f - y - 60.0f);
    }
    panel->hasFocus = 1;
    panel->mouseSelectable = 0;
    return n;
}

// A hidden item that leaves for linkId on the action.
void hotkey(MenuPage* page, std::int32_t index, std::int32_t action, std::uint32_t linkId)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return;
    item->type = 7;
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    item->itemLinkId = linkId;
    if (MenuCommand* command = menuAddCommand(item, menuOnEnterNow, 6, 0.0f, 9999999.0f))
        static_cast<MenuHotkeyData*>(command->data)->action = action;
}

}  // namespace

void playerReportFillTexts()
{
    careerDamageTotal = 0.0f;
    const std::int32_t event = careerRecord.currentEvent;
    // Selects the track of the event to come. An event number outside the table leaves trackNumber
    // as it was.
    if (event >= 0 && event < eventCount)
        trackNumber = eventLevelTable[event];
    fillCommonTexts();
    fillTrophies();
}

void finalReportFillTexts()
{
    fillCommonTexts();
    fillTrophies();
    const CareerRecord& c = careerRecord;
    const std::int32_t finished = std::clamp(c.season, 0, careerSeasons);
    for (std::int32_t s = 0; s < careerSeasons; ++s) {
        // Both buffers are emptied before the check, so seasons not finished show blank rows and
        // keep no rank from an earlier career.
        rankLabels[s][0] = '\0';
        reportTexts[entryRanksFirst + s][0] = '\0';
        if (s >= finished)
            continue;
        std::snprintf(rankLabels[s], sizeof rankLabels[s], "%s rank:", careerYear(s));
        std::snprintf(reportTexts[entryRanksFirst + s], 100, "%d", c.seasonRank[s]);
    }
    std::int32_t titles = 0;
    for (std::int32_t rank : c.seasonRank)
        titles += rank == 1 ? 1 : 0;
    const std::int32_t carClass = std::clamp(c.carClass, 0, 2);
    const char* legendA = eventDriverName(careerLegendDriver(carClass, 0));
    const char* legendB = eventDriverName(careerLegendDriver(carClass, 1));
    // The order matters: a career ended in its first season is also shorter than careerSeasons, so
    // it is tested first. Only full careers are then told apart by titles. The ending texts used
    // as formats must match their arguments: a class name for the great run, two driver names for
    // one title, and a number followed by two names for several.
    if (c.season <= 0)
        careerCopyText(finalReportEnding, careerEndingFirstSeason);
    else if (c.season < careerSeasons)
        careerCopyText(finalReportEnding, careerEndingBroke);
    else if (titles == 0)
        std::snprintf(finalReportEnding, sizeof finalReportEnding, careerEndingGreatRun, careerClassName(carClass));
    else if (titles == 1)
        std::snprintf(finalReportEnding, sizeof finalReportEnding, careerEndingChampion, legendA, legendB);
    else
        std::snprintf(finalReportEnding, sizeof finalReportEnding, careerEndingMultiChampion, titles, legendA,
                      legendB);
}

// The first event of every season but the first goes through the season introduction; season 0 and
// later events go straight to the track details.
std::uint32_t careerNextEventTarget()
{
    const CareerRecord& c = careerRecord;
    return c.currentEvent == 0 && c.season > 0 ? careerSeasonIntroItemId : careerTrackDetailsItemId;
}

std::uint32_t playerReportContinueTarget(std::int32_t settleState, std::int32_t loaded)
{
    const CareerRecord& c = careerRecord;
    // Tested before anything else, so a career past its last season ends whatever its contract or
    // settle state.
    if (c.season >= careerSeasons)
        return careerFinalReportItemId;
    const std::int32_t state = settleState;
    // The sponsor page comes up once the events left fall to the threshold. With 1 event left it
    // opens in the ordinary case, but not after a load or in state 2, where it waits for 0. State
    // 3, which careerSettleChallengeRace sets, is tested first, and its -10 keeps a challenge race
    // from leading there at any normal count.
    std::int32_t threshold = 1;
    if (state == 3)
        threshold = -10;
    else if (loaded || state == 2)
        threshold = 0;
    if (c.eventsLeft <= threshold)
        return careerSponsorAwardItemId;
    // From state 3 up the player goes back to a route page: the second one once an event of the
    // season is done, otherwise the first.
    if (state >= 3)
        return careerRouteItemIds[c.currentEvent > 0 ? 1 : 0];
    return careerNextEventTarget();
}

// Moves only to an item that belongs to the given page, and ignores null arguments.
void playerReportGoTo(MenuPage* page, MenuItem* item)
{
    if (page && item && item->page == page)
        menuGoToItem(item);
}

std::int32_t menuBuildPlayerReportPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot)
{
    MenuPage* page = careerPageIn(menu, slot, 80);
    if (!page)
        return careerNextSlot(menu, slot);
    builtSettleState = eventEntry;
    builtLoaded = careerLoadedFlag;
    std::int32_t n = 0;
    MenuItem* driver = careerPageDriver(page, n++);
    // Filled on enter and not while building, so a page entered again shows the record as it then
    // stands, for example after hiring a crew chief.
    careerAddCall(driver, menuOnEnter, playerReportFillTexts);
    careerAddPrompt(driver, menuOnEnter, 4, getMessageString(221));
    careerAddPrompt(driver, menuOnEnter, 5, "quit");
    // The action numbers 52, 45 and 58 must match the hotkey items below: the prompt shows the
    // word, while the hotkey item carries the link that is followed.
    careerAddPrompt(driver, menuOnEnter, 6, "hire crew chief", 52);
    careerAddPrompt(driver, menuOnEnter, 7, "save", 45);
    careerAddPrompt(driver, menuOnEnter, 8, "season pts", 58);
    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "player report", "player-report-header");
    n = reportItems(page, n, false);
    MenuItem* panel = &page->items[n - 1];
    // The id goes to the panel, so a jump to careerPlayerReportItemId puts the focus on the
    // scrolling list, whose onSelect is continue.
    itemIds[slot][n - 1] = careerPlayerReportItemId;
    panel->onSelect = reportContinue;
    hotkey(page, n++, 52, careerCrewChiefItemId);
    hotkey(page, n++, 45, careerSaveItemId);
    hotkey(page, n++, 58, careerStandingsItemId);
    // "quit" (back) asks first.
    page->parentId = menuPageId(0x1D);
    menuAddPromptBar(page, n, 1);
    return slot + 1;
}

std::int32_t menuBuildFinalReportPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot)
{
    MenuPage* page = careerPageIn(menu, slot, 80);
    if (!page)
        return careerNextSlot(menu, slot);
    std::int32_t n = 0;
    MenuItem* driver = careerPageDriver(page, n++);
    careerAddCall(driver, menuOnEnter, finalReportFillTexts);
    careerAddPrompt(driver, menuOnEnter, 4, getMessageString(221));
    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "player report", "finalreport_header");
    if (MenuItem* ending = careerText(page, n++, finalReportEnding, 45.0f, 320.0f, 0, 220.0f, 0.6f)) {
        if (auto* t = static_cast<MenuTextData*>(ending->typeData))
            t->boxHeight = 120.0f;
    }
    careerImage(page, n++, "art/menus/credits", "credits-logo", 150.0f, 440.0f, 128, 32);
    // Passing true drops the contract and last-event rows, renames the funds row and adds a rank
    // row for each season.
    n = reportItems(page, n, true);
    MenuItem* panel = &page->items[n - 1];
    itemIds[slot][n - 1] = careerFinalReportItemId;
    // No hotkeys and no parent page are set up here, unlike on the player report; continue leads
    // to commonLeaveModeItemId.
    panel->onSelect = finalContinue;
    menuAddPromptBar(page, n, 1);
    return slot + 1;
}
