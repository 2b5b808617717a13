// The driver's side of rasters: the raster extension that holds each raster's
// device resource, the raster standard functions, and the reset list of
// rasters whose device resources must be rebuilt after a device reset.
//
// Raster standard functions and their arguments (out, in, integer):
//   4  create        (null, raster, creation flags)
//   5  destroy       (null, raster, 0)
//   11 set context   (null, raster, 0)
//   12 sub-raster    (raster, parent, 0)
//   13 clear rect    (null, const RasterRect*, pixel value) on the context
//   14 clear         (null, null, pixel value) the whole context
//   15 lock          (std::uint8_t** out, raster, (level << 8) | mode)
//   16 unlock        (null, raster, 0)
//   17 render        (raster, const RasterPosition*, 0)
//   18 render scaled (raster, const RasterRect*, 0)
//   19 render fast   (raster, const RasterPosition*, 0)
//   23 palette lock  (std::uint8_t** out, raster, mode)
//   24 palette unlock (null, raster, 0)
//   28 mip levels    (std::int32_t* out, raster, 0)
// The pixel-conversion slots are in d3d8_convert.h, the native-texture ones in
// d3d8_native_texture.h; all of them are entries of d3d8RasterSlots.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

struct Raster;
struct Texture;

constexpr std::uint32_t d3d8RasterExtensionId = 0x40C;

// A palettised texture's palette and the device palette number it is sent to.
struct D3d8Palette {
    PALETTEENTRY entries[256];
    std::uint32_t number;
};

struct D3d8RasterExtension {
    // Texture and camera-texture rasters: their texture (a cube texture when
    // cube is set).
    IDirect3DBaseTexture8* texture;
    // Depth buffers: their surface. Camera rasters on a swap chain of their
    // own: the chain's back buffer (held by the chain, no reference here).
    IDirect3DSurface8* surface;
    D3d8Palette* palette;
    std::uint8_t hasAlpha;
    std::uint8_t cube;
    std::uint8_t cubeFace;
    // Depth buffers: the surface is the device's own, never released.
    std::uint8_t deviceDepth;
    // The surface held while the pixels are locked, and for camera and
    // camera-texture rasters the surface the pixels go back to.
    IDirect3DSurface8* lockedSurface;
    IDirect3DSurface8* lockTarget;
    D3DLOCKED_RECT lockedRect;
    std::uint32_t lockedLevel;  // 255 when none
    D3DFORMAT d3dFormat;        // compressed textures: their format; else 0
    HWND window;                // camera rasters on a window of their own
    IDirect3DSwapChain8* swapChain;
};

// The extension of a raster; null before the driver attached.
D3d8RasterExtension* d3d8RasterExt(Raster* raster);
const D3d8RasterExtension* d3d8RasterExt(const Raster* raster);

// Registers the extension on the raster registry (at engine initialise).
bool d3d8RasterPluginAttach();

// The driver's raster standard functions, by slot.
struct D3d8StandardSlot {
    int slot;
    bool (*function)(void* out, void* in, std::int32_t integer);
};
extern const D3d8StandardSlot d3d8RasterSlots[];
extern const int d3d8RasterSlotCount;

bool d3d8RasterCreate(void* out, void* raster, std::int32_t flags);
bool d3d8RasterDestroy(void* out, void* raster, std::int32_t integer);

// Whether the raster holds a compressed texture.
bool rasterHasDriverFlag(const Raster* raster);

// Reset list and its bookkeeping: made at device start, freed at stop.
bool d3d8ResetListOpen();
void d3d8ResetListClose();
bool d3d8ResetListAdd(Raster* raster);
void d3d8ResetListRemove(Raster* raster);
// Around a device reset: release the resources that do not survive it, then
// make them again. Restore is false when any could not be made.
void d3d8RasterReleaseForReset();
bool d3d8RasterRestoreAfterReset();

// A depth-stencil format the device can use with the display format.
D3DFORMAT d3d8RasterChooseDepthFormat();

// ---- texture rasters (types 0, 4 and 5) -------------------------------------------
// Made by the texture rasters' own unit; the switch in d3d8RasterCreate,
// d3d8RasterDestroy and the reset walk hands these types to it.
bool d3d8TextureRasterCreate(Raster* raster, std::uint32_t flags);
bool d3d8TextureRasterDestroy(Raster* raster);
void d3d8TextureRasterReleaseForReset(Raster* raster);
bool d3d8TextureRasterRestore(Raster* raster);

// One row of the raster format table, by format nibble (format code >> 8).
struct D3d8FormatRow {
    D3DFORMAT format;  // D3DFMT_UNKNOWN for codes with no texture format
    std::int32_t depth;
    std::uint8_t alpha;
};
// The row of a format code (its nibble); null outside the table.
const D3d8FormatRow* d3d8RasterFormatRow(std::uint32_t format);
// The format code of a Direct3D format; 0 with 0x8000000D when none has it.
std::uint32_t d3d8RasterFormatFromD3d(D3DFORMAT format);
// The Direct3D format a raster's texture holds (P8 for palettised rasters,
// the compressed format when there is one).
D3DFORMAT d3d8RasterD3dFormat(const Raster* raster);

// The format code (with its modifier bits) this device can hold for a request
// of the type and creation flags.
std::uint32_t d3d8RasterFormatChoose(std::uint32_t type, std::uint32_t flags);
// Type, flags, format and depth of a raster record for the creation flags.
bool d3d8RasterDescribe(Raster* record, std::uint32_t flags);
// Fits a texture size to the device: its maximum, powers of two where the
// device needs them (flags: type and format word), square where it must.
void d3d8TextureSizeClamp(std::int32_t* width, std::int32_t* height, std::uint32_t flags);
bool d3d8TextureHasAlpha(const Texture* texture);
bool d3d8RasterIsCube(const Raster* raster);

// Palette lock and unlock (slots 23 and 24); palette blocks and numbers are
// freed with the reset list.
bool d3d8PaletteLock(void* out, void* raster, std::int32_t mode);
bool d3d8PaletteUnlock(void* out, void* raster, std::int32_t integer);
void d3d8PalettesClose();

// After a write lock of level 0 of an automatically mip-mapped raster: the
// texture module's level generation, for the top raster. Null: none.
extern bool (*d3d8RasterMipmapGenerate)(Raster* top);
// The default: textureRasterGenerateMipmaps(top, nullptr).
bool d3d8RasterGenerateMipmaps(Raster* top);

// Error codes the raster functions post.
constexpr std::uint32_t d3d8ErrorUnsupported = 0x8000000Du;
constexpr std::uint32_t d3d8ErrorLocked = 0x8000000Eu;
constexpr std::uint32_t d3d8ErrorNotLocked = 0x80000011u;
// Posts {driver, 2} for a failure with a message.
void d3d8RasterFail(const char* message);
