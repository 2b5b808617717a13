#include "online/online_pages.h"

#include <cstring>

#include "app/settings/settings.h"
#include "menu/pages/menu_pages.h"

char netLoginUserName[17];

namespace {

constexpr std::uint32_t racePageId = 0xABDE23;
constexpr std::uint32_t onlineMainPageId = 0xABDE5C;

std::int32_t onlinePage(MenuObject* menu, OnlineItemIds itemIds, std::int32_t slot, std::uint32_t parentId,
                        const char* title, std::uint32_t id)
{
    const std::uint32_t ids[] = {id};
    return menuBuildStandInPage(menu, itemIds, slot, parentId, title, ids, id ? 1 : 0);
}

}  // namespace

std::int32_t menuBuildLoginPage(MenuObject* menu, OnlineItemIds itemIds, std::int32_t slot)
{
    return onlinePage(menu, itemIds, slot, racePageId, "Online Login", 0xABDAD0);
}

std::int32_t menuBuildNewAccountPage(MenuObject* menu, OnlineItemIds itemIds, std::int32_t slot)
{
    return onlinePage(menu, itemIds, slot, 0xABDE5A, "New Online Account", 0);
}

std::int32_t menuBuildOnlineMainPage(MenuObject* menu, OnlineItemIds itemIds, std::int32_t slot)
{
    return onlinePage(menu, itemIds, slot, racePageId, "Online", 0);
}

std::int32_t menuBuildMatchBrowserPage(MenuObject* menu, OnlineItemIds itemIds, std::int32_t slot)
{
    return onlinePage(menu, itemIds, slot, onlineMainPageId, "Match Browser", 0xABDAD3);
}

std::int32_t menuBuildLeaderboardsPage(MenuObject* menu, OnlineItemIds itemIds, std::int32_t slot)
{
    return onlinePage(menu, itemIds, slot, onlineMainPageId, "Leaderboards", 0);
}

bool netLoginPagePrepare()
{
    std::memcpy(netLoginUserName, settingsRecord.userName, sizeof netLoginUserName);
    netLoginUserName[sizeof netLoginUserName - 1] = '\0';
    return settingsRecord.savePassword != 0;
}
