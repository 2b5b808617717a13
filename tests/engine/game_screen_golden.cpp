/*
 * Puts the game's camera and screen globals on top of the OpenGL engine fixture, so that drawing
 * code can run against a window and its pixels can be read back. The base fixture has to stand
 * first, since its camera becomes the main camera. Textures built here are remembered in one list
 * and released before the engine goes down.
 */
#include "game_screen_golden.h"

#include "view/camera/cameras.h"
#include "kit/draw2d/fonts.h"
#include "kit/draw2d/sprites.h"
#include "frame/startup.h"
#include "kit/loop/window.h"
#include "contentgen/hud_pictures.h"

void GameScreenGoldenTest::SetUp()
{
    GlEngineTest::SetUp();
    // A failed ASSERT in the base only returns from the base's own SetUp, so camera may still be
    // null here.
    if (HasFatalFailure())
        return;
    cameraSetNearPlane(camera, 0.1f);
    mainCamera = camera;
    currentCameraSlot = 0;
    cameraSlots[0].camera = nullptr;
    screenWidth = windowWidth();
    screenHeight = windowHeight();
    fullScreen = 1;
    setUpScreen();
}

void GameScreenGoldenTest::TearDown()
{
    tearDownScreen();
    for (Texture* t : made) {
        if (t)
            textureRelease(t);
    }
    made.clear();
    mainCamera = nullptr;
    screenWidth = screenW;
    screenHeight = screenH;
    GlEngineTest::TearDown();
}

Texture* GameScreenGoldenTest::make(std::int32_t slot, std::int32_t w, std::int32_t h,
                                    const std::function<std::uint32_t(int, int)>& fill)
{
    Texture* t = makeTexture(w, h, reRASTERFORMAT8888, fill);
    // A null from a failed makeTexture is stored too, which is why TearDown tests the entries.
    made.push_back(t);
    if (slot >= 0)
        spriteSlots[slot] = t;
    return t;
}

Texture* GameScreenGoldenTest::fromPicture(const contentgen::Picture& p)
{
    return make(-1, p.width, p.height, [&](int x, int y) {
        const auto& c = p.at(x, y);
        // Packs RGBA bytes as 0xAARRGGBB: {1, 2, 3, 4} becomes 0x04010203.
        return static_cast<std::uint32_t>(c[3]) << 24 | static_cast<std::uint32_t>(c[0]) << 16 |
               static_cast<std::uint32_t>(c[1]) << 8 | c[2];
    });
}

void GameScreenGoldenTest::useFontSheets()
{
    for (int font = 0; font < 2; ++font) {
        fontTextures[font] = fromPicture(contentgen::fontSheetPicture(font));
        fontGlyphTables[font] = fontGlyphTable(font);
    }
}

Picture GameScreenGoldenTest::renderScreen(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                           const std::function<void()>& draw)
{
    clear(camera, r, g, b);
    EXPECT_NE(cameraStartRender(camera), nullptr);
    EXPECT_TRUE(state(reRENDERSTATECULLMODE, 1));
    draw();
    EXPECT_NE(cameraFinishRender(camera), nullptr);
    return readBack();
}
