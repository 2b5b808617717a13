#include "car/crash/crash.h"

#include "app/random_pool.h"
#include "car/car_data.h"

void carBreakApart(std::int32_t) {}

void carBlowEngine(CarData* car)
{
    if (car->engineBlown)
        return;
    car->engineBlown = (randomPoolInt() & 1) ? 2 : 1;
    car->rumblePulse = 0.6f + 0.4f * randomPoolFloat("crash");
}

void carBlowOffBody(CarData*) {}

void carCrashDamageMapping(CarData*) {}

bool carCrashActive(const CarData*)
{
    return false;
}

void carThrowDebris(CarData*, GenObject*, float, float) {}
