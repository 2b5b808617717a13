// The car's crash: the bodies it breaks into (built dormant at the third frame
// of a run), the start of the crash, the engine blow-up, the body blow-off,
// the visible part failures, the crash's contacts as damage, and the debris
// pieces.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct CarData;
struct GenObject;

// The debris pieces' state list, and how many may fly at once.
constexpr std::int32_t debrisStateList = 10;
constexpr std::int32_t debrisLimit = 64;

// Builds the car's dormant crash bodies: the body's own and one for each
// part that has an object.
void carBreakApart(std::int32_t lane);
// The Funny Car and Pro Stock layouts of a crash object's points and links;
// nothing when the car has no crash object.
void carBuildCrashJoints(GenObject* crashObject, CarData* car);
void carCrashBodyParts(GenObject* crashObject, CarData* car);
// Starts the car's crash with a velocity and a spin (degrees per step about
// x, y and z); builds the bodies first when the run is younger than their
// frame.
void carCrashStart(CarData* car, const Vector3& velocity, const Vector3& spin);
void carBlowEngine(CarData* car);
// Once per car, Funny Car and Pro Stock: the shell flies off.
void carBlowOffBody(CarData* car);
// A part slot (0 to 15) breaks: it flies off with debris, once per part.
void carPartFailure(std::int32_t part, CarData* car);
// Debris pieces about a position, thinned by the particle amount option.
void debrisCreate(const Vector3& position, const Vector3& velocity, std::int32_t count, float spread, float speed,
                  CarData* car);
// Three pieces from a source object with the car's velocity.
void carThrowDebris(CarData* car, GenObject* source, float spread, float speed);
// The crash body's hard contacts as part failures and damage.
void carCrashDamageMapping(CarData* car);
// True while the car's crash body moves.
bool carCrashActive(const CarData* car);
// The car's pose and velocity from its crash body.
void carFollowCrashBody(CarData* car);
