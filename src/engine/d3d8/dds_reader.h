// Textures from DDS files. When the device takes the file's pixel format at
// the file's size, the levels go straight into a Direct3D texture (DXT data
// stays compressed; cube maps too). Otherwise the top level is decoded into a
// 32-bit image and put into a raster of a format the device takes; the lower
// levels are then generated.
//
// The game's texture load callback tries textureReadDds before the default
// picture-file reader.
#pragma once

#include <cstdint>

struct Raster;
struct Stream;
struct Texture;

// name + ".dds" along the image search path (or as it stands when absolute or
// when the path is empty). The texture belongs to no dictionary; the mask
// name is not used.
Texture* textureReadDds(const char* name, const char* mask);
// One DDS file from an open stream, or null.
Raster* ddsReadRaster(Stream* stream);

// Block decoders into 32-bit pixels (red, green, blue, alpha bytes) with rows
// of width x 4 bytes. The source holds ((width + 3) / 4) x ((height + 3) / 4)
// blocks, left to right and top to bottom; blocks at the right and bottom
// edges are cut to the image.
// 1 when a transparent texel was written, else 0.
int ddsDecodeDxt1(std::int32_t width, std::int32_t height, std::uint8_t* pixels, const std::uint8_t* blocks);
void ddsDecodeDxt3(std::int32_t width, std::int32_t height, std::uint8_t* pixels, const std::uint8_t* blocks);
void ddsDecodeDxt5(std::int32_t width, std::int32_t height, std::uint8_t* pixels, const std::uint8_t* blocks);
// The alpha bytes of one block: pixels at its top-left texel, rowLength
// pixels from one row to the next; bit i of keep (texel i in row order)
// says whether that texel lies inside the image.
void ddsDecodeDxt5Alpha(std::uint8_t* pixels, const std::uint8_t* alphaBlock, std::int32_t rowLength,
                        std::uint32_t keep);
