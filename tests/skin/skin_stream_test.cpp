// Skin data on geometries and atomics: reading, writing back, deriving and
// normalising, and the malformed bodies that must fail cleanly.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "assetwriter/plugin_chunks.h"
#include "engine/core/pipeline.h"
#include "engine/skin/skin.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "world_test_support.h"

namespace {

using assetwriter::SkinFields;
using Indices = std::array<std::uint8_t, 4>;
using Weights = std::array<float, 4>;
using Mat = std::array<float, 16>;

// Stands for the skinned-atomic pipeline; the tests only compare pointers.
alignas(16) unsigned char pipelineToken[16];
// Handed to the skin code as a hook, so an atomic switched to the skinned pipeline ends up holding
// this address. The buffer holds no real Pipeline, so nothing here may look inside it.
Pipeline* tokenPipeline()
{
    return reinterpret_cast<Pipeline*>(pipelineToken);
}

// Given to TestEngine as its attach callback. The world comes first because skin data hangs on
// geometries and atomics, and the && leaves the skin plugin unattached when the world fails.
bool attachSkinForTests()
{
    // Static because skinSetPipelineHooks is given only its address; a local table would be gone
    // once this function returns.
    static const SkinPipelineHooks hooks{tokenPipeline, nullptr};
    skinSetPipelineHooks(&hooks);
    return attachWorldForTests() && skinPluginAttach();
}

// The elements rise in steps of 0.25, so seed 1 runs from 1.0 to 4.75. Quarters are exact in a
// float, which lets the tests compare whole matrices with memcmp.
Mat boneMatrix(float seed)
{
    Mat m{};
    for (int i = 0; i < 16; ++i)
        m[static_cast<std::size_t>(i)] = seed + 0.25f * static_cast<float>(i);
    return m;
}

// Three bones, two used, two weights a vertex, already in normal order.
SkinFields sortedSkin()
{
    // The weights of each vertex already descend and the used bones ascend, so normalising has
    // nothing to move and the bytes written back can equal the bytes read. Bone 1 has a matrix but
    // no weight, which is why only 0 and 2 are listed as used.
    SkinFields f;
    f.boneCount = 3;
    f.usedBoneCount = 2;
    f.maxWeightsPerVertex = 2;
    f.usedBones = {0, 2};
    f.indices = {Indices{0, 2, 0, 0}, Indices{2, 0, 0, 0}, Indices{0, 0, 0, 0}};
    f.weights = {Weights{0.75f, 0.25f, 0, 0}, Weights{0.5f, 0.5f, 0, 0}, Weights{1.0f, 0, 0, 0}};
    f.inverseMatrices = {boneMatrix(1.0f), boneMatrix(2.0f), boneMatrix(3.0f)};
    return f;
}

// The vertex count comes from the number of index sets in the skin, and the single triangle names
// vertices 0, 1 and 2, so a skin passed here needs at least three vertices.
Bytes geometryBytes(const SkinFields& skin, std::uint32_t flags = 0x12)
{
    assetwriter::GeometryFields g = stripGeometry(static_cast<std::int32_t>(skin.indices.size()), {{{0, 1, 2}, 0}},
                                                  flags);
    g.plugins.push_back(assetwriter::skinExtension(skin));
    assetwriter::ChunkWriter w;
    assetwriter::geometryChunk(w, g);
    return w.data();
}

// The body alone, without its chunk header. It serves as the expected result when a skin is
// written back, and as raw material for the malformed bodies.
Bytes payloadBytes(const SkinFields& skin)
{
    return assetwriter::skinExtension(skin).payload;
}

// Returns the geometry, or null when the reader refuses the bytes. The caller releases what it
// gets, or the leak checks fail.
Geometry* readGeometry(const Bytes& bytes)
{
    return readChunk(bytes, assetwriter::typeGeometry, geometryStreamRead);
}

// The skin payload inside a written extension chunk; empty when absent.
Bytes skinPayloadOf(const Bytes& extension)
{
    // Starts past the extension's own header, then steps from one plugin chunk to the next. Type
    // sits at offset 0 of a header and length at offset 4, and the length counts the body without
    // the header.
    std::size_t at = chunkHeaderSize;
    while (at + chunkHeaderSize <= extension.size()) {
        std::uint32_t type = read32(extension, at), length = read32(extension, at + 4);
        at += chunkHeaderSize;
        if (type == skinPluginId)
            return Bytes(extension.begin() + static_cast<std::ptrdiff_t>(at),
                         extension.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return {};
}

// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value. A
// failed write is therefore reported, and the caller still gets whatever bytes were written.
Bytes writeGeometryExtensions(const Geometry* geometry)
{
    MemoryWriter out;
    EXPECT_NE(pluginRegistryWriteExtensions(&geometryRegistry, out.get(), geometry), nullptr);
    return out.finish();
}

// The four bone numbers share one 32-bit word, first bone in the lowest byte: the word 0x00000200
// gives bones 0, 2, 0, 0.
std::array<std::uint8_t, 4> bonesOf(const SkinRecord* skin, int vertex)
{
    std::uint32_t word = skin->vertexBoneIndices[vertex];
    return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
}

// Four floats are stored for each vertex whatever maxWeightsPerVertex says, so vertex 2 starts at
// float 8.
std::array<float, 4> weightsOf(const SkinRecord* skin, int vertex)
{
    const float* w = skin->vertexBoneWeights + 4 * vertex;
    return {w[0], w[1], w[2], w[3]};
}

class SkinTest : public ::testing::Test {
protected:
    // One skinned geometry is read and released before the baseline is taken, so blocks that free
    // lists acquire on first use count as part of it and not as a leak. The live counts are zeroed
    // last, for the same reason.
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        ASSERT_EQ(skinOpenCount(), 1);
        takeError();
        warmFreeLists();
        // The skin records' free list gives its first block back too.
        geometryRelease(readGeometry(geometryBytes(sortedSkin())));
        takeError();
        baselineBlocks = testMemory().live;
        liveCounts() = LiveCounts{};
    }

    // Checks two things: that no counted object is alive, and that the number of memory blocks is
    // back at the SetUp figure. It resets neither, so a test can call it after each of its cases,
    // provided everything it read has been released.
    void expectNothingLeft(const char* what = "")
    {
        EXPECT_EQ(liveCounts(), LiveCounts{}) << what << " " << describe(liveCounts());
        EXPECT_EQ(testMemory().live, baselineBlocks) << what;
    }

    std::size_t baselineBlocks = 0;
    // Built with the fixture object, hence running before SetUp and new for each test.
    TestEngine engine{0x40000, attachSkinForTests};
};

struct RoundTripCase {
    const char* name;
    SkinFields skin;
};

// The payload that was fed in is also the expected output, so each case must already be in normal
// order; an unsorted one would come back changed.
TEST_F(SkinTest, ReadsAndWritesBackTheSameBytes)
{
    SkinFields withSplit = sortedSkin();
    withSplit.splitBoneLimit = 7;
    withSplit.splitMeshCount = 2;
    withSplit.splitRunCount = 1;
    withSplit.splitData = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3 + 2 x 2 + 2 x 1
    SkinFields fourWeights = sortedSkin();
    fourWeights.maxWeightsPerVertex = 4;
    fourWeights.usedBoneCount = 3;
    fourWeights.usedBones = {0, 1, 2};
    // Bone 1 now carries weight, so the used list grows to 0, 1, 2. The weights below fall from
    // 0.4 to 0.1, which keeps this vertex in normal order too.
    fourWeights.indices[2] = Indices{1, 2, 0, 0};
    fourWeights.weights[2] = Weights{0.4f, 0.3f, 0.2f, 0.1f};
    const RoundTripCase cases[] = {{"no split block", sortedSkin()}, {"split block", withSplit},
                                   {"four weights", fourWeights}};
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        Geometry* geometry = readGeometry(geometryBytes(c.skin));
        ASSERT_NE(geometry, nullptr);
        SkinRecord* skin = skinGeometryGetSkin(geometry);
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skinGetCount(skin), c.skin.boneCount);
        EXPECT_EQ(skin->usedBoneCount, c.skin.usedBoneCount);
        EXPECT_EQ(skin->maxWeightsPerVertex, c.skin.maxWeightsPerVertex);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(skinGetRecordWord3(skin)) % 16, 0u);
        // Sixteen floats on lies bone 1's matrix, 64 bytes long. Checking the second matrix and
        // not the first also proves the stride.
        EXPECT_EQ(std::memcmp(skinGetRecordWord3(skin) + 16, c.skin.inverseMatrices[1].data(), 64), 0);
        EXPECT_EQ(bonesOf(skin, 0), c.skin.indices[0]);
        EXPECT_EQ(skinGetRecordWord5(skin), skin->vertexBoneIndices);
        // The size is that of the body only; the chunk header is not counted.
        EXPECT_EQ(skinGeometryStreamGetSize(geometry, 0, 0), static_cast<std::int32_t>(payloadBytes(c.skin).size()));
        EXPECT_EQ(skinPayloadOf(writeGeometryExtensions(geometry)), payloadBytes(c.skin));
        geometryRelease(geometry);
        expectNothingLeft(c.name);
    }
}

// Sorting must move a bone together with its weight. Vertex 1 pairs bones 1, 3, 5 with 0.2, 0.5,
// 0.3 and must come out as bones 3, 5, 1 with 0.5, 0.3, 0.2.
TEST_F(SkinTest, NormalisesWeightsDescendingWithTheirBones)
{
    SkinFields f;
    f.boneCount = 6;
    f.usedBoneCount = 3;
    f.maxWeightsPerVertex = 4;
    f.usedBones = {5, 1, 3};
    f.indices = {Indices{2, 3, 4, 5}, Indices{1, 3, 5, 0}, Indices{0, 1, 2, 3}};
    f.weights = {Weights{1.0f, 0, 0, 0}, Weights{0.2f, 0.5f, 0.3f, 0}, Weights{0.1f, 0.2f, 0.3f, 0.4f}};
    f.inverseMatrices.assign(6, boneMatrix(0.0f));
    Geometry* geometry = readGeometry(geometryBytes(f));
    ASSERT_NE(geometry, nullptr);
    SkinRecord* skin = skinGeometryGetSkin(geometry);
    ASSERT_NE(skin, nullptr);
    // A vertex held wholly by its first bone keeps its order.
    EXPECT_EQ(bonesOf(skin, 0), (Indices{2, 3, 4, 5}));
    EXPECT_EQ(weightsOf(skin, 0), (Weights{1.0f, 0, 0, 0}));
    EXPECT_EQ(bonesOf(skin, 1), (Indices{3, 5, 1, 0}));
    EXPECT_EQ(weightsOf(skin, 1), (Weights{0.5f, 0.3f, 0.2f, 0}));
    EXPECT_EQ(bonesOf(skin, 2), (Indices{3, 2, 1, 0}));
    EXPECT_EQ(weightsOf(skin, 2), (Weights{0.4f, 0.3f, 0.2f, 0.1f}));
    // A list that came with the body is sorted, not derived again: bones 0 and 2 carry weight in
    // vertex 2, yet they do not join it.
    EXPECT_EQ(std::vector<std::uint8_t>(skin->usedBones, skin->usedBones + 3), (std::vector<std::uint8_t>{1, 3, 5}));
    geometryRelease(geometry);
    expectNothingLeft();
}

// A used count and a weight count of zero make the reader work both out from the vertices. Only
// slots with weight count: vertex 1 has three, the largest number, and bone 0 appears only in
// slots of weight 0, so the used bones are 1 to 7.
TEST_F(SkinTest, DerivesUsedBonesAndWeightCountWithoutTouchingTheMatrices)
{
    SkinFields f;
    f.boneCount = 8;
    f.usedBoneCount = 0;
    f.maxWeightsPerVertex = 0;
    f.indices = {Indices{7, 0, 0, 0}, Indices{6, 5, 4, 0}, Indices{3, 2, 1, 0}, Indices{7, 1, 0, 0}};
    f.weights = {Weights{1.0f, 0, 0, 0}, Weights{0.5f, 0.3f, 0.2f, 0}, Weights{0.6f, 0.4f, 0, 0},
                 Weights{0.9f, 0.1f, 0, 0}};
    // Seeds ten apart give each matrix its own range of values, 0 to 3.75, then 10 to 13.75 and so
    // on, so an overwritten or shifted matrix cannot pass for another.
    for (int b = 0; b < 8; ++b)
        f.inverseMatrices.push_back(boneMatrix(10.0f * static_cast<float>(b)));
    Geometry* geometry = readGeometry(geometryBytes(f));
    ASSERT_NE(geometry, nullptr);
    SkinRecord* skin = skinGeometryGetSkin(geometry);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->maxWeightsPerVertex, 3u);
    ASSERT_EQ(skin->usedBoneCount, 7u);
    EXPECT_EQ(std::vector<std::uint8_t>(skin->usedBones, skin->usedBones + 7),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}));
    // The derived list must not spill into the matrices after it.
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(std::memcmp(skin->inverseBoneMatrices + 16 * b, f.inverseMatrices[static_cast<std::size_t>(b)].data(),
                              64),
                  0)
            << "bone " << b;
    geometryRelease(geometry);
    expectNothingLeft();
}

// Holds raw bytes and not SkinFields, because some bodies are cut off where no set of fields could
// describe them.
struct MalformedCase {
    const char* name;
    Bytes payload;
};

TEST_F(SkinTest, MalformedBodiesFailAndLeaveNothing)
{
    // Takes the skin by value, so each case changes one thing in a fresh copy and the failure can
    // be put down to that change.
    auto patched = [](SkinFields f, auto change) {
        change(f);
        return payloadBytes(f);
    };
    Bytes good = payloadBytes(sortedSkin());
    // Cut before the chunk is built around it, so the reader has to notice that the body is too
    // short for its own counts.
    Bytes truncated(good.begin(), good.end() - 20);
    // With three bones, three meshes and two runs the split data should take 3 + 2 x 3 + 2 x 2 =
    // 13 bytes, but only 3 are there.
    Bytes splitShort = patched(sortedSkin(), [](SkinFields& f) {
        f.splitMeshCount = 3;
        f.splitRunCount = 2;
        f.splitData = {1, 2, 3};
    });
    // The skin has three bones, so 0 to 2 are valid and 3 is the first bad number. The last case
    // stops right after the bone, used and weight counts.
    const MalformedCase cases[] = {
        {"weighted bone beyond the bone count", patched(sortedSkin(), [](SkinFields& f) { f.indices[1][1] = 3; })},
        {"used bone beyond the bone count", patched(sortedSkin(), [](SkinFields& f) { f.usedBones[1] = 9; })},
        {"five weights a vertex", patched(sortedSkin(), [](SkinFields& f) { f.maxWeightsPerVertex = 5; })},
        {"bone count beyond the chunk", patched(sortedSkin(), [](SkinFields& f) { f.boneCount = 200; })},
        {"used count beyond the chunk", patched(sortedSkin(), [](SkinFields& f) { f.usedBoneCount = 250; })},
        {"body cut short", truncated},
        {"split block beyond the chunk", splitShort},
        {"header only", Bytes{3, 2, 2}},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        assetwriter::GeometryFields g = stripGeometry(3, {{{0, 1, 2}, 0}});
        g.plugins.push_back(assetwriter::Extension{skinPluginId, c.payload});
        assetwriter::ChunkWriter w;
        assetwriter::geometryChunk(w, g);
        EXPECT_EQ(readGeometry(w.data()), nullptr);
        // A null result alone is not enough: the reader must also say why. Taking the error here
        // keeps it from being credited to the next case.
        EXPECT_NE(takeError().code, errorNone);
        expectNothingLeft(c.name);
    }
}

// The cases share one geometry and run in order. The first attaches a skin of 12 bones, and the
// two refusals after it must leave that skin alone.
TEST_F(SkinTest, NativeFormCarriesTheBoneCountOnly)
{
    Geometry* geometry = geometryCreate(4, 0, geometryNative);
    ASSERT_NE(geometry, nullptr);
    struct Case {
        const char* name;
        Bytes payload;
        bool read;
        std::uint32_t error;
    };
    const Case cases[] = {
        {"platform 8", assetwriter::skinNativeExtension(12).payload, true, errorNone},
        {"other platform", assetwriter::skinNativeExtension(12, 7).payload, false, errorNone},
        {"old version", assetwriter::skinNativeExtension(12, 8, 0x34000).payload, false, errorBadVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryReader in(c.payload);
        // Calls the plugin's reader directly on the body, with no geometry chunk around it.
        // Another platform's data gives null without an error, while an old version gives null
        // with one.
        Stream* got = skinGeometryStreamRead(in.get(), static_cast<std::int32_t>(c.payload.size()), geometry, 0, 0);
        EXPECT_EQ(got != nullptr, c.read);
        EXPECT_EQ(takeError().code, c.error);
    }
    SkinRecord* skin = skinGeometryGetSkin(geometry);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skinGetCount(skin), 12u);
    // This word is the vertex bone index pointer, as the round trip test checks; null means that
    // no per-vertex data was read.
    EXPECT_EQ(skinGetRecordWord5(skin), nullptr);
    // Native geometries keep their skin out of the stream.
    EXPECT_EQ(skinGeometryStreamGetSize(geometry, 0, 0), 0);
    geometryRelease(geometry);
    expectNothingLeft();
}

// One frame, one geometry and one atomic. A null geometrySkin leaves the geometry bare, so that
// the atomic's extension is the only source of skin data.
Bytes clumpBytes(const SkinFields* geometrySkin, const assetwriter::Extension& atomicSkin)
{
    assetwriter::ClumpFields c;
    c.frames.emplace_back();
    assetwriter::GeometryFields g = stripGeometry(3, {{{0, 1, 2}, 0}});
    if (geometrySkin)
        g.plugins.push_back(assetwriter::skinExtension(*geometrySkin));
    c.geometries.push_back(g);
    assetwriter::AtomicFields a;
    a.plugins.push_back(atomicSkin);
    c.atomics.push_back(a);
    assetwriter::ChunkWriter w;
    assetwriter::clumpChunk(w, c);
    return w.data();
}

// The list is circular, so an empty one has its head as its own next link. The link is embedded in
// the atomic, and taking away its offset gives the atomic itself.
Atomic* firstAtomic(Clump* clump)
{
    EngineLink* link = clump->atomics.next;
    return link == &clump->atomics ? nullptr : reinterpret_cast<Atomic*>(reinterpret_cast<char*>(link) -
                                                                          offsetof(Atomic, clumpLink));
}

TEST_F(SkinTest, OlderAtomicFormSkinsTheGeometryAndSwitchesThePipeline)
{
    // This form carries no used list or weight count, so both are derived. Bone 0 only fills slots
    // of weight 0 and stays out, leaving bones 1, 2 and 3 and two weights a vertex.
    assetwriter::Extension legacy = assetwriter::skinAtomicExtension(
        4, {Indices{3, 1, 0, 0}, Indices{2, 0, 0, 0}, Indices{1, 3, 0, 0}},
        {Weights{0.25f, 0.75f, 0, 0}, Weights{1.0f, 0, 0, 0}, Weights{0.5f, 0.5f, 0, 0}},
        {boneMatrix(1), boneMatrix(2), boneMatrix(3), boneMatrix(4)});
    Clump* clump = readChunk(clumpBytes(nullptr, legacy), assetwriter::typeClump, clumpStreamRead);
    ASSERT_NE(clump, nullptr);
    Atomic* atomic = firstAtomic(clump);
    ASSERT_NE(atomic, nullptr);
    SkinRecord* skin = skinGeometryGetSkin(atomic->geometry);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(atomic->pipeline, tokenPipeline());
    EXPECT_EQ(skinGetCount(skin), 4u);
    EXPECT_EQ(skin->maxWeightsPerVertex, 2u);
    ASSERT_EQ(skin->usedBoneCount, 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(skin->usedBones, skin->usedBones + 3), (std::vector<std::uint8_t>{1, 2, 3}));
    // Read as bones 3, 1 with weights 0.25, 0.75, so the normalising swaps them here as well.
    EXPECT_EQ(bonesOf(skin, 0), (Indices{1, 3, 0, 0}));
    EXPECT_EQ(std::memcmp(skin->inverseBoneMatrices + 48, boneMatrix(4).data(), 64), 0);
    clumpDestroy(clump);
    expectNothingLeft();

    // A geometry that has its skin already passes the older form over.
    clump = readChunk(clumpBytes(&static_cast<const SkinFields&>(sortedSkin()), legacy), assetwriter::typeClump,
                      clumpStreamRead);
    ASSERT_NE(clump, nullptr);
    skin = skinGeometryGetSkin(firstAtomic(clump)->geometry);
    ASSERT_NE(skin, nullptr);
    // Three bones is the geometry's own skin; the older form would have given four.
    EXPECT_EQ(skinGetCount(skin), 3u);
    clumpDestroy(clump);
    expectNothingLeft();

    // Bones the older form names must exist too.
    assetwriter::Extension bad = assetwriter::skinAtomicExtension(
        2, {Indices{3, 0, 0, 0}, Indices{0, 0, 0, 0}, Indices{0, 0, 0, 0}},
        {Weights{1, 0, 0, 0}, Weights{1, 0, 0, 0}, Weights{1, 0, 0, 0}}, {boneMatrix(1), boneMatrix(2)});
    // Vertex 0 gives its full weight to bone 3 while only bones 0 and 1 exist, and the fault in
    // the atomic's extension makes the whole clump fail.
    EXPECT_EQ(readChunk(clumpBytes(nullptr, bad), assetwriter::typeClump, clumpStreamRead), nullptr);
    takeError();
    expectNothingLeft("bad bone");
}

TEST_F(SkinTest, AtomicKeepsItsHierarchyAndClonesShareIt)
{
    Atomic* atomic = atomicCreate();
    ASSERT_NE(atomic, nullptr);
    EXPECT_EQ(skinAtomicGetData(atomic), nullptr);
    // Only the address matters. It is static storage that no atomic owns, so destroying the clone
    // or the original must not free it.
    auto* hierarchy = reinterpret_cast<HanimHierarchy*>(pipelineToken);
    EXPECT_EQ(skinAtomicSetData(atomic, hierarchy), atomic);
    EXPECT_EQ(skinAtomicGetData(atomic), hierarchy);
    Atomic* clone = atomicClone(atomic);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(skinAtomicGetData(clone), hierarchy);
    atomicDestroy(clone);
    atomicDestroy(atomic);
    expectNothingLeft();
}

}  // namespace
