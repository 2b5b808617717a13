/*
 * Tests whether a world point lies inside an object, either in its full oriented box or only in
 * its footprint seen from above. Both tests subtract the object's position, project the offset on
 * axes taken from its frame, and compare with limits scaled by a small margin.
 */
#include "engine/core/frame.h"
#include "objects/collision/world_collision.h"
#include "objects/objects.h"

namespace {

constexpr float boxMargin = 1.05f;
constexpr float footprintAlongMargin = 1.01f;
constexpr float footprintAcrossMargin = 1.03f;

float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Scaling widens the range only when low is at or below zero and high at or above it: -2 to 2 with
// 1.05 accepts -2.1 to 2.1.
bool within(float value, float low, float high, float margin)
{
    return low * margin <= value && value <= high * margin;
}

}  // namespace

bool objectBoxContainsPoint(const GenObject* object, const Vector3* point, Vector3* local)
{
    if (!object || !object->frame || !point)
        return false;
    const Matrix& m = object->frame->localMatrix;
    const Vector3 d{point->x - object->position.x, point->y - object->position.y, point->z - object->position.z};
    const Vector3 p{dot(d, m.right), dot(d, m.up), dot(d, m.at)};
    // Written before the box test, so the caller gets the local offset even when the answer is
    // false.
    if (local)
        *local = p;
    const BoundingBox& box = object->box;
    return within(p.z, box.min.z, box.max.z, boxMargin) && within(p.x, box.min.x, box.max.x, boxMargin) &&
           within(p.y, box.min.y, box.max.y, boxMargin);
}

bool objectFootprintContainsPoint(const GenObject* object, const BoundingBox* extents, const Vector3* point,
                                  Vector3* local)
{
    if (!object || !object->frame || !extents || !point)
        return false;
    const Vector3& heading = object->frame->localMatrix.at;
    const Vector3 side{-heading.z, 0.0f, heading.x};  // heading x (0, 1, 0)
    const Vector3 d{point->x - object->position.x, point->y - object->position.y, point->z - object->position.z};
    const float along = dot(d, heading);
    const float across = dot(d, side);
    if (local)
        *local = Vector3{across, 0.0f, along};
    return within(along, extents->min.z, extents->max.z, footprintAlongMargin) &&
           within(across, extents->min.x, extents->max.x, footprintAcrossMargin);
}
