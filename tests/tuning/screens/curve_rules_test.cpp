// The fuel curve's rules: percentages stay within 40 to 100 with point 3 at
// 100 and no point more than 5 below the one before; times stay within 0 to
// 5000 with point 0 at 0, never falling from point to point.
#include <gtest/gtest.h>

#include <array>

#include "tuning/screens/tuning_screens.h"

namespace {

using Four = std::array<float, 4>;

// One call on the percent curve: raise picks which rule function runs, step is a positive amount
// either way, and expected holds all four points afterwards.
struct PercentCase {
    const char* name;
    Four start;
    std::int32_t point;
    bool raise;
    float step;
    Four expected;
};

class FuelPercentRules : public ::testing::TestWithParam<PercentCase> {};

TEST_P(FuelPercentRules, KeepTheFloorTheCeilingAndTheFallLimit)
{
    const PercentCase& c = GetParam();
    // The rule functions edit the four values in place, so they get a copy.
    Four p = c.start;
    if (c.raise)
        fuelPercentRaise(p.data(), c.point, c.step);
    else
        fuelPercentLower(p.data(), c.point, c.step);
    // All four points are compared, not just the stepped one, because a step may move its
    // neighbours too.
    for (std::int32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(p[i], c.expected[i]) << "point " << i;
}

// Lowering point 2 by 30 takes 90 to 60, so point 1 may be at most 65 and falls from 80, while
// point 0 at 70 is still within 5 of it. Lowering by 80 would give 10, stops at 40 and pulls the
// others to 45 and 50.
INSTANTIATE_TEST_SUITE_P(
    Cases, FuelPercentRules,
    ::testing::Values(
        PercentCase{"LowerPointTwoDragsPointOne", {70, 80, 90, 100}, 2, false, 30, {70, 65, 60, 100}},
        PercentCase{"LowerToTheFloorDragsBoth", {70, 80, 90, 100}, 2, false, 80, {50, 45, 40, 100}},
        PercentCase{"RaisePointZeroPushesPointOne", {70, 80, 90, 100}, 0, true, 30, {100, 95, 90, 100}},
        PercentCase{"RaiseStopsAtTheCeiling", {98, 99, 99, 100}, 1, true, 50, {98, 100, 99, 100}},
        PercentCase{"PointThreeStaysFull", {70, 80, 90, 100}, 3, false, 10, {70, 80, 90, 100}},
        PercentCase{"OneStepDown", {70, 80, 90, 100}, 1, false, 1, {70, 79, 90, 100}}),
    [](const auto& info) { return info.param.name; });

struct TimeCase {
    const char* name;
    Four start;
    std::int32_t point;
    bool raise;
    float step;
    Four expected;
};

class FuelTimeRules : public ::testing::TestWithParam<TimeCase> {};

TEST_P(FuelTimeRules, KeepTheOrderPointZeroAndTheCeiling)
{
    const TimeCase& c = GetParam();
    Four t = c.start;
    if (c.raise)
        fuelTimeRaise(t.data(), c.point, c.step);
    else
        fuelTimeLower(t.data(), c.point, c.step);
    for (std::int32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(t[i], c.expected[i]) << "point " << i;
}

// Raising point 1 by 700 gives 950, and the later points at 500 and 900 are lifted to it. Lowering
// point 3 by 700 gives 200, which pulls points 1 and 2 down while point 0 stays at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FuelTimeRules,
    ::testing::Values(
        TimeCase{"RaisePointOnePushesTheRest", {0, 250, 500, 900}, 1, true, 700, {0, 950, 950, 950}},
        TimeCase{"NoTimeAboveFiveSeconds", {0, 250, 500, 4990}, 1, true, 9000, {0, 5000, 5000, 5000}},
        TimeCase{"PointZeroStaysAtTheLaunch", {0, 250, 500, 900}, 0, true, 50, {0, 250, 500, 900}},
        TimeCase{"LowerPointThreeDragsTheOthersDown", {0, 250, 500, 900}, 3, false, 700, {0, 200, 200, 200}},
        TimeCase{"NoTimeBelowTheLaunch", {0, 20, 500, 900}, 1, false, 50, {0, 0, 500, 900}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
