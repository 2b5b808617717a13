// Texture rasters (types 0 and 4) and camera textures (type 5). The device
// resources behind them, their format choice and palettes are not made here
// yet: creation is refused as unsupported, so nothing of these types exists.
#include "engine/core/error.h"
#include "engine/core/raster.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_raster.h"

bool d3d8TextureRasterCreate(Raster*, std::uint32_t)
{
    errorPostCode(d3d8DriverModuleId, d3d8ErrorUnsupported);
    return false;
}

bool d3d8TextureRasterDestroy(Raster* raster)
{
    D3d8RasterExtension* ext = d3d8RasterExt(raster);
    if (raster->type == reRASTERTYPECAMERATEXTURE)
        d3d8ResetListRemove(raster);
    if (ext && ext->texture) {
        ext->texture->Release();
        ext->texture = nullptr;
    }
    return true;
}

void d3d8TextureRasterReleaseForReset(Raster* raster)
{
    D3d8RasterExtension* ext = d3d8RasterExt(raster);
    if (raster->type == reRASTERTYPECAMERATEXTURE && ext && ext->texture) {
        ext->texture->Release();
        ext->texture = nullptr;
    }
}

bool d3d8TextureRasterRestore(Raster*)
{
    return true;
}
