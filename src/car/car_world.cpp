/*
 * Sends ground height and line tests through two replaceable function pointers. Without a ground
 * query the height is 0; without a line query or either end point nothing is hit. carWorldUseLevel
 * restores the level's pair.
 */
#include "car/car_world.h"

#include "objects/fx/ground_probes.h"
#include "objects/collision/world_collision.h"

namespace {

bool levelLineQuery(const Vector3* start, Vector3* end)
{
    return collideLineWorld(start, end) != nullptr;
}

}  // namespace

CarGroundQuery carGroundQuery = groundHeightAt;
CarLineQuery carLineQuery = levelLineQuery;

float carGroundHeight(const Vector3* point)
{
    return carGroundQuery ? carGroundQuery(point) : 0.0f;
}

bool carLineHitsWorld(const Vector3* start, Vector3* end)
{
    return carLineQuery && start && end && carLineQuery(start, end);
}

void carWorldUseLevel()
{
    carGroundQuery = groundHeightAt;
    carLineQuery = levelLineQuery;
}
