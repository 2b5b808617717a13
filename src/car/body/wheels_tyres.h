// Wheels, tyres and yaw. The rear wheel spin integrator with its skid sound is
// built; the yaw step is a narrow stand-in that keeps the car on its heading.
#pragma once

struct CarData;

void carWheelsUpdate(CarData* car);
void carTyreSkidSound(CarData* car, float force);
