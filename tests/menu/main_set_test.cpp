// The main set walked by menu actions: the title page and its start key, the
// main, race, career, extras and options pages and back, where the focus
// starts after a race, the links of every page, the quit button, the demo
// race of the title page, the records and the credits timer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kit/draw2d/screens.h"
#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "car/race.h"
#include "career/career_pages.h"
#include "career/career_record.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "menu/menu.h"
#include "kit/draw2d/message_table.h"
#include "frame/sets/menu_sets.h"
#include "menu_test_support.h"
#include "objects/objects.h"
#include "objects/video_panel.h"
#include "online/net_lobby.h"
#include "online/pages/leaderboard.h"
#include "online/pages/login_pages.h"
#include "platform/win32/messages.h"

namespace {

// The complete main set is built and steered with single actions, and the tests read back which
// item and page hold the focus. A test calls buildMain, then settle, then act, since an action
// counts once the focused page takes input; one that builds again calls drop in between. Much of
// what is checked lies in globals outside the menu, such as gameMode, netOnline, attractFlag and
// frontEndReturnPoint. The build and the pages read and change them, so the fixture puts them into
// a known state before a test.
constexpr std::int32_t startAction = 55;

class MainSet : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        frontEndReturnPoint = 0;
        netOnline = 0;
        twoPlayerFlag = 0;
        gameMode = 0;
        attractFlag = 0;
        randomRaceSetupPending = 0;
        // With this flag the title page is built in front of the main page; without it the set has
        // one page less.
        menuIntroFlag = 1;
        // No video files here: the panels stay blank.
        videoDisabled = 1;
    }
    void TearDown() override
    {
        videoDisabled = 0;
        netOnline = 0;
        twoPlayerFlag = 0;
        attractFlag = 0;
        randomRaceSetupPending = 0;
        menuIntroFlag = 1;
        MSG msg;
        // The queue belongs to the thread and outlives the test: a quit message left in it would
        // be found by the next one.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
        }
        MenuTest::TearDown();
    }

    void drop()
    {
        // The old object is destroyed and reclaimed before another set is built; menu is cleared
        // because it would still point at it.
        objectDestroy(menu->object);
        objectReclaimDead();
        menu = nullptr;
    }

    MenuObject* buildMain()
    {
        build(menuBuildMainSet);
        return menu;
    }

    // Frames until the focused item's page takes input.
    bool settle()
    {
        // 240 frames bound the wait, so a page that does not open fails the test instead of
        // hanging it.
        for (std::int32_t i = 0; i < 240; ++i) {
            if (menu->focused && menu->focused->page && menu->focused->page->state == menuPageActive)
                return true;
            frame();
        }
        return false;
    }

    void act(std::int32_t action)
    {
        // One press is one step, and the next may follow once the new page takes input. A failed
        // wait ends act but not the calling test, since a fatal assertion returns from its own
        // function.
        press(action);
        frame();
        ASSERT_TRUE(settle()) << "after action " << action;
    }

    // The slot is a pointer difference within the pages array, so the page has to belong to the
    // current menu.
    std::int32_t slotOf(const MenuPage* page) const { return static_cast<std::int32_t>(page - menu->pages); }

    // The id of the focused item and of its page (0 for none).
    std::uint32_t focusedId() const
    {
        const MenuItem* item = menu->focused;
        if (!item)
            return 0;
        const std::int32_t p = slotOf(item->page);
        const auto i = static_cast<std::int32_t>(item - item->page->items);
        return menuItemIds[p][i];
    }
    std::uint32_t focusedPageId() const { return menu->focused ? menuPageIds[slotOf(menu->focused->page)] : 0; }
    std::int32_t focusedIndex() const
    {
        return menu->focused ? static_cast<std::int32_t>(menu->focused - menu->focused->page->items) : -1;
    }
};

TEST_F(MainSet, TheTitlePageShowsFirstAndTheStartKeyLeadsToTheRaceButton)
{
    ASSERT_NE(buildMain(), nullptr);
    EXPECT_EQ(menu->pageCount, 57);
    ASSERT_TRUE(settle());
    EXPECT_EQ(focusedPageId(), 0xABDE09u);
    EXPECT_EQ(focusedIndex(), 0) << "the title video holds the focus";
    EXPECT_EQ(attractFlag, 1);

    act(startAction);
    EXPECT_EQ(focusedId(), 0xABDA18u);
    EXPECT_EQ(focusedPageId(), 0xABDE00u);
    EXPECT_EQ(attractFlag, 0) << "leaving the title page ends the attract mode";
    // In a set built with the intro, slot 0 is the title page.
    EXPECT_EQ(menu->pages[0].state, menuPageClosed);

    // Menu Cancel on the main page goes back to the title, to the item that
    // led away from it.
    act(menuActionCancel);
    EXPECT_EQ(focusedPageId(), 0xABDE09u);
    EXPECT_EQ(focusedIndex(), 2);
    // The focus is on the item that led away, so Menu Accept takes the same way to the race button
    // again.
    act(menuActionAccept);
    EXPECT_EQ(focusedId(), 0xABDA18u);
}

TEST_F(MainSet, AfterThirtySecondsOnTheTitleTheGameAsksForADemoRace)
{
    buildMain();
    ASSERT_TRUE(settle());
    // At half a second a frame, 58 frames are 29 seconds and 4 more make 31, so the limit falls
    // between the two checks.
    frameTime = 0.5f;
    frame(58);
    EXPECT_EQ(randomRaceSetupPending, 0);
    frame(4);
    EXPECT_EQ(randomRaceSetupPending, 1);
}

// Each walk starts on the main page's race button; the focus after each step
// is named by an item id, or by page id and item index.
struct Step {
    std::int32_t action;
    // 0 leaves the page unchecked, for steps that name their target by the item alone.
    std::uint32_t pageId;
    std::uint32_t itemId;  // 0: check the index instead
    std::int32_t index;
};
struct Walk {
    const char* name;
    std::vector<Step> steps;
};

TEST_F(MainSet, WalksIntoEachPageAndBack)
{
    constexpr std::int32_t up = menuActionUp, down = menuActionDown, accept = menuActionAccept,
                           cancel = menuActionCancel;
    // In the first walk Accept opens page 0xABDE23 on item 0xABDA31, Up goes round to index 6,
    // Down comes back, and Cancel returns to the button that opened the page. Indices can skip, as
    // from 7 to 9 to 11 among the meters, because the focus follows the links of the items and not
    // their order in the page.
    const std::vector<Walk> walks = {
        {"race menu and its ring",
         {{accept, 0xABDE23, 0xABDA31, 0},
          {up, 0xABDE23, 0, 6},
          {down, 0xABDE23, 0xABDA31, 0},
          {cancel, 0xABDE00, 0xABDA18, 0}}},
        {"quick race and single event",
         {{accept, 0xABDE23, 0xABDA31, 0},
          {accept, 0xABDE01, 0xABDA09, 0},
          {cancel, 0xABDE23, 0xABDA31, 0},
          {down, 0xABDE23, 0, 4},
          {accept, 0xABDE02, 0xABDA10, 0},
          {cancel, 0xABDE23, 0, 4}}},
        {"career",
         {{accept, 0xABDE23, 0xABDA31, 0},
          {down, 0xABDE23, 0, 4},
          {down, 0xABDE23, 0, 5},
          {accept, 0xABDE24, 0xABDA34, 0},
          {accept, 0xABDE12, 0xABDA21, 0},
          {cancel, 0xABDE24, 0xABDA34, 0},
          {down, 0xABDE24, 0, 4},
          {accept, 0, 0xABDA28, 0},
          {cancel, 0xABDE24, 0, 4},
          {cancel, 0xABDE23, 0, 5}}},
        {"online",
         {{accept, 0xABDE23, 0xABDA31, 0}, {up, 0xABDE23, 0, 6}, {accept, 0xABDE5A, 0xABDAD0, 0}}},
        {"options and each sub-page",
         {{down, 0xABDE00, 0, 3},
          {accept, 0xABDE20, 0xABDA29, 0},
          {accept, 0xABDE27, 0xABDA4E, 0},
          {cancel, 0xABDE20, 0xABDA29, 0},
          {down, 0xABDE20, 0, 4},
          {accept, 0xABDE58, 0xABDA4C, 0},
          {cancel, 0xABDE20, 0, 4},
          {down, 0xABDE20, 0, 5},
          {accept, 0xABDE71, 0xABDAE1, 0},
          // Five meters, then the key mappings.
          {down, 0xABDE71, 0, 7},
          {down, 0xABDE71, 0, 9},
          {down, 0xABDE71, 0, 11},
          {down, 0xABDE71, 0, 13},
          {down, 0xABDE71, 0, 14},
          {accept, 0xABDE70, 0xABDAE0, 0},
          {cancel, 0xABDE71, 0, 14},
          {cancel, 0xABDE20, 0, 5},
          {down, 0xABDE20, 0, 6},
          // The resolution cannot be changed: the focus passes to full screen.
          {accept, 0xABDE59, 0, 7},
          {cancel, 0xABDE20, 0, 6},
          {down, 0xABDE20, 0, 7},
          {cancel, 0xABDE00, 0, 3}}},
        {"extras",
         {{down, 0xABDE00, 0, 3},
          {down, 0xABDE00, 0, 4},
          {accept, 0xABDE25, 0xABDA35, 0},
          {accept, 0xABDE17, 0xABDA26, 0},
          {accept, 0, 0xABDA4F, 0},
          {cancel, 0xABDE17, 0xABDA26, 0},
          {up, 0xABDE17, 0, 2},
          {down, 0xABDE17, 0xABDA26, 0},
          {cancel, 0xABDE25, 0xABDA35, 0},
          {down, 0xABDE25, 0, 4},
          {accept, 0xABDE18, 0xABDA27, 0},
          {cancel, 0xABDE25, 0, 4},
          {down, 0xABDE25, 0, 5},
          {accept, 0xABDE25, 0xABDA5F, 0},
          {cancel, 0xABDE25, 0, 5},
          {down, 0xABDE25, 0xABDA35, 0},
          {cancel, 0xABDE00, 0, 4}}},
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.name);
        // The set is built anew for each walk, so that focus and page states of one do not reach
        // the next.
        buildMain();
        ASSERT_TRUE(settle());
        act(startAction);
        ASSERT_EQ(focusedId(), 0xABDA18u);
        std::int32_t n = 0;
        for (const Step& step : walk.steps) {
            SCOPED_TRACE("step " + std::to_string(n++));
            act(step.action);
            if (step.pageId)
                EXPECT_EQ(focusedPageId(), step.pageId);
            // An item id takes precedence over the index, so the 0 written beside an id says
            // nothing about the item's position.
            if (step.itemId)
                EXPECT_EQ(focusedId(), step.itemId);
            else
                EXPECT_EQ(focusedIndex(), step.index);
        }
        drop();
    }
}

// The online pages from the race menu's online button: login, new account and
// back; once logged in the online main menu, the leaderboards and back, and
// leaving online play after the question.
TEST_F(MainSet, TheOnlinePagesLeadToEachOther)
{
    clockInit();
    // The version check is called through a global pointer, which lets the test swap in a stub
    // that reports a connection without a server. The old function is put back at the end.
    const auto savedCheck = netLoginCheckVersion;
    netLoginCheckVersion = [](bool* connected) {
        *connected = true;
        return false;
    };
    buildMain();
    ASSERT_TRUE(settle());
    act(startAction);
    act(menuActionAccept);
    act(menuActionUp);
    act(menuActionAccept);
    EXPECT_EQ(focusedPageId(), 0xABDE5Au);
    EXPECT_EQ(focusedId(), 0xABDAD0u);
    // Four steps down lead from the first item of the login page to the button for a new account.
    for (int i = 0; i < 4; ++i)
        act(menuActionDown);
    act(menuActionAccept);
    EXPECT_EQ(focusedPageId(), 0xABDE5Bu);
    EXPECT_EQ(focusedId(), 0xABDAD6u);
    act(menuActionCancel);
    EXPECT_EQ(focusedPageId(), 0xABDE5Au);

    // As after a login.
    netOnline = 1;
    netLoginGoToOnlineMain();
    frame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(focusedPageId(), 0xABDE5Cu);
    EXPECT_EQ(focusedId(), 0xABDAD5u);
    act(menuActionDown);
    act(menuActionDown);
    act(menuActionAccept);
    EXPECT_EQ(focusedPageId(), 0xABDE5Eu);
    frame(5);  // no back end: the fetch fails and the class selector has the focus
    EXPECT_EQ(leaderboardPage.focus, LeaderboardFocusClass);
    act(menuActionCancel);
    EXPECT_EQ(focusedPageId(), 0xABDE5Cu);

    // Cancel raises a question first; the page stays until it is answered.
    act(menuActionCancel);
    ASSERT_EQ(msgBoxCount, 1);
    EXPECT_STREQ(msgBoxStack[0].text, getMessageString(144));
    // Writing the result stands for the player's answer. The next frame picks it up, closes the
    // box, ends online play and goes to the race menu.
    msgBoxStack[0].result = 1;
    frame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(msgBoxCount, 0);
    EXPECT_EQ(netOnline, 0);
    EXPECT_EQ(focusedPageId(), 0xABDE23u);
    EXPECT_EQ(focusedId(), 0xABDA31u);
    netLoginCheckVersion = savedCheck;
    drop();
}

TEST_F(MainSet, EveryLinkOfTheSetReachesAPageOfTheSet)
{
    buildMain();
    // The save page of slot 22 and the load page of slot 24 are given item
    // 0xABDA1F as their link: the set holds it as the level change back to
    // the front end. The career load of slot 23 leads into the career; every
    // id names an item or page here.
    EXPECT_EQ(menuResolveLinks(menu), 0) << "every id the set names is an item or page of it";
    std::int32_t links = 0;
    for (std::int32_t p = 0; p < menu->pageCount; ++p) {
        const MenuPage& page = menu->pages[p];
        ASSERT_GT(page.itemCount, 0) << "page " << p;
        if (page.parentId)
            EXPECT_NE(page.parent, nullptr) << "page " << p;
        for (std::int32_t i = 0; i < page.itemCount; ++i) {
            const MenuItem& item = page.items[i];
            // A null link means that the item leads nowhere in that direction, which is allowed.
            for (const MenuItem* link : {item.itemLink, item.up, item.down, item.left, item.right}) {
                if (!link)
                    continue;
                ++links;
                // The slot has to lie between 0 and pageCount - 1; a link to an item of some other
                // menu would fall outside.
                const std::int32_t target = slotOf(link->page);
                EXPECT_TRUE(target >= 0 && target < menu->pageCount) << "page " << p << " item " << i;
            }
            if (item.pageLinkId)
                EXPECT_NE(item.pageLink, nullptr) << "page " << p << " item " << i;
        }
    }
    // Without this the loop would also pass on a set whose links were all null.
    EXPECT_GT(links, 100);
}

TEST_F(MainSet, TheFocusStartsWhereTheLastRaceWasStarted)
{
    // Points 1 to 4 choose a page and set what goes with it: 4 gives mode 1 together with the
    // two-player flag. Point 9 has no page of its own and ends on the title like 0. Online play
    // outranks the return point, so 0 and 3 then lead to the same page.
    struct Case {
        std::int32_t returnPoint;
        std::int32_t online;
        std::uint32_t pageId;
        std::uint32_t itemId;  // 0: the page's item with the focus flag
        std::int32_t mode;
        std::int32_t twoPlayers;
    } cases[] = {
        {0, 0, 0xABDE09, 0, 0, 0},        {1, 0, 0xABDE05, 0, 1, 0},        {2, 0, 0xABDE04, 0, 2, 0},
        {3, 0, 0xABDE00, 0xABDA18, 0, 0}, {4, 0, 0xABDE43, 0, 1, 1},        {9, 0, 0xABDE09, 0, 0, 0},
        {0, 1, 0xABDE5D, 0xABDAD3, 1, 0}, {3, 1, 0xABDE5D, 0xABDAD3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("return point " + std::to_string(c.returnPoint) + " online " + std::to_string(c.online));
        frontEndReturnPoint = c.returnPoint;
        netOnline = c.online;
        gameMode = 0;
        twoPlayerFlag = 0;
        buildMain();
        // The build uses the return point up, so another build would start from the title again.
        EXPECT_EQ(frontEndReturnPoint, 0);
        EXPECT_EQ(focusedPageId(), c.pageId);
        if (c.itemId)
            EXPECT_EQ(focusedId(), c.itemId);
        EXPECT_EQ(gameMode, c.mode);
        EXPECT_EQ(twoPlayerFlag, c.twoPlayers);
        drop();
    }
}

TEST_F(MainSet, WithoutTheIntroTheMainPageComesFirst)
{
    menuIntroFlag = 0;
    // Set beforehand, so that the build can be seen to clear it.
    attractFlag = 1;
    buildMain();
    EXPECT_EQ(menu->pageCount, 56);
    EXPECT_EQ(attractFlag, 0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(focusedId(), 0xABDA18u);
    // The main page takes slot 0 and has no title page to go back to.
    EXPECT_EQ(menu->pages[0].parent, nullptr);
}

TEST_F(MainSet, OnlineTheOptionsGoBackToTheOnlineMenu)
{
    for (const std::int32_t online : {0, 1}) {
        netOnline = online;
        buildMain();
        ASSERT_TRUE(settle());
        MenuItem* options = menuFindItem(0xABDA29);
        ASSERT_NE(options, nullptr);
        menuGoToItem(options);
        ASSERT_TRUE(settle());
        ASSERT_EQ(focusedPageId(), 0xABDE20u);
        // Menu Cancel follows the parent and the back button its own page link, so the two are
        // checked separately for both values of netOnline.
        EXPECT_EQ(options->page->parent, menuFindPage(online ? 0xABDE5C : 0xABDE00));
        EXPECT_EQ(options->page->items[7].pageLink, options->page->parent) << "the back button goes there too";
        drop();
    }
}

TEST_F(MainSet, TheQuitButtonQuitsThoughItsLinkNamesTheExtras)
{
    buildMain();
    ASSERT_TRUE(settle());
    act(startAction);
    // Up from the race button goes round to the quit button at index 5.
    act(menuActionUp);
    ASSERT_EQ(focusedIndex(), 5);
    // Pressed without act, which would go on to wait for an active page after the quit.
    press(menuActionAccept);
    frame(3);
    MSG msg{};
    bool quit = false;
    // PeekMessageA returns true for WM_QUIT as for other messages. The result is gathered over the
    // whole queue, because further messages may follow the quit.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD))
        quit |= msg.message == WM_QUIT;
    EXPECT_TRUE(quit);
}

TEST_F(MainSet, TheRaceMenuSetsTheGameModeOfTheButtonChosen)
{
    // downs counts the steps from the first button. The button after three steps gives mode 1, the
    // same as the first, so netOnline is what tells them apart below.
    struct Case {
        std::int32_t downs;
        std::int32_t mode;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 1}};
    for (const Case& c : cases) {
        buildMain();
        ASSERT_TRUE(settle());
        act(startAction);
        act(menuActionAccept);
        EXPECT_EQ(gameMode, 0) << "entering the race menu clears the mode";
        // Set once the race menu is open, so that the first three buttons can be seen to clear it;
        // the fourth is left out of that check.
        netOnline = 1;
        for (std::int32_t i = 0; i < c.downs; ++i)
            act(menuActionDown);
        act(menuActionAccept);
        EXPECT_EQ(gameMode, c.mode) << c.downs;
        if (c.downs < 3)
            EXPECT_EQ(netOnline, 0);
        // A build with netOnline set would put the focus on an online page, and the next case
        // would not start from the title.
        netOnline = 0;
        drop();
    }
}

TEST_F(MainSet, TheRecordsPageShowsTheWorldRecordsOfEachClass)
{
    // One speed holder and one time are changed; the other texts come from values the record
    // already has. The columns of menuWorldRecordTexts are time, time holder, speed and speed
    // holder, so [2][3] is the name set here.
    std::snprintf(optionsRecord.worldRecordSpeedHolder[2], 30, "%s", "Kestrel");
    optionsRecord.worldRecordTime[1] = 4.5f;
    buildMain();
    ASSERT_TRUE(settle());
    menuGoToItem(menuFindItem(0xABDA27));
    ASSERT_TRUE(settle());
    EXPECT_STREQ(menuWorldRecordTexts[0][0], "4.437 sec");
    EXPECT_STREQ(menuWorldRecordTexts[1][0], "4.500 sec");
    EXPECT_STREQ(menuWorldRecordTexts[2][2], "208.23 mph");
    EXPECT_STREQ(menuWorldRecordTexts[2][3], "Kestrel");
    // A holder name that fills its field without a terminator stays within it.
    std::memset(optionsRecord.worldRecordTimeHolder[0], 'A', 30);
    // Called directly, so that the changed holder is formatted without opening the page again.
    menuFormatWorldRecords();
    EXPECT_EQ(std::string(menuWorldRecordTexts[0][1]), std::string(30, 'A'));
}

TEST_F(MainSet, TheCreditsGoBackToTheExtrasAfterTheirTime)
{
    buildMain();
    ASSERT_TRUE(settle());
    menuGoToItem(menuFindItem(0xABDA5F));
    ASSERT_TRUE(settle());
    ASSERT_EQ(focusedId(), 0xABDA5Fu);
    act(menuActionAccept);
    EXPECT_EQ(focusedId(), 0xABDA5Fu) << "Menu Accept does not leave the credits";
    // With one second a frame the credits are still shown after 190 frames and have gone back to
    // the extras by frame 202, so their time ends in between.
    frameTime = 1.0f;
    frame(190);
    EXPECT_EQ(focusedId(), 0xABDA5Fu);
    frame(12);
    ASSERT_TRUE(settle());
    EXPECT_EQ(focusedId(), 0xABDA35u);
}

TEST_F(MainSet, ChoosingCreateDriverStartsANewDriver)
{
    // These are the values of an earlier driver; the button has to replace the name with "Player"
    // and set class and nickname to 0.
    std::snprintf(careerRecord.playerName, sizeof careerRecord.playerName, "%s", "Someone");
    careerRecord.carClass = 2;
    careerRecord.nickname = 7;
    buildMain();
    ASSERT_TRUE(settle());
    menuGoToItem(menuFindItem(0xABDA34));
    ASSERT_TRUE(settle());
    act(menuActionAccept);
    EXPECT_EQ(focusedId(), 0xABDA21u);
    EXPECT_STREQ(careerRecord.playerName, "Player");
    EXPECT_EQ(careerRecord.carClass, 0);
    EXPECT_EQ(careerRecord.nickname, 0);
}

}  // namespace
