// The sound of videos on the game's sound device, rendered by the loopback
// device: the streaming DirectSound buffer a video's sound plays on, a tone
// video heard without a gap at the volume asked and silenced by its close,
// and videos that have no sound to play, or no device to play it on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/dsound_loopback.h"
#include "platform/video/video.h"
#include "sound/sound.h"
#include "sound/sound_test_support.h"
#include "support/video_fixture.h"

namespace soundtest {
namespace {

constexpr DWORD streamRate = 22050;
constexpr DWORD streamBytesPerSecond = streamRate * 2;  // mono, 16 bits

constexpr int videoFrames = 20;
constexpr int videoFramesPerSecond = 10;
constexpr int mixPerFrame = mixRate / videoFramesPerSecond;
// The fixture video's tone is a sine of this peak, as is every tone here.
constexpr double tonePeak = 8000.0;

class VideoSound : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        fullToneLevel = plainToneLevel(soundDirectSound(), tonePeak, 440.0);
        ASSERT_GT(fullToneLevel, 0.05);
    }

    void TearDown() override
    {
        VidSetSoundSystem(nullptr);
        SoundFixture::TearDown();
    }

    std::string toneVideo(bool withSound)
    {
        const std::string path = dir_.file(withSound ? "tone.webm" : "mute.webm");
        std::string why;
        EXPECT_TRUE(writeFixtureVideo(path, 64, 48, videoFrames, videoFramesPerSecond, withSound, &why)) << why;
        return path;
    }

    double fullToneLevel = 0.0;
};

// Writes `seconds` of a sine at the stream's write cursor.
HRESULT writeTone(IDirectSoundBuffer* stream, double frequency, double seconds)
{
    DWORD play = 0, write = 0;
    stream->GetCurrentPosition(&play, &write);
    const auto bytes = static_cast<DWORD>(seconds * streamRate) * 2;
    void* parts[2] = {};
    DWORD sizes[2] = {};
    const HRESULT locked = stream->Lock(write, bytes, &parts[0], &sizes[0], &parts[1], &sizes[1], 0);
    if (FAILED(locked))
        return locked;
    std::size_t n = 0;
    for (int part = 0; part < 2; ++part) {
        auto* samples = static_cast<std::int16_t*>(parts[part]);
        for (DWORD i = 0; i < sizes[part] / 2; ++i, ++n)
            samples[i] = toneSample(tonePeak, frequency, n);
    }
    return stream->Unlock(parts[0], sizes[0], parts[1], sizes[1]);
}

TEST_F(VideoSound, AStreamPlaysWhatIsUnlockedInTurnAndGoesQuietWhenItRunsDry)
{
    IDirectSound8* sound = soundDirectSound();
    ASSERT_NE(sound, nullptr);
    const std::int32_t sourcesBefore = dsoundSourcesInUse();
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, streamRate, streamBytesPerSecond, 2, 16, 0};
    DSBUFFERDESC description{sizeof(DSBUFFERDESC), DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME,
                             streamBytesPerSecond, 0, &format, DS3DALG_DEFAULT};
    IDirectSoundBuffer* stream = nullptr;
    ASSERT_EQ(sound->CreateSoundBuffer(&description, &stream, nullptr), DS_OK);
    ASSERT_EQ(stream->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(dsoundSourcesInUse(), sourcesBefore + 1);
    EXPECT_LT(render(mixRate / 10).left, 1e-6) << "nothing written yet";

    // 0.3 s of 440 Hz plays from the start of the ring.
    ASSERT_EQ(writeTone(stream, 440.0, 0.3), DS_OK);
    std::vector<float> mix;
    const Levels first = render(mixRate / 5, &mix);
    EXPECT_NEAR(first.left, fullToneLevel, fullToneLevel * 0.05);
    EXPECT_NEAR(measuredFrequency(mix, mixRate), 441.0, 15.0);
    DWORD play = 0, write = 0;
    ASSERT_EQ(stream->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(write, streamBytesPerSecond * 3 / 10);
    EXPECT_NEAR(static_cast<double>(play), streamBytesPerSecond / 5.0, streamBytesPerSecond / 50.0);

    // Past its end the stream is quiet, not the old sound again, and still
    // playing for the writer.
    render(mixRate * 3 / 20);
    EXPECT_LT(render(mixRate / 10).left, 1e-6);
    ASSERT_EQ(stream->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, write);
    DWORD status = 0;
    stream->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);

    // The next write sounds at once, across the ring's end, and only it.
    ASSERT_EQ(writeTone(stream, 880.0, 0.9), DS_OK);
    const Levels second = render(mixRate / 2, &mix);
    EXPECT_NEAR(second.left, fullToneLevel, fullToneLevel * 0.05);
    EXPECT_NEAR(measuredFrequency(mix, mixRate), 882.0, 20.0);
    ASSERT_EQ(stream->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(write, streamBytesPerSecond / 5);  // 0.3 s + 0.9 s, round a 1 s ring

    // What Lock did not give, and more than the ring holds waiting, are refused.
    std::int16_t outside[2] = {};
    EXPECT_EQ(stream->Unlock(outside, sizeof outside, nullptr, 0), DSERR_INVALIDPARAM);
    void* part = nullptr;
    DWORD partBytes = 0;
    ASSERT_EQ(stream->Lock(write, 4, &part, &partBytes, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(stream->Unlock(part, 3, nullptr, 0), DSERR_INVALIDPARAM) << "half a sample";
    EXPECT_EQ(writeTone(stream, 440.0, 0.7), DSERR_INVALIDCALL) << "0.4 s still waits in a 1 s ring";

    // A stream is not shared.
    IDirectSoundBuffer* copy = nullptr;
    EXPECT_EQ(sound->DuplicateSoundBuffer(stream, &copy), DSERR_INVALIDCALL);

    ASSERT_EQ(stream->Stop(), DS_OK);
    stream->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    EXPECT_LT(render(mixRate / 10).left, 1e-6);
    stream->Release();
    EXPECT_EQ(dsoundSourcesInUse(), sourcesBefore);
}

// A video's tone plays as its frames are decoded, one frame's time of mix
// after each, with no gap, at the level the volume call sets; closing the
// video silences it and gives the source back.
TEST_F(VideoSound, AVideosToneFollowsItsFramesAtTheVolumeSet)
{
    const std::string path = toneVideo(true);
    struct Case {
        std::int32_t volume;
        double gain;
    };
    const Case cases[] = {{vidVolumeFull, 1.0}, {vidVolumeFull / 2, 0.5}, {3277, 0.1}, {0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        const std::int32_t sourcesBefore = dsoundSourcesInUse();
        ASSERT_EQ(VidSetSoundSystem(VidOpenDirectSound, soundDirectSound()), 1);
        HVID video = VidOpen(path.c_str(), 0);
        ASSERT_NE(video, nullptr) << VidGetError();
        EXPECT_EQ(video->soundTracks, 1u);
        EXPECT_EQ(dsoundSourcesInUse(), sourcesBefore + 1);
        VidSetVolume(video, 0, c.volume);
        std::vector<float> all;
        for (int f = 0; f < videoFrames - 2; ++f) {
            ASSERT_EQ(VidDoFrame(video), 0);
            VidNextFrame(video);
            std::vector<float> mix;
            const double level = render(mixPerFrame, &mix).left;
            if (c.gain == 0.0)
                EXPECT_LT(level, 1e-6) << "frame " << f;
            else
                EXPECT_NEAR(level, fullToneLevel * c.gain, fullToneLevel * c.gain * 0.1) << "frame " << f;
            all.insert(all.end(), mix.begin(), mix.end());
        }
        if (c.gain > 0.0)
            EXPECT_NEAR(measuredFrequency(all, mixRate), 440.0, 5.0);
        VidClose(video);
        EXPECT_EQ(dsoundSourcesInUse(), sourcesBefore);
        EXPECT_LT(render(mixPerFrame).left, 1e-6) << "closed";
    }
}

// A video without sound, and any video on a machine without a sound device,
// play their pictures with no voice.
TEST_F(VideoSound, NoVoiceWithoutSoundOrDevice)
{
    struct Case {
        const char* what;
        bool withSound;
        bool device;
    };
    const Case cases[] = {{"a video without sound", false, true}, {"no sound device", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = toneVideo(c.withSound);
        const std::int32_t sourcesBefore = dsoundSourcesInUse();
        EXPECT_EQ(VidSetSoundSystem(VidOpenDirectSound, c.device ? soundDirectSound() : nullptr), c.device ? 1 : 0);
        HVID video = VidOpen(path.c_str(), 0);
        ASSERT_NE(video, nullptr) << VidGetError();
        VidSetVolume(video, 0, vidVolumeFull);
        EXPECT_EQ(dsoundSourcesInUse(), sourcesBefore);
        for (int f = 0; f < videoFrames; ++f) {
            ASSERT_EQ(VidDoFrame(video), 0) << "frame " << f;
            VidNextFrame(video);
            EXPECT_LT(render(mixPerFrame).left, 1e-6) << "frame " << f;
        }
        EXPECT_EQ(video->frameNum, 1u) << "round to the first frame";
        VidClose(video);
        EXPECT_EQ(dsoundSourcesInUse(), sourcesBefore);
    }
}

}  // namespace
}  // namespace soundtest
