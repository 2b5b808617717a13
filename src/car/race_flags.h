// Small readers of the race's state for the car and the online match.
#pragma once

#include <cstdint>

std::int32_t carGetFinishState(std::int32_t flag);
std::int32_t raceGetStartFlag();
