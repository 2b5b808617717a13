// Atomics and clumps. An atomic places one geometry in the scene: it hangs on
// a frame, keeps a bounding sphere in the frame's space and in world space,
// a render callback and a pipeline, the morph-target interpolation state and
// the world sectors it overlaps. A clump groups atomics, lights and cameras
// that share one frame hierarchy; it is what a model file holds. Both come
// from the atomic module's free lists (engine plug-in 0x504).
#pragma once

#include <cstdint>

#include "engine/core/frame.h"
#include "engine/core/plugin_registry.h"
#include "engine/world/world_types.h"

struct Stream;
struct Geometry;
struct Pipeline;
struct ResourceEntry;
struct Clump;
struct Light;
struct Camera;

constexpr std::uint32_t atomicModuleId = 0x504;

constexpr std::uint8_t atomicObjectType = 1;
constexpr std::uint8_t clumpObjectType = 2;

// Flags byte.
constexpr std::uint8_t atomicCollisionTest = 0x01;  // the collision queries consider it
constexpr std::uint8_t atomicRender = 0x04;         // the world renderer draws it
// Private flags.
constexpr std::uint8_t atomicWorldSphereDirty = 0x01;

// Interpolator flags.
constexpr std::uint32_t interpolatorReinstance = 0x01;  // the pipeline interpolates again
constexpr std::uint32_t interpolatorSphereDirty = 0x02;  // the local sphere is recomputed

struct AtomicInterpolator {
    std::uint32_t flags;
    std::uint16_t startMorphTarget;
    std::uint16_t endMorphTarget;
    float time;
    float recipTime;
    float position;
};

struct Atomic;
using AtomicRenderCallback = Atomic* (*)(Atomic* atomic);

struct Atomic {
    FramedObjectHeader object;  // type 1
    ResourceEntry* instancedData;
    Geometry* geometry;  // holds one reference
    BoundingSphere localSphere;  // in the frame's space
    BoundingSphere worldSphere;
    Clump* clump;
    EngineLink clumpLink;
    AtomicRenderCallback renderCallback;
    AtomicInterpolator interpolator;
    std::uint16_t renderStamp;  // the render frame at which the world renderer last looked at it
    EngineLink ties;            // the world sectors it overlaps
    Pipeline* pipeline;         // null: the default atomic pipeline
    // Plug-in data follows.
};

using ClumpCallback = Clump* (*)(Clump* clump, void* data);

struct Clump {
    std::uint8_t type;  // 2
    std::uint8_t subtype;
    std::uint8_t flags;
    std::uint8_t privateFlags;
    TransformFrame* frame;  // the root of the model's hierarchy
    EngineLink atomics;
    EngineLink lights;
    EngineLink cameras;
    EngineLink worldLink;  // in its world's clump list
    ClumpCallback callback;
    // Plug-in data follows.
};

// How lights and cameras join a clump: an extension on each class.
struct ClumpMemberLink {
    Clump* clump;
    EngineLink link;
};

// Geometries of a clump chunk, held while the chunk is read.
struct GeometryList {
    Geometry** geometries;
    std::int32_t count;
};

extern PluginRegistry atomicRegistry;
extern PluginRegistry clumpRegistry;

struct AtomicModuleData {
    FreeList* atomics;
    FreeList* clumps;
};
void* atomicModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
// Destroys every clump and atomic still alive, then the free lists.
void* atomicModuleClose(void* instance, std::int32_t offset, std::int32_t size);

// Flags 0x05, interpolator (3, 0, 0, 1, 1, 0), the default render callback
// and frame sync, plug-ins constructed; null when the free list fails.
Atomic* atomicCreate();
// Plug-ins destructed, instanced data and geometry released, frame
// detached, block freed; an atomic still in a clump leaves it. True.
bool atomicDestroy(Atomic* atomic);
// Same header bytes and geometry (one more reference), local sphere, render
// callback, pipeline and interpolator, copies of the plug-in data; no frame.
Atomic* atomicClone(Atomic* atomic);
// Flags bit 0x01 keeps the local sphere; otherwise it becomes the geometry's
// first morph target's.
constexpr std::uint32_t atomicSetGeometryKeepSphere = 0x01;
Atomic* atomicSetGeometry(Atomic* atomic, Geometry* geometry, std::uint32_t flags);
Atomic* atomicAttachToFrame(Atomic* atomic, TransformFrame* frame);
Atomic* atomicUpdateMorphBoundingSphere(Atomic* atomic);
// Brought up to date from the frame's world matrix when it moved; an atomic
// without a frame keeps its local sphere.
const BoundingSphere* atomicGetWorldBoundingSphere(Atomic* atomic);
// Runs the atomic's pipeline; null when it fails.
Atomic* atomicRenderDefault(Atomic* atomic);
// The default frame sync callback.
void* atomicSyncDefault(FramedObjectHeader* object);

inline TransformFrame* atomicGetFrame(const Atomic* atomic)
{
    return atomic->object.parent;
}

std::int32_t atomicRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                  PluginDestructor destructor, PluginCopy copy);
std::int32_t atomicRegisterPluginStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                        PluginStreamSize size);
std::int32_t atomicSetStreamAlwaysCallback(std::uint32_t pluginId, PluginAlways callback);
std::int32_t atomicSetStreamRightsCallback(std::uint32_t pluginId, PluginRights callback);
std::int32_t atomicGetPluginOffset(std::uint32_t pluginId);
std::int32_t clumpRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                 PluginDestructor destructor, PluginCopy copy);
std::int32_t clumpRegisterPluginStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                       PluginStreamSize size);
std::int32_t clumpGetPluginOffset(std::uint32_t pluginId);

// Registers the clump link on lights (and on cameras, when they have a
// registry); false when a registration fails.
bool clumpRegisterLightCameraExtensions();
ClumpMemberLink* lightClumpLink(Light* light);
Clump* lightGetClump(Light* light);

Clump* clumpCreate();
// Plug-ins destructed; every atomic, light and camera destroyed; the frame
// hierarchy destroyed; the block freed. True.
bool clumpDestroy(Clump* clump);
// Link a member at the head of its list; an object in another clump leaves
// it first.
Clump* clumpAddAtomic(Clump* clump, Atomic* atomic);
Clump* clumpAddLight(Clump* clump, Light* light);
Clump* clumpAddCamera(Clump* clump, Camera* camera);
Clump* clumpRemoveAtomic(Clump* clump, Atomic* atomic);

// From the head of each list until a callback returns null; the next member
// is taken first, so a callback may destroy the one it is given.
using AtomicCallback = Atomic* (*)(Atomic* atomic, void* data);
using LightCallback = Light* (*)(Light* light, void* data);
using CameraCallback = Camera* (*)(Camera* camera, void* data);
Clump* clumpVisitAtomics(Clump* clump, AtomicCallback callback, void* data);
Clump* clumpVisitLights(Clump* clump, LightCallback callback, void* data);
Clump* clumpVisitCameras(Clump* clump, CameraCallback callback, void* data);

// The body of an atomic chunk (type 20). Indices must name an entry of a
// non-empty frame or geometry list; with an empty geometry list a geometry
// chunk follows. Null on failure.
Atomic* atomicStreamRead(Stream* stream, const FrameList* frames, const GeometryList* geometries);
// The body of a clump chunk (type 16); null on failure, with nothing left
// behind.
Clump* clumpStreamRead(Stream* stream);

constexpr std::uint32_t atomicStructSize = 16;
constexpr std::uint32_t clumpStructSize = 12;
