// The race globals and operations that the game loop reads and calls. Only
// the least is here: the cars are not built yet.
#pragma once

#include <cstdint>

// Read by the frame clock: the step ratio of the car simulation and the frame
// rate drop (2.75 once a car is set up).
extern float carStepRatio;
extern float frameRateDrop;

// Where the random race set-up puts its choice.
extern std::int32_t raceClass;         // 0 Top Fuel, 1 Funny Car, 2 Pro Stock
extern std::int32_t raceTrack;
extern std::int32_t raceCounters[3];   // races per class
extern std::int32_t laneCarNumber[2];  // driver or car number per lane
extern std::int32_t laneCarClass[2];
extern std::int32_t levelPresetChoice;

// The race-start flag and the start countdown; the replay may be shown in
// versus play when allowed.
extern std::int32_t raceStartFlag;
extern std::int32_t raceStartCountdown;
extern std::int32_t replayAllowed;

void tuningSetClassDefaults();
void levelPresetTableBuild();
void carPartBuffersFree();
void carMenuBuild();

// The replay overlay and its control step.
void replayControlsInit();
void replayDrawHud();
void replayUpdate(std::int32_t flag);
