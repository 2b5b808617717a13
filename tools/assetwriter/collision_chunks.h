// The collision extension (0x11D) of world sectors and geometries: a tree of
// two-branch nodes over the owner's triangles. The builder makes a tree for
// a triangle list; the writers put it in the current layout (a 0x2C chunk)
// or, for fixtures, in the older layout that readers convert.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "assetwriter/chunk_writer.h"
#include "assetwriter/world_chunks.h"

namespace assetwriter {

constexpr std::uint32_t pluginCollision = 0x11D;
constexpr std::uint32_t typeCollisionData = 0x2C;
constexpr std::uint32_t collisionBuild = 0x65;

struct CollisionBranchFields {
    std::uint8_t type = 0;    // the axis as a byte offset: 0 x, 4 y, 8 z
    std::uint8_t count = 0;   // 0xFF: leads to a node
    std::uint16_t index = 0;  // the node, or the leaf's first position
    float value = 0.0f;       // left: largest coordinate under it; right: smallest
};

struct CollisionNodeFields {
    CollisionBranchFields left;
    CollisionBranchFields right;
};

struct CollisionFields {
    std::uint32_t flags = 1;  // bit 0: the index map is written
    float boxMin[3] = {0.0f, 0.0f, 0.0f};
    float boxMax[3] = {0.0f, 0.0f, 0.0f};
    std::uint32_t triangleCount = 0;  // positions the leaves cover
    std::vector<CollisionNodeFields> nodes;
    std::vector<std::uint16_t> indexMap;  // position -> triangle
    // Fixtures may write other counts than the fields have.
    std::optional<std::uint32_t> storedTriangleCount;
    std::optional<std::uint32_t> storedNodeCount;
};

// A tree over the triangles (positions: 3 floats per vertex): split at the
// median centroid along the widest axis until a leaf holds at most leafSize
// triangles (1 to 254). The box is the triangles'; the map lists triangles
// in leaf order.
CollisionFields buildCollisionTree(const std::vector<float>& positions, const std::vector<TriangleFields>& triangles,
                                   int leafSize = 8);

// The extension payload in the current layout: the version word, then the
// 0x2C chunk with its struct.
Extension collisionExtension(const CollisionFields& tree, std::uint32_t versionWord = versionCurrent);
// The same tree in the older layout (leaf count, reference count, nodes,
// leaf words, 32-bit map), which has no box or flags. Leaf words may be
// replaced for fixtures.
Extension collisionLegacyExtension(const CollisionFields& tree,
                                   const std::optional<std::vector<std::uint32_t>>& leafWords = std::nullopt);
// The leaf words of the older layout, depth first, left before right.
std::vector<std::uint32_t> collisionLegacyLeafWords(const CollisionFields& tree);

}  // namespace assetwriter
