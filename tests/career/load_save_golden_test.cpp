// Golden pictures on the OpenGL device with the art the content generator
// makes: the career load page over two saved careers (the list with its
// arrows, the name entry, the preview of the selected career), and the
// front end's framed panels and prompts.
#include <gtest/gtest.h>

#include <cstring>

#include "../menu/menu_page_golden.h"
#include "view/camera/cameras.h"
#include "kit/engine/engine_files.h"
#include "kit/draw2d/fonts.h"
#include "kit/loop/frame_words.h"
#include "frame/startup.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/race.h"
#include "career/career_pages.h"
#include "career/career_record.h"
#include "menu/front_end_draw.h"
#include "career/load_save_page.h"
#include "career/save_dialog.h"
#include "career/save_files.h"
#include "kit/state/front_end_state.h"
#include "career_test_support.h"
#include "contentgen/content.h"
#include "contentgen/generators.h"
#include "engine/fs/file_system.h"
#include "menu/menu.h"
#include "objects/objects.h"
#include "support/golden.h"

namespace {

// Builds a set whose one page is the load page, in mode 2, with zero for both the parent page and
// the link target, since the picture test never leaves the page. A failed allocation returns null,
// which the test asserts against.
MenuPage* loadPageSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 1))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x61);
    menuBuildLoadSavePage(menu, itemIds, 0, 0, menuItemId(0x40), 0, 0, 2);
    return &menu->pages[0];
}

class LoadSaveGolden : public MenuPageGoldenTest {
protected:
    void setUpPage() override
    {
        resetLiveState();
        // A fixed clock keeps the local time from changing the picture between runs.
        win32SetLocalTimeSource([](SYSTEMTIME* t) { *t = fixedStamp; });
    }

    void tearDownPage() override
    {
        saveDialogClose();
        // The time source is global, so it is taken out again before other tests run.
        win32SetLocalTimeSource(nullptr);
        resetLiveState();
    }

    // Writes a career file under the player's own name, built by careerFileBuild so that the page
    // reads the real format.
    void career(const char* name, std::int32_t face, std::int32_t carClass, std::int32_t season, std::int32_t event)
    {
        CareerRecord r{};
        careerSetPlayerName(&r, name);
        r.nickname = 5;
        r.face = face;
        r.carClass = carClass;
        r.season = season;
        r.currentEvent = event;
        // careerFileBuild receives only a pointer, so the buffer must have its full size
        // beforehand.
        Bytes b(careerFileBytes);
        careerFileBuild(r, fixedStamp, b.data());
        writeBytes(std::string("SavedGames/Career/") + name, b);
    }
};

TEST_F(LoadSaveGolden, TheCareerLoadPageWithItsPreview)
{
    career("Ada Brannock", 4, 1, 2, 6);
    career("Bob", 1, 0, careerLastSeason, 0);
    career("Cleo", 7, 2, 0, 0);
    menu = menuBuildSetWith(loadPageSet);
    ASSERT_NE(menu, nullptr);
    run(6);
    // The page must be open, the dialog browsing and the preview read before the picture is taken.
    // Otherwise a page caught too early would show up only as a pixel difference, without its
    // cause.
    ASSERT_EQ(menu->pages[0].state, 3);
    ASSERT_EQ(saveDialog.state, saveStateBrowse);
    ASSERT_EQ(saveSlotPreview.valid, 1);
    const Picture p = render();
    EXPECT_TRUE(matchesGolden("career_load_page", p.width, p.height, p.rgba, 2, 64));
}

TEST_F(LoadSaveGolden, PanelsGrowToTheirLeastSizeAndDrawWithoutACorner)
{
    const Picture p = render([] {
        textSetDefaultFont();
        // 20 high and 200 wide: drawn 60 high about the same middle.
        menuDrawPanel(40.0f, 60.0f, 40.0f, 240.0f);
        // The sprite slots are global, so the corner is taken away for one panel only and put back
        // before the caption panel and the prompt are drawn.
        Texture* corner = spriteSlots[menuSlotDialogFirst];
        spriteSlots[menuSlotDialogFirst] = nullptr;
        menuDrawPanel(40.0f, 200.0f, 320.0f, 600.0f);
        spriteSlots[menuSlotDialogFirst] = corner;
        textSetScale(0.7f, 0.7f);
        menuDrawCaptionPanel(60.0f, 300.0f, 300.0f, "Save the tune?");
        const char* choices[2] = {"Yes", "No"};
        menuDrawTextSmall(360.0f, 580.0f, 330.0f, "Overwrite the file?", 2, choices, 1);
    });
    EXPECT_TRUE(matchesGolden("front_end_panels", p.width, p.height, p.rgba, 2, 64));
}

TEST_F(LoadSaveGolden, TheSecondPlayersChoicePromptOnASharedScreenIsCentredOnItsHalf)
{
    const char* choices[2] = {"Yes", "No"};
    const auto draw = [&] {
        textSetDefaultFont();
        menuDrawTextSmall(360.0f, 580.0f, 330.0f, "Overwrite the file?", 2, choices, 1);
    };
    // Lit pixels in the left quarter, where the prompt's own box never reaches.
    const auto litLeft = [](const Picture& p) {
        // A pixel counts once if any channel is above 100, which leaves out dark background. The
        // width is divided as an integer: a picture 640 wide is searched in columns 0 to 159.
        std::int32_t n = 0;
        for (unsigned y = 0; y < p.height; ++y)
            for (unsigned x = 0; x < p.width / 4; ++x)
                n += p.at(x, y).r > 100 || p.at(x, y).g > 100 || p.at(x, y).b > 100;
        return n;
    };
    struct Case {
        const char* name;
        std::int32_t twoPlayers, versus, slot;
        bool centred;
    };
    // The prompt moves only in the third row. The second row differs from it just in the slot and
    // the fourth just in twoPlayers, so neither word may be ignored.
    const Case cases[] = {
        {"one player", 0, 0, 0, false},
        {"first player of two", 1, 1, 0, false},
        {"second player of two", 1, 1, 1, true},
        {"second slot without a shared screen", 0, 1, 1, false},
    };
    for (const Case& c : cases) {
        twoPlayerFlag = c.twoPlayers;
        versusFlag = c.versus;
        currentCameraSlot = c.slot;
        const Picture p = render(draw);
        // Cleared right after the render and before the checks, so that no row or later test
        // inherits a shared screen.
        twoPlayerFlag = versusFlag = currentCameraSlot = 0;
        // The uncentred box stays out of the left quarter, so lit pixels there mean that the
        // prompt has moved left.
        if (c.centred)
            EXPECT_GT(litLeft(p), 0) << c.name;
        else
            EXPECT_EQ(litLeft(p), 0) << c.name;
    }
}

}  // namespace
