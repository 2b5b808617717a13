// The hidden window, GL device and camera a drawing benchmark runs in.
#pragma once

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "platform/d3d8/gl_device.h"
#include "platform/win32/heap.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"

namespace benchwindow {

// Sets the heap as the game does (unless keepFreedHeap is false), starts
// video, installs the GL device and opens a borderless window of the given
// size; null when any of it fails.
inline HWND open(const char* className, int width, int height, bool keepFreedHeap = true)
{
    if (keepFreedHeap)
        heapKeepFreedMemory();
    if (!win32VideoStart())
        return nullptr;
    glDeviceInstall();
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, className, "bench", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr,
                           nullptr);
}

inline void close(HWND window, const char* className)
{
    if (window)
        DestroyWindow(window);
    UnregisterClassA(className, nullptr);
    glDeviceUninstall();
}

// After the engine has stopped: closes and terminates it, takes the driver
// away and closes the window.
inline void closeEngine(HWND window, const char* className)
{
    if (renderEngine && renderEngine->state == renderEngineOpened)
        renderEngineClose();
    renderEngineTerminate();
    renderEngineSetDriver(nullptr);
    close(window, className);
}

// A camera on its own frame with colour and depth rasters of the given size;
// null when a part cannot be made (what was made is gone again).
inline void destroyCamera(Camera* camera);

inline Camera* createCamera(int width, int height)
{
    Camera* camera = cameraObjectCreate();
    if (!camera)
        return nullptr;
    TransformFrame* frame = frameCreate();
    if (frame)
        cameraSetFrame(camera, frame);
    camera->frameBuffer = rasterCreate(width, height, 0, reRASTERTYPECAMERA);
    camera->depthBuffer = rasterCreate(width, height, 0, reRASTERTYPEZBUFFER);
    if (!frame || !camera->frameBuffer || !camera->depthBuffer) {
        destroyCamera(camera);
        return nullptr;
    }
    return camera;
}

inline void destroyCamera(Camera* camera)
{
    if (!camera)
        return;
    TransformFrame* frame = camera->object.parent;
    if (camera->frameBuffer)
        rasterDestroy(camera->frameBuffer);
    if (camera->depthBuffer)
        rasterDestroy(camera->depthBuffer);
    cameraObjectDestroy(camera);
    if (frame)
        frameDestroy(frame);
}

}  // namespace benchwindow
