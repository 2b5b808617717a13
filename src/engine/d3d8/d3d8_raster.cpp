/*
 * Implements raster operations on Direct3D 8: creating, destroying, locking, clearing, copying and
 * drawing depth, camera and texture rasters. Calls arrive through d3d8RasterSlots, and clears and
 * draws act on the raster last passed to stdSetContext. Per-raster Direct3D state lives in a
 * D3d8RasterExtension reached through extensionOffset, so d3d8RasterPluginAttach has to succeed
 * before a raster can be created. stdLock parks its surfaces in that extension until stdUnlock.
 * Rasters on the reset list give up their surfaces in d3d8RasterReleaseForReset and regain them in
 * d3d8RasterRestoreAfterReset, which needs d3d8ResetListOpen to have run first.
 */
#include "engine/d3d8/d3d8_raster.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/im2d.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/d3d8/d3d8_convert.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_im2d.h"
#include "engine/d3d8/d3d8_native_texture.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "platform/win32/window.h"

// Called by stdUnlock after a write to level 0 of an automatic-mipmap raster. It can be pointed at
// another generator, or at null, which stdUnlock checks for and which turns the generation off.
bool (*d3d8RasterMipmapGenerate)(Raster* top) = d3d8RasterGenerateMipmaps;

namespace {

constexpr std::uint32_t hintResetList = 0x40411;
constexpr std::uint32_t hintResetNode = 0x30411;

// Byte distance from a Raster to its extension. While it is negative, d3d8RasterExt returns null
// and d3d8RasterCreate refuses to work.
std::int32_t extensionOffset = -1;
// Borrowed pointer to the current destination raster. d3d8RasterDestroy clears it when that raster
// goes, so it doesn't dangle.
Raster* context = nullptr;

// One link of a singly linked list, newest raster first. The node borrows the raster, so a listed
// raster has to be unlinked with d3d8ResetListRemove before it is freed.
struct ResetNode {
    Raster* raster;
    ResetNode* next;
};
FreeList* resetNodes = nullptr;
ResetNode* resetList = nullptr;

bool ok(HRESULT hr)
{
    return SUCCEEDED(hr);
}

void fail(std::uint32_t code)
{
    errorPostCode(d3d8DriverModuleId, code);
}

// Clearing swapChain is enough here because extensionDestruct looks at nothing else unless it is
// set. d3d8RasterCreate zeroes the rest of the extension.
void* extensionConstruct(void* object, std::int32_t offset, std::int32_t)
{
    reinterpret_cast<D3d8RasterExtension*>(static_cast<char*>(object) + offset)->swapChain = nullptr;
    return object;
}

void* extensionDestruct(void* object, std::int32_t offset, std::int32_t)
{
    auto* ext = reinterpret_cast<D3d8RasterExtension*>(static_cast<char*>(object) + offset);
    // The surface is borrowed from the swap chain, so releasing the chain is the only release made
    // and the surface pointer is just dropped.
    if (ext->swapChain) {
        ext->swapChain->Release();
        ext->swapChain = nullptr;
        ext->surface = nullptr;
    }
    return object;
}

// Returns false with the outputs untouched when there is no window or the query fails, so callers
// that ignore the result have to initialise them.
bool clientSize(std::int32_t& width, std::int32_t& height)
{
    RECT r{};
    if (!d3d8State.window || !GetClientRect(d3d8State.window, &r))
        return false;
    width = r.right - r.left;
    height = r.bottom - r.top;
    return true;
}

// Gives a depth raster its surface, either by sharing the device's own or by creating one.
// deviceDepth records which: 1 means the surface is borrowed and must not be released through the
// raster, 0 means the raster owns a reference.
bool makeDepthSurface(Raster* raster, D3d8RasterExtension* ext, std::int32_t width, std::int32_t height)
{
    D3DFORMAT format = d3d8RasterChooseDepthFormat();
    ext->hasAlpha = 0;
    std::int32_t cw = 0, ch = 0;
    // A raster the size of the window can share the device's depth surface: with a 640x480 client
    // area, a 640x480 raster shares it and a 512x512 one gets its own.
    if (d3d8State.depthStencil && clientSize(cw, ch) && cw == width && ch == height) {
        ext->surface = d3d8State.depthStencil;
        ext->deviceDepth = 1;
        return true;
    }
    ext->deviceDepth = 0;
    IDirect3DSurface8* surface = nullptr;
    HRESULT hr = d3d8WithDiscardRetry([&] {
        return d3d8Device->CreateDepthStencilSurface(static_cast<UINT>(std::max(1, width)),
                                                     static_cast<UINT>(std::max(1, height)), format,
                                                     D3DMULTISAMPLE_NONE, &surface);
    });
    if (!ok(hr) || !surface) {
        d3d8RasterFail(hr == D3DERR_OUTOFVIDEOMEMORY ? "Out of video memory. Failed to create raster."
                                                     : "Failed to create raster.");
        return false;
    }
    (void)raster;
    ext->surface = surface;
    return true;
}

// Returns a mip level of the texture, or of the current face of a cube texture, with a reference
// the caller must release. The result is null when there is no texture or the level can't be
// fetched.
IDirect3DSurface8* textureLevel(const D3d8RasterExtension* ext, UINT level)
{
    IDirect3DSurface8* surface = nullptr;
    if (!ext || !ext->texture)
        return nullptr;
    if (ext->cube)
        static_cast<IDirect3DCubeTexture8*>(ext->texture)
            ->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(ext->cubeFace), level, &surface);
    else
        static_cast<IDirect3DTexture8*>(ext->texture)->GetSurfaceLevel(level, &surface);
    return surface;
}

// The surface a camera or camera-texture raster's pixels live in, with a reference.
IDirect3DSurface8* cameraSurface(Raster* top, UINT level)
{
    D3d8RasterExtension* ext = d3d8RasterExt(top);
    if (top->type == reRASTERTYPECAMERATEXTURE)
        return textureLevel(ext, level);
    IDirect3DSurface8* surface = nullptr;
    if (ext->swapChain) {
        // The stored surface is borrowed from the swap chain, while GetBackBuffer below returns a
        // counted one. Adding a reference here lets callers release the result the same way in
        // both cases.
        surface = ext->surface;
        if (surface)
            surface->AddRef();
        return surface;
    }
    if (!ok(d3d8Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface)))
        return nullptr;
    return surface;
}

// A raster's rectangle within its top raster at a mip level.
RECT lockRect(const Raster* raster, std::int32_t width, std::int32_t height, std::int32_t level)
{
    // Offsets halve per level, so an offset of 64 at level 2 becomes 64 >> 2 = 16. Shifting a
    // 32-bit value by 32 or more is undefined, hence the cut-off at 31.
    auto shrink = [level](std::int32_t v) { return level >= 31 ? 0 : v >> level; };
    LONG x = shrink(raster->offsetX);
    LONG y = shrink(raster->offsetY);
    return RECT{x, y, x + d3d8LevelExtent(width, level), y + d3d8LevelExtent(height, level)};
}

// A pixel of a raster's format as the colour a device clear takes.
D3DCOLOR pixelToColour(std::uint32_t value, std::uint32_t format)
{
    std::uint8_t colour[4];
    std::uint32_t pixel = value;
    // If the format can't be decoded, the conversion is skipped and the value goes to the clear
    // unchanged.
    if (colourFromPixel(colour, value, format))
        pixelFromColour(&pixel, colour, reRASTERFORMAT8888);
    return pixel;
}

// Fills a rectangle on the CPU through a write lock of level 0. The rectangle is relative to the
// raster itself, because locking a sub-raster already yields a pointer to its own corner.
bool clearTexturePixels(Raster* raster, const RasterRect& rect, std::uint32_t value)
{
    std::uint8_t* pixels = rasterLockPixels(raster, 0, rasterLockWrite);
    if (!pixels)
        return false;
    std::int32_t bytes = raster->depth / 8;
    // Clips to the raster so the loops stay inside the locked memory. For x = -4 and w = 10, x0 is
    // 0 and x1 is 6, so six columns are written. A rectangle wholly outside gives an empty loop.
    std::int32_t x0 = std::max(0, rect.x), y0 = std::max(0, rect.y);
    std::int32_t x1 = std::min(raster->width, rect.x + rect.w), y1 = std::min(raster->height, rect.y + rect.h);
    for (std::int32_t y = y0; y < y1; ++y) {
        std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * raster->stride;
        for (std::int32_t x = x0; x < x1; ++x) {
            std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * bytes;
            if (bytes == 4)
                std::memcpy(p, &value, 4);
            else if (bytes == 2) {
                auto v16 = static_cast<std::uint16_t>(value);
                std::memcpy(p, &v16, 2);
            } else if (bytes == 1)
                *p = static_cast<std::uint8_t>(value);
        }
    }
    rasterUnlockPixels(raster);
    return true;
}

// Clears part of the context raster. Depth and camera kinds use a device clear, for which the area
// is moved by the context's offsets into top-raster coordinates. Plain textures are filled through
// a lock and take the area as given.
bool clearRect(const RasterRect* area, std::uint32_t value)
{
    Raster* c = context;
    if (!c || !area || !d3d8Device)
        return false;
    D3DRECT r{c->offsetX + area->x, c->offsetY + area->y, c->offsetX + area->x + area->w,
              c->offsetY + area->y + area->h};
    Raster* top = rasterGetTop(c);
    D3d8RasterExtension* ext = d3d8RasterExt(top);
    switch (c->type) {
    case reRASTERTYPEZBUFFER: {
        IDirect3DSurface8* previousTarget = nullptr;
        IDirect3DSurface8* previousDepth = nullptr;
        // Both getters add a reference, which is dropped at the end of this case. The pair is
        // needed because SetRenderTarget takes target and depth together, so changing only the
        // depth surface means passing the old target back in.
        d3d8Device->GetRenderTarget(&previousTarget);
        d3d8Device->GetDepthStencilSurface(&previousDepth);
        bool swapped = ext->surface && ext->surface != previousDepth;
        if (swapped)
            d3d8Device->SetRenderTarget(previousTarget, ext->surface);
        bool cleared = ok(d3d8Device->Clear(1, &r, D3DCLEAR_ZBUFFER, 0, 1.0f, 0));
        if (swapped)
            d3d8Device->SetRenderTarget(previousTarget, previousDepth);
        if (previousTarget)
            previousTarget->Release();
        if (previousDepth)
            previousDepth->Release();
        return cleared;
    }
    case reRASTERTYPECAMERA:
    case reRASTERTYPECAMERATEXTURE: {
        // A 32-bit pixel is already in the layout a clear takes. Other depths are converted first,
        // with the format byte shifted back to bits 8 to 15, where the format codes are defined.
        D3DCOLOR colour = c->depth == 32 ? value : pixelToColour(value, static_cast<std::uint32_t>(c->format) << 8);
        if (c->type == reRASTERTYPECAMERA)
            return ok(d3d8Device->Clear(1, &r, D3DCLEAR_TARGET, colour, 1.0f, 0));
        IDirect3DSurface8* surface = textureLevel(ext, 0);
        D3DSURFACE_DESC desc{};
        // The texture can be cleared directly only if it was created as a render target and the
        // device accepts it. The depth surface is left off, since only colour is cleared.
        bool target = surface && ok(surface->GetDesc(&desc)) && (desc.Usage & D3DUSAGE_RENDERTARGET) &&
                      ok(d3d8Device->SetRenderTarget(surface, nullptr));
        bool cleared = ok(d3d8Device->Clear(1, &r, D3DCLEAR_TARGET, colour, 1.0f, 0));
        // When the texture can't be a target, the clear has landed on the target already bound,
        // and the same rectangle is copied from d3d8State.renderTarget into the texture. Null
        // destination points mean the same coordinates on both sides.
        if (!target && surface) {
            RECT copy{r.x1, r.y1, r.x2, r.y2};
            d3d8Device->CopyRects(d3d8State.renderTarget, &copy, 1, surface, nullptr);
        }
        if (surface)
            surface->Release();
        // Puts the driver's usual target and depth surface back whichever route was taken.
        d3d8Device->SetRenderTarget(d3d8State.renderTarget, d3d8State.depthStencil);
        return cleared;
    }
    case reRASTERTYPENORMAL:
    case reRASTERTYPETEXTURE:
        return clearTexturePixels(c, *area, value);
    default:
        fail(d3d8ErrorUnsupported);
        return false;
    }
}

// ---- standard functions ----

bool stdSetContext(void*, void* in, std::int32_t)
{
    context = static_cast<Raster*>(in);
    return true;
}

// A sub-raster takes over its parent's layout but gets no surface. Locks and copies find the
// pixels through rasterGetTop, and pixels starts null so that the child can be locked on its own.
bool stdSubRaster(void* out, void* in, std::int32_t)
{
    auto* child = static_cast<Raster*>(out);
    auto* parent = static_cast<Raster*>(in);
    if (!child || !parent)
        return false;
    child->stride = parent->stride;
    child->depth = parent->depth;
    child->type = parent->type;
    child->format = parent->format;
    child->pixels = nullptr;
    return true;
}

bool stdClearRect(void*, void* in, std::int32_t value)
{
    return clearRect(static_cast<const RasterRect*>(in), static_cast<std::uint32_t>(value));
}

bool stdClear(void*, void*, std::int32_t value)
{
    if (!context)
        return false;
    RasterRect all{0, 0, context->width, context->height};
    return clearRect(&all, static_cast<std::uint32_t>(value));
}

// Maps a raster's pixels and writes the address to out. A raster can hold one lock at a time, with
// non-null pixels as the marker. Until stdUnlock, width, height and stride describe the locked
// level rather than the whole raster.
bool stdLock(void* out, void* in, std::int32_t integer)
{
    auto* raster = static_cast<Raster*>(in);
    if (!raster || !out || !d3d8Device)
        return false;
    if (raster->pixels) {
        fail(d3d8ErrorLocked);
        return false;
    }
    // The argument packs the level in bits 8 to 15 and the mode in bits 0 to 7, so 0x0203 asks for
    // level 2 with mode 3.
    std::int32_t level = (integer >> 8) & 0xFF;
    std::int32_t mode = integer & 0xFF;
    // A lock without the write bit is made read-only and leaves the texture's dirty region alone,
    // so it causes no needless upload.
    DWORD flags = (mode & rasterLockWrite) ? D3DLOCK_NOSYSLOCK
                                           : D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE;
    Raster* top = rasterGetTop(raster);
    if (!top)
        return false;
    // Lock state goes into the raster's own extension, not the top raster's, so parent and
    // sub-raster each keep their own record.
    D3d8RasterExtension* ext = d3d8RasterExt(raster);
    RECT rect = lockRect(raster, raster->width, raster->height, level);
    // Null stands for the entire surface. A rectangle is needed only when the raster is part of a
    // larger one.
    const RECT* area = raster != top ? &rect : nullptr;
    D3DLOCKED_RECT locked{};
    switch (raster->type) {
    case reRASTERTYPENORMAL:
    case reRASTERTYPETEXTURE: {
        IDirect3DSurface8* surface = textureLevel(d3d8RasterExt(top), static_cast<UINT>(level));
        if (!surface)
            return false;
        if (!ok(surface->LockRect(&locked, area, flags))) {
            surface->Release();
            return false;
        }
        ext->lockedSurface = surface;
        ext->lockTarget = nullptr;
        break;
    }
    case reRASTERTYPECAMERA:
    case reRASTERTYPECAMERATEXTURE: {
        IDirect3DSurface8* source = cameraSurface(top, static_cast<UINT>(level));
        D3DSURFACE_DESC desc{};
        if (!source)
            return false;
        // Camera pixels are reached through a system-memory copy, since back buffers and render
        // targets can't in general be locked. The copy has the full size of the source, so one
        // rectangle serves both surfaces.
        IDirect3DSurface8* image = nullptr;
        if (!ok(source->GetDesc(&desc)) ||
            !ok(d3d8Device->CreateImageSurface(desc.Width, desc.Height, desc.Format, &image))) {
            source->Release();
            return false;
        }
        // The copy is skipped for a lock without the read bit, which leaves the image contents
        // undefined. Such a caller has to write every pixel of the locked area, because stdUnlock
        // copies all of it back.
        bool copied = !(mode & rasterLockRead) || ok(d3d8Device->CopyRects(source, area, area ? 1 : 0, image, nullptr));
        if (!copied || !ok(image->LockRect(&locked, area, flags))) {
            image->Release();
            source->Release();
            return false;
        }
        // Both references pass to the extension and are released in stdUnlock, or in
        // d3d8RasterDestroy if the raster dies while locked.
        ext->lockedSurface = image;
        ext->lockTarget = source;
        break;
    }
    default:
        fail(d3d8ErrorLocked);
        return false;
    }
    if (mode & rasterLockRead)
        raster->privateFlags |= rasterPrivateLockedRead;
    if (mode & rasterLockWrite)
        raster->privateFlags |= rasterPrivateLockedWrite;
    raster->pixels = static_cast<std::uint8_t*>(locked.pBits);
    // The full size is saved before being replaced by the level's size. A 256-wide raster locked
    // at level 2 reports 64 until unlocked.
    raster->savedWidth = raster->width;
    raster->savedHeight = raster->height;
    raster->width = d3d8LevelExtent(raster->width, level);
    raster->height = d3d8LevelExtent(raster->height, level);
    raster->stride = locked.Pitch;
    ext->lockedRect = locked;
    ext->lockedLevel = static_cast<std::uint32_t>(level);
    *static_cast<std::uint8_t**>(out) = raster->pixels;
    return true;
}

// Ends a lock: restores the raster's size, writes camera pixels back if the lock was for writing,
// drops the held surfaces and may refresh the mip levels.
bool stdUnlock(void*, void* in, std::int32_t)
{
    auto* raster = static_cast<Raster*>(in);
    if (!raster)
        return false;
    if (!raster->pixels) {
        fail(d3d8ErrorNotLocked);
        return false;
    }
    D3d8RasterExtension* ext = d3d8RasterExt(raster);
    bool wrote = (raster->privateFlags & rasterPrivateLockedWrite) != 0;
    std::int32_t level = static_cast<std::int32_t>(ext->lockedLevel);
    // The full size has to be back before lockRect runs below, because lockRect scales it down by
    // the level itself. Scaling the already reduced size would copy too small an area.
    raster->width = raster->savedWidth;
    raster->height = raster->savedHeight;
    raster->stride = 0;
    raster->pixels = nullptr;
    Raster* top = rasterGetTop(raster);
    if (ext->lockedSurface) {
        // The image has to be unlocked before CopyRects can read from it.
        ext->lockedSurface->UnlockRect();
        if (ext->lockTarget) {
            if (wrote) {
                RECT rect = lockRect(raster, raster->width, raster->height, level);
                const RECT* area = raster != top ? &rect : nullptr;
                d3d8Device->CopyRects(ext->lockedSurface, area, area ? 1 : 0, ext->lockTarget, nullptr);
            }
            ext->lockTarget->Release();
            ext->lockTarget = nullptr;
        }
        ext->lockedSurface->Release();
        ext->lockedSurface = nullptr;
    }
    raster->privateFlags &= static_cast<std::uint8_t>(~(rasterPrivateLockedRead | rasterPrivateLockedWrite));
    // Only level 0 triggers generation, so a generator that locks and writes the lower levels
    // doesn't start itself again. By now pixels is null and the lock flags are clear, so the
    // raster can be locked afresh.
    if (wrote && level == 0 && (raster->format & (reRASTERFORMATAUTOMIPMAP >> 8)) &&
        (raster->type == reRASTERTYPENORMAL || raster->type == reRASTERTYPETEXTURE ||
         raster->type == reRASTERTYPECAMERATEXTURE)) {
        ext->lockedLevel = 255;
        if (d3d8RasterMipmapGenerate && top)
            d3d8RasterMipmapGenerate(top);
        // Set again because any lock the generator takes on this raster overwrites lockedLevel.
        ext->lockedLevel = 255;
    }
    return true;
}

// Returns the level 0 or camera surface for a copy, with a reference the caller must release. A
// camera raster without its own swap chain stands for the driver's main render target.
IDirect3DSurface8* copySurface(Raster* raster)
{
    Raster* top = rasterGetTop(raster);
    D3d8RasterExtension* ext = d3d8RasterExt(top);
    if (top->type == reRASTERTYPECAMERA) {
        IDirect3DSurface8* s = ext->swapChain ? ext->surface : d3d8State.renderTarget;
        if (s)
            s->AddRef();
        return s;
    }
    return textureLevel(ext, 0);
}

// An unscaled copy between rasters of one format.
bool copyRaster(Raster* source, Raster* destination, std::int32_t x, std::int32_t y, bool scaled)
{
    // CopyRects neither stretches nor converts formats, so both cases are turned down before a
    // surface is touched.
    if (scaled || source->format != destination->format)
        return false;
    IDirect3DSurface8* from = copySurface(source);
    IDirect3DSurface8* to = copySurface(destination);
    bool copied = false;
    if (from && to) {
        RECT r{source->offsetX, source->offsetY, source->offsetX + source->width, source->offsetY + source->height};
        // The position is relative to the destination raster: x = 10 in a sub-raster at offsetX
        // 100 lands at column 110 of the shared surface.
        POINT p{destination->offsetX + x, destination->offsetY + y};
        copied = ok(d3d8Device->CopyRects(from, &r, 1, to, &p));
    }
    if (from)
        from->Release();
    if (to)
        to->Release();
    return copied;
}

// The source drawn as a textured quad into a camera or camera-texture context.
bool drawQuad(Raster* source, const RasterRect& place, bool scaled, bool blend)
{
    Raster* target = context;
    Raster* targetTop = rasterGetTop(target);
    D3d8RasterExtension* targetExt = d3d8RasterExt(targetTop);
    IDirect3DSurface8* previousTarget = nullptr;
    IDirect3DSurface8* previousDepth = nullptr;
    d3d8Device->GetRenderTarget(&previousTarget);
    d3d8Device->GetDepthStencilSurface(&previousDepth);
    IDirect3DSurface8* textureSurface = nullptr;
    bool intoTexture = false;
    if (targetTop->type == reRASTERTYPECAMERATEXTURE) {
        textureSurface = textureLevel(targetExt, 0);
        D3DSURFACE_DESC desc{};
        // The texture is bound directly if it is usable as a render target. Otherwise the quad is
        // drawn to the current target and copied across afterwards.
        intoTexture = textureSurface && ok(textureSurface->GetDesc(&desc)) &&
                      (desc.Usage & D3DUSAGE_RENDERTARGET) &&
                      ok(d3d8Device->SetRenderTarget(textureSurface, previousDepth));
    }
    D3DVIEWPORT8 viewport{static_cast<DWORD>(std::max<std::int32_t>(0, target->offsetX)),
                          static_cast<DWORD>(std::max<std::int32_t>(0, target->offsetY)),
                          static_cast<DWORD>(std::max(0, target->width)), static_cast<DWORD>(std::max(0, target->height)),
                          0.0f, 1.0f};
    // Follows the target change because SetRenderTarget resets the viewport to the full size of
    // the new target.
    d3d8Device->SetViewport(&viewport);
    bool drawn = false;
    if (d3d8BeginScene()) {
        Raster* sourceTop = rasterGetTop(source);
        float tw = static_cast<float>(std::max(1, sourceTop->width));
        float th = static_cast<float>(std::max(1, sourceTop->height));
        // Texture coordinates are fractions of the top raster, which is the one bound. A 64-wide
        // sub-raster at offsetX 64 of a 256-wide texture spans u from 0.25 to 0.5.
        float u0 = source->offsetX / tw, v0 = source->offsetY / th;
        float u1 = (source->offsetX + source->width) / tw, v1 = (source->offsetY + source->height) / th;
        float x = static_cast<float>(place.x), y = static_cast<float>(place.y);
        float w = static_cast<float>(place.w), h = static_cast<float>(place.h);
        Im2DVertex quad[4] = {
            {x, y, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v0},
            {x, y + h, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v1},
            {x + w, y, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v0},
            {x + w, y + h, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v1},
        };
        // Every engine state changed below is recorded so that the caller's drawing isn't
        // disturbed. Depth testing and culling are saved separately because they are set through
        // the driver-level calls.
        constexpr std::int32_t saved[] = {reRENDERSTATESRCBLEND,       reRENDERSTATEDESTBLEND,
                                          reRENDERSTATEVERTEXALPHAENABLE, reRENDERSTATEFOGENABLE,
                                          reRENDERSTATETEXTUREFILTER,  reRENDERSTATETEXTUREADDRESSU,
                                          reRENDERSTATETEXTUREADDRESSV};
        std::uint32_t values[std::size(saved)];
        for (std::size_t i = 0; i < std::size(saved); ++i)
            renderStateGet(saved[i], &values[i]);
        Raster* savedRaster = nullptr;
        renderStateGet(reRENDERSTATETEXTURERASTER, &savedRaster);
        std::uint32_t zEnable = 0, cull = 0;
        d3d8RenderStateGet(D3DRS_ZENABLE, &zEnable);
        d3d8RenderStateGet(D3DRS_CULLMODE, &cull);

        renderStateSet(reRENDERSTATETEXTURERASTER, sourceTop);
        // These two must follow the texture binding, which derives the stage operations itself and
        // would overwrite them. They make the quad show the texture's colour unmodified by the
        // vertex colour.
        d3d8TextureStageStateSet(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d3d8TextureStageStateSet(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        const D3d8RasterExtension* sourceExt = d3d8RasterExt(sourceTop);
        // Blending needs both the caller's request and a source with alpha. Otherwise it is
        // switched off and the blend factors stay as they were.
        if (blend && sourceExt->hasAlpha) {
            renderStateSet(reRENDERSTATEVERTEXALPHAENABLE, renderStateValue(1));
            renderStateSet(reRENDERSTATESRCBLEND, renderStateValue(D3DBLEND_SRCALPHA));
            renderStateSet(reRENDERSTATEDESTBLEND, renderStateValue(D3DBLEND_INVSRCALPHA));
        } else {
            renderStateSet(reRENDERSTATEVERTEXALPHAENABLE, renderStateValue(0));
        }
        renderStateSet(reRENDERSTATEFOGENABLE, renderStateValue(0));
        renderStateSet(reRENDERSTATETEXTUREFILTER, renderStateValue(scaled ? 2 : 1));
        // Clamping keeps filtering at the quad's edges from pulling in texels from the opposite
        // side of the texture.
        renderStateSet(reRENDERSTATETEXTUREADDRESSU, renderStateValue(D3DTADDRESS_CLAMP));
        renderStateSet(reRENDERSTATETEXTUREADDRESSV, renderStateValue(D3DTADDRESS_CLAMP));
        d3d8RenderStateSet(D3DRS_ZENABLE, 0);
        d3d8RenderStateSet(D3DRS_CULLMODE, D3DCULL_NONE);
        drawn = im2dRenderPrimitive(primitiveTriangleStrip, quad, 4);

        for (std::size_t i = 0; i < std::size(saved); ++i)
            renderStateSet(saved[i], renderStateValue(values[i]));
        // Binding through nothing derives the stage operations again.
        renderStateSet(reRENDERSTATETEXTURERASTER, nullptr);
        renderStateSet(reRENDERSTATETEXTURERASTER, savedRaster);
        d3d8RenderStateSet(D3DRS_ZENABLE, zEnable);
        d3d8RenderStateSet(D3DRS_CULLMODE, cull);
    }
    if (targetTop->type == reRASTERTYPECAMERATEXTURE) {
        if (!intoTexture && textureSurface) {
            RECT r{target->offsetX, target->offsetY, target->offsetX + target->width, target->offsetY + target->height};
            d3d8Device->CopyRects(d3d8State.renderTarget, &r, 1, textureSurface, nullptr);
        }
        // Restores what was bound on entry. This has to come before the releases below, which give
        // back the references taken by the two getters.
        d3d8Device->SetRenderTarget(previousTarget, previousDepth);
    }
    if (textureSurface)
        textureSurface->Release();
    if (previousTarget)
        previousTarget->Release();
    if (previousDepth)
        previousDepth->Release();
    return drawn;
}

// Picks the method by target type. Plain textures accept only an unscaled copy of the same format,
// camera targets get a quad from texture-like sources and a copy from camera sources, and what
// remains is reported as unsupported.
bool render(Raster* source, const RasterRect& place, bool scaled, bool blend)
{
    constexpr const char* unsupported = "SRC, DST Raster render combination not supported";
    Raster* target = context;
    if (!source || !target || !d3d8Device)
        return false;
    // Sources of these types count as handled: the caller gets true although nothing is drawn.
    if (source->type == 3 || source->type == 6 || source->type == 7)
        return true;
    switch (target->type) {
    case reRASTERTYPENORMAL:
    case reRASTERTYPETEXTURE:
        if (source->type != reRASTERTYPEZBUFFER && copyRaster(source, target, place.x, place.y, scaled))
            return true;
        d3d8RasterFail(unsupported);
        return false;
    case reRASTERTYPECAMERA:
    case reRASTERTYPECAMERATEXTURE:
        if (source->type == reRASTERTYPENORMAL || source->type == reRASTERTYPETEXTURE ||
            source->type == reRASTERTYPECAMERATEXTURE)
            return drawQuad(source, place, scaled, blend);
        if (source->type == reRASTERTYPECAMERA && copyRaster(source, target, place.x, place.y, scaled))
            return true;
        d3d8RasterFail(unsupported);
        return false;
    default:
        d3d8RasterFail(unsupported);
        return false;
    }
}

// The source raster comes in through out and the position through in, so out is only read here.
// The two variants below use the same arrangement.
bool stdRender(void* out, void* in, std::int32_t)
{
    auto* source = static_cast<Raster*>(out);
    const auto* at = static_cast<const RasterPosition*>(in);
    if (!source || !at)
        return false;
    return render(source, RasterRect{at->x, at->y, source->width, source->height}, false, true);
}

bool stdRenderScaled(void* out, void* in, std::int32_t)
{
    auto* source = static_cast<Raster*>(out);
    const auto* rect = static_cast<const RasterRect*>(in);
    if (!source || !rect)
        return false;
    return render(source, *rect, true, true);
}

bool stdRenderFast(void* out, void* in, std::int32_t)
{
    auto* source = static_cast<Raster*>(out);
    const auto* at = static_cast<const RasterPosition*>(in);
    if (!source || !at)
        return false;
    return render(source, RasterRect{at->x, at->y, source->width, source->height}, false, false);
}

bool stdMipLevels(void* out, void* in, std::int32_t)
{
    auto* raster = static_cast<Raster*>(in);
    if (!raster || !out)
        return false;
    Raster* top = rasterGetTop(raster);
    std::int32_t levels = 1;
    if (top && (top->type == reRASTERTYPENORMAL || top->type == reRASTERTYPETEXTURE ||
                top->type == reRASTERTYPECAMERATEXTURE)) {
        const D3d8RasterExtension* ext = d3d8RasterExt(top);
        if (ext->texture) {
            levels = static_cast<std::int32_t>(ext->texture->GetLevelCount());
        } else {
            // Without a texture the count comes from the longer side: 256x64 halves from 256 down
            // to 1, which gives 9 levels. The extra 0 keeps a negative size from turning into a
            // huge unsigned number.
            std::uint32_t size = static_cast<std::uint32_t>(std::max({top->width, top->height, 0}));
            levels = 0;
            while (size) {
                ++levels;
                size >>= 1;
            }
        }
    }
    *static_cast<std::int32_t*>(out) = levels;
    return true;
}

}  // namespace

// Pairs each standard function number with its handler. The handlers share one signature, an
// output pointer, an input pointer and an integer, whose meaning differs from entry to entry.
const D3d8StandardSlot d3d8RasterSlots[] = {
    {rasterStdCreate, d3d8RasterCreate}, {rasterStdDestroy, d3d8RasterDestroy},
    {rasterStdSetContext, stdSetContext}, {rasterStdSubRaster, stdSubRaster},
    {rasterStdClearRect, stdClearRect},  {rasterStdClear, stdClear},
    {rasterStdLock, stdLock},            {rasterStdUnlock, stdUnlock},
    {rasterStdRender, stdRender},        {rasterStdRenderScaled, stdRenderScaled},
    {rasterStdRenderFast, stdRenderFast}, {rasterStdMipLevels, stdMipLevels},
    {rasterStdLockPalette, d3d8PaletteLock}, {rasterStdUnlockPalette, d3d8PaletteUnlock},
    {rasterStdPixelFromColour, d3d8StdPixelFromColour}, {rasterStdColourFromPixel, d3d8StdColourFromPixel},
    {rasterStdImageFromRaster, d3d8StdImageFromRaster}, {rasterStdRasterFromImage, d3d8StdRasterFromImage},
    {rasterStdFindImageFormat, d3d8StdImageFindRasterFormat},
    {textureStdNativeSize, d3d8StdNativeTextureSize}, {textureStdNativeRead, d3d8StdNativeTextureRead},
    {textureStdNativeWrite, d3d8StdNativeTextureWrite},
};
const int d3d8RasterSlotCount = static_cast<int>(std::size(d3d8RasterSlots));

void d3d8RasterFail(const char* message)
{
    errorPostCode(d3d8DriverModuleId, errorMakeCode(2, message));
}

D3d8RasterExtension* d3d8RasterExt(Raster* raster)
{
    if (!raster || extensionOffset < 0)
        return nullptr;
    return reinterpret_cast<D3d8RasterExtension*>(reinterpret_cast<char*>(raster) + extensionOffset);
}

const D3d8RasterExtension* d3d8RasterExt(const Raster* raster)
{
    return d3d8RasterExt(const_cast<Raster*>(raster));
}

bool d3d8RasterPluginAttach()
{
    extensionOffset = rasterRegisterPlugin(sizeof(D3d8RasterExtension), d3d8RasterExtensionId, extensionConstruct,
                                           extensionDestruct, nullptr);
    return extensionOffset >= 0;
}

bool rasterHasDriverFlag(const Raster* raster)
{
    const D3d8RasterExtension* ext = d3d8RasterExt(raster);
    return ext && ext->d3dFormat != 0;
}

// Prefers formats with stencil bits: D15S1 over D16 at 16 bits, otherwise D24S8, then D24X4S4,
// then D32. The last choice in each branch is returned without being checked, so a caller may
// still see creation fail.
D3DFORMAT d3d8RasterChooseDepthFormat()
{
    if (d3d8State.depthBufferDepth == 16)
        return d3d8CheckDepthFormat(D3DFMT_D15S1) ? D3DFMT_D15S1 : D3DFMT_D16;
    for (D3DFORMAT f : {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32})
        if (d3d8CheckDepthFormat(f))
            return f;
    return D3DFMT_D24X8;
}

// Sets up a raster whose width and height are already filled in. The integer holds the type in its
// low bits, flags within 0xF8 and the pixel format in bits 8 to 15. Texture types are passed on
// whole, while depth and camera rasters are finished here.
bool d3d8RasterCreate(void*, void* in, std::int32_t integer)
{
    auto* raster = static_cast<Raster*>(in);
    D3d8RasterExtension* ext = d3d8RasterExt(raster);
    if (!raster || !ext)
        return false;
    auto flags = static_cast<std::uint32_t>(integer);
    // Everything in the extension starts at zero, so a surface or chain still held from an earlier
    // creation would be lost. Creation is meant for a raster that holds none.
    std::memset(ext, 0, sizeof(D3d8RasterExtension));
    ext->lockedLevel = 255;
    raster->pixels = nullptr;
    raster->palette = nullptr;
    std::uint32_t type = flags & reRASTERTYPEMASK;
    raster->type = static_cast<std::uint8_t>(type);
    raster->flags = static_cast<std::uint8_t>(flags & 0xF8);
    std::uint32_t format = flags & 0xFF00;
    std::uint32_t nibble = format & reRASTERFORMATPIXELMASK;

    switch (type) {
    case reRASTERTYPEZBUFFER: {
        std::uint32_t depthFormat = d3d8State.depthBufferDepth == 16 ? reRASTERFORMAT16 : reRASTERFORMAT32;
        // No format bits means "use the device's". An explicit format has to match it. With a
        // 24-bit depth buffer the expected code is the 32-bit one, so asking for 16 fails and the
        // raster's depth is recorded as 32.
        if (nibble == 0)
            format |= depthFormat;
        else if (nibble != depthFormat) {
            fail(d3d8ErrorUnsupported);
            return false;
        }
        raster->depth = depthFormat == reRASTERFORMAT16 ? 16 : 32;
        break;
    }
    case reRASTERTYPECAMERA: {
        std::uint32_t display = d3d8FormatRasterCode(d3d8State.mode.format);
        if (nibble == 0)
            format |= display;
        else if (nibble != display) {
            fail(d3d8ErrorUnsupported);
            return false;
        }
        raster->depth = d3d8State.modeDepth;
        break;
    }
    case reRASTERTYPENORMAL:
    case reRASTERTYPETEXTURE:
    case reRASTERTYPECAMERATEXTURE:
        return d3d8TextureRasterCreate(raster, flags);
    default:
        fail(d3d8ErrorUnsupported);
        return false;
    }
    raster->format = static_cast<std::uint8_t>(format >> 8);

    // An empty raster succeeds without a surface and is marked as not allocated. A camera raster
    // still joins the reset list, since it can be given a window of its own later.
    if (raster->width == 0 || raster->height == 0) {
        raster->flags = static_cast<std::uint8_t>(reRASTERDONTALLOCATE);
        raster->stride = 0;
        if (raster->depth == 0)
            raster->depth = 16;
        if (type == reRASTERTYPECAMERA)
            return d3d8ResetListAdd(raster);
        return true;
    }
    if (raster->width < 0 || raster->height < 0)
        return false;
    bool dontAllocate = (raster->flags & reRASTERDONTALLOCATE) != 0;
    // A depth raster that asks for no allocation stops here, without a surface and off the reset
    // list.
    if (dontAllocate && type != reRASTERTYPECAMERA)
        return true;
    if (!d3d8Device)
        return false;
    if (type == reRASTERTYPEZBUFFER) {
        if (!makeDepthSurface(raster, ext, raster->width, raster->height))
            return false;
        if (!d3d8ResetListAdd(raster)) {
            // On failure only a surface the raster created is released. The device's shared one is
            // just forgotten.
            if (!ext->deviceDepth && ext->surface)
                ext->surface->Release();
            ext->surface = nullptr;
            return false;
        }
        return true;
    }
    // A camera raster draws into the back buffer.
    std::int32_t cw = 0, ch = 0;
    // If the client size can't be read, both values stay 0 and an allocating camera raster is
    // refused as too big.
    clientSize(cw, ch);
    if (!dontAllocate && (raster->width > cw || raster->height > ch)) {
        d3d8RasterFail("Camera raster is too big.");
        return false;
    }
    raster->depth = d3d8FormatDepth(d3d8State.present.BackBufferFormat);
    raster->stride = 0;
    raster->flags = static_cast<std::uint8_t>(reRASTERDONTALLOCATE);
    raster->savedWidth = raster->width;
    raster->savedHeight = raster->height;
    return d3d8ResetListAdd(raster);
}

// Detaches the raster from everything that may still point to it, then frees what it owns. Texture
// types are handed on after the shared steps.
bool d3d8RasterDestroy(void*, void* in, std::int32_t)
{
    auto* raster = static_cast<Raster*>(in);
    D3d8RasterExtension* ext = d3d8RasterExt(raster);
    if (!raster || !ext)
        return false;
    // A raster can be bound to several stages at once, so the search doesn't stop at the first
    // match.
    for (std::uint32_t stage = 0; stage < d3d8StageCount; ++stage) {
        if (d3d8StageRasterGet(stage) != raster)
            continue;
        d3d8StageRasterSet(nullptr, stage);
        if (ext->palette && d3d8Device)
            d3d8Device->SetCurrentTexturePalette(0);
    }
    if (context == raster)
        context = nullptr;
    // A raster destroyed while locked gives its lock back first.
    if (ext->lockedSurface) {
        // This drops the lock without copying the image back, so camera pixels written under it
        // are lost.
        ext->lockedSurface->UnlockRect();
        ext->lockedSurface->Release();
        ext->lockedSurface = nullptr;
    }
    if (ext->lockTarget) {
        ext->lockTarget->Release();
        ext->lockTarget = nullptr;
    }
    raster->pixels = nullptr;
    // A sub-raster owns no surface, so nothing is released for it and the parent's pixels stay
    // valid. Removing it from the reset list does nothing if it was never added.
    if (raster->parent != raster) {
        if (raster->type == reRASTERTYPECAMERA)
            d3d8ResetListRemove(raster);
        return true;
    }
    switch (raster->type) {
    case reRASTERTYPENORMAL:
    case reRASTERTYPETEXTURE:
    case reRASTERTYPECAMERATEXTURE:
        return d3d8TextureRasterDestroy(raster);
    case reRASTERTYPEZBUFFER:
        d3d8ResetListRemove(raster);
        if (ext->surface && !ext->deviceDepth)
            ext->surface->Release();
        ext->surface = nullptr;
        return true;
    // No surface is released for a camera raster here. A swap chain of its own goes in
    // extensionDestruct.
    case reRASTERTYPECAMERA:
        d3d8ResetListRemove(raster);
        return true;
    default:
        fail(d3d8ErrorUnsupported);
        return false;
    }
}

// ---- reset list --------------------------------------------------------------------

bool d3d8ResetListOpen()
{
    // Nodes still linked are forgotten rather than freed, so a list in use has to go through
    // d3d8ResetListClose before it is opened again.
    resetList = nullptr;
    if (!resetNodes)
        resetNodes = freeListCreate(sizeof(ResetNode), 127, alignof(ResetNode), 0, hintResetList);
    return resetNodes != nullptr;
}

void d3d8ResetListClose()
{
    while (resetList) {
        // The next pointer is read before the node goes back to the free list, after which its
        // memory may be reused. All nodes have to be returned before the free list itself is
        // destroyed.
        ResetNode* next = resetList->next;
        renderEngine->freeListFreeFunc(resetNodes, resetList);
        resetList = next;
    }
    if (resetNodes)
        freeListDestroy(resetNodes);
    resetNodes = nullptr;
    context = nullptr;
    d3d8PalettesClose();
}

// Puts the raster at the head of the list. It doesn't look for duplicates, and d3d8ResetListRemove
// unlinks one node per call, so each add needs its own remove.
bool d3d8ResetListAdd(Raster* raster)
{
    if (!resetNodes)
        return false;
    auto* node = static_cast<ResetNode*>(renderEngine->freeListAllocFunc(resetNodes, hintResetNode));
    if (!node)
        return false;
    *node = {raster, resetList};
    resetList = node;
    return true;
}

void d3d8ResetListRemove(Raster* raster)
{
    // Walking the links rather than the nodes lets the head be removed like any other node. A
    // raster that isn't listed leaves the list unchanged.
    for (ResetNode** link = &resetList; *link; link = &(*link)->next) {
        if ((*link)->raster == raster) {
            ResetNode* node = *link;
            *link = node->next;
            renderEngine->freeListFreeFunc(resetNodes, node);
            return;
        }
    }
}

// Direct3D 8 refuses to reset a device while default-pool surfaces and extra swap chains are
// alive, so they are released here. The rasters stay listed, and their type, size and flags remain
// for the rebuild.
void d3d8RasterReleaseForReset()
{
    for (ResetNode* n = resetList; n; n = n->next) {
        Raster* raster = n->raster;
        // Sub-rasters share their parent's surface, so handling them too would release it twice.
        if (raster->parent != raster)
            continue;
        D3d8RasterExtension* ext = d3d8RasterExt(raster);
        switch (raster->type) {
        case reRASTERTYPEZBUFFER:
            if (ext->surface && !ext->deviceDepth)
                ext->surface->Release();
            // deviceDepth is deliberately kept, because the restore reads it to decide between
            // sharing the device's new depth surface and creating one.
            ext->surface = nullptr;
            break;
        case reRASTERTYPECAMERA:
            if (ext->swapChain) {
                ext->swapChain->Release();
                ext->swapChain = nullptr;
            }
            if (ext->window)
                ext->surface = nullptr;
            break;
        default:
            d3d8TextureRasterReleaseForReset(raster);
            break;
        }
    }
}

// Rebuilds what the release dropped. One failure doesn't stop the walk: the other rasters are
// still tried, and the result is false if any failed. Depth and window camera rasters that already
// have their surface or chain are passed over, so another call retries just the missing ones.
bool d3d8RasterRestoreAfterReset()
{
    bool all = true;
    for (ResetNode* n = resetList; n; n = n->next) {
        Raster* raster = n->raster;
        if (raster->parent != raster)
            continue;
        D3d8RasterExtension* ext = d3d8RasterExt(raster);
        // Palette entries are sent to the device again before the raster is used, since they are
        // device state and not part of the texture.
        if (ext->palette && d3d8Device)
            d3d8Device->SetPaletteEntries(ext->palette->number, ext->palette->entries);
        switch (raster->type) {
        case reRASTERTYPEZBUFFER:
            if (ext->surface || (raster->flags & reRASTERDONTALLOCATE))
                break;
            if (ext->deviceDepth) {
                ext->surface = d3d8State.depthStencil;
                std::int32_t cw, ch;
                // A shared depth raster follows the window, so it takes the new client size. If
                // that can't be read, the old size stays.
                if (clientSize(cw, ch)) {
                    raster->width = cw;
                    raster->height = ch;
                }
                if (!ext->surface)
                    all = false;
            } else if (!makeDepthSurface(raster, ext, std::max(1, raster->width), std::max(1, raster->height))) {
                all = false;
            }
            break;
        case reRASTERTYPECAMERA:
            if (ext->window && !ext->swapChain) {
                D3DPRESENT_PARAMETERS p = d3d8State.present;
                // Zero width and height make Direct3D take the size from the client area of the
                // window given in hDeviceWindow.
                p.BackBufferWidth = 0;
                p.BackBufferHeight = 0;
                p.EnableAutoDepthStencil = FALSE;
                p.hDeviceWindow = ext->window;
                IDirect3DSwapChain8* chain = nullptr;
                IDirect3DSurface8* back = nullptr;
                if (!ok(d3d8Device->CreateAdditionalSwapChain(&p, &chain)) || !chain ||
                    !ok(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) {
                    // The chain may exist even though its back buffer couldn't be fetched, so it
                    // is released before moving on to the next raster.
                    if (chain)
                        chain->Release();
                    all = false;
                    break;
                }
                ext->swapChain = chain;
                ext->surface = back;
                // The swap chain keeps its back buffer alive, so the raster holds the pointer
                // without a reference of its own. It is valid only as long as the chain, which is
                // why both are cleared together.
                back->Release();
            }
            break;
        default:
            if (!d3d8TextureRasterRestore(raster))
                all = false;
            break;
        }
    }
    return all;
}
