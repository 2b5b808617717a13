// Clump chunks over any bytes: what reads back is added to a world, moved,
// rendered and destroyed; what fails leaves no object, frame or tie behind.
#include <vector>

#include "engine/core/matrix.h"
#include "fuzz_world.h"

namespace {

void exercise(Clump* clump)
{
    BoundingBox box{{100, 100, 100}, {-100, -100, -100}};
    SceneWorld* world = worldCreate(&box);
    if (!world)
        std::abort();
    worldAddClump(world, clump);
    clumpVisitAtomics(clump, [](Atomic* a, void*) -> Atomic* {
        a->renderCallback = fuzzRecordRender;
        atomicGetWorldBoundingSphere(a);
        return a;
    }, nullptr);
    frameSyncDirtyFrames();
    if (clump->frame) {
        Vector3 move{1, 2, 3};
        frameTranslate(clump->frame, &move, matrixCombinePostConcat);
        frameSyncDirtyFrames();
    }
    fuzzRenderWorld(world);
    clumpDestroy(clump);
    worldDestroy(world);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzEngineStart(fuzzWorldAttach);
    std::vector<std::uint8_t> bytes(data, data + size);
    for (bool seek : {true, false}) {
        if (Stream* s = fuzzOpenReader(bytes.data(), bytes.size())) {
            if (!seek || streamSeekChunk(s, chunkClump, nullptr, nullptr))
                if (Clump* clump = clumpStreamRead(s))
                    exercise(clump);
            streamClose(s, nullptr);
        }
        frameSyncDirtyFrames();
        fuzzExpectNothingLive();
    }
    fuzzClearError();
    return 0;
}
