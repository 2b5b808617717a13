// The transform tree. A frame holds a matrix relative to its parent and a world
// matrix kept up to date lazily: changing a frame marks it dirty, which puts
// its hierarchy's root on the engine's dirty-frame list until the next sync.
// Cameras, atomics and lights hang on frames and are told when they move.
// The frame module is engine module 0x403; frames carry plug-in data through
// the frame registry.
#pragma once

#include <cstdint>

#include "engine/core/engine.h"
#include "engine/core/matrix.h"
#include "engine/core/plugin_registry.h"

struct Stream;
struct FramedObjectHeader;

// Private flag bits.
constexpr std::uint8_t frameRootMatricesDirty = 0x01;  // root: some world matrix below is out of date
constexpr std::uint8_t frameRootObjectsDirty = 0x02;   // root: some attached object must be told
constexpr std::uint8_t frameRootDirty = 0x03;          // the root is on the dirty-frame list
constexpr std::uint8_t frameMatrixDirty = 0x04;        // this frame's world matrix (and below) must be recomputed
constexpr std::uint8_t frameObjectsDirty = 0x08;       // this frame's objects must be told
constexpr std::uint8_t frameDirty = 0x0C;

struct TransformFrame {
    std::uint8_t type;  // 0 for a frame
    std::uint8_t subtype;
    std::uint8_t flags;
    std::uint8_t privateFlags;
    TransformFrame* parent;  // null for a root
    EngineLink dirtyLink;    // in the dirty-frame list while a dirty root
    Matrix localMatrix;      // relative to the parent
    Matrix worldMatrix;
    EngineLink objects;      // attached objects' links; circular, empty when it points at itself
    TransformFrame* child;   // first child
    TransformFrame* sibling; // next child of the same parent
    TransformFrame* root;    // itself for a root
    // Plug-in data follows.
};

// Called with the object whenever its frame hierarchy is synced, after its
// frame's world matrix is current.
using FramedObjectSync = void* (*)(FramedObjectHeader* object);

// The start of every frame-attached object (camera, atomic, light).
struct FramedObjectHeader {
    std::uint8_t type;
    std::uint8_t subtype;
    std::uint8_t flags;
    std::uint8_t privateFlags;
    TransformFrame* parent;
    EngineLink link;  // in the parent frame's object list
    FramedObjectSync sync;
};

// The frames of a frame-list chunk, in file order.
struct FrameList {
    TransformFrame** frames;
    std::int32_t count;
};

// Every frame's size: the frame's own fields and every plug-in's data.
extern PluginRegistry frameRegistry;

// From the free list, initialised; null when the module is closed, the free
// list fails or a plug-in constructor refuses.
TransformFrame* frameCreate();
// Identity matrices (flags 0x20003), no parent, child or objects, its own
// root, then the plug-in constructors; null when one refuses.
TransformFrame* frameInitialise(TransformFrame* frame);
// Detaches the frame from its parent; its children become roots of their own
// hierarchies (and dirty, so their world matrices follow). Objects still
// attached are detached.
bool frameDestroy(TransformFrame* frame);
// The frame and everything below it, children before parents; null accepted.
bool frameDestroyHierarchy(TransformFrame* frame);
// A copy of the frame and everything below it (each frame's children in
// reverse order), or null. While the plug-ins' constructors and copy
// callbacks run, every source frame's root points at its copy.
TransformFrame* frameCloneHierarchy(TransformFrame* frame);

// The child becomes the parent's first child; returns the parent, or null when
// the parent is the child or lies below it.
TransformFrame* frameAddChild(TransformFrame* parent, TransformFrame* child);
TransformFrame* frameGetRoot(TransformFrame* frame);
// The root's bits 0x03: non-zero while the hierarchy waits for a sync.
std::uint32_t frameHierarchyDirty(TransformFrame* frame);
inline std::uint32_t frameHierarchyIsDirty(TransformFrame* frame)
{
    return frameHierarchyDirty(frame);
}

// Puts the root on the dirty-frame list; callers that write the local matrix
// directly call it. Returns the frame.
TransformFrame* frameMarkDirty(TransformFrame* frame);
// The world matrix, brought up to date first when the hierarchy's matrices
// are dirty; the root stays listed so that its objects are told at the sync.
Matrix* frameGetWorldMatrix(TransformFrame* frame);

// Apply the matrix operation to the local matrix and mark the frame dirty;
// null (nothing changed) for a bad combine mode.
TransformFrame* frameTranslate(TransformFrame* frame, const Vector3* translation, std::uint32_t combine);
TransformFrame* frameRotate(TransformFrame* frame, const Vector3* axis, float angle, std::uint32_t combine);
TransformFrame* frameTransform(TransformFrame* frame, const Matrix* matrix, std::uint32_t combine);
TransformFrame* frameSetIdentity(TransformFrame* frame);
TransformFrame* frameOrthonormalise(TransformFrame* frame);

// Calls back for each direct child (or attached object) in list order until a
// callback returns null; the next is fetched first, so a callback may destroy
// its own. Return the frame.
using FrameCallback = TransformFrame* (*)(TransformFrame* frame, void* data);
using FramedObjectCallback = FramedObjectHeader* (*)(FramedObjectHeader* object, void* data);
TransformFrame* frameVisitChildren(TransformFrame* frame, FrameCallback callback, void* data);
TransformFrame* frameVisitObjects(TransformFrame* frame, FramedObjectCallback callback, void* data);

// Attaches the object to the frame at the head of its object list and marks
// the frame dirty, detaching it from its old frame first; null detaches.
FramedObjectHeader* objectSetParentFrame(FramedObjectHeader* object, TransformFrame* frame);
// Takes the object out of its frame's object list; the parent pointer stays.
FramedObjectHeader* objectUnlinkFromFrame(FramedObjectHeader* object);
inline FramedObjectHeader* objectRemoveFromFrame(FramedObjectHeader* object)
{
    return objectUnlinkFromFrame(object);
}

// Brings every hierarchy on the dirty-frame list up to date, top down, and
// runs the sync callbacks of all their objects; roots dirtied by a callback
// wait for the next sync. Returns true.
bool frameSyncDirtyFrames();

// Frame plug-ins register before the engine opens. The data offset, or a
// negative value.
std::int32_t frameRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                 PluginDestructor destructor, PluginCopy copy);
std::int32_t frameRegisterPluginStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                       PluginStreamSize size);
std::int32_t frameGetPluginOffset(std::uint32_t pluginId);
inline std::int32_t framePluginRegister(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                        PluginDestructor destructor, PluginCopy copy)
{
    return frameRegisterPlugin(size, pluginId, constructor, destructor, copy);
}
inline std::int32_t framePluginRegisterStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                              PluginStreamSize size)
{
    return frameRegisterPluginStream(pluginId, read, write, size);
}

// Reads the body of a frame-list chunk (type 14): its struct chunk of frame
// records, then one extension chunk per frame. Returns the list, or null with
// nothing left behind (list emptied, frames destroyed).
FrameList* frameListStreamRead(Stream* stream, FrameList* list);
// Frees the pointer array; the frames stay. Returns the list.
FrameList* frameListDeinitialise(FrameList* list);

// One frame record of the struct chunk.
constexpr std::uint32_t frameListRecordSize = 56;

struct FrameModuleData {
    FreeList* frames;
};
void* frameModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* frameModuleClose(void* instance, std::int32_t offset, std::int32_t size);
std::int32_t frameModuleOpenCount();
