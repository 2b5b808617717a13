/*
 * Checks the timing slip by driving the timing step by hand: stepTo sets the race tick, moves the
 * front wheel and runs carTiming once, and a test then reads what the step left in the car. The
 * car carries its state from step to step, so order matters: a step on the line, a step over it
 * that records the start, then the marks and the finish, which count from that start. The start
 * varies by a small jitter, so tests use the recorded tick or accept a range. The last test checks
 * the scoreboard's digits without a car.
 */
#include <cmath>
#include <string>

#include "car/race.h"
#include "car/start/timing.h"
#include "car/step/car_object.h"
#include "car_test_support.h"

namespace {

class TimingTest : public CarTest {
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        car = makeCar(0, classTopFuel, true);
        car->racePhase = phaseLaunched;
    }
    // One timing step with the front wheel moved to a distance.
    void stepTo(float distance, std::int32_t tick)
    {
        // The tick has to be in place before carTiming runs, because the step stamps its times
        // with it.
        carRaceTick = tick;
        placeFrontWheel(car, distance);
        carTiming(car);
    }
    CarData* car = nullptr;
};

TEST_F(TimingTest, ReactionAgainstTheGreenWithTheStartJitter)
{
    treeGreen = 1;
    treeGreenTick = 1000;
    stepTo(0.0f, 1150);
    EXPECT_EQ(car->slip.runStartTick, 0) << "still on the line";
    stepTo(0.02f, 1200);
    // With a jitter of 3 the recorded start is 1197, and the reaction against the green at 1000 is
    // 197, which is 200 - 3.
    const std::int32_t jitter = 1200 - car->slip.runStartTick;
    EXPECT_GE(jitter, -2);
    EXPECT_LE(jitter, 5);
    EXPECT_EQ(car->slip.runStartCopy, car->slip.runStartTick);
    EXPECT_EQ(car->slip.reactionTime, 200 - jitter);
    EXPECT_EQ(car->racePhase, phaseLaunched);
}

TEST_F(TimingTest, ReactionRulesForFoulsAndStarts)
{
    struct Case {
        const char* name;
        // In the first case the wheel leaves about 10 ticks before the green at 1210, yet without
        // a foul tick the reaction ends up at 1 to 32. In the second it leaves 200 ticks after the
        // green, and the earlier foul tick still turns the reaction negative.
        bool running, green;
        std::int32_t greenTick, foulTick;
        std::int32_t low, high;  // the reaction time's range
        std::int32_t phase, finishTick;
    } const cases[] = {
        {"early at the green without a foul: 1 to 32", false, true, 1210, 0, 1, 32, phaseLaunched, 0},
        {"positive with a foul tick: -1 to -64", false, true, 1000, 900, -64, -1, phaseRunOver, 1200},
        {"gone during the ambers", true, false, 0, 0, -64, -1, phaseRunOver, 1200},
        {"gone with the tree idle", false, false, 0, 0, -5000, -5000, phaseRunOver, 1200},
    };
    for (const Case& c : cases) {
        // A fresh car keeps one case's phase and foul tick out of the next. The framework also
        // calls SetUp before the body and TearDown after it, so both must bear two calls in a row.
        SetUp();
        treeRunning = c.running;
        treeGreen = c.green;
        treeGreenTick = c.greenTick;
        treeDueTick = 1100;
        car->foulTick = c.foulTick;
        if (!c.running && !c.green)
            car->slip.reactionTime = -4500;  // the staging step's mark of a start with no tree
        else
            stepTo(0.0f, 1190);
        stepTo(0.02f, 1200);
        EXPECT_GE(car->slip.reactionTime, c.low) << c.name;
        EXPECT_LE(car->slip.reactionTime, c.high) << c.name;
        EXPECT_EQ(car->racePhase, c.phase) << c.name;
        EXPECT_EQ(car->finishTick, c.finishTick) << c.name;
        if (c.running)
            EXPECT_EQ(car->foulTick, 1200) << c.name;
        TearDown();
    }
}

TEST_F(TimingTest, MarksAreTakenOnceAtTheirDistances)
{
    treeGreen = 1;
    treeGreenTick = 0;
    stepTo(0.0f, 100);
    stepTo(0.02f, 200);
    const std::int32_t start = car->slip.runStartTick;
    struct Mark {
        float distance;
        std::int32_t TimingSlip::*field;
    } const marks[] = {{1.8288f, &TimingSlip::time60},
                       {10.0584f, &TimingSlip::time330},
                       {20.1168f, &TimingSlip::time660},
                       {30.48f, &TimingSlip::time1000}};
    std::int32_t tick = 300;
    for (const Mark& m : marks) {
        // For the first mark the wheel is just short at tick 300 and exactly on it at 400, so the
        // time is 400 - start. Reaching the distance is enough; the wheel need not pass it.
        stepTo(m.distance - 0.001f, tick);
        EXPECT_EQ(car->slip.*m.field, 0) << m.distance;
        tick += 100;
        stepTo(m.distance, tick);
        EXPECT_EQ(car->slip.*m.field, tick - start) << m.distance;
        // Back across the mark and forwards again: unchanged.
        stepTo(m.distance - 0.01f, tick + 17);
        stepTo(m.distance + 0.01f, tick + 34);
        EXPECT_EQ(car->slip.*m.field, tick - start) << m.distance;
        tick += 100;
    }
}

TEST_F(TimingTest, FinishIsInterpolatedToTheLineByTheFrontWheel)
{
    treeGreen = 1;
    treeGreenTick = 0;
    stepTo(0.0f, 100);
    stepTo(0.02f, 200);
    const std::int32_t start = car->slip.runStartTick;
    const float speed = 0.24f;  // track units per step, about 322 mph
    car->velocity = Vector3{0.0f, 0.0f, speed};
    car->speedMph = speed * mphPerTrackUnit;
    stepTo(trackFinish - 0.1f, 4400);
    const float overshoot = 0.15f;
    stepTo(trackFinish + overshoot, 4417);
    // The time spent past the line is taken off the frame's tick: 0.15 / 0.24 of a 16.67 ms step
    // is 10.4, cut to 10, so the car finished at tick 4407.
    const std::int32_t late = static_cast<std::int32_t>(overshoot / speed * 16.66667f);
    EXPECT_NEAR(car->finishOvershoot, overshoot, 1e-4f);
    EXPECT_EQ(car->slip.finishTime, 4417 - late - start);
    EXPECT_EQ(car->slip.elapsedTime, car->slip.finishTime);
    EXPECT_EQ(car->slip.totalTime, car->slip.reactionTime + car->slip.elapsedTime);
    EXPECT_FLOAT_EQ(car->slip.trapSpeed, car->speedMph);

    // The body lies behind the front wheel: timing it would have made the run
    // later by the gap between them.
    EXPECT_GT(car->partOffsets[carPartFrontWheel].z, 0.1f);
}

TEST_F(TimingTest, CarPushedAcrossWithoutForwardSpeedFinishesOnItsFrame)
{
    treeGreen = 1;
    stepTo(0.0f, 100);
    stepTo(0.02f, 200);
    const std::int32_t start = car->slip.runStartTick;
    // Sideways motion leaves no forward speed to divide the overshoot by, so the finish takes the
    // frame's own tick, 5017, uncorrected.
    car->velocity = Vector3{0.05f, 0.0f, 0.0f};
    stepTo(trackFinish - 0.01f, 5000);
    stepTo(trackFinish + 0.01f, 5017);
    EXPECT_EQ(car->slip.finishTime, 5017 - start);
}

TEST_F(TimingTest, NoTimingWithoutATreeOrStart)
{
    stepTo(0.0f, 100);
    // The wheel passes the first mark at 1.8288, but without a recorded start there is nothing to
    // time it from.
    stepTo(5.0f, 200);
    EXPECT_EQ(car->slip.runStartTick, 0);
    EXPECT_EQ(car->slip.time60, 0);
    EXPECT_EQ(car->slip.elapsedTime, 0);
}

TEST(ScoreBoard, DigitsOfTheElapsedTimeAndTrapSpeed)
{
    // Five digits hold the elapsed time and five the trap speed in hundredths: 4512 gives 04512
    // and 330.12 gives 33012. A six-digit time loses its last digit, while negative and NaN input
    // shows zeros.
    struct Case {
        float elapsed, trap;
        const char* text;
    } const cases[] = {
        {4512.0f, 330.12f, "0451233012"}, {4512.0f, 98.76f, "0451209876"}, {6650.0f, 9.50f, "0665000950"},
        {123456.0f, 0.0f, "1234500000"},  {0.0f, 100.0f, "0000010000"},  {NAN, NAN, "0000000000"},
        {-50.0f, -3.0f, "0000000000"},
    };
    for (const Case& c : cases) {
        // The ten characters have no terminator, so the string below is built with an explicit
        // length.
        char text[10];
        scoreBoardDigits(c.elapsed, c.trap, text);
        EXPECT_EQ(std::string(text, 10), c.text) << c.elapsed << " " << c.trap;
    }
}

}  // namespace
