/*
 * Builds collision test scenes and works out by brute force what a query should answer. Meshes and
 * leaves become asset chunks in memory, which the engine's own stream readers turn into a world
 * and geometries; atomics are then placed on frames and, when skinned, posed. The fixture's world,
 * atomics and skins lists tie the steps together: useWorld comes before place, since place
 * attaches to the current world, and pose comes before a skinned everyTriangle. The triangles it
 * returns are judged one at a time by the line, sphere and sweep checks, and Nearest gathers those
 * verdicts and decides whether an engine answer is acceptable.
 */
#include "collision_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/loop/frame_words.h"
#include "assetwriter/chunk_writer.h"
#include "assetwriter/collision_chunks.h"
#include "assetwriter/plugin_chunks.h"
#include "engine/anim/hanim.h"
#include "engine/collision/collision_data.h"
#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/stream.h"
#include "engine/engine_test_helpers.h"
#include "engine/skin/skin.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "objects/fx/ground_probes.h"
#include "objects/collision/world_collision.h"
#include "objects/level.h"
#include "objects/objects.h"
#include "objects_test_support.h"

bool attachCollisionObjectsForTests()
{
    // The collision plug-in is attached last, and not at all when the object set-up fails, because
    // && stops at the first false.
    return attachObjectsForTests() && collisionPluginAttach();
}

namespace {

// Double-precision vector for the expected answers, so that their own rounding stays far below the
// margins that separate a sure verdict from an unsure one.
struct D3 {
    double x, y, z;
};

D3 d3(const Vector3& v)
{
    return D3{v.x, v.y, v.z};
}
D3 operator-(const D3& a, const D3& b)
{
    return D3{a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 operator+(const D3& a, const D3& b)
{
    return D3{a.x + b.x, a.y + b.y, a.z + b.z};
}
D3 operator*(const D3& a, double s)
{
    return D3{a.x * s, a.y * s, a.z * s};
}
double dot(const D3& a, const D3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3 cross(const D3& a, const D3& b)
{
    return D3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const D3& a)
{
    return std::sqrt(dot(a, a));
}

// x * right + y * up + z * at + position, in double.
Vector3 carry(const Vector3& p, const Matrix& m)
{
    // The operands are widened before the products, so rounding to float happens once, at the end.
    const D3 r = d3(m.right) * p.x + d3(m.up) * p.y + d3(m.at) * p.z + d3(m.position);
    return Vector3{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.z)};
}

std::vector<float> flat(const std::vector<Vector3>& v)
{
    std::vector<float> out;
    for (const Vector3& p : v) {
        out.push_back(p.x);
        out.push_back(p.y);
        out.push_back(p.z);
    }
    return out;
}

std::vector<assetwriter::TriangleFields> triangleFields(const std::vector<Triangle>& triangles)
{
    std::vector<assetwriter::TriangleFields> out;
    for (const Triangle& t : triangles)
        out.push_back({{t[0], t[1], t[2]}, 0});
    return out;
}

assetwriter::SectorFields leafFields(const LeafMesh& leaf)
{
    assetwriter::SectorFields s;
    for (int a = 0; a < 3; ++a) {
        s.boxMin[a] = leaf.lo[a];
        s.boxMax[a] = leaf.hi[a];
    }
    s.positions = flat(leaf.mesh.positions);
    s.triangles = triangleFields(leaf.mesh.triangles);
    // A leaf without triangles gets no collision tree, and everyTriangle skips sectors that have
    // no collision data.
    if (!s.triangles.empty())
        s.plugins = {assetwriter::collisionExtension(assetwriter::buildCollisionTree(s.positions, s.triangles, 4))};
    return s;
}

assetwriter::SectorFields split(std::int32_t axis, assetwriter::SectorFields left, assetwriter::SectorFields right)
{
    assetwriter::SectorFields s;
    s.leaf = false;
    s.axis = axis;
    s.children = {std::move(left), std::move(right)};
    return s;
}

// The matrix as 16 plain words for the skin chunk. Flags and padding are zeroed in a copy, so the
// written bytes depend on the four vectors alone; the memcpy needs Matrix to be no larger than 16
// floats.
std::array<float, 16> words(const Matrix& m)
{
    Matrix copy = m;
    copy.flags = 0;
    copy.pad1 = copy.pad2 = copy.pad3 = 0;
    std::array<float, 16> out;
    std::memcpy(out.data(), &copy, sizeof copy);
    return out;
}

}  // namespace

assetwriter::WorldFields worldFields(const std::vector<LeafMesh>& leaves, const float lo[3], const float hi[3])
{
    assetwriter::WorldFields w;
    for (int a = 0; a < 3; ++a) {
        w.boxMin[a] = lo[a];
        w.boxMax[a] = hi[a];
    }
    w.materials.resize(1);
    w.flags = worldSeparateBounds;
    if (leaves.size() == 1) {
        w.root = leafFields(leaves[0]);
        return w;
    }
    // Any count other than one reads leaves 0 to 3, so the caller must pass at least four. Leaves
    // 0 and 1 go under the root's left child and 2 and 3 under its right, the lower number on the
    // left each time.
    w.root = split(0, split(8, leafFields(leaves[0]), leafFields(leaves[1])),
                   split(8, leafFields(leaves[2]), leafFields(leaves[3])));
    return w;
}

Matrix identity()
{
    Matrix m{};
    m.right.x = m.up.y = m.at.z = 1.0f;
    m.flags = matrixFlagOrthonormal | matrixFlagIdentity;
    return m;
}

Matrix placement(float yaw, float pitch, float roll, float scale, const Vector3& at)
{
    Matrix m = identity();
    const Vector3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, s{scale, scale, scale};
    // Scale replaces the identity and each later step is concatenated after it. The translation
    // comes last, so the position ends up exactly at the given point, neither scaled nor rotated.
    matrixScale(&m, &s, matrixCombineReplace);
    matrixRotate(&m, &y, yaw, matrixCombinePostConcat);
    matrixRotate(&m, &x, pitch, matrixCombinePostConcat);
    matrixRotate(&m, &z, roll, matrixCombinePostConcat);
    matrixTranslate(&m, &at, matrixCombinePostConcat);
    return m;
}

void WorldCollisionTest::SetUp()
{
    ASSERT_TRUE(engine.started());
    takeError();
    warmFreeLists();
    takeError();
    // Pool, world pointers, collision cache, floor height and frame counter are globals that
    // outlive a test, so each test starts them from the same values.
    objectPoolInit();
    levelWorld = levelWorld2 = collisionWorld = nullptr;
    collisionCacheFreeAll();
    levelFloorHeight = levelFloorUnknown;
    frameCounter = 10;
}

void WorldCollisionTest::TearDown()
{
    // The loop reads allNext after objectDestroy, so it relies on a destroyed object staying
    // readable until objectReclaimDead runs below.
    for (GenObject* object = objectAllList; object; object = object->allNext)
        objectDestroy(object);
    objectReclaimDead();
    objectPoolInit();
    collisionCacheFreeAll();
    // Each remove erases its atomic from the list, which ends the loop. Atomics go before the
    // world because remove detaches them from it.
    while (!atomics.empty())
        remove(atomics.back());
    if (world)
        worldDestroy(world);
    world = nullptr;
    levelWorld = levelWorld2 = collisionWorld = nullptr;
    levelFloorHeight = levelFloorUnknown;
    decalShadowObject = nullptr;
}

// Returns null, with the previous pointers untouched, when no world chunk is found. Call it once
// per test: TearDown destroys just the world held last.
SceneWorld* WorldCollisionTest::useWorld(const assetwriter::WorldFields& fields)
{
    assetwriter::ChunkWriter w;
    assetwriter::worldChunk(w, fields);
    MemoryReader in(w.data());
    if (!streamSeekChunk(in.get(), chunkWorld, nullptr, nullptr))
        return nullptr;
    world = worldStreamRead(in.get());
    levelWorld = levelWorld2 = collisionWorld = world;
    return world;
}

Geometry* WorldCollisionTest::makeGeometry(const MeshFields& mesh, const SkinRig* skin, float sphereScale)
{
    assetwriter::GeometryFields g;
    g.flags = geometryPositions;
    g.vertexCount = static_cast<std::int32_t>(mesh.positions.size());
    g.triangles = triangleFields(mesh.triangles);
    assetwriter::MorphTargetFields target;
    // The bounds start from the first vertex; at(0) throws on an empty mesh, so a geometry needs
    // at least one position.
    Vector3 lo = mesh.positions.at(0), hi = lo;
    for (const Vector3& p : mesh.positions) {
        lo = Vector3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = Vector3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const D3 centre = (d3(lo) + d3(hi)) * 0.5;
    double radius = 0.0;
    for (const Vector3& p : mesh.positions)
        radius = std::max(radius, length(d3(p) - centre));
    target.centre[0] = static_cast<float>(centre.x);
    target.centre[1] = static_cast<float>(centre.y);
    target.centre[2] = static_cast<float>(centre.z);
    // The small addend keeps the farthest vertex inside the sphere after rounding to float.
    // Corners at x 0 and 2 on one line give centre 1 and radius 1, written as 1.001 at scale 1. A
    // sphereScale below 1 makes a sphere that does not hold the whole mesh.
    target.radius = static_cast<float>(radius * sphereScale + 0.001);
    target.positions = flat(mesh.positions);
    g.morphTargets = {target};
    g.materials.resize(1);
    if (skin) {
        assetwriter::SkinFields s;
        s.boneCount = static_cast<std::uint8_t>(skin->skinToBone.size());
        s.maxWeightsPerVertex = 1;
        for (std::size_t v = 0; v < skin->bones.size(); ++v) {
            s.indices.push_back({skin->bones[v], 0, 0, 0});
            // zeroWeight may be shorter than bones; vertices past its end count as weighted.
            // Zero-weight vertices keep their bone index but do not mark the bone as used: bones
            // {2, 0, 2} with zeroWeight {false, true} give the used bones {2}.
            const bool zero = v < skin->zeroWeight.size() && skin->zeroWeight[v];
            s.weights.push_back({zero ? 0.0f : 1.0f, 0, 0, 0});
            if (!zero && std::find(s.usedBones.begin(), s.usedBones.end(), skin->bones[v]) == s.usedBones.end())
                s.usedBones.push_back(skin->bones[v]);
        }
        std::sort(s.usedBones.begin(), s.usedBones.end());
        s.usedBoneCount = static_cast<std::uint8_t>(s.usedBones.size());
        for (const Matrix& m : skin->skinToBone)
            s.inverseMatrices.push_back(words(m));
        g.plugins = {assetwriter::skinExtension(s)};
    }
    assetwriter::ChunkWriter w;
    assetwriter::geometryChunk(w, g);
    MemoryReader in(w.data());
    if (!streamSeekChunk(in.get(), chunkGeometry, nullptr, nullptr))
        return nullptr;
    Geometry* geometry = geometryStreamRead(in.get());
    // The rig is kept by geometry address because everyTriangle needs the bone of each vertex and
    // the skin-to-bone matrices to redo the skinning itself.
    if (geometry && skin)
        skins.emplace_back(geometry, *skin);
    return geometry;
}

Atomic* WorldCollisionTest::place(Geometry* geometry, const Matrix& frame, std::uint8_t flags)
{
    TransformFrame* f = frameCreate();
    frameTransform(f, &frame, matrixCombineReplace);
    Atomic* atomic = atomicCreate();
    atomicSetGeometry(atomic, geometry, 0);
    // Drops the caller's reference, leaving the atomic to hold the geometry. Placing one geometry
    // twice therefore needs an extra reference taken beforehand.
    geometryRelease(geometry);
    atomicAttachToFrame(atomic, f);
    atomic->object.flags = flags;
    if (world)
        worldAttachAtomic(world, atomic);
    // Synchronised after attaching, so the frame's world matrix is current when a query or
    // everyTriangle reads it.
    frameSyncDirtyFrames();
    atomics.push_back(atomic);
    return atomic;
}

// Creates the hierarchy on the first call and overwrites its matrices on later ones, so a test can
// repose an atomic. Surplus matrices are ignored, and nodes without a given matrix keep what they
// had. The hierarchy is destroyed by remove.
HanimHierarchy* WorldCollisionTest::pose(Atomic* atomic, const std::vector<Matrix>& boneMatrices)
{
    HanimHierarchy* h = skinAtomicGetData(atomic);
    if (!h) {
        h = hanimHierarchyCreate(static_cast<std::int32_t>(boneMatrices.size()), nullptr, nullptr, 0, 36);
        skinAtomicSetData(atomic, h);
    }
    for (std::size_t i = 0; i < boneMatrices.size() && static_cast<std::int32_t>(i) < h->numNodes; ++i)
        h->matrices[i] = boneMatrices[i];
    return h;
}

void WorldCollisionTest::remove(Atomic* atomic)
{
    // The atomic must be in the list, since erasing the end iterator is undefined. Taking it out
    // first also keeps it from counting itself as another user of its geometry below.
    atomics.erase(std::find(atomics.begin(), atomics.end(), atomic));
    if (HanimHierarchy* h = skinAtomicGetData(atomic)) {
        skinAtomicSetData(atomic, nullptr);
        hanimHierarchyDestroy(h);
    }
    const Geometry* g = atomic->geometry;
    bool shared = false;
    for (Atomic* other : atomics)
        shared = shared || other->geometry == g;
    // The rig is dropped with the geometry's last listed atomic. Otherwise a later geometry
    // allocated at the same address would be taken for a skinned one.
    if (!shared)
        std::erase_if(skins, [&](const auto& entry) { return entry.first == g; });
    if (SceneWorld* w = atomicGetWorld(atomic))
        worldDetachAtomic(w, atomic);
    // The frame is fetched while the atomic still exists, and destroyed after the atomic that
    // refers to it.
    TransformFrame* frame = atomicGetFrame(atomic);
    atomicDestroy(atomic);
    frameDestroy(frame);
}

// Static triangles come first, then those of the atomics in placing order. The index counts within
// one sector or one atomic, so static triangles of different sectors can share an index. A skinned
// atomic must have been posed, as its hierarchy is read without a null check.
std::vector<WorldTriangle> WorldCollisionTest::everyTriangle(bool skinnedAsRigid) const
{
    std::vector<WorldTriangle> out;
    if (world) {
        std::vector<WorldSector*> leaves;
        // The lambda captures nothing, so it can serve as a plain callback; the list travels
        // through the data pointer.
        worldVisitSectors(world, [](WorldSector* s, void* d) -> WorldSector* {
            static_cast<std::vector<WorldSector*>*>(d)->push_back(s);
            return s;
        }, &leaves);
        for (const WorldSector* s : leaves) {
            if (!sectorGetCollisionData(s))
                continue;
            for (std::int32_t i = 0; i < s->triangleCount; ++i) {
                const GeometryTriangle& t = s->triangles[i];
                out.push_back({{s->positions[t.vertex[0]], s->positions[t.vertex[1]], s->positions[t.vertex[2]]},
                               nullptr, i});
            }
        }
    }
    for (Atomic* atomic : atomics) {
        if (!(atomic->object.flags & atomicCollisionTest))
            continue;
        const Geometry* g = atomic->geometry;
        const Vector3* model = g->morphTargets[0].positions;
        const Matrix& local = atomicGetFrame(atomic)->localMatrix;
        const Matrix& world = *frameGetWorldMatrix(atomicGetFrame(atomic));
        const SkinRig* skin = nullptr;
        for (const auto& entry : skins)
            if (entry.first == g)
                skin = &entry.second;
        const HanimHierarchy* h = skinAtomicGetData(atomic);
        std::vector<Vector3> placed(static_cast<std::size_t>(g->vertexCount));
        for (std::int32_t v = 0; v < g->vertexCount; ++v) {
            if (skin && !skinnedAsRigid) {
                const std::uint8_t b = skin->bones[static_cast<std::size_t>(v)];
                // Model space to bone space, through the posed bone, then through the atomic's
                // local matrix. Weights are not consulted, so a zero-weight vertex still follows
                // its first bone in full.
                placed[static_cast<std::size_t>(v)] =
                    carry(carry(carry(model[v], skin->skinToBone[b]), h->matrices[b]), local);
            } else {
                placed[static_cast<std::size_t>(v)] = carry(model[v], world);
            }
        }
        for (std::int32_t i = 0; i < g->triangleCount; ++i) {
            const GeometryTriangle& t = g->triangles[i];
            out.push_back({{placed[t.vertex[0]], placed[t.vertex[1]], placed[t.vertex[2]]}, atomic, i});
        }
    }
    return out;
}

// ---- the brute-force answers ----------------------------------------------------

namespace {

// Half-widths of the bands in which a verdict is unsure: a distance from an edge or surface, and a
// fraction of the segment at its two ends.
constexpr double borderLength = 2e-4;  // world units
constexpr double borderFraction = 2e-4;
constexpr double borderFacing = 1e-4;  // cosine between line and plane

}  // namespace

LineVerdict lineAgainst(const WorldTriangle& tri, const Vector3& start, const Vector3& end)
{
    const D3 s = d3(start), d = d3(end) - s;
    const D3 v[3] = {d3(tri.v[0]), d3(tri.v[1]), d3(tri.v[2])};
    const D3 n = cross(v[1] - v[0], v[2] - v[0]);
    const double nl = length(n), dl = length(d);
    // A triangle without area or a segment without length has no usable direction to divide by,
    // and counts as a miss.
    if (nl < 1e-12 || dl < 1e-12)
        return {Verdict::miss, 0};
    const double facing = dot(n, d) / (nl * dl);
    if (facing > borderFacing)
        return {Verdict::miss, 0};
    // Nearly along the plane: where it would cross is ill-conditioned.
    if (std::fabs(facing) <= borderFacing)
        return {Verdict::unsure, std::nan("")};
    // The plane crossing as a fraction of the segment. For the triangle (0,0,0), (0,0,1), (1,0,0),
    // whose normal is +y, a segment from (0.25,1,0.25) to (0.25,-1,0.25) gives -1 / -2 = 0.5.
    const double t = dot(n, v[0] - s) / dot(n, d);
    if (t < -borderFraction || t > 1 + borderFraction)
        return {Verdict::miss, t};
    const D3 p = s + d * t;
    const D3 un = n * (1 / nl);
    // Signed distance to the nearest edge line, positive inside, because normal cross edge points
    // inwards. In the example above the three distances are 0.25, 0.354 and 0.25, so the result is
    // 0.25 and a sure hit.
    double inside = 1e30;
    for (int k = 0; k < 3; ++k) {
        const D3 e = v[(k + 1) % 3] - v[k];
        inside = std::min(inside, dot(p - v[k], cross(un, e)) / length(e));
    }
    if (inside < -borderLength)
        return {Verdict::miss, t};
    if (inside > borderLength && t > borderFraction && t < 1 - borderFraction)
        return {Verdict::hit, t};
    return {Verdict::unsure, t};
}

// Finds the closest point q by testing which corner, edge or face region the point projects into.
// The value named d3v avoids hiding the function d3.
double pointTriangleDistance(const Vector3& point, const Vector3& pa, const Vector3& pb, const Vector3& pc)
{
    const D3 p = d3(point), a = d3(pa), b = d3(pb), c = d3(pc);
    const D3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    D3 q;
    const D3 bp = p - b;
    const double d3v = dot(ab, bp), d4 = dot(ac, bp);
    const D3 cp = p - c;
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    // Unscaled barycentric weights of a, b and c; a weight at or below zero puts the point beyond
    // the opposite edge. For a (0,0,0), b (1,0,0), c (0,1,0) and point (0.25,0.25,2) they are va
    // 0.5, vb 0.25 and vc 0.25, so q is (0.25,0.25,0) and the distance 2.
    const double vc = d1 * d4 - d3v * d2, vb = d5 * d2 - d1 * d6, va = d3v * d6 - d5 * d4;
    if (d1 <= 0 && d2 <= 0)
        q = a;
    else if (d3v >= 0 && d4 <= d3v)
        q = b;
    else if (vc <= 0 && d1 >= 0 && d3v <= 0)
        q = a + ab * (d1 / (d1 - d3v));
    else if (d6 >= 0 && d5 <= d6)
        q = c;
    else if (vb <= 0 && d2 >= 0 && d6 <= 0)
        q = a + ac * (d2 / (d2 - d6));
    else if (va <= 0 && (d4 - d3v) >= 0 && (d5 - d6) >= 0)
        q = b + (c - b) * ((d4 - d3v) / ((d4 - d3v) + (d5 - d6)));
    else {
        const double denom = 1.0 / (va + vb + vc);
        q = a + ab * (vb * denom) + ac * (vc * denom);
    }
    return length(p - q);
}

Verdict sphereAgainst(const WorldTriangle& tri, const Vector3& centre, float radius)
{
    const double d = pointTriangleDistance(centre, tri.v[0], tri.v[1], tri.v[2]);
    // Radius 1 gives a margin of 0.0012: closer than 0.9988 is a hit, farther than 1.0012 a miss,
    // and anything between is unsure. Facing plays no part.
    const double margin = 1e-3 * radius + borderLength;
    if (d < radius - margin)
        return Verdict::hit;
    if (d > radius + margin)
        return Verdict::miss;
    return Verdict::unsure;
}

namespace {

// Smallest non-negative root of a t^2 + 2 h t + c = 0.
bool firstRoot(double a, double h, double c, double* t)
{
    if (a <= 1e-18)
        return false;
    // The middle coefficient is 2h, so the factors of 4 and 2 cancel. With a 1, h -3 and c 8 the
    // discriminant is 1 and the result 2; the other root, 4, is where the sphere would leave
    // again. When the smaller root is negative the answer is false, whatever the larger one is.
    const double disc = h * h - a * c;
    if (disc < 0)
        return false;
    const double r = (-h - std::sqrt(disc)) / a;
    if (r < 0)
        return false;
    *t = r;
    return true;
}

// When the sphere from s moving along u first touches the triangle as a
// solid (face, edges, corners); infinity when never.
double contactTime(const D3 v[3], const D3& s, const D3& u, double r)
{
    // The triangle must have area, since its normal is divided by its length; sweepAgainst checks
    // that first.
    D3 n = cross(v[1] - v[0], v[2] - v[0]);
    n = n * (1 / length(n));
    const double dn = dot(u, n);
    double best = 1e30;
    if (dn < 0) {
        // Time at which the centre is r above the plane: from height 5 straight down with r 1 it
        // is (1 - 5) / -1 = 4. If the touching point c lies within the triangle, no edge or corner
        // can be met sooner, hence the early return.
        const double t = (r - dot(n, s - v[0])) / dn;
        const D3 c = s + u * t - n * r;
        bool inside = true;
        for (int k = 0; k < 3; ++k)
            inside = inside && dot(c - v[k], cross(n, v[(k + 1) % 3] - v[k])) >= 0;
        if (inside && t >= 0)
            return t;
    }
    for (int k = 0; k < 3; ++k) {
        const D3 e = v[(k + 1) % 3] - v[k];
        const double el = length(e);
        const D3 eu = e * (1 / el);
        const D3 w = s - v[k];
        // Parts across the edge.
        const D3 wp = w - eu * dot(w, eu);
        // With the parts along the edge removed, this is a point moving towards a circle of radius
        // r. The root holds for the endless edge line, so the position along it is checked next.
        // Motion parallel to the edge gives no root here and is left to the corners.
        const D3 up = u - eu * dot(u, eu);
        double t;
        if (firstRoot(dot(up, up), dot(wp, up), dot(wp, wp) - r * r, &t)) {
            const double along = dot(w + u * t, eu);
            if (along >= 0 && along <= el)
                best = std::min(best, t);
        }
        if (firstRoot(dot(u, u), dot(w, u), dot(w, w) - r * r, &t))
            best = std::min(best, t);
    }
    return best;
}

}  // namespace

SweepVerdict sweepAgainst(const WorldTriangle& tri, const Vector3& start, const Vector3& direction, double length_,
                          float radius)
{
    const D3 v[3] = {d3(tri.v[0]), d3(tri.v[1]), d3(tri.v[2])};
    const D3 n0 = cross(v[1] - v[0], v[2] - v[0]);
    if (length(n0) < 1e-12)
        return {Verdict::miss, 0};
    const D3 u = d3(direction);
    const double dn = dot(u, n0) / length(n0);
    const double t = contactTime(v, d3(start), u, radius);
    // Grows with the sweep: length 10 and radius 1 give 0.011, so contacts from 9.989 to 10.011
    // are unsure. The miss test runs first, so a triangle nearly parallel to the motion but out of
    // reach is still a miss.
    const double margin = 1e-3 * (length_ + radius);
    if (dn > 1e-3 || t > length_ + margin)
        return {Verdict::miss, t};
    if (dn >= -1e-3 || t > length_ - margin)
        return {Verdict::unsure, t};
    return {Verdict::hit, t};
}

// Misses leave no trace; unsure places are all kept, because which of them matter depends on the
// nearest sure hit, known after the last add.
void Nearest::add(Verdict v, double t)
{
    if (v == Verdict::hit) {
        anySure = true;
        sure = std::min(sure, t);
    } else if (v == Verdict::unsure) {
        unsure.push_back(t);
    }
}

// No hit is acceptable as long as nothing was surely met. With a sure hit at 0.5, unsure ones at
// 0.3 and 0.8 and tolerance 0.01, answers at 0.5 or 0.3 pass, but 0.8 fails because it lies behind
// the sure hit. The tolerance is in the unit of t, a fraction for lines and a distance for sweeps.
bool Nearest::accepts(bool hit, double t, double tolerance) const
{
    if (!hit)
        return !anySure;
    if (anySure && std::fabs(t - sure) <= tolerance)
        return true;
    for (double u : unsure)
        if (std::isnan(u) || (u <= sure + tolerance && std::fabs(t - u) <= tolerance))
            return true;
    return false;
}

void expectNear(const Vector3& got, const Vector3& want, float tolerance, const char* what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

MeshFields randomMesh(std::mt19937& rng, int triangles, float size, const float lo[3], const float hi[3])
{
    MeshFields m;
    for (int t = 0; t < triangles; ++t) {
        float centre[3];
        // Keeping the centre a full size from each side keeps the corners in the box, so the box
        // must be wider than twice size on each axis. Size 1 in a box from 0 to 10 puts centres in
        // 1 to 9.
        for (int a = 0; a < 3; ++a)
            centre[a] = std::uniform_real_distribution<float>(lo[a] + size, hi[a] - size)(rng);
        for (int v = 0; v < 3; ++v) {
            std::uniform_real_distribution<float> off(-size, size);
            m.positions.push_back({centre[0] + off(rng), centre[1] + off(rng), centre[2] + off(rng)});
        }
        // Triangles share no vertices, so 16-bit indices allow at most 21845 of them.
        const auto base = static_cast<std::uint16_t>(3 * t);
        m.triangles.push_back({base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2)});
    }
    return m;
}

MeshFields floorMesh(std::mt19937& rng, const float lo[3], const float hi[3], float y, int cells)
{
    MeshFields m;
    std::uniform_real_distribution<float> bump(-0.05f, 0.05f);
    const float dx = (hi[0] - lo[0]) / static_cast<float>(cells), dz = (hi[2] - lo[2]) / static_cast<float>(cells);
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i)
            m.positions.push_back(
                {lo[0] + dx * static_cast<float>(i), y + bump(rng), lo[2] + dz * static_cast<float>(j)});
    // Vertices run along x first: with 2 cells there are 9, and at(1, 1) is 4. Indices fit in 16
    // bits up to 255 cells.
    auto at = [&](int i, int j) { return static_cast<std::uint16_t>(j * (cells + 1) + i); };
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            // Both windings give a normal with positive y. The bumps move vertices in y alone,
            // which leaves that component at dx times dz, so no bump can turn a triangle over.
            m.triangles.push_back({at(i, j), at(i, j + 1), at(i + 1, j)});
            m.triangles.push_back({at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
        }
    return m;
}

void append(MeshFields& to, const MeshFields& from)
{
    // Taken before the insert, while the size is still the index of the first new vertex: after 4
    // positions, triangle {0, 1, 2} becomes {4, 5, 6}. The two meshes must be different objects,
    // and the joined indices must fit in 16 bits.
    const auto base = static_cast<std::uint16_t>(to.positions.size());
    to.positions.insert(to.positions.end(), from.positions.begin(), from.positions.end());
    for (const Triangle& t : from.triangles)
        to.triangles.push_back({static_cast<std::uint16_t>(t[0] + base), static_cast<std::uint16_t>(t[1] + base),
                                static_cast<std::uint16_t>(t[2] + base)});
}
