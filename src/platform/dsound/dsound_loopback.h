// Rendering into memory instead of to a sound card, for tests and benchmarks.
// While a loopback is enabled, DirectSoundCreate8 opens OpenAL Soft's loopback
// device (ALC_SOFT_loopback) at the given rate with stereo float output, and
// nothing is mixed until dsoundLoopbackRender asks for it, so what a buffer
// plays can be measured sample by sample.
#pragma once

#include <cstdint>

// False when the loopback extension is missing or the rate is out of 8000 to
// 192000; DirectSoundCreate8 then opens the default device as usual.
bool dsoundLoopbackEnable(std::int32_t sampleRate);
void dsoundLoopbackDisable();
// Mixes `frames` frames of interleaved left and right floats into `out` from
// the loopback device of the live DirectSound object; false (and silence)
// when there is none.
bool dsoundLoopbackRender(float* out, std::int32_t frames);
// How many of the mixer's sources the buffers of every DirectSound object
// hold now (a buffer takes one when it first plays and keeps it until it is
// released).
std::int32_t dsoundSourcesInUse();
