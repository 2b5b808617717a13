#include "car/effects/car_effects.h"

#include <cmath>

#include "car/car_data.h"
#include "car/step/car_object.h"

int carGrooveIndex(float z)
{
    // Entry trunc(z x 10) + 10 for z from -1.0 to 2.9; anything else misses.
    const float scaled = z * 10.0f;
    if (!(scaled > -11.0f && scaled < 31.0f))
        return -1;
    const int index = static_cast<int>(scaled) + 10;
    return index >= 0 && index < carGrooveEntries ? index : -1;
}

void carEmitEffects(CarData* car)
{
    if (!car->wheelspin || car->crashed)
        return;
    const Vector3 wheel = carPartPosition(car, carPartRearWheel);
    const int index = carGrooveIndex(wheel.z);
    if (index >= 0)
        car->grooveX[index] = wheel.x;
}

void carSmokeAndFire(CarData*, float) {}

void carWaterSpray(CarData*, bool) {}
