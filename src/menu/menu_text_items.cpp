// Text items: the label and the button with their draw and scroll task, the
// standard back and select buttons, the text-entry field, and the three
// command kinds that bind actions to focus moves (6, 17 and 21).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "kit/common/event_log.h"
#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/input/pads.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "engine/core/texture.h"
#include "menu/menu_internal.h"
#include "kit/draw2d/message_table.h"
#include "platform/dinput/dinput.h"

// Runs a menu's text items and text-entry fields as tasks. A label or button has one task: its
// update moves the scroll offsets, and its draw applies them after setting up the shared text
// state again. An entry field's task switches between idle and editing: menuTextBeginEdit saves a
// backup, menuTextEntryStep changes the buffer in place, and endEdit keeps the result or copies
// the backup back. The command tasks watch for actions, move the focus or change a prompt, and
// free themselves once their command is no longer started.
std::int32_t menuTextEntryState;
// Up while a field is being edited. hotkeyTask holds still meanwhile, so typing does not set off a
// page's hotkeys.
std::uint8_t menuTextEntryActive;

namespace {

constexpr ColourRGBA black{0, 0, 0, 255};
constexpr float scrollInputFactor = 0.078125f;
constexpr std::int32_t scrollPauseFrames = 40;
// A formatted text gets this much room beyond its format.
constexpr std::size_t formatRoom = 1000;

// The type test guards the cast: typeData of other item kinds has another layout, so they give
// null and callers have to check for it.
MenuTextData* textOf(MenuItem* item)
{
    return item && (item->type == 2 || item->type == 3) ? static_cast<MenuTextData*>(item->typeData) : nullptr;
}

bool isButton(const MenuItem* item)
{
    return item->type == 3;
}

// The item's text box in screen pixels, as the draw lays the text out.
void textBox(const MenuItem* item, const MenuTextData* text, float* left, float* right, float* height)
{
    // The item's x is the left edge for align 0, the right edge for align 3 and the middle for the
    // rest.
    const float W = text->boxWidth * item->scaleX;
    *height = text->boxHeight * item->scaleY;
    *left = item->x;
    *right = item->x + W;
    if (text->align == 3) {
        *left = item->x - W;
        *right = item->x;
    } else if (text->align != 0) {
        // The width is cut to whole pixels before it is halved. A width of 101.6 at x 300 becomes
        // 101 and gives edges of 249.5 and 350.5.
        const float whole = static_cast<float>(static_cast<std::int32_t>(W));
        *left = item->x - (whole - whole / 2.0f);
        *right = item->x + whole / 2.0f;
    }
}

// Sets the starting offset, which textDraw adds to the item's position. Mode 1 scrolls upwards and
// mode 2 to the left; other modes stay at zero.
void resetScroll(MenuItem* item, MenuTextData* text)
{
    text->shown = text->text;
    text->scrollX = text->scrollY = 0.0f;
    if (text->scrollMode == 1) {
        menuApplyTextStyle(item, text, 1);
        // Measured in its own box: the box last set belongs to whatever
        // printed before, and a narrower one wraps the text into more lines.
        float left, right, height;
        textBox(item, text, &left, &right, &height);
        textSetBox(left, right, item->y, item->y + height);
        // Starts the text lower by half its height: a text 400 tall begins 200 below the item's y
        // and climbs from there.
        text->scrollY = textMeasureHeight(text->text) * 0.5f;
    } else if (text->scrollMode == 2) {
        menuApplyTextStyle(item, text, 0);
        // Starts one full text width to the right, from where textScrollTask draws it in by 1 per
        // update.
        text->scrollX = textMeasureWidth(text->text);
    }
}

void textScrollTask(MenuTask* task, MenuMaps maps)
{
    if (menuTaskEndsWithPage(task))
        return;
    MenuItem* item = task->item;
    MenuTextData* text = textOf(item);
    if (!text)
        return;
    if (!text->shown)
        text->shown = text->text;
    // Negative moves the text up, which is the automatic scroll.
    float velocity = -text->scrollSpeed;
    if (text->pauseCountdown > 0) {
        --text->pauseCountdown;
        velocity = 0.0f;
    }
    // Nothing moves until the page is past state 2, although the pause above has already counted
    // down by then.
    if (item->page->state <= 2)
        return;
    if (text->scrollMode == 1) {
        const MenuObject* menu = menuOf(item);
        if (!text->manualScrollOff) {
            for (std::int32_t p = 0; p < 2; ++p) {
                if (!menuPlayerEnabled(menu, p))
                    continue;
                const bool up = menuActionIsDown(maps[p], menuActionScrollUp);
                const bool down = menuActionIsDown(maps[p], menuActionScrollDown);
                if (!up && !down)
                    continue;
                // Renewed for as long as Up is held, so the text rests for another 40 updates
                // after the release before it scrolls by itself again.
                if (up)
                    text->pauseCountdown = scrollPauseFrames;
                // Replaces the automatic speed, even during a pause. With a scrollSpeed of 1, Down
                // at an analog value of 128 gives -128 * 0.078125 = -10, ten times the automatic
                // -1.
                velocity = static_cast<float>(menuActionAnalog(maps[p], menuActionScrollUp) -
                                              menuActionAnalog(maps[p], menuActionScrollDown)) *
                           text->scrollSpeed * scrollInputFactor;
                // Up alone comes out positive and is cut to 0: it holds the text still and does
                // not scroll it back.
                if (velocity > 0.0f)
                    velocity = 0.0f;
                // The first enabled player who holds a scroll action decides; the other is not
                // asked.
                break;
            }
        }
        text->scrollY += frameTimeRaw * velocity;
    } else if (text->scrollMode == 2) {
        // Mode 2 moves by a fixed step per update and takes no account of frame time, scrollSpeed
        // or the pause.
        text->scrollX -= 1.0f;
    }
}

// The left edge and width of a button's selection bar.
void buttonBar(const MenuItem* item, const MenuTextData* text, float textWidth, float* left, float* width)
{
    const float w = text->fixedWidthFlag ? text->fixedWidth : textWidth + 1.0f;
    // Finds the left edge of the words from the alignment; the bar then reaches 12 beyond them at
    // each side. Right-aligned words 100 wide at x 500 give a bar from 388 to 512.
    float x = item->x;
    if (text->align == 1 || text->align == 2)
        x -= w * 0.5f;
    else if (text->align == 3)
        x -= w;
    *left = x - 12.0f;
    *width = w + 24.0f;
}

void textDraw(MenuTask* task)
{
    MenuItem* item = task->item;
    MenuTextData* text = textOf(item);
    if (!text || item->hidden || !item->page || item->page->state == 0)
        return;
    char* formatted = nullptr;
    const char* shown = text->shown ? text->shown : text->text;
    // A format is filled in on each draw, so changed arguments show at once. If the allocation
    // fails, the unformatted text is drawn instead.
    if (text->formatFlag && text->text) {
        const std::size_t size = std::strlen(text->text) + formatRoom;
        formatted = static_cast<char*>(std::malloc(size));
        if (formatted) {
            menuFormatInts(formatted, size, text->text, text->formatArgs, 5);
            shown = formatted;
            // Formatted text does not scroll: whatever the update added is thrown away here.
            text->scrollX = text->scrollY = 0.0f;
        }
    }
    const bool button = isButton(item);
    // Buttons and sideways-scrolling text stay on one line; the rest wraps inside its box.
    menuApplyTextStyle(item, text, button || text->scrollMode == 2 ? 0 : 1);
    textSetPosition(item->x + text->scrollX, item->y + text->scrollY);
    textSetDepth(menuTextDepth(item->z));
    textSetColor(&item->colour);
    textSetTabWidth(item->scaleX * text->styleScaleX * 40.0f);
    float left, right, H;
    textBox(item, text, &left, &right, &H);
    textSetBox(left, right, item->y, item->y + H);
    // The clip is 20 narrower than the box at both ends along the scroll direction, so moving text
    // disappears before it reaches the edge.
    if (text->scrollMode == 2 && text->align == 0)
        textSetClip(left + 20.0f, right - 20.0f, item->y, item->y + H);
    else if (text->scrollMode == 1)
        textSetClip(left, right, item->y + 20.0f, item->y + H - 20.0f);

    if (button) {
        float barLeft, barWidth;
        buttonBar(item, text, textMeasureWidth(shown), &barLeft, &barWidth);
        // An item that can be accepted lights up with the focus; one that cannot lights up under
        // the mouse.
        const bool lit = item->acceptEnabled ? item->hasFocus != 0 : menuItemMouseOver(item) != 0;
        const ColourRGBA white{255, 255, 255, 255};
        menuDrawThreePartBar(barLeft, item->y + text->scrollY + 15.0f, barWidth, 0.0f, lit ? 1 : 0,
                             menuSlotButtonLeft, menuSlotButtonMiddle, menuSlotButtonRight, &white);
        // The text state is set once more after the measuring and the bar, so that the label does
        // not depend on what they leave behind.
        menuApplyTextStyle(item, text, 0);
        textSetPosition(item->x + text->scrollX, item->y + text->scrollY);
        textSetDepth(menuTextDepth(item->z));
        textSetColor(&item->colour);
        textSetBox(left, right, item->y, item->y + H);
    }
    // When the print reports nothing in mode 1, the text goes back to the bottom of its box and
    // the scroll starts over.
    if (!textPrint(shown) && text->scrollMode == 1)
        text->scrollY = text->boxHeight;
    // Still null when nothing was formatted, which free accepts.
    std::free(formatted);
}

// The item's pictures back in their slots, in case another page's took them.
void holdImages(MenuItem* item)
{
    // The sprite slots are shared by all pages, so the item remembers its textures and puts them
    // in again each time it is set up.
    if (MenuTextData* text = textOf(item)) {
        for (std::int32_t i = 0; i < 2; ++i) {
            if (text->markupImages[i])
                spriteSlots[text->markupImageSlots[i]] = text->markupImages[i];
        }
    }
}

void installTextTask(MenuItem* item)
{
    MenuTextData* text = textOf(item);
    MenuTask* task = menuTaskAlloc(menuOf(item), 1);
    if (!task || !text)
        return;
    task->update = textScrollTask;
    task->draw = textDraw;
    // Items with a negative z go on layer 7, the one the prompt bar uses; the others go on 5.
    task->layer = item->z < 0.0f ? 7 : 5;
    task->item = item;
    resetScroll(item, text);
}

// ---- the text-entry field ----

MenuTextEntryData* entryOf(MenuItem* item)
{
    return item && item->type == 12 ? static_cast<MenuTextEntryData*>(item->typeData) : nullptr;
}

bool keyPressed(DWORD scan)
{
    const ControlState* key = inputGetKey(static_cast<std::int32_t>(scan));
    return key && key->changed;
}

bool shiftDown()
{
    const ControlState* left = inputGetKey(static_cast<std::int32_t>(DIK_LSHIFT));
    const ControlState* right = inputGetKey(static_cast<std::int32_t>(DIK_RSHIFT));
    return (left && left->down) || (right && right->down);
}

bool anyPressed(ActionMap* a, ActionMap* b, std::int32_t action)
{
    return menuActionPressed(a, action) || menuActionPressed(b, action);
}

// What the field shows of its text: a mask for each character of a
// password. At most size - 1 characters, terminated.
std::size_t shownText(const MenuTextEntryData* entry, char* out, std::size_t size)
{
    // A missing buffer shows as empty text. A masked field gives one '*' per character, so its
    // length can still be seen.
    const char* source = entry->buffer ? entry->buffer : "";
    std::size_t n = 0;
    for (; source[n] && n + 1 < size; ++n)
        out[n] = entry->masked ? '*' : source[n];
    out[n] = '\0';
    return n;
}

// Leaves editing for the task, both for a confirmed text and for a cancelled one. If the backup
// could not be allocated, cancelling leaves the edited text in place.
void endEdit(MenuTextEntryData* entry, bool keep)
{
    if (!keep && entry->backup && entry->buffer) {
        // The copy may fill all maxLength characters without a terminator, so one is written
        // behind them. The buffer must therefore hold maxLength + 1 bytes.
        std::strncpy(entry->buffer, entry->backup, static_cast<std::size_t>(entry->maxLength));
        entry->buffer[entry->maxLength] = '\0';
        entry->length = static_cast<std::int32_t>(std::strlen(entry->buffer));
    }
    entry->editing = 0;
    // The restored text can be shorter than the edited one, which would leave the cursor past its
    // end.
    entry->cursor = std::min(entry->cursor, entry->length);
    char shown[512];
    // The log gets the text as the field shows it, so a password appears as stars.
    shownText(entry, shown, sizeof shown);
    EventLine("textEntry").add("shown", shown).add("kept", keep ? 1 : 0);
    // 3 stands for a text that was kept and 0 for a cancelled edit; menuTextBeginEdit sets 1.
    menuTextEntryState = keep ? 3 : 0;
    menuTextEndEdit();
    menuAllowMouseFocus(1);
}

void showPrompts(MenuTextEntryData* entry, std::int32_t mode)
{
    // Prompts are written on a change of mode and not on each update. Setting promptMode to 0
    // elsewhere makes the next call write them again.
    if (entry->promptMode == mode)
        return;
    entry->promptMode = mode;
    if (mode == 1) {
        // Other fields leave the page's own prompts as they are while idle.
        if (!entry->nameField)
            return;
        menuSetPrompt(10, "adjust", -1, nullptr, 0, 1.0f);
        menuSetPrompt(11, "scroll choices", -1, nullptr, 0, 1.0f);
        menuSetPrompt(4, "adjust", -1, nullptr, 0, 1.0f);
        menuSetPrompt(5, getMessageString(223), -1, nullptr, 0, 1.0f);
        menuSetPrompt(3, "save driver", menuActionSaveDriver, nullptr, 0, 1.0f);
    } else if (mode == 2) {
        if (entry->nameField) {
            menuSetPrompt(10, "move cursor", -1, nullptr, 0, 1.0f);
            menuSetPrompt(11, "change letter", -1, nullptr, 0, 1.0f);
            menuSetPrompt(3, nullptr, -1, nullptr, 0, 1.0f);
        } else {
            // Drops the page's prompts altogether, so that just confirm and the slot 5 prompt
            // remain while typing.
            menuClearPrompts();
        }
        menuSetPrompt(4, "confirm", -1, nullptr, 0, 1.0f);
        menuSetPrompt(5, getMessageString(224), -1, nullptr, 0, 1.0f);
    }
}

void textEntryTask(MenuTask* task, MenuMaps maps)
{
    if (menuTaskEndsWithPage(task))
        return;
    MenuItem* item = task->item;
    MenuTextEntryData* entry = entryOf(item);
    if (!entry)
        return;
    // Losing the focus in the middle of an edit counts as confirming: the typed text stays.
    if (entry->editing && !item->hasFocus) {
        endEdit(entry, true);
        entry->promptMode = 0;
        return;
    }
    if (!item->hasFocus) {
        entry->promptMode = 0;
        return;
    }
    MenuObject* menu = menuOf(item);
    // A player who is not enabled gets no map here, so that his actions cannot drive the field.
    ActionMap* m0 = menuPlayerEnabled(menu, 0) ? maps[0] : nullptr;
    ActionMap* m1 = menuPlayerEnabled(menu, 1) ? maps[1] : nullptr;
    if (!entry->editing) {
        showPrompts(entry, 1);
        if (!menuItemTakesInput(item))
            return;
        const bool click = menuMouseClicked(0) && menuItemMouseOver(item);
        if (anyPressed(m0, m1, menuActionAccept) || anyPressed(m0, m1, menuActionRight) || click) {
            // The press is used up, or the next update, now in editing, would take the same press
            // as a confirmation and close the field again.
            menuActionClear(m0, menuActionAccept);
            menuActionClear(m1, menuActionAccept);
            menuTextBeginEdit(item);
        }
        return;
    }
    showPrompts(entry, 2);
    // Runs before the confirm and cancel tests, so characters typed in the same frame as accept
    // still go into the text.
    menuTextEntryStep(entry, m0, m1);
    if (anyPressed(m0, m1, menuActionAccept)) {
        menuActionClear(m0, menuActionAccept);
        menuActionClear(m1, menuActionAccept);
        endEdit(entry, true);
        entry->promptMode = 0;
    } else if (anyPressed(m0, m1, menuActionCancel)) {
        // Used up here, so that the press which cancels the edit is not read again as the page's
        // own cancel.
        menuActionClear(m0, menuActionCancel);
        menuActionClear(m1, menuActionCancel);
        endEdit(entry, false);
        entry->promptMode = 0;
    }
}

void textEntryDraw(MenuTask* task)
{
    MenuItem* item = task->item;
    const MenuTextEntryData* entry = entryOf(item);
    if (!entry || item->hidden || !item->page || item->page->state == 0)
        return;
    menuTextEntryDraw(entry, item->x, item->y, item->z, &item->colour, item->hasFocus ? 1 : 0);
}

// Lowers the active flag however the task ends. A page that closes in the middle of an edit would
// otherwise leave hotkeys switched off.
void textEntryRelease(MenuTask*)
{
    menuTextEndEdit();
}

// ---- command kinds 6, 17 and 21 ----

MenuCommand* commandOf(MenuTask* task)
{
    return static_cast<MenuCommand*>(task->param);
}

void moveFocusTo(MenuObject* menu, MenuItem* item)
{
    // The menu's pointer changes before the two toggles, so anything they run already finds the
    // new item there. The old item is toggled first.
    MenuItem* old = menu->focused;
    menu->focused = item;
    if (old)
        menuToggleFocus(old);
    menuToggleFocus(item);
}

void hotkeyTask(MenuTask* task, MenuMaps maps)
{
    MenuCommand* command = commandOf(task);
    if (!command || !command->started) {
        menuTaskFree(task);
        return;
    }
    MenuItem* item = command->owner;
    MenuObject* menu = menuOf(item);
    const std::uintptr_t owner = menuGetInputOwner();
    // Waits without ending the task while the focus is on another page, a text field is being
    // edited, or a different item owns the input.
    if (!menu || !menu->focused || menu->focused->page != item->page || menuTextEntryActive ||
        (owner != 0 && owner != reinterpret_cast<std::uintptr_t>(item)))
        return;
    const std::int32_t action = static_cast<MenuHotkeyData*>(command->data)->action;
    for (std::int32_t p = 0; p < 2; ++p) {
        if (!menuPlayerEnabled(menu, p) || !menuActionPressed(maps[p], action))
            continue;
        MenuPage* page = item->page;
        // Takes the focus off every item of the page. Dropping started also ends the tasks behind
        // those focus commands, since a task such as focusKeysTask frees itself when it finds the
        // flag down.
        for (std::int32_t i = 0; i < page->itemCount; ++i) {
            MenuItem& other = page->items[i];
            other.hasFocus = 0;
            for (MenuListId list : {menuOnActiveFocused, menuOnActiveUnfocused}) {
                for (std::int32_t c = 0; c < other.lists[list].count; ++c)
                    other.lists[list].commands[c].started = 0;
            }
        }
        item->hasFocus = 1;
        // Sent once the item already has the focus, so whatever the event runs sees the new state.
        menuSendPageEvent(page, 4);
        for (std::int32_t c = 0; c < item->lists[menuOnLeaveFocused].count; ++c)
            item->lists[menuOnLeaveFocused].commands[c].started = 0;
        // With a link, the menu's focus goes on to the linked item, whose page has its focus flags
        // and item times reset first so that one item alone is marked.
        if (MenuItem* link = item->itemLink) {
            menu->focused = link;
            for (std::int32_t i = 0; i < link->page->itemCount; ++i) {
                link->page->items[i].hasFocus = 0;
                link->page->items[i].itemTime = 0.0f;
            }
            link->hasFocus = 1;
        }
        menuActionClear(maps[p], action);
        // The hotkey works once per start of its command. The return below keeps the freed task
        // from being used for the second player.
        menuTaskFree(task);
        menuPlayTick();
        return;
    }
}

// Hides a prompt while its condition holds and brings it back afterwards. A condition that is
// missing counts as false, so the prompt then shows.
void conditionalPromptTask(MenuTask* task, MenuMaps maps)
{
    MenuCommand* command = commandOf(task);
    if (!command || !command->started || menuCommandClock(command) >= command->endTime) {
        menuTaskFree(task);
        return;
    }
    auto* data = static_cast<MenuConditionalPromptData*>(command->data);
    if (data->condition && data->condition()) {
        menuSetPrompt(data->slot, nullptr, -1, nullptr, 0, 1.0f);
        // Cleared on each update while the prompt is hidden, for both players, so the action does
        // not work without its prompt.
        menuActionClear(maps[0], data->action);
        menuActionClear(maps[1], data->action);
        // Remembers that the slot was emptied. The prompt is written again once, on the first
        // update without the condition, and later changes to the slot are left alone.
        data->hidden = 1;
    } else if (data->hidden) {
        menuSetPrompt(data->slot, data->text, data->action, nullptr, 0, 1.0f);
        data->hidden = 0;
    }
}

// Without the focus the item listens for actionA and takes the focus. With it, actionB or actionC
// passes the focus to the target, if there is one.
void focusKeysTask(MenuTask* task, MenuMaps maps)
{
    MenuCommand* command = commandOf(task);
    if (!command || !command->started) {
        menuTaskFree(task);
        return;
    }
    auto* data = static_cast<MenuFocusKeysData*>(command->data);
    MenuItem* item = command->owner;
    MenuObject* menu = menuOf(item);
    for (std::int32_t p = 0; p < 2 && menu; ++p) {
        if (!menuPlayerEnabled(menu, p))
            continue;
        if (!item->hasFocus) {
            if (menuActionPressed(maps[p], data->actionA)) {
                moveFocusTo(menu, item);
                menuActionClear(maps[p], data->actionA);
                // One move per update: going on to the second player could send the focus straight
                // off again.
                return;
            }
        } else if (data->target &&
                   (menuActionPressed(maps[p], data->actionB) || menuActionPressed(maps[p], data->actionC))) {
            menuActionClear(maps[p], data->actionB);
            menuActionClear(maps[p], data->actionC);
            moveFocusTo(menu, data->target);
            return;
        }
    }
}

}  // namespace

// Measures with the same wrap, tabs and box that textDraw gives a wrapped label, so the height
// agrees with what is drawn. The two have to be changed together. An item without text gives 0.
float menuTextItemHeight(MenuItem* item)
{
    const MenuTextData* text = item ? textOf(item) : nullptr;
    if (!text || !text->text)
        return 0.0f;
    menuApplyTextStyle(item, text, 1);
    textSetPosition(item->x, item->y);
    textSetTabWidth(item->scaleX * text->styleScaleX * 40.0f);
    float left, right, height;
    textBox(item, text, &left, &right, &height);
    textSetBox(left, right, item->y, item->y + height);
    return textLayoutHeight(text->text);
}

// Covers font, alignment, wrap, scale, shadow and spacing. Position, box, colour, depth and tab
// width are left to the caller, who has to set them before measuring or printing if they matter.
void menuApplyTextStyle(MenuItem* item, const MenuTextData* text, std::int32_t wrap)
{
    textSetFont(text->font);
    textSetAlign(text->align);
    textSetWrap(wrap);
    textSetScale(item->scaleX * text->styleScaleX, item->scaleY * text->styleScaleY);
    // The shadow fades with the item: a list that fades a row out by its
    // alpha must not leave the row's shadow behind.
    const ColourRGBA shade{black.red, black.green, black.blue, item->colour.alpha};
    textSetShadow(text->shadow, text->shadowX, text->shadowY, &shade);
    textSetLineSpacing(1.0f);
    textClearHighlight();
}

// Takes over the caller's reference to the texture in both outcomes: on success the item holds it
// until menuTextRelease, on failure it is released here. The caller must not release it again.
bool menuTextAddImage(MenuTextData* text, std::int32_t slot, Texture* texture)
{
    if (!texture)
        return false;
    // Bad arguments end the loop before its first pass and so share the release below with the
    // case where both places are taken.
    for (std::int32_t i = 0; text && slot >= 0 && slot < spriteSlotCount && i < 2; ++i) {
        if (text->markupImages[i])
            continue;
        text->markupImages[i] = texture;
        text->markupImageSlots[i] = slot;
        spriteSlots[slot] = texture;
        return true;
    }
    textureRelease(texture);
    return false;
}

// The pictures go back first, since installing the task may already measure the text.
void menuLabelInit(MenuItem* item)
{
    holdImages(item);
    installTextTask(item);
}

void menuButtonInit(MenuItem* item)
{
    holdImages(item);
    installTextTask(item);
}

void menuTextRelease(MenuItem* item)
{
    MenuTextData* text = textOf(item);
    if (!text)
        return;
    // The pointers are set to null after freeing, so a second call finds nothing left to do.
    std::free(text->ownedText);
    text->ownedText = nullptr;
    for (std::int32_t i = 0; i < 2; ++i) {
        Texture* texture = text->markupImages[i];
        if (!texture)
            continue;
        // A slot whose texture another holder keeps stays filled.
        Texture*& slot = spriteSlots[text->markupImageSlots[i]];
        // Tested before the release, while refCount can still be read. A count of 1 means this
        // item is the last holder, and the slot would be left pointing at a texture that is gone.
        if (slot == texture && texture->refCount <= 1)
            slot = nullptr;
        textureRelease(texture);
        text->markupImages[i] = nullptr;
    }
}

void menuCmdRestartScroll(MenuCommand* command)
{
    MenuItem* item = command->owner;
    if (MenuTextData* text = textOf(item))
        resetScroll(item, text);
}

void menuSelectButtonPress(MenuItem* item)
{
    menuChooseItem(menuOf(item), 1, 1);
}

// Needs both the mask bit and some text: a prompt set to an empty string counts as hidden.
std::int32_t menuSelectButtonVisible(MenuItem*)
{
    return menuPrompts.text[4][0] && (menuPrompts.mask & (1u << 4)) ? 1 : 0;
}

namespace {

void refreshButton(MenuItem* item, const char* text)
{
    MenuTextData* data = textOf(item);
    if (!data)
        return;
    // Keeps the pointer and not a copy, so the text must outlive the item. For a prompt it points
    // into the global slot, whose words can change under the button.
    data->text = text;
    data->shown = text;
    menuApplyTextStyle(item, data, data->align == 2 ? 1 : 0);
    const float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
    // Three screens wide, so the words are measured without being broken at a box edge.
    textSetBox(-w, 2.0f * w, -h, 2.0f * h);
    data->measuredWidth = textMeasureWidth(text) + 1.0f;
    data->measuredHeight = textMeasureHeight(text);
    // Cut to whole pixels; the 1 added above keeps the item at least as wide as its words.
    item->width = static_cast<std::int32_t>(data->measuredWidth);
    item->height = static_cast<std::int32_t>(data->measuredHeight);
}

}  // namespace

void menuSelectButtonRefresh(MenuItem* item, std::int32_t, std::int32_t)
{
    // Without a prompt in slot 4 the button keeps its place but has no words.
    refreshButton(item, menuPrompts.mask & (1u << 4) ? menuPrompts.text[4] : "");
}

void menuBackButtonRefresh(MenuItem* item, std::int32_t, std::int32_t)
{
    // Without a prompt in slot 5 it falls back on message 223, the same words showPrompts gives
    // that slot for an idle name field.
    refreshButton(item, menuPrompts.mask & (1u << 5) ? menuPrompts.text[5] : getMessageString(223));
}

// ---- text entry ----

void menuTextEntryInit(MenuItem* item)
{
    MenuTextEntryData* entry = entryOf(item);
    MenuTask* task = menuTaskAlloc(menuOf(item), 1);
    if (!task || !entry)
        return;
    task->update = textEntryTask;
    task->draw = textEntryDraw;
    task->release = textEntryRelease;
    task->layer = 5;
    task->item = item;
    entry->cursor = 0;
    entry->editing = 0;
    entry->blink = 0;
    // Makes the first update with the focus write the prompts.
    entry->promptMode = 0;
    // Selecting the item opens the field too, besides the presses that textEntryTask watches for.
    item->onSelect = menuTextBeginEdit;
}

// Frees the backup alone; the buffer is not released here.
void menuTextEntryRelease(MenuItem* item)
{
    if (MenuTextEntryData* entry = entryOf(item)) {
        std::free(entry->backup);
        entry->backup = nullptr;
    }
}

void menuTextBeginEdit(MenuItem* item)
{
    MenuTextEntryData* entry = entryOf(item);
    if (!entry || !entry->buffer)
        return;
    // A backup can be left from an earlier edit, as endEdit does not free it.
    std::free(entry->backup);
    entry->length = static_cast<std::int32_t>(std::strlen(entry->buffer));
    entry->backup = static_cast<char*>(std::malloc(static_cast<std::size_t>(entry->length) + 1));
    // Copies the terminator as well, so a text of 5 characters takes 6 bytes.
    if (entry->backup)
        std::memcpy(entry->backup, entry->buffer, static_cast<std::size_t>(entry->length) + 1);
    entry->editing = 1;
    entry->cursor = entry->length;
    entry->blink = 0;
    // A driver's name is typed whole: the first key replaces the name shown
    // ("Player" at first), a move of the cursor keeps it for editing.
    entry->replaceOnType = entry->nameField ? 1 : 0;
    menuTextEntryState = 1;
    menuTextEntryActive = 1;
    MenuObject* menu = menuOf(item);
    // Just one field may take the typing: if another entry field still has the menu's focus, its
    // editing is stopped, and its text stays as typed.
    if (menu && menu->focused && menu->focused != item) {
        if (MenuTextEntryData* other = entryOf(menu->focused))
            other->editing = 0;
    }
    // Keeps the mouse from moving the focus during the edit, which would end it; endEdit allows it
    // again.
    menuAllowMouseFocus(0);
}

void menuTextEndEdit()
{
    menuTextEntryActive = 0;
}

void menuTextEntryStep(MenuTextEntryData* entry, ActionMap* map0, ActionMap* map1)
{
    if (!entry || !entry->buffer || entry->maxLength < 0)
        return;
    char* text = entry->buffer;
    // Measured afresh on each step, in case the text was changed from outside. The search stops
    // after maxLength + 1 bytes, the size the buffer must have.
    entry->length = static_cast<std::int32_t>(strnlen(text, static_cast<std::size_t>(entry->maxLength) + 1));
    // Everything below relies on the cursor lying between 0 and length.
    entry->cursor = std::clamp(entry->cursor, 0, entry->length);
    const std::int32_t lengthBefore = entry->length;
    // Holds the start of the text as it was, for the comparison at the end that decides whether to
    // log.
    char before[64];
    std::strncpy(before, text, sizeof before);
    const char* charset = entry->charset ? entry->charset : menuAllowedChars;
    // Every character typed since the last frame, in order.
    for (std::int32_t typed = inputGetTypedChar(); typed != 0; typed = inputGetTypedChar()) {
        // Turns letters into capitals while Shift is held; toupper leaves digits and signs
        // unchanged. This comes before the charset test, so the capital must be in the set.
        if (typed > 0 && typed < 256 && shiftDown())
            typed = std::toupper(typed);
        if (entry->replaceOnType) {
            // The test for a value above 0 matters because strchr also finds the terminator, so a
            // 0 would pass as an allowed character.
            const bool typing = typed == '\b' || (typed > 0 && typed < 256 && std::strchr(charset, typed));
            if (typing) {
                text[0] = '\0';
                entry->length = entry->cursor = 0;
                entry->replaceOnType = 0;
                // Backspace has done its work by emptying the field. A letter goes on and becomes
                // the first character of the new text.
                if (typed == '\b')
                    continue;
            }
        }
        if (typed == '\b' && entry->cursor > 0) {
            // Moves the tail together with its terminator. In "abcd" with the cursor at 2, the 3
            // bytes of "cd" and its end go to index 1, giving "acd" with the cursor at 1.
            std::memmove(text + entry->cursor - 1, text + entry->cursor,
                         static_cast<std::size_t>(entry->length - entry->cursor) + 1);
            --entry->cursor;
            --entry->length;
        } else if (typed > 0 && typed < 256 && std::strchr(charset, typed)) {
            const char c = static_cast<char>(typed);
            // Overwriting inside the text leaves the length alone, so it works in a full field
            // too; inserting into a full field drops the character.
            if (entry->overwrite && entry->cursor < entry->length) {
                text[entry->cursor++] = c;
            } else if (entry->length < entry->maxLength) {
                // Overwrite at the end of the text appends: the terminator stays.
                std::memmove(text + entry->cursor + 1, text + entry->cursor,
                             static_cast<std::size_t>(entry->length - entry->cursor) + 1);
                text[entry->cursor++] = c;
                ++entry->length;
            }
        }
    }
    // Moving the cursor shows that the old text is to be edited, so the next key no longer
    // replaces it.
    if (entry->replaceOnType && (keyPressed(DIK_LEFT) || keyPressed(DIK_RIGHT) ||
                                 anyPressed(map0, map1, menuActionHome) || anyPressed(map0, map1, menuActionEnd)))
        entry->replaceOnType = 0;
    if (anyPressed(map0, map1, menuActionInsertToggle))
        entry->overwrite = !entry->overwrite;
    if (anyPressed(map0, map1, menuActionDeleteChar) && entry->cursor < entry->length) {
        // The count takes in the terminator: in "abcd" with the cursor at 1, 3 bytes move from
        // index 2 to 1 and leave "acd". The cursor stays where it is.
        std::memmove(text + entry->cursor, text + entry->cursor + 1,
                     static_cast<std::size_t>(entry->length - entry->cursor));
        --entry->length;
    }
    if (anyPressed(map0, map1, menuActionHome))
        entry->cursor = 0;
    if (anyPressed(map0, map1, menuActionEnd))
        entry->cursor = entry->length;
    if (keyPressed(DIK_LEFT) && entry->cursor > 0)
        --entry->cursor;
    if (keyPressed(DIK_RIGHT) && entry->cursor < entry->length)
        ++entry->cursor;
    // Counts from -20 to 20 and starts over. The cursor is drawn from 0 upwards, so it is visible
    // for 21 steps and hidden for 20.
    if (++entry->blink > 20)
        entry->blink = -20;
    // What a field holds as it changes, for scripted runs (a masked field
    // shows its length only).
    if (entry->length != lengthBefore || std::strncmp(text, before, sizeof before) != 0) {
        EventLine line("textField");
        line.add("length", entry->length);
        if (!entry->masked)
            line.add("text", text);
    }
}

void menuTextEntryDraw(const MenuTextEntryData* entry, float x, float y, float depth, const ColourRGBA* colour,
                       std::int32_t focused)
{
    if (!entry)
        return;
    const float width = entry->fieldWidth > 0.0f ? entry->fieldWidth : 200.0f;
    const float margin = entry->margin;
    textSetFont(0);
    textSetAlign(0);
    textSetWrap(0);
    textSetScale(1.0f, 1.0f);
    const float lineHeight = menuSpaceHeight();
    // Each of the three bar parts has its pictures next to each other; adding 1 picks the one for
    // editing.
    const std::int32_t lift = entry->editing ? 1 : 0;
    const ColourRGBA white{255, 255, 255, 255};
    menuDrawThreePartBar(x - margin, y + lineHeight * 0.5f, width + 2.0f * margin, 0.0f,
                         entry->editing || focused ? 1 : 0, menuSlotTextFieldFirst + lift,
                         menuSlotTextFieldFirst + 3 + lift, menuSlotTextFieldFirst + 6 + lift, &white);
    char shown[512];
    const std::size_t n = shownText(entry, shown, sizeof shown);
    const float sw = static_cast<float>(screenWidth), sh = static_cast<float>(screenHeight);
    // Box and clip both end at the field's width, so a long text is cut off there and does not run
    // over the bar.
    textSetBox(x, x + width, -sh, 2.0f * sh);
    textSetClip(x, x + width, -sh, 2.0f * sh);
    textSetDepth(menuTextDepth(depth));
    textSetColor(colour);
    textSetPosition(x, y);
    textPrint(shown);
    if (entry->editing && entry->blink >= 0) {
        // Keeps the copy within the characters that are really shown, since the cursor may stand
        // beyond what fits into the array.
        const std::size_t at = std::min(n, static_cast<std::size_t>(std::max(0, entry->cursor)));
        char prefix[512];
        std::memcpy(prefix, shown, at);
        prefix[at] = '\0';
        textSetBox(-sw, 2.0f * sw, -sh, 2.0f * sh);
        // The cursor's place comes from the shown characters, so in a masked field it follows the
        // stars and not the hidden letters. The wide box above keeps the prefix on one line.
        const float cx = x + textMeasureWidth(prefix);
        textSetBox(x, x + width + 2.0f, -sh, 2.0f * sh);
        textSetPosition(cx, y);
        // The cursor's shape tells the typing mode: an underscore for overwriting, a bar for
        // inserting.
        textPrint(entry->overwrite ? "_" : "|");
    }
}

// ---- command kinds 6, 17, 21 ----

void menuCmdHotkey(MenuCommand* command)
{
    MenuTask* task = menuTaskAlloc(menuOf(command->owner), 2);
    if (!task)
        return;
    task->update = hotkeyTask;
    task->param = command;
    task->item = command->owner;
}

void menuCmdConditionalPrompt(MenuCommand* command)
{
    MenuTask* task = menuTaskAlloc(menuOf(command->owner), 0);
    if (!task)
        return;
    // Starting as hidden makes the first update write the prompt if the condition does not hold,
    // so the command needs no separate first showing.
    static_cast<MenuConditionalPromptData*>(command->data)->hidden = 1;
    task->update = conditionalPromptTask;
    task->param = command;
    task->item = command->owner;
}

void menuCmdFocusKeys(MenuCommand* command)
{
    MenuTask* task = menuTaskAlloc(menuOf(command->owner), 1);
    if (!task)
        return;
    task->update = focusKeysTask;
    // The task reads the command on each update, so the command has to stay in place for as long
    // as the task runs.
    task->param = command;
    task->item = command->owner;
}
