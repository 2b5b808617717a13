// The car object: its creation with the record and the 29 part objects, the
// resets of a run, a lane and the race, and the per-frame step that runs the
// whole drag-racing step of a car in a fixed order.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct CarData;
struct GenObject;

// Builds the lane's car object, its record and its part objects; the body
// part, or null when the car object cannot be created (the lane stays empty).
GenObject* carCreate(std::int32_t lane, bool leftLane, bool computerDriven, std::int32_t playerIndex);
// Destroys the lane's car and its parts and empties the lane.
void carDestroyLane(std::int32_t lane);
// A lane made ready for a new car: its state cleared, no part definitions.
void carLaneEmpty(std::int32_t lane);
// Both lanes emptied once the level's objects are gone.
void carPartBuffersFree();
// The set-ups of both lanes once both cars exist: the player's tuning, the
// computer's tuning, the parts centred on the body and the engine curve.
void carLanesSetUp();

void carResetForRun(CarData* car);
void carLaneReset(CarData* car);
void raceResetAll();
void raceResetLane(std::int32_t lane);
// The car's stabiliser: body pitch and roll, yaw and spin at rest.
void carStabiliserReset(CarData* car);

void carObjCode(GenObject* object);
void carIntegrate(GenObject* object, CarData* car);
// The chute button (the remote car of an online race: its arriving chute flag).
void carParachuteStep(CarData* car);
// A human car's throttle from a key before the green (the pedal's passes as
// it is).
float carDigitalThrottle(const CarData* car, float throttle);
