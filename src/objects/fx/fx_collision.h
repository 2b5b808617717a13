// What the effects ask of the world collision queries.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

// One step of a bouncing particle; mode non-zero is the strip mode (floor
// y = radius, side walls at |x| = 0.877824 - radius). True when it bounced.
std::int32_t particleMoveBounce(Vector3* position, Vector3* velocity, float radius, float damping,
                                std::int32_t mode);
// Moves a sphere toward the end, sliding along what it meets; the end
// becomes where it stopped. True when anything was hit.
std::int32_t collideSlideSphereWorld(const Vector3* start, Vector3* end, float radius);
// The number of distinct surface normals the sphere touches, their
// normalised sum written out.
std::int32_t collideSphereNormal(Vector3* normal, const Vector3* centre, float radius);
// The nearest hit of the line from `from` to `to` against the level's
// static triangles and atomics: the hit point and the surface normal.
bool fxLineHitWorld(const Vector3& from, const Vector3& to, Vector3* hit, Vector3* normal);
