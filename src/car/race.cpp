#include "car/race.h"

#include "app/call_trace.h"

float carStepRatio = 1.0f;
float frameRateDrop;
std::int32_t raceClass;
std::int32_t raceTrack;
std::int32_t raceCounters[3];
std::int32_t laneCarNumber[2];
std::int32_t laneCarClass[2];
std::int32_t levelPresetChoice;
std::int32_t raceStartFlag;
std::int32_t raceStartCountdown;
std::int32_t replayAllowed;

void tuningSetClassDefaults() {}
void levelPresetTableBuild() {}
void carPartBuffersFree() {}

void carMenuBuild()
{
    callTrace("carMenuBuild");
}

void replayControlsInit() {}
void replayDrawHud() {}
void replayUpdate(std::int32_t) {}
