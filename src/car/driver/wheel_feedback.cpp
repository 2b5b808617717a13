#include "car/driver/wheel_feedback.h"

#include <algorithm>
#include <cmath>

#include "app/wheel_forces.h"
#include "car/car_data.h"
#include "car/drive/drivetrain.h"
#include "car/race.h"
#include "car/step/car_object.h"

CarForceFeedback carForceFeedback[2];

void carAssignWheel(CarData* car)
{
    constexpr std::int32_t wheelDevice = 4;
    const std::int32_t lane = car->lane & 1;
    car->hasWheel = 0;
    car->pullSide = 0;
    if (lane == 0 && wheelIsPresent(0)) {
        car->hasWheel = 1;
    } else if (lane == 1 && carPadDeviceKind[1] == wheelDevice) {
        car->hasWheel = 1;
        car->pullSide = carPadDeviceKind[0] == wheelDevice ? 1 : 0;
    }
    carLanes[lane].wheelFlag = car->hasWheel;
}

void carWheelForceFeedback(CarData* car)
{
    if (car->computerDriven)
        return;
    carAssignWheel(car);
    if (!car->hasWheel)
        return;
    CarForceFeedback& table = carForceFeedback[car->pullSide & 1];
    table.tick = carRaceTick;
    const Vector3 front = carPartPosition(car, carPartFrontWheel);
    table.loose = car->frontWheelsUp || car->crashed;
    table.shutdown = !table.loose && front.z > trackShutdownEnd;
    table.speed = car->speedMph * 0.44704f;
    carForceFeedbackPublish(car->pullSide & 1, true);
}

void carForceFeedbackPublish(std::int32_t side, bool controllable)
{
    if (side < 0 || side > 1)
        return;
    const CarForceFeedback& table = carForceFeedback[side];
    const float limit = 2500.0f;
    ffSteer[side] = std::isfinite(table.constantForce) ? std::clamp(table.constantForce, -limit, limit) : 0.0f;
    ffSpeed[side] = std::isfinite(table.speed) ? std::fabs(table.speed) : 0.0f;
    ffActive[side] = controllable && !table.shutdown ? 1 : 0;
    ffImpactA[side] = std::max(table.joltStrength, 0.0f);
    ffImpactB[side] = std::max(table.joltSecond, 0.0f);
    ffSlippery[side] = table.loose ? 1 : 0;
    ffWaveform[side] = 0;
    ffVibration[side] = 0;
    ffVibrationPeriod[side] = 0;
    ffPause[side] = 0;
    ffClock[side] = table.tick;
}
