// The options pages driven by menu actions: values change the options record
// at once, confirming keeps them, Menu Cancel restores the record as the
// options page left it; the graphics page's flag copies, its locked
// resolution row and its display-mode change, which Menu Cancel keeps; the
// display settings kept in the settings file.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "kit/settings/settings.h"
#include "kit/loop/window.h"
#include "car/race.h"
#include "kit/settings/options_record.h"
#include "menu/menu.h"
#include "frame/sets/menu_sets.h"
#include "menu_test_support.h"
#include "objects/objects.h"
#include "objects/video_panel.h"
#include "online/net_lobby.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"
#include "support/fake_window.h"
#include "support/temp_dir.h"

namespace {

// Builds the main menu set for each test and steps through it as a player would, one action at a
// time. After an action the menu runs until the focused page is active again, so a check sees the
// outcome and not a page on its way in or out. Pages and items are named by id or by their index
// within the page.
class OptionsPages : public MenuTest {
protected:
    // The globals are set before the set is built, so the pages come up offline, without video and
    // with the first options row.
    void SetUp() override
    {
        MenuTest::SetUp();
        netOnline = 0;
        videoDisabled = 1;
        optionsRowIndex = 0;
        ASSERT_NE(build(menuBuildMainSet), nullptr);
        ASSERT_TRUE(settle());
    }
    void TearDown() override
    {
        videoDisabled = 0;
        MenuTest::TearDown();
    }

    // Tests the state before running a frame, so a menu already at rest costs none. Gives up with
    // false after 240 frames.
    bool settle()
    {
        for (std::int32_t i = 0; i < 240; ++i) {
            if (menu->focused && menu->focused->page && menu->focused->page->state == menuPageActive)
                return true;
            frame();
        }
        return false;
    }
    // The frame between press and settle is needed: the page is still active at that moment, and
    // settle would return before the press had been handled. A failed assertion here ends this
    // helper, not the calling test.
    void act(std::int32_t action, std::int32_t player = 0)
    {
        press(action, player);
        frame();
        ASSERT_TRUE(settle());
    }
    void acts(std::int32_t action, std::int32_t times)
    {
        for (std::int32_t i = 0; i < times; ++i)
            act(action);
    }
    // From the options page's button of a sub-page, as a player gets there.
    void openSubPage(std::int32_t downs)
    {
        menuGoToItem(menuFindItem(0xABDA29));
        ASSERT_TRUE(settle());
        acts(menuActionDown, downs);
        act(menuActionAccept);
    }
    MenuItem* item(std::uint32_t id) { return menuFindItem(id); }
    std::int32_t focusedIndex() const { return static_cast<std::int32_t>(menu->focused - menu->focused->page->items); }
    // The page ids are kept in an array parallel to the menu's pages, so the position of the
    // focused page finds its id. It needs a focused item, as settle leaves one.
    std::uint32_t focusedPageId() const
    {
        return menuPageIds[static_cast<std::int32_t>(menu->focused->page - menu->pages)];
    }
};

TEST_F(OptionsPages, GeneralValuesChangeAtOnceAndCancelRestoresTheWholeRecord)
{
    // A copy of the whole record, compared byte for byte after the cancel, so a field changed by
    // accident would show as well.
    const OptionsRecord before = optionsRecord;
    openSubPage(0);
    ASSERT_EQ(focusedPageId(), 0xABDE27u);
    ASSERT_EQ(focusedIndex(), 5);

    act(menuActionRight);
    EXPECT_EQ(optionsRecord.difficulty, 1);
    act(menuActionRight);
    EXPECT_EQ(optionsRecord.difficulty, 1) << "the last choice stays";
    act(menuActionUp);
    EXPECT_EQ(focusedIndex(), 5) << "nothing above the first row";
    act(menuActionDown);
    acts(menuActionLeft, 5);
    // Five presses for 0.05 here and twenty for 0.2 below fit steps of 0.01 down from 1.0.
    // Repeated float steps are not exact, hence the tolerance.
    EXPECT_NEAR(optionsRecord.musicVolume, 0.95f, 1e-4f);
    act(menuActionDown);
    acts(menuActionLeft, 20);
    EXPECT_NEAR(optionsRecord.soundVolume, 0.8f, 1e-4f);
    acts(menuActionDown, 2);
    act(menuActionLeft);
    EXPECT_EQ(optionsRecord.driverChallenge, 0);
    // More presses than there are rows left, so the last ones push against the end.
    acts(menuActionDown, 5);
    EXPECT_EQ(focusedIndex(), 16) << "nothing below the load row";

    act(menuActionCancel);
    EXPECT_EQ(focusedPageId(), 0xABDE20u);
    EXPECT_EQ(std::memcmp(&optionsRecord, &before, sizeof before), 0);
}

TEST_F(OptionsPages, ConfirmKeepsTheValuesAndReturnsToTheOptionsButton)
{
    openSubPage(0);
    act(menuActionRight);
    // Five rows below the first is the confirm row, item 14. The indices jump because not each
    // item of the page takes the focus.
    acts(menuActionDown, 5);
    ASSERT_EQ(focusedIndex(), 14);
    act(menuActionAccept);
    EXPECT_EQ(focusedPageId(), 0xABDE20u);
    EXPECT_EQ(menu->focused, item(0xABDA29));
    EXPECT_EQ(optionsRecord.difficulty, 1);
}

TEST_F(OptionsPages, APlayersPageChangesOnlyThatPlayersAidsAndOnlyForThatPlayer)
{
    openSubPage(1);
    ASSERT_EQ(focusedPageId(), 0xABDE58u);
    ASSERT_EQ(menu->focused, item(0xABDA4C));
    act(menuActionLeft, 1);
    // The first index is the aid and the second the player.
    EXPECT_EQ(optionsRecord.raceDisplay[0][0], 1) << "the second player's input is locked";
    act(menuActionLeft);
    EXPECT_EQ(optionsRecord.raceDisplay[0][0], 0);
    EXPECT_EQ(optionsRecord.raceDisplay[0][1], 1);
    // The rows write the aids in the record's order: power curve, shift light.
    act(menuActionDown);
    act(menuActionLeft);
    EXPECT_EQ(optionsRecord.raceDisplay[2][0], 0);
    act(menuActionDown);
    act(menuActionLeft);
    EXPECT_EQ(optionsRecord.raceDisplay[8][0], 0);
    // Twenty is simply more than the page has rows, so the focus must come to rest on the last.
    acts(menuActionDown, 20);
    EXPECT_EQ(focusedIndex(), 23) << "the confirm-and-save row is the last";
    act(menuActionCancel);
    for (const auto& aid : optionsRecord.raceDisplay)
        EXPECT_EQ(aid[0], 1);
}

// The page works on copies of the flags: they are read from the record on entry and written back
// on confirm. It is opened twice, first to cancel and then to confirm the same change.
TEST_F(OptionsPages, TheGraphicsFlagsChangeOnlyWhenConfirmed)
{
    openSubPage(3);
    ASSERT_EQ(focusedPageId(), 0xABDE59u);
    EXPECT_EQ(focusedIndex(), 7) << "the resolution row passes the focus to full screen";
    act(menuActionUp);
    EXPECT_EQ(focusedIndex(), 7) << "the resolution row cannot take the focus";
    EXPECT_EQ(graphicsHiResWord, 1);
    EXPECT_EQ(graphicsWaterWord, 1);
    acts(menuActionDown, 2);
    act(menuActionLeft);
    EXPECT_EQ(graphicsHiResWord, 0);
    EXPECT_EQ(optionsRecord.graphicsSetting, 6) << "only the page's copy changed";
    act(menuActionCancel);
    EXPECT_EQ(optionsRecord.graphicsSetting, 6);

    // Cancel left the focus on the graphics button, so accept alone opens the page again.
    act(menuActionAccept);
    ASSERT_EQ(focusedPageId(), 0xABDE59u);
    EXPECT_EQ(graphicsHiResWord, 1) << "read again on entry";
    acts(menuActionDown, 2);
    act(menuActionLeft);
    acts(menuActionDown, 2);
    act(menuActionAccept);
    EXPECT_EQ(focusedPageId(), 0xABDE20u);
    // The setting packs the flags as bits: 6 is binary 110, and clearing bit 1 leaves 100, which
    // is 4.
    EXPECT_EQ(optionsRecord.graphicsSetting, 4) << "bit 1 cleared, bit 2 kept";
}

// The display through a window of the tests' own.
class DisplayModes : public OptionsPages {
protected:
    // The window and the mode table must exist before the menu is built on them. The switch to
    // full screen comes last, so the tests start there with one more style already recorded.
    void SetUp() override
    {
        ASSERT_TRUE(win32VideoStart());
        window = std::make_unique<FakeWindow>(640, 480, DefWindowProcA);
        appWindow.window = window->hwnd();
        fullScreen = 0;
        resolutionIndex = 0;
        displayModesBuild();
        OptionsPages::SetUp();
        ASSERT_EQ(SetDisplayMode(1), 1);
    }
    // The menu goes first, while the window still exists. Then the display returns to a window,
    // and the colour depth that one test lowers is put back before the window is destroyed.
    void TearDown() override
    {
        OptionsPages::TearDown();
        if (fullScreen)
            SetDisplayMode(0);
        displayModeTable[0].dmBitsPerPel = 32;
        window.reset();
        appWindow.window = nullptr;
    }
    std::unique_ptr<FakeWindow> window;
};

TEST_F(DisplayModes, FullScreenSwitchesAtOnceAndMenuCancelKeepsTheLastChoice)
{
    openSubPage(3);
    // The styles recorded so far come from the setup; the checks count from here. One switch to a
    // window, then one to full screen and one back, make three.
    const std::size_t styles = window->stylesSet.size();
    act(menuActionLeft);
    EXPECT_EQ(fullScreen, 0);
    EXPECT_EQ(window->stylesSet.size(), styles + 1);
    EXPECT_TRUE(window->stylesSet.back() & WS_CAPTION) << "a window again";
    act(menuActionLeft);
    EXPECT_EQ(window->stylesSet.size(), styles + 1) << "a choice at its end switches nothing";
    act(menuActionRight);
    act(menuActionLeft);
    EXPECT_EQ(window->stylesSet.size(), styles + 3) << "each change switches once";

    act(menuActionCancel);
    EXPECT_EQ(fullScreen, 0) << "the setting lives outside the options block";
    EXPECT_EQ(window->stylesSet.size(), styles + 3) << "leaving switches nothing";
    EXPECT_TRUE(window->stylesSet.back() & WS_CAPTION) << "still a window";
}

TEST_F(DisplayModes, ARefusedChangeKeepsTheSetting)
{
    openSubPage(3);
    // Leaves full screen first, so that the refused change is the one back into it.
    act(menuActionLeft);
    ASSERT_EQ(fullScreen, 0);
    displayModeTable[0].dmBitsPerPel = 8;  // no display takes it
    act(menuActionRight);
    EXPECT_EQ(fullScreen, 0) << "the display stayed a window, and so does the setting";
}

TEST_F(DisplayModes, TheChosenDisplayIsKeptInTheSettingsFile)
{
    TempDir dir(true);
    openSubPage(3);
    act(menuActionLeft);
    // Four rows below full screen is the confirm row, the same way the graphics test takes in two
    // halves.
    acts(menuActionDown, 4);
    act(menuActionAccept);
    ASSERT_EQ(fullScreen, 0);
    settingsSave();
    // Both values are spoiled after saving, so finding 0 again proves that they came from the
    // file.
    fullScreen = 1;
    resolutionIndex = 2;
    settingsLoad();
    EXPECT_EQ(fullScreen, 0);
    EXPECT_EQ(resolutionIndex, 0);
}

}  // namespace
