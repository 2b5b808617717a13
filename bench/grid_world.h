// A level world for the benchmarks: a square of 200 x 200 units split
// alternately along x and z down to the depth, each leaf a patch of 8 x 8
// vertices over gentle hills (98 triangles, in two materials). Depth 10 gives
// 1,024 leaves and 100,352 triangles.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "assetwriter/chunk_writer.h"
#include "assetwriter/world_chunks.h"

namespace gridworld {

// The grid code divides by patch - 1, so this must be at least 2, and patch * patch - 1 (63 here)
// must fit the 16-bit vertex indices.
constexpr int patch = 8;  // vertices along each side of a leaf

// Stays within 0.8 of zero, inside the -1 to 1 height of the leaf boxes. It depends on x and z
// alone, so neighbouring leaves meet at the same height along a shared edge.
inline float height(float x, float z)
{
    return 0.8f * std::sin(x * 0.21f) * std::cos(z * 0.17f);
}

inline assetwriter::SectorFields grid(float x0, float x1, float z0, float z1, int depth, std::uint32_t flags)
{
    assetwriter::SectorFields s;
    if (depth == 0) {
        s.boxMin[0] = x0;
        s.boxMax[0] = x1;
        s.boxMin[1] = -1.0f;
        s.boxMax[1] = 1.0f;
        s.boxMin[2] = z0;
        s.boxMax[2] = z1;
        // 0x80 is tested first, so flags with both bits set give two sets.
        const int sets = (flags & 0x80) ? 2 : (flags & 0x04) ? 1 : 0;
        s.texCoords.resize(static_cast<std::size_t>(sets));
        for (int i = 0; i < patch; ++i) {
            for (int j = 0; j < patch; ++j) {
                // Dividing by patch - 1 puts the last vertex on the far edge: i = 7 gives x1.
                const float x = x0 + (x1 - x0) * static_cast<float>(i) / (patch - 1);
                const float z = z0 + (z1 - z0) * static_cast<float>(j) / (patch - 1);
                s.positions.insert(s.positions.end(), {x, height(x, z), z});
                if (flags & 0x10)
                    s.normals.insert(s.normals.end(), {0, 127, 0, 0});
                // Red reaches 160 + 56 = 216 and green 150 + 70 = 220; green would wrap past 255
                // with a patch of 12.
                if (flags & 0x08)
                    s.prelit.insert(s.prelit.end(), {static_cast<std::uint8_t>(160 + 8 * i),
                                                     static_cast<std::uint8_t>(150 + 10 * j), 120, 255});
                for (auto& set : s.texCoords)
                    set.insert(set.end(), {x * 0.25f, z * 0.25f});
            }
        }
        for (int i = 0; i + 1 < patch; ++i) {
            for (int j = 0; j + 1 < patch; ++j) {
                // Vertices were pushed with j running fastest, so b is the next along z and c the
                // next along x: i = 1, j = 2 gives a = 10, b = 11, c = 18, d = 19.
                const auto a = static_cast<std::uint16_t>(i * patch + j);
                const auto b = static_cast<std::uint16_t>(a + 1);
                const auto c = static_cast<std::uint16_t>(a + patch);
                const auto d = static_cast<std::uint16_t>(c + 1);
                const auto m = static_cast<std::uint16_t>((i + j) % 2);
                s.triangles.push_back({{a, b, c}, m});
                // Both triangles wind the same way, so the quad faces one side.
                s.triangles.push_back({{b, d, c}, m});
            }
        }
        return s;
    }
    s.leaf = false;
    const bool alongX = depth % 2 == 0;
    s.axis = alongX ? 0 : 8;
    s.split = alongX ? (x0 + x1) / 2 : (z0 + z1) / 2;
    // Leaves never reach across the cut, so both bounds sit on it.
    s.leftBound = s.rightBound = s.split;
    if (alongX)
        s.children = {grid(x0, s.split, z0, z1, depth - 1, flags), grid(s.split, x1, z0, z1, depth - 1, flags)};
    else
        s.children = {grid(x0, x1, z0, s.split, depth - 1, flags), grid(x0, x1, s.split, z1, depth - 1, flags)};
    return s;
}

inline assetwriter::WorldFields fields(int depth, std::uint32_t flags, std::vector<assetwriter::MaterialSlot> materials)
{
    assetwriter::WorldFields w;
    w.flags = flags;
    // Must agree with the -100 to 100 range given to grid below.
    w.boxMax[0] = w.boxMax[1] = w.boxMax[2] = 100;
    w.boxMin[0] = w.boxMin[1] = w.boxMin[2] = -100;
    w.materials = std::move(materials);
    w.root = grid(-100, 100, -100, 100, depth, flags);
    return w;
}

// The world chunk's bytes.
inline std::vector<std::uint8_t> bytes(int depth, std::uint32_t flags = 0x10,
                                       std::vector<assetwriter::MaterialSlot> materials =
                                           std::vector<assetwriter::MaterialSlot>(2))
{
    assetwriter::ChunkWriter c;
    assetwriter::worldChunk(c, fields(depth, flags, std::move(materials)));
    return c.data();
}

}  // namespace gridworld
