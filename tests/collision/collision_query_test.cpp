// The collision queries: the triangle tests on their own, then the walks
// over worlds, atomics and geometries against a brute-force pass over every
// triangle and every atomic.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "collision_test_support.h"
#include "engine/collision/collision_query.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/atomic.h"

namespace {

Vector3 v3(float x, float y, float z)
{
    return Vector3{x, y, z};
}

Vector3 minus(const Vector3& a, const Vector3& b)
{
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

// ---- the line test ----------------------------------------------------------

TEST(CollisionLineTriangle, Cases)
{
    // The triangle lies in z = 0 with its normal towards -z: a line running
    // up +z meets its front.
    const Vector3 p1 = v3(0, 0, 0), p2 = v3(0, 1, 0), p3 = v3(1, 0, 0);
    // A case's distance is a fraction of the line from start to end, not a length, and it is read
    // only when hit is true. From z = -1 to z = 3 the plane z = 0 is met at 1 / 4 = 0.25.
    struct Case {
        const char* name;
        Vector3 start, end;
        bool hit;
        float distance;
    };
    // The last cases pin the tolerance at both ends of the line. Ending at z = -0.000005 the plane
    // lies at 1 / 0.999995 = 1.000005 and still counts, while ending at -0.0001 puts it at about
    // 1.0001, which does not. An accepted distance is not clamped, so it may fall slightly below 0
    // or above 1.
    const Case cases[] = {
        {"through the middle", v3(0.25f, 0.25f, -1), v3(0.25f, 0.25f, 1), true, 0.5f},
        {"from behind", v3(0.25f, 0.25f, 1), v3(0.25f, 0.25f, -1), false, 0},
        {"through a vertex", v3(0, 0, -1), v3(0, 0, 3), true, 0.25f},
        {"across an edge", v3(0.5f, 0.5f, -2), v3(0.5f, 0.5f, 2), true, 0.5f},
        {"along an edge, in the plane", v3(-1, 0, 0), v3(2, 0, 0), false, 0},
        {"parallel to the plane", v3(0.2f, 0.2f, -1), v3(0.3f, 0.3f, -1), false, 0},
        {"of no length", v3(0.2f, 0.2f, 0), v3(0.2f, 0.2f, 0), false, 0},
        {"beside the triangle", v3(0.8f, 0.8f, -1), v3(0.8f, 0.8f, 1), false, 0},
        {"ending on the plane", v3(0.2f, 0.2f, -1), v3(0.2f, 0.2f, 0), true, 1.0f},
        {"starting on the plane", v3(0.2f, 0.2f, 0), v3(0.2f, 0.2f, 1), true, 0.0f},
        {"ending just short, within the tolerance", v3(0.2f, 0.2f, -1), v3(0.2f, 0.2f, -0.000005f), true, 1.000005f},
        {"ending short of it", v3(0.2f, 0.2f, -1), v3(0.2f, 0.2f, -0.0001f), false, 0},
        {"starting just past, within the tolerance", v3(0.2f, 0.2f, 0.000005f), v3(0.2f, 0.2f, 1), true, -0.000005f},
    };
    for (const Case& c : cases) {
        const Vector3 delta = minus(c.end, c.start);
        // The starting value is no valid distance, so a hit that fails to write t is caught by the
        // distance check below.
        float t = -99;
        EXPECT_EQ(collisionLineTriangle(&c.start, &delta, &p1, &p2, &p3, &t), c.hit) << c.name;
        if (c.hit) {
            EXPECT_NEAR(t, c.distance, 0.000002f) << c.name;
        }
    }
    // A degenerate triangle is never hit.
    const Vector3 start = v3(0, 0, -1), delta = v3(0, 0, 2);
    float t;
    // The first two corners are the same point, so the triangle has no area and no normal to tell
    // front from back, although the line runs straight through that point.
    EXPECT_FALSE(collisionLineTriangle(&start, &delta, &p1, &p1, &p3, &t));
}

// ---- the sphere test ----------------------------------------------------------

// Distance from the origin-relative point to the triangle (closest point).
float pointTriangleDistance(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c)
{
    auto sub = [](const Vector3& x, const Vector3& y) { return Vector3{x.x - y.x, x.y - y.y, x.z - y.z}; };
    auto dotp = [](const Vector3& x, const Vector3& y) { return x.x * y.x + x.y * y.y + x.z * y.z; };
    auto at = [](const Vector3& o, const Vector3& d, float s) { return Vector3{o.x + d.x * s, o.y + d.y * s, o.z + d.z * s}; };
    const Vector3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    Vector3 q;
    // d1 to d6 are the projections of p, taken from a, b and c in turn, onto the edges ab and ac.
    // Their signs tell which corner or edge region p falls in.
    const float d1 = dotp(ab, ap), d2 = dotp(ac, ap);
    const Vector3 bp = sub(p, b);
    const float d3 = dotp(ab, bp), d4 = dotp(ac, bp);
    const Vector3 cp = sub(p, c);
    const float d5 = dotp(ab, cp), d6 = dotp(ac, cp);
    // These are the unscaled barycentric weights of a, b and c for p dropped onto the plane. A
    // weight of zero or less means p is on or beyond the edge opposite that corner.
    const float vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    // The corners and edges must be ruled out before the face, as the last branch assumes all
    // three weights are positive. With a = (0,0,0), b = (4,0,0), c = (0,4,0) and p = (2,-0.5,0),
    // d1 = 8, d3 = -8 and vc = -32, so edge ab is chosen at 8 / 16 = 0.5: q is (2,0,0) and the
    // distance 0.5.
    if (d1 <= 0 && d2 <= 0)
        q = a;
    else if (d3 >= 0 && d4 <= d3)
        q = b;
    else if (vc <= 0 && d1 >= 0 && d3 <= 0)
        q = at(a, ab, d1 / (d1 - d3));
    else if (d6 >= 0 && d5 <= d6)
        q = c;
    else if (vb <= 0 && d2 >= 0 && d6 <= 0)
        q = at(a, ac, d2 / (d2 - d6));
    else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        q = at(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    else {
        // Dividing by the sum turns the weights into fractions. For p = (1,1,0.5) over the same
        // triangle va, vb and vc are 128, 64 and 64, so v = w = 0.25 and q = (1,1,0).
        const float denom = 1.0f / (va + vb + vc);
        const float v = vb * denom, w = vc * denom;
        q = Vector3{a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w};
    }
    const Vector3 d = sub(p, q);
    return std::sqrt(dotp(d, d));
}

TEST(CollisionSphereTriangle, Cases)
{
    const Vector3 p1 = v3(0, 0, 0), p2 = v3(4, 0, 0), p3 = v3(0, 4, 0);  // normal +z
    struct Case {
        const char* name;
        BoundingSphere sphere;
        bool hit;
    };
    // The near misses sit just outside a feature rather than far away. (-0.8,-0.8,0) is about 1.13
    // from the corner at the origin, and (3,3,0) is about 1.41 from the long edge x + y = 4, both
    // more than the radius of 1.
    const Case cases[] = {
        {"above the inside, in reach", {v3(1, 1, 0.5f), 1}, true},
        {"above the inside, out of reach", {v3(1, 1, 1.5f), 1}, false},
        {"below the inside, in reach", {v3(1, 1, -0.5f), 1}, true},
        {"beside an edge, in reach", {v3(2, -0.5f, 0), 1}, true},
        {"beside an edge, out of reach", {v3(2, -1.5f, 0), 1}, false},
        {"past a vertex, in reach", {v3(-0.5f, -0.5f, 0), 1}, true},
        {"past a vertex, out of reach", {v3(-0.8f, -0.8f, 0), 1}, false},
        {"beyond the long edge", {v3(3, 3, 0), 1}, false},
        {"holding the triangle", {v3(1, 1, 0), 10}, true},
        {"far off on one axis", {v3(10, 1, 0), 2}, false},
    };
    for (const Case& c : cases) {
        Vector3 normal{};
        float distance = -99;
        EXPECT_EQ(collisionSphereTriangle(&c.sphere, &p1, &p2, &p3, &normal, &distance), c.hit) << c.name;
        if (c.hit) {
            EXPECT_NEAR(normal.z, 1.0f, 0.001f) << c.name;
            // The distance is signed and measured along the normal to the triangle's plane, not to
            // its nearest point. The sphere below the triangle must give -0.5, and one beside an
            // edge in the plane gives 0.
            EXPECT_NEAR(distance, c.sphere.centre.z, 0.001f) << c.name;
        }
    }
    Vector3 normal;
    float distance;
    const BoundingSphere s{v3(0, 0, 0), 1};
    EXPECT_FALSE(collisionSphereTriangle(&s, &p1, &p2, &p2, &normal, &distance)) << "degenerate";
}

// Checks one direction only: each sphere that truly meets the triangle must be reported. A sphere
// reported without meeting it does not fail here; the fixed cases above cover misses.
TEST(CollisionSphereTriangle, NeverMissesASphereThatMeetsTheTriangle)
{
    // The seed is fixed so that a failing index can be run again. The order in which the arguments
    // of v3 are evaluated is unspecified, so another compiler may draw other shapes from the same
    // seed.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-2, 2);
    int hits = 0;
    for (int i = 0; i < 20000; ++i) {
        const Vector3 a = v3(coord(rng), coord(rng), coord(rng));
        const Vector3 b = v3(coord(rng), coord(rng), coord(rng));
        const Vector3 c = v3(coord(rng), coord(rng), coord(rng));
        const BoundingSphere s{v3(coord(rng), coord(rng), coord(rng)), std::uniform_real_distribution<float>(0.05f, 1.5f)(rng)};
        const float exact = pointTriangleDistance(s.centre, a, b, c);
        // Spheres that miss, or that reach the triangle by less than a thousandth of their radius,
        // are skipped, since rounding could decide those either way.
        if (exact >= s.radius * 0.999f)
            continue;
        Vector3 normal;
        float distance;
        ++hits;
        EXPECT_TRUE(collisionSphereTriangle(&s, &a, &b, &c, &normal, &distance)) << i;
    }
    // Guards against a loop that passes because nearly every sample was skipped.
    EXPECT_GT(hits, 1000);
}

// ---- the box test ------------------------------------------------------------

// Separating axes: the three box axes, the triangle normal, and the nine
// edge cross products.
bool satBoxTriangle(const BoundingBox& box, const Vector3& a, const Vector3& b, const Vector3& c)
{
    // Everything is moved so that the box is centred on the origin. Its projection on an axis is
    // then the symmetric range -r to r, and only the half sizes h are needed.
    const Vector3 centre{(box.max.x + box.min.x) / 2, (box.max.y + box.min.y) / 2, (box.max.z + box.min.z) / 2};
    const float h[3] = {(box.max.x - box.min.x) / 2, (box.max.y - box.min.y) / 2, (box.max.z - box.min.z) / 2};
    const Vector3 v[3] = {minus(a, centre), minus(b, centre), minus(c, centre)};
    const Vector3 e[3] = {minus(v[1], v[0]), minus(v[2], v[1]), minus(v[0], v[2])};
    auto cross = [](const Vector3& x, const Vector3& y) {
        return Vector3{x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
    };
    auto dotp = [](const Vector3& x, const Vector3& y) { return double(x.x) * y.x + double(x.y) * y.y + double(x.z) * y.z; };
    // Compares the triangle's range on the axis with the box's reach r. With half sizes of 1 and
    // the axis (1,0,0), r is 1, so corners at x = 1.2, 2 and 3 give lo = 1.2 and are separated.
    // The axis needs no unit length, as both sides scale with it. A zero axis, from parallel
    // edges, gives 0 against 0 and separates nothing.
    auto separates = [&](const Vector3& axis) {
        double lo = 1e30, hi = -1e30;
        for (const Vector3& p : v) {
            lo = std::min(lo, dotp(p, axis));
            hi = std::max(hi, dotp(p, axis));
        }
        const double r = h[0] * std::fabs(axis.x) + h[1] * std::fabs(axis.y) + h[2] * std::fabs(axis.z);
        return lo > r || hi < -r;
    };
    const Vector3 units[3] = {v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1)};
    for (const Vector3& u : units)
        if (separates(u))
            return false;
    // The cross product of two edges is the triangle's normal, so this axis asks whether the box
    // lies wholly on one side of the triangle's plane.
    if (separates(cross(e[0], e[1])))
        return false;
    for (const Vector3& u : units)
        for (const Vector3& edge : e)
            if (separates(cross(u, edge)))
                return false;
    return true;
}

TEST(CollisionBoxTriangle, AgreesWithSeparatingAxes)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-3, 3);
    int hits = 0, misses = 0;
    for (int i = 0; i < 30000; ++i) {
        const Vector3 a = v3(coord(rng), coord(rng), coord(rng));
        const Vector3 b = v3(coord(rng), coord(rng), coord(rng));
        const Vector3 c = v3(coord(rng), coord(rng), coord(rng));
        Vector3 lo = v3(coord(rng), coord(rng), coord(rng));
        // The larger corner comes first in a BoundingBox and the smaller second. Adding at least
        // 0.1 on each axis keeps the box from being flat or inside out.
        const BoundingBox box{v3(lo.x + std::uniform_real_distribution<float>(0.1f, 3)(rng),
                                 lo.y + std::uniform_real_distribution<float>(0.1f, 3)(rng),
                                 lo.z + std::uniform_real_distribution<float>(0.1f, 3)(rng)),
                              lo};
        const bool expected = satBoxTriangle(box, a, b, c);
        (expected ? hits : misses)++;
        EXPECT_EQ(collisionBoxTriangle(&box, &a, &b, &c), expected) << i;
    }
    // Both outcomes must be common, or a test that always gave the same answer could agree with
    // the reference on nearly every sample.
    EXPECT_GT(hits, 1000);
    EXPECT_GT(misses, 1000);
    // The box inside a large triangle's plane, no vertex or edge near it:
    // only the diagonal finds it.
    const BoundingBox box{v3(1, 1, 1), v3(-1, -1, -1)};
    // The triangle's plane has z = -0.05 at x = y = 0, so it cuts the box close to its centre
    // while the corners lie about 50 away. The second check swaps two corners: the answer must not
    // depend on which way the triangle faces.
    const Vector3 a = v3(-50, -50, 0.2f), b = v3(50, -50, 0.2f), c = v3(0, 50, -0.3f);
    EXPECT_TRUE(collisionBoxTriangle(&box, &a, &b, &c));
    EXPECT_TRUE(collisionBoxTriangle(&box, &a, &c, &b));
}

// ---- world triangle queries --------------------------------------------------

struct Hit {
    // The sector for world triangle hits, the atomic for atomic hits, and null for triangles of a
    // single atomic, which then sort by index alone. It serves only as an identity and is never
    // followed.
    const void* owner;
    std::int32_t index;
    float distance;
    // Orders by owner and then index and leaves the distance out, so hits found in a different
    // order line up for comparison even if their distances differ by rounding.
    bool operator<(const Hit& o) const { return std::tie(owner, index) < std::tie(o.owner, o.index); }
};

// What the recording callbacks receive through their data pointer. It must outlive the query and
// can be used again once hits is cleared; stopAfter keeps its value across that.
struct Recorder {
    std::vector<Hit> hits;
    // Compared with the size of hits, so hits left from an earlier query count towards it.
    // Negative means never stop.
    int stopAfter = -1;  // calls before returning null
    // Written only by recordWorldTriangle, and holds the normal of the last triangle reported.
    Vector3 lastNormal{};
};

// Callback for collisionWorldTriangleQuery. It copies what it needs out of the record during the
// call, and its return value steers the walk: the triangle to go on, null to stop.
CollisionTriangle* recordWorldTriangle(CollisionQuery*, WorldSector* sector, CollisionTriangle* triangle,
                                       float distance, void* data)
{
    auto* r = static_cast<Recorder*>(data);
    r->hits.push_back(Hit{sector, triangle->index, distance});
    r->lastNormal = triangle->normal;
    // The record's corners are the sector's own positions.
    if (triangle->vertices[0]->x != triangle->point.x)
        ADD_FAILURE() << "point is not the first corner";
    if (r->stopAfter >= 0 && static_cast<int>(r->hits.size()) >= r->stopAfter)
        return nullptr;
    return triangle;
}

std::vector<Hit> sorted(std::vector<Hit> hits)
{
    std::sort(hits.begin(), hits.end());
    return hits;
}

// Every triangle of every leaf that has a tree, through test.
template <typename Test>
std::vector<Hit> bruteForce(SceneWorld* world, Test test)
{
    std::vector<Hit> hits;
    for (WorldSector* s : worldLeaves(world)) {
        if (!sectorGetCollisionData(s))
            continue;
        for (std::int32_t i = 0; i < s->triangleCount; ++i) {
            const GeometryTriangle& t = s->triangles[i];
            float distance;
            if (test(s->positions[t.vertex[0]], s->positions[t.vertex[1]], s->positions[t.vertex[2]], &distance))
                hits.push_back(Hit{s, i, distance});
        }
    }
    return sorted(hits);
}

// Both lists must already be in the same order, as nothing is sorted here. A triangle reported
// twice shows up as a size mismatch.
void expectSameHits(const std::vector<Hit>& walked, const std::vector<Hit>& expected, float tolerance,
                    const std::string& what)
{
    // This has to be a fatal check, since the loop below indexes expected by the size of walked.
    // It leaves only this function; the calling test carries on.
    ASSERT_EQ(walked.size(), expected.size()) << what;
    for (std::size_t i = 0; i < walked.size(); ++i) {
        EXPECT_EQ(walked[i].owner, expected[i].owner) << what;
        EXPECT_EQ(walked[i].index, expected[i].index) << what;
        EXPECT_NEAR(walked[i].distance, expected[i].distance, tolerance) << what;
    }
}

using CollisionWorldQuery = CollisionTest;

TEST_F(CollisionWorldQuery, LinesMeetWhatEveryTriangleTestMeets)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-9, 9);
    int total = 0;
    // Three overlaps and two leaf sizes make six worlds of 300 lines each, so that different split
    // layouts are compared with the same brute-force pass.
    for (float overlap : {0.0f, 0.6f, -0.4f}) {
        for (int leafSize : {1, 4}) {
            SceneWorld* world = readWorld(worldBytes(randomWorld(17, 40, leafSize, overlap)));
            ASSERT_NE(world, nullptr);
            for (int i = 0; i < 300; ++i) {
                CollisionQuery q{};
                q.type = collisionQueryLine;
                q.line = CollisionLine{v3(coord(rng), coord(rng), coord(rng)), v3(coord(rng), coord(rng), coord(rng))};
                // Some lines lie in a split plane, some run along an axis.
                if (i % 5 == 1)
                    q.line.start.x = q.line.end.x = 0;
                if (i % 5 == 2)
                    q.line.start.z = q.line.end.z = 0;
                // Negating y gives a line parallel to the y axis that crosses y = 0 halfway: from
                // (2,5,-3) it runs to (2,-5,-3). It has no motion along x or z.
                if (i % 5 == 3) {
                    q.line.end = q.line.start;
                    q.line.end.y = -q.line.start.y;
                }
                Recorder r;
                collisionWorldTriangleQuery(world, &q, recordWorldTriangle, &r);
                // Must be taken after the adjustments above, or the brute-force pass would test a
                // different line from the one the query was given.
                const Vector3 delta = minus(q.line.end, q.line.start);
                auto expected = bruteForce(world, [&](const Vector3& a, const Vector3& b, const Vector3& c, float* d) {
                    return collisionLineTriangle(&q.line.start, &delta, &a, &b, &c, d);
                });
                total += static_cast<int>(expected.size());
                // Zero tolerance: the walk must give the very same floats as calling
                // collisionLineTriangle directly with the sector's corners.
                expectSameHits(sorted(r.hits), expected, 0.0f, "line " + std::to_string(i));
            }
            worldDestroy(world);
        }
    }
    EXPECT_GT(total, 100);
    expectNoLeaks();
}

TEST_F(CollisionWorldQuery, ALineOnASplitReachesBothSides)
{
    // Two leaves split at x = 0, each with a triangle facing -z whose edge
    // lies on the split.
    assetwriter::WorldFields w;
    for (int a = 0; a < 3; ++a) {
        w.boxMin[a] = -4;
        w.boxMax[a] = 4;
    }
    w.materials.resize(1);
    w.root.leaf = false;
    w.root.axis = 0;
    auto leaf = [](float x0, float x1, std::vector<float> positions) {
        assetwriter::SectorFields s;
        s.boxMin[0] = x0;
        s.boxMax[0] = x1;
        s.boxMin[1] = s.boxMin[2] = -4;
        s.boxMax[1] = s.boxMax[2] = 4;
        s.positions = std::move(positions);
        s.triangles = {{{0, 1, 2}, 0}};
        // The tree is built from the positions and triangles just stored, so both must be filled
        // in first. The moved-from parameter must not be used here.
        s.plugins = {assetwriter::collisionExtension(assetwriter::buildCollisionTree(s.positions, s.triangles))};
        return s;
    };
    // The left triangle lies at z = 1 and the right one at z = 2, so the distance alone tells them
    // apart: on a line from z = -3 to z = 3 they are met at 4/6 and 5/6.
    w.root.children = {leaf(-4, 0, {-1, -1, 1, 0, 1, 1, 0, -1, 1}), leaf(0, 4, {0, -1, 2, 0, 1, 2, 1, -1, 2})};
    SceneWorld* world = readWorld(worldBytes(w));
    ASSERT_NE(world, nullptr);
    CollisionQuery q{};
    q.type = collisionQueryLine;
    q.line = CollisionLine{v3(0, 0, -3), v3(0, 0, 3)};
    Recorder r;
    collisionWorldTriangleQuery(world, &q, recordWorldTriangle, &r);
    ASSERT_EQ(r.hits.size(), 2u);
    EXPECT_NE(r.hits[0].owner, r.hits[1].owner);
    // Hits come in walk order: with no motion along the split's axis the
    // right side is walked first.
    EXPECT_NEAR(r.hits[0].distance, 5.0f / 6, 0.0001f);
    EXPECT_NEAR(r.hits[1].distance, 4.0f / 6, 0.0001f);
    EXPECT_NEAR(r.lastNormal.z, -1.0f, 0.001f);
    // Run the other way, the same triangles face away.
    std::swap(q.line.start, q.line.end);
    // The recorder is used again, so the two hits of the first run have to go before the emptiness
    // check means anything.
    r.hits.clear();
    collisionWorldTriangleQuery(world, &q, recordWorldTriangle, &r);
    EXPECT_TRUE(r.hits.empty());
    worldDestroy(world);
}

TEST_F(CollisionWorldQuery, SpheresAndBoxesMeetWhatEveryTriangleTestMeets)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(-9, 9);
    int total = 0;
    for (float overlap : {0.0f, 0.6f}) {
        for (int leafSize : {1, 3}) {
            SceneWorld* world = readWorld(worldBytes(randomWorld(23, 40, leafSize, overlap)));
            ASSERT_NE(world, nullptr);
            for (int i = 0; i < 300; ++i) {
                CollisionQuery q{};
                q.type = collisionQuerySphere;
                // Every fourth sphere may have a radius of up to 9, so that some take in large
                // parts of the world at once instead of touching a few triangles.
                q.sphere = BoundingSphere{v3(coord(rng), coord(rng), coord(rng)),
                                          std::uniform_real_distribution<float>(0.1f, i % 4 == 0 ? 9.0f : 2.5f)(rng)};
                Recorder r;
                collisionWorldTriangleQuery(world, &q, recordWorldTriangle, &r);
                // The walk reports the plane distance as a fraction of the sphere's radius, while
                // collisionSphereTriangle gives it in units of length. The division brings them
                // together: 0.5 with a radius of 2.5 becomes 0.2.
                auto spheres = bruteForce(world, [&](const Vector3& a, const Vector3& b, const Vector3& c, float* d) {
                    Vector3 n;
                    if (!collisionSphereTriangle(&q.sphere, &a, &b, &c, &n, d))
                        return false;
                    *d /= q.sphere.radius;
                    return true;
                });
                total += static_cast<int>(spheres.size());
                expectSameHits(sorted(r.hits), spheres, 0.0005f, "sphere " + std::to_string(i));

                const Vector3 lo = v3(coord(rng), coord(rng), coord(rng));
                const float size = std::uniform_real_distribution<float>(0.1f, i % 4 == 0 ? 12.0f : 3.0f)(rng);
                q.type = collisionQueryBox;
                // The sides differ (full, half and 0.7 of size), so that mixing up two axes in the
                // walk would change the result.
                q.box = BoundingBox{v3(lo.x + size, lo.y + size * 0.5f, lo.z + size * 0.7f), lo};
                r.hits.clear();
                collisionWorldTriangleQuery(world, &q, recordWorldTriangle, &r);
                // A box hit has no distance of its own. The expected value is 0, and with zero
                // tolerance the walk must report exactly that.
                auto boxes = bruteForce(world, [&](const Vector3& a, const Vector3& b, const Vector3& c, float* d) {
                    *d = 0;
                    return collisionBoxTriangle(&q.box, &a, &b, &c);
                });
                total += static_cast<int>(boxes.size());
                expectSameHits(sorted(r.hits), boxes, 0.0f, "box " + std::to_string(i));
            }
            worldDestroy(world);
        }
    }
    EXPECT_GT(total, 2000);
    expectNoLeaks();
}

TEST_F(CollisionWorldQuery, ASphereHoldingATreeReportsItWithoutTests)
{
    // A degenerate triangle fails every exact test: it is reported only when
    // its whole subtree lies inside the sphere's inner box.
    assetwriter::WorldFields w;
    for (int a = 0; a < 3; ++a) {
        w.boxMin[a] = -4;
        w.boxMax[a] = 4;
    }
    w.materials.resize(1);
    // Six corners for two triangles: an ordinary one in z = 0, and one whose first and last
    // corners are both (2,2,2), which leaves it no area.
    w.root.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 2, 2, 3, 3, 3, 2, 2, 2};
    w.root.triangles = {{{0, 1, 2}, 0}, {{3, 4, 5}, 0}};
    for (int a = 0; a < 3; ++a) {
        w.root.boxMin[a] = -4;
        w.root.boxMax[a] = 4;
    }
    w.root.plugins = {assetwriter::collisionExtension(assetwriter::buildCollisionTree(w.root.positions, w.root.triangles))};
    SceneWorld* world = readWorld(worldBytes(w));
    ASSERT_NE(world, nullptr);
    CollisionQuery q{};
    q.type = collisionQuerySphere;
    // A cube inscribed in a sphere of radius 10 reaches 10 / sqrt(3), about 5.77, from the centre.
    // Here it spans -4.27 to 7.27 on each axis and holds all the corners, which lie between 0 and
    // 3.
    q.sphere = BoundingSphere{v3(1.5f, 1.5f, 1.5f), 10};
    Recorder r;
    collisionWorldTriangleQuery(world, &q, recordWorldTriangle, &r);
    EXPECT_EQ(r.hits.size(), 2u);
    // A sphere that only reaches part of it tests the triangles.
    q.sphere = BoundingSphere{v3(0.2f, 0.2f, 0.5f), 2.5f};
    r.hits.clear();
    collisionWorldTriangleQuery(world, &q, recordWorldTriangle, &r);
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0].index, 0);
    EXPECT_NEAR(r.hits[0].distance, 0.5f / 2.5f, 0.001f);
    worldDestroy(world);
}

TEST_F(CollisionWorldQuery, TypesWithoutTreesAndStopping)
{
    SceneWorld* world = readWorld(worldBytes(randomWorld(29, 30, 2, 0.0f)));
    ASSERT_NE(world, nullptr);
    CollisionQuery q{};
    q.type = collisionQuerySphere;
    q.sphere = BoundingSphere{v3(0, 0, 0), 20};
    Recorder all;
    collisionWorldTriangleQuery(world, &q, recordWorldTriangle, &all);
    // 120 is four times the 30 given to randomWorld: a sphere this large must report every
    // triangle once.
    EXPECT_EQ(all.hits.size(), 120u);
    // A null result ends the whole walk, sectors included.
    for (std::int32_t type : {collisionQueryLine, collisionQuerySphere, collisionQueryBox}) {
        q.type = type;
        if (type == collisionQueryLine)
            q.line = CollisionLine{v3(-9, -9, -9), v3(9, 9, 9)};
        else if (type == collisionQueryBox)
            q.box = BoundingBox{v3(9, 9, 9), v3(-9, -9, -9)};
        else
            q.sphere = BoundingSphere{v3(0, 0, 0), 20};
        Recorder r;
        r.stopAfter = 1;
        collisionWorldTriangleQuery(world, &q, recordWorldTriangle, &r);
        // At most one rather than exactly one, because the line may meet no front face at all.
        // What matters is that nothing follows the null result.
        EXPECT_LE(r.hits.size(), 1u) << type;
    }
    // Points and unknown types report nothing.
    for (std::int32_t type : {collisionQueryPoint, 0, 6, -1}) {
        q.type = type;
        q.point = v3(0, 0, 0);
        Recorder r;
        // Even when the type is not handled the query returns the world it was given, so a caller
        // cannot tell from the result that nothing was tested.
        EXPECT_EQ(collisionWorldTriangleQuery(world, &q, recordWorldTriangle, &r), world);
        EXPECT_TRUE(r.hits.empty()) << type;
    }
    worldDestroy(world);

    // Sectors without trees yield nothing.
    world = readWorld(worldBytes(randomWorld(29, 30, 2, 0.0f, false)));
    ASSERT_NE(world, nullptr);
    q.type = collisionQuerySphere;
    q.sphere = BoundingSphere{v3(0, 0, 0), 20};
    Recorder none;
    collisionWorldTriangleQuery(world, &q, recordWorldTriangle, &none);
    EXPECT_TRUE(none.hits.empty());
    worldDestroy(world);
    expectNoLeaks();
}

// ---- world atomic queries -----------------------------------------------------

struct Scene {
    SceneWorld* world = nullptr;
    std::vector<Atomic*> atomics;
    std::vector<TransformFrame*> frames;
};

// Builds an atomic with a geometry of one vertex and no triangles, since only its bounding sphere
// matters here. The default flags include the atomicCollisionTest bit; passing 0x04 leaves it out,
// and the queries then pass the atomic by.
Atomic* placeAtomic(Scene& scene, const Vector3& at, float radius, std::uint8_t flags = 0x05)
{
    TransformFrame* frame = frameCreate();
    Atomic* atomic = atomicCreate();
    Geometry* g = geometryCreate(1, 0, 0x02);
    g->morphTargets[0].sphere.radius = radius;
    atomicSetGeometry(atomic, g, 0);
    // Gives up the creator's reference. The atomic keeps its own, so the geometry lives until the
    // atomic lets go of it.
    geometryRelease(g);
    atomic->object.flags = flags;
    atomicAttachToFrame(atomic, frame);
    // Moves the frame but does not sync it, so a test that reads a world matrix or world sphere
    // directly must call frameSyncDirtyFrames first.
    frameTranslate(frame, &at, matrixCombineReplace);
    worldAttachAtomic(scene.world, atomic);
    scene.atomics.push_back(atomic);
    scene.frames.push_back(frame);
    return atomic;
}

void clearScene(Scene& scene)
{
    // Each atomic leaves the world before it is destroyed, and the frames and the world go only
    // after the atomics that refer to them.
    for (Atomic* a : scene.atomics) {
        worldDetachAtomic(scene.world, a);
        atomicDestroy(a);
    }
    for (TransformFrame* f : scene.frames)
        frameDestroy(f);
    worldDestroy(scene.world);
}

// Callback for collisionWorldAtomicQuery. The index is always 0, as the atomic itself identifies
// the hit, so an atomic reported twice appears as two equal entries.
Atomic* recordAtomic(CollisionQuery*, WorldSector* sector, Atomic* atomic, float distance, void* data)
{
    auto* r = static_cast<Recorder*>(data);
    r->hits.push_back(Hit{atomic, 0, distance});
    (void)sector;
    if (r->stopAfter >= 0 && static_cast<int>(r->hits.size()) >= r->stopAfter)
        return nullptr;
    return atomic;
}

// Squared distance from p to the nearest point of the box, summed from the gap on each axis. A
// coordinate of 5 against a range of 1 to 3 adds 2 squared, one within its range adds nothing, and
// a point inside gives 0.
float boxDistance2(const Vector3& p, const BoundingBox& b)
{
    auto axis = [](float v, float lo, float hi) { return v < lo ? lo - v : v > hi ? v - hi : 0.0f; };
    const float dx = axis(p.x, b.min.x, b.max.x), dy = axis(p.y, b.min.y, b.max.y), dz = axis(p.z, b.min.z, b.max.z);
    return dx * dx + dy * dy + dz * dz;
}

TEST_F(CollisionWorldQuery, AtomicsMeetWhatEverySphereTestMeets)
{
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> coord(-6, 6);
    Scene scene;
    scene.world = readWorld(worldBytes(randomWorld(31, 4, 2, 0.3f)));
    ASSERT_NE(scene.world, nullptr);
    for (int i = 0; i < 60; ++i)
        placeAtomic(scene, v3(coord(rng), coord(rng), coord(rng)), std::uniform_real_distribution<float>(0.2f, 1.5f)(rng),
                    i % 7 == 0 ? 0x04 : 0x05);
    // The expected results read world spheres directly, so the frames just moved have to be synced
    // before the loop.
    frameSyncDirtyFrames();
    int total = 0;
    for (int i = 0; i < 400; ++i) {
        CollisionQuery q{};
        // Steps through types 1 to 5 in turn, giving each one 80 of the 400 queries. The atomic
        // type is the one handled by the default case.
        q.type = 1 + i % 5;
        Atomic* self = nullptr;
        switch (q.type) {
        case collisionQueryLine:
            q.line = CollisionLine{v3(coord(rng), coord(rng), coord(rng)), v3(coord(rng), coord(rng), coord(rng))};
            if (i % 50 == 0)
                q.line.end = q.line.start;  // of no length: the point at the start
            break;
        case collisionQueryPoint:
            q.point = v3(coord(rng), coord(rng), coord(rng));
            break;
        case collisionQuerySphere:
            q.sphere = BoundingSphere{v3(coord(rng), coord(rng), coord(rng)), std::uniform_real_distribution<float>(0, 1)(rng)};
            break;
        case collisionQueryBox: {
            const Vector3 lo = v3(coord(rng), coord(rng), coord(rng));
            q.box = BoundingBox{v3(lo.x + 1, lo.y + 2, lo.z + 0.5f), lo};
            break;
        }
        default:
            self = scene.atomics[static_cast<std::size_t>(i) % scene.atomics.size()];
            q.atomic = self;
            break;
        }
        Recorder r;
        collisionWorldAtomicQuery(scene.world, &q, recordAtomic, &r);
        std::vector<Hit> expected;
        for (Atomic* a : scene.atomics) {
            // Leaves out the same atomics the query must leave out: those without the test flag,
            // which is every seventh one placed, and the querying atomic itself.
            if (!(a->object.flags & atomicCollisionTest) || a == self)
                continue;
            const BoundingSphere s = *atomicGetWorldBoundingSphere(a);
            bool hit = false;
            if (q.type == collisionQueryLine) {
                const Vector3 d = minus(q.line.end, q.line.start);
                const Vector3 w = minus(s.centre, q.line.start);
                const float l2 = d.x * d.x + d.y * d.y + d.z * d.z;
                // Position along the line of the point nearest to the centre, clamped so that it
                // stays between the ends. From (0,0,0) to (10,0,0) with the centre at (12,3,0), t
                // is 1.2 and becomes 1, leaving the offset (2,3,0). A line of no length uses t =
                // 0, its start, and avoids dividing by zero.
                float t = l2 > 0 ? (w.x * d.x + w.y * d.y + w.z * d.z) / l2 : 0.0f;
                t = std::clamp(t, 0.0f, 1.0f);
                const Vector3 nearest = minus(w, v3(d.x * t, d.y * t, d.z * t));
                hit = nearest.x * nearest.x + nearest.y * nearest.y + nearest.z * nearest.z <= s.radius * s.radius;
            } else if (q.type == collisionQueryBox) {
                hit = boxDistance2(s.centre, q.box) <= s.radius * s.radius;
            } else {
                // The three remaining types become one sphere against sphere test: a point is a
                // sphere of radius 0, and an atomic stands for its world bounding sphere.
                const BoundingSphere qs = q.type == collisionQueryPoint ? BoundingSphere{q.point, 0}
                                          : q.type == collisionQuerySphere ? q.sphere
                                                                           : *atomicGetWorldBoundingSphere(self);
                const Vector3 d = minus(qs.centre, s.centre);
                hit = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) <= qs.radius + s.radius;
            }
            if (hit)
                expected.push_back(Hit{a, 0, 0});
        }
        total += static_cast<int>(expected.size());
        std::vector<Hit> walked = sorted(r.hits);
        // Only the set of atomics is compared; the expected distances are placeholders of 0. The
        // size check also catches an atomic that is reported once for each sector it is tied to.
        ASSERT_EQ(walked.size(), expected.size()) << "query " << i << " type " << q.type;
        std::sort(expected.begin(), expected.end());
        for (std::size_t k = 0; k < walked.size(); ++k)
            EXPECT_EQ(walked[k].owner, expected[k].owner) << i;
    }
    EXPECT_GT(total, 200);
    clearScene(scene);
    expectNoLeaks();
}

TEST_F(CollisionWorldQuery, AtomicsOnceEachWithTheirDistances)
{
    Scene scene;
    scene.world = readWorld(worldBytes(randomWorld(37, 2, 2, 0.0f)));
    ASSERT_NE(scene.world, nullptr);
    // Tied to all four leaves.
    Atomic* big = placeAtomic(scene, v3(0, 0, 0), 3);
    Atomic* small = placeAtomic(scene, v3(4, 0, 4), 3);
    Atomic* untested = placeAtomic(scene, v3(-4, 0, -4), 1, 0x04);
    (void)untested;
    const std::uint32_t before = *collisionQueryStamp();

    CollisionQuery q{};
    q.type = collisionQueryLine;
    // Along this diagonal x runs from -8 to 8, so the centre of big at x = 0 lies at 8 / 16 = 0.5
    // and that of small at x = 4 at 12 / 16 = 0.75.
    q.line = CollisionLine{v3(-8, 0, -8), v3(8, 0, 8)};
    Recorder r;
    collisionWorldAtomicQuery(scene.world, &q, recordAtomic, &r);
    ASSERT_EQ(r.hits.size(), 2u);
    for (const Hit& h : r.hits)
        EXPECT_NEAR(h.distance, h.owner == big ? 0.5f : 0.75f, 0.0001f);
    // One query takes exactly one new stamp, however many sectors it visits. That stamp is what
    // keeps an atomic tied to several sectors from being reported again.
    EXPECT_EQ(*collisionQueryStamp(), before + 1);

    // A line of no length is the point at its start: only the atomics that
    // hold it, at distance 0.
    for (const Vector3& at : {v3(4, 0.5f, 4), v3(7, 7, 7)}) {
        q.line = CollisionLine{at, at};
        r.hits.clear();
        collisionWorldAtomicQuery(scene.world, &q, recordAtomic, &r);
        ASSERT_EQ(r.hits.size(), at.x == 4 ? 1u : 0u);
        if (!r.hits.empty()) {
            EXPECT_EQ(r.hits[0].owner, small);
            EXPECT_EQ(r.hits[0].distance, 0.0f);
        }
    }

    q.type = collisionQuerySphere;
    q.sphere = BoundingSphere{v3(0, 0, 2), 1};
    r.hits.clear();
    collisionWorldAtomicQuery(scene.world, &q, recordAtomic, &r);
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0].owner, big);
    // For spheres the distance is that between the centres over the sum of the radii: 2 / (1 + 3).
    // The other atomic, small, is about 4.47 away against a sum of 4 and is missed.
    EXPECT_NEAR(r.hits[0].distance, 2.0f / 4, 0.001f);

    // The atomic query never reports its own atomic.
    q.type = collisionQueryAtomic;
    // The centres are about 5.66 apart and the radii add up to 6, so each atomic meets the other
    // and must report just that one.
    for (Atomic* self : {big, small}) {
        q.atomic = self;
        r.hits.clear();
        collisionWorldAtomicQuery(scene.world, &q, recordAtomic, &r);
        ASSERT_EQ(r.hits.size(), 1u);
        EXPECT_EQ(r.hits[0].owner, self == big ? small : big);
    }

    // Unknown types return at once; a null result stops.
    for (std::int32_t type : {0, 6}) {
        q.type = type;
        r.hits.clear();
        collisionWorldAtomicQuery(scene.world, &q, recordAtomic, &r);
        EXPECT_TRUE(r.hits.empty());
    }
    q.type = collisionQueryBox;
    q.box = BoundingBox{v3(8, 8, 8), v3(-8, -8, -8)};
    r.hits.clear();
    r.stopAfter = 1;
    collisionWorldAtomicQuery(scene.world, &q, recordAtomic, &r);
    EXPECT_EQ(r.hits.size(), 1u);

    // A moved atomic is found where it went: dirty frames are synced first.
    Vector3 away = v3(-4, 0, 4);
    // frames[1] belongs to small, the second atomic placed. There is no sync call here on purpose
    // of the check: the query must bring the moved frame up to date itself.
    frameTranslate(scene.frames[1], &away, matrixCombineReplace);
    q.type = collisionQueryPoint;
    q.point = v3(-4, 0.5f, 4);
    r.hits.clear();
    // The limit of 1 from the stopping check is still set and has to be lifted before the recorder
    // is used again.
    r.stopAfter = -1;
    collisionWorldAtomicQuery(scene.world, &q, recordAtomic, &r);
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0].owner, small);
    clearScene(scene);
    expectNoLeaks();
}

TEST_F(CollisionWorldQuery, AnAtomicsSphereAgainstTrianglesAndNestedStamps)
{
    Scene scene;
    scene.world = readWorld(worldBytes(randomWorld(43, 30, 2, 0.0f)));
    ASSERT_NE(scene.world, nullptr);
    Atomic* probe = placeAtomic(scene, v3(1, -2, 3), 4);
    Atomic* other = placeAtomic(scene, v3(-2, 1, -3), 2);
    frameSyncDirtyFrames();

    // Against world triangles the atomic's world sphere is the shape.
    CollisionQuery byAtomic{};
    byAtomic.type = collisionQueryAtomic;
    byAtomic.atomic = probe;
    CollisionQuery bySphere{};
    bySphere.type = collisionQuerySphere;
    bySphere.sphere = *atomicGetWorldBoundingSphere(probe);
    Recorder a, b;
    collisionWorldTriangleQuery(scene.world, &byAtomic, recordWorldTriangle, &a);
    collisionWorldTriangleQuery(scene.world, &bySphere, recordWorldTriangle, &b);
    // Without at least one hit the comparison below would pass on two empty lists.
    EXPECT_FALSE(b.hits.empty());
    expectSameHits(sorted(a.hits), sorted(b.hits), 0.0f, "atomic sphere");

    // A world atomic query run from a callback takes a new stamp, so the
    // outer query may then report an atomic again.
    struct Nested {
        SceneWorld* world;
        int outerCalls = 0;
        int innerCalls = 0;
    } nested{scene.world};
    CollisionQuery everything{};
    everything.type = collisionQueryBox;
    everything.box = BoundingBox{v3(9, 9, 9), v3(-9, -9, -9)};
    const std::uint32_t before = *collisionQueryStamp();
    collisionWorldAtomicQuery(scene.world, &everything, [](CollisionQuery* q, WorldSector*, Atomic* atomic, float,
                                                           void* data) -> Atomic* {
        auto* n = static_cast<Nested*>(data);
        // Only the first outer call starts the inner query, which keeps the stamp count at exactly
        // two: one for the outer query and one for the inner.
        if (n->outerCalls++ == 0)
            collisionWorldAtomicQuery(n->world, q, [](CollisionQuery*, WorldSector*, Atomic* inner, float,
                                                      void* d) -> Atomic* {
                ++static_cast<Nested*>(d)->innerCalls;
                return inner;
            }, n);
        return atomic;
    }, &nested);
    EXPECT_EQ(*collisionQueryStamp(), before + 2);
    // The inner query starts fresh and reports both atomics once, even though the outer query had
    // already marked one. The outer count has only a lower bound, since an atomic tied to further
    // sectors may come up again.
    EXPECT_EQ(nested.innerCalls, 2);
    EXPECT_GE(nested.outerCalls, 2);
    (void)other;
    clearScene(scene);
    expectNoLeaks();
}

// ---- atomic triangle queries --------------------------------------------------

CollisionTriangle* recordAtomicTriangle(CollisionQuery*, CollisionTriangle* triangle, float distance, void* data)
{
    auto* r = static_cast<Recorder*>(data);
    r->hits.push_back(Hit{nullptr, triangle->index, distance});
    if (r->stopAfter >= 0 && static_cast<int>(r->hits.size()) >= r->stopAfter)
        return nullptr;
    return triangle;
}

// Wraps a random sector leaf as a geometry with one morph target. Calls that differ only in tree
// are meant to give the same triangles in the same order, so hits can be compared by index.
assetwriter::GeometryFields randomGeometry(std::uint32_t seed, int triangles, bool tree)
{
    std::mt19937 rng(seed);
    const float lo[3] = {-3, -3, -3}, hi[3] = {3, 3, 3};
    assetwriter::SectorFields s = randomLeaf(rng, lo, hi, triangles, 1.0f, 3, tree);
    assetwriter::GeometryFields g;
    g.flags = 0x02;
    // The positions are a flat list of floats, three to a vertex.
    g.vertexCount = static_cast<std::int32_t>(s.positions.size() / 3);
    g.triangles = s.triangles;
    assetwriter::MorphTargetFields t;
    t.positions = s.positions;
    t.radius = 6;
    g.morphTargets = {t};
    g.materials.resize(1);
    g.plugins = s.plugins;
    return g;
}

TEST_F(CollisionWorldQuery, AtomicTrianglesWithAndWithoutATreeInModelSpace)
{
    Geometry* withTree = readGeometry(randomGeometry(41, 60, true));
    Geometry* without = readGeometry(randomGeometry(41, 60, false));
    ASSERT_NE(withTree, nullptr);
    ASSERT_NE(without, nullptr);
    ASSERT_NE(geometryGetCollisionData(withTree), nullptr);
    ASSERT_EQ(geometryGetCollisionData(without), nullptr);
    // A quarter turn about y and a shift: the model-space shapes are exact.
    TransformFrame* frame = frameCreate();
    const Vector3 axis = v3(0, 1, 0), shift = v3(10, 2, -4);
    frameRotate(frame, &axis, 90, matrixCombineReplace);
    // The shift is applied after the turn, so it is not rotated and the model's origin ends up
    // exactly at (10,2,-4). The large sphere query further down uses that point as its centre.
    frameTranslate(frame, &shift, matrixCombinePostConcat);
    // Both atomics share one frame and differ only in whether their geometry has a tree, so any
    // difference in their hits comes from the tree walk.
    Atomic* a = atomicCreate();
    Atomic* b = atomicCreate();
    atomicSetGeometry(a, withTree, 0);
    atomicSetGeometry(b, without, 0);
    atomicAttachToFrame(a, frame);
    atomicAttachToFrame(b, frame);
    frameSyncDirtyFrames();
    const Matrix* toWorld = frameGetWorldMatrix(frame);

    std::mt19937 rng(43);
    std::uniform_real_distribution<float> coord(-4, 4);
    int total = 0;
    for (int i = 0; i < 300; ++i) {
        CollisionQuery q{};
        // p and e are drawn in model space, where the triangles are, and then carried into world
        // space for the query. Keeping the originals lets the line be checked again without any
        // transform.
        Vector3 p = v3(coord(rng), coord(rng), coord(rng)), e = v3(coord(rng), coord(rng), coord(rng));
        if (i % 2 == 0) {
            q.type = collisionQueryLine;
            vectorTransformPoint(&q.line.start, &p, toWorld);
            vectorTransformPoint(&q.line.end, &e, toWorld);
        } else {
            q.type = collisionQuerySphere;
            vectorTransformPoint(&q.sphere.centre, &p, toWorld);
            q.sphere.radius = std::uniform_real_distribution<float>(0.2f, i % 10 == 1 ? 8.0f : 2.0f)(rng);
        }
        Recorder ra, rb;
        collisionAtomicTriangleQuery(a, &q, recordAtomicTriangle, &ra);
        collisionAtomicTriangleQuery(b, &q, recordAtomicTriangle, &rb);
        total += static_cast<int>(rb.hits.size());
        // Only the hits from the tree are sorted. Those of the geometry without one are taken as
        // they come, so this also requires them to be reported in rising triangle order.
        expectSameHits(sorted(ra.hits), rb.hits, 0.0005f, "query " + std::to_string(i));
        // The model-space line meets what the untransformed line would.
        if (q.type == collisionQueryLine) {
            std::vector<Hit> model;
            const Vector3 d = minus(e, p);
            for (std::int32_t t = 0; t < without->triangleCount; ++t) {
                const GeometryTriangle& tri = without->triangles[t];
                const Vector3* pos = without->morphTargets[0].positions;
                float distance;
                if (collisionLineTriangle(&p, &d, &pos[tri.vertex[0]], &pos[tri.vertex[1]], &pos[tri.vertex[2]], &distance))
                    model.push_back(Hit{nullptr, t, distance});
            }
            // A distance along a line is a fraction of its length, which a turn and a shift do not
            // change, so the two spaces can be compared directly. The small tolerance absorbs the
            // rounding of the transforms.
            expectSameHits(rb.hits, model, 0.0005f, "model line " + std::to_string(i));
        }
    }
    EXPECT_GT(total, 100);

    // Points and boxes do nothing; a null result stops.
    CollisionQuery q{};
    q.type = collisionQueryBox;
    q.box = BoundingBox{v3(100, 100, 100), v3(-100, -100, -100)};
    Recorder r;
    collisionAtomicTriangleQuery(a, &q, recordAtomicTriangle, &r);
    q.type = collisionQueryPoint;
    collisionAtomicTriangleQuery(a, &q, recordAtomicTriangle, &r);
    EXPECT_TRUE(r.hits.empty());
    q.type = collisionQuerySphere;
    q.sphere = BoundingSphere{shift, 50};
    r.stopAfter = 1;
    collisionAtomicTriangleQuery(a, &q, recordAtomicTriangle, &r);
    collisionAtomicTriangleQuery(b, &q, recordAtomicTriangle, &r);
    // The recorder is not cleared between the two calls. The first stops after one hit; the second
    // finds the limit already reached at its first hit and stops too, which makes two.
    EXPECT_EQ(r.hits.size(), 2u);
    // The atomic shape: another atomic's world sphere.
    Atomic* probe = atomicCreate();
    Geometry* dot = geometryCreate(1, 0, 0x02);
    dot->morphTargets[0].sphere.radius = 50;
    atomicSetGeometry(probe, dot, 0);
    geometryRelease(dot);
    q.type = collisionQueryAtomic;
    q.atomic = probe;
    // A fresh recorder drops both the old hits and the limit of 1, which would otherwise end this
    // query at once.
    r = Recorder{};
    collisionAtomicTriangleQuery(b, &q, recordAtomicTriangle, &r);
    EXPECT_EQ(r.hits.size(), 60u);

    atomicDestroy(probe);
    atomicDestroy(a);
    atomicDestroy(b);
    frameDestroy(frame);
    // readGeometry left the test with a reference of its own to each geometry, apart from those of
    // the atomics, so these are needed as well.
    geometryRelease(withTree);
    geometryRelease(without);
    expectNoLeaks();
}

TEST_F(CollisionWorldQuery, MorphingGeometriesAreInterpolated)
{
    // One triangle in z = 0 in the first target and z = 2 in the second.
    Geometry* g = geometryCreate(3, 1, 0x02);
    ASSERT_NE(g, nullptr);
    // The return value is the index of the target that was added: 1, after the target 0 the
    // geometry was created with.
    ASSERT_EQ(geometryAddMorphTargets(g, 1), 1);
    const Vector3 corners[3] = {v3(0, 0, 0), v3(0, 1, 0), v3(1, 0, 0)};
    for (int k = 0; k < 3; ++k) {
        g->morphTargets[0].positions[k] = corners[k];
        g->morphTargets[1].positions[k] = v3(corners[k].x, corners[k].y, 2);
    }
    g->triangles[0] = GeometryTriangle{{0, 1, 2}, 0};
    Atomic* atomic = atomicCreate();
    atomicSetGeometry(atomic, g, 0);
    geometryRelease(g);
    atomic->interpolator.startMorphTarget = 0;
    atomic->interpolator.endMorphTarget = 1;
    atomic->interpolator.position = 0.25f;
    // The blend factor is position times recipTime, 0.25 * 2 = 0.5, which puts the triangle at z =
    // 1. The line from z = -1 to z = 3 then meets it at 2 / 4 = 0.5.
    atomic->interpolator.recipTime = 2.0f;  // halfway
    CollisionQuery q{};
    q.type = collisionQueryLine;
    q.line = CollisionLine{v3(0.2f, 0.2f, -1), v3(0.2f, 0.2f, 3)};
    Recorder r;
    collisionAtomicTriangleQuery(atomic, &q, recordAtomicTriangle, &r);
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_NEAR(r.hits[0].distance, 0.5f, 0.0001f);
    // The same target at both ends: its stored positions.
    atomic->interpolator.startMorphTarget = atomic->interpolator.endMorphTarget = 1;
    r.hits.clear();
    collisionAtomicTriangleQuery(atomic, &q, recordAtomicTriangle, &r);
    ASSERT_EQ(r.hits.size(), 1u);
    // With target 1 at both ends the triangle is at z = 2 whatever the blend factor, and the line
    // meets it at 3 / 4.
    EXPECT_NEAR(r.hits[0].distance, 0.75f, 0.0001f);
    // Spheres too.
    q.type = collisionQuerySphere;
    q.sphere = BoundingSphere{v3(0.2f, 0.2f, 2.5f), 1};
    r.hits.clear();
    collisionAtomicTriangleQuery(atomic, &q, recordAtomicTriangle, &r);
    ASSERT_EQ(r.hits.size(), 1u);
    // The sphere's centre is 0.5 from the plane and its radius is 1. The triangle faces -z, away
    // from the centre, so the sign is set aside and only the size is checked.
    EXPECT_NEAR(std::fabs(r.hits[0].distance), 0.5f, 0.001f);
    // Targets past the geometry's are not followed.
    atomic->interpolator.endMorphTarget = 7;
    // The geometry has targets 0 and 1 only. The sphere is the one that just hit, so an empty
    // result can come only from the end target being out of range.
    r.hits.clear();
    collisionAtomicTriangleQuery(atomic, &q, recordAtomicTriangle, &r);
    EXPECT_TRUE(r.hits.empty());
    atomicDestroy(atomic);
    expectNoLeaks();
}

}  // namespace
