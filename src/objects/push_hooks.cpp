/*
 * Gives the hook pointers their storage; having no initialiser, they start out null.
 */
#include "objects/push_hooks.h"

GenObject* (*objectBuildPointBodyHook)(GenObject* object, float flags, float stiffness, float damping,
                                       float retention, float impactMask);
std::int32_t (*objectPushCollideHook)(GenObject* pusher, std::int32_t mode, float halfWidth, float halfLength);
ObjectCode pushableResetHook;
