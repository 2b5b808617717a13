// Walls, run-off and car-to-car collisions. Narrow stand-ins: no wall or car
// is hit.
#pragma once

struct CarData;

// True when a wall moved the car.
bool carWallCollisions(CarData* car);
void carCarCollisions(CarData* car);
