/*
 * Draws sprites, lines, rectangles and letterbox bars through the 2D helpers, then reads back what
 * reached a recording fake device: vertices, primitive type, raster and render states. The quads
 * checked here arrive as strips ordered top-right, bottom-right, top-left, bottom-left, so vertex
 * 0 gives the right edge and vertex 2 the left. Recorded draws pile up until cleared, which
 * matters wherever a test counts them. Textures are made per test and released at its end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/draw2d/sprites.h"
#include "draw2d_fixture.h"
#include "engine/core/colour.h"

namespace {

constexpr ColourRGBA red{255, 0, 0, 128};
// Alpha 128 becomes 0x80 in the top byte, then red 0xFF, then green and blue at 0. Alpha, red and
// blue all differ, so swapping any two of them fails the comparison.
constexpr std::uint32_t redPacked = 0x80FF0000u;

struct Corner {
    float x, y, u, v;
};

// The size check must come first, as it keeps v[i] in range; when it fails it leaves only this
// helper, and the calling test goes on. The tolerance loosens positions alone, while texture
// coordinates stay at 1e-6.
void expectQuad(const std::vector<Im2DVertex>& v, const std::array<Corner, 4>& want, float tolerance = 1e-4f)
{
    ASSERT_EQ(v.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(v[i].x, want[i].x, tolerance);
        EXPECT_NEAR(v[i].y, want[i].y, tolerance);
        EXPECT_NEAR(v[i].u, want[i].u, 1e-6f);
        EXPECT_NEAR(v[i].v, want[i].v, 1e-6f);
    }
}

using Sprites = Draw2dTest;

TEST_F(Sprites, WholeTextureQuadWithHalfTexelAndClamp)
{
    Texture* texture = makeTexture(64, 32);
    ASSERT_NE(texture, nullptr);
    spriteDraw(texture, 10, 20, 100, 50, &red);
    ASSERT_EQ(fake.draws().size(), 1u);
    EXPECT_EQ(fake.draws()[0].type, D3DPT_TRIANGLESTRIP);
    // Half a texel, 0.0078125 across and 0.015625 down, is added to both edges, so the right edge
    // lands at 1 + du, not 1 - du.
    const float du = 0.5f / 64, dv = 0.5f / 32;
    expectQuad(lastDraw(), {{{110, 20, 1 + du, dv}, {110, 70, 1 + du, 1 + dv}, {10, 20, du, dv}, {10, 70, du, 1 + dv}}});
    for (const Im2DVertex& v : lastDraw()) {
        EXPECT_EQ(v.colour, redPacked);
        EXPECT_FLOAT_EQ(v.z, renderEngine->device.zNear);
        EXPECT_FLOAT_EQ(v.rhw, 10.0f);
    }
    EXPECT_EQ(engineRaster(), texture->raster);
    EXPECT_EQ(engineState(reRENDERSTATETEXTUREADDRESS), 3u);
    textureRelease(texture);
}

// Coordinates beyond 1 tile (wrap); within 0..1 they clamp.
TEST_F(Sprites, AddressingFollowsTheTextureRectangle)
{
    struct Case {
        float l, t, r, b;
        std::uint32_t addressing;
    };
    // Addressing 1 is wrap and 3 is clamp. Passing 1 on either axis is enough to wrap: the second
    // case does it only to the right, the third only at the bottom.
    const Case cases[] = {{0, 0, 1, 1, 3}, {0, 0, 2, 1, 1}, {0, 0, 1, 1.5f, 1}, {0.25f, 0.25f, 0.75f, 0.75f, 3}};
    Texture* texture = makeTexture(16, 16);
    ASSERT_NE(texture, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        spriteDrawUV(texture, 0, 0, 8, 8, c.l, c.t, c.r, c.b, &red);
        EXPECT_EQ(engineState(reRENDERSTATETEXTUREADDRESS), c.addressing);
        EXPECT_NEAR(lastDraw()[0].u, c.r + 0.5f / 16, 1e-6f);
    }
    spriteDrawUVDepth(texture, 0, 0, 0.25f, 8, 8, 0, 0, 1, 1, &red);
    EXPECT_FLOAT_EQ(lastDraw()[0].z, renderEngine->device.zNear + 0.25f);
    textureRelease(texture);
}

// These four give up on a null texture, whereas the rotated sprites below accept null and draw an
// untextured quad.
TEST_F(Sprites, NullTexturesDrawNothing)
{
    spriteDraw(nullptr, 0, 0, 10, 10, &red);
    spriteDrawUV(nullptr, 0, 0, 10, 10, 0, 0, 1, 1, &red);
    spriteDrawClipped(nullptr, 5, 5, 10, 10, 0, 0, 1, 1, &red, 0, 100, 0, 100);
    spriteDrawNeedle(nullptr, 5, 5, 4, 20, 45, &red);
    EXPECT_TRUE(fake.draws().empty());
}

// An odd width keeps its full size: two pixels left of the centre, three right.
TEST_F(Sprites, UnturnedRotatedSpriteUsesIntegerHalves)
{
    // The expected rhw is the reciprocal of this distance: 1 / 0.5 = 2.
    cameraNearDistance = 0.5f;
    spriteDrawRotated(nullptr, 100, 50, 2.0f, 5, 7, 0.0f, 0, 0, 1, 1, &red);
    // The height follows the same rule: 7 / 2 gives 3 above the centre, so the top is 47 and the
    // bottom 47 + 7 = 54. With no texture there is no half-texel shift.
    expectQuad(lastDraw(), {{{103, 47, 1, 0}, {103, 54, 1, 1}, {98, 47, 0, 0}, {98, 54, 0, 1}}});
    EXPECT_FLOAT_EQ(lastDraw()[0].z, renderEngine->device.zFar);  // depth clamped to 1
    EXPECT_FLOAT_EQ(lastDraw()[0].rhw, 2.0f);
    EXPECT_EQ(engineRaster(), nullptr);

    spriteDrawRotatedAt(nullptr, 10, 10, 0.0f, 5, 5, 0.0f, 0, 0, 1, 1, &red);
    EXPECT_FLOAT_EQ(lastDraw()[2].x, 10.0f);  // centre 12: left 12 - 2
    EXPECT_FLOAT_EQ(lastDraw()[0].x, 15.0f);
    EXPECT_FLOAT_EQ(lastDraw()[0].z, renderEngine->device.zNear);
}

TEST_F(Sprites, RotatedSpriteTurnsAboutItsCentre)
{
    Texture* texture = makeTexture(32, 32);
    ASSERT_NE(texture, nullptr);
    spriteDrawRotated(texture, 100, 100, 0.0f, 20, 10, 90.0f, 0, 0, 1, 1, &red);
    // A quarter turn: the top-right corner (+10, -5) goes to (+5, +10).
    const float d = 0.5f / 32;
    // Each vertex keeps the texture coordinates of its unturned corner. With y pointing down, a
    // positive angle turns clockwise on screen.
    expectQuad(lastDraw(), {{{105, 110, 1 + d, d}, {95, 110, 1 + d, 1 + d}, {105, 90, d, d}, {95, 90, d, 1 + d}}},
               1e-3f);
    EXPECT_EQ(engineRaster(), texture->raster);
    textureRelease(texture);
}

TEST_F(Sprites, ClippedSpriteKeepsTheInnerPartWithItsTexture)
{
    Texture* texture = makeTexture(64, 64);
    ASSERT_NE(texture, nullptr);
    const float d = 0.5f / 64;
    // Wholly outside.
    spriteDrawClipped(texture, 50, 50, 20, 20, 0, 0, 1, 1, &red, 100, 200, 0, 640);
    // A zero width draws nothing, even with the centre inside the clip rectangle.
    spriteDrawClipped(texture, 50, 50, 0, 20, 0, 0, 1, 1, &red, 0, 480, 0, 640);
    EXPECT_TRUE(fake.draws().empty());
    // The left half outside: the right half with the right half of the texture.
    spriteDrawClipped(texture, 100, 50, 40, 20, 0, 0, 1, 1, &red, 0, 480, 100, 640);
    // The clip limits come as top, bottom, left, right. The sprite spans 80 to 120 and is cut at
    // 100, so u starts at (100 - 80) / 40 = 0.5, plus the half texel.
    expectQuad(lastDraw(), {{{120, 40, 1 + d, d}, {120, 60, 1 + d, 1 + d}, {100, 40, 0.5f + d, d},
                             {100, 60, 0.5f + d, 1 + d}}});
    EXPECT_FLOAT_EQ(lastDraw()[0].z, renderEngine->device.zFar);
    // Top and bottom cut at once, each from the unclipped edges.
    spriteDrawClipped(texture, 100, 50, 40, 40, 0, 0, 1, 1, &red, 40, 60, 0, 640);
    // Rows 30 to 70 are cut to 40 to 60, giving v from 10 / 40 = 0.25 to 30 / 40 = 0.75. Measuring
    // the second cut against the already shortened height of 30 would miss 0.75.
    expectQuad(lastDraw(), {{{120, 40, 1 + d, 0.25f + d}, {120, 60, 1 + d, 0.75f + d}, {80, 40, d, 0.25f + d},
                             {80, 60, d, 0.75f + d}}});
    textureRelease(texture);
}

TEST_F(Sprites, NeedleStandsUprightAtNinetyDegrees)
{
    Texture* texture = makeTexture(8, 64);
    ASSERT_NE(texture, nullptr);
    const float du = 0.5f / 8, dv = 0.5f / 64;
    spriteDrawNeedle(texture, 200, 100, 5, 40.0f, 90.0f, &red);
    // r = 2 (5 x 0.5 truncated), half length 20.
    expectQuad(lastDraw(), {{{202, 80, 1 + du, dv}, {202, 120, 1 + du, 1 + dv}, {198, 80, du, dv},
                             {198, 120, du, 1 + dv}}},
               1e-3f);
    EXPECT_EQ(engineState(reRENDERSTATETEXTUREADDRESS), 3u);
    // At 0 and 180 it lies flat, pointing opposite ways.
    spriteDrawNeedle(texture, 200, 100, 4, 40.0f, 0.0f, &red);
    // Held as a copy, because the next draw changes what lastDraw returns.
    const std::vector<Im2DVertex> flat = lastDraw();
    spriteDrawNeedle(texture, 200, 100, 4, 40.0f, 180.0f, &red);
    const std::vector<Im2DVertex> back = lastDraw();
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(std::fabs(flat[i].x - 200), 20.0f, 1e-3f);
        EXPECT_NEAR(std::fabs(flat[i].y - 100), 2.0f, 1e-3f);
        // The absolute values above hide which end is which; this sign check proves that each
        // vertex changes sides.
        EXPECT_NEAR(flat[i].x - 200, -(back[i].x - 200), 1e-3f);
    }
    textureRelease(texture);
}

TEST_F(Sprites, LineIsAnIndexedLineList)
{
    // The last two coordinates are the second end point, not a size as in draw2dRectFill.
    draw2dLine(1, 2, 30, 40, &red);
    ASSERT_EQ(fake.draws().size(), 1u);
    EXPECT_EQ(fake.draws()[0].type, D3DPT_LINELIST);
    const std::vector<Im2DVertex> v = lastDraw();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[0].x, 1);
    EXPECT_FLOAT_EQ(v[1].y, 40);
    EXPECT_EQ(v[1].colour, redPacked);
    EXPECT_EQ(engineState(reRENDERSTATEVERTEXALPHAENABLE), 1u);
    EXPECT_EQ(engineRaster(), nullptr);
}

TEST_F(Sprites, FilledRectangleBlendsBySourceAlpha)
{
    // Fog is switched on first, so that reading 0 afterwards shows the fill itself turned it off.
    renderEngine->device.renderStateSet(reRENDERSTATEFOGENABLE, renderStateValue(1));
    draw2dRectFill(10, 20, 30, 40, &red);
    expectQuad(lastDraw(), {{{40, 20, 0, 0}, {40, 60, 0, 0}, {10, 20, 0, 0}, {10, 60, 0, 0}}});
    // Blend factors 5 and 6 are source alpha and inverse source alpha.
    EXPECT_EQ(engineState(reRENDERSTATESRCBLEND), 5u);
    EXPECT_EQ(engineState(reRENDERSTATEDESTBLEND), 6u);
    EXPECT_EQ(engineState(reRENDERSTATEFOGENABLE), 0u);
    EXPECT_EQ(engineState(reRENDERSTATEVERTEXALPHAENABLE), 1u);
}

TEST_F(Sprites, LetterboxBarsAtTopAndBottom)
{
    struct Case {
        float bar;
        float topBottom, bottomTop;
    };
    // -1 (no bars) makes bars of negative height, which cover nothing.
    for (const Case& c : {Case{-1.0f, -1.0f, 483.0f}, Case{40.0f, 40.0f, 442.0f}}) {
        SCOPED_TRACE(c.bar);
        fake.clearDraws();
        letterboxBarHeight = c.bar;
        letterboxBarsDraw();
        ASSERT_EQ(fake.draws().size(), 2u);
        const std::vector<Im2DVertex> top = drawnVertices(fake.draws()[0]);
        const std::vector<Im2DVertex> bottom = drawnVertices(fake.draws()[1]);
        EXPECT_FLOAT_EQ(top[2].y, 0.0f);
        EXPECT_FLOAT_EQ(top[1].y, c.topBottom);
        EXPECT_FLOAT_EQ(top[0].x, 640.0f);
        // The bottom bar hangs from a fixed lower edge at 482: 482 - 40 = 442, and 482 - (-1) =
        // 483.
        EXPECT_FLOAT_EQ(bottom[0].y, c.bottomTop);
        EXPECT_FLOAT_EQ(bottom[1].y, 482.0f);
        EXPECT_EQ(top[0].colour, 0xFF050505u);
    }
    EXPECT_EQ(engineState(reRENDERSTATEVERTEXALPHAENABLE), 0u);
    // The height is a global that outlives this test, so it goes back to no bars.
    letterboxBarHeight = -1.0f;
}

TEST_F(Sprites, SlotsOutsideTheTableAreEmpty)
{
    Texture* texture = makeTexture(8, 8);
    spriteSlots[642] = texture;
    EXPECT_EQ(spriteSlotTexture(642), texture);
    EXPECT_EQ(spriteSlotTexture(-1), nullptr);
    // The count itself is the first index past the table.
    EXPECT_EQ(spriteSlotTexture(spriteSlotCount), nullptr);
    EXPECT_EQ(spriteSlotTexture(1 << 30), nullptr);
    // Emptied before the release, so the global table never holds a released texture.
    spriteSlots[642] = nullptr;
    textureRelease(texture);
}

}  // namespace
