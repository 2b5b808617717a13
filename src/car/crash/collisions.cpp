#include "car/crash/collisions.h"

bool carWallCollisions(CarData*)
{
    return false;
}

void carCarCollisions(CarData*) {}
