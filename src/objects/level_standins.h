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
// The height of the ground under the point.
float groundHeightAt(const Vector3* point);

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
// The pool's object, which the caller may move to another render list; null
// while effects are not built.
GenObject* tempDecalPoolCreate(std::int32_t count);
void decalShadowCreate(std::int32_t count);
void fadeCloneSlotsReset();
void fadeCloneListReset();
void fadeCloneUpdate();
void fadeCloneFree();
void effectSlotsFree();
void characterShadowListFree();
void characterDecalListFree();
void collisionMeshesFree();
// Opens the in-world video of the current video index.
void videoOpen();
