/*
 * Emits and steps the particles of the fire and water pools, which fxDrawSprite draws. The emit
 * routines claim a slot and fill its extra words; the step routines, handed to fxPoolMake with
 * each pool, then move, recolour and kill the slots. Spray drops and foam share waterParticleStep
 * for hits against the world, and a spray drop that lands or reaches the landed age spawns foam
 * through foamEmit. The pools are reached through globals that their destroy callbacks clear, so
 * they must be created before emitting, and emitting without them does nothing.
 */
#include <cmath>
#include <initializer_list>

#include "kit/loop/frame_words.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_collision.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_draw.h"
#include "objects/fx/fx_internal.h"
#include "objects/fx/fx_pools.h"
#include "objects/fx/ground_probes.h"
#include "objects/level.h"
#include "objects/objects.h"

GenObject* firePools[2];
GenObject* waterSprayManager;
GenObject* waterFoamPool;

namespace {

constexpr ColourRamp flameRamp{{127, 80, 40, 64}, {127, 60, 0, 32}, {80, 0, 0, 0}, 1.0f};
constexpr ColourRamp smokeRamp{{0, 0, 0, 0}, {0, 0, 0, 32}, {0, 0, 0, 0}, 4.0f};
constexpr float fireRadius = 5000.0f;
constexpr float fireShrink = 0.99f;
constexpr float fireDrag = 0.95f;
constexpr float fireRise = 0.03f;
constexpr float ageStep = 0.04f;

constexpr float waterRadius = 1000.0f;
// Turns the frame time into a step factor: 0.0166 gives 1, and twice that gives 2. The spray uses
// it; the foam moves by fixed amounts per call.
constexpr float frameScale = 60.240963f;
constexpr float dropGravity = 0.0003611111f;
constexpr float foamGravity = 0.0002124183f;
constexpr std::int32_t landedAge = 50;
constexpr std::int32_t flagNoGround = 1;
constexpr std::int32_t flagMuddy = 4;
constexpr std::int32_t flagNoFoam = 8;

// The manager and foam pools' data block: the manager and its id when made.
struct WaterLink {
    // Both are compared, because a later object could occupy the same address but would carry
    // another id.
    GenObject* manager;
    std::uint32_t managerId;
};

void clearFirePools(GenObject*)
{
    // Losing either pool clears both pointers, so fireEmit stops and firePoolsCreate may run
    // again.
    firePools[0] = firePools[1] = nullptr;
}

void clearWaterPools(GenObject*)
{
    waterSprayManager = waterFoamPool = nullptr;
}

std::int32_t alphaOf(const ObjectSlot& slot)
{
    return slotAlpha(slot.colour);
}

void setAlpha(ObjectSlot& slot, std::int32_t alpha)
{
    // Clamped before the cast, so a negative alpha becomes 0 rather than a huge unsigned value.
    slot.colour = slotWithAlpha(slot.colour, static_cast<std::uint32_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha));
}

bool managerGone(const GenObject* pool)
{
    const auto* link = static_cast<const WaterLink*>(pool->data);
    return !link || !link->manager || link->manager->id != link->managerId;
}

Vector3 normalised(const Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector stays zero instead of dividing by zero.
    return length > 0.0f ? Vector3{v.x / length, v.y / length, v.z / length} : Vector3{};
}

}  // namespace

// Blends start to middle over the first half of the duration and middle to end over the second,
// holding the end colours outside it. With flameRamp at age 0.25, t is 0.5, giving 127, 70, 20 and
// alpha 48.
std::uint32_t rampColour(const ColourRamp& ramp, float age)
{
    const std::uint8_t* from = ramp.start;
    const std::uint8_t* to = ramp.start;
    float t = 0.0f;
    // Written as a negation so that a NaN age takes the start colour too.
    if (!(age > 0.0f)) {
        from = to = ramp.start;
    } else if (age > ramp.duration) {
        from = to = ramp.end;
    } else {
        const float f = age / ramp.duration;
        if (f < 0.5f) {
            from = ramp.start;
            to = ramp.middle;
            t = 2.0f * f;
        } else {
            from = ramp.middle;
            to = ramp.end;
            t = 2.0f * (f - 0.5f);
        }
    }
    // The difference is taken as a signed int, so falling channels work; the blend itself stays
    // between two byte values, so the unsigned cast is in range.
    std::uint32_t c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = static_cast<std::uint32_t>(static_cast<float>(from[i]) +
                                          static_cast<float>(to[i] - from[i]) * t);
    return slotRgba(c[0], c[1], c[2], c[3]);
}

void firePoolsCreate(std::int32_t capacity)
{
    if (firePools[0] || firePools[1])
        return;
    for (int i = 0; i < 2; ++i) {
        firePools[i] = fxPoolMake(&levelWorldCentre, fireObjCode, fxDrawSprite, capacity, 1,
                                  effectTextures.fire[i], "fireObjCode", i == 0 ? 23 : 22, fireRadius);
        if (firePools[i])
            firePools[i]->destroyCallback = clearFirePools;
    }
}

// Adds one flame to the first fire pool, or does nothing when the pool is missing or full. Only
// the x and z of the velocity are used; the climb comes from the size, so a flame of size 10 rises
// 0.3 per step. A null velocity means no sideways motion.
void fireEmit(const Vector3* position, std::int32_t alpha, float spread, float size, const Vector3* velocity)
{
    GenObject* pool = firePools[0];
    if (!pool || !position || pool->slotsUsed >= pool->slotCapacity)
        return;
    const std::uint32_t colour =
        slotWithAlpha(rampColour(flameRamp, 0.0f), static_cast<std::uint32_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha));
    const float angle = fxRandomFloat() * 359.0f;
    const float spin = fxRandomSigned() * 4.0f;
    Vector3 at = *position;
    at.x += fxRandomSigned() * spread;
    at.y += fxRandomSigned() * spread;
    at.z += fxRandomSigned() * spread;
    const std::int32_t index = objectSlotAddOne(pool, &at, size, angle, &colour);
    if (index < 0)
        return;
    ObjectSlot& slot = pool->slots[index];
    slotFloat(slot, fireWord::spin) = spin;
    slotFloat(slot, fireWord::rise) = size * fireRise;
    slotFloat(slot, fireWord::velocityX) = velocity ? velocity->x : 0.0f;
    slotFloat(slot, fireWord::velocityZ) = velocity ? velocity->z : 0.0f;
    slotFloat(slot, fireWord::startSize) = size;
    slotFloat(slot, fireWord::age) = 0.0f;
    // Alpha lost per step, which sets the lifetime: a flame starting at alpha 64 is killed on its
    // 64th step.
    slotInt(slot, fireWord::fade) = 1;
    slotInt(slot, fireWord::kind) = 0;
}

void fireObjCode(GenObject* pool)
{
    if (fxKillAllWhenSuppressed(pool))
        return;
    for (std::int32_t i = 0; i < pool->slotsUsed; ++i) {
        ObjectSlot& slot = pool->slots[i];
        if (slot.freeStamp == objectSlotFreeStamp)
            continue;
        // Kind 0 is a flame, which shrinks and lives by its alpha; other kinds are smoke, which
        // keeps its size and lives by its age.
        const bool flame = slotInt(slot, fireWord::kind) == 0;
        if (flame)
            slot.size *= fireShrink;
        slot.angle += slotFloat(slot, fireWord::spin);
        float& vx = slotFloat(slot, fireWord::velocityX);
        float& vz = slotFloat(slot, fireWord::velocityZ);
        slot.position.y += slotFloat(slot, fireWord::rise);
        slot.position.x += vx;
        slot.position.z += vz;
        vx *= fireDrag;
        vz *= fireDrag;
        // The wind is added straight to the position, so the drag on the slot's own velocity does
        // not weaken it.
        slot.position = Vector3{slot.position.x + smokeWind.x, slot.position.y + smokeWind.y,
                                slot.position.z + smokeWind.z};
        float& age = slotFloat(slot, fireWord::age);
        if (flame) {
            // The ramp supplies only red, green and blue here; the slot keeps its own alpha, which
            // the fade below counts down.
            slot.colour = slotWithAlpha(rampColour(flameRamp, age), slotAlpha(slot.colour));
            const std::int32_t fade = slotInt(slot, fireWord::fade);
            if (alphaOf(slot) > fade)
                setAlpha(slot, alphaOf(slot) - fade);
            else
                fxSlotKill(pool, &slot);
        } else {
            slot.colour = rampColour(smokeRamp, age);
            // Ages grow by 0.04 a step, so smoke with its duration of 4 lasts about a hundred
            // steps.
            if (age >= smokeRamp.duration)
                fxSlotKill(pool, &slot);
        }
        age += ageStep;
    }
}

// Makes nothing and returns null if either water pool already exists. Otherwise it builds the
// spray and foam pools, then two stream pools with no step routine, and returns the second stream
// pool, not the manager.
GenObject* waterSprayManagerCreate(std::int32_t capacity)
{
    if (waterSprayManager || waterFoamPool)
        return nullptr;
    waterSprayManager = fxPoolMake(&levelWorldCentre, waterSprayManagerCode, fxDrawSprite, capacity, 1,
                                   effectTextures.waterSpray, "waterSprayManagerCode", 22, waterRadius);
    waterFoamPool = fxPoolMake(&levelWorldCentre, waterFoamCode, fxDrawSprite, capacity, 1, effectTextures.foam,
                               "waterFoamCode", 22, waterRadius);
    // Runs after both pools are made because each link records the manager's id, by which the foam
    // later notices that the manager has gone.
    for (GenObject* pool : {waterSprayManager, waterFoamPool}) {
        auto* link = pool ? static_cast<WaterLink*>(objectAllocData(pool, sizeof(WaterLink))) : nullptr;
        if (!link)
            continue;
        link->manager = waterSprayManager;
        link->managerId = waterSprayManager ? waterSprayManager->id : 0;
        pool->destroyCallback = clearWaterPools;
    }
    GenObject* last = nullptr;
    for (int i = 0; i < 2; ++i)
        last = fxPoolMake(&levelWorldCentre, nullptr, fxDrawSprite, capacity, 1, effectTextures.waterSpray,
                          "WaterStream", 22, waterRadius);
    return last;
}

void waterSprayEmit(const Vector3* position, float size, float rise, std::int32_t count, std::uint32_t colour)
{
    GenObject* pool = waterSprayManager;
    if (!pool || !position)
        return;
    for (std::int32_t i = 0; i < count && pool->slotsUsed < pool->slotCapacity; ++i) {
        const float angle = fxRandomFloat() * 359.0f;
        const std::int32_t index = objectSlotAddOne(pool, position, size, angle, &colour);
        if (index < 0)
            return;
        ObjectSlot& drop = pool->slots[index];
        // A little sideways scatter so the drops of one burst part.
        const Vector3 velocity{fxRandomSigned() * rise * 0.25f, rise, fxRandomSigned() * rise * 0.25f};
        // Growth 0 with scale 1 leaves the size unchanged in the step formula.
        slotFloat(drop, waterWord::growth) = 0.0f;
        slotFloat(drop, waterWord::scale) = 1.0f;
        setSlotVector(drop, waterWord::velocity, velocity);
        slotFloat(drop, waterWord::spin) = fxRandomSigned() * 2.0f;
        slotInt(drop, waterWord::flags) = 0;
        slotInt(drop, waterWord::inFlight) = 1;
        slotInt(drop, waterWord::age) = 0;
        // The first line test needs a starting point, so the drop begins with its previous
        // position at the emitter.
        setSlotVector(drop, waterWord::previous, *position);
        slotInt(drop, waterWord::kind) = 0;
    }
}

// Tests a drop against the world and returns true when it has landed. On a hit it may leave a
// puddle, and it bounces the drop and puts it back before the surface; ending the flight is left
// to the caller. The drop must belong to the given pool, as its index is taken from the pointer
// difference.
bool waterParticleStep(GenObject* pool, ObjectSlot* drop)
{
    const std::int32_t index = static_cast<std::int32_t>(drop - pool->slots);
    // One frame in four for each drop, spread over the drops by their index.
    if (((static_cast<std::uint32_t>(index) ^ frameCounter) & 3) != 0) {
        // Index 5 is tested when the counter is 5, 9 or 13. On the frames between, the position is
        // stored, so the tested line starts where the drop was one step earlier.
        setSlotVector(*drop, waterWord::previous, drop->position);
        return false;
    }
    // Below the floor height the drop counts as landed without a bounce, so its velocity is left
    // as it was.
    if (drop->position.y < waterFloorHeight)
        return true;
    const Vector3 previous = slotVector(*drop, waterWord::previous);
    Vector3 hit;
    Vector3 normal;
    if (!fxLineHitWorld(previous, drop->position, &hit, &normal))
        return false;
    drop->position = hit;
    // A tested drop shares its low two index bits with the counter, so the even-frame check lets
    // only even-numbered drops leave puddles. The surface must also be nearly level, within about
    // 18 degrees.
    if ((frameCounter & 1) == 0 && !(slotInt(*drop, waterWord::flags) & flagNoGround) && normal.y >= 0.95f &&
        fxRandomFloat() < 0.2f) {
        const float u = fxRandomFloat();
        // The puddle is placed at the ground height, raised slightly so that it lies just above
        // the surface.
        Vector3 at{hit.x, groundHeightAt(&hit) + 0.007f, hit.z};
        decalShinyPuddleEmit(&at, (u * 0.25f + 0.5f) * drop->size, 1, slotWithAlpha(drop->colour, 80));
    }
    Vector3 velocity = slotVector(*drop, waterWord::velocity);
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
    const Vector3 along = normalised(velocity);
    // Adding the normal to the unit velocity turns the drop away from the surface. For a drop
    // falling straight onto level ground the two cancel and the random part alone picks the
    // direction. The bounce keeps 0.3 of the speed.
    const Vector3 direction = normalised(Vector3{along.x + normal.x + 0.3f * fxRandomSigned(),
                                                 along.y + normal.y + 0.3f * fxRandomSigned(),
                                                 along.z + normal.z + 0.3f * fxRandomSigned()});
    velocity = Vector3{direction.x * 0.3f * speed, direction.y * 0.3f * speed, direction.z * 0.3f * speed};
    setSlotVector(*drop, waterWord::velocity, velocity);
    // Back to the start of the tested line, so the drop does not stay on the surface it hit.
    drop->position = previous;
    slotFloat(*drop, waterWord::scale) = 1.0f;
    drop->size *= 1.2f;
    slotFloat(*drop, waterWord::growth) *= 0.1f;
    return true;
}

void waterSprayManagerCode(GenObject* pool)
{
    const float k = frameTimeRaw * frameScale;
    for (std::int32_t i = 0; i < pool->slotsUsed; ++i) {
        ObjectSlot& drop = pool->slots[i];
        if (drop.freeStamp == objectSlotFreeStamp)
            continue;
        std::int32_t& age = slotInt(drop, waterWord::age);
        ++age;
        float& scale = slotFloat(drop, waterWord::scale);
        float& growth = slotFloat(drop, waterWord::growth);
        // Scale 1 makes the outer factor 1, leaving only growth; any other scale multiplies the
        // size on each step.
        drop.size = ((scale - 1.0f) * k + 1.0f) * scale * (k * growth + drop.size);
        Vector3 v = slotVector(drop, waterWord::velocity);
        drop.position.x += k * v.x;
        v.y -= k * dropGravity;
        drop.position.y += k * v.y;
        drop.position.z += k * v.z;
        drop.angle += k * slotFloat(drop, waterWord::spin);
        setSlotVector(drop, waterWord::velocity, v);
        // Landing forces the age to 50, so the block below runs in this same step. Alpha 3 then
        // falls to 1 on an odd frame, and the next step kills the drop.
        if (slotInt(drop, waterWord::inFlight) && waterParticleStep(pool, &drop)) {
            age = landedAge;
            slotInt(drop, waterWord::inFlight) = 0;
            setAlpha(drop, 3);
        }
        // A drop still flying at its 50th step gets here too, and if it lands later its age is set
        // back to 50 and it makes foam a second time.
        if (age == landedAge) {
            v = slotVector(drop, waterWord::velocity);
            const float s = std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z);
            v.x += (fxRandomFloat() - 0.5f) * s * 0.16f;
            v.y += (fxRandomFloat() - 0.5f) * s * 0.16f;
            v.z += (fxRandomFloat() - 0.5f) * s * 0.16f;
            setSlotVector(drop, waterWord::velocity, v);
            growth = k * growth * 3.0f;
            scale += 2.0f * k * (1.0f - scale);
            foamEmit(pool, &drop);
        }
        // The check on k avoids a division by zero when no time has passed. Only x and z are
        // scaled, at offsets 0 and 2 from the velocity's first word; y is left to gravity.
        if (age >= landedAge && k > 0.0f) {
            float* w = &drop.extra[waterWord::velocity].f;
            w[0] *= 0.993f / k;
            w[2] *= 0.993f / k;
        }
        const std::int32_t alpha = alphaOf(drop);
        if (alpha < 2)
            fxSlotKill(pool, &drop);
        else if (alpha >= 129 || (frameCounter & 1))
            setAlpha(drop, alpha - 2);
    }
}

void foamEmit(GenObject* manager, const ObjectSlot* drop)
{
    GenObject* foam = waterFoamPool;
    if (!drop || (slotInt(*drop, waterWord::flags) & flagNoFoam) || !foam)
        return;
    // Foam tied to another or vanished manager is destroyed, and its callback clears both water
    // globals.
    if (managerGone(foam) || static_cast<const WaterLink*>(foam->data)->manager != manager) {
        objectDestroy(foam);
        return;
    }
    const bool muddy = (slotInt(*drop, waterWord::flags) & flagMuddy) != 0;
    const std::uint32_t with = muddy ? slotRgba(188, 167, 100, 0) : slotRgba(88, 90, 95, 0);
    // The foam takes the average of the drop's colour and a tint, so a grey of 127 becomes 107,
    // 108, 111 without mud. Its alpha starts at 2.
    const std::uint32_t colour = slotRgba((slotRed(drop->colour) + slotRed(with)) / 2,
                                          (slotGreen(drop->colour) + slotGreen(with)) / 2,
                                          (slotBlue(drop->colour) + slotBlue(with)) / 2, 2);
    const std::int32_t index = objectSlotAddOne(foam, &drop->position, drop->size * 0.3f, drop->angle, &colour);
    if (index < 0)
        return;
    ObjectSlot& particle = foam->slots[index];
    // The whole-slot copy below brings over velocity, growth, scale, previous position and flags,
    // but would also overwrite the foam's smaller size, so that is saved first and put back with
    // the colour.
    const float size = particle.size;
    particle = *drop;
    particle.freeStamp = 0;
    particle.size = size;
    particle.colour = colour;
    slotFloat(particle, waterWord::spin) *= 0.2f;
    // The copied drop may have landed already; the foam starts its own flight, with age 0 so that
    // it fades in.
    slotInt(particle, waterWord::inFlight) = 1;
    slotInt(particle, waterWord::age) = 0;
}

void waterFoamCode(GenObject* pool)
{
    if (managerGone(pool)) {
        objectDestroy(pool);
        // The pool has just been destroyed, so its slots must not be touched again.
        return;
    }
    for (std::int32_t i = 0; i < pool->slotsUsed; ++i) {
        ObjectSlot& p = pool->slots[i];
        if (p.freeStamp == objectSlotFreeStamp)
            continue;
        p.size = (slotFloat(p, waterWord::growth) + p.size) * slotFloat(p, waterWord::scale);
        Vector3 v = slotVector(p, waterWord::velocity);
        p.position.x += v.x;
        v.y -= foamGravity;
        p.position.y += v.y;
        p.position.z += v.z;
        // The horizontal speed keeps at least 0.98 per step, except that draws below 0.9803 are
        // cut further, giving a now and then sharper slowdown.
        float d = fxRandomFloat() * 0.02f + 0.98f;
        if (d < 0.9803f)
            d *= fxRandomFloat() * 0.4f + 0.6f;
        v.x *= d;
        v.z *= d;
        setSlotVector(p, waterWord::velocity, v);
        p.angle += slotFloat(p, waterWord::spin);
        std::int32_t& age = slotInt(p, waterWord::age);
        ++age;
        // The bounce has already been applied inside waterParticleStep; clearing the flag means
        // this particle is not tested against the world again.
        if (slotInt(p, waterWord::inFlight) && waterParticleStep(pool, &p))
            slotInt(p, waterWord::inFlight) = 0;
        // Fades in from 4 at age 1 to 28 at age 7, then loses 2 on each even frame. From 28 that
        // is twelve steps down to 4, and the thirteenth kills the particle.
        if (age < 8) {
            setAlpha(p, age * 4);
        } else if ((frameCounter & 1) == 0) {
            const std::int32_t alpha = alphaOf(p) - 2;
            if (alpha < 4) {
                setAlpha(p, 2);
                fxSlotKill(pool, &p);
            } else {
                setAlpha(p, alpha);
            }
        }
    }
}
