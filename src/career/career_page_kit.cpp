/*
 * Builds the items and commands from which the career and event pages are assembled. A page is
 * first obtained with its items allocated, then builders fill it by item index, and the command
 * helpers attach data to the items they return. Builders return null when an item cannot be had,
 * and the command helpers drop a command that cannot be added. The list builder combines these
 * parts into rows of shared text inside one scrolling panel.
 */
#include "career/career_page_kit.h"

#include <cstdio>
#include <cstring>

#include "kit/draw2d/text.h"
#include "career/event_pages.h"

MenuPage* careerPageIn(MenuObject* menu, std::int32_t slot, std::int32_t items)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return nullptr;
    MenuPage* page = &menu->pages[slot];
    return menuAllocItems(page, items) ? page : nullptr;
}

std::int32_t careerNextSlot(const MenuObject* menu, std::int32_t slot)
{
    // With four pages, slot 3 moves on to 4, while slot 4 is already outside and stays 4, so
    // failed builders do not push the number further.
    return !menu || slot < 0 || slot >= menu->pageCount ? slot : slot + 1;
}

MenuItem* careerPageDriver(MenuPage* page, std::int32_t index)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    item->type = 7;
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    // The same command goes on the enter list and on all three lists for going out, so the page is
    // closed whichever way the player leaves.
    menuAddCommand(item, menuOnEnter, 4, 0.0f, 0.0f);
    menuAddCommand(item, menuOnBack, 4, 0.0f, 0.0f);
    menuAddCommand(item, menuOnLeaveUnfocused, 4, 0.0f, 0.0f);
    menuAddCommand(item, menuOnLeaveFocused, 4, 0.0f, 0.0f);
    return item;
}

MenuItem* careerText(MenuPage* page, std::int32_t index, const char* text, float x, float y, std::int32_t align,
                     float width, float scale)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, x, y, 0.3f);
    item->colour = careerWhite;
    // The box height follows the scale: 0.7 gives 24 * 0.7 + 4 = 20.8. The text is bound, not
    // formatted here, so its buffer must outlive the item.
    MenuTextData* data = menuMakeText(item, 2, text, 0, align, width, 24.0f * scale + 4.0f);
    // If the text data cannot be made, the item is still returned, only without scale and shadow.
    if (data) {
        data->styleScaleX = data->styleScaleY = scale;
        data->shadow = 1;
    }
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    return item;
}

MenuItem* careerImage(MenuPage* page, std::int32_t index, const char* folder, const char* key, float x, float y,
                      std::int32_t width, std::int32_t height)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, x, y, 0.5f);
    item->colour = careerWhite;
    // A null folder or key skips the load and passes a null texture on.
    menuMakeImage(item, folder && key ? menuLoadTexture(folder, key) : nullptr, width, height, 3);
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    return item;
}

std::int32_t careerLayoutWidth(float width)
{
    return static_cast<std::int32_t>(menuLayoutX(width));
}

std::int32_t careerLayoutHeight(float height)
{
    return static_cast<std::int32_t>(menuLayoutY(height));
}

std::int32_t careerHeader(MenuPage* page, std::int32_t index, const char* folder, const char* key)
{
    return menuAddArtItem(page, index, folder, key);
}

void careerAddCall(MenuItem* item, MenuListId list, void (*function)(), float delay)
{
    // The command number decides which data type lies behind the pointer, so 18 and this cast must
    // change together. The same holds for the numbers and casts in the helpers below.
    if (MenuCommand* command = menuAddCommand(item, list, 18, delay, delay))
        static_cast<MenuCallData*>(command->data)->function = function;
}

void careerAddSetWord(MenuItem* item, MenuListId list, std::int32_t* target, std::int32_t value,
                      const std::int32_t* valuePointer)
{
    if (MenuCommand* command = menuAddCommand(item, list, 11, 0.0f, 0.0f)) {
        auto* set = static_cast<MenuSetWordData*>(command->data);
        set->action = 0;
        // Only addresses are stored, so target and valuePointer must still be valid when the list
        // starts.
        set->target = target;
        set->value = value;
        set->valuePointer = valuePointer;
    }
}

void careerAddPrompt(MenuItem* item, MenuListId list, std::int32_t slot, const char* text, std::int32_t action)
{
    if (MenuCommand* command = menuAddCommand(item, list, 22, 0.0f, 0.0f)) {
        auto* prompt = static_cast<MenuSetPromptData*>(command->data);
        // The pointer is kept, not the characters, so a temporary buffer must not be passed.
        prompt->text = text;
        prompt->slot = slot;
        prompt->action = action;
    }
}

void careerAddCondition(MenuItem* item, std::int32_t (*condition)(void*), void* argument)
{
    if (MenuCommand* command = menuAddCommand(item, menuOnEnterNow, 7, 0.0f, 0.0f)) {
        auto* wait = static_cast<MenuWaitData*>(command->data);
        wait->condition = condition;
        wait->argument = argument;
    }
}

MenuItem* careerContinueItem(MenuPage* page, std::int32_t index, std::uint32_t linkItemId)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    // acceptEnabled is left as menuInitItem set it, unlike in the label and image builders,
    // because this item has to react to accept.
    item->type = 7;
    item->itemLinkId = linkItemId;
    item->mouseSelectable = 0;
    return item;
}

void careerCopyText(char* out, std::size_t size, const char* text)
{
    if (!out || size == 0)
        return;
    // Cuts text that is too long and still terminates it: "Championship" into 8 bytes becomes
    // "Champio". Null becomes an empty text.
    std::snprintf(out, size, "%s", text ? text : "");
}

std::int32_t careerAddListRows(MenuPage* page, std::int32_t index, float nameX, const float* cellX,
                               std::int32_t cellColumns, bool cutGap, std::uint32_t nextItemId)
{
    constexpr std::int32_t rows = pageTextLineCount;
    // The clamp limits what is read from both cellX and pageCellTexts; with no columns cellX is
    // not touched.
    cellColumns = cellColumns < 0 ? 0 : cellColumns > 4 ? 4 : cellColumns;
    const std::int32_t first = index;
    const float top = menuLayoutY(100.0f), bottom = menuLayoutY(378.0f);
    float lowest = top;
    for (std::int32_t i = 0; i < rows; ++i) {
        // Works in screen pixels from top: row 15 lies at top + 320, and row 16 at top + 340, or
        // top + 370 with the gap.
        const float y = top + 20.0f + 20.0f * static_cast<float>(i) + (cutGap && i >= 16 ? 30.0f : 0.0f);
        lowest = y;
        // The index advances even when an item fails, so the numbering stays fixed at one name
        // plus cellColumns cells per row. The item is made at 0, 0 and then placed raw, because y
        // is already in pixels.
        if (MenuItem* name = careerText(page, index++, pageTextLines[i], 0.0f, 0.0f, 0, 280.0f, 0.7f))
            menuSetItemPosRaw(name, menuLayoutX(nameX), y, 0.3f);
        for (std::int32_t c = 0; c < cellColumns; ++c) {
            if (MenuItem* cell = careerText(page, index++, pageCellTexts[c][i], 0.0f, 0.0f, 0, 90.0f, 0.7f))
                menuSetItemPosRaw(cell, menuLayoutX(cellX[c]), y, 0.3f);
        }
    }
    const std::int32_t count = index - first;
    MenuItem* panel = menuInitItem(page, index);
    // Without a panel its index is not used up, so the caller's next item takes it.
    if (!panel)
        return index;
    menuSetItemPos(panel, 477.0f, 193.0f, 0.4f);
    MenuPanelData* data = menuMakePanel(panel, nullptr, count, 1);
    if (data && data->items) {
        // The panel points into the page's item array, so that array must stay in place while the
        // panel is in use.
        for (std::int32_t k = 0; k < count; ++k)
            data->items[k] = &page->items[first + k];
        data->minY = static_cast<std::int32_t>(top);
        data->winMinY = static_cast<std::int32_t>(top + 10.0f);
        data->winMaxY = static_cast<std::int32_t>(bottom - 10.0f);
        data->maxY = static_cast<std::int32_t>(bottom);
        // The furthest scroll, zero or negative: with bottom at 378 and the lowest row at 500 it
        // is 368 - 500 = -132, which lifts that row to the window's lower edge.
        data->minOffsetY = lowest > bottom - 10.0f ? (bottom - 10.0f) - lowest : 0.0f;
    }
    panel->itemLinkId = nextItemId;
    panel->hasFocus = 1;
    panel->mouseSelectable = 0;
    return index + 1;
}
