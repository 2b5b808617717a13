/*
 * Wraps the world library's create, attach, detach and destroy calls with null checks, so that
 * callers can pass on whatever they hold. Creating and destroying a world also leave a call trace.
 */
#include "frame/level_world.h"

#include "kit/loop/call_trace.h"
#include "frame/loop_services.h"
#include "engine/core/frame.h"
#include "engine/world/atomic.h"
#include "engine/world/light.h"
#include "engine/world/world.h"

SceneWorld* levelWorldCreate(const BoundingBox* box)
{
    callTrace("levelWorldCreate");
    return box ? worldCreate(box) : nullptr;
}

void levelWorldDestroy(SceneWorld* world)
{
    if (!world)
        return;
    callTrace("levelWorldDestroy");
    worldDestroy(world);
}

void levelWorldAttachCamera(SceneWorld* world, Camera* camera)
{
    if (world && camera)
        worldAttachCamera(world, camera);
}

void levelWorldDetachCamera(SceneWorld* world, Camera* camera)
{
    if (world && camera)
        worldDetachCamera(world, camera);
}

void levelWorldAttachLight(SceneWorld* world, Light* light)
{
    if (world && light)
        worldAttachLight(world, light);
}

void levelWorldDetachLight(SceneWorld* world, Light* light)
{
    if (world && light)
        worldDetachLight(world, light);
}

void levelWorldDestroyLight(SceneWorld* world, Light* light)
{
    if (!light)
        return;
    // A light in another world, or in none, is not detached from this one.
    if (world && lightGetWorld(light) == world)
        worldDetachLight(world, light);
    // The frame is fetched before the light lets go of it, because the parent pointer is the only
    // way to it here. The frame goes next and the light itself last.
    TransformFrame* frame = light->object.parent;
    if (frame) {
        objectSetParentFrame(&light->object, nullptr);
        frameDestroy(frame);
    }
    lightDestroy(light);
}

void levelWorldDestroyClumps(SceneWorld* world)
{
    if (world)
        worldVisitClumps(world, clumpDestroyVisitor, nullptr);
}
