// The front end's page sets by name, gathered from the pages of every folder
// below (the menu's own, career, tuning and online), and the handlers those
// pages register with the menu: the composition sits above all of them.
#pragma once

#include <cstdint>

#include "menu/menu.h"
#include "menu/pages/menu_pages.h"

void menuBuildSet(const char* name);
// The front end's set for the game mode (and the online session): where a
// level change back to the front end opens.
void menuBuildFrontEndSet();
void menuRegisterHandlers();
MenuPage* menuBuildGhostSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems]);
MenuPage* menuBuildVsSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems]);
MenuPage* menuBuildOnlinePlaySet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems]);
MenuPage* menuBuildQuickSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems]);
MenuPage* menuBuildEventSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems]);
// The builder of a set name ("main" and "onlineMain" share one); a page set
// whose builder is not in the game yet has none. Replaceable, so that the
// page sets built elsewhere can register.
struct MenuSetEntry {
    const char* name;
    MenuSetBuilder builder;
    bool resetVideo;
};
extern MenuSetEntry menuSetTable[10];

// ---- the main set ----

// 1 from start-up: the set opens on the title page.
extern std::int32_t menuIntroFlag;
// The builder of "main" and "onlineMain"; the page of the item that takes
// the focus.
MenuPage* menuBuildMainSet(MenuObject* menu, std::uint32_t* pageIds, MenuIdTable itemIds);
// The four world-record lines of each class as the records page shows them:
// [class][0 time, 1 its holder, 2 speed, 3 its holder].
extern char menuWorldRecordTexts[3][4][48];
void menuFormatWorldRecords();
void menuIntroStartGame(MenuItem* item);
void menuOptionsSetParent(MenuItem* item, MenuItem* other);
