// Car smoke, flames and skid marks: the smoke of a blown engine, the flames
// of a failing one, the tyre smoke of burnouts and wheelspin, the black marks
// behind spinning rear tyres and the groove record of where the tyres ran,
// which the traction split reads.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct CarData;
struct GenObject;

// The skid-mark decals; made on the first mark of a level.
extern GenObject* skidMarkPool;
constexpr std::int32_t skidMarkCapacity = 600;

void carEmitEffects(CarData* car);
void carSmokeAndFire(CarData* car, float strength);
// Four drops of water-box spray at the rear or front wheel.
void carWaterSpray(CarData* car, bool rear);
// The groove entry of a z (one per tenth of a unit from -1.0 to 2.9); -1
// outside the table.
int carGrooveIndex(float z);
// A mark quad between four corners, its alpha held to 127.
void skidMarkAdd(const Vector3 corners[4], std::uint32_t colour);
