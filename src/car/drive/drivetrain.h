// The drivetrain arithmetic: the engine curve of the tuning graph, the drive
// impulse with its launch modulation, the clutch (initial engagement, a
// rev-driven centrifugal term and a time curve since the launch), the fuel
// flow curve, the gear change, the signed forward speed, the acceleration in
// g, the turn of the direction of travel, and the pad rumble and camera shake.
#pragma once

#include <cstdint>

struct CarData;

// The camera shake that the in-car cameras read (modes 23 to 25).
extern float carCameraShakeX;
extern float carCameraShakeY;
// The pad device kind per lane: 0 a pad, 1 another pad, 2 no rumble, 4 a
// force-feedback wheel.
extern std::int32_t carPadDeviceKind[2];

float carEngineOutput(std::int32_t carClass, float sparkAdvance, float overdrive, float compressionRatio,
                      float revs);
void carApplyDriveForce(CarData* car, float force);
void carClutch(CarData* car);
// The engagement carClutch would give at other revs this frame, changing
// nothing: the drive step takes the clutch's clamp at the revs it solves for.
float carClutchEngagementAt(const CarData* car, float revs);
void carFuelFlow(CarData* car);
void carShiftGear(CarData* car, std::int32_t step);
float carForwardSpeed(const CarData* car);
float carAccelerationG(const CarData* car);
float carHeadingAngle(const CarData* car);
void carRumbleAndShake(CarData* car);
// Signed: the forward speed x 10 x 60 x 2.237.
float carSpeedMph(const CarData* car);
