/*
 * Spawns a cut-scene camera and then the object it looks at, each from a level's text. Both
 * set-ups go through one helper that spawns the object, gives it a frame and writes its pool
 * index, or -1, to the caller's slot. The camera has to exist first, because the target is stored
 * in the record of the camera found at ownerSlot.
 */
#include "objects/script/script_camera.h"

#include "view/camera/cameras.h"
#include "engine/core/frame.h"
#include "objects/objects.h"
#include "objects/script/level_commands.h"

namespace {

// A new frame at the object's position, unless it has one.
bool giveFrame(GenObject* object)
{
    if (object->frame)
        return true;
    object->frame = frameCreate();
    if (!object->frame)
        return false;
    objectUpdateFramePosition(object);
    return true;
}

GenObject* spawnCameraObject(const char* text, std::int32_t* slotOut)
{
    GenObject* object = text ? objectFromIndex(levelSpawnNamedObject(text)) : nullptr;
    if (object && !giveFrame(object)) {
        objectDestroy(object);
        object = nullptr;
    }
    if (slotOut)
        *slotOut = object ? object->poolIndex : -1;
    return object;
}

}  // namespace

GenObject* scriptCameraSetup(const char* text, std::int32_t* slotOut)
{
    GenObject* camera = spawnCameraObject(text, slotOut);
    if (!camera)
        return nullptr;
    if (!objectAllocData(camera, static_cast<std::int32_t>(sizeof(CutSceneCamera)))) {
        objectDestroy(camera);
        if (slotOut)
            *slotOut = -1;
        return nullptr;
    }
    camera->update = lookAtTargetCode;
    camera->destroyCallback = cutSceneCameraDestroy;
    return camera;
}

GenObject* scriptCameraTargetSetup(const char* text, std::int32_t* slotOut, std::int32_t ownerSlot)
{
    GenObject* owner = objectFromIndex(ownerSlot);
    // The destroy callback doubles as the type check: data is read as a CutSceneCamera only on an
    // object that scriptCameraSetup has finished, and with another kind of owner nothing is
    // spawned.
    auto* record = owner && owner->destroyCallback == cutSceneCameraDestroy ? static_cast<CutSceneCamera*>(owner->data)
                                                                            : nullptr;
    GenObject* target = record ? spawnCameraObject(text, slotOut) : nullptr;
    if (!target) {
        if (slotOut)
            *slotOut = -1;
        return nullptr;
    }
    target->update = emptyObjectCode;
    record->target = target;
    return target;
}
