/*
 * Checks the seeded random-number plug-in against a separately written additive generator.
 * referenceDraws computes the expected sequence, and the fixture tests compare randomNext and
 * randomSeed with it, then look at the table and cursors the plug-in keeps in the engine instance.
 * The remaining tests cover the times when there is no table, an attach that comes too late and a
 * start whose table allocation fails. Stopping and starting the engine begins the sequence again.
 */
#include "engine/plugins/random.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_device.h"

namespace {

// The generator written the other way round: a ring of 31 words where draw i
// adds word (i mod 31) into word ((i + 3) mod 31).
std::vector<std::uint32_t> referenceDraws(std::uint32_t seed, int count)
{
    std::uint32_t ring[31];
    ring[0] = seed;
    // Fills the ring with a linear congruential sequence; the unsigned arithmetic wraps modulo
    // 2^32, which the generator relies on.
    for (int i = 1; i < 31; ++i)
        ring[i] = ring[i - 1] * 1103515245u + 12345u;
    std::vector<std::uint32_t> out;
    // The loop pushes count + 1 values, because i = 309 already yields one. Callers can therefore
    // index expected[1] up to expected[count].
    for (int i = 0; i < 310 + count; ++i) {
        std::uint32_t& target = ring[(i + 3) % 31];
        target += ring[i % 31];
        if (i >= 309)
            out.push_back(target >> 1);
    }
    return out;  // out[0] is the 310th draw
}

class RandomPlugin : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.started()); }
    TestEngine engine{0x10000, randomPluginAttach};
};

TEST_F(RandomPlugin, OpenSeedsWithTheFixedSeed)
{
    // Seeding during the engine start accounts for expected[0], so the first randomNext matches
    // expected[1].
    std::vector<std::uint32_t> expected = referenceDraws(randomDefaultSeed, 100);
    for (int i = 1; i <= 100; ++i)
        ASSERT_EQ(randomNext(), expected[i]) << "draw " << i;
    // Every engine start restarts the same sequence.
    ASSERT_TRUE(renderEngineStop());
    ASSERT_TRUE(renderEngineStart());
    EXPECT_EQ(randomNext(), expected[1]);
}

TEST_F(RandomPlugin, SeedReturnsThe310thDrawAndGoesOnFromThere)
{
    for (std::uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu, randomDefaultSeed}) {
        std::vector<std::uint32_t> expected = referenceDraws(seed, 40);
        EXPECT_EQ(randomSeed(seed), expected[0]) << seed;
        for (int i = 1; i <= 40; ++i)
            ASSERT_EQ(randomNext(), expected[i]) << "seed " << seed << " draw " << i;
    }
}

TEST_F(RandomPlugin, ResultsNeverHaveBit31Set)
{
    randomSeed(0xDEADBEEF);
    std::uint32_t seen = 0;
    for (int i = 0; i < 100000; ++i)
        seen |= randomNext();
    // The OR over the draws also shows that each of the lower 31 bits turns up at least once.
    EXPECT_EQ(seen, 0x7FFFFFFFu);
}

TEST_F(RandomPlugin, TableIsEngineMemoryInTheInstance)
{
    EXPECT_TRUE(testMemory().sawHint(0x4010C));
    std::int32_t offset = renderEngineGetPluginOffset(randomPluginId);
    ASSERT_GE(offset, 0);
    auto* data = static_cast<RandomPluginData*>(renderEnginePluginData(offset));
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->table, nullptr);
    EXPECT_EQ(data->end, data->table + 31);
    // Drawing moves the cursors kept in the instance.
    std::uint32_t* front = data->front;
    randomNext();
    EXPECT_NE(data->front, front);
}

TEST(RandomPluginClosed, DrawsZeroWithoutATable)
{
    testEngineShutdown();
    EXPECT_EQ(randomNext(), 0u);
    EXPECT_EQ(randomSeed(5), 0u);

    // Registered but not started, and after stop: still no table.
    {
        TestEngine engine(0x10000, randomPluginAttach);
        ASSERT_TRUE(engine.started());
        ASSERT_NE(randomNext(), 0u);
        ASSERT_TRUE(renderEngineStop());
        EXPECT_EQ(randomNext(), 0u);
    }
    // An engine without the plug-in has no generator either.
    TestEngine bare;
    EXPECT_EQ(renderEngineGetPluginOffset(randomPluginId), -1);
    EXPECT_EQ(randomNext(), 0u);
}

TEST(RandomPluginAttach, RefusedOnceTheEngineIsOpen)
{
    TestEngine engine;
    ASSERT_TRUE(engine.started());
    EXPECT_FALSE(randomPluginAttach());
    ErrorRecord error;
    errorTake(&error);
    EXPECT_EQ(error.code, 0x80000017u);
}

TEST(RandomPluginAttach, FailedTableAllocationFailsTheStart)
{
    testEngineShutdown();
    testDeviceInstall();
    ASSERT_TRUE(renderEngineInitialise(testMemoryFuncs(), 0, 0));
    ASSERT_TRUE(randomPluginAttach());
    RenderEngineOpenParams params{nullptr};
    ASSERT_TRUE(renderEngineOpen(&params));
    // The hint is set after the open, so that the table allocated during the start is what fails.
    testMemory().failHint = 0x4010C;
    EXPECT_FALSE(renderEngineStart());
    EXPECT_EQ(randomNext(), 0u);
    testEngineShutdown();
    EXPECT_EQ(testMemory().live, 0u);
}

}  // namespace
