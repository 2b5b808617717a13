// The cameras the level scripts make and aim: the cut-scene camera objects
// and their targets, which the cameras turn towards; a camera object becomes
// the active one when asked for by name; and a camera slot pointed at a pool
// object.
#pragma once

#include <cstdint>

#include "kit/state/camera_words.h"

struct GenObject;

void cameraSlotSetTargetObject(std::int32_t slotIndex, std::int32_t objectIndex);

// The record of a level's cut-scene camera object (its data block).
struct CutSceneCamera {
    char* name;  // owned
    float time;
    float nearPlane;
    float farPlane;
    float fieldOfView;
    float targetDistance;
    GenObject* target;
};
// A camera object whose name equals this becomes the active camera object.
constexpr std::int32_t cinematicNameSize = 64;
extern char cinematicRequestedName[cinematicNameSize];
// Update handler of a camera object: turns it towards its target.
void lookAtTargetCode(GenObject* object);
// Destroy callback of a camera object: its name, its own frame and its
// target's frame go.
void cutSceneCameraDestroy(GenObject* object);

// The set-up of a level's cut-scene camera ("tomCam"): the object spawned
// from the text, with a zeroed camera record, a new frame, the look-at
// update and the camera destroy callback; its pool index goes to slotOut
// (-1 and null when it cannot be spawned).
GenObject* scriptCameraSetup(const char* text, std::int32_t* slotOut);
// The set-up of its target ("tomCamTarget"): spawned with the empty update
// and a new frame, and made the target of the camera object at ownerSlot.
GenObject* scriptCameraTargetSetup(const char* text, std::int32_t* slotOut, std::int32_t ownerSlot);
