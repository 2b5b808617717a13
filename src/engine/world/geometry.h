// Geometry: the shareable mesh of a model. Vertex arrays (morph targets of
// positions and normals, pre-lit colours, up to eight texture coordinate
// sets), triangles naming materials by index, the material list, the bin
// meshes built from the triangles and the instanced data the pipelines make.
// Several atomics may share one geometry: it is reference counted.
#pragma once

#include <cstdint>

#include "engine/core/plugin_registry.h"
#include "engine/world/material.h"
#include "engine/world/world_types.h"

struct Stream;
struct Matrix;
struct MeshHeader;
struct ResourceEntry;
struct Geometry;

// Engine plug-in of the geometry module (counts its opens).
constexpr std::uint32_t geometryModuleId = 0x503;

// Format flags.
constexpr std::uint32_t geometryTriangleStrips = 0x00000001;  // bin meshes built as strips
constexpr std::uint32_t geometryPositions = 0x00000002;
constexpr std::uint32_t geometryTextured = 0x00000004;       // exactly one texture coordinate set
constexpr std::uint32_t geometryPrelit = 0x00000008;         // pre-lit vertex colours
constexpr std::uint32_t geometryNormals = 0x00000010;
constexpr std::uint32_t geometryLit = 0x00000020;            // the pipeline lights it
constexpr std::uint32_t geometryModulateColour = 0x00000040; // modulate by the material colour
constexpr std::uint32_t geometryTextured2 = 0x00000080;      // two or more sets
constexpr std::uint32_t geometryTexCoordSetsMask = 0x00FF0000;  // input only: the set count
constexpr std::uint32_t geometryNative = 0x01000000;         // vertex data only in instanced form
constexpr std::uint32_t geometryNativeFlags = 0x0E000000;    // kept unchanged
// What a geometry keeps of the flags it is given.
constexpr std::uint32_t geometryStoredFlags = 0x000000FF | geometryNative | geometryNativeFlags;

// Lock flags: what changed since the pipeline last instanced the geometry.
constexpr std::uint16_t geometryLockPolygons = 0x001;  // destroys the bin meshes
constexpr std::uint16_t geometryLockPositions = 0x002;
constexpr std::uint16_t geometryLockNormals = 0x004;
constexpr std::uint16_t geometryLockPrelit = 0x008;
constexpr std::uint16_t geometryLockTexCoords = 0x010;  // shifted left by the set number
constexpr std::uint16_t geometryLockAll = 0xFFF;

struct MorphTarget {
    Geometry* geometry;
    BoundingSphere sphere;
    Vector3* positions;  // null for a native geometry
    Vector3* normals;    // null without normals
};

struct Geometry {
    std::uint8_t type;  // 8
    std::uint8_t subtype;
    std::uint8_t flags;
    std::uint8_t privateFlags;
    std::uint32_t reserved;
    std::uint32_t formatFlags;
    std::uint16_t lockFlags;
    std::int16_t refCount;
    std::int32_t triangleCount;
    std::int32_t vertexCount;  // at most 65,535
    std::int32_t morphTargetCount;
    std::int32_t texCoordSetCount;  // 0 to 8
    MaterialList materials;
    GeometryTriangle* triangles;  // null without triangles or when native
    ColourRGBA* prelit;           // with geometryPrelit
    TexCoords* texCoords[maxTexCoordSets];
    MeshHeader* meshes;           // null until built
    ResourceEntry* instancedData; // the pipeline's
    MorphTarget* morphTargets;    // the records, then every target's positions and normals
    // Plug-in data follows, then the pre-lit colours, texture coordinates and
    // triangles.
};

extern PluginRegistry geometryRegistry;

void* geometryModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* geometryModuleClose(void* instance, std::int32_t offset, std::int32_t size);
std::int32_t geometryModuleOpenCount();

// The set count the flags ask for: bits 16-23 when non-zero, else 2 for
// 0x80, 1 for 0x04, else 0.
std::int32_t geometryTexCoordSetsFromFlags(std::uint32_t flags);

// One morph target, an empty material list, every triangle naming no
// material, one reference. Null for negative counts, with {2, 6} for 65,536
// vertices or more, with the memory error when memory fails.
Geometry* geometryCreate(std::int32_t vertexCount, std::int32_t triangleCount, std::uint32_t formatFlags);
// The index of the first new target, or -1.
std::int32_t geometryAddMorphTargets(Geometry* geometry, std::int32_t count);
Geometry* geometryAddRef(Geometry* geometry);
// Drops one reference; the last one frees everything. True.
bool geometryRelease(Geometry* geometry);

// The edit bracket. Begin ORs the bits into the lock flags (polygons destroy
// the bin meshes); end builds the bin meshes when there are none. End fails
// (null) when a triangle names a vertex or material that is not there, or
// when memory fails.
Geometry* geometryBeginEdit(Geometry* geometry, std::uint16_t lockFlags);
Geometry* geometryEndEdit(Geometry* geometry);

// Transforms every morph target (normals renormalised), recomputes the
// spheres and ends the edit; a failed end releases the geometry (null).
Geometry* geometryTransform(Geometry* geometry, const Matrix* matrix);
MorphTarget* morphTargetComputeBoundingSphere(MorphTarget* target, BoundingSphere* sphere);

using MaterialCallback = Material* (*)(Material* material, void* data);
Geometry* geometryVisitMaterials(Geometry* geometry, MaterialCallback callback, void* data);

std::int32_t geometryRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                    PluginDestructor destructor, PluginCopy copy);
std::int32_t geometryRegisterPluginStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                          PluginStreamSize size);
std::int32_t geometryGetPluginOffset(std::uint32_t pluginId);

// The body of a geometry chunk (type 15) whose header was read: the geometry
// with one reference, or null with the error posted and nothing left behind.
Geometry* geometryStreamRead(Stream* stream);

// The fixed head of a geometry struct and a morph target record.
constexpr std::uint32_t geometryStructHeadSize = 16;
constexpr std::uint32_t morphTargetRecordSize = 24;
