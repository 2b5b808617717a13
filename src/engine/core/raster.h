// Rasters: the engine's pixel surfaces (camera frame and depth buffers,
// texture pixels, plain off-screen surfaces). This is the device-independent
// front end: the record, its free list, its plug-in registry and the stack of
// drawing contexts. Pixels and device resources belong to the driver, which
// the front end reaches through the instance's standard functions.
//
// The standard functions the front end calls, with the arguments it passes
// (out, in, integer); each returns true on success:
//   4  raster create      (null, raster, creation flags): sets type, flags,
//                          format and depth, makes the device surface
//   5  raster destroy     (null, raster, 0)
//   6  image from raster  (image, raster, 0): level 0 (or the locked level)
//                          into a 32-bit or an 8-bit image of its size
//   7  raster from image  (raster, image, 0): the image's pixels into level 0
//                          (or the locked level), resampled to its size
//   9  format for image   (raster record out, image, creation flags): the
//                          size, depth, type and format a raster for the
//                          image should have
//   11 set context        (null, raster, 0)
//   12 sub-raster         (raster, parent, 0): the child takes the parent's
//                          stride, depth, type and format; pixels null
//   13 clear rectangle    (null, RasterRect*, pixel value) in the context
//   14 clear              (null, null, pixel value) the whole context
//   15 raster lock        (void** pixels out, raster, (level << 8) | mode):
//                          sets pixels, stride, privateFlags 0x02/0x04,
//                          savedWidth/Height and the level's width/height
//   16 raster unlock      (null, raster, 0)
//   17 raster render      (raster, RasterPosition*, 0)
//   18 render scaled      (raster, RasterRect*, 0)
//   19 render fast        (raster, RasterPosition*, 0): no blending
//   20 raster show        (raster, device argument, flags)
//   23 palette lock       (std::uint8_t** palette out, raster, mode)
//   24 palette unlock     (null, raster, 0)
//   28 mip-level count    (std::int32_t* out, raster, 0)
#pragma once

#include <cstdint>

#include "engine/core/memory.h"
#include "engine/core/plugin_registry.h"

struct Image;

struct Raster {
    Raster* parent;  // the raster whose pixels this one shares; itself for a top raster
    std::uint8_t* pixels;   // non-null exactly while locked
    std::uint8_t* palette;  // non-null while the palette is locked
    std::int32_t width;     // while locked at a mip level: that level's size
    std::int32_t height;
    std::int32_t depth;     // bits per pixel
    std::int32_t stride;    // bytes per row while locked, else 0
    std::int16_t offsetX;   // position of a sub-raster within its top raster
    std::int16_t offsetY;
    std::uint8_t type;          // creation flags bits 0-2
    std::uint8_t flags;         // creation flags bits 3-7
    std::uint8_t privateFlags;  // rasterPrivate* below
    std::uint8_t format;        // creation flags bits 8-15
    std::int32_t savedWidth;    // the full size, kept by a lock
    std::int32_t savedHeight;
    // Registered plug-ins' data follow.
};

// Creation flags: type in bits 0-2, flags in bits 3-7, format in bits 8-15.
constexpr std::uint32_t reRASTERTYPENORMAL = 0;
constexpr std::uint32_t reRASTERTYPEZBUFFER = 1;
constexpr std::uint32_t reRASTERTYPECAMERA = 2;
constexpr std::uint32_t reRASTERTYPETEXTURE = 4;
constexpr std::uint32_t reRASTERTYPECAMERATEXTURE = 5;
constexpr std::uint32_t reRASTERTYPEMASK = 7;
constexpr std::uint32_t reRASTERDONTALLOCATE = 0x80;
constexpr std::uint32_t reRASTERFORMAT1555 = 0x100;
constexpr std::uint32_t reRASTERFORMAT565 = 0x200;
constexpr std::uint32_t reRASTERFORMAT4444 = 0x300;
constexpr std::uint32_t reRASTERFORMATLUM8 = 0x400;
constexpr std::uint32_t reRASTERFORMAT8888 = 0x500;
constexpr std::uint32_t reRASTERFORMAT888 = 0x600;
constexpr std::uint32_t reRASTERFORMAT16 = 0x700;
constexpr std::uint32_t reRASTERFORMAT32 = 0x900;
constexpr std::uint32_t reRASTERFORMAT555 = 0xA00;
constexpr std::uint32_t reRASTERFORMATPIXELMASK = 0xF00;
constexpr std::uint32_t reRASTERFORMATAUTOMIPMAP = 0x1000;
constexpr std::uint32_t reRASTERFORMATPAL8 = 0x2000;
constexpr std::uint32_t reRASTERFORMATPAL4 = 0x4000;
constexpr std::uint32_t reRASTERFORMATMIPMAP = 0x8000;

// privateFlags.
constexpr std::uint8_t rasterPrivateGammaCorrected = 0x01;
constexpr std::uint8_t rasterPrivateLockedRead = 0x02;
constexpr std::uint8_t rasterPrivateLockedWrite = 0x04;
constexpr std::uint8_t rasterPrivatePaletteLockedRead = 0x08;
constexpr std::uint8_t rasterPrivatePaletteLockedWrite = 0x10;

// Lock modes.
constexpr std::int32_t rasterLockWrite = 1;
constexpr std::int32_t rasterLockRead = 2;

// The driver's standard-function slots for rasters.
constexpr int rasterStdCreate = 4;
constexpr int rasterStdDestroy = 5;
constexpr int rasterStdImageFromRaster = 6;
constexpr int rasterStdRasterFromImage = 7;
constexpr int rasterStdFindImageFormat = 9;
constexpr int rasterStdSetContext = 11;
constexpr int rasterStdSubRaster = 12;
constexpr int rasterStdClearRect = 13;
constexpr int rasterStdClear = 14;
constexpr int rasterStdLock = 15;
constexpr int rasterStdUnlock = 16;
constexpr int rasterStdRender = 17;
constexpr int rasterStdRenderScaled = 18;
constexpr int rasterStdRenderFast = 19;
constexpr int rasterStdShow = 20;
constexpr int rasterStdLockPalette = 23;
constexpr int rasterStdUnlockPalette = 24;
constexpr int rasterStdMipLevels = 28;

struct RasterPosition {
    std::int32_t x;
    std::int32_t y;
};

struct RasterRect {
    std::int32_t x;
    std::int32_t y;
    std::int32_t w;
    std::int32_t h;
};

// The context stack holds the module's empty raster in entry 0 and at most
// nine pushed rasters above it.
constexpr int rasterContextStackSize = 10;

// Module 0x407: in the instance while the engine is started.
struct RasterModuleData {
    Raster* contextStack[rasterContextStackSize];
    std::int32_t top;  // index of the current context
    Raster emptyRaster;
    FreeList* rasters;
};

// The raster class registry; the driver adds its extension here at attach.
extern PluginRegistry rasterRegistry;

// Null when no record can be had or the driver refuses.
Raster* rasterCreate(std::int32_t width, std::int32_t height, std::int32_t depth, std::uint32_t flags);
bool rasterDestroy(Raster* raster);

// Makes a raster created with reRASTERDONTALLOCATE show a rectangle of the
// parent's pixels. The rectangle is clipped to the parent; null when nothing
// of it lies inside, for a raster that owns pixels, or when the driver
// refuses. The raster then points at the parent's top raster.
Raster* rasterMakeSubRect(Raster* raster, Raster* parent, const RasterRect* rect);
inline Raster* rasterMakeSubRect(Raster* raster, Raster* parent, std::int32_t x, std::int32_t y, std::int32_t w,
                                 std::int32_t h)
{
    RasterRect rect{x, y, w, h};
    return rasterMakeSubRect(raster, parent, &rect);
}

// The raster at the end of the parent chain.
Raster* rasterGetTop(Raster* raster);

// Level 0-255; mode rasterLockWrite and/or rasterLockRead. The pixels, or null.
std::uint8_t* rasterLockPixels(Raster* raster, std::int32_t level, std::int32_t mode);
Raster* rasterUnlockPixels(Raster* raster);
std::uint8_t* rasterLockPalette(Raster* raster, std::int32_t mode);
Raster* rasterUnlockPalette(Raster* raster);

// 1 without the mip-map format bit; else the driver's count, -1 when it fails.
std::int32_t rasterGetNumLevels(Raster* raster);

// Draws the raster at (x, y) of the current context.
Raster* rasterDrawAt(Raster* raster, std::int32_t x, std::int32_t y);
// Ends the resource arena's frame, then presents.
Raster* rasterShowRaster(Raster* raster, void* deviceArgument, std::uint32_t flags);

// The stack of drawing contexts. A push beyond nine rasters or a pop of the
// empty raster fails with {0, 0x80000001} and changes nothing.
Raster* rasterGetCurrentContext();
Raster* rasterPushContext(Raster* raster);
Raster* rasterPopContext();

// The data offset in every raster, or a negative value.
std::int32_t rasterRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                  PluginDestructor destructor, PluginCopy copy);
std::int32_t rasterGetPluginOffset(std::uint32_t pluginId);

void* rasterModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* rasterModuleClose(void* instance, std::int32_t offset, std::int32_t size);
// Rasters modules open now (0 or 1).
std::int32_t rasterModuleOpenCount();

// Over the image standard functions. A raster filled from a gamma-corrected
// image is marked gamma corrected, and an image filled from such a raster too.
Image* imageGetFromRaster(Image* image, Raster* raster);
Raster* rasterSetImage(Raster* raster, Image* image);
// The raster the driver would make for the image with these creation flags
// (type and mip-map bits): its size, depth and format (format byte << 8 | type).
Image* imageFindRasterFormat(Image* image, std::uint32_t flags, std::int32_t* width, std::int32_t* height,
                             std::int32_t* depth, std::uint32_t* format);
// A plain raster of the driver's choice holding the picture file, or null.
Raster* rasterLoadFromImageFile(const char* fileName);
