/*
 * Keeps, for each object class, a linked list of plug-in entries that give every plug-in a block
 * at a fixed offset in the class's objects. The module must be open before plug-ins are added, and
 * adding is refused once the engine is open. Constructors, copies and stream work run over the
 * list in registration order, destructors in reverse. In a stream, an object's plug-in data forms
 * one extension chunk holding an inner chunk per plug-in, typed by its id. Closing frees the
 * entries and returns the registries to their base size.
 */
#include "engine/core/plugin_registry.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/stream.h"

namespace {

FreeList* entryList = nullptr;
bool registryOpen = false;

// With single allocation there is no list to walk at close: the registries
// that received entries are remembered instead.
PluginRegistry** singleRegistries = nullptr;
std::int32_t singleRegistryCount = 0;

// Stands in for a missing constructor or destructor, so that callers need no null test. Returning
// the object counts as success for a constructor.
void* keepObject(void* object, std::int32_t, std::int32_t)
{
    return object;
}

// Default copy: the destination's block keeps what it already holds.
void* keepDestination(void* destination, const void*, std::int32_t, std::int32_t)
{
    return destination;
}

// Recognised by the allocation function installed in the engine: anything but the free list's own
// allocator counts as single allocation.
bool singleAllocation()
{
    return renderEngine->freeListAllocFunc != freeListAlloc;
}

// Accepts a null registry and then finds nothing. Ids are unique within a registry because adding
// refuses a second one.
PluginEntry* findEntry(const PluginRegistry* registry, std::uint32_t pluginId)
{
    for (PluginEntry* e = registry ? registry->first : nullptr; e; e = e->next)
        if (e->pluginId == pluginId)
            return e;
    return nullptr;
}

void resetRegistry(PluginRegistry* registry)
{
    registry->size = registry->baseSize;
    registry->first = registry->last = nullptr;
}

// Runs once per entry still in use, so a registry with several entries is reset several times,
// which does no harm. The registry has to be read before the entry is freed.
void resetEntryRegistry(void* entry, void*)
{
    auto* e = static_cast<PluginEntry*>(entry);
    resetRegistry(e->registry);
    renderEngine->freeListFreeFunc(entryList, e);
}

// Lists each registry once. The longer array is allocated before the old one is freed, so a
// failure leaves the old list intact.
bool rememberRegistry(PluginRegistry* registry)
{
    for (std::int32_t i = 0; i < singleRegistryCount; ++i)
        if (singleRegistries[i] == registry)
            return true;
    auto** grown = static_cast<PluginRegistry**>(
        engineAlloc(sizeof(PluginRegistry*) * static_cast<std::size_t>(singleRegistryCount + 1), memoryHintGlobal));
    if (!grown)
        return false;
    if (singleRegistryCount > 0)
        std::memcpy(grown, singleRegistries, sizeof(PluginRegistry*) * static_cast<std::size_t>(singleRegistryCount));
    engineFree(singleRegistries);
    singleRegistries = grown;
    singleRegistries[singleRegistryCount++] = registry;
    return true;
}

void fail(std::uint32_t code)
{
    errorPostCode(engineCoreModuleId, code);
}

// Reads or skips the inner chunks of an extension body of the given length.
// An inner chunk must lie inside what remains, and a reader must not run past
// its own chunk; what a reader leaves is skipped.
bool walkInnerChunks(PluginRegistry* registry, Stream* stream, void* object, std::uint32_t length)
{
    std::uint32_t remaining = length;
    while (remaining > 0) {
        std::uint32_t type, innerLength;
        // Checked before the header is read, since a header must fit in what remains; this also
        // keeps the unsigned subtraction below from wrapping.
        if (remaining < chunkHeaderSize) {
            fail(errorReadFailed);
            return false;
        }
        if (!streamReadChunkHeader(stream, &type, &innerLength, nullptr, nullptr))
            return false;
        remaining -= chunkHeaderSize;
        // The second limit keeps the length valid as the signed value that readers receive.
        if (innerLength > remaining || innerLength > 0x7FFFFFFFu) {
            fail(errorReadFailed);
            return false;
        }
        // A null object means skip everything. Chunks of unregistered plug-ins, or of plug-ins
        // without a reader, are skipped too, so such data does not stop the read.
        PluginEntry* entry = object ? findEntry(registry, type) : nullptr;
        if (entry && entry->streamRead) {
            std::uint64_t start = stream->offset;
            if (!entry->streamRead(stream, static_cast<std::int32_t>(innerLength), object, entry->offset,
                                   entry->size))
                return false;
            // Measured from the stream offset rather than reported by the reader. For a chunk of
            // 40 bytes of which 24 were read, 16 are skipped; reading 41 is an error.
            std::uint64_t used = stream->offset - start;
            if (used > innerLength) {
                fail(errorReadFailed);
                return false;
            }
            if (!streamSkipBytes(stream, innerLength - static_cast<std::uint32_t>(used)))
                return false;
        } else if (!streamSkipBytes(stream, innerLength)) {
            return false;
        }
        remaining -= innerLength;
    }
    return true;
}

// Finds the next extension chunk without looking at its version.
bool findExtensionChunk(Stream* stream, std::uint32_t* length, std::uint32_t* version)
{
    // The caller's length also serves for the chunks passed over, so it is meaningful only when
    // true is returned. The loop ends at an extension chunk or when the stream fails.
    for (;;) {
        std::uint32_t type;
        if (!streamReadChunkHeader(stream, &type, length, version, nullptr))
            return false;
        if (type == chunkExtension)
            return true;
        if (!streamSkipBytes(stream, *length))
            return false;
    }
}

// Shared by the size and write passes so that both select the same plug-ins.
bool writes(const PluginEntry* e)
{
    return e->streamSize && e->streamWrite;
}

}  // namespace

// Opening again while open succeeds without a new list. Opens are not counted, so one close is
// enough.
bool pluginRegistryOpen()
{
    if (registryOpen)
        return true;
    entryList = freeListCreate(sizeof(PluginEntry), 64, alignof(PluginEntry), 1, memoryHintGlobal);
    if (!entryList)
        return false;
    registryOpen = true;
    return true;
}

void pluginRegistryClose()
{
    if (!registryOpen)
        return;
    // Entries go back before the list itself is destroyed, because the free function still needs
    // it. Pooled entries are reached through this walk, singly allocated ones through the
    // remembered registries below.
    freeListForAllUsed(entryList, resetEntryRegistry, nullptr);
    for (std::int32_t i = 0; i < singleRegistryCount; ++i) {
        PluginRegistry* registry = singleRegistries[i];
        for (PluginEntry* e = registry->first; e;) {
            // The link must be read before its entry is freed.
            PluginEntry* next = e->next;
            renderEngine->freeListFreeFunc(entryList, e);
            e = next;
        }
        // Back at the base size, the registry would lay out blocks from the start after another
        // open.
        resetRegistry(registry);
    }
    engineFree(singleRegistries);
    singleRegistries = nullptr;
    singleRegistryCount = 0;
    freeListDestroy(entryList);
    entryList = nullptr;
    registryOpen = false;
}

std::int32_t pluginRegistryAddPlugin(PluginRegistry* registry, std::int32_t size, std::uint32_t pluginId,
                                     PluginConstructor constructor, PluginDestructor destructor, PluginCopy copy)
{
    if (!registryOpen || !registry || size < 0)
        return -1;
    // Offsets and object sizes must be settled by now: a block added later would lie past the end
    // of objects already allocated.
    if (renderEngineGetOpenCount() != 0) {
        fail(errorPluginRegistered);
        return -1;
    }
    // Done before the entry exists, so that close can reach any entry that is made. If the
    // registration fails further on, close merely resets this registry.
    if (singleAllocation() && !rememberRegistry(registry))
        return -1;
    // A repeated id posts an error but still returns the first registration's offset, so a result
    // of 0 or more does not prove that this call added the block.
    if (PluginEntry* existing = findEntry(registry, pluginId)) {
        fail(errorPluginRegistered);
        return existing->offset;
    }
    // Worked in 64 bits so that the limit test sees the true sum. With a registry size of 64, a
    // block of 20 is rounded to 24: its offset is 64 and the new size 88. The entry keeps the size
    // 20. The offsets stay on 8-byte boundaries as long as the base size is a multiple of 8.
    std::int64_t aligned = (static_cast<std::int64_t>(size) + pluginDataAlignment - 1) & ~std::int64_t{pluginDataAlignment - 1};
    std::int64_t newSize = registry->size + aligned;
    if (newSize > 0x7FFFFFFF || (registry->maxSize != 0 && newSize > registry->maxSize))
        return -1;
    // The registry is changed only after this succeeds, so a failed allocation leaves its layout
    // as it was.
    auto* entry = static_cast<PluginEntry*>(renderEngine->freeListAllocFunc(entryList, memoryHintGlobal));
    if (!entry)
        return -1;
    *entry = PluginEntry{};
    entry->offset = registry->size;
    entry->size = size;
    entry->pluginId = pluginId;
    entry->constructor = constructor ? constructor : keepObject;
    entry->destructor = destructor ? destructor : keepObject;
    entry->copy = copy ? copy : keepDestination;
    entry->registry = registry;
    entry->prev = registry->last;
    if (registry->last)
        registry->last->next = entry;
    else
        registry->first = entry;
    registry->last = entry;
    registry->size = static_cast<std::int32_t>(newSize);
    return entry->offset;
}

std::int32_t pluginRegistryGetPluginOffset(const PluginRegistry* registry, std::uint32_t pluginId)
{
    PluginEntry* e = findEntry(registry, pluginId);
    return e ? e->offset : -1;
}

void* pluginRegistryConstructObject(PluginRegistry* registry, void* object)
{
    for (PluginEntry* e = registry->first; e; e = e->next) {
        if (!e->constructor(object, e->offset, e->size)) {
            // Starts before the entry that refused, whose own destructor is not run. If the third
            // of three refuses, the second is undone, then the first. The object's memory is left
            // to the caller.
            for (PluginEntry* undo = e->prev; undo; undo = undo->prev)
                undo->destructor(object, undo->offset, undo->size);
            return nullptr;
        }
    }
    return object;
}

PluginRegistry* pluginRegistryDestructObject(PluginRegistry* registry, void* object)
{
    // Reverse order lets a plug-in rely on blocks registered before its own until it has been
    // destroyed. The results are ignored.
    for (PluginEntry* e = registry->last; e; e = e->prev)
        e->destructor(object, e->offset, e->size);
    return registry;
}

// Copies in registration order and ignores the results, so a copy callback cannot stop the rest.
PluginRegistry* pluginRegistryCopyObject(PluginRegistry* registry, void* destination, const void* source)
{
    for (PluginEntry* e = registry->first; e; e = e->next)
        e->copy(destination, source, e->offset, e->size);
    return registry;
}

// Replaces all three callbacks at once, and null removes one. Writing needs both `write` and
// `size`; reading needs `read` alone.
std::int32_t pluginRegistryAddStreamCallbacks(PluginRegistry* registry, std::uint32_t pluginId, PluginStreamRead read,
                                              PluginStreamWrite write, PluginStreamSize size)
{
    PluginEntry* e = findEntry(registry, pluginId);
    if (!e)
        return -1;
    e->streamRead = read;
    e->streamWrite = write;
    e->streamSize = size;
    return e->offset;
}

std::int32_t pluginRegistrySetAlwaysCallback(PluginRegistry* registry, std::uint32_t pluginId, PluginAlways callback)
{
    PluginEntry* e = findEntry(registry, pluginId);
    if (!e)
        return -1;
    e->always = callback;
    return e->offset;
}

std::int32_t pluginRegistrySetRightsCallback(PluginRegistry* registry, std::uint32_t pluginId, PluginRights callback)
{
    PluginEntry* e = findEntry(registry, pluginId);
    if (!e)
        return -1;
    e->rights = callback;
    return e->offset;
}

PluginRegistry* pluginRegistryReadExtensions(PluginRegistry* registry, Stream* stream, void* object)
{
    if (!registry || !stream || !object) {
        fail(errorNullArgument);
        return nullptr;
    }
    std::uint32_t length, version;
    // Leaves the stream at the chunk's contents, with length covering all inner chunks.
    if (!streamSeekChunk(stream, chunkExtension, &length, &version))
        return nullptr;
    if (!walkInnerChunks(registry, stream, object, length))
        return nullptr;
    // Runs only after all inner chunks, and also for plug-ins that had none in the stream, so a
    // callback can complete a block that was not read. The first refusal ends the loop, and blocks
    // already read stay as they are.
    for (PluginEntry* e = registry->first; e; e = e->next)
        if (e->always && !e->always(object, e->offset, e->size))
            return nullptr;
    return registry;
}

// Counts a header and payload for each plug-in with something to write, but not the outer chunk's
// header. Payloads of 20 and 0 give one header plus 20. A total beyond the signed 32-bit range
// gives -1.
std::int32_t pluginRegistryGetExtensionsSize(PluginRegistry* registry, const void* object)
{
    std::int64_t total = 0;
    for (PluginEntry* e = registry ? registry->first : nullptr; e; e = e->next) {
        if (!writes(e))
            continue;
        std::int32_t size = e->streamSize(object, e->offset, e->size);
        if (size > 0)
            total += chunkHeaderSize + static_cast<std::int64_t>(size);
    }
    return total > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(total);
}

PluginRegistry* pluginRegistryWriteExtensions(PluginRegistry* registry, Stream* stream, const void* object)
{
    if (!registry || !stream) {
        fail(errorNullArgument);
        return nullptr;
    }
    // Only plug-ins that can write their payload count towards the length,
    // so the length always matches the bytes that follow.
    std::int32_t length = pluginRegistryGetExtensionsSize(registry, object);
    // Tested before the first write, so an oversized body leaves nothing in the stream.
    if (length < 0) {
        fail(errorWriteFailed);
        return nullptr;
    }
    if (!streamWriteChunkHeader(stream, chunkExtension, static_cast<std::uint32_t>(length), chunkVersionCurrent,
                                chunkBuildCurrent))
        return nullptr;
    for (PluginEntry* e = registry->first; e; e = e->next) {
        if (!writes(e))
            continue;
        // The size callback is asked a second time here, so it must answer as it did for the
        // total; otherwise the outer length would not match.
        std::int32_t size = e->streamSize(object, e->offset, e->size);
        if (size <= 0)
            continue;
        if (!streamWriteChunkHeader(stream, e->pluginId, static_cast<std::uint32_t>(size), chunkVersionCurrent,
                                    chunkBuildCurrent))
            return nullptr;
        std::uint64_t start = stream->offset;
        if (!e->streamWrite(stream, size, object, e->offset, e->size))
            return nullptr;
        // A writer that writes other than it announced would corrupt the file.
        if (stream->offset - start != static_cast<std::uint64_t>(size)) {
            fail(errorWriteFailed);
            return nullptr;
        }
    }
    return registry;
}

// Passes over the next extension chunk whatever its version. The null object makes the walk call
// no reader, but inner lengths are still checked against the chunk's length.
PluginRegistry* pluginRegistrySkipExtensions(PluginRegistry* registry, Stream* stream)
{
    std::uint32_t length, version;
    if (!registry || !stream || !findExtensionChunk(stream, &length, &version))
        return nullptr;
    return walkInnerChunks(registry, stream, nullptr, length) ? registry : nullptr;
}

PluginRegistry* pluginRegistryInvokeRights(PluginRegistry* registry, std::uint32_t pluginId, void* object,
                                           std::uint32_t extra)
{
    // An unknown id, a missing callback and a refusal all give null, so the caller cannot tell
    // them apart.
    PluginEntry* e = findEntry(registry, pluginId);
    if (!e || !e->rights)
        return nullptr;
    return e->rights(object, e->offset, e->size, extra) > 0 ? registry : nullptr;
}
