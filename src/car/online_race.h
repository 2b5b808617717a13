// What the race asks of an online match: whether there is one, the racers'
// launch timers and their names. The match sits above the car, so it hands
// its answers in through these handlers; until it does, the race sees no
// match (timers 0, no names).
#pragma once

#include <cstdint>

#include "kit/state/online_words.h"

// The launch timer drawn for the local racer's car or the opponent's; 0
// without that car.
extern std::int32_t (*netMatchLaunchTimerHook)(bool local);
// A racer's name for its car: lane 0 the player's own, lane 1 the other
// player's (null while not known).
extern const char* (*netMatchRacerNameHook)(std::int32_t lane);
