// Native textures: a texture in the device's own layout inside a texture
// dictionary's native-texture chunk (type 21), so that loading it needs no
// conversion. The struct chunk (type 1, version 0x37002 build 101) holds,
// little-endian:
//     0   u32   platform: 8
//     4   u32   filter mode (bits 0-7), address U (8-11), address V (12-15)
//     8   32    texture name, zero-padded
//     40  32    mask name, zero-padded
//     72  u32   raster format flags (format byte << 8)
//     76  u32   has alpha (0 or 1)
//     80  u16   width
//     82  u16   height
//     84  u8    depth in bits
//     85  u8    mip levels stored
//     86  u8    raster type
//     87  u8    compression: 0 none, 1 to 5 for DXT1 to DXT5
//     88        palette: 1024 bytes for PAL8, 128 for PAL4, else nothing
//     then per level, largest first: u32 byte count, then the level's rows
//     exactly as the locked Direct3D level holds them, without row padding
//     (rows of 4x4 blocks for the compressed formats).
//
// Standard functions (out, in, integer):
//   25 size   (std::int32_t* size out, Texture*, 0): the whole struct chunk
//   26 read   (Stream*, Texture** out, body length of the type-21 chunk)
//   27 write  (Stream*, Texture*, 0)
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

struct Raster;
struct Stream;
struct Texture;

constexpr std::uint32_t nativeTexturePlatformD3d8 = 8;
constexpr std::uint32_t nativeTextureHeaderBytes = 88;

// The whole struct chunk, header included; 84 for a texture without a raster.
bool nativeTextureGetSize(std::int32_t* size, const Texture* texture);
// False for a texture whose raster cannot be stored (none, a sub-raster, a
// cube map) or when a write fails.
bool nativeTextureWrite(Stream* stream, Texture* texture);
// The texture, with one reference, on a raster of its own. Every stored
// count and size is checked against the chunk and the raster's own levels;
// a texture the device cannot hold as stored is refused. Nothing is left
// behind on failure. bodyLength < 0: no bound from an enclosing chunk.
bool nativeTextureRead(Stream* stream, Texture** texture, std::int32_t bodyLength);

// Bytes per stored row and rows of a level of a Direct3D format: rows of
// blocks for the compressed formats; false for a format with no layout here.
bool d3d8LevelLayout(D3DFORMAT format, std::int32_t width, std::int32_t height, std::uint32_t* rowBytes,
                     std::uint32_t* rows);
// The width or height of a level: extent >> level, at least 1.
std::int32_t d3d8LevelExtent(std::int32_t extent, std::int32_t level);
// Levels of a full chain down to 1 x 1.
std::uint32_t d3d8ChainLevels(std::int32_t width, std::int32_t height);

bool d3d8StdNativeTextureSize(void* out, void* in, std::int32_t integer);
bool d3d8StdNativeTextureRead(void* out, void* in, std::int32_t integer);
bool d3d8StdNativeTextureWrite(void* out, void* in, std::int32_t integer);
