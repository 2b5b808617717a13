#include "engine/plugins/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The generator written the other way round: a ring of 31 words where draw i
// adds word (i mod 31) into word ((i + 3) mod 31).
std::vector<std::uint32_t> referenceDraws(std::uint32_t seed, int count)
{
    std::uint32_t ring[31];
    ring[0] = seed;
    for (int i = 1; i < 31; ++i)
        ring[i] = ring[i - 1] * 1103515245u + 12345u;
    std::vector<std::uint32_t> out;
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
    void SetUp() override { ASSERT_EQ(randomPluginOpen(this), this); }
    void TearDown() override { EXPECT_EQ(randomPluginClose(this), this); }
};

TEST_F(RandomPlugin, OpenSeedsWithTheFixedSeed)
{
    std::vector<std::uint32_t> expected = referenceDraws(randomDefaultSeed, 100);
    for (int i = 1; i <= 100; ++i)
        ASSERT_EQ(randomNext(), expected[i]) << "draw " << i;
    // Every open restarts the same sequence.
    randomPluginClose(this);
    randomPluginOpen(this);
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
    EXPECT_EQ(seen, 0x7FFFFFFFu);
}

TEST(RandomPluginClosed, DrawsZeroWithoutATable)
{
    EXPECT_EQ(randomNext(), 0u);
    EXPECT_EQ(randomSeed(5), 0u);
}

}  // namespace
