/*
 * Adds up what a run costs and makes the sparks and body rock that go with rough running. The part
 * functions each hand a draw to one shared routine, which raises the part and the total by the
 * same amount, so the total stays the sum of the parts and the running cost. The reset clears all
 * three together, while clearing a crash touches the bodies and leaves the money alone.
 */
#include "car/damage/damage.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "kit/common/random_pool.h"
#include "car/car_data.h"
#include "car/pointbody/crash_body.h"
#include "car/race.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/objects.h"

namespace {

const char* const damageTag = "damage";

bool validPart(std::int32_t part)
{
    return part >= 0 && part < carDamageParts;
}

// The cap is applied before rounding, so a part can't pass its maximum. With a maximum of 4000 and
// a large draw at u = 0.5 the amount is 0.55 * 4000 = 2200; a second such hit gets the 1800 left
// and a third adds 0.
void addDamage(CarData* car, std::int32_t part, float low, float spread, bool whole, float u)
{
    if (replayPlaying || !validPart(part))
        return;
    const float maximum = carPartDamageMaximum[part];
    float amount = (u * spread + low) * maximum;
    if (car->partDamage[part] + amount > maximum)
        amount = std::max(maximum - car->partDamage[part], 0.0f);
    if (whole)
        amount = std::trunc(amount);
    car->partDamage[part] += amount;
    car->totalDamage += amount;
}

}  // namespace

const char* const carPartDamageNames[carDamageParts + 1] = {
    "Chassis",    "Front Wing",   "Rear Wing", "Left Door",           "Right Door",  "Bodywork",
    "Hood",       "Front Wheels", "Rear Wheels", "Rear Wing FrameWork", "Wheelie Bar", "Engine",
    "Windshield", "Clutch",       "Drivetrain", "Brakes",              "General Expenses",
};

const float carPartDamageMaximum[carDamageParts] = {20000.0f, 4000.0f, 8000.0f, 6000.0f, 6000.0f, 30000.0f,
                                                    1600.0f,  8000.0f, 14000.0f, 4000.0f, 1000.0f, 40000.0f,
                                                    1000.0f,  15000.0f, 10000.0f, 5000.0f};

void carAddPartDamage(CarData* car, std::int32_t part)
{
    // The draw is an argument, so it is taken before addDamage turns away a replay or a bad part
    // number; later draws stay in step.
    if (car)
        addDamage(car, part, 0.1f, 0.9f, true, randomPoolFloat(damageTag));
}

void carAddPartDamageSmall(CarData* car, std::int32_t part)
{
    if (car)
        addDamage(car, part, 0.05f, 0.1f, false, randomPoolFloat(damageTag));
}

void carAddPartDamageDrawn(CarData* car, std::int32_t part, float u)
{
    if (car && std::isfinite(u))
        addDamage(car, part, 0.1f, 0.9f, true, std::clamp(u, 0.0f, 1.0f));
}

void carAddFuelCost(CarData* car, float fuelUsed)
{
    if (!car || !std::isfinite(fuelUsed))
        return;
    // 35 units of fuel cost 2000, and the first call adds a fixed 1000, which together just reach
    // the limit of 3000.
    float c = fuelUsed * 0.028571429f * 2000.0f;
    if (car->runningCost == 0.0f)
        c += 1000.0f;
    if (car->runningCost + c > runningCostLimit)
        c = runningCostLimit - car->runningCost;
    car->runningCost += c;
    car->totalDamage += c;
}

void carResetDamage(CarData* car)
{
    if (!car)
        return;
    std::fill(std::begin(car->partDamage), std::end(car->partDamage), 0.0f);
    car->runningCost = 0.0f;
    car->totalDamage = 0.0f;
}

void carClearCrash(CarData* car)
{
    if (!car)
        return;
    for (GenObject* part : car->parts)
        bodyDestroyObject(part);
    if (car->crashObject)
        objectDestroy(car->crashObject);
    // Cleared so that a second call doesn't destroy the same object again.
    car->crashObject = nullptr;
    car->crashed = 0;
}

void carScrapeSparks(CarData* car, std::int32_t rounds)
{
    if (!car || rounds <= 0)
        return;
    const GenObject* source = car->parts[carPartEngine] ? car->parts[carPartEngine] : car->parts[carPartEngineArea];
    if (!source)
        return;
    Vector3 at = source->position;
    // The negated test also turns away a NaN position.
    if (!(std::fabs(at.x) < trackHalfWidth + 0.17f))
        return;
    at.y += 0.025f;
    const Vector3& v = car->velocity;
    for (std::int32_t i = 0; i < rounds; ++i) {
        // Sparks start with the car's velocity and spread to both sides, but vertically only
        // upward.
        const Vector3 trail{v.x + fxRandomSigned() * 0.02f, v.y + fxRandomFloat() * 0.04f,
                            v.z + fxRandomSigned() * 0.02f};
        if (std::fabs(car->speedMph) < 60.0f)
            spriteTrailSparkEmit(&at, &trail, 0.004f + fxRandomFloat() * 0.004f, 0.0f, 1, sparkColour);
        const Vector3 spark{v.x + fxRandomSigned() * 0.012f, v.y + fxRandomFloat() * 0.03f,
                            v.z + fxRandomSigned() * 0.015f};
        spriteSparkEmit(&at, &spark, 0.005f + fxRandomFloat() * 0.005f, 0.0f, 1);
    }
}

void carUpdateEngineRock(CarData* car)
{
    // A change of 7 revs since lastRevs already reaches the clamp. From rest that moves the filter
    // by 0.14, then by 0.112: the roll follows the filter's step, so a steady climb in revs rocks
    // the body less and less.
    const float d = std::clamp((car->revs - car->lastRevs) * 0.1f, -0.7f, 0.7f);
    const float change = (d - car->revChangeFilter) * 0.2f;
    car->revChangeFilter += change;
    car->rollRate += (1.0f - carTyreSquash(car)) * (car->carClass == classFunnyCar ? 0.5f : 0.1f) * change * 0.06f;
    // Both numbers are drawn every frame, so the kick never moves the draws
    // that follow it.
    const float u = randomPoolFloat(damageTag);
    const float kick = randomPoolFloat(damageTag);
    if (u > 0.07f) {
        // carClutch gives its own lock-up jolt only while this flag is 0. The kick below grows up
        // to 40 mph and fades to nothing when the rear spin reaches 100.
        car->lockUpJolt = 1;
        car->bodyPitchRate += kick * (car->carClass == classTopFuel ? 0.0018f : 0.0015f) *
                              (1.0f - std::min(std::fabs(car->rearSpinCopy) * 0.01f, 1.0f)) *
                              std::min(std::fabs(car->speedMph) * 0.025f, 1.0f);
    }
}
