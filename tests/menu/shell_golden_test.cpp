// Golden pictures of the shell pages on the OpenGL device, with our own menu
// art and fonts as the content generator makes them: the title page, the main
// menu, the options menu and its general, graphics and player pages, and the
// key mappings. Videos are off (their frames follow the clock), so the panels
// show what lies behind them.
#include <gtest/gtest.h>

#include "menu_page_golden.h"
#include "view/camera/cameras.h"
#include "kit/engine/engine_files.h"
#include "kit/draw2d/fonts.h"
#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/input/input_devices.h"
#include "frame/level_transition.h"
#include "kit/draw2d/screens.h"
#include "kit/draw2d/sprites.h"
#include "frame/startup.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "contentgen/content.h"
#include "contentgen/generators.h"
#include "menu/menu.h"
#include "frame/sets/menu_sets.h"
#include "objects/objects.h"
#include "objects/video_panel.h"
#include "online/net_lobby.h"
#include "support/golden.h"
#include "support/temp_dir.h"

namespace {

class ShellGolden : public MenuPageGoldenTest {
protected:
    void generate(contentgen::Context& context) override
    {
        contentgen::generateMenuPageArt(context);
        contentgen::generateHudArt(context);
    }

    void setUpPage() override
    {
        resolutionIndex = 0;
        frameTime = frameTimeRaw = 1.0f / 60.0f;
        gameTimeMs = 1000;
        levelNumber = 0;
        frontEndReturnPoint = 0;
        netOnline = 0;
        menuIntroFlag = 1;
        videoDisabled = 1;
        for (int font = 0; font < 2; ++font)
            fontGlyphTables[font] = fontGlyphTable(font);
        textResetState();
        optionsRecordDefaults(&optionsRecord);
        // The keyboard names the key bindings.
        ASSERT_TRUE(inputCreateDevices());
        menuSoundObject = nullptr;
        menu = menuBuildSetWith(menuBuildMainSet);
        ASSERT_NE(menu, nullptr);
        run(60);
    }

    void tearDownPage() override
    {
        if (menuScrollArrowTexture)
            textureRelease(menuScrollArrowTexture);
        menuScrollArrowTexture = nullptr;
        inputDeviceRelease(&joystickDevice);
        inputDeviceRelease(&mouseDevice);
        inputDeviceRelease(&keyboardDevice);
        inputReleaseDirectInput();
        videoDisabled = 0;
    }

    // Black behind the pages, as the game clears; filtered; no text batch.
    MenuPageLook look() const override { return {0, 0, 0, textureFilterLinear, false}; }

    // The focus put on an item, then the time for its page to open.
    void goTo(std::uint32_t id)
    {
        MenuItem* item = menuFindItem(id);
        ASSERT_NE(item, nullptr) << std::hex << id;
        menuGoToItem(item);
        run(90);
        ASSERT_EQ(menu->focused->page->state, menuPageActive);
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
            run(50);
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
