// The stand-in sub-screens of the tuning page (tuning_stand_in.cpp): each
// follows the sub-screen contract, lists the screen's single-value fields of
// the class and edits them through the limits. The table of sub-screens
// names them until the real screens take their places.
#pragma once

#include <cstdint>

#include "menu/menu.h"

std::int32_t tuningBuildStandInClutch(MenuPage* page, std::int32_t index);
std::int32_t tuningBuildStandInEngine(MenuPage* page, std::int32_t index);
std::int32_t tuningBuildStandInFuel(MenuPage* page, std::int32_t index);
std::int32_t tuningBuildStandInGears(MenuPage* page, std::int32_t index);
std::int32_t tuningBuildStandInTires(MenuPage* page, std::int32_t index);
std::int32_t tuningBuildStandInWeights(MenuPage* page, std::int32_t index);
std::int32_t tuningBuildStandInWings(MenuPage* page, std::int32_t index);
std::int32_t tuningBuildStandInLaneChoice(MenuPage* page, std::int32_t index);
std::int32_t tuningBuildStandInRaceStart(MenuPage* page, std::int32_t index);
// The install handler of every stand-in's item type.
void tuningInstallStandIn(MenuItem* item);
