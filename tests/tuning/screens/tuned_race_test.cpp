// A tune changed on a sub-screen, raced on the headless harness, changes the
// run as a drag racer expects: more clutch, more wheelspin off the line; a
// taller gear set, a higher trap speed and a later 60-foot time; less
// compression, a slower run.
#include <gtest/gtest.h>

#include <cmath>

#include "car/harness/race_harness.h"
#include "car/race.h"
#include "objects/objects.h"
#include "engine/plugins/random.h"
#include "screen_test_support.h"
#include "test_device.h"
#include "tuning/tuning_subscreen.h"
#include "tuning/screens/tuning_screens.h"

namespace {

struct RunOutcome {
    float spin;  // rear-wheel slip summed over the first 1.5 s after the launch
    std::int32_t spinFrames;
    std::int32_t time60;
    std::int32_t elapsed;
    float trap;
    bool finished;
};

// The player's car (lane 0, driven through its pad by the computer driver)
// with the tune, against a computer car.
RunOutcome race(std::int32_t carClass, const TuningRecord& tune, float grip = 1.0f)
{
    RaceSetup setup;
    for (float& g : setup.conditions.grip)
        g *= grip;
    setup.conditions.overallGrip *= grip;
    setup.carClass = carClass;
    setup.lanes[0].computerDriven = false;
    setup.lanes[0].tune = tune;
    setup.lanes[0].tuneGiven = true;
    setup.lanes[1].computerDriven = true;
    RunOutcome run{};
    EXPECT_TRUE(raceHarnessBegin(setup));
    std::int32_t launchFrame = -1;
    for (std::int32_t frame = 0; frame < 3000; ++frame) {
        raceHarnessFrame();
        const CarData* car = carOfLane(0);
        if (!car)
            break;
        if (car->launched && launchFrame < 0)
            launchFrame = frame;
        if (launchFrame >= 0 && frame - launchFrame < 90) {
            run.spin += std::fabs(car->rearSpin);
            run.spinFrames += car->wheelspin ? 1 : 0;
        }
    }
    raceHarnessEnd();
    RaceResult result;
    EXPECT_TRUE(raceHarnessRun(setup, &result));
    run.time60 = result.lanes[0].slip.time60;
    run.elapsed = result.lanes[0].slip.elapsedTime;
    run.trap = result.lanes[0].slip.trapSpeed;
    run.finished = result.lanes[0].finished;
    return run;
}

class TunedRace : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_TRUE(engine.started());
    }
    // The race runs without the menu object in the pool.
    void closeMenu()
    {
        objectDestroy(menu->object);
        objectReclaimDead();
        menu = nullptr;
    }
    TestEngine engine{0x10000, randomPluginAttach};
};

// A slick strip, on which a Top Fuel car can spin its tyres off the line.
constexpr float slickGrip = 0.9f;

TEST_F(TunedRace, MoreClutchOnTheClutchScreenSpinsTheTyresMoreAtTheLaunch)
{
    open(tuningBuildClutchItem, classTopFuel, 0);
    const TuningRecord base = record();
    tap(menuActionDown);  // stage 1
    tap(menuActionAccept);
    hold({menuActionUp}, 60);  // its lock up to 60 %
    tap(menuActionAccept);
    tap(menuActionDown);  // stage 2
    tap(menuActionAccept);
    hold({menuActionUp}, 60);  // its lock up to the full 100 %
    tap(menuActionAccept);
    const TuningRecord heavier = record();
    ASSERT_FLOAT_EQ(heavier.clutchPercent1, base.clutchPercent1 + 60.0f);
    ASSERT_FLOAT_EQ(heavier.clutchPercent2, 100.0f);
    closeMenu();

    const RunOutcome soft = race(classTopFuel, base, slickGrip);
    const RunOutcome hard = race(classTopFuel, heavier, slickGrip);
    EXPECT_GT(hard.spinFrames, soft.spinFrames);
    EXPECT_GT(hard.spin, soft.spin);
}

TEST_F(TunedRace, TallerGearsOnTheGearsScreenRaiseTheTrapSpeedAndSlowTheSixtyFoot)
{
    // Every ratio to one end of its range through the gears screen.
    auto gears = [&](std::int32_t action) {
        open(tuningBuildGearsItem, classProStock, 30);
        tap(menuActionDown);  // launch row
        for (std::int32_t row = 32; row <= 36; ++row) {
            tap(menuActionDown);
            EXPECT_EQ(tuningRow, static_cast<std::uint32_t>(row));
            tap(menuActionAccept);
            hold({action}, 120);
            tap(menuActionAccept);
        }
        const TuningRecord tune = record();
        closeMenu();
        return tune;
    };
    const TuningRecord tall = gears(menuActionLeft);
    const TuningRecord shortGears = gears(menuActionRight);
    for (std::int32_t g = 2; g < 7; ++g) {
        EXPECT_FLOAT_EQ(tall.gearRatio[g], tuningLimitMin[classProStock].gearRatio[g]);
        EXPECT_FLOAT_EQ(shortGears.gearRatio[g], tuningLimitMax[classProStock].gearRatio[g]);
    }

    const RunOutcome tallRun = race(classProStock, tall);
    const RunOutcome shortRun = race(classProStock, shortGears);
    ASSERT_TRUE(tallRun.finished && shortRun.finished);
    EXPECT_GT(tallRun.trap, shortRun.trap + 2.0f);
    EXPECT_GT(tallRun.time60, shortRun.time60);
}

// A car held at its gear's top speed traps the same whatever its engine
// gives; the Pro Stock's default tune runs under that speed, so a weaker
// engine shows at the traps as well as on the clock.
TEST_F(TunedRace, LowerCompressionOnTheEngineScreenSlowsTheProStockThroughTheTraps)
{
    open(tuningBuildEngineItem, classProStock, 9);
    const TuningRecord base = record();
    tap(menuActionAccept);
    ASSERT_EQ(tuningRow, 9u);
    hold({menuActionLeft}, 700);
    tap(menuActionAccept);
    const TuningRecord lower = record();
    ASSERT_FLOAT_EQ(lower.compressionRatio, tuningLimitMin[classProStock].compressionRatio);
    closeMenu();

    const RunOutcome baseRun = race(classProStock, base);
    const RunOutcome lowRun = race(classProStock, lower);
    ASSERT_TRUE(baseRun.finished && lowRun.finished);
    EXPECT_GT(baseRun.trap, lowRun.trap + 1.0f);
    EXPECT_GT(lowRun.elapsed, baseRun.elapsed + 15);
}

}  // namespace
