// Replays on the race harness: a recorded race played back from its start
// snapshots and recorded controls runs again to the same time slips and the
// same final positions, bit for bit; a changed control word changes the race;
// what the recorder keeps and what it leaves out.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/loop/frame_words.h"
#include "kit/engine/camera_viewports.h"
#include "kit/state/hud_words.h"
#include "car/harness/race_harness.h"
#include "car/presentation/replay.h"
#include "kit/input/action_map.h"
#include "kit/input/input_bindings.h"
#include "car/race.h"
#include "car/step/replay_controls.h"
#include "engine/plugins/random.h"
#include "objects/objects.h"
#include "test_device.h"

namespace {

class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.started()); }
    TestEngine engine{0x10000, randomPluginAttach};
};

RaceResult run(RaceSetup setup, bool replay)
{
    setup.replay = replay;
    RaceResult result;
    EXPECT_TRUE(raceHarnessRun(setup, &result));
    return result;
}

bool sameBits(const Vector3& a, const Vector3& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectSameRace(const RaceResult& a, const RaceResult& b)
{
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        SCOPED_TRACE(lane);
        EXPECT_EQ(std::memcmp(&a.lanes[lane].slip, &b.lanes[lane].slip, sizeof(TimingSlip)), 0)
            << "ET " << a.lanes[lane].slip.elapsedTime << " against " << b.lanes[lane].slip.elapsedTime;
        EXPECT_TRUE(sameBits(a.lanes[lane].finalPosition, b.lanes[lane].finalPosition))
            << a.lanes[lane].finalPosition.z << " against " << b.lanes[lane].finalPosition.z;
        EXPECT_EQ(a.lanes[lane].racePhase, b.lanes[lane].racePhase);
        EXPECT_EQ(a.lanes[lane].finishTick, b.lanes[lane].finishTick);
    }
}

bool sameRace(const RaceResult& a, const RaceResult& b)
{
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        if (std::memcmp(&a.lanes[lane].slip, &b.lanes[lane].slip, sizeof(TimingSlip)) != 0 ||
            !sameBits(a.lanes[lane].finalPosition, b.lanes[lane].finalPosition))
            return false;
    }
    return true;
}

TEST_F(ReplayTest, TwoComputerCarsReplayToTheSameSlipsAndPositions)
{
    struct Case {
        std::int32_t carClass;
        std::uint32_t seed;
        std::int32_t difficulty;
    } const cases[] = {
        {classTopFuel, 1, 1}, {classFunnyCar, 5, 0}, {classProStock, 9, 1}, {classTopFuel, 23, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.carClass << " seed " << c.seed);
        RaceSetup setup;
        setup.carClass = c.carClass;
        setup.seed = c.seed;
        setup.difficulty = c.difficulty;
        setup.runToStop = true;
        const RaceResult recorded = run(setup, false);
        ASSERT_TRUE(recorded.complete);
        ASSERT_GT(replayBuffers[0].frameCount, 0);
        EXPECT_EQ(replayBuffers[0].frameCount, replayBuffers[1].frameCount);
        const RaceResult replayed = run(setup, true);
        expectSameRace(recorded, replayed);
        // A second playback of the same recording is the same again.
        expectSameRace(recorded, run(setup, true));
    }
}

// A player's car driven through its pad: the replay feeds it the recorded
// pad words, so a changed throttle word changes the race, while bits the
// recorder leaves out (the camera buttons) change nothing.
TEST_F(ReplayTest, AChangedControlWordChangesTheRace)
{
    RaceSetup setup;
    setup.carClass = classFunnyCar;
    setup.seed = 3;
    setup.lanes[0].computerDriven = false;
    setup.runToStop = true;
    const RaceResult recorded = run(setup, false);
    ASSERT_TRUE(recorded.lanes[0].finished);
    const std::int32_t frames = replayBuffers[0].frameCount;
    ASSERT_GT(frames, 100);

    // Past the launch: the frame at which the run's start tick lies.
    std::int32_t launch = 0;
    while (launch < frames && replayBuffers[0].raceTick[launch] < recorded.lanes[0].slip.runStartTick)
        ++launch;
    ASSERT_LT(launch + 60, frames);

    ReplayLaneBuffer& lane0 = replayBuffers[0];
    const std::uint32_t kept = lane0.held[launch + 10];
    lane0.held[launch + 10] |= 0x0400u;
    expectSameRace(recorded, run(setup, true));
    lane0.held[launch + 10] = kept;

    // The throttle eased to half for 40 frames just after the launch, not
    // far enough for the engine to count a pump of the pedal: the car runs on
    // and loses time.
    for (std::int32_t f = launch + 5; f < launch + 45; ++f)
        lane0.throttle[f] = 90;
    const RaceResult eased = run(setup, true);
    EXPECT_FALSE(sameRace(recorded, eased));
    EXPECT_TRUE(eased.lanes[0].finished);
    EXPECT_FALSE(eased.lanes[0].engineBlown);
    EXPECT_GT(eased.lanes[0].slip.elapsedTime, recorded.lanes[0].slip.elapsedTime)
        << "an eased throttle loses time";

    // Shut and opened again, the pedal is pumped: a fuel car's engine then
    // runs a risk of blowing for the rest of the run, so the car either
    // finishes late or blows up; it never stalls or stops on its own.
    for (std::int32_t f = launch + 5; f < launch + 45; ++f)
        lane0.throttle[f] = 0;
    const RaceResult lifted = run(setup, true);
    EXPECT_FALSE(sameRace(recorded, lifted));
    if (lifted.lanes[0].finished)
        EXPECT_GT(lifted.lanes[0].slip.elapsedTime, recorded.lanes[0].slip.elapsedTime);
    else
        EXPECT_TRUE(lifted.lanes[0].engineBlown) << "a lifted car that does not finish has blown its engine";
}

TEST_F(ReplayTest, OnlyTheFirstFramesOfALongRunAreRecordedAndPlayed)
{
    // The player never stages: the run lasts past the 85 s staging time.
    RaceSetup setup;
    setup.carClass = classTopFuel;
    setup.lanes[0].computerDriven = false;
    setup.lanes[0].tape = {PadTapeEntry{0, 0, 0, 0, 0, 255}};
    setup.frameLimit = 8000;
    const RaceResult recorded = run(setup, false);
    ASSERT_GT(recorded.frames, replayFrameLimit);
    EXPECT_EQ(replayBuffers[0].frameCount, replayFrameLimit);
    EXPECT_EQ(replayBuffers[1].frameCount, replayFrameLimit);

    setup.replay = true;
    ASSERT_TRUE(raceHarnessBegin(setup));
    for (std::int32_t frame = 0; frame <= replayFrameLimit + 1 && gameState != 4; ++frame)
        raceHarnessFrame();
    EXPECT_EQ(gameState, 4) << "the replay stops at its last recorded frame";
    EXPECT_EQ(replayBuffers[0].position, replayFrameLimit);
    raceHarnessEnd();
}

TEST_F(ReplayTest, ControlWordsAreStoredOnlyWithTheirLowByteOrBit15)
{
    RaceSetup setup;
    setup.carClass = classProStock;
    setup.lanes[0].computerDriven = false;
    // Held words: a camera button only, then the line lock, then bit 15.
    setup.lanes[0].tape = {PadTapeEntry{0, 0x0400, 0, 0, 0, 255}, PadTapeEntry{10, 0x0001, 0, 0, 0, 255},
                           PadTapeEntry{20, 0x8000, 0, 0, 0, 255}};
    setup.frameLimit = 30;
    run(setup, false);
    const ReplayLaneBuffer& lane0 = replayBuffers[0];
    ASSERT_EQ(lane0.frameCount, 30);
    for (std::int32_t f = 0; f < 10; ++f)
        EXPECT_EQ(lane0.held[f], 0u) << f;
    EXPECT_EQ(lane0.held[10] & 0xFFFFu, 0x0001u);
    EXPECT_EQ(lane0.held[20] & 0xFFFFu, 0x8000u);
    EXPECT_EQ(lane0.brake[0], 255);
}

TEST_F(ReplayTest, PlaybackKeepsTheCarsObjectsAndItsOwnControls)
{
    RaceSetup setup;
    setup.carClass = classTopFuel;
    setup.frameLimit = 200;
    run(setup, false);
    setup.replay = true;
    ASSERT_TRUE(raceHarnessBegin(setup));
    CarData* car = carOfLane(0);
    ASSERT_NE(car, nullptr);
    GenObject* object = car->object;
    GenObject* body = car->parts[carPartBody];
    const PadState* controls = car->controls;
    for (int i = 0; i < 10; ++i)
        raceHarnessFrame();
    EXPECT_EQ(car->object, object);
    EXPECT_EQ(car->parts[carPartBody], body);
    EXPECT_EQ(car->controls, controls);
    EXPECT_EQ(replayBuffers[0].position, 9) << "the first frame resets the run, then one frame each";

    // Played again from the start: the crash body the run made at its third
    // frame goes, and the replayed run makes its own; nothing is left over.
    ASSERT_NE(car->crashObject, nullptr);
    const std::uint32_t earlier = car->crashObject->id;
    const std::int32_t live = objectLiveCount();
    replayStartPlayback();
    for (int i = 0; i < 10; ++i)
        raceHarnessFrame();
    ASSERT_NE(car->crashObject, nullptr);
    EXPECT_NE(car->crashObject->id, earlier);
    EXPECT_EQ(objectLiveCount(), live);
    EXPECT_EQ(car->object, object);
    raceHarnessEnd();
}

// A replay starts on the automatic race cameras, seen whole whatever zoom
// the race left them in (a crash camera's close-up), and names them for a
// moment and a half.
TEST_F(ReplayTest, AReplayStartsOnTheRaceCamerasSeenWholeAndNamed)
{
    RaceSetup setup;
    setup.frameLimit = 50;
    run(setup, false);
    for (std::int32_t slot = 0; slot < 2; ++slot) {
        cameraSetViewWindow(slot, 0.015f);
        cameraNameTimer[slot] = 0;
    }
    cameraAutoFlags[0] = cameraAutoFlags[1] = 0;
    setup.replay = true;
    ASSERT_TRUE(raceHarnessBegin(setup));
    // The first frame resets the run; the second restores its start.
    raceHarnessFrame();
    raceHarnessFrame();
    for (std::int32_t slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_FLOAT_EQ(cameraSlots[slot].viewWindow, 0.5f);
        EXPECT_EQ(cameraNameTimer[slot], 1500);
        EXPECT_EQ(cameraAutoFlags[slot], 1);
    }
    raceHarnessEnd();
}

TEST_F(ReplayTest, ClearingForgetsTheRecording)
{
    RaceSetup setup;
    setup.frameLimit = 50;
    run(setup, false);
    LevelPreset preset;
    std::int16_t level = 0;
    EXPECT_TRUE(replayStoredConditions(&preset, &level));
    replayClearBuffers();
    EXPECT_FALSE(replayStoredConditions(&preset, &level));
    EXPECT_EQ(replayBuffers[0].frameCount, 0);
    EXPECT_EQ(replayPlaying, 0);
    EXPECT_EQ(replayState.available, 0);
}

// The replay's buttons by the menu keys: pause and resume, slow, the
// selection wrapping both ways, and leaving the replay.
TEST_F(ReplayTest, ControlsPauseResumeAndLeave)
{
    RaceSetup setup;
    setup.frameLimit = 300;
    run(setup, false);
    replayStartPlayback();
    ASSERT_EQ(replayPlaying, 1);
    ASSERT_EQ(gameState, 2);
    ActionState* accept = inputGetPlayerAction(0, 31);
    ActionState* left = inputGetPlayerAction(0, 29);
    ASSERT_NE(accept, nullptr);
    auto press = [](ActionState* key) {
        key->pressed = 1;
        replayUpdate(0);
        key->pressed = 0;
    };
    replayState.selected = 1;
    press(accept);
    EXPECT_EQ(gameState, 4) << "paused";
    EXPECT_EQ(replayState.pauseRequest, 1);
    press(accept);
    EXPECT_EQ(gameState, 2) << "resumed";
    replayState.selected = 3;
    press(accept);
    EXPECT_EQ(replayState.speedMode, 5);
    // Slow: the race runs one frame in five (the cameras run on the others).
    std::int32_t running = 0;
    for (int i = 0; i < 10; ++i) {
        replayUpdate(0);
        running += gameState == 2;
    }
    EXPECT_EQ(running, 2);
    replayState.selected = 0;
    press(left);
    EXPECT_EQ(replayState.selected, 4) << "wraps";
    press(accept);
    EXPECT_EQ(replayPlaying, 0) << "left the replay";
    EXPECT_EQ(gameState, 2);
    EXPECT_EQ(cameraAutoFlags[0], 1);
    replayClearBuffers();
    gameState = 0;
}

// A photo-finish shot slows the replay: the race runs every other frame
// while the shot's countdown runs, and at its own pace again once it is over,
// even when the shot ends on a held frame. Outside a replay nothing is held.
TEST_F(ReplayTest, APhotoFinishShotSlowsOnlyTheReplayAndOnlyWhileItRuns)
{
    RaceSetup setup;
    setup.frameLimit = 300;
    run(setup, false);
    gameState = 2;
    startCameraCountdown = 3;
    slowMotionLevel = 2;
    replayState.available = 1;
    replayUpdate(0);
    EXPECT_EQ(gameState, 2) << "live race";

    replayStartPlayback();
    ASSERT_EQ(replayPlaying, 1);
    startCameraCountdown = 3;
    slowMotionLevel = 2;
    std::int32_t running = 0;
    for (int i = 0; i < 5; ++i) {
        replayUpdate(0);
        running += gameState == 2;
    }
    EXPECT_EQ(running, 2);
    ASSERT_EQ(gameState, 7) << "the fifth frame is held";
    startCameraCountdown = 0;
    for (int i = 0; i < 3; ++i) {
        replayUpdate(0);
        EXPECT_EQ(gameState, 2) << "frame " << i << " after the shot";
    }
    replayClearBuffers();
    startCameraCountdown = slowMotionLevel = 0;
    gameState = 0;
}

}  // namespace
