// Picture files made in code for the image tests, fuzz seeds and benchmarks:
// Windows bitmaps byte by byte, PNG files through libpng's write side.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

struct BmpSpec {
    std::uint32_t headerSize = 40;  // 12, 40 or larger
    std::int32_t width = 1;
    std::int32_t height = 1;        // negative: rows stored top-down
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::vector<std::array<std::uint8_t, 3>> palette;  // red, green, blue; written as the file stores them
    Bytes pixels;                   // pixel data exactly as stored
    std::int64_t dataOffset = -1;   // -1: right after the palette
    Bytes gap;                      // bytes between the palette and the pixel data
};

// The whole file.
Bytes bmpFile(const BmpSpec& spec);

// Rows of a bitmap as stored: values given top-down, one per pixel (palette
// indices for 1, 4 and 8 bits, 16-bit words for 15 and 16, 0xRRGGBB for 24,
// 0xXXRRGGBB for 32), each row padded to 4 bytes, bottom row first unless
// topDown.
Bytes bmpRows(std::uint16_t bits, std::int32_t width, std::int32_t height, const std::vector<std::uint32_t>& values,
              bool topDown = false);

struct PngSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int bitDepth = 8;
    int colourType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    bool interlaced = false;
    std::vector<std::array<std::uint8_t, 3>> palette;
    Bytes transparency;                // tRNS alphas of a palette picture
    std::vector<std::uint16_t> samples;  // top-down, every channel of every pixel
};

// The whole file; empty when libpng refused the picture.
Bytes pngFile(const PngSpec& spec);

bool writeFile(const std::string& path, const Bytes& bytes);

}  // namespace fixtures
