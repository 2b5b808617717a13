// Materials of the track's tree and scoreboard models found by their texture
// names, and the textures their lamps and digits swap in.
#pragma once

#include <cstdint>

struct Clump;
struct Material;
struct Texture;

// For each name the first material of the clump whose texture has that name
// (letters in any case) and the index of the atomic it was found in; null and
// -1 where none. Returns how many were found.
std::int32_t trackModelFindMaterials(Clump* clump, const char* const* names, std::int32_t count, Material** out,
                                     std::int32_t* atomicIndex);
// Sets the prelit colour of every vertex of the triangles that use one of the
// materials to white.
void trackModelWhitenMaterials(Clump* clump, Material* const* materials, std::int32_t count);
// Swaps a material's texture; null material or texture does nothing.
void trackModelSetTexture(Material* material, Texture* texture);
