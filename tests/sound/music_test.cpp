// The music player: the thread, a MIDI segment played into the synthesiser
// offline, and the music volume law.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "kit/loop/frame_words.h"
#include "frame/level_transition.h"
#include "objects/objects.h"
#include "platform/dmusic/dmusic.h"
#include "platform/dmusic/dmusic_offline.h"
#include "sound/sound.h"
#include "sound/sound_test_support.h"
#include "support/temp_dir.h"

namespace {

// A Standard MIDI File of four quarter notes on a piano.
std::vector<std::uint8_t> fourNotes()
{
    // Starts with a program change to 0, the piano, at time 0.
    std::vector<std::uint8_t> track = {0x00, 0xC0, 0x00};
    for (std::uint8_t note : {60, 64, 67, 72}) {
        // Each note starts at once and ends 0x60 ticks later. The file header sets 0x60 ticks to
        // the quarter note, so the four notes follow one another, a quarter each.
        track.insert(track.end(), {0x00, 0x90, note, 100, 0x60, 0x80, note, 0});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    // Only the lowest byte of the big-endian track length is filled in, so the track must stay
    // under 256 bytes; it has 3 + 4 x 8 + 4 = 39.
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60, 'M', 'T', 'r', 'k', 0, 0, 0,
                                      static_cast<std::uint8_t>(track.size())};
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// Takes both stereo channels together. The samples must not be empty, or the mean divides by zero.
double rms(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += s * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

class Music : public ::testing::Test {
protected:
    // The offline mode is switched on before musicInit, which the tests call themselves, so that
    // the performance plays into memory and not to a device.
    void SetUp() override
    {
        ASSERT_TRUE(dmusicOfflineEnable(22050));
        objectPoolInit();
        bgmControlObject = nullptr;
        gameState = 2;
        levelNumber = 0;
    }
    void TearDown() override
    {
        // Runs even after a test that has shut the music down itself or was skipped before
        // musicInit, so a repeated shutdown must do no harm.
        musicShutdown();
        dmusicOfflineDisable();
    }
};

TEST_F(Music, TheThreadDrainsTheNotificationsOfASegmentPlayedOfflineAndIsJoined)
{
    if (!dmusicSoundFontPath())
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    TempDir dir;
    soundtest::writeFile(dir.file("piece.mid"), fourNotes());
    musicInit();
    ASSERT_NE(musicManager, nullptr);
    ASSERT_NE(musicPlayer->performance, nullptr);
    ASSERT_TRUE(SUCCEEDED(musicLoad(dir.file("piece.mid").c_str())));
    EXPECT_EQ(musicLoaded, 1);
    musicPlay();
    EXPECT_EQ(musicPlaying, 1);
    // One second of stereo: 22050 frames of two floats, at the rate set in SetUp.
    std::vector<float> mix(2 * 22050);
    ASSERT_TRUE(dmusicOfflineRender(musicPlayer->performance, mix.data(), 22050));
    EXPECT_GT(rms(mix), 0.001) << "the notes are heard";
    // The start was reported; the thread takes it in its own time.
    for (int wait = 0; wait < 500 && musicManager->notificationsHandled == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above gives up after 500 x 10 ms, five seconds, so a thread that handles nothing
    // fails here and does not hang the test.
    EXPECT_GE(musicManager->notificationsHandled.load(), 1);
    musicStop();
    EXPECT_EQ(musicPlaying, 0);
    musicUnload();
    EXPECT_EQ(musicLoaded, 0);
    musicShutdown();
    EXPECT_EQ(musicManager, nullptr);
}

TEST_F(Music, AFileThatIsNotMusicLeavesNothingLoaded)
{
    TempDir dir;
    dir.write("noise.mid", "not a MIDI file at all");
    musicInit();
    // One file exists but is not MIDI, the other does not exist. After either, musicPlay must not
    // claim to be playing.
    for (const std::string& name : {dir.file("noise.mid"), dir.file("missing.mid")}) {
        EXPECT_FALSE(SUCCEEDED(musicLoad(name.c_str())));
        EXPECT_EQ(musicLoaded, 0);
        musicPlay();
        EXPECT_EQ(musicPlaying, 0);
    }
}

TEST_F(Music, TheMasterVolumeLawHasAFloorAndFallsToItWhilePausedOnARaceLevel)
{
    musicInit();
    auto master = [] {
        // Starts at 1, which no case expects, so a query that writes nothing cannot pass.
        LONG volume = 1;
        musicPlayer->performance->GetGlobalParam(GUID_PerfMasterVolume, &volume, sizeof volume);
        return volume;
    };
    struct Case {
        float a, b;
        std::int32_t state, level;
        LONG expected;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 2, 0, 0},
        {0.5f, 0.5f, 2, 0, -2500},
        {0.0f, 0.0f, 2, 0, -4999},   // about -50 dB, never silence
        {2.0f, -1.0f, 2, 0, -2499},  // each half is clamped
        {1.0f, 1.0f, 3, 4, -4999},   // paused on a race level
        {1.0f, 1.0f, 3, 0, 0},       // paused in the menus
    };
    for (const Case& c : cases) {
        // The state and level must be set before musicSetVolume, whose result depends on them as
        // well as on the two volumes.
        gameState = c.state;
        levelNumber = c.level;
        musicSetVolume(c.a, c.b);
        EXPECT_EQ(master(), c.expected) << c.a << " " << c.b << " state " << c.state;
    }
}

TEST_F(Music, ANewControllerReachesFullLevelOnItsFirstFrame)
{
    musicInit();
    GenObject* controller = bgmControlCreate(nullptr, 1.0f, nullptr, 0.32f, nullptr, 0.0f);
    ASSERT_NE(controller, nullptr);
    auto* data = static_cast<BgmControl*>(controller->data);
    EXPECT_EQ(data->fadeLevel, 0.0f);
    // The object's code is called by hand, once, to stand for a single frame; that one call must
    // take the fade from 0 to 1 and leave no step for the next.
    bgmControlCode(controller);
    EXPECT_EQ(data->fadeLevel, 1.0f);
    EXPECT_EQ(data->fadeStep, 0.0f);
    bgmControlStop();
    EXPECT_EQ(bgmControlObject, nullptr);
}

}  // namespace
