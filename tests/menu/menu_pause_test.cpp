// The pause set over a race (a stand-in race state: a track level in the
// racing state, no cars) and the race result recorder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/loop/frame_words.h"
#include "frame/level_transition.h"
#include "car/race.h"
#include "car/car_data.h"
#include "car/event/event_ladder.h"
#include "career/career_record.h"
#include "career/career_pages.h"
#include "career/career_set.h"
#include "kit/settings/options_record.h"
#include "career/menu_pause.h"
#include "menu_test_support.h"
#include "objects/objects.h"
#include "online/net_lobby.h"

namespace {

// Builds the pause set with the race words already in place. The words must be set before build(),
// because the builder picks the buttons from them: a change of `netOnline` shows only in a set
// built afterwards.
class PauseMenu : public MenuTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it writes level 0 and game state 1, which would
        // overwrite the race values below.
        MenuTest::SetUp();
        levelNumber = 5;
        gameState = 2;
        twoPlayerFlag = 0;
        raceModeWord = 0;
        spectatorFlag = 0;
        netOnline = 0;
        ASSERT_NE(build(menuBuildPauseSet), nullptr);
    }
    void TearDown() override
    {
        // These words are globals that the base tear-down leaves alone, so a value set by one test
        // would reach the next.
        twoPlayerFlag = 0;
        netOnline = 0;
        skipRaceWord = 0;
        MenuTest::TearDown();
    }
    MenuPage* page(std::int32_t i) { return &menu->pages[i]; }
    // Reads `typeData` as text only for types 2 and 3. Other items give an empty string, so the
    // result can be compared without a null check.
    const char* label(const MenuItem* item)
    {
        auto* text = static_cast<const MenuTextData*>(item->typeData);
        return item->type == 2 || item->type == 3 ? text->text : "";
    }
};

// Follows the game state through one full cycle: 2 while racing, 3 while paused, with the 2 kept
// in `gameStatePrevious`, and 2 again after resuming. Five frames without input come first, to
// show that the set does not open by itself.
TEST_F(PauseMenu, ItWaitsForPauseThenOpensOverTheRaceAndResumes)
{
    EXPECT_EQ(menu->active, 0u);
    frame(5);
    EXPECT_EQ(menu->active, 0u);
    EXPECT_EQ(gameState, 2);
    press(menuActionPause);
    frame();
    EXPECT_EQ(menu->active, 1u);
    EXPECT_EQ(gameState, 3);
    EXPECT_EQ(gameStatePrevious, 2);
    EXPECT_STREQ(label(menu->focused), "Resume Game");
    // The next press waits until the page has reached state 3, so that it meets an open page and
    // not one still opening.
    ASSERT_TRUE(runUntil(page(0), 3));
    // Pause again chooses "Resume Game": the menu closes and the race runs on.
    press(menuActionPause);
    for (std::int32_t i = 0; i < 10 && menu->active; ++i)
        frame();
    EXPECT_EQ(menu->active, 0u);
    EXPECT_EQ(gameState, 2);
    // Both pages must be back at state 0, or the second opening below would start from leftovers
    // of the first.
    EXPECT_EQ(page(0)->state, 0);
    EXPECT_EQ(page(2)->state, 0);
    // And it opens again.
    press(menuActionPause);
    frame();
    EXPECT_EQ(gameState, 3);
    EXPECT_TRUE(runUntil(page(0), 3));
}

TEST_F(PauseMenu, CancelAlsoResumesAndPausingWhilePausedDoesNothing)
{
    press(menuActionPause);
    frame();
    ASSERT_TRUE(runUntil(page(0), 3));
    // Activating a menu that is already open returns 0. The cancel below must still lead back to
    // state 2, so the refused call may not disturb the stored state.
    EXPECT_EQ(menuPauseActivate(menu, nullptr), 0);
    press(menuActionCancel);
    // The limit of ten frames turns a menu that never closes into a failed expectation instead of
    // an endless loop.
    for (std::int32_t i = 0; i < 10 && menu->active; ++i)
        frame();
    EXPECT_EQ(menu->active, 0u);
    EXPECT_EQ(gameState, 2);
}

TEST_F(PauseMenu, TheButtonsFollowTheRace)
{
    // Joining the labels with a bar lets one comparison check the wording, the order and the
    // absence of further buttons.
    std::string labels;
    for (std::int32_t i = 0; i < page(0)->itemCount; ++i) {
        if (page(0)->items[i].type == 3)
            labels += std::string(label(&page(0)->items[i])) + "|";
    }
    EXPECT_EQ(labels, "Resume Game|Skip Race|Exit to Main Menu|Restart Race|");
    // The count covers all item types: the four buttons above and five items that are not of type
    // 3.
    EXPECT_EQ(page(0)->itemCount, 9);
    // Online: no skip, no restart, the match browser.
    objectDestroy(menu->object);
    // The first set is destroyed and reclaimed before another is built, so that `menu` and the
    // pool hold just the online one.
    objectReclaimDead();
    netOnline = 1;
    ASSERT_NE(build(menuBuildPauseSet), nullptr);
    labels.clear();
    for (std::int32_t i = 0; i < page(0)->itemCount; ++i) {
        if (page(0)->items[i].type == 3)
            labels += std::string(label(&page(0)->items[i])) + "|";
    }
    EXPECT_EQ(labels, "Resume Game|Exit to Match Browser|");
    // An online race keeps running under the menu.
    press(menuActionPause);
    frame();
    EXPECT_EQ(menu->active, 1u);
    EXPECT_EQ(gameState, 2);
}

TEST_F(PauseMenu, SkipRaceStoresTheSkipWordAndResumes)
{
    press(menuActionPause);
    frame();
    ASSERT_TRUE(runUntil(page(0), 3));
    // The button is found by its label, not its index, so the test survives a change in the order
    // of the items.
    MenuItem* skip = nullptr;
    for (std::int32_t i = 0; i < page(0)->itemCount; ++i) {
        if (page(0)->items[i].type == 3 && std::string(label(&page(0)->items[i])) == "Skip Race")
            skip = &page(0)->items[i];
    }
    ASSERT_NE(skip, nullptr);
    // The focus is moved and given one frame before accept is pressed, so the press lands on this
    // button and not on the one focused at opening.
    menuGoToItem(skip);
    frame();
    press(menuActionAccept);
    for (std::int32_t i = 0; i < 10 && menu->active; ++i)
        frame();
    EXPECT_EQ(skipRaceWord, 1);
    EXPECT_EQ(menu->active, 0u);
}

TEST_F(PauseMenu, WithTwoPlayersTheOneWhoPausedControlsTheMenu)
{
    twoPlayerFlag = 1;
    press(menuActionPause, 1);
    frame();
    // Player 1 paused, so player 0 is the one locked out. The flags are set at activation, before
    // the page is fully open.
    EXPECT_EQ(menu->inputDisabled[0], 1u);
    EXPECT_EQ(menu->inputDisabled[1], 0u);
    ASSERT_TRUE(runUntil(page(0), 3));
    MenuItem* start = menu->focused;
    press(menuActionDown, 0);
    frame();
    EXPECT_EQ(menu->focused, start);
    // The same action from player 1 does move the focus. This shows that the earlier press was
    // ignored for its player and not for want of an item below.
    press(menuActionDown, 1);
    frame();
    EXPECT_NE(menu->focused, start);
}

// Runs the recorder once on two hand-filled cars, then checks what it wrote to the ladder, the
// result lines, the damage page and the career record.
TEST(RaceResultRecorder, ItWritesBothLanesFromTheCarsAndTheRecordMarks)
{
    levelNumber = 5;  // a race level: the menus' level records nothing
    eventEntry = -1;
    // Pairing 2 takes ladder rows 4 and 5, that is 2 * 2 and 2 * 2 + 1, and round 1 is the column.
    currentPairing = 2;
    currentRound = 1;
    spectatorFlag = 0;
    optionsRecordDefaults(&optionsRecord);
    // Both marks are set to be beaten: 4.4 s is under 4.5 and 335.5 MPH is over 330.
    optionsRecord.worldRecordTime[0] = 4.5f;
    optionsRecord.worldRecordSpeed[0] = 330.0f;
    careerRecord = CareerRecord{};
    careerRecord.money = 100000.0f;
    // The career's own bests are kept in milliseconds, unlike the world record in seconds, so 4400
    // is stored below and not 4.4.
    careerRecord.bestReactionTime = 2000.0f;
    careerRecord.bestSpeed = 100.0f;
    careerRecord.bestElapsedTime = 20000.0f;
    std::memset(eventLadder, 0, sizeof eventLadder);
    eventLadder[4][1].lane = 0;
    eventLadder[5][1].lane = 1;
    static CarData local, other;
    // Static objects keep their contents between runs of the test, so both are cleared before they
    // are filled.
    local = CarData{};
    other = CarData{};
    local.racePhase = phasePastFinish;
    // The slip is in milliseconds and the ladder in seconds: 4400 gives 4.4, 50 gives 0.05, and
    // their sum is the total of 4.45.
    local.slip.elapsedTime = 4400;
    local.slip.reactionTime = 50;
    local.slip.trapSpeed = 335.5f;
    // The part's 1500 and the running cost of 500 add up to the total of 2000 set by hand, so the
    // three texts below agree.
    local.partDamage[0] = 1500.0f;
    local.runningCost = 500.0f;
    local.totalDamage = 2000.0f;
    other.racePhase = phaseRunOver;
    other.finishTick = 1000;
    other.foulTick = 900;
    playerCar = &local;
    opponentCar = &other;

    menuDrawWorldRecord();
    EXPECT_FLOAT_EQ(eventLadder[4][1].elapsedTime, 4.4f);
    EXPECT_FLOAT_EQ(eventLadder[4][1].reactionTime, 0.05f);
    EXPECT_FLOAT_EQ(eventLadder[4][1].totalTime, 4.45f);
    EXPECT_FLOAT_EQ(eventLadder[4][1].trapSpeed, 335.5f);
    EXPECT_EQ(eventLadder[4][1].laneChoice, 1);
    // A run that neither finished nor red-lit ranks by its state.
    EXPECT_FLOAT_EQ(eventLadder[5][1].reactionTime, 13.0f * 20000.0f - 1.0f);
    EXPECT_FLOAT_EQ(eventLadder[5][1].elapsedTime, 0.0f);
    EXPECT_EQ(eventLadder[5][1].laneChoice, 0);
    EXPECT_STREQ(menuResultLine(0, 0), "<FONT+ COLOR BLUE 0>4.400s<FONT- COLOR BLUE 255> World Record");
    EXPECT_STREQ(menuResultLine(0, 1), "<FONT+ COLOR BLUE 0>335.50 MPH<FONT- COLOR BLUE 255> World Record");
    // The other run has no time, and its line carries no record mark although 0 is less than 4.5.
    EXPECT_STREQ(menuResultLine(1, 0), "0.000s");
    EXPECT_STREQ(menuWorldRecordText(0),
                 "<FONT+ COLOR BLUE 0>4.400s<FONT- COLOR BLUE 255> World Record\n"
                 "<FONT+ COLOR BLUE 0>335.50 MPH<FONT- COLOR BLUE 255> World Record");
    EXPECT_STREQ(menuWorldRecordText(1), "");
    // The repairs: the parts, the general expenses, the total; none shows
    // nothing, not "$0".
    EXPECT_STREQ(careerDamageCosts[0], "$1,500");
    EXPECT_STREQ(careerDamageCosts[1], "");
    EXPECT_STREQ(careerDamageCosts[16], "$500");
    EXPECT_STREQ(careerDamageTotalText, "$2,000");
    // The funds text shows the money after the repairs: 100000 - 2000 = 98000.
    EXPECT_STREQ(careerDamageFundsText, "$98,000");
    EXPECT_FLOAT_EQ(careerDamageTotal, 2000.0f) << "the career opens at the damage page";
    EXPECT_FLOAT_EQ(careerRecord.money, 98000.0f);
    EXPECT_FLOAT_EQ(careerRecord.lastEventDamages, 2000.0f);
    // The bonuses are noted in the record but not yet paid out: the money above is 98000 with both
    // of them set.
    EXPECT_FLOAT_EQ(careerRecord.sponsorBonus[1], 50000.0f);
    EXPECT_FLOAT_EQ(careerRecord.sponsorBonus[0], 100000.0f);
    EXPECT_FLOAT_EQ(careerRecord.bestElapsedTime, 4400.0f);
    EXPECT_FLOAT_EQ(careerRecord.bestReactionTime, 50.0f);
    EXPECT_FLOAT_EQ(careerRecord.bestSpeed, 335.5f);
    EXPECT_EQ(eventEntry, 0);
    // Once per race: the entry word now stops it.
    menuDrawWorldRecord();
    EXPECT_FLOAT_EQ(careerRecord.money, 98000.0f);
    // The cars are statics of this test, so the global pointers to them are dropped, and -1 lets
    // the next race be recorded.
    eventEntry = -1;
    playerCar = opponentCar = nullptr;
    careerRecord = CareerRecord{};
}

// The final of an event: the player in row 1 against driver 5, each run
// finished in the time given.
struct FinalCase {
    const char* name;
    std::int32_t mode;
    std::int32_t spectator;
    std::int32_t playerElapsed, otherElapsed;  // ms
    std::int32_t entry;                        // the settle state after
    std::int32_t round;                        // the round after
    std::int32_t winner;                       // the event's winner; -1 none
};

// Plays one final per case from the same starting state and checks the times, the winner's cell,
// the round and the bill.
TEST(RaceResultRecorder, InEventPlayItSettlesThePairAndSaysWhereTheEventGoes)
{
    // Both reaction times are equal, so elapsed time decides. At 4600 against 4800 row 1's driver
    // goes through, the player or driver 9; at 4900 against 4700 it is driver 5.
    const FinalCase cases[] = {
        {"career final won", 3, 0, 4600, 4800, 2, 8, playerDriverId},
        {"event final lost", 2, 0, 4900, 4700, 2, 8, 5},
        {"watched final", 3, 1, 4900, 4700, 2, 8, 5},
        {"watched final, lane 0 wins", 2, 1, 4600, 4800, 2, 8, 9},
        {"quick race: no ladder", 1, 0, 4600, 4800, 0, 7, -1},
    };
    static CarData local, other;
    levelNumber = 5;
    for (const FinalCase& c : cases) {
        SCOPED_TRACE(c.name);
        gameMode = c.mode;
        spectatorFlag = c.spectator;
        eventEntry = -1;
        // Each case starts from fresh records and 50000 in money, because the recorder changes all
        // of these and a bill would otherwise carry over.
        optionsRecordDefaults(&optionsRecord);
        careerRecord = CareerRecord{};
        careerRecord.money = 50000.0f;
        careerDamageTotal = 0.0f;
        std::memset(eventLadder, 0, sizeof eventLadder);
        // After the memset each driver id would be 0, so -1 is written to mark the cells as empty.
        for (auto& row : eventLadder)
            for (RunResult& cell : row)
                cell.driverId = -1;
        // Round 7 and pairing 0 select rows 0 and 1 of column 7. The winner is then expected in
        // row 0 of column 8.
        currentRound = 7;
        currentPairing = 0;
        eventLadder[0][7] = RunResult{5, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0};
        // The ladder's lanes need not be the race's: lane 0 is the player's.
        const std::int32_t lower = c.spectator ? 9 : playerDriverId;
        eventLadder[1][7] = RunResult{lower, 0.0f, 0.0f, 0.0f, 0.0f, 0, c.spectator ? 0 : 1, 0};
        eventLadder[0][7].lane = 1;
        local = CarData{};
        other = CarData{};
        for (CarData* car : {&local, &other}) {
            car->racePhase = phasePastFinish;
            car->slip.reactionTime = 60;
            car->slip.trapSpeed = 300.0f;
        }
        local.slip.elapsedTime = c.playerElapsed;
        other.slip.elapsedTime = c.otherElapsed;
        local.driverId = c.spectator ? 9 : 19;
        other.driverId = 5;
        // One part makes up the whole bill of 9000, so a driven race leaves 50000 - 9000 = 41000
        // and a watched one the full 50000.
        local.totalDamage = local.partDamage[11] = 9000.0f;
        playerCar = &local;
        opponentCar = &other;

        menuDrawWorldRecord();
        EXPECT_FLOAT_EQ(eventLadder[1][7].elapsedTime, c.playerElapsed * 0.001f) << "lane 0's car is row 1's driver";
        EXPECT_FLOAT_EQ(eventLadder[0][7].elapsedTime, c.otherElapsed * 0.001f);
        EXPECT_EQ(eventEntry, c.entry);
        EXPECT_EQ(currentRound, c.round);
        // The quick race has no winner to look for: its round stays at 7 and its entry word
        // becomes 0, not 2.
        if (c.winner >= 0) {
            EXPECT_EQ(eventLadder[0][8].driverId, c.winner);
        }
        // A watched race costs the player nothing.
        EXPECT_FLOAT_EQ(careerDamageTotal, c.spectator ? 0.0f : 9000.0f);
        EXPECT_FLOAT_EQ(careerRecord.money, c.spectator ? 50000.0f : 41000.0f);
    }
    gameMode = 0;
    spectatorFlag = 0;
    eventEntry = -1;
    playerCar = opponentCar = nullptr;
    careerRecord = CareerRecord{};
    careerDamageTotal = 0.0f;
}

}  // namespace
