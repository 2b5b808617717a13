/*
 * Works out how the tyres turn the car in one frame step. carWheelsUpdate compares where each axle
 * points with where it moves, turns the slip angles into forces through tyreLateralForce, caps
 * them with the budgets from carFrontGrip and carRearGrip, and adds the result to yawRate, which
 * turns the body. frontSliding and rearSlipping feed back: exceeding a cap sets the flag, and the
 * flag cuts the grip while it is set. carTyreSkidSound stands apart: it applies a force to the
 * rear wheel spin and keeps one skid loop object per lane.
 */
#include "car/body/wheels_tyres.h"

#include <algorithm>
#include <cmath>

#include "kit/common/random_pool.h"
#include "kit/draw2d/screens.h"
#include "car/car_data.h"
#include "car/car_math.h"
#include "car/effects/car_effects.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "car/setup/tuning.h"
#include "kit/settings/options_record.h"
#include "engine/core/vector_ops.h"
#include "objects/objects.h"
#include "sound/sound.h"

namespace {

constexpr std::int32_t skidLoopSound = 190;
constexpr float pi = 3.14159265f;
constexpr float fourOverPi = 1.2732395f;
constexpr float degrees = 57.29578f;
// Each lane's pointer is paired with the id its object had when created, so a pointer that now
// leads to another object can be told apart.
GenObject* skidSoundObjects[2];
std::uint32_t skidSoundIds[2];

std::int32_t classIndex(const CarData* car)
{
    return std::clamp(car->carClass, 0, 2);
}

// Flat (y 0) and at unit length; zero gives the fallback.
Vector3 flatUnit(const Vector3& v, const Vector3& fallback)
{
    const Vector3 flat{v.x, 0.0f, v.z};
    const float n = carLength(flat);
    return n > 1e-12f ? vectorScaled(flat, 1.0f / n) : fallback;
}

// About the up axis; a positive angle turns +z toward +x, as the engine's
// matrix rotation does.
Vector3 turn(const Vector3& v, float angleDegrees)
{
    const float a = angleDegrees / degrees;
    const float c = std::cos(a);
    const float s = std::sin(a);
    return Vector3{v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

// Measures from the nearer end of the axis, so rolling backwards counts like rolling forwards: 170
// degrees becomes 10.
float fold(float angleDegrees)
{
    const float d = std::fabs(angleDegrees);
    return d > 90.0f ? 180.0f - d : d;
}

// Rounding can push the dot product of two unit vectors just past 1, where acos would give NaN.
float clampedAcos(float c)
{
    return std::acos(std::clamp(c, -1.0f, 1.0f));
}

bool proDifficulty()
{
    return optionsRecord.difficulty != 0;
}

// Asks carFrontGrip afresh, so a second call after frontSliding is set returns the reduced budget.
// The divisor must not be zero; carWheelsUpdate passes at least 20.
float frontBudget(CarData* car, float s)
{
    return carFrontGrip(car) / s;
}

}  // namespace

// The shape is two triangles over the slip angle, peaking at 45 and 135 degrees and zero at 0, 90
// and 180, with the sign reversed past 90 for a tyre moving backwards. The result opposes the side
// the cross term points to.
float tyreLateralForce(float slipAngle, float cross, float)
{
    if (!std::isfinite(slipAngle) || !std::isfinite(cross))
        return 0.0f;
    const float a = std::min(std::fabs(slipAngle), pi);
    const float d = fold(a * degrees);
    const float q = a * fourOverPi;
    float shape;
    float s;
    if (q <= 2.0f) {
        shape = 1.0f - std::fabs(1.0f - q);
        s = 1.0f;
    } else {
        shape = 1.0f - std::fabs(3.0f - q);
        s = -1.0f;
    }
    const float f = -mathSign(cross) * s * shape;
    if (d <= 15.0f)
        return f;
    // Past 15 degrees the tyre lets go: the factor falls by 0.05 per degree to a floor of 0.05 at
    // 34. At 25 degrees the shape 0.556 is halved to 0.278, less than the 0.333 at 15.
    return f * std::max(1.0f - (d - 15.0f) * 0.05f, 0.05f);
}

float carFrontGrip(CarData* car)
{
    if (car->frontWheelsUp)
        return 0.0f;
    float g = car->frontLoadBase + car->frontDownforce + car->frontLoad * (car->carClass == classTopFuel ? 0.5f : 0.2f);
    // Acceleration takes load off the front in proportion to the downforce. Lower tyre pressure
    // raises the grip a little: at pressure 5 the factor is 1 + 1/16.5, about 1.06.
    g = (1.0f / (car->tyrePressure * 2.7f + 3.0f) + 1.0f) * (g - car->acceleration * car->frontDownforce * 0.04f);
    if (car->frontSliding)
        g *= 0.4f;
    g *= levelPresetCurrent.grip[std::clamp(car->gripStrip, 0, 2)];
    if (car->frontWheelsLight)
        g *= 0.25f;
    return std::isfinite(g) ? std::max(g, 0.0f) : 0.0f;
}

// The rollLoad and rearSlipping read here are what earlier code left; within carWheelsUpdate,
// which calls this before it sets rollLoad, the roll term lags one step.
float carRearGrip(CarData* car)
{
    const std::int32_t cls = classIndex(car);
    const float b = std::max(car->rearLoad + car->rearDownforce, 500.0f);
    const float t = car->acceleration * car->rearDownforce * (cls == classProStock ? 0.1f : 0.05f);
    const float low = tuningLimitMin[cls].tirePressure;
    const float high = tuningLimitMax[cls].tirePressure;
    // Zero is the class's lowest pressure, which earns the full 5% bonus below. Equal limits give
    // 0 instead of a division by zero.
    car->pressureNorm = high > low ? (std::max(car->tyrePressure, 4.2f) - low) / (high - low) : 0.0f;
    float r = ((1.0f - car->pressureNorm) * 0.05f + 1.0f) * (t + b - car->rollLoad * 0.7f);
    if (car->rearSlipping)
        r *= 0.5f;
    if (car->tyreShakeLevel > 0.9f && car->tyreShake != 0.0f)
        r *= 0.925f;
    r *= 1.0f - (car->gripLoss[1] + car->gripLoss[0]) * 0.5f;
    // With the wheels hardly spinning, only half of the tyre wear counts: a condition of 0.8 acts
    // as 0.9.
    r *= std::fabs(car->rearSpin) <= 0.1f ? (car->tyreCondition + 1.0f) * 0.5f : car->tyreCondition;
    r *= 1.0f + carTyreGroove(car);
    if (car->rearContactFlag)
        r *= 0.93f;
    // Grip is best at a surface temperature of 60; 40 degrees off in either direction costs 5%.
    r *= std::max(1.0f - std::fabs(levelPresetCurrent.surfaceTemperature - 60.0f) * 0.00125f, 0.0f);
    // The larger bonus goes to the computer on the harder setting and to the player on the easiest
    // one.
    if (car->racePhase > phasePreStaged)
        r *= (car->computerDriven != 0) == proDifficulty() ? 1.07f : 1.02f;
    return std::isfinite(r) ? std::max(r, 0.0f) : 0.0f;
}

float carTyreGroove(const CarData* car)
{
    // The groove table holds 40 entries, one per tenth of a unit from -1.0
    // to 2.9; a wheel anywhere else reads nothing.
    const Vector3 wheel = car->parts[carPartRearWheel] ? car->parts[carPartRearWheel]->position
                                                       : Vector3{car->body.position.x, 0.0f, car->body.position.z};
    const int index = carGrooveIndex(wheel.z);
    if (index < 0)
        return 0.0f;
    const float d = std::fabs(wheel.x - car->grooveX[index]);
    return d < 0.05f ? (0.05f - d) * 0.6f : 0.0f;
}

void carWheelsUpdate(CarData* car)
{
    const float V = car->carClass == classProStock ? 32.0f : 50.0f;
    // A held car is pinned to the lane centre and skips the rest, so its forces and slip flags
    // keep their old values.
    if (car->laneHold) {
        car->body.position.x = car->laneCentreX;
        car->yawRate = 0.0f;
        return;
    }
    if (car->lineLock) {
        car->frontSliding = 0;
        if (car->racePhase == phaseStaged || car->racePhase == phaseStagedDeep)
            car->yawRate = 0.0f;
    }
    const float v = carForwardSpeed(car);
    const float mph = car->speedMph;
    // Below 1 mph the turn fades with the speed, so a standing car cannot rotate on the spot.
    if (std::fabs(mph) < 1.0f)
        car->yawRate *= std::fabs(mph);

    // Headings: the car's, its motion's, and the axles'.
    const Vector3 A = flatUnit(car->body.at, Vector3{0.0f, 0.0f, 1.0f});
    const Vector3 u = flatUnit(car->velocity, A);
    const float W = std::fabs(car->frontAxleZ - car->rearAxleZ);
    const Vector3 P = vectorScaled(A, W);
    // The arms run from the pivot to each axle. The pivot is the rear axle while the rear grips,
    // the front axle when only the rear slips, and the middle when both slide; the flags are still
    // those left by the previous step.
    Vector3 frontArm = P;
    Vector3 rearArm{};
    if (car->rearSlipping && !car->frontSliding) {
        frontArm = Vector3{};
        rearArm = vectorScaled(P, -1.0f);
    } else if (car->rearSlipping) {
        frontArm = vectorScaled(P, 0.5f);
        rearArm = vectorScaled(P, -0.5f);
    }
    const Vector3 frontArmMove = vectorSub(turn(frontArm, car->yawRate), frontArm);
    const Vector3 rearArmMove = vectorSub(turn(rearArm, car->yawRate), rearArm);
    Vector3 F;
    Vector3 R;
    // At very low speed the axle movements are rebuilt from the body's displacement plus the sweep
    // of each arm.
    if (std::fabs(mph) >= 1.0f) {
        F = car->frontDisplacement;
        R = car->rearDisplacement;
    } else {
        F = vectorAdd(frontArmMove, car->bodyDisplacement);
        R = vectorAdd(rearArmMove, car->bodyDisplacement);
    }
    F = flatUnit(F, A);
    R = flatUnit(R, A);

    // Budgets and slip angles.
    const float s = std::fabs(v) * 100.0f + 20.0f;
    // Cleared before the budget is taken, so each step first tests the front tyres at full grip.
    car->frontSliding = 0;
    float GF = frontBudget(car, s);
    const float GR = carRearGrip(car);
    const Vector3 H = turn(A, car->steerAngle);
    const float aF = clampedAcos(vectorDot(H, F));
    const float aR = clampedAcos(vectorDot(A, R));
    const float aV = clampedAcos(vectorDot(H, u));
    const float xF = H.z * F.x - H.x * F.z;
    const float xR = R.x * A.z - R.z * A.x;
    const float xV = u.x * H.z - u.z * H.x;

    // The front tyres' lateral force and slip.
    const float fF = tyreLateralForce(aF, xF, 0.0f);
    float LF = fF * v * 121.5f;
    const float LV = tyreLateralForce(aV, xV, 0.0f) * v * 121.5f;
    // The axle's own slip may not give more force than the slip of the car's motion as a whole;
    // only the size is limited, the sign stays.
    if (std::fabs(LV) < std::fabs(LF))
        LF = std::fabs(LV) * mathSign(LF);
    float g = GF * 0.0162f;
    const float frontGrip = carFrontGrip(car);
    const float byForce = g > 0.0f ? std::fabs(LV) / g * 100.0f : 100.0f;
    const float byHeading = frontGrip > 0.0f ? std::fabs(car->headingTerm) * 1e6f / frontGrip : 100.0f;
    car->frontSlipPercent = std::max(byForce, byHeading);
    // Written as a negated test so that a NaN also counts as sliding. The budget is then taken
    // again because the flag has lowered the grip.
    if (!(car->frontSlipPercent < 100.0f)) {
        car->frontSlipPercent = 100.0f;
        car->frontSliding = 1;
        GF = frontBudget(car, s);
        g = GF * 0.0162f;
    }
    car->yawResponse += (1.0f - car->yawResponse) * car->yawResponseRate;
    if (std::fabs(LV) >= g) {
        if (!car->frontSliding) {
            car->frontSliding = 1;
            GF = frontBudget(car, s);
        }
        // 0.0243 is 1.5 times the gripping factor; with sliding grip at 0.4, the force is held to
        // 0.6 of the gripping limit.
        g = GF * 0.0243f;
        LF = std::clamp(LF, -g, g);
    }

    // The yaw forces of both axles.
    float TF = fF * v * 10000.0f;
    // Slip between 36 and 144 degrees is a slide whatever the force; for the rear the band is 27
    // to 153. Outside it the tyre rolls roughly forwards or backwards.
    if (std::fabs(aF) > 0.62831855f && std::fabs(aF) < 2.5132742f)
        car->frontSliding = 1;
    if (std::fabs(aR) > 0.47123894f && std::fabs(aR) < 2.670354f)
        car->rearSlipping = 1;
    if (std::fabs(TF) > GF) {
        TF = std::clamp(TF, -GF, GF);
        car->frontSliding = 1;
    }
    float TR = tyreLateralForce(aR, xR, 0.0f) * v * 10000.0f;
    if (std::fabs(TR) > GR) {
        TR = std::clamp(TR, -GR, GR);
        car->rearSlipping = 1;
    }
    // Equal side forces at both axles push the car sideways without turning it, so only the
    // difference makes yaw.
    float T = TF - TR;
    const float k = (car->pivotBlend + 1.0f) * 0.5f;
    const float Dmax = k * GR * 0.2f + (1.0f - k) * GF;
    // The damping opposes the turn and grows with its square, reaching the limit at a yaw rate of
    // about 33 degrees per step.
    float D = std::clamp(car->yawRate * car->yawRate * mathSign(car->yawRate) * Dmax * -0.0009f, -Dmax, Dmax);
    // The front budget is multiplied by s to undo the earlier division, so both axles add their
    // scrub on the same scale.
    car->scrub = std::min(fold(aR * degrees) / 30.0f, 1.0f) * GR + std::min(fold(aF * degrees) / 30.0f, 1.0f) * GF * s;
    car->rollLoad = std::fabs(car->rollFactor * car->yawRate * v * 1.75f);
    car->frontLateral = LF;
    if (car->lineLock) {
        T = 0.0f;
        car->extraYawTorque = 0.0f;
    } else if (std::fabs(T) >= GF) {
        T = std::clamp(T, -GF, GF);
        car->frontSliding = 1;
    }
    // Must be saved before the new value is stored: the yaw step below blends 60% new torque with
    // 40% old to soften jumps.
    car->lastYawTorque = car->yawTorque;
    car->yawTorque = T;

    // The rear's wobble while it slips at high revs.
    if (car->rearSlipping) {
        if (proDifficulty()) {
            D *= 1.4f;
            car->extraYawTorque *= 1.4f;
        }
        if (car->revs > 3500.0f) {
            float w = car->computerDriven ? 0.75f : 1.0f;
            if (treeGreen)
                w *= demoRaceActive ? 1.5f : proDifficulty() ? 1.3f : 1.0f;
            const float perClass = car->carClass == classFunnyCar ? 9e-6f : car->carClass == classTopFuel ? 7e-6f : 3e-6f;
            car->yawRate += randomPoolSigned("yaw") * (car->revs - 3500.0f) * w * perClass;
        }
    }
    car->yawDamping = D;
    if (car->frontWheelsUp)
        car->extraYawTorque *= 0.045f;
    if (car->rearContactFlag)
        car->extraYawTorque *= 0.5f;
    const float mass = car->totalMass > 1.0f ? car->totalMass : 1.0f;
    car->yawRate += (car->pivotBlend + 1.1f) *
                    ((T * 0.6f + car->lastYawTorque * 0.4f) * car->yawResponse + D + car->extraYawTorque) * 0.5f /
                    mass * 10.0f * carFrameStep;
    if (!std::isfinite(car->yawRate))
        car->yawRate = 0.0f;

    const bool remote = carIsRemote(car);
    if (!remote && std::fabs(mph) >= V) {
        const float f = (car->computerDriven != 0) != proDifficulty() ? 1.5f : 1.0f;
        // Above the threshold the turn is damped more with speed: with V 50 at 250 mph the factor
        // is 200 / 400, or 0.5, and 0.75 where f is 1.5.
        car->yawRate *= std::min(1.0f, f * 4.0f * V / (4.0f * V + std::fabs(mph) - V));
    }
    if (remote)
        return;

    // Turn the car about its pivot; the motion keeps the old heading.
    Matrix& m = car->body;
    m.right = turn(m.right, car->yawRate);
    m.up = turn(m.up, car->yawRate);
    m.at = turn(m.at, car->yawRate);
    car->velocity = vectorScaled(A, v);
    // Moves 5% of the way each step, so the pivot slides between the axles instead of jumping:
    // from 1, the first slipping step gives 0.9.
    car->pivotBlend += ((car->rearSlipping ? -1.0f : 1.0f) - car->pivotBlend) * 0.05f;
    if (W > 0.0f) {
        const Vector3 armMove = vectorSub(turn(P, car->yawRate), P);
        // Shifts the origin by the sweep of an arm as long as the rear axle's offset, so at a
        // blend of 1 the turn is about the rear axle.
        m.position = vectorAdd(m.position, vectorScaled(armMove, car->pivotBlend / W * std::fabs(car->rearAxleZ)));
    }
}

float carSkidPitch(float speedMph)
{
    // The inner clamp keeps the value within the integer's range before the cast drops the
    // fraction. 100 mph gives 3600.
    const float pitch = static_cast<float>(static_cast<std::int32_t>(std::clamp(speedMph * 6.0f + 3000.0f, -1e6f, 1e6f)));
    return std::clamp(pitch, 2600.0f, 4400.0f);
}

void carTyreSkidSound(CarData* car, float force)
{
    // A force against the spin stops it at zero instead of carrying it past into the other
    // direction.
    if (mathSign(force) != mathSign(car->rearSpin) && car->rearSpin != 0.0f) {
        if (car->carClass == classProStock)
            car->frontSpinA = car->frontSpinB = 0.0f;
        car->rearSpin = 0.0f;
        car->rearSpin2 = 0.0f;
    } else if (car->driveMass > 0.0f) {
        const float gain = force / car->driveMass * carFrameStep * 0.1f;
        car->rearSpin += gain;
        car->rearSpin2 += gain;
    }

    const std::int32_t lane = car->lane & 1;
    GenObject*& skid = skidSoundObjects[lane];
    if (skid && skid->id != skidSoundIds[lane])
        skid = nullptr;
    if (!skid) {
        const Vector3 at = car->parts[carPartRearWheel + 1] ? car->parts[carPartRearWheel + 1]->position
                                                            : car->body.position;
        skid = objectCreate(&at, -1, 5, emptyObjectCode);
        if (skid) {
            skidSoundIds[lane] = skid->id;
            // skid is a reference into the static array, so this address stays valid after the
            // call returns.
            skid->ownerSlot = &skid;
            soundRequestLoop(skid, nullptr, nullptr, skidLoopSound, 5.0f, soundEffectsVolumeOption * 0.2f);
            skid->words62[0].f = 0.38f;
        }
    }
    soundSetPitchByKey(0, skidLoopSound, carSkidPitch(car->speedMph));
    const float volume = soundEffectsVolumeOption * car->tyreCondition * 0.4f;
    soundSetVolumeByKey(0, skidLoopSound, volume);
    if (skid)
        skid->words62[0].f = volume;
}
