#include "kit/state/race_choice.h"

std::int32_t raceClass;
std::int32_t raceTrack;
std::int32_t raceCounters[3];
std::int32_t laneCarNumber[2];
std::int32_t laneCarClass[2];
