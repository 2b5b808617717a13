// World chunks over any bytes: what reads back is walked, edited, given an
// atomic and a local light to tie, rendered and destroyed; what fails leaves
// nothing behind.
#include <vector>

#include "engine/core/matrix.h"
#include "fuzz_world.h"

namespace {

// The entry point reads the bytes twice and hands any world that comes back to exercise, which
// aborts on a broken state so that the fuzzer sees a crash. exercise owns the world from then on:
// it destroys it together with the atomic, light and frame it made, because the entry point checks
// for live objects afterwards.
void exercise(SceneWorld* world)
{
    worldVisitSectors(world, [](WorldSector* s, void*) -> WorldSector* {
        // Missing positions are accepted when the sector is empty or the world's format is native.
        if (s->vertexCount > 0 && !s->positions && !(worldFromSector(s)->formatFlags & geometryNative))
            std::abort();
        return s;
    }, nullptr);
    worldBeginEdit(world);
    if (!worldEndEdit(world))
        std::abort();

    TransformFrame* frame = frameCreate();
    Atomic* atomic = atomicCreate();
    Geometry* g = geometryCreate(1, 0, 0);
    if (!frame || !atomic || !g)
        std::abort();
    g->morphTargets[0].sphere.radius = 2.0f;
    atomicSetGeometry(atomic, g, 0);
    geometryRelease(g);
    atomic->renderCallback = fuzzRecordRender;
    atomicAttachToFrame(atomic, frame);
    Light* light = lightCreate(lightPoint);
    light->radius = 3.0f;
    objectSetParentFrame(&light->object, frame);
    worldAttachAtomic(world, atomic);
    worldAttachLight(world, light);
    // Atomic and light share the frame, so one move carries both to the origin and to two corners
    // of the box.
    for (Vector3 p : {Vector3{0, 0, 0}, world->box.min, world->box.max}) {
        frameTranslate(frame, &p, matrixCombineReplace);
        frameSyncDirtyFrames();
        fuzzRenderWorld(world);
    }
    worldDestroy(world);
    atomicDestroy(atomic);
    lightDestroy(light);
    frameDestroy(frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzEngineStart(fuzzWorldAttach);
    std::vector<std::uint8_t> bytes(data, data + size);
    // One pass looks for a world chunk first; the other starts the reader on the first byte,
    // whatever it is.
    for (bool seek : {true, false}) {
        if (Stream* s = fuzzOpenReader(bytes.data(), bytes.size())) {
            if (!seek || streamSeekChunk(s, chunkWorld, nullptr, nullptr))
                if (SceneWorld* world = worldStreamRead(s))
                    exercise(world);
            streamClose(s, nullptr);
        }
        frameSyncDirtyFrames();
        fuzzExpectNothingLive();
    }
    fuzzClearError();
    return 0;
}
