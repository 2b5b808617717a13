/*
 * Integrates the nose's rise under weight and acceleration, and works out how traction is shared
 * between the two rear tyres. carWheelieStep changes the car's frame directly, holds it between
 * the ground and the wheelie bar, and starts a crash if the nose goes too high. On the traction
 * side, carGrooveGrip rates each rear wheel's place on the track, carTractionSplit turns the
 * difference into a signed share, and carTractionPercent and carSteeringPull each apply that
 * share. Difficulty, driver and race phase change the weights throughout.
 */
#include "car/body/wheelie.h"

#include <algorithm>
#include <cmath>

#include "kit/state/camera_words.h"
#include "kit/common/random_pool.h"
#include "car/car_data.h"
#include "car/car_math.h"
#include "car/car_world.h"
#include "car/crash/crash.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "kit/settings/options_record.h"
#include "engine/core/vector_ops.h"

namespace {

// Compared with the vertical part of a unit forward axis, so 0.65 is a nose about 40 degrees up.
constexpr float flipHeight = 0.65f;
constexpr float upLimit = 0.005f;
constexpr float skimLimit = 0.002f;

bool rookie()
{
    return optionsRecord.difficulty == 0;
}

// A human at the rookie difficulty or a computer car at the pro difficulty.
bool generous(const CarData* car)
{
    return (!car->computerDriven && rookie()) || (car->computerDriven && !rookie());
}

// The forward axis with its vertical part set and its level part rescaled.
void setRise(Vector3& at, float rise)
{
    // Scales x and z together, so the heading is kept and the axis stays at unit length: a rise of
    // 0.1 leaves a level part of about 0.995. An axis pointing straight up has no heading to
    // rescale.
    const float level = std::sqrt(at.x * at.x + at.z * at.z);
    const float keep = std::sqrt(std::max(1.0f - rise * rise, 0.0f));
    if (level > 1e-9f) {
        at.x *= keep / level;
        at.z *= keep / level;
    }
    at.y = rise;
}

void flip(CarData* car)
{
    const Vector3 spin{car->pitchRate * -100.0f, 0.0f, (randomPoolFloat("wheelie") - 0.5f) * 3.0f + car->sway};
    carCrashStart(car, vectorScaled(car->velocity, 0.5f), spin);
    // A computer car flipping in a replay leaves the camera alone.
    if (replayPlaying && car->computerDriven)
        return;
    const std::int32_t slot = twoPlayerFlag ? (car->lane & 1) : 0;
    CameraSlot& camera = cameraSlots[slot];
    if (camera.mode != 23 && camera.mode != 15)
        camera.mode = cameraModeCrowd;
}

}  // namespace

void carSpinFrontWheels(CarData* car)
{
    const float radius = car->frontWheelRadius;
    // Distance covered in the frame over the wheel's circumference, in degrees; a radius of zero
    // gives no turn instead of a division by zero.
    car->frontWheelAngle =
        radius > 0.0f ? carFrameStep * carForwardSpeed(car) / (radius * 6.283285f) * 360.0f : 0.0f;
}

void carSpinRearWheels(CarData* car)
{
    const float radius = car->rearWheelRadius;
    car->rearWheelAngle =
        radius > 0.0f ? carForwardSpeed(car) / (radius * 6.283285f) * carFrameStep * 360.0f : 0.0f;
}

void carWheelieStep(CarData* car)
{
    const float fs = carFrameStep;
    const float classFactor = car->carClass == classFunnyCar ? 2.5f : car->carClass == classProStock ? 1.5f : 1.0f;
    // Weight pulls the nose down: at 100 of added weight and fuel the rate loses 0.00425 per unit
    // of frame step, at 200 it loses 0.006375, times the class factor. Leaving roll load aside, a
    // factor of 1 and a weight of 100 need an acceleration above about 4.7 to lift the nose.
    car->pitchRate += (-0.00425f - (car->addedWeight + car->fuel - 100.0f) * 0.00002125f) * classFactor * fs;
    Matrix& m = car->body;
    car->pitchRate += car->rollLoad * -0.00000375f * m.at.z * m.at.z * fs;
    car->pitchRate += car->acceleration * 0.0009f * fs;
    car->pitchRate = std::min(car->pitchRate, 0.2f);
    if (!std::isfinite(car->pitchRate))
        car->pitchRate = 0.0f;
    m.at = carUnitOr(vectorAdd(m.at, vectorScaled(m.up, car->pitchRate * fs)), m.at);

    // A bar height of 10 allows a rise of 0.021. For a Top Fuel car in reverse, or a bar below
    // 1.6, the limit is negative and the ground test that follows brings the nose back to level.
    const float limit = car->carClass == classTopFuel && car->gear < 0 ? -0.0015f
                                                                       : car->wheelieBarHeight * 0.0025f - 0.004f;
    if (m.at.y >= limit) {
        setRise(m.at, limit);
        car->pitchRate = 0.0f;
        car->onWheelieBar = 1;
    } else {
        car->onWheelieBar = 0;
    }

    // Runs after the bar limit so that the ground has the last word. Clearing the rate stops the
    // downward pull from building up while the wheels rest on the track.
    if (m.at.y < 0.0f) {
        setRise(m.at, 0.0f);
        car->pitchRate = 0.0f;
        car->frontWheelsUp = 0;
        car->frontSkimming = 0;
    } else {
        const Vector3 wheel = carPartPosition(car, carPartFrontWheel);
        const float height = wheel.y - car->frontWheelRadius - carGroundHeight(&wheel);
        car->frontWheelsUp = height >= upLimit;
        car->frontSkimming = height >= skimLimit && height < upLimit;
    }
    // Only the forward axis has been moved so far, so the other two must be squared to it again.
    carOrthonormalise(m);

    // The rise was already held to the bar limit, so this needs a bar height above about 261.6,
    // where 0.0025 * height - 0.004 passes 0.65.
    if (m.at.y > flipHeight && !car->crashed)
        flip(car);
}

float carGrooveGrip(const CarData* car, std::int32_t wheel)
{
    if (rookie() && (car->computerDriven || car->lane == 1))
        return 0.0f;
    const float x = carPartPosition(car, wheel).x;
    // Distance from the lane's centre; its sign tells the outer side from the inner, but only the
    // size is used.
    const float d = std::fabs(x) - trackLaneHalf;
    const float w = 0.11f + (!car->computerDriven && car->lane == 0 ? 0.05f : 0.0f);
    float offset = 0.0f;
    if (std::fabs(d) >= w) {
        // Half the distance beyond the free width counts, and past 0.05 only 40 percent of the
        // rest. With w = 0.11 and a distance of 0.31, 0.1 becomes 0.07.
        offset = (std::fabs(d) - w) * 0.5f;
        if (offset > 0.05f)
            offset = 0.05f + (offset - 0.05f) * 0.4f;
    }
    // From the groove's grip at the lane's centre to the lane's poorer strip
    // further out, by the distance from the groove over the width of the
    // strip beside it.
    const LevelPreset& p = levelPresetCurrent;
    const float groove = x < 0.0f ? std::max(p.grip[1], p.grip[2]) : std::max(p.grip[0], p.grip[1]);
    const float outside = levelPresetLaneGrip(x);
    const float scale = std::max(trackHalfWidth - trackLaneHalf, 0.1f);
    const float t = std::clamp(std::fabs(d) / scale, 0.0f, 1.0f);
    // The result rises as the surface gets poorer: a blended surface value of 0.8 gives 0.2 plus
    // the offset.
    float grip = offset + 1.0f - (groove + (outside - groove) * t);
    if (car->racePhase < phasePreStaged && car->chassisConstant > 0.0f) {
        const std::int32_t clock = static_cast<std::int32_t>(car->clutchTime2) + carRaceTick;
        grip += ((clock >> 9) & 1 ? 1.0f : -1.0f) / car->chassisConstant;
    }
    return grip;
}

float carTractionSplit(CarData* car)
{
    const bool launched = car->racePhase >= phasePreStaged;
    const float shakeShare = car->carClass == classTopFuel ? 0.1f : 0.4f;
    // The shake favours neither tyre: its share swaps sides every frame of
    // the race. Always to one side, it pulled a car that shook all the way
    // down the strip across the centre line with no steering.
    const float beat = (carRunFrames & 1) != 0 ? 1.0f : -1.0f;
    float base = launched ? -(car->rollLoad * 0.23f + car->tyreShakeLevel * shakeShare * beat)
                          : -(car->rollLoad * 0.12f + car->tyreShakeLevel * 0.3f * beat);
    base *= 1.0f + (1.0f - car->tyreCondition) * 0.15f;
    // Leaves before the groove, the clamp and the build-up, so below this point the rookie
    // difficulty occurs only in a main menu race.
    if (rookie() && !mainMenuRaceFlag)
        return base * 0.2f;
    const float h = std::clamp(-car->headingTerm, -1.0f, 1.0f);
    const float v = h * 0.01f + base;
    float difference = carGrooveGrip(car, carPartRearWheel + 1) - carGrooveGrip(car, carPartRearWheel);
    if (car->racePhase < phaseStaged)
        difference *= 0.6f;
    // Outside the main menu the rookie case has already returned, so from staging on a computer
    // car gets 0.7 and a human 0.9.
    const float k = car->racePhase < phaseStaged || mainMenuRaceFlag ? 1.0f : generous(car) ? 0.7f : 0.9f;
    const float classFactor = car->carClass == classFunnyCar ? 0.81f : car->carClass == classProStock ? 0.85f : 1.02f;
    float split = k * v + classFactor * k * difference * (mainMenuRaceFlag ? 1.6f : 1.0f);
    if (!std::isfinite(split))
        return 0.0f;
    if (std::fabs(split) > 1.0f)
        split = mathSign(split);
    // A human car's split builds up over the first stretch of the strip.
    if (!car->computerDriven) {
        // With the shorter stretch, a car 7.54 along has about half of its split.
        const float stretch = rookie() ? trackMark330 : 15.087601f;
        if (car->slip.distance < stretch)
            split *= std::clamp(car->slip.distance / stretch, 0.0f, 1.0f);
    }
    return split;
}

void carTractionPercent(CarData* car)
{
    const float limit = car->racePhase < phaseStaged ? 100.0f : (generous(car) ? 108.0f : 103.0f);
    const float t = car->rearSlipPercent;
    const float s = carTractionSplit(car);
    // A positive split moves load from side 0 to side 1: 90 percent with a split of 0.1 becomes 81
    // and 99.
    const float sides[2] = {t - s * t, t + s * t};
    for (std::int32_t i = 0; i < 2; ++i) {
        car->tractionOverLimit[i] = sides[i] >= limit ? 1 : 0;
        // A side between 100 and the limit keeps its value, while one that reaches the limit is
        // flagged and set back to 100. With a limit of 103, 105.84 becomes 100; with 108 it stays.
        car->tractionPercent[i] = car->tractionOverLimit[i] ? 100.0f : sides[i];
        car->tractionPercentInt[i] = static_cast<std::int32_t>(car->tractionPercent[i]);
    }
}

void carSteeringPull(CarData* car, float force)
{
    float pull = carTractionSplit(car) * car->rearSlipPercent * 0.01f * force;
    const float mph = std::fabs(car->speedMph);
    // Sway fades in with speed: nothing up to 5 mph, half at 15 and the full amount from 25.
    if (car->sway != 0.0f && mph > 5.0f)
        pull += car->sway * car->engineOutput * 0.001f * std::min((mph - 5.0f) * 0.05f, 1.0f);
    car->steeringPull = std::isfinite(pull) ? pull : 0.0f;
}
