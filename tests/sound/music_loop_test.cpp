// The menu music loop heard through the loopback device: the video screen's
// attach makes the music loop object and starts sample 105 on it, and the
// music mute, unmute, silence and the music volume option act on what plays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "kit/settings/options_record.h"
#include "menu/menu.h"
#include "objects/objects.h"
#include "menu/video_panel_item.h"
#include "sound/sound.h"
#include "sound/sound_test_support.h"

using namespace soundtest;

namespace {

constexpr int block = 4410;  // 0.1 s

class MusicLoop : public SoundFixture {
protected:
    std::unique_ptr<MenuObject> menu = std::make_unique<MenuObject>();
    MenuPage page{};
    MenuItem item{};
    MenuTask* task = nullptr;

    void SetUp() override
    {
        SoundFixture::SetUp();
        musicLoopObject = nullptr;
        soundMusicMuted = 0;
        optionsRecord.musicVolume = 1.0f;
        videoDisabled = 1;  // the panel shows nothing; its sound object still runs
        page.owner = menu.get();
        page.state = menuPageActive;
        item.page = &page;
        item.typeData = videoPanelCreate(2, 640, 480, 0);
        ASSERT_TRUE(loadTone(soundMusicLoopId, 330.0));
        task = videoObjectAttach(&item);
        ASSERT_NE(task, nullptr);
        service();
    }

    void TearDown() override
    {
        if (musicLoopObject)
            objectDestroy(musicLoopObject);
        musicLoopObject = nullptr;
        soundMusicMuted = 0;
        videoDisabled = 0;
        std::free(item.typeData);
        SoundFixture::TearDown();
    }

    // The level once the mixer has settled on a change.
    static double level()
    {
        render(block);
        const Levels l = render(block);
        return l.left + l.right;
    }
};

TEST_F(MusicLoop, MuteSilenceAndUnmuteActOnTheLoopTheVideoScreenStarts)
{
    ASSERT_NE(musicLoopObject, nullptr) << "attach makes the music loop object";
    ASSERT_TRUE(soundIsPlaying(soundMusicLoopId));
    const double playing = level();
    ASSERT_GT(playing, 0.01);

    soundMuteMusic();
    EXPECT_EQ(soundMusicMuted, 1);
    EXPECT_LT(level(), playing * 0.01) << "muted";
    // The options applied while muted leave it muted.
    soundApplyVolumeOptions();
    EXPECT_LT(level(), playing * 0.01) << "still muted";

    soundUnmuteMusic();
    EXPECT_EQ(soundMusicMuted, 0);
    EXPECT_NEAR(level(), playing, playing * 0.1) << "unmuted";

    soundSilenceMusic();
    EXPECT_EQ(soundMusicMuted, 0) << "silence is not a mute";
    EXPECT_LT(level(), playing * 0.01) << "silenced";
}

TEST_F(MusicLoop, TheMusicVolumeOptionReachesTheLoopAndEndsWithTheObject)
{
    const double full = level();
    ASSERT_GT(full, 0.01);
    optionsRecord.musicVolume = 0.5f;
    task->update(task, nullptr);
    const double half = level();
    EXPECT_LT(half, full * 0.5) << "0.5 is -25 dB on the volume law";
    EXPECT_GT(half, 0.0);

    objectDestroy(musicLoopObject);
    EXPECT_EQ(musicLoopObject, nullptr) << "the global is cleared with its object";
    soundMuteMusic();
    EXPECT_EQ(soundMusicMuted, 0) << "no music loop object: mute does nothing";
}

}  // namespace
