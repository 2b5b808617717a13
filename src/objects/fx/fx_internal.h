// The meaning each effect pool gives the free words of its slots (the
// `extra` words of ObjectSlot, the `effect` words of DecalSlot), shared by
// the effect files and their tests.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"
#include "objects/objects.h"

// The longest ribbon the draw routines take: a strip of this many points
// fills the shared buffer.
constexpr std::int32_t ribbonPointLimit = 667;
// No pool is made with more slots: its sprites then fit one batch.
constexpr std::int32_t fxPoolSlotLimit = 10000;

inline float& slotFloat(ObjectSlot& slot, std::int32_t word)
{
    return slot.extra[word].f;
}
inline std::int32_t& slotInt(ObjectSlot& slot, std::int32_t word)
{
    return slot.extra[word].i;
}
inline float slotFloat(const ObjectSlot& slot, std::int32_t word)
{
    return slot.extra[word].f;
}
inline std::int32_t slotInt(const ObjectSlot& slot, std::int32_t word)
{
    return slot.extra[word].i;
}
inline Vector3 slotVector(const ObjectSlot& slot, std::int32_t word)
{
    return Vector3{slot.extra[word].f, slot.extra[word + 1].f, slot.extra[word + 2].f};
}
inline void setSlotVector(ObjectSlot& slot, std::int32_t word, const Vector3& v)
{
    slot.extra[word].f = v.x;
    slot.extra[word + 1].f = v.y;
    slot.extra[word + 2].f = v.z;
}

// Sprite, spray and trail sparks; light-cannon sprites share the first words.
namespace sparkWord {
constexpr std::int32_t velocity = 0;  // 3 floats
constexpr std::int32_t fade = 3;      // per frame (integer; a float for spray sparks)
constexpr std::int32_t life = 4;      // spray: float
constexpr std::int32_t lift = 5;      // spray: vertical acceleration
constexpr std::int32_t bounce = 6;    // spray: 1 bounces off the strip
}  // namespace sparkWord

// Smoke puffs and floor dust.
namespace puffWord {
constexpr std::int32_t velocity = 0;
constexpr std::int32_t floor = 3;
constexpr std::int32_t spin = 4;
constexpr std::int32_t growth = 5;
constexpr std::int32_t step = 6;
constexpr std::int32_t startAlpha = 7;
constexpr std::int32_t drifting = 8;
constexpr std::int32_t fade = 9;
}  // namespace puffWord

// Pickup glow: the followed object.
namespace glowWord {
constexpr std::int32_t object = 0;  // pool index
constexpr std::int32_t id = 1;
}  // namespace glowWord

// Muzzle sprites: their life in seconds.
namespace muzzleWord {
constexpr std::int32_t life = 0;
}

// Dynamic particles; the per-slot source record lies in the pool's data block.
namespace dynamicWord {
constexpr std::int32_t velocity = 0;
constexpr std::int32_t acceleration = 3;
constexpr std::int32_t growth = 6;
constexpr std::int32_t spin = 7;
constexpr std::int32_t fade = 8;
constexpr std::int32_t life = 9;
constexpr std::int32_t stamp = 10;  // 1 stamps a decal where the particle hits
}  // namespace dynamicWord

// The per-slot emission source record of a dynamic-particle pool (24 bytes).
struct DynamicSource {
    std::int32_t object;  // pool index of the object it follows, -1 none
    std::uint32_t id;
    Vector3 offset;
    std::int32_t pad;
};
static_assert(sizeof(DynamicSource) == 24);

// Light reflections: the group's anchor, in its first slot.
namespace reflectionWord {
constexpr std::int32_t anchor = 0;
}

// Generic pool slots added by fxSlotAddTracked.
namespace trackedWord {
constexpr std::int32_t position = 0;
constexpr std::int32_t size = 3;
}  // namespace trackedWord

// Fog-bank sprites.
namespace fogWord {
constexpr std::int32_t spin = 0;
}

// Feedback sprites; the wobble offsets are effect words 1 and 2, which the
// feedback draw routine reads as its centre offset.
namespace feedbackWord {
constexpr std::int32_t spin = 0;
constexpr std::int32_t age = 1;
constexpr std::int32_t screenOffset = 2;  // 2 floats
constexpr std::int32_t velocity = 4;
constexpr std::int32_t fade = 7;
constexpr std::int32_t flags = 8;
constexpr std::int32_t target = 9;  // fade-in target alpha, 0 none
}  // namespace feedbackWord

// Fire particles.
namespace fireWord {
constexpr std::int32_t spin = 0;
constexpr std::int32_t rise = 1;
constexpr std::int32_t velocityX = 2;
constexpr std::int32_t velocityZ = 3;
constexpr std::int32_t startSize = 4;
constexpr std::int32_t age = 5;
constexpr std::int32_t fade = 6;
constexpr std::int32_t kind = 7;  // 0 flame, 1 smoke
}  // namespace fireWord

// Water drops and foam.
namespace waterWord {
constexpr std::int32_t growth = 0;
constexpr std::int32_t scale = 1;
constexpr std::int32_t velocity = 2;
constexpr std::int32_t spin = 5;
constexpr std::int32_t flags = 6;  // bit 0 no ground effects, bit 2 muddy, bit 3 no foam
constexpr std::int32_t inFlight = 7;
constexpr std::int32_t age = 8;  // frames
constexpr std::int32_t previous = 9;  // 3 floats
constexpr std::int32_t kind = 12;
}  // namespace waterWord

// Light-cannon sprites and muzzles, flamer balls.
namespace weaponWord {
constexpr std::int32_t kind = 0;
constexpr std::int32_t spin = 1;
constexpr std::int32_t velocity = 2;
constexpr std::int32_t fade = 5;
constexpr std::int32_t age = 6;
constexpr std::int32_t frames = 7;  // muzzles: frames left
}  // namespace weaponWord

// Decal quads: corner 0's alpha is the decal's life.
namespace decalWord {
constexpr std::int32_t centre = 0;  // 3 floats
constexpr std::int32_t motion = 3;  // 2 floats: growth, or shimmer speed and stiffness
constexpr std::int32_t rippleFrequency = 5;  // 2 floats, read by the puddle draw
constexpr std::int32_t threshold = 7;
constexpr std::int32_t size = 8;
constexpr std::int32_t burn = 9;      // napalm: burn time left
constexpr std::int32_t shooter = 10;  // napalm: weapon shooter index, -1 none
constexpr std::int32_t flag = 19;     // shiny puddles: 1 ripples (read by the puddle draw)
}  // namespace decalWord
constexpr std::int32_t puddleFrequencyWords = decalWord::rippleFrequency;
constexpr std::int32_t puddleModeWord = decalWord::flag;

// The feedback routine's camera-locked flag of an effect object.
inline std::int32_t& fxCameraLocked(GenObject* object)
{
    return object->word10.i;
}

// Shared by the fire and flamer pools: a 16-byte colour ramp.
struct ColourRamp {
    std::uint8_t start[4];
    std::uint8_t middle[4];
    std::uint8_t end[4];
    float duration;
};
static_assert(sizeof(ColourRamp) == 16);
// The ramp's colour (slot byte order) at an age.
std::uint32_t rampColour(const ColourRamp& ramp, float age);

// The strip-mode bounce of sparks (floor 0.001, restitution 0.7).
void fxBounceStep(Vector3* position, Vector3* velocity);
