// Extension payloads of the engine's small plug-ins: the texture bias word
// (0x110), morph sequences on geometries (0x105), material effects on
// materials, atomics and world sectors (0x120), and skins on geometries and,
// in their older form, on atomics (0x116).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "assetwriter/chunk_writer.h"

namespace assetwriter {

constexpr std::uint32_t pluginMorph = 0x105;
constexpr std::uint32_t pluginMipBias = 0x110;
constexpr std::uint32_t pluginMatFx = 0x120;
constexpr std::uint32_t pluginSkin = 0x116;

// The bias word, zero-extended to 32 bits.
Extension mipBiasExtension(std::uint32_t word);

struct MorphEntryFields {
    std::uint32_t flags = 0;
    std::int32_t startTarget = 0;  // stored as 32 bits
    std::int32_t endTarget = 0;
    float time = 1.0f;
    std::int32_t next = 0;  // entry index
};
// The count, then 20 bytes per entry. A count other than the number of
// entries may be given (fixtures may lie).
Extension morphExtension(const std::vector<MorphEntryFields>& entries,
                         std::optional<std::int32_t> count = std::nullopt);

// One material-effects slot as stored: its type and, for bump map (1),
// environment map (2) and dual pass (4), its body. Textures are whole
// texture chunks; an absent one is written as a 0 flag.
struct MatFxSlotFields {
    std::uint32_t type = 0;
    float coefficient = 0.0f;      // bump: as stored (the engine negates it)
    std::uint32_t word0 = 0;       // environment: use frame-buffer alpha; dual: source blend
    std::uint32_t word1 = 0;       // dual: destination blend
    std::optional<TextureFields> texture;        // bump: the combined texture
    std::optional<TextureFields> secondTexture;  // bump: the source texture
};

struct MatFxMaterialFields {
    std::uint32_t effectType = 0;
    MatFxSlotFields slots[2];
};
Extension matFxMaterialExtension(const MatFxMaterialFields& fields);
// Atomics and world sectors: the effects-enabled flag.
Extension matFxFlagExtension(std::uint32_t flag = 1);

// A skin as a geometry carries it. The header counts are written as given
// (fixtures may lie, or leave the used list and weight count to be derived);
// the vertex count is the length of indices.
struct SkinFields {
    std::uint8_t boneCount = 0;
    std::uint8_t usedBoneCount = 0;
    std::uint8_t maxWeightsPerVertex = 0;
    std::vector<std::uint8_t> usedBones;
    std::vector<std::array<std::uint8_t, 4>> indices;  // per vertex, slot 0 first
    std::vector<std::array<float, 4>> weights;         // per vertex
    std::vector<std::array<float, 16>> inverseMatrices;  // per bone
    std::uint32_t splitBoneLimit = 0;
    std::uint32_t splitMeshCount = 0;
    std::uint32_t splitRunCount = 0;
    std::vector<std::uint8_t> splitData;  // written only when splitMeshCount is not 0
};
Extension skinExtension(const SkinFields& fields);
// The native form: a struct chunk with the platform and the bone count.
Extension skinNativeExtension(std::uint32_t boneCount, std::uint32_t platform = 8,
                              std::uint32_t version = versionCurrent);
// The older form on an atomic: the bone count, a skipped word, indices,
// weights, then per bone 12 skipped bytes and the matrix.
Extension skinAtomicExtension(std::uint32_t boneCount, const std::vector<std::array<std::uint8_t, 4>>& indices,
                              const std::vector<std::array<float, 4>>& weights,
                              const std::vector<std::array<float, 16>>& inverseMatrices);

}  // namespace assetwriter
