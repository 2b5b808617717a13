/*
 * Stands in for the world library: creating a world hands out a non-null marker, and the attach,
 * detach and clump calls do nothing.
 */
#include "app/level_world.h"

#include "app/call_trace.h"

namespace {

// What a placeholder world points at; never read.
unsigned char placeholderWorlds[4];
int placeholderNext;

}  // namespace

SceneWorld* levelWorldCreate(const BoundingBox*)
{
    callTrace("levelWorldCreate");
    unsigned char* world = &placeholderWorlds[placeholderNext];
    // Four markers are used in turn, so the fifth world created gets the same pointer as the
    // first.
    placeholderNext = (placeholderNext + 1) % 4;
    return reinterpret_cast<SceneWorld*>(world);
}

void levelWorldDestroy(SceneWorld* world)
{
    if (world)
        callTrace("levelWorldDestroy");
}

void levelWorldAttachCamera(SceneWorld*, Camera*) {}
void levelWorldDetachCamera(SceneWorld*, Camera*) {}
void levelWorldAttachLight(SceneWorld*, Light*) {}
void levelWorldDetachLight(SceneWorld*, Light*) {}
void levelWorldDestroyLight(SceneWorld*, Light*) {}
void levelWorldDestroyClumps(SceneWorld*) {}
