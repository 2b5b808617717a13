// Hierarchical animation, plug-in 0x11E: a tree of frames animated from
// keyframes. A hierarchy lists its nodes depth first with push and pop
// flags, keeps one matrix per node and an interpolator with one slot per
// node, and brings the matrices (and by its flags the nodes' frames) up to
// date from the slots. Keyframe scheme 1 (rotation quaternion and
// translation) is registered with the animation toolkit; every frame carries
// a node id and an optional hierarchy, streamed in its extension chunk.
#pragma once

#include <cstdint>

#include "engine/anim/anim.h"
#include "engine/core/matrix.h"

struct TransformFrame;
struct Stream;

constexpr std::uint32_t hanimPluginId = 0x11E;
constexpr std::int32_t hanimSchemeId = 1;

// Hierarchy flags.
constexpr std::uint32_t hanimSubHierarchy = 0x1;        // shares its root's arrays
constexpr std::uint32_t hanimNoMatrices = 0x2;          // results go to the frames only
constexpr std::uint32_t hanimUpdateModelling = 0x1000;  // node frames get their local matrices
constexpr std::uint32_t hanimUpdateLtms = 0x2000;       // node frames get their world matrices
constexpr std::uint32_t hanimLocalSpace = 0x4000;       // matrices relative to the parent frame

// Node flags.
constexpr std::uint32_t hanimPop = 0x1;
constexpr std::uint32_t hanimPush = 0x2;

// How deep pushes may nest; pushes beyond it are ignored.
constexpr int hanimStackDepth = 64;

struct HanimQuat {
    float x, y, z, w;
};

// A keyframe of scheme 1.
struct HanimKeyframe {
    HanimKeyframe* prev;
    float time;
    HanimQuat q;
    Vector3 t;
};

// An interpolated slot of scheme 1.
struct HanimInterpFrame {
    HanimKeyframe* keyFrameA;
    HanimKeyframe* keyFrameB;
    HanimQuat q;
    Vector3 t;
};

constexpr std::int32_t hanimKeyframeSize = static_cast<std::int32_t>(sizeof(HanimKeyframe));
constexpr std::int32_t hanimInterpFrameSize = static_cast<std::int32_t>(sizeof(HanimInterpFrame));

// A keyframe in a stream: time, quaternion, translation and the byte offset
// of the node's previous keyframe (0xFFFFFFFF for none).
constexpr std::int32_t hanimKeyframeStreamSize = 36;
constexpr std::uint32_t hanimNoPrevious = 0xFFFFFFFFu;
// Streams give interpolator sizes in their own layout, whose slot header is
// two 32-bit words; ours holds two pointers and is padded to 8 bytes.
constexpr std::int32_t hanimSlotSizeGrowth = hanimInterpFrameSize - hanimKeyframeStreamSize;
constexpr std::int32_t hanimMaxStreamSlotSize = 4096;

struct HanimNode {
    std::int32_t nodeId;
    std::int32_t nodeIndex;
    std::uint32_t flags;
    TransformFrame* frame;
};

struct HanimHierarchy {
    std::uint32_t flags;
    std::int32_t numNodes;
    Matrix* matrices;       // 16-byte aligned; null with hanimNoMatrices
    void* matricesBlock;
    HanimNode* nodes;
    TransformFrame* parentFrame;
    HanimHierarchy* rootHierarchy;
    std::int32_t rootParentIndex;
    AnimInterpolator* interpolator;
};

// The frame extension.
struct HanimFrameExtension {
    std::int32_t nodeId;  // -1 when the frame is no node
    HanimHierarchy* hierarchy;
};

// Registers the engine-level plug-in, the frame extension and its stream
// callbacks. False when the engine or stream registration fails, else
// whether the frame registration succeeded.
bool hanimPluginAttach();
void* hanimPluginOpen(void* instance, std::int32_t offset, std::int32_t size);
void* hanimPluginClose(void* instance, std::int32_t offset, std::int32_t size);

// Null when the record, interpolator or arrays cannot be had. Either array
// may be null (ids 0, flags 0). The slots hold at least a keyframe of
// scheme 1, whatever size is asked.
HanimHierarchy* hanimHierarchyCreate(std::int32_t numNodes, const std::uint32_t* nodeFlags,
                                     const std::int32_t* nodeIds, std::uint32_t flags,
                                     std::int32_t maxInterpKeyframeSize);
HanimHierarchy* hanimHierarchyDestroy(HanimHierarchy* hierarchy);
// Same node count, ids, indices and node flags; new flags; no frames.
HanimHierarchy* hanimHierarchyCopy(HanimHierarchy* hierarchy, std::uint32_t flags, std::int32_t maxInterpKeyframeSize);
HanimHierarchy* hanimClearNodeFrame(HanimHierarchy* hierarchy, std::int32_t index);
// The matrix array.
Matrix* recordGetThirdWord(HanimHierarchy* hierarchy);
HanimHierarchy* hanimFrameGetHierarchy(TransformFrame* frame);
std::int32_t hanimFrameGetNodeId(TransformFrame* frame);
TransformFrame* hanimFrameSetHierarchy(TransformFrame* frame, HanimHierarchy* hierarchy);
TransformFrame* hanimFrameSetNodeId(TransformFrame* frame, std::int32_t nodeId);
std::int32_t hanimHierarchyFindNodeIndex(HanimHierarchy* hierarchy, std::int32_t nodeId);
bool hanimUpdateMatrices(HanimHierarchy* hierarchy);

// Scheme 1's callbacks.
void hanimKeyframeToMatrix(Matrix* out, void* slot);
void hanimKeyframeInterpolate(void* out, void* keyframeA, void* keyframeB, float time, void* customData);
void hanimKeyframeBlend(void* out, void* a, void* b, float alpha);
void hanimKeyframeAdd(void* out, void* a, void* b);
void hanimKeyframeMulByInverse(void* keyframe, void* slot);
Animation* hanimKeyframeStreamRead(Stream* stream, Animation* animation);
bool hanimKeyframeStreamWrite(const Animation* animation, Stream* stream);
std::int32_t hanimKeyframeStreamGetSize(const Animation* animation);

// The frame extension's stream callbacks.
Stream* hanimFrameStreamRead(Stream* stream, std::int32_t length, void* frame, std::int32_t offset, std::int32_t size);
Stream* hanimFrameStreamWrite(Stream* stream, std::int32_t length, const void* frame, std::int32_t offset,
                              std::int32_t size);
std::int32_t hanimFrameStreamGetSize(const void* frame, std::int32_t offset, std::int32_t size);
constexpr std::uint32_t hanimStreamVersion = 0x100;
