// What the race leaves for the result recorder and the results pages: each
// lane's timing slip and end words, and the event ladder of run cells. Only
// the least is here: the car code that fills them is not in the game yet.
#pragma once

#include <cstdint>

#include "car/car_data.h"
#include "car/event/event_ladder.h"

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
