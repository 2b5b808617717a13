// The tuning page: the ring of sub-screens in its order for each class, the
// countdown (its length, blink and end), auto tune on each difficulty, and
// the tab icons' opacity.
#include <gtest/gtest.h>

#include <cstring>

#include "../menu/menu_test_support.h"
#include "car/race.h"
#include "kit/loop/frame_words.h"
#include "car/setup/tuning.h"
#include "kit/settings/options_record.h"
#include "tuning/tuning_limits.h"
#include "tuning/tuning_pages.h"
#include "tuning/tuning_subscreen.h"

namespace {

// Builder handed to the menu fixture's build: it allocates a single page and gives back nullptr
// when that fails, so open stops at its null check. The page's id is stored before the tuning
// builder runs.
MenuPage* tuningSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 1))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x01);
    menuBuildTuningPages(menu, itemIds, 0, 0, menuItemId(0x8A), 0, 0, 0, 0, "");
    return &menu->pages[0];
}

std::int32_t raceStarts;
void countStart()
{
    ++raceStarts;
}

class TuningPage : public MenuTest {
protected:
    // The tuning state lives in globals that outlast a test, so each one the tests lean on is put
    // to a known value here, after the base fixture is up. Replacing the start hook with
    // countStart lets a test count race starts without starting one.
    void SetUp() override
    {
        MenuTest::SetUp();
        optionsRecordDefaults(&optionsRecord);
        raceStarts = 0;
        tuningStartRace = countStart;
        playerCarDamage = 0.0f;
        crewChiefPanelOpen = 0;
        tuningRow = 0;
    }
    void TearDown() override
    {
        tuningStartRace = savedStart;
        tuningCurrentClass = 0;
        tuningRow = 0;
        crewChiefPanelOpen = 0;
        optionsRecordDefaults(&optionsRecord);
        MenuTest::TearDown();
    }
    // The class and the lane 0 record are set before the page is built, because the class decides
    // which screens the page gets.
    void open(std::int32_t carClass)
    {
        tuningCurrentClass = carClass;
        tuningLaneRecords[0] = tuningClassDefaults[carClass];
        build(tuningSet);
        ASSERT_NE(menu, nullptr);
    }
    // Gives the first item of the type in page order, or nullptr when the page has none; the ring
    // test uses the nullptr to show that a screen is absent.
    MenuItem* itemOfType(std::int32_t type)
    {
        MenuPage& page = menu->pages[0];
        for (std::int32_t i = 0; i < page.itemCount; ++i) {
            if (page.items[i].type == type)
                return &page.items[i];
        }
        return nullptr;
    }
    // Initialised when the fixture is constructed, before SetUp installs countStart, so it holds
    // the hook that stood before the test and TearDown can put it back.
    void (*savedStart)() = tuningStartRace;
};

// One class and the item type expected at index 3 of its ring, counting the race start as 0. The
// name becomes the suffix of the generated test's name.
struct RingCase {
    const char* name;
    std::int32_t carClass;
    std::int32_t third;  // the fuel screen, or the gears screen for class 2
};

class TuningRing : public TuningPage, public ::testing::WithParamInterface<RingCase> {};

// Race start, clutch, engine, fuel or gears, tires, weights, wings and lane
// choice, round and round through the right links and back through the left.
TEST_P(TuningRing, StepsThroughTheScreensInOrderBothWays)
{
    open(GetParam().carClass);
    const std::int32_t order[] = {tuningRaceStartItemType, tuningClutchItemType, tuningEngineItemType,
                                  GetParam().third,        tuningTiresItemType,  tuningWeightsItemType,
                                  tuningWingsItemType,     tuningLaneChoiceItemType};
    MenuItem* start = itemOfType(tuningRaceStartItemType);
    ASSERT_NE(start, nullptr);
    // Looks for whichever of the two screens this class should not have.
    EXPECT_EQ(itemOfType(GetParam().third == tuningFuelItemType ? tuningGearsItemType : tuningFuelItemType), nullptr)
        << "fuel and gears never stand on one page";
    MenuItem* at = start;
    // The second lap shows that the ring leads on after closing. Comparing the pointer with start
    // is stricter than comparing types, since another item of the same type would not pass.
    for (std::int32_t lap = 0; lap < 2; ++lap) {
        for (std::int32_t i = 0; i < 8; ++i) {
            ASSERT_NE(at, nullptr);
            EXPECT_EQ(at->type, order[i]) << "step " << i;
            at = at->right;
        }
        EXPECT_EQ(at, start) << "the ring closes";
    }
    // The laps end on the race start, so the first step left must land on order[7], the lane
    // choice, and the eighth on order[0] again.
    for (std::int32_t i = 7; i >= 0; --i) {
        at = at->left;
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at->type, order[i]) << "back " << i;
    }
    EXPECT_EQ(start->hasFocus, 1u) << "the race start has the focus first";
    EXPECT_EQ(menu->pages[0].itemCount, 32);
}

INSTANTIATE_TEST_SUITE_P(Classes, TuningRing,
                         ::testing::Values(RingCase{"TopFuel", 0, tuningFuelItemType},
                                           RingCase{"FunnyCar", 1, tuningFuelItemType},
                                           RingCase{"ProStock", 2, tuningGearsItemType}),
                         [](const ::testing::TestParamInfo<RingCase>& info) { return info.param.name; });

TEST_F(TuningPage, TheCountdownLengthFollowsDifficultyAndDamage)
{
    // The damage rows fit 0.0015 s lost per unit: 100000 takes 150 from 180 and leaves 30, 40000
    // takes 60 from 300 and leaves 240. Negative damage adds no time. The text 3:59 beside 240 s
    // fits a value a hair below 240 with its fraction cut off, which the 0.01 tolerance allows.
    const struct {
        std::int32_t difficulty;
        float damage;
        float seconds;
        const char* text;
    } cases[] = {{1, 0.0f, 180.0f, "3:00"},     {0, 0.0f, 300.0f, "5:00"},  {1, 100000.0f, 30.0f, "0:30"},
                 {0, 40000.0f, 240.0f, "3:59"}, {1, -5000.0f, 180.0f, "3:00"}};
    for (const auto& c : cases) {
        optionsRecord.difficulty = c.difficulty;
        playerCarDamage = c.damage;
        tuningTimerReset();
        EXPECT_NEAR(tuningTimeLeft, c.seconds, 0.01f) << c.damage;
        EXPECT_STREQ(tuningTimeText, c.text) << c.damage;
    }
}

TEST_F(TuningPage, TheLastTenSecondsBlinkAndTheEndStartsTheRace)
{
    // The fixture does not reset frameTime, so the test saves it and puts it back itself. With a
    // frame of 0 a tick leaves the time alone and only the text is under test.
    const float savedFrame = frameTime;
    frameTime = 0.0f;
    tuningTimeLeft = 9.8f;
    tuningTimerTick();
    EXPECT_STREQ(tuningTimeText, "") << "9800 ms: the dark half of the blink";
    // The lit half of the blink; the seconds are cut, not rounded, so 9.7 shows as 9.
    tuningTimeLeft = 9.7f;
    tuningTimerTick();
    EXPECT_STREQ(tuningTimeText, "0:09");

    optionsRecord.difficulty = 1;
    // A frame of 0.05 s is longer than the 0.02 s left, so the first tick that is not held back
    // must reach the end.
    frameTime = 0.05f;
    tuningTimeLeft = 0.02f;
    crewChiefPanelOpen = 1;
    tuningTimerTick();
    EXPECT_FLOAT_EQ(tuningTimeLeft, 0.02f) << "the countdown stands while the crew chief talks";
    EXPECT_EQ(raceStarts, 0);
    crewChiefPanelOpen = 0;
    tuningTimerTick();
    EXPECT_EQ(raceStarts, 1);
    EXPECT_FLOAT_EQ(tuningTimeLeft, 180.0f) << "full again once the race starts";
    frameTime = savedFrame;
}

// A box over the page (online, an opponent lost while the player tunes)
// takes the keys: no screen clears its answer, whichever row the player is
// on, and the countdown stands until the box is answered.
TEST_F(TuningPage, ABoxOverThePageTakesItsAnswerAndTheCountdownStandsMeanwhile)
{
    open(1);
    ASSERT_TRUE(runUntil(&menu->pages[0], 3));
    frame(60);  // the screens in place
    const float savedFrame = frameTime;
    frameTime = 0.05f;
    // Two rows of the race start and two of the clutch, a header row and a value row, so the box
    // is tried over different kinds of row.
    const struct {
        const char* where;
        std::int32_t row;
    } rows[] = {{"race start", 37}, {"race start: no", 38}, {"clutch", 0}, {"clutch: a value", 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.where);
        tuningRow = r.row;
        // Far from both the blink and the end, so a change in the time can only come from the
        // countdown running.
        tuningTimeLeft = 100.0f;
        const std::uint32_t box = msgBoxOpen("The host has cancelled the match.", 1, 1, 0, nullptr, 0);
        frame(3);
        EXPECT_FLOAT_EQ(tuningTimeLeft, 100.0f) << "the countdown stands under the box";
        press(menuActionAccept);
        frame();
        EXPECT_EQ(msgBoxResult(box), 1) << "Return answers the box";
        EXPECT_EQ(tuningRow, r.row) << "and nothing else";
        // The box has to be closed before the next frame, which is the one that shows the time
        // falling again.
        msgBoxClose(box);
        frame();
        EXPECT_LT(tuningTimeLeft, 100.0f) << "the countdown goes on";
    }
    frameTime = savedFrame;
}

TEST_F(TuningPage, AutoTuneTakesTheCrewChiefsTuneOnRookieOnly)
{
    open(1);
    // Starting from the class defaults leaves just two fields that differ: 6.3 lies inside the
    // limits and arrives unchanged, while 900 is brought down to 200.
    crewChiefTune = tuningClassDefaults[1];
    crewChiefTune.tirePressure = 6.3f;
    crewChiefTune.frontBallast = 900.0f;  // a suggestion outside the limits is held to them
    tuningLane = 0;

    // On difficulty 1 the request is still used up, so the flag drops to 0 although the record
    // stays as it was.
    optionsRecord.difficulty = 1;
    tuningAutoTuneFlag = 1;
    tuningApplyAutoTune();
    EXPECT_EQ(tuningAutoTuneFlag, 0);
    EXPECT_FLOAT_EQ(tuningLaneRecords[0].tirePressure, tuningClassDefaults[1].tirePressure) << "nothing on pro";

    optionsRecord.difficulty = 0;
    tuningAutoTuneFlag = 1;
    tuningApplyAutoTune();
    EXPECT_EQ(tuningAutoTuneFlag, 0);
    EXPECT_FLOAT_EQ(tuningLaneRecords[0].tirePressure, 6.3f);
    EXPECT_FLOAT_EQ(tuningLaneRecords[0].frontBallast, 200.0f);
    EXPECT_TRUE(tuningRecordInLimits(tuningLaneRecords[0], 1));

    // The flag is 0 after the last call. With the defaults back in place, a tune applied without a
    // request would show as 6.3.
    tuningLaneRecords[0] = tuningClassDefaults[1];
    tuningApplyAutoTune();
    EXPECT_FLOAT_EQ(tuningLaneRecords[0].tirePressure, tuningClassDefaults[1].tirePressure) << "only when asked";
}

TEST_F(TuningPage, TabsAreBrightOnHeaderRowsOrWithTheFocus)
{
    MenuItem tab{};
    // Each row is tried without and then with the focus: off a header row the alpha goes from 96
    // to 255, on a header row it is 255 both times.
    for (std::int32_t row = 0; row < tuningRowCount; ++row) {
        tuningRow = row;
        tab.hasFocus = 0;
        tuningTabAlpha(&tab);
        const bool header = row == 0 || row == 7 || row == 11 || row == 18 || row == 20 || row == 22 || row == 25 ||
                            row == 28 || row == 30 || row == 37;
        EXPECT_EQ(tab.colour.alpha, header ? 255 : 96) << row;
        tab.hasFocus = 1;
        tuningTabAlpha(&tab);
        EXPECT_EQ(tab.colour.alpha, 255) << row;
    }
}

TEST(TuningRows, MovesFollowTheTablesAndStayInside)
{
    // A header at the top of its column stays put on up (7), a move may skip a row (22 down gives
    // 24), and an action that is no direction returns the row. The rows -1 and 40 come back
    // unchanged.
    EXPECT_EQ(tuningRowMove(0, menuActionDown), 1);
    EXPECT_EQ(tuningRowMove(7, menuActionUp), 7);
    EXPECT_EQ(tuningRowMove(30, menuActionLeft), 7);
    EXPECT_EQ(tuningRowMove(37, menuActionRight), 0);
    EXPECT_EQ(tuningRowMove(37, menuActionLeft), 28);
    EXPECT_EQ(tuningRowMove(22, menuActionDown), 24);
    EXPECT_EQ(tuningRowMove(5, menuActionAccept), 5);
    EXPECT_EQ(tuningRowMove(-1, menuActionDown), -1);
    EXPECT_EQ(tuningRowMove(40, menuActionUp), 40);
    // A result must itself be a valid row, since it is the starting point of the next move.
    for (std::int32_t row = 0; row < tuningRowCount; ++row) {
        for (std::int32_t action : {menuActionUp, menuActionDown, menuActionLeft, menuActionRight}) {
            const std::int32_t to = tuningRowMove(row, action);
            EXPECT_GE(to, 0);
            EXPECT_LT(to, tuningRowCount);
        }
    }
}

}  // namespace
