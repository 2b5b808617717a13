// The "results" set over a finished race (two cars of our own, no race
// running): the page opens itself, its prompts follow the mode, continue,
// retry, replay and the main-menu confirmation; and the challenge
// settlement, once per race.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/loop/frame_words.h"
#include "car/presentation/timing_board.h"
#include "frame/level_transition.h"
#include "car/car_data.h"
#include "car/race.h"
#include "career/career_pages.h"
#include "career/career_record.h"
#include "kit/state/front_end_state.h"
#include "career/menu_pause.h"
#include "career/career_set.h"
#include "career/results_pages.h"
#include "career_pages_support.h"
#include "objects/objects.h"
#include "online/net_lobby.h"

namespace {

// Raw action numbers for press(); the other menu tests go through act() with the named menuAction
// constants.
constexpr std::int32_t retryAction = 59;
constexpr std::int32_t replayAction = 53;

// Builds a car as it stands after its run. Times are whole thousandths of a second, so 4512 shows
// on the slip as "4.512s". The tick is the frame count at which the run ended and decides between
// two runs that both failed to finish cleanly.
CarData runCar(std::int32_t phase, std::int32_t reaction, std::int32_t elapsed, float speed, std::int32_t tick)
{
    // Value-initialised, so damage, running cost and lane stay at their defaults unless a test
    // sets them; the loss test counts on this for its "$0" total.
    CarData car{};
    car.racePhase = phase;
    car.slip.reactionTime = reaction;
    car.slip.elapsedTime = elapsed;
    // The total from the green is what decides between two finished runs, so it must agree with
    // its two parts: 45 + 4512 gives 4557. A test that changes elapsedTime later has to change
    // totalTime as well.
    car.slip.totalTime = reaction + elapsed;
    car.slip.trapSpeed = speed;
    car.finishTick = tick;
    return car;
}

// Compares phases first: 12 is a finished run, 13 a foul, 14 a failure, and the greater number
// loses whatever the times say. Two finished runs compare totals: 80 + 4500 = 4580 loses to 50 +
// 4510 = 4560, while 50 + 4500 and 60 + 4490 are both 4550 and the player keeps the win. Two fouls
// compare finishTick, where the smaller one loses (500 against 600) and equal ticks again favour
// the player.
TEST(ChallengeWinner, TheGreaterStateLosesThenTheTimeThenWhoGotThereFirst)
{
    struct Case {
        const char* name;
        CarData player, opponent;
        // Seen from the player's side: true means the player lost.
        bool lost;
    } cases[] = {
        {"both finished, quicker", runCar(12, 50, 4500, 320, 900), runCar(12, 60, 4600, 318, 950), false},
        {"both finished, slower", runCar(12, 80, 4500, 320, 900), runCar(12, 50, 4510, 318, 950), true},
        {"both finished, a tie is the player's", runCar(12, 50, 4500, 320, 900), runCar(12, 60, 4490, 318, 950),
         false},
        {"a foul loses even with the quicker run", runCar(13, -20, 4300, 330, 800), runCar(12, 60, 4600, 318, 950),
         true},
        {"the opponent failed", runCar(12, 90, 4900, 300, 900), runCar(14, 60, 0, 0, 700), false},
        {"both fouled, the first to foul loses", runCar(13, -20, 0, 0, 500), runCar(13, -10, 0, 0, 600), true},
        {"both fouled, the later one wins", runCar(13, -20, 0, 0, 700), runCar(13, -10, 0, 0, 600), false},
        {"both fouled on the same tick", runCar(13, -20, 0, 0, 600), runCar(13, -10, 0, 0, 600), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(careerPlayerLost(c.player, c.opponent), c.lost) << c.name;
}

// Calls the settlement directly, without a menu or a level. By default the player wins, with a
// total of 45 + 4480 = 4525 against 60 + 4600 = 4660, so a test that wants a loss replaces the
// player's car.
class ChallengeSettlement : public ::testing::Test {
protected:
    void SetUp() override
    {
        careerRecord = CareerRecord{};
        careerRecord.money = 50000.0f;
        careerRecord.wager = 10000.0f;
        careerRecord.challenger = 7;
        // The bests start out easy to beat: a lower reaction and elapsed time is better, a higher
        // speed is better.
        careerRecord.bestReactionTime = 2000.0f;
        careerRecord.bestSpeed = 100.0f;
        careerRecord.bestElapsedTime = 20000.0f;
        // -1 means that no result has been recorded for this race yet; settling sets it to 3, and
        // any entry from 0 to 3 blocks a further settlement.
        eventEntry = -1;
        player = runCar(12, 45, 4480, 331.5f, 900);
        opponent = runCar(12, 60, 4600, 318.0f, 950);
        playerCar = &player;
        opponentCar = &opponent;
    }
    void TearDown() override
    {
        // The globals point into this fixture, which is destroyed after each test, so they must
        // not outlive it.
        playerCar = opponentCar = nullptr;
        careerRecord = CareerRecord{};
        eventEntry = -1;
    }
    CarData player{}, opponent{};
};

TEST_F(ChallengeSettlement, AWinPaysIntoTheWinningsAndTheRepairsComeOffTheFunds)
{
    player.partDamage[3] = 2500.0f;
    player.runningCost = 300.0f;
    // Set by hand to match the two costs above, 2500 + 300; the settlement reads the damage from
    // the car.
    player.totalDamage = 2800.0f;
    careerSettleChallengeRace();
    EXPECT_EQ(eventEntry, 3);
    EXPECT_EQ(careerRecord.challengesWon, 1);
    EXPECT_FLOAT_EQ(careerRecord.challengeWinnings, 10000.0f);
    EXPECT_FLOAT_EQ(careerRecord.wager, 10000.0f);
    EXPECT_FLOAT_EQ(careerDamageTotal, 2800.0f);
    // 50000 - 2800 = 47200. With the 10000 wager added here it would be 57200, and the challenge
    // results page would then pay it a second time.
    EXPECT_FLOAT_EQ(careerRecord.money, 47200.0f) << "the wager is paid by the challenge results page";
    EXPECT_STREQ(careerDamageCosts[3], "$2,500");
    EXPECT_STREQ(careerDamageCosts[16], "$300") << "the general expenses";
    for (std::int32_t k : {0, 1, 2, 4, 15})
        EXPECT_STREQ(careerDamageCosts[k], "") << "no damage shows nothing, not $0";
    EXPECT_STREQ(careerDamageTotalText, "$2,800");
    EXPECT_STREQ(careerDamageFundsText, "$47,200");
    EXPECT_FLOAT_EQ(careerRecord.bestReactionTime, 45.0f);
    EXPECT_FLOAT_EQ(careerRecord.bestElapsedTime, 4480.0f);
    EXPECT_FLOAT_EQ(careerRecord.bestSpeed, 331.5f);

    // A second continue on the same race changes nothing.
    const CareerRecord before = careerRecord;
    careerSettleChallengeRace();
    // Comparing the whole record catches a change in any field, not just in those checked above.
    // The second call is stopped by the eventEntry of 3 that the first one left.
    EXPECT_EQ(std::memcmp(&before, &careerRecord, sizeof before), 0);
}

TEST_F(ChallengeSettlement, ALossNegatesTheWagerAndKeepsTheBests)
{
    // Phase 13 loses to the opponent's 12 although the run itself is quicker, 4300 against 4600.
    player = runCar(13, -30, 4300, 335.0f, 800);
    // Lower than the fixture's value but still above -30, so a plain "less than" comparison would
    // wrongly take the foul's reaction as a new best.
    careerRecord.bestReactionTime = 40.0f;
    careerSettleChallengeRace();
    EXPECT_FLOAT_EQ(careerRecord.wager, -10000.0f);
    EXPECT_EQ(careerRecord.challengesWon, 0);
    EXPECT_FLOAT_EQ(careerRecord.challengeWinnings, 0.0f);
    EXPECT_FLOAT_EQ(careerRecord.bestReactionTime, 40.0f) << "a reaction of 0 or below never counts";
    // Only the reaction is held back after a foul; the elapsed time and speed of a lost run still
    // replace the bests.
    EXPECT_FLOAT_EQ(careerRecord.bestElapsedTime, 4300.0f);
    EXPECT_FLOAT_EQ(careerRecord.bestSpeed, 335.0f);
    EXPECT_STREQ(careerDamageTotalText, "$0");
}

// Two separate guards: a race that already has an entry, whatever its number, and a missing car.
TEST_F(ChallengeSettlement, NothingWithoutBothCarsOrOnceTheRaceIsSettled)
{
    for (std::int32_t entry : {0, 1, 2, 3}) {
        eventEntry = entry;
        careerSettleChallengeRace();
        EXPECT_FLOAT_EQ(careerRecord.wager, 10000.0f);
        // This is the telling check, since the fixture's cars give a win and a win leaves the
        // wager as it was.
        EXPECT_EQ(careerRecord.challengesWon, 0);
    }
    eventEntry = -1;
    opponentCar = nullptr;
    careerSettleChallengeRace();
    // Without both cars the race is not marked as settled either, so the entry stays open.
    EXPECT_EQ(eventEntry, -1);
    EXPECT_EQ(careerRecord.challengesWon, 0);
}

// Sets the globals a finished race would leave behind, so that the results set can be built
// without running one. The default cars give the player the win, 4557 against 4660.
class ResultsPage : public CareerPageTest {
protected:
    void SetUp() override
    {
        CareerPageTest::SetUp();
        levelNumber = 6;
        gameState = 2;
        raceOverFlag = 1;
        humansStoppedFlag = 1;
        resultsCaptured = 1;
        raceStartFlag = 1;
        // The slip texts are written directly instead of being captured from the cars, and only
        // for lane 0.
        std::snprintf(slipTextTable[0].fields[slipDriver], slipFieldSize, "Pell Paskmere");
        std::snprintf(slipTextTable[0].fields[slipElapsed], slipFieldSize, "4.512s");
        std::snprintf(slipTextTable[0].fields[slipSpeed], slipFieldSize, "318.20 MPH");
        player = runCar(12, 45, 4512, 318.2f, 900);
        opponent = runCar(12, 60, 4600, 318.0f, 950);
        playerCar = &player;
        opponentCar = &opponent;
    }
    void TearDown() override
    {
        CareerPageTest::TearDown();
        levelNumber = 0;
        raceOverFlag = humansStoppedFlag = resultsCaptured = 0;
        playerCar = opponentCar = nullptr;
        // The slip table is global; cleared so that no later test reads these texts.
        std::memset(slipTextTable, 0, sizeof slipTextTable);
    }
    // The set is built closed, and the first frame opens it because the fixture has the race over
    // and the game running (state 2). An ASSERT that fails here returns from open() only, so the
    // calling test still goes on.
    void open()
    {
        ASSERT_NE(build(menuBuildResultsSet), nullptr);
        EXPECT_EQ(menu->active, 0u);
        frame();
        ASSERT_EQ(menu->active, 1u);
        ASSERT_TRUE(settle());
    }
    // Frames until the menu has closed (at most 30).
    void untilClosed()
    {
        // The bound keeps a menu that never closes from hanging the test; the caller's check of
        // menu->active then reports it.
        for (std::int32_t i = 0; i < 30 && menu->active; ++i)
            frame();
    }
    bool shows(const char* text)
    {
        for (std::int32_t i = 0; i < page(0)->itemCount; ++i) {
            const MenuItem& item = page(0)->items[i];
            // typeData may be read as MenuTextData only for type 2, so the type is tested first.
            // The characters are compared, not the addresses.
            if (item.type == 2 && std::strcmp(static_cast<const MenuTextData*>(item.typeData)->text, text) == 0)
                return true;
        }
        return false;
    }
    CarData player{}, opponent{};
};

// Both conditions are tried apart: first the race not over, then the race over but the game paused
// (state 3). Only with the race over and state 2 does the page open; it then pauses the game
// itself and keeps the old state in gameStatePrevious. open() is of no use here, as it expects the
// page after one frame.
TEST_F(ResultsPage, ItOpensOnceTheRaceIsOverAndPausesTheGame)
{
    raceOverFlag = 0;
    ASSERT_NE(build(menuBuildResultsSet), nullptr);
    frame(3);
    EXPECT_EQ(menu->active, 0u) << "the race is not over";
    raceOverFlag = 1;
    gameState = 3;
    frame(3);
    EXPECT_EQ(menu->active, 0u) << "the game is paused";
    gameState = 2;
    frame();
    EXPECT_EQ(menu->active, 1u);
    EXPECT_EQ(gameState, 3);
    EXPECT_EQ(gameStatePrevious, 2);
    ASSERT_TRUE(settle());
    EXPECT_EQ(focusedSlot(), 0);
    EXPECT_EQ(focusedId(), menuItemId(0x3A)) << "continue takes the focus";
    // The slips: the lanes' fields, the time and speed joined.
    EXPECT_STREQ(resultsTimeSpeedTexts[0], "4.512s AT 318.20 MPH");
    EXPECT_TRUE(shows(slipTextTable[0].fields[slipDriver]));
    EXPECT_TRUE(shows(slipTextTable[1].fields[slipReaction]));
    EXPECT_TRUE(shows("MOV :"));
}

// An event's world-record lines stand centred over their lane's column, as
// the driver's name does: the first lane's no longer runs off the screen.
TEST_F(ResultsPage, TheRecordLinesStandOverTheirLanesColumns)
{
    gameMode = 2;
    open();
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        SCOPED_TRACE("lane " + std::to_string(lane));
        const MenuItem* record = nullptr;
        const MenuItem* name = nullptr;
        for (std::int32_t i = 0; i < page(0)->itemCount; ++i) {
            const MenuItem& item = page(0)->items[i];
            if (item.type != 2)
                continue;
            // The driver's name is matched by address: the item points into the slip table itself.
            // Lane 1's name is not filled in by the fixture, so its characters could not tell its
            // item from another empty one.
            const char* text = static_cast<const MenuTextData*>(item.typeData)->text;
            if (text == menuWorldRecordText(lane))
                record = &item;
            else if (text == slipTextTable[lane].fields[slipDriver])
                name = &item;
        }
        ASSERT_NE(record, nullptr);
        ASSERT_NE(name, nullptr);
        EXPECT_FLOAT_EQ(record->x, name->x);
        // A smaller y is higher on the screen.
        EXPECT_LT(record->y, name->y);
    }
    gameMode = 0;
}

TEST_F(ResultsPage, ThePromptsFollowTheModeAndTheOnlineState)
{
    struct Case {
        std::int32_t mode;
        std::int32_t online;
        const char* replay;
        const char* retry;
        const char* mainMenu;
    } cases[] = {
        {1, 0, "replay", "retry", "main menu"},
        {1, 1, "", "", ""},
        {2, 0, "replay", "", ""},
        {3, 0, "replay", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " online " + std::to_string(c.online));
        gameMode = c.mode;
        netOnline = c.online;
        // Opening the page leaves the state at 3, and a page does not open while the game is
        // paused, so each case starts again from 2.
        gameState = 2;
        // Prompts left by the case before would otherwise hide one that this case fails to set.
        menuClearPrompts();
        open();
        EXPECT_STREQ(prompt(4), "continue");
        EXPECT_STREQ(prompt(6), c.replay);
        EXPECT_STREQ(prompt(3), c.retry);
        EXPECT_STREQ(prompt(8), c.mainMenu);
        // Online continue alone: no button without a word.
        EXPECT_EQ((menuPrompts.mask >> 6) & 1u, c.online ? 0u : 1u) << "replay";
        EXPECT_EQ((menuPrompts.mask >> 3) & 1u, c.mode < 2 && !c.online ? 1u : 0u) << "retry";
        EXPECT_EQ((menuPrompts.mask >> 8) & 1u, c.mode < 2 && !c.online ? 1u : 0u) << "main menu";
        EXPECT_EQ(menuPrompts.mask & ~((1u << 4) | (1u << 6) | (1u << 3) | (1u << 8)), 0u) << "no other button";
        // Each case needs a newly built set, so the old menu is removed before the next one
        // changes the mode.
        objectDestroy(menu->object);
        objectReclaimDead();
    }
    netOnline = 0;
}

// Online the page opens on the own run's end, the other's column waiting
// for its run to come over the link; once in, the column is filled and an
// exact tie is named on both columns. Online nothing but continue is
// offered, and continue is taken while the page waits.
TEST_F(ResultsPage, OnlineTheOthersColumnWaitsForItsRunAndATieIsNamedOnBoth)
{
    netOnline = 1;
    onlineOpponentRunOver = 0;
    player = runCar(12, 45, 4512, 318.2f, 900);
    player.slip.distance = 41.0f;
    // Phase 11 with no times: a run still under way.
    opponent = runCar(11, 60, 0, 0.0f, 0);
    opponent.lane = 1;
    opponent.slip.distance = 20.0f;
    // The lane slots also take the fixture's cars, so they are cleared again at the end of the
    // test.
    carLaneSlots[0].car = &player;
    carLaneSlots[1].car = &opponent;
    open();
    EXPECT_STREQ(slipTextTable[0].fields[slipElapsed], "4.512s");
    EXPECT_STREQ(slipTextTable[1].fields[slipWinner], "Waiting for finish...");
    EXPECT_STREQ(slipTextTable[0].fields[slipWinner], "");
    frame(3);
    EXPECT_STREQ(slipTextTable[1].fields[slipWinner], "Waiting for finish...") << "until its run is in";

    // Its run comes in: the same total from the green, 4.557 s.
    opponent = runCar(12, 60, 4497, 317.5f, 950);
    // runCar returns a whole new car, so the lane and distance set before are lost and must be
    // given again.
    opponent.lane = 1;
    opponent.slip.distance = 40.3f;
    // Set only after the opponent's data is complete; the next frame fills the column from it. 60
    // + 4497 equals the player's 45 + 4512, both 4557.
    onlineOpponentRunOver = 1;
    frame();
    EXPECT_STREQ(slipTextTable[1].fields[slipElapsed], "4.497s");
    EXPECT_STREQ(resultsTimeSpeedTexts[1], "4.497s AT 317.50 MPH");
    EXPECT_STREQ(slipTextTable[0].fields[slipWinner], "TIE");
    EXPECT_STREQ(slipTextTable[1].fields[slipWinner], "TIE");

    // A thousandth apart is a win.
    opponent.slip.elapsedTime = 4498;
    // 60 + 4498 = 4558, one more than the player's 4557.
    opponent.slip.totalTime = 4558;
    // The column has already been filled, so the slips are captured anew and the page is sent its
    // event by hand before the winner is read.
    timingBoardCapture(&player, &opponent);
    menuSendPageEvent(page(0), 1);
    EXPECT_STREQ(slipTextTable[0].fields[slipWinner], "WINNER");
    EXPECT_STREQ(slipTextTable[1].fields[slipWinner], "");

    act(menuActionAccept);
    untilClosed();
    EXPECT_EQ(menu->active, 0u);
    EXPECT_EQ(levelReloadRequest, 2);
    carLaneSlots[0].car = carLaneSlots[1].car = nullptr;
    netOnline = 0;
    onlineOpponentRunOver = 0;
}

TEST_F(ResultsPage, ContinueInAQuickRaceGoesBackToTheFrontEnd)
{
    // Set so that the check below can see continue clear it.
    replayPlaying = 1;
    open();
    act(menuActionAccept);
    untilClosed();
    EXPECT_EQ(menu->active, 0u);
    EXPECT_EQ(gameState, 2);
    EXPECT_EQ(trackNumber, 0);
    EXPECT_EQ(replayPlaying, 0);
    // A reload request of 2 together with track 0 leads to the front end instead of another race.
    EXPECT_EQ(levelReloadRequest, 2);
    EXPECT_EQ(eventEntry, -1) << "a quick race records nothing";
    // No reopening while the level changes.
    frame(3);
    EXPECT_EQ(menu->active, 0u);
}

// The same settlement as in the tests above, but reached through the page's continue in mode 3 on
// level 40.
TEST_F(ResultsPage, ContinueOnAChallengeLevelSettlesTheChallengeOnce)
{
    gameMode = 3;
    levelNumber = 40;
    careerRecord.wager = 5000.0f;
    careerRecord.challenger = 12;
    open();
    EXPECT_STREQ(prompt(3), "");
    act(menuActionAccept);
    untilClosed();
    EXPECT_EQ(eventEntry, 3);
    EXPECT_EQ(careerRecord.challengesWon, 1);
    EXPECT_FLOAT_EQ(careerRecord.challengeWinnings, 5000.0f);
    // Called directly, since the closed page offers no second continue; the entry of 3 must stop
    // it.
    careerSettleChallengeRace();
    EXPECT_EQ(careerRecord.challengesWon, 1);
}

TEST_F(ResultsPage, RetryClearsTheRaceEndAndReturnsToTheRace)
{
    open();
    press(retryAction);
    frame();
    untilClosed();
    EXPECT_EQ(menu->active, 0u);
    EXPECT_EQ(gameState, 2);
    EXPECT_EQ(raceOverFlag, 0);
    EXPECT_EQ(humansStoppedFlag, 0);
    EXPECT_EQ(resultsCaptured, 0);
    EXPECT_EQ(raceStartFlag, 0) << "the race starts again";
    // Retry starts over within the loaded level, so no level change is asked for.
    EXPECT_EQ(levelReloadRequest, 0);
}

TEST_F(ResultsPage, ReplayClearsTheRaceEndAndReturnsToTheRace)
{
    open();
    press(replayAction);
    frame();
    untilClosed();
    EXPECT_EQ(menu->active, 0u);
    EXPECT_EQ(raceOverFlag, 0);
    EXPECT_EQ(raceStartFlag, 1) << "a replay does not restart the race";
    // When the replay is over the page opens again.
    raceOverFlag = 1;
    frame();
    EXPECT_EQ(menu->active, 1u);
}

// Cancel moves the focus from continue to "no", so a careless accept stays on the page; "yes" has
// to be reached with left. The focus moves at once, but the hidden flag is checked only after a
// further frame.
TEST_F(ResultsPage, MainMenuAsksFirst)
{
    open();
    const MenuItem* onward = menu->focused;
    act(menuActionCancel);
    MenuItem* no = menu->focused;
    ASSERT_NE(no, onward);
    frame();
    EXPECT_EQ(no->hidden, 0) << "the confirmation shows";
    // No goes back to continue, and the confirmation hides.
    act(menuActionAccept);
    EXPECT_EQ(menu->focused, onward);
    frame();
    EXPECT_EQ(no->hidden, 1);
    EXPECT_EQ(levelReloadRequest, 0);
    // Yes leaves for the main menu.
    act(menuActionCancel);
    act(menuActionLeft);
    EXPECT_NE(menu->focused, no);
    act(menuActionAccept);
    untilClosed();
    // Unlike continue, which returns to the quick race's front end, this also clears the mode.
    EXPECT_EQ(gameMode, 0);
    EXPECT_EQ(levelReloadRequest, 2);
    EXPECT_EQ(raceOverFlag, 0);
    EXPECT_EQ(netOnline, 0);
}

}  // namespace
