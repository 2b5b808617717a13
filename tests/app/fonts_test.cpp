/*
 * Checks the glyph tables of two fonts: which codes have a record of their own, how the records'
 * rectangles lie on a 256 x 256 sheet, and the metrics of some sample glyphs. The first two tests
 * take their expectations from fontCases. glyphTablesNormalise changes the shared font records in
 * place, so it has to run before texture coordinates are read, and a repeated call must change
 * nothing.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/fonts.h"

namespace {

struct FontCase {
    std::int32_t font;
    std::int32_t records;
    std::int16_t height;
    std::set<int> ownCodes;
};

std::set<int> printableAnd(std::initializer_list<int> extra)
{
    std::set<int> codes(extra);
    for (int c = 32; c <= 126; ++c)
        codes.insert(c);
    return codes;
}

// The record counts follow from the code sets: 95 printable codes, 14 extra ones and the default
// record make 110 for font 0, and 95 + 4 + 1 make 100 for font 1.
const FontCase fontCases[] = {
    {0, 110, 29, printableAnd({130, 145, 146, 147, 148, 153, 169, 174, 176, 182, 183, 186, 215, 247})},
    {1, 100, 27, printableAnd({153, 169, 174, 176})},
};

// Every code maps to a record; codes without their own share the default
// record; every record has the font's height and a rectangle on the sheet,
// and no two rectangles overlap.
TEST(Fonts, GlyphTablesCoverEveryCode)
{
    for (const FontCase& c : fontCases) {
        SCOPED_TRACE(c.font);
        const GlyphTable table = fontGlyphTable(c.font);
        ASSERT_NE(table, nullptr);
        const FontMetrics& m = fontMetrics[c.font];
        EXPECT_EQ(m.textureWidth, 256);
        EXPECT_EQ(m.textureHeight, 256);
        ASSERT_EQ(m.recordCount, c.records);
        EXPECT_EQ(table[0], &m.records[0]);
        std::set<const GlyphRecord*> distinct;
        for (int code = 0; code < glyphTableSize; ++code) {
            const GlyphRecord* g = table[code];
            ASSERT_NE(g, nullptr);
            ASSERT_GE(g, m.records);
            ASSERT_LT(g, m.records + m.recordCount);
            EXPECT_EQ(g->height, c.height);
            if (code != 0) {
                // Code 0 is left out because its entry is the default record itself.
                EXPECT_EQ(g != table[0], c.ownCodes.count(code) == 1) << code;
            }
            distinct.insert(g);
        }
        // Equal counts mean that no record is left without a code that leads to it.
        EXPECT_EQ(distinct.size(), static_cast<std::size_t>(c.records));
    }
}

TEST(Fonts, RectanglesStayOnTheSheetAndApart)
{
    glyphTablesNormalise();
    for (const FontCase& c : fontCases) {
        SCOPED_TRACE(c.font);
        const FontMetrics& m = fontMetrics[c.font];
        // Back to texels: normalised positions are texel centres.
        auto texel = [](float t) { return static_cast<int>(t * 256.0f - 0.5f + 0.01f); };
        // texel undoes (n + 0.5) / 256: texel 10 is stored as 10.5 / 256 and comes back as 10.01,
        // which is cut to 10. The added 0.01 keeps a rounding error from turning it into 9.
        for (std::int32_t i = 0; i < m.recordCount; ++i) {
            const GlyphRecord& a = m.records[i];
            EXPECT_GT(a.leftU, 0.0f);
            EXPECT_LT(a.rightU, 1.0f);
            EXPECT_LT(a.bottomV, 1.0f);
            EXPECT_EQ(texel(a.rightU) - texel(a.leftU), a.width);
            EXPECT_EQ(texel(a.bottomV) - texel(a.topV), a.height);
            for (std::int32_t j = i + 1; j < m.recordCount; ++j) {
                const GlyphRecord& b = m.records[j];
                // Rectangles that share an edge count as apart, hence <= and not <.
                const bool apart = texel(a.rightU) <= texel(b.leftU) || texel(b.rightU) <= texel(a.leftU) ||
                                   texel(a.bottomV) <= texel(b.topV) || texel(b.bottomV) <= texel(a.topV);
                EXPECT_TRUE(apart) << i << " " << j;
            }
        }
    }
    // A second call leaves the coordinates as they are.
    const float before = fontMetrics[0].records[5].leftU;
    glyphTablesNormalise();
    EXPECT_EQ(fontMetrics[0].records[5].leftU, before);
}

TEST(Fonts, ExampleGlyphMetrics)
{
    struct Case {
        std::int32_t font;
        int code;
        std::int16_t advance, width, height;
    };
    const Case cases[] = {
        {0, 0, 12, 12, 29}, {0, ' ', 4, 3, 29}, {0, 'W', 20, 19, 29}, {1, 'A', 15, 16, 27},
        {1, 200, 12, 12, 27},  // no record of its own: the default's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const GlyphRecord* g = fontGlyphTable(c.font)[c.code];
        EXPECT_EQ(g->advance, c.advance);
        EXPECT_EQ(g->width, c.width);
        EXPECT_EQ(g->height, c.height);
        EXPECT_EQ(g->leftBearing, 0);
    }
    // The numbers on either side of the valid fonts 0 and 1 give no table.
    EXPECT_EQ(fontGlyphTable(2), nullptr);
    EXPECT_EQ(fontGlyphTable(-1), nullptr);
}

}  // namespace
