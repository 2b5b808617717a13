/*
 * Pulls the mix out of the loopback as interleaved stereo floats and measures its level and pitch.
 * plainToneLevel plays a tone of its own through the same path, which gives tests a reference
 * level to compare with.
 */
#include "support/sound_levels.h"

#include <cmath>
#include <cstddef>

#include "platform/dsound/dsound.h"
#include "platform/dsound/dsound_loopback.h"

namespace soundtest {

Levels render(int frames, std::vector<float>* out)
{
    std::vector<float> mix(2 * static_cast<std::size_t>(frames));
    dsoundLoopbackRender(mix.data(), frames);
    double left = 0.0, right = 0.0;
    for (int i = 0; i < frames; ++i) {
        left += mix[2 * i] * mix[2 * i];
        right += mix[2 * i + 1] * mix[2 * i + 1];
    }
    if (out)
        *out = std::move(mix);
    // frames must be above 0, as the sums are divided by it.
    return {std::sqrt(left / frames), std::sqrt(right / frames)};
}

double measuredFrequency(const std::vector<float>& stereo, int rate)
{
    int crossings = 0;
    const std::size_t frames = stereo.size() / 2;
    for (std::size_t i = 1; i < frames; ++i) {
        if (stereo[2 * (i - 1)] < 0.0f && stereo[2 * i] >= 0.0f)
            ++crossings;
    }
    // 100 crossings in 22050 frames at a rate of 44100 are 100 in half a second, or 200 Hz.
    return crossings * static_cast<double>(rate) / static_cast<double>(frames);
}

std::int16_t toneSample(double peak, double frequency, std::size_t n, int rate)
{
    return static_cast<std::int16_t>(peak * std::sin(2.0 * M_PI * frequency * static_cast<double>(n) / rate));
}

double plainToneLevel(IDirectSound8* sound, double peak, double frequency)
{
    constexpr DWORD rate = 22050;
    if (!sound)
        return 0.0;
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, rate, rate * 2, 2, 16, 0};
    // The size is in bytes: 22050 bytes are 11025 samples, half a second.
    DSBUFFERDESC description{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME, rate, 0, &format, DS3DALG_DEFAULT};
    IDirectSoundBuffer* plain = nullptr;
    if (FAILED(sound->CreateSoundBuffer(&description, &plain, nullptr)))
        return 0.0;
    void* data = nullptr;
    DWORD bytes = 0;
    if (SUCCEEDED(plain->Lock(0, 0, &data, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER))) {
        for (DWORD i = 0; i < bytes / 2; ++i)
            static_cast<std::int16_t*>(data)[i] = toneSample(peak, frequency, i, rate);
        plain->Unlock(data, bytes, nullptr, 0);
    }
    plain->Play(0, 0, 0);
    // 8820 frames are 0.2 s, so the tone does not run out while it is measured. Anything else
    // playing adds to the level.
    const double level = render(mixRate / 5).left;  // of the half second
    plain->Release();
    return level;
}

}  // namespace soundtest
