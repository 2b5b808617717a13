#include <cmath>

#include "car/car_data.h"
#include "car/driver/wheel_feedback.h"
#include "car/drive/drivetrain.h"
#include "car/race.h"
#include "car_test_support.h"

namespace {

TEST(WheelFeedback, TableBecomesTheValuesTheWheelForcesRead)
{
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
        EXPECT_EQ(ffSteer[1], c.steer) << c.name;
        EXPECT_EQ(ffSpeed[1], c.speed) << c.name;
        EXPECT_EQ(ffImpactA[1], c.impactA) << c.name;
        EXPECT_EQ(ffImpactB[1], c.impactB) << c.name;
        EXPECT_EQ(ffActive[1], c.active) << c.name;
        EXPECT_EQ(ffSlippery[1], c.slippery) << c.name;
        EXPECT_EQ(ffClock[1], c.table.tick) << c.name;
        EXPECT_EQ(ffVibration[1], 0);
    }
    ffSteer[0] = 7.0f;
    carForceFeedbackPublish(2, true);
    carForceFeedbackPublish(-1, true);
    EXPECT_EQ(ffSteer[0], 7.0f) << "no such side";
}

using WheelFeedbackTest = CarTest;

TEST_F(WheelFeedbackTest, CarWithAWheelPublishesItsSpeedAndContact)
{
    CarData* car = makeCar(0, classTopFuel);
    car->hasWheel = 1;
    carPadDeviceKind[1] = 4;
    CarData* second = makeCar(1, classTopFuel);
    second->speedMph = 100.0f;
    carWheelForceFeedback(second);
    EXPECT_EQ(second->hasWheel, 1);
    EXPECT_EQ(second->pullSide, 0);
    EXPECT_NEAR(ffSpeed[0], 44.704f, 1e-4f);
    EXPECT_EQ(ffActive[0], 1);
    second->frontWheelsUp = 1;
    carWheelForceFeedback(second);
    EXPECT_EQ(ffSlippery[0], 1);
    carPadDeviceKind[1] = 0;
    carWheelForceFeedback(car);
    EXPECT_EQ(car->hasWheel, 0) << "no wheel on this machine";
}

}  // namespace
