// Loose props that cars push about: their bodies, their push and their reset
// at the start of a run are the car's crash code, above the objects. The
// object set-up and the sliding effects reach them through these handlers,
// which the car's side sets at start-up; while null a prop gets no body, no
// push and no reset.
#pragma once

#include <cstdint>

#include "objects/objects.h"

extern GenObject* (*objectBuildPointBodyHook)(GenObject* object, float flags, float stiffness, float damping,
                                              float retention, float impactMask);
extern std::int32_t (*objectPushCollideHook)(GenObject* pusher, std::int32_t mode, float halfWidth,
                                             float halfLength);
// The update handler and reset routine of a pushable prop.
extern ObjectCode pushableResetHook;
