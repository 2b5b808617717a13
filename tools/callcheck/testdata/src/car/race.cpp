/*
 * Shifts a lane by raceWord's position and the global carLanes: lane 1 gives 6 while carLanes is
 * 2.
 */
#include "car/data/record.h"

namespace raceWord {
constexpr int position = 3;
}  // namespace raceWord

int raceLaneWord(int lane)
{
    return lane + raceWord::position + carLanes;
}
