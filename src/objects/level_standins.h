// The calls the game loop makes into the level set-up and the effects. Only
// the least is here, so that the front end runs and a track level comes up
// empty; each goes when its own code lands.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct GenObject;
struct Texture;

void levelSetupScene();
void levelLightsCreate();
void levelTexturesLoad();
void frontEndRecordsReset();
void frontEndDriverRecordsReset();
// The track's two directional lights and its ambient light.
void levelSetLightDirections();
void levelSetAmbient();

// Effects: the effect texture slots and the first word of each effect record
// (-1 while free).
constexpr std::int32_t effectSlotCount = 40;
constexpr std::int32_t effectRecordCount = 800;
extern Texture* effectSlotTextures[effectSlotCount];
extern std::int32_t effectRecordState[effectRecordCount];
void fxPoolCreate(std::int32_t size);
void fxListsInit();
void effectSlotReset(std::int32_t slot);
void spriteSparkPoolCreate();
void spraySparkPoolCreate();
void trailSparkPoolCreate();
void floorDustPoolCreate();
void dynamicParticlePoolCreate();
void lightReflectionPoolCreate();
void pickupGlowPoolCreate();
void fadeCloneSlotsReset();
void fadeCloneListReset();
void fadeCloneUpdate();
void fadeCloneFree();
void effectSlotsFree();
void characterShadowListFree();
void characterDecalListFree();
// The draw routine of decal pools: nothing is drawn yet.
void fxDrawDecal(GenObject* object);
// The level's light spheres: the index of the nearest enabled one (radius
// above 0.1) whose reach, widened by the extra radius, holds the point, or
// -1; closeness is 1 - distance / reach, 0 without one.
struct LevelSphere {
    Vector3 centre;
    float radius;
    std::int32_t enabled;
};
constexpr std::int32_t levelSphereCount = 100;
extern LevelSphere levelSpheres[levelSphereCount];
std::int32_t nearestSphereQuery(const Vector3* point, float extraRadius, float* closeness);
// Opens the in-world video of the current video index.
void videoOpen();
