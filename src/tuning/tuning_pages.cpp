#include "tuning/tuning_pages.h"

namespace {

constexpr std::int32_t plainItems = 6;

}  // namespace

std::int32_t menuBuildTuningPages(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::uint32_t parentId,
                                  std::uint32_t firstItemId, std::uint32_t secondItemId, std::uint32_t thirdItemId,
                                  std::uint32_t fourthItemId, std::int32_t, const char*)
{
    const std::uint32_t ids[] = {firstItemId, secondItemId, thirdItemId, fourthItemId};
    return menuBuildPlainPage(menu, itemIds, slot, plainItems, parentId, ids, 4);
}

std::int32_t menuBuildInfoPanelPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::uint32_t itemId,
                                    std::uint32_t backPageId)
{
    const std::uint32_t ids[] = {menuItemId(0), itemId};
    return menuBuildPlainPage(menu, itemIds, slot, plainItems, backPageId, ids, 2);
}
