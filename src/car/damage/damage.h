// What a run costs and what it breaks: the repair amounts of the 16 parts
// and the fuel's running cost, which add up to the run's total; the flying
// debris pieces and the clearing of the crash bodies; the sparks of a part
// that scrapes the ground; the engine rock that twists the body when the
// revs change.
#pragma once

#include <cstdint>

struct CarData;
struct GenObject;

constexpr std::int32_t carDamageParts = 16;
// The "Engine" row of the repairs.
constexpr std::int32_t carDamageEngine = 11;
// The names the repair page shows: the 16 parts, then "General Expenses".
extern const char* const carPartDamageNames[carDamageParts + 1];
extern const float carPartDamageMaximum[carDamageParts];
constexpr float runningCostLimit = 3000.0f;

// A large and a small repair amount for part k (0 to 15); the car's random
// stream moves on even when nothing is added (a replay adds nothing).
void carAddPartDamage(CarData* car, std::int32_t part);
void carAddPartDamageSmall(CarData* car, std::int32_t part);
// The large amount for a draw u (0 to 1) already taken: no draw of its own.
void carAddPartDamageDrawn(CarData* car, std::int32_t part, float u);
// The running cost of the fuel burnt this frame.
void carAddFuelCost(CarData* car, float fuelUsed);
void carResetDamage(CarData* car);
// Destroys the crash bodies of the car and its parts; the car is whole again.
void carClearCrash(CarData* car);
void carScrapeSparks(CarData* car, std::int32_t rounds);
void carUpdateEngineRock(CarData* car);
