// Wheels, tyres and yaw: the front and rear grip budgets, the lateral force
// of a tyre by its slip angle, the yaw step that turns the car about a pivot
// between its axles and keeps the velocity on its heading, the groove bonus
// of the rubber laid down in the lane, the tyre squash, and the rear wheel
// spin with its skid sound.
#pragma once

struct CarData;

void carWheelsUpdate(CarData* car);
float carFrontGrip(CarData* car);
// Also stores the tyre pressure's place in the class's range.
float carRearGrip(CarData* car);
// The unit lateral force (-1 to 1) of a slip angle in radians, signed by the
// cross term; the cosine is not used.
float tyreLateralForce(float slipAngle, float cross, float cosine);
// 0 to 0.03 where the rear tyre runs in its own rubber.
float carTyreGroove(const CarData* car);
void carTyreSkidSound(CarData* car, float force);
// The skid loop's pitch for a speed: 3000 standing, 4400 at most.
float carSkidPitch(float speedMph);
