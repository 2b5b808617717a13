// The strip builder of the bin meshes: the triangles of each material become
// triangle strips grown across shared edges, starting each strip from a
// triangle with the fewest free neighbours, and the strips of a material are
// joined into one through degenerate triangles.
#pragma once

#include <cstdint>

struct MeshBuilder;
struct MeshHeader;

// The world library's strip-builder hook: one mesh per material, in the
// order the list builder gives them. keepWinding non-zero joins strips so
// that every triangle keeps its winding. Null with the error posted when
// memory fails.
MeshHeader* meshBuildStrips(MeshBuilder* builder, std::uint32_t keepWinding);

// Room one material's strip may need.
inline std::uint32_t stripMaxIndices(std::uint32_t triangles)
{
    return 6 * triangles;
}
// One material's triangles (three indices each) as one strip, written to out
// (stripMaxIndices(count) entries): the number of indices, or 0 with the
// memory error when scratch cannot be had.
std::uint32_t stripBuildMaterial(const std::uint16_t* triangles, std::uint32_t count, bool keepWinding,
                                 std::uint16_t* out);
