// Helpers shared by the texture and dictionary tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/modules.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "image_files.h"
#include "image_test_helpers.h"
#include "test_device.h"

// Looked up again on each call, because every test starts its own engine and a kept pointer would
// refer to an earlier one. An engine has to be running.
inline TextureModuleData* textureModule()
{
    return static_cast<TextureModuleData*>(renderEnginePluginData(renderEngineGetPluginOffset(textureModuleId)));
}

// Walks the module's free list and counts the records in use, so it also finds textures that are
// in no dictionary. The counter reaches the callback through its untyped argument.
inline std::size_t texturesInUse()
{
    std::size_t n = 0;
    freeListForAllUsed(
        textureModule()->textures, [](void*, void* count) { ++*static_cast<std::size_t*>(count); }, &n);
    return n;
}

inline std::size_t dictionariesInUse()
{
    std::size_t n = 0;
    freeListForAllUsed(
        textureModule()->dictionaryRecords, [](void*, void* count) { ++*static_cast<std::size_t*>(count); }, &n);
    return n;
}

// Names from the head of the dictionary's list.
inline std::vector<std::string> textureNames(TextureDictionary* dictionary)
{
    std::vector<std::string> names;
    texDictVisitTextures(
        dictionary,
        [](Texture* t, void* out) -> Texture* {
            // Copies the name, so the list stays usable after the textures are gone.
            static_cast<std::vector<std::string>*>(out)->push_back(t->name);
            return t;
        },
        &names);
    return names;
}

// The pointer serves only as a key and is not followed, so this may be asked about a raster that
// has already been destroyed.
inline bool rasterAlive(const Raster* raster)
{
    return testDevice().rasterPixels.count(raster) > 0;
}

// A texel of a raster level held by the stand-in device, as a colour.
inline Rgba rasterTexel(const Raster* raster, int level, int x, int y)
{
    // An unknown raster or level throws from at() instead of reading stray memory.
    const TestRasterPixels& store = testDevice().rasterPixels.at(raster);
    // Each level halves the width but never goes below 1: a width of 4 gives 4, 2 and 1. Rows
    // follow one another without padding.
    int width = std::max(1, store.width >> level);
    const std::uint8_t* p =
        store.levels.at(static_cast<std::size_t>(level)).data() + (y * width + x) * store.bytesPerPixel;
    // A palettised texel is one byte, an index into entries of four bytes; index 3 starts at byte
    // 12.
    if (raster->format & ((reRASTERFORMATPAL4 | reRASTERFORMATPAL8) >> 8)) {
        const std::uint8_t* e = store.palette.data() + 4 * *p;
        return {e[0], e[1], e[2], e[3]};
    }
    // The bytes are put together lowest first, so 10 20 FF becomes 0xFF2010, with red on top.
    // Layout 6 reports alpha as 255, and layouts other than 5 and 6 come back as all zeros.
    std::uint32_t v = 0;
    for (int i = 0; i < store.bytesPerPixel; ++i)
        v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    auto byte = [](std::uint32_t b) { return static_cast<std::uint8_t>(b); };
    switch (raster->format & 0x0F) {
    case 6: return {byte(v >> 16), byte(v >> 8), byte(v), 255};
    case 5: return {byte(v >> 16), byte(v >> 8), byte(v), byte(v >> 24)};
    default: return {0, 0, 0, 0};
    }
}

inline std::size_t mipGenerations()
{
    return testDevice().rasterCount(testRasterMipmapsGenerated);
}

// Picture files.
inline fixtures::Bytes solidPng(std::uint32_t width, std::uint32_t height, const Rgba& colour)
{
    fixtures::PngSpec spec;
    spec.width = width;
    spec.height = height;
    // PNG colour type 6 is red, green, blue and alpha, so each pixel adds four samples.
    spec.colourType = 6;
    for (std::uint32_t i = 0; i < width * height; ++i)
        for (std::uint8_t c : colour)
            spec.samples.push_back(c);
    return fixtures::pngFile(spec);
}

inline fixtures::Bytes pixelsPng(std::uint32_t width, std::uint32_t height, const std::vector<Rgba>& colours)
{
    fixtures::PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colourType = 6;
    // The colours run row by row, and there must be width * height of them.
    for (const Rgba& colour : colours)
        for (std::uint8_t c : colour)
            spec.samples.push_back(c);
    return fixtures::pngFile(spec);
}

// An 8-bit palettised picture: indices top-down.
inline fixtures::Bytes palettePng(std::uint32_t width, std::uint32_t height,
                                  const std::vector<std::array<std::uint8_t, 3>>& palette,
                                  const std::vector<std::uint16_t>& indices)
{
    fixtures::PngSpec spec;
    spec.width = width;
    spec.height = height;
    // PNG colour type 3 stores palette indices, one sample for each pixel.
    spec.colourType = 3;
    spec.palette = palette;
    spec.samples = indices;
    return fixtures::pngFile(spec);
}

// The colour is written 0xRRGGBB, so 0x0000FF is blue. At 24 bits there is no alpha.
inline fixtures::Bytes solidBmp(std::int32_t width, std::int32_t height, std::uint32_t rgb)
{
    fixtures::BmpSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bits = 24;
    spec.pixels = fixtures::bmpRows(24, width, height,
                                    std::vector<std::uint32_t>(static_cast<std::size_t>(width * height), rgb));
    return fixtures::bmpFile(spec);
}
