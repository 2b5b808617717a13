/*
 * Holds small per-frame helpers and the visitor that levelWorldDestroyClumps runs over a world's
 * clumps.
 */
#include "frame/loop_services.h"

#include "view/camera/cameras.h"
#include "kit/loop/frame_words.h"
#include "car/car_data.h"
#include "car/race.h"
#include "car/step/replay_controls.h"
#include "kit/state/front_end_state.h"
#include "engine/core/camera.h"
#include "engine/world/atomic.h"
#include "engine/world/world.h"

Clump* clumpDestroyVisitor(Clump* clump, void*)
{
    if (!clump)
        return nullptr;
    if (SceneWorld* world = clumpGetWorld(clump))
        worldDetachClump(world, clump);
    clumpDestroy(clump);
    // The clump is already destroyed, so the returned pointer must not be followed.
    return clump;
}

void replayOverlayStep()
{
    if (versusFlag && cameraFollowArgument != 1 && !replayAllowed)
        return;
    if (replayPlaying || raceIsComputerOnly())
        return;
    if (mainCamera && cameraStartRender(mainCamera)) {
        replayControlsInit();
        replayDrawHud();
        cameraFinishRender(mainCamera);
    }
    // Runs even when there is no camera or rendering could not start; only the drawing is skipped.
    replayUpdate(0);
}

bool gameIsHeldOrChanging()
{
    return gameState == 3 || gameState == 4 || levelReloadRequest != 0;
}
