// The tuning page: the prompt bar that carries the page's own commands, the
// background, the crew chief's panel, the race-start panel and the
// sub-screens in a ring, the countdown, a header and a tab icon for each
// screen, and the two hidden items that lead to the tune's save and load
// pages; the countdown, the tabs and auto tune.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/common/event_log.h"
#include "kit/input/action_map.h"
#include "kit/loop/frame_words.h"
#include "kit/loop/window.h"
#include "car/presentation/menu_car.h"
#include "car/race.h"
#include "kit/settings/options_record.h"
#include "menu/menu_internal.h"
#include "kit/state/online_words.h"
#include "sound/sound.h"
#include "tuning/crew_chief_panel.h"
#include "tuning/tuning_limits.h"
#include "tuning/tuning_pages.h"
#include "tuning/tuning_subscreen.h"

// Seconds left on the clock. tuningTimerReset sets it on entry and tuningTimerTick runs it down;
// it keeps its value between visits, which is what lets a kept clock go on from where it stood.
float tuningTimeLeft;
// Room for exactly "m:ss" and the terminator. formatTime fills it, and the tick empties it for the
// dark half of the blink.
char tuningTimeText[5];
// Raised by the prompt bar's command on the auto tune action, and taken down by
// tuningApplyAutoTune on the page's next step.
std::int32_t tuningAutoTuneFlag;

namespace {

// Eight screens, eight headers, eight tabs, the countdown and two hidden keys make 27 at one item
// a screen, which leaves 5 for the prompt bar, the background and the crew chief's panel. A new
// ring entry needs at least three more.
constexpr std::int32_t pageItems = 32;
constexpr float foreverSeconds = 9999999.0f;
constexpr float slideSeconds = 0.25f;
constexpr float proSeconds = 180.0f;
constexpr float rookieSeconds = 300.0f;
// Damage shortens the clock: 19,998 dollars cost 30 seconds. The pro clock reaches its 30 second
// floor at about 99,990 dollars and the rookie clock at about 179,982.
constexpr float secondsPerDollar = 0.0015001501f;
constexpr float leastSeconds = 30.0f;
constexpr float blinkBelow = 10.0f;
constexpr std::int32_t autoTuneAction = 57;
constexpr std::int32_t saveTuneAction = 45;
constexpr std::int32_t loadTuneAction = 46;
constexpr std::int32_t wrenchSound = 184;
constexpr float tabY = 125.0f;
constexpr std::int32_t tabSize = 64;
constexpr std::uint8_t tabBright = 255;
constexpr std::uint8_t tabDim = 96;
constexpr ColourRGBA white{255, 255, 255, 255};

// The screens in ring order after the race start, and where each one's tab
// stands; the third is the fuel screen or, for class 2, the gears screen.
struct RingEntry {
    TuningScreen screen;
    const char* header;
    const char* tab;
    float tabX;
};
// The order here is the order of the left and right links. The tabs stand 75 or 76 layout units
// apart, so a new entry has to fit that row as well.
constexpr RingEntry ring[] = {
    {tuningScreenClutch, "tuning-clutch-header", "clutch_plate", 57.0f},
    {tuningScreenEngine, "tuning-engine-header", "engine", 132.0f},
    {tuningScreenFuel, "tuning-fuel-header", "fuel", 208.0f},
    {tuningScreenTires, "tuning-tires-header", "tires", 283.0f},
    {tuningScreenWeights, "tuning-weights-header", "weights", 359.0f},
    {tuningScreenWings, "tuning-wings-header", "wings", 434.0f},
    {tuningScreenLaneChoice, "tuning-lane-choice-header", "lane_choice", 510.0f},
};
// Kept out of the array because it is built first, yet its header, tab and place in the screens
// array come last, at index ringSize. Its tab continues the row to the right of lane choice.
constexpr RingEntry raceStartEntry{tuningScreenRaceStart, "tuning-start-header", "tree", 585.0f};
constexpr std::int32_t ringSize = static_cast<std::int32_t>(sizeof ring / sizeof ring[0]);

// The class's own screen, header and tab where the Pro Stock differs.
RingEntry forClass(RingEntry entry, std::int32_t carClass)
{
    // The entry is passed by value, so the shared table stays as it is for the other classes.
    if (carClass != classProStock)
        return entry;
    // Only the screen, header and tab picture change; tabX stays, so gears takes over the place of
    // fuel in the row and in the ring. The clutch keeps its screen and header and changes just its
    // tab picture.
    if (entry.screen == tuningScreenFuel) {
        entry.screen = tuningScreenGears;
        entry.header = "tuning-gears-header";
        entry.tab = "gears";
    } else if (entry.screen == tuningScreenClutch) {
        entry.tab = "PS_clutch_spring";
    }
    return entry;
}

bool proDifficulty()
{
    // Any difficulty from 1 up counts as pro: it gets the 180 second clock and no auto tune.
    return optionsRecord.difficulty >= 1;
}

// The hidden save and load items: the action each waits for and the lane
// whose player's press counts.
struct TuneKeyData {
    std::int32_t action;
    std::int32_t lane;
};

// The tune's save and load pages lead back to the tuning page, which is
// entered again: the clock goes on from where it stood, not from the start.
bool timerKept;

// Condition of the wait command on a hidden key; the argument is the item itself, whose typeData
// holds the key. Nonzero means the key was pressed.
std::int32_t tuneKeyWanted(void* argument)
{
    const auto* item = static_cast<const MenuItem*>(argument);
    const auto* key = item ? static_cast<const TuneKeyData*>(item->typeData) : nullptr;
    // The keys count only while the selection is on the header row and the crew chief's panel is
    // closed.
    if (!key || crewChiefPanelOpen || !tuningIsHeaderRow(tuningRow))
        return 0;
    ActionMap* maps[2];
    menuFrameMaps(maps);
    const std::int32_t wanted = menuActionPressed(maps[key->lane == 1 ? 1 : 0], key->action);
    // Set at the press, before the page is left, so that the next tuningTimerReset finds it and
    // skips a fresh start.
    if (wanted)
        timerKept = true;
    return wanted;
}

void pageEnter()
{
    crewChiefSuggestTune();
}

// Runs for as long as the page is up. The lane is the one pageCommands stored in the command, and
// it is set before auto tune, which logs it.
void pageStep(MenuItem*, std::int32_t lane, std::int32_t)
{
    tuningLane = lane;
    tuningApplyAutoTune();
}

void tabStep(MenuItem* item, std::int32_t, std::int32_t)
{
    tuningTabAlpha(item);
}

// Adds a plain function call to one of the item's lists: once when the list starts, or repeated
// without a practical end. Null when no command could be added.
MenuCommand* addCall(MenuItem* item, MenuListId list, void (*function)(), bool everyFrame)
{
    MenuCommand* command = menuAddCommand(item, list, 18, 0.0f, everyFrame ? foreverSeconds : 0.0f);
    if (command) {
        auto* call = static_cast<MenuCallData*>(command->data);
        call->function = function;
        call->skipFirst = everyFrame ? 1 : 0;
    }
    return command;
}

// Returns the command's data so that the caller can still fill in its arguments, as pageCommands
// does with the lane; null when no command could be added.
MenuCallDrawData* addFrameStep(MenuItem* item, void (*update)(MenuItem*, std::int32_t, std::int32_t))
{
    MenuCommand* command = menuAddCommand(item, menuOnEnterNow, 19, 0.0f, foreverSeconds, -1.0f, 1);
    if (!command)
        return nullptr;
    auto* call = static_cast<MenuCallDrawData*>(command->data);
    call->update = update;
    call->skipFirst = 1;
    return call;
}

// Ties a header or tab to its screen. tuningTabClick finds this command again by its kind, 8, and
// reads the link, so a change of kind here must be made there too.
void addFollow(MenuItem* item, MenuItem* screen)
{
    if (MenuCommand* command = menuAddCommand(item, menuOnEnterNow, 8, 0.0f, foreverSeconds)) {
        auto* follow = static_cast<MenuFollowData*>(command->data);
        follow->link = screen;
        follow->flags = 1;
    }
}

// The target keeps the depth the item has at this moment, so the item's position must be set
// before its slides are added.
void addSlide(MenuItem* item, MenuListId list, float x, float y, float seconds)
{
    if (MenuCommand* command = menuAddCommand(item, list, 0, 0.0f, seconds, -1.0f, list == menuOnEnter ? 0 : 1)) {
        auto* move = static_cast<MenuMoveData*>(command->data);
        move->x = x;
        move->y = y;
        move->z = item->z;
    }
}

void pageCommands(MenuItem* bar, std::int32_t lane)
{
    menuAddCommand(bar, menuOnEnter, 4, 0.0f, 0.0f);
    menuAddCommand(bar, menuOnBack, 4, 0.0f, 0.0f);
    menuAddCommand(bar, menuOnLeaveUnfocused, 4, 0.0f, 0.0f);
    if (MenuCommand* view = menuAddCommand(bar, menuOnEnter, 11, 0.0f, 0.0f)) {
        auto* set = static_cast<MenuSetWordData*>(view->data);
        set->target = &menuViewValue;
        set->value = 0;
    }
    addCall(bar, menuOnEnter, pageEnter, false);
    // The command only raises the flag; the work is done in pageStep, which sees it on its next
    // run and clears it.
    if (MenuCommand* autoTune = menuAddCommand(bar, menuOnEnterNow, 11, 0.0f, foreverSeconds)) {
        auto* set = static_cast<MenuSetWordData*>(autoTune->data);
        set->action = autoTuneAction;
        set->target = &tuningAutoTuneFlag;
        set->value = 1;
    }
    if (MenuCallDrawData* step = addFrameStep(bar, pageStep))
        step->a = lane;
}

// An image that takes no input: the headers and the background.
void inert(MenuItem* item)
{
    // Called once the image or text is made, so the zero size stands whatever that call sets.
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    item->width = 0;
    item->height = 0;
}

// Builds the header for one screen. It waits a screen's width to the left and slides in when its
// screen has the focus.
void addHeader(MenuPage* page, std::int32_t index, const char* prefix, const char* key, MenuItem* screen)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return;
    // A header with a prefix is a lower picture and stands higher: y less half the height is 9 in
    // both cases, 36 - 27 and 45 - 36.
    const bool prefixed = prefix[0] != '\0';
    char name[64];
    std::snprintf(name, sizeof name, "%s%s", prefix, key);
    menuSetItemPos(item, 320.0f, prefixed ? 36.0f : 45.0f, 0.5f);
    item->colour = white;
    menuMakeImage(item, menuLoadTexture("art/menus/tuning", name), 595, prefixed ? 54 : 72, 4);
    inert(item);
    // The resting place must be read before item->x is moved out below, since the slides are
    // measured from it.
    const float restX = item->x, restY = item->y, outX = restX - static_cast<float>(screenWidth);
    // The zero second slide puts the header back outside on every entry, so one left showing on an
    // earlier visit does not stay there.
    addSlide(item, menuOnEnter, outX, restY, 0.0f);
    addSlide(item, menuOnActiveFocused, restX, restY, slideSeconds);
    addSlide(item, menuOnActiveUnfocused, outX, restY, slideSeconds);
    item->x = outX;
    addFollow(item, screen);
}

// Builds one tab from two pictures, for example "engine_01" and "engine_02". Unlike the headers it
// keeps a size and takes clicks, which go to tuningTabClick.
void addTab(MenuPage* page, std::int32_t index, const char* key, float x, MenuItem* screen)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return;
    char normal[48], bright[48];
    std::snprintf(normal, sizeof normal, "%s_01", key);
    std::snprintf(bright, sizeof bright, "%s_02", key);
    menuSetItemPos(item, x, tabY, 0.4f);
    item->colour = white;
    MenuImageData* image = menuMakeImage(item, menuLoadTexture("art/menus/tuning", normal), tabSize, tabSize, 4);
    if (image) {
        // The frame list is an array of one texture pointer. The count is set only once the array
        // exists, so it can't promise a frame that was not allocated.
        image->frames[0] = static_cast<Texture**>(std::calloc(1, sizeof(Texture*)));
        if (image->frames[0]) {
            image->frames[0][0] = menuLoadTexture("art/menus/tuning", bright);
            image->frameCount[0] = 1;
        }
    }
    item->width = tabSize;
    item->height = tabSize;
    item->mouseFocusMode = 0;
    item->acceptEnabled = 0;
    item->onSelect = tuningTabClick;
    addFollow(item, screen);
    addFrameStep(item, tabStep);
}

// Builds an item that exists only to watch one action and carry a link to the save or load page.
void addHiddenKey(MenuPage* page, std::int32_t index, std::int32_t action, std::int32_t lane, std::uint32_t link)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return;
    item->type = 0;
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    item->itemLinkId = link;
    // tuneKeyWanted reads this through typeData, so it must be in place before the wait command is
    // added. If the allocation fails, the item stays without a wait.
    auto* key = static_cast<TuneKeyData*>(std::calloc(1, sizeof(TuneKeyData)));
    if (!key)
        return;
    key->action = action;
    key->lane = lane;
    item->typeData = key;
    // Without a link there is nowhere to go: the key is not watched.
    if (!link)
        return;
    if (MenuCommand* wait = menuAddCommand(item, menuOnEnterNow, 7, 0.0f, foreverSeconds)) {
        auto* data = static_cast<MenuWaitData*>(wait->data);
        data->condition = tuneKeyWanted;
        data->argument = item;
    }
}

void addCountdown(MenuPage* page, std::int32_t index)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return;
    // Right of the header's middle by a fixed amount: the header keeps its
    // size on larger screens, so a scaled x would put the time on its edge.
    menuSetItemPos(item, 495.0f, 33.0f, 0.2f);
    item->x = menuLayoutX(320.0f) + (495.0f - 320.0f);
    item->colour = white;
    if (MenuTextData* text = menuMakeText(item, 2, tuningTimeText, 0, 0, 100.0f, 30.0f))
        text->styleScaleX = text->styleScaleY = 1.1f;
    inert(item);
    // The reset runs once on entry and the tick from then on; without the reset the clock would go
    // on with an earlier visit's value.
    addCall(item, menuOnEnter, tuningTimerReset, false);
    addCall(item, menuOnEnterNow, tuningTimerTick, true);
}

// Fractions are cut off, so 239.99 shows as "3:59". Minutes have one digit, which is enough for
// the longest clock, 300 seconds or "5:00". The value must not be negative, or the characters
// would not be digits.
void formatTime(float seconds)
{
    const std::int32_t s = static_cast<std::int32_t>(seconds);
    tuningTimeText[0] = static_cast<char>('0' + s / 60 % 10);
    tuningTimeText[1] = ':';
    tuningTimeText[2] = static_cast<char>('0' + s % 60 / 10);
    tuningTimeText[3] = static_cast<char>('0' + s % 60 % 10);
    tuningTimeText[4] = '\0';
}

}  // namespace

// Called when the clock runs out. It can be pointed at another function, or at null to let the
// clock start over without a race.
void (*tuningStartRace)() = menuStartRace;

// Fills one page and returns the slot for the next one. A slot outside the menu comes back
// unchanged; if the items can't be allocated the slot still counts as used. Throughout, n is the
// index of the next free item.
std::int32_t menuBuildTuningPages(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::uint32_t parentId,
                                  std::uint32_t raceStartId, std::uint32_t raceStartLink, std::uint32_t saveLink,
                                  std::uint32_t loadLink, std::int32_t lane, const char* prefix)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    MenuPage* page = &menu->pages[slot];
    if (!menuAllocItems(page, pageItems))
        return slot + 1;
    // A new set's tuning page is a new visit.
    timerKept = false;
    page->parentId = parentId;
    lane = lane == 1 ? 1 : 0;
    const char* headerPrefix = prefix ? prefix : "";
    // Read once: the choice of fuel or gears is fixed when the page is built, so a change of class
    // needs a new build.
    const std::int32_t carClass = tuningClass();

    std::int32_t n = 0;
    MenuItem* bar = &page->items[n];
    n = menuAddPromptBar(page, n, 1);
    pageCommands(bar, lane);
    const std::int32_t background = n;
    n = menuAddBackgroundItem(page, n, 0);
    // The background may take more than one item, so everything added since the saved index is
    // made inert.
    for (std::int32_t i = background; i < n; ++i)
        inert(&page->items[i]);
    n = crewChiefBuildItem(page, n);

    // The race start, then the sub-screens: a ring through their left and
    // right links.
    MenuItem* screens[ringSize + 1] = {};
    const RingEntry raceStart = raceStartEntry;
    std::int32_t next = tuningSubScreens[raceStart.screen].build(page, n);
    // A builder that returns n unchanged made nothing. Its place in screens stays null, and it
    // gets no links, header or tab.
    if (next > n) {
        screens[ringSize] = &page->items[n];
        if (raceStartId && itemIds)
            itemIds[slot][n] = raceStartId;
        screens[ringSize]->itemLinkId = raceStartLink;
        // The page opens on the race start screen.
        screens[ringSize]->hasFocus = 1;
        n = next;
    }
    for (std::int32_t i = 0; i < ringSize; ++i) {
        const RingEntry entry = forClass(ring[i], carClass);
        next = tuningSubScreens[entry.screen].build(page, n);
        if (next > n) {
            screens[i] = &page->items[n];
            n = next;
        }
    }
    // Starting from the race start, which is also the last one visited, closes the ring: race
    // start, clutch, engine and so on to lane choice, then race start again. Screens that were not
    // built are passed over, and their neighbours are linked to each other.
    MenuItem* previous = screens[ringSize];
    for (std::int32_t i = 0; i <= ringSize; ++i) {
        MenuItem* screen = screens[i];
        if (!screen)
            continue;
        if (previous) {
            previous->right = screen;
            screen->left = previous;
        }
        previous = screen;
    }

    // With two players there is no countdown item, so nothing on this page resets or runs the
    // clock.
    if (!twoPlayerFlag)
        addCountdown(page, n++);
    // Headers and tabs come after all the screens because each needs the pointer of the screen it
    // follows.
    for (std::int32_t i = 0; i <= ringSize; ++i) {
        const RingEntry entry = i < ringSize ? forClass(ring[i], carClass) : raceStart;
        if (screens[i])
            addHeader(page, n++, headerPrefix, entry.header, screens[i]);
    }
    for (std::int32_t i = 0; i <= ringSize; ++i) {
        const RingEntry entry = i < ringSize ? forClass(ring[i], carClass) : raceStart;
        if (screens[i])
            addTab(page, n++, entry.tab, entry.tabX, screens[i]);
    }
    // Both items are added even when their link is 0; addHiddenKey then leaves the key unwatched.
    addHiddenKey(page, n++, saveTuneAction, lane, saveLink);
    addHiddenKey(page, n++, loadTuneAction, lane, loadLink);
    return slot + 1;
}

void tuningTimerReset()
{
    // The mark is good for one entry only: it is cleared here, so the following visit starts a
    // full clock unless a key sets it again.
    if (timerKept) {
        timerKept = false;
        formatTime(tuningTimeLeft);
        EventLine("countdown").add("seconds", static_cast<double>(tuningTimeLeft), 1).add("kept", 1);
        return;
    }
    const float full = proDifficulty() ? proSeconds : rookieSeconds;
    // Online both racers tune against the same clock: what an earlier run
    // cost one player's car does not shorten that player's time.
    const float damage = std::isfinite(playerCarDamage) && !NetMatch_IsOnline() ? playerCarDamage : 0.0f;
    // A rookie with 40,000 dollars of damage gets 300 - 60.006 = 239.994 seconds, shown as "3:59".
    tuningTimeLeft = full - secondsPerDollar * damage;
    // Written as a negated test so that a result that is not a number also ends at the floor.
    if (!(tuningTimeLeft >= leastSeconds))
        tuningTimeLeft = leastSeconds;
    // Negative damage would add time; this holds the clock to the full length.
    tuningTimeLeft = std::min(tuningTimeLeft, full);
    formatTime(tuningTimeLeft);
    EventLine("countdown").add("seconds", static_cast<double>(tuningTimeLeft), 1).add("damage",
                                                                                    static_cast<double>(damage), 0);
}

void tuningTimerTick()
{
    // Stands while the crew chief talks or a box waits for its answer.
    if (!crewChiefPanelOpen && !msgBoxAnyOpen())
        tuningTimeLeft -= frameTime;
    // The clock is refilled before the race is started, so the next tick does not find it below
    // zero and start the race a second time. The refill leaves damage out.
    if (tuningTimeLeft < 0.0f) {
        tuningTimeLeft = proDifficulty() ? proSeconds : rookieSeconds;
        if (tuningStartRace)
            tuningStartRace();
    }
    // In the last ten seconds the text goes dark twice a second. At 9.4 seconds the remainder is
    // about 400 and the text is empty; at 9.2 it is about 200 and "0:09" shows.
    if (tuningTimeLeft < blinkBelow) {
        const std::int32_t ms = static_cast<std::int32_t>(tuningTimeLeft * 1000.0f);
        if (ms % 500 > 250) {
            tuningTimeText[0] = '\0';
            return;
        }
    }
    formatTime(tuningTimeLeft);
}

// On the header row all tabs are bright, as the player is choosing among them; further down only
// the tab with the focus is, and the rest are dimmed.
void tuningTabAlpha(MenuItem* item)
{
    if (!item)
        return;
    item->colour.alpha = item->hasFocus || tuningIsHeaderRow(tuningRow) ? tabBright : tabDim;
}

// Goes to the screen named by the tab's follow command, the first of kind 8 in its list. Does
// nothing while the crew chief's panel is open or when the link is null.
void tuningTabClick(MenuItem* item)
{
    if (!item || crewChiefPanelOpen)
        return;
    const MenuCommandList& list = item->lists[menuOnEnterNow];
    for (std::int32_t c = 0; c < list.count; ++c) {
        const MenuCommand& command = list.commands[c];
        if (command.kind != 8 || !command.data)
            continue;
        MenuItem* screen = static_cast<MenuFollowData*>(command.data)->link;
        if (!screen)
            return;
        menuPlayTickFlat();
        menuGoToItem(screen);
        return;
    }
}

void tuningApplyAutoTune()
{
    if (!tuningAutoTuneFlag)
        return;
    // Cleared before the difficulty is looked at, so a press in pro difficulty is dropped and does
    // not take effect later.
    tuningAutoTuneFlag = 0;
    if (proDifficulty())
        return;
    menuPlayTickFlat();
    // The volume works out to the effects volume less 0.01: 1.0 gives 0.99 and 0.5 gives 0.49.
    soundRequestObjectVolume(menuSoundObject, nullptr, nullptr, wrenchSound, 0.99f - (1.0f - menuEffectsVolume()));
    // The clamping is done on a copy: the crew chief's tune stays as it was, and the edited record
    // receives only values already inside the class limits and the clutch's order.
    TuningRecord tune = crewChiefTune;
    tuningClampRecord(tune, tuningClass());
    tuningEditedRecord() = tune;
    EventLine("autoTune").add("lane", tuningLane).add("class", tuningClass());
}

// Enters each screen's install and release functions in the menu's handler tables, which are
// indexed by item type.
void tuningRegisterHandlers()
{
    for (const TuningSubScreen& screen : tuningSubScreens) {
        // Keeps the index inside the tables; type 0, which the hidden keys use, is left alone too.
        if (screen.type <= 0 || screen.type >= menuItemTypeCount)
            continue;
        menuItemInitHandlers[screen.type] = screen.install;
        menuItemReleaseHandlers[screen.type] = screen.release;
        // A screen may name a second item type, which is installed by the same function.
        if (screen.extraType > 0 && screen.extraType < menuItemTypeCount)
            menuItemInitHandlers[screen.extraType] = screen.install;
    }
    menuItemInitHandlers[crewChiefItemType] = crewChiefInstallItem;
    menuItemReleaseHandlers[crewChiefItemType] = crewChiefReleaseItem;
}
