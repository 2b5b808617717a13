// Body pitch, roll, height and tyre shake, and the placement of the parts on
// the body. The car's frame is the physics pose (yaw, the wheelie's pitch,
// the rear wheels on the ground); the body model (part slot 0) shows it
// rolled by the roll spring and pitched by the pitch spring, and every other
// part sits on the car's frame by its own rule.
#pragma once

#include <cstdint>

#include "engine/core/matrix.h"

struct CarData;

// The body on its rear wheels: the physics height, and the shown height with
// the pitch and the roll's pitch.
void carBodyHeight(CarData* car);
void carBodyRoll(CarData* car);
// The body and suspension step: with the body flag the body branch (height,
// roll, pitch spring, tyre shake), then the parts on the body.
void carBodyUpdate(CarData* car, bool bodyFlag);
// The engine rock, the roll and the body branch, without the parts.
void carSuspensionStep(CarData* car);
// A crashed car: its pose from its crash body.
void carCrashedBodyStep(CarData* car);
// Puts every part where the body carries it.
void carPartsFollow(CarData* car);
// The pitch limit of the body: by class (a Pro Stock's by its wheelie bar),
// shrinking as the tyres squash.
float carPitchLimit(const CarData* car);
// The pitch spring over one frame: whole sub-steps of the frame ratio, the
// last one weighted by what is left.
void carPitchSpring(CarData* car, float target, float damping, float limit, float frameRatio);
// The pose the body model shows.
Matrix carShownBodyPose(const CarData* car);
