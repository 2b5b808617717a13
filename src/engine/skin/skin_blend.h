// The processor side of skinned rendering: the per-bone blend matrices of a
// skin under a hierarchy, and each vertex's position and normal blended from
// them into a vertex buffer at its stride.
#pragma once

#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"

struct SkinRecord;
struct HanimHierarchy;

// Fills entry i with inverse bone matrix i x the node's matrix, brought into
// the atomic's space by atomicInverse (null: already there). With
// hanimNoMatrices the nodes' frames give the matrices; with hanimLocalSpace
// the hierarchy's matrices are taken as they are. Only bones the skin and
// the palette both have are filled; the rest keep what they held. The
// number of entries filled.
std::int32_t skinComputePalette(const SkinRecord* skin, HanimHierarchy* hierarchy, const Matrix* atomicInverse,
                                Matrix* palette);

// Blends vertices first to first + count - 1 of the geometry (positions,
// normals and the skin's weights are the geometry's whole arrays) into out,
// stride bytes apart: the position first, then (when normals is not null)
// the normal. Positions take the whole matrix, normals its 3x3 part; neither
// is renormalised.
void skinBlendVertices(const SkinRecord* skin, const Matrix* palette, const Vector3* positions,
                       const Vector3* normals, std::int32_t first, std::int32_t count, std::uint8_t* out,
                       std::uint32_t stride);
