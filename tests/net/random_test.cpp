#include "net/runtime/random.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "net/runtime/platform.h"

namespace {

// The generator written out once more, straight from its description: the
// state filled by state[i] = 69069 * state[i-1], then MT19937's twist and
// tempering, one word at a time.
class Reference {
public:
    explicit Reference(std::uint32_t seed)
    {
        mt[0] = seed;
        for (int i = 1; i < 624; ++i)
            mt[i] = 69069u * mt[i - 1];
    }
    std::uint32_t next()
    {
        if (index == 624) {
            for (int k = 0; k < 624; ++k) {
                std::uint32_t y = (mt[k] & 0x80000000u) | (mt[(k + 1) % 624] & 0x7FFFFFFFu);
                mt[k] = mt[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
            }
            index = 0;
        }
        std::uint32_t y = mt[index++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        return y;
    }
    std::uint32_t state(int i) const { return mt[i]; }

private:
    std::uint32_t mt[624];
    int index = 624;
};

TEST(Random, MatchesAnIndependentImplementationOfItsSeeding)
{
    for (std::uint32_t seed : {1u, 4357u, 0xDEADBEEFu}) {
        net::RandomGenerator generator;
        generator.Seed(seed);
        Reference reference(seed);
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(generator.NextU32(), reference.next()) << "seed " << seed << " output " << i;
    }
}

TEST(Random, IsMT19937OverTheMultiplierSeededState)
{
    // Load the same state into the standard engine: its stream form is the
    // 624 state words followed by the position, here "regenerate next".
    Reference seeded(1);
    std::ostringstream state;
    for (int i = 0; i < 624; ++i)
        state << seeded.state(i) << ' ';
    state << 624;
    std::mt19937 standard;
    std::istringstream(state.str()) >> standard;
    net::RandomGenerator generator;  // seeded with 1 on construction
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(generator.NextU32(), standard()) << "output " << i;
}

TEST(Random, DiffersFromTheStandardSeeding)
{
    net::RandomGenerator generator;
    std::mt19937 standard(1);
    EXPECT_NE(generator.NextU32(), standard());
}

TEST(Random, BoundsAndFloats)
{
    net::RandomGenerator generator;
    Reference reference(1);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(generator.Next(10), reference.next() % 10);
    for (int i = 0; i < 1000; ++i) {
        float value = generator.NextFloat(1.0f);
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 1.0f);
    }
    for (int i = 0; i < 100; ++i)
        EXPECT_LT(net::Platform::GetRandomNumber(7), 7u);
}

}  // namespace
