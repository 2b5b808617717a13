// The end of an event: the event results page settles it (the award, the
// points every driver earned, perhaps a rival for a driver challenge) and
// moves the career on when it is left; then the event winner and, after the
// last event of a season, the season champion with the class's unlock.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "kit/common/event_log.h"
#include "kit/common/random_pool.h"
#include "car/event/event_ladder.h"
#include "car/parts/roster.h"
#include "career/career_content.h"
#include "career/career_page_kit.h"
#include "career/career_record.h"
#include "career/career_tables.h"
#include "career/event_pages.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "engine/core/texture.h"
#include "kit/draw2d/message_table.h"

// Settles a finished event and shows its outcome. Entering the results page runs settleEvent,
// which copies the season points, calls eventPayout, and has eventResultsFillText turn the
// difference into the ranked list and perhaps draw a rival. Leaving the focused list panel runs
// careerAdvanceEvent, so a page entered after that reads a career record that has already moved
// on. pointsScratch carries first the old totals and then the event's own points. The pages share
// their text buffers, so the text is filled when a page is entered, not when it is built.
MenuItem* eventResultsFocusItem;
Texture* winnerPicture;

namespace {

constexpr std::int32_t careerMode = 3;
constexpr std::int32_t eventMode = 2;
// Of the remainders 0 to 99 the values 0 to 8 pass, so about one settled event in eleven gets as
// far as choosing a rival.
constexpr std::int32_t challengeChancePercent = 9;
// Three bands of five ranks: a player placed 16th or lower in the season gets no rival.
constexpr std::int32_t challengeBand = 5;
constexpr std::int32_t challengeBands = 3;
const char* const faceKeys[8] = {"male01", "male02", "male03", "male04", "female01", "female02", "female03", "female04"};
const char* const winnerFolder = "art/menus/car select/";

// Candidate rivals for one class and band. Shorter rows are padded with zeros, and 0 is a driver
// id elsewhere, so a pick has to stay below count.
struct RivalRow {
    std::int32_t ids[5];
    std::int32_t count;
};
// Indexed by car class, then by the player's band, where band 0 holds the five highest ranks.
constexpr RivalRow rivalTable[3][challengeBands] = {
    {{{9, 3, 11, 12, 8}, 5}, {{2, 13, 7, 4}, 4}, {{10, 5, 14, 6}, 4}},
    {{{57, 61, 56}, 3}, {{59, 60, 58}, 3}, {{64, 63, 62}, 3}},
    {{{103, 104, 108}, 3}, {{105, 109, 110}, 3}, {{107, 106}, 2}},
};
struct WagerBand {
    std::int32_t low, high;
};
// Indexed by band, with both ends included: the higher the player ranks, the larger the wager.
constexpr WagerBand wagerBands[challengeBands] = {{80000, 100000}, {55000, 75000}, {25000, 50000}};
// The unlock bit of each class's champion.
constexpr std::uint32_t unlockBits[3] = {1u << 1, 1u << 2, 1u << 4};

// The award pays once an event: re-entering the page settles nothing again.
// A career left on this page and a new one started must still be paid.
bool eventSettled;
// The eventLadderSerial settled last. A different serial makes settleEvent run again even when
// careerAdvanceEvent has not cleared eventSettled.
std::uint32_t settledLadder;
char prizeText[32];
char championPointsText[40];
Texture* headerPicture;

// A face outside 0 to 7 falls back to the first key, which keeps the index inside the table.
const char* faceKey()
{
    const std::int32_t face = careerRecord.face;
    return face >= 0 && face < 8 ? faceKeys[face] : faceKeys[0];
}

// In a career, or without a sponsor, the player's picture is "winner" plus the face key: face 4
// gives "winnerfemale01". Outside a career a player with a sponsor gets the silhouette. Other
// drivers use their roster picture.
void loadWinnerPicture(std::int32_t driverId, bool career)
{
    // winnerPicture owns its texture, so the old one has to go before the pointer is overwritten.
    winnerPictureRelease();
    char key[40];
    if (driverId == playerDriverId) {
        if (career || careerRecord.sponsor < 0)
            std::snprintf(key, sizeof key, "winner%s", faceKey());
        else
            std::snprintf(key, sizeof key, "driver_silouette");
    } else {
        std::snprintf(key, sizeof key, "%s", rosterPictureKey(driverId));
    }
    winnerPicture = menuLoadTexture(winnerFolder, key);
    // A key without a picture falls back to the common one. If that fails too, the pointer stays
    // null, which winnerPictureRelease accepts.
    if (!winnerPicture)
        winnerPicture = menuLoadTexture(winnerFolder, "driver_unknown");
}

// All ids by season points, the most first (ties keep the lower id first).
void orderBySeasonPoints(std::int32_t order[rosterSize], const std::int32_t* points)
{
    for (std::int32_t i = 0; i < rosterSize; ++i)
        order[i] = i;
    // Pass i swaps each larger total it meets into position i, so that position is final
    // afterwards. Only the ids move; the points table stays as it is.
    for (std::int32_t i = 0; i < rosterSize - 1; ++i)
        for (std::int32_t j = i + 1; j < rosterSize; ++j)
            if (points[order[i]] < points[order[j]])
                std::swap(order[i], order[j]);
}

// Called after the payout, so the rank below comes from the new season totals. When the first draw
// fails, an earlier challenger and wager stay in the record.
void pickChallenger()
{
    const std::uint32_t r = randomPoolInt();
    if (r % 100 >= static_cast<std::uint32_t>(challengeChancePercent))
        return;
    std::int32_t order[rosterSize];
    orderBySeasonPoints(order, seasonPoints);
    // Once the draw has passed, the old challenger is dropped first: with challenges switched off,
    // or a rank too low, the career is left without one.
    careerRecord.challenger = -1;
    if (!optionsRecord.driverChallenge)
        return;
    // The player's rank counted from 0: eighth place gives 7, which falls in band 1.
    const std::int32_t k =
        static_cast<std::int32_t>(std::find(order, order + rosterSize, playerDriverId) - order);
    if (k >= challengeBand * challengeBands)
        return;
    const std::int32_t band = k / challengeBand;
    const std::int32_t carClass = std::clamp(careerRecord.carClass, 0, 2);
    const RivalRow& row = rivalTable[carClass][band];
    careerRecord.challenger = row.ids[randomPoolInt() % static_cast<std::uint32_t>(row.count)];
    const WagerBand& w = wagerBands[band];
    // The 1 brings in the upper end. In band 0, 20000 / 2500 + 1 makes 9 steps, and the draw adds
    // 0 to 8 times 2500: 80000, 82500 and so on up to 100000.
    const std::uint32_t steps = static_cast<std::uint32_t>((w.high - w.low) / 2500 + 1);
    careerRecord.wager = static_cast<float>(w.low + static_cast<std::int32_t>(randomPoolInt() % steps) * 2500);
}

void settleEvent()
{
    if (eventSettled && settledLadder == eventLadderSerial)
        return;
    eventSettled = true;
    settledLadder = eventLadderSerial;
    // Has to come before the payout: taken after it, the snapshot would equal the new totals and
    // each driver's event points would come out as 0.
    seasonPointsSnapshot();
    eventPayout();
    eventResultsFillText();
    const CareerRecord& c = careerRecord;
    // Guards the index into eventResults; outside these ranges the log line reports 0.
    const bool inSeason = c.season >= 0 && c.season < careerSeasons && c.currentEvent >= 0 &&
                          c.currentEvent < careerEventsPerSeason;
    // pointsScratch holds the points of this event by now, not the season total.
    EventLine("eventResults")
        .add("event", c.currentEvent)
        .add("winner", eventLadder[0][8].driverId)
        .add("result", inSeason ? c.eventResults[c.season][c.currentEvent] : 0)
        .add("points", pointsScratch[playerDriverId])
        .add("prize", c.lastEventWinnings, 0);
}

void enterWinnerHeader(bool champion)
{
    if (headerPicture)
        textureRelease(headerPicture);
    headerPicture = nullptr;
    char key[48];
    if (champion) {
        // By now the record has moved on to the next season's first event:
        // the champion is the one of the season before it.
        const CareerRecord& c = careerRecord;
        // After the last event of season 0 the record reads season 1, event 0, so ended is 0 and
        // the key becomes "2006-season-champion-header".
        const std::int32_t ended = c.currentEvent == 0 && c.season > 0 ? c.season - 1 : c.season;
        std::snprintf(key, sizeof key, "%i-season-champion-header", static_cast<int>(ended + 2006));
    }
    else
        std::snprintf(key, sizeof key, "event-winner-header");
    headerPicture = menuLoadTexture("art/menus/winner circle", key);
}

void enterEventWinner()
{
    enterWinnerHeader(false);
    eventWinnerPrepare();
}

void enterChampion()
{
    enterWinnerHeader(true);
    seasonChampionPrepare();
}

}  // namespace

// Needed anew before each eventResultsFillText, which overwrites the copy.
void seasonPointsSnapshot()
{
    std::copy(std::begin(seasonPoints), std::end(seasonPoints), pointsScratch);
}

void eventResultsFillText()
{
    std::int32_t points[rosterSize];
    for (std::int32_t id = 0; id < rosterSize; ++id)
        points[id] = seasonPoints[id] - pointsScratch[id];
    std::int32_t order[rosterSize];
    orderBySeasonPoints(order, points);

    // Equal points share a place, and the next lower total takes its row number: 20, 15, 15 and 10
    // points give places 1, 2, 2 and 4.
    std::int32_t place = 0, previous = -1;
    // Limited by the buffers as well as the field, so a larger field cannot write past the last
    // row.
    const std::int32_t shown = std::clamp(fieldSize, 0, pageTextLineCount);
    for (std::int32_t i = 0; i < shown; ++i) {
        const std::int32_t id = order[i];
        if (points[id] != previous)
            place = i + 1;
        previous = points[id];
        std::snprintf(pageCellTexts[0][i], sizeof pageCellTexts[0][i], "%d", points[id]);
        if (id == playerDriverId)
            std::snprintf(pageTextLines[i], sizeof pageTextLines[i],
                          "<FONT+ COLOR RED 100 BLUE 150>%d.\t%s<FONT- COLOR RED 255 BLUE 255>", place,
                          careerRecord.playerName);
        else
            std::snprintf(pageTextLines[i], sizeof pageTextLines[i], "%d.\t%s", place, eventDriverName(id));
    }
    // Other list pages use the same buffers, so unused rows are emptied; otherwise text of another
    // page could show below the field.
    for (std::int32_t i = shown; i < pageTextLineCount; ++i) {
        pageTextLines[i][0] = '\0';
        pageCellTexts[0][i][0] = '\0';
    }
    // From here on the scratch holds event points. A second fill without a new snapshot would
    // subtract these instead of the old season totals.
    std::copy(std::begin(points), std::end(points), pointsScratch);
    pickChallenger();
}

// Clearing the flag lets the next event be settled. Events count from 0 to careerEventsPerSeason -
// 1, and stepping past the last one starts event 0 of the next season.
void careerAdvanceEvent()
{
    eventSettled = false;
    if (++careerRecord.currentEvent >= careerEventsPerSeason) {
        ++careerRecord.season;
        careerRecord.currentEvent = 0;
    }
    EventLine("careerEvent").add("event", careerRecord.currentEvent).add("season", careerRecord.season);
}

// Does nothing when the panel already has the focus or its page is in state 0, so a late call
// cannot pull the menu back to a page that was left.
void eventResultsRefocus()
{
    MenuItem* item = eventResultsFocusItem;
    MenuObject* menu = menuOf(item);
    if (item && menu && menu->focused != item && item->page && item->page->state != 0)
        menuGoToItem(item);
}

void winnerPictureRelease()
{
    if (winnerPicture)
        textureRelease(winnerPicture);
    winnerPicture = nullptr;
}

void eventResultsPicturesRelease()
{
    winnerPictureRelease();
    if (headerPicture)
        textureRelease(headerPicture);
    headerPicture = nullptr;
}

// Expects the finished ladder, whose last column holds the winner. The prize is only written as
// text here, $21,000 for class 2 and $42,000 otherwise; nothing is credited.
void eventWinnerPrepare()
{
    const std::int32_t winner = eventLadder[0][8].driverId;
    loadWinnerPicture(winner, gameMode == careerMode);
    std::snprintf(pageTextLines[0], sizeof pageTextLines[0], "%s", eventDriverName(winner));
    EventLine("eventWinner").add("driver", winner).add("name", pageTextLines[0]).add("player",
                                                                                    winner == playerDriverId ? 1 : 0);
    std::snprintf(prizeText, sizeof prizeText, "Event Prize: %s",
                  careerRecord.carClass == 2 ? "$21,000" : "$42,000");
}

// best starts at 1, so a total of 0 does not qualify. The >= lets a later id replace an equal
// total: if ids 3 and 9 lead with 50 points, 9 is returned.
std::int32_t seasonChampionId()
{
    std::int32_t best = 1, champion = -1;
    for (std::int32_t id = 0; id < rosterSize; ++id) {
        if (seasonPoints[id] >= best) {
            best = seasonPoints[id];
            champion = id;
        }
    }
    // Nobody scored: the season has no champion of its own.
    return champion < 0 ? playerDriverId : champion;
}

void seasonChampionPrepare()
{
    const std::int32_t champion = seasonChampionId();
    // Emptied first, since a message is written only when this call sets the unlock bit. A rival
    // champion, or a player who already had the bit, leaves the line blank.
    pageCellTexts[0][2][0] = '\0';
    if (champion == playerDriverId) {
        const std::int32_t carClass = std::clamp(careerRecord.carClass, 0, 2);
        if (!(optionsRecord.unlockBits[0] & unlockBits[carClass])) {
            optionsRecord.unlockBits[0] |= unlockBits[carClass];
            careerCopyText(pageCellTexts[0][2], careerUnlockMessage(carClass));
        }
    }
    // The career flag is fixed to true, so a player champion gets the face picture and not the
    // silhouette, with or without a sponsor.
    loadWinnerPicture(champion, true);
    std::snprintf(pageTextLines[0], sizeof pageTextLines[0], "%s", eventDriverName(champion));
    std::snprintf(pageCellTexts[0][0], sizeof pageCellTexts[0][0], "Season Points: %d",
                  champion >= 0 && champion < rosterSize ? seasonPoints[champion] : 0);
    careerCopyText(championPointsText, pageCellTexts[0][0]);
}

std::int32_t menuBuildEventResultsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                       std::uint32_t nextItemId, std::uint32_t focusItemId)
{
    MenuPage* page = careerPageIn(menu, slot, 90);
    if (!page)
        return careerNextSlot(menu, slot);
    std::int32_t n = 0;
    MenuItem* driver = careerPageDriver(page, n++);
    // The rows below are built now but get their text from this call, when the page is entered.
    careerAddCall(driver, menuOnEnter, settleEvent);
    if (MenuCommand* lock = menuAddCommand(driver, menuOnEnter, 15, 0.0f, 0.2f))
        static_cast<MenuLockData*>(lock->data)->playerCode = 2;
    careerAddPrompt(driver, menuOnEnter, 4, getMessageString(221));
    careerAddPrompt(driver, menuOnEnter, 12, "scroll");
    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "event results", "event-results-header");
    careerText(page, n++, "Drivers", 140.0f, 80.0f, 0, 200.0f, 0.7f);
    careerText(page, n++, "Event Points", 500.0f, 80.0f, 0, 200.0f, 0.7f);
    const float cellX[1] = {500.0f};
    n = careerAddListRows(page, n, 120.0f, cellX, 1, false, nextItemId);
    // careerAddListRows returns the next free index, so the list panel is the item just before it.
    MenuItem* panel = &page->items[n - 1];
    if (focusItemId)
        itemIds[slot][n - 1] = focusItemId;
    eventResultsFocusItem = panel;
    // Tied to leaving the focused panel, which is why eventResultsRefocus brings the focus back
    // there: left from another item, the career would not advance.
    careerAddCall(panel, menuOnLeaveFocused, careerAdvanceEvent);
    careerAddCall(driver, menuOnEnter, eventResultsRefocus, 0.25f);
    menuAddPromptBar(page, n, 1);
    return slot + 1;
}

std::int32_t menuBuildWinnerPage(MenuObject* menu, MenuItemIds, std::int32_t slot, std::int32_t championFlag,
                                 std::uint32_t nextItemId)
{
    MenuPage* page = careerPageIn(menu, slot, 14);
    if (!page)
        return careerNextSlot(menu, slot);
    std::int32_t n = 0;
    MenuItem* driver = careerPageDriver(page, n++);
    careerAddCall(driver, menuOnEnter, championFlag ? enterChampion : enterEventWinner);
    careerAddPrompt(driver, menuOnEnter, 4, getMessageString(221));
    n = menuAddBackgroundItem(page, n, 0);
    if (MenuItem* header = menuInitItem(page, n++)) {
        menuSetItemPos(header, 320.0f, 36.0f, 0.5f);
        // The image gets the address of the pointer because the texture is loaded on entry, after
        // this build.
        menuMakeStaticImage(header, &headerPicture, 595, 54, 4);
    }
    if (MenuItem* picture = menuInitItem(page, n++)) {
        menuSetItemPos(picture, 320.0f, 180.0f, 0.5f);
        // Sized in layout units, as the text below it is.
        menuMakeStaticImage(picture, &winnerPicture, careerLayoutWidth(160.0f), careerLayoutHeight(160.0f), 3);
    }
    careerText(page, n++, pageTextLines[0], 320.0f, 280.0f, 2, 400.0f, 1.0f);
    if (championFlag) {
        careerText(page, n++, championPointsText, 320.0f, 320.0f, 2, 400.0f, 0.8f);
        if (MenuItem* unlock = careerText(page, n++, pageCellTexts[0][2], 40.0f, 360.0f, 0, 560.0f, 0.7f)) {
            if (auto* text = static_cast<MenuTextData*>(unlock->typeData))
                text->boxHeight = 60.0f;
        }
    } else if (gameMode == careerMode) {
        careerText(page, n++, prizeText, 320.0f, 320.0f, 2, 400.0f, 0.8f);
    }
    n = menuAddPromptBar(page, n, 1);
    std::uint32_t link = nextItemId;
    // In event mode the continue item leads to the common leave-mode item, and the caller's link
    // is not used.
    if (gameMode == eventMode)
        link = commonLeaveModeItemId;
    if (MenuItem* next = careerContinueItem(page, n++, link))
        next->hasFocus = 1;
    return slot + 1;
}
