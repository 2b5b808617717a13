// The online pages of the main set as its builder calls them: login, new
// account, the online main menu, the match browser and the leaderboards; and
// the login page's preparation.
#pragma once

#include <cstdint>

#include "menu/menu.h"

using OnlineItemIds = std::uint32_t (*)[menuMaxItems];

std::int32_t menuBuildLoginPage(MenuObject* menu, OnlineItemIds itemIds, std::int32_t slot);
std::int32_t menuBuildNewAccountPage(MenuObject* menu, OnlineItemIds itemIds, std::int32_t slot);
std::int32_t menuBuildOnlineMainPage(MenuObject* menu, OnlineItemIds itemIds, std::int32_t slot);
// Holds the item 0xABDAD3.
std::int32_t menuBuildMatchBrowserPage(MenuObject* menu, OnlineItemIds itemIds, std::int32_t slot);
std::int32_t menuBuildLeaderboardsPage(MenuObject* menu, OnlineItemIds itemIds, std::int32_t slot);

// The login page's user name from the settings, and its password when one
// is remembered; whether it is.
bool netLoginPagePrepare();
