// The steering wheel's forces from the car, once per game frame: a spring and
// a damper that follow the speed, a side force from the steering load, jolts
// for impacts and a vibration.
#pragma once

#include <cstdint>

#include "kit/input/wheel_ff.h"

extern WheelWrapper* wheelWrapper;
extern std::int32_t wheelPresent[wheelChannelCount];
extern std::int32_t wheelPresentBefore[wheelChannelCount];
// Frames during which a wheel keeps its resting forces whatever the car does.
extern std::int32_t wheelHoldCounter;
extern float wheelLastImpact[wheelChannelCount];
extern std::int32_t wheelLastImpactTime[wheelChannelCount];  // car clock, milliseconds

// Creates the wrapper for the main window and gives each wheel found its
// resting forces. False when the wrapper cannot be made.
bool wheelInit(HWND window = nullptr);
bool wheelIsPresent(std::int32_t channel);
// A gamepad rumbles with its player's pad and takes no car forces; any other
// controller on the channel (a wheel, a joystick) takes them.
bool wheelIsGamepad(std::int32_t channel);
// The resting spring and damper, and the hold of 360 frames; only while no
// hold is running.
void wheelResetForces(std::int32_t channel);
// One channel's forces from its pull side's car values (channel n, side n),
// once a frame for each channel, channel 0 first; a gamepad's motors play
// its player's pad rumble instead (pad n). A controller that comes or goes
// sets the players' device kinds again.
void wheelUpdateForces(std::int32_t channel);
