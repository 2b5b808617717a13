/*
 * Turns animation field structs into bytes. The keyframe function appends a complete chunk to the
 * caller's writer, while the hierarchy function fills a writer of its own and returns a bare
 * payload, whose header is added when the extension chunk is written.
 */
#include "assetwriter/anim_chunks.h"

namespace assetwriter {

namespace {
// Time 4, rotation 16, translation 12 and predecessor 4 bytes; it must change together with the
// loop below.
constexpr std::uint32_t keyframeStreamSize = 36;
}

ChunkWriter& animationChunk(ChunkWriter& w, const AnimationFields& a)
{
    w.begin(typeAnimation);
    w.u32(a.version).i32(a.schemeId).i32(a.count.value_or(static_cast<std::int32_t>(a.keyframes.size())));
    w.u32(a.flags).f32(a.duration);
    for (const HanimKeyframeFields& k : a.keyframes) {
        w.f32(k.time);
        for (float v : k.q)
            w.f32(v);
        for (float v : k.t)
            w.f32(v);
        // A predecessor of 2 becomes offset 72.
        std::uint32_t offset = k.prev < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(k.prev) * keyframeStreamSize;
        w.u32(k.prevOffset.value_or(offset));
    }
    return w.end();
}

Extension hanimFrameExtension(const HanimFrameFields& f)
{
    ChunkWriter w;
    std::int32_t count = f.count.value_or(static_cast<std::int32_t>(f.nodes.size()));
    w.u32(f.version).i32(f.nodeId).i32(count);
    // A zero count ends the payload after three words, even if nodes were given.
    if (count != 0) {
        w.u32(f.flags).i32(f.maxKeyframeSize);
        for (const HanimNodeFields& n : f.nodes)
            w.i32(n.nodeId).i32(n.nodeIndex).u32(n.flags);
    }
    return Extension{pluginHanim, w.data()};
}

}  // namespace assetwriter
