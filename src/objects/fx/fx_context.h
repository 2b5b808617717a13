// What every effect family shares: the settings and level values the effects
// read (density, viewport scale, texture slots, wind, water floor, the light
// spheres), the effects' own random stream, slot colour bytes, the angle
// lookup of the rotation table and the kill of a slot.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"
#include "objects/objects.h"

struct Camera;
struct Texture;

// ---- settings and level values ----

// The effects-density percentage of the graphics options (100 at start).
extern float effectsDensity;
// Emissions the density let through since the level started (the event log
// reports it).
extern std::int64_t effectsEmitted;
// The view scale of each player's viewport (1 for one full-screen view),
// by which sprite sizes are divided; the player being drawn is the current
// camera slot.
extern float viewportScale[4];
// 2 halves the plain sprites' height factor.
extern std::int32_t viewportLayout;
// While both are set, sprite sizes are doubled.
extern std::int32_t spriteDoubleSizeFlags[2];
// 1 at normal speed; smoke steps are scaled by it.
extern float slowMotionFactor;
// The first player camera's scale and zoom words: pinned feedback sprites
// are sized and placed by them.
extern float cameraScale;
extern float cameraZoom;

// Numbered texture pointers shared by the effects and the level set-up (slot
// n at index n). The slots hold no reference of their own: the level set-up
// loads and releases them.
constexpr std::int32_t textureSlotCount = 700;
extern Texture* textureSlots[textureSlotCount];
// The texture of a slot, or null for an empty or out-of-range slot.
Texture* textureSlot(std::int32_t index);
// The slots the effects and the level set-up name: sprites of "art/sprites",
// then the sky, the solid sky and the background of the level.
constexpr std::int32_t fxSlotDebrisFire = 50;    // "fire"
constexpr std::int32_t fxSlotSoftSprite = 62;    // "spritebw"
constexpr std::int32_t fxSlotDust = 91;          // "dust"
constexpr std::int32_t fxSlotSparkRed = 119;     // "sparkred"
constexpr std::int32_t fxSlotSparkGray = 122;    // "sparkgray"
constexpr std::int32_t fxSlotShadow = 129;       // "shadow"
constexpr std::int32_t fxSlotSmokeBlack = 133;   // "smokeblack"
constexpr std::int32_t fxSlotMarks = 159;        // "shiny_chrome": the start and finish lines
constexpr std::int32_t fxSlotLinear = 175;       // "photofinish", filtered linearly
constexpr std::int32_t fxSlotMuzzleFlash = 283;  // "muzzleFlash"
constexpr std::int32_t fxSlotMuzzleFlare = 284;  // "muzzleFlare"
constexpr std::int32_t fxSlotMuzzleSpike = 285;  // "muzzleSpike"
constexpr std::int32_t fxSlotSteam = 385;        // "steam"
constexpr std::int32_t fxSlotSkidBlob = 391;     // "skidblob"
constexpr std::int32_t fxSlotSky = 620;          // the level's sky
constexpr std::int32_t fxSlotSkySolid = 621;     // its "_solid" band
constexpr std::int32_t fxSlotBackground = 622;   // the horizon
constexpr std::int32_t fxSlotShiny = 649;        // "shiny"

// The level's effect textures, loaded with the level.
struct EffectTextures {
    Texture* fire[2];
    Texture* halo;
    Texture* rain;
    Texture* waterSpray;
    Texture* foam;
    Texture* lightCannon;
    Texture* napalm;
    Texture* water;  // what shiny puddles reflect while the screen-copy effects are off
};
extern EffectTextures effectTextures;
// The 256 x 256 texture of the screen copy; the speed blur, the feedback
// sprites and the flamer smoke balls sample it.
extern Texture* screenCopyTexture;

// Added to every smoke puff's and flame's step; the level set-up sets it.
extern Vector3 smokeWind;
// Water drops below it count as a hit.
extern float waterFloorHeight;
// The base alpha byte of the muzzle flash and smoke.
extern std::uint8_t effectAlphaByte;
// The first two words of the current level preset: the muzzle smoke colour
// depends on them.
extern std::int32_t levelPresetWords[2];

// The level's light spheres: the decal shadow asks for the nearest.
constexpr std::int32_t levelSphereCount = 100;
struct LevelSphere {
    Vector3 centre;
    float radius;
    std::int32_t enabled;
};
extern LevelSphere levelSpheres[levelSphereCount];

// Sets all of the above to their start values.
void fxContextReset();

// ---- the effects' random stream ----

// Effects draw every random number from a stream of their own, so that what
// is on screen, the density setting or the camera never moves the random pool
// or the engine generator that the race replays from. The level start seeds
// it, so a replay of the same emissions looks the same.
void fxRandomSeed(std::uint32_t seed);
std::uint32_t fxRandomInt();
// [0, 1)
float fxRandomFloat();
// [-1, 1)
float fxRandomSigned();
// True when an emission survives the density thinning. The stream moves by
// one number whatever the density.
bool fxDensityAllows();

// ---- slot helpers ----

// Slot colours are the bytes r, g, b, a in that order in memory.
constexpr std::uint32_t slotRgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (a & 0xFF) << 24;
}
constexpr std::uint8_t slotRed(std::uint32_t c)
{
    return static_cast<std::uint8_t>(c);
}
constexpr std::uint8_t slotGreen(std::uint32_t c)
{
    return static_cast<std::uint8_t>(c >> 8);
}
constexpr std::uint8_t slotBlue(std::uint32_t c)
{
    return static_cast<std::uint8_t>(c >> 16);
}
constexpr std::uint8_t slotAlpha(std::uint32_t c)
{
    return static_cast<std::uint8_t>(c >> 24);
}
constexpr std::uint32_t slotWithAlpha(std::uint32_t c, std::uint32_t a)
{
    return (c & 0x00FFFFFFu) | (a & 0xFF) << 24;
}

// The rotation-table entry (sine, cosine) of an angle in degrees: the integer
// part of angle x 1024 / 360, wrapped to the table. Any angle, however large
// or broken, gives an entry.
std::int32_t rotationIndex(float degrees);

// Marks a slot dead for the next compaction (whole groups for pools with
// several slots per request); a slot outside the used ones is left alone.
void fxSlotKill(GenObject* pool, ObjectSlot* slot);

// Smoothed frame time over the nominal frame period: about 1 at 60 frames
// per second.
float fxFrameRatio();
// The camera being drawn, or null.
Camera* fxRenderCamera();
// The current camera slot, within the slot table.
std::int32_t fxCurrentSlot();

// A pool created once, remembered in a global that its destroy callback
// clears: the global's owner link does that for the pool layer.
void fxRememberPool(GenObject** global, GenObject* pool);
