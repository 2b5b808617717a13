// The replay. Narrow stand-ins: nothing is recorded, so no replay plays.
#pragma once

#include <cstdint>

struct CarData;
struct LevelPreset;

// The track conditions and level id stored with the lane-0 recording; false
// when there is none.
bool replayStoredConditions(LevelPreset* out, std::int16_t* levelId);
// During playback: the frame step and race tick of the lane's next frame;
// false at the end of the recording.
bool replayPlayFrame(CarData* car, float* frameStep, std::int32_t* raceTick);
void replaySaveStart(std::int32_t lane);
void replayRecordFrame(CarData* car);
void replayCameraDestroy();
// The results and pause pages' commands: play the recording back, and forget it.
void replayStartPlayback();
void replayClearBuffers();
