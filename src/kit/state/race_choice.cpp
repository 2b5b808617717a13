/*
 * Holds the race choice and sets every word of it back to zero, its value at program start.
 */
#include "kit/state/race_choice.h"

std::int32_t raceClass;
std::int32_t raceTrack;
std::int32_t raceCounters[3];
std::int32_t laneCarNumber[2];
std::int32_t laneCarClass[2];

void raceChoiceReset()
{
    raceClass = 0;
    raceTrack = 0;
    for (std::int32_t& count : raceCounters)
        count = 0;
    for (std::int32_t lane = 0; lane < 2; ++lane)
        laneCarNumber[lane] = laneCarClass[lane] = 0;
}
