// Bitmap fonts: one texture per font holding every glyph image (the font
// slot table, fontTextures, loaded at start-up) and a metrics table of glyph
// records per font. A glyph table maps each unsigned character code to its
// record; codes without a record of their own point at the font's first
// record, which also carries the font's line height.
#pragma once

#include <cstdint>

struct Texture;

constexpr std::int32_t fontCount = 2;

struct GlyphRecord {
    std::int16_t advance;  // pen advance in pixels
    std::int16_t width;    // drawn width in pixels
    std::int16_t height;   // drawn height; the same for every glyph of a font
    std::int16_t reserved;
    // Texel positions as compiled in; texture coordinates once normalised.
    float leftU, topV, rightU, bottomV;
    std::uint8_t leftBearing;  // pen to the glyph's left edge, in pixels
    std::uint8_t reserved2[3];
};
static_assert(sizeof(GlyphRecord) == 28);

constexpr std::int32_t glyphTableSize = 256;
// 256 record pointers indexed by the unsigned character code.
using GlyphTable = GlyphRecord* const*;

// A font's metrics block: the texture size, then its glyph records.
struct FontMetrics {
    std::int32_t textureWidth;
    std::int32_t textureHeight;
    GlyphRecord* records;
    std::int32_t recordCount;
};

// The font textures, "Impact Size 18" and "Arial Size 18" under "art/fonts":
// loaded at start-up, freed with a level by its unload and loaded again by
// the level change before its loading screen draws.
extern Texture* fontTextures[fontCount];
// Loads each font not loaded; the texture path in force stays.
void fontsLoad();
// Releases both; text printed before the next load draws nothing.
void fontsFree();

// Per font: its glyph table (null when the font has none) and its metrics.
extern GlyphTable fontGlyphTables[fontCount];
extern FontMetrics fontMetrics[fontCount];

// The glyph table built for a font (fontGlyphTables starts with these);
// null for a font number without one.
GlyphTable fontGlyphTable(std::int32_t font);

// Turns every font's texel positions into texture coordinates at texel
// centres: (u truncated + 0.5) / texture width, likewise v. Runs once; later
// calls do nothing, so the conversion is never applied twice.
void glyphTablesNormalise();

// Block text: upper-case strings drawn cell by cell from an 8 x 8 letter
// sheet held in a sprite slot (cell k in column k mod 8, row k / 8).
struct ColourRGBA;
struct Vector2;
// The sprite slot of the letter sheet; -1 (none) at start.
extern std::int32_t blockTextSlot;
// u width of a cell: half a cell for the narrow ones (' , - . I).
float blockCellWidth(std::int32_t cell);
// text[first] onwards, at most count characters, up to a ':' or the end;
// cells 20 x sx by 20 x sy pixels. Cells off the sheet are left undrawn.
void blockTextDraw(const Vector2* position, const char* text, float sx, float sy, const ColourRGBA* colour,
                   std::int32_t first, std::int32_t count);
// One cell quad on x..x+w, y..y+h; narrow cells at half width.
void blockCharDraw(float x, float y, float w, float h, std::int32_t cell, const ColourRGBA* colour, float cellU);
// The same, never narrowed.
void blockCharDrawWide(float x, float y, float w, float h, std::int32_t cell, const ColourRGBA* colour, float cellU);
