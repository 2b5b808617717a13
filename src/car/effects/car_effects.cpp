/*
 * Turns one car's state into smoke, flames, tyre marks and the groove record, once per
 * carEmitEffects call. Two values live in the car between calls: burnoutSmoke, which counts down,
 * and skidLevel, which rises while the tyres smoke and falls otherwise. Whether the car is smoking
 * is decided first, then drives both the puffs and skidLevel, and skidLevel in turn gates the
 * marks and sets their alpha. The marks of both rear wheels go into one decal pool shared between
 * cars and made on demand.
 */
#include "car/effects/car_effects.h"

#include <algorithm>
#include <cmath>

#include "kit/loop/frame_words.h"
#include "car/car_data.h"
#include "car/setup/force_table.h"
#include "car/race.h"
#include "engine/core/vector_ops.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_draw.h"
#include "objects/objects.h"

GenObject* skidMarkPool;

namespace {

constexpr float skidThreshold = 0.04f;
constexpr float markStep = 0.09f;
constexpr std::int32_t burnoutRestart = 12000;
constexpr std::uint32_t waterSprayColour = slotRgba(200, 205, 210, 160);
// The id the pool had when it was made here; when the object behind the pointer shows another id,
// the pointer is dropped and a new pool is made.
std::uint32_t skidMarkPoolId;

std::uint32_t grey(std::uint32_t level, std::uint32_t alpha)
{
    return slotRgba(level, level, level, std::min(alpha, 255u));
}

// The offsets run along the body's own axes, so the point tilts and turns with the car.
Vector3 bodyPoint(const CarData* car, float up, float right)
{
    const Matrix& m = car->body;
    return vectorAdd(m.position, vectorAdd(vectorScaled(m.up, up), vectorScaled(m.right, right)));
}

void blownEngineSmoke(CarData* car)
{
    Vector3 at = car->parts[carPartEngine] ? car->parts[carPartEngine]->position : bodyPoint(car, 0.2f, 0.05f);
    at.x += fxRandomSigned() * 0.01f;
    at.z += fxRandomSigned() * 0.01f;
    // Smoke leaves on one frame in four, but the two jitter draws above are made on each call, so
    // moving this test up would change the effects' random sequence.
    if (frameCounter & 3u)
        return;
    const float forward = std::fabs(carForwardSpeed(car));
    const float size = 0.0005f + forward * 0.01f + fxRandomFloat() * 0.001f;
    const float spin = 0.03f + fxRandomFloat() * 0.02f;
    const std::uint32_t dark = grey(40, 110);
    smokeEmit(&at, &car->velocity, size, 0.001f, &dark, 3, spin, smokePools[0]);
    // A value of 1 gives a darker second puff from the first pool; other non-zero values give a
    // lighter one from the second pool.
    const std::uint32_t second = car->engineBlown == 1 ? grey(20, 110) : grey(60, 110);
    smokeEmit(&at, &car->velocity, size, 0.001f, &second, 3, spin, car->engineBlown == 1 ? smokePools[0] : smokePools[1]);
}

void failingEngineFlames(CarData* car)
{
    // With two players the flames are thinned to one frame in four.
    if (twoPlayerFlag && (frameCounter & 3u))
        return;
    const Vector3 base = car->parts[carPartEngine] ? car->parts[carPartEngine]->position : bodyPoint(car, 0.1f, 0.0f);
    const float lift = car->carClass == classTopFuel ? 0.0f : 0.04f;
    for (const float side : {-0.05f, 0.05f}) {
        Vector3 at = vectorAdd(base, vectorScaled(car->body.right, side));
        at.x += fxRandomFloat() * 0.004f;
        at.y += lift + 0.006f;
        at.z += fxRandomFloat() * 0.004f;
        const Vector3 drift{car->velocity.x * 0.95f + fxRandomSigned() * 0.001f,
                            car->velocity.y * 0.95f + fxRandomFloat() * 0.002f,
                            car->velocity.z * 0.95f + fxRandomSigned() * 0.001f};
        fireEmit(&at, 127, 0.02f + fxRandomFloat() * 0.01f, 0.01f + fxRandomFloat() * 0.01f, &drift);
    }
}

void tyreSmoke(CarData* car, bool countdown)
{
    // One puff per call: even frames serve the first rear wheel and odd frames the second.
    const std::int32_t wheel = carPartRearWheel + static_cast<std::int32_t>(frameCounter & 1u);
    Vector3 at = carPartPosition(car, wheel);
    at.x += fxRandomSigned() * 0.025f;
    at.z += fxRandomSigned() * 0.025f;
    const Vector3 v{car->velocity.x * 0.7f + fxRandomSigned() * 0.001f, car->velocity.y * 0.7f + fxRandomFloat() * 0.002f,
                    car->velocity.z * 0.7f + fxRandomSigned() * 0.001f};
    float size = 0.0015f + std::fabs(carForwardSpeed(car)) * 0.01f + fxRandomFloat() * 0.001f;
    std::uint32_t alpha = 110;
    if (countdown) {
        size *= 0.6f;
        // The alpha fades with the countdown: 12000 gives about 30 and 6000 about 15, far below
        // the 110 of smoke without a countdown.
        alpha = static_cast<std::uint32_t>(std::clamp(car->burnoutSmoke * 0.00008333333f * 30.0f, 0.0f, 255.0f));
    }
    // One frame in sixteen the puff is the light grey of hot rubber.
    const std::uint32_t colour = (fxRandomInt() & 15u) == 0 ? grey(100, alpha) : grey(80, alpha);
    smokeEmit(&at, &v, size, 0.001f, &colour, countdown ? 12 : 2, 0.06f + fxRandomFloat() * 0.05f, smokePools[0]);
}

void wheelCorners(const CarData* car, std::int32_t wheel, Vector3* inner, Vector3* outer)
{
    const Vector3 at = carPartPosition(car, wheel);
    const float half = car->rearWheelRadius * 0.6f;
    *inner = vectorSub(at, vectorScaled(car->body.right, half));
    *outer = vectorAdd(at, vectorScaled(car->body.right, half));
    // Both corners are set just above height zero whatever the wheel's height, so the marks lie
    // flat.
    inner->y = outer->y = 0.001f;
}

void skidMarks(CarData* car)
{
    for (std::int32_t i = 0; i < 2; ++i) {
        const std::int32_t wheel = carPartRearWheel + i;
        Vector3 inner;
        Vector3 outer;
        wheelCorners(car, wheel, &inner, &outer);
        Vector3& lastInner = car->skidCorners[i * 2];
        Vector3& lastOuter = car->skidCorners[i * 2 + 1];
        // While the level is too low the stored corners follow the tyre, so the next mark starts
        // where the tyre is then and not at the end of the previous mark.
        if (car->skidLevel < skidThreshold) {
            lastInner = inner;
            lastOuter = outer;
            continue;
        }
        const Vector3 centre = vectorScaled(vectorAdd(inner, outer), 0.5f);
        const Vector3 lastCentre = vectorScaled(vectorAdd(lastInner, lastOuter), 0.5f);
        // The stored corners stay put until the tyre has covered more than markStep in z, so short
        // moves add up: at 0.04 a frame a quad is added on the third frame, at 0.12.
        if (!(std::fabs(centre.z - lastCentre.z) > markStep))
            continue;
        const Vector3 quad[4] = {lastInner, lastOuter, inner, outer};
        // Alpha runs from 6 at the threshold to 150 at full level; skidMarkAdd caps it, so marks
        // stop darkening at a level of about 0.85.
        skidMarkAdd(quad, grey(120, static_cast<std::uint32_t>(car->skidLevel * 150.0f)));
        lastInner = inner;
        lastOuter = outer;
        // The groove is the track of the wheel the grip reads.
        const int index = wheel == carPartRearWheel ? carGrooveIndex(centre.z) : -1;
        if (index >= 0)
            car->grooveX[index] = centre.x;
    }
}

}  // namespace

int carGrooveIndex(float z)
{
    // Entry trunc(z x 10) + 10 for z from -1.0 to 2.9; anything else misses.
    const float scaled = z * 10.0f;
    // Tested before the cast, because converting a float that does not fit an int is undefined;
    // written as a negation so that NaN misses too.
    if (!(scaled > -11.0f && scaled < 31.0f))
        return -1;
    // Truncation goes towards zero, so -0.05 and 0.05 both land in entry 10, which is twice as
    // wide as its neighbours; -0.55 gives -5 and entry 5.
    const int index = static_cast<int>(scaled) + 10;
    return index >= 0 && index < carGrooveEntries ? index : -1;
}

void skidMarkAdd(const Vector3 corners[4], std::uint32_t colour)
{
    // A new level empties the pool without destroying the marks' object.
    if (skidMarkPool && skidMarkPool->id != skidMarkPoolId)
        skidMarkPool = nullptr;
    if (!skidMarkPool) {
        const Vector3 origin{};
        skidMarkPool = decalObjectCreate(&origin, nullptr, fxDrawDecal, skidMarkCapacity, nullptr, "skidMarks");
        // Without a pool this mark is lost, and the next call tries to make one again.
        if (!skidMarkPool)
            return;
        skidMarkPool->ownerSlot = &skidMarkPool;
        skidMarkPoolId = skidMarkPool->id;
        objectSetRenderList(skidMarkPool, objectRenderEffects);
    }
    const std::uint32_t c = slotAlpha(colour) > 127 ? slotWithAlpha(colour, 127) : colour;
    objectSlotAddQuad(skidMarkPool, &corners[0], &corners[1], &corners[2], &corners[3], &c);
}

void carEmitEffects(CarData* car)
{
    if (car->engineBlown)
        blownEngineSmoke(car);
    if (car->engineFailing)
        failingEngineFlames(car);

    // The burnout's smoke countdown.
    if (car->racePhase < phaseStaged) {
        // Top Fuel takes its rate from the chassis data. At 17, a full countdown of 12000 lasts
        // about 706 units of carFrameStep.
        const float rate = car->carClass == classTopFuel ? carChassis(classTopFuel).burnoutSmokeRate : 17.0f;
        car->burnoutSmoke = std::max(car->burnoutSmoke - carFrameStep * rate, 0.0f);
    } else {
        car->burnoutSmoke = 0.0f;
    }
    // This comes after the countdown step, so a spin without forward acceleration holds the value
    // at its full 12000 and the fade starts when the spin ends. From phaseStaged on, the value is
    // zeroed on each call, and a spin revives it for that call alone.
    if (car->wheelspin && car->acceleration <= 0.0f && car->racePhase < phaseLaunched && !car->crashed)
        car->burnoutSmoke = static_cast<float>(burnoutRestart);

    const bool countdown = car->burnoutSmoke > 0.0f;
    bool smoking = (car->wheelspin && !car->crashed && car->gear != 0 && car->throttle > 0.0f) || countdown ||
                   (car->wheelspin && car->lineLock);
    // A remote car also smokes on phase and throttle alone, without its wheelspin flag.
    if (carIsRemote(car) && car->racePhase == phaseRollThrough && car->throttle >= 50.0f)
        smoking = true;
    if (smoking)
        tyreSmoke(car, countdown);
    // The level closes 2% of the gap to 1 or 0 per unit of carFrameStep. At a step of 1 it goes
    // 0.02, 0.0396, 0.0588, passing skidThreshold on the third call, and needs about 160 calls to
    // fall from 1 below it again.
    if (smoking)
        car->skidLevel += (1.0f - car->skidLevel) * carFrameStep * 0.02f;
    else
        car->skidLevel -= car->skidLevel * carFrameStep * 0.02f;
    // A step above 50 would overshoot the target, so the level is held to its range.
    car->skidLevel = std::clamp(car->skidLevel, 0.0f, 1.0f);
    if (!car->crashed)
        skidMarks(car);
}

// Only stores the strength; nothing is emitted here.
void carSmokeAndFire(CarData* car, float strength)
{
    car->smokeStrength = strength;
}

void carWaterSpray(CarData* car, bool rear)
{
    if (!car)
        return;
    // The jitter draws on the effects' stream: the race pool replays runs.
    const float jitter = rear ? 0.02f : 0.01f;
    Vector3 at = carPartPosition(car, rear ? carPartRearWheel : carPartFrontWheel);
    at.x += fxRandomSigned() * jitter;
    at.z += fxRandomSigned() * jitter;
    waterSprayEmit(&at, rear ? 0.025f : 0.003f, rear ? 0.0025f : 0.0021f, 4, waterSprayColour);
}
