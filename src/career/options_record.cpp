/*
 * Holds the one shared settings record and the function that fills it with starting values, which
 * also fills the global during static initialisation.
 */
#include "career/options_record.h"

#include <cstring>

namespace {

OptionsRecord defaults()
{
    OptionsRecord record;
    optionsRecordDefaults(&record);
    return record;
}

}  // namespace

OptionsRecord optionsRecord = defaults();

void optionsRecordDefaults(OptionsRecord* r)
{
    // Clears the whole record first, so a field not set below starts at zero and a repeat call
    // leaves nothing of earlier settings behind.
    std::memset(r, 0, sizeof(*r));
    r->musicVolume = 1.0f;
    r->soundVolume = 1.0f;
    r->announcerVolume = 1.0f;
    r->driverChallenge = 1;
    r->steeringSensitivity = 0.73f;
    r->controllerSetting = 0.73f;
    for (auto& option : r->raceDisplay)
        option[0] = option[1] = 1;
    r->rumble[0] = r->rumble[1] = 1;
    r->playerSettings2[0] = r->playerSettings2[1] = 21;
    r->worldRecordTime[0] = 4.437f;
    r->worldRecordTime[1] = 4.665f;
    r->worldRecordTime[2] = 6.633f;
    r->worldRecordSpeed[0] = 336.15f;
    r->worldRecordSpeed[1] = 333.58f;
    r->worldRecordSpeed[2] = 208.23f;
    r->accelSensitivity = 68.0f;
    r->brakeSensitivity = 71.0f;
    r->steeringDeadBand = 12.0f;
    r->particles = 100.0f;
    r->graphicsSetting = 6;
}
