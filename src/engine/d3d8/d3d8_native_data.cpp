// Native data (stream extension 0x510): instanced data stored in a file as
// Direct3D 8 buffers. The world library reads and checks the chunk; here it
// becomes index and vertex buffers, and instanced data is written back.
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_mesh_instance.h"
#include "engine/d3d8/d3d8_pipelines.h"
#include "engine/d3d8/d3d8_vertex_buffers.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"

namespace {

// The low sixteen bits are d3d8PipelinesModuleId (0x50D).
constexpr std::uint32_t hintNative = 0x3050D;

// The block as the chunk holds it: serial, count, one record per mesh.
std::uint32_t blockSize(std::uint32_t meshCount)
{
    return 4 + nativeMeshInstanceSize * meshCount;
}

// The sector flag is the only thing that tells what the untyped owner is. Passing the wrong flag
// would read a Geometry as a WorldSector or the reverse.
ResourceEntry* instancedOf(const void* owner, bool sector)
{
    return sector ? static_cast<const WorldSector*>(owner)->instancedData
                  : static_cast<const Geometry*>(owner)->instancedData;
}

// A geometry carries its own materials, while a sector uses the list of the world it belongs to.
// Null when no world is found for the sector, and nativeWrite then refuses to write.
const MaterialList* materialsOf(const void* owner, bool sector)
{
    if (!sector)
        return &static_cast<const Geometry*>(owner)->materials;
    SceneWorld* world = worldFromSector(static_cast<const WorldSector*>(owner));
    return world ? &world->materials : nullptr;
}

// Fills one zeroed instance from its stored record: the plain values first, then the index buffer,
// then the vertices. Stride, count and format must be set before meshInstanceObtainVertices, which
// sizes the vertex room from them. On failure, buffers already made stay in the instance, and
// nativeInstance frees them by releasing the whole entry.
bool fillMesh(MeshInstance& m, const NativeMeshInstance& from, bool pooled)
{
    // The chunk's vertices must be what their format says: a format code
    // whose stride is the one stored, and a primitive the device knows.
    if ((from.vertexFormat & 1) || from.vertexFormat > 0xFFFF || from.primitiveType < D3DPT_POINTLIST ||
        from.primitiveType > D3DPT_TRIANGLEFAN || (from.vertexCount > 0 && from.stride != vertexFormatStride(from.vertexFormat)))
        return false;
    // The stored base vertex and pooled flag are not copied: they tell where the vertices lay when
    // the file was written. The place here comes from meshInstanceObtainVertices.
    m.firstVertex = from.firstVertex;
    m.stride = from.stride;
    m.vertexCount = from.vertexCount;
    m.indexCount = from.indexCount;
    m.material = from.material;
    m.vertexShader = from.vertexFormat;
    m.primitiveType = from.primitiveType;
    m.vertexAlpha = from.flags[0];
    m.remapped = from.flags[2];
    if (m.indexCount > 0) {
        BYTE* locked = nullptr;
        if (!d3d8CreateIndexBuffer(m.indexCount, &m.indexBuffer)) {
            // The destroy callback releases index buffers, so nothing the failed call may have
            // left here can stay.
            m.indexBuffer = nullptr;
            errorPostCode(d3d8PipelinesModuleId, errorOutOfMemory);
            return false;
        }
        // Indices are 16 bits wide, so sizes in bytes are twice the count: 300 indices lock 600
        // bytes.
        if (FAILED(m.indexBuffer->Lock(0, m.indexCount * 2, &locked, D3DLOCK_NOSYSLOCK))) {
            errorPostCode(d3d8PipelinesModuleId, errorOutOfMemory);
            return false;
        }
        std::memcpy(locked, from.indices, std::size_t{m.indexCount} * 2);
        m.indexBuffer->Unlock();
    }
    if (!meshInstanceObtainVertices(&m, pooled))
        return false;
    // Success without a buffer means there is nowhere to copy vertices to, and the mesh counts as
    // done.
    if (!m.vertexBuffer)
        return true;
    // Only a buffer of its own is discarded. A pooled range shares its buffer with other
    // instances, whose vertices a discard would lose.
    BYTE* locked = meshInstanceLockVertices(&m, !m.pooled);
    if (!locked)
        return false;
    std::memcpy(locked, from.vertices, std::size_t{m.vertexCount} * m.stride);
    m.vertexBuffer->Unlock();
    return true;
}

// Kept in engine memory rather than the resource arena: evicted, it could
// never be made again.
bool nativeInstance(void* owner, bool sector, const NativeData* data, ResourceEntry** slot)
{
    // One allocation holds the entry and, behind it, the header and the instances.
    const std::size_t size = instancedDataSize(data->meshCount);
    auto* entry = static_cast<ResourceEntry*>(engineAlloc(sizeof(ResourceEntry) + size, hintNative));
    if (!entry) {
        *slot = nullptr;
        errorPostCode(d3d8PipelinesModuleId, errorOutOfMemory);
        return false;
    }
    *entry = ResourceEntry{{nullptr, nullptr}, size, owner, slot, meshInstanceDestroy};
    *slot = entry;
    // Zeroed before any mesh is filled: if the second of five meshes fails, the destroy callback
    // finds null buffers in the three never reached.
    std::memset(resourceEntryData(entry), 0, size);
    instancedData(entry)->serial = data->serial;
    instancedData(entry)->meshCount = data->meshCount;
    // Sectors, and geometries with fewer than two morph targets, ask for a range of the shared
    // buffers; other geometries ask for dynamic buffers of their own.
    const bool pooled = sector || static_cast<Geometry*>(owner)->morphTargetCount < 2;
    MeshInstance* meshes = instancedMeshes(entry);
    for (std::uint32_t i = 0; i < data->meshCount; ++i) {
        if (!fillMesh(meshes[i], data->meshes[i], pooled)) {
            resourceEntryRelease(entry);
            return false;
        }
    }
    return true;
}

// Payload of the struct chunk: 8 bytes for platform and block size, the block, then the indices
// and vertices of each mesh. It goes into the chunk header, so it must equal what nativeWrite puts
// out. A mesh of 36 indices and 24 vertices at stride 32 adds 72 + 768 = 840 bytes.
std::uint64_t structSize(ResourceEntry* entry)
{
    std::uint64_t size = 8 + blockSize(instancedData(entry)->meshCount);
    const MeshInstance* meshes = instancedMeshes(entry);
    for (std::uint32_t i = 0; i < instancedData(entry)->meshCount; ++i)
        size += 2 * std::uint64_t{meshes[i].indexCount} + std::uint64_t{meshes[i].vertexCount} * meshes[i].stride;
    return size;
}

// Size with the chunk header included; 0 when there is no instanced data, -1 when the total does
// not fit a signed 32-bit value.
std::int32_t nativeSize(const void* owner, bool sector)
{
    ResourceEntry* entry = instancedOf(owner, sector);
    if (!entry)
        return 0;
    std::uint64_t size = chunkHeaderSize + structSize(entry);
    return size > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(size);
}

void le32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The buffer's bytes, read back through a lock.
template <typename Buffer>
bool copyOut(Stream* stream, Buffer* buffer, UINT offset, UINT size)
{
    // Tested before the buffer, because an unindexed mesh has no index buffer and that is no
    // error. Direct3D would also take a lock of size 0 as the whole buffer.
    if (size == 0)
        return true;
    if (!buffer)
        return false;
    BYTE* locked = nullptr;
    if (FAILED(buffer->Lock(offset, size, &locked, D3DLOCK_NOSYSLOCK)))
        return false;
    // The result is kept until after the unlock, so a failed write does not leave the buffer
    // locked.
    bool written = streamWriteBytes(stream, locked, size) != nullptr;
    buffer->Unlock();
    return written;
}

// Writes the chunk header, a 12-byte head, the records of all meshes, and then for each mesh its
// indices followed by its vertices. Null on failure, when part of the chunk may already be in the
// stream.
Stream* nativeWrite(Stream* stream, const void* owner, bool sector)
{
    ResourceEntry* entry = instancedOf(owner, sector);
    const MaterialList* materials = materialsOf(owner, sector);
    if (!entry || !materials)
        return nullptr;
    const std::uint32_t meshCount = instancedData(entry)->meshCount;
    const std::uint32_t block = blockSize(meshCount);
    if (!streamWriteChunkHeader(stream, chunkStruct, static_cast<std::uint32_t>(structSize(entry)),
                                chunkVersionCurrent, chunkBuildCurrent))
        return nullptr;
    // Platform and block size take the first 8 bytes. The last 4, serial and mesh count, already
    // belong to the block, which is why blockSize counts them.
    std::uint8_t head[12];
    le32(head, nativeDataPlatformD3D8);
    le32(head + 4, block);
    head[8] = static_cast<std::uint8_t>(instancedData(entry)->serial);
    head[9] = static_cast<std::uint8_t>(instancedData(entry)->serial >> 8);
    head[10] = static_cast<std::uint8_t>(meshCount);
    head[11] = static_cast<std::uint8_t>(meshCount >> 8);
    if (!streamWriteBytes(stream, head, sizeof head))
        return nullptr;
    const MeshInstance* meshes = instancedMeshes(entry);
    for (std::uint32_t i = 0; i < meshCount; ++i) {
        const MeshInstance& m = meshes[i];
        // Buffer pointers mean nothing in a file: they are written as 0.
        std::uint8_t record[nativeMeshInstanceSize] = {};
        le32(record, m.firstVertex);
        le32(record + 4, m.stride);
        le32(record + 8, m.vertexCount);
        le32(record + 12, m.indexCount);
        // The material pointer is stored as its index in the owner's material list.
        le32(record + 16, static_cast<std::uint32_t>(materialListFindMaterialIndex(materials, m.material)));
        le32(record + 20, m.vertexShader);
        le32(record + 24, m.primitiveType);
        le32(record + 36, m.baseVertex);
        record[40] = m.vertexAlpha;
        record[41] = m.pooled;
        record[42] = m.remapped;
        if (!streamWriteBytes(stream, record, sizeof record))
            return nullptr;
    }
    for (std::uint32_t i = 0; i < meshCount; ++i) {
        const MeshInstance& m = meshes[i];
        // Pooled vertices start baseVertex strides into the shared buffer: base 100 at stride 32
        // is byte 3200.
        UINT offset = m.pooled ? m.baseVertex * m.stride : 0;
        if (!copyOut(stream, m.indexBuffer, 0, m.indexCount * 2) ||
            !copyOut(stream, m.vertexBuffer, offset, m.vertexCount * m.stride))
            return nullptr;
    }
    return stream;
}

}  // namespace

// Hands the world library the functions that make, measure and write native data.
void d3d8NativeDataInstall()
{
    const NativeDataHooks hooks{nativeInstance, nativeSize, nativeWrite};
    worldSetNativeDataHooks(&hooks);
}
