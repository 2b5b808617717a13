/*
 * Checks the project's own Direct3D 8 declarations and the entry point that hands out the
 * interface. The first three tests need no device: they compare constants, record sizes and vertex
 * sizes with literal numbers, so a changed declaration fails here by name. The last one installs
 * fake devices as the backend and follows one interface from creation to release. The installed
 * backend is state shared by the whole process, so that test depends on none being installed when
 * it starts.
 */
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/fake_device.h"
#include "platform/d3d8/layout.h"

#include <gtest/gtest.h>

namespace {

// The engine's data and its driver depend on these numbers: native texture
// chunks, DDS files and the render-state cache's array sizes.
struct Value {
    const char* name;
    // Both numbers are 64 bits wide, so enums, flag sets and unsigned 32-bit values such as
    // 0xFFFF0100 compare without a change of sign.
    std::uint64_t declared;
    std::uint64_t expected;
};

TEST(D3d8Declarations, KeyValuesAreThePublishedOnes)
{
    // Rows that join flags check several bits at once: the 2D buffer usage is 0x8 + 0x20 + 0x200 =
    // 0x228. The DXT formats are their four letters with the first in the lowest byte, so 'D'
    // (0x44) ends 0x31545844. The error codes go through DWORD because a result code is signed:
    // widened directly, 0x8876086C would become 0xFFFFFFFF8876086C and match nothing.
    const Value values[] = {
        {"D3D_SDK_VERSION", D3D_SDK_VERSION, 220},
        {"D3DFMT_A8R8G8B8", D3DFMT_A8R8G8B8, 21},
        {"D3DFMT_X8R8G8B8", D3DFMT_X8R8G8B8, 22},
        {"D3DFMT_R5G6B5", D3DFMT_R5G6B5, 23},
        {"D3DFMT_X1R5G5B5", D3DFMT_X1R5G5B5, 24},
        {"D3DFMT_A1R5G5B5", D3DFMT_A1R5G5B5, 25},
        {"D3DFMT_A4R4G4B4", D3DFMT_A4R4G4B4, 26},
        {"D3DFMT_P8", D3DFMT_P8, 41},
        {"D3DFMT_L8", D3DFMT_L8, 50},
        {"D3DFMT_INDEX16", D3DFMT_INDEX16, 101},
        {"D3DFMT_DXT1", D3DFMT_DXT1, 0x31545844},
        {"D3DFMT_DXT3", D3DFMT_DXT3, 0x33545844},
        {"D3DFMT_DXT5", D3DFMT_DXT5, 0x35545844},
        {"2D buffer usage", D3DUSAGE_WRITEONLY | D3DUSAGE_DONOTCLIP | D3DUSAGE_DYNAMIC, 0x228},
        {"ring buffer usage", D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0x208},
        {"D3DUSAGE_RENDERTARGET", D3DUSAGE_RENDERTARGET, 1},
        {"D3DUSAGE_DEPTHSTENCIL", D3DUSAGE_DEPTHSTENCIL, 2},
        {"D3DPOOL_DEFAULT", D3DPOOL_DEFAULT, 0},
        {"D3DPOOL_MANAGED", D3DPOOL_MANAGED, 1},
        {"D3DPOOL_SYSTEMMEM", D3DPOOL_SYSTEMMEM, 2},
        {"no-overwrite lock", D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK, 0x1800},
        {"discard lock", D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK, 0x2800},
        {"read lock", D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE, 0x8810},
        {"D3DCLEAR_STENCIL", D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 7},
        {"D3DSWAPEFFECT_FLIP", D3DSWAPEFFECT_FLIP, 2},
        {"D3DSWAPEFFECT_COPY", D3DSWAPEFFECT_COPY, 3},
        {"D3DSWAPEFFECT_COPY_VSYNC", D3DSWAPEFFECT_COPY_VSYNC, 4},
        {"D3DRS_ZENABLE", D3DRS_ZENABLE, 7},
        {"D3DRS_FOGCOLOR", D3DRS_FOGCOLOR, 34},
        {"D3DRS_STENCILMASK", D3DRS_STENCILMASK, 58},
        {"D3DRS_STENCILWRITEMASK", D3DRS_STENCILWRITEMASK, 59},
        {"D3DRS_CLIPPING", D3DRS_CLIPPING, 136},
        {"D3DRS_LIGHTING", D3DRS_LIGHTING, 137},
        {"D3DRS_AMBIENT", D3DRS_AMBIENT, 139},
        {"D3DRS_NORMALIZENORMALS", D3DRS_NORMALIZENORMALS, 143},
        {"D3DTS_VIEW", D3DTS_VIEW, 2},
        {"D3DTS_PROJECTION", D3DTS_PROJECTION, 3},
        {"D3DTS_TEXTURE0", D3DTS_TEXTURE0, 16},
        {"D3DTS_WORLD", D3DTS_WORLD, 256},
        {"D3DLIGHT_SPOT", D3DLIGHT_SPOT, 2},
        {"D3DLIGHT_DIRECTIONAL", D3DLIGHT_DIRECTIONAL, 3},
        {"D3DPT_POINTLIST", D3DPT_POINTLIST, 1},
        {"D3DPT_TRIANGLEFAN", D3DPT_TRIANGLEFAN, 6},
        {"texture alpha replicated", D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, 0x22},
        {"D3DTSS_TCI_CAMERASPACENORMAL", D3DTSS_TCI_CAMERASPACENORMAL, 0x10000},
        {"D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, 0x30000},
        {"D3DDEVCAPS_HWTRANSFORMANDLIGHT", D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0x10000},
        {"D3DCAPS2_CANRENDERWINDOWED", D3DCAPS2_CANRENDERWINDOWED, 0x80000},
        {"D3DPTFILTERCAPS_MINFLINEAR", D3DPTFILTERCAPS_MINFLINEAR, 0x200},
        {"D3DPRASTERCAPS_DITHER", D3DPRASTERCAPS_DITHER, 1},
        {"D3DPRASTERCAPS_FOGVERTEX", D3DPRASTERCAPS_FOGVERTEX, 0x80},
        {"D3DPRASTERCAPS_FOGTABLE", D3DPRASTERCAPS_FOGTABLE, 0x100},
        {"D3DPRASTERCAPS_WFOG", D3DPRASTERCAPS_WFOG, 0x100000},
        {"D3DPS_VERSION(1,0)", D3DPS_VERSION(1, 0), 0xFFFF0100},
        {"D3DERR_INVALIDCALL", static_cast<DWORD>(D3DERR_INVALIDCALL), 0x8876086C},
        {"D3DERR_DEVICELOST", static_cast<DWORD>(D3DERR_DEVICELOST), 0x88760868},
        {"D3DERR_DEVICENOTRESET", static_cast<DWORD>(D3DERR_DEVICENOTRESET), 0x88760869},
        {"D3DERR_OUTOFVIDEOMEMORY", static_cast<DWORD>(D3DERR_OUTOFVIDEOMEMORY), 0x8876017C},
    };
    // EXPECT rather than ASSERT, so a single run names every value that differs.
    for (const Value& v : values)
        EXPECT_EQ(v.declared, v.expected) << v.name;
    // Failure is the top bit of the code: 0x8876086C is negative as a signed number, and zero
    // counts as success.
    EXPECT_TRUE(FAILED(D3DERR_INVALIDCALL));
    EXPECT_TRUE(SUCCEEDED(D3D_OK));
}

TEST(D3d8Declarations, RecordLayoutsMatchTheDriversRecords)
{
    EXPECT_EQ(sizeof(D3DLIGHT8), 104u);  // the light cache compares and copies 104 bytes
    // Four colours of four floats and one power: 4 * 16 + 4 = 68.
    EXPECT_EQ(sizeof(D3DMATERIAL8), 68u);
    EXPECT_EQ(sizeof(D3DMATRIX), 64u);
    // Four integers and the two depth floats, 6 * 4 = 24.
    EXPECT_EQ(sizeof(D3DVIEWPORT8), 24u);
    D3DMATRIX m{};
    // The named fields count from 1 and the array from 0, so row 4, column 2 is m[3][1]. Both must
    // name the same storage, row by row.
    m._42 = 7.0f;
    EXPECT_EQ(m.m[3][1], 7.0f);
}

TEST(D3d8Declarations, VertexFormatSizes)
{
    struct Case {
        DWORD fvf;
        // Bytes per vertex; 0 means the format is refused.
        UINT size;
    };
    // Each size is the sum of its parts. Format 0x152 is position 12, normal 12, colour 4 and one
    // texture pair 8, together 36. XYZRHW and XYZB1 each add a fourth float to the position,
    // making it 16. A texture set has two floats unless a TEXCOORDSIZE flag says otherwise: three
    // for set 0 and one for set 1 give 12 + 12 + 4 = 28.
    const Case cases[] = {
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28},               // 0x144, 2D vertices
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, 16},                                // 0x42
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 24},                  // 0x142
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, 36},  // 0x152, the immediate 3D vertex
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2, 44},  // 0x252, bump vertices
        {D3DFVF_XYZ, 12},
        {D3DFVF_XYZB1 | D3DFVF_NORMAL, 28},
        {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE1(1), 28},
        {0x1000, 0},  // a bit this layer does not know
    };
    for (const Case& c : cases)
        EXPECT_EQ(d3dlayout::fvfVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

TEST(D3d8Backend, Direct3DCreate8NeedsAnInstalledBackendAndVersion220)
{
    // No backend is installed yet, so even the right version gets null.
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), nullptr);
    FakeDevice fake;
    fake.install();
    // With a backend in place, 219 is still refused: both conditions must hold.
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION - 1), nullptr);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(fake.liveObjects(), 1);
    // Release returns the references left. Zero means this was the last one, and the fake's count
    // of live objects falls back with it.
    EXPECT_EQ(d3d->Release(), 0u);
    EXPECT_EQ(fake.liveObjects(), 0);
    fake.uninstall();
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), nullptr);

    // A fake going away leaves a backend installed after it in place.
    FakeDevice second;
    {
        FakeDevice first;
        first.install();
        // Takes over from the first fake, which is then destroyed at the closing brace while it is
        // no longer the current backend. If its destructor cleared the backend regardless, the
        // creation below would return null.
        second.install();
    }
    IDirect3D8* fromSecond = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(fromSecond, nullptr);
    // The count shows which fake made the interface: the second one, not just any backend.
    EXPECT_EQ(second.liveObjects(), 1);
    // Given back before the second fake goes out of scope at the end of the test.
    fromSecond->Release();
}

}  // namespace
