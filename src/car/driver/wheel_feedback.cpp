/*
 * Turns a player car's motion into steering forces, one table for each pull side.
 * carWheelForceFeedback first lets carAssignWheel decide whether the car has a wheel and on which
 * side, then fills that side's table and publishes it to the ff values. The tables persist between
 * calls, so a jolt written into one fades over the following steps. The raw values may be out of
 * range or not finite; publishing cleans them up for the reader.
 */
#include "car/driver/wheel_feedback.h"

#include <algorithm>
#include <cmath>

#include "car/driver/wheel_forces.h"
#include "car/car_data.h"
#include "car/drive/drivetrain.h"
#include "car/race.h"
#include "car/step/car_object.h"

CarForceFeedback carForceFeedback[2];
std::int32_t carWheelKind[2];

namespace {

constexpr float forceLimit = 2500.0f;

}  // namespace

void carAssignWheel(CarData* car)
{
    // The assignment starts from nothing on each call, so a controller plugged in or removed takes
    // effect on the next one.
    const std::int32_t lane = car->lane & 1;
    car->hasWheel = 0;
    car->pullSide = 0;
    // A gamepad rumbles with the pad instead (carRumbleAndShake).
    if (lane == 0 && wheelIsPresent(0) && !wheelIsGamepad(0)) {
        car->hasWheel = 1;
    } else if (lane == 1 && carPadDeviceKind[1] == padKindWheel) {
        car->hasWheel = 1;
        // The second wheel sits on channel 1 whenever the first player's
        // controller holds channel 0, a wheel or not; side 0 would share the
        // first player's forces and leave this wheel without any.
        car->pullSide = wheelIsPresent(0) ? 1 : 0;
    }
    carLanes[lane].wheelFlag = car->hasWheel;
}

void carWheelForceFeedback(CarData* car)
{
    if (!car || car->computerDriven)
        return;
    carAssignWheel(car);
    if (!car->hasWheel)
        return;
    const std::int32_t side = car->pullSide & 1;
    CarForceFeedback& table = carForceFeedback[side];
    const std::int32_t kind = carWheelKind[side];
    table.tick = carRaceTick;
    const Vector3 front = carPartPosition(car, carPartFrontWheel);
    // With no front tyre on the road, or after a crash, there is no steering load to feel: the
    // pending jolts are dropped too, and the early return skips the force sum below.
    if (car->frontWheelsUp || car->crashed) {
        table.loose = 1;
        table.shutdown = 0;
        table.constantForce = table.joltStrength = table.joltDirection = table.joltSecond = 0.0f;
        table.speed = 0.0f;
        table.centring = kind == wheelKindGamepad ? 100.0f : car->crashed ? 200.0f : 10.0f;
        table.damping = 20.0f;
        carForceFeedbackPublish(side, true);
        return;
    }
    table.loose = 0;
    if (front.z > trackShutdownEnd) {
        table.shutdown = 1;
        table.centring = 250.0f;
        table.damping = 90.0f;
    } else {
        table.shutdown = 0;
        table.centring = kind == wheelKindJoystick ? 65.0f : 35.0f;
        table.damping = 20.0f;
    }
    // Overrides both branches above, shutdown included.
    if (kind == wheelKindGamepad) {
        table.centring = 0.0f;
        table.damping = 1000.0f;
    }
    float force = car->lastForwardSpeed10 * car->steerAngle * 1500.0f;
    // A blown engine's lean tugs the wheel the way it pulls the car
    // (carSteeringPull), faded in between 5 and 25 mph.
    const float mph = std::fabs(car->speedMph);
    if (car->sway != 0.0f && mph > 5.0f)
        force -= car->sway * car->engineOutput * 0.2f * std::min((mph - 5.0f) * 0.05f, 1.0f);
    force -= car->extraYawTorque * 130.0f;
    // Scales the steering, lean and yaw parts alone; the shake and the jolt are added afterwards
    // at full strength.
    if (car->carClass == classTopFuel)
        force *= 0.7f;
    if (!car->engineBlown && !car->engineOff && car->revLimit > 0.0f) {
        // One swing takes about 83 ticks. With the throttle at 0 and the revs at half the limit
        // the peak is (0.25 + 0.2) * 400 = 180, or 360 while the rear wheels slip. The revLimit
        // test above guards the division.
        float shake = std::sin(static_cast<float>(carRaceTick) * 0.0756f) *
                      (car->throttle * 0.003f + car->revs / car->revLimit * 0.5f + 0.2f) * 400.0f;
        if (car->rearSlipping)
            shake *= 2.0f;
        if (kind == wheelKindWheel)
            force += shake;
        else if (kind == wheelKindJoystick)
            force += shake * 1.5f;
    }
    force -= table.joltDirection * 2000.0f;
    // clamp lets NaN through, so that case needs its own test.
    table.constantForce = std::isfinite(force) ? std::clamp(force, -forceLimit, forceLimit) : 0.0f;
    // The jolts fade on each step: the direction halves in about 23 steps, the two strengths in
    // about 69. The direction was used above before fading.
    table.joltStrength *= 0.99f;
    table.joltSecond *= 0.99f;
    table.joltDirection *= 0.97f;
    // Miles an hour to metres a second, the unit the wheel forces scale their speed feel by.
    table.speed = car->speedMph * 0.44704f;
    carForceFeedbackPublish(side, true);
}

void carForceFeedbackPublish(std::int32_t side, bool controllable)
{
    if (side < 0 || side > 1)
        return;
    const CarForceFeedback& table = carForceFeedback[side];
    const float limit = 2500.0f;
    ffSteer[side] = std::isfinite(table.constantForce) ? std::clamp(table.constantForce, -limit, limit) : 0.0f;
    ffSpeed[side] = std::isfinite(table.speed) ? std::fabs(table.speed) : 0.0f;
    // Shutdown wins over the caller's wish, so a car past the shutdown end gets no steering force.
    ffActive[side] = controllable && !table.shutdown ? 1 : 0;
    ffImpactA[side] = std::max(table.joltStrength, 0.0f);
    ffImpactB[side] = std::max(table.joltSecond, 0.0f);
    ffSlippery[side] = table.loose ? 1 : 0;
    ffCentring[side] = std::isfinite(table.centring) ? std::clamp(table.centring, 0.0f, 10000.0f) : 0.0f;
    ffDamping[side] = std::isfinite(table.damping) ? std::clamp(table.damping, 0.0f, 10000.0f) : 0.0f;
    ffWaveform[side] = 0;
    ffVibration[side] = 0;
    ffVibrationPeriod[side] = 0;
    ffPause[side] = 0;
    ffClock[side] = table.tick;
}
