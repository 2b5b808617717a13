// The exhaust of a fuel car's eight cylinders: flames, smoke and the heat
// shimmer of the firing ones, a small flame at the header of a misfiring one.
#pragma once

struct CarData;

void carExhaustEffects(CarData* car);
