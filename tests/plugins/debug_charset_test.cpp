#include "engine/plugins/debug_charset.h"

#include "engine/core/colour.h"
#include "engine/core/raster.h"
#include "plugin_test_support.h"

namespace {

class DebugCharset : public PluginTest {};

TEST_F(DebugCharset, DescriptionAndRasterSize)
{
    DebugCharsetDesc desc;
    std::int32_t size = 0;
    const std::uint8_t* glyphs = debugCharsetDescribe(&desc, &size);
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(size, 128);
    EXPECT_EQ(desc.glyphWidth, 8);
    EXPECT_EQ(desc.glyphHeight, 14);
    EXPECT_EQ(desc.cellWidth, 9);
    EXPECT_EQ(desc.cellHeight, 15);
    EXPECT_EQ(desc.glyphCount, 91);
    EXPECT_EQ(desc.cellsPerRow, 14);
    EXPECT_EQ(desc.rows, 7);
}

// Expanding writes the row's bits from bit 0 (the leftmost pixel) and clears
// the rest of the 9-pixel cell row, never touching the pixel after it.
TEST_F(DebugCharset, GlyphExpandWritesNinePixelsARow)
{
    DebugCharsetDesc desc;
    debugCharsetDescribe(&desc, nullptr);
    std::uint8_t glyph[15] = {0x01, 0x80, 0xFF, 0x00, 0x05};
    std::vector<std::uint8_t> cells(15 * 10, 7);
    const std::uint8_t* next = debugCharsetGlyphExpand(glyph, &desc, cells.data(), 10);
    EXPECT_EQ(next, glyph + 15);
    auto row = [&](int r) { return std::vector<std::uint8_t>(cells.begin() + r * 10, cells.begin() + r * 10 + 10); };
    EXPECT_EQ(row(0), (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
    EXPECT_EQ(row(1), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 1, 0, 7}));
    EXPECT_EQ(row(2), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 0, 7}));
    EXPECT_EQ(row(3), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
    EXPECT_EQ(row(4), (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 0, 0, 0, 0, 7}));
}

TEST_F(DebugCharset, TheRasterShowsTheGlyphsInTheirCells)
{
    const ColourRGBA white{255, 255, 255, 255};
    const ColourRGBA black{0, 0, 0, 255};
    Raster* raster = debugCharsetCreate(&white, &black);
    ASSERT_NE(raster, nullptr) << describe(takeError());
    EXPECT_EQ(raster->width, 128);
    EXPECT_EQ(raster->height, 128);
    std::vector<Rgba> pixels = rasterPixels(raster);
    ASSERT_EQ(pixels.size(), 128u * 128u);
    const Rgba fg{255, 255, 255, 255}, bg{0, 0, 0, 255};
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * 128 + x)]; };
    // The pixel of a glyph at (gx, gy) within the cell of character c.
    auto glyphPixel = [&](char c, int gx, int gy) {
        int g = c - 32;
        return at((g % 14) * 9 + gx, (g / 14) * 15 + gy);
    };

    // Space is all background.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(glyphPixel(' ', x, y), bg) << x << "," << y;
    // "A": the apex on the top row, both legs and the bar.
    EXPECT_EQ(glyphPixel('A', 2, 3), fg);
    EXPECT_EQ(glyphPixel('A', 1, 3), bg);
    EXPECT_EQ(glyphPixel('A', 1, 9), fg);
    EXPECT_EQ(glyphPixel('A', 5, 9), fg);
    EXPECT_EQ(glyphPixel('A', 3, 9), bg);
    EXPECT_EQ(glyphPixel('A', 3, 6), fg);
    // "z" (the last glyph): the top and bottom bars.
    EXPECT_EQ(glyphPixel('z', 1, 5), fg);
    EXPECT_EQ(glyphPixel('z', 5, 9), fg);
    EXPECT_EQ(glyphPixel('z', 1, 4), bg);
    // "|" is not in the set: past "z" the seventh row is background, as are
    // the margins right of the last cell column and below the last row.
    for (int x = (90 % 14 + 1) * 9; x < 128; ++x)
        for (int y = 6 * 15; y < 128; ++y)
            ASSERT_EQ(at(x, y), bg) << x << "," << y;
    for (int y = 0; y < 128; ++y)
        for (int x = 126; x < 128; ++x)
            ASSERT_EQ(at(x, y), bg) << x << "," << y;
    EXPECT_TRUE(debugCharsetDestroy(raster));
    expectNothingLeft();
}

TEST_F(DebugCharset, NullArgumentsPostTheError)
{
    const ColourRGBA white{255, 255, 255, 255};
    EXPECT_EQ(debugCharsetCreate(nullptr, &white), nullptr);
    EXPECT_EQ(takeError(), (ErrorRecord{0, errorNullArgument}));
    EXPECT_EQ(debugCharsetCreate(&white, nullptr), nullptr);
    EXPECT_EQ(takeError(), (ErrorRecord{0, errorNullArgument}));
    EXPECT_FALSE(debugCharsetDestroy(nullptr));
    EXPECT_EQ(takeError(), (ErrorRecord{0, errorNullArgument}));
}

// A raster that cannot be made, or cannot take the glyphs, gives null and
// leaves nothing behind.
TEST_F(DebugCharset, ARefusedRasterGivesNull)
{
    const ColourRGBA white{255, 255, 255, 255};
    for (int slot : {rasterStdCreate, rasterStdRasterFromImage}) {
        testDevice().refusedStandard = {slot};
        EXPECT_EQ(debugCharsetCreate(&white, &white), nullptr) << slot;
        testDevice().refusedStandard.clear();
        takeError();
        expectNothingLeft();
    }
}

}  // namespace
