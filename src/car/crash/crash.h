// Crash, break-apart and debris. Narrow stand-ins: a blow-up marks the engine
// blown and shakes the pad; no crash body is built, so a crash stops the car
// where it is.
#pragma once

#include <cstdint>

struct CarData;
struct GenObject;

// Builds the car's dormant crash object from the third frame of a run.
void carBreakApart(std::int32_t lane);
void carBlowEngine(CarData* car);
void carBlowOffBody(CarData* car);
// The crash block's contacts as part failures and damage.
void carCrashDamageMapping(CarData* car);
// True while the crash object's point bodies move.
bool carCrashActive(const CarData* car);
void carThrowDebris(CarData* car, GenObject* source, float spread, float speed);
