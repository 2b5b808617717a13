/*
 * Tests the glyph tables of two fonts and the block text drawn from a sprite sheet. The font tests
 * look a code up with fontGlyphTable and compare the record with fontMetrics, first the mapping,
 * then the rectangles, then a few glyphs by number. Tests that read texture coordinates call
 * glyphTablesNormalise first, so they don't depend on the order they run in. The BlockText tests
 * draw through the fake device and turn the recorded vertices back into cells to compare.
 */
#include <gtest/gtest.h>

#include <set>

#include "kit/draw2d/fonts.h"
#include "kit/draw2d/sprites.h"
#include "draw2d_fixture.h"

namespace {

struct FontCase {
    std::int32_t font;
    std::int32_t records;
    std::int16_t height;
    // Codes other than 0 with a record of their own. Adding the default record must give the
    // record count: font 0 has 95 printable codes, 14 extras and the default, 110 in all.
    std::set<int> ownCodes;
};

std::set<int> printableAnd(std::initializer_list<int> extra)
{
    std::set<int> codes(extra);
    for (int c = 32; c <= 126; ++c)
        codes.insert(c);
    return codes;
}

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
            // The range is asserted before the record is read, so a stray pointer ends the test
            // instead of being dereferenced.
            ASSERT_GE(g, m.records);
            ASSERT_LT(g, m.records + m.recordCount);
            EXPECT_EQ(g->height, c.height);
            if (code != 0) {
                EXPECT_EQ(g != table[0], c.ownCodes.count(code) == 1) << code;
            }
            distinct.insert(g);
        }
        // With the range check above, this shows that every record is reached by some code, so
        // none is left over.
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
        for (std::int32_t i = 0; i < m.recordCount; ++i) {
            const GlyphRecord& a = m.records[i];
            EXPECT_GT(a.leftU, 0.0f);
            EXPECT_LT(a.rightU, 1.0f);
            EXPECT_LT(a.bottomV, 1.0f);
            // The right edge is exclusive: a glyph 19 wide from texel 77 ends at 96. The 0.01 in
            // texel() keeps a float just under 77 from being cut down to 76.
            EXPECT_EQ(texel(a.rightU) - texel(a.leftU), a.width);
            EXPECT_EQ(texel(a.bottomV) - texel(a.topV), a.height);
            for (std::int32_t j = i + 1; j < m.recordCount; ++j) {
                const GlyphRecord& b = m.records[j];
                // Edges may touch, as the right and bottom texels are exclusive; one axis without
                // overlap is enough.
                const bool apart = texel(a.rightU) <= texel(b.leftU) || texel(b.rightU) <= texel(a.leftU) ||
                                   texel(a.bottomV) <= texel(b.topV) || texel(b.bottomV) <= texel(a.topV);
                EXPECT_TRUE(apart) << i << " " << j;
            }
        }
    }
    // A second call leaves the coordinates as they are.
    const float before = fontMetrics[0].records[5].leftU;
    glyphTablesNormalise();
    // Compared exactly: converting an already normalised value again would shrink it to almost
    // nothing.
    EXPECT_EQ(fontMetrics[0].records[5].leftU, before);
}

TEST(Fonts, ExampleGlyphMetrics)
{
    struct Case {
        std::int32_t font;
        int code;
        // The advance is independent of the width: 'W' advances one more than its width, 'A' in
        // font 1 one less.
        std::int16_t advance, width, height;
        int left, top, right, bottom;  // texels on the sheet
    };
    const Case cases[] = {
        {0, 0, 12, 12, 29, 0, 0, 12, 29},
        {0, ' ', 4, 3, 29, 13, 0, 16, 29},
        {0, 'W', 20, 19, 29, 77, 60, 96, 89},
        {1, 'A', 15, 16, 27, 179, 28, 195, 55},
        {1, 200, 12, 12, 27, 0, 0, 12, 27},  // no record of its own: the default's
    };
    glyphTablesNormalise();
    // Half a texel is added, so texel 0 becomes 0.5 / 256, about 0.00195, and not zero.
    const auto uv = [](int texel) { return (static_cast<float>(texel) + 0.5f) / 256.0f; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const GlyphRecord* g = fontGlyphTable(c.font)[c.code];
        EXPECT_EQ(g->advance, c.advance);
        EXPECT_EQ(g->width, c.width);
        EXPECT_EQ(g->height, c.height);
        EXPECT_EQ(g->leftBearing, 0);
        EXPECT_FLOAT_EQ(g->leftU, uv(c.left));
        EXPECT_FLOAT_EQ(g->topV, uv(c.top));
        EXPECT_FLOAT_EQ(g->rightU, uv(c.right));
        EXPECT_FLOAT_EQ(g->bottomV, uv(c.bottom));
    }
    EXPECT_EQ(fontGlyphTable(2), nullptr);
    EXPECT_EQ(fontGlyphTable(-1), nullptr);
}

// Puts a blank sheet in sprite slot 300 for block text to draw from. The fixture owns the texture;
// the slot only points to it.
class BlockText : public Draw2dTest {
protected:
    Texture* sheet = nullptr;

    void SetUp() override
    {
        Draw2dTest::SetUp();
        sheet = makeTexture(128, 128);
        ASSERT_NE(sheet, nullptr);
        spriteSlots[300] = sheet;
        blockTextSlot = 300;
    }

    void TearDown() override
    {
        // The slot is cleared before the texture is released, so it never points to a freed one.
        // TearDown also runs when SetUp fails, hence the null check.
        spriteSlots[300] = nullptr;
        blockTextSlot = -1;
        if (sheet)
            textureRelease(sheet);
        Draw2dTest::TearDown();
    }

    struct Cell {
        float left, right, top, bottom, leftU, rightU, topV;
    };

    std::vector<Cell> cells() const
    {
        std::vector<Cell> out;
        for (const FakeDraw& d : fake.draws()) {
            const std::vector<Im2DVertex> v = drawnVertices(d);
            // Block text cells are expected as strips of four vertices; other draws are ignored.
            if (d.type != D3DPT_TRIANGLESTRIP || v.size() != 4)
                continue;
            // Vertices: (x + w, y), (x + w, y + h), (x, y), (x, y + h).
            out.push_back({v[2].x, v[0].x, v[0].y, v[1].y, v[2].u, v[0].u, v[0].v});
        }
        return out;
    }

    // Earlier draws are cleared, so the result holds this call's cells only. The default count is
    // longer than any text here.
    std::vector<Cell> draw(const char* text, std::int32_t first = 0, std::int32_t count = 100)
    {
        fake.clearDraws();
        const Vector2 at{100.0f, 50.0f};
        const ColourRGBA white{255, 255, 255, 255};
        blockTextDraw(&at, text, 1.0f, 1.5f, &white, first, count);
        return cells();
    }
};

TEST_F(BlockText, CellsAdvanceAndStop)
{
    struct Case {
        const char* text;
        std::int32_t first, count;
        std::vector<float> lefts;
        std::vector<float> widths;
    };
    // Skipped leading characters take no room: "HELLO" from 1 still starts at 100. Some literals
    // are split before the B because it would otherwise be read as another hex digit of the
    // escape.
    const Case cases[] = {
        {"AB:CD", 0, 100, {100, 120}, {20, 20}},             // stops at the colon
        {"I.a", 0, 100, {100, 110, 120}, {10, 10, 20}},      // narrow cells: half width, half advance
        {"HELLO", 1, 2, {100, 120}, {20, 20}},               // first and count
        {"A{B", 0, 100, {100, 140}, {20, 20}},               // off the sheet: a gap
        {"A\xC8\xCC" "B", 0, 100, {100, 120, 140, 150}, {20, 20, 20, 20}},  // 200: cell 8; 204: half advance
        {"A\x82" "B", 0, 100, {100, 140}, {20, 20}},           // 130 reaches no cell
        {"AB", 5, 100, {}, {}},                              // first past the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<Cell> got = draw(c.text, c.first, c.count);
        // Asserted, since the loop indexes the expected lists by the number of cells drawn.
        ASSERT_EQ(got.size(), c.lefts.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i].left, c.lefts[i]) << i;
            EXPECT_FLOAT_EQ(got[i].right - got[i].left, c.widths[i]) << i;
            EXPECT_FLOAT_EQ(got[i].top, 50.0f);
            EXPECT_FLOAT_EQ(got[i].bottom, 80.0f);
        }
    }
}

TEST_F(BlockText, CellTextureRectangles)
{
    // 'A' is cell 33: column 1, row 4; '.' is cell 14, a narrow one.
    std::vector<Cell> got = draw("A.");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FLOAT_EQ(got[0].leftU, 0.125f);
    EXPECT_FLOAT_EQ(got[0].rightU, 0.25f);
    EXPECT_FLOAT_EQ(got[0].topV, 0.5f);
    // Cell 14 is column 6, row 1 of eight: 6 / 8 = 0.75 and 1 / 8 = 0.125. Being narrow, it ends
    // half a cell on, at 0.8125.
    EXPECT_FLOAT_EQ(got[1].leftU, 0.75f);
    EXPECT_FLOAT_EQ(got[1].rightU, 0.8125f);
    EXPECT_FLOAT_EQ(got[1].topV, 0.125f);
    EXPECT_EQ(engineRaster(), sheet->raster);
    EXPECT_EQ(engineState(reRENDERSTATETEXTUREFILTER), textureFilterLinear);
    EXPECT_EQ(engineState(reRENDERSTATEVERTEXALPHAENABLE), 0u);

    // Cells count from the space, so 41 is 'I' (73 - 32), a narrow one, and 40 is 'H', a full
    // eighth of the sheet.
    EXPECT_FLOAT_EQ(blockCellWidth(41), 0.0625f);
    EXPECT_FLOAT_EQ(blockCellWidth(40), 0.125f);

    // Without a sheet nothing draws.
    blockTextSlot = 5000;
    EXPECT_TRUE(draw("AB").empty());
    // This fixture puts nothing in slot 301. TearDown sets blockTextSlot back to -1, so the change
    // ends with this test.
    blockTextSlot = 301;
    EXPECT_TRUE(draw("AB").empty());
}

}  // namespace
