// Texture tests on the Direct3D 8 driver over FakeDevice: images made in
// code, the bytes and texels of raster levels read back through locks, and
// counts of what is alive so a failed read can be seen to leave nothing.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "d3d8_fixture.h"
#include "engine/core/image.h"
#include "engine/core/modules.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_convert.h"
#include "engine/d3d8/d3d8_native_texture.h"
#include "engine/d3d8/d3d8_raster.h"

using Texel = std::array<std::uint8_t, 4>;  // red, green, blue, alpha

// The record a driver error leaves: codes with bit 31 set are kept without
// the module.
inline ErrorRecord driverError(std::uint32_t code)
{
    return {(code & 0x80000000u) ? 0u : d3d8DriverModuleId, code};
}

class D3d8Textures : public D3d8Test {
protected:
    // Starts on a desktop of the format (which sets the display depth).
    bool startOn(D3DFORMAT desktop = D3DFMT_X8R8G8B8)
    {
        fake.adapters()[0].displayMode.Format = desktop;
        return start();
    }
};

// A 32-bit image of the colours, row by row (repeated when fewer).
inline Image* image32(std::int32_t width, std::int32_t height, const std::vector<Texel>& colours)
{
    Image* image = imageCreate(width, height, 32);
    if (!image || !imageAllocatePixels(image))
        return image;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const Texel& c = colours[static_cast<std::size_t>(y * width + x) % colours.size()];
            std::memcpy(image->pixels + y * image->stride + x * 4, c.data(), 4);
        }
    return image;
}

// An 8-bit image: palette entries and indices row by row.
inline Image* image8(std::int32_t width, std::int32_t height, const std::vector<Texel>& palette,
                     const std::vector<std::uint8_t>& indices)
{
    Image* image = imageCreate(width, height, 8);
    if (!image || !imageAllocatePixels(image))
        return image;
    std::memset(image->palette, 0, 1024);
    for (std::size_t i = 0; i < palette.size(); ++i)
        std::memcpy(image->palette + 4 * i, palette[i].data(), 4);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            image->pixels[y * image->stride + x] = indices[static_cast<std::size_t>(y * width + x) % indices.size()];
    return image;
}

inline Texel imageTexel(const Image* image, std::int32_t x, std::int32_t y)
{
    Texel t;
    std::memcpy(t.data(), image->pixels + y * image->stride + x * 4, 4);
    return t;
}

// A level's rows as stored in a native texture: no row padding.
inline std::vector<std::uint8_t> levelBytes(Raster* raster, std::int32_t level)
{
    std::vector<std::uint8_t> bytes;
    D3DFORMAT format = d3d8RasterD3dFormat(raster);
    if (!rasterLockPixels(raster, level, rasterLockRead))
        return bytes;
    std::uint32_t rowBytes = 0, rows = 0;
    if (d3d8LevelLayout(format, raster->width, raster->height, &rowBytes, &rows))
        for (std::uint32_t r = 0; r < rows; ++r)
            bytes.insert(bytes.end(), raster->pixels + r * raster->stride, raster->pixels + r * raster->stride + rowBytes);
    rasterUnlockPixels(raster);
    return bytes;
}

// The raw word of a texel of an unpacked format.
inline std::uint32_t pixelWord(Raster* raster, std::int32_t level, std::int32_t x, std::int32_t y)
{
    std::uint32_t v = 0;
    if (!rasterLockPixels(raster, level, rasterLockRead))
        return 0xDEADBEEF;
    std::int32_t bytes = raster->depth / 8;
    const std::uint8_t* p = raster->pixels + y * raster->stride + x * bytes;
    for (std::int32_t i = 0; i < bytes; ++i)
        v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    rasterUnlockPixels(raster);
    return v;
}

// A texel as the raster's format unpacks it.
inline Texel rasterTexel(Raster* raster, std::int32_t level, std::int32_t x, std::int32_t y)
{
    Texel t{};
    colourFromPixel(t.data(), pixelWord(raster, level, x, y), static_cast<std::uint32_t>(raster->format) << 8);
    return t;
}

inline std::size_t rastersInUse()
{
    auto* data = static_cast<RasterModuleData*>(renderEnginePluginData(renderEngineGetPluginOffset(rasterModuleId)));
    std::size_t n = 0;
    freeListForAllUsed(data->rasters, [](void*, void* count) { ++*static_cast<std::size_t*>(count); }, &n);
    return n;
}

inline std::size_t texturesAlive()
{
    auto* data =
        static_cast<TextureModuleData*>(renderEnginePluginData(renderEngineGetPluginOffset(textureModuleId)));
    std::size_t n = 0;
    freeListForAllUsed(data->textures, [](void*, void* count) { ++*static_cast<std::size_t*>(count); }, &n);
    return n;
}
