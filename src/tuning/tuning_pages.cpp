#include "tuning/tuning_pages.h"

namespace {

constexpr std::int32_t plainItems = 6;

}  // namespace

std::int32_t menuBuildInfoPanelPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::uint32_t itemId,
                                    std::uint32_t backPageId, std::uint32_t)
{
    const std::uint32_t ids[] = {menuItemId(0), itemId};
    return menuBuildPlainPage(menu, itemIds, slot, plainItems, backPageId, ids, 2);
}
