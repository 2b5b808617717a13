// Geometric questions asked of the level world: where a line first hits,
// where a moving sphere stops or slides to, which way the surfaces a sphere
// touches face, whether a point lies in an object's box. Every query makes
// two passes: the world's static triangles through the engine's collision
// plug-in, then the triangles of every collision-tested atomic through the
// walkers here, which keep a 32-entry cache of per-triangle bounding spheres
// (skinned geometry is re-skinned into world space at most once a frame).
// Answers come back through per-triangle callbacks; the small callbacks
// below turn that stream into what each caller needs.
//
// Main thread only. The queries keep their records in statics, so a triangle
// callback must not start another query of the same kind.
#pragma once

#include <cstdint>

#include "engine/collision/collision_query.h"
#include "engine/core/vector.h"

struct Atomic;
struct GenObject;
struct Geometry;
struct SceneWorld;
struct WorldSector;

// ---- the sphere cache ---------------------------------------------------------

constexpr std::int32_t collisionCacheEntries = 32;

struct TriangleSphereCacheEntry {
    const Geometry* key;  // null: free
    std::uint32_t stamp;  // the frame counter when last used
    // What the arrays were made for; an entry whose geometry no longer has
    // these is made again rather than read past its ends.
    std::int32_t triangleCount;
    std::int32_t vertexCount;
    std::int32_t boneCount;  // 0 for a rigid entry
    const Vector3* sourcePositions;
    BoundingSphere* spheres;  // one per triangle
    // Rigid: scratch for reported corners in world space. Skinned: every
    // vertex in world space, in bone-grouped order.
    Vector3* vertices;
    // Skinned only: the model positions in bone-grouped order, per bone its
    // first grouped vertex and count, and the triangles with their corners
    // renumbered into the grouped order (the fourth word unused).
    Vector3* modelVertices;
    std::int32_t (*boneRanges)[2];
    std::uint16_t (*groupedTriangles)[4];
};

extern TriangleSphereCacheEntry collisionCache[collisionCacheEntries];

// True with the entry's arrays, else false with every output null: at most
// 32 distinct geometries take part in one frame, and a failed allocation
// leaves the chosen entry as it was.
bool collisionCacheGetRigid(Atomic* atomic, BoundingSphere** spheres, Vector3** vertices);
bool collisionCacheGetSkinned(Atomic* atomic, BoundingSphere** spheres, Vector3** vertices,
                              std::uint16_t (**groupedTriangles)[4]);
// Frees the arrays of every used entry and marks it free (level unload).
void collisionCacheFreeAll();

// ---- the world queries ----------------------------------------------------------

// What the per-atomic callback passes on to the caller's triangle callback.
struct CollideCallbackPair {
    CollisionWorldTriangleCallback callback;
    void* data;
};

// The per-atomic callback of the atomic pass: skinned geometry to the
// skinned walker, the rest to the rigid one. Each walker reports world-space
// triangles with unit normals and returns the atomic, or null when the
// caller's callback stopped the walk.
Atomic* collideAtomicTriangles(CollisionQuery* query, WorldSector* sector, Atomic* atomic, float distance,
                               void* pair);
Atomic* collideAtomicTrianglesRigid(Atomic* atomic, CollisionQuery* query, WorldSector* sector,
                                    CollideCallbackPair* pair);
Atomic* collideAtomicTrianglesSkinned(Atomic* atomic, CollisionQuery* query, WorldSector* sector,
                                      CollideCallbackPair* pair);

// Runs the query over the level world's static triangles, then over its
// collision-tested atomics (stopping one pass does not skip the other); a
// line of no length runs nothing. Returns the pass-through word.
void* collideWorld(void* passThrough, CollisionQuery* query, CollisionWorldTriangleCallback callback, void* data);
// The same two passes over another world (the ground probes use the
// collision world); null runs nothing.
void collideWorldIn(SceneWorld* world, CollisionQuery* query, CollisionWorldTriangleCallback callback, void* data);

// The nearest hit of the segment on a triangle facing against it: the end
// is moved to the hit and a static copy of the triangle returned (its corner
// pointers lead to static copies too; valid until the next such query).
// Null and the end unchanged on a miss.
const CollisionTriangle* collideLineWorld(const Vector3* start, Vector3* end);
// The nearest hit of either facing; the hit point and a copy of the
// triangle (corners copied as well) when asked for.
bool collideLineNearest(void* passThrough, const Vector3* start, const Vector3* target, Vector3* hitPoint,
                        CollisionTriangle* triangle);

struct RayHit {
    std::int32_t hit;
    Vector3 point;
    Vector3 corners[3];
    float distance;  // from the origin to the point
};
// A ray of 1000 units along the direction, blind to the models of the
// objects on state list 43; on a miss only the hit flag is written.
void collideRayFromPoint(const Vector3* origin, const Vector3* direction, RayHit* out);
constexpr std::int32_t collideRayBlindList = 43;
constexpr float collideRayLength = 1000.0f;

// The sphere moved from start toward end: true with the end moved to the
// first contact. A zero move is false with the end unchanged.
bool collideSweptSphereWorld(const Vector3* start, Vector3* end, float radius);
// The same, sliding along what it meets (at most 32 contacts); the end
// becomes the final position; true when anything was hit.
bool collideSlideSphereWorld(const Vector3* start, Vector3* end, float radius);
constexpr std::int32_t collideSlideStepLimit = 32;
bool collideSphereTouches(const Vector3* centre, float radius);
// The number of distinct surface normals the sphere touches, their
// normalised sum written out (zero when none).
std::int32_t collideSphereNormal(Vector3* normal, const Vector3* centre, float radius);

// One step of a bouncing particle. Strip mode (mode non-zero) bounces off
// the floor y = 0 and the side walls x = +-0.877824; world mode off the
// level world. True when it bounced. A particle standing still stays put.
bool particleMoveBounce(Vector3* position, Vector3* velocity, float radius, float damping, std::int32_t mode);
constexpr float stripHalfWidth = 0.877824f;

// ---- the triangle callbacks and their records -----------------------------------

struct NearestHitRecord {
    float best;  // a fraction of the line
    CollisionTriangle* triangle;
};
// Keeps the nearest hit facing against the line (distance >= 0).
CollisionTriangle* collideNearestFrontHit(CollisionQuery* query, WorldSector* sector, CollisionTriangle* triangle,
                                          float distance, void* record);
// Keeps the nearest hit of either facing; the best distance is a static
// that collideLineNearest resets.
CollisionTriangle* collideNearestHitCopy(CollisionQuery* query, WorldSector* sector, CollisionTriangle* triangle,
                                         float distance, void* unused);
// Sets the 32-bit word to 1 and stops.
CollisionTriangle* collideAnyHit(CollisionQuery* query, WorldSector* sector, CollisionTriangle* triangle,
                                 float distance, void* flag);

struct NormalSumRecord {
    Vector3 sum;
    std::int32_t count;
};
CollisionTriangle* collideSumNormals(CollisionQuery* query, WorldSector* sector, CollisionTriangle* triangle,
                                     float distance, void* record);

struct SweptSphereRecord {
    Vector3 start;
    Vector3 direction;  // unit
    Vector3 normal;     // at the best contact
    float best;         // world units along the direction
    float radius;
    std::int32_t hit;
    const CollisionTriangle* last;
};
// Contacts earlier than 0.00021 behind the start are not taken.
constexpr float sweptContactSlack = -0.00021f;
CollisionTriangle* collideSweptSphereTriangle(CollisionQuery* query, WorldSector* sector,
                                              CollisionTriangle* triangle, float distance, void* record);

// ---- the filtered query ---------------------------------------------------------

// The filter's answers.
constexpr std::int32_t collideFilterIgnore = 0;
constexpr std::int32_t collideFilterAccept = 1;
constexpr std::int32_t collideFilterAcceptStop = 2;
using CollideFilter = std::int32_t (*)(CollisionQuery* query, WorldSector* sector, CollisionTriangle* triangle,
                                       float distance, void* data);

constexpr std::uint32_t collideSourceStatic = 0x1;
constexpr std::uint32_t collideSourceAtomics = 0x2;

struct FilteredQuery {
    SceneWorld* world;
    CollisionQuery query;
    std::uint32_t sources;
    CollideFilter filter;
    void* filterData;
    std::int32_t accepted;
    CollisionTriangle triangle;  // the last accepted, in world space
    Vector3 corners[3];          // what its corner pointers lead to
    Vector3 hitPoint;            // lines only
    Atomic* hitAtomic;           // null for a static triangle
    Atomic* atomic;              // being walked
    WorldSector* sector;
    float distance;
    std::int32_t stop;
};
// 1 when the filter accepted a triangle, else 0; a line also gets its hit
// point at the last accepted distance. A null world runs nothing.
std::int32_t collideFiltered(FilteredQuery* query);
CollisionTriangle* collideFilteredWorldTriangle(CollisionQuery* query, WorldSector* sector,
                                                CollisionTriangle* triangle, float distance, void* filtered);
Atomic* collideFilteredAtomic(CollisionQuery* query, WorldSector* sector, Atomic* atomic, float distance,
                              void* filtered);
CollisionTriangle* collideFilteredAtomicTriangle(CollisionQuery* query, CollisionTriangle* triangle, float distance,
                                                 void* filtered);
// Data: the best distance so far (a float); accepts what is nearer.
std::int32_t collideFilterNearer(CollisionQuery* query, WorldSector* sector, CollisionTriangle* triangle,
                                 float distance, void* best);

// ---- box tests ------------------------------------------------------------------

// True when the point lies in the object's box (every extent widened by
// 5%); its coordinates along the object's right, up and at axes are written.
bool objectBoxContainsPoint(const GenObject* object, const Vector3* point, Vector3* local);
// True when the point lies within the extents (maximum x, y, z, then minimum
// x, y, z; x across, z along) widened by 1% along the heading and 3% across;
// local gets (across, 0, along).
bool objectFootprintContainsPoint(const GenObject* object, const BoundingBox* extents, const Vector3* point,
                                  Vector3* local);

bool vecIsZero(const Vector3* v);

// ---- level lighting ---------------------------------------------------------------

