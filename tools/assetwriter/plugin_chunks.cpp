/*
 * Builds the payloads of the small plug-ins. Each function fills a ChunkWriter of its own and
 * returns the bytes with the plug-in's id, leaving the caller to attach them to an object. The
 * order of the write calls is the stored layout, and counts are not checked against the arrays
 * that follow them.
 */
#include "assetwriter/plugin_chunks.h"

namespace assetwriter {

namespace {

// Writes the presence flag and, only when it is 1, the texture chunk.
void texture(ChunkWriter& w, const std::optional<TextureFields>& t)
{
    w.u32(t ? 1u : 0u);
    if (t)
        w.textureChunk(*t);
}

}  // namespace

Extension mipBiasExtension(std::uint32_t word)
{
    ChunkWriter w;
    w.u32(word);
    return Extension{pluginMipBias, w.data()};
}

Extension morphExtension(const std::vector<MorphEntryFields>& entries, std::optional<std::int32_t> count)
{
    ChunkWriter w;
    w.i32(count ? *count : static_cast<std::int32_t>(entries.size()));
    for (const MorphEntryFields& e : entries)
        w.u32(e.flags).i32(e.startTarget).i32(e.endTarget).f32(e.time).i32(e.next);
    return Extension{pluginMorph, w.data()};
}

Extension matFxMaterialExtension(const MatFxMaterialFields& fields)
{
    ChunkWriter w;
    w.u32(fields.effectType);
    // Both slots are written even when unused. A type without a body here, such as 0, leaves just
    // its type word.
    for (const MatFxSlotFields& s : fields.slots) {
        w.u32(s.type);
        switch (s.type) {
        case 1:
            w.f32(s.coefficient);
            texture(w, s.texture);
            texture(w, s.secondTexture);
            break;
        case 2:
            w.f32(s.coefficient).u32(s.word0);
            texture(w, s.texture);
            break;
        case 4:
            w.u32(s.word0).u32(s.word1);
            texture(w, s.texture);
            break;
        default:
            break;
        }
    }
    return Extension{pluginMatFx, w.data()};
}

Extension matFxFlagExtension(std::uint32_t flag)
{
    ChunkWriter w;
    w.u32(flag);
    return Extension{pluginMatFx, w.data()};
}

Extension skinExtension(const SkinFields& f)
{
    ChunkWriter w;
    // The zero byte fills the header up to four bytes.
    w.u8(f.boneCount).u8(f.usedBoneCount).u8(f.maxWeightsPerVertex).u8(0);
    w.bytes(f.usedBones);
    // All the indices come first, then all the weights; they are not interleaved per vertex.
    for (const auto& v : f.indices)
        w.bytes(v.data(), v.size());
    for (const auto& v : f.weights)
        for (float x : v)
            w.f32(x);
    for (const auto& m : f.inverseMatrices)
        for (float x : m)
            w.f32(x);
    // These three words are present even for a skin that is not split, when they are 0 and nothing
    // follows.
    w.u32(f.splitBoneLimit).u32(f.splitMeshCount).u32(f.splitRunCount);
    if (f.splitMeshCount)
        w.bytes(f.splitData);
    return Extension{pluginSkin, w.data()};
}

Extension skinNativeExtension(std::uint32_t boneCount, std::uint32_t platform, std::uint32_t version)
{
    ChunkWriter w;
    // The length 8 covers the two words after the header and must change if a field is added.
    w.header(1, 8, version).u32(platform).u32(boneCount);
    return Extension{pluginSkin, w.data()};
}

Extension skinAtomicExtension(std::uint32_t boneCount, const std::vector<std::array<std::uint8_t, 4>>& indices,
                              const std::vector<std::array<float, 4>>& weights,
                              const std::vector<std::array<float, 16>>& inverseMatrices)
{
    ChunkWriter w;
    w.u32(boneCount).u32(0);
    for (const auto& v : indices)
        w.bytes(v.data(), v.size());
    for (const auto& v : weights)
        for (float x : v)
            w.f32(x);
    for (const auto& m : inverseMatrices) {
        // With these 12 zero bytes each bone takes 12 + 64 = 76 bytes.
        w.u32(0).u32(0).u32(0);
        for (float x : m)
            w.f32(x);
    }
    return Extension{pluginSkin, w.data()};
}

}  // namespace assetwriter
