/*
 * Keeps the weapon records, finds the objects a shot's segment meets, and runs the pools behind
 * the light cannon, napalm and burning debris. Both target functions share walkTargets, which goes
 * through the state lists named by the shooter's record and hands each object met to a visitor, so
 * a record needs its lists filled in before a query finds anything. The create functions bind
 * pools to update handlers, which move, age and free the slots. Napalm and debris keep child pools
 * in the parent's data block, and the parent's destroy callback takes them down with it.
 */
#include <cmath>
#include <cstring>

#include "kit/loop/frame_words.h"
#include "kit/state/level_words.h"
#include "kit/input/pads.h"
#include "engine/core/texture.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_draw.h"
#include "objects/fx/fx_internal.h"
#include "objects/fx/fx_pools.h"
#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/objects.h"

WeaponRecord weaponRecords[weaponRecordCount];
GenObject* lightCannonPools[2];
GenObject* napalmPool;
GenObject* burningDebrisObject;
std::int32_t napalmFireBallsEnabled = 1;

namespace {

constexpr ColourRamp fireBallRamp{{127, 80, 40, 64}, {127, 60, 0, 32}, {80, 0, 0, 0}, 1.7f};
constexpr ColourRamp smokeBallRamp{{100, 100, 100, 0}, {100, 100, 100, 48}, {100, 100, 100, 0}, 1.7f};
constexpr float ballLife = 1.7f;
// Added once per handler call and not scaled by frame time. From age 0 a ball is killed on its
// 44th call, when its age reads 43 * 0.04 = 1.72, the first step at or above 1.7.
constexpr float ageStep = 0.04f;
constexpr float lightRadius = 5000.0f;
constexpr float weaponRadius = 1000.0f;
constexpr std::int32_t ballsPerPatch = 20;
constexpr std::int32_t particlesPerPiece = 20;
constexpr std::int32_t projectileList = 18;
constexpr float debrisGravity = 0.00010833333f;
constexpr std::int32_t closeApproachList = 7;

struct NapalmBlock {
    GenObject* fireBalls;
    GenObject* smokeBalls;
};

struct DebrisBlock {
    GenObject* carriers;
    GenObject* particles[2];
};

// The carriers of burning debris: what each follows and its timer.
namespace carrierWord {
constexpr std::int32_t object = 0;
constexpr std::int32_t id = 1;
constexpr std::int32_t timer = 2;
constexpr std::int32_t velocity = 3;
}  // namespace carrierWord

std::int32_t alphaOf(const ObjectSlot& slot)
{
    return slotAlpha(slot.colour);
}

// Clamps before the cast, since a negative alpha turned unsigned would become a huge value: -5 is
// stored as 0 and 300 as 255.
void setAlpha(ObjectSlot& slot, std::int32_t alpha)
{
    slot.colour = slotWithAlpha(slot.colour, static_cast<std::uint32_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha));
}

// The whole vector is added on each call, so the velocities kept in slots are distances per call,
// not per second.
void moveBy(ObjectSlot& slot, std::int32_t word)
{
    const Vector3 v = slotVector(slot, word);
    slot.position = Vector3{slot.position.x + v.x, slot.position.y + v.y, slot.position.z + v.z};
}

// Destroy callback of both light cannon pools. It clears just the entry that matches, so the other
// pool stays usable and lightCannonPoolsCreate can make the lost one again.
void clearLightCannonPools(GenObject* pool)
{
    for (GenObject*& p : lightCannonPools) {
        if (p == pool)
            p = nullptr;
    }
}

void destroyNapalmBalls(GenObject* pool)
{
    if (auto* block = static_cast<NapalmBlock*>(pool->data)) {
        objectDestroy(block->fireBalls);
        objectDestroy(block->smokeBalls);
        block->fireBalls = block->smokeBalls = nullptr;
    }
}

void destroyDebrisPools(GenObject* object)
{
    if (auto* block = static_cast<DebrisBlock*>(object->data)) {
        objectDestroy(block->carriers);
        objectDestroy(block->particles[0]);
        objectDestroy(block->particles[1]);
        *block = DebrisBlock{};
    }
}

// List 0 is refused, so the zeroed target lists left by weaponRecordClear and
// weaponRecordInitDefault name nothing to search. Objects on the dead list can never be targets.
bool validList(std::int32_t list)
{
    return list > 0 && list < objectStateListCount && list != objectDeadList;
}

// Where along the segment (0 to 1) it passes nearest the point, and how near.
float closestApproach(const Vector3& start, const Vector3& end, const Vector3& point, float* distance,
                      bool horizontal)
{
    const Vector3 d{end.x - start.x, horizontal ? 0.0f : end.y - start.y, end.z - start.z};
    const Vector3 w{point.x - start.x, horizontal ? 0.0f : point.y - start.y, point.z - start.z};
    const float dd = d.x * d.x + d.y * d.y + d.z * d.z;
    // Projects the point onto the segment. For a segment from (0,0,0) to (10,0,0) and the point
    // (4,3,0), t is 40 / 100 = 0.4 and the distance 3. A segment of no length would divide by
    // zero, so it gets t = 0, its start.
    float t = dd > 0.0f ? (w.x * d.x + w.y * d.y + w.z * d.z) / dd : 0.0f;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    const Vector3 q{start.x + d.x * t - point.x, horizontal ? 0.0f : start.y + d.y * t - point.y,
                    start.z + d.z * t - point.z};
    *distance = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    return t;
}

// Whether the segment passes the object for this list, and where along it.
bool segmentMeets(const WeaponShooter& shooter, std::int32_t list, const GenObject* object, const Vector3& start,
                  const Vector3& end, float* along)
{
    float distance = 0.0f;
    // This one list is tested in three dimensions against the full radius; the others use a height
    // band and a narrower horizontal test.
    if (list == closeApproachList) {
        *along = closestApproach(start, end, object->position, &distance, false);
        return distance <= object->radius + shooter.extraRadius;
    }
    // The object's position must lie between the heights of the two ends. A shot from y 2 down to
    // y 0 can meet an object at y 1 but not one at y 2.5.
    const float low = std::fmin(start.y, end.y);
    const float high = std::fmax(start.y, end.y);
    if (object->position.y < low || object->position.y > high)
        return false;
    *along = closestApproach(start, end, object->position, &distance, true);
    return distance <= object->radius * 0.4f + shooter.extraRadius;
}

// Walks the target lists of the shooter's weapon; the visitor gets each
// object the segment meets. False when the query is void.
template <typename Visit>
bool walkTargets(WeaponShooter* shooter, const Vector3* end, const Vector3* start, std::int32_t includeOwnList,
                 Visit visit)
{
    if (!shooter || !end || !start || shooter->weapon < 0 || shooter->weapon >= weaponRecordCount)
        return false;
    const GenObject* owner = shooter->owner;
    // The id shows whether the owner pointer still means the object that fired; on a mismatch
    // nothing is searched.
    if (owner && owner->id != shooter->ownerId)
        return false;
    const WeaponRecord& record = weaponRecords[shooter->weapon];
    const std::int32_t count = record.targetListCount < weaponTargetListLimit ? record.targetListCount
                                                                              : weaponTargetListLimit;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t list = record.targetLists[i];
        // -1 ends the lists early, whatever the count says, while an invalid entry is only
        // skipped.
        if (list == -1)
            break;
        if (!validList(list) || (!includeOwnList && owner && owner->stateList == list))
            continue;
        for (GenObject* object = objectStateLists[list]; object; object = object->stateNext) {
            if (object == owner || object == shooter->ignored)
                break;
            float along = 0.0f;
            // stateNext is read after the visitor returns, so a callback must leave the object's
            // list link fit to follow.
            if (segmentMeets(*shooter, list, object, *start, *end, &along))
                visit(object, along);
        }
    }
    return true;
}

}  // namespace

// ---- records ----

void weaponRecordInitDefault()
{
    WeaponRecord& r = weaponRecords[1];
    r.enabled = 1;
    r.ammunition = 500;
    r.maxAmmunition = 500;
    r.settings[0] = 1;
    r.settings[1] = 250;
    r.settings[2] = 50;
    r.flag = 1;
    r.fireHook = weaponFireHook;
    r.handles[0] = r.handles[1] = -1;
    r.reach = 25.0f;
    std::memset(r.targetLists, 0, sizeof r.targetLists);
    r.targetListCount = 0;
}

// Resets the enabled flag, the cleared words and the target lists. Ammunition, settings, reach and
// the fire hook keep their old values, so a reused record must have them set again.
void weaponRecordClear(std::int32_t record)
{
    if (record < 0 || record >= weaponRecordCount)
        return;
    WeaponRecord& r = weaponRecords[record];
    r.enabled = 0;
    r.cleared[0] = r.cleared[1] = r.cleared[2] = 0;
    std::memset(r.targetLists, 0, sizeof r.targetLists);
    r.targetListCount = 0;
}

// Picks the object met earliest along the segment, not the one passed most closely: with hits at
// 0.7 and 0.3 the one at 0.3 wins. On a tie the first one found stays. Null means that nothing was
// met or the query was void.
GenObject* weaponTargetQuery(WeaponShooter* shooter, const Vector3* end, const Vector3* start,
                             std::int32_t includeOwnList)
{
    GenObject* nearest = nullptr;
    // Above the largest possible fraction, 1, so the first object met is always taken.
    float best = 2.0f;
    walkTargets(shooter, end, start, includeOwnList, [&](GenObject* object, float along) {
        if (along < best) {
            best = along;
            nearest = object;
        }
    });
    return nearest;
}

// Reports each object once, even when the record names its list twice. The callback may be null
// when only the yes or no answer is needed.
std::int32_t weaponTargetSweep(WeaponShooter* shooter, const Vector3* end, const Vector3* start,
                               WeaponHitCallback callback, std::int32_t includeOwnList)
{
    // Static, so all calls share one set of marks. A callback must not start another sweep, which
    // would wipe the marks of the one still running.
    static std::uint32_t seen[(objectPoolSize + 31) / 32];
    std::memset(seen, 0, sizeof seen);
    bool any = false;
    walkTargets(shooter, end, start, includeOwnList, [&](GenObject* object, float) {
        // One bit per object: index 37 uses bit 5 of word 1. The index must be below
        // objectPoolSize.
        const std::uint32_t bit = 1u << (object->poolIndex & 31);
        std::uint32_t& word = seen[object->poolIndex >> 5];
        if (word & bit)
            return;
        word |= bit;
        any = true;
        if (callback)
            callback(object, end, shooter, start);
    });
    return any ? 1 : 0;
}

// Lets go of the projectile the shooter holds. The shooter's pointer is cleared, so the next call
// returns at once, with no cool-down and no rumble, until a new projectile is attached.
void weaponFireHook(WeaponShooter* shooter)
{
    if (!shooter || !shooter->projectile)
        return;
    GenObject* projectile = shooter->projectile;
    objectSetStateList(projectile, projectileList);
    projectile->update = emptyObjectCode;
    projectile->words60[0].f = 0.03f;
    projectile->words60[1].f = 0.0f;
    shooter->projectile = nullptr;
    shooter->coolDown = 5.0f;
    padRumbleStartForDevice(inputDeviceSetting, 0, 0, 1.0f, 6.0f, 7.0f);
}

// ---- pools ----

void lightCannonPoolsCreate(std::int32_t lightCapacity, std::int32_t muzzleCapacity)
{
    if (!lightCannonPools[0])
        lightCannonPools[0] = fxPoolMake(&levelWorldCentre, lightObjCode, fxDrawSprite, lightCapacity, 1,
                                         effectTextures.lightCannon, "lightObjCode", 23, lightRadius);
    if (!lightCannonPools[1])
        lightCannonPools[1] = fxPoolMake(&levelWorldCentre, lightMuzzObjCode, fxDrawSprite, muzzleCapacity, 1,
                                         effectTextures.lightCannon, "lightMuzzObjCode", 23, lightRadius);
    for (GenObject* pool : lightCannonPools) {
        if (pool)
            pool->destroyCallback = clearLightCannonPools;
    }
}

GenObject* napalmPoolsCreate(std::int32_t capacity)
{
    // Dividing the limit instead of multiplying the capacity refuses too large a request before
    // capacity * ballsPerPatch could overflow or exceed the slot limit.
    if (capacity <= 0 || capacity > fxPoolSlotLimit / ballsPerPatch)
        return nullptr;
    GenObject* patches = fxDecalPoolMake(&levelWorldCentre, updateNapalmPoolCode, fxDrawDecal, capacity,
                                         effectTextures.napalm, "updateNapalmPoolCode", 20, weaponRadius);
    GenObject* fire = fxPoolMake(&levelWorldCentre, flamerFireBallGenericCode, fxDrawSprite, capacity * ballsPerPatch,
                                 1, effectTextures.fire[0], "flamerFireBallGenericCode", 23, weaponRadius);
    GenObject* smoke = fxPoolMake(&levelWorldCentre, flamerSmokeBallCode, fxDrawFeedback, capacity * ballsPerPatch,
                                  1, screenCopyTexture, "flamerSmokeBallCode", 16, weaponRadius);
    auto* block = patches ? static_cast<NapalmBlock*>(objectAllocData(patches, sizeof(NapalmBlock))) : nullptr;
    // All three pools are made or none. The destroy callback is not set yet, so destroying the
    // patches leaves the ball pools alone and each is destroyed here by hand, once.
    if (!block || !fire || !smoke) {
        objectDestroy(patches);
        objectDestroy(fire);
        objectDestroy(smoke);
        return nullptr;
    }
    block->fireBalls = fire;
    block->smokeBalls = smoke;
    patches->destroyCallback = destroyNapalmBalls;
    fxRememberPool(&napalmPool, patches);
    return patches;
}

GenObject* burningDebrisCreate(std::int32_t capacity, std::int32_t textureIndex)
{
    if (capacity <= 0 || capacity > fxPoolSlotLimit / particlesPerPiece)
        return nullptr;
    GenObject* object = objectCreateNamed(&levelWorldCentre, -1, objKindCode, updateBurningDebrisCode,
                                          "updateBurningDebrisCode");
    auto* block = object ? static_cast<DebrisBlock*>(objectAllocData(object, sizeof(DebrisBlock))) : nullptr;
    if (!block) {
        objectDestroy(object);
        return nullptr;
    }
    // Set before the pools are made, so the failure path below needs only to destroy the object.
    // That works because all three pointers have been assigned by then, null or not.
    object->destroyCallback = destroyDebrisPools;
    // Made with no update and no draw function: updateBurningDebrisCode moves the carriers, and
    // what is seen are the particles they drop.
    block->carriers = fxPoolMake(&levelWorldCentre, nullptr, nullptr, capacity, 1, nullptr, "burningDebris", 0,
                                 weaponRadius);
    for (int i = 0; i < 2; ++i)
        block->particles[i] = dynamicParticlePoolCreate(&levelWorldCentre, weaponRadius, textureIndex,
                                                        capacity * particlesPerPiece);
    if (!block->carriers || !block->particles[0] || !block->particles[1]) {
        objectDestroy(object);
        return nullptr;
    }
    objectSetRenderList(block->particles[0], 23);
    fxRememberPool(&burningDebrisObject, object);
    return object;
}

// ---- handlers ----

void lightObjCode(GenObject* pool)
{
    // slotsUsed also spans slots that have been freed, so the stamp is tested before a slot is
    // touched.
    for (std::int32_t i = 0; i < pool->slotsUsed; ++i) {
        ObjectSlot& slot = pool->slots[i];
        if (slot.freeStamp == objectSlotFreeStamp)
            continue;
        if (slotInt(slot, weaponWord::kind) != 1)
            slot.size *= 0.99f;
        slot.angle += slotFloat(slot, weaponWord::spin);
        moveBy(slot, weaponWord::velocity);
        // Killed once the alpha is no more than the fade, so it is never lowered to 0 or past it.
        // Alpha 100 with fade 30 goes 70, 40, 10, and the fourth call kills the slot. With a fade
        // of 0 a visible slot stays.
        const std::int32_t fade = slotInt(slot, weaponWord::fade);
        if (alphaOf(slot) <= fade)
            fxSlotKill(pool, &slot);
        else
            setAlpha(slot, alphaOf(slot) - fade);
        slotFloat(slot, weaponWord::age) += ageStep;
    }
}

void lightMuzzObjCode(GenObject* pool)
{
    for (std::int32_t i = 0; i < pool->slotsUsed; ++i) {
        ObjectSlot& slot = pool->slots[i];
        if (slot.freeStamp == objectSlotFreeStamp)
            continue;
        // Counts down before the test, so a slot given 3 frames is killed on the third call, and 0
        // or 1 on the first.
        if (--slotInt(slot, weaponWord::frames) < 1)
            fxSlotKill(pool, &slot);
    }
}

void flamerFireBallGenericCode(GenObject* pool)
{
    for (std::int32_t i = 0; i < pool->slotsUsed; ++i) {
        ObjectSlot& slot = pool->slots[i];
        if (slot.freeStamp == objectSlotFreeStamp)
            continue;
        slot.size *= 0.96f;
        slot.angle += slotFloat(slot, weaponWord::spin);
        moveBy(slot, weaponWord::velocity);
        // Only x and z grow, so a ball spreads sideways faster and faster while its rise stays
        // even.
        slot.extra[weaponWord::velocity].f *= 1.01f;
        slot.extra[weaponWord::velocity + 2].f *= 1.01f;
        float& age = slotFloat(slot, weaponWord::age);
        slot.colour = rampColour(fireBallRamp, age);
        if (age >= ballLife)
            fxSlotKill(pool, &slot);
        age += ageStep;
    }
}

void flamerSmokeBallCode(GenObject* pool)
{
    for (std::int32_t i = 0; i < pool->slotsUsed; ++i) {
        ObjectSlot& slot = pool->slots[i];
        if (slot.freeStamp == objectSlotFreeStamp)
            continue;
        slot.angle += slotFloat(slot, weaponWord::spin);
        moveBy(slot, weaponWord::velocity);
        slot.extra[weaponWord::velocity].f *= 0.99f;
        float& age = slotFloat(slot, weaponWord::age);
        slot.colour = rampColour(smokeBallRamp, age);
        slot.effect[0].f = (fxRandomFloat() - 0.5f) * 0.01f;
        slot.effect[1].f = (fxRandomFloat() - 0.5f) * 0.01f;
        if (age >= ballLife)
            fxSlotKill(pool, &slot);
        age += ageStep;
    }
}

void updateNapalmPoolCode(GenObject* pool)
{
    const auto* block = static_cast<const NapalmBlock*>(pool->data);
    GenObject* fire = block ? block->fireBalls : nullptr;
    GenObject* smoke = block ? block->smokeBalls : nullptr;
    // No patch has a shooter attached: nothing fires napalm, so the burn
    // damages nothing.
    for (std::int32_t i = 0; i < pool->decalsUsed; ++i) {
        DecalSlot& patch = pool->decals[i];
        if (patch.freeStamp == objectSlotFreeStamp)
            continue;
        float& burn = patch.effect[decalWord::burn].f;
        if (burn > 0.0f && napalmFireBallsEnabled) {
            // Each corner flickers with its own alpha from 0 to 15. This also bounds the fade
            // below, which takes 1 off per call and so needs at most 15 calls.
            for (std::uint32_t& corner : patch.colours)
                corner = slotWithAlpha(corner, fxRandomInt() & 15);
            const float size = patch.effect[decalWord::size].f;
            Vector3 at{patch.effect[decalWord::centre].f, patch.effect[decalWord::centre + 1].f - 0.03f,
                       patch.effect[decalWord::centre + 2].f};
            const std::uint32_t colour = slotRgba(127, 80, 40, 64 + (fxRandomInt() & 63));
            const float angle = fxRandomFloat() * 359.0f;
            const float spin = (fxRandomFloat() - 0.5f) * 8.0f;
            const Vector3 velocity{(fxRandomFloat() - 0.5f) * 0.001f, (fxRandomFloat() * 0.01f + 1.0f) * 0.035f * size,
                                   (fxRandomFloat() - 0.5f) * 0.001f};
            at.x += (fxRandomFloat() - 0.5f) * 0.04f;
            at.y += (fxRandomFloat() - 0.5f) * 0.04f;
            at.z += (fxRandomFloat() - 0.5f) * 0.04f;
            const std::int32_t index = fire ? objectSlotAddOne(fire, &at, size, angle, &colour) : -1;
            if (index >= 0) {
                ObjectSlot& ball = fire->slots[index];
                slotInt(ball, weaponWord::fade) = 1;
                slotFloat(ball, weaponWord::spin) = spin;
                setSlotVector(ball, weaponWord::velocity, velocity);
                slotFloat(ball, weaponWord::age) = 0.0f;
            }
            burn -= frameTimeSmoothed;
        } else {
            for (std::int32_t k = 0; k < 4; ++k) {
                const std::int32_t alpha = slotAlpha(patch.colours[k]);
                if (alpha > 0)
                    patch.colours[k] = slotWithAlpha(patch.colours[k], static_cast<std::uint32_t>(alpha - 1));
            }
            // The ball pools are shared by all patches, so a burnt-out patch keeps its slot while
            // balls of another are still alive.
            if ((!fire || fire->slotsUsed == 0) && (!smoke || smoke->slotsUsed == 0))
                objectDecalFree(pool, &patch);
        }
    }
}

void updateBurningDebrisCode(GenObject* object)
{
    const auto* block = static_cast<const DebrisBlock*>(object->data);
    GenObject* carriers = block ? block->carriers : nullptr;
    if (!carriers)
        return;
    const float ratio = fxFrameRatio();
    for (std::int32_t i = 0; i < carriers->slotsUsed; ++i) {
        ObjectSlot& carrier = carriers->slots[i];
        if (carrier.freeStamp == objectSlotFreeStamp)
            continue;
        const GenObject* followed = objectFromIndex(slotInt(carrier, carrierWord::object));
        float& timer = slotFloat(carrier, carrierWord::timer);
        // The object must still carry the id noted by the carrier, and an id of 0 never matches.
        // When the test fails, the carrier falls by itself from its last position with its own
        // velocity.
        if (followed && followed->id && followed->id == static_cast<std::uint32_t>(slotInt(carrier, carrierWord::id))) {
            carrier.position = followed->position;
            timer -= frameTimeSmoothed;
        } else {
            Vector3 v = slotVector(carrier, carrierWord::velocity);
            v.y -= debrisGravity * ratio;
            setSlotVector(carrier, carrierWord::velocity, v);
            moveBy(carrier, carrierWord::velocity);
        }
        // Checked before the particle is made, so a carrier whose time is up drops nothing more.
        if (timer <= 0.0f) {
            fxSlotKill(carriers, &carrier);
            continue;
        }
        GenObject* particles = block->particles[0];
        const std::uint32_t colour = slotRgba(127, 100, 10, 80);
        const float size = 1.8f * (0.6f * fxRandomFloat() + 0.2f);
        const std::int32_t index = particles ? objectSlotAddOne(particles, &carrier.position, size, 0.0f, &colour)
                                             : -1;
        if (index >= 0) {
            ObjectSlot& p = particles->slots[index];
            slotFloat(p, dynamicWord::life) = 80.0f;
            slotFloat(p, dynamicWord::fade) = 3.0f;
            slotFloat(p, dynamicWord::growth) = 0.001f;
            setSlotVector(p, dynamicWord::velocity, slotVector(carrier, carrierWord::velocity));
        }
    }
}
