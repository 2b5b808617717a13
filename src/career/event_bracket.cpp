// The event bracket: the hub between the runs of an event. It shows the
// pairings of a round, says whether the pairing due next is the player's race
// or one between two computer drivers, and lets the player race, spectate,
// skip a pairing, skip the rest of the event, or open the qualifying chart or
// the season standings. The runs themselves and the filling of the next
// round belong to the event ladder.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kit/common/event_log.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/event/event_ladder.h"
#include "car/parts/roster.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "career/career_content.h"
#include "career/career_page_kit.h"
#include "career/career_record.h"
#include "career/event_pages.h"
#include "kit/state/front_end_state.h"
#include "engine/core/texture.h"
#include "menu/menu_internal.h"

// The round on show, which can differ from currentRound, the round being run. Columns 0 to 3 of
// the ladder are qualifying, 4 to 7 elimination, and column 8 holds the winner.
std::int32_t bracketViewRound;

namespace {

const char* const bracketFolder = "art/menus/event bracket";
const char* const reportFolder = "art/menus/player report";
constexpr std::int32_t actionSkipAll = 51;
constexpr std::int32_t actionChart = 48;
constexpr std::int32_t actionStandings = 47;
// The scroll actions as the bracket reads them.
constexpr std::int32_t actionScrollViewUp = 38;
constexpr std::int32_t actionScrollViewDown = 37;
// A full reading of 127 comes to 5 pixels of scroll for each call, as 127 x 0.03937008 is 5.0.
constexpr float analogToPixels = 0.03937008f;
constexpr float rowStep = 90.0f;
constexpr float bottomMargin = 202.0f;
constexpr float arrowHoldSeconds = 0.2f;
// A watched race is a long way from a press meant for the page before
// (a second Return on the way here, one typed during the level's unload):
// the bracket starts one only after it has been in view this long.
constexpr float spectateSettleSeconds = 0.5f;
constexpr std::int32_t careerMode = 3;
// More pairings than a ladder can hold: "skip all" can never loop longer.
constexpr std::int32_t skipAllLimit = ladderRows * ladderColumns;
// The seed printed beside each row of the first elimination column. Each pair adds up to 17, as in
// 1 and 16 or 8 and 9, and seeds 1 and 2 stand in opposite halves, so they can meet only in the
// last round.
constexpr std::int32_t bracketSeeds[16] = {1, 16, 8, 9, 4, 13, 5, 12, 2, 15, 7, 10, 3, 14, 6, 11};
constexpr ColourRGBA dimmed{170, 180, 200, 255};
constexpr ColourRGBA panelTint{255, 255, 255, 230};
constexpr ColourRGBA resultsPanel{10, 14, 30, 200};

// The type is checked before the cast, so an item of another kind, a null item or a bracket whose
// data could not be allocated gives null. The callers test for that before they touch the data.
EventBracketData* dataOf(const MenuItem* item)
{
    return item && item->type == eventBracketItemType ? static_cast<EventBracketData*>(item->typeData) : nullptr;
}

float screenW()
{
    return static_cast<float>(screenWidth);
}

float screenH()
{
    return static_cast<float>(screenHeight);
}

// Scales with the screen height: 119 at 480 lines, 267.75 at 1080.
float listTop()
{
    return screenH() * 119.0f / 480.0f;
}

// Once the event is over a view of 8 would name the winner's column, which has no pairing; the
// clamp shows the final, round 7, in its place.
std::int32_t viewRound()
{
    return std::clamp(bracketViewRound, 0, 7);
}

// The cell of row and column, or null outside the ladder.
const RunResult* cellAt(std::int32_t row, std::int32_t column)
{
    if (row < 0 || row >= ladderRows || column < 0 || column >= ladderColumns)
        return nullptr;
    return &eventLadder[row][column];
}

// An id outside the roster marks an empty cell. The callers test this before they look up a name.
bool occupied(const RunResult* cell)
{
    return cell && cell->driverId >= 0 && cell->driverId < rosterSize;
}

// The pairings a round holds: 2^(7 - round) in elimination, the filled pairs
// of the field in qualifying.
std::int32_t pairingsOf(std::int32_t round)
{
    // Round 4 has 8 pairings, round 5 has 4, round 6 has 2 and round 7 has 1; the min keeps the
    // shift from going negative beyond that.
    if (round >= 4)
        return 1 << (7 - std::min(round, 7));
    std::int32_t n = 0;
    // Only the upper cell of each pair is tested, and the count stops at the first empty one, so
    // pairings have to be filled from the top without gaps.
    while (n < std::min(fieldSize, ladderRows) / 2 && occupied(cellAt(2 * n, round)))
        ++n;
    return n;
}

// The centre of pairing p of a round in list coordinates (before scrolling):
// rows 90 pixels high from the top of the list.
float pairingY(std::int32_t round, std::int32_t p)
{
    const float first = listTop() + rowStep * 0.5f;
    if (round < 4)
        return first + rowStep * static_cast<float>(p);
    // Each later pairing is centred between the two that feed it. In round 5 f is 2, so pairing 0
    // lies 45 below the first row, halfway between the round 4 pairings at 0 and 90, and pairing 1
    // lies at 225, between 180 and 270. In round 7 f is 8 and the final lies at 315, the middle of
    // the column.
    const float f = static_cast<float>(1 << (round - 4));
    return first + rowStep * f * static_cast<float>(p) + 45.0f * f - 45.0f;
}

// Whether a shape from top to bottom lies inside the list's band, above the
// prompt bar: what would spill over the header or the bar is not drawn.
bool inBand(float top, float bottom)
{
    return top >= listTop() - 1.0f && bottom <= screenH() - 60.0f;
}

// Pairing p occupies rows 2p and 2p + 1. A cell counts as the player's by its flag or by its
// driver id, and an empty cell is ignored even if its flag is set.
bool pairingHasPlayer(std::int32_t round, std::int32_t p)
{
    for (std::int32_t r = 2 * p; r <= 2 * p + 1; ++r) {
        const RunResult* cell = cellAt(r, round);
        if (occupied(cell) && (cell->isPlayer || cell->driverId == playerDriverId))
            return true;
    }
    return false;
}

// The player's car in a lane: in a single event the car chosen for it; in a
// career the livery of the sponsor, or the player's own car without one.
std::int32_t playerCarId()
{
    // A single event with no car chosen falls through to the career rule below.
    if (gameMode != careerMode && eventPlayerCar >= 0)
        return eventPlayerCar;
    static const std::int32_t liveryBase[3] = {17, 65, 111};
    const std::int32_t sponsor = careerRecord.sponsor;
    const std::int32_t carClass = careerRecord.carClass;
    if (sponsor < 0 || sponsor >= careerSponsorCount || carClass < 0 || carClass > 2)
        return playerDriverId;
    // Class 1 with sponsor 3 gives 65 + 3 = 68. The range checks above keep the index inside the
    // table of three bases.
    return liveryBase[carClass] + sponsor;
}

void setPrompts(EventBracketData* data)
{
    // Clears each slot first, because not every mode sets all of them: the skip prompt of a
    // spectated pairing would otherwise stay on the bar during a race that cannot be skipped.
    for (std::int32_t slot : {4, 5, 6, 7, 12})
        menuSetPrompt(slot, nullptr, -1, nullptr, 0, 1.0f);
    switch (data->mode) {
    case bracketSpectate:
        menuSetPrompt(4, "spectate", -1, nullptr, 0, 1.0f);
        menuSetPrompt(5, "skip", -1, nullptr, 0, 1.0f);
        break;
    case bracketRaceSkippable:
        menuSetPrompt(4, "race", -1, nullptr, 0, 1.0f);
        menuSetPrompt(5, "skip", -1, nullptr, 0, 1.0f);
        break;
    case bracketRace:
        menuSetPrompt(4, "race", -1, nullptr, 0, 1.0f);
        break;
    default:
        menuSetPrompt(4, "continue", -1, nullptr, 0, 1.0f);
        break;
    }
    if (skipAllAllowed && currentRound < 8)
        menuSetPrompt(6, "skip all", actionSkipAll, nullptr, 0, 1.0f);
    // Slot 7 is shared by the chart and the standings. The choice follows the round on show, as
    // the key handling in padInput does; outside a career the elimination rounds leave the slot
    // empty.
    if (bracketViewRound < 4)
        menuSetPrompt(7, "qualifying chart", actionChart, nullptr, 0, 1.0f);
    else if (gameMode == careerMode)
        menuSetPrompt(7, "season standings", actionStandings, nullptr, 0, 1.0f);
    menuSetPrompt(12, "scroll", -1, nullptr, 0, 1.0f);
}

// The level of the coming run: the event's pair of levels, the fourth
// qualifying round on the night level of the pair, every other round on the
// day level; its conditions become the current ones.
void prepareLevel()
{
    if (trackNumber <= 0) {
        const std::int32_t event = std::clamp(careerRecord.currentEvent, 0, eventCount - 1);
        trackNumber = eventLevelTable[event];
    }
    // The odd number of a pair is the day level and the even one after it the night level. With
    // levels 5 and 6, round 3 turns 5 into 6 and round 4 turns 6 back into 5. A number that
    // already fits is left alone, so this can run on each entry without drifting.
    if (currentRound == 3) {
        if (trackNumber % 2 == 1)
            ++trackNumber;
    } else if (trackNumber % 2 == 0) {
        --trackNumber;
    }
    if (trackNumber >= 1 && trackNumber <= levelPresetLevels)
        levelPresetCurrent = levelPresetTable[trackNumber];
}

// Brings the item in line with the event after any change of round or pairing: closes the question
// box, works out the mode, sets the prompts and prepares the level. With rescroll false the list
// stays where the player left it, as after a single skipped pairing.
void enterState(MenuItem* item, bool rescroll)
{
    EventBracketData* data = dataOf(item);
    if (!data)
        return;
    data->confirm = -1;
    if (rescroll) {
        data->scroll = 0.0f;
        if (bracketViewRound == currentRound && currentRound < 8) {
            // Scrolls just far enough to lift the due pairing to the lowest allowed line. At a
            // height of 480, pairing 3 of round 4 lies at 434 and the line at 278, so the scroll
            // becomes -156; the limit stops it from running past the end of the list.
            const float y = pairingY(currentRound, currentPairing);
            const float lowest = screenH() - bottomMargin;
            if (y > lowest)
                data->scroll = std::max(lowest - y, bracketScrollLimit());
        }
    }
    // Has to come before setPrompts, which picks the prompts from the mode.
    data->mode = eventBracketMode();
    setPrompts(data);
    // The player's place in the qualifying list (0 before a run) and the
    // sixteenth's time: once qualifying is over, whether the player made
    // the ladder and by how much.
    std::int32_t place = 0;
    // Ends at the first match, since a place other than 0 stops the loop. A time of 1000 s or more
    // is no time, so the player then keeps place 0.
    for (std::int32_t i = 0; i < fieldSize && i < ladderRows && place == 0; ++i)
        if (qualifyingRanking[i].isPlayer && qualifyingRanking[i].elapsedTime < 1000.0f)
            place = i + 1;
    const double sixteenth = fieldSize >= 16 ? static_cast<double>(qualifyingRanking[15].elapsedTime) : 0.0;
    EventLine("bracket")
        .add("round", currentRound)
        .add("pairing", currentPairing)
        .add("view", bracketViewRound)
        .add("mode", data->mode)
        .add("player", currentRound < 8 && pairingHasPlayer(currentRound, currentPairing) ? 1 : 0)
        .add("reached", eventLastColumn)
        .add("place", place)
        .add("sixteenth", sixteenth, 3);
    careerPlayerName = careerRecord.playerName;
    prepareLevel();
    // Outside a career the item is built without a banner, so the first entry with a valid event
    // loads it here; later entries find it loaded and skip this.
    if (!data->banners[0] && careerRecord.currentEvent >= 0) {
        data->banners[0] = menuLoadTexture(bracketFolder, careerEventBannerKey(careerRecord.currentEvent));
        data->bannerEvent = careerRecord.currentEvent;
    }
}

// An id of 0, an unknown id or the item itself does nothing and makes no sound, so a link left
// unset is simply dead.
void goToItem(MenuItem* from, std::uint32_t id)
{
    MenuItem* target = id ? menuFindItem(id) : nullptr;
    if (!target || target == from)
        return;
    menuPlayTick();
    menuGoToItem(target);
}

void goToPage(MenuItem* from, std::uint32_t id)
{
    MenuPage* target = id ? menuFindPage(id) : nullptr;
    MenuObject* menu = menuOf(from);
    if (!target || !menu || target == from->page)
        return;
    menuPlayTickFlat();
    // The old page gets its event while its item still has the focus. The focus is cleared before
    // the new page is entered, so that no item of the old page is left holding it.
    menuSendPageEvent(from->page, menuPageLeaving);
    menu->focused = nullptr;
    menuEnterPage(target);
}

void backToParent(MenuItem* from)
{
    MenuObject* menu = menuOf(from);
    MenuPage* parent = from->page ? from->page->parent : nullptr;
    if (!menu || !parent)
        return;
    menuPlayTickFlat();
    // Sends the back event where goToPage sends the leave event, so commands tied to backing out
    // run here only.
    menuSendPageEvent(from->page, menuPageBacking);
    menu->focused = nullptr;
    menuEnterPage(parent);
}

// Keeps the three lane tables in step. raceClass is copied, so it has to be set before this is
// called.
void setLaneDriver(std::int32_t lane, std::int32_t driverId)
{
    carLanes[lane].driverId = driverId;
    laneCarNumber[lane] = driverId;
    laneCarClass[lane] = raceClass;
}

void startPairing(MenuItem* item, EventBracketData* data)
{
    const RunResult* upper = cellAt(2 * currentPairing, currentRound);
    const RunResult* lower = cellAt(2 * currentPairing + 1, currentRound);
    if (!upper || !lower)
        return;
    // The race set-up makes the cars from the lane numbers, in the race
    // class: both come from the event's class and the pair.
    raceClass = std::clamp(careerRecord.carClass, 0, 2);
    // Spectating puts the upper driver in lane 0 and the lower in lane 1, as the ladder shows
    // them. The lanes and the flag are set before the jump, as the target may read them on
    // arrival.
    if (data->mode == bracketSpectate) {
        setLaneDriver(0, upper->driverId);
        setLaneDriver(1, lower->driverId);
        spectatorFlag = 1;
        goToItem(item, data->spectateTargetId);
        return;
    }
    // The player races in lane 0 whichever row holds the player, so this only decides which cell
    // supplies the opponent for lane 1.
    const bool playerBelow = lower->isPlayer || lower->driverId == playerDriverId;
    setLaneDriver(0, playerCarId());
    setLaneDriver(1, playerBelow ? upper->driverId : lower->driverId);
    spectatorFlag = 0;
    goToItem(item, data->raceTargetId);
}

void skipAll(MenuItem* item)
{
    // Each call is expected to record one run and so move the event on; the guard ends the loop if
    // currentRound never gets to 8.
    for (std::int32_t guard = 0; currentRound < 8 && guard < skipAllLimit; ++guard)
        raceSimulateAndRecord();
    // Shows the final and not the winner's column. With currentRound at 8 the mode becomes
    // continue, and Accept leads on to the end of the event.
    bracketViewRound = 7;
    enterState(item, true);
}

// One player's input; true when it used the frame.
bool padInput(MenuItem* item, EventBracketData* data, ActionMap* map)
{
    // The presses are read before the two actions are cleared below; the other way round they
    // would be lost.
    const bool accept = menuActionPressed(map, menuActionAccept) != 0;
    const bool back = menuActionPressed(map, menuActionCancel) != 0;
    const bool click = menuMouseClicked(0);
    // The page's own handling of accept and back must not run as well.
    menuActionClear(map, menuActionAccept);
    menuActionClear(map, menuActionCancel);

    // While the question is open it takes all input: confirm is 1 with yes lit, 0 with no lit and
    // -1 when closed. The pointer over a square lights it, so it overrides the arrow keys for as
    // long as it rests there.
    if (data->confirm >= 0) {
        const float yesX = 43.0f, noX = 131.0f, squareY = 47.0f, square = 58.0f;
        const bool overYes = bracketConfirmHit(yesX, squareY, square, square);
        const bool overNo = bracketConfirmHit(noX, squareY, square, square);
        if (overYes)
            data->confirm = 1;
        else if (overNo)
            data->confirm = 0;
        if (data->confirm == 1 && menuActionTriggered(map, menuActionRight)) {
            data->confirm = 0;
            menuPlayTickFlat();
        } else if (data->confirm == 0 && menuActionTriggered(map, menuActionLeft)) {
            data->confirm = 1;
            menuPlayTickFlat();
        }
        // Accept takes the lit answer wherever the pointer is, but a click counts only on one of
        // the squares.
        if (accept || (click && (overYes || overNo))) {
            // The answer is kept before the box closes, because closing overwrites confirm.
            const bool yes = data->confirm == 1;
            data->confirm = -1;
            if (yes) {
                raceSimulateAndRecord();
                enterState(item, false);
            }
            return true;
        }
        if (back) {
            data->confirm = -1;
            menuPlayTickFlat();
            return true;
        }
        return false;
    }

    // The early press is reported as used, so it neither starts the race nor reaches the tests
    // below.
    if (accept && data->mode == bracketSpectate && item->itemTime < spectateSettleSeconds)
        return true;
    if (accept) {
        // Continue has two meanings: with runs still to come the player is looking at another
        // round and goes back to the parent page, and after the final it moves on to the end of
        // the event.
        if (data->mode == bracketContinue) {
            if (currentRound < 8)
                backToParent(item);
            else
                goToItem(item, data->eventOverTargetId);
        } else {
            startPairing(item, data);
        }
        return true;
    }
    if (back) {
        // Back never leaves the bracket. It skips a pairing of computer drivers at once, and asks
        // first when the player's own run would be lost. In the other modes the press is
        // swallowed.
        if (data->mode == bracketSpectate) {
            menuPlayTickFlat();
            raceSimulateAndRecord();
            enterState(item, false);
        } else if (data->mode == bracketRaceSkippable) {
            // Opens the question with no lit, so a second hasty press does not give up the run.
            data->confirm = 0;
        }
        return true;
    }
    if (bracketViewRound < 4 && menuActionPressed(map, actionChart)) {
        goToPage(item, data->chartPageId);
        return true;
    }
    if (bracketViewRound >= 4 && menuActionPressed(map, actionStandings)) {
        goToPage(item, data->standingsPageId);
        return true;
    }
    if (skipAllAllowed && menuActionPressed(map, actionSkipAll)) {
        skipAll(item);
        return true;
    }
    return false;
}

// The scroll of this frame: the analog actions, or a held pointer over an
// arrow as a full reading.
float scrollAmount(const MenuItem* item, const EventBracketData* data, MenuMaps maps, const MenuObject* menu)
{
    float amount = 0.0f;
    for (std::int32_t p = 0; p < 2; ++p) {
        if (!menuPlayerEnabled(menu, p))
            continue;
        // Up adds and down subtracts, since the scroll is 0 at the top and negative further down.
        // Both players' readings add up, so two full readings move twice as far.
        if (menuActionIsDown(maps[p], actionScrollViewUp))
            amount += static_cast<float>(std::min(menuActionAnalog(maps[p], actionScrollViewUp), 127));
        if (menuActionIsDown(maps[p], actionScrollViewDown))
            amount -= static_cast<float>(std::min(menuActionAnalog(maps[p], actionScrollViewDown), 127));
    }
    if (menuMouseDown(0) || menuMouseHeldSeconds(0) > arrowHoldSeconds) {
        for (std::int32_t direction : {-1, 1}) {
            float x, y, rotation;
            if (!bracketArrowPosition(&x, &y, &rotation, item, direction))
                continue;
            // The same test as in eventBracketDraw, so an arrow that is not drawn cannot be
            // pressed.
            const bool shown = direction < 0 ? data->scroll < 0.0f : data->scroll > bracketScrollLimit();
            // Replaces the sum from the pads instead of adding to it.
            if (shown && menuMouseInRect(x, y, 24.0f, 24.0f, 0, 0))
                amount = direction < 0 ? 127.0f : -127.0f;
        }
    }
    return amount * analogToPixels;
}

// Takes the pointer by reference and clears it, so a second release finds null and does nothing.
void releaseTexture(Texture*& texture)
{
    if (texture)
        textureRelease(texture);
    texture = nullptr;
}

// ---- drawing ----

void print(const char* text, float x, float y, float scale, const ColourRGBA& colour, std::int32_t align = 0)
{
    textSetFont(0);
    textSetAlign(align);
    textSetScale(scale, scale);
    textSetColor(&colour);
    textSetWrap(0);
    textSetBox(-screenW(), 2.0f * screenW(), -screenH(), 2.0f * screenH());
    textSetPosition(x, y);
    textSetDepth(0.0f);
    textPrint(text);
}

// Unlike pairingHasPlayer this does not ask whether the cell is occupied; it only picks colours
// here, and a null cell gives false.
bool isPlayer(const RunResult* cell)
{
    return cell && (cell->isPlayer || cell->driverId == playerDriverId);
}

void drawQualifying(const EventBracketData* data, std::int32_t round)
{
    const float sx = screenW() / 640.0f;
    const std::int32_t pairs = pairingsOf(round);
    const float x = 157.0f * sx;
    for (std::int32_t p = 0; p < pairs; ++p) {
        const float y = pairingY(round, p) + data->scroll;
        // A pairing that does not fit the band is left out whole, as nothing here clips it. The 40
        // is half the panel's height of 80.
        if (!inBand(y - 40.0f, y + 40.0f))
            continue;
        menuDrawSprite(data->matchPanel, x, y, 0.6f, 220.0f, 80.0f, 0.0f, &panelTint);
        if (round == currentRound && p == currentPairing)
            menuDrawSprite(data->glow, x, y, 0.55f, 220.0f, 80.0f, 0.0f, &careerWhite);
        for (std::int32_t k = 0; k < 2; ++k) {
            const RunResult* cell = cellAt(2 * p + k, round);
            if (!occupied(cell))
                continue;
            print(eventDriverName(cell->driverId), x - 95.0f, y - 30.0f + 32.0f * static_cast<float>(k), 0.7f,
                  isPlayer(cell) ? careerHighlight : careerWhite);
        }
    }
}

void drawElimination(const EventBracketData* data)
{
    const float sx = screenW() / 640.0f;
    // The first column: the sixteen seeds with their lanes.
    for (std::int32_t p = 0; p < 8; ++p) {
        const float centre = pairingY(4, p) + data->scroll;
        if (!inBand(centre - 30.0f, centre + 30.0f))
            continue;
        // The glow marks the due pairing only if the player is in it, unlike in qualifying, where
        // it marks any due pairing.
        if (currentRound == 4 && p == currentPairing && pairingHasPlayer(4, p))
            menuDrawSprite(data->glow, 137.0f * sx, centre, 0.55f, 240.0f, 80.0f, 0.0f, &careerWhite);
        for (std::int32_t k = 0; k < 2; ++k) {
            const RunResult* cell = cellAt(2 * p + k, 4);
            const float y = centre + (k == 0 ? -15.0f : 15.0f);
            const bool player = isPlayer(cell);
            menuDrawSprite(data->matchPanel, 137.0f * sx, y, 0.6f, 220.0f, 30.0f, 0.0f,
                           player ? &careerHighlight : &panelTint);
            if (!occupied(cell))
                continue;
            char line[64];
            // Row 2p + k indexes the seeds as it does the ladder: pairing 1 reads seeds 8 and 9.
            std::snprintf(line, sizeof line, "%d   %s", bracketSeeds[2 * p + k], eventDriverName(cell->driverId));
            print(line, 35.0f * sx, y - 9.0f, 0.6f, player ? careerHighlight : careerWhite);
            // The arrow's width is negated for the lane other than 0, so the two lanes are told
            // apart by its sign.
            const float arrowW = cell->lane ? -15.0f : 15.0f;
            menuDrawSprite(data->laneArrow, 239.0f * sx, y, 0.5f, arrowW, 11.0f, 0.0f, &careerWhite);
        }
    }
    // The later columns: who advanced, round by round, and the winner, each
    // name between the two entries it came from.
    const float columnX[4] = {255.0f, 350.0f, 445.0f, 540.0f};
    for (std::int32_t round = 5; round <= 8; ++round) {
        // Round 5 has 8 entries, then 4, 2, and 1 in round 8, the winner.
        const std::int32_t entries = 1 << (8 - round);
        for (std::int32_t row = 0; row < entries; ++row) {
            const RunResult* cell = cellAt(row, round);
            // Row r of a round is filled by pairing r of the round before, so the name stands
            // level with that pairing: row 3 of round 5 lies at the height of pairing 3 of round
            // 4.
            const float y = pairingY(round - 1, row) + data->scroll;
            if (!inBand(y - 14.0f, y + 4.0f))
                continue;
            const float x = columnX[round - 5] * sx;
            const ColourRGBA& colour = isPlayer(cell) || round == 8 ? careerHighlight : dimmed;
            draw2dLine(x, y + 2.0f, x + 90.0f * sx, y + 2.0f, &dimmed);
            if (occupied(cell))
                print(eventDriverName(cell->driverId), x, y - 14.0f, 0.5f, colour);
        }
    }
}

// The pairing the results panel shows and whether it has times.
bool lastResultPairing(std::int32_t* pairing, bool* withTimes)
{
    const std::int32_t round = viewRound();
    *withTimes = true;
    if (currentPairing > 0 && round <= currentRound) {
        *pairing = currentPairing - 1;
        return true;
    }
    // Nothing has been run in this round yet, so the panel shows the names of its first pairing
    // without times.
    if (round == currentRound) {
        *pairing = 0;
        *withTimes = false;
        return true;
    }
    // For a finished round this picks its last pairing: index 15 for a qualifying field of 32,
    // index 3 for round 5 with its four pairings. A round still to come gives false and no panel.
    if (round < currentRound) {
        *pairing = round < 4 ? std::max(fieldSize / 2 - 1, 0) : (1 << (7 - round)) - 1;
        return true;
    }
    return false;
}

void drawLastResults()
{
    std::int32_t pairing = 0;
    bool withTimes = true;
    if (!lastResultPairing(&pairing, &withTimes))
        return;
    const float sx = screenW() / 640.0f;
    const float top = screenH() - 190.0f;
    const float left = 330.0f * sx;
    draw2dRectFill(left - 10.0f, top - 6.0f, 300.0f * sx, 112.0f, &resultsPanel);
    if (withTimes) {
        print("Last Race Results", left, top, 0.7f, careerHighlight);
        print("ET", left + 170.0f * sx, top + 28.0f, 0.6f, dimmed);
        print("Speed", left + 230.0f * sx, top + 28.0f, 0.6f, dimmed);
    }
    for (std::int32_t k = 0; k < 2; ++k) {
        // Uses the clamped round, the same one lastResultPairing chose the pairing from.
        const RunResult* cell = cellAt(2 * pairing + k, viewRound());
        if (!occupied(cell))
            continue;
        const float y = top + 52.0f + 24.0f * static_cast<float>(k);
        const ColourRGBA& colour = isPlayer(cell) ? careerHighlight : careerWhite;
        print(eventDriverName(cell->driverId), left, y, 0.6f, colour);
        if (!withTimes)
            continue;
        char et[32], speed[32];
        bracketResultTexts(*cell, et, sizeof et, speed, sizeof speed);
        print(et, left + 150.0f * sx, y, 0.6f, colour);
        print(speed, left + 220.0f * sx, y, 0.6f, colour);
    }
}

}  // namespace

// A time of 7.5 and a speed of 180.25 become "7.500 s" and "180.25 mph". Both texts depend on the
// time alone, so a run without a valid time shows no speed either.
void bracketResultTexts(const RunResult& cell, char* et, std::size_t etSize, char* speed, std::size_t speedSize)
{
    // A run that broke, or the player's skipped one, keeps 0: no time, as a
    // run past 1000 s is none.
    if (!(cell.elapsedTime > 0.0f && cell.elapsedTime < 1000.0f)) {
        std::snprintf(et, etSize, "----   ");
        std::snprintf(speed, speedSize, "----      ");
        return;
    }
    std::snprintf(et, etSize, "%2.3f s", static_cast<double>(cell.elapsedTime));
    std::snprintf(speed, speedSize, "%3.2f mph", static_cast<double>(cell.trapSpeed));
}

const char* eventDriverName(std::int32_t driverId)
{
    // Tested before the roster range, so the player's id gives the name typed for the career
    // whether or not the roster has a row for it.
    if (driverId == playerDriverId)
        return careerRecord.playerName;
    return driverId >= 0 && driverId < rosterSize ? rosterDriverName(driverId) : "";
}

// The order of the tests decides. A finished event or a view of another round allows only
// continue, whoever is due. After that a pairing without the player is spectated. The player may
// skip rounds 1 to 3, but has to race in round 0 and in the elimination rounds.
std::int32_t eventBracketMode()
{
    if (currentRound >= 8 || bracketViewRound != currentRound)
        return bracketContinue;
    if (!pairingHasPlayer(currentRound, currentPairing))
        return bracketSpectate;
    if (currentRound >= 1 && currentRound <= 3)
        return bracketRaceSkippable;
    return bracketRace;
}

float bracketScrollLimit()
{
    // The lowest scroll, 0 or negative. The 630 is the distance from the first to the last of
    // eight rows, 7 x 90. At a height of 480 this gives 278 - 749 = -471, and a qualifying field
    // of 32 has 8 more pairings, so 720 more: -1191.
    float limit = (screenH() - bottomMargin) - (listTop() + 630.0f);
    if (bracketViewRound < 4)
        limit -= static_cast<float>(fieldSize / 2 - 8) * rowStep;
    // On a tall screen the list fits and the value would be positive. Capping it at 0 also keeps
    // the bounds in order for the std::clamp in eventBracketInput.
    return std::min(limit, 0.0f);
}

// Returns index + 1 on failure as well, so the caller's numbering does not depend on whether the
// item could be made.
std::int32_t menuBuildEventBracketItem(MenuPage* page, std::int32_t index)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return index + 1;
    menuSetItemPos(item, 0.0f, 0.0f, 0.4f);
    item->type = eventBracketItemType;
    item->mouseSelectable = 0;
    std::free(item->typeData);
    // Zero-filled, so the scroll, the link ids, the task and both banners start empty; enterState
    // relies on a null banner to know that it still has to load one.
    auto* data = static_cast<EventBracketData*>(std::calloc(1, sizeof(EventBracketData)));
    item->typeData = data;
    if (!data)
        return index + 1;
    data->confirm = -1;
    data->bannerEvent = -1;
    data->matchPanel = menuLoadTexture(bracketFolder, "event-bracket-match-panel");
    data->glow = menuLoadTexture(bracketFolder, "match-panel-glow");
    data->laneArrow = menuLoadTexture(bracketFolder, "lane-arrow");
    if (gameMode == careerMode) {
        const std::int32_t event = careerRecord.currentEvent;
        data->banners[0] = menuLoadTexture(bracketFolder, careerEventBannerKey(event));
        data->banners[1] = menuLoadTexture(bracketFolder, careerEventBannerKey(event + 1));
        // Names the event only if its banner was really loaded.
        data->bannerEvent = data->banners[0] ? event : -1;
    }
    data->yes = menuLoadTexture(reportFolder, "are_you_sure_yes");
    data->no = menuLoadTexture(reportFolder, "are_you_sure_no");
    return index + 1;
}

// Needs an item already made by menuBuildEventBracketItem and does nothing on any other. The ids
// are only stored; they are looked up when a link is followed, so their targets may be built
// later.
void eventBracketSetLinks(MenuItem* item, std::uint32_t raceTargetId, std::uint32_t spectateTargetId,
                          std::uint32_t chartPageId, std::uint32_t standingsPageId, std::uint32_t eventOverTargetId)
{
    if (EventBracketData* data = dataOf(item)) {
        data->raceTargetId = raceTargetId;
        data->spectateTargetId = spectateTargetId;
        data->chartPageId = chartPageId;
        data->standingsPageId = standingsPageId;
        data->eventOverTargetId = eventOverTargetId;
    }
}

void eventBracketItemStart(MenuItem* item)
{
    EventBracketData* data = dataOf(item);
    if (!data)
        return;
    MenuTask* task = menuTaskAlloc(menuOf(item), 4);
    data->task = task;
    if (!task) {
        // Nothing to draw or read, but the coming run is still set up.
        enterState(item, true);
        return;
    }
    task->update = eventBracketInput;
    task->draw = eventBracketDraw;
    task->layer = 4;
    task->item = item;
    task->param = data;
    // The fields are set first, as eventBracketEnter reads the item from the task.
    eventBracketEnter(task);
}

void eventBracketEnter(MenuTask* task)
{
    if (!task)
        return;
    // Come back to by a page's back (the tuning page's), the page would
    // focus its first item, which takes no input: the bracket takes it.
    MenuItem* item = task->item;
    MenuObject* menu = item ? menuOf(item) : nullptr;
    // Takes the focus only if nothing has it or an item of this same page does, so the focus of
    // another page is left alone. menuToggleFocus flips the state, hence the hasFocus test before
    // each call.
    if (menu && menu->focused != item && (!menu->focused || menu->focused->page == item->page)) {
        if (menu->focused && menu->focused->hasFocus)
            menuToggleFocus(menu->focused);
        menu->focused = item;
        if (!item->hasFocus)
            menuToggleFocus(item);
    }
    enterState(item, true);
}

void eventBracketInput(MenuTask* task, MenuMaps maps)
{
    if (menuTaskEndsWithPage(task))
        return;
    MenuItem* item = task->item;
    EventBracketData* data = dataOf(item);
    MenuObject* menu = menuOf(item);
    if (!data || !menu || !menuItemTakesInput(item))
        return;
    for (std::int32_t p = 0; p < 2; ++p) {
        if (!menuPlayerEnabled(menu, p))
            continue;
        // Ends the frame once a player's input was used: it may have left the page or changed the
        // round, and the other player's input and the scroll should not act on that in the same
        // frame.
        if (padInput(item, data, maps ? maps[p] : nullptr))
            return;
    }
    // The list stands still behind the open question.
    if (data->confirm >= 0)
        return;
    data->scroll = std::clamp(data->scroll + scrollAmount(item, data, maps, menu), bracketScrollLimit(), 0.0f);
}

void eventBracketDraw(MenuTask* task)
{
    MenuItem* item = task->item;
    EventBracketData* data = dataOf(item);
    if (!data || !item->page || item->page->state == 0 || item->hidden)
        return;
    // The clamped round picks the layout, so a finished event still draws the elimination ladder.
    const std::int32_t round = viewRound();
    if (data->banners[0]) {
        menuDrawSprite(data->banners[0], 440.0f * screenW() / 640.0f, listTop() - 24.0f, 0.6f, 280.0f, 36.0f, 0.0f,
                       &careerWhite);
    }
    if (round < 4)
        drawQualifying(data, round);
    else
        drawElimination(data);
    drawLastResults();
    for (std::int32_t direction : {-1, 1}) {
        const bool shown = direction < 0 ? data->scroll < 0.0f : data->scroll > bracketScrollLimit();
        float x, y, rotation;
        if (shown && bracketArrowPosition(&x, &y, &rotation, item, direction))
            menuDrawSprite(menuSlot(menuSlotArrow), x, y, 0.4f, 24.0f, 24.0f, rotation, &careerWhite);
    }
    // Drawn last. The two textures are the whole box with one answer lit each, so only one of them
    // is drawn.
    if (data->confirm >= 0) {
        Texture* box = data->confirm == 1 ? data->yes : data->no;
        menuDrawSprite(box, 320.0f * screenW() / 640.0f, 270.0f * screenH() / 480.0f, 0.3f, 232.0f, 126.0f, 0.0f,
                       &careerWhite);
    }
}

// Gives back the textures only; the data block stays with the item, and its pointers are null
// afterwards.
void eventBracketRelease(MenuItem* item)
{
    EventBracketData* data = dataOf(item);
    if (!data)
        return;
    releaseTexture(data->matchPanel);
    releaseTexture(data->glow);
    releaseTexture(data->laneArrow);
    releaseTexture(data->banners[0]);
    releaseTexture(data->banners[1]);
    releaseTexture(data->yes);
    releaseTexture(data->no);
}

// Gives both the drawing and the pointer test their place, so the two cannot drift apart. Only the
// sign of direction counts: negative is the upper arrow, positive the lower, and 0 gives false
// with the outputs untouched.
bool bracketArrowPosition(float* x, float* y, float* rotation, const MenuItem* item, std::int32_t direction)
{
    if (direction == 0 || !x || !y || !rotation)
        return false;
    const EventBracketData* data = dataOf(item);
    const float sx = screenW() / 640.0f;
    if (bracketViewRound >= 4) {
        *x = screenW() - 18.0f * sx;
    } else {
        // Falls back on the drawn panel width of 220 when the texture is not loaded.
        const float panelW = data && data->matchPanel ? menuTextureWidth(data->matchPanel) : 220.0f;
        *x = panelW * 0.5f + 10.0f * sx + 157.0f;
    }
    if (direction < 0) {
        *y = 74.0f * screenH() / 480.0f;
        *rotation = -90.0f;
    } else {
        *y = screenH() - 152.0f;
        *rotation = 90.0f;
    }
    return true;
}

// x and y count from the box's top left corner. The 116 and 63 are half of the 232 by 126 box
// drawn around its centre in eventBracketDraw. At 640 by 480 the corner is at 204, 207, so the yes
// square covers 247 to 305 across and 254 to 312 down.
bool bracketConfirmHit(float x, float y, float w, float h)
{
    const float left = 320.0f * screenW() / 640.0f - 116.0f;
    const float top = 270.0f * screenH() / 480.0f - 63.0f;
    return menuMouseInRect(left + x, top + y, w, h, 1, 1) != 0;
}
