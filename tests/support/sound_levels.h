// What the sound device's loopback renders, measured: enable the loopback
// (dsoundLoopbackEnable(soundtest::mixRate)) before the device opens, then
// render stretches of the mix into memory and read their level and pitch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct IDirectSound8;

namespace soundtest {

constexpr int mixRate = 44100;

struct Levels {
    double left;
    double right;
};
// Renders `frames` frames and gives the RMS of each channel.
Levels render(int frames, std::vector<float>* out = nullptr);
// Frequency of the left channel by counting upward zero crossings.
double measuredFrequency(const std::vector<float>& stereo, int rate);
// Sample n of a sine of `peak` (of 32767) at `rate` samples a second.
std::int16_t toneSample(double peak, double frequency, std::size_t n, int rate = 22050);
// The level of either side of the mix while a plain buffer of `sound` plays
// that sine, mono at 22050 Hz and full volume: what a tone of that peak
// comes to under the mixer's own pan law.
double plainToneLevel(IDirectSound8* sound, double peak, double frequency);

}  // namespace soundtest
