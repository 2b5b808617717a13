// The atomic and world-sector pipelines on FakeDevice: what is drawn, when
// instanced data is made again and what a refill copies, morphing atomics,
// the vertex remap, normalising, the lights gathered through the sector
// ties, sectors, strips, native data, and a failed index buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "d3d8_pipeline_fixture.h"
#include "engine/d3d8/d3d8_lights.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "engine/d3d8/d3d8_vertex_buffers.h"

namespace {

using assetwriter::SectorFields;
using assetwriter::WorldFields;

constexpr std::uint32_t fullFlags = geometryPositions | geometryNormals | geometryPrelit | geometryTextured2 |
                                    geometryLit;

// A vertex of the full format: position, normal, colour, two sets.
struct FullVertex {
    Vector3 position;
    Vector3 normal;
    std::uint32_t colour;
    TexCoords uv[2];
};
static_assert(sizeof(FullVertex) == 44);

std::vector<FullVertex> decode(const FakeDraw& d)
{
    std::vector<FullVertex> out(d.vertices.size() / sizeof(FullVertex));
    std::memcpy(out.data(), d.vertices.data(), out.size() * sizeof(FullVertex));
    return out;
}

using PositionTriangle = std::array<std::tuple<float, float, float>, 3>;

std::tuple<float, float, float> key(const Vector3& v)
{
    return {v.x, v.y, v.z};
}

// The triangles a list or strip draw makes, by their positions, winding
// kept (strips alternate) and degenerate ones left out; each rotated to start
// at its smallest corner, then sorted.
std::vector<PositionTriangle> trianglesOf(D3DPRIMITIVETYPE type, const std::vector<Vector3>& p)
{
    std::vector<PositionTriangle> out;
    auto add = [&](const Vector3& a, const Vector3& b, const Vector3& c) {
        PositionTriangle t{key(a), key(b), key(c)};
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            return;
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        out.push_back(t);
    };
    if (type == D3DPT_TRIANGLELIST) {
        for (std::size_t i = 0; i + 2 < p.size(); i += 3)
            add(p[i], p[i + 1], p[i + 2]);
    } else {
        for (std::size_t i = 0; i + 2 < p.size(); ++i) {
            if (i % 2 == 0)
                add(p[i], p[i + 1], p[i + 2]);
            else
                add(p[i + 1], p[i], p[i + 2]);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<PositionTriangle> trianglesOf(const Geometry* g, const std::vector<Triangle>& triangles)
{
    std::vector<Vector3> p;
    for (const Triangle& t : triangles)
        for (std::uint16_t v : t)
            p.push_back(g->morphTargets[0].positions[v]);
    return trianglesOf(D3DPT_TRIANGLELIST, p);
}

class D3d8Pipelines : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        ASSERT_TRUE(startWorld());
    }

    // Everything every draw since the last clear drew, as triangles.
    std::vector<PositionTriangle> drawnTriangles()
    {
        std::vector<PositionTriangle> all;
        for (std::size_t i = 0; i < fake.draws().size(); ++i) {
            std::vector<PositionTriangle> t = trianglesOf(fake.draws()[i].type, drawnPositions(i));
            all.insert(all.end(), t.begin(), t.end());
        }
        std::sort(all.begin(), all.end());
        return all;
    }

    static ResourceEntry* instanced(Atomic* a) { return *atomicInstancedDataSlot(a); }
};

const std::vector<Triangle> quadPair = {{0, 1, 10}, {1, 11, 10}, {2, 3, 12}, {3, 13, 12}};

TEST_F(D3d8Pipelines, TheDefaultsAreTheDriversNodes)
{
    Pipeline* atomic = atomicGetDefaultPipeline();
    Pipeline* sector = sectorGetDefaultPipeline();
    ASSERT_NE(atomic, nullptr);
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(atomic->kind, pipelineKindAtomic);
    EXPECT_EQ(sector->kind, pipelineKindWorldSector);
    EXPECT_NE(pipelineFindNode(atomic, nodeD3D8AtomicAllInOneName, nullptr, nullptr), nullptr);
    EXPECT_NE(pipelineFindNode(sector, nodeD3D8WorldSectorAllInOneName, nullptr, nullptr), nullptr);
    const WorldPipelineHooks* hooks = worldGetPipelineHooks();
    EXPECT_EQ(hooks->stripBuilderDatum, stripBuilderKeepWinding);
    EXPECT_NE(hooks->stripBuilder, nullptr);
}

TEST_F(D3d8Pipelines, NothingToDrawIsASuccess)
{
    Geometry* empty = geometry(3, {}, fullFlags);
    ASSERT_NE(empty, nullptr);
    Atomic* a = atomic(empty);
    EXPECT_EQ(atomicRenderDefault(a), a);
    EXPECT_TRUE(fake.draws().empty());
    EXPECT_EQ(instanced(a), nullptr);
}

// Every mesh is drawn from its own range of the shared buffer in the full
// vertex format, where the atomic's frame puts it.
TEST_F(D3d8Pipelines, DrawsTheGeometryWhereItsFrameIs)
{
    Material* red = material(255, 0, 0);
    Material* blue = material(0, 0, 255);
    Geometry* g = geometry(20, quadPair, fullFlags, {red, blue}, {0, 0, 1, 1});
    ASSERT_NE(g, nullptr);
    Atomic* a = atomic(g, {1, 2, 3});
    fake.clearDraws();
    ASSERT_EQ(atomicRenderDefault(a), a);
    ASSERT_EQ(fake.draws().size(), 2u);
    for (const FakeDraw& d : fake.draws()) {
        EXPECT_EQ(d.vertexShader, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2));
        EXPECT_EQ(d.stride, 44u);
        for (const FullVertex& v : decode(d)) {
            // Each vertex carries what the geometry holds for it.
            int n = static_cast<int>(v.position.x) + 10 * static_cast<int>(v.position.y);
            EXPECT_EQ(v.normal.y, 1.0f);
            EXPECT_EQ(v.colour, 0xFF0064C8u | static_cast<std::uint32_t>(n) << 16);
            EXPECT_EQ(v.uv[0].u, n * 0.5f);
            EXPECT_EQ(v.uv[1].v, 1.0f);
        }
    }
    EXPECT_EQ(drawnTriangles(), trianglesOf(g, quadPair));
    D3DMATRIX world = *fake.transform(D3DTS_WORLD);
    EXPECT_EQ(world._41, 1.0f);
    EXPECT_EQ(world._43, 3.0f);
    ASSERT_NE(instanced(a), nullptr);
    EXPECT_EQ(instancedMeshes(instanced(a))[0].pooled, 1);
}

// An atomic the camera cannot see issues no draw call: behind it, beyond
// its far plane or off to a side. One that reaches across the near plane is
// drawn, and so is every atomic while no camera renders.
TEST_F(D3d8Pipelines, AtomicsOutsideTheViewIssueNoDraw)
{
    Geometry* g = geometry(20, quadPair, fullFlags);
    ASSERT_NE(g, nullptr);
    Camera* camera = makeCamera();
    ASSERT_NE(camera, nullptr);
    cameraSetNearPlane(camera, 1.0f);
    cameraSetFarPlane(camera, 100.0f);
    // The camera sits at the origin looking along +z; the geometry's sphere
    // is centred 5 right and up of the atomic's frame, radius 10.
    struct Case {
        const char* name;
        Vector3 at;
        bool drawn;
    };
    const Case cases[] = {
        {"ahead", {-5, -5, 40}, true},
        {"across the near plane", {-5, -5, -5}, true},
        {"behind", {-5, -5, -40}, false},
        {"beyond the far plane", {-5, -5, 200}, false},
        {"off to the right", {300, -5, 40}, false},
        {"below", {-5, -300, 40}, false},
    };
    ASSERT_EQ(cameraStartRender(camera), camera);
    for (const Case& c : cases) {
        Atomic* a = atomic(g, c.at);
        fake.clearDraws();
        EXPECT_EQ(atomicRenderDefault(a), a) << c.name;
        EXPECT_EQ(fake.draws().size(), c.drawn ? 1u : 0u) << c.name;
    }
    ASSERT_EQ(cameraFinishRender(camera), camera);
    renderEngine->currentCamera = nullptr;
    Atomic* behind = atomic(g, {-5, -5, -40});
    fake.clearDraws();
    EXPECT_EQ(atomicRenderDefault(behind), behind);
    EXPECT_EQ(fake.draws().size(), 1u) << "no camera, no test";
    destroyCamera(camera);
}

// Drawn again unchanged, nothing is refilled; after an edit only the parts
// the lock bits name are copied again.
TEST_F(D3d8Pipelines, RefillsOnlyWhatTheLockBitsName)
{
    Geometry* g = geometry(20, quadPair, fullFlags);
    Atomic* a = atomic(g);
    ASSERT_EQ(atomicRenderDefault(a), a);
    ResourceEntry* data = instanced(a);
    ASSERT_NE(data, nullptr);
    IDirect3DVertexBuffer8* vb = instancedMeshes(data)[0].vertexBuffer;
    auto locks = [&] {
        std::size_t n = 0;
        for (const FakeCall& c : fake.log().filter({"Lock"}))
            n += c.object == fakeName(vb);
        return n;
    };
    std::size_t before = locks();
    ASSERT_EQ(atomicRenderDefault(a), a);
    EXPECT_EQ(instanced(a), data);
    EXPECT_EQ(locks(), before);

    // Positions change without their bit; set 1 changes with its bit.
    for (int v = 0; v < 20; ++v) {
        g->morphTargets[0].positions[v].z = 7.0f;
        g->texCoords[1][v].v = 9.0f;
    }
    geometryBeginEdit(g, geometryLockTexCoords << 1);
    geometryEndEdit(g);
    fake.clearDraws();
    ASSERT_EQ(atomicRenderDefault(a), a);
    EXPECT_EQ(g->lockFlags, 0);
    EXPECT_EQ(instanced(a), data);
    EXPECT_EQ(locks(), before + 1);
    ASSERT_EQ(fake.draws().size(), 1u);
    for (const FullVertex& v : decode(fake.draws()[0])) {
        EXPECT_EQ(v.uv[1].v, 9.0f);
        EXPECT_EQ(v.position.z, 1.0f);
        EXPECT_EQ(v.uv[0].v, 0.0f);
    }
    // Now the positions.
    geometryBeginEdit(g, geometryLockPositions);
    fake.clearDraws();
    ASSERT_EQ(atomicRenderDefault(a), a);
    for (const FullVertex& v : decode(fake.draws().at(0)))
        EXPECT_EQ(v.position.z, 7.0f);
}

// A new mesh header makes the instanced data stale: it is released and made
// again from the new header, never drawn.
TEST_F(D3d8Pipelines, ANewHeaderIsInstancedAnew)
{
    Geometry* g = geometry(20, quadPair, fullFlags);
    Atomic* a = atomic(g);
    ASSERT_EQ(atomicRenderDefault(a), a);
    std::uint16_t oldSerial = instancedData(instanced(a))->serial;
    geometryBeginEdit(g, geometryLockPolygons);
    g->triangles[0] = GeometryTriangle{{4, 5, 14}, 0};
    ASSERT_NE(geometryEndEdit(g), nullptr);
    std::size_t from = fake.log().size();
    fake.clearDraws();
    ASSERT_EQ(atomicRenderDefault(a), a);
    EXPECT_NE(instancedData(instanced(a))->serial, oldSerial);
    EXPECT_EQ(instancedData(instanced(a))->serial, g->meshes->serial);
    EXPECT_EQ(fake.log().count("CreateIndexBuffer", from), 1u);
    EXPECT_EQ(drawnTriangles(), trianglesOf(g, {{4, 5, 14}, {1, 11, 10}, {2, 3, 12}, {3, 13, 12}}));
}

// Atomics sharing a one-target geometry share its instanced data.
TEST_F(D3d8Pipelines, OneTargetGeometriesShareTheirInstance)
{
    Geometry* g = geometry(20, quadPair, fullFlags);
    Atomic* a = atomic(g);
    Atomic* b = atomic(g, {5, 0, 0});
    ASSERT_EQ(atomicRenderDefault(a), a);
    std::size_t from = fake.log().size();
    ASSERT_EQ(atomicRenderDefault(b), b);
    EXPECT_EQ(g->instancedData, instanced(b));
    EXPECT_EQ(a->instancedData, nullptr);
    EXPECT_EQ(fake.log().count("CreateIndexBuffer", from), 0u);
}

// A morphing atomic keeps its own instanced data; with hardware transform
// and lighting in a dynamic buffer of its own, refilled whole with discard
// whenever the interpolator says so.
TEST_F(D3d8Pipelines, MorphingAtomicsInterpolate)
{
    Geometry* g = geometry(20, quadPair, fullFlags);
    ASSERT_EQ(geometryAddMorphTargets(g, 1), 1);
    for (int v = 0; v < 20; ++v) {
        g->morphTargets[1].positions[v] = g->morphTargets[0].positions[v];
        g->morphTargets[1].positions[v].z += 10.0f;
        g->morphTargets[1].normals[v] = Vector3{1.0f, 0.0f, 0.0f};
    }
    Atomic* a = atomic(g);
    a->interpolator.startMorphTarget = 0;
    a->interpolator.endMorphTarget = 1;
    a->interpolator.position = 0.5f;
    a->interpolator.recipTime = 1.0f;
    std::size_t from = fake.log().size();
    fake.clearDraws();
    ASSERT_EQ(atomicRenderDefault(a), a);
    EXPECT_EQ(g->instancedData, nullptr);
    ASSERT_NE(a->instancedData, nullptr);
    const MeshInstance& m = instancedMeshes(a->instancedData)[0];
    EXPECT_EQ(m.pooled, 0);
    std::vector<FakeCall> creates = fake.log().filter({"CreateVertexBuffer"}, from);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].args[1], fakeArgOf(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC));
    for (const FullVertex& v : decode(fake.draws().at(0))) {
        EXPECT_EQ(v.position.z, 6.0f);
        EXPECT_EQ(v.normal.x, 0.5f);
    }
    EXPECT_EQ(a->interpolator.flags & interpolatorReinstance, 0u);

    // Unchanged: no refill. Moved on: refilled with discard.
    from = fake.log().size();
    ASSERT_EQ(atomicRenderDefault(a), a);
    EXPECT_EQ(fake.log().count("Lock", from), 0u);
    a->interpolator.position = 1.0f;
    a->interpolator.flags |= interpolatorReinstance;
    fake.clearDraws();
    ASSERT_EQ(atomicRenderDefault(a), a);
    std::vector<FakeCall> vbLocks;
    for (const FakeCall& c : fake.log().filter({"Lock"}, from))
        if (c.object == fakeName(m.vertexBuffer))
            vbLocks.push_back(c);
    ASSERT_FALSE(vbLocks.empty());
    EXPECT_EQ(vbLocks[0].args[2], fakeArgOf(D3DLOCK_NOSYSLOCK | D3DLOCK_DISCARD));
    for (const FullVertex& v : decode(fake.draws().at(0))) {
        EXPECT_EQ(v.position.z, 11.0f);
        EXPECT_EQ(v.colour >> 24, 0xFFu) << "refilled whole";
    }
}

TEST_F(D3d8Pipelines, WithoutHardwareLightingMorphingAtomicsArePooled)
{
    testEngineShutdown();
    fake.caps().DevCaps = 0;
    ASSERT_TRUE(startWorld());
    Geometry* g = geometry(20, quadPair, fullFlags);
    geometryAddMorphTargets(g, 1);
    Atomic* a = atomic(g);
    ASSERT_EQ(atomicRenderDefault(a), a);
    ASSERT_NE(a->instancedData, nullptr);
    EXPECT_EQ(instancedMeshes(a->instancedData)[0].pooled, 1);
}

// A mesh naming few of the vertices keeps only those, numbered by first
// use; a refill copies through the same numbering.
TEST_F(D3d8Pipelines, RemapKeepsOnlyTheVerticesUsed)
{
    Geometry* g = geometry(40, {{35, 2, 20}, {20, 2, 9}}, fullFlags);
    Atomic* a = atomic(g);
    fake.clearDraws();
    ASSERT_EQ(atomicRenderDefault(a), a);
    const MeshInstance& m = instancedMeshes(instanced(a))[0];
    EXPECT_EQ(m.remapped, 1);
    EXPECT_EQ(m.firstVertex, 2u);
    EXPECT_EQ(m.vertexCount, 4u);
    EXPECT_EQ(drawnTriangles(), trianglesOf(g, {{35, 2, 20}, {20, 2, 9}}));
    g->morphTargets[0].positions[9] = Vector3{-1.0f, -2.0f, -3.0f};
    geometryBeginEdit(g, geometryLockPositions);
    fake.clearDraws();
    ASSERT_EQ(atomicRenderDefault(a), a);
    EXPECT_EQ(drawnTriangles(), trianglesOf(g, {{35, 2, 20}, {20, 2, 9}}));
    // A mesh that uses every vertex of its range keeps the range; so does
    // one with more indices than vertices, which is not looked at.
    for (const std::vector<Triangle>& dense :
         {std::vector<Triangle>{{0, 1, 2}, {3, 4, 5}}, std::vector<Triangle>{{0, 1, 2}, {1, 3, 2}}}) {
        Geometry* h = geometry(6, dense, fullFlags);
        Atomic* b = atomic(h);
        ASSERT_EQ(atomicRenderDefault(b), b);
        EXPECT_EQ(instancedMeshes(instanced(b))[0].remapped, 0);
        EXPECT_EQ(instancedMeshes(instanced(b))[0].vertexCount, dense.size() == 2 && dense[1][0] == 3 ? 6u : 4u);
    }
}

TEST_F(D3d8Pipelines, StripsKeepEveryTriangleAndItsWinding)
{
    std::vector<Triangle> grid;
    for (std::uint16_t r = 0; r < 3; ++r)
        for (std::uint16_t c = 0; c < 4; ++c) {
            auto v = static_cast<std::uint16_t>(r * 10 + c);
            grid.push_back({v, static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + 10)});
            grid.push_back({static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + 11),
                            static_cast<std::uint16_t>(v + 10)});
        }
    Geometry* g = geometry(40, grid, fullFlags | geometryTriangleStrips);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->meshes->flags, meshFlagTriangleStrip);
    Atomic* a = atomic(g);
    fake.clearDraws();
    ASSERT_EQ(atomicRenderDefault(a), a);
    ASSERT_EQ(fake.draws().size(), 1u);
    EXPECT_EQ(fake.draws()[0].type, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(drawnTriangles(), trianglesOf(g, grid));
}

// An atomic scaled by 1.04 on each axis is left unnormalised; by 1.1 it is
// normalised; only while lighting.
TEST_F(D3d8Pipelines, NormalisingFollowsTheScale)
{
    SceneWorld* world = readWorld([] {
        WorldFields w;
        w.flags = 0x10;
        for (int i = 0; i < 3; ++i) {
            w.boxMax[i] = 100;
            w.boxMin[i] = -100;
        }
        w.materials.resize(1);
        w.root.boxMin[0] = w.root.boxMin[1] = w.root.boxMin[2] = -100;
        w.root.boxMax[0] = w.root.boxMax[1] = w.root.boxMax[2] = 100;
        return w;
    }());
    ASSERT_NE(world, nullptr);
    worldAttachLight(world, light(lightAmbient, {0.2f, 0.2f, 0.2f, 1.0f}));
    renderEngine->currentWorld = world;
    Geometry* g = geometry(20, quadPair, fullFlags);
    struct Case {
        float scale;
        bool lit;
        DWORD normalise;
    };
    for (const Case c : {Case{1.04f, true, FALSE}, Case{1.1f, true, TRUE}, Case{1.0f, true, FALSE},
                         Case{0.9f, true, TRUE}, Case{1.1f, false, FALSE}}) {
        g->formatFlags = c.lit ? (g->formatFlags | geometryLit) : (g->formatFlags & ~geometryLit);
        Atomic* a = atomic(g);
        Matrix m{};
        m.right = {1, 0, 0};
        m.up = {0, 1, 0};
        m.at = {0, 0, 1};
        m.flags = matrixFlagIdentity | matrixFlagOrthonormal;
        Vector3 s{c.scale, c.scale, c.scale};
        matrixScale(&m, &s, matrixCombineReplace);
        frameTransform(a->object.parent, &m, matrixCombineReplace);
        ASSERT_EQ(atomicRenderDefault(a), a);
        d3d8RenderStateFlush();
        EXPECT_EQ(*fake.renderState(D3DRS_NORMALIZENORMALS), c.normalise) << c.scale << " " << c.lit;
        EXPECT_EQ(*fake.renderState(D3DRS_LIGHTING), c.lit ? TRUE : FALSE);
    }
}

// A world of three leaves: x < 0, then x > 0 split at z = 5.
WorldFields threeLeaves(std::uint32_t flags)
{
    auto leaf = [flags](float x0, float x1, float z0, float z1) {
        SectorFields s;
        s.boxMin[0] = x0;
        s.boxMax[0] = x1;
        s.boxMin[1] = -10;
        s.boxMax[1] = 10;
        s.boxMin[2] = z0;
        s.boxMax[2] = z1;
        s.positions = {x0, 0, z0, x1, 0, z0, x0, 0, z1};
        s.normals = {127, static_cast<std::uint8_t>(-128), 0, 0, 0, 127, 0, 0, 0, 127, 0, 0};
        s.prelit = {10, 20, 30, 255, 10, 20, 30, 128, 10, 20, 30, 255};
        if (flags & 0x04)
            s.texCoords = {{0, 0, 1, 0, 0, 1}};
        s.triangles = {{{0, 2, 1}, 0}};
        return s;
    };
    auto plane = [](std::int32_t axis, float split, SectorFields a, SectorFields b) {
        SectorFields s;
        s.leaf = false;
        s.axis = axis;
        s.split = s.leftBound = s.rightBound = split;
        s.children = {std::move(a), std::move(b)};
        return s;
    };
    WorldFields w;
    w.flags = flags;
    for (int i = 0; i < 3; ++i) {
        w.boxMax[i] = 10;
        w.boxMin[i] = -10;
    }
    w.materials.resize(1);
    w.root = plane(0, 0, leaf(-10, 0, -10, 10), plane(8, 5, leaf(0, 10, -10, 5), leaf(0, 10, 5, 10)));
    return w;
}

std::vector<WorldSector*> leavesOf(SceneWorld* world)
{
    std::vector<WorldSector*> out;
    worldVisitSectors(world, [](WorldSector* s, void* d) -> WorldSector* {
        static_cast<std::vector<WorldSector*>*>(d)->push_back(s);
        return s;
    }, &out);
    return out;
}

// The lights of an atomic: the world's directional lights and the sum of its
// ambient ones, then each local light tied to one of the atomic's sectors
// that reaches it, once.
TEST_F(D3d8Pipelines, AtomicLightsComeThroughTheSectorTies)
{
    SceneWorld* world = readWorld(threeLeaves(0x10 | 0x20));
    ASSERT_NE(world, nullptr);
    Light* sun = light(lightDirectional, {1, 1, 1, 1});
    Light* skyA = light(lightAmbient, {0.25f, 0.5f, 0.0f, 1});
    Light* skyB = light(lightAmbient, {0.25f, 0.0f, 0.5f, 1});
    Light* sectorsOnly = light(lightDirectional, {1, 0, 0, 1}, {}, 0, lightLightsWorld);
    Light* near = light(lightPoint, {1, 0, 0, 1}, {0, 0, 1.5f}, 1.0f);           // both of the atomic's leaves
    Light* farTied = light(lightPoint, {0, 1, 0, 1}, {-5, 0, -8}, 1.0f);         // leaf 0, out of reach
    Light* elsewhere = light(lightPoint, {0, 0, 1, 1}, {5, 0, 8}, 2.0f);         // leaf 2 only
    Light* worldOnly = light(lightPoint, {1, 1, 0, 1}, {0, 0, -1.0f}, 1.0f, lightLightsWorld);
    for (Light* l : {sun, skyA, skyB, sectorsOnly, near, farTied, elsewhere, worldOnly})
        worldAttachLight(world, l);
    Geometry* g = geometry(20, quadPair, fullFlags);
    g->morphTargets[0].sphere = BoundingSphere{{0, 0, 0}, 1.0f};
    Atomic* a = atomic(g, {0, 0, 0});
    worldAttachAtomic(world, a);
    frameSyncDirtyFrames();
    renderEngine->currentWorld = world;

    ASSERT_EQ(atomicRenderDefault(a), a);
    d3d8RenderStateFlush();
    auto enabled = [&](Light* l) {
        D3d8LightExtension* ext = d3d8LightExt(l);
        return ext->index >= 0 && fake.lightEnabled(static_cast<DWORD>(ext->index));
    };
    EXPECT_TRUE(enabled(sun));
    EXPECT_TRUE(enabled(near));
    EXPECT_FALSE(enabled(sectorsOnly));
    EXPECT_FALSE(enabled(farTied));
    EXPECT_FALSE(enabled(elsewhere));
    EXPECT_FALSE(enabled(worldOnly));
    // Lights of the atomic's leaves were looked at this pass, the others not.
    const std::uint16_t stamp = lightGetStampCounter();
    EXPECT_EQ(near->lightStamp, stamp);
    EXPECT_EQ(farTied->lightStamp, stamp);
    EXPECT_NE(elsewhere->lightStamp, stamp);
    EXPECT_EQ(*fake.renderState(D3DRS_LIGHTING), static_cast<DWORD>(TRUE));
    EXPECT_EQ(*fake.renderState(D3DRS_AMBIENT), 0xFFFFFFFFu);
    // The ambient sum reaches the device through the material.
    ASSERT_TRUE(fake.material().has_value());
    EXPECT_FLOAT_EQ(fake.material()->Ambient.r, 0.5f);
    EXPECT_FLOAT_EQ(fake.material()->Ambient.g, 0.5f);
    EXPECT_FLOAT_EQ(fake.material()->Ambient.b, 0.5f);

    // Moved away from the near light, it no longer gets it.
    Vector3 there{-5, 0, 0};
    frameTranslate(a->object.parent, &there, matrixCombineReplace);
    frameSyncDirtyFrames();
    ASSERT_EQ(atomicRenderDefault(a), a);
    d3d8RenderStateFlush();
    EXPECT_FALSE(enabled(near));
    EXPECT_TRUE(enabled(sun));

    // Without normals only the ambient lights apply.
    Geometry* flat = geometry(20, quadPair, fullFlags & ~geometryNormals);
    Atomic* b = atomic(flat, {-5, 0, 0});
    worldAttachAtomic(world, b);
    frameSyncDirtyFrames();
    ASSERT_EQ(atomicRenderDefault(b), b);
    d3d8RenderStateFlush();
    EXPECT_FALSE(enabled(sun));
    EXPECT_EQ(*fake.renderState(D3DRS_LIGHTING), static_cast<DWORD>(TRUE));

    // A geometry that is not lit is drawn unlit whatever the world holds;
    // so is anything drawn outside a world.
    Geometry* unlit = geometry(20, quadPair, fullFlags & ~geometryLit);
    Atomic* c = atomic(unlit, {-5, 0, 0});
    worldAttachAtomic(world, c);
    frameSyncDirtyFrames();
    ASSERT_EQ(atomicRenderDefault(c), c);
    d3d8RenderStateFlush();
    EXPECT_EQ(*fake.renderState(D3DRS_LIGHTING), static_cast<DWORD>(FALSE));
    renderEngine->currentWorld = nullptr;
    ASSERT_EQ(atomicRenderDefault(a), a);
    d3d8RenderStateFlush();
    EXPECT_EQ(*fake.renderState(D3DRS_LIGHTING), static_cast<DWORD>(FALSE));
}

// Sectors draw through the sector pipeline: normals unpacked from bytes,
// colours converted, lights that light the world (local ones tied to the
// sector, whatever their distance).
TEST_F(D3d8Pipelines, SectorsDrawWithTheirOwnLights)
{
    SceneWorld* world = readWorld(threeLeaves(0x10 | 0x20 | 0x08 | 0x04));
    ASSERT_NE(world, nullptr);
    std::vector<WorldSector*> l = leavesOf(world);
    Light* sun = light(lightDirectional, {1, 1, 1, 1}, {}, 0, lightLightsWorld);
    Light* atomicsOnly = light(lightDirectional, {1, 1, 1, 1}, {}, 0, lightLightsAtomics);
    Light* corner = light(lightPoint, {1, 0, 0, 1}, {-9, 0, 9}, 1.5f, lightLightsWorld);
    Light* other = light(lightPoint, {1, 0, 0, 1}, {5, 0, 8}, 1.0f, lightLightsWorld);
    for (Light* x : {sun, atomicsOnly, corner, other})
        worldAttachLight(world, x);
    frameSyncDirtyFrames();
    fake.clearDraws();
    ASSERT_EQ(worldSectorRender(l[0]), l[0]);
    ASSERT_EQ(fake.draws().size(), 1u);
    const FakeDraw& d = fake.draws()[0];
    EXPECT_EQ(d.vertexShader, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1));
    ASSERT_EQ(d.stride, 36u);
    // Vertex 0 is drawn first.
    float n[3];
    std::memcpy(n, &d.vertices[12], 12);
    EXPECT_EQ(n[0], 0.9921875f);
    EXPECT_EQ(n[1], -1.0f);
    EXPECT_EQ(n[2], 0.0f);
    std::uint32_t colour;
    std::memcpy(&colour, &d.vertices[24], 4);
    EXPECT_EQ(colour, 0xFF0A141Eu);
    EXPECT_EQ(instancedMeshes(l[0]->instancedData)[0].vertexAlpha, 1);
    d3d8RenderStateFlush();
    auto enabled = [&](Light* x) {
        D3d8LightExtension* ext = d3d8LightExt(x);
        return ext->index >= 0 && fake.lightEnabled(static_cast<DWORD>(ext->index));
    };
    EXPECT_TRUE(enabled(sun));
    EXPECT_TRUE(enabled(corner));
    EXPECT_FALSE(enabled(atomicsOnly));
    EXPECT_FALSE(enabled(other));
    D3DMATRIX identity = *fake.transform(D3DTS_WORLD);
    EXPECT_EQ(identity._11, 1.0f);
    EXPECT_EQ(identity._41, 0.0f);
    EXPECT_EQ(*fake.renderState(D3DRS_NORMALIZENORMALS), static_cast<DWORD>(FALSE));
    // Drawn again, the instanced data is kept.
    ResourceEntry* data = l[0]->instancedData;
    ASSERT_EQ(worldSectorRender(l[0]), l[0]);
    EXPECT_EQ(l[0]->instancedData, data);
}

// A failed index buffer fails the render and draws nothing; the next frame
// makes it again.
TEST_F(D3d8Pipelines, AFailedIndexBufferDrawsNothing)
{
    Geometry* g = geometry(20, quadPair, fullFlags);
    Atomic* a = atomic(g);
    fake.failNext("CreateIndexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    fake.clearDraws();
    EXPECT_EQ(atomicRenderDefault(a), nullptr);
    EXPECT_TRUE(fake.draws().empty());
    EXPECT_EQ(g->instancedData, nullptr);
    EXPECT_EQ(takeError().code, errorOutOfMemory);
    EXPECT_EQ(atomicRenderDefault(a), a);
    EXPECT_EQ(drawnTriangles(), trianglesOf(g, quadPair));
}

class NativeGeometry : public D3d8Pipelines {
protected:
    static assetwriter::NativeDataFields sample()
    {
        assetwriter::NativeDataFields d;
        d.serial = 9;
        assetwriter::NativeMeshFields m;
        m.stride = 12;
        m.vertexCount = 4;
        m.vertexFormat = D3DFVF_XYZ;
        m.primitiveType = D3DPT_TRIANGLELIST;
        m.material = 0;
        m.indices = {0, 1, 2, 2, 1, 3};
        const float p[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        m.vertices.resize(sizeof p);
        std::memcpy(m.vertices.data(), p, sizeof p);
        d.meshes = {m};
        return d;
    }

    Geometry* readNative(const std::vector<std::uint8_t>& payload)
    {
        assetwriter::GeometryFields f;
        f.flags = geometryNative | geometryPositions;
        f.vertexCount = 4;
        f.triangles.resize(2);
        f.morphTargets.resize(1);
        f.materials.resize(1);
        assetwriter::BinMeshFields meshes;
        meshes.native = true;
        meshes.meshes.push_back({{}, 0, 6});
        f.plugins.push_back(assetwriter::binMeshExtension(meshes));
        f.plugins.push_back({nativeDataPluginId, payload});
        assetwriter::ChunkWriter w;
        assetwriter::geometryChunk(w, f);
        std::vector<std::uint8_t> bytes = w.data();
        MemoryReader in(bytes);
        Geometry* g = streamSeekChunk(in.get(), chunkGeometry, nullptr, nullptr) ? geometryStreamRead(in.get()) : nullptr;
        if (g)
            geometries_.push_back(g);
        return g;
    }
};

// The chunk's buffers are drawn as they are, and written back the same.
TEST_F(NativeGeometry, DrawsAndWritesBackItsBuffers)
{
    Geometry* g = readNative(assetwriter::nativeDataExtension(sample()).payload);
    ASSERT_NE(g, nullptr) << describe(takeError());
    ASSERT_NE(g->instancedData, nullptr);
    EXPECT_EQ(g->instancedData->link.next, nullptr) << "kept out of the arena";
    Atomic* a = atomic(g);
    fake.clearDraws();
    ASSERT_EQ(atomicRenderDefault(a), a);
    ASSERT_EQ(fake.draws().size(), 1u);
    std::vector<Vector3> p = drawnPositions(0);
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[5].x, 1.0f);
    EXPECT_EQ(p[5].y, 1.0f);

    MemoryWriter out;
    ASSERT_NE(pluginRegistryWriteExtensions(&geometryRegistry, out.get(), g), nullptr);
    std::vector<std::uint8_t> written = out.finish();
    // Find the native-data payload in the extension chunk.
    std::vector<std::uint8_t> expected = assetwriter::nativeDataExtension(sample()).payload;
    std::size_t at = 12;
    std::vector<std::uint8_t> payload;
    while (at + 12 <= written.size()) {
        std::uint32_t type, length;
        std::memcpy(&type, &written[at], 4);
        std::memcpy(&length, &written[at + 4], 4);
        if (type == nativeDataPluginId)
            payload.assign(written.begin() + static_cast<std::ptrdiff_t>(at + 12),
                           written.begin() + static_cast<std::ptrdiff_t>(at + 12 + length));
        at += 12 + length;
    }
    ASSERT_EQ(payload.size(), expected.size());
    // Only where the buffers now are differs: the base vertex and the pooled
    // mark.
    const MeshInstance& m = instancedMeshes(g->instancedData)[0];
    std::uint32_t base = m.baseVertex;
    std::memcpy(&expected[12 + 12 + 36], &base, 4);
    expected[12 + 12 + 41] = 1;
    EXPECT_EQ(payload, expected);
}

TEST_F(NativeGeometry, BuffersThatDoNotMatchTheirFormatAreRefused)
{
    using Mutate = void (*)(assetwriter::NativeDataFields&);
    const Mutate cases[] = {
        [](assetwriter::NativeDataFields& d) { d.meshes[0].vertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL; },
        [](assetwriter::NativeDataFields& d) { d.meshes[0].vertexFormat = 0x13; },
        [](assetwriter::NativeDataFields& d) { d.meshes[0].primitiveType = 7; },
    };
    const int live = fake.liveObjects();
    for (Mutate mutate : cases) {
        assetwriter::NativeDataFields d = sample();
        mutate(d);
        EXPECT_EQ(readNative(assetwriter::nativeDataExtension(d).payload), nullptr);
        takeError();
        EXPECT_LE(fake.liveObjects(), live + 1);  // at most the pool's buffer
    }
}

}  // namespace
