// Small records shared by the world library's objects.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"
#include "engine/core/vector.h"

// A triangle in memory: three vertex indices, then the material index.
struct GeometryTriangle {
    std::uint16_t vertex[3];
    std::uint16_t material;
};
static_assert(sizeof(GeometryTriangle) == 8);

// Material index of a triangle that names no material yet.
constexpr std::uint16_t triangleNoMaterial = 0xFFFF;

struct TexCoords {
    float u;
    float v;
};

constexpr int maxTexCoordSets = 8;

// Component of a vector by the byte offset that plane sectors and frustum
// walks use for an axis: 0 x, 4 y, 8 z.
inline float vectorComponent(const Vector3& v, std::int32_t axisOffset)
{
    return axisOffset == 0 ? v.x : axisOffset == 4 ? v.y : v.z;
}
inline float& vectorComponent(Vector3& v, std::int32_t axisOffset)
{
    return axisOffset == 0 ? v.x : axisOffset == 4 ? v.y : v.z;
}
