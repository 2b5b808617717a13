// Images: pictures in ordinary memory, the exchange form between picture files
// and rasters. An image is 4- or 8-bit (one palette index per byte) or 32-bit
// (red, green, blue, alpha bytes per pixel). This module also keeps the image
// search path, the gamma table and the registry of image file formats.
//
// The raster format an image should get is the driver's choice
// (imageFindRasterFormat, over the driver's standard function 9); it lives with
// the rasters, not here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/memory.h"
#include "engine/core/plugin_registry.h"

constexpr std::uint32_t imageFlagOwnsPixels = 1;      // pixels and palette are one owned block
constexpr std::uint32_t imageFlagGammaCorrected = 2;

struct Image {
    std::uint32_t flags;
    std::int32_t width;
    std::int32_t height;
    std::int32_t depth;   // bits per pixel: 4, 8 or 32
    std::int32_t stride;  // bytes from one row to the next; set by imageAllocatePixels
    std::uint8_t* pixels; // row 0 first
    std::uint8_t* palette;  // 4-byte entries red, green, blue, alpha; null for 32-bit images
    // Plug-in data of imageRegistry follows.
};

// The image class registry: plug-ins add their data to every image before
// the engine is opened.
extern PluginRegistry imageRegistry;

// Readers return a new image owning its pixel block, or null after posting
// their own error. Writers are kept with the entry but never called.
using ImageReader = Image* (*)(const char* fileName);
using ImageWriter = Image* (*)(Image* image, const char* fileName);

constexpr int imageFormatKeySize = 20;

struct ImageFormat {
    char lowerKey[imageFormatKeySize];  // "." and up to 18 characters of the extension
    char upperKey[imageFormatKeySize];
    ImageReader reader;
    ImageWriter writer;
    ImageFormat* next;
};

// Module 0x406, in the instance while the engine is started.
struct ImageModuleData {
    FreeList* images;
    char* path;  // ";"-separated prefixes
    std::size_t pathSize;
    std::uint8_t gammaTable[256];
    float gamma;
    char* scratch;  // candidate file names are built here
    std::size_t scratchSize;
    FreeList* formats;
    ImageFormat* formatList;  // newest first
};
void* imageModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* imageModuleClose(void* instance, std::int32_t offset, std::int32_t size);

// Readers refuse pictures larger than this before allocating anything.
constexpr std::int32_t imageMaxReadDimension = 32768;
constexpr std::int64_t imageMaxReadPixels = std::int64_t{1} << 26;

// Stride of a row: bytes per pixel ((depth + 7) / 8) times width, rounded up
// to 4. -1 when it does not fit in 32 bits.
std::int32_t imageStrideFor(std::int32_t width, std::int32_t depth);

Image* imageCreate(std::int32_t width, std::int32_t height, std::int32_t depth);
bool imageDestroy(Image* image);
// stride x height bytes, then 4 x 2^depth palette bytes for depths 4 and 8.
Image* imageAllocatePixels(Image* image);
Image* imageFreePixels(Image* image);

// Same width and height; the destination has its pixels. Same depth, 4 into
// 8, 4 or 8 into 32.
Image* imageCopy(Image* destination, const Image* source);

// Alpha := max(red, green, blue), of the palette or of every pixel.
Image* imageMakeMask(Image* image);
// The mask's alpha becomes the image's alpha; a palettised image is widened
// to 32 bits first.
Image* imageApplyMask(Image* image, const Image* mask);

bool imageSetGamma(float gamma);
Image* imageGammaCorrect(Image* image);

const char* imageSetPath(const char* path);
const char* imageGetPath();

bool imageRegisterFormat(const char* extension, ImageReader reader, ImageWriter writer);

// Reads a file by name along the search path with the reader registered for
// its extension.
Image* imageRead(const char* fileName);
// The key (".png", ".PNG", ...) that, appended to the base name, names an
// existing file along the search path; null when none does.
const char* imageFindFileExtension(const char* baseName);
// imageRead, then a mask picture's brightness as alpha.
Image* imageReadMasked(const char* fileName, const char* maskName);

// Box filter between two 32-bit images.
Image* imageResample(Image* destination, const Image* source);
Image* imageCreateResampled(const Image* source, std::int32_t width, std::int32_t height);

// Calls back with each candidate of the search path, built in the scratch
// buffer with at least spare bytes after it; a callback result of false ends
// the walk.
using ImagePathCallback = bool (*)(char* candidate, void* data);
void imagePathSearch(const char* name, std::size_t spare, ImagePathCallback callback, void* data);
char* imageGetScratchBuffer(std::size_t size);

// Names no search-path prefix applies to: those starting with "\" (or, on
// this platform, "/") and those with a drive letter and a colon.
bool isAbsolutePath(const char* path);

// Whether a file of that name exists, asked of the file-system manager before
// any reader is called.
bool imageFileExists(const char* fileName);

// A palette index as stored in a pixel byte, kept inside the palette.
inline std::uint32_t imagePaletteIndex(std::uint8_t pixel, std::int32_t depth)
{
    return depth == 4 ? (pixel & 0x0Fu) : pixel;
}
