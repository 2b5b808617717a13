// The frame-list chunk: written by the asset writer, read by the engine.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assetwriter/chunk_writer.h"
#include "engine/core/frame.h"
#include "engine/core/stream.h"
#include "engine_test_helpers.h"
#include "frame_test_plugin.h"
#include "maths_reference.h"
#include "test_device.h"

namespace {

using assetwriter::ChunkWriter;
using assetwriter::Extension;
using assetwriter::FrameFields;

// The value's four bytes, lowest first: 0x01020304 becomes 04 03 02 01.
std::vector<std::uint8_t> word(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// The parent is an index into the same list, negative for a root. A value of 0 writes no plug-in
// data at all, so such a frame tests a missing extension and not a stored zero.
FrameFields frame(std::int32_t parent, std::uint32_t value = 0)
{
    FrameFields f;
    f.parent = parent;
    if (value)
        f.plugins.push_back(Extension{testFramePluginId, word(value)});
    return f;
}

FrameFields translated(std::int32_t parent, float x, float y, float z)
{
    FrameFields f = frame(parent);
    f.position[0] = x;
    f.position[1] = y;
    f.position[2] = z;
    return f;
}

// Sets the three axis rows, narrowing the reference's doubles to floats; the position is left
// alone.
void setRows(FrameFields& f, const RefMatrix& r)
{
    float* rows[3] = {f.right, f.up, f.at};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rows[i][j] = static_cast<float>(r.m[i][j]);
}

std::vector<std::uint8_t> frameListChunk(const std::vector<FrameFields>& frames)
{
    return ChunkWriter().frameListChunk(frames).data();
}

// The list is circular and its head is no frame, so the walk stops on coming back to the head, and
// an empty list counts 0.
std::size_t liveRoots()
{
    std::size_t n = 0;
    for (EngineLink* l = renderEngine->dirtyFrames.next; l != &renderEngine->dirtyFrames; l = l->next)
        ++n;
    return n;
}

class FrameListRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        // Drops any error left from before, so that a test sees just its own.
        takeError();
    }

    // Seeks the frame-list chunk and reads its body.
    FrameList* read(const std::vector<std::uint8_t>& bytes, FrameList* list)
    {
        MemoryReader in(bytes);
        std::uint32_t length;
        // If no such chunk is found, list stays untouched.
        if (!streamSeekChunk(in.get(), chunkFrameList, &length, nullptr))
            return nullptr;
        FrameList* result = frameListStreamRead(in.get(), list);
        // Taken while the reader is still open; comparing it with the size of the input shows
        // whether the whole chunk was consumed.
        consumed = in.position();
        return result;
    }

    // The roots first: destroying a hierarchy frees frames still listed.
    void destroy(FrameList* list)
    {
        // Collected before anything is destroyed, because the loop reads each frame's parent, and
        // destroying one root may already have freed frames later in the list.
        std::vector<TransformFrame*> roots;
        for (std::int32_t i = 0; i < list->count; ++i)
            if (!list->frames[i]->parent)
                roots.push_back(list->frames[i]);
        for (TransformFrame* root : roots)
            frameDestroyHierarchy(root);
        frameListDeinitialise(list);
    }

    std::size_t consumed = 0;
    TestEngine engine{0x10000, attachTestFramePlugin};
};

// The writer's bytes, laid out by hand.
TEST_F(FrameListRead, WriterLaysOutTheChunkAsStored)
{
    FrameFields f = translated(-1, 1.5f, 0, 0);
    f.unused = 0xCAFE;
    std::vector<std::uint8_t> bytes = ChunkWriter().frameListChunk({f}).data();
    ChunkWriter expected;
    // The struct body is 60 bytes: a count of 4, then one record of 56, made of 12 floats (48),
    // the parent (4) and the unused word (4). The outer length adds the struct's 12-byte header
    // and the 12-byte header of an empty extension.
    expected.header(14, 12 + 60 + 12).header(1, 60).i32(1);
    for (float v : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.5f, 0.0f, 0.0f})
        expected.f32(v);
    expected.i32(-1).u32(0xCAFE).header(3, 0);
    EXPECT_EQ(bytes, expected.data());
}

TEST_F(FrameListRead, RoundTripBuildsTheHierarchy)
{
    std::vector<FrameFields> fields = {
        translated(-1, 1, 2, 3),  // root
        translated(0, 0, 5, 0),   // rotated child of 0
        frame(1, 33),             // scaled child of 1
        frame(-1),                // mirrored root
        frame(3),                 // identity child of 3
        frame(-2, 66),            // any negative index: a root
    };
    setRows(fields[1], refRotation(0, 0, 1, 0.5));
    fields[0].plugins.push_back(Extension{testFramePluginId, word(11)});
    fields[2].right[0] = 2;
    fields[2].up[1] = 2;
    fields[2].at[2] = 2;
    fields[3].right[0] = -1;
    // An odd value in the unused word must have no effect; the flags expected for this frame below
    // are the same as for other orthonormal ones.
    fields[4].unused = 0xFFFFFFFF;
    std::vector<std::uint8_t> bytes = frameListChunk(fields);

    // Starts with a nonsense count to show that the read sets both fields and does not build on
    // what was there.
    FrameList list{nullptr, -5};
    ASSERT_EQ(read(bytes, &list), &list);
    EXPECT_EQ(consumed, bytes.size());
    ASSERT_EQ(list.count, 6);
    TransformFrame** f = list.frames;

    for (int i = 0; i < 6; ++i) {
        const Matrix& m = f[i]->localMatrix;
        const float* rows[4] = {fields[i].right, fields[i].up, fields[i].at, fields[i].position};
        const Vector3* got[4] = {&m.right, &m.up, &m.at, &m.position};
        // Compares the 12 bytes of three floats bit by bit, so the stored values must arrive
        // without any rounding or orthonormalising.
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(std::memcmp(got[r], rows[r], 12), 0) << i << " row " << r;
    }
    EXPECT_EQ(f[0]->parent, nullptr);
    EXPECT_EQ(f[1]->parent, f[0]);
    EXPECT_EQ(f[2]->parent, f[1]);
    EXPECT_EQ(f[2]->root, f[0]);
    EXPECT_EQ(f[3]->parent, nullptr);
    EXPECT_EQ(f[4]->parent, f[3]);
    EXPECT_EQ(f[5]->parent, nullptr);

    // Orthonormal records keep 0x03 without the identity bit; scaled and
    // mirrored ones have none of the three.
    const std::uint32_t flags[] = {3, 3, 0, 0, 3, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f[i]->localMatrix.flags, flags[i]) << i;

    EXPECT_EQ(testFrameData(f[0])->value, 11u);
    // This frame was written without plug-in data, so the value is still 0.
    EXPECT_EQ(testFrameData(f[1])->value, 0u);
    EXPECT_EQ(testFrameData(f[2])->value, 33u);
    EXPECT_EQ(testFrameData(f[5])->value, 66u);

    // Every root is listed; the sync builds the world matrices.
    EXPECT_EQ(liveRoots(), 3u);
    frameSyncDirtyFrames();
    // A child's local matrix stands on the left of its parent's: frame 2, then frame 1, then the
    // root. The reference works in doubles, hence the small tolerance.
    RefMatrix world = refMultiply(refMultiply(toRef(f[2]->localMatrix), toRef(f[1]->localMatrix)),
                                  toRef(f[0]->localMatrix));
    EXPECT_LT(refMaxDifference(world, f[2]->worldMatrix), 1e-6);
    // Frame 4 is an identity, so its world matrix takes the -1 from its mirrored parent.
    EXPECT_EQ(f[4]->worldMatrix.right.x, -1.0f);

    destroy(&list);
    EXPECT_EQ(list.frames, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(testFramePlugin.live, 0);
}

TEST_F(FrameListRead, AcceptedVariants)
{
    // No frames at all.
    FrameList list{};
    ASSERT_EQ(read(frameListChunk({}), &list), &list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.frames, nullptr);
    frameListDeinitialise(&list);

    // A struct body longer than its records: the extensions follow it.
    ChunkWriter padded;
    std::vector<FrameFields> two = {frame(-1, 5), frame(0, 6)};
    padded.begin(14).begin(1).i32(2);
    ChunkWriter records;
    records.frameListStruct(two, 2);
    // Skips the 12-byte header and the 4-byte count already written by hand above, leaving the two
    // records of 56 bytes.
    padded.bytes(std::vector<std::uint8_t>(records.data().begin() + 16, records.data().end()));
    // Eight bytes of filler inside the struct. A reader that went on right after the records,
    // instead of at the end of the struct, would take them for a chunk header.
    padded.u32(0xEEEEEEEE).u32(0xEEEEEEEE).end();
    padded.extensionChunk(two[0].plugins).extensionChunk(two[1].plugins).end();
    ASSERT_EQ(read(padded.data(), &list), &list);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(testFrameData(list.frames[1])->value, 6u);
    destroy(&list);

    // More frames than the array's first allocation, in one chain.
    std::vector<FrameFields> chain;
    // Frame 0 gets parent -1 and each later frame hangs from the one before. Every link moves 1
    // along z, so the last world position is 300, which a float holds exactly.
    for (int i = 0; i < 300; ++i)
        chain.push_back(translated(i - 1, 0, 0, 1));
    ASSERT_EQ(read(frameListChunk(chain), &list), &list);
    ASSERT_EQ(list.count, 300);
    EXPECT_EQ(frameGetWorldMatrix(list.frames[299])->position.z, 300.0f);
    destroy(&list);
    EXPECT_EQ(testFramePlugin.live, 0);
}

// Every malformed list fails cleanly: null, an empty list, nothing left alive
// and no memory held.
TEST_F(FrameListRead, MalformedInputFailsAndReleasesEverything)
{
    const std::vector<FrameFields> three = {frame(-1, 1), frame(0, 2), frame(-1, 3)};
    // Writes a count that need not agree with the records given, with one extension for each real
    // record.
    auto withStruct = [&](std::int32_t count, const std::vector<FrameFields>& records) {
        ChunkWriter w;
        w.begin(14).frameListStruct(records, count);
        for (const FrameFields& f : records)
            w.extensionChunk(f.plugins);
        return w.end().data();
    };
    // Starts from the good list and changes one parent, so nothing else can be the cause of the
    // failure.
    auto withParent = [&](int index, std::int32_t parent) {
        std::vector<FrameFields> records = three;
        records[static_cast<std::size_t>(index)].parent = parent;
        return frameListChunk(records);
    };
    auto truncated = [](std::vector<std::uint8_t> bytes, std::size_t cut) {
        bytes.resize(bytes.size() - cut);
        return bytes;
    };
    std::vector<std::uint8_t> whole = frameListChunk(three);
    std::vector<std::uint8_t> overrun = whole;
    // The last 16 bytes are the inner chunk's 12-byte header and its 4 bytes of data, so this is
    // the low byte of the length: it now claims 64 bytes where 4 remain.
    overrun[overrun.size() - 12] = 0x40;  // the last extension's inner chunk claims more than its body

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<ErrorRecord> error;  // empty: any
        bool refuseRead = false;
    };
    // The good list is 280 bytes: two headers (24), the count (4), three records of 56 and three
    // extensions of 28. Cutting 104 leaves 176, which ends 36 bytes into the third record; cutting
    // 28 removes exactly the last extension. A count of 4 would need 4 + 4 * 56 = 228 bytes, but
    // the struct has 172. A parent must have a lower index than its child, so the frame itself and
    // later frames are refused.
    const std::vector<Case> cases = {
        {"no struct chunk", ChunkWriter().begin(14).extensionChunk({}).end().data(), std::nullopt},
        {"struct of a newer version", ChunkWriter().begin(14).header(1, 4, 0x37003).i32(0).end().data(),
         ErrorRecord{0, 0x80000004u}},
        {"struct too short for a count", ChunkWriter().begin(14).header(1, 2).u16(0).end().data(),
         ErrorRecord{0, 0x8000001Au}},
        {"negative count", withStruct(-1, three), ErrorRecord{0, 0x8000001Au}},
        {"count beyond the records", withStruct(4, three), ErrorRecord{0, 0x8000001Au}},
        {"largest count", withStruct(0x7FFFFFFF, three), ErrorRecord{0, 0x8000001Au}},
        {"count without records", withStruct(1, {}), ErrorRecord{0, 0x8000001Au}},
        {"parent is the frame itself", withParent(1, 1), ErrorRecord{0, 0x8000001Au}},
        {"parent comes later", withParent(0, 2), ErrorRecord{0, 0x8000001Au}},
        {"parent far out of range", withParent(2, 0x7FFFFFFF), ErrorRecord{0, 0x8000001Au}},
        {"stream ends inside the records", truncated(whole, whole.size() - 12 - 12 - 4 - 56 - 20), std::nullopt},
        {"stream ends before the last extension", truncated(whole, 12 + 16), std::nullopt},
        {"extension runs past its chunk", overrun, std::nullopt},
        {"plug-in refuses its extension", whole, std::nullopt, true},
    };
    // Free-list blocks go back as soon as they empty: one good read first,
    // so that every case starts from the same blocks.
    FrameList warm{};
    ASSERT_EQ(read(whole, &warm), &warm);
    destroy(&warm);
    const std::size_t memoryBefore = testMemory().live;
    for (const Case& c : cases) {
        testFramePlugin.refuseRead = c.refuseRead;
        // The list goes in with a false pointer and count, so the checks for null and 0 prove that
        // a failed read resets it. Freeing the old pointer would be an error, as it lies on the
        // stack.
        TransformFrame* stale[1] = {nullptr};
        FrameList list{stale, 9};
        EXPECT_EQ(read(c.bytes, &list), nullptr) << c.name;
        EXPECT_EQ(list.frames, nullptr) << c.name;
        EXPECT_EQ(list.count, 0) << c.name;
        // Taken in every case, even where any error will do, so that none carries over to the next
        // one.
        ErrorRecord e = takeError();
        if (c.error) {
            EXPECT_TRUE(e == *c.error) << c.name << ": " << describe(e);
        }
        EXPECT_EQ(testFramePlugin.live, 0) << c.name;
        EXPECT_EQ(liveRoots(), 0u) << c.name;
        // Compared with the level after the warm-up read, so a frame, array or plug-in block left
        // behind by this case would show.
        EXPECT_EQ(testMemory().live, memoryBefore) << c.name;
    }
    testFramePlugin.refuseRead = false;

    // The same bytes read whole once the plug-in reads again.
    FrameList list{};
    ASSERT_EQ(read(whole, &list), &list);
    EXPECT_EQ(list.count, 3);
    destroy(&list);
}

TEST_F(FrameListRead, NoMemoryForThePointerArray)
{
    // Makes the test allocator refuse the request that carries this hint. The bytes themselves are
    // well formed, so the failure comes from memory alone.
    testMemory().failHint = 0x3000E;
    FrameList list{};
    EXPECT_EQ(read(frameListChunk({frame(-1), frame(0)}), &list), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000013u}));
    EXPECT_EQ(testFramePlugin.live, 0);
}

}  // namespace
