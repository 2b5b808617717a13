// Loose props that cars push about: the push of one object against every
// object of the push list in the ground plane, which chains from prop to
// prop; the point-mass body a prop tumbles with once it is hit hard (built by
// objectBuildPointBody); and the reset that puts a prop back where it started.
#pragma once

#include <cstdint>

#include "car/pointbody/crash_body.h"

struct GenObject;

// The push list: the state list of the pushable props.
constexpr std::int32_t pushListState = 22;

// Mode 0: a prop's radial push; mode 1: a car's box push with its half width
// and half length. 1 when at least one object was pushed.
std::int32_t objectPushCollide(GenObject* pusher, std::int32_t mode, float halfWidth, float halfLength);
// Update handler and reset routine of a pushable prop: at the start of a run
// the prop goes back to its start pose with a fresh body.
void pushableObjectReset(GenObject* object);
// The object that last pushed the prop, or null.
GenObject* objectPusher(const GenObject* object);
