/*
 * Holds the state that the car, race, camera and force feedback share, and small functions over
 * the car record. Motion and part positions are derived from the velocity and the body's frame,
 * and driver input is read through the one controls pointer, whichever record it leads to.
 * carGearFactor is the function here that writes to the record; carSyncBody writes the body's pose
 * to the part object.
 */
#include "car/car_data.h"

#include <cmath>

#include "car/car_math.h"
#include "engine/core/frame.h"
#include "engine/core/vector_ops.h"
#include "kit/input/input_bindings.h"
#include "kit/input/pads.h"
#include "kit/state/gen_object.h"
#include "kit/state/online_words.h"

float trackHalfWidth = 0.877824f;
float trackRunOffEnd = 90.586555f;
float trackBackWall = -5.3658404f;

CarData* playerCar;
CarData* opponentCar;
std::int32_t replayPlaying;
std::int32_t raceComputerOnly;

bool raceIsComputerOnly()
{
    return raceComputerOnly != 0 && !NetMatch_IsOnline();
}

// Without a player's car both outputs are left untouched, so the caller must check the result
// before using them.
bool playerCarGear(std::int32_t* gear, std::int32_t* carClass)
{
    if (!playerCar)
        return false;
    *gear = playerCar->gear;
    *carClass = playerCar->carClass;
    return true;
}

std::int32_t cameraAutoFlags[2];
std::int32_t cameraFollowPlayer;
std::int32_t cameraFollowOpponent;
GenObject* cameraTargetObject;

bool carFullRateAnimation(const CarData* car)
{
    return (car->flags & carFlagFullRateAnimation) != 0;
}

CarForceFeedback carForceFeedback[2];
float ffSpeed[2];
float ffSteer[2];
std::int32_t ffActive[2];
float ffImpactA[2];
float ffImpactB[2];
std::int32_t ffWaveform[2];
std::int32_t ffVibration[2];
std::int32_t ffVibrationPeriod[2];
std::int32_t ffPause[2];
std::int32_t ffSlippery[2];
std::int32_t ffClock[2];
float ffCentring[2];
float ffDamping[2];

float wheelSteerInput[2];
float wheelThrottleInput[2];
float wheelBrakeInput[2];
float ffShared[2];
float ffSharedPrevious[2];
float ffSharedExtra[2];

// The size is the whole length of the velocity, sideways motion included; the body's forward axis
// decides only the sign. A velocity of (3, 0, 4) on a car facing +z gives 5, not 4.
float carForwardSpeed(const CarData* car)
{
    const float speed = std::sqrt(vectorDot(car->velocity, car->velocity));
    if (speed == 0.0f)
        return 0.0f;
    return vectorDot(car->velocity, car->body.at) < 0.0f ? -speed : speed;
}

// Computed from the slot's offset and the body's frame, so it follows a change to car->body at
// once. A slot out of range gives the body's origin.
Vector3 carPartPosition(const CarData* car, std::int32_t slot)
{
    if (slot < 0 || slot >= carPartCount)
        return car->body.position;
    const Vector3& o = car->partOffsets[slot];
    const Matrix& m = car->body;
    return Vector3{m.position.x + o.x * m.right.x + o.y * m.up.x + o.z * m.at.x,
                   m.position.y + o.x * m.right.y + o.y * m.up.y + o.z * m.at.y,
                   m.position.z + o.x * m.right.z + o.y * m.up.z + o.z * m.at.z};
}

void carSyncBody(CarData* car)
{
    GenObject* body = car->parts[carPartBody];
    if (!body)
        return;
    body->position = car->body.position;
    if (body->frame)
        frameTransform(body->frame, &car->body, matrixCombineReplace);
}

// Pressure 8 with a rear spin of 100 gives 0.2 + 0.25 = 0.45.
float carTyreSquash(const CarData* car)
{
    const float q = (car->tyrePressure - 4.0f) * 0.05f + std::fabs(car->rearSpin) * 0.0025f;
    // The negated test catches NaN together with values of 1 and above; NaN then becomes 0.
    if (!(q < 1.0f))
        return std::isnan(q) ? 0.0f : 1.0f;
    return q < 0.0f ? 0.0f : q;
}

namespace {

float gearSlotRatio(const CarData* car)
{
    // Reverse is gear -1 and sits in slot 0, so every gear is shifted up by one.
    const std::int32_t slot = car->gear + 1;
    return slot >= 0 && slot < 7 ? car->gearRatios[slot] : 0.0f;
}

}  // namespace

void carGearFactor(CarData* car)
{
    if (car->gear == 0) {
        // Neutral gets a huge top speed, which in effect means no limit.
        car->gearFactor = 1000000.0f;
    } else if (car->gear < 0) {
        // By mphPerTrackUnit this is 30 mph backwards; the fixed value for the other two classes
        // further down is about 340 mph.
        car->gearFactor = -0.022351364f;
    } else if (car->carClass == classProStock) {
        const float ratio = gearSlotRatio(car) * 4.15f;
        // 1/3600 turns revs per minute into revs per step at 60 steps a second. Dividing by the
        // overall ratio gives wheel turns, and the circumference makes them distance. A missing
        // ratio falls back to the neutral value.
        car->gearFactor = ratio > 0.0f ? static_cast<float>(car->revLimitCopy) * 0.00027777778f / ratio *
                                             (car->rearWheelRadius * 6.2831855f)
                                       : 1000000.0f;
    } else {
        car->gearFactor = 0.25327823f;
    }
}

bool carDrivenByKeys(const CarData* car)
{
    // The index is checked before padStates is read with it. Comparing addresses rules out a car
    // driven from its embeddedControls.
    return car && !car->computerDriven && car->controls && car->playerIndex >= 0 && car->playerIndex < padCount &&
           car->controls == &padStates[car->playerIndex] &&
           !inputAccelIsAnalog(car->playerIndex);
}

std::uint32_t carHeldButtons(const CarData* car)
{
    return car->controls ? car->controls->buttons : 0;
}

std::uint32_t carPressedButtons(const CarData* car)
{
    return car->controls ? car->controls->justPressed : 0;
}

std::int32_t carSteerControl(const CarData* car)
{
    return car->controls ? car->controls->stick[padSteerStick] : 0;
}

std::int32_t carThrottleControl(const CarData* car)
{
    return car->controls ? car->controls->pressure[padThrottlePressure] : 0;
}

// This is the raw pedal pressure, on a different scale from the record's brake field, which is a
// percentage.
std::int32_t carBrakeControl(const CarData* car)
{
    return car->controls ? car->controls->pressure[padBrakePressure] : 0;
}
