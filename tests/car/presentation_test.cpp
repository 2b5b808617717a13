// The race presentation: the data logger over a whole run on the harness,
// its engine quantities and the graph's channel keys; the announcer's script
// steps, the lane intro's name words and the cues; the dashboard's needles
// and the HUD's small queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kit/input/action_map.h"
#include "kit/loop/frame_words.h"
#include "view/hud/race_hud.h"
#include "kit/input/input_bindings.h"
#include "car/harness/race_harness.h"
#include "car/presentation/dashboard.h"
#include "car/presentation/data_logger.h"
#include "car/step/car_object.h"
#include "car/race.h"
#include "car/announcer.h"
#include "car/drive/engine.h"
#include "engine/plugins/random.h"
#include "objects/objects.h"
#include "sound/sound.h"
#include "test_device.h"

namespace {

class Presentation : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.started()); }
    TestEngine engine{0x10000, randomPluginAttach};
};

// A player's car driven through its pad by the computer driver: the logger
// samples it from the launch, at most 600 times.
TEST_F(Presentation, DataLoggerSamplesThePlayersRun)
{
    for (std::int32_t carClass : {classTopFuel, classProStock}) {
        SCOPED_TRACE(carClass);
        RaceSetup setup;
        setup.carClass = carClass;
        setup.lanes[0].computerDriven = false;
        setup.runToStop = true;
        RaceResult result;
        ASSERT_TRUE(raceHarnessRun(setup, &result));
        ASSERT_TRUE(result.lanes[0].finished);
        const DataLog& log = dataLog;
        EXPECT_EQ(log.count, datalogSampleLimit) << "a run to a stop is longer than 600 frames";
        EXPECT_EQ(log.windowLength, log.count);
        const float* time = log.channels[datalogChannelTime];
        float top = 0.0f;
        float grip = 0.0f;
        for (std::int32_t i = 0; i < log.count; ++i) {
            if (i > 0)
                EXPECT_GT(time[i], time[i - 1]) << i;
            top = std::fmax(top, log.channels[datalogChannelVelocity][i]);
            grip = std::fmax(grip, std::fabs(log.channels[datalogChannelAcceleration][i]));
            if (carClass == classProStock)
                EXPECT_EQ(log.channels[datalogChannelBoost][i], 0.0f);
        }
        EXPECT_EQ(log.channels[datalogChannelVelocity][datalogSampleLimit], top);
        EXPECT_EQ(log.channels[datalogChannelAcceleration][datalogSampleLimit], grip);
        EXPECT_GT(top, 190.0f);
        // The marks: the slip's times from the first sample on.
        const TimingSlip& s = result.lanes[0].slip;
        EXPECT_FLOAT_EQ(log.marks[1], static_cast<float>(s.time60) + time[0]);
        EXPECT_FLOAT_EQ(log.marks[5], static_cast<float>(s.finishTime) + time[0]);
        EXPECT_GE(log.channels[datalogChannelDistance][datalogSampleLimit], trackFinish);
    }
    // A replay of the run logs nothing: the graph shows the recorded run.
    const float first = dataLog.channels[datalogChannelVelocity][100];
    RaceSetup setup;
    setup.carClass = classProStock;
    setup.lanes[0].computerDriven = false;
    setup.runToStop = true;
    setup.replay = true;
    RaceResult replayed;
    ASSERT_TRUE(raceHarnessRun(setup, &replayed));
    EXPECT_EQ(dataLog.count, datalogSampleLimit);
    EXPECT_EQ(dataLog.channels[datalogChannelVelocity][100], first);
}

TEST_F(Presentation, ExhaustTemperatureAndBoost)
{
    CarData car{};
    car.carClass = classTopFuel;
    car.idleRevs = 2600.0f;
    car.revLimit = 9000.0f;
    car.fuelInitial = 70.0f;
    car.fuelFlow = 0.97f;
    car.engineOutput = 0.0f;
    for (std::int32_t& cylinder : car.cylinders)
        cylinder = 1;
    car.compressionRatio = 6.5f;
    car.sparkAdvance = 35.0f;

    // Below idle: base x revs / idle; the stored value moves 0.15 of the way.
    car.revs = 1300.0f;
    EXPECT_FLOAT_EQ(datalogExhaustTemp(&car), 0.15f * 200.0f);
    // Halfway up the range with no torque: base + 150.
    car.loggedEngine[1] = 0.0f;
    car.revs = 5800.0f;
    EXPECT_FLOAT_EQ(datalogExhaustTemp(&car), 0.15f * 550.0f);
    // Engine off: toward 0.
    car.loggedEngine[1] = 1000.0f;
    car.engineOff = 1;
    EXPECT_FLOAT_EQ(datalogExhaustTemp(&car), 850.0f);
    EXPECT_EQ(datalogBoost(&car), 0.0f);
    car.engineOff = 0;

    // Boost: 55 x (1 + 0.025 per dead cylinder) at the limiter, scaled by the
    // revs above idle, less 0.5.
    car.revs = car.revLimit;
    EXPECT_FLOAT_EQ(datalogBoost(&car), 55.0f - 0.5f);
    car.cylinders[2] = car.cylinders[5] = 0;
    car.compressionRatio = 7.5f;
    car.sparkAdvance = 40.0f;
    EXPECT_FLOAT_EQ(datalogBoost(&car), 6.0f + 55.0f * 1.05f + 5.0f - 0.5f);
    car.revs = 5800.0f;
    EXPECT_NEAR(datalogBoost(&car), (6.0f + 55.0f * 1.05f + 5.0f) * 0.5f - 0.5f, 1e-4f);
}

TEST_F(Presentation, GraphKeysStepTheChannelsSkippingBoostInProStock)
{
    datalogReset();
    dataLog.count = 80;
    for (std::int32_t i = 0; i < dataLog.count; ++i)
        dataLog.channels[datalogChannelTime][i] = static_cast<float>(i * 17);
    replayPlaying = 1;
    CarData car{};
    car.carClass = classProStock;
    playerCar = &car;
    ActionState* next = inputGetPlayerAction(0, 21);
    ActionState* previous = inputGetPlayerAction(0, 22);
    ASSERT_NE(next, nullptr);
    struct Case {
        ActionState* key;
        std::int32_t from;
        std::int32_t to;
    } const cases[] = {{next, 6, 8}, {next, 8, 0}, {previous, 0, 8}, {previous, 8, 6}, {next, 0, 1}};
    for (const Case& c : cases) {
        dataLog.selected = c.from;
        c.key->pressed = 1;
        datalogDrawGraph();
        c.key->pressed = 0;
        EXPECT_EQ(dataLog.selected, c.to) << c.from;
    }
    // Too few samples: no graph, and its keys do nothing.
    dataLog.count = 59;
    next->pressed = 1;
    datalogDrawGraph();
    next->pressed = 0;
    EXPECT_EQ(dataLog.selected, 1);
    playerCar = nullptr;
    replayPlaying = 0;
    datalogReset();
}

class Announcing : public Presentation {
protected:
    void SetUp() override
    {
        Presentation::SetUp();
        raceAnnouncerReset();
        gameState = 2;
        gameClockMs[0] = 1000;
    }
    void TearDown() override { raceAnnouncerReset(); }
};

TEST_F(Announcing, AScriptSpeaksWaitsAndStaysFinished)
{
    std::int32_t script[] = {announcerMarker, -1000, 300, -500, announcerEnd};
    announcerStep(script);
    EXPECT_EQ(announcer.cursor, 1) << "the marker starts the timer";
    EXPECT_EQ(announcer.free, 0);
    gameClockMs[0] = 1999;
    announcerStep(script);
    EXPECT_EQ(announcer.cursor, 1) << "still waiting";
    gameState = 3;
    gameClockMs[0] = 2000;
    announcerStep(script);
    EXPECT_EQ(announcer.cursor, 1) << "paused";
    gameState = 2;
    announcerStep(script);
    EXPECT_EQ(announcer.cursor, 2);
    announcerStep(script);
    EXPECT_EQ(announcer.cursor, 3) << "the phrase is spoken";
    announcerStep(script);  // the pause starts counting now
    gameClockMs[0] = 2499;
    announcerStep(script);
    EXPECT_EQ(announcer.cursor, 3);
    gameClockMs[0] = 2500;
    announcerStep(script);
    EXPECT_EQ(announcer.cursor, 4);
    announcerStep(script);
    EXPECT_EQ(announcer.free, 1);
    EXPECT_EQ(announcer.cursor, 0);
    EXPECT_EQ(script[0], announcerEnd) << "finished for good";
    announcerStep(script);
    EXPECT_EQ(announcer.cursor, 0);
}

TEST_F(Announcing, LaneIntroNamesEachSide)
{
    sampleDescriptors[254].id = 254;  // both names loaded
    sampleDescriptors[255].id = 255;
    sampleDescriptors[254].lengthFactor = 1.5f;
    sampleDescriptors[255].lengthFactor = 0.75f;
    carLanes[0].announcerNumber = 254;
    carLanes[1].announcerNumber = 255;
    struct Case {
        std::int32_t variant;
        std::int32_t first;
    } const cases[] = {{1, 4}, {2, 2}, {3, 4}, {4, 4}};
    for (const Case& c : cases) {
        std::memset(announcerSequences.laneIntro, 0, sizeof announcerSequences.laneIntro);
        announcerLaneIntroVariant = c.variant;
        announcerFillLaneIntro();
        const std::int32_t* s = announcerSequences.laneIntro;
        EXPECT_EQ(s[c.first], 254) << c.variant;
        EXPECT_EQ(s[c.first + 1], -1500);
        EXPECT_EQ(s[c.first + 4], 255);
        EXPECT_EQ(s[c.first + 5], -750);
    }
}

TEST_F(Announcing, CuesWaitForTheAnnouncerAndResetRestoresSequences)
{
    raceAnnounce(nullptr, AnnouncerCue::deepStage);
    EXPECT_EQ(announcer.script, announcerSequences.exclamations[8]);
    raceAnnounce(nullptr, AnnouncerCue::fastRun);
    EXPECT_EQ(announcer.script, announcerSequences.exclamations[8]) << "one speaks at a time";
    EXPECT_EQ(announcer.pending, announcerSequences.greatRun);

    announcerSequences.callToRace[0] = announcerEnd;
    raceAnnouncerReset();
    EXPECT_EQ(announcerSequences.callToRace[0], announcerMarker);
    EXPECT_EQ(announcer.free, 1);
    EXPECT_EQ(announcer.pending, nullptr);
}

TEST_F(Presentation, DashboardNeedlesAndHudQueries)
{
    EXPECT_FLOAT_EQ(dashboardRevsAngle(0.0f), 0.78541064f);
    EXPECT_NEAR(dashboardRevsAngle(10000.0f), 0.78541064f + 4.712464f, 1e-5f) << "270 degrees over 10000 rpm";
    CarData car{};
    car.filteredBrake = 50.0f;
    EXPECT_NEAR(dashboardBrakeAngle(&car), 0.78541064f + 0.5f * 4.712464f, 1e-5f);
    car.lineLock = 1;
    EXPECT_FLOAT_EQ(dashboardBrakeAngle(&car), 3.612889f);

    for (std::int32_t level = 0; level <= 41; ++level)
        EXPECT_EQ(levelIdAtLeast39(level), level == 39 || level == 40) << level;

    // Day and night twins share their track's name; a level without a
    // track has none.
    const struct {
        std::int32_t level;
        const char* name;
    } tracks[] = {{1, "Palomar Flats"},   {2, "Palomar Flats"}, {3, "Trailhead Dragway"}, {4, "Trailhead Dragway"},
                  {37, "Salt Basin Strip"}, {38, "Salt Basin Strip"}, {0, ""}, {-1, ""}, {39, ""}, {40, ""}};
    for (const auto& t : tracks)
        EXPECT_STREQ(trackNameGet(t.level), t.name) << t.level;
    car.lane = 1;
    EXPECT_FALSE(carAccelIsAnalog(&car));
    EXPECT_FALSE(carBrakeIsAnalog(&car));
    EXPECT_FALSE(carAccelIsAnalog(nullptr));
    // Lane 1 answers by its own player's flags, whatever player 0 has.
    car.accelAnalog = 1;
    EXPECT_TRUE(carAccelIsAnalog(&car));
    EXPECT_FALSE(carBrakeIsAnalog(&car));
    car.brakeAnalog = 1;
    EXPECT_TRUE(carBrakeIsAnalog(&car));
}

// A new run brings each lane's line-up indicator back from nothing, so a
// race restarted while staging fades it in again rather than showing it
// full at once.
TEST_F(Presentation, TheRunsResetStartsTheLineUpIndicatorsAgain)
{
    objectPoolInit();
    ASSERT_TRUE(carCreate(0, true, false, 0));
    lineUpLevel[0] = 252;
    lineUpLevel[1] = 120;
    carResetForRun(carOfLane(0));
    EXPECT_EQ(lineUpLevel[0], 0);
    EXPECT_EQ(lineUpLevel[1], 0);
    carDestroyLane(0);
    objectReclaimDead();
}

TEST_F(Presentation, ASecondPlayersAnalogPedalsReachTheLaneOneQueries)
{
    // Player 1 on the second joystick layout: throttle and brake on axes.
    ASSERT_TRUE(actionMapBindDefaults(1, 1));
    ASSERT_TRUE(inputAccelIsAnalog(1));
    objectPoolInit();
    ASSERT_TRUE(carCreate(1, false, false, 1));
    const CarData* second = carOfLane(1);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(carAccelIsAnalog(second));
    EXPECT_TRUE(carBrakeIsAnalog(second));
    // A computer car has no pedals of its own.
    ASSERT_TRUE(carCreate(1, false, true, 0));
    EXPECT_FALSE(carAccelIsAnalog(carOfLane(1)));
    carDestroyLane(1);
    objectReclaimDead();
    playerActionMaps[1].Clear();
}

}  // namespace
