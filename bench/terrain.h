// The lit, textured terrain grid the drawing benchmarks fill their buffers
// with: 158 x 158 cells, 49,928 triangles.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/d3d8/d3d8.h"

namespace terrain {

// The fields follow the order Direct3D lays down for vertexFormat: position, normal, diffuse
// colour, texture coordinates. One vertex takes 36 bytes, with no padding.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD colour;
    float u, v;
};
constexpr DWORD vertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr int cells = 158;
constexpr int side = cells + 1;
// 159 x 159 = 25,281 vertices, which 16-bit indices can still reach; a side above 256 would
// overflow them.
constexpr UINT vertexCount = side * side;
constexpr UINT triangles = cells * cells * 2;

inline float height(float x, float z)
{
    return 0.6f * std::sin(x * 0.35f) * std::cos(z * 0.27f) + 0.25f * std::sin(x * 1.3f + z * 0.9f);
}

// Fills vertexCount vertices and triangles * 3 16-bit indices.
inline bool fill(IDirect3DVertexBuffer8* vertices, IDirect3DIndexBuffer8* indices)
{
    BYTE* data = nullptr;
    if (FAILED(vertices->Lock(0, 0, &data, 0)))
        return false;
    auto* v = reinterpret_cast<Vertex*>(data);
    for (int z = 0; z < side; ++z) {
        for (int x = 0; x < side; ++x) {
            // Centres the grid on x, from -19.75 to 19.75, and starts it at z = 2, running to
            // 41.5.
            const float fx = (x - cells / 2) * 0.25f;
            const float fz = z * 0.25f + 2.0f;
            const float h = height(fx, fz);
            // Slopes are central differences over 0.1 units. The normal is (-dx, 1, -dz) divided
            // by its length, which is at least 1, so the division can't fail.
            const float dx = (height(fx + 0.05f, fz) - height(fx - 0.05f, fz)) / 0.1f;
            const float dz = (height(fx, fz + 0.05f) - height(fx, fz - 0.05f)) / 0.1f;
            const float l = std::sqrt(dx * dx + dz * dz + 1.0f);
            *v++ = {fx, h - 2.0f, fz, -dx / l, 1.0f / l, -dz / l, 0xFFFFFFFF, x / 8.0f, z / 8.0f};
        }
    }
    vertices->Unlock();
    if (FAILED(indices->Lock(0, 0, &data, 0)))
        return false;
    auto* i = reinterpret_cast<std::uint16_t*>(data);
    for (int z = 0; z < cells; ++z) {
        for (int x = 0; x < cells; ++x) {
            const auto a = static_cast<std::uint16_t>(z * side + x);
            const auto b = static_cast<std::uint16_t>(a + 1);
            const auto c = static_cast<std::uint16_t>(a + side);
            const auto d = static_cast<std::uint16_t>(c + 1);
            // Both triangles wind the same way and share the edge b-c. The first cell gives 0,
            // 159, 1 and 1, 159, 160.
            const std::uint16_t quad[6] = {a, c, b, b, c, d};
            std::memcpy(i, quad, sizeof quad);
            i += 6;
        }
    }
    indices->Unlock();
    return true;
}

}  // namespace terrain
