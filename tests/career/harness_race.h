// The player's race of a career pairing on the race harness, kept apart from
// the career headers (the harness brings the tuning's own records).
#pragma once

#include <cstdint>

#include "car/car_data.h"
#include "car/setup/level_presets.h"

// Both lanes' slips of a whole race of the two drivers; false when the race
// could not be built or did not end.
bool harnessRace(std::int32_t carClass, std::int32_t lane0Driver, std::int32_t lane1Driver, std::uint32_t seed,
                 const LevelPreset& conditions, std::int32_t difficulty, TimingSlip slips[2]);
