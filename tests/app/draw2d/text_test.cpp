#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "kit/draw2d/sprites.h"
#include "draw2d_fixture.h"

namespace {

// One glyph quad of the text batch (four corners from six indexed vertices:
// top-right, bottom-right, top-left, bottom-right, bottom-left, top-left).
struct Quad {
    float left, top, right, bottom;
    float leftU, topV;
    std::uint32_t topLeft, topRight;
    std::uint32_t bottomLeft, bottomRight;
};

class Text : public Draw2dTest {
protected:
    // Every quad of the triangle-list draws, in order.
    std::vector<Quad> quads() const
    {
        std::vector<Quad> out;
        for (const FakeDraw& d : fake.draws()) {
            if (d.type != D3DPT_TRIANGLELIST)
                continue;
            const std::vector<Im2DVertex> v = drawnVertices(d);
            for (std::size_t i = 0; i + 6 <= v.size(); i += 6)
                out.push_back({v[i + 2].x, v[i + 2].y, v[i].x, v[i + 1].y, v[i + 2].u, v[i + 2].v, v[i + 2].colour,
                               v[i].colour, v[i + 4].colour, v[i + 1].colour});
        }
        return out;
    }

    // The left edge of the first glyph of each line, by line top.
    std::map<float, float> lineStarts() const
    {
        std::map<float, float> starts;
        for (const Quad& q : quads()) {
            auto [it, added] = starts.emplace(q.top, q.left);
            if (!added)
                it->second = std::min(it->second, q.left);
        }
        return starts;
    }
};

// Box 100..210: "AAAAA " (60 pixels) and "BBBBB CC" (80) on two lines for
// every alignment.
TEST_F(Text, AlignmentPlacesEveryLine)
{
    struct Case {
        std::int32_t align;
        float x;
        float first, second;
    };
    const Case cases[] = {
        {0, 100, 101, 101},  // left from x, then from the box left
        {1, 999, 126, 116},  // centred on the box centre (155) whatever x was
        {2, 150, 121, 111},  // centred on x
        {3, 180, 121, 131},  // first line ends at x, the next at the box right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        fake.clearDraws();
        textSetBox(100, 210, 0, 480);
        textSetAlign(c.align);
        textSetWrap(0);  // alignments other than 0 wrap regardless
        if (c.align == 0)
            textSetWrap(1);
        textSetPosition(c.x, 10);
        textPrint("AAAAA BBBBB CC");
        const std::map<float, float> starts = lineStarts();
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_FLOAT_EQ(starts.at(10.0f), c.first);
        EXPECT_FLOAT_EQ(starts.at(30.0f), c.second);
        EXPECT_EQ(quads().size(), 14u);
    }
}

TEST_F(Text, ConsecutiveNewlinesAddHalfLines)
{
    struct Case {
        const char* text;
        float secondTop;
    };
    const Case cases[] = {{"A\nB", 20}, {"A\n\nB", 30}, {"A\n\n\nB", 40}, {"A\n\n\n\nB", 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fake.clearDraws();
        textSetPosition(0, 0);
        textPrint(c.text);
        const std::vector<Quad> q = quads();
        ASSERT_EQ(q.size(), 2u);
        EXPECT_FLOAT_EQ(q[1].top, c.secondTop);
        EXPECT_FLOAT_EQ(q[1].left, 1.0f);
    }
}

TEST_F(Text, WordsWrapAndCutLinesSkipTheirRest)
{
    textSetBox(0, 50, 0, 480);
    textSetPosition(0, 0);
    textSetWrap(0);
    textPrint("ABCDEFGH\nIJ");
    std::vector<Quad> q = quads();
    ASSERT_EQ(q.size(), 7u);  // ABCDE, then IJ
    EXPECT_FLOAT_EQ(q[4].left, 41.0f);
    EXPECT_FLOAT_EQ(q[5].top, 20.0f);
    EXPECT_FLOAT_EQ(q[5].left, 1.0f);

    // A word wider than the line is broken, and printing ends.
    fake.clearDraws();
    textSetWrap(1);
    textSetPosition(0, 0);
    textPrint("ABCDEFGHIJKLMNOP");
    q = quads();
    ASSERT_EQ(q.size(), 16u);
    EXPECT_EQ(lineStarts().size(), 4u);
    EXPECT_FLOAT_EQ(q[4].top, 20.0f);
}

TEST_F(Text, TabsMoveToTheNextStop)
{
    struct Case {
        float tabWidth;
        float secondLeft;
    };
    // A tab width of 0 has no stops: the tab moves nothing.
    for (const Case& c : {Case{50, 51}, Case{8, 17}, Case{0, 11}, Case{-5, 11}}) {
        SCOPED_TRACE(c.tabWidth);
        fake.clearDraws();
        textSetTabWidth(c.tabWidth);
        textSetPosition(0, 0);
        textPrint("A\tB");
        const std::vector<Quad> q = quads();
        ASSERT_EQ(q.size(), 2u);
        EXPECT_FLOAT_EQ(q[1].left, c.secondLeft);
        EXPECT_FLOAT_EQ(textMeasureWidth("A\tB"), c.secondLeft - 1 + 10);
    }
}

// Lines that start anywhere but the screen's edge: "9.<tab>" and
// "10.<tab>" still put their names in one column, where the measure puts them.
TEST_F(Text, TabStopsCountFromTheLinesStart)
{
    for (const float x : {0.0f, 150.0f, 192.0f}) {
        SCOPED_TRACE(x);
        textSetTabWidth(35.0f);
        float names[2] = {};
        for (const char* line : {"9.\tA", "10.\tA"}) {
            fake.clearDraws();
            textSetPosition(x, 0);
            textPrint(line);
            const std::vector<Quad> q = quads();
            ASSERT_FALSE(q.empty());
            names[line[0] == '1'] = q.back().left;
            EXPECT_FLOAT_EQ(q.back().left - x, textMeasureWidth(line) - 10.0f + 1.0f) << line;
        }
        EXPECT_FLOAT_EQ(names[0], names[1]);
        EXPECT_FLOAT_EQ(names[0], x + 35.0f + 1.0f);
    }
}

TEST_F(Text, NothingToPrint)
{
    textSetPosition(0, 0);
    EXPECT_EQ(textPrint(""), nullptr);
    EXPECT_EQ(textPrint(nullptr), nullptr);
    textSetBox(700, 900, 0, 480);  // wholly right of the screen
    EXPECT_EQ(textPrint("ABC"), nullptr);
    textSetBox(0, 640, -100, -10);  // wholly above it
    EXPECT_EQ(textPrint("ABC"), nullptr);
    EXPECT_TRUE(fake.draws().empty());
    EXPECT_FLOAT_EQ(textMeasureWidth(""), 0.0f);
    EXPECT_FLOAT_EQ(textMeasureWidth(nullptr), 0.0f);
}

TEST_F(Text, FirstVisiblePositionSkipsWhatTheBoxHides)
{
    // Glyphs left of the box are skipped but still move the pen.
    textSetPosition(-30, 0);
    const char* text = "ABCDE";
    EXPECT_EQ(textPrint(text), text + 3);
    EXPECT_FLOAT_EQ(textState.firstVisibleX, 0.0f);
    std::vector<Quad> q = quads();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_FLOAT_EQ(q[0].left, 1.0f);

    // Lines above the box top: the first line that reaches into it.
    fake.clearDraws();
    textSetBox(0, 640, 50, 480);
    textSetPosition(0, 0);
    const char* lines = "A\nB\nC\nD";
    EXPECT_EQ(textPrint(lines), lines + 4);
    q = quads();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_FLOAT_EQ(q[0].top, 50.0f);  // C cut at the box top...
    EXPECT_NEAR(q[0].topV, font.records['C'].topV + 0.0625f, 1e-6f);  // ...with the lower half of its glyph
}

TEST_F(Text, CodesIndexTheGlyphTableUnsigned)
{
    textSetPosition(0, 0);
    textPrint("\xC8\x80" "A");
    const std::vector<Quad> q = quads();
    ASSERT_EQ(q.size(), 2u);  // 0x80 has no glyph: nothing drawn, no advance
    EXPECT_FLOAT_EQ(q[0].leftU, font.records[200].leftU);
    EXPECT_FLOAT_EQ(q[1].left, 11.0f);
    EXPECT_FLOAT_EQ(textGetCharAdvance(200), 10.0f);
    EXPECT_FLOAT_EQ(textGetCharAdvance(0x80), 0.0f);
    EXPECT_FLOAT_EQ(textGetCharHeight(200), 20.0f);
}

TEST_F(Text, FontsOutsideTheSlotsPrintNothing)
{
    for (std::int32_t index : {-1, 1, 2, 1000}) {
        SCOPED_TRACE(index);
        textSetFont(index);
        textSetPosition(0, 0);
        EXPECT_EQ(textPrint("ABC"), nullptr);
        EXPECT_FLOAT_EQ(textMeasureWidth("ABC"), 0.0f);
        EXPECT_FLOAT_EQ(textGetCharAdvance('A'), 0.0f);
    }
    EXPECT_TRUE(fake.draws().empty());
}

TEST_F(Text, GlyphCornersShadowAndBatchStates)
{
    const ColourRGBA tl{10, 20, 30, 255}, tr{40, 50, 60, 255}, bl{70, 80, 90, 255}, br{100, 110, 120, 255};
    textSetColor(&tl, &tr, &bl, &br);
    textSetShadow(1, 3, 4, nullptr);
    textSetDepth(0.25f);
    textSetPosition(100, 200);
    textPrint("A");
    ASSERT_EQ(fake.draws().size(), 1u);
    const std::vector<Quad> q = quads();
    ASSERT_EQ(q.size(), 2u);
    // The shadow first, offset, in the default shadow colour.
    EXPECT_FLOAT_EQ(q[0].left, 104.0f);
    EXPECT_FLOAT_EQ(q[0].top, 204.0f);
    EXPECT_EQ(q[0].topLeft, 0x32323232u);
    EXPECT_EQ(q[0].bottomRight, 0x32323232u);
    EXPECT_FLOAT_EQ(q[1].left, 101.0f);
    EXPECT_FLOAT_EQ(q[1].right, 109.0f);
    EXPECT_FLOAT_EQ(q[1].bottom, 220.0f);
    EXPECT_EQ(q[1].topLeft, colourPack(&tl));
    EXPECT_EQ(q[1].topRight, colourPack(&tr));
    EXPECT_EQ(q[1].bottomLeft, colourPack(&bl));
    EXPECT_EQ(q[1].bottomRight, colourPack(&br));
    const Im2DVertex v = drawnVertices(fake.draws()[0])[0];
    EXPECT_FLOAT_EQ(v.z, renderEngine->device.zNear - 0.25f);
    EXPECT_FLOAT_EQ(v.rhw, 10.0f);
    EXPECT_EQ(engineRaster(), fontTexture->raster);
    EXPECT_EQ(engineState(reRENDERSTATEVERTEXALPHAENABLE), 1u);
    EXPECT_EQ(engineState(reRENDERSTATEZTESTENABLE), 0u);
    EXPECT_EQ(engineState(reRENDERSTATEZWRITEENABLE), 1u);
}

TEST_F(Text, HighlightBarBehindEachLine)
{
    const ColourRGBA yellow{255, 255, 0, 200};
    textSetHighlight(&yellow);
    textSetPosition(10, 10);
    textPrint("AB\nCDE");
    ASSERT_EQ(fake.draws().size(), 3u);  // two bars drawn at once, then the glyph batch
    for (int line = 0; line < 2; ++line) {
        const std::vector<Im2DVertex> bar = drawnVertices(fake.draws()[line]);
        ASSERT_EQ(bar.size(), 4u);
        EXPECT_FLOAT_EQ(bar[2].y, 10.0f + 20.0f * line);
        EXPECT_FLOAT_EQ(bar[0].x - bar[2].x, line == 0 ? 20.0f : 30.0f);
        EXPECT_FLOAT_EQ(bar[1].y - bar[0].y, 20.0f);
        EXPECT_EQ(bar[0].colour, colourPack(&yellow));
    }
    EXPECT_EQ(quads().size(), 5u);
    textClearHighlight();
}

// Between the clip rectangle and the box glyphs fade to the clip fade.
TEST_F(Text, ClippedGlyphsFadeTowardsTheBox)
{
    textSetBox(0, 100, 0, 480);
    textSetClip(20, 100, 0, 480);
    textSetClipFade(0.0f);
    textSetPosition(10, 0);  // glyph 11..19: wholly in the left band
    textPrint("A");
    std::vector<Im2DVertex> v = lastDraw();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NEAR(static_cast<float>(v[2].colour >> 24), 255 * 0.55f, 1.0f);  // x 11
    EXPECT_NEAR(static_cast<float>(v[0].colour >> 24), 255 * 0.95f, 1.0f);  // x 19

    // Crossing the clip edge: split there, full alpha from it on.
    fake.clearDraws();
    textSetClipFade(0.5f);
    textSetPosition(14, 0);  // glyph 15..23
    textPrint("A");
    v = lastDraw();
    ASSERT_EQ(v.size(), 12u);
    float alphaAt15 = -1, alphaAt20 = -1, alphaAt23 = -1;
    for (const Im2DVertex& x : v) {
        const float a = static_cast<float>(x.colour >> 24);
        if (x.x == 15.0f)
            alphaAt15 = a;
        if (x.x == 20.0f)
            alphaAt20 = a;
        if (x.x == 23.0f)
            alphaAt23 = a;
        EXPECT_EQ(x.colour & 0xFFFFFFu, 0xFFFFFFu);
    }
    EXPECT_NEAR(alphaAt15, 255 * (0.5f + 0.5f * 0.75f), 1.0f);
    EXPECT_FLOAT_EQ(alphaAt20, 255.0f);
    EXPECT_FLOAT_EQ(alphaAt23, 255.0f);
    // The texture is cut in proportion at the split.
    const GlyphRecord& g = font.records['A'];
    for (const Im2DVertex& x : v) {
        if (x.x == 20.0f) {
            EXPECT_NEAR(x.u, g.leftU + 5.0f / 8.0f * (g.rightU - g.leftU), 1e-6f);
        }
    }
}

// Long texts fill the batch many times over; split glyphs take more indices
// per vertex than whole ones, and neither array may overflow.
TEST_F(Text, LongTextsFlushTheBatchInTime)
{
    std::string text(700, 'A');
    for (std::size_t i = 7; i < text.size(); i += 8)
        text[i] = ' ';
    textSetShadow(1, 2, 2, nullptr);
    textSetPosition(0, 0);
    textPrint(text.c_str());
    std::size_t total = 0;
    for (const FakeDraw& d : fake.draws()) {
        EXPECT_LE(d.indices.size(), static_cast<std::size_t>(textBatchIndexCount));
        total += d.indices.size() / 6;
    }
    EXPECT_GT(fake.draws().size(), 5u);
    EXPECT_EQ(total, 1400u);

    // Every glyph crosses the clip top: three rows each.
    fake.clearDraws();
    textSetBox(0, 2400, 0, 480);
    textSetClip(0, 2400, 10, 480);
    textSetClipFade(0.5f);
    textSetPosition(0, 0);
    textPrint(std::string(200, 'A').c_str());
    total = 0;
    for (const FakeDraw& d : fake.draws()) {
        EXPECT_LE(d.indices.size(), static_cast<std::size_t>(textBatchIndexCount));
        for (std::uint32_t i : d.indices)
            EXPECT_LT(i, static_cast<std::uint32_t>(textBatchVertexCount));
        total += d.indices.size() / 6;
    }
    EXPECT_EQ(total, 800u);
    const std::vector<Im2DVertex> v = drawnVertices(fake.draws().back());
    for (const Im2DVertex& x : v) {
        if (x.y == 0.0f) {
            EXPECT_EQ(x.colour >> 24, 128u);
        }
        if (x.y == 10.0f) {
            EXPECT_EQ(x.colour >> 24, 255u);
        }
    }
}

TEST_F(Text, Measures)
{
    struct Case {
        const char* text;
        float width, height;
    };
    const Case cases[] = {
        {"A", 10, 20}, {"AB\nABCD", 40, 40}, {"A\n\nB", 10, 50}, {"A\n\n\nB", 10, 60}, {"A B C", 50, 20},
    };
    textSetPosition(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(textMeasureWidth(c.text), c.width);
        EXPECT_FLOAT_EQ(textMeasureHeight(c.text), c.height);
    }
    // One character a line in a box narrower than a glyph: measuring gives
    // up 48000 pixels down, and lines that never move down still end.
    textSetBox(0, 5, 0, 480);
    EXPECT_FLOAT_EQ(textMeasureHeight(std::string(10000, 'A').c_str()), 48020.0f);
    EXPECT_FLOAT_EQ(textMeasureWidth(std::string(10000, 'A').c_str()), 10.0f);
    textSetLineSpacing(0.0f);
    EXPECT_FLOAT_EQ(textMeasureWidth(std::string(3000, 'A').c_str()), 10.0f);
    textSetPosition(0, 0);
    textPrint(std::string(3000, 'A').c_str());
    EXPECT_EQ(quads().size(), 3000u);
}

// The layout height is what printing covers, from the first line's top to
// the last one's foot, with the markup read as printing reads it.
TEST_F(Text, TheLayoutHeightIsWhatPrintingCovers)
{
    const char* const texts[] = {
        "A",
        "AAAA <FONT COLOR RED 255 GREEN 0 BLUE 0>BBBB<FONT COLOR RED 255 GREEN 255 BLUE 255>\nCC",
        "AAAA BBBB CCCC DDDD\n\nE",
        "<FONT COLOR RED 1 GREEN 2 BLUE 3>AAAAAAAA<FONT COLOR RED 4 GREEN 5 BLUE 6> BB",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        fake.clearDraws();
        textSetBox(0, 100, 0, 480);
        textSetWrap(1);
        textSetPosition(0, 0);
        const float height = textLayoutHeight(text);
        textPrint(text);
        float bottom = 0.0f;
        for (const Quad& q : quads())
            bottom = std::max(bottom, q.bottom);
        EXPECT_FLOAT_EQ(height, bottom);
    }
}

TEST_F(Text, ConveniencePrintersLeaveTheirState)
{
    const ColourRGBA green{0, 255, 0, 255};
    Vector2 at{20, 30};
    EXPECT_EQ(textPrintAt(&at, "ABC", 2.0f, 2.0f, &green), 60);
    EXPECT_EQ(textState.font, fontTexture);
    EXPECT_FLOAT_EQ(textState.scaleX, 2.0f);
    EXPECT_FLOAT_EQ(textState.boxLeft, -640.0f);
    EXPECT_FLOAT_EQ(textState.clipRight, 1280.0f);
    EXPECT_FLOAT_EQ(textState.boxBottom, 480.0f);
    EXPECT_EQ(textState.colourBottomRight.green, 255);
    EXPECT_FLOAT_EQ(textState.x, 80.0f);  // the pen stays where printing ended
    EXPECT_FLOAT_EQ(quads()[0].left, 22.0f);

    // 36 pixels on the 18-pixel reference: scale 2; centred on the screen.
    fake.clearDraws();
    EXPECT_EQ(textPrintCentred(&at, "ABC", 36.9f, 1.0f, &green), 30);
    EXPECT_EQ(textState.align, 1);
    EXPECT_FLOAT_EQ(textState.boxLeft, -640.0f);
    EXPECT_FLOAT_EQ(textState.boxRight, 1280.0f);
    EXPECT_FLOAT_EQ(quads()[0].left, 292.0f);

    fake.clearDraws();
    EXPECT_EQ(textPrintCentredInBox(&at, "AB", 18.0f, 2.0f, 100, 300, &green), 20);
    EXPECT_FLOAT_EQ(textState.scaleX, 2.0f);
    EXPECT_FLOAT_EQ(quads()[0].left, 182.0f);

    textSetDefaultFont();
    EXPECT_EQ(textState.font, nullptr);  // font 1 is not loaded here
    EXPECT_FLOAT_EQ(textState.scaleY, 0.7f);
    textSetSmallFont();
    textSetPixelSize(9, 3.0f);
    EXPECT_FLOAT_EQ(textState.scaleY, 0.5f);
    EXPECT_FLOAT_EQ(textState.scaleX, 1.5f);
}

}  // namespace

namespace {

// Random bytes under random layout settings, zero and negative sizes among
// them: every print and measure ends, and the batch stays within its arrays.
TEST_F(Text, AnyBytesUnderAnySettingsAreSafe)
{
    std::mt19937 random(20261212);
    auto pick = [&](std::initializer_list<float> values) {
        return *(values.begin() + random() % values.size());
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::string text(random() % 400, ' ');
        for (char& c : text) {
            c = static_cast<char>(random() % 255 + 1);
            if (random() % 6 == 0)
                c = " \n\t<"[random() % 4];
        }
        textResetState();
        textSetFont(static_cast<std::int32_t>(random() % 2));  // font 1 is not loaded
        textSetAlign(static_cast<std::int32_t>(random() % 6) - 1);
        textSetWrap(static_cast<std::int32_t>(random() % 2));
        textSetScale(pick({1.0f, 0.0f, -1.0f, 0.5f, 3.0f}), pick({1.0f, 0.0f, -1.0f, 0.5f, 3.0f}));
        textSetTabWidth(pick({50.0f, 0.0f, -8.0f, 3.0f}));
        textSetLineSpacing(pick({1.0f, 0.0f, -1.0f, 2.0f}));
        textSetBox(pick({0.0f, -50.0f, 300.0f}), pick({640.0f, 5.0f, 0.0f, 2000.0f}), pick({0.0f, 100.0f}),
                   pick({480.0f, 110.0f, 0.0f}));
        textSetClip(pick({0.0f, 20.0f}), pick({640.0f, 600.0f}), pick({0.0f, 30.0f}), pick({480.0f, 400.0f}));
        textSetClipFade(pick({0.0f, 0.5f, 1.0f}));
        textSetShadow(static_cast<std::int32_t>(random() % 2), 2, 2, nullptr);
        if (random() % 2) {
            const ColourRGBA blue{0, 0, 255, 255};
            textSetHighlight(&blue);
        }
        textSetPosition(pick({0.0f, -20.0f, 320.0f, 700.0f}), pick({0.0f, 95.0f, 470.0f}));
        fake.clearDraws();
        textPrint(text.c_str());
        textMeasureWidth(text.c_str());
        textMeasureHeight(text.c_str());
        for (const FakeDraw& d : fake.draws()) {
            EXPECT_LE(d.indices.size(), static_cast<std::size_t>(textBatchIndexCount));
            for (std::uint32_t i : d.indices)
                ASSERT_LT(i, static_cast<std::uint32_t>(textBatchVertexCount));
        }
    }
}

}  // namespace
