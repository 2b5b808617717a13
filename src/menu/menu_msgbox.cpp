// The message-box stack: up to 16 centred panels with a text, up to four
// buttons and, for two kinds, a one-line text field. Callers open a box, poll
// its result and close it by id; a modal box stops the menu's input below it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kit/common/event_log.h"
#include "kit/input/input_bindings.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/frame_words.h"
#include "kit/loop/window.h"
#include "menu/menu_internal.h"
#include "kit/draw2d/message_table.h"

// Measures and places a box once, when it is opened, and afterwards handles input and drawing from
// the stored sizes. Live boxes fill the array from index 0 in order of opening; input runs from
// the newest down and drawing from the oldest up. Each box goes from just opened, through waiting,
// to answered, and keeps its result until it is closed. Hit tests and drawing share one button
// rectangle, so they agree on where a button lies. The text field's state exists once for the
// whole stack.
MsgBox msgBoxStack[msgBoxStackSize];
std::int32_t msgBoxCount;

namespace {

constexpr ColourRGBA textColour{255, 255, 255, 255};
constexpr ColourRGBA shadowColour{50, 50, 50, 50};
constexpr ColourRGBA dimColour{0, 0, 0, 128};
constexpr float margin = 20.0f;
constexpr float wrapStart = 300.0f;

// Zero is never handed out, because msgBoxOpen returns it for a full stack and the lookups reject
// it.
std::uint32_t nextId = 1;
// A single editing state serves kinds 8 and 9. Opening another box of these kinds starts it afresh
// with the new box's buffer.
MenuTextEntryData field;

struct KindRow {
    std::int32_t buttons;
    std::int32_t labels[4];  // message numbers, -1 empty
    std::int32_t actions[4];
};
// The row number is the kind, and other code tests kinds by number, so rows must not be reordered.
// Kinds 4 to 7 have neither label nor action: their labels start empty and their buttons answer to
// the mouse only.
const KindRow kinds[10] = {
    {0, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
    {1, {229, -1, -1, -1}, {menuActionAccept, -1, -1, -1}},
    {2, {227, 228, -1, -1}, {menuActionYes, menuActionNo, -1, -1}},
    {3, {227, 228, 224, -1}, {menuActionYes, menuActionNo, menuActionCancel, -1}},
    {1, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
    {2, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
    {3, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
    {4, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
    {2, {219, 224, -1, -1}, {menuActionAccept, menuActionCancel, -1, -1}},
    {2, {219, 224, -1, -1}, {menuActionAccept, menuActionCancel, -1, -1}},
};

bool hasField(const MsgBox& box)
{
    return box.kind == 8 || box.kind == 9;
}

float fieldWidth(const MsgBox& box)
{
    return box.kind == 8 ? 270.0f : 200.0f;
}

// Height of the tallest of the three button pieces. If none of them has a height, a line of text
// plus 8 stands in, so that buttons can still be hit.
float capHeight()
{
    float h = 0.0f;
    for (std::int32_t slot : {menuSlotButtonLeft, menuSlotButtonMiddle, menuSlotButtonRight})
        h = std::max(h, menuTextureHeight(menuSlot(slot)));
    return h > 0.0f ? h : menuSpaceHeight() + 8.0f;
}

// Text measuring depends on the current text state, so all of it is set here, with wrapping at the
// given right edge. It must run before a measurement whenever that edge changes.
void measureStyle(float right)
{
    textSetFont(0);
    textSetAlign(1);
    textSetWrap(1);
    textSetScale(1.0f, 1.0f);
    textSetShadow(0, 3.0f, 3.0f, &shadowColour);
    textSetLineSpacing(1.0f);
    textSetTabWidth(50.0f);
    textSetBox(0.0f, right, 0.0f, static_cast<float>(screenHeight));
    textSetPosition(0.0f, 0.0f);
}

// The text itself is drawn with wrapping on, labels without it. The box's margins, font and colour
// have to be filled in beforehand.
void applyTextStyle(const MsgBox& box, std::int32_t wrap)
{
    textSetFont(box.font);
    textSetAlign(1);
    textSetWrap(wrap);
    textSetScale(1.0f, 1.0f);
    textSetShadow(0, 3.0f, 3.0f, &shadowColour);
    textSetBox(box.x + box.marginLeft, box.x + box.width - box.marginRight, box.y + box.marginTop,
               box.y + box.height - box.marginBottom);
    textSetLineSpacing(1.0f);
    textSetTabWidth(50.0f);
    textSetPosition(box.x + box.marginLeft, box.y + box.marginTop);
    textSetColor(&box.textColour);
    textSetDepth(0.0f);
}

// Measures the labels and widens the box to the largest of text, button row and field, then
// centres it again. Only the width and x change, the height is settled before the call.
void layout(MsgBox& box, float textWidth)
{
    applyTextStyle(box, 0);
    // Labels are drawn without a box (see msgBoxRender): measured within the
    // text's box, a label wider than the text would be cut at its width.
    const float sw = static_cast<float>(screenWidth), sh = static_cast<float>(screenHeight);
    textSetBox(-sw, 2.0f * sw, -sh, 2.0f * sh);
    std::int32_t widest = 0;
    for (std::int32_t i = 0; i < box.buttonCount; ++i) {
        // The added 1 before truncation rounds up: 40.3 becomes 41, so a label is not given less
        // room than it measured.
        box.labelWidth[i] = static_cast<std::int32_t>(textMeasureWidth(box.labels[i]) + 1.0f);
        if (box.labelWidth[i] > box.labelWidth[widest])
            widest = i;
    }
    box.widestButton = widest;
    box.charHeight = static_cast<std::int32_t>(menuSpaceHeight());
    float row = 0.0f;
    for (std::int32_t i = 0; i < box.buttonCount; ++i)
        row += static_cast<float>(box.labelWidth[i]) + 24.0f + (i > 0 ? 10.0f : 0.0f);
    // A button is its label plus 24, with gaps of 10. Two buttons at a widest label of 60 need 2 *
    // 94 - 10 = 178, which is 84 + 10 + 84. The last 10 is taken off because no gap follows the
    // final button.
    const float equalRow =
        static_cast<float>(box.buttonCount) * (static_cast<float>(box.labelWidth[widest]) + 34.0f) - 10.0f;
    if (box.buttonCount > 0 && equalRow <= box.width - box.marginLeft - box.marginRight)
        row = equalRow;
    // Each field reserves 20 more than the width it is drawn with, 290 for 270 and 220 for 200.
    const float fieldW = box.kind == 8 ? 290.0f : box.kind == 9 ? 220.0f : 0.0f;
    if (fieldW > row && fieldW > textWidth)
        box.width = fieldW + 40.0f;
    else if (row > textWidth && row > fieldW)
        box.width = row + 40.0f;
    else
        box.width = textWidth + 40.0f;
    box.width = std::min(box.width, static_cast<float>(screenWidth));
    box.x = (static_cast<float>(screenWidth) - box.width) * 0.5f;
}

// The row's start and whether the buttons share the widest width.
void rowStart(const MsgBox& box, float* start, bool* equal)
{
    const float available = box.width - box.marginLeft - box.marginRight;
    const float widest = static_cast<float>(box.labelWidth[box.widestButton]);
    const float equalRow = static_cast<float>(box.buttonCount) * (widest + 34.0f) - 10.0f;
    *equal = equalRow <= available;
    if (*equal) {
        *start = box.marginLeft + (available - equalRow) / 2.0f;
        return;
    }
    float row = 0.0f;
    for (std::int32_t i = 0; i < box.buttonCount; ++i)
        row += static_cast<float>(box.labelWidth[i]) + 24.0f + (i > 0 ? 10.0f : 0.0f);
    *start = box.marginLeft + (available - row) * 0.5f;
}

void drawField(const MsgBox& box)
{
    const float w = fieldWidth(box);
    const float x = box.x + (box.width - w) * 0.5f;
    const float y = box.y + static_cast<float>(box.buttonsY) - 2.0f - static_cast<float>(box.charHeight);
    // The width is set on a copy, which leaves the shared editing state unchanged by drawing.
    MenuTextEntryData shown = field;
    shown.fieldWidth = w;
    menuTextEntryDraw(&shown, x, y, 0.01f, &textColour, 1);
}

void boxInput(MsgBox& box)
{
    // The first update only arms the box. The press that opened it would otherwise be able to
    // answer it at once.
    if (box.inputState == 0) {
        box.inputState = 1;
        return;
    }
    if (box.inputState == 2)
        return;
    // The field is stepped before the buttons are looked at, so typing from this update is in the
    // buffer when the box is answered.
    if (hasField(box))
        menuTextEntryStep(&field, inputGetPlayerActionMap(0), inputGetSpareActionMap());
    // Without buttons there is also no cancelling: such a box keeps the result 0 until its owner
    // closes it.
    if (box.buttonCount == 0)
        return;
    std::int32_t chosen = -1;
    for (std::int32_t i = 0; i < box.buttonCount && chosen < 0; ++i) {
        float x, y, w, h;
        msgBoxButtonRect(&box, i, &x, &y, &w, &h);
        const bool hover = menuMouseInRect(x, y, w, h, 1, 1) != 0;
        ActionState* state = box.actions[i] != -1 ? inputGetPlayerAction(box.player, box.actions[i]) : nullptr;
        if ((hover && menuMouseClicked(0)) || (state && state->pressed)) {
            chosen = i;
            // In a race the answer's key is the box's alone: the replay
            // controls take the same key.
            if (state && gameState == 2)
                state->pressed = state->down = state->repeated = 0;
        }
    }
    // A question of yes or no also takes the keys players press for it:
    // Return for yes, and Escape for no when the box cannot be cancelled.
    const ActionState* accept = inputGetPlayerAction(box.player, menuActionAccept);
    const ActionState* cancel = inputGetPlayerAction(box.player, menuActionCancel);
    const bool question = box.kind == 2 || box.kind == 3;
    if (chosen < 0 && question && accept && accept->pressed)
        chosen = 0;
    // Kind 3 is left out because it has a cancel button of its own. Where cancelling is allowed,
    // the key gives msgBoxCancelled below instead of a no.
    if (chosen < 0 && box.kind == 2 && !box.cancelAllowed && cancel && cancel->pressed)
        chosen = 1;
    if (chosen < 0) {
        if (box.cancelAllowed && cancel && cancel->pressed) {
            box.result = msgBoxCancelled;
            box.inputState = 2;
            EventLine("msgboxAnswer").add("result", box.result);
        }
        return;
    }
    // Results count from 1, as 0 means still waiting. In kind 3 yes gives 1, no gives 2 and the
    // third button counts as cancelled; in kinds 5 to 7 the button at index 2 would give 3.
    switch (box.kind) {
    case 1:
    case 4:
        box.result = 1;
        break;
    case 3:
        box.result = chosen < 2 ? chosen + 1 : msgBoxCancelled;
        break;
    case 8:
    case 9:
        box.result = chosen == 0 ? 1 : msgBoxCancelled;
        break;
    default:
        box.result = chosen + 1;
        break;
    }
    box.inputState = 2;
    EventLine("msgboxAnswer").add("result", box.result);
}

}  // namespace

const char menuAllowedChars[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890 !\"$%&'()*+,-./:;?\\_`<=>@[]^{|}~#";

// An unknown kind counts as having no buttons, and msgBoxOpen then opens it as a plain text panel.
std::int32_t msgBoxButtonCount(std::int32_t kind)
{
    return kind >= 0 && kind < 10 ? kinds[kind].buttons : 0;
}

// Returns the new box's id, or 0 if the stack is full. The text is copied, but the field edits the
// caller's buffer directly, so that buffer must stay valid while the box is open.
std::uint32_t msgBoxOpen(const char* text, std::int32_t kind, std::uint32_t modal, std::uint32_t cancelAllowed,
                         char* buffer, std::int32_t bufferSize)
{
    if (msgBoxCount >= msgBoxStackSize)
        return 0;
    if (!text)
        text = "";
    const float sw = static_cast<float>(screenWidth), sh = static_cast<float>(screenHeight);
    measureStyle(wrapStart);
    // Whole pixels and one more: a box exactly as wide as its text could
    // wrap the last word when the text is drawn.
    auto measureWidth = [](const char* t) { return std::ceil(textMeasureWidth(t)) + 1.0f; };
    float width = measureWidth(text);
    // The second measurement wraps at the width the text really took, so the height belongs to the
    // final width.
    measureStyle(std::max(width, 1.0f));
    width = measureWidth(text);
    float height = textMeasureHeight(text);
    // Text too tall for the screen is wrapped 10 wider each time. On a screen of 640 by 480 it
    // tries 310, 320 and so on while the height exceeds 440, and settles for 600 even if the text
    // is still too tall.
    for (float wrap = wrapStart; height > sh - 40.0f;) {
        wrap += 10.0f;
        if (wrap >= sw - 40.0f) {
            measureStyle(sw - 40.0f);
            width = measureWidth(text);
            height = textMeasureHeight(text);
            break;
        }
        measureStyle(wrap);
        width = measureWidth(text);
        height = textMeasureHeight(text);
    }

    // The slot above the top is filled first and counted only at the end, so the box is not live
    // before it is complete.
    MsgBox& box = msgBoxStack[msgBoxCount];
    box = MsgBox{};
    const std::int32_t buttons = msgBoxButtonCount(kind);
    box.buttonCount = buttons;
    for (std::int32_t i = 0; i < 4; ++i) {
        box.actions[i] = -1;
        box.labels[i][0] = '\0';
        if (kind >= 0 && kind < 10 && i < buttons) {
            box.actions[i] = kinds[kind].actions[i];
            if (kinds[kind].labels[i] >= 0)
                std::snprintf(box.labels[i], sizeof box.labels[i], "%s", getMessageString(kinds[kind].labels[i]));
        }
    }
    box.id = nextId;
    std::snprintf(box.text, sizeof box.text, "%s", text);
    box.kind = kind;
    box.modal = modal;
    box.result = 0;
    box.width = width + 40.0f;
    box.height = height + 40.0f;
    if (buttons > 0)
        box.height += menuTextureHeight(menuSlot(menuSlotButtonLeft)) + 5.0f;
    float fieldLine = 0.0f;
    if (kind == 8 || kind == 9) {
        textSetFont(0);
        textSetScale(1.0f, 1.0f);
        fieldLine = menuSpaceHeight() + 4.0f;
        box.height += fieldLine;
        field = MenuTextEntryData{};
        // One byte is kept for the terminator: a size of 16 allows 15 characters. A size of 0 or
        // less leaves the field without a buffer.
        field.buffer = bufferSize > 0 ? buffer : nullptr;
        field.maxLength = bufferSize > 0 ? bufferSize - 1 : 0;
        if (field.buffer) {
            // Ending the buffer at its last byte keeps strlen inside it, even if the caller passed
            // no terminator.
            field.buffer[field.maxLength] = '\0';
            field.length = static_cast<std::int32_t>(std::strlen(field.buffer));
            field.cursor = field.length;
        }
        field.charset = menuAllowedChars;
        field.editing = 1;
        field.masked = kind == 9;
        field.fieldWidth = kind == 8 ? 270.0f : 200.0f;
        field.margin = 10.0f;
    }
    box.x = (sw - box.width) * 0.5f;
    box.y = (sh - box.height) * 0.5f;
    box.font = 0;
    box.marginTop = box.marginBottom = box.marginLeft = box.marginRight = margin;
    box.inputState = 0;
    box.textColour = textColour;
    // The 25 is the top margin of 20 and a gap of 5. A text of height 40 with a field line of 20
    // puts the buttons at 85, which leaves 20 below them.
    box.buttonsY = static_cast<std::int32_t>((buttons > 0 ? height + 25.0f : 0.0f) + fieldLine);
    box.player = 0;
    box.cancelAllowed = cancelAllowed;
    box.buffer = buffer;
    box.bufferSize = bufferSize;
    // Needs the margins, font, labels and provisional width from above, and corrects the width and
    // x set there.
    layout(box, width);
    ++msgBoxCount;
    EventLine("msgbox").add("kind", kind).add("text", box.text);
    const std::uint32_t id = nextId;
    // After the highest number the ids go on at 1, leaving out the reserved 0.
    nextId = nextId == 0xFFFFFFFFu ? 1 : nextId + 1;
    return id;
}

// Closes a box anywhere in the stack, answered or not, and returns 0 for an unknown id. The newer
// boxes move down one place, so references into the stack do not survive the call, while ids do.
std::int32_t msgBoxClose(std::uint32_t id)
{
    for (std::int32_t k = msgBoxCount - 1; k >= 0; --k) {
        if (msgBoxStack[k].id != id || id == 0)
            continue;
        for (std::int32_t i = k; i + 1 < msgBoxCount; ++i)
            msgBoxStack[i] = msgBoxStack[i + 1];
        --msgBoxCount;
        msgBoxStack[msgBoxCount] = MsgBox{};
        return 1;
    }
    return 0;
}

// Gives 0 while the box waits for an answer and -1 if no open box has the id. Reading does not
// close the box, so the result can be asked for repeatedly.
std::int32_t msgBoxResult(std::uint32_t id)
{
    for (std::int32_t k = msgBoxCount - 1; k >= 0; --k) {
        if (msgBoxStack[k].id == id && id != 0)
            return msgBoxStack[k].result;
    }
    return -1;
}

// Numbering starts over, so ids from before a reset must be dropped: a new box may receive the
// same number.
void msgBoxReset()
{
    for (MsgBox& box : msgBoxStack)
        box = MsgBox{};
    msgBoxCount = 0;
    nextId = 1;
}

// Counts only modal boxes still without an answer. Once answered, a box stops blocking the lists
// even before it is closed.
std::int32_t msgBoxAnyOpen()
{
    for (std::int32_t k = 0; k < msgBoxCount; ++k) {
        if (msgBoxStack[k].modal && msgBoxStack[k].inputState != 2)
            return 1;
    }
    return 0;
}

// Buttons advance by label plus 34 but are label plus 24 wide, which leaves the gap of 10. With
// equal labels of 60, button 1 starts 94 to the right of button 0. For an index out of range the
// outputs stay untouched.
bool msgBoxButtonRect(const MsgBox* box, std::int32_t i, float* x, float* y, float* width, float* height)
{
    if (!box || i < 0 || i >= box->buttonCount)
        return false;
    float start = 0.0f;
    bool equal = false;
    rowStart(*box, &start, &equal);
    const float widest = static_cast<float>(box->labelWidth[box->widestButton]);
    for (std::int32_t k = 0; k < i; ++k)
        start += (equal ? widest : static_cast<float>(box->labelWidth[k])) + 34.0f;
    *x = box->x + start;
    *y = box->y + static_cast<float>(box->buttonsY);
    *width = (equal ? widest : static_cast<float>(box->labelWidth[i])) + 24.0f;
    *height = capHeight();
    return true;
}

void msgBoxUpdateInput()
{
    for (std::int32_t k = msgBoxCount - 1; k >= 0; --k) {
        MsgBox& box = msgBoxStack[k];
        boxInput(box);
        // A modal box still waiting keeps the input from the boxes below it. One that is answered,
        // or not modal, lets the pass go on downwards.
        if (box.modal && box.inputState != 2)
            break;
    }
}

// Oldest first, so that the newest box, the one that takes the input, is
// drawn last and stands on top of the others and their dimming.
void msgBoxRender()
{
    const float sw = static_cast<float>(screenWidth), sh = static_cast<float>(screenHeight);
    for (std::int32_t k = 0; k < msgBoxCount; ++k) {
        const MsgBox& box = msgBoxStack[k];
        // The dimming is drawn once per box, so the screen gets darker with the depth of the
        // stack.
        spriteDrawRotated(nullptr, static_cast<std::int32_t>(sw * 0.5f), static_cast<std::int32_t>(sh * 0.5f), 1.0f,
                          screenWidth, screenHeight, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, &dimColour);
        menuDrawExtraControl(box.x, box.y, box.width, box.height);
        applyTextStyle(box, 1);
        textPrint(box.text);
        if (hasField(box))
            drawField(box);
        for (std::int32_t i = 0; i < box.buttonCount; ++i) {
            float x, y, w, h;
            msgBoxButtonRect(&box, i, &x, &y, &w, &h);
            const bool hover = menuMouseInRect(x, y, w, h, 1, 1) != 0;
            applyTextStyle(box, 0);
            // The same wide box as in layout, so a label is drawn under the limits it was measured
            // with.
            textSetBox(-sw, 2.0f * sw, -sh, 2.0f * sh);
            // The button is placed by its centre, and the padding of 24 is taken off again to hand
            // over the label's width.
            menuDrawButton(box.labels[i], x + w * 0.5f, y + h * 0.5f, w - 24.0f, 0.01f, hover ? 1 : 0);
        }
    }
}
