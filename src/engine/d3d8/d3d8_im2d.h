// Immediate-mode 2D on the device: each call's vertices are copied into a
// dynamic vertex buffer (its indices into a dynamic index buffer), moved by
// the target raster's offset within its top raster, and drawn at once with
// the fixed 2D state. Also the shared index buffer of immediate-mode 3D.
#pragma once

#include <cstdint>

#include "engine/core/im2d.h"
#include "platform/d3d8/d3d8.h"

constexpr DWORD im2dVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr UINT im2dVertexBufferSize = 0x40000;
constexpr UINT im2dMaxVertices = im2dVertexBufferSize / sizeof(Im2DVertex);  // 9362
constexpr UINT im2dMaxIndices = 10000;
constexpr UINT d3d8SharedIndexCount = 65535;

// The device primitive of an engine primitive type; 0 for an unknown type.
D3DPRIMITIVETYPE d3d8PrimitiveFromEngine(std::int32_t type);

// The device-record entries; true when the draw succeeded.
bool im2dRenderLine(Im2DVertex* vertices, std::int32_t count, std::int32_t index1, std::int32_t index2);
bool im2dRenderTriangle(Im2DVertex* vertices, std::int32_t count, std::int32_t index1, std::int32_t index2,
                        std::int32_t index3);
bool im2dRenderPrimitive(std::int32_t type, Im2DVertex* vertices, std::int32_t count);
bool im2dRenderIndexedPrimitive(std::int32_t type, Im2DVertex* vertices, std::int32_t count,
                                std::uint16_t* indices, std::int32_t indexCount);

// At device start and after a reset; close at stop and before a reset.
bool im2dOpen();
void im2dClose();
// The 2D buffers' next free positions (vertices, indices).
UINT im2dVertexPosition();
UINT im2dIndexPosition();
bool im2dHasOwnVertexBuffer();

// The 16-bit index buffer that immediate-mode 3D fills, and its next free index.
bool d3d8SharedIndexBufferCreate();
void d3d8SharedIndexBufferRelease();
extern IDirect3DIndexBuffer8* d3d8SharedIndexBuffer;
extern UINT d3d8SharedIndexPosition;
