// Full-screen videos on fixture videos in a game directory of the test's, on
// the Direct3D 8 driver over FakeDevice with a clock that moves on by itself:
// the pace, the end, skipping, fades to and from black, a quit, files that
// cannot be played, videos larger than the frame raster and the sound; the
// fade and fit rules; the controller prompt's texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "kit/loop/call_trace.h"
#include "kit/loop/clocks.h"
#include "kit/input/input_devices.h"
#include "kit/input/accept_keys.h"
#include "kit/input/pads.h"
#include "kit/draw2d/text.h"
#include "kit/draw2d/screens.h"
#include "objects/video_player.h"
#include "kit/loop/window.h"
#include "kit/engine/engine_files.h"
#include "kit/settings/options_record.h"
#include "draw2d_fixture.h"
#include "platform/dsound/dsound_loopback.h"
#include "platform/video/video.h"
#include "platform/win32/messages.h"
#include "sound/sound.h"
#include "support/manual_clock.h"
#include "support/sound_levels.h"
#include "support/temp_dir.h"
#include "support/video_fixture.h"

namespace {

int errorScreens = 0;
std::vector<std::string> calls;

void drain()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    }
}

class FullScreenVideos : public Draw2dTest {
protected:
    TempDir game{true};

    void SetUp() override
    {
        Draw2dTest::SetUp();
        // The sound device the videos open renders into memory.
        ASSERT_TRUE(dsoundLoopbackEnable(soundtest::mixRate));
        ASSERT_EQ(fileSystemManagerOpen(-1), 1);
        ASSERT_EQ(fileSystemInstallGame(), 1);
        std::filesystem::create_directory(game.file("videos"));
        // Every read of the counter moves the clock on by 5 ms, so a loop that
        // waits for its next frame gets there.
        ManualClock::reset(1000, 5);
        win32SetTimeSource(&manualClockSource);
        clockInit();
        drain();
        appWindow.window = window.hwnd();
        appActivated = 1;
        appParams.quitRequested = 0;
        keyboardGetKey(scanSpace)->down = 0;
        errorScreens = 0;
        calls.clear();
        videoErrorHook = [] { ++errorScreens; };
        callTraceHook = [](const char* call, const char*, std::int32_t) { calls.push_back(call); };
    }

    void TearDown() override
    {
        callTraceHook = nullptr;
        videoErrorHook = nullptr;
        keyboardGetKey(scanSpace)->down = 0;
        appParams.quitRequested = 0;
        appWindow.window = nullptr;
        drain();
        win32SetTimeSource(nullptr);
        clockInit();
        fileSystemRemoveGame();
        fileSystemManagerClose();
        Draw2dTest::TearDown();
    }

    // The fixture under the name of video `code`, in mixed case on disk.
    void putVideo(std::int32_t code, int width = 64, int height = 48, int frames = 5, bool withSound = false)
    {
        std::string name = std::filesystem::path(std::string(fullScreenVideos[code].path).substr(7)).string();
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string why;
        ASSERT_TRUE(writeFixtureVideo(game.file("videos/" + name), width, height, frames, 10, withSound, &why)) << why;
    }

    // Milliseconds of the test clock that a call takes.
    template <typename F>
    double timed(F&& f)
    {
        const std::int64_t from = ManualClock::ms;
        f();
        return static_cast<double>(ManualClock::ms - from);
    }

    // The grey level of each frame quad drawn, in order.
    std::vector<int> drawnLevels() const
    {
        std::vector<int> levels;
        for (const FakeDraw& draw : fake.draws()) {
            const std::vector<Im2DVertex> v = drawnVertices(draw);
            if (v.size() == 4)
                levels.push_back(static_cast<int>(v[0].colour & 0xFF));
        }
        return levels;
    }
};

// Five frames at ten a second, then the end: the video takes at least the
// 400 ms from its first frame to its last, and the music stops and starts
// again around it.
TEST_F(FullScreenVideos, PlaysAtItsPaceToTheEnd)
{
    putVideo(2);
    const double ms = timed([] { videoPlayFullScreen(2, 1); });
    EXPECT_GE(ms, 400.0);
    EXPECT_LT(ms, 1000.0);
    EXPECT_EQ(errorScreens, 0);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), "musicStop");
    EXPECT_EQ(calls.back(), "musicPlay");
    const std::vector<int> levels = drawnLevels();
    ASSERT_FALSE(levels.empty());
    for (int level : levels)
        EXPECT_EQ(level, 255) << "no fade for this code";
}

// Accept skips the skippable videos at once; the legal and rating notices
// play to their end whatever is pressed.
TEST_F(FullScreenVideos, AcceptSkipsOnlySkippableCodes)
{
    for (std::int32_t code : {0, 2, 6})
        putVideo(code);
    keyboardGetKey(scanSpace)->down = 1;
    EXPECT_LT(timed([] { videoPlayFullScreen(2, 1); }), 100.0);
    EXPECT_GE(timed([] { videoPlayFullScreen(0, 1); }), 400.0);
    EXPECT_GE(timed([] { videoPlayFullScreen(6, 1); }), 1400.0) << "frames, then a second of fade";
    EXPECT_EQ(errorScreens, 0);
}

// Code 6 fades in from black and out to black; code 3 only out.
TEST_F(FullScreenVideos, FadesStartAndEndAtBlack)
{
    putVideo(6);
    putVideo(3);
    videoPlayFullScreen(6, 1);
    std::vector<int> levels = drawnLevels();
    ASSERT_GE(levels.size(), 3u);
    EXPECT_EQ(levels.front(), 0);
    EXPECT_EQ(levels.back(), 0);
    EXPECT_NE(std::find(levels.begin(), levels.end(), 255), levels.end()) << "fully in between the fades";

    fake.clearDraws();
    videoPlayFullScreen(3, 1);
    levels = drawnLevels();
    ASSERT_GE(levels.size(), 3u);
    EXPECT_EQ(levels.front(), 255);
    EXPECT_EQ(levels.back(), 0);
    for (std::size_t i = 1; i < levels.size(); ++i)
        EXPECT_LE(levels[i], levels[i - 1]) << "the fade only darkens, at " << i;
}

// On a clock that only sleeping moves, as virtual time is, a fade is redrawn
// no faster than a display shows it, and still ends at black.
TEST_F(FullScreenVideos, AFadeRedrawsAtMostOnceARefresh)
{
    putVideo(6);
    ManualClock::reset(1000, 0);
    const double ms = timed([] { videoPlayFullScreen(6, 1); });
    const std::vector<int> levels = drawnLevels();
    ASSERT_GE(levels.size(), 3u);
    EXPECT_EQ(levels.front(), 0);
    EXPECT_EQ(levels.back(), 0);
    EXPECT_GE(ms, 1400.0) << "frames, then a second of fade";
    // One draw a refresh, the five frames and each fade's last step.
    EXPECT_LE(static_cast<double>(levels.size()), ms * 60.0 / 1000.0 + 8.0) << ms << " ms";
}

// A quit ends the video at once and is put back for the loop that follows.
TEST_F(FullScreenVideos, AQuitEndsItAtOnce)
{
    putVideo(1);
    PostQuitMessage(0);
    EXPECT_LT(timed([] { videoPlayFullScreen(1, 1); }), 100.0);
    EXPECT_EQ(appParams.quitRequested, 1);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD));
    EXPECT_EQ(msg.message, WM_QUIT);
    // Later calls see the quit and play nothing.
    calls.clear();
    videoPlayFullScreen(1, 1);
    EXPECT_TRUE(calls.empty());
}

// Codes outside the table play nothing; missing, damaged and foreign files
// show the error screen once and the game goes on.
TEST_F(FullScreenVideos, WhatCannotBePlayedIsPassedOver)
{
    for (std::int32_t code : {-1, 7, 1000}) {
        videoPlayFullScreen(code, 1);
        EXPECT_TRUE(calls.empty()) << code;
    }
    EXPECT_EQ(errorScreens, 0);

    videoPlayFullScreen(4, 1);  // no file
    EXPECT_EQ(errorScreens, 1);
    EXPECT_NE(std::string(videoErrorText).find("GAME.BIK"), std::string::npos) << videoErrorText;
    std::ofstream(game.file("videos/GAME.BIK")) << "not a video at all";
    videoPlayFullScreen(4, 1);
    EXPECT_EQ(errorScreens, 2);
    putVideo(5);
    const std::string path = game.file("videos/palvento.bik");
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 3);
    videoPlayFullScreen(5, 1);
    EXPECT_GE(errorScreens, 2);
    EXPECT_EQ(calls.back(), "musicPlay");
}

// What the loopback mixed while a video played: the clock moves on 10 ms at
// every read, and each read mixes those 10 ms.
std::vector<float> mixed;
const Win32TimeSource mixingClock{
    manualClockSource.tickCount,
    manualClockSource.multimediaTime,
    [](LARGE_INTEGER* count) {
        std::vector<float> mix;
        soundtest::render(soundtest::mixRate * static_cast<int>(ManualClock::step) / 1000, &mix);
        mixed.insert(mixed.end(), mix.begin(), mix.end());
        return manualClockSource.performanceCounter(count);
    },
    manualClockSource.performanceFrequency,
    manualClockSource.sleep,
};

// The video's tone plays through the sound device at the fixed volume or at
// the music volume option's, and its voice goes with the video.
TEST_F(FullScreenVideos, TheSoundPlaysAtTheVolumeOfTheCall)
{
    putVideo(2, 64, 48, 12, true);
    struct Case {
        std::int32_t fixedVolume;
        float musicVolume;
        std::int32_t volume;  // of 32768
    };
    const Case cases[] = {{1, 0.2f, videoFixedVolume}, {0, 1.0f, 15001}, {0, 0.5f, 7501}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixedVolume ? "fixed" : std::to_string(c.musicVolume));
        optionsRecord.musicVolume = c.musicVolume;
        const std::int32_t sourcesBefore = dsoundSourcesInUse();
        mixed.clear();
        ManualClock::reset(1000, 10);
        win32SetTimeSource(&mixingClock);
        videoPlayFullScreen(2, c.fixedVolume);
        win32SetTimeSource(&manualClockSource);
        EXPECT_EQ(errorScreens, 0);
        EXPECT_EQ(dsoundSourcesInUse(), sourcesBefore);
        ASSERT_TRUE(soundDeviceReady()) << "opened for the video";
        const double full = soundtest::plainToneLevel(soundDirectSound(), 8000.0, 440.0);

        // 0.8 s of the 1.2 s, away from the start and the close.
        ASSERT_GT(mixed.size() / 2, static_cast<std::size_t>(soundtest::mixRate));
        const auto from = mixed.begin() + 2 * (soundtest::mixRate / 10);
        const std::vector<float> middle(from, from + 2 * (soundtest::mixRate * 8 / 10));
        double sum = 0.0;
        for (std::size_t i = 0; i < middle.size(); i += 2)
            sum += middle[i] * middle[i];
        const double level = std::sqrt(sum / static_cast<double>(middle.size() / 2));
        const double expected = full * c.volume / vidVolumeFull;
        EXPECT_NEAR(level, expected, expected * 0.1);
        EXPECT_NEAR(soundtest::measuredFrequency(middle, soundtest::mixRate), 440.0, 5.0);
    }
    optionsRecord.musicVolume = 1.0f;
}

// A video larger than the 720 x 480 frame raster gets a raster of its own
// size: the quad's texture coordinates reach its last texel.
TEST_F(FullScreenVideos, LargerVideosGetALargerRaster)
{
    putVideo(2, 800, 600, 2);
    videoPlayFullScreen(2, 1);
    EXPECT_EQ(errorScreens, 0);
    ASSERT_FALSE(fake.draws().empty());
    const std::vector<Im2DVertex> v = drawnVertices(fake.draws().back());
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[2].u, 799.5f / 800.0f);
    EXPECT_FLOAT_EQ(v[2].v, 599.5f / 600.0f);
}

// The prompt ends when its pad is connected, with the confirm sound, and
// puts the text state back; a quit ends it without the sound; a mode that is
// neither START nor a pad waits for nothing.
TEST_F(FullScreenVideos, ControllerPromptEndsOnItsCondition)
{
    textSetScale(0.5f, 0.25f);
    const TextState before = textState;
    padStates[0].connected = 1;
    padPromptScreen(0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "soundPlay"), 1);
    EXPECT_EQ(std::memcmp(&textState, &before, sizeof before), 0) << "the text state is put back";

    calls.clear();
    PostQuitMessage(0);
    padPromptScreen(2);
    EXPECT_EQ(appParams.quitRequested, 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "soundPlay"), 0);
    appParams.quitRequested = 0;
    drain();

    calls.clear();
    fake.clearDraws();
    padPromptScreen(5);
    padPromptScreen(-1);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(fake.draws().empty());
}

TEST(VideoFade, LevelsFromBlackAndToBlack)
{
    struct Case {
        std::int32_t counter;
        bool restart;
        double seconds;
        std::int32_t level;
    };
    const Case cases[] = {
        {0, false, 0.0, 255}, {0, true, 5.0, 255},                          // no fade
        {1, true, 9.0, 0},    {1, false, 0.0, 0},   {1, false, 0.5, 127},   // in
        {1, false, 0.999, 254}, {1, false, 1.0, 255}, {1, false, 3.0, 255},
        {-1, true, 9.0, 255}, {-1, false, 0.25, 191}, {-1, false, 1.0, 0},  // out
        {-1, false, 4.0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(videoFadeLevel(c.counter, c.restart, c.seconds), c.level)
            << c.counter << " " << c.restart << " " << c.seconds;
}

TEST(VideoFit, KeepsTheShapeAndCentres)
{
    struct Case {
        std::int32_t w, h, sw, sh;
        VideoScreenRect rect;
    };
    const Case cases[] = {
        {720, 480, 640, 480, {0.0f, 26.666666f, 640.0f, 426.66666f}},  // wider: bars above and below
        {640, 480, 1024, 768, {0.0f, 0.0f, 1024.0f, 768.0f}},           // same shape
        {480, 480, 800, 600, {100.0f, 0.0f, 600.0f, 600.0f}},           // narrower: bars at the sides
    };
    for (const Case& c : cases) {
        const VideoScreenRect r = videoFitToScreen(c.w, c.h, c.sw, c.sh);
        EXPECT_NEAR(r.x, c.rect.x, 1e-3);
        EXPECT_NEAR(r.y, c.rect.y, 1e-3);
        EXPECT_NEAR(r.width, c.rect.width, 1e-3);
        EXPECT_NEAR(r.height, c.rect.height, 1e-3);
    }
}

TEST(PadPrompt, TextsByModeAndConnectedPads)
{
    struct Case {
        std::int32_t mode;
        std::vector<std::int32_t> connected;
        const char* text;
    };
    const Case cases[] = {
        {2, {0, 0}, "Please reconnect a controller on any port."},
        {2, {0, 1}, "Please press START on controller 2 to continue."},
        {2, {1, 1}, "Please press START on controller 1 or 2 to continue."},
        {2, {1, 0, 1, 1}, "Please press START on controller 1, 3, or 4 to continue."},
        {2, {1, 1, 1, 1}, "Please press START on controller 1, 2, 3, or 4 to continue."},
        {0, {0, 1}, "Please reconect the controller to port 1."},
        {1, {1, 0}, "Please reconect the controller to port 2."},
    };
    for (const Case& c : cases) {
        char out[96];
        EXPECT_STREQ(padPromptText(c.mode, c.connected.data(), static_cast<std::int32_t>(c.connected.size()), out,
                                   sizeof out),
                     c.text);
    }
}

}  // namespace
