// What the race leaves for the result recorder and the results pages: each
// lane's timing slip and end words, and the event ladder of run cells. Only
// the least is here: the car code that fills them is not in the game yet.
#pragma once

#include <cstdint>

#include "car/car_data.h"

// Per lane (0 the local car, 1 the opponent): the slip, the car's state word
// (12 finished, 13 run over, 14 run over by a failure), the result word (0:
// no result) and the car-record word whose thousandth ranks an unfinished run.
struct RaceLaneResult {
    TimingSlip slip;
    std::int32_t state;
    std::int32_t resultWord;
    std::int32_t rankingWord;
    float prizes[17];
    float winnings;
};
extern RaceLaneResult raceLaneResults[2];

// One run of one driver (32 bytes on file).
struct RunResult {
    std::int32_t driver;  // -1 empty
    float elapsed;  // seconds; 1000 without a time
    float reaction;  // seconds
    float total;  // reaction + elapsed; 0 when void
    float trapSpeed;
    std::int32_t lane;
    std::int32_t isPlayer;
    std::int32_t laneChoice;
};
static_assert(sizeof(RunResult) == 32);

constexpr std::int32_t eventLadderRows = 50;
constexpr std::int32_t eventLadderColumns = 9;
extern RunResult eventLadder[eventLadderRows][eventLadderColumns];
extern std::int32_t eventRow;
extern std::int32_t eventRound;
