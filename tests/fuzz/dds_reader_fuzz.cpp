// DDS files over any bytes, read by the Direct3D 8 driver on a device with
// every format and on one without DXT and 32-bit textures (the software
// decoders): a raster that reads back locks at every level; whatever fails
// leaves no raster or device object behind.
#include <cstdlib>

#include "engine/d3d8/d3d8_raster.h"
#include "engine/d3d8/dds_reader.h"
#include "fuzz_d3d8.h"

namespace {

void exercise(Raster* raster)
{
    std::int32_t levels = rasterGetNumLevels(raster);
    if (levels < 1 || raster->width < 1 || raster->height < 1)
        std::abort();
    for (std::int32_t i = 0; i < levels; ++i) {
        if (!rasterLockPixels(raster, i, rasterLockRead))
            std::abort();
        rasterUnlockPixels(raster);
    }
    rasterDestroy(raster);
}

void setFormats(bool all)
{
    FakeDevice& fake = fuzzFakeDevice();
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5, D3DFMT_A8R8G8B8,
                        D3DFMT_X8R8G8B8}) {
        for (D3DRESOURCETYPE type : {D3DRTYPE_TEXTURE, D3DRTYPE_CUBETEXTURE}) {
            if (all)
                fake.setFormat(type, f, f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 ? D3DUSAGE_RENDERTARGET : 0);
            else
                fake.removeFormat(type, f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzD3d8EngineStart();
    fuzzFakeDevice().log().clear();
    const FuzzAlive alive;
    for (bool all : {true, false}) {
        setFormats(all);
        if (Stream* s = fuzzOpenReader(data, size)) {
            if (Raster* raster = ddsReadRaster(s))
                exercise(raster);
            streamClose(s, nullptr);
        }
        alive.check();
    }
    setFormats(true);
    fuzzClearError();
    return 0;
}
