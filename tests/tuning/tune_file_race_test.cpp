// A tune saved to its file, loaded back and raced on the headless harness
// runs exactly as the tune did before it was saved.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "car/harness/race_harness.h"
#include "career/career_record.h"
#include "career/save_dialog.h"
#include "career/save_files.h"
#include "engine/plugins/random.h"
#include "support/temp_dir.h"
#include "test_device.h"
#include "tuning/tuning_limits.h"

namespace {

// Lane 0 runs the given tune and its slip is returned; lane 1 is a computer opponent left on the
// setup's own values. The checks inside are EXPECT, since gtest's ASSERT macros can't be used in a
// function that returns a value, so a failed run still hands back a slip.
TimingSlip raceSlip(std::int32_t carClass, const TuningRecord& tune)
{
    RaceSetup setup;
    setup.carClass = carClass;
    setup.lanes[0].computerDriven = false;
    setup.lanes[0].tune = tune;
    setup.lanes[0].tuneGiven = true;
    setup.lanes[1].computerDriven = true;
    RaceResult result;
    EXPECT_TRUE(raceHarnessRun(setup, &result));
    EXPECT_TRUE(result.lanes[0].finished);
    return result.lanes[0].slip;
}

// The parameter is the car class. The tests work on global records, so both SetUp and TearDown
// reset them to keep one class's run from leaking into the next.
class TuneFileRace : public ::testing::TestWithParam<std::int32_t> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        careerRecord = CareerRecord{};
        saveSystemInit();
    }
    void TearDown() override
    {
        careerRecord = CareerRecord{};
        tuningCurrentClass = 0;
        saveCurrentName[0] = '\0';
        tuningLaneRecords[0] = tuningLaneRecords[1] = tuningClassDefaults[0];
    }
    // Declared before the engine, so it is built first and destroyed last.
    TempDir dir{true};
    TestEngine engine{0x10000, randomPluginAttach};
};

TEST_P(TuneFileRace, ASavedTuneLoadsAndRacesToTheSameTimeSlip)
{
    const std::int32_t c = GetParam();
    careerRecord.carClass = c;
    tuningCurrentClass = c;
    // A tune of the player's own, moved through the limits from the default.
    TuningRecord tune = tuningClassDefaults[c];
    tuningClampRecord(tune, c);
    // Seven steps in one direction per field take the tune well away from the clamped default; the
    // limits check after the loop confirms it is still legal.
    for (std::int32_t i = 0; i < 7; ++i) {
        tuningStepField(tune, c, tuningFieldTirePressure, -1);
        tuningStepField(tune, c, tuningFieldRearWing, 1);
        tuningStepField(tune, c, tuningFieldClutchPrimaryWeight, 1);
        tuningStepField(tune, c, tuningFieldIgnitionTiming, 1);
        tuningStepField(tune, c, tuningFieldLaunchRevs, -1);
        tuningStepField(tune, c, tuningFieldGearRatio1 + 1, 1);
    }
    ASSERT_TRUE(tuningRecordInLimits(tune, c));
    const TimingSlip before = raceSlip(c, tune);

    tuningLaneRecords[0] = tune;
    std::snprintf(saveCurrentName, saveNameSize, "quarter");
    ASSERT_EQ(tuneSave(), 1);
    // Overwrites the lane record so that a load that changed nothing would fail the comparison
    // below.
    tuningLaneRecords[0] = tuningClassDefaults[c];
    ASSERT_EQ(tuneApplyLoaded(), 1);
    EXPECT_EQ(std::memcmp(&tuningLaneRecords[0], &tune, sizeof tune), 0) << "the file gives the tune back bit for bit";

    // Races the loaded record, not the local tune. The times are compared exactly, with no
    // tolerance, so the harness must repeat a run identically for the same setup.
    const TimingSlip after = raceSlip(c, tuningLaneRecords[0]);
    EXPECT_EQ(after.reactionTime, before.reactionTime);
    EXPECT_EQ(after.time60, before.time60);
    EXPECT_EQ(after.time330, before.time330);
    EXPECT_EQ(after.time660, before.time660);
    EXPECT_EQ(after.time1000, before.time1000);
    EXPECT_EQ(after.elapsedTime, before.elapsedTime);
    EXPECT_EQ(after.trapSpeed, before.trapSpeed);
    // Two empty slips would also be equal, so this makes sure a time was really recorded.
    EXPECT_GT(before.elapsedTime, 0);

    // The default tune runs differently: the slip does show the tune.
    const TimingSlip standard = raceSlip(c, tuningClassDefaults[c]);
    EXPECT_NE(standard.elapsedTime, before.elapsedTime);
}

// Each value is used directly as an index into the class defaults.
INSTANTIATE_TEST_SUITE_P(Classes, TuneFileRace, ::testing::Values(0, 1, 2));

}  // namespace
