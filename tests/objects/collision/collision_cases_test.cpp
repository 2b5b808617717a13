// The world queries on small scenes built by hand: facing, ties, the
// sphere cache's limits and its skinned entries, sweeps and slides into
// corners, bounces, the blind ray, the filtered query.
#include <cfloat>
#include <cmath>
#include <vector>

#include "kit/loop/frame_words.h"
#include "collision_fixture.h"
#include "engine/anim/hanim.h"
#include "engine/collision/collision_data.h"
#include "engine/core/frame.h"
#include "engine/core/vector_ops.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "objects/collision/world_collision.h"
#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/objects.h"

namespace {

// A quad a, b, c, d (in order around it) as two triangles that face along
// `facing`.
void quad(MeshFields& m, Vector3 a, Vector3 b, Vector3 c, Vector3 d, const Vector3& facing)
{
    // The cross product gives the side the triangles would face; swapping b and d reverses the
    // order around the quad. In wallAt2 it is (0, 0, 4), against a facing of (0, 0, -1), so the
    // swap happens. The sign alone counts, so `facing` may be a rough direction.
    if (vectorDot(vectorCross(vectorSub(b, a), vectorSub(c, a)), facing) < 0)
        std::swap(b, d);
    // Taken before the insert, so the indices name the corners added here and several quads can
    // share one mesh. Indices are 16 bits wide, which limits a mesh to 65536 vertices.
    const auto base = static_cast<std::uint16_t>(m.positions.size());
    m.positions.insert(m.positions.end(), {a, b, c, d});
    // Both triangles share the diagonal from a to c. A line through x = y on a square wall would
    // run along it, so most tests aim beside it to meet a single triangle.
    m.triangles.push_back({base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2)});
    m.triangles.push_back({base, static_cast<std::uint16_t>(base + 2), static_cast<std::uint16_t>(base + 3)});
}

// Unlike quad, this keeps the corners in the order given, so the caller decides which way the
// triangle faces: along (b - a) x (c - a).
void triangle(MeshFields& m, const Vector3& a, const Vector3& b, const Vector3& c)
{
    const auto base = static_cast<std::uint16_t>(m.positions.size());
    m.positions.insert(m.positions.end(), {a, b, c});
    m.triangles.push_back({base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2)});
}

// The wall z = 2 facing -z, over x and y in [-1, 1].
MeshFields wallAt2()
{
    MeshFields m;
    quad(m, {-1, -1, 2}, {1, -1, 2}, {1, 1, 2}, {-1, 1, 2}, {0, 0, -1});
    return m;
}

// These serve as the bounds of the world and of its single leaf, so meshes and atomics have to
// stay within 20 of the origin.
constexpr float sceneLo[3] = {-20, -20, -20};
constexpr float sceneHi[3] = {20, 20, 20};

// Builds small worlds for the query tests: static triangles come in through scene, and movable
// geometry through placeMesh once a world is in use.
class CollisionCases : public WorldCollisionTest {
protected:
    // The whole mesh goes into one leaf, so all static triangles belong to the same sector.
    // Callers check the result for null before they query.
    SceneWorld* scene(const MeshFields& mesh)
    {
        const std::vector<LeafMesh> leaves{
            {{sceneLo[0], sceneLo[1], sceneLo[2]}, {sceneHi[0], sceneHi[1], sceneHi[2]}, mesh}};
        return useWorld(worldFields(leaves, sceneLo, sceneHi));
    }

    // An empty world that atomics can be placed in.
    SceneWorld* emptyScene()
    {
        // The world still holds one small triangle, tucked into a far corner where the lines and
        // spheres of these tests don't reach.
        MeshFields far;
        triangle(far, {19, 19, 19}, {19.5f, 19, 19}, {19, 19.5f, 19});
        return scene(far);
    }

    // Each call makes a new geometry, even from the same mesh. The sphere cache is keyed by
    // geometry, so every atomic placed this way needs an entry of its own. Null comes back if the
    // geometry can't be made.
    Atomic* placeMesh(const MeshFields& mesh, const Matrix& at)
    {
        Geometry* g = makeGeometry(mesh);
        return g ? place(g, at) : nullptr;
    }
};

// Records every triangle reported, in order.
struct Reported {
    struct Entry {
        std::int32_t index;
        bool atomic;
        float distance;
    };
    std::vector<Entry> entries;
    // When set, record answers the first static triangle with null, which ends the static pass.
    bool stopFirstStatic = false;
};

// A query callback: `data` must point to a Reported. Returning the triangle lets the pass go on,
// returning null ends it.
CollisionTriangle* record(CollisionQuery*, WorldSector* sector, CollisionTriangle* t, float distance, void* data)
{
    auto* r = static_cast<Reported*>(data);
    // Atomic triangles come from the walkers' own arrays, static ones from
    // the sector's.
    bool fromSector = false;
    // The first corner's address is compared with the sector's own vertices. A null sector skips
    // the loop and leaves the triangle counted as an atomic's.
    for (std::int32_t i = 0; sector && i < sector->vertexCount; ++i)
        fromSector = fromSector || t->vertices[0] == &sector->positions[i];
    // Stored before the decision to stop, so the triangle that ends the pass is in the list too.
    r->entries.push_back({t->index, !fromSector, distance});
    if (r->stopFirstStatic && fromSector)
        return nullptr;
    return t;
}

TEST_F(CollisionCases, LinesMeetOnlyWhatFacesThem)
{
    ASSERT_NE(scene(wallAt2()), nullptr);
    struct Case {
        const char* name;
        Vector3 start, end;
        bool hit;
        Vector3 moved;
    };
    // A miss must leave the end where it was, so `moved` repeats the end in those rows. The
    // slanting line crosses z = 2 halfway, at (0, 0, 2).
    const Case cases[] = {
        {"from the front", {0.2f, 0.1f, 0}, {0.2f, 0.1f, 4}, true, {0.2f, 0.1f, 2}},
        {"from behind", {0.2f, 0.1f, 4}, {0.2f, 0.1f, 0}, false, {0.2f, 0.1f, 0}},
        {"short of it", {0.2f, 0.1f, 0}, {0.2f, 0.1f, 1.5f}, false, {0.2f, 0.1f, 1.5f}},
        {"beside it", {3, 0, 0}, {3, 0, 4}, false, {3, 0, 4}},
        {"slanting in", {-1, 0, 0}, {1, 0, 4}, true, {0, 0, 2}},
    };
    for (const Case& c : cases) {
        // collideLineWorld pulls the end back to the hit, so it gets a copy and the case keeps its
        // own end for the second query.
        Vector3 end = c.end;
        const CollisionTriangle* t = collideLineWorld(&c.start, &end);
        EXPECT_EQ(t != nullptr, c.hit) << c.name;
        expectNear(end, c.moved, 1e-5f, c.name);
        if (t) {
            expectNear(t->normal, {0, 0, -1}, 1e-3f, c.name);
            EXPECT_EQ(t->vertices[0]->z, 2.0f) << c.name;
        }
        Vector3 hit{};
        CollisionTriangle copy{};
        // The same line through the other entry point, which leaves the end alone and writes the
        // hit point and a copy of the triangle instead. Both must agree on what is hit.
        EXPECT_EQ(collideLineNearest(nullptr, &c.start, &c.end, &hit, &copy), c.hit) << c.name;
        if (c.hit) {
            expectNear(hit, c.moved, 1e-5f, c.name);
            EXPECT_EQ(copy.vertices[2]->z, 2.0f) << c.name;
        }
    }
}

TEST_F(CollisionCases, OfTwoHitsAtOneFractionTheFirstReportedWins)
{
    MeshFields m = wallAt2();
    append(m, wallAt2());
    ASSERT_NE(scene(m), nullptr);
    // The same wall again as an atomic: the static pass reports first.
    placeMesh(wallAt2(), identity());
    // The line passes beside the diagonal, so it meets one triangle of each of the three walls,
    // all halfway along at z = 2.
    const Vector3 start{0.3f, -0.2f, 0}, end{0.3f, -0.2f, 4};
    CollisionQuery q{};
    q.type = collisionQueryLine;
    q.line = CollisionLine{start, end};
    Reported order;
    collideWorld(nullptr, &q, record, &order);
    ASSERT_EQ(order.entries.size(), 3u);
    EXPECT_FALSE(order.entries[0].atomic);
    EXPECT_TRUE(order.entries[2].atomic);
    EXPECT_EQ(order.entries[0].distance, order.entries[1].distance);

    Vector3 moved = end;
    // Of equal hits the first is kept: a later one replaces it if it is nearer, not if it ties.
    // The winner therefore depends on the report order recorded above.
    const CollisionTriangle* t = collideLineWorld(&start, &moved);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->index, order.entries[0].index);
    CollisionTriangle copy{};
    ASSERT_TRUE(collideLineNearest(nullptr, &start, &end, nullptr, &copy));
    EXPECT_EQ(copy.index, order.entries[0].index);
}

TEST_F(CollisionCases, StoppingTheStaticPassLeavesTheAtomicPass)
{
    ASSERT_NE(scene(wallAt2()), nullptr);
    // Moved 1 along z, this wall stands at z = 3, behind the static one and still on the line. One
    // report from each pass is expected.
    placeMesh(wallAt2(), placement(0, 0, 0, 1, {0, 0, 1}));
    CollisionQuery q{};
    q.type = collisionQueryLine;
    q.line = CollisionLine{{0.3f, -0.2f, 0}, {0.3f, -0.2f, 4}};
    Reported r;
    r.stopFirstStatic = true;
    collideWorld(nullptr, &q, record, &r);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_FALSE(r.entries[0].atomic);
    EXPECT_TRUE(r.entries[1].atomic);

    // A line of no length runs nothing.
    Reported none;
    // With start and end equal there is no direction to test. The query hands back its first
    // argument and the callback isn't run.
    q.line.end = q.line.start;
    EXPECT_EQ(collideWorld(&none, &q, record, &none), &none);
    EXPECT_TRUE(none.entries.empty());
}

// Atomic i stands at x = i - 16 with its own geometry facing -z.
class CacheLimits : public CollisionCases {
protected:
    void SetUp() override
    {
        CollisionCases::SetUp();
        ASSERT_NE(emptyScene(), nullptr);
        // One atomic more than the cache has entries. Scaled by 0.3, each wall reaches 0.3 to
        // either side on centres 1 apart, so a line at an atomic's x meets that atomic alone.
        for (int i = 0; i < 33; ++i)
            row.push_back(placeMesh(wallAt2(), placement(0, 0, 0, 0.3f, {xOf(i), 0, 0})));
    }

    // Whole numbers this small are exact as floats, which lets swept(x, x) pick one atomic by
    // plain comparison.
    static float xOf(int i) { return static_cast<float>(i) - 16; }

    // The atomics that lines along z through the row report, one by one.
    std::vector<const Atomic*> swept(float x0, float x1)
    {
        // The atomics are tried in row order, so on an empty cache they claim entries in that
        // order. A hit isn't traced back to its atomic; the spacing of the row makes it certain.
        std::vector<const Atomic*> seen;
        for (Atomic* a : row) {
            const float x = atomicGetFrame(a)->localMatrix.position.x;
            if (x < x0 || x > x1)
                continue;
            Vector3 start{x, 0.1f, 0}, end{x, 0.1f, 4};
            if (collideLineWorld(&start, &end))
                seen.push_back(a);
        }
        return seen;
    }

    std::int32_t entryOf(const Atomic* a) const
    {
        // The key is the geometry's address. The result is -1 if no entry holds it, as after its
        // entry went to another geometry.
        for (std::int32_t i = 0; i < collisionCacheEntries; ++i)
            if (collisionCache[i].key == a->geometry)
                return i;
        return -1;
    }

    std::vector<Atomic*> row;
};

TEST_F(CacheLimits, TheThirtyThirdGeometryOfAFrameIsNotHit)
{
    // All lines run in one frame. After 32 atomics every entry carries the current stamp and can't
    // be recycled, so the last atomic gets no entry and its wall isn't hit.
    EXPECT_EQ(swept(-100, 100).size(), 32u);
    EXPECT_EQ(entryOf(row[32]), -1);
    // Both pointers start as a non-null value that is never read through, so finding null
    // afterwards proves that the refusal wrote them.
    BoundingSphere* spheres = reinterpret_cast<BoundingSphere*>(1);
    Vector3* vertices = reinterpret_cast<Vector3*>(1);
    EXPECT_FALSE(collisionCacheGetRigid(row[32], &spheres, &vertices));
    EXPECT_EQ(spheres, nullptr);
    EXPECT_EQ(vertices, nullptr);
}

TEST_F(CacheLimits, EntriesAreRecycledLeastRecentlyUsedFirst)
{
    struct Step {
        std::uint32_t frame;
        int atomic;
        std::int32_t entry;  // the entry it takes
    };
    swept(-100, 100);  // frame 10: atomics 0 to 31 fill entries 0 to 31
    // Atomic 32 pushes atomic 0 out of entry 0, and atomic 5 is found in place and stamped 12.
    // Atomic 0 then needs room: entries 1 to 4 and 6 to 31 still carry 10, so it takes entry 1,
    // and atomic 1, now homeless, takes entry 2.
    const Step steps[] = {
        {11, 32, 0},  // all equally old: the lowest index
        {12, 5, 5},   // found: restamped
        {13, 0, 1},   // 0 went: it takes the oldest, atomic 1's
        {14, 1, 2},   // and 1 the next oldest
    };
    for (const Step& s : steps) {
        // Each step needs a new frame, since entries stamped in the current one aren't given away.
        frameCounter = s.frame;
        const float x = xOf(s.atomic);
        ASSERT_EQ(swept(x, x).size(), 1u) << s.atomic;
        EXPECT_EQ(entryOf(row[static_cast<std::size_t>(s.atomic)]), s.entry) << "frame " << s.frame;
    }
    // The two steps after frame 12 went to older entries and left this one alone.
    EXPECT_EQ(collisionCache[5].stamp, 12u);

    // The frame counter set back (a new race): what was stamped before is
    // the oldest of all, not kept for good.
    frameCounter = 2;
    // Atomic 3 has kept entry 3 since the first sweep. Being found stamps it 2, the smallest
    // number in the cache although it is the latest use.
    ASSERT_EQ(swept(xOf(3), xOf(3)).size(), 1u);
    ASSERT_EQ(entryOf(row[3]), 3);
    frameCounter = 3;
    ASSERT_EQ(swept(xOf(2), xOf(2)).size(), 1u);
    // Atomic 2 lost its entry in the steps above. A plain search for the smallest stamp would take
    // entry 3; the others, stamped 10 or more, lie ahead of the counter and have to count as
    // older.
    const std::int32_t taken = entryOf(row[2]);
    EXPECT_GE(taken, 0);
    EXPECT_NE(taken, 3) << "an entry stamped before the counter went back goes first";
    collisionCacheFreeAll();
    for (const TriangleSphereCacheEntry& e : collisionCache) {
        EXPECT_EQ(e.key, nullptr);
        EXPECT_EQ(e.spheres, nullptr);
    }
}

TEST_F(CollisionCases, AnEntryIsMadeAgainForANewGeometryAtAnOldAddress)
{
    ASSERT_NE(emptyScene(), nullptr);
    Atomic* small = placeMesh(wallAt2(), identity());
    MeshFields layers;
    // Four walls at z = 3, 4, 5 and 6 make 8 triangles, against 2 in the small geometry.
    for (int i = 0; i < 4; ++i)
        quad(layers, {-4, -4, 3.0f + i}, {4, -4, 3.0f + i}, {4, 4, 3.0f + i}, {-4, 4, 3.0f + i}, {0, 0, -1});
    // Moved 10 along x, the layers cover x from 6 to 14. The first line, at x = 0.5, meets the
    // small wall alone, and the second, at x = 13, the layers alone.
    Atomic* big = placeMesh(layers, placement(0, 0, 0, 1, {10, 0, 0}));
    Vector3 start{0.5f, 0.5f, 0}, end{0.5f, 0.5f, 4};
    ASSERT_NE(collideLineWorld(&start, &end), nullptr);
    // As if the small geometry had gone and the big one been given its
    // address: its entry must not be read for the big one.
    ASSERT_EQ(collisionCache[0].key, small->geometry);
    collisionCache[0].key = big->geometry;
    start = Vector3{13, 3, 0};
    end = Vector3{13, 3, 9};
    ASSERT_NE(collideLineWorld(&start, &end), nullptr);
    EXPECT_NEAR(end.z, 3.0f, 1e-5f);
    // The key matched, yet the entry was made again: it now counts the big geometry's 8 triangles,
    // and the hit above is on its nearest layer.
    EXPECT_EQ(collisionCache[0].triangleCount, 8);
}

// A skin whose vertices name their bones out of order.
class SkinnedCases : public CollisionCases {
protected:
    // Places a skinned atomic and gives it its first pose, one matrix for each bone. Null comes
    // back if the geometry can't be made, so callers check before they query.
    Atomic* skinned(const MeshFields& mesh, const SkinRig& skin, const std::vector<Matrix>& bones,
                    const Matrix& at = identity())
    {
        Geometry* g = makeGeometry(mesh, &skin, 10.0f);
        if (!g)
            return nullptr;
        Atomic* a = place(g, at);
        pose(a, bones);
        return a;
    }
};

TEST_F(SkinnedCases, CornersAreRenumberedOnceIntoBoneOrder)
{
    ASSERT_NE(emptyScene(), nullptr);
    // Vertices 0, 1, 2 belong to bones 2, 0, 1, so grouping by bone renumbers them 0 to 2, 1 to 0
    // and 2 to 1. The second triangle uses the same corners backwards: {2, 1, 0} becomes {1, 0,
    // 2}. Renumbering a corner twice would show, as 0 would go to 2 and then on to 1.
    MeshFields m{{{0, 0, 2}, {1, 0, 2}, {0, 1, 2}}, {{0, 1, 2}, {2, 1, 0}}};
    SkinRig skin{{2, 0, 1}, {identity(), identity(), identity()}, {}};
    // Each bone shifts along a different axis, so a skinned position shows which bone moved it.
    const Vector3 shift[3] = {{10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
    std::vector<Matrix> bones;
    for (const Vector3& s : shift)
        bones.push_back(placement(0, 0, 0, 1, s));
    Atomic* a = skinned(m, skin, bones);
    ASSERT_NE(a, nullptr);
    BoundingSphere* spheres;
    Vector3* world;
    std::uint16_t(*grouped)[4];
    ASSERT_TRUE(collisionCacheGetSkinned(a, &spheres, &world, &grouped));
    // Vertex 1 (bone 0) first, then 2 (bone 1), then 0 (bone 2).
    EXPECT_EQ(grouped[0][0], 2);
    EXPECT_EQ(grouped[0][1], 0);
    EXPECT_EQ(grouped[0][2], 1);
    EXPECT_EQ(grouped[1][0], 1);
    EXPECT_EQ(grouped[1][1], 0);
    EXPECT_EQ(grouped[1][2], 2);
    expectNear(world[2], {0, 0, 12}, 1e-5f, "vertex 0 by bone 2");
    expectNear(world[0], {11, 0, 2}, 1e-5f, "vertex 1 by bone 0");
    expectNear(world[1], {0, 11, 2}, 1e-5f, "vertex 2 by bone 1");
    const TriangleSphereCacheEntry& e = collisionCache[0];
    ASSERT_EQ(e.key, a->geometry);
    // A range is the first vertex in the new order and the number of vertices. Each bone moves one
    // vertex, so bone b starts at b with a count of 1.
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(e.boneRanges[b][0], b);
        EXPECT_EQ(e.boneRanges[b][1], 1);
    }
}

TEST_F(SkinnedCases, APoseIsTakenUpOnceAFrame)
{
    ASSERT_NE(emptyScene(), nullptr);
    SkinRig skin{{0, 0, 0, 0}, {identity()}, {}};
    Atomic* a = skinned(wallAt2(), skin, {identity()});
    ASSERT_NE(a, nullptr);
    const Vector3 start{0.2f, 0.2f, 0}, far{0.2f, 0.2f, 9};
    Vector3 end = far;
    ASSERT_NE(collideLineWorld(&start, &end), nullptr);
    EXPECT_NEAR(end.z, 2.0f, 1e-5f);
    // The bone moves the wall from z = 2 to z = 5. The frame counter hasn't changed, so the query
    // still uses the vertices skinned for the line before.
    pose(a, {placement(0, 0, 0, 1, {0, 0, 3})});
    // A hit shortens the end, so it is set back to z = 9 before each query; otherwise the line
    // would stop short of the moved wall.
    end = far;
    collideLineWorld(&start, &end);
    EXPECT_NEAR(end.z, 2.0f, 1e-5f) << "the same frame keeps the pose it skinned";
    ++frameCounter;
    end = far;
    collideLineWorld(&start, &end);
    EXPECT_NEAR(end.z, 5.0f, 1e-5f) << "the next frame skins again";
}

TEST_F(SkinnedCases, ALineEndingInsideATrianglesSphereStillMeetsIt)
{
    ASSERT_NE(emptyScene(), nullptr);
    // A long ramp falling along +z: its centre lies far below where a short
    // vertical line crosses it near its top.
    MeshFields ramp;
    quad(ramp, {-1, 0, 0}, {1, 0, 0}, {1, -4, 8}, {-1, -4, 8}, {0, 1, 0});
    SkinRig skin{{0, 0, 0, 0}, {identity()}, {}};
    ASSERT_NE(skinned(ramp, skin, {identity()}), nullptr);
    // The ramp follows y = -z / 2, which gives -0.25 at z = 0.5. The triangle crossed there has
    // its corners' mean at y = -1.33, below the line's end at -0.5, so a test that wanted the
    // centre beside the line would miss it.
    const Vector3 start{0.1f, 1, 0.5f};
    Vector3 end{0.1f, -0.5f, 0.5f};
    ASSERT_NE(collideLineWorld(&start, &end), nullptr);
    EXPECT_NEAR(end.y, -0.25f, 1e-4f);
}

TEST_F(SkinnedCases, SkinsThatCannotBePlacedReportNothing)
{
    ASSERT_NE(emptyScene(), nullptr);
    struct Case {
        const char* name;
        SkinRig skin;
        std::vector<Matrix> bones;  // empty: no hierarchy
    };
    // In the first row vertex 2 names bone 200 of a skin with two. In the second the skin has two
    // bones but the pose supplies one matrix.
    const Case cases[] = {
        {"a vertex names a bone the skin lacks",
         {{0, 0, 200, 0}, {identity(), identity()}, {false, false, true, false}},
         {identity(), identity()}},
        {"the hierarchy has fewer nodes than the skin bones", {{0, 0, 1, 1}, {identity(), identity()}, {}},
         {identity()}},
        {"no hierarchy", {{0, 0, 0, 0}, {identity()}, {}}, {}},
    };
    for (const Case& c : cases) {
        Geometry* g = makeGeometry(wallAt2(), &c.skin, 10.0f);
        ASSERT_NE(g, nullptr) << c.name;
        Atomic* a = place(g, identity());
        // Without a pose the atomic keeps no hierarchy, which is what the last row tests.
        if (!c.bones.empty())
            pose(a, c.bones);
        Vector3 start{0.2f, 0.2f, 0}, end{0.2f, 0.2f, 4};
        EXPECT_EQ(collideLineWorld(&start, &end), nullptr) << c.name;
        // The wall lies 2 away, so a radius of 2.5 would touch it if the skin could be placed.
        // Line and sphere queries both have to skip the atomic.
        EXPECT_FALSE(collideSphereTouches(&start, 2.5f)) << c.name;
        // Taken out again, so the next row's queries meet its own atomic alone.
        remove(a);
    }
}

TEST_F(CollisionCases, ARotatedAtomicsSphereKeepsItsSize)
{
    ASSERT_NE(emptyScene(), nullptr);
    struct Case {
        const char* name;
        float yaw, scale;
        float gap;  // between the sphere's centre and the wall, over the radius
        bool touches;
    };
    // Turned by 45 degrees, carrying (r, r, r) into model space would make
    // the radius 1.41 r.
    const Case cases[] = {
        {"turned, touching", 45, 1, 0.9f, true},
        {"turned, a fifth clear", 45, 1, 1.2f, false},
        {"turned, a third clear", 45, 1, 1.35f, false},
        {"turned and doubled, touching", 30, 2, 0.95f, true},
        {"turned and doubled, clear", 30, 2, 1.05f, false},
    };
    for (const Case& c : cases) {
        Atomic* wall = placeMesh(wallAt2(), placement(c.yaw, 0, 0, c.scale, {0, 0, 0}));
        const Matrix& m = atomicGetFrame(wall)->localMatrix;
        // The wall's middle, (0, 0, 2) in its own space, carried into the world. The at axis
        // includes the scale, so the doubled wall stands 4 away.
        const Vector3 middle{2 * m.at.x, 2 * m.at.y, 2 * m.at.z};
        // Dividing by this length takes the scale out of the axis, so the gap below is measured in
        // world units.
        const float l = std::sqrt(vectorDot(m.at, m.at));
        const float r = 0.3f;
        // In front of the wall: back along its at axis.
        const Vector3 centre{middle.x - m.at.x / l * r * c.gap, middle.y, middle.z - m.at.z / l * r * c.gap};
        EXPECT_EQ(collideSphereTouches(&centre, r), c.touches) << c.name;
        remove(wall);
    }
}

TEST_F(CollisionCases, SphereNormalsCountDistinctSurfaces)
{
    MeshFields m;
    // A floor of 32 coplanar triangles and a wall at z = 2 facing -z.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const float x = static_cast<float>(i) - 2, z = static_cast<float>(j) - 2;
            quad(m, {x, 0, z}, {x + 1, 0, z}, {x + 1, 0, z + 1}, {x, 0, z + 1}, {0, 1, 0});
        }
    quad(m, {-2, 0, 2}, {2, 0, 2}, {2, 2, 2}, {-2, 2, 2}, {0, 0, -1});
    ASSERT_NE(scene(m), nullptr);
    struct Case {
        const char* name;
        Vector3 centre;
        float radius;
        std::int32_t count;
        Vector3 normal;
    };
    const float h = 0.70710677f;
    // On the floor the sphere cuts a circle of radius 1.16 across many triangles, yet their shared
    // normal counts once. In the corner it is 0.3 from both planes, and (0, 1, 0) plus (0, 0, -1)
    // at unit length gives 0.7071 each.
    const Case cases[] = {
        {"on the floor, over many triangles", {0, 0.3f, 0}, 1.2f, 1, {0, 1, 0}},
        {"in the corner", {0, 0.3f, 1.7f}, 0.5f, 2, {0, h, -h}},
        {"in the air", {0, 1.2f, 0}, 0.5f, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // In the air the result must be zero, not the 9s put in here, so the normal is written
        // even when nothing is touched.
        Vector3 normal{9, 9, 9};
        EXPECT_EQ(collideSphereNormal(&normal, &c.centre, c.radius), c.count) << c.name;
        expectNear(normal, c.normal, 2e-3f, c.name);
        EXPECT_EQ(collideSphereTouches(&c.centre, c.radius), c.count > 0) << c.name;
    }
}

TEST_F(CollisionCases, SweptSpheresStopAtTheFirstContact)
{
    MeshFields m = wallAt2();
    quad(m, {-1, -1, -1}, {1, -1, -1}, {1, -1, 3}, {-1, -1, 3}, {0, 1, 0});
    ASSERT_NE(scene(m), nullptr);
    struct Case {
        const char* name;
        Vector3 start, end;
        float radius;
        bool hit;
        Vector3 stop;
    };
    // The stop is the sphere's centre. Against the face it is 2 - 0.25. At x = 1.2 the edge lies
    // 0.2 to the side, leaving sqrt(0.25² - 0.2²) = 0.15 in front of it. At x = 1.3 the edge is
    // 0.3 away, more than the radius, so the sphere passes.
    const Case cases[] = {
        {"into the face", {0, 0, 0}, {0, 0, 4}, 0.25f, true, {0, 0, 1.75f}},
        {"past the wall's edge onto its rim", {1.2f, 0, 0}, {1.2f, 0, 4}, 0.25f, true, {1.2f, 0, 2 - 0.15f}},
        {"clear of the edge", {1.3f, 0, 0}, {1.3f, 0, 4}, 0.25f, false, {1.3f, 0, 4}},
        {"short of the face", {0, 0, 0}, {0, 0, 1.5f}, 0.25f, false, {0, 0, 1.5f}},
        {"down onto the floor", {0, 1, 0}, {0, -2, 0}, 0.1f, true, {0, -0.9f, 0}},
        {"away from the face", {0, 0, 1.7f}, {0, 0, -0.5f}, 0.25f, false, {0, 0, -0.5f}},
        {"standing still", {0, 0, 0}, {0, 0, 0}, 0.25f, false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Vector3 end = c.end;
        EXPECT_EQ(collideSweptSphereWorld(&c.start, &end, c.radius), c.hit) << c.name;
        expectNear(end, c.stop, 2e-3f, c.name);
    }
}

TEST_F(CollisionCases, SlidingAlongAWallAndIntoACorner)
{
    MeshFields m;
    // Two walls meeting at x = 1, z = 1, both facing into the room.
    quad(m, {1, -1, -4}, {1, -1, 4}, {1, 1, 4}, {1, 1, -4}, {-1, 0, 0});
    quad(m, {-4, -1, 1}, {4, -1, 1}, {4, 1, 1}, {-4, 1, 1}, {0, 0, -1});
    ASSERT_NE(scene(m), nullptr);
    const float r = 0.2f;
    struct Case {
        const char* name;
        Vector3 start, end;
        bool hit;
        Vector3 stop;
    };
    // The glancing push reaches x = 0.8 after 40% of its way, at z = -1.6. What is left is (1.2,
    // 0, 0.6); the wall takes the x part and 0.6 carries it on to z = -1. It ends slightly farther
    // from the wall than 1 - r.
    const Case cases[] = {
        {"free", {0, 0, 0}, {0.5f, 0, 0.3f}, false, {0.5f, 0, 0.3f}},
        // Along x, then the rest turned along the wall: nothing remains of a
        // straight push.
        {"straight into a wall", {0, 0, -2}, {2, 0, -2}, true, {1 - r, 0, -2}},
        {"into the corner", {0, 0, 0}, {3, 0, 3}, true, {1 - r, 0, 1 - r}},
        // A glancing push slides on along the wall by what is left of it.
        {"glancing", {0, 0, -2}, {2, 0, -1}, true, {0.788f, 0, -1.0f}},
    };
    for (const Case& c : cases) {
        Vector3 end = c.end;
        EXPECT_EQ(collideSlideSphereWorld(&c.start, &end, r), c.hit) << c.name;
        expectNear(end, c.stop, 5e-3f, c.name);
    }
}

TEST_F(CollisionCases, ASlideStopsAfterThirtyTwoContacts)
{
    // A narrow wedge closing along +x: the sphere bounces from wall to wall,
    // each slide a little shorter, never turned back.
    MeshFields m;
    // The walls are z = 0.3 - 0.1x and its mirror image, which meet at x = 3. The sphere's target
    // at x = 5 lies beyond that, so it can't arrive and must be stopped by the limit.
    quad(m, {0, -1, 0.3f}, {6, -1, -0.3f}, {6, 1, -0.3f}, {0, 1, 0.3f}, {0.1f, 0, -1});
    quad(m, {0, -1, -0.3f}, {6, -1, 0.3f}, {6, 1, 0.3f}, {0, 1, -0.3f}, {0.1f, 0, 1});
    ASSERT_NE(scene(m), nullptr);
    const float r = 0.05f;
    const Vector3 start{0.5f, 0, 0.05f};
    Vector3 end{5, 0, 0.1f};
    // The stamp goes up with each world query, so its growth over the call counts the sweeps the
    // slide made. The difference is taken because earlier queries have moved it already.
    std::uint32_t* stamp = collisionQueryStamp();
    ASSERT_NE(stamp, nullptr);
    const std::uint32_t before = *stamp;
    ASSERT_TRUE(collideSlideSphereWorld(&start, &end, r));
    EXPECT_EQ(*stamp - before, static_cast<std::uint32_t>(collideSlideStepLimit));
    // Where it stopped it touches a wall and lies inside the wedge.
    const float gap = 0.3f - 0.1f * end.x;
    EXPECT_LT(std::fabs(end.z), gap);
    // The walls slope by 0.1, so a distance across z is sqrt(1 + 0.01) times the true distance to
    // the wall. Touching at r = 0.05 therefore shows as 0.05025 here.
    EXPECT_NEAR(gap - std::fabs(end.z), r * std::sqrt(1.01f), 2e-3f);
}

TEST_F(CollisionCases, ParticlesBounceOffTheStripAndTheWorld)
{
    struct Case {
        const char* name;
        Vector3 position, velocity;
        bool bounced;
        Vector3 movedTo, velocityAfter;
    };
    // A particle that would pass a wall is set back to just inside it, by the same 0.001 that is
    // handed to the call below.
    const float wall = stripHalfWidth - 0.001f;
    // A bounce turns the part of the velocity that goes into the surface and scales all three by
    // 0.7. On the floor, 0.01 - 0.02 would end below 0, so y becomes 0.001 and the velocity (0.1,
    // -0.02, 0.2) becomes (0.07, 0.014, 0.14).
    const Case strip[] = {
        {"in flight", {0, 0.5f, 1}, {0.01f, -0.02f, 0.03f}, false, {0.01f, 0.48f, 1.03f}, {0.01f, -0.02f, 0.03f}},
        {"onto the floor", {0, 0.01f, 0}, {0.1f, -0.02f, 0.2f}, true, {0.1f, 0.001f, 0.2f}, {0.07f, 0.014f, 0.14f}},
        {"into the right wall", {0.87f, 0.5f, 0}, {0.1f, 0, 0}, true, {wall, 0.5f, 0}, {-0.07f, 0, 0}},
        {"into the left wall", {-0.87f, 0.5f, 0}, {-0.1f, 0.1f, 0}, true, {-wall, 0.6f, 0}, {0.07f, 0.07f, 0}},
    };
    for (const Case& c : strip) {
        Vector3 p = c.position, v = c.velocity;
        EXPECT_EQ(particleMoveBounce(&p, &v, 0.001f, 0.7f, 1), c.bounced) << c.name;
        expectNear(p, c.movedTo, 1e-6f, c.name);
        expectNear(v, c.velocityAfter, 1e-6f, c.name);
    }

    MeshFields floor;
    quad(floor, {-4, 0, -4}, {4, 0, -4}, {4, 0, 4}, {-4, 0, 4}, {0, 1, 0});
    ASSERT_NE(scene(floor), nullptr);
    Vector3 p{0, 0.5f, 0}, v{0.2f, -1, 0};
    // The last argument is 0 here, which tests against the world's triangles instead of the
    // strip's floor and walls.
    ASSERT_TRUE(particleMoveBounce(&p, &v, 0.01f, 0.5f, 0));
    // Down to just short of the floor, the rest of the step turned upward;
    // the speed halved.
    expectNear(p, {0.2f, 0.5196f, 0}, 2e-3f, "bounced");
    expectNear(v, {0.1f, 0.5f, 0}, 2e-3f, "bounced");

    // Standing still: no direction to bounce along, and nothing becomes NaN.
    Vector3 still{0, 0.5f, 0}, zero{0, 0, 0};
    EXPECT_FALSE(particleMoveBounce(&still, &zero, 0.01f, 0.5f, 0));
    // A tolerance of 0 asks for the values unchanged, and it would fail on NaN.
    expectNear(still, {0, 0.5f, 0}, 0, "still");
    expectNear(zero, {0, 0, 0}, 0, "still");
}

TEST_F(CollisionCases, TheRayIsBlindToListFortyThreeAndLeavesItsFlags)
{
    MeshFields back;
    quad(back, {-2, -2, 6}, {2, -2, 6}, {2, 2, 6}, {-2, 2, 6}, {0, 0, -1});
    ASSERT_NE(scene(back), nullptr);
    Atomic* screen = placeMesh(wallAt2(), identity());
    GenObject* object = objectCreate(nullptr, -1, objKindCode, nullptr);
    ASSERT_NE(object, nullptr);
    // The link lets the ray find the object behind an atomic, and with it the list the object is
    // on.
    object->atomic = screen;
    const Vector3 origin{0.3f, 0.1f, 0}, direction{0, 0, 5};

    RayHit hit{};
    // The direction is 5 long, yet the distance is 2: it is measured in world units, not in
    // lengths of the direction.
    collideRayFromPoint(&origin, &direction, &hit);
    EXPECT_EQ(hit.hit, 1);
    EXPECT_NEAR(hit.distance, 2.0f, 1e-4f) << "off the list it is seen";

    objectSetStateList(object, collideRayBlindList);
    // Both flags are set first, so the check further down can tell whether the ray left the atomic
    // as it found it.
    screen->object.flags = atomicCollisionTest | atomicRender;
    collideRayFromPoint(&origin, &direction, &hit);
    EXPECT_EQ(hit.hit, 1);
    EXPECT_NEAR(hit.distance, 6.0f, 1e-4f);
    expectNear(hit.point, {0.3f, 0.1f, 6}, 1e-4f, "the wall behind");
    EXPECT_EQ(hit.corners[0].z, 6.0f);
    EXPECT_EQ(screen->object.flags, atomicCollisionTest | atomicRender) << "still drawn";

    // A miss writes the flag alone.
    const Vector3 up{0, 1, 0};
    // The line up runs parallel to both walls. The result starts full of 7s, so any field a miss
    // wrote besides the flag would show.
    hit = RayHit{1, {7, 7, 7}, {}, 7};
    collideRayFromPoint(&origin, &up, &hit);
    EXPECT_EQ(hit.hit, 0);
    EXPECT_EQ(hit.distance, 7.0f);
    object->atomic = nullptr;
}

// Accepts without asking to stop, so the query goes on to the end. It reads none of its arguments,
// which is why its users can leave the filter data null.
std::int32_t acceptAll(CollisionQuery*, WorldSector*, CollisionTriangle*, float, void*)
{
    return collideFilterAccept;
}

// Counts its calls through the data pointer, which must be an int, and asks to stop at once. A
// count above 1 would mean that the query went on.
std::int32_t acceptFirst(CollisionQuery*, WorldSector*, CollisionTriangle*, float, void* count)
{
    ++*static_cast<int*>(count);
    return collideFilterAcceptStop;
}

TEST_F(CollisionCases, FilteredQueriesTakeWhatTheFilterAccepts)
{
    MeshFields walls = wallAt2();
    quad(walls, {-1, -1, 5}, {1, -1, 5}, {1, 1, 5}, {-1, 1, 5}, {0, 0, -1});
    ASSERT_NE(scene(walls), nullptr);
    // Turned a quarter about y, away to the side: it faces along x.
    Atomic* turned = placeMesh(wallAt2(), placement(90, 0, 0, 1, {0, 0, 3.5f}));
    ASSERT_NE(turned, nullptr);
    const Matrix& m = atomicGetFrame(turned)->localMatrix;
    // The wall's middle in the world, raised to y = 0.1. The quarter turn puts at along x, so the
    // wall stands at z = 3.5 between the static ones at 2 and 5, and a line along x meets it
    // alone.
    const Vector3 face{2 * m.at.x, 0.1f, 3.5f + 2 * m.at.z};
    // The wall faces against its at axis, so the front is 3 back along that axis; a line from
    // there to `behind` meets it from the side it faces.
    const Vector3 front{face.x - 3 * m.at.x, 0.1f, face.z - 3 * m.at.z};
    const Vector3 behind{face.x + 3 * m.at.x, 0.1f, face.z + 3 * m.at.z};

    // Sets the query's shape alone. The world, sources and filter are left to the caller.
    auto line = [](FilteredQuery& fq, Vector3 s, Vector3 e) {
        fq.query.type = collisionQueryLine;
        fq.query.line = CollisionLine{s, e};
    };
    struct Case {
        const char* name;
        std::uint32_t sources;
        Vector3 start, end;
        std::int32_t result;
        float z;  // of the hit point
        bool atomic;
    };
    const Case cases[] = {
        {"static only", collideSourceStatic, {0.2f, 0.1f, 0}, {0.2f, 0.1f, 9}, 1, 2, false},
        {"atomics only", collideSourceAtomics, front, behind, 1, face.z, true},
        {"neither", 0, {0.2f, 0.1f, 0}, {0.2f, 0.1f, 9}, 0, 0, false},
        {"nothing there", collideSourceStatic | collideSourceAtomics, {9, 9, 0}, {9, 9, 9}, 0, 0, false},
    };
    for (const Case& c : cases) {
        // The nearest distance so far, kept by the filter. It starts at the largest float so that
        // the first triangle is taken, and must be new for each row or an earlier hit would turn
        // farther ones away.
        float best = FLT_MAX;
        FilteredQuery fq{};
        fq.world = levelWorld;
        fq.sources = c.sources;
        fq.filter = collideFilterNearer;
        fq.filterData = &best;
        line(fq, c.start, c.end);
        EXPECT_EQ(collideFiltered(&fq), c.result) << c.name;
        if (!c.result)
            continue;
        EXPECT_NEAR(fq.hitPoint.z, c.z, 1e-4f) << c.name;
        EXPECT_EQ(fq.hitAtomic != nullptr, c.atomic) << c.name;
    }

    // The atomic's triangle as it stands in the world.
    float best = FLT_MAX;
    FilteredQuery fq{};
    fq.world = levelWorld;
    fq.sources = collideSourceAtomics;
    fq.filter = collideFilterNearer;
    fq.filterData = &best;
    line(fq, front, behind);
    ASSERT_EQ(collideFiltered(&fq), 1);
    // The query's triangle is in world space: the wall's own normal (0, 0, -1) has been turned to
    // run against at.
    expectNear(fq.triangle.normal, {-m.at.x, -m.at.y, -m.at.z}, 1e-3f, "world normal");
    // The vector from one point of the wall to another lies in its plane, so its product with the
    // wall's normal axis is 0. Corners left in model space would break this.
    EXPECT_NEAR(vectorDot(vectorSub(*fq.triangle.vertices[1], face), m.at), 0.0f, 1e-4f) << "a corner on the wall";
    expectNear(fq.hitPoint, face, 1e-4f, "hit point");
    EXPECT_EQ(fq.hitAtomic, turned);

    // Accept-and-stop ends the query at the first triangle offered.
    int offered = 0;
    // A new query clears the result, the accepted flag and the stop flag of the last one.
    fq = FilteredQuery{};
    fq.world = levelWorld;
    fq.sources = collideSourceStatic | collideSourceAtomics;
    fq.filter = acceptFirst;
    fq.filterData = &offered;
    line(fq, {0.2f, 0.1f, 0}, {0.2f, 0.1f, 9});
    EXPECT_EQ(collideFiltered(&fq), 1);
    // The line crosses two static walls, so a query that ignored the stop would have offered a
    // second triangle.
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(fq.stop, 1);

    // Accepting everything keeps the last offered, not the nearest.
    fq = FilteredQuery{};
    fq.world = levelWorld;
    fq.sources = collideSourceStatic;
    fq.filter = acceptAll;
    line(fq, {0.2f, 0.1f, 0}, {0.2f, 0.1f, 9});
    EXPECT_EQ(collideFiltered(&fq), 1);
    // This is a flag, not a count: the line crosses two walls and both are accepted, yet it reads
    // 1.
    EXPECT_EQ(fq.accepted, 1);

    // A sphere has no hit point; no world or no filter runs nothing.
    fq = FilteredQuery{};
    fq.world = levelWorld;
    fq.sources = collideSourceStatic;
    fq.filter = acceptAll;
    fq.query.type = collisionQuerySphere;
    // The centre is 0.1 from the wall at z = 2, well within the radius, so a triangle is accepted
    // although the hit point stays zero.
    fq.query.sphere = BoundingSphere{{0, 0, 1.9f}, 0.3f};
    EXPECT_EQ(collideFiltered(&fq), 1);
    expectNear(fq.hitPoint, {0, 0, 0}, 0, "sphere");
    // The query is otherwise the one that just succeeded, so the 0 must come from the missing
    // world and not from a result left over in it.
    fq.world = nullptr;
    EXPECT_EQ(collideFiltered(&fq), 0);
    fq.world = levelWorld;
    fq.filter = nullptr;
    EXPECT_EQ(collideFiltered(&fq), 0);
}

TEST(VecIsZero, OnlyAllThreeZero)
{
    // Negative zero compares equal to zero, so it counts. 1e-30 doesn't, though its square is too
    // small for a float and would become 0, so a test on the squared length would get it wrong.
    const Vector3 zero{0, 0, 0}, negativeZero{-0.0f, 0, 0}, tiny{0, 1e-30f, 0};
    EXPECT_TRUE(vecIsZero(&zero));
    EXPECT_TRUE(vecIsZero(&negativeZero));
    EXPECT_FALSE(vecIsZero(&tiny));
}

}  // namespace
