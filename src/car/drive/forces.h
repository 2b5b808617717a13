// The forces along the strip, from the force table: drag, rolling resistance,
// wing down-force, the chute and the brakes; the wheel contact step (axle
// loads, contact flags, grip strip, grip loss); and the drive step, in which
// the clutch settles the engine against the wheels, the rear tyres' grip caps
// the drive force and the excess spins them up.
#pragma once

struct CarData;

// Drag, rolling resistance, down-force, the chute's drag and the brakes of
// this frame, in newtons, into the car's force fields.
void carResistanceForces(CarData* car);
// Axle loads (kg) with weight transfer and down-force; front-wheels-up,
// front-wheels-light and rear contact from the wheels' heights; the grip strip
// under the car; each rear wheel's grip loss off the prepared surface; the
// extra yaw torque of the traction split.
void carWheelContactStep(CarData* car);
// The rear tyres' grip in newtons: static, and while they spin.
float carTractionLimit(const CarData* car, bool spinning);
// The clutch torque, the traction limit and the wheelspin, the drive impulse
// and the resistances against the motion, and the revs.
void carDriveStep(CarData* car);
// A fully engaged clutch that has pulled the engine to the wheels' speed
// locks the revs to the wheels, and keeps them there while it stays engaged.
void carClutchLockUp(CarData* car);
// The rear wheels' turn this step, their spin included.
void carRearWheelTurn(CarData* car);
