// A sky drawn without depth and held back by the GL device: the picture must
// be the one drawn in call order, while the pixels the opaque draws after it
// cover are not filled.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gl_device_fixture.h"

namespace {

constexpr DWORD clearColour = 0xFF204080;
constexpr DWORD skyColour = 0xC0E0A020;  // three quarters opaque, blended over the clear

struct Quad {
    float x0, y0, x1, y1, z;
    DWORD colour;
    bool depthTest;
    bool depthWrite;
    bool blend;
};

struct Case {
    const char* name;
    float clearZ;
    std::vector<Quad> after;  // drawn after the sky, in order
    UINT skySamples;          // what the sky fills when the device may hold it
};

class GlDrawBehindTest : public GlDeviceTest {
protected:
    void TearDown() override
    {
        glDeviceDrawBehind(false);
        glDeviceRecordCalls(nullptr, false);
        GlDeviceTest::TearDown();
    }

    HRESULT draw(const Quad& q)
    {
        device->SetRenderState(D3DRS_ZENABLE, q.depthTest ? TRUE : FALSE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, q.depthWrite ? TRUE : FALSE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, q.blend ? TRUE : FALSE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        const ColourVertex v[4] = {{q.x0, q.y0, q.z, q.colour},
                                   {q.x1, q.y0, q.z, q.colour},
                                   {q.x0, q.y1, q.z, q.colour},
                                   {q.x1, q.y1, q.z, q.colour}};
        device->SetVertexShader(colourFvf);
        return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex));
    }

    // Draws the case with the sky first; the picture and the samples the sky wrote.
    std::vector<std::uint8_t> render(const Case& c, bool behind, std::uint64_t& skySamples)
    {
        std::vector<GlDrawRecord> record;
        glDeviceRecordCalls(&record, true);
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColour, c.clearZ, 0), D3D_OK);
        plainStates();
        const D3DMATRIX proj = screenOrtho(static_cast<float>(width), static_cast<float>(height));
        device->SetTransform(D3DTS_PROJECTION, &proj);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        // The sky lies nearer than the wall behind it: only its place in the
        // order puts it behind.
        glDeviceDrawBehind(behind);
        EXPECT_EQ(draw({0, 0, 64, 64, 50, skyColour, false, false, true}), D3D_OK);
        glDeviceDrawBehind(false);
        for (const Quad& q : c.after)
            EXPECT_EQ(draw(q), D3D_OK);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        auto rgba = readBack();
        glDeviceRecordCalls(nullptr, false);
        skySamples = 0;
        for (const GlDrawRecord& r : record)
            if (r.kind == GlDrawRecord::Kind::Draw && !r.colour.empty() && r.colour[0] == skyColour)
                skySamples += r.samples;
        return rgba;
    }
};

TEST_F(GlDrawBehindTest, TheSkyHeldBackShowsTheSamePictureAndFillsOnlyWhatStaysOpen)
{
    const Quad wall{0, 0, 32, 64, 90, 0xFF30C030, true, true, false};
    const Quad glass{16, 16, 48, 48, 20, 0x80FFFFFF, true, true, true};
    const Quad overlay{40, 0, 64, 64, 10, 0xFF802020, true, false, false};
    const Case cases[] = {
        // The far wall covers the left half; the glass blends over both.
        {"wall then glass", 1.0f, {wall, glass}, 32 * 64},
        {"wall alone, drawn at the read", 1.0f, {wall}, 32 * 64},
        {"glass first", 1.0f, {glass, wall}, 64 * 64},
        {"an opaque draw that writes no depth", 1.0f, {overlay, wall}, 64 * 64},
        {"nothing after", 1.0f, {}, 64 * 64},
        // Depth cleared nearer than the far plane: the sky is drawn in order.
        {"depth not at the far plane", 0.95f, {wall, glass}, 64 * 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t inOrder = 0;
        std::uint64_t held = 0;
        const auto expected = render(c, false, inOrder);
        const auto actual = render(c, true, held);
        EXPECT_EQ(inOrder, 64u * 64u);
        EXPECT_EQ(held, c.skySamples);
        ASSERT_EQ(actual.size(), expected.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < actual.size(); ++i)
            differing += std::abs(actual[i] - expected[i]) > 1 ? 1 : 0;
        EXPECT_EQ(differing, 0u);
        // The sky over the clear where nothing else draws.
        bool covered = false;
        for (const Quad& q : c.after)
            covered = covered || (q.x0 <= 60 && 60 < q.x1 && q.y0 <= 2 && 2 < q.y1);
        const Rgba open = at(actual, 60, 2);
        if (!covered) {
            EXPECT_NEAR(open.r, (0xE0 * 0xC0 + 0x20 * 0x3F) / 255, 2);
            EXPECT_NEAR(open.b, (0x20 * 0xC0 + 0x80 * 0x3F) / 255, 2);
        }
    }
}

// A held sky is drawn before its target changes, so the surface it was
// meant for has it and the next one does not.
TEST_F(GlDrawBehindTest, AChangeOfTargetDrawsTheHeldSkyIntoItsOwnTarget)
{
    GlHeld<IDirect3DTexture8> texture;
    ASSERT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                    texture.out()),
              D3D_OK);
    GlHeld<IDirect3DSurface8> other;
    ASSERT_EQ(texture->GetSurfaceLevel(0, other.out()), D3D_OK);
    GlHeld<IDirect3DSurface8> back;
    GlHeld<IDirect3DSurface8> depth;
    ASSERT_EQ(device->GetRenderTarget(back.out()), D3D_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(depth.out()), D3D_OK);

    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColour, 1.0f, 0), D3D_OK);
    plainStates();
    const D3DMATRIX proj = screenOrtho(static_cast<float>(width), static_cast<float>(height));
    device->SetTransform(D3DTS_PROJECTION, &proj);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    glDeviceDrawBehind(true);
    ASSERT_EQ(draw({0, 0, 64, 64, 50, 0xFFE0A020, false, false, false}), D3D_OK);
    glDeviceDrawBehind(false);
    ASSERT_EQ(device->SetRenderTarget(other, depth), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(draw({0, 0, 32, 64, 90, 0xFF30C030, true, true, false}), D3D_OK);
    const auto drawn = readBack();
    EXPECT_EQ(at(drawn, 40, 8).r, 0);
    EXPECT_EQ(at(drawn, 8, 8).g, 0xC0);
    ASSERT_EQ(device->SetRenderTarget(back, depth), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const auto sky = readBack();
    EXPECT_EQ(at(sky, 8, 8).r, 0xE0);
    EXPECT_EQ(at(sky, 60, 60).r, 0xE0);
}

}  // namespace
