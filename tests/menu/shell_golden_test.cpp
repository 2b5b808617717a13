// Golden pictures of the shell pages on the OpenGL device, with our own menu
// art and fonts as the content generator makes them: the title page, the main
// menu, the options menu and its general, graphics and player pages, and the
// key mappings. Videos are off (their frames follow the clock), so the panels
// show what lies behind them.
#include <gtest/gtest.h>

#include "../engine/gl_engine_fixture.h"
#include "app/camera/cameras.h"
#include "app/engine/engine_files.h"
#include "app/draw2d/fonts.h"
#include "app/frame/game_frame.h"
#include "app/input/input_bindings.h"
#include "app/input/input_devices.h"
#include "app/frame/level_transition.h"
#include "app/draw2d/screens.h"
#include "app/draw2d/sprites.h"
#include "app/frame/startup.h"
#include "app/draw2d/text.h"
#include "app/frame/window.h"
#include "career/front_end_state.h"
#include "career/options_record.h"
#include "contentgen/content.h"
#include "contentgen/generators.h"
#include "menu/menu.h"
#include "menu/pages/menu_pages.h"
#include "objects/objects.h"
#include "objects/video_panel.h"
#include "online/net_lobby.h"
#include "support/golden.h"
#include "support/temp_dir.h"

namespace {

constexpr std::int32_t width = 640;
constexpr std::int32_t height = 480;

class ShellGolden : public GlEngineTest {
protected:
    TempDir game{true};
    MenuObject* menu = nullptr;

    std::int32_t windowWidth() const override { return width; }
    std::int32_t windowHeight() const override { return height; }

    void SetUp() override
    {
        GlEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        contentgen::Output out(game.path());
        contentgen::Context context{ZEPT_CONTENT_DIR, out};
        contentgen::generateMenuArt(context);
        contentgen::generateMenuPageArt(context);
        contentgen::generateFontSheets(context);
        contentgen::generateHudArt(context);
        ASSERT_EQ(fileSystemInstallGame(), 1);

        cameraSetNearPlane(camera, 0.1f);
        mainCamera = camera;
        currentCameraSlot = 0;
        cameraSlots[0].camera = nullptr;
        screenWidth = width;
        screenHeight = height;
        fullScreen = 1;
        resolutionIndex = 0;
        frameTime = frameTimeRaw = 1.0f / 60.0f;
        gameTimeMs = 1000;
        levelNumber = 0;
        frontEndReturnPoint = 0;
        netOnline = 0;
        menuIntroFlag = 1;
        videoDisabled = 1;
        mainLoadMenuArt();
        for (int font = 0; font < 2; ++font)
            fontGlyphTables[font] = fontGlyphTable(font);
        textResetState();
        objectPoolInit();
        menuRegisterHandlers();
        optionsRecordDefaults(&optionsRecord);
        // The keyboard names the key bindings.
        ASSERT_TRUE(inputCreateDevices());
        menuSoundObject = nullptr;
        msgBoxReset();
        menuClearPrompts();
        inputSetMousePosition(-50, -50);
        menu = menuBuildSetWith(menuBuildMainSet);
        ASSERT_NE(menu, nullptr);
        frames(60);
    }

    void TearDown() override
    {
        if (menu && menu->object) {
            objectDestroy(menu->object);
            objectReclaimDead();
        }
        objectPoolInit();
        msgBoxReset();
        menuClearPrompts();
        menuReleaseTextureSlots();
        mainReleaseMenuArt();
        for (Texture*& slot : spriteSlots)
            slot = nullptr;
        if (menuScrollArrowTexture)
            textureRelease(menuScrollArrowTexture);
        menuScrollArrowTexture = nullptr;
        textResetState();
        inputDeviceRelease(&joystickDevice);
        inputDeviceRelease(&mouseDevice);
        inputDeviceRelease(&keyboardDevice);
        inputReleaseDirectInput();
        videoDisabled = 0;
        mainCamera = nullptr;
        screenWidth = 640;
        screenHeight = 480;
        fileSystemRemoveGame();
        GlEngineTest::TearDown();
    }

    void frames(std::int32_t count)
    {
        for (std::int32_t i = 0; i < count; ++i) {
            menuObjCode(menu->object);
            ++frameCounter;
        }
    }

    // The focus put on an item, then the time for its page to open.
    void goTo(std::uint32_t id)
    {
        MenuItem* item = menuFindItem(id);
        ASSERT_NE(item, nullptr) << std::hex << id;
        menuGoToItem(item);
        frames(90);
        ASSERT_EQ(menu->focused->page->state, menuPageActive);
    }

    Picture render()
    {
        clear(camera, 0, 0, 0);
        EXPECT_NE(cameraStartRender(camera), nullptr);
        EXPECT_TRUE(state(reRENDERSTATECULLMODE, 1));
        EXPECT_TRUE(state(reRENDERSTATETEXTUREFILTER, textureFilterLinear));
        EXPECT_TRUE(state(reRENDERSTATESRCBLEND, 5));
        EXPECT_TRUE(state(reRENDERSTATEDESTBLEND, 6));
        objectSetRenderList(menu->object, 5);
        menuRender(menu->object);
        menuRender(menu->object);
        EXPECT_NE(cameraFinishRender(camera), nullptr);
        return readBack();
    }
};

TEST_F(ShellGolden, TheTitlePage)
{
    const Picture p = render();
    EXPECT_TRUE(matchesGolden("menu_title", p.width, p.height, p.rgba, 2, 40));
}

TEST_F(ShellGolden, TheMainMenu)
{
    goTo(0xABDA18);
    const Picture p = render();
    EXPECT_TRUE(matchesGolden("menu_main", p.width, p.height, p.rgba, 2, 40));
}

TEST_F(ShellGolden, TheOptionsPagesKeyMappingsAndCredits)
{
    struct Case {
        std::uint32_t item;
        const char* golden;
    } cases[] = {
        {0xABDA29, "menu_options"},
        {0xABDA4E, "menu_options_general"},
        {0xABDA84, "menu_options_graphics"},
        {0xABDA4C, "menu_options_player"},
        {0xABDAE0, "menu_key_mappings"},
        {0xABDA5F, "menu_credits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        optionsRowIndex = 0;  // as the options page's buttons leave it
        goTo(c.item);
        if (c.item == 0xABDA5F) {
            // The credits crawl up from below their box.
            frameTime = frameTimeRaw = 0.5f;
            frames(50);
            frameTime = frameTimeRaw = 1.0f / 60.0f;
        }
        const Picture p = render();
        EXPECT_TRUE(matchesGolden(c.golden, p.width, p.height, p.rgba, 2, 40));
    }
}

}  // namespace

namespace {

// The roll reads its text from the game directory (the name's case does not
// matter there) and draws it rising over the menu background.
TEST_F(ShellGolden, TheCreditsRoll)
{
    EXPECT_EQ(menuReadTextFile("SCRIPTS/NO-SUCH-FILE.TXT", -1, 0), nullptr);
    GenObject* object = menuReadTextFile("SCRIPTS/CREDITS.TXT", -1, 7);
    ASSERT_NE(object, nullptr);
    auto* roll = static_cast<CreditsRoll*>(object->data);
    EXPECT_STREQ(roll->lines[0], "#ZEPT");
    EXPECT_GT(roll->lineCount, 20);
    EXPECT_EQ(roll->callerWord, 7);
    EXPECT_EQ(object->drawRoutine, creditsDraw);
    roll->scroll = 420;

    clear(camera, 0, 0, 0);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    ASSERT_TRUE(state(reRENDERSTATECULLMODE, 1));
    ASSERT_TRUE(state(reRENDERSTATESRCBLEND, 5));
    ASSERT_TRUE(state(reRENDERSTATEDESTBLEND, 6));
    creditsDraw(object);
    ASSERT_NE(cameraFinishRender(camera), nullptr);
    const Picture p = readBack();
    EXPECT_EQ(roll->scroll, 421);
    EXPECT_TRUE(matchesGolden("menu_credits_roll", p.width, p.height, p.rgba, 2, 40));
    objectDestroy(object);
    objectReclaimDead();
}

}  // namespace
