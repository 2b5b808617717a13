// The engine's wrappers over the driver's image standard functions.
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"

namespace {

// An empty slot and a refusal by the driver both give false, and no error is posted here, so the
// callers below simply pass the failure on. In their calls the object to be filled comes first,
// whether that is an image or a raster.
bool callDriver(int slot, void* out, void* in, std::int32_t integer)
{
    RenderStandardFunc f = renderEngine->standardFunctions[slot];
    return f && f(out, in, integer);
}

void fail(std::uint32_t code)
{
    errorPostCode(engineCoreModuleId, code);
}

}  // namespace

Image* imageGetFromRaster(Image* image, Raster* raster)
{
    if (!image || !raster) {
        fail(errorNullArgument);
        return nullptr;
    }
    if (!callDriver(rasterStdImageFromRaster, image, raster, 0))
        return nullptr;
    // The flag is only added: an image that already carries it keeps it even when the raster has
    // none. rasterSetImage does the same in the other direction.
    if (raster->privateFlags & rasterPrivateGammaCorrected)
        image->flags |= imageFlagGammaCorrected;
    return image;
}

Raster* rasterSetImage(Raster* raster, Image* image)
{
    if (!image || !raster) {
        fail(errorNullArgument);
        return nullptr;
    }
    if (!callDriver(rasterStdRasterFromImage, raster, image, 0))
        return nullptr;
    if (image->flags & imageFlagGammaCorrected)
        raster->privateFlags |= rasterPrivateGammaCorrected;
    return raster;
}

Image* imageFindRasterFormat(Image* image, std::uint32_t flags, std::int32_t* width, std::int32_t* height,
                             std::int32_t* depth, std::uint32_t* format)
{
    if (!image || !width || !height || !depth || !format) {
        fail(errorNullArgument);
        return nullptr;
    }
    // A record on the stack: the driver only describes it, it makes nothing.
    Raster record;
    std::memset(&record, 0, sizeof record);
    record.parent = &record;
    // The record's format and type are packed into one value with the type in the low bits: format
    // 0x05 with type 0x04 gives 0x0504. On failure the four outputs stay untouched.
    if (!callDriver(rasterStdFindImageFormat, &record, image, static_cast<std::int32_t>(flags)))
        return nullptr;
    *width = record.width;
    *height = record.height;
    *depth = record.depth;
    *format = static_cast<std::uint32_t>(record.format) << 8 | record.type;
    return image;
}

Raster* rasterLoadFromImageFile(const char* fileName)
{
    Image* image = imageRead(fileName);
    if (!image)
        return nullptr;
    std::int32_t width, height, depth;
    std::uint32_t format;
    if (!imageFindRasterFormat(image, reRASTERTYPENORMAL, &width, &height, &depth, &format)) {
        imageDestroy(image);
        return nullptr;
    }
    // The driver may ask for dimensions other than the file's, and the raster is created with the
    // driver's, so the image is resampled to match before its pixels are handed over.
    if (width != image->width || height != image->height) {
        Image* fitted = imageCreateResampled(image, width, height);
        // The source goes before the result is checked, so it is released whether or not the
        // resampling worked.
        imageDestroy(image);
        if (!fitted)
            return nullptr;
        image = fitted;
    }
    Raster* raster = rasterCreate(width, height, depth, format);
    if (raster && !rasterSetImage(raster, image)) {
        rasterDestroy(raster);
        raster = nullptr;
    }
    imageDestroy(image);
    return raster;
}
