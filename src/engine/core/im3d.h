// Immediate-mode 3D: a batch of world-space vertices with an optional matrix,
// drawn as lines or triangles, with or without indices, then released. Handing
// the vertices over runs the transform pipeline; each draw runs the render
// pipeline of its primitive type. Immediate mode is engine module 0x40A.
#pragma once

#include <cstdint>

#include "engine/core/im2d.h"

struct Matrix;
struct Pipeline;
struct NodeDefinition;

struct Im3dVertex {
    float x, y, z;
    float nx, ny, nz;  // not used by the unlit submit
    std::uint32_t colour;  // 0xAARRGGBB
    float u, v;
};
static_assert(sizeof(Im3dVertex) == 36);

// Transform flags; positions and colours are always added.
constexpr std::uint32_t im3dVertexUV = 0x01;
constexpr std::uint32_t im3dAllOpaque = 0x02;
constexpr std::uint32_t im3dNoClip = 0x04;
constexpr std::uint32_t im3dVertexXYZ = 0x08;
constexpr std::uint32_t im3dVertexRGBA = 0x10;

constexpr std::uint32_t im3dMaxVertices = 65536;

// The batch between prepare and release, with the record of the draw in progress.
struct Im3dBatch {
    std::uint32_t vertexCount;  // up to 65536, so wider than 16 bits
    Im3dVertex* vertices;
    std::uint32_t stride;
    std::uint32_t flags;
    const Matrix* matrix;
    std::uint32_t instance[5];
    Pipeline* pipeline;  // the draw's render pipeline
    std::int32_t primitiveType;
    std::uint16_t* indices;
    std::uint32_t count;  // indices, or vertices when there are none
};

struct Im3dModuleData {
    Pipeline* transformPipeline;
    Pipeline* renderPipelines[6];  // by type index (3, 5, 4, 1, 2, 6)
    Pipeline* defaultTransformPipeline;
    Pipeline* defaultRenderPipelines[6];
    Im3dBatch batch;
};
void* im3dModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* im3dModuleClose(void* instance, std::int32_t offset, std::int32_t size);

// The vertex array, or null ({1, 50} for more than 65536 vertices).
Im3dVertex* im3dPrepareVertices(Im3dVertex* vertices, std::uint32_t count, const Matrix* matrix, std::uint32_t flags);
// No batch: {1, 35}; a type outside 1-5: {1, 37}.
bool im3dDrawPrimitive(std::int32_t primitiveType);
bool im3dDrawIndexedPrimitive(std::int32_t primitiveType, std::uint16_t* indices, std::int32_t indexCount);
bool im3dReleaseVertices();
Pipeline* im3dSetTransformPipeline(Pipeline* pipeline);
Pipeline* im3dSetRenderPipeline(Pipeline* pipeline, std::int32_t primitiveType);
Pipeline* im3dGetRenderPipeline(std::int32_t primitiveType);

// The batch the instance node recorded; the submit node draws it.
Im3dBatch* im3dCurrentBatch();
NodeDefinition* im3dInstanceNodeDefinition();

constexpr std::uint32_t im3dErrorNoBatch = 35;
constexpr std::uint32_t im3dErrorBadPrimitive = 37;
constexpr std::uint32_t im3dErrorTooManyVertices = 50;
