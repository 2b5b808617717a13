// The layer's random numbers: a Mersenne twister (MT19937) whose state is
// filled by the multiplier 69069 from the seed, which differs from the
// seeding of std::mt19937.
#pragma once

#include <cstdint>

namespace net {

class RandomGenerator {
public:
    static constexpr int kStateSize = 624;

    RandomGenerator() { Seed(1); }

    void Seed(std::uint32_t seed);
    // The next tempered 32-bit output.
    std::uint32_t NextU32();
    // The next output modulo bound; a bound of 0 gives the whole output.
    std::uint32_t Next(std::uint32_t bound);
    // A float in [0, scale).
    float NextFloat(float scale);

    // The process-wide generator, seeded with 1 at start-up.
    static RandomGenerator& GetInstance();

private:
    void Regenerate();

    std::uint32_t m_uiState[kStateSize];
    int m_iIndex = kStateSize + 1;
};

}  // namespace net
