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
bool glDeviceDrawing();

// While on, a draw without depth test (the sky) over a depth buffer still
// clear at the far plane is held back and drawn later at the far plane with
// the depth test on: after the opaque draws that follow it, before the first
// draw that blends or leaves depth alone, a clear, a change of target, a read
// of pixels or a present. The picture is the same; the pixels those opaque
// draws cover are not filled twice.
void glDeviceDrawBehind(bool behind);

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

// What one call asked of GL, for the frame benchmarks: a draw's triangles in
// clip space as the device's vertex stage places them (lines and points are
// counted, not kept), their first texture coordinates and colours, and the
// state its pixels go through; a clear's areas; a present.
struct GlDrawRecord {
    enum class Kind : std::uint8_t { Draw, Clear, Present };
    Kind kind = Kind::Draw;
    const void* target = nullptr;  // the colour surface drawn into
    UINT targetWidth = 0;
    UINT targetHeight = 0;
    D3DVIEWPORT8 viewport{};
    UINT primitives = 0;
    std::vector<float> clip;            // x, y, z, w a vertex, three vertices a triangle
    std::vector<float> uv;              // u, v a vertex (zero without coordinates)
    std::vector<std::uint32_t> colour;  // D3DCOLOR a vertex (white without colours)
    const void* texture = nullptr;      // stage 0's texture, when it samples one
    UINT textureWidth = 0;
    UINT textureHeight = 0;
    UINT textureLevels = 0;
    bool mipmapped = false;
    bool blend = false;
    DWORD sourceBlend = 0;
    DWORD destinationBlend = 0;
    bool depthTest = false;
    bool depthWrite = false;
    DWORD depthFunction = 0;
    DWORD cull = 0;
    bool alphaTest = false;
    DWORD alphaReference = 0;
    bool fog = false;
    float fogStart = 0.0f;
    float fogEnd = 1.0f;
    D3DCOLOR fogColour = 0;
    DWORD clearFlags = 0;
    D3DCOLOR clearColour = 0;
    float clearZ = 1.0f;
    std::vector<D3DRECT> clearAreas;
    // Samples that passed the depth and stencil tests, when counted.
    std::uint64_t samples = 0;
};

// Appends a record of every draw, clear and present of the device to `into`
// until called with null; with `countSamples`, each draw also counts the
// samples it wrote (a query a draw: slow, for measuring only).
void glDeviceRecordCalls(std::vector<GlDrawRecord>* into, bool countSamples);
