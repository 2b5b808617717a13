// The wheelie, the traction split between the rear tyres and the wheel
// angles. The gear's top-speed factor, the wheel angles, the traction
// percentages and the steering pull are built; the wheelie and the traction
// split are narrow stand-ins: the body stays level on its wheels and both
// rear tyres grip alike.
#pragma once

#include <cstdint>

struct CarData;

void carGearFactor(CarData* car);
void carSpinFrontWheels(CarData* car);
void carSpinRearWheels(CarData* car);
void carWheelieStep(CarData* car);
float carTractionSplit(CarData* car);
void carTractionPercent(CarData* car);
void carSteeringPull(CarData* car, float force);
