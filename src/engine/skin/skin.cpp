/*
 * Attaches bone weights and matrices to geometries and a hierarchy pointer to atomics, and moves
 * skins to and from streams. Records come from a free list that the first engine open creates and
 * the last close destroys, together with the matrix palette and an optional pipeline. A geometry's
 * extension word points to its record, and the record's owner points back to that word; this pair
 * decides who may free the record. Stream readers check sizes, fill a record, validate its indices
 * and only then store it, which also sorts its weights. Atomics whose geometry has a skin are
 * switched to the pipeline.
 */
#include "engine/skin/skin.h"

#include <cstring>
#include <utility>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/chunk_read.h"
#include "engine/world/geometry.h"

namespace {

constexpr std::uint32_t hintArrays = 0x30116;
constexpr std::uint32_t hintRecordList = 0x40116;
constexpr std::uint32_t recordsPerBlock = 32;
// 64 bytes are one matrix of 16 floats.
constexpr std::size_t paletteBytes = skinPaletteEntries * 64;
constexpr std::uint32_t headerSize = 4;
constexpr std::uint32_t splitHeaderSize = 12;
// Bytes ahead of each bone's matrix in the form read from an atomic's extension; they are passed
// over unread.
constexpr std::uint32_t legacyBoneSkip = 12;

// One set for the process, shared by nested opens. Resets clear everything but the hooks, which
// are set from outside and must survive into the next open.
struct Globals {
    std::int32_t openCount;
    FreeList* records;
    void* paletteBlock;
    float* palette;
    Pipeline* pipeline;
    SkinPipelineHooks hooks;
    // The destroy hook as it was when the pipeline was made, so changing the hooks while open does
    // not change how that pipeline is destroyed.
    void (*destroyMade)(Pipeline* pipeline);
};
Globals globals{};

// Offsets are looked up each time: registries empty when the engine
// terminates, and the next engine may not have the plug-in.
SkinRecord** geometrySlot(const Geometry* geometry)
{
    std::int32_t offset = geometryGetPluginOffset(skinPluginId);
    if (!geometry || offset < 0)
        return nullptr;
    return reinterpret_cast<SkinRecord**>(reinterpret_cast<char*>(const_cast<Geometry*>(geometry)) + offset);
}

HanimHierarchy** atomicSlot(const Atomic* atomic)
{
    std::int32_t offset = atomicGetPluginOffset(skinPluginId);
    if (!atomic || offset < 0)
        return nullptr;
    return reinterpret_cast<HanimHierarchy**>(reinterpret_cast<char*>(const_cast<Atomic*>(atomic)) + offset);
}

// Compares bits, not values: only positive zero counts as an empty slot, while -0.0f (0x80000000)
// counts as a weight.
bool weightIsZero(float weight)
{
    std::uint32_t bits;
    std::memcpy(&bits, &weight, 4);
    return bits == 0;
}

// Four bone numbers are packed in a word, slot 0 in the lowest byte: slot 2 of 0x04030201 is 0x03.
std::uint8_t boneOf(std::uint32_t indices, std::uint32_t slot)
{
    return static_cast<std::uint8_t>(indices >> (8 * slot));
}

// Fails with an error posted when no engine has the plug-in open, as the free list exists only
// then. The record comes back zeroed, which clearRecord relies on: it frees whatever pointers are
// not null.
SkinRecord* takeRecord()
{
    if (!globals.records) {
        errorPostCode(skinPluginId, errorWrongState);
        return nullptr;
    }
    auto* record = static_cast<SkinRecord*>(freeListAlloc(globals.records, hintRecordList));
    if (!record) {
        errorPostCode(skinPluginId, errorOutOfMemory);
        return nullptr;
    }
    std::memset(record, 0, sizeof *record);
    return record;
}

// The mesh and run pointers lie inside splitData, so there is one block to free and all three must
// be cleared with it.
void freeSplit(SkinRecord* record)
{
    if (record->splitData)
        engineFree(record->splitData);
    record->splitData = record->splitMeshRuns = record->splitRuns = nullptr;
    record->splitBoneLimit = record->splitMeshCount = record->splitRunCount = 0;
}

// Frees what the record holds but not the record itself. The four array pointers share one block;
// the owner link is left for the caller to undo.
void clearRecord(SkinRecord* record)
{
    if (record->arrays)
        engineFree(record->arrays);
    record->arrays = nullptr;
    record->usedBones = nullptr;
    record->inverseBoneMatrices = nullptr;
    record->vertexBoneIndices = nullptr;
    record->vertexBoneWeights = nullptr;
    freeSplit(record);
}

// Frees a record for good. The owning geometry's word is cleared first, and only if it still
// points here, so it neither dangles nor loses a newer skin.
void giveBack(SkinRecord* record)
{
    clearRecord(record);
    if (record->owner && *record->owner == record)
        *record->owner = nullptr;
    record->owner = nullptr;
    if (globals.records)
        freeListFree(globals.records, record);
}

// One zeroed block: the used-bone list (room for usedCapacity), then from
// the next 16-byte boundary the matrices, the index words and the weights.
bool allocArrays(SkinRecord* record, std::uint32_t bones, std::uint32_t usedCapacity, std::uint32_t vertices)
{
    // Each vertex takes 20 bytes: one index word and four weights. The 15 spare bytes cover the
    // worst case of the alignment: 2 bones, room for 2 used and 3 vertices ask for 128 + 60 + 2 +
    // 15 = 205.
    std::size_t size = 64 * std::size_t{bones} + 20 * std::size_t{vertices} + usedCapacity + 15;
    auto* block = static_cast<std::uint8_t*>(engineAlloc(size, hintArrays));
    if (!block) {
        errorPostCode(skinPluginId, errorOutOfMemory);
        return false;
    }
    std::memset(block, 0, size);
    record->arrays = block;
    record->boneCount = bones;
    record->usedBones = block;
    // With the block at 0x1008 and room for 2 used bones, the list ends at 0x100A and the matrices
    // start at 0x1010.
    auto matrices = (reinterpret_cast<std::uintptr_t>(block) + usedCapacity + 15) & ~std::uintptr_t{15};
    record->inverseBoneMatrices = reinterpret_cast<float*>(matrices);
    record->vertexBoneIndices = reinterpret_cast<std::uint32_t*>(record->inverseBoneMatrices + 16 * bones);
    record->vertexBoneWeights = reinterpret_cast<float*>(record->vertexBoneIndices + vertices);
    return true;
}

// Finds how many weight slots the blend must look at, from 1 to 4. The count only grows, so each
// vertex is tested from the first slot not yet counted: {0.5, 0.5, 0, 0} raises it to 2, then
// {0.4, 0.3, 0.3, 0} is tested from slot 2 and raises it to 3.
void deriveMaxWeights(SkinRecord* record, std::uint32_t vertices)
{
    std::uint32_t count = 1;
    for (std::uint32_t v = 0; v < vertices && count < 4; ++v)
        while (count < 4 && !weightIsZero(record->vertexBoneWeights[4 * v + count]))
            ++count;
    record->maxWeightsPerVertex = count;
}

// The list has room for every bone: the indices were checked against the
// bone count first.
void deriveUsedBones(SkinRecord* record, std::uint32_t vertices)
{
    bool seen[skinMaxBones] = {};
    std::uint32_t used = 0;
    // Looks only at the first maxWeightsPerVertex slots, so that count must be set beforehand.
    // Bones are listed in order of first appearance; skinNormalise sorts them when the skin is
    // stored.
    for (std::uint32_t v = 0; v < vertices; ++v)
        for (std::uint32_t j = 0; j < record->maxWeightsPerVertex; ++j) {
            if (weightIsZero(record->vertexBoneWeights[4 * v + j]))
                continue;
            std::uint8_t bone = boneOf(record->vertexBoneIndices[v], j);
            if (!seen[bone]) {
                seen[bone] = true;
                record->usedBones[used++] = bone;
            }
        }
    record->usedBoneCount = used;
}

// Every weighted slot must name a bone the skin has; the blend looks its
// matrix up by that number.
bool indicesValid(const SkinRecord* record, std::uint32_t vertices)
{
    // Slots with a zero weight may hold any number. All four slots are checked, whatever the
    // header says about weights per vertex.
    for (std::uint32_t v = 0; v < vertices; ++v)
        for (std::uint32_t j = 0; j < 4; ++j)
            if (!weightIsZero(record->vertexBoneWeights[4 * v + j]) &&
                boneOf(record->vertexBoneIndices[v], j) >= record->boneCount)
                return false;
    return true;
}

// An empty part succeeds without touching the stream, so skins with no vertices or no bones can be
// read.
bool readWords(Stream* stream, void* buffer, std::size_t length)
{
    return length == 0 || streamReadWords(stream, buffer, length);
}

// Makes the record the geometry's skin and this word its owner, then sorts its weights. The skin
// it replaces is only disowned, not freed: a caller that wants it gone must give it back first. A
// null record just empties the word.
Geometry* storeSkin(Geometry* geometry, SkinRecord* record)
{
    SkinRecord** slot = geometrySlot(geometry);
    if (!slot)
        return nullptr;
    // A record may have been stored in another geometry since; its link to that one must stay.
    if (*slot && (*slot)->owner == slot)
        (*slot)->owner = nullptr;
    *slot = record;
    if (record) {
        record->owner = slot;
        skinNormalise(record, geometry->vertexCount);
    }
    return geometry;
}

// Reads the form used by geometries flagged native: a nested chunk with a platform word and a bone
// count. The resulting record has no arrays, so sorting passes it by and the stream writer writes
// nothing for it.
Stream* readNative(Stream* stream, std::int32_t length, Geometry* geometry)
{
    std::uint32_t type, bodyLength, version;
    if (static_cast<std::uint32_t>(length) < chunkHeaderSize + 8 ||
        !streamReadChunkHeader(stream, &type, &bodyLength, &version, nullptr))
        return chunkReadFailed(), nullptr;
    // The subtraction cannot wrap, because the length was found to cover the nested header and two
    // words above.
    if (type != chunkStruct || bodyLength < 8 || bodyLength > static_cast<std::uint32_t>(length) - chunkHeaderSize) {
        chunkReadFailed();
        return nullptr;
    }
    if (version < chunkVersionOldest || version > chunkVersionNewest) {
        errorPostCode(skinPluginId, errorBadVersion);
        return nullptr;
    }
    std::uint32_t words[2];
    if (!readWords(stream, words, sizeof words))
        return nullptr;
    if (words[0] != skinNativePlatform)
        return nullptr;
    if (words[1] > skinMaxBones) {
        chunkReadFailed();
        return nullptr;
    }
    SkinRecord* record = takeRecord();
    if (!record)
        return nullptr;
    record->boneCount = words[1];
    skinGeometrySetSkin(geometry, record);
    return stream;
}

// Reads the rest of the body into a record with its arrays in place; false
// leaves the record to the caller to give back.
bool readBody(Stream* stream, std::uint32_t length, std::uint32_t vertices, std::uint32_t usedInHeader,
              std::uint32_t maxInHeader, SkinRecord* record)
{
    // The body follows a fixed order: used bones, index words, weights, matrices, split counts
    // and, if there are split meshes, the split block.
    std::uint32_t bones = record->boneCount;
    if (!chunkReadExactly(stream, record->usedBones, usedInHeader) ||
        !readWords(stream, record->vertexBoneIndices, 4 * std::size_t{vertices}) ||
        !readWords(stream, record->vertexBoneWeights, 16 * std::size_t{vertices}) ||
        !readWords(stream, record->inverseBoneMatrices, 64 * std::size_t{bones}))
        return false;
    record->usedBoneCount = usedInHeader;
    record->maxWeightsPerVertex = maxInHeader;
    for (std::uint32_t i = 0; i < usedInHeader; ++i)
        if (record->usedBones[i] >= bones)
            return chunkReadFailed(), false;
    if (!indicesValid(record, vertices))
        return chunkReadFailed(), false;

    std::uint32_t split[3];
    if (!readWords(stream, split, sizeof split))
        return false;
    record->splitBoneLimit = split[0];
    record->splitMeshCount = split[1];
    record->splitRunCount = split[2];
    if (split[1] >= 1) {
        // One byte per bone, two per mesh and two per run: 4 bones, 2 meshes and 3 runs make 4 + 4
        // + 6 = 14 bytes, with mesh data at byte 4 and run data at byte 8. The sum is taken in 64
        // bits because the counts come from the stream and could overflow 32.
        std::uint64_t blockSize = std::uint64_t{bones} + 2 * std::uint64_t{split[1]} + 2 * std::uint64_t{split[2]};
        std::uint64_t fixed = headerSize + usedInHeader + 20 * std::uint64_t{vertices} + 64 * std::uint64_t{bones} +
                              splitHeaderSize;
        // Tested before allocating, so a wild count in the data is turned down rather than turned
        // into a huge request.
        if (fixed + blockSize > length || !chunkStreamHolds(stream, blockSize))
            return chunkReadFailed(), false;
        auto* block = static_cast<std::uint8_t*>(engineAlloc(static_cast<std::size_t>(blockSize), hintArrays));
        if (!block) {
            errorPostCode(skinPluginId, errorOutOfMemory);
            return false;
        }
        std::memset(block, 0, static_cast<std::size_t>(blockSize));
        // Hung on the record before it is filled, so the caller's giveBack frees it if the read
        // below fails.
        record->splitData = block;
        record->splitMeshRuns = block + bones;
        record->splitRuns = record->splitMeshRuns + 2 * std::size_t{split[1]};
        if (!chunkReadExactly(stream, block, static_cast<std::size_t>(blockSize)))
            return false;
    }
    // A zero in the header means the value is to be worked out here. Weights come first, as
    // deriveUsedBones loops up to that count.
    if (maxInHeader == 0)
        deriveMaxWeights(record, vertices);
    if (usedInHeader == 0)
        deriveUsedBones(record, vertices);
    return true;
}

// Only the first of nested opens creates anything. On failure the count goes back to 0 with the
// rest, so a later open starts afresh.
void* engineOpen(void* instance, std::int32_t, std::int32_t)
{
    if (globals.openCount++ > 0)
        return instance;
    globals.records = freeListCreate(sizeof(SkinRecord), recordsPerBlock, alignof(SkinRecord), 1, hintRecordList);
    globals.paletteBlock = engineAlloc(paletteBytes + 15, hintArrays);
    if (!globals.records || !globals.paletteBlock) {
        if (globals.records)
            freeListDestroy(globals.records);
        if (globals.paletteBlock)
            engineFree(globals.paletteBlock);
        globals = Globals{0, nullptr, nullptr, nullptr, nullptr, globals.hooks, nullptr};
        return nullptr;
    }
    std::memset(globals.paletteBlock, 0, paletteBytes + 15);
    // Rounds up to a 16-byte boundary within the 15 spare bytes; paletteBlock keeps the address
    // that must be freed.
    globals.palette = reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(globals.paletteBlock) + 15) &
                                               ~std::uintptr_t{15});
    // Having no create hook is fine and leaves the pipeline null, but a hook that returns null
    // fails the open.
    globals.pipeline = globals.hooks.create ? globals.hooks.create() : nullptr;
    if (globals.hooks.create && !globals.pipeline) {
        freeListDestroy(globals.records);
        engineFree(globals.paletteBlock);
        globals = Globals{0, nullptr, nullptr, nullptr, nullptr, globals.hooks, nullptr};
        return nullptr;
    }
    globals.destroyMade = globals.pipeline ? globals.hooks.destroy : nullptr;
    return instance;
}

// Called for each record still in use at the last close. It frees the arrays and clears the
// owner's word as giveBack does, but leaves the record in the list, which is being walked and is
// destroyed right after.
void abandonRecord(void* entry, void*)
{
    auto* record = static_cast<SkinRecord*>(entry);
    clearRecord(record);
    if (record->owner && *record->owner == record)
        *record->owner = nullptr;
    record->owner = nullptr;
}

void* engineClose(void* instance, std::int32_t, std::int32_t)
{
    // The first test keeps an unmatched close from taking the count below zero.
    if (globals.openCount <= 0 || --globals.openCount > 0)
        return instance;
    if (globals.destroyMade)
        globals.destroyMade(globals.pipeline);
    if (globals.records) {
        // Must come before the list is destroyed: the arrays are separate allocations, and
        // geometries that outlive the close would keep pointers to freed records.
        freeListForAllUsed(globals.records, abandonRecord, nullptr);
        freeListDestroy(globals.records);
    }
    if (globals.paletteBlock)
        engineFree(globals.paletteBlock);
    globals = Globals{0, nullptr, nullptr, nullptr, nullptr, globals.hooks, nullptr};
    return instance;
}

// Serves as constructor for both extensions and as destructor for the atomic's, which does not own
// its hierarchy and so has nothing to free.
void* wordClear(void* object, std::int32_t offset, std::int32_t)
{
    *reinterpret_cast<void**>(static_cast<char*>(object) + offset) = nullptr;
    return object;
}

// Both atomics then point to the same hierarchy.
void* atomicCopy(void* destination, const void* source, std::int32_t offset, std::int32_t)
{
    std::memcpy(static_cast<char*>(destination) + offset, static_cast<const char*>(source) + offset,
                sizeof(void*));
    return destination;
}

// Frees the record only if this geometry owns it; one since stored in another geometry is left to
// that one.
void* geometryDestruct(void* object, std::int32_t offset, std::int32_t)
{
    auto** slot = reinterpret_cast<SkinRecord**>(static_cast<char*>(object) + offset);
    if (*slot && (*slot)->owner == slot)
        giveBack(*slot);
    *slot = nullptr;
    return object;
}

// A copied geometry starts without a skin.
void* geometryCopy(void* destination, const void*, std::int32_t, std::int32_t)
{
    return destination;
}

// Atomics write no skin data of their own, and the size callback reports 0 to match. Skins are
// written with the geometry, even those read from an atomic.
Stream* atomicWriteNothing(Stream* stream, std::int32_t, const void*, std::int32_t, std::int32_t)
{
    return stream;
}

std::int32_t atomicSizeNothing(const void*, std::int32_t, std::int32_t)
{
    return 0;
}

// Without a pipeline or a skin the atomic keeps the pipeline it has.
void useSkinPipeline(Atomic* atomic)
{
    if (atomic && globals.pipeline && skinGeometryGetSkin(atomic->geometry))
        atomic->pipeline = globals.pipeline;
}

void* atomicAlways(void* object, std::int32_t, std::int32_t)
{
    useSkinPipeline(static_cast<Atomic*>(object));
    return object;
}

std::int32_t atomicRights(void* object, std::int32_t, std::int32_t, std::uint32_t)
{
    useSkinPipeline(static_cast<Atomic*>(object));
    return 1;
}

}  // namespace

bool skinPluginAttach()
{
    // Registered with size 0: the engine-level state is in globals, not in the instance. Any
    // failure below stops the attach and leaves the earlier registrations in place.
    if (renderEngineRegisterPlugin(0, skinPluginId, engineOpen, engineClose) < 0)
        return false;
    if (atomicRegisterPlugin(sizeof(HanimHierarchy*), skinPluginId, wordClear, wordClear, atomicCopy) < 0 ||
        atomicRegisterPluginStream(skinPluginId, skinAtomicStreamRead, atomicWriteNothing, atomicSizeNothing) < 0 ||
        atomicSetStreamAlwaysCallback(skinPluginId, atomicAlways) < 0 ||
        atomicSetStreamRightsCallback(skinPluginId, atomicRights) < 0)
        return false;
    return geometryRegisterPlugin(sizeof(SkinRecord*), skinPluginId, wordClear, geometryDestruct, geometryCopy) >=
               0 &&
           geometryRegisterPluginStream(skinPluginId, skinGeometryStreamRead, skinGeometryStreamWrite,
                                        skinGeometryStreamGetSize) >= 0;
}

std::int32_t skinOpenCount()
{
    return globals.openCount;
}

// Copies the hooks; null clears them. The create hook is called only at a first open, so a change
// made while open waits for the next one.
void skinSetPipelineHooks(const SkinPipelineHooks* hooks)
{
    globals.hooks = hooks ? *hooks : SkinPipelineHooks{nullptr, nullptr};
}

// Null while the plug-in is closed, so do not keep the pointer past the last close.
float* skinGetMatrixPalette()
{
    return globals.palette;
}

SkinRecord* skinGeometryGetSkin(const Geometry* geometry)
{
    SkinRecord** slot = geometrySlot(geometry);
    return slot ? *slot : nullptr;
}

// Does not free the previous skin; see storeSkin.
Geometry* skinGeometrySetSkin(Geometry* geometry, SkinRecord* skin)
{
    return storeSkin(geometry, skin);
}

Atomic* skinAtomicSetData(Atomic* atomic, HanimHierarchy* hierarchy)
{
    HanimHierarchy** slot = atomicSlot(atomic);
    if (!slot)
        return nullptr;
    *slot = hierarchy;
    return atomic;
}

HanimHierarchy* skinAtomicGetData(const Atomic* atomic)
{
    HanimHierarchy** slot = atomicSlot(atomic);
    return slot ? *slot : nullptr;
}

std::uint32_t skinGetCount(const SkinRecord* skin)
{
    return skin ? skin->boneCount : 0;
}

std::uint32_t* skinGetRecordWord5(const SkinRecord* skin)
{
    return skin ? skin->vertexBoneIndices : nullptr;
}

float* skinGetRecordWord3(const SkinRecord* skin)
{
    return skin ? skin->inverseBoneMatrices : nullptr;
}

// Sorts each vertex's weights from largest to smallest, moving the bone numbers along, and the
// used-bone list upwards. Weights are not rescaled. With weights {0.2, 0.5, 0.3, 0} and bones 7,
// 3, 9, 0 the result is {0.5, 0.3, 0.2, 0} and the index word 0x00070903. Running it again changes
// nothing.
SkinRecord* skinNormalise(SkinRecord* skin, std::int32_t vertexCount)
{
    if (!skin)
        return nullptr;
    if (skin->vertexBoneWeights && skin->vertexBoneIndices) {
        for (std::int32_t v = 0; v < vertexCount; ++v) {
            float* w = skin->vertexBoneWeights + 4 * v;
            // A first weight of 1 or more is taken as already leading, and the vertex is left as
            // it is.
            if (w[0] >= 1.0f)
                continue;
            std::uint8_t bones[4];
            for (std::uint32_t j = 0; j < 4; ++j)
                bones[j] = boneOf(skin->vertexBoneIndices[v], j);
            // Equal weights are not swapped, so the passes come to an end.
            for (bool swapped = true; swapped;) {
                swapped = false;
                for (int j = 0; j < 3; ++j)
                    if (w[j] < w[j + 1]) {
                        std::swap(w[j], w[j + 1]);
                        std::swap(bones[j], bones[j + 1]);
                        swapped = true;
                    }
            }
            skin->vertexBoneIndices[v] = static_cast<std::uint32_t>(bones[0]) |
                                         static_cast<std::uint32_t>(bones[1]) << 8 |
                                         static_cast<std::uint32_t>(bones[2]) << 16 |
                                         static_cast<std::uint32_t>(bones[3]) << 24;
        }
    }
    // An insertion sort, in place; lists of none or one are left alone.
    if (skin->usedBones)
        for (std::uint32_t i = 1; i < skin->usedBoneCount; ++i)
            for (std::uint32_t k = i; k > 0 && skin->usedBones[k - 1] > skin->usedBones[k]; --k)
                std::swap(skin->usedBones[k - 1], skin->usedBones[k]);
    return skin;
}

// The vertex count is not in this data but taken from the geometry, which must have it by now.
Stream* skinGeometryStreamRead(Stream* stream, std::int32_t length, void* object, std::int32_t, std::int32_t)
{
    auto* geometry = static_cast<Geometry*>(object);
    if (geometry->formatFlags & geometryNative)
        return readNative(stream, length, geometry);

    std::uint8_t header[headerSize];
    if (static_cast<std::uint32_t>(length) < headerSize || !chunkReadExactly(stream, header, sizeof header))
        return chunkReadFailed(), nullptr;
    // The fourth header byte is ignored. With 2 bones, 2 used and 3 vertices the fixed part below
    // comes to 4 + 2 + 60 + 128 + 12 = 206 bytes.
    std::uint32_t bones = header[0], used = header[1], maxWeights = header[2];
    auto vertices = static_cast<std::uint32_t>(geometry->vertexCount > 0 ? geometry->vertexCount : 0);
    // Everything up to the split block must lie inside the chunk before
    // anything is allocated for it.
    std::uint64_t fixed = headerSize + used + 20 * std::uint64_t{vertices} + 64 * std::uint64_t{bones} +
                          splitHeaderSize;
    if (maxWeights > 4 || fixed > static_cast<std::uint32_t>(length)) {
        chunkReadFailed();
        return nullptr;
    }
    SkinRecord* record = takeRecord();
    if (!record)
        return nullptr;
    // Without a list in the header the derived one is written into the
    // block: it needs room for every bone.
    if (!allocArrays(record, bones, used ? used : bones, vertices)) {
        // The new record has no owner yet, so giving it back leaves the geometry's present skin in
        // place.
        giveBack(record);
        return nullptr;
    }
    if (!readBody(stream, static_cast<std::uint32_t>(length), vertices, used, maxWeights, record)) {
        giveBack(record);
        return nullptr;
    }
    // The old skin goes only now that the new one is complete, and before storeSkin, which would
    // disown it without freeing it.
    if (SkinRecord* old = skinGeometryGetSkin(geometry); old && old->owner == geometrySlot(geometry))
        giveBack(old);
    storeSkin(geometry, record);
    return stream;
}

// Must agree byte for byte with skinGeometryStreamWrite, including the cases where that writes
// nothing. For 2 bones, 2 used and 3 vertices it is 206; a split with 1 mesh and 4 runs adds 2 + 2
// * 5 = 12. A size beyond 32-bit signed range gives -1.
std::int32_t skinGeometryStreamGetSize(const void* object, std::int32_t, std::int32_t)
{
    const auto* geometry = static_cast<const Geometry*>(object);
    const SkinRecord* skin = skinGeometryGetSkin(geometry);
    if (!skin || (geometry->formatFlags & geometryNative) || !skin->arrays)
        return 0;
    std::uint64_t vertices = geometry->vertexCount > 0 ? static_cast<std::uint32_t>(geometry->vertexCount) : 0;
    std::uint64_t size = 64 * std::uint64_t{skin->boneCount} + 20 * vertices + skin->usedBoneCount + headerSize +
                         splitHeaderSize;
    if (skin->splitMeshCount)
        size += skin->boneCount + 2 * (std::uint64_t{skin->splitMeshCount} + skin->splitRunCount);
    return size > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(size);
}

Stream* skinGeometryStreamWrite(Stream* stream, std::int32_t, const void* object, std::int32_t, std::int32_t)
{
    const auto* geometry = static_cast<const Geometry*>(object);
    const SkinRecord* skin = skinGeometryGetSkin(geometry);
    if (!skin || (geometry->formatFlags & geometryNative) || !skin->arrays)
        return stream;
    // The header holds the counts in a byte each.
    if (skin->boneCount > 255 || skin->usedBoneCount > 255 || skin->maxWeightsPerVertex > 255) {
        errorPostCode(skinPluginId, errorWriteFailed);
        return nullptr;
    }
    std::size_t vertices = geometry->vertexCount > 0 ? static_cast<std::size_t>(geometry->vertexCount) : 0;
    std::uint8_t header[headerSize] = {static_cast<std::uint8_t>(skin->boneCount),
                                       static_cast<std::uint8_t>(skin->usedBoneCount),
                                       static_cast<std::uint8_t>(skin->maxWeightsPerVertex), 0};
    std::uint32_t split[3] = {skin->splitBoneLimit, skin->splitMeshCount, skin->splitRunCount};
    // Same order as readBody expects. Empty parts are skipped, but the three split counts are
    // always written.
    if (!streamWriteBytes(stream, header, sizeof header) ||
        (skin->usedBoneCount && !streamWriteBytes(stream, skin->usedBones, skin->usedBoneCount)) ||
        (vertices && !streamWriteWords(stream, skin->vertexBoneIndices, 4 * vertices)) ||
        (vertices && !streamWriteWords(stream, skin->vertexBoneWeights, 16 * vertices)) ||
        (skin->boneCount && !streamWriteWords(stream, skin->inverseBoneMatrices, 64 * std::size_t{skin->boneCount})) ||
        !streamWriteWords(stream, split, sizeof split))
        return nullptr;
    if (skin->splitMeshCount) {
        // The bone, mesh and run tables lie end to end in splitData, so one write covers them. A
        // mesh count without that block fails the write.
        std::size_t blockSize = skin->boneCount + 2 * (std::size_t{skin->splitMeshCount} + skin->splitRunCount);
        if (!skin->splitData || !streamWriteBytes(stream, skin->splitData, blockSize))
            return nullptr;
    }
    return stream;
}

// Reads an older form kept with the atomic and stores the skin on its geometry, which must
// therefore be attached already. It holds neither a used-bone list nor split data.
Stream* skinAtomicStreamRead(Stream* stream, std::int32_t length, void* object, std::int32_t, std::int32_t)
{
    auto* atomic = static_cast<Atomic*>(object);
    Geometry* geometry = atomic->geometry;
    // Passed over by its length: the current form on the geometry wins, and
    // without a geometry there is nothing to skin.
    if (!geometry || skinGeometryGetSkin(geometry) || !geometrySlot(geometry))
        return stream;
    std::uint32_t bones;
    if (static_cast<std::uint32_t>(length) < 8 || !readWords(stream, &bones, 4))
        return chunkReadFailed(), nullptr;
    auto vertices = static_cast<std::uint32_t>(geometry->vertexCount > 0 ? geometry->vertexCount : 0);
    // Two leading words, then 20 bytes per vertex and 76 per bone: 2 bones and 3 vertices need 8 +
    // 60 + 152 = 220.
    std::uint64_t needed = 8 + 20 * std::uint64_t{vertices} + (legacyBoneSkip + 64) * std::uint64_t{bones};
    if (bones > skinMaxBones || needed > static_cast<std::uint32_t>(length)) {
        chunkReadFailed();
        return nullptr;
    }
    SkinRecord* record = takeRecord();
    if (!record)
        return nullptr;
    if (!allocArrays(record, bones, bones, vertices)) {
        giveBack(record);
        return nullptr;
    }
    // The second leading word is skipped; the chain stops at the first read that fails.
    bool ok = streamSkipBytes(stream, 4) &&
              readWords(stream, record->vertexBoneIndices, 4 * std::size_t{vertices}) &&
              readWords(stream, record->vertexBoneWeights, 16 * std::size_t{vertices});
    for (std::uint32_t b = 0; ok && b < bones; ++b)
        ok = streamSkipBytes(stream, legacyBoneSkip) && readWords(stream, record->inverseBoneMatrices + 16 * b, 64);
    if (ok && !indicesValid(record, vertices)) {
        chunkReadFailed();
        ok = false;
    }
    if (!ok) {
        giveBack(record);
        return nullptr;
    }
    // The indices were checked above, and the weight count must be known before the bones are
    // listed. Storing comes last, since it sorts the derived list.
    deriveMaxWeights(record, vertices);
    deriveUsedBones(record, vertices);
    storeSkin(geometry, record);
    return stream;
}
