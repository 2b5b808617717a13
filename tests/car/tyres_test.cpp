/*
 * Checks the tyre model from its formulas up to the motion of a whole car. The first tests feed
 * single values to the side force, skid pitch, squash, groove bonus and grip functions; the later
 * ones run carWheelsUpdate on a car made by rolling and look at its heading, yaw and velocity. The
 * car keeps its state between calls, so a test that changes one condition puts it back before
 * trying the next. When several frames are run, the test itself moves the car and sets the axle
 * displacements that the next frame reads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "car/body/wheels_tyres.h"
#include "car/car_data.h"
#include "car/drive/drivetrain.h"
#include "car/effects/car_effects.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "car/step/car_object.h"
#include "car_test_support.h"
#include "objects/objects.h"

namespace {

// The number of radians in one degree, pi / 180, since the tables are in degrees and the force
// function takes radians.
constexpr float degree = 0.017453292f;

TEST(TyreLateralForce, ShapeBySlipAngle)
{
    // Up to 15 degrees the shape is the angle over 45; beyond, it fades by 5 %
    // a degree to 5 % of the shape at 34 degrees and more; past 90 degrees
    // the tyre pushes the other way.
    struct Case {
        float degrees;
        // The sign picks the side the force points to, opposite to the cross value up to 90
        // degrees, and zero gives no force. At 20 degrees the shape has faded by 5 * 5 %, so the
        // result is -(20 / 45) * 0.75, or -0.333. Past 45 degrees the angle to 90 counts, so 60
        // degrees uses 30.
        float cross;
        float force;
    } const cases[] = {
        {0.0f, 1.0f, 0.0f},
        {10.0f, 1.0f, -10.0f / 45.0f},
        {15.0f, 1.0f, -1.0f / 3.0f},
        {15.0f, -1.0f, 1.0f / 3.0f},
        {15.0f, 0.0f, 0.0f},
        {20.0f, 1.0f, -(20.0f / 45.0f) * 0.75f},
        {34.0f, 1.0f, -(34.0f / 45.0f) * 0.05f},
        {34.0f, -1.0f, (34.0f / 45.0f) * 0.05f},
        {45.0f, 1.0f, -0.05f},
        {60.0f, 1.0f, -(30.0f / 45.0f) * 0.05f},
        {90.0f, 1.0f, 0.0f},
        {120.0f, 1.0f, (30.0f / 45.0f) * 0.05f},
        {180.0f, 1.0f, 0.0f},
        {-15.0f, 1.0f, -1.0f / 3.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(tyreLateralForce(c.degrees * degree, c.cross, 0.5f), c.force, 1e-5f) << c.degrees << " " << c.cross;
    // A NaN angle has to end as zero here, or it would spread through the yaw and the position of
    // the car.
    EXPECT_EQ(tyreLateralForce(std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f), 0.0f);
    EXPECT_NEAR(std::fabs(tyreLateralForce(1000.0f, 1.0f, 0.0f)), 0.0f, 1e-5f) << "beyond half a turn: none";
}

TEST(TyreSkid, PitchFollowsTheSpeedWithinItsBand)
{
    // The pitch is 3000 plus 6 for each mph, held between 2600 and 4400 and cut to a whole number:
    // 233.3 mph gives 4399.8, which becomes 4399. At -200 mph the sum is 1800, so the lower limit
    // applies.
    struct Case {
        float mph;
        float pitch;
    } const cases[] = {{0.0f, 3000.0f},   {100.0f, 3600.0f}, {200.0f, 4200.0f}, {233.3f, 4399.0f},
                       {233.5f, 4400.0f}, {340.0f, 4400.0f}, {-60.0f, 2640.0f}, {-200.0f, 2600.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(carSkidPitch(c.mph), c.pitch) << c.mph;
    // An infinite speed has to meet the upper limit before being converted to a whole number,
    // since C++ leaves that conversion undefined.
    EXPECT_FLOAT_EQ(carSkidPitch(std::numeric_limits<float>::infinity()), 4400.0f);
}

class TyreTest : public CarTest {
protected:
    // A car on the strip at a forward speed, not held on its lane.
    CarData* rolling(float speed)
    {
        CarData* car = makeCar(0, classTopFuel);
        car->racePhase = phaseLaunched;
        car->velocity = Vector3{0.0f, 0.0f, speed};
        car->speedMph = speed * mphPerTrackUnit;
        // The displacements are how far each part moved in the last step, so at a steady speed
        // they equal the velocity.
        car->frontDisplacement = car->rearDisplacement = car->bodyDisplacement = car->velocity;
        car->frontLoad = 300.0f;
        car->rearLoad = 800.0f;
        return car;
    }
};

TEST_F(TyreTest, SquashFromPressureAndSpin)
{
    CarData* car = makeCar(0, classTopFuel);
    // Pressure adds 0.05 for each unit above 4, and a spin of 40 adds 0.1, so 7 with 40 gives 0.15
    // + 0.1 = 0.25. Backward spin counts by its size, and the result stays between 0 and 1.
    struct Case {
        float pressure;
        float spin;
        float squash;
    } const cases[] = {{4.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.3f}, {7.0f, 40.0f, 0.25f}, {7.0f, -400.0f, 1.0f},
                       {2.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        car->tyrePressure = c.pressure;
        car->rearSpin = c.spin;
        EXPECT_NEAR(carTyreSquash(car), c.squash, 1e-6f) << c.pressure << " " << c.spin;
    }
}

TEST_F(TyreTest, GrooveBonusReadsOnlyTheTable)
{
    // The groove table has entries for z from -1.0 to 2.9 only; a wheel
    // anywhere else reads nothing, and never outside the table.
    CarData* car = makeCar(0, classTopFuel);
    GenObject* wheel = objectCreate(nullptr, -1, 5, nullptr);
    car->parts[carPartRearWheel] = wheel;
    // The bonus falls from 0.03 in the middle of the groove by 0.006 for each 0.01 of offset: 0.02
    // away leaves 0.018, and 0.06 away leaves nothing instead of a negative bonus.
    struct Case {
        float z;
        float offset;  // of the wheel from the recorded x
        float bonus;
    } const cases[] = {{2.95f, 0.0f, 0.03f}, {2.95f, 0.02f, 0.018f}, {-1.0f, 0.01f, 0.024f}, {0.5f, 0.06f, 0.0f},
                       {3.05f, 0.0f, 0.0f},  {-1.2f, 0.0f, 0.0f},    {45.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        // The other entries are set far away, so reading a wrong one would give no bonus and fail
        // the case.
        std::fill(std::begin(car->grooveX), std::end(car->grooveX), 5000.0f);
        const int index = carGrooveIndex(c.z);
        // A negative index means z is outside the table, and nothing may be written there.
        if (index >= 0)
            car->grooveX[index] = 0.5f;
        wheel->position = Vector3{0.5f + c.offset, 0.0f, c.z};
        EXPECT_NEAR(carTyreGroove(car), c.bonus, 1e-6f) << c.z;
    }
    // The car must let go of the wheel before it is destroyed, or it would keep a dangling
    // pointer.
    car->parts[carPartRearWheel] = nullptr;
    objectDestroy(wheel);
}

TEST_F(TyreTest, RearGripBudgetByTheConditions)
{
    CarData* car = rolling(0.1f);
    // The grip of a dry, unslipping car serves as the measure, so the checks below test ratios and
    // do not depend on the absolute figure.
    const float base = carRearGrip(car);
    EXPECT_GT(base, 500.0f);
    car->rearSlipping = 1;
    EXPECT_NEAR(carRearGrip(car), base * 0.5f, base * 1e-5f);
    car->rearSlipping = 0;
    car->tyreCondition = 0.15f;
    EXPECT_NEAR(carRearGrip(car), base * 0.575f, base * 1e-5f) << "wet tyres, not spinning";
    car->tyreCondition = 1.0f;
    // The heat is absurd on purpose: it pushes the calculated grip below zero to show that the
    // result stops there.
    levelPresetCurrent.surfaceTemperature = 60.0f + 1000.0f;
    EXPECT_EQ(carRearGrip(car), 0.0f) << "never below nothing";
    levelPresetCurrent.surfaceTemperature = 60.0f;
    car->frontWheelsUp = 1;
    EXPECT_EQ(carFrontGrip(car), 0.0f);
}

TEST_F(TyreTest, StandingCarWithoutMotionMakesNoForce)
{
    CarData* car = rolling(0.0f);
    car->frontDisplacement = car->rearDisplacement = car->bodyDisplacement = Vector3{};
    car->speedMph = 0.0f;
    // The steering and the yaw rate are there to provoke a turn; with the car at rest neither may
    // turn the heading or make a torque.
    car->steerAngle = 20.0f;
    car->yawRate = 2.0f;
    const Matrix before = car->body;
    carWheelsUpdate(car);
    EXPECT_EQ(car->yawTorque, 0.0f);
    EXPECT_EQ(car->yawRate, 0.0f) << "below 1 mph the yaw dies with the speed";
    EXPECT_FLOAT_EQ(car->body.at.x, before.at.x);
    EXPECT_FLOAT_EQ(car->body.at.z, before.at.z);
}

TEST_F(TyreTest, LaneHoldPinsTheCarAndNothingElse)
{
    CarData* car = rolling(0.1f);
    car->laneHold = 1;
    car->laneCentreX = 0.4f;
    // The car starts 0.3 off its lane centre with steering and yaw applied. The hold puts it back
    // on 0.4 in a single call and cancels the turn, but must leave the forward speed alone.
    car->body.position.x = 0.7f;
    car->yawRate = 1.0f;
    car->steerAngle = 25.0f;
    const Vector3 velocity = car->velocity;
    carWheelsUpdate(car);
    EXPECT_EQ(car->body.position.x, 0.4f);
    EXPECT_EQ(car->yawRate, 0.0f);
    EXPECT_EQ(car->velocity.z, velocity.z);
    EXPECT_EQ(car->body.at.z, 1.0f);
}

TEST_F(TyreTest, SteeredCarTurnsAndItsMotionFollowsTheHeading)
{
    struct Case {
        float steer;
        float speed;
    } const cases[] = {{-10.0f, 0.02f}, {10.0f, 0.02f}, {-3.0f, 0.15f}};
    for (const Case& c : cases) {
        CarData* car = rolling(c.speed);
        car->steerAngle = c.steer;
        // Turning feeds back on itself, since the new heading sets the next frame's displacements,
        // so 60 frames are run to let a wrong sign or a growing error show.
        for (std::int32_t frame = 0; frame < 60; ++frame) {
            carWheelsUpdate(car);
            ASSERT_LE(car->frontSlipPercent, 100.0f);
            // What the integration would measure: the axles moved along the
            // new heading.
            car->rearDisplacement = Vector3{car->body.at.x * c.speed, 0.0f, car->body.at.z * c.speed};
            car->frontDisplacement = car->rearDisplacement;
            car->body.position.x += car->velocity.x;
            car->body.position.z += car->velocity.z;
        }
        // A positive angle turns the heading toward +x, as the engine's
        // rotation does.
        EXPECT_GT(car->body.at.x * c.steer, 0.0f) << c.steer << " " << c.speed;
        // The turn may change the direction of the velocity but not its length, here within 0.1 %.
        const float speed = std::sqrt(car->velocity.x * car->velocity.x + car->velocity.z * car->velocity.z);
        EXPECT_NEAR(speed, c.speed, c.speed * 1e-3f) << "the turn keeps the speed";
        carDestroyLane(0);
    }
}

TEST_F(TyreTest, HighSpeedDampsTheYaw)
{
    CarData* car = rolling(0.2f);
    // This is the mph figure for 0.2 track units per step, so it agrees with the velocity. One
    // update has to take off more than half of the yaw rate at this speed.
    car->speedMph = 268.0f;
    car->yawRate = 1.0f;
    carWheelsUpdate(car);
    EXPECT_LT(std::fabs(car->yawRate), 0.5f);
    EXPECT_TRUE(std::isfinite(car->body.at.x));
}

}  // namespace
