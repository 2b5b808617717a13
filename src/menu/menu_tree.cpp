// The page and item tree: item set-up, layout scaling, the id tables and the
// pass that turns id links into pointers once a set is built.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kit/loop/window.h"
#include "menu/menu.h"
#include "objects/objects.h"
#include "platform/win32/debug.h"

// Builds a menu's pages and items and links them to each other through numeric ids. Pages are
// allocated first, then the items of each page; ids go into tables indexed by slot, and links are
// stored as ids until menuResolveLinks walks the finished set and fills in the pointers. The
// tables are shared by every menu, so a table hit counts only when the menu at hand has a page or
// item in that slot. New blocks are zeroed, so a link id that was not set is 0, which means no
// link.
GenObject* menuCurrentObject;
std::uint32_t menuPageIds[menuMaxPages];
std::uint32_t menuItemIds[menuMaxPages][menuMaxItems];

namespace {

// 1/640 and 1/480 as the layout scale.
constexpr float layoutScaleX = 0.0015625f;
constexpr float layoutScaleY = 0.0020833334f;

// The index of the id in the page-id table, or -1.
std::int32_t pageSlotOf(std::uint32_t id)
{
    // With a duplicate id the lowest slot wins.
    for (std::int32_t i = 0; i < menuMaxPages; ++i) {
        if (menuPageIds[i] == id)
            return i;
    }
    return -1;
}

// Gives null for a null menu or a slot outside its page count, so callers can pass the -1 of
// pageSlotOf straight in.
MenuPage* pageAt(MenuObject* menu, std::int32_t slot)
{
    return menu && slot >= 0 && slot < menu->pageCount ? &menu->pages[slot] : nullptr;
}

MenuItem* itemAt(MenuObject* menu, std::int32_t pageSlot, std::int32_t itemSlot)
{
    // The page slot is checked by pageAt first, so the item array is indexed only when both slots
    // are in range.
    MenuPage* page = pageAt(menu, pageSlot);
    return page && itemSlot >= 0 && itemSlot < page->itemCount ? &page->items[itemSlot] : nullptr;
}

MenuItem* findItemIn(MenuObject* menu, std::uint32_t id)
{
    for (std::int32_t p = 0; p < menuMaxPages; ++p) {
        for (std::int32_t i = 0; i < menuMaxItems; ++i) {
            if (menuItemIds[p][i] == id) {
                // A hit in a slot the menu does not fill does not end the search. If page 0 has 3
                // items and the id sits at its index 6, the loop goes on and can still find the id
                // on page 1.
                if (MenuItem* item = itemAt(menu, p, i))
                    return item;
            }
        }
    }
    return nullptr;
}

MenuItem* findItemOnPage(MenuObject* menu, std::int32_t pageSlot, std::uint32_t id)
{
    // The slot indexes the id table directly, before itemAt gets to check it.
    if (pageSlot < 0 || pageSlot >= menuMaxPages)
        return nullptr;
    for (std::int32_t i = 0; i < menuMaxItems; ++i) {
        if (menuItemIds[pageSlot][i] == id) {
            if (MenuItem* item = itemAt(menu, pageSlot, i))
                return item;
        }
    }
    return nullptr;
}

// Counts and reports an id that names nothing; the link keeps what it held.
std::int32_t unresolved(std::uint32_t id, const char* what, std::int32_t page, std::int32_t item)
{
    debugOutputPrintf("menu: %s id 0x%X of page %d item %d names nothing\n", what, id, page, item);
    return 1;
}

// Returns 0 or 1 so that callers can add the results up as a fault count. An id of 0 is no fault
// and leaves the pointer untouched.
template <class T>
std::int32_t resolvePageLink(MenuObject* menu, std::uint32_t id, T** link, std::int32_t p, std::int32_t i,
                             const char* what)
{
    if (id == 0)
        return 0;
    if (MenuPage* page = menuIsPageId(id) ? pageAt(menu, pageSlotOf(id)) : nullptr) {
        *link = page;
        return 0;
    }
    return unresolved(id, what, p, i);
}

// anyPage widens the search from the one page at pageSlot to the whole menu. p and i only say in
// the report where the link was found.
std::int32_t resolveItemLink(MenuObject* menu, std::uint32_t id, MenuItem** link, std::int32_t pageSlot,
                             bool anyPage, std::int32_t p, std::int32_t i, const char* what)
{
    if (id == 0)
        return 0;
    MenuItem* found = nullptr;
    if (menuIsItemId(id))
        found = anyPage ? findItemIn(menu, id) : findItemOnPage(menu, pageSlot, id);
    if (found) {
        *link = found;
        return 0;
    }
    return unresolved(id, what, p, i);
}

// The child list of a list or panel item, then its step and span.
std::int32_t resolveChildren(MenuObject* menu, MenuItem* item, std::int32_t p, std::int32_t i)
{
    std::int32_t faults = 0;
    MenuItem** items = nullptr;
    const std::uint32_t* ids = nullptr;
    std::int32_t count = 0;
    // The caller lets only types 9, 10 and 13 with typeData through, so whatever is not a list
    // here is read as a panel.
    if (item->type == 9 || item->type == 10) {
        auto* list = static_cast<MenuListData*>(item->typeData);
        items = list->items;
        ids = list->itemIds;
        count = list->count;
    } else {
        auto* panel = static_cast<MenuPanelData*>(item->typeData);
        items = panel->items;
        ids = panel->itemIds;
        count = panel->count;
    }
    if (!items)
        return 0;
    // Children are looked up on the item's own page only. Without an id array the pointers already
    // in the list stay as they are.
    for (std::int32_t k = 0; k < count; ++k) {
        if (ids)
            faults += resolveItemLink(menu, ids[k], &items[k], p, false, p, i, "list child");
    }
    if (item->type == 9 || item->type == 10) {
        auto* list = static_cast<MenuListData*>(item->typeData);
        // The step is the distance between the first two children, and the span reaches one step
        // past the last. Children at x 100, 140 and 180 give a step of 40 and a span of 80 + 40 =
        // 120. Fractions are cut off by the cast, and a list with a null first, second or last
        // child keeps its old values.
        if (count >= 2 && items[0] && items[1] && items[count - 1]) {
            const bool vertical = list->flags & 1;
            const float first = vertical ? items[0]->y : items[0]->x;
            const float second = vertical ? items[1]->y : items[1]->x;
            const float last = vertical ? items[count - 1]->y : items[count - 1]->x;
            list->step = static_cast<std::int32_t>(second - first);
            list->span = static_cast<std::int32_t>(last - first) + list->step;
        }
    }
    return faults;
}

}  // namespace

MenuObject* menuCurrent()
{
    return menuCurrentObject ? static_cast<MenuObject*>(menuCurrentObject->data) : nullptr;
}

// Maps a 640-wide layout to the window: on a 1280-pixel screen, 320 becomes 640.
float menuLayoutX(float x)
{
    return x * static_cast<float>(screenWidth) * layoutScaleX;
}

// Maps a 480-high layout to the window: on a 960-pixel screen, 120 becomes 240.
float menuLayoutY(float y)
{
    return y * static_cast<float>(screenHeight) * layoutScaleY;
}

// Resets the focus and mouse settings and the size of one item but leaves position, scale, colour
// and links alone. It needs the page's items and itemCount to be set already.
MenuItem* menuInitItem(MenuPage* page, std::int32_t n)
{
    if (!page || !page->items || n < 0 || n >= page->itemCount)
        return nullptr;
    MenuItem* item = &page->items[n];
    item->page = page;
    item->mouseSelectable = 1;
    item->mouseFocusMode = 1;
    item->acceptEnabled = 1;
    item->width = 0;
    item->height = 0;
    item->focusRedirect = nullptr;
    return item;
}

// Takes layout units and stores pixels at the current screen size; a later change of size does not
// move the item. Depth is not scaled.
void menuSetItemPos(MenuItem* item, float x, float y, float z)
{
    if (!item)
        return;
    item->x = menuLayoutX(x);
    item->y = menuLayoutY(y);
    item->z = z;
}

void menuSetItemPosRaw(MenuItem* item, float x, float y, float z)
{
    if (!item)
        return;
    item->x = x;
    item->y = y;
    item->z = z;
}

// The offsets are added after scaling, so dx and dy are screen pixels. On a 1280-pixel screen, x
// 100 with dx 5 gives 205.
void menuScalePoint(float out[3], float x, float y, float z, float dx, float dy, float dz)
{
    out[0] = menuLayoutX(x) + dx;
    out[1] = menuLayoutY(y) + dy;
    out[2] = z + dz;
}

void menuSetItemUserData(MenuItem* item, MenuItem* other)
{
    // A null other clears the redirect.
    if (item)
        item->focusRedirect = other;
}

// The size must belong to the same struct that the code handling a kind casts data to, as
// menuResolveLinks does for kinds 8 and 21. A result of 0 means that no block is allocated for the
// kind.
std::size_t menuCommandDataSize(std::int32_t kind)
{
    switch (kind) {
    case 0: return sizeof(MenuMoveData);
    case 1: return sizeof(MenuScaleData);
    case 3: return sizeof(MenuFadeData);
    case 5: return sizeof(MenuFlipBookData);
    case 6: return sizeof(MenuHotkeyData);
    case 7: return sizeof(MenuWaitData);
    case 8: return sizeof(MenuFollowData);
    case 11: return sizeof(MenuSetWordData);
    case 13: return sizeof(MenuArcData);
    case 14: return sizeof(MenuTrailData);
    case 15: return sizeof(MenuLockData);
    case 17: return sizeof(MenuConditionalPromptData);
    case 18: return sizeof(MenuCallData);
    case 19: return sizeof(MenuCallDrawData);
    case 20: return sizeof(MenuReenableData);
    case 21: return sizeof(MenuFocusKeysData);
    case 22: return sizeof(MenuSetPromptData);
    case 25: return sizeof(MenuDisableWhileData);
    case 27: return sizeof(MenuHoverData);
    default: return 0;
    }
}

void menuSetCommandKind(MenuCommand* command, std::int32_t kind)
{
    if (!command)
        return;
    command->kind = kind;
    // Only a command without data gets a block here, so calling this again does not replace or
    // leak one. The action starts at -1 because the zeroed block would otherwise hold action 0.
    if (kind == 22 && !command->data) {
        auto* data = static_cast<MenuSetPromptData*>(std::calloc(1, sizeof(MenuSetPromptData)));
        if (data)
            data->action = -1;
        command->data = data;
    }
}

// Appends to one of the item's lists. The array can move as it grows, so a command pointer
// returned earlier must not be used after another add to the same list.
MenuCommand* menuAddCommand(MenuItem* item, MenuListId list, std::int32_t kind, float delay, float endTime,
                            float period, std::uint32_t useItemClock)
{
    if (!item || list < 0 || list >= menuListCount || kind < 0 || kind >= menuCommandKindCount)
        return nullptr;
    MenuCommandList& commands = item->lists[list];
    auto* grown = static_cast<MenuCommand*>(
        std::realloc(commands.commands, sizeof(MenuCommand) * static_cast<std::size_t>(commands.count + 1)));
    // When realloc fails the old array is still valid and still held by the list.
    if (!grown)
        return nullptr;
    commands.commands = grown;
    MenuCommand* command = &grown[commands.count];
    *command = MenuCommand{};
    // Earlier commands of the list moved with the array: their owners stay.
    command->owner = item;
    command->delay = delay;
    command->endTime = endTime;
    command->period = period;
    command->useItemClock = useItemClock;
    const std::size_t size = menuCommandDataSize(kind);
    if (size > 0) {
        // If this fails, count has not gone up yet, so the grown slot stays outside the list and
        // the next add reuses it.
        command->data = std::calloc(1, size);
        if (!command->data)
            return nullptr;
    }
    ++commands.count;
    menuSetCommandKind(command, kind);
    // The data is already there when menuSetCommandKind runs, which makes it skip its own set-up,
    // so the action gets its -1 here.
    if (kind == 22 && command->data)
        static_cast<MenuSetPromptData*>(command->data)->action = -1;
    return command;
}

MenuPage* menuAllocPages(MenuObject* menu, std::int32_t count)
{
    if (!menu)
        return nullptr;
    if (count < 1 || count > menuMaxPages) {
        debugOutputPrintf("menu: a set of %d pages is refused (1 to %d)\n", count, menuMaxPages);
        return nullptr;
    }
    auto* pages = static_cast<MenuPage*>(std::calloc(static_cast<std::size_t>(count), sizeof(MenuPage)));
    if (!pages)
        return nullptr;
    // The old array goes only once the new one exists, so a failed call leaves the menu as it was.
    // After success, pointers to the old pages are dead.
    std::free(menu->pages);
    menu->pages = pages;
    menu->pageCount = count;
    for (std::int32_t i = 0; i < count; ++i)
        pages[i].owner = menu;
    return pages;
}

MenuItem* menuAllocItems(MenuPage* page, std::int32_t count)
{
    if (!page)
        return nullptr;
    if (count < 1 || count > menuMaxItems) {
        debugOutputPrintf("menu: a page of %d items is refused (1 to %d)\n", count, menuMaxItems);
        return nullptr;
    }
    auto* items = static_cast<MenuItem*>(std::calloc(static_cast<std::size_t>(count), sizeof(MenuItem)));
    if (!items)
        return nullptr;
    std::free(page->items);
    // Both fields must be set before the loop, since menuInitItem checks its index against them.
    page->items = items;
    page->itemCount = count;
    for (std::int32_t i = 0; i < count; ++i) {
        menuInitItem(page, i);
        // Zeroed memory would mean zero scale and zero alpha, so size and opacity are given real
        // defaults.
        items[i].scaleX = items[i].scaleY = items[i].scaleZ = 1.0f;
        items[i].colour = ColourRGBA{255, 255, 255, 255};
    }
    return items;
}

// Only the table limit is checked, so ids may be set before or after the pages are allocated.
// Returns 1 when stored, 0 when out of range.
std::int32_t menuSetPageId(std::int32_t pageIndex, std::uint32_t id)
{
    if (pageIndex < 0 || pageIndex >= menuMaxPages)
        return 0;
    menuPageIds[pageIndex] = id;
    return 1;
}

std::int32_t menuSetItemId(std::int32_t pageIndex, std::int32_t itemIndex, std::uint32_t id)
{
    if (pageIndex < 0 || pageIndex >= menuMaxPages || itemIndex < 0 || itemIndex >= menuMaxItems)
        return 0;
    menuItemIds[pageIndex][itemIndex] = id;
    return 1;
}

std::int32_t menuPageIndex(const MenuPage* page)
{
    if (!page || !page->owner || !page->owner->pages)
        return -1;
    // The subtraction counts pages, not bytes: the fourth page of the array gives 3.
    const std::ptrdiff_t index = page - page->owner->pages;
    return index >= 0 && index < page->owner->pageCount ? static_cast<std::int32_t>(index) : -1;
}

// Stores ids only; the pointers stay unchanged until menuResolveLinks runs.
void menuLinkItem(MenuItem* item, std::uint32_t up, std::uint32_t down, std::uint32_t left, std::uint32_t right)
{
    if (!item)
        return;
    item->upId = up;
    item->downId = down;
    item->leftId = left;
    item->rightId = right;
}

MenuPage* menuFindPage(std::uint32_t id)
{
    return pageAt(menuCurrent(), pageSlotOf(id));
}

MenuItem* menuFindItem(std::uint32_t id)
{
    return findItemIn(menuCurrent(), id);
}

// Run this once pages, items, commands, ids and positions are all in place. Returns how many links
// failed; a failed one does not stop the rest.
std::int32_t menuResolveLinks(MenuObject* menu)
{
    if (!menu || !menu->pages)
        return 0;
    std::int32_t faults = 0;
    for (std::int32_t p = 0; p < menu->pageCount; ++p) {
        MenuPage* page = &menu->pages[p];
        faults += resolvePageLink(menu, page->parentId, &page->parent, p, -1, "parent");
        for (std::int32_t i = 0; i < page->itemCount; ++i) {
            MenuItem* item = &page->items[i];
            // The item link may lead to any page, while the four neighbours must be on the item's
            // own page.
            faults += resolveItemLink(menu, item->itemLinkId, &item->itemLink, p, true, p, i, "item link");
            faults += resolveItemLink(menu, item->upId, &item->up, p, false, p, i, "up");
            faults += resolveItemLink(menu, item->downId, &item->down, p, false, p, i, "down");
            faults += resolveItemLink(menu, item->leftId, &item->left, p, false, p, i, "left");
            faults += resolveItemLink(menu, item->rightId, &item->right, p, false, p, i, "right");
            faults += resolvePageLink(menu, item->pageLinkId, &item->pageLink, p, i, "page link");
            if (item->typeData && (item->type == 9 || item->type == 10 || item->type == 13))
                faults += resolveChildren(menu, item, p, i);
            for (MenuCommandList& list : item->lists) {
                for (std::int32_t c = 0; c < list.count; ++c) {
                    MenuCommand* command = &list.commands[c];
                    if (!command->data)
                        continue;
                    if (command->kind == 8) {
                        auto* follow = static_cast<MenuFollowData*>(command->data);
                        faults += resolveItemLink(menu, follow->linkId, &follow->link, p, false, p, i, "follow");
                        // With flag 2 the current distance to the followed item is recorded, which
                        // is why positions have to be final by now. An item at x 150 following one
                        // at x 100 gets a dx of 50.
                        if ((follow->flags & 2) && follow->link) {
                            follow->dx = item->x - follow->link->x;
                            follow->dy = item->y - follow->link->y;
                            follow->dz = item->z - follow->link->z;
                        }
                    } else if (command->kind == 21) {
                        auto* keys = static_cast<MenuFocusKeysData*>(command->data);
                        // Unlike a follow link, this target may be on any page.
                        faults += resolveItemLink(menu, keys->targetId, &keys->target, p, true, p, i, "hotkey");
                    }
                }
            }
        }
    }
    return faults;
}
