// The frame-list chunk (type 14): a struct chunk holding the frame count and
// one 56-byte record per frame (right, up, at, position, parent index, a word
// not used), then one extension chunk per frame.
#include <algorithm>
#include <bit>

#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/stream.h"

namespace {

constexpr std::uint32_t hintFrameArray = 0x3000E;
constexpr float recordTolerance = 0.01f;
constexpr float recordMinimumDeterminant = 0.99f;
constexpr std::int32_t firstArrayCapacity = 64;

void fail(std::uint32_t code)
{
    errorPostCode(engineCoreModuleId, code);
}

// Parents come before their children, so the roots among the first count
// frames hold every frame made. Last first: a hierarchy's destruction frees
// only frames after its root, which have been looked at already.
void destroyFrames(TransformFrame** frames, std::int32_t count)
{
    for (std::int32_t i = count - 1; i >= 0; --i)
        if (!frames[i]->parent)
            frameDestroyHierarchy(frames[i]);
}

// The array grows with the records actually read, so a count that claims more
// than the stream holds costs no more memory than the data.
bool reserve(TransformFrame*** frames, std::int32_t* capacity, std::int32_t needed, std::int32_t total)
{
    if (needed <= *capacity)
        return true;
    std::int32_t grown = std::min(total, std::max(needed, *capacity * 2));
    void* block = *frames ? engineRealloc(*frames, sizeof(TransformFrame*) * static_cast<std::size_t>(grown),
                                          hintFrameArray | memoryHintResize)
                          : engineAlloc(sizeof(TransformFrame*) * static_cast<std::size_t>(grown), hintFrameArray);
    if (!block) {
        fail(errorOutOfMemory);
        return false;
    }
    *frames = static_cast<TransformFrame**>(block);
    *capacity = grown;
    return true;
}

float wordFloat(const std::uint32_t* w)
{
    return std::bit_cast<float>(*w);
}

Vector3 wordVector(const std::uint32_t* w)
{
    return {wordFloat(w), wordFloat(w + 1), wordFloat(w + 2)};
}

// Orthonormal records keep bits 0x03 and drop the identity bit; a mirror or a
// skew drops all three.
void setRecordFlags(Matrix* m)
{
    if (matrixNormalityError(m) <= recordTolerance && matrixOrthogonalityError(m) <= recordTolerance &&
        matrixDeterminant(m) >= recordMinimumDeterminant)
        m->flags = (m->flags & ~matrixFlagIdentity) | matrixFlagOrthonormal;
    else
        m->flags &= ~(matrixFlagIdentity | matrixFlagOrthonormal);
}

}  // namespace

FrameList* frameListStreamRead(Stream* stream, FrameList* list)
{
    if (!stream || !list) {
        fail(errorNullArgument);
        return nullptr;
    }
    list->frames = nullptr;
    list->count = 0;

    std::uint32_t length, version;
    if (!streamSeekChunk(stream, chunkStruct, &length, &version))
        return nullptr;
    std::uint32_t countWord;
    if (length < 4) {
        fail(errorReadFailed);
        return nullptr;
    }
    if (!streamReadWords(stream, &countWord, 4))
        return nullptr;
    // The count must fit the struct chunk's body.
    auto count = static_cast<std::int32_t>(countWord);
    if (count < 0 || countWord > (length - 4) / frameListRecordSize) {
        fail(errorReadFailed);
        return nullptr;
    }

    TransformFrame** frames = nullptr;
    std::int32_t capacity = 0;
    std::int32_t built = 0;
    auto abandon = [&](std::uint32_t code) -> FrameList* {
        if (code)
            fail(code);
        destroyFrames(frames, built);
        engineFree(frames);
        return nullptr;
    };

    if (count > 0 && !reserve(&frames, &capacity, std::min(count, firstArrayCapacity), count))
        return nullptr;
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t w[frameListRecordSize / 4];
        if (!reserve(&frames, &capacity, i + 1, count))
            return abandon(0);
        if (!streamReadWords(stream, w, frameListRecordSize))
            return abandon(0);
        auto parent = static_cast<std::int32_t>(w[12]);
        // A parent must be an earlier record: anything else would read a frame
        // not made yet or close a cycle.
        if (parent >= i)
            return abandon(errorReadFailed);
        TransformFrame* frame = frameCreate();
        if (!frame)
            return abandon(0);
        Matrix& m = frame->localMatrix;
        m.right = wordVector(&w[0]);
        m.up = wordVector(&w[3]);
        m.at = wordVector(&w[6]);
        m.position = wordVector(&w[9]);
        setRecordFlags(&m);
        frames[i] = frame;
        built = i + 1;
        if (parent >= 0)
            frameAddChild(frames[parent], frame);
    }
    // A longer body than the records need: the extensions start after it.
    std::uint32_t rest = length - 4 - static_cast<std::uint32_t>(count) * frameListRecordSize;
    if (rest > 0 && !streamSkipBytes(stream, rest))
        return abandon(0);

    for (std::int32_t i = 0; i < count; ++i)
        if (!pluginRegistryReadExtensions(&frameRegistry, stream, frames[i]))
            return abandon(0);
    for (std::int32_t i = 0; i < count; ++i)
        if (frames[i]->root == frames[i])
            frameMarkDirty(frames[i]);

    list->frames = frames;
    list->count = count;
    return list;
}

FrameList* frameListDeinitialise(FrameList* list)
{
    if (list->count != 0)
        engineFree(list->frames);
    list->frames = nullptr;
    list->count = 0;
    return list;
}
