/*
 * Plays keyframe animations through a registry of schemes: a scheme supplies sizes and functions,
 * an animation points to its registry entry, and an interpolator keeps one slot per node with the
 * two keyframes around the current time. A scheme must be registered before an animation can be
 * created or read with it. Setting an animation puts the slots on the first two keyframes. Forward
 * play then takes up keyframes in array order, while backward play follows the prev links and
 * leaves the next forward step to rebuild the slots from the start. Both finish the pose before
 * they run callbacks.
 */
#include "engine/anim/anim.h"

#include <cmath>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/chunk_read.h"

namespace {

constexpr std::uint32_t hintAnimation = 0x3001B;
constexpr std::uint32_t hintSpareList = 0x4001B;
constexpr std::uint32_t spareRecordSize = 24;
constexpr std::uint32_t sparePerBlock = 128;
// The fixed start of the chunk's body, five 32-bit fields. It is not sizeof(Animation), whose
// pointers are not streamed.
constexpr std::uint32_t animationStructSize = 20;

// Animations keep pointers into this array, so entries must not move while it is in use.
InterpolatorScheme schemes[animMaxSchemes];
int schemeCount = 0;
FreeList* spareList = nullptr;

void fail(std::uint32_t code)
{
    errorPostCode(animPluginId, code);
}

// Slots and keyframes lie back to back and start with pointers, so each size must be a multiple of
// the pointer alignment. With 8-byte pointers a 20-byte keyframe would put the second one's prev
// at offset 20, so it is refused.
bool schemeSizesFit(const InterpolatorScheme& s)
{
    constexpr std::int32_t align = alignof(void*);
    return s.interpKeyframeSize >= static_cast<std::int32_t>(sizeof(AnimInterpFrameHeader)) &&
           s.interpKeyframeSize % align == 0 && s.keyframeSize >= static_cast<std::int32_t>(sizeof(AnimKeyframeHeader)) &&
           s.keyframeSize % align == 0 && s.customDataSize >= 0;
}

AnimInterpFrameHeader* slotAt(AnimInterpolator* interp, std::int32_t node)
{
    return static_cast<AnimInterpFrameHeader*>(animInterpSlot(interp, node));
}

AnimKeyframeHeader* keyframeAt(const Animation* anim, std::int32_t index)
{
    return static_cast<AnimKeyframeHeader*>(animKeyframe(anim, index));
}

// One past the last keyframe; nextFrame equals it once all keyframes are taken up.
char* keyframesEnd(const Animation* anim)
{
    return static_cast<char*>(anim->keyframes) +
           static_cast<std::ptrdiff_t>(anim->numFrames) * anim->scheme->keyframeSize;
}

// The negated comparison also refuses a NaN duration. The slot size is checked against the room
// allocated per node, because restart adopts the scheme's size as the stride. Twice the node count
// is computed in 64 bits so that it cannot overflow.
bool animationPlayable(const AnimInterpolator* interp, const Animation* anim)
{
    if (!anim || !anim->scheme || !(anim->duration > 0.0f) || !std::isfinite(anim->duration))
        return false;
    if (anim->scheme->interpKeyframeSize > interp->maxInterpKeyframeSize)
        return false;
    return static_cast<std::int64_t>(anim->numFrames) >= 2 * static_cast<std::int64_t>(interp->numNodes);
}

// The animation's first two keyframes of every node, at time 0.
void restart(AnimInterpolator* interp, Animation* anim)
{
    const InterpolatorScheme* scheme = anim->scheme;
    interp->currentAnim = anim;
    interp->currentTime = 0.0f;
    // The stride must be set before the loop below, as slotAt uses it to find each slot.
    interp->currentInterpKeyframeSize = scheme->interpKeyframeSize;
    interp->currentKeyframeSize = scheme->keyframeSize;
    interp->keyframeToMatrix = scheme->keyframeToMatrix;
    interp->blend = scheme->blend;
    interp->interpolate = scheme->interpolate;
    interp->add = scheme->add;
    const std::int32_t n = interp->numNodes;
    for (std::int32_t i = 0; i < n; ++i) {
        AnimInterpFrameHeader* slot = slotAt(interp, i);
        AnimKeyframeHeader* a = keyframeAt(anim, i);
        AnimKeyframeHeader* b = keyframeAt(anim, n + i);
        if (interp->interpolate)
            interp->interpolate(slot, a, b, 0.0f, anim->customData);
        slot->keyFrameA = a;
        slot->keyFrameB = b;
    }
    // With 3 nodes and 8 keyframes, indexes 0 to 5 fill the slots and play continues at 6. With
    // just 6 keyframes this is the end pointer, and nothing is taken up.
    interp->nextFrame = keyframeAt(anim, 2 * n);
}

// Runs after the step is complete, so a callback sees the new time and pose; the time callback
// comes before the loop callback. Each runs at most once a step, however many laps it spans. A
// null return removes the callback, including one that it installed itself during the call.
void runCallbacks(AnimInterpolator* interp, bool crossed, bool looped)
{
    if (crossed && interp->timeCallback) {
        if (!interp->timeCallback(interp, interp->timeCallbackData))
            interp->timeCallback = nullptr;
    }
    if (looped && interp->loopCallback) {
        if (!interp->loopCallback(interp, interp->loopCallbackData))
            interp->loopCallback = nullptr;
    }
}

// Laps of the duration taken off (or added to) a time outside it; a loop for
// the usual single lap, the remainder for steps that span very many.
constexpr int lapsByLoop = 64;

// A time equal to the duration is left alone, so the last pose can be shown: at duration 2, a time
// of 4 becomes 2, not 0. A zero remainder is turned into the duration to agree with the loop.
float wrapDown(float time, float duration)
{
    for (int i = 0; i < lapsByLoop && time > duration; ++i)
        time -= duration;
    if (time > duration) {
        time = std::fmod(time, duration);
        if (time <= 0.0f)
            time = duration;
    }
    return time;
}

// The counterpart for negative times: at duration 2, -0.2 becomes 1.8 and -2 becomes 0. The
// remainder branch turns a full duration into 0 to match the loop.
float wrapUp(float time, float duration)
{
    for (int i = 0; i < lapsByLoop && time < 0.0f; ++i)
        time += duration;
    if (time < 0.0f) {
        time = std::fmod(time, duration) + duration;
        if (time >= duration || time < 0.0f)
            time = 0.0f;
    }
    return time;
}

// Forward play without the callbacks; tells whether it wrapped and whether
// it passed the callback time.
void playForward(AnimInterpolator* interp, float delta, bool* crossedOut, bool* loopedOut)
{
    *crossedOut = *loopedOut = false;
    Animation* anim = interp->currentAnim;
    // A zero, negative or non-finite step changes nothing and reports neither event.
    if (!(delta > 0.0f) || !std::isfinite(delta) || !anim)
        return;
    // The start is excluded and the end included, so a step that lands on the callback time
    // reports it and the next one does not. From 0.9, a step of 0.2 passes 1.0.
    bool crossed = interp->currentTime < interp->callbackTime && interp->currentTime + delta >= interp->callbackTime;
    bool looped = false;
    float time = interp->currentTime + delta;
    const float duration = anim->duration;
    if (std::isinf(time)) {
        // The sum overflows only for durations near the largest float: wrap
        // it in double precision.
        double sum = static_cast<double>(interp->currentTime) + delta;
        double wrapped = std::fmod(sum, static_cast<double>(duration));
        looped = true;
        if (interp->callbackTime <= sum - duration)
            crossed = true;
        time = wrapped > 0.0 ? static_cast<float>(wrapped) : duration;
        restart(interp, anim);
    } else if (time > duration) {
        // At duration 2, a step from 1.8 by 0.5 gives 2.3 and wraps to 0.3. A callback at 1.9 was
        // found by the test above, and one at 0.2 is found here because 0.2 <= 0.3.
        looped = true;
        // Every lap counts when the callback time is at most the time after
        // it; the first lap leaves the largest.
        if (interp->callbackTime <= time - duration)
            crossed = true;
        time = wrapDown(time, duration);
        restart(interp, anim);
    }
    interp->currentTime = time;
    // A backward step cleared the take-up position. The slots start again from the first keyframes
    // and the loop below brings them up to the time, which is stored again because restart sets it
    // to 0.
    if (!interp->nextFrame) {
        restart(interp, anim);
        interp->currentTime = time;
    }

    const std::int32_t n = interp->numNodes;
    const std::int32_t stride = interp->currentKeyframeSize;
    char* end = keyframesEnd(anim);
    std::int32_t searchFrom = 0;
    // A keyframe is due once the time reaches its predecessor, the current keyframe B. For a node
    // with keyframes at 0, 1 and 2, the slot spans 0 to 1 until time 1.0, when the keyframe at 2
    // is taken up. The loop stops at the first keyframe not yet due, so the array must be ordered
    // by the predecessors' times.
    while (n > 0 && static_cast<char*>(interp->nextFrame) < end) {
        auto* next = static_cast<AnimKeyframeHeader*>(interp->nextFrame);
        AnimKeyframeHeader* prev = next->prev;
        if (!prev || !(prev->time <= time))
            break;
        // The slot whose keyframe B the next keyframe follows; one lap of the
        // slots at most, so keyframes out of order stop the take-up.
        std::int32_t found = -1;
        for (std::int32_t k = 0; k < n; ++k) {
            std::int32_t i = (searchFrom + k) % n;
            if (slotAt(interp, i)->keyFrameB == prev) {
                found = i;
                break;
            }
        }
        if (found < 0)
            break;
        AnimInterpFrameHeader* slot = slotAt(interp, found);
        slot->keyFrameA = slot->keyFrameB;
        slot->keyFrameB = next;
        // Starting after the last match finds the slot at the first try when keyframes follow in
        // node order.
        searchFrom = (found + 1) % n;
        interp->nextFrame = reinterpret_cast<char*>(next) + stride;
    }
    // Slots that took up no keyframe need this too, since the time has moved within their span.
    for (std::int32_t i = 0; i < n; ++i) {
        AnimInterpFrameHeader* slot = slotAt(interp, i);
        if (interp->interpolate)
            interp->interpolate(slot, slot->keyFrameA, slot->keyFrameB, time, anim->customData);
    }
    *crossedOut = crossed;
    *loopedOut = looped;
}

}  // namespace

bool animPluginAttach()
{
    return renderEngineRegisterPlugin(0, animPluginId, animPluginOpen, animPluginClose) > 0;
}

void* animPluginOpen(void* instance, std::int32_t, std::int32_t)
{
    spareList = freeListCreate(spareRecordSize, sparePerBlock, alignof(void*), 1, hintSpareList);
    return spareList ? instance : nullptr;
}

// Empties the registry. Animations still point into it, so none may be played or streamed after
// this.
void* animPluginClose(void* instance, std::int32_t, std::int32_t)
{
    schemeCount = 0;
    std::memset(schemes, 0, sizeof schemes);
    if (spareList) {
        freeListDestroy(spareList);
        spareList = nullptr;
    }
    return instance;
}

bool animRegisterInterpolatorScheme(const InterpolatorScheme* scheme)
{
    if (!scheme) {
        fail(errorNullArgument);
        return false;
    }
    // This test comes before the duplicate test, so with a full registry a repeated id also posts
    // the full error.
    if (schemeCount >= animMaxSchemes) {
        fail(animErrorRegistryFull);
        return false;
    }
    if (animGetInterpolatorScheme(scheme->id)) {
        fail(animErrorSchemeRegistered);
        return false;
    }
    if (!schemeSizesFit(*scheme)) {
        fail(errorBadValue);
        return false;
    }
    // The entry is a copy, so the caller's struct need not outlive the call.
    schemes[schemeCount++] = *scheme;
    return true;
}

// The pointer refers to the registry's own entry and stays valid through later registrations,
// until the plug-in closes.
InterpolatorScheme* animGetInterpolatorScheme(std::int32_t id)
{
    for (int i = 0; i < schemeCount; ++i)
        if (schemes[i].id == id)
            return &schemes[i];
    return nullptr;
}

Animation* animCreate(std::int32_t schemeId, std::int32_t numFrames, std::uint32_t flags, float duration)
{
    InterpolatorScheme* scheme = animGetInterpolatorScheme(schemeId);
    if (!scheme) {
        fail(animErrorSchemeUnknown);
        return nullptr;
    }
    // A duration of 0 or less would make looping never end.
    if (numFrames < 0 || !(duration > 0.0f) || !std::isfinite(duration)) {
        fail(errorBadValue);
        return nullptr;
    }
    std::size_t keyBytes = static_cast<std::size_t>(numFrames) * static_cast<std::size_t>(scheme->keyframeSize);
    std::size_t customBytes = static_cast<std::size_t>(scheme->customDataSize);
    // One block holds the struct, the keyframes and then the custom data, so a single free
    // releases it all. With 8 keyframes of 32 bytes, the custom data starts 256 bytes after the
    // keyframes.
    auto* anim = static_cast<Animation*>(engineAlloc(sizeof(Animation) + keyBytes + customBytes, hintAnimation));
    if (!anim) {
        fail(errorOutOfMemory);
        return nullptr;
    }
    anim->scheme = scheme;
    anim->numFrames = numFrames;
    anim->flags = flags;
    anim->duration = duration;
    anim->keyframes = anim + 1;
    anim->customData = scheme->customDataSize >= 1 ? static_cast<char*>(anim->keyframes) + keyBytes : nullptr;
    return anim;
}

bool animDestroy(Animation* animation)
{
    if (animation)
        engineFree(animation);
    return true;
}

// The slots share the interpolator's block and follow the struct. They are not initialised here,
// so an animation must be set before any slot is read.
AnimInterpolator* animInterpCreate(std::int32_t numNodes, std::int32_t maxInterpKeyframeSize)
{
    if (numNodes < 0 || maxInterpKeyframeSize < 0 || maxInterpKeyframeSize % static_cast<std::int32_t>(alignof(void*))) {
        fail(errorBadValue);
        return nullptr;
    }
    std::size_t bytes = sizeof(AnimInterpolator) +
                        static_cast<std::size_t>(numNodes) * static_cast<std::size_t>(maxInterpKeyframeSize);
    auto* interp = static_cast<AnimInterpolator*>(engineAlloc(bytes, hintAnimation));
    if (!interp) {
        fail(errorOutOfMemory);
        return nullptr;
    }
    std::memset(interp, 0, sizeof(AnimInterpolator));
    interp->currentAnim = nullptr;
    interp->currentTime = 0.0f;
    interp->nextFrame = nullptr;
    // Below every playback time, so a forward step cannot reach it from the current time.
    interp->callbackTime = -1.0f;
    interp->maxInterpKeyframeSize = maxInterpKeyframeSize;
    interp->currentInterpKeyframeSize = maxInterpKeyframeSize;
    interp->currentKeyframeSize = -1;
    interp->numNodes = numNodes;
    interp->parent = interp;
    return interp;
}

bool animInterpDestroy(AnimInterpolator* interpolator)
{
    if (interpolator)
        engineFree(interpolator);
    return true;
}

// The animation is set before the time, because moving the time does nothing without one. No
// callbacks are installed yet, so the move reports nothing.
AnimInterpolator* animInterpCreateAtTime(Animation* animation, std::int32_t numNodes, float time)
{
    if (!animation || !animation->scheme)
        return nullptr;
    AnimInterpolator* interp = animInterpCreate(numNodes, animation->scheme->interpKeyframeSize);
    if (!interp)
        return nullptr;
    if (!animInterpSetAnimation(interp, animation)) {
        animInterpDestroy(interp);
        return nullptr;
    }
    animInterpSetTime(interp, time);
    return interp;
}

// Restarts at time 0 even when the same animation is set again. The callbacks and the callback
// time are kept.
bool animInterpSetAnimation(AnimInterpolator* interpolator, Animation* animation)
{
    if (!interpolator || !animationPlayable(interpolator, animation)) {
        fail(errorBadValue);
        return false;
    }
    restart(interpolator, animation);
    return true;
}

// A null callback turns the loop report off.
bool animInterpSetLoopCallback(AnimInterpolator* interpolator, AnimCallback callback, void* data)
{
    interpolator->loopCallback = callback;
    interpolator->loopCallbackData = data;
    return true;
}

bool animInterpSetTimeCallback(AnimInterpolator* interpolator, AnimCallback callback, float time, void* data)
{
    interpolator->timeCallback = callback;
    interpolator->timeCallbackData = data;
    interpolator->callbackTime = time;
    return true;
}

// Copies the slots as one run of bytes with their keyframe pointers, but not the animation, time
// or take-up position. Nodes line up only if both sides use the same stride. With 32-byte slots, a
// destination of 4 nodes and a source of 3, 96 bytes are copied and the fourth slot keeps its
// content.
bool animInterpCopyState(AnimInterpolator* destination, const AnimInterpolator* source)
{
    // The slots of the smaller of the two, so neither side is overrun.
    std::int64_t bytes = static_cast<std::int64_t>(destination->numNodes) * destination->currentInterpKeyframeSize;
    std::int64_t available = static_cast<std::int64_t>(source->numNodes) * source->maxInterpKeyframeSize;
    std::int64_t room = static_cast<std::int64_t>(destination->numNodes) * destination->maxInterpKeyframeSize;
    if (bytes > available)
        bytes = available;
    if (bytes > room)
        bytes = room;
    if (bytes > 0)
        std::memcpy(destination + 1, source + 1, static_cast<std::size_t>(bytes));
    return true;
}

bool animInterpAddTime(AnimInterpolator* interpolator, float delta)
{
    bool crossed, looped;
    playForward(interpolator, delta, &crossed, &looped);
    runCallbacks(interpolator, crossed, looped);
    return true;
}

bool animInterpSubtractTime(AnimInterpolator* interpolator, float delta)
{
    Animation* anim = interpolator->currentAnim;
    if (!anim || !std::isfinite(delta))
        return true;
    // The mirror of the forward test: the start is excluded and the end included.
    bool crossed = interpolator->currentTime > interpolator->callbackTime &&
                   interpolator->currentTime - delta <= interpolator->callbackTime;
    bool looped = false;
    float time = interpolator->currentTime - delta;
    if (time < 0.0f) {
        time = wrapUp(time, anim->duration);
        restart(interpolator, anim);
        // The forward play from 0 to the wrapped time runs no callbacks of its
        // own: it would report a callback time that the backward step never
        // passed (0.2 back to 1.8 past 1.0) or report one twice. This step
        // reports what it passed below.
        bool innerCrossed, innerLooped;
        // Rebuilds the slots from the first keyframes. When the wrapped time is 0 this returns at
        // once, and the pose made by restart is already right.
        playForward(interpolator, time, &innerCrossed, &innerLooped);
        looped = true;
        // At duration 2, a step from 0.2 back by 0.4 ends at 1.8. The stretch from 2 down to 1.8
        // was passed as well, so a callback at 1.9 counts; one at 0.1 was found by the first test.
        if (interpolator->currentTime < interpolator->callbackTime)
            crossed = true;
    } else {
        interpolator->currentTime = time;
        for (std::int32_t i = 0; i < interpolator->numNodes; ++i) {
            auto* slot = slotAt(interpolator, i);
            // Each slot walks back along its own node's links and stops at the first keyframe.
            // With keyframes at 0, 1 and 2, a slot spanning 1 to 2 moves to 0 to 1 for time 0.5.
            // At exactly 1.0 it stays, as forward play would have it.
            while (slot->keyFrameA->prev && time < slot->keyFrameA->time) {
                slot->keyFrameB = slot->keyFrameA;
                slot->keyFrameA = slot->keyFrameA->prev;
            }
            if (interpolator->interpolate)
                interpolator->interpolate(slot, slot->keyFrameA, slot->keyFrameB, time, anim->customData);
        }
        // The slots have moved back, so the old position no longer follows them. Null makes the
        // next forward step rebuild from the start.
        interpolator->nextFrame = nullptr;
    }
    runCallbacks(interpolator, crossed, looped);
    return true;
}

// Moves by playing the difference, so callbacks on the way run and times outside the duration
// wrap: from 0 at duration 2, setting 5 ends at 1. A NaN time fails the comparison and is then
// ignored by the backward step.
bool animInterpSetTime(AnimInterpolator* interpolator, float time)
{
    float d = time - interpolator->currentTime;
    if (d >= 0.0f)
        return animInterpAddTime(interpolator, d);
    return animInterpSubtractTime(interpolator, -d);
}

// The slots hold the pose at the given time, computed once before any keyframe is changed, so each
// keyframe of a node is made relative to the same pose. A scheme without mulByInverse leaves the
// keyframes as they are and still gives true.
bool animMakeDelta(Animation* animation, std::int32_t numNodes, float time)
{
    AnimInterpolator* interp = animInterpCreateAtTime(animation, numNodes, time);
    if (!interp)
        return false;
    AnimMulByInverseFn mulByInverse = animation->scheme->mulByInverse;
    const std::int32_t count = animation->numFrames;
    for (std::int32_t i = 0; i < numNodes && mulByInverse; ++i) {
        void* slot = animInterpSlot(interp, i);
        std::int32_t k = i;
        while (k < count) {
            AnimKeyframeHeader* key = keyframeAt(animation, k);
            mulByInverse(key, slot);
            // Spares the search for a successor after a keyframe at the very end. A node that ends
            // earlier stops when the search reaches the count.
            if (key->time == animation->duration)
                break;
            // A node's next keyframe is the one whose prev points back to this one. For 2 nodes in
            // alternating order, node 0 visits indexes 0, 2 and 4.
            std::int32_t next = k + 1;
            while (next < count && keyframeAt(animation, next)->prev != key)
                ++next;
            k = next;
        }
    }
    animInterpDestroy(interp);
    return true;
}

Animation* animStreamRead(Stream* stream)
{
    std::uint32_t length, version;
    if (!streamSeekChunk(stream, chunkAnimation, &length, &version))
        return nullptr;
    std::uint8_t head[animationStructSize];
    if (length < animationStructSize || streamReadBytes(stream, head, sizeof head) != sizeof head) {
        chunkReadFailed();
        return nullptr;
    }
    if (readLE32(head) != animStreamVersion) {
        fail(errorBadVersion);
        return nullptr;
    }
    std::int32_t schemeId = readLEInt32(head + 4);
    std::int32_t numFrames = readLEInt32(head + 8);
    std::uint32_t flags = readLE32(head + 12);
    float duration = readLEFloat(head + 16);
    InterpolatorScheme* scheme = animGetInterpolatorScheme(schemeId);
    if (!scheme) {
        fail(animErrorSchemeUnknown);
        return nullptr;
    }
    if (numFrames < 0 || !scheme->streamRead || !scheme->streamSize) {
        chunkReadFailed();
        return nullptr;
    }
    // The keyframes must lie inside the chunk and the stream before anything
    // is allocated for them; the scheme sizes them from the header alone.
    std::uint64_t body = length - animationStructSize;
    Animation probe{scheme, numFrames, flags, duration, nullptr, nullptr};
    std::int32_t expected = scheme->streamSize(&probe);
    if (expected < 0 || static_cast<std::uint64_t>(expected) > body || !chunkStreamHolds(stream, body)) {
        chunkReadFailed();
        return nullptr;
    }
    Animation* anim = animCreate(schemeId, numFrames, flags, duration);
    if (!anim)
        return nullptr;
    std::uint64_t start = stream->offset;
    // Measured from the end of the fixed fields: a scheme that reads past the chunk's body is
    // refused, even if it reports success.
    if (!scheme->streamRead(stream, anim) || stream->offset - start > body) {
        chunkReadFailed();
        animDestroy(anim);
        return nullptr;
    }
    std::uint64_t used = stream->offset - start;
    // Leaves the stream at the end of the chunk for the next reader: with a body of 100 bytes and
    // 96 read, 4 are skipped.
    if (used < body && !streamSkipBytes(stream, static_cast<std::size_t>(body - used))) {
        animDestroy(anim);
        return nullptr;
    }
    return anim;
}

std::int32_t animStreamGetSize(const Animation* animation)
{
    if (!animation || !animation->scheme || !animation->scheme->streamSize)
        return -1;
    std::int32_t keys = animation->scheme->streamSize(animation);
    // Checked before adding, so the sum cannot overflow a signed 32-bit value.
    if (keys < 0 || keys > 0x7FFFFFFF - static_cast<std::int32_t>(animationStructSize))
        return -1;
    return keys + static_cast<std::int32_t>(animationStructSize);
}

bool animStreamWrite(const Animation* animation, Stream* stream)
{
    std::int32_t size = animStreamGetSize(animation);
    // A null animation has already given -1, so the scheme is not reached through it.
    if (size < 0 || !animation->scheme->streamWrite) {
        fail(errorWriteFailed);
        return false;
    }
    // The size goes out before the data, so the scheme's streamWrite must write exactly the bytes
    // its streamSize announced.
    if (!streamWriteChunkHeader(stream, chunkAnimation, static_cast<std::uint32_t>(size), chunkVersionCurrent,
                                chunkBuildCurrent))
        return false;
    std::uint8_t head[animationStructSize];
    writeLE32(head, animStreamVersion);
    writeLE32(head + 4, static_cast<std::uint32_t>(animation->scheme->id));
    writeLE32(head + 8, static_cast<std::uint32_t>(animation->numFrames));
    writeLE32(head + 12, animation->flags);
    std::uint32_t bits;
    // Copies the float's bit pattern so that it is written in little-endian order like the other
    // fields.
    std::memcpy(&bits, &animation->duration, 4);
    writeLE32(head + 16, bits);
    if (!streamWriteBytes(stream, head, sizeof head))
        return false;
    return animation->scheme->streamWrite(animation, stream);
}
