// Small readers of the race's state for the car and the online match.
#pragma once

#include <cstdint>

// The race-start flag and the start countdown.
extern std::int32_t raceStartFlag;
extern std::int32_t raceStartCountdown;

std::int32_t carGetFinishState(std::int32_t flag);
std::int32_t raceGetStartFlag();
