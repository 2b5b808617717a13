/*
 * Runs one frame in a fixed order: clear, an empty start and finish of the camera's render, a
 * sleep for what is left of the frame, then the present.
 */
#include "app/render.h"

#include "app/call_trace.h"
#include "app/cameras.h"
#include "app/clocks.h"
#include "engine/core/camera.h"
#include "objects/level.h"
#include "platform/win32/timers.h"

std::int64_t lastPresentTick;

namespace {

bool firstPresent = true;

}  // namespace

std::int32_t renderPacingSleepMs(double elapsedMs)
{
    const double remaining = 16.666666 - elapsedMs;
    // The cast drops the fraction: 10 ms elapsed leaves 6.67 and sleeps 6; 20 ms leaves -3.33 and
    // sleeps 0.
    const auto whole = static_cast<std::int32_t>(remaining);
    return whole > 0 ? whole : 0;
}

void mainRender(SceneWorld* world)
{
    if (!world || !mainCamera)
        return;
    callTrace("mainRender");
    cameraClearBuffers(mainCamera, &levelFogColour, cameraClearImage | cameraClearZ | cameraClearStencil);
    if (cameraStartRender(mainCamera))
        cameraFinishRender(mainCamera);

    const std::int64_t now = clockNow();
    // The first frame has no present to measure from, so it counts as 0 ms elapsed and sleeps 16.
    if (firstPresent) {
        firstPresent = false;
        lastPresentTick = now;
    }
    const std::int32_t sleepMs = renderPacingSleepMs(clockTicksToSeconds(now - lastPresentTick) * 1000.0);
    if (sleepMs > 0)
        Sleep(static_cast<DWORD>(sleepMs));
    // Read again after the sleep, so that the sleep is not counted in the next frame's elapsed
    // time.
    lastPresentTick = clockNow();
    cameraPresent(mainCamera, nullptr, 1);
}
