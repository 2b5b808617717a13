/*
 * Finds the height of the ground by casting lines through the collision world, and runs the decals
 * that lie on surfaces: settled floor decals, marks that grow and fade, and shadows under objects.
 * Queries feed groundHitCallback, which keeps the nearest hit fraction, and the probe functions
 * turn it into a height. levelFloorHeight is shared state: groundHeightAt raises its answers to
 * it, levelLowerFloorToGround sets it and collisionMeshesFree resets it. Shadows take the ground
 * height from the character's data instead of probing. The last functions place bones and attach
 * points in the world.
 */
#include "objects/fx/ground_probes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/loop/frame_words.h"
#include "kit/state/startup_words.h"
#include "kit/state/camera_words.h"
#include "objects/character.h"
#include "engine/core/frame.h"
#include "engine/core/vector_ops.h"
#include "engine/world/light.h"
#include "engine/world/world.h"
#include "objects/collision/world_collision.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_draw.h"
#include "objects/level.h"
#include "objects/objects.h"

float levelFloorHeight = levelFloorUnknown;
GenObject* decalShadowObject;

namespace {

// A floor decal probes from just above itself and sits just above the ground.
constexpr float floorDecalProbeHeight = 0.1f;
constexpr float floorDecalLift = 0.0015f;

// A hit's fraction of the line runs from 0 to 1, so 2 can only mean a miss.
constexpr float noHit = 2.0f;
constexpr float floorLift = 0.002f;
// Below this the floor height counts as unknown.
constexpr float floorKnownAbove = -100.0f;

constexpr float wallDecalNormalY = 0.001f;
constexpr float wallDecalSink = 0.0003611111f;
constexpr float tempDecalRadius = 1000.0f;
constexpr std::int32_t tempDecalStateList = 19;

constexpr std::int32_t shadowRenderList = 19;
constexpr float shadowRadius = 100.0f;
constexpr float shadowFarDistance = 2.0f;
constexpr float footDrop = 0.007f;
constexpr float lightStrengthScale = 3.5f;
constexpr float lightStrengthMax = 1.7f;
constexpr float directionalStrength = 0.7f;
constexpr float alphaScale = 0.003921569f;  // 1 / 255
constexpr float faintestShadow = 0.1f;
constexpr float steepestFlat = -0.65f;
constexpr float fadeHeight = 0.15f;
constexpr float fadePerHeight = 6.6666665f;
constexpr float shadowAlpha = 96.0f;
constexpr float shadowLift = 0.003f;
constexpr float shadowOverhang = 0.8f;

CollisionQuery lineQuery(const Vector3& start, const Vector3& end)
{
    CollisionQuery q{};
    q.type = collisionQueryLine;
    q.line = CollisionLine{start, end};
    return q;
}

// The nearest fraction down from the point to the bottom; noHit on a miss.
float probeDown(const Vector3& point, float bottom, bool atomicsToo)
{
    float nearest = noHit;
    CollisionQuery q = lineQuery(point, Vector3{point.x, bottom, point.z});
    if (atomicsToo)
        collideWorldIn(collisionWorld, &q, groundHitCallback, &nearest);
    else
        collisionWorldTriangleQuery(collisionWorld, &q, groundHitCallback, &nearest);
    return nearest;
}

float probe(const Vector3& point, bool atomicsToo)
{
    if (!collisionWorld)
        return point.y;
    const float bottom = collisionWorld->box.min.y;
    if (point.y <= bottom)
        return bottom;
    // Height 10 over a bottom at 0 with a hit at 0.25 gives 7.5. A miss leaves the fraction at 2
    // and gives -10, below the world's bottom, which is how levelLowerFloorToGround tells that no
    // ground was found.
    return point.y + (bottom - point.y) * probeDown(point, bottom, atomicsToo);
}

float word(const DecalSlot& slot, std::int32_t index)
{
    return slot.effect[index].f;
}

Vector3 vectorAt(const DecalSlot& slot, std::int32_t index)
{
    return Vector3{word(slot, index), word(slot, index + 1), word(slot, index + 2)};
}

void setVector(DecalSlot& slot, std::int32_t index, const Vector3& v)
{
    slot.effect[index].f = v.x;
    slot.effect[index + 1].f = v.y;
    slot.effect[index + 2].f = v.z;
}

std::uint32_t alphaOf(std::uint32_t colour)
{
    return colour >> 24;
}

std::uint32_t withAlpha(std::uint32_t colour, std::int32_t alpha)
{
    const auto a = static_cast<std::uint32_t>(std::clamp(alpha, 0, 255));
    return (colour & 0x00FFFFFFu) | a << 24;
}

// The axes are half extents. Corners 0 and 1 lie on the +a edge, 2 and 3 on the -a edge, the same
// pairing that placeShadow uses for its two ends.
void buildCorners(DecalSlot& slot)
{
    const Vector3 c = vectorAt(slot, tempDecalCentre);
    const Vector3 a = vectorAt(slot, tempDecalAxisA);
    const Vector3 b = vectorAt(slot, tempDecalAxisB);
    slot.corners[0] = vectorSub(vectorAdd(c, a), b);
    slot.corners[1] = vectorAdd(vectorAdd(c, a), b);
    slot.corners[2] = vectorSub(vectorSub(c, a), b);
    slot.corners[3] = vectorAdd(vectorSub(c, a), b);
}

CharacterData* characterOf(const GenObject* object)
{
    return object ? static_cast<CharacterData*>(object->data) : nullptr;
}

Texture* levelTextureAt(std::int32_t slot)
{
    return slot >= 0 && slot < levelTextureSlots ? levelTextures[slot] : nullptr;
}

DecalShadowSlot readShadow(const DecalSlot& slot)
{
    DecalShadowSlot s;
    std::memcpy(&s, slot.effect, sizeof s);
    return s;
}

static_assert(sizeof(DecalShadowSlot) <= sizeof(DecalSlot::effect));

void hideShadow(DecalSlot& slot)
{
    for (std::uint32_t& colour : slot.colours)
        colour = withAlpha(colour, 0);
    slot.state = 0;
}

// A light direction laid no flatter than the steepest flat slope: its
// horizontal part, unit length, and how far it stretches per unit of drop.
struct Stretch {
    Vector3 flat;
    float perHeight;
};

Stretch stretchOf(Vector3 direction)
{
    // Forces y to -0.65 when the light is flatter or comes from below, which limits the stretch
    // and keeps the division below from meeting 0. (0.98, -0.2, 0) would stretch 4.9 per unit of
    // height; it is held to 0.98 / 0.65, about 1.5.
    if (direction.y > steepestFlat) {
        direction.y = steepestFlat;
        direction = vectorUnit(direction);
    }
    const float horizontal = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    const float per = std::fabs(horizontal / direction.y);
    return Stretch{vectorUnit(Vector3{direction.x, 0.0f, direction.z}), per};
}

// How a foot's shadow fades with its height above the ground.
float heightFade(float height)
{
    return height < fadeHeight ? 1.0f - fadePerHeight * height : 0.0f;
}

// Takes two points of the owner, p and q, slides each along its light direction to the ground
// height, and builds the quad round the line that joins them. Corners 0 and 1 belong to p, 2 and 3
// to q.
void placeShadow(DecalSlot& slot, const GenObject* owner, const DecalShadowSlot& s)
{
    const CharacterData* character = characterOf(owner);
    const float footOffset = character ? character->footOffset : 0.0f;
    const float ground = character ? character->groundHeight : 0.0f;

    Vector3 p, q;
    if (s.boneA) {
        objectBonePosition(owner, s.boneA, &p);
        p.y -= footDrop;
        if (s.boneB) {
            objectBonePosition(owner, s.boneB, &q);
        } else {
            p.y -= footDrop;
            q = Vector3{p.x, p.y + footDrop + s.height, p.z};
        }
    } else {
        p = owner->position;
        p.y += footOffset;
        q = Vector3{p.x, p.y + s.height, p.z};
    }

    float strength = 0.0f;
    Vector3 dirA{0.0f, 0.0f, 0.0f}, dirB{0.0f, 0.0f, 0.0f};
    // The strength stays 0 if no sphere is found, which hides the shadow. Otherwise it rises with
    // the square of closeness: 0.5 gives 0.875, and 0.8 gives 2.24, cut to 1.7.
    if (s.lightMode) {
        float closeness = 0.0f;
        const std::int32_t index = nearestSphereQuery(&owner->position, owner->boundingRadius, &closeness);
        if (index >= 0 && index < levelSphereCount) {
            strength = std::min(closeness * closeness * lightStrengthScale, lightStrengthMax);
            const Vector3& l = levelSpheres[index].centre;
            dirA = vectorUnit(vectorSub(p, l));
            dirB = vectorUnit(vectorSub(q, l));
        }
    } else {
        if (levelLights[0] && levelLights[0]->object.parent)
            dirA = dirB = levelLights[0]->object.parent->localMatrix.at;
        strength = directionalStrength;
    }
    if (owner->alpha <= 255)
        strength *= static_cast<float>(owner->alpha) * alphaScale;
    if (!(strength > faintestShadow)) {
        hideShadow(slot);
        return;
    }
    const Stretch a = stretchOf(dirA);
    const Stretch b = stretchOf(dirB);

    const float heightP = std::max(p.y - ground, 0.0f);
    const float heightQ = std::max(q.y - ground, 0.0f);
    const float fadeP = heightFade(heightP);
    const float fadeQ = heightFade(heightQ);
    const auto alphaP = static_cast<std::int32_t>(fadeP * shadowAlpha * strength);
    const auto alphaQ = static_cast<std::int32_t>(fadeQ * shadowAlpha * strength);
    slot.colours[0] = withAlpha(slot.colours[0], alphaP);
    slot.colours[1] = withAlpha(slot.colours[1], alphaP);
    slot.colours[2] = withAlpha(slot.colours[2], alphaQ);
    slot.colours[3] = withAlpha(slot.colours[3], alphaQ);
    // At ground level the half width equals s.width; at fadeHeight and above it is twice that, so
    // a shadow spreads as it grows faint.
    const float halfP = (2.0f - fadeP) * s.width;
    const float halfQ = (2.0f - fadeQ) * s.width;

    Vector3 p1 = vectorAdd(p, vectorScaled(a.flat, heightP * a.perHeight));
    Vector3 q1 = vectorAdd(q, vectorScaled(b.flat, heightQ * b.perHeight));
    p1.y = q1.y = ground + shadowLift;
    Vector3 axis = vectorUnit(vectorSub(p1, q1));
    const Vector3 p2 = vectorAdd(p1, vectorScaled(axis, shadowOverhang * s.width));
    const Vector3 q2 = vectorSub(q1, vectorScaled(axis, shadowOverhang * s.width));
    axis = vectorUnit(vectorSub(p2, q2));
    const Vector3 side{axis.z, 0.0f, -axis.x};
    slot.corners[0] = vectorAdd(p2, vectorScaled(side, halfP));
    slot.corners[1] = vectorSub(p2, vectorScaled(side, halfP));
    slot.corners[2] = vectorAdd(q2, vectorScaled(side, halfQ));
    slot.corners[3] = vectorSub(q2, vectorScaled(side, halfQ));
    slot.state = 1;
}

}  // namespace

// Hits may come in any order, as only the smallest fraction is kept. nearest must point to a float
// that starts above 1, such as noHit.
CollisionTriangle* groundHitCallback(CollisionQuery*, WorldSector*, CollisionTriangle* triangle, float distance,
                                     void* nearest)
{
    auto* t = static_cast<float*>(nearest);
    if (distance < *t)
        *t = distance;
    return triangle;
}

float groundHeightAt(const Vector3* point)
{
    if (!point)
        return levelFloorHeight;
    // For a given point the floor applies only from frameCounter 2 on; before that the raw probe
    // result is returned.
    if (frameCounter > 1 && point->y < levelFloorHeight)
        return levelFloorHeight;
    const float height = probe(*point, true);
    if (frameCounter >= 2 && height < levelFloorHeight)
        return levelFloorHeight;
    return height;
}

// Runs once, then clears its own update. The probe starts 0.1 above the decal so that ground at
// the decal's own height is still met.
void floorDecalCode(GenObject* object)
{
    const Vector3 probe{object->position.x, object->position.y + floorDecalProbeHeight, object->position.z};
    object->position.y = groundHeightAt(&probe) + floorDecalLift;
    objectRotateFrameY(object);
    object->update = nullptr;
}

// Unlike groundHeightAt, it ignores frameCounter and does not raise the probe's result to the
// floor, so a miss can return a height below the world's bottom.
float groundHeightAtFar(const Vector3* point)
{
    if (!point)
        return levelFloorHeight;
    if (point->y < levelFloorHeight)
        return levelFloorHeight;
    return probe(*point, false);
}

// Returns the fraction of the line at the nearest hit, or -1 on a miss. Only out is scaled: a hit
// at 0.4 with scale 0.5 puts out 0.2 of the way along and returns 0.4. from and to must not be
// null; out may be.
float groundProbeLine(const Vector3* from, const Vector3* to, Vector3* out, float scale)
{
    float t = noHit;
    CollisionQuery q = lineQuery(*from, *to);
    collideWorldIn(collisionWorld, &q, groundHitCallback, &t);
    float result = t;
    if (t > 1.0f) {
        t = 1.0f;
        result = -1.0f;
    }
    if (out)
        *out = vectorAdd(*from, vectorScaled(vectorSub(*to, *from), t * scale));
    return result;
}

void levelLowerFloorToGround(const Vector3* point)
{
    if (!point || !collisionWorld)
        return;
    // A probe that finds no ground leaves the floor as it was: taking the
    // world's top as the floor would lift every later probe to it.
    const float previous = levelFloorHeight;
    // The new floor must be below this: the present floor, or the world's top when none is known.
    const float floor = previous < floorKnownAbove ? collisionWorld->box.max.y : previous;
    // Set aside first, since groundHeightAt would otherwise raise its answer to the old floor and
    // never find lower ground.
    levelFloorHeight = levelFloorUnknown;
    const float h = groundHeightAt(point);
    // A height under the world's bottom is a miss. With a floor at 5, ground at 3 makes it 3.002,
    // while ground at 4.999 changes nothing, so a known floor only moves down.
    if (h < collisionWorld->box.min.y || h >= floor - floorLift) {
        levelFloorHeight = previous;
        return;
    }
    levelFloorHeight = h + floorLift;
}

// The floor was measured on meshes that are now gone; if kept, it would hold up probes in whatever
// is loaded next.
void collisionMeshesFree()
{
    collisionCacheFreeAll();
    levelFloorHeight = levelFloorUnknown;
}

GenObject* tempDecalPoolCreate(std::int32_t capacity, Texture* texture)
{
    GenObject* pool = decalObjectCreate(nullptr, tempDecalCode, fxDrawDecal, capacity, texture, "tempDecalCode");
    if (!pool)
        return nullptr;
    pool->boundingRadius = tempDecalRadius;
    objectSetStateList(pool, tempDecalStateList);
    return pool;
}

// The order of a and b matters: tempDecalCode takes a cross b as the normal to tell floor from
// wall. hold counts handler calls, and fade is the alpha lost per call after that. Returns the
// slot index, or -1 for a null argument or if no slot was added.
std::int32_t tempDecalAdd(GenObject* pool, const Vector3* centre, const Vector3* a, const Vector3* b, float growth,
                          std::int32_t hold, std::int32_t fade, std::uint32_t colour)
{
    if (!pool || !centre || !a || !b)
        return -1;
    const std::int32_t index = objectSlotAddQuad(pool, centre, centre, centre, centre, &colour);
    if (index < 0)
        return -1;
    DecalSlot& slot = pool->decals[index];
    setVector(slot, tempDecalCentre, *centre);
    setVector(slot, tempDecalAxisA, *a);
    setVector(slot, tempDecalAxisB, *b);
    slot.effect[tempDecalGrowth].f = growth;
    slot.effect[tempDecalCreator].u = 0;
    slot.effect[tempDecalCreator + 1].u = 0;
    slot.effect[tempDecalHold].i = hold;
    slot.effect[tempDecalFade].i = fade;
    slot.state = 1;
    buildCorners(slot);
    return index;
}

void tempDecalCode(GenObject* object)
{
    for (std::int32_t i = 0; i < object->decalsUsed; ++i) {
        DecalSlot& slot = object->decals[i];
        if (slot.freeStamp != 0)
            continue;
        const float g = word(slot, tempDecalGrowth);
        if (g != 0.0f) {
            Vector3 a = vectorAt(slot, tempDecalAxisA);
            Vector3 b = vectorAt(slot, tempDecalAxisB);
            // Anything with a normal below the threshold counts as wall, downward faces included.
            // With growth 0.01 a floor decal scales both axes by 1.01, a wall decal only b, by
            // 1.02.
            if (vectorUnit(vectorCross(a, b)).y < wallDecalNormalY) {
                // A wall decal runs down the wall.
                slot.effect[tempDecalCentre + 1].f -= wallDecalSink;
                b = vectorScaled(b, 1.0f + 2.0f * g);
            } else {
                a = vectorScaled(a, 1.0f + g);
                b = vectorScaled(b, 1.0f + g);
            }
            setVector(slot, tempDecalAxisA, a);
            setVector(slot, tempDecalAxisB, b);
        }
        buildCorners(slot);
        std::int32_t& hold = slot.effect[tempDecalHold].i;
        if (hold >= 1) {
            --hold;
            continue;
        }
        const std::int32_t fade = slot.effect[tempDecalFade].i;
        for (std::uint32_t& colour : slot.colours)
            colour = withAlpha(colour, static_cast<std::int32_t>(alphaOf(colour)) - fade);
        // Corner 0 speaks for all, as they start with one colour and lose the same. Alpha 100 with
        // fade 30 goes 70, 40, 10 and is freed at 10. With fade 0 the slot is never freed here.
        if (static_cast<std::int32_t>(alphaOf(slot.colours[0])) < fade)
            objectDecalFree(object, &slot);
    }
}

// Does nothing if the object exists, so a second call's texture is ignored. decalShadowReset
// clears the pointer on destruction and so allows a new one.
void decalShadowCreate(std::int32_t textureSlot)
{
    if (decalShadowObject)
        return;
    GenObject* shadow = decalObjectCreate(&levelWorldCentre, decalShadowCode, fxDrawDecal, decalShadowCapacity,
                                          levelTextureAt(textureSlot), "decalShadowCode");
    if (!shadow)
        return;
    objectSetRenderList(shadow, shadowRenderList);
    shadow->boundingRadius = shadowRadius;
    shadow->destroyCallback = decalShadowReset;
    decalShadowObject = shadow;
}

void decalShadowReset(GenObject*)
{
    decalShadowObject = nullptr;
}

// Needs decalShadowCreate first. The owner is kept as index plus id, so decalShadowCode can tell
// when it is gone, but the bone frames are plain pointers and must stay valid as long as the owner
// does.
std::int32_t decalShadowAdd(GenObject* owner, TransformFrame* boneA, TransformFrame* boneB, float width,
                            float height, std::uint32_t lightMode)
{
    if (!decalShadowObject || !owner)
        return -1;
    const Vector3& at = owner->position;
    const std::uint32_t colour = 0;
    const std::int32_t index = objectSlotAddQuad(decalShadowObject, &at, &at, &at, &at, &colour);
    if (index < 0)
        return -1;
    DecalSlot& slot = decalShadowObject->decals[index];
    const DecalShadowSlot s{width, height, owner->poolIndex, owner->id, boneA, boneB, lightMode};
    std::memcpy(slot.effect, &s, sizeof s);
    slot.state = 0;
    return index;
}

void decalShadowCode(GenObject* object)
{
    // At the camera, so that it is never culled.
    object->position = cameraSlots[0].eye;
    for (std::int32_t i = 0; i < object->decalsUsed; ++i) {
        DecalSlot& slot = object->decals[i];
        if (slot.freeStamp != 0)
            continue;
        const DecalShadowSlot s = readShadow(slot);
        const GenObject* owner = objectFromIndex(s.ownerIndex);
        if (!owner || owner->id != s.ownerId) {
            objectDecalFree(object, &slot);
            continue;
        }
        // Hidden rather than freed, so the shadow returns when the owner is near and unoccluded
        // again.
        if (owner->cameraDistance >= shadowFarDistance || owner->notOccluded == 0) {
            hideShadow(slot);
            continue;
        }
        placeShadow(slot, owner, s);
    }
}

void objectBonePosition(const GenObject* object, TransformFrame* boneFrame, Vector3* out)
{
    Matrix m;
    *out = objectBoneMatrix(object, &m, boneFrame)->position;
}

// With a bone and an object frame, the bone's world matrix is combined with the frame's local
// matrix, in that order. Without a bone it falls back to the frame alone, and without a frame to
// the object's bare position.
Matrix* objectBoneMatrix(const GenObject* object, Matrix* out, TransformFrame* boneFrame)
{
    const Matrix* bone = boneFrame ? frameGetWorldMatrix(boneFrame) : nullptr;
    const Matrix* local = object && object->frame ? &object->frame->localMatrix : nullptr;
    if (bone && local) {
        matrixMultiply(out, bone, local);
    } else if (bone) {
        *out = *bone;
    } else {
        // No bone: the object's own place.
        *out = local ? *local : Matrix{};
        if (!local && object)
            out->position = object->position;
    }
    return out;
}

std::int32_t characterUpdateAttachPoints(GenObject* object)
{
    CharacterData* character = characterOf(object);
    if (!character || !character->attachPoints || character->attachCount <= 0)
        return 0;
    const Matrix* local = object->frame ? &object->frame->localMatrix : nullptr;
    for (std::int32_t i = 0; i < character->attachCount; ++i) {
        CharacterAttachPoint& point = character->attachPoints[i];
        const std::int32_t bone = point.bone;
        // A point with no usable bone keeps its last world position, yet still counts in the
        // returned number.
        if (!character->boneFrames || bone < 0 || bone >= character->boneFrameCount || !character->boneFrames[bone])
            continue;
        Vector3 world;
        vectorTransformPoint(&world, &point.local, frameGetWorldMatrix(character->boneFrames[bone]));
        if (local)
            vectorTransformPoint(&world, &world, local);
        point.world = world;
    }
    return character->attachCount;
}

std::int32_t characterGetWord(const GenObject* object)
{
    const CharacterData* character = characterOf(object);
    return character ? character->stateWord : 0;
}

void* characterGetBoneTable(const GenObject* object)
{
    const CharacterData* character = characterOf(object);
    return character ? character->boneTable : nullptr;
}
