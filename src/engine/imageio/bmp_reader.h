// The Windows bitmap reader, registered by the game under "bmp". Reads the
// 12- and 40-byte headers (larger ones for pictures without a palette), 1, 4,
// 8, 15, 16, 24 and 32 bits per pixel, plain rows and 8-bit run-length
// coding, bottom-up and top-down; gives 4- or 8-bit palettised images or
// 32-bit images.
#pragma once

#include <cstdint>

struct Image;

constexpr std::uint32_t bmpReaderModuleId = 0x19D;

// A new image owning its pixels and palette, or null.
Image* imageReadBmp(const char* fileName);

// Converts one file row (or one decoded run-length line) into image row
// `row` (top = 0); false after posting 0x80000008 for a pairing of source
// bits and image depth it cannot convert. A 32-bit image converted from 1, 4
// or 8 bits takes its colours from image->palette, which must hold 2^bits
// entries.
bool bmpConvertRow(Image* image, std::int32_t row, const std::uint8_t* source, std::int32_t bitsPerPixel,
                   bool runLength);
