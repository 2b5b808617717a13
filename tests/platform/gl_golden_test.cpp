// Golden images drawn through the Direct3D 8 interface on GlDevice. Each test
// also checks the numbers it can compute, so that a golden frozen wrong would
// still fail. Goldens live in tests/golden/; ZEPT_UPDATE_GOLDENS=1 rewrites
// them (see tests/support/golden.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "gl_device_fixture.h"
#include "support/golden.h"

namespace {

// Direct3D's left-handed perspective projection.
D3DMATRIX perspective(float fovY, float aspect, float zn, float zf)
{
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

// View space x 0..w and y 0..h (y down) onto the screen pixel for pixel, z 0..100 to depth 0..1.
D3DMATRIX screenOrtho(float w, float h)
{
    D3DMATRIX m{};
    m._11 = 2.0f / w;
    m._22 = -2.0f / h;
    m._33 = 1.0f / 100.0f;
    m._41 = -1.0f;
    m._42 = 1.0f;
    m._44 = 1.0f;
    return m;
}

int channel(float v)
{
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

bool near(const Rgba& p, int r, int g, int b, int tolerance = 1)
{
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

std::string text(const Rgba& p)
{
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," + std::to_string(p.a);
}

class GlGoldenTest : public GlDeviceTest {
protected:
    void expectGolden(const char* name, int tolerance = 2, std::size_t allowed = 0)
    {
        const auto rgba = readBack();
        EXPECT_TRUE(matchesGolden(name, width, height, rgba, tolerance, allowed));
    }
};

TEST_F(GlGoldenTest, ClearHonoursTheViewportAndRectangles)
{
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202060, 1.0f, 0), D3D_OK);
    const D3DVIEWPORT8 view{8, 12, 40, 24, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&view), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFE04020, 1.0f, 0), D3D_OK);
    // Rectangles are cut to the viewport: the first reaches outside it.
    const D3DRECT rects[2] = {{0, 0, 20, 20}, {36, 30, 60, 60}};
    ASSERT_EQ(device->Clear(2, rects, D3DCLEAR_TARGET, 0xFF30C040, 1.0f, 0), D3D_OK);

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
    tex.p = texture(16, 16, D3DFMT_A8R8G8B8, [](UINT x, UINT y, std::uint8_t* p) {
        put32(p, 0xFF000000u | (x * 16 + 8) << 16 | (y * 16 + 8) << 8 | ((x * 7 + y * 3) % 16) * 16);
    });
    ASSERT_NE(tex.p, nullptr);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    plainStates();
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // The engine's convention: integer corners, coordinates plus half a texel.
    const float half = 0.5f / 16;
    ASSERT_EQ(quad(10, 12, 26, 28, 0xFFFFFFFF, half, half, 1 + half, 1 + half), D3D_OK);
    // Scaled up by two with nearest sampling.
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    ASSERT_EQ(quad(30, 30, 62, 62, 0xFFFFFFFF, 0, 0, 1, 1), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    const auto rgba = readBack();
    int off = 0;
    for (UINT y = 0; y < 16; ++y) {
        for (UINT x = 0; x < 16; ++x) {
            const Rgba p = at(rgba, 10 + x, 12 + y);
            if (!near(p, int(x * 16 + 8), int(y * 16 + 8), int((x * 7 + y * 3) % 16 * 16)))
                ++off;
        }
    }
    EXPECT_EQ(off, 0);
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
    device->SetVertexShader(tlFvf);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    const DWORD modes[3] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
    for (int column = 0; column < 3; ++column) {
        device->SetRenderState(D3DRS_CULLMODE, modes[column]);
        const float x0 = 4.0f + column * 20.0f;
        const float x1 = x0 + 16.0f;
        // Clockwise on the screen (y down): right, then down-left.
        const TlVertex clockwise[3] = {
            {x0, 4, 0.5f, 1, 0xFFFF4040, 0, 0}, {x1, 4, 0.5f, 1, 0xFFFF4040, 0, 0}, {x0, 20, 0.5f, 1, 0xFFFF4040, 0, 0}};
        const TlVertex counter[3] = {{x0, 36, 0.5f, 1, 0xFF40FF40, 0, 0},
                                     {x0, 52, 0.5f, 1, 0xFF40FF40, 0, 0},
                                     {x1, 36, 0.5f, 1, 0xFF40FF40, 0, 0}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(TlVertex)), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter, sizeof(TlVertex)), D3D_OK);
    }
    // A transformed pair too, through the projection: clockwise in view space
    // seen from the camera is clockwise on the screen.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    const D3DMATRIX ortho = screenOrtho(64, 64);
    device->SetTransform(D3DTS_PROJECTION, &ortho);
    device->SetVertexShader(colourFvf);
    const ColourVertex kept[3] = {{4, 56, 10, 0xFF4040FF}, {12, 56, 10, 0xFF4040FF}, {4, 63, 10, 0xFF4040FF}};
    const ColourVertex culled[3] = {{24, 56, 10, 0xFFFFFFFF}, {24, 63, 10, 0xFFFFFFFF}, {32, 56, 10, 0xFFFFFFFF}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kept, sizeof(ColourVertex)), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, culled, sizeof(ColourVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    const auto rgba = readBack();
    // Column 0 (none): both; column 1 (CW): only the counter-clockwise one;
    // column 2 (CCW, the default): only the clockwise one.
    EXPECT_EQ(at(rgba, 6, 6).r, 255);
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
    const D3DMATRIX proj = perspective(1.2f, 1.0f, 1.0f, 100.0f);
    device->SetTransform(D3DTS_PROJECTION, &proj);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF3050A0);
    const float start = 2.0f;
    const float end = 18.0f;
    DWORD bits = 0;
    std::memcpy(&bits, &start, 4);
    device->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    device->SetRenderState(D3DRS_FOGEND, bits);
    device->SetVertexShader(colourFvf);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    const float xs = proj._11;
    const float ys = proj._22;
    for (int half = 0; half < 2; ++half) {
        device->SetRenderState(D3DRS_FOGTABLEMODE, half == 0 ? D3DFOG_LINEAR : D3DFOG_NONE);
        device->SetRenderState(D3DRS_FOGVERTEXMODE, half == 0 ? D3DFOG_NONE : D3DFOG_LINEAR);
        for (int i = 0; i < 8; ++i) {
            const float d = 2.0f + 2.0f * i;
            const float x0 = (-1.0f + 0.25f * i) * d / xs;
            const float x1 = (-1.0f + 0.25f * (i + 1)) * d / xs;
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
        const float f = (end - d) / (end - start);
        const int r = channel(f + (1 - f) * 0x30 / 255.0f);
        const int g = channel(f + (1 - f) * 0x50 / 255.0f);
        const int b = channel(f + (1 - f) * 0xA0 / 255.0f);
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
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    const TlVertex ramp[4] = {{0, 0, 0.5f, 1, 0x00FFFF00, 0, 0},
                              {64, 0, 0.5f, 1, 0xFFFFFF00, 0, 0},
                              {0, 12, 0.5f, 1, 0x00FFFF00, 0, 0},
                              {64, 12, 0.5f, 1, 0xFFFFFF00, 0, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, ramp, sizeof(TlVertex)), D3D_OK);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);

    // Blends of a half-transparent red over the background.
    struct Blend {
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
    auto expectBlend = [&](UINT x, auto f) {
        const Rgba p = at(rgba, x, 40);
        EXPECT_TRUE(near(p, channel(f(0)), channel(f(1)), channel(f(2)))) << x << ": " << text(p);
    };
    expectBlend(10, [&](int c) { return src[c] * a + dst[c] * (1 - a); });
    expectBlend(25, [&](int c) { return src[c] + dst[c]; });
    expectBlend(40, [&](int c) { return src[c] * dst[c]; });
    expectBlend(55, [&](int c) { return dst[c] * (1 - src[c]); });
    expectGolden("gl_alpha_blend");
}

TEST_F(GlGoldenTest, RenderToTextureKeepsItsOrientation)
{
    GlHeld<IDirect3DTexture8> target;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, target.out()),
              D3D_OK);
    GlHeld<IDirect3DSurface8> level;
    ASSERT_EQ(target->GetSurfaceLevel(0, level.out()), D3D_OK);
    GlHeld<IDirect3DSurface8> back;
    ASSERT_EQ(device->GetRenderTarget(back.out()), D3D_OK);
    GlHeld<IDirect3DSurface8> depth;
    ASSERT_EQ(device->GetDepthStencilSurface(depth.out()), D3D_OK);

    // Into the texture: red at its top left, green at its bottom right, a
    // blue triangle pointing up.
    ASSERT_EQ(device->SetRenderTarget(level, nullptr), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.0f, 0), D3D_OK);
    plainStates();
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(quad(0, 0, 12, 8, 0xFFFF0000), D3D_OK);
    ASSERT_EQ(quad(20, 24, 32, 32, 0xFF00FF00), D3D_OK);
    const TlVertex up[3] = {
        {16, 6, 0.5f, 1, 0xFF0000FF, 0, 0}, {24, 20, 0.5f, 1, 0xFF0000FF, 0, 0}, {8, 20, 0.5f, 1, 0xFF0000FF, 0, 0}};
    device->SetVertexShader(tlFvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, up, sizeof(TlVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    // Then sampled onto the back buffer at twice the size.
    ASSERT_EQ(device->SetRenderTarget(back, depth), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    device->SetTexture(0, target);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(quad(0, 0, 64, 64, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    device->SetTexture(0, nullptr);

    const auto rgba = readBack();
    EXPECT_TRUE(near(at(rgba, 2, 2), 255, 0, 0));
    EXPECT_TRUE(near(at(rgba, 60, 60), 0, 255, 0));
    EXPECT_TRUE(near(at(rgba, 32, 16), 0, 0, 255));  // the triangle's tip is near the top
    EXPECT_TRUE(near(at(rgba, 20, 38), 0, 0, 255));
    EXPECT_TRUE(near(at(rgba, 60, 2), 0x40, 0x40, 0x40));
    expectGolden("gl_render_to_texture");
}

}  // namespace
