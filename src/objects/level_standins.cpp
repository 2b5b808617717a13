#include "objects/level_standins.h"

#include "app/call_trace.h"

Texture* effectSlotTextures[effectSlotCount];
std::int32_t effectRecordState[effectRecordCount];

void levelSetupScene()
{
    callTrace("levelSetupScene");
}
void levelLightsCreate() {}
void levelTexturesLoad() {}
void frontEndRecordsReset() {}
void frontEndDriverRecordsReset() {}

float groundHeightAt(const Vector3* point)
{
    return point ? point->y : 0.0f;
}

void fxPoolCreate(std::int32_t) {}
void fxListsInit() {}
void effectSlotReset(std::int32_t) {}
void spriteSparkPoolCreate() {}
void spraySparkPoolCreate() {}
void trailSparkPoolCreate() {}
void floorDustPoolCreate() {}
void dynamicParticlePoolCreate() {}
void lightReflectionPoolCreate() {}
void pickupGlowPoolCreate() {}
GenObject* tempDecalPoolCreate(std::int32_t)
{
    return nullptr;
}
void decalShadowCreate(std::int32_t) {}
void fadeCloneSlotsReset() {}
void fadeCloneListReset() {}
void fadeCloneUpdate() {}
void fadeCloneFree() {}
void effectSlotsFree() {}
void characterShadowListFree() {}
void characterDecalListFree() {}
void collisionMeshesFree() {}
void videoOpen() {}
