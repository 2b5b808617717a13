// The class select, car select and career route pages. The class select
// page picks Top Fuel, Funny Car or Pro Stock; the car select page picks a
// lane's driver and car from the roster of the chosen class, with the
// driver's picture and four ratings; the career route page, without visible
// content, sends the career on, or to its end.
#pragma once

#include <cstdint>

#include "career/career_pages.h"

// 0: no car select open; 1 + lane while a lane's car select page is open;
// 3 while the class select page is.
extern std::int32_t carSelectChoosingPlayer;
// The info panel of the car select page: the driver's name and the ratings
// "steering", "throttle", "reflex", "tuning".
constexpr std::int32_t carSelectRatingCount = 4;
extern char carSelectNameText[300];
extern char carSelectRatingTexts[carSelectRatingCount][16];

// The class select page (eight items): the three class logos, the first of
// them with the id given (what the callers link to); choosing a class leads
// to the item selectItemId.
std::int32_t menuBuildClassSelectPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                      std::uint32_t firstItemId, std::uint32_t selectItemId,
                                      std::uint32_t parentPageId);
// The car select page of one lane: its entry item carries entryItemId and
// hands the focus to the class's first driver that can be chosen; choosing
// a driver leads to the item selectItemId, or runs chosen when one is
// given, or else backs out of the page. The extended list adds the drivers that only unlocks show.
std::int32_t menuBuildCarSelectPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                    std::uint32_t entryItemId, std::uint32_t selectItemId, std::uint32_t parentPageId,
                                    const char* header, std::int32_t lane, std::int32_t extended = 0,
                                    void (*chosen)() = nullptr);
// Leaves the front end's main set for the set of the game mode chosen (the
// quick race's or the event's): a level change back to the front end.
void carSelectStartModeSet();
// One roster entry of a class (a focus holder over the driver's picture);
// the next index.
std::int32_t carSelectAddDriverItem(MenuPage* page, std::int32_t index, std::int32_t showRatings, std::int32_t lane,
                                    std::int32_t driverId, std::int32_t carClass);

// The roster lists, class by class: the standard one, and the extended one
// with its entries built without the ratings panel marked.
struct CarSelectEntry {
    std::int32_t driverId;
    bool ratings;
};
// The entries of a class (0 to 2) in display order; the count.
std::int32_t carSelectRoster(std::int32_t carClass, bool extended, CarSelectEntry* out, std::int32_t capacity);
// True when the driver is on the class's extended list (locked or not).
bool carSelectInClass(std::int32_t carClass, std::int32_t driverId);
// The driver when it is a car of the class the player may choose now, else
// the first such car of the class's list; -1 for a class outside 0 to 2.
std::int32_t carSelectClassCar(std::int32_t carClass, std::int32_t driverId);

// The callbacks of the roster entries.
void carSelectShowDriverInfo();
void carSelectClearDriverInfo();
std::int32_t carSelectDriverLocked();
void carSelectLoadClassCar();
void carSelectLeave(MenuItem* item);
// The lane's driver id; -1 for a lane outside 0, 1. Setting it sets the
// lane's car number and class too (the race set-up reads those).
std::int32_t carSelectLaneDriver(std::int32_t lane);
void carSelectSetLaneDriver(std::int32_t lane, std::int32_t driverId);
// Sets the class of the game: the career record's, the race's and the
// tuning's, and resets the hired crew chief to the class's empty row.
void carSelectSetClass(std::int32_t carClass);

// The right arrow of the picture: the focus to the next driver (the
// focused entry's second link, its right neighbour); the left one to the one
// before.
void menuGoToSecondLinkedItem(MenuItem* arrow);
void carSelectPreviousDriver(MenuItem* arrow);

// The career route page: the first item jumps to continueItemId while the
// career can go on, the second to endItemId once it is over.
std::int32_t menuBuildCareerRoutePage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                      std::uint32_t firstItemId, std::uint32_t continueItemId,
                                      std::uint32_t endItemId);
// Money above 0 and a season before the sixth.
std::int32_t careerRouteCanContinue();
// Money 0 or below (or not a number), or the sixth season: exactly one of the
// two holds for any record.
std::int32_t careerRouteIsOver();
