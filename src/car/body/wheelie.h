// The wheelie (the body's pitch about the rear axle, the wheelie bar and the
// flip that ends in a crash), the split of traction between the two rear
// tyres by where they run in the lane's rubbered groove and the steering pull
// it gives, the traction percentages of the dashboard, the gear's top-speed
// factor and the wheel angles.
#pragma once

#include <cstdint>

struct CarData;

void carSpinFrontWheels(CarData* car);
void carSpinRearWheels(CarData* car);
void carWheelieStep(CarData* car);
// The grip offset of one rear wheel (slot 12 or 13) by its place in the groove.
float carGrooveGrip(const CarData* car, std::int32_t wheel);
// The pull factor between the rear tyres, -1 to 1.
float carTractionSplit(CarData* car);
void carTractionPercent(CarData* car);
void carSteeringPull(CarData* car, float force);
