// The world library's hot paths: reading a level world in one block, the
// frame sync rebuilding the sector ties of moving atomics, and the visible
// walk with the world render.
#include <benchmark/benchmark.h>

#include <vector>

#include "assetwriter/world_chunks.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_camera.h"
#include "test_device.h"

namespace {

using assetwriter::SectorFields;

// Leaves of a grid over x and z, split alternately, each with a small patch
// of triangles.
SectorFields grid(float x0, float x1, float z0, float z1, int depth)
{
    SectorFields s;
    if (depth == 0) {
        s.boxMin[0] = x0;
        s.boxMax[0] = x1;
        s.boxMin[2] = z0;
        s.boxMax[2] = z1;
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
                s.positions.insert(s.positions.end(), {x0 + (x1 - x0) * static_cast<float>(i) / 7, 0.0f,
                                                       z0 + (z1 - z0) * static_cast<float>(j) / 7});
        for (std::uint16_t i = 0; i < 7; ++i)
            for (std::uint16_t j = 0; j < 7; ++j) {
                auto v = static_cast<std::uint16_t>(i * 8 + j);
                s.triangles.push_back({{v, static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + 8)},
                                       static_cast<std::uint16_t>((i + j) % 2)});
            }
        return s;
    }
    s.leaf = false;
    bool alongX = depth % 2 == 0;
    s.axis = alongX ? 0 : 8;
    s.split = alongX ? (x0 + x1) / 2 : (z0 + z1) / 2;
    s.leftBound = s.rightBound = s.split;
    if (alongX)
        s.children = {grid(x0, s.split, z0, z1, depth - 1), grid(s.split, x1, z0, z1, depth - 1)};
    else
        s.children = {grid(x0, x1, z0, s.split, depth - 1), grid(x0, x1, s.split, z1, depth - 1)};
    return s;
}

std::vector<std::uint8_t> gridWorld(int depth)
{
    assetwriter::WorldFields w;
    w.flags = 0x10;
    w.boxMax[0] = w.boxMax[1] = w.boxMax[2] = 100;
    w.boxMin[0] = w.boxMin[1] = w.boxMin[2] = -100;
    w.materials.resize(2);
    w.root = grid(-100, 100, -100, 100, depth);
    std::vector<SectorFields*> stack{&w.root};
    while (!stack.empty()) {
        SectorFields* s = stack.back();
        stack.pop_back();
        if (s->leaf)
            s->normals.assign(s->positions.size() / 3 * 4, 0);
        for (SectorFields& c : s->children)
            stack.push_back(&c);
    }
    assetwriter::ChunkWriter c;
    assetwriter::worldChunk(c, w);
    return c.data();
}

SceneWorld* readWorld(std::vector<std::uint8_t>& bytes)
{
    StreamMemory memory{bytes.data(), bytes.size()};
    Stream* s = streamOpen(streamTypeMemory, streamAccessRead, &memory);
    SceneWorld* world = streamSeekChunk(s, chunkWorld, nullptr, nullptr) ? worldStreamRead(s) : nullptr;
    streamClose(s, nullptr);
    return world;
}

void readLevelWorld(benchmark::State& state)
{
    TestEngine engine{0x10000, worldPluginAttach};
    std::vector<std::uint8_t> bytes = gridWorld(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        SceneWorld* world = readWorld(bytes);
        benchmark::DoNotOptimize(static_cast<const SceneWorld*>(world));
        worldDestroy(world);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(readLevelWorld)->Arg(6)->Arg(8);

Atomic* renderNothing(Atomic* atomic)
{
    return atomic;
}

WorldSector* drawNothing(WorldSector* sector)
{
    return sector;
}

struct Scene {
    SceneWorld* world = nullptr;
    std::vector<Atomic*> atomics;
    std::vector<TransformFrame*> frames;

    Scene(std::vector<std::uint8_t>& bytes, int count)
    {
        world = readWorld(bytes);
        worldSetSectorRenderCallback(world, drawNothing);
        Geometry* g = geometryCreate(1, 0, 0);
        g->morphTargets[0].sphere.radius = 3.0f;
        for (int i = 0; i < count; ++i) {
            Atomic* a = atomicCreate();
            atomicSetGeometry(a, g, 0);
            a->renderCallback = renderNothing;
            TransformFrame* f = frameCreate();
            Vector3 p{static_cast<float>(i % 20) * 9 - 90, 0, static_cast<float>(i / 20) * 9 - 90};
            frameTranslate(f, &p, matrixCombineReplace);
            atomicAttachToFrame(a, f);
            worldAttachAtomic(world, a);
            atomics.push_back(a);
            frames.push_back(f);
        }
        geometryRelease(g);
        frameSyncDirtyFrames();
    }
    ~Scene()
    {
        for (std::size_t i = 0; i < atomics.size(); ++i) {
            atomicDestroy(atomics[i]);
            frameDestroy(frames[i]);
        }
        worldDestroy(world);
    }
};

// Every atomic moves each frame: the sync drops each one's box down the tree.
void moveAtomics(benchmark::State& state)
{
    TestEngine engine{0x10000, worldPluginAttach};
    std::vector<std::uint8_t> bytes = gridWorld(8);
    Scene scene(bytes, static_cast<int>(state.range(0)));
    Vector3 step{0.5f, 0.0f, 0.25f};
    for (auto _ : state) {
        for (TransformFrame* f : scene.frames)
            frameTranslate(f, &step, matrixCombinePostConcat);
        frameSyncDirtyFrames();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(moveAtomics)->Arg(400);

void visibleWalkAndRender(benchmark::State& state)
{
    TestEngine engine{0x10000, worldPluginAttach};
    std::vector<std::uint8_t> bytes = gridWorld(8);
    Scene scene(bytes, 400);
    CameraWorldData camera{};
    camera.world = scene.world;
    CameraFrustum f{};
    f.planes[0] = FrustumPlane{{1, 0, 0}, 50, 0, 0, 0, 0};
    f.planes[1] = FrustumPlane{{-1, 0, 0}, 50, 0, 0, 0, 0};
    f.planes[2] = FrustumPlane{{0, 1, 0}, 10, 0, 0, 0, 0};
    f.planes[3] = FrustumPlane{{0, -1, 0}, 10, 0, 0, 0, 0};
    f.planes[4] = FrustumPlane{{0, 0, 1}, 60, 0, 0, 0, 0};
    f.planes[5] = FrustumPlane{{0, 0, -1}, 0, 0, 0, 0, 0};
    frustumSetClosestCorners(&f);
    f.box = BoundingBox{{50, 10, 60}, {-50, -10, 0}};
    for (auto _ : state) {
        worldCameraBeginRender(&camera);
        worldCameraFindVisibleSectors(&camera, &f);
        worldRenderSectors(scene.world, &camera, &f);
        worldCameraEndRender(&camera);
    }
    engineFree(camera.visible);
}
BENCHMARK(visibleWalkAndRender);

}  // namespace
