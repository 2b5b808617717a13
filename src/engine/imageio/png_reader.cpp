#include "engine/imageio/png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"

// Everything between setjmp and the end of the read is plain data: a libpng
// error longjmps back over these frames, so nothing here may need a
// destructor.

namespace {

constexpr std::uint32_t hintPng = 0x3010D;

// No block libpng needs for a picture within the read limits comes near this:
// its largest is a row of 16-bit RGBA samples. Asking for more means a chunk
// length that the file made up.
constexpr png_alloc_size_t largestPngBlock = 16u << 20;
// Ancillary chunks (text, profiles, palettes of suggestions) are kept in
// memory whole; this is their limit, after decompression too.
constexpr png_alloc_size_t largestChunk = 4u << 20;

void fail(std::uint32_t code)
{
    errorPostCode(pngReaderModuleId, code);
}

png_voidp pngMalloc(png_structp, png_alloc_size_t size)
{
    if (size > largestPngBlock)
        return nullptr;
    return engineAlloc(size, hintPng);
}

void pngFree(png_structp, png_voidp pointer)
{
    engineFree(pointer);
}

// A short read is an error here, not left for libpng's chunk checks to find
// in an unfilled buffer.
void pngReadData(png_structp png, png_bytep buffer, png_size_t length)
{
    auto* stream = static_cast<Stream*>(png_get_io_ptr(png));
    if (!stream)
        png_error(png, nullptr);
    if (streamReadBytes(stream, buffer, length) != length)
        png_error(png, "read error");
}

// The depth a colour type becomes, after asking libpng for the
// transformations that give it; 0 for a colour type outside the table.
std::int32_t chooseDepth(png_structp png, int colourType, int bitDepth)
{
    png_set_strip_16(png);
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        if (bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        return 8;
    case PNG_COLOR_TYPE_RGB:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        return 32;
    case PNG_COLOR_TYPE_PALETTE:
        if (bitDepth < 8) {
            png_set_packing(png);
            return 4;
        }
        return 8;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(png);
        return 32;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 32;
    default:
        return 0;
    }
}

// A grey ramp, then the file's colours over the first entries, then the
// alphas of tRNS for palette pictures.
void buildPalette(png_structp png, png_infop info, Image* image, int colourType)
{
    int entries = 1 << image->depth;
    for (int i = 0; i < entries; ++i) {
        std::uint8_t* p = image->palette + 4 * i;
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(i);
        p[3] = 255;
    }
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_valid(png, info, PNG_INFO_PLTE) && png_get_PLTE(png, info, &colours, &count) && colours) {
        for (int i = 0; i < count && i < entries; ++i) {
            image->palette[4 * i] = colours[i].red;
            image->palette[4 * i + 1] = colours[i].green;
            image->palette[4 * i + 2] = colours[i].blue;
        }
    }
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS) &&
        png_get_tRNS(png, info, &alphas, &alphaCount, nullptr) && alphas) {
        for (int i = 0; i < alphaCount && i < entries; ++i)
            image->palette[4 * i + 3] = alphas[i];
    }
}

struct PngRead {
    png_structp png;
    png_infop info;
    Stream* stream;
    // Changed after setjmp and read after a longjmp: volatile.
    Image* volatile image;
    png_bytep* volatile rows;
};

void release(PngRead* r, bool destroyImage)
{
    engineFree(r->rows);
    r->rows = nullptr;
    png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr, nullptr);
    streamClose(r->stream, nullptr);
    if (destroyImage && r->image)
        imageDestroy(r->image);
}

}  // namespace

Image* imageReadPng(const char* fileName)
{
    if (!fileName) {
        fail(errorNullArgument);
        return nullptr;
    }
    PngRead r{};
    r.stream = streamOpen(streamTypeFileName, streamAccessRead, fileName);
    if (!r.stream)
        return nullptr;
    // libpng accepts only its own version string from a caller.
    r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr, pngMalloc, pngFree);
    if (!r.png) {
        streamClose(r.stream, nullptr);
        fail(errorOutOfMemory);
        return nullptr;
    }
    r.info = png_create_info_struct(r.png);
    if (!r.info) {
        release(&r, false);
        fail(errorOutOfMemory);
        return nullptr;
    }
    if (setjmp(png_jmpbuf(r.png))) {
        fail(errorReadFailed);
        release(&r, true);
        return nullptr;
    }

    png_set_read_fn(r.png, r.stream, pngReadData);
    // libpng passes over some damage with a warning (an over-long ancillary
    // chunk among them) after allocating what the chunk claims: make every
    // such warning an error, and bound what one chunk may claim.
    png_set_benign_errors(r.png, 0);
    png_set_chunk_malloc_max(r.png, largestChunk);
    png_set_chunk_cache_max(r.png, 256);
    png_set_user_limits(r.png, imageMaxReadDimension, imageMaxReadDimension);
    png_read_info(r.png, r.info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    std::int32_t depth = chooseDepth(r.png, colourType, bitDepth);
    if (depth == 0 || width < 1 || height < 1 || width > static_cast<png_uint_32>(imageMaxReadDimension) ||
        height > static_cast<png_uint_32>(imageMaxReadDimension) ||
        std::int64_t{width} * height > imageMaxReadPixels) {
        fail(errorBadImageDepth);
        release(&r, false);
        return nullptr;
    }

    Image* image = imageCreate(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), depth);
    if (!image) {
        release(&r, false);
        return nullptr;
    }
    r.image = image;
    if (!imageAllocatePixels(image)) {
        release(&r, true);
        return nullptr;
    }
    auto** rows = static_cast<png_bytep*>(engineAlloc(sizeof(png_bytep) * height, hintPng));
    if (!rows) {
        fail(errorOutOfMemory);
        imageFreePixels(image);
        release(&r, true);
        return nullptr;
    }
    r.rows = rows;
    for (png_uint_32 i = 0; i < height; ++i)
        rows[i] = image->pixels + static_cast<std::size_t>(i) * static_cast<std::size_t>(image->stride);
    if (depth != 32)
        buildPalette(r.png, r.info, image, colourType);

    png_read_image(r.png, rows);
    png_read_end(r.png, nullptr);
    release(&r, false);
    return image;
}
