/*
 * Checks a pool of random numbers drawn ahead of time, then the vector, sign and fast sine
 * helpers. The pool holds one array of floats and one of integers, and each draw moves the cursor
 * of the selected channel through one of them. The pool is a global: the fixture creates it before
 * each test and frees it afterwards, and a reset with a seed refills it and puts the cursors back.
 */
#include "kit/common/random_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kit/common/blockpool.h"
#include "engine/plugins/random.h"
#include "test_device.h"

namespace {

class RandomPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        ASSERT_EQ(randomPoolInit(randomPoolDefaultSize), 1);
    }
    // This also runs after the test that frees the pool itself, so a second free must do no harm.
    void TearDown() override { randomPoolFree(); }

    // As a member, the engine is built before SetUp and destroyed after TearDown, so it outlives
    // the pool.
    TestEngine engine{0x10000, randomPluginAttach};
};

TEST_F(RandomPoolTest, FillsFromTheGeneratorAfterSeeding)
{
    randomPoolReset(77);
    // Seeding again replays the sequence the pool was filled from. The floats took the first
    // numbers and the integers the following ones, so the two loops must stay in this order.
    randomSeed(77);
    for (std::uint32_t i = 0; i < randomPool.count; ++i)
        ASSERT_EQ(randomPool.floatStart[i], static_cast<float>(randomNext()) * 4.656613e-10f) << i;
    for (std::uint32_t i = 0; i < randomPool.count; ++i)
        ASSERT_EQ(randomPool.intStart[i], randomNext()) << i;
}

TEST_F(RandomPoolTest, DrawsStartAtEntryOneAndWrapToEntryZero)
{
    randomPoolReset(1234);
    const float* floats = randomPool.floatStart;
    // The cursor advances before the read, so the first draw gives entry 1 and entry 0 comes up
    // only after the wrap.
    for (std::uint32_t i = 1; i < randomPoolDefaultSize; ++i)
        ASSERT_EQ(randomPoolFloat(".\\Gamefiles\\code\\main.c"), floats[i]) << i;
    EXPECT_EQ(randomPoolFloat(nullptr), floats[0]);
    EXPECT_EQ(randomPoolFloat(nullptr), floats[1]);

    // The integer cursor is separate: the float draws above have not moved it.
    const std::uint32_t* ints = randomPool.intStart;
    for (std::uint32_t i = 1; i < randomPoolDefaultSize; ++i)
        ASSERT_EQ(randomPoolInt(), ints[i]) << i;
    EXPECT_EQ(randomPoolInt(), ints[0]);
}

TEST_F(RandomPoolTest, SameSeedSameDrawsOnEveryChannel)
{
    randomPoolReset(99);
    std::vector<float> first;
    for (int i = 0; i < 50; ++i)
        first.push_back(randomPoolFloat(nullptr));
    randomPoolReset(99);
    // One reset covers the whole loop, since each channel has its own cursor and starts from the
    // same entry.
    for (int c = 0; c < randomPoolChannels; ++c) {
        randomPool.floatChannel = c;
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(randomPoolFloat(nullptr), first[i]) << "channel " << c;
    }
    randomPoolReset(100);
    // The loop left the last channel selected.
    randomPool.floatChannel = 0;
    EXPECT_NE(randomPoolFloat(nullptr), first[0]);
}

TEST_F(RandomPoolTest, ChannelsKeepTheirOwnCursors)
{
    randomPoolReset(5);
    randomPool.intChannel = 2;
    randomPoolInt();
    randomPoolInt();
    randomPool.intChannel = 3;
    EXPECT_EQ(randomPoolInt(), randomPool.intStart[1]);
    randomPool.intChannel = 2;
    // Channel 2 took entries 1 and 2 before the switch, so it goes on at 3 whatever channel 3
    // drew.
    EXPECT_EQ(randomPoolInt(), randomPool.intStart[3]);
    // A channel number out of range reads channel 0 instead of past the cursors.
    randomPool.intChannel = 9;
    EXPECT_EQ(randomPoolInt(), randomPool.intStart[1]);
    // The draw on channel 9 advanced channel 0's cursor too, so channel 0 continues at entry 2.
    randomPool.intChannel = 0;
    EXPECT_EQ(randomPoolInt(), randomPool.intStart[2]);
}

TEST_F(RandomPoolTest, RangesOfTheDraws)
{
    for (int i = 0; i < 5000; ++i) {
        float f = randomPoolFloat(nullptr);
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
        float s = randomPoolSigned(nullptr);
        ASSERT_GE(s, -1.0f);
        ASSERT_LT(s, 1.0f);
        float d = randomFloat();
        ASSERT_GE(d, 0.0f);
        ASSERT_LT(d, 1.0f);
        ASSERT_LT(randomPoolInt(), 0x80000000u);
    }
}

TEST_F(RandomPoolTest, FreedPoolDrawsNothing)
{
    randomPoolFree();
    EXPECT_EQ(randomPool.count, 0u);
    EXPECT_EQ(randomPoolFloat(nullptr), 0.0f);
    EXPECT_EQ(randomPoolInt(), 0u);
}

TEST(MathHelpers, NormaliseAndMeasure)
{
    Vector3 out{9, 9, 9};
    Vector3 in{0, 0, 2};
    EXPECT_FLOAT_EQ(vecNormalize(&out, &in), 2.0f);
    EXPECT_FLOAT_EQ(out.z, 1.0f);
    EXPECT_EQ(out.x, 0.0f);
    Vector3 zero{0, 0, 0};
    // A zero vector gives length 0 and a zero result, not the NaN of a division by zero.
    EXPECT_EQ(vecNormalize(&out, &zero), 0.0f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    // Source and destination may be the same vector. The tolerance of 5/2048, about 0.0024, leaves
    // room for an approximate square root.
    Vector3 same{3, 4, 0};
    EXPECT_NEAR(vecNormalize(&same, &same), 5.0f, 5.0f / 2048);
    EXPECT_NEAR(same.x, 0.6f, 0.001f);

    EXPECT_NEAR(mathHypot(3, 4), 5.0f, 5.0f / 2048);
    EXPECT_EQ(mathAbs(-2.5f), 2.5f);
}

TEST(MathHelpers, SignOfEdgeValues)
{
    struct Case {
        float x, sign;
    } cases[] = {{-3.0f, -1.0f}, {0.5f, 1.0f}, {0.0f, 0.0f}, {-0.0f, 0.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {-std::numeric_limits<float>::infinity(), -1.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(mathSign(c.x), c.sign) << c.x;
        // Negative zero compares equal to zero, so only the sign bit can tell them apart.
        EXPECT_FALSE(std::signbit(mathSign(c.x)) && c.sign == 0.0f) << "negative zero for " << c.x;
    }
}

TEST(MathHelpers, FastSineWrapsItsIndex)
{
    sineTableBuild(4096);
    const float* t = sineTable.table;
    const float scale = sineTable.scale;
    auto at = [&](float index) { return (index + 0.25f) / scale; };  // an angle whose index truncates to index
    EXPECT_EQ(fastSin(at(10)), t[10]);
    EXPECT_EQ(fastSin(at(4096)), t[0]);
    EXPECT_EQ(fastSin(at(4096 + 7)), t[7]);
    EXPECT_EQ(fastSin(-(4096 + 0.25f) / scale), t[0]);
    // An index of -5.25 truncates to -5 and wraps to 4091, counting back from the end of the
    // table.
    EXPECT_EQ(fastSin(-(5 + 0.25f) / scale), t[4096 - 5]);
    // Neighbouring entries are about 0.0015 radians apart, so a lookup without interpolation stays
    // within this tolerance.
    EXPECT_NEAR(fastSin(1.0f), std::sin(1.0f), 0.003f);
    EXPECT_NEAR(fastCos(1.0f), std::cos(1.0f), 0.003f);
    EXPECT_EQ(fastSin(std::numeric_limits<float>::quiet_NaN()), t[0]);
    EXPECT_EQ(fastSin(std::numeric_limits<float>::infinity()), t[0]);
    sineTableFree();
    EXPECT_NEAR(fastSin(1.0f), std::sin(1.0f), 1e-6f);  // no table: computed
}

}  // namespace
