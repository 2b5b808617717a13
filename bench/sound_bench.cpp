// One frame's sound service with 24 voices playing: 24 looping channels, each
// following its owner in 3D, on OpenAL Soft's loopback device (nothing is mixed
// unless asked, so the service alone is measured), and the mix of one frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "objects/objdef.h"
#include "objects/objects.h"
#include "platform/dsound/dsound_loopback.h"
#include "sound/sound.h"

namespace {

constexpr std::int32_t loopId = 196;

// Leaves every sound channel playing a loop on an owner of its own. It returns false if the
// device, the file, the sample or any voice fails, and the caller then skips its benchmark.
bool setUp(std::vector<GenObject*>& owners)
{
    // The device is opened once per process and shared by both benchmarks. Loopback is enabled
    // before soundInit, which opens the sound device.
    static bool deviceOpen = false;
    if (!deviceOpen) {
        dsoundLoopbackEnable(44100);
        soundInit();
        deviceOpen = true;
    }
    if (!soundDeviceReady())
        return false;
    // A one-second 22050 Hz tone, written to the temporary folder: the run's
    // own folder is the build's.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zept_sound_bench_" + std::to_string(getpid()) + ".wav")).string();
    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                      16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0,
                                      'd', 'a', 't', 'a', 0x88, 0x58, 1, 0};
    // A step of 0.125 radians a sample gives about 439 Hz. Samples are stored low byte first:
    // sample 1 is 997, or 0x03E5, written as E5 03.
    for (int i = 0; i < 22050; ++i) {
        const auto v = static_cast<std::int16_t>(8000.0 * std::sin(i * 0.125));
        file.push_back(static_cast<std::uint8_t>(v));
        file.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    // The file is only needed for the load, so it is deleted before the result is tested and no
    // path leaves it behind.
    const bool loaded = soundLoadSample(nullptr, path.c_str(), loopId, &sampleDescriptors[loopId]) == loopId;
    std::remove(path.c_str());
    if (!loaded)
        return false;
    objectPoolInit();
    soundStopAll();
    soundChannelsReset();
    for (int i = 0; i < soundChannelCount; ++i) {
        // With 24 channels the owners stand 3 units apart, from x = -36 to x = 33.
        const Vector3 at = {static_cast<float>(i) * 3.0f - 36.0f, 0.0f, 20.0f};
        GenObject* owner = objectCreateNamed(&at, -1, objKindCode, nullptr, "bench");
        owners.push_back(owner);
        soundRequestLoop(owner, nullptr, nullptr, loopId, 1000.0f, 0.8f);
    }
    soundUpdateRequests();
    return soundPlayingCount == soundChannelCount;
}

void SoundServiceWith24Voices(benchmark::State& state)
{
    std::vector<GenObject*> owners;
    if (!setUp(owners)) {
        state.SkipWithError("no loopback sound device");
        return;
    }
    float t = 0.0f;
    for (auto _ : state) {
        // The steps add up to a slow swing in z, between roughly 20 and 32.5, so each pass gives
        // the loops new positions to follow.
        for (GenObject* owner : owners)
            owner->position.z += std::sin(t) * 0.1f;
        t += 0.016f;
        soundUpdateLoops();
        soundUpdateRequests();
    }
    state.counters["voices"] = soundPlayingCount;
    // Voices stop before their samples are freed; the next setUp loads the sample again.
    soundStopAll();
    soundFreeAllSamples();
}
BENCHMARK(SoundServiceWith24Voices);

void MixOneFrameOf24Voices(benchmark::State& state)
{
    std::vector<GenObject*> owners;
    if (!setUp(owners)) {
        state.SkipWithError("no loopback sound device");
        return;
    }
    // 44100 / 60 = 735 sample frames, with two floats each for left and right.
    std::vector<float> mix(2 * 735);  // one frame at 60 frames a second
    for (auto _ : state) {
        soundUpdateLoops();
        soundUpdateRequests();
        dsoundLoopbackRender(mix.data(), 735);
        benchmark::DoNotOptimize(mix.data());
    }
    soundStopAll();
    soundFreeAllSamples();
}
BENCHMARK(MixOneFrameOf24Voices);

}  // namespace
