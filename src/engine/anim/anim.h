// The animation toolkit, engine-level plug-in 0x1B7: keyframe animations of
// any keyframe scheme and the interpolators that play them forward and
// backward with looping and two callbacks.
//
// A scheme says how big its keyframes and interpolated slots are and how to
// interpolate, blend, add and stream them. An animation holds keyframes for
// N nodes: the first keyframes of nodes 0..N-1, then their second
// keyframes, then the rest in the order playback takes them up. Each
// keyframe starts with AnimKeyframeHeader, each interpolator slot with
// AnimInterpFrameHeader.
#pragma once

#include <cstddef>
#include <cstdint>

struct Matrix;
struct Stream;
struct Animation;
struct AnimInterpolator;

constexpr std::uint32_t animPluginId = 0x1B7;

// Error codes posted with the plug-in id.
constexpr std::uint32_t animErrorSchemeRegistered = 0;
constexpr std::uint32_t animErrorRegistryFull = 1;
constexpr std::uint32_t animErrorSchemeUnknown = 2;

constexpr int animMaxSchemes = 16;

// The start of every keyframe.
struct AnimKeyframeHeader {
    AnimKeyframeHeader* prev;  // the node's previous keyframe; null for its first
    float time;                // seconds
};

// The start of every interpolator slot: the keyframes around the current time.
struct AnimInterpFrameHeader {
    AnimKeyframeHeader* keyFrameA;
    AnimKeyframeHeader* keyFrameB;
};

using AnimKeyframeToMatrixFn = void (*)(Matrix* out, void* slot);
using AnimBlendFn = void (*)(void* out, void* a, void* b, float alpha);
using AnimInterpolateFn = void (*)(void* out, void* keyframeA, void* keyframeB, float time, void* customData);
using AnimAddFn = void (*)(void* out, void* a, void* b);
using AnimMulByInverseFn = void (*)(void* keyframe, void* slot);
// Reads the animation's keyframes (and custom data) from the stream; null on
// failure with an error posted.
using AnimStreamReadFn = Animation* (*)(Stream* stream, Animation* animation);
using AnimStreamWriteFn = bool (*)(const Animation* animation, Stream* stream);
// From the header alone: readers ask before the keyframes exist.
using AnimStreamSizeFn = std::int32_t (*)(const Animation* animation);

struct InterpolatorScheme {
    std::int32_t id;
    std::int32_t interpKeyframeSize;  // bytes of one slot; a multiple of 8, at least two pointers
    std::int32_t keyframeSize;        // bytes of one keyframe; a multiple of 8, at least the header
    AnimKeyframeToMatrixFn keyframeToMatrix;
    AnimBlendFn blend;
    AnimInterpolateFn interpolate;
    AnimAddFn add;
    AnimMulByInverseFn mulByInverse;
    AnimStreamReadFn streamRead;
    AnimStreamWriteFn streamWrite;
    AnimStreamSizeFn streamSize;
    std::int32_t customDataSize;
};

struct Animation {
    InterpolatorScheme* scheme;
    std::int32_t numFrames;  // keyframes
    std::uint32_t flags;     // kept, not interpreted
    float duration;          // seconds, above 0
    void* keyframes;
    void* customData;        // null when the scheme has none
};

using AnimCallback = AnimInterpolator* (*)(AnimInterpolator* interpolator, void* data);

struct AnimInterpolator {
    Animation* currentAnim;
    float currentTime;
    void* nextFrame;  // the next keyframe to take up going forward; null after a backward step
    AnimCallback timeCallback;
    void* timeCallbackData;
    float callbackTime;
    AnimCallback loopCallback;
    void* loopCallbackData;
    std::int32_t maxInterpKeyframeSize;
    std::int32_t currentInterpKeyframeSize;  // the slot stride
    std::int32_t currentKeyframeSize;
    std::int32_t numNodes;
    // Not used here; kept for callers that copy them between interpolators.
    std::int32_t reserved0;
    std::int32_t reserved1;
    AnimInterpolator* parent;
    AnimKeyframeToMatrixFn keyframeToMatrix;
    AnimBlendFn blend;
    AnimInterpolateFn interpolate;
    AnimAddFn add;
    // The slots follow.
};

inline void* animInterpSlot(AnimInterpolator* interp, std::int32_t node)
{
    return reinterpret_cast<char*>(interp + 1) +
           static_cast<std::ptrdiff_t>(node) * interp->currentInterpKeyframeSize;
}

inline void* animKeyframe(const Animation* anim, std::int32_t index)
{
    return static_cast<char*>(anim->keyframes) + static_cast<std::ptrdiff_t>(index) * anim->scheme->keyframeSize;
}

// Registers the engine-level plug-in (no data). True when registered.
bool animPluginAttach();
void* animPluginOpen(void* instance, std::int32_t offset, std::int32_t size);
void* animPluginClose(void* instance, std::int32_t offset, std::int32_t size);

// Copies the scheme into the registry. False with (0x1B7, 1) when 16 are
// registered, (0x1B7, 0) when the id is taken, {0x1B7, 0x80000003} for sizes
// that cannot hold the headers.
bool animRegisterInterpolatorScheme(const InterpolatorScheme* scheme);
// The registered scheme, or null.
InterpolatorScheme* animGetInterpolatorScheme(std::int32_t id);

// Keyframes left for the caller to fill. Null with (0x1B7, 2) for an unknown
// scheme, {0x1B7, 0x80000003} for a negative count or a duration not above 0,
// or out of memory.
Animation* animCreate(std::int32_t schemeId, std::int32_t numFrames, std::uint32_t flags, float duration);
bool animDestroy(Animation* animation);

AnimInterpolator* animInterpCreate(std::int32_t numNodes, std::int32_t maxInterpKeyframeSize);
bool animInterpDestroy(AnimInterpolator* interpolator);
// An interpolator sized for the animation's scheme, set to the animation and
// moved to the time; null when it cannot be made or set.
AnimInterpolator* animInterpCreateAtTime(Animation* animation, std::int32_t numNodes, float time);

// False (nothing changed) when the animation cannot drive the interpolator:
// fewer than 2 x nodes keyframes, slots larger than the interpolator's, or no
// positive duration.
bool animInterpSetAnimation(AnimInterpolator* interpolator, Animation* animation);
bool animInterpSetLoopCallback(AnimInterpolator* interpolator, AnimCallback callback, void* data);
// Called when playback passes the time.
bool animInterpSetTimeCallback(AnimInterpolator* interpolator, AnimCallback callback, float time, void* data);
// The destination's slots from the source's (the destination's counts).
bool animInterpCopyState(AnimInterpolator* destination, const AnimInterpolator* source);
bool animInterpAddTime(AnimInterpolator* interpolator, float delta);
bool animInterpSubtractTime(AnimInterpolator* interpolator, float delta);
bool animInterpSetTime(AnimInterpolator* interpolator, float time);

// Makes every keyframe of the first nodes relative to the animation's pose
// at the time. False when its interpolator cannot be made.
bool animMakeDelta(Animation* animation, std::int32_t numNodes, float time);

// The animation chunk's body: version 0x100, scheme id, keyframe count, flags
// and duration (32 bits each), then the scheme's keyframe data.
constexpr std::uint32_t chunkAnimation = 0x1B;
constexpr std::uint32_t animStreamVersion = 0x100;
// Reads an animation chunk, header included; null with an error posted.
Animation* animStreamRead(Stream* stream);
bool animStreamWrite(const Animation* animation, Stream* stream);
// The chunk's body size without its header; -1 when the scheme cannot say.
std::int32_t animStreamGetSize(const Animation* animation);
