#include "car/car_world.h"

#include "objects/collision/ground_probes.h"

namespace {

// The level's line test is not linked in yet: nothing is hit.
bool levelLineQuery(const Vector3*, Vector3*)
{
    return false;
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
