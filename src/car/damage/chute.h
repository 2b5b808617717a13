// The parachute: its deployment (it fails one time in 128 and then stays
// packed for the run), its strings drawn as strips of points from the pack
// to the canopies, and the flight of the two canopies behind the car.
#pragma once

#include <cstdint>

struct CarData;
struct GenObject;

constexpr std::int32_t chuteStringPoints = 5;

void carDeployChute(CarData* car);
// Takes the chute back in: strings gone, the chute parts on their lists.
void carChuteReset(CarData* car);
// The update handler of the string pool.
void chuteStringSparkCode(GenObject* pool);
// One string from the pack to a canopy at an offset of the canopy's extents.
void chuteAddString(CarData* car, GenObject* pool, std::int32_t packSlot, std::int32_t canopySlot, float dx,
                    float dy);
// The canopies' flight, from the body step while the chute is out.
void carCanopyFlight(CarData* car);
