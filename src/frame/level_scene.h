// The scene set-up of a race level: the objects' scene steps with the two
// cars, the start tree and scoreboard and the camera warm-up between them.
#pragma once

#include <cstdint>

void levelSetupScene();

// Resolves the definitions the race spawns, creates both cars (lane 0 becomes
// the kept object) and sets them up; the final set-up's result.
std::int32_t levelCreateCars();
// A watched pairing of an event between two computer drivers: lane 0 is a
// computer's too.
bool levelRaceWatched();
// Points both player cameras at their targets (the kept object when a slot
// has none) and runs the camera update `steps` times at 60 frames a second.
// A slot without a target is left alone.
void cameraWarmUp(std::int32_t steps);
