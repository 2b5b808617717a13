// The tuning pages as the menu set builders call them: the tuning page
// (the crew chief's panel, the race-start panel and the sub-screens in a
// ring, a header and a tab icon for each, a countdown and the hidden save
// and load items) and the tuning introduction page with the online start
// hand-shake (tuning_intro.h). The sub-screens' side is tuning_subscreen.h.
#pragma once

#include <cstdint>

#include "menu/menu.h"

// The page in the slot: its parent page (0 none), the id the race-start
// item takes, where the race-start item, the hidden save-tune item (input
// action 45) and the hidden load-tune item (46) lead, the lane whose tune
// the page edits, and the prefix of the header images ("P1-", "P2-" or
// ""). The next slot; the slot itself when it lies outside the set.
std::int32_t menuBuildTuningPages(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::uint32_t parentId,
                                  std::uint32_t raceStartId, std::uint32_t raceStartLink, std::uint32_t saveLink,
                                  std::uint32_t loadLink, std::int32_t lane, const char* prefix);
// The tuning introduction page in the slot (the page id is not read): the
// back button leads to the parent page; select and the online start lead to
// the item nextItemId, select showing only when it is given. Its first item
// carries the id 0xABDA00, where the track settings page leads online.
std::int32_t menuBuildInfoPanelPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::uint32_t pageId,
                                    std::uint32_t parentPageId, std::uint32_t nextItemId = 0);

// Installs the handlers of the tuning pages' item types (the sub-screens and
// the crew chief's panel); run by menuRegisterHandlers.
void tuningRegisterHandlers();

// ---- the countdown -----------------------------------------------------------------------

// Seconds left to tune, and their text "m:ss" (empty on the dark half of
// the last ten seconds' blink).
extern float tuningTimeLeft;
extern char tuningTimeText[5];
// 180 s on "pro", 300 s on "rookie", less 0.0015 s a dollar of damage (off
// line), at least 30 s.
void tuningTimerReset();
// One frame: time passes unless the crew chief's panel is open; below zero
// the race starts and the countdown is full again.
void tuningTimerTick();
// Starts the race when the countdown runs out; the menu's own start by
// default (a seam for tests).
extern void (*tuningStartRace)();

// ---- tabs and auto tune ------------------------------------------------------------------

// A tab icon is at full opacity while its sub-screen has the focus or while
// no row of a sub-screen is chosen, else at 96.
void tuningTabAlpha(MenuItem* item);
// A click on a tab icon moves the focus to its sub-screen (not while the
// crew chief's panel is open).
void tuningTabClick(MenuItem* item);
// Set by the "auto tune" action (57); taken by tuningApplyAutoTune.
extern std::int32_t tuningAutoTuneFlag;
// On "rookie" the crew chief's suggested tune, inside the class's limits,
// replaces the edited lane's record; on "pro" nothing. Clears the flag.
void tuningApplyAutoTune();
