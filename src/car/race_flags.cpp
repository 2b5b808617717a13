/*
 * Holds the race-start flag and its countdown; reading the flag while it is zero also puts the
 * countdown back to -300.
 */
#include "car/race_flags.h"

std::int32_t raceStartFlag;
std::int32_t raceStartCountdown;

std::int32_t carGetFinishState(std::int32_t flag)
{
    return flag ? 14 : 13;
}

std::int32_t raceGetStartFlag()
{
    if (raceStartFlag == 0)
        raceStartCountdown = -300;
    return raceStartFlag;
}
