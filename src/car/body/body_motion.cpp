/*
 * Works out how the body sits and moves on its tyres and then poses the models of its parts.
 * carBodyRoll integrates the roll; the body branch sets the height, lets tyre shake disturb the
 * pitch and runs the pitch spring; carPartsFollow then turns the results into poses. Roll and
 * spring pitch go into a copy of the car's frame made for the body model, so they never feed back
 * into the frame that the other parts are placed on. The state lives in CarData, and each pass
 * through the springs counts as one frame.
 */
#include "car/body/body_motion.h"

#include <algorithm>
#include <cmath>

#include "car/body/wheels_tyres.h"
#include "car/car_data.h"
#include "car/car_math.h"
#include "car/car_world.h"
#include "car/crash/crash.h"
#include "car/pointbody/crash_body.h"
#include "car/damage/chute.h"
#include "car/race.h"
#include "engine/core/frame.h"
#include "engine/core/vector_ops.h"
#include "objects/objects.h"

namespace {

constexpr float degrees = 57.29578f;
// A frame ratio above 8 is cut to 8 sub-steps, so a long stall cannot make the spring loop run on.
constexpr std::int32_t longestSpringSteps = 8;

Matrix identity()
{
    Matrix m{};
    m.right = Vector3{1.0f, 0.0f, 0.0f};
    m.up = Vector3{0.0f, 1.0f, 0.0f};
    m.at = Vector3{0.0f, 0.0f, 1.0f};
    return m;
}

// Turns a basis about one of its own axes (0 right, 1 up, 2 at); a positive
// angle turns as the engine's matrix rotation does.
void turnAbout(Matrix& m, std::int32_t axis, float angleDegrees)
{
    // The turn is about the basis's own axis as it stands now, so the order of successive calls
    // matters. With axis 1 and 90 degrees, at becomes the old right and right becomes the old at
    // negated; both old vectors are copied because each result needs both.
    if (angleDegrees == 0.0f)
        return;
    const float a = angleDegrees / degrees;
    const float c = std::cos(a);
    const float s = std::sin(a);
    Vector3& p = axis == 0 ? m.up : axis == 1 ? m.at : m.right;
    Vector3& q = axis == 0 ? m.at : axis == 1 ? m.right : m.up;
    const Vector3 p0 = p;
    const Vector3 q0 = q;
    // About x: up toward at; about y: at toward right; about z: right toward up.
    p = vectorAdd(vectorScaled(p0, c), vectorScaled(q0, s));
    q = vectorSub(vectorScaled(q0, c), vectorScaled(p0, s));
}

// A local basis carried by a frame.
Matrix carried(const Matrix& local, const Matrix& frame)
{
    Matrix m{};
    m.right = carCarry(frame, local.right);
    m.up = carCarry(frame, local.up);
    m.at = carCarry(frame, local.at);
    m.position = frame.position;
    return m;
}

void tyreShake(CarData* car, float k, float& damping)
{
    // Leaves the shake and its level as they were, with no decay.
    if (car->carClass == classProStock || car->rearSlipping)
        return;
    if (car->throttleInput <= 0.5f) {
        car->tyreShake = 0.0f;
        car->tyreShakeLevel *= 0.97f;
        return;
    }
    // Shake needs traction use inside a window around 80 + 0.3 * pressure. At pressure 5 the
    // centre is 81.5 and the half width 2, so 79.5 to 83.5 shakes. A level above 0.25 widens the
    // window, doubling it at 0.5, so shake that has begun is harder to leave.
    float w = std::max(2.5f - (car->tyrePressure - 4.5f), 0.5f);
    if (car->tyreShakeLevel > 0.25f)
        w *= 2.0f * car->tyreShakeLevel + 1.0f;
    const float use = (car->tractionPercent[0] + car->tractionPercent[1]) * 0.5f;
    // Written as a negated test so that a NaN also lands in the decaying branch.
    if (!(car->tyreCondition > 0.99f && std::fabs(car->tyrePressure * 0.3f + 80.0f - use) < w)) {
        car->tyreShake = 0.0f;
        car->tyreShakeLevel *= 0.97f;
        return;
    }
    if (car->tyreShakeLevel > 0.55f) {
        // Up and down on alternate frames of the race. The race clock's
        // bit 1 never changes on steady 16 ms frames, which held the body
        // on its down beat.
        const bool up = (carRunFrames & 1) != 0;
        car->bodyPitchRate = k * (up ? 0.6f : -0.6f);
        car->tyreShake = up ? 1.0f : 0.0f;
        damping = 0.995f;
    }
    // Closes 1.8 percent of the gap to 1 per call, so from 0 it takes about 44 calls to pass the
    // 0.55 at which the body starts to jump.
    car->tyreShakeLevel += (1.0f - car->tyreShakeLevel) * 0.018f;
}

void bodyBranch(CarData* car)
{
    carBodyHeight(car);
    const float k = carPitchLimit(car);
    // Uses the size of the roll, so a lean to either side gives the same negative pitch.
    car->pitchFromRoll = std::fabs(car->rollAngle) * -0.0025f;
    const float G = car->acceleration;
    // Positive acceleration gives a negative target, which raises the nose and lowers the body in
    // carShownBodyPose. The spring clamps at half of k, so an acceleration above about 3.3 no
    // longer pitches the body further.
    const float target = k * G * (G > 0.0f ? -0.15f : -0.14f);
    float damping = car->pitchDamping;
    // Must come before the spring, which uses the pitch rate and damping that this may replace.
    tyreShake(car, k, damping);
    carPitchSpring(car, target, damping, k, carFrameStep);
}

void placePart(CarData* car, std::int32_t slot)
{
    GenObject* part = car->parts[slot];
    if (!part || car->detached[slot] || slot == 17 || slot == 18)
        return;
    const Matrix& frame = car->body;
    Matrix local = identity();
    Vector3 position = carPartPosition(car, slot);
    Vector3 scale{1.0f, 1.0f, 1.0f};
    const float steer = car->steerAngle;
    switch (slot) {
    case 1:
        turnAbout(local, 2, car->frontPartTilt);
        break;
    case 3:
    case 4: {
        // The swing angle persists in the car and eases by a fraction per call: from 0, slot 3
        // goes to -1.2 and slot 4 to -0.6 on the first open call. Closing shrinks it by 8 or 5
        // percent a call.
        float& A = car->swingAngles[slot - 3];
        const bool open = (car->racePhase == phaseBackingUp || car->racePhase == phaseSettling) &&
                          std::fabs(car->speedMph) < 1.0f;
        if (slot == 3)
            A = open ? A + (-60.0f - A) * 0.02f : A * 0.92f;
        else
            A = open ? A + (-60.0f - A) * 0.01f : A * 0.95f;
        // The shift is zero when closed and grows with the swing, so the part turns about a point
        // away from its own origin. At -60 degrees slot 3 moves 0.0125 along at and about 0.022
        // along up.
        const float c = std::cos(A / degrees);
        const float s = std::sin(A / degrees);
        if (slot == 3) {
            turnAbout(local, 0, -A);
            position = vectorAdd(position, vectorAdd(vectorScaled(frame.at, 0.025f * (1.0f - c)),
                                                     vectorScaled(frame.up, -0.025f * s)));
        } else {
            turnAbout(local, 1, A);
            position = vectorAdd(position, vectorAdd(vectorScaled(frame.at, 0.055f * (1.0f - c)),
                                                     vectorScaled(frame.right, -0.07f * s)));
        }
        break;
    }
    case 9:
        turnAbout(local, 0, std::clamp(car->throttle, 0.0f, 90.0f));
        break;
    case 10:
    case 11: {
        const bool left = slot == 10;
        turnAbout(local, 0, left ? car->frontWheelAngle : -car->frontWheelAngle);
        turnAbout(local, 2, (left ? -0.3f : 0.3f) * steer);
        // The wheel on the inside of the turn steers 40 percent further: with steer 10, slot 10
        // gets 10 degrees and slot 11 gets 14, plus its half turn.
        const bool inner = left ? steer < 0.0f : steer > 0.0f;
        turnAbout(local, 1, steer + (inner ? 0.4f * steer : 0.0f) + (left ? 0.0f : 180.0f));
        break;
    }
    case 12:
    case 13: {
        const bool left = slot == 12;
        turnAbout(local, 0, left ? car->rearWheelTurn : -car->rearWheelTurn);
        // The tyre narrows and grows taller with wheel speed. A value of 50 gives f = 0.065, so
        // the width is 0.935 and the height 1.0195; above about 75 the cap of 0.098 holds.
        float f = std::min(std::fabs(car->rearSpinCopy) * 0.0013f, 0.098f);
        if (car->tyreShake != 0.0f)
            f *= 0.15f;
        const float grow = 1.0f + 0.3f * f + (car->carClass == classProStock ? 0.04f : 0.0f);
        scale = Vector3{1.0f - f, grow, grow};
        if (!left)
            turnAbout(local, 1, 180.0f);
        break;
    }
    case 15:
        if (car->carClass == classProStock)
            position = vectorSub(position, vectorScaled(frame.up, 0.01f));
        break;
    case carPartEngine:
        turnAbout(local, 2, car->revChangeFilter);
        break;
    case 22:
        // Hangs from slot 4 while that part is attached, using the offset between the two.
        // carPartsFollow goes through the slots in ascending order, so slot 4 is handled first;
        // without it this part rides on the car's frame.
        if (const GenObject* door = car->parts[4]; door && !car->detached[4]) {
            const Vector3 d = vectorSub(car->partOffsets[22], car->partOffsets[4]);
            const Matrix& doorFrame = door->frame ? door->frame->localMatrix : frame;
            position = vectorAdd(door->position, carCarry(doorFrame, d));
        }
        break;
    case 26: {
        // This part lies flat just above height 0 and takes only the car's heading. With the nose
        // more than about 72 degrees from level, the flattened axis is too short to give a
        // heading, so the identity basis stays.
        Vector3 forward{frame.at.x, 0.0f, frame.at.z};
        Matrix flat = identity();
        if (carLength(forward) >= 0.3f) {
            flat.at = carUnitOr(forward, Vector3{0.0f, 0.0f, 1.0f});
            flat.right = vectorCross(flat.up, flat.at);
        }
        flat.position = Vector3{position.x, 0.0025f, position.z};
        objectSetPose(part, flat);
        return;
    }
    case 28:
        turnAbout(local, 2, steer * -1.4f);
        break;
    default:
        break;
    }
    Matrix pose = carried(local, frame);
    // Scaling after the carry stretches the part along its own axes, whatever way the car points.
    pose.right = vectorScaled(pose.right, scale.x);
    pose.up = vectorScaled(pose.up, scale.y);
    pose.at = vectorScaled(pose.at, scale.z);
    pose.position = position;
    objectSetPose(part, pose);
}

}  // namespace

float carPitchLimit(const CarData* car)
{
    float k;
    switch (car->carClass) {
    case classFunnyCar:
        k = 0.007f;
        break;
    case classProStock:
        // A bar height of 280 gives 0.0085 - 0.0045 = 0.004, and a tyre squash of 0.25 then brings
        // the result to 0.003. The last clamp keeps the limit above zero even for fully squashed
        // tyres.
        k = std::clamp(0.0085f - car->wheelieBarHeight * 0.000016071428f, 0.0005f, 0.0085f);
        break;
    default:
        k = 0.008f;
        break;
    }
    return std::clamp(k * (1.0f - carTyreSquash(car)), 0.0004f, 0.0096f);
}

void carPitchSpring(CarData* car, float target, float damping, float limit, float frameRatio)
{
    // Rejected before the cast below, since converting a NaN or infinity to an integer is
    // undefined.
    if (!std::isfinite(frameRatio) || frameRatio <= 0.0f)
        return;
    const std::int32_t n = std::min(static_cast<std::int32_t>(std::ceil(frameRatio)), longestSpringSteps);
    for (std::int32_t i = 0; i < n; ++i) {
        // A ratio of 2.5 runs three sub-steps weighted 1, 1 and 0.5.
        const float r = std::min(frameRatio - static_cast<float>(i), 1.0f);
        car->bodyPitchRate = (damping * 0.5f * car->bodyPitchRate + (target - car->bodyPitch) * 0.13f) * r;
        car->bodyPitch = std::clamp(car->bodyPitch + r * car->bodyPitchRate, -limit * 0.5f, limit * 0.5f);
    }
}

void carBodyHeight(CarData* car)
{
    const Vector3 wheel = carPartPosition(car, carPartRearWheel + 1);
    const float ground = carGroundHeight(&wheel);
    const Vector3& rear = car->partOffsets[carPartRearWheel];
    // Solves for the body origin that puts the rear wheel centre one radius above the ground. With
    // radius 0.4, level ground at 0 and a wheel offset of y 0.1 and z -1.5, a level car sits at
    // 0.3; raising the nose lifts the origin because the wheel is behind it.
    car->body.position.y =
        (std::isfinite(ground) ? ground : 0.0f) + car->rearWheelRadius - rear.z * car->body.at.y - rear.y * car->body.up.y;
}

Matrix carShownBodyPose(const CarData* car)
{
    Matrix m = car->body;
    m.right.y = car->rollAngle * 0.03f;
    // Tilting right breaks the right angle with up, so up is rebuilt from the other two before the
    // pitch is applied.
    m.up = vectorCross(m.at, carUnitOr(m.right, Vector3{1.0f, 0.0f, 0.0f}));
    carOrthonormalise(m);
    // The floor keeps the wheelbase from reaching zero, where the smallest pitch would turn the
    // body by a right angle.
    const float W = std::max(std::fabs(car->frontAxleZ - car->rearAxleZ), 1e-3f);
    turnAbout(m, 0, std::atan2(car->bodyPitch + car->pitchFromRoll, W) * degrees);
    m.position.y += car->pitchFromRoll + car->bodyPitch;
    return m;
}

void carBodyRoll(CarData* car)
{
    const float m = 1.0f - 0.98f * carTyreSquash(car);
    const float L = m * car->rollLimit;
    const float c = m * car->rollDamping;
    const float centrifugal = -(car->forwardSpeed10 * car->yawRate * L);
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < 8; ++i) {
        // Odd and even cylinders pull opposite ways, so all eight cancel out. With only cylinder 3
        // dead the sum is -1, and an engine output of 5000 gives a twist of -0.00625.
        if (car->cylinders[i])
            n += (i & 1) ? 1 : -1;
    }
    car->rollTwist = static_cast<float>(n) * 0.125f * car->engineOutput * 0.00001f;
    const float fr = carFrameStep;
    car->rollRate += ((centrifugal + car->rollTwist) * car->rollStiffness - car->rollAngle) * (fr * 0.03f);
    car->rollRate *= 1.0f - (1.0f - c) * fr;
    car->rollAngle += car->rollRate;
    // Must come before the limit test: a NaN compares false there and would stay in the roll for
    // good.
    if (!std::isfinite(car->rollAngle) || !std::isfinite(car->rollRate))
        car->rollAngle = car->rollRate = 0.0f;
    if (std::fabs(car->rollAngle) > L)
        car->rollAngle = car->rollAngle < 0.0f ? -L : L;
}

void carBodyUpdate(CarData* car, bool bodyFlag)
{
    // Does not advance the roll; carSuspensionStep does. Both run the body branch, so calling both
    // in one frame steps the pitch spring and the shake twice.
    if (bodyFlag && !car->detached[carPartBody])
        bodyBranch(car);
    carPartsFollow(car);
}

void carSuspensionStep(CarData* car)
{
    carBodyRoll(car);
    if (!car->detached[carPartBody])
        bodyBranch(car);
}

void carCrashedBodyStep(CarData* car)
{
    carFollowCrashBody(car);
}

void carPartsFollow(CarData* car)
{
    // Only the body model gets the rolled and sprung pose, and not once the car has crashed.
    if (GenObject* body = car->parts[carPartBody]; body && !car->crashed && !car->detached[carPartBody])
        objectSetPose(body, carShownBodyPose(car));
    for (std::int32_t slot = 1; slot < carPartCount; ++slot)
        placePart(car, slot);
    carCanopyFlight(car);
}
