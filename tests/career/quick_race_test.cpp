// Whole flows driven by menu actions, as a player would: a quick race from
// the main menu's race page (class, car, opponent), the quick race set
// (track, settings), the race itself on the race harness, and the results
// page with both time slips; and a driver challenge from its page through
// the race to its results, settled and paid once.
#include <gtest/gtest.h>

#include <string>

#include "kit/loop/frame_words.h"
#include "car/presentation/timing_board.h"
#include "frame/level_transition.h"
#include "car/harness/race_harness.h"
#include "car/parts/roster.h"
#include "car/race.h"
#include "career/career_record.h"
#include "career/challenge_pages.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "career/results_pages.h"
#include "career/select_pages.h"
#include "career_pages_support.h"
#include "engine/plugins/random.h"
#include "frame/sets/menu_sets.h"
#include "objects/objects.h"
#include "objects/video_panel.h"
#include "support/test_device.h"

namespace {

class WholeFlow : public CareerPageTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        CareerPageTest::SetUp();
        videoDisabled = 1;
        menuIntroFlag = 0;
        frontEndReturnPoint = 3;
        gameMode = 0;
    }
    void TearDown() override
    {
        raceHarnessEnd();
        videoDisabled = 0;
        menuIntroFlag = 1;
        frontEndReturnPoint = 0;
        levelNumber = 0;
        raceOverFlag = humansStoppedFlag = resultsCaptured = 0;
        CareerPageTest::TearDown();
    }
    void drop()
    {
        objectDestroy(menu->object);
        objectReclaimDead();
        menu = nullptr;
    }
    // The level change the front end asked for: the menus go and the level's
    // sets are built.
    void changeLevel()
    {
        ASSERT_EQ(levelReloadRequest, 2);
        levelReloadRequest = 0;
        drop();
    }
    // The chosen cars race on the harness until both runs are over; the
    // timing board takes the slips as the HUD does.
    void race()
    {
        RaceSetup setup;
        setup.carClass = raceClass;
        setup.gameMode = gameMode;
        setup.lanes[0].computerDriven = false;
        setup.lanes[0].driverId = carSelectLaneDriver(0);
        setup.lanes[1].driverId = carSelectLaneDriver(1);
        ASSERT_TRUE(raceHarnessBegin(setup));
        for (std::int32_t frame = 0; frame < 4000 && !raceOverFlag; ++frame)
            raceHarnessFrame();
        ASSERT_EQ(raceOverFlag, 1) << "both runs end";
        ASSERT_NE(playerCar, nullptr);
        ASSERT_NE(opponentCar, nullptr);
        timingBoardCapture(playerCar, opponentCar);
        levelNumber = levelForTrack(trackNumber, 0);
        gameState = 2;
    }
    TestEngine engine{0x10000, randomPluginAttach};
};

TEST_F(WholeFlow, AQuickRaceFromTheRacePageToTheTimeSlips)
{
    ASSERT_NE(build(menuBuildMainSet), nullptr);
    ASSERT_TRUE(settle());
    act(menuActionAccept);  // the race page
    act(menuActionAccept);  // quick race: the class select
    ASSERT_EQ(focusedId(), menuItemId(0x09));
    act(menuActionDown);  // Funny Car
    act(menuActionAccept);
    act(menuActionRight, 2);
    const std::int32_t mine = carSelectLaneDriver(0);
    act(menuActionAccept);  // the opponent select
    act(menuActionRight, 3);
    const std::int32_t theirs = carSelectLaneDriver(1);
    act(menuActionAccept);
    EXPECT_EQ(gameMode, 1);
    EXPECT_EQ(raceClass, 1);
    EXPECT_GE(mine, 51);
    EXPECT_LE(mine, 100);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(frontEndReturnPoint, 1);
    changeLevel();

    // The quick race set: a track and its settings.
    ASSERT_NE(build(menuBuildQuickSet), nullptr);
    ASSERT_TRUE(settle());
    act(menuActionRight, 3);
    const std::int32_t track = trackNumber;
    EXPECT_EQ(track, 15) << "the fourth track of the list";
    act(menuActionAccept);
    EXPECT_EQ(focusedSlot(), 1) << "the track settings";
    act(menuActionAccept);
    EXPECT_EQ(focusedId(), menuItemId(0xA8)) << "on to the tuning";
    drop();

    race();
    ASSERT_NE(build(menuBuildResultsSet), nullptr);
    frame();
    ASSERT_EQ(menu->active, 1u) << "the results open themselves";
    ASSERT_TRUE(settle());
    // Both slips, the winner named on one of them.
    EXPECT_EQ(std::string(slipTextTable[0].fields[slipDriver]), playerCar->driverName);
    EXPECT_EQ(std::string(slipTextTable[1].fields[slipDriver]), opponentCar->driverName);
    const bool first = std::string(slipTextTable[0].fields[slipWinner]) == "WINNER";
    const bool second = std::string(slipTextTable[1].fields[slipWinner]) == "WINNER";
    EXPECT_NE(first, second) << "exactly one winner";
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const SlipTexts& slip = slipTextTable[lane];
        EXPECT_EQ(std::string(resultsTimeSpeedTexts[lane]),
                  std::string(slip.fields[slipElapsed]) + " AT " + slip.fields[slipSpeed]);
        EXPECT_NE(std::string(slip.fields[slipElapsed]).find('s'), std::string::npos) << slip.fields[slipElapsed];
    }
    EXPECT_STREQ(prompt(4), "continue");
    act(menuActionAccept);
    for (std::int32_t i = 0; i < 30 && menu->active; ++i)
        frame();
    EXPECT_EQ(trackNumber, 0);
    EXPECT_EQ(levelReloadRequest, 2) << "back to the quick race's front end";
}

constexpr std::uint32_t challengeItem = menuItemId(0x20);
constexpr std::uint32_t raceItem = menuItemId(0x22);
constexpr std::uint32_t resultsItem = menuItemId(0x26);

MenuPage* challengeSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 4))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x10);
    buildTestPage(menu, itemIds, 0, menuItemId(0x10), challengeItem);
    pageIds[1] = menuPageId(0x11);
    menuBuildDriverChallengePage(menu, itemIds, 1, challengeItem, 0, raceItem, ChallengeRoutes{});
    pageIds[2] = menuPageId(0x12);
    buildTestPage(menu, itemIds, 2, raceItem);
    pageIds[3] = menuPageId(0x30);
    menuBuildChallengeResultsPage(menu, itemIds, 3, resultsItem, 0);
    return &menu->pages[0];
}

TEST_F(WholeFlow, ADriverChallengeIsSettledAndPaidOnce)
{
    gameMode = 3;
    careerRecord.carClass = 0;
    raceClass = 0;
    careerRecord.sponsor = 2;
    careerRecord.challenger = 11;
    careerRecord.wager = 20000.0f;
    careerRecord.money = 100000.0f;
    optionsRecord.driverChallenge = 1;
    ASSERT_NE(build(challengeSet), nullptr);
    ASSERT_TRUE(settle());
    act(menuActionAccept);
    frame(3);
    ASSERT_TRUE(settle());
    ASSERT_EQ(focusedSlot(), 1) << "the challenge shows";
    act(menuActionAccept);
    ASSERT_EQ(focusedId(), raceItem);
    ASSERT_EQ(trackNumber, challengeLevelId);
    EXPECT_EQ(carSelectLaneDriver(0), 2 + 17);
    EXPECT_EQ(carSelectLaneDriver(1), 11);
    drop();

    race();
    ASSERT_GE(levelNumber, challengeLevelId);
    ASSERT_NE(build(menuBuildResultsSet), nullptr);
    frame();
    ASSERT_TRUE(settle());
    const bool lost = careerPlayerLost(*playerCar, *opponentCar);
    const float repairs = playerCar->totalDamage;
    act(menuActionAccept);
    for (std::int32_t i = 0; i < 30 && menu->active; ++i)
        frame();
    ASSERT_EQ(eventEntry, 3) << "settled";
    EXPECT_FLOAT_EQ(careerRecord.wager, lost ? -20000.0f : 20000.0f);
    EXPECT_EQ(careerRecord.challengesWon, lost ? 0 : 1);
    EXPECT_FLOAT_EQ(careerRecord.money, 100000.0f - repairs);
    // A second continue of the same race settles nothing.
    careerSettleChallengeRace();
    EXPECT_EQ(careerRecord.challengesWon, lost ? 0 : 1);
    drop();
    raceHarnessEnd();

    // The results page pays the wager; entering it again pays nothing.
    ASSERT_NE(build(challengeSet), nullptr);
    ASSERT_TRUE(settle());
    menuGoToItem(menuFindItem(resultsItem));
    ASSERT_TRUE(settle());
    const float paid = 100000.0f - repairs + (lost ? -20000.0f : 20000.0f);
    EXPECT_FLOAT_EQ(careerRecord.money, paid);
    EXPECT_EQ(careerRecord.challenger, -1);
    challengeShowResult();
    EXPECT_FLOAT_EQ(careerRecord.money, paid);
    EXPECT_EQ(challengeSkipCheck(), 1) << "no challenge left";
}

}  // namespace
