/*
 * Drives the Direct3D 8 driver with a fake device behind it and judges it by what that device was
 * asked to do. A case prepares the fake (adapters, caps, formats, failures), brings the engine up,
 * acts through a camera, raster or device call, then reads the fake's log, counters and present
 * parameters, or d3d8State. Opening and starting pick up the fake's settings, so the table-driven
 * cases shut the engine down before they change them. The lost-device cases set the device state
 * by hand and let the next present or camera begin decide between a reset, a rebuild and a dropped
 * frame.
 */
#include <gtest/gtest.h>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "d3d8_fixture.h"
#include "engine/core/im3d.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_im2d.h"
#include "engine/d3d8/d3d8_raster.h"

namespace {

// The cases rely on two ways up from the base fixture: open() stops short of starting, so a video
// mode or subsystem can still be picked, while start() is called with nothing before it and leaves
// a running device.
class D3d8Device : public D3d8Test {};

// ---- modes ---------------------------------------------------------------------

struct ModeCase {
    // Goes into SCOPED_TRACE, so a failure inside the loop names the row it belongs to.
    const char* name;
    D3DDISPLAYMODE desktop;
    DWORD caps2;
    // What the adapter lists, in the order it lists it; repeated sizes are deliberate.
    std::vector<D3DDISPLAYMODE> modes;
    // The whole table in index order. Each row reads width, height, depth, flags, refresh rate,
    // format; flags are 0 for the windowed desktop entry and 1 for a full-screen mode.
    std::vector<VideoModeInfo> expected;
};

// Rows merge when size and format agree, and the highest rate wins. In the first case 640x480 in
// X8R8G8B8 comes at 60, 75 and, after other modes, 70: one entry at 75 remains, in the place of
// the first. The R5G6B5 mode of that size stays an entry of its own. The windowed entry, if there
// is one, takes index 0 and pushes the listed modes up by one.
TEST_F(D3d8Device, ModeTableMergesRefreshRatesAndKeepsAWindowedEntry)
{
    const D3DFORMAT x8 = D3DFMT_X8R8G8B8, r5 = D3DFMT_R5G6B5;
    const ModeCase cases[] = {
        {"refresh rates merge, formats stay apart",
         {1024, 768, 60, x8},
         D3DCAPS2_CANRENDERWINDOWED,
         {{640, 480, 60, x8}, {640, 480, 75, x8}, {800, 600, 60, x8}, {640, 480, 60, r5}, {640, 480, 70, x8}},
         {{1024, 768, 32, 0, 60, 0x600},
          {640, 480, 32, 1, 75, 0x600},
          {800, 600, 32, 1, 60, 0x600},
          {640, 480, 16, 1, 60, 0x200}}},
        {"a desktop format outside the five gives no windowed entry",
         {1024, 768, 60, D3DFMT_A4R4G4B4},
         D3DCAPS2_CANRENDERWINDOWED,
         {{800, 600, 60, r5}, {800, 600, 85, r5}},
         {{800, 600, 16, 1, 85, 0x200}}},
        {"a device that cannot draw windowed gives no windowed entry",
         {1024, 768, 60, x8},
         0,
         {{640, 480, 60, x8}, {640, 480, 60, x8}},
         {{640, 480, 32, 1, 60, 0x600}}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the table built for the previous row would still be in force when open() is
        // called below.
        testEngineShutdown();
        fake.adapters()[0].displayMode = c.desktop;
        fake.adapters()[0].modes = c.modes;
        fake.caps().Caps2 = c.caps2;
        ASSERT_TRUE(open());
        // Has to be an ASSERT: the loop below indexes by the expected size and would ask for modes
        // that do not exist if the counts differed.
        ASSERT_EQ(renderEngineGetVideoModeCount(), static_cast<std::int32_t>(c.expected.size()));
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            VideoModeInfo info{};
            ASSERT_TRUE(renderEngineGetVideoModeInfo(&info, static_cast<std::int32_t>(i)));
            const VideoModeInfo& e = c.expected[i];
            EXPECT_EQ(info.width, e.width) << i;
            EXPECT_EQ(info.height, e.height) << i;
            EXPECT_EQ(info.depth, e.depth) << i;
            EXPECT_EQ(info.flags, e.flags) << i;
            EXPECT_EQ(info.refreshRate, e.refreshRate) << i;
            EXPECT_EQ(info.format, e.format) << i;
        }
        VideoModeInfo info{};
        // The count itself is the first index out of range. The query answers null and records an
        // error instead of filling info.
        EXPECT_EQ(renderEngineGetVideoModeInfo(&info, static_cast<std::int32_t>(c.expected.size())), nullptr);
        EXPECT_TRUE(takeError() == (ErrorRecord{1, errorNoAnswer}));
    }
}

TEST_F(D3d8Device, VideoModeIsChosenBeforeStartOnly)
{
    fake.adapters()[0].modes = {{800, 600, 60, D3DFMT_X8R8G8B8}};
    ASSERT_TRUE(open());
    // The windowed desktop at 0 and the one listed mode at 1.
    ASSERT_EQ(renderEngineGetVideoModeCount(), 2);
    ASSERT_TRUE(renderEngineSetVideoMode(1));
    EXPECT_EQ(renderEngineGetCurrentVideoMode(), 1);
    // Going back to 0 shows that the choice stays open until the start, and gives the refused call
    // below a different mode to ask for.
    ASSERT_TRUE(renderEngineSetVideoMode(0));
    ASSERT_TRUE(renderEngineStart());
    // The device already exists with mode 0, so the request is turned down and the current mode
    // must stay as it was.
    EXPECT_FALSE(renderEngineSetVideoMode(1));
    EXPECT_EQ(renderEngineGetCurrentVideoMode(), 0);
    // The result is dropped because only the refusal matters here, not which error it recorded.
    takeError();
    EXPECT_TRUE(fake.presentParameters()->Windowed);
}

TEST_F(D3d8Device, FullScreenModeTakesTheModesSizeAndFlips)
{
    fake.adapters()[0].modes = {{800, 600, 75, D3DFMT_R5G6B5}};
    ASSERT_TRUE(open());
    // Index 1 is the listed mode, since the windowed entry sits at 0.
    ASSERT_TRUE(renderEngineSetVideoMode(1));
    ASSERT_TRUE(renderEngineStart());
    const D3DPRESENT_PARAMETERS* p = fake.presentParameters();
    EXPECT_FALSE(p->Windowed);
    EXPECT_EQ(p->BackBufferWidth, 800u);
    EXPECT_EQ(p->BackBufferHeight, 600u);
    EXPECT_EQ(p->BackBufferFormat, D3DFMT_R5G6B5);
    // A refresh rate is given for full screen only; Direct3D 8 wants zero here for a windowed
    // device.
    EXPECT_EQ(p->FullScreen_RefreshRateInHz, 75u);
    EXPECT_EQ(p->SwapEffect, D3DSWAPEFFECT_FLIP);
    EXPECT_EQ(p->FullScreen_PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    // The 16-bit mode brings a 16-bit depth format with it, whatever the depth of the desktop.
    EXPECT_EQ(p->AutoDepthStencilFormat, D3DFMT_D16);
}

TEST_F(D3d8Device, SubSystemsAreTheAdapters)
{
    // A copy, so that the long description below leaves adapter 0 untouched.
    FakeAdapter second = fake.adapters()[0];
    second.description = std::string(100, 'x');
    fake.adapters().push_back(second);
    ASSERT_TRUE(open());
    EXPECT_EQ(renderEngineGetSubSystemCount(), 2);
    SubSystemInfo info{};
    ASSERT_TRUE(renderEngineGetSubSystemInfo(&info, 1));
    // The 100 characters are cut to 79, which with the terminating zero makes 80 bytes. A driver
    // that copied the full description would fail here.
    EXPECT_EQ(std::string(info.name), std::string(79, 'x'));
    ASSERT_TRUE(renderEngineSetSubSystem(1));
    EXPECT_EQ(renderEngineGetCurrentSubSystem(), 1);
    // With two adapters the valid indices are 0 and 1, so 2 is refused.
    EXPECT_FALSE(renderEngineSetSubSystem(2));
    takeError();
}

// ---- depth-stencil format --------------------------------------------------------

struct DepthCase {
    const char* name;
    D3DFORMAT desktop;
    // Depth formats the adapter offers in this case; the other formats of the list are withdrawn.
    std::vector<D3DFORMAT> formats;
    // Formats that exist but may not be paired with a target of the desktop format, so being
    // offered is not enough to be chosen.
    std::vector<D3DFORMAT> mismatched;
    D3DFORMAT chosen;
    // The storage size, not the depth bits: D24X8 counts as 32 and D15S1 as 16.
    std::int32_t depth;
    bool stencil;
};

// The order the cases pin down for a 32-bit desktop: D24S8 before D24X8, D24X4S4 before D32, D32
// before D24X8, and D15S1 before D16 once no 32-bit format fits. A 16-bit desktop passes over
// D24S8 even when it is offered.
TEST_F(D3d8Device, DepthStencilFormatFallsBackInOrder)
{
    const D3DFORMAT x8 = D3DFMT_X8R8G8B8;
    const DepthCase cases[] = {
        {"the first 32-bit format", x8, {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16}, {}, D3DFMT_D24S8, 32, true},
        {"without D24S8", x8, {D3DFMT_D24X4S4, D3DFMT_D32, D3DFMT_D16}, {}, D3DFMT_D24X4S4, 32, true},
        {"D32 before D24X8", x8, {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16}, {}, D3DFMT_D32, 32, false},
        {"D24X8 last of the 32-bit list", x8, {D3DFMT_D24X8, D3DFMT_D16}, {}, D3DFMT_D24X8, 32, false},
        {"a mismatch skips a format", x8, {D3DFMT_D24S8, D3DFMT_D24X8}, {D3DFMT_D24S8}, D3DFMT_D24X8, 32, false},
        {"no 24-bit formats: D15S1", x8, {D3DFMT_D15S1, D3DFMT_D16}, {}, D3DFMT_D15S1, 16, true},
        {"nothing else: D16 untested", x8, {D3DFMT_D16}, {}, D3DFMT_D16, 16, false},
        {"a 16-bit desktop takes the 16-bit list", D3DFMT_R5G6B5, {D3DFMT_D24S8, D3DFMT_D15S1, D3DFMT_D16}, {},
         D3DFMT_D15S1, 16, true},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        testEngineShutdown();
        fake.adapters()[0].displayMode.Format = c.desktop;
        // The fake lives through the whole loop, so formats offered by an earlier case must be
        // withdrawn before this case adds its own.
        for (D3DFORMAT f : {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D15S1, D3DFMT_D16})
            fake.removeFormat(D3DRTYPE_SURFACE, f);
        for (D3DFORMAT f : c.formats)
            fake.setFormat(D3DRTYPE_SURFACE, f, D3DUSAGE_DEPTHSTENCIL);
        // No step here takes a mismatch back, so the order of the cases matters: those after the
        // mismatched one do not offer D24S8 with an X8R8G8B8 desktop.
        for (D3DFORMAT f : c.mismatched)
            fake.setDepthStencilMismatch(c.desktop, f);
        ASSERT_TRUE(start());
        EXPECT_EQ(fake.presentParameters()->AutoDepthStencilFormat, c.chosen);
        EXPECT_EQ(d3d8State.depthBufferDepth, c.depth);
        EXPECT_EQ(d3d8State.depthHasStencil, c.stencil);
    }
}

// ---- start and stop ------------------------------------------------------------------

TEST_F(D3d8Device, BehaviourFollowsTheTransformCapabilities)
{
    struct Case {
        DWORD devCaps;
        DWORD behaviour;
    };
    // A pure device is asked for only together with hardware transform; with neither capability
    // the vertices are processed in software.
    const Case cases[] = {
        {D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE,
         D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE},
        {D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {0, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    };
    for (const Case& c : cases) {
        testEngineShutdown();
        fake.caps().DevCaps = c.devCaps;
        ASSERT_TRUE(start());
        EXPECT_EQ(fake.behaviorFlags(), c.behaviour);
        // The flag holds the capability bit itself rather than 0 or 1, which is why it is compared
        // with the masked caps and not with a bool.
        EXPECT_EQ(d3d8HardwareTnLFlag, c.devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    }
}

TEST_F(D3d8Device, AFailedCreationFailsTheStart)
{
    fake.failCreateDevice(D3DERR_NOTAVAILABLE);
    ASSERT_TRUE(open());
    EXPECT_FALSE(renderEngineStart());
    // A failed start must fall back to the opened state, not stay half started, so that the engine
    // can still be closed or started again.
    EXPECT_EQ(renderEngine->state, renderEngineOpened);
    fake.failCreateDevice(D3D_OK);
}

TEST_F(D3d8Device, FirstSettingsAfterStartReachTheDevice)
{
    ASSERT_TRUE(start());
    // The start itself sets device state and logs it; counting from here leaves those calls out.
    std::size_t from = fake.log().size();
    // The driver drops a setting that equals the last one it sent, so two equal calls give one log
    // entry. The zero and null settings below must still get through the first time: a cache that
    // began at zero would take them for repeats and leave the device unset.
    EXPECT_TRUE(d3d8SetVertexShader(D3DFVF_XYZ));
    EXPECT_TRUE(d3d8SetVertexShader(D3DFVF_XYZ));
    EXPECT_TRUE(d3d8SetPixelShader(0));
    EXPECT_TRUE(d3d8SetStreamSource(0, nullptr, 0));
    EXPECT_TRUE(d3d8SetIndices(nullptr, 0));
    EXPECT_EQ(fake.log().count("SetVertexShader", from), 1u);
    EXPECT_EQ(fake.log().count("SetPixelShader", from), 1u);
    EXPECT_EQ(fake.log().count("SetStreamSource", from), 1u);
    EXPECT_EQ(fake.log().count("SetIndices", from), 1u);
}

TEST_F(D3d8Device, ControlWordIsSinglePrecisionFromStartToStop)
{
#if defined(__x86_64__) || defined(__i386__)
    // Reads the x87 control word through memory, the only form in which fnstcw can store it
    // besides the AX register.
    auto controlWord = [] {
        std::uint16_t word;
        asm volatile("fnstcw %0" : "=m"(word));
        return word;
    };
    std::uint16_t before = controlWord();
    std::uint32_t mxcsrBefore = _mm_getcsr();
    ASSERT_TRUE(start());
    std::uint16_t during = controlWord();
    // Bits 8 and 9 select the precision and both clear means 24 bits. The low six bits checked
    // next mask one exception each.
    EXPECT_EQ(during & 0x0300, 0) << "24-bit precision";
    EXPECT_EQ(during & 0x003F, 0x003F) << "every exception masked";
    // Bit 15 of MXCSR is flush to zero. It is expected only where the driver found SSE.
    if (d3d8State.cpuSse) {
        EXPECT_NE(_mm_getcsr() & 0x8000u, 0u) << "flush to zero";
    }
    ASSERT_TRUE(renderEngineStop());
    EXPECT_EQ(controlWord(), before);
    // Only bit 15 is compared, because the low bits of MXCSR are sticky exception flags that
    // ordinary arithmetic may set between the two reads.
    EXPECT_EQ(_mm_getcsr() & 0x8000u, mxcsrBefore & 0x8000u);
#else
    GTEST_SKIP() << "no x87 unit";
#endif
}

// ---- presenting, lost devices and resets ----------------------------------------------

TEST_F(D3d8Device, AVerticalSyncChangeResetsOnce)
{
    ASSERT_TRUE(start());
    Camera* camera = makeCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(fake.presentParameters()->SwapEffect, D3DSWAPEFFECT_COPY);
    // The flags run 0, 1, 1, 0 and the reset count 0, 1, 1, 2: a reset is due when the vertical
    // sync choice differs from the one in force, not whenever it is asked for. A windowed device
    // carries that choice in its swap effect, which can only change through a reset.
    ASSERT_TRUE(cameraPresent(camera, nullptr, 0));
    EXPECT_EQ(fake.resetCount(), 0);
    ASSERT_TRUE(cameraPresent(camera, nullptr, 1));
    EXPECT_EQ(fake.resetCount(), 1);
    EXPECT_EQ(fake.presentParameters()->SwapEffect, D3DSWAPEFFECT_COPY_VSYNC);
    ASSERT_TRUE(cameraPresent(camera, nullptr, 1));
    EXPECT_EQ(fake.resetCount(), 1);
    ASSERT_TRUE(cameraPresent(camera, nullptr, 0));
    EXPECT_EQ(fake.resetCount(), 2);
    // The frames that caused a reset were presented too, not swallowed by it.
    EXPECT_EQ(fake.presentCount(), 4);
    EXPECT_TRUE(fake.refusals().empty()) << joinLines(fake.refusals());
    destroyCamera(camera);
}

TEST_F(D3d8Device, FullScreenVerticalSyncChangesTheInterval)
{
    fake.adapters()[0].modes = {{640, 480, 60, D3DFMT_X8R8G8B8}};
    ASSERT_TRUE(open());
    ASSERT_TRUE(renderEngineSetVideoMode(1));
    ASSERT_TRUE(renderEngineStart());
    // In full screen the same change goes into the presentation interval instead of the swap
    // effect. With no raster given, the call works on the device's own chain.
    ASSERT_TRUE(d3d8RasterShow(nullptr, nullptr, 1));
    EXPECT_EQ(fake.resetCount(), 1);
    EXPECT_EQ(fake.presentParameters()->FullScreen_PresentationInterval, D3DPRESENT_INTERVAL_ONE);
}

TEST_F(D3d8Device, ALostDeviceIsResetWhenItCanBe)
{
    ASSERT_TRUE(start());
    Camera* camera = makeCamera();
    // NotReset stands for a device that has been lost but may now be reset, unlike Lost, where a
    // reset would be refused.
    fake.setDeviceState(FakeDeviceState::NotReset);
    EXPECT_TRUE(cameraPresent(camera, nullptr, 0));
    EXPECT_EQ(fake.resetCount(), 1);
    EXPECT_EQ(fake.deviceState(), FakeDeviceState::Operational);
    // Drawing goes on after the reset.
    ASSERT_EQ(cameraStartRender(camera), camera);
    EXPECT_EQ(cameraFinishRender(camera), camera);
    destroyCamera(camera);
}

TEST_F(D3d8Device, AStillLostDeviceDropsTheFrame)
{
    ASSERT_TRUE(start());
    Camera* camera = makeCamera();
    fake.setDeviceState(FakeDeviceState::Lost);
    // Taken just before the call, so that the check shows the frame was not handed to the device
    // at all.
    std::size_t presents = fake.presentCount();
    EXPECT_EQ(cameraPresent(camera, nullptr, 0), nullptr);
    // A lost device cannot be reset yet, so the driver must wait and not try.
    EXPECT_EQ(fake.resetCount(), 0);
    EXPECT_EQ(fake.presentCount(), presents);
    // Camera begin draws nothing while the device is lost.
    EXPECT_EQ(cameraStartRender(camera), nullptr);
    EXPECT_FALSE(fake.inScene());
    // Once it can be reset, the next begin resets it.
    fake.setDeviceState(FakeDeviceState::NotReset);
    EXPECT_EQ(cameraStartRender(camera), camera);
    EXPECT_EQ(fake.resetCount(), 1);
    EXPECT_TRUE(fake.inScene());
    cameraFinishRender(camera);
    EXPECT_TRUE(cameraPresent(camera, nullptr, 0));
    destroyCamera(camera);
}

TEST_F(D3d8Device, EveryDefaultPoolResourceGoesBeforeAReset)
{
    ASSERT_TRUE(start());
    Camera* camera = makeCamera();
    // A depth raster of its own size is a created surface.
    Raster* depth = rasterCreate(320, 240, 0, reRASTERTYPEZBUFFER);
    ASSERT_NE(depth, nullptr);
    // A minimal pixel shader, a version token followed by the end token; it only has to exist.
    const DWORD shaderCode[] = {D3DPS_VERSION(1, 0), 0x0000FFFF};
    DWORD shader = 0;
    ASSERT_TRUE(d3d8CreatePixelShader(shaderCode, &shader));
    // The create calls receive the addresses of these locals, and the same locals are read and
    // released after the reset, so both must stay alive until then.
    IDirect3DVertexBuffer8* own = nullptr;
    ASSERT_TRUE(d3d8CreateVertexBuffer(D3DFVF_XYZ, 1200, &own));
    ASSERT_EQ(cameraStartRender(camera), camera);
    Im3dVertex triangle[3] = {};
    // The draws are here for what they make the driver hold: the 3D path needs its vertex and
    // index buffers, which then have to go before the reset as well.
    ASSERT_NE(im3dPrepareVertices(triangle, 3, nullptr, 0), nullptr);
    std::uint16_t indices[12] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};
    EXPECT_TRUE(im3dDrawIndexedPrimitive(primitiveTriangleList, indices, 12));
    im3dReleaseVertices();
    cameraFinishRender(camera);
    // Guards against an empty test: if nothing stood in the way of a reset, the checks below would
    // pass without the driver releasing anything.
    EXPECT_FALSE(fake.resetBlockers().empty()) << "the driver holds default-pool resources";

    fake.setDeviceState(FakeDeviceState::NotReset);
    EXPECT_TRUE(cameraPresent(camera, nullptr, 0));
    EXPECT_EQ(fake.resetCount(), 1);
    // A reset with a default-pool resource still alive would show up here as a refusal by the
    // fake.
    EXPECT_TRUE(fake.refusals().empty()) << joinLines(fake.refusals());
    // Made again after the reset, in the same places.
    EXPECT_NE(d3d8RasterExt(depth)->surface, nullptr);
    EXPECT_NE(shader, 0u);
    EXPECT_NE(own, nullptr);
    EXPECT_NE(d3d8SharedIndexBuffer, nullptr);
    ASSERT_EQ(cameraStartRender(camera), camera);
    Im2DVertex quad[4] = {};
    EXPECT_TRUE(im2dRenderPrimitive(primitiveTriangleStrip, quad, 4));
    cameraFinishRender(camera);

    d3d8ReleaseVertexBuffer(own);
    d3d8DeletePixelShader(shader);
    rasterDestroy(depth);
    destroyCamera(camera);
}

TEST_F(D3d8Device, AResourceLeftInTheDefaultPoolBlocksTheReset)
{
    ASSERT_TRUE(start());
    Camera* camera = makeCamera();
    IDirect3DVertexBuffer8* stray = nullptr;
    // Made on the device directly, past the driver's own create call, so the driver does not know
    // of it and cannot release it before a reset.
    ASSERT_TRUE(SUCCEEDED(d3d8Device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &stray)));
    fake.setDeviceState(FakeDeviceState::NotReset);
    // Present and begin both attempt the recovery and give up without a result; the device stays
    // in need of a reset.
    EXPECT_EQ(cameraPresent(camera, nullptr, 0), nullptr);
    EXPECT_EQ(cameraStartRender(camera), nullptr);
    EXPECT_EQ(fake.resetCount(), 0);
    // With the last obstacle gone the next begin recovers by itself, so a failed attempt must not
    // have left the driver in a state that prevents another.
    stray->Release();
    EXPECT_EQ(cameraStartRender(camera), camera);
    EXPECT_EQ(fake.resetCount(), 1);
    cameraFinishRender(camera);
    destroyCamera(camera);
}

TEST_F(D3d8Device, AFailedRebuildIsReportedAndTriedAgain)
{
    ASSERT_TRUE(start());
    Camera* camera = makeCamera();
    fake.setDeviceState(FakeDeviceState::NotReset);
    // The 2D index buffer cannot be made again after the reset.
    fake.failNext("CreateIndexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(cameraPresent(camera, nullptr, 0), nullptr) << "the reset went through, the rebuild did not";
    EXPECT_EQ(fake.resetCount(), 1);
    // The device is usable again but the driver's resources are incomplete. This flag keeps that
    // in mind, since the device state alone would no longer call for a reset.
    EXPECT_TRUE(d3d8State.recreatePending);
    // The next begin resets again and rebuilds everything.
    EXPECT_EQ(cameraStartRender(camera), camera);
    // One reset in the failed attempt and one for the retry: the rebuild starts over from a reset
    // and does not try to fill in what is missing.
    EXPECT_EQ(fake.resetCount(), 2);
    EXPECT_FALSE(d3d8State.recreatePending);
    Im2DVertex quad[4] = {};
    std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    // An indexed 2D draw, because it needs the very buffer whose creation failed.
    EXPECT_TRUE(im2dRenderIndexedPrimitive(primitiveTriangleList, quad, 4, indices, 6));
    cameraFinishRender(camera);
    EXPECT_TRUE(cameraPresent(camera, nullptr, 0));
    destroyCamera(camera);
}

// ---- camera begin update ------------------------------------------------------------

TEST_F(D3d8Device, AMinimisedOrEmptyWindowDrawsNothing)
{
    ASSERT_TRUE(start());
    Camera* camera = makeCamera();
    const ColourRGBA black{0, 0, 0, 255};
    window.isIconic = true;
    // The size of the whole log, not the count of one call, so that a stray state setting or clear
    // would be noticed too.
    std::size_t calls = fake.log().size();
    EXPECT_EQ(cameraStartRender(camera), nullptr);
    EXPECT_EQ(cameraClearBuffers(camera, &black, cameraClearImage | cameraClearZ), nullptr);
    EXPECT_EQ(fake.log().size(), calls) << "no device call";
    window.isIconic = false;
    // An empty width is enough to stop drawing, even though the window is not minimised and its
    // height is intact.
    window.resizeClient(0, 480);
    EXPECT_EQ(cameraStartRender(camera), nullptr);
    EXPECT_EQ(fake.log().size(), calls);
    window.resizeClient(640, 480);
    EXPECT_EQ(cameraStartRender(camera), camera);
    cameraFinishRender(camera);
    destroyCamera(camera);
}

TEST_F(D3d8Device, BeginSetsViewportAndOpensOneScene)
{
    ASSERT_TRUE(start());
    Camera* camera = makeCamera();
    Raster* part = rasterCreate(0, 0, 0, reRASTERTYPECAMERA);
    // The part starts at 16, 8 inside the camera's raster. The viewport must carry that offset, or
    // the camera would draw in the corner of the window.
    ASSERT_NE(rasterMakeSubRect(part, camera->frameBuffer, 16, 8, 200, 100), nullptr);
    // Kept so that the camera gets its own raster back before it is destroyed; the part is
    // destroyed separately.
    Raster* whole = camera->frameBuffer;
    camera->frameBuffer = part;
    ASSERT_EQ(cameraStartRender(camera), camera);
    D3DVIEWPORT8 v = fake.viewport();
    EXPECT_EQ(v.X, 16u);
    EXPECT_EQ(v.Y, 8u);
    EXPECT_EQ(v.Width, 200u);
    EXPECT_EQ(v.Height, 100u);
    std::size_t begins = fake.log().count("BeginScene");
    // A second begin without a finish in between must find the scene open and join it, since
    // Direct3D does not allow scenes to nest.
    ASSERT_EQ(cameraStartRender(camera), camera);
    EXPECT_EQ(fake.log().count("BeginScene"), begins) << "one scene a frame";
    cameraFinishRender(camera);
    camera->frameBuffer = whole;
    rasterDestroy(part);
    destroyCamera(camera);
}

TEST_F(D3d8Device, AResizedWindowResizesTheBackBuffer)
{
    ASSERT_TRUE(start());
    Camera* camera = makeCamera();
    window.resizeClient(800, 600);
    // The fake device keeps its own idea of the client size, so it is told as well as the window.
    fake.setClientSize(window.hwnd(), 800, 600);
    // Nobody announces the new size to the driver: begin compares the window with the current mode
    // and resets before it draws.
    ASSERT_EQ(cameraStartRender(camera), camera);
    EXPECT_EQ(fake.resetCount(), 1);
    EXPECT_EQ(d3d8State.mode.width, 800u);
    EXPECT_EQ(d3d8State.mode.height, 600u);
    EXPECT_EQ(fake.presentParameters()->BackBufferWidth, 800u);
    cameraFinishRender(camera);
    destroyCamera(camera);
}

TEST_F(D3d8Device, AFailedResizeBringsTheWindowBack)
{
    ASSERT_TRUE(start());
    Camera* camera = makeCamera();
    window.resizeClient(800, 600);
    window.isMaximised = true;
    // Only the first reset fails, the one at 800 by 600. The driver then goes back to 640 by 480
    // and resets again, so begin still succeeds and the camera can draw.
    fake.failNext("Reset", D3DERR_OUTOFVIDEOMEMORY);
    ASSERT_EQ(cameraStartRender(camera), camera);
    // The count covers resets that went through, so the refused one is not in it.
    EXPECT_EQ(fake.resetCount(), 1) << "the second reset, at the old size";
    EXPECT_EQ(d3d8State.mode.width, 640u);
    // The window must follow the back buffer back to the old size. Left maximised or at 800 by
    // 600, it would differ from the mode again at the next begin and set off another reset.
    EXPECT_FALSE(window.isMaximised);
    ASSERT_FALSE(window.clientRectsSet.empty());
    EXPECT_EQ(window.client.right - window.client.left, 640);
    EXPECT_EQ(window.client.bottom - window.client.top, 480);
    cameraFinishRender(camera);
    destroyCamera(camera);
}

TEST_F(D3d8Device, ClearTakesTheEngineColourAndFlags)
{
    ASSERT_TRUE(start());
    Camera* camera = makeCamera();
    // Four different bytes, so that a swapped channel shows: red 11, green 22, blue 33 and alpha
    // 44 become 0x44112233, with alpha moved to the top.
    const ColourRGBA colour{0x11, 0x22, 0x33, 0x44};
    std::size_t from = fake.log().size();
    ASSERT_EQ(cameraClearBuffers(camera, &colour, cameraClearImage | cameraClearZ), camera);
    auto clears = fake.log().texts({"Clear"}, from);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0], fakeCall("Clear", 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                                  0x44112233u, 1.0, 0));
    from = fake.log().size();
    // Without the image flag the target is left alone and the colour is passed as 0. Stencil is
    // cleared along with depth in both cases.
    ASSERT_EQ(cameraClearBuffers(camera, &colour, cameraClearZ), camera);
    clears = fake.log().texts({"Clear"}, from);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0], fakeCall("Clear", 0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0, 0));
    destroyCamera(camera);
}

TEST_F(D3d8Device, ACameraRasterLargerThanTheWindowIsRefused)
{
    ASSERT_TRUE(start());
    // The window is 640 by 480 here, and a camera raster has to fit into it.
    EXPECT_EQ(rasterCreate(800, 600, 0, reRASTERTYPECAMERA), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{d3d8DriverModuleId, 2}));
    // The same size is accepted when nothing is to be allocated.
    Raster* outline = rasterCreate(800, 600, 0, reRASTERTYPECAMERA | reRASTERDONTALLOCATE);
    ASSERT_NE(outline, nullptr);
    rasterDestroy(outline);
}

TEST_F(D3d8Device, CameraRastersLockThroughAnImageSurface)
{
    ASSERT_TRUE(start());
    Camera* camera = makeCamera();
    const ColourRGBA red{255, 0, 0, 255};
    ASSERT_EQ(cameraClearBuffers(camera, &red, cameraClearImage), camera);
    std::uint8_t* pixels = rasterLockPixels(camera->frameBuffer, 0, rasterLockRead | rasterLockWrite);
    ASSERT_NE(pixels, nullptr);
    // A pixel lies in memory as blue, green, red and an unused byte, so index 2 is red and index
    // 0, written below, is blue.
    EXPECT_EQ(pixels[2], 255) << "red of the first pixel, read back";
    pixels[0] = 0x7F;
    // One lock at a time: the second is refused with an error and leaves the first in place, as
    // the write-back below shows.
    EXPECT_EQ(rasterLockPixels(camera->frameBuffer, 0, rasterLockRead), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x8000000Eu}));
    rasterUnlockPixels(camera->frameBuffer);
    EXPECT_EQ(fake.bytes(fake.backBuffer())[0], 0x7F) << "written back";
    // Unlocking a raster that is not locked still returns the raster; only the error record tells
    // that something was wrong.
    EXPECT_EQ(rasterUnlockPixels(camera->frameBuffer), camera->frameBuffer);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000011u}));
    destroyCamera(camera);
}

TEST_F(D3d8Device, ACameraTextureThatCannotBeATargetIsCopiedAtTheEnd)
{
    ASSERT_TRUE(start());
    Camera* camera = makeCamera();
    // A camera texture made by hand: a render-target texture behind a raster record.
    IDirect3DTexture8* texture = nullptr;
    ASSERT_TRUE(SUCCEEDED(d3d8Device->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                                    D3DPOOL_DEFAULT, &texture)));
    Raster* target = rasterCreate(0, 0, 0, reRASTERTYPECAMERA);
    // The type is changed by hand after creation, and size and texture are filled in to match.
    // From here on the raster owns the texture reference.
    target->type = reRASTERTYPECAMERATEXTURE;
    target->width = target->height = 256;
    d3d8RasterExt(target)->texture = texture;
    Raster* frame = camera->frameBuffer;
    camera->frameBuffer = target;

    ASSERT_EQ(cameraStartRender(camera), camera);
    EXPECT_NE(fake.renderTarget(), fake.backBuffer()) << "drawn straight into the texture";
    EXPECT_FALSE(d3d8State.cameraTextureFallback);
    cameraFinishRender(camera);
    EXPECT_EQ(fake.renderTarget(), fake.backBuffer());

    // From now on the fake rejects the texture as a target. Begin must then draw into the back
    // buffer and remember, in cameraTextureFallback, that a copy is owed.
    fake.refuseRenderTargets(true);
    ASSERT_EQ(cameraStartRender(camera), camera);
    EXPECT_TRUE(d3d8State.cameraTextureFallback);
    EXPECT_EQ(fake.renderTarget(), fake.backBuffer());
    std::size_t from = fake.log().size();
    cameraFinishRender(camera);
    EXPECT_FALSE(d3d8State.cameraTextureFallback);
    auto copies = fake.log().filter({"CopyRects"}, from);
    ASSERT_EQ(copies.size(), 1u);
    // The first argument of CopyRects is the source: the finished picture goes from the back
    // buffer into the texture.
    EXPECT_EQ(copies[0].args[0], fakeName(fake.backBuffer()));
    fake.refuseRenderTargets(false);

    // The camera's own raster goes back in before the hand-made one is destroyed, so the camera is
    // not left pointing at it.
    camera->frameBuffer = frame;
    rasterDestroy(target);  // releases the texture
    destroyCamera(camera);
}

TEST_F(D3d8Device, ClearsOfTheContextRaster)
{
    struct Case {
        const char* name;
        D3DFORMAT desktop;
        std::uint32_t value;
        D3DCOLOR colour;
    };
    const Case cases[] = {
        {"32-bit: the value is the colour", D3DFMT_X8R8G8B8, 0x80402010u, 0x80402010u},
        // Unpacked as the pixel conversions do: low bits zero, not replicated.
        {"16-bit: the pixel becomes a colour", D3DFMT_R5G6B5, 0xF81Fu, 0xFFF800F8u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testEngineShutdown();
        fake.adapters()[0].displayMode.Format = c.desktop;
        ASSERT_TRUE(start());
        Camera* camera = makeCamera();
        ASSERT_TRUE(rasterPushContext(camera->frameBuffer));
        RasterRect area{10, 20, 30, 40};
        std::size_t from = fake.log().size();
        // Called through the function table with no raster: the clear applies to the raster pushed
        // as context. For 0xF81F the fields are red 31, green 0 and blue 31; shifted up by three
        // bits 31 becomes 0xF8, which with full alpha gives 0xFFF800F8.
        ASSERT_TRUE(renderEngine->standardFunctions[rasterStdClearRect](nullptr, &area,
                                                                       static_cast<std::int32_t>(c.value)));
        // The engine's rectangle is a corner and a size, Direct3D's is two corners: 10 + 30 gives
        // 40 and 20 + 40 gives 60.
        D3DRECT r{10, 20, 40, 60};
        EXPECT_EQ(fake.log().texts({"Clear"}, from),
                  (std::vector<std::string>{fakeCall("Clear", 1, &r, D3DCLEAR_TARGET, c.colour, 1.0, 0)}));
        rasterPopContext();

        // A depth raster of its own is made the depth surface for its clear.
        Raster* depth = rasterCreate(800, 600, 0, reRASTERTYPEZBUFFER);
        ASSERT_TRUE(rasterPushContext(depth));
        from = fake.log().size();
        ASSERT_TRUE(renderEngine->standardFunctions[rasterStdClear](nullptr, nullptr, 0));
        // Three calls: the raster is set as depth surface, cleared, and the former surface set
        // again. At 800 by 600 it is no smaller than the render target, as Direct3D requires of a
        // depth surface.
        EXPECT_EQ(fake.log().texts({"SetRenderTarget", "Clear"}, from).size(), 3u);
        EXPECT_TRUE(fake.refusals().empty()) << joinLines(fake.refusals());
        EXPECT_EQ(fake.depthStencil(), d3d8State.depthStencil) << "the device's own again";
        rasterPopContext();
        rasterDestroy(depth);
        destroyCamera(camera);
    }
}

TEST_F(D3d8Device, ASecondWindowDrawsThroughItsOwnSwapChain)
{
    ASSERT_TRUE(start());
    FakeWindow other(320, 200);
    fake.setClientSize(other.hwnd(), 320, 200);
    Camera* camera = makeCamera();
    // Gives the camera a frame raster and a depth raster of the second window's size, so it no
    // longer draws into the main back buffer.
    ASSERT_TRUE(d3d8CameraSwapChainCreate(camera, other.hwnd()));
    ASSERT_NE(camera->frameBuffer, nullptr);
    EXPECT_EQ(camera->frameBuffer->width, 320);
    EXPECT_EQ(camera->frameBuffer->height, 200);
    ASSERT_NE(camera->depthBuffer, nullptr);
    ASSERT_EQ(cameraStartRender(camera), camera);
    EXPECT_NE(fake.renderTarget(), fake.backBuffer());
    cameraFinishRender(camera);
    // Finishing must put the main target back, or a later camera on the first window would draw
    // into this chain.
    EXPECT_EQ(fake.renderTarget(), fake.backBuffer());
    EXPECT_TRUE(cameraPresent(camera, nullptr, 0));
    // Its chain goes and comes back around a reset.
    fake.setDeviceState(FakeDeviceState::NotReset);
    // The reset is set off by showing the main window, not by this camera, so the chain has to be
    // restored even when its owner takes no part.
    EXPECT_TRUE(d3d8RasterShow(nullptr, nullptr, 0));
    EXPECT_NE(d3d8RasterExt(camera->frameBuffer)->swapChain, nullptr);
    destroyCamera(camera);
}

}  // namespace
