/*
 * Builds a binary tree over a mesh's triangles and serialises it in two layouts. The builder
 * repeatedly halves a list of triangle numbers, so that a leaf is just a start and a count in that
 * list, which is kept as the index map. The current layout puts a versioned struct chunk in the
 * payload; the legacy one writes bare words and moves the leaves into a list of their own. Stored
 * counts can be overridden in both without changing the records written.
 */
#include "assetwriter/collision_chunks.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <numeric>

namespace assetwriter {

namespace {

// Stands in a branch's count to say that its index is a node, not a first triangle. Leaf counts
// must therefore stay below 255.
constexpr std::uint8_t nodeBranch = 0xFF;

// Holds the mesh by reference, so positions and triangles must outlive it. Node and triangle
// numbers are 16 bits wide.
struct Builder {
    const std::vector<float>& positions;
    const std::vector<TriangleFields>& triangles;
    int leafSize;
    std::vector<std::uint16_t> order;  // triangle numbers, rearranged into leaf order
    std::vector<CollisionNodeFields> nodes;

    float coordinate(std::uint16_t vertex, int axis) const
    {
        return positions[3 * static_cast<std::size_t>(vertex) + static_cast<std::size_t>(axis)];
    }

    float centroid(std::uint16_t triangle, int axis) const
    {
        const TriangleFields& t = triangles[triangle];
        return (coordinate(t.vertex[0], axis) + coordinate(t.vertex[1], axis) + coordinate(t.vertex[2], axis)) / 3;
    }

    // Extent of the triangles' vertices along an axis.
    std::pair<float, float> extent(std::size_t first, std::size_t end, int axis) const
    {
        float lo = std::numeric_limits<float>::max();
        float hi = std::numeric_limits<float>::lowest();
        for (std::size_t i = first; i < end; ++i)
            for (std::uint16_t v : triangles[order[i]].vertex) {
                lo = std::min(lo, coordinate(v, axis));
                hi = std::max(hi, coordinate(v, axis));
            }
        return {lo, hi};
    }

    // The branch over order[first, end).
    CollisionBranchFields branch(std::size_t first, std::size_t end, int depth)
    {
        const std::size_t count = end - first;
        // Type and value stay zero here; the caller sets them once it knows the split axis.
        // Halving brings 65536 triangles down to one in 16 levels, so the depth limit is a
        // backstop.
        if (count <= static_cast<std::size_t>(leafSize) || depth >= 31)
            return CollisionBranchFields{0, static_cast<std::uint8_t>(count), static_cast<std::uint16_t>(first), 0.0f};
        // The slot is reserved before recursing, which makes the root node 0 and puts parents
        // ahead of their children.
        const auto at = static_cast<std::uint16_t>(nodes.size());
        nodes.emplace_back();
        int axis = 0;
        // Starting below zero lets axis 0 win even when all centroids coincide; ties keep the
        // earlier axis.
        float widest = -1.0f;
        for (int a = 0; a < 3; ++a) {
            float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
            for (std::size_t i = first; i < end; ++i) {
                lo = std::min(lo, centroid(order[i], a));
                hi = std::max(hi, centroid(order[i], a));
            }
            if (hi - lo > widest) {
                widest = hi - lo;
                axis = a;
            }
        }
        // Five triangles split into 2 and 3. At least two are present here, so neither half is
        // empty.
        const std::size_t middle = first + count / 2;
        // Partitions around the median without sorting the halves. This reorders the range, so it
        // must happen before the children record their positions in it.
        std::nth_element(order.begin() + static_cast<std::ptrdiff_t>(first),
                         order.begin() + static_cast<std::ptrdiff_t>(middle),
                         order.begin() + static_cast<std::ptrdiff_t>(end),
                         [&](std::uint16_t a, std::uint16_t b) { return centroid(a, axis) < centroid(b, axis); });
        // Filled locally and stored by index at the end, because the recursion can reallocate the
        // node vector and would invalidate a reference into it.
        CollisionNodeFields node;
        node.left = branch(first, middle, depth + 1);
        node.right = branch(middle, end, depth + 1);
        // The axes x, y and z become types 0, 4 and 8.
        node.left.type = static_cast<std::uint8_t>(4 * axis);
        node.right.type = static_cast<std::uint8_t>(4 * axis);
        // The left value is the highest vertex on the left, the right value the lowest on the
        // right. Triangles are divided by centroid, so the sides may overlap: spans 0 to 4 and 3
        // to 6 give 4 and 3.
        node.left.value = extent(first, middle, axis).second;
        node.right.value = extent(middle, end, axis).first;
        nodes[at] = node;
        return CollisionBranchFields{0, nodeBranch, at, 0.0f};
    }
};

void writeBranch(ChunkWriter& w, const CollisionBranchFields& b)
{
    w.u8(b.type).u8(b.count).u16(b.index).f32(b.value);
}

}  // namespace

CollisionFields buildCollisionTree(const std::vector<float>& positions, const std::vector<TriangleFields>& triangles,
                                   int leafSize)
{
    // The lower limit of 1 keeps the halving from reaching empty ranges; the upper limit of 254
    // keeps leaf counts apart from the node marker.
    Builder b{positions, triangles, std::clamp(leafSize, 1, 254), {}, {}};
    b.order.resize(triangles.size());
    std::iota(b.order.begin(), b.order.end(), std::uint16_t{0});
    CollisionFields tree;
    tree.triangleCount = static_cast<std::uint32_t>(triangles.size());
    // With no triangles the extent would return its inverted starting limits, so the box keeps its
    // defaults.
    if (!triangles.empty()) {
        for (int a = 0; a < 3; ++a) {
            auto [lo, hi] = b.extent(0, triangles.size(), a);
            tree.boxMin[a] = lo;
            tree.boxMax[a] = hi;
        }
    }
    // A mesh that fits one leaf gets no nodes and keeps its triangle order. Otherwise the returned
    // branch can be dropped, as the root is node 0.
    if (triangles.size() > static_cast<std::size_t>(b.leafSize))
        b.branch(0, triangles.size(), 0);
    tree.nodes = std::move(b.nodes);
    tree.indexMap = std::move(b.order);
    return tree;
}

Extension collisionExtension(const CollisionFields& tree, std::uint32_t versionWord)
{
    ChunkWriter w;
    // This word precedes the chunk header and is not part of any chunk length inside the payload.
    w.u32(versionWord);
    w.begin(typeCollisionData, versionCurrent, collisionBuild);
    w.begin(typeStruct, versionCurrent, collisionBuild);
    w.u32(tree.flags);
    for (float v : tree.boxMin)
        w.f32(v);
    for (float v : tree.boxMax)
        w.f32(v);
    w.u32(tree.storedTriangleCount.value_or(tree.triangleCount));
    w.u32(tree.storedNodeCount.value_or(static_cast<std::uint32_t>(tree.nodes.size())));
    for (const CollisionNodeFields& n : tree.nodes) {
        writeBranch(w, n.left);
        writeBranch(w, n.right);
    }
    // Flag bit 0 decides whether the index map is written; leaf positions refer to that map's
    // order.
    if (tree.flags & 1)
        for (std::uint16_t i : tree.indexMap)
            w.u16(i);
    // Closes the struct, then the collision chunk around it.
    w.end();
    w.end();
    return Extension{pluginCollision, w.data()};
}

std::vector<std::uint32_t> collisionLegacyLeafWords(const CollisionFields& tree)
{
    std::vector<std::uint32_t> words;
    if (tree.nodes.empty())
        return words;
    // A broken tree is walked no deeper than a sound one can be.
    std::function<void(const CollisionBranchFields&, int)> walk = [&](const CollisionBranchFields& b, int depth) {
        if (b.count == nodeBranch) {
            if (b.index >= tree.nodes.size() || depth > 64)
                return;
            walk(tree.nodes[b.index].left, depth + 1);
            walk(tree.nodes[b.index].right, depth + 1);
        } else {
            // A leaf of 3 triangles starting at 5 gives 0x00030005. Words come out left to right.
            words.push_back(static_cast<std::uint32_t>(b.count) << 16 | b.index);
        }
    };
    // An invented branch to node 0 starts the walk at the root.
    walk(CollisionBranchFields{0, nodeBranch, 0, 0.0f}, 0);
    return words;
}

Extension collisionLegacyExtension(const CollisionFields& tree, const std::optional<std::vector<std::uint32_t>>& leafWords)
{
    ChunkWriter w;
    const auto nodes = static_cast<std::uint32_t>(tree.nodes.size());
    // A binary tree with 3 nodes has 4 leaves, so for a built tree this equals the number of leaf
    // words.
    w.u32(tree.storedNodeCount.value_or(nodes) + 1);
    w.u32(tree.storedTriangleCount.value_or(static_cast<std::uint32_t>(tree.indexMap.size())));
    for (const CollisionNodeFields& n : tree.nodes) {
        const bool leftNode = n.left.count == nodeBranch;
        const bool rightNode = n.right.count == nodeBranch;
        // Right type in the high half, then a kind byte per side, 2 for a node and 1 for a leaf. A
        // split on y with a node on the left and a leaf on the right gives 0x00040201.
        w.u32(static_cast<std::uint32_t>(n.right.type) << 16 | (leftNode ? 2u : 1u) << 8 | (rightNode ? 2u : 1u));
        // Leaves put 0 here, since their ranges are in the leaf words.
        w.u32(static_cast<std::uint32_t>(leftNode ? n.left.index : 0) << 16 | (rightNode ? n.right.index : 0));
        w.f32(n.left.value).f32(n.right.value);
    }
    if (nodes == 0) {
        w.u32(0);  // the word read in place of leaf words
    } else {
        for (std::uint32_t word : leafWords ? *leafWords : collisionLegacyLeafWords(tree))
            w.u32(word);
    }
    // Entries are widened to 32 bits and written whatever the flags say, unlike in the current
    // layout.
    for (std::uint16_t i : tree.indexMap)
        w.u32(i);
    return Extension{pluginCollision, w.data()};
}

}  // namespace assetwriter
