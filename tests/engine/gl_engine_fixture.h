// The engine started on its Direct3D 8 driver over the OpenGL device, on a
// small hidden window, with a camera whose frame-buffer and depth rasters
// cover the window. Tests draw through the engine's own calls (camera begin
// and end, immediate modes, the render-state cache, device calls) and read
// back what the device holds.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/im2d.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_lights.h"
#include "engine/d3d8/d3d8_raster.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "engine/imageio/png_reader.h"
#include "platform/d3d8/gl_device.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"
#include "test_device.h"
#include "test_files.h"

struct Pixel {
    int r, g, b, a;
};

inline bool near(const Pixel& p, int r, int g, int b, int tolerance = 1)
{
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

inline std::string text(const Pixel& p)
{
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
}

// A value 0..1 as the 8-bit channel it should land on.
inline int channel(float v)
{
    return static_cast<int>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
}

// RGBA bytes, rows top-down.
struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgba;

    Pixel at(unsigned x, unsigned y) const
    {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

class GlEngineTest : public ::testing::Test {
protected:
    static constexpr std::int32_t size = 64;

    HWND window = nullptr;
    Camera* camera = nullptr;

    // What is attached beyond the driver (the world library attaches the
    // driver's light extension itself), and the window's size.
    virtual bool attachPlugins() { return d3d8LightPluginAttach(); }
    virtual std::int32_t windowWidth() const { return size; }
    virtual std::int32_t windowHeight() const { return size; }

    void SetUp() override
    {
        testEngineShutdown();
        ASSERT_TRUE(win32VideoStart());
        glDeviceInstall();
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "ZeptEngineGolden";
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        window = CreateWindowExA(0, "ZeptEngineGolden", "engine", WS_POPUP, 0, 0, windowWidth(), windowHeight(),
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        d3d8DriverInstall();
        ASSERT_TRUE(renderEngineInitialise(nullptr, 0, 0x100000));
        ASSERT_TRUE(attachPlugins());
        RenderEngineOpenParams params{window};
        ASSERT_TRUE(renderEngineOpen(&params));
        ASSERT_TRUE(renderEngineStart());
        ASSERT_TRUE(testFilesInstall());
        ASSERT_TRUE(imageRegisterFormat("png", imageReadPng, nullptr));
        ASSERT_TRUE(d3d8LightsOpen());
        camera = makeCamera(windowWidth(), windowHeight());
        ASSERT_NE(camera, nullptr);
    }

    void TearDown() override
    {
        destroyCamera(camera);
        camera = nullptr;
        d3d8LightsClose();
        testFilesRemove();
        testEngineShutdown();
        renderEngineSetDriver(nullptr);
        if (window)
            DestroyWindow(window);
        UnregisterClassA("ZeptEngineGolden", nullptr);
        glDeviceUninstall();
    }

    // A camera on a frame of its own at the origin looking along +z, with
    // colour and depth rasters of the given type and size.
    static Camera* makeCamera(std::int32_t width, std::int32_t height, std::uint32_t type = reRASTERTYPECAMERA)
    {
        Camera* c = cameraObjectCreate();
        TransformFrame* frame = frameCreate();
        if (!c || !frame)
            return nullptr;
        cameraSetFrame(c, frame);
        c->frameBuffer = rasterCreate(width, height, 0, type);
        c->depthBuffer = rasterCreate(width, height, 0, reRASTERTYPEZBUFFER);
        if (!c->frameBuffer || !c->depthBuffer) {
            destroyCamera(c);
            return nullptr;
        }
        return c;
    }

    static void destroyCamera(Camera* c)
    {
        if (!c)
            return;
        if (c->frameBuffer)
            rasterDestroy(c->frameBuffer);
        if (c->depthBuffer)
            rasterDestroy(c->depthBuffer);
        TransformFrame* frame = c->object.parent;
        cameraObjectDestroy(c);
        if (frame)
            frameDestroy(frame);
    }

    // What the device's current render target holds.
    static Picture readBack()
    {
        Picture p;
        UINT w = 0, h = 0;
        EXPECT_TRUE(glDeviceReadRenderTarget(d3d8Device, p.rgba, w, h));
        p.width = w;
        p.height = h;
        return p;
    }

    // Level 0 of a texture or camera-texture raster.
    static Picture readRaster(Raster* raster)
    {
        Picture p;
        const D3d8RasterExtension* ext = d3d8RasterExt(rasterGetTop(raster));
        if (!ext || !ext->texture)
            return p;
        IDirect3DSurface8* level = nullptr;
        static_cast<IDirect3DTexture8*>(ext->texture)->GetSurfaceLevel(0, &level);
        UINT w = 0, h = 0;
        EXPECT_TRUE(glDeviceReadRgba(level, p.rgba, w, h));
        if (level)
            level->Release();
        p.width = w;
        p.height = h;
        return p;
    }

    static void clear(Camera* c, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                      std::int32_t flags = cameraClearImage | cameraClearZ)
    {
        const ColourRGBA colour{r, g, b, 255};
        ASSERT_NE(cameraClearBuffers(c, &colour, flags), nullptr);
    }

    // A screen rectangle through immediate-mode 2D, as the game draws its
    // sprites: integer corners, z from the device record's near-Z.
    static bool quad2d(float x0, float y0, float x1, float y1, std::uint32_t colour, float u0 = 0, float v0 = 0,
                       float u1 = 1, float v1 = 1, float z = -1.0f)
    {
        if (z < 0)
            z = renderEngine->device.zNear;
        Im2DVertex v[4] = {{x0, y0, z, 1, colour, u0, v0},
                           {x0, y1, z, 1, colour, u0, v1},
                           {x1, y0, z, 1, colour, u1, v0},
                           {x1, y1, z, 1, colour, u1, v1}};
        return renderEngine->device.im2dRenderPrimitive(primitiveTriangleStrip, v, 4);
    }

    // The same with the half-texel offset of a w x h texture.
    static bool texturedQuad(float x0, float y0, float x1, float y1, std::int32_t w, std::int32_t h,
                             std::uint32_t colour = 0xFFFFFFFF)
    {
        const float du = 0.5f / static_cast<float>(w);
        const float dv = 0.5f / static_cast<float>(h);
        return quad2d(x0, y0, x1, y1, colour, du, dv, 1 + du, 1 + dv);
    }

    static bool state(std::int32_t id, std::uint32_t value)
    {
        return renderStateSet(id, renderStateValue(value));
    }

    // A 32-bit image filled per pixel: fill(x, y) gives 0xAARRGGBB.
    static Image* makeImage(std::int32_t w, std::int32_t h, const std::function<std::uint32_t(int, int)>& fill)
    {
        Image* image = imageCreate(w, h, 32);
        if (!image || !imageAllocatePixels(image))
            return nullptr;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint32_t c = fill(x, y);
                std::uint8_t* p = image->pixels + y * image->stride + x * 4;
                p[0] = static_cast<std::uint8_t>(c >> 16);
                p[1] = static_cast<std::uint8_t>(c >> 8);
                p[2] = static_cast<std::uint8_t>(c);
                p[3] = static_cast<std::uint8_t>(c >> 24);
            }
        }
        return image;
    }

    // A texture on a raster of type 4 filled from an image.
    static Texture* makeTexture(std::int32_t w, std::int32_t h, std::uint32_t format,
                                const std::function<std::uint32_t(int, int)>& fill,
                                std::uint32_t filterAddressing = textureDefaultFilterAddressing)
    {
        Image* image = makeImage(w, h, fill);
        if (!image)
            return nullptr;
        Raster* raster = rasterCreate(w, h, 0, reRASTERTYPETEXTURE | format);
        const bool filled = raster && rasterSetImage(raster, image);
        imageDestroy(image);
        if (!filled) {
            if (raster)
                rasterDestroy(raster);
            return nullptr;
        }
        Texture* texture = textureCreate(raster);
        if (texture)
            texture->filterAddressing = filterAddressing;
        return texture;
    }
};
