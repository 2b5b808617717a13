/*
 * Converts pixels between images and Direct3D 8 rasters and picks the raster format that suits an
 * image. The two public conversions check their arguments, refuse compressed rasters, take the
 * locks the caller does not hold and pass the pixel work to a helper that relies on those locks.
 * Colours are R, G, B, A bytes; a packer chosen by format turns them into pixels and
 * colourFromPixel turns pixels back. Writing to a raster also fits the image to its size and
 * records whether it has alpha. The Std functions give the same operations one untyped signature.
 */
#include "engine/d3d8/d3d8_convert.h"

#include <cstring>

#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/core/quantise.h"
#include "engine/core/raster.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_raster.h"

namespace {

// A raster keeps its format word shifted down by 8 in one byte, so the palette flags are shifted
// the same way to be tested against it; the helpers shift the byte back up to compare pixel
// formats.
constexpr std::uint8_t palettisedBits = (reRASTERFORMATPAL8 | reRASTERFORMATPAL4) >> 8;
// Write, and a bit the driver does not look at.
constexpr std::int32_t setImageLockMode = 5;

void fail(std::uint32_t code)
{
    errorPostCode(d3d8DriverModuleId, code);
}

// The packers take colour bytes in the order R, G, B, A and return the pixel as a number. Alpha
// sits in the top byte here, so the low byte first order of writePixel stores B, G, R, A.
std::uint32_t pack8888(const std::uint8_t* c)
{
    return static_cast<std::uint32_t>(c[3]) << 24 | static_cast<std::uint32_t>(c[0]) << 16 |
           static_cast<std::uint32_t>(c[1]) << 8 | c[2];
}

std::uint32_t pack888(const std::uint8_t* c)
{
    return 0xFF000000u | static_cast<std::uint32_t>(c[0]) << 16 | static_cast<std::uint32_t>(c[1]) << 8 | c[2];
}

// Alpha shrinks to its top bit, so 128 and above count as opaque. The colour (255, 128, 8, 200)
// packs to 0x8000 + 0x7C00 + 0x200 + 1 = 0xFE01.
std::uint32_t pack1555(const std::uint8_t* c)
{
    return (c[3] & 0x80u) << 8 | (c[0] & 0xF8u) << 7 | (c[1] & 0xF8u) << 2 | c[2] >> 3;
}

std::uint32_t pack555(const std::uint8_t* c)
{
    return static_cast<std::uint32_t>(c[0] >> 3) << 10 | (c[1] & 0xF8u) << 2 | c[2] >> 3;
}

std::uint32_t pack565(const std::uint8_t* c)
{
    return (c[0] & 0xF8u) << 8 | (c[1] & 0xFCu) << 3 | c[2] >> 3;
}

// Each channel keeps its upper four bits: the bytes 0x12, 0x34, 0x56, 0x78 pack to 0x7135, alpha
// first.
std::uint32_t pack4444(const std::uint8_t* c)
{
    return (c[3] & 0xF0u) << 8 | (c[0] & 0xF0u) << 4 | (c[1] & 0xF0u) | c[2] >> 4;
}

// The weights add up to 100, so white stays 255 and pure red gives 7650 / 100 = 76. The single
// byte has no room for alpha, so alpha darkens the luminance instead: white at alpha 128 becomes
// 128, and a fully transparent colour becomes 0.
std::uint32_t packLum8(const std::uint8_t* c)
{
    std::uint32_t luminance = (30u * c[0] + 59u * c[1] + 11u * c[2]) / 100u;
    return luminance * c[3] / 255u;
}

// Builds the value a byte at a time, lowest byte first, so p needs no alignment; bytes may be at
// most 4, the width of the result. writePixel is the exact reverse.
std::uint32_t readPixel(const std::uint8_t* p, std::int32_t bytes)
{
    std::uint32_t v = 0;
    for (std::int32_t i = 0; i < bytes; ++i)
        v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

void writePixel(std::uint8_t* p, std::int32_t bytes, std::uint32_t v)
{
    for (std::int32_t i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The flag is asked of the top raster, so a raster that lies inside another gets the answer of the
// one that holds it.
bool compressed(const Raster* raster)
{
    return rasterHasDriverFlag(rasterGetTop(const_cast<Raster*>(raster)));
}

// Index byte of an image pixel: 4- and 8-bit images hold one index a byte.
std::uint32_t imageIndex(const Image* image, std::int32_t x, std::int32_t y)
{
    return imagePaletteIndex(image->pixels[static_cast<std::ptrdiff_t>(y) * image->stride + x], image->depth);
}

const std::uint8_t* imagePixel32(const Image* image, std::int32_t x, std::int32_t y)
{
    return image->pixels + static_cast<std::ptrdiff_t>(y) * image->stride + static_cast<std::ptrdiff_t>(x) * 4;
}

std::uint8_t* rasterRow(const Raster* raster, std::int32_t y)
{
    return raster->pixels + static_cast<std::ptrdiff_t>(y) * raster->stride;
}

bool palettisedImage(const Image* image)
{
    return image->depth == 4 || image->depth == 8;
}

// Keeps a raster locked (pixels, and its palette when it has one) for the
// length of a conversion, taking only the locks it does not hold already.
struct ConversionLock {
    // Must be set when the lock is made, as the destructor and both methods use it. A
    // ConversionLock must not be copied once it has taken a lock, or the raster would be unlocked
    // twice.
    Raster* raster;
    bool pixelsHere = false;
    bool paletteHere = false;
    const std::uint8_t* palette = nullptr;

    // Runs on every way out of a conversion, so the early returns need no unlocking of their own.
    // The palette, locked last, is released first, and locks that belonged to the caller stay in
    // place.
    ~ConversionLock()
    {
        if (paletteHere)
            rasterUnlockPalette(raster);
        if (pixelsHere)
            rasterUnlockPixels(raster);
    }

    bool pixels(bool alreadyHeld, std::int32_t mode)
    {
        if (alreadyHeld)
            return true;
        pixelsHere = rasterLockPixels(raster, 0, mode) != nullptr;
        return pixelsHere;
    }

    // Leaves palette null both for a raster without a palette and when the lock fails. The callers
    // differ in what they make of that: reading falls back to grey levels, while writing to a
    // palettised raster gives up.
    void paletteOf(bool alreadyHeld, std::int32_t mode)
    {
        if (!(raster->format & palettisedBits))
            return;
        if (alreadyHeld) {
            palette = raster->palette;
            return;
        }
        palette = rasterLockPalette(raster, mode);
        paletteHere = palette != nullptr;
    }
};

// Needs the raster's pixels locked and the image already at the raster's size; palette may be
// null. Images of 32 and 8 bits are filled, and other depths are refused at the end.
bool imageFromRasterLocked(Image* image, Raster* raster, const std::uint8_t* palette)
{
    const std::int32_t width = raster->width;
    const std::int32_t height = raster->height;
    const std::uint32_t format = static_cast<std::uint32_t>(raster->format) << 8;
    if (image->depth == 32) {
        const std::int32_t bytes = raster->depth / 8;
        if (raster->depth != 8 && raster->depth != 16 && raster->depth != 32) {
            fail(d3d8ErrorDepth);
            return false;
        }
        // An 8-bit pixel is readable as a palette index or as a luminance, and nothing else is
        // accepted at this depth.
        if (raster->depth == 8 && !(raster->format & palettisedBits) &&
            (format & reRASTERFORMATPIXELMASK) != reRASTERFORMATLUM8) {
            fail(d3d8ErrorUnsupported);
            return false;
        }
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t* row = rasterRow(raster, y);
            std::uint8_t* out = image->pixels + static_cast<std::ptrdiff_t>(y) * image->stride;
            for (std::int32_t x = 0; x < width; ++x, out += 4) {
                std::uint32_t value = readPixel(row + static_cast<std::ptrdiff_t>(x) * bytes, bytes);
                if (raster->depth == 8) {
                    if ((raster->format & palettisedBits) && palette) {
                        // Palette entries already lie in the image's R, G, B, A order, so the four
                        // bytes are copied as they are. A one-byte value reaches entry 255, so the
                        // palette must hold 256 entries.
                        std::memcpy(out, palette + 4 * value, 4);
                    } else {
                        out[0] = out[1] = out[2] = static_cast<std::uint8_t>(value);
                        out[3] = 255;
                    }
                } else if (!colourFromPixel(out, value, format & reRASTERFORMATPIXELMASK)) {
                    // colourFromPixel has already posted the error. The format is the same for the
                    // whole raster, so an unknown one stops at the first pixel, before the image
                    // has been changed.
                    return false;
                }
            }
        }
        return true;
    }
    if (image->depth == 8) {
        if (raster->depth != 8) {
            if (raster->depth == 16 || raster->depth == 24 || raster->depth == 32)
                d3d8RasterFail("Conversion from non palettised rasters to 8bit images is not supported");
            else
                fail(d3d8ErrorDepth);
            return false;
        }
        // A single block copy is right only when neither side has padding at the row ends. With a
        // width of 100 and a stride of 128, the rows are copied one by one and the 28 spare bytes
        // are left alone.
        if (image->stride == raster->stride && raster->width == raster->stride) {
            std::memcpy(image->pixels, raster->pixels, static_cast<std::size_t>(image->stride) * height);
        } else {
            for (std::int32_t y = 0; y < height; ++y)
                std::memcpy(image->pixels + static_cast<std::ptrdiff_t>(y) * image->stride, rasterRow(raster, y),
                            static_cast<std::size_t>(width));
        }
        if (!image->palette)
            return true;
        if ((raster->format & palettisedBits) && palette) {
            std::memcpy(image->palette, palette, 4 * 256);
        } else {
            // With no palette to copy, entry i becomes the opaque grey i, so a luminance byte used
            // as an index shows its own brightness.
            for (int i = 0; i < 256; ++i) {
                std::uint8_t* e = image->palette + 4 * i;
                e[0] = e[1] = e[2] = static_cast<std::uint8_t>(i);
                e[3] = 255;
            }
        }
        return true;
    }
    d3d8RasterFail("Conversion from rasters to 4bit images is not supported");
    return false;
}

// A palettised image of the raster's depth holding a 32-bit image's colours.
Image* quantised(const Image* wide, std::int32_t depth)
{
    PaletteQuantiser quantiser;
    if (!quantiserInit(&quantiser))
        return nullptr;
    Image* result = imageCreate(wide->width, wide->height, depth);
    // The steps are joined so that each runs only if the one before it worked; a failure in any of
    // them is posted below as out of memory.
    bool made = result && imageAllocatePixels(result) && quantiserAddImage(&quantiser, wide, 1.0f);
    if (made) {
        // Clears the full palette, 4 << 8 = 1024 bytes at depth 8, so an entry the quantiser does
        // not fill has a known value.
        std::memset(result->palette, 0, std::size_t{4} << depth);
        quantiserMakePalette(result->palette, 1 << depth, &quantiser);
        quantiserMapPixels(result->pixels, result->stride, depth, false, &quantiser, wide);
    }
    quantiserFree(&quantiser);
    if (!made) {
        if (result)
            imageDestroy(result);
        fail(errorOutOfMemory);
        return nullptr;
    }
    return result;
}

// Expects an image of the raster's size that has a palette, as rasterFromImageLocked ensures. A
// 4-bit image cannot take the block copy and goes through imageIndex, pixel by pixel.
bool copyIndices(Raster* raster, const Image* image, std::uint8_t* palette)
{
    const std::int32_t width = raster->width;
    const std::int32_t height = raster->height;
    if (image->depth == 8 && image->stride == raster->stride && raster->width == raster->stride) {
        std::memcpy(raster->pixels, image->pixels, static_cast<std::size_t>(image->stride) * height);
    } else {
        for (std::int32_t y = 0; y < height; ++y) {
            std::uint8_t* out = rasterRow(raster, y);
            for (std::int32_t x = 0; x < width; ++x)
                out[x] = static_cast<std::uint8_t>(imageIndex(image, x, y));
        }
    }
    const D3d8RasterExtension* ext = d3d8RasterExt(raster);
    // Only level 0 brings its palette along; indices written to another level are read against the
    // palette already there. The size follows the image: 64 bytes for a 4-bit one, which leaves
    // the raster's later entries as they were, and 1024 for an 8-bit one.
    if (palette && ext && ext->lockedLevel == 0)
        std::memcpy(palette, image->palette, std::size_t{4} << image->depth);
    return true;
}

// Needs the raster locked for writing and the image at the raster's size. The image's depth and
// palette are checked first, so the branches below can take it that an image that is not 32-bit
// has a usable palette.
bool rasterFromImageLocked(Raster* raster, const Image* image, std::uint8_t* palette)
{
    const std::int32_t width = raster->width;
    const std::int32_t height = raster->height;
    const std::uint32_t format = static_cast<std::uint32_t>(raster->format) << 8;
    const std::uint32_t nibble = format & reRASTERFORMATPIXELMASK;
    if (palettisedImage(image) && !image->palette) {
        fail(errorBadImageFormat);
        return false;
    }
    if (image->depth != 4 && image->depth != 8 && image->depth != 32) {
        fail(d3d8ErrorDepth);
        return false;
    }
    switch (raster->depth) {
    case 8: {
        if (raster->format & palettisedBits) {
            if (palettisedImage(image))
                return copyIndices(raster, image, palette);
            Image* indexed = quantised(image, 8);
            if (!indexed)
                return false;
            D3d8RasterExtension* ext = d3d8RasterExt(raster);
            // Alpha was judged on the 32-bit image, but reducing the colours may leave no
            // translucent entry in use. The raster is then marked as 888 and without alpha; the
            // upper four bits of its format byte are kept. This has to follow d3d8RasterFromImage
            // setting hasAlpha.
            if (ext && ext->hasAlpha &&
                (d3d8ImageChooseRasterFormat(indexed) & reRASTERFORMATPIXELMASK) == reRASTERFORMAT888) {
                raster->format = static_cast<std::uint8_t>((raster->format & 0xF0) | (reRASTERFORMAT888 >> 8));
                ext->hasAlpha = 0;
            }
            bool copied = copyIndices(raster, indexed, palette);
            imageDestroy(indexed);
            return copied;
        }
        if (nibble != reRASTERFORMATLUM8) {
            fail(d3d8ErrorUnsupported);
            return false;
        }
        for (std::int32_t y = 0; y < height; ++y) {
            std::uint8_t* out = rasterRow(raster, y);
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint8_t* colour = image->depth == 32 ? imagePixel32(image, x, y)
                                                                : image->palette + 4 * imageIndex(image, x, y);
                out[x] = static_cast<std::uint8_t>(packLum8(colour));
            }
        }
        return true;
    }
    case 16:
    case 32: {
        ColourPacker pack = nullptr;
        // The formats are listed because colourPackerFor also returns packers for 8-bit and 32-bit
        // pixels, which do not belong in a two-byte pixel.
        if (raster->depth == 16 && (nibble == reRASTERFORMAT4444 || nibble == reRASTERFORMAT1555 ||
                                    nibble == reRASTERFORMAT565 || nibble == reRASTERFORMAT555))
            pack = colourPackerFor(nibble);
        if (raster->depth == 32)
            pack = nibble == reRASTERFORMAT888 ? pack888 : nibble == reRASTERFORMAT8888 ? pack8888 : nullptr;
        if (!pack) {
            fail(d3d8ErrorUnsupported);
            return false;
        }
        const std::int32_t bytes = raster->depth / 8;
        if (raster->depth == 32 && image->depth == 32) {
            // The common case, loading a picture: RGBA bytes to the raster's
            // BGRA, row by row, without a call per pixel.
            const bool opaque = pack == pack888;
            // Gives the same bytes as packing and writePixel would: the colour (10, 20, 30, 40) is
            // stored as 30, 20, 10, 40, or with 255 at the end for 888.
            for (std::int32_t y = 0; y < height; ++y) {
                std::uint8_t* out = rasterRow(raster, y);
                const std::uint8_t* in = imagePixel32(image, 0, y);
                for (std::int32_t x = 0; x < width; ++x, out += 4, in += 4) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                    out[3] = opaque ? 255 : in[3];
                }
            }
            return true;
        }
        // A palettised image has each palette entry packed once here, and its pixels are then
        // plain lookups. Only the first 16 or 256 entries are set; for a 32-bit image the table is
        // neither filled nor read.
        std::uint32_t table[256];
        if (palettisedImage(image))
            for (int i = 0; i < (1 << image->depth); ++i)
                table[i] = pack(image->palette + 4 * i);
        for (std::int32_t y = 0; y < height; ++y) {
            std::uint8_t* out = rasterRow(raster, y);
            for (std::int32_t x = 0; x < width; ++x, out += bytes) {
                std::uint32_t value =
                    image->depth == 32 ? pack(imagePixel32(image, x, y)) : table[imageIndex(image, x, y)];
                writePixel(out, bytes, value);
            }
        }
        return true;
    }
    default:
        fail(d3d8ErrorDepth);
        return false;
    }
}

}  // namespace

// Returns null for a format it has no packer for, and posts no error; that is left to the caller.
// A pixel format of 0 is among those, so callers that accept it must handle it themselves.
ColourPacker colourPackerFor(std::uint32_t format)
{
    switch (format & reRASTERFORMATPIXELMASK) {
    case reRASTERFORMAT1555: return pack1555;
    case reRASTERFORMAT565: return pack565;
    case reRASTERFORMAT4444: return pack4444;
    case reRASTERFORMATLUM8: return packLum8;
    case reRASTERFORMAT8888: return pack8888;
    case reRASTERFORMAT888: return pack888;
    case reRASTERFORMAT555: return pack555;
    default: return nullptr;
    }
}

bool pixelFromColour(std::uint32_t* pixel, const std::uint8_t* colour, std::uint32_t format)
{
    if (!pixel || !colour)
        return false;
    std::uint32_t nibble = format & reRASTERFORMATPIXELMASK;
    // Format 0 is taken as 8888, as colourFromPixel takes it, so a colour packed with it reads
    // back unchanged.
    ColourPacker pack = nibble == 0 ? pack8888 : colourPackerFor(nibble);
    if (!pack) {
        fail(d3d8ErrorUnsupported);
        return false;
    }
    *pixel = pack(colour);
    return true;
}

// Narrow channels are shifted up without filling the low bits, so white in 565 reads back as (248,
// 252, 248). Packing that again gives the same pixel, because the packers drop those low bits.
bool colourFromPixel(std::uint8_t* colour, std::uint32_t p, std::uint32_t format)
{
    if (!colour)
        return false;
    auto set = [colour](std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
        colour[0] = static_cast<std::uint8_t>(r);
        colour[1] = static_cast<std::uint8_t>(g);
        colour[2] = static_cast<std::uint8_t>(b);
        colour[3] = static_cast<std::uint8_t>(a);
    };
    // With a palette flag set, p is a palette entry with red in its lowest byte, not a raster
    // pixel. Code that passes raster pixels must therefore mask the palette flags off first, as
    // imageFromRasterLocked does.
    if (format & (reRASTERFORMATPAL8 | reRASTERFORMATPAL4)) {
        set(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF, p >> 24);
        return true;
    }
    switch (format & reRASTERFORMATPIXELMASK) {
    case 0:
    case reRASTERFORMAT8888:
        set((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, p >> 24);
        return true;
    case reRASTERFORMAT888:
        set((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, 255);
        return true;
    case reRASTERFORMAT1555:
        set((p >> 7) & 0xF8, (p >> 2) & 0xF8, (p << 3) & 0xFF, (p & 0x8000) ? 255 : 0);
        return true;
    case reRASTERFORMAT555:
        set((p >> 7) & 0xF8, (p >> 2) & 0xF8, (p << 3) & 0xFF, 255);
        return true;
    case reRASTERFORMAT565:
        set((p >> 8) & 0xF8, (p >> 3) & 0xFC, (p << 3) & 0xFF, 255);
        return true;
    // Full alpha is widened to 255 rather than 240, so an opaque pixel stays opaque. Other values
    // are just shifted: 0x7135 reads back as (16, 48, 80, 112).
    case reRASTERFORMAT4444:
        set((p >> 4) & 0xF0, p & 0xF0, (p << 4) & 0xFF, (p & 0xF000) == 0xF000 ? 255 : (p >> 8) & 0xF0);
        return true;
    case reRASTERFORMATLUM8:
        set(p & 0xFF, p & 0xFF, p & 0xFF, 255);
        return true;
    default:
        fail(d3d8ErrorUnsupported);
        return false;
    }
}

// Sorts a 32-bit image by its alpha: below 16 counts as clear, 255 as opaque, and anything between
// needs more than one alpha bit. The display depth and the texture formats the device accepts then
// decide between wide and 16-bit pixels.
std::uint32_t d3d8ImageChooseRasterFormat(const Image* image)
{
    const bool wideDisplay = d3d8State.modeDepth > 16;
    if (image->depth == 32) {
        bool lowAlpha = false;
        for (std::int32_t y = 0; image->pixels && y < image->height; ++y) {
            for (std::int32_t x = 0; x < image->width; ++x) {
                std::uint8_t a = imagePixel32(image, x, y)[3];
                // One such pixel settles the format, so the scan ends here. Alphas of 255 and 10
                // alone pass through to the lowAlpha case, while a single 100 returns from this
                // point.
                if (a >= 16 && a < 255) {
                    if (wideDisplay && d3d8CheckTextureFormat(D3DFMT_A8R8G8B8))
                        return reRASTERFORMAT8888;
                    return d3d8CheckTextureFormat(D3DFMT_A4R4G4B4) ? reRASTERFORMAT4444 : reRASTERFORMAT1555;
                }
                if (a < 16)
                    lowAlpha = true;
            }
        }
        if (lowAlpha) {
            if (!wideDisplay)
                return reRASTERFORMAT1555;
            return d3d8CheckTextureFormat(D3DFMT_A8R8G8B8) ? reRASTERFORMAT8888 : reRASTERFORMAT1555;
        }
        if (!wideDisplay)
            return reRASTERFORMAT565;
        return d3d8CheckTextureFormat(D3DFMT_X8R8G8B8) ? reRASTERFORMAT888 : reRASTERFORMAT565;
    }
    const std::uint32_t palette = image->depth == 4 ? reRASTERFORMATPAL4 : reRASTERFORMATPAL8;
    const int colours = image->depth == 4 ? 16 : 256;
    bool translucent[256] = {};
    bool any = false;
    // Each entry's result is stored in translucent and gathered in any, so the pixel scan is
    // skipped when no entry is below 255. Without a palette the image counts as opaque.
    if (image->palette)
        for (int i = 0; i < colours; ++i)
            any |= translucent[i] = image->palette[4 * i + 3] < 255;
    // A translucent entry matters only if some pixel uses it, so a spare one does not turn the
    // raster into an alpha format.
    if (any && image->pixels)
        for (std::int32_t y = 0; y < image->height; ++y)
            for (std::int32_t x = 0; x < image->width; ++x)
                if (translucent[imageIndex(image, x, y)])
                    return palette | reRASTERFORMAT8888;
    return palette | reRASTERFORMAT888;
}

bool d3d8ImageFromRaster(Image* image, Raster* raster)
{
    if (!image || !raster || !image->pixels) {
        fail(errorNullArgument);
        return false;
    }
    if (compressed(raster)) {
        d3d8RasterFail("Conversion from compressed rasters is not supported.");
        return false;
    }
    ConversionLock lock{raster};
    // Pixels that are already mapped are used as they are and stay locked afterwards.
    if (!lock.pixels(raster->pixels != nullptr, rasterLockRead))
        return false;
    lock.paletteOf(raster->palette != nullptr, rasterLockRead);
    // Reading does not resample, so the image must have exactly the raster's size;
    // d3d8RasterFromImage, by contrast, fits the image itself.
    if (image->width != raster->width || image->height != raster->height) {
        fail(errorSizeMismatch);
        return false;
    }
    return imageFromRasterLocked(image, raster, lock.palette);
}

bool d3d8RasterFromImage(Raster* raster, Image* image)
{
    if (!image || !raster || !image->pixels) {
        fail(errorNullArgument);
        return false;
    }
    if (compressed(raster)) {
        d3d8RasterFail("Conversion to compressed rasters is not supported.");
        return false;
    }
    // This format serves only to find out whether alpha is needed; the pixels are written in the
    // raster's own format.
    std::uint32_t format = raster->type == reRASTERTYPENORMAL ? d3d8ImageChooseRasterFormat(image)
                                                              : static_cast<std::uint32_t>(raster->format) << 8;
    const D3d8FormatRow* row = d3d8RasterFormatRow(format);
    std::uint8_t alpha = row ? row->alpha : 0;
    if (D3d8RasterExtension* ext = d3d8RasterExt(raster)) {
        // Set before the conversion, which reads the mark and may clear it. The top raster's mark
        // is only raised here, so a part without alpha leaves it as it was.
        ext->hasAlpha = alpha;
        Raster* top = rasterGetTop(raster);
        if (alpha && top && top != raster)
            d3d8RasterExt(top)->hasAlpha = 1;
    }

    // Unlike reading, a mapped pointer is not enough here: a lock counts as held only if it was
    // taken for writing. The palette is judged the same way.
    const bool heldForWriting = (raster->privateFlags & rasterPrivateLockedWrite) != 0;
    ConversionLock lock{raster};
    if (!lock.pixels(heldForWriting, setImageLockMode))
        return false;
    lock.paletteOf(raster->palette && (raster->privateFlags & rasterPrivatePaletteLockedWrite), setImageLockMode);
    if ((raster->format & palettisedBits) && !lock.palette)
        return false;

    const Image* source = image;
    Image* fitted = nullptr;
    // The resampled copy belongs to this function and is destroyed after the conversion, whether
    // that worked or not. The caller's image is not changed.
    if (image->width != raster->width || image->height != raster->height) {
        fitted = imageCreateResampled(image, raster->width, raster->height);
        if (!fitted)
            return false;
        source = fitted;
    }
    bool converted = rasterFromImageLocked(raster, source, const_cast<std::uint8_t*>(lock.palette));
    if (fitted)
        imageDestroy(fitted);
    return converted;
}

// Describes in record the raster that would suit the image, without converting pixels. Size and
// stride are set first because the clamp works on the record's own width and height.
bool d3d8ImageFindRasterFormat(Raster* record, Image* image, std::uint32_t flags)
{
    if (!record || !image) {
        fail(errorNullArgument);
        return false;
    }
    constexpr std::uint32_t mipBits = reRASTERFORMATMIPMAP | reRASTERFORMATAUTOMIPMAP;
    record->width = image->width;
    record->height = image->height;
    record->stride = 0;
    std::uint32_t type = flags & reRASTERTYPEMASK;
    switch (type) {
    case reRASTERTYPENORMAL:
        d3d8TextureSizeClamp(&record->width, &record->height, flags);
        // The caller's other flags are kept and only the mipmap bits are dropped. The texture case
        // below does the opposite: it keeps just the type and the mipmap bits, so a pixel format
        // asked for there gives way to the chosen one.
        return d3d8RasterDescribe(record, d3d8ImageChooseRasterFormat(image) | (flags & ~mipBits));
    case reRASTERTYPEZBUFFER:
    case reRASTERTYPECAMERA:
        // Here the image supplies only the size; the format comes from the flags as passed.
        return d3d8RasterDescribe(record, flags);
    case reRASTERTYPETEXTURE:
    case reRASTERTYPECAMERATEXTURE:
        d3d8TextureSizeClamp(&record->width, &record->height, flags);
        return d3d8RasterDescribe(record, type | d3d8ImageChooseRasterFormat(image) | (flags & mipBits));
    default:
        fail(d3d8ErrorUnsupported);
        return false;
    }
}

bool d3d8StdPixelFromColour(void* out, void* in, std::int32_t format)
{
    return pixelFromColour(static_cast<std::uint32_t*>(out), static_cast<const std::uint8_t*>(in),
                           static_cast<std::uint32_t>(format));
}

bool d3d8StdColourFromPixel(void* out, void* in, std::int32_t format)
{
    // The pixel is read through in before colourFromPixel can check anything, so null has to be
    // caught here. A null out is left to colourFromPixel.
    if (!in)
        return false;
    return colourFromPixel(static_cast<std::uint8_t*>(out), *static_cast<const std::uint32_t*>(in),
                           static_cast<std::uint32_t>(format));
}

bool d3d8StdImageFromRaster(void* out, void* in, std::int32_t)
{
    return d3d8ImageFromRaster(static_cast<Image*>(out), static_cast<Raster*>(in));
}

// The destination comes first in all of these, so out is the raster here and the image in
// d3d8StdImageFromRaster. Null pointers are reported by the function called.
bool d3d8StdRasterFromImage(void* out, void* in, std::int32_t)
{
    return d3d8RasterFromImage(static_cast<Raster*>(out), static_cast<Image*>(in));
}

bool d3d8StdImageFindRasterFormat(void* out, void* in, std::int32_t flags)
{
    return d3d8ImageFindRasterFormat(static_cast<Raster*>(out), static_cast<Image*>(in),
                                     static_cast<std::uint32_t>(flags));
}
