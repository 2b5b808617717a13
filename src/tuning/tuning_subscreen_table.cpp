// The sub-screens of the tuning page: the builder of each screen, its item
// type and that type's handlers. A screen not built yet has its stand-in.
#include "tuning/tuning_stand_in.h"
#include "tuning/tuning_subscreen.h"

const TuningSubScreen tuningSubScreens[tuningScreenCount] = {
    {tuningBuildStandInClutch, tuningClutchItemType, tuningInstallStandIn, nullptr, tuningClutchExtraItemType},
    {tuningBuildStandInEngine, tuningEngineItemType, tuningInstallStandIn, nullptr, 0},
    {tuningBuildStandInFuel, tuningFuelItemType, tuningInstallStandIn, nullptr, 0},
    {tuningBuildStandInGears, tuningGearsItemType, tuningInstallStandIn, nullptr, 0},
    {tuningBuildStandInTires, tuningTiresItemType, tuningInstallStandIn, nullptr, 0},
    {tuningBuildStandInWeights, tuningWeightsItemType, tuningInstallStandIn, nullptr, 0},
    {tuningBuildStandInWings, tuningWingsItemType, tuningInstallStandIn, nullptr, 0},
    {tuningBuildStandInLaneChoice, tuningLaneChoiceItemType, tuningInstallStandIn, nullptr, 0},
    {tuningBuildStandInRaceStart, tuningRaceStartItemType, tuningInstallStandIn, nullptr, 0},
};
