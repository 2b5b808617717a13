/*
 * Steps cars through staging and the starting tree, and checks the phases, ticks, flags and lamps
 * that come out. The staging tests put one car's front wheel at a distance from the start line,
 * set the race tick and call carStagingStep once; negative distances lie before the line. The tree
 * tests stage two cars and call raceTreeSequencer over advancing ticks, so what one call leaves in
 * the globals decides what the next one does. Those globals (race tick, tree flags, camera words,
 * game mode) are shared by both kinds of test, so each case sets those it depends on before
 * stepping.
 */
#include "view/camera/cameras.h"
#include "car/race.h"
#include "kit/state/front_end_state.h"
#include "kit/state/online_words.h"
#include "car/start/staging.h"
#include "car/start/tree_lights.h"
#include "car/step/car_object.h"
#include "car_test_support.h"

namespace {

using StagingTest = CarTest;

TEST_F(StagingTest, BeamsAWheelBreaks)
{
    struct Case {
        float distance;
        int beams;
    } const cases[] = {
        {-0.05f, 0},   {-0.03965f, 0}, {-0.039f, 1},   {-0.0245f, 1}, {-0.0244f, 3},
        {-0.015f, 3},  {-0.00732f, 3}, {-0.0073f, 2}, {-0.001f, 2},  {0.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stagingBeamsAt(c.distance), c.beams) << c.distance;
}

// Each row is a single step from a given phase, distance and speed. The threshold can depend on
// the driver and the class: at -1.1 a computer car is still rolling up, while a player's car has
// already moved on at -1.9, and at -1.0 a Pro Stock goes to the burnout box where a Top Fuel car
// rolls through.
TEST_F(StagingTest, PhaseStepsByTheFrontWheelsDistance)
{
    struct Case {
        const char* name;
        std::int32_t carClass;
        bool computer;
        std::int32_t phase;
        float distance, mph;
        std::int32_t next;
    } const cases[] = {
        {"computer rolls up", classTopFuel, true, phaseRollUp, -1.0f, 5.0f, phaseRollThrough},
        {"computer short of the box", classTopFuel, true, phaseRollUp, -1.1f, 5.0f, phaseRollUp},
        {"player rolls up", classTopFuel, false, phaseRollUp, -1.9f, 5.0f, phaseRollThrough},
        {"Pro Stock to the box", classProStock, true, phaseRollUp, -1.0f, 5.0f, phaseBurnoutBox},
        {"rolled through", classTopFuel, true, phaseRollThrough, 0.31f, 30.0f, phaseStopping},
        {"stopped", classTopFuel, true, phaseStopping, 1.0f, 0.2f, phaseBackingUp},
        {"player rolls forward again", classTopFuel, false, phaseBackingUp, 1.0f, 0.5f, phaseStopping},
        {"backed up", classTopFuel, true, phaseBackingUp, -0.16f, -3.0f, phaseSettling},
        {"settled", classTopFuel, true, phaseSettling, -0.2f, 1.0f, phaseCreeping},
        {"pre-stage beam", classTopFuel, true, phaseCreeping, -0.03f, 1.0f, phasePreStaged},
        {"both beams in one frame", classTopFuel, true, phaseCreeping, -0.02f, 1.0f, phaseStaged},
        {"deep", classTopFuel, true, phaseStaged, -0.005f, 0.5f, phaseStagedDeep},
        {"finish line", classTopFuel, true, phaseLaunched, 40.3f, 300.0f, phasePastFinish},
    };
    for (const Case& c : cases) {
        CarData* car = makeCar(0, c.carClass, c.computer);
        car->gear = 1;
        car->racePhase = c.phase;
        car->speedMph = c.mph;
        placeFrontWheel(car, c.distance);
        carRaceTick = 500;
        carStagingStep(car);
        EXPECT_EQ(car->racePhase, c.next) << c.name;
        // A wheel at -0.02 breaks both beams at once, so the car goes from creeping straight to
        // staged. The pre-stage tick must be stamped on that path too, or it would be missing for
        // a car that skips the pre-staged phase.
        if (c.next == phasePreStaged || c.next == phaseStaged)
            EXPECT_EQ(car->preStageTick, 500) << c.name;
        carDestroyLane(0);
    }
}

// Both cars stand 0.02 past the line and differ in whether the tree is running. With the ambers
// coming down the step records the foul tick and leaves the phase alone; with no tree the slip
// gets the reaction time -5000, which marks a run without a start.
TEST_F(StagingTest, LeavingEarlyFoulsAndLeavingWithNoTreeIsNoStart)
{
    CarData* car = makeCar(0, classTopFuel, true);
    car->racePhase = phaseStaged;
    placeFrontWheel(car, 0.02f);
    treeRunning = 1;
    carRaceTick = 800;
    carStagingStep(car);
    EXPECT_EQ(car->foulTick, 800);
    EXPECT_EQ(car->racePhase, phaseStaged);

    CarData* other = makeCar(1, classTopFuel, true);
    other->racePhase = phaseStagedDeep;
    placeFrontWheel(other, 0.02f);
    treeRunning = 0;
    carStagingStep(other);
    EXPECT_EQ(other->slip.reactionTime, -5000);
}

TEST_F(StagingTest, CrossingTheCentreLineEndsTheRun)
{
    CarData* car = makeCar(0, classTopFuel, true);
    car->racePhase = phaseLaunched;
    placeFrontWheel(car, 10.0f);
    carStagingStep(car);
    EXPECT_EQ(car->racePhase, phaseLaunched) << "all four wheels in the left lane";
    // The body's centre now lies on x = 0, the centre line, so the wheels of one side are over it.
    // The step before this one shows that distance alone does not fail the run.
    car->body.position.x = 0.0f;
    carRaceTick = 3000;
    carStagingStep(car);
    EXPECT_EQ(car->racePhase, phaseRunFailed);
    EXPECT_EQ(car->finishTick, 3000);
}

// Race ticks are milliseconds, so the limit falls exactly at 85000: one tick earlier the car is
// still creeping.
TEST_F(StagingTest, PlayerWhoNeverStagesIsOutAfter85Seconds)
{
    CarData* car = makeCar(0, classTopFuel, false);
    car->racePhase = phaseCreeping;
    placeFrontWheel(car, -1.0f);
    carStagingReset();
    carRaceTick = 84999;
    carStagingStep(car);
    EXPECT_EQ(car->racePhase, phaseCreeping);
    carRaceTick = 85000;
    carStagingStep(car);
    EXPECT_EQ(car->racePhase, phaseRunOver);
}

TEST_F(StagingTest, WaterBoxWetsTheTyres)
{
    CarData* car = makeCar(0, classTopFuel, true);
    car->tyreCondition = 1.0f;
    car->racePhase = phaseRollUp;
    const float rearOffset = car->partOffsets[carPartRearWheel].z;
    // Subtracting the rear wheel's offset puts that wheel, not the body's centre, 0.05 past
    // waterBoxZ.
    car->body.position.z = waterBoxZ - rearOffset + 0.05f;
    carStagingStep(car);
    EXPECT_EQ(car->tyreCondition, waterBoxTyre);
}

// Both cars a frame short of the finish, side by side or a car length apart,
// in a replay: the shot starts only on a close finish of a quick race or a
// ghost run, and draws in the side camera of the car it starts on.
TEST_F(StagingTest, PhotoFinishShotOfAReplayedCloseFinish)
{
    struct Case {
        const char* name;
        std::int32_t mode;
        bool replay;
        float otherBehind;
        bool shot;
    } const cases[] = {
        {"quick race, side by side", 1, true, 0.1f, true},
        {"ghost run, side by side", 4, true, 0.1f, true},
        {"career, side by side", 3, true, 0.1f, false},
        {"event, side by side", 2, true, 0.1f, false},
        {"quick race, a length apart", 1, true, 0.6f, false},
        {"quick race, no replay", 1, false, 0.1f, false},
    };
    const std::int32_t savedMode = gameMode;
    const std::int32_t savedViewports = viewportCount;
    for (const Case& c : cases) {
        CarData* car = makeCar(0, classTopFuel, false);
        CarData* other = makeCar(1, classTopFuel, true);
        // At 1.5 per frame either car would cross the line within the next frame: the stepped car
        // is 0.05 short of it, the other 0.15 or 0.65.
        for (CarData* each : {car, other}) {
            each->racePhase = phaseLaunched;
            each->velocity.z = 1.5f;
            each->speedMph = 300.0f;
        }
        placeFrontWheel(car, trackFinish - 0.05f);
        // Only the first car is stepped, so its rival is placed through its slip distance alone.
        other->slip.distance = trackFinish - 0.05f - c.otherBehind;
        gameMode = c.mode;
        viewportCount = 1;
        cameraSlots[0].target = car->object;
        cameraSlots[0].orbitRadius = 0.7f;
        replayPlaying = c.replay ? 1 : 0;
        treeGreen = 1;
        // Cleared for every case, since a case with a shot leaves 3 and 2 here and would make the
        // next one seem to start a shot.
        startCameraCountdown = 0;
        slowMotionLevel = 0;
        carFrameStep = 1.0f;
        carStagingStep(car);
        EXPECT_EQ(startCameraCountdown, c.shot ? 3 : 0) << c.name;
        EXPECT_EQ(slowMotionLevel, c.shot ? 2 : 0) << c.name;
        EXPECT_FLOAT_EQ(cameraSlots[0].orbitRadius, c.shot ? photoFinishSide : 0.7f) << c.name;
        // The camera lets go of the car's object before the lane that owns it is destroyed.
        cameraSlots[0].target = nullptr;
        carDestroyLane(0);
        carDestroyLane(1);
    }
    replayPlaying = 0;
    treeGreen = 0;
    startCameraCountdown = 0;
    slowMotionLevel = 0;
    gameMode = savedMode;
    viewportCount = savedViewports;
}

// Fixture for the sequencer: both lanes hold computer cars put straight into the staged phase, so
// no test has to drive them there.
class TreeTest : public CarTest {
protected:
    void stageBoth(std::int32_t carClass)
    {
        for (std::int32_t lane = 0; lane < 2; ++lane) {
            cars[lane] = makeCar(lane, carClass, true);
            cars[lane]->racePhase = phaseStaged;
            // A Pro Stock holds the tree back until its line lock is on.
            cars[lane]->lineLock = 1;
        }
    }
    // Runs the sequencer every 17 ms until the condition holds; the tick.
    template <typename Condition>
    std::int32_t runUntil(Condition condition, std::int32_t limit = 10000)
    {
        // The limit is an absolute race tick, not a duration. A hit returns before the tick
        // advances, so a following call runs the sequencer again at that same tick and carries on
        // from there.
        for (; carRaceTick < limit; carRaceTick += 17) {
            raceTreeSequencer();
            if (condition())
                return carRaceTick;
        }
        return -1;
    }
    CarData* cars[2] = {};
};

TEST_F(TreeTest, AmbersAfterTheRandomDelayAndGreen345Later)
{
    struct Case {
        std::int32_t carClass;
        bool splitScreen;
        std::int32_t minimum, amber;
    } const cases[] = {{classTopFuel, false, 1000, 345}, {classProStock, false, 1400, 345},
                       {classTopFuel, true, 1000, 405}};
    for (const Case& c : cases) {
        // Each case gets a fresh fixture by hand. The framework makes its own SetUp call before
        // the body and its own TearDown call after it, so both must bear being called twice in a
        // row.
        SetUp();
        twoPlayerFlag = c.splitScreen;
        stageBoth(c.carClass);
        carRaceTick = 0;
        const std::int32_t ambers = runUntil([] { return treeRunning != 0; });
        EXPECT_GE(ambers, c.minimum);
        // The delay is the class minimum plus up to 1023, and one 17 ms step is allowed for the
        // tick grid: a Top Fuel tree starts between 1000 and 2040.
        EXPECT_LE(ambers, c.minimum + 1023 + 17);
        EXPECT_EQ(treeStartTick, ambers);
        const std::int32_t green = runUntil([] { return treeGreen != 0; });
        // Ticks move in steps of 17, so green shows at the first multiple of 17 that reaches the
        // amber time: 357 after the ambers for 345, and 408 for the 405 of split screen.
        EXPECT_GE(green - ambers, c.amber);
        EXPECT_LT(green - ambers, c.amber + 17);
        EXPECT_EQ(treeGreenTick, green);
        EXPECT_EQ(treeRunning, 0);
        for (CarData* car : cars) {
            EXPECT_EQ(car->racePhase, phaseLaunched);
            EXPECT_EQ(car->started, 1);
        }
        TearDown();
    }
}

// Counted from tick 0, a Pro Stock tree starts by 1400 + 1023 + 17 = 2440 at the latest, so
// reaching 4000 means it is held, not late. The second call goes on from the tick where the first
// gave up, hence its higher limit.
TEST_F(TreeTest, WaitsForEveryRunningCarAndTheProStockLineLock)
{
    stageBoth(classProStock);
    cars[1]->lineLock = 0;
    EXPECT_EQ(runUntil([] { return treeRunning != 0; }, 4000), -1);
    cars[1]->lineLock = 1;
    EXPECT_GT(runUntil([] { return treeRunning != 0; }, 8000), 0);
}

TEST_F(TreeTest, GreenEndsTheRunOfAnUnstagedCar)
{
    stageBoth(classTopFuel);
    carRaceTick = 0;
    runUntil([] { return treeRunning != 0; });
    // Changed only once the ambers are on, so that green finds the car out of the staged phase.
    cars[1]->racePhase = phasePreStaged;
    runUntil([] { return treeGreen != 0; });
    EXPECT_EQ(cars[0]->racePhase, phaseLaunched);
    EXPECT_EQ(cars[1]->racePhase, phaseRunOver);
    EXPECT_EQ(cars[1]->finishTick, treeGreenTick);
}

// A car is done when it is past the finish, or has launched but shut its engine off, and has
// slowed to a crawl. Ending the race moves the car that never finished to run over, while the
// finisher keeps its phase.
TEST_F(TreeTest, CarsThatAreDoneEndTheRace)
{
    stageBoth(classTopFuel);
    cars[0]->racePhase = phasePastFinish;
    cars[1]->racePhase = phaseLaunched;
    cars[1]->engineOff = 1;
    cars[0]->speedMph = cars[1]->speedMph = 1.0f;
    treeGreen = 1;
    carRaceTick = 9000;
    raceTreeSequencer();
    EXPECT_EQ(raceOverFlag, 1);
    EXPECT_EQ(cars[0]->racePhase, phasePastFinish);
    EXPECT_EQ(cars[1]->racePhase, phaseRunOver);
}

// Online the other station's car is its own: one that has left on its
// station's tree, even finished, before this tree came down lets this racer
// have a green, and keeps its phase at that green.
TEST_F(TreeTest, OnlineARemoteCarThatHasLeftOrFinishedHoldsNoTree)
{
    struct Case {
        std::int32_t remotePhase;
        bool green;
    } const cases[] = {{phasePreStaged, false}, {phaseStaged, true},   {phaseLaunched, true},
                       {phasePastFinish, true}, {phaseRunOver, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remotePhase);
        SetUp();
        netOnline = 1;
        stageBoth(classTopFuel);
        cars[1]->racePhase = c.remotePhase;
        carRaceTick = 0;
        // Green would come by about tick 2400, so a run to 6000 without it means that the remote
        // car holds the tree.
        const bool green = runUntil([] { return treeGreen != 0; }, 6000) > 0;
        EXPECT_EQ(green, c.green);
        EXPECT_EQ(cars[0]->racePhase, green ? phaseLaunched : phaseStaged);
        // Of the remote phases only staged is moved on by the green; the others stay as the other
        // station set them.
        EXPECT_EQ(cars[1]->racePhase, c.remotePhase == phaseStaged ? phaseLaunched : c.remotePhase);
        netOnline = 0;
        TearDown();
    }
}

// The lamps follow from the arguments alone, so no fixture is needed. The beams count only before
// staging; from pre-staged on the phase decides, which is why those rows light lamps with beams at
// 0. Staging deep puts the pre-stage lamp out. A foul shows amber and red and keeps green dark
// even though the tree is green, whereas a run that ended after a proper start shows green and red
// together.
TEST(TreeLamps, ColumnLampsByPhaseAndFlags)
{
    struct Case {
        const char* name;
        std::int32_t phase, beams;
        bool fouled, started, running, green;
        TreeLamps lamps;
    } const cases[] = {
        {"idle", phaseCreeping, 0, false, false, false, false, {false, false, false, false, false}},
        {"pre-staged", phasePreStaged, 0, false, false, false, false, {true, false, false, false, false}},
        {"staged", phaseStaged, 0, false, false, false, false, {true, true, false, false, false}},
        {"deep", phaseStagedDeep, 0, false, false, false, false, {false, true, false, false, false}},
        {"ambers", phaseLaunched, 0, false, false, true, false, {true, true, true, false, false}},
        {"green", phaseLaunched, 0, false, true, false, true, {false, false, false, true, false}},
        {"fouled", phaseRunOver, 0, true, false, false, true, {false, false, true, false, true}},
        {"run over", phaseRunOver, 0, false, true, false, true, {false, false, false, true, true}},
        {"beams before staging", phaseBackingUp, 3, false, false, false, false, {true, true, false, false, false}},
    };
    for (const Case& c : cases) {
        const TreeLamps l = treeLampsFor(c.phase, c.beams, c.fouled, c.started, c.running, c.green);
        EXPECT_EQ(l.preStage, c.lamps.preStage) << c.name;
        EXPECT_EQ(l.stage, c.lamps.stage) << c.name;
        EXPECT_EQ(l.amber, c.lamps.amber) << c.name;
        EXPECT_EQ(l.green, c.lamps.green) << c.name;
        EXPECT_EQ(l.red, c.lamps.red) << c.name;
    }
}

}  // namespace
