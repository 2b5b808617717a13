// Chunks of models and worlds for the asset writer: materials and material
// lists, geometries with morph targets, geometry lists, atomics, lights,
// clumps, worlds with their plane and atomic sectors, and the payloads of
// the bin-mesh (0x50E), native-data (0x510) and right-to-render (0x1F)
// extensions. Counts in the structs are worked out from the fields; tests
// that need a lying count patch the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "assetwriter/chunk_writer.h"

namespace assetwriter {

constexpr std::uint32_t typeMaterial = 7;
constexpr std::uint32_t typeMaterialList = 8;
constexpr std::uint32_t typeAtomicSector = 9;
constexpr std::uint32_t typePlaneSector = 10;
constexpr std::uint32_t typeWorld = 11;
constexpr std::uint32_t typeGeometry = 15;
constexpr std::uint32_t typeClump = 16;
constexpr std::uint32_t typeLight = 18;
constexpr std::uint32_t typeAtomic = 20;
constexpr std::uint32_t typeGeometryList = 26;

constexpr std::uint32_t pluginRightToRender = 0x1F;
constexpr std::uint32_t pluginBinMesh = 0x50E;
constexpr std::uint32_t pluginNativeData = 0x510;

struct MaterialFields {
    std::uint32_t flags = 0;
    std::uint8_t colour[4] = {255, 255, 255, 255};
    std::uint32_t unused = 0;
    float surface[3] = {1.0f, 1.0f, 1.0f};
    // A whole texture chunk (ChunkWriter::textureChunk); empty for an
    // untextured material.
    std::vector<std::uint8_t> texture;
    std::vector<Extension> plugins;
};

// A slot of a material list: a new material, or (reuse >= 0) the material
// of an earlier slot.
struct MaterialSlot {
    std::int32_t reuse = -1;
    MaterialFields material;
};

// Three vertex indices, then the material index.
struct TriangleFields {
    std::uint16_t vertex[3] = {0, 0, 0};
    std::uint16_t material = 0;
};

struct MorphTargetFields {
    float centre[3] = {0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    std::vector<float> positions;  // 3 per vertex; empty: none stored
    std::vector<float> normals;    // 3 per vertex; empty: none stored
};

struct GeometryFields {
    std::uint32_t flags = 0;  // as stored, set count bits included
    std::int32_t vertexCount = 0;
    std::vector<std::uint8_t> prelit;          // 4 per vertex, written with flag 0x08
    std::vector<std::vector<float>> texCoords;  // per set, u and v per vertex
    std::vector<TriangleFields> triangles;
    std::vector<MorphTargetFields> morphTargets;
    std::vector<MaterialSlot> materials;
    std::vector<Extension> plugins;
};

struct BinMeshFields {
    struct MeshFields {
        std::vector<std::uint32_t> indices;
        std::int32_t material = 0;
        std::uint32_t nativeCount = 0;  // the index count of a native mesh, which stores none
    };
    std::uint32_t flags = 0;
    bool native = false;
    std::vector<MeshFields> meshes;
};

struct NativeMeshFields {
    std::uint32_t firstVertex = 0;
    std::uint32_t stride = 12;
    std::uint32_t vertexCount = 0;
    std::int32_t material = 0;
    std::uint32_t vertexFormat = 0x002;
    std::uint32_t primitiveType = 4;
    std::uint32_t baseVertex = 0;
    std::uint8_t flags[3] = {0, 0, 0};
    std::vector<std::uint16_t> indices;
    std::vector<std::uint8_t> vertices;  // vertexCount x stride
};

struct NativeDataFields {
    std::uint32_t platform = 8;
    std::uint16_t serial = 1;
    std::vector<NativeMeshFields> meshes;
};

struct AtomicFields {
    std::int32_t frameIndex = 0;
    std::int32_t geometryIndex = 0;
    std::uint32_t flags = 0x05;
    std::uint32_t unused = 0;
    // Written inside the atomic when the clump has no geometry list entries.
    std::optional<GeometryFields> geometry;
    std::vector<Extension> plugins;
};

struct LightFields {
    float radius = 0.0f;
    float colour[3] = {1.0f, 1.0f, 1.0f};
    float cone = 0.0f;  // minus the cosine of the half angle
    std::uint16_t flags = 0x03;
    std::uint16_t kind = 1;
    std::vector<Extension> plugins;
};

struct ClumpLightFields {
    std::int32_t frameIndex = 0;
    LightFields light;
};

struct ClumpCameraFields {
    std::int32_t frameIndex = 0;
    CameraFields camera;
    std::vector<Extension> plugins;
};

struct ClumpFields {
    std::vector<FrameFields> frames;
    std::vector<GeometryFields> geometries;
    std::vector<AtomicFields> atomics;
    std::vector<ClumpLightFields> lights;
    std::vector<ClumpCameraFields> cameras;
    std::vector<Extension> plugins;
};

// A plane sector (two children, left then right) or an atomic sector.
struct SectorFields {
    bool leaf = true;
    std::int32_t axis = 0;  // byte offset: 0 x, 4 y, 8 z
    float split = 0.0f;
    float leftBound = 0.0f;
    float rightBound = 0.0f;
    std::vector<SectorFields> children;

    std::uint32_t materialBase = 0;
    float boxMin[3] = {0.0f, 0.0f, 0.0f};
    float boxMax[3] = {0.0f, 0.0f, 0.0f};
    std::vector<float> positions;       // 3 per vertex
    std::vector<std::uint8_t> normals;  // 4 per vertex, with world flag 0x10
    std::vector<std::uint8_t> prelit;   // 4 per vertex, with world flag 0x08
    std::vector<std::vector<float>> texCoords;
    std::vector<TriangleFields> triangles;
    // Chunks before 0x36002 store each triangle material first.
    std::uint32_t version = versionCurrent;
    std::vector<Extension> plugins;
};

struct WorldFields {
    float offset[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t reserved = 0;  // must be 0 or less
    std::uint32_t flags = 0;
    float boxMax[3] = {0.0f, 0.0f, 0.0f};
    float boxMin[3] = {0.0f, 0.0f, 0.0f};
    std::vector<MaterialSlot> materials;
    SectorFields root;
    std::vector<Extension> plugins;
};

ChunkWriter& materialChunk(ChunkWriter& w, const MaterialFields& material);
ChunkWriter& materialListChunk(ChunkWriter& w, const std::vector<MaterialSlot>& slots);
ChunkWriter& geometryChunk(ChunkWriter& w, const GeometryFields& geometry);
ChunkWriter& geometryListChunk(ChunkWriter& w, const std::vector<GeometryFields>& geometries);
ChunkWriter& atomicChunk(ChunkWriter& w, const AtomicFields& atomic);
ChunkWriter& lightChunk(ChunkWriter& w, const LightFields& light);
ChunkWriter& clumpChunk(ChunkWriter& w, const ClumpFields& clump);
ChunkWriter& planeSectorChunk(ChunkWriter& w, const SectorFields& sector, std::uint32_t worldFlags);
ChunkWriter& atomicSectorChunk(ChunkWriter& w, const SectorFields& sector, std::uint32_t worldFlags);
ChunkWriter& worldChunk(ChunkWriter& w, const WorldFields& world);

// Extension payloads.
Extension binMeshExtension(const BinMeshFields& meshes);
Extension rightToRenderExtension(std::uint32_t pluginId, std::optional<std::uint32_t> datum = std::nullopt);
Extension nativeDataExtension(const NativeDataFields& data);

// Totals of a sector tree, as the world struct holds them.
struct SectorTotals {
    std::int32_t triangles = 0;
    std::int32_t vertices = 0;
    std::int32_t planes = 0;
    std::int32_t leaves = 0;
};
SectorTotals sectorTotals(const SectorFields& root);

}  // namespace assetwriter
