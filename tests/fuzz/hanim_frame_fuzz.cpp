// Frame lists carrying hierarchies over any bytes: every hierarchy read
// belongs to its frame, has node indices inside it, updates its matrices
// with the nodes tied to the frames whose ids they carry, survives a clone,
// and goes with its frame.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/anim/anim.h"
#include "engine/anim/hanim.h"
#include "engine/core/frame.h"
#include "fuzz_engine.h"

namespace {

bool attach()
{
    animPluginAttach();
    return hanimPluginAttach();
}

void exercise(FrameList& list)
{
    for (std::int32_t i = 0; i < list.count; ++i) {
        HanimHierarchy* h = hanimFrameGetHierarchy(list.frames[i]);
        if (!h)
            continue;
        if (h->parentFrame != list.frames[i] || h->numNodes < 1 || !h->nodes || !h->interpolator)
            std::abort();
        for (std::int32_t n = 0; n < h->numNodes; ++n) {
            if (h->nodes[n].nodeIndex < 0 || h->nodes[n].nodeIndex >= h->numNodes)
                std::abort();
            // The game's set-up ties nodes to the frames with their ids.
            for (std::int32_t f = 0; f < list.count; ++f)
                if (hanimFrameGetNodeId(list.frames[f]) == h->nodes[n].nodeId)
                    h->nodes[n].frame = list.frames[f];
        }
        for (std::uint32_t flags : {h->flags, 0x6000u, 0x1000u, 0x3002u}) {
            h->flags = flags & ~hanimNoMatrices;
            if (h->matrices == nullptr)
                h->flags |= hanimNoMatrices;
            hanimUpdateMatrices(h);
        }
    }
    frameSyncDirtyFrames();
    std::vector<TransformFrame*> roots;
    for (std::int32_t i = 0; i < list.count; ++i)
        if (!list.frames[i]->parent)
            roots.push_back(list.frames[i]);
    for (TransformFrame* root : roots) {
        TransformFrame* copy = frameCloneHierarchy(root);
        if (!copy)
            std::abort();
        frameDestroyHierarchy(copy);
    }
    for (TransformFrame* root : roots)
        frameDestroyHierarchy(root);
    frameListDeinitialise(&list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzEngineStart(attach);
    std::vector<std::uint8_t> bytes(data, data + size);
    if (Stream* s = fuzzOpenReader(bytes.data(), bytes.size())) {
        FrameList list{};
        if (streamSeekChunk(s, chunkFrameList, nullptr, nullptr) && frameListStreamRead(s, &list))
            exercise(list);
        else if (list.frames || list.count)
            std::abort();
        streamClose(s, nullptr);
    }
    if (renderEngine->dirtyFrames.next != &renderEngine->dirtyFrames)
        std::abort();
    fuzzClearError();
    return 0;
}
