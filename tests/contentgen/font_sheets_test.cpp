// The font sheets the content generator writes against the game's glyph
// tables: every glyph's ink lies inside its own rectangle, nothing is drawn
// outside the rectangles, and every glyph but the blank has ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kit/draw2d/fonts.h"
#include "view/hud/hud_art.h"
#include "contentgen/content.h"
#include "contentgen/hud_pictures.h"
#include "generated_game.h"
#include "png/png_file.h"

namespace {

struct TexelRect {
    int left, top, right, bottom;
};

// Back to texels: normalised positions are texel centres.
TexelRect texels(const GlyphRecord& g)
{
    const auto t = [](float v) { return static_cast<int>(std::lround(v * 256.0f - 0.5f)); };
    return {t(g.leftU), t(g.topV), t(g.rightU), t(g.bottomV)};
}

TEST(FontSheets, GlyphInkLiesInTheTablesRectangles)
{
    glyphTablesNormalise();
    const char* const files[fontCount] = {"art/fonts/Impact Size 18.png", "art/fonts/Arial Size 18.png"};
    for (std::int32_t font = 0; font < fontCount; ++font) {
        SCOPED_TRACE(files[font]);
        unsigned width = 0, height = 0;
        std::vector<std::uint8_t> rgba;
        std::string error;
        ASSERT_TRUE(pngReadRgba((generatedGame() / files[font]).string(), width, height, rgba, &error)) << error;
        ASSERT_EQ(width, static_cast<unsigned>(fontMetrics[font].textureWidth));
        ASSERT_EQ(height, static_cast<unsigned>(fontMetrics[font].textureHeight));
        const auto alpha = [&](int x, int y) { return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3]; };

        std::vector<std::uint8_t> covered(static_cast<std::size_t>(width) * height, 0);
        const GlyphTable table = fontGlyphTable(font);
        for (std::int32_t i = 0; i < fontMetrics[font].recordCount; ++i) {
            const GlyphRecord& g = fontMetrics[font].records[i];
            const TexelRect r = texels(g);
            ASSERT_EQ(r.right - r.left, g.width) << i;
            int ink = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    covered[static_cast<std::size_t>(y) * width + x] = 1;
                    ink += alpha(x, y) > 0;
                }
            const bool blank = &g == table[' '];
            EXPECT_EQ(ink > 0, !blank) << "record " << i;
        }
        int stray = 0;
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                stray += alpha(static_cast<int>(x), static_cast<int>(y)) > 0 && !covered[y * width + x];
        EXPECT_EQ(stray, 0);
    }
}

// The Enter and Escape glyphs that the control prompts append to their
// texts are key caps: a closed outline standing on the baseline, with a mark
// inside, not a text character (a pilcrow or a dot) that reads as noise.
TEST(FontSheets, ThePromptKeyGlyphsAreKeyCaps)
{
    glyphTablesNormalise();
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::string error;
    ASSERT_TRUE(pngReadRgba((generatedGame() / "art/fonts/Impact Size 18.png").string(), width, height, rgba, &error))
        << error;
    const auto alpha = [&](int x, int y) { return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3]; };
    const GlyphTable table = fontGlyphTable(0);
    for (const int code : {182, 183}) {
        SCOPED_TRACE(code);
        const GlyphRecord& g = *table[code];
        ASSERT_NE(&g, table[0]) << "the font has no record of its own";
        const TexelRect r = texels(g);
        ASSERT_GE(r.right - r.left, 14) << "too narrow for a key cap";
        // Rows with ink on both side edges: the cap's sides.
        int sides = 0, top = r.bottom, bottom = r.top;
        for (int y = r.top; y < r.bottom; ++y)
            if (alpha(r.left, y) > 128 && alpha(r.right - 1, y) > 128) {
                ++sides;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        EXPECT_GE(sides, 10);
        // Ink inside the outline, away from its edges.
        int inside = 0;
        for (int y = top + 3; y <= bottom - 3; ++y)
            for (int x = r.left + 3; x < r.right - 3; ++x)
                inside += alpha(x, y) > 128;
        EXPECT_GT(inside, 10) << "no mark inside the cap";
    }
}

// Every picture the HUD loads by name is in the game directory; the lit
// tree has light only inside its lamp bands and the dim one is solid.
TEST(HudArtPictures, EveryNameTheHudLoadsIsWritten)
{
    for (const char* name : hudArtNames) {
        unsigned width = 0, height = 0;
        std::vector<std::uint8_t> rgba;
        std::string error;
        EXPECT_TRUE(pngReadRgba((generatedGame() / "art/hud" / (std::string(name) + ".png")).string(), width, height,
                                rgba, &error))
            << name << ": " << error;
    }
    const contentgen::Picture lit = contentgen::paintHudArt("hud_tree_lit");
    const contentgen::Picture dim = contentgen::paintHudArt("hud_tree");
    ASSERT_EQ(lit.height, 128);
    for (int y = 0; y < lit.height; ++y)
        for (int x = 0; x < lit.width; ++x) {
            if (y >= 127)
                EXPECT_EQ(lit.at(x, y)[3], 0) << x << " " << y;  // below the last band at 0.99
        }
    EXPECT_EQ(dim.at(8, 64)[3], 255);
    EXPECT_THROW(contentgen::paintHudArt("no such picture"), contentgen::ContentError);
}

}  // namespace
