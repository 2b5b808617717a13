/*
 * Spawns cut-scene cameras with their targets, turns each camera towards its target when it is
 * updated, and releases what the camera's record refers to when it is destroyed. The set-up
 * installs the update and destroy handlers and the target set-up fills record->target; until then
 * the update returns early. The handlers share activeCameraObject, which an update claims by name
 * and the destroy callback gives up.
 */
#include "objects/script/script_cameras.h"

#include <cstdlib>
#include <cstring>

#include "kit/common/random_pool.h"
#include "engine/core/frame.h"
#include "objects/objects.h"
#include "objects/script/level_commands.h"

char cinematicRequestedName[cinematicNameSize];

void cameraSlotSetTargetObject(std::int32_t slotIndex, std::int32_t objectIndex)
{
    if (slotIndex < 0 || slotIndex >= cameraSlotCount || objectIndex < 0 || objectIndex >= objectPoolSize)
        return;
    cameraSlots[slotIndex].target = &objectPool[objectIndex];
}

void lookAtTargetCode(GenObject* object)
{
    const auto* record = object ? static_cast<const CutSceneCamera*>(object->data) : nullptr;
    if (!record || !record->target)
        return;
    const Vector3& to = record->target->position;
    Vector3 d{to.x - object->position.x, to.y - object->position.y, to.z - object->position.z};
    // rotation receives the components of this unit direction, not angles, in the order y, x, z. A
    // target 5 units along z gives d = (0, 0, 1) and rotation = {0, 0, 1}.
    vecNormalize(&d, &d);
    object->rotation[0] = d.y;
    object->rotation[1] = d.x;
    object->rotation[2] = d.z;
    objectSetFrameYaw(object);
    // The name test is case-sensitive and runs at each update. A mismatch leaves the active camera
    // alone, so the last matching camera to update holds it.
    if (std::strcmp(record->name ? record->name : "", cinematicRequestedName) == 0)
        activeCameraObject = object;
}

void cutSceneCameraDestroy(GenObject* object)
{
    if (!object)
        return;
    // Done before the record is looked at, so that even a camera without one does not stay behind
    // as the active camera.
    if (activeCameraObject == object)
        activeCameraObject = nullptr;
    auto* record = static_cast<CutSceneCamera*>(object->data);
    if (!record)
        return;
    if (GenObject* target = record->target; target && target->frame) {
        frameDestroy(target->frame);
        target->frame = nullptr;
    }
    std::free(record->name);
    // Cleared pointers make a second call harmless; the target object itself is not destroyed
    // here, only its frame.
    record->name = nullptr;
    record->target = nullptr;
    if (object->frame) {
        frameDestroy(object->frame);
        object->frame = nullptr;
    }
}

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
        // The helper has already written the camera's index, which would now name a destroyed
        // object.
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
