/*
 * Checks morph sequences attached to geometries and the cursor an atomic keeps into them.
 * Extension payloads go through a geometry chunk into the engine, which turns stored entry indices
 * into pointers; writing turns them back, so the output can be compared with the original payload
 * byte for byte. Later tests copy geometries, clone atomics and step the cursor along the links. A
 * cursor points into its geometry's table, so that geometry has to outlive its use.
 */
#include "engine/plugins/morph.h"

#include <cmath>

#include "assetwriter/plugin_chunks.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "plugin_test_support.h"

namespace {

using assetwriter::MorphEntryFields;

// A triangle with the given number of morph targets and, when entries are
// given, a morph sequence.
Bytes geometryBytes(const std::vector<assetwriter::Extension>& plugins, int targets = 3)
{
    assetwriter::GeometryFields g = stripGeometry(3, {{{0, 1, 2}, 0}});
    // Targets beyond the first are copies of it, since the tests need valid target numbers and not
    // different shapes. With the default of three, entries may name targets 0 to 2.
    while (static_cast<int>(g.morphTargets.size()) < targets)
        g.morphTargets.push_back(g.morphTargets.front());
    g.plugins = plugins;
    assetwriter::ChunkWriter w;
    assetwriter::geometryChunk(w, g);
    return w.data();
}

// Returns null when the read fails, as the malformed cases expect. Otherwise the caller releases
// the geometry.
Geometry* readGeometry(const Bytes& bytes)
{
    return readChunk(bytes, assetwriter::typeGeometry, [](Stream* s) { return geometryStreamRead(s); });
}

// The engine's own writing of a geometry's sequence.
Bytes writeSequence(Geometry* geometry)
{
    std::int32_t offset = geometryGetPluginOffset(morphPluginId);
    MemoryWriter out;
    // The size is asked for first because the write call needs it. A size of zero skips the write
    // and leaves the result empty.
    std::int32_t size = morphGeometryStreamSize(geometry, offset, 0);
    if (size > 0) {
        EXPECT_NE(morphGeometryStreamWrite(out.get(), size, geometry, offset, 0), nullptr);
    }
    return out.finish();
}

// The fields are flags, start target, end target, time and the index of the next entry. The links
// form a ring, 0 to 1 to 2 to 0, and the times are powers of two, so their reciprocals are exact.
const std::vector<MorphEntryFields> threeEntries = {
    {0x11, 0, 1, 2.0f, 1},
    {0x22, 1, 2, 0.5f, 2},
    {0x33, 2, 0, 4.0f, 0},
};

class Morph : public PluginTest {};

TEST_F(Morph, SequencesReadAsWrittenAndWriteBackTheSameBytes)
{
    assetwriter::Extension extension = assetwriter::morphExtension(threeEntries);
    Geometry* g = readGeometry(geometryBytes({extension}));
    ASSERT_NE(g, nullptr) << describe(takeError());
    MorphGeometryData* data = morphGeometryGetData(g);
    ASSERT_EQ(data->entryCount, 3);
    // A sequence that was read gets morphNextEntry as its end callback without the test setting
    // it.
    EXPECT_EQ(data->endCallback, morphNextEntry);
    for (int i = 0; i < 3; ++i) {
        const MorphSequenceEntry& e = data->entries[i];
        EXPECT_EQ(e.flags, threeEntries[i].flags);
        EXPECT_EQ(e.startTarget, threeEntries[i].startTarget);
        EXPECT_EQ(e.endTarget, threeEntries[i].endTarget);
        EXPECT_EQ(e.time, threeEntries[i].time);
        // The reciprocal is derived on reading and is not a field of the entries given to
        // assetwriter: 2.0 gives 0.5 and 0.5 gives 2.0.
        EXPECT_EQ(e.reciprocalTime, 1.0f / threeEntries[i].time);
        // The stored index becomes a pointer into the same table, so the last entry, with index 0,
        // points back to the first.
        EXPECT_EQ(e.next, data->entries + threeEntries[i].next);
    }
    EXPECT_EQ(writeSequence(g), extension.payload);
    geometryRelease(g);
    expectNothingLeft();
}

TEST_F(Morph, ASelfLoopAndAZeroTimeSurviveARoundTrip)
{
    assetwriter::Extension extension = assetwriter::morphExtension({{0, 1, 1, 0.0f, 0}});
    Geometry* g = readGeometry(geometryBytes({extension}));
    ASSERT_NE(g, nullptr);
    MorphGeometryData* data = morphGeometryGetData(g);
    ASSERT_EQ(data->entryCount, 1);
    EXPECT_EQ(data->entries[0].next, data->entries);
    // 1 / 0.0 is infinity, which the reader accepts. The write still gives back a time of 0, as
    // the payload comparison shows.
    EXPECT_TRUE(std::isinf(data->entries[0].reciprocalTime));
    EXPECT_EQ(writeSequence(g), extension.payload);
    geometryRelease(g);
    expectNothingLeft();
}

TEST_F(Morph, AGeometryWithoutEntriesWritesNothing)
{
    // The second argument of morphExtension replaces the count that would follow from the entries,
    // which allows negative counts in the payload.
    for (std::int32_t count : {0, -1, -100}) {
        // A count below 1 ends the read without a table.
        Geometry* g = readGeometry(geometryBytes({assetwriter::morphExtension({}, count)}));
        ASSERT_NE(g, nullptr) << count;
        EXPECT_EQ(morphGeometryGetData(g)->entries, nullptr);
        EXPECT_EQ(morphGeometryStreamSize(g, geometryGetPluginOffset(morphPluginId), 0), 0);
        EXPECT_TRUE(writeSequence(g).empty());
        geometryRelease(g);
    }
    expectNothingLeft();
}

// Every malformed sequence fails its geometry with the read error and leaves
// nothing behind.
TEST_F(Morph, MalformedSequencesFailTheGeometry)
{
    // The geometry has targets 0 to 2, so 3 and -1 are both out of range. In a table of one entry
    // the valid links are 0 and -1, which makes 1 and -2 the nearest bad values on either side.
    // The cut entry has a count of 1 followed by just eight bytes.
    struct Case {
        const char* what;
        assetwriter::Extension extension;
    } cases[] = {
        {"count beyond the chunk", assetwriter::morphExtension(threeEntries, 4)},
        {"huge count", assetwriter::morphExtension(threeEntries, 0x7FFFFFFF)},
        {"no count", {assetwriter::pluginMorph, {1, 0}}},
        {"entry cut short", {assetwriter::pluginMorph, {1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}}},
        {"next past the table", assetwriter::morphExtension({{0, 0, 1, 1.0f, 1}})},
        {"next below -1", assetwriter::morphExtension({{0, 0, 1, 1.0f, -2}})},
        {"start target missing", assetwriter::morphExtension({{0, 3, 1, 1.0f, 0}})},
        {"end target missing", assetwriter::morphExtension({{0, 0, -1, 1.0f, 0}})},
    };
    for (const Case& c : cases) {
        Bytes bytes = geometryBytes({c.extension});
        EXPECT_EQ(readGeometry(bytes), nullptr) << c.what;
        EXPECT_EQ(takeError(), (ErrorRecord{0, errorReadFailed})) << c.what;
        // Checked inside the loop so that something left behind is reported under the case that
        // caused it. Taking the error above also clears it for the next case.
        expectNothingLeft(c.what);
    }
}

TEST_F(Morph, ANextOfMinusOneEndsTheSequence)
{
    Geometry* g = readGeometry(geometryBytes({assetwriter::morphExtension({{0, 0, 1, 1.0f, -1}})}));
    ASSERT_NE(g, nullptr);
    // A null link stands for the stored -1, and the write has to turn it back into -1 rather than
    // into an index computed from a null pointer.
    EXPECT_EQ(morphGeometryGetData(g)->entries[0].next, nullptr);
    EXPECT_EQ(writeSequence(g), assetwriter::morphExtension({{0, 0, 1, 1.0f, -1}}).payload);
    geometryRelease(g);
    expectNothingLeft();
}

TEST_F(Morph, CopiedGeometriesGetTablesOfTheirOwnWithLinksIntoThem)
{
    Geometry* source = readGeometry(geometryBytes({assetwriter::morphExtension(threeEntries)}));
    ASSERT_NE(source, nullptr);
    Geometry* copy = geometryCreate(3, 1, geometryPositions);
    ASSERT_NE(copy, nullptr);
    pluginRegistryCopyObject(&geometryRegistry, copy, source);
    MorphGeometryData* from = morphGeometryGetData(source);
    MorphGeometryData* to = morphGeometryGetData(copy);
    ASSERT_EQ(to->entryCount, 3);
    ASSERT_NE(to->entries, from->entries);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(to->entries[i].startTarget, from->entries[i].startTarget);
        // The links are compared as distances from each table's start, because the pointers
        // themselves must differ. Links copied unchanged would still point into the source's
        // table.
        EXPECT_EQ(to->entries[i].next - to->entries, from->entries[i].next - from->entries);
    }
    EXPECT_TRUE(testMemory().sawHint(0x30105));
    // The source goes first: the copy must not depend on it.
    geometryRelease(source);
    // Entry 2 closes the ring, so its link must lead to the copy's own first entry even after the
    // source's table has been freed.
    EXPECT_EQ(to->entries[2].next, to->entries);
    geometryRelease(copy);
    expectNothingLeft();
}

TEST_F(Morph, CloningAnAtomicWithACurrentEntryProgramsTheInterpolator)
{
    Geometry* g = readGeometry(geometryBytes({assetwriter::morphExtension(threeEntries)}));
    ASSERT_NE(g, nullptr);
    Atomic* atomic = atomicCreate();
    atomicSetGeometry(atomic, g, 0);
    // The atomic holds its own reference, so g stays valid below and goes away with its last user.
    geometryRelease(g);
    MorphAtomicData* cursor = morphAtomicGetData(atomic);
    EXPECT_EQ(cursor->current, nullptr);
    *cursor = MorphAtomicData{morphGeometryGetData(g)->entries + 1, 0.25f, g};

    Atomic* clone = atomicClone(atomic);
    ASSERT_NE(clone, nullptr);
    // The values come from entry 1: targets 1 to 2, a time of 0.5 and its reciprocal 2.0. The
    // position comes from the cursor's 0.25.
    const AtomicInterpolator& ip = clone->interpolator;
    EXPECT_EQ(ip.startMorphTarget, 1);
    EXPECT_EQ(ip.endMorphTarget, 2);
    EXPECT_EQ(ip.time, 0.5f);
    EXPECT_EQ(ip.recipTime, 2.0f);
    EXPECT_EQ(ip.position, 0.25f);
    EXPECT_EQ(ip.flags & 0x03u, 0x03u);
    // Both cursors hold the same pointer, since cloning an atomic does not make a second entry
    // table.
    EXPECT_EQ(morphAtomicGetData(clone)->current, cursor->current);

    // Once the source atomic's geometry is replaced its cursor is stale, and
    // a clone gets none.
    Geometry* other = geometryCreate(3, 1, geometryPositions);
    // The cursor itself is not touched here. It still names g, which no longer matches the
    // atomic's geometry, and that mismatch is what makes it stale.
    atomicSetGeometry(atomic, other, 0);
    geometryRelease(other);
    Atomic* second = atomicClone(atomic);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(morphAtomicGetData(second)->current, nullptr);
    EXPECT_EQ(morphAtomicGetData(second)->geometry, nullptr);
    EXPECT_EQ(second->interpolator.startMorphTarget, atomic->interpolator.startMorphTarget);

    atomicDestroy(second);
    atomicDestroy(clone);
    atomicDestroy(atomic);
    expectNothingLeft();
}

TEST_F(Morph, NextEntryStepsAlongTheLinksAndReturnsTheTimeLeft)
{
    Geometry* g = readGeometry(geometryBytes({assetwriter::morphExtension(threeEntries)}));
    ASSERT_NE(g, nullptr);
    Atomic* atomic = atomicCreate();
    atomicSetGeometry(atomic, g, 0);
    geometryRelease(g);
    MorphSequenceEntry* entries = morphGeometryGetData(g)->entries;
    MorphAtomicData* cursor = morphAtomicGetData(atomic);
    *cursor = MorphAtomicData{entries, 0.0f, g};
    // Entry 0 lasts 2.0, so a position of 2.5 leaves 0.5 to spend in entry 1.
    EXPECT_EQ(morphNextEntry(atomic, 2.5f), 0.5f);
    EXPECT_EQ(cursor->current, entries + 1);
    // Entry 1 lasts 0.5, so 0.25 would leave -0.25. The result is held at zero, yet the cursor
    // still moves on.
    EXPECT_EQ(morphNextEntry(atomic, 0.25f), 0.0f);
    EXPECT_EQ(cursor->current, entries + 2);
    // Without a current entry there is no link to follow, and the time passed in is dropped.
    cursor->current = nullptr;
    EXPECT_EQ(morphNextEntry(atomic, 3.0f), 0.0f);
    atomicDestroy(atomic);
    expectNothingLeft();
}

TEST_F(Morph, AttachRegistersTheEnginePlugin)
{
    // The fixture's engine start has opened the plug-in once; stopping closes it, and a restart
    // must leave it registered.
    EXPECT_EQ(morphOpenCount(), 1);
    ASSERT_TRUE(renderEngineStop());
    EXPECT_EQ(morphOpenCount(), 0);
    ASSERT_TRUE(renderEngineStart());
    EXPECT_GE(renderEngineGetPluginOffset(morphPluginId), 0);
}

}  // namespace
