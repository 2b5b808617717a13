// The pause set over a race of two cars on the race harness: opened by
// Pause as the game opens it, it holds the cars; "Resume Game" lets them run
// on, and the race ends with the slips of the same race run without a pause.
#include <gtest/gtest.h>

#include "kit/common/random_pool.h"
#include "kit/loop/frame_words.h"
#include "frame/level_transition.h"
#include "car/harness/race_harness.h"
#include "car/race.h"
#include "career_pages_support.h"
#include "engine/plugins/random.h"
#include "frame/sets/menu_sets.h"
#include "objects/objects.h"
#include "support/test_device.h"

namespace {

// What a paused car must keep.
struct CarMark {
    Vector3 position;
    float distance;
    float speed;
    std::int32_t phase;
};

CarMark markOf(const CarData* car)
{
    return {car->body.position, car->slip.distance, car->speedMph, car->racePhase};
}

class PauseOverRace : public CareerPageTest {
protected:
    TestEngine engine{0x10000, randomPluginAttach};
    RaceSetup setup;

    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        CareerPageTest::SetUp();
        ASSERT_EQ(randomPoolInit(randomPoolDefaultSize), 1);
        pauseRequest = waitForKeyWord = 0;
        raceModeWord = 0;
        skipRaceWord = 0;
        setup.seed = 7;
        setup.gameMode = 1;
        // Lane 0 a player's car that the computer drives through its pad words.
        setup.lanes[0].computerDriven = false;
    }
    void TearDown() override
    {
        raceHarnessEnd();
        raceOverFlag = humansStoppedFlag = 0;
        playerCar = opponentCar = nullptr;
        levelNumber = 0;
        skipRaceWord = 0;
        CareerPageTest::TearDown();
    }
    // The race level: the cars on the harness and the pause set over them.
    bool beginRace()
    {
        if (!raceHarnessBegin(setup))
            return false;
        levelNumber = 5;
        menuBuildSet("pause");
        menu = current();
        return menu && carOfLane(0) && carOfLane(1);
    }
    void endRace()
    {
        objectDestroy(menu->object);
        objectReclaimDead();
        menu = nullptr;
        raceHarnessEnd();
        raceOverFlag = humansStoppedFlag = 0;
    }
    MenuObject* current() { return menuCurrentObject ? static_cast<MenuObject*>(menuCurrentObject->data) : nullptr; }
    // One frame of the game in a race: the race's objects, then the menu.
    void gameFrame(std::int32_t count = 1)
    {
        for (std::int32_t i = 0; i < count; ++i) {
            raceHarnessFrame();
            frame();
        }
    }
};

TEST_F(PauseOverRace, ThePausedRaceHoldsAndResumesToItsSlips)
{
    // The same race, on the same game frames, without a pause.
    TimingSlip unpaused[2];
    ASSERT_TRUE(beginRace());
    for (std::int32_t i = 0; i < 4000 && !raceOverFlag; ++i)
        gameFrame();
    ASSERT_EQ(raceOverFlag, 1);
    EXPECT_EQ(menu->active, 0u);
    for (std::int32_t lane = 0; lane < 2; ++lane)
        unpaused[lane] = carOfLane(lane)->slip;
    endRace();

    ASSERT_TRUE(beginRace());
    CarData* cars[2] = {carOfLane(0), carOfLane(1)};
    // Paused in the middle of the run, both cars moving.
    const float midRun = trackFinish / 3.0f;
    for (std::int32_t i = 0; i < 4000 && cars[0]->slip.distance < midRun; ++i)
        gameFrame();
    ASSERT_GE(cars[0]->slip.distance, midRun);
    ASSERT_GT(cars[1]->speedMph, 10.0f);
    ASSERT_EQ(menu->active, 0u);

    press(menuActionPause);
    gameFrame();
    ASSERT_EQ(menu->active, 1u);
    EXPECT_EQ(gameState, 3);
    ASSERT_TRUE(settle());
    const CarMark held[2] = {markOf(cars[0]), markOf(cars[1])};
    const std::int32_t clock = gameClockMs[0];
    gameFrame(90);
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        SCOPED_TRACE(lane);
        const CarMark now = markOf(cars[lane]);
        EXPECT_EQ(now.position.x, held[lane].position.x);
        EXPECT_EQ(now.position.z, held[lane].position.z);
        EXPECT_EQ(now.distance, held[lane].distance);
        EXPECT_EQ(now.speed, held[lane].speed);
        EXPECT_EQ(now.phase, held[lane].phase);
    }
    EXPECT_EQ(gameClockMs[0], clock);

    // The focus opens on "Resume Game"; Accept chooses it.
    ASSERT_NE(menu->focused, nullptr);
    EXPECT_STREQ(static_cast<const MenuTextData*>(menu->focused->typeData)->text, "Resume Game");
    press(menuActionAccept);
    for (std::int32_t i = 0; i < 30 && menu->active; ++i)
        gameFrame();
    ASSERT_EQ(menu->active, 0u);
    EXPECT_EQ(gameState, 2);
    EXPECT_EQ(skipRaceWord, 0);
    const float resumedAt = cars[0]->slip.distance;
    gameFrame();
    EXPECT_GT(cars[0]->slip.distance, resumedAt) << "the cars run on";

    for (std::int32_t i = 0; i < 4000 && !raceOverFlag; ++i)
        gameFrame();
    ASSERT_EQ(raceOverFlag, 1) << "both runs end";
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        SCOPED_TRACE(lane);
        const TimingSlip& slip = cars[lane]->slip;
        const TimingSlip& want = unpaused[lane];
        EXPECT_GT(slip.finishTime, 0);
        EXPECT_GT(slip.trapSpeed, 0.0f);
        EXPECT_EQ(slip.reactionTime, want.reactionTime);
        EXPECT_EQ(slip.elapsedTime, want.elapsedTime);
        EXPECT_EQ(slip.finishTime, want.finishTime);
        EXPECT_EQ(slip.trapSpeed, want.trapSpeed);
    }
}

}  // namespace
