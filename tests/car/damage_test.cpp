/*
 * Checks what a run costs and what the car trails behind it: repair charges for each part, the
 * fuel bill, the chute with its strings, the exhaust, and the clearing of a crash. Charges go both
 * to a row of partDamage, or to runningCost, and to totalDamage, and the cases check that these
 * agree. The random amounts come from a shared pool whose cursor moves with each draw. Several
 * cases watch that cursor, because a replay or another display setting must not shift the car's
 * later draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kit/common/random_pool.h"
#include "car/car_data.h"
#include "car/crash/crash.h"
#include "car/damage/chute.h"
#include "car/damage/damage.h"
#include "car/damage/exhaust.h"
#include "car/race.h"
#include "car/step/car_object.h"
#include "sound/sound.h"
#include "car_test_support.h"
#include "objects/fx/fx_context.h"
#include "objects/objects.h"

namespace {

using DamageTest = CarTest;

TEST_F(DamageTest, RepairAmountsStayWithinEachPartsMaximum)
{
    // The last number is the damage already on the part, as an amount and not a fraction. The high
    // ones leave little room, so the new charge has to be cut to fit.
    struct Case {
        std::int32_t part;
        bool large;
        float already;  // of the part's maximum
    } const cases[] = {{11, true, 0.0f}, {11, false, 0.0f}, {5, true, 30000.0f - 300.0f}, {5, false, 30000.0f - 300.0f},
                       {10, true, 1000.0f}, {15, false, 4999.5f}};
    for (const Case& c : cases) {
        CarData* car = makeCar(0, classTopFuel);
        const float maximum = carPartDamageMaximum[c.part];
        car->partDamage[c.part] = c.already;
        // The total starts at zero although the part may not, so afterwards it equals what this
        // one call added.
        car->totalDamage = 0.0f;
        if (c.large)
            carAddPartDamage(car, c.part);
        else
            carAddPartDamageSmall(car, c.part);
        const float added = car->partDamage[c.part] - c.already;
        EXPECT_GE(added, 0.0f);
        EXPECT_LE(car->partDamage[c.part], maximum) << c.part;
        EXPECT_LE(added, maximum - c.already);
        EXPECT_FLOAT_EQ(car->totalDamage, added);
        // The range is checked only from zero, since a nearly full part cuts the charge short. A
        // large charge is 10 to 100 percent of the maximum and a small one 5 to 15. The large
        // lower limit gives way by 1 for whole amounts: a tenth of 1005 is charged as 100.
        if (c.already == 0.0f) {
            EXPECT_GE(added, maximum * (c.large ? 0.1f : 0.05f) - (c.large ? 1.0f : 0.0f));
            EXPECT_LE(added, maximum * (c.large ? 1.0f : 0.15f));
        }
        if (c.large) {
            EXPECT_EQ(added, std::trunc(added)) << "a large amount is whole";
        }
        carDestroyLane(0);
    }
    EXPECT_STREQ(carPartDamageNames[16], "General Expenses");
    EXPECT_STREQ(carPartDamageNames[9], "Rear Wing FrameWork");
}

TEST_F(DamageTest, ReplayAddsNothingButKeepsTheDrawsInStep)
{
    CarData* car = makeCar(0, classTopFuel);
    // The cursor points into the pool of the current channel, so comparing it later shows whether
    // anything was drawn.
    const float* cursor = randomPool.floatCursor[randomPool.floatChannel];
    replayPlaying = 1;
    carAddPartDamage(car, 3);
    carAddPartDamageSmall(car, 3);
    // Part 99 is outside the table and must not be charged either.
    carAddPartDamage(car, 99);
    replayPlaying = 0;
    EXPECT_EQ(car->partDamage[3], 0.0f);
    EXPECT_EQ(car->totalDamage, 0.0f);
    // The amounts are dropped but the draws still happen; without them each later random value in
    // the replay would differ from the recorded run.
    EXPECT_NE(randomPool.floatCursor[randomPool.floatChannel], cursor);
    carAddPartDamage(nullptr, 3);
}

TEST_F(DamageTest, RunningCostStartsAtAThousandAndStopsAtThreeThousand)
{
    CarData* car = makeCar(0, classTopFuel);
    carResetDamage(car);
    carAddFuelCost(car, 0.01f);
    // The first charge brings in the base of 1000, and the fuel adds 0.01 x 0.028571429 x 2000,
    // about 0.57.
    EXPECT_NEAR(car->runningCost, 1000.0f + 0.01f * 0.028571429f * 2000.0f, 1e-3f);
    // Each call is worth about 28.57, so the limit is reached after some 70 of them and the rest
    // must add nothing.
    for (std::int32_t i = 0; i < 1000; ++i)
        carAddFuelCost(car, 0.5f);
    EXPECT_FLOAT_EQ(car->runningCost, 3000.0f);
    EXPECT_FLOAT_EQ(car->totalDamage, 3000.0f);
    // A NaN flow would spoil the sum for good, so it has to leave the cost unchanged.
    carAddFuelCost(car, std::nanf(""));
    EXPECT_FLOAT_EQ(car->runningCost, 3000.0f);
    carResetDamage(car);
    EXPECT_EQ(car->runningCost, 0.0f);
    EXPECT_EQ(car->totalDamage, 0.0f);
}

TEST_F(DamageTest, ChuteWithoutPartsIsOutWithoutStringsOrSound)
{
    CarData* car = makeCar(0, classTopFuel);
    carDeployChute(car);
    // One deployment in 128 fails; the first draw of a fresh pool does not.
    EXPECT_EQ(car->chuteOut, 1);
    EXPECT_EQ(car->chuteStrings, nullptr);
    EXPECT_EQ(soundOneShotRequests, nullptr);
    car->chuteFailed = 1;
    car->chuteOut = 0;
    carDeployChute(car);
    EXPECT_EQ(car->chuteOut, 0) << "a failed chute stays packed for the run";
}

TEST_F(DamageTest, ChuteStringsRunFromThePackToBothCanopies)
{
    CarData* car = makeCar(0, classTopFuel);
    // The three slots from the pack onwards hold the pack and its two canopies; with them in place
    // the deployment makes strings, unlike in the test above.
    for (std::int32_t slot = carPartChutePack; slot <= carPartChutePack + 2; ++slot) {
        GenObject* part = objectCreate(&car->body.position, -1, 5, nullptr);
        part->radius = 0.1f;
        part->box.max = Vector3{0.1f, 0.1f, 0.05f};
        car->parts[slot] = part;
    }
    carDeployChute(car);
    ASSERT_NE(car->chuteStrings, nullptr);
    // There are eight strings of chuteStringPoints each, stored one after another, so the first
    // string fills the slots from 0 to chuteStringPoints - 1.
    EXPECT_EQ(car->chuteStrings->slotsUsed, 8 * chuteStringPoints);
    car->velocity = Vector3{0.0f, 0.0f, 0.1f};
    // The car and its pack are moved by hand, then the canopies, then the strings. The strings
    // come last so that their ends match the canopy's place in the same frame.
    for (std::int32_t frame = 0; frame < 60; ++frame) {
        car->body.position.z += car->velocity.z;
        car->parts[carPartChutePack]->position = car->body.position;
        carCanopyFlight(car);
        chuteStringSparkCode(car->chuteStrings);
    }
    const GenObject* canopy = car->parts[17];
    const float behind = car->parts[carPartChutePack]->position.z - canopy->position.z;
    EXPECT_GT(behind, 0.0f) << "the canopy trails the car";
    // The string is 0.45 long, and the extra 0.02 is tolerance.
    EXPECT_LE(behind, 0.45f + 0.02f) << "on its string";
    EXPECT_GE(canopy->position.y, 0.006f);
    // The first and last points of a string sit at the pack and the canopy.
    const ObjectSlot* string = car->chuteStrings->slots;
    EXPECT_FLOAT_EQ(string[0].position.z, car->parts[carPartChutePack]->position.z);
    EXPECT_NEAR(string[chuteStringPoints - 1].position.z, canopy->position.z - 0.03f, 1e-5f);
    carChuteReset(car);
    EXPECT_EQ(car->chuteOut, 0);
    EXPECT_EQ(car->chuteStrings, nullptr);
}

TEST_F(DamageTest, ExhaustDrawsTheSameWhateverTheDensity)
{
    // The density decides what is drawn on screen, never how far the car's
    // stream moves.
    const float* after[2] = {};
    const float densities[2] = {0.0f, 100.0f};
    for (std::int32_t i = 0; i < 2; ++i) {
        // Both rounds start from the same pool state and differ only in density, and each must use
        // 10 draws over its 10 frames.
        randomPoolReset(1);
        CarData* car = makeCar(0, classTopFuel);
        car->revs = 8000.0f;
        car->throttle = 100.0f;
        effectsDensity = densities[i];
        const float* start = randomPool.floatCursor[randomPool.floatChannel];
        for (std::int32_t frame = 0; frame < 10; ++frame)
            carExhaustEffects(car);
        after[i] = randomPool.floatCursor[randomPool.floatChannel];
        EXPECT_EQ(after[i] - start, 10);
        carDestroyLane(0);
    }
    effectsDensity = 100.0f;
}

TEST_F(DamageTest, ClearingTheCrashTakesEveryBodyAway)
{
    CarData* car = makeCar(0, classTopFuel);
    GenObject* wheel = objectCreate(&car->body.position, -1, 5, nullptr);
    wheel->box.max = Vector3{0.02f, 0.03f, 0.03f};
    wheel->box.min = Vector3{-0.02f, -0.03f, -0.03f};
    car->parts[carPartRearWheel] = wheel;
    carCrashStart(car, Vector3{}, Vector3{});
    // One body belongs to the car and one to the wheel, which was put on before the crash started.
    EXPECT_EQ(objectStateCounts[8], 2);
    EXPECT_TRUE(car->crashed);
    carClearCrash(car);
    objectReclaimDead();
    EXPECT_EQ(objectStateCounts[8], 0);
    EXPECT_EQ(car->crashObject, nullptr);
    EXPECT_FALSE(car->crashed);
    // The car lets go of the wheel before it is destroyed, so no pointer to a dead object stays
    // behind in parts.
    car->parts[carPartRearWheel] = nullptr;
    objectDestroy(wheel);
}

}  // namespace
