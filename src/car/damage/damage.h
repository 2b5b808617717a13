// Damage, running costs, the parachute and the exhaust effects. Narrow
// stand-ins: damage is counted per part, the chute only sets its flag.
#pragma once

#include <cstdint>

struct CarData;

void carAddPartDamage(CarData* car, std::int32_t part);
void carAddPartDamageSmall(CarData* car, std::int32_t part);
void carAddFuelCost(CarData* car, float fuelUsed);
void carDeployChute(CarData* car);
// Takes the chute back in: its object gone, the chute parts on their lists.
void carChuteReset(CarData* car);
void carExhaustEffects(CarData* car);
void carEngineRockStep(CarData* car);
