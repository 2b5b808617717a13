#include "objects/level.h"

#include "app/call_trace.h"
#include "app/level_world.h"

SceneWorld* levelWorld;
SceneWorld* levelWorld2;
Clump* levelClump;
Light* levelLights[4];
ColourRGBA levelFogColour{25, 25, 20, 255};
std::int32_t levelEffectsWord;
Texture* effectSlotTextures[effectSlotCount];
std::int32_t effectRecordState[effectRecordCount];

void levelResetGlobals()
{
    levelWorld = nullptr;
    levelWorld2 = nullptr;
    levelClump = nullptr;
}

void levelUnload(std::int32_t mode)
{
    callTrace("levelUnload", mode);
    if (levelWorld2 && levelWorld2 != levelWorld)
        levelWorldDestroy(levelWorld2);
    levelWorldDestroy(levelWorld);
    levelWorld = nullptr;
    levelWorld2 = nullptr;
    levelClump = nullptr;
}

void levelSetupScene()
{
    callTrace("levelSetupScene");
}
void levelLightsCreate() {}
void levelTexturesLoad() {}
void frontEndRecordsReset() {}
void frontEndDriverRecordsReset() {}

void fxPoolCreate(std::int32_t) {}
void fxListsInit() {}
void effectSlotReset(std::int32_t) {}
void occlusionManagerCreate() {}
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
