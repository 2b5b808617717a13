/*
 * Satisfies the texture calls of materials without any texture: reads give null, references go
 * uncounted.
 */
#include "engine/world/material_texture.h"

Texture* materialTextureStreamRead(Stream*)
{
    return nullptr;
}

void materialTextureAddRef(Texture*) {}

void materialTextureRelease(Texture*) {}

Raster* materialTextureRaster(const Texture*)
{
    return nullptr;
}
