// A sub-screen whose row was reached without passing its header (a tab click
// or the crew chief's panel leaves the row where it was) cancels back to the
// values the lane had, never to copies it did not take.
#include <gtest/gtest.h>

#include <cstring>

#include "car/car_data.h"
#include "screens/screen_test_support.h"
#include "tuning/screens/tuning_screens.h"
#include "tuning/tuning_limits.h"
#include "tuning/tuning_subscreen.h"

namespace {

struct CancelCase {
    const char* name;
    ScreenBuilder builder;
    std::int32_t carClass;
    std::int32_t row;
};

const CancelCase cancelCases[] = {
    {"ClutchStage", tuningBuildClutchItem, classTopFuel, 2},
    {"ClutchWeight", tuningBuildClutchItem, classProStock, 4},
    {"EngineIgnition", tuningBuildEngineItem, classFunnyCar, 8},
    {"FuelPoint", tuningBuildFuelItem, classTopFuel, 13},
    {"GearsRatio", tuningBuildGearsItem, classProStock, 33},
    {"TirePressure", tuningBuildTiresItem, classFunnyCar, 19},
    {"Ballast", tuningBuildWeightsItem, classProStock, 21},
    {"RearWing", tuningBuildWingsItem, classTopFuel, 24},
};

class ScreenCancel : public ScreenTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(ScreenCancel, OnARowReachedWithoutTheHeaderKeepsTheLanesValues)
{
    const CancelCase& c = GetParam();
    open(c.builder, c.carClass, static_cast<std::uint32_t>(c.row));
    ASSERT_EQ(tuningRow, c.row);
    const TuningRecord before = record();
    tap(menuActionCancel);
    EXPECT_TRUE(allFinite(record()));
    for (std::int32_t k = 0; k < tuningFieldCount; ++k)
        EXPECT_EQ(field(record(), k), field(before, k)) << "field " << k;
    // Editing and cancelling from there gives the same values back too.
    tuningRow = c.row;
    step();
    tap(menuActionAccept);
    hold({menuActionRight}, 5);
    tap(menuActionCancel);
    tap(menuActionCancel);
    for (std::int32_t k = 0; k < tuningFieldCount; ++k)
        EXPECT_EQ(field(record(), k), field(before, k)) << "field " << k;
}

// "back out", the only way off a row that the prompts show, keeps what was
// confirmed on it: the header row comes back with the lane's new values.
TEST_P(ScreenCancel, BackingOutAfterAConfirmedChangeKeepsIt)
{
    const CancelCase& c = GetParam();
    open(c.builder, c.carClass, static_cast<std::uint32_t>(c.row));
    const TuningRecord before = record();
    tap(menuActionAccept);
    hold({menuActionRight}, 5);
    tap(menuActionAccept);  // confirm
    const TuningRecord confirmed = record();
    ASSERT_NE(std::memcmp(&before, &confirmed, sizeof before), 0);
    tap(menuActionCancel);  // back out
    EXPECT_NE(tuningRow, c.row);
    for (std::int32_t k = 0; k < tuningFieldCount; ++k)
        EXPECT_EQ(field(record(), k), field(confirmed, k)) << "field " << k;
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenCancel, ::testing::ValuesIn(cancelCases),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return info.param.name; });

}  // namespace
