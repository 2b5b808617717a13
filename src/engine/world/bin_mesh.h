// Bin meshes: the triangles of a geometry or a world sector regrouped into
// meshes, one per material, each a run of 16-bit vertex indices drawn as one
// primitive. The module (engine plug-in 0x502) numbers the headers it makes,
// maps mesh flags to primitive types and back, and keeps the mesh builders
// that geometry and world editing fill triangle by triangle. The stream
// extension 0x50E saves a header in the extension chunk of its owner.
#pragma once

#include <cstdint>

#include "engine/core/memory.h"
#include "engine/core/primitive.h"

struct Stream;
struct Material;
struct MaterialList;

constexpr std::uint32_t binMeshModuleId = 0x502;
constexpr std::uint32_t binMeshPluginId = 0x50E;

// Header flags; 0 is a triangle list.
constexpr std::uint32_t meshFlagTriangleStrip = 0x01;
constexpr std::uint32_t meshFlagTriangleFan = 0x02;
constexpr std::uint32_t meshFlagLineList = 0x04;
constexpr std::uint32_t meshFlagPolyLine = 0x08;
constexpr std::uint32_t meshFlagPointList = 0x10;
constexpr std::uint32_t meshFlagUnindexed = 0x100;  // the meshes carry no index arrays

struct Mesh {
    std::uint16_t* indices;
    std::uint32_t indexCount;
    Material* material;  // not counted as a reference
};

// One allocation: the header, its meshes, then their indices.
struct MeshHeader {
    std::uint32_t flags;
    std::uint16_t meshCount;
    std::uint16_t serial;  // instanced data made from another serial is stale
    std::uint32_t totalIndices;
    std::uint32_t firstMeshOffset;  // after the header; 0
};
static_assert(sizeof(MeshHeader) == 16);

inline Mesh* meshHeaderMeshes(MeshHeader* header)
{
    return reinterpret_cast<Mesh*>(header + 1);
}
inline const Mesh* meshHeaderMeshes(const MeshHeader* header)
{
    return reinterpret_cast<const Mesh*>(header + 1);
}

// Stands for a mesh set without triangles; never freed.
extern MeshHeader meshHeaderEmpty;

// A triangle for the builders: three vertex indices, its material and four
// grouping keys (material index, texture group, raster group, pipeline
// group) that order the meshes.
struct MeshBuilderEntry {
    std::uint16_t vertex[3];
    Material* material;
    std::uint16_t key[4];
};

struct MeshBuilder {
    std::uint32_t capacity;
    std::uint32_t count;
    MeshBuilderEntry* entries;
};

struct BinMeshModuleData {
    FreeList* builders;
    std::uint16_t serial;  // the next header's serial
    std::uint8_t primitiveTypeByFlags[256];  // by flags & 0xFF
    std::uint8_t flagsByPrimitiveType[7];    // by type 1 to 6
};
void* binMeshModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* binMeshModuleClose(void* instance, std::int32_t offset, std::int32_t size);

// The next header serial (the counter then moves on); 0 while the module is
// closed.
std::uint16_t binMeshNextSerial();
// 0 for flags that name no primitive.
std::uint8_t meshPrimitiveTypeFromFlags(std::uint32_t flags);
std::uint32_t meshFlagsFromPrimitiveType(std::uint8_t type);

// Null with the memory error on failure; a capacity of 0 allocates no entries.
MeshBuilder* meshBuilderCreate(std::uint32_t capacity);
// Grows a full builder by exactly one entry; null with the memory error when
// it cannot.
MeshBuilder* meshBuilderAddTriangle(MeshBuilder* builder, Material* material, std::uint16_t i0, std::uint16_t i1,
                                    std::uint16_t i2, std::uint16_t key0, std::uint16_t key1, std::uint16_t key2,
                                    std::uint16_t key3);
bool meshBuilderDestroy(MeshBuilder* builder);

// Frees the header unless it is the shared empty one; true.
bool meshHeaderDestroy(MeshHeader* header);
// Calls back for each mesh in order until a callback returns null; returns
// the header.
using MeshCallback = Mesh* (*)(Mesh* mesh, MeshHeader* header, void* data);
MeshHeader* meshHeaderForAllMeshes(MeshHeader* header, MeshCallback callback, void* data);
// vertexCount = max - min + 1 and the minimum; both 0 for no indices.
void meshIndexRange(const std::uint16_t* indices, std::uint32_t count, std::uint32_t* vertexCount,
                    std::uint32_t* minIndex);

// The builder's entries in the order their meshes are made: triangles of
// see-through materials after the others, then by raster group, pipeline
// group, texture group and material index; equal keys keep their order.
// order gets the entry numbers. False with the memory error.
bool meshBuilderSortEntries(const MeshBuilder* builder, std::uint32_t* order);

// Turns a builder into a header: the shared empty one without triangles; as
// strips through the pipelines' strip builder when asked and one is
// installed, else as triangle lists, one mesh per run of a material in the
// key order. Null with the error posted when memory fails.
MeshHeader* meshBuild(MeshBuilder* builder, bool strip);
// The list builder on its own.
MeshHeader* meshBuildTriangleLists(MeshBuilder* builder);

// The builder keys of the materials some triangles use. slots holds the
// distinct material indices in order of first use and materials their
// materials. Each gets: key 0 the lowest of the indices naming its material
// (so a material in two slots makes one mesh), key 1 the position of its
// texture among the distinct textures in that order, key 2 the position of
// the texture's raster among the distinct rasters, key 3 the position of its
// pipeline among the distinct pipelines. False with the memory error.
bool meshMaterialKeys(const std::uint16_t* slots, Material* const* materials, std::uint32_t count,
                      std::uint16_t (*keys)[4]);

// The 0x50E extension body for a header owned by something whose materials
// are in the list. Native owners keep no indices in the chunk.
std::int32_t binMeshStreamSize(const MeshHeader* header, bool native);
Stream* binMeshStreamWrite(Stream* stream, const MeshHeader* header, const MaterialList* list, bool native);
// Reads a body of the given length. Every mesh must name a slot of the list,
// the meshes' index counts must add up to the total and every index must lie
// below vertexCount; anything else fails with the read error. Null on
// failure.
MeshHeader* binMeshStreamRead(Stream* stream, std::int32_t length, const MaterialList* list,
                              std::uint32_t vertexCount, bool native);
