/*
 * Fills the menu's install and release tables for item types 16 to 25, so that the menu can start
 * and clean up each tuning sub-screen by its type number.
 */
#include "tuning/screens/tuning_screens.h"

void tuningScreensRegister()
{
    struct Entry {
        std::int32_t type;
        MenuItemHandler install;
        MenuItemHandler release;
    };
    // Type 17 shares the clutch's install handler and has no release handler.
    const Entry entries[] = {
        {16, tuningInstallClutchItem, tuningReleaseClutchItem},
        {17, tuningInstallClutchItem, nullptr},
        {18, tuningInstallEngineItem, tuningReleaseEngineItem},
        {19, tuningInstallGearsItem, tuningReleaseGearsItem},
        {20, tuningInstallLaneChoiceItem, tuningReleaseLaneChoiceItem},
        {21, tuningInstallTiresItem, tuningReleaseMeterItem},
        {22, tuningInstallWeightsItem, tuningReleaseMeterItem},
        {23, tuningInstallWingsItem, tuningReleaseMeterItem},
        {24, tuningInstallFuelItem, tuningReleaseFuelItem},
        {25, tuningInstallRaceStartItem, tuningReleaseRaceStartItem},
    };
    // The type is the index, so both tables need at least 26 entries. A null release is written
    // too, replacing whatever type 17 had before.
    for (const Entry& e : entries) {
        menuItemInitHandlers[e.type] = e.install;
        menuItemReleaseHandlers[e.type] = e.release;
    }
}
