// The control prompts: 18 global slots that pages fill, and the bar item that
// draws the shown slots as a centred row of buttons and turns a click on one
// into the slot's callback or a press of its action.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/common/event_log.h"
#include "kit/input/input_bindings.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "kit/state/startup_words.h"
#include "menu/menu_internal.h"

// Keeps the prompt slots in one global table and shows them through the task of a bar item.
// menuSetPrompt expands and measures a label and then raises the slot's mask bit;
// menuPromptBarLayout turns the mask into placed buttons from those stored widths. The bar's
// update, draw and event log each run that layout afresh, so clicks are tested against the same
// places that are drawn. A click is noted in the slot's clicked flag and passed to
// menuPromptSlotActivate, which runs the callback or, without one, marks the action as pressed for
// player 0.
MenuPromptSlots menuPrompts = [] {
    MenuPromptSlots slots{};
    for (std::int32_t& action : slots.action)
        action = -1;
    return slots;
}();

namespace {

constexpr ColourRGBA normalColour{160, 160, 160, 255};
constexpr ColourRGBA highlightColour{31, 90, 197, 255};
constexpr ColourRGBA textColour{255, 255, 255, 255};
constexpr ColourRGBA shadowColour{50, 50, 50, 50};
constexpr float buttonGap = 30.0f;
// A hint's arrows stand left of its words: their size and the room they take.
constexpr float hintIconSize = 26.0f;
constexpr float hintIconRoom = 26.0f;
// The generic menu pictures of the arrows.
constexpr std::int32_t upDownArrows = 2;
constexpr std::int32_t leftRightArrows = 3;

// menuSetPrompt puts this in place of a negative action, and menuPromptSlotActivate falls back on
// it for a slot that holds -1. A cleared slot 5 that is activated therefore still presses cancel.
std::int32_t defaultAction(std::int32_t slot)
{
    switch (slot) {
    case 4: return menuActionAccept;
    case 5: return menuActionCancel;
    case 13: return menuActionPromptThird;
    default: return -1;
    }
}

// The clicked flag is left as it is, so a click can still be read after its prompt has gone;
// menuClearPromptClicks resets it.
void clearSlot(std::int32_t slot)
{
    menuPrompts.text[slot][0] = '\0';
    menuPrompts.width[slot] = 0.0f;
    menuPrompts.callback[slot] = nullptr;
    menuPrompts.action[slot] = -1;
    menuPrompts.mask &= ~(1u << slot);
}

// leaveOut has the same bit layout as the mask: 1u << 4 is 16, so a value of 16 hides slot 4
// alone. Slot 4 must also be asked for through showSlot4.
bool slotShown(std::int32_t slot, std::int32_t showSlot4, std::uint32_t leaveOut)
{
    if (!(menuPrompts.mask & (1u << slot)) || (leaveOut & (1u << slot)))
        return false;
    return slot != 4 || showSlot4;
}

// Slots 10 to 12 hold the pages' hints, which nothing presses: what Left and
// Right do (10), what Up and Down do (11) and what scrolling does (12).
bool hintSlot(std::int32_t slot)
{
    return slot >= 10 && slot <= 12;
}

// The width a slot's label takes in the row: a hint's arrows and its words.
float labelWidth(std::int32_t slot)
{
    return menuPrompts.width[slot] + (hintSlot(slot) ? hintIconRoom : 0.0f);
}

float capHeight()
{
    // The tallest of the three button pictures decides. When none of them reports a height, the
    // result is the text height plus 8, so that rows and click areas keep a usable size.
    float h = 0.0f;
    for (std::int32_t slot : {menuSlotButtonLeft, menuSlotButtonMiddle, menuSlotButtonRight})
        h = std::max(h, menuTextureHeight(menuSlot(slot)));
    return h > 0.0f ? h : menuSpaceHeight() + 8.0f;
}

// Lays the buttons out as one centred row at y: equal widths when they fit,
// else each its own width.
void layoutRow(MenuPromptButton* buttons, std::int32_t n, float y)
{
    // maxW is the widest label and decides the equal-width row; natural adds up the labels' own
    // widths for the other case.
    float maxW = 0.0f, natural = 0.0f;
    for (std::int32_t k = 0; k < n; ++k) {
        maxW = std::max(maxW, labelWidth(buttons[k].slot));
        natural += labelWidth(buttons[k].slot);
    }
    natural += buttonGap * static_cast<float>(std::max(0, n - 1));
    const float sw = static_cast<float>(screenWidth);
    const float equalRow = static_cast<float>(n) * maxW + buttonGap * static_cast<float>(std::max(0, n - 1));
    // The 20 pixels leave 10 free at each side. Labels of 100 and 60 on a 640 screen need 2 * 100
    // + 30 = 230, which fits into 620, so both buttons become 100 wide and the row starts at 205.
    const bool equal = equalRow <= sw - 20.0f;
    float x0 = (sw - (equal ? equalRow : natural)) * 0.5f;
    for (std::int32_t k = 0; k < n; ++k) {
        const float w = labelWidth(buttons[k].slot);
        const float width = equal ? maxW : w;
        // With equal widths the sum comes to x0 + maxW / 2, the middle of the cell. In the example
        // above, the label of 60 starts from x0 = 335 and lands at 335 + 30 + 20 = 385.
        buttons[k].centreX = x0 + w * 0.5f + (equal ? (maxW - w) * 0.5f : 0.0f);
        buttons[k].width = width;
        buttons[k].y = y;
        x0 += width + buttonGap;
    }
}

// Must add up as natural does in layoutRow, because menuPromptBarLayout uses it to decide whether
// one row is enough. The max keeps an empty row at 0 instead of minus one gap.
float rowWidth(const MenuPromptButton* buttons, std::int32_t n)
{
    float natural = buttonGap * static_cast<float>(std::max(0, n - 1));
    for (std::int32_t k = 0; k < n; ++k)
        natural += labelWidth(buttons[k].slot);
    return natural;
}

// Reads the single byte that menuAddPromptBar hangs on the item. Without that byte the answer is
// 0, which keeps slot 4 out of the bar.
std::int32_t showSlot4Of(const MenuItem* item)
{
    return item && item->typeData ? *static_cast<const std::uint8_t*>(item->typeData) : 0;
}

// An open message box switches hovering off, so the buttons beneath it stay unlit and take no
// clicks.
bool buttonHovered(float centreX, float y, float width)
{
    // The button is drawn centred on its label and on the bar's line.
    return !msgBoxAnyOpen() && menuMouseInRect(centreX, y, width + 24.0f, capHeight(), 0, 0);
}

// A prompt's words without their markup and key glyphs.
std::string plainLabel(const char* text)
{
    std::string plain;
    bool markup = false;
    for (const char* c = text; *c; ++c) {
        // Everything from '<' to the next '>' is dropped, and so is any character outside
        // printable ASCII: "<x>Back " comes out as "Back".
        if (*c == '<')
            markup = true;
        else if (*c == '>')
            markup = false;
        else if (!markup && *c >= ' ' && *c <= '~')
            plain += *c;
    }
    while (!plain.empty() && plain.back() == ' ')
        plain.pop_back();
    return plain;
}

// The labels the bar shows, logged when they change: a page whose prompts
// went missing shows in the event log.
void logShownPrompts(const MenuItem* item)
{
    // Kept between calls, so an unchanged row is logged once and not on each update. It starts
    // empty, which means a bar that shows nothing at first logs nothing.
    static std::string last;
    std::string shown;
    MenuPromptButton buttons[menuPromptSlotCount];
    const std::int32_t n =
        menuPromptBarLayout(showSlot4Of(item), buttons, menuPageButtonSlots(item ? item->page : nullptr));
    for (std::int32_t k = 0; k < n; ++k) {
        if (!shown.empty())
            shown += '|';
        shown += plainLabel(menuPrompts.text[buttons[k].slot]);
    }
    if (shown == last)
        return;
    last = shown;
    EventLine("prompts").add("shown", shown);
}

void promptBarUpdate(MenuTask* task, MenuMaps)
{
    if (menuTaskEndsWithPage(task) || menuPrompts.suspended)
        return;
    logShownPrompts(task->item);
    menuPromptBarTextStyle();
    if (!menuMouseClicked(0) || msgBoxAnyOpen())
        return;
    MenuPromptButton buttons[menuPromptSlotCount];
    const std::int32_t n = menuPromptBarLayout(showSlot4Of(task->item), buttons,
                                                 menuPageButtonSlots(task->item ? task->item->page : nullptr));
    for (std::int32_t k = 0; k < n; ++k) {
        if (buttonHovered(buttons[k].centreX, buttons[k].y, buttons[k].width)) {
            // Set before the activation, so a callback that asks menuPromptSlotClicked already
            // gets 1. The return below lets one click reach one button at most.
            menuPrompts.clicked[buttons[k].slot] = 1;
            menuPromptSlotActivate(buttons[k].slot);
            return;
        }
    }
}

void promptBarDraw(MenuTask* task)
{
    if (menuPrompts.suspended)
        return;
    // The bar's task ends itself here once its page is missing or in state 0. The suspended test
    // comes first, so a suspended bar does not reach this.
    if (!task->item || !task->item->page || task->item->page->state == 0) {
        menuTaskFree(task);
        return;
    }
    menuPromptBarTextStyle();
    MenuPromptButton buttons[menuPromptSlotCount];
    const std::int32_t n = menuPromptBarLayout(showSlot4Of(task->item), buttons,
                                                 menuPageButtonSlots(task->item ? task->item->page : nullptr));
    for (std::int32_t k = 0; k < n; ++k) {
        const MenuPromptButton& b = buttons[k];
        const bool hover = buttonHovered(b.centreX, b.y, b.width);
        const ColourRGBA& label = hover ? highlightColour : normalColour;
        // Three colour triples for the label's format: the label colour, white, and the label
        // colour again. Hovering changes the outer two and leaves the middle one white.
        const std::int32_t colours[9] = {label.red, label.green, label.blue, textColour.red, textColour.green,
                                         textColour.blue, label.red, label.green, label.blue};
        char text[menuPromptTextSize * 2];
        menuFormatInts(text, sizeof text, menuPrompts.text[b.slot], colours, 9);
        textSetColor(&label);
        if (!hintSlot(b.slot)) {
            menuDrawButton(text, b.centreX, b.y, b.width, 0.1f, hover ? 1 : 0);
            continue;
        }
        // The arrows, then the words, centred as one label.
        menuDrawButton(nullptr, b.centreX, b.y, b.width, 0.1f, hover ? 1 : 0);
        // For words 80 wide and a centre of 300 the label takes 106, so left is 247. The arrows
        // are centred at 260 and the words at 247 + 26 + 40 = 313, which ends the label at 353, as
        // far from the centre as its start.
        const float left = b.centreX - labelWidth(b.slot) * 0.5f;
        Texture* arrows = genericMenuTextures[b.slot == 10 ? leftRightArrows : upDownArrows];
        menuDrawSprite(arrows, left + hintIconSize * 0.5f, b.y, 0.1f, hintIconSize, hintIconSize, 0.0f, &label);
        textSetDepth(menuTextDepth(0.1f));
        textSetPosition(left + hintIconRoom + menuPrompts.width[b.slot] * 0.5f, b.y - menuSpaceHeight() * 0.5f);
        textSetAlign(2);
        textPrint(text);
    }
    textSetShadow(0, 3.0f, 3.0f, &shadowColour);
}

}  // namespace

// Fills one slot. A null text empties it and an index out of range is ignored, while an empty
// string still counts as a shown prompt.
void menuSetPrompt(std::int32_t slot, const char* text, std::int32_t action, MenuPromptCallback callback,
                   std::int32_t font, float scale)
{
    if (slot < 0 || slot >= menuPromptSlotCount)
        return;
    if (!text) {
        clearSlot(slot);
        return;
    }
    // The text state is shared with everything else that prints, so all that can affect the width
    // is set before the measuring below.
    textSetFont(font);
    textClearHighlight();
    textSetAlign(0);
    textSetWrap(0);
    textSetScale(scale, scale);
    textSetShadow(0, 3.0f, 3.0f, nullptr);
    textSetLineSpacing(1.0f);
    textSetTabWidth(50.0f);
    // Has to come before the expansion, which takes the action to work out the binding text.
    if (action < 0)
        action = defaultAction(slot);
    inputExpandBindingText(menuPrompts.text[slot], menuPromptTextSize, text, action);
    const float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
    // The box runs from one screen left of the display to one screen right of it, so that a long
    // label is measured as one line.
    textSetBox(-w, 2.0f * w, -h, 2.0f * h);
    // Adding 1 before the cut gives a whole number above the measured width: 85.3 becomes 86, and
    // so does 85.0.
    menuPrompts.width[slot] = static_cast<float>(static_cast<std::int32_t>(textMeasureWidth(menuPrompts.text[slot]) + 1.0f));
    menuPrompts.action[slot] = action;
    menuPrompts.callback[slot] = callback;
    menuPrompts.mask |= 1u << slot;
}

void menuClearPrompts()
{
    for (std::int32_t slot = 0; slot < menuPromptSlotCount; ++slot)
        clearSlot(slot);
    // Also drops bits beyond the last slot, which clearSlot does not reach.
    menuPrompts.mask = 0;
}

std::int32_t menuPromptBarLayout(std::int32_t showSlot4, MenuPromptButton buttons[menuPromptSlotCount],
                                 std::uint32_t leaveOut)
{
    std::int32_t n = 0, hints = 0;
    // Slots run from the highest to the lowest, so the row reads with slot 0 at the far right.
    for (std::int32_t slot = menuPromptSlotCount - 1; slot >= 0; --slot) {
        if (!slotShown(slot, showSlot4, leaveOut))
            continue;
        buttons[n++] = MenuPromptButton{slot, 0.0f, 0.0f, 0.0f};
        hints += hintSlot(slot) ? 1 : 0;
    }
    const float y = menuLayoutY(440.0f) + 14.0f - menuSpaceHeight() * 0.5f;
    // One row while it fits the screen; otherwise the hints stand in a row of
    // their own above the buttons, so that no button runs off the screen.
    if (hints == 0 || hints == n || rowWidth(buttons, n) <= static_cast<float>(screenWidth) - 20.0f) {
        layoutRow(buttons, n, y);
        return n;
    }
    // Brings the hints to the front and keeps the order inside both groups: slots 13, 12, 10, 5, 4
    // become 12, 10, 13, 5, 4. The first button then stands at index hints, where the second row
    // starts.
    std::stable_partition(buttons, buttons + n, [](const MenuPromptButton& b) { return hintSlot(b.slot); });
    layoutRow(buttons, hints, y - capHeight() - 4.0f);
    layoutRow(buttons + hints, n - hints, y);
    return n;
}

// Finds the select and back buttons that the page has as items of its own and returns their slots,
// 4 and 5, as a mask. The bar passes it on as leaveOut, so the same prompt does not appear twice.
std::uint32_t menuPageButtonSlots(const MenuPage* page)
{
    std::uint32_t slots = 0;
    if (!page || !page->items)
        return 0;
    for (std::int32_t i = 0; i < page->itemCount; ++i) {
        const MenuItem& item = page->items[i];
        if (item.type != 3)
            continue;
        const MenuCommandList& list = item.lists[menuOnEnterNow];
        for (std::int32_t c = 0; c < list.count; ++c) {
            const MenuCommand& command = list.commands[c];
            // A button is recognised by its refresh function, called through a kind 19 command in
            // its enter list, and not by its text.
            const auto* call = command.kind == 19 ? static_cast<const MenuCallDrawData*>(command.data) : nullptr;
            if (call && call->update == menuSelectButtonRefresh)
                slots |= 1u << 4;
            else if (call && call->update == menuBackButtonRefresh)
                slots |= 1u << 5;
        }
    }
    return slots;
}

// Returns the index for the next item, which stays at n when no item could be set up, so calls can
// be chained.
std::int32_t menuAddPromptBar(MenuPage* page, std::int32_t n, std::int32_t showSlot4)
{
    MenuItem* item = menuInitItem(page, n);
    if (!item)
        return n;
    menuSetItemPosRaw(item, 0.0f, 0.0f, 0.01f);
    item->scaleX = item->scaleY = item->scaleZ = 1.0f;
    item->colour = textColour;
    item->type = 27;
    item->hasFocus = 0;
    item->acceptEnabled = 0;
    // One heap byte that the item then owns. If the allocation fails, the null typeData reads as
    // slot 4 hidden.
    auto* flag = static_cast<std::uint8_t*>(std::calloc(1, 1));
    if (flag)
        *flag = showSlot4 != 0;
    // The item may still hold data from an earlier set-up.
    std::free(item->typeData);
    item->typeData = flag;
    return n + 1;
}

// If the task range is full the bar simply does not appear.
void menuPromptBarItem(MenuItem* item)
{
    MenuTask* task = menuTaskAlloc(menuOf(item), 1);
    if (!task)
        return;
    task->update = promptBarUpdate;
    task->draw = promptBarDraw;
    task->layer = 7;
    task->item = item;
}

void menuPromptSetInit(MenuItem* item)
{
    auto* prompts = static_cast<MenuPromptSetData*>(item->typeData);
    if (!prompts)
        return;
    // Writes each slot, not just the ones with words: a null text empties its slot, so nothing
    // from an earlier page's prompts is left over.
    for (std::int32_t slot = 0; slot < menuPromptSlotCount; ++slot)
        menuSetPrompt(slot, prompts->texts[slot], prompts->actions[slot], prompts->callbacks[slot], 0, 1.0f);
}

// Stops both the bar's update and its draw. The slots keep their contents and show again when the
// flag drops.
void menuSetPromptBarSuspended(std::uint8_t suspended)
{
    menuPrompts.suspended = suspended;
}

// Reading does not reset the flag; it stays 1 until menuClearPromptClicks.
std::uint8_t menuPromptSlotClicked(std::int32_t slot)
{
    return slot >= 0 && slot < menuPromptSlotCount ? menuPrompts.clicked[slot] : 0;
}

void menuClearPromptClicks()
{
    std::memset(menuPrompts.clicked, 0, sizeof menuPrompts.clicked);
}

void menuPromptSlotActivate(std::int32_t slot)
{
    if (slot < 0 || slot >= menuPromptSlotCount)
        return;
    // A callback takes the place of the action press: it is handed the action and may do with it
    // what it likes, but no input state is touched here.
    if (menuPrompts.callback[slot]) {
        menuPlayTickFlat();
        menuPrompts.callback[slot](menuPrompts.action[slot]);
        return;
    }
    std::int32_t action = menuPrompts.action[slot];
    if (action == -1)
        action = defaultAction(slot);
    ActionState* state = action >= 0 ? inputGetPlayerAction(0, action) : nullptr;
    if (!state)
        return;
    // All three flags are set, so the press is seen whether the reader asks for a trigger, a press
    // or a held action.
    state->triggered = 1;
    state->pressed = 1;
    state->down = 1;
}

void menuPromptBarTextStyle()
{
    const float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
    textSetFont(0);
    textSetAlign(0);
    textSetWrap(0);
    textSetScale(1.0f, 1.0f);
    textSetShadow(0, 3.0f, 3.0f, &shadowColour);
    textSetBox(-w, 2.0f * w, -h, 2.0f * h);
    textSetColor(&textColour);
    textSetLineSpacing(1.0f);
    textSetTabWidth(50.0f);
}

// Goes one step beyond the bar's style by also putting the print position back to the origin.
void menuResetTextStyle()
{
    menuPromptBarTextStyle();
    textSetPosition(0.0f, 0.0f);
}
