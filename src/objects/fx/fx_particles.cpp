/*
 * Runs short-lived sprite effects: sparks, trails, floor dust, pickup glow, muzzle fire, carried
 * particles and light reflections. A creator builds a pool of slots with its handler and draw
 * routine; an emitter then takes slots and writes their starting values into the free words, and
 * the handler moves, fades and frees them pass by pass. Emitter and handler must read each free
 * word the same way, so a change to the word layout touches both. Where one request takes several
 * slots, the handler steps through whole groups and judges a group by its first slot.
 */
#include <cmath>
#include <cstring>

#include "kit/loop/frame_words.h"
#include "kit/state/camera_words.h"
#include "objects/fx/decal_stamp.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_collision.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_draw.h"
#include "objects/fx/fx_internal.h"
#include "objects/fx/fx_pools.h"
#include "objects/fx/ground_probes.h"
#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/objects.h"

// Null means there is no such pool. The fixed-size creators test their pointer before building,
// and the emitters test it before adding, so an effect whose pool was never made is dropped
// without an error.
GenObject* spriteSparkPool;
GenObject* spraySparkPool;
GenObject* trailSparkPool;
GenObject* floorDustPool;
GenObject* pickupGlowPool;
GenObject* fxGenericPool;
GenObject* dynamicParticlePool;
GenObject* decalStampPool;
GenObject* muzzleFxRecord;
// Only the colour bytes of these two tints matter: the emitters replace the alpha of 0 for each
// sprite they add.
std::uint32_t sparkColour = slotRgba(127, 127, 127, 0);
std::uint32_t dustColour = slotRgba(127, 127, 127, 0);

namespace {

// Taken off the vertical velocity once per handler pass for sprite and trail sparks, with no frame
// ratio. Spray sparks use their own lift word instead, scaled by the ratio.
constexpr float gravityStep = 0.0003611111f;
constexpr float bounceFloor = 0.001f;
constexpr float bounceDamping = 0.7f;
constexpr std::int32_t trailLength = 5;
constexpr std::int32_t sparkFade = 2;
constexpr std::int32_t trailFade = 10;
constexpr float sparkRadius = 100.0f;
constexpr float glowRadius = 1000.0f;
constexpr float dustRadius = 3000.0f;
constexpr float genericRadius = 500.0f;
constexpr float glowFollow = 0.03f;
constexpr float glowTurn = 0.2f;
constexpr float dustDrag = 0.9f;
constexpr std::int32_t muzzleRequests = 4;
constexpr std::int32_t muzzleRow = 3;
constexpr std::int32_t muzzleStateList = 35;
constexpr std::int32_t muzzleRenderList = 25;
constexpr float muzzleRadius = 100.0f;
constexpr float reflectionTop = 0.175f;
constexpr float reflectionStep = 0.23333333f;

// The kinds of the muzzle record's data block.
struct MuzzleRecord {
    // A pool pointer here can be null, so the emitter tests each one by itself and still shows the
    // remaining parts.
    GenObject* flame;
    GenObject* smoke;
    GenObject* flash;
};

// Returned signed, so that callers can subtract a fade and compare without wrapping below zero.
std::int32_t headAlpha(const ObjectSlot& slot)
{
    return slotAlpha(slot.colour);
}

// Clamps to 0..255 before packing. A fade may overshoot: alpha 1 less 2 gives -1, which is stored
// as 0 instead of wrapping to a bright value.
void setAlpha(ObjectSlot& slot, std::int32_t alpha)
{
    slot.colour = slotWithAlpha(slot.colour, static_cast<std::uint32_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha));
}

Vector3 jitter(const Vector3& base, float spread)
{
    // Uniform in (-spread, +spread] on each axis.
    const float x = -fxRandomSigned() * spread;
    // Each axis has its own statement, so three random numbers are drawn per call, in the order x,
    // y, z.
    const float y = -fxRandomSigned() * spread;
    const float z = -fxRandomSigned() * spread;
    return Vector3{base.x + x, base.y + y, base.z + z};
}

void addScaled(Vector3& v, const Vector3& d, float k)
{
    v.x += d.x * k;
    v.y += d.y * k;
    v.z += d.z * k;
}

void destroyMuzzleRecord(GenObject*) {}

}  // namespace

// The velocity is the distance covered in one call. Sprite and trail sparks pass their stored
// velocity, while spray sparks pass a step already multiplied by the frame ratio. Both arguments
// are updated in place.
void fxBounceStep(Vector3* position, Vector3* velocity)
{
    particleMoveBounce(position, velocity, bounceFloor, bounceDamping, 1);
}

// ---- creators ----

void spriteSparkPoolCreate(const Vector3* position, std::int32_t textureIndex)
{
    // A second call keeps the pool that exists, and its new position and texture are ignored. The
    // spray, trail and dust creators follow the same rule.
    if (spriteSparkPool)
        return;
    fxRememberPool(&spriteSparkPool, fxPoolMake(position, spriteSparkCode, fxDrawSpark, 400, 1,
                                                textureSlot(textureIndex), "spriteSparkCode", 0, sparkRadius));
}

void spriteSpraySparkPoolCreate(const Vector3* position, std::int32_t textureIndex)
{
    if (spraySparkPool)
        return;
    fxRememberPool(&spraySparkPool, fxPoolMake(position, spriteSpraySparkCode, fxDrawSpark, 200, 1,
                                               textureSlot(textureIndex), "spriteSpraySparkCode", 0, sparkRadius));
}

void spriteTrailSparkPoolCreate(const Vector3* position, std::int32_t textureIndex)
{
    if (trailSparkPool)
        return;
    // The capacity counts slots, not trails: 500 slots at 5 per request hold 100 trails.
    fxRememberPool(&trailSparkPool,
                   fxPoolMake(position, spriteTrailSparkCode, fxDrawTrail, 500, trailLength,
                              textureSlot(textureIndex), "spriteTrailSparkCode", 0, sparkRadius));
}

void floorDustPoolCreate(const Vector3* position, std::int32_t textureIndex)
{
    if (floorDustPool)
        return;
    fxRememberPool(&floorDustPool, fxPoolMake(position, floorDustCode, fxDrawSprite, 300, 1,
                                              textureSlot(textureIndex), "floorDustCode", 22, dustRadius));
}

GenObject* pickupGlowCreate(std::int32_t count, std::int32_t textureIndex)
{
    // Unlike the spark creators this one has no guard, so each call builds another pool. If that
    // fails, the remembered pointer is left as it was and the caller gets null.
    GenObject* pool = fxPoolMake(&levelWorldCentre, pickupGlowCode, fxDrawSprite, count, 1,
                                 textureSlot(textureIndex), "pickupGlowCode", 23, glowRadius);
    if (pool)
        fxRememberPool(&pickupGlowPool, pool);
    return pool;
}

GenObject* spriteMuzzleFxCreate(std::int32_t n, std::int32_t flashTexture, std::int32_t flameTexture,
                                std::int32_t smokeTexture)
{
    // The smoke pool is the largest, at 3 * 4 = 12 slots for each unit of n. The limit is
    // therefore 10000 / 12 = 833, which gives 9996 slots; 834 would need 10008.
    if (n <= 0 || n > fxPoolSlotLimit / (muzzleRow * muzzleRequests))
        return nullptr;
    GenObject* record = objectCreateNamed(&levelWorldCentre, -1, objKindCode, nullptr, "spriteMuzzleFxCode");
    auto* data = record ? static_cast<MuzzleRecord*>(objectAllocData(record, sizeof(MuzzleRecord))) : nullptr;
    if (!data) {
        objectDestroy(record);
        return nullptr;
    }
    record->destroyCallback = destroyMuzzleRecord;
    // Builds one of the three pools. All of them share one handler, which tells strips from single
    // sprites by the slots per request: 3 for flame and smoke, 1 for the flash.
    auto pool = [&](std::int32_t capacity, std::int32_t perRequest, ObjectCode draw, std::int32_t texture) {
        GenObject* p = fxPoolMake(&levelWorldCentre, spriteMuzzleFxCode, draw, capacity, perRequest,
                                  textureSlot(texture), "spriteMuzzleFxCode", muzzleRenderList, muzzleRadius);
        objectSetStateList(p, muzzleStateList);
        return p;
    };
    data->flame = pool(muzzleRow * n, muzzleRow, fxDrawStrip, flameTexture);
    data->smoke = pool(muzzleRow * muzzleRequests * n, muzzleRow, fxDrawStrip, smokeTexture);
    data->flash = pool(n, 1, fxDrawSprite, flashTexture);
    fxRememberPool(&muzzleFxRecord, record);
    return record;
}

GenObject* dynamicParticlePoolCreate(const Vector3* position, float radius, std::int32_t textureIndex,
                                     std::int32_t count)
{
    GenObject* pool = fxPoolMake(position, dynamicParticleCode, fxDrawSprite, count, 1, textureSlot(textureIndex),
                                 "dynamicParticleCode", 22, radius);
    if (!pool)
        return nullptr;
    auto* sources = static_cast<DynamicSource*>(
        objectAllocData(pool, static_cast<std::int32_t>(sizeof(DynamicSource)) * count));
    // The handler needs one source record per slot, so a pool without its block is given up whole.
    if (!sources) {
        objectDestroy(pool);
        return nullptr;
    }
    // Pool index 0 can name a real object, so "follows nothing" has to be written as -1. The
    // handler takes any index of 0 or more as a source to look up.
    for (std::int32_t i = 0; i < count; ++i)
        sources[i].object = -1;
    fxRememberPool(&dynamicParticlePool, pool);
    return pool;
}

GenObject* lightReflectionsCreate(const Vector3* position, float radius, std::int32_t textureIndex,
                                  std::int32_t count)
{
    // Each reflection takes three slots, so 3333 is the most that fit under the limit (9999
    // slots); 3334 would need 10002.
    if (count <= 0 || count > fxPoolSlotLimit / muzzleRow)
        return nullptr;
    return fxPoolMake(position, lightReflectionsCode, fxDrawStrip, muzzleRow * count, muzzleRow,
                      textureSlot(textureIndex), "lightReflectionsCode", 30, radius);
}

std::int32_t fxPoolCreate(std::int32_t count)
{
    // This pool has no handler, so nothing ages or moves its slots from pass to pass; whoever adds
    // a slot has to look after it. The caller gets the pool index instead of a pointer, or -1 on
    // failure.
    GenObject* pool =
        fxPoolMake(&levelWorldCentre, nullptr, fxDrawHalo, count, 1, effectTextures.halo, "fx", 0, genericRadius);
    if (!pool)
        return -1;
    fxRememberPool(&fxGenericPool, pool);
    return pool->poolIndex;
}

// ---- emitters ----

void spriteSparkEmit(const Vector3* position, const Vector3* baseVelocity, float size, float spread,
                     std::int32_t count)
{
    if (!fxDensityAllows() || !spriteSparkPool || !position)
        return;
    // A null base velocity stands for rest, so the sparks then move by the random spread alone.
    const Vector3 base = baseVelocity ? *baseVelocity : Vector3{};
    for (std::int32_t i = 0; i < count; ++i) {
        // Alpha starts between 127 and 190, which staggers the deaths within a burst. At a fade of
        // 2, a spark starting at 127 reaches 1 after 63 passes and is freed on the 64th; one
        // starting at 190 is freed on the 95th.
        const std::uint32_t colour = slotWithAlpha(sparkColour, 127 + (fxRandomInt() & 63));
        const std::int32_t index = objectSlotAddOne(spriteSparkPool, position, size, 0.0f, &colour);
        // No slot could be had, so the rest of the burst is dropped; sparks already added stay.
        if (index < 0)
            return;
        ObjectSlot& slot = spriteSparkPool->slots[index];
        setSlotVector(slot, sparkWord::velocity, jitter(base, spread));
        slotInt(slot, sparkWord::fade) = sparkFade;
    }
}

void spriteTrailSparkEmit(const Vector3* position, const Vector3* baseVelocity, float size, float spread,
                          std::int32_t count, std::uint32_t colour)
{
    if (!position)
        return;
    const Vector3 base = baseVelocity ? *baseVelocity : Vector3{};
    for (std::int32_t i = 0; i < count && trailSparkPool; ++i) {
        const std::uint32_t head = slotWithAlpha(colour, 127 + (fxRandomInt() & 63));
        // One request yields five consecutive slots, all at the starting position; the handler
        // spreads them out later. Only the first slot carries velocity and fade.
        const std::int32_t first = objectSlotAdd(trailSparkPool, position, size, &head);
        if (first < 0)
            return;
        ObjectSlot* slots = trailSparkPool->slots + first;
        // Alpha falls linearly from head to tail in integer steps: 127, 101, 76, 50, 25. The
        // handler uses the same formula, so the shape of the fade stays the same from the first
        // pass on.
        for (std::int32_t k = 0; k < trailLength; ++k)
            setAlpha(slots[k], 127 * (trailLength - k) / trailLength);
        setSlotVector(slots[0], sparkWord::velocity, jitter(base, spread));
        slotInt(slots[0], sparkWord::fade) = trailFade;
    }
}

void floorDustEmit(const Vector3* position, const Vector3* velocity, float size, float growth, float spread,
                   std::int32_t alpha, std::int32_t fade)
{
    if (!floorDustPool || !position)
        return;
    // The scatter is applied to a copy and only in x and z, so the puff keeps the caller's height.
    // The floor height below is then looked up at the scattered point.
    Vector3 at = *position;
    at.x += -fxRandomSigned() * spread;
    at.z += -fxRandomSigned() * spread;
    const std::int32_t start = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    const std::uint32_t colour = slotWithAlpha(dustColour, static_cast<std::uint32_t>(start));
    const float spin = -fxRandomSigned() * 4.0f;
    const float angle = fxRandomFloat() * 359.0f;
    const std::int32_t index = objectSlotAddOne(floorDustPool, &at, size, angle, &colour);
    if (index < 0)
        return;
    ObjectSlot& slot = floorDustPool->slots[index];
    setSlotVector(slot, puffWord::velocity, velocity ? *velocity : Vector3{});
    slotFloat(slot, puffWord::floor) = groundHeightAt(&at);
    slotFloat(slot, puffWord::spin) = spin;
    slotFloat(slot, puffWord::growth) = growth;
    slotInt(slot, puffWord::step) = 0;
    // The clamped alpha is kept beside the colour, because the alpha in the colour changes as the
    // puff fades.
    slotInt(slot, puffWord::startAlpha) = start;
    slotInt(slot, puffWord::drifting) = 1;
    slotInt(slot, puffWord::fade) = fade < 0 ? 0 : fade > 255 ? 255 : fade;
}

void spriteMuzzleFxEmit(GenObject* record, const Vector3* position, const Vector3* direction, float flashSize,
                        float smokeSize, float flameSize, float flameStep, float smokeStep)
{
    // A record with id 0 counts as gone, and its data is not touched.
    const auto* data = record && record->id ? static_cast<const MuzzleRecord*>(record->data) : nullptr;
    if (!data || !position)
        return;
    const float life = mainGetFramePeriod();
    const std::uint32_t base = effectAlphaByte;
    if (flashSize != 0.0f && data->flash) {
        // The flash takes a dimmer, warmer colour and less alpha when a flame is drawn with it.
        const std::uint32_t colour =
            flameSize != 0.0f ? slotRgba(90, 80, 70, base + 30) : slotRgba(100, 100, 100, base + 63);
        const std::int32_t index =
            objectSlotAddOne(data->flash, position, flashSize, fxRandomFloat() * 359.0f, &colour);
        if (index >= 0)
            slotFloat(data->flash->slots[index], muzzleWord::life) = life;
    }
    // A row of three strip points from the position along the direction.
    auto row = [&](GenObject* pool, float size, float step, std::uint32_t colour) {
        const std::int32_t first = objectSlotAdd(pool, position, size, &colour);
        if (first < 0)
            return false;
        for (std::int32_t k = 0; k < muzzleRow; ++k) {
            ObjectSlot& slot = pool->slots[first + k];
            // The request puts all three points at the same position, and this moves them 0, 1 and
            // 2 steps along the direction. With no direction they stay together.
            if (direction)
                addScaled(slot.position, *direction, step * static_cast<float>(k));
            // Gives 0, 0.5 and 1 along the row, so its three points span the full range from end
            // to end. The effect words hold this as two pairs, (0, v) and (1, v).
            const float v = 0.5f * static_cast<float>(k);
            slot.effect[0].f = 0.0f;
            slot.effect[1].f = v;
            slot.effect[2].f = 1.0f;
            slot.effect[3].f = v;
            slotFloat(slot, muzzleWord::life) = life;
        }
        return true;
    };
    // A flame needs a direction, while smoke is emitted without one too. The same row is added up
    // to four times at the same place, so the copies overlap; the loop stops at the first request
    // that fails.
    if (flameSize != 0.0f && direction && data->flame) {
        for (std::int32_t i = 0; i < muzzleRequests; ++i) {
            if (!row(data->flame, flameSize, flameStep, slotRgba(127, 127, 127, 45)))
                break;
        }
    }
    if (smokeSize != 0.0f && data->smoke) {
        std::uint32_t rgb = slotRgba(127, 124, 124, 0);
        // The level preset only changes the smoke's tint; its alpha comes from the effect alpha
        // byte in every case.
        if (levelPresetWords[0])
            rgb = levelPresetWords[1] >= 2 ? slotRgba(100, 100, 100, 0) : slotRgba(75, 75, 100, 0);
        row(data->smoke, smokeSize, smokeStep, slotWithAlpha(rgb, base));
    }
}

std::int32_t fxSlotAddTracked(GenObject* pool, const Vector3* position, float size, const std::uint32_t* colour)
{
    if (!pool || !position)
        return -1;
    const std::int32_t index = objectSlotAddOne(pool, position, size, 0.0f, colour);
    if (index < 0)
        return -1;
    ObjectSlot& slot = pool->slots[index];
    // Position and size are also copied into the free words, so the values given here can still be
    // read after the slot's own fields change.
    setSlotVector(slot, trackedWord::position, *position);
    slotFloat(slot, trackedWord::size) = size;
    // Acts on the whole pool, not just the new slot: any radius the pool was made with is replaced
    // by 500.
    pool->radius = pool->boundingRadius = genericRadius;
    return index;
}

std::int32_t nearestSphereQuery(const Vector3* point, float extraRadius, float* factor)
{
    // Finds the sphere with the nearest centre among those whose radius, widened by extraRadius,
    // holds the point. Nearest is measured to the centre, so a small sphere can win over a large
    // one that holds the point deeper. With a null point or no match the result is -1 and the
    // factor 0.
    std::int32_t best = -1;
    float bestDistance = 10000.0f;
    for (std::int32_t i = 0; point && i < levelSphereCount; ++i) {
        const LevelSphere& sphere = levelSpheres[i];
        if (!sphere.enabled || !(sphere.radius > 0.1f))
            continue;
        const float dx = point->x - sphere.centre.x;
        const float dy = point->y - sphere.centre.y;
        const float dz = point->z - sphere.centre.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The strict comparison keeps the lower index when two centres are equally far away.
        if (d < bestDistance && d < sphere.radius + extraRadius) {
            best = i;
            bestDistance = d;
        }
    }
    if (factor) {
        *factor = 0.0f;
        if (best >= 0) {
            // Falls from 1 at the centre to 0 at the widened edge. With radius 4, extraRadius 1
            // and a distance of 2 it is 1 - 2 / 5 = 0.6.
            const float f = 1.0f - bestDistance / (levelSpheres[best].radius + extraRadius);
            *factor = f > 0.0f ? f : 0.0f;
        }
    }
    return best;
}

// ---- handlers ----

void spriteSparkCode(GenObject* pool)
{
    if (fxKillAllWhenSuppressed(pool))
        return;
    for (std::int32_t i = 0; i < pool->slotsUsed; ++i) {
        ObjectSlot& slot = pool->slots[i];
        // slotsUsed covers freed slots as well as live ones, so each handler that ages slots has
        // to skip those with the free stamp.
        if (slot.freeStamp == objectSlotFreeStamp)
            continue;
        Vector3 velocity = slotVector(slot, sparkWord::velocity);
        velocity.y -= gravityStep;
        fxBounceStep(&slot.position, &velocity);
        setSlotVector(slot, sparkWord::velocity, velocity);
        const std::int32_t fade = slotInt(slot, sparkWord::fade);
        // Alpha doubles as the spark's remaining life. A spark whose alpha equals the fade is
        // freed now instead of being kept for a pass at alpha 0.
        if (headAlpha(slot) > fade) {
            setAlpha(slot, headAlpha(slot) - fade);
        } else {
            setAlpha(slot, 0);
            fxSlotKill(pool, &slot);
        }
    }
}

void spriteTrailSparkCode(GenObject* pool)
{
    if (fxKillAllWhenSuppressed(pool))
        return;
    const std::int32_t m = pool->slotsPerRequest;
    // A group size of 0 would never advance the loop below.
    if (m < 1)
        return;
    for (std::int32_t first = 0; first + m <= pool->slotsUsed; first += m) {
        ObjectSlot* slots = pool->slots + first;
        if (slots[0].freeStamp == objectSlotFreeStamp)
            continue;
        const std::int32_t fade = slotInt(slots[0], sparkWord::fade);
        // At a fade of 10 the head goes from 127 to 7 in 12 passes, and the thirteenth frees the
        // trail.
        if (headAlpha(slots[0]) > fade) {
            const std::int32_t alpha = headAlpha(slots[0]) - fade;
            // Runs from the tail forwards, so each point takes the old position of the one before
            // it; the other direction would copy the head into all of them. The head must move
            // only afterwards, which leaves its old position in the second point.
            for (std::int32_t k = m - 1; k > 0; --k)
                slots[k].position = slots[k - 1].position;
            for (std::int32_t k = 0; k < m; ++k)
                setAlpha(slots[k], alpha * (m - k) / m);
            Vector3 velocity = slotVector(slots[0], sparkWord::velocity);
            velocity.y -= gravityStep;
            fxBounceStep(&slots[0].position, &velocity);
            setSlotVector(slots[0], sparkWord::velocity, velocity);
        } else {
            setAlpha(slots[0], 0);
            fxSlotKill(pool, &slots[0]);
        }
    }
}

void spriteSpraySparkCode(GenObject* pool)
{
    const float ratio = fxFrameRatio();
    for (std::int32_t i = 0; i < pool->slotsUsed; ++i) {
        ObjectSlot& slot = pool->slots[i];
        if (slot.freeStamp == objectSlotFreeStamp)
            continue;
        const float fade = slotFloat(slot, sparkWord::fade);
        // Tests the whole-number alpha against the unscaled fade, so the spark ends just before it
        // would fade out, whatever the frame ratio.
        if (!(static_cast<float>(headAlpha(slot)) > fade)) {
            fxSlotKill(pool, &slot);
            continue;
        }
        // Life is kept as a float because a scaled fade can be less than 1 and would be lost in
        // the integer alpha. With fade 1.5 and ratio 0.5, a life of 100 becomes 99.25 and then
        // 98.5, shown as alpha 99 and 98.
        float life = slotFloat(slot, sparkWord::life) - fade * ratio;
        if (!(life > 0.0f))
            life = 0.0f;
        slotFloat(slot, sparkWord::life) = life;
        setAlpha(slot, static_cast<std::int32_t>(life));
        Vector3 velocity = slotVector(slot, sparkWord::velocity);
        velocity.y += ratio * slotFloat(slot, sparkWord::lift);
        Vector3 step{velocity.x * ratio, velocity.y * ratio, velocity.z * ratio};
        if (slotInt(slot, sparkWord::bounce)) {
            // The bounce works on the scaled step, so its result has to be turned back into a
            // velocity. Only the direction is taken from the bounced step; the length is the one
            // measured before. With a length of 5 and a returned step of length 2, k is 2.5 and
            // the speed is 5 again. A step of length 0 gives a zero velocity and avoids the
            // division.
            const float length = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
            fxBounceStep(&slot.position, &step);
            const float stepLength = std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z);
            const float k = stepLength > 0.0f ? length / stepLength : 0.0f;
            velocity = Vector3{step.x * k, step.y * k, step.z * k};
        } else {
            addScaled(slot.position, step, 1.0f);
        }
        setSlotVector(slot, sparkWord::velocity, velocity);
    }
}

void floorDustCode(GenObject* pool)
{
    for (std::int32_t i = 0; i < pool->slotsUsed; ++i) {
        ObjectSlot& slot = pool->slots[i];
        if (slot.freeStamp == objectSlotFreeStamp)
            continue;
        const std::int32_t fade = slotInt(slot, puffWord::fade);
        if (headAlpha(slot) < fade) {
            fxSlotKill(pool, &slot);
            continue;
        }
        std::int32_t& step = slotInt(slot, puffWord::step);
        // The puff moves before the drag is applied, so the steps run v, 0.9v, 0.81v and so on,
        // and the whole drift approaches ten times the starting velocity. Nothing here is scaled
        // by the frame ratio.
        if (slotInt(slot, puffWord::drifting)) {
            Vector3 velocity = slotVector(slot, puffWord::velocity);
            addScaled(slot.position, velocity, 1.0f);
            setSlotVector(slot, puffWord::velocity, Vector3{velocity.x * dustDrag, velocity.y * dustDrag,
                                                              velocity.z * dustDrag});
            slot.angle += slotFloat(slot, puffWord::spin);
            slot.size += slotFloat(slot, puffWord::growth);
            // Fades on odd steps only, which halves the rate. Alpha 100 with a fade of 10 loses
            // its first 10 on the second pass, reaches 0 on the twentieth and is freed on the
            // next.
            if (step & 1)
                setAlpha(slot, headAlpha(slot) - fade);
        }
        ++step;
    }
}

void pickupGlowCode(GenObject* pool)
{
    const float ratio = fxFrameRatio();
    const Vector3& eye = cameraSlots[0].eye;
    for (std::int32_t i = 0; i < pool->slotsUsed; ++i) {
        ObjectSlot& slot = pool->slots[i];
        if (slot.freeStamp == objectSlotFreeStamp)
            continue;
        const GenObject* followed = objectFromIndex(slotInt(slot, glowWord::object));
        // Pool indices can be reused, so the stored id must still match; otherwise the glow would
        // jump to whatever object now holds that index.
        if (!followed || followed->id == 0 ||
            followed->id != static_cast<std::uint32_t>(slotInt(slot, glowWord::id))) {
            fxSlotKill(pool, &slot);
            continue;
        }
        const Vector3 previous = slot.position;
        // Sets the glow at the object, pushed away from the camera by 3 percent of its last offset
        // from the eye. With the eye at x 0 and the object at x 10, a glow at 10 moves to 10.3 and
        // settles near 10.31. The last position must be read before it is overwritten.
        slot.position = Vector3{followed->position.x + glowFollow * (previous.x - eye.x),
                                followed->position.y + glowFollow * (previous.y - eye.y),
                                followed->position.z + glowFollow * (previous.z - eye.z)};
        slot.angle += glowTurn * ratio;
    }
}

void spriteMuzzleFxCode(GenObject* pool)
{
    const std::int32_t m = pool->slotsPerRequest > 0 ? pool->slotsPerRequest : 1;
    const bool suppressed = startupFramesFlag != 0;
    for (std::int32_t first = 0; first + m <= pool->slotsUsed; first += m) {
        ObjectSlot* group = pool->slots + first;
        if (group[0].freeStamp == objectSlotFreeStamp)
            continue;
        // A group gets through this test once: the pass sets its alpha to 0, so the next pass
        // frees it even if some life is left. During startup frames every live group is freed at
        // once.
        if (!suppressed && slotFloat(group[0], muzzleWord::life) > 0.0f && headAlpha(group[0]) > 0) {
            for (std::int32_t k = 0; k < m; ++k) {
                slotFloat(group[k], muzzleWord::life) -= frameTimeSmoothed;
                setAlpha(group[k], 0);
            }
        } else {
            fxSlotKill(pool, &group[0]);
        }
    }
}

namespace {

// A landed particle leaves its mark in the particle's colour: held 180
// frames, then faded by 1 a frame, growing by 0.002 a frame meanwhile. The
// stamp keeps its two words apart from the temporary decal's hold and fade,
// so they are set here; without them the mark would never fade and grow
// without end.
void stampLanding(const ObjectSlot& slot, const Vector3 triangle[3])
{
    constexpr std::int32_t hold = 180;
    constexpr std::int32_t fade = 1;
    constexpr float growth = 0.002f;
    // With no stamp pool the particle still ends at the surface, but leaves no mark.
    if (!decalStampPool)
        return;
    const std::uint32_t colour = slot.colour;
    DecalSlot* mark = decalStampOnTriangle(decalStampPool, slot.size, &slot.position, triangle, &colour, hold, fade,
                                           growth);
    if (!mark)
        return;
    mark->effect[tempDecalHold].i = hold;
    mark->effect[tempDecalFade].i = fade;
    mark->state = 1;
}

}  // namespace

void dynamicParticleCode(GenObject* pool)
{
    const float ratio = fxFrameRatio();
    auto* sources = static_cast<DynamicSource*>(pool->data);
    for (std::int32_t i = 0; i < pool->slotsUsed; ++i) {
        ObjectSlot& slot = pool->slots[i];
        if (slot.freeStamp == objectSlotFreeStamp)
            continue;
        // Life is a float and alpha is its whole part, so fades of less than 1 per pass still add
        // up.
        float life = slotFloat(slot, dynamicWord::life) - slotFloat(slot, dynamicWord::fade) * ratio;
        if (!(life > 0.0f)) {
            fxSlotKill(pool, &slot);
            continue;
        }
        slotFloat(slot, dynamicWord::life) = life;
        setAlpha(slot, static_cast<std::int32_t>(life));
        Vector3 velocity = slotVector(slot, dynamicWord::velocity);
        addScaled(velocity, slotVector(slot, dynamicWord::acceleration), ratio);
        setSlotVector(slot, dynamicWord::velocity, velocity);
        // Taken before the particle's own motion and before the carry from its source, so the
        // collision line below covers the full path of this pass.
        const Vector3 from = slot.position;
        addScaled(slot.position, velocity, ratio);
        // A live source carries its particles along with it.
        if (sources && sources[i].object >= 0) {
            const GenObject* source = objectFromIndex(sources[i].object);
            // The id guards against an index that now belongs to another object. When the source
            // is gone the record is set to -1, and the particle flies on by its own velocity.
            if (source && source->id && source->id == sources[i].id) {
                // The offset word holds the source's position from the last pass, so adding the
                // new position and subtracting the old one moves the particle by the source's own
                // motion. A source going from x 10 to x 12 carries it by 2.
                addScaled(slot.position, source->position, 1.0f);
                addScaled(slot.position, sources[i].offset, -1.0f);
                sources[i].offset = source->position;
            } else {
                sources[i].object = -1;
            }
        }
        slot.size += slotFloat(slot, dynamicWord::growth) * ratio;
        slot.angle += slotFloat(slot, dynamicWord::spin) * ratio;
        Vector3 hit;
        Vector3 normal;
        Vector3 triangle[3];
        // The world test is made only for particles that stamp; others pass through surfaces. The
        // slot is moved to the hit point first, as the mark reads its position, size and colour
        // from there, and is freed last.
        if (slotInt(slot, dynamicWord::stamp) && fxLineHitWorld(from, slot.position, &hit, &normal, triangle)) {
            slot.position = hit;
            stampLanding(slot, triangle);
            fxSlotKill(pool, &slot);
        }
    }
}

void decalStampPoolRemember(GenObject* pool)
{
    fxRememberPool(&decalStampPool, pool);
}

void lightReflectionsCode(GenObject* pool)
{
    const std::int32_t m = pool->slotsPerRequest;
    if (m < 1)
        return;
    for (std::int32_t first = 0; first + m <= pool->slotsUsed; first += m) {
        ObjectSlot* group = pool->slots + first;
        // The anchor in the first slot is the only input. Position, size, colour and effect words
        // are rebuilt from it on each pass, so a change made directly to those fields does not
        // last.
        const Vector3 anchor = slotVector(group[0], reflectionWord::anchor);
        for (std::int32_t k = 0; k < m; ++k) {
            ObjectSlot& slot = group[k];
            // The anchor's height is negated and the three points are hung around it, at 0.175,
            // about -0.058 and about -0.292 from -anchor.y.
            slot.position = Vector3{anchor.x, -anchor.y + reflectionTop - reflectionStep * static_cast<float>(k),
                                    anchor.z};
            slot.size = 1.0f;
            slot.colour = slotRgba(127, 127, 127, 127);
            const float v = 0.5f * static_cast<float>(k);
            slot.effect[0].f = 0.0f;
            slot.effect[1].f = v;
            slot.effect[2].f = 1.0f;
            slot.effect[3].f = v;
        }
    }
}
