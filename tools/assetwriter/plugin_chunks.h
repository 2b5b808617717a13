// Extension payloads of the engine's small plug-ins: the texture bias word
// (0x110), morph sequences on geometries (0x105), and material effects on
// materials, atomics and world sectors (0x120).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "assetwriter/chunk_writer.h"

namespace assetwriter {

constexpr std::uint32_t pluginMorph = 0x105;
constexpr std::uint32_t pluginMipBias = 0x110;
constexpr std::uint32_t pluginMatFx = 0x120;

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

}  // namespace assetwriter
