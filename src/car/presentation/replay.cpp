#include "car/presentation/replay.h"

bool replayStoredConditions(LevelPreset*, std::int16_t*)
{
    return false;
}

bool replayPlayFrame(CarData*, float*, std::int32_t*)
{
    return false;
}

void replaySaveStart(std::int32_t) {}

void replayRecordFrame(CarData*) {}

void replayCameraDestroy() {}

void replayStartPlayback() {}

void replayClearBuffers() {}
