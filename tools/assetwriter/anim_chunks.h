// Animation data for the asset writer: the animation chunk with keyframes of
// the rotation-and-translation scheme, and the hierarchy payload of a
// frame's extension chunk (plug-in 0x11E).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "assetwriter/chunk_writer.h"

namespace assetwriter {

constexpr std::uint32_t typeAnimation = 0x1B;
constexpr std::uint32_t pluginHanim = 0x11E;

struct HanimKeyframeFields {
    float time = 0.0f;
    float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
    float t[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t prev = -1;                  // index of the node's previous keyframe; -1 none
    std::optional<std::uint32_t> prevOffset;  // written as it stands instead (fixtures may lie)
};

struct AnimationFields {
    std::uint32_t version = 0x100;
    std::int32_t schemeId = 1;
    std::uint32_t flags = 0;
    float duration = 1.0f;
    std::vector<HanimKeyframeFields> keyframes;
    std::optional<std::int32_t> count;  // the keyframe count written; default the number given
};

// Keyframe predecessors are written as byte offsets of 36-byte keyframes,
// 0xFFFFFFFF for none.
ChunkWriter& animationChunk(ChunkWriter& w, const AnimationFields& animation);

struct HanimNodeFields {
    std::int32_t nodeId = 0;
    std::int32_t nodeIndex = 0;
    std::uint32_t flags = 0;  // 1 pop, 2 push
};

struct HanimFrameFields {
    std::uint32_t version = 0x100;
    std::int32_t nodeId = -1;
    std::uint32_t flags = 0;
    std::int32_t maxKeyframeSize = 36;
    std::vector<HanimNodeFields> nodes;  // none: no hierarchy
    std::optional<std::int32_t> count;   // the node count written; default the number given
};

Extension hanimFrameExtension(const HanimFrameFields& frame);

}  // namespace assetwriter
