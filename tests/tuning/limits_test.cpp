// The tuning limits per class, the value setters every screen goes through,
// the clutch's ordering rules, whole-record clamps of loaded tunes, the Pro
// Stock engine's shown scale and the limit marks' layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "kit/loop/window.h"
#include "car/car_data.h"
#include "tuning/tuning_limits.h"

namespace {

// NaN compares false with any number, so a clamp made of < and > alone lets it through; infinity
// is caught by such a clamp but would turn into a limit. The tests need both kinds.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// One field of one class with its expected limits. The name becomes part of the test's name, so it
// has to be unique and made of letters, digits or underscores.
struct LimitCase {
    const char* name;
    std::int32_t carClass;
    std::int32_t field;
    // A field is fixed either by a step of 0 or by equal limits.
    float min, max, step;
};

// The limits a player meets on the screens.
const LimitCase limitCases[] = {
    {"FrontWingTopFuel", 0, tuningFieldFrontWing, 0.1f, 7.5f, 0.1f},
    {"FrontWingFunnyCar", 1, tuningFieldFrontWing, 0.1f, 15.0f, 0.1f},
    {"RearWingTopFuel", 0, tuningFieldRearWing, 0.1f, 7.5f, 0.1f},
    {"RearWingProStock", 2, tuningFieldRearWing, 0.1f, 10.0f, 0.1f},
    {"PrimaryWeight", 1, tuningFieldClutchPrimaryWeight, 80.0f, 130.0f, 0.5f},
    {"SecondaryWeightTopFuel", 0, tuningFieldClutchSecondaryWeight, 300.0f, 500.0f, 2.0f},
    {"SecondaryWeightProStock", 2, tuningFieldClutchSecondaryWeight, 100.0f, 500.0f, 2.0f},
    {"StageOneTime", 0, tuningFieldClutchTime1, 100.0f, 500.0f, 10.0f},
    {"StageTwoLock", 1, tuningFieldClutchLock2, 25.0f, 100.0f, 1.0f},
    {"FinalLockFixed", 2, tuningFieldClutchFinalLock, 100.0f, 100.0f, 1.0f},
    {"TirePressure", 2, tuningFieldTirePressure, 4.0f, 8.0f, 0.1f},
    {"BallastTopFuel", 0, tuningFieldBallast, 0.0f, 200.0f, 1.0f},
    {"BallastFunnyCar", 1, tuningFieldBallast, 0.0f, 200.0f, 1.0f},
    {"BallastProStock", 2, tuningFieldBallast, 0.0f, 100.0f, 1.0f},
    {"WheelieBar", 1, tuningFieldWheelieBar, 0.0f, 5.0f, 0.1f},
    {"IgnitionTopFuel", 0, tuningFieldIgnitionTiming, 55.0f, 65.0f, 0.1f},
    {"IgnitionProStock", 2, tuningFieldIgnitionTiming, 25.0f, 35.0f, 0.1f},
    {"CompressionFunnyCar", 1, tuningFieldCompressionRatio, 6.0f, 7.0f, 0.01f},
    {"CompressionProStock", 2, tuningFieldCompressionRatio, 14.0f, 15.5f, 0.01f},
    {"FinalClutchTimeProStock", 2, tuningFieldClutchFinalTime, 1500.0f, 5000.0f, 10.0f},
    {"LastFuelLevelFixed", 2, tuningFieldFuelLevel0 + 3, 100.0f, 100.0f, 1.0f},
    {"Overdrive", 0, tuningFieldBlowerOverdrive, 30.0f, 40.0f, 0.1f},
    {"FuelPointTwoTime", 1, tuningFieldFuelTime0 + 1, 0.0f, 5000.0f, 50.0f},
    {"FuelPointOneTimeFixed", 0, tuningFieldFuelTime0, 0.0f, 0.0f, 50.0f},
    {"AntiSquat", 2, tuningFieldAntiSquat, 85.0f, 140.0f, 1.0f},
    {"LaunchRevsTopFuelFixed", 0, tuningFieldLaunchRevs, 5000.0f, 8000.0f, 0.0f},
    {"LaunchRevsProStock", 2, tuningFieldLaunchRevs, 5000.0f, 8000.0f, 50.0f},
    {"ShiftRevsFunnyCarFixed", 1, tuningFieldShiftRevs1, 7500.0f, 9500.0f, 0.0f},
    {"ShiftRevsProStock", 2, tuningFieldShiftRevs1 + 3, 5000.0f, 9500.0f, 50.0f},
    {"GearOneRatio", 2, tuningFieldGearRatio1, 2.55f, 2.8f, 0.0025f},
    {"GearFiveRatio", 2, tuningFieldGearRatio1 + 4, 0.985f, 1.018f, 0.0025f},
    {"FirstRatioSlotFixed", 2, tuningFieldRatioSlot0, 1.93f, 1.93f, 0.0f},
    {"SecondRatioSlotFixed", 2, tuningFieldRatioSlot0 + 1, 0.0f, 0.0f, 0.0f},
};

class Limits : public ::testing::TestWithParam<LimitCase> {};

// Walks a field from its default to the top and then down to the bottom, which covers the limits,
// the step and the refusal at both ends in one pass.
TEST_P(Limits, HoldTheClassRowAndStepsStopAtEachEnd)
{
    const LimitCase& c = GetParam();
    EXPECT_FLOAT_EQ(tuningMinOf(c.carClass, c.field), c.min);
    EXPECT_FLOAT_EQ(tuningMaxOf(c.carClass, c.field), c.max);
    EXPECT_FLOAT_EQ(tuningStepOf(c.carClass, c.field), c.step);

    // A copy, so that the stepping leaves the shared defaults alone.
    TuningRecord r = tuningClassDefaults[c.carClass];
    const float start = tuningField(r, c.field);
    // Both conditions matter: the Top Fuel launch revs have a range of 5000 to 8000 but a step of
    // 0, while the final lock has a step of 1 but runs from 100 to 100.
    const bool adjustable = c.step > 0.0f && c.max > c.min;
    EXPECT_EQ(tuningFieldAdjustable(c.carClass, c.field), adjustable);
    // The loop ends when a step is refused. The bound of 5000 is only there to end a run in which
    // no step is refused; the longest range in the table, 1500 to 5000 by 10, needs 350 steps.
    for (std::int32_t i = 0; i < 5000 && tuningStepField(r, c.carClass, c.field, 1); ++i) {
    }
    // The limit must be met even where the step does not divide the range. Gear five runs from
    // 0.985 to 1.018 by 0.0025, which is 13.2 steps, so the last one is cut short. A fixed field
    // stays at its default.
    EXPECT_FLOAT_EQ(tuningField(r, c.field), adjustable ? c.max : start);
    EXPECT_FALSE(tuningStepField(r, c.carClass, c.field, 1)) << "no step beyond the top";
    for (std::int32_t i = 0; i < 5000 && tuningStepField(r, c.carClass, c.field, -1); ++i) {
    }
    // This walk starts from the top, so it crosses the whole range whatever the default was.
    EXPECT_FLOAT_EQ(tuningField(r, c.field), adjustable ? c.min : start);
    EXPECT_FALSE(tuningStepField(r, c.carClass, c.field, -1)) << "no step below the bottom";
}

INSTANTIATE_TEST_SUITE_P(PerClass, Limits, ::testing::ValuesIn(limitCases),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// The Top Fuel and Funny Car defaults leave the gear ratios, which their
// cars never read, at 0: the clamp leaves them so, and a default is already
// inside its class.
TEST(TuningLimits, EveryClassDefaultLiesInsideItsOwnLimits)
{
    for (std::int32_t c = 0; c < 3; ++c) {
        TuningRecord r = tuningClassDefaults[c];
        EXPECT_TRUE(tuningRecordInLimits(r, c)) << "class " << c;
        // A result of 0 says that nothing was changed. The byte comparison after it would also
        // catch a change that the result failed to count.
        EXPECT_EQ(tuningClampRecord(r, c), 0) << "class " << c;
        EXPECT_EQ(std::memcmp(&r, &tuningClassDefaults[c], sizeof r), 0) << "class " << c;
    }
    // A fuel car's ratios are not a Pro Stock's: out of its limits there.
    EXPECT_FALSE(tuningRecordInLimits(tuningClassDefaults[classTopFuel], classProStock));
    // A class is held only to the fields it uses, which is how a Funny Car's zero gear ratios pass
    // below the 2.55 minimum of gear one.
    EXPECT_FALSE(tuningFieldUsedByClass(classFunnyCar, tuningFieldGearRatio1));
    EXPECT_TRUE(tuningFieldUsedByClass(classFunnyCar, tuningFieldFuelTime0 + 3));
    EXPECT_TRUE(tuningFieldUsedByClass(classProStock, tuningFieldGearRatio1 + 4));
}

TEST(TuningLimits, ValuesThatAreNotFiniteNeverReachTheRecord)
{
    TuningRecord r = tuningClassDefaults[2];
    // Values that are not finite are refused, not clamped: the setter returns false and the field
    // keeps its old value, even for an infinity that could have been cut to a limit.
    for (float bad : {nan, inf, -inf}) {
        for (std::int32_t k = 0; k < tuningFieldCount; ++k) {
            const float before = tuningField(r, k);
            EXPECT_FALSE(tuningSetField(r, 2, k, bad)) << k;
            EXPECT_EQ(tuningField(r, k), before) << k;
        }
    }
    // The setter still reports true when it had to clamp, because the field was written.
    EXPECT_TRUE(tuningSetField(r, 2, tuningFieldGearRatio1, 1.0e9f));
    // tuningFieldGearRatio1 is stored at index 2 of gearRatio, so field numbers and array
    // positions must not be mixed up.
    EXPECT_FLOAT_EQ(r.gearRatio[2], 2.8f) << "a finite value is clamped";
    EXPECT_FALSE(tuningSetField(r, 2, -1, 1.0f));
    EXPECT_FALSE(tuningSetField(r, 2, tuningFieldCount, 1.0f)) << "no field outside the record";

    // A field already broken starts again from the class default when stepped.
    r.tirePressure = nan;
    // NaN plus a step is still NaN, so stepping alone could not repair the field. It goes to the
    // default first and then takes one step of 0.1.
    EXPECT_TRUE(tuningStepField(r, 2, tuningFieldTirePressure, 1));
    EXPECT_NEAR(r.tirePressure, tuningClassDefaults[2].tirePressure + 0.1f, 1e-5f);
}

// A tune from another class's folder or edited by hand: every field inside
// the current class's limits, the broken ones back at the class default, and
// the clutch and fuel orders kept.
TEST(TuningLimits, ALoadedTuneIsClampedIntoTheCurrentClass)
{
    // Each value breaks one rule. Ballast 190 is legal for Top Fuel but above Pro Stock's 100; the
    // first clutch time lies after the second, and the first lock above the second; the fuel times
    // run 4000, 100, 9000, out of order and past the maximum of 5000.
    TuningRecord topFuel = tuningClassDefaults[0];
    topFuel.frontBallast = 190.0f;
    topFuel.compressionRatio = nan;
    topFuel.clutchTime1 = 480.0f;
    topFuel.clutchTime2 = 300.0f;
    topFuel.clutchFinalTime = -inf;
    topFuel.clutchPercent1 = 95.0f;
    topFuel.clutchPercent2 = 30.0f;
    topFuel.fuelFlowTime[1] = 4000.0f;
    topFuel.fuelFlowTime[2] = 100.0f;
    topFuel.fuelFlowTime[3] = 9000.0f;
    TuningRecord r = topFuel;
    EXPECT_GT(tuningClampRecord(r, 2), 0);
    EXPECT_TRUE(tuningRecordInLimits(r, 2));
    EXPECT_FLOAT_EQ(r.frontBallast, 100.0f);
    // The replacement comes from the class being clamped to, not from the class the tune was made
    // for, whose ratio of 6 to 7 would lie outside 14 to 15.5.
    EXPECT_FLOAT_EQ(r.compressionRatio, tuningClassDefaults[2].compressionRatio);
    // Limits on single fields are not enough here: 480 and 300 are both legal times, but if the
    // first stays at 480 the second has to be at least 580.
    EXPECT_GE(r.clutchTime2, r.clutchTime1 + 100.0f);
    EXPECT_GE(r.clutchFinalTime, r.clutchTime2 + 100.0f);
    EXPECT_LE(r.clutchPercent1, r.clutchPercent2);
    EXPECT_FLOAT_EQ(r.clutchFinalPercent, 100.0f);
    // Fuel times may be equal; unlike the clutch times they need no gap of 100.
    for (std::int32_t i = 1; i < 4; ++i)
        EXPECT_GE(r.fuelFlowTime[i], r.fuelFlowTime[i - 1]) << i;
    // Values inside the limits are kept as they are.
    EXPECT_FLOAT_EQ(r.tirePressure, topFuel.tirePressure);
    // Clamping must not reset the record as a whole: a value that the new class also allows
    // survives.
    EXPECT_FLOAT_EQ(r.rearWing, topFuel.rearWing);
}

TEST(TuningLimits, AClassOutsideTheTableReadsTheFirstRow)
{
    EXPECT_EQ(tuningLimitClass(7), 0);
    EXPECT_EQ(tuningLimitClass(-1), 0);
    // 200 is the ballast limit of class 0, the row that any unknown class falls back to; Pro Stock
    // would give 100.
    EXPECT_FLOAT_EQ(tuningMaxOf(9, tuningFieldBallast), 200.0f);
    EXPECT_FLOAT_EQ(tuningMinOf(0, 99), 0.0f);
    // An unknown field has a step of 0, which also marks it as not adjustable.
    EXPECT_FLOAT_EQ(tuningStepOf(0, -3), 0.0f);
}

// A Pro Stock's record holds its ignition timing and compression ratio on
// its screen's scale (25 to 35 degrees, 14 to 15.5); its engine reads them
// on the scale of every class, so its default engine runs as before.
TEST(TuningLimits, TheProStockEngineReadsItsRecordOnTheEnginesScale)
{
    const std::int32_t ps = classProStock;
    const TuningRecord& d = tuningClassDefaults[ps];
    // The timing is kept in the member engineOverdrive. Timing moves by 30 between the scales, so
    // an engine value of 58 is 28 in the record.
    EXPECT_NEAR(tuningEngineTiming(ps, d.engineOverdrive), 58.0f, 1e-4f);
    // Compression is stretched as well as moved: 1.5 on the screen is 1 in the engine. An engine
    // ratio of 6.35 is 14 + 0.35 x 1.5 = 14.525 in the record.
    EXPECT_NEAR(tuningEngineCompression(ps, d.compressionRatio), 6.35f, 1e-5f);
    EXPECT_FLOAT_EQ(tuningEngineTiming(ps, 25.0f), 55.0f);
    EXPECT_FLOAT_EQ(tuningEngineTiming(ps, 35.0f), 65.0f);
    EXPECT_FLOAT_EQ(tuningEngineCompression(ps, 14.0f), 6.0f);
    EXPECT_FLOAT_EQ(tuningEngineCompression(ps, 15.5f), 7.0f);
    // Going to the record's scale and back must return the same value, for example 58.3 to 28.3 to
    // 58.3, or repeated conversions would drift.
    for (float engine : {55.0f, 58.3f, 65.0f})
        EXPECT_NEAR(tuningEngineTiming(ps, tuningRecordTiming(ps, engine)), engine, 1e-4f);
    EXPECT_NEAR(tuningEngineCompression(ps, tuningRecordCompression(ps, 6.8f)), 6.8f, 1e-5f);
    // The fuel classes have one scale, so the conversions hand their values back unchanged.
    for (std::int32_t c : {0, 1}) {
        EXPECT_FLOAT_EQ(tuningEngineTiming(c, 57.0f), 57.0f);
        EXPECT_FLOAT_EQ(tuningEngineCompression(c, 6.2f), 6.2f);
        EXPECT_FLOAT_EQ(tuningRecordCompression(c, 6.2f), 6.2f);
    }
}

// One edit of three clutch times: changed is the index of the edited time, to is what the edit
// sets, and after is what the ordering rule must leave.
struct TimesCase {
    const char* name;
    float before[3];
    std::int32_t changed;
    float to;  // the changed time's new value
    float after[3];
};

// A decrease goes through clutchTimesRaise, an increase through
// clutchTimesLower (class 0: t1 100-500, t2 250-1500, t3 1500-5000).
const TimesCase timesCases[] = {
    {"DecreaseBreakingTheGapIsUndone", {400, 500, 3000}, 1, 490, {400, 500, 3000}},
    {"DecreaseKeepingTheGapStays", {400, 520, 3000}, 1, 510, {400, 510, 3000}},
    {"IncreasePastTheNextStopsAHundredShort", {300, 550, 3000}, 0, 500, {450, 550, 3000}},
    {"FirstTimeBelowItsMinimum", {100, 500, 3000}, 0, 90, {100, 500, 3000}},
    {"LastTimeAboveItsMaximum", {300, 1000, 5000}, 2, 5010, {300, 1000, 5000}},
    {"SecondTimeIncreasedPastItsMaximum", {300, 1500, 1600}, 1, 1510, {300, 1500, 1600}},
};

class ClutchTimes : public ::testing::TestWithParam<TimesCase> {};

TEST_P(ClutchTimes, KeepTheirOrderAHundredApart)
{
    const TimesCase& c = GetParam();
    float t[3] = {c.before[0], c.before[1], c.before[2]};
    // The direction has to be found before the new value overwrites the old one, because it
    // selects the rule.
    const bool grew = c.to > t[c.changed];
    t[c.changed] = c.to;
    // Raising the first time to 500 with the second at 550 stops it at 550 - 100 = 450. Lowering
    // the second to 490 with the first at 400 leaves a gap of 90, so it returns to 500, while 510
    // leaves 110 and stays. In each case it is the edited time that gives way, not its neighbour.
    if (grew)
        clutchTimesLower(t, 0);
    else
        clutchTimesRaise(t, 0);
    for (std::int32_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(t[i], c.after[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Rules, ClutchTimes, ::testing::ValuesIn(timesCases),
                         [](const ::testing::TestParamInfo<TimesCase>& info) { return info.param.name; });

TEST(ClutchRules, AStepDownOfATimeNeverPassesItsPredecessor)
{
    float t[3] = {400, 500, 3000};
    // The gap is already exactly 100, so a step of 10 down is refused. Once the first time has
    // dropped to 390, the same step is allowed and ends at 490.
    clutchTimeStepDown(t, 1, 0);
    EXPECT_FLOAT_EQ(t[1], 500.0f);
    clutchTimeStepDown(t, 0, 0);
    EXPECT_FLOAT_EQ(t[0], 390.0f);
    clutchTimeStepDown(t, 1, 0);
    EXPECT_FLOAT_EQ(t[1], 490.0f);
    clutchTimeStepDown(t, 5, 0);
    EXPECT_FLOAT_EQ(t[2], 3000.0f) << "an index outside the three does nothing";
}

TEST(ClutchRules, LocksRiseAndFallTogetherWithTheLastAtItsMaximum)
{
    // Raising p1 above p2 lifts p2; p3 stays 100.
    float p[3] = {40, 40, 100};
    // The rule is that a lock may not exceed the one after it. Raising therefore pushes the later
    // lock up, where the clutch times would have stopped the edit.
    clutchLockStepUp(p, 0, 0);
    EXPECT_FLOAT_EQ(p[0], 41.0f);
    EXPECT_FLOAT_EQ(p[1], 41.0f);
    EXPECT_FLOAT_EQ(p[2], 100.0f);
    // p1 stops at its maximum of 90 while p2 goes on to 100.
    for (std::int32_t i = 0; i < 200; ++i)
        clutchLockStepUp(p, 0, 0);
    // 49 steps are enough from 41, so the 200 show that further ones have no effect at the
    // maximum.
    EXPECT_FLOAT_EQ(p[0], 90.0f);
    EXPECT_GE(p[1], 90.0f);
    for (std::int32_t i = 0; i < 200; ++i)
        clutchLockStepUp(p, 1, 0);
    EXPECT_FLOAT_EQ(p[1], 100.0f);
    EXPECT_FLOAT_EQ(p[2], 100.0f);

    // Lowering p2 below p1 lowers p1 with it, and p1 never goes below 0.
    float q[3] = {30, 30, 100};
    // Falling works the other way round and pushes the earlier lock down: 30 and 30 become 29 and
    // 29.
    clutchLockStepDown(q, 1, 0);
    EXPECT_FLOAT_EQ(q[1], 29.0f);
    EXPECT_FLOAT_EQ(q[0], 29.0f);
    for (std::int32_t i = 0; i < 200; ++i)
        clutchLockStepDown(q, 0, 0);
    EXPECT_FLOAT_EQ(q[0], 0.0f);
    // With p1 at 0 and p2 at 29 the order still holds, so there is no reason to move p2.
    EXPECT_FLOAT_EQ(q[1], 29.0f) << "a lock that falls does not pull the ones after it";
    EXPECT_FLOAT_EQ(q[2], 100.0f);
    // Set by hand to a value that the screens do not allow, then a different lock is stepped: the
    // final lock is restored as part of any step, not just its own.
    q[2] = 40.0f;
    clutchLockStepDown(q, 1, 0);
    EXPECT_FLOAT_EQ(q[2], 100.0f) << "the final lock goes back to its maximum whatever is done";
}

TEST(LimitMarks, StandUnderTheMeterAndKeepTheCaptionOnScreen)
{
    // The screen size is global. It is set to 640 by 480 so that the expected pixels hold, and put
    // back at the end.
    const std::int32_t w = screenWidth, h = screenHeight;
    screenWidth = 640;
    screenHeight = 480;
    const TuningLimitMarks marks = tuningLimitMarksLayout(320.0f, 200.0f, 0.25f, 0.75f, 16.0f, 100.0f);
    // A 140 px meter centred on 320 starts at 250, so 0.25 lies at 250 + 35 = 285 and 0.75 at 250
    // + 105 = 355.
    EXPECT_FLOAT_EQ(marks.lowX, 285.0f);
    EXPECT_FLOAT_EQ(marks.highX, 355.0f);
    EXPECT_FLOAT_EQ(marks.markY, 218.0f);
    // Half of the caption's 100 px to the left of 320 gives 270, which centres it.
    EXPECT_FLOAT_EQ(marks.captionX, 270.0f);
    EXPECT_FLOAT_EQ(marks.captionY, 238.0f);
    // This meter starts at 60 - 70 = -10, partly off the screen, yet its caption must remain
    // readable.
    const TuningLimitMarks left = tuningLimitMarksLayout(60.0f, 200.0f, 0.0f, 0.2f, 16.0f, 100.0f);
    EXPECT_FLOAT_EQ(left.captionX, 10.0f) << "a caption near the left edge starts at 10";
    screenWidth = w;
    screenHeight = h;
}

}  // namespace
