/*
 * Checks the Direct3D 8 device on OpenGL by calling it as an engine would and comparing return
 * codes and pixels with values worked out here. Drawing tests share one path: set states, clear,
 * draw between BeginScene and EndScene, read the target back as RGBA, then compare single pixels.
 * The fixture makes a fresh window and device before a test body runs, so states set in one test
 * do not reach the next. Pixel lookups go through at, which depends on the row width stored by the
 * last readBack, so the read has to come first. Refusal checks sit beside the working calls, with
 * the D3DERR code each should give.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "gl_device_fixture.h"
#include "platform/d3d8/fake_device.h"
#include "ps_tokens.h"
#include "support/fake_window.h"

namespace {

// Compares red, green and blue only; alpha is left out because the fixture's back buffer format
// has none, and tests that care about it check it apart. The tolerance is inclusive, so the
// default of 1 accepts 254 or 255 for an expected 255 and absorbs one step of rounding.
bool near(const Rgba& p, int r, int g, int b, int tolerance = 1)
{
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

// Gives a pixel as "r,g,b,a" for failure messages, so a missed tolerance shows the values found
// and not just a false result.
std::string text(const Rgba& p)
{
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," + std::to_string(p.a);
}

// Turns a computed intensity into the byte expected in the target: it clamps first, as the
// pipeline saturates colours, then rounds to nearest. For example 0.5 gives 127.5, which lround
// takes to 128, and 1.8 gives 255.
int channel(float v)
{
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// SetRenderState takes every value as a DWORD, and float states such as the fog density expect the
// bit pattern of the float. A plain cast would turn 0.15 into 0; copying the bytes keeps the
// pattern without breaking the aliasing rules.
DWORD floatBits(float f)
{
    DWORD bits = 0;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// ---- the adapter ---------------------------------------------------------------

TEST_F(GlDeviceTest, CapsDescribeWhatTheDeviceDoes)
{
    D3DCAPS8 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // This failing call gets the same structure that the first call filled, and the checks below
    // read it afterwards. They therefore also need a refused query to leave the caller's data
    // alone.
    EXPECT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_TRUE(caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED);
    // Masking and comparing with the full mask demands all three fog bits at once; a plain truth
    // test of the masked value would pass with a single one set.
    EXPECT_EQ(caps.RasterCaps & (D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_WFOG),
              D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_WFOG);
    // Any size of texture; no palettes.
    EXPECT_FALSE(caps.TextureCaps & (D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY | D3DPTEXTURECAPS_CUBEMAP_POW2));
    EXPECT_FALSE(caps.TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE);
    EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP);
    EXPECT_TRUE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR);
    EXPECT_GE(caps.MaxTextureWidth, 2048u);
    EXPECT_EQ(caps.MaxTextureBlendStages, 8u);
    EXPECT_EQ(caps.MaxSimultaneousTextures, 8u);
    EXPECT_EQ(caps.MaxActiveLights, 8u);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_MULTIPLYADD);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_MODULATE2X);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_BLENDTEXTUREALPHA);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 0));
}

// Runs one table through two questions: what CheckDeviceFormat answers, and whether creating such
// an object then works. A format that is added or dropped in one place but not in the other fails
// here, which keeps an application that trusts the query from meeting a failing create.
TEST_F(GlDeviceTest, FormatAnswersAgreeWithCreation)
{
    // One combination of resource type, format and usage. The supported flag is the expected
    // result of both the query and the creation.
    struct Case {
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        DWORD usage;
        bool supported;
    };
    const Case cases[] = {
        {D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, 0, true},
        {D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, true},
        {D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, true},
        {D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3DUSAGE_RENDERTARGET, true},
        {D3DRTYPE_TEXTURE, D3DFMT_X1R5G5B5, 0, true},
        {D3DRTYPE_TEXTURE, D3DFMT_A1R5G5B5, 0, true},
        {D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, 0, true},
        {D3DRTYPE_TEXTURE, D3DFMT_L8, 0, true},
        {D3DRTYPE_TEXTURE, D3DFMT_L8, D3DUSAGE_RENDERTARGET, false},
        {D3DRTYPE_TEXTURE, D3DFMT_P8, 0, false},
        {D3DRTYPE_TEXTURE, D3DFMT_DXT1, 0, true},
        {D3DRTYPE_TEXTURE, D3DFMT_DXT5, 0, true},
        {D3DRTYPE_TEXTURE, D3DFMT_DXT3, D3DUSAGE_RENDERTARGET, false},
        {D3DRTYPE_TEXTURE, D3DFMT_D24S8, 0, false},
        {D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, 0, true},
        {D3DRTYPE_CUBETEXTURE, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, true},
        {D3DRTYPE_CUBETEXTURE, D3DFMT_P8, 0, false},
        {D3DRTYPE_SURFACE, D3DFMT_D24S8, D3DUSAGE_DEPTHSTENCIL, true},
        {D3DRTYPE_SURFACE, D3DFMT_D24X8, D3DUSAGE_DEPTHSTENCIL, true},
        {D3DRTYPE_SURFACE, D3DFMT_D16, D3DUSAGE_DEPTHSTENCIL, true},
        {D3DRTYPE_SURFACE, D3DFMT_D32, D3DUSAGE_DEPTHSTENCIL, false},
        {D3DRTYPE_SURFACE, D3DFMT_D15S1, D3DUSAGE_DEPTHSTENCIL, false},
        {D3DRTYPE_SURFACE, D3DFMT_D24X4S4, D3DUSAGE_DEPTHSTENCIL, false},
        {D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, D3DUSAGE_DEPTHSTENCIL, false},
    };
    for (const Case& c : cases) {
        const HRESULT answer =
            d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format);
        EXPECT_EQ(answer, c.supported ? D3D_OK : D3DERR_NOTAVAILABLE) << c.type << " " << c.format << " " << c.usage;
        // What the device then makes agrees.
        HRESULT made = D3DERR_NOTAVAILABLE;
        if (c.type == D3DRTYPE_TEXTURE) {
            GlHeld<IDirect3DTexture8> t;
            // Direct3D 8 allows render targets in the default pool only, so the pool follows the
            // usage. With a managed pool the render-target rows would fail for the pool and say
            // nothing about the format.
            made = device->CreateTexture(8, 8, 1, c.usage, c.format,
                                         c.usage & D3DUSAGE_RENDERTARGET ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, t.out());
        } else if (c.type == D3DRTYPE_CUBETEXTURE) {
            GlHeld<IDirect3DCubeTexture8> t;
            made = device->CreateCubeTexture(8, 1, c.usage, c.format,
                                             c.usage & D3DUSAGE_RENDERTARGET ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED,
                                             t.out());
        } else {
            GlHeld<IDirect3DSurface8> s;
            // Rows of the surface type all carry the depth-stencil usage, so this one create call
            // fits them, including the A8R8G8B8 row, where a colour format has to be refused as a
            // depth buffer.
            made = device->CreateDepthStencilSurface(8, 8, c.format, D3DMULTISAMPLE_NONE, s.out());
        }
        // Only success or failure is compared, since the table does not say which error code a
        // refused creation returns.
        EXPECT_EQ(SUCCEEDED(made), c.supported) << c.type << " " << c.format << " " << c.usage;
    }
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D15S1),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_2_SAMPLES),
              D3DERR_NOTAVAILABLE);
}

TEST_F(GlDeviceTest, HeadlessAdapterListsTheGamesSizes)
{
    ASSERT_EQ(d3d->GetAdapterCount(), 1u);
    // The mode count is asserted before the loop because the three modes are then matched by
    // index, in ascending size. Index 3 below is the first one past the list and must be refused.
    ASSERT_EQ(d3d->GetAdapterModeCount(0), 3u);
    const UINT sizes[3][2] = {{640, 480}, {800, 600}, {1024, 768}};
    for (UINT i = 0; i < 3; ++i) {
        D3DDISPLAYMODE mode{};
        ASSERT_EQ(d3d->EnumAdapterModes(0, i, &mode), D3D_OK);
        EXPECT_EQ(mode.Width, sizes[i][0]);
        EXPECT_EQ(mode.Height, sizes[i][1]);
        EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
        EXPECT_EQ(mode.RefreshRate, 60u);
    }
    D3DDISPLAYMODE mode{};
    EXPECT_EQ(d3d->EnumAdapterModes(0, 3, &mode), D3DERR_INVALIDCALL);
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    D3DADAPTER_IDENTIFIER8 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, D3DENUM_NO_WHQL_LEVEL, &id), D3D_OK);
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test: it yields 0 when the description starts with the text and npos otherwise.
    EXPECT_EQ(std::string(id.Description).rfind("OpenGL ", 0), 0u) << id.Description;
    EXPECT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);
}

// Breaks one parameter at a time. The structure is filled again from windowed before a new field
// is spoiled, so a refusal can be put down to that field and not to one left over from an earlier
// case.
TEST_F(GlDeviceTest, CreateDeviceRefusesBadParameters)
{
    D3DPRESENT_PARAMETERS p = windowed();
    GlHeld<IDirect3DDevice8> other;
    // Two vertex-processing flags, or none.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &p, other.out()), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window,
                                D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                other.out()),
              D3DERR_INVALIDCALL);
    p.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, other.out()),
              D3DERR_INVALIDCALL);
    p = windowed();
    p.AutoDepthStencilFormat = D3DFMT_D32;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, other.out()),
              D3DERR_INVALIDCALL);
    p = windowed();
    p.hDeviceWindow = nullptr;
    // Both the focus window and the device window are null here. With either one present the
    // device would still have a window to fall back on, so both have to go to reach the refusal.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, other.out()),
              D3DERR_INVALIDCALL);
    // The back buffer takes the window's client size when none is given.
    GlHeld<IDirect3DSurface8> back;
    ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
    // windowed leaves the back buffer width and height at 0, so these 64 by 64 values can only
    // have come from the client area of the fixture's window.
    EXPECT_EQ(desc.Width, width);
    EXPECT_EQ(desc.Height, height);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_TRUE(desc.Usage & D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

// ---- locks and copies ------------------------------------------------------------

// A texel value for each 16-bit and 32-bit format, and what it reads as.
struct LayoutCase {
    D3DFORMAT format;
    // Bytes one texel takes in locked memory: 4, 2 or 1. The fill copies this many low bytes of
    // the raw value, which is the texel layout on a little-endian machine.
    UINT bytes;
    // Makes the stored value for a texel from its position. It is a plain function pointer, so the
    // lambdas in the table cannot capture anything; the test calls it again with the same position
    // to get the expected value.
    std::uint32_t (*raw)(UINT x, UINT y);
    // Splits a stored value into the RGBA bytes it should read back as, written out by hand here
    // so that the device's own conversion is not used to check itself.
    Rgba (*decoded)(std::uint32_t raw);
};

// Widens a field of the given number of bits to 0..255, rounding to nearest by adding half the
// divisor. For 5 bits max is 31, so the value 4 gives (1020 + 15) / 31 = 33, while 0 stays 0 and
// 31 gives 255.
int expand(unsigned value, unsigned bits)
{
    const unsigned max = (1u << bits) - 1;
    return static_cast<int>((value * 255 + max / 2) / max);
}

// The patterns are sized for the 8 by 4 texture of the test, so packed fields do not spill into
// each other: in R5G6B5 red reaches 28 of 31, green 34 of 63. For L8 the largest value is 7 * 31 +
// 3 * 7 = 238, still one byte. In X8R8G8B8 the top byte stays 0 while the expected alpha is 255,
// so a reader that passes the unused byte through is caught. A larger texture needs new patterns.
const LayoutCase layoutCases[] = {
    {D3DFMT_A8R8G8B8, 4, [](UINT x, UINT y) { return 0x10203040u * (x + 1) + y * 0x01070301u; },
     [](std::uint32_t v) { return Rgba{int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), int(v >> 24)}; }},
    {D3DFMT_X8R8G8B8, 4, [](UINT x, UINT y) { return 0x00123456u * (x + 1) + y * 0x00050607u; },
     [](std::uint32_t v) { return Rgba{int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), 255}; }},
    {D3DFMT_R5G6B5, 2, [](UINT x, UINT y) { return (x * 4u) << 11 | (y * 9u + x) << 5 | (31 - x * 3u); },
     [](std::uint32_t v) { return Rgba{expand(v >> 11, 5), expand(v >> 5 & 63, 6), expand(v & 31, 5), 255}; }},
    {D3DFMT_X1R5G5B5, 2, [](UINT x, UINT y) { return (x * 4u) << 10 | (y * 5u) << 5 | (31 - x * 3u); },
     [](std::uint32_t v) { return Rgba{expand(v >> 10 & 31, 5), expand(v >> 5 & 31, 5), expand(v & 31, 5), 255}; }},
    {D3DFMT_A1R5G5B5, 2, [](UINT x, UINT y) { return (x % 2u) << 15 | (x * 4u) << 10 | (y * 5u) << 5 | 7u; },
     [](std::uint32_t v) {
         // The single alpha bit has no steps between, so bit 15 maps straight to 255 or 0 without
         // the rounding used for the colour fields.
         return Rgba{expand(v >> 10 & 31, 5), expand(v >> 5 & 31, 5), expand(v & 31, 5), v & 0x8000 ? 255 : 0};
     }},
    {D3DFMT_A4R4G4B4, 2, [](UINT x, UINT y) { return (15 - y * 3u) << 12 | (x * 2u) << 8 | (y * 3u) << 4 | 9u; },
     [](std::uint32_t v) {
         return Rgba{expand(v >> 8 & 15, 4), expand(v >> 4 & 15, 4), expand(v & 15, 4), expand(v >> 12, 4)};
     }},
    {D3DFMT_L8, 1, [](UINT x, UINT y) { return x * 31u + y * 7u; },
     [](std::uint32_t v) { return Rgba{int(v), int(v), int(v), 255}; }},
};

// Sends a known pattern in each layout through a lock and reads it back along two ways: sampled by
// a draw into the back buffer, and read straight from the texture level. Agreement of both with
// the hand-decoded value tells an upload error from a sampling error.
TEST_F(GlDeviceTest, LockedLayoutsRoundTripThroughGl)
{
    plainStates();
    // plainStates picks argument 2, the vertex colour. Switching the operation to argument 1 shows
    // the texture instead, and the colour argument is then set to the texture before the quads.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    for (const LayoutCase& c : layoutCases) {
        SCOPED_TRACE(c.format);
        GlHeld<IDirect3DTexture8> tex;
        tex.p = texture(8, 4, c.format, [&](UINT x, UINT y, std::uint8_t* p) {
            const std::uint32_t v = c.raw(x, y);
            std::memcpy(p, &v, c.bytes);
        });
        ASSERT_NE(tex.p, nullptr);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(tex->GetLevelDesc(0, &desc), D3D_OK);
        // The size reported is that of the level's data: 128 bytes for the 32-bit layouts, 64 for
        // the 16-bit ones and 32 for L8.
        EXPECT_EQ(desc.Size, 8 * 4 * c.bytes);
        // Colour in the top rows, alpha replicated below.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        device->SetTexture(0, tex);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        ASSERT_EQ(quad(0, 0, 8, 4, 0xFFFFFFFF), D3D_OK);
        // The back buffer stores no alpha, so the second quad copies the texture's alpha into the
        // three colour channels, where the readback can see it. It lies 8 rows lower, clear of the
        // first quad's 4 rows.
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
        ASSERT_EQ(quad(0, 8, 8, 12, 0xFFFFFFFF), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        // Unbinds the texture before its handle lets go at the end of the round, so the next round
        // starts with an empty stage.
        device->SetTexture(0, nullptr);
        const auto rgba = readBack();
        // The level read back directly gives the same.
        GlHeld<IDirect3DSurface8> level;
        ASSERT_EQ(tex->GetSurfaceLevel(0, level.out()), D3D_OK);
        std::vector<std::uint8_t> direct;
        UINT w = 0, h = 0;
        ASSERT_TRUE(glDeviceReadRgba(level, direct, w, h));
        ASSERT_EQ(w, 8u);
        ASSERT_EQ(h, 4u);
        for (UINT y = 0; y < 4; ++y) {
            for (UINT x = 0; x < 8; ++x) {
                const Rgba e = c.decoded(c.raw(x, y));
                const Rgba drawn = at(rgba, x, y);
                // The drawn pixel may differ by one step because it passes through normalised
                // floats in the pipeline. The direct read below is held to a tolerance of 0.
                EXPECT_TRUE(near(drawn, e.r, e.g, e.b)) << x << "," << y << ": " << text(drawn);
                const Rgba alpha = at(rgba, x, y + 8);
                EXPECT_TRUE(near(alpha, e.a, e.a, e.a)) << x << "," << y << ": " << text(alpha);
                // The direct read has rows of 8 texels and not of the render target's width, so at
                // cannot be used here. Texel (3, 2) starts at byte (2 * 8 + 3) * 4 = 76.
                const std::uint8_t* d = &direct[(std::size_t{y} * 8 + x) * 4];
                EXPECT_TRUE(near(Rgba{d[0], d[1], d[2], d[3]}, e.r, e.g, e.b, 0));
                EXPECT_EQ(d[3], e.a);
            }
        }
    }
}

// Covers the rules of LockRect: a rectangle must lie inside the level, a level takes one lock at a
// time, an unlock needs a lock, and compressed formats lock by whole blocks. The written texels
// are then checked at the rectangle's edges.
TEST_F(GlDeviceTest, PartialLocksAndLevels)
{
    GlHeld<IDirect3DTexture8> tex;
    // A level count of 0 asks for the full chain. From 16 by 8 it runs 8x4, 4x2, 2x1 and 1x1, the
    // shorter side stopping at 1, which makes 5 levels with 4 as the last valid index.
    ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.out()), D3D_OK);
    ASSERT_EQ(tex->GetLevelCount(), 5u);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(tex->GetLevelDesc(4, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(tex->GetLevelDesc(5, &desc), D3DERR_INVALIDCALL);
    GlHeld<IDirect3DSurface8> level;
    ASSERT_EQ(tex->GetSurfaceLevel(0, level.out()), D3D_OK);
    D3DLOCKED_RECT locked{};
    const RECT r{4, 2, 8, 4};
    ASSERT_EQ(level->LockRect(&locked, &r, 0), D3D_OK);
    // The pitch is that of the whole level, 16 texels of 4 bytes, even though the rectangle is 4
    // wide. pBits points at the rectangle's own corner, so the loop below counts from 0 and steps
    // by this pitch.
    EXPECT_EQ(locked.Pitch, 64);
    EXPECT_EQ(level->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            put32(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 0xFF00FF00);
    ASSERT_EQ(level->UnlockRect(), D3D_OK);
    EXPECT_EQ(level->UnlockRect(), D3DERR_INVALIDCALL);
    // The right edge of 17 is one past the 16 texels of the level. RECT edges on the right and
    // bottom are exclusive, so 16 would still have been accepted.
    const RECT outside{12, 0, 17, 4};
    EXPECT_EQ(level->LockRect(&locked, &outside, 0), D3DERR_INVALIDCALL);
    std::vector<std::uint8_t> rgba;
    UINT w = 0, h = 0;
    ASSERT_TRUE(glDeviceReadRgba(level, rgba, w, h));
    // The added 1 picks the green byte. The first two checks are the first and last texel of the
    // rectangle; the next two lie one step to the right and one row above it, and must still hold
    // the 0 of a new texture.
    EXPECT_EQ(rgba[(2 * 16 + 4) * 4 + 1], 255);
    EXPECT_EQ(rgba[(3 * 16 + 7) * 4 + 1], 255);
    EXPECT_EQ(rgba[(3 * 16 + 8) * 4 + 1], 0);
    EXPECT_EQ(rgba[(1 * 16 + 4) * 4 + 1], 0);
    // Render-target levels and default-pool textures do not lock.
    GlHeld<IDirect3DTexture8> target;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, target.out()),
              D3D_OK);
    GlHeld<IDirect3DSurface8> targetLevel;
    ASSERT_EQ(target->GetSurfaceLevel(0, targetLevel.out()), D3D_OK);
    EXPECT_EQ(targetLevel->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
    // Compressed rectangles sit on block edges.
    GlHeld<IDirect3DTexture8> dxt;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, dxt.out()), D3D_OK);
    GlHeld<IDirect3DSurface8> dxtLevel;
    ASSERT_EQ(dxt->GetSurfaceLevel(0, dxtLevel.out()), D3D_OK);
    // DXT blocks are 4 by 4 texels, so a left edge of 2 would cut a block in half; the rectangle
    // from 4 to 8 below covers exactly one block.
    const RECT misaligned{2, 0, 8, 4};
    EXPECT_EQ(dxtLevel->LockRect(&locked, &misaligned, 0), D3DERR_INVALIDCALL);
    const RECT aligned{4, 4, 8, 8};
    ASSERT_EQ(dxtLevel->LockRect(&locked, &aligned, 0), D3D_OK);
    // For DXT1 the pitch counts a row of blocks: 16 / 4 = 4 blocks of 8 bytes each, so 32.
    EXPECT_EQ(locked.Pitch, 32);
    EXPECT_EQ(dxtLevel->UnlockRect(), D3D_OK);
}

// Fills level 0 red and level 1 blue, so the colour of a drawn pixel names the level it was
// sampled from.
TEST_F(GlDeviceTest, MipLevelsAreSampledByDistance)
{
    GlHeld<IDirect3DTexture8> tex;
    ASSERT_EQ(device->CreateTexture(16, 16, 2, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, tex.out()), D3D_OK);
    for (UINT l = 0; l < 2; ++l) {
        GlHeld<IDirect3DSurface8> level;
        ASSERT_EQ(tex->GetSurfaceLevel(l, level.out()), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(level->LockRect(&locked, nullptr, 0), D3D_OK);
        // Level 0 is 16 texels wide and level 1 is 8; the fill must stop at the size of the level
        // that is locked.
        const UINT size = 16 >> l;
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                put32(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4,
                      l == 0 ? 0xFFFF0000 : 0xFF0000FF);
        ASSERT_EQ(level->UnlockRect(), D3D_OK);
    }
    plainStates();
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Point filtering between levels picks one level outright. A linear mip filter could mix red
    // and blue and would hide which level was chosen.
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(quad(0, 0, 16, 16, 0xFFFFFFFF), D3D_OK);  // one texel a pixel: level 0
    ASSERT_EQ(quad(32, 0, 40, 8, 0xFFFFFFFF), D3D_OK);  // two texels a pixel: level 1
    // Without a mip filter only the top level is used.
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    ASSERT_EQ(quad(48, 0, 56, 8, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    device->SetTexture(0, nullptr);
    const auto rgba = readBack();
    EXPECT_TRUE(near(at(rgba, 8, 8), 255, 0, 0));
    EXPECT_TRUE(near(at(rgba, 36, 4), 0, 0, 255));
    EXPECT_TRUE(near(at(rgba, 52, 4), 255, 0, 0));
}

// Follows one block of pixels through the kinds of surface a copy can join: system memory to back
// buffer, back buffer to system memory, back buffer to render-target texture, and from there to a
// managed texture. The same source pixel, image (9, 6), is looked for after each step.
TEST_F(GlDeviceTest, CopyRectsBetweenCpuAndGpuSurfaces)
{
    // An image surface with a pattern, copied into the back buffer.
    GlHeld<IDirect3DSurface8> image;
    ASSERT_EQ(device->CreateImageSurface(16, 16, D3DFMT_X8R8G8B8, image.out()), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(image->LockRect(&locked, nullptr, 0), D3D_OK);
    // x goes into the high half of red and y into the high half of green, so with x and y below 16
    // each pixel has its own colour. Pixel (9, 6) is red 0x90 and green 0x60, and a misplaced copy
    // shows at once.
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x)
            put32(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 0xFF000000 | x << 20 | y << 12);
    ASSERT_EQ(image->UnlockRect(), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    GlHeld<IDirect3DSurface8> back;
    ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    // Columns 2 to 9 and rows 3 to 6, a block of 8 by 4. Placed at (20, 30) it ends at pixel (27,
    // 33), so (28, 33) and (27, 34) below are the first pixels outside and must keep the clear
    // colour.
    const RECT source{2, 3, 10, 7};
    const POINT dest{20, 30};
    ASSERT_EQ(device->CopyRects(image, &source, 1, back, &dest), D3D_OK);
    auto rgba = readBack();
    EXPECT_TRUE(near(at(rgba, 20, 30), 2 << 4, 3 << 4, 0));
    EXPECT_TRUE(near(at(rgba, 27, 33), 9 << 4, 6 << 4, 0));
    EXPECT_TRUE(near(at(rgba, 28, 33), 0, 0, 0));
    EXPECT_TRUE(near(at(rgba, 27, 34), 0, 0, 0));

    // The back buffer back into a whole image surface.
    GlHeld<IDirect3DSurface8> copy;
    ASSERT_EQ(device->CreateImageSurface(width, height, D3DFMT_X8R8G8B8, copy.out()), D3D_OK);
    ASSERT_EQ(device->CopyRects(back, nullptr, 0, copy, nullptr), D3D_OK);
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    DWORD pixel = 0;
    std::memcpy(&pixel, static_cast<std::uint8_t*>(locked.pBits) + 33 * locked.Pitch + 27 * 4, 4);
    // The mask drops the unused top byte of X8R8G8B8, whose content is not part of the picture.
    EXPECT_EQ(pixel & 0xFFFFFF, 0x906000u);
    ASSERT_EQ(copy->UnlockRect(), D3D_OK);

    // The back buffer into a render-target texture, that into a managed one.
    GlHeld<IDirect3DTexture8> target;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, target.out()),
              D3D_OK);
    GlHeld<IDirect3DSurface8> targetLevel;
    ASSERT_EQ(target->GetSurfaceLevel(0, targetLevel.out()), D3D_OK);
    const RECT fromBack{20, 30, 28, 34};
    const POINT toOrigin{0, 0};
    ASSERT_EQ(device->CopyRects(back, &fromBack, 1, targetLevel, &toOrigin), D3D_OK);
    GlHeld<IDirect3DTexture8> managed;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, managed.out()), D3D_OK);
    GlHeld<IDirect3DSurface8> managedLevel;
    ASSERT_EQ(managed->GetSurfaceLevel(0, managedLevel.out()), D3D_OK);
    const RECT block{0, 0, 8, 4};
    const POINT at8{8, 12};
    ASSERT_EQ(device->CopyRects(targetLevel, &block, 1, managedLevel, &at8), D3D_OK);
    ASSERT_EQ(managedLevel->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The block of 8 by 4 was placed at (8, 12), so its last pixel is (15, 15). That is image
    // pixel (9, 6) again, and the expected value is the same as before.
    std::memcpy(&pixel, static_cast<std::uint8_t*>(locked.pBits) + 15 * locked.Pitch + 15 * 4, 4);
    EXPECT_EQ(pixel & 0xFFFFFF, 0x906000u);
    ASSERT_EQ(managedLevel->UnlockRect(), D3D_OK);
    std::vector<std::uint8_t> drawn;
    UINT w = 0, h = 0;
    ASSERT_TRUE(glDeviceReadRgba(managedLevel, drawn, w, h));
    // Red of texel (8, 12), the first pixel of the block, which started out as image pixel (2, 3).
    EXPECT_EQ(drawn[(12 * 16 + 8) * 4], 2 << 4);

    // Refusals: different formats, depth surfaces, rectangles outside.
    GlHeld<IDirect3DSurface8> other;
    ASSERT_EQ(device->CreateImageSurface(16, 16, D3DFMT_R5G6B5, other.out()), D3D_OK);
    EXPECT_EQ(device->CopyRects(image, nullptr, 0, other, nullptr), D3DERR_INVALIDCALL);
    GlHeld<IDirect3DSurface8> depth;
    ASSERT_EQ(device->GetDepthStencilSurface(depth.out()), D3D_OK);
    EXPECT_EQ(device->CopyRects(depth, nullptr, 0, depth, nullptr), D3DERR_INVALIDCALL);
    const RECT tooFar{10, 10, 20, 20};
    EXPECT_EQ(device->CopyRects(image, &tooFar, 1, back, nullptr), D3DERR_INVALIDCALL);
    // The 8 by 4 block would reach column 68 of a target 64 wide, while its rows would end exactly
    // at 64. The refusal thus rests on the width alone, and the device is expected to refuse the
    // copy and not to clip it.
    const POINT offEdge{60, 60};
    EXPECT_EQ(device->CopyRects(image, &source, 1, back, &offEdge), D3DERR_INVALIDCALL);
}

// A video frame is locked through a new image surface every frame, whose
// memory may be a released one's: each must still start black, and a part of
// one copied into a texture level lands where it is told.
TEST_F(GlDeviceTest, EachNewImageSurfaceStartsBlackAndCopiesIntoALevel)
{
    GlHeld<IDirect3DTexture8> managed;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, managed.out()), D3D_OK);
    GlHeld<IDirect3DSurface8> level;
    ASSERT_EQ(managed->GetSurfaceLevel(0, level.out()), D3D_OK);
    // The image handle lives inside the loop, so a round releases its surface before the next one
    // is created. That gives the allocator the chance to hand the same memory out again.
    for (int round = 0; round < 3; ++round) {
        GlHeld<IDirect3DSurface8> image;
        ASSERT_EQ(device->CreateImageSurface(16, 16, D3DFMT_X8R8G8B8, image.out()), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(image->LockRect(&locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < 16; ++y)
            for (UINT x = 0; x < 16; ++x) {
                std::uint8_t* p = static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4;
                // All four bytes are checked, the unused one included, and before the texel is
                // written, so leftovers from an earlier round cannot pass for new content.
                ASSERT_EQ(p[0] | p[1] | p[2] | p[3], 0) << "round " << round << " at " << x << "," << y;
                // Red carries the round as well: in round 2 it runs from 32 to 47. A level still
                // holding the copy of an earlier round therefore fails the comparison further
                // down.
                put32(p, 0xFF000000u | (x + 16 * round) << 16 | y << 8);
            }
        ASSERT_EQ(image->UnlockRect(), D3D_OK);
        const RECT part{4, 2, 8, 6};
        const POINT to{10, 11};
        ASSERT_EQ(device->CopyRects(image, &part, 1, level, &to), D3D_OK);
        ASSERT_EQ(level->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Reads a texel of the level through the current lock, so it may be called only between
        // the LockRect above and the UnlockRect below.
        auto pixel = [&](UINT x, UINT y) {
            DWORD value = 0;
            std::memcpy(&value, static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
            return value & 0xFFFFFFu;
        };
        // Source (4, 2) lands on (10, 11) and source (7, 5) on (13, 14). In round 1 the first of
        // them is red 20, green 2. The neighbours (9, 11) and (14, 14) stay 0 in all rounds, as
        // the copies hit the same place.
        EXPECT_EQ(pixel(10, 11), (4u + 16 * round) << 16 | 2u << 8);
        EXPECT_EQ(pixel(13, 14), (7u + 16 * round) << 16 | 5u << 8);
        EXPECT_EQ(pixel(9, 11), 0u);
        EXPECT_EQ(pixel(14, 14), 0u);
        ASSERT_EQ(level->UnlockRect(), D3D_OK);
    }
}

TEST_F(GlDeviceTest, LockableBackBufferShowsAndTakesPixels)
{
    GlHeld<IDirect3DSurface8> back;
    ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(back->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
    // Direct3D wants references to the back buffer given up before Reset, because Reset replaces
    // that surface. The handle is filled again afterwards.
    back.reset();
    D3DPRESENT_PARAMETERS p = windowed();
    p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    const RECT r{4, 5, 8, 9};
    ASSERT_EQ(back->LockRect(&locked, &r, 0), D3D_OK);
    const auto* row = static_cast<std::uint8_t*>(locked.pBits);
    EXPECT_EQ(row[0], 0x30);  // B, G, R
    EXPECT_EQ(row[1], 0x20);
    EXPECT_EQ(row[2], 0x10);
    // One row down and one pixel right of the locked corner (4, 5), which is pixel (5, 6) of the
    // back buffer. The read further down expects white there and the clear colour still at its
    // left neighbour.
    put32(static_cast<std::uint8_t*>(locked.pBits) + locked.Pitch + 4, 0xFFFFFFFF);
    ASSERT_EQ(back->UnlockRect(), D3D_OK);
    const auto rgba = readBack();
    EXPECT_TRUE(near(at(rgba, 5, 6), 255, 255, 255, 0));
    EXPECT_TRUE(near(at(rgba, 4, 6), 0x10, 0x20, 0x30, 0));
}

// ---- buffers -------------------------------------------------------------------

TEST_F(GlDeviceTest, BuffersDrawWhatTheirLocksWrote)
{
    GlHeld<IDirect3DVertexBuffer8> vb;
    // Room for 8 vertices, two quads of four. The first half is filled and drawn before the second
    // is written, as an engine does when it appends to a dynamic buffer.
    ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(TlVertex), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, tlFvf,
                                         D3DPOOL_DEFAULT, vb.out()),
              D3D_OK);
    GlHeld<IDirect3DIndexBuffer8> ib;
    ASSERT_EQ(device->CreateIndexBuffer(12 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, ib.out()), D3D_OK);
    // Writes the four corners in strip order: top left, top right, bottom left, bottom right. The
    // index list further down relies on this order.
    auto corners = [](float x0, float y0, float x1, float y1, DWORD colour, TlVertex* out) {
        out[0] = {x0, y0, 0.5f, 1, colour, 0, 0};
        out[1] = {x1, y0, 0.5f, 1, colour, 0, 0};
        out[2] = {x0, y1, 0.5f, 1, colour, 0, 0};
        out[3] = {x1, y1, 0.5f, 1, colour, 0, 0};
    };
    BYTE* data = nullptr;
    // DISCARD lets the old content go, which is fine for the first fill. The append later uses
    // NOOVERWRITE, the promise that vertices already drawn from are left alone.
    ASSERT_EQ(vb->Lock(0, 4 * sizeof(TlVertex), &data, D3DLOCK_DISCARD), D3D_OK);
    corners(0, 0, 16, 16, 0xFFFF0000, reinterpret_cast<TlVertex*>(data));
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    // The strip written as a list: the second triangle is 1, 3, 2 and so keeps the winding of the
    // first. Only 6 of the 12 index places are filled.
    const std::uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    std::memcpy(data, indices, sizeof indices);
    ASSERT_EQ(ib->Unlock(), D3D_OK);

    plainStates();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    device->SetVertexShader(tlFvf);
    ASSERT_EQ(device->SetStreamSource(0, vb, sizeof(TlVertex)), D3D_OK);
    ASSERT_EQ(device->SetIndices(ib, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // Appended without disturbing what was drawn, drawn through the indices
    // with a base vertex.
    ASSERT_EQ(vb->Lock(4 * sizeof(TlVertex), 4 * sizeof(TlVertex), &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    corners(32, 0, 48, 16, 0xFF00FF00, reinterpret_cast<TlVertex*>(data));
    // A buffer being written is not drawn from.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    // The base vertex is added to each index, so with a base of 4 the indices 0 to 3 name vertices
    // 4 to 7, the green quad appended above.
    ASSERT_EQ(device->SetIndices(ib, 4), D3D_OK);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    // Indices naming vertices beyond the buffer, and ranges beyond either
    // buffer, are refused.
    ASSERT_EQ(device->SetIndices(ib, 6), D3D_OK);
    // Base 6 plus the highest index 3 is vertex 9, but the last in the buffer is 7. The draw has
    // to be refused before anything reads past the end.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->SetIndices(ib, 0), D3D_OK);
    // Three triangles starting at index 6 need 9 indices, up to place 14, and the buffer holds 12.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 6, 3), D3DERR_INVALIDCALL);
    // Indices written again are checked again: the range drawn above now
    // names a vertex past the buffer from the base it was drawn at.
    ASSERT_EQ(ib->Lock(5 * 2, 2, &data, 0), D3D_OK);
    // Overwrites place 5 only. With the base of 4 it now names vertex 11, past the last vertex 7,
    // although the same draw call went through earlier. A device that remembers the result of an
    // index check has to drop it when the buffer is locked for writing.
    const std::uint16_t farIndex = 7;
    std::memcpy(data, &farIndex, 2);
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    ASSERT_EQ(device->SetIndices(ib, 4), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(ib->Lock(5 * 2, 2, &data, 0), D3D_OK);
    std::memcpy(data, &indices[5], 2);
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    ASSERT_EQ(device->SetIndices(ib, 0), D3D_OK);
    // Two strip triangles take 4 vertices, so starting at 6 the draw would need vertices 6 to 9 of
    // a buffer that ends at 7.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 6, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);  // outside a scene
    EXPECT_EQ(vb->Lock(0, 9 * sizeof(TlVertex), &data, 0), D3DERR_INVALIDCALL);

    const auto rgba = readBack();
    EXPECT_TRUE(near(at(rgba, 8, 8), 255, 0, 0, 0));
    EXPECT_TRUE(near(at(rgba, 40, 8), 0, 255, 0, 0));
    EXPECT_TRUE(near(at(rgba, 24, 8), 0, 0, 0, 0));
}

// Draws from caller memory with an index range. The minimum index and the vertex count state which
// part of the array may be read; an index outside that range is an error even where the array has
// a vertex for it.
TEST_F(GlDeviceTest, UserMemoryDrawsReadOnlyTheNamedVertices)
{
    plainStates();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    device->SetVertexShader(tlFvf);
    // Vertices 10 to 13 of a larger array.
    std::vector<TlVertex> vertices(14, TlVertex{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0});
    vertices[10] = {8, 8, 0.5f, 1, 0xFF0000FF, 0, 0};
    vertices[11] = {24, 8, 0.5f, 1, 0xFF0000FF, 0, 0};
    vertices[12] = {8, 24, 0.5f, 1, 0xFF0000FF, 0, 0};
    vertices[13] = {24, 24, 0.5f, 1, 0xFF0000FF, 0, 0};
    // Indices count from the start of the array and not from the minimum index, so they are 10 to
    // 13 here.
    const std::uint16_t indices[6] = {10, 11, 12, 11, 13, 12};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 10, 4, 2, indices, D3DFMT_INDEX16, vertices.data(),
                                             sizeof(TlVertex)),
              D3D_OK);
    // Index 9 is a real element of the array but lies below the stated minimum of 10.
    const std::uint16_t outside[3] = {10, 11, 9};
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 10, 4, 1, outside, D3DFMT_INDEX16, vertices.data(),
                                             sizeof(TlVertex)),
              D3DERR_INVALIDCALL);
    // A TlVertex takes 28 bytes: four floats, a colour and two floats. A stride of 8 would make
    // the vertices overlap, so it has to be refused.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices.data(), 8), D3DERR_INVALIDCALL);  // short stride
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const auto rgba = readBack();
    EXPECT_TRUE(near(at(rgba, 16, 16), 0, 0, 255, 0));
    EXPECT_TRUE(near(at(rgba, 4, 4), 0, 0, 0, 0));
}

// ---- pipeline states ---------------------------------------------------------------

TEST_F(GlDeviceTest, DepthTestAndWrites)
{
    plainStates();
    // plainStates turns the depth test off, so it has to be switched on again after that call.
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(quad(0, 0, 32, 32, 0xFFFF0000, 0, 0, 1, 1, 0.3f), D3D_OK);
    ASSERT_EQ(quad(16, 16, 48, 48, 0xFF00FF00, 0, 0, 1, 1, 0.6f), D3D_OK);  // behind: hidden where they overlap
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    ASSERT_EQ(quad(40, 40, 64, 64, 0xFF0000FF, 0, 0, 1, 1, 0.1f), D3D_OK);  // in front, writes no depth
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    ASSERT_EQ(quad(44, 44, 64, 64, 0xFFFFFFFF, 0, 0, 1, 1, 0.5f), D3D_OK);  // so this covers it
    // The corner drawn next was not touched before, so its depth is still the cleared 1.0. A quad
    // at 0.2 is not greater than that and leaves the pixel black.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    ASSERT_EQ(quad(0, 48, 16, 64, 0xFFFFFF00, 0, 0, 1, 1, 0.2f), D3D_OK);  // nearer fails GREATER
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const auto rgba = readBack();
    EXPECT_TRUE(near(at(rgba, 20, 20), 255, 0, 0, 0));
    EXPECT_TRUE(near(at(rgba, 40, 20), 0, 255, 0, 0));
    EXPECT_TRUE(near(at(rgba, 42, 42), 0, 0, 255, 0));
    EXPECT_TRUE(near(at(rgba, 50, 50), 255, 255, 255, 0));
    EXPECT_TRUE(near(at(rgba, 8, 56), 0, 0, 0, 0));
}

TEST_F(GlDeviceTest, FlatShadingTakesTheFirstVertex)
{
    plainStates();
    // OpenGL by default takes a flat colour from the last vertex of a triangle, Direct3D from the
    // first. With the wrong convention the two triangles of this strip would come out blue and
    // white in place of red and green.
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    device->SetVertexShader(tlFvf);
    const TlVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                           {32, 0, 0.5f, 1, 0xFF00FF00, 0, 0},
                           {0, 32, 0.5f, 1, 0xFF0000FF, 0, 0},
                           {32, 32, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const auto rgba = readBack();
    EXPECT_TRUE(near(at(rgba, 4, 4), 255, 0, 0, 0));     // first triangle: vertex 0
    EXPECT_TRUE(near(at(rgba, 28, 28), 0, 255, 0, 0));   // second: vertex 1
}

TEST_F(GlDeviceTest, AddressModesAndBorder)
{
    GlHeld<IDirect3DTexture8> tex;
    tex.p = texture(4, 4, D3DFMT_X8R8G8B8,
                    [](UINT x, UINT, std::uint8_t* p) { put32(p, x < 2 ? 0xFFFF0000 : 0xFF00FF00); });
    plainStates();
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0xFF0000FF);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    const DWORD modes[4] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER};
    for (int i = 0; i < 4; ++i) {
        device->SetTextureStageState(0, D3DTSS_ADDRESSU, modes[i]);
        // The coordinate u runs over 16 pixels from 0 to 2, so pixels 8 to 15 lie outside the
        // texture and show the address mode. Each mode has its own band of 8 rows, and v stays
        // within 0 to 1 so that only the horizontal mode counts.
        ASSERT_EQ(quad(0, 8.0f * i, 16, 8.0f * i + 8, 0xFFFFFFFF, 0, 0, 2, 1), D3D_OK);  // u from 0 to 2
    }
    ASSERT_EQ(device->EndScene(), D3D_OK);
    device->SetTexture(0, nullptr);
    const auto rgba = readBack();
    // At u = 1.25 (pixel 10): wrap reads texel 1 (red), mirror texel 2
    // (green), clamp the last texel (green), border the border colour.
    EXPECT_TRUE(near(at(rgba, 10, 4), 255, 0, 0, 0));
    EXPECT_TRUE(near(at(rgba, 10, 12), 0, 255, 0, 0));
    EXPECT_TRUE(near(at(rgba, 10, 20), 0, 255, 0, 0));
    EXPECT_TRUE(near(at(rgba, 10, 28), 0, 0, 255, 0));
}

TEST_F(GlDeviceTest, PointSamplesOnTexelEdgesTakeTheTexelThere)
{
    // Quads at integer corners with coordinates from 0 to 1 put every pixel
    // centre exactly on a texel's left and top edge. Direct3D's hardware
    // addresses texels in fixed point and takes that texel; floats alone
    // land a hair short on sizes that are not powers of two.
    const UINT sizes[][2] = {{24, 19}, {20, 13}, {13, 7}, {40, 25}};
    for (const auto& size : sizes) {
        const UINT w = size[0];
        const UINT h = size[1];
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        // Neighbouring texels differ in blue by the full 255, so a sample that slips by one column
        // or row cannot pass. The factors keep red and green within a byte for the largest size:
        // 39 * 6 + 3 = 237 and 24 * 9 + 5 = 221.
        auto colour = [](UINT x, UINT y) {
            return 0xFF000000u | (x * 6 + 3) << 16 | (y * 9 + 5) << 8 | ((x + y) % 2) * 255;
        };
        GlHeld<IDirect3DTexture8> tex;
        tex.p = texture(w, h, D3DFMT_X8R8G8B8, [&](UINT x, UINT y, std::uint8_t* p) { put32(p, colour(x, y)); });
        ASSERT_NE(tex.p, nullptr);
        plainStates();
        device->SetTexture(0, tex);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        // The quad covers exactly as many pixels as the texture has texels, so pixel (3 + x, 5 +
        // y) must show texel (x, y). The offset of 3 and 5 keeps the sample points from being
        // simple multiples of the texel size.
        ASSERT_EQ(quad(3, 5, 3.0f + w, 5.0f + h, 0xFFFFFFFF), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        device->SetTexture(0, nullptr);
        const auto rgba = readBack();
        // Mismatches are counted and reported once per size, since a systematic slip would
        // otherwise print a message for hundreds of pixels.
        int off = 0;
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                const DWORD c = colour(x, y);
                if (!near(at(rgba, 3 + x, 5 + y), int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF), 0))
                    ++off;
            }
        EXPECT_EQ(off, 0);
    }
}

// Computes the lighting and fog formulas on the processor and compares them with drawn pixels. The
// first half lights a fine grid with one spot light; the second turns lighting off and fogs a
// white plane.
TEST_F(GlDeviceTest, SpotLightConeAndExponentialFog)
{
    // A screen-aligned plane at depth 10 lit by a spot from the camera.
    plainStates();
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    // Maps view x and y from 0..64 onto the screen pixel for pixel, with y downwards, and z from
    // 0..100 onto depth 0..1. A grid vertex at (c * 4, r * 4) therefore falls on that very pixel.
    D3DMATRIX ortho{};
    ortho._11 = 2.0f / 64;
    ortho._22 = -2.0f / 64;
    ortho._33 = 1.0f / 100;
    ortho._41 = -1.0f;
    ortho._42 = 1.0f;
    ortho._44 = 1.0f;
    device->SetTransform(D3DTS_PROJECTION, &ortho);
    D3DMATERIAL8 material{};
    material.Diffuse = {1, 1, 1, 1};
    device->SetMaterial(&material);
    D3DLIGHT8 spot{};
    spot.Type = D3DLIGHT_SPOT;
    spot.Diffuse = {1, 1, 1, 1};
    spot.Position = {32, 32, 0};
    spot.Direction = {0, 0, 1};
    spot.Range = 100;
    // The farthest grid point is about 46 away, so the range does not cut anything off. With only
    // the constant attenuation set to 1, distance enters the result through the angle alone.
    spot.Attenuation0 = 1;
    // Theta and Phi are the full angles of the inner and outer cone. The formula below works with
    // half of them, 0.3 and 0.7.
    spot.Theta = 0.6f;
    spot.Phi = 1.4f;
    spot.Falloff = 2.0f;
    // Uses index 3 with nothing set below it, so light indices must be accepted with gaps.
    device->SetLight(3, &spot);
    device->LightEnable(3, TRUE);
    struct V {
        float x, y, z, nx, ny, nz;
    };
    // Fixed-function lighting is worked out at the vertices and interpolated between them, so the
    // plane is cut into 16 by 16 cells of 4 pixels. The checks then look only at pixels that lie
    // on a vertex, where interpolation adds no error.
    std::vector<V> vertices;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            auto v = [](int cc, int rr) { return V{cc * 4.0f, rr * 4.0f, 10, 0, 0, -1}; };
            vertices.insert(vertices.end(), {v(c, r), v(c + 1, r), v(c, r + 1), v(c + 1, r), v(c + 1, r + 1),
                                             v(c, r + 1)});
        }
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertices.size() / 3), vertices.data(),
                                      sizeof(V)),
              D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const auto rgba = readBack();
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            // Vector from the light to the grid point. For c = 9, r = 8 it is (4, 0, 10), so d is
            // about 10.77 and rho about 0.928. That lies between the cones: the fraction 0.859
            // squared by the falloff gives 0.738, and times 0.928 the channel is 175.
            const float dx = c * 4.0f - 32, dy = r * 4.0f - 32, dz = 10;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            const float rho = dz / d;  // the cosine off the spot's axis
            const float inner = std::cos(0.3f), outer = std::cos(0.7f);
            const float cone =
                rho > inner ? 1.0f : rho <= outer ? 0.0f : std::pow((rho - outer) / (inner - outer), 2.0f);
            // 10 / d is the cosine between the surface normal and the way to the light, the
            // diffuse term. It equals rho here because the spot points straight at the plane.
            const int e = channel(cone * (10.0f / d));
            const Rgba p = at(rgba, static_cast<UINT>(c * 4), static_cast<UINT>(r * 4));
            EXPECT_TRUE(near(p, e, e, e, 2)) << c << "," << r << ": " << text(p) << " expected " << e;
        }
    }

    // Exponential table fog over a plane at depth 10 with density 0.15.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
    device->SetRenderState(D3DRS_FOGDENSITY, floatBits(0.15f));
    // Near plane 1, far plane 100. Element _34 copies view z into w, so the depth of 10 is kept
    // there for fog worked out from w, and the plane's corners at 10 divide to exactly -1 and 1
    // and fill the screen.
    D3DMATRIX perspective{};
    perspective._11 = perspective._22 = 1.0f;
    perspective._33 = 100.0f / 99.0f;
    perspective._34 = 1.0f;
    perspective._43 = -100.0f / 99.0f;
    device->SetTransform(D3DTS_PROJECTION, &perspective);
    const ColourVertex plane[4] = {
        {-10, 10, 10, 0xFFFFFFFF}, {10, 10, 10, 0xFFFFFFFF}, {-10, -10, 10, 0xFFFFFFFF}, {10, -10, 10, 0xFFFFFFFF}};
    device->SetVertexShader(colourFvf);
    const DWORD modes[2] = {D3DFOG_EXP, D3DFOG_EXP2};
    for (DWORD mode : modes) {
        device->SetRenderState(D3DRS_FOGTABLEMODE, mode);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, plane, sizeof(ColourVertex)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        // Density times depth is 0.15 * 10 = 1.5. EXP uses it as it is and EXP2 squares it to
        // 2.25. White vertices against black fog make the factor itself the pixel value: about 57
        // for the first mode and 27 for the second.
        const float f = mode == D3DFOG_EXP ? std::exp(-1.5f) : std::exp(-2.25f);
        const int e = channel(f);
        const Rgba p = at(readBack(), 32, 32);
        EXPECT_TRUE(near(p, e, e, e, 2)) << mode << ": " << text(p);
    }
}

TEST_F(GlDeviceTest, SpecularHighlightsAreAddedAfterTheStages)
{
    plainStates();
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    // Without a local viewer the way to the eye is the same for all vertices. The highlight is
    // then even over the plane, and one pixel in the middle is enough to check it.
    device->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
    D3DMATERIAL8 material{};
    // Diffuse is black and stage 0 passes only the diffuse colour, so whatever is seen must come
    // from the specular sum added after the stages.
    material.Diffuse = {0, 0, 0, 1};
    material.Specular = {1, 1, 1, 1};
    material.Power = 10;
    device->SetMaterial(&material);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Specular = {1.0f, 0.5f, 0.25f, 1};
    light.Direction = {0, -0.6f, 0.8f};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    // A plane facing the camera.
    struct V {
        float x, y, z, nx, ny, nz;
    };
    const V v[4] = {{-1, 1, 5, 0, 0, -1}, {1, 1, 5, 0, 0, -1}, {-1, -1, 5, 0, 0, -1}, {1, -1, 5, 0, 0, -1}};
    D3DMATRIX proj{};
    proj._11 = proj._22 = 1.0f;
    proj._33 = 1.0f;
    proj._34 = 1.0f;
    proj._43 = -1.0f;
    device->SetTransform(D3DTS_PROJECTION, &proj);
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // H lies between the way to the eye (-z) and to the light; N . H to the
    // power 10.
    const float nh = 1.8f / std::sqrt(0.36f + 1.8f * 1.8f);
    // With the light travelling along (0, -0.6, 0.8), the sum of the two directions is (0, 0.6,
    // -1.8), and the squared cosine is 3.24 / 3.6 = 0.9. To the tenth power the cosine gives 0.9^5
    // = 0.590, so the light's colours come out as about 151, 75 and 38.
    const float shine = std::pow(nh, 10.0f);
    const Rgba p = at(readBack(), 32, 32);
    EXPECT_TRUE(near(p, channel(shine), channel(shine * 0.5f), channel(shine * 0.25f), 2)) << text(p);
}

TEST_F(GlDeviceTest, StencilMasksLaterDrawing)
{
    plainStates();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0), D3D_OK);
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    // The first quad passes everywhere and writes the reference value 1 into its area, while the
    // rest keeps the cleared 0. The later EQUAL test against the same reference lets the
    // full-screen quad through only inside that area.
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    device->SetRenderState(D3DRS_STENCILREF, 1);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(quad(16, 16, 32, 32, 0xFF400000), D3D_OK);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    ASSERT_EQ(quad(0, 0, 64, 64, 0xFF00FF00), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const auto rgba = readBack();
    EXPECT_TRUE(near(at(rgba, 20, 20), 0, 255, 0, 0));
    EXPECT_TRUE(near(at(rgba, 40, 40), 0, 0, 0, 0));
    // A depth format without stencil takes no stencil clear.
    GlHeld<IDirect3DSurface8> depthOnly;
    ASSERT_EQ(device->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, depthOnly.out()), D3D_OK);
    GlHeld<IDirect3DSurface8> back;
    ASSERT_EQ(device->GetRenderTarget(back.out()), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(back, depthOnly), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    // Setting the colour target again with no depth surface removes the depth buffer, after which
    // even a plain depth clear has nothing to act on and is refused.
    ASSERT_EQ(device->SetRenderTarget(back, nullptr), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

TEST_F(GlDeviceTest, RenderTargetCubeFaces)
{
    GlHeld<IDirect3DCubeTexture8> cube;
    ASSERT_EQ(device->CreateCubeTexture(16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, cube.out()),
              D3D_OK);
    GlHeld<IDirect3DSurface8> back;
    ASSERT_EQ(device->GetRenderTarget(back.out()), D3D_OK);
    // All six faces are cleared before one is read. Each gets its own red, from 0 to 200 in steps
    // of 40, so a clear that lands on the wrong face overwrites another and shows up in the second
    // loop.
    for (int face = 0; face < 6; ++face) {
        GlHeld<IDirect3DSurface8> s;
        ASSERT_EQ(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, s.out()), D3D_OK);
        ASSERT_EQ(device->SetRenderTarget(s, nullptr), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000 | (face * 40) << 16, 1.0f, 0), D3D_OK);
    }
    // Puts the back buffer back as the target, so that no cube face is being drawn into while the
    // faces are read.
    ASSERT_EQ(device->SetRenderTarget(back, nullptr), D3D_OK);
    for (int face = 0; face < 6; ++face) {
        GlHeld<IDirect3DSurface8> s;
        ASSERT_EQ(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, s.out()), D3D_OK);
        std::vector<std::uint8_t> rgba;
        UINT w = 0, h = 0;
        ASSERT_TRUE(glDeviceReadRgba(s, rgba, w, h));
        EXPECT_EQ(rgba[0], face * 40) << face;
    }
    // A depth surface smaller than the target is refused.
    GlHeld<IDirect3DSurface8> small;
    ASSERT_EQ(device->CreateDepthStencilSurface(8, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, small.out()), D3D_OK);
    // The 8 by 8 depth surface does not cover the 64 by 64 back buffer.
    EXPECT_EQ(device->SetRenderTarget(back, small), D3DERR_INVALIDCALL);
    // So is a surface that cannot be drawn into.
    GlHeld<IDirect3DSurface8> image;
    ASSERT_EQ(device->CreateImageSurface(8, 8, D3DFMT_X8R8G8B8, image.out()), D3D_OK);
    EXPECT_EQ(device->SetRenderTarget(image, nullptr), D3DERR_INVALIDCALL);
}

// ---- the device's life -------------------------------------------------------------

TEST_F(GlDeviceTest, ResetTakesTheNewSizeAndDefaultStates)
{
    GlHeld<IDirect3DTexture8> survivor;
    // A managed texture has to live through Reset with its content, so it is made before and drawn
    // after it.
    survivor.p = texture(2, 2, D3DFMT_X8R8G8B8, [](UINT, UINT, std::uint8_t* p) { put32(p, 0xFF00FF00); });
    // A small viewport and a black texture factor are set only to be lost. If either survived
    // Reset, the clear would miss the far corner or the first quad would come out black.
    const D3DVIEWPORT8 view{4, 4, 8, 8, 0, 1};
    ASSERT_EQ(device->SetViewport(&view), D3D_OK);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000);
    D3DPRESENT_PARAMETERS p = windowed();
    p.BackBufferWidth = 32;
    p.BackBufferHeight = 16;
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    GlHeld<IDirect3DSurface8> back;
    ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 16u);
    // The viewport covers the new back buffer; the texture factor is white again.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    plainStates();
    // The quad's vertices are black, so a white pixel can come only from the texture factor and
    // not from the diffuse colour.
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(quad(0, 0, 4, 4, 0xFF000000), D3D_OK);
    device->SetTexture(0, survivor);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    ASSERT_EQ(quad(8, 0, 12, 4, 0xFF000000), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    device->SetTexture(0, nullptr);
    std::vector<std::uint8_t> rgba;
    UINT w = 0, h = 0;
    ASSERT_TRUE(glDeviceReadRgba(back, rgba, w, h));
    // at takes its row width from this member, which readBack would have set; the direct read does
    // not. Left at 64, pixel (31, 15) would be looked up at byte 3964 of an image that has only
    // 2048.
    readWidth = w;
    EXPECT_TRUE(near(at(rgba, 31, 15), 0, 0, 255, 0));
    EXPECT_TRUE(near(at(rgba, 1, 1), 255, 255, 255, 0));
    EXPECT_TRUE(near(at(rgba, 9, 1), 0, 255, 0, 0));
    EXPECT_EQ(device->Reset(nullptr), D3DERR_INVALIDCALL);
}

TEST_F(GlDeviceTest, PresentsWithAndWithoutVerticalSync)
{
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF804020, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The back buffer keeps its pixels after a copying present.
    EXPECT_TRUE(near(at(readBack(), 3, 3), 0x80, 0x40, 0x20, 0));
    D3DPRESENT_PARAMETERS p = windowed();
    p.SwapEffect = D3DSWAPEFFECT_COPY_VSYNC;
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Presenting inside a scene must fail. The scene stays open after the refusal, so EndScene
    // below still has to succeed.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // Full screen: the mode's size, shown scaled in the window.
    p.Windowed = FALSE;
    // Full screen names the mode's size outright, although the window is still 64 by 64, so the
    // back buffer and the window differ in size when the frame is presented.
    p.BackBufferWidth = 640;
    p.BackBufferHeight = 480;
    p.SwapEffect = D3DSWAPEFFECT_FLIP;
    p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(GlDeviceTest, AWindowWithoutSdlGetsEverythingButTheCopy)
{
    // Declared before the second device, so by the reverse order of destruction the device is
    // released while its window still exists. No back buffer size is given, so the 48 by 40 read
    // below comes from this window.
    FakeWindow fake(48, 40);
    D3DPRESENT_PARAMETERS p = windowed();
    p.hDeviceWindow = fake.hwnd();
    GlHeld<IDirect3DDevice8> other;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, fake.hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, other.out()),
              D3D_OK);
    ASSERT_EQ(other->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    EXPECT_EQ(other->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    std::vector<std::uint8_t> rgba;
    UINT w = 0, h = 0;
    ASSERT_TRUE(glDeviceReadRenderTarget(other, rgba, w, h));
    EXPECT_EQ(w, 48u);
    EXPECT_EQ(h, 40u);
    EXPECT_EQ(rgba[1], 255);
    // Both devices draw in turn, each into its own target.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    // The first device has just cleared its own target to red. Reading the second again must still
    // show no red, so working on one device may not leave the other's target disturbed.
    ASSERT_TRUE(glDeviceReadRenderTarget(other, rgba, w, h));
    EXPECT_EQ(rgba[0], 0);
    EXPECT_EQ(at(readBack(), 0, 0).r, 255);
}

TEST_F(GlDeviceTest, ObjectsOutliveTheirDevice)
{
    GlHeld<IDirect3DTexture8> tex;
    tex.p = texture(4, 4, D3DFMT_A8R8G8B8, [](UINT, UINT, std::uint8_t* p) { put32(p, 0xFF112233); });
    GlHeld<IDirect3DSurface8> level;
    ASSERT_EQ(tex->GetSurfaceLevel(0, level.out()), D3D_OK);
    // Drops the fixture's only reference to the device while the texture and its level are still
    // held. Reading, locking and unlocking the level must go on working. TearDown resets the
    // handle again, which does nothing once it is empty.
    device.reset();
    std::vector<std::uint8_t> rgba;
    UINT w = 0, h = 0;
    ASSERT_TRUE(glDeviceReadRgba(level, rgba, w, h));
    EXPECT_EQ(rgba[0], 0x11);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(level->LockRect(&locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(level->UnlockRect(), D3D_OK);
}

// A texture of each kind and a buffer of each kind, made on a device.
struct FourObjects {
    // Each member releases its object when the struct goes out of scope, so a loop round leaves
    // none of the test's own references behind.
    GlHeld<IDirect3DTexture8> flat;
    GlHeld<IDirect3DCubeTexture8> cube;
    GlHeld<IDirect3DVertexBuffer8> vb;
    GlHeld<IDirect3DIndexBuffer8> ib;
};

// ASSERT macros return only from the function they stand in, so a failure here does not stop the
// test. The caller has to look at HasFatalFailure before it uses the objects, some of which may
// still be null.
void makeFour(IDirect3DDevice8* on, FourObjects& made)
{
    ASSERT_EQ(on->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, made.flat.out()), D3D_OK);
    ASSERT_EQ(on->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, made.cube.out()), D3D_OK);
    ASSERT_EQ(on->CreateVertexBuffer(3 * sizeof(TlVertex), 0, tlFvf, D3DPOOL_MANAGED, made.vb.out()), D3D_OK);
    ASSERT_EQ(on->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, made.ib.out()), D3D_OK);
}

// The device takes its own textures of either kind and buffers, and refuses
// another device's, which it could not draw from.
TEST_F(GlDeviceTest, SetsOnlyItsOwnTexturesAndBuffers)
{
    // Declared first and so destroyed last, after the interface and the device that were obtained
    // through it.
    FakeDevice fake;
    GlHeld<IDirect3D8> otherD3d;
    otherD3d.p = fake.create();
    ASSERT_NE(otherD3d.p, nullptr);
    D3DPRESENT_PARAMETERS p = windowed();
    GlHeld<IDirect3DDevice8> other;
    ASSERT_EQ(otherD3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &p, other.out()),
              D3D_OK);
    // Pairs the device that makes the objects with the result the fixture's device should give
    // when it is handed them.
    struct Case {
        IDirect3DDevice8* maker;
        HRESULT expected;
    } const cases[] = {{device, D3D_OK}, {other, D3DERR_INVALIDCALL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maker == device ? "its own" : "another device's");
        FourObjects made;
        makeFour(c.maker, made);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(device->SetTexture(0, made.flat), c.expected);
        EXPECT_EQ(device->SetTexture(1, made.cube), c.expected);
        EXPECT_EQ(device->SetStreamSource(0, made.vb, sizeof(TlVertex)), c.expected);
        EXPECT_EQ(device->SetIndices(made.ib, 0), c.expected);
    }
}

TEST_F(GlDeviceTest, AdditionalSwapChainDrawsIntoAnotherWindow)
{
    // Uses the window class that SetUp registered, and asks for 40 by 30 so that the swap chain's
    // size cannot be confused with the 64 by 64 of the main window.
    HWND second = CreateWindowExA(0, "ZeptGlDeviceTest", "Second", WS_POPUP, 0, 0, 40, 30, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(second, nullptr);
    D3DPRESENT_PARAMETERS p = windowed();
    p.hDeviceWindow = second;
    p.EnableAutoDepthStencil = FALSE;
    {
        // The inner block ends the lives of the chain and its back buffer before DestroyWindow
        // takes away the window they present to.
        GlHeld<IDirect3DSwapChain8> chain;
        ASSERT_EQ(device->CreateAdditionalSwapChain(&p, chain.out()), D3D_OK);
        GlHeld<IDirect3DSurface8> back;
        ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Width, 40u);
        EXPECT_EQ(desc.Height, 30u);
        GlHeld<IDirect3DSurface8> own;
        // Keeps the device's own target, so that it can be put back after drawing into the chain's
        // back buffer.
        ASSERT_EQ(device->GetRenderTarget(own.out()), D3D_OK);
        ASSERT_EQ(device->SetRenderTarget(back, nullptr), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0080FF, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->SetRenderTarget(own, nullptr), D3D_OK);
        EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        std::vector<std::uint8_t> rgba;
        UINT w = 0, h = 0;
        ASSERT_TRUE(glDeviceReadRgba(back, rgba, w, h));
        EXPECT_EQ(rgba[2], 255);
        p.Windowed = FALSE;
        // Additional swap chains exist for windows only. Asking for the output pointer releases
        // the first chain, so this check has to come after the last use of it.
        EXPECT_EQ(device->CreateAdditionalSwapChain(&p, chain.out()), D3DERR_INVALIDCALL);
    }
    DestroyWindow(second);
}

// ---- shaders and validation -----------------------------------------------------------

TEST_F(GlDeviceTest, PixelShadersBeyondTheTranslatorFailToCreate)
{
    // Four token streams, each wrong in one way: a version above the 1.0 that the caps promise, an
    // instruction that is not taken, a read of t0 that no tex instruction has loaded, and a first
    // token that is not a version at all.
    const std::vector<DWORD> refused[] = {
        {ps::version11, ps::op(ps::tex), ps::dst(ps::t, 0), ps::op(ps::mov), ps::dst(ps::r, 0), ps::src(ps::t, 0),
         ps::end},
        {ps::version10, ps::op(ps::texkill), ps::dst(ps::t, 0), ps::op(ps::mov), ps::dst(ps::r, 0), ps::src(ps::v, 0),
         ps::end},
        {ps::version10, ps::op(ps::mov), ps::dst(ps::r, 0), ps::src(ps::t, 0), ps::end},
        {0x12345678u, ps::end},
    };
    const DWORD before = 0;
    for (const auto& tokens : refused) {
        DWORD handle = before;
        EXPECT_EQ(device->CreatePixelShader(tokens.data(), &handle), D3DERR_INVALIDCALL);
        // A failed creation must leave the caller's handle at 0, so that it cannot be mistaken for
        // a usable shader.
        EXPECT_EQ(handle, before);
    }
    EXPECT_EQ(device->SetPixelShader(77), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DeletePixelShader(77), D3DERR_INVALIDCALL);
    const float constants[4] = {};
    // Pixel shaders of this version have the constants c0 to c7. Two of them starting at 7 would
    // need c8.
    EXPECT_EQ(device->SetPixelShaderConstant(7, constants, 2), D3DERR_INVALIDCALL);
}

TEST_F(GlDeviceTest, ValidateDeviceNamesWhatItCannotDo)
{
    DWORD passes = 0;
    ASSERT_EQ(device->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
    // MULTIPLYADD takes a third input, argument 0, besides the usual two, so it is set here for a
    // complete stage.
    device->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
    EXPECT_EQ(device->ValidateDevice(&passes), D3D_OK);
    device->SetTextureStageState(1, D3DTSS_COLOROP, 24);  // an operation this device does not have
    EXPECT_EQ(device->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
    // Puts the colour operation right before the alpha argument is spoiled, so the last check can
    // only be reporting the alpha side.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_ADD);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG1, 0x45);  // an unknown selector
    EXPECT_EQ(device->ValidateDevice(&passes), D3DERR_UNSUPPORTEDALPHAARG);
}

}  // namespace
