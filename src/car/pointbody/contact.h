// Contact with point bodies: an object (a car in its integration step, a
// crash body in its own update) runs into the active bodies of the
// collidable list, pushing their points out of its box or shoving a small
// body away, and starting the crash of a prop it hits.
#pragma once

#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"

struct CarData;
struct GenObject;

// 1 when a body was pushed this call, else 0.
std::int32_t carCollideObjects(GenObject* object);

// The car whose body (part slot 0) the object is, or null.
CarData* carOfBody(const GenObject* object);

// An object's box in the ground plane and its pose: a car's body gives the
// car's box about its centre; any other object its model's bounding box.
struct ContactBox {
    Matrix pose;  // axes and the box's centre
    Vector3 half;
};
ContactBox contactBoxOf(const GenObject* object);
