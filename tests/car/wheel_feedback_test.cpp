/*
 * Checks the two stages of wheel feedback. carWheelForceFeedback turns a car's speed, steering,
 * lean and contact into a CarForceFeedback table, and carForceFeedbackPublish turns such a table
 * into the ff values, limiting the force to 2500 either way. The first test fills the table by
 * hand, while the others set up a car and read the table or the published values. The table keeps
 * its jolt between calls and the device kinds are globals, so the car tests clear the table before
 * a case and set the kinds back at the end.
 */
#include <cmath>

#include "car/car_data.h"
#include "car/driver/wheel_feedback.h"
#include "car/drive/drivetrain.h"
#include "car/race.h"
#include "car/step/car_object.h"
#include "car_test_support.h"

namespace {

TEST(WheelFeedback, TableBecomesTheValuesTheWheelForcesRead)
{
    // The table's values stand in field order: centring, damping, shutdown and loose first, the
    // constant force fifth, the speed ninth and the tick last. The columns after it are the
    // expected output. Shutdown or a car that is not controllable clears active but still lets
    // force and speed through, and loose becomes slippery.
    struct Case {
        const char* name;
        CarForceFeedback table;
        bool controllable;
        float steer, speed, impactA, impactB;
        std::int32_t active, slippery;
    } const cases[] = {
        {"driving", {35, 20, 0, 0, 1200.0f, 0.4f, 0.0f, 0.2f, 44.7f, 900}, true, 1200.0f, 44.7f, 0.4f, 0.2f, 1, 0},
        {"force beyond the wheel's range", {35, 20, 0, 0, -9000.0f, 0, 0, 0, 10.0f, 0}, true, -2500.0f, 10.0f, 0, 0, 1, 0},
        {"in the run-off: hard centring", {250, 90, 1, 0, 300.0f, 0, 0, 0, 20.0f, 0}, true, 300.0f, 20.0f, 0, 0, 0, 0},
        {"front wheels up", {10, 20, 0, 1, 0.0f, 0, 0, 0, 30.0f, 0}, true, 0.0f, 30.0f, 0, 0, 1, 1},
        {"not a player's car", {35, 20, 0, 0, 100.0f, 0, 0, 0, 5.0f, 0}, false, 100.0f, 5.0f, 0, 0, 0, 0},
        {"bad numbers", {35, 20, 0, 0, NAN, -1.0f, 0, 0, NAN, 0}, true, 0.0f, 0.0f, 0.0f, 0, 1, 0},
    };
    for (const Case& c : cases) {
        carForceFeedback[1] = c.table;
        carForceFeedbackPublish(1, c.controllable);
        // Exact comparison also covers the bad numbers row: a NaN that got through would equal
        // nothing, so the 0 expected there shows it was replaced. In the same row an impact of -1
        // comes out as 0.
        EXPECT_EQ(ffSteer[1], c.steer) << c.name;
        EXPECT_EQ(ffSpeed[1], c.speed) << c.name;
        EXPECT_EQ(ffImpactA[1], c.impactA) << c.name;
        EXPECT_EQ(ffImpactB[1], c.impactB) << c.name;
        EXPECT_EQ(ffActive[1], c.active) << c.name;
        EXPECT_EQ(ffSlippery[1], c.slippery) << c.name;
        EXPECT_EQ(ffClock[1], c.table.tick) << c.name;
        EXPECT_EQ(ffVibration[1], 0);
    }
    // The 7 is a marker. Sides 2 and -1 are out of range, and publishing to them must leave side 0
    // as it was.
    ffSteer[0] = 7.0f;
    carForceFeedbackPublish(2, true);
    carForceFeedbackPublish(-1, true);
    EXPECT_EQ(ffSteer[0], 7.0f) << "no such side";
}

using WheelFeedbackTest = CarTest;

TEST_F(WheelFeedbackTest, CarWithAWheelPublishesItsSpeedAndContact)
{
    CarData* car = makeCar(0, classTopFuel);
    // Set beforehand so that the 0 expected at the end shows that the call cleared it.
    car->hasWheel = 1;
    carPadDeviceKind[1] = 4;
    CarData* second = makeCar(1, classTopFuel);
    second->speedMph = 100.0f;
    carWheelForceFeedback(second);
    EXPECT_EQ(second->hasWheel, 1);
    EXPECT_EQ(second->pullSide, 0);
    // 100 mph x 0.44704 is 44.704 metres per second. The car made with lane 1 publishes at index
    // 0, while its device kind is read from index 1.
    EXPECT_NEAR(ffSpeed[0], 44.704f, 1e-4f);
    EXPECT_EQ(ffActive[0], 1);
    second->frontWheelsUp = 1;
    carWheelForceFeedback(second);
    EXPECT_EQ(ffSlippery[0], 1);
    // With the device gone, the next call has to take the wheel away from a car that was marked as
    // having one.
    carPadDeviceKind[1] = 0;
    carWheelForceFeedback(car);
    EXPECT_EQ(car->hasWheel, 0) << "no wheel on this machine";
}

}  // namespace

namespace {

TEST_F(WheelFeedbackTest, CentringDampingAndForceBySituationAndWheelKind)
{
    // The expected force follows from the inputs: Top Fuel gets 0.7 of the Pro Stock force, 1370 x
    // 0.7 = 959, and large steering stops at 2500 with the sign of the steer angle. The wheel kind
    // changes centring and damping but not the force. A crash or raised front wheels drop the
    // force to 0 and set loose, whatever the steering asks for.
    struct Case {
        const char* name;
        std::int32_t carClass, kind;
        float speed10, steer, yaw, frontZ;
        std::int32_t crashed, wheelsUp;
        float centring, damping, force;
        std::int32_t shutdown, loose;
    } const cases[] = {
        {"steering, Pro Stock", classProStock, 0, 2.0f, 0.5f, 1.0f, 10.0f, 0, 0, 35, 20, 1370.0f, 0, 0},
        {"steering, Top Fuel", classTopFuel, 0, 2.0f, 0.5f, 1.0f, 10.0f, 0, 0, 35, 20, 959.0f, 0, 0},
        {"stiffer wheel", classProStock, 1, 2.0f, 0.5f, 1.0f, 10.0f, 0, 0, 65, 20, 1370.0f, 0, 0},
        {"damping wheel", classProStock, 2, 2.0f, 0.5f, 1.0f, 10.0f, 0, 0, 0, 1000, 1370.0f, 0, 0},
        {"beyond the wheel's range", classProStock, 0, 5.0f, 10.0f, 0.0f, 10.0f, 0, 0, 35, 20, 2500.0f, 0, 0},
        {"the other way", classProStock, 0, 5.0f, -10.0f, 0.0f, 10.0f, 0, 0, 35, 20, -2500.0f, 0, 0},
        {"in the run-off", classProStock, 0, 1.0f, 0.0f, 0.0f, 85.0f, 0, 0, 250, 90, 0.0f, 1, 0},
        {"crashed", classProStock, 0, 2.0f, 0.5f, 1.0f, 10.0f, 1, 0, 200, 20, 0.0f, 0, 1},
        {"front wheels up", classProStock, 0, 2.0f, 0.5f, 1.0f, 10.0f, 0, 1, 10, 20, 0.0f, 0, 1},
        {"front wheels up, damping wheel", classProStock, 2, 2.0f, 0.5f, 1.0f, 10.0f, 0, 1, 100, 20, 0.0f, 0, 1},
    };
    carPadDeviceKind[1] = 4;
    for (const Case& c : cases) {
        CarData* car = makeCar(1, c.carClass);
        carWheelKind[0] = c.kind;
        // Starts from an empty table, since a jolt left in it would add to the force of the next
        // case.
        carForceFeedback[0] = CarForceFeedback{};
        carRaceTick = 0;  // no engine shake on this tick
        car->lastForwardSpeed10 = c.speed10;
        car->steerAngle = c.steer;
        car->extraYawTorque = c.yaw;
        car->crashed = c.crashed;
        car->frontWheelsUp = c.wheelsUp;
        // The front wheel's position picks the run-off: at 85 the car gets centring 250, damping
        // 90 and shutdown, at 10 the normal values.
        placeFrontWheel(car, c.frontZ);
        carWheelForceFeedback(car);
        const CarForceFeedback& t = carForceFeedback[0];
        EXPECT_EQ(t.centring, c.centring) << c.name;
        EXPECT_EQ(t.damping, c.damping) << c.name;
        EXPECT_NEAR(t.constantForce, c.force, 0.5f) << c.name;
        EXPECT_EQ(t.shutdown, c.shutdown) << c.name;
        EXPECT_EQ(t.loose, c.loose) << c.name;
        // The next case makes a new car in the same lane, so this one goes first.
        carDestroyLane(1);
    }
    carWheelKind[0] = 0;
    carPadDeviceKind[1] = 0;
}

TEST_F(WheelFeedbackTest, BlownEngineLeanTugsTheWheelFadingInWithSpeed)
{
    // lean x net torque x 0.2, against the lean, times (mph - 5) x 0.05 up to 1.
    struct Case {
        // Worked through for the 15 mph row: 0.5 x 1000 x 0.2 = 100, times (15 - 5) x 0.05 = 0.5,
        // gives 50, negative because it acts against the lean. At -25 mph the fade counts the size
        // of the speed and is whole. A lean of 30 would give 6000 and is held at 2500.
        const char* name;
        std::int32_t carClass;
        float sway, torque, mph, force;
    } const cases[] = {
        {"standing", classProStock, 0.5f, 1000.0f, 0.0f, 0.0f},
        {"at 5 mph", classProStock, 0.5f, 1000.0f, 5.0f, 0.0f},
        {"at 15 mph, half", classProStock, 0.5f, 1000.0f, 15.0f, -50.0f},
        {"at 25 mph, whole", classProStock, 0.5f, 1000.0f, 25.0f, -100.0f},
        {"at 150 mph, whole", classProStock, 0.5f, 1000.0f, 150.0f, -100.0f},
        {"leaning the other way", classProStock, -0.5f, 1000.0f, 150.0f, 100.0f},
        {"backing up fast", classProStock, 0.5f, 1000.0f, -25.0f, -100.0f},
        {"no lean", classProStock, 0.0f, 1000.0f, 150.0f, 0.0f},
        {"Top Fuel scales it", classTopFuel, 0.5f, 1000.0f, 150.0f, -70.0f},
        {"beyond the wheel's range", classProStock, 30.0f, 1000.0f, 150.0f, -2500.0f},
    };
    carPadDeviceKind[1] = 4;
    for (const Case& c : cases) {
        CarData* car = makeCar(1, c.carClass);
        carForceFeedback[0] = CarForceFeedback{};
        carRaceTick = 0;  // no engine shake on this tick
        // Zero forward speed and yaw torque take out the steering share, so the force read back is
        // the lean's alone.
        car->lastForwardSpeed10 = 0.0f;
        car->extraYawTorque = 0.0f;
        car->sway = c.sway;
        car->engineOutput = c.torque;
        car->speedMph = c.mph;
        placeFrontWheel(car, 10.0f);
        carWheelForceFeedback(car);
        EXPECT_NEAR(carForceFeedback[0].constantForce, c.force, 0.01f) << c.name;
        carDestroyLane(1);
    }
    carPadDeviceKind[1] = 0;
}

TEST_F(WheelFeedbackTest, JoltsPushTheWheelAndDieAway)
{
    carPadDeviceKind[1] = 4;
    CarData* car = makeCar(1, classProStock);
    carForceFeedback[0] = CarForceFeedback{};
    // The jolt is put straight into the table, where the call finds it. A direction of 0.5 at full
    // strength gives -1000, so the push runs against the sign of the direction.
    carForceFeedback[0].joltDirection = 0.5f;
    carForceFeedback[0].joltStrength = 1.0f;
    carRaceTick = 0;
    car->lastForwardSpeed10 = 0.0f;
    car->speedMph = 50.0f;
    carWheelForceFeedback(car);
    const CarForceFeedback& t = carForceFeedback[0];
    EXPECT_NEAR(t.constantForce, -1000.0f, 0.5f);
    // The call writes the weakened jolt back for the next one: the direction falls from 0.5 to
    // 0.485 and the strength from 1 to 0.99.
    EXPECT_FLOAT_EQ(t.joltDirection, 0.5f * 0.97f);
    EXPECT_FLOAT_EQ(t.joltStrength, 0.99f);
    EXPECT_NEAR(t.speed, 50.0f * 0.44704f, 1e-4f);
    carPadDeviceKind[1] = 0;
}

}  // namespace
