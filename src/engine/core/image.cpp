/*
 * Creates, loads, converts, masks, gamma-corrects and resamples images. An image is a free-list
 * entry plus, once allocated, one block holding its pixels and then its palette; a flag tells
 * whether the image owns that block. Loading picks a registered reader by file extension and tries
 * it on each entry of the search path until it yields an image. The search path, format list,
 * gamma table and a growing scratch buffer are shared through the module's engine data, so the
 * module must be open first. Candidate file names live in that scratch buffer, and a later request
 * for a larger one may move it.
 */
#include "engine/core/image.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/core/engine.h"
#include "engine/core/file.h"
#include "engine/core/error.h"
#include "engine/core/modules.h"

namespace {

constexpr std::uint32_t hintImage = 0x30406;
constexpr std::uint32_t hintModule = 0x40406;
constexpr std::uint32_t hintScratch = 0x10406;
constexpr std::size_t initialBufferSize = 256;
constexpr std::uint32_t entriesPerBlock = 128;

std::int32_t moduleOffset = -1;
// While this is zero moduleData returns null, which the functions using it take to mean that the
// module is closed.
std::int32_t moduleOpens = 0;

ImageModuleData* moduleData()
{
    if (moduleOpens <= 0)
        return nullptr;
    return static_cast<ImageModuleData*>(renderEnginePluginData(moduleOffset));
}

void fail(std::uint32_t code)
{
    errorPostCode(imageModuleId, code);
}

bool palettised(std::int32_t depth)
{
    return depth == 4 || depth == 8;
}

std::size_t paletteBytes(std::int32_t depth)
{
    // Four bytes for each of 2^depth entries: 64 bytes at depth 4 and 1024 at depth 8. Other
    // depths have no palette.
    return palettised(depth) ? std::size_t{4} << depth : 0;
}

std::size_t rowBytes(const Image* image)
{
    // The bytes of a row without its padding. Depth is rounded up to whole bytes per pixel, so a
    // 4-bit pixel takes a full byte: 10 pixels need 10 bytes at depth 4 and 30 at depth 24.
    return static_cast<std::size_t>((image->depth + 7) / 8) * static_cast<std::size_t>(image->width);
}

std::uint8_t* rowOf(const Image* image, std::int32_t y)
{
    return image->pixels + static_cast<std::ptrdiff_t>(y) * image->stride;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool asciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "." and at most 18 characters of the extension, in one case.
void buildKey(char* key, const char* extension, char (*toCase)(char))
{
    key[0] = '.';
    int n = 0;
    // Stopping two short of the key size leaves room for the dot and the terminator; a longer
    // extension is cut.
    for (; n < imageFormatKeySize - 2 && extension[n]; ++n)
        key[n + 1] = toCase(extension[n]);
    key[n + 1] = '\0';
}

// The last "." after the last ":", "/" and "\"; null when there is none.
const char* findExtension(const char* name)
{
    const char* tail = name;
    // Each pass moves tail beyond the last separator of one kind, so a dot in a directory name is
    // not mistaken for an extension: "C:/a.b/readme" is reduced to "readme" and gives null.
    for (const char* separators = ":/\\"; *separators; ++separators)
        if (const char* at = std::strrchr(tail, *separators))
            tail = at + 1;
    return std::strrchr(tail, '.');
}

std::uint8_t channelByte(float value)
{
    float scaled = value * 255.0f + 0.5f;
    // The negated test also sends NaN to 0, which a plain "<= 0" would let through to the cast.
    // Rounding is to nearest: 0.5 gives 127.5 + 0.5 = 128.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(scaled);
}

// One step of the resampler's 16.16 walk, never further than the source
// reaches: a step rounded up in single precision would run past the last
// pixel.
std::int64_t resampleStep(std::int32_t sourceSize, std::int32_t destinationSize)
{
    // For 1000 pixels to 3 the true step is 21845333.33, which single precision rounds to
    // 21845334. Three such steps reach 65536002, past the source's end at 65536000, so the integer
    // quotient 21845333 is used.
    auto step = static_cast<std::int64_t>(
        static_cast<float>(static_cast<double>(sourceSize) / destinationSize * 65536.0));
    std::int64_t exact = (static_cast<std::int64_t>(sourceSize) << 16) / destinationSize;
    if (step > exact)
        step = exact;
    // A step of 0 would never advance and would give empty spans, so the least is 1.
    return step < 1 ? 1 : step;
}

// The weights of the source columns (or rows) that the span [a, b] in 16.16
// covers: first, whole ones between, last; the divisor is the span's length.
struct SpanWeights {
    std::int32_t first;
    std::int32_t last;
    float firstWeight;
    float lastWeight;
    float divisor;
};

SpanWeights spanWeights(std::int64_t a, std::int64_t b, std::int32_t limit)
{
    SpanWeights w;
    std::int64_t first = a >> 16, last = b >> 16;
    // The span lies inside one source pixel, as happens when enlarging. Weight and divisor are
    // both 1, so the pixel's value passes through unchanged.
    if (first == last) {
        w.first = w.last = static_cast<std::int32_t>(first < limit ? first : limit - 1);
        w.firstWeight = w.lastWeight = 1.0f;
        w.divisor = 1.0f;
        return w;
    }
    // Example: a = 98304 (1.5) and b = 196607 (just under 3). The next boundary is 131072, so
    // pixel 1 weighs 0.5 and pixel 2 weighs 0.99998. Their sum, 1.49998, equals the divisor, which
    // keeps the average free of brightening or darkening.
    std::int64_t nextBoundary = (a & ~std::int64_t{0xFFFF}) + 65536;
    w.first = static_cast<std::int32_t>(first < limit ? first : limit - 1);
    w.last = static_cast<std::int32_t>(last < limit ? last : limit - 1);
    w.firstWeight = static_cast<float>(nextBoundary - a) / 65536.0f;
    w.lastWeight = static_cast<float>(b - (last << 16)) / 65536.0f;
    w.divisor = static_cast<float>(b - a) / 65536.0f;
    return w;
}

float spanWeight(const SpanWeights& w, std::int32_t index)
{
    if (index == w.first)
        return w.firstWeight;
    if (index == w.last)
        return w.lastWeight;
    return 1.0f;
}

}  // namespace

// imageModuleOpen reads the size from here when it creates the image free list, so the size must
// be final before the module opens.
PluginRegistry imageRegistry{sizeof(Image), sizeof(Image), 0, nullptr, nullptr};

// Acquires two free lists and two buffers in turn. Each failure releases what was acquired before
// it, so a null result leaves no allocation behind.
void* imageModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<ImageModuleData*>(renderEnginePluginData(offset));
    if (!data)
        return nullptr;
    data->images = freeListCreate(static_cast<std::uint32_t>(imageRegistry.size), entriesPerBlock, 8, 1, hintModule);
    if (!data->images)
        return nullptr;
    data->formats = freeListCreate(sizeof(ImageFormat), entriesPerBlock, alignof(ImageFormat), 1, hintModule);
    if (!data->formats) {
        freeListDestroy(data->images);
        return nullptr;
    }
    data->path = static_cast<char*>(engineAlloc(initialBufferSize, hintModule));
    if (!data->path) {
        freeListDestroy(data->formats);
        freeListDestroy(data->images);
        return nullptr;
    }
    data->path[0] = '\0';
    data->pathSize = initialBufferSize;

    // The offset and the open count must be set before imageSetGamma, which reaches the table
    // through moduleData and would otherwise do nothing. A gamma of 1 fills the table with the
    // identity.
    moduleOffset = offset;
    ++moduleOpens;
    imageSetGamma(1.0f);

    data->formatList = nullptr;
    data->scratch = static_cast<char*>(engineAlloc(initialBufferSize, hintModule));
    if (!data->scratch) {
        // Takes the count back so that moduleData does not hand out a block whose buffers are
        // being freed.
        --moduleOpens;
        engineFree(data->path);
        freeListDestroy(data->formats);
        freeListDestroy(data->images);
        return nullptr;
    }
    data->scratchSize = initialBufferSize;
    return instance;
}

void* imageModuleClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<ImageModuleData*>(renderEnginePluginData(offset));
    if (data) {
        engineFree(data->scratch);
        engineFree(data->path);
        data->scratch = data->path = nullptr;
        data->scratchSize = data->pathSize = 0;
        // Entries go back one by one: with every entry allocated singly,
        // destroying the list alone would not free them.
        while (ImageFormat* format = data->formatList) {
            data->formatList = format->next;
            renderEngine->freeListFreeFunc(data->formats, format);
        }
        freeListDestroy(data->formats);
        freeListDestroy(data->images);
        data->formats = data->images = nullptr;
        data->formatList = nullptr;
    }
    // The guard keeps a close without a matching open from driving the count negative.
    if (moduleOpens > 0)
        --moduleOpens;
    return instance;
}

// Rounds the row up to a multiple of four bytes: 5 pixels at depth 24 take 15 bytes and give a
// stride of 16. The sum is done in 64 bits so that a result too large for 32 bits is caught and
// reported as -1, as are a negative width and a depth of zero or less.
std::int32_t imageStrideFor(std::int32_t width, std::int32_t depth)
{
    if (width < 0 || depth <= 0)
        return -1;
    std::int64_t stride = (static_cast<std::int64_t>((depth + 7) / 8) * width + 3) & ~std::int64_t{3};
    return stride > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(stride);
}

// Makes only the header. The pixels stay null and the stride 0 until imageAllocatePixels or a
// caller fills them in.
Image* imageCreate(std::int32_t width, std::int32_t height, std::int32_t depth)
{
    ImageModuleData* data = moduleData();
    auto* image = data ? static_cast<Image*>(renderEngine->freeListAllocFunc(data->images, hintImage)) : nullptr;
    if (!image) {
        fail(errorOutOfMemory);
        return nullptr;
    }
    image->flags = 0;
    image->width = width;
    image->height = height;
    image->depth = depth;
    image->stride = 0;
    image->pixels = nullptr;
    image->palette = nullptr;
    // When a plug-in refuses, the entry goes straight back to the free list instead of through
    // imageDestroy, which would run the plug-in destructors as well.
    if (!pluginRegistryConstructObject(&imageRegistry, image)) {
        renderEngine->freeListFreeFunc(data->images, image);
        return nullptr;
    }
    return image;
}

bool imageDestroy(Image* image)
{
    ImageModuleData* data = moduleData();
    if (!image || !data) {
        fail(errorNullArgument);
        return false;
    }
    // Plug-in destructors run after the pixels are gone but before the entry is returned, so they
    // see a valid header with null pixels.
    imageFreePixels(image);
    pluginRegistryDestructObject(&imageRegistry, image);
    renderEngine->freeListFreeFunc(data->images, image);
    return true;
}

Image* imageAllocatePixels(Image* image)
{
    if (!image) {
        fail(errorNullArgument);
        return nullptr;
    }
    std::int32_t stride = imageStrideFor(image->width, image->depth);
    if (stride < 0 || image->height < 0) {
        fail(errorOutOfMemory);
        return nullptr;
    }
    std::size_t pixelBytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(image->height);
    // Pixels and palette share one block: a 10 by 4 image at depth 8 has stride 12, so 48 pixel
    // bytes are followed by 1024 palette bytes. Freeing the pixel pointer therefore frees the
    // palette too. The old block is released only after this succeeds, so a failure leaves the
    // image unchanged.
    auto* block = static_cast<std::uint8_t*>(engineAlloc(pixelBytes + paletteBytes(image->depth), hintImage));
    if (!block) {
        fail(errorOutOfMemory);
        return nullptr;
    }
    // A block the image already owned would otherwise be lost.
    imageFreePixels(image);
    image->stride = stride;
    image->pixels = block;
    image->palette = palettised(image->depth) ? block + pixelBytes : nullptr;
    image->flags |= imageFlagOwnsPixels;
    return image;
}

Image* imageFreePixels(Image* image)
{
    if (!image)
        return nullptr;
    // Pixels supplied by a caller are merely forgotten; freeing them remains the caller's
    // business.
    if (image->flags & imageFlagOwnsPixels)
        engineFree(image->pixels);
    image->pixels = nullptr;
    image->palette = nullptr;
    image->flags &= ~imageFlagOwnsPixels;
    return image;
}

// Copies between images of equal size whose pixels already exist. Allowed are equal depths, 4 to
// 8, and 4 or 8 to 32 through the source's palette; anything else is refused before a byte is
// written.
Image* imageCopy(Image* destination, const Image* source)
{
    if (!destination || !source || !destination->pixels || !source->pixels) {
        fail(errorNullArgument);
        return nullptr;
    }
    if (destination->width != source->width || destination->height != source->height) {
        fail(errorSizeMismatch);
        return nullptr;
    }
    std::int32_t from = source->depth, to = destination->depth;
    bool widen = palettised(from) && to == 32;
    if (!(from == to || (from == 4 && to == 8) || widen)) {
        fail(errorBadImageDepth);
        return nullptr;
    }
    if (widen && !source->palette) {
        fail(errorNullArgument);
        return nullptr;
    }

    if (from == to) {
        if (destination->palette && source->palette && from <= 8)
            std::memmove(destination->palette, source->palette, paletteBytes(from));
        // Rows are copied one at a time without padding, because the two strides may differ.
        std::size_t bytes = rowBytes(source);
        for (std::int32_t y = 0; y < destination->height; ++y)
            std::memmove(rowOf(destination, y), rowOf(source, y), bytes);
    } else if (to == 8) {
        for (std::int32_t y = 0; y < destination->height; ++y) {
            const std::uint8_t* s = rowOf(source, y);
            std::uint8_t* d = rowOf(destination, y);
            for (std::int32_t x = 0; x < destination->width; ++x)
                d[x] = static_cast<std::uint8_t>(imagePaletteIndex(s[x], 4));
        }
    } else {
        // Each index is replaced by its four-byte palette entry, so the result needs no palette of
        // its own.
        for (std::int32_t y = 0; y < destination->height; ++y) {
            const std::uint8_t* s = rowOf(source, y);
            std::uint8_t* d = rowOf(destination, y);
            for (std::int32_t x = 0; x < destination->width; ++x)
                std::memcpy(d + 4 * x, source->palette + 4 * imagePaletteIndex(s[x], from), 4);
        }
    }
    // The gamma bit follows the source, set or cleared, while the destination's other flags stay,
    // above all the one for owning its pixels.
    destination->flags = (destination->flags & ~imageFlagGammaCorrected) | (source->flags & imageFlagGammaCorrected);
    return destination;
}

// Writes the largest of the first three channels into the fourth: (10, 200, 30) gets alpha 200. A
// palettised image has just its palette changed, which covers all its pixels. Images of other
// depths come back untouched.
Image* imageMakeMask(Image* image)
{
    if (!image)
        return nullptr;
    auto brightnessToAlpha = [](std::uint8_t* c) {
        std::uint8_t m = c[0] > c[1] ? c[0] : c[1];
        c[3] = m > c[2] ? m : c[2];
    };
    if (palettised(image->depth) && image->palette) {
        for (std::int32_t i = 0; i < (1 << image->depth); ++i)
            brightnessToAlpha(image->palette + 4 * i);
    } else if (image->depth == 32 && image->pixels) {
        for (std::int32_t y = 0; y < image->height; ++y) {
            std::uint8_t* p = rowOf(image, y);
            for (std::int32_t x = 0; x < image->width; ++x)
                brightnessToAlpha(p + 4 * x);
        }
    }
    return image;
}

Image* imageApplyMask(Image* image, const Image* mask)
{
    if (!image || !mask || !image->pixels || !mask->pixels) {
        fail(errorNullArgument);
        return nullptr;
    }
    if (image->width != mask->width || image->height != mask->height) {
        fail(errorSizeMismatch);
        return nullptr;
    }
    if (palettised(image->depth)) {
        // Widened into a new block first, so a failure leaves the image as it was.
        Image* wide = imageCreate(image->width, image->height, 32);
        if (!wide)
            return nullptr;
        if (!imageAllocatePixels(wide) || !imageCopy(wide, image)) {
            imageDestroy(wide);
            return nullptr;
        }
        // The palette was needed by the copy above, so the old block can go only now. The image
        // then takes over the wide copy's block.
        imageFreePixels(image);
        image->depth = 32;
        image->stride = wide->stride;
        image->pixels = wide->pixels;
        image->palette = nullptr;
        image->flags |= imageFlagOwnsPixels;
        // The temporary must give up the block before it is destroyed, or the image would be left
        // pointing at freed pixels.
        wide->pixels = nullptr;
        wide->flags &= ~imageFlagOwnsPixels;
        imageDestroy(wide);
    } else if (image->depth != 32) {
        fail(errorBadImageDepth);
        return nullptr;
    }

    // Only the alpha byte is taken from the mask, through its palette or directly at depth 32.
    // With a mask of another depth the image keeps the alpha it has.
    if (palettised(mask->depth) && mask->palette) {
        for (std::int32_t y = 0; y < image->height; ++y) {
            std::uint8_t* d = rowOf(image, y);
            const std::uint8_t* m = rowOf(mask, y);
            for (std::int32_t x = 0; x < image->width; ++x)
                d[4 * x + 3] = mask->palette[4 * imagePaletteIndex(m[x], mask->depth) + 3];
        }
    } else if (mask->depth == 32) {
        for (std::int32_t y = 0; y < image->height; ++y) {
            std::uint8_t* d = rowOf(image, y);
            const std::uint8_t* m = rowOf(mask, y);
            for (std::int32_t x = 0; x < image->width; ++x)
                d[4 * x + 3] = m[4 * x + 3];
        }
    }
    return image;
}

// Rebuilds the lookup table used by imageGammaCorrect; images already corrected are not affected.
// With the module closed it does nothing and still returns true.
bool imageSetGamma(float gamma)
{
    ImageModuleData* data = moduleData();
    if (!data)
        return true;
    data->gamma = gamma;
    data->gammaTable[0] = 0;
    // Each entry is (i / 255) raised to 1 / gamma, scaled back to a byte and rounded. With gamma
    // 2, entry 64 is the square root of 0.251, about 0.501, which becomes 128. Entry 0 is set
    // outright and stays 0.
    float inverse = 1.0f / gamma;
    for (int i = 1; i < 256; ++i) {
        float x = static_cast<float>(i) * 0.003921569f;
        auto value = static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(inverse)) * 255.0 + 0.5);
        // Any gamma gives a table of bytes: values outside are clamped.
        data->gammaTable[i] = !(value > 0.0f) ? 0 : value >= 255.0f ? 255 : static_cast<std::uint8_t>(value);
    }
    return true;
}

// Maps the first three channels through the table and leaves the fourth alone. Palettised images
// need only a palette, as their indices do not change. The flag is set at the end but not tested,
// so a second call applies the table again.
Image* imageGammaCorrect(Image* image)
{
    ImageModuleData* data = moduleData();
    if (!image || !data) {
        fail(errorNullArgument);
        return nullptr;
    }
    const std::uint8_t* table = data->gammaTable;
    auto correct = [table](std::uint8_t* c) {
        c[0] = table[c[0]];
        c[1] = table[c[1]];
        c[2] = table[c[2]];
    };
    if (palettised(image->depth)) {
        if (!image->palette) {
            fail(errorNullArgument);
            return nullptr;
        }
        for (std::int32_t i = 0; i < (1 << image->depth); ++i)
            correct(image->palette + 4 * i);
    } else if (image->depth == 32) {
        if (!image->pixels) {
            fail(errorNullArgument);
            return nullptr;
        }
        for (std::int32_t y = 0; y < image->height; ++y) {
            std::uint8_t* p = rowOf(image, y);
            for (std::int32_t x = 0; x < image->width; ++x)
                correct(p + 4 * x);
        }
    } else {
        fail(errorBadImageFormat);
        return nullptr;
    }
    image->flags |= imageFlagGammaCorrected;
    return image;
}

const char* imageSetPath(const char* path)
{
    ImageModuleData* data = moduleData();
    if (!path || !data) {
        fail(errorNullArgument);
        return nullptr;
    }
    std::size_t length = std::strlen(path) + 1;
    // The length includes the terminator. The buffer only grows, and a failed growth keeps the old
    // path in place.
    if (length > data->pathSize) {
        auto* grown = static_cast<char*>(engineRealloc(data->path, length, hintModule | memoryHintResize));
        if (!grown) {
            fail(errorOutOfMemory);
            return nullptr;
        }
        data->path = grown;
        data->pathSize = length;
    }
    // The argument may be the pointer from imageGetPath. Such a string already fits, so the buffer
    // is not reallocated under it, and memmove allows the overlap.
    std::memmove(data->path, path, length);
    return path;
}

const char* imageGetPath()
{
    ImageModuleData* data = moduleData();
    // This is the module's own buffer: a later imageSetPath overwrites it and may move it.
    return data ? data->path : nullptr;
}

// Formats are found by their lower-case key, so "BMP" and "bmp" share an entry. Registering again
// replaces only the callbacks that are not null, which lets a reader and a writer be added by
// separate calls.
bool imageRegisterFormat(const char* extension, ImageReader reader, ImageWriter writer)
{
    ImageModuleData* data = moduleData();
    if (!extension || !data) {
        fail(errorNullArgument);
        return false;
    }
    char lower[imageFormatKeySize];
    buildKey(lower, extension, asciiLower);
    ImageFormat* entry = data->formatList;
    while (entry && std::strcmp(entry->lowerKey, lower) != 0)
        entry = entry->next;
    if (!entry) {
        entry = static_cast<ImageFormat*>(renderEngine->freeListAllocFunc(data->formats, hintModule));
        if (!entry)
            return false;
        std::memcpy(entry->lowerKey, lower, sizeof lower);
        buildKey(entry->upperKey, extension, asciiUpper);
        entry->reader = nullptr;
        entry->writer = nullptr;
        // New entries go to the head, so the latest format is tried first by
        // imageFindFileExtension.
        entry->next = data->formatList;
        data->formatList = entry;
    }
    if (reader)
        entry->reader = reader;
    if (writer)
        entry->writer = writer;
    return true;
}

// Returns the one shared buffer with room for at least size bytes. It grows to the exact size
// asked for and does not shrink: after a request for 600, one for 300 gets the same memory.
// Pointers from earlier calls must not be used once a larger request has been made.
char* imageGetScratchBuffer(std::size_t size)
{
    ImageModuleData* data = moduleData();
    if (!data)
        return nullptr;
    if (size > data->scratchSize || !data->scratch) {
        auto* grown = static_cast<char*>(engineRealloc(data->scratch, size, hintModule | memoryHintResize));
        if (!grown) {
            fail(errorOutOfMemory);
            return nullptr;
        }
        data->scratch = grown;
        data->scratchSize = size;
    }
    return data->scratch;
}

// Offers the callback one candidate name per path entry until it returns false or the entries run
// out. The spare bytes after the name let the callback append to it in place.
void imagePathSearch(const char* name, std::size_t spare, ImagePathCallback callback, void* callbackData)
{
    ImageModuleData* data = moduleData();
    if (!name || !callback || !data)
        return;
    std::size_t nameLength = std::strlen(name);
    // An absolute name, or an empty search path, gives a single attempt with the name as it
    // stands.
    if (isAbsolutePath(name) || data->path[0] == '\0') {
        char* candidate = imageGetScratchBuffer(nameLength + spare + 1);
        if (!candidate)
            return;
        std::memcpy(candidate, name, nameLength + 1);
        callback(candidate, callbackData);
        return;
    }
    // The path is read afresh for each entry: a callback may set a new one.
    std::size_t position = 0;
    for (;;) {
        const char* path = data->path;
        std::size_t pathLength = std::strlen(path);
        if (position >= pathLength)
            return;
        const char* entry = path + position;
        // Entry and name are joined with nothing between them, so an entry must end in its own
        // separator. For path "a/;b/" and name "x.bmp" the first candidate is "a/x.bmp"; position
        // then moves from 0 to 3 and gives "b/x.bmp", which has no ";" after it and ends the
        // search.
        const char* separator = std::strchr(entry, ';');
        std::size_t entryLength = separator ? static_cast<std::size_t>(separator - entry) : pathLength - position;
        char* candidate = imageGetScratchBuffer(entryLength + nameLength + spare + 1);
        if (!candidate)
            return;
        std::memcpy(candidate, entry, entryLength);
        std::memcpy(candidate + entryLength, name, nameLength + 1);
        if (!callback(candidate, callbackData) || !separator)
            return;
        position += entryLength + 1;
    }
}

bool isAbsolutePath(const char* path)
{
    // The && order matters: the second character is read only after the first proved to be a
    // letter, so an empty string is not read past its end.
    return path && (path[0] == '\\' || path[0] == '/' || (asciiLetter(path[0]) && path[1] == ':'));
}

bool imageFileExists(const char* fileName)
{
    // The file-system manager answers, through the file system the name's
    // device prefix chooses; with no manager open nothing exists.
    const RenderFileFuncs* files = renderEngineGetFileFunctions();
    return fileName && files->exists && files->exists(fileName);
}

Image* imageRead(const char* fileName)
{
    ImageModuleData* data = moduleData();
    if (!fileName || !data) {
        fail(errorNullArgument);
        return nullptr;
    }
    // The extension found here keeps its dot, as the registered keys do.
    const char* extension = findExtension(fileName);
    if (!extension)
        return nullptr;
    ImageFormat* format = data->formatList;
    // The extension must match in all lower or all upper case: ".bmp" and ".BMP" are found, ".Bmp"
    // is not.
    while (format && std::strcmp(format->lowerKey, extension) != 0 && std::strcmp(format->upperKey, extension) != 0)
        format = format->next;
    if (!format || !format->reader)
        return nullptr;

    // The lambda captures nothing so that it can serve as a plain callback; the reader goes in and
    // the image comes out through this record.
    struct Search {
        ImageReader reader;
        Image* image;
    } search{format->reader, nullptr};
    imagePathSearch(
        fileName, 5,
        [](char* candidate, void* p) {
            auto* s = static_cast<Search*>(p);
            // True means go on: a missing file, or one the reader fails on, moves the search to
            // the next path entry.
            if (!imageFileExists(candidate))
                return true;
            s->image = s->reader(candidate);
            return s->image == nullptr;
        },
        &search);
    return search.image;
}

// Takes a name without extension and returns the first registered key for which a file exists. All
// formats are tried in one path entry before the next entry is looked at. The result points into
// the format's entry, so it is valid only while the module stays open.
const char* imageFindFileExtension(const char* baseName)
{
    if (!moduleData() || !baseName)
        return nullptr;
    const char* found = nullptr;
    imagePathSearch(
        baseName, imageFormatKeySize,
        [](char* candidate, void* p) {
            auto* result = static_cast<const char**>(p);
            std::size_t length = std::strlen(candidate);
            for (ImageFormat* f = moduleData()->formatList; f; f = f->next) {
                for (const char* key : {f->lowerKey, f->upperKey}) {
                    // The key is written into the spare room and cut off again after the test, so
                    // the next key starts from the bare name.
                    std::strcpy(candidate + length, key);
                    bool exists = imageFileExists(candidate);
                    candidate[length] = '\0';
                    if (exists) {
                        *result = key;
                        return false;
                    }
                }
            }
            return true;
        },
        &found);
    return found;
}

// Gives the whole result or none: if the mask cannot be read or applied, the image is destroyed as
// well. A null or empty mask name returns the image as read.
Image* imageReadMasked(const char* fileName, const char* maskName)
{
    Image* image = imageRead(fileName);
    if (!image)
        return nullptr;
    if (!maskName || maskName[0] == '\0')
        return image;
    Image* mask = imageRead(maskName);
    if (!mask) {
        imageDestroy(image);
        return nullptr;
    }
    // The mask file's brightness becomes its alpha, which is the channel imageApplyMask copies.
    imageMakeMask(mask);
    if (!imageApplyMask(image, mask)) {
        imageDestroy(mask);
        imageDestroy(image);
        return nullptr;
    }
    imageDestroy(mask);
    return image;
}

// Gives each destination pixel the weighted average of the source area it covers, at depth 32 on
// both sides. Positions are 16.16 fixed point: halving 256 columns to 128 steps by 131072, which
// is two source pixels. When enlarging, a span inside one source pixel repeats that pixel, so
// there is no blending there.
Image* imageResample(Image* destination, const Image* source)
{
    if (!destination || !source || !destination->pixels || !source->pixels) {
        fail(errorNullArgument);
        return nullptr;
    }
    if (destination->depth != 32 || source->depth != 32) {
        fail(errorBadImageDepth);
        return nullptr;
    }
    destination->flags |= source->flags & imageFlagGammaCorrected;
    std::int32_t dw = destination->width, dh = destination->height;
    std::int32_t sw = source->width, sh = source->height;
    if (dw <= 0 || dh <= 0)
        return destination;
    if (sw <= 0 || sh <= 0) {
        fail(errorSizeMismatch);
        return nullptr;
    }
    std::int64_t xStep = resampleStep(sw, dw), yStep = resampleStep(sh, dh);

    // Sums of four channels per destination column for the row being made.
    auto* sums = static_cast<float*>(engineAlloc(sizeof(float) * 4 * static_cast<std::size_t>(dw), hintScratch));
    if (!sums) {
        fail(errorOutOfMemory);
        return nullptr;
    }
    std::int64_t y0 = 0;
    for (std::int32_t j = 0; j < dh; ++j, y0 += yStep) {
        // The span's end is inclusive, hence the -1: 0 to 131071 covers rows 0 and 1, while 131072
        // would also draw in row 2.
        SpanWeights rows = spanWeights(y0, y0 + yStep - 1, sh);
        // The buffer is reused for each destination row, so the previous row's sums must be
        // cleared.
        std::memset(sums, 0, sizeof(float) * 4 * static_cast<std::size_t>(dw));
        for (std::int32_t r = rows.first; r <= rows.last; ++r) {
            float rowWeight = spanWeight(rows, r);
            const std::uint8_t* row = rowOf(source, r);
            std::int64_t x0 = 0;
            for (std::int32_t i = 0; i < dw; ++i, x0 += xStep) {
                SpanWeights columns = spanWeights(x0, x0 + xStep - 1, sw);
                float average[4] = {0, 0, 0, 0};
                for (std::int32_t c = columns.first; c <= columns.last; ++c) {
                    float w = spanWeight(columns, c);
                    for (int k = 0; k < 4; ++k)
                        average[k] += static_cast<float>(row[4 * c + k]) / 255.0f * w;
                }
                // The column average is normalised here, but the row weight is only accumulated;
                // the division by the rows' total comes once all source rows are in.
                for (int k = 0; k < 4; ++k)
                    sums[4 * i + k] += average[k] / columns.divisor * rowWeight;
            }
        }
        std::uint8_t* out = rowOf(destination, j);
        for (std::int32_t i = 0; i < dw; ++i)
            for (int k = 0; k < 4; ++k)
                out[4 * i + k] = channelByte(sums[4 * i + k] / rows.divisor);
    }
    engineFree(sums);
    return destination;
}

// Returns a new depth-32 image of the given size and leaves the source unchanged. A source of
// another depth is first widened by imageCopy, so it must be palettised and have its palette, or
// the call fails.
Image* imageCreateResampled(const Image* source, std::int32_t width, std::int32_t height)
{
    if (!source) {
        fail(errorNullArgument);
        return nullptr;
    }
    Image* result = imageCreate(width, height, 32);
    if (!result)
        return nullptr;
    if (!imageAllocatePixels(result)) {
        imageDestroy(result);
        return nullptr;
    }
    // Points at the source itself or at its widened copy, so one resample call serves both cases.
    const Image* from = source;
    Image* wide = nullptr;
    if (source->depth != 32) {
        wide = imageCreate(source->width, source->height, 32);
        if (!wide || !imageAllocatePixels(wide) || !imageCopy(wide, source)) {
            if (wide)
                imageDestroy(wide);
            imageDestroy(result);
            return nullptr;
        }
        from = wide;
    }
    // The outcome is kept so that the temporary copy is freed on success and failure alike.
    bool ok = imageResample(result, from) != nullptr;
    if (wide)
        imageDestroy(wide);
    if (!ok) {
        imageDestroy(result);
        return nullptr;
    }
    return result;
}
