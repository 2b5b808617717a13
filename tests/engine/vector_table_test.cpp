#include "engine/core/vector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(TableSquareRoot, ExactValues)
{
    EXPECT_EQ(mathTableSqrt(0.0f), 0.0f);
    EXPECT_EQ(mathTableInvSqrt(0.0f), 0.0f);
    EXPECT_EQ(mathTableSqrt(1.0f), 1.0f);
    EXPECT_EQ(mathTableSqrt(4.0f), 2.0f);
    EXPECT_EQ(mathTableInvSqrt(1.0f), 1.0f);
    EXPECT_EQ(mathTableInvSqrt(4.0f), 0.5f);
    EXPECT_EQ(mathTableSqrt(16.0f), 4.0f);
    EXPECT_EQ(mathTableInvSqrt(0.25f), 2.0f);
}

TEST(TableSquareRoot, WithinOnePartIn2048AcrossTheRange)
{
    for (double x = 1e-6; x < 1e7; x *= 1.0137) {
        float f = static_cast<float>(x);
        double root = std::sqrt(static_cast<double>(f));
        EXPECT_NEAR(mathTableSqrt(f) / root, 1.0, 1.0 / 2048) << x;
        EXPECT_NEAR(mathTableInvSqrt(f) * root, 1.0, 1.0 / 2048) << x;
    }
}

}  // namespace
