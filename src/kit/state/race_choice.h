// The race chosen: the class, the track, the races per class and the driver
// or car of each lane, where the random race set-up puts its choice; and the
// range of the driver ids. Here in the kit: the sound table picks the engines
// and the spoken driver names by it.
#pragma once

#include <cstdint>

// Where the random race set-up puts its choice.
extern std::int32_t raceClass;         // 0 Top Fuel, 1 Funny Car, 2 Pro Stock
extern std::int32_t raceTrack;
extern std::int32_t raceCounters[3];   // races per class
extern std::int32_t laneCarNumber[2];  // driver or car number per lane
extern std::int32_t laneCarClass[2];
// No race chosen, as at the program's start: a run starts from it.
void raceChoiceReset();

// The roster's driver ids run below this; the last is the player's own slot.
constexpr std::int32_t rosterDriverCount = 143;
constexpr std::int32_t rosterPlayerSlot = 142;
