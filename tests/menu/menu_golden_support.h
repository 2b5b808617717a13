// Shared by the menu golden pictures: a font texture of 16 x 10 cells whose
// glyphs show their character codes as bits, and packed texel colours.
#pragma once

#include <cstdint>

constexpr std::int32_t goldenFontCell = 8, goldenFontRows = 10, goldenFontWidth = 128, goldenFontHeight = 160;

inline bool goldenGlyphPixel(int code, int x, int y)
{
    if (code <= 32 || x >= 6 || y < 1 || y > 8)
        return false;
    return x == 0 || (code >> (y - 1) & 1);
}

inline std::uint32_t goldenFontTexel(int x, int y)
{
    const int code = (y / goldenFontRows) * 16 + x / goldenFontCell;
    return goldenGlyphPixel(code, x % goldenFontCell, y % goldenFontRows) ? 0xFFFFFFFFu : 0x00FFFFFFu;
}

inline std::uint32_t argb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
           static_cast<std::uint32_t>(g) << 8 | b;
}
