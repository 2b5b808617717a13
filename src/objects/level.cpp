#include "objects/level.h"

#include <cstring>
#include <initializer_list>

#include "kit/loop/call_trace.h"
#include "kit/state/camera_words.h"
#include "kit/draw2d/fonts.h"
#include "kit/loop/frame_words.h"
#include "kit/state/level_words.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/world/light.h"
#include "engine/world/world.h"
#include "objects/objdef.h"
#include "objects/objects.h"

SceneWorld* levelWorld;
SceneWorld* levelWorld2;
SceneWorld* collisionWorld;
SceneWorld* cachedWorld;
Clump* levelClump;
BoundingBox levelWorldBox;
Vector3 levelWorldCentre;
Light* levelLights[4];
Light* levelLightTable[levelLightTableSize];
ColourRGBA levelFogColour{25, 25, 20, 255};
std::int32_t levelEffectsWord;

namespace {

void detachCamera(Camera* camera)
{
    if (camera && levelWorld && cameraGetWorld(camera) == levelWorld)
        worldDetachCamera(levelWorld, camera);
}

void detachLight(Light* light)
{
    if (light && lightGetWorld(light))
        worldDetachLight(lightGetWorld(light), light);
}

FramedObjectHeader* countObject(FramedObjectHeader* object, void* count)
{
    ++*static_cast<std::int32_t*>(count);
    return object;
}

// Out of its world and off its frame, the frame going with it when the
// light was all it held; then the light itself.
void destroyLevelLight(Light* light)
{
    detachLight(light);
    if (TransformFrame* frame = light->object.parent) {
        std::int32_t objects = 0;
        frameVisitObjects(frame, countObject, &objects);
        objectSetParentFrame(&light->object, nullptr);
        if (objects == 1)
            frameDestroy(frame);
    }
    lightDestroy(light);
}

void destroyLightTable()
{
    for (Light*& light : levelLightTable) {
        if (light)
            destroyLevelLight(light);
        light = nullptr;
    }
}

struct LightGather {
    std::int32_t count;
    bool local;  // this visit takes the local lights, else the global ones
};

Light* gatherLight(Light* light, void* data)
{
    auto* gather = static_cast<LightGather*>(data);
    if (lightIsLocal(light) != gather->local)
        return light;
    if (gather->count >= levelLightTableSize)
        return nullptr;
    levelLightTable[gather->count++] = light;
    return light;
}

// The lights still in the world, global ones first, a table at a time.
void destroyWorldLights(SceneWorld* world)
{
    if (!world)
        return;
    for (bool local : {false, true}) {
        for (;;) {
            LightGather gather{0, local};
            worldVisitLights(world, gatherLight, &gather);
            if (gather.count == 0)
                break;
            destroyLightTable();
        }
    }
}

void destroyAllObjects()
{
    // Objects spawned by a dying object would outlive the level: nothing is
    // spawned while it goes.
    const std::int32_t shuttingDown = levelShutdownFlag;
    levelShutdownFlag = 1;
    GenObject* next = nullptr;
    for (GenObject* object = objectAllList; object; object = next) {
        next = object->allNext;
        objectDestroy(object);
    }
    levelShutdownFlag = shuttingDown;
    objectReclaimDead();
}

}  // namespace

void levelResetGlobals()
{
    levelWorld = nullptr;
    levelWorld2 = nullptr;
    collisionWorld = nullptr;
    levelClump = nullptr;
    gameState = 0;
}

std::int32_t levelComputeWorldCentre()
{
    if (!levelWorld)
        return 0;
    levelWorldBox = levelWorld->box;
    levelWorldCentre = Vector3{(levelWorldBox.max.x + levelWorldBox.min.x) * 0.5f,
                               (levelWorldBox.max.y + levelWorldBox.min.y) * 0.5f,
                               (levelWorldBox.max.z + levelWorldBox.min.z) * 0.5f};
    return 1;
}

void levelUnload(std::int32_t mode)
{
    callTrace("levelUnload", mode);
    detachCamera(mainCamera);
    for (CameraSlot& slot : cameraSlots)
        detachCamera(slot.camera);

    // The scene lights stay for the next level.
    for (Light* light : {levelLights[2], levelLights[3], levelLights[0], levelLights[1]})
        detachLight(light);

    // The fonts go with the level; the level change loads them again.
    fontsFree();
    // The objects go before the definitions' models and animations they use.
    destroyAllObjects();
    objDefFreeModels();

    destroyLightTable();
    destroyWorldLights(levelWorld);

    if (collisionWorld && collisionWorld != levelWorld && collisionWorld != cachedWorld)
        worldDestroy(collisionWorld);
    if (mode > 1 && cachedWorld) {
        if (cachedWorld == levelWorld)
            levelWorld = nullptr;
        worldDestroy(cachedWorld);
        cachedWorld = nullptr;
    }
    // A world not kept for a reload would be lost once its names are cleared.
    if (levelWorld && levelWorld != cachedWorld)
        worldDestroy(levelWorld);

    levelWorld = nullptr;
    levelWorld2 = nullptr;
    collisionWorld = nullptr;
}
