/*
 * Checks the parts of a car's body motion one function at a time: the pitch spring and its limit,
 * tyre shake, roll, the wheelie, the left and right traction split, and the parts that follow the
 * body. A test makes a car in a lane, sets only the fields its function depends on, runs one or
 * more frames and compares the result with a formula or a bound. Tests that run several cases in
 * lane 0 mostly destroy the lane's car before making the next. The shake also depends on the
 * global carRunFrames, so tests that change it put it back to 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "car/body/body_motion.h"
#include "car/body/wheelie.h"
#include "car/car_data.h"
#include "car/pointbody/crash_body.h"
#include "car/race.h"
#include "car_test_support.h"
#include "kit/settings/options_record.h"
#include "car/step/car_object.h"
#include "objects/objects.h"

namespace {

using BodyTest = CarTest;

TEST_F(BodyTest, PitchSpringRunsWholeStepsOfTheFrameRatio)
{
    // The frame ratio 2.5 runs three steps weighted 1, 1 and 0.5.
    struct Case {
        float ratio;
        std::int32_t steps;
    } const cases[] = {{1.0f, 1}, {2.5f, 3}, {0.4f, 1}, {3.0f, 3}};
    for (const Case& c : cases) {
        CarData* car = makeCar(0, classTopFuel);
        car->bodyPitch = 0.001f;
        car->bodyPitchRate = 0.0005f;
        const float target = -0.002f;
        const float damping = 0.35f;
        const float limit = 0.008f;
        float pitch = car->bodyPitch;
        float rate = car->bodyPitchRate;
        for (std::int32_t i = 0; i < c.steps; ++i) {
            // Gives whole steps a weight of 1 and the last one the remainder: a ratio of 2.5
            // yields 1, 1 and 0.5, and a ratio of 0.4 a single step of 0.4.
            const float r = std::min(c.ratio - static_cast<float>(i), 1.0f);
            rate = (damping * 0.5f * rate + (target - pitch) * 0.13f) * r;
            // The limit is the full width of the travel, so the pitch may go only half of it to
            // either side: 0.008 allows 0.004 up or down.
            pitch = std::clamp(pitch + r * rate, -limit * 0.5f, limit * 0.5f);
        }
        carPitchSpring(car, target, damping, limit, c.ratio);
        EXPECT_FLOAT_EQ(car->bodyPitch, pitch) << c.ratio;
        EXPECT_FLOAT_EQ(car->bodyPitchRate, rate) << c.ratio;
        carDestroyLane(0);
    }
    // Weights of the 2.5 case spelled out.
    CarData* car = makeCar(0, classTopFuel);
    // With no damping the old rate drops out of each step, and the clamp at 0.005 lies beyond the
    // target of 0.002, so only the weights shape the result.
    carPitchSpring(car, 0.002f, 0.0f, 0.01f, 2.5f);
    const float r1 = 0.002f * 0.13f;
    const float p1 = r1;
    const float r2 = (0.002f - p1) * 0.13f;
    const float p2 = p1 + r2;
    // The half weight counts twice, once in the rate here and once more when the rate is added to
    // the pitch. The pitch goes 0.00026, 0.000486 and ends near 0.000535.
    const float r3 = (0.002f - p2) * 0.13f * 0.5f;
    EXPECT_FLOAT_EQ(car->bodyPitch, p2 + 0.5f * r3);
}

TEST_F(BodyTest, PitchSpringStaysInItsLimitWhateverTheFrameRatio)
{
    CarData* car = makeCar(0, classTopFuel);
    for (const float ratio : {1000.0f, std::numeric_limits<float>::quiet_NaN(), -2.0f, 0.0f,
                              std::numeric_limits<float>::infinity()}) {
        // The same car serves all the ratios, so a bad value left by one must not carry over into
        // the next.
        car->bodyPitch = 0.0f;
        car->bodyPitchRate = 0.0f;
        // The target of 1.0 is far outside the limit, so only the clamp can keep the pitch within
        // 0.004.
        carPitchSpring(car, 1.0f, 0.9f, 0.008f, ratio);
        EXPECT_TRUE(std::isfinite(car->bodyPitch)) << ratio;
        EXPECT_LE(std::fabs(car->bodyPitch), 0.004f) << ratio;
    }
}

TEST_F(BodyTest, PitchLimitByClassAndSquash)
{
    // For Pro Stock the bar's height lowers the limit: 100 takes off about 0.0016, while 1000
    // would take off 0.016 and go negative, so 0.0005 is the floor. Pressure 4 takes nothing off a
    // Top Fuel car, 10 leaves 70 percent, and 30 stops at 0.0004 instead of reaching zero.
    struct Case {
        std::int32_t carClass;
        float wheelieBar;
        float pressure;
        float limit;
    } const cases[] = {
        {classTopFuel, 0.0f, 4.0f, 0.008f},   {classFunnyCar, 1.0f, 4.0f, 0.007f},
        {classProStock, 0.0f, 4.0f, 0.0085f}, {classProStock, 100.0f, 4.0f, 0.0085f - 100.0f * 0.000016071428f},
        {classProStock, 1000.0f, 4.0f, 0.0005f}, {classTopFuel, 0.0f, 10.0f, 0.008f * 0.7f},
        {classTopFuel, 0.0f, 30.0f, 0.0004f},
    };
    for (const Case& c : cases) {
        CarData* car = makeCar(0, c.carClass);
        car->wheelieBarHeight = c.wheelieBar;
        car->tyrePressure = c.pressure;
        car->rearSpin = 0.0f;
        EXPECT_NEAR(carPitchLimit(car), c.limit, 1e-7f) << c.carClass << " " << c.wheelieBar << " " << c.pressure;
        carDestroyLane(0);
    }
}

TEST_F(BodyTest, TyreShakeOnlyForDryFuelCarsInTheWindow)
{
    // The shake window sits at the grip use the tyre pressure gives.
    struct Case {
        // The first two rows shake. Each of the others changes one thing from the Top Fuel row:
        // the class, the tyre condition or the grip use.
        std::int32_t carClass;
        float condition;
        float use;
        bool shakes;
    } const cases[] = {
        {classTopFuel, 1.0f, 82.1f, true},   {classFunnyCar, 1.0f, 82.1f, true},
        {classProStock, 1.0f, 82.1f, false}, {classTopFuel, 0.15f, 82.1f, false},
        {classTopFuel, 1.0f, 95.0f, false},
    };
    for (const Case& c : cases) {
        CarData* car = makeCar(0, c.carClass);
        car->tyrePressure = 7.0f;
        car->tyreCondition = c.condition;
        car->throttleInput = 1.0f;
        car->tractionPercent[0] = car->tractionPercent[1] = c.use;
        // The level moves over several frames, so it is judged only after 120 of them.
        for (std::int32_t frame = 0; frame < 120; ++frame)
            carBodyUpdate(car, true);
        EXPECT_EQ(car->tyreShakeLevel > 0.5f, c.shakes) << c.carClass << " " << c.condition << " " << c.use;
        carDestroyLane(0);
    }
}

// A shaking car's body bounces up and down on alternate frames of the race,
// on steady 16 ms frames as on the fixed steps (17, 17, 16 ms) alike.
TEST_F(BodyTest, TyreShakeBouncesUpAndDownOnAlternateFrames)
{
    struct Case {
        const char* what;
        std::int32_t steps[3];
    } const cases[] = {{"16 ms frames", {16, 16, 16}}, {"fixed steps", {17, 17, 16}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CarData* car = makeCar(0, classTopFuel);
        car->tyrePressure = 7.0f;
        car->tyreCondition = 1.0f;
        car->throttleInput = 1.0f;
        car->tractionPercent[0] = car->tractionPercent[1] = 82.1f;
        // Starts the car already shaking, so the bounce is there from the first frame instead of
        // building up.
        car->tyreShakeLevel = 0.9f;
        carRaceTick = 0;
        carRunFrames = 0;
        std::int32_t ups = 0;
        // No frame has come before the first, so this value is one its shake will not equal.
        float lastShake = -1.0f;
        for (std::int32_t frame = 0; frame < 60; ++frame) {
            // The beat cannot come from the milliseconds: frames of 16 ms keep the tick even
            // throughout, and 17, 17, 16 gives 17, 34, 50, with two even ticks in a row. The frame
            // count changes parity every time.
            carRaceTick += c.steps[frame % 3];
            ++carRunFrames;
            carBodyUpdate(car, true);
            EXPECT_NE(car->tyreShake, lastShake) << "frame " << frame;
            EXPECT_EQ(car->bodyPitchRate > 0.0f, car->tyreShake != 0.0f) << "frame " << frame;
            lastShake = car->tyreShake;
            ups += car->tyreShake != 0.0f;
        }
        // Strict alternation over 60 frames makes exactly half of them ups.
        EXPECT_EQ(ups, 30);
        carDestroyLane(0);
    }
    carRaceTick = 0;
    carRunFrames = 0;
}

TEST_F(BodyTest, RollStaysWithinALimitThatShrinksAsTheTyresSquash)
{
    for (const float pressure : {4.0f, 12.0f, 20.0f}) {
        CarData* car = makeCar(0, classFunnyCar);
        car->tyrePressure = pressure;
        car->forwardSpeed10 = 2.0f;
        car->yawRate = 3.0f;
        car->engineOutput = 60000.0f;
        float widest = 0.0f;
        for (std::int32_t frame = 0; frame < 200; ++frame) {
            carBodyRoll(car);
            widest = std::max(widest, std::fabs(car->rollAngle));
        }
        // Pressure 4 leaves the whole roll limit, 12 leaves 1 - 0.98 * 0.4 = 0.608 of it, and 20
        // leaves 0.216.
        const float limit = (1.0f - 0.98f * std::min((pressure - 4.0f) * 0.05f, 1.0f)) * car->rollLimit;
        EXPECT_LE(widest, limit + 1e-6f) << pressure;
        // A car that never rolled would pass the bound above, so some roll must be seen too.
        EXPECT_GT(widest, 0.0f);
        carDestroyLane(0);
    }
}

TEST_F(BodyTest, WheelieBarHoldsTheNoseAndTheFlipCrashes)
{
    CarData* car = makeCar(0, classProStock);
    car->wheelieBarHeight = 5.0f;
    car->acceleration = 40.0f;
    for (std::int32_t frame = 0; frame < 30; ++frame)
        carWheelieStep(car);
    EXPECT_TRUE(car->onWheelieBar);
    // The bar stops the nose at 5 * 0.0025 - 0.004 = 0.0085, and the pitch rate is taken away
    // there.
    EXPECT_NEAR(car->body.at.y, 5.0f * 0.0025f - 0.004f, 1e-5f);
    EXPECT_EQ(car->pitchRate, 0.0f);
    EXPECT_FALSE(car->crashed);

    // Without a bar the nose keeps rising; past 0.65 the car goes over.
    CarData* topFuel = makeCar(1, classTopFuel);
    topFuel->acceleration = 40.0f;
    std::int32_t frames = 0;
    // The frame cap ends the loop even if the car never goes over; the check below then fails
    // instead of the test hanging.
    while (!topFuel->crashed && frames < 600) {
        carWheelieStep(topFuel);
        ++frames;
    }
    EXPECT_TRUE(topFuel->crashed);
    EXPECT_TRUE(crashBlockOf(topFuel->crashObject)->active);

    // A nose below level is put level with the front wheels down.
    CarData* level = makeCar(0, classFunnyCar);
    level->acceleration = 0.0f;
    carWheelieStep(level);
    EXPECT_EQ(level->body.at.y, 0.0f);
    EXPECT_FALSE(level->frontWheelsUp);
}

TEST_F(BodyTest, TractionSplitStaysBoundedFromTheLineOn)
{
    // The split of a human car builds up over the first stretch; at the line
    // itself it is nothing, never a division by the distance.
    optionsRecord.difficulty = 1;
    CarData* car = makeCar(0, classTopFuel);
    car->racePhase = phaseLaunched;
    car->rollLoad = 0.5f;
    car->tyreShakeLevel = 1.0f;
    for (const float distance : {-1.0f, 0.0f, 1e-6f, 5.0f, 15.087601f, 30.0f}) {
        car->slip.distance = distance;
        const float split = carTractionSplit(car);
        EXPECT_TRUE(std::isfinite(split)) << distance;
        EXPECT_LE(std::fabs(split), 1.0f) << distance;
        if (distance <= 0.0f) {
            EXPECT_EQ(split, 0.0f);
        }
    }
    car->slip.distance = 30.0f;
    // With the load on the positive side the split is negative, which gives the left tyre more
    // than the right.
    EXPECT_LT(carTractionSplit(car), 0.0f);
    // In the groove both tyres grip alike.
    EXPECT_EQ(carGrooveGrip(car, carPartRearWheel), 0.0f);
}

TEST_F(BodyTest, TractionPercentFlagsASideAtItsLimit)
{
    optionsRecord.difficulty = 1;
    CarData* car = makeCar(0, classTopFuel);
    car->racePhase = phaseLaunched;
    car->rollLoad = 0.5f;
    car->tyreShakeLevel = 1.0f;
    car->slip.distance = 30.0f;
    car->rearSlipPercent = 100.0f;  // split -0.1935: 119.35 left (over 103), 80.65 right
    carRunFrames = 1;               // the shake's beat that adds to the load's side
    carTractionPercent(car);
    carRunFrames = 0;
    EXPECT_EQ(car->tractionOverLimit[0], 1);
    // A side past the limit is flagged and then stored as 100, so the 119.35 is not kept. The
    // other side keeps its value, and its whole number is cut, not rounded: 80.65 gives 80.
    EXPECT_EQ(car->tractionPercent[0], 100.0f);
    EXPECT_EQ(car->tractionPercentInt[0], 100);
    EXPECT_EQ(car->tractionOverLimit[1], 0);
    EXPECT_NEAR(car->tractionPercent[1], 80.65f, 0.01f);
    EXPECT_EQ(car->tractionPercentInt[1], 80);
}

// A shaking tyre favours neither side: the shake's share of the split swaps
// sides from one frame of the race to the next, so a car that shakes all the way down the strip is not
// pulled steadily to one side.
TEST_F(BodyTest, TheTyreShakesShareOfTheSplitSwapsSidesWithItsBeat)
{
    for (const std::int32_t difficulty : {0, 1}) {
        SCOPED_TRACE(difficulty);
        optionsRecord.difficulty = difficulty;
        CarData* car = makeCar(0, classTopFuel);
        car->racePhase = phaseLaunched;
        // With no roll load the shake is the only source of a split, so the two values below must
        // cancel.
        car->rollLoad = 0.0f;
        car->tyreShakeLevel = 1.0f;
        car->slip.distance = 200.0f;
        // 7 and 8 are neighbouring frames, one odd and one even, and so fall on opposite beats.
        carRunFrames = 7;
        const float up = carTractionSplit(car);
        carRunFrames = 8;
        const float down = carTractionSplit(car);
        carRunFrames = 0;
        // Two zeros would also count as opposite, so the split must first be shown to exist.
        EXPECT_NE(up, 0.0f);
        EXPECT_FLOAT_EQ(up, -down);
    }
}

TEST_F(BodyTest, PartsSitOnTheBodyAndDetachedOnesAreLeftAlone)
{
    CarData* car = makeCar(0, classTopFuel);
    GenObject* wheel = objectCreate(nullptr, -1, 5, nullptr);
    GenObject* loose = objectCreate(nullptr, -1, 5, nullptr);
    car->parts[carPartRearWheel] = wheel;
    car->parts[carPartFrontWheel] = loose;
    car->detached[carPartFrontWheel] = 1;
    // Set well away from the car, so any attempt to place this part on the body would show.
    loose->position = Vector3{5.0f, 5.0f, 5.0f};
    car->body.position = Vector3{0.2f, 0.035f, 3.0f};
    carPartsFollow(car);
    EXPECT_FLOAT_EQ(wheel->position.x, 0.2f + car->partOffsets[carPartRearWheel].x);
    EXPECT_FLOAT_EQ(wheel->position.z, 3.0f + car->partOffsets[carPartRearWheel].z);
    EXPECT_EQ(loose->position.x, 5.0f);
    // The test made these objects itself, so they are taken out of the car before anything tears
    // it down.
    car->parts[carPartRearWheel] = car->parts[carPartFrontWheel] = nullptr;
}

}  // namespace
