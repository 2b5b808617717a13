// The menu object's frame: page clocks and due commands, the task pool, mouse
// focus and the menu actions; page events; focus moves; the task pool; and
// the render pass that draws the tasks layer by layer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "view/camera/cameras.h"
#include "kit/common/event_log.h"
#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/state/level_words.h"
#include "kit/input/pads.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "view/hud/gauges.h"
#include "view/hud/race_hud.h"
#include "car/car_data.h"
#include "car/presentation/data_logger.h"
#include "car/presentation/replay.h"
#include "kit/settings/options_record.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "menu/menu.h"
#include "menu/script/script_menu_services.h"
#include "objects/objects.h"
#include "platform/win32/debug.h"
#include "platform/win32/window.h"
#include "sound/sound.h"

GenObject* menuSoundObject;
// Read once a frame in menuObjCode: when nonzero, items may have slid under a mouse that stands
// still, so the focus scan runs without a mouse move, provided mouseInUse is set.
std::int32_t menuMovedItemFlag;

namespace {

// Long enough for any chain a builder makes; a cycle stops here.
constexpr std::int32_t redirectHopLimit = menuMaxItems;
constexpr float tickRange = 10000.0f;

// Set when a page goes to state 0, 4 or 5 and cleared at the top of menuObjCode. A page change
// made by a command or task thus stops the mouse scan and player input for the rest of that frame.
std::int32_t inputBlocked;
// Lasts only until the next page state change, since menuSendPageEvent sets it back to 1.
std::uint8_t mouseFocusAllowed = 1;
// While nonzero it holds back the mouse scan and player input; page clocks and tasks still run.
std::uintptr_t inputOwner;
float previousMouse[2] = {-1.0f, -1.0f};
// The mouse takes the focus once the player moves it or presses its buttons,
// and gives it up to the keys: a mouse left resting over the page does not
// take the focus back as the page's items slide under it.
bool mouseInUse;
// The message-box stack is shared by every menu object: its input and its
// draw run once a frame, whichever object comes first.
std::uint32_t msgBoxInputFrame = ~0u;
// Shared by menuDrawRaceBoxes and menuRender, so whichever draws the boxes first in a frame stops
// the other from drawing them again.
std::uint32_t msgBoxDrawFrame = ~0u;

// Returns the last item of the redirect chain: for A to B to C, asking for A gives C. An item
// without a redirect gives itself, and null gives null. In a cycle the result is simply the item
// reached when the hops run out.
MenuItem* followRedirect(MenuItem* item)
{
    for (std::int32_t hops = 0; item && item->focusRedirect && hops < redirectHopLimit; ++hops)
        item = item->focusRedirect;
    return item;
}

// The focused and unfocused lists of a state; false for states without them.
bool focusLists(std::int32_t state, MenuListId* focused, MenuListId* unfocused)
{
    switch (state) {
    case 1: *focused = menuOnOpenFocused; *unfocused = menuOnOpenUnfocused; return true;
    case 2: *focused = menuOnReturnFocused; *unfocused = menuOnReturnUnfocused; return true;
    case 3: *focused = menuOnActiveFocused; *unfocused = menuOnActiveUnfocused; return true;
    case 4: *focused = menuOnLeaveFocused; *unfocused = menuOnLeaveUnfocused; return true;
    // States 0 and 5 land here with both outputs left unset, so a caller must test the result
    // before it uses them.
    default: return false;
    }
}

void runCommand(MenuCommand* command)
{
    // Marked before the handler runs, not after: a handler may send a page event that resets this
    // very list, and a later write would undo that reset and keep the command from running next
    // time.
    command->started = 1;
    const std::int32_t kind = command->kind;
    // A kind outside the table, or one without a handler, still counts as started, so it is not
    // tried again each frame.
    if (kind >= 0 && kind < menuCommandKindCount && menuCommandRunHandlers[kind])
        menuCommandRunHandlers[kind](command);
}

// The commands whose delay is exactly 0 start now.
void startAtOnce(MenuCommandList& list)
{
    for (std::int32_t i = 0; i < list.count; ++i) {
        MenuCommand* command = &list.commands[i];
        // The started mark is not looked at here, so calling this twice on a list runs its
        // zero-delay commands twice. Commands with other delays are left to runDue.
        if (command->delay == 0.0f)
            runCommand(command);
    }
}

// Only makes the commands eligible again; whatever their handlers set going is not undone.
void resetList(MenuCommandList& list)
{
    for (std::int32_t i = 0; i < list.count; ++i)
        list.commands[i].started = 0;
}

// Starts the commands of the list that are due on the clock.
void runDue(MenuCommandList& list, float clock)
{
    for (std::int32_t i = 0; i < list.count; ++i) {
        MenuCommand* command = &list.commands[i];
        // A delay equal to the clock is due: a delay of 0.5 waits at 0.48 and runs at 0.5 or on
        // the first frame past it. The started mark keeps it from running again on later frames.
        if (!command->started && !(command->delay > clock))
            runCommand(command);
    }
}

// Advances the clocks first and then starts what has fallen due, so a command is judged against
// the time at the end of this frame's step.
void runPageCommands(MenuPage* page)
{
    const float dt = frameTime;
    page->stateTime += dt;
    for (std::int32_t i = 0; i < page->itemCount; ++i) {
        MenuItem* item = &page->items[i];
        item->itemTime += dt;
        // Read again for each item, because a command of an earlier item may have moved the page
        // to another state.
        const std::int32_t state = page->state;
        MenuListId focused, unfocused;
        // The enter list runs in both opening states, on top of the open or return list chosen by
        // focus. The enter-now list is not polled here, so its commands start only through
        // startAtOnce when the page opens.
        if (state == 1 || state == 2)
            runDue(item->lists[menuOnEnter], page->stateTime);
        if (state == 5) {
            runDue(item->lists[menuOnBack], page->stateTime);
        } else if (focusLists(state, &focused, &unfocused)) {
            // In state 3 delays count from the item's own clock, which menuToggleFocus zeroes, so
            // they are measured from the last focus change. Entering state 3 does not zero that
            // clock, so time spent in the opening state counts as well. The other states count
            // from the page's last state change.
            const float clock = state == 3 ? item->itemTime : page->stateTime;
            runDue(item->lists[item->hasFocus ? focused : unfocused], clock);
        }
    }
}

// A line for the console: which page of the set opens, by its index and,
// for the set built last, its id.
// The page's set and id, for its events: the id is known for the set built last.
void logPageEvent(const char* kind, const MenuPage* page)
{
    const std::int32_t index = menuPageIndex(page);
    // menuPageIds describes one set only, so the id is looked up just for pages of the current
    // menu with an index inside the table. Other pages are logged with id 0.
    const bool named = page->owner == menuCurrent() && index >= 0 && index < menuMaxPages;
    const MenuObject* menu = page->owner;
    EventLine(kind)
        .add("set", menu && menu->setName ? menu->setName : "")
        .add("index", index)
        .hex("id", named ? menuPageIds[index] & 0xFFFFFFu : 0u);
}

void reportOpening(const MenuPage* page)
{
    const std::int32_t index = menuPageIndex(page);
    const bool named = page->owner == menuCurrent() && index >= 0 && index < menuMaxPages;
    char line[64];
    // The mask keeps 24 bits, which is what the six hex digits can show.
    std::snprintf(line, sizeof line, "menu: page %d (%06X) opens\n", static_cast<int>(index),
                  named ? static_cast<unsigned>(menuPageIds[index] & 0xFFFFFFu) : 0u);
    OutputDebugStringA(line);
    logPageEvent("page", page);
}

// Writes the flags directly instead of going through menuToggleFocus, so no focus commands are
// started or reset. It suits a page that is about to be given a new focused item.
void clearPageFocus(MenuPage* page)
{
    for (std::int32_t i = 0; i < page->itemCount; ++i) {
        page->items[i].hasFocus = 0;
        page->items[i].itemTime = 0.0f;
    }
}

bool mouseOverItem(MenuItem* item)
{
    return item && menuItemMouseOver(item);
}

// Fully transparent items are left out, so an item faded to alpha 0 cannot draw the focus to
// itself.
bool mouseFocusable(const MenuItem* item)
{
    return item->mouseFocusMode == 1 && item->acceptEnabled && item->mouseSelectable && !item->disabled &&
           item->colour.alpha != 0;
}

void mouseFocusScan(MenuObject* menu)
{
    menu->mouseOver = nullptr;
    for (std::int32_t p = 0; p < menu->pageCount; ++p) {
        MenuPage* page = &menu->pages[p];
        if (page->state == 0)
            continue;
        for (std::int32_t i = 0; i < page->itemCount; ++i) {
            MenuItem* item = &page->items[i];
            if (!menuItemMouseOver(item))
                continue;
            // The first item under the mouse in page and item order ends the scan, even if it
            // cannot take the focus. mouseOver may therefore name an item that is not focusable,
            // and items behind it are not considered.
            menu->mouseOver = item;
            if (mouseFocusAllowed && item != menu->focused && mouseFocusable(item)) {
                MenuItem* target = followRedirect(item);
                // A redirect can lead back to the item that already has the focus. Without this
                // test it would be toggled off and on again at each scan, restarting its commands
                // and its clock.
                if (target != menu->focused) {
                    MenuItem* old = menu->focused;
                    // Set before the toggles, because they run commands at once and those should
                    // already see the new focus.
                    menu->focused = target;
                    if (old)
                        menuToggleFocus(old);
                    menuToggleFocus(target);
                }
            }
            return;
        }
    }
}

void chooseLink(MenuObject* menu, MenuItem* from, MenuItem* link)
{
    menuPlayTick(-0.01f);
    MenuItem* focused = menu->focused;
    const MenuPage* here = focused ? focused->page : from->page;
    // A link within the page is an ordinary focus change with both items toggled. A link to
    // another page only starts the present page leaving; the new page opens later, once the old
    // one reaches state 0.
    if (link->page == here) {
        if (focused)
            menuToggleFocus(focused);
        menu->focused = link;
        menuToggleFocus(link);
    } else {
        // Sent while the old item still has its flag, so that item runs its focused leave list.
        menuSendPageEvent(from->page, 4);
        // The focus now rests on a page that is normally still closed. When the leaving page
        // reaches state 0, menuSendPageEvent finds the focus there and opens that page with code
        // 1.
        menu->focused = link;
        clearPageFocus(link->page);
        // Set directly, because menuToggleFocus changes nothing on a page in state 0. The opening
        // code reads this flag to choose between the focused and unfocused lists.
        link->hasFocus = 1;
    }
    menu->mouseOver = nullptr;
}

void runMessageBoxInput()
{
    if (msgBoxInputFrame == frameCounter)
        return;
    msgBoxInputFrame = frameCounter;
    msgBoxUpdateInput();
}

void updateMousePosition()
{
    // Does nothing in full screen or without a window, and leaves the old position in place if
    // either system call fails.
    if (fullScreen || !appWindow.window)
        return;
    POINT point{};
    if (GetCursorPos(&point) && ScreenToClient(appWindow.window, &point))
        inputSetMousePosition(point.x, point.y);
}

void keyRepeat(MenuObject* menu, ActionMap* maps[2])
{
    for (std::int32_t p = 0; p < 2; ++p) {
        const bool held = menuActionIsDown(maps[p], menuActionUp) || menuActionIsDown(maps[p], menuActionDown) ||
                          menuActionIsDown(maps[p], menuActionLeft) || menuActionIsDown(maps[p], menuActionRight);
        if (!held) {
            // Counter and delay start equal, so the first frame of a hold already counts as a
            // repeat.
            menu->repeatDelay[p] = 60;
            menu->repeatCounter[p] = 60;
            continue;
        }
        const std::int32_t old = menu->repeatCounter[p]++;
        // The counter returns to 0 on a repeat and the delay shrinks by 10 until it reaches 10.
        // From the start values of 60, the first held frame repeats at once and sets the delay to
        // 50; the next repeats follow after 51, 41, 31, 21 and then 11 frames for as long as the
        // key is held.
        if (old >= menu->repeatDelay[p]) {
            if (menu->repeatDelay[p] > 19)
                menu->repeatDelay[p] -= 10;
            menu->repeatCounter[p] = 0;
        }
    }
}

// The input of one player; true when it ended the frame's input.
bool playerInput(MenuObject* menu, ActionMap* map)
{
    MenuItem* focused = menu->focused;
    // When several directions trigger in one frame, the first in this order that has a neighbour
    // wins. Down and right together move down, or right if nothing lies below.
    static const std::int32_t order[4] = {menuActionDown, menuActionUp, menuActionLeft, menuActionRight};
    if (menuActionTriggered(map, menuActionUp) || menuActionTriggered(map, menuActionDown) ||
        menuActionTriggered(map, menuActionLeft) || menuActionTriggered(map, menuActionRight)) {
        for (std::int32_t action : order) {
            if (!menuActionTriggered(map, action) || !focused)
                continue;
            MenuItem* next = action == menuActionDown ? focused->down
                             : action == menuActionUp ? focused->up
                             : action == menuActionLeft ? focused->left
                                                        : focused->right;
            if (!next)
                continue;
            // An item linked to itself uses up the press without a tick or a move.
            if (next != focused) {
                menuPlayTick();
                menuGoToItem(next);
            }
            break;
        }
        // A direction press ends the frame's input even if no move was possible, so an accept in
        // the same frame is ignored and the other player is not asked.
        return true;
    }

    const bool accept = menuActionPressed(map, menuActionAccept);
    const bool click = menuMouseClicked(0);
    const bool clickFocused = click && focused && !focused->disabled && focused->acceptEnabled &&
                              mouseOverItem(focused) && !focused->hidden && focused->mouseSelectable;
    MenuItem* over = menu->mouseOver;
    // Unlike the focused test, this one does not ask for acceptEnabled, so an item that cannot
    // take the focus can still be clicked for its onSelect or its links.
    const bool clickOther = click && over && !over->disabled && over->mouseSelectable && mouseOverItem(over);

    if (!accept && !clickFocused && !clickOther) {
        if (!menuActionPressed(map, menuActionCancel))
            return false;
        if (focused && focused->page->parent) {
            menuPlayTickFlat();
            MenuPage* parent = focused->page->parent;
            // The order matters: the event needs the old page, and menuEnterPage then puts the
            // focus on the parent. When the old page goes from state 5 to 0, the parent opens with
            // code 2, as a return and not a fresh opening.
            menuSendPageEvent(focused->page, 5);
            menu->focused = nullptr;
            menuEnterPage(parent);
        }
        // Cancel is used up even on a page without a parent.
        return true;
    }

    // A click on an item with onSelect comes before the accept handler of the focused item, so
    // only one of the two runs in a frame.
    if (click && over && mouseOverItem(over) && over->onSelect && !over->hidden)
        over->onSelect(over);
    else if (accept && focused && !focused->disabled && focused->acceptEnabled && !focused->hidden &&
             focused->onAccept)
        focused->onAccept(focused);

    // Read again because the handler just called may have changed page or focus, which clears
    // mouseOver.
    over = menu->mouseOver;
    if (click && over && mouseOverItem(over) && !over->hidden && over->pageLink) {
        menuPlayTickFlat();
        MenuPage* target = over->pageLink;
        // The page link leaves with code 5, so its target opens in the return state, unlike an
        // item link, which leaves with code 4.
        if (menu->focused)
            menuSendPageEvent(menu->focused->page, 5);
        menu->focused = nullptr;
        menuEnterPage(target);
        return true;
    }
    // After a click on the item under the mouse the last argument is 0, which keeps menuChooseItem
    // from also choosing the focused item. Otherwise an onSelect already run above could run a
    // second time for the same click.
    menuChooseItem(menu, 1, !clickOther);
    return true;
}

}  // namespace

std::uint8_t menuAllowMouseFocus(std::uint8_t flag)
{
    mouseFocusAllowed = flag;
    return flag;
}

std::uint8_t menuMouseFocusAllowed()
{
    return mouseFocusAllowed;
}

// Passing 0 gives the input back to the pages.
void menuSetInputOwner(std::uintptr_t owner)
{
    inputOwner = owner;
}

std::uintptr_t menuGetInputOwner()
{
    return inputOwner;
}

MenuObject* menuOf(const MenuItem* item)
{
    return item && item->page ? item->page->owner : nullptr;
}

// Gives the clock the command's delay or progress is measured on. The command must have an owner;
// an owner without a page reads as time 0 unless the item clock is used.
float menuCommandClock(const MenuCommand* command)
{
    const MenuItem* owner = command->owner;
    if (command->useItemClock)
        return owner->itemTime;
    return owner->page ? owner->page->stateTime : 0.0f;
}

void menuFrameMaps(ActionMap* maps[2])
{
    // A player without a pad gets the spare map.
    for (std::int32_t p = 0; p < 2; ++p)
        maps[p] = padList[p] ? inputGetPlayerActionMap(p) : inputGetSpareActionMap();
}

float menuEffectsVolume()
{
    return optionsRecord.soundVolume;
}

void menuPlayTick(float volumeOffset)
{
    soundRequestObjectVolume(menuSoundObject, nullptr, nullptr, menuSoundTick, menuEffectsVolume() + volumeOffset);
}

void menuPlayTickFlat()
{
    soundPlay(nullptr, menuSoundTick, tickRange, menuEffectsVolume());
}

bool menuPlayerEnabled(const MenuObject* menu, std::int32_t player)
{
    return menu && player >= 0 && player < 2 && menu->inputDisabled[player] == 0;
}

// A null map, or an action the map does not hold, reads as 0, so callers need not check the map
// first. The three readers below follow the same rule.
std::int32_t menuActionPressed(ActionMap* map, std::int32_t action)
{
    const ActionState* state = map ? map->GetAction(action) : nullptr;
    return state ? state->pressed : 0;
}

std::int32_t menuActionTriggered(ActionMap* map, std::int32_t action)
{
    const ActionState* state = map ? map->GetAction(action) : nullptr;
    return state ? state->triggered : 0;
}

std::int32_t menuActionIsDown(ActionMap* map, std::int32_t action)
{
    const ActionState* state = map ? map->GetAction(action) : nullptr;
    return state ? state->down : 0;
}

std::int32_t menuActionAnalog(ActionMap* map, std::int32_t action)
{
    const ActionState* state = map ? map->GetAction(action) : nullptr;
    return state ? state->analog : 0;
}

// Lets a task use up a press: tasks run before playerInput in the frame, so the page no longer
// sees an action cleared by one of them.
void menuActionClear(ActionMap* map, std::int32_t action)
{
    if (ActionState* state = map ? map->GetAction(action) : nullptr)
        actionStateReset(state);
}

float menuMouseX()
{
    return static_cast<float>(mouseState.x);
}

float menuMouseY()
{
    return static_cast<float>(mouseState.y);
}

bool menuMouseClicked(std::int32_t button)
{
    const ControlState* control = inputGetMouseButton(button);
    return control && control->pressed;
}

bool menuMouseDown(std::int32_t button)
{
    const ControlState* control = inputGetMouseButton(button);
    return control && control->down;
}

float menuMouseHeldSeconds(std::int32_t button)
{
    const ControlState* control = inputGetMouseButton(button);
    if (!control || !control->down)
        return 0.0f;
    // While the button is down its last transition was the press, so the difference is the length
    // of the hold.
    return static_cast<float>(clockTicksToSeconds(clockNow() - control->transitionTime));
}

// The pool is split so that one kind of task cannot use up the slots of another: range 0 has slots
// 0 to 9, range 1 has 10 to 789, and other values take the rest. A full range gives null even if
// the others have room, so callers must check the result.
MenuTask* menuTaskAlloc(MenuObject* menu, std::int32_t range)
{
    if (!menu)
        return nullptr;
    std::int32_t first = 790, last = menuTaskCount - 1;
    if (range == 0) {
        first = 0;
        last = 9;
    } else if (range == 1) {
        first = 10;
        last = 789;
    }
    // Takes the lowest free slot, so slot order says nothing about age; menuRender sorts by page
    // and item for that reason.
    for (std::int32_t i = first; i <= last; ++i) {
        MenuTask* task = &menu->tasks[i];
        if (task->inUse)
            continue;
        *task = MenuTask{};
        // Layer 1 belongs to the first render pass unless the caller changes it.
        task->layer = 1;
        task->inUse = 1;
        return task;
    }
    return nullptr;
}

void menuTaskFree(MenuTask* task)
{
    if (!task)
        return;
    // The release callback runs before the slot is wiped, while the task's fields can still be
    // read.
    if (task->release)
        task->release(task);
    *task = MenuTask{};
}

// Flips the item's own flag and moves it between the two lists of the page's state. It does not
// touch menu->focused, which callers set themselves, and it is a flip, so a second call takes the
// focus away again.
void menuToggleFocus(MenuItem* item)
{
    if (!item || !item->page)
        return;
    item->itemTime = 0.0f;
    MenuListId focused, unfocused;
    // In states 0 and 5 the flag stays as it was and only the clock is reset. Callers that need
    // the focus set on a closed page write hasFocus directly.
    if (!focusLists(item->page->state, &focused, &unfocused))
        return;
    if (item->hasFocus) {
        item->hasFocus = 0;
        // The list being left is made ready for the next change, while the zero-delay commands of
        // the new list start now and the delayed ones follow from runPageCommands.
        resetList(item->lists[focused]);
        startAtOnce(item->lists[unfocused]);
    } else {
        item->hasFocus = 1;
        resetList(item->lists[unfocused]);
        startAtOnce(item->lists[focused]);
    }
}

void menuSendPageEvent(MenuPage* page, std::int32_t code)
{
    // Sending the state a page already has does nothing. The loop is there because closing one
    // page may open another, which is handled as a second round with its own page and code.
    while (page && code != page->state) {
        MenuObject* menu = page->owner;
        menuAllowMouseFocus(1);
        const std::int32_t old = page->state;
        for (std::int32_t i = 0; i < page->itemCount; ++i) {
            MenuItem* item = &page->items[i];
            // Clears the started marks of the state being left, so its commands can run on the
            // next visit. The enter-now list is reset only on leaving state 4 or 5, so its marks
            // outlast the opening and active states.
            switch (old) {
            case 1:
                resetList(item->lists[menuOnEnter]);
                resetList(item->lists[menuOnOpenUnfocused]);
                resetList(item->lists[menuOnOpenFocused]);
                break;
            case 2:
                resetList(item->lists[menuOnEnter]);
                resetList(item->lists[menuOnReturnUnfocused]);
                resetList(item->lists[menuOnReturnFocused]);
                break;
            case 3:
                resetList(item->lists[menuOnActiveUnfocused]);
                resetList(item->lists[menuOnActiveFocused]);
                break;
            case 4:
                resetList(item->lists[menuOnEnterNow]);
                resetList(item->lists[menuOnLeaveUnfocused]);
                resetList(item->lists[menuOnLeaveFocused]);
                break;
            case 5:
                resetList(item->lists[menuOnEnterNow]);
                resetList(item->lists[menuOnBack]);
                break;
            default:
                break;
            }
        }
        // State and clock change before any command starts, so handlers see the new state, and an
        // event they send is compared with it.
        page->state = code;
        page->stateTime = 0.0f;

        MenuPage* followUp = nullptr;
        std::int32_t followCode = 0;
        switch (code) {
        case 0: {
            menuClearPrompts();
            inputBlocked = 1;
            MenuItem* focused = menu ? menu->focused : nullptr;
            // If the focus is on a closed page, that page opens next: with code 2 after a back (5
            // to 0), otherwise with code 1. The page just closed counts too, so closing a page
            // that still holds the focus opens it again.
            if (focused && focused->page && focused->page->state == 0) {
                followUp = focused->page;
                followCode = old == 5 ? 2 : 1;
            }
            break;
        }
        case 1:
        case 2:
            reportOpening(page);
            for (std::int32_t i = 0; i < page->itemCount; ++i) {
                MenuItem* item = &page->items[i];
                // Each item is set up before its own commands start, but the commands of an
                // earlier item run before later items are set up.
                if (item->type >= 0 && item->type < menuItemTypeCount && menuItemInitHandlers[item->type])
                    menuItemInitHandlers[item->type](item);
                // The focus must be settled before the page opens, since the flag picks which list
                // starts.
                if (code == 1)
                    startAtOnce(item->lists[item->hasFocus ? menuOnOpenFocused : menuOnOpenUnfocused]);
                else
                    startAtOnce(item->lists[item->hasFocus ? menuOnReturnFocused : menuOnReturnUnfocused]);
                startAtOnce(item->lists[menuOnEnter]);
                startAtOnce(item->lists[menuOnEnterNow]);
            }
            break;
        case 3:
            // From here on the page takes input.
            logPageEvent("pageReady", page);
            for (std::int32_t i = 0; i < page->itemCount; ++i) {
                MenuItem* item = &page->items[i];
                startAtOnce(item->lists[item->hasFocus ? menuOnActiveFocused : menuOnActiveUnfocused]);
            }
            break;
        case 4:
            inputBlocked = 1;
            for (std::int32_t i = 0; i < page->itemCount; ++i) {
                MenuItem* item = &page->items[i];
                startAtOnce(item->lists[item->hasFocus ? menuOnLeaveFocused : menuOnLeaveUnfocused]);
            }
            break;
        case 5:
            inputBlocked = 1;
            for (std::int32_t i = 0; i < page->itemCount; ++i)
                startAtOnce(page->items[i].lists[menuOnBack]);
            break;
        default:
            break;
        }
        page = followUp;
        code = followCode;
    }
}

// Picks the focused item of a page without changing the page's state. An item that kept its flag
// from an earlier visit comes first, then the first item with a neighbour, then the first with an
// item link, then item 0. An empty page leaves the focus null.
MenuItem* menuEnterPage(MenuPage* page)
{
    if (!page || !page->owner)
        return nullptr;
    MenuObject* menu = page->owner;
    MenuItem* found = nullptr;
    for (std::int32_t i = 0; i < page->itemCount; ++i) {
        MenuItem* item = &page->items[i];
        // Only the first flagged item counts; later flags are cleared.
        if (found) {
            item->hasFocus = 0;
            item->itemTime = 0.0f;
            continue;
        }
        item->itemTime = 0.0f;
        if (item->hasFocus)
            found = item;
    }
    if (found) {
        found = followRedirect(found);
    } else {
        for (std::int32_t i = 0; i < page->itemCount && !found; ++i) {
            MenuItem* item = &page->items[i];
            if (item->up || item->down || item->left || item->right)
                found = item;
        }
        for (std::int32_t i = 0; i < page->itemCount && !found; ++i) {
            if (page->items[i].itemLink)
                found = &page->items[i];
        }
        if (!found && page->itemCount > 0)
            found = &page->items[0];
    }
    menu->focused = found;
    if (found)
        found->hasFocus = 1;
    menu->mouseOver = nullptr;
    return found;
}

void menuCloseOwnPage(MenuItem* item, std::int32_t, std::int32_t)
{
    MenuPage* page = item ? item->page : nullptr;
    if (!page || page->state == 0)
        return;
    // Cleared first, because the change to state 0 would otherwise find the focus on this page and
    // open it again.
    page->owner->focused = nullptr;
    // Closed straight from its enter state the page would keep its enter-now
    // commands started, and their tasks would run on once the set is opened
    // again (dropping the focus of the next opening).
    menuSendPageEvent(page, 4);
    // Comes from state 4, so a page that gets the focus in the meantime opens with code 1.
    menuSendPageEvent(page, 0);
}

MenuItem* menuBackOut(MenuPage* page)
{
    if (!page || !page->owner)
        return nullptr;
    MenuObject* menu = page->owner;
    // With no focused page there is nothing to send back, so the focus is placed on the given page
    // but no page event is sent here.
    if (menu->focused)
        menuSendPageEvent(menu->focused->page, 5);
    menu->focused = nullptr;
    return menuEnterPage(page);
}

// Moves the focus to an item on the same or another page and returns its type, or -1 if the item
// belongs to no menu. The back flag sends the old page code 5 instead of 4, which decides whether
// the new page later opens as a return.
std::int32_t menuFocusItem(MenuItem* item, std::int32_t back)
{
    MenuObject* menu = menuOf(item);
    if (!menu)
        return -1;
    MenuItem* old = menu->focused;
    if (!old || old->page != item->page) {
        if (old)
            menuSendPageEvent(old->page, back ? 5 : 4);
        clearPageFocus(item->page);
        // On a page that runs focus lists the toggle below gives the focus.
        MenuListId f, u;
        // The toggle cannot set the flag in states 0 and 5, so it is set here. Setting it in the
        // other states as well would make the toggle below switch it off.
        if (!focusLists(item->page->state, &f, &u))
            item->hasFocus = 1;
    }
    menu->focused = item;
    // On a page now in state 4 this takes the old item's flag away. In state 5 the toggle leaves
    // the flag alone, so menuEnterPage can find the item again on a later visit.
    if (old && old != item)
        menuToggleFocus(old);
    // Skipped when the item already has the focus, since a toggle would remove it.
    if (!(old == item && item->hasFocus))
        menuToggleFocus(item);
    if (item->type == 12 && item->typeData && static_cast<MenuTextEntryData*>(item->typeData)->editing)
        return 12;
    return item->type;
}

std::int32_t menuGoToItem(MenuItem* item)
{
    return menuFocusItem(item, 0);
}

std::int32_t menuGoBackToItem(MenuItem* item)
{
    return menuFocusItem(item, 1);
}

void menuChooseItem(MenuObject* menu, std::int32_t mouse, std::int32_t focusedFlag)
{
    if (!menu)
        return;
    MenuItem* over = menu->mouseOver;
    if (mouse && menuMouseDown(0) && over && mouseOverItem(over)) {
        // The clicked item first takes the focus, as a scan would give it, and then its link is
        // followed, so chooseLink starts from the new focus.
        if (over != menu->focused && !over->hasFocus && over->acceptEnabled && over->mouseSelectable &&
            over->mouseFocusMode == 1 && over->colour.alpha != 0) {
            MenuItem* target = followRedirect(over);
            MenuItem* old = menu->focused;
            menu->focused = target;
            if (old)
                menuToggleFocus(old);
            menuToggleFocus(target);
        }
        if (over->itemLink && !over->hidden) {
            chooseLink(menu, over, over->itemLink);
            // Returns here so that one click does not follow the focused item's link as well.
            return;
        }
    }
    MenuItem* focused = menu->focused;
    if (focusedFlag && focused) {
        // An item link takes precedence: onSelect is not called here for an item that has both.
        if (focused->itemLink)
            chooseLink(menu, focused, focused->itemLink);
        else if (focused->onSelect)
            focused->onSelect(focused);
    }
}

// In the front end no race is on view: no replay plays or waits, the
// data-log graph and the HUD start the next race in their plain layout.
// (No per-player display words are set here: DECISIONS.md.)
static void clearRaceViewWords()
{
    replayPlaying = 0;
    replayState.available = 0;
    replayState.speedMode = 0;
    dataLog.graphMode = 0;
    timingBoardOnly = 0;
    gaugeExtraSets = 0;
}

void menuObjCode(GenObject* object)
{
    auto* menu = object ? static_cast<MenuObject*>(object->data) : nullptr;
    if (!menu)
        return;
    inputBlocked = 0;
    updateMousePosition();
    ActionMap* maps[2];
    menuFrameMaps(maps);
    if (levelNumber == 0)
        clearRaceViewWords();
    menuApplyVolumes(maps[0], 0);
    menuApplyVolumes(maps[1], 0);
    // An inactive menu goes on only if its activate callback says so; without one, nothing below
    // runs.
    if (!menu->active) {
        // A box opened in a race (an opponent lost) takes its answer there,
        // where no menu is open to take it.
        if (gameState == 2 && msgBoxCount > 0)
            runMessageBoxInput();
        if (!menu->activateCallback || !menu->activateCallback(menu, maps))
            return;
    }
    keyRepeat(menu, maps);
    // The keys take the focus back from the mouse (before the pages' tasks
    // use up their presses).
    for (std::int32_t p = 0; p < 2; ++p) {
        for (std::int32_t action : {menuActionUp, menuActionDown, menuActionLeft, menuActionRight, menuActionAccept,
                                    menuActionCancel}) {
            if (menuActionTriggered(maps[p], action))
                mouseInUse = false;
        }
    }

    // Runs before the task loop, so a task set up by a command here can get its first update in
    // the same frame.
    for (std::int32_t p = 0; p < menu->pageCount; ++p) {
        if (menu->pages[p].state != 0)
            runPageCommands(&menu->pages[p]);
    }
    if (levelNumber == 0 && cameraSlots[0].camera) {
        cameraUpdate(0);
        // The script menus' models stand in front of this camera.
        const Matrix& m = cameraSlots[0].matrixCopy;
        menuCameraFrame.position = m.position;
        menuCameraFrame.right = m.right;
        menuCameraFrame.up = m.up;
        menuCameraFrame.at = m.at;
    }
    menuClearPromptClicks();

    // Walks the slots in order, so a task added during the loop is updated this frame if its slot
    // lies further on, and next frame if it lies behind.
    for (MenuTask& task : menu->tasks) {
        if (task.update)
            task.update(&task, maps);
    }

    const bool blocked = msgBoxAnyOpen() || inputOwner != 0;
    const float mx = menuMouseX(), my = menuMouseY();
    const bool mouseMoved = mx != previousMouse[0] || my != previousMouse[1];
    const bool mouseButton = menuMouseDown(0) || menuMouseDown(1) || menuMouseDown(2);
    if (mouseMoved || mouseButton)
        mouseInUse = true;
    // A resting mouse does not scan, which lets a focus set by the keys stand. The exception is a
    // moved item while the mouse is still in use.
    if (!inputBlocked && !blocked && (mouseMoved || mouseButton || (menuMovedItemFlag && mouseInUse)))
        mouseFocusScan(menu);
    previousMouse[0] = mx;
    previousMouse[1] = my;

    // Checked after the tasks, since they may have changed the page or the focus. Pages take input
    // only in state 3, so presses during opening and leaving do not act on them.
    if (inputBlocked || blocked || !menu->focused || !menu->focused->page || menu->focused->page->state != 3) {
        // Needed on this early way out too: an open box is one of the reasons for getting here,
        // and it still has to receive its answer.
        runMessageBoxInput();
        return;
    }
    for (std::int32_t p = 0; p < 2; ++p) {
        if (menu->inputDisabled[p])
            continue;
        if (playerInput(menu, maps[p]))
            break;
    }
    // Comes last, after the open-box test above, so a press that closes a box does not also act on
    // this menu's page in the same frame.
    runMessageBoxInput();
}

namespace {

// Page index, then item index; tasks of no item of this menu after them.
std::pair<std::int64_t, std::int64_t> taskDrawKey(const MenuObject* menu, const MenuTask* task)
{
    const MenuItem* item = task->item;
    const MenuPage* page = item ? item->page : nullptr;
    // Rejects pages and items outside this menu's arrays before the subtraction below, which is
    // only meaningful within one array.
    if (!page || !menu->pages || page < menu->pages || page >= menu->pages + menu->pageCount || !page->items ||
        item < page->items || item >= page->items + page->itemCount)
        return {INT64_MAX, 0};
    // Pairs compare by page first: item 5 of page 2 gives {2, 5}, which draws after {2, 0} and
    // before {3, 0}.
    return {page - menu->pages, item - page->items};
}

}  // namespace

void menuDrawRaceBoxes()
{
    // Drawn over the race while no menu is open to draw them.
    if (gameState != 2 || msgBoxCount == 0 || msgBoxDrawFrame == frameCounter)
        return;
    msgBoxDrawFrame = frameCounter;
    draw2dSetState(reRENDERSTATEZTESTENABLE, 0);
    draw2dSetState(reRENDERSTATEZWRITEENABLE, 0);
    draw2dSetState(reRENDERSTATEVERTEXALPHAENABLE, 1);
    msgBoxRender();
}

void menuRender(GenObject* object)
{
    auto* menu = object ? static_cast<MenuObject*>(object->data) : nullptr;
    if (!menu || !menu->active)
        return;
    draw2dSetState(reRENDERSTATEZTESTENABLE, 0);
    draw2dSetState(reRENDERSTATEZWRITEENABLE, 0);
    draw2dSetState(reRENDERSTATEVERTEXALPHAENABLE, 1);
    // The menu draws in two passes, told apart by the render list it is on. List 5 draws layers 0
    // to 2 and moves the object to list 38; that pass draws layers 3 to 7 and moves it back, ready
    // for the next frame.
    const bool firstPass = object->renderList == 5;
    const std::int32_t firstLayer = firstPass ? 0 : 3;
    const std::int32_t lastLayer = firstPass ? 2 : 7;
    // Within a layer, items draw in page and item order, whatever task slots
    // they got: a page that opens while the last one's tasks still hold
    // slots would otherwise draw its background over its own items.
    static MenuTask* order[menuTaskCount];
    for (std::int32_t layer = firstLayer; layer <= lastLayer; ++layer) {
        std::int32_t count = 0;
        for (MenuTask& task : menu->tasks)
            if (task.layer == layer && task.draw)
                order[count++] = &task;
        // The sort is stable, so several tasks of one item, and the tasks without an item, keep
        // their slot order.
        std::stable_sort(order, order + count, [menu](const MenuTask* a, const MenuTask* b) {
            return taskDrawKey(menu, a) < taskDrawKey(menu, b);
        });
        for (std::int32_t i = 0; i < count; ++i)
            if (order[i]->layer == layer && order[i]->draw)
                order[i]->draw(order[i]);
    }
    objectSetRenderList(object, firstPass ? 38 : 5);
    // Boxes wait for the second pass, so they lie on top of the menu's layers.
    if (!firstPass && msgBoxDrawFrame != frameCounter) {
        msgBoxDrawFrame = frameCounter;
        msgBoxRender();
    }
    const ColourRGBA shadow{50, 50, 50, 50};
    textSetShadow(0, 3.0f, 3.0f, &shadow);
}
