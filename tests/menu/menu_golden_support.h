// Shared by the menu golden pictures: a font texture of 16 x 10 cells whose
// glyphs show their character codes as bits, its glyph records, and packed
// texel colours.
#pragma once

#include <array>
#include <cstdint>

#include "kit/draw2d/fonts.h"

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

// Glyph records over that texture for the codes below 160, each 6 x 10 in
// its cell with a half-texel inset.
struct GoldenGlyphs {
    std::array<GlyphRecord, glyphTableSize> records{};
    std::array<GlyphRecord*, glyphTableSize> table{};

    GoldenGlyphs()
    {
        for (int code = 0; code < 160; ++code) {
            const float u = static_cast<float>(code % 16 * goldenFontCell);
            const float v = static_cast<float>(code / 16 * goldenFontRows);
            records[code] = {7, 6, 10, 0, (u + 0.5f) / goldenFontWidth, (v + 0.5f) / goldenFontHeight,
                             (u + 6 + 0.5f) / goldenFontWidth, (v + 10 + 0.5f) / goldenFontHeight, 0, {}};
            table[code] = &records[code];
        }
    }
};
