// Shared by the world library's fuzz targets: the engine with the world
// library attached and plug-ins that count the live objects of each class,
// so that a failed read can be checked to leave nothing behind.
#pragma once

#include <cstdlib>

#include "engine/core/frame.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_camera.h"
#include "fuzz_engine.h"

struct FuzzLive {
    int objects[8] = {};
};
inline FuzzLive fuzzLive;

template <int Class>
void* fuzzCount(void* object, std::int32_t, std::int32_t)
{
    ++fuzzLive.objects[Class];
    return object;
}

template <int Class>
void* fuzzUncount(void* object, std::int32_t, std::int32_t)
{
    --fuzzLive.objects[Class];
    return object;
}

inline bool fuzzWorldAttach()
{
    constexpr std::uint32_t id = 0x7E01;
    return worldPluginAttach() &&
           materialRegisterPlugin(0, id, fuzzCount<0>, fuzzUncount<0>, nullptr) >= 0 &&
           geometryRegisterPlugin(0, id, fuzzCount<1>, fuzzUncount<1>, nullptr) >= 0 &&
           atomicRegisterPlugin(0, id, fuzzCount<2>, fuzzUncount<2>, nullptr) >= 0 &&
           clumpRegisterPlugin(0, id, fuzzCount<3>, fuzzUncount<3>, nullptr) >= 0 &&
           lightRegisterPlugin(0, id, fuzzCount<4>, fuzzUncount<4>, nullptr) >= 0 &&
           worldRegisterPlugin(0, id, fuzzCount<5>, fuzzUncount<5>, nullptr) >= 0 &&
           sectorRegisterPlugin(0, id, fuzzCount<6>, fuzzUncount<6>, nullptr) >= 0 &&
           frameRegisterPlugin(0, id, fuzzCount<7>, fuzzUncount<7>, nullptr) >= 0;
}

inline void fuzzExpectNothingLive()
{
    for (int n : fuzzLive.objects)
        if (n != 0)
            std::abort();
    if (renderEngine->dirtyFrames.next != &renderEngine->dirtyFrames)
        std::abort();
}

inline Atomic* fuzzRecordRender(Atomic* atomic)
{
    return atomic;
}

inline WorldSector* fuzzRecordSector(WorldSector* sector)
{
    return sector;
}

// Everything the world offers a camera: a frustum around the world's box,
// the visible walk and the render.
inline void fuzzRenderWorld(SceneWorld* world)
{
    CameraWorldData camera{};
    camera.world = world;
    CameraFrustum f{};
    const BoundingBox& b = world->box;
    f.planes[0] = FrustumPlane{{1, 0, 0}, b.max.x, 0, 0, 0, 0};
    f.planes[1] = FrustumPlane{{-1, 0, 0}, -b.min.x, 0, 0, 0, 0};
    f.planes[2] = FrustumPlane{{0, 1, 0}, b.max.y, 0, 0, 0, 0};
    f.planes[3] = FrustumPlane{{0, -1, 0}, -b.min.y, 0, 0, 0, 0};
    f.planes[4] = FrustumPlane{{0, 0, 1}, b.max.z, 0, 0, 0, 0};
    f.planes[5] = FrustumPlane{{0, 0, -1}, -b.min.z, 0, 0, 0, 0};
    frustumSetClosestCorners(&f);
    f.box = b;
    f.position = Vector3{0, 0, 0};
    worldSetSectorRenderCallback(world, fuzzRecordSector);
    worldCameraBeginRender(&camera);
    worldCameraFindVisibleSectors(&camera, &f);
    worldRenderSectors(world, &camera, &f);
    worldCameraEndRender(&camera);
    engineFree(camera.visible);
}
