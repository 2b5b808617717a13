/*
 * Builds WAV files in memory and runs the fixture that lets sound tests play them on a loopback
 * device. The device is opened once and shared by every suite, while samples, channels, volumes
 * and the listener are put back before each test. A tone goes from generated bytes to a file in
 * the fixture's directory and then through the game's own loader into the descriptor of its id.
 */
#include "sound/sound_test_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kit/loop/frame_words.h"
#include "objects/objects.h"
#include "platform/dsound/dsound_loopback.h"
#include "sound/sound.h"

namespace soundtest {

namespace {

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Low byte first, as RIFF requires, whatever the host's byte order.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

std::vector<std::uint8_t> wavFile(const WavSpec& spec, double frequency, double seconds)
{
    // The fraction is dropped: 0.1 s at 22050 Hz gives 2205 frames.
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds * spec.rate);
    const std::uint16_t align = static_cast<std::uint16_t>(spec.channels * spec.bits / 8);
    std::vector<std::uint8_t> data;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2.0 * M_PI * frequency * i / spec.rate);
        for (int c = 0; c < spec.channels; ++c) {
            // Tag 3 is IEEE float. Four bytes go out whatever the spec's bits say, so the header
            // agrees with the data only when bits is 32.
            if (spec.tag == 3) {
                const float f = static_cast<float>(v);
                std::uint32_t bits = 0;
                std::memcpy(&bits, &f, 4);
                putU32(data, bits);
            } else if (spec.bits == 8) {
                // 8-bit WAV samples are unsigned with silence at 128, so the half-scale peaks land
                // at 192 and 64.
                data.push_back(static_cast<std::uint8_t>(128 + std::lround(v * 127)));
            } else {
                putU16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767))));
            }
        }
    }
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    putU32(out, 16);
    putU16(out, spec.tag);
    putU16(out, spec.channels);
    putU32(out, spec.rate);
    putU32(out, spec.rate * align);
    putU16(out, align);
    putU16(out, spec.bits);
    if (spec.listBeforeData) {
        out.insert(out.end(), {'L', 'I', 'S', 'T'});
        // The odd size makes a reader skip the pad byte to find the data chunk.
        putU32(out, 13);
        out.insert(out.end(), {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 1, 0, 0, 0, 'z', 0});  // 13 bytes, padded
    }
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putU32(out, spec.declaredData == 0xFFFFFFFFu ? static_cast<std::uint32_t>(data.size()) : spec.declaredData);
    out.insert(out.end(), data.begin(), data.end());
    // The RIFF size leaves out its own 8-byte header and is known only now, so it is patched over
    // the zeros at offset 4. With 200 data bytes and no LIST chunk, 244 bytes in all give 236.
    const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return out;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void SoundFixture::SetUpTestSuite()
{
    // GoogleTest calls this for each suite that uses the fixture; the static keeps the device from
    // being opened again.
    static bool opened = false;
    if (!opened) {
        ASSERT_TRUE(dsoundLoopbackEnable(mixRate));
        soundInit();
        opened = true;
    }
    ASSERT_TRUE(soundDeviceReady());
}

void SoundFixture::SetUp()
{
    objectPoolInit();
    gameState = 2;
    levelReloadRequest = 0;
    // Voices are stopped before the samples they may be playing are freed.
    soundStopAll();
    soundFreeAllSamples();
    soundChannelsReset();
    soundEffectsVolumeOption = 1.0f;
    soundSpeechVolumeOption = 1.0f;
    soundMusicVolumeOption = 1.0f;
    soundListener = Matrix{{1.0f, 0.0f, 0.0f}, 0, {0.0f, 1.0f, 0.0f}, 0, {0.0f, 0.0f, 1.0f}, 0, {0.0f, 0.0f, 0.0f}, 0};
}

void SoundFixture::TearDown()
{
    soundStopAll();
    soundFreeAllSamples();
    gameState = 2;
}

bool SoundFixture::loadTone(std::int32_t id, double frequency, double seconds, std::uint32_t rate)
{
    WavSpec spec;
    spec.rate = rate;
    const std::string path = dir_.file("tone" + std::to_string(id) + ".wav");
    writeFile(path, wavFile(spec, frequency, seconds));
    // The loader returns the id on success, so any other value counts as failure.
    return soundLoadSample(nullptr, path.c_str(), id, &sampleDescriptors[id]) == id;
}

void SoundFixture::service()
{
    soundUpdateLoops();
    soundUpdateRequests();
}

}  // namespace soundtest
