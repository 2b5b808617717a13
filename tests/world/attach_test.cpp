// The world library's attach: its registrations, the object extensions'
// copies, the stream extensions written by the engine and read back, the
// native-data extension's checks, and shutting the engine down with objects
// still alive.
#include <gtest/gtest.h>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/d3d8/d3d8_lights.h"
#include "engine/core/matrix.h"
#include "engine/world/atomic.h"
#include "engine/world/bin_mesh.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/rights.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/core/pipeline.h"
#include "world_test_support.h"

namespace {

using assetwriter::ChunkWriter;

// Adds a way to get an object's extension chunk as bytes, so that a test can inspect what the
// engine writes and feed it back to a reader.
class Attach : public WorldTest {
protected:
    // Writes the object's extension chunk as the engine does.
    Bytes extensions(PluginRegistry* registry, const void* object)
    {
        MemoryWriter out;
        EXPECT_NE(pluginRegistryWriteExtensions(registry, out.get(), object), nullptr);
        return out.finish();
    }
};

TEST_F(Attach, RegistersTheModulesInOrder)
{
    // The expected order of registration. Each module's offset may not lie below the one before
    // it, while equal offsets pass. Because the comparison starts at 0, a module that is not
    // registered and reports a negative offset fails as well.
    const std::uint32_t ids[] = {0x501, 0x502, 0x503, 0x504, 0x505, 0x50A, 0x507, 0x50B, 0x509};
    std::int32_t previous = 0;
    for (std::uint32_t id : ids) {
        std::int32_t offset = renderEngineGetPluginOffset(id);
        EXPECT_GE(offset, previous) << std::hex << id;
        previous = offset;
    }
    // Both extensions must be on geometries and on sectors, since either can carry meshes.
    for (std::uint32_t id : {binMeshPluginId, nativeDataPluginId}) {
        EXPECT_GE(geometryGetPluginOffset(id), 0);
        EXPECT_GE(sectorGetPluginOffset(id), 0);
    }
    EXPECT_GE(atomicGetPluginOffset(rightToRenderPluginId), 0);
    EXPECT_GE(worldGetPluginOffset(rightToRenderPluginId), 0);
    EXPECT_GE(sectorGetPluginOffset(rightToRenderPluginId), 0);
    EXPECT_GE(materialGetPluginOffset(rightToRenderPluginId), 0);
    EXPECT_GE(lightGetPluginOffset(atomicModuleId), 0);
    EXPECT_GE(cameraGetPluginOffset(worldExtensionsPluginId), 0);
    EXPECT_GE(cameraGetPluginOffset(atomicModuleId), 0);
    EXPECT_GE(lightGetPluginOffset(d3d8LightExtensionId), 0);
    // The render frame counter starts at 1.
    EXPECT_NE(renderEngine->renderFrame, 0);
    // Registering once the engine is open fails.
    EXPECT_FALSE(worldPluginAttach());
    // Takes away the error that the refused attach left behind.
    takeError();
}

// The engine's bin-mesh writer and the reader agree, strips and lists.
TEST_F(Attach, GeometryMeshesRoundTrip)
{
    // Triangles 0 and 2 use material 0 and triangle 1 uses material 1, so the meshes have to be
    // split by material and the material of each can be checked.
    assetwriter::GeometryFields f = stripGeometry(5, {{{0, 1, 2}, 0}, {{1, 2, 3}, 1}, {{2, 3, 4}, 0}}, 0x12, 2);
    ChunkWriter w;
    assetwriter::geometryChunk(w, f);
    Geometry* g = readChunk(w.data(), assetwriter::typeGeometry, geometryStreamRead);
    ASSERT_NE(g, nullptr) << describe(takeError());
    Bytes ext = extensions(&geometryRegistry, g);
    // One inner chunk: the meshes (a non-native geometry has no native data).
    EXPECT_EQ(read32(ext, 12), binMeshPluginId);
    EXPECT_EQ(read32(ext, 4), 12u + static_cast<std::uint32_t>(binMeshStreamSize(g->meshes, false)));

    // The same geometry with that extension chunk reads the same meshes.
    Bytes bytes = w.data();
    // The last 12 bytes are the header of the empty extension that the test writer closes the
    // geometry with. They are dropped and the engine's extension takes their place.
    bytes.resize(bytes.size() - 12);
    bytes.insert(bytes.end(), ext.begin(), ext.end());
    // A chunk's length does not count its own 12-byte header, so it is the new total less 12.
    patch32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 12));
    Geometry* again = readChunk(bytes, assetwriter::typeGeometry, geometryStreamRead);
    ASSERT_NE(again, nullptr) << describe(takeError());
    ASSERT_EQ(again->meshes->meshCount, g->meshes->meshCount);
    for (int i = 0; i < g->meshes->meshCount; ++i) {
        const Mesh& a = meshHeaderMeshes(g->meshes)[i];
        const Mesh& b = meshHeaderMeshes(again->meshes)[i];
        // Comparing vectors checks the number of indices and their values together.
        EXPECT_EQ(std::vector<std::uint16_t>(a.indices, a.indices + a.indexCount),
                  std::vector<std::uint16_t>(b.indices, b.indices + b.indexCount));
        // The two geometries have separate material objects, so the materials are compared by
        // their place in each list and not by address.
        EXPECT_EQ(materialListFindMaterialIndex(&g->materials, a.material),
                  materialListFindMaterialIndex(&again->materials, b.material));
    }
    geometryRelease(g);
    geometryRelease(again);
    expectNothingLeft();
}

// Pipelines carry a plug-in id and datum; the right-to-render extension
// writes them and hands them back to the plug-in on reading.
struct Rights {
    void* object;
    std::uint32_t datum;
};
// The callback is given no pointer to the test, so its calls are gathered in a global, which the
// fixture's SetUp empties.
std::vector<Rights> rightsLog;
std::int32_t logRights(void* object, std::int32_t, std::int32_t, std::uint32_t datum)
{
    rightsLog.push_back({object, datum});
    return 1;
}

// The plug-in is registered with no data of its own, only so that the rights callback has an id to
// hang on. It has to happen here, during the attach, because registration is refused once the
// engine is open. The chain stops at the first step that fails, and the engine then counts as not
// started.
bool attachWithRights()
{
    return attachWorldForTests() && atomicRegisterPlugin(0, 0x7E20, nullptr, nullptr, nullptr) >= 0 &&
           atomicSetStreamRightsCallback(0x7E20, logRights) >= 0 &&
           worldRegisterPlugin(0, 0x7E20, nullptr, nullptr, nullptr) >= 0 &&
           pluginRegistrySetRightsCallback(&worldRegistry, 0x7E20, logRights) >= 0;
}

// Does not build on WorldTest, because the engine has to be started with the attach function that
// adds the rights plug-in.
class RightToRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        rightsLog.clear();
    }
    // As a member it is started before SetUp runs, which is why SetUp only has to ask whether that
    // worked.
    TestEngine engine{0x10000, attachWithRights};
};

TEST_F(RightToRender, AtomicRoundTrip)
{
    Pipeline* withId = pipelineCreate();
    Pipeline* withoutId = pipelineCreate();
    ASSERT_TRUE(withId && withoutId);
    withId->pluginId = 0x7E20;
    withId->pluginData = 0xABCD;
    // The datum is set but the id is not, so the check below shows that the id alone decides
    // whether a chunk is written.
    withoutId->pluginData = 5;
    Atomic* a = atomicCreate();
    MemoryWriter none;
    pluginRegistryWriteExtensions(&atomicRegistry, none.get(), a);
    EXPECT_EQ(none.finish().size(), 12u);  // no pipeline: no chunk
    a->pipeline = withoutId;
    MemoryWriter zero;
    pluginRegistryWriteExtensions(&atomicRegistry, zero.get(), a);
    EXPECT_EQ(zero.finish().size(), 12u);  // plug-in id 0: no chunk

    a->pipeline = withId;
    MemoryWriter out;
    ASSERT_NE(pluginRegistryWriteExtensions(&atomicRegistry, out.get(), a), nullptr);
    Bytes ext = out.finish();
    // The outer header, one inner header and two words: the plug-in id at byte 24 and the datum at
    // byte 28.
    ASSERT_EQ(ext.size(), 12u + 12 + 8);
    EXPECT_EQ(read32(ext, 12), rightToRenderPluginId);
    EXPECT_EQ(read32(ext, 24), 0x7E20u);
    EXPECT_EQ(read32(ext, 28), 0xABCDu);
    // The atomic goes before the pipelines it points to, and these are destroyed separately
    // because it does not own them. The bytes in ext are a copy and stay usable.
    atomicDestroy(a);
    pipelineDestroy(withId);
    pipelineDestroy(withoutId);

    // An atomic chunk with that extension gives the id to the plug-in.
    ChunkWriter w;
    assetwriter::AtomicFields fields;
    fields.geometry = stripGeometry(3, {{{0, 1, 2}, 0}});
    assetwriter::atomicChunk(w, fields);
    Bytes bytes = w.data();
    // As in the mesh round trip, the empty extension at the end gives way to the engine's bytes
    // and the outer length is set anew.
    bytes.resize(bytes.size() - 12);
    bytes.insert(bytes.end(), ext.begin(), ext.end());
    patch32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 12));
    // The lambda fits the reader's extra parameters to the one-argument form that readChunk calls;
    // with null lists the atomic must carry its own geometry.
    Atomic* read = readChunk(bytes, assetwriter::typeAtomic, [](Stream* s) {
        return atomicStreamRead(s, nullptr, nullptr);
    });
    ASSERT_NE(read, nullptr) << describe(takeError());
    ASSERT_EQ(rightsLog.size(), 1u);
    // The callback gets the very atomic that the reader returns, with the datum that was stored
    // for it.
    EXPECT_EQ(rightsLog[0].object, read);
    EXPECT_EQ(rightsLog[0].datum, 0xABCDu);
    // The captured rights are held in a global while an atomic is read. They must be cleared once
    // handed over, or the next atomic could receive them too.
    EXPECT_EQ(atomicRightsCapture.pluginId, 0u);
    atomicDestroy(read);
}

TEST_F(RightToRender, WorldCapturesItsOwn)
{
    assetwriter::WorldFields w;
    w.materials = {material()};
    w.root.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    w.root.triangles = {{{0, 1, 2}, 0}};
    // The root sector and the world carry different ids. Only the world's has a callback, so a
    // single log entry with datum 9 shows that the sector's rights were not taken for the world's.
    w.root.plugins.push_back(assetwriter::rightToRenderExtension(0x7E99, 3));  // a plug-in no one registered
    w.plugins.push_back(assetwriter::rightToRenderExtension(0x7E20, 9));
    ChunkWriter c;
    assetwriter::worldChunk(c, w);
    SceneWorld* world = readChunk(c.data(), assetwriter::typeWorld, worldStreamRead);
    ASSERT_NE(world, nullptr) << describe(takeError());
    ASSERT_EQ(rightsLog.size(), 1u);
    EXPECT_EQ(rightsLog[0].object, world);
    EXPECT_EQ(rightsLog[0].datum, 9u);
    worldDestroy(world);
}

// Copies of lights and clumps join their source's world; atomic clones do
// not.
TEST_F(Attach, CopiesAndWorlds)
{
    // The corner with the larger values comes first.
    BoundingBox box{{10, 10, 10}, {-10, -10, -10}};
    SceneWorld* world = worldCreate(&box);
    Light* light = lightCreate(lightPoint);
    worldAttachLight(world, light);
    Light* lightCopy = lightCreate(lightPoint);
    // Runs only the registered copy functions on a light that already exists, so the world it ends
    // up in can have come from nowhere else.
    pluginRegistryCopyObject(&lightRegistry, lightCopy, light);
    EXPECT_EQ(lightGetWorld(lightCopy), world);

    Clump* clump = clumpCreate();
    worldAddClump(world, clump);
    Clump* clumpCopy = clumpCreate();
    pluginRegistryCopyObject(&clumpRegistry, clumpCopy, clump);
    EXPECT_EQ(clumpGetWorld(clumpCopy), world);
    // The copy is counted like a clump that was added by hand.
    EXPECT_EQ(world->clumpCount, 2);

    Atomic* atomic = atomicCreate();
    worldAttachAtomic(world, atomic);
    Atomic* clone = atomicClone(atomic);
    // The source is in the world, yet the clone has none until it is attached itself.
    EXPECT_EQ(atomicGetWorld(clone), nullptr);

    // The members are destroyed while the world still exists, and the world goes last, when it is
    // empty.
    for (Light* l : {light, lightCopy})
        lightDestroy(l);
    for (Clump* c : {clump, clumpCopy})
        clumpDestroy(c);
    atomicDestroy(atomic);
    atomicDestroy(clone);
    worldDestroy(world);
    expectNothingLeft();
}

// Native data: recorded as handed over, or refused whole.
struct NativeSeen {
    // What the hook was given, with the index and vertex bytes copied into vectors so that they
    // can be checked after the read has finished.
    int calls = 0;
    bool sector = false;
    std::uint16_t serial = 0;
    std::vector<NativeMeshInstance> meshes;
    std::vector<std::vector<std::uint16_t>> indices;
    std::vector<std::vector<std::uint8_t>> vertices;
};
NativeSeen nativeSeen;

bool recordNative(void*, bool sector, const NativeData* data, ResourceEntry**)
{
    ++nativeSeen.calls;
    nativeSeen.sector = sector;
    nativeSeen.serial = data->serial;
    for (std::uint16_t i = 0; i < data->meshCount; ++i) {
        const NativeMeshInstance& m = data->meshes[i];
        // Copies the record including its pointers; the tests use only the material from it later
        // and take the arrays from the copies below.
        nativeSeen.meshes.push_back(m);
        nativeSeen.indices.emplace_back(m.indices, m.indices + m.indexCount);
        // The vertices are raw bytes here, vertexCount * stride of them: 3 * 4 = 12 for the
        // sample's first mesh and 3 * 1 = 3 for its second.
        nativeSeen.vertices.emplace_back(m.vertices, m.vertices + m.vertexCount * m.stride);
    }
    return true;
}

class NativeData_ : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        NativeDataHooks hooks{recordNative, nullptr, nullptr};
        worldSetNativeDataHooks(&hooks);
        // The record is a global, so calls from an earlier test would otherwise be counted again.
        nativeSeen = NativeSeen{};
    }
    void TearDown() override { worldSetNativeDataHooks(nullptr); }

    // Two meshes of three vertices each. Mesh 0 uses material 1 and mesh 1 uses material 0, so a
    // reader that took the mesh's position for its material would be caught. The second has stride
    // 1, and its vertex bytes are cut to 3 to match.
    static assetwriter::NativeDataFields sample()
    {
        assetwriter::NativeDataFields d;
        d.serial = 77;
        assetwriter::NativeMeshFields m;
        m.stride = 4;
        m.vertexCount = 3;
        m.material = 1;
        m.indices = {0, 1, 2, 2, 1, 0};
        m.vertices = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        d.meshes = {m, m};
        d.meshes[1].material = 0;
        d.meshes[1].stride = 1;
        d.meshes[1].vertices.resize(3);
        return d;
    }

    // Puts the payload into a geometry flagged as native and reads it back. Two materials are
    // supplied because the sample's meshes refer to indices 0 and 1. A refused payload makes the
    // whole geometry come back as nullptr.
    Geometry* readNative(const Bytes& payload)
    {
        assetwriter::GeometryFields f;
        f.flags = geometryNative;
        f.vertexCount = 3;
        f.morphTargets.resize(1);
        f.materials = {material(), material()};
        f.plugins.push_back({nativeDataPluginId, payload});
        ChunkWriter w;
        assetwriter::geometryChunk(w, f);
        return readChunk(w.data(), assetwriter::typeGeometry, geometryStreamRead);
    }
};

TEST_F(NativeData_, HandsTheCheckedChunkOver)
{
    Geometry* g = readNative(assetwriter::nativeDataExtension(sample()).payload);
    ASSERT_NE(g, nullptr) << describe(takeError());
    ASSERT_EQ(nativeSeen.calls, 1);
    EXPECT_FALSE(nativeSeen.sector);
    EXPECT_EQ(nativeSeen.serial, 77);
    ASSERT_EQ(nativeSeen.meshes.size(), 2u);
    // The hook sees the material itself and not its index, already looked up in the geometry's own
    // list.
    EXPECT_EQ(nativeSeen.meshes[0].material, g->materials.materials[1]);
    EXPECT_EQ(nativeSeen.meshes[1].material, g->materials.materials[0]);
    EXPECT_EQ(nativeSeen.indices[0], (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 0}));
    // Byte 12 is the last of the twelve, so the vertices arrived in full.
    EXPECT_EQ(nativeSeen.vertices[0].back(), 12);
    EXPECT_EQ(nativeSeen.vertices[1].size(), 3u);
    geometryRelease(g);
    expectNothingLeft();
}

TEST_F(NativeData_, MalformedChunksAreRefused)
{
    using Mutate = void (*)(assetwriter::NativeDataFields&);
    // The function changes one field of a fresh sample, so no case carries over the damage of
    // another.
    struct Case {
        const char* name;
        Mutate mutate;
    };
    // The indices are the first ones out of range: material 2 of two, vertex 3 of three. The large
    // stride times 3 vertices is 0xC0000000, which is negative as a signed 32-bit number, so the
    // size must be checked without overflowing.
    const Case fieldCases[] = {
        {"another platform", [](assetwriter::NativeDataFields& d) { d.platform = 9; }},
        {"material past the list", [](assetwriter::NativeDataFields& d) { d.meshes[0].material = 2; }},
        {"index past the vertices", [](assetwriter::NativeDataFields& d) { d.meshes[1].indices[2] = 3; }},
        {"vertices past the chunk", [](assetwriter::NativeDataFields& d) { d.meshes[1].vertexCount = 400; }},
        {"stride past the chunk", [](assetwriter::NativeDataFields& d) { d.meshes[0].stride = 0x40000000; }},
    };
    for (const Case& c : fieldCases) {
        assetwriter::NativeDataFields d = sample();
        c.mutate(d);
        EXPECT_EQ(readNative(assetwriter::nativeDataExtension(d).payload), nullptr) << c.name;
        EXPECT_NE(takeError(), noError) << c.name;
        expectNothingLeft(c.name);
    }
    struct ByteCase {
        const char* name;
        std::size_t at;
        std::uint32_t value;
    };
    // These cases damage lengths and counts in the finished bytes, which the field records do not
    // expose. The offsets count from the start of the payload, whose struct header takes the first
    // 12 bytes with its length at byte 4. The mesh count is the upper half of the word at 20, set
    // to 3 where the sample has two.
    const ByteCase byteCases[] = {
        {"block size not the mesh records", 16, 4 + 44},
        {"mesh count beyond the block", 20, 0x00030077},
        {"index count past the chunk", 24 + 12, 0x7FFFFFFF},
        {"struct length past the extension", 4, 0xFFFF},
    };
    for (const ByteCase& c : byteCases) {
        Bytes payload = assetwriter::nativeDataExtension(sample()).payload;
        patch32(payload, c.at, c.value);
        EXPECT_EQ(readNative(payload), nullptr) << c.name;
        EXPECT_NE(takeError(), noError) << c.name;
        expectNothingLeft(c.name);
    }
    Bytes longer = assetwriter::nativeDataExtension(sample()).payload;
    longer.insert(longer.end(), {0, 0, 0, 0});
    // The struct's length grows with the four added bytes, so the chunk is consistent as a chunk
    // and only the surplus behind the last mesh is left to object to.
    patch32(longer, 4, read32(longer, 4) + 4);
    EXPECT_EQ(readNative(longer), nullptr) << "bytes after the meshes";
    takeError();
    // Counted over all the cases above: the checks come before the hook, which must not see any
    // part of a refused chunk.
    EXPECT_EQ(nativeSeen.calls, 0);

    // Without the pipelines' hook native data cannot be made at all.
    worldSetNativeDataHooks(nullptr);
    EXPECT_EQ(readNative(assetwriter::nativeDataExtension(sample()).payload), nullptr);
    // The chunk itself is the good sample, so the error names the missing hook and not the data.
    EXPECT_EQ(takeError(), (ErrorRecord{nativeDataPluginId, errorNoAnswer}));
    expectNothingLeft();
}

// The engine stops with clumps, lights and atomics alive, in worlds, tied:
// every module lets go of its objects without touching freed ones.
TEST(WorldShutdown, LiveObjectsAtStop)
{
    TestEngine engine{0x10000, attachWorldForTests};
    ASSERT_TRUE(engine.started());
    // This test runs without the fixture, so the counters are set to zero by hand before anything
    // is created.
    liveCounts() = LiveCounts{};
    BoundingBox box{{10, 10, 10}, {-10, -10, -10}};
    SceneWorld* world = worldCreate(&box);
    ChunkWriter w;
    assetwriter::ClumpFields c;
    // The second atomic and the camera hang on a child frame, so the hierarchy that must come
    // apart at shutdown has more than its root.
    c.frames.resize(2);
    c.frames[1].parent = 0;
    c.geometries = {stripGeometry(3, {{{0, 1, 2}, 0}})};
    c.atomics.resize(2);
    c.atomics[1].frameIndex = 1;
    assetwriter::ClumpLightFields l;
    l.light.kind = lightPoint;
    l.light.radius = 2.0f;
    c.lights.push_back(l);
    c.cameras.resize(1);
    c.cameras[0].frameIndex = 1;
    assetwriter::clumpChunk(w, c);
    Clump* clump = readChunk(w.data(), assetwriter::typeClump, clumpStreamRead);
    ASSERT_NE(clump, nullptr);
    worldAddClump(world, clump);
    // A light that belongs to the world but to no clump and no frame, so no clump can take it
    // along when the engine stops.
    Light* loose = lightCreate(lightAmbient);
    worldAttachLight(world, loose);
    frameSyncDirtyFrames();
    // Destroying a world lets go of its members without destroying them. The clump is therefore
    // still valid and can join a second world, while the loose light stays alive outside any
    // world.
    worldDestroy(world);
    world = worldCreate(&box);
    worldAddClump(world, clump);
    frameSyncDirtyFrames();
    // Called while the clump is still in the second world, so each module has to clear up objects
    // that are tied to those of other modules.
    testEngineShutdown();
    EXPECT_EQ(liveCounts().atomics, 0);
    EXPECT_EQ(liveCounts().clumps, 0);
    EXPECT_EQ(liveCounts().lights, 0);
    EXPECT_EQ(liveCounts().cameras, 0);
    // The world itself is the game's to destroy: a world left at stop is
    // left, its memory with the engine's.
    EXPECT_EQ(liveCounts().worlds, 1);
    // The root is freed first, because its address is read from the world.
    engineFree(world->root);
    engineFree(world);
}

}  // namespace
