// The engine's Direct3D 8 driver: the system function that answers the
// engine's numbered requests, adapters and video modes, the device and its
// presentation parameters, device resets (lost device, vertical-sync change,
// resize of the main window), presenting, and the device side of camera begin
// update, end update and clear.
//
// The game installs it before initialising the engine:
//     d3d8DriverInstall();
//     renderEngineInitialise(...);
#pragma once

#include <cstdint>

#include "engine/core/engine.h"
#include "platform/d3d8/d3d8.h"

struct Camera;
struct Raster;

// The driver's module id: its allocation hints and error records carry it.
constexpr std::uint32_t d3d8DriverModuleId = 0x411;

// Installs the driver record (renderEngineSetDriver); its attach registers
// the raster extension.
void d3d8DriverInstall();

// The system function.
bool d3d8SystemRequest(std::int32_t request, void* out, void* in, std::int32_t integer);

// An entry of the video-mode table.
struct VideoModeEntry {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t refreshRate;
    D3DFORMAT format;
    std::uint32_t flags;  // bit 0: full screen
};
static_assert(sizeof(VideoModeEntry) == 20);

constexpr std::uint32_t videoModeFullScreen = 1;

// The driver's state; one per process.
struct D3d8DriverState {
    HWND window;
    IDirect3D8* d3d;
    IDirect3DDevice8* device;
    UINT adapter;
    D3DDEVTYPE deviceType;
    D3DCAPS8 caps;
    UINT adapterModeCount;
    VideoModeEntry mode;  // the current mode
    std::int32_t modeDepth;  // bits per pixel of the mode's format
    VideoModeEntry* modes;
    std::int32_t modeCount;
    std::int32_t currentModeIndex;
    D3DPRESENT_PARAMETERS present;
    D3DMULTISAMPLE_TYPE maxMultiSample;  // 1 when none
    D3DMULTISAMPLE_TYPE multiSample;     // in use: 1, none
    bool depthHasStencil;
    std::int32_t depthBufferDepth;  // 32 or 16
    IDirect3DSurface8* renderTarget;  // the device's own; no reference held
    IDirect3DSurface8* depthStencil;
    bool started;
    Camera* currentCamera;
    bool sceneOpen;
    bool cameraTextureFallback;
    // A device reset went through but rebuilding after it did not: the next
    // begin scene resets again.
    bool recreatePending;
    bool cpuMmx, cpuSse, cpuSse2, cpu3dNow;
    std::uint32_t maxRefreshRate;
    const RenderMemoryFuncs* memoryFuncs;
};
extern D3d8DriverState d3d8State;

// The device, null while none exists.
extern IDirect3DDevice8* d3d8Device;
// D3DDEVCAPS_HWTRANSFORMANDLIGHT of the device's capabilities, 0 without.
extern std::uint32_t d3d8HardwareTnLFlag;

// Makes a device resource; when video memory has run out, the managed
// resources give way once and it is tried again.
template <typename Create>
HRESULT d3d8WithDiscardRetry(Create create)
{
    HRESULT hr = create();
    if (hr == D3DERR_OUTOFVIDEOMEMORY) {
        d3d8Device->ResourceManagerDiscardBytes(0);
        hr = create();
    }
    return hr;
}

// Depth in bits and raster format code of a display format; 0 for others.
std::int32_t d3d8FormatDepth(D3DFORMAT format);
std::uint32_t d3d8FormatRasterCode(D3DFORMAT format);

// Ends any open scene first when it is asked from elsewhere: a scene is open
// from a successful begin to the next show.
bool d3d8BeginScene();

// Releases everything that does not survive a reset, resets, and rebuilds.
// True only when both the reset and the rebuild succeeded.
bool d3d8DeviceReset();

// A camera that draws into a window other than the main one: a swap chain of
// its own, and a frame-buffer raster and depth raster sized to the window.
bool d3d8CameraSwapChainCreate(Camera* camera, HWND window);

// Standard functions.
bool d3d8CameraBeginUpdate(void* out, void* camera, std::int32_t integer);
bool d3d8CameraEndUpdate(void* out, void* camera, std::int32_t integer);
bool d3d8CameraClear(void* camera, void* colour, std::int32_t flags);
bool d3d8RasterShow(void* raster, void* deviceArgument, std::int32_t flags);
