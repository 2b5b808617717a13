#pragma once

#include "car/show/show.h"

struct CarRecord {
    int lane;
    int carLanes;  // a field named like a global
};
extern int carLanes;
void carHonk(int lane);
// Declared with the record, defined by the step above it.
void carStep(CarRecord* car);
