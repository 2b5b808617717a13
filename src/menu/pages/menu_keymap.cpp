// The key-mapping page: one row per game action (1 to 40) with the action's
// name and its four bindings. A selected cell takes the next key, mouse
// button, mouse movement or controller input as its binding; a binding can be
// cleared, all can go back to the defaults; accepting keeps the map in the
// options, cancelling restores the map found on entry. Beside it the
// scrolling list the page draws its rows with.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/input/input_devices.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "kit/settings/options_record.h"
#include "engine/core/texture.h"
#include "menu/menu_internal.h"
#include "kit/draw2d/message_table.h"
#include "menu/pages/menu_pages.h"
#include "menu/pages/pages_internal.h"
#include "platform/dinput/dinput.h"

using namespace menupages;

// One KeyMapState holds everything the page's routines share: the selected row and column, the
// scroll position, the layout and whether a cell is waiting for input. keyMapResetLayout prepares
// it on entry and keeps a copy of the bindings; keyMapListItem then starts a task whose update
// either browses or captures and whose draw paints the result. Edits go straight into the player's
// action map, so cancelling copies the saved map back, while accepting writes the map to the
// options record. The list functions at the end know nothing of bindings: they manage scrolling
// and hand each visible row to a callback.
KeyMapState keyMap;
// Loaded by keyMapResetLayout and used by the list's drawing and input. While it is null the list
// has no arrows, either to see or to click.
Texture* menuScrollArrowTexture;

// The pointer is cleared so that the next keyMapResetLayout loads the texture again.
void menuScrollArrowRelease()
{
    if (menuScrollArrowTexture)
        textureRelease(menuScrollArrowTexture);
    menuScrollArrowTexture = nullptr;
}

namespace {

constexpr std::uint32_t keyMapItemId = 0xABDAE0;
constexpr std::uint32_t controllerPageId = 0xABDE71;
constexpr std::int32_t rowHeight = 32;
constexpr std::int32_t headerHeight = 46;
constexpr std::int32_t clearAction = menuActionDeleteChar;
// The same code is given to the prompt in slot 3 and tested in browse, so the two must stay equal.
constexpr std::int32_t defaultsAction = 63;
constexpr std::int32_t captureMessage = 175;
// How long the mouse button must be down on an arrow before the list scrolls by itself.
constexpr float arrowRepeatSeconds = 0.4f;
// The cells are three-part bars in three looks (k: 0 plain, 1 selected, 2
// taking an input): our menu art has them as the text field's pieces.
constexpr std::int32_t barLeft = menuSlotTextFieldFirst;
constexpr std::int32_t barMiddle = menuSlotTextFieldFirst + 3;
constexpr std::int32_t barRight = menuSlotTextFieldFirst + 6;
// A mouse movement binds when it ran this many polls, this far, and the
// other axis stayed nearly still.
constexpr std::int32_t axisPolls = 6;
constexpr float axisDistance = 151.0f;
constexpr float axisStillness = 10.0f;

const ColourRGBA nameSelected{255, 255, 0, 255};
const ColourRGBA nameNormal{160, 160, 0, 255};
const ColourRGBA cellNormal{160, 160, 160, 255};
const ColourRGBA arrowGrey{127, 127, 127, 255};

// The rows are placed relative to this item. Without one, listX and listY fall back to 0.
MenuItem* listItem;

// Any playerMap other than 1 selects the first map, so the index stays within the two.
ActionMap& editedMap()
{
    return playerActionMaps[keyMap.playerMap == 1 ? 1 : 0];
}

float listX()
{
    return listItem ? listItem->x + 20.0f : 0.0f;
}

// The rows begin 58 below the item: a margin of 12 and the header of 46. keyMapResetLayout adds
// the same 58 to the panel's height.
float listY()
{
    return listItem ? listItem->y + 12.0f + static_cast<float>(headerHeight) : 0.0f;
}

float listWidth()
{
    return static_cast<float>(keyMap.nameWidth + 4 * keyMap.bindingWidth);
}

float listHeight()
{
    return static_cast<float>(keyMap.visibleRows * rowHeight);
}

// A negative scale marks a cell whose text has not been fitted. keyMapRowDraw leaves such a cell
// blank and keyMapRowHit measures it, so the caller must also set keyMap.redraw to have the row
// callback run.
void resetCell(std::int32_t row, std::int32_t slot)
{
    if (row >= 0 && row < keyMapRows && slot >= 0 && slot < 4)
        keyMap.cellScale[row][slot] = -1.0f;
}

void resetAllCells()
{
    for (auto& row : keyMap.cellScale)
        for (float& scale : row)
            scale = -1.0f;
    keyMap.redraw = 1;
}

// Tells a key that went down just now from one that is being held, which keyDown reports.
bool keyNewlyPressed(std::int32_t scan)
{
    const ControlState* key = inputGetKey(scan);
    return key && key->pressed;
}

bool keyDown(std::int32_t scan)
{
    const ControlState* key = inputGetKey(scan);
    return key && key->down;
}

// Compares with the position stored at the end of the last input pass. It lets the pointer take
// the selection only when it moves, so a resting mouse does not undo the arrow keys.
bool mouseMoved()
{
    return menuMouseX() != keyMap.mouseX || menuMouseY() != keyMap.mouseY;
}

void rememberMouse()
{
    keyMap.mouseX = menuMouseX();
    keyMap.mouseY = menuMouseY();
}

// Puts back the three prompts that keyMapBuildPage sets up and capture partly removes.
void browsingPrompts()
{
    menuSetPrompt(5, getMessageString(224), -1, nullptr, 0, 1.0f);
    menuSetPrompt(3, getMessageString(174), defaultsAction, nullptr, 0, 1.0f);
    menuSetPrompt(2, getMessageString(219), -1, nullptr, 0, 1.0f);
}

void leavePage(MenuItem* item)
{
    if (item && item->page)
        menuBackOut(item->page->parent);
}

// ---- the row callbacks ----

// Hit test of one visible row: which cell the pointer is over, and whether
// it was clicked; bound cells get their text fitted.
void keyMapRowHit(std::int32_t row, float x, float y, float, float h, std::int32_t* clicked)
{
    // The row callback also runs just to fit text, for example after a scroll. Without movement or
    // a click the pointer is ignored then.
    const bool test = mouseMoved() || menuMouseClicked(0);
    const float w0 = static_cast<float>(keyMap.nameWidth), w1 = static_cast<float>(keyMap.bindingWidth);
    // Column 0 is the action's name, and columns 1 to 4 are binding slots 0 to 3.
    if (test && menuMouseInRect(x, y, w0, h, 1, 1)) {
        keyMap.row = row;
        keyMap.column = 0;
        if (menuMouseClicked(0) && clicked)
            *clicked = 1;
    }
    ActionMap& map = editedMap();
    for (std::int32_t c = 0; c < 4; ++c) {
        const float cx = x + w0 + static_cast<float>(c) * w1;
        const bool capturingHere = keyMap.capturing && keyMap.row == row && keyMap.column == c + 1;
        BindingCode code = 0;
        // Rows count from 0 but actions from 1, hence row + 1. The measuring is done once per
        // cell; the result stays until the cell is reset.
        if (!capturingHere && keyMap.cellScale[row][c] < 0.0f && map.GetBinding(row + 1, c, &code)) {
            const char* name = inputGetBindingName(code);
            menuResetTextStyle();
            const float width = name ? textMeasureWidth(name) : 0.0f;
            float scale = 1.0f;
            // Shrinks by a tenth at a time until the text fits between the margins of 4 on either
            // side. A name 150 wide in a column of 108 has 100 to fit into and ends at 0.9 to the
            // fourth, about 0.656. The lower limit stops the loop for very long names.
            while (width * scale > w1 - 8.0f && scale > 0.1f)
                scale *= 0.9f;
            keyMap.cellScale[row][c] = scale;
        }
        if (test && menuMouseInRect(cx, y, w1, h, 1, 1)) {
            keyMap.row = row;
            keyMap.column = c + 1;
            if (menuMouseClicked(0) && clicked)
                *clicked = 1;
        }
    }
}

void printInBox(const char* text, float left, float right, float centreY, std::int32_t align, float scale,
                const ColourRGBA& colour)
{
    menuResetTextStyle();
    // Multiplies the scale that the reset has just set, so it has to follow it.
    textSetScale(textState.scaleX * scale, textState.scaleY * scale);
    const float sh = static_cast<float>(screenHeight);
    // The box reaches a screen height beyond the top and bottom, so the text is limited sideways
    // only.
    textSetBox(left, right, -sh, 2.0f * sh);
    textSetClip(left, right, -sh, 2.0f * sh);
    textSetAlign(align);
    textSetWrap(0);
    textSetColor(&colour);
    textSetDepth(0.0f);
    // Read after scaling, so that shrunken text is still centred on the row.
    const float height = menuSpaceHeight();
    textSetPosition(align == 0 ? left : (left + right) * 0.5f, centreY - height * 0.5f);
    textPrint(text);
}

void keyMapRowDraw(std::int32_t row, float x, float y, float, float h, std::int32_t*)
{
    const float w0 = static_cast<float>(keyMap.nameWidth), w1 = static_cast<float>(keyMap.bindingWidth);
    const float centreY = y + h * 0.5f;
    const bool rowSelected = keyMap.row == row;
    const bool nameLit = rowSelected && keyMap.column == 0 && !keyMap.capturing;
    menuDrawThreePartBar(x, centreY, w0, h, nameLit ? 1 : 0, barLeft, barMiddle, barRight, &white);
    printInBox(actionGetName(row + 1), x + 4.0f, x + w0 - 4.0f, centreY, 0, 1.0f,
               rowSelected && keyMap.column == 0 ? nameSelected : nameNormal);

    ActionMap& map = editedMap();
    for (std::int32_t c = 0; c < 4; ++c) {
        const float cx = x + w0 + static_cast<float>(c) * w1;
        const bool selected = rowSelected && keyMap.column == c + 1;
        const bool capturingHere = selected && keyMap.capturing;
        // Picks the bar look: the three bar pieces are offset by the same k, so they change
        // together.
        const std::int32_t k = capturingHere ? 2 : selected ? 1 : 0;
        menuDrawThreePartBar(cx, centreY, w1, h, 0, barLeft + k, barMiddle + k, barRight + k, &white);
        const ColourRGBA& colour = selected ? white : cellNormal;
        if (capturingHere) {
            // A blinking mark: the second half of every half second.
            if (gameTimeMs % 500 > 250)
                printInBox("_", cx + 4.0f, cx + w1 - 4.0f, centreY, 2, 1.0f, colour);
            continue;
        }
        BindingCode code = 0;
        const float scale = keyMap.cellScale[row][c];
        // An unfitted or unbound cell shows its bar without text.
        if (scale < 0.0f || !map.GetBinding(row + 1, c, &code))
            continue;
        if (const char* name = inputGetBindingName(code))
            printInBox(name, cx + 4.0f, cx + w1 - 4.0f, centreY, 2, scale, colour);
    }
}

// ---- the tasks of the list item ----

void browse(MenuItem* item, ActionMap* input)
{
    ActionMap& map = editedMap();
    keyMap.description = actionGetDescription(keyMap.row + 1);
    // The column stays within 0 to 4, from the name to the last binding.
    if (keyMap.column >= 1 && menuActionTriggered(input, menuActionLeft)) {
        --keyMap.column;
        menuPlayTickFlat();
    } else if (keyMap.column < 4 && menuActionTriggered(input, menuActionRight)) {
        ++keyMap.column;
        menuPlayTickFlat();
    }
    // Nothing happens on the name column or on an empty cell.
    if (keyMap.column >= 1 && menuActionPressed(input, clearAction) &&
        map.HasBinding(keyMap.row + 1, keyMap.column - 1)) {
        menuPlayTickFlat();
        map.Unbind(keyMap.row + 1, keyMap.column - 1);
        resetCell(keyMap.row, keyMap.column - 1);
        keyMap.redraw = 1;
    }
    if (menuActionPressed(input, defaultsAction)) {
        menuPlayTickFlat();
        // The defaults go into the map being edited, not the options, so cancelling can still undo
        // them.
        actionMapBindDefaults(keyMap.playerMap, 0);
        resetAllCells();
    }

    std::int32_t clicked = 0;
    // Besides mouse activity, a pending redraw makes the callback run, which is what fits the
    // cells reset above. The flag is therefore cleared only after the list call.
    const bool callRows = mouseMoved() || menuMouseClicked(0) || keyMap.redraw;
    menuScrollListInput(0, listX(), listY(), listWidth(), listHeight(), keyMapRows, &keyMap.row, &keyMap.first,
                        static_cast<float>(rowHeight), keyMapRowHit, true, &keyMap.arrowHold, true, callRows, true,
                        &clicked);
    keyMap.redraw = 0;

    // Left Shift with either Enter key does the same as a click on the prompt in slot 2. It is
    // checked before the plain accept, so that the combination leaves the page instead of starting
    // a capture.
    const bool shiftEnter =
        keyDown(DIK_LSHIFT) && (keyNewlyPressed(DIK_RETURN) || keyNewlyPressed(DIK_NUMPADENTER));
    if (menuPromptSlotClicked(2) || shiftEnter) {
        // Goes through the whole map, not just the rows shown, and writes 0 for unused slots so
        // that no old code remains in the record.
        for (std::int32_t action = 0; action < actionMapSize; ++action) {
            for (std::int32_t slot = 0; slot < actionBindingSlots; ++slot) {
                BindingCode code = 0;
                const bool used = map.GetBinding(action, slot, &code);
                optionsRecord.bindingUsed[action][slot] = used ? 1 : 0;
                optionsRecord.bindingCodes[action][slot] = used ? code : 0;
            }
        }
        // The press is used up before leaving, so that code reading the map later does not act on
        // it again.
        menuActionClear(input, menuActionAccept);
        leavePage(item);
        return;
    }
    const bool accept = menuActionPressed(input, menuActionAccept) != 0;
    // Cancel is looked at only when nothing was chosen in this pass.
    if (!clicked && !accept) {
        if (menuActionPressed(input, menuActionCancel)) {
            menuPlayTickFlat();
            // Puts back the copy that keyMapResetLayout took on entry, which undoes edits,
            // clearings and defaults together.
            map.Copy(keyMappingActionMap);
            menuActionClear(input, menuActionCancel);
            leavePage(item);
        }
        return;
    }
    // On a binding cell the capture replaces that cell, bound or not, and the selection stays
    // there afterwards.
    if (keyMap.column >= 1) {
        menuPlayTickFlat();
        keyMap.clearAfterCapture = 0;
        keyMap.capturing = 1;
    } else {
        // On the name, the capture goes to the first free slot: with slots 0 and 1 bound, column 3
        // starts to wait. If no slot is free, nothing starts. clearAfterCapture sends the
        // selection back to the name at the end.
        for (std::int32_t slot = 0; slot < actionBindingSlots; ++slot) {
            if (map.HasBinding(keyMap.row + 1, slot))
                continue;
            menuPlayTickFlat();
            keyMap.column = slot + 1;
            keyMap.clearAfterCapture = 1;
            keyMap.capturing = 1;
            break;
        }
    }
    menuActionClear(input, menuActionAccept);
}

// Accept and cancel are cleared because the input just bound may itself be one of them; otherwise
// browsing would react to the key the player meant as a binding.
void endCapture(ActionMap* input)
{
    if (keyMap.clearAfterCapture)
        keyMap.column = 0;
    keyMap.capturing = 0;
    menuActionClear(input, menuActionAccept);
    menuActionClear(input, menuActionCancel);
    browsingPrompts();
}

void capture(ActionMap* input)
{
    keyMap.description = getMessageString(captureMessage);
    menuSetPrompt(5, getMessageString(224), -1, nullptr, 0, 1.0f);
    menuSetPrompt(3, nullptr, -1, nullptr, 0, 1.0f);
    menuSetPrompt(2, nullptr, -1, nullptr, 0, 1.0f);
    // Tested before any input is read, since the click on this prompt would otherwise be captured
    // as a mouse button.
    if (menuPromptSlotClicked(5)) {
        menuPlayTickFlat();
        endCapture(input);
        return;
    }
    std::uint32_t code = 0;
    // Until something qualifies, the page stays in this state and the routine runs again at the
    // next update.
    if (!keyMapCaptureBinding(&code))
        return;
    menuPlayTickFlat();
    ActionMap& map = editedMap();
    const std::int32_t action = keyMap.row + 1;
    const std::int32_t slot = keyMap.column - 1;
    // An action holds a code once: the other slot that had it gives it up.
    for (std::int32_t other = 0; other < actionBindingSlots; ++other) {
        BindingCode held = 0;
        if (other != slot && map.GetBinding(action, other, &held) && held == code) {
            map.Unbind(action, other);
            resetCell(keyMap.row, other);
            break;
        }
    }
    // Set after the duplicate has been removed, so the code stands in one slot of the action.
    // Other actions that use the same code are not touched.
    map.SetBinding(action, code, slot);
    // The old scale belonged to the previous name. The reset and the redraw flag together have the
    // new one measured.
    resetCell(keyMap.row, slot);
    keyMap.redraw = 1;
    endCapture(input);
}

void keyMapListInput(MenuTask* task, MenuMaps maps)
{
    // Asked first, so that nothing below works on the item once the task has ended with its page.
    if (menuTaskEndsWithPage(task))
        return;
    MenuItem* item = task->item;
    // While the page is opening or closing, or a message box is up, input is ignored and the
    // stored mouse position stays as it was.
    if (item->page->state != menuPageActive || msgBoxAnyOpen())
        return;
    ActionMap* input = maps ? maps[0] : nullptr;
    if (keyMap.capturing)
        capture(input);
    else
        browse(item, input);
    // Has to come last: the browsing and hit tests above compare the pointer with the position of
    // the previous pass.
    rememberMouse();
}

void keyMapListDraw(MenuTask* task)
{
    if (menuTaskEndsWithPage(task))
        return;
    MenuItem* item = task->item;
    const float x = item->x, y = item->y;
    const float w = static_cast<float>(keyMap.width), h = static_cast<float>(keyMap.height);
    menuDrawExtraControl(x, y, w, h);
    const float w0 = static_cast<float>(keyMap.nameWidth), w1 = static_cast<float>(keyMap.bindingWidth);
    const float headerY = y + 12.0f + static_cast<float>(headerHeight) * 0.5f;
    printInBox(getMessageString(172), x + 20.0f, x + w0 + 20.0f, headerY, 2, 1.0f, white);
    for (std::int32_t c = 0; c < 4; ++c) {
        char header[32];
        const std::int32_t number = c + 1;
        // Puts the slot number, 1 to 4, into the heading's message.
        menuFormatInts(header, sizeof header, getMessageString(173), &number, 1);
        const float left = x + w0 + static_cast<float>(c) * w1 + 20.0f;
        printInBox(header, left, left + w1, headerY, 2, 1.0f, white);
    }
    menuScrollListDraw(listX(), listY(), listWidth(), listHeight(), keyMapRows, keyMap.row, keyMap.first,
                       static_cast<float>(rowHeight), keyMapRowDraw, true);

    // The description box is drawn only when there is text for it. browse supplies the selected
    // action's description and capture the instruction to press something.
    if (!keyMap.description || !keyMap.description[0])
        return;
    menuResetTextStyle();
    // The longest description is squeezed at 640 x 480.
    const float squeeze = resolutionIndex == 0 && keyMap.description == actionGetDescription(8) ? 0.9f : 1.0f;
    // The narrowing is applied before measuring, so the box below fits the squeezed text. The
    // height is left alone.
    textSetScale(textState.scaleX * squeeze, textState.scaleY);
    const float textW = textMeasureWidth(keyMap.description);
    // Centres the box under the panel with 20 to spare on either side. For a panel at 20 that is
    // 600 wide and a text of 200, it runs from 200 to 440 around the centre 320.
    const float boxX = (w - textW) * 0.5f + x - 20.0f;
    const float boxY = y + h + 5.0f;
    menuDrawExtraControl(boxX, boxY, textW + 40.0f, 64.0f);
    const float sw = static_cast<float>(screenWidth), sh = static_cast<float>(screenHeight);
    // Made far larger than the screen, so a long description is not cut at the panel's edges.
    textSetBox(-sw, 2.0f * sw, -sh, 2.0f * sh);
    textSetClip(-sw, 2.0f * sw, -sh, 2.0f * sh);
    textSetAlign(2);
    textSetColor(&white);
    textSetDepth(0.0f);
    textSetPosition(x + w * 0.5f, boxY + 32.0f - menuSpaceHeight() * 0.5f);
    textPrint(keyMap.description);
}

void nothing(MenuItem*, std::int32_t, std::int32_t) {}

}  // namespace

std::int32_t keyMapBuildPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    MenuPage* page = &menu->pages[slot];
    page->parentId = controllerPageId;
    // Room for the prompt bar, header and background as well as the list item. As in the other
    // page builders, a failure here still uses up the slot.
    if (!menuAllocItems(page, 5))
        return slot + 1;
    std::int32_t n = menuAddPromptBar(page, 0, 1);
    MenuItem* bar = &page->items[0];
    addPrompt(bar, menuOnEnterNow, 5, getMessageString(224));
    addPrompt(bar, menuOnEnterNow, 3, getMessageString(174), defaultsAction);
    addPrompt(bar, menuOnEnterNow, 2, getMessageString(219));
    // The page opens and closes at once; the list drives everything else.
    addAt(bar, menuOnEnter, 4, 0.0f);
    addAt(bar, menuOnBack, 4, 0.0f);
    addAt(bar, menuOnLeaveUnfocused, 4, 0.0f);
    n = menuAddArtItem(page, n, "key mappings", "key-mappings-header");
    n = menuAddBackgroundItem(page, n, 0);

    MenuItem* item = menuInitItem(page, n);
    if (!item)
        return slot + 1;
    item->type = 34;
    itemIds[slot][n] = keyMapItemId;
    // A provisional place: keyMapResetLayout runs on entry and sets the final position and size,
    // once the names have been measured.
    menuSetItemPosRaw(item, 10.0f, static_cast<float>(screenHeight) / 480.0f * 70.0f, 0.01f);
    item->scaleX = item->scaleY = item->scaleZ = 1.0f;
    item->colour = white;
    item->acceptEnabled = 0;
    addItemCall(item, menuOnEnter, keyMapResetLayout);
    addItemCall(item, menuOnBack, nothing);
    return slot + 1;
}

// Starts the task that gives the item its behaviour. If none can be allocated, the item has
// neither input nor drawing.
void keyMapListItem(MenuItem* item)
{
    MenuTask* task = menuTaskAlloc(menuOf(item), 1);
    if (!task)
        return;
    task->update = keyMapListInput;
    task->draw = keyMapListDraw;
    task->layer = 4;
    task->item = item;
    listItem = item;
}

// Runs when the page is entered. It resets the selection, saves the bindings for cancelling and
// works out the panel from the current screen size and the action names.
void keyMapResetLayout(MenuItem* item, std::int32_t, std::int32_t)
{
    listItem = item;
    // Starts from the present position, so that opening the page does not count as a mouse
    // movement.
    rememberMouse();
    keyMap.capturing = 0;
    keyMap.row = 0;
    keyMap.column = 0;
    keyMap.first = 0;
    keyMap.playerMap = 0;
    keyMap.arrowHold = 0;
    keyMap.description = nullptr;
    // Must be taken before any edit, as this copy is what cancelling restores.
    keyMappingActionMap.Copy(editedMap());
    resetAllCells();
    // Movement left over from an earlier visit must not count towards a new binding.
    for (std::int32_t d = 0; d < 6; ++d) {
        keyMap.axisSum[d] = 0.0f;
        keyMap.axisCount[d] = 0;
    }
    if (!menuScrollArrowTexture)
        menuScrollArrowTexture = menuLoadTexture("art/menus/generic", "MeterRightArrow");
    menuResetTextStyle();
    float widest = 0.0f;
    for (std::int32_t action = 1; action <= keyMapRows; ++action)
        widest = std::max(widest, textMeasureWidth(actionGetName(action)));
    const std::int32_t sw = screenWidth, sh = screenHeight;
    // The 8 covers the margins of 4 that keyMapRowDraw leaves on both sides of the name.
    keyMap.nameWidth = static_cast<std::int32_t>(widest) + 8;
    // The rest of the screen is shared by the four binding columns. With a name column of 158 on a
    // 640 screen each gets (640 - 158 - 60) / 4 = 105, and the panel is 158 + 420 + 54 = 632 wide.
    keyMap.bindingWidth = (sw - keyMap.nameWidth - 60) / 4;
    const float top = static_cast<float>(sh) / 480.0f * 70.0f;
    // The 46 and 32 are headerHeight and rowHeight written out, so they have to change together.
    // On a 480 screen the top is 70, which leaves 480 - 70 - 134 = 276 and (276 - 46) / 32 = 7
    // rows. The space below holds the description box. A very low screen still gets one row.
    keyMap.visibleRows = std::max(1, (static_cast<std::int32_t>(static_cast<float>(sh) - top - 134.0f) - 46) / 32);
    keyMap.width = keyMap.nameWidth + 4 * keyMap.bindingWidth + 54;
    keyMap.height = keyMap.visibleRows * rowHeight + 58;
    if (item) {
        item->width = keyMap.width;
        item->height = keyMap.height;
        menuSetItemPosRaw(item, static_cast<float>(sw - keyMap.width) * 0.5f, top, 0.01f);
    }
}

// Looks for one input and returns 1 with its code, or 0 with the code untouched. The order sets
// the priority: keyboard, mouse buttons, mouse movement, then controller. It must run at every
// update while capturing, because the movement sums grow from call to call.
std::int32_t keyMapCaptureBinding(std::uint32_t* code)
{
    for (std::int32_t key = 0; key < keyboardControlCount; ++key) {
        if (keyboardDevice.controls[key].pressed) {
            *code = bindingCodeMake(bindingDeviceKeyboard, static_cast<std::uint32_t>(key));
            return 1;
        }
    }
    for (std::int32_t button = 0; button < 7; ++button) {
        if (mouseDevice.controls[button].pressed) {
            *code = bindingCodeMake(bindingDeviceMouse, static_cast<std::uint32_t>(button));
            return 1;
        }
    }
    // Movements are summed while they last: a slide one way binds, a wobble
    // does not.
    for (std::int32_t d = 0; d < 4; ++d) {
        // Controls 8 to 11 are the movement directions, with 8 and 9 on one axis and 10 and 11 on
        // the other. A poll without movement starts that direction again from zero.
        const ControlState& axis = mouseDevice.controls[8 + d];
        if (axis.down) {
            keyMap.axisSum[d] += static_cast<float>(axis.analog);
            ++keyMap.axisCount[d];
        } else {
            keyMap.axisSum[d] = 0.0f;
            keyMap.axisCount[d] = 0;
        }
    }
    std::int32_t found = -1;
    for (std::int32_t d = 0; d < 6; ++d) {
        bool qualifies;
        if (d < 4) {
            // Directions 0 and 1 are checked against 2 and 3, and the other way round. Six polls
            // of 30 sum to 180 and pass the distance; with 4 on the other axis the slide binds,
            // with 12 it does not.
            const std::int32_t other = d < 2 ? 2 : 0;
            const float stillness = std::fabs(keyMap.axisSum[other]) + std::fabs(keyMap.axisSum[other + 1]);
            qualifies = keyMap.axisCount[d] >= axisPolls && std::fabs(keyMap.axisSum[d]) >= axisDistance &&
                        stillness < axisStillness;
        } else {
            // The last two mouse controls, 12 and 13, bind at a single press like a button.
            qualifies = mouseDevice.controls[8 + d].pressed != 0;
        }
        if (qualifies)
            found = d;
    }
    if (found >= 0) {
        *code = bindingCodeMake(bindingDeviceMouse, static_cast<std::uint32_t>(8 + found));
        return 1;
    }
    for (std::int32_t control = 0; control < joystickControlCount; ++control) {
        if (joystickDevice.controls[control].pressed) {
            *code = bindingCodeMake(bindingDeviceJoystick, static_cast<std::uint32_t>(control));
            return 1;
        }
    }
    return 0;
}

// ---- the scrolling list ----

void menuScrollListKeepVisible(float height, std::int32_t n, std::int32_t selected, std::int32_t* first,
                               float rowHeightValue)
{
    // Moves the window by as little as needed to show the selected row. With 7 visible rows from 2
    // on, selecting row 10 makes row 4 the first. A selection outside the list changes nothing.
    if (!first || rowHeightValue <= 0.0f)
        return;
    const std::int32_t visible = static_cast<std::int32_t>(height / rowHeightValue);
    if (selected < 0 || selected >= n)
        return;
    if (selected < *first)
        *first = selected;
    else if (selected > *first + visible - 1)
        *first = selected - visible + 1;
    // A list shorter than its window starts at its first row.
    *first = std::max(0, std::min(*first, n - visible));
}

namespace {

// Place and size of a scroll arrow, shared by drawing and input so that the spot that reacts is
// the one that is seen.
struct ArrowRect {
    float x, y, w, h;
};

ArrowRect arrowRect(float x, float y, float width, std::int32_t visible, float rowHeightValue, bool down)
{
    const float aw = menuTextureWidth(menuScrollArrowTexture), ah = menuTextureHeight(menuScrollArrowTexture);
    ArrowRect r{};
    r.x = x + width + aw * 0.5f + 2.0f;
    // The down arrow is placed from the bottom of the last whole row, not from the list's full
    // height.
    r.y = down ? y + static_cast<float>(visible) * rowHeightValue - ah - 6.0f : y - 6.0f;
    // Drawn a quarter turn round at half size.
    r.w = ah * 0.5f;
    // Width and height change places because of the turn: a texture of 32 by 16 covers 8 by 16 on
    // the screen.
    r.h = aw * 0.5f;
    return r;
}

}  // namespace

void menuScrollListDraw(float x, float y, float width, float height, std::int32_t n, std::int32_t selected,
                        std::int32_t first, float rowHeightValue, MenuScrollRowCallback row, bool showArrows)
{
    (void)selected;
    if (rowHeightValue <= 0.0f)
        return;
    const std::int32_t visible = static_cast<std::int32_t>(height / rowHeightValue);
    // The window may be longer than the list, so both ends are checked. The callback gets a null
    // click pointer here, as drawing reports no clicks.
    for (std::int32_t r = std::max(first, 0); r < n && r < first + visible; ++r) {
        if (row)
            row(r, x, y + static_cast<float>(r - first) * rowHeightValue, width, rowHeightValue, nullptr);
    }
    if (!showArrows || !menuScrollArrowTexture)
        return;
    const float aw = menuTextureWidth(menuScrollArrowTexture), ah = menuTextureHeight(menuScrollArrowTexture);
    for (const bool down : {false, true}) {
        // An arrow is left out when there is nothing more to see in its direction.
        // menuScrollListInput uses the same conditions.
        if (down ? first >= n - visible : first < 1)
            continue;
        const ArrowRect r = arrowRect(x, y, width, visible, rowHeightValue, down);
        const bool over = menuMouseInRect(r.x, r.y, r.w, r.h, 0, 0) != 0;
        // One texture serves both arrows: the negative width mirrors it for the downward one.
        menuDrawSprite(menuScrollArrowTexture, r.x, r.y, 0.0f, down ? -aw * 0.5f : aw * 0.5f, ah * 0.5f, -90.0f,
                       over ? &white : &arrowGrey);
    }
}

void menuScrollListInput(std::int32_t player, float x, float y, float width, float height, std::int32_t n,
                         std::int32_t* selected, std::int32_t* first, float rowHeightValue, MenuScrollRowCallback row,
                         bool showArrows, std::int32_t* arrowHold, bool keysEnabled, bool alwaysCallRows,
                         bool clampSelection, std::int32_t* clicked)
{
    // A row height of zero or less would break the division below.
    if (!selected || !first || rowHeightValue <= 0.0f || n < 0)
        return;
    const std::int32_t visible = static_cast<std::int32_t>(height / rowHeightValue);
    const std::int32_t lastFirst = std::max(0, n - visible);
    bool scrollUp = false, scrollDown = false, movedUp = false, movedDown = false, scrolled = false;

    if (showArrows && menuScrollArrowTexture) {
        // Letting go of the button ends the hold, so the next press has to start on an arrow
        // again.
        if (!menuMouseDown(0) && arrowHold)
            *arrowHold = 0;
        for (const std::int32_t direction : {-1, 1}) {
            const bool down = direction > 0;
            if (down ? *first >= n - visible : *first < 1)
                continue;
            const ArrowRect r = arrowRect(x, y, width, visible, rowHeightValue, down);
            if (!menuMouseInRect(r.x, r.y, r.w, r.h, 0, 0))
                continue;
            // Repeating needs the button down for 0.4 seconds and the press to have begun on this
            // same arrow, so dragging onto an arrow does not scroll. From then on the list moves
            // one row per call. Without an arrowHold only clicks count.
            const bool held = menuMouseDown(0) && menuMouseHeldSeconds(0) >= arrowRepeatSeconds && arrowHold &&
                              *arrowHold == direction;
            if (menuMouseClicked(0) || held) {
                (down ? scrollDown : scrollUp) = true;
                if (arrowHold)
                    *arrowHold = direction;
            }
        }
    }

    ActionMap* maps[2];
    menuFrameMaps(maps);
    ActionMap* map = player == 1 ? maps[1] : maps[0];
    if (keysEnabled) {
        auto tick = [] { menuPlayTickFlat(); };
        // The keys form one chain, so at most one selection key acts per call.
        if (menuActionTriggered(map, menuActionUp) && *selected >= 1) {
            --*selected;
            movedUp = true;
            tick();
        } else if (menuActionTriggered(map, menuActionDown) && *selected < n - 1) {
            ++*selected;
            movedDown = true;
            tick();
        } else if (menuActionTriggered(map, 33) && (*first >= 1 || *selected >= 1)) {
            *first = std::max(0, *first - visible);
            *selected = std::max(0, *selected - visible);
            scrolled = true;
            tick();
        } else if (menuActionTriggered(map, 34) && (*first < n - visible || *selected < n - 1)) {
            *first = std::min(*first + visible, lastFirst);
            *selected = std::min(*selected + visible, n - 1);
            // Paging moves the window and the selection by the same amount, so the selection keeps
            // its place on the screen until one of them meets an end: with 7 visible rows, window
            // 0 and selection 3 become 7 and 10.
            scrolled = true;
            tick();
        } else if (menuActionPressed(map, menuActionHome) && *selected >= 1) {
            *selected = 0;
            movedUp = true;
            tick();
        } else if (menuActionPressed(map, menuActionEnd) && *selected < n - 1) {
            *selected = n - 1;
            movedDown = true;
            tick();
        }
        // The scroll actions join the arrow clicks here, so both together still move the list by a
        // single row.
        scrollUp |= menuActionTriggered(map, menuActionScrollUp) != 0;
        scrollDown |= menuActionTriggered(map, menuActionScrollDown) != 0;
    }
    if (scrollUp && *first > 0) {
        --*first;
        scrolled = true;
    } else if (scrollDown && *first < n - visible) {
        ++*first;
        scrolled = true;
    }

    bool callRows = alwaysCallRows;
    // After a scroll the selection follows the window: with rows 5 to 11 visible, a selection of 3
    // becomes 5.
    if (clampSelection && scrolled) {
        *selected = std::clamp(*selected, *first, std::max(*first, std::min(*first + visible - 1, n - 1)));
        callRows = true;
    }
    // Here it is the other way round: the selection moved, so the window follows it.
    if (movedUp || movedDown) {
        const std::int32_t before = *first;
        menuScrollListKeepVisible(height, n, *selected, first, rowHeightValue);
        // Rows that have just come into view must reach the callback. The key-mapping page fits
        // its texts there and would otherwise show the new cells blank.
        callRows |= *first != before;
    }
    if (!callRows || !row)
        return;
    // Runs after the window has settled, so the callback sees the rows where they will be drawn.
    // The callback may change the selection itself, as keyMapRowHit does when the pointer is over
    // a cell.
    for (std::int32_t k = 0; k < visible && *first + k < n; ++k)
        row(*first + k, x, y + static_cast<float>(k) * rowHeightValue, width, rowHeightValue, clicked);
}
