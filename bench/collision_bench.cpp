// Collision queries against a level world: 1,024 leaves of 98 triangles
// (100,352 in all), each leaf with its tree. Short vertical lines as the
// ground-height probes make them, long lines across the level, and spheres
// at the ground as the car and camera pushes make them.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "assetwriter/collision_chunks.h"
#include "engine/collision/collision_data.h"
#include "engine/collision/collision_query.h"
#include "engine/core/stream.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "grid_world.h"
#include "test_device.h"

namespace {

// Walks the sector tree and gives each leaf a collision tree built from that leaf's own positions
// and triangles. Inner sectors only pass the call on to their children. It has to run before the
// fields are written as a chunk, or the world would be read back without trees.
void addTrees(assetwriter::SectorFields& s)
{
    if (s.leaf) {
        s.plugins.push_back(assetwriter::collisionExtension(assetwriter::buildCollisionTree(s.positions, s.triangles)));
        return;
    }
    for (assetwriter::SectorFields& child : s.children)
        addTrees(child);
}

// Writes the generated world to memory and reads it back through a stream, so the queries walk a
// world made by the engine's own reader. The result is null when no world chunk is found or the
// read fails, and otherwise the caller destroys it. A depth of 10 gives the 2^10 = 1,024 leaves.
SceneWorld* levelWorld(int depth)
{
    assetwriter::WorldFields fields = gridworld::fields(depth, 0x10, std::vector<assetwriter::MaterialSlot>(2));
    addTrees(fields.root);
    assetwriter::ChunkWriter c;
    assetwriter::worldChunk(c, fields);
    std::vector<std::uint8_t> bytes = c.data();
    StreamMemory memory{bytes.data(), bytes.size()};
    Stream* s = streamOpen(streamTypeMemory, streamAccessRead, &memory);
    SceneWorld* world = streamSeekChunk(s, chunkWorld, nullptr, nullptr) ? worldStreamRead(s) : nullptr;
    streamClose(s, nullptr);
    return world;
}

bool attach()
{
    return worldPluginAttach() && collisionPluginAttach();
}

// The data pointer must lead to a std::int64_t; run passes its hit total.
CollisionTriangle* countHit(CollisionQuery*, WorldSector*, CollisionTriangle* t, float, void* data)
{
    ++*static_cast<std::int64_t*>(data);
    return t;
}

// Queries made up front so that the loop times the walk alone.
std::vector<CollisionQuery> queries(int kind, int count)
{
    // The fixed seed produces the same queries in each run, which keeps timings comparable.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> coord(-99, 99);
    std::vector<CollisionQuery> out(static_cast<std::size_t>(count));
    for (CollisionQuery& q : out) {
        const float x = coord(rng), z = coord(rng);
        if (kind == 0) {
            q.type = collisionQueryLine;
            q.line = CollisionLine{{x, 2, z}, {x, -2, z}};
        } else if (kind == 1) {
            q.type = collisionQueryLine;
            // Braced initialisers are evaluated from left to right, so the far end draws its x
            // before its z.
            q.line = CollisionLine{{x, 1.5f, z}, {coord(rng), -1.5f, coord(rng)}};
        } else {
            q.type = collisionQuerySphere;
            // Centred at 0.5 with a radius of 1, the sphere reaches from -0.5 to 1.5 in height.
            q.sphere = BoundingSphere{{x, 0.5f, z}, 1.0f};
        }
    }
    return out;
}

void run(benchmark::State& state, int kind)
{
    TestEngine engine{0x10000, attach};
    SceneWorld* world = levelWorld(10);
    if (!world) {
        state.SkipWithError("world not read");
        return;
    }
    std::vector<CollisionQuery> qs = queries(kind, 1024);
    std::int64_t hits = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        collisionWorldTriangleQuery(world, &qs[i], countHit, &hits);
        // Wraps from 1,023 back to 0, so the prepared queries repeat for however many iterations
        // are run.
        i = (i + 1) % qs.size();
    }
    state.counters["hits_per_query"] =
        benchmark::Counter(static_cast<double>(hits) / static_cast<double>(state.iterations()));
    // The world goes while the engine is still up; engine is destroyed only when run returns.
    worldDestroy(world);
}

void groundLine(benchmark::State& state)
{
    run(state, 0);
}
void longLine(benchmark::State& state)
{
    run(state, 1);
}
void groundSphere(benchmark::State& state)
{
    run(state, 2);
}

BENCHMARK(groundLine);
BENCHMARK(longLine);
BENCHMARK(groundSphere);

}  // namespace
