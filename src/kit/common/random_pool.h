// The random pool: numbers drawn in advance from the engine's generator, so a
// replay can re-seed the pool and draw the same sequence again; and the small
// math helpers around it.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

constexpr int randomPoolChannels = 4;
constexpr std::uint32_t randomPoolDefaultSize = 2081;

struct RandomPool {
    std::uint32_t count;
    void* block;  // count floats, then count integers
    float* floatStart;
    float* floatLast;
    float* floatCursor[randomPoolChannels];
    std::uint32_t* intStart;
    std::uint32_t* intLast;
    std::uint32_t* intCursor[randomPoolChannels];
    std::int32_t floatChannel;  // other code selects a channel by writing these
    std::int32_t intChannel;
};
extern RandomPool randomPool;

int randomPoolInit(std::uint32_t n);
void randomPoolReset(std::uint32_t seed);
float randomPoolFloat(const char* sourceTag);
float randomPoolSigned(const char* sourceTag);
std::uint32_t randomPoolInt();
void randomPoolFree();

// Direct draws from the engine's generator.
float randomFloat();
// In (-1, 1].
float randomSignedFloat();

float vecNormalize(Vector3* out, const Vector3* in);
float mathAbs(float x);
float mathHypot(float a, float b);
float mathSign(float x);

// Sine and cosine from the sine table (built by sineTableBuild).
float fastSin(float x);
float fastCos(float x);
