/*
 * Drives a Direct3D 8 device for the engine: it picks an adapter and mode, creates the device,
 * survives resizes and lost devices, and carries cameras to the screen. Requests arrive through
 * one dispatcher in the order open, optional adapter or mode choice, start, stop, close. Each
 * frame a camera begin selects targets and opens the scene, a camera end puts the device's own
 * targets back, and the show closes the scene and presents. All of it shares one state record,
 * whose stored presentation parameters are reused by each reset. Every reset first tears down what
 * cannot survive it and rebuilds afterwards.
 */
#include "engine/d3d8/d3d8_driver.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <xmmintrin.h>
#endif

#include "engine/core/camera.h"
#include "engine/core/error.h"
#include "engine/core/matrix.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/core/vector.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_im2d.h"
#include "engine/d3d8/d3d8_im3d.h"
#include "engine/d3d8/d3d8_lights.h"
#include "engine/d3d8/d3d8_matfx.h"
#include "engine/d3d8/d3d8_pipelines.h"
#include "engine/d3d8/d3d8_raster.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "engine/d3d8/d3d8_skin.h"
#include "platform/win32/window.h"

D3d8DriverState d3d8State{};
// Same pointer as the state record's device field. start sets both and stop clears both; null
// means no device exists, and the public functions here test it before use.
IDirect3DDevice8* d3d8Device = nullptr;
// Holds the D3DDEVCAPS_HWTRANSFORMANDLIGHT bit itself or zero, so test it for non-zero and not for
// equality with one.
std::uint32_t d3d8HardwareTnLFlag = 0;

namespace {

constexpr std::uint32_t hintModeTable = 0x1040411;
// Bit 15 of MXCSR, which makes SSE arithmetic return zero in place of a denormal result.
constexpr std::uint32_t flushToZero = 0x8000;
// These are indices into the engine's table of standard functions; fillStandardFunctions writes a
// handler at each index that the caller's table is long enough to hold.
constexpr int cameraBeginSlot = 1;
constexpr int textureSetRasterSlot = 8;
constexpr int cameraEndSlot = 10;
constexpr int rasterShowSlot = 20;
constexpr int cameraClearSlot = 21;

D3d8DriverState& st = d3d8State;

// Tells whether keptMxcsr holds a value, so that a repeated set or restore does nothing.
bool mxcsrKept = false;
std::uint32_t keptMxcsr = 0;

bool ok(HRESULT hr)
{
    return SUCCEEDED(hr);
}

// ---- processor ----

void probeCpu()
{
    // Cleared first, so a processor without the queried CPUID leaves, or a build for another
    // architecture, reports no extensions.
    st.cpuMmx = st.cpuSse = st.cpuSse2 = st.cpu3dNow = false;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        st.cpuMmx = (d & (1u << 23)) != 0;
        // SSE2 implies SSE, so either bit counts as SSE here.
        st.cpuSse = (d & ((1u << 25) | (1u << 26))) != 0;
        st.cpuSse2 = (d & (1u << 26)) != 0;
    }
    // The highest extended leaf is asked for first, because the 3DNow bit is defined only where
    // leaf 0x80000001 exists.
    if (__get_cpuid_max(0x80000000u, nullptr) >= 0x80000001u && __get_cpuid(0x80000001u, &a, &b, &c, &d))
        st.cpu3dNow = (d & (1u << 31)) != 0;
#endif
}

// Needs probeCpu to have run, since it relies on the SSE flag. MXCSR belongs to the calling
// thread, so the setting covers only that thread and must be undone on the same one.
void setFlushToZero()
{
#if defined(__x86_64__) || defined(__i386__)
    // A second call must not overwrite the kept value with one that already has the bit set, or
    // the restore would leave the mode on.
    if (!st.cpuSse || mxcsrKept)
        return;
    keptMxcsr = _mm_getcsr();
    mxcsrKept = true;
    _mm_setcsr(keptMxcsr | flushToZero);
#endif
}

void restoreFlushToZero()
{
#if defined(__x86_64__) || defined(__i386__)
    if (!mxcsrKept)
        return;
    // Only the flush bit comes from the kept value; other control or status bits changed meanwhile
    // stay. With 0x1F80 kept and 0x9FA0 now in the register, the result is 0x1FA0.
    _mm_setcsr((_mm_getcsr() & ~flushToZero) | (keptMxcsr & flushToZero));
    mxcsrKept = false;
#endif
}

// ---- modes ----

bool windowedCapable(D3DFORMAT format)
{
    // Reads st.caps, so the capabilities of the chosen adapter must be stored before this is
    // asked.
    return d3d8FormatDepth(format) != 0 && (st.caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED);
}

bool fullScreen()
{
    return (st.mode.flags & videoModeFullScreen) != 0;
}

// Leaves a null table, which is what makes ensureModeTable build a new one on the next query.
void freeModeTable()
{
    engineFree(st.modes);
    st.modes = nullptr;
    st.modeCount = 0;
}

// Lists the desktop mode as a windowed entry first, if the adapter can render in a window, then
// the full-screen modes with one entry for each size and format. Callers address modes by their
// index here, so the order matters.
bool buildModeTable()
{
    if (!st.d3d)
        return false;
    std::uint32_t modes = st.d3d->GetAdapterModeCount(st.adapter);
    st.adapterModeCount = modes;
    // One entry more than the adapter's modes leaves room for the windowed desktop entry even when
    // no two modes merge.
    auto* table =
        static_cast<VideoModeEntry*>(engineRealloc(st.modes, (modes + 1) * sizeof(VideoModeEntry), hintModeTable));
    if (!table)
        return false;
    st.modes = table;
    std::int32_t count = 0;
    D3DDISPLAYMODE desktop{};
    if (ok(st.d3d->GetAdapterDisplayMode(st.adapter, &desktop)) && windowedCapable(desktop.Format)) {
        table[0] = {desktop.Width, desktop.Height, desktop.RefreshRate, desktop.Format, 0};
        count = 1;
    }
    for (std::uint32_t i = 0; i < modes; ++i) {
        D3DDISPLAYMODE m{};
        // A mode that cannot be read is skipped, so the final count may be lower than the
        // adapter's own.
        if (!ok(st.d3d->EnumAdapterModes(st.adapter, i, &m)))
            continue;
        bool merged = false;
        for (std::int32_t e = 0; e < count; ++e) {
            VideoModeEntry& entry = table[e];
            // The windowed entry has no full-screen flag and is never merged, even when a
            // full-screen mode has the same size and format.
            if ((entry.flags & videoModeFullScreen) && entry.width == m.Width && entry.height == m.Height &&
                entry.format == m.Format) {
                // Modes that differ only in refresh rate share an entry holding the highest one:
                // 640x480 at 60 Hz and then at 75 Hz in the same format gives a single entry at
                // 75.
                entry.refreshRate = std::max(entry.refreshRate, m.RefreshRate);
                merged = true;
                break;
            }
        }
        if (!merged)
            table[count++] = {m.Width, m.Height, m.RefreshRate, m.Format, videoModeFullScreen};
    }
    st.modeCount = count;
    // The unused tail is given back. If the shrink fails, the larger block stays in use, as its
    // contents are still right. A count of zero is not passed on, and the non-null table then
    // stands for an empty list.
    if (count > 0) {
        if (auto* shrunk = static_cast<VideoModeEntry*>(
                engineRealloc(st.modes, static_cast<std::size_t>(count) * sizeof(VideoModeEntry), hintModeTable)))
            st.modes = shrunk;
    }
    return true;
}

bool ensureModeTable()
{
    return st.modes || buildModeTable();
}

// Depends on the current mode's format and on whether it is full screen, so it is run again after
// each change of mode or adapter. It also sets the chosen level back to 1, which
// buildPresentParameters treats as no multisampling.
void probeMultiSample()
{
    st.multiSample = static_cast<D3DMULTISAMPLE_TYPE>(1);
    st.maxMultiSample = static_cast<D3DMULTISAMPLE_TYPE>(1);
    if (!st.d3d)
        return;
    // Every level is asked about and the last accepted one wins, so gaps do not end the search: if
    // 2 and 4 are accepted and 3 is refused, the maximum becomes 4.
    for (DWORD type = 2; type <= 16; ++type)
        if (ok(st.d3d->CheckDeviceMultiSampleType(st.adapter, st.deviceType, st.mode.format, fullScreen() ? FALSE : TRUE,
                                                  static_cast<D3DMULTISAMPLE_TYPE>(type))))
            st.maxMultiSample = static_cast<D3DMULTISAMPLE_TYPE>(type);
}

// Keeps the mode and its depth in step; a format unknown to d3d8FormatDepth gives depth 0.
void setMode(const VideoModeEntry& mode)
{
    st.mode = mode;
    st.modeDepth = d3d8FormatDepth(mode.format);
}

// ---- presentation parameters ----

bool depthFormatUsable(D3DFORMAT adapterFormat, D3DFORMAT format)
{
    // Two questions are needed: whether the adapter can make such a depth surface at all, and
    // whether it works together with a render target of this format.
    return ok(st.d3d->CheckDeviceFormat(st.adapter, st.deviceType, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                        D3DRTYPE_SURFACE, format)) &&
           ok(st.d3d->CheckDepthStencilMatch(st.adapter, st.deviceType, adapterFormat, adapterFormat, format));
}

bool formatHasStencil(D3DFORMAT format)
{
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D15S1;
}

// Picks the automatic depth format to suit the back buffer and records its depth and whether it
// has stencil bits. BackBufferFormat must already be filled in.
void chooseDepthStencil(D3DPRESENT_PARAMETERS& p)
{
    D3DFORMAT back = p.BackBufferFormat;
    std::int32_t depth = d3d8FormatDepth(back);
    D3DFORMAT chosen = D3DFMT_UNKNOWN;
    if (depth == 32) {
        // Order is preference: formats with stencil bits come before those without, and the first
        // usable one is taken.
        for (D3DFORMAT f : {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32, D3DFMT_D24X8}) {
            if (depthFormatUsable(back, f)) {
                chosen = f;
                break;
            }
        }
    }
    // Reached by a 16-bit back buffer, and also by a 32-bit one when all four formats above were
    // refused. The recorded depth drops to 16 in both cases, and D16 is the last resort, taken
    // without a query.
    if (depth != 0 && chosen == D3DFMT_UNKNOWN) {
        depth = 16;
        chosen = depthFormatUsable(back, D3DFMT_D15S1) ? D3DFMT_D15S1 : D3DFMT_D16;
    }
    p.AutoDepthStencilFormat = chosen;
    st.depthBufferDepth = depth;
    st.depthHasStencil = formatHasStencil(chosen);
}

// Fills st.present from the current mode. The record is kept because later resets pass the same
// parameters again, with only the fields that changed altered in place.
void buildPresentParameters(const D3DDISPLAYMODE& desktop)
{
    D3DPRESENT_PARAMETERS p{};
    if (!fullScreen()) {
        p.Windowed = TRUE;
        // A windowed back buffer uses the desktop's format, whatever the mode holds, because
        // Direct3D 8 does not convert formats when it presents into a window.
        p.BackBufferFormat = desktop.Format;
        p.BackBufferCount = 1;
        p.FullScreen_RefreshRateInHz = 0;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        // Zero takes the client size; an empty window still gets one pixel.
        RECT r{};
        if (st.window && GetWindowRect(st.window, &r)) {
            if (r.right - r.left == 0)
                p.BackBufferWidth = 1;
            if (r.bottom - r.top == 0)
                p.BackBufferHeight = 1;
        }
    } else {
        p.Windowed = FALSE;
        p.BackBufferWidth = st.mode.width;
        p.BackBufferHeight = st.mode.height;
        p.BackBufferFormat = st.mode.format;
        p.BackBufferCount = 1;
        // open sets the limit to the largest 32-bit value, so the mode's own rate passes through
        // unless the limit has been lowered since.
        p.FullScreen_RefreshRateInHz = std::min(st.mode.refreshRate, st.maxRefreshRate);
        p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        p.SwapEffect = D3DSWAPEFFECT_FLIP;
    }
    p.EnableAutoDepthStencil = TRUE;
    // Comes after the branch above because it reads the back buffer format chosen there.
    chooseDepthStencil(p);
    p.hDeviceWindow = st.window;
    if (st.multiSample >= 2) {
        p.MultiSampleType = st.multiSample;
        // Direct3D 8 accepts multisampling only with the discard swap effect, so this replaces the
        // copy or flip chosen above. The vertical sync switch in d3d8RasterShow leaves a windowed
        // discard effect alone for that reason.
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    } else {
        p.MultiSampleType = D3DMULTISAMPLE_NONE;
    }
    p.Flags = 0;
    st.present = p;
}

// ---- the device's own surfaces ----

bool fetchSurfaces()
{
    st.renderTarget = nullptr;
    st.depthStencil = nullptr;
    IDirect3DSurface8* surface = nullptr;
    if (!ok(d3d8Device->GetRenderTarget(&surface)) || !surface)
        return false;
    st.renderTarget = surface;
    // The getter adds a reference, which is dropped at once. The stored pointer is borrowed from
    // the device, so nothing here holds up a reset, and it must be fetched again afterwards.
    surface->Release();
    surface = nullptr;
    if (ok(d3d8Device->GetDepthStencilSurface(&surface)) && surface) {
        st.depthStencil = surface;
        surface->Release();
    }
    return true;
}

void selectOwnTargets()
{
    d3d8Device->SetRenderTarget(st.renderTarget, st.depthStencil);
}

// ---- reset ----

void unbindAll()
{
    for (DWORD stage = 0; stage < d3d8StageCount; ++stage)
        d3d8Device->SetTexture(stage, nullptr);
    d3d8Device->SetStreamSource(0, nullptr, 0);
    d3d8Device->SetIndices(nullptr, 0);
}

// Everything that does not survive a reset goes, in this order.
void tearDown()
{
    // Reset is not allowed inside a scene, so an open one is ended first. The next d3d8BeginScene
    // opens a new one.
    if (st.sceneOpen) {
        d3d8Device->EndScene();
        st.sceneOpen = false;
    }
    d3d8DeviceCacheReset();
    d3d8TransformCacheOpen();
    unbindAll();
    im2dClose();
    d3d8SharedIndexBufferRelease();
    d3d8PixelShadersReleaseForReset();
    d3d8DynamicVertexBuffersRelease();
    d3d8VertexBufferListReleaseForReset();
    d3d8RasterReleaseForReset();
    freeListPurgeAll();
}

// After a successful Reset; stops at the first step that fails.
bool recreate()
{
    // The short-circuit keeps the order: the surfaces are fetched first, and a failed step keeps
    // the later ones from running on a half-built device.
    bool made = fetchSurfaces() && d3d8RasterRestoreAfterReset() && d3d8VertexBufferListRestore() &&
                d3d8PixelShadersRestore();
    if (made) {
        d3d8RenderStateRestore();
        d3d8LightCacheResend();
        made = im2dOpen() && d3d8SharedIndexBufferCreate() && d3d8DynamicVertexBuffersCreate();
    }
    // Remembers a partial rebuild. The device itself then reports that it is fine, so this flag is
    // what makes readyToDraw run a full reset before the next scene.
    st.recreatePending = !made;
    return made;
}

// The begin-scene reset: a windowed Reset refused as an invalid call is
// tried once more on the desktop's present format.
bool resetForScene()
{
    tearDown();
    HRESULT hr = d3d8Device->Reset(&st.present);
    // Only this error in windowed mode is worth a second try, as it can mean that the desktop's
    // format changed under the stored parameters. Other failures are returned, and a later frame
    // can try again.
    if (hr == D3DERR_INVALIDCALL && st.present.Windowed) {
        D3DDISPLAYMODE desktop{};
        if (ok(st.d3d->GetAdapterDisplayMode(st.adapter, &desktop))) {
            st.mode.format = desktop.Format;
            st.present.BackBufferFormat = desktop.Format;
            // Folds the depth to the two values used for modes: a 32-bit desktop format gives 32
            // and anything else gives 16.
            st.modeDepth = d3d8FormatDepth(desktop.Format) > 16 ? 32 : 16;
        }
        hr = d3d8Device->Reset(&st.present);
    }
    if (!ok(hr))
        return false;
    return recreate();
}

// Outside a scene: a device that waits for a reset is reset now (and one
// whose rebuild failed last time gets a full reset again); one that is still
// lost draws nothing.
bool readyToDraw()
{
    // With a scene open the device is not asked, because a reset in the middle of a scene would
    // end it and drop the bound state.
    if (st.sceneOpen)
        return true;
    HRESULT level = d3d8Device->TestCooperativeLevel();
    if (level == D3DERR_DEVICENOTRESET || (ok(level) && st.recreatePending))
        return resetForScene();
    return ok(level);
}

// The main window's client size no longer matches the mode: the back buffer
// follows it, or, when that fails, the window goes back to the mode's size.
bool resizeMain(std::uint32_t width, std::uint32_t height)
{
    tearDown();
    // The new size enters the parameters only when the device is usable and windowed. Otherwise
    // the reset below runs with the old ones.
    if (ok(d3d8Device->TestCooperativeLevel()) && st.present.Windowed) {
        st.present.BackBufferWidth = width;
        st.present.BackBufferHeight = height;
    }
    HRESULT hr = d3d8Device->Reset(&st.present);
    if (ok(hr) && recreate()) {
        // The mode's size is updated only after full success. Until then it holds the old size,
        // which the way back below needs.
        st.mode.width = width;
        st.mode.height = height;
        return true;
    }
    // The reset worked but the rebuild did not, so some resources may exist again; they have to go
    // before the next Reset.
    if (ok(hr))
        tearDown();
    if (!st.present.Windowed)
        return false;
    // From here on the change of size is undone: the device is reset to the mode's size first, and
    // then the window is made to match it.
    st.present.BackBufferWidth = st.mode.width;
    st.present.BackBufferHeight = st.mode.height;
    if (!ok(d3d8Device->Reset(&st.present)))
        return false;
    LONG style = GetWindowLongA(st.window, GWL_STYLE);
    // A window still marked as maximised would not keep the smaller size, so the style bit is
    // removed before the new size is set.
    if (style & static_cast<LONG>(WS_MAXIMIZE)) {
        style &= ~static_cast<LONG>(WS_MAXIMIZE);
        SetWindowLongA(st.window, GWL_STYLE, style);
    }
    RECT r{};
    GetClientRect(st.window, &r);
    r.right = r.left + static_cast<LONG>(st.mode.width);
    r.bottom = r.top + static_cast<LONG>(st.mode.height);
    // Turns the wanted client area into the outer size: an 800x600 client needs a larger window
    // once borders and caption are added. SetWindowPos takes the outer size, and the position and
    // z-order are left as they are.
    AdjustWindowRectEx(&r, static_cast<DWORD>(style), FALSE, static_cast<DWORD>(GetWindowLongA(st.window, GWL_EXSTYLE)));
    SetWindowPos(st.window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    return recreate();
}

// ---- camera helpers ----

bool clientSize(HWND window, std::uint32_t& width, std::uint32_t& height)
{
    RECT r{};
    if (!window || !GetClientRect(window, &r))
        return false;
    width = static_cast<std::uint32_t>(std::max<LONG>(0, r.right - r.left));
    height = static_cast<std::uint32_t>(std::max<LONG>(0, r.bottom - r.top));
    return width != 0 && height != 0;
}

// A minimised or empty main window draws nothing.
bool mainWindowDrawable(std::uint32_t& width, std::uint32_t& height)
{
    if (!clientSize(st.window, width, height))
        return false;
    return !IsIconic(st.window);
}

// The surface is taken from the top raster, so a sub-raster gives its parent's surface. The result
// is borrowed and must not be released; null means the camera draws without a depth surface.
IDirect3DSurface8* depthSurfaceOf(const Camera* camera)
{
    if (!camera->depthBuffer)
        return nullptr;
    Raster* top = rasterGetTop(camera->depthBuffer);
    const D3d8RasterExtension* ext = top ? d3d8RasterExt(top) : nullptr;
    return ext ? ext->surface : nullptr;
}

bool surfaceHasStencil(IDirect3DSurface8* surface)
{
    D3DSURFACE_DESC desc{};
    return surface && ok(surface->GetDesc(&desc)) && formatHasStencil(desc.Format);
}

// Level 0 (or the cube face) of a camera texture's texture, with a reference.
IDirect3DSurface8* cameraTextureSurface(const D3d8RasterExtension* ext)
{
    // Starts as null so that a refused lookup gives null; isRenderTarget accepts that, and callers
    // test before they release.
    IDirect3DSurface8* surface = nullptr;
    if (!ext || !ext->texture)
        return nullptr;
    if (ext->cube) {
        static_cast<IDirect3DCubeTexture8*>(ext->texture)
            ->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(ext->cubeFace), 0, &surface);
    } else {
        static_cast<IDirect3DTexture8*>(ext->texture)->GetSurfaceLevel(0, &surface);
    }
    return surface;
}

// A texture made without render-target usage cannot be drawn into directly, and the camera
// functions then go by way of the back buffer.
bool isRenderTarget(IDirect3DSurface8* surface)
{
    D3DSURFACE_DESC desc{};
    return surface && ok(surface->GetDesc(&desc)) && (desc.Usage & D3DUSAGE_RENDERTARGET);
}

bool setViewport(DWORD x, DWORD y, DWORD width, DWORD height)
{
    D3DVIEWPORT8 v{x, y, width, height, 0.0f, 1.0f};
    return ok(d3d8Device->SetViewport(&v));
}

// Negative offsets and sizes become zero, because the viewport fields are unsigned and a negative
// value would turn into a huge one.
bool setRasterViewport(const Raster* frame)
{
    return setViewport(static_cast<DWORD>(std::max<std::int32_t>(0, frame->offsetX)),
                       static_cast<DWORD>(std::max<std::int32_t>(0, frame->offsetY)),
                       static_cast<DWORD>(std::max<std::int32_t>(0, frame->width)),
                       static_cast<DWORD>(std::max<std::int32_t>(0, frame->height)));
}

// Right and bottom are exclusive, as Win32 rectangles are: offset 10 and width 100 give 10 to 110.
RECT rasterRect(const Raster* frame)
{
    return RECT{frame->offsetX, frame->offsetY, frame->offsetX + frame->width, frame->offsetY + frame->height};
}

// A camera on a window of its own: follows the window's size. False for an
// empty window.
bool prepareOwnWindow(Camera* camera)
{
    Raster* frame = camera->frameBuffer;
    Raster* top = rasterGetTop(frame);
    D3d8RasterExtension* ext = d3d8RasterExt(top);
    std::uint32_t width, height;
    if (!clientSize(ext->window, width, height))
        return false;
    if (static_cast<std::int32_t>(width) == top->savedWidth && static_cast<std::int32_t>(height) == top->savedHeight) {
        Raster* depth = camera->depthBuffer;
        // Only a depth raster that is its own top is replaced. One that is part of another belongs
        // to a larger surface and may rightly differ in size.
        if (depth && rasterGetTop(depth) == depth &&
            (depth->width != static_cast<std::int32_t>(width) || depth->height != static_cast<std::int32_t>(height))) {
            rasterDestroy(depth);
            camera->depthBuffer = rasterCreate(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), 0,
                                               reRASTERTYPEZBUFFER);
        }
    } else if (frame == top) {
        if (!d3d8CameraSwapChainCreate(camera, ext->window))
            return false;
    }
    return true;
}

// Sends the view and projection matrices, in Direct3D's row-vector form, for the camera's current
// frame and planes. A camera without a parent frame is placed at the origin with identity axes.
void cameraViewTransforms(const Camera* camera)
{
    Matrix world;
    if (camera->object.parent)
        world = *frameGetWorldMatrix(camera->object.parent);
    else
        world = Matrix{{1, 0, 0}, matrixFlagIdentity | matrixFlagOrthonormal, {0, 1, 0}, 0, {0, 0, 1}, 0, {0, 0, 0}, 0};
    Matrix inverse;
    matrixInvert(&inverse, &world);
    // The inverse of the camera's world matrix takes world points into camera space. Its x column
    // is negated because the engine's camera x axis runs opposite to the screen's, and without
    // that the picture would be mirrored.
    D3DMATRIX view = {{{-inverse.right.x, inverse.right.y, inverse.right.z, 0.0f, -inverse.up.x, inverse.up.y,
                        inverse.up.z, 0.0f, -inverse.at.x, inverse.at.y, inverse.at.z, 0.0f, -inverse.position.x,
                        inverse.position.y, inverse.position.z, 1.0f}}};
    d3d8SetTransform(D3DTS_VIEW, &view);

    const Vector2& rw = camera->recipViewWindow;
    const Vector2& o = camera->viewOffset;
    D3DMATRIX p = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    // Scaling by the reciprocal view window maps its edges to -1 and 1: a half width of 0.5 gives
    // a factor of 2, so x = 0.5 lands on 1.
    p._11 = rw.x;
    p._22 = rw.y;
    // The offset shears x and y in proportion to depth, and the fourth row cancels the shift at z
    // = 1. With an offset of 0.25 and a factor of 2, x gains 0.5z - 0.5: nothing at z = 1 and 1.0
    // at z = 3, before the division by w.
    p._31 = o.x * rw.x;
    p._32 = o.y * rw.y;
    p._41 = -(o.x * rw.x);
    p._42 = -(o.y * rw.y);
    // The far plane must differ from the near plane, as this is a divisor in both projections.
    float depth = camera->farPlane - camera->nearPlane;
    if (camera->projection == cameraParallel) {
        p._33 = 1.0f / depth;
        p._34 = 0.0f;
        p._44 = 1.0f;
    } else {
        // With near 1 and far 101, _33 is 1.01 and _43 is -1.01. At z = 1 the depth is 0; at z =
        // 101 it is 101, which the division by w = 101 turns into 1.
        p._33 = camera->farPlane / depth;
        p._34 = 1.0f;
        p._44 = 0.0f;
    }
    // Serves both projections, so it must follow the branch that sets _33. In the parallel case
    // with the same planes, _33 is 0.01 and depth again runs from 0 to 1.
    p._43 = -p._33 * camera->nearPlane;
    d3d8SetTransform(D3DTS_PROJECTION, &p);
}

bool copyBackBufferInto(const Raster* frame, IDirect3DSurface8* destination)
{
    RECT r = rasterRect(frame);
    // With no destination points given, CopyRects puts the rectangle at the same offsets as in the
    // source, so a sub-raster lands in its own place in the texture.
    return ok(d3d8Device->CopyRects(st.renderTarget, &r, 1, destination, nullptr));
}

// ---- requests ----

bool open(const RenderEngineOpenParams* params)
{
    if (!params)
        return false;
    st.window = static_cast<HWND>(params->window);
    st.d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!st.d3d)
        return false;
    st.adapter = 0;
    st.deviceType = D3DDEVTYPE_HAL;
    st.maxRefreshRate = 0xFFFFFFFFu;
    UINT adapters = st.d3d->GetAdapterCount();
    for (UINT a = 0; a < adapters; ++a) {
        D3DCAPS8 caps{};
        if (!ok(st.d3d->GetDeviceCaps(a, st.deviceType, &caps)))
            continue;
        st.adapter = a;
        st.caps = caps;
        st.adapterModeCount = st.d3d->GetAdapterModeCount(a);
        D3DDISPLAYMODE desktop{};
        st.d3d->GetAdapterDisplayMode(a, &desktop);
        setMode({desktop.Width, desktop.Height, desktop.RefreshRate, desktop.Format, 0});
        st.currentModeIndex = 0;
        // Follows setMode, because the probe asks about the mode's format.
        probeMultiSample();
        probeCpu();
        return true;
    }
    st.d3d->Release();
    st.d3d = nullptr;
    return false;
}

bool close()
{
    freeModeTable();
    if (st.d3d)
        st.d3d->Release();
    st.d3d = nullptr;
    return true;
}

// Creates the device from the mode and adapter chosen so far. A repeated call while started
// changes nothing and succeeds.
bool start()
{
    if (!st.d3d)
        return false;
    if (st.started)
        return true;
    D3DDISPLAYMODE desktop{};
    if (!ok(st.d3d->GetAdapterDisplayMode(st.adapter, &desktop)))
        return false;
    buildPresentParameters(desktop);
    if (!ok(st.d3d->GetDeviceCaps(st.adapter, st.deviceType, &st.caps)))
        return false;
    DWORD behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // Hardware vertex processing is taken when offered, and a pure device is asked for only on top
    // of it, as that flag is not valid with software processing.
    if (st.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
        behaviour = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        if (st.caps.DevCaps & D3DDEVCAPS_PUREDEVICE)
            behaviour |= D3DCREATE_PUREDEVICE;
    }
    IDirect3DDevice8* device = nullptr;
    if (!ok(st.d3d->CreateDevice(st.adapter, st.deviceType, st.window, behaviour, &st.present, &device)) || !device) {
        st.started = false;
        return false;
    }
    d3d8Device = device;
    st.device = device;
    d3d8HardwareTnLFlag = st.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    std::uint32_t width, height;
    // The mode takes the real client size, so the first camera does not see a difference and
    // trigger a needless resize. An empty window leaves the mode as it was.
    if (st.window && clientSize(st.window, width, height)) {
        st.mode.width = width;
        st.mode.height = height;
    }
    // Comes before drawing can begin, since camera ends and clears go back to the targets stored
    // here.
    fetchSurfaces();
    d3d8DeviceCacheReset();
    d3d8TransformCacheOpen();
    d3d8LightCacheFree();
    st.sceneOpen = false;
    st.currentCamera = nullptr;
    st.cameraTextureFallback = false;
    st.recreatePending = false;
    d3d8ResetListOpen();
    im2dOpen();
    d3d8RenderStateInit();
    d3d8VertexBufferListOpen();
    d3d8DynamicVertexBuffersCreate();
    st.started = true;
    return true;
}

// Takes down what start and afterStart set up, but leaves the Direct3D object for close, so the
// engine can start again. Without a device it still frees the mode table and restores the
// floating-point state.
bool stop()
{
    st.started = false;
    freeModeTable();
    fpuRestoreControlWord();
    restoreFlushToZero();
    d3d8TransformCacheClose();
    d3d8LightCacheFree();
    if (!d3d8Device)
        return true;
    if (st.sceneOpen) {
        d3d8Device->EndScene();
        st.sceneOpen = false;
    }
    // The bindings go first, so that the device no longer holds references to the buffers and
    // textures released next.
    unbindAll();
    d3d8ResetListClose();
    d3d8DynamicVertexBuffersRelease();
    im2dClose();
    d3d8SharedIndexBufferRelease();
    d3d8PixelShadersClose();
    d3d8VertexBufferListClose();
    // The device goes last, after the resources made from it, and the borrowed surface pointers
    // are cleared because they end with it.
    d3d8Device->Release();
    d3d8Device = nullptr;
    st.device = nullptr;
    st.renderTarget = nullptr;
    st.depthStencil = nullptr;
    st.currentCamera = nullptr;
    d3d8HardwareTnLFlag = 0;
    return true;
}

bool afterStart()
{
    fpuSetSinglePrecision();
    setFlushToZero();
    // The portable routines stand for the processor-specific ones here.
    vectorSetTransformFunctions(nullptr, nullptr, nullptr, nullptr);
    matrixSetMultiplyFunction(nullptr);
    return true;
}

// Fills slots that have no handler here, so a call through one reports failure in place of jumping
// through an empty pointer.
bool standardNothing(void*, void*, std::int32_t)
{
    return false;
}

const D3d8StandardSlot driverSlots[] = {
    {cameraBeginSlot, d3d8CameraBeginUpdate}, {textureSetRasterSlot, textureStandardSetRaster},
    {cameraEndSlot, d3d8CameraEndUpdate},     {rasterShowSlot, d3d8RasterShow},
    {cameraClearSlot, d3d8CameraClear},
};

// Later writes win: the default goes into each slot, then this file's handlers, then the raster
// ones. Each index is checked against the table's length: with a count of 10, slots 1 and 8 are
// set from the driver's list while 10, 20 and 21 are passed over.
void fillStandardFunctions(RenderStandardFunc* slots, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i)
        slots[i] = standardNothing;
    for (const D3d8StandardSlot& s : driverSlots)
        if (s.slot < count)
            slots[s.slot] = s.function;
    for (int i = 0; i < d3d8RasterSlotCount; ++i)
        if (d3d8RasterSlots[i].slot < count)
            slots[d3d8RasterSlots[i].slot] = d3d8RasterSlots[i].function;
}

bool setSubSystem(std::int32_t adapter)
{
    // The adapter is fixed while a device runs. The sign test must come before the cast, which
    // would turn a negative index into a large one.
    if (!st.d3d || st.started || adapter < 0 || static_cast<UINT>(adapter) >= st.d3d->GetAdapterCount())
        return false;
    D3DCAPS8 caps{};
    D3DDISPLAYMODE desktop{};
    // Both answers go into local variables first, so a failed query leaves the current adapter,
    // capabilities and mode untouched.
    if (!ok(st.d3d->GetDeviceCaps(static_cast<UINT>(adapter), st.deviceType, &caps)) ||
        !ok(st.d3d->GetAdapterDisplayMode(static_cast<UINT>(adapter), &desktop)))
        return false;
    st.adapter = static_cast<UINT>(adapter);
    st.caps = caps;
    st.adapterModeCount = st.d3d->GetAdapterModeCount(st.adapter);
    setMode({desktop.Width, desktop.Height, desktop.RefreshRate, desktop.Format, 0});
    st.currentModeIndex = 0;
    // The old table lists another adapter's modes. If the rebuild fails the table stays null, and
    // the next mode query tries again.
    freeModeTable();
    buildModeTable();
    probeMultiSample();
    return true;
}

// The world library gets this driver's pipelines, strip builder and native
// data with it, the skin and material-effect plug-ins their pipelines.
bool attach()
{
    d3d8PipelinesInstall();
    d3d8SkinInstall();
    d3d8MatFxInstall();
    return d3d8RasterPluginAttach();
}

// The entries are matched by position, so their order has to follow the members of RenderDevice.
// The device request hands out a copy of the whole record.
const RenderDevice deviceRecord{1.0f,
                                d3d8SystemRequest,
                                0.0f,
                                1.0f,
                                renderStateSet,
                                renderStateGet,
                                im2dRenderLine,
                                im2dRenderTriangle,
                                im2dRenderPrimitive,
                                im2dRenderIndexedPrimitive,
                                d3d8Im3dSubmitNodeDefinition,
                                d3d8SharedIndexBufferCreate,
                                d3d8SharedIndexBufferRelease,
                                rasterHasDriverFlag};

// Has static storage, so the address handed over by d3d8DriverInstall stays valid for the life of
// the program.
const RenderDriver driver{attach, &deviceRecord, d3d8LightPluginAttach};

}  // namespace

// ---- public ----------------------------------------------------------------------

void d3d8DriverInstall()
{
    renderEngineSetDriver(&driver);
}

// Gives 32 or 16 for the colour formats that the driver can use for a mode and 0 for any other.
// Callers rely on the zero: windowedCapable refuses such a format and chooseDepthStencil picks no
// depth format for it. The 1-5-5-5 formats count by storage, so they give 16.
std::int32_t d3d8FormatDepth(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return 16;
    default:
        return 0;
    }
}

// Translates a device format into the engine's raster format code for the video mode query; a
// format without a counterpart gives 0.
std::uint32_t d3d8FormatRasterCode(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
        return 0x500;
    case D3DFMT_X8R8G8B8:
        return 0x600;
    case D3DFMT_R5G6B5:
        return 0x200;
    case D3DFMT_X1R5G5B5:
        return 0xA00;
    case D3DFMT_A1R5G5B5:
        return 0x100;
    default:
        return 0;
    }
}

// The meaning of out, in and the integer depends on the request. Queries that write a result
// refuse a null out, and unknown requests return false, so the caller can tell that nothing was
// written.
bool d3d8SystemRequest(std::int32_t request, void* out, void* in, std::int32_t integer)
{
    switch (request) {
    case renderRequestOpen:
        return open(static_cast<const RenderEngineOpenParams*>(in));
    case renderRequestClose:
        return close();
    case renderRequestStart:
        return start();
    case renderRequestStop:
        return stop();
    case renderRequestGetDevice:
        if (!out)
            return false;
        *static_cast<RenderDevice*>(out) = deviceRecord;
        // The pointer is stored and the table behind it is not copied, so the caller's table must
        // outlive its use by the driver.
        st.memoryFuncs = static_cast<const RenderMemoryFuncs*>(in);
        return true;
    case renderRequestVideoModeCount:
        if (!out || !ensureModeTable())
            return false;
        *static_cast<std::int32_t*>(out) = st.modeCount;
        return true;
    case renderRequestVideoModeInfo: {
        // The table must exist before the index can be checked, because modeCount is only filled
        // in when the table is built.
        if (!out || !ensureModeTable() || integer < 0 || integer >= st.modeCount)
            return false;
        const VideoModeEntry& e = st.modes[integer];
        auto* info = static_cast<VideoModeInfo*>(out);
        info->width = static_cast<std::int32_t>(e.width);
        info->height = static_cast<std::int32_t>(e.height);
        info->depth = d3d8FormatDepth(e.format);
        info->flags = e.flags;
        info->refreshRate = static_cast<std::int32_t>(e.refreshRate);
        info->format = static_cast<std::int32_t>(d3d8FormatRasterCode(e.format));
        return true;
    }
    case renderRequestSetVideoMode:
        // A running device keeps its mode: the presentation parameters are built from it at start,
        // so a later choice is refused.
        if (st.started || !ensureModeTable() || integer < 0 || integer >= st.modeCount)
            return false;
        setMode(st.modes[integer]);
        st.currentModeIndex = integer;
        probeMultiSample();
        return true;
    case renderRequestFocus:
        // Shows or hides the window only in full screen; in windowed mode, or without a device,
        // the request succeeds and does nothing.
        if (d3d8Device && fullScreen())
            ShowWindow(st.window, integer ? SW_RESTORE : SW_HIDE);
        return true;
    case renderRequestCurrentVideoMode:
        if (!out)
            return false;
        *static_cast<std::int32_t*>(out) = st.currentModeIndex;
        return true;
    case renderRequestStandardFunctions:
        if (!out || integer < 0)
            return false;
        fillStandardFunctions(static_cast<RenderStandardFunc*>(out), integer);
        return true;
    case renderRequestSubSystemCount:
        if (!out || !st.d3d)
            return false;
        *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(st.d3d->GetAdapterCount());
        return true;
    case renderRequestSubSystemInfo: {
        if (!out || !st.d3d || integer < 0)
            return false;
        D3DADAPTER_IDENTIFIER8 id{};
        if (!ok(st.d3d->GetAdapterIdentifier(static_cast<UINT>(integer), D3DENUM_NO_WHQL_LEVEL, &id)))
            return false;
        auto* info = static_cast<SubSystemInfo*>(out);
        // The description is cut to leave room for the terminator, so a longer adapter name is
        // shortened and the result is always a valid string.
        std::size_t length = strnlen(id.Description, sizeof(info->name) - 1);
        std::memcpy(info->name, id.Description, length);
        info->name[length] = '\0';
        return true;
    }
    case renderRequestCurrentSubSystem:
        if (!out)
            return false;
        *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(st.adapter);
        return true;
    case renderRequestSetSubSystem:
        return setSubSystem(integer);
    case renderRequestAfterStart:
        return afterStart();
    case renderRequestMaxTextureSize:
        if (!out)
            return false;
        *static_cast<std::int32_t*>(out) =
            static_cast<std::int32_t>(std::max(st.caps.MaxTextureWidth, st.caps.MaxTextureHeight));
        return true;
    case 22:
        if (!out)
            return false;
        *static_cast<std::uint16_t*>(out) = 1;
        return true;
    default:
        return false;
    }
}

// Resets with the parameters as they now stand in st.present; callers change that record first and
// then call this to make the device follow.
bool d3d8DeviceReset()
{
    if (!d3d8Device)
        return false;
    tearDown();
    if (!ok(d3d8Device->Reset(&st.present)))
        return false;
    return recreate();
}

// May be called repeatedly within a frame, as an open scene is simply kept. The scene stays open
// across several cameras until d3d8RasterShow or a teardown ends it.
bool d3d8BeginScene()
{
    if (st.sceneOpen)
        return true;
    if (!d3d8Device || !readyToDraw())
        return false;
    if (!ok(d3d8Device->BeginScene()))
        return false;
    st.sceneOpen = true;
    return true;
}

bool d3d8RasterShow(void* raster, void*, std::int32_t flags)
{
    if (!d3d8Device)
        return false;
    // Both Present and the reset below must happen outside a scene.
    if (st.sceneOpen) {
        d3d8Device->EndScene();
        st.sceneOpen = false;
    }
    // Bit 0 of the flags asks to wait for the vertical blank. Windowed mode expresses this through
    // the swap effect and full screen through the presentation interval, and either takes effect
    // only with a reset.
    bool vsync = (flags & 1) != 0;
    bool changed = false;
    D3DPRESENT_PARAMETERS& p = st.present;
    if (p.Windowed) {
        D3DSWAPEFFECT want = vsync ? D3DSWAPEFFECT_COPY_VSYNC : D3DSWAPEFFECT_COPY;
        // Only the two copy effects are switched. A discard effect, as chosen for multisampling,
        // is left alone whatever the flag says.
        if ((p.SwapEffect == D3DSWAPEFFECT_COPY || p.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC) && p.SwapEffect != want) {
            p.SwapEffect = want;
            changed = true;
        }
    } else {
        UINT want = vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
        UINT& interval = p.FullScreen_PresentationInterval;
        if ((interval == D3DPRESENT_INTERVAL_IMMEDIATE || interval == D3DPRESENT_INTERVAL_ONE) && interval != want) {
            interval = want;
            changed = true;
        }
    }
    if (changed)
        d3d8DeviceReset();  // a failure does not stop the present

    Raster* top = raster ? rasterGetTop(static_cast<Raster*>(raster)) : nullptr;
    const D3d8RasterExtension* ext = top ? d3d8RasterExt(top) : nullptr;
    // A raster with a swap chain of its own is presented to its own window; anything else, a null
    // raster included, presents the device's main chain.
    HRESULT hr = ext && ext->swapChain ? ext->swapChain->Present(nullptr, nullptr, nullptr, nullptr)
                                       : d3d8Device->Present(nullptr, nullptr, nullptr, nullptr);
    if (hr == D3DERR_DEVICELOST) {
        HRESULT level = d3d8Device->TestCooperativeLevel();
        // The device can be had again, so it is reset at once. The lost frame is not presented
        // again, and the result tells whether the next one can be drawn.
        if (level == D3DERR_DEVICENOTRESET)
            return d3d8DeviceReset();
        // Still lost: the frame is dropped.
        return ok(level);
    }
    // A present that worked still reports failure while a rebuild is outstanding, because the
    // resources are incomplete until the next successful reset.
    return ok(hr) && !st.recreatePending;
}

// Checks the window, resets the device if it waits for that, selects the camera's targets, sends
// its transforms and viewport, and opens the scene. False means the caller should not draw this
// camera.
bool d3d8CameraBeginUpdate(void*, void* argument, std::int32_t)
{
    auto* camera = static_cast<Camera*>(argument);
    if (!camera || !d3d8Device || !camera->frameBuffer)
        return false;
    Raster* top = rasterGetTop(camera->frameBuffer);
    D3d8RasterExtension* ext = top ? d3d8RasterExt(top) : nullptr;
    if (!ext)
        return false;
    // The window is looked at before anything reaches the device: a minimised
    // or empty window draws nothing.
    std::uint32_t width = 0, height = 0;
    if (ext->swapChain) {
        if (!clientSize(ext->window, width, height))
            return false;
    } else if (!mainWindowDrawable(width, height)) {
        return false;
    }
    // A reset the device waits for comes first, so that nothing set below is lost to it.
    if (!readyToDraw())
        return false;
    st.currentCamera = camera;

    if (ext->swapChain) {
        if (!prepareOwnWindow(camera))
            return false;
        // prepareOwnWindow may have replaced the frame buffer, which leaves the earlier raster and
        // extension pointers stale.
        top = rasterGetTop(camera->frameBuffer);
        ext = d3d8RasterExt(top);
        d3d8Device->SetRenderTarget(ext->surface, depthSurfaceOf(camera));
    } else {
        // Resizing tears everything down and ends an open scene, so it happens before targets and
        // transforms are set, and d3d8BeginScene at the end opens the scene anew.
        if ((width != st.mode.width || height != st.mode.height) && !resizeMain(width, height))
            return false;
        if (top->type == reRASTERTYPECAMERATEXTURE) {
            IDirect3DSurface8* surface = cameraTextureSurface(ext);
            // Direct drawing needs both a texture made as a render target and a depth surface that
            // the device accepts with it; a refusal of either leads to the fallback.
            if (isRenderTarget(surface) && ok(d3d8Device->SetRenderTarget(surface, depthSurfaceOf(camera))))
                st.cameraTextureFallback = false;
            else
                st.cameraTextureFallback = true;  // drawn into the back buffer, copied at the end
            if (surface)
                surface->Release();
        }
    }
    cameraViewTransforms(camera);
    // Has to follow the target selection, since SetRenderTarget sets the viewport back to the
    // whole new target.
    setRasterViewport(camera->frameBuffer);
    return d3d8BeginScene();
}

// Restores the device's own targets after a camera that changed them. A plain camera already used
// them and needs nothing, and the scene stays open for the next camera.
bool d3d8CameraEndUpdate(void*, void* argument, std::int32_t)
{
    auto* camera = static_cast<Camera*>(argument);
    if (camera && camera->frameBuffer && d3d8Device) {
        Raster* top = rasterGetTop(camera->frameBuffer);
        D3d8RasterExtension* ext = top ? d3d8RasterExt(top) : nullptr;
        if (ext && ext->swapChain) {
            selectOwnTargets();
        } else if (top && top->type == reRASTERTYPECAMERATEXTURE) {
            if (st.cameraTextureFallback) {
                if (IDirect3DSurface8* surface = cameraTextureSurface(ext)) {
                    // Copies from the back buffer while the picture is still there, before another
                    // camera draws over it.
                    copyBackBufferInto(camera->frameBuffer, surface);
                    surface->Release();
                }
                st.cameraTextureFallback = false;
            }
            selectOwnTargets();
        }
    }
    st.currentCamera = nullptr;
    return true;
}

// Here the camera comes in the first argument and the colour in the second, unlike the begin and
// end functions, which take the camera in the second.
bool d3d8CameraClear(void* argument, void* colourArgument, std::int32_t flags)
{
    auto* camera = static_cast<Camera*>(argument);
    if (!camera || !d3d8Device || !camera->frameBuffer)
        return false;
    const auto* c = static_cast<const ColourRGBA*>(colourArgument);
    D3DCOLOR colour = 0;
    if (c && (flags & cameraClearImage))
        colour = (D3DCOLOR{c->alpha} << 24) | (D3DCOLOR{c->red} << 16) | (D3DCOLOR{c->green} << 8) | c->blue;
    Raster* frame = camera->frameBuffer;
    Raster* top = rasterGetTop(frame);
    D3d8RasterExtension* ext = top ? d3d8RasterExt(top) : nullptr;
    if (!ext)
        return false;

    // Depth and stencil only where there is a surface to take them.
    auto deviceFlags = [](std::int32_t engineFlags, IDirect3DSurface8* depth) {
        DWORD f = 0;
        if (engineFlags & cameraClearImage)
            f |= D3DCLEAR_TARGET;
        if (depth) {
            bool stencil = surfaceHasStencil(depth);
            if (engineFlags & cameraClearZ)
                f |= D3DCLEAR_ZBUFFER | (stencil ? D3DCLEAR_STENCIL : 0);
            if ((engineFlags & cameraClearStencil) && stencil)
                f |= D3DCLEAR_STENCIL;
        }
        return f;
    };

    if (ext->swapChain) {
        std::uint32_t width, height;
        if (!clientSize(ext->window, width, height) || !prepareOwnWindow(camera))
            return false;
        frame = camera->frameBuffer;
        ext = d3d8RasterExt(rasterGetTop(frame));
        IDirect3DSurface8* depth = depthSurfaceOf(camera);
        d3d8Device->SetRenderTarget(ext->surface, depth);
        setViewport(0, 0, static_cast<DWORD>(frame->width), static_cast<DWORD>(frame->height));
        DWORD f = deviceFlags(flags, depth);
        // An empty set of flags would be an invalid call, so the clear is skipped when nothing
        // remains to be cleared.
        if (f)
            d3d8Device->Clear(0, nullptr, f, colour, 1.0f, 0);
        // Clearing may run outside a begin and end pair, so the targets are put back here and not
        // left to the camera's end.
        selectOwnTargets();
        return true;
    }

    std::uint32_t width, height;
    if (!mainWindowDrawable(width, height))
        return false;
    if ((width != st.mode.width || height != st.mode.height) && !resizeMain(width, height))
        return false;
    if (top->type == reRASTERTYPECAMERATEXTURE) {
        IDirect3DSurface8* surface = cameraTextureSurface(ext);
        IDirect3DSurface8* depth = depthSurfaceOf(camera);
        bool made = isRenderTarget(surface) && ok(d3d8Device->SetRenderTarget(surface, depth));
        // The target could not be selected, so the back buffer is cleared in its place and the
        // flags must be judged by the device's own depth surface.
        if (!made)
            depth = st.depthStencil;
        // With no rectangles given, Clear is limited to the viewport, so only this raster's part
        // of the target is touched.
        setRasterViewport(frame);
        // A camera without a depth buffer clears only colour; otherwise the fallback would wipe
        // the main depth buffer on its behalf.
        DWORD f = deviceFlags(camera->depthBuffer ? flags : (flags & cameraClearImage), depth);
        if (f)
            d3d8Device->Clear(0, nullptr, f, colour, 1.0f, 0);
        // Carries the cleared area from the back buffer into the texture, which could not be
        // cleared directly.
        if (!made && surface)
            copyBackBufferInto(frame, surface);
        if (surface)
            surface->Release();
        selectOwnTargets();
        return true;
    }
    setRasterViewport(frame);
    DWORD f = deviceFlags(flags, st.depthStencil);
    if (f)
        d3d8Device->Clear(0, nullptr, f, colour, 1.0f, 0);
    return true;
}

// Gives a camera its own window by building an additional swap chain with matching frame and depth
// rasters. Also used by prepareOwnWindow when that window changes size.
bool d3d8CameraSwapChainCreate(Camera* camera, HWND window)
{
    // Additional chains exist only in windowed mode, and the main window is already served by the
    // device's own chain.
    if (!camera || !d3d8Device || !st.present.Windowed || !window || window == st.window)
        return false;
    // The old rasters go before the new chain is made, so after a later failure the camera has no
    // frame buffer and the begin and clear functions refuse it until one is supplied.
    if (camera->frameBuffer) {
        rasterDestroy(camera->frameBuffer);
        camera->frameBuffer = nullptr;
    }
    if (camera->depthBuffer) {
        rasterDestroy(camera->depthBuffer);
        camera->depthBuffer = nullptr;
    }
    D3DPRESENT_PARAMETERS p = st.present;
    // Zero lets Direct3D take the window's client size, which is then read back from the back
    // buffer. The depth surface is left out because the camera gets its own depth raster below.
    p.BackBufferWidth = 0;
    p.BackBufferHeight = 0;
    p.EnableAutoDepthStencil = FALSE;
    p.hDeviceWindow = window;
    IDirect3DSwapChain8* chain = nullptr;
    if (!ok(d3d8Device->CreateAdditionalSwapChain(&p, &chain)) || !chain)
        return false;
    IDirect3DSurface8* back = nullptr;
    D3DSURFACE_DESC desc{};
    if (!ok(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back || !ok(back->GetDesc(&desc))) {
        if (back)
            back->Release();
        chain->Release();
        return false;
    }
    auto w = static_cast<std::int32_t>(desc.Width);
    auto h = static_cast<std::int32_t>(desc.Height);
    // The raster is created without storage, because its surface is the chain's back buffer,
    // attached through the extension below.
    Raster* frame = rasterCreate(w, h, 0, reRASTERTYPECAMERA | reRASTERDONTALLOCATE);
    if (!frame) {
        back->Release();
        chain->Release();
        return false;
    }
    frame->width = w;
    frame->height = h;
    frame->depth = d3d8FormatDepth(desc.Format);
    D3d8RasterExtension* ext = d3d8RasterExt(frame);
    ext->surface = back;
    ext->window = window;
    // The raster takes over the only reference to the chain; its surface pointer is borrowed and
    // lives as long as the chain does.
    ext->swapChain = chain;
    camera->frameBuffer = frame;
    // A failure here leaves the depth buffer null and the function still succeeds; depthSurfaceOf
    // then gives null and the camera draws without depth.
    camera->depthBuffer = rasterCreate(w, h, 0, reRASTERTYPEZBUFFER);
    // The chain holds its back buffer.
    back->Release();
    return true;
}
