// Golden pictures on the OpenGL device with the art the content generator
// makes: the login page with a name and a remembered password, and the match
// browser with two matches, the selected host's statistics and conditions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "../menu/menu_page_golden.h"
#include "view/camera/cameras.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/engine/engine_files.h"
#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "frame/startup.h"
#include "kit/loop/window.h"
#include "contentgen/content.h"
#include "contentgen/generators.h"
#include "engine/fs/file_system.h"
#include "menu/menu.h"
#include "objects/objects.h"
#include "car/presentation/timing_board.h"
#include "car/race.h"
#include "career/career_record.h"
#include "career/results_pages.h"
#include "kit/state/front_end_state.h"
#include "kit/state/level_words.h"
#include "online/match/net_match.h"
#include "online/net_lobby.h"
#include "online/online_pages.h"
#include "online/pages/leaderboard.h"
#include "online/pages/login_pages.h"
#include "online/pages/match_browser.h"
#include "support/golden.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

using PageBuilder = std::int32_t (*)(MenuObject*, OnlineItemIds, std::int32_t);
// The builder that onePageSet calls. The set builder passed to menuBuildSetWith has a fixed
// signature with no place for a page, so each test stores its choice here before it builds the
// menu.
PageBuilder pageToBuild;

// Makes a menu of a single page, so that a picture shows that page alone without the rest of its
// set. Returns null if the page cannot be allocated; otherwise the page itself, which is the first
// one shown.
MenuPage* onePageSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 1))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x5A);
    pageToBuild(menu, itemIds, 0);
    return &menu->pages[0];
}

MatchEntry match(std::uint32_t id, const char* host, const char* game, std::uint32_t level, bool locked)
{
    // All fields start at zero, so those not set below have known values in the picture. The
    // host's id is derived from the match's: 41 gives 1041. A hash other than 0 is what makes a
    // match locked.
    MatchEntry e{};
    e.gatheringId = id;
    e.hostId = id + 1000;
    e.passwordHash = locked ? 0x1234u : 0u;
    std::snprintf(e.hostName, sizeof e.hostName, "%s", host);
    std::snprintf(e.gameName, sizeof e.gameName, "%s", game);
    e.level = level;
    e.carClass = 1;
    e.valid = 1;
    e.daytime = 1;
    e.cloudCover = 1;
    e.airTemp = 78.6f;
    e.surfaceTemp = 101.2f;
    e.humidity = 42.0f;
    return e;
}

class OnlineGolden : public MenuPageGoldenTest {
protected:
    void generate(contentgen::Context& context) override { contentgen::generateOnlineArt(context); }

    void setUpPage() override
    {
        clockInit();
        netLobbyGlobalsConstruct();
        // Stands in for the version check, which would need a connection: it reports one and
        // answers that no update is needed, so the login page goes on to its input. The lambda
        // captures nothing, as a plain function pointer requires.
        netLoginCheckVersion = [](bool* connected) {
            *connected = true;
            return false;
        };
    }

    void tearDownPage() override
    {
        // Page state and hooks are globals that outlive the test. They are cleared so that a later
        // test starts fresh and no late result is handed to a page that is gone.
        netLobbyGlobalsConstruct();
        netBrowserPage = NetBrowserPage{};
        netLobbySearchResultHook = nullptr;
        netMatchLoginResultHook = nullptr;
        netMatchJoinResultHook = nullptr;
        netLeaderboardResultHook = nullptr;
    }
};

TEST_F(OnlineGolden, TheLoginPageWithANameAndARememberedPassword)
{
    pageToBuild = menuBuildLoginPage;
    menu = menuBuildSetWith(onePageSet);
    ASSERT_NE(menu, nullptr);
    // The texts go in after the page is built and before its frames run, so they are what the
    // picture shows in place of any stored name.
    std::snprintf(netLobbyTexts.userName, sizeof netLobbyTexts.userName, "Cleo");
    std::snprintf(netLobbyTexts.password, sizeof netLobbyTexts.password, "s3cret");
    // Choice 0 is the one that remembers the password, not the one that declines.
    netLoginSaveChoice = 0;
    run(30);
    // Thirty frames are enough for the page to reach this state. It is asserted before the picture
    // is taken, so a page still on its way fails here and not as a puzzling difference in the
    // image.
    ASSERT_EQ(menu->pages[0].state, 3);
    EXPECT_EQ(netLoginPage.state, NetLoginInput);
    const Picture p = render();
    EXPECT_TRUE(matchesGolden("online_login_page", p.width, p.height, p.rgba, 2, 64));
}

TEST_F(OnlineGolden, TheMatchBrowserWithTheSelectedHostsStatsAndConditions)
{
    pageToBuild = menuBuildMatchBrowserPage;
    menu = menuBuildSetWith(onePageSet);
    ASSERT_NE(menu, nullptr);
    run(30);
    ASSERT_EQ(menu->pages[0].state, 3);
    // No back end here: the search fails with its message; two matches
    // stand in once it is answered.
    ASSERT_EQ(netBrowserPage.state, NetBrowserErrorBox);
    ASSERT_EQ(msgBoxCount, 1);
    // Stands for the player's answer to the box. The page reads it in the next frame, removes the
    // message and goes back to browsing; the entries are filled in after that, when no search can
    // replace them.
    msgBoxStack[0].result = 1;
    run(1);
    ASSERT_EQ(netBrowserPage.state, NetBrowserBrowsing);
    NetBrowserPage& b = netBrowserPage;
    b.entries[0] = match(41, "Cleo", "Friday night out", 12, false);
    b.entries[1] = match(42, "Pell", "Locked lanes", 7, true);
    b.count = 2;
    b.selected = 0;
    // The same row as the selected one, as after a frame that has drawn it. With the valid mark
    // set, the figures below count as this host's own.
    b.lastDrawn = 0;
    b.statsValid = 1;
    b.stats.wins = 14;
    b.stats.losses = 5;
    b.stats.dqs = 1;
    b.stats.crashes = 2;
    b.stats.bestET = 4.512f;
    b.stats.bestRT = 0.061f;
    // The browser refreshes by itself once this time is old enough. Set to now, no search falls
    // due in the two frames before the picture; one would fail here and cover the list with its
    // message.
    b.lastRefresh = clockNow();
    run(2);
    const Picture p = render();
    EXPECT_TRUE(matchesGolden("online_match_browser", p.width, p.height, p.rgba, 2, 64));
}

// An empty list says what the search lists: the player's class and
// difficulty (a match of another is open, but not here).
TEST_F(OnlineGolden, AnEmptyMatchBrowserNamesTheClassAndDifficultyItLists)
{
    // The career record is shared by the whole process and the fixture does not restore it, so the
    // test keeps the old class and puts it back. Class 1 is the one the empty list calls Funny
    // Car.
    const std::int32_t savedClass = careerRecord.carClass;
    careerRecord.carClass = 1;
    pageToBuild = menuBuildMatchBrowserPage;
    menu = menuBuildSetWith(onePageSet);
    ASSERT_NE(menu, nullptr);
    run(30);
    ASSERT_EQ(netBrowserPage.state, NetBrowserErrorBox);  // no back end here
    msgBoxStack[0].result = 1;
    run(1);
    ASSERT_EQ(netBrowserPage.state, NetBrowserBrowsing);
    netBrowserPage.lastRefresh = clockNow();
    run(2);
    ASSERT_EQ(netBrowserPage.count, 0);
    const Picture p = render();
    EXPECT_TRUE(matchesGolden("online_match_browser_empty", p.width, p.height, p.rgba, 2, 64));
    careerRecord.carClass = savedClass;
}

TEST_F(OnlineGolden, TheLeaderboardsSortedByBestTimeWithAPlayerLookedUp)
{
    pageToBuild = menuBuildLeaderboardsPage;
    menu = menuBuildSetWith(onePageSet);
    ASSERT_NE(menu, nullptr);
    run(30);
    ASSERT_EQ(menu->pages[0].state, 3);
    ASSERT_EQ(leaderboardPage.focus, LeaderboardFocusClass);  // no back end: the fetch failed
    const struct {
        const char* name;
        std::uint32_t wins, losses, ties;
        float bestET, topSpeed;
        std::int32_t rating;
    } players[] = {
        {"Cleo", 14, 5, 1, 4.512f, 321.46f, 1120}, {"Pell", 9, 9, 0, 4.601f, 318.2f, 1010},
        {"Orla", 3, 7, 2, 0.0f, 0.0f, 960},        {"Tamsin", 11, 2, 0, 4.488f, 325.0f, 1090},
    };
    LeaderboardRows rows{};
    for (const auto& pl : players) {
        LeaderboardRow& r = rows.rows[rows.count];
        std::snprintf(r.name, sizeof r.name, "%s", pl.name);
        // Ids follow the order of the table: Cleo 1000, Pell 1001, Orla 1002, Tamsin 1003. The
        // count is both index and id offset, so it is raised after the row is filled.
        r.playerId = 1000u + static_cast<std::uint32_t>(rows.count);
        r.wins = pl.wins;
        r.losses = pl.losses;
        r.ties = pl.ties;
        r.bestET = pl.bestET;
        // A best time of 0 stands for no time at all, as in Orla's row, and must not become an
        // average of 0.05.
        r.avgET = pl.bestET > 0.0f ? pl.bestET + 0.05f : 0.0f;
        r.topSpeed = pl.topSpeed;
        r.rating = pl.rating;
        ++rows.count;
    }
    // The real fetch has already failed and given the focus back. The page is put into its waiting
    // state again so that the rows arrive the way an answered request delivers them.
    leaderboardPage.focus = LeaderboardFocusFetching;
    leaderboardFetchDone(true, &rows, clockNow());
    // Pell's id. Looked-up player and selection are set by hand after the fetch, and before the
    // sorts that move the rows.
    leaderboardPage.lookedUpPlayer = 1001;
    leaderboardPage.focus = LeaderboardFocusList;
    leaderboardPage.selected = 1;
    // The ties beside the wins and losses, sorted by them.
    for (std::int32_t i = 0; i < 4; ++i)
        leaderboardMoveColumn(1);
    ASSERT_EQ(leaderboardPage.highlightColumn, 4);
    leaderboardSortByHighlight();
    run(2);
    const Picture ties = render();
    EXPECT_TRUE(matchesGolden("online_leaderboards_ties", ties.width, ties.height, ties.rgba, 2, 64));
    // Scrolled on to the best time.
    for (std::int32_t i = 0; i < 4; ++i)
        leaderboardMoveColumn(1);
    // Four steps from column 4, where the ties were, lead to 8, the best time. The assertion
    // guards both pictures against a column being added or moved.
    ASSERT_EQ(leaderboardPage.highlightColumn, 8);
    leaderboardSortByHighlight();
    run(2);
    const Picture p = render();
    EXPECT_TRUE(matchesGolden("online_leaderboards", p.width, p.height, p.rgba, 2, 64));
    leaderboardPage = LeaderboardPageState{};
}

// The results page of an online race that ended in an exact tie: both
// slips, the tie named on both, and continue the one button: no replay,
// retry or main menu, and no button without a word.
class OnlineResultsGolden : public OnlineGolden {
protected:
    // The results page also draws art of the career and selection pages, so both sets are
    // generated on top of the online ones.
    void generate(contentgen::Context& context) override
    {
        OnlineGolden::generate(context);
        contentgen::generateCareerArt(context);
        contentgen::generateSelectPagesArt(context);
    }
    void tearDownPage() override
    {
        // The online part is reset first, then the globals of the race that this test sets. Left
        // as they are, they would make a later test in the process believe that an online race had
        // just ended.
        OnlineGolden::tearDownPage();
        std::memset(slipTextTable, 0, sizeof slipTextTable);
        raceResultRecord = RaceResultRecord{};
        netOnline = 0;
        onlineOpponentRunOver = 0;
        onlineResultLine[0] = '\0';
        gameMode = 0;
        gameState = 0;
        levelNumber = 0;
        raceOverFlag = 0;
    }
};

TEST_F(OnlineResultsGolden, TheOnlineResultsPageOfATieWithContinueAloneAndTheResultsWord)
{
    netOnline = 1;
    onlineOpponentRunOver = 1;
    gameMode = 1;
    levelNumber = 16;
    gameState = 2;
    raceOverFlag = 1;
    resultsCaptured = 1;
    // No field here says TIE, so the word checked below has to come from the page. The lanes tie
    // on reaction plus elapsed time: 0.045 + 4.512 and 0.060 + 4.497 are both 4.557.
    const char* const fields[2][slipFieldCount] = {
        {"hosta", "", "4.512s", "318.20 MPH", "", "3.803s", "2.911s", "2.012s", "0.861s", "0.045s"},
        {"joinb", "", "4.497s", "317.55 MPH", "", "3.795s", "2.904s", "2.010s", "0.858s", "0.060s"},
    };
    for (std::int32_t lane = 0; lane < 2; ++lane)
        for (std::int32_t f = 0; f < slipFieldCount; ++f)
            std::snprintf(slipTextTable[lane].fields[f], slipFieldSize, "%s", fields[lane][f]);
    // The same runs as the slips' texts, in whole milliseconds: 45 + 4512 = 60 + 4497 = 4557.
    // Whole numbers make the tie exact, where sums of floats might differ in the last digit.
    // Change a time here together with its text above.
    raceResultRecord.cars[0] = RaceResultCar{45, 861, 2012, 2911, 3803, 4512, 12, 4512, 318.2f};
    raceResultRecord.cars[1] = RaceResultCar{60, 858, 2010, 2904, 3795, 4497, 12, 4497, 317.55f};
    std::snprintf(onlineResultLine, sizeof onlineResultLine, "%s", "Result recorded on ZEPT Online.");
    menu = menuBuildSetWith(menuBuildResultsSet);
    ASSERT_NE(menu, nullptr);
    run(30);
    ASSERT_EQ(menu->active, 1u);
    ASSERT_EQ(menu->pages[0].state, 3);
    EXPECT_STREQ(slipTextTable[0].fields[slipWinner], "TIE");
    EXPECT_STREQ(slipTextTable[1].fields[slipWinner], "TIE");
    // Each bit of the mask is one button slot. All but slot 4 must be clear, and the word in slot
    // 4 is checked after the loop.
    for (std::int32_t slot = 0; slot < menuPromptSlotCount; ++slot) {
        if (slot != 4)
            EXPECT_EQ((menuPrompts.mask >> slot) & 1u, 0u) << "a button in slot " << slot;
    }
    EXPECT_STREQ(menuPrompts.text[4], "continue");
    const Picture p = render();
    EXPECT_TRUE(matchesGolden("online_results_page", p.width, p.height, p.rgba, 2, 64));
}

}  // namespace
