// Mesh instancing: index buffers rebased to the mesh's first vertex,
// unindexed headers, what a failed buffer does, the walk for re-instancing,
// and the default render callback's states and draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "d3d8_pipeline_fixture.h"
#include "engine/d3d8/d3d8_im2d.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "engine/d3d8/d3d8_vertex_buffers.h"

namespace {

struct CallbackCall {
    MeshInstance* instance;
    bool reinstance;
};
std::vector<CallbackCall> calls;
int failAtCall = -1;
std::function<void(std::size_t)> afterCall;

// Records its calls; gives each instance a pooled range of positions.
bool recordingInstance(void*, MeshInstance* instance, bool reinstance)
{
    calls.push_back({instance, reinstance});
    if (static_cast<int>(calls.size()) - 1 == failAtCall)
        return false;
    if (!reinstance) {
        instance->stride = 12;
        instance->vertexShader = D3DFVF_XYZ;
        if (!meshInstanceObtainVertices(instance, true))
            return false;
    }
    if (instance->vertexBuffer) {
        BYTE* locked = meshInstanceLockVertices(instance, false);
        if (!locked)
            return false;
        for (std::uint32_t v = 0; v < instance->vertexCount; ++v) {
            float p[3] = {static_cast<float>(instance->firstVertex + v), 0.0f, 0.0f};
            std::memcpy(locked + 12 * v, p, 12);
        }
        instance->vertexBuffer->Unlock();
    }
    if (afterCall)
        afterCall(calls.size() - 1);
    return true;
}

class MeshInstances : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        ASSERT_TRUE(startWorld());
        calls.clear();
        failAtCall = -1;
    }
    void TearDown() override
    {
        if (slot)
            resourceEntryRelease(slot);
        PipelineTest::TearDown();
    }

    std::vector<std::uint16_t> indexBytes(const MeshInstance& m)
    {
        std::span<std::uint8_t> bytes = fake.bytes(m.indexBuffer);
        std::vector<std::uint16_t> out(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }

    ResourceEntry* slot = nullptr;
};

// The smallest index becomes vertex 0 of the buffer and the instance's
// first vertex; a list whose first triangle names no vertex 0 is sorted by
// each triangle's indices, smallest first, its winding kept.
TEST_F(MeshInstances, IndicesAreRebasedToTheFirstVertex)
{
    Material* m = material();
    MeshHeader* h = header(0, {{m, {300, 301, 302, 305, 303, 304}}, {m, {310, 309, 308, 300, 302, 301, 304, 303, 300}}});
    ASSERT_NE(meshInstanceCreate(nullptr, &slot, h, recordingInstance, false), nullptr);
    EXPECT_EQ(instancedData(slot)->serial, h->serial);
    ASSERT_EQ(instancedData(slot)->meshCount, 2);
    const MeshInstance* meshes = instancedMeshes(slot);
    EXPECT_EQ(meshes[0].firstVertex, 300u);
    EXPECT_EQ(meshes[0].vertexCount, 6u);
    EXPECT_EQ(meshes[0].indexCount, 6u);
    EXPECT_EQ(meshes[0].primitiveType, static_cast<std::uint32_t>(D3DPT_TRIANGLELIST));
    EXPECT_EQ(meshes[0].material, m);
    EXPECT_EQ(indexBytes(meshes[0]), (std::vector<std::uint16_t>{0, 1, 2, 5, 3, 4}));
    // (10, 9, 8) has no 0: the triangles go by their sorted indices.
    EXPECT_EQ(meshes[1].firstVertex, 300u);
    EXPECT_EQ(meshes[1].vertexCount, 11u);
    EXPECT_EQ(indexBytes(meshes[1]), (std::vector<std::uint16_t>{0, 2, 1, 4, 3, 0, 10, 9, 8}));
    // The callback ran once per mesh, in order, as a first instance.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].instance, &meshes[0]);
    EXPECT_EQ(calls[1].instance, &meshes[1]);
    EXPECT_FALSE(calls[0].reinstance);

    // Strips are never sorted.
    ResourceEntry* strip = nullptr;
    MeshHeader* s = header(meshFlagTriangleStrip, {{m, {305, 303, 304, 300}}});
    ASSERT_NE(meshInstanceCreate(nullptr, &strip, s, recordingInstance, false), nullptr);
    EXPECT_EQ(instancedMeshes(strip)[0].primitiveType, static_cast<std::uint32_t>(D3DPT_TRIANGLESTRIP));
    EXPECT_EQ(indexBytes(instancedMeshes(strip)[0]), (std::vector<std::uint16_t>{5, 3, 4, 0}));
    resourceEntryRelease(strip);
    EXPECT_EQ(strip, nullptr);
}

// Without index arrays each mesh takes the next run of vertices.
TEST_F(MeshInstances, UnindexedMeshesFollowOneAnother)
{
    Material* m = material();
    MeshHeader* h = header(meshFlagUnindexed | meshFlagTriangleStrip, {{m, std::vector<std::uint16_t>(6)},
                                                                      {m, std::vector<std::uint16_t>(9)},
                                                                      {m, std::vector<std::uint16_t>(3)}});
    std::size_t from = fake.log().size();
    ASSERT_NE(meshInstanceCreate(nullptr, &slot, h, recordingInstance, false), nullptr);
    const MeshInstance* meshes = instancedMeshes(slot);
    const std::uint32_t first[] = {0, 6, 15};
    const std::uint32_t count[] = {6, 9, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(meshes[i].firstVertex, first[i]);
        EXPECT_EQ(meshes[i].vertexCount, count[i]);
        EXPECT_EQ(meshes[i].indexBuffer, nullptr);
    }
    EXPECT_EQ(fake.log().count("CreateIndexBuffer", from), 0u);

    // Drawn from their base vertices without indices.
    fake.clearDraws();
    meshInstanceRender(slot, nullptr, meshRenderSector, 0);
    ASSERT_EQ(fake.draws().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fake.draws()[static_cast<std::size_t>(i)].method, "DrawPrimitive");
        EXPECT_EQ(drawnPositions(static_cast<std::size_t>(i)).front().x, static_cast<float>(first[i]));
    }
}

// A mesh whose index buffer cannot be made is not drawn without it: the
// whole instancing fails and keeps nothing.
TEST_F(MeshInstances, AFailedIndexBufferFailsTheInstance)
{
    Material* m = material();
    MeshHeader* h = header(0, {{m, {0, 1, 2}}, {m, {3, 4, 5}}});
    // The pool's buffer is made once, outside what is counted.
    ResourceEntry* warm = nullptr;
    ASSERT_NE(meshInstanceCreate(nullptr, &warm, h, recordingInstance, false), nullptr);
    resourceEntryRelease(warm);
    for (const char* method : {"CreateIndexBuffer", "Lock"}) {
        SCOPED_TRACE(method);
        const int live = fake.liveObjects();
        // Once the first mesh is made, the next call fails: the second
        // mesh's index buffer, or its lock.
        afterCall = [&](std::size_t call) {
            if (call == 0)
                fake.failNext(method, D3DERR_OUTOFVIDEOMEMORY);
        };
        calls.clear();
        EXPECT_EQ(meshInstanceCreate(nullptr, &slot, h, recordingInstance, false), nullptr);
        afterCall = nullptr;
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(takeError().code, errorOutOfMemory);
        EXPECT_EQ(fake.liveObjects(), live);
    }
}

// A failing callback releases what the meshes before it had.
TEST_F(MeshInstances, AFailingCallbackReleasesTheBlock)
{
    Material* m = material();
    MeshHeader* h = header(0, {{m, {0, 1, 2}}, {m, {3, 4, 5}}, {m, {6, 7, 8}}});
    ResourceEntry* first = nullptr;
    ASSERT_NE(meshInstanceCreate(nullptr, &first, h, recordingInstance, false), nullptr);
    resourceEntryRelease(first);
    const VertexBufferPool* pool = vertexBufferPoolFind(D3DFVF_XYZ);
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(pool->freeRanges, nullptr);
    const std::uint32_t whole = pool->freeRanges->size;
    int live = fake.liveObjects();
    calls.clear();
    failAtCall = 1;
    EXPECT_EQ(meshInstanceCreate(nullptr, &slot, h, recordingInstance, false), nullptr);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(fake.liveObjects(), live);
    // The first mesh's range is back: the buffer is one free range again.
    ASSERT_NE(pool->freeRanges, nullptr);
    EXPECT_EQ(pool->freeRanges->size, whole);
    EXPECT_EQ(pool->freeRanges->next, nullptr);
}

TEST_F(MeshInstances, ForAllVisitsInOrderUntilOneFails)
{
    Material* m = material();
    MeshHeader* h = header(0, {{m, {0, 1, 2}}, {m, {3, 4, 5}}, {m, {6, 7, 8}}});
    ASSERT_NE(meshInstanceCreate(nullptr, &slot, h, recordingInstance, false), nullptr);
    calls.clear();
    EXPECT_TRUE(meshInstanceForAll(nullptr, slot, recordingInstance));
    ASSERT_EQ(calls.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].instance, &instancedMeshes(slot)[i]);
        EXPECT_TRUE(calls[i].reinstance);
    }
    calls.clear();
    failAtCall = 1;
    EXPECT_FALSE(meshInstanceForAll(nullptr, slot, recordingInstance));
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(meshInstanceForAll(nullptr, slot, nullptr));
}

// Own allocations live outside the arena until their owner releases them.
TEST_F(MeshInstances, OwnAllocationStaysOutOfTheArena)
{
    Material* m = material();
    MeshHeader* h = header(0, {{m, {0, 1, 2}}});
    ASSERT_NE(meshInstanceCreate(nullptr, &slot, h, recordingInstance, true), nullptr);
    EXPECT_EQ(slot->link.next, nullptr);
    resourceArenaEmpty();
    ASSERT_NE(slot, nullptr);
    resourceEntryRelease(slot);
    EXPECT_EQ(slot, nullptr);
}

// The value a device state held at each draw from `from` on: the last one
// sent for it (states are sent only when they change).
std::vector<std::string> atDraws(const FakeCallLog& log, std::size_t from, const std::string& method,
                                 const std::vector<std::string>& key)
{
    std::vector<std::string> out;
    std::string current = "?";
    for (std::size_t i = 0; i < log.all().size(); ++i) {
        const FakeCall& c = log.all()[i];
        if (c.method == method && c.args.size() == key.size() + 1 &&
            std::equal(key.begin(), key.end(), c.args.begin()))
            current = c.args.back();
        else if (i >= from && (c.method == "DrawIndexedPrimitive" || c.method == "DrawPrimitive"))
            out.push_back(current);
    }
    return out;
}

std::vector<std::string> statesAtDraws(const FakeCallLog& log, std::size_t from, D3DRENDERSTATETYPE state)
{
    return atDraws(log, from, "SetRenderState", {fakeArgOf(static_cast<std::uint32_t>(state))});
}

std::vector<std::string> stageAtDraws(const FakeCallLog& log, std::size_t from, D3DTEXTURESTAGESTATETYPE type)
{
    return atDraws(log, from, "SetTextureStageState", {"0", fakeArgOf(static_cast<std::uint32_t>(type))});
}

// Blending goes on for a mesh whose material is see-through and off again
// for the next opaque one.
TEST_F(MeshInstances, AlphaBlendingFollowsTheMaterial)
{
    MeshHeader* h = header(0, {{material(255, 255, 255, 128), {0, 1, 2}}, {material(), {3, 4, 5}},
                               {material(255, 255, 255, 255), {0, 2, 4}}});
    ASSERT_NE(meshInstanceCreate(nullptr, &slot, h, recordingInstance, false), nullptr);
    instancedMeshes(slot)[2].vertexAlpha = 1;
    std::size_t from = fake.log().size();
    meshInstanceRender(slot, nullptr, meshRenderSector, geometryPrelit);
    EXPECT_EQ(statesAtDraws(fake.log(), from, D3DRS_ALPHABLENDENABLE), (std::vector<std::string>{"1", "0", "1"}));
    EXPECT_EQ(fake.log().count("DrawIndexedPrimitive", from), 3u);
    // One buffer: the stream is set once.
    EXPECT_LE(fake.log().count("SetStreamSource", from), 1u);
}

// Neither lit nor pre-lit: the meshes are drawn flat in the texture factor,
// and the states go back afterwards.
TEST_F(MeshInstances, FlatDrawingAndItsRestore)
{
    MeshHeader* h = header(0, {{material(), {0, 1, 2}}});
    ASSERT_NE(meshInstanceCreate(nullptr, &slot, h, recordingInstance, false), nullptr);
    d3d8RenderStateSet(D3DRS_LIGHTING, FALSE);
    d3d8RenderStateSet(D3DRS_DITHERENABLE, TRUE);
    d3d8RenderStateSet(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    std::size_t from = fake.log().size();
    meshInstanceRender(slot, nullptr, meshRenderSector, 0);
    EXPECT_EQ(statesAtDraws(fake.log(), from, D3DRS_TEXTUREFACTOR), (std::vector<std::string>{"0xFF000000"}));
    EXPECT_EQ(statesAtDraws(fake.log(), from, D3DRS_SHADEMODE), (std::vector<std::string>{"1"}));
    EXPECT_EQ(statesAtDraws(fake.log(), from, D3DRS_DITHERENABLE), (std::vector<std::string>{"0"}));
    EXPECT_EQ(stageAtDraws(fake.log(), from, D3DTSS_COLOROP), (std::vector<std::string>{"3"}));   // SELECTARG2
    EXPECT_EQ(stageAtDraws(fake.log(), from, D3DTSS_COLORARG2), (std::vector<std::string>{"3"})); // TFACTOR
    EXPECT_EQ(stageAtDraws(fake.log(), from, D3DTSS_ALPHAOP), (std::vector<std::string>{"1"}));   // DISABLE
    // And after: the states the draw changed are back.
    d3d8RenderStateFlush();
    EXPECT_EQ(*fake.renderState(D3DRS_SHADEMODE), static_cast<DWORD>(D3DSHADE_GOURAUD));
    EXPECT_EQ(*fake.renderState(D3DRS_DITHERENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(*fake.textureStageState(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG2));
    EXPECT_EQ(*fake.textureStageState(0, D3DTSS_COLORARG2), static_cast<DWORD>(D3DTA_DIFFUSE));
    // Lit: vertex colours are the emissive colour when pre-lit.
    d3d8RenderStateSet(D3DRS_LIGHTING, TRUE);
    meshInstanceRender(slot, nullptr, meshRenderSector, geometryPrelit);
    d3d8RenderStateFlush();
    EXPECT_EQ(*fake.renderState(D3DRS_COLORVERTEX), static_cast<DWORD>(TRUE));
    EXPECT_EQ(*fake.renderState(D3DRS_EMISSIVEMATERIALSOURCE), static_cast<DWORD>(D3DMCS_COLOR1));
    EXPECT_EQ(*fake.renderState(D3DRS_DIFFUSEMATERIALSOURCE), static_cast<DWORD>(D3DMCS_MATERIAL));
    ASSERT_TRUE(fake.material().has_value());
}

TEST(MeshPrimitive, EngineTypesToDirect3D)
{
    EXPECT_EQ(d3d8PrimitiveFromEngine(primitiveLineList), D3DPT_LINELIST);
    EXPECT_EQ(d3d8PrimitiveFromEngine(primitivePolyLine), D3DPT_LINESTRIP);
    EXPECT_EQ(d3d8PrimitiveFromEngine(primitiveTriangleList), D3DPT_TRIANGLELIST);
    EXPECT_EQ(d3d8PrimitiveFromEngine(primitiveTriangleStrip), D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(d3d8PrimitiveFromEngine(primitiveTriangleFan), D3DPT_TRIANGLEFAN);
    EXPECT_EQ(d3d8PrimitiveFromEngine(primitivePointList), D3DPT_POINTLIST);
    EXPECT_EQ(d3d8PrimitiveFromEngine(0), static_cast<D3DPRIMITIVETYPE>(0));
}

}  // namespace
