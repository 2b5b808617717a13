// The world library's default render pipelines on Direct3D 8: one
// all-in-one node for atomics and one for world sectors. A node keeps the
// vertices in vertex buffers (instanced data, rebuilt only when the mesh
// header is new or lock bits say what changed), chooses the lights, sets the
// world transform and hands the instanced meshes to its render callback.
// Add-on pipelines build their own from the same node definitions and
// replace the callbacks in the node's private data.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"
#include "engine/core/pipeline.h"
#include "engine/d3d8/d3d8_mesh_instance.h"

struct Atomic;
struct Geometry;
struct Material;
struct Matrix;
struct WorldSector;

constexpr const char* nodeD3D8AtomicAllInOneName = "nodeD3D8AtomicAllInOne.csl";
constexpr const char* nodeD3D8WorldSectorAllInOneName = "nodeD3D8WorldSectorAllInOne.csl";

// Pipeline kinds.
constexpr std::uint32_t pipelineKindAtomic = 1;
constexpr std::uint32_t pipelineKindWorldSector = 2;

// Atomics whose pipeline carries this plug-in id take pooled vertex ranges
// even when they morph.
constexpr std::uint32_t atomicPooledPipelineId = 0x12E;

// Format flag: instance but do not draw.
constexpr std::uint32_t formatInstanceOnly = 0x02000000;

NodeDefinition* nodeD3D8AtomicAllInOneGetDefinition();
NodeDefinition* nodeD3D8WorldSectorAllInOneGetDefinition();
bool nodeD3D8AtomicAllInOneBody(PipelineNode* node, const PipelineExecuteParams* params);
bool nodeD3D8WorldSectorAllInOneBody(PipelineNode* node, const PipelineExecuteParams* params);
bool nodeD3D8AtomicAllInOnePipelineNodeInit(PipelineNode* node);
bool nodeD3D8WorldSectorAllInOnePipelineNodeInit(PipelineNode* node);

// The default nodes' callbacks.
bool atomicAllInOneInstance(void* object, MeshInstance* instance, bool reinstance);
bool atomicAllInOneReinstance(void* object, ResourceEntry* data, const MeshHeader* header,
                              MeshInstanceCallback instance);
void atomicAllInOneLighting(void* object);
bool sectorAllInOneInstance(void* object, MeshInstance* instance, bool reinstance);
void sectorAllInOneLighting(void* object);

// The slot an atomic's instanced data lives in: the geometry's for a single
// morph target, else the atomic's own.
ResourceEntry** atomicInstancedDataSlot(Atomic* atomic);

// Where each part of an instanced vertex lies: position, normal, pre-lit
// colour, then the texture-coordinate sets.
struct D3d8VertexLayout {
    std::uint32_t fvf;
    std::uint32_t stride;
    std::uint32_t normalAt;
    std::uint32_t colourAt;
    std::uint32_t texAt;
    int sets;
    bool normals;
    bool prelit;
};
D3d8VertexLayout d3d8VertexLayoutOf(bool normals, bool prelit, int sets);
// A pre-lit colour as the device takes it (ARGB), modulated by the material's
// colour when asked and that colour is not opaque white.
std::uint32_t d3d8PrelitColour(ColourRGBA colour, const Material* material, bool modulate);
// Whether an atomic's normals need normalising under this world matrix: only
// with lighting on and an axis whose length differs noticeably from 1.
bool d3d8NeedsNormalising(const Matrix* world);

// The default atomic pipeline (kind 1) with the vertex-buffer manager and
// the driver's lights opened; destroying it closes them.
Pipeline* atomicPipelineCreate();
void atomicPipelineDestroy(Pipeline* pipeline);
Pipeline* sectorPipelineCreate();
// Both, or neither (false).
bool defaultPipelinesCreate(Pipeline** atomic, Pipeline** sector);
void defaultPipelinesDestroy(Pipeline* atomic, Pipeline* sector);

// The strip builder's datum: joined strips keep every triangle's winding.
constexpr std::uint32_t stripBuilderKeepWinding = 1;

// Hands the world library these pipelines, the strip builder and the
// native-data buffers; the driver's attach calls it.
void d3d8PipelinesInstall();
// The native-data hooks on their own (d3d8PipelinesInstall sets them).
void d3d8NativeDataInstall();
