// The world library's hot paths: reading a level world in one block (up to
// 100,352 triangles in 1,024 leaves at depth 10), the frame sync rebuilding
// the sector ties of moving atomics, and the visible walk with the world
// render.
#include <benchmark/benchmark.h>

#include <vector>

#include "assetwriter/world_chunks.h"
#include "grid_world.h"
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

std::vector<std::uint8_t> gridWorld(int depth)
{
    return gridworld::bytes(depth);
}

// Returns null if the stream holds no world chunk. The stream reads straight from the caller's
// bytes, and is closed on both paths before its local descriptor goes away. The caller owns the
// world.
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
    // Destroying the world is part of the timed pass, so the figure covers building it and taking
    // it down.
    for (auto _ : state) {
        SceneWorld* world = readWorld(bytes);
        benchmark::DoNotOptimize(static_cast<const SceneWorld*>(world));
        worldDestroy(world);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
    // A tree of depth d has 2^d leaves of 98 triangles: depth 6 gives 64 x 98 = 6,272, and depth
    // 10 gives 100,352.
    state.counters["triangles"] = static_cast<double>((1 << state.range(0)) * 98);
}
BENCHMARK(readLevelWorld)->Arg(6)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);

// Takes the place of the real drawing, as drawNothing does for sectors, so the timing covers the
// walk and not the device.
Atomic* renderNothing(Atomic* atomic)
{
    return atomic;
}

WorldSector* drawNothing(WorldSector* sector)
{
    return sector;
}

// A world with a square grid of atomics that share one geometry. It needs a running engine for its
// whole life, so the benchmarks declare their TestEngine before it.
struct Scene {
    SceneWorld* world = nullptr;
    std::vector<Atomic*> atomics;
    std::vector<TransformFrame*> frames;

    Scene(std::vector<std::uint8_t>& bytes, int count)
    {
        world = readWorld(bytes);
        worldSetSectorRenderCallback(world, drawNothing);
        // One vertex and no triangles will do, since nothing is drawn; the atomics only need the
        // sphere of radius 3 for their bounds.
        Geometry* g = geometryCreate(1, 0, 0);
        g->morphTargets[0].sphere.radius = 3.0f;
        for (int i = 0; i < count; ++i) {
            Atomic* a = atomicCreate();
            atomicSetGeometry(a, g, 0);
            a->renderCallback = renderNothing;
            TransformFrame* f = frameCreate();
            // Rows of 20, 9 units apart, so the spheres don't touch. Atomic 45 is in column 5, row
            // 2, at x = -45, z = -72.
            Vector3 p{static_cast<float>(i % 20) * 9 - 90, 0, static_cast<float>(i / 20) * 9 - 90};
            frameTranslate(f, &p, matrixCombineReplace);
            atomicAttachToFrame(a, f);
            worldAttachAtomic(world, a);
            atomics.push_back(a);
            frames.push_back(f);
        }
        // Gives up the creating reference now that the atomics have the geometry.
        geometryRelease(g);
        // Settles the first placement here, so that it isn't charged to the first timed pass.
        frameSyncDirtyFrames();
    }
    ~Scene()
    {
        // Each atomic goes before the frame it is attached to, and the world goes last.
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
        // The translations are combined with the existing matrices, and the single sync afterwards
        // deals with all the moved frames together.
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
    // The camera data and frustum are filled in by hand, so no real camera or raster is needed.
    CameraWorldData camera{};
    camera.world = scene.world;
    CameraFrustum f{};
    // The normals point outwards, each with its distance from the origin: a point at x = 60 lies
    // beyond the first plane, as 60 > 50. Together the six enclose x from -50 to 50, y from -10 to
    // 10 and z from 0 to 60.
    f.planes[0] = FrustumPlane{{1, 0, 0}, 50, 0, 0, 0, 0};
    f.planes[1] = FrustumPlane{{-1, 0, 0}, 50, 0, 0, 0, 0};
    f.planes[2] = FrustumPlane{{0, 1, 0}, 10, 0, 0, 0, 0};
    f.planes[3] = FrustumPlane{{0, -1, 0}, 10, 0, 0, 0, 0};
    f.planes[4] = FrustumPlane{{0, 0, 1}, 60, 0, 0, 0, 0};
    f.planes[5] = FrustumPlane{{0, 0, -1}, 0, 0, 0, 0, 0};
    // Has to follow the planes, as it works from their normals.
    frustumSetClosestCorners(&f);
    // The upper corner comes first, and the box must agree with the six planes.
    f.box = BoundingBox{{50, 10, 60}, {-50, -10, 0}};
    for (auto _ : state) {
        worldCameraBeginRender(&camera);
        worldCameraFindVisibleSectors(&camera, &f);
        worldRenderSectors(scene.world, &camera, &f);
        worldCameraEndRender(&camera);
    }
    // The list of visible sectors is kept from pass to pass and freed once, while the engine is
    // still up.
    engineFree(camera.visible);
}
BENCHMARK(visibleWalkAndRender);

}  // namespace
