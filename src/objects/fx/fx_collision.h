// What the effects ask of the world collision queries beyond the queries
// themselves.
#pragma once

#include "engine/core/vector.h"
#include "objects/collision/world_collision.h"

// The nearest hit of the line from `from` to `to` against the level's
// static triangles and atomics (the collision world): the hit point and the
// surface normal, and the hit triangle's corners when asked. False when
// nothing is hit or there is no world.
bool fxLineHitWorld(const Vector3& from, const Vector3& to, Vector3* hit, Vector3* normal,
                    Vector3* triangle = nullptr);
