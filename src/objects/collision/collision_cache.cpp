#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kit/loop/frame_words.h"
#include "engine/anim/hanim.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/vector_ops.h"
#include "engine/plugins/mip_bias.h"
#include "engine/skin/skin.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "objects/collision/world_collision.h"

TriangleSphereCacheEntry collisionCache[collisionCacheEntries];

namespace {

constexpr float oneThird = 0.33333334f;
constexpr std::uint16_t noCorner = 0xFFFF;

const Vector3* firstPositions(const Geometry* g)
{
    return g->morphTargetCount > 0 && g->morphTargets ? g->morphTargets[0].positions : nullptr;
}

bool usableGeometry(const Geometry* g)
{
    return g && g->triangles && g->triangleCount > 0 && g->vertexCount > 0 && firstPositions(g);
}

void freeArrays(TriangleSphereCacheEntry& e)
{
    std::free(e.spheres);
    std::free(e.vertices);
    std::free(e.modelVertices);
    std::free(e.boneRanges);
    std::free(e.groupedTriangles);
    e = TriangleSphereCacheEntry{};
}

// Geometries come and go within a level, and a new one may be given the
// address of one that went: an entry is trusted only while the geometry
// still has the counts and positions its arrays were made for.
bool entryFits(const TriangleSphereCacheEntry& e, const Geometry* g, std::int32_t bones)
{
    return e.triangleCount == g->triangleCount && e.vertexCount == g->vertexCount && e.boneCount == bones &&
           e.sourcePositions == firstPositions(g);
}

std::int32_t findEntry(const Geometry* g)
{
    for (std::int32_t i = 0; i < collisionCacheEntries; ++i)
        if (collisionCache[i].key == g)
            return i;
    return -1;
}

// The first free entry, else the least recently used one not used in this
// frame (the lowest index among equals); -1 when all were used this frame.
// Ages are counted back from now, so that entries stamped before the frame
// counter was set back count as the oldest rather than staying for good.
std::int32_t chooseEntry()
{
    std::int32_t chosen = -1;
    std::uint32_t oldest = 0;
    for (std::int32_t i = 0; i < collisionCacheEntries; ++i) {
        const TriangleSphereCacheEntry& e = collisionCache[i];
        if (!e.key)
            return i;
        const std::uint32_t age = frameCounter - e.stamp;
        if (age > oldest) {
            oldest = age;
            chosen = i;
        }
    }
    return chosen;
}

BoundingSphere triangleSphere(const Vector3& v0, const Vector3& v1, const Vector3& v2)
{
    const Vector3 c = vectorScaled(vectorAdd(vectorAdd(v0, v1), v2), oneThird);
    const Vector3 d0 = vectorSub(v0, c), d1 = vectorSub(v1, c), d2 = vectorSub(v2, c);
    float far = vectorDot(d0, d0);
    far = std::max(far, vectorDot(d1, d1));
    far = std::max(far, vectorDot(d2, d2));
    return BoundingSphere{c, mathTableSqrt(far)};
}

// A triangle that names a vertex the geometry lacks gets a sphere nothing
// meets, and the walkers pass it over.
constexpr BoundingSphere noSphere{{0.0f, 0.0f, 0.0f}, -1.0f};

bool cornersValid(const std::uint16_t* corners, std::int32_t vertexCount)
{
    const auto n = static_cast<std::uint32_t>(vertexCount);
    return corners[0] < n && corners[1] < n && corners[2] < n;
}

template <typename Corners>
void computeSpheres(BoundingSphere* spheres, std::int32_t triangleCount, const Vector3* positions,
                    std::int32_t vertexCount, Corners corners)
{
    for (std::int32_t i = 0; i < triangleCount; ++i) {
        const std::uint16_t* v = corners(i);
        spheres[i] = cornersValid(v, vertexCount) ? triangleSphere(positions[v[0]], positions[v[1]], positions[v[2]])
                                                  : noSphere;
    }
}

Matrix identityMatrix()
{
    Matrix m{};
    m.right.x = m.up.y = m.at.z = 1.0f;
    m.flags = matrixFlagOrthonormal | matrixFlagIdentity;
    return m;
}

// What skinning for collision reads: the skin's bone count, first bones and
// skin-to-bone matrices, and the hierarchy's per-bone matrices.
struct SkinSource {
    std::uint32_t boneCount;
    const std::uint32_t* boneWords;
    const float* skinToBone;  // 16 floats a bone
    const Matrix* boneMatrices;
};

// Every vertex's first bone must be one the skin and the hierarchy both
// have, or the vertex could not be placed; the vertices are checked when
// an entry is made.
bool readSkin(Atomic* atomic, SkinSource* out, bool checkVertices)
{
    const Geometry* g = atomic->geometry;
    const SkinRecord* skin = skinGeometryGetSkin(g);
    HanimHierarchy* hierarchy = skinAtomicGetData(atomic);
    if (!skin || !hierarchy)
        return false;
    out->boneCount = skinGetCount(skin);
    out->boneWords = skinGetRecordWord5(skin);
    out->skinToBone = skinGetRecordWord3(skin);
    out->boneMatrices = recordGetThirdWord(hierarchy);
    if (out->boneCount == 0 || !out->boneWords || !out->skinToBone || !out->boneMatrices ||
        hierarchy->numNodes < 0 || out->boneCount > static_cast<std::uint32_t>(hierarchy->numNodes))
        return false;
    for (std::int32_t v = 0; checkVertices && v < g->vertexCount; ++v)
        if ((out->boneWords[v] & 0xFF) >= out->boneCount)
            return false;
    return true;
}

// Groups the vertices by first bone (bones ascending, vertices ascending
// within a bone) and renumbers the triangles' corners through one old-to-new
// table, so that a corner is never renumbered twice.
void groupByBone(TriangleSphereCacheEntry& e, const Geometry* g, const SkinSource& skin)
{
    const std::int32_t bones = static_cast<std::int32_t>(skin.boneCount);
    for (std::int32_t b = 0; b < bones; ++b)
        e.boneRanges[b][0] = e.boneRanges[b][1] = 0;
    for (std::int32_t v = 0; v < g->vertexCount; ++v)
        ++e.boneRanges[skin.boneWords[v] & 0xFF][1];
    std::int32_t first = 0;
    for (std::int32_t b = 0; b < bones; ++b) {
        e.boneRanges[b][0] = first;
        first += e.boneRanges[b][1];
    }
    std::vector<std::uint16_t> grouped(static_cast<std::size_t>(g->vertexCount));
    std::vector<std::int32_t> next(static_cast<std::size_t>(bones));
    for (std::int32_t b = 0; b < bones; ++b)
        next[static_cast<std::size_t>(b)] = e.boneRanges[b][0];
    const Vector3* positions = firstPositions(g);
    for (std::int32_t v = 0; v < g->vertexCount; ++v) {
        const std::int32_t at = next[skin.boneWords[v] & 0xFF]++;
        grouped[static_cast<std::size_t>(v)] = static_cast<std::uint16_t>(at);
        e.modelVertices[at] = positions[v];
    }
    const auto vertexCount = static_cast<std::uint32_t>(g->vertexCount);
    for (std::int32_t t = 0; t < g->triangleCount; ++t) {
        for (int k = 0; k < 3; ++k) {
            const std::uint16_t v = g->triangles[t].vertex[k];
            e.groupedTriangles[t][k] = v < vertexCount ? grouped[v] : noCorner;
        }
        e.groupedTriangles[t][3] = 0;
    }
}

// Carries each bone's run of model vertices into world space, then remakes
// the spheres.
void skinIntoWorld(TriangleSphereCacheEntry& e, Atomic* atomic, const SkinSource& skin)
{
    const TransformFrame* frame = atomicGetFrame(atomic);
    const Matrix local = frame ? frame->localMatrix : identityMatrix();
    for (std::uint32_t b = 0; b < skin.boneCount; ++b) {
        const std::int32_t first = e.boneRanges[b][0], count = e.boneRanges[b][1];
        if (count < 1)
            continue;
        Matrix skinToBone;
        std::memcpy(&skinToBone, skin.skinToBone + 16 * b, sizeof skinToBone);
        matrixMarkModified(&skinToBone);
        Matrix bone, m;
        matrixMultiply(&bone, &skinToBone, &skin.boneMatrices[b]);
        matrixMultiply(&m, &bone, &local);
        vectorTransformPoints(e.vertices + first, e.modelVertices + first, count, &m);
    }
    computeSpheres(e.spheres, e.triangleCount, e.vertices, e.vertexCount,
                   [&](std::int32_t i) { return e.groupedTriangles[i]; });
}

template <typename T>
T* allocate(std::int32_t count)
{
    return static_cast<T*>(std::malloc(sizeof(T) * static_cast<std::size_t>(count)));
}

// The model-space radius of a world-space sphere: the radius times the
// largest stretch of the inverse, which is exact for rotations with any
// scale along the frame's own axes.
float modelRadius(const Matrix& inverse, float radius)
{
    const Vector3& r = inverse.right;
    const Vector3& u = inverse.up;
    const Vector3& a = inverse.at;
    const float rows = std::max({vectorDot(r, r), vectorDot(u, u), vectorDot(a, a)});
    const Vector3 c0{r.x, u.x, a.x}, c1{r.y, u.y, a.y}, c2{r.z, u.z, a.z};
    const float columns = std::max({vectorDot(c0, c0), vectorDot(c1, c1), vectorDot(c2, c2)});
    return radius * std::sqrt(std::max(rows, columns));
}

bool insideEdges(const Vector3& p, const Vector3& n, const Vector3& v0, const Vector3& v1, const Vector3& v2)
{
    return vectorDot(vectorSub(p, v0), vectorCross(n, vectorSub(v1, v0))) >= 0.0f &&
           vectorDot(vectorSub(p, v1), vectorCross(n, vectorSub(v2, v1))) >= 0.0f &&
           vectorDot(vectorSub(p, v2), vectorCross(n, vectorSub(v0, v2))) >= 0.0f;
}

// The line test the walkers share: only triangles facing against the line,
// met between its ends. Writes the unit normal and the fraction.
bool lineMeetsTriangle(const Vector3& start, const Vector3& delta, const Vector3& v0, const Vector3& v1,
                       const Vector3& v2, Vector3* normal, float* t)
{
    Vector3 n = vectorCross(vectorSub(v1, v0), vectorSub(v2, v0));
    if (!(vectorDot(n, delta) < 0.0f))
        return false;
    n = vectorUnit(n);
    const float along = vectorDot(n, vectorSub(v0, start)) / vectorDot(n, delta);
    if (!(along >= 0.0f && along <= 1.0f))
        return false;
    if (!insideEdges(vectorAdd(start, vectorScaled(delta, along)), n, v0, v1, v2))
        return false;
    *normal = n;
    *t = along;
    return true;
}

// The shape against each triangle, in the space of the positions: a line
// against the triangles whose sphere passes its filter and that face it, a
// sphere against those whose sphere it meets. report(i, normal, distance)
// returns false to stop; false when stopped.
template <typename Corners, typename LineFilter, typename Report>
bool testTriangles(const CollisionQuery& shape, std::int32_t count, std::int32_t vertexCount,
                   const Vector3* positions, const BoundingSphere* spheres, Corners corners,
                   LineFilter lineNearSphere, Report report)
{
    const bool line = shape.type == collisionQueryLine;
    const Vector3 delta = line ? vectorSub(shape.line.end, shape.line.start) : Vector3{};
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint16_t* v = corners(i);
        if (!cornersValid(v, vertexCount))
            continue;
        const Vector3 &p0 = positions[v[0]], &p1 = positions[v[1]], &p2 = positions[v[2]];
        Vector3 normal;
        float distance;
        if (line) {
            if (!lineNearSphere(spheres[i]) ||
                !lineMeetsTriangle(shape.line.start, delta, p0, p1, p2, &normal, &distance))
                continue;
        } else {
            const Vector3 d = vectorSub(shape.sphere.centre, spheres[i].centre);
            const float reach = shape.sphere.radius + spheres[i].radius;
            if (!(reach * reach > vectorDot(d, d)) ||
                !collisionSphereTriangle(&shape.sphere, &p0, &p1, &p2, &normal, &distance))
                continue;
        }
        if (!report(i, normal, distance))
            return false;
    }
    return true;
}

}  // namespace

bool collisionCacheGetRigid(Atomic* atomic, BoundingSphere** spheres, Vector3** vertices)
{
    *spheres = nullptr;
    *vertices = nullptr;
    const Geometry* g = atomic ? atomic->geometry : nullptr;
    if (!usableGeometry(g))
        return false;
    std::int32_t index = findEntry(g);
    if (index >= 0 && entryFits(collisionCache[index], g, 0)) {
        TriangleSphereCacheEntry& e = collisionCache[index];
        e.stamp = frameCounter;
        *spheres = e.spheres;
        *vertices = e.vertices;
        return true;
    }
    if (index < 0)
        index = chooseEntry();
    if (index < 0)
        return false;
    auto* newSpheres = allocate<BoundingSphere>(g->triangleCount);
    auto* scratch = allocate<Vector3>(g->vertexCount);
    if (!newSpheres || !scratch) {
        std::free(newSpheres);
        std::free(scratch);
        return false;
    }
    TriangleSphereCacheEntry& e = collisionCache[index];
    freeArrays(e);
    e.key = g;
    e.stamp = frameCounter;
    e.triangleCount = g->triangleCount;
    e.vertexCount = g->vertexCount;
    e.sourcePositions = firstPositions(g);
    e.spheres = newSpheres;
    e.vertices = scratch;
    computeSpheres(e.spheres, e.triangleCount, e.sourcePositions, e.vertexCount,
                   [&](std::int32_t i) { return g->triangles[i].vertex; });
    *spheres = e.spheres;
    *vertices = e.vertices;
    return true;
}

bool collisionCacheGetSkinned(Atomic* atomic, BoundingSphere** spheres, Vector3** vertices,
                              std::uint16_t (**groupedTriangles)[4])
{
    *spheres = nullptr;
    *vertices = nullptr;
    *groupedTriangles = nullptr;
    const Geometry* g = atomic ? atomic->geometry : nullptr;
    if (!usableGeometry(g))
        return false;
    const auto bones = static_cast<std::int32_t>(skinGetCount(skinGeometryGetSkin(g)));
    std::int32_t index = findEntry(g);
    if (index >= 0 && bones > 0 && entryFits(collisionCache[index], g, bones)) {
        // Skinned once a frame, for the first atomic of the geometry asked.
        TriangleSphereCacheEntry& e = collisionCache[index];
        if (e.stamp != frameCounter) {
            SkinSource skin{};
            if (!readSkin(atomic, &skin, false))
                return false;
            e.stamp = frameCounter;
            skinIntoWorld(e, atomic, skin);
        }
        *spheres = e.spheres;
        *vertices = e.vertices;
        *groupedTriangles = e.groupedTriangles;
        return true;
    }
    SkinSource skin{};
    if (!readSkin(atomic, &skin, true))
        return false;
    if (index < 0)
        index = chooseEntry();
    if (index < 0)
        return false;
    TriangleSphereCacheEntry fresh{};
    fresh.vertices = allocate<Vector3>(g->vertexCount);
    fresh.spheres = allocate<BoundingSphere>(g->triangleCount);
    fresh.modelVertices = allocate<Vector3>(g->vertexCount);
    fresh.boneRanges = static_cast<std::int32_t(*)[2]>(std::malloc(sizeof(std::int32_t[2]) * skin.boneCount));
    fresh.groupedTriangles = static_cast<std::uint16_t(*)[4]>(
        std::malloc(sizeof(std::uint16_t[4]) * static_cast<std::size_t>(g->triangleCount)));
    if (!fresh.vertices || !fresh.spheres || !fresh.modelVertices || !fresh.boneRanges || !fresh.groupedTriangles) {
        freeArrays(fresh);
        return false;
    }
    TriangleSphereCacheEntry& e = collisionCache[index];
    freeArrays(e);
    e = fresh;
    e.key = g;
    e.stamp = frameCounter;
    e.triangleCount = g->triangleCount;
    e.vertexCount = g->vertexCount;
    e.boneCount = bones;
    e.sourcePositions = firstPositions(g);
    groupByBone(e, g, skin);
    skinIntoWorld(e, atomic, skin);
    *spheres = e.spheres;
    *vertices = e.vertices;
    *groupedTriangles = e.groupedTriangles;
    return true;
}

void collisionCacheFreeAll()
{
    for (TriangleSphereCacheEntry& e : collisionCache)
        freeArrays(e);
}

Atomic* collideAtomicTriangles(CollisionQuery* query, WorldSector* sector, Atomic* atomic, float, void* pair)
{
    auto* p = static_cast<CollideCallbackPair*>(pair);
    if (!atomic || !atomic->geometry)
        return atomic;
    if (skinGeometryGetSkin(atomic->geometry))
        return collideAtomicTrianglesSkinned(atomic, query, sector, p);
    return collideAtomicTrianglesRigid(atomic, query, sector, p);
}

Atomic* collideAtomicTrianglesRigid(Atomic* atomic, CollisionQuery* query, WorldSector* sector,
                                    CollideCallbackPair* pair)
{
    if (query->type != collisionQueryLine && query->type != collisionQuerySphere)
        return atomic;
    BoundingSphere* spheres;
    Vector3* scratch;
    if (!collisionCacheGetRigid(atomic, &spheres, &scratch))
        return atomic;
    const Geometry* g = atomic->geometry;
    const Vector3* positions = firstPositions(g);
    TransformFrame* frame = atomicGetFrame(atomic);
    const Matrix world = frame ? *frameGetWorldMatrix(frame) : identityMatrix();
    Matrix inverse;
    matrixInvert(&inverse, &world);

    // The shape in model space, once for the atomic.
    CollisionQuery shape = *query;
    if (query->type == collisionQueryLine) {
        vectorTransformPoint(&shape.line.start, &query->line.start, &inverse);
        vectorTransformPoint(&shape.line.end, &query->line.end, &inverse);
    } else {
        vectorTransformPoint(&shape.sphere.centre, &query->sphere.centre, &inverse);
        shape.sphere.radius = modelRadius(inverse, query->sphere.radius);
    }
    auto lineNearSphere = [&](const BoundingSphere& s) {
        float along;
        return collisionLineSphere(&shape.line.start, &shape.line.end, &s, &along);
    };
    // Only the corners of a reported triangle are carried into the world.
    auto report = [&](std::int32_t i, const Vector3& modelNormal, float distance) {
        const std::uint16_t* v = g->triangles[i].vertex;
        for (int k = 0; k < 3; ++k)
            vectorTransformPoint(&scratch[v[k]], &positions[v[k]], &world);
        Vector3 normal;
        vectorTransformVector(&normal, &modelNormal, &world);
        CollisionTriangle record{vectorUnit(normal), scratch[v[0]], i,
                                 {&scratch[v[0]], &scratch[v[1]], &scratch[v[2]]}};
        return pair->callback(query, sector, &record, distance, pair->data) != nullptr;
    };
    const bool finished = testTriangles(shape, g->triangleCount, g->vertexCount, positions, spheres,
                                        [&](std::int32_t i) { return g->triangles[i].vertex; }, lineNearSphere,
                                        report);
    return finished ? atomic : nullptr;
}

Atomic* collideAtomicTrianglesSkinned(Atomic* atomic, CollisionQuery* query, WorldSector* sector,
                                      CollideCallbackPair* pair)
{
    if (query->type != collisionQueryLine && query->type != collisionQuerySphere)
        return atomic;
    BoundingSphere* spheres;
    Vector3* world;
    std::uint16_t(*triangles)[4];
    if (!collisionCacheGetSkinned(atomic, &spheres, &world, &triangles))
        return atomic;
    const Vector3& start = query->line.start;
    const Vector3 delta = vectorSub(query->line.end, start);
    const float length = query->type == collisionQueryLine ? vectorLength(&delta) : 0.0f;
    if (query->type == collisionQueryLine && !(length > 0.0f))
        return atomic;
    const Vector3 u = vectorScaled(delta, length > 0.0f ? 1.0f / length : 0.0f);
    // The segment's nearest point to the sphere's centre, so that a segment
    // starting or ending inside the sphere is never passed by.
    auto lineNearSphere = [&](const BoundingSphere& s) {
        const Vector3 w = vectorSub(s.centre, start);
        const float along = std::clamp(vectorDot(w, u), 0.0f, length);
        const Vector3 off = vectorSub(w, vectorScaled(u, along));
        return s.radius * s.radius > vectorDot(off, off);
    };
    auto report = [&](std::int32_t i, const Vector3& normal, float distance) {
        const std::uint16_t* v = triangles[i];
        CollisionTriangle record{normal, world[v[0]], i, {&world[v[0]], &world[v[1]], &world[v[2]]}};
        return pair->callback(query, sector, &record, distance, pair->data) != nullptr;
    };
    const bool finished = testTriangles(*query, atomic->geometry->triangleCount, atomic->geometry->vertexCount,
                                        world, spheres, [&](std::int32_t i) { return triangles[i]; },
                                        lineNearSphere, report);
    return finished ? atomic : nullptr;
}
