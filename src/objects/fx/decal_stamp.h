// The decal stamp: a square decal laid flat on a hit triangle, nudged toward
// the camera so it does not fight the surface; and the signed random number
// the car and world effects share (randomSignedFloat, in kit/common/random_pool.h).
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct DecalSlot;
struct GenObject;

// Adds the decal to the pool. The new entry records its centre, its scaled
// axes r and s, c, a and b (effect words 0 to 2, 3 to 5, 6 to 8, 9, 10, 11).
// Null when the point's sphere is out of view, the pool refuses the quad, or
// the triangle has no area (no plane to lay the decal on).
DecalSlot* decalStampOnTriangle(GenObject* pool, float size, const Vector3* point, const Vector3 triangle[3],
                                const std::uint32_t* colour, std::int32_t a, std::int32_t b, float c);
