/*
 * Builds one car record for a lane, clamps its count and has carStep update it.
 */
#include "car/data/record.h"

#include "kit/words.h"

int carLanes = 2;

void carHonk(int lane)
{
    CarRecord car{lane, 0};
    car.carLanes = kitClamp(lane);
    carStep(&car);
}
