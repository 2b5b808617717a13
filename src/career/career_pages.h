// The career, event, track and load/save pages as the menu set builders call
// them, and the front-end words those builders read. The load and save page
// is whole (load_save_page.h); for the others only the least is here: each
// page builder makes one page of plain items carrying the ids it is given,
// chained up and down, so that a set builds, links and can be walked.
#pragma once

#include <cstdint>

#include "menu/menu.h"

using MenuItemIds = std::uint32_t (*)[menuMaxItems];

// The one-shot entry of the "event" set: -1 none, 0 bracket, 1 qualifying
// rounds, 2 event results.
extern std::int32_t eventEntry;
// Makes the set builders link the track settings page to item 0xABDA00.
extern std::int32_t eventLinkFlag;
// The spectator word: the player watches two computer drivers.
extern std::int32_t spectatorFlag;
// The career record's words that the race result recorder updates.
struct CareerRaceWords {
    std::int32_t carClass;
    double money[2];  // winnings are added to the first and taken from the second
    float bestReaction;
    float bestElapsed;
    float bestSpeed;
    float recordBonus[2];  // speed record, elapsed-time record
    char prizeTexts[18][32];  // the 17 prizes and the race winnings, formatted
};
extern CareerRaceWords careerRaceWords;

std::int32_t menuBuildCommonPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot);
std::int32_t menuBuildTrackDetailsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                       std::int32_t variant);
std::int32_t menuBuildTrackSelectPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                      std::uint32_t pageId, std::uint32_t firstItemId, std::uint32_t secondItemId,
                                      std::int32_t flag);
std::int32_t menuBuildTrackSettingsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                        std::uint32_t pageId, std::uint32_t itemId, std::uint32_t linkItemId,
                                        std::int32_t flag);
// The load and save page of a mode (load_save_page.h): 0 ghost load, 1 ghost
// save, 2 career load, 3 career save, 4 options load, 5 options save, 6
// tuning load, 7 tuning save; player 1 for the second player's tune.
std::int32_t menuBuildLoadSavePage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                   std::uint32_t parentPageId, std::uint32_t listItemId,
                                   std::uint32_t linkItemId, std::int32_t player, std::int32_t mode);
std::int32_t menuBuildEventResultsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                       std::uint32_t firstItemId, std::uint32_t secondItemId);
std::int32_t menuBuildEventWinnerPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                      std::int32_t unused);
std::int32_t menuBuildQualifyingChartPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                          std::uint32_t firstItemId, std::uint32_t secondItemId,
                                          std::uint32_t thirdItemId);
std::int32_t menuBuildQualifyingRoundsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                           std::uint32_t firstItemId, std::uint32_t secondItemId,
                                           std::int32_t unused);
// Adds the event-bracket panel item to the page at that index; the next index.
std::int32_t menuBuildEventBracketPanel(MenuPage* page, std::int32_t index);

// The pages of the main set that the career screens will build: for now
// each says that it is still to come (menuBuildStandInPage), carrying the
// ids that the set's links name.
std::int32_t menuBuildClassSelectPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                      std::uint32_t firstItemId, std::uint32_t secondItemId,
                                      std::uint32_t thirdItemId, std::uint32_t fourthItemId, std::int32_t flag,
                                      std::uint32_t parentPageId);
std::int32_t menuBuildCarSelectPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                    std::uint32_t parentPageId, std::uint32_t firstItemId, const char* header,
                                    std::int32_t opponent);
std::int32_t menuBuildDriverCreatePage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot);
std::int32_t menuBuildDriverPhotosPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                       std::int32_t carClass, std::int32_t drivers);
// With a button to the key-mapping page.
std::int32_t menuBuildControllerOptionsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot);

// The stand-in page: `items` plain items chained up and down, the ids given
// (0 skipped) on the first of them, parent by id. The next slot; the slot
// itself when it lies outside the set.
std::int32_t menuBuildPlainPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::int32_t items,
                                std::uint32_t parentId, const std::uint32_t* ids, std::int32_t idCount);
