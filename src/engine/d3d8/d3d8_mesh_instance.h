// Instanced meshes for the Direct3D 8 pipelines. A bin-mesh header becomes
// one block of instanced data: the header's serial and mesh count, then one
// MeshInstance per mesh (an index buffer of its indices, a vertex range, the
// primitive type and the material). The block lives in the resource arena,
// or in engine memory for data that cannot be made again. The default render
// callback draws it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/resource_arena.h"
#include "platform/d3d8/d3d8.h"

struct Material;
struct Mesh;
struct MeshHeader;
struct PipelineNode;

// Module id of the pipelines: their errors and allocation hints carry it.
constexpr std::uint32_t d3d8PipelinesModuleId = 0x50D;

struct MeshInstance {
    std::uint32_t firstVertex;  // within the geometry or sector
    std::uint32_t stride;
    std::uint32_t vertexCount;
    std::uint32_t indexCount;
    Material* material;
    std::uint32_t vertexShader;   // a vertex format code, or a shader handle (bit 0 set)
    std::uint32_t primitiveType;  // D3DPRIMITIVETYPE
    IDirect3DIndexBuffer8* indexBuffer;  // null for an unindexed header
    IDirect3DVertexBuffer8* vertexBuffer;
    std::uint32_t baseVertex;
    std::uint8_t vertexAlpha;  // some vertex has alpha below 255
    std::uint8_t pooled;       // the vertices are a range of the shared buffers
    std::uint8_t remapped;     // only the vertices the indices use, in order of first use
    std::uint8_t borrowed;     // the vertices are room in the dynamic ring, good for one draw
};

struct InstancedData {
    std::uint16_t serial;  // of the mesh header it was made from
    std::uint16_t meshCount;
};

// The instances follow the header, aligned for their pointers.
constexpr std::size_t instancedMeshesOffset = 8;

inline InstancedData* instancedData(ResourceEntry* entry)
{
    return static_cast<InstancedData*>(resourceEntryData(entry));
}
inline MeshInstance* instancedMeshes(ResourceEntry* entry)
{
    return reinterpret_cast<MeshInstance*>(reinterpret_cast<char*>(resourceEntryData(entry)) +
                                           instancedMeshesOffset);
}
constexpr std::size_t instancedDataSize(std::uint32_t meshCount)
{
    return instancedMeshesOffset + sizeof(MeshInstance) * meshCount;
}

// Fills the vertex side of one instance; reinstance is true when refilling
// instanced data that already exists. False fails the instancing.
using MeshInstanceCallback = bool (*)(void* object, MeshInstance* instance, bool reinstance);
// Refills instanced data whose object changed.
using MeshReinstanceCallback = bool (*)(void* object, ResourceEntry* data, const MeshHeader* header,
                                        MeshInstanceCallback instance);
// Chooses the lights for the object.
using MeshLightingCallback = void (*)(void* object);
// Draws the instanced data. Kind 1 is an atomic, anything else a world
// sector; flags are the geometry's or world's format flags.
using MeshRenderCallback = void (*)(ResourceEntry* data, void* object, std::uint8_t kind, std::uint32_t flags);

// The private data of an all-in-one pipeline node.
struct AllInOneNodeData {
    MeshInstanceCallback instance;
    MeshReinstanceCallback reinstance;
    MeshLightingCallback lighting;
    MeshRenderCallback render;
};

constexpr std::uint8_t meshRenderAtomic = 1;
constexpr std::uint8_t meshRenderSector = 255;


// Instanced data for the header, stored in the slot: one instance per mesh,
// with its index buffer made and filled, then the callback called on it.
// Without ownAllocation the block is a resource-arena entry; with it, engine
// memory that only its owner releases. Null, with the slot cleared and
// nothing kept, when a buffer cannot be made or the callback fails.
ResourceEntry* meshInstanceCreate(void* object, ResourceEntry** slot, const MeshHeader* header,
                                  MeshInstanceCallback callback, bool ownAllocation);
// Calls back with reinstance true for each mesh in order; false as soon as
// one fails.
bool meshInstanceForAll(void* object, ResourceEntry* data, MeshInstanceCallback callback);
// The destroy callback of instanced data: index buffers released, vertex
// ranges given back.
void meshInstanceDestroy(ResourceEntry* data);
// Vertex room for the instance's vertex count at its stride (vertexShader
// holds the format): a range of the shared buffers, or a dynamic buffer of
// its own. What it had before is given back first. False when none can be
// had.
bool meshInstanceObtainVertices(MeshInstance* instance, bool pooled);
// Gives back the instance's vertex room (a range to the buffer manager, a
// buffer of its own released, ring room simply forgotten).
void meshInstanceGiveBackVertices(MeshInstance* instance);
// Its vertices locked for writing; a buffer of its own may be discarded.
BYTE* meshInstanceLockVertices(MeshInstance* instance, bool discard);
void meshInstanceSetRenderCallback(PipelineNode* node, MeshRenderCallback callback);
// The default render callback; an atomic outside the view draws nothing.
void meshInstanceRender(ResourceEntry* data, void* object, std::uint8_t kind, std::uint32_t flags);
// Device clipping off when the atomic's sphere or the sector's box lies
// wholly inside the camera's frustum, on otherwise (and for no object).
void meshInstanceSetClipping(void* object, std::uint8_t kind);
// An atomic whose sphere lies wholly beyond a plane of the current camera's
// frustum: objects the game draws itself reach the render callbacks without
// the world's test. False for a sector, no object or no camera.
bool meshInstanceOutsideView(void* object, std::uint8_t kind);

// The indices an instance's index buffer is filled with: the mesh's, less
// the minimum; a triangle list whose first triangle names no vertex 0 has its
// triangles sorted by their indices, smallest first. out holds the mesh's
// index count.
void meshInstanceIndices(const Mesh* mesh, D3DPRIMITIVETYPE type, std::uint32_t minIndex, std::uint16_t* out);
