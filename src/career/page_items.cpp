/*
 * Fills page slots with ready-made items and hangs timed commands on them. The image builders load
 * a texture, settle its size and leave the item unselectable; the focus variant builds on the
 * plain one and turns selection back on. The command helpers add a command of a numeric kind to
 * one of the item's lists, then fill the data block of that kind. They accept a null item and do
 * nothing, so a builder's result can be passed on unchecked.
 */
#include "career/page_items.h"

#include <cstdlib>

#include "engine/core/raster.h"
#include "engine/core/texture.h"

namespace {

constexpr ColourRGBA white{255, 255, 255, 255};

// A given size wins even when the texture is missing. With neither a size nor a raster the result
// is 1, so the image is not built with a zero side.
std::int32_t sizeOr(std::int32_t given, const Texture* texture, bool across)
{
    if (given != 0)
        return given;
    if (!texture || !texture->raster)
        return 1;
    return across ? texture->raster->width : texture->raster->height;
}

}  // namespace

MenuItem* pageImage(MenuPage* page, std::int32_t index, const char* folder, const char* name, float x, float y,
                    std::int32_t width, std::int32_t height)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    Texture* texture = name ? menuLoadTexture(folder, name) : nullptr;
    width = sizeOr(width, texture, true);
    height = sizeOr(height, texture, false);
    menuSetItemPos(item, x, y, 0.5f);
    item->colour = white;
    menuMakeImage(item, texture, width, height, 2);
    item->width = width;
    item->height = height;
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    return item;
}

MenuItem* pageImageWithFocus(MenuPage* page, std::int32_t index, const char* folder, const char* name,
                             const char* focusedName, float x, float y, std::int32_t width, std::int32_t height)
{
    MenuItem* item = pageImage(page, index, folder, name, x, y, width, height);
    auto* image = item ? static_cast<MenuImageData*>(item->typeData) : nullptr;
    if (!image)
        return item;
    // The focused picture needs its own one-entry frame array. The count is set only once the
    // array exists; if the allocation fails, the item stays selectable with just its plain
    // picture.
    image->frames[0] = static_cast<Texture**>(std::calloc(1, sizeof(Texture*)));
    if (image->frames[0]) {
        image->frames[0][0] = menuLoadTexture(folder, focusedName);
        image->frameCount[0] = 1;
    }
    item->mouseSelectable = 1;
    item->acceptEnabled = 1;
    return item;
}

MenuItem* pageLabel(MenuPage* page, std::int32_t index, const char* text, float x, float y, std::int32_t font,
                    std::int32_t align, float boxWidth, float boxHeight, float scale)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, x, y, 0.3f);
    item->colour = white;
    MenuTextData* data = menuMakeText(item, 2, text, font, align, boxWidth, boxHeight);
    if (data)
        data->styleScaleX = data->styleScaleY = scale;
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    return item;
}

// Leaves the selection flags as menuInitItem set them. A caller whose hidden item must not take
// the focus clears them itself, as actionItem on the results page does.
MenuItem* pageHiddenItem(MenuPage* page, std::int32_t index)
{
    MenuItem* item = menuInitItem(page, index);
    if (item)
        item->type = 7;
    return item;
}

void pageOnFrameCall(MenuItem* item, MenuListId list, void (*function)())
{
    if (MenuCommand* command = item ? menuAddCommand(item, list, 18, 0.0f, pageForeverSeconds, -1.0f, 1) : nullptr)
        static_cast<MenuCallData*>(command->data)->function = function;
}

void pageOnItemCall(MenuItem* item, MenuListId list, void (*function)(MenuItem*, std::int32_t, std::int32_t),
                    std::int32_t a, std::int32_t b, float endTime,
                    void (*draw)(MenuItem*, std::int32_t, std::int32_t))
{
    // The kind number decides which struct the data is cast to, so the two must change together.
    // The end time defaults to 0; callers that want the call for as long as the list runs pass
    // pageForeverSeconds.
    if (MenuCommand* command = item ? menuAddCommand(item, list, 19, 0.0f, endTime, -1.0f, 1) : nullptr) {
        auto* call = static_cast<MenuCallDrawData*>(command->data);
        call->update = function;
        call->draw = draw;
        call->a = a;
        call->b = b;
    }
}

void pageOnItemStep(MenuItem* item, MenuListId list, void (*function)(MenuItem*, std::int32_t, std::int32_t))
{
    if (MenuCommand* command = item ? menuAddCommand(item, list, 19, 0.0f, pageForeverSeconds, -1.0f, 1) : nullptr) {
        auto* call = static_cast<MenuCallDrawData*>(command->data);
        call->update = function;
        call->skipFirst = 1;
    }
}

void pageOnPrompt(MenuItem* item, MenuListId list, std::int32_t slot, const char* text, std::int32_t action)
{
    if (MenuCommand* command = item ? menuAddCommand(item, list, 22, 0.0f, pageForeverSeconds) : nullptr) {
        auto* prompt = static_cast<MenuSetPromptData*>(command->data);
        prompt->text = text;
        prompt->slot = slot;
        prompt->action = action;
    }
}

void pageRefreshCommands(MenuItem* item)
{
    if (!item)
        return;
    menuAddCommand(item, menuOnEnter, 4, 0.0f, 0.0f);
    menuAddCommand(item, menuOnBack, 4, 0.0f, 0.0f);
    menuAddCommand(item, menuOnLeaveUnfocused, 4, 0.0f, 0.0f);
}

void pageOnHotkey(MenuItem* item, std::int32_t action)
{
    if (MenuCommand* command = item ? menuAddCommand(item, menuOnEnterNow, 6, 0.0f, 0.0f) : nullptr)
        static_cast<MenuHotkeyData*>(command->data)->action = action;
}

// The entries must not be null, as each is written without a check. Of three items chained
// vertically, the middle one gets items 0 and 2, the first has no up and the last no down; the
// left and right links stay untouched.
void pageChain(MenuItem* const* items, std::int32_t count, bool vertical)
{
    for (std::int32_t i = 0; i < count; ++i) {
        MenuItem* before = i > 0 ? items[i - 1] : nullptr;
        MenuItem* after = i + 1 < count ? items[i + 1] : nullptr;
        if (vertical) {
            items[i]->up = before;
            items[i]->down = after;
        } else {
            items[i]->left = before;
            items[i]->right = after;
        }
    }
}
