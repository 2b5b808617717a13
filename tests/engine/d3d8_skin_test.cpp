// Skinned atomics on the Direct3D 8 driver over FakeDevice: the skin
// plug-in's pipeline, vertices blended from the hierarchy into the vertex
// buffers each render (the dynamic ring with hardware lighting, ranges of
// the buffer manager without), the palette kept for one render frame, and
// the bind pose without a hierarchy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d8_pipeline_fixture.h"
#include "engine/anim/anim.h"
#include "engine/anim/hanim.h"
#include "engine/core/plugin_registry.h"
#include "engine/d3d8/d3d8_skin.h"
#include "engine/skin/skin.h"

namespace {

constexpr std::uint32_t skinFlags = geometryPositions | geometryNormals | geometryPrelit | geometryTextured |
                                    geometryLit;

// Position, normal, colour, one set.
struct SkinVertex {
    Vector3 position;
    Vector3 normal;
    std::uint32_t colour;
    TexCoords uv;
};
static_assert(sizeof(SkinVertex) == 36);

Matrix translation(float x, float y, float z)
{
    Matrix m{};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.position = {x, y, z};
    return m;
}

// Four vertices: 0 and 1 on bone 0, 2 on bone 1, 3 half on each.
struct TwoBoneSkin {
    std::vector<std::uint32_t> indices{0x00, 0x00, 0x01, 0x0100};
    std::vector<float> weights{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0};
    std::vector<std::uint8_t> used{0, 1};
    std::vector<float> inverse = std::vector<float>(32, 0.0f);
    SkinRecord record{};

    TwoBoneSkin()
    {
        for (int b = 0; b < 2; ++b)
            for (int i = 0; i < 4; ++i)
                inverse[static_cast<std::size_t>(16 * b + 5 * i)] = 1.0f;
        record.boneCount = 2;
        record.usedBoneCount = 2;
        record.usedBones = used.data();
        record.inverseBoneMatrices = inverse.data();
        record.maxWeightsPerVertex = 2;
        record.vertexBoneIndices = indices.data();
        record.vertexBoneWeights = weights.data();
    }
};

const std::vector<Triangle> quad = {{0, 1, 2}, {1, 3, 2}};

class D3d8Skin : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        ASSERT_TRUE(startSkin());
    }

    void TearDown() override
    {
        for (Geometry* g : geometries_)
            skinGeometrySetSkin(g, nullptr);
        for (HanimHierarchy* h : hierarchies_)
            hanimHierarchyDestroy(h);
        hierarchies_.clear();
        PipelineTest::TearDown();
    }

    bool startSkin()
    {
        d3d8DriverInstall();
        if (!renderEngineInitialise(nullptr, 0, 0x40000) || !worldPluginAttach() || !animPluginAttach() ||
            !skinPluginAttach() || !hanimPluginAttach())
            return false;
        RenderEngineOpenParams params{window.hwnd()};
        return renderEngineOpen(&params) && renderEngineStart() && d3d8BeginScene();
    }

    // A skinned atomic at (1, 2, 3), switched to its pipeline as a read
    // atomic is, with a two-node hierarchy (or none).
    Atomic* skinnedAtomic(bool withHierarchy = true)
    {
        Geometry* g = geometry(4, quad, skinFlags);
        EXPECT_NE(g, nullptr);
        skinGeometrySetSkin(g, &skin_.record);
        Atomic* a = atomic(g, {1, 2, 3});
        pluginRegistryInvokeRights(&atomicRegistry, skinPluginId, a, 0);
        if (withHierarchy)
            skinAtomicSetData(a, hierarchy());
        return a;
    }

    HanimHierarchy* hierarchy()
    {
        if (hierarchies_.empty()) {
            HanimHierarchy* h = hanimHierarchyCreate(2, nullptr, nullptr, 0, 36);
            EXPECT_NE(h, nullptr);
            hierarchies_.push_back(h);
            pose(10, 20);
        }
        return hierarchies_[0];
    }

    // Bone 0 moved along x, bone 1 along y.
    void pose(float x, float y)
    {
        hierarchies_[0]->matrices[0] = translation(x, 0, 0);
        hierarchies_[0]->matrices[1] = translation(0, y, 0);
    }

    std::vector<SkinVertex> drawn(std::size_t draw)
    {
        const FakeDraw& d = fake.draws().at(draw);
        EXPECT_EQ(d.stride, sizeof(SkinVertex));
        std::vector<SkinVertex> out(d.vertices.size() / sizeof(SkinVertex));
        std::memcpy(out.data(), d.vertices.data(), out.size() * sizeof(SkinVertex));
        return out;
    }

    // Where vertex v lies in the atomic's space under the pose: its bones'
    // moves, less the atomic's place (1, 2, 3).
    static Vector3 posed(const Geometry* g, int v, float x, float y)
    {
        const Vector3 p = g->morphTargets[0].positions[v];
        const float bx = v == 2 ? 0 : v == 3 ? 0.5f * x : x;
        const float by = v == 2 ? y : v == 3 ? 0.5f * y : 0;
        return {p.x + bx - 1, p.y + by - 2, p.z - 3};
    }

    // The geometry vertex a drawn vertex was made from, by its texture
    // coordinate (v x 0.5).
    static int vertexOf(const SkinVertex& d) { return static_cast<int>(d.uv.u * 2.0f); }

    // Every vertex of the one draw where the pose puts it; each of the four
    // is drawn.
    void expectPose(Atomic* a, float x, float y)
    {
        ASSERT_EQ(fake.draws().size(), 1u);
        std::vector<bool> seen(4, false);
        for (const SkinVertex& d : drawn(0)) {
            const int v = vertexOf(d);
            ASSERT_TRUE(v >= 0 && v < 4);
            seen[static_cast<std::size_t>(v)] = true;
            SCOPED_TRACE(v);
            const Vector3 want = posed(a->geometry, v, x, y);
            EXPECT_NEAR(d.position.x, want.x, 1e-5f);
            EXPECT_NEAR(d.position.y, want.y, 1e-5f);
            EXPECT_NEAR(d.position.z, want.z, 1e-5f);
        }
        EXPECT_EQ(seen, std::vector<bool>(4, true));
    }

    // The one draw shows the geometry's own positions.
    void expectBindPose(Atomic* a)
    {
        ASSERT_EQ(fake.draws().size(), 1u);
        for (const SkinVertex& d : drawn(0)) {
            const Vector3 want = a->geometry->morphTargets[0].positions[vertexOf(d)];
            EXPECT_EQ(d.position.x, want.x);
            EXPECT_EQ(d.position.y, want.y);
            EXPECT_EQ(d.position.z, want.z);
        }
    }

    TwoBoneSkin skin_;
    std::vector<HanimHierarchy*> hierarchies_;
};

TEST_F(D3d8Skin, ThePlugInOpensWithThePipeline)
{
    Atomic* a = skinnedAtomic();
    Pipeline* p = a->pipeline;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pluginId, skinPluginId);
    EXPECT_EQ(p->pluginData, 1u);
    EXPECT_EQ(p->kind, pipelineKindAtomic);
    ASSERT_EQ(p->nodeCount, 1u);
    EXPECT_STREQ(p->nodes[0].definition->name, "nodeD3D8SkinAtomicAllInOne.csl");

    // An atomic whose geometry has no skin keeps its pipeline.
    Atomic* plain = atomic(geometry(4, quad, skinFlags));
    Pipeline* before = plain->pipeline;
    pluginRegistryInvokeRights(&atomicRegistry, skinPluginId, plain, 0);
    EXPECT_EQ(plain->pipeline, before);
}

TEST_F(D3d8Skin, VerticesAreBlendedFromTheHierarchyWithAndWithoutHardwareLighting)
{
    for (const DWORD devCaps : {DWORD{D3DDEVCAPS_HWTRANSFORMANDLIGHT}, DWORD{0}}) {
        SCOPED_TRACE(devCaps);
        TearDown();
        fake.install();
        fake.caps().DevCaps = devCaps;
        ASSERT_TRUE(startSkin());
        Atomic* a = skinnedAtomic();
        fake.clearDraws();
        ASSERT_EQ(atomicRenderDefault(a), a);
        expectPose(a, 10, 20);
        for (const SkinVertex& v : drawn(0)) {
            // Unit normals under pure moves, and the rest as the geometry has it.
            EXPECT_NEAR(v.normal.y, 1.0f, 1e-6f);
            const int n = vertexOf(v);
            EXPECT_EQ(v.colour, 0xFF0064C8u | static_cast<std::uint32_t>(n) << 16);
        }
        const MeshInstance& m = instancedMeshes(*atomicInstancedDataSlot(a))[0];
        EXPECT_EQ(m.borrowed, devCaps ? 1 : 0) << "the dynamic ring with hardware lighting";
        EXPECT_EQ(m.pooled, devCaps ? 0 : 1) << "a range of the buffer manager without";
        const D3DMATRIX world = *fake.transform(D3DTS_WORLD);
        EXPECT_EQ(world._41, 1.0f);
        EXPECT_EQ(world._42, 2.0f);

        // The next render frame draws the next pose.
        pose(-4, 6);
        ++renderEngine->renderFrame;
        fake.clearDraws();
        ASSERT_EQ(atomicRenderDefault(a), a);
        expectPose(a, -4, 6);
    }
}

TEST_F(D3d8Skin, ThePaletteIsKeptForOneRenderFrameHierarchyAndFrame)
{
    Atomic* a = skinnedAtomic();
    Atomic* b = atomic(a->geometry);
    pluginRegistryInvokeRights(&atomicRegistry, skinPluginId, b, 0);
    skinAtomicSetData(b, hierarchy());
    atomicAttachToFrame(b, a->object.parent);
    ASSERT_EQ(atomicRenderDefault(a), a);

    // Same hierarchy, frame and render frame: the pose of the first render,
    // whatever the hierarchy holds now.
    pose(100, 100);
    fake.clearDraws();
    ASSERT_EQ(atomicRenderDefault(b), b);
    expectPose(b, 10, 20);

    // A new render frame computes it again.
    ++renderEngine->renderFrame;
    fake.clearDraws();
    ASSERT_EQ(atomicRenderDefault(b), b);
    expectPose(b, 100, 100);
}

TEST_F(D3d8Skin, WithoutAHierarchyTheBindPoseIsDrawn)
{
    for (const DWORD devCaps : {DWORD{D3DDEVCAPS_HWTRANSFORMANDLIGHT}, DWORD{0}}) {
        SCOPED_TRACE(devCaps);
        TearDown();
        fake.install();
        fake.caps().DevCaps = devCaps;
        ASSERT_TRUE(startSkin());
        Atomic* a = skinnedAtomic(false);
        fake.clearDraws();
        ASSERT_EQ(atomicRenderDefault(a), a);
        expectBindPose(a);

        // Skinned once, then the hierarchy taken away: the ring's room is
        // not drawn from again, the geometry's own vertices are.
        skinAtomicSetData(a, hierarchy());
        ++renderEngine->renderFrame;
        ASSERT_EQ(atomicRenderDefault(a), a);
        skinAtomicSetData(a, nullptr);
        fake.clearDraws();
        ASSERT_EQ(atomicRenderDefault(a), a);
        expectBindPose(a);
        EXPECT_EQ(instancedMeshes(*atomicInstancedDataSlot(a))[0].borrowed, 0);
    }
}

}  // namespace
