// The car's lines in the event log of a scripted run: the driving prompt each
// time it changes, a sample of the car's state twice a second, and one line
// at the end of each run with its times, speeds and how it ended.
#pragma once

struct CarData;

// Once a frame per car, at the end of its step; costs nothing while no log
// is wanted.
void carRunLogFrame(const CarData* car);
