#include "objects/level_standins.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/call_trace.h"
#include "engine/world/atomic.h"
#include "objects/objdef.h"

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

void levelSetLightDirections() {}
void levelSetAmbient() {}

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

void characterShadowListFree() {}
void characterDecalListFree() {}

void videoOpen() {}
