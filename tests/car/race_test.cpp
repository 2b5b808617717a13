#include <gtest/gtest.h>

#include <cstring>

#include "car/harness/race_harness.h"
#include "engine/plugins/random.h"
#include "test_device.h"

namespace {

class RaceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.started()); }
    TestEngine engine{0x10000, randomPluginAttach};
};

// A player's car with the class's default tune on a neutral track, driven
// through its pad by the computer driver, against a computer car.
RaceSetup defaultTune(std::int32_t carClass)
{
    RaceSetup setup;
    setup.carClass = carClass;
    setup.lanes[0].computerDriven = false;
    setup.lanes[1].computerDriven = true;
    return setup;
}

TEST_F(RaceTest, DefaultTunesRunTheirClassesNumbers)
{
    struct Case {
        std::int32_t carClass;
        std::int32_t etLow, etHigh;
        float trapLow, trapHigh;
    } const cases[] = {
        {classTopFuel, 4400, 5200, 300.0f, 340.0f},
        {classFunnyCar, 4600, 5400, 280.0f, 340.0f},
        {classProStock, 6600, 7300, 195.0f, 215.0f},
    };
    for (const Case& c : cases) {
        RaceResult result;
        ASSERT_TRUE(raceHarnessRun(defaultTune(c.carClass), &result));
        const RaceLaneResult& lane = result.lanes[0];
        SCOPED_TRACE(c.carClass);
        ASSERT_TRUE(lane.finished);
        EXPECT_EQ(lane.engineBlown, 0);
        EXPECT_GE(lane.slip.elapsedTime, c.etLow);
        EXPECT_LE(lane.slip.elapsedTime, c.etHigh);
        EXPECT_GE(lane.slip.trapSpeed, c.trapLow);
        EXPECT_LE(lane.slip.trapSpeed, c.trapHigh);
        EXPECT_GT(lane.slip.reactionTime, 0);
    }
}

void expectSlipInvariants(const RaceLaneResult& lane)
{
    const TimingSlip& s = lane.slip;
    EXPECT_GT(s.reactionTime, 0);
    EXPECT_GT(s.time60, 0);
    EXPECT_LT(s.time60, s.time330);
    EXPECT_LT(s.time330, s.time660);
    EXPECT_LT(s.time660, s.time1000);
    EXPECT_LT(s.time1000, s.elapsedTime);
    EXPECT_EQ(s.finishTime, s.elapsedTime);
    EXPECT_EQ(s.totalTime, s.reactionTime + s.elapsedTime);
    EXPECT_EQ(lane.crossingFrames, 1) << "the front wheel crosses the line once";
    EXPECT_EQ(s.trapSpeed, lane.crossingSpeed) << "the trap speed is the crossing frame's";
    EXPECT_EQ(s.finishTime, lane.firstFinishTime) << "the finish is taken once";
    EXPECT_GE(lane.racePhase, phasePastFinish);
    // A run that ended after the line (13 or 14) has its finish tick, taken once.
    if (lane.racePhase >= phaseRunOver)
        EXPECT_NE(lane.finishTick, 0);
    else
        EXPECT_EQ(lane.finishTick, 0);
    EXPECT_EQ(lane.finishTick, lane.firstFinishTick);
}

TEST_F(RaceTest, TimeSlipInvariantsOverSeededRaces)
{
    std::int32_t finished = 0;
    std::int32_t runs = 0;
    for (std::int32_t carClass = 0; carClass < 3; ++carClass) {
        for (std::uint32_t seed = 1; seed <= 8; ++seed) {
            RaceSetup setup;
            setup.carClass = carClass;
            setup.seed = seed;
            setup.gameMode = seed & 1 ? 1 : 2;
            setup.difficulty = seed & 2 ? 1 : 0;
            setup.conditions = levelPresetNeutral();
            setup.conditions.airTemperature = 60.0f + 5.0f * static_cast<float>(seed);
            setup.runToStop = true;
            RaceResult result;
            ASSERT_TRUE(raceHarnessRun(setup, &result));
            EXPECT_TRUE(result.complete);
            for (const RaceLaneResult& lane : result.lanes) {
                ++runs;
                SCOPED_TRACE(testing::Message() << "class " << carClass << " seed " << seed);
                if (!lane.finished) {
                    EXPECT_GE(lane.racePhase, phaseRunOver) << "a run without a slip has ended";
                    continue;
                }
                ++finished;
                expectSlipInvariants(lane);
            }
        }
    }
    EXPECT_GE(finished * 10, runs * 8) << "most seeded runs finish";
}

TEST_F(RaceTest, SameSeedSameSlipTwice)
{
    for (std::int32_t carClass = 0; carClass < 3; ++carClass) {
        RaceSetup setup = defaultTune(carClass);
        setup.seed = 77;
        RaceResult first;
        RaceResult second;
        ASSERT_TRUE(raceHarnessRun(setup, &first));
        ASSERT_TRUE(raceHarnessRun(setup, &second));
        EXPECT_EQ(first.frames, second.frames);
        for (std::int32_t lane = 0; lane < 2; ++lane) {
            EXPECT_EQ(std::memcmp(&first.lanes[lane].slip, &second.lanes[lane].slip, sizeof(TimingSlip)), 0)
                << carClass << " " << lane;
            EXPECT_EQ(first.lanes[lane].finalPosition.z, second.lanes[lane].finalPosition.z);
        }
    }
}

TEST_F(RaceTest, SetUpDrawsMakeDifferentSeedsRaceDifferently)
{
    RaceSetup setup;
    setup.carClass = classFunnyCar;
    setup.gameMode = 2;
    setup.difficulty = 0;
    RaceResult a;
    RaceResult b;
    setup.seed = 3;
    ASSERT_TRUE(raceHarnessRun(setup, &a));
    setup.seed = 4;
    ASSERT_TRUE(raceHarnessRun(setup, &b));
    EXPECT_NE(std::memcmp(&a.lanes[1].slip, &b.lanes[1].slip, sizeof(TimingSlip)), 0);
}

TEST_F(RaceTest, PlayerWhoNeverStagesIsOutAfterTheStagingTime)
{
    // Standing on the brake behind the line: the tree waits for the player
    // for 85 seconds, then runs for the computer car alone.
    RaceSetup setup = defaultTune(classTopFuel);
    setup.lanes[0].tape = {PadTapeEntry{0, 0, 0, 0, 0, 255}};
    setup.frameLimit = 8000;
    RaceResult result;
    ASSERT_TRUE(raceHarnessRun(setup, &result));
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.lanes[0].racePhase, phaseRunOver);
    EXPECT_FALSE(result.lanes[0].finished);
    EXPECT_GE(result.lanes[0].finishTick, 85000);
    EXPECT_LT(result.lanes[0].finishTick, 85100);
    EXPECT_TRUE(result.lanes[1].finished);
    EXPECT_GT(result.lanes[1].slip.runStartTick, 85000);
}

TEST_F(RaceTest, TapeDrivesAPlayersCar)
{
    // Roll up in gear at a crawl; the car leaves the line without a tree.
    RaceSetup setup = defaultTune(classTopFuel);
    setup.lanes[0].tape = {PadTapeEntry{0, 0, 0, 0, 40, 0}};
    setup.frameLimit = 3000;
    RaceResult result;
    ASSERT_TRUE(raceHarnessRun(setup, &result));
    EXPECT_GT(result.lanes[0].topSpeed, 5.0f);
    EXPECT_GE(result.lanes[0].racePhase, phaseRunOver);
}

TEST(RaceHarness, NeedsTheEnginesRandomGenerator)
{
    RaceResult result;
    EXPECT_FALSE(raceHarnessRun(RaceSetup{}, &result));
}

}  // namespace
