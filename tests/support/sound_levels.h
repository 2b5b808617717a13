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
// A mono 16-bit sine of `peak` (of 32767) at 22050 Hz, played by a plain
// buffer of `sound` at full volume: the level of either side of the mix,
// which carries the mixer's own pan law. The sample of the sine.
double plainToneLevel(IDirectSound8* sound, double peak, double frequency);
std::int16_t toneSample(double peak, double frequency, std::size_t n, int rate = 22050);

}  // namespace soundtest
