// Golden images drawn through the Direct3D 8 interface on GlDevice. Each test
// also checks the numbers it can compute, so that a golden frozen wrong would
// still fail. Goldens live in tests/golden/; ZEPT_UPDATE_GOLDENS=1 rewrites
// them (see tests/support/golden.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "gl_device_fixture.h"
#include "ps_tokens.h"
#include "support/golden.h"

namespace {

// Direct3D's left-handed perspective projection.
D3DMATRIX perspective(float fovY, float aspect, float zn, float zf)
{
    // Vectors are rows, multiplied from the left, so _34 = 1 copies view z into w and the divide
    // brings about the perspective. _33 and _43 map zn to depth 0 and zf to 1: with zn 1 and zf
    // 100, z = 1 gives 1.0101 - 1.0101 = 0 and z = 100 gives (101.01 - 1.01) / 100 = 1. zn and zf
    // must differ, and aspect must not be 0.
    const float ys = 1.0f / std::tan(fovY / 2);
    const float xs = ys / aspect;
    D3DMATRIX m{};
    m._11 = xs;
    m._22 = ys;
    m._33 = zf / (zf - zn);
    m._34 = 1.0f;
    m._43 = -zn * zf / (zf - zn);
    return m;
}

int channel(float v)
{
    // Clamps before scaling, as an 8-bit target saturates, so the formulas in the tests may pass
    // sums above 1: 1.3 gives 255 and 0.5 gives 127.5, rounded to 128.
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Alpha is not compared. A test that cares about alpha has to bring it into the colour channels
// first, as the compressed-texture and pixel-shader tests do.
bool near(const Rgba& p, int r, int g, int b, int tolerance = 1)
{
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

// Used in failure messages; unlike near, it shows alpha as well.
std::string text(const Rgba& p)
{
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," + std::to_string(p.a);
}

class GlGoldenTest : public GlDeviceTest {
protected:
    // Reads the back buffer again instead of taking the caller's copy, so it has to come after the
    // test's last draw. A mismatch is reported with EXPECT, which lets the rest of the test run.
    void expectGolden(const char* name, int tolerance = 2, std::size_t allowed = 0)
    {
        const auto rgba = readBack();
        EXPECT_TRUE(matchesGolden(name, width, height, rgba, tolerance, allowed));
    }
};

TEST_F(GlGoldenTest, ClearHonoursTheViewportAndRectangles)
{
    // This clear has to come before SetViewport: Clear never reaches outside the viewport, so
    // afterwards the border would keep whatever it held.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202060, 1.0f, 0), D3D_OK);
    // Covers columns 8 to 47 and rows 12 to 35, as the far edges 8 + 40 and 12 + 24 are exclusive.
    const D3DVIEWPORT8 view{8, 12, 40, 24, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&view), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFE04020, 1.0f, 0), D3D_OK);
    // Rectangles are cut to the viewport: the first reaches outside it.
    const D3DRECT rects[2] = {{0, 0, 20, 20}, {36, 30, 60, 60}};
    // D3DRECT holds two corners, not a corner and a size. After cutting, the first rectangle is
    // columns 8 to 19 and rows 12 to 19, the second columns 36 to 47 and rows 30 to 35.
    ASSERT_EQ(device->Clear(2, rects, D3DCLEAR_TARGET, 0xFF30C040, 1.0f, 0), D3D_OK);

    // The probes sit on both sides of the edges, so a slip of one pixel fails. So does a viewport
    // counted from the bottom: on 64 rows it would start at row 28 and leave row 12 in the
    // background colour.
    const auto rgba = readBack();
    EXPECT_TRUE(near(at(rgba, 7, 12), 0x20, 0x20, 0x60));   // left of the viewport
    EXPECT_TRUE(near(at(rgba, 8, 11), 0x20, 0x20, 0x60));   // above it
    EXPECT_TRUE(near(at(rgba, 8, 12), 0x30, 0xC0, 0x40));   // first rectangle inside
    EXPECT_TRUE(near(at(rgba, 19, 19), 0x30, 0xC0, 0x40));
    EXPECT_TRUE(near(at(rgba, 20, 19), 0xE0, 0x40, 0x20));  // viewport only
    EXPECT_TRUE(near(at(rgba, 47, 35), 0x30, 0xC0, 0x40));  // second rectangle, cut
    EXPECT_TRUE(near(at(rgba, 48, 35), 0x20, 0x20, 0x60));
    EXPECT_TRUE(near(at(rgba, 47, 36), 0x20, 0x20, 0x60));
    expectGolden("gl_clear_viewport");
}

TEST_F(GlGoldenTest, PreTransformedQuadHitsTexelsOneToOne)
{
    // Every texel its own colour; linear filtering shows any half-texel slip.
    GlHeld<IDirect3DTexture8> tex;
    // Red follows the column and green the row, so a wrong pixel tells where it was read from.
    // Texel (3, 2) is red 56, green 40 and blue (21 + 6) % 16 * 16 = 176. Blue jumps by 112 or
    // more between most neighbours in a row, which makes even a small filtering slip exceed the
    // tolerance of 1.
    tex.p = texture(16, 16, D3DFMT_A8R8G8B8, [](UINT x, UINT y, std::uint8_t* p) {
        put32(p, 0xFF000000u | (x * 16 + 8) << 16 | (y * 16 + 8) << 8 | ((x * 7 + y * 3) % 16) * 16);
    });
    ASSERT_NE(tex.p, nullptr);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    plainStates();
    device->SetTexture(0, tex);
    // The stage passes the texture through alone, so the pixels can be compared with the texels
    // directly. These states follow plainStates so that nothing it sets can replace them.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // The engine's convention: integer corners, coordinates plus half a texel.
    const float half = 0.5f / 16;
    // Direct3D 8 puts pixel centres on integer positions. Column 10 therefore samples u = 0.5 /
    // 16, the centre of texel 0, and column 25 samples 15.5 / 16, the centre of texel 15. At a
    // centre the linear filter gives one texel the full weight, so the copy is exact.
    ASSERT_EQ(quad(10, 12, 26, 28, 0xFFFFFFFF, half, half, 1 + half, 1 + half), D3D_OK);
    // Scaled up by two with nearest sampling.
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    // No half texel here: column 30 + x samples u * 16 = x / 2. Columns 2 and 3 give 1.0 and 1.5,
    // both in texel 1, so the even columns lie right on a texel's lower edge.
    ASSERT_EQ(quad(30, 30, 62, 62, 0xFFFFFFFF, 0, 0, 1, 1), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    const auto rgba = readBack();
    // Mismatches are counted and checked once, so a shifted image gives one failure with its size
    // instead of up to 256 messages.
    int off = 0;
    for (UINT y = 0; y < 16; ++y) {
        for (UINT x = 0; x < 16; ++x) {
            const Rgba p = at(rgba, 10 + x, 12 + y);
            if (!near(p, int(x * 16 + 8), int(y * 16 + 8), int((x * 7 + y * 3) % 16 * 16)))
                ++off;
        }
    }
    EXPECT_EQ(off, 0);
    // The four pixels just outside the quad. The lowest red in the texture is 8, so an exact 0
    // proves that the quad did not reach them: left and top edges are drawn, right and bottom
    // edges are not.
    EXPECT_EQ(at(rgba, 9, 12).r, 0);
    EXPECT_EQ(at(rgba, 26, 12).r, 0);
    EXPECT_EQ(at(rgba, 10, 11).r, 0);
    EXPECT_EQ(at(rgba, 10, 28).r, 0);
    // Each texel of the scaled copy covers 2 x 2 pixels.
    for (UINT y = 0; y < 32; ++y)
        for (UINT x = 0; x < 32; ++x)
            ASSERT_TRUE(near(at(rgba, 30 + x, 30 + y), int(x / 2 * 16 + 8), int(y / 2 * 16 + 8),
                             int((x / 2 * 7 + y / 2 * 3) % 16 * 16)))
                << x << "," << y;
    expectGolden("gl_texel_exact_quad");
}

TEST_F(GlGoldenTest, CullModesFollowScreenWinding)
{
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    plainStates();
    // In Direct3D 8 a vertex format code is passed in place of a vertex shader handle and selects
    // the fixed pipeline.
    device->SetVertexShader(tlFvf);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    const DWORD modes[3] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
    // Columns start at x = 4, 24 and 44, and both windings are drawn in each under that column's
    // mode. The probes below lie two pixels in from the right-angled corners.
    for (int column = 0; column < 3; ++column) {
        device->SetRenderState(D3DRS_CULLMODE, modes[column]);
        const float x0 = 4.0f + column * 20.0f;
        const float x1 = x0 + 16.0f;
        // Clockwise on the screen (y down): right, then down-left.
        const TlVertex clockwise[3] = {
            {x0, 4, 0.5f, 1, 0xFFFF4040, 0, 0}, {x1, 4, 0.5f, 1, 0xFFFF4040, 0, 0}, {x0, 20, 0.5f, 1, 0xFFFF4040, 0, 0}};
        // Goes down first and then to the upper right, the mirror order of the triangle above it,
        // in green so that the two can be told apart by channel.
        const TlVertex counter[3] = {{x0, 36, 0.5f, 1, 0xFF40FF40, 0, 0},
                                     {x0, 52, 0.5f, 1, 0xFF40FF40, 0, 0},
                                     {x1, 36, 0.5f, 1, 0xFF40FF40, 0, 0}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(TlVertex)), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter, sizeof(TlVertex)), D3D_OK);
    }
    // A transformed pair too, through the projection: clockwise in view space
    // seen from the camera is clockwise on the screen.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // These vertices carry no screen position of their own, so their winding passes through the
    // projection. A sign error in the vertical axis there would swap which one survives, though
    // the pre-transformed triangles would still look right.
    const D3DMATRIX ortho = screenOrtho(64, 64);
    device->SetTransform(D3DTS_PROJECTION, &ortho);
    device->SetVertexShader(colourFvf);
    // Both have the same shape and differ only in vertex order. The first is blue and the second
    // white, so the blue channel reads 255 for either if it is drawn, and 0 on the black clear if
    // it is culled.
    const ColourVertex kept[3] = {{4, 56, 10, 0xFF4040FF}, {12, 56, 10, 0xFF4040FF}, {4, 63, 10, 0xFF4040FF}};
    const ColourVertex culled[3] = {{24, 56, 10, 0xFFFFFFFF}, {24, 63, 10, 0xFFFFFFFF}, {32, 56, 10, 0xFFFFFFFF}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kept, sizeof(ColourVertex)), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, culled, sizeof(ColourVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    const auto rgba = readBack();
    // Column 0 (none): both; column 1 (CW): only the counter-clockwise one;
    // column 2 (CCW, the default): only the clockwise one.
    EXPECT_EQ(at(rgba, 6, 6).r, 255);
    // Red stands for the clockwise triangle and green for the other; the clear colour is 0 in
    // both, so 0 means culled.
    EXPECT_EQ(at(rgba, 6, 38).g, 255);
    EXPECT_EQ(at(rgba, 26, 6).r, 0);
    EXPECT_EQ(at(rgba, 26, 38).g, 255);
    EXPECT_EQ(at(rgba, 46, 6).r, 255);
    EXPECT_EQ(at(rgba, 46, 38).g, 0);
    EXPECT_EQ(at(rgba, 5, 57).b, 255);
    EXPECT_EQ(at(rgba, 25, 57).b, 0);
    expectGolden("gl_cull_modes");
}

TEST_F(GlGoldenTest, LinearFogRampsWithDepth)
{
    // Eight strips at view depths 2, 4, .. 16, fog from 2 to 18: table fog in
    // the top half, vertex fog in the bottom half give the same ramp.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    plainStates();
    // Table fog has to work on view depth, which this matrix leaves in w, not on the 0 to 1 depth.
    // The latter stays below the fog start of 2 in all eight strips and would leave them white.
    const D3DMATRIX proj = perspective(1.2f, 1.0f, 1.0f, 100.0f);
    device->SetTransform(D3DTS_PROJECTION, &proj);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF3050A0);
    const float start = 2.0f;
    const float end = 18.0f;
    DWORD bits = 0;
    // The fog limits are floats handed over as the bits of a DWORD. A plain conversion would pass
    // the integer 2, whose bits read as a float are almost 0.
    std::memcpy(&bits, &start, 4);
    device->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    device->SetRenderState(D3DRS_FOGEND, bits);
    device->SetVertexShader(colourFvf);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    const float xs = proj._11;
    const float ys = proj._22;
    // Only one of the two fog modes is on in each half, so neither path can hide a fault in the
    // other.
    for (int half = 0; half < 2; ++half) {
        device->SetRenderState(D3DRS_FOGTABLEMODE, half == 0 ? D3DFOG_LINEAR : D3DFOG_NONE);
        device->SetRenderState(D3DRS_FOGVERTEXMODE, half == 0 ? D3DFOG_NONE : D3DFOG_LINEAR);
        for (int i = 0; i < 8; ++i) {
            const float d = 2.0f + 2.0f * i;
            // Multiplying by d / xs undoes the projection: x * xs / d is again -1 + 0.25 * i.
            // Strips at different depths thus keep the same width on the screen, 0.25 of the range
            // from -1 to 1, or 8 of 64 pixels.
            const float x0 = (-1.0f + 0.25f * i) * d / xs;
            const float x1 = (-1.0f + 0.25f * (i + 1)) * d / xs;
            // The same for height: the first half fills the screen from the top edge to the
            // middle, the second from the middle to the bottom edge.
            const float y0 = (half == 0 ? 1.0f : 0.0f) * d / ys;
            const float y1 = (half == 0 ? 0.0f : -1.0f) * d / ys;
            const ColourVertex v[4] = {
                {x0, y0, d, 0xFFFFFFFF}, {x1, y0, d, 0xFFFFFFFF}, {x0, y1, d, 0xFFFFFFFF}, {x1, y1, d, 0xFFFFFFFF}};
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex)), D3D_OK);
        }
    }
    ASSERT_EQ(device->EndScene(), D3D_OK);

    const auto rgba = readBack();
    for (int i = 0; i < 8; ++i) {
        const float d = 2.0f + 2.0f * i;
        // f is the share of the strip's own white that remains. Strip 0 at depth 2 has f = 1 and
        // stays white. Strip 3 at depth 8 has f = 10 / 16 = 0.625, so red is 0.625 * 255 + 0.375 *
        // 48 = 177.
        const float f = (end - d) / (end - start);
        const int r = channel(f + (1 - f) * 0x30 / 255.0f);
        const int g = channel(f + (1 - f) * 0x50 / 255.0f);
        const int b = channel(f + (1 - f) * 0xA0 / 255.0f);
        // The middle column of the strip, away from its neighbours; rows 16 and 48 are the middles
        // of the two halves.
        const UINT x = static_cast<UINT>(4 + 8 * i);
        EXPECT_TRUE(near(at(rgba, x, 16), r, g, b, 2)) << "table, strip " << i << ": " << text(at(rgba, x, 16));
        EXPECT_TRUE(near(at(rgba, x, 48), r, g, b, 2)) << "vertex, strip " << i << ": " << text(at(rgba, x, 48));
    }
    expectGolden("gl_fog_linear");
}

TEST_F(GlGoldenTest, AlphaTestAndBlends)
{
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF2040C0, 1.0f, 0), D3D_OK);
    plainStates();
    device->SetVertexShader(tlFvf);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Alpha test: alpha rises from 0 at the left to 255 at the right; only
    // alpha above 0x80 passes.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // The comparison is strict, so alpha 0x80 itself is rejected and 0x81 is the lowest that
    // passes.
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    // Colour is the same at all four corners, so only alpha varies. It crosses the limit near
    // column 32, and the probes at 20 and 40 stay far enough away not to depend on the exact
    // interpolation.
    const TlVertex ramp[4] = {{0, 0, 0.5f, 1, 0x00FFFF00, 0, 0},
                              {64, 0, 0.5f, 1, 0xFFFFFF00, 0, 0},
                              {0, 12, 0.5f, 1, 0x00FFFF00, 0, 0},
                              {64, 12, 0.5f, 1, 0xFFFFFF00, 0, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, ramp, sizeof(TlVertex)), D3D_OK);
    // Must be off before the blends: their quads have alpha 0x80, which is not greater than the
    // reference, so the test would discard them all.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);

    // Blends of a half-transparent red over the background.
    struct Blend {
        // The result is source * src + destination * dst, with the factors taken per channel.
        DWORD src, dst;
    };
    const Blend blends[4] = {{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                             {D3DBLEND_ONE, D3DBLEND_ONE},
                             {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
                             {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR}};
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    for (int i = 0; i < 4; ++i) {
        device->SetRenderState(D3DRS_SRCBLEND, blends[i].src);
        device->SetRenderState(D3DRS_DESTBLEND, blends[i].dst);
        // The quads are 12 wide and start at x = 4, 19, 34 and 49. They begin at row 20, below the
        // ramp, so that they blend with the clear colour alone.
        ASSERT_EQ(quad(4.0f + 15 * i, 20, 16.0f + 15 * i, 60, 0x80E02020), D3D_OK);
    }
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    const auto rgba = readBack();
    // Alpha at pixel x is x / 63 of the way, as interpolated at the centre.
    EXPECT_TRUE(near(at(rgba, 20, 6), 0x20, 0x40, 0xC0));  // alpha ~81: fails
    EXPECT_TRUE(near(at(rgba, 40, 6), 0xFF, 0xFF, 0x00));  // alpha ~161: passes
    const float a = 0x80 / 255.0f;
    const float src[3] = {0xE0 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f};
    const float dst[3] = {0x20 / 255.0f, 0x40 / 255.0f, 0xC0 / 255.0f};
    // f gets a channel index and returns the blended value as a fraction. Row 40 is the middle of
    // the quads, and the columns passed in are their centres.
    auto expectBlend = [&](UINT x, auto f) {
        const Rgba p = at(rgba, x, 40);
        EXPECT_TRUE(near(p, channel(f(0)), channel(f(1)), channel(f(2)))) << x << ": " << text(p);
    };
    // Red: 224 * 128 / 255 + 32 * 127 / 255 = 128.4, so 128.
    expectBlend(10, [&](int c) { return src[c] * a + dst[c] * (1 - a); });
    // Red sums to 224 + 32 = 256 and has to saturate at 255 instead of wrapping to 0; blue stays
    // within range at 224.
    expectBlend(25, [&](int c) { return src[c] + dst[c]; });
    expectBlend(40, [&](int c) { return src[c] * dst[c]; });
    // Blue: 192 * (1 - 32 / 255) = 167.9, so 168. The source only darkens the background and adds
    // nothing of its own.
    expectBlend(55, [&](int c) { return dst[c] * (1 - src[c]); });
    expectGolden("gl_alpha_blend");
}

TEST_F(GlGoldenTest, RenderToTextureKeepsItsOrientation)
{
    GlHeld<IDirect3DTexture8> target;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, target.out()),
              D3D_OK);
    GlHeld<IDirect3DSurface8> level;
    // A render target is set by surface, so the texture's only level is fetched for drawing, while
    // the texture itself is bound later for sampling.
    ASSERT_EQ(target->GetSurfaceLevel(0, level.out()), D3D_OK);
    GlHeld<IDirect3DSurface8> back;
    // The current target and depth buffer are fetched before the switch, as they are needed to
    // return to the back buffer.
    ASSERT_EQ(device->GetRenderTarget(back.out()), D3D_OK);
    GlHeld<IDirect3DSurface8> depth;
    ASSERT_EQ(device->GetDepthStencilSurface(depth.out()), D3D_OK);

    // Into the texture: red at its top left, green at its bottom right, a
    // blue triangle pointing up.
    ASSERT_EQ(device->SetRenderTarget(level, nullptr), D3D_OK);
    // No viewport is set for the 32 x 32 target, because SetRenderTarget resets it to the whole of
    // the new surface.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.0f, 0), D3D_OK);
    plainStates();
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(quad(0, 0, 12, 8, 0xFFFF0000), D3D_OK);
    ASSERT_EQ(quad(20, 24, 32, 32, 0xFF00FF00), D3D_OK);
    // The tip is at row 6 and the base at row 20, and no two corners of the picture look alike.
    // OpenGL counts rows from the bottom, so a missing or doubled flip would turn the picture
    // over.
    const TlVertex up[3] = {
        {16, 6, 0.5f, 1, 0xFF0000FF, 0, 0}, {24, 20, 0.5f, 1, 0xFF0000FF, 0, 0}, {8, 20, 0.5f, 1, 0xFF0000FF, 0, 0}};
    device->SetVertexShader(tlFvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, up, sizeof(TlVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    // Then sampled onto the back buffer at twice the size.
    ASSERT_EQ(device->SetRenderTarget(back, depth), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    // Bound only after the back buffer is the target again, since a texture must not be read while
    // it is being drawn to.
    device->SetTexture(0, target);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(quad(0, 0, 64, 64, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    device->SetTexture(0, nullptr);

    const auto rgba = readBack();
    // A back-buffer pixel shows the texel at half its position: (2, 2) shows (1, 1), inside the
    // red quad. Were the image upside down, it would be the grey clear colour.
    EXPECT_TRUE(near(at(rgba, 2, 2), 255, 0, 0));
    EXPECT_TRUE(near(at(rgba, 60, 60), 0, 255, 0));
    EXPECT_TRUE(near(at(rgba, 32, 16), 0, 0, 255));  // the triangle's tip is near the top
    // Shows texel (10, 19), near the base, where the triangle spans about 8.6 to 23.4. Upside down
    // it would show row 12, where the triangle starts only at about 12.6, and so be grey.
    EXPECT_TRUE(near(at(rgba, 20, 38), 0, 0, 255));
    EXPECT_TRUE(near(at(rgba, 60, 2), 0x40, 0x40, 0x40));
    expectGolden("gl_render_to_texture");
}

// ---- compressed textures -------------------------------------------------------

struct Texel {
    // Channels from 0 to 255, kept as int so that weighted sums such as 2 * 255 + 255 do not wrap
    // before they are divided.
    int r, g, b, a;
};

// The software decode of one 4 x 4 block, as Direct3D defines the formats.
void decodeColours(const std::uint8_t* block, bool threeColourMode, Texel out[16])
{
    // The two end colours are stored low byte first, with 5 bits of red, 6 of green and 5 of blue.
    const unsigned c0 = block[0] | block[1] << 8;
    const unsigned c1 = block[2] | block[3] << 8;
    // The top bits are repeated in the low ones so that the full range is reached: 31 gives 248 |
    // 7 = 255, where a bare shift would stop at 248, and 16 gives 128 | 4 = 132.
    auto expand = [](unsigned c) {
        const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
        return Texel{r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2, 255};
    };
    Texel p[4] = {expand(c0), expand(c1), {}, {}};
    // In DXT1 the order of the end colours selects the mode, and equal ones count as three-colour.
    // The other formats always have four colours, whatever the order.
    if (!threeColourMode || c0 > c1) {
        // Two colours at one and two thirds of the way: red ends of 255 and 0 give 170 and 85. The
        // division truncates, so a decoder that rounds differently may be off by a little.
        p[2] = {(2 * p[0].r + p[1].r) / 3, (2 * p[0].g + p[1].g) / 3, (2 * p[0].b + p[1].b) / 3, 255};
        p[3] = {(p[0].r + 2 * p[1].r) / 3, (p[0].g + 2 * p[1].g) / 3, (p[0].b + 2 * p[1].b) / 3, 255};
    } else {
        p[2] = {(p[0].r + p[1].r) / 2, (p[0].g + p[1].g) / 2, (p[0].b + p[1].b) / 2, 255};
        p[3] = {0, 0, 0, 0};
    }
    // One byte holds a row of four texels, two bits each, with the leftmost in the lowest bits.
    // Texel 6 is in byte 5 at shift 4.
    for (int i = 0; i < 16; ++i)
        out[i] = p[(block[4 + i / 4] >> (2 * (i % 4))) & 3];
}

void decodeBlock(D3DFORMAT format, const std::uint8_t* block, Texel out[16])
{
    // A DXT1 block is 8 bytes of colour alone. The other formats have 16 bytes, 8 of alpha
    // followed by 8 of colour.
    if (format == D3DFMT_DXT1) {
        decodeColours(block, true, out);
        return;
    }
    // Sets alpha to 255 in all 16 texels; the branches below overwrite it from the first half of
    // the block.
    decodeColours(block + 8, false, out);
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        // Four bits a texel, low half of the byte first. The factor 17 stretches 0 to 15 over 0 to
        // 255, as 15 * 17 = 255.
        for (int i = 0; i < 16; ++i)
            out[i].a = ((block[i / 2] >> (4 * (i % 2))) & 15) * 17;
        return;
    }
    const int a0 = block[0];
    const int a1 = block[1];
    int a[8] = {a0, a1};
    // As with the colours, the order of the ends picks the mode. If a0 is greater, six steps lie
    // between them: 210 and 0 give 180, 150, 120, 90, 60 and 30.
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i)
            a[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        // Otherwise, also when the ends are equal, four steps lie between them, and the last two
        // entries are fixed at fully transparent and fully opaque.
        for (int i = 1; i < 5; ++i)
            a[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        a[6] = 0;
        a[7] = 255;
    }
    // The 16 indices of 3 bits make 48 bits and run across byte borders: texel 2 takes bits 6 to
    // 8. They are joined into one number first, which needs more than 32 bits.
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= std::uint64_t{block[2 + i]} << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[i].a = a[(bits >> (3 * i)) & 7];
}

TEST_F(GlGoldenTest, CompressedTexturesMatchTheirSoftwareDecode)
{
    // A fixed seed gives the same blocks on each run, without which there could be no golden
    // image.
    std::uint32_t seed = 12345;
    auto random = [&seed] {
        // Relies on unsigned arithmetic wrapping at 32 bits. The top byte is returned because the
        // low bits of such a generator repeat after a short period.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(seed >> 24);
    };
    // Drawn three at a time: colour in the top row, alpha below it. The
    // premultiplied formats decode as their plain twins.
    const D3DFORMAT rounds[2][3] = {{D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5},
                                    {D3DFMT_DXT2, D3DFMT_DXT4, D3DFMT_UNKNOWN}};
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        plainStates();
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        // Keeps the compressed bytes after upload, so that the same blocks can be decoded in
        // software once the round has been drawn.
        std::vector<std::uint8_t> data[3];
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        for (int f = 0; f < 3 && rounds[round][f] != D3DFMT_UNKNOWN; ++f) {
            const D3DFORMAT format = rounds[round][f];
            // A 16 x 16 texture has 4 x 4 blocks, so 16 * blockBytes is its whole size.
            const UINT blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
            data[f].resize(16 * blockBytes);
            for (auto& b : data[f])
                b = random();
            // Half the DXT1 blocks in the mode with a transparent colour.
            if (format == D3DFMT_DXT1) {
                // The high bytes decide: the first colour ends up at most 0x00FF and the second at
                // least 0xFF00, so the first is smaller whatever the low bytes are. The odd blocks
                // keep their random order.
                for (int block = 0; block < 16; block += 2) {
                    std::swap(data[f][block * 8], data[f][block * 8 + 2]);
                    data[f][block * 8 + 1] = 0;
                    data[f][block * 8 + 3] = 0xFF;
                }
            }
            GlHeld<IDirect3DTexture8> tex;
            ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, format, D3DPOOL_MANAGED, tex.out()), D3D_OK);
            D3DLOCKED_RECT locked{};
            GlHeld<IDirect3DSurface8> level;
            ASSERT_EQ(tex->GetSurfaceLevel(0, level.out()), D3D_OK);
            ASSERT_EQ(level->LockRect(&locked, nullptr, 0), D3D_OK);
            // For compressed formats the pitch is the length of a row of blocks: 32 bytes for DXT1
            // and 64 for the rest. With no padding between rows, the single copy below is enough.
            ASSERT_EQ(locked.Pitch, static_cast<INT>(4 * blockBytes));
            std::memcpy(locked.pBits, data[f].data(), data[f].size());
            ASSERT_EQ(level->UnlockRect(), D3D_OK);
            device->SetTexture(0, tex);
            const float x = 2.0f + 21.0f * f;
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            ASSERT_EQ(quad(x, 8, x + 16, 24, 0xFFFFFFFF), D3D_OK);
            // Alpha is copied into red, green and blue, so the second quad shows it as grey, 32
            // rows below the colour.
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
            ASSERT_EQ(quad(x, 40, x + 16, 56, 0xFFFFFFFF), D3D_OK);
        }
        device->SetTexture(0, nullptr);
        ASSERT_EQ(device->EndScene(), D3D_OK);

        const auto rgba = readBack();
        for (int f = 0; f < 3 && rounds[round][f] != D3DFMT_UNKNOWN; ++f) {
            const D3DFORMAT format = rounds[round][f];
            const UINT blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
            int off = 0;
            for (UINT by = 0; by < 4; ++by) {
                for (UINT bx = 0; bx < 4; ++bx) {
                    Texel texels[16];
                    // Blocks are stored row by row, left to right, so block (bx, by) is number by
                    // * 4 + bx.
                    decodeBlock(format, &data[f][(by * 4 + bx) * blockBytes], texels);
                    for (int i = 0; i < 16; ++i) {
                        // Has to follow the placement used for drawing. Format 1, block column 2,
                        // texel 5 gives 2 + 21 + 8 + 1 = column 32.
                        const UINT x = 2 + 21 * f + bx * 4 + i % 4;
                        const UINT y = 8 + by * 4 + i / 4;
                        const Texel& t = texels[i];
                        // The tolerance of 3 leaves room for decoders that round the in-between
                        // colours differently. A texel counts once, even if both its colour and
                        // its alpha are off.
                        if (!near(at(rgba, x, y), t.r, t.g, t.b, 3) || !near(at(rgba, x, y + 32), t.a, t.a, t.a, 3))
                            ++off;
                    }
                }
            }
            EXPECT_EQ(off, 0) << "format " << std::hex << format;
        }
        // Only the first round has a golden image; the second is checked against the software
        // decode alone.
        if (round == 0)
            expectGolden("gl_dxt", 3);
    }
}

// ---- lighting ------------------------------------------------------------------

struct NormalVertex {
    // The order is fixed by the vertex format: position, normal, then diffuse colour. The struct's
    // size is passed as the stride, so a new field needs a matching flag in normalFvf.
    float x, y, z;
    float nx, ny, nz;
    DWORD colour;
};
constexpr DWORD normalFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;

// A grid of cells `step` pixels wide in view space mapped onto the screen.
std::vector<NormalVertex> grid(float x0, int columns, int rows, float step, float z,
                               const std::function<void(NormalVertex&)>& shape)
{
    // Returns a plain triangle list without shared vertices: 4 columns by 8 rows give 32 cells, 64
    // triangles and 192 vertices.
    std::vector<NormalVertex> out;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Starts with a white vertex whose normal points at the viewer, then lets shape change
            // it. Corners shared by cells are built anew each time, so shape must depend on the
            // vertex alone, or the shading would break at cell borders.
            auto vertex = [&](int cc, int rr) {
                NormalVertex v{x0 + cc * step, rr * step, z, 0, 0, -1, 0xFFFFFFFF};
                shape(v);
                return v;
            };
            const NormalVertex a = vertex(c, r), b = vertex(c + 1, r), d = vertex(c, r + 1), e = vertex(c + 1, r + 1);
            // Both triangles run clockwise with y down: top left, top right, bottom left, then top
            // right, bottom right, bottom left.
            out.insert(out.end(), {a, b, d, b, e, d});
        }
    }
    return out;
}

void bumpyNormal(NormalVertex& v)
{
    // Depends on the position only, so the test can call it again to get the normal a drawn vertex
    // had. The result has length 1, which the expected values rely on, and its z is negative,
    // facing the viewer.
    const float nx = 0.6f * std::sin(v.x * 0.21f + v.y * 0.05f);
    const float ny = 0.6f * std::cos(v.y * 0.17f);
    const float l = std::sqrt(nx * nx + ny * ny + 1.0f);
    v.nx = nx / l;
    v.ny = ny / l;
    v.nz = -1.0f / l;
}

TEST_F(GlGoldenTest, DirectionalAmbientAndPointLightsFollowDirect3DsFormulas)
{
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    plainStates();
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    const D3DMATRIX ortho = screenOrtho(64, 64);
    device->SetTransform(D3DTS_PROJECTION, &ortho);
    device->SetVertexShader(normalFvf);
    ASSERT_EQ(device->BeginScene(), D3D_OK);

    // Left: a directional light with an ambient part, over the global
    // ambient, on material colours (the vertex colour is not used).
    D3DMATERIAL8 material{};
    material.Diffuse = {0.8f, 0.6f, 0.4f, 1.0f};
    material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    device->SetMaterial(&material);
    // The grid's vertices are white. If their colour were used, the diffuse part would come out
    // brighter than the material's 0.8, 0.6, 0.4.
    device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF102030);
    D3DLIGHT8 sun{};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Diffuse = {1.0f, 0.9f, 0.8f, 1.0f};
    sun.Ambient = {0.1f, 0.1f, 0.1f, 1.0f};
    // Deliberately not of length 1 (about 1.118): the expected values use the normalised
    // direction, so the device has to normalise it too.
    sun.Direction = {0.3f, -0.4f, 1.0f};
    device->SetLight(0, &sun);
    device->LightEnable(0, TRUE);
    auto left = grid(0, 4, 8, 8, 10, bumpyNormal);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(left.size() / 3), left.data(),
                                      sizeof(NormalVertex)),
              D3D_OK);

    // Right: a point light with range and attenuation; the diffuse colour
    // comes from the vertices, the emissive from the material.
    device->LightEnable(0, FALSE);
    // The lamp has no ambient part either, so the material's ambient of 1 adds nothing on this
    // side.
    device->SetRenderState(D3DRS_AMBIENT, 0);
    device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    // Emissive light does not depend on the lamp, so blue stays at 0.1 even at vertices beyond its
    // range.
    material.Emissive = {0.0f, 0.0f, 0.1f, 1.0f};
    device->SetMaterial(&material);
    D3DLIGHT8 lamp{};
    lamp.Type = D3DLIGHT_POINT;
    lamp.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    // The lamp is 10 units in front of the grid, which lies at z = 10, and above its inner part.
    // The far corners, such as (32, 0) at a distance of about 33.8, are out of range.
    lamp.Position = {48.0f, 28.0f, 0.0f};
    lamp.Range = 26.0f;
    lamp.Attenuation0 = 0.5f;
    lamp.Attenuation1 = 0.02f;
    lamp.Attenuation2 = 0.002f;
    device->SetLight(1, &lamp);
    device->LightEnable(1, TRUE);
    auto right = grid(32, 4, 8, 8, 10, [](NormalVertex& v) { v.colour = 0xFFFFCC99; });
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(right.size() / 3), right.data(),
                                      sizeof(NormalVertex)),
              D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    const auto rgba = readBack();
    // At a vertex's own pixel the colour is the vertex's.
    const float l = std::sqrt(0.3f * 0.3f + 0.4f * 0.4f + 1.0f);
    // Points towards the light, so it is the reverse of the light's direction, scaled to length 1.
    const float L[3] = {-0.3f / l, 0.4f / l, -1.0f / l};
    const float global[3] = {0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f};
    const float sunColour[3] = {1.0f, 0.9f, 0.8f};
    // Stops before the last column and row of vertices: column 32 belongs to the right-hand grid,
    // and row 64 is off the screen.
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 4; ++c) {
            NormalVertex v{c * 8.0f, r * 8.0f, 10, 0, 0, -1, 0};
            bumpyNormal(v);
            const float ndotl = std::max(0.0f, v.nx * L[0] + v.ny * L[1] + v.nz * L[2]);
            int expected[3];
            // Material ambient times the global and the light's ambient, plus material diffuse
            // times the light's diffuse times the cosine. The emissive part was set after this
            // grid was drawn and is left out; Diffuse has not changed since.
            for (int k = 0; k < 3; ++k)
                expected[k] = channel(1.0f * (global[k] + 0.1f) + (&material.Diffuse.r)[k] * sunColour[k] * ndotl);
            const Rgba p = at(rgba, static_cast<UINT>(c * 8), static_cast<UINT>(r * 8));
            EXPECT_TRUE(near(p, expected[0], expected[1], expected[2], 2))
                << "directional at " << c << "," << r << ": " << text(p);
        }
    }
    const float vertexColour[3] = {1.0f, 0xCC / 255.0f, 0x99 / 255.0f};
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 4; ++c) {
            const float x = 32.0f + c * 8, y = r * 8.0f;
            // The vector from the vertex to the lamp. As the normal is (0, 0, -1), its dot product
            // with this vector, once normalised, is simply 10 / d.
            const float dx = 48.0f - x, dy = 28.0f - y, dz = -10.0f;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Attenuation may exceed 1 and is not capped by itself. At vertex (48, 24), d is 10.77
            // and the factor 1 / 0.947 = 1.056; times the cosine 0.928 that gives 0.98, so red is
            // 250.
            const float att = d > 26.0f ? 0.0f : 1.0f / (0.5f + 0.02f * d + 0.002f * d * d);
            const float ndotl = 10.0f / d;
            int expected[3];
            for (int k = 0; k < 3; ++k)
                expected[k] = channel((k == 2 ? 0.1f : 0.0f) + vertexColour[k] * att * ndotl);
            const Rgba p = at(rgba, static_cast<UINT>(x), static_cast<UINT>(y));
            EXPECT_TRUE(near(p, expected[0], expected[1], expected[2], 2))
                << "point at " << c << "," << r << " (distance " << d << "): " << text(p);
        }
    }
    expectGolden("gl_lights");
}

// ---- texture stages ------------------------------------------------------------

TEST_F(GlGoldenTest, TwoStagesCombine)
{
    // The same two functions fill the textures and give the expected values. The detail alpha is x
    // * 17, which runs over the full range from 0 to 255.
    auto base = [](UINT x, UINT y) { return Texel{int(x * 16 + 8), int(y * 12 + 40), 160, 255}; };
    auto detail = [](UINT x, UINT y) { return Texel{int(255 - y * 16), 200, int(x * 16), int(x * 17)}; };
    GlHeld<IDirect3DTexture8> t0;
    t0.p = texture(16, 16, D3DFMT_X8R8G8B8, [&](UINT x, UINT y, std::uint8_t* p) {
        const Texel t = base(x, y);
        put32(p, 0xFF000000u | t.r << 16 | t.g << 8 | t.b);
    });
    GlHeld<IDirect3DTexture8> t1;
    t1.p = texture(16, 16, D3DFMT_A8R8G8B8, [&](UINT x, UINT y, std::uint8_t* p) {
        const Texel t = detail(x, y);
        // Alpha is made unsigned before the shift, because 128 or more moved up by 24 bits does
        // not fit an int.
        put32(p, DWORD(t.a) << 24 | t.r << 16 | t.g << 8 | t.b);
    });
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    plainStates();
    device->SetTexture(0, t0);
    device->SetTexture(1, t1);
    // Stage 0 passes its texture on unchanged, so the current colour that enters stage 1 is the
    // base texel.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Both stages read coordinate set 0; by default stage 1 would look for a second set.
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF402010);
    struct Case {
        DWORD op;
        DWORD arg0;
        DWORD arg2;
    };
    // arg0 matters only to MULTIPLYADD, which computes arg0 + arg1 * arg2. In the other rows it
    // merely fills the field. arg1 is the detail texture throughout.
    const Case cases[4] = {{D3DTOP_MODULATE2X, D3DTA_CURRENT, D3DTA_CURRENT},
                           {D3DTOP_BLENDTEXTUREALPHA, D3DTA_CURRENT, D3DTA_CURRENT},
                           {D3DTOP_MULTIPLYADD, D3DTA_TFACTOR, D3DTA_CURRENT | D3DTA_COMPLEMENT},
                           {D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    for (int i = 0; i < 4; ++i) {
        device->SetTextureStageState(1, D3DTSS_COLOROP, cases[i].op);
        device->SetTextureStageState(1, D3DTSS_COLORARG0, cases[i].arg0);
        device->SetTextureStageState(1, D3DTSS_COLORARG2, cases[i].arg2);
        // Cases 0 to 3 go to (8, 8), (40, 8), (8, 40) and (40, 40), one texel to a pixel; the
        // comparison below uses the same positions.
        const float x = 8.0f + 32 * (i % 2);
        const float y = 8.0f + 32 * (i / 2);
        ASSERT_EQ(quad(x, y, x + 16, y + 16, 0xFFFFFFFF), D3D_OK);
    }
    ASSERT_EQ(device->EndScene(), D3D_OK);
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);

    const auto rgba = readBack();
    // The same colour as the texture factor above and to be changed together with it.
    const Texel factor{0x40, 0x20, 0x10, 0xFF};
    for (int i = 0; i < 4; ++i) {
        int off = 0;
        for (UINT y = 0; y < 16; ++y) {
            for (UINT x = 0; x < 16; ++x) {
                const Texel a = base(x, y);
                const Texel b = detail(x, y);
                const int ca[3] = {a.r, a.g, a.b};
                const int cb[3] = {b.r, b.g, b.b};
                const int cf[3] = {factor.r, factor.g, factor.b};
                int e[3];
                for (int k = 0; k < 3; ++k) {
                    // fa is the current colour from stage 0, fb the detail colour and ta the
                    // detail alpha, which is the one BLENDTEXTUREALPHA uses.
                    const float fa = ca[k] / 255.0f, fb = cb[k] / 255.0f, ta = b.a / 255.0f;
                    switch (i) {
                    case 0:
                        e[k] = channel(2 * fb * fa);
                        break;
                    case 1:
                        e[k] = channel(fb * ta + fa * (1 - ta));
                        break;
                    // The complement turns the current colour into 1 - fa. At texel (0, 0) red is
                    // 64 + 255 * 247 / 255 = 311 and saturates, while blue is 16 + 0.
                    case 2:
                        e[k] = channel(cf[k] / 255.0f + fb * (1 - fa));
                        break;
                    default:
                        e[k] = channel(fb + ta);
                        break;
                    }
                }
                const Rgba p = at(rgba, 8 + 32 * (i % 2) + x, 8 + 32 * (i / 2) + y);
                if (!near(p, e[0], e[1], e[2], 2))
                    ++off;
            }
        }
        EXPECT_EQ(off, 0) << "case " << i;
    }
    expectGolden("gl_two_stages");
}

// ---- texture-coordinate generation -----------------------------------------------

std::vector<NormalVertex> sphere(float cx, float cy, float cz, float radius, int rings, int segments)
{
    std::vector<NormalVertex> out;
    // Ring 0 is the pole at +y and the last ring the one at -y. The normal is the unit vector from
    // the centre, and the position is that vector scaled and moved. Multiplying by the float first
    // keeps the divisions from being done in integers.
    auto point = [&](int ring, int segment) {
        const float theta = 3.14159265f * ring / rings;
        const float phi = 2 * 3.14159265f * segment / segments;
        const float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta), nz = std::sin(theta) * std::sin(phi);
        return NormalVertex{cx + radius * nx, cy + radius * ny, cz + radius * nz, nx, ny, nz, 0xFFFFFFFF};
    };
    for (int ring = 0; ring < rings; ++ring)
        for (int segment = 0; segment < segments; ++segment) {
            // At the poles two of the four points coincide, so one triangle of the cell has no
            // area and draws nothing.
            const NormalVertex a = point(ring, segment), b = point(ring, segment + 1), c = point(ring + 1, segment),
                               d = point(ring + 1, segment + 1);
            out.insert(out.end(), {a, b, c, b, d, c});
        }
    return out;
}

TEST_F(GlGoldenTest, GeneratedCoordinatesWithTextureTransforms)
{
    // Quadrants: red, green above; blue, white below.
    GlHeld<IDirect3DTexture8> flat;
    flat.p = texture(16, 16, D3DFMT_X8R8G8B8, [](UINT x, UINT y, std::uint8_t* p) {
        const DWORD colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
        put32(p, colours[(y / 8) * 2 + x / 8] - ((x + y) % 2 ? 0x00101010 : 0));
    });
    GlHeld<IDirect3DCubeTexture8> cube;
    ASSERT_EQ(device->CreateCubeTexture(8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, cube.out()), D3D_OK);
    // +X red, -X cyan, +Y green, -Y magenta, +Z blue, -Z yellow.
    const DWORD faceColours[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};
    // The face numbers 0 to 5 run +X, -X, +Y, -Y, +Z, -Z, the order of the colour table. Each face
    // is one flat colour, so the test shows which face is chosen but not how the image lies on it.
    for (int face = 0; face < 6; ++face) {
        GlHeld<IDirect3DSurface8> s;
        ASSERT_EQ(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, s.out()), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(s->LockRect(&locked, nullptr, 0), D3D_OK);
        // Rows are found through the pitch, as a locked surface may have padding after its 32
        // bytes of texels.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                put32(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, faceColours[face]);
        ASSERT_EQ(s->UnlockRect(), D3D_OK);
    }

    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0), D3D_OK);
    plainStates();
    // Both the near and the far side of a sphere are in the list, and the depth test decides which
    // is seen.
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
    device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    const D3DMATRIX proj = perspective(0.9f, 1.0f, 1.0f, 100.0f);
    device->SetTransform(D3DTS_PROJECTION, &proj);
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    ASSERT_EQ(device->BeginScene(), D3D_OK);

    // Left: the camera-space normal through scale (0.5, -0.5) and offset
    // (0.5, 0.5), the engine's environment matrix.
    D3DMATRIX env{};
    // Gives u = 0.5 * nx + 0.5 and v = 0.5 - 0.5 * ny. The sign turns because y points up in view
    // space while v runs down the texture. A normal with x = -0.4 and y = 0.4 gives (0.3, 0.3), in
    // the upper left quadrant.
    env._11 = 0.5f;
    env._22 = -0.5f;
    env._33 = 1.0f;
    env._41 = 0.5f;
    env._42 = 0.5f;
    env._44 = 1.0f;
    device->SetTexture(0, flat);
    device->SetTransform(D3DTS_TEXTURE0, &env);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    auto left = sphere(-1.15f, 0, 5, 1.0f, 16, 24);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(left.size() / 3), left.data(),
                                      sizeof(NormalVertex)),
              D3D_OK);

    // Right: the reflection vector into a cube map, untransformed.
    D3DMATRIX unit{};
    // Has to be set, because D3DTTFF_COUNT3 below keeps the transform on and the stage still holds
    // the environment matrix from the left sphere.
    unit._11 = unit._22 = unit._33 = unit._44 = 1.0f;
    device->SetTexture(0, cube);
    device->SetTransform(D3DTS_TEXTURE0, &unit);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    // A cube map is looked up by direction, so all three components have to be passed on.
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    auto right = sphere(1.15f, 0, 5, 1.0f, 16, 24);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(right.size() / 3), right.data(),
                                      sizeof(NormalVertex)),
              D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    device->SetTexture(0, nullptr);

    const auto rgba = readBack();
    // Sphere centres fall at x = 32 -/+ 1.15 / 5 * 32 / tan(0.45) ~ 32 -/+ 15.2.
    auto dominant = [](const Rgba& p) {
        return std::string(p.r > 128 ? "r" : "") + (p.g > 128 ? "g" : "") + (p.b > 128 ? "b" : "");
    };
    // The normal texture: facing up-left reads the red quadrant, down-right the white one.
    EXPECT_EQ(dominant(at(rgba, 12, 27)), "r");
    // The four probes lie between four and five pixels from the sphere's centre near (16.8, 32),
    // one in each diagonal direction, so both the sign and the axis of the matrix are checked.
    EXPECT_EQ(dominant(at(rgba, 21, 27)), "g");
    EXPECT_EQ(dominant(at(rgba, 12, 36)), "b");
    EXPECT_EQ(dominant(at(rgba, 21, 36)), "rgb");
    // The reflection looks back at the camera (-z, yellow) in the middle, up
    // (+y, green) near the top, left (-x, cyan) near the left.
    EXPECT_EQ(dominant(at(rgba, 47, 32)), "rg");
    EXPECT_EQ(dominant(at(rgba, 47, 20)), "g");
    // Eight pixels left of the centre the normal is about (-0.6, 0, -0.8). Reflecting the view
    // direction (0, 0, 1) gives (0, 0, 1) + 1.6 * (-0.6, 0, -0.8) = (-0.96, 0, -0.28), whose
    // largest part is -x.
    EXPECT_EQ(dominant(at(rgba, 39, 32)), "gb");
    EXPECT_EQ(dominant(at(rgba, 59, 32)), "r");
    EXPECT_EQ(dominant(at(rgba, 47, 44)), "rb");
    expectGolden("gl_texgen", 2, 8);
}

// ---- pixel shaders -----------------------------------------------------------------

TEST_F(GlGoldenTest, TranslatedPixelShadersComputeTheirFormulas)
{
    // Both alphas vary over the image, because the shaders' formulas use them as weights. As with
    // the two stages, the functions serve for filling and for checking.
    auto t0 = [](UINT x, UINT y) { return Texel{int(x * 16), int(y * 16), 200, int((x + y) * 8)}; };
    auto t1 = [](UINT x, UINT y) { return Texel{230, int(255 - x * 16), int(y * 10), int(y * 16 + 15)}; };
    GlHeld<IDirect3DTexture8> tex0;
    tex0.p = texture(16, 16, D3DFMT_A8R8G8B8, [&](UINT x, UINT y, std::uint8_t* p) {
        const Texel t = t0(x, y);
        put32(p, DWORD(t.a) << 24 | t.r << 16 | t.g << 8 | t.b);
    });
    GlHeld<IDirect3DTexture8> tex1;
    tex1.p = texture(16, 16, D3DFMT_A8R8G8B8, [&](UINT x, UINT y, std::uint8_t* p) {
        const Texel t = t1(x, y);
        put32(p, DWORD(t.a) << 24 | t.r << 16 | t.g << 8 | t.b);
    });
    const auto environment = ps::environmentOverTexture();
    const auto bump = ps::bump();
    DWORD environmentShader = 0;
    DWORD bumpShader = 0;
    ASSERT_EQ(device->CreatePixelShader(environment.data(), &environmentShader), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(bump.data(), &bumpShader), D3D_OK);
    // Constant register 0 scales the environment term; the 0.6 in the expected values is this
    // number.
    const float coefficient[4] = {0.6f, 0.6f, 0.6f, 0.6f};
    ASSERT_EQ(device->SetPixelShaderConstant(0, coefficient, 1), D3D_OK);

    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    plainStates();
    device->SetTexture(0, tex0);
    device->SetTexture(1, tex1);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    // Four different channel values, so that a swapped order would show. The layout is alpha, red,
    // green, blue.
    const DWORD diffuse = 0xC0E0C0A0;
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->SetPixelShader(environmentShader), D3D_OK);
    ASSERT_EQ(quad(8, 8, 24, 24, diffuse), D3D_OK);
    ASSERT_EQ(device->SetPixelShader(bumpShader), D3D_OK);
    ASSERT_EQ(quad(40, 8, 56, 24, diffuse), D3D_OK);
    // The same two with the alpha they leave shown as grey.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // With these factors the result is destination * source alpha. Over white that is the alpha
    // itself, in all three channels.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
    // Only the lower half becomes white, so the colour quads above survive. Clear takes no part in
    // blending and writes the colour as it is.
    ASSERT_EQ(device->Clear(1, std::array<D3DRECT, 1>{{{0, 32, 64, 64}}}.data(), D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0),
              D3D_OK);
    ASSERT_EQ(device->SetPixelShader(environmentShader), D3D_OK);
    ASSERT_EQ(quad(8, 40, 24, 56, diffuse), D3D_OK);
    ASSERT_EQ(device->SetPixelShader(bumpShader), D3D_OK);
    ASSERT_EQ(quad(40, 40, 56, 56, diffuse), D3D_OK);
    // Handle 0 goes back to the fixed pipeline, so neither shader is in use when both are deleted
    // at the end.
    ASSERT_EQ(device->SetPixelShader(0), D3D_OK);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);

    const auto rgba = readBack();
    // Reordered to red, green, blue, alpha, to match the arrays A and B below.
    const float D[4] = {0xE0 / 255.0f, 0xC0 / 255.0f, 0xA0 / 255.0f, 0xC0 / 255.0f};
    int off = 0;
    for (UINT y = 0; y < 16; ++y) {
        for (UINT x = 0; x < 16; ++x) {
            const Texel a = t0(x, y);
            const Texel b = t1(x, y);
            const float A[4] = {a.r / 255.0f, a.g / 255.0f, a.b / 255.0f, a.a / 255.0f};
            const float B[4] = {b.r / 255.0f, b.g / 255.0f, b.b / 255.0f, b.a / 255.0f};
            float env[4];
            float bmp[4];
            // Index 3 is alpha. The clamp matters at texel (0, 15): A's alpha is 0.47 and B's is
            // 1, so the sum 0.47 * 0.53 + 1 = 1.25 is cut to 1 and the result is 0.75. Clamping
            // only at the end would give 0.94.
            for (int k = 0; k < 4; ++k) {
                env[k] = k < 3 ? B[k] * B[3] * 0.6f + A[k] * D[k] : A[3] * D[3];
                // Registers hold -1 to 1: the sum is clamped before the last multiply.
                bmp[k] = D[k] * std::min(1.0f, A[k] * (1 - A[3]) + B[k] * B[3]);
            }
            // One texel is checked in four places, the two shaders' colours and, 32 rows lower,
            // their alphas, so off can reach 1024.
            if (!near(at(rgba, 8 + x, 8 + y), channel(env[0]), channel(env[1]), channel(env[2]), 2))
                ++off;
            if (!near(at(rgba, 40 + x, 8 + y), channel(bmp[0]), channel(bmp[1]), channel(bmp[2]), 2))
                ++off;
            if (!near(at(rgba, 8 + x, 40 + y), channel(env[3]), channel(env[3]), channel(env[3]), 2))
                ++off;
            if (!near(at(rgba, 40 + x, 40 + y), channel(bmp[3]), channel(bmp[3]), channel(bmp[3]), 2))
                ++off;
        }
    }
    EXPECT_EQ(off, 0);
    EXPECT_EQ(device->DeletePixelShader(environmentShader), D3D_OK);
    EXPECT_EQ(device->DeletePixelShader(bumpShader), D3D_OK);
    expectGolden("gl_pixel_shader");
}

}  // namespace
