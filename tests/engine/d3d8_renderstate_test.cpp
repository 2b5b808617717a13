/*
 * Checks how engine-level render states turn into Direct3D 8 device calls, by reading a fake
 * device's call log and the last value it received for a state. The render-state and stage-state
 * setters only record a wanted value, and d3d8RenderStateFlush sends what differs from the device.
 * Most checks therefore change some states, flush, and then look at the device; those that count
 * calls note the log's size first and look only past it. Each test calls start() itself, because
 * capabilities have to be in place before the start-up defaults are derived from them.
 */
#include <gtest/gtest.h>

#include <bit>

#include "d3d8_fixture.h"
#include "engine/d3d8/d3d8_raster.h"
#include "engine/d3d8/d3d8_renderstate.h"

namespace {

class RenderStates : public D3d8Test {
protected:
    // Keeps only the three state-setting calls, so other device traffic in the log cannot upset a
    // comparison. With the default of 0 the calls made during start are included; pass an earlier
    // log size to see only what came later.
    std::vector<std::string> stateCalls(std::size_t from = 0)
    {
        return fake.log().texts({"SetRenderState", "SetTextureStageState", "SetTexture"}, from);
    }

    // A raster record standing for a texture: the driver reads only its extension.
    Raster* textureStandIn(bool alpha)
    {
        // The record has no size of its own. The texture is made directly on the device below, and
        // the reference CreateTexture returns is held by the extension until dropStandIn releases
        // it.
        Raster* r = rasterCreate(0, 0, 0, reRASTERTYPECAMERA);
        IDirect3DTexture8* texture = nullptr;
        if (!r || FAILED(d3d8Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)))
            return nullptr;
        D3d8RasterExtension* ext = d3d8RasterExt(r);
        ext->texture = texture;
        ext->hasAlpha = alpha ? 1 : 0;
        return r;
    }

    // The raster must be unbound from every stage before it comes here, since its texture is
    // released.
    static void dropStandIn(Raster* r)
    {
        D3d8RasterExtension* ext = d3d8RasterExt(r);
        if (ext->texture)
            ext->texture->Release();
        // Cleared before the raster is destroyed, so that the extension no longer points at a
        // texture whose reference has been given back.
        ext->texture = nullptr;
        rasterDestroy(r);
    }

    static std::uint32_t get(std::int32_t id)
    {
        // Preset to a pattern that no test expects, so a getter that reports success without
        // writing still shows up as a wrong value.
        std::uint32_t v = 0xDEADBEEF;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(renderStateGet(id, &v)) << id;
        return v;
    }
};

// Compares the whole filtered log with one list, so an extra, missing or reordered call fails the
// test. The list comes to 113 calls: 8 textures, 31 render states, 7 calls for each of 8 stages, 2
// more for each of stages 1 to 7, and 4 for stage 0 at the end.
TEST_F(RenderStates, StartSendsTheDefaultsInOrder)
{
    ASSERT_TRUE(start());
    std::vector<std::string> expected;
    for (DWORD stage = 0; stage < 8; ++stage)
        expected.push_back(fakeCall("SetTexture", stage, nullptr));
    // The order of the rows is the order of the calls, so a default added to the driver has to be
    // inserted here at its own position.
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_FOGENABLE, 0},
        {D3DRS_FOGTABLEMODE, D3DFOG_LINEAR},
        {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ZWRITEENABLE, 1},
        {D3DRS_ZENABLE, 1},
        {D3DRS_STENCILENABLE, 0},
        {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_STENCILREF, 0},
        {D3DRS_STENCILMASK, 0xFFFFFFFFu},
        {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 0},
        {D3DRS_ALPHABLENDENABLE, 0},
        {D3DRS_ALPHATESTENABLE, 0},
        {D3DRS_LIGHTING, 0},
        {D3DRS_CULLMODE, D3DCULL_CW},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_DITHERENABLE, 1},
        {D3DRS_SPECULARENABLE, 0},
        {D3DRS_LOCALVIEWER, 0},
        {D3DRS_AMBIENT, 0xFFFFFFFFu},
        {D3DRS_NORMALIZENORMALS, 0},
    };
    for (const auto& [state, value] : states)
        expected.push_back(fakeCall("SetRenderState", state, value));
    for (DWORD stage = 0; stage < 8; ++stage) {
        expected.push_back(fakeCall("SetTextureStageState", stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR));
        expected.push_back(fakeCall("SetTextureStageState", stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR));
        expected.push_back(fakeCall("SetTextureStageState", stage, D3DTSS_MIPFILTER, D3DTEXF_NONE));
        expected.push_back(fakeCall("SetTextureStageState", stage, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP));
        expected.push_back(fakeCall("SetTextureStageState", stage, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP));
        expected.push_back(fakeCall("SetTextureStageState", stage, D3DTSS_BORDERCOLOR, 0xFF000000u));
        expected.push_back(fakeCall("SetTextureStageState", stage, D3DTSS_MAXANISOTROPY, 1));
        // The stages above 0 are switched off inside the loop, right after their sampler values.
        // Stage 0 gets its operations only after all stages are done.
        if (stage > 0) {
            expected.push_back(fakeCall("SetTextureStageState", stage, D3DTSS_COLOROP, D3DTOP_DISABLE));
            expected.push_back(fakeCall("SetTextureStageState", stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE));
        }
    }
    // With no texture bound, stage 0 takes its colour from the diffuse argument and has its alpha
    // operation disabled, the same result as the "no texture" case further down.
    expected.push_back(fakeCall("SetTextureStageState", 0, D3DTSS_COLOROP, D3DTOP_SELECTARG2));
    expected.push_back(fakeCall("SetTextureStageState", 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE));
    expected.push_back(fakeCall("SetTextureStageState", 0, D3DTSS_ALPHAOP, D3DTOP_DISABLE));
    expected.push_back(fakeCall("SetTextureStageState", 0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE));
    EXPECT_EQ(stateCalls(), expected);
}

TEST_F(RenderStates, StartFollowsTheCapabilities)
{
    // Has to come before start(), which picks the filter from the capabilities. Stage 3 stands as
    // a sample of the eight stages.
    fake.caps().TextureFilterCaps &= ~D3DPTFILTERCAPS_MINFLINEAR;
    // Assigning the whole field leaves vertex fog as the only raster capability. Table fog is
    // gone, so linear fog moves to the vertex mode, and the dither bit is gone, so dithering
    // starts as 0 instead of 1.
    fake.caps().RasterCaps = D3DPRASTERCAPS_FOGVERTEX;
    ASSERT_TRUE(start());
    EXPECT_EQ(fake.textureStageState(3, D3DTSS_MINFILTER), D3DTEXF_POINT);
    EXPECT_EQ(fake.renderState(D3DRS_FOGTABLEMODE), D3DFOG_NONE);
    EXPECT_EQ(fake.renderState(D3DRS_FOGVERTEXMODE), D3DFOG_LINEAR);
    EXPECT_EQ(fake.renderState(D3DRS_DITHERENABLE), 0u);
    // The engine level reports the filter really in use: 1 here, against 2 when linear
    // minification is available.
    EXPECT_EQ(get(reRENDERSTATETEXTUREFILTER), 1u);
    // Fog cannot be had: it stays off and the call still succeeds.
    fake.caps().RasterCaps = 0;
    // The engine is stopped and started again so that the changed capabilities are taken up.
    testEngineShutdown();
    ASSERT_TRUE(start());
    EXPECT_TRUE(renderStateSet(reRENDERSTATEFOGENABLE, renderStateValue(1)));
    std::size_t from = fake.log().size();
    d3d8RenderStateFlush();
    EXPECT_EQ(fake.log().count("SetRenderState", from), 0u);
}

// Reads each value before anything has been set. The numbers agree with the constants sent to the
// device at start, for example 5 and 6 for D3DBLEND_SRCALPHA and D3DBLEND_INVSRCALPHA. The density
// is a float, so its bit pattern is compared, and the combined address mode can be read because U
// and V are both 1.
TEST_F(RenderStates, EngineLevelStartsAtTheDefaults)
{
    ASSERT_TRUE(start());
    const std::pair<std::int32_t, std::uint32_t> defaults[] = {
        {reRENDERSTATEZTESTENABLE, 1},
        {reRENDERSTATEZWRITEENABLE, 1},
        {reRENDERSTATESHADEMODE, 2},
        {reRENDERSTATESRCBLEND, 5},
        {reRENDERSTATEDESTBLEND, 6},
        {reRENDERSTATEVERTEXALPHAENABLE, 0},
        {reRENDERSTATEFOGENABLE, 0},
        {reRENDERSTATEFOGTYPE, 1},
        {reRENDERSTATEFOGDENSITY, std::bit_cast<std::uint32_t>(1.0f)},
        {reRENDERSTATECULLMODE, 2},
        {reRENDERSTATEALPHATESTFUNCTION, 5},
        {reRENDERSTATEALPHATESTFUNCTIONREF, 0},
        {reRENDERSTATETEXTUREADDRESSU, 1},
        {reRENDERSTATETEXTUREADDRESSV, 1},
        {reRENDERSTATETEXTUREADDRESS, 1},
        {reRENDERSTATEBORDERCOLOR, 0xFF000000u},
        {reRENDERSTATETEXTUREFILTER, 2},
        {reRENDERSTATESTENCILFUNCTIONMASK, 0xFFFFFFFFu},
    };
    for (const auto& [id, value] : defaults)
        EXPECT_EQ(get(id), value) << id;
}

TEST_F(RenderStates, IdsOutsideTheTableAreRefused)
{
    ASSERT_TRUE(start());
    std::uint32_t v = 0;
    // Covers both ends of the range and gaps inside it; set and get must refuse the same ids.
    for (std::int32_t id : {0, 18, 19, 31, -1}) {
        EXPECT_FALSE(renderStateSet(id, renderStateValue(1))) << id;
        EXPECT_FALSE(renderStateGet(id, &v)) << id;
    }
    // This state cannot be read back, and the only values tried show that 1 is accepted and 0
    // refused.
    EXPECT_FALSE(renderStateGet(reRENDERSTATETEXTUREPERSPECTIVE, &v));
    EXPECT_TRUE(renderStateSet(reRENDERSTATETEXTUREPERSPECTIVE, renderStateValue(1)));
    EXPECT_FALSE(renderStateSet(reRENDERSTATETEXTUREPERSPECTIVE, renderStateValue(0)));
    // The cull modes end at D3DCULL_CCW, which is 3, so 4 is the first value past them.
    EXPECT_FALSE(renderStateSet(reRENDERSTATECULLMODE, renderStateValue(4)));
    EXPECT_FALSE(d3d8RenderStateSet(180, 1));
    // Stages run from 0 to 7, so 8 is one past the last.
    EXPECT_FALSE(d3d8TextureStageStateSet(8, D3DTSS_COLOROP, 1));
}

TEST_F(RenderStates, FlushSendsEachChangeOnceAndDropsValuesSetBack)
{
    ASSERT_TRUE(start());
    std::size_t from = fake.log().size();
    d3d8RenderStateSet(D3DRS_LIGHTING, 1);
    d3d8RenderStateSet(D3DRS_LIGHTING, 0);  // back to what the device holds
    // The device holds D3DCULL_CW from start. Three changes before one flush must give a single
    // call carrying the last value.
    d3d8RenderStateSet(D3DRS_CULLMODE, D3DCULL_CCW);
    d3d8RenderStateSet(D3DRS_CULLMODE, D3DCULL_NONE);
    d3d8RenderStateSet(D3DRS_CULLMODE, D3DCULL_CCW);
    d3d8TextureStageStateSet(2, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    d3d8TextureStageStateSet(2, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    d3d8TextureStageStateSet(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    EXPECT_EQ(fake.log().size(), from) << "nothing before the flush";
    d3d8RenderStateFlush();
    // Render states go out before texture stage states, although the stage 2 changes were made in
    // between; those ended at the value already held and send nothing.
    EXPECT_EQ(stateCalls(from),
              (std::vector<std::string>{fakeCall("SetRenderState", D3DRS_CULLMODE, D3DCULL_CCW),
                                        fakeCall("SetTextureStageState", 1, D3DTSS_COLOROP, D3DTOP_MODULATE)}));
    from = fake.log().size();
    // The same value as the one just flushed, so there is no difference left to send.
    d3d8RenderStateSet(D3DRS_CULLMODE, D3DCULL_CCW);
    d3d8RenderStateFlush();
    EXPECT_EQ(fake.log().size(), from);
    // The fog colour's device value starts known as 0; the ambient's as 0, so
    // its default went out.
    d3d8RenderStateSet(D3DRS_FOGCOLOR, 0);
    d3d8RenderStateFlush();
    EXPECT_EQ(fake.log().size(), from);
    EXPECT_EQ(fake.renderState(D3DRS_AMBIENT), 0xFFFFFFFFu);
    // Empty because the device has never been sent this state: the wanted 0 equals what the driver
    // already assumes.
    EXPECT_FALSE(fake.renderState(D3DRS_FOGCOLOR).has_value());
}

// Direct3D writes depth only while ZENABLE is on, so it must stay on when either testing or
// writing is wanted. Writing without testing is had by setting the compare function to ALWAYS.
TEST_F(RenderStates, DepthEnableFollowsTestAndWrite)
{
    ASSERT_TRUE(start());
    struct Step {
        std::int32_t id;
        std::uint32_t value;
        DWORD zEnable;
        DWORD zFunc;
    };
    // The steps build on each other, starting with test and write both on. Turning the test off
    // leaves writes on, giving 1 and ALWAYS; turning writes off as well gives 0; turning writes
    // back on gives 1 again.
    const Step steps[] = {
        {reRENDERSTATEZTESTENABLE, 0, 1, D3DCMP_ALWAYS},
        {reRENDERSTATEZWRITEENABLE, 0, 0, D3DCMP_ALWAYS},
        {reRENDERSTATEZWRITEENABLE, 1, 1, D3DCMP_ALWAYS},
        {reRENDERSTATEZTESTENABLE, 1, 1, D3DCMP_LESSEQUAL},
        // The test toggled while writes are off switches depth on and off.
        {reRENDERSTATEZWRITEENABLE, 0, 1, D3DCMP_LESSEQUAL},
        {reRENDERSTATEZTESTENABLE, 0, 0, D3DCMP_ALWAYS},
        {reRENDERSTATEZTESTENABLE, 1, 1, D3DCMP_LESSEQUAL},
    };
    for (const Step& s : steps) {
        // Fatal on failure, because every later step assumes that this one took effect.
        ASSERT_TRUE(renderStateSet(s.id, renderStateValue(s.value)));
        d3d8RenderStateFlush();
        EXPECT_EQ(fake.renderState(D3DRS_ZENABLE), s.zEnable);
        EXPECT_EQ(fake.renderState(D3DRS_ZFUNC), s.zFunc);
    }
}

TEST_F(RenderStates, AddressModesAndTheirCombinedRead)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(renderStateSet(reRENDERSTATETEXTUREADDRESSU, renderStateValue(D3DTADDRESS_CLAMP)));
    // Preset to a nonzero value so that the 0 written by the refused read can be seen.
    std::uint32_t v = 7;
    // U is now clamp (3) and V still wrap (1), so there is no single mode to report and the read
    // fails.
    EXPECT_FALSE(renderStateGet(reRENDERSTATETEXTUREADDRESS, &v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(get(reRENDERSTATETEXTUREADDRESSU), 3u);
    EXPECT_EQ(get(reRENDERSTATETEXTUREADDRESSV), 1u);
    d3d8RenderStateFlush();
    std::size_t from = fake.log().size();
    ASSERT_TRUE(renderStateSet(reRENDERSTATETEXTUREADDRESS, renderStateValue(D3DTADDRESS_CLAMP)));
    d3d8RenderStateFlush();
    // The combined state sets both directions, but U was already clamped and flushed, so only V
    // reaches the device.
    EXPECT_EQ(stateCalls(from),
              (std::vector<std::string>{fakeCall("SetTextureStageState", 0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP)}));
}

TEST_F(RenderStates, LinearFogTakesItsRangeFromTheCameraEachTime)
{
    ASSERT_TRUE(start());
    Camera* camera = makeCamera();
    camera->fogPlane = 20.0f;
    cameraSetFarPlane(camera, 150.0f);
    // The fog range is read from the camera being rendered, so one has to be started before the
    // fog type is set.
    ASSERT_EQ(cameraStartRender(camera), camera);
    ASSERT_TRUE(renderStateSet(reRENDERSTATEFOGTYPE, renderStateValue(1)));
    d3d8RenderStateFlush();
    EXPECT_EQ(fake.renderState(D3DRS_FOGSTART), std::bit_cast<DWORD>(20.0f));
    EXPECT_EQ(fake.renderState(D3DRS_FOGEND), std::bit_cast<DWORD>(150.0f));
    camera->fogPlane = 30.0f;
    // The fog type is 1 already. Setting it again must still fetch the plane anew, so an early
    // return on an unchanged value would leave the start at 20 instead of 30.
    ASSERT_TRUE(renderStateSet(reRENDERSTATEFOGTYPE, renderStateValue(1)));
    d3d8RenderStateFlush();
    EXPECT_EQ(fake.renderState(D3DRS_FOGSTART), std::bit_cast<DWORD>(30.0f));
    float density = 0.25f;
    // A float state is passed by address, unlike the integer states, which go through
    // renderStateValue. The device receives the float's bits in a DWORD.
    ASSERT_TRUE(renderStateSet(reRENDERSTATEFOGDENSITY, &density));
    d3d8RenderStateFlush();
    EXPECT_EQ(fake.renderState(D3DRS_FOGDENSITY), std::bit_cast<DWORD>(0.25f));
    cameraFinishRender(camera);
    destroyCamera(camera);
}

// The alpha test is on only while blending is on and the function is something other than ALWAYS.
// The default function is GREATER, so switching vertex alpha on enables blending and test
// together, and choosing ALWAYS then turns off the test alone.
TEST_F(RenderStates, AlphaTestFollowsBlending)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(renderStateSet(reRENDERSTATEVERTEXALPHAENABLE, renderStateValue(1)));
    d3d8RenderStateFlush();
    EXPECT_EQ(fake.renderState(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(fake.renderState(D3DRS_ALPHATESTENABLE), 1u);
    EXPECT_EQ(fake.textureStageState(0, D3DTSS_ALPHAOP), D3DTOP_SELECTARG2);
    ASSERT_TRUE(renderStateSet(reRENDERSTATEALPHATESTFUNCTION, renderStateValue(D3DCMP_ALWAYS)));
    d3d8RenderStateFlush();
    EXPECT_EQ(fake.renderState(D3DRS_ALPHATESTENABLE), 0u);
    EXPECT_EQ(fake.renderState(D3DRS_ALPHAFUNC), D3DCMP_ALWAYS);
    ASSERT_TRUE(renderStateSet(reRENDERSTATEVERTEXALPHAENABLE, renderStateValue(0)));
    d3d8RenderStateFlush();
    EXPECT_EQ(fake.renderState(D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(fake.textureStageState(0, D3DTSS_ALPHAOP), D3DTOP_DISABLE);
}

TEST_F(RenderStates, StageOperationsFollowTheTextureAndVertexAlpha)
{
    ASSERT_TRUE(start());
    Raster* opaque = textureStandIn(false);
    Raster* translucent = textureStandIn(true);
    ASSERT_NE(opaque, nullptr);
    ASSERT_NE(translucent, nullptr);
    struct Case {
        const char* name;
        Raster* stage0;
        bool vertexAlpha;
        Raster* stage1;
        DWORD colorOp0, alphaOp0, alphaOp1, blend;
    };
    // Stage 0 alpha comes from the texture (SELECTARG1), the vertex (SELECTARG2), both (MODULATE)
    // or neither (DISABLE). Stage 1 modulates when its own texture has alpha, selects its second
    // argument when it is opaque but blending is on, and is disabled otherwise. Blending is on
    // when the vertex or a texture has alpha.
    const Case cases[] = {
        {"no texture", nullptr, false, nullptr, D3DTOP_SELECTARG2, D3DTOP_DISABLE, D3DTOP_DISABLE, 0},
        {"no texture, vertex alpha", nullptr, true, nullptr, D3DTOP_SELECTARG2, D3DTOP_SELECTARG2, D3DTOP_DISABLE, 1},
        {"opaque texture", opaque, false, opaque, D3DTOP_MODULATE, D3DTOP_DISABLE, D3DTOP_DISABLE, 0},
        {"opaque texture, vertex alpha", opaque, true, opaque, D3DTOP_MODULATE, D3DTOP_SELECTARG2, D3DTOP_SELECTARG2,
         1},
        {"texture alpha", translucent, false, translucent, D3DTOP_MODULATE, D3DTOP_SELECTARG1, D3DTOP_MODULATE, 1},
        {"texture alpha, vertex alpha", translucent, true, opaque, D3DTOP_MODULATE, D3DTOP_MODULATE,
         D3DTOP_SELECTARG2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From a clean binding each time, so that the operations are derived afresh.
        d3d8VertexAlphaSet(false);
        d3d8StageRasterSet(nullptr, 0);
        d3d8StageRasterSet(nullptr, 1);
        d3d8VertexAlphaSet(c.vertexAlpha);
        d3d8StageRasterSet(c.stage0, 0);
        d3d8StageRasterSet(c.stage1, 1);
        d3d8RenderStateFlush();
        EXPECT_EQ(fake.textureStageState(0, D3DTSS_COLOROP), c.colorOp0);
        EXPECT_EQ(fake.textureStageState(0, D3DTSS_ALPHAOP), c.alphaOp0);
        EXPECT_EQ(fake.textureStageState(1, D3DTSS_ALPHAOP), c.alphaOp1);
        EXPECT_EQ(fake.renderState(D3DRS_ALPHABLENDENABLE), c.blend);
    }
    // Binding the same raster again only redoes the stage-0 alpha bookkeeping.
    std::size_t from = fake.log().size();
    // The last case left this raster on stage 1, so the texture is already bound and no new call
    // may appear.
    d3d8StageRasterSet(opaque, 1);
    EXPECT_EQ(fake.log().count("SetTexture", from), 0u);
    d3d8StageRasterSet(nullptr, 0);
    d3d8StageRasterSet(nullptr, 1);
    d3d8RenderStateFlush();
    dropStandIn(opaque);
    dropStandIn(translucent);
}

TEST_F(RenderStates, RestoreRebuildsFromTheEngineLevel)
{
    ASSERT_TRUE(start());
    Camera* camera = makeCamera();
    // Every value set here differs from its start-up default, so a restore that only replayed the
    // defaults would fail the checks below.
    renderStateSet(reRENDERSTATECULLMODE, renderStateValue(D3DCULL_NONE));
    renderStateSet(reRENDERSTATESRCBLEND, renderStateValue(D3DBLEND_ONE));
    renderStateSet(reRENDERSTATEFOGCOLOR, renderStateValue(0x00FF00FFu));
    renderStateSet(reRENDERSTATEALPHATESTFUNCTIONREF, renderStateValue(0x40));
    renderStateSet(reRENDERSTATEVERTEXALPHAENABLE, renderStateValue(1));
    d3d8RenderStateFlush();
    // A device reset loses its states. The present that follows finds the device in this
    // condition, resets it once and sends the states again; the test makes no flush of its own
    // afterwards.
    fake.setDeviceState(FakeDeviceState::NotReset);
    ASSERT_TRUE(cameraPresent(camera, nullptr, 0));
    ASSERT_EQ(fake.resetCount(), 1);
    EXPECT_EQ(fake.renderState(D3DRS_CULLMODE), D3DCULL_NONE);
    EXPECT_EQ(fake.renderState(D3DRS_SRCBLEND), D3DBLEND_ONE);
    EXPECT_EQ(fake.renderState(D3DRS_FOGCOLOR), 0x00FF00FFu);
    EXPECT_EQ(fake.renderState(D3DRS_ALPHAREF), 0x40u);
    EXPECT_EQ(fake.renderState(D3DRS_ALPHABLENDENABLE), 1u);
    // States that were not touched must come back too: this one and the disabled stage 5 are
    // defaults, while the stage 0 alpha operation follows from vertex alpha.
    EXPECT_EQ(fake.renderState(D3DRS_AMBIENT), 0xFFFFFFFFu);
    EXPECT_EQ(fake.textureStageState(0, D3DTSS_ALPHAOP), D3DTOP_SELECTARG2);
    EXPECT_EQ(fake.textureStageState(5, D3DTSS_COLOROP), D3DTOP_DISABLE);
    destroyCamera(camera);
}

}  // namespace
