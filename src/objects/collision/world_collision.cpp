/*
 * Runs line, sphere and moving-sphere queries against triangles and atomics, and builds sliding,
 * bouncing and filtered searches on them. A function fills a query and a record, the engine hands
 * triangles to a callback, and the callback updates the record; returning null asks the engine to
 * stop. Line distances are fractions of the segment, while swept distances are lengths along a
 * unit direction. Kept triangles and some records sit in static storage, so calls must not overlap
 * and a later query can overwrite an earlier result.
 */
#include "objects/collision/world_collision.h"

#include <cfloat>
#include <cmath>

#include "kit/common/random_pool.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/vector_ops.h"
#include "engine/world/atomic.h"
#include "objects/level.h"
#include "objects/objects.h"

namespace {

constexpr float sameNormal = 0.999f;
constexpr float slideNudge = 0.01f;
constexpr float bounceShort = 0.99f;
constexpr std::int32_t bouncePassLimit = 16;

// A triangle kept past its query: the record and the corners it points to.
struct KeptTriangle {
    CollisionTriangle triangle;
    Vector3 corners[3];
};

// Redirects the vertex pointers to this record's own corners, so the triangle can be read after
// the engine's callback has returned. A null vertex falls back to the triangle's point, which
// means no kept pointer is null.
void keep(KeptTriangle* kept, const CollisionTriangle* t)
{
    kept->triangle = *t;
    for (int k = 0; k < 3; ++k) {
        kept->corners[k] = t->vertices[k] ? *t->vertices[k] : t->point;
        kept->triangle.vertices[k] = &kept->corners[k];
    }
}

KeptTriangle nearestFront;
KeptTriangle nearestAny;
float nearestAnyBest;

CollisionQuery lineQuery(const Vector3& start, const Vector3& end)
{
    CollisionQuery q{};
    q.type = collisionQueryLine;
    q.line = CollisionLine{start, end};
    return q;
}

CollisionQuery sphereQuery(const Vector3& centre, float radius)
{
    CollisionQuery q{};
    q.type = collisionQuerySphere;
    q.sphere = BoundingSphere{centre, radius};
    return q;
}

bool sameVector(const Vector3& a, const Vector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Smaller root of a x^2 + 2 h x + c = 0, or false without one.
bool smallerRoot(float a, float h, float c, float* root)
{
    // With h as half the linear term, a = 1, h = -5, c = 9 gives disc 16 and roots 1 and 9. If a
    // and h are both zero the root is NaN, which the callers' range tests reject.
    const float disc = h * h - a * c;
    if (!(disc >= 0.0f))
        return false;
    const float s = std::sqrt(disc);
    *root = std::min((-h - s) / a, (s - h) / a);
    return true;
}

// One swept-sphere step from P toward E (the record holds P, the direction,
// the radius and the length as its best time).
void sweepStep(SweptSphereRecord* record, const Vector3& from, const Vector3& to)
{
    // The query sphere sits at the midpoint and encloses the whole sweep: a move of 10 with radius
    // 1 asks for radius 6. This relies on best still holding the full length when the step begins.
    CollisionQuery q = sphereQuery(vectorScaled(vectorAdd(from, to), 0.5f), 0.5f * record->best + record->radius);
    collideWorld(nullptr, &q, collideSweptSphereTriangle, record);
}

struct SavedFlags {
    Atomic* atomic;
    std::uint8_t flags;
};
SavedFlags blindSaved[objectPoolSize];

}  // namespace

void collideWorldIn(SceneWorld* world, CollisionQuery* query, CollisionWorldTriangleCallback callback, void* data)
{
    if (!world || !query || !callback)
        return;
    if (query->type == collisionQueryLine && sameVector(query->line.start, query->line.end))
        return;
    // The two passes are independent: a callback that returns null in the first may still be
    // called in the second, so its record must accept further triangles.
    collisionWorldTriangleQuery(world, query, callback, data);
    CollideCallbackPair pair{callback, data};
    collisionWorldAtomicQuery(world, query, collideAtomicTriangles, &pair);
}

void* collideWorld(void* passThrough, CollisionQuery* query, CollisionWorldTriangleCallback callback, void* data)
{
    collideWorldIn(levelWorld, query, callback, data);
    return passThrough;
}

CollisionTriangle* collideNearestFrontHit(CollisionQuery* query, WorldSector*, CollisionTriangle* triangle,
                                          float distance, void* record)
{
    auto* r = static_cast<NearestHitRecord*>(record);
    const Vector3 d = vectorSub(query->line.end, query->line.start);
    // Only faces turned against the line count. Nothing here relies on triangles arriving in order
    // of distance: a closer one replaces the last and the search goes on.
    if (distance >= 0.0f && distance < r->best && vectorDot(d, triangle->normal) < 0.0f) {
        r->best = distance;
        keep(&nearestFront, triangle);
        r->triangle = &nearestFront.triangle;
    }
    return triangle;
}

// Pulls end back to the hit: with best 0.25, a segment from 0 to 10 ends at 2.5. A miss leaves end
// unchanged. The returned triangle is the shared nearestFront copy, valid until another front-face
// query replaces it.
const CollisionTriangle* collideLineWorld(const Vector3* start, Vector3* end)
{
    NearestHitRecord record{1.0f, nullptr};
    CollisionQuery q = lineQuery(*start, *end);
    collideWorld(nullptr, &q, collideNearestFrontHit, &record);
    if (!record.triangle)
        return nullptr;
    *end = vectorAdd(*start, vectorScaled(vectorSub(*end, *start), record.best));
    return record.triangle;
}

CollisionTriangle* collideNearestHitCopy(CollisionQuery*, WorldSector*, CollisionTriangle* triangle, float distance,
                                         void*)
{
    if (distance < nearestAnyBest) {
        nearestAnyBest = distance;
        keep(&nearestAny, triangle);
    }
    return triangle;
}

bool collideLineNearest(void* passThrough, const Vector3* start, const Vector3* target, Vector3* hitPoint,
                        CollisionTriangle* triangle)
{
    nearestAnyBest = FLT_MAX;
    CollisionQuery q = lineQuery(*start, *target);
    collideWorld(passThrough, &q, collideNearestHitCopy, nullptr);
    if (!(nearestAnyBest < FLT_MAX))
        return false;
    if (hitPoint)
        *hitPoint = vectorAdd(*start, vectorScaled(vectorSub(*target, *start), nearestAnyBest));
    // The copied triangle's vertex pointers still lead to nearestAny's corners, so the caller must
    // use them before the next nearest-hit query.
    if (triangle)
        *triangle = nearestAny.triangle;
    return true;
}

void collideRayFromPoint(const Vector3* origin, const Vector3* direction, RayHit* out)
{
    const Vector3 end = vectorAdd(*origin, vectorScaled(vectorUnit(*direction), collideRayLength));
    // The blind objects get back exactly the flags they had, render bit
    // included.
    std::int32_t saved = 0;
    for (GenObject* o = objectStateLists[collideRayBlindList]; o && saved < objectPoolSize; o = o->stateNext) {
        if (!o->atomic)
            continue;
        blindSaved[saved++] = SavedFlags{o->atomic, o->atomic->object.flags};
        o->atomic->object.flags = 0;
    }
    Vector3 point;
    CollisionTriangle triangle;
    const bool hit = collideLineNearest(nullptr, origin, &end, &point, &triangle);
    // Restoring backwards matters if an atomic was saved twice: flags 5 then 0 are put back as 0
    // then 5. It also comes before the early return, so a miss restores them too.
    for (std::int32_t i = saved - 1; i >= 0; --i)
        blindSaved[i].atomic->object.flags = blindSaved[i].flags;
    out->hit = hit ? 1 : 0;
    if (!hit)
        return;
    out->point = point;
    for (int k = 0; k < 3; ++k)
        out->corners[k] = *triangle.vertices[k];
    const Vector3 d = vectorSub(point, *origin);
    out->distance = vectorLength(&d);
}

CollisionTriangle* collideAnyHit(CollisionQuery*, WorldSector*, CollisionTriangle*, float, void* flag)
{
    *static_cast<std::int32_t*>(flag) = 1;
    return nullptr;
}

bool collideSphereTouches(const Vector3* centre, float radius)
{
    std::int32_t flag = 0;
    CollisionQuery q = sphereQuery(*centre, radius);
    collideWorld(nullptr, &q, collideAnyHit, &flag);
    return flag != 0;
}

CollisionTriangle* collideSumNormals(CollisionQuery*, WorldSector*, CollisionTriangle* triangle, float, void* record)
{
    auto* r = static_cast<NormalSumRecord*>(record);
    if (++r->count == 1) {
        r->sum = vectorAdd(r->sum, triangle->normal);
        return triangle;
    }
    // The sum is not normalised between steps. Floor (0,1,0) and wall (1,0,0) sum to (1,1,0); a
    // second floor triangle then gives dot 1, so it is neither counted nor added.
    if (vectorDot(vectorUnit(triangle->normal), r->sum) >= sameNormal) {
        --r->count;
        return triangle;
    }
    r->sum = vectorAdd(r->sum, triangle->normal);
    return triangle;
}

std::int32_t collideSphereNormal(Vector3* normal, const Vector3* centre, float radius)
{
    NormalSumRecord record{{0.0f, 0.0f, 0.0f}, 0};
    CollisionQuery q = sphereQuery(*centre, radius);
    collideWorld(nullptr, &q, collideSumNormals, &record);
    *normal = record.count == 0 ? Vector3{0.0f, 0.0f, 0.0f} : vectorUnit(record.sum);
    return record.count;
}

CollisionTriangle* collideSweptSphereTriangle(CollisionQuery*, WorldSector*, CollisionTriangle* triangle, float,
                                              void* record)
{
    auto* r = static_cast<SweptSphereRecord*>(record);
    r->last = triangle;
    const Vector3& n = triangle->normal;
    const Vector3& u = r->direction;
    const Vector3& s0 = r->start;
    const float radius = r->radius;
    const float dn = vectorDot(u, n);
    if (!(dn < 0.0f))
        return triangle;

    // The plane: the face is met first where the centre reaches radius
    // above it.
    const Vector3 q = vectorAdd(triangle->point, vectorScaled(n, radius));
    const float t = vectorDot(vectorSub(q, s0), n) / dn;
    // Edges and corners lie in the plane, so they cannot be touched before t; a plane no nearer
    // than best rules out the whole triangle.
    if (!(t < r->best))
        return triangle;
    const Vector3* v[3] = {triangle->vertices[0], triangle->vertices[1], triangle->vertices[2]};
    const Vector3 c = vectorAdd(s0, vectorScaled(u, t));
    bool inside = true;
    // The cross product points inward across each edge when the vertices run counter-clockwise
    // seen from the normal's side; the opposite order would turn the test inside out.
    for (int k = 0; k < 3 && inside; ++k)
        inside = vectorDot(vectorSub(c, *v[k]), vectorCross(n, vectorSub(*v[(k + 1) % 3], *v[k]))) >= 0.0f;
    if (inside) {
        // A centre landing over the face settles this triangle: a contact earlier than
        // sweptContactSlack records nothing, and edges and corners are skipped either way.
        if (t >= sweptContactSlack) {
            r->best = t;
            r->normal = n;
            r->hit = 1;
        }
        return triangle;
    }

    // The edges: in the plane across each edge the centre meets a circle.
    for (int k = 0; k < 3; ++k) {
        const Vector3 edge = vectorSub(*v[(k + 1) % 3], *v[k]);
        const float edgeLength = vectorLength(&edge);
        const Vector3 e = vectorUnit(edge);
        const Vector3 s = vectorSub(s0, *v[k]);
        // The axes a and b span the plane across the edge. Since a is at right angles to s, pa is
        // zero apart from rounding and pb is the distance from the edge's line.
        const Vector3 a = vectorUnit(vectorCross(s, e));
        const Vector3 b = vectorUnit(vectorCross(e, a));
        const float pa = vectorDot(s, a), pb = vectorDot(s, b), qa = vectorDot(u, a), qb = vectorDot(u, b);
        float tau;
        // The root is where the flattened distance equals radius. Starting 5 away and heading
        // straight in with radius 1, the terms are 1, -5 and 24, and the smaller root is 4.
        if (!smallerRoot(qa * qa + qb * qb, pa * qa + pb * qb, pa * pa + pb * pb - radius * radius, &tau))
            continue;
        if (!(tau >= sweptContactSlack && tau < r->best))
            continue;
        const float along = vectorDot(u, e) * tau + vectorDot(s, e);
        if (!(along >= 0.0f && along <= edgeLength))
            continue;
        r->normal = vectorUnit(vectorAdd(vectorScaled(a, pa + tau * qa), vectorScaled(b, pb + tau * qb)));
        r->best = tau;
        r->hit = 1;
    }

    // The corners.
    for (int k = 0; k < 3; ++k) {
        // Here the centre meets a sphere of the same radius around the vertex. A corner replaces a
        // face or edge contact only if it is strictly earlier.
        const Vector3 s = vectorSub(s0, *v[k]);
        float tau;
        if (!smallerRoot(vectorDot(u, u), vectorDot(s, u), vectorDot(s, s) - radius * radius, &tau))
            continue;
        if (!(tau > sweptContactSlack && tau < r->best))
            continue;
        r->normal = vectorUnit(vectorAdd(s, vectorScaled(u, tau)));
        r->best = tau;
        r->hit = 1;
    }
    return triangle;
}

bool collideSweptSphereWorld(const Vector3* start, Vector3* end, float radius)
{
    static SweptSphereRecord record;
    const Vector3 d = vectorSub(*end, *start);
    const float length = vectorLength(&d);
    if (!(length > 0.0f))
        return false;
    record = SweptSphereRecord{*start, vectorScaled(d, 1.0f / length), {0.0f, 0.0f, 0.0f}, length, radius, 0, nullptr};
    sweepStep(&record, *start, *end);
    if (!record.hit)
        return false;
    *end = vectorAdd(*start, vectorScaled(record.direction, record.best));
    return true;
}

// Repeats sweep, move to contact and turn along the surface, spending what is left of the move
// each time. The return value tells whether anything was touched.
bool collideSlideSphereWorld(const Vector3* start, Vector3* end, float radius)
{
    static SweptSphereRecord record;
    const Vector3 d = vectorSub(*end, *start);
    float length = vectorLength(&d);
    if (!(length > 0.0f))
        return false;
    Vector3 u = vectorScaled(d, 1.0f / length);
    const Vector3 u0 = u;
    Vector3 p = *start;
    Vector3 e = *end;
    bool hit = false;
    bool contacted = false;
    Vector3 result = p;
    for (std::int32_t step = 0;; ++step) {
        record = SweptSphereRecord{p, u, {0.0f, 0.0f, 0.0f}, length, radius, 0, nullptr};
        sweepStep(&record, p, e);
        if (!record.hit) {
            result = e;
            break;
        }
        hit = true;
        p = vectorAdd(p, vectorScaled(u, record.best));
        const Vector3& n = record.normal;
        const float c = std::min(-vectorDot(n, u), 1.0f);
        // Removes the part of u going into the surface and adds a slight push outward. For u
        // (0.6,-0.8,0) and n (0,1,0), c is 0.8 and w is (0.6,0.008,0) before scaling; kept is 0.6,
        // so 5 units left become 3.
        const Vector3 w = vectorUnit(vectorAdd(vectorAdd(u, vectorScaled(n, c)), vectorScaled(n, slideNudge * c)));
        float kept = std::sqrt(std::max(0.0f, 1.0f - c * c));
        if (contacted) {
            // A slide that would turn back against the first motion stops.
            const float c0 = std::min(-vectorDot(n, u0), 1.0f);
            if (vectorDot(w, vectorAdd(u0, vectorScaled(n, c0))) < 0.0f)
                kept = 0.0f;
        }
        contacted = true;
        const float rest = length - record.best;
        // Set before the exits below, so each of them leaves the sphere at its latest contact,
        // including the step limit, which drops the remaining slide.
        result = p;
        if (!(rest > 0.0f))
            break;
        length = kept * rest;
        if (!(length > 0.0f))
            break;
        u = vectorUnit(w);
        e = vectorAdd(p, vectorScaled(u, length));
        if (step + 1 >= collideSlideStepLimit)
            break;
    }
    *end = result;
    return hit;
}

// Moves a particle by one call's velocity. A nonzero mode uses a floor at height 0 and two side
// walls without any query; mode 0 reflects off world triangles.
bool particleMoveBounce(Vector3* position, Vector3* velocity, float radius, float damping, std::int32_t mode)
{
    if (mode != 0) {
        bool bounced = false;
        *position = vectorAdd(*position, *velocity);
        if (position->y < radius) {
            position->y = radius;
            *velocity = Vector3{damping * velocity->x, -damping * velocity->y, damping * velocity->z};
            bounced = true;
        }
        const float wall = stripHalfWidth - radius;
        // Separate from the floor test, so a particle hitting both in one call is damped twice:
        // damping 0.5 leaves a quarter of its speed.
        if (std::fabs(position->x) > wall) {
            position->x = mathSign(position->x) * wall;
            *velocity = Vector3{-damping * velocity->x, damping * velocity->y, damping * velocity->z};
            bounced = true;
        }
        return bounced;
    }

    Vector3 v = *velocity;
    float speed = vectorLength(&v);
    // No direction to bounce along: the particle stays where it is.
    if (!(speed > 0.0f))
        return false;
    Vector3 p = *position;
    Vector3 u = vectorScaled(v, 1.0f / speed);
    float remaining = speed;
    bool bounced = false;
    for (std::int32_t pass = 0; pass < bouncePassLimit; ++pass) {
        NearestHitRecord record{1.0f, nullptr};
        // Extending the line by radius lets a surface be met before the centre reaches it. With
        // speed 4 and radius 1, a hit 4.5 away gives best 0.9 and a step of 0.99 * 0.9 * 4, about
        // 3.56, leaving 0.44.
        CollisionQuery q = lineQuery(p, vectorAdd(vectorAdd(p, v), vectorScaled(u, radius)));
        collideWorld(nullptr, &q, collideNearestFrontHit, &record);
        if (!record.triangle)
            break;
        const Vector3 step = vectorScaled(v, bounceShort * record.best);
        p = vectorAdd(p, step);
        remaining -= vectorLength(&step);
        const Vector3 n = record.triangle->normal;
        // Mirrors the direction, so (0.6,-0.8,0) on a floor becomes (0.6,0.8,0). Damping lowers
        // only the speed handed back, not the distance left in this call.
        u = vectorSub(u, vectorScaled(n, 2.0f * vectorDot(u, n)));
        speed *= damping;
        v = vectorScaled(u, remaining);
        bounced = true;
    }
    *position = vectorAdd(p, v);
    *velocity = vectorScaled(u, speed);
    return bounced;
}

// The caller sets world, filter, sources and query beforehand. Results are cleared here, except
// distance and corners, which have meaning only when 1 is returned.
std::int32_t collideFiltered(FilteredQuery* fq)
{
    fq->accepted = 0;
    fq->triangle = CollisionTriangle{};
    fq->hitPoint = Vector3{0.0f, 0.0f, 0.0f};
    fq->hitAtomic = nullptr;
    fq->atomic = nullptr;
    fq->sector = nullptr;
    fq->stop = 0;
    if (!fq->world || !fq->filter)
        return 0;
    if (fq->sources & collideSourceStatic)
        collisionWorldTriangleQuery(fq->world, &fq->query, collideFilteredWorldTriangle, fq);
    if ((fq->sources & collideSourceAtomics) && !fq->stop)
        collisionWorldAtomicQuery(fq->world, &fq->query, collideFilteredAtomic, fq);
    if (!fq->accepted)
        return 0;
    if (fq->query.type == collisionQueryLine) {
        const CollisionLine& l = fq->query.line;
        fq->hitPoint = vectorAdd(l.start, vectorScaled(vectorSub(l.end, l.start), fq->distance));
    }
    return 1;
}

namespace {

// Runs the filter on a world-space triangle and keeps it when accepted;
// false when the filter asked to stop.
bool offerToFilter(FilteredQuery* fq, CollisionQuery* query, CollisionTriangle* triangle, float distance,
                   Atomic* atomic)
{
    const std::int32_t answer = fq->filter(query, fq->sector, triangle, distance, fq->filterData);
    if (answer == collideFilterIgnore)
        return true;
    fq->accepted = 1;
    // Each acceptance overwrites the last, so the final one wins and a filter wanting the nearest
    // must refuse farther triangles. Corners are copied since the offered ones may be locals of
    // the calling callback.
    fq->triangle = *triangle;
    for (int k = 0; k < 3; ++k) {
        fq->corners[k] = *triangle->vertices[k];
        fq->triangle.vertices[k] = &fq->corners[k];
    }
    fq->distance = distance;
    fq->hitAtomic = atomic;
    if (answer == collideFilterAcceptStop) {
        fq->stop = 1;
        return false;
    }
    return true;
}

}  // namespace

CollisionTriangle* collideFilteredWorldTriangle(CollisionQuery* query, WorldSector* sector,
                                                CollisionTriangle* triangle, float distance, void* filtered)
{
    auto* fq = static_cast<FilteredQuery*>(filtered);
    fq->sector = sector;
    return offerToFilter(fq, query, triangle, distance, nullptr) ? triangle : nullptr;
}

Atomic* collideFilteredAtomic(CollisionQuery* query, WorldSector* sector, Atomic* atomic, float, void* filtered)
{
    auto* fq = static_cast<FilteredQuery*>(filtered);
    if (fq->stop)
        return nullptr;
    fq->atomic = atomic;
    fq->sector = sector;
    collisionAtomicTriangleQuery(atomic, query, collideFilteredAtomicTriangle, fq);
    return fq->stop ? nullptr : atomic;
}

CollisionTriangle* collideFilteredAtomicTriangle(CollisionQuery* query, CollisionTriangle* triangle, float distance,
                                                 void* filtered)
{
    auto* fq = static_cast<FilteredQuery*>(filtered);
    // The engine hands over the geometry's own coordinates; the filter and
    // the kept copy see the triangle where it stands in the world.
    TransformFrame* frame = fq->atomic ? atomicGetFrame(fq->atomic) : nullptr;
    if (!frame)
        return offerToFilter(fq, query, triangle, distance, fq->atomic) ? triangle : nullptr;
    const Matrix* world = frameGetWorldMatrix(frame);
    Vector3 corners[3];
    for (int k = 0; k < 3; ++k)
        vectorTransformPoint(&corners[k], triangle->vertices[k], world);
    Vector3 normal;
    vectorTransformVector(&normal, &triangle->normal, world);
    // The first placed corner serves as the triangle's point. The normal is made unit again
    // because a scaled matrix would change its length.
    CollisionTriangle placed{vectorUnit(normal), corners[0], triangle->index, {&corners[0], &corners[1], &corners[2]}};
    return offerToFilter(fq, query, &placed, distance, fq->atomic) ? triangle : nullptr;
}

// The caller seeds best with its limit: from 1.0, distances 0.7, 0.9 and 0.4 leave 0.7, then 0.4.
// A tie is refused, so the earlier triangle stays.
std::int32_t collideFilterNearer(CollisionQuery*, WorldSector*, CollisionTriangle*, float distance, void* best)
{
    auto* b = static_cast<float*>(best);
    if (!(distance < *b))
        return collideFilterIgnore;
    *b = distance;
    return collideFilterAccept;
}

bool vecIsZero(const Vector3* v)
{
    // Exact comparison, without tolerance: negative zero passes, but even a tiny nonzero component
    // fails.
    return v->x == 0.0f && v->y == 0.0f && v->z == 0.0f;
}
