// Golden pictures on the OpenGL device with the art the content generator
// makes: the car select page on a Funny Car driver with the picture and the
// ratings, and the race results page with both time slips and the prompts
// of a quick race.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "../menu/menu_page_golden.h"
#include "view/camera/cameras.h"
#include "kit/engine/engine_files.h"
#include "kit/draw2d/fonts.h"
#include "kit/loop/frame_words.h"
#include "car/presentation/timing_board.h"
#include "frame/level_transition.h"
#include "kit/draw2d/sprites.h"
#include "frame/startup.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/parts/car_parts.h"
#include "car/race.h"
#include "career/career_record.h"
#include "kit/state/front_end_state.h"
#include "career/results_pages.h"
#include "career/select_pages.h"
#include "career_test_support.h"
#include "contentgen/content.h"
#include "contentgen/generators.h"
#include "engine/fs/file_system.h"
#include "menu/menu.h"
#include "objects/objects.h"
#include "online/net_lobby.h"
#include "support/golden.h"

namespace {

// Builds a set of one page: the car select page for lane 0. If the page cannot be allocated it
// returns null before it writes the menu, the page ids or the item ids.
MenuPage* carSelectSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 1))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x03);
    // The zeros stand where select_pages_test.cpp passes the item to go on to and the page to go
    // back to; a set of one page has neither.
    menuBuildCarSelectPage(menu, itemIds, 0, menuItemId(0x0A), 0, 0, "carselectheader1", 0);
    return &menu->pages[0];
}

// Copies one lane's strings into the slip table in field order. Each copy is cut to slipFieldSize
// and always terminated, and the "%s" keeps a percent sign in the text literal. The parameter is
// really a plain pointer, so the caller must supply slipFieldCount strings, none of them null.
void slip(std::int32_t lane, const char* const fields[slipFieldCount])
{
    for (std::int32_t f = 0; f < slipFieldCount; ++f)
        std::snprintf(slipTextTable[lane].fields[f], slipFieldSize, "%s", fields[f]);
}

class SelectGolden : public MenuPageGoldenTest {
protected:
    void generate(contentgen::Context& context) override
    {
        contentgen::generateCareerArt(context);
        contentgen::generateSelectPagesArt(context);
    }

    void setUpPage() override
    {
        resetLiveState();
        netOnline = 0;
    }

    void tearDownPage() override
    {
        objectPoolInit();
        carTexturesRelease();
        // The picture is a global that outlives the page. It is released only if one was loaded,
        // and the pointer is cleared so that the next test neither sees nor releases it again.
        if (carSelectPicture)
            textureRelease(carSelectPicture);
        carSelectPicture = nullptr;
        resetLiveState();
        // The slip table and the race words below are globals too, written by the results test, so
        // they go back to zero here.
        std::memset(slipTextTable, 0, sizeof slipTextTable);
        gameMode = 0;
        gameState = 0;
        levelNumber = 0;
        raceOverFlag = 0;
    }
};

TEST_F(SelectGolden, TheCarSelectPageOnAFunnyCarDriver)
{
    // The class decides which driver the page opens on: class 1 starts with driver 53.
    carSelectSetClass(1);
    menu = menuBuildSetWith(carSelectSet);
    ASSERT_NE(menu, nullptr);
    run(30);
    ASSERT_EQ(menu->pages[0].state, 3);
    ASSERT_EQ(carSelectLaneDriver(0), 53) << "the class's first driver";
    // One step along the list: driver 57.
    menuGoToItem(menu->focused->right);
    // The focus has only just moved, so the page runs on before the driver and the picture are
    // read.
    run(30);
    ASSERT_EQ(carSelectLaneDriver(0), 57);
    ASSERT_NE(carSelectPicture, nullptr) << "the driver's picture";
    const Picture p = render();
    EXPECT_TRUE(matchesGolden("car_select_page", p.width, p.height, p.rgba, 2, 64));
}

TEST_F(SelectGolden, TheRaceResultsPageOfAQuickRace)
{
    // The race words and both slips are in place before the set is built and drawn.
    gameMode = 1;
    levelNumber = 16;
    gameState = 2;
    raceOverFlag = 1;
    // Ten strings in slip order. If slipFieldCount grew, the entries left out would be null
    // pointers, which slip() would hand to "%s". The fifth is the gap between the two third
    // fields: 4.600 - 4.512 = 0.088.
    const char* const left[slipFieldCount] = {"Pell Paskmere", "WINNER", "4.512s", "318.20 MPH", "0.088s",
                                              "3.803s",        "2.911s", "2.012s", "0.861s",     "0.045s"};
    // The losing lane leaves the second and fifth fields empty, so the picture also covers blank
    // fields.
    const char* const right[slipFieldCount] = {"Orla Varnen", "", "4.600s", "314.75 MPH", "",
                                               "3.870s",      "2.960s", "2.051s", "0.880s", "0.061s"};
    slip(0, left);
    slip(1, right);
    menu = menuBuildSetWith(menuBuildResultsSet);
    ASSERT_NE(menu, nullptr);
    run(30);
    ASSERT_EQ(menu->active, 1u);
    ASSERT_EQ(menu->pages[0].state, 3);
    const Picture p = render();
    EXPECT_TRUE(matchesGolden("race_results_page", p.width, p.height, p.rgba, 2, 64));
}

}  // namespace
