#include "assetwriter/plugin_chunks.h"

namespace assetwriter {

namespace {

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

}  // namespace assetwriter
