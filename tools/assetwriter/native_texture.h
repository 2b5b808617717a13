// Native textures of the Direct3D 8 driver (platform 8) for texture
// dictionaries: the struct chunk the driver's native-texture reader takes,
// with every level stored as the locked Direct3D level holds it (rows without
// padding; rows of 4x4 blocks for DXT1 to DXT5), and helpers that pack RGBA
// pictures into those layouts.
//
//     D3d8NativeTexture t = d3d8TextureFromRgba("asphalt", 64, 64, pixels, formatCode565, true);
//     ChunkWriter().textureDictionaryChunk(1, {{d3d8NativeTextureWriter(t), {}}}).save("level2.dic");
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "assetwriter/chunk_writer.h"

namespace assetwriter {

using Rgba = std::array<std::uint8_t, 4>;  // red, green, blue, alpha

// Raster format codes (the format byte << 8) and their modifier bits.
constexpr std::uint32_t formatCode1555 = 0x100;
constexpr std::uint32_t formatCode565 = 0x200;
constexpr std::uint32_t formatCode4444 = 0x300;
constexpr std::uint32_t formatCodeLum8 = 0x400;
constexpr std::uint32_t formatCode8888 = 0x500;
constexpr std::uint32_t formatCode888 = 0x600;
constexpr std::uint32_t formatCode555 = 0xA00;
constexpr std::uint32_t formatAutoMipmap = 0x1000;
constexpr std::uint32_t formatPal8 = 0x2000;
constexpr std::uint32_t formatMipmap = 0x8000;

constexpr std::uint32_t nativePlatformD3d8 = 8;

struct D3d8NativeTexture {
    std::string name;  // cut or padded to 32 bytes
    std::string mask;
    std::uint32_t filterAddressing = 0x1101;  // filter bits 0-7, U 8-11, V 12-15
    std::uint32_t formatFlags = formatCode8888;
    std::uint32_t hasAlpha = 0;
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    std::uint8_t depth = 32;
    std::uint8_t type = 4;  // texture
    std::uint8_t compression = 0;  // 1 to 5: DXT1 to DXT5
    std::vector<std::uint8_t> palette;  // 1024 bytes for PAL8
    std::vector<std::vector<std::uint8_t>> levels;  // largest first
    // Fixtures may lie: the stored level count (-1: levels.size()) and, per
    // level, a byte count other than the level's size.
    std::int32_t storedLevels = -1;
    std::vector<std::int64_t> storedByteCounts;
    std::uint32_t platform = nativePlatformD3d8;
};

// Writes the struct chunk (type 1) for a dictionary's native-texture chunk.
NativeTextureWriter d3d8NativeTextureWriter(const D3d8NativeTexture& texture);
// The struct chunk's whole size, header included.
std::size_t d3d8NativeTextureSize(const D3d8NativeTexture& texture);

// Pixels packed into the words of a format (1555, 565, 4444, LUM8, 8888, 888
// or 555), little-endian, rows top-down; empty for other formats.
std::vector<std::uint8_t> packPixels(std::uint32_t format, const std::vector<Rgba>& pixels);
// The next mip level: each texel the average of the 2x2 (or fewer) it covers,
// its colour weighted by alpha (what is cut out lends no colour).
std::vector<Rgba> halveRgba(const std::vector<Rgba>& pixels, std::uint32_t width, std::uint32_t height);

// Blocks of 4x4 texels for DXT1 (compression 1: colours only, or with texels
// below half alpha made transparent when the picture has any) or DXT3
// (compression 3: four bits of alpha a texel). Each block's two colours are
// the two of its texels farthest apart; every texel takes the nearest of the
// block's colours.
std::vector<std::uint8_t> packDxt(int compression, const std::vector<Rgba>& pixels, std::uint32_t width,
                                  std::uint32_t height);

// A DXT1 or DXT3 texture from an RGBA picture, with the whole chain of mip
// levels when mipmaps is set.
D3d8NativeTexture d3d8CompressedTextureFromRgba(const std::string& name, std::uint16_t width, std::uint16_t height,
                                                const std::vector<Rgba>& pixels, int compression, bool mipmaps);

// A texture of a packed format from an RGBA picture, with the whole chain of
// mip levels when mipmaps is set; hasAlpha follows the format.
D3d8NativeTexture d3d8TextureFromRgba(const std::string& name, std::uint16_t width, std::uint16_t height,
                                      const std::vector<Rgba>& pixels, std::uint32_t format, bool mipmaps);

}  // namespace assetwriter
