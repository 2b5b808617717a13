// What the car asks of the world it drives in: the ground's height under a
// point and whether a line meets anything. The level's collision world
// answers by default; the race harness puts its flat strip in.
#pragma once

#include "engine/core/vector.h"

using CarGroundQuery = float (*)(const Vector3* point);
// True on a hit, with end moved to the hit point.
using CarLineQuery = bool (*)(const Vector3* start, Vector3* end);

extern CarGroundQuery carGroundQuery;
extern CarLineQuery carLineQuery;

float carGroundHeight(const Vector3* point);
bool carLineHitsWorld(const Vector3* start, Vector3* end);
// Back to the level's world.
void carWorldUseLevel();
