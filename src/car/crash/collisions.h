// Walls, the run-off and the other car: the run-off slows a car and crashes
// a fast one, line probes ahead of the front wheels, behind the rear wheels
// and along the sides find the walls, which bounce the car back or crash it
// and end its run; two overlapping cars push apart, touching ends both runs
// and a fast meeting crashes both.
#pragma once

#include <cstdint>

struct CarData;
struct GenObject;

// The run-off begins here; the levels without one stop the car instead.
constexpr float trackRunOffStart = 83.89056f;
// A car never sinks below this.
constexpr float trackLowestBody = -4.8158402f;

// 1 when a wall moved the car this frame (or the floor caught it), else 0.
std::int32_t carCollideWalls(CarData* car);
void carRunOffDust(CarData* car);
// This car against the other lane's; returns 0.
std::int32_t carCollideCars(GenObject* object, CarData* car);
// The car's box for the car-to-car test, from its class's geometry.
void carSetCollisionBox(CarData* car);
