/*
 * Works out how engine power reaches the track: the output curve, clutch, fuel flow, gear change
 * and push on the car, along with the speed readings, rumble and camera shake derived from them.
 * carClutch detects the launch and stamps launchTick, from which the clutch and fuel curves both
 * measure their time. A lock set in clutchLocked holds until the gear change clears it or neutral
 * or the line-lock brings the engagement below 1. Settings arrive as percentages, while engagement
 * and fuel flow are kept as shares of 1.
 */
#include "car/drive/drivetrain.h"

#include <algorithm>
#include <cmath>

#include "kit/loop/frame_words.h"
#include "kit/state/camera_words.h"
#include "kit/input/pads.h"
#include "kit/common/random_pool.h"
#include "car/body/wheelie.h"
#include "car/car_data.h"
#include "car/crash/crash.h"
#include "car/race.h"
#include "objects/objects.h"
#include "sound/sound.h"

float carCameraShakeX;
float carCameraShakeY;
std::int32_t carPadDeviceKind[2];

namespace {

constexpr float pi = 3.14159265f;
constexpr std::int32_t gearChangeSound = 193;

// width is the share of the peak output left when the revs are a whole peak away; overPeak
// stretches the distance above the peak, so output falls faster there.
struct OutputCurve {
    float basePeak;
    float peakOutput;
    float width;
    float overPeak;
};
constexpr OutputCurve outputCurves[3] = {
    {6500.0f, 67500.0f, 0.5f, 1.25f}, {6500.0f, 67500.0f, 0.5f, 1.25f}, {8800.0f, 34400.0f, 0.2f, 2.4f}};

float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The level of a curve through (t1, c1) and (t2, c2) at t, the line extended
// on both sides; times that do not rise give a step at t2.
float lineThrough(float t, float t1, float c1, float t2, float c2)
{
    const float span = t2 - t1;
    if (!(span > 0.0f))
        return t < t2 ? c1 : c2;
    return c1 + (t - t1) / span * (c2 - c1);
}

// The line-lock counts here only in the two staged phases; in other phases the normal clutch rules
// apply.
bool stagedOnLineLock(const CarData* car)
{
    return car->lineLock && (car->racePhase == phaseStaged || car->racePhase == phaseStagedDeep);
}

// A clutch that has locked up and pulled the engine to the wheels stays
// locked until a gear change, neutral or the line-lock lets it go: at the
// wheels' revs its centrifugal term is lower than at the slipping engine's,
// and letting go there would free the engine to rev up and lock again on the
// next frame.
bool heldLocked(const CarData* car)
{
    return car->clutchLocked && car->clutch >= 1.0f;
}

struct ClutchTerms {
    float rev;
    float time;
    float engagement;  // not yet capped at 1
};

// The centrifugal and time-curve terms at the given revs and the engagement
// they give, changing nothing.
ClutchTerms clutchTerms(const CarData* car, float revs)
{
    ClutchTerms terms{};
    float e = car->clutchInitial;
    // The factor is 1/105 and the later one 1/8000, so a primary weight of 105 at 8000 revs gives
    // the full term of 1.
    float r = car->clutchPrimaryWeight * 0.00952381f;
    if (car->carClass == classProStock && car->gear == 1)
        r *= (car->proStockFirstGearClutch * 0.008928572f + 1.0f) * 0.5f;
    r = std::min(r * revs * 0.000125f, 1.0f);
    terms.rev = r;
    e += r * car->clutchPrimaryFactor;

    if (car->launched) {
        const float t = static_cast<float>(carRaceTick) - car->launchTick;
        const float q = std::min(car->clutchSecondaryWeight * 0.0025f * revs * 0.000125f, 1.0f);
        float p;
        // The first line is used from the launch on, so before clutchTime1 it is extended
        // backwards from level 0. Past clutchTime3 the curve is fully on.
        if (t < car->clutchTime2)
            p = lineThrough(t, car->clutchTime1, car->clutchLevel0, car->clutchTime2, car->clutchLevel1);
        else if (t < car->clutchTime3)
            p = lineThrough(t, car->clutchTime2, car->clutchLevel1, car->clutchTime3, car->clutchLevel2);
        else
            p = 100.0f;
        terms.time = q * p * 0.01f;
        e += terms.time * car->clutchTimeFactor;
    }
    // With the class defaults, 0.6 plus two full terms of 0.275 makes 1.15 and locks the clutch,
    // while a single full term stops at 0.875 and leaves it slipping.
    terms.engagement = e;
    return terms;
}

}  // namespace

// Overdrive 60, spark advance 35 and compression 6.5 are the neutral settings. There, class 0 at
// 3250 revs is half a peak away: the low level is 33750, the sine adds 0.7071 * 33750, and after
// the loss of 0.1 per rev the result is about 57290.
float carEngineOutput(std::int32_t carClass, float sparkAdvance, float overdrive, float compressionRatio, float revs)
{
    const OutputCurve& curve = outputCurves[carClass >= 0 && carClass <= 2 ? carClass : 0];
    const float o = (overdrive - 60.0f) * 0.005f;
    // The peak moves faster below neutral: overdrive 58 lowers it by 200 revs, 62 raises it by
    // 120.
    float R = curve.basePeak + (o <= 0.0f ? o * 20000.0f : o * 12000.0f);
    const float m = 1.0f + 0.25f * o;
    const float w = m * (curve.width - 4.0f * o);
    const float s = (sparkAdvance - 35.0f) * 0.01f;
    R = R + 3000.0f * s;
    const float c = compressionRatio - 6.5f;
    const float compression = 1.0f + (carClass == 2 ? 0.08f : 0.05f) * c;
    const float peak = static_cast<float>(curve.peakOutput * m);
    const float P = static_cast<float>(static_cast<float>(compression * (1.0f + s)) * peak);
    const float L = P * w;
    float x = R != 0.0f ? std::fabs(R - revs) / R : 1.0f;
    if (revs > R)
        x *= curve.overPeak;
    x = std::max(x, 0.0f);
    float y = L + std::sin((1.0f - x) * pi * 0.5f) * (P - L);
    y = std::clamp(y, 0.0f, P);
    // This loss comes after the clamp, so the result can be negative at high revs.
    y -= 0.1f * revs;
    if (revs < 2000.0f) {
        // The cubic fades the output in from 0 at rest through 0.875 of it at 1000 revs to all of
        // it at 2000, without a step.
        const float k = 1.0f - 0.0005f * revs;
        y *= 1.0f - k * k * k;
    }
    return y;
}

void carApplyDriveForce(CarData* car, float force)
{
    const float mass = car->totalMass + car->driveMass;
    if (!(mass > 0.0f))
        return;
    // Turns the acceleration into a velocity change per step: 1/3600 for sixtieths of a second
    // squared, and 0.1 because track units are ten metres.
    float a = force / mass * carFrameStep * 0.0002777778f * 0.1f;
    const float d = car->slip.distance;
    // Just off the line pro stock gets about 1.45 times the push, fading to 1 at 0.9144. Funny
    // cars get about 0.775, rising to 1 at 1.8288. At a distance of exactly 0 neither applies.
    if (car->carClass == classProStock && d > 0.0f && d < 0.91440004f)
        a *= 1.0f + (0.91440004f - d) * 0.49212596f;
    else if (car->carClass == classFunnyCar && d > 0.0f && d < 1.8288001f)
        a *= 1.0f - (1.8288001f - d) * 0.12303149f;
    car->velocity.x += a * car->body.at.x;
    car->velocity.y += a * car->body.at.y;
    car->velocity.z += a * car->body.at.z;
}

void carClutch(CarData* car)
{
    // Both early returns come before the launch test, so a car held on the line-lock or in neutral
    // can't launch, and its logged clutch terms keep their last values.
    if (stagedOnLineLock(car)) {
        car->clutch = 0.4f;
        return;
    }
    if (car->gear == 0) {
        car->clutch = 0.0f;
        return;
    }
    const bool proStock = car->carClass == classProStock;
    // For pro stock the release of the line-lock is part of the launch; the other classes need
    // only the throttle and phase. It is set before the terms are worked out, so the time curve
    // starts in this same call.
    if (!car->launched && car->throttle > 60.0f && car->racePhase >= phaseCreeping &&
        !(proStock && car->lineLock)) {
        car->launched = 1;
        car->clutch = car->clutchInitial;
        car->launchTick = static_cast<float>(carRaceTick);
        if (proStock)
            carApplyDriveForce(car, car->revs * 14.0f);
    }

    const ClutchTerms terms = clutchTerms(car, car->revs);
    car->clutchRevTerm = terms.rev;
    car->clutchTimeTerm = terms.time;
    float e = terms.engagement;

    // heldLocked reads the engagement of the previous call, so it has to be tested before
    // car->clutch is overwritten.
    if (e >= 1.0f || heldLocked(car)) {
        e = 1.0f;
        if (!proStock && !car->lockUpJolt) {
            car->lockUpJolt = 1;
            // At 250 mph this is 0.004. lockUpJolt keeps it to one jolt.
            const float j = car->speedMph * 0.004f * 0.004f;
            car->bodyPitch += j;
            car->bodyPitchRate += j;
        }
    }
    car->clutch = e;
}

// Keeps the same order of cases as carClutch and must change along with it. It doesn't test for a
// launch, so before carClutch has set launched the time term is missing.
float carClutchEngagementAt(const CarData* car, float revs)
{
    if (stagedOnLineLock(car))
        return 0.4f;
    if (car->gear == 0)
        return 0.0f;
    if (heldLocked(car))
        return 1.0f;
    return std::min(clutchTerms(car, revs).engagement, 1.0f);
}

void carFuelFlow(CarData* car)
{
    if (car->engineBlown) {
        car->fuelFlow = 0.0f;
        return;
    }
    // Until the launch, and in neutral, the initial setting holds. With an initial 70 and a level
    // of 90 at 1000 ms, the flow 500 ms after the launch is 0.8; after fuelTime3 it is 1.
    float f = car->fuelInitial;
    if (car->gear != 0 && car->launched) {
        const float t = static_cast<float>(carRaceTick) - car->launchTick;
        if (t < car->fuelTime1)
            f = lineThrough(t, 0.0f, car->fuelInitial, car->fuelTime1, car->fuelLevel1);
        else if (t < car->fuelTime2)
            f = lineThrough(t, car->fuelTime1, car->fuelLevel1, car->fuelTime2, car->fuelLevel2);
        else if (t < car->fuelTime3)
            f = lineThrough(t, car->fuelTime2, car->fuelLevel2, car->fuelTime3, car->fuelFinal);
        else
            f = 100.0f;
    }
    car->fuelFlow = std::min(f * 0.01f, 1.0f);
}

void carShiftGear(CarData* car, std::int32_t step)
{
    car->gear = std::clamp(car->gear + step, -1, 5);
    // The reset also happens when the gear was already at its end and the clamp left it unchanged.
    car->clutch = car->clutchInitial;
    car->clutchLocked = 0;
    // The step's sign carries through, so a downshift tips the body the opposite way.
    const float j = car->speedMph > 40.0f && car->revs > 4000.0f ? static_cast<float>(step) : 0.0f;
    car->bodyPitch += 0.0015f * j;
    car->bodyPitchRate += 0.002f * j;
    if (!soundIsPlaying(gearChangeSound)) {
        GenObject* source = car->parts[carPartEngine] ? car->parts[carPartEngine] : carLaneSlots[car->lane & 1].object;
        if (source)
            soundRequestObject(source, nullptr, nullptr, gearChangeSound, 1.0f,
                               0.3f - (1.0f - soundEffectsVolumeOption));
    }
}

float carAccelerationG(const CarData* car)
{
    if (!(carFrameStep > 0.0f))
        return 0.0f;
    // forwardSpeed10 is metres per sixtieth of a second, so a rise of 0.01 over a step of 1 is 36
    // m/s2, about 3.67 g. Readings under 0.1 g are dropped to 0.
    const float g = (car->forwardSpeed10 - car->lastForwardSpeed10) * 3600.0f / carFrameStep * 0.10197162f;
    return std::fabs(g) < 0.1f ? 0.0f : g;
}

float carHeadingAngle(const CarData* car)
{
    Vector3 a;
    Vector3 b;
    vecNormalize(&a, &car->travelDir);
    vecNormalize(&b, &car->lastTravelDir);
    // Rounding can push the product just past 1, where acos would give NaN.
    const float x = std::clamp(dot(a, b), -1.0f, 1.0f);
    const float s = mathSign(a.z * b.x - b.z * a.x);
    return std::acos(x) * s * carForwardSpeed(car) * 80.0f;
}

float carSpeedMph(const CarData* car)
{
    return car->forwardSpeed10 * 60.0f * 2.237f;
}

void carRumbleAndShake(CarData* car)
{
    const std::int32_t lane = car->lane & 1;
    const float speed = std::fabs(car->speedMph);
    const std::int32_t kind = carPadDeviceKind[lane];
    if (car->computerDriven) {
        // Nobody holds a computer car's pad: it is kept still.
        if (kind != padKindNoRumble)
            padRumbleStart(car->playerIndex, 1, 1, 0.0f, 0.0f, 0.0f);
    } else {
        float L;
        // A gamepad feels only the revs above idle, while the other devices get a base of 0.2.
        if (kind != padKindGamepad)
            L = car->revs / car->revLimit * 0.5f + car->throttle * 0.003f + 0.2f;
        else
            L = std::max(car->revs - car->idleRevs, 0.0f) / car->revLimit * 0.7f + car->throttle * 0.003f;
        float S = 0.0f;
        // Only the engine's share goes; the rolling share is added afterwards, so a coasting car
        // still rumbles.
        if (car->engineBlown || car->engineOff || car->crashed || replayPlaying)
            L = 0.0f;
        if (!car->crashed) {
            const GenObject* front = car->parts[carPartFrontWheel];
            const float z = front ? front->position.z : car->body.position.z;
            // Beyond the shutdown area 40 mph is enough for the full L, while on the track 330 mph
            // adds just 0.35.
            if (z > trackShutdownEnd) {
                L = std::min(L + speed * 0.025f, 1.0f);
                S = std::min(speed * 0.008f, 0.7f);
            } else {
                L = std::min(L + speed * 0.0010606061f, 1.0f);
            }
            if (car->rearSlipping && std::fabs(car->rearSpinCopy) > 10.5f)
                S = std::max(S, 0.1f);
            if (car->tyreShake != 0.0f)
                S = std::max(S, 0.55f);
        }
        // The pulse replaces weaker rumble instead of adding to it. A pulse of 1 fades out over 40
        // units of frame step.
        if (car->rumblePulse > 0.0f) {
            L = std::max(L, car->rumblePulse);
            S = std::max(S, car->rumblePulse);
            car->rumblePulse = std::max(car->rumblePulse - carFrameStep * 0.02500005f, 0.0f);
        }
        // A crash rumbles while its wreck is still moving.
        if (replayPlaying || (car->crashed && !carCrashActive(car)))
            L = S = 0.0f;
        if (kind != padKindNoRumble) {
            if (carLanes[lane].wheelFlag)
                padRumbleStart(car->playerIndex, 1, 1, 0.0f, 0.0f, 0.0f);
            else
                padRumbleStart(car->playerIndex, 1, 1, S, L, 1.0f);
        }
    }

    const std::int32_t mode = cameraSlots[0].mode;
    if (mode >= 23 && mode <= 25) {
        const float t = static_cast<float>(carRaceTick);
        float v = speed * 0.0033333334f;
        carCameraShakeX = std::sin(0.05f * t) * v * 0.0002f;
        // Tripled after X has been set, so tyre shake strengthens only the Y movement.
        if (car->tyreShake != 0.0f)
            v *= 3.0f;
        carCameraShakeY = std::sin(0.0656f * t) * v * 0.0002f;
    } else {
        carCameraShakeX = carCameraShakeY = 0.0f;
    }
}
