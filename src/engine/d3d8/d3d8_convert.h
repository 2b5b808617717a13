// Pixels between images and the driver's rasters: single colours packed into
// and unpacked from the raster pixel formats, whole images copied into and
// out of a raster level, and the raster format an image should get.
//
// Colours are 4 bytes: red, green, blue, alpha. Raster pixels are the words
// the locked Direct3D level holds (little-endian):
//   8888  a 31-24, r 23-16, g 15-8, b 7-0      888  the same, 0xFF in 31-24
//   1555  a 15, r 14-10, g 9-5, b 4-0         555  the same, bit 15 zero
//   565   r 15-11, g 10-5, b 4-0              4444 a 15-12, r 11-8, g 7-4, b 3-0
//   LUM8  luminance                           PAL8 palette index
//
// Standard functions (out, in, integer):
//   2  pixel from colour  (std::uint32_t* pixel out, const std::uint8_t* colour, format flags)
//   3  colour from pixel  (std::uint8_t* colour out, const std::uint32_t* pixel, format flags)
//   6  image from raster  (Image*, Raster*, 0): the locked level, else level 0
//   7  raster from image  (Raster*, Image*, 0): into the locked level, else level 0
//   9  format for image   (Raster* record out, Image*, creation flags)
// Every one returns false, with an error posted, when it cannot convert.
#pragma once

#include <cstdint>

struct Image;
struct Raster;

constexpr int rasterStdPixelFromColour = 2;
constexpr int rasterStdColourFromPixel = 3;

// Error code of a depth the conversions cannot take.
constexpr std::uint32_t d3d8ErrorDepth = 0x8000000Cu;

bool pixelFromColour(std::uint32_t* pixel, const std::uint8_t* colour, std::uint32_t format);
bool colourFromPixel(std::uint8_t* colour, std::uint32_t pixel, std::uint32_t format);

// The packer of a format (1555, 565, 4444, LUM8, 8888, 888, 555), or null.
using ColourPacker = std::uint32_t (*)(const std::uint8_t* colour);
ColourPacker colourPackerFor(std::uint32_t format);

bool d3d8ImageFromRaster(Image* image, Raster* raster);
bool d3d8RasterFromImage(Raster* raster, Image* image);
bool d3d8ImageFindRasterFormat(Raster* record, Image* image, std::uint32_t flags);
// The format code an image's pixels call for on this device.
std::uint32_t d3d8ImageChooseRasterFormat(const Image* image);

// The standard-function entries.
bool d3d8StdPixelFromColour(void* out, void* in, std::int32_t format);
bool d3d8StdColourFromPixel(void* out, void* in, std::int32_t format);
bool d3d8StdImageFromRaster(void* out, void* in, std::int32_t integer);
bool d3d8StdRasterFromImage(void* out, void* in, std::int32_t integer);
bool d3d8StdImageFindRasterFormat(void* out, void* in, std::int32_t flags);
