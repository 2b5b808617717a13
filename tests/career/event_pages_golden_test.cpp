// Golden pictures on the OpenGL device with the art the content generator
// makes: the track details page of a career event, and the event bracket in
// a qualifying round and in the elimination ladder, each over a seeded event.
#include <gtest/gtest.h>

#include <functional>

#include "../engine/gl_engine_fixture.h"
#include "app/cameras.h"
#include "app/engine_files.h"
#include "app/fonts.h"
#include "app/game_frame.h"
#include "app/level_transition.h"
#include "app/random_pool.h"
#include "app/sprites.h"
#include "app/startup.h"
#include "app/text.h"
#include "app/window.h"
#include "car/event/event_ladder.h"
#include "car/setup/level_presets.h"
#include "career/career_record.h"
#include "career/event_pages.h"
#include "career/front_end_state.h"
#include "career/options_record.h"
#include "contentgen/content.h"
#include "contentgen/generators.h"
#include "contentgen/hud_pictures.h"
#include "engine/fs/file_system.h"
#include "engine/plugins/random.h"
#include "menu/menu.h"
#include "objects/objects.h"
#include "support/golden.h"
#include "support/temp_dir.h"

namespace {

constexpr std::int32_t width = 640;
constexpr std::int32_t height = 480;

const char* const genericNames[genericMenuTextureCount] = {
    "xbutton",           "trianglebutton",        "updownarrow",           "leftrightarrow",
    "circlebutton",      "squarebutton",          "selectbutton",          "startbutton",
    "analog_R_button",   "Blank_Button_L",        "Blank_Button_M",        "Blank_Button_R",
    "Blank_Button_Sel_L", "Blank_Button_Sel_M",   "Blank_Button_Sel_R",    "BlankDialogTL",
    "BlankDialogT",      "BlankDialogTR",         "BlankDialogL",          "BlankDialogC",
    "BlankDialogR",      "BlankDialogBL",         "BlankDialogB",          "BlankDialogBR",
    "blank-text-field-L", "blank-text-field-hl-L", "blank-text-field-sel-L", "blank-text-field-C",
    "blank-text-field-hl-C", "blank-text-field-sel-C", "blank-text-field-R", "blank-text-field-hl-R",
    "blank-text-field-sel-R",
};

MenuPage* trackDetailsSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 1))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x07);
    menuBuildTrackDetailsPage(menu, itemIds, 0, 0, 0);
    return &menu->pages[0];
}

MenuPage* bracketSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 1))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x02);
    MenuPage* page = &menu->pages[0];
    menuAllocItems(page, 4);
    MenuItem* driver = menuInitItem(page, 0);
    driver->type = 7;
    menuAddCommand(driver, menuOnEnter, 4, 0.0f, 0.0f);
    menuAddArtItem(page, 1, "event bracket", "event-bracket-header");
    menuBuildEventBracketItem(page, 2);
    page->items[2].hasFocus = 1;
    itemIds[0][2] = menuItemId(0x10);
    menuAddPromptBar(page, 3, 1);
    return page;
}

class EventPagesGolden : public GlEngineTest {
protected:
    std::int32_t windowWidth() const override { return width; }
    std::int32_t windowHeight() const override { return height; }
    bool attachPlugins() override { return d3d8LightPluginAttach() && randomPluginAttach(); }

    void SetUp() override
    {
        GlEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        testFilesRemove();
        ASSERT_EQ(fileSystemManagerOpen(-1), 1);
        ASSERT_EQ(fileSystemInstallGame(), 1);
        cameraSetNearPlane(camera, 0.1f);
        mainCamera = camera;
        currentCameraSlot = 0;
        cameraSlots[0].camera = nullptr;
        screenWidth = width;
        screenHeight = height;
        fullScreen = 1;
        frameTime = frameTimeRaw = 1.0f / 60.0f;
        contentgen::Output out(dir.path());
        contentgen::Context context{ZEPT_CONTENT_DIR, out};
        contentgen::generateFontSheets(context);
        contentgen::generateMenuArt(context);
        contentgen::generateCareerArt(context);
        for (int font = 0; font < 2; ++font) {
            const contentgen::Picture sheet = contentgen::fontSheetPicture(font);
            fontTextures[font] = makeTexture(sheet.width, sheet.height, reRASTERFORMAT8888, [&](int x, int y) {
                const auto& c = sheet.at(x, y);
                return static_cast<std::uint32_t>(c[3]) << 24 | static_cast<std::uint32_t>(c[0]) << 16 |
                       static_cast<std::uint32_t>(c[1]) << 8 | c[2];
            });
            fontGlyphTables[font] = fontGlyphTable(font);
        }
        textResetState();
        textClearHighlight();
        textSetClipFade(0.0f);
        for (std::int32_t i = 0; i < genericMenuTextureCount; ++i)
            genericMenuTextures[i] = menuLoadTexture("art/menus/generic", genericNames[i]);
        menuFillTextureSlots();
        objectPoolInit();
        menuRegisterHandlers();
        msgBoxReset();
        menuClearPrompts();
        inputSetMousePosition(-50, -50);
        ASSERT_EQ(randomPoolInit(randomPoolDefaultSize), 1);
        savedOptions = optionsRecord;
        optionsRecordDefaults(&optionsRecord);
        optionsRecord.difficulty = 1;
        randomPoolReset(314);
        careerRecord = CareerRecord{};
        std::snprintf(careerRecord.playerName, sizeof careerRecord.playerName, "Tess");
        careerRecord.carClass = 0;
        careerResetNew();
        careerRecord.currentEvent = 6;
        gameMode = 3;
        trackNumber = -1;
        levelNumber = 0;
        levelPresetCurrent.levelId = -1;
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
        for (Texture*& t : genericMenuTextures)
            release(t);
        for (Texture*& t : fontTextures)
            release(t);
        for (Texture*& slot : spriteSlots)
            slot = nullptr;
        textResetState();
        optionsRecord = savedOptions;
        careerRecord = CareerRecord{};
        gameMode = 0;
        trackNumber = -1;
        mainCamera = nullptr;
        fileSystemRemoveGame();
        fileSystemManagerClose();
        GlEngineTest::TearDown();
    }

    static void release(Texture*& t)
    {
        if (t)
            textureRelease(t);
        t = nullptr;
    }

    void open(MenuSetBuilder builder)
    {
        menu = menuBuildSetWith(builder);
        ASSERT_NE(menu, nullptr);
        for (std::int32_t i = 0; i < 6; ++i) {
            menuObjCode(menu->object);
            ++frameCounter;
        }
        ASSERT_EQ(menu->pages[0].state, 3);
    }

    Picture render()
    {
        clear(camera, 20, 24, 40);
        EXPECT_NE(cameraStartRender(camera), nullptr);
        EXPECT_TRUE(state(reRENDERSTATECULLMODE, 1));
        EXPECT_TRUE(state(reRENDERSTATETEXTUREFILTER, textureFilterNearest));
        EXPECT_TRUE(state(reRENDERSTATESRCBLEND, 5));
        EXPECT_TRUE(state(reRENDERSTATEDESTBLEND, 6));
        objectSetRenderList(menu->object, 5);
        menuRender(menu->object);
        menuRender(menu->object);
        textBatchFlush();
        EXPECT_NE(cameraFinishRender(camera), nullptr);
        return readBack();
    }

    TempDir dir{true};
    MenuObject* menu = nullptr;
    OptionsRecord savedOptions{};
};

TEST_F(EventPagesGolden, TrackDetailsOfACareerEvent)
{
    open(trackDetailsSet);
    ASSERT_FALSE(HasFatalFailure());
    // Entering built the event and its conditions.
    EXPECT_EQ(currentRound, 0);
    EXPECT_GT(fieldSize, 30);
    const Picture p = render();
    EXPECT_TRUE(matchesGolden("career_track_details", p.width, p.height, p.rgba, 2, 64));
}

TEST_F(EventPagesGolden, TheBracketInQualifyingAndInTheLadder)
{
    eventBuildLadder();
    for (std::int32_t k = 0; k < 20; ++k)
        raceSimulateAndRecord();
    bracketViewRound = currentRound;
    open(bracketSet);
    ASSERT_FALSE(HasFatalFailure());
    const Picture qualifying = render();
    EXPECT_TRUE(matchesGolden("career_bracket_qualifying", qualifying.width, qualifying.height, qualifying.rgba, 2, 64));

    while (currentRound < 6)
        raceSimulateAndRecord();
    bracketViewRound = currentRound;
    objectDestroy(menu->object);
    objectReclaimDead();
    open(bracketSet);
    ASSERT_FALSE(HasFatalFailure());
    const Picture ladder = render();
    EXPECT_TRUE(matchesGolden("career_bracket_ladder", ladder.width, ladder.height, ladder.rgba, 2, 64));
}

}  // namespace
