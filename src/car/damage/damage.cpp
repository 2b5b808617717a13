#include "car/damage/damage.h"

#include "car/car_data.h"
#include "objects/objects.h"

namespace {

bool validPart(std::int32_t part)
{
    return part >= 0 && part < 16;
}

}  // namespace

void carAddPartDamage(CarData* car, std::int32_t part)
{
    if (validPart(part))
        car->partDamage[part] += 1.0f;
}

void carAddPartDamageSmall(CarData* car, std::int32_t part)
{
    if (validPart(part))
        car->partDamage[part] += 0.1f;
}

void carAddFuelCost(CarData*, float) {}

void carDeployChute(CarData* car)
{
    car->chuteOut = 1;
}

void carChuteReset(CarData* car)
{
    car->chuteOut = 0;
    car->chuteRequested = 0;
    objectSetRenderList(car->parts[17], 1);
    objectSetRenderList(car->parts[18], 1);
    objectSetRenderList(car->parts[carPartChutePack], 2);
}

void carExhaustEffects(CarData*) {}

void carEngineRockStep(CarData*) {}
