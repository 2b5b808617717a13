// Golden pictures of the game's 2D layer on the OpenGL device: sprites,
// turned and clipped sprites, a gauge needle, a line, a blended rectangle
// and letterbox bars; then wrapped and aligned text with a shadow, a
// highlight bar and a faded edge, in a font texture made here.
#include <gtest/gtest.h>

#include <array>

#include "../../engine/gl_engine_fixture.h"
#include "view/camera/cameras.h"
#include "kit/draw2d/fonts.h"
#include "kit/draw2d/sprites.h"
#include "frame/startup.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "support/golden.h"

namespace {

constexpr std::int32_t cellWidth = 8;
constexpr std::int32_t cellHeight = 10;
constexpr std::int32_t fontWidth = 128;
constexpr std::int32_t fontHeight = 80;

// A glyph shows its code: a bar down the left edge and one row a set bit.
bool glyphPixel(int code, int x, int y)
{
    if (code <= 32 || x >= 7 || y < 1 || y > 8)
        return false;
    return x == 0 || (code >> (y - 1) & 1);
}

std::uint32_t fontTexel(int x, int y)
{
    const int code = (y / cellHeight) * 16 + x / cellWidth;
    return glyphPixel(code, x % cellWidth, y % cellHeight) ? 0xFFFFFFFFu : 0x00FFFFFFu;
}

class Draw2dGolden : public GlEngineTest {
protected:
    std::array<GlyphRecord, glyphTableSize> records{};
    std::array<GlyphRecord*, glyphTableSize> table{};
    Texture* font = nullptr;

    std::int32_t windowWidth() const override { return 160; }
    std::int32_t windowHeight() const override { return 120; }

    void SetUp() override
    {
        GlEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        cameraSetNearPlane(camera, 0.1f);
        mainCamera = camera;
        currentCameraSlot = 0;
        cameraSlots[0].camera = nullptr;
        screenWidth = 160;
        screenHeight = 120;
        // Codes 0..127 in cells of 8 x 10, sampled at texel centres.
        for (int code = 0; code < 128; ++code) {
            const float u = static_cast<float>(code % 16 * cellWidth);
            const float v = static_cast<float>(code / 16 * cellHeight);
            records[code] = {8, 7, 10, 0, (u + 0.5f) / fontWidth, (v + 0.5f) / fontHeight,
                             (u + 7 + 0.5f) / fontWidth, (v + 10 + 0.5f) / fontHeight, 0, {}};
            table[code] = &records[code];
        }
        font = makeTexture(fontWidth, fontHeight, reRASTERFORMAT8888, fontTexel);
        ASSERT_NE(font, nullptr);
        fontTextures[0] = font;
        fontGlyphTables[0] = table.data();
        textResetState();
        // The reset leaves these as the last user set them.
        textClearHighlight();
        textSetClipFade(0.0f);
        textSetFont(0);
    }

    void TearDown() override
    {
        fontTextures[0] = nullptr;
        fontGlyphTables[0] = nullptr;
        textResetState();
        if (font)
            textureRelease(font);
        mainCamera = nullptr;
        screenWidth = 640;
        screenHeight = 480;
        letterboxBarHeight = -1.0f;
        GlEngineTest::TearDown();
    }
};

std::uint32_t checker(int x, int y)
{
    return (x + y) % 2 ? 0xFF20C020u : 0xFFF0F0F0u;
}

std::uint32_t ramp(int, int y)
{
    const std::uint32_t r = static_cast<std::uint32_t>(y * 8);
    return 0xFF000000u | r << 16 | 0x40u;
}

TEST_F(Draw2dGolden, SpritesNeedleLinesAndBars)
{
    Texture* board = makeTexture(8, 8, reRASTERFORMAT8888, checker);
    Texture* needle = makeTexture(4, 32, reRASTERFORMAT8888, ramp);
    ASSERT_NE(board, nullptr);
    ASSERT_NE(needle, nullptr);
    const ColourRGBA white{255, 255, 255, 255};
    const ColourRGBA yellow{255, 255, 0, 255};
    const ColourRGBA red{255, 0, 0, 128};

    clear(camera, 0, 0, 64);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    // As the frame render sets up its 2D passes.
    ASSERT_TRUE(state(reRENDERSTATECULLMODE, 1));
    ASSERT_TRUE(state(reRENDERSTATETEXTUREFILTER, textureFilterNearest));
    spriteDraw(board, 4, 12, 32, 32, &white);
    spriteDrawRotated(board, 60, 28, 0.0f, 24, 24, 30.0f, 0, 0, 1, 1, &white);
    // Only the right half of this one lies inside its clip rectangle.
    spriteDrawClipped(board, 100, 28, 32, 32, 0, 0, 1, 1, &white, 0, 120, 100, 160);
    spriteDrawUV(board, 124, 12, 32, 32, 0, 0, 2, 2, &white);  // tiled twice
    spriteDrawNeedle(needle, 30, 80, 4, 40.0f, 45.0f, &white);
    draw2dLine(60, 60, 150, 100, &yellow);
    draw2dRectFill(70, 64, 40, 30, &red);
    letterboxBarHeight = 8.0f;
    letterboxBarsDraw();
    ASSERT_NE(cameraFinishRender(camera), nullptr);

    const Picture p = readBack();
    // The whole board, texel for 4 x 4 pixels.
    EXPECT_TRUE(near(p.at(5, 13), 240, 240, 240)) << text(p.at(5, 13));
    EXPECT_TRUE(near(p.at(9, 13), 32, 192, 32)) << text(p.at(9, 13));
    EXPECT_TRUE(near(p.at(34, 42), 240, 240, 240)) << text(p.at(34, 42));
    EXPECT_TRUE(near(p.at(3, 20), 0, 0, 64));
    // Clipped: nothing left of x 100.
    EXPECT_TRUE(near(p.at(98, 28), 0, 0, 64)) << text(p.at(98, 28));
    EXPECT_FALSE(near(p.at(102, 28), 0, 0, 64));
    // Tiled: texel (0, 0) again in the middle.
    EXPECT_TRUE(near(p.at(141, 29), 240, 240, 240)) << text(p.at(141, 29));
    // Half-transparent red over the background.
    EXPECT_TRUE(near(p.at(72, 90), 128, 0, 32, 2)) << text(p.at(72, 90));
    // The bars.
    EXPECT_TRUE(near(p.at(80, 3), 5, 5, 5)) << text(p.at(80, 3));
    EXPECT_TRUE(near(p.at(80, 117), 5, 5, 5)) << text(p.at(80, 117));
    EXPECT_TRUE(near(p.at(80, 112), 0, 0, 64)) << text(p.at(80, 112));
    EXPECT_TRUE(matchesGolden("app_sprites", p.width, p.height, p.rgba, 2, 8));
    textureRelease(board);
    textureRelease(needle);
}

TEST_F(Draw2dGolden, WrappedAndAlignedText)
{
    const ColourRGBA white{255, 255, 255, 255};
    const ColourRGBA cyan{0, 255, 255, 255};
    const ColourRGBA orange{255, 160, 0, 255};
    const ColourRGBA blue{60, 60, 200, 255};
    const ColourRGBA shadow{0, 0, 0, 200};

    clear(camera, 40, 40, 40);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    // As the frame render sets up its 2D passes.
    ASSERT_TRUE(state(reRENDERSTATECULLMODE, 1));
    ASSERT_TRUE(state(reRENDERSTATETEXTUREFILTER, textureFilterNearest));
    ASSERT_TRUE(state(reRENDERSTATESRCBLEND, 5));
    ASSERT_TRUE(state(reRENDERSTATEDESTBLEND, 6));

    // Left-aligned, wrapped at word boundaries in a 100-pixel box.
    textSetBox(4, 104, 0, 120);
    textSetColor(&white);
    textSetPosition(4, 4);
    textPrint("WRAP THIS LINE OF TEXT\nNEXT");
    // Centred in the screen, with a shadow.
    textSetBox(0, 160, 0, 120);
    textSetAlign(1);
    textSetColor(&cyan);
    textSetShadow(1, 1, 1, &shadow);
    textSetPosition(0, 50);
    textPrint("CENTRED\nLINES");
    textSetShadow(0, 0, 0, nullptr);
    // Right-aligned at x 156 on a highlight bar, corner colours.
    textSetAlign(3);
    textSetHighlight(&blue);
    textSetColor(&orange, &orange, &white, &white);
    textSetPosition(156, 76);
    textPrint("RIGHT");
    textClearHighlight();
    // Fading out below y 104 towards the box bottom at 116.
    textSetAlign(0);
    textSetColor(&white);
    textSetBox(4, 156, 0, 116);
    textSetClip(4, 156, 0, 104);
    textSetClipFade(0.0f);
    textSetPosition(4, 100);
    textPrint("FADE OUT");
    ASSERT_NE(cameraFinishRender(camera), nullptr);

    const Picture p = readBack();
    // 'W' (0x57 = 1010111): the left bar, then rows 1, 2, 3, 5 and 7 lit.
    EXPECT_TRUE(near(p.at(4, 5), 255, 255, 255)) << text(p.at(4, 5));
    EXPECT_TRUE(near(p.at(6, 5), 255, 255, 255)) << text(p.at(6, 5));
    EXPECT_TRUE(near(p.at(6, 8), 40, 40, 40)) << text(p.at(6, 8));
    // The second line starts at the box left, one line (10 pixels) down.
    EXPECT_TRUE(near(p.at(4, 15), 255, 255, 255)) << text(p.at(4, 15));
    // The highlight bar spans the right-aligned word: 40 pixels ending at 156.
    EXPECT_TRUE(near(p.at(155, 85), 60, 60, 200)) << text(p.at(155, 85));
    EXPECT_TRUE(near(p.at(115, 85), 40, 40, 40)) << text(p.at(115, 85));
    // 'F' fades below the clip bottom: full above it, dimmer further down.
    EXPECT_TRUE(near(p.at(4, 101), 255, 255, 255)) << text(p.at(4, 101));
    EXPECT_GT(p.at(4, 108).r, 100);
    EXPECT_LT(p.at(4, 108).r, 220);
    EXPECT_TRUE(matchesGolden("app_text", p.width, p.height, p.rgba, 2, 8));
}

}  // namespace
