// Rendering the music into memory, for tests and benchmarks. While offline
// rendering is enabled, a performance initialised afterwards opens no stream:
// it plays only as far as dmusicOfflineRender asks it to.
#pragma once

#include <cstdint>

struct IDirectMusicPerformance8;

// False for a rate outside 8000 to 192000.
bool dmusicOfflineEnable(std::int32_t sampleRate);
void dmusicOfflineDisable();
// Mixes `frames` frames of interleaved left and right floats from an offline
// performance, advancing its segment; false (and silence) for a performance
// that is not offline or not initialised.
bool dmusicOfflineRender(IDirectMusicPerformance8* performance, float* out, std::int32_t frames);
// The SoundFont the synthesiser loads: ZEPT_SOUNDFONT when set, else the
// first General MIDI bank found among Debian's; null when there is none.
const char* dmusicSoundFontPath();
