// The layout of the two font sheets: for every glyph record, in record order
// (the default record first, then 32..126, then the font's extra codes), its
// advance, the width of its cell on the sheet and its left bearing; and the
// record at which each row of cells begins. Cells are packed left to right one
// texel apart, rows one texel apart, on a 256 x 256 sheet. The game's glyph
// tables and the content generator's font pictures are both made from this
// one layout, so they cannot drift apart. Header-only: the content generator
// includes it without the game.
#pragma once

#include <cstdint>
#include <iterator>

struct GlyphCell {
    std::uint8_t code;
    std::uint8_t advance;  // pen advance in pixels
    std::uint8_t width;    // cell width in pixels
    std::uint8_t bearing;  // pen to the cell's left edge
};

struct FontLayout {
    const char* textureName;
    std::int32_t lineHeight;  // every cell's height
    std::int32_t baseline;    // from the top of a cell
    const GlyphCell* cells;
    std::int32_t cellCount;
    const std::uint8_t* rowStarts;  // the first record of each row
    std::int32_t rowCount;
};

struct CellRect {
    std::int32_t x, y, width, height;
};

constexpr std::int32_t fontSheetSize = 256;

inline constexpr GlyphCell font0Cells[] = {
    {0, 12, 12, 0}, {32, 4, 3, 0}, {33, 7, 3, 2}, {34, 8, 6, 1}, {35, 13, 11, 1}, {36, 10, 9, 1},
    {37, 15, 15, 0}, {38, 13, 13, 0}, {39, 5, 3, 1}, {40, 7, 5, 1}, {41, 7, 5, 1}, {42, 8, 8, 0},
    {43, 13, 10, 1}, {44, 6, 5, 0}, {45, 6, 6, 0}, {46, 6, 4, 1}, {47, 5, 6, 0}, {48, 10, 10, 0},
    {49, 10, 9, 1}, {50, 10, 9, 1}, {51, 10, 9, 1}, {52, 10, 10, 0}, {53, 10, 9, 1}, {54, 10, 10, 0},
    {55, 10, 9, 1}, {56, 10, 10, 0}, {57, 10, 10, 0}, {58, 6, 4, 1}, {59, 6, 5, 0}, {60, 13, 10, 1},
    {61, 13, 10, 1}, {62, 13, 10, 1}, {63, 9, 7, 1}, {64, 15, 14, 0}, {65, 12, 12, 0}, {66, 11, 10, 1},
    {67, 11, 11, 0}, {68, 12, 11, 1}, {69, 10, 9, 1}, {70, 10, 8, 1}, {71, 12, 12, 0}, {72, 13, 11, 1},
    {73, 6, 4, 1}, {74, 6, 6, 0}, {75, 12, 12, 1}, {76, 10, 9, 1}, {77, 15, 13, 1}, {78, 13, 11, 1},
    {79, 13, 12, 0}, {80, 11, 10, 1}, {81, 13, 13, 0}, {82, 12, 12, 1}, {83, 11, 10, 1}, {84, 10, 12, 0},
    {85, 12, 11, 1}, {86, 12, 13, 0}, {87, 20, 19, 0}, {88, 12, 12, 0}, {89, 11, 13, 0}, {90, 11, 11, 0},
    {91, 7, 5, 1}, {92, 5, 6, 0}, {93, 7, 5, 1}, {94, 13, 11, 1}, {95, 8, 8, 0}, {96, 8, 5, 0}, {97, 10, 9, 0},
    {98, 11, 10, 1}, {99, 9, 8, 0}, {100, 11, 10, 0}, {101, 10, 10, 0}, {102, 7, 7, 0}, {103, 11, 10, 0},
    {104, 11, 9, 1}, {105, 5, 3, 1}, {106, 5, 5, 0}, {107, 10, 10, 1}, {108, 5, 3, 1}, {109, 16, 14, 1},
    {110, 11, 9, 1}, {111, 10, 10, 0}, {112, 11, 10, 1}, {113, 11, 10, 0}, {114, 7, 7, 1}, {115, 9, 9, 0},
    {116, 7, 7, 0}, {117, 11, 9, 1}, {118, 10, 10, 0}, {119, 14, 14, 0}, {120, 10, 10, 0}, {121, 10, 10, 0},
    {122, 9, 9, 0}, {123, 11, 8, 1}, {124, 5, 3, 1}, {125, 11, 8, 1}, {126, 13, 10, 1}, {130, 6, 4, 1},
    {145, 6, 4, 1}, {146, 6, 5, 0}, {147, 10, 8, 1}, {148, 10, 8, 1}, {153, 15, 10, 2}, {169, 15, 11, 2},
    {174, 15, 11, 2}, {176, 8, 6, 1}, {182, 21, 19, 1}, {183, 25, 23, 1}, {186, 8, 8, 0}, {215, 13, 10, 1},
    {247, 13, 10, 1}
};
inline constexpr std::uint8_t font0RowStarts[] = {0, 28, 50, 73, 101};

inline constexpr GlyphCell font1Cells[] = {
    {0, 12, 12, 0}, {32, 7, 6, 0}, {33, 9, 3, 3}, {34, 11, 7, 2}, {35, 19, 17, 1}, {36, 15, 12, 1},
    {37, 22, 20, 1}, {38, 18, 17, 1}, {39, 6, 3, 2}, {40, 9, 7, 1}, {41, 9, 6, 1}, {42, 12, 11, 0},
    {43, 19, 15, 2}, {44, 7, 5, 1}, {45, 8, 7, 1}, {46, 7, 3, 2}, {47, 8, 8, 0}, {48, 15, 13, 1},
    {49, 15, 11, 2}, {50, 15, 12, 1}, {51, 15, 12, 1}, {52, 15, 14, 1}, {53, 15, 13, 1}, {54, 15, 14, 1},
    {55, 15, 13, 1}, {56, 15, 14, 1}, {57, 15, 13, 1}, {58, 8, 4, 2}, {59, 8, 5, 1}, {60, 19, 15, 2},
    {61, 19, 15, 2}, {62, 19, 15, 2}, {63, 12, 10, 1}, {64, 23, 21, 1}, {65, 15, 16, 0}, {66, 16, 13, 2},
    {67, 16, 14, 1}, {68, 18, 15, 2}, {69, 15, 12, 2}, {70, 13, 10, 2}, {71, 18, 15, 1}, {72, 17, 14, 2},
    {73, 7, 3, 2}, {74, 7, 7, 0}, {75, 15, 14, 2}, {76, 13, 11, 2}, {77, 20, 16, 2}, {78, 17, 13, 2},
    {79, 18, 16, 1}, {80, 14, 12, 2}, {81, 18, 16, 1}, {82, 16, 14, 2}, {83, 15, 13, 1}, {84, 14, 16, 0},
    {85, 17, 13, 2}, {86, 16, 16, 0}, {87, 23, 22, 0}, {88, 16, 16, 0}, {89, 14, 16, 0}, {90, 16, 14, 1},
    {91, 9, 6, 1}, {92, 8, 8, 0}, {93, 9, 5, 2}, {94, 19, 15, 2}, {95, 12, 13, 0}, {96, 12, 7, 1},
    {97, 14, 11, 1}, {98, 15, 12, 2}, {99, 13, 11, 1}, {100, 15, 12, 1}, {101, 14, 12, 1}, {102, 8, 9, 0},
    {103, 15, 12, 1}, {104, 15, 11, 2}, {105, 6, 3, 2}, {106, 6, 6, 0}, {107, 13, 12, 2}, {108, 6, 3, 2},
    {109, 22, 19, 2}, {110, 15, 11, 2}, {111, 14, 12, 1}, {112, 15, 12, 2}, {113, 15, 12, 1}, {114, 9, 8, 2},
    {115, 12, 10, 1}, {116, 9, 9, 0}, {117, 15, 12, 1}, {118, 14, 13, 0}, {119, 19, 18, 0}, {120, 14, 13, 0},
    {121, 14, 13, 0}, {122, 12, 12, 0}, {123, 15, 10, 2}, {124, 8, 3, 2}, {125, 15, 10, 2}, {126, 19, 15, 2},
    {153, 23, 16, 3}, {169, 23, 17, 3}, {174, 23, 17, 3}, {176, 12, 8, 2}
};
inline constexpr std::uint8_t font1RowStarts[] = {0, 21, 39, 56, 77, 97};

inline constexpr FontLayout fontLayouts[2] = {
    {"Impact Size 18", 29, 23, font0Cells, static_cast<std::int32_t>(std::size(font0Cells)), font0RowStarts,
     static_cast<std::int32_t>(std::size(font0RowStarts))},
    {"Arial Size 18", 27, 21, font1Cells, static_cast<std::int32_t>(std::size(font1Cells)), font1RowStarts,
     static_cast<std::int32_t>(std::size(font1RowStarts))},
};

// The cell of record i on its font's sheet, in texels.
constexpr CellRect fontCellRect(const FontLayout& layout, std::int32_t index)
{
    std::int32_t row = 0;
    while (row + 1 < layout.rowCount && layout.rowStarts[row + 1] <= index)
        ++row;
    std::int32_t x = 0;
    for (std::int32_t i = layout.rowStarts[row]; i < index; ++i)
        x += layout.cells[i].width + 1;
    return {x, row * (layout.lineHeight + 1), layout.cells[index].width, layout.lineHeight};
}
