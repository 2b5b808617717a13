/*
 * Checks the table-driven square root and inverse square root on their own, then across an
 * engine's life. The first two tests call the lookups without starting an engine and compare them
 * with exact and double-precision roots. The third records result bits, starts an engine, compares
 * the bits again and watches the tables appear and go. The last drives the engine by hand so that
 * a table allocation can be made to fail.
 */
#include "engine/core/vector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "test_device.h"

namespace {

TEST(TableSquareRoot, ExactValues)
{
    EXPECT_EQ(mathTableSqrt(0.0f), 0.0f);
    // Zero gives zero here, not the infinity that 1 / sqrt(0) would give.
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
    // The step is a factor, so small and large inputs are sampled equally densely, about 2200 of
    // them.
    for (double x = 1e-6; x < 1e7; x *= 1.0137) {
        float f = static_cast<float>(x);
        // The root is taken from the rounded float, not from x, so the rounding of the input
        // doesn't count as table error.
        double root = std::sqrt(static_cast<double>(f));
        EXPECT_NEAR(mathTableSqrt(f) / root, 1.0, 1.0 / 2048) << x;
        EXPECT_NEAR(mathTableInvSqrt(f) * root, 1.0, 1.0 / 2048) << x;
    }
}

}  // namespace

namespace {

// The tables are the vector module's data: made at engine start through the
// memory functions, gone at stop; lookups give the same bits either way.
TEST(TableSquareRoot, TablesLiveInTheVectorModuleFromStartToStop)
{
    // Filled before the engine is constructed, two entries for each x: root, then inverse root.
    std::vector<std::uint32_t> before;
    for (double x = 1e-30; x < 1e30; x *= 1.37) {
        before.push_back(std::bit_cast<std::uint32_t>(mathTableSqrt(static_cast<float>(x))));
        before.push_back(std::bit_cast<std::uint32_t>(mathTableInvSqrt(static_cast<float>(x))));
    }

    TestEngine engine;
    ASSERT_TRUE(engine.started());
    EXPECT_EQ(vectorModuleOpenCount(), 1);
    std::size_t tableAllocations = 0;
    for (std::uint32_t hint : testMemory().hints)
        tableAllocations += hint == 0x40401;
    EXPECT_EQ(tableAllocations, 2u);
    auto* data = static_cast<VectorModuleData*>(renderEnginePluginData(renderEngineGetPluginOffset(0x401)));
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->sqrtTable, nullptr);
    ASSERT_NE(data->invSqrtTable, nullptr);
    // 0x1FC00000 is half of 0x3F800000, the bits of 1.0f, so this entry equals 0x1FC00000 too.
    EXPECT_EQ(data->sqrtTable[2048], 0x3F800000u - 0x1FC00000u);  // sqrt(1)

    // This loop must keep the start, factor and order of the recording loop, or i pairs results of
    // different inputs.
    std::size_t i = 0;
    for (double x = 1e-30; x < 1e30; x *= 1.37) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(mathTableSqrt(static_cast<float>(x))), before[i++]) << x;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(mathTableInvSqrt(static_cast<float>(x))), before[i++]) << x;
    }

    ASSERT_TRUE(renderEngineStop());
    // The data pointer was fetched before the stop, so the module's block has to outlive it.
    EXPECT_EQ(data->sqrtTable, nullptr);
    EXPECT_EQ(data->invSqrtTable, nullptr);
    EXPECT_EQ(vectorModuleOpenCount(), 0);
    EXPECT_EQ(mathTableSqrt(4.0f), 2.0f);
}

TEST(TableSquareRoot, FailedTableAllocationFailsTheStart)
{
    testEngineShutdown();
    testDeviceInstall();
    ASSERT_TRUE(renderEngineInitialise(testMemoryFuncs(), 0, 0));
    RenderEngineOpenParams params{nullptr};
    ASSERT_TRUE(renderEngineOpen(&params));
    // Set between open and start, so that the open succeeds and the start meets the failure.
    testMemory().failHint = 0x40401;
    EXPECT_FALSE(renderEngineStart());
    ErrorRecord error;
    errorTake(&error);
    EXPECT_EQ(error.pluginId, 0u);
    EXPECT_EQ(error.code, 0x80000013u);
    testEngineShutdown();
    EXPECT_EQ(testMemory().live, 0u);
}

}  // namespace
