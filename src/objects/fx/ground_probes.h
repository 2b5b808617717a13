// Ground probes: the height of the ground under a point (a vertical line on
// the collision world, bounded below by the world's box and by the level
// floor height), a line probe toward the ground; the pool of temporary
// decals that grow and fade; the decal shadow that lays stretched quads
// under characters from their feet, away from the nearest light; and the
// bone points characters and cameras use.
#pragma once

#include <cstdint>

#include "engine/collision/collision_query.h"
#include "engine/core/matrix.h"
#include "engine/core/vector.h"

struct GenObject;
struct Texture;
struct TransformFrame;

// ---- ground probes ----------------------------------------------------------------

// The lowest ground found by the floor decals, plus 0.002; probes answer no
// lower once two frames have run. -999 while no floor is known.
constexpr float levelFloorUnknown = -999.0f;
extern float levelFloorHeight;

float groundHeightAt(const Vector3* point);
// The same against the collision world's static triangles alone, for far
// props: the floor clamps at once and nothing else does.
float groundHeightAtFar(const Vector3* point);
// The handler of a floor decal: puts the object on the ground once, then
// clears itself.
void floorDecalCode(GenObject* object);
// The nearest hit fraction from `from` to `to` on the collision world, or
// -1 on a miss; out = from + (to - from) x fraction x scale (a miss counts
// as fraction 1).
float groundProbeLine(const Vector3* from, const Vector3* to, Vector3* out, float scale);
// Data: the nearest fraction so far (a float).
CollisionTriangle* groundHitCallback(CollisionQuery* query, WorldSector* sector, CollisionTriangle* triangle,
                                     float distance, void* nearest);
// Lowers the floor height to the ground under the point.
void levelLowerFloorToGround(const Vector3* point);
// Level unload: the collision cache freed and the floor forgotten.
void collisionMeshesFree();

// ---- temporary decals -------------------------------------------------------------

// The effect words of a temporary decal.
enum TempDecalWord : std::int32_t {
    tempDecalCentre = 0,   // 3 floats
    tempDecalAxisA = 3,    // 3 floats, half the quad along one side
    tempDecalAxisB = 6,    // 3 floats, half along the other
    tempDecalGrowth = 9,   // per frame
    tempDecalCreator = 10, // 2 words of the creator's
    tempDecalHold = 12,    // frames at full alpha (i32)
    tempDecalFade = 13,    // taken from each corner's alpha a frame after the hold (i32)
};

// A decal pool on state list 19; null when it cannot be made.
GenObject* tempDecalPoolCreate(std::int32_t capacity, Texture* texture);
void tempDecalCode(GenObject* object);
// Adds a quad centred at `centre` spanning +-a and +-b, held and faded as
// given; the slot index, or -1 when the pool is full or missing.
std::int32_t tempDecalAdd(GenObject* pool, const Vector3* centre, const Vector3* a, const Vector3* b, float growth,
                          std::int32_t hold, std::int32_t fade, std::uint32_t colour);

// ---- the decal shadow -------------------------------------------------------------

constexpr std::int32_t decalShadowCapacity = 400;
extern GenObject* decalShadowObject;

// Makes the one shadow object, with the texture of that level texture slot.
void decalShadowCreate(std::int32_t textureSlot);
void decalShadowCode(GenObject* object);
// Its destroy callback: forgets the shadow object.
void decalShadowReset(GenObject* object);

// What a character's shadow slot holds.
struct DecalShadowSlot {
    float width;   // W
    float height;  // H
    std::int32_t ownerIndex;  // the owner's pool index
    std::uint32_t ownerId;
    TransformFrame* boneA;  // null: none
    TransformFrame* boneB;
    std::uint32_t lightMode;  // 1: away from the nearest point light; 0: the first directional light
};
// Gives the owner a shadow slot; the slot index, or -1 without a shadow
// object or room.
std::int32_t decalShadowAdd(GenObject* owner, TransformFrame* boneA, TransformFrame* boneB, float width,
                            float height, std::uint32_t lightMode);

// ---- bones and characters ---------------------------------------------------------

// The bone's world matrix carried by the object frame's local matrix.
void objectBonePosition(const GenObject* object, TransformFrame* boneFrame, Vector3* out);
Matrix* objectBoneMatrix(const GenObject* object, Matrix* out, TransformFrame* boneFrame);
// Moves each attachment point of the character's data block with its bone;
// the count (0 without a block).
std::int32_t characterUpdateAttachPoints(GenObject* object);
std::int32_t characterGetWord(const GenObject* object);
void* characterGetBoneTable(const GenObject* object);
