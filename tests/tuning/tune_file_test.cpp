// A tune saved and loaded again is the tune that was saved, in every class:
// the player's lane record as the game makes it (the class defaults over a
// fresh record, which leave a fuel car's unused ratios at 0; the player's
// own edits; the crew chief's tune), written by the tune save and made
// current by the tune load, comes back bit for bit with nothing clamped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "car/setup/level_presets.h"
#include "car/setup/tuning.h"
#include "career/career_record.h"
#include "career/save_dialog.h"
#include "career/save_files.h"
#include "engine/plugins/random.h"
#include "support/temp_dir.h"
#include "test_device.h"
#include "tuning/tuning_limits.h"

namespace {

class TuneFile : public ::testing::TestWithParam<std::int32_t> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        careerRecord = CareerRecord{};
        saveSystemInit();
        levelPresetCurrent = LevelPreset{};
        levelPresetCurrent.day = 1;
        levelPresetCurrent.airTemperature = 80.0f;
        levelPresetCurrent.surfaceTemperature = 95.0f;
        levelPresetCurrent.humidity = 30.0f;
        levelPresetCurrent.altitude = 850.0f;
        levelPresetCurrent.grip[0] = levelPresetCurrent.grip[1] = levelPresetCurrent.grip[2] = 1.0f;
        levelPresetCurrent.overallGrip = 1.0f;
    }
    void TearDown() override
    {
        careerRecord = CareerRecord{};
        tuningCurrentClass = 0;
        saveCurrentName[0] = '\0';
        levelPresetCurrent = LevelPreset{};
        tuningLaneRecords[0] = tuningLaneRecords[1] = tuningClassDefaults[0];
    }
    TempDir dir{true};
    TestEngine engine{0x10000, randomPluginAttach};
};

TEST_P(TuneFile, ASavedTuneLoadsBackAsTheSameTune)
{
    const std::int32_t c = GetParam();
    careerRecord.carClass = c;
    tuningCurrentClass = c;
    struct Made {
        const char* name;
        std::function<void(TuningRecord&)> make;
    };
    const Made tunes[] = {
        {"the class defaults", [](TuningRecord&) {}},
        {"the player's own edits",
         [c](TuningRecord& r) {
             for (std::int32_t i = 0; i < 6; ++i) {
                 tuningStepField(r, c, tuningFieldFrontWing, 1);
                 tuningStepField(r, c, tuningFieldTirePressure, -1);
                 tuningStepField(r, c, tuningFieldBallast, -1);
                 tuningStepField(r, c, tuningFieldIgnitionTiming, 1);
                 tuningStepField(r, c, tuningFieldFuelLevel0, 1);
                 tuningStepField(r, c, tuningFieldLaunchRevs, -1);
                 tuningStepField(r, c, tuningFieldGearRatio1 + 2, 1);
             }
         }},
        {"the crew chief's tune",
         [c](TuningRecord& r) {
             crewChiefSuggestTune();
             r = crewChiefTune;
             tuningClampRecord(r, c);
         }},
    };
    for (const Made& made : tunes) {
        SCOPED_TRACE(made.name);
        // As the game starts: a fresh record given the class's defaults,
        // which write no ratios for a fuel car.
        tuningLaneRecords[0] = TuningRecord{};
        tuningSetClassDefaults();
        made.make(tuningLaneRecords[0]);
        const TuningRecord saved = tuningLaneRecords[0];
        ASSERT_TRUE(tuningRecordInLimits(saved, c));

        std::snprintf(saveCurrentName, saveNameSize, "mine");
        ASSERT_EQ(tuneSave(), 1);
        tuningLaneRecords[0] = tuningClassDefaults[(c + 1) % 3];
        ASSERT_EQ(tuneApplyLoaded(), 1);
        for (std::int32_t k = 0; k < tuningFieldCount; ++k)
            EXPECT_EQ(tuningField(tuningLaneRecords[0], k), tuningField(saved, k)) << "field " << k;
        EXPECT_EQ(std::memcmp(&tuningLaneRecords[0], &saved, sizeof saved), 0);
    }
}

std::string className(const ::testing::TestParamInfo<std::int32_t>& info)
{
    static const char* const names[3] = {"TopFuel", "FunnyCar", "ProStock"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Classes, TuneFile, ::testing::Values(0, 1, 2), className);

}  // namespace
