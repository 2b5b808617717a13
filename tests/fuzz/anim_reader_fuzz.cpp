// Animation chunks over any bytes: what reads back plays forward and
// backward for every node count it can drive, with every slot's keyframes
// inside the animation and the time inside its duration; it writes back to
// the size it announces; what fails leaves no block behind.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/anim/anim.h"
#include "engine/anim/hanim.h"
#include "engine/core/memory.h"
#include "fuzz_engine.h"

namespace {

bool attach()
{
    animPluginAttach();
    return hanimPluginAttach();
}

// Aborts unless both keyframes of each slot start inside the keyframe array and the current time
// lies in [0, duration].
void checkInterpolator(AnimInterpolator* interp, const Animation* anim)
{
    const char* first = static_cast<const char*>(anim->keyframes);
    // One past the last keyframe. The cast widens the count first, so the product is not computed
    // in 32 bits.
    const char* end = first + static_cast<std::ptrdiff_t>(anim->numFrames) * anim->scheme->keyframeSize;
    for (std::int32_t i = 0; i < interp->numNodes; ++i) {
        auto* slot = static_cast<AnimInterpFrameHeader*>(animInterpSlot(interp, i));
        for (const void* k : {static_cast<const void*>(slot->keyFrameA), static_cast<const void*>(slot->keyFrameB)})
            if (static_cast<const char*>(k) < first || static_cast<const char*>(k) >= end)
                std::abort();
    }
    float t = interp->currentTime;
    // Written as a negated range so that a NaN time, which fails every comparison, aborts too.
    if (!(t >= 0.0f && t <= anim->duration))
        std::abort();
}

void play(Animation* anim, const std::uint8_t* data, std::size_t size)
{
    // A node needs two keyframes to move between, so five frames allow one or two nodes, and a
    // single frame allows none. For the counts tried here, creation has to succeed.
    for (std::int32_t nodes = 1; nodes <= 4 && 2 * nodes <= anim->numFrames; ++nodes) {
        AnimInterpolator* interp = animInterpCreateAtTime(anim, nodes, 0.0f);
        if (!interp)
            std::abort();
        checkInterpolator(interp, anim);
        // Steps taken from the input's bytes, forward and backward.
        for (std::size_t i = 0; i < size && i < 24; ++i) {
            // The low six bits give a step of 0 to 63/48 of the duration, so one step can
            // overshoot the whole animation. Byte 0x9F gives 31/48 of it, and its top bit makes
            // that step go backward.
            float step = static_cast<float>(data[i] % 64) / 16.0f * anim->duration / 3.0f;
            if (data[i] & 0x80)
                animInterpSubtractTime(interp, step);
            else
                animInterpAddTime(interp, step);
            checkInterpolator(interp, anim);
        }
        animInterpDestroy(interp);
    }
    // Runs even when there were too few frames to play, and after the last interpolator is
    // destroyed. The caller then writes the animation as this leaves it.
    animMakeDelta(anim, 1, anim->duration / 2.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzEngineStart(attach);
    std::vector<std::uint8_t> bytes(data, data + size);
    if (Stream* s = fuzzOpenReader(bytes.data(), bytes.size())) {
        if (Animation* anim = animStreamRead(s)) {
            // The negated comparison refuses a NaN duration as well as zero and negative ones.
            if (anim->numFrames < 0 || !(anim->duration > 0.0f))
                std::abort();
            play(anim, data, size);
            Stream* out = streamOpen(streamTypeMemory, streamAccessWrite, nullptr);
            if (out) {
                std::int32_t announced = animStreamGetSize(anim);
                if (!animStreamWrite(anim, out))
                    std::abort();
                // Closing the memory stream fills this in with the written block, which then has
                // to be freed here.
                StreamMemory written{nullptr, 0};
                streamClose(out, &written);
                // The announced size covers the chunk's content without its own header, so the
                // header is added before comparing.
                if (written.length != static_cast<std::size_t>(announced) + chunkHeaderSize)
                    std::abort();
                engineFree(written.start);
            }
            animDestroy(anim);
        }
        streamClose(s, nullptr);
    }
    fuzzClearError();
    return 0;
}
