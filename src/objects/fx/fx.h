// The effect pools: particles and sprites, the sky objects and fog banks,
// smoke, feedback sprites and the speed blur, ground decals (splats, shiny and
// rain puddles), fire and water spray, and the weapon effects. Each pool is a
// slot-array effect object of the object pool whose update handler moves its
// live slots once a frame and whose draw routine (fx_draw.h) draws them. The
// level set-up creates the pools; cars and other effects emit into them. A
// full pool refuses an emission silently; an emitter whose pool is gone does
// nothing. Pools are remembered in globals that are cleared when they go.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct Camera;
struct GenObject;
struct ObjectSlot;
struct Texture;

// ---- particles and sprites ----

extern GenObject* spriteSparkPool;
extern GenObject* spraySparkPool;
extern GenObject* trailSparkPool;
extern GenObject* floorDustPool;
extern GenObject* pickupGlowPool;
// The generic (halo) pool of the level.
extern GenObject* fxGenericPool;
// The last dynamic-particle pool made at the level start.
extern GenObject* dynamicParticlePool;
// The level's temporary decal pool that dynamic particles stamp where they
// land; null without one.
extern GenObject* decalStampPool;
// Makes the pool the stamp pool, until the pool is destroyed.
void decalStampPoolRemember(GenObject* pool);
// The record of the muzzle pools.
extern GenObject* muzzleFxRecord;

// Colours of the sparks and the dust (slot byte order).
extern std::uint32_t sparkColour;
extern std::uint32_t dustColour;

void spriteSparkPoolCreate(const Vector3* position, std::int32_t textureIndex);
void spriteSpraySparkPoolCreate(const Vector3* position, std::int32_t textureIndex);
void spriteTrailSparkPoolCreate(const Vector3* position, std::int32_t textureIndex);
void floorDustPoolCreate(const Vector3* position, std::int32_t textureIndex);
GenObject* pickupGlowCreate(std::int32_t count, std::int32_t textureIndex);
// A record object holding the flash, flame and smoke pools of n muzzles.
GenObject* spriteMuzzleFxCreate(std::int32_t n, std::int32_t flashTexture, std::int32_t flameTexture,
                                std::int32_t smokeTexture);
GenObject* dynamicParticlePoolCreate(const Vector3* position, float radius, std::int32_t textureIndex,
                                     std::int32_t count);
GenObject* lightReflectionsCreate(const Vector3* position, float radius, std::int32_t textureIndex,
                                  std::int32_t count);
// The generic pool's index in the object pool, or -1; the level start makes
// it with fxGenericPoolSize slots.
constexpr std::int32_t fxGenericPoolSize = 200;
std::int32_t fxPoolCreate(std::int32_t count);

void spriteSparkEmit(const Vector3* position, const Vector3* baseVelocity, float size, float spread,
                     std::int32_t count);
void spriteTrailSparkEmit(const Vector3* position, const Vector3* baseVelocity, float size, float spread,
                          std::int32_t count, std::uint32_t colour);
void floorDustEmit(const Vector3* position, const Vector3* velocity, float size, float growth, float spread,
                   std::int32_t alpha, std::int32_t fade);
// The muzzle record's flash, flame and smoke sprites for one frame.
void spriteMuzzleFxEmit(GenObject* record, const Vector3* position, const Vector3* direction, float flashSize,
                        float smokeSize, float flameSize, float flameStep, float smokeStep);
std::int32_t fxSlotAddTracked(GenObject* pool, const Vector3* position, float size, const std::uint32_t* colour);
// The nearest enabled light sphere holding the point (within its radius plus
// the extra radius), or -1; factor gets how close it is (0 to 1).
std::int32_t nearestSphereQuery(const Vector3* point, float extraRadius, float* factor);
// Puts the texture on the first material of the object's model whose texture
// name contains the text; the reclaim puts the old one back. 1 when done.
std::int32_t objectSwapMaterialTexture(GenObject* object, const char* text, Texture* texture);

// A backdrop or sky-dome layer that follows the camera, of the definition
// (made usable by the caller) and named after it; null when the definition
// is unknown.
GenObject* skyObjectCreate(std::int32_t definition, const char* definitionName, float heightFactor, float spin,
                           const Vector3* position, std::int32_t textureIndex, const char* materialText);
// A bank of fog sprites about the owner; null when none is made.
GenObject* fogBankCreate(GenObject* owner, float radius, float height);
// The fog-bank owner's handler: makes its bank when the camera comes near,
// destroys it when the camera leaves.
void fogBankProximity(GenObject* owner);

void spriteSparkCode(GenObject* pool);
void spriteSpraySparkCode(GenObject* pool);
void spriteTrailSparkCode(GenObject* pool);
void floorDustCode(GenObject* pool);
void pickupGlowCode(GenObject* pool);
void spriteMuzzleFxCode(GenObject* pool);
void dynamicParticleCode(GenObject* pool);
void lightReflectionsCode(GenObject* pool);
void fogBankCode(GenObject* pool);
void skyObjectDraw(GenObject* object);
// The two halves of a sky object's draw: its fade, place and spin (false
// without its data, when it draws nothing), then its model.
bool skyObjectStep(GenObject* object);
void skyObjectRender(GenObject* object);
void skyObjectRelease(GenObject* object);

// ---- smoke, feedback sprites and the speed blur ----

extern GenObject* smokePools[3];
extern GenObject* feedbackSpritePool;
extern GenObject* feedbackSpritePool2;
extern GenObject* speedBlurObject;

// Feedback sprite flags.
constexpr std::uint32_t feedbackWobble = 1;
constexpr std::uint32_t feedbackPinned = 2;
constexpr std::uint32_t feedbackSecondPool = 4;
constexpr std::uint32_t feedbackFastWobble = 8;

// Creates a smoke pool into *pool unless one is there.
void smokePoolsCreate(const Vector3* position, std::int32_t textureIndex, GenObject** pool);
void feedbackSpritePoolCreate(std::int32_t count);
void feedbackSpritePool2Create(std::int32_t count);
GenObject* speedBlurCreate(const Vector3* position, float size, std::int32_t streakCount, Texture** colourRef,
                           float spread);

void smokeEmit(const Vector3* position, const Vector3* velocity, float size, float growth,
               const std::uint32_t* colour, std::int32_t fade, float spinRange, GenObject* pool);
void feedbackSpriteEmit(const Vector3* position, float spread, float size, const Vector3* velocity,
                        std::int32_t alpha, std::uint32_t flags, const std::uint32_t* colour);
// The point's screen position through the camera's view (x and y over depth).
void worldToScreen(float* x, float* y, const Vector3* point, const Camera* camera);

void smokeCode(GenObject* pool);
void feedbackSpritesCode(GenObject* pool);
void speedBlurCode(GenObject* object);
void speedBlurDraw(GenObject* object);
// Whether the object draws with the screen copy, the environment pass's
// picture: the feedback sprites, the napalm smoke and the speed blur.
bool fxSamplesScreenCopy(const GenObject* object);
// The player's saved view setting; 1 dims the blur in camera mode 23.
extern std::int32_t playerViewSetting;

// ---- ground decals ----

extern GenObject* decalSplatPool;
extern GenObject* decalShinyPuddlePool;
extern GenObject* decalRainPuddlePool;

void decalSplatPoolCreate(const Vector3* position, std::int32_t textureIndex);
void decalShinyPuddlePoolCreate(const Vector3* position, std::int32_t textureIndex);
void decalRainPuddlePoolCreate();

void decalSplatEmit(const Vector3* corner0, const Vector3* corner1, const Vector3* corner2, const Vector3* corner3,
                    std::uint32_t colour, std::uint32_t secondColour);
void decalShinyPuddleEmit(const Vector3* centre, float size, std::int32_t threshold, std::uint32_t colour);
void decalRainPuddleEmit(const Vector3* centre, float halfSize, float growth, std::int32_t threshold,
                         std::uint32_t colour, float height);

void decalSplatCode(GenObject* pool);
void decalShinyPuddleCode(GenObject* pool);
void decalRainPuddleCode(GenObject* pool);

// Draws an object faded out by its distance beyond its fade-start distance
// (words49[1]); its full alpha is words49[0].
void distanceFadeDraw(GenObject* object);
// A prop that slides on the ground after a push, by its velocity words
// (words43).
void slidingObjectCode(GenObject* object);

// ---- fade-out clones ----

constexpr std::int32_t fadeClonePairCount = 46;
constexpr std::int32_t fadeClonePieceSetCount = 100;

void fadeCloneReset();
void fadeCloneStep();
void fadeCloneFreeAll();
void fadeCloneTableClear();
void fadeCloneTableFree();

// ---- fire and water spray ----

extern GenObject* firePools[2];
extern GenObject* waterSprayManager;
extern GenObject* waterFoamPool;

void firePoolsCreate(std::int32_t capacity);
// The last of its plain pools, or null.
GenObject* waterSprayManagerCreate(std::int32_t capacity);

void fireEmit(const Vector3* position, std::int32_t alpha, float spread, float size, const Vector3* velocity);
// Count drops into the spray manager at a point, rising at the given speed;
// nothing without the manager.
void waterSprayEmit(const Vector3* position, float size, float rise, std::int32_t count, std::uint32_t colour);
// The collision step of a water drop; true when it hit.
bool waterParticleStep(GenObject* pool, ObjectSlot* drop);
void foamEmit(GenObject* manager, const ObjectSlot* drop);

void fireObjCode(GenObject* pool);
void waterSprayManagerCode(GenObject* pool);
void waterFoamCode(GenObject* pool);

// ---- weapon effects ----

constexpr std::int32_t weaponRecordCount = 40;
constexpr std::int32_t weaponTargetListLimit = 10;

struct WeaponShooter;
using WeaponFireHook = void (*)(WeaponShooter* shooter);

struct WeaponRecord {
    std::int32_t enabled;
    std::int32_t ammunition;
    std::int32_t maxAmmunition;
    std::int32_t settings[3];
    std::int32_t flag;
    Texture* texture;  // released by the reset
    std::int32_t zero;
    std::int32_t cleared[3];
    WeaponFireHook fireHook;
    std::int32_t targetLists[weaponTargetListLimit];
    std::int32_t targetListCount;
    std::int32_t handles[2];
    std::int32_t zeros[2];
    float reach;
};
extern WeaponRecord weaponRecords[weaponRecordCount];

// Who fires: its owner, an object it ignores, the owner's id when it fired,
// its extra radius, its weapon and a held projectile.
struct WeaponShooter {
    GenObject* owner;
    GenObject* ignored;
    std::uint32_t ownerId;
    float extraRadius;
    std::int32_t weapon;
    GenObject* projectile;
    float coolDown;
};

extern GenObject* lightCannonPools[2];
extern GenObject* napalmPool;
extern GenObject* burningDebrisObject;
// Fire balls rise from burning napalm while set (on by default).
extern std::int32_t napalmFireBallsEnabled;

void lightCannonPoolsCreate(std::int32_t lightCapacity, std::int32_t muzzleCapacity);
GenObject* napalmPoolsCreate(std::int32_t capacity);
GenObject* burningDebrisCreate(std::int32_t capacity, std::int32_t textureIndex);

void weaponRecordInitDefault();
void weaponRecordClear(std::int32_t record);
GenObject* weaponTargetQuery(WeaponShooter* shooter, const Vector3* end, const Vector3* start,
                             std::int32_t includeOwnList);
using WeaponHitCallback = void (*)(GenObject* object, const Vector3* end, WeaponShooter* shooter,
                                   const Vector3* start);
std::int32_t weaponTargetSweep(WeaponShooter* shooter, const Vector3* end, const Vector3* start,
                               WeaponHitCallback callback, std::int32_t includeOwnList);
void weaponFireHook(WeaponShooter* shooter);

void lightObjCode(GenObject* pool);
void lightMuzzObjCode(GenObject* pool);
void flamerFireBallGenericCode(GenObject* pool);
void flamerSmokeBallCode(GenObject* pool);
void updateNapalmPoolCode(GenObject* pool);
void updateBurningDebrisCode(GenObject* object);
