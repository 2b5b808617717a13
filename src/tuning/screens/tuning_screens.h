// The sub-screens of the tuning page, one menu item each: clutch (type 16,
// 17), engine (18), gears (19, Pro Stock in place of fuel), lane choice (20),
// tires (21), weights (22), wings (23), fuel flow (24) and race start (25).
// Each builder places its item at the index and returns the index + 1; the
// install handler gives the item its task (input and draw each frame), the
// release handler frees its textures.
#pragma once

#include <cstdint>

#include "menu/menu.h"

// The lane the race set-up gives the player: 1 the left lane, 0 the right.
extern std::uint32_t chosenLane;
// The lane the player races, for the race set-up: online the match's (the
// host right, the challenger left), in the event modes without lane choice
// the ladder's, else `chosenLane`.
std::uint32_t laneChoiceForRace();

std::int32_t tuningBuildClutchItem(MenuPage* page, std::int32_t index);
std::int32_t tuningBuildEngineItem(MenuPage* page, std::int32_t index);
std::int32_t tuningBuildFuelItem(MenuPage* page, std::int32_t index);
std::int32_t tuningBuildGearsItem(MenuPage* page, std::int32_t index);
std::int32_t tuningBuildTiresItem(MenuPage* page, std::int32_t index);
std::int32_t tuningBuildWeightsItem(MenuPage* page, std::int32_t index);
std::int32_t tuningBuildWingsItem(MenuPage* page, std::int32_t index);
std::int32_t tuningBuildLaneChoiceItem(MenuPage* page, std::int32_t index);
std::int32_t tuningBuildRaceStartItem(MenuPage* page, std::int32_t index);

void tuningInstallClutchItem(MenuItem* item);
void tuningReleaseClutchItem(MenuItem* item);
void tuningInstallEngineItem(MenuItem* item);
void tuningReleaseEngineItem(MenuItem* item);
void tuningInstallFuelItem(MenuItem* item);
void tuningReleaseFuelItem(MenuItem* item);
void tuningInstallGearsItem(MenuItem* item);
void tuningReleaseGearsItem(MenuItem* item);
void tuningInstallTiresItem(MenuItem* item);
void tuningInstallWeightsItem(MenuItem* item);
void tuningInstallWingsItem(MenuItem* item);
void tuningReleaseMeterItem(MenuItem* item);
void tuningInstallLaneChoiceItem(MenuItem* item);
void tuningReleaseLaneChoiceItem(MenuItem* item);
void tuningInstallRaceStartItem(MenuItem* item);
void tuningReleaseRaceStartItem(MenuItem* item);

// The per-frame callbacks of the tasks.
void tuningClutchInput(MenuTask* task, MenuMaps maps);
void tuningClutchDraw(MenuTask* task);
void tuningEngineInput(MenuTask* task, MenuMaps maps);
void tuningEngineDraw(MenuTask* task);
void tuningFuelInput(MenuTask* task, MenuMaps maps);
void tuningFuelDraw(MenuTask* task);
void tuningGearsInput(MenuTask* task, MenuMaps maps);
void tuningGearsDraw(MenuTask* task);
void tuningTiresInput(MenuTask* task, MenuMaps maps);
void tuningTiresDraw(MenuTask* task);
void tuningWeightsInput(MenuTask* task, MenuMaps maps);
void tuningWeightsDraw(MenuTask* task);
void tuningWingsInput(MenuTask* task, MenuMaps maps);
void tuningWingsDraw(MenuTask* task);
void tuningLaneChoiceInput(MenuTask* task, MenuMaps maps);
void tuningLaneChoiceDraw(MenuTask* task);
void tuningRaceStartInput(MenuTask* task, MenuMaps maps);
void tuningRaceStartDraw(MenuTask* task);

// The fuel curve rules on the four points (percent 40 to 100, point 3 at
// 100, each at least the one before less 5; times 0 to 5000, point 0 at 0,
// never falling).
void fuelTimeLower(float time[4], std::int32_t i, float step);
void fuelTimeRaise(float time[4], std::int32_t i, float step);
void fuelPercentRaise(float percent[4], std::int32_t i, float step);
void fuelPercentLower(float percent[4], std::int32_t i, float step);

// May the player choose the lane (online never; replays and the second
// player never; in events only after qualifying, for a pair with the lane
// choice)?
std::int32_t laneChoiceAvailable();
