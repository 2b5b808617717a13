// The car's lines in the event log of a scripted run: the driving prompt each
// time it changes, a sample of the car's state twice a second, and one line
// at the end of each run with its times, speeds and how it ended.
#pragma once

#include <cstdint>

struct CarData;

// A new car in the lane: its lines start afresh (a car made where the last
// one was is still a new car).
void carRunLogLaneReset(std::int32_t lane);

// Once a frame per car, at the end of its step; costs nothing while no log
// is wanted.
void carRunLogFrame(const CarData* car);
