// The timing board: each car's result line (elapsed time and speed, or its
// disqualification, and the winner) from the moment it crosses the finish
// line, and five seconds of game time after the first finish, once, the
// capture of both cars' time slips into the race-result record and into the
// slip text table that the scoreboard and time-slip pages print.
#pragma once

#include <cstdint>

struct CarData;

// One lane's slip texts: ten fields of 30 characters, always terminated.
constexpr std::int32_t slipFieldCount = 10;
constexpr std::int32_t slipFieldSize = 30;
enum SlipField : std::int32_t {
    slipDriver,
    slipWinner,
    slipElapsed,
    slipSpeed,
    slipMargin,
    slip1000,
    slip660,
    slip330,
    slip60,
    slipReaction,
};
struct SlipTexts {
    char fields[slipFieldCount][slipFieldSize];
};
static_assert(sizeof(SlipTexts) == 300);
// By board slot (the car's lane).
extern SlipTexts slipTextTable[2];

struct RaceResultCar {
    std::int32_t reactionTime, time60, time330, time660, time1000, elapsedTime;  // milliseconds
    std::int32_t state;
    std::int32_t finishValue;  // the finish time, milliseconds
    float finishSpeed;         // mph
};
// What the results pages read of the run, by board slot.
struct RaceResultRecord {
    RaceResultCar cars[2];
    float elapsedSeconds[2];
    std::int32_t marginFlag;  // 1 when the elapsed times differ by more than 0.05 s
};
extern RaceResultRecord raceResultRecord;

// Set once the capture has run; the board then draws nothing until a run
// without a finish clears it.
extern std::int32_t resultsCaptured;
// Set whenever a result line is drawn.
extern std::int32_t resultShown;
// Result lines show with one viewport only while this is set (on at start).
extern std::int32_t raceResultDisplay;

// The game clock (race tick) at which the first of the two cars finished,
// or 0.
std::int32_t raceFinishStamp(const CarData* a, const CarData* b);
// -1 while either car is short of the finish line; 0 when the first car won,
// 1 when the other did. Both in phase 12: the lower finish time wins, equal
// times give 1.
std::int32_t raceCompareFinish(const CarData* car, const CarData* other);

void hudTimingBoard(CarData* car, float x);
// The capture waits for both runs: a car out before the start (a foul, a
// chute) has its finish tick long before the other car has run. True when
// both cars are in phase 12 or later (always online, where the other car's
// phase may never arrive).
bool timingBoardRunsOver(const CarData* car, const CarData* other);
// The capture itself: the record, the margin flag and both lanes' texts.
void timingBoardCapture(const CarData* car, const CarData* other);
