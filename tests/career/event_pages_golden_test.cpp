// Golden pictures on the OpenGL device with the art the content generator
// makes: the track details page of a career event, and the event bracket in
// a qualifying round and in the elimination ladder, each over a seeded event.
#include <gtest/gtest.h>

#include <functional>

#include "../menu/menu_page_golden.h"
#include "../menu/menu_test_support.h"
#include "view/camera/cameras.h"
#include "kit/engine/engine_files.h"
#include "kit/draw2d/fonts.h"
#include "kit/loop/frame_words.h"
#include "frame/level_transition.h"
#include "kit/common/random_pool.h"
#include "kit/draw2d/sprites.h"
#include "kit/state/startup_words.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/event/event_ladder.h"
#include "car/setup/level_presets.h"
#include "career/career_record.h"
#include "career/event_pages.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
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

// The order is the contract: loadArt puts the texture of name i in slot i of genericMenuTextures,
// so a name inserted or moved shifts the pictures behind it into other slots. A list shorter than
// genericMenuTextureCount would still compile, and its tail would hold null names.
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

// A set of one page, built by the page builder of the test.
std::uint32_t onePageId;
// A plain function pointer, because the set builder's signature has no room for an argument.
// openPage writes it together with onePageId before the set is built, and the lambdas given to it
// can capture nothing.
void (*onePageBuild)(MenuObject* menu, std::uint32_t (*itemIds)[menuMaxItems]);

// Reads the two globals above, so it has to be reached through openPage. The page sits at index 0,
// the same index that the lambdas pass on to the page builders.
MenuPage* onePageSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 1))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(onePageId);
    onePageBuild(menu, itemIds);
    return &menu->pages[0];
}

// The bracket needs a header and a prompt bar around it, so it has a set of its own instead of
// going through openPage.
MenuPage* bracketSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    MenuPage* page = singlePage(menu, pageIds, 0x02, 4);
    if (!page)
        return nullptr;
    menuAddArtItem(page, 1, "event bracket", "event-bracket-header");
    menuBuildEventBracketItem(page, 2);
    page->items[2].hasFocus = 1;
    // The index here must be that of the bracket item, 2, or the id 0x10 would lead to another
    // item of the page.
    itemIds[0][2] = menuItemId(0x10);
    menuAddPromptBar(page, 3, 1);
    return page;
}

// Fixture of the career pictures: it replaces the base's hooks for plugins, generated art, loading
// and page state, so that a picture depends on the seeded career and not on the test that ran
// before.
class EventPagesGolden : public MenuPageGoldenTest {
protected:
    // The random plugin is attached only after the device plugin has succeeded; setUpPage seeds
    // the pool that the simulated rounds need.
    bool attachPlugins() override { return d3d8LightPluginAttach() && randomPluginAttach(); }

    void generate(contentgen::Context& context) override { contentgen::generateCareerArt(context); }

    // The font sheets as drawn and the generic menu art alone.
    void loadArt() override
    {
        // Highlight and clip fade are global text state, so they are put back here before a page
        // draws with them.
        useFontSheets();
        textResetState();
        textClearHighlight();
        textSetClipFade(0.0f);
        for (std::int32_t i = 0; i < genericMenuTextureCount; ++i)
            genericMenuTextures[i] = menuLoadTexture("art/menus/generic", genericNames[i]);
    }

    // Each slot is nulled after its release, so a second call would find nothing to release. The
    // font sheet pointers are just cleared, with no release here.
    void releaseArt() override
    {
        for (Texture*& t : genericMenuTextures) {
            if (t)
                textureRelease(t);
            t = nullptr;
        }
        fontTextures[0] = fontTextures[1] = nullptr;
    }

    // The pool is seeded before the career and its event are made, so that draws made from then on
    // repeat from run to run. The options are copied before the defaults overwrite them;
    // tearDownPage puts the copy back.
    void setUpPage() override
    {
        frameTime = frameTimeRaw = 1.0f / 60.0f;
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
        // With -1 in both the track and the preset's level, nothing left by an earlier test can
        // pass for the level of this event.
        trackNumber = -1;
        levelNumber = 0;
        levelPresetCurrent.levelId = -1;
    }

    void tearDownPage() override
    {
        optionsRecord = savedOptions;
        careerRecord = CareerRecord{};
        gameMode = 0;
        trackNumber = -1;
    }

    // The id and the builder must be stored first, since open runs onePageSet at once.
    void openPage(std::uint32_t id, void (*build)(MenuObject*, std::uint32_t (*)[menuMaxItems]))
    {
        onePageId = id;
        onePageBuild = build;
        open(onePageSet);
    }

    // The ASSERT lines leave this helper alone and not the test that called it, which is why
    // callers check HasFatalFailure before they render.
    void open(MenuSetBuilder builder)
    {
        menu = menuBuildSetWith(builder);
        ASSERT_NE(menu, nullptr);
        // Six frames let the page finish entering; the check for state 3 stops a picture of a page
        // still on its way in.
        run(6);
        ASSERT_EQ(menu->pages[0].state, 3);
    }

    OptionsRecord savedOptions{};
};

TEST_F(EventPagesGolden, TrackDetailsOfACareerEvent)
{
    openPage(0x07, [](MenuObject* m, std::uint32_t (*ids)[menuMaxItems]) { menuBuildTrackDetailsPage(m, ids, 0, 0, 0); });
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
    // Twenty runs stop inside qualifying with a round partly filled. With 36 drivers, for example,
    // a round has 18 pairings, so the twentieth run is the second one of round 1.
    for (std::int32_t k = 0; k < 20; ++k)
        raceSimulateAndRecord();
    bracketViewRound = currentRound;
    open(bracketSet);
    ASSERT_FALSE(HasFatalFailure());
    const Picture qualifying = render();
    EXPECT_TRUE(matchesGolden("career_bracket_qualifying", qualifying.width, qualifying.height, qualifying.rgba, 2, 64));

    // Rounds 0 to 3 are qualifying, so round 6 lies well inside the ladder, with the results of
    // the earlier elimination rounds to draw.
    while (currentRound < 6)
        raceSimulateAndRecord();
    bracketViewRound = currentRound;
    // The first set has to be gone before the second is built, as both use the same page and item
    // ids.
    objectDestroy(menu->object);
    objectReclaimDead();
    open(bracketSet);
    ASSERT_FALSE(HasFatalFailure());
    const Picture ladder = render();
    EXPECT_TRUE(matchesGolden("career_bracket_ladder", ladder.width, ladder.height, ladder.rgba, 2, 64));
}

// The qualifying chart after two rounds: the times, the cut after the
// sixteenth place, and its "scroll" hint on the bar beside "continue".
TEST_F(EventPagesGolden, TheQualifyingChartWithItsHintsOnTheBar)
{
    eventBuildLadder();
    while (currentRound < 2)
        raceSimulateAndRecord();
    openPage(0x31, [](MenuObject* m, std::uint32_t (*ids)[menuMaxItems]) {
        menuBuildQualifyingChartPage(m, ids, 0, 0, 0, 0);
    });
    ASSERT_FALSE(HasFatalFailure());
    const Picture p = render();
    EXPECT_TRUE(matchesGolden("career_qualifying_chart", p.width, p.height, p.rgba, 2, 64));
}

// At 800 x 600 the list shows its first seventeen rows: the places of two
// digits keep their names in the column of the others.
class EventPagesGolden800 : public EventPagesGolden {
protected:
    std::int32_t windowWidth() const override { return 800; }
    std::int32_t windowHeight() const override { return 600; }
};

TEST_F(EventPagesGolden800, TheEventResultsListKeepsItsColumnsPastTheNinthPlace)
{
    eventBuildLadder();
    // The cap ends the loop should the rounds stop advancing, and the ASSERT after it then reports
    // that. A field of 36 needs 4 * 18 qualifying runs and 8 + 4 + 2 + 1 in the ladder, 87 in all,
    // well below 200.
    for (std::int32_t runs = 0; currentRound < 8 && runs < 200; ++runs)
        raceSimulateAndRecord();
    ASSERT_EQ(currentRound, 8);
    openPage(0x36, [](MenuObject* m, std::uint32_t (*ids)[menuMaxItems]) { menuBuildEventResultsPage(m, ids, 0, 0, 0); });
    ASSERT_FALSE(HasFatalFailure());
    // Fewer than seventeen drivers would leave rows empty, and the places 10 to 17 are the ones
    // this picture is about.
    ASSERT_GE(fieldSize, 17);
    const Picture p = render();
    EXPECT_TRUE(matchesGolden("career_event_results_800", p.width, p.height, p.rgba, 2, 64));
}

}  // namespace
