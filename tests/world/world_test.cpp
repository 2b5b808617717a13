// Worlds: the world chunk and its sector tree, created worlds, edits,
// attaching clumps, atomics and lights, sector ties kept up to date by the
// frame sync, the visible-sector walk and the world render.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/atomic.h"
#include "engine/world/bin_mesh.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_camera.h"
#include "engine/core/camera.h"
#include "engine/core/pipeline.h"
#include "engine/world/world_pipeline.h"
#include "world_test_support.h"

namespace {

using assetwriter::ChunkWriter;
using assetwriter::SectorFields;
using assetwriter::WorldFields;

// A leaf of n vertices in its box, with triangles fanned from vertex 0.
SectorFields leaf(float minX, float maxX, float minZ, float maxZ, int vertices, std::uint16_t materialIndex = 0)
{
    // The box spans -10 to 10 in y whatever the arguments; only x and z vary, since the test trees
    // split on those two axes.
    SectorFields s;
    s.boxMin[0] = minX;
    s.boxMin[1] = -10.0f;
    s.boxMin[2] = minZ;
    s.boxMax[0] = maxX;
    s.boxMax[1] = 10.0f;
    s.boxMax[2] = maxZ;
    // Vertices start at the corner (minX, 0, minZ) and step 0.1 along x, so vertex 3 of a leaf
    // starting at -10 lies at -9.7.
    for (int i = 0; i < vertices; ++i)
        s.positions.insert(s.positions.end(), {minX + static_cast<float>(i) * 0.1f, 0.0f, minZ});
    // n vertices give n - 2 triangles: 4 give (0, 1, 2) and (0, 2, 3), and fewer than 3 give none.
    for (int i = 1; i + 1 < vertices; ++i)
        s.triangles.push_back({{0, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1)}, materialIndex});
    return s;
}

SectorFields plane(std::int32_t axis, float split, SectorFields left, SectorFields right, float leftBound,
                   float rightBound)
{
    // The axis is the byte offset of the coordinate in a vector, 0 for x and 8 for z. The left
    // child ends at leftBound and the right one begins at rightBound; both equal the split when
    // there is no gap between them.
    SectorFields s;
    s.leaf = false;
    s.axis = axis;
    s.split = split;
    s.leftBound = leftBound;
    s.rightBound = rightBound;
    s.children = {std::move(left), std::move(right)};
    return s;
}

// x < 0 | x > 0 split at z = 5; three leaves: A (x < 0), B (x > 0, z < 5),
// C (x > 0, z > 5).
WorldFields sampleWorld(std::uint32_t flags = 0, float gap = 0.0f)
{
    // The leaves hold 4, 3 and 5 vertices and so 2, 1 and 3 triangles, totals of 12 and 6. A gap
    // moves the bounds of both planes apart by that much on either side of the split, and takes
    // effect together with the worldSeparateBounds flag.
    WorldFields w;
    w.flags = flags;
    // The file stores the negated origin: 1 and -2 are read back as -1 and 2.
    w.offset[0] = 1.0f;
    w.offset[2] = -2.0f;
    for (int i = 0; i < 3; ++i) {
        w.boxMax[i] = 10.0f;
        w.boxMin[i] = -10.0f;
    }
    w.materials = {material(1), material(2)};
    w.root = plane(0, 0.0f, leaf(-10, 0, -10, 10, 4),
                   plane(8, 5.0f, leaf(0, 10, -10, 5, 3, 1), leaf(0, 10, 5, 10, 5), 5.0f - gap, 5.0f + gap),
                   -gap, gap);
    return w;
}

Bytes worldBytes(const WorldFields& w)
{
    ChunkWriter c;
    assetwriter::worldChunk(c, w);
    return c.data();
}

// Collects the leaves in visiting order, left child before right. For the sample world index 0 is
// A, 1 is B and 2 is C, and the tests below rely on that numbering.
std::vector<WorldSector*> leaves(SceneWorld* world)
{
    std::vector<WorldSector*> out;
    worldVisitSectors(world, [](WorldSector* s, void* d) -> WorldSector* {
        static_cast<std::vector<WorldSector*>*>(d)->push_back(s);
        return s;
    }, &out);
    return out;
}

// Walks the ring of ties that starts and ends at the atomic's own link; an empty ring points back
// to itself. The result is sorted by address because the order of the ties is not under test, and
// a sector tied twice would appear twice.
std::vector<WorldSector*> tiedSectors(Atomic* a)
{
    std::vector<WorldSector*> out;
    for (EngineLink* l = a->ties.next; l != &a->ties; l = l->next)
        out.push_back(tieFromObjectLink(l)->sector);
    std::sort(out.begin(), out.end());
    return out;
}

// The same walk for a light, whose ring is headed by sectorTies.
std::vector<WorldSector*> tiedSectors(Light* light)
{
    std::vector<WorldSector*> out;
    for (EngineLink* l = light->sectorTies.next; l != &light->sectorTies; l = l->next)
        out.push_back(tieFromObjectLink(l)->sector);
    std::sort(out.begin(), out.end());
    return out;
}

// Brings an expected list into the address order that tiedSectors returns.
std::vector<WorldSector*> sorted(std::vector<WorldSector*> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// A box-shaped frustum: six planes facing out of the box.
CameraFrustum boxFrustum(Vector3 min, Vector3 max, Vector3 eye)
{
    // A point is outside a plane when normal . point - distance is positive. For min.x = -10 the
    // second plane has normal (-1, 0, 0) and distance 10, so x = -12 gives 12 - 10 = 2, outside.
    CameraFrustum f{};
    f.planes[0] = FrustumPlane{{1, 0, 0}, max.x, 0, 0, 0, 0};
    f.planes[1] = FrustumPlane{{-1, 0, 0}, -min.x, 0, 0, 0, 0};
    f.planes[2] = FrustumPlane{{0, 1, 0}, max.y, 0, 0, 0, 0};
    f.planes[3] = FrustumPlane{{0, -1, 0}, -min.y, 0, 0, 0, 0};
    f.planes[4] = FrustumPlane{{0, 0, 1}, max.z, 0, 0, 0, 0};
    f.planes[5] = FrustumPlane{{0, 0, -1}, -min.z, 0, 0, 0, 0};
    // Works from the plane normals, so it has to run after all six are filled in.
    frustumSetClosestCorners(&f);
    // A bounding box lists its maximum first.
    f.box = BoundingBox{max, min};
    f.position = eye;
    return f;
}

// Shared helpers for reading worlds from bytes and for placing atomics of a known radius. Ties
// between objects and leaves are brought up to date by the frame sync, so tests that check them
// call frameSyncDirtyFrames or moveTo first.
class Worlds : public WorldTest {
protected:
    SceneWorld* read(const WorldFields& w) { return read(worldBytes(w)); }
    SceneWorld* read(const Bytes& bytes) { return readChunk(bytes, assetwriter::typeWorld, worldStreamRead); }

    // An atomic of the given radius on its own frame at p, attached to the world.
    Atomic* placeAtomic(SceneWorld* world, Vector3 p, float radius)
    {
        Geometry* g = geometryCreate(1, 0, 0);
        // The sphere is set by hand because one vertex alone would not give the radius a test asks
        // for.
        g->morphTargets[0].sphere = BoundingSphere{{0, 0, 0}, radius};
        Atomic* a = atomicCreate();
        atomicSetGeometry(a, g, 0);
        // The atomic holds its own reference, so the geometry now goes away together with the
        // atomic.
        geometryRelease(g);
        a->interpolator.flags = 0;
        TransformFrame* f = frameCreate();
        frameTranslate(f, &p, matrixCombineReplace);
        atomicAttachToFrame(a, f);
        // Attaching alone ties the atomic to no leaf; the caller has to run a frame sync first.
        // The atomic and its frame are later freed with destroyPlaced.
        worldAttachAtomic(world, a);
        return a;
    }

    void moveTo(Atomic* a, Vector3 p)
    {
        // Replaces the old position instead of adding to it, then syncs, so the ties are current
        // on return.
        frameTranslate(a->object.parent, &p, matrixCombineReplace);
        frameSyncDirtyFrames();
    }

    void destroyPlaced(Atomic* a)
    {
        // Fetched first, because the atomic cannot be asked for its frame once it is destroyed.
        TransformFrame* f = a->object.parent;
        atomicDestroy(a);
        frameDestroy(f);
    }
};

TEST_F(Worlds, ReadsThePlaneTree)
{
    SceneWorld* world = read(sampleWorld());
    ASSERT_NE(world, nullptr) << describe(takeError());
    EXPECT_EQ(world->type, worldObjectType);
    EXPECT_EQ(world->privateFlags, worldPrivateOneBlock);
    EXPECT_EQ(world->renderOrder, worldRenderBackToFront);
    EXPECT_EQ(world->origin.x, -1.0f);
    EXPECT_EQ(world->origin.z, 2.0f);
    EXPECT_EQ(world->box.min.y, -10.0f);
    EXPECT_EQ(world->materials.count, 2);
    // Has to hold before the cast below; a leaf would carry sectorTypeLeaf here.
    ASSERT_EQ(world->root->type, 0);
    auto* root = static_cast<PlaneSector*>(world->root);
    // Without separate bounds both equal the split.
    EXPECT_EQ(root->leftBound, 0.0f);
    EXPECT_EQ(root->rightBound, 0.0f);
    std::vector<WorldSector*> l = leaves(world);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0]->vertexCount, 4);
    EXPECT_EQ(l[1]->vertexCount, 3);
    EXPECT_EQ(l[2]->vertexCount, 5);
    // Leaf B was written with material index 1, while the other two leaves use 0.
    EXPECT_EQ(l[1]->triangles[0].material, 1);
    // Tree boxes come from the planes; file boxes as read.
    EXPECT_EQ(l[0]->treeBox.max.x, 0.0f);
    EXPECT_EQ(l[0]->treeBox.min.x, -10.0f);
    EXPECT_EQ(l[1]->treeBox.min.x, 0.0f);
    EXPECT_EQ(l[1]->treeBox.max.z, 5.0f);
    EXPECT_EQ(l[2]->treeBox.min.z, 5.0f);
    EXPECT_EQ(l[2]->fileBox.min.z, 5.0f);
    EXPECT_EQ(l[0]->positions[3].x, -9.7f);
    // The sectors lie in the world's block and lead back to it.
    for (WorldSector* s : l)
        EXPECT_EQ(worldFromSector(s), world);
    // Meshes were built, with the materials of the leaves' windows.
    ASSERT_NE(l[1]->meshes, nullptr);
    // The mesh holds a pointer, not an index: base 0 plus index 1 resolves to the second material
    // of the world's list.
    EXPECT_EQ(meshHeaderMeshes(l[1]->meshes)[0].material, world->materials.materials[1]);
    EXPECT_EQ(liveCounts().sectors, 3);
    worldDestroy(world);
    expectNothingLeft();
}

TEST_F(Worlds, SeparateBoundsAndMaterialWindow)
{
    WorldFields w = sampleWorld(worldSeparateBounds, 1.0f);
    // The leaf's indices count from its base, so base 1 with index 0 means material 1 of the
    // world.
    w.root.children[1].children[0].materialBase = 1;
    w.root.children[1].children[0].triangles[0].material = 0;
    SceneWorld* world = read(w);
    ASSERT_NE(world, nullptr) << describe(takeError());
    auto* root = static_cast<PlaneSector*>(world->root);
    EXPECT_EQ(root->leftBound, -1.0f);
    EXPECT_EQ(root->rightBound, 1.0f);
    std::vector<WorldSector*> l = leaves(world);
    // With separate bounds the tree boxes stop at the bounds and not at the split: A ends at -1
    // and B starts at 1.
    EXPECT_EQ(l[0]->treeBox.max.x, -1.0f);
    EXPECT_EQ(l[1]->treeBox.min.x, 1.0f);
    EXPECT_EQ(l[1]->materialBase, 1);
    EXPECT_EQ(meshHeaderMeshes(l[1]->meshes)[0].material, world->materials.materials[1]);
    worldDestroy(world);
}

TEST_F(Worlds, SingleLeafWorld)
{
    WorldFields w;
    w.flags = geometryPrelit | geometryNormals | geometryTextured;
    w.materials = {material()};
    w.root = leaf(-1, 1, -1, 1, 3);
    // Four bytes to a normal, x, y, z and one of padding. The components are signed, so 0x80 is
    // read as -128.
    w.root.normals = {127, 0x80, 0, 0, 1, 2, 3, 0, 4, 5, 6, 0};
    w.root.prelit = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    w.root.texCoords = {{0.5f, 0.25f, 1, 1, 2, 2}};
    SceneWorld* world = read(w);
    ASSERT_NE(world, nullptr) << describe(takeError());
    ASSERT_EQ(world->root->type, sectorTypeLeaf);
    auto* s = static_cast<WorldSector*>(world->root);
    EXPECT_EQ(s->normals[0].x, 127);
    EXPECT_EQ(s->normals[0].y, -128);
    // Four bytes to a colour, so the third vertex has bytes 9 to 12 and its alpha is 12.
    EXPECT_EQ(s->prelit[2].alpha, 12);
    EXPECT_EQ(s->texCoords[0][0].v, 0.25f);
    EXPECT_EQ(world->texCoordSetCount, 1);
    worldDestroy(world);
    expectNothingLeft();
}

// Chunks before 0x36002 store triangles material first.
TEST_F(Worlds, OldTriangleOrder)
{
    // 0x36001 and 0x36002 lie on either side of the change. Only the sector's chunk is given the
    // version, so the order must be chosen from that chunk, and the triangle comes out the same
    // for each version.
    for (std::uint32_t version : {0x35000u, 0x36001u, 0x36002u, 0x37002u}) {
        WorldFields w;
        w.materials = {material(), material()};
        w.root = leaf(-1, 1, -1, 1, 4);
        w.root.triangles = {{{1, 2, 3}, 1}};
        w.root.version = version;
        SceneWorld* world = read(w);
        ASSERT_NE(world, nullptr) << std::hex << version << " " << describe(takeError());
        const GeometryTriangle& t = static_cast<WorldSector*>(world->root)->triangles[0];
        EXPECT_EQ(t.vertex[0], 1) << std::hex << version;
        EXPECT_EQ(t.vertex[2], 3) << std::hex << version;
        EXPECT_EQ(t.material, 1) << std::hex << version;
        worldDestroy(world);
    }
}

TEST_F(Worlds, CreatedWorld)
{
    // The maximum comes first.
    BoundingBox box{{5, 6, 7}, {-5, -6, -7}};
    SceneWorld* world = worldCreate(&box);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->renderOrder, worldRenderBackToFront);
    EXPECT_EQ(world->privateFlags, 0);
    ASSERT_EQ(world->root->type, sectorTypeLeaf);
    auto* s = static_cast<WorldSector*>(world->root);
    EXPECT_EQ(s->treeBox.max.y, 6.0f);
    EXPECT_EQ(s->fileBox.min.z, -7.0f);
    // A world without triangles points at the shared empty header instead of an allocated one.
    EXPECT_EQ(s->meshes, &meshHeaderEmpty);
    EXPECT_EQ(worldFromSector(s), world);
    EXPECT_EQ(worldSectorRender(s), s);  // nothing to draw
    worldBeginEdit(world);
    // Beginning an edit must drop the pointer to that shared header without freeing it.
    EXPECT_EQ(s->meshes, nullptr);
    EXPECT_EQ(worldEndEdit(world), world);
    worldDestroy(world);
    expectNothingLeft();
}

TEST_F(Worlds, EditRebuildsEveryLeaf)
{
    SceneWorld* world = read(sampleWorld());
    ASSERT_NE(world, nullptr);
    worldBeginEdit(world);
    for (WorldSector* s : leaves(world))
        EXPECT_EQ(s->meshes, nullptr);
    ASSERT_EQ(worldEndEdit(world), world);
    for (WorldSector* s : leaves(world))
        EXPECT_NE(s->meshes, nullptr);
    // A triangle that leaves its window cannot be built.
    worldBeginEdit(world);
    // The world has two materials, 0 and 1, so 2 is one past the end.
    leaves(world)[1]->triangles[0].material = 2;
    EXPECT_EQ(worldEndEdit(world), nullptr);
    EXPECT_EQ(takeError().code, errorBadValue);
    leaves(world)[1]->triangles[0].material = 1;
    // A failed end can be repeated once the triangle is put right, with no second begin.
    EXPECT_EQ(worldEndEdit(world), world);
    worldDestroy(world);
}

TEST_F(Worlds, MalformedWorldsFailCleanly)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    {
        WorldFields w = sampleWorld();
        // Leaf A has 4 vertices, so index 4 is the first one that does not exist.
        w.root.children[0].triangles[0].vertex[2] = 4;
        cases.push_back({"triangle names a missing vertex", worldBytes(w)});
    }
    {
        WorldFields w = sampleWorld();
        // Base 1 plus the triangle's index 1 gives material 2, and there are only 0 and 1.
        w.root.children[1].children[0].materialBase = 1;
        cases.push_back({"window and index past the materials", worldBytes(w)});
    }
    {
        WorldFields w = sampleWorld();
        w.root.children[1].axis = 12;
        cases.push_back({"plane axis not x, y or z", worldBytes(w)});
    }
    {
        WorldFields w = sampleWorld();
        w.reserved = 1;
        Bytes b = worldBytes(w);
        cases.push_back({"positive reserved word", b});
    }
    {
        Bytes b = worldBytes(sampleWorld());
        // The world's struct body starts at 24, after two headers. Its totals lie at 16 for
        // triangles, 20 for vertices, 24 for planes and 28 for leaves; the sample world has 6, 12,
        // 2 and 3, and these cases go below them one at a time.
        patch32(b, 12 + 12 + 20, 5);  // fewer vertices than the leaves hold
        cases.push_back({"vertex total too small", b});
    }
    {
        Bytes b = worldBytes(sampleWorld());
        patch32(b, 12 + 12 + 16, 2);  // fewer triangles
        cases.push_back({"triangle total too small", b});
    }
    {
        Bytes b = worldBytes(sampleWorld());
        patch32(b, 12 + 12 + 24, 1);  // one plane sector fewer
        cases.push_back({"plane count too small", b});
    }
    {
        Bytes b = worldBytes(sampleWorld());
        patch32(b, 12 + 12 + 28, 2);  // one leaf fewer
        cases.push_back({"leaf count too small", b});
    }
    {
        Bytes b = worldBytes(sampleWorld());
        // Much larger than the bytes that follow could fill, so the count has to be refused for
        // its size.
        patch32(b, 12 + 12 + 20, 0x40000000);
        cases.push_back({"vertex total past the stream", b});
    }
    {
        Bytes b = worldBytes(sampleWorld());
        patch32(b, 12 + 12 + 28, 0x7FFFFFFF);
        cases.push_back({"leaf count past the stream", b});
    }
    {
        Bytes b = worldBytes(sampleWorld());
        // As a signed number this is -1.
        patch32(b, 12 + 12 + 16, 0xFFFFFFFF);
        cases.push_back({"negative triangle total", b});
    }
    {
        Bytes b = worldBytes(sampleWorld());
        // Offset 16 is the size field of the struct's header: 12 bytes of outer header and 4 into
        // the next one.
        patch32(b, 16, 68);  // a world struct longer than its record
        cases.push_back({"world struct of 68 bytes", b});
    }
    {
        Bytes b = worldBytes(sampleWorld());
        std::size_t p = findChunk(b, assetwriter::typePlaneSector);
        // The size field of the struct inside the plane's chunk, found in the same way as the
        // world's, counted from the start of that chunk.
        patch32(b, p + 16, 28);
        cases.push_back({"plane struct of 28 bytes", b});
    }
    {
        Bytes b = worldBytes(sampleWorld());
        // Index 1 picks the second leaf chunk, leaf B.
        std::size_t s = findChunk(b, assetwriter::typeAtomicSector, 1);
        // 0x10000 is 65536, one more than a 16-bit count can hold; cut to 16 bits it would look
        // like 0.
        patch32(b, s + 12 + 12 + 8, 0x10000);
        cases.push_back({"leaf vertex count over 16 bits", b});
    }
    {
        WorldFields w = sampleWorld();
        // The triangle list is left valid; only the bin mesh names vertex 7 in a leaf of 3
        // vertices, so the extension's indices need a check of their own.
        w.root.children[1].children[0].plugins.push_back(
            assetwriter::binMeshExtension({0, false, {{{0, 1, 7}, 0, 0}}}));
        cases.push_back({"sector bin meshes name a missing vertex", worldBytes(w)});
    }
    // The three lengths end the data at different places in the tree, so the reader gives up with
    // different amounts already built.
    for (std::size_t cut : {12, 100, 300}) {
        Bytes b = worldBytes(sampleWorld());
        b.resize(b.size() - cut);
        cases.push_back({"truncated", b});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.bytes), nullptr) << c.name;
        EXPECT_NE(takeError(), noError) << c.name;
        // A world that fails halfway has materials, meshes and sectors to give back, and a leak is
        // reported with the case's name.
        expectNothingLeft(c.name);
    }
}

// Trees of 64 planes are read; deeper ones refused.
TEST_F(Worlds, TreeDepthIsBounded)
{
    for (int depth : {63, 64, 65, 200}) {
        WorldFields w;
        w.materials = {material()};
        SectorFields node = leaf(0, 1, 0, 1, 0);
        // Wraps the tree so far as the right child of a new plane. The result leans to one side:
        // depth planes one below the other and depth + 1 leaves.
        for (int i = 0; i < depth; ++i)
            node = plane(0, -static_cast<float>(i), leaf(-1, 0, 0, 1, 0), std::move(node), -static_cast<float>(i),
                         -static_cast<float>(i));
        w.root = std::move(node);
        SceneWorld* world = read(w);
        EXPECT_EQ(world != nullptr, depth <= worldMaxTreeDepth) << depth;
        if (world) {
            EXPECT_EQ(leaves(world).size(), static_cast<std::size_t>(depth + 1));
            worldDestroy(world);
        }
        // Clears the error of a refused tree before the next depth is tried.
        takeError();
        expectNothingLeft();
    }
}

TEST_F(Worlds, TiesFollowTheFrameSync)
{
    SceneWorld* world = read(sampleWorld());
    ASSERT_NE(world, nullptr);
    std::vector<WorldSector*> l = leaves(world);
    Atomic* a = placeAtomic(world, {-5, 0, 0}, 1.0f);
    EXPECT_EQ(atomicGetWorld(a), world);
    EXPECT_TRUE(tiedSectors(a).empty());  // until the next sync
    frameSyncDirtyFrames();
    EXPECT_EQ(tiedSectors(a), std::vector<WorldSector*>{l[0]});

    moveTo(a, {5, 0, 0});
    EXPECT_EQ(tiedSectors(a), std::vector<WorldSector*>{l[1]});
    // The sphere covers z from 4 to 6 and so crosses the plane at 5, with x from 4 to 6 on the
    // right side of the root: leaves B and C.
    moveTo(a, {5, 0, 5});
    EXPECT_EQ(tiedSectors(a), sorted({l[1], l[2]}));
    // x from -1 to 1 crosses the root plane, while z from 7 to 9 stays above 5: leaves A and C.
    moveTo(a, {0, 0, 8});
    EXPECT_EQ(tiedSectors(a), sorted({l[0], l[2]}));
    // Every tie is in its sector's list too.
    std::size_t inSectors = 0;
    // A tie is linked into two rings, the object's and the sector's. Counting from the sectors'
    // side has to find the same two ties.
    for (WorldSector* s : l)
        for (EngineLink* t = s->atomicTies.next; t != &s->atomicTies; t = t->next)
            inSectors += tieFromSectorLink(t)->object == a;
    EXPECT_EQ(inSectors, 2u);

    // Detaching removes the ties at once, from both rings, without waiting for a sync.
    worldDetachAtomic(world, a);
    EXPECT_EQ(atomicGetWorld(a), nullptr);
    EXPECT_TRUE(tiedSectors(a).empty());
    for (WorldSector* s : l)
        EXPECT_EQ(s->atomicTies.next, &s->atomicTies);
    destroyPlaced(a);
    worldDestroy(world);
    expectNothingLeft();
}

// Between a plane's left and right bounds an atomic is in no leaf.
TEST_F(Worlds, AtomicInAGapHasNoTies)
{
    // With a gap of 2 the left side ends at x = -2 and the right side begins at 2, so a sphere
    // from -0.5 to 0.5 reaches neither.
    SceneWorld* world = read(sampleWorld(worldSeparateBounds, 2.0f));
    ASSERT_NE(world, nullptr);
    Atomic* a = placeAtomic(world, {0, 0, 0}, 0.5f);
    frameSyncDirtyFrames();
    EXPECT_TRUE(tiedSectors(a).empty());
    // x from 2.5 to 3.5 lies past the right bound of 2, and z from -0.5 to 0.5 lies below the
    // lower bound of 3 on the second plane, so only leaf B is reached.
    moveTo(a, {3, 0, 0});
    EXPECT_EQ(tiedSectors(a).size(), 1u);
    destroyPlaced(a);
    worldDestroy(world);
    expectNothingLeft();
}

TEST_F(Worlds, LocalLightsAreTiedGlobalOnesNot)
{
    SceneWorld* world = read(sampleWorld());
    ASSERT_NE(world, nullptr);
    std::vector<WorldSector*> l = leaves(world);
    TransformFrame* f = frameCreate();
    Vector3 p{5, 0, 5};
    frameTranslate(f, &p, matrixCombineReplace);
    Light* local = lightCreate(lightPoint);
    Light* global = lightCreate(lightDirectional);
    local->radius = 1.0f;
    // Both lights share the frame, so the same sync covers them and only their kinds make the
    // difference.
    objectSetParentFrame(&local->object, f);
    objectSetParentFrame(&global->object, f);
    worldAttachLight(world, local);
    worldAttachLight(world, global);
    frameSyncDirtyFrames();
    // At (5, 0, 5) a radius of 1 covers z from 4 to 6 and so reaches B and C.
    EXPECT_EQ(tiedSectors(local), sorted({l[1], l[2]}));
    EXPECT_TRUE(tiedSectors(global).empty());
    EXPECT_EQ(l[1]->lightTies.next != &l[1]->lightTies, true);

    // Visited global first, then local.
    std::vector<Light*> seen;
    worldVisitLights(world, [](Light* x, void* d) -> Light* {
        static_cast<std::vector<Light*>*>(d)->push_back(x);
        return x;
    }, &seen);
    // The local light was attached first, so this order comes from the walk and not from the order
    // of attaching.
    EXPECT_EQ(seen, (std::vector<Light*>{global, local}));

    worldDetachLight(world, local);
    EXPECT_TRUE(tiedSectors(local).empty());
    EXPECT_EQ(lightGetWorld(local), nullptr);
    lightDestroy(local);
    lightDestroy(global);  // still in the world: it leaves it
    EXPECT_EQ(world->globalLights.next, &world->globalLights);
    // The frame goes only after the lights that were using it.
    frameDestroy(f);
    worldDestroy(world);
    expectNothingLeft();
}

// A local light moved across a plane is tied to the leaves it now reaches,
// after the next sync; growing its radius reaches more.
TEST_F(Worlds, LightTiesFollowTheFrameSync)
{
    SceneWorld* world = read(sampleWorld());
    ASSERT_NE(world, nullptr);
    std::vector<WorldSector*> l = leaves(world);
    TransformFrame* f = frameCreate();
    Vector3 p{-5, 0, 0};
    frameTranslate(f, &p, matrixCombineReplace);
    Light* light = lightCreate(lightPoint);
    light->radius = 1.0f;
    objectSetParentFrame(&light->object, f);
    worldAttachLight(world, light);
    frameSyncDirtyFrames();
    EXPECT_EQ(tiedSectors(light), std::vector<WorldSector*>{l[0]});

    struct Step {
        Vector3 to;
        std::vector<int> leaves;
    };
    // Positions with the leaves that a radius of 1 reaches there. At (0.5, 0, 8) x runs from -0.5
    // to 1.5, over the root plane, and z stays above 5, which gives A and C.
    const Step steps[] = {
        {{5, 0, 0}, {1}},        // across x = 0
        {{5, 0, 8}, {2}},        // across z = 5
        {{5, 0, 5}, {1, 2}},     // on z = 5
        {{0.5f, 0, 8}, {0, 2}},  // reaching over x = 0
        {{-5, 0, 0}, {0}},       // back
    };
    std::vector<WorldSector*> previous = tiedSectors(light);
    for (const Step& step : steps) {
        frameTranslate(f, &step.to, matrixCombineReplace);
        // The frame has moved but the ties still describe the old position; they change only when
        // the sync runs.
        EXPECT_EQ(tiedSectors(light), previous) << "not before the sync";
        frameSyncDirtyFrames();
        std::vector<WorldSector*> expected;
        for (int i : step.leaves)
            expected.push_back(l[static_cast<std::size_t>(i)]);
        EXPECT_EQ(tiedSectors(light), sorted(expected)) << step.to.x << "," << step.to.z;
        // Each leaf's list holds the light exactly when the light holds the leaf.
        for (WorldSector* s : l) {
            // Counted and not just found, so a light linked twice into one leaf fails too.
            int inList = 0;
            for (EngineLink* t = s->lightTies.next; t != &s->lightTies; t = t->next)
                inList += tieFromSectorLink(t)->object == light;
            bool wanted = std::find(expected.begin(), expected.end(), s) != expected.end();
            EXPECT_EQ(inList, wanted ? 1 : 0);
        }
        previous = tiedSectors(light);
    }
    // A wider light, once its frame syncs, reaches every leaf.
    light->radius = 20.0f;
    // Changing the radius does not mark the frame as changed, so without this the sync would have
    // nothing to do for the light. At x = -5 a radius of 20 reaches up to x = 15 and across z = 5.
    frameMarkDirty(f);
    frameSyncDirtyFrames();
    EXPECT_EQ(tiedSectors(light), sorted(l));

    lightDestroy(light);
    for (WorldSector* s : l)
        EXPECT_EQ(s->lightTies.next, &s->lightTies);
    frameDestroy(f);
    worldDestroy(world);
    expectNothingLeft();
}

TEST_F(Worlds, ClumpsJoinWithTheirMembers)
{
    SceneWorld* world = read(sampleWorld());
    ASSERT_NE(world, nullptr);
    Clump* clump = clumpCreate();
    TransformFrame* root = frameCreate();
    Vector3 p{-5, 0, 0};
    frameTranslate(root, &p, matrixCombineReplace);
    // The atomic and the light below sit on this same frame, so one frame places the whole clump.
    clump->frame = root;
    Atomic* a = atomicCreate();
    atomicAttachToFrame(a, root);
    clumpAddAtomic(clump, a);
    Light* l = lightCreate(lightPoint);
    objectSetParentFrame(&l->object, root);
    clumpAddLight(clump, l);

    // The clump is in no world yet, so detaching it has to fail and record an error instead of
    // unlinking anything.
    EXPECT_EQ(worldDetachClump(world, clump), nullptr);
    EXPECT_EQ(takeError(), (ErrorRecord{2, 4}));

    // One call brings in the members as well: the atomic and the light are not attached
    // separately.
    worldAddClump(world, clump);
    EXPECT_EQ(world->clumpCount, 1);
    EXPECT_EQ(clumpGetWorld(clump), world);
    EXPECT_EQ(atomicGetWorld(a), world);
    EXPECT_EQ(lightGetWorld(l), world);
    frameSyncDirtyFrames();
    EXPECT_FALSE(tiedSectors(a).empty());

    int visited = 0;
    worldVisitClumps(world, [](Clump* c, void* d) -> Clump* {
        ++*static_cast<int*>(d);
        return c;
    }, &visited);
    EXPECT_EQ(visited, 1);

    // The members leave together with the clump, and the atomic's ties go at the same time.
    EXPECT_EQ(worldDetachClump(world, clump), world);
    EXPECT_EQ(world->clumpCount, 0);
    EXPECT_EQ(atomicGetWorld(a), nullptr);
    EXPECT_EQ(lightGetWorld(l), nullptr);
    EXPECT_TRUE(tiedSectors(a).empty());

    // A clump destroyed while still in its world leaves it first.
    worldAddClump(world, clump);
    // Also frees the atomic, the light and the frame, which is why expectNothingLeft holds without
    // destroying them here.
    clumpDestroy(clump);
    EXPECT_EQ(world->clumpCount, 0);
    EXPECT_EQ(world->clumps.next, &world->clumps);
    worldDestroy(world);
    expectNothingLeft();
}

// Destroying a world lets go of whatever is still attached.
TEST_F(Worlds, DestroyingAWorldReleasesItsObjects)
{
    SceneWorld* world = read(sampleWorld());
    ASSERT_NE(world, nullptr);
    Atomic* loose = placeAtomic(world, {5, 0, 5}, 1.0f);
    // Far outside the world's box of -10 to 10, yet attached like the other, so the world must let
    // it go without relying on its position.
    Atomic* outside = placeAtomic(world, {50, 50, 50}, 1.0f);
    Camera* camera = cameraObjectCreate();
    worldAttachCamera(world, camera);
    Light* l = lightCreate(lightPoint);
    worldAttachLight(world, l);
    frameSyncDirtyFrames();
    worldDestroy(world);
    EXPECT_EQ(atomicGetWorld(loose), nullptr);
    EXPECT_EQ(atomicGetWorld(outside), nullptr);
    EXPECT_EQ(lightGetWorld(l), nullptr);
    // The camera's link has to be cleared too, since the camera is destroyed after the world.
    EXPECT_EQ(cameraGetWorld(camera), nullptr);
    cameraObjectDestroy(camera);
    EXPECT_TRUE(tiedSectors(loose).empty());
    // Moving them afterwards touches no world.
    moveTo(loose, {0, 0, 0});
    moveTo(outside, {1, 1, 1});
    destroyPlaced(loose);
    destroyPlaced(outside);
    lightDestroy(l);
    expectNothingLeft();
}

// Pipelines of one node that records what it is run on.
std::vector<std::pair<const char*, void*>> pipelineLog;

// Notes which node ran and on what object. The log is at file scope because the body's signature
// has no place for the test's own data.
bool recordingBody(PipelineNode* node, const PipelineExecuteParams* params)
{
    pipelineLog.push_back({node->definition->name, params->data});
    return true;
}

// Three definitions that differ only in name, so the log tells which pipeline was chosen.
NodeDefinition ownNode{"own.csl", recordingBody, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                       nullptr, 0, nullptr, 0, nullptr, 0};
NodeDefinition worldNode{"world.csl", recordingBody, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                         nullptr, 0, nullptr, 0, nullptr, 0};
NodeDefinition defaultNode{"default.csl", recordingBody, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                           nullptr, nullptr, 0, nullptr, 0, nullptr, 0};

// Nodes are added between lock and unlock, and the pipeline is ready to run only after the unlock.
// A failing step gives null, which the test asserts against.
Pipeline* recordingPipeline(NodeDefinition* node)
{
    Pipeline* p = pipelineCreate();
    if (!p || !pipelineLock(p) || !pipelineAddNodes(p, nullptr, node, nullptr) || !pipelineUnlock(p))
        return nullptr;
    return p;
}

// A leaf runs its own pipeline, else its world's, else the current default;
// without any nothing is drawn and the render reports failure.
TEST_F(Worlds, SectorRenderRunsThePipeline)
{
    SceneWorld* world = read(sampleWorld());
    ASSERT_NE(world, nullptr);
    std::vector<WorldSector*> l = leaves(world);
    // Checked before any default is set, so the next line shows a render with nothing to run.
    EXPECT_EQ(sectorGetDefaultPipeline(), nullptr);
    EXPECT_EQ(worldSectorRender(l[0]), nullptr);
    Pipeline* own = recordingPipeline(&ownNode);
    Pipeline* worlds = recordingPipeline(&worldNode);
    Pipeline* fallback = recordingPipeline(&defaultNode);
    ASSERT_TRUE(own && worlds && fallback);
    pipelineLog.clear();
    EXPECT_EQ(sectorSetDefaultPipeline(fallback), fallback);
    EXPECT_EQ(worldSectorRender(l[0]), l[0]);
    // From here l[0] falls to the world's pipeline, while l[1] has its own and must prefer it over
    // the world's. The default is still set and must lose in both cases.
    world->pipeline = worlds;
    l[1]->pipeline = own;
    worldSectorRender(l[0]);
    worldSectorRender(l[1]);
    using Entry = std::pair<const char*, void*>;
    // The first entry is the render made before the world had a pipeline of its own.
    EXPECT_EQ(pipelineLog, (std::vector<Entry>{{"default.csl", l[0]}, {"world.csl", l[0]}, {"own.csl", l[1]}}));
    // Null restores the world library's own default: none without pipelines.
    EXPECT_EQ(sectorSetDefaultPipeline(nullptr), nullptr);

    // Atomics have a default of their own: the sector default was set and reset above without
    // giving them one.
    Atomic* atomic = atomicCreate();
    pipelineLog.clear();
    EXPECT_EQ(atomicRenderDefault(atomic), nullptr);
    atomicSetDefaultPipeline(fallback);
    EXPECT_EQ(atomicRenderDefault(atomic), atomic);
    atomic->pipeline = own;
    EXPECT_EQ(atomicRenderDefault(atomic), atomic);
    EXPECT_EQ(pipelineLog, (std::vector<Entry>{{"default.csl", atomic}, {"own.csl", atomic}}));
    // Done before the pipelines are destroyed, so that the default does not keep pointing at a
    // freed one.
    atomicSetDefaultPipeline(nullptr);
    atomicDestroy(atomic);
    for (Pipeline* p : {own, worlds, fallback})
        pipelineDestroy(p);
    worldDestroy(world);
}

// Recording render callbacks for the world render.
std::vector<void*> renderLog;

// Logs the sector instead of drawing it, so renderLog shows the order in which sectors and atomics
// are rendered. Returning the sector reports success.
WorldSector* recordSectorRender(WorldSector* sector)
{
    renderLog.push_back(sector);
    return sector;
}

// The atomic's counterpart, logging into the same list so that the order between sectors and
// atomics can be seen.
Atomic* recordAtomicRender(Atomic* atomic)
{
    renderLog.push_back(atomic);
    return atomic;
}

// Holds the sample world and a bare CameraWorldData, so the visible walk and the world render can
// be driven with a handmade frustum and no camera object. Sector and atomic callbacks write to
// renderLog.
class WorldRender : public Worlds {
protected:
    void SetUp() override
    {
        Worlds::SetUp();
        world = read(sampleWorld());
        ASSERT_NE(world, nullptr);
        l = leaves(world);
        worldSetSectorRenderCallback(world, recordSectorRender);
        camera.world = world;
        renderLog.clear();
    }
    void TearDown() override
    {
        // The atomics leave the world before it is destroyed.
        for (Atomic* a : placed)
            destroyPlaced(a);
        // The walk allocated this array for the test's bare camera data, so no camera object is
        // there to free it.
        engineFree(camera.visible);
        worldDestroy(world);
        Worlds::TearDown();
    }

    // A placed atomic is freed by TearDown, so tests must not destroy it themselves.
    Atomic* place(Vector3 p, float radius)
    {
        Atomic* a = placeAtomic(world, p, radius);
        a->renderCallback = recordAtomicRender;
        placed.push_back(a);
        return a;
    }

    std::vector<void*> renderFrame(const CameraFrustum& frustum)
    {
        renderLog.clear();
        // Begin advances the frame number, without which atomics stamped in the last frame would
        // be skipped. The sync must come before the render so that atomics are tied to the leaves
        // where they now stand, and the visible list must be filled before it is rendered.
        worldCameraBeginRender(&camera);
        frameSyncDirtyFrames();
        worldCameraFindVisibleSectors(&camera, &frustum);
        worldRenderSectors(world, &camera, &frustum);
        worldCameraEndRender(&camera);
        return renderLog;
    }

    SceneWorld* world = nullptr;
    std::vector<WorldSector*> l;
    std::vector<Atomic*> placed;
    CameraWorldData camera{};
};

TEST_F(WorldRender, VisibleSectorsFromTheFrustum)
{
    struct Case {
        const char* name;
        Vector3 min, max, eye;
        std::vector<int> visible;  // leaf numbers in visiting order
    };
    // Back to front, a plane's far side comes first. With the eye at x = -5 the right side is far,
    // and in it z = 0 makes the upper half far: C, B, A. With the eye at (5, 0, 8) A is far and B
    // lies beyond z = 5: A, B, C.
    const Case cases[] = {
        {"everything, eye on the left: far side first", {-10, -10, -10}, {10, 10, 10}, {-5, 0, 0}, {2, 1, 0}},
        {"everything, eye on the right near z 8", {-10, -10, -10}, {10, 10, 10}, {5, 0, 8}, {0, 1, 2}},
        {"left half", {-9, -1, -1}, {-1, 1, 1}, {-5, 0, 0}, {0}},
        {"right half, low z", {1, -1, -9}, {9, 1, 4}, {5, 0, 0}, {1}},
        {"across z = 5 on the right", {1, -1, 3}, {9, 1, 7}, {5, 0, 0}, {2, 1}},
    };
    for (const Case& c : cases) {
        CameraFrustum f = boxFrustum(c.min, c.max, c.eye);
        // The same camera data serves each case, so the walk has to start its count afresh.
        worldCameraFindVisibleSectors(&camera, &f);
        std::vector<int> got;
        for (std::int32_t i = 0; i < camera.count; ++i)
            got.push_back(static_cast<int>(std::find(l.begin(), l.end(), camera.visible[i]) - l.begin()));
        EXPECT_EQ(got, c.visible) << c.name;
    }
    // Any other render order visits the near side first.
    world->renderOrder = 1;
    CameraFrustum f = boxFrustum({-10, -10, -10}, {10, 10, 10}, {-5, 0, 0});
    worldCameraFindVisibleSectors(&camera, &f);
    ASSERT_EQ(camera.count, 3);
    EXPECT_EQ(camera.visible[0], l[0]);
    EXPECT_EQ(camera.visible[1], l[1]);
    // Without a world there is nothing to see.
    camera.world = nullptr;
    worldCameraFindVisibleSectors(&camera, &f);
    EXPECT_EQ(camera.count, 0);
}

// A grid of leaves over x and z, split alternately down to the depth, each
// leaf with one triangle.
SectorFields gridSectors(float x0, float x1, float z0, float z1, int depth)
{
    if (depth == 0) {
        SectorFields s = leaf(x0, x1, z0, z1, 3);
        // The leaf's file box is flattened to y = 0, where its vertices lie; the tree box used by
        // the brute-force test comes from the planes and the world's box instead.
        s.boxMin[1] = s.boxMax[1] = 0.0f;
        return s;
    }
    // Even depths split x and odd ones z. Depth 8 gives four halvings of each axis: 16 by 16 = 256
    // leaves, each 200 / 16 = 12.5 wide.
    bool alongX = depth % 2 == 0;
    float split = alongX ? (x0 + x1) / 2 : (z0 + z1) / 2;
    if (alongX)
        return plane(0, split, gridSectors(x0, split, z0, z1, depth - 1), gridSectors(split, x1, z0, z1, depth - 1),
                     split, split);
    return plane(8, split, gridSectors(x0, x1, z0, split, depth - 1), gridSectors(x0, x1, split, z1, depth - 1), split,
                 split);
}

// What the walk must find, leaf by leaf: it goes down a side of a plane only
// where the frustum's box reaches, so a leaf is seen when its box overlaps
// the frustum's box on the split axes (x and z) and lies wholly outside
// none of the six planes.
bool seenByBruteForce(const Camera* camera, const WorldSector* leaf)
{
    // The tree box is used, not the file box, because the walk decides by the planes of the tree.
    const BoundingBox& box = leaf->treeBox;
    const BoundingBox& f = camera->frustumBoundBox;
    // Strict comparisons: boxes that only touch do not count as overlapping.
    if (!(f.min.x < box.max.x && f.max.x > box.min.x && f.min.z < box.max.z && f.max.z > box.min.z))
        return false;
    for (const FrustumPlane& p : camera->frustumPlanes) {
        // Becomes the smallest signed distance of the eight corners to the plane. If even that is
        // positive, the whole box is on the outer side.
        float nearest = 1e30f;
        for (int corner = 0; corner < 8; ++corner) {
            // The three low bits of the number choose maximum or minimum for x, y and z: corner 5,
            // binary 101, is max x, min y, max z.
            Vector3 c{corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                      corner & 4 ? box.max.z : box.min.z};
            nearest = std::min(nearest, p.normal.x * c.x + p.normal.y * c.y + p.normal.z * c.z - p.distance);
        }
        if (nearest > 0.0f)
            return false;
    }
    return true;
}

// Cameras all over a grid world of 256 leaves, turned every way, with
// perspective and parallel projections: the leaves the walk finds are
// exactly the ones a test of every leaf finds.
TEST_F(Worlds, VisibleSectorsMatchABruteForceTest)
{
    WorldFields w;
    for (int i = 0; i < 3; ++i) {
        w.boxMax[i] = 100.0f;
        w.boxMin[i] = -100.0f;
    }
    w.materials = {material()};
    w.root = gridSectors(-100, 100, -100, 100, 8);
    SceneWorld* world = read(w);
    ASSERT_NE(world, nullptr);
    std::vector<WorldSector*> all = leaves(world);
    ASSERT_EQ(all.size(), 256u);

    Camera* camera = cameraObjectCreate();
    TransformFrame* frame = frameCreate();
    ASSERT_TRUE(camera && frame);
    cameraSetFrame(camera, frame);
    worldAttachCamera(world, camera);
    CameraWorldData* data = worldCameraData(camera);
    // A fixed seed, so a failing round can be run again with the same cameras.
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int seenTotal = 0;
    // Every fifth round is a parallel projection, 60 of the 300.
    for (int round = 0; round < 300; ++round) {
        // Inside the world, reaching no further than its box.
        cameraSetProjectionType(camera, round % 5 == 4 ? cameraParallel : cameraPerspective);
        // The near plane lies between 0.1 and 1.1 and the far plane between 5 and 35, so near
        // stays in front of far.
        cameraSetNearPlane(camera, 0.1f + unit(random));
        cameraSetFarPlane(camera, 5.0f + 30.0f * unit(random));
        Vector2 window{0.2f + 0.8f * unit(random), 0.2f + 0.8f * unit(random)};
        cameraSetViewExtent(camera, &window);
        Vector3 axis{unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f};
        // An axis of length zero gives no direction to turn about.
        if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f)
            axis.y = 1.0f;
        Vector3 at{60.0f * unit(random) - 30.0f, 20.0f * unit(random) - 10.0f, 60.0f * unit(random) - 30.0f};
        // The rotation replaces the old matrix and the translation is applied after it. In the
        // other order the rotation would also swing the position around the origin.
        frameRotate(frame, &axis, 360.0f * unit(random), matrixCombineReplace);
        frameTranslate(frame, &at, matrixCombinePostConcat);
        // The sync alone refills the visible list: the camera is attached to the world, and its
        // moved frame leads to a new walk. No render is begun here.
        frameSyncDirtyFrames();

        std::vector<WorldSector*> walked(data->visible, data->visible + data->count);
        std::vector<WorldSector*> expected;
        for (WorldSector* s : all)
            if (seenByBruteForce(camera, s))
                expected.push_back(s);
        // Both lists are sorted copies, so the visiting order does not matter but the numbers do:
        // a leaf walked twice would make the lists differ.
        EXPECT_EQ(sorted(walked), sorted(expected)) << "round " << round;
        // Never a leaf twice.
        EXPECT_EQ(std::unique(walked.begin(), walked.end()) - walked.begin(), data->count);
        seenTotal += data->count;
    }
    // The cameras saw something, and not everything.
    EXPECT_GT(seenTotal, 300);
    // 300 * 256 / 2 is 38400, half of what a walk that returned every leaf each time would give.
    // The two bounds keep the comparison above from passing on trivial lists.
    EXPECT_LT(seenTotal, 300 * 256 / 2);
    cameraObjectDestroy(camera);
    frameDestroy(frame);
    worldDestroy(world);
    expectNothingLeft();
}

// Each visible atomic renders once a frame, however many visible sectors
// it is tied to.
TEST_F(WorldRender, EachAtomicOncePerFrame)
{
    Atomic* spanning = place({5, 0, 5}, 1.0f);  // leaves 1 and 2
    Atomic* left = place({-5, 0, 0}, 1.0f);
    Atomic* hidden = place({-5, 0, 0}, 1.0f);
    // Clears only the render flag, so this atomic is tied to leaf A like the one before it and is
    // left out for the flag alone.
    hidden->object.flags &= static_cast<std::uint8_t>(~atomicRender);
    CameraFrustum all = boxFrustum({-10, -10, -10}, {10, 10, 10}, {-5, 0, 0});

    std::vector<void*> frame1 = renderFrame(all);
    // The eye is on the left, so C comes first. The spanning atomic is drawn with C, and its stamp
    // then keeps it from being drawn again with B.
    std::vector<void*> expected{l[2], spanning, l[1], l[0], left};
    EXPECT_EQ(frame1, expected);
    EXPECT_EQ(spanning->renderStamp, renderEngine->renderFrame);

    // Rendering again within the same frame draws the sectors only.
    renderLog.clear();
    // No new frame is begun, so the stamps still equal the current frame number and the atomics
    // are passed over.
    worldRenderSectors(world, &camera, &all);
    EXPECT_EQ(renderLog, (std::vector<void*>{l[2], l[1], l[0]}));

    // The next frame draws them again.
    EXPECT_EQ(renderFrame(all), expected);
}

// An atomic in a visible sector but outside the frustum is passed over (and
// stamped); one whose sector is not visible is never looked at.
TEST_F(WorldRender, FrustumDecidesForAtomics)
{
    // Tied to leaf A, but its sphere covers y from 7.5 to 8.5, while the frustum below ends at y =
    // 1.
    Atomic* far = place({-9, 8, 0}, 0.5f);
    Atomic* near = place({-5, 0, 0}, 0.5f);
    Atomic* elsewhere = place({5, 0, 0}, 0.5f);
    // x from -8 to -1 stays left of the root plane, so leaf A is the only visible one, and the
    // atomic at x = 5 lies in leaf B.
    CameraFrustum f = boxFrustum({-8, -1, -1}, {-1, 1, 1}, {-5, 0, 0});
    std::uint16_t before = elsewhere->renderStamp;
    EXPECT_EQ(renderFrame(f), (std::vector<void*>{l[0], near}));
    EXPECT_EQ(far->renderStamp, renderEngine->renderFrame);
    EXPECT_EQ(elsewhere->renderStamp, before);
    // Moving it in makes it render.
    moveTo(far, {-6, 0, 0});
    std::vector<void*> log = renderFrame(f);
    EXPECT_NE(std::find(log.begin(), log.end(), far), log.end());
}

// Without a driver to begin a frame: what the default begin and end do for
// the world's walks.
Camera* beginWithoutDriver(Camera* camera)
{
    // The world's render looks up the current camera, so it has to be set here for
    // worldRenderVisible to draw anything.
    renderEngine->currentCamera = camera;
    frameSyncDirtyFrames();
    return camera;
}

Camera* endWithoutDriver(Camera* camera)
{
    // Leaves no current camera behind, so a later worldRenderVisible draws nothing.
    renderEngine->currentCamera = nullptr;
    return camera;
}

// A camera in the world: beginning its render makes the world current and
// finds the leaves its frustum sees; the world renders through it.
TEST_F(WorldRender, ThroughACamera)
{
    Camera* camera = cameraObjectCreate();
    TransformFrame* frame = frameCreate();
    ASSERT_TRUE(camera && frame);
    Vector3 eye{-5, 0, -9};
    frameTranslate(frame, &eye, matrixCombineReplace);
    cameraSetFrame(camera, frame);
    cameraSetFarPlane(camera, 30.0f);
    // A narrow view from x = -5 stays left of the root plane, so only leaf A is found; the wide
    // one set further down reaches all three leaves.
    Vector2 narrow{0.1f, 0.1f};
    cameraSetViewExtent(camera, &narrow);
    CameraWorldData* data = worldCameraData(camera);
    ASSERT_NE(data, nullptr);
    // The begin and end functions installed for the world call the saved ones. They are replaced
    // before the first render, so no driver is needed.
    data->savedBegin = beginWithoutDriver;
    data->savedEnd = endWithoutDriver;
    EXPECT_EQ(worldAttachCamera(world, camera), world);
    EXPECT_EQ(cameraGetWorld(camera), world);
    Atomic* left = place({-5, 0, 0}, 0.5f);
    Atomic* right = place({3, 0, 4}, 0.5f);

    std::uint16_t frameBefore = renderEngine->renderFrame;
    ASSERT_EQ(cameraStartRender(camera), camera);
    EXPECT_EQ(renderEngine->currentWorld, world);
    // The cast lets the check hold when the 16-bit frame number wraps from 65535 to 0.
    EXPECT_EQ(renderEngine->renderFrame, static_cast<std::uint16_t>(frameBefore + 1));
    ASSERT_EQ(data->count, 1);
    EXPECT_EQ(data->visible[0], l[0]);
    renderLog.clear();
    // Has to be called between start and finish, while the camera is current.
    worldRenderVisible(world);
    EXPECT_EQ(cameraFinishRender(camera), camera);
    EXPECT_EQ(renderEngine->currentWorld, nullptr);
    // The atomic on the right is tied to a leaf that was not visible, so it does not appear.
    EXPECT_EQ(renderLog, (std::vector<void*>{l[0], left}));

    Vector2 wide{1.0f, 1.0f};
    cameraSetViewExtent(camera, &wide);
    ASSERT_EQ(cameraStartRender(camera), camera);
    // The visible list follows the new extent, and the array found through data is the same
    // camera's as before.
    EXPECT_EQ(data->count, 3);
    renderLog.clear();
    worldRenderVisible(world);
    cameraFinishRender(camera);
    EXPECT_NE(std::find(renderLog.begin(), renderLog.end(), right), renderLog.end());
    EXPECT_NE(std::find(renderLog.begin(), renderLog.end(), left), renderLog.end());

    // A clone is in its source's world; a destroyed camera leaves it.
    Camera* copy = cameraClone(camera);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(cameraGetWorld(copy), world);
    cameraObjectDestroy(copy);
    // With the copy gone, the original is the first camera in the world's list again.
    EXPECT_EQ(world->cameras.next, &data->worldLink);
    EXPECT_EQ(worldDetachCamera(world, camera), world);
    EXPECT_EQ(data->count, 0);
    // A second detach finds the camera in no world and reports that with null.
    EXPECT_EQ(worldDetachCamera(world, camera), nullptr);
    worldAttachCamera(world, camera);
    cameraObjectDestroy(camera);
    // The camera was attached again just before, so destroying it has to unlink it from the world,
    // or the list would point at freed memory.
    EXPECT_EQ(world->cameras.next, &world->cameras);
    frameDestroy(frame);
}

TEST_F(WorldRender, BeginAndEndSetTheCurrentWorld)
{
    std::uint16_t frame = renderEngine->renderFrame;
    // Called directly on the bare camera data, so no current camera is set, which the last checks
    // of this test depend on.
    worldCameraBeginRender(&camera);
    EXPECT_EQ(renderEngine->currentWorld, world);
    EXPECT_EQ(renderEngine->renderFrame, static_cast<std::uint16_t>(frame + 1));
    worldCameraEndRender(&camera);
    EXPECT_EQ(renderEngine->currentWorld, nullptr);
    // With no current camera the render draws nothing.
    EXPECT_EQ(worldRenderVisible(world), world);
    EXPECT_TRUE(renderLog.empty());
}

}  // namespace
