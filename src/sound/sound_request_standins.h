// Sound requests as the video panel and the controller prompt queue them.
// Only the least is here: the calls report to the call trace and queue
// nothing. They go when the sound layer's requests land (sound/sound.h then
// declares them).
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct GenObject;
struct TransformFrame;

// A one-shot sound at a position (null: the origin); menu sounds pass range
// 5.0 and volume 1.0.
void soundPlay(const Vector3* position, std::int32_t id, float range, float volume);
// A looping sound attached to the owner.
void soundRequestLoop(GenObject* owner, const Vector3* offset, TransformFrame* frame, std::int32_t id, float range,
                      float volume);
// The volume of every playing request of that key (the first argument is not
// used).
void soundSetVolumeByKey(std::int32_t any, std::int32_t key, float volume);
