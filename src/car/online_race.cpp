/*
 * Gives both hooks do-nothing defaults, so a race without a match can call them unconditionally.
 */
#include "car/online_race.h"

namespace {

std::int32_t noLaunchTimer(bool)
{
    return 0;
}

const char* noRacerName(std::int32_t)
{
    return nullptr;
}

}  // namespace

std::int32_t (*netMatchLaunchTimerHook)(bool local) = noLaunchTimer;
const char* (*netMatchRacerNameHook)(std::int32_t lane) = noRacerName;
