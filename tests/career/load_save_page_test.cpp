// The load and save page in a running menu: the list item opens its dialog
// when the page opens, a load or save that succeeded follows the item's link
// and anything else backs out, the preview reads a file only when the
// selection or the slot count changes, and leaving the page ends its dialog.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../menu/menu_test_support.h"
#include "kit/input/input_bindings.h"
#include "kit/loop/window.h"
#include "car/setup/tuning.h"
#include "career/career_pages.h"
#include "career/career_record.h"
#include "kit/state/front_end_state.h"
#include "career/load_save_page.h"
#include "career/save_dialog.h"
#include "career/save_files.h"
#include "career_test_support.h"

namespace {

constexpr std::uint32_t parentPage = menuPageId(0x60);
constexpr std::uint32_t savePage = menuPageId(0x61);
constexpr std::uint32_t targetPage = menuPageId(0x62);
constexpr std::uint32_t listId = menuItemId(0x40);
constexpr std::uint32_t targetId = menuItemId(0x50);

// buildSet is handed over as a plain function with a fixed signature, so the mode and player reach
// it through these globals. open() sets them before it builds, and TearDown puts the defaults
// back.
std::int32_t pageMode = 2;
std::int32_t pagePlayer = 0;

void driver(MenuItem* item)
{
    item->type = 7;
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    menuAddCommand(item, menuOnEnter, 4, 0.0f, 0.0f);
    menuAddCommand(item, menuOnBack, 4, 0.0f, 0.0f);
    menuAddCommand(item, menuOnLeaveUnfocused, 4, 0.0f, 0.0f);
}

// Page 0 the parent, page 1 the load and save page (opened first), page 2
// the page its link leads to.
MenuPage* buildSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 3))
        return nullptr;
    menu->active = 1;
    // Only the parent and the target are filled here; the contents of page 1 come from
    // menuBuildLoadSavePage below.
    for (std::int32_t p : {0, 2}) {
        MenuPage* page = &menu->pages[p];
        menuAllocItems(page, 2);
        driver(menuInitItem(page, 0));
        MenuItem* box = menuInitItem(page, 1);
        box->type = 7;
        menuSetItemPosRaw(box, 100.0f, 100.0f, 0.5f);
        box->width = box->height = 20;
    }
    pageIds[0] = parentPage;
    pageIds[2] = targetPage;
    // The load and save page links to an item id and not to a page index, so the box on page 2
    // must carry targetId for the link to land there.
    itemIds[2][1] = targetId;
    pageIds[1] = savePage;
    EXPECT_EQ(menuBuildLoadSavePage(menu, itemIds, 1, parentPage, listId, targetId, pagePlayer, pageMode), 2);
    return &menu->pages[1];
}

class LoadSavePageTest : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        resetLiveState();
        win32SetLocalTimeSource([](SYSTEMTIME* t) { *t = fixedStamp; });
        saveShowResults = 1;
        careerLoadedFlag = 0;
        frontEndKeepCareerPage = 0;
        // The right-click test leaves this at 1, which would back the next test out of its page.
        mouseState.mirrorRight = 0;
    }
    void TearDown() override
    {
        MenuTest::TearDown();
        saveDialogClose();
        win32SetLocalTimeSource(nullptr);
        resetLiveState();
        pageMode = 2;
        pagePlayer = 0;
    }
    // The tag is written over bytes 4 to 7 after the file is built, so a file tagged "TUNE"
    // differs from a good career file in nothing else.
    void career(const std::string& name, std::int32_t season, const char* tag = "CRER")
    {
        CareerRecord r{};
        careerSetPlayerName(&r, name.c_str());
        r.season = season;
        Bytes b(careerFileBytes);
        careerFileBuild(r, fixedStamp, b.data());
        std::memcpy(b.data() + 4, tag, 4);
        writeBytes("SavedGames/Career/" + name, b);
    }
    // Returns once the page has reached state 3 and three more frames have run. A failed ASSERT
    // here ends only this helper, and the calling test goes on.
    void open(std::int32_t mode, std::int32_t player = 0)
    {
        pageMode = mode;
        pagePlayer = player;
        ASSERT_NE(build(buildSet), nullptr);
        ASSERT_TRUE(runUntil(&menu->pages[1], 3));
        frame(3);
    }
    MenuItem* listItem() { return menuFindItem(listId); }
    // Frames until the focus leaves the load and save page; the focused page.
    const MenuPage* frameUntilPageLeft(std::int32_t limit = 200)
    {
        // The limit keeps a page that never closes from hanging the test: the caller then gets
        // page 1 back and its comparison fails. Without any focus the result is null.
        for (std::int32_t i = 0; i < limit && menu->focused && menu->focused->page == &menu->pages[1]; ++i)
            frame();
        return menu->focused ? menu->focused->page : nullptr;
    }
    // As a member it exists before SetUp and outlives TearDown, and each test gets its own.
    TempDir dir{true};
};

TEST_F(LoadSavePageTest, ALoadThatWorksFollowsTheLinkAndOpensTheCareerAtTheReport)
{
    career("ada", 3);
    open(2);
    ASSERT_TRUE(saveDialog.loadActive);
    EXPECT_EQ(saveDialog.listItem, listItem());
    EXPECT_EQ(menu->focused, listItem());
    press(menuActionAccept);
    frame();
    EXPECT_EQ(saveDialog.state, saveStateLoad) << "the dialog takes the accept; the menu does not see it";
    EXPECT_EQ(menu->focused, listItem());
    // The accept only moves the dialog to its load state; the record is filled in this next frame,
    // so the season cannot be checked sooner.
    frame();
    EXPECT_EQ(careerRecord.season, 3);
    EXPECT_EQ(frameUntilPageLeft(), &menu->pages[2]);
    EXPECT_EQ(menu->focused, menuFindItem(targetId));
    EXPECT_EQ(careerLoadedFlag, 1);
    EXPECT_FALSE(saveDialog.loadActive);
}

TEST_F(LoadSavePageTest, AFailedLoadBacksOutOfThePageAfterItsMessage)
{
    career("odd", 1, "TUNE");
    open(2);
    press(menuActionAccept);
    // The first frame takes the accept, the second tries the load and fails; the message appears
    // one frame later.
    frame(2);
    EXPECT_EQ(saveDialog.state, saveStateFailure);
    frame();
    EXPECT_TRUE(saveMessageShowing());
    EXPECT_NE(menuGetInputOwner(), 0u) << "the message holds the menu's input";
    EXPECT_EQ(frameUntilPageLeft(), &menu->pages[0]);
    EXPECT_EQ(careerLoadedFlag, 0);
    // The message must have given the input back by the time the page is left, or the parent page
    // could not be used.
    EXPECT_EQ(menuGetInputOwner(), 0u);
}

TEST_F(LoadSavePageTest, SavingNamesTheFileInTheEntryThenWritesIt)
{
    careerRecord.season = 2;
    open(3);
    EXPECT_STREQ(saveCurrentName, "New Save Game");
    press(menuActionAccept);
    frame();
    MenuItem* entry = menu->focused;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->type, 12) << "accept on a row moves to the name";
    EXPECT_EQ(menuTextEntryState, 1) << "and starts editing it";
    // The name goes straight into the buffer being edited, in place of typed keys; the next accept
    // ends the entry and saves under this name.
    std::snprintf(saveCurrentName, saveNameSize, "Season two");
    press(menuActionAccept);
    frame(2);
    EXPECT_TRUE(exists("SavedGames/Career/Season two"));
    EXPECT_EQ(frameUntilPageLeft(), &menu->pages[2]);
    EXPECT_EQ(careerLoadedFlag, 1);
}

TEST_F(LoadSavePageTest, ARightClickWhileSavingBacksOutWithoutAFile)
{
    frontEndKeepCareerPage = 1;
    open(3);
    mouseState.mirrorRight = 1;
    // The short limit demands that the page is left within ten frames, without any accept.
    EXPECT_EQ(frameUntilPageLeft(10), &menu->pages[0]);
    // This is the name the page proposes, so it is the file a mistaken save would have written.
    EXPECT_FALSE(exists("SavedGames/Career/New Save Game"));
    EXPECT_EQ(careerLoadedFlag, 0);
}

TEST_F(LoadSavePageTest, TheSecondPlayersTuneIsSavedFromTheSecondLane)
{
    careerRecord.carClass = 0;
    // The record for lane 1 starts from the defaults of class 0, matching the career's class, and
    // then gets the highest front ballast. That value is set on this lane alone, so reading it
    // back shows which lane was saved.
    tuningLaneRecords[1] = tuningClassDefaults[0];
    tuningLaneRecords[1].frontBallast = tuningLimitMax[0].frontBallast;
    open(7, 1);
    press(menuActionAccept);
    frame();
    std::snprintf(saveCurrentName, saveNameSize, "two");
    press(menuActionAccept);
    frame(2);
    TuningRecord back{};
    ASSERT_EQ(tuneLoad("two", &back, nullptr), 1);
    EXPECT_FLOAT_EQ(back.frontBallast, tuningLimitMax[0].frontBallast);
    EXPECT_EQ(frameUntilPageLeft(), &menu->pages[2]);
    EXPECT_EQ(careerLoadedFlag, 0) << "only career pages send the career set to the report";
}

TEST_F(LoadSavePageTest, ThePreviewReadsAFileOnlyWhenTheSelectionOrTheCountChanges)
{
    career("ada", 1);
    career("bob", 4);
    open(2);
    EXPECT_EQ(saveSlotPreview.valid, 1);
    EXPECT_STREQ(saveSlotPreview.career.playerName, "ada");
    EXPECT_EQ(saveSlotPreview.stamp.wYear, 2007);

    career("ada", 1, "TUNE");  // damaged while it is shown
    frame(5);
    // The preview still shows the old contents although the file on disk would now be refused.
    EXPECT_EQ(saveSlotPreview.valid, 1) << "not read again while nothing changed";
    press(menuActionDown);
    frame();
    EXPECT_EQ(saveSlotPreview.valid, 1);
    EXPECT_EQ(saveSlotPreview.career.season, 4);
    // Going to bob and back changes the selection twice. The second change reads ada's file again,
    // and only now does the damage show.
    press(menuActionUp);
    frame();
    EXPECT_EQ(saveSlotPreview.valid, 0) << "a career file tagged TUNE is an invalid career file";
    // The loader refuses the same file; both outputs are null because only the result matters
    // here.
    EXPECT_EQ(careerLoad("ada", nullptr, nullptr), 0);
}

TEST(SaveSlotPreviewTest, TheEventLineShowsTheNextEventOrADashAfterTheLastSeason)
{
    CareerRecord r{};
    r.season = 2;
    // Events are stored from zero and shown from one, so 6 gives "7 Peachtree Strip" and 22 gives
    // "23 Palomar Flats".
    r.currentEvent = 6;
    char text[64];
    saveSlotPreviewEvent(r, text, sizeof text);
    EXPECT_STREQ(text, "7 Peachtree Strip");
    r.currentEvent = 22;
    saveSlotPreviewEvent(r, text, sizeof text);
    EXPECT_STREQ(text, "23 Palomar Flats");
    // The event is still 22, which printed a name a moment ago, so the dash comes from the season
    // alone.
    r.season = careerLastSeason;
    saveSlotPreviewEvent(r, text, sizeof text);
    EXPECT_STREQ(text, "-");
}

TEST_F(LoadSavePageTest, LeavingThePageEndsItsDialog)
{
    career("ada", 1);
    open(2);
    ASSERT_TRUE(saveDialog.loadActive);
    press(menuActionCancel);
    frame(20);
    EXPECT_FALSE(saveDialog.loadActive);
    EXPECT_EQ(menu->focused ? menu->focused->page : nullptr, &menu->pages[0]);
    // The file holds season 1, so a zero here shows that browsing and previewing never touched the
    // live record.
    EXPECT_EQ(careerRecord.season, 0) << "nothing was loaded";
}

TEST_F(LoadSavePageTest, TheOptionsPageLoadsWithoutBrowsing)
{
    optionsRecord.difficulty = 1;
    ASSERT_EQ(optionsSave(), 1);
    // The value in memory is changed after the save, so a 1 can come back only from the file.
    optionsRecord.difficulty = 0;
    open(4);
    // No accept was pressed: the load has already happened within the frames that open() runs.
    EXPECT_EQ(optionsRecord.difficulty, 1);
    EXPECT_EQ(frameUntilPageLeft(), &menu->pages[2]);
}

}  // namespace
