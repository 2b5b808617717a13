/*
 * Gives a geometry a table of linked morph steps and an atomic a cursor into such a table. An
 * entry names a start and an end morph target, a time and the entry that follows it. The geometry
 * callbacks copy, free and stream the table; links are pointers in memory and entry indices in the
 * stream. The atomic's cursor only borrows its entry, so the table must outlive it. Copying an
 * atomic also loads the copy's interpolator from the current entry, while morphNextEntry moves the
 * cursor alone.
 */
#include "engine/plugins/morph.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/chunk_read.h"
#include "engine/world/geometry.h"

namespace {

constexpr std::uint32_t hintTable = 0x30105;
// Interpolator flag: stores do not mark the frame dirty.
constexpr std::uint32_t interpolatorNoFrameDirty = 0x04;

std::int32_t openCount = 0;

template <typename T>
T* at(void* object, std::int32_t offset)
{
    return reinterpret_cast<T*>(static_cast<char*>(object) + offset);
}

template <typename T>
const T* at(const void* object, std::int32_t offset)
{
    return reinterpret_cast<const T*>(static_cast<const char*>(object) + offset);
}

// Leaves a null pointer and a zero count, which the other functions take as an empty sequence, so
// calling it again does nothing. The other field, set by morphGeometryConstruct, is kept.
void freeTable(MorphGeometryData* data)
{
    if (data->entries)
        engineFree(data->entries);
    data->entries = nullptr;
    data->entryCount = 0;
}

// Zeroed; null (with the memory error) when it cannot be had.
MorphSequenceEntry* allocTable(std::int32_t count)
{
    // The count is widened before multiplying, so the total is worked out in size_t. Both callers
    // have already turned away counts below 1.
    std::size_t bytes = static_cast<std::size_t>(count) * sizeof(MorphSequenceEntry);
    auto* table = static_cast<MorphSequenceEntry*>(engineAlloc(bytes, hintTable));
    if (!table) {
        errorPostCode(morphPluginId, errorOutOfMemory);
        return nullptr;
    }
    std::memset(table, 0, bytes);
    return table;
}

// As the atomic's own interpolator setters do after each store.
void interpolatorChanged(Atomic* atomic)
{
    atomic->interpolator.flags |= interpolatorReinstance | interpolatorSphereDirty;
    // An atomic with no frame has nothing to mark. The two flags above are set in either case.
    if (!(atomic->interpolator.flags & interpolatorNoFrameDirty) && atomicGetFrame(atomic))
        frameMarkDirty(atomicGetFrame(atomic));
}

void failRead()
{
    errorPostCode(morphPluginId, errorReadFailed);
}

}  // namespace

bool morphPluginAttach()
{
    if (renderEngineRegisterPlugin(0, morphPluginId, morphEngineOpen, morphEngineClose) < 0)
        return false;
    // One function serves as both constructor and destructor: the cursor owns nothing, so ending
    // it only means clearing it.
    if (atomicRegisterPlugin(sizeof(MorphAtomicData), morphPluginId, morphAtomicInit, morphAtomicInit,
                             morphAtomicCopy) < 0)
        return false;
    if (geometryRegisterPlugin(sizeof(MorphGeometryData), morphPluginId, morphGeometryConstruct,
                               morphGeometryDestruct, morphGeometryCopy) < 0)
        return false;
    return geometryRegisterPluginStream(morphPluginId, morphGeometryStreamRead, morphGeometryStreamWrite,
                                        morphGeometryStreamSize) >= 0;
}

std::int32_t morphOpenCount()
{
    return openCount;
}

MorphGeometryData* morphGeometryGetData(Geometry* geometry)
{
    // A negative offset means there is no extension data to point at, so the result is null even
    // for a valid geometry.
    std::int32_t offset = geometryGetPluginOffset(morphPluginId);
    return geometry && offset >= 0 ? at<MorphGeometryData>(geometry, offset) : nullptr;
}

MorphAtomicData* morphAtomicGetData(Atomic* atomic)
{
    std::int32_t offset = atomicGetPluginOffset(morphPluginId);
    return atomic && offset >= 0 ? at<MorphAtomicData>(atomic, offset) : nullptr;
}

void* morphEngineOpen(void* instance, std::int32_t, std::int32_t)
{
    ++openCount;
    return instance;
}

void* morphEngineClose(void* instance, std::int32_t, std::int32_t)
{
    --openCount;
    return instance;
}

void* morphAtomicInit(void* atomic, std::int32_t offset, std::int32_t)
{
    *at<MorphAtomicData>(atomic, offset) = MorphAtomicData{nullptr, 0.0f, nullptr};
    return atomic;
}

void* morphAtomicCopy(void* destination, const void* source, std::int32_t offset, std::int32_t)
{
    auto* to = at<MorphAtomicData>(destination, offset);
    const auto* from = at<MorphAtomicData>(source, offset);
    // A cursor into a geometry the source no longer uses is stale.
    if (from->geometry != static_cast<const Atomic*>(source)->geometry) {
        *to = MorphAtomicData{nullptr, 0.0f, nullptr};
        return destination;
    }
    *to = *from;
    // The pointer is copied, not the entry, so both cursors refer to the same table. Without a
    // current entry the destination's interpolator is left as it is.
    if (const MorphSequenceEntry* entry = to->current) {
        auto* atomic = static_cast<Atomic*>(destination);
        AtomicInterpolator& ip = atomic->interpolator;
        ip.startMorphTarget = entry->startTarget;
        interpolatorChanged(atomic);
        ip.endMorphTarget = entry->endTarget;
        interpolatorChanged(atomic);
        ip.time = entry->time;
        ip.recipTime = 1.0f / entry->time;
        interpolatorChanged(atomic);
        ip.position = to->position;
        interpolatorChanged(atomic);
    }
    return destination;
}

void* morphGeometryConstruct(void* geometry, std::int32_t offset, std::int32_t)
{
    *at<MorphGeometryData>(geometry, offset) = MorphGeometryData{0, morphNextEntry, nullptr};
    return geometry;
}

void* morphGeometryDestruct(void* geometry, std::int32_t offset, std::int32_t)
{
    freeTable(at<MorphGeometryData>(geometry, offset));
    return geometry;
}

void* morphGeometryCopy(void* destination, const void* source, std::int32_t offset, std::int32_t)
{
    auto* to = at<MorphGeometryData>(destination, offset);
    const auto* from = at<MorphGeometryData>(source, offset);
    // An empty source is not an error and leaves the destination's own table in place.
    if (from->entryCount < 1 || !from->entries)
        return destination;
    // Allocated before the old table is freed, so running out of memory leaves the destination as
    // it was.
    MorphSequenceEntry* table = allocTable(from->entryCount);
    if (!table)
        return nullptr;
    freeTable(to);
    // A plain copy would leave links pointing into the source's table, which dangle once that
    // table is freed. If an entry links to source entry 2, the pointer difference is 2 and the
    // copy links to table + 2.
    for (std::int32_t i = 0; i < from->entryCount; ++i) {
        table[i] = from->entries[i];
        // Links go to the entry of the same number in the new table.
        table[i].next = from->entries[i].next ? table + (from->entries[i].next - from->entries) : nullptr;
    }
    to->entries = table;
    to->entryCount = from->entryCount;
    return destination;
}

std::int32_t morphGeometryStreamSize(const void* geometry, std::int32_t offset, std::int32_t)
{
    const auto* data = at<MorphGeometryData>(geometry, offset);
    if (data->entryCount < 1 || !data->entries)
        return 0;
    return 4 + morphEntryStreamSize * data->entryCount;
}

Stream* morphGeometryStreamWrite(Stream* stream, std::int32_t, const void* geometry, std::int32_t offset,
                                 std::int32_t)
{
    const auto* data = at<MorphGeometryData>(geometry, offset);
    // A missing table counts as zero entries whatever entryCount says, so the loop never reads
    // through null.
    std::int32_t count = data->entries ? data->entryCount : 0;
    if (!streamWriteInt32s(stream, &count, sizeof count))
        return nullptr;
    for (std::int32_t i = 0; i < count; ++i) {
        const MorphSequenceEntry& e = data->entries[i];
        // Layout by byte offset: flags 0, start target 4, end target 8, time 12, next 16. The
        // reciprocal is left out because the reader works it out from the time.
        // morphGeometryStreamRead uses the same offsets, so change both together.
        std::uint8_t record[morphEntryStreamSize];
        writeLE32(record, e.flags);
        // Targets go out sign-extended from 16 bits.
        writeLE32(record + 4, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(e.startTarget))));
        writeLE32(record + 8, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(e.endTarget))));
        std::uint32_t timeBits;
        std::memcpy(&timeBits, &e.time, 4);
        writeLE32(record + 12, timeBits);
        // Pointers mean nothing in a stream, so a link to entry 3 is written as 3. No link is -1,
        // since 0 is a valid index.
        std::int32_t next = e.next ? static_cast<std::int32_t>(e.next - data->entries) : -1;
        writeLE32(record + 16, static_cast<std::uint32_t>(next));
        if (!streamWriteBytes(stream, record, sizeof record))
            return nullptr;
    }
    return stream;
}

// The geometry's morphTargetCount must be set before this runs, because the entries are checked
// against it.
Stream* morphGeometryStreamRead(Stream* stream, std::int32_t length, void* object, std::int32_t offset,
                                std::int32_t)
{
    auto* geometry = static_cast<Geometry*>(object);
    auto* data = at<MorphGeometryData>(object, offset);
    std::int32_t count;
    if (length < 4) {
        failRead();
        return nullptr;
    }
    if (!streamReadInt32s(stream, &count, sizeof count))
        return nullptr;
    // A count of zero or less is accepted as an empty sequence, and any table the geometry already
    // had stays.
    if (count < 1)
        return stream;
    // The count must fit in what the chunk holds before anything is made.
    if (static_cast<std::int64_t>(count) * morphEntryStreamSize > static_cast<std::int64_t>(length) - 4 ||
        !chunkStreamHolds(stream, static_cast<std::uint64_t>(count) * morphEntryStreamSize)) {
        failRead();
        return nullptr;
    }
    // From here the geometry is empty until the whole table has been read and checked, so a
    // failure never leaves it half filled.
    freeTable(data);
    MorphSequenceEntry* table = allocTable(count);
    if (!table)
        return nullptr;
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t record[morphEntryStreamSize];
        // The geometry does not own the new table yet, so each failing path in this loop must free
        // it.
        if (streamReadBytes(stream, record, sizeof record) != sizeof record) {
            engineFree(table);
            failRead();
            return nullptr;
        }
        std::int32_t start = readLEInt32(record + 4);
        std::int32_t end = readLEInt32(record + 8);
        std::int32_t next = readLEInt32(record + 16);
        MorphSequenceEntry& e = table[i];
        e.flags = readLE32(record);
        // Narrowing comes before the range check: a streamed -1 becomes 65535 and is compared as
        // that.
        e.startTarget = static_cast<std::uint16_t>(start);
        e.endTarget = static_cast<std::uint16_t>(end);
        e.time = readLEFloat(record + 12);
        e.reciprocalTime = 1.0f / e.time;
        // Targets the geometry lacks, or a link outside the table, would
        // send a later copy or playback astray.
        if (e.startTarget >= geometry->morphTargetCount || e.endTarget >= geometry->morphTargetCount ||
            next < -1 || next >= count) {
            engineFree(table);
            failRead();
            return nullptr;
        }
        // A link may point forward to an entry not read yet, since the table is already allocated
        // in full and the index was checked against count.
        e.next = next >= 0 ? table + next : nullptr;
    }
    data->entries = table;
    data->entryCount = count;
    return stream;
}

float morphNextEntry(Atomic* atomic, float time)
{
    MorphAtomicData* cursor = morphAtomicGetData(atomic);
    if (!cursor || !cursor->current)
        return 0.0f;
    const MorphSequenceEntry* finished = cursor->current;
    // A null link ends the sequence: later calls find no current entry and return 0. A link back
    // to an earlier entry makes it loop.
    cursor->current = finished->next;
    float left = time - finished->time;
    return left < 0.0f ? 0.0f : left;
}
