// The collision extension's payload over any bytes, read onto a world sector
// and onto a geometry: what reads back is written again and queried with
// lines, spheres and boxes; what fails leaves nothing behind.
#include <vector>

#include "assetwriter/world_chunks.h"
#include "engine/collision/collision_data.h"
#include "engine/collision/collision_query.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "fuzz_engine.h"

namespace {

// Six triangles along x in one leaf, and a geometry of the same.
assetwriter::SectorFields stripLeaf()
{
    // Triangle i has corners (i, 0, 0), (i + 1, 0, 0) and (i, 1, 0), so the strip spans x from 0
    // to 6 inside a box that reaches 7.
    assetwriter::SectorFields s;
    s.boxMin[0] = 0;
    s.boxMax[0] = 7;
    s.boxMin[1] = s.boxMin[2] = -1;
    s.boxMax[1] = s.boxMax[2] = 1;
    for (int i = 0; i < 6; ++i) {
        const auto x = static_cast<float>(i);
        s.positions.insert(s.positions.end(), {x, 0, 0, x + 1, 0, 0, x, 1, 0});
        // Triangles share no vertices: triangle 2 uses 6, 7 and 8.
        const auto b = static_cast<std::uint16_t>(3 * i);
        s.triangles.push_back({{b, static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 2)}, 0});
    }
    return s;
}

// Built once and kept for the whole run, so whatever an input attaches to the sector or geometry
// has to be taken off before the next one.
struct Fixture {
    SceneWorld* world = nullptr;
    WorldSector* sector = nullptr;
    Geometry* geometry = nullptr;
    Atomic* atomic = nullptr;
};

// The first call must come after the engine start with its plugins attached, since it reads a
// world and creates objects.
Fixture& fixture()
{
    static Fixture f = [] {
        Fixture made;
        assetwriter::WorldFields w;
        w.boxMax[0] = 7;
        w.boxMax[1] = w.boxMax[2] = 1;
        w.boxMin[1] = w.boxMin[2] = -1;
        w.materials.resize(1);
        // The root is itself a leaf, which is what makes the cast of world->root to WorldSector
        // valid below.
        w.root = stripLeaf();
        assetwriter::ChunkWriter c;
        assetwriter::worldChunk(c, w);
        std::vector<std::uint8_t> bytes = c.data();
        if (Stream* s = fuzzOpenReader(bytes.data(), bytes.size())) {
            if (streamSeekChunk(s, chunkWorld, nullptr, nullptr))
                made.world = worldStreamRead(s);
            streamClose(s, nullptr);
        }
        if (!made.world)
            std::abort();
        made.sector = static_cast<WorldSector*>(made.world->root);
        assetwriter::SectorFields leaf = stripLeaf();
        // Six triangles with three vertices each make 18.
        made.geometry = geometryCreate(18, 6, geometryPositions);
        for (int i = 0; i < 18; ++i)
            made.geometry->morphTargets[0].positions[i] =
                Vector3{leaf.positions[3 * i], leaf.positions[3 * i + 1], leaf.positions[3 * i + 2]};
        for (int i = 0; i < 6; ++i)
            made.geometry->triangles[i] = GeometryTriangle{
                {leaf.triangles[i].vertex[0], leaf.triangles[i].vertex[1], leaf.triangles[i].vertex[2]}, 0};
        // Positions are stored directly, so the bounding sphere is set by hand. The farthest
        // corner, (0, 0, 0), is about 3.54 from the centre, inside the radius of 4.
        made.geometry->morphTargets[0].sphere = BoundingSphere{{3.5f, 0.5f, 0}, 4};
        made.atomic = atomicCreate();
        atomicSetGeometry(made.atomic, made.geometry, 0);
        return made;
    }();
    return f;
}

// Handing the triangle back lets the query go on to further hits instead of ending at the first.
CollisionTriangle* keepGoing(CollisionQuery*, WorldSector*, CollisionTriangle* t, float, void*)
{
    return t;
}

CollisionTriangle* keepGoingAtomic(CollisionQuery*, CollisionTriangle* t, float, void*)
{
    return t;
}

// Runs the queries over the world and, for lines and spheres, over the atomic too, so both owners'
// collision data gets used.
void query(Fixture& f)
{
    CollisionQuery q{};
    q.type = collisionQueryLine;
    // The first line crosses the strip's plane inside triangle 3, at (3.35, 0.25, 0). The second
    // meets that triangle exactly on its edge x = 3, and the third lies in the plane along the
    // bottom edges.
    for (const CollisionLine& l : {CollisionLine{{0.2f, 0.2f, -1}, {6.5f, 0.3f, 1}}, CollisionLine{{3, 0.5f, 2}, {3, 0.5f, -2}},
                                   CollisionLine{{-1, 0, 0}, {8, 0, 0}}}) {
        q.line = l;
        collisionWorldTriangleQuery(f.world, &q, keepGoing, nullptr);
        collisionAtomicTriangleQuery(f.atomic, &q, keepGoingAtomic, nullptr);
    }
    q.type = collisionQuerySphere;
    // The radii go from a small patch of the strip to a sphere around all of it.
    for (float r : {0.3f, 2.0f, 20.0f}) {
        q.sphere = BoundingSphere{{3, 0.3f, 0.1f}, r};
        collisionWorldTriangleQuery(f.world, &q, keepGoing, nullptr);
        collisionAtomicTriangleQuery(f.atomic, &q, keepGoingAtomic, nullptr);
    }
    q.type = collisionQueryBox;
    // The upper corner comes first, then the lower one.
    q.box = BoundingBox{{4, 0.5f, 0.5f}, {1, -0.5f, -0.5f}};
    collisionWorldTriangleQuery(f.world, &q, keepGoing, nullptr);
    q.box = BoundingBox{{20, 20, 20}, {-20, -20, -20}};
    collisionWorldTriangleQuery(f.world, &q, keepGoing, nullptr);
}

// Writes the owner's data and reads it back onto the owner.
void rewrite(void* owner, std::int32_t offset)
{
    const std::int32_t size = collisionDataStreamSize(owner, offset, 8);
    Stream* out = streamOpen(streamTypeMemory, streamAccessWrite, nullptr);
    if (!out || !collisionDataStreamWrite(out, size, owner, offset, 8))
        std::abort();
    StreamMemory written{nullptr, 0};
    streamClose(out, &written);
    // The payload is written without a chunk header, so the lengths must match exactly.
    if (written.length != static_cast<std::size_t>(size))
        std::abort();
    Stream* in = fuzzOpenReader(written.start, written.length);
    if (!collisionDataStreamRead(in, size, owner, offset, 8))
        std::abort();
    streamClose(in, nullptr);
    // Freed after the close, because the reader works on this block.
    engineFree(written.start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzEngineStart([] { return worldPluginAttach() && collisionPluginAttach(); });
    Fixture& f = fixture();
    // The same plugin has its own offset in each kind of owner, so each is looked up separately.
    const struct {
        void* owner;
        std::int32_t offset;
    } owners[] = {{f.sector, sectorGetPluginOffset(collisionPluginId)},
                  {f.geometry, geometryGetPluginOffset(collisionPluginId)}};
    for (const auto& o : owners) {
        if (Stream* s = fuzzOpenReader(data, size)) {
            // The whole input counts as the payload. The result isn't looked at; the owner's data
            // pointer tells whether something was read.
            collisionDataStreamRead(s, static_cast<std::int32_t>(size), o.owner, o.offset, 8);
            streamClose(s, nullptr);
        }
        // The plugin's slot, offset bytes into the owner, holds a pointer to its collision data,
        // null when there is none.
        if (*reinterpret_cast<CollisionData**>(static_cast<char*>(o.owner) + o.offset)) {
            rewrite(o.owner, o.offset);
            if (!*reinterpret_cast<CollisionData**>(static_cast<char*>(o.owner) + o.offset))
                std::abort();
        }
    }
    // Runs even when both reads failed, so owners without collision data are queried as well.
    query(f);
    // The fixture outlives this input. Data left on it would make a failed read of the next input
    // look like a success.
    sectorSetCollisionData(f.sector, nullptr);
    geometrySetCollisionData(f.geometry, nullptr);
    fuzzClearError();
    return 0;
}
