// Skinning, plug-in 0x116: per-vertex bone indices and weights and one
// inverse bone matrix per bone on a geometry, the hierarchy that drives an
// atomic on that geometry, and the extension chunks that carry them. Atomics
// whose geometry is skinned render through the skinned-atomic pipeline; the
// pipeline itself lives with the device pipelines, which install it through
// skinSetPipelineHooks.
#pragma once

#include <cstdint>

struct Atomic;
struct Geometry;
struct HanimHierarchy;
struct Pipeline;
struct Stream;

constexpr std::uint32_t skinPluginId = 0x116;

// Bone numbers are bytes: a skin has at most 256 bones, and the palette one
// entry for each.
constexpr std::uint32_t skinMaxBones = 256;
constexpr std::uint32_t skinPaletteEntries = 256;

struct SkinRecord {
    std::uint32_t boneCount;
    std::uint32_t usedBoneCount;
    std::uint8_t* usedBones;         // usedBoneCount bone numbers, ascending
    float* inverseBoneMatrices;      // boneCount x 16 floats, 16-byte aligned
    std::uint32_t maxWeightsPerVertex;  // 1 to 4
    std::uint32_t* vertexBoneIndices;   // per vertex four bone numbers, byte j for weight slot j
    float* vertexBoneWeights;           // four per vertex
    // Split data: kept opaque, read and written back as it came.
    std::uint32_t splitBoneLimit;
    std::uint32_t splitMeshCount;
    std::uint32_t splitRunCount;
    std::uint8_t* splitData;      // boneCount + 2 x meshes + 2 x runs bytes, owned
    std::uint8_t* splitMeshRuns;  // splitData + boneCount
    std::uint8_t* splitRuns;      // splitMeshRuns + 2 x meshes
    void* arrays;                 // the one block behind the four arrays above
    // The geometry slot that holds the record, so that closing the plug-in
    // with geometries still alive leaves none pointing at a freed record.
    SkinRecord** owner;
};

// Registers the engine plug-in and the atomic and geometry extensions with
// their stream callbacks. False when a registration fails.
bool skinPluginAttach();
std::int32_t skinOpenCount();

// The skinned-atomic pipeline is made by whoever installs these before the
// engine opens; without hooks skinned atomics keep their pipeline.
struct SkinPipelineHooks {
    Pipeline* (*create)();
    void (*destroy)(Pipeline* pipeline);
};
void skinSetPipelineHooks(const SkinPipelineHooks* hooks);
// The 256-entry matrix palette (64 bytes an entry, 16-byte aligned); null
// while the plug-in is closed.
float* skinGetMatrixPalette();

SkinRecord* skinGeometryGetSkin(const Geometry* geometry);
// Stores the record (the previous one is not destroyed) and normalises it.
Geometry* skinGeometrySetSkin(Geometry* geometry, SkinRecord* skin);
Atomic* skinAtomicSetData(Atomic* atomic, HanimHierarchy* hierarchy);
HanimHierarchy* skinAtomicGetData(const Atomic* atomic);

std::uint32_t skinGetCount(const SkinRecord* skin);
std::uint32_t* skinGetRecordWord5(const SkinRecord* skin);
float* skinGetRecordWord3(const SkinRecord* skin);

// Sorts each vertex's weights (with their bone numbers) into descending
// order, unless its first weight is 1 or more, then the used-bone list.
SkinRecord* skinNormalise(SkinRecord* skin, std::int32_t vertexCount);

// The geometry extension's stream callbacks, and the older form carried in
// an atomic's extension.
Stream* skinGeometryStreamRead(Stream* stream, std::int32_t length, void* geometry, std::int32_t offset,
                               std::int32_t size);
Stream* skinGeometryStreamWrite(Stream* stream, std::int32_t length, const void* geometry, std::int32_t offset,
                                std::int32_t size);
std::int32_t skinGeometryStreamGetSize(const void* geometry, std::int32_t offset, std::int32_t size);
Stream* skinAtomicStreamRead(Stream* stream, std::int32_t length, void* atomic, std::int32_t offset,
                             std::int32_t size);

// The native form: a struct chunk holding the platform and the bone count.
constexpr std::uint32_t skinNativePlatform = 8;
