// The career, event, track and load/save pages as the menu set builders call
// them, and the front-end words those builders read. The load and save page
// (load_save_page.h) and the track pages are whole; for the others only the
// least is here: each page builder makes one page of plain items carrying the
// ids it is given, chained up and down, so that a set builds, links and can
// be walked.
#pragma once

#include <cstdint>

#include "menu/menu.h"

// The one-shot entry of the "event" set: -1 none, 0 bracket, 1 qualifying
// rounds, 2 event results.
extern std::int32_t eventEntry;
// The spectator word: the player watches two computer drivers.
extern std::int32_t spectatorFlag;
// Set by the match browser when it moves the focus to item 0xABDA1F: the race
// set builders then link their track-settings item to the information panel.
extern std::int32_t infoPanelLinkFlag;

// The pictures the career pages keep in globals past their pages. Each holds
// a reference that its dictionary may be giving up: they are released before
// a level unload destroys the level's dictionary, and loaded again by the
// pages of the next level.
void careerPagesReleaseArt();

std::int32_t menuBuildCommonPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot);
// The same with one more level change to the front end's level under the id
// given: the main set's way into the set of the mode chosen.
std::int32_t menuBuildCommonPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                 std::uint32_t frontEndChangeItemId);
// The track details page (event_pages.h): form 0 a career event, 1 the
// driver challenge track, 2 a ghost race; continue leads to nextItemId.
std::int32_t menuBuildTrackDetailsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                       std::int32_t form, std::uint32_t nextItemId = 0);
// The track select page (track_select_page.h): firstItemId names its first
// entry, secondItemId the item confirming leads to; a set flag makes the
// game mode 4.
std::int32_t menuBuildTrackSelectPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                      std::uint32_t pageId, std::uint32_t firstItemId, std::uint32_t secondItemId,
                                      std::int32_t flag);
// The track settings page (track_settings_page.h): itemId names its first
// row, linkItemId the item it leads to.
std::int32_t menuBuildTrackSettingsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                        std::uint32_t pageId, std::uint32_t itemId, std::uint32_t linkItemId,
                                        std::int32_t flag);
// The load and save page of a mode (load_save_page.h): 0 ghost load, 1 ghost
// save, 2 career load, 3 career save, 4 options load, 5 options save, 6
// tuning load, 7 tuning save; player 1 for the second player's tune.
std::int32_t menuBuildLoadSavePage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                   std::uint32_t parentPageId, std::uint32_t listItemId,
                                   std::uint32_t linkItemId, std::int32_t player, std::int32_t mode);
// The list items of the tune save and load pages, by player: a tuning page's
// "save tune" and "load tune" keys lead there, and a finished save or load
// goes back to the tuning page's race start.
constexpr std::uint32_t tuneSaveListItemId[2] = {menuItemId(0xC0), menuItemId(0xC2)};
constexpr std::uint32_t tuneLoadListItemId[2] = {menuItemId(0xC1), menuItemId(0xC3)};
// The event results page (event_pages.h): continue leads to nextItemId; the
// page's continue item takes the id focusItemId when it is not 0.
std::int32_t menuBuildEventResultsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                       std::uint32_t nextItemId, std::uint32_t focusItemId);

// The driver create page (event_pages.h): its name entry is item 0xABDA21,
// its parent the main set's career page.
std::int32_t menuBuildDriverCreatePage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot);
// The driver bios of a class (career_set.h): its first entry is item
// 0xABDA4F + class, its parent the main set's driver bios page.
std::int32_t menuBuildDriverPhotosPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                       std::int32_t carClass, std::int32_t drivers);

// The stand-in page: `items` plain items chained up and down, the ids given
// (0 skipped) on the first of them, parent by id. The next slot; the slot
// itself when it lies outside the set.
std::int32_t menuBuildPlainPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::int32_t items,
                                std::uint32_t parentId, const std::uint32_t* ids, std::int32_t idCount);
