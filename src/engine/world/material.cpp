/*
 * Manages reference-counted materials, the growing lists that hold them, and the reading of both
 * from streams. Materials live in a free list that exists between module open and close, and a
 * release that drops the last reference runs the plug-in destructors, lets go of the texture and
 * returns the block. A list owns one reference per filled slot, so a material in two slots counts
 * twice. Reading a list first takes a table of entries, then reads a material chunk for each new
 * entry and shares an earlier slot for the others.
 */
#include "engine/world/material.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "engine/world/chunk_read.h"
#include "engine/core/texture.h"
#include "engine/world/rights.h"

namespace {

constexpr std::uint32_t hintMaterial = 0x30007;
constexpr std::uint32_t hintMaterialList = 0x40007;
constexpr std::uint32_t hintSlots = 0x1030008;
constexpr std::uint32_t hintEntries = 0x10501;
constexpr std::uint32_t materialsPerBlock = 32;

std::int32_t moduleOffset = -1;

FreeList* materialFreeList()
{
    auto* data = static_cast<MaterialModuleData*>(renderEnginePluginData(moduleOffset));
    return data ? data->materials : nullptr;
}

void outOfMemory()
{
    errorPostCode(materialModuleId, errorOutOfMemory);
}

// Reads the texture chunk that follows a textured material's struct. The
// texture reader may stop short of the chunk's end; what it leaves is
// passed over, and a reader that ran past the chunk fails the material.
bool readTexture(Stream* stream, Material* material)
{
    std::uint32_t length;
    // The length found here bounds what the texture reader may use: for a chunk of 100 bytes, a
    // reader that used 88 leaves 12 to skip, and one that used 104 has eaten into the next chunk.
    if (!chunkFind(stream, chunkTexture, &length))
        return false;
    std::uint64_t start = stream->offset;
    Texture* texture = textureStreamRead(stream);
    std::uint64_t used = stream->offset - start;
    if (used > length) {
        if (texture)
            textureRelease(texture);
        chunkReadFailed();
        return false;
    }
    // Skipping to the chunk's end leaves the stream where the material's extensions are read next.
    // If that fails, the texture has no owner yet and must be released here.
    if (used < length && !streamSkipBytes(stream, length - used)) {
        if (texture)
            textureRelease(texture);
        return false;
    }
    // The reader's reference becomes the material's.
    material->texture = texture;
    return true;
}

// Usable at any point after the table's allocation: entries may be null when that allocation
// failed, and list->count covers only filled slots, so unset ones are never released.
void abandonList(MaterialList* list, std::int32_t* entries)
{
    engineFree(entries);
    materialListDeinitialise(list);
}

}  // namespace

PluginRegistry materialRegistry{sizeof(Material), sizeof(Material), 0, nullptr, nullptr};

void* materialModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<MaterialModuleData*>(renderEnginePluginData(offset));
    if (!data)
        return nullptr;
    // The registry's size is read once, at open, and fixes the room each material has for plug-in
    // data.
    data->materials = freeListCreate(static_cast<std::uint32_t>(materialRegistry.size), materialsPerBlock,
                                     alignof(Material), 1, hintMaterialList);
    if (!data->materials)
        return nullptr;
    moduleOffset = offset;
    return instance;
}

void* materialModuleClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<MaterialModuleData*>(renderEnginePluginData(offset));
    if (data && data->materials) {
        freeListDestroy(data->materials);
        data->materials = nullptr;
    }
    moduleOffset = -1;
    return instance;
}

Material* materialCreate()
{
    FreeList* list = materialFreeList();
    if (!list) {
        outOfMemory();
        return nullptr;
    }
    auto* material = static_cast<Material*>(renderEngine->freeListAllocFunc(list, hintMaterial));
    if (!material) {
        outOfMemory();
        return nullptr;
    }
    material->texture = nullptr;
    material->colour = ColourRGBA{255, 255, 255, 255};
    material->pipeline = nullptr;
    material->surface[0] = material->surface[1] = material->surface[2] = 1.0f;
    // This first reference belongs to the caller.
    material->refCount = 1;
    // On failure the block goes straight back to the list instead of through materialRelease,
    // which would run the destructors.
    if (!pluginRegistryConstructObject(&materialRegistry, material)) {
        renderEngine->freeListFreeFunc(list, material);
        return nullptr;
    }
    return material;
}

bool materialRelease(Material* material)
{
    if (!material)
        return true;
    if (--material->refCount > 0)
        return true;
    // Destructors run while the texture is still held, so they can still look at it.
    pluginRegistryDestructObject(&materialRegistry, material);
    if (material->texture)
        textureRelease(material->texture);
    material->texture = nullptr;
    if (FreeList* list = materialFreeList())
        renderEngine->freeListFreeFunc(list, material);
    return true;
}

// A null texture leaves the material untextured. The new reference is taken first, so setting the
// texture already there is harmless: a count of 1 goes to 2 and back to 1 instead of reaching 0.
Material* materialSetTexture(Material* material, Texture* texture)
{
    if (texture)
        ++texture->refCount;
    if (material->texture)
        textureRelease(material->texture);
    material->texture = texture;
    return material;
}

std::int32_t materialRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                    PluginDestructor destructor, PluginCopy copy)
{
    return pluginRegistryAddPlugin(&materialRegistry, size, pluginId, constructor, destructor, copy);
}

std::int32_t materialRegisterPluginStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                          PluginStreamSize size)
{
    return pluginRegistryAddStreamCallbacks(&materialRegistry, pluginId, read, write, size);
}

std::int32_t materialGetPluginOffset(std::uint32_t pluginId)
{
    return pluginRegistryGetPluginOffset(&materialRegistry, pluginId);
}

Material* materialStreamRead(Stream* stream)
{
    std::uint8_t record[materialStructSize];
    if (!chunkReadStructRecord(stream, record, sizeof record))
        return nullptr;
    Material* material = materialCreate();
    if (!material)
        return nullptr;
    // Of the record, bytes 4 to 7 are the colour, the word at 12 says whether a texture chunk
    // follows, and the floats at 16, 20 and 24 are the surface values.
    material->colour = ColourRGBA{record[4], record[5], record[6], record[7]};
    for (int i = 0; i < 3; ++i)
        material->surface[i] = readLEFloat(record + 16 + 4 * i);
    // The texture chunk comes before the extensions in the stream, so the two reads cannot change
    // places. On either failure the release drops the only reference, and with it a texture
    // already taken.
    if (readLE32(record + 12) != 0 && !readTexture(stream, material)) {
        materialRelease(material);
        return nullptr;
    }
    if (!rightsReadExtensions(&materialRegistry, &materialRightsCapture, stream, material)) {
        materialRelease(material);
        return nullptr;
    }
    return material;
}

MaterialList* materialListInitialise(MaterialList* list)
{
    list->materials = nullptr;
    list->count = 0;
    list->capacity = 0;
    return list;
}

// Releases once per slot, which matches the reference each append took, then resets the list so
// that it can be filled again.
MaterialList* materialListDeinitialise(MaterialList* list)
{
    for (std::int32_t i = 0; i < list->count; ++i)
        materialRelease(list->materials[i]);
    engineFree(list->materials);
    return materialListInitialise(list);
}

// The pointer is lent: no reference is added, so a caller that outlives the list must take its
// own.
Material* materialListGetMaterial(const MaterialList* list, std::int32_t index)
{
    if (!list || index < 0 || index >= list->count)
        return nullptr;
    return list->materials[index];
}

std::int32_t materialListAppendMaterial(MaterialList* list, Material* material)
{
    if (list->count >= list->capacity) {
        // Tested by subtraction, because adding the growth first could overflow the signed
        // capacity.
        if (list->capacity > 0x7FFFFFFF - materialListGrowth) {
            outOfMemory();
            return -1;
        }
        std::int32_t grown = list->capacity + materialListGrowth;
        std::size_t bytes = sizeof(Material*) * static_cast<std::size_t>(grown);
        void* block = list->materials ? engineRealloc(list->materials, bytes, hintSlots)
                                      : engineAlloc(bytes, hintSlots);
        // The result is kept apart from list->materials until it is known to be good, so a failed
        // growth leaves the list and its slots as they were.
        if (!block) {
            outOfMemory();
            return -1;
        }
        list->materials = static_cast<Material**>(block);
        list->capacity = grown;
    }
    // Counted only after room is certain, so a return of -1 leaves the material's count unchanged.
    ++material->refCount;
    list->materials[list->count] = material;
    return list->count++;
}

// Searches from the end, so a material held more than once yields its last slot: in A, B, A the
// answer for A is 2.
std::int32_t materialListFindMaterialIndex(const MaterialList* list, const Material* material)
{
    for (std::int32_t i = list->count - 1; i >= 0; --i)
        if (list->materials[i] == material)
            return i;
    return -1;
}

MaterialList* materialListStreamRead(Stream* stream, MaterialList* list)
{
    // Starting from an empty list means that the early failures below leave nothing to free.
    materialListInitialise(list);
    std::uint32_t length;
    if (!chunkFind(stream, chunkStruct, &length))
        return nullptr;
    std::uint8_t countBytes[4];
    if (length < 4 || streamReadBytes(stream, countBytes, 4) != 4) {
        chunkReadFailed();
        return nullptr;
    }
    // Each entry is a word of the struct: the count cannot claim more.
    std::int32_t count = readLEInt32(countBytes);
    // For a struct of 16 bytes, (16 - 4) / 4 allows at most 3 entries. Both tests come before the
    // allocations, so a false count cannot ask for memory that the stream could not fill.
    if (count < 0 || static_cast<std::uint32_t>(count) > (length - 4) / 4 ||
        !chunkStreamHolds(stream, 4 * static_cast<std::uint64_t>(count))) {
        chunkReadFailed();
        return nullptr;
    }
    // Bytes after the table are passed over: 18 bytes with 3 entries leave 2.
    std::uint32_t rest = length - 4 - static_cast<std::uint32_t>(count) * 4;
    if (count == 0)
        return rest == 0 || streamSkipBytes(stream, rest) ? list : nullptr;

    list->materials = static_cast<Material**>(engineAlloc(sizeof(Material*) * static_cast<std::size_t>(count), hintSlots));
    auto* entries = static_cast<std::int32_t*>(engineAlloc(sizeof(std::int32_t) * static_cast<std::size_t>(count), hintEntries));
    if (!list->materials || !entries) {
        outOfMemory();
        abandonList(list, entries);
        return nullptr;
    }
    // Only the capacity is set; the count stays 0 and rises with each append, so a failure midway
    // releases just the materials already in place.
    list->capacity = count;
    if (!streamReadWords(stream, entries, sizeof(std::int32_t) * static_cast<std::size_t>(count)) ||
        (rest > 0 && !streamSkipBytes(stream, rest))) {
        abandonList(list, entries);
        return nullptr;
    }
    // A negative entry means that a new material chunk follows; any other names an earlier slot.
    // Entries -1, -1, 0 read two materials and put the first in slot 2 as well, leaving it with
    // two references.
    for (std::int32_t i = 0; i < count; ++i) {
        Material* material;
        if (entries[i] < 0) {
            if (!chunkFind(stream, chunkMaterial, nullptr) || !(material = materialStreamRead(stream))) {
                abandonList(list, entries);
                return nullptr;
            }
        } else {
            // Only a slot already filled can be named again.
            if (entries[i] >= list->count) {
                chunkReadFailed();
                abandonList(list, entries);
                return nullptr;
            }
            material = list->materials[entries[i]];
            // Gives a shared material the same spare reference that a freshly read one has, so the
            // release at the end of the loop suits both.
            ++material->refCount;
        }
        // The slots were allocated for every entry: appending cannot fail.
        materialListAppendMaterial(list, material);
        // The append took the list's own reference; this drops the one held by the loop.
        materialRelease(material);
    }
    engineFree(entries);
    return list;
}
