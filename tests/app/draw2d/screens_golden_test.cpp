// Golden pictures on the OpenGL device: the loading screen of a track, with
// the content generator's own logo model and loading picture, and a menu
// video panel showing a known frame of a fixture video.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "../../engine/gl_engine_fixture.h"
#include "view/camera/cameras.h"
#include "kit/engine/engine_files.h"
#include "frame/level_transition.h"
#include "kit/draw2d/screens.h"
#include "kit/loop/window.h"
#include "contentgen/loading.h"
#include "engine/world/world_attach.h"
#include "menu/menu.h"
#include "objects/objects.h"
#include "menu/video_panel_item.h"
#include "png/png_file.h"
#include "support/golden.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/video_fixture.h"

namespace {

constexpr std::int32_t width = 320;
constexpr std::int32_t height = 240;

class ScreensGolden : public GlEngineTest {
protected:
    TempDir game{true};

    bool attachPlugins() override { return worldPluginAttach(); }
    std::int32_t windowWidth() const override { return width; }
    std::int32_t windowHeight() const override { return height; }

    void SetUp() override
    {
        GlEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(fileSystemInstallGame(), 1);
        cameraSetNearPlane(camera, 0.1f);
        mainCamera = camera;
        currentCameraSlot = 0;
        cameraSlots[0].camera = nullptr;
        screenWidth = width;
        screenHeight = height;
        ManualClock::reset(1000);
        win32SetTimeSource(&manualClockSource);
    }

    void TearDown() override
    {
        win32SetTimeSource(nullptr);
        mainCamera = nullptr;
        screenWidth = 640;
        screenHeight = 480;
        levelNumber = 0;
        fileSystemRemoveGame();
        GlEngineTest::TearDown();
    }

    void put(const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(game.file(path)).parent_path());
        std::ofstream(game.file(path), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

// Arizona by day (level 5): the track's picture with the logo turning in its
// window, three draws in.
TEST_F(ScreensGolden, LoadingScreenOfATrack)
{
    contentgen::Track arizona;
    arizona.key = "arizona";
    arizona.number = 3;
    arizona.soil = {192, 154, 104};
    arizona.asphalt = {85, 82, 78};
    arizona.wall = {232, 224, 208};
    arizona.stripe = {208, 112, 32};
    const contentgen::Picture picture = contentgen::paintLoadingPicture(3, &arizona);
    std::string why;
    const std::string picturePath = contentgen::loadingPicturePath(3);
    std::filesystem::create_directories(game.file("art/menus"));
    ASSERT_TRUE(pngWriteRgba(game.file(picturePath), static_cast<unsigned>(picture.width),
                             static_cast<unsigned>(picture.height), picture.bytes(), &why))
        << why;
    put("art/menus/logo.dff", contentgen::clumpBytes(contentgen::loadingLogo(), false));

    levelNumber = 5;
    loadingScreenShown = 0;
    loadingScreenShow();
    ASSERT_NE(loadingScreen.picture, nullptr);
    ASSERT_NE(loadingScreen.logoAtomic, nullptr);
    ASSERT_NE(loadingScreen.camera, nullptr);
    // Drawn into a texture from here on: what a present leaves in the back
    // buffer cannot be read back.
    Raster* screen = loadingScreen.camera->frameBuffer;
    Raster* target = rasterCreate(width, height, 0, reRASTERTYPECAMERATEXTURE);
    ASSERT_NE(target, nullptr);
    loadingScreen.camera->frameBuffer = target;
    loadingScreenDraw();
    loadingScreenDraw();
    const Picture p = readRaster(target);
    loadingScreen.camera->frameBuffer = screen;
    rasterDestroy(target);
    loadingScreenFree();
    ASSERT_EQ(p.width, static_cast<unsigned>(width));

    // The name band at the top, the sky below it, and the logo's red in the
    // window, where the picture itself is clear.
    EXPECT_TRUE(p.at(20, 30).r < 60 && p.at(20, 30).b < 90) << "the dark band: " << text(p.at(20, 30));
    EXPECT_TRUE(near(p.at(20, 60), 140, 180, 230, 40)) << text(p.at(20, 60));
    int logoRed = 0;
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x) {
            const double dx = x - 0.15 * width, dy = y - 0.665 * height;
            const Pixel c = p.at(x, y);
            if (dx * dx + dy * dy < 0.15 * height * 0.15 * height && c.r > 100 && c.g < 80)
                ++logoRed;
        }
    EXPECT_GT(logoRed, 200) << "the logo shows through its window";
    EXPECT_TRUE(matchesGolden("app_loading_screen", p.width, p.height, p.rgba, 3, 40));
}

// A panel of the title video at the screen's centre, 200 x 150, after two
// frames: it shows the fixture's second frame, green over black.
TEST_F(ScreensGolden, VideoPanelShowsItsFrame)
{
    std::string why;
    std::filesystem::create_directories(game.file("videos"));
    ASSERT_TRUE(writeFixtureVideo(game.file("videos/TITLE.BIK"), 64, 48, 4, 10, false, &why)) << why;
    objectPoolInit();
    auto menu = std::make_unique<MenuObject>();
    MenuPage page{};
    page.owner = menu.get();
    page.state = menuPageActive;
    MenuItem item{};
    item.page = &page;
    item.x = width / 2.0f;
    item.y = height / 2.0f;
    item.z = 0.5f;
    item.colour = {255, 255, 255, 255};
    item.typeData = videoPanelCreate(2, 200, 150, 0);
    MenuTask* task = videoObjectAttach(&item);
    ASSERT_NE(task, nullptr);
    task->update(task, nullptr);
    ManualClock::ms += 100;
    task->update(task, nullptr);

    clear(camera, 40, 40, 60);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    // As the menu render sets up its 2D pass.
    ASSERT_TRUE(state(reRENDERSTATECULLMODE, 1));
    task->draw(task);
    ASSERT_NE(cameraFinishRender(camera), nullptr);
    const Picture p = readBack();
    videoPanelRelease(&item);
    std::free(item.typeData);
    objectPoolInit();

    EXPECT_TRUE(near(p.at(10, 10), 40, 40, 60)) << text(p.at(10, 10));
    EXPECT_TRUE(near(p.at(160, 80), 32, 224, 32, 14)) << text(p.at(160, 80));
    EXPECT_TRUE(near(p.at(160, 170), 0, 0, 0, 14)) << text(p.at(160, 170));
    EXPECT_TRUE(near(p.at(56, 120), 40, 40, 60)) << "left of the panel " << text(p.at(56, 120));
    EXPECT_FALSE(near(p.at(64, 120), 40, 40, 60)) << "the panel's left edge " << text(p.at(64, 120));
    EXPECT_TRUE(matchesGolden("app_video_panel", p.width, p.height, p.rgba, 3, 20));
}

}  // namespace
