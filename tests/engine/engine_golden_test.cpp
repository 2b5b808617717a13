// Golden images drawn through the engine on the OpenGL device: cameras and
// their clears, immediate-mode 2D and 3D, the render-state cache, the
// driver's lights and device calls, textures made from images, PNG and DDS
// files, and render targets. Each test also checks at pixels the values it
// can work out, so that a golden frozen wrong would still fail. Goldens live
// in tests/golden/; ZEPT_UPDATE_GOLDENS=1 rewrites them (tests/support/golden.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/im3d.h"
#include "engine/d3d8/dds_reader.h"
#include "engine/world/light.h"
#include "gl_engine_fixture.h"
#include "png/png_file.h"
#include "support/golden.h"
#include "support/temp_dir.h"

namespace {

class EngineGolden : public GlEngineTest {
protected:
    void expectGolden(const char* name, const Picture& picture, int tolerance = 2, std::size_t allowed = 0)
    {
        EXPECT_TRUE(matchesGolden(name, picture.width, picture.height, picture.rgba, tolerance, allowed));
    }

    // A camera drawing into a rectangle of another camera's rasters.
    static Camera* makeSubCamera(Camera* parent, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
    {
        Camera* c = makeCamera(0, 0);
        if (!c || !rasterMakeSubRect(c->frameBuffer, parent->frameBuffer, x, y, w, h) ||
            !rasterMakeSubRect(c->depthBuffer, parent->depthBuffer, x, y, w, h)) {
            destroyCamera(c);
            return nullptr;
        }
        return c;
    }
};

// ---- cameras -------------------------------------------------------------------

TEST_F(EngineGolden, CameraClearTouchesOnlyItsViewport)
{
    Camera* a = makeSubCamera(camera, 8, 4, 40, 20);
    Camera* b = makeSubCamera(camera, 20, 36, 30, 20);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    // Everything at depth 0.5 in one colour.
    clear(camera, 0x20, 0x20, 0x60);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    ASSERT_TRUE(quad2d(0, 0, size, size, 0xFF808080, 0, 0, 1, 1, 0.5f));
    ASSERT_NE(cameraFinishRender(camera), nullptr);
    // A: colour and depth; B: depth only.
    clear(a, 0xE0, 0x40, 0x20, cameraClearImage | cameraClearZ);
    clear(b, 0x00, 0xFF, 0x00, cameraClearZ);
    // Behind what was drawn, over the lower rows: it shows only where a
    // clear put the depth back to 1.
    ASSERT_NE(cameraStartRender(camera), nullptr);
    ASSERT_TRUE(quad2d(0, 16, size, size, 0xFF30C0F0, 0, 0, 1, 1, 0.7f));
    ASSERT_NE(cameraFinishRender(camera), nullptr);

    const Picture p = readBack();
    ASSERT_EQ(p.width, unsigned(size));
    struct Probe {
        unsigned x, y;
        std::uint32_t rgb;
    };
    const Probe probes[] = {
        {7, 4, 0x808080},   {8, 3, 0x808080},  {8, 4, 0xE04020},  {47, 15, 0xE04020}, {48, 15, 0x808080},
        {8, 16, 0x30C0F0},  {47, 23, 0x30C0F0}, {47, 24, 0x808080}, {7, 20, 0x808080},  {19, 40, 0x808080},
        {20, 36, 0x30C0F0}, {49, 55, 0x30C0F0}, {50, 55, 0x808080}, {49, 56, 0x808080}, {20, 35, 0x808080},
    };
    for (const Probe& probe : probes)
        EXPECT_TRUE(near(p.at(probe.x, probe.y), probe.rgb >> 16, (probe.rgb >> 8) & 0xFF, probe.rgb & 0xFF))
            << probe.x << "," << probe.y << ": " << text(p.at(probe.x, probe.y));
    expectGolden("engine_clear_viewport", p);
    destroyCamera(a);
    destroyCamera(b);
}

// The locked pixels of a camera or camera-texture raster (X8R8G8B8: blue,
// green, red, x) against what the device holds at the raster's place.
int lockedPixelsDiffering(Raster* raster, const Picture& screen)
{
    std::uint8_t* pixels = rasterLockPixels(raster, 0, rasterLockRead);
    if (!pixels)
        return -1;
    int off = 0;
    for (int y = 0; y < raster->height; ++y)
        for (int x = 0; x < raster->width; ++x) {
            const std::uint8_t* q = pixels + y * raster->stride + x * 4;
            if (!near(screen.at(unsigned(raster->offsetX + x), unsigned(raster->offsetY + y)), q[2], q[1], q[0], 0))
                ++off;
        }
    rasterUnlockPixels(raster);
    return off;
}

// ---- immediate-mode 2D and textures ------------------------------------------------

std::uint32_t texelColour(int x, int y)
{
    return 0xFF000000u | std::uint32_t(x * 10 + 8) << 16 | std::uint32_t(y * 12 + 8) << 8 |
           std::uint32_t((x * 7 + y * 3) % 16 * 16);
}

TEST_F(EngineGolden, TexturedQuadsHitTexelsOneToOne)
{
    // Every texel its own colour; linear filtering shows any half-texel slip.
    Texture* exact = makeTexture(16, 16, reRASTERFORMAT8888, texelColour,
                                 textureFilterLinear | textureAddressClamp << 8 | textureAddressClamp << 12);
    ASSERT_NE(exact, nullptr);
    // The same picture from a PNG file along the image path, nearest sampling.
    TempDir dir;
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::uint32_t c = texelColour(x, y);
            rgba.insert(rgba.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 255});
        }
    ASSERT_TRUE(pngWriteRgba(dir.file("texels.png"), 16, 16, rgba));
    ASSERT_NE(imageSetPath((dir.path() + "/").c_str()), nullptr);
    Texture* loaded = textureLoad("texels", nullptr);
    ASSERT_NE(loaded, nullptr);
    // A size that is no power of two, drawn by the driver's raster render,
    // whose coordinates put every pixel centre on a texel's edge.
    Texture* odd = makeTexture(24, 19, reRASTERFORMAT888, texelColour);
    ASSERT_NE(odd, nullptr);
    ASSERT_EQ(odd->raster->width, 24);

    clear(camera, 0, 0, 0);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    ASSERT_TRUE(d3d8SetTexture(exact, 0));
    ASSERT_TRUE(texturedQuad(10, 12, 26, 28, 16, 16));
    // Scaled up by two: each texel covers 2 x 2 pixels.
    ASSERT_TRUE(d3d8SetTexture(loaded, 0));
    ASSERT_TRUE(quad2d(30, 30, 62, 62, 0xFFFFFFFF));
    ASSERT_TRUE(d3d8SetTexture(nullptr, 0));
    ASSERT_NE(rasterPushContext(camera->frameBuffer), nullptr);
    ASSERT_NE(rasterDrawAt(odd->raster, 2, 36), nullptr);
    ASSERT_NE(rasterPopContext(), nullptr);
    ASSERT_NE(cameraFinishRender(camera), nullptr);

    const Picture p = readBack();
    int off = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::uint32_t c = texelColour(x, y);
            if (!near(p.at(10 + x, 12 + y), c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF))
                ++off;
        }
    EXPECT_EQ(off, 0);
    EXPECT_EQ(p.at(9, 12).r, 0);
    EXPECT_EQ(p.at(26, 12).r, 0);
    EXPECT_EQ(p.at(10, 11).r, 0);
    EXPECT_EQ(p.at(10, 28).r, 0);
    off = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const std::uint32_t c = texelColour(x / 2, y / 2);
            if (!near(p.at(30 + x, 30 + y), c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF))
                ++off;
        }
    EXPECT_EQ(off, 0);
    off = 0;
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 24; ++x) {
            const std::uint32_t c = texelColour(x, y);
            if (!near(p.at(2 + x, 36 + y), c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF, 0))
                ++off;
        }
    EXPECT_EQ(off, 0) << "raster render";
    EXPECT_EQ(p.at(1, 36).r, 0);
    EXPECT_EQ(p.at(26, 36).r, 0);
    expectGolden("engine_texel_exact_quad", p);
    textureRelease(exact);
    textureRelease(loaded);
    textureRelease(odd);
}

// ---- immediate-mode 3D ----------------------------------------------------------------

// Where a point must lie in the world to show at screen pixel (sx, sy) of a
// w x h camera at the origin looking along +z with the default 1 x 1 view
// window, at view depth z. The camera's right vector shows on the left.
Im3dVertex worldAt(float sx, float sy, float z, std::uint32_t colour, float w = 64, float h = 64)
{
    const float xView = (sx - w / 2) / (w / 2) * z;
    const float yView = (h / 2 - sy) / (h / 2) * z;
    return Im3dVertex{-xView, yView, z, 0, 0, -1, colour, 0, 0};
}

bool drawTriangles(const std::vector<Im3dVertex>& vertices, std::uint32_t flags = im3dAllOpaque)
{
    auto* batch = const_cast<Im3dVertex*>(vertices.data());
    if (!im3dPrepareVertices(batch, static_cast<std::uint32_t>(vertices.size()), nullptr, flags))
        return false;
    const bool drawn = im3dDrawPrimitive(primitiveTriangleList);
    im3dReleaseVertices();
    return drawn;
}

TEST_F(EngineGolden, CullModesFollowTheEnginesWinding)
{
    cameraSetNearPlane(camera, 1.0f);
    cameraSetFarPlane(camera, 100.0f);
    clear(camera, 0, 0, 0);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    // Cull none, clockwise (the engine's default), counter-clockwise: one
    // column each, a triangle clockwise on the screen above one
    // counter-clockwise below. The default keeps the engine's front faces,
    // counter-clockwise as the camera sees them.
    const std::uint32_t modes[3] = {1, 2, 3};
    for (int column = 0; column < 3; ++column) {
        ASSERT_TRUE(state(reRENDERSTATECULLMODE, modes[column]));
        const float x0 = 4.0f + column * 20.0f;
        const float x1 = x0 + 16.0f;
        ASSERT_TRUE(drawTriangles({worldAt(x0, 4, 10, 0xFFFF4040), worldAt(x1, 4, 10, 0xFFFF4040),
                                   worldAt(x0, 20, 10, 0xFFFF4040)}));
        ASSERT_TRUE(drawTriangles({worldAt(x0, 36, 10, 0xFF40FF40), worldAt(x0, 52, 10, 0xFF40FF40),
                                   worldAt(x1, 36, 10, 0xFF40FF40)}));
    }
    ASSERT_TRUE(state(reRENDERSTATECULLMODE, 2));
    ASSERT_NE(cameraFinishRender(camera), nullptr);

    const Picture p = readBack();
    // None: both. Clockwise culled: only the lower one. Counter-clockwise
    // culled: only the upper one.
    EXPECT_EQ(p.at(6, 6).r, 255);
    EXPECT_EQ(p.at(6, 38).g, 255);
    EXPECT_EQ(p.at(26, 6).r, 0);
    EXPECT_EQ(p.at(26, 38).g, 255);
    EXPECT_EQ(p.at(46, 6).r, 255);
    EXPECT_EQ(p.at(46, 38).g, 0);
    // The triangles land where the projection puts them.
    EXPECT_EQ(p.at(4, 4).r, 255);
    EXPECT_EQ(p.at(3, 4).r, 0);
    EXPECT_EQ(p.at(4, 3).r, 0);
    expectGolden("engine_cull_modes", p);
}

TEST_F(EngineGolden, LinearFogRampsFromTheFogDistanceToTheFarPlane)
{
    cameraSetNearPlane(camera, 1.0f);
    cameraSetFarPlane(camera, 20.0f);
    camera->fogPlane = 4.0f;
    clear(camera, 0, 0, 0);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    // Fog type set while the camera renders: start and end come from it.
    ASSERT_TRUE(state(reRENDERSTATEFOGENABLE, 1));
    ASSERT_TRUE(state(reRENDERSTATEFOGCOLOR, 0xFF3050A0));
    ASSERT_TRUE(state(reRENDERSTATEFOGTYPE, 1));
    // Eight strips at view depths 4, 6, .. 18: white above, a colour below.
    for (int i = 0; i < 8; ++i) {
        const float d = 4.0f + 2.0f * i;
        const float x0 = 8.0f * i;
        const float x1 = x0 + 8;
        for (const std::uint32_t colour : {0xFFFFFFFFu, 0xFFE08020u}) {
            const float y0 = colour == 0xFFFFFFFFu ? 0.0f : 32.0f;
            const float y1 = y0 + 32;
            const Im3dVertex a = worldAt(x0, y0, d, colour), b = worldAt(x1, y0, d, colour),
                             c = worldAt(x0, y1, d, colour), e = worldAt(x1, y1, d, colour);
            ASSERT_TRUE(drawTriangles({a, c, b, b, c, e}));
        }
    }
    ASSERT_TRUE(state(reRENDERSTATEFOGENABLE, 0));
    ASSERT_NE(cameraFinishRender(camera), nullptr);

    const Picture p = readBack();
    const float fog[3] = {0x30 / 255.0f, 0x50 / 255.0f, 0xA0 / 255.0f};
    const float lower[3] = {0xE0 / 255.0f, 0x80 / 255.0f, 0x20 / 255.0f};
    for (int i = 0; i < 8; ++i) {
        const float d = 4.0f + 2.0f * i;
        const float f = (20.0f - d) / (20.0f - 4.0f);
        const unsigned x = static_cast<unsigned>(8 * i + 4);
        int e[3];
        for (int k = 0; k < 3; ++k)
            e[k] = channel(f + (1 - f) * fog[k]);
        EXPECT_TRUE(near(p.at(x, 16), e[0], e[1], e[2], 2)) << "white at depth " << d << ": " << text(p.at(x, 16));
        for (int k = 0; k < 3; ++k)
            e[k] = channel(f * lower[k] + (1 - f) * fog[k]);
        EXPECT_TRUE(near(p.at(x, 48), e[0], e[1], e[2], 2)) << "colour at depth " << d << ": " << text(p.at(x, 48));
    }
    expectGolden("engine_fog_linear", p);
}

TEST_F(EngineGolden, ViewportCamerasDrawInsideTheirRectangles)
{
    // Two cameras on quarters of the screen, as the game's viewports: each
    // draws a 2D square at its own top left and a 3D triangle at its middle.
    Camera* right = makeSubCamera(camera, 32, 0, 32, 32);
    Camera* below = makeSubCamera(camera, 0, 32, 32, 32);
    ASSERT_NE(right, nullptr);
    ASSERT_NE(below, nullptr);
    clear(camera, 0x10, 0x10, 0x10);
    for (Camera* c : {right, below}) {
        cameraSetNearPlane(c, 1.0f);
        cameraSetFarPlane(c, 100.0f);
        clear(c, 0x40, 0x40, 0x40);
        ASSERT_NE(cameraStartRender(c), nullptr);
        ASSERT_TRUE(quad2d(0, 0, 8, 8, 0xFFFF0000));
        ASSERT_TRUE(drawTriangles({worldAt(16, 8, 10, 0xFF00FF00, 32, 32), worldAt(8, 24, 10, 0xFF00FF00, 32, 32),
                                   worldAt(24, 24, 10, 0xFF00FF00, 32, 32)}));
        ASSERT_NE(cameraFinishRender(c), nullptr);
    }

    const Picture p = readBack();
    for (const unsigned ox : {32u, 0u}) {
        const unsigned oy = ox == 32 ? 0 : 32;
        SCOPED_TRACE(ox);
        EXPECT_TRUE(near(p.at(ox, oy), 255, 0, 0));
        EXPECT_TRUE(near(p.at(ox + 7, oy + 7), 255, 0, 0));
        EXPECT_TRUE(near(p.at(ox + 8, oy + 7), 0x40, 0x40, 0x40));
        EXPECT_TRUE(near(p.at(ox + 16, oy + 8), 0, 255, 0));  // the tip
        EXPECT_TRUE(near(p.at(ox + 16, oy + 7), 0x40, 0x40, 0x40));
        EXPECT_TRUE(near(p.at(ox + 9, oy + 23), 0, 255, 0));
        EXPECT_TRUE(near(p.at(ox + 8, oy + 23), 0x40, 0x40, 0x40));
        EXPECT_TRUE(near(p.at(ox + 16, oy + 24), 0x40, 0x40, 0x40));
    }
    EXPECT_TRUE(near(p.at(0, 0), 0x10, 0x10, 0x10));
    EXPECT_TRUE(near(p.at(63, 63), 0x10, 0x10, 0x10));
    // Read back through the engine: the whole camera raster and a quarter.
    EXPECT_EQ(lockedPixelsDiffering(camera->frameBuffer, p), 0);
    EXPECT_EQ(lockedPixelsDiffering(below->frameBuffer, p), 0);
    expectGolden("engine_viewports", p);
    destroyCamera(right);
    destroyCamera(below);
}

// ---- blending --------------------------------------------------------------------------

TEST_F(EngineGolden, AlphaTestAndTheCommonBlends)
{
    clear(camera, 0x20, 0x40, 0xC0);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    // Vertex alpha turns blending on, and the alpha test with it. Alpha
    // rises from 0 at the left to 255 at the right edge; only alpha above
    // 0x80 passes, written as it is.
    ASSERT_TRUE(state(reRENDERSTATEVERTEXALPHAENABLE, 1));
    ASSERT_TRUE(state(reRENDERSTATEALPHATESTFUNCTION, 5));
    ASSERT_TRUE(state(reRENDERSTATEALPHATESTFUNCTIONREF, 0x80));
    ASSERT_TRUE(state(reRENDERSTATESRCBLEND, 2));
    ASSERT_TRUE(state(reRENDERSTATEDESTBLEND, 1));
    Im2DVertex ramp[4] = {{0, 0, 0, 1, 0x00FFFF00, 0, 0},
                          {0, 12, 0, 1, 0x00FFFF00, 0, 0},
                          {64, 0, 0, 1, 0xFFFFFF00, 0, 0},
                          {64, 12, 0, 1, 0xFFFFFF00, 0, 0}};
    ASSERT_TRUE(renderEngine->device.im2dRenderPrimitive(primitiveTriangleStrip, ramp, 4));
    // "Always" turns the test off.
    ASSERT_TRUE(state(reRENDERSTATEALPHATESTFUNCTION, 8));
    // Half-transparent red over the background through the game's blends:
    // alpha, additive alpha, subtractive, inverse alpha.
    struct Blend {
        std::uint32_t src, dst;
    };
    const Blend blends[4] = {{5, 6}, {5, 2}, {1, 4}, {6, 1}};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(state(reRENDERSTATESRCBLEND, blends[i].src));
        ASSERT_TRUE(state(reRENDERSTATEDESTBLEND, blends[i].dst));
        ASSERT_TRUE(quad2d(4.0f + 15 * i, 20, 16.0f + 15 * i, 60, 0x80E02020));
    }
    ASSERT_TRUE(state(reRENDERSTATESRCBLEND, 5));
    ASSERT_TRUE(state(reRENDERSTATEDESTBLEND, 6));
    ASSERT_TRUE(state(reRENDERSTATEVERTEXALPHAENABLE, 0));
    ASSERT_NE(cameraFinishRender(camera), nullptr);

    const Picture p = readBack();
    // Alpha at pixel x is x / 64 of the way: about 110 at 28 fails, 150 at 38 passes.
    EXPECT_TRUE(near(p.at(28, 6), 0x20, 0x40, 0xC0)) << text(p.at(28, 6));
    EXPECT_TRUE(near(p.at(38, 6), 0xFF, 0xFF, 0x00)) << text(p.at(38, 6));
    EXPECT_TRUE(near(p.at(63, 6), 0xFF, 0xFF, 0x00)) << text(p.at(63, 6));
    // Pixel centres on integers: alpha is 127.5 at pixel 32 and 131.5 at 33.
    EXPECT_TRUE(near(p.at(32, 6), 0x20, 0x40, 0xC0)) << text(p.at(32, 6));
    EXPECT_TRUE(near(p.at(33, 6), 0xFF, 0xFF, 0x00)) << text(p.at(33, 6));
    const float a = 0x80 / 255.0f;
    const float src[3] = {0xE0 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f};
    const float dst[3] = {0x20 / 255.0f, 0x40 / 255.0f, 0xC0 / 255.0f};
    auto expectBlend = [&](unsigned x, auto f) {
        const Pixel q = p.at(x, 40);
        EXPECT_TRUE(near(q, channel(f(0)), channel(f(1)), channel(f(2)))) << x << ": " << text(q);
    };
    expectBlend(10, [&](int c) { return src[c] * a + dst[c] * (1 - a); });
    expectBlend(25, [&](int c) { return src[c] * a + dst[c]; });
    expectBlend(40, [&](int c) { return dst[c] * (1 - src[c]); });
    expectBlend(55, [&](int c) { return src[c] * (1 - a); });
    expectGolden("engine_alpha_blend", p);
}

// ---- render targets ------------------------------------------------------------------

TEST_F(EngineGolden, CameraTextureIsSampledTheRightWayUp)
{
    Camera* target = makeCamera(32, 32, reRASTERTYPECAMERATEXTURE);
    ASSERT_NE(target, nullptr);
    cameraSetNearPlane(target, 1.0f);
    cameraSetFarPlane(target, 100.0f);

    // Into the texture: red at its top left, green at its bottom right, a
    // blue triangle in 3D pointing up.
    clear(target, 0x40, 0x40, 0x40);
    ASSERT_NE(cameraStartRender(target), nullptr);
    ASSERT_TRUE(quad2d(0, 0, 12, 8, 0xFFFF0000));
    ASSERT_TRUE(quad2d(20, 24, 32, 32, 0xFF00FF00));
    ASSERT_TRUE(drawTriangles({worldAt(16, 6, 10, 0xFF0000FF, 32, 32), worldAt(8, 20, 10, 0xFF0000FF, 32, 32),
                               worldAt(24, 20, 10, 0xFF0000FF, 32, 32)}));
    ASSERT_NE(cameraFinishRender(target), nullptr);

    const Picture texels = readRaster(target->frameBuffer);
    ASSERT_EQ(texels.width, 32u);
    EXPECT_TRUE(near(texels.at(2, 2), 255, 0, 0)) << text(texels.at(2, 2));
    EXPECT_TRUE(near(texels.at(30, 30), 0, 255, 0)) << text(texels.at(30, 30));
    EXPECT_TRUE(near(texels.at(16, 8), 0, 0, 255)) << text(texels.at(16, 8));
    EXPECT_TRUE(near(texels.at(30, 2), 0x40, 0x40, 0x40)) << text(texels.at(30, 2));
    EXPECT_EQ(lockedPixelsDiffering(target->frameBuffer, texels), 0);

    // Then drawn onto the screen at twice the size.
    clear(camera, 0, 0, 0);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    ASSERT_TRUE(renderStateSet(reRENDERSTATETEXTURERASTER, target->frameBuffer));
    ASSERT_TRUE(state(reRENDERSTATETEXTUREFILTER, 1));
    ASSERT_TRUE(quad2d(0, 0, 64, 64, 0xFFFFFFFF));
    ASSERT_TRUE(renderStateSet(reRENDERSTATETEXTURERASTER, nullptr));
    ASSERT_NE(cameraFinishRender(camera), nullptr);

    const Picture p = readBack();
    EXPECT_TRUE(near(p.at(2, 2), 255, 0, 0)) << text(p.at(2, 2));
    EXPECT_TRUE(near(p.at(60, 60), 0, 255, 0)) << text(p.at(60, 60));
    EXPECT_TRUE(near(p.at(32, 16), 0, 0, 255)) << text(p.at(32, 16));  // the tip is near the top
    EXPECT_TRUE(near(p.at(20, 38), 0, 0, 255)) << text(p.at(20, 38));
    EXPECT_TRUE(near(p.at(60, 2), 0x40, 0x40, 0x40)) << text(p.at(60, 2));
    expectGolden("engine_render_to_texture", p);
    destroyCamera(target);
}

// ---- compressed textures ---------------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A DDS file of one level of compressed blocks.
Bytes ddsFile(std::uint32_t fourCc, std::uint32_t width, std::uint32_t height, const Bytes& blocks)
{
    Bytes b;
    put32(b, 0x20534444);  // "DDS "
    put32(b, 124);
    put32(b, 0x1007);  // caps, height, width, pixel format
    put32(b, height);
    put32(b, width);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    b.resize(b.size() + 44, 0);
    put32(b, 32);
    put32(b, 4);  // four-character code
    put32(b, fourCc);
    for (int i = 0; i < 5; ++i)
        put32(b, 0);
    put32(b, 0x1000);  // texture
    put32(b, 0);
    b.resize(b.size() + 12, 0);
    b.insert(b.end(), blocks.begin(), blocks.end());
    return b;
}

TEST_F(EngineGolden, DxtTexturesDrawAsTheirSoftwareDecode)
{
    std::uint32_t seed = 12345;
    auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(seed >> 24);
    };
    struct Format {
        const char* name;
        std::uint32_t fourCc;
        std::uint32_t blockBytes;
    };
    const Format formats[3] = {{"dxt1", 0x31545844, 8}, {"dxt3", 0x33545844, 16}, {"dxt5", 0x35545844, 16}};
    TempDir dir;
    ASSERT_NE(imageSetPath((dir.path() + "/").c_str()), nullptr);
    Bytes decoded[3];
    Texture* textures[3] = {};
    for (int f = 0; f < 3; ++f) {
        Bytes blocks(16 * formats[f].blockBytes);
        for (auto& b : blocks)
            b = random();
        // Half the DXT1 blocks in the mode with a transparent colour.
        if (f == 0)
            for (int block = 0; block < 16; block += 2) {
                std::swap(blocks[block * 8], blocks[block * 8 + 2]);
                blocks[block * 8 + 1] = 0;
                blocks[block * 8 + 3] = 0xFF;
            }
        const Bytes file = ddsFile(formats[f].fourCc, 16, 16, blocks);
        std::FILE* out = std::fopen(dir.file(std::string(formats[f].name) + ".dds").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
        decoded[f].resize(16 * 16 * 4);
        if (f == 0)
            ddsDecodeDxt1(16, 16, decoded[f].data(), blocks.data());
        else if (f == 1)
            ddsDecodeDxt3(16, 16, decoded[f].data(), blocks.data());
        else
            ddsDecodeDxt5(16, 16, decoded[f].data(), blocks.data());
        textures[f] = textureReadDds(formats[f].name, nullptr);
        ASSERT_NE(textures[f], nullptr) << formats[f].name;
        // Kept compressed on the device.
        EXPECT_TRUE(rasterHasDriverFlag(textures[f]->raster)) << formats[f].name;
        textures[f]->filterAddressing = textureFilterNearest | textureAddressClamp << 8 | textureAddressClamp << 12;
    }

    clear(camera, 0, 0, 0);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    // Colour in the top row written as it is; alpha in the bottom row, as
    // white scaled by it.
    ASSERT_TRUE(state(reRENDERSTATEALPHATESTFUNCTION, 8));
    ASSERT_TRUE(quad2d(0, 32, 64, 64, 0xFFFFFFFF));
    for (int f = 0; f < 3; ++f) {
        const float x = 2.0f + 21.0f * f;
        ASSERT_TRUE(d3d8SetTexture(textures[f], 0));
        ASSERT_TRUE(state(reRENDERSTATESRCBLEND, 2));
        ASSERT_TRUE(state(reRENDERSTATEDESTBLEND, 1));
        ASSERT_TRUE(texturedQuad(x, 8, x + 16, 24, 16, 16));
        ASSERT_TRUE(state(reRENDERSTATESRCBLEND, 1));
        ASSERT_TRUE(state(reRENDERSTATEDESTBLEND, 5));
        ASSERT_TRUE(texturedQuad(x, 40, x + 16, 56, 16, 16));
    }
    ASSERT_TRUE(d3d8SetTexture(nullptr, 0));
    ASSERT_TRUE(state(reRENDERSTATESRCBLEND, 5));
    ASSERT_TRUE(state(reRENDERSTATEDESTBLEND, 6));
    ASSERT_TRUE(state(reRENDERSTATEALPHATESTFUNCTION, 5));
    ASSERT_NE(cameraFinishRender(camera), nullptr);

    // The software decoder widens 565 colours without repeating their top
    // bits (white is 248, 252, 248), the device as the format defines it:
    // the device's red and blue may lie up to 7 above, green up to 3, plus
    // rounding of the interpolated colours and alphas.
    const Picture p = readBack();
    auto within = [](int drawn, int decoded, int below, int above) {
        return drawn - decoded >= -below && drawn - decoded <= above;
    };
    for (int f = 0; f < 3; ++f) {
        int off = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const std::uint8_t* t = &decoded[f][(y * 16 + x) * 4];
                const unsigned px = static_cast<unsigned>(2 + 21 * f + x);
                const Pixel colour = p.at(px, 8 + y);
                const Pixel alpha = p.at(px, 40 + y);
                if (!within(colour.r, t[0], 1, 8) || !within(colour.g, t[1], 1, 4) || !within(colour.b, t[2], 1, 8) ||
                    !within(alpha.r, t[3], 1, 1))
                    ++off;
            }
        EXPECT_EQ(off, 0) << formats[f].name;
    }
    expectGolden("engine_dxt", p);
    for (Texture* t : textures)
        textureRelease(t);
}

// ---- lights ------------------------------------------------------------------------------

EngineLink globalLights;
EngineLink* testWorldLights(SceneWorld*)
{
    return &globalLights;
}

// Lit vertices: position, normal, colour, texture coordinates (format 0x152).
constexpr DWORD litFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

Im3dVertex bumpy(float sx, float sy)
{
    Im3dVertex v = worldAt(sx, sy, 10, 0xFF000000);
    const float nx = 0.6f * std::sin(sx * 0.21f + sy * 0.05f);
    const float ny = 0.6f * std::cos(sy * 0.17f);
    const float l = std::sqrt(nx * nx + ny * ny + 1.0f);
    v.nx = nx / l;
    v.ny = ny / l;
    v.nz = -1.0f / l;
    return v;
}

class EngineLights : public EngineGolden {
protected:
    std::vector<Light*> lights;
    std::vector<TransformFrame*> frames;

    void TearDown() override
    {
        renderEngine->currentWorld = nullptr;
        worldGlobalLights = nullptr;
        for (Light* l : lights) {
            pluginRegistryDestructObject(&lightRegistry, l);
            objectUnlinkFromFrame(&l->object);
            std::free(l);
        }
        for (TransformFrame* f : frames)
            frameDestroy(f);
        EngineGolden::TearDown();
    }

    // A global light of the world, shining along `at`.
    Light* addLight(std::uint8_t kind, ColourReal colour, Vector3 at = {0, 0, 1})
    {
        auto* light = static_cast<Light*>(std::calloc(1, static_cast<std::size_t>(lightRegistry.size)));
        light->object.type = lightObjectType;
        light->object.subtype = kind;
        light->object.flags = lightLightsAtomics | lightLightsWorld;
        light->object.link.next = light->object.link.prev = &light->object.link;
        light->colour = colour;
        EXPECT_NE(pluginRegistryConstructObject(&lightRegistry, light), nullptr);
        TransformFrame* frame = frameCreate();
        const float l = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
        at = {at.x / l, at.y / l, at.z / l};
        const Vector3 up = std::fabs(at.y) > 0.9f ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
        Matrix m{};
        m.at = at;
        m.right = {up.y * at.z - up.z * at.y, up.z * at.x - up.x * at.z, up.x * at.y - up.y * at.x};
        const float r = std::sqrt(m.right.x * m.right.x + m.right.y * m.right.y + m.right.z * m.right.z);
        m.right = {m.right.x / r, m.right.y / r, m.right.z / r};
        m.up = {at.y * m.right.z - at.z * m.right.y, at.z * m.right.x - at.x * m.right.z,
                at.x * m.right.y - at.y * m.right.x};
        frameTransform(frame, &m, matrixCombineReplace);
        objectSetParentFrame(&light->object, frame);
        if (lights.empty())
            globalLights.next = globalLights.prev = &globalLights;
        light->worldLink.prev = globalLights.prev;
        light->worldLink.next = &globalLights;
        globalLights.prev->next = &light->worldLink;
        globalLights.prev = &light->worldLink;
        lights.push_back(light);
        frames.push_back(frame);
        return light;
    }
};

TEST_F(EngineLights, DirectionalAndAmbientLightOnAGrid)
{
    const ColourReal sunColour{1.0f, 0.9f, 0.8f, 1.0f};
    const Vector3 sunAt{0.3f, -0.4f, 1.0f};
    const ColourReal skyColour{0.15f, 0.2f, 0.3f, 1.0f};
    addLight(lightDirectional, sunColour, sunAt);
    addLight(lightAmbient, skyColour);
    worldGlobalLights = testWorldLights;
    int world = 0;
    renderEngine->currentWorld = reinterpret_cast<SceneWorld*>(&world);

    cameraSetNearPlane(camera, 1.0f);
    cameraSetFarPlane(camera, 100.0f);
    clear(camera, 0, 0, 0);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    ASSERT_TRUE(d3d8LightsSetWorldLights(lightLightsAtomics));
    d3d8LightsApply(true);

    // Left: a material from a colour; right: the surface's own factors.
    const ColourRGBA paint{0xCC, 0x99, 0x66, 0xFF};
    const SurfaceProperties surfaces[2] = {{1.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 0.7f}};
    for (int half = 0; half < 2; ++half) {
        ASSERT_TRUE(d3d8SetSurfaceMaterial(half == 0 ? &paint : nullptr, &surfaces[half], half == 0));
        std::vector<Im3dVertex> grid;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 4; ++c) {
                const float x = 32.0f * half + 8.0f * c;
                const float y = 8.0f * r;
                const Im3dVertex a = bumpy(x, y), b = bumpy(x + 8, y), d = bumpy(x, y + 8), e = bumpy(x + 8, y + 8);
                grid.insert(grid.end(), {a, d, b, b, d, e});
            }
        IDirect3DVertexBuffer8* buffer = nullptr;
        BYTE* locked = nullptr;
        UINT base = 0;
        const UINT count = static_cast<UINT>(grid.size());
        ASSERT_TRUE(d3d8DynamicVertexBufferLock(sizeof(Im3dVertex), count, &buffer, &locked, &base));
        std::memcpy(locked, grid.data(), grid.size() * sizeof(Im3dVertex));
        ASSERT_TRUE(d3d8VertexBufferUnlock(buffer));
        ASSERT_TRUE(d3d8SetVertexShader(litFormat));
        ASSERT_TRUE(d3d8SetPixelShader(0));
        ASSERT_TRUE(d3d8SetStreamSource(0, buffer, sizeof(Im3dVertex)));
        ASSERT_TRUE(d3d8SetWorldTransform(nullptr));
        ASSERT_TRUE(d3d8DrawPrimitive(D3DPT_TRIANGLELIST, base, count));
    }
    d3d8LightsApply(false);
    ASSERT_NE(cameraFinishRender(camera), nullptr);

    // At a vertex's own pixel the colour is the vertex's: the material's
    // ambient (the lights' ambient sum times the device's white ambient)
    // plus its diffuse times the sun's colour times N.L.
    const Picture p = readBack();
    const float l = std::sqrt(sunAt.x * sunAt.x + sunAt.y * sunAt.y + sunAt.z * sunAt.z);
    const float toSun[3] = {-sunAt.x / l, -sunAt.y / l, -sunAt.z / l};
    const float sun[3] = {sunColour.red, sunColour.green, sunColour.blue};
    const float sky[3] = {skyColour.red, skyColour.green, skyColour.blue};
    const float paintRgb[3] = {0xCC / 255.0f, 0x99 / 255.0f, 0x66 / 255.0f};
    for (int half = 0; half < 2; ++half)
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 4; ++c) {
                const float x = 32.0f * half + 8.0f * c;
                const float y = 8.0f * r;
                const Im3dVertex v = bumpy(x, y);
                const float ndotl = std::max(0.0f, v.nx * toSun[0] + v.ny * toSun[1] + v.nz * toSun[2]);
                int e[3];
                for (int k = 0; k < 3; ++k) {
                    const float base = half == 0 ? paintRgb[k] : 1.0f;
                    const float ambient = base * sky[k] * surfaces[half].ambient;
                    const float diffuse = base * surfaces[half].diffuse;
                    e[k] = channel(ambient + diffuse * sun[k] * ndotl);
                }
                const Pixel q = p.at(static_cast<unsigned>(x), static_cast<unsigned>(y));
                EXPECT_TRUE(near(q, e[0], e[1], e[2], 2)) << "half " << half << " at " << c << "," << r << ": "
                                                          << text(q);
            }
    expectGolden("engine_lights", p);
}

// ---- texture stages ------------------------------------------------------------------------

TEST_F(EngineGolden, TwoTextureStagesCombine)
{
    auto base = [](int x, int y) {
        return 0xFF000000u | std::uint32_t(x * 16 + 8) << 16 | std::uint32_t(y * 12 + 40) << 8 | 160u;
    };
    auto detail = [](int x, int y) {
        return std::uint32_t(x * 17) << 24 | std::uint32_t(255 - y * 16) << 16 | 200u << 8 | std::uint32_t(x * 16);
    };
    const std::uint32_t nearestClamp = textureFilterNearest | textureAddressClamp << 8 | textureAddressClamp << 12;
    Texture* t0 = makeTexture(16, 16, reRASTERFORMAT888, base, nearestClamp);
    Texture* t1 = makeTexture(16, 16, reRASTERFORMAT8888, detail, nearestClamp);
    ASSERT_NE(t0, nullptr);
    ASSERT_NE(t1, nullptr);

    clear(camera, 0, 0, 0);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    // Binding gives stage 1 the engine's modulate of texture and current;
    // the other operations are set through the cache.
    ASSERT_TRUE(d3d8SetTexture(t0, 0));
    ASSERT_TRUE(d3d8SetTexture(t1, 1));
    ASSERT_TRUE(d3d8TextureStageStateSet(1, D3DTSS_TEXCOORDINDEX, 0));
    ASSERT_TRUE(d3d8RenderStateSet(D3DRS_TEXTUREFACTOR, 0xFF402010));
    struct Case {
        DWORD op;
        DWORD arg0;
    };
    const Case cases[4] = {{D3DTOP_MODULATE, D3DTA_CURRENT},
                           {D3DTOP_MODULATE2X, D3DTA_CURRENT},
                           {D3DTOP_BLENDTEXTUREALPHA, D3DTA_CURRENT},
                           {D3DTOP_MULTIPLYADD, D3DTA_TFACTOR}};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            ASSERT_TRUE(d3d8TextureStageStateSet(1, D3DTSS_COLOROP, cases[i].op));
            ASSERT_TRUE(d3d8TextureStageStateSet(1, D3DTSS_COLORARG0, cases[i].arg0));
        }
        const float x = 8.0f + 32 * (i % 2);
        const float y = 8.0f + 32 * (i / 2);
        ASSERT_TRUE(texturedQuad(x, y, x + 16, y + 16, 16, 16));
    }
    ASSERT_TRUE(d3d8SetTexture(nullptr, 1));
    ASSERT_TRUE(d3d8SetTexture(nullptr, 0));
    ASSERT_NE(cameraFinishRender(camera), nullptr);

    const Picture p = readBack();
    const float factor[3] = {0x40 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f};
    for (int i = 0; i < 4; ++i) {
        int off = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const std::uint32_t a = base(x, y);
                const std::uint32_t b = detail(x, y);
                const float ta = (b >> 24) / 255.0f;
                int e[3];
                for (int k = 0; k < 3; ++k) {
                    const float fa = ((a >> (16 - 8 * k)) & 0xFF) / 255.0f;
                    const float fb = ((b >> (16 - 8 * k)) & 0xFF) / 255.0f;
                    switch (i) {
                    case 0:
                        e[k] = channel(fb * fa);
                        break;
                    case 1:
                        e[k] = channel(2 * fb * fa);
                        break;
                    case 2:
                        e[k] = channel(fb * ta + fa * (1 - ta));
                        break;
                    default:
                        e[k] = channel(factor[k] + fb * fa);
                        break;
                    }
                }
                const Pixel q = p.at(static_cast<unsigned>(8 + 32 * (i % 2) + x),
                                     static_cast<unsigned>(8 + 32 * (i / 2) + y));
                if (!near(q, e[0], e[1], e[2], 2))
                    ++off;
            }
        EXPECT_EQ(off, 0) << "case " << i;
    }
    expectGolden("engine_two_stages", p);
    textureRelease(t0);
    textureRelease(t1);
}

}  // namespace
