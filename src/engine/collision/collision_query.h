// Collision queries: which static triangles of a world, which atomics of a
// world (by their world bounding spheres) and which triangles of one atomic
// meet a line, a point, a sphere, a box or an atomic's world bounding
// sphere. Each hit is handed to a callback in walk order; a callback that
// returns null ends the query. Queries allocate nothing.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct SceneWorld;
struct WorldSector;
struct Atomic;

constexpr std::int32_t collisionQueryLine = 1;
constexpr std::int32_t collisionQueryPoint = 2;
constexpr std::int32_t collisionQuerySphere = 3;
constexpr std::int32_t collisionQueryBox = 4;
constexpr std::int32_t collisionQueryAtomic = 5;

struct CollisionLine {
    Vector3 start;
    Vector3 end;
};

struct CollisionQuery {
    union {
        CollisionLine line;
        Vector3 point;
        BoundingSphere sphere;
        BoundingBox box;  // maximum corner first
        Atomic* atomic;
    };
    std::int32_t type;
};

// Valid only during the callback.
struct CollisionTriangle {
    Vector3 normal;  // unit (P2 - P1) x (P3 - P1)
    Vector3 point;   // P1
    std::int32_t index;  // in the sector's or geometry's triangle list
    const Vector3* vertices[3];
};

// Each returns the item to go on, null to stop the query.
using CollisionWorldTriangleCallback = CollisionTriangle* (*)(CollisionQuery* query, WorldSector* sector,
                                                             CollisionTriangle* triangle, float distance,
                                                             void* data);
using CollisionWorldAtomicCallback = Atomic* (*)(CollisionQuery* query, WorldSector* sector, Atomic* atomic,
                                                 float distance, void* data);
using CollisionAtomicTriangleCallback = CollisionTriangle* (*)(CollisionQuery* query, CollisionTriangle* triangle,
                                                              float distance, void* data);

// Lines, spheres, boxes and atomics; points and other types report nothing.
// Line distances are the hit's parameter along the segment; sphere distances
// the centre's signed distance from the plane over the radius; boxes 0.
SceneWorld* collisionWorldTriangleQuery(SceneWorld* world, CollisionQuery* query,
                                        CollisionWorldTriangleCallback callback, void* data);
// Brings dirty frames up to date first; each atomic that has the collision
// test flag is reported at most once per query.
SceneWorld* collisionWorldAtomicQuery(SceneWorld* world, CollisionQuery* query, CollisionWorldAtomicCallback callback,
                                      void* data);
// Lines, spheres and atomics, in the geometry's model space.
Atomic* collisionAtomicTriangleQuery(Atomic* atomic, CollisionQuery* query, CollisionAtomicTriangleCallback callback,
                                     void* data);

// True when the sphere meets the triangle; the unit normal and the centre's
// signed distance from the plane are written once the plane is known.
bool collisionSphereTriangle(const BoundingSphere* sphere, const Vector3* p1, const Vector3* p2, const Vector3* p3,
                             Vector3* normal, float* distance);
// True when the triangle meets the box (maximum corner first).
bool collisionBoxTriangle(const BoundingBox* box, const Vector3* p1, const Vector3* p2, const Vector3* p3);
// The line test against one triangle: true with the hit's parameter along
// start -> start + delta. Triangles seen from behind, edge-on or degenerate
// are never hit.
bool collisionLineTriangle(const Vector3* start, const Vector3* delta, const Vector3* p1, const Vector3* p2,
                           const Vector3* p3, float* distance);
