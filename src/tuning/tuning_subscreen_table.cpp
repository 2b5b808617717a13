// The sub-screens of the tuning page: the builder of each screen, its item
// type and that type's handlers.
#include "tuning/screens/tuning_screens.h"
#include "tuning/tuning_subscreen.h"

// The entries must follow the order of TuningScreen, which serves as the index. In each entry the
// item type has to be the one its builder gives the item, since the handlers are installed by
// type. Tires, weights and wings share one release handler, and only clutch has a second item type
// that uses the same install handler.
const TuningSubScreen tuningSubScreens[tuningScreenCount] = {
    {tuningBuildClutchItem, tuningClutchItemType, tuningInstallClutchItem, tuningReleaseClutchItem,
     tuningClutchExtraItemType},
    {tuningBuildEngineItem, tuningEngineItemType, tuningInstallEngineItem, tuningReleaseEngineItem, 0},
    {tuningBuildFuelItem, tuningFuelItemType, tuningInstallFuelItem, tuningReleaseFuelItem, 0},
    {tuningBuildGearsItem, tuningGearsItemType, tuningInstallGearsItem, tuningReleaseGearsItem, 0},
    {tuningBuildTiresItem, tuningTiresItemType, tuningInstallTiresItem, tuningReleaseMeterItem, 0},
    {tuningBuildWeightsItem, tuningWeightsItemType, tuningInstallWeightsItem, tuningReleaseMeterItem, 0},
    {tuningBuildWingsItem, tuningWingsItemType, tuningInstallWingsItem, tuningReleaseMeterItem, 0},
    {tuningBuildLaneChoiceItem, tuningLaneChoiceItemType, tuningInstallLaneChoiceItem, tuningReleaseLaneChoiceItem,
     0},
    {tuningBuildRaceStartItem, tuningRaceStartItemType, tuningInstallRaceStartItem, tuningReleaseRaceStartItem, 0},
};
