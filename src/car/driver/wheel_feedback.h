// The steering wheel's force feedback: the car writes one table per pull side
// (centring, damping, shutdown and loose flags, the constant force from the
// steering and the yaw, the engine's shake, the jolts of impacts and the
// speed), and publishes it as the per-player values that the wheel forces of
// the application read.
#pragma once

#include <cstdint>

struct CarData;

// The kind of controller the wheel forces drive on each pull side (side n
// on wheel channel n): a wheel centres gently and passes on the engine's
// shake, a joystick's shorter throw takes a stiffer spring and more shake, a
// gamepad cannot be centred and only damps.
constexpr std::int32_t wheelKindWheel = 0;
constexpr std::int32_t wheelKindJoystick = 1;
constexpr std::int32_t wheelKindGamepad = 2;
extern std::int32_t carWheelKind[2];

// Lane 0 takes pull side 0 when a controller stands on wheel channel 0; lane
// 1 takes a wheel when the second player's device is a force-feedback wheel,
// on side 1 beside the first player's controller, else side 0.
void carAssignWheel(CarData* car);
void carWheelForceFeedback(CarData* car);
// The table of the pull side as the wheel forces' per-player values:
// the constant force is the steering load (full at 2500 either way), the
// speed the speed feel, the jolts the two impacts, the loose flag the
// slippery surface; shutdown turns the forces off, which gives the wheel its
// hard centring spring. Centring and damping are the least spring and damper
// the wheel forces give while the car is driven.
void carForceFeedbackPublish(std::int32_t side, bool controllable);
