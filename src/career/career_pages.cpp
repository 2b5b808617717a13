#include "career/career_pages.h"

#include "menu/pages/menu_pages.h"

std::int32_t eventEntry = -1;
std::int32_t eventLinkFlag;
std::int32_t spectatorFlag;
CareerRaceWords careerRaceWords;

namespace {

constexpr std::int32_t plainItems = 6;

const char* loadSaveTitle(std::int32_t mode)
{
    static const char* const titles[8] = {"Load Ghost", "Save Ghost", "Load Career", "Save Career",
                                          "Load Options", "Save Options", "Load Tune", "Save Tune"};
    return mode >= 0 && mode < 8 ? titles[mode] : "Load and Save";
}

}  // namespace

std::int32_t menuBuildPlainPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::int32_t items,
                                std::uint32_t parentId, const std::uint32_t* ids, std::int32_t idCount)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    MenuPage* page = &menu->pages[slot];
    if (!menuAllocItems(page, items))
        return slot + 1;
    page->parentId = parentId;
    for (std::int32_t i = 0; i < items; ++i) {
        MenuItem* item = menuInitItem(page, i);
        item->type = 7;
        const std::uint32_t id = i < idCount && ids[i] ? ids[i] : menuItemId(0xF0u + static_cast<std::uint32_t>(i));
        itemIds[slot][i] = id;
    }
    // Neighbours by the ids just stored.
    for (std::int32_t i = 0; i < items; ++i) {
        page->items[i].upId = i > 0 ? itemIds[slot][i - 1] : 0;
        page->items[i].downId = i + 1 < items ? itemIds[slot][i + 1] : 0;
    }
    return slot + 1;
}

std::int32_t menuBuildCommonPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot)
{
    return menuBuildPlainPage(menu, itemIds, slot, plainItems, 0, nullptr, 0);
}

std::int32_t menuBuildTrackDetailsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::int32_t)
{
    return menuBuildPlainPage(menu, itemIds, slot, plainItems, 0, nullptr, 0);
}

std::int32_t menuBuildTrackSelectPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::uint32_t,
                                      std::uint32_t firstItemId, std::uint32_t secondItemId, std::int32_t)
{
    const std::uint32_t ids[] = {firstItemId, secondItemId};
    return menuBuildPlainPage(menu, itemIds, slot, plainItems, 0, ids, 2);
}

std::int32_t menuBuildTrackSettingsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::uint32_t,
                                        std::uint32_t itemId, std::uint32_t, std::int32_t)
{
    const std::uint32_t ids[] = {itemId};
    return menuBuildPlainPage(menu, itemIds, slot, plainItems, 0, ids, 1);
}

std::int32_t menuBuildClassSelectPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                      std::uint32_t firstItemId, std::uint32_t secondItemId,
                                      std::uint32_t thirdItemId, std::uint32_t fourthItemId, std::int32_t,
                                      std::uint32_t parentPageId)
{
    const std::uint32_t ids[] = {firstItemId, secondItemId, thirdItemId, fourthItemId};
    std::int32_t count = 4;
    while (count > 1 && ids[count - 1] == 0)
        --count;
    return menuBuildStandInPage(menu, itemIds, slot, parentPageId, "Class Select", ids, count);
}

std::int32_t menuBuildCarSelectPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                    std::uint32_t parentPageId, std::uint32_t firstItemId, const char*,
                                    std::int32_t opponent)
{
    const std::uint32_t ids[] = {firstItemId};
    return menuBuildStandInPage(menu, itemIds, slot, parentPageId, opponent ? "Opponent Select" : "Car Select",
                                ids, 1);
}

std::int32_t menuBuildDriverCreatePage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot)
{
    const std::uint32_t ids[] = {0xABDA21};
    return menuBuildStandInPage(menu, itemIds, slot, 0xABDE24, "Create Driver", ids, 1);
}

std::int32_t menuBuildDriverPhotosPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                       std::int32_t carClass, std::int32_t)
{
    static const char* const titles[3] = {"Top Fuel Drivers", "Funny Car Drivers", "Pro Stock Drivers"};
    const std::int32_t c = carClass >= 0 && carClass < 3 ? carClass : 0;
    const std::uint32_t ids[] = {0xABDA4Fu + static_cast<std::uint32_t>(c)};
    return menuBuildStandInPage(menu, itemIds, slot, 0xABDE17, titles[c], ids, 1);
}

std::int32_t menuBuildControllerOptionsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot)
{
    const std::uint32_t ids[] = {0xABDAE1};
    return menuBuildStandInPage(menu, itemIds, slot, 0xABDE20, "Controller Options", ids, 1, "Key Mappings",
                                0xABDAE0);
}

std::int32_t menuBuildEventResultsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                       std::uint32_t firstItemId, std::uint32_t secondItemId)
{
    const std::uint32_t ids[] = {firstItemId, secondItemId};
    return menuBuildPlainPage(menu, itemIds, slot, plainItems, 0, ids, 2);
}

std::int32_t menuBuildEventWinnerPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::int32_t)
{
    return menuBuildPlainPage(menu, itemIds, slot, plainItems, 0, nullptr, 0);
}

std::int32_t menuBuildQualifyingChartPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                          std::uint32_t firstItemId, std::uint32_t secondItemId,
                                          std::uint32_t thirdItemId)
{
    const std::uint32_t ids[] = {firstItemId, secondItemId, thirdItemId};
    return menuBuildPlainPage(menu, itemIds, slot, plainItems, 0, ids, 3);
}

std::int32_t menuBuildQualifyingRoundsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                           std::uint32_t firstItemId, std::uint32_t secondItemId, std::int32_t)
{
    const std::uint32_t ids[] = {firstItemId, secondItemId};
    return menuBuildPlainPage(menu, itemIds, slot, plainItems, 0, ids, 2);
}

std::int32_t menuBuildEventBracketPanel(MenuPage* page, std::int32_t index)
{
    if (MenuItem* item = menuInitItem(page, index))
        item->type = 7;
    return index + 1;
}
