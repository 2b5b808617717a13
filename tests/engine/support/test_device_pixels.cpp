// The stand-in's image and texture standard functions: conversions between
// images and raster pixels, the format choice for an image, and a native
// texture reader of the stand-in's own layout.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "test_device_slots.h"

namespace {

using Colour = std::array<std::uint8_t, 4>;  // red, green, blue, alpha

constexpr std::uint32_t errorFormatUnsupported = 0x8000000Du;
constexpr std::uint32_t errorDepthUnsupported = 0x8000000Cu;

// Raster::format holds bits 8 to 15 of the full format flags, so the palette flags are shifted
// down by 8 before they are tested against it.
constexpr std::uint8_t formatPalettes = (reRASTERFORMATPAL4 | reRASTERFORMATPAL8) >> 8;

std::uint32_t nibbleOf(const Raster* r)
{
    return r->format & 0x0F;
}

bool palettised(const Raster* r)
{
    return (r->format & formatPalettes) != 0;
}

// Any depth but 32 is read as one index byte per pixel into a table of four-byte entries, so such
// an image must have a palette here.
Colour imageColour(const Image* image, std::int32_t x, std::int32_t y)
{
    const std::uint8_t* p = image->pixels + static_cast<std::ptrdiff_t>(y) * image->stride;
    if (image->depth == 32) {
        p += 4 * x;
        return {p[0], p[1], p[2], p[3]};
    }
    const std::uint8_t* e = image->palette + 4 * imagePaletteIndex(p[x], image->depth);
    return {e[0], e[1], e[2], e[3]};
}

// The nibble picks the bit layout, and channels lose their low bits to fit. Opaque red in case 1
// gives 0x8000 | 0x7C00 = 0xFC00. Case 4 stores brightness scaled by alpha: grey 200 at alpha 128
// becomes 200 * 128 / 255 = 100. Case 6 forces the top byte to 0xFF, whatever the alpha was.
std::uint32_t pack(const Colour& c, std::uint32_t nibble)
{
    std::uint32_t r = c[0], g = c[1], b = c[2], a = c[3];
    switch (nibble) {
    case 1: return (a & 0x80) << 8 | (r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3;
    case 2: return (r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3;
    case 3: return (a & 0xF0) << 8 | (r & 0xF0) << 4 | (g & 0xF0) | b >> 4;
    case 4: return (30 * r + 59 * g + 11 * b) / 100 * a / 255;
    case 6: return 0xFF000000u | r << 16 | g << 8 | b;
    case 0xA: return (r >> 3) << 10 | (g & 0xF8) << 2 | b >> 3;
    default: return a << 24 | r << 16 | g << 8 | b;
    }
}

// Reverses pack without refilling the dropped low bits, so white through case 2 returns as 248,
// 252, 248. Layouts with no alpha of their own come back as 255, and case 1 alpha is either 0 or
// 255.
Colour unpack(std::uint32_t p, std::uint32_t nibble)
{
    auto byte = [](std::uint32_t v) { return static_cast<std::uint8_t>(v); };
    switch (nibble) {
    case 1: return {byte((p >> 7) & 0xF8), byte((p >> 2) & 0xF8), byte(p << 3), byte(p & 0x8000 ? 255 : 0)};
    case 2: return {byte((p >> 8) & 0xF8), byte((p >> 3) & 0xFC), byte(p << 3), 255};
    case 3: return {byte((p >> 4) & 0xF0), byte(p & 0xF0), byte(p << 4), byte((p >> 8) & 0xF0)};
    case 4: return {byte(p), byte(p), byte(p), 255};
    case 6: return {byte(p >> 16), byte(p >> 8), byte(p), 255};
    case 0xA: return {byte((p >> 7) & 0xF8), byte((p >> 2) & 0xF8), byte(p << 3), 255};
    default: return {byte(p >> 16), byte(p >> 8), byte(p), byte(p >> 24)};
    }
}

std::int32_t bytesOf(const Raster* r)
{
    return r->depth / 8;
}

// Lowest byte first whatever the host's byte order, matching writePixel; one to four bytes fit the
// result.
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

// A raster with no entry in lockedLevels counts as not locked, so the answer is false for it as
// well as for a lock on a smaller mip level.
bool lockedLevelZero(const Raster* r)
{
    auto found = testDevice().lockedLevels.find(r);
    return found != testDevice().lockedLevels.end() && found->second == 0;
}

// The image into the locked level; false for pairs it does not convert.
bool writeLevel(Raster* r, const Image* image)
{
    std::int32_t bytes = bytesOf(r);
    // Palettised rasters take indices unchanged, one byte per pixel, so only images that have
    // indices themselves can be written to them.
    if (palettised(r)) {
        if (image->depth != 4 && image->depth != 8)
            return false;
        for (std::int32_t y = 0; y < r->height; ++y) {
            const std::uint8_t* from = image->pixels + static_cast<std::ptrdiff_t>(y) * image->stride;
            std::uint8_t* to = r->pixels + static_cast<std::ptrdiff_t>(y) * r->stride;
            for (std::int32_t x = 0; x < r->width; ++x)
                to[x] = static_cast<std::uint8_t>(imagePaletteIndex(from[x], image->depth));
        }
        // The palette belongs to the top raster, so a sub-raster writes its parent's. It is copied
        // only with level 0, which keeps writes to smaller levels from replacing it. The size
        // follows the image depth: 4 << 4 = 64 bytes for 16 entries, 4 << 8 = 1024 for 256; after
        // a 4-bit image the later entries keep their old values.
        TestRasterPixels* store = testRasterStore(rasterGetTop(r));
        if (lockedLevelZero(r) && store && !store->palette.empty() && image->palette)
            std::memcpy(store->palette.data(), image->palette, std::size_t{4} << image->depth);
        return true;
    }
    if (bytes < 1 || bytes > 4)
        return false;
    // The loops run over the raster's size, so the image must be at least that large;
    // testStdRasterFromImage resamples beforehand to make the sizes equal.
    for (std::int32_t y = 0; y < r->height; ++y)
        for (std::int32_t x = 0; x < r->width; ++x)
            writePixel(r->pixels + static_cast<std::ptrdiff_t>(y) * r->stride + x * bytes, bytes,
                       pack(imageColour(image, x, y), nibbleOf(r)));
    return true;
}

bool readLevel(Image* image, const Raster* r)
{
    std::int32_t bytes = bytesOf(r);
    const TestRasterPixels* store = testRasterStore(rasterGetTop(const_cast<Raster*>(r)));
    // Index to index needs no colour conversion. Rows are copied one at a time because the two
    // strides may differ, and only width bytes of each are pixels.
    if (image->depth == 8 && palettised(r)) {
        for (std::int32_t y = 0; y < r->height; ++y)
            std::memcpy(image->pixels + static_cast<std::ptrdiff_t>(y) * image->stride,
                        r->pixels + static_cast<std::ptrdiff_t>(y) * r->stride, static_cast<std::size_t>(r->width));
        if (store && !store->palette.empty())
            std::memcpy(image->palette, store->palette.data(), 1024);
        return true;
    }
    // Everything else is expanded to four bytes per pixel, so an 8-bit image cannot receive a
    // raster that has no palette.
    if (image->depth != 32 || bytes < 1 || bytes > 4)
        return false;
    for (std::int32_t y = 0; y < r->height; ++y) {
        for (std::int32_t x = 0; x < r->width; ++x) {
            const std::uint8_t* p = r->pixels + static_cast<std::ptrdiff_t>(y) * r->stride + x * bytes;
            Colour c;
            if (palettised(r)) {
                if (!store || store->palette.empty())
                    return false;
                std::memcpy(c.data(), store->palette.data() + 4 * *p, 4);
            } else {
                c = unpack(readPixel(p, bytes), nibbleOf(r));
            }
            std::memcpy(image->pixels + static_cast<std::ptrdiff_t>(y) * image->stride + 4 * x, c.data(), 4);
        }
    }
    return true;
}

// Opaque pictures get 888, others 8888; palettised ones PAL8 when the
// device takes palettes.
std::uint32_t chooseFormat(const Image* image)
{
    bool translucent = false;
    if (image->depth == 32) {
        for (std::int32_t y = 0; y < image->height && !translucent; ++y)
            for (std::int32_t x = 0; x < image->width && !translucent; ++x)
                translucent = imageColour(image, x, y)[3] != 255;
    } else if (image->palette) {
        // Every palette entry counts, even one that no pixel uses, so a single unused translucent
        // entry is enough to choose 8888.
        for (int i = 0; i < (1 << image->depth) && !translucent; ++i)
            translucent = image->palette[4 * i + 3] != 255;
    }
    std::uint32_t colour = translucent ? reRASTERFORMAT8888 : reRASTERFORMAT888;
    if ((image->depth == 4 || image->depth == 8) && testDevice().palettedTextures)
        return reRASTERFORMATPAL8 | colour;
    return colour;
}

// Halves until the device limit is met, then rounds down to a power of two if asked. With a limit
// of 4096, 5000 becomes 2500, and then 2048 with powerOfTwoTextures set. The limit is held to at
// least 1 so that the halving loop ends.
std::int32_t fitSize(std::int32_t size)
{
    std::int32_t limit = std::max(1, testDevice().maxTextureSize);
    while (size > limit)
        size = std::max(1, size / 2);
    if (testDevice().powerOfTwoTextures) {
        std::int32_t p = 1;
        while (p * 2 <= size)
            p *= 2;
        size = p;
    }
    return size;
}

// The palette bits are tested first because a palettised format also carries a colour layout,
// which describes the palette entries and not the pixels. PAL4 gives 8 as well, since indices are
// stored one to a byte.
std::int32_t depthOf(std::uint32_t format)
{
    if (format & (reRASTERFORMATPAL4 | reRASTERFORMATPAL8))
        return 8;
    switch ((format & reRASTERFORMATPIXELMASK) >> 8) {
    case 1: case 2: case 3: case 7: case 0xA: return 16;
    case 4: return 8;
    default: return 32;
    }
}

std::uint32_t readLittle(const std::uint8_t* p)
{
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

bool testStdImageFromRaster(void* out, void* in, std::int32_t integer)
{
    auto* image = static_cast<Image*>(out);
    auto* r = static_cast<Raster*>(in);
    if (!testRecordRasterCall(rasterStdImageFromRaster, r, integer))
        return false;
    bool lockedHere = false;
    // A read lock the caller already holds is used as it stands, so the level read is the one the
    // caller locked. Otherwise level 0 is locked here, and lockedHere makes sure that only this
    // lock is released below.
    if (!(r->privateFlags & rasterPrivateLockedRead)) {
        if (!rasterLockPixels(r, 0, rasterLockRead))
            return false;
        lockedHere = true;
    }
    // Sizes must match exactly, as nothing is resampled in this direction. The checks come first
    // so that readLevel never runs on an image without pixels.
    bool ok = image->pixels && image->width == r->width && image->height == r->height && readLevel(image, r);
    if (!ok)
        errorPostCode(0, errorDepthUnsupported);
    if (lockedHere)
        rasterUnlockPixels(r);
    return ok;
}

bool testStdRasterFromImage(void* out, void* in, std::int32_t integer)
{
    auto* r = static_cast<Raster*>(out);
    auto* image = static_cast<Image*>(in);
    if (!testRecordRasterCall(rasterStdRasterFromImage, r, integer))
        return false;
    bool lockedHere = false;
    if (!(r->privateFlags & rasterPrivateLockedWrite)) {
        if (!rasterLockPixels(r, 0, rasterLockWrite | 4))
            return false;
        lockedHere = true;
    }
    const Image* source = image;
    Image* fitted = nullptr;
    // When the sizes match, source stays the caller's image. Otherwise it is a temporary copy
    // owned by this function and destroyed below, whether or not the write succeeds. A null copy
    // is reported with the same depth error as a failed conversion.
    if (image->width != r->width || image->height != r->height) {
        fitted = imageCreateResampled(image, r->width, r->height);
        source = fitted;
    }
    bool ok = source && writeLevel(r, source);
    if (!ok)
        errorPostCode(0, errorDepthUnsupported);
    if (fitted)
        imageDestroy(fitted);
    // The unlock has to follow the write, because unlocking level 0 of an automatic-mip-map raster
    // builds the other levels from what is there.
    if (lockedHere)
        rasterUnlockPixels(r);
    return ok;
}

// The integer packs the raster type and the wanted format flags together. The answer goes into the
// record's fields alone; no pixels are allocated.
bool testStdFindImageFormat(void* out, void* in, std::int32_t integer)
{
    auto* record = static_cast<Raster*>(out);
    auto* image = static_cast<Image*>(in);
    if (!testRecordRasterCall(rasterStdFindImageFormat, record, integer))
        return false;
    auto flags = static_cast<std::uint32_t>(integer);
    std::uint32_t type = flags & reRASTERTYPEMASK;
    constexpr std::uint32_t mipBits = reRASTERFORMATMIPMAP | reRASTERFORMATAUTOMIPMAP;
    std::uint32_t format;
    record->width = image->width;
    record->height = image->height;
    switch (type) {
    case reRASTERTYPENORMAL:
        format = chooseFormat(image) | (flags & ~mipBits & ~reRASTERTYPEMASK & ~0xFFu);
        break;
    case reRASTERTYPETEXTURE:
    case reRASTERTYPECAMERATEXTURE:
        // Textures keep just the mip-map bits of the request; the colour layout comes from the
        // image.
        format = chooseFormat(image) | (flags & mipBits);
        break;
    case reRASTERTYPEZBUFFER:
    case reRASTERTYPECAMERA:
        // Depth and camera rasters take the requested format without looking at the image, and
        // their size is not fitted to the texture limits below.
        format = flags & ~0xFFu;
        break;
    default:
        errorPostCode(0, errorFormatUnsupported);
        return false;
    }
    if (type != reRASTERTYPEZBUFFER && type != reRASTERTYPECAMERA) {
        record->width = fitSize(record->width);
        record->height = fitSize(record->height);
    }
    // Without mip-maps both bits go, since the automatic bit means nothing alone. Without
    // automatic ones only that bit goes, and the levels can still be filled by hand.
    if (!testDevice().mipmaps)
        format &= ~mipBits;
    if (!testDevice().autoMipmaps)
        format &= ~reRASTERFORMATAUTOMIPMAP;
    record->type = static_cast<std::uint8_t>(type);
    record->format = static_cast<std::uint8_t>(format >> 8);
    record->depth = depthOf(format);
    record->stride = 0;
    return true;
}

// The slots are used against their names: out carries the stream to read from, and in points to
// where the new texture is stored. That pointer is nulled before reading starts, so later failures
// leave null there.
bool testStdNativeTextureRead(void* out, void* in, std::int32_t integer)
{
    auto* stream = static_cast<Stream*>(out);
    auto** result = static_cast<Texture**>(in);
    if (!testRecordRasterCall(textureStdNativeRead, nullptr, integer) || !stream || !result)
        return false;
    *result = nullptr;
    std::uint32_t length, version;
    if (!streamSeekChunk(stream, chunkStruct, &length, &version))
        return false;
    std::uint8_t header[testNativeHeaderSize];
    if (length < sizeof header || streamReadBytes(stream, header, sizeof header) != sizeof header ||
        readLittle(header) != testNativePlatform)
        return false;
    // The sizes follow platform, filter and two 32-byte names: 4 + 4 + 32 + 32 = 72.
    std::uint32_t width = readLittle(header + 72);
    std::uint32_t height = readLittle(header + 76);
    auto limit = static_cast<std::uint32_t>(testDevice().maxTextureSize);
    // The chunk must hold exactly the header and the pixels, so a 2 x 2 texture needs 80 + 16 = 96
    // bytes. This is settled before a raster is created, so these failures have nothing to undo.
    if (width == 0 || height == 0 || width > limit || height > limit ||
        length - sizeof header != 4 * width * height)
        return false;
    Raster* raster = rasterCreate(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), 32,
                                  reRASTERTYPETEXTURE | reRASTERFORMAT8888);
    if (!raster)
        return false;
    bool ok = rasterLockPixels(raster, 0, rasterLockWrite) != nullptr;
    for (std::uint32_t y = 0; ok && y < height; ++y) {
        for (std::uint32_t x = 0; ok && x < width; ++x) {
            Colour c;
            ok = streamReadBytes(stream, c.data(), 4) == 4;
            // Layout 5 falls to pack's default case, so the stream's red, green, blue, alpha lands
            // in memory as blue, green, red, alpha.
            writePixel(raster->pixels + y * static_cast<std::uint32_t>(raster->stride) + 4 * x, 4, pack(c, 5));
        }
    }
    // Tests the pixel pointer and not ok, so the raster is also unlocked after a short read.
    if (raster->pixels)
        rasterUnlockPixels(raster);
    // The raster is this function's to destroy until textureCreate succeeds.
    Texture* texture = ok ? textureCreate(raster) : nullptr;
    if (!texture) {
        rasterDestroy(raster);
        return false;
    }
    texture->filterAddressing = readLittle(header + 4) & 0xFFFF;
    // The extra zero byte ends a name that fills its whole field. The second copy overwrites all
    // the bytes before it, so nothing of the first name remains.
    char name[textureNameSize + 1] = {};
    std::memcpy(name, header + 8, textureNameSize);
    textureSetName(texture, name);
    std::memcpy(name, header + 40, textureNameSize);
    textureSetMaskName(texture, name);
    *result = texture;
    return true;
}
