// Morph sequences, plug-in 0x105. A geometry may carry a table of entries,
// each an interpolation between two of its morph targets over a time and
// linked to a next entry; an atomic carries a cursor into its geometry's
// table. The table is read from and written to the geometry's extension data
// and carried along when geometries and atomics are copied; copying an atomic
// whose cursor has a current entry programs the copy's interpolator from it.
// Nothing here starts or advances a sequence.
#pragma once

#include <cstdint>

struct Atomic;
struct Geometry;
struct Stream;

constexpr std::uint32_t morphPluginId = 0x105;

struct MorphSequenceEntry {
    std::uint32_t flags;  // kept, not interpreted
    std::uint16_t startTarget;
    std::uint16_t endTarget;
    float time;
    float reciprocalTime;  // 1 / time, computed when read
    MorphSequenceEntry* next;  // an entry of the same table, or null
};

// Called when the cursor passes an entry's end: (atomic, time) -> the time
// left over.
using MorphEndCallback = float (*)(Atomic* atomic, float time);

// The geometry extension.
struct MorphGeometryData {
    std::int32_t entryCount;
    MorphEndCallback endCallback;  // morphNextEntry from construction
    MorphSequenceEntry* entries;   // entryCount entries, or null
};

// The atomic extension: the cursor.
struct MorphAtomicData {
    MorphSequenceEntry* current;  // in geometry's table, or null
    float position;
    Geometry* geometry;  // whose table current points into
};

// One entry in the stream: flags, start, end, time, next index.
constexpr std::int32_t morphEntryStreamSize = 20;

// Registers the engine-level plug-in, the atomic extension, the geometry
// extension and its stream callbacks; false at the first that fails.
bool morphPluginAttach();
std::int32_t morphOpenCount();

// The extension records; null for null objects or before attach.
MorphGeometryData* morphGeometryGetData(Geometry* geometry);
MorphAtomicData* morphAtomicGetData(Atomic* atomic);

// Registry callbacks.
void* morphEngineOpen(void* instance, std::int32_t offset, std::int32_t size);
void* morphEngineClose(void* instance, std::int32_t offset, std::int32_t size);
void* morphAtomicInit(void* atomic, std::int32_t offset, std::int32_t size);
void* morphAtomicCopy(void* destination, const void* source, std::int32_t offset, std::int32_t size);
void* morphGeometryConstruct(void* geometry, std::int32_t offset, std::int32_t size);
void* morphGeometryDestruct(void* geometry, std::int32_t offset, std::int32_t size);
// Null when the copy's table cannot be allocated (the copy then has none).
void* morphGeometryCopy(void* destination, const void* source, std::int32_t offset, std::int32_t size);
std::int32_t morphGeometryStreamSize(const void* geometry, std::int32_t offset, std::int32_t size);
Stream* morphGeometryStreamWrite(Stream* stream, std::int32_t length, const void* geometry, std::int32_t offset,
                                 std::int32_t size);
// A count below 1 reads nothing more and keeps any table. Otherwise every
// entry must be there whole, name morph targets the geometry has and link to
// an entry of the table (-1: no next); else null with the read error and the
// geometry left without a table.
Stream* morphGeometryStreamRead(Stream* stream, std::int32_t length, void* geometry, std::int32_t offset,
                                std::int32_t size);

// Makes the next entry current and returns time less the finished entry's
// time (0 when negative); 0 when the atomic has no current entry.
float morphNextEntry(Atomic* atomic, float time);
