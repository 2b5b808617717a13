// The engine started on the Direct3D 8 driver over FakeDevice with a main
// camera (near plane 0.1) and an open scene, for the game's 2D drawing. Also
// a test font: every printable code 10 pixels apart, glyphs 8 x 20 drawn one
// pixel right of the pen, each with its own texture rectangle.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "../../engine/d3d8_fixture.h"
#include "view/camera/cameras.h"
#include "kit/draw2d/fonts.h"
#include "frame/startup.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "engine/core/im2d.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_renderstate.h"

// A draw as the device read it, as 2D vertices.
inline std::vector<Im2DVertex> drawnVertices(const FakeDraw& draw)
{
    std::vector<Im2DVertex> v(draw.vertices.size() / sizeof(Im2DVertex));
    if (!v.empty())
        std::memcpy(v.data(), draw.vertices.data(), v.size() * sizeof(Im2DVertex));
    return v;
}

struct TestFont {
    std::array<GlyphRecord, glyphTableSize> records{};
    std::array<GlyphRecord*, glyphTableSize> table{};

    // Codes 32..126 and 200 get records; every other code is left out
    // (null), as a font without that glyph.
    TestFont()
    {
        records[0] = {10, 10, 20, 0, 0.0f, 0.0f, 0.0625f, 0.125f, 0, {}};
        table[0] = &records[0];
        auto add = [&](int code) {
            const float u = static_cast<float>(code % 16) / 16.0f;
            const float v = static_cast<float>(code / 16 % 8) / 8.0f;
            records[code] = {10, 8, 20, 0, u, v, u + 0.05f, v + 0.125f, 1, {}};
            table[code] = &records[code];
        };
        for (int c = 32; c < 127; ++c)
            add(c);
        add(200);
        records[' '].width = 3;
    }
};

class Draw2dTest : public D3d8Test {
protected:
    Camera* camera = nullptr;
    Texture* fontTexture = nullptr;
    TestFont font;

    void SetUp() override
    {
        D3d8Test::SetUp();
        ASSERT_TRUE(start());
        ASSERT_TRUE(d3d8BeginScene());
        camera = makeCamera();
        ASSERT_NE(camera, nullptr);
        cameraSetNearPlane(camera, 0.1f);
        mainCamera = camera;
        currentCameraSlot = 0;
        cameraSlots[0].camera = nullptr;
        cameraNearDistance = 0.025f;
        screenWidth = 640;
        screenHeight = 480;
        fontTexture = makeTexture(256, 128);
        ASSERT_NE(fontTexture, nullptr);
        fontTextures[0] = fontTexture;
        fontTextures[1] = nullptr;
        fontGlyphTables[0] = font.table.data();
        fontGlyphTables[1] = nullptr;
        textResetState();
        // The reset leaves these as the last user set them.
        textClearHighlight();
        textSetClipFade(0.0f);
        textSetFont(0);
        fake.clearDraws();
    }

    void TearDown() override
    {
        if (d3d8Device && d3d8State.sceneOpen) {
            d3d8Device->EndScene();
            d3d8State.sceneOpen = false;
        }
        fontTextures[0] = nullptr;
        fontGlyphTables[0] = nullptr;
        textResetState();
        if (fontTexture)
            textureRelease(fontTexture);
        mainCamera = nullptr;
        destroyCamera(camera);
        D3d8Test::TearDown();
    }

    static Texture* makeTexture(std::int32_t w, std::int32_t h)
    {
        Raster* raster = rasterCreate(w, h, 0, reRASTERTYPETEXTURE | reRASTERFORMAT8888);
        return raster ? textureCreate(raster) : nullptr;
    }

    static std::uint32_t engineState(std::int32_t id)
    {
        std::uint32_t value = 0;
        renderEngine->device.renderStateGet(id, &value);
        return value;
    }

    static Raster* engineRaster()
    {
        Raster* raster = nullptr;
        renderEngine->device.renderStateGet(reRENDERSTATETEXTURERASTER, &raster);
        return raster;
    }

    std::vector<Im2DVertex> lastDraw() const
    {
        return fake.draws().empty() ? std::vector<Im2DVertex>{} : drawnVertices(fake.draws().back());
    }
};
