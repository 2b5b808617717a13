#include "car/race_results.h"

RaceLaneResult raceLaneResults[2];
RunResult eventLadder[eventLadderRows][eventLadderColumns];
std::int32_t eventRow;
std::int32_t eventRound;
