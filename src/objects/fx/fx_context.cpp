/*
 * Holds the settings and level values the effects share, together with the random stream they draw
 * from. fxContextReset restores the settings, forgets the textures and reseeds the stream. The
 * density test and the random helpers advance one common state, so the order of calls decides the
 * numbers that follow. The other helpers turn out-of-range or missing engine values into usable
 * defaults.
 */
#include "objects/fx/fx_context.h"

#include <cmath>

#include "kit/loop/frame_words.h"
#include "kit/state/camera_words.h"
#include "engine/core/engine.h"

float effectsDensity = 100.0f;
std::int64_t effectsEmitted;
float viewportScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
std::int32_t viewportLayout;
std::int32_t spriteDoubleSizeFlags[2];
float slowMotionFactor = 1.0f;
float cameraScale = 1.0f;
float cameraZoom = 1.0f;
Texture* textureSlots[textureSlotCount];
EffectTextures effectTextures;
Texture* screenCopyTexture;
Vector3 smokeWind;
float waterFloorHeight = -999.0f;
std::uint8_t effectAlphaByte = 64;
std::int32_t levelPresetWords[2];
LevelSphere levelSpheres[levelSphereCount];

namespace {

constexpr float degreesToEntries = 2.8444445f;  // 1024 / 360

// xorshift32; never zero.
std::uint32_t fxState = 0x2081u;

}  // namespace

Texture* textureSlot(std::int32_t index)
{
    return index >= 0 && index < textureSlotCount ? textureSlots[index] : nullptr;
}

void fxContextReset()
{
    effectsDensity = 100.0f;
    for (float& scale : viewportScale)
        scale = 1.0f;
    viewportLayout = 0;
    spriteDoubleSizeFlags[0] = spriteDoubleSizeFlags[1] = 0;
    slowMotionFactor = 1.0f;
    cameraScale = 1.0f;
    cameraZoom = 1.0f;
    for (Texture*& slot : textureSlots)
        slot = nullptr;
    // The pointers are only dropped; no texture is released here.
    effectTextures = EffectTextures{};
    screenCopyTexture = nullptr;
    smokeWind = Vector3{};
    waterFloorHeight = -999.0f;
    effectAlphaByte = 64;
    levelPresetWords[0] = levelPresetWords[1] = 0;
    for (LevelSphere& sphere : levelSpheres)
        sphere = LevelSphere{};
    fxRandomSeed(0x2081u);
}

void fxRandomSeed(std::uint32_t seed)
{
    // Zero is a fixed point of the xorshift: with it as the state, each later draw would be 0.
    fxState = seed ? seed : 0x2081u;
}

std::uint32_t fxRandomInt()
{
    std::uint32_t x = fxState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    fxState = x;
    return x;
}

float fxRandomFloat()
{
    // 24 bits, so that the float never rounds up to 1.
    return static_cast<float>(fxRandomInt() >> 8) * (1.0f / 16777216.0f);
}

float fxRandomSigned()
{
    return 2.0f * (fxRandomFloat() - 0.5f);
}

bool fxDensityAllows()
{
    const float r = fxRandomFloat();
    // At density 25 draws up to 0.25 pass, and at 100 all do since r stays below 1. The first test
    // refuses a draw of exactly 0 at density 0.
    const bool allowed = effectsDensity > 0.0f && effectsDensity * 0.01f >= r;
    if (allowed)
        ++effectsEmitted;
    return allowed;
}

std::int32_t rotationIndex(float degrees)
{
    float t = degrees * degreesToEntries;
    if (!std::isfinite(t))
        return 0;
    // Beyond the range of an integer the angle is first wrapped to whole
    // turns of the table.
    if (std::fabs(t) >= 2147483520.0f)
        t = std::fmod(t, 1024.0f);
    // The mask also wraps negative angles: -90 degrees gives -256, and -256 & 1023 is 768.
    return static_cast<std::int32_t>(t) & 1023;
}

void fxSlotKill(GenObject* pool, ObjectSlot* slot)
{
    objectSlotFree(pool, slot);
}

float fxFrameRatio()
{
    const float period = mainGetFramePeriod();
    return period > 0.0f ? frameTimeSmoothed / period : 1.0f;
}

Camera* fxRenderCamera()
{
    return renderEngine ? renderEngine->currentCamera : nullptr;
}

std::int32_t fxCurrentSlot()
{
    return currentCameraSlot >= 0 && currentCameraSlot < cameraSlotCount ? currentCameraSlot : 0;
}

void fxRememberPool(GenObject** global, GenObject* pool)
{
    *global = pool;
    // A null pool has still been stored, so a create function that tests the global tries again on
    // its next call.
    if (pool)
        pool->ownerSlot = global;
}
