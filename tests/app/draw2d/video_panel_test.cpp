// Video panels on fixture videos in a game directory of the test's, on the
// Direct3D 8 driver over FakeDevice with a clock the test moves: the shared
// video opened at its own size, frames converted into the texture at the
// file's pace, panels that change the video, the play limit, release, close
// and open, the music loop object, the video's own sound, and videos that
// cannot be played.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "kit/loop/call_trace.h"
#include "kit/engine/engine_files.h"
#include "kit/settings/options_record.h"
#include "draw2d_fixture.h"
#include "engine/core/image.h"
#include "menu/menu.h"
#include "objects/objects.h"
#include "menu/video_panel_item.h"
#include "objects/video_player.h"
#include "platform/dsound/dsound_loopback.h"
#include "platform/video/video.h"
#include "sound/sound.h"
#include "support/manual_clock.h"
#include "support/sound_levels.h"
#include "support/temp_dir.h"
#include "support/video_fixture.h"

namespace {

std::vector<std::string> calls;

TEST(VideoPanelRules, PixelsTurnIntoTheImageOrder)
{
    struct Case {
        std::uint32_t decoded, image;
    };
    const Case cases[] = {
        {0x00112233u, 0xFF332211u},
        {0xFFFF0000u, 0xFF0000FFu},
        {0x80000000u, 0xFF000000u},
        {0x0000FF00u, 0xFF00FF00u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(videoPixelConvert(c.decoded), c.image) << std::hex << c.decoded;
}

TEST(VideoPanelRules, PathTable)
{
    EXPECT_STREQ(videoPathTable[3], videoPathTable[11]);
    EXPECT_STREQ(videoPathTable[2], "videos\\TITLE.BIK");
    EXPECT_STREQ(videoPathTable[26], "videos\\PSRUN.BIK");
    for (const char* path : videoPathTable)
        EXPECT_EQ(std::string(path).rfind("videos\\", 0), 0u) << path;
}

class VideoPanels : public Draw2dTest {
protected:
    TempDir game{true};
    std::unique_ptr<MenuObject> menu = std::make_unique<MenuObject>();
    MenuPage page{};
    MenuItem items[2]{};

    void SetUp() override
    {
        Draw2dTest::SetUp();
        // A sound device, once one opens, renders into memory.
        ASSERT_TRUE(dsoundLoopbackEnable(soundtest::mixRate));
        ASSERT_EQ(fileSystemManagerOpen(-1), 1);
        ASSERT_EQ(fileSystemInstallGame(), 1);
        std::filesystem::create_directory(game.file("videos"));
        ManualClock::reset(5000);
        win32SetTimeSource(&manualClockSource);
        objectPoolInit();
        musicLoopObject = nullptr;
        videoDisabled = 0;
        videoStateReset();
        optionsRecord.musicVolume = 1.0f;
        page.owner = menu.get();
        page.state = menuPageActive;
        for (MenuItem& item : items) {
            item.page = &page;
            item.x = 320.0f;
            item.y = 240.0f;
            item.z = 0.5f;
            item.colour = {255, 255, 255, 255};
        }
        calls.clear();
        callTraceHook = [](const char* call, const char*, std::int32_t value) {
            calls.push_back(std::string(call) + "=" + std::to_string(value));
        };
    }

    void TearDown() override
    {
        callTraceHook = nullptr;
        videoStateReset();
        for (MenuItem& item : items)
            std::free(item.typeData);
        objectPoolInit();
        win32SetTimeSource(nullptr);
        fileSystemRemoveGame();
        fileSystemManagerClose();
        Draw2dTest::TearDown();
    }

    void putVideo(const char* name, int width, int height, int frames = 4, bool withSound = false)
    {
        std::string why;
        ASSERT_TRUE(
            writeFixtureVideo(game.file(std::string("videos/") + name), width, height, frames, 10, withSound, &why))
            << why;
    }

    // A new panel on the item, which frees the one it had.
    MenuTask* attach(MenuItem& item, std::int32_t index, std::uint32_t limit = 0)
    {
        std::free(item.typeData);
        item.typeData = videoPanelCreate(index, 640, 480, limit);
        return videoObjectAttach(&item);
    }

    // One menu frame, 100 ms after the last: the next frame is due.
    static void frame(MenuTask* task)
    {
        ManualClock::ms += 100;
        task->update(task, nullptr);
    }

    // The colour of the texture's top half, as 0xAARRGGBB.
    static std::uint32_t textureTop()
    {
        Image* image = imageCreate(videoRaster->width, videoRaster->height, 32);
        if (!image || !imageAllocatePixels(image) || !imageGetFromRaster(image, videoRaster)) {
            ADD_FAILURE() << "cannot read the texture";
            if (image)
                imageDestroy(image);
            return 0;
        }
        const std::uint8_t* p = image->pixels + static_cast<std::size_t>(image->height / 4 * image->stride) +
                                static_cast<std::size_t>(image->width / 4 * 4);
        const std::uint32_t colour = 0xFF000000u | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        imageDestroy(image);
        return colour;
    }
};

// Attach gives a task, the shared state and, once, the music loop object.
TEST_F(VideoPanels, AttachMakesTheTaskAndOneMusicLoop)
{
    MenuTask* first = attach(items[0], 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->item, &items[0]);
    EXPECT_EQ(first->layer, 1);
    EXPECT_NE(first->draw, nullptr);
    EXPECT_GE(first - menu->tasks, 10) << "a task of the items' range";
    EXPECT_EQ(static_cast<VideoPanel*>(items[0].typeData)->state, &videoState);
    ASSERT_NE(musicLoopObject, nullptr);
    GenObject* sound = musicLoopObject;
    ASSERT_NE(attach(items[1], 2), nullptr);
    EXPECT_EQ(musicLoopObject, sound);
    EXPECT_EQ(calls, (std::vector<std::string>{"soundRequestLoop=105"}));

    // A new music volume reaches the loop once.
    optionsRecord.musicVolume = 0.5f;
    putVideo("title.bik", 32, 24);
    first->update(first, nullptr);
    first->update(first, nullptr);
    EXPECT_EQ(calls.back(), "soundSetVolumeByKey=105");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "soundSetVolumeByKey=105"), 1);
}

// The video opens at its own size, whatever the panel's; each due frame is
// converted into the texture, and the draw shows it at the panel's size.
TEST_F(VideoPanels, FramesReachTheTextureAtTheFilesPace)
{
    putVideo("TITLE.BIK", 64, 48);
    MenuTask* task = attach(items[0], 2);
    ASSERT_NE(task, nullptr);
    frame(task);
    ASSERT_EQ(videoState.currentIndex, 2);
    ASSERT_NE(videoRaster, nullptr);
    EXPECT_EQ(videoRaster->width, 64);
    EXPECT_EQ(videoRaster->height, 48);
    EXPECT_EQ(videoState.frameReady, 1u);
    EXPECT_TRUE(colourNear(textureTop(), fixtureColour(0))) << std::hex << textureTop();
    // Not yet due: the same frame stays.
    task->update(task, nullptr);
    EXPECT_TRUE(colourNear(textureTop(), fixtureColour(0)));
    for (int f = 1; f < 6; ++f) {
        frame(task);
        EXPECT_TRUE(colourNear(textureTop(), fixtureColour(f % 4))) << "frame " << f;
    }
    EXPECT_EQ(task->inUse, 1u) << "no limit: the video goes round";

    fake.clearDraws();
    task->draw(task);
    ASSERT_EQ(fake.draws().size(), 1u);
    const std::vector<Im2DVertex> v = drawnVertices(fake.draws().back());
    ASSERT_EQ(v.size(), 4u);
    float left = v[0].x, right = v[0].x, top = v[0].y, bottom = v[0].y;
    for (const Im2DVertex& p : v) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    EXPECT_FLOAT_EQ(right - left, 640.0f);
    EXPECT_FLOAT_EQ(bottom - top, 480.0f);
    EXPECT_FLOAT_EQ((left + right) / 2, 320.0f);
}

// Two panels of different videos shown in turn close and open the video at
// each change, each time from its first frame and at its own size.
TEST_F(VideoPanels, PanelsOfOtherVideosTakeTurns)
{
    putVideo("TITLE.BIK", 64, 48);
    putVideo("MainMenu.bik", 32, 16);
    MenuTask* title = attach(items[0], 2);
    MenuTask* main = attach(items[1], 1);
    for (int turn = 0; turn < 3; ++turn) {
        frame(title);
        frame(title);
        EXPECT_EQ(videoState.currentIndex, 2);
        EXPECT_EQ(videoRaster->width, 64);
        EXPECT_TRUE(colourNear(textureTop(), fixtureColour(1)));
        frame(main);
        EXPECT_EQ(videoState.currentIndex, 1);
        EXPECT_EQ(videoRaster->width, 32);
        EXPECT_TRUE(colourNear(textureTop(), fixtureColour(0))) << "from the start again";
    }
    // Indices 3 and 11 open the same file.
    putVideo("TUNING.BIK", 32, 24);
    MenuTask* tuning = attach(items[0], 3);
    frame(tuning);
    EXPECT_EQ(videoState.currentIndex, 3);
    static_cast<VideoPanel*>(items[0].typeData)->videoIndex = 11;
    frame(tuning);
    EXPECT_EQ(videoState.currentIndex, 11);
    EXPECT_EQ(videoRaster->width, 32);
}

// A play limit stops the panel once the video has reached its last frame
// that often.
TEST_F(VideoPanels, APlayLimitEndsThePanel)
{
    putVideo("TITLE.BIK", 32, 24, 3);
    MenuTask* task = attach(items[0], 2, 2);
    for (int f = 0; f < 5; ++f) {
        frame(task);
        ASSERT_EQ(task->inUse, 1u) << "frame " << f;
    }
    frame(task);
    EXPECT_EQ(task->inUse, 0u) << "freed after the second play";
}

// Hidden items, closed pages and disabled videos free their task; a video
// that cannot be opened leaves none current and is tried again on the next
// frame.
TEST_F(VideoPanels, HiddenDisabledAndMissing)
{
    MenuTask* task = attach(items[0], 2);
    frame(task);
    EXPECT_EQ(videoState.currentIndex, -1);
    EXPECT_EQ(videoState.frameReady, 0u);
    fake.clearDraws();
    task->draw(task);
    EXPECT_TRUE(fake.draws().empty());
    putVideo("TITLE.BIK", 32, 24);
    frame(task);
    EXPECT_EQ(videoState.currentIndex, 2);

    items[0].hidden = 1;
    frame(task);
    EXPECT_EQ(task->inUse, 0u);

    // The panel of a page that closed leaves the open video to the others.
    items[0].hidden = 0;
    task = videoObjectAttach(&items[0]);
    page.state = menuPageClosed;
    frame(task);
    EXPECT_EQ(task->inUse, 0u);
    EXPECT_EQ(videoState.currentIndex, 2);
    page.state = menuPageActive;

    items[1].typeData = videoPanelCreate(2, 64, 64, 0);
    videoDisabled = 1;
    task = videoObjectAttach(&items[1]);
    frame(task);
    EXPECT_EQ(task->inUse, 0u);

    // Indices outside the table open nothing.
    videoDisabled = 0;
    for (std::int32_t index : {-1, 27, 1000}) {
        task = attach(items[1], index);
        frame(task);
        EXPECT_EQ(videoState.currentIndex, -1) << index;
        std::free(items[1].typeData);
        items[1].typeData = nullptr;
    }
}

// Release of the current video's panel takes everything down; another
// panel's release leaves it.
TEST_F(VideoPanels, ReleaseOfTheCurrentPanel)
{
    putVideo("TITLE.BIK", 32, 24);
    MenuTask* task = attach(items[0], 2);
    attach(items[1], 4);
    frame(task);
    ASSERT_NE(videoState.video, nullptr);
    videoPanelRelease(&items[1]);
    EXPECT_NE(videoState.video, nullptr);
    EXPECT_NE(musicLoopObject, nullptr);
    videoPanelRelease(&items[0]);
    EXPECT_EQ(videoState.video, nullptr);
    EXPECT_EQ(videoState.currentIndex, -1);
    EXPECT_EQ(videoTexture, nullptr);
    EXPECT_EQ(videoRaster, nullptr);
    EXPECT_EQ(videoDecodeBuffer, nullptr);
    EXPECT_EQ(musicLoopObject, nullptr);
    EXPECT_EQ(static_cast<VideoPanel*>(items[0].typeData)->state, nullptr);
}

// A page set starts with no current video: one still open is closed; the
// level set-up's stop clears the open flag.
TEST_F(VideoPanels, ResetAndStop)
{
    putVideo("TITLE.BIK", 32, 24);
    MenuTask* task = attach(items[0], 2);
    frame(task);
    ASSERT_EQ(videoState.openFlag, 1u);
    videoStop();
    EXPECT_EQ(videoState.openFlag, 0u);
    EXPECT_NE(videoState.video, nullptr) << "stopping does not close";
    videoStateReset();
    EXPECT_EQ(videoState.currentIndex, -1);
    EXPECT_EQ(videoState.video, nullptr);
    EXPECT_EQ(videoState.frameReady, 0u);
    EXPECT_EQ(videoTexture, nullptr);
    // The next frame opens it again.
    frame(task);
    EXPECT_EQ(videoState.currentIndex, 2);
}

// Closed around a texture load, the panel keeps its last frame and decodes
// nothing; opened again it goes on.
TEST_F(VideoPanels, CloseAndOpenAgain)
{
    putVideo("TITLE.BIK", 32, 24);
    MenuTask* task = attach(items[0], 2);
    frame(task);
    Raster* raster = videoRaster;
    videoClose();
    EXPECT_EQ(videoState.video, nullptr);
    frame(task);
    EXPECT_EQ(videoState.currentIndex, 2);
    EXPECT_TRUE(colourNear(textureTop(), fixtureColour(0)));
    videoOpen();
    ASSERT_NE(videoState.video, nullptr);
    EXPECT_EQ(videoRaster, raster);
    frame(task);
    EXPECT_EQ(videoState.frameReady, 1u);

    // A file that went away while closed: nothing is current any more.
    videoClose();
    std::filesystem::remove(game.file("videos/TITLE.BIK"));
    videoOpen();
    EXPECT_EQ(videoState.currentIndex, -1);
    EXPECT_EQ(videoRaster, nullptr);
}

// The video's own tone plays through the sound device at the music volume
// option, as a full-screen video's does, and follows the option when it
// changes; it is silent while the video is closed around a lost window, at
// the same volume when it is opened again, and gone with the release.
TEST_F(VideoPanels, TheVideosSoundFollowsTheMusicVolumeAndEndsWithThePanel)
{
    soundDeviceInit(nullptr);
    ASSERT_TRUE(soundDeviceReady());
    const double full = soundtest::plainToneLevel(soundDirectSound(), 8000.0, 440.0);
    putVideo("TITLE.BIK", 32, 24, 30, true);
    const std::int32_t sourcesBefore = dsoundSourcesInUse();
    MenuTask* task = attach(items[0], 2);
    // One menu frame, then its tenth of a second of sound.
    auto frameLevel = [&] {
        frame(task);
        return soundtest::render(soundtest::mixRate / 10).left;
    };
    auto expectLevel = [&](float musicVolume, int frames) {
        for (int f = 0; f < frames; ++f) {
            const double expected = full * videoOptionVolume(musicVolume) / vidVolumeFull;
            EXPECT_NEAR(frameLevel(), expected, expected * 0.1) << "music volume " << musicVolume << ", frame " << f;
        }
    };
    expectLevel(1.0f, 4);
    EXPECT_EQ(dsoundSourcesInUse(), sourcesBefore + 1);
    optionsRecord.musicVolume = 0.4f;
    frameLevel();  // the change glides in
    expectLevel(0.4f, 3);

    videoClose();
    EXPECT_EQ(dsoundSourcesInUse(), sourcesBefore);
    EXPECT_LT(frameLevel(), 1e-6);
    videoOpen();
    expectLevel(0.4f, 3);

    videoPanelRelease(&items[0]);
    EXPECT_EQ(dsoundSourcesInUse(), sourcesBefore);
    EXPECT_LT(soundtest::render(soundtest::mixRate / 10).left, 1e-6);
}

}  // namespace
