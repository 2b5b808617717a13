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
// The kind of device each player drives with, per lane (lane 1 the second
// player), as the wheel forces find the controllers: the rumble follows it.
constexpr std::int32_t padKindGamepad = 0;    // a gamepad with force feedback
constexpr std::int32_t padKindJoystick = 1;   // a joystick with force feedback
constexpr std::int32_t padKindNoRumble = 2;   // the keyboard, or a controller without force feedback
constexpr std::int32_t padKindWheel = 4;      // a steering wheel with force feedback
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
float carAccelerationG(const CarData* car);
float carHeadingAngle(const CarData* car);
void carRumbleAndShake(CarData* car);
// Signed: the forward speed x 10 x 60 x 2.237.
float carSpeedMph(const CarData* car);
