// The state the tuning page shares with its sub-screens: the row with the
// focus, the edited lane, the crew-chief flags, the row neighbour tables, the
// clutch chain rules and the limit marks. The page that owns them is built
// beside this folder; until then these are its least stand-ins.
#pragma once

#include <cstdint>

#include "car/setup/tuning.h"

extern std::uint32_t tuningRow;
extern std::uint32_t tuningLane;
extern std::uint32_t crewChiefPanelOpen;
extern std::uint32_t crewChiefAdviceShown;

// The row the up, down, left and right actions move to, by tuningRow.
extern const std::uint8_t tuningRowUp[40];
extern const std::uint8_t tuningRowDown[40];
extern const std::uint8_t tuningRowLeft[40];
extern const std::uint8_t tuningRowRight[40];

// The clutch stage times t1 < t2 < t3, at least 100 ms apart, and the locks
// p1 <= p2 <= p3 = 100, kept within the current class's limits.
void clutchTimesRaise(float times[3]);
void clutchTimesLower(float times[3]);
void clutchLocksRaiseToMin(float locks[3]);
void clutchLocksLowerToMax(float locks[3]);
void clutchTimeStepDown(float times[3], std::int32_t i);
void clutchLockStepUp(float locks[3], std::int32_t i);
void clutchLockStepDown(float locks[3], std::int32_t i);

// The allowed range (fractions of the meter) under a 140-wide meter at the
// layout point.
void tuningDrawLimitMarks(float x, float y, float low, float high, std::int32_t highlighted);
// The crew chief's recommended band on a 140-wide meter whose centre stands
// at the screen point: the suggested value within [low, high], widened by
// (1 - factor) x spread.
void tuningDrawAdviceBand(float screenX, float screenY, float suggested, float low, float high, float factor,
                          float spread);
