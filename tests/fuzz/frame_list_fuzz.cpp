// Frame lists over any bytes: whatever reads back must be a well-formed
// hierarchy that syncs, clones and destroys; whatever fails must leave no
// frame alive and no root listed.
#include <cstdlib>
#include <vector>

#include "engine/core/frame.h"
#include "fuzz_engine.h"

namespace {

constexpr std::uint32_t pluginId = 0x7F01;
std::int32_t pluginOffset = -1;
int liveFrames = 0;

void* construct(void* object, std::int32_t offset, std::int32_t)
{
    *reinterpret_cast<std::uint32_t*>(static_cast<char*>(object) + offset) = 0;
    ++liveFrames;
    return object;
}

void* destruct(void* object, std::int32_t, std::int32_t)
{
    --liveFrames;
    return object;
}

// Reads what its chunk holds, at most one word.
Stream* readWord(Stream* s, std::int32_t length, void* object, std::int32_t offset, std::int32_t)
{
    if (length < 4)
        return s;
    return streamReadWords(s, static_cast<char*>(object) + offset, 4);
}

bool attach()
{
    pluginOffset = frameRegisterPlugin(4, pluginId, construct, destruct, nullptr);
    return pluginOffset >= 0 && frameRegisterPluginStream(pluginId, readWord, nullptr, nullptr) >= 0;
}

bool dirtyListEmpty()
{
    return renderEngine->dirtyFrames.next == &renderEngine->dirtyFrames;
}

// Parents are earlier frames, roots agree, and every chain up ends.
void checkList(const FrameList& list)
{
    for (std::int32_t i = 0; i < list.count; ++i) {
        TransformFrame* f = list.frames[i];
        if (f->parent) {
            bool earlier = false;
            for (std::int32_t j = 0; j < i && !earlier; ++j)
                earlier = list.frames[j] == f->parent;
            if (!earlier || f->root != f->parent->root)
                std::abort();
        } else if (f->root != f) {
            std::abort();
        }
    }
}

void exercise(FrameList& list)
{
    checkList(list);
    frameSyncDirtyFrames();
    if (list.count > 0) {
        TransformFrame* copy = frameCloneHierarchy(list.frames[0]);
        if (!copy)
            std::abort();
        frameGetWorldMatrix(list.frames[list.count - 1]);
        frameDestroyHierarchy(copy);
    }
    // The roots first: destroying a hierarchy frees frames still listed.
    std::vector<TransformFrame*> roots;
    for (std::int32_t i = 0; i < list.count; ++i)
        if (!list.frames[i]->parent)
            roots.push_back(list.frames[i]);
    for (TransformFrame* root : roots)
        frameDestroyHierarchy(root);
    frameListDeinitialise(&list);
}

void readFrom(Stream* s, bool seek)
{
    FrameList list{};
    if ((!seek || streamSeekChunk(s, chunkFrameList, nullptr, nullptr)) && frameListStreamRead(s, &list)) {
        exercise(list);
    } else if (list.frames || list.count) {
        std::abort();
    }
    if (liveFrames != 0 || !dirtyListEmpty())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzEngineStart(attach);
    std::vector<std::uint8_t> bytes(data, data + size);
    for (bool seek : {true, false}) {
        if (Stream* s = fuzzOpenReader(bytes.data(), bytes.size())) {
            readFrom(s, seek);
            streamClose(s, nullptr);
        }
    }
    fuzzClearError();
    return 0;
}
