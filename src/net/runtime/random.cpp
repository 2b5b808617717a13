/*
 * Keeps 624 words of state and hands them out one at a time: NextU32 tempers the next word and,
 * once all are used, has Regenerate renew the whole array first. Seed fills the array and leaves
 * the index at its end, so the first draw after it also regenerates. Next and NextFloat each
 * consume one such draw.
 */
#include "net/runtime/random.h"

namespace net {

namespace {
constexpr int kShift = 397;
constexpr std::uint32_t kMagic[2] = {0, 0x9908B0DFu};
constexpr std::uint32_t kUpper = 0x80000000u;
constexpr std::uint32_t kLower = 0x7FFFFFFFu;
}  // namespace

void RandomGenerator::Seed(std::uint32_t seed)
{
    m_uiState[0] = seed;
    for (int i = 1; i < kStateSize; ++i)
        m_uiState[i] = 69069u * m_uiState[i - 1];
    m_iIndex = kStateSize;
}

void RandomGenerator::Regenerate()
{
    if (m_iIndex == kStateSize + 1)
        Seed(4357);
    int i = 0;
    for (; i < kStateSize - kShift; ++i) {
        std::uint32_t y = (m_uiState[i] & kUpper) | (m_uiState[i + 1] & kLower);
        m_uiState[i] = m_uiState[i + kShift] ^ (y >> 1) ^ kMagic[y & 1];
    }
    // From here i + 397 would pass the end, so the index wraps: i = 227 reads word 0, which the
    // first loop has already renewed.
    for (; i < kStateSize - 1; ++i) {
        std::uint32_t y = (m_uiState[i] & kUpper) | (m_uiState[i + 1] & kLower);
        m_uiState[i] = m_uiState[i + kShift - kStateSize] ^ (y >> 1) ^ kMagic[y & 1];
    }
    std::uint32_t y = (m_uiState[kStateSize - 1] & kUpper) | (m_uiState[0] & kLower);
    m_uiState[kStateSize - 1] = m_uiState[kShift - 1] ^ (y >> 1) ^ kMagic[y & 1];
    m_iIndex = 0;
}

std::uint32_t RandomGenerator::NextU32()
{
    if (m_iIndex >= kStateSize)
        Regenerate();
    std::uint32_t y = m_uiState[m_iIndex++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

std::uint32_t RandomGenerator::Next(std::uint32_t bound)
{
    std::uint32_t value = NextU32();
    return bound ? value % bound : value;
}

float RandomGenerator::NextFloat(float scale)
{
    // Next gives 0 to 65535, so the largest factor is 65535/65536, just below 1.
    return static_cast<float>(Next(65536)) * (1.0f / 65536.0f) * scale;
}

}  // namespace net

#include "net/runtime/globals.h"

namespace net {

RandomGenerator& RandomGenerator::GetInstance()
{
    return RuntimeGlobals().random;
}

}  // namespace net
