// GlDevice: the Direct3D 8 interface on OpenGL 4.5 (compatibility profile)
// through SDL2, drawing into a real window.
//
//     glDeviceInstall();                          // at start-up, before Direct3DCreate8
//     IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
//
// The device draws into textures of its own, stored top-down as Direct3D lays
// them out, and Present copies the back buffer into the window given by the
// presentation parameters (scaled to fit its drawable, centred). A window
// without an SDL window (a test double) gets everything but the copy. The GL
// device is never lost.
//
// Not emulated: palettised textures (P8 is reported unsupported), multisampling,
// vertex blending, anisotropic filtering (drawn as linear), stage operations
// beyond those in the caps (ValidateDevice names them), pixel shaders of
// versions above 1.0, display mode changes (a full-screen back buffer is shown
// scaled in the window). Reset does not insist that default-pool resources
// are gone: GL keeps them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d8/d3d8.h"

// With `false`, draws and clears are checked as always but reach no pixel:
// for scripted runs that look at what the game does, not at its pictures.
void glDeviceSetDrawing(bool drawing);

// Makes Direct3DCreate8 hand out the OpenGL device's IDirect3D8.
void glDeviceInstall();
// Removes the OpenGL device when it is the installed backend.
void glDeviceUninstall();

// The pixels of a surface of the OpenGL device (a back buffer, a render
// target, a texture level or an image surface) as RGBA bytes, rows top-down,
// width x 4 bytes a row. False for a surface of another backend, a depth
// surface and compressed formats.
bool glDeviceReadRgba(IDirect3DSurface8* surface, std::vector<std::uint8_t>& rgba, UINT& width, UINT& height);
// The same for the device's current render target.
bool glDeviceReadRenderTarget(IDirect3DDevice8* device, std::vector<std::uint8_t>& rgba, UINT& width,
                              UINT& height);
