// The computer driver, the wheel's force feedback and the spectator cameras.
// The driver is a narrow stand-in: it works through the staging phases by the
// phase table (brake and throttle levels, gears, the line lock), launches on
// the tree by its launch skill, holds full throttle down the strip (a Pro
// Stock shifts at its computer shift points) and brakes after the finish. It
// does not steer, lift against wheelspin or take the turn-off road.
#pragma once

struct CarData;

void carComputerDriver(CarData* car);
void carSpectatorCameras(CarData* car);
