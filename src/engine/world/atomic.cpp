/*
 * Creates, links, reads and destroys atomics and clumps, which come from two free lists kept in
 * the module's engine data. A clump holds its atomics, lights and cameras on circular lists
 * threaded through links inside the members, and it owns those members and one frame hierarchy.
 * Atomics share geometries by reference count and keep a local and a world bounding sphere that
 * dirty flags bring up to date on demand. Extensions have to be registered before
 * atomicModuleOpen, which fixes the entry sizes, and the module has to be open before an object
 * can be created.
 */
#include "engine/world/atomic.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/camera_chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/matrix.h"
#include "engine/core/resource_arena.h"
#include "engine/core/stream.h"
#include "engine/world/chunk_read.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/rights.h"
#include "engine/world/world.h"
#include "engine/world/world_camera.h"
#include "engine/world/world_pipeline.h"

namespace {

constexpr std::uint32_t hintAtomic = 0x30014;
constexpr std::uint32_t hintClump = 0x30010;
constexpr std::uint32_t hintAtomicList = 0x40014;
constexpr std::uint32_t hintClumpList = 0x40010;
constexpr std::uint32_t hintGeometryList = 0x3000F;
constexpr std::uint32_t atomicsPerBlock = 32;
constexpr std::uint32_t clumpsPerBlock = 16;

// Both offsets are -1 while unset. moduleOffset is valid between atomicModuleOpen and
// atomicModuleClose, lightLinkOffset once clumpRegisterLightCameraExtensions has succeeded for
// lights.
std::int32_t moduleOffset = -1;
std::int32_t lightLinkOffset = -1;

AtomicModuleData* moduleData()
{
    return static_cast<AtomicModuleData*>(renderEnginePluginData(moduleOffset));
}

void outOfMemory()
{
    errorPostCode(atomicModuleId, errorOutOfMemory);
}




// The lists store the address of the link inside the object, so subtracting the link's offset
// gives the object back. The list head sits in the clump and is no member: callers must stop
// before converting it.
Atomic* atomicFromClumpLink(EngineLink* link)
{
    return reinterpret_cast<Atomic*>(reinterpret_cast<char*>(link) - offsetof(Atomic, clumpLink));
}

ClumpMemberLink* memberFromLink(EngineLink* link)
{
    return reinterpret_cast<ClumpMemberLink*>(reinterpret_cast<char*>(link) - offsetof(ClumpMemberLink, link));
}

// The inverse of lightClumpLink. The offset is valid here because clumpAddLight puts a light on a
// list only when the extension is registered.
Light* lightFromMember(ClumpMemberLink* member)
{
    return reinterpret_cast<Light*>(reinterpret_cast<char*>(member) - lightLinkOffset);
}

Clump* clumpIdentity(Clump* clump, void*)
{
    return clump;
}

// Serves lights and cameras alike. The null clump is what marks a member as unlinked; the link's
// pointers are not consulted for that.
void* memberLinkConstruct(void* object, std::int32_t offset, std::int32_t)
{
    auto* member = reinterpret_cast<ClumpMemberLink*>(static_cast<char*>(object) + offset);
    member->clump = nullptr;
    member->link = EngineLink{nullptr, nullptr};
    return object;
}

// A light or camera destroyed while in a clump leaves its list.
void* lightMemberDestruct(void* object, std::int32_t offset, std::int32_t)
{
    auto* member = reinterpret_cast<ClumpMemberLink*>(static_cast<char*>(object) + offset);
    if (member->clump)
        engineLinkRemove(&member->link);
    member->clump = nullptr;
    return object;
}

// Adapts clumpDestroy to the free list's visitor, for the clumps still alive when the module
// closes.
void destroyLiveClump(void* entry, void*)
{
    clumpDestroy(static_cast<Clump*>(entry));
}

void destroyLiveAtomic(void* entry, void*)
{
    atomicDestroy(static_cast<Atomic*>(entry));
}

bool validIndex(std::int32_t index, std::int32_t count)
{
    return index >= 0 && index < count;
}

// Releases the list's geometries and frees it.
void geometryListRelease(GeometryList* list)
{
    for (std::int32_t i = 0; i < list->count; ++i)
        geometryRelease(list->geometries[i]);
    engineFree(list->geometries);
    list->geometries = nullptr;
    list->count = 0;
}

// A geometry list chunk (type 26). The array grows with the geometries read,
// so a count larger than the stream holds costs no more than the data.
bool geometryListStreamRead(Stream* stream, GeometryList* list)
{
    list->geometries = nullptr;
    list->count = 0;
    std::uint8_t record[4];
    std::uint32_t length;
    if (!chunkFind(stream, chunkGeometryList, nullptr) || !chunkReadStructRecord(stream, record, sizeof record, &length))
        return false;
    std::int32_t count = readLEInt32(record);
    // A struct too short to hold the count fails here, so a partly filled record is never used as
    // one.
    if (length < 4 || count < 0) {
        chunkReadFailed();
        return false;
    }
    std::int32_t capacity = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (i == capacity) {
            // Doubles from 16 and stops at the count: 100 geometries take arrays of 16, 32, 64 and
            // then 100 entries, while 5 take a single array of 5.
            std::int32_t grown = std::min(count, std::max(16, capacity * 2));
            std::size_t bytes = sizeof(Geometry*) * static_cast<std::size_t>(grown);
            void* block = list->geometries ? engineRealloc(list->geometries, bytes, hintGeometryList | memoryHintResize)
                                           : engineAlloc(bytes, hintGeometryList);
            // The new block is held apart from list->geometries until it is known to exist, so on
            // failure the old array is still there for geometryListRelease to walk and free.
            if (!block) {
                outOfMemory();
                geometryListRelease(list);
                return false;
            }
            list->geometries = static_cast<Geometry**>(block);
            capacity = grown;
        }
        Geometry* g = chunkFind(stream, chunkGeometry, nullptr) ? geometryStreamRead(stream) : nullptr;
        if (!g) {
            geometryListRelease(list);
            return false;
        }
        // The count rises only after a successful read, so releasing a half-read list touches just
        // the geometries it really holds.
        list->geometries[list->count++] = g;
    }
    return true;
}

// Every root of a frame list but the first, whose hierarchy the clump owns.
void destroyOtherRoots(FrameList* frames)
{
    // Walks from the end so that, where parents come before their children in the list, a frame
    // that goes with its root has already been looked at and is not read again after it is gone.
    for (std::int32_t i = frames->count - 1; i > 0; --i)
        if (!frames->frames[i]->parent)
            frameDestroyHierarchy(frames->frames[i]);
}

// The common way out for a failed clump read. It drops the list's geometry references, then the
// frames the clump does not own, and then the clump with whatever was already added to it. Returns
// null so that the caller can leave in one statement.
Clump* clumpReadFailed(Clump* clump, FrameList* frames, GeometryList* geometries)
{
    geometryListRelease(geometries);
    if (frames->count > 0)
        destroyOtherRoots(frames);
    frameListDeinitialise(frames);
    if (clump)
        clumpDestroy(clump);
    chunkReadFailed();
    return nullptr;
}

// A struct chunk holding one frame index, as before each light and camera.
bool readFrameIndex(Stream* stream, const FrameList* frames, TransformFrame** frame)
{
    std::uint8_t record[4];
    std::uint32_t length;
    if (!chunkReadStructRecord(stream, record, sizeof record, &length))
        return false;
    std::int32_t index = readLEInt32(record);
    // An index outside the list fails the read instead of being used: with 3 frames, 0 to 2 pass,
    // while -1 and 3 do not.
    if (length < 4 || !validIndex(index, frames->count)) {
        chunkReadFailed();
        return false;
    }
    *frame = frames->frames[index];
    return true;
}

}  // namespace

// The sizes start at the bare structs; atomicModuleOpen takes its entry sizes from here,
// extensions included.
PluginRegistry atomicRegistry{sizeof(Atomic), sizeof(Atomic), 0, nullptr, nullptr};
PluginRegistry clumpRegistry{sizeof(Clump), sizeof(Clump), 0, nullptr, nullptr};

void* atomicModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<AtomicModuleData*>(renderEnginePluginData(offset));
    if (!data)
        return nullptr;
    // The entry size is read once, at this point. An extension registered later would have no room
    // in the entries.
    data->atomics = freeListCreate(static_cast<std::uint32_t>(atomicRegistry.size), atomicsPerBlock, alignof(Atomic),
                                   1, hintAtomicList);
    data->clumps = freeListCreate(static_cast<std::uint32_t>(clumpRegistry.size), clumpsPerBlock, alignof(Clump), 1,
                                  hintClumpList);
    // Both lists or neither: when one fails the other is destroyed and the pointers are cleared,
    // so atomicModuleClose finds nothing to free.
    if (!data->atomics || !data->clumps) {
        if (data->atomics)
            freeListDestroy(data->atomics);
        if (data->clumps)
            freeListDestroy(data->clumps);
        data->atomics = data->clumps = nullptr;
        return nullptr;
    }
    moduleOffset = offset;
    return instance;
}

void* atomicModuleClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<AtomicModuleData*>(renderEnginePluginData(offset));
    if (data && data->clumps) {
        // Clumps go first because clumpDestroy takes their atomics along; the second pass then
        // meets only atomics that stood alone. Both passes must run before the lists are
        // destroyed.
        freeListForAllUsed(data->clumps, destroyLiveClump, nullptr);
        freeListForAllUsed(data->atomics, destroyLiveAtomic, nullptr);
        freeListDestroy(data->clumps);
        freeListDestroy(data->atomics);
        data->clumps = data->atomics = nullptr;
    }
    // Reset last, since atomicDestroy and clumpDestroy find the free lists through this offset
    // while the live objects are being destroyed.
    moduleOffset = -1;
    return instance;
}

// Brings the local sphere up to date if the morph state changed, but only marks the world sphere;
// atomicGetWorldBoundingSphere computes that when it is asked for.
void* atomicSyncDefault(FramedObjectHeader* object)
{
    auto* atomic = reinterpret_cast<Atomic*>(object);
    if (atomic->interpolator.flags & interpolatorSphereDirty)
        atomicUpdateMorphBoundingSphere(atomic);
    atomic->object.privateFlags |= atomicWorldSphereDirty;
    return object;
}

Atomic* atomicCreate()
{
    AtomicModuleData* data = moduleData();
    auto* atomic = data ? static_cast<Atomic*>(renderEngine->freeListAllocFunc(data->atomics, hintAtomic)) : nullptr;
    if (!atomic) {
        outOfMemory();
        return nullptr;
    }
    // Clears the atomic's own part only. The extension data behind it is left to the plug-in
    // constructors run below.
    std::memset(atomic, 0, sizeof(Atomic));
    atomic->object.type = atomicObjectType;
    atomic->object.flags = atomicCollisionTest | atomicRender;
    atomic->object.sync = atomicSyncDefault;
    atomic->renderCallback = atomicRenderDefault;
    // Starting with the sphere flag set makes the first sphere request take the sphere from the
    // geometry.
    atomic->interpolator = AtomicInterpolator{interpolatorReinstance | interpolatorSphereDirty, 0, 0, 1.0f, 1.0f, 0.0f};
    engineLinkInit(&atomic->ties);
    // When construction fails the entry goes straight back to the free list; atomicDestroy would
    // run the destructors and is not used here.
    if (!pluginRegistryConstructObject(&atomicRegistry, atomic)) {
        renderEngine->freeListFreeFunc(data->atomics, atomic);
        return nullptr;
    }
    return atomic;
}

bool atomicDestroy(Atomic* atomic)
{
    if (!atomic)
        return true;
    if (atomic->clump)
        clumpRemoveAtomic(atomic->clump, atomic);
    // Asked before the plug-in destructors run, because they may take away what the answer depends
    // on, and the answer is still needed below to mark the frame.
    bool inWorld = atomicGetWorld(atomic) != nullptr;
    pluginRegistryDestructObject(&atomicRegistry, atomic);
    if (atomic->instancedData)
        resourceEntryRelease(atomic->instancedData);
    atomic->instancedData = nullptr;
    if (atomic->geometry) {
        if (atomic->object.parent && inWorld)
            frameMarkDirty(atomic->object.parent);
        geometryRelease(atomic->geometry);
        atomic->geometry = nullptr;
    }
    if (atomic->object.parent)
        objectSetParentFrame(&atomic->object, nullptr);
    if (AtomicModuleData* data = moduleData())
        renderEngine->freeListFreeFunc(data->atomics, atomic);
    return true;
}

// The copy shares the geometry through a reference of its own and repeats the source's spheres
// state, callback, pipeline and interpolator. It is given no frame and no clump, so the caller
// attaches it; its world sphere is marked dirty for that reason.
Atomic* atomicClone(Atomic* source)
{
    Atomic* copy = atomicCreate();
    if (!copy)
        return nullptr;
    copy->object.type = source->object.type;
    copy->object.subtype = source->object.subtype;
    copy->object.flags = source->object.flags;
    copy->object.privateFlags = static_cast<std::uint8_t>(source->object.privateFlags | atomicWorldSphereDirty);
    // Keeps the sphere because the next line copies the source's, which may differ from that of
    // morph target 0.
    atomicSetGeometry(copy, source->geometry, atomicSetGeometryKeepSphere);
    copy->localSphere = source->localSphere;
    copy->renderCallback = source->renderCallback;
    copy->pipeline = source->pipeline;
    copy->interpolator = source->interpolator;
    pluginRegistryCopyObject(&atomicRegistry, copy, source);
    return copy;
}

Atomic* atomicSetGeometry(Atomic* atomic, Geometry* geometry, std::uint32_t flags)
{
    // Setting the same geometry again changes nothing, not even the sphere or the dirty flags.
    if (atomic->geometry == geometry)
        return atomic;
    // The new reference is taken before the old one is dropped, so the new geometry stays alive
    // even if releasing the old one frees things that refer to it.
    if (geometry)
        geometryAddRef(geometry);
    if (atomic->geometry)
        geometryRelease(atomic->geometry);
    atomic->geometry = geometry;
    if (!(flags & atomicSetGeometryKeepSphere)) {
        if (geometry && geometry->morphTargetCount > 0)
            atomic->localSphere = geometry->morphTargets[0].sphere;
        atomic->object.privateFlags |= atomicWorldSphereDirty;
        if (atomic->object.parent && atomicGetWorld(atomic))
            frameMarkDirty(atomic->object.parent);
    }
    return atomic;
}

Atomic* atomicAttachToFrame(Atomic* atomic, TransformFrame* frame)
{
    objectSetParentFrame(&atomic->object, frame);
    atomic->object.privateFlags |= atomicWorldSphereDirty;
    return atomic;
}

// Sets the local sphere from the two morph targets being interpolated. Without a geometry it
// returns early and the sphere flag stays set, so the work is done once there is one; with no
// morph targets the old sphere is kept and the flag cleared.
Atomic* atomicUpdateMorphBoundingSphere(Atomic* atomic)
{
    const Geometry* g = atomic->geometry;
    if (!g)
        return atomic;
    std::int32_t count = g->morphTargetCount;
    std::int32_t start = atomic->interpolator.startMorphTarget;
    std::int32_t end = atomic->interpolator.endMorphTarget;
    if (count > 0) {
        // Equal targets need no blend. If either number lies past the last target, target 0 stands
        // in: with 2 targets, start 1 and end 2 give the sphere of target 0.
        if (start == end || start >= count || end >= count) {
            std::int32_t which = start < count && end < count ? start : 0;
            atomic->localSphere = g->morphTargets[which].sphere;
        } else {
            const BoundingSphere& a = g->morphTargets[start].sphere;
            const BoundingSphere& b = g->morphTargets[end].sphere;
            // The fraction of the way from start to end. Position 0.5 with recipTime 0.5 gives
            // 0.25, so radii 2 and 4 blend to 2.5.
            float t = atomic->interpolator.position * atomic->interpolator.recipTime;
            atomic->localSphere.centre = Vector3{a.centre.x + (b.centre.x - a.centre.x) * t,
                                                 a.centre.y + (b.centre.y - a.centre.y) * t,
                                                 a.centre.z + (b.centre.z - a.centre.z) * t};
            atomic->localSphere.radius = a.radius + (b.radius - a.radius) * t;
        }
    }
    atomic->interpolator.flags &= ~interpolatorSphereDirty;
    atomic->object.privateFlags |= atomicWorldSphereDirty;
    return atomic;
}

// Returns a pointer into the atomic, whose contents change with a later update. The local sphere
// is refreshed first because the world sphere is derived from it.
const BoundingSphere* atomicGetWorldBoundingSphere(Atomic* atomic)
{
    if (atomic->interpolator.flags & interpolatorSphereDirty)
        atomicUpdateMorphBoundingSphere(atomic);
    TransformFrame* frame = atomic->object.parent;
    // Without a frame the local space is the world space, and the sphere is copied anew on every
    // call.
    if (!frame) {
        atomic->worldSphere = atomic->localSphere;
        atomic->object.privateFlags &= static_cast<std::uint8_t>(~atomicWorldSphereDirty);
        return &atomic->worldSphere;
    }
    // Recomputed when the frame hierarchy has moved or the atomic itself was marked; otherwise the
    // stored sphere is still right.
    if (frameHierarchyIsDirty(frame) || (atomic->object.privateFlags & atomicWorldSphereDirty)) {
        const Matrix* m = frameGetWorldMatrix(frame);
        vectorTransformPoint(&atomic->worldSphere.centre, &atomic->localSphere.centre, m);
        float radius = atomic->localSphere.radius;
        // A matrix not flagged orthonormal may scale, so the radius grows by the longest axis.
        // Axes of length 1, 2 and 1 give squares 1, 4 and 1, a factor of about 2, and radius 3
        // becomes about 6.
        if ((m->flags & matrixFlagOrthonormal) != matrixFlagOrthonormal) {
            auto length2 = [](const Vector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; };
            float largest = std::max({length2(m->right), length2(m->up), length2(m->at)});
            radius *= mathTableSqrt(largest);
        }
        atomic->worldSphere.radius = radius;
        atomic->object.privateFlags &= static_cast<std::uint8_t>(~atomicWorldSphereDirty);
    }
    return &atomic->worldSphere;
}

Atomic* atomicRenderDefault(Atomic* atomic)
{
    return worldPipelineExecuteAtomic(atomic->pipeline, atomic) ? atomic : nullptr;
}

// The registry runs these callbacks for atomics: the constructor from atomicCreate, the destructor
// from atomicDestroy and the copy from atomicClone.
std::int32_t atomicRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                  PluginDestructor destructor, PluginCopy copy)
{
    return pluginRegistryAddPlugin(&atomicRegistry, size, pluginId, constructor, destructor, copy);
}

std::int32_t atomicRegisterPluginStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                        PluginStreamSize size)
{
    return pluginRegistryAddStreamCallbacks(&atomicRegistry, pluginId, read, write, size);
}

std::int32_t atomicSetStreamAlwaysCallback(std::uint32_t pluginId, PluginAlways callback)
{
    return pluginRegistrySetAlwaysCallback(&atomicRegistry, pluginId, callback);
}

std::int32_t atomicSetStreamRightsCallback(std::uint32_t pluginId, PluginRights callback)
{
    return pluginRegistrySetRightsCallback(&atomicRegistry, pluginId, callback);
}

std::int32_t atomicGetPluginOffset(std::uint32_t pluginId)
{
    return pluginRegistryGetPluginOffset(&atomicRegistry, pluginId);
}

std::int32_t clumpRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                 PluginDestructor destructor, PluginCopy copy)
{
    return pluginRegistryAddPlugin(&clumpRegistry, size, pluginId, constructor, destructor, copy);
}

std::int32_t clumpRegisterPluginStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                       PluginStreamSize size)
{
    return pluginRegistryAddStreamCallbacks(&clumpRegistry, pluginId, read, write, size);
}

std::int32_t clumpGetPluginOffset(std::uint32_t pluginId)
{
    return pluginRegistryGetPluginOffset(&clumpRegistry, pluginId);
}

// Gives lights and cameras room for a clump link, with the same construct and destruct callbacks
// for both. The light offset is kept here, the camera's by the world camera code. If the light
// registration fails the camera one is not tried.
bool clumpRegisterLightCameraExtensions()
{
    lightLinkOffset = lightRegisterPlugin(sizeof(ClumpMemberLink), atomicModuleId, memberLinkConstruct,
                                          lightMemberDestruct, nullptr);
    if (lightLinkOffset < 0)
        return false;
    return worldCameraRegisterClumpLink(sizeof(ClumpMemberLink), atomicModuleId, memberLinkConstruct,
                                        lightMemberDestruct);
}

// Null until the light extension is registered; clumpAddLight and lightGetClump rely on that to
// fail instead of using a bad offset.
ClumpMemberLink* lightClumpLink(Light* light)
{
    if (lightLinkOffset < 0)
        return nullptr;
    return reinterpret_cast<ClumpMemberLink*>(reinterpret_cast<char*>(light) + lightLinkOffset);
}

Clump* lightGetClump(Light* light)
{
    ClumpMemberLink* member = lightClumpLink(light);
    return member ? member->clump : nullptr;
}

Clump* clumpCreate()
{
    AtomicModuleData* data = moduleData();
    auto* clump = data ? static_cast<Clump*>(renderEngine->freeListAllocFunc(data->clumps, hintClump)) : nullptr;
    if (!clump) {
        outOfMemory();
        return nullptr;
    }
    std::memset(clump, 0, sizeof(Clump));
    clump->type = clumpObjectType;
    engineLinkInit(&clump->atomics);
    engineLinkInit(&clump->lights);
    engineLinkInit(&clump->cameras);
    // A callback that returns the clump unchanged, so the field is never null on a new clump.
    clump->callback = clumpIdentity;
    if (!pluginRegistryConstructObject(&clumpRegistry, clump)) {
        renderEngine->freeListFreeFunc(data->clumps, clump);
        return nullptr;
    }
    return clump;
}

bool clumpDestroy(Clump* clump)
{
    if (!clump)
        return true;
    // The extensions are destructed first, while the clump still has its members and its frame.
    pluginRegistryDestructObject(&clumpRegistry, clump);
    // Ends because atomicDestroy takes the atomic off this list through its clump pointer, so the
    // head's next moves on at each pass.
    while (clump->atomics.next != &clump->atomics)
        atomicDestroy(atomicFromClumpLink(clump->atomics.next));
    while (clump->lights.next != &clump->lights) {
        ClumpMemberLink* member = memberFromLink(clump->lights.next);
        // Unlinked and cleared before the light is destroyed, so that lightMemberDestruct finds no
        // clump and does not remove the link a second time.
        engineLinkRemove(&member->link);
        member->clump = nullptr;
        lightDestroy(lightFromMember(member));
    }
    while (clump->cameras.next != &clump->cameras) {
        ClumpMemberLink* member = memberFromLink(clump->cameras.next);
        engineLinkRemove(&member->link);
        member->clump = nullptr;
        cameraObjectDestroy(worldCameraFromClumpLink(member));
    }
    // The frames go after the members, which may still be attached to them while they are
    // destroyed.
    frameDestroyHierarchy(clump->frame);
    clump->frame = nullptr;
    if (AtomicModuleData* data = moduleData())
        renderEngine->freeListFreeFunc(data->clumps, clump);
    return true;
}

// An atomic is in one clump at most, so joining a new one takes it off the old list first. Its
// frame is not changed: the caller sees to it that the frame belongs to the clump's hierarchy.
Clump* clumpAddAtomic(Clump* clump, Atomic* atomic)
{
    if (atomic->clump)
        clumpRemoveAtomic(atomic->clump, atomic);
    engineLinkInsertHead(&clump->atomics, &atomic->clumpLink);
    atomic->clump = clump;
    return clump;
}

Clump* clumpRemoveAtomic(Clump* clump, Atomic* atomic)
{
    // Refuses an atomic that belongs elsewhere, which keeps another clump's list intact.
    if (atomic->clump != clump)
        return nullptr;
    engineLinkRemove(&atomic->clumpLink);
    atomic->clump = nullptr;
    return clump;
}

// Moves the light if it was in another clump. Null means that the light was not added and still
// belongs to the caller.
Clump* clumpAddLight(Clump* clump, Light* light)
{
    ClumpMemberLink* member = lightClumpLink(light);
    if (!member)
        return nullptr;
    if (member->clump)
        engineLinkRemove(&member->link);
    engineLinkInsertHead(&clump->lights, &member->link);
    member->clump = clump;
    return clump;
}

Clump* clumpAddCamera(Clump* clump, Camera* camera)
{
    ClumpMemberLink* member = worldCameraClumpLink(camera);
    if (!member)
        return nullptr;
    if (member->clump)
        engineLinkRemove(&member->link);
    engineLinkInsertHead(&clump->cameras, &member->link);
    member->clump = clump;
    return clump;
}

Clump* clumpVisitAtomics(Clump* clump, AtomicCallback callback, void* data)
{
    for (EngineLink* link = clump->atomics.next; link != &clump->atomics;) {
        // The next link is taken before the callback, which may therefore remove or destroy the
        // atomic it is given, but must leave the next one on the list. A null result ends the walk
        // early.
        EngineLink* next = link->next;
        if (!callback(atomicFromClumpLink(link), data))
            break;
        link = next;
    }
    return clump;
}

Clump* clumpVisitLights(Clump* clump, LightCallback callback, void* data)
{
    for (EngineLink* link = clump->lights.next; link != &clump->lights;) {
        EngineLink* next = link->next;
        if (!callback(lightFromMember(memberFromLink(link)), data))
            break;
        link = next;
    }
    return clump;
}

Clump* clumpVisitCameras(Clump* clump, CameraCallback callback, void* data)
{
    for (EngineLink* link = clump->cameras.next; link != &clump->cameras;) {
        EngineLink* next = link->next;
        if (!callback(worldCameraFromClumpLink(memberFromLink(link)), data))
            break;
        link = next;
    }
    return clump;
}

// Reads an atomic in one of two forms. With a geometry list the record's second number picks from
// it; without one a geometry chunk follows in the stream. The frame is likewise set only when
// there are frames to pick from, and an index is checked only when its list is used.
Atomic* atomicStreamRead(Stream* stream, const FrameList* frames, const GeometryList* geometries)
{
    std::uint8_t record[atomicStructSize];
    if (!chunkReadStructRecord(stream, record, sizeof record))
        return nullptr;
    std::int32_t frameIndex = readLEInt32(record);
    std::int32_t geometryIndex = readLEInt32(record + 4);
    bool haveFrames = frames && frames->count > 0;
    bool haveGeometries = geometries && geometries->count > 0;
    if ((haveFrames && !validIndex(frameIndex, frames->count)) ||
        (haveGeometries && !validIndex(geometryIndex, geometries->count))) {
        chunkReadFailed();
        return nullptr;
    }
    Atomic* atomic = atomicCreate();
    if (!atomic)
        return nullptr;
    // Replaces the flags atomicCreate set, so the stream decides whether the atomic renders and
    // takes part in collision tests.
    atomic->object.flags = record[8];
    if (haveFrames)
        atomicAttachToFrame(atomic, frames->frames[frameIndex]);
    if (haveGeometries) {
        atomicSetGeometry(atomic, geometries->geometries[geometryIndex], 0);
    } else {
        Geometry* g = chunkFind(stream, chunkGeometry, nullptr) ? geometryStreamRead(stream) : nullptr;
        if (!g) {
            atomicDestroy(atomic);
            chunkReadFailed();
            return nullptr;
        }
        atomicSetGeometry(atomic, g, 0);
        // The read gave this function a reference and atomicSetGeometry took another. Dropping the
        // first leaves the atomic as the holder.
        geometryRelease(g);
    }
    // Read last, so the plug-in callbacks find the atomic with its frame and geometry already in
    // place.
    if (!rightsReadExtensions(&atomicRegistry, &atomicRightsCapture, stream, atomic)) {
        atomicDestroy(atomic);
        chunkReadFailed();
        return nullptr;
    }
    return atomic;
}

// The order of the stream is fixed: counts, frame list, geometry list, atomics, then a frame index
// before each light and each camera, and the extensions at the end. Members join the clump as they
// are read, so on failure destroying the clump destroys them too.
Clump* clumpStreamRead(Stream* stream)
{
    FrameList frames{nullptr, 0};
    GeometryList geometries{nullptr, 0};
    std::uint32_t length;
    if (!chunkFind(stream, chunkStruct, &length))
        return nullptr;
    // Older clumps hold only the atomic count: missing counts are 0.
    std::uint8_t record[clumpStructSize] = {};
    std::uint32_t take = std::min(length, clumpStructSize);
    // The tail of a longer struct is skipped to bring the stream to the next chunk.
    if (streamReadBytes(stream, record, take) != take || (length > take && !streamSkipBytes(stream, length - take))) {
        chunkReadFailed();
        return nullptr;
    }
    std::int32_t atomicCount = readLEInt32(record);
    std::int32_t lightCount = readLEInt32(record + 4);
    std::int32_t cameraCount = readLEInt32(record + 8);
    if (atomicCount < 0 || lightCount < 0 || cameraCount < 0) {
        chunkReadFailed();
        return nullptr;
    }
    Clump* clump = clumpCreate();
    if (!clump)
        return nullptr;
    if (!chunkFind(stream, chunkFrameList, nullptr) || !frameListStreamRead(stream, &frames))
        return clumpReadFailed(clump, &frames, &geometries);
    // Handed over at once: from here on destroying the clump also frees this hierarchy.
    clump->frame = frames.count > 0 ? frames.frames[0] : nullptr;
    // The clump owns one hierarchy, the first frame's: a frame list with
    // other roots would leave them to no one.
    for (std::int32_t i = 1; i < frames.count; ++i)
        if (!frames.frames[i]->parent)
            return clumpReadFailed(clump, &frames, &geometries);
    if (!geometryListStreamRead(stream, &geometries))
        return clumpReadFailed(clump, &frames, &geometries);
    for (std::int32_t i = 0; i < atomicCount; ++i) {
        Atomic* atomic = chunkFind(stream, chunkAtomic, nullptr) ? atomicStreamRead(stream, &frames, &geometries)
                                                                  : nullptr;
        if (!atomic)
            return clumpReadFailed(clump, &frames, &geometries);
        clumpAddAtomic(clump, atomic);
    }
    for (std::int32_t i = 0; i < lightCount; ++i) {
        TransformFrame* frame;
        if (!readFrameIndex(stream, &frames, &frame))
            return clumpReadFailed(clump, &frames, &geometries);
        Light* light = chunkFind(stream, chunkLight, nullptr) ? lightStreamRead(stream) : nullptr;
        if (!light)
            return clumpReadFailed(clump, &frames, &geometries);
        objectSetParentFrame(&light->object, frame);
        // A light that could not be added is not on the clump's list, so it has to be destroyed
        // here before the common cleanup.
        if (!clumpAddLight(clump, light)) {
            lightDestroy(light);
            return clumpReadFailed(clump, &frames, &geometries);
        }
    }
    for (std::int32_t i = 0; i < cameraCount; ++i) {
        TransformFrame* frame;
        if (!readFrameIndex(stream, &frames, &frame))
            return clumpReadFailed(clump, &frames, &geometries);
        Camera* camera = chunkFind(stream, chunkCamera, nullptr) ? cameraStreamRead(stream) : nullptr;
        if (!camera)
            return clumpReadFailed(clump, &frames, &geometries);
        objectSetParentFrame(&camera->object, frame);
        if (!clumpAddCamera(clump, camera)) {
            cameraObjectDestroy(camera);
            return clumpReadFailed(clump, &frames, &geometries);
        }
    }
    // The atomics hold their own references by now. A geometry that no atomic uses loses the
    // list's reference here, and the failure branch below has no geometries left to release.
    geometryListRelease(&geometries);
    if (!pluginRegistryReadExtensions(&clumpRegistry, stream, clump)) {
        if (frames.count > 0)
            destroyOtherRoots(&frames);
        frameListDeinitialise(&frames);
        clumpDestroy(clump);
        chunkReadFailed();
        return nullptr;
    }
    // Lets go of the list only; the frames live on in the hierarchy the clump owns.
    frameListDeinitialise(&frames);
    return clump;
}
