// The collision queries a race frame makes: two cars down a strip of 9,600
// floor triangles between two walls, 40 rigid props along the walls and four
// skinned figures at the start. Per car and frame: a ground probe under each
// wheel, a swept sphere for the body, three wall lines; one camera probe
// line. Each iteration is one frame; the cars move on and the figures are
// skinned again once a frame. The cold case empties the sphere cache first.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "kit/loop/frame_words.h"
#include "assetwriter/chunk_writer.h"
#include "assetwriter/collision_chunks.h"
#include "assetwriter/plugin_chunks.h"
#include "assetwriter/world_chunks.h"
#include "engine/anim/hanim.h"
#include "engine/collision/collision_data.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/stream.h"
#include "engine/skin/skin.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "objects/fx/ground_probes.h"
#include "objects/collision/world_collision.h"
#include "objects/level.h"
#include "test_device.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr float laneHalf = stripHalfWidth;
constexpr float stripStart = -10.0f;
constexpr float stripEnd = 90.0f;
// Cells over the full width and length. Each leaf takes its share of cellsAlong, rounded down in
// stripLeaf.
constexpr int cellsAcross = 12;
constexpr int cellsAlong = 200;

// Handed to TestEngine as a callback. The chain stops at the first plugin that fails to attach,
// and the result is then false.
bool attach()
{
    return worldPluginAttach() && collisionPluginAttach() && hanimPluginAttach() && skinPluginAttach();
}

// Turns written chunk bytes into an engine object by playing them back through a memory stream.
// The reader has to return a pointer, because null stands for a stream that did not open, a chunk
// type that was not found or a failed read.
template <typename Reader>
auto readChunk(const Bytes& bytes, std::uint32_t type, Reader reader) -> decltype(reader(nullptr))
{
    // StreamMemory wants a mutable pointer, hence the cast; the stream is opened for reading only.
    StreamMemory memory{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    Stream* s = streamOpen(streamTypeMemory, streamAccessRead, &memory);
    // The stream is left just past the chunk header, where the reader expects to start. The result
    // is kept in a variable so that the stream is closed whether or not the chunk was found.
    auto result = s && streamSeekChunk(s, type, nullptr, nullptr) ? reader(s) : nullptr;
    if (s)
        streamClose(s, nullptr);
    return result;
}

// One leaf of the strip: floor cells and the two walls over [z0, z1].
assetwriter::SectorFields stripLeaf(float z0, float z1)
{
    assetwriter::SectorFields s;
    s.boxMin[0] = -3;
    s.boxMin[1] = -2;
    s.boxMin[2] = z0;
    s.boxMax[0] = 3;
    s.boxMax[1] = 4;
    s.boxMax[2] = z1;
    // Appends a vertex and returns its index: three floats make one vertex, so the new size / 3 -
    // 1. Cells don't share vertices, and a 6.25 long leaf holds 12 * 12 * 4 + 8 = 584, well inside
    // 16 bits.
    auto vertex = [&](float x, float y, float z) {
        s.positions.insert(s.positions.end(), {x, y, z});
        return static_cast<std::uint16_t>(s.positions.size() / 3 - 1);
    };
    // A leaf of 6.25 out of 100 gets 12.5 rows, cut to 12. The row depth dz is then worked out
    // from the whole number, so the rows still end at z1 and leave no gap before the next leaf.
    const int along = static_cast<int>((z1 - z0) / (stripEnd - stripStart) * cellsAlong);
    const float dx = 6.0f / cellsAcross, dz = (z1 - z0) / static_cast<float>(along);
    for (int j = 0; j < along; ++j)
        for (int i = 0; i < cellsAcross; ++i) {
            const float x = -3 + dx * static_cast<float>(i), z = z0 + dz * static_cast<float>(j);
            const std::uint16_t a = vertex(x, 0, z), b = vertex(x, 0, z + dz), c = vertex(x + dx, 0, z),
                                d = vertex(x + dx, 0, z + dz);
            // Wound so that the normal, (b - a) x (c - a), points up.
            s.triangles.push_back({{a, b, c}, 0});
            s.triangles.push_back({{c, b, d}, 0});
        }
    // The walls, facing the lanes.
    for (float side : {-1.0f, 1.0f}) {
        const float x = side * (laneHalf + 0.03f);
        const std::uint16_t a = vertex(x, 0, z0), b = vertex(x, 0.3f, z0), c = vertex(x, 0, z1),
                            d = vertex(x, 0.3f, z1);
        // The winding is mirrored between the sides: the left wall's normals point to +x and the
        // right wall's to -x.
        if (side < 0) {
            s.triangles.push_back({{a, b, c}, 0});
            s.triangles.push_back({{c, b, d}, 0});
        } else {
            s.triangles.push_back({{a, c, b}, 0});
            s.triangles.push_back({{c, d, b}, 0});
        }
    }
    // Built last, since the tree covers just the positions and triangles present at this point.
    s.plugins = {assetwriter::collisionExtension(assetwriter::buildCollisionTree(s.positions, s.triangles))};
    return s;
}

// The strip split along z into 16 leaves.
assetwriter::SectorFields stripTree(float z0, float z1, int depth)
{
    if (depth == 0)
        return stripLeaf(z0, z1);
    assetwriter::SectorFields s;
    s.leaf = false;
    s.axis = 8;
    const float mid = (z0 + z1) / 2;
    // Both bounds sit on the split plane, as the halves meet there without overlap. The first
    // split of -10..90 is at 40.
    s.leftBound = mid;
    s.rightBound = mid;
    s.children = {stripTree(z0, mid, depth - 1), stripTree(mid, z1, depth - 1)};
    return s;
}

SceneWorld* stripWorld()
{
    assetwriter::WorldFields w;
    const float lo[3] = {-3, -2, stripStart}, hi[3] = {3, 4, stripEnd};
    for (int a = 0; a < 3; ++a) {
        w.boxMin[a] = lo[a];
        w.boxMax[a] = hi[a];
    }
    w.materials.resize(1);
    w.flags = worldSeparateBounds;
    w.root = stripTree(stripStart, stripEnd, 4);
    assetwriter::ChunkWriter c;
    assetwriter::worldChunk(c, w);
    return readChunk(c.data(), chunkWorld, worldStreamRead);
}

// A box of 12 triangles, half-sizes h; with a skin, two bones split by y.
Geometry* boxGeometry(const Vector3& h, bool skinned)
{
    assetwriter::GeometryFields g;
    g.flags = geometryPositions;
    std::vector<float> p;
    // The bits of i pick the signs of x, y and z: corner 5 is (+x, -y, +z). The face table and the
    // bone split below rely on this numbering.
    for (int i = 0; i < 8; ++i)
        p.insert(p.end(), {i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z});
    const std::uint16_t faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                        {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& f : faces)
        g.triangles.push_back({{f[0], f[1], f[2]}, 0});
    g.vertexCount = 8;
    assetwriter::MorphTargetFields t;
    // Generously larger than the box: the half diagonal is never more than h.x + h.y + h.z. For a
    // figure this gives 0.39, which also covers the 0.07 that pose() can shift its upper half.
    t.radius = 3 * (h.x + h.y + h.z);
    t.positions = p;
    g.morphTargets = {t};
    g.materials.resize(1);
    if (skinned) {
        assetwriter::SkinFields s;
        s.boneCount = 2;
        s.maxWeightsPerVertex = 1;
        s.usedBones = {0, 1};
        s.usedBoneCount = 2;
        for (int i = 0; i < 8; ++i) {
            // Bit 1 of the corner number means +y, so the top four corners follow bone 1 and the
            // bottom four bone 0, each with full weight.
            s.indices.push_back({static_cast<std::uint8_t>(i & 2 ? 1 : 0), 0, 0, 0});
            s.weights.push_back({1, 0, 0, 0});
        }
        // With identity inverse matrices, the matrices set in pose() act directly on the model's
        // vertices.
        std::array<float, 16> identity{};
        identity[0] = identity[5] = identity[10] = 1;
        s.inverseMatrices = {identity, identity};
        g.plugins = {assetwriter::skinExtension(s)};
    }
    assetwriter::ChunkWriter c;
    assetwriter::geometryChunk(c, g);
    return readChunk(c.data(), chunkGeometry, geometryStreamRead);
}

// Owns the world, the atomics with their frames, and the figures' hierarchies. The destructor
// copes with a build() that stopped halfway, since each atomic is recorded as soon as it is added.
struct Scene {
    SceneWorld* world = nullptr;
    std::vector<Atomic*> atomics;
    std::vector<HanimHierarchy*> figures;

    bool build()
    {
        world = stripWorld();
        if (!world)
            return false;
        levelWorld = levelWorld2 = collisionWorld = world;
        Geometry* barrier = boxGeometry({0.05f, 0.15f, 0.4f}, false);
        if (!barrier)
            return false;
        for (int i = 0; i < 40; ++i) {
            const float side = i % 2 ? 1.0f : -1.0f;
            // Props alternate left and right every 2.5 units, from z = -10 to 87.5. Every fourth
            // one, always on the left, is turned by 15 degrees.
            add(barrier, {side * 1.2f, 0.15f, stripStart + 2.5f * static_cast<float>(i)}, i % 4 == 0 ? 15.0f : 0.0f);
        }
        // Gives up the builder's own reference; the atomics keep the shared geometry alive.
        geometryRelease(barrier);
        for (int i = 0; i < 4; ++i) {
            Geometry* figure = boxGeometry({0.02f, 0.09f, 0.02f}, true);
            if (!figure)
                return false;
            Atomic* a = add(figure, {i < 2 ? -1.0f : 1.0f, 0.09f, -1.0f + 0.3f * static_cast<float>(i)}, 0);
            geometryRelease(figure);
            HanimHierarchy* h = hanimHierarchyCreate(2, nullptr, nullptr, 0, 36);
            skinAtomicSetData(a, h);
            figures.push_back(h);
        }
        pose(0);
        return true;
    }

    Atomic* add(Geometry* g, const Vector3& at, float yaw)
    {
        TransformFrame* f = frameCreate();
        const Vector3 y{0, 1, 0};
        // Replace discards the frame's old matrix, so the rotation has to come first. The
        // translation is then applied after it, and the prop turns about its own centre instead of
        // swinging round the origin.
        frameRotate(f, &y, yaw, matrixCombineReplace);
        frameTranslate(f, &at, matrixCombinePostConcat);
        Atomic* a = atomicCreate();
        atomicSetGeometry(a, g, 0);
        atomicAttachToFrame(a, f);
        worldAttachAtomic(world, a);
        atomics.push_back(a);
        return a;
    }

    // The figures wave: their upper bone moves a little each frame.
    void pose(int frame)
    {
        for (HanimHierarchy* h : figures) {
            for (int b = 0; b < 2; ++b) {
                h->matrices[b] = Matrix{};
                h->matrices[b].right.x = h->matrices[b].up.y = h->matrices[b].at.z = 1;
            }
            // Runs from 0 to 0.07 and starts over every 8 frames.
            h->matrices[1].position.x = 0.01f * static_cast<float>(frame % 8);
        }
    }

    ~Scene()
    {
        // Teardown goes from users to used: the cache first, then each atomic loses its hierarchy
        // and its place in the world, and the world goes last. The frame is fetched before its
        // atomic is destroyed, as the atomic is the only way to it here.
        collisionCacheFreeAll();
        for (Atomic* a : atomics) {
            if (HanimHierarchy* h = skinAtomicGetData(a)) {
                skinAtomicSetData(a, nullptr);
                hanimHierarchyDestroy(h);
            }
            worldDetachAtomic(world, a);
            TransformFrame* f = atomicGetFrame(a);
            atomicDestroy(a);
            frameDestroy(f);
        }
        if (world)
            worldDestroy(world);
        levelWorld = levelWorld2 = collisionWorld = nullptr;
    }
};

// One frame of both cars.
int raceFrame(int frame)
{
    int hits = 0;
    for (int lane = 0; lane < 2; ++lane) {
        const float x = lane ? 0.44f : -0.44f;
        // Advances 0.05 a frame from -2 to 87.95, then jumps back, so even the front wheels at
        // +0.15 stay on the strip.
        const float z = -2.0f + 0.05f * static_cast<float>(frame % 1800);
        for (float dx : {-0.08f, 0.08f})
            for (float dz : {-0.12f, 0.15f}) {
                const Vector3 wheel{x + dx, 0.05f, z + dz};
                // The floor lies at 0, so a wheel over it counts as a hit; a height of -1 or lower
                // counts as a miss.
                hits += groundHeightAt(&wheel) > -1.0f;
            }
        const Vector3 body{x, 0.08f, z};
        // The step matches the car's advance of 0.05 per frame, with a slight sideways drift. At
        // radius 0.07 and height 0.08 the sphere clears the floor by 0.01. The end point is passed
        // as mutable, so it is made anew for each query, like the line ends below.
        Vector3 ahead{x + 0.01f, 0.08f, z + 0.05f};
        hits += collideSweptSphereWorld(&body, &ahead, 0.07f);
        for (float dz : {0.0f, 0.2f, -0.2f}) {
            const Vector3 from{x - 0.1f, 0.04f, z + dz};
            // Each car looks towards its nearer wall: the left one from x = -0.54 to -1.04, the
            // right one from 0.34 to 1.04.
            Vector3 to{x + (lane ? 0.6f : -0.6f), 0.04f, z + dz};
            hits += collideLineWorld(&from, &to) != nullptr;
        }
    }
    const Vector3 look{0, 0.1f, -2.0f + 0.05f * static_cast<float>(frame % 1800)};
    const Vector3 eye{1.2f, 0.3f, look.z - 0.5f};
    Vector3 out;
    hits += groundProbeLine(&look, &eye, &out, 0.7f) >= 0.0f;
    return hits;
}

// Shared body of both benchmarks. The engine is declared before the scene, so the scene is torn
// down while the engine still exists. Building the scene is outside the timed loop.
void run(benchmark::State& state, bool cold)
{
    TestEngine engine{0x40000, attach};
    Scene scene;
    if (!engine.started() || !scene.build()) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    levelFloorHeight = levelFloorUnknown;
    std::int64_t hits = 0;
    int frame = 0;
    for (auto _ : state) {
        // Posing and, in the cold case, emptying the cache are inside the timed loop and count
        // towards the frame time.
        ++frameCounter;
        scene.pose(frame);
        if (cold)
            collisionCacheFreeAll();
        hits += raceFrame(frame++);
    }
    // An average over the run, useful for checking that the queries still find the same things
    // when timings are compared.
    state.counters["hits_per_frame"] =
        benchmark::Counter(static_cast<double>(hits) / static_cast<double>(state.iterations()));
}

// The cache carries over from one iteration to the next, so only newly reached places should cost
// a fill.
void raceFrameWarm(benchmark::State& state)
{
    run(state, false);
}

void raceFrameColdCache(benchmark::State& state)
{
    run(state, true);
}

BENCHMARK(raceFrameWarm);
BENCHMARK(raceFrameColdCache);

}  // namespace
