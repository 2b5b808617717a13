// The collision data: attach and callbacks, the block layout, the current
// and older stream layouts read and written back, and malformed trees.
#include <cstring>
#include <functional>
#include <string>

#include "collision_test_support.h"
#include "engine/core/engine.h"
#include "engine/world/atomic.h"

namespace {

using assetwriter::CollisionFields;
using assetwriter::CollisionNodeFields;

// One leaf of n triangles along x, each a unit right triangle at x = i.
assetwriter::SectorFields stripLeaf(int n)
{
    assetwriter::SectorFields s;
    s.boxMin[0] = 0;
    // The box reaches one past the last triangle: the vertices end at x = n, the box at n + 1.
    // Tests use the gap to tell the sector's box from one drawn round the triangles.
    s.boxMax[0] = static_cast<float>(n + 1);
    s.boxMin[1] = s.boxMin[2] = -1;
    s.boxMax[1] = s.boxMax[2] = 1;
    for (int i = 0; i < n; ++i) {
        const auto x = static_cast<float>(i);
        s.positions.insert(s.positions.end(), {x, 0, 0, x + 1, 0, 0, x, 1, 0});
        // Triangles share no vertices, so triangle i owns vertices 3i to 3i + 2: triangle 2 uses
        // 6, 7 and 8, at (2,0,0), (3,0,0) and (2,1,0).
        const auto b = static_cast<std::uint16_t>(3 * i);
        s.triangles.push_back({{b, static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 2)}, 0});
    }
    return s;
}

assetwriter::WorldFields oneLeafWorld(const assetwriter::SectorFields& leaf)
{
    assetwriter::WorldFields w;
    for (int a = 0; a < 3; ++a) {
        w.boxMin[a] = leaf.boxMin[a];
        w.boxMax[a] = leaf.boxMax[a];
    }
    w.materials.resize(1);
    w.root = leaf;
    return w;
}

// A world of one leaf of n triangles carrying the extension.
Bytes leafWorldWith(int n, const assetwriter::Extension& extension)
{
    assetwriter::SectorFields leaf = stripLeaf(n);
    leaf.plugins = {extension};
    return worldBytes(oneLeafWorld(leaf));
}

CollisionFields treeOver(int n, int leafSize)
{
    // The tree is built over the same strip that leafWorldWith puts in a world, so the two belong
    // together only when given the same n. A strip no longer than leafSize becomes a single leaf
    // with no nodes, as treeOver(5, 8) does.
    assetwriter::SectorFields leaf = stripLeaf(n);
    return assetwriter::buildCollisionTree(leaf.positions, leaf.triangles, leafSize);
}

// Compares a loaded tree with the fields it was written from, exactly, floats included. With
// legacy set the expectations shift to what the older layout gives: flags must be 1, the box is
// not compared because the file has none, and the left types carry an extra bit 0. A failed ASSERT
// returns from this helper alone, not from the test.
void expectSameTree(const CollisionData* data, const CollisionFields& fields, bool legacy = false)
{
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->flags, legacy ? 1u : fields.flags);
    if (!legacy) {
        EXPECT_EQ(data->box.min.x, fields.boxMin[0]);
        EXPECT_EQ(data->box.min.y, fields.boxMin[1]);
        EXPECT_EQ(data->box.min.z, fields.boxMin[2]);
        EXPECT_EQ(data->box.max.x, fields.boxMax[0]);
        EXPECT_EQ(data->box.max.y, fields.boxMax[1]);
        EXPECT_EQ(data->box.max.z, fields.boxMax[2]);
    }
    EXPECT_EQ(data->triangleCount, fields.triangleCount);
    ASSERT_EQ(data->nodeCount, fields.nodes.size());
    for (std::size_t i = 0; i < fields.nodes.size(); ++i) {
        const CollisionNode& n = data->nodes[i];
        const CollisionNodeFields& f = fields.nodes[i];
        // The older layout marks the left branch's axis with bit 0.
        EXPECT_EQ(n.left.type, legacy ? (f.left.type | 1) : f.left.type) << i;
        EXPECT_EQ(n.right.type, f.right.type) << i;
        EXPECT_EQ(n.left.count, f.left.count) << i;
        EXPECT_EQ(n.right.count, f.right.count) << i;
        EXPECT_EQ(n.left.index, f.left.index) << i;
        EXPECT_EQ(n.right.index, f.right.index) << i;
        EXPECT_EQ(n.left.value, f.left.value) << i;
        EXPECT_EQ(n.right.value, f.right.value) << i;
    }
    if (fields.flags & 1 || legacy) {
        ASSERT_NE(data->indexMap, nullptr);
        for (std::size_t i = 0; i < fields.indexMap.size(); ++i)
            EXPECT_EQ(data->indexMap[i], fields.indexMap[i]) << i;
    } else {
        EXPECT_EQ(data->indexMap, nullptr);
    }
}

std::uint32_t read32At(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | b.at(at + 3) << 24);
}

// The bytes the engine writes for a sector's extensions.
Bytes sectorExtensionBytes(WorldSector* sector)
{
    MemoryWriter out;
    EXPECT_NE(pluginRegistryWriteExtensions(&sectorRegistry, out.get(), sector), nullptr);
    return out.finish();
}

using CollisionAttach = CollisionTest;

TEST_F(CollisionAttach, ObjectsStartWithoutDataAndStampsAtZero)
{
    EXPECT_EQ(collisionEngineOpenCount(), 1);
    ASSERT_NE(collisionQueryStamp(), nullptr);
    EXPECT_EQ(*collisionQueryStamp(), 0u);
    Atomic* atomic = atomicCreate();
    ASSERT_NE(atomic, nullptr);
    EXPECT_EQ(*atomicCollisionStamp(atomic), 0u);
    atomicDestroy(atomic);
    Geometry* g = geometryCreate(3, 1, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(geometryGetCollisionData(g), nullptr);
    EXPECT_EQ(collisionDataStreamSize(g, geometryGetPluginOffset(collisionPluginId), 8), 0);
    // Data handed to a geometry goes with it.
    BoundingBox box{{1, 1, 1}, {0, 0, 0}};
    geometrySetCollisionData(g, collisionDataCreate(1, 0, &box, 0));
    EXPECT_NE(geometryGetCollisionData(g), nullptr);
    geometryRelease(g);
    expectNoLeaks();
}

TEST_F(CollisionAttach, AnObjectWithoutDataWritesNoExtension)
{
    SceneWorld* world = readWorld(worldBytes(oneLeafWorld(stripLeaf(2))));
    ASSERT_NE(world, nullptr);
    WorldSector* sector = worldLeaves(world)[0];
    EXPECT_EQ(sectorGetCollisionData(sector), nullptr);
    EXPECT_EQ(collisionDataStreamSize(sector, sectorGetPluginOffset(collisionPluginId), 8), 0);
    MemoryWriter out;
    ASSERT_NE(pluginRegistryWriteExtensions(&sectorRegistry, out.get(), sector), nullptr);
    Bytes written = out.finish();
    EXPECT_TRUE(extensionPayload(written, collisionPluginId).empty());
    worldDestroy(world);
    expectNoLeaks();
}

TEST(CollisionAttachOrder, FailsOnceTheEngineIsOpen)
{
    // This engine is brought up with only the world plugin attached, so the refusal comes from
    // calling too late and not from attaching the collision plugin twice.
    TestEngine engine{0x40000, worldPluginAttach};
    ASSERT_TRUE(engine.started());
    EXPECT_FALSE(collisionPluginAttach());
}

using CollisionBlock = CollisionTest;

TEST_F(CollisionBlock, OneAllocationWithAlignedNodesAndTheMap)
{
    const BoundingBox box{{4, 5, 6}, {1, 2, 3}};
    struct Case {
        std::uint32_t triangles, nodes, flags;
        std::int32_t size;
    };
    // Sizes are 48 bytes, plus 16 a node, plus 2 a triangle when flag bit 0 asks for the map: 48 +
    // 3 * 16 + 10 * 2 = 116 in the first row. The last row counts as 5 triangles and 2 nodes, 48 +
    // 32 + 10 = 90.
    const Case cases[] = {
        {10, 3, 1, (3 + 3) * 16 + 20},
        {10, 3, 0, (3 + 3) * 16},
        {7, 0, 1, 3 * 16 + 14},
        {0, 0, 0, 48},
        // Only the low 16 bits of the counts are kept.
        {0x10005, 0x10002, 1, (2 + 3) * 16 + 10},
    };
    for (const Case& c : cases) {
        testMemory().hints.clear();
        CollisionData* data = collisionDataCreate(c.triangles, c.nodes, &box, c.flags);
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(testMemory().sawHint(0x3002C));
        // One live block more than the baseline: header, nodes and map share a single allocation,
        // so collisionDataDestroy has one block to give back.
        EXPECT_EQ(testMemory().live, baselineBlocks + 1);
        EXPECT_EQ(data->triangleCount, c.triangles & 0xFFFF);
        EXPECT_EQ(data->nodeCount, c.nodes & 0xFFFF);
        EXPECT_EQ(data->box.max.x, 4);
        EXPECT_EQ(data->box.min.z, 3);
        EXPECT_EQ(collisionDataSize(data), c.size);
        if (data->nodeCount > 0) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data->nodes) % 16, 0u);
            // The nodes are overwritten before indexMap and triangleCount are read again below, so
            // nodes that overlapped the header would spoil those checks.
            std::memset(data->nodes, 0xAB, 16u * data->nodeCount);
        } else {
            EXPECT_EQ(data->nodes, nullptr);
        }
        if (c.flags & 1) {
            ASSERT_NE(data->indexMap, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data->indexMap) % 2, 0u);
            std::memset(data->indexMap, 0xCD, 2u * data->triangleCount);
        } else {
            EXPECT_EQ(data->indexMap, nullptr);
        }
        collisionDataDestroy(data);
    }
    expectNoLeaks();
}

TEST_F(CollisionBlock, OutOfMemoryPostsThePluginsError)
{
    const BoundingBox box{};
    testMemory().failHint = 0x3002C;
    EXPECT_EQ(collisionDataCreate(4, 2, &box, 1), nullptr);
    testMemory().failHint = 0;
    EXPECT_EQ(takeError().code, errorOutOfMemory);
    // A world whose tree cannot be allocated does not load.
    testMemory().failHint = 0x3002C;
    // Unlike a refused tree, which lets the sector load without one, running out of memory fails
    // the whole read. The leak check then shows that the half-read world was freed.
    EXPECT_EQ(readWorld(leafWorldWith(6, assetwriter::collisionExtension(treeOver(6, 2)))), nullptr);
    testMemory().failHint = 0;
    expectNoLeaks();
}

using CollisionStream = CollisionTest;

// Writer -> reader -> writer: the tree read equals the fields, and the
// engine writes back the very bytes the asset writer made.
TEST_F(CollisionStream, RoundTripsThroughTheCurrentLayout)
{
    // Over twelve triangles a leaf size of 1 splits down to single triangles, 3 stops earlier, and
    // 254 gives one leaf with no nodes. Each shape is written with and without the map.
    for (int leafSize : {1, 3, 254}) {
        for (std::uint32_t flags : {1u, 0u}) {
            CollisionFields tree = treeOver(12, leafSize);
            tree.flags = flags;
            if (flags == 0) {
                // Without the map, leaf positions are triangle numbers.
                for (std::size_t i = 0; i < tree.indexMap.size(); ++i)
                    tree.indexMap[i] = static_cast<std::uint16_t>(i);
            }
            // Two coordinates are moved off the strip's own values, so that a mix-up of axes or
            // corners shows in the box comparison.
            tree.boxMin[1] = -0.5f;  // the corners are swapped on the way
            tree.boxMax[2] = 0.75f;
            assetwriter::Extension ext = assetwriter::collisionExtension(tree);
            SceneWorld* world = readWorld(leafWorldWith(12, ext));
            ASSERT_NE(world, nullptr) << leafSize << " " << flags;
            WorldSector* sector = worldLeaves(world)[0];
            const CollisionData* data = sectorGetCollisionData(sector);
            expectSameTree(data, tree);
            EXPECT_EQ(collisionDataStreamSize(sector, sectorGetPluginOffset(collisionPluginId), 8),
                      static_cast<std::int32_t>(ext.payload.size()));
            EXPECT_EQ(extensionPayload(sectorExtensionBytes(sector), collisionPluginId), ext.payload);
            worldDestroy(world);
        }
    }
    expectNoLeaks();
}

TEST_F(CollisionStream, LayoutOfTheWrittenChunk)
{
    CollisionFields tree = treeOver(3, 1);
    SceneWorld* world = readWorld(leafWorldWith(3, assetwriter::collisionExtension(tree)));
    ASSERT_NE(world, nullptr);
    Bytes w = extensionPayload(sectorExtensionBytes(worldLeaves(world)[0]), collisionPluginId);
    auto at = [&](std::size_t offset) {
        return static_cast<std::uint32_t>(w[offset] | w[offset + 1] << 8 | w[offset + 2] << 16 | w[offset + 3] << 24);
    };
    const std::size_t base = 0;
    // Three triangles in leaves of one make 2 nodes and 3 map entries, so s = 48 + 32 + 6 = 86.
    // The 48 are the struct's 12-byte header and 36 bytes of flags, box and counts; the nodes and
    // the map follow.
    const std::uint32_t s = 48 + 16 * 2 + 2 * 3;
    // The payload opens with the version word, then come two nested chunk headers of type, length
    // and version: the collision chunk at 4 and its struct at 16. The inner length is 86 - 12 =
    // 74, the struct without its own header.
    EXPECT_EQ(at(base), 0x37002u);
    EXPECT_EQ(at(base + 4), 0x2Cu);
    EXPECT_EQ(at(base + 8), s);
    EXPECT_EQ(at(base + 12), 0x1C020065u);
    EXPECT_EQ(at(base + 16), 1u);
    EXPECT_EQ(at(base + 20), s - 12);
    EXPECT_EQ(at(base + 24), 0x1C020065u);
    EXPECT_EQ(at(base + 28), 1u);
    float minX;
    std::memcpy(&minX, &w[base + 32], 4);
    EXPECT_EQ(minX, 0.0f);
    float maxX;
    std::memcpy(&maxX, &w[base + 44], 4);
    // 3 and not 4: the stored box is drawn round the triangles, which end at x = 3, and is not the
    // sector's box.
    EXPECT_EQ(maxX, 3.0f);
    EXPECT_EQ(at(base + 56), 3u);
    EXPECT_EQ(at(base + 60), 2u);
    EXPECT_EQ(w.size(), base + 16 + s);
    worldDestroy(world);
}

// The first word does double duty: it is either a version or the older layout's leaf count, which
// is one more than the node count. The two loads use the values on either side of the edge between
// them.
TEST_F(CollisionStream, VersionWordChoosesTheLayout)
{
    CollisionFields tree = treeOver(5, 2);
    // 0x36001 is the current layout.
    SceneWorld* world = readWorld(leafWorldWith(5, assetwriter::collisionExtension(tree, 0x36001)));
    ASSERT_NE(world, nullptr);
    expectSameTree(sectorGetCollisionData(worldLeaves(world)[0]), tree);
    worldDestroy(world);
    // The same bytes under 0x36000 are an older tree of 0x35FFF nodes,
    // more than a tree holds: refused, and the sector loads without one.
    world = readWorld(leafWorldWith(5, assetwriter::collisionExtension(tree, 0x36000)));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(sectorGetCollisionData(worldLeaves(world)[0]), nullptr);
    EXPECT_EQ(takeError(), (ErrorRecord{collisionPluginId, collisionErrorTreeRefused}));
    worldDestroy(world);
    expectNoLeaks();
}

TEST_F(CollisionStream, HeaderCountsKeepTheirLow16Bits)
{
    CollisionFields tree = treeOver(4, 2);
    // Only the header words are changed. The nodes and the map are still written in their true
    // number, so the tree reads back whole once 0x10004 is cut to 4.
    tree.storedTriangleCount = 0x10004;
    tree.storedNodeCount = 0x20000 + tree.nodes.size();
    SceneWorld* world = readWorld(leafWorldWith(4, assetwriter::collisionExtension(tree)));
    ASSERT_NE(world, nullptr);
    expectSameTree(sectorGetCollisionData(worldLeaves(world)[0]), tree);
    worldDestroy(world);
    expectNoLeaks();
}

TEST_F(CollisionStream, NoNodesIsOneLeaf)
{
    CollisionFields tree = treeOver(5, 8);
    ASSERT_TRUE(tree.nodes.empty());
    SceneWorld* world = readWorld(leafWorldWith(5, assetwriter::collisionExtension(tree)));
    ASSERT_NE(world, nullptr);
    const CollisionData* data = sectorGetCollisionData(worldLeaves(world)[0]);
    expectSameTree(data, tree);
    EXPECT_EQ(data->nodes, nullptr);
    worldDestroy(world);
    expectNoLeaks();
}

TEST_F(CollisionStream, OlderLayoutConvertsToTheSameTree)
{
    // Sizes 1, 2 and 8 split the nine triangles, while 16 leaves one leaf without nodes, so the
    // conversion is also run on a tree that is a single leaf.
    for (int leafSize : {1, 2, 8, 16}) {
        CollisionFields tree = treeOver(9, leafSize);
        SceneWorld* world = readWorld(leafWorldWith(9, assetwriter::collisionLegacyExtension(tree)));
        ASSERT_NE(world, nullptr);
        WorldSector* sector = worldLeaves(world)[0];
        const CollisionData* data = sectorGetCollisionData(sector);
        expectSameTree(data, tree, true);
        // No box in the file: the sector's own.
        EXPECT_EQ(data->box.max.x, 10.0f);
        EXPECT_EQ(data->box.min.y, -1.0f);
        // Written back in the current layout.
        EXPECT_EQ(read32At(extensionPayload(sectorExtensionBytes(sector), collisionPluginId), 0), 0x37002u);
        worldDestroy(world);
    }
    expectNoLeaks();
}

TEST_F(CollisionStream, OlderLayoutOnAGeometryTakesTheSphereBox)
{
    assetwriter::SectorFields leaf = stripLeaf(4);
    assetwriter::GeometryFields g;
    g.flags = 0x02;
    g.vertexCount = static_cast<std::int32_t>(leaf.positions.size() / 3);
    g.triangles = leaf.triangles;
    assetwriter::MorphTargetFields t;
    t.positions = leaf.positions;
    // A geometry has no sector box to borrow, so the box comes from the bounding sphere, centre
    // plus and minus radius. With centre (2, 0.5, 0) and radius 3, x runs from -1 to 5, y ends at
    // 3.5 and z starts at -3.
    t.centre[0] = 2;
    t.centre[1] = 0.5f;
    t.radius = 3;
    g.morphTargets = {t};
    g.materials.resize(1);
    CollisionFields tree = treeOver(4, 1);
    g.plugins = {assetwriter::collisionLegacyExtension(tree)};
    Geometry* geometry = readGeometry(g);
    ASSERT_NE(geometry, nullptr);
    const CollisionData* data = geometryGetCollisionData(geometry);
    expectSameTree(data, tree, true);
    EXPECT_EQ(data->box.max.x, 5.0f);
    EXPECT_EQ(data->box.max.y, 3.5f);
    EXPECT_EQ(data->box.min.x, -1.0f);
    EXPECT_EQ(data->box.min.z, -3.0f);
    geometryRelease(geometry);

    // The current layout on a geometry round-trips as on a sector.
    g.plugins = {assetwriter::collisionExtension(tree)};
    geometry = readGeometry(g);
    ASSERT_NE(geometry, nullptr);
    expectSameTree(geometryGetCollisionData(geometry), tree);
    geometryRelease(geometry);
    expectNoLeaks();
}

// What a malformed extension does: fail the owner's read (null, the read
// error) or let it load without a tree ({0x11D, 1}).
enum class Outcome { fails, loadsWithoutTree };

// The extension is held as a function so that its bytes are built only when its row runs, inside
// that row's trace.
struct Malformed {
    const char* name;
    std::function<assetwriter::Extension()> extension;
    Outcome outcome;
};

// Starts from a sound tree, lets the caller break one thing, and writes the result as it stands.
// With the default n, positions and triangle numbers run from 0 to 5, so 6 is the first bad one.
assetwriter::Extension currentWith(const std::function<void(CollisionFields&)>& change, int n = 6, int leafSize = 1)
{
    CollisionFields tree = treeOver(n, leafSize);
    change(tree);
    return assetwriter::collisionExtension(tree);
}

// The leaves callback edits the older layout's leaf words: the count is in the high 16 bits and
// the first position in the low, so 1 << 16 | 6 is one triangle starting at 6, just past the six
// references. Without the callback the words stay those of the sound tree, however the nodes are
// changed.
assetwriter::Extension legacyWith(const std::function<void(CollisionFields&)>& change,
                                  const std::function<void(std::vector<std::uint32_t>&)>& leaves = nullptr)
{
    CollisionFields tree = treeOver(6, 1);
    // Leaf words of the sound tree: a broken one may have no walk.
    std::vector<std::uint32_t> words = assetwriter::collisionLegacyLeafWords(tree);
    change(tree);
    if (leaves)
        leaves(words);
    return assetwriter::collisionLegacyExtension(tree, words);
}

Bytes truncated(const assetwriter::Extension& e, std::size_t keep)
{
    return Bytes(e.payload.begin(), e.payload.begin() + static_cast<std::ptrdiff_t>(keep));
}

// A chain of single-child nodes, depth levels deep.
void chain(CollisionFields& t, int depth)
{
    // Each node's left branch leads to the next node, marked by count 0xFF, and its right is a
    // leaf of one triangle. The last node has no successor, so its left becomes a leaf too. The i
    // % 6 keeps the leaves within six triangles, so the tree passed in needs at least that many.
    t.nodes.clear();
    for (int i = 0; i < depth; ++i) {
        CollisionNodeFields n;
        n.left = {0, 0xFF, static_cast<std::uint16_t>(i + 1), 0};
        n.right = {0, 1, static_cast<std::uint16_t>(i % 6), 0};
        if (i == depth - 1)
            n.left = {0, 1, 0, 0};
        t.nodes.push_back(n);
    }
}

TEST_F(CollisionStream, MalformedExtensions)
{
    // The rows fall into two groups. Where the data does not fit its lengths, with a header
    // missing, a count larger than the struct or stream, or bytes cut off, the owner's read fails.
    // Where the bytes can be read but the tree is unsound, through a cycle, a bad index, too many
    // levels or an axis of 12, only the tree is dropped and the world still loads.
    const Malformed cases[] = {
        {"no version word", [] { return assetwriter::Extension{0x11D, {1, 2}}; }, Outcome::fails},
        {"no collision chunk", [] { return assetwriter::Extension{0x11D, {2, 0x70, 3, 0}}; }, Outcome::fails},
        {"node count beyond the struct",
         [] { return currentWith([](CollisionFields& t) { t.storedNodeCount = 40; }); }, Outcome::fails},
        {"map beyond the struct",
         [] { return currentWith([](CollisionFields& t) { t.storedTriangleCount = 300; t.triangleCount = 300; }); },
         Outcome::fails},
        {"struct cut short",
         [] {
             assetwriter::Extension e = currentWith([](CollisionFields&) {});
             // 48 bytes are kept: the version word, two 12-byte chunk headers and 20 of the
             // struct's own bytes, so the data ends inside the box's second corner.
             e.payload = truncated(e, 4 + 24 + 20);
             return e;
         },
         Outcome::fails},
        {"child node missing",
         [] { return currentWith([](CollisionFields& t) { t.nodes[0].right.index = 60; t.nodes[0].right.count = 0xFF; }); },
         Outcome::loadsWithoutTree},
        {"node reached twice",
         [] { return currentWith([](CollisionFields& t) { t.nodes[0].right = t.nodes[0].left; }); },
         Outcome::loadsWithoutTree},
        {"cycle", [] { return currentWith([](CollisionFields& t) { t.nodes[1].left = {0, 0xFF, 0, 0}; }); },
         Outcome::loadsWithoutTree},
        {"leaf past the positions",
         [] { return currentWith([](CollisionFields& t) { t.nodes.back().right.index = 6; }); },
         Outcome::loadsWithoutTree},
        {"map names a triangle that is not there",
         [] { return currentWith([](CollisionFields& t) { t.indexMap[2] = 6; }); }, Outcome::loadsWithoutTree},
        {"positions beyond the triangles without a map",
         [] {
             return currentWith([](CollisionFields& t) {
                 // Without the map a position is itself a triangle number. Seven positions in one
                 // leaf would reach triangle 6, and the strip has only 0 to 5.
                 t.flags = 0;
                 t.triangleCount = 7;
                 t.nodes.clear();
             });
         },
         Outcome::loadsWithoutTree},
        {"axis 12", [] { return currentWith([](CollisionFields& t) { t.nodes[0].left.type = 12; }); },
         Outcome::loadsWithoutTree},
        {"33 levels", [] { return currentWith([](CollisionFields& t) { chain(t, 33); }); }, Outcome::loadsWithoutTree},
        {"older: no leaves", [] { return assetwriter::Extension{0x11D, {0, 0, 0, 0, 0, 0, 0, 0}}; },
         Outcome::loadsWithoutTree},
        {"older: leaf of 240",
         [] { return legacyWith([](CollisionFields&) {}, [](std::vector<std::uint32_t>& w) { w[0] = 240u << 16; }); },
         Outcome::loadsWithoutTree},
        {"older: leaf past the references",
         [] { return legacyWith([](CollisionFields&) {}, [](std::vector<std::uint32_t>& w) { w[1] = 1u << 16 | 6; }); },
         Outcome::loadsWithoutTree},
        {"older: cycle", [] { return legacyWith([](CollisionFields& t) { t.nodes[1].left = {0, 0xFF, 0, 0}; }); },
         Outcome::loadsWithoutTree},
        {"older: child missing",
         [] { return legacyWith([](CollisionFields& t) { t.nodes[0].right = {0, 0xFF, 9, 0}; }); },
         Outcome::loadsWithoutTree},
        {"older: node not reached",
         [] { return legacyWith([](CollisionFields& t) { t.nodes.push_back(t.nodes.back()); }); },
         Outcome::loadsWithoutTree},
        {"older: 33 levels",
         [] {
             // A chain of 33 nodes has 34 leaves, so it needs 34 leaf words; each stands for one
             // triangle at position 0. With fewer words the tree could be refused for a reason
             // other than its depth.
             return legacyWith([](CollisionFields& t) { chain(t, 33); },
                               [](std::vector<std::uint32_t>& w) { w.assign(34, 1u << 16); });
         },
         Outcome::loadsWithoutTree},
        {"older: more nodes than the stream holds",
         [] { return legacyWith([](CollisionFields& t) { t.storedNodeCount = 5000; }); }, Outcome::fails},
        {"older: references cut short",
         [] {
             assetwriter::Extension e = legacyWith([](CollisionFields&) {});
             e.payload.resize(e.payload.size() - 4);
             return e;
         },
         Outcome::fails},
        {"older: map entry past the triangles",
         [] { return legacyWith([](CollisionFields& t) { t.indexMap[0] = 9; }); }, Outcome::loadsWithoutTree},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops an error left by an earlier row, so that the one taken after the read belongs to
        // this row.
        takeError();
        SceneWorld* world = readWorld(leafWorldWith(6, c.extension()));
        const ErrorRecord error = takeError();
        if (c.outcome == Outcome::fails) {
            EXPECT_EQ(world, nullptr);
            EXPECT_FALSE(error == noError) << describe(error);
        } else {
            ASSERT_NE(world, nullptr);
            EXPECT_EQ(sectorGetCollisionData(worldLeaves(world)[0]), nullptr);
            EXPECT_EQ(error, (ErrorRecord{collisionPluginId, collisionErrorTreeRefused}));
            worldDestroy(world);
        }
        expectNoLeaks(c.name);
    }
}

TEST_F(CollisionStream, DepthAndSingleLeafLimits)
{
    // 32 levels are kept; 33 were refused above.
    CollisionFields deep = treeOver(6, 1);
    // The chain's leaves name the same six triangles over and over and the tree is still kept, so
    // leaves may share triangles; the depth alone decides.
    chain(deep, 32);
    SceneWorld* world = readWorld(leafWorldWith(6, assetwriter::collisionExtension(deep)));
    ASSERT_NE(world, nullptr);
    EXPECT_NE(sectorGetCollisionData(worldLeaves(world)[0]), nullptr);
    worldDestroy(world);
    // With no nodes the leaf count is the low byte of the count: 255 would
    // name a node that is not there, so the tree is refused; 254 is kept.
    for (std::uint32_t count : {254u, 255u}) {
        CollisionFields flat;
        flat.flags = 0;
        flat.triangleCount = count;
        // The strip is longer than either count, so the triangle numbers all exist and the 255 row
        // is refused for its leaf count alone.
        assetwriter::SectorFields leaf = stripLeaf(300);
        leaf.plugins = {assetwriter::collisionExtension(flat)};
        takeError();
        world = readWorld(worldBytes(oneLeafWorld(leaf)));
        ASSERT_NE(world, nullptr);
        EXPECT_EQ(sectorGetCollisionData(worldLeaves(world)[0]) != nullptr, count == 254) << count;
        worldDestroy(world);
    }
    takeError();
    expectNoLeaks();
}

TEST_F(CollisionStream, ASecondTreeReplacesTheFirst)
{
    // Different leaf sizes make the two trees differ, so the comparison tells which one stayed.
    // The leak check shows that the first was freed when the second took its place.
    CollisionFields a = treeOver(6, 1);
    CollisionFields b = treeOver(6, 3);
    assetwriter::SectorFields leaf = stripLeaf(6);
    leaf.plugins = {assetwriter::collisionExtension(a), assetwriter::collisionExtension(b)};
    SceneWorld* world = readWorld(worldBytes(oneLeafWorld(leaf)));
    ASSERT_NE(world, nullptr);
    expectSameTree(sectorGetCollisionData(worldLeaves(world)[0]), b);
    worldDestroy(world);
    expectNoLeaks();
}

}  // namespace
