// The cut-scene cameras that a level's script spawns: the camera object and
// its target.
#pragma once

#include <cstdint>

struct GenObject;

// The set-up of a level's cut-scene camera ("tomCam"): the object spawned
// from the text, with a zeroed camera record, a new frame, the look-at
// update and the camera destroy callback; its pool index goes to slotOut
// (-1 and null when it cannot be spawned).
GenObject* scriptCameraSetup(const char* text, std::int32_t* slotOut);
// The set-up of its target ("tomCamTarget"): spawned with the empty update
// and a new frame, and made the target of the camera object at ownerSlot.
GenObject* scriptCameraTargetSetup(const char* text, std::int32_t* slotOut, std::int32_t ownerSlot);
