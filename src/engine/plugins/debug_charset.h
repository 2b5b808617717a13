// The engine's built-in bitmap font for debug text: 91 glyphs for the
// character codes 32 (space) to 122 ("z"), 8 x 14 pixels each, laid out in
// cells of 9 x 15 on a square texture raster with a two-colour palette
// (entry 0 background, entry 1 foreground).
#pragma once

#include <cstdint>

struct ColourRGBA;
struct Raster;

// Module id of the character set's errors.
constexpr std::uint32_t debugCharsetModuleId = 0x180;

constexpr std::int32_t debugCharsetFirstCode = 32;
constexpr std::int32_t debugCharsetGlyphCount = 91;
// Bytes per glyph: one per pixel row from the top, bit 0 the leftmost pixel.
constexpr std::int32_t debugCharsetGlyphBytes = 15;

struct DebugCharsetDesc {
    std::int32_t glyphWidth;   // 8
    std::int32_t glyphHeight;  // 14
    std::int32_t cellWidth;    // 9
    std::int32_t cellHeight;   // 15
    std::int32_t glyphCount;   // 91
    std::int32_t cellsPerRow;  // raster size / cell width
    std::int32_t rows;         // rows of cells in use
};
static_assert(sizeof(DebugCharsetDesc) == 28);

// Fills the description and the raster size (the smallest power of two from
// 32 that holds every row of cells: 128); returns the glyph data.
const std::uint8_t* debugCharsetDescribe(DebugCharsetDesc* desc, std::int32_t* rasterSize);

// Writes one glyph as 15 rows of 9 pixels (0 background, 1 foreground) at
// destination, rows stride bytes apart; returns the next glyph's data.
const std::uint8_t* debugCharsetGlyphExpand(const std::uint8_t* glyph, const DebugCharsetDesc* desc,
                                            std::uint8_t* destination, std::int32_t stride);

// A size x size texture raster holding every glyph in the two colours; null
// with {0x180, 0x80000016} for a null colour, null when the raster or its
// image cannot be made.
Raster* debugCharsetCreate(const ColourRGBA* foreground, const ColourRGBA* background);
// Destroys the raster; false with {0x180, 0x80000016} for null.
bool debugCharsetDestroy(Raster* raster);
