/*
 * Counts live rasters and textures through plugin callbacks that attachForAppTests registers once
 * the world library is attached, and makes the raster creation numbered failAt return null.
 */
#include "engine_world_fixture.h"

#include "engine/core/raster.h"
#include "engine/core/texture.h"

namespace {

constexpr std::uint32_t counterPluginId = 0x7E02;

RasterCounts rasters;
int textures;

void* rasterMade(void* object, std::int32_t, std::int32_t)
{
    // The count rises even on failure, so failAt 0 fails the first creation alone; a failed one is
    // not added to live.
    if (rasters.made++ == rasters.failAt)
        return nullptr;
    ++rasters.live;
    return object;
}

void* rasterGone(void* object, std::int32_t, std::int32_t)
{
    --rasters.live;
    return object;
}

void* textureMade(void* object, std::int32_t, std::int32_t)
{
    ++textures;
    return object;
}

void* textureGone(void* object, std::int32_t, std::int32_t)
{
    --textures;
    return object;
}

}  // namespace

RasterCounts& rasterCounts()
{
    return rasters;
}

int liveTextures()
{
    return textures;
}

bool attachForAppTests()
{
    return attachWorldForTests() && rasterRegisterPlugin(4, counterPluginId, rasterMade, rasterGone, nullptr) >= 0 &&
           textureRegisterPlugin(4, counterPluginId, textureMade, textureGone, nullptr) >= 0;
}
