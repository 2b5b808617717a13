// The race dashboard in the cockpit camera, the reset of the HUD at the
// start of a run and the HUD's small queries.
#pragma once

#include <cstdint>

struct CarData;

// Draws the car's dashboard on the current camera: only in the lane's
// cockpit camera (mode 23 following the car) while the car's body is on.
void raceDrawDashboard(CarData* car);
// The car reset's HUD reset: every sound stops and the lanes' line-up
// indicators start again from nothing. 0.
std::int32_t raceHudReset();
void raceDashboardReset(CarData* car);
// Outside split screen the car is registered with the HUD.
void carRegisterWithHud(CarData* car);
// The accelerator and brake of lane 0 are analog when player 0's action has
// an analog binding; a second-player car has no analog pedals.
bool carAccelIsAnalog(const CarData* car);
bool carBrakeIsAnalog(const CarData* car);
// The track name of a race level: day and night twins (levels 2k - 1 and
// 2k) share one name; "" for a level without a track.
const char* trackNameGet(std::int32_t levelId);
// True for the level ids 39 and 40, which the menus and the race set-up
// treat apart.
bool levelIdAtLeast39(std::int32_t levelId);
// The dashboard's needle angles (radians): the tachometer by revs, the brake
// gauge by the filtered brake (a fixed angle with the line-lock on).
float dashboardRevsAngle(float revs);
float dashboardBrakeAngle(const CarData* car);
