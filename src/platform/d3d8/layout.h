// How each format lays its pixels out in memory, as a locked level shows them:
// rows top-down with a tight pitch (width x bytes per pixel, or a row of 4x4
// blocks for the compressed formats). Shared by the backends.
#pragma once

#include "platform/d3d8/d3d8.h"

namespace d3dlayout {

// Bits per pixel of a format the backends store; 0 for one they do not know.
UINT bitsPerPixel(D3DFORMAT format);
bool isCompressed(D3DFORMAT format);
// Bytes per 4x4 block of a compressed format (8 for DXT1, 16 for the others).
UINT blockBytes(D3DFORMAT format);
bool isDepthFormat(D3DFORMAT format);
bool hasStencil(D3DFORMAT format);

// Bytes per row (per row of blocks when compressed) and number of rows.
UINT pitch(D3DFORMAT format, UINT width);
UINT rows(D3DFORMAT format, UINT height);
// pitch x rows: the Size a level description reports.
UINT levelSize(D3DFORMAT format, UINT width, UINT height);

// The size of level n of a chain: width >> n, at least 1.
UINT levelExtent(UINT extent, UINT level);
// Number of levels in a full chain down to 1 x 1.
UINT fullChainLevels(UINT width, UINT height);

// Bytes per vertex of a flexible vertex format code; 0 for a code with bits
// this layer does not know.
UINT fvfVertexSize(DWORD fvf);
// Vertices that a primitive count of the type reads; 0 for an unknown type.
UINT verticesForPrimitives(D3DPRIMITIVETYPE type, UINT primitiveCount);

}  // namespace d3dlayout
