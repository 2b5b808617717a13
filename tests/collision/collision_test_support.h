// Shared by the collision tests: an engine with the world library and the
// collision plug-in attached, worlds and geometries written with the asset
// writer and read back, and small random scenes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "assetwriter/chunk_writer.h"
#include "assetwriter/collision_chunks.h"
#include "assetwriter/world_chunks.h"
#include "engine/collision/collision_data.h"
#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/engine_test_helpers.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "test_device.h"

using Bytes = std::vector<std::uint8_t>;

inline bool attachCollisionForTests()
{
    return worldPluginAttach() && collisionPluginAttach();
}

class CollisionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        warmFreeLists();
        takeError();
        baselineBlocks = testMemory().live;
    }

    // Free lists give their blocks back when they empty, the first one too:
    // making and dropping objects of every kind first leaves a block count
    // that a test without leaks comes back to.
    static void warmFreeLists();

    void expectNoLeaks(const char* what = "")
    {
        EXPECT_EQ(testMemory().live, baselineBlocks) << what;
    }

    std::size_t baselineBlocks = 0;
    TestEngine engine{0x40000, attachCollisionForTests};
};

// The payload of the plug-in's inner chunk in an extension chunk written at
// the start of bytes; empty when there is none.
inline Bytes extensionPayload(const Bytes& bytes, std::uint32_t pluginId)
{
    auto at = [&](std::size_t i) {
        return static_cast<std::uint32_t>(bytes.at(i) | bytes.at(i + 1) << 8 | bytes.at(i + 2) << 16 |
                                          bytes.at(i + 3) << 24);
    };
    const std::size_t end = 12 + at(4);
    for (std::size_t i = 12; i + 12 <= end;) {
        const std::size_t length = at(i + 4);
        if (at(i) == pluginId)
            return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(i + 12),
                         bytes.begin() + static_cast<std::ptrdiff_t>(i + 12 + length));
        i += 12 + length;
    }
    return {};
}

inline Bytes worldBytes(const assetwriter::WorldFields& world)
{
    assetwriter::ChunkWriter w;
    assetwriter::worldChunk(w, world);
    return w.data();
}

inline SceneWorld* readWorld(const Bytes& bytes)
{
    MemoryReader in(bytes);
    if (!streamSeekChunk(in.get(), chunkWorld, nullptr, nullptr))
        return nullptr;
    return worldStreamRead(in.get());
}

inline Geometry* readGeometry(const assetwriter::GeometryFields& fields)
{
    assetwriter::ChunkWriter w;
    assetwriter::geometryChunk(w, fields);
    MemoryReader in(w.data());
    if (!streamSeekChunk(in.get(), chunkGeometry, nullptr, nullptr))
        return nullptr;
    return geometryStreamRead(in.get());
}

// The leaves of a world in tree order.
inline std::vector<WorldSector*> worldLeaves(SceneWorld* world)
{
    std::vector<WorldSector*> leaves;
    worldVisitSectors(world, [](WorldSector* s, void* d) -> WorldSector* {
        static_cast<std::vector<WorldSector*>*>(d)->push_back(s);
        return s;
    }, &leaves);
    return leaves;
}

// A leaf of random triangles inside its box (sizes about size), with a tree.
inline assetwriter::SectorFields randomLeaf(std::mt19937& rng, const float lo[3], const float hi[3], int triangles,
                                            float size, int leafSize, bool tree = true)
{
    assetwriter::SectorFields s;
    for (int a = 0; a < 3; ++a) {
        s.boxMin[a] = lo[a];
        s.boxMax[a] = hi[a];
    }
    for (int t = 0; t < triangles; ++t) {
        float centre[3];
        for (int a = 0; a < 3; ++a)
            centre[a] = std::uniform_real_distribution<float>(lo[a] + size, hi[a] - size)(rng);
        for (int v = 0; v < 3; ++v)
            for (int a = 0; a < 3; ++a)
                s.positions.push_back(centre[a] + std::uniform_real_distribution<float>(-size, size)(rng));
        auto base = static_cast<std::uint16_t>(3 * t);
        s.triangles.push_back({{base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2)}, 0});
    }
    if (tree)
        s.plugins = {assetwriter::collisionExtension(assetwriter::buildCollisionTree(s.positions, s.triangles, leafSize))};
    return s;
}

// A world over -8..8 on every axis, split along x at 0 and then along z at
// 0 (the bounds overlapping by overlap), four leaves of random triangles.
inline assetwriter::WorldFields randomWorld(std::uint32_t seed, int triangles, int leafSize, float overlap = 0.0f,
                                            bool trees = true)
{
    std::mt19937 rng(seed);
    assetwriter::WorldFields w;
    for (int a = 0; a < 3; ++a) {
        w.boxMin[a] = -8;
        w.boxMax[a] = 8;
    }
    w.materials.resize(1);
    auto leaf = [&](float x0, float x1, float z0, float z1) {
        const float lo[3] = {x0, -8, z0};
        const float hi[3] = {x1, 8, z1};
        return randomLeaf(rng, lo, hi, triangles, 1.5f, leafSize, trees);
    };
    auto zSplit = [&](float x0, float x1) {
        assetwriter::SectorFields s;
        s.leaf = false;
        s.axis = 8;
        s.leftBound = overlap;
        s.rightBound = -overlap;
        s.children = {leaf(x0, x1, -8, overlap), leaf(x0, x1, -overlap, 8)};
        return s;
    };
    w.flags = 0x40000000;
    w.root.leaf = false;
    w.root.axis = 0;
    w.root.leftBound = overlap;
    w.root.rightBound = -overlap;
    w.root.children = {zSplit(-8, overlap), zSplit(-overlap, 8)};
    return w;
}

inline void CollisionTest::warmFreeLists()
{
    materialRelease(materialCreate());
    clumpDestroy(clumpCreate());
    lightDestroy(lightCreate(lightPoint));
    SceneWorld* world = readWorld(worldBytes(randomWorld(1, 2, 1, 0.0f)));
    TransformFrame* frame = frameCreate();
    Atomic* atomic = atomicCreate();
    Geometry* g = geometryCreate(3, 1, 0x02);
    atomicSetGeometry(atomic, g, 0);
    geometryRelease(g);
    atomicAttachToFrame(atomic, frame);
    const Vector3 at{1, 2, 3};
    frameTranslate(frame, &at, matrixCombineReplace);
    worldAttachAtomic(world, atomic);
    frameSyncDirtyFrames();
    frameTranslate(frame, &at, matrixCombineReplace);
    frameSyncDirtyFrames();
    worldDetachAtomic(world, atomic);
    atomicDestroy(atomic);
    frameDestroy(frame);
    worldDestroy(world);
}
