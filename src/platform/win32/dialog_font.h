// The font the dialogs draw their text in: printable ASCII, rasterised at
// build time from a free font (tools/contentgen/dialog_font.cpp writes its
// data), each glyph a block of coverage bytes (0 to 255).
#pragma once

#include <cstdint>

struct DialogGlyph {
    std::int16_t advance;  // pen move, pixels
    std::int16_t left;  // ink's left edge from the pen
    std::int16_t top;  // ink's top row above the baseline
    std::int16_t width;
    std::int16_t height;
    std::uint32_t offset;  // into the coverage bytes, width x height of them
};

struct DialogFont {
    int ascent;  // baseline below the line's top
    int lineHeight;
    int firstCode;
    int lastCode;
    const DialogGlyph* glyphs;  // firstCode to lastCode
    const unsigned char* coverage;
};

extern const DialogFont dialogFont;
