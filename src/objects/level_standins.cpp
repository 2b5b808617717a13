#include "objects/level_standins.h"

#include <strings.h>

#include <cstdlib>

#include "app/call_trace.h"
#include "engine/world/atomic.h"
#include "objects/objdef.h"

Texture* effectSlotTextures[effectSlotCount];
std::int32_t effectRecordState[effectRecordCount];

ObjDef* objDefTable;
std::int32_t objDefCount;

std::int32_t gameScriptLoad(const char* path)
{
    (void)path;
    callTrace("gameScriptLoad");
    return 1;
}

void gameScriptRelease() {}

std::int32_t levelFileLoad(std::int32_t index)
{
    callTrace("levelFileLoad", index);
    return 0;
}

void levelObjectsBuild() {}
void levelScriptUnload() {}
void levelSetupScene()
{
    callTrace("levelSetupScene");
}
void levelLightsCreate() {}
void levelTexturesLoad() {}
void frontEndRecordsReset() {}
void frontEndDriverRecordsReset() {}
void aiNetworkBuild() {}

GenObject* levelSpawnNamedObject(const char*)
{
    return nullptr;
}

float groundHeightAt(const Vector3* point)
{
    return point ? point->y : 0.0f;
}

std::int32_t objDefFindByName(const char* name)
{
    if (!name)
        return -1;
    for (std::int32_t i = 0; i < objDefCount; ++i) {
        if (objDefTable[i].name && strcasecmp(objDefTable[i].name, name) == 0)
            return i;
    }
    return -1;
}

std::int32_t objDefFindResolved(const char* name)
{
    return objDefFindByName(name);
}

void objDefFreeModels()
{
    for (std::int32_t i = 0; i < objDefCount; ++i) {
        ObjDef& definition = objDefTable[i];
        if (definition.secondModel && definition.secondModel != definition.model)
            clumpDestroy(definition.secondModel);
        if (definition.model)
            clumpDestroy(definition.model);
        if (definition.partModel)
            clumpDestroy(definition.partModel);
        definition.secondModel = nullptr;
        definition.model = nullptr;
        definition.partModel = nullptr;
        objDefReleaseAnimTable(&definition);
    }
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
