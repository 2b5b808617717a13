// The page that stands where a page of the game is still to come: it names
// the page, says so, and leads back.
#include "app/frame/window.h"
#include "menu/message_table.h"
#include "menu/pages/menu_pages.h"
#include "menu/pages/pages_internal.h"

using namespace menupages;

namespace {

const char* const notYetText = "This page is not in the game yet.";

// Returns null when the page has no item for the index, so the caller tests the result before
// using it. The line is display only: neither the mouse nor accept acts on it.
MenuItem* line(MenuPage* page, std::int32_t index, const char* text, float y, float scale)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, 320.0f, y, 0.1f);
    item->colour = white;
    item->scaleX = item->scaleY = item->scaleZ = scale;
    menuMakeText(item, 2, text, 0, 2, 600.0f, 40.0f);
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    return item;
}

}  // namespace

// The result is the slot for the next page, so builders can be chained. A null menu or a slot out
// of range returns the slot unchanged and builds nothing.
std::int32_t menuBuildStandInPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot, std::uint32_t parentId,
                                  const char* title, const std::uint32_t* ids, std::int32_t idCount,
                                  const char* linkLabel, std::uint32_t linkId)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    MenuPage* page = &menu->pages[slot];
    page->parentId = parentId;
    // The first id shares the title's item, so only the ids after it need items of their own.
    // Three ids with a link label give 2 + 1 = 3 extra, 9 items in all.
    const std::int32_t extra = (idCount > 1 ? idCount - 1 : 0) + (linkLabel ? 1 : 0);
    // The slot counts as used even when its items could not be allocated; the page then keeps only
    // its parent id.
    if (!menuAllocItems(page, 6 + extra))
        return slot + 1;
    // n is the next free item index from here on; the helpers that add items take it and return it
    // moved on.
    std::int32_t n = menuAddBackgroundItem(page, 0, 0);
    MenuItem* controller = &page->items[0];
    addAt(controller, menuOnEnter, 4, 0.0f);
    addAt(controller, menuOnEnter, 23, 0.0f);
    addPrompt(controller, menuOnEnter, 5, getMessageString(223));
    addAt(controller, menuOnBack, 4, 0.0f);
    addAt(controller, menuOnLeaveUnfocused, 4, 0.0f);
    n = menuAddPromptBar(page, n, 0);
    MenuItem* name = line(page, n, title ? title : "", 180.0f, 1.0f);
    if (name)
        name->hasFocus = 1;
    // A first id of 0 leaves the table entry as it was.
    if (idCount > 0 && ids[0])
        itemIds[slot][n] = ids[0];
    ++n;
    line(page, n++, notYetText, 240.0f, 0.8f);
    n = menuAddBackSelectButtons(page, n, 0.0f, 0, 0, 1, nullptr);
    if (linkLabel) {
        if (MenuItem* button = menuInitItem(page, n++)) {
            menuSetItemPos(button, 320.0f, 320.0f, 0.1f);
            button->colour = white;
            button->scaleX = button->scaleY = button->scaleZ = 1.0f;
            menuMakeText(button, 3, linkLabel, 0, 2, 300.0f, 30.0f);
            button->width = static_cast<std::int32_t>(menuLayoutX(260.0f));
            button->height = 30;
            button->itemLinkId = linkId;
            // The links run both ways, since the title starts with the focus and the button is
            // reached from it.
            button->up = name;
            if (name)
                name->down = button;
        }
    }
    // Further ids stand on items of their own that lead to the title.
    for (std::int32_t i = 1; i < idCount; ++i) {
        // When the items run out, the remaining ids stay out of the table.
        MenuItem* item = menuInitItem(page, n);
        if (!item)
            break;
        item->type = 7;
        item->mouseSelectable = 0;
        item->acceptEnabled = 0;
        // Both directions lead to the title, so focus that lands on one of these ids can move to
        // the visible text.
        item->up = item->down = name;
        item->hasFocus = 0;
        itemIds[slot][n++] = ids[i];
    }
    return slot + 1;
}
