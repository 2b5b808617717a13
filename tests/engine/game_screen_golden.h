// The game's screen on the OpenGL engine fixture: a 640 x 480 window whose
// camera is the game's main camera, and textures the test makes that go with
// the fixture. Shared by the golden pictures of the HUD and the menu pages.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "contentgen/picture.h"
#include "gl_engine_fixture.h"

class GameScreenGoldenTest : public GlEngineTest {
protected:
    static constexpr std::int32_t screenW = 640;
    static constexpr std::int32_t screenH = 480;

    std::int32_t windowWidth() const override { return screenW; }
    std::int32_t windowHeight() const override { return screenH; }

    void SetUp() override;
    void TearDown() override;

    // What a test adds once the screen stands (not run when that failed),
    // and undoes before the textures and the screen go.
    virtual void setUpScreen() {}
    virtual void tearDownScreen() {}

    // A texture released with the fixture; put in the sprite slot when one
    // is given.
    Texture* make(std::int32_t slot, std::int32_t w, std::int32_t h,
                  const std::function<std::uint32_t(int, int)>& fill);
    Texture* fromPicture(const contentgen::Picture& p);
    // The generator's two font sheets with the game's glyph tables.
    void useFontSheets();

    // Cleared to the colour, culling set, draw() between the camera's begin
    // and end; what came out.
    Picture renderScreen(std::uint8_t r, std::uint8_t g, std::uint8_t b, const std::function<void()>& draw);

private:
    std::vector<Texture*> made;
};
