// The pause set, built with every race level and opened over the running race
// by the player who presses Pause; and the race result recorder, which writes
// both lanes' runs into the event ladder once the race is over.
#include "career/menu_pause.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "objects/script/camera_objects.h"
#include "kit/loop/call_trace.h"
#include "kit/loop/frame_words.h"
#include "kit/state/level_words.h"
#include "kit/loop/window.h"
#include "car/presentation/timing_board.h"
#include "kit/input/input_bindings.h"
#include "car/damage/damage.h"
#include "car/parts/car_parts.h"
#include "car/presentation/replay.h"
#include "car/event/event_ladder.h"
#include "car/race.h"
#include "car/step/replay_controls.h"
#include "kit/state/career_record.h"
#include "career/career_pages.h"
#include "career/career_set.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "menu/menu_internal.h"
#include "kit/state/online_words.h"
#include "platform/dinput/dinput.h"

namespace {

constexpr ColourRGBA white{255, 255, 255, 255};
constexpr ColourRGBA yellow{255, 255, 0, 255};
// Alpha 128 of 255 is about half strength, so the running race still shows through the full-screen
// backdrops of the pause and confirmation pages.
constexpr ColourRGBA dimmed{255, 255, 255, 128};
// Levels from here on are not race tracks: no skip there.
constexpr std::int32_t firstNonRaceLevel = 39;
// A pair of inline font tags: text opened with the first has to be closed with the second, as
// resultLine does, or what follows would keep the colour.
const char* const blueOpen = "<FONT+ COLOR BLUE 0>";
const char* const blueClose = "<FONT- COLOR BLUE 255>";

// Indexed by lane, then by 0 for elapsed time and 1 for trap speed. menuDrawWorldRecord fills
// them, and menuResultLine hands out pointers into them, so a caller's text changes with the next
// recording.
char recordLines[2][2][300];
// Holds up to two lines cut to 140 characters and a newline between them, 281 characters at most,
// so 300 leaves room for the terminator.
char recordTexts[2][300];
static_assert(careerDamageParts == carDamageParts + 1, "the parts and the general expenses");

bool online()
{
    return NetMatch_IsOnline();
}

// Goes on one item of a page, the full-screen backdrop at index 0 of the pause and confirmation
// pages.
void pageCommandsOpenClose(MenuItem* item)
{
    menuAddCommand(item, menuOnEnter, 4, 0.0f, 0.0f);
    menuAddCommand(item, menuOnBack, 4, 0.0f, 0.0f);
    menuAddCommand(item, menuOnLeaveUnfocused, 4, 0.0f, 0.0f);
}

// Two commands pull the item's colour towards yellow while it has the focus and back to white
// while it does not. A command that can't be added is left out and the item stays usable.
void focusColours(MenuItem* item)
{
    if (MenuCommand* on = menuAddCommand(item, menuOnActiveFocused, 3, 0.0f, 0.0f, -1.0f, 1)) {
        static_cast<MenuFadeData*>(on->data)->target = yellow;
        static_cast<MenuFadeData*>(on->data)->alphaFlag = 1;
    }
    if (MenuCommand* off = menuAddCommand(item, menuOnActiveUnfocused, 3, 0.0f, 0.0f, -1.0f, 1)) {
        static_cast<MenuFadeData*>(off->data)->target = white;
        static_cast<MenuFadeData*>(off->data)->alphaFlag = 1;
    }
}

// A focusable text centred at x 320 in the 640 by 480 layout. It comes back without an id, a link
// or neighbours: the caller sets the link, chain sets the neighbours, and null comes back when the
// page has no item to give.
MenuItem* button(MenuPage* page, std::int32_t index, const char* label, float y)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, 320.0f, y, 0.2f);
    menuMakeText(item, 3, label, 0, 2, 300.0f, 30.0f);
    item->width = static_cast<std::int32_t>(menuLayoutX(220.0f));
    item->height = 28;
    focusColours(item);
    return item;
}

// Plain text: neither the mouse nor accept can act on it, and leaving it out of chain keeps it out
// of keyboard navigation and out of the first focus search in menuPauseActivate.
MenuItem* label(MenuPage* page, std::int32_t index, const char* text, float y)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, 320.0f, y, 0.2f);
    menuMakeText(item, 2, text, 0, 2, 300.0f, 40.0f);
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    return item;
}

// A null folder gives an image without a texture, a plain rectangle in the given colour, as the
// pause page's dimmer uses. Position is in layout units, while w and h are passed on as they are.
MenuItem* image(MenuPage* page, std::int32_t index, const char* folder, const char* name, float x, float y,
                std::int32_t w, std::int32_t h, ColourRGBA colour)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, x, y, 0.6f);
    item->colour = colour;
    // Layer 3: the first above the race level's world, which covers the
    // lower ones; under the page's texts.
    menuMakeImage(item, folder ? menuLoadTexture(folder, name) : nullptr, w, h, 3);
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    return item;
}

// The slider gets the address of the option itself, with a range of 0 to 1 in steps of 0.01, so
// the pointer must outlive the menu.
MenuItem* meter(MenuPage* page, std::int32_t index, const char* text, float* value, std::int32_t preview, float y)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, 320.0f, y, 0.2f);
    MenuSliderData* slider = menuMakeSlider(item, text, value, 0.0f, 1.0f, 0.01f);
    if (slider)
        slider->previewCode = preview;
    item->width = static_cast<std::int32_t>(menuLayoutX(220.0f));
    item->height = 24;
    focusColours(item);
    return item;
}

// Links the items top to bottom in array order. The ends stay null, so the selection does not wrap
// round: with three items, the first has no up and the third no down. The entries are dereferenced
// unchecked and must not be null.
void chain(MenuItem* const* items, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i) {
        items[i]->up = i > 0 ? items[i - 1] : nullptr;
        items[i]->down = i + 1 < count ? items[i + 1] : nullptr;
    }
}

// Stores the given value, not just zero, in the word when the item is left with the focus, that is
// when it is chosen. The word's address is kept in the command, so it has to be a lasting
// variable.
void storeZero(MenuItem* item, std::int32_t* word, std::int32_t value)
{
    if (MenuCommand* command = menuAddCommand(item, menuOnLeaveFocused, 11, 0.0f, 0.0f)) {
        auto* set = static_cast<MenuSetWordData*>(command->data);
        set->action = 0;
        set->target = word;
        set->value = value;
    }
}

// The cells of the two cars in the current pair: the player's car races the
// player's entry whatever lane the ladder gave it; a computer car its own
// driver's entry; otherwise the ladder's lane. Null without a current pair.
void pairCells(const CarData* const cars[2], RunResult* out[2])
{
    out[0] = out[1] = nullptr;
    // A pair takes two neighbouring ladder rows: pairing 3 uses rows 6 and 7. A negative pairing
    // or round, or one past the table, fails the test below and leaves both outputs null.
    const std::int32_t row = 2 * currentPairing;
    if (row < 0 || row + 1 >= ladderRows || currentRound < 0 || currentRound >= ladderColumns)
        return;
    RunResult* pair[2] = {&eventLadder[row][currentRound], &eventLadder[row + 1][currentRound]};
    std::int32_t pick[2] = {-1, -1};
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const CarData* car = cars[lane];
        if (!car)
            continue;
        // First choice, for lane 0 while not spectating: the entry marked as the player's. Lane 0
        // is handled first, so nothing can have claimed the entry yet.
        for (std::int32_t k = 0; k < 2 && pick[lane] < 0; ++k) {
            if (lane == 0 && spectatorFlag == 0 && pair[k]->isPlayer)
                pick[lane] = k;
        }
        // Second choice: the computer entry with this car's driver. The test against the other
        // lane's pick keeps both cars from writing into one entry when the two share a driver id.
        for (std::int32_t k = 0; k < 2 && pick[lane] < 0; ++k) {
            if (!pair[k]->isPlayer && pair[k]->driverId == car->driverId && pick[1 - lane] != k)
                pick[lane] = k;
        }
        for (std::int32_t k = 0; k < 2 && pick[lane] < 0; ++k) {
            if (pair[k]->lane == lane && pick[1 - lane] != k)
                pick[lane] = k;
        }
        // Last resort: the entry with the lane's own index, or the other one if that is taken. If
        // the player's car in lane 0 picked entry 1 and nothing else matched, lane 1 gets entry 0.
        if (pick[lane] < 0)
            pick[lane] = pick[1 - lane] == lane ? 1 - lane : lane;
    }
    // A lane without a car never got a pick, so its output stays null and the caller has to test
    // for it.
    for (std::int32_t lane = 0; lane < 2; ++lane)
        out[lane] = pick[lane] >= 0 ? pair[pick[lane]] : nullptr;
}

// The value as the time slip writes it, and the mark a word apart from it.
void resultLine(char* out, std::size_t size, const char* value, bool record)
{
    if (record)
        std::snprintf(out, size, "%s%s%s World Record", blueOpen, value, blueClose);
    else
        std::snprintf(out, size, "%s", value);
}

}  // namespace

// Starts as a function that does nothing, because menuLeaveRaceForMainMenu calls it without a null
// test. Whatever replaces it must be callable.
void (*netMatchLeaveHook)() = [] {};

// Builds four pages whose links go by id: choices that end the pause link to item 0x30 on the
// resume page, and Exit goes through the confirmation first. The rows shown depend on the level,
// race mode and online state at build time, so a change in those needs a rebuild.
MenuPage* menuBuildPauseSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 4))
        return nullptr;
    // The set starts closed; menuPauseActivate opens it during the race.
    menu->active = 0;
    menu->activateCallback = menuPauseActivate;
    const bool race = levelNumber < firstNonRaceLevel && !online();
    // Restart is offered offline in race modes 0, 1 and 4.
    const bool restart = (raceModeWord < 2 || raceModeWord == 4) && !online();

    // Page 0: the pause menu.
    MenuPage* page = &menu->pages[0];
    pageIds[0] = menuPageId(0x21);
    page->parentId = menuPageId(0x22);
    // Seven fixed items: dimmer, panel, title, Resume, two meters and Exit. Skip and Restart add
    // one each, for nine at most. A new row needs this count raised, and a new control also needs
    // room in controls, which six entries fill.
    const std::int32_t count = 7 + (race ? 1 : 0) + (restart ? 1 : 0);
    if (!menuAllocItems(page, count))
        return nullptr;
    const float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
    MenuItem* dimmer = image(page, 0, nullptr, nullptr, 320.0f, 240.0f, static_cast<std::int32_t>(w),
                             static_cast<std::int32_t>(h), dimmed);
    pageCommandsOpenClose(dimmer);
    // The panel holds items placed in layout units: sized in them too.
    image(page, 1, "art/menus/tuning", "crewchief_frame", 320.0f, 240.0f, static_cast<std::int32_t>(w * 360.0f / 640.0f),
          static_cast<std::int32_t>(h * 330.0f / 480.0f), white);
    label(page, 2, "Game Paused", 100.0f);
    MenuItem* controls[6];
    std::int32_t n = 0;
    MenuItem* resume = controls[n++] = button(page, 3, "Resume Game", 150.0f);
    // Item 0x30 sits on the resume page, which closes the menu as it is entered.
    resume->itemLinkId = menuItemId(0x30);
    // Ties Resume to the same Pause action that opens the menu, so one key does both.
    if (MenuCommand* hotkey = menuAddCommand(resume, menuOnEnterNow, 6, 0.0f, 0.0f))
        static_cast<MenuHotkeyData*>(hotkey->data)->action = menuActionPause;
    controls[n++] = meter(page, 4, "Sound FX", &optionsRecord.soundVolume, 2, 215.0f);
    controls[n++] = meter(page, 5, "Announcer", &optionsRecord.announcerVolume, 3, 265.0f);
    // Index and y advance together from here, so the rows close up when one is absent. With both
    // optional rows, Skip is at 300, Exit at 335 and Restart at 370; without Skip, Exit moves up
    // to 300.
    std::int32_t index = 6;
    float y = 300.0f;
    if (race) {
        MenuItem* skip = controls[n++] = button(page, index, spectatorFlag ? "Exit Spectator Mode" : "Skip Race", y);
        itemIds[0][index++] = menuItemId(0x1F);
        skip->itemLinkId = menuItemId(0x30);
        // The request is stored as the button is left, and the link then closes the menu so that
        // the race can act on it.
        storeZero(skip, &skipRaceWord, 1);
        y += 35.0f;
    }
    MenuItem* exit = controls[n++] = button(page, index, online() ? "Exit to Match Browser" : "Exit to Main Menu", y);
    itemIds[0][index++] = menuItemId(0x5B);
    // Leads to No on the confirmation page, so a hurried second accept does not leave the race. No
    // links back here through 0x5B.
    exit->itemLinkId = menuItemId(0x5A);
    y += 35.0f;
    if (restart) {
        MenuItem* again = controls[n++] = button(page, index++, "Restart Race", y);
        again->itemLinkId = menuItemId(0x30);
        storeZero(again, &raceStartFlag, 0);
        storeZero(again, &raceStartCountdown, 0);
        // Drops a skip asked for earlier, which would otherwise carry over into the new run.
        storeZero(again, &skipRaceWord, 0);
        // Replaces the state menuPauseActivate saved, so closing the menu gives back state 2
        // rather than the one the race was paused in.
        storeZero(again, &gameStatePrevious, 2);
        // Cleared replay buffers put the cars back at the line; the drivers
        // get fresh skill for the new run, which starts without the bars of
        // a camera list the last one started.
        for (void (*call)() : {replayClearBuffers, carsRollDriverSkill, actionListStop}) {
            if (MenuCommand* command = menuAddCommand(again, menuOnLeaveFocused, 18, 0.0f, 0.0f, -1.0f, 1))
                static_cast<MenuCallData*>(command->data)->function = call;
        }
    }
    // The controls were collected in screen order, and n counts just those built.
    chain(controls, n);

    // Page 1: the confirmation.
    MenuPage* confirm = &menu->pages[1];
    pageIds[1] = menuPageId(0x23);
    // Backing out of the confirmation returns to the pause page.
    confirm->parentId = menuPageId(0x21);
    if (!menuAllocItems(confirm, 5))
        return nullptr;
    MenuItem* backdrop = image(confirm, 0, "art/menus/generic", "whitebox", 320.0f, 240.0f,
                               static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), dimmed);
    pageCommandsOpenClose(backdrop);
    image(confirm, 1, "art/menus/tuning", "crewchief_frame", 320.0f, 240.0f, 360, 240, white);
    label(confirm, 2, "Are you sure?", 190.0f);
    MenuItem* no = button(confirm, 3, "No", 245.0f);
    itemIds[1][3] = menuItemId(0x5A);
    no->itemLinkId = menuItemId(0x5B);
    MenuItem* yes = button(confirm, 4, "Yes", 285.0f);
    // Through the resume page: the level change waits for the game state
    // the pause menu saved, which only closing the menu gives back.
    yes->itemLinkId = menuItemId(0x30);
    // The words are set as Yes is left, before the linked resume page closes the menu.
    if (MenuCommand* leave = menuAddCommand(yes, menuOnLeaveFocused, 18, 0.0f, 0.0f, -1.0f, 1))
        static_cast<MenuCallData*>(leave->data)->function = menuLeaveRaceForMainMenu;
    MenuItem* answers[2] = {no, yes};
    chain(answers, 2);

    // Page 2: the resume page (the parent of page 0).
    MenuPage* resumePage = &menu->pages[2];
    pageIds[2] = menuPageId(0x22);
    if (!menuAllocItems(resumePage, 1))
        return nullptr;
    MenuItem* resumeItem = menuInitItem(resumePage, 0);
    resumeItem->type = 7;
    itemIds[2][0] = menuItemId(0x30);
    // The one place where the pause set closes itself: Resume, Skip, Restart and Yes all arrive
    // here by their link to 0x30.
    if (MenuCommand* close = menuAddCommand(resumeItem, menuOnEnterNow, 19, 0.0f, 1.0f)) {
        auto* call = static_cast<MenuCallDrawData*>(close->data);
        call->update = menuCloseOwnPage;
        call->skipFirst = 1;
    }
    menuAddCommand(resumeItem, menuOnEnterNow, 12, 0.0f, 0.0f);

    // Page 3: the shared page.
    pageIds[3] = menuPageId(0x11);
    menuBuildCommonPage(menu, itemIds, 3);
    return nullptr;
}

// Run by the confirmation's Yes. It clears what the race left behind, then asks for a level change
// with no game mode and no track; the request is carried out later, once the menu has closed.
void menuLeaveRaceForMainMenu()
{
    raceOverFlag = 0;
    humansStoppedFlag = 0;
    resultsCaptured = 0;
    raceStartFlag = 0;
    // A skip asked for goes with its race.
    skipRaceWord = 0;
    // An online match is left through the hook, and the front end's return point is then not
    // touched here.
    if (online()) {
        netMatchLeaveHook();
    } else {
        netOnline = 0;
        // The main menu itself, not the page the race was started from.
        frontEndReturnPoint = 3;
    }
    gameMode = 0;
    trackNumber = -1;
    levelReloadRequest = 2;
}

// Returns 1 on the call that opens the menu and 0 otherwise. The first player found pressing Pause
// becomes the menu's owner. The maps may be null.
std::int32_t menuPauseActivate(MenuObject* menu, MenuMaps maps)
{
    if (!menu || !menu->pages || menu->pageCount < 1)
        return 0;
    const std::int32_t players = twoPlayerFlag ? 2 : 1;
    for (std::int32_t p = 0; p < players; ++p) {
        ActionMap* map = maps ? maps[p] : nullptr;
        // While this word is set the pause menu can't open: accept, cancel, the listed keys or
        // mouse button 0 end the wait and request a level change instead.
        if (waitForKeyWord) {
            const ControlState* space = inputGetKey(static_cast<std::int32_t>(DIK_SPACE));
            const ControlState* enter = inputGetKey(static_cast<std::int32_t>(DIK_RETURN));
            const ControlState* pad = inputGetKey(static_cast<std::int32_t>(DIK_NUMPADENTER));
            const ControlState* escape = inputGetKey(static_cast<std::int32_t>(DIK_ESCAPE));
            const bool any = menuActionPressed(map, menuActionAccept) || menuActionPressed(map, menuActionCancel) ||
                             (space && space->down) || (enter && enter->down) || (pad && pad->down) ||
                             (escape && escape->down) || menuMouseDown(0);
            if (any) {
                waitForKeyWord = 0;
                raceModeWord = 0;
                onlinePauseWord = 0;
                levelReloadRequest = 2;
            }
            return 0;
        }
        // State 3 is the paused state set below, so a second press can't reopen the menu and
        // overwrite the saved state with 3.
        if (!(menuActionPressed(map, menuActionPause) || pauseRequest) || gameState == 3)
            continue;

        // Used up here, or the menu would open again as soon as it was closed.
        pauseRequest = 0;
        menu->active = 1;
        menu->focused = nullptr;
        MenuPage* page = &menu->pages[0];
        // Focus marks from the last time the menu was open are wiped, so that one item alone is
        // marked.
        for (std::int32_t i = 0; i < page->itemCount; ++i)
            page->items[i].hasFocus = 0;
        MenuItem* focus = nullptr;
        // Finds the first item with a neighbour. The dimmer, panel and title are not chained, so
        // this lands on Resume Game at index 3. The two fallbacks take the first linked item, then
        // item 0.
        for (std::int32_t i = 0; i < page->itemCount && !focus; ++i) {
            const MenuItem& item = page->items[i];
            if (item.up || item.down || item.left || item.right)
                focus = &page->items[i];
        }
        for (std::int32_t i = 0; i < page->itemCount && !focus; ++i) {
            if (page->items[i].itemLink)
                focus = &page->items[i];
        }
        if (!focus && page->itemCount > 0)
            focus = &page->items[0];
        // Clears the press that opened the menu. Left in the map, it could fire the Pause hotkey
        // on Resume and close the menu at once.
        for (std::int32_t action = 0; action <= 64; ++action)
            menuActionClear(map, action);
        menu->focused = focus;
        if (focus)
            focus->hasFocus = 1;
        menuSendPageEvent(page, 1);
        // Saved before the state is overwritten, since closing the menu restores from this word.
        gameStatePrevious = gameState;
        // Online the race runs on behind the menu unless the race lock is set.
        if (!online() || onlineRaceLock)
            gameState = 3;
        // The player who paused controls the menu and the other is shut out: for player 1, entry 1
        // becomes 0 and entry 0 becomes 1.
        menu->inputDisabled[p] = 0;
        menu->inputDisabled[1 - p] = 1;
        return 1;
    }
    return 0;
}

// Which is 0 for the elapsed time and 1 for the speed; anything out of range gives an empty
// string, never null.
const char* menuResultLine(std::int32_t lane, std::int32_t which)
{
    return lane >= 0 && lane < 2 && which >= 0 && which < 2 ? recordLines[lane][which] : "";
}

// Records the race once. It runs while eventEntry is -1 and sets it to 0, 1 or 2 at the end, so
// later calls return at the first test until the word is set back to -1.
void menuDrawWorldRecord()
{
    callTrace("menuDrawWorldRecord");
    // No race, no record: a skip still running when its race was left for
    // the menus ends there, and must not mark an event's pair as raced.
    if (eventEntry != -1 || levelNumber == 0 || (!playerCar && !opponentCar))
        return;
    // A lane without a car is skipped below, so clearing first keeps the last race's text from
    // showing there.
    std::memset(recordLines, 0, sizeof recordLines);
    std::memset(recordTexts, 0, sizeof recordTexts);
    // Taken before eventPairFinish, which may move currentRound on; the comparison at the end
    // tells whether it did.
    const std::int32_t roundBefore = currentRound;
    // A class outside 0 to 2 falls back to 0, which keeps the record lookups inside their tables.
    const std::int32_t carClass = careerRecord.carClass >= 0 && careerRecord.carClass < 3 ? careerRecord.carClass : 0;
    const float recordTime = optionsRecord.worldRecordTime[carClass];
    const float recordSpeed = optionsRecord.worldRecordSpeed[carClass];
    const CarData* cars[2] = {playerCar, opponentCar};

    RunResult* cells[2];
    // Looked up while currentPairing and currentRound still name the pair just raced.
    pairCells(cars, cells);
    std::int32_t recorded = 0;
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const CarData* car = cars[lane];
        RunResult* cell = cells[lane];
        if (!car || !cell)
            continue;
        ++recorded;
        const TimingSlip& slip = car->slip;
        // A run without a foul keeps its lane choice.
        cell->laneChoice = car->foulTick == 0 ? 1 : 0;
        // A finished run: the slip counts in milliseconds and the ladder in seconds. An elapsed
        // time of 4512 and a reaction of 87 become 4.512 and 0.087, with a total of 4.599.
        if (car->racePhase == phasePastFinish) {
            cell->elapsedTime = static_cast<float>(slip.elapsedTime) * 0.001f;
            cell->reactionTime = static_cast<float>(slip.reactionTime) * 0.001f;
            cell->totalTime = static_cast<float>(slip.elapsedTime + slip.reactionTime) * 0.001f;
            cell->trapSpeed = slip.trapSpeed;
        } else if (car->racePhase == phaseRunOver && currentRound < 4 && slip.reactionTime >= -999 &&
                   slip.reactionTime <= -1) {
            // A start up to 0.999 s early in rounds 0 to 3 keeps its elapsed time, reaction and
            // speed, but its total of 0 sets it apart from a finished run.
            cell->elapsedTime = static_cast<float>(slip.elapsedTime) * 0.001f;
            cell->reactionTime = static_cast<float>(slip.reactionTime) * 0.001f;
            cell->totalTime = 0.0f;
            cell->trapSpeed = slip.trapSpeed;
        } else {
            // Ranked by how far the run got, then by how late it ended.
            cell->elapsedTime = 0.0f;
            cell->totalTime = 0.0f;
            cell->trapSpeed = 0.0f;
            // The reaction field carries a ranking value here, not a time. Phase 3 ending at tick
            // 45000 gives 60000 - 45 = 59955, while phase 2 can't exceed 40000 at any tick from 0
            // up, so a later phase normally wins and an earlier end breaks ties.
            cell->reactionTime = static_cast<float>(car->racePhase) * 20000.0f -
                                 static_cast<float>(car->finishTick) * 0.001f;
        }
    }

    // Both runs are in: the pair is settled, which may end the round.
    if (recorded == 2 && (gameMode == 2 || gameMode == 3))
        eventPairFinish();

    // Reset even when spectating, so an earlier race's total does not linger.
    careerDamageTotal = 0.0f;
    if (spectatorFlag == 0 && playerCar) {
        const CarData& local = *playerCar;
        careerRecord.lastEventDamages += local.totalDamage;
        careerRecord.money -= local.totalDamage;
        careerFillDamageRows(local);
        const float reaction = static_cast<float>(local.slip.reactionTime);
        const float elapsed = static_cast<float>(local.slip.elapsedTime);
        // The bests are kept in milliseconds, as on the slip. Zero and negative values are ruled
        // out, or a foul start or a run without a time would become an unbeatable best.
        if (reaction > 0.0f && reaction < careerRecord.bestReactionTime)
            careerRecord.bestReactionTime = reaction;
        if (elapsed > 0.0f && elapsed < careerRecord.bestElapsedTime)
            careerRecord.bestElapsedTime = elapsed;
        if (local.slip.trapSpeed > careerRecord.bestSpeed)
            careerRecord.bestSpeed = local.slip.trapSpeed;
        // The record itself is not raised here, so another run that beats it earns the bonus
        // again.
        if (local.slip.trapSpeed > recordSpeed)
            careerRecord.sponsorBonus[1] += 50000.0f;
        // The record is in seconds: one of 4.5 is beaten by an elapsed time below 4500.
        if (local.slip.elapsedTime > 0 && elapsed < recordTime * 1000.0f)
            careerRecord.sponsorBonus[0] += 100000.0f;
    }

    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const CarData* car = cars[lane];
        if (!car)
            continue;
        const TimingSlip& slip = car->slip;
        char value[32];
        // Without the test for a positive time, a run that never got one would count as a record
        // with 0.
        const bool timeRecord = slip.elapsedTime > 0 && static_cast<float>(slip.elapsedTime) < recordTime * 1000.0f;
        const bool speedRecord = slip.trapSpeed > recordSpeed;
        // An elapsed time of 4512 is written as 4.512s.
        std::snprintf(value, sizeof value, "%.3fs", static_cast<double>(slip.elapsedTime) * 0.001);
        resultLine(recordLines[lane][0], sizeof recordLines[lane][0], value, timeRecord);
        std::snprintf(value, sizeof value, "%.2f MPH", static_cast<double>(slip.trapSpeed));
        resultLine(recordLines[lane][1], sizeof recordLines[lane][1], value, speedRecord);
        // The results page's line names only the records.
        std::snprintf(recordTexts[lane], sizeof recordTexts[lane], "%.140s%s%.140s",
                      timeRecord ? recordLines[lane][0] : "", timeRecord && speedRecord ? "\n" : "",
                      speedRecord ? recordLines[lane][1] : "");
    }

    // Gives the outcome: 0 if the round is unchanged, 1 if it moved on, 2 if it reached 8. Going
    // from round 3 to 4 gives 1, from 7 to 8 gives 2.
    if (currentRound == roundBefore)
        eventEntry = 0;
    else
        eventEntry = currentRound == 8 ? 2 : 1;
}

// Empty when the lane broke no record or is not 0 or 1.
const char* menuWorldRecordText(std::int32_t lane)
{
    return lane == 0 || lane == 1 ? recordTexts[lane] : "";
}
