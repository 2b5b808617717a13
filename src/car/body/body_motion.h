// Body pitch, roll, height and tyre shake, and the placement of the parts on
// the body. Narrow stand-ins: the body rides level and every part sits rigidly
// at its offset.
#pragma once

struct CarData;

void carSuspensionStep(CarData* car);
// The body step of a crashed car, without the suspension.
void carCrashedBodyStep(CarData* car);
// Puts every part object where the body carries it.
void carPartsFollow(CarData* car);
