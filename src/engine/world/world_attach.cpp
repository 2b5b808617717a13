/*
 * Hooks world membership into the engine's objects and keeps the ties between objects and tree
 * leaves current. worldPluginAttach registers the modules and then the per-object extensions. The
 * atomic and light constructors replace the object's sync callback with one that runs the saved
 * callback first and then rebuilds the ties. A rebuild releases the old ties and walks the sector
 * tree with a box around the object. Its records come from the free lists that extensionsOpen
 * creates, so no tie can be made before the engine is open. The stream callbacks carry bin meshes
 * and native data, and sectors borrow materials and format flags from their world.
 */
#include "engine/world/world_attach.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/resource_arena.h"
#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/bin_mesh.h"
#include "engine/world/chunk_read.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/lod.h"
#include "engine/world/material.h"
#include "engine/world/rights.h"
#include "engine/world/world.h"
#include "engine/world/world_camera.h"

namespace {

constexpr std::uint32_t hintTieList = 0x40507;
constexpr std::uint32_t hintTie = 0x30507;
constexpr std::uint32_t hintNative = 0x1050D;
constexpr std::uint32_t tiesPerBlock = 128;

// An offset of -1 means not registered. worldPluginAttachExtensions sets the three object offsets
// below, while this one is set only once extensionsOpen has succeeded.
std::int32_t extensionsOffset = -1;
std::int32_t atomicDataOffset = -1;
std::int32_t lightDataOffset = -1;
std::int32_t clumpDataOffset = -1;
// All hooks start out null. Until worldSetNativeDataHooks installs some, reading native data into
// a native owner fails and native sizes come out as 0.
NativeDataHooks nativeHooks{};

WorldExtensionsModuleData* extensionsData()
{
    return static_cast<WorldExtensionsModuleData*>(renderEnginePluginData(extensionsOffset));
}

// Atomic and light ties come from separate lists, so the flag passed when a tie is released must
// match the one used when it was allocated. The result is null when there is no module data or the
// lists are gone.
FreeList* tieList(bool light)
{
    WorldExtensionsModuleData* data = extensionsData();
    return data ? (light ? data->lightTies : data->atomicTies) : nullptr;
}




// The offset comes from a plug-in registry and must not be negative; nothing is checked here. The
// cast drops const so that the const accessors can hand out writable data.
template <typename T>
T* dataAt(const void* object, std::int32_t offset)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(const_cast<void*>(object)) + offset);
}

// Engine plug-in 0x509.
void* extensionsOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<WorldExtensionsModuleData*>(renderEnginePluginData(offset));
    if (!data)
        return nullptr;
    data->atomicTies = freeListCreate(sizeof(TieRecord), tiesPerBlock, alignof(TieRecord), 1, hintTieList);
    data->lightTies = freeListCreate(sizeof(TieRecord), tiesPerBlock, alignof(TieRecord), 1, hintTieList);
    // It is both lists or none: if one creation fails, the other list is destroyed and both
    // pointers are cleared.
    if (!data->atomicTies || !data->lightTies) {
        if (data->atomicTies)
            freeListDestroy(data->atomicTies);
        if (data->lightTies)
            freeListDestroy(data->lightTies);
        data->atomicTies = data->lightTies = nullptr;
        return nullptr;
    }
    data->clumpStamp = 0;
    // Starting at 1 gives the first atomics a stamp of 0, because atomicExtensionConstruct stamps
    // them with the frame before the current one.
    renderEngine->renderFrame = 1;
    // Stored last, so that the offset becomes usable only when both lists exist.
    extensionsOffset = offset;
    return instance;
}

// The ties go with their free lists: first they leave the lists of the
// objects and sectors that still hold them.
void unlinkLiveTie(void* entry, void*)
{
    auto* tie = static_cast<TieRecord*>(entry);
    engineLinkRemove(&tie->sectorLink);
    engineLinkRemove(&tie->objectLink);
}

void* extensionsClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<WorldExtensionsModuleData*>(renderEnginePluginData(offset));
    if (data) {
        for (FreeList** list : {&data->atomicTies, &data->lightTies}) {
            if (!*list)
                continue;
            freeListForAllUsed(*list, unlinkLiveTie, nullptr);
            freeListDestroy(*list);
            *list = nullptr;
        }
    }
    extensionsOffset = -1;
    return instance;
}

// Drops the box down the tree from the root; each leaf it reaches gets a
// tie at the head of its list and of the object's.
bool tieBox(SceneWorld* world, const BoundingBox& box, void* object, EngineLink* objectTies, bool light)
{
    FreeList* list = tieList(light);
    // A world without a root has no leaves to tie to and counts as success; a missing free list
    // counts as failure.
    if (!list || !world->root)
        return list != nullptr;
    // Holds the right children still to be visited. When a box reaches both sides of a plane, the
    // left side is followed at once and the right side waits here.
    SectorNode* stack[worldMaxTreeDepth + 1];
    int top = 0;
    SectorNode* node = world->root;
    while (node) {
        while (node && node->type != sectorTypeLeaf) {
            auto* plane = static_cast<PlaneSector*>(node);
            float lo = vectorComponent(box.min, plane->type);
            float hi = vectorComponent(box.max, plane->type);
            // The bounds are tested separately because the two halves may overlap or leave a gap.
            // With leftBound 5 and rightBound 3, a box from 2 to 4 goes both ways (2 < 5 and 4 >
            // 3), and one from 6 to 7 goes right only. With leftBound 3 and rightBound 5, a box
            // from 3.5 to 4.5 goes neither way.
            if (lo < plane->leftBound) {
                if (hi > plane->rightBound && top < worldMaxTreeDepth + 1)
                    stack[top++] = plane->right;
                node = plane->left;
            } else if (hi > plane->rightBound) {
                node = plane->right;
            } else {
                // Between the bounds: in no leaf below.
                node = nullptr;
            }
        }
        if (node) {
            auto* leaf = static_cast<WorldSector*>(node);
            auto* tie = static_cast<TieRecord*>(renderEngine->freeListAllocFunc(list, hintTie));
            // Ties made before the failure stay linked. The next tiesReleaseAll on the object
            // gives them back.
            if (!tie) {
                errorPostCode(worldExtensionsPluginId, errorOutOfMemory);
                return false;
            }
            tie->object = object;
            tie->sector = leaf;
            engineLinkInsertHead(light ? &leaf->lightTies : &leaf->atomicTies, &tie->sectorLink);
            engineLinkInsertHead(objectTies, &tie->objectLink);
        }
        // Continues with the right child stored last, whether the walk just tied a leaf or fell
        // into a gap. An empty stack ends it.
        node = top > 0 ? stack[--top] : nullptr;
    }
    return true;
}

// Installed as the atomic's sync callback by atomicExtensionConstruct, so the extension data
// exists and needs no null test. The cast relies on the framed-object header being the first
// member of the atomic.
void* atomicTieSync(FramedObjectHeader* object)
{
    auto* atomic = reinterpret_cast<Atomic*>(object);
    AtomicWorldData* data = atomicWorldData(atomic);
    // The callback that was there before runs first. If it fails, the ties stay as they were and
    // the failure is passed on.
    if (data->savedSync && !data->savedSync(object))
        return nullptr;
    if (data->world)
        atomicUpdateTies(atomic);
    return object;
}

void* lightTieSync(FramedObjectHeader* object)
{
    auto* light = reinterpret_cast<Light*>(object);
    LightWorldData* data = lightWorldData(light);
    if (data->savedSync && !data->savedSync(object)) {
        errorPostCode(worldExtensionsPluginId, errorNullArgument);
        return nullptr;
    }
    // The light's box is built around the position of its frame, so a light without a frame is
    // passed over, and so is a global one.
    if (lightIsLocal(light) && data->world && light->object.parent)
        lightUpdateTies(light);
    return object;
}

void* atomicExtensionConstruct(void* object, std::int32_t offset, std::int32_t)
{
    auto* atomic = static_cast<Atomic*>(object);
    auto* data = dataAt<AtomicWorldData>(object, offset);
    data->world = nullptr;
    // Null pointers mean that the link is in no list; data->world tells whether it may be
    // unlinked.
    data->worldLink = EngineLink{nullptr, nullptr};
    data->atomic = atomic;
    // The stamp is one behind, so it differs from the current frame: in frame 1 a new atomic gets
    // 0. The cast keeps the low 16 bits.
    atomic->renderStamp = static_cast<std::uint16_t>(renderEngine->renderFrame - 1);
    // Must be saved before it is replaced. The other way round, the saved callback would be
    // atomicTieSync itself and a sync would recurse without end.
    data->savedSync = atomic->object.sync;
    atomic->object.sync = atomicTieSync;
    return object;
}

// An atomic destroyed while in a world leaves it.
void* atomicExtensionDestruct(void* object, std::int32_t offset, std::int32_t)
{
    auto* atomic = static_cast<Atomic*>(object);
    auto* data = dataAt<AtomicWorldData>(object, offset);
    // worldLink holds null pointers until the atomic joins a world, so it may be unlinked only
    // when a world is set.
    if (data->world) {
        engineLinkRemove(&data->worldLink);
        data->world = nullptr;
    }
    // The ties have to go before the atomic's memory does, since their records still point to it
    // and link into its list.
    tiesReleaseAll(&atomic->ties, false);
    atomic->object.sync = data->savedSync;
    return object;
}

void* clumpExtensionConstruct(void* object, std::int32_t offset, std::int32_t)
{
    auto* data = dataAt<ClumpWorldData>(object, offset);
    data->world = nullptr;
    WorldExtensionsModuleData* module = extensionsData();
    // Without module data the stamp falls back to 0, the value that extensionsOpen starts from.
    data->stamp = module ? module->clumpStamp : 0;
    return object;
}

// A clump destroyed while in a world leaves it with its members.
void* clumpExtensionDestruct(void* object, std::int32_t offset, std::int32_t)
{
    auto* data = dataAt<ClumpWorldData>(object, offset);
    if (data->world)
        worldDetachClump(data->world, static_cast<Clump*>(object));
    return object;
}

void* clumpExtensionCopy(void* destination, const void* source, std::int32_t offset, std::int32_t)
{
    // Only the source's world is read. The copy enters it through worldAddClump, and a source
    // outside any world leaves the copy outside as well.
    auto* from = dataAt<ClumpWorldData>(source, offset);
    if (from->world)
        worldAddClump(from->world, static_cast<Clump*>(destination));
    return destination;
}

void* lightExtensionConstruct(void* object, std::int32_t offset, std::int32_t)
{
    auto* light = static_cast<Light*>(object);
    auto* data = dataAt<LightWorldData>(object, offset);
    data->world = nullptr;
    // The same chaining as for atomics; lightExtensionDestruct puts the saved callback back.
    data->savedSync = light->object.sync;
    light->object.sync = lightTieSync;
    return object;
}

// A light destroyed while in a world leaves it.
void* lightExtensionDestruct(void* object, std::int32_t offset, std::int32_t)
{
    auto* light = static_cast<Light*>(object);
    auto* data = dataAt<LightWorldData>(object, offset);
    if (data->world) {
        // This link is a field of the light itself, whereas an atomic's world link lives in its
        // extension data.
        engineLinkRemove(&light->worldLink);
        data->world = nullptr;
    }
    tiesReleaseAll(&light->sectorTies, true);
    light->object.sync = data->savedSync;
    return object;
}

void* lightExtensionCopy(void* destination, const void* source, std::int32_t offset, std::int32_t)
{
    auto* from = dataAt<LightWorldData>(source, offset);
    if (from->world)
        worldAttachLight(from->world, static_cast<Light*>(destination));
    return destination;
}

// Bin meshes (0x50E) of geometries.
Stream* geometryMeshesRead(Stream* stream, std::int32_t length, void* object, std::int32_t, std::int32_t)
{
    auto* g = static_cast<Geometry*>(object);
    MeshHeader* header = binMeshStreamRead(stream, length, &g->materials, static_cast<std::uint32_t>(g->vertexCount),
                                           g->formatFlags & geometryNative);
    if (!header)
        return nullptr;
    // The old meshes are destroyed only after the new ones have been read, so a failed read leaves
    // g->meshes as it was.
    meshHeaderDestroy(g->meshes);
    g->meshes = header;
    return stream;
}

Stream* geometryMeshesWrite(Stream* stream, std::int32_t, const void* object, std::int32_t, std::int32_t)
{
    auto* g = static_cast<const Geometry*>(object);
    return binMeshStreamWrite(stream, g->meshes, &g->materials, g->formatFlags & geometryNative);
}

std::int32_t geometryMeshesSize(const void* object, std::int32_t, std::int32_t)
{
    auto* g = static_cast<const Geometry*>(object);
    return binMeshStreamSize(g->meshes, g->formatFlags & geometryNative);
}

// Bin meshes of world sectors, against the material list of their world.
Stream* sectorMeshesRead(Stream* stream, std::int32_t length, void* object, std::int32_t, std::int32_t)
{
    auto* sector = static_cast<WorldSector*>(object);
    SceneWorld* world = worldFromSector(sector);
    // The material list and the native flag both come from the world, so a sector outside any
    // world cannot read its meshes.
    if (!world) {
        chunkReadFailed();
        return nullptr;
    }
    MeshHeader* header = binMeshStreamRead(stream, length, &world->materials, sector->vertexCount,
                                           world->formatFlags & geometryNative);
    if (!header)
        return nullptr;
    meshHeaderDestroy(sector->meshes);
    sector->meshes = header;
    return stream;
}

Stream* sectorMeshesWrite(Stream* stream, std::int32_t, const void* object, std::int32_t, std::int32_t)
{
    auto* sector = static_cast<const WorldSector*>(object);
    SceneWorld* world = worldFromSector(sector);
    if (!world)
        return nullptr;
    return binMeshStreamWrite(stream, sector->meshes, &world->materials, world->formatFlags & geometryNative);
}

std::int32_t sectorMeshesSize(const void* object, std::int32_t, std::int32_t)
{
    auto* sector = static_cast<const WorldSector*>(object);
    SceneWorld* world = worldFromSector(sector);
    // A sector without a world reports 0 bytes, in step with sectorMeshesWrite, which returns null
    // for it.
    return world ? binMeshStreamSize(sector->meshes, world->formatFlags & geometryNative) : 0;
}

// Native data (0x510): the whole struct chunk is read and checked before
// the pipelines make anything from it.
Stream* nativeRead(Stream* stream, std::int32_t length, void* owner, bool sector, const MaterialList* list,
                   bool native, ResourceEntry** slot)
{
    // An owner that is not native takes nothing from the stream, and this still counts as success.
    if (!native)
        return stream;
    std::uint32_t type, structLength, version;
    // The length is tested first because the unsigned subtraction below would wrap for a length
    // smaller than the header. A negative length fails here too.
    if (length < static_cast<std::int32_t>(chunkHeaderSize) ||
        !streamReadChunkHeader(stream, &type, &structLength, &version, nullptr)) {
        chunkReadFailed();
        return nullptr;
    }
    // At least 12 bytes are needed because four fields are read without further checks: platform
    // at 0, block size at 4, serial at 8 and mesh count at 10. All of this is tested before
    // structLength sets the size of an allocation.
    if (type != chunkStruct || !chunkVersionAccepted(version) ||
        structLength > static_cast<std::uint32_t>(length) - chunkHeaderSize || structLength < 12 ||
        !chunkStreamHolds(stream, structLength)) {
        chunkReadFailed();
        return nullptr;
    }
    auto* bytes = static_cast<std::uint8_t*>(engineAlloc(structLength, hintNative));
    if (!bytes) {
        errorPostCode(nativeDataPluginId, errorOutOfMemory);
        return nullptr;
    }
    NativeMeshInstance* meshes = nullptr;
    std::uint16_t* indices = nullptr;
    // Captures by reference, so it frees whatever the three pointers hold at the moment of
    // failure.
    auto fail = [&]() -> Stream* {
        engineFree(bytes);
        engineFree(meshes);
        engineFree(indices);
        chunkReadFailed();
        return nullptr;
    };
    if (streamReadBytes(stream, bytes, structLength) != structLength)
        return fail();
    std::uint32_t platform = readLE32(bytes);
    // The block size counts from byte 8. One mesh gives 4 + 44 = 48, so the mesh data starts at
    // byte 8 + 48 = 56.
    std::uint32_t blockSize = readLE32(bytes + 4);
    std::uint16_t meshCount = readLE16(bytes + 10);
    // The block is the serial, the count and one instance record per mesh.
    if (platform != nativeDataPlatformD3D8 || blockSize != 4 + nativeMeshInstanceSize * meshCount ||
        8 + static_cast<std::uint64_t>(blockSize) > structLength)
        return fail();
    // A first pass adds up the index counts in 64 bits, so that large counts cannot wrap. At 2
    // bytes per index the total must fit in the chunk, which also limits the index allocation
    // below.
    std::uint64_t indexTotal = 0;
    for (std::uint32_t i = 0; i < meshCount; ++i)
        indexTotal += readLE32(bytes + 12 + nativeMeshInstanceSize * i + 12);
    if (indexTotal * 2 > structLength)
        return fail();
    // The extra element keeps both requests above zero when there are no meshes or no indices, so
    // a null result can be taken as a failure.
    meshes = static_cast<NativeMeshInstance*>(engineAlloc(sizeof(NativeMeshInstance) * (meshCount + 1u), hintNative));
    indices = static_cast<std::uint16_t*>(engineAlloc(sizeof(std::uint16_t) * (indexTotal + 1), hintNative));
    if (!meshes || !indices)
        return fail();
    // Read position in the chunk, starting behind the instance records. It never passes
    // structLength, so the subtraction in the size test below cannot wrap.
    std::uint64_t at = 8 + static_cast<std::uint64_t>(blockSize);
    std::uint16_t* nextIndex = indices;
    // Each mesh's data is its indices followed by its vertices. One mesh with 3 indices and 3
    // vertices of stride 24 has indices in bytes 56 to 61 and vertices in bytes 62 to 133, so the
    // chunk must be exactly 134 bytes long.
    for (std::uint32_t i = 0; i < meshCount; ++i) {
        const std::uint8_t* r = bytes + 12 + nativeMeshInstanceSize * i;
        NativeMeshInstance& m = meshes[i];
        m.firstVertex = readLE32(r);
        m.stride = readLE32(r + 4);
        m.vertexCount = readLE32(r + 8);
        m.indexCount = readLE32(r + 12);
        m.material = materialListGetMaterial(list, readLEInt32(r + 16));
        m.vertexFormat = readLE32(r + 20);
        m.primitiveType = readLE32(r + 24);
        m.baseVertex = readLE32(r + 36);
        std::memcpy(m.flags, r + 40, 3);
        std::uint64_t indexBytes = 2 * static_cast<std::uint64_t>(m.indexCount);
        std::uint64_t vertexBytes = static_cast<std::uint64_t>(m.vertexCount) * m.stride;
        // The vertex count is tested before the sum because it keeps the sum from overflowing.
        // 0x10000 vertices are as many as a 16-bit index can reach. A material index that yields
        // no material fails the read.
        if (!m.material || m.vertexCount > 0x10000 || indexBytes + vertexBytes > structLength - at)
            return fail();
        // Indices are relative to their own mesh, so each is compared with that mesh's vertex
        // count. A mesh without vertices can therefore have no indices.
        for (std::uint32_t k = 0; k < m.indexCount; ++k) {
            nextIndex[k] = readLE16(bytes + at + 2 * k);
            if (nextIndex[k] >= m.vertexCount)
                return fail();
        }
        m.indices = nextIndex;
        nextIndex += m.indexCount;
        at += indexBytes;
        // The vertices are not copied. The pointer leads into bytes, which must stay allocated
        // until the hook has returned.
        m.vertices = bytes + at;
        at += vertexBytes;
    }
    // Nothing may follow the meshes' data.
    if (at != structLength)
        return fail();
    NativeData data{readLE16(bytes + 8), meshCount, meshes};
    // Tested only after the whole chunk has passed, so a malformed chunk is reported as a failed
    // read even when no hook is installed.
    if (!nativeHooks.instance) {
        engineFree(bytes);
        engineFree(meshes);
        engineFree(indices);
        errorPostCode(nativeDataPluginId, errorNoAnswer);
        return nullptr;
    }
    // The owner's earlier instanced data is given up before the hook runs and is not restored if
    // the hook fails.
    if (*slot)
        resourceEntryRelease(*slot);
    // The mesh array, the indices and the vertices are freed right after this call, so the hook
    // must copy whatever it wants to keep.
    bool made = nativeHooks.instance(owner, sector, &data, slot);
    engineFree(bytes);
    engineFree(meshes);
    engineFree(indices);
    if (!made) {
        chunkReadFailed();
        return nullptr;
    }
    return stream;
}

Stream* geometryNativeRead(Stream* stream, std::int32_t length, void* object, std::int32_t, std::int32_t)
{
    auto* g = static_cast<Geometry*>(object);
    return nativeRead(stream, length, g, false, &g->materials, g->formatFlags & geometryNative, &g->instancedData);
}

Stream* geometryNativeWrite(Stream* stream, std::int32_t, const void* object, std::int32_t, std::int32_t)
{
    return nativeHooks.write ? nativeHooks.write(stream, object, false) : nullptr;
}

std::int32_t geometryNativeSize(const void* object, std::int32_t, std::int32_t)
{
    auto* g = static_cast<const Geometry*>(object);
    // Both hooks are required, so that no size is announced that geometryNativeWrite could not
    // follow with data.
    if (!(g->formatFlags & geometryNative) || !nativeHooks.size || !nativeHooks.write)
        return 0;
    return nativeHooks.size(object, false);
}

Stream* sectorNativeRead(Stream* stream, std::int32_t length, void* object, std::int32_t, std::int32_t)
{
    auto* sector = static_cast<WorldSector*>(object);
    SceneWorld* world = worldFromSector(sector);
    if (!world) {
        chunkReadFailed();
        return nullptr;
    }
    return nativeRead(stream, length, sector, true, &world->materials, world->formatFlags & geometryNative,
                      &sector->instancedData);
}

Stream* sectorNativeWrite(Stream* stream, std::int32_t, const void* object, std::int32_t, std::int32_t)
{
    return nativeHooks.write ? nativeHooks.write(stream, object, true) : nullptr;
}

std::int32_t sectorNativeSize(const void* object, std::int32_t, std::int32_t)
{
    auto* sector = static_cast<const WorldSector*>(object);
    SceneWorld* world = worldFromSector(sector);
    // Whether a sector is native is decided by its world's format flags, so a sector without a
    // world has no native data to write.
    if (!world || !(world->formatFlags & geometryNative) || !nativeHooks.size || !nativeHooks.write)
        return 0;
    return nativeHooks.size(object, true);
}

// One row of the table in worldPluginAttach. The size is the engine data the module asks for, 0
// where it asks for none.
struct EngineModule {
    std::int32_t size;
    std::uint32_t id;
    PluginConstructor open;
    PluginDestructor close;
};

}  // namespace

// objectLink is not the first field, so its offset has to be subtracted. With 4-byte pointers that
// is 8 for sectorLink plus 4 for object, 12 in all. tieFromSectorLink needs only a cast because
// sectorLink comes first.
TieRecord* tieFromObjectLink(EngineLink* link)
{
    return reinterpret_cast<TieRecord*>(reinterpret_cast<char*>(link) - offsetof(TieRecord, objectLink));
}

void tieRelease(TieRecord* tie, bool light)
{
    engineLinkRemove(&tie->sectorLink);
    engineLinkRemove(&tie->objectLink);
    // The links are cut first, because a record given back may be reused. Without a list the tie
    // is only unlinked.
    if (FreeList* list = tieList(light))
        renderEngine->freeListFreeFunc(list, tie);
}

// The head belongs to a circular list that is empty when it points to itself. A null next marks a
// head not yet set up, which is made an empty list. Each release unlinks the first tie, so the
// loop ends although it keeps reading the same field.
void tiesReleaseAll(EngineLink* objectTies, bool lights)
{
    if (!objectTies->next)
        engineLinkInit(objectTies);
    while (objectTies->next != objectTies)
        tieRelease(tieFromObjectLink(objectTies->next), lights);
}

// Null for a null atomic or before registration, so outside callers must test the result. The
// light and clump accessors follow the same rule.
AtomicWorldData* atomicWorldData(const Atomic* atomic)
{
    return atomicDataOffset < 0 || !atomic ? nullptr : dataAt<AtomicWorldData>(atomic, atomicDataOffset);
}

LightWorldData* lightWorldData(const Light* light)
{
    return lightDataOffset < 0 || !light ? nullptr : dataAt<LightWorldData>(light, lightDataOffset);
}

ClumpWorldData* clumpWorldData(const Clump* clump)
{
    return clumpDataOffset < 0 || !clump ? nullptr : dataAt<ClumpWorldData>(clump, clumpDataOffset);
}

Atomic* atomicUpdateTies(Atomic* atomic)
{
    tiesReleaseAll(&atomic->ties, false);
    AtomicWorldData* data = atomicWorldData(atomic);
    if (!data || !data->world)
        return atomic;
    const BoundingSphere* s = atomicGetWorldBoundingSphere(atomic);
    // The upper corner comes first, then the lower. Centre (10, 0, 5) with radius 2 gives (12, 2,
    // 7) and (8, -2, 3). The box encloses the sphere, so the atomic may be tied to a leaf that
    // only a corner of the box reaches.
    BoundingBox box{{s->centre.x + s->radius, s->centre.y + s->radius, s->centre.z + s->radius},
                    {s->centre.x - s->radius, s->centre.y - s->radius, s->centre.z - s->radius}};
    return tieBox(data->world, box, atomic, &atomic->ties, false) ? atomic : nullptr;
}

Light* lightUpdateTies(Light* light)
{
    tiesReleaseAll(&light->sectorTies, true);
    LightWorldData* data = lightWorldData(light);
    if (!data || !data->world || !lightIsLocal(light) || !light->object.parent)
        return light;
    // The position is the frame's, which is why a light without a parent has already returned
    // above.
    const Vector3& p = frameGetWorldMatrix(light->object.parent)->position;
    float r = light->radius;
    BoundingBox box{{p.x + r, p.y + r, p.z + r}, {p.x - r, p.y - r, p.z - r}};
    return tieBox(data->world, box, light, &light->sectorTies, true) ? light : nullptr;
}

void worldSetNativeDataHooks(const NativeDataHooks* hooks)
{
    // The struct is copied, so the caller's own need not outlive the call. Passing null clears all
    // hooks.
    nativeHooks = hooks ? *hooks : NativeDataHooks{};
}

bool worldPluginAttach()
{
    // Rows are registered from top to bottom. The first failure ends the attach, and the rows
    // before it stay registered.
    const EngineModule modules[] = {
        {sizeof(MaterialModuleData), materialModuleId, materialModuleOpen, materialModuleClose},
        {sizeof(BinMeshModuleData), binMeshModuleId, binMeshModuleOpen, binMeshModuleClose},
        {sizeof(std::uint32_t), geometryModuleId, geometryModuleOpen, geometryModuleClose},
        {sizeof(AtomicModuleData), atomicModuleId, atomicModuleOpen, atomicModuleClose},
        {sizeof(LightModuleData), lightModuleId, lightModuleOpen, lightModuleClose},
        {0, sectorModuleId, sectorModuleOpen, sectorModuleClose},
        {sizeof(WorldModuleData), worldModuleId, worldModuleOpen, worldModuleClose},
        {0, worldCounterModuleId, worldCounterModuleOpen, worldCounterModuleClose},
    };
    for (const EngineModule& m : modules)
        if (renderEngineRegisterPlugin(m.size, m.id, m.open, m.close) < 0)
            return false;
    return worldPluginAttachExtensions();
}

bool worldPluginAttachExtensions()
{
    // The registration result is only tested for failure. The offset itself arrives later, as an
    // argument to extensionsOpen.
    extensionsOffset = -1;
    if (renderEngineRegisterPlugin(sizeof(WorldExtensionsModuleData), worldExtensionsPluginId, extensionsOpen,
                                   extensionsClose) < 0)
        return false;
    if (!worldCameraRegisterExtension(worldExtensionsPluginId))
        return false;
    // Atomics get no copy callback, unlike clumps and lights, so this extension does not bring a
    // copied atomic into its source's world.
    atomicDataOffset = atomicRegisterPlugin(sizeof(AtomicWorldData), worldExtensionsPluginId,
                                            atomicExtensionConstruct, atomicExtensionDestruct, nullptr);
    if (atomicDataOffset < 0)
        return false;
    clumpDataOffset = clumpRegisterPlugin(sizeof(ClumpWorldData), worldExtensionsPluginId, clumpExtensionConstruct,
                                          clumpExtensionDestruct, clumpExtensionCopy);
    if (clumpDataOffset < 0)
        return false;
    lightDataOffset = lightRegisterPlugin(sizeof(LightWorldData), worldExtensionsPluginId, lightExtensionConstruct,
                                          lightExtensionDestruct, lightExtensionCopy);
    if (lightDataOffset < 0)
        return false;

    // Pairs the two registration functions of one object type with a plug-in id and its stream
    // callbacks, so that a single loop can serve four object types.
    struct Stream3 {
        std::int32_t (*add)(std::int32_t, std::uint32_t, PluginConstructor, PluginDestructor, PluginCopy);
        std::int32_t (*stream)(std::uint32_t, PluginStreamRead, PluginStreamWrite, PluginStreamSize);
        std::uint32_t id;
        PluginStreamRead read;
        PluginStreamWrite write;
        PluginStreamSize size;
    };
    const Stream3 streams[] = {
        {geometryRegisterPlugin, geometryRegisterPluginStream, binMeshPluginId, geometryMeshesRead,
         geometryMeshesWrite, geometryMeshesSize},
        {geometryRegisterPlugin, geometryRegisterPluginStream, nativeDataPluginId, geometryNativeRead,
         geometryNativeWrite, geometryNativeSize},
        {sectorRegisterPlugin, sectorRegisterPluginStream, binMeshPluginId, sectorMeshesRead, sectorMeshesWrite,
         sectorMeshesSize},
        {sectorRegisterPlugin, sectorRegisterPluginStream, nativeDataPluginId, sectorNativeRead, sectorNativeWrite,
         sectorNativeSize},
        {atomicRegisterPlugin, atomicRegisterPluginStream, rightToRenderPluginId, atomicRightsStreamRead,
         atomicRightsStreamWrite, atomicRightsStreamSize},
        {worldRegisterPlugin, worldRegisterPluginStream, rightToRenderPluginId, worldRightsStreamRead,
         worldRightsStreamWrite, worldRightsStreamSize},
        {sectorRegisterPlugin, sectorRegisterPluginStream, rightToRenderPluginId, sectorRightsStreamRead,
         sectorRightsStreamWrite, sectorRightsStreamSize},
        {materialRegisterPlugin, materialRegisterPluginStream, rightToRenderPluginId, materialRightsStreamRead,
         materialRightsStreamWrite, materialRightsStreamSize},
    };
    for (const Stream3& s : streams) {
        // The plug-in is added before its stream callbacks. Size 0 adds no bytes to the object;
        // bin meshes and native data are kept in the object's own meshes and instancedData fields.
        if (s.add(0, s.id, nullptr, nullptr, nullptr) < 0)
            return false;
        if (s.stream(s.id, s.read, s.write, s.size) < 0)
            return false;
    }
    if (!clumpRegisterLightCameraExtensions())
        return false;
    // Level of detail is an atomic extension that no plug-in of its own
    // registers: it joins with the atomics.
    if (!lodPluginAttach())
        return false;
    // Having no driver, or one without an attachLights function, counts as success.
    const RenderDriver* driver = renderEngineGetDriver();
    return !driver || !driver->attachLights || driver->attachLights();
}
