// The tuning pages as the menu set builders call them. Only the least is here:
// each builder makes one page of plain items (see menuBuildPlainPage).
#pragma once

#include <cstdint>

#include "career/career_pages.h"

std::int32_t menuBuildTuningPages(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::uint32_t parentId,
                                  std::uint32_t firstItemId, std::uint32_t secondItemId, std::uint32_t thirdItemId,
                                  std::uint32_t fourthItemId, std::int32_t player, const char* prefix);
// The header and information panel page; its item 0 is 0xABDA00.
std::int32_t menuBuildInfoPanelPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::uint32_t itemId,
                                    std::uint32_t backPageId);
