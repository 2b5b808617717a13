// The world queries on random level worlds (a bumpy floor and loose
// triangles in four sectors, rigid atomics turned, scaled and shared,
// skinned atomics posed anew every few frames, one atomic not tested for
// collision) against a brute-force pass over every triangle; and each
// answer again with the sphere cache emptied first.
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include "kit/loop/frame_words.h"
#include "collision_fixture.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "objects/fx/ground_probes.h"
#include "objects/collision/world_collision.h"
#include "objects/level.h"

namespace {

// Sixteen units wide in x and z, which the four leaves of 8 x 8 fill exactly.
constexpr float worldLo[3] = {-8, -4, -8};
constexpr float worldHi[3] = {8, 4, 8};

// The default span of 7 keeps points a unit inside the world's sides.
Vector3 randomPoint(std::mt19937& rng, float y0, float y1, float span = 7.0f)
{
    std::uniform_real_distribution<float> xz(-span, span), y(y0, y1);
    return Vector3{xz(rng), y(rng), xz(rng)};
}

// Three normal samples scaled to length 1 favour no direction. Taking downBias off y first tips
// the result towards the floor, so that more queries hit something.
Vector3 randomDirection(std::mt19937& rng, float downBias)
{
    std::normal_distribution<float> n(0.0f, 1.0f);
    Vector3 d{n(rng), n(rng) - downBias, n(rng)};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return Vector3{d.x / l, d.y / l, d.z / l};
}

// The step s counts lengths of d: a distance when d is a unit vector, a fraction when d is the
// difference of two points.
Vector3 along(const Vector3& p, const Vector3& d, float s)
{
    return Vector3{p.x + d.x * s, p.y + d.y * s, p.z + d.z * s};
}

double distance(const Vector3& a, const Vector3& b)
{
    const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// Equal scale bounds give a fixed scale; the skinned atomics and their bones pass 1 and 1 for
// poses that turn and move without scaling.
Matrix randomPlacement(std::mt19937& rng, float scaleLo, float scaleHi, float spread, float y0, float y1)
{
    std::uniform_real_distribution<float> angle(-180, 180), scale(scaleLo, scaleHi);
    const Vector3 at = randomPoint(rng, y0, y1, spread);
    return placement(angle(rng), angle(rng), angle(rng), scale(rng), at);
}

// One answer of a query: hit, and where along it (a fraction for lines,
// world units for sweeps).
struct Answer {
    bool hit;
    double t;
    // Compares t exactly, so an answer from the cache must match a fresh one to the last bit.
    bool operator==(const Answer&) const = default;
};

class RandomWorldQueries : public WorldCollisionTest {
protected:
    static constexpr int bones = 4;

    void build(std::uint32_t seed)
    {
        // World, poses and queries all draw from this one generator. An extra draw anywhere
        // changes every query after it.
        rng.seed(seed);
        std::vector<LeafMesh> leaves;
        for (float x0 : {-8.0f, 0.0f})
            for (float z0 : {-8.0f, 0.0f}) {
                LeafMesh leaf{{x0, -4, z0}, {x0 + 8, 4, z0 + 8}, {}};
                leaf.mesh = floorMesh(rng, leaf.lo, leaf.hi, -1.0f, 6);
                // Loose triangles are asked for between -0.5 and 3.5 in height, the same band the
                // query starts are drawn from.
                const float lo[3] = {x0, -0.5f, z0}, hi[3] = {x0 + 8, 3.5f, z0 + 8};
                append(leaf.mesh, randomMesh(rng, 24, 1.2f, lo, hi));
                leaves.push_back(leaf);
            }
        ASSERT_NE(useWorld(worldFields(leaves, worldLo, worldHi)), nullptr);

        const float unitLo[3] = {-1, -1, -1}, unitHi[3] = {1, 1, 1};
        for (int g = 0; g < 3; ++g) {
            const MeshFields mesh = randomMesh(rng, 10, 0.8f, unitLo, unitHi);
            Geometry* geometry = makeGeometry(mesh);
            ASSERT_NE(geometry, nullptr);
            // Two atomics share each geometry.
            geometryAddRef(geometry);
            // The reference added above covers the second of these two calls. Geometries that are
            // placed once add none.
            place(geometry, randomPlacement(rng, 0.6f, 1.8f, 6.0f, 0.0f, 2.5f));
            place(geometry, randomPlacement(rng, 0.6f, 1.8f, 6.0f, 0.0f, 2.5f));
        }
        // Seen by nothing: not tested for collision.
        Geometry* hidden = makeGeometry(randomMesh(rng, 10, 0.8f, unitLo, unitHi));
        // Three times the size and near the middle, so many queries pass through it. A query that
        // tested it would report hits the brute-force pass does not have.
        place(hidden, placement(0, 0, 0, 3.0f, {0, 1, 0}), atomicRender);

        for (int s = 0; s < 2; ++s) {
            MeshFields mesh = randomMesh(rng, 12, 0.8f, unitLo, unitHi);
            SkinRig skin;
            // Bones in no order, so that grouping renumbers most vertices.
            for (std::size_t v = 0; v < mesh.positions.size(); ++v)
                skin.bones.push_back(static_cast<std::uint8_t>(rng() % bones));
            for (int b = 0; b < bones; ++b)
                skin.skinToBone.push_back(randomPlacement(rng, 1.0f, 1.0f, 0.3f, -0.3f, 0.3f));
            Geometry* geometry = makeGeometry(mesh, &skin, 4.0f);
            ASSERT_NE(geometry, nullptr);
            skinned.push_back(place(geometry, randomPlacement(rng, 1.0f, 1.0f, 5.0f, 0.5f, 2.0f)));
            // Posed at once, so the first queries already find bone matrices.
            repose(skinned.back());
        }
    }

    void repose(Atomic* atomic)
    {
        std::vector<Matrix> m;
        for (int b = 0; b < bones; ++b)
            m.push_back(randomPlacement(rng, 1.0f, 1.0f, 0.4f, -0.4f, 0.4f));
        pose(atomic, m);
    }

    // A new frame with new poses before every query aimed at a skinned
    // atomic: the skinned entries must follow them.
    void nextQuery(int i)
    {
        // The same remainder that makes target() aim at a skinned atomic. The other queries keep
        // the frame and the poses, so they can meet cached entries left by earlier ones.
        if (i % 4 != 1)
            return;
        // The counter moves together with the poses. A skinned entry cached in an earlier frame is
        // out of date from here on.
        ++frameCounter;
        for (Atomic* a : skinned)
            repose(a);
    }

    // Gives the nearest sure hit along with the unsure ones, which lie too close to an edge to
    // demand either answer. It also records whose triangle was nearest in nearestOwner, which the
    // caller must clear first.
    Nearest nearestLine(const std::vector<WorldTriangle>& triangles, const Vector3& s, const Vector3& e)
    {
        Nearest n;
        for (const WorldTriangle& t : triangles) {
            const LineVerdict v = lineAgainst(t, s, e);
            n.add(v.verdict, v.t);
            // The hit was added just above, so this holds when it is the nearest so far. Level
            // triangles have no atomic and set the owner to null.
            if (v.verdict == Verdict::hit && v.t <= n.sure)
                nearestOwner = t.atomic;
        }
        return n;
    }

    // Runs the query, then again with the cache emptied: the answers agree.
    Answer twice(const std::function<Answer()>& query)
    {
        // The first run meets whatever the earlier queries left in the cache. The query runs
        // twice, so it must draw no random numbers and must start from fresh copies of anything it
        // changes.
        const Answer cached = query();
        collisionCacheFreeAll();
        const Answer fresh = query();
        EXPECT_EQ(cached, fresh) << "the cache changed the answer";
        // The cached answer is the one checked against the brute-force pass, so a stale entry
        // cannot hide behind a correct fresh run.
        return cached;
    }

    // Half the queries aim at an atomic, skinned ones as often as the rest.
    Vector3 target(int i)
    {
        // Of every four queries, two aim at a random point, one at a skinned atomic and one at any
        // atomic of the fixture's list.
        if (i % 2 == 0)
            return randomPoint(rng, -1.0f, 3.5f);
        const Atomic* a = (i % 4 == 1) ? skinned[static_cast<std::size_t>(rng() % skinned.size())]
                                       : atomics[static_cast<std::size_t>(rng() % atomics.size())];
        // The local position serves as the world position here.
        const Vector3 c = atomicGetFrame(a)->localMatrix.position;
        // The offset spreads the aim over the atomic's mesh instead of sending every query through
        // its origin.
        std::uniform_real_distribution<float> off(-0.6f, 0.6f);
        return Vector3{c.x + off(rng), c.y + off(rng), c.z + off(rng)};
    }

    bool ownedBySkin(const Atomic* a) const
    {
        return std::find(skinned.begin(), skinned.end(), a) != skinned.end();
    }

    std::mt19937 rng;
    // These pointers belong to one built world and must be cleared when it is torn down.
    std::vector<Atomic*> skinned;
    // The atomic behind the current query's sure hit, or null for none and for a level triangle.
    // It feeds the hit counts, not the comparison.
    const Atomic* nearestOwner = nullptr;
};

enum class Kind { lineWorld, lineNearest, rayFromPoint, filtered, groundProbe, sphereTouches, sphereNormal, swept };

struct KindCase {
    const char* name;
    Kind kind;
};

TEST_F(RandomWorldQueries, AgreeWithEveryTriangle)
{
    const KindCase kinds[] = {
        {"line world", Kind::lineWorld},      {"line nearest", Kind::lineNearest},
        {"ray from point", Kind::rayFromPoint}, {"filtered nearer", Kind::filtered},
        {"ground probe line", Kind::groundProbe}, {"sphere touches", Kind::sphereTouches},
        {"sphere normal", Kind::sphereNormal}, {"swept sphere", Kind::swept},
    };
    for (std::uint32_t seed : {11u, 12u}) {
        // The framework has already run SetUp once, so each seed takes that world down and starts
        // again. The last SetUp is matched by the framework's own TearDown.
        TearDown();
        skinned.clear();
        SetUp();
        build(seed);
        for (const KindCase& k : kinds) {
            int hits = 0, rigidHits = 0, skinHits = 0, failures = 0;
            // Stops after five failures, so that one broken query kind does not flood the log.
            for (int i = 0; i < 160 && failures < 5; ++i) {
                // Must come before the triangles are gathered: the brute-force pass has to see the
                // same pose as the query.
                nextQuery(i);
                nearestOwner = nullptr;
                // Gathered again for every query, since poses may just have changed.
                const std::vector<WorldTriangle> triangles = everyTriangle();
                const std::string where = std::string(k.name) + " seed " + std::to_string(seed) + " query " +
                                          std::to_string(i);
                bool agrees = true;
                bool sureHit = false;
                Answer got{false, 0.0};
                Nearest expected;
                switch (k.kind) {
                case Kind::lineWorld:
                case Kind::lineNearest:
                case Kind::filtered:
                case Kind::groundProbe: {
                    const Vector3 s = randomPoint(rng, -0.5f, 3.5f);
                    const Vector3 aim = target(i);
                    const Vector3 d = randomDirection(rng, 0.7f);
                    // Times 2.5 below, this gives lines of 2.5 to 7.5 units for the queries that
                    // are not aimed.
                    const float reach = std::uniform_real_distribution<float>(1, 3)(rng);
                    // Past the aim, or anywhere from the start.
                    const Vector3 e = i % 2 ? along(aim, Vector3{aim.x - s.x, aim.y - s.y, aim.z - s.z}, 0.3f)
                                            : along(s, d, reach * 2.5f);
                    // The filtered query is held against a triangle list of its own, made with
                    // everyTriangle(true).
                    const Nearest n = k.kind == Kind::filtered ? nearestLine(everyTriangle(true), s, e)
                                                               : nearestLine(triangles, s, e);
                    const Answer a = twice([&] {
                        if (k.kind == Kind::lineWorld) {
                            // The call pulls the end back to the hit, so each run needs its own
                            // copy. How far the end moved gives the fraction.
                            Vector3 end = e;
                            const CollisionTriangle* t = collideLineWorld(&s, &end);
                            const bool unchanged = end.x == e.x && end.y == e.y && end.z == e.z;
                            EXPECT_TRUE(t || unchanged) << where << ": a miss moved the end";
                            return Answer{t != nullptr, distance(s, end) / distance(s, e)};
                        }
                        if (k.kind == Kind::lineNearest) {
                            Vector3 hit{};
                            const bool h = collideLineNearest(nullptr, &s, &e, &hit, nullptr);
                            return Answer{h, h ? distance(s, hit) / distance(s, e) : 0.0};
                        }
                        if (k.kind == Kind::filtered) {
                            // The filter keeps the nearest hit by way of this value, so it has to
                            // start above any real one, and afresh for each run.
                            float best = FLT_MAX;
                            FilteredQuery fq{};
                            fq.world = levelWorld;
                            fq.query.type = collisionQueryLine;
                            fq.query.line = CollisionLine{s, e};
                            fq.sources = collideSourceStatic | collideSourceAtomics;
                            fq.filter = collideFilterNearer;
                            fq.filterData = &best;
                            const bool h = collideFiltered(&fq) == 1;
                            return Answer{h, h ? distance(s, fq.hitPoint) / distance(s, e) : 0.0};
                        }
                        Vector3 out{};
                        // Returns -1 for a miss, so the sign alone tells a hit. The scale of 1
                        // leaves out at the hit itself.
                        const float t = groundProbeLine(&s, &e, &out, 1.0f);
                        return Answer{t >= 0.0f, t >= 0.0f ? t : 0.0};
                    });
                    // The tolerance is a fraction of the line: on a line of 5 units 1e-3 allows
                    // 0.005.
                    agrees = n.accepts(a.hit, a.t, 1e-3);
                    sureHit = n.anySure;
                    got = a;
                    expected = n;
                    break;
                }
                case Kind::rayFromPoint: {
                    const Vector3 s = randomPoint(rng, -0.5f, 3.5f);
                    const Vector3 aim = target(i);
                    const double l = distance(aim, s);
                    const Vector3 d = i % 2 == 0 ? randomDirection(rng, 0.3f)
                                                 : Vector3{static_cast<float>((aim.x - s.x) / l),
                                                           static_cast<float>((aim.y - s.y) / l),
                                                           static_cast<float>((aim.z - s.z) / l)};
                    // Three times the unit length on purpose. The brute-force line uses the unit
                    // direction, so the answers agree only if the ray query ignores the length it
                    // is given.
                    const Vector3 scaledDirection{d.x * 3, d.y * 3, d.z * 3};
                    const Nearest n = nearestLine(triangles, s, along(s, d, collideRayLength));
                    const Answer a = twice([&] {
                        // A new record for each run, so nothing from the cached run can reach the
                        // fresh one.
                        RayHit hit{};
                        collideRayFromPoint(&s, &scaledDirection, &hit);
                        return Answer{hit.hit == 1, hit.hit ? hit.distance / collideRayLength : 0.0};
                    });
                    // The distance is unsigned; the engine's line test takes
                    // hits a hair behind the start.
                    agrees = n.accepts(a.hit, a.t, 2e-6) || n.accepts(a.hit, -a.t, 2e-6);
                    sureHit = n.anySure;
                    got = a;
                    expected = n;
                    break;
                }
                case Kind::sphereTouches:
                case Kind::sphereNormal: {
                    const Vector3 c = target(i);
                    const float r = std::uniform_real_distribution<float>(0.05f, 1.0f)(rng);
                    // These two mark the sure cases. One sure touch demands a hit and nothing but
                    // sure misses demands none; in between, with triangles just at the sphere's
                    // surface, either answer passes.
                    bool any = false, all = true;
                    for (const WorldTriangle& t : triangles) {
                        const Verdict v = sphereAgainst(t, c, r);
                        any = any || v == Verdict::hit;
                        all = all && v == Verdict::miss;
                        // A touched level triangle does not replace an atomic already found, so
                        // this says that some atomic was touched, not which is nearest.
                        if (v == Verdict::hit)
                            nearestOwner = t.atomic ? t.atomic : nearestOwner;
                    }
                    const Answer a = twice([&] {
                        if (k.kind == Kind::sphereTouches)
                            return Answer{collideSphereTouches(&c, r), 0.0};
                        Vector3 normal{};
                        const std::int32_t count = collideSphereNormal(&normal, &c, r);
                        const double l = distance(normal, Vector3{0, 0, 0});
                        // With no touch the normal must be left at zero; with one or more it must
                        // have unit length.
                        EXPECT_TRUE(count == 0 ? l == 0.0 : std::fabs(l - 1.0) < 1e-3) << where;
                        return Answer{count > 0, 0.0};
                    });
                    agrees = (!any || a.hit) && (!all || !a.hit);
                    sureHit = any;
                    break;
                }
                case Kind::swept: {
                    const float r = std::uniform_real_distribution<float>(0.05f, 0.5f)(rng);
                    Vector3 s;
                    // Draws again until the start is more than 1.05 radii from every triangle, so
                    // that no sweep begins in contact and the first touch is well defined.
                    for (bool clear = false; !clear;) {
                        s = randomPoint(rng, -0.5f, 3.5f);
                        clear = true;
                        for (const WorldTriangle& t : triangles)
                            clear = clear && pointTriangleDistance(s, t.v[0], t.v[1], t.v[2]) > 1.05 * r;
                    }
                    Vector3 u = randomDirection(rng, 0.5f);
                    if (i % 2) {
                        const Vector3 aim = target(i);
                        const double l = distance(aim, s);
                        // Scaled to unit length, because the sweep check takes the direction and
                        // the length apart and measures t in world units.
                        u = Vector3{static_cast<float>((aim.x - s.x) / l), static_cast<float>((aim.y - s.y) / l),
                                    static_cast<float>((aim.z - s.z) / l)};
                    }
                    const float length = std::uniform_real_distribution<float>(0.5f, 6.0f)(rng);
                    const Vector3 e = along(s, u, length);
                    Nearest n;
                    for (const WorldTriangle& t : triangles) {
                        const SweepVerdict v = sweepAgainst(t, s, u, length, r);
                        n.add(v.verdict, v.t);
                        if (v.verdict == Verdict::hit && v.t <= n.sure)
                            nearestOwner = t.atomic;
                    }
                    const Answer a = twice([&] {
                        // As with the line query, the end is moved to where the sphere stops, so
                        // its distance from the start is the answer.
                        Vector3 end = e;
                        const bool h = collideSweptSphereWorld(&s, &end, r);
                        return Answer{h, h ? distance(s, end) : 0.0};
                    });
                    // The slack grows with the sweep: a length of 6 and a radius of 0.5 allow
                    // 0.013 units.
                    agrees = n.accepts(a.hit, a.t, 2e-3 * (length + r));
                    sureHit = n.anySure;
                    got = a;
                    expected = n;
                    break;
                }
                }
                if (!agrees) {
                    ++failures;
                    ADD_FAILURE() << where << " disagrees with the brute-force pass: got " << got.hit << " at "
                                  << got.t << ", expected "
                                  << (expected.anySure ? std::to_string(expected.sure) : "none")
                                  << " with " << expected.unsure.size() << " unsure";
                }
                // Counts what the brute-force pass is sure of, not what the query said, so the
                // totals below measure the test and not the code under test.
                if (sureHit) {
                    ++hits;
                    // A sure hit with no owner is on a level triangle and counts in hits alone.
                    if (nearestOwner && ownedBySkin(nearestOwner))
                        ++skinHits;
                    else if (nearestOwner)
                        ++rigidHits;
                }
            }
            // Enough of each to mean something.
            EXPECT_GT(hits, 40) << k.name;
            // Guards against a change to the random worlds that leaves the atomics out of the way,
            // when the comparison would pass without testing them. A run cut short by five
            // failures can miss these totals too.
            EXPECT_GT(rigidHits, 2) << k.name;
            EXPECT_GT(skinHits, 0) << k.name;
        }
    }
}

}  // namespace
