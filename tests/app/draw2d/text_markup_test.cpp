#include <gtest/gtest.h>

#include <string>

#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text_markup.h"
#include "draw2d_fixture.h"

namespace {

bool sameColour(const ColourRGBA& a, const ColourRGBA& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

class TextMarkup : public Draw2dTest {
protected:
    Texture* image = nullptr;

    void SetUp() override
    {
        Draw2dTest::SetUp();
        image = makeTexture(64, 64);
        ASSERT_NE(image, nullptr);
    }

    void TearDown() override
    {
        for (Texture*& t : spriteSlots)
            t = nullptr;
        if (image)
            textureRelease(image);
        Draw2dTest::TearDown();
    }

    // The triangle-list draws of the text batch, as vertex lists.
    std::vector<std::vector<Im2DVertex>> batches() const
    {
        std::vector<std::vector<Im2DVertex>> out;
        for (const FakeDraw& d : fake.draws())
            if (d.type == D3DPT_TRIANGLELIST)
                out.push_back(drawnVertices(d));
        return out;
    }
};

const ColourRGBA white{255, 255, 255, 255};

// Colour tags in a printed string, starting from white text; the glyph after
// the tag carries the new corner colours.
TEST_F(TextMarkup, ColourTagsSetColourAndCorners)
{
    struct Case {
        const char* text;
        ColourRGBA colour, topRight, bottomLeft, bottomRight;
    };
    const ColourRGBA yellow{255, 255, 0, 255};
    const ColourRGBA mixed{100, 255, 150, 255};
    const ColourRGBA tr{10, 20, 30, 255};
    const Case cases[] = {
        {"<FONT+ COLOR BLUE 0>A", yellow, yellow, yellow, yellow},
        {"<FONT COLOR RED 100 BLUE 150>A", mixed, mixed, mixed, mixed},
        {"<FONT+ COLOR TR RED 10 GREEN 20 BLUE 30>A", white, tr, white, white},
        {"<FONT COLOR BL ALPHA 7 TL GREEN 1>A", {255, 1, 255, 255}, white, {255, 255, 255, 7}, white},
        // Low eight bits; the later of two values; no digits reads 0.
        {"<FONT COLOR RED 300 GREEN 5 GREEN 6 BLUE x>A", {44, 6, 0, 255}, {44, 6, 0, 255}, {44, 6, 0, 255},
         {44, 6, 0, 255}},
        // Unknown words are passed over.
        {"<FONT COLOR PURPLE 5 RED 9 SHADE>A", {9, 255, 255, 255}, {9, 255, 255, 255}, {9, 255, 255, 255},
         {9, 255, 255, 255}},
        // No space is skipped after an underline switch: the colour is not read.
        {"<FONT+ UNDERLINE+ COLOR BLUE 0>A", white, white, white, white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        textSetColor(&white);
        fake.clearDraws();
        textSetPosition(10, 10);
        textPrint(c.text);
        EXPECT_TRUE(sameColour(textState.colour, c.colour));
        EXPECT_TRUE(sameColour(textState.colourTopRight, c.topRight));
        EXPECT_TRUE(sameColour(textState.colourBottomLeft, c.bottomLeft));
        EXPECT_TRUE(sameColour(textState.colourBottomRight, c.bottomRight));
        // Only the 'A' is drawn, in the new colours (vertex order TR, BR, TL, BR, BL, TL).
        const auto b = batches();
        ASSERT_EQ(b.size(), 1u);
        ASSERT_EQ(b[0].size(), 6u);
        EXPECT_EQ(b[0][2].x, 11.0f);
        EXPECT_EQ(b[0][2].colour, colourPack(&c.colour));
        EXPECT_EQ(b[0][0].colour, colourPack(&c.topRight));
        EXPECT_EQ(b[0][4].colour, colourPack(&c.bottomLeft));
        EXPECT_EQ(b[0][1].colour, colourPack(&c.bottomRight));
    }
}

// What one call consumes: the position after the tag run, or p itself.
TEST_F(TextMarkup, ParseReturnsTheEndOfTheRun)
{
    const std::string longWord(20000, 'Q');
    const std::string longTag = "<FONT COLOR " + longWord + " RED 7>x";
    const std::string longValue = "<FONT COLOR RED " + longWord + ">x";
    struct Case {
        std::string text;
        std::size_t consumed;
    };
    const Case cases[] = {
        {"<FONT+ COLOR BLUE 0>rest", 20},
        {"<FONT+><FONT UNDERLINE+>x", 24},  // back to back: one run
        {"<FONT><FONT><FONT>", 18},         // a run to the end of the text
        {"<FONT BOLD ITALIC>x", 18},        // unknown words
        {"<FONT COLOR RED 5", 17},          // no '>': stops at the end
        {"<FONT+", 6},
        {"<FONT", 5},
        {"<FONT IMAGE SPRITE", 18},
        {"<FON>x", 0},  // not a tag: the '<' is a character
        {"<b>x", 0},
        {"< FONT>", 0},
        {"<", 0},
        {"<FONT+>x<b>", 7},  // a following '<' that opens no tag ends the run
        {longTag, longTag.size() - 1},
        {longValue, longValue.size() - 1},
    };
    for (std::int32_t mode : {markupMeasure, markupDraw}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text.substr(0, 40) + " mode " + std::to_string(mode));
            float width = 0.0f;
            const char* p = c.text.c_str();
            EXPECT_EQ(textParseMarkup(p, mode, &width) - p, static_cast<std::ptrdiff_t>(c.consumed));
        }
    }
}

TEST_F(TextMarkup, LevelsCountAndTrackTheOuterTag)
{
    // Each tag followed by a character, so that each call reads one tag.
    const std::string text = "<FONT+ a>x<FONT+ b>x<FONT- c>x<FONT- d>x<FONT- e>x<FONT COLOR RED 1>x";
    const char* base = text.c_str();
    textState.markupDepth = 0;
    textState.outerTag = nullptr;
    struct Step {
        std::int32_t depth;
        bool outerIsFirst;
    };
    const Step steps[] = {
        {1, true}, {2, true}, {1, true}, {0, false},
        {0, false},  // an unmatched close leaves no level open
        {0, false},  // no sign: levels unchanged
    };
    const char* p = base;
    for (const Step& s : steps) {
        SCOPED_TRACE(p - base);
        ASSERT_EQ(*p, '<');
        p = textParseMarkup(p, markupDraw, nullptr);
        EXPECT_EQ(*p, 'x');
        ++p;
        EXPECT_EQ(textState.markupDepth, s.depth);
        EXPECT_EQ(textState.outerTag, s.outerIsFirst ? base : nullptr);
    }
    // A print starts with no level open; a tag around the first visible
    // glyph makes its outer tag the first visible position.
    textSetPosition(0, 0);
    const char* shown = "<FONT+ COLOR RED 1><FONT+ COLOR BLUE 2>A<FONT- COLOR RED 255 BLUE 255>";
    EXPECT_EQ(textPrint(shown), shown);
}

TEST_F(TextMarkup, MeasuringSkipsColoursButSwitchesUnderline)
{
    textSetColor(&white);
    textUnderline = 0;
    EXPECT_NE(*textParseMarkup("<FONT+ UNDERLINE+ COLOR RED 0>", markupMeasure, nullptr), '<');
    EXPECT_EQ(textUnderline, 1);
    EXPECT_TRUE(sameColour(textState.colour, white));
    textParseMarkup("<FONT- UNDERLINE->", markupMeasure, nullptr);
    EXPECT_EQ(textUnderline, 0);
    textParseMarkup("<FONT UNDERLINE* COLOR RED 0>", markupDraw, nullptr);
    EXPECT_EQ(textUnderline, 0);  // neither sign: unchanged, and the rest skipped
    EXPECT_TRUE(sameColour(textState.colour, white));
}

// Underlined glyphs each draw a bar at once, beneath the batch, in the
// bottom-left colour; the closing tag stops it.
TEST_F(TextMarkup, UnderlineDrawsABarUnderEachGlyph)
{
    textSetPosition(100, 40);
    textPrint("<FONT+ UNDERLINE+>AB<FONT- UNDERLINE->C");
    std::vector<std::vector<Im2DVertex>> bars;
    for (const FakeDraw& d : fake.draws())
        if (d.type == D3DPT_TRIANGLESTRIP)
            bars.push_back(drawnVertices(d));
    ASSERT_EQ(bars.size(), 2u);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
        for (const Im2DVertex& v : bars[i]) {
            left = std::min(left, v.x);
            right = std::max(right, v.x);
            top = std::min(top, v.y);
            bottom = std::max(bottom, v.y);
        }
        EXPECT_FLOAT_EQ(left, 100.0f + 10.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(right - left, 10.0f);
        EXPECT_FLOAT_EQ(bottom - top, 2.0f);
        EXPECT_FLOAT_EQ((top + bottom) / 2.0f, 40.0f + 18.0f);
    }
    EXPECT_EQ(textUnderline, 0);
    ASSERT_EQ(batches().size(), 1u);
    EXPECT_EQ(batches()[0].size(), 18u);  // A, B and C
}

// An image in the line: its own draw with the slot's texture, bottom on the
// line's bottom, and the pen moved past it.
TEST_F(TextMarkup, ImageDrawsTheSpriteInTheLine)
{
    spriteSlots[642] = image;
    textSetPosition(100, 50);
    textPrint("A<FONT IMAGE SPRITE -2 WIDTH 40 HEIGHT 30>B");
    const auto b = batches();
    ASSERT_EQ(b.size(), 3u);  // A, the image, B
    ASSERT_EQ(b[1].size(), 6u);
    const std::vector<Im2DVertex>& img = b[1];
    EXPECT_FLOAT_EQ(img[2].x, 110.0f);  // top-left
    // 30 high on a 20 line: measuring lowered the line by 10 and drawing
    // lifts the image by as much, so its bottom meets the line's.
    EXPECT_FLOAT_EQ(img[2].y, 50.0f);
    EXPECT_FLOAT_EQ(img[1].x, 150.0f);  // bottom-right
    EXPECT_FLOAT_EQ(img[1].y, 80.0f);
    EXPECT_FLOAT_EQ(b[0][2].y, 60.0f);
    EXPECT_FLOAT_EQ(img[2].u, 0.0f);
    EXPECT_FLOAT_EQ(img[2].v, 0.0f);
    EXPECT_FLOAT_EQ(img[1].u, 1.0f);
    EXPECT_FLOAT_EQ(img[1].v, 1.0f);
    // B follows the image on the line; the measuring pass lowered the line.
    EXPECT_FLOAT_EQ(b[2][2].x, 151.0f);
    EXPECT_FLOAT_EQ(img[1].y, b[2][1].y);
    // The font is back after the image.
    EXPECT_EQ(textState.font, fontTexture);
    EXPECT_EQ(textState.glyphTable, font.table.data());

    // Alone, the image's draw is the last to set the raster.
    fake.clearDraws();
    textSetPosition(100, 50);
    EXPECT_NE(textPrint("<FONT IMAGE SPRITE -2 WIDTH 40 HEIGHT 10>"), nullptr);
    EXPECT_EQ(engineRaster(), image->raster);
}

TEST_F(TextMarkup, ImageScaleAndMeasure)
{
    spriteSlots[5] = image;
    textSetScale(2.0f, 0.5f);
    EXPECT_FLOAT_EQ(textMeasureWidth("A<FONT IMAGE WIDTH 40 SPRITE 5 HEIGHT 10>B"), 20.0f + 40.0f + 20.0f);
    fake.clearDraws();
    textSetPosition(0, 100);
    textPrint("<FONT IMAGE WIDTH 40 SPRITE 5 HEIGHT 10>");
    const auto b = batches();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_FLOAT_EQ(b[0][1].x - b[0][2].x, 40.0f);
    EXPECT_FLOAT_EQ(b[0][1].y - b[0][2].y, 10.0f);
    EXPECT_FLOAT_EQ(b[0][2].y, 100.0f);  // line height 10: not lifted
}

// Strings from players and peers pass through the printer: a crafted tag
// must not reach outside the sprite slots, and stray '<' prints as itself.
TEST_F(TextMarkup, UntrustedStringsStaySafe)
{
    for (Texture*& t : spriteSlots)
        t = image;  // any slot read would draw
    const char* names[] = {
        "<FONT IMAGE SPRITE -2147483648 WIDTH 30 HEIGHT 20>",
        "<FONT IMAGE SPRITE 2147483647 WIDTH 30 HEIGHT 20>",
        "<FONT IMAGE SPRITE 99999999999999999999 WIDTH 30 HEIGHT 20>",
        "<FONT IMAGE SPRITE -9999 WIDTH 30 HEIGHT 20>",
        "<FONT IMAGE SPRITE 1024 WIDTH 30 HEIGHT 20>",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        fake.clearDraws();
        textSetPosition(0, 0);
        EXPECT_EQ(textPrint(name), nullptr);
        EXPECT_TRUE(batches().empty());
        float x = 0, y = 0;
        textGetPosition(&x, &y);
        EXPECT_FLOAT_EQ(x, 30.0f);  // the line still makes room
    }
    // Huge sizes and a zero scale do not break the glyph maths.
    textSetScale(0.0f, 0.0f);
    textPrint("<FONT IMAGE SPRITE 3 WIDTH 2147483647 HEIGHT -2147483648>");
    textSetScale(1.0f, 1.0f);
    textSetPosition(0, 0);
    textPrint("<FONT IMAGE SPRITE 3 WIDTH 99999999 HEIGHT 99999999>");

    fake.clearDraws();
    textSetPosition(0, 0);
    textPrint("<<b>>");
    ASSERT_EQ(batches().size(), 1u);
    EXPECT_EQ(batches()[0].size(), 5u * 6u);
}

}  // namespace
