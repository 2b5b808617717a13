// The sub-screens driven as a player drives them: the pad's steps held to
// each end of a field stop at the class limits, never leave them and stay
// finite; drags on the charts (also onto and behind the origin) do the same;
// cancel puts back what was there; lane choice and race start follow their
// rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "frame/level_transition.h"
#include "car/event/event_ladder.h"
#include "car/race.h"
#include "kit/state/front_end_state.h"
#include "menu/menu.h"
#include "screen_test_support.h"
#include "tuning/tuning_subscreen.h"
#include "tuning/screens/tuning_screens.h"

namespace {

struct StepCase {
    const char* name;
    ScreenBuilder builder;
    std::int32_t carClass;
    std::uint32_t row;
    std::int32_t k;  // the record field
    std::int32_t raise, lower;  // the actions that step it
    float low, high;  // where it must stop
};

class KeySteps : public ScreenTest, public ::testing::WithParamInterface<StepCase> {
protected:
    // Holds the action for the frames, checking every frame that the field
    // stays finite and within [low, high]; returns the field at the end.
    float holdWithin(std::int32_t action, std::int32_t frames)
    {
        const StepCase& c = GetParam();
        for (std::int32_t i = 0; i < frames; ++i) {
            step({action});
            const float v = field(record(), c.k);
            EXPECT_TRUE(std::isfinite(v)) << "frame " << i;
            EXPECT_GE(v, c.low - 1e-3f) << "frame " << i;
            EXPECT_LE(v, c.high + 1e-3f) << "frame " << i;
            if (HasFailure())
                break;
        }
        step();
        return field(record(), c.k);
    }
};

TEST_P(KeySteps, HeldToEachEndStopAtTheLimits)
{
    const StepCase& c = GetParam();
    open(c.builder, c.carClass, c.row);
    tap(menuActionAccept);  // begin editing the row
    ASSERT_EQ(tuningRow, c.row);
    EXPECT_FLOAT_EQ(holdWithin(c.raise, 700), c.high);
    EXPECT_FLOAT_EQ(holdWithin(c.lower, 700), c.low);
    EXPECT_TRUE(allFinite(record()));
}

constexpr std::int32_t right = menuActionRight, left = menuActionLeft, up = menuActionUp, down = menuActionDown;

INSTANTIATE_TEST_SUITE_P(
    Screens, KeySteps,
    ::testing::Values(
        StepCase{"TirePressure", tuningBuildTiresItem, 0, 19, 10, right, left, 4.0f, 8.0f},
        StepCase{"BallastTopFuel", tuningBuildWeightsItem, 0, 21, 11, right, left, 0.0f, 200.0f},
        StepCase{"BallastProStockEndsAt100", tuningBuildWeightsItem, 2, 21, 11, right, left, 0.0f, 100.0f},
        StepCase{"FrontWingTopFuel", tuningBuildWingsItem, 0, 23, 0, right, left, 0.1f, 7.5f},
        StepCase{"RearWingTopFuel", tuningBuildWingsItem, 0, 24, 1, right, left, 0.1f, 7.5f},
        StepCase{"RearWingFunnyCar", tuningBuildWingsItem, 1, 26, 1, right, left, 0.1f, 10.0f},
        StepCase{"WheelieBarFunnyCar", tuningBuildWingsItem, 1, 27, 12, right, left, 0.0f, 5.0f},
        StepCase{"ClutchPrimaryWeight", tuningBuildClutchItem, 0, 4, 2, right, left, 80.0f, 130.0f},
        StepCase{"ClutchSecondaryWeightProStock", tuningBuildClutchItem, 2, 5, 3, right, left, 100.0f, 500.0f},
        StepCase{"AntiSquatProStock", tuningBuildClutchItem, 2, 6, 24, right, left, 85.0f, 140.0f},
        // Stage 1's time rises only to its own limit (t2 stands at 1000).
        StepCase{"ClutchStageOneTime", tuningBuildClutchItem, 0, 1, 4, right, left, 100.0f, 500.0f},
        // Stage 2's time keeps 100 ms from stage 1 (200) and stays below its limit.
        StepCase{"ClutchStageTwoTime", tuningBuildClutchItem, 1, 2, 5, right, left, 300.0f, 1500.0f},
        StepCase{"ClutchStageOneLock", tuningBuildClutchItem, 0, 1, 7, up, down, 0.0f, 90.0f},
        StepCase{"IgnitionTopFuel", tuningBuildEngineItem, 0, 8, 13, right, left, 55.0f, 65.0f},
        StepCase{"CompressionFunnyCar", tuningBuildEngineItem, 1, 9, 14, right, left, 6.0f, 7.0f},
        StepCase{"OverdriveTopFuel", tuningBuildEngineItem, 0, 10, 15, right, left, 30.0f, 40.0f},
        // A Pro Stock keeps its engine figures as its screen shows them:
        // 25..35 degrees and 14..15.5 to 1.
        StepCase{"IgnitionProStock", tuningBuildEngineItem, 2, 8, 13, right, left, 25.0f, 35.0f},
        StepCase{"CompressionProStock", tuningBuildEngineItem, 2, 9, 14, right, left, 14.0f, 15.5f},
        StepCase{"FuelPointOnePercent", tuningBuildFuelItem, 0, 13, 17, up, down, 40.0f, 100.0f},
        StepCase{"FuelPointTwoTime", tuningBuildFuelItem, 1, 14, 22, right, left, 0.0f, 5000.0f},
        StepCase{"LaunchRevs", tuningBuildGearsItem, 2, 31, 25, up, down, 5000.0f, 8000.0f},
        StepCase{"ShiftRevsGearFour", tuningBuildGearsItem, 2, 35, 29, up, down, 5000.0f, 9500.0f},
        StepCase{"FirstGearRatio", tuningBuildGearsItem, 2, 32, 32, right, left, 2.55f, 2.8f},
        StepCase{"FifthGearRatio", tuningBuildGearsItem, 2, 36, 36, right, left, 0.985f, 1.018f}),
    [](const auto& info) { return info.param.name; });

// ---- drags ----

class Drags : public ScreenTest {};

TEST_F(Drags, FuelPointsFollowTheMouseWithinTheCurveRules)
{
    open(tuningBuildFuelItem, 0, 11);
    const float ox = screen->x + 44.0f, oy = screen->y + 180.0f;
    auto at = [&](std::int32_t i, float* x, float* y) {
        *x = ox + record().fuelFlowTime[i] * 0.0002f * 238.0f;
        *y = oy - record().fuelFlowPercent[i] * 0.01f * 156.0f;
    };
    float x, y;
    at(1, &x, &y);
    dragMouse(x, y, x + 2000.0f, y);  // far past the chart's right edge
    EXPECT_EQ(tuningRow, 13u);
    EXPECT_FLOAT_EQ(record().fuelFlowTime[1], 5000.0f);
    EXPECT_FLOAT_EQ(record().fuelFlowTime[3], 5000.0f);
    EXPECT_FLOAT_EQ(record().fuelFlowTime[0], 0.0f);
    tap(menuActionAccept);
    at(2, &x, &y);
    dragMouse(x, y, x, y + 2000.0f);  // far below the base line
    EXPECT_FLOAT_EQ(record().fuelFlowPercent[2], 40.0f);
    EXPECT_GE(record().fuelFlowPercent[2], record().fuelFlowPercent[1] - 5.0f);
    EXPECT_FLOAT_EQ(record().fuelFlowPercent[3], 100.0f);
    EXPECT_TRUE(allFinite(record()));
}

TEST_F(Drags, ClutchStageTwoStopsAfterStageOneAndStageOneLiftsStageTwo)
{
    open(tuningBuildClutchItem, 0, 0);
    const float maxTime = tuningLimitMax[0].clutchFinalTime, maxLock = tuningLimitMax[0].clutchFinalPercent;
    auto at = [&](float t, float p, float* x, float* y) {
        *x = screen->x + 44.0f + t * 238.0f / maxTime;
        *y = screen->y + 180.0f - p * 156.0f / maxLock;
    };
    float x, y;
    at(record().clutchTime2, record().clutchPercent2, &x, &y);
    dragMouse(x, y, x - 1000.0f, y);
    EXPECT_FLOAT_EQ(record().clutchTime2, record().clutchTime1 + 100.0f);
    tap(menuActionAccept);
    at(record().clutchTime1, record().clutchPercent1, &x, &y);
    dragMouse(x, y, x, y - 1000.0f);
    EXPECT_FLOAT_EQ(record().clutchPercent1, 90.0f);
    EXPECT_GE(record().clutchPercent2, record().clutchPercent1);
    EXPECT_FLOAT_EQ(record().clutchFinalPercent, 100.0f);
    EXPECT_LT(record().clutchTime1, record().clutchTime2);
    EXPECT_LT(record().clutchTime2, record().clutchFinalTime);
}

struct GearDragCase {
    const char* name;
    std::int32_t handle;  // 0 launch, 1-4 shift points, 5 the gear-5 end
    float toX, toY;  // offsets from the chart's origin
    bool moves;  // false: the drag step is ignored
    std::int32_t k;
    float expected;  // when it moves
};

class GearDrags : public ScreenTest, public ::testing::WithParamInterface<GearDragCase> {};

TEST_P(GearDrags, StayFiniteAndWithinTheLimits)
{
    const GearDragCase& c = GetParam();
    open(tuningBuildGearsItem, 2, 30);
    const float ox = screen->x + 44.0f, oy = screen->y + 180.0f;
    float x = ox, y = oy - record().launchRevs * 0.0156f;
    if (c.handle >= 1 && c.handle <= 4) {
        const float revs = record().shiftRevs[c.handle - 1];
        x = ox + revs * 0.0001f * 185.0f / record().gearRatio[c.handle + 1];
        y = oy - revs * 0.0156f;
    } else if (c.handle == 5) {
        x = ox + 185.0f / record().gearRatio[6];
        y = oy - 156.0f;
    }
    const TuningRecord before = record();
    // One step straight to the place, so that no step on the way counts.
    dragMouse(x, y, ox + c.toX, oy + c.toY, 1);
    EXPECT_TRUE(allFinite(record()));
    for (std::int32_t k : {25, 26, 27, 28, 29, 32, 33, 34, 35, 36}) {
        EXPECT_GE(field(record(), k), tuningField(tuningLimitMin[2], k) - 1e-4f) << k;
        EXPECT_LE(field(record(), k), tuningField(tuningLimitMax[2], k) + 1e-4f) << k;
    }
    if (c.moves)
        EXPECT_NEAR(field(record(), c.k), c.expected, 1e-3f);
    else
        EXPECT_NEAR(field(record(), c.k), field(before, c.k), 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GearDrags,
    ::testing::Values(
        // Onto the origin's vertical or behind it: no ratio, nothing moves.
        GearDragCase{"ShiftPointJustBehindTheOrigin", 1, -1.0f, -120.0f, false, 32, 0.0f},
        GearDragCase{"ShiftPointBehindTheOrigin", 2, -40.0f, -120.0f, false, 33, 0.0f},
        GearDragCase{"GearFiveEndJustBehindTheOrigin", 5, -1.0f, -156.0f, false, 36, 0.0f},
        GearDragCase{"GearFiveEndBehindTheOrigin", 5, -30.0f, -156.0f, false, 36, 0.0f},
        // Far right: the ratio only down to its minimum; far up: the most revs.
        GearDragCase{"ShiftPointFarRight", 1, 2000.0f, -120.0f, true, 32, 2.55f},
        GearDragCase{"ShiftPointAboveTheTop", 3, 80.0f, -1000.0f, true, 28, 9500.0f},
        GearDragCase{"GearFiveEndFarRight", 5, 2000.0f, -156.0f, true, 36, 0.985f},
        GearDragCase{"LaunchBelowTheBase", 0, 0.0f, 300.0f, true, 25, 5000.0f}),
    [](const auto& info) { return info.param.name; });

// ---- cancel ----

class Cancel : public ScreenTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(Cancel, BackingOutOfAWingMeterRowKeepsBothConfirmedWings)
{
    const std::int32_t carClass = GetParam();
    open(tuningBuildWingsItem, carClass, carClass == 0 ? 22 : 25);
    const TuningRecord before = record();
    tap(menuActionAccept);  // into the first meter
    tap(menuActionAccept);  // adjust it
    hold({menuActionRight}, 10);
    tap(menuActionAccept);
    tap(carClass == 0 ? menuActionLeft : menuActionRight);  // the other meter
    EXPECT_EQ(tuningRow, carClass == 0 ? 24u : 27u);
    tap(menuActionAccept);
    hold({menuActionRight}, 10);
    tap(menuActionAccept);
    const TuningRecord confirmed = record();
    EXPECT_NE(std::memcmp(&before, &confirmed, sizeof before), 0);
    // "back out": the header row, with both wings as confirmed.
    tap(menuActionCancel);
    EXPECT_EQ(tuningRow, carClass == 0 ? 22u : 25u);
    EXPECT_EQ(std::memcmp(&confirmed, &record(), sizeof confirmed), 0);
}

INSTANTIATE_TEST_SUITE_P(Classes, Cancel, ::testing::Values(0, 1, 2));

TEST_F(Drags, CancelAfterClutchStepsRestoresEveryStage)
{
    open(tuningBuildClutchItem, 0, 0);
    const TuningRecord before = record();
    tap(menuActionDown);  // stage 1
    tap(menuActionAccept);
    hold({menuActionRight}, 8);
    hold({menuActionUp}, 30);
    EXPECT_NE(record().clutchPercent1, before.clutchPercent1);
    tap(menuActionCancel);
    EXPECT_EQ(std::memcmp(&before, &record(), sizeof before), 0);
}

// ---- lane choice and race start ----

struct LaneCase {
    const char* name;
    std::int32_t mode;
    std::int32_t round;
    std::int32_t level;
    std::int32_t replay;
    bool playerHasChoice;
    std::int32_t available;
};

class LaneChoice : public ::testing::TestWithParam<LaneCase> {
protected:
    void TearDown() override
    {
        gameMode = 0;
        currentRound = 0;
        currentPairing = 0;
        replayPlaying = 0;
        eventLadder[0][4] = RunResult{};
        eventLadder[1][4] = RunResult{};
    }
};

TEST_P(LaneChoice, IsOfferedOnlyWhereTheRulesGrantIt)
{
    const LaneCase& c = GetParam();
    gameMode = c.mode;
    currentRound = c.round;
    currentPairing = 0;
    levelNumber = c.level;
    replayPlaying = c.replay;
    eventLadder[1][4] = RunResult{};
    eventLadder[1][4].isPlayer = 1;
    eventLadder[1][4].laneChoice = c.playerHasChoice ? 1 : 0;
    EXPECT_EQ(laneChoiceAvailable(), c.available);
    levelNumber = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LaneChoice,
    ::testing::Values(LaneCase{"QuickRace", 1, 0, 3, 0, false, 1}, LaneCase{"QuickRaceReplay", 1, 0, 3, 1, false, 0},
                      LaneCase{"EventQualifying", 2, 3, 3, 0, true, 0},
                      LaneCase{"EventEliminationWithChoice", 2, 4, 3, 0, true, 1},
                      LaneCase{"EventEliminationWithout", 3, 4, 3, 0, false, 0},
                      LaneCase{"DriverChallenge", 2, 4, 39, 0, true, 0}),
    [](const auto& info) { return info.param.name; });

class Screens : public ScreenTest {};

TEST_F(Screens, CancelWhileChoosingALaneRestoresTheLaneHeldBefore)
{
    gameMode = 1;
    chosenLane = 0;
    open(tuningBuildLaneChoiceItem, 0, 28);
    tap(menuActionDown);
    EXPECT_EQ(tuningRow, 29u);
    tap(menuActionLeft);
    EXPECT_EQ(chosenLane, 1u);
    tap(menuActionCancel);
    EXPECT_EQ(tuningRow, 28u);
    EXPECT_EQ(chosenLane, 0u);
    gameMode = 0;
}

TEST_F(Screens, RaceStartNoReturnsToTheHeaderAndOnlyYesLetsAcceptThrough)
{
    open(tuningBuildRaceStartItem, 0, 37);
    tap(menuActionAccept);
    EXPECT_EQ(tuningRow, 38u);  // "no"
    tap(menuActionAccept);
    EXPECT_EQ(tuningRow, 37u);  // back without a start
    // A click on "no" plays the tick and leaves the row at the header.
    mouseAt(screen->x + 40.0f, screen->y + 12.0f);
    step({}, true);
    step();
    EXPECT_EQ(tuningRow, 37u);
    // Hovering "yes" from the header does not leave it.
    mouseAt(screen->x - 40.0f, screen->y + 12.0f);
    step();
    EXPECT_EQ(tuningRow, 37u);
}

}  // namespace
