/*
 * Fills one block with random floats and integers in advance and hands them out in a ring, beside
 * direct draws from the same generator and small math helpers. randomPoolInit allocates and fills
 * the pool, randomPoolReset refills it from a seed, and four channels of each kind walk the same
 * entries with separate cursors. Without a block, randomPoolFloat and randomPoolInt return zero.
 */
#include "kit/common/random_pool.h"

#include <cmath>
#include <cstdlib>

#include "kit/common/blockpool.h"
#include "engine/plugins/random.h"
#include "platform/win32/timers.h"

RandomPool randomPool;

namespace {

constexpr float randomScale = 4.656613e-10f;  // 2^-31

// A channel outside 0..3 would index past the cursors; it reads channel 0.
int channelIndex(std::int32_t channel)
{
    return channel >= 0 && channel < randomPoolChannels ? channel : 0;
}

}  // namespace

int randomPoolInit(std::uint32_t n)
{
    randomPoolFree();
    if (n == 0)
        return 0;
    // Each entry takes 4 bytes as a float and 4 as an integer: for n = 3 the floats lie at bytes
    // 0, 4 and 8 and the integers at 12, 16 and 20.
    void* block = std::malloc(static_cast<size_t>(n) * 8);
    if (!block)
        return 0;
    RandomPool& p = randomPool;
    p.count = n;
    p.block = block;
    p.floatStart = static_cast<float*>(block);
    p.floatLast = p.floatStart + (n - 1);
    p.intStart = reinterpret_cast<std::uint32_t*>(p.floatStart + n);
    p.intLast = p.intStart + (n - 1);
    p.floatChannel = 0;
    p.intChannel = 0;
    randomPoolReset(timeGetTime());
    return 1;
}

void randomPoolReset(std::uint32_t seed)
{
    RandomPool& p = randomPool;
    // The generator is seeded even without a pool, so direct draws repeat as well. Floats are
    // filled before integers from one stream; swapping the loops would change both sequences for a
    // given seed.
    randomSeed(seed);
    if (!p.block)
        return;
    for (std::uint32_t i = 0; i < p.count; ++i)
        p.floatStart[i] = static_cast<float>(randomNext()) * randomScale;
    for (std::uint32_t i = 0; i < p.count; ++i)
        p.intStart[i] = randomNext();
    for (int c = 0; c < randomPoolChannels; ++c) {
        p.floatCursor[c] = p.floatStart;
        p.intCursor[c] = p.intStart;
    }
}

// The cursor moves before it reads: after a reset the first draw is entry 1.
float randomPoolFloat(const char*)
{
    RandomPool& p = randomPool;
    if (!p.block)
        return 0.0f;
    float*& cursor = p.floatCursor[channelIndex(p.floatChannel)];
    // The last pointer is inclusive: after a reset, three entries are read as 1, 2, 0, 1.
    if (++cursor > p.floatLast)
        cursor = p.floatStart;
    return *cursor;
}

float randomPoolSigned(const char* sourceTag)
{
    return 2.0f * (randomPoolFloat(sourceTag) - 0.5f);
}

std::uint32_t randomPoolInt()
{
    RandomPool& p = randomPool;
    if (!p.block)
        return 0;
    std::uint32_t*& cursor = p.intCursor[channelIndex(p.intChannel)];
    if (++cursor > p.intLast)
        cursor = p.intStart;
    return *cursor;
}

void randomPoolFree()
{
    std::free(randomPool.block);
    randomPool = RandomPool{};
}

float randomFloat()
{
    return static_cast<float>(randomNext()) * randomScale;
}

// In (-1, 1]: 1 - 2u never reaches -1.
float randomSignedFloat()
{
    return 1.0f - 2.0f * randomFloat();
}

float vecNormalize(Vector3* out, const Vector3* in)
{
    float lengthSquared = in->x * in->x + in->y * in->y + in->z * in->z;
    // Written as a negated test so that NaN also gives the zero vector.
    if (!(lengthSquared > 0.0f)) {
        *out = Vector3{0.0f, 0.0f, 0.0f};
        return 0.0f;
    }
    float inverse = mathTableInvSqrt(lengthSquared);
    *out = Vector3{in->x * inverse, in->y * inverse, in->z * inverse};
    return mathTableSqrt(lengthSquared);
}

float mathAbs(float x)
{
    return std::fabs(x);
}

float mathHypot(float a, float b)
{
    return mathTableSqrt(a * a + b * b);
}

float mathSign(float x)
{
    if (x < 0.0f)
        return -1.0f;
    if (x > 0.0f)
        return 1.0f;
    return 0.0f;
}

float fastSin(float x)
{
    const SineTable& t = sineTable;
    if (!t.ready || t.count <= 0)
        return std::sin(x);
    float index = t.scale * x;
    if (!(std::fabs(index) < 9.0e18f))
        return t.table[0];  // not finite, or past any whole turn we can count
    std::int64_t i = static_cast<std::int64_t>(index);
    // The remainder keeps the sign, so a negative index is shifted up: with count 1024, -3.7 is
    // cut to -3 and reads entry 1021.
    std::int64_t n = t.count;
    i %= n;
    if (i < 0)
        i += n;
    return t.table[i];
}

float fastCos(float x)
{
    // The sine a quarter turn ahead is the cosine, so one table serves both.
    return fastSin(x + 1.5707964f);
}
