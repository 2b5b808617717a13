// Golden pictures of the tuning sub-screens on the OpenGL device with the art
// the content generator makes: each screen on a page of its own with the
// prompt bar, standing at its home place, one of its rows chosen.
#include <gtest/gtest.h>

#include <cstring>

#include "../../menu/menu_page_golden.h"
#include "view/camera/cameras.h"
#include "kit/engine/engine_files.h"
#include "kit/input/input_bindings.h"
#include "kit/draw2d/fonts.h"
#include "kit/loop/frame_words.h"
#include "frame/level_transition.h"
#include "kit/draw2d/sprites.h"
#include "frame/startup.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/setup/tuning.h"
#include "kit/state/front_end_state.h"
#include "contentgen/content.h"
#include "contentgen/generators.h"
#include "engine/fs/file_system.h"
#include "menu/menu.h"
#include "objects/objects.h"
#include "support/golden.h"
#include "support/temp_dir.h"
#include "tuning/tuning_subscreen.h"
#include "tuning/screens/tuning_screens.h"

namespace {

using ScreenBuilder = std::int32_t (*)(MenuPage* page, std::int32_t index);
ScreenBuilder currentBuilder;

MenuPage* screenSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*)[menuMaxItems])
{
    if (!menuAllocPages(menu, 1))
        return nullptr;
    menu->active = 1;
    MenuPage* page = &menu->pages[0];
    pageIds[0] = menuPageId(0x01);
    menuAllocItems(page, 3);
    MenuItem* driver = menuInitItem(page, 0);
    driver->type = 7;
    driver->mouseSelectable = 0;
    driver->acceptEnabled = 0;
    menuAddCommand(driver, menuOnEnter, 4, 0.0f, 0.0f);
    currentBuilder(page, 1);
    menuAddPromptBar(page, 2, 1);
    return page;
}

class ScreenGolden : public MenuPageGoldenTest {
protected:
    void generate(contentgen::Context& context) override { contentgen::generateTuningScreenArt(context); }

    ActionMap keysBefore;

    void setUpPage() override
    {
        // The default keys bound, as in the game: the prompts show their keys
        // whatever test ran before in this process.
        keysBefore.Copy(playerActionMaps[0]);
        ASSERT_TRUE(actionMapBindDefaults(0, 0));
        frameTime = frameTimeRaw = 1.0f / 60.0f;
        crewChiefPanelOpen = 0;
        crewChiefAdviceShown = 0;
        tuningLane = 0;
        chosenLane = 0;  // the right lane, as the golden shows it
    }

    void tearDownPage() override
    {
        tuningCurrentClass = 0;
        tuningRow = 0;
        gameMode = 0;
        chosenLane = 1;
        playerActionMaps[0].Copy(keysBefore);
    }

    // The screen brought up and still, at the class's defaults, the row chosen.
    void open(ScreenBuilder builder, std::int32_t carClass, std::uint32_t row)
    {
        tuningCurrentClass = carClass;
        tuningLaneRecords[0] = tuningClassDefaults[carClass];
        tuningLaneRecords[1] = tuningClassDefaults[carClass];
        currentBuilder = builder;
        menu = menuBuildSetWith(screenSet);
        ASSERT_NE(menu, nullptr);
        run(30);
        ASSERT_EQ(menu->pages[0].state, menuPageActive);
        menuGoToItem(&menu->pages[0].items[1]);
        run(60);
        tuningRow = row;
        run(2);
    }
};

TEST_F(ScreenGolden, EachSubScreenWithARowChosen)
{
    struct Case {
        const char* golden;
        ScreenBuilder builder;
        std::int32_t carClass;
        std::uint32_t row;
    } cases[] = {
        {"tuning_clutch", tuningBuildClutchItem, 0, 1},
        {"tuning_engine", tuningBuildEngineItem, 0, 8},
        {"tuning_fuel_flow", tuningBuildFuelItem, 0, 12},
        {"tuning_gears", tuningBuildGearsItem, 2, 31},
        {"tuning_lane_choice", tuningBuildLaneChoiceItem, 0, 29},
        {"tuning_race_start", tuningBuildRaceStartItem, 0, 38},
        {"tuning_tires", tuningBuildTiresItem, 0, 19},
        {"tuning_weights", tuningBuildWeightsItem, 0, 21},
        {"tuning_wings", tuningBuildWingsItem, 1, 26},
    };
    gameMode = 1;  // a quick race, where the lane may be chosen
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        open(c.builder, c.carClass, c.row);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(menu->pages[0].items[1].hasFocus, 1u);
        const Picture p = render();
        EXPECT_TRUE(matchesGolden(c.golden, p.width, p.height, p.rgba, 2, 64));
        closeMenu();
        objectPoolInit();
        menuClearPrompts();
    }
}

// A fuel-flow point being edited, with the crew chief's prompts the tuning
// page adds: the bar's hints ("percent", "time") stand above its buttons,
// which fill the row at 640 pixels.
TEST_F(ScreenGolden, TheFuelFlowScreenWhileAPointIsEditedShowsItsHints)
{
    gameMode = 1;
    open(tuningBuildFuelItem, 0, 13);
    ASSERT_FALSE(HasFatalFailure());
    ActionMap* maps[2];
    menuFrameMaps(maps);
    ActionState* accept = maps[0]->GetAction(menuActionAccept);
    accept->pressed = accept->triggered = accept->down = 1;
    run(1);
    actionStateReset(accept);
    menuSetPrompt(13, "auto tune", 57, nullptr, 0, 1.0f);
    menuSetPrompt(9, "conditions", -1, nullptr, 0, 1.0f);
    menuSetPrompt(8, "help", -1, nullptr, 0, 1.0f);
    run(2);
    for (std::int32_t slot : {4, 5, 10, 11})
        EXPECT_NE(menuPrompts.mask & (1u << slot), 0u) << "slot " << slot;
    const Picture p = render();
    EXPECT_TRUE(matchesGolden("tuning_fuel_flow_editing", p.width, p.height, p.rgba, 2, 64));
    closeMenu();
    objectPoolInit();
    menuClearPrompts();
}

}  // namespace
