#include "engine/core/vector.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

struct SqrtTables {
    std::uint32_t sqrtTable[4096];
    std::uint32_t invSqrtTable[4096];

    SqrtTables()
    {
        // Entries 2048.. cover [1, 2), entries 0.. cover [2, 4), each times an
        // even power of two; the exponent is added back at lookup.
        for (std::uint32_t j = 0; j < 2048; ++j) {
            float low = std::bit_cast<float>(0x3F800000u + j * 0x1000u);
            float high = std::bit_cast<float>(0x40000000u + j * 0x1000u);
            float rootLow = std::sqrt(low), rootHigh = std::sqrt(high);
            sqrtTable[2048 + j] = std::bit_cast<std::uint32_t>(rootLow) - 0x1FC00000u;
            sqrtTable[j] = std::bit_cast<std::uint32_t>(rootHigh) - 0x20000000u;
            invSqrtTable[2048 + j] = std::bit_cast<std::uint32_t>(1.0f / rootLow) - 0x20000000u;
            invSqrtTable[j] = std::bit_cast<std::uint32_t>(1.0f / rootHigh) - 0x1FC00000u;
        }
    }
};

const SqrtTables& tables()
{
    static const SqrtTables built;
    return built;
}

}  // namespace

float mathTableSqrt(float x)
{
    std::uint32_t b = std::bit_cast<std::uint32_t>(x);
    if (b == 0)
        return 0.0f;
    std::uint32_t c = b + 0x800u;
    return std::bit_cast<float>(tables().sqrtTable[(c >> 12) & 0xFFFu] + ((c >> 1) & 0x3FC00000u));
}

float mathTableInvSqrt(float x)
{
    std::uint32_t b = std::bit_cast<std::uint32_t>(x);
    if (b == 0)
        return 0.0f;
    std::uint32_t c = b + 0x800u;
    return std::bit_cast<float>(tables().invSqrtTable[(c >> 12) & 0xFFFu] + ((~c >> 1) & 0x3FC00000u));
}
