/*
 * Builds one filtered line query against the world, keeps the nearest hit and copies its point,
 * normal and, on request, the triangle's corners to the caller.
 */
#include "objects/fx/fx_collision.h"

#include "objects/level.h"

bool fxLineHitWorld(const Vector3& from, const Vector3& to, Vector3* hit, Vector3* normal, Vector3* triangle)
{
    if (from.x == to.x && from.y == to.y && from.z == to.z)
        return false;
    float best = 1.0f;
    FilteredQuery query{};
    query.world = collisionWorld ? collisionWorld : levelWorld;
    query.query.line = CollisionLine{from, to};
    query.query.type = collisionQueryLine;
    query.sources = collideSourceStatic | collideSourceAtomics;
    query.filter = collideFilterNearer;
    query.filterData = &best;
    // The outputs are written only on a hit, so a caller must not read them after false.
    if (!collideFiltered(&query))
        return false;
    *hit = query.hitPoint;
    *normal = query.triangle.normal;
    if (triangle) {
        for (int k = 0; k < 3; ++k)
            triangle[k] = query.corners[k];
    }
    return true;
}
