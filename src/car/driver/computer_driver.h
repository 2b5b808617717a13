// The computer driver: it drives a car through the same control record a
// player's pad fills, from the race phase, the car's place and the track's
// measurements (steering back to the lane line, the crawl speeds of staging,
// the launch on the tree by its launch skill, lifts against wheel spin, the
// Pro Stock shifts, the parachute, the brakes and the turn-off road after the
// finish). Beside it the track measurements of the reset, the spectator
// cameras of replays and computer-only races, and the race-board queries.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct PadState;

struct CarData;
struct GenObject;

// The turn-off road measured at the reset (the lane's half-width, the run-off
// end and the back wall are the car record's track globals).
extern std::int32_t trackTurnOffFound;
extern Vector3 trackTurnOffPoint;

void carComputerDriver(CarData* car);
// Launch, throttle and shifts of a running computer car; distance is the
// front wheel's from the start line.
void carComputerThrottle(CarData* car, PadState* controls, float distance);
void carMeasureTrack();
void carFindTurnOff();

// While set, the spectator step leaves the cameras as they are.
extern std::int32_t carCameraChangeLocked;
void carSpectatorCameras(CarData* car);
// 1 when the car has left the strip sideways.
std::int32_t carIsOutsideStrip(const CarData* car);
// The car record a camera object follows, or null.
CarData* cameraTargetCar(const GenObject* camera);
// The order of two cars on the race board (1, 0 or -1).
std::int32_t carRaceOrder(const CarData* a, const CarData* b);
