/*
 * Implements the helpers that the plug-in tests share: attaching the plug-ins, making textures
 * from a pixel function, reading pixels back and counting live textures. Pixels travel through a
 * temporary 32-bit image in both directions. The helpers need a running engine, except for the
 * attach function, which is handed to the test engine for its start.
 */
#include "plugin_test_support.h"

#include <cstring>

#include "engine/core/image.h"
#include "engine/core/modules.h"
#include "engine/core/raster.h"
#include "engine/plugins/matfx.h"
#include "engine/plugins/mip_bias.h"
#include "engine/plugins/morph.h"
#include "engine/world/material.h"

// Attaches from left to right and stops at the first failure, so a false result can leave earlier
// plug-ins attached.
bool attachPluginsForTests()
{
    return mipBiasPluginAttach() && attachWorldForTests() && matFxPluginAttach() && morphPluginAttach();
}

Texture* makeTexture(const char* name, std::int32_t width, std::int32_t height,
                     const std::function<Rgba(int x, int y)>& pixel)
{
    Raster* raster = rasterCreate(width, height, 32, reRASTERTYPETEXTURE | reRASTERFORMAT8888);
    if (!raster)
        return nullptr;
    // A raster with a zero dimension has no pixels to fill, so it skips the image and pixel is not
    // called.
    if (width > 0 && height > 0) {
        Image* image = imageCreate(width, height, 32);
        if (!image || !imageAllocatePixels(image))
            return nullptr;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                Rgba c = pixel(x, y);
                // Rows are found by stride, which need not equal 4 * width.
                std::memcpy(image->pixels + y * image->stride + 4 * x, &c, 4);
            }
        rasterSetImage(raster, image);
        imageDestroy(image);
    }
    // The texture takes over the raster: tests release just the texture and then expect no memory
    // to be left.
    Texture* texture = textureCreate(raster);
    textureSetName(texture, name);
    return texture;
}

// Must run before the baseline is taken, because a free list may keep the block it allocates on
// first use, which would later look like a leak.
void warmPluginFreeLists()
{
    rasterDestroy(rasterCreate(1, 1, 32, reRASTERTYPETEXTURE | reRASTERFORMAT8888));
    imageDestroy(imageCreate(1, 1, 32));
    Material* material = materialCreate();
    matFxSetMaterialEffect(material, matFxEffectEnvMap);
    materialRelease(material);
}

std::vector<Rgba> rasterPixels(Raster* raster)
{
    std::vector<Rgba> out;
    Image* image = imageCreate(raster->width, raster->height, 32);
    // The order matters: pixels must be allocated before the raster is copied into them, and a
    // null image stops the chain at once.
    if (!image || !imageAllocatePixels(image) || !imageGetFromRaster(image, raster)) {
        if (image)
            imageDestroy(image);
        return out;
    }
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            Rgba c;
            std::memcpy(&c, image->pixels + y * image->stride + 4 * x, 4);
            out.push_back(c);
        }
    imageDestroy(image);
    return out;
}

std::size_t texturesAlive()
{
    auto* data = static_cast<TextureModuleData*>(renderEnginePluginData(renderEngineGetPluginOffset(textureModuleId)));
    std::size_t n = 0;
    // The callback is a plain function with a void pointer for its data, so the counter is passed
    // as an argument instead of being captured.
    freeListForAllUsed(data->textures, [](void*, void* count) { ++*static_cast<std::size_t*>(count); }, &n);
    return n;
}

Bytes writeExtensions(PluginRegistry* registry, const void* object)
{
    MemoryWriter out;
    // A failed write marks the test as failed but does not end it, so the caller still gets the
    // bytes written so far.
    EXPECT_NE(pluginRegistryWriteExtensions(registry, out.get(), object), nullptr);
    return out.finish();
}
