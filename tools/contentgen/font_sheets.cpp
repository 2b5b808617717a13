// The two font sheets of art/fonts, "Impact Size 18" and "Arial Size 18":
// every glyph of the game's glyph tables rasterised from the Debian-packaged
// free font (fonts-dejavu-core) into its cell of the shared sheet layout,
// white with the coverage in alpha. A glyph's ink starts at its cell's left
// edge on the layout's baseline and is clipped to the cell, so nothing of one
// glyph reaches another's cell. The default record's cell holds a hollow box.
// Codes 182 and 183 of font 0 are the Enter and Escape keys that the control
// prompts name: key caps drawn here, as no text font has them.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <utility>
#include <string>

#include "kit/draw2d/font_layout.h"
#include "contentgen/generators.h"
#include "contentgen/hud_pictures.h"

namespace contentgen {

namespace {

struct SheetFont {
    const char* file;
    FT_UInt pixelWidth, pixelHeight;
};

// Font 0 a condensed bold, font 1 a plain face.
constexpr SheetFont sheetFonts[2] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 15, 24},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 23, 23},
};

class Face {
public:
    explicit Face(const SheetFont& font)
    {
        if (FT_Init_FreeType(&library_) != 0)
            throw ContentError("FreeType could not start");
        if (FT_New_Face(library_, font.file, 0, &face_) != 0)
            throw ContentError(std::string(font.file) + " cannot be read: install fonts-dejavu-core (scripts/setup)");
        FT_Set_Pixel_Sizes(face_, font.pixelWidth, font.pixelHeight);
    }
    ~Face()
    {
        if (face_)
            FT_Done_Face(face_);
        if (library_)
            FT_Done_FreeType(library_);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    FT_Face get() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// The sheets hold Windows-1252 codes; the few above 127 that differ from
// Latin-1 map to their Unicode characters.
FT_ULong unicodeOf(std::uint8_t code)
{
    switch (code) {
    case 130: return 0x201A;
    case 145: return 0x2018;
    case 146: return 0x2019;
    case 147: return 0x201C;
    case 148: return 0x201D;
    case 153: return 0x2122;
    default: return code;
    }
}

void blendCoverage(Picture& p, int x, int y, std::uint8_t coverage)
{
    Rgba& d = p.at(x, y);
    d[3] = std::max(d[3], coverage);
}

void fillCoverage(Picture& p, const CellRect& cell, int x0, int y0, int x1, int y1)
{
    for (int y = std::max(y0, cell.y); y < std::min(y1, cell.y + cell.height); ++y)
        for (int x = std::max(x0, cell.x); x < std::min(x1, cell.x + cell.width); ++x)
            blendCoverage(p, x, y, 255);
}

// A key cap standing on the baseline: a rounded outline two texels thick.
// Returns the cap's inner box (left, top, right, bottom).
std::array<int, 4> drawKeyCap(Picture& p, const CellRect& cell, const FontLayout& layout)
{
    const int left = cell.x, right = cell.x + cell.width;
    const int bottom = cell.y + layout.baseline + 1, top = bottom - 18;
    fillCoverage(p, cell, left + 2, top, right - 2, top + 2);
    fillCoverage(p, cell, left + 2, bottom - 2, right - 2, bottom);
    fillCoverage(p, cell, left, top + 2, left + 2, bottom - 2);
    fillCoverage(p, cell, right - 2, top + 2, right, bottom - 2);
    // Rounded corners: one texel in from each corner.
    for (const auto& [x, y] : {std::pair{left + 1, top + 1}, std::pair{right - 2, top + 1},
                               std::pair{left + 1, bottom - 2}, std::pair{right - 2, bottom - 2}})
        blendCoverage(p, x, y, 255);
    return {left + 2, top + 2, right - 2, bottom - 2};
}

// The Enter key: a cap with the return arrow (down from the top right, then
// left to the arrow head).
void drawEnterKey(Picture& p, const CellRect& cell, const FontLayout& layout)
{
    const auto [l, t, r, b] = drawKeyCap(p, cell, layout);
    const int stemX = r - 5, rowY = (t + b) / 2 + 1;
    fillCoverage(p, cell, stemX, t + 3, stemX + 2, rowY + 2);
    fillCoverage(p, cell, l + 5, rowY, stemX + 2, rowY + 2);
    for (int i = 0; i <= 3; ++i)
        fillCoverage(p, cell, l + 3 + i, rowY + 1 - i, l + 4 + i, rowY + 1 + i + 1);
}

// The Escape key: a cap with "esc" in small letters.
void drawEscapeKey(Picture& p, const CellRect& cell, const FontLayout& layout, FT_Face face)
{
    const auto [l, t, r, b] = drawKeyCap(p, cell, layout);
    FT_Set_Pixel_Sizes(face, 8, 11);
    int width = 0;
    for (const char c : std::string("esc")) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT) != 0)
            throw ContentError("the font has no glyph for the escape key's letters");
        width += static_cast<int>(face->glyph->advance.x >> 6);
    }
    int pen = l + std::max(0, (r - l - width) / 2);
    const int baseline = b - 4;
    for (const char c : std::string("esc")) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0)
            throw ContentError("the font has no glyph for the escape key's letters");
        const FT_GlyphSlot g = face->glyph;
        for (int row = 0; row < static_cast<int>(g->bitmap.rows); ++row)
            for (int col = 0; col < static_cast<int>(g->bitmap.width); ++col) {
                const int x = pen + g->bitmap_left + col, y = baseline - g->bitmap_top + row;
                const std::uint8_t coverage = g->bitmap.buffer[row * g->bitmap.pitch + col];
                if (coverage && x >= l && x < r && y >= t && y < b)
                    blendCoverage(p, x, y, coverage);
            }
        pen += static_cast<int>(g->advance.x >> 6);
    }
}

}  // namespace

Picture fontSheetPicture(int font)
{
    if (font < 0 || font > 1)
        throw ContentError("no font sheet " + std::to_string(font));
    const FontLayout& layout = fontLayouts[font];
    Picture sheet(fontSheetSize, fontSheetSize, {255, 255, 255, 0});
    Face face(sheetFonts[font]);
    for (std::int32_t i = 0; i < layout.cellCount; ++i) {
        const CellRect cell = fontCellRect(layout, i);
        const std::uint8_t code = layout.cells[i].code;
        if (code == 0) {
            const int top = cell.y + layout.baseline - (layout.baseline * 3) / 4;
            const int bottom = cell.y + layout.baseline;
            for (int x = cell.x + 1; x < cell.x + cell.width - 1; ++x) {
                blendCoverage(sheet, x, top, 255);
                blendCoverage(sheet, x, bottom - 1, 255);
            }
            for (int y = top; y < bottom; ++y) {
                blendCoverage(sheet, cell.x + 1, y, 255);
                blendCoverage(sheet, cell.x + cell.width - 2, y, 255);
            }
            continue;
        }
        if (font == 0 && code == 182) {
            drawEnterKey(sheet, cell, layout);
            continue;
        }
        if (font == 0 && code == 183) {
            drawEscapeKey(sheet, cell, layout, face.get());
            FT_Set_Pixel_Sizes(face.get(), sheetFonts[font].pixelWidth, sheetFonts[font].pixelHeight);
            continue;
        }
        if (FT_Load_Char(face.get(), unicodeOf(code), FT_LOAD_RENDER) != 0)
            throw ContentError("the font has no glyph for code " + std::to_string(code));
        // A cell much wider than the glyph (the wide W of font 0) gets the
        // glyph widened to fill it, so its advance does not leave a gap.
        const auto inkWidth = static_cast<int>(face.get()->glyph->bitmap.width);
        if (inkWidth > 0 && cell.width > inkWidth + 1) {
            const FT_UInt base = sheetFonts[font].pixelWidth;
            FT_UInt wider = base;
            // The widest size whose glyph still fits the cell.
            for (FT_UInt w = base + 1; w <= base * 2; ++w) {
                FT_Set_Pixel_Sizes(face.get(), w, sheetFonts[font].pixelHeight);
                if (FT_Load_Char(face.get(), unicodeOf(code), FT_LOAD_RENDER) != 0 ||
                    static_cast<int>(face.get()->glyph->bitmap.width) > cell.width)
                    break;
                wider = w;
            }
            FT_Set_Pixel_Sizes(face.get(), wider, sheetFonts[font].pixelHeight);
            const FT_Error error = FT_Load_Char(face.get(), unicodeOf(code), FT_LOAD_RENDER);
            FT_Set_Pixel_Sizes(face.get(), base, sheetFonts[font].pixelHeight);
            if (error != 0)
                throw ContentError("the font has no glyph for code " + std::to_string(code));
        }
        const FT_GlyphSlot g = face.get()->glyph;
        const FT_Bitmap& b = g->bitmap;
        const int top = cell.y + layout.baseline - g->bitmap_top;
        for (int row = 0; row < static_cast<int>(b.rows); ++row) {
            const int y = top + row;
            if (y < cell.y || y >= cell.y + cell.height)
                continue;
            for (int col = 0; col < static_cast<int>(b.width) && col < cell.width; ++col) {
                const std::uint8_t coverage = b.buffer[row * b.pitch + col];
                if (coverage)
                    blendCoverage(sheet, cell.x + col, y, coverage);
            }
        }
    }
    return sheet;
}

void generateFontSheets(Context& context)
{
    for (int font = 0; font < 2; ++font) {
        const Picture sheet = fontSheetPicture(font);
        context.out.writePng(std::string("art/fonts/") + fontLayouts[font].textureName + ".png",
                             static_cast<unsigned>(sheet.width), static_cast<unsigned>(sheet.height), sheet.bytes());
    }
}

}  // namespace contentgen
