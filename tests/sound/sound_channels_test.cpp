// Requests, channels and voices heard through the loopback device.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kit/loop/frame_words.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "sound/sound.h"
#include "sound/sound_test_support.h"
#include "support/debug_capture.h"

using namespace soundtest;

namespace {

constexpr std::int32_t gameSound = 200;  // above the menu ids: paused with the game
constexpr std::int32_t menuSound = 101;
constexpr int block = 4410;  // 0.1 s

// The usual order is to load a tone, queue a request, call service() to give it a channel and a
// voice, and then render to hear it. A request that has not been serviced makes no sound.
class SoundChannels : public SoundFixture {};

// Adds up the busy flags, which gives a count independent of soundPlayingCount. The two must
// agree, or a channel has been lost or left behind.
std::int32_t busyChannels()
{
    std::int32_t busy = 0;
    for (const SoundChannel& channel : soundChannels)
        busy += channel.busy;
    return busy;
}

TEST_F(SoundChannels, AVoiceOnTheRightIsLouderOnTheRight)
{
    ASSERT_TRUE(loadTone(gameSound, 440.0));
    // The camera's right axis points to the picture's left. Unturned, the
    // listener looks along +z and the picture's right is -x; turned, the
    // same sound lies where the turn takes it, so a turn applied twice shows.
    struct Case {
        const char* name;
        Vector3 right;
        Vector3 at;
        Vector3 position;
        bool rightLouder;
    };
    const Vector3 x = {1.0f, 0.0f, 0.0f}, minusX = {-1.0f, 0.0f, 0.0f};
    const Vector3 z = {0.0f, 0.0f, 1.0f}, minusZ = {0.0f, 0.0f, -1.0f};
    // In a quarter turn the right axis is -z, so the picture's right is +z: the sound at z = 5
    // must be louder on the right and the one at z = -5 on the left.
    for (const Case& c : {
             Case{"unturned, to the right", x, z, {-5.0f, 0.0f, 5.0f}, true},
             Case{"unturned, to the left", x, z, {5.0f, 0.0f, 5.0f}, false},
             Case{"a quarter turn, to the right", minusZ, x, {5.0f, 0.0f, 5.0f}, true},
             Case{"a quarter turn, to the left", minusZ, x, {5.0f, 0.0f, -5.0f}, false},
             Case{"a half turn, to the right", minusX, minusZ, {5.0f, 0.0f, -5.0f}, true},
             Case{"a half turn, to the left", minusX, minusZ, {-5.0f, 0.0f, -5.0f}, false},
         }) {
        SCOPED_TRACE(c.name);
        // The listener is set before the request is serviced, so the voice is placed by this
        // case's axes from its first sample.
        soundListener.right = c.right;
        soundListener.at = c.at;
        soundStopAll();
        soundPlay(&c.position, gameSound, 100.0f, 1.0f);
        service();
        ASSERT_EQ(soundPlayingCount, 1);
        const Levels levels = render(block);
        // The expected side must be half as loud again as the other, so a small imbalance does not
        // pass.
        EXPECT_GT(c.rightLouder ? levels.right : levels.left, 1.5 * (c.rightLouder ? levels.left : levels.right));
    }
}

// Above zero the points lie on -5000 x (1 - volume), so 0.1 gives -4500. At zero and below the
// result drops to -10000, silence, and not to -5000.
TEST_F(SoundChannels, TheVolumeLawInHundredthsOfADecibel)
{
    struct Case {
        float volume;
        LONG millibels;
    };
    for (const Case& c : {Case{1.0f, 0}, Case{0.5f, -2500}, Case{0.1f, -4500}, Case{0.0f, -10000}, Case{-1.0f, -10000}})
        EXPECT_EQ(soundVolumeToMillibels(c.volume), c.millibels) << c.volume;

    ASSERT_TRUE(loadTone(gameSound, 440.0));
    // Renders twice and measures the second block, so that the level has settled after the start.
    auto levelAt = [&](float volume) {
        soundStopAll();
        soundPlay(nullptr, gameSound, 5.0f, volume);
        service();
        render(block);
        const Levels l = render(block);
        return (l.left + l.right) / 2.0;
    };
    const double full = levelAt(1.0f);
    ASSERT_GT(full, 0.01);
    EXPECT_NEAR(levelAt(0.5f) / full, std::pow(10.0, -25.0 / 20.0), 0.01);  // -25 dB
    EXPECT_LT(levelAt(0.0f), 1e-6);
    // The effects option scales a game sound by the same law, once.
    soundEffectsVolumeOption = 0.5f;
    // At volume 1 the option alone gives -25 dB, a ratio of about 0.056. Applied twice it would
    // give -50 dB, about 0.003, which is outside the tolerance.
    EXPECT_NEAR(levelAt(1.0f) / full, std::pow(10.0, -25.0 / 20.0), 0.01);
}

TEST_F(SoundChannels, PitchChangesTheFrequencyOfATone)
{
    // Two seconds of tone outlast all the blocks rendered below, even at double speed.
    ASSERT_TRUE(loadTone(gameSound, 441.0, 2.0, 22050));
    std::vector<float> mix;
    soundPlay(nullptr, gameSound, 5.0f, 1.0f);
    service();
    render(block, &mix);
    EXPECT_NEAR(measuredFrequency(mix, mixRate), 441.0, 15.0);
    // The pitch is given as a playback rate: 44100 on a sample recorded at 22050 turns 441 Hz into
    // 882.
    soundSetPitchByKey(0, gameSound, 44100.0f);  // twice the sample's rate
    render(block / 4);
    render(block, &mix);
    EXPECT_NEAR(measuredFrequency(mix, mixRate), 882.0, 20.0);

    // A request's own pitch is applied when it starts.
    soundStopAll();
    GenObject* owner = objectCreateNamed(nullptr, -1, objKindCode, nullptr, "owner");
    ASSERT_NE(owner, nullptr);
    // Half the sample's rate, passed with the request and not set afterwards, so 220.5 Hz must be
    // heard from the first block.
    soundRequestObjectPitch(owner, nullptr, nullptr, gameSound, 100.0f, 1.0f, 11025);
    service();
    ASSERT_EQ(soundPlayingCount, 1);
    render(block, &mix);
    EXPECT_NEAR(measuredFrequency(mix, mixRate), 220.5, 15.0);
}

// A playing voice is given its volume and pitch again and again, mostly
// unchanged: a value set again keeps what is heard, and the next change is
// heard at once.
TEST_F(SoundChannels, AVolumeOrPitchSetAgainIsKeptAndTheNextChangeIsHeard)
{
    ASSERT_TRUE(loadTone(gameSound, 441.0, 2.0, 22050));
    soundPlay(nullptr, gameSound, 5.0f, 1.0f);
    service();
    ASSERT_EQ(soundPlayingCount, 1);
    // A quarter block is rendered and thrown away first, so the measurement does not include the
    // moment of change.
    auto level = [&] {
        render(block / 4);
        const Levels l = render(block);
        return (l.left + l.right) / 2.0;
    };
    std::vector<float> mix;
    auto frequency = [&] {
        render(block / 4);
        render(block, &mix);
        return measuredFrequency(mix, mixRate);
    };
    const double full = level();
    ASSERT_GT(full, 0.01);
    const double quieter = std::pow(10.0, -25.0 / 20.0);
    for (int again = 0; again < 2; ++again) {
        soundSetVolumeByKey(0, gameSound, 0.5f);
        EXPECT_NEAR(level() / full, quieter, 0.01) << "set " << again + 1 << " times";
    }
    // Going back to the first volume shows that repeating a value did not stop later changes from
    // getting through.
    soundSetVolumeByKey(0, gameSound, 1.0f);
    EXPECT_NEAR(level() / full, 1.0, 0.01);

    for (int again = 0; again < 2; ++again) {
        soundSetPitchByKey(0, gameSound, 44100.0f);
        EXPECT_NEAR(frequency(), 882.0, 20.0) << "set " << again + 1 << " times";
    }
    soundSetPitchByKey(0, gameSound, 22050.0f);
    EXPECT_NEAR(frequency(), 441.0, 15.0);
}

TEST_F(SoundChannels, With24BusyChannelsThe25thRequestIsDropped)
{
    ASSERT_TRUE(loadTone(gameSound, 440.0));
    // One request more than there are channels. All are queued without complaint, and the shortage
    // shows only when they are serviced.
    for (int i = 0; i < soundChannelCount + 1; ++i)
        soundPlay(nullptr, gameSound, 5.0f, 1.0f);
    service();
    EXPECT_EQ(soundPlayingCount, soundChannelCount);
    EXPECT_EQ(busyChannels(), soundChannelCount);
    EXPECT_EQ(soundOneShotRequests, nullptr) << "the dropped request is not tried again";
    // A second pass would start the extra request if it had been kept somewhere.
    service();
    EXPECT_EQ(soundPlayingCount, soundChannelCount);
}

TEST_F(SoundChannels, PauseSilencesGameSoundsAndResumeRestoresThem)
{
    // With the effects option below 1 a resume that applied it again would
    // come back quieter than before the pause.
    struct Case {
        std::int32_t id;
        float effectsOption;
        bool silencedByPause;
    };
    // The last menu id is the boundary: it still plays through a pause, like the other menu
    // sounds.
    for (const Case& c : {Case{gameSound, 1.0f, true}, Case{gameSound, 0.5f, true}, Case{menuSound, 1.0f, false},
                          Case{soundLastMenuId, 1.0f, false}}) {
        SCOPED_TRACE(testing::Message() << c.id << " at effects option " << c.effectsOption);
        soundEffectsVolumeOption = c.effectsOption;
        soundStopAll();
        // Each case loads its own tone, so the last one's sample goes first, after the voices
        // playing it have been stopped.
        soundFreeAllSamples();
        ASSERT_TRUE(loadTone(c.id, 440.0));
        soundPlay(nullptr, c.id, 5.0f, 0.8f);
        service();
        render(block);
        const double before = render(block).left;
        ASSERT_GT(before, 0.001);
        // The game state is changed before the pause, and set back before the resume, so the
        // service pass in between runs as it would in a paused game.
        gameState = 3;
        soundPauseGameSounds();
        service();
        render(block / 4);
        const double paused = render(block).left;
        if (c.silencedByPause)
            EXPECT_LT(paused, 1e-6);
        else
            EXPECT_NEAR(paused, before, before * 0.05);
        gameState = 2;
        soundResumeGameSounds();
        render(block / 4);
        EXPECT_NEAR(render(block).left, before, before * 0.05) << "resumed at the channel's volume, not below";
    }
}

// Follows one loop through its life: queued, playing past the end of its sample, losing its voice,
// starting again, and ending with its owner.
TEST_F(SoundChannels, LoopsFollowTheirOwnerAndComeBackWhenTheirVoiceStops)
{
    ASSERT_TRUE(loadTone(gameSound, 440.0, 0.2));
    GenObject* owner = objectCreateNamed(nullptr, -1, objKindCode, nullptr, "owner");
    ASSERT_NE(owner, nullptr);
    soundRequestLoop(owner, nullptr, nullptr, gameSound, 100.0f, 1.0f);
    service();
    ASSERT_EQ(soundPlayingCount, 1);
    // A loop leaves the request list once it has a channel, and its owner then holds the voice
    // number.
    EXPECT_EQ(soundLoopRequests, nullptr);
    const std::int32_t voice = soundPlayingHead->voice;
    EXPECT_EQ(owner->soundHandle, voice);
    // Half a second of output against a sample of 0.2 seconds.
    render(block * 5);  // past the sample's end: a loop goes on
    EXPECT_GT(render(block).left, 0.01);
    service();
    EXPECT_EQ(soundPlayingCount, 1);

    // Its voice stops while the owner lives: after four passes it is queued again.
    soundVoiceFree(voice);
    for (int pass = 0; pass < 4; ++pass)
        soundUpdateLoops();
    EXPECT_EQ(soundPlayingCount, 0);
    ASSERT_NE(soundLoopRequests, nullptr);
    EXPECT_EQ(soundLoopRequests->owner, owner);
    // The loop only went back to the queue; this pass is what gives it a channel again.
    soundUpdateRequests();
    ASSERT_EQ(soundPlayingCount, 1);

    // The owner goes: the loop stops on the next pass.
    objectDestroy(owner);
    soundUpdateLoops();
    EXPECT_EQ(soundPlayingCount, 0);
    EXPECT_EQ(busyChannels(), 0);
    render(block / 4);
    EXPECT_LT(render(block).left, 1e-6);
}

TEST_F(SoundChannels, AStoppedVoiceIsNotReusedWhileItsChannelHoldsIt)
{
    ASSERT_TRUE(loadTone(gameSound, 440.0, 0.05));
    ASSERT_TRUE(loadTone(menuSound, 880.0, 0.05));
    for (int i = 0; i < soundChannelCount; ++i)
        soundPlay(nullptr, gameSound, 5.0f, 1.0f);
    service();
    ASSERT_EQ(soundPlayingCount, soundChannelCount);
    render(block);  // every one-shot has ended, none has retired yet
    // The tones of 0.05 seconds ended within the 0.1 seconds rendered, but the channels still hold
    // their voices. Handing one out now would leave two users with the same voice, so the request
    // must fail with -1.
    EXPECT_EQ(soundCreateVoice(nullptr, menuSound), -1);
    // Four passes are enough for the ended one-shots to retire and release their voices.
    for (int pass = 0; pass < 4; ++pass)
        soundUpdateLoops();
    EXPECT_EQ(soundPlayingCount, 0);
    EXPECT_GE(soundCreateVoice(nullptr, menuSound), 0);
}

TEST_F(SoundChannels, PositionsAreAudibleByOneRule)
{
    ASSERT_TRUE(loadTone(gameSound, 440.0));
    // Away from the origin, so a missing position treated as 0, 0, 0 would be about 707 units off
    // and unheard, and would not pass for one at the listener.
    soundListener.position = {500.0f, 0.0f, 500.0f};
    struct Case {
        const char* what;
        bool withPosition;
        Vector3 position;
        float range;
        bool heard;
    };
    for (const Case& c : {Case{"no position: at the listener", false, {}, 5.0f, true},
                          Case{"exactly at the listener", true, {500.0f, 0.0f, 500.0f}, 5.0f, true},
                          Case{"inside the range", true, {503.0f, 0.0f, 500.0f}, 5.0f, true},
                          Case{"beyond the range", true, {0.0f, 0.0f, 0.0f}, 5.0f, false}}) {
        SCOPED_TRACE(c.what);
        soundStopAll();
        soundPlay(c.withPosition ? &c.position : nullptr, gameSound, c.range, 1.0f);
        service();
        EXPECT_EQ(soundPlayingCount, c.heard ? 1 : 0);
    }
    // A volume-only request is heard at any distance; a volume of 0 queues nothing.
    GenObject* owner = objectCreateNamed(nullptr, -1, objKindCode, nullptr, "owner");
    ASSERT_NE(owner, nullptr);
    soundStopAll();
    // No range is passed here, only a volume, and a volume of 0 is turned away before it reaches
    // the queue.
    soundRequestObjectVolume(owner, nullptr, nullptr, gameSound, 0.0f);
    EXPECT_EQ(soundOneShotRequests, nullptr);
    soundRequestObjectVolume(owner, nullptr, nullptr, gameSound, 0.5f);
    service();
    EXPECT_EQ(soundPlayingCount, 1);
}

TEST_F(SoundChannels, BadIdsAndHandlesAreRefused)
{
    // A negative id is refused at once with null. The other two ids are checked only by their
    // outcome: after the service pass nothing plays and no channel is taken.
    EXPECT_EQ(soundPlay(nullptr, -1, 5.0f, 1.0f), nullptr);
    soundPlay(nullptr, soundSampleCount, 5.0f, 1.0f);
    soundPlay(nullptr, 150, 5.0f, 1.0f);  // never loaded
    service();
    EXPECT_EQ(soundPlayingCount, 0);
    EXPECT_EQ(busyChannels(), 0);
    for (std::int32_t voice : {-1, soundVoiceCount, 377, 100000}) {
        EXPECT_FALSE(SUCCEEDED(soundVoicePlay(voice, 0))) << voice;
        EXPECT_EQ(soundVoiceFree(voice), 0) << voice;
        // These two report nothing, so the test is only that they return for a voice that does not
        // exist.
        soundVoiceSetVolume(voice, 1.0f);
        soundVoiceSetFrequency(voice, 22050);
    }
}

// A sound asked for every frame while its file is not loaded is reported
// once, and again once it has been loaded and freed (the next level).
TEST_F(SoundChannels, ASampleThatIsNotLoadedIsReportedOnceUntilItIsLoadedAgain)
{
    // Counts the message by searching on from one character past the last match; output without it
    // gives 0.
    const auto reports = [](const std::string& out) {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = out.find("is not loaded ID:151", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    captureDebug();
    for (int frame = 0; frame < 30; ++frame) {
        soundPlay(nullptr, 151, 5.0f, 1.0f);
        service();
    }
    EXPECT_EQ(reports(capturedDebug()), 1u);

    ASSERT_TRUE(loadTone(151, 440.0));
    soundFreeAllSamples();
    // Capturing starts afresh, so the count below covers only what is reported after the load and
    // free, which make the id reportable again.
    captureDebug();
    for (int frame = 0; frame < 3; ++frame) {
        soundPlay(nullptr, 151, 5.0f, 1.0f);
        service();
    }
    EXPECT_EQ(reports(capturedDebug()), 1u);
}

}  // namespace

namespace {

TEST_F(SoundChannels, DiscardedOneShotsNeverPlayAndTheLoopsStay)
{
    ASSERT_TRUE(loadTone(gameSound, 440.0));
    GenObject* owner = objectCreateNamed(nullptr, -1, objKindCode, nullptr, "owner");
    ASSERT_NE(owner, nullptr);
    soundPlay(nullptr, gameSound, 5.0f, 1.0f);
    // The same sample is queued both ways, so what survives the discard depends on the kind of
    // request and not on its id.
    soundRequestLoop(owner, nullptr, nullptr, gameSound, 100.0f, 1.0f);
    ASSERT_NE(soundOneShotRequests, nullptr);
    soundDiscardOneShots();
    EXPECT_EQ(soundOneShotRequests, nullptr);
    EXPECT_NE(soundLoopRequests, nullptr);
    service();
    EXPECT_EQ(soundPlayingCount, 1) << "the loop alone";
    soundStopAll();
}

}  // namespace
