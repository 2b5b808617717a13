// Atomics and clumps: bounding spheres, geometry references, clones, the
// clump's member lists, destruction and the clump chunk.
#include <gtest/gtest.h>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "world_test_support.h"

namespace {

using assetwriter::AtomicFields;
using assetwriter::ChunkWriter;
using assetwriter::ClumpFields;
using assetwriter::FrameFields;

// Supplies geometries whose morph targets have distinct spheres, so a result tells which target it
// came from, and reads clumps from either field records or raw bytes.
class Atomics : public WorldTest {
protected:
    // A geometry of n morph targets, target i with centre (i, 0, 0) and
    // radius i + 1.
    Geometry* targets(int n)
    {
        // A new geometry already has one morph target, so n - 1 are added and n must be at least
        // 1. The caller owns the returned reference and releases it.
        Geometry* g = geometryCreate(1, 0, 0);
        geometryAddMorphTargets(g, n - 1);
        for (int i = 0; i < n; ++i)
            g->morphTargets[i].sphere = BoundingSphere{{static_cast<float>(i), 0.0f, 0.0f}, static_cast<float>(i + 1)};
        return g;
    }

    // Serialises the fields and passes the bytes to the other overload, so well-formed and
    // hand-damaged clumps go through the same reader.
    Clump* read(const ClumpFields& fields)
    {
        ChunkWriter w;
        assetwriter::clumpChunk(w, fields);
        return read(w.data());
    }
    // A failed read gives nullptr and leaves its error for takeError.
    Clump* read(const Bytes& bytes)
    {
        return readChunk(bytes, assetwriter::typeClump, clumpStreamRead);
    }
};

TEST_F(Atomics, CreatedAtomic)
{
    Atomic* a = atomicCreate();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->object.type, atomicObjectType);
    EXPECT_EQ(a->object.flags, atomicCollisionTest | atomicRender);
    EXPECT_EQ(a->interpolator.flags, 3u);
    // The time and its reciprocal are kept as a pair; 1 and 1 agree.
    EXPECT_EQ(a->interpolator.time, 1.0f);
    EXPECT_EQ(a->interpolator.recipTime, 1.0f);
    EXPECT_EQ(a->interpolator.position, 0.0f);
    EXPECT_EQ(a->renderCallback, atomicRenderDefault);
    // The stamp starts one behind the engine's frame, so it differs from the current one. The cast
    // keeps the subtraction in 16 bits, where 0 would give 65535.
    EXPECT_EQ(a->renderStamp, static_cast<std::uint16_t>(renderEngine->renderFrame - 1));
    EXPECT_NE(a->object.sync, nullptr);
    // Without pipelines nothing draws: the default render reports failure.
    EXPECT_EQ(atomicRenderDefault(a), nullptr);
    atomicDestroy(a);
    expectNothingLeft();
}

TEST_F(Atomics, MorphBoundingSphere)
{
    struct Case {
        std::uint16_t start, end;
        float position;
        float centre, radius;
    };
    // The sphere is blended linearly from start to end. For 2 to 0 at 0.25 the centre is 2 - 0.25
    // * 2 = 1.5 and the radius 3 - 0.25 * 2 = 2.5. If either index lies beyond the three targets,
    // target 0 is used and the position does not matter.
    const Case cases[] = {
        {1, 1, 0.7f, 1.0f, 2.0f},  // equal targets: that target, whatever the position
        {0, 2, 0.5f, 1.0f, 2.0f},  // halfway between 0 and 2
        {2, 0, 0.25f, 1.5f, 2.5f},
        {5, 1, 0.5f, 0.0f, 1.0f},  // start beyond the targets: target 0
        {1, 7, 0.5f, 0.0f, 1.0f},
    };
    Geometry* g = targets(3);
    Atomic* a = atomicCreate();
    atomicSetGeometry(a, g, 0);
    // The atomic holds its own reference, so the geometry lives on through the loop and goes with
    // the atomic.
    geometryRelease(g);
    for (const Case& c : cases) {
        a->interpolator.startMorphTarget = c.start;
        a->interpolator.endMorphTarget = c.end;
        a->interpolator.position = c.position;
        // The dirty bit is set and the private flags are cleared before each call, so what is
        // checked afterwards must come from this call and not from the case before.
        a->interpolator.flags |= interpolatorSphereDirty;
        a->object.privateFlags = 0;
        atomicUpdateMorphBoundingSphere(a);
        EXPECT_FLOAT_EQ(a->localSphere.centre.x, c.centre) << c.start << "-" << c.end;
        EXPECT_FLOAT_EQ(a->localSphere.radius, c.radius) << c.start << "-" << c.end;
        // The update settles the local sphere and in turn marks the world sphere as stale, since
        // that one is derived from it.
        EXPECT_EQ(a->interpolator.flags & interpolatorSphereDirty, 0u);
        EXPECT_NE(a->object.privateFlags & atomicWorldSphereDirty, 0);
    }
    atomicDestroy(a);
    expectNothingLeft();
}

TEST_F(Atomics, WorldSphereFollowsTheFrame)
{
    Geometry* g = targets(1);
    g->morphTargets[0].sphere = BoundingSphere{{1.0f, 0.0f, 0.0f}, 2.0f};
    Atomic* a = atomicCreate();
    atomicSetGeometry(a, g, 0);
    geometryRelease(g);
    // Clears the sphere-dirty bit among the others, so no morph update is pending when the world
    // sphere is asked for.
    a->interpolator.flags = 0;

    // Without a frame the world sphere is the local one.
    EXPECT_EQ(atomicGetWorldBoundingSphere(a)->radius, 2.0f);

    TransformFrame* f = frameCreate();
    atomicAttachToFrame(a, f);
    Vector3 move{10.0f, 0.0f, 0.0f};
    // The translation replaces the matrix, so the local centre at 1 moves to 1 + 10 = 11 and the
    // radius stays 2.
    frameTranslate(f, &move, matrixCombineReplace);
    const BoundingSphere* s = atomicGetWorldBoundingSphere(a);
    EXPECT_EQ(s->centre.x, 11.0f);
    EXPECT_EQ(s->radius, 2.0f);

    Vector3 scale{2.0f, 2.0f, 2.0f};
    // The scale is applied after the translation and so stretches the move as well: (1 + 10) * 2 =
    // 22 for the centre, 2 * 2 = 4 for the radius.
    matrixScale(&f->localMatrix, &scale, matrixCombinePostConcat);
    // The matrix was written directly, not through a frame function, so the frame has to be marked
    // by hand or the world sphere would stay the old one.
    frameMarkDirty(f);
    s = atomicGetWorldBoundingSphere(a);
    // The radius is held only to 0.004, which leaves room for a scale factor that is not exact;
    // the centre has to be exact.
    EXPECT_NEAR(s->radius, 4.0f, 4e-3f);
    EXPECT_EQ(s->centre.x, 22.0f);
    frameSyncDirtyFrames();
    // The atomic goes before the frame it is attached to.
    atomicDestroy(a);
    frameDestroy(f);
    expectNothingLeft();
}

TEST_F(Atomics, SetGeometryAndClone)
{
    Geometry* g = targets(2);
    Atomic* a = atomicCreate();
    TransformFrame* f = frameCreate();
    atomicAttachToFrame(a, f);
    atomicSetGeometry(a, g, 0);
    // One reference is the creator's and one the atomic's.
    EXPECT_EQ(g->refCount, 2);
    EXPECT_EQ(a->localSphere.radius, 1.0f);
    // Setting the geometry it already has must neither add a reference nor drop the last one.
    atomicSetGeometry(a, g, 0);
    EXPECT_EQ(g->refCount, 2);

    // These three values differ from those of a new atomic, so the clone can only have them by
    // copying. The radius 9 also differs from the geometry's 1, which shows that the sphere is not
    // worked out afresh.
    a->object.flags = atomicRender;
    a->interpolator.endMorphTarget = 1;
    a->localSphere.radius = 9.0f;
    Atomic* copy = atomicClone(a);
    ASSERT_NE(copy, nullptr);
    // The clone is not attached to the source's frame, so a world sphere taken over from the
    // source would be wrong; it is marked dirty instead.
    EXPECT_EQ(copy->object.parent, nullptr);
    EXPECT_EQ(copy->geometry, g);
    EXPECT_EQ(g->refCount, 3);
    EXPECT_EQ(copy->object.flags, atomicRender);
    EXPECT_NE(copy->object.privateFlags & atomicWorldSphereDirty, 0);
    EXPECT_EQ(copy->localSphere.radius, 9.0f);
    EXPECT_EQ(copy->interpolator.endMorphTarget, 1);
    EXPECT_EQ(copy->renderCallback, a->renderCallback);

    // Keeping the sphere; then dropping the geometry.
    Geometry* other = targets(1);
    // The copy lets go of the first geometry, 3 down to 2, and takes the new one, whose count
    // becomes 2.
    atomicSetGeometry(copy, other, atomicSetGeometryKeepSphere);
    EXPECT_EQ(copy->localSphere.radius, 9.0f);
    EXPECT_EQ(g->refCount, 2);
    // A null geometry only releases the old one, which leaves the creator's reference.
    atomicSetGeometry(copy, nullptr, 0);
    EXPECT_EQ(other->refCount, 1);
    geometryRelease(other);
    atomicDestroy(copy);
    atomicDestroy(a);
    EXPECT_EQ(g->refCount, 1);
    geometryRelease(g);
    frameDestroy(f);
    expectNothingLeft();
}

// Frames 0 (root) - 1 - 2, geometries 0 and 1, atomics A, B, C.
ClumpFields sampleClump()
{
    ClumpFields c;
    c.frames.resize(3);
    c.frames[1].parent = 0;
    c.frames[1].position[1] = 1.0f;
    c.frames[2].parent = 1;
    c.geometries = {stripGeometry(3, {{{0, 1, 2}, 0}}), stripGeometry(4, {{{0, 1, 2}, 0}, {{1, 2, 3}, 0}})};
    for (int i = 0; i < 3; ++i) {
        // Atomic i sits on frame i and uses geometry i % 2, so A and C share geometry 0 and B has
        // geometry 1. The 0x100 bit lies above the low byte and has to be lost on reading: 0x104
        // becomes 0x04.
        AtomicFields a;
        a.frameIndex = i;
        a.geometryIndex = i % 2;
        a.flags = static_cast<std::uint32_t>(0x100 | (i == 1 ? 0x04 : 0x05));
        c.atomics.push_back(a);
    }
    // The light shares frame 2 with atomic C, which lets the round trip compare their parents.
    assetwriter::ClumpLightFields light;
    light.frameIndex = 2;
    light.light.kind = lightPoint;
    light.light.radius = 3.0f;
    c.lights.push_back(light);
    return c;
}

TEST_F(Atomics, ClumpRoundTrip)
{
    Clump* clump = read(sampleClump());
    ASSERT_NE(clump, nullptr) << describe(takeError());
    ASSERT_NE(clump->frame, nullptr);
    EXPECT_EQ(clump->frame->parent, nullptr);
    EXPECT_EQ(liveCounts().frames, 3);
    EXPECT_EQ(liveCounts().geometries, 2);

    // Members are linked at the head: met in reverse of the file's order.
    std::vector<Atomic*> seen;
    clumpVisitAtomics(clump, [](Atomic* a, void* d) -> Atomic* {
        static_cast<std::vector<Atomic*>*>(d)->push_back(a);
        return a;
    }, &seen);
    ASSERT_EQ(seen.size(), 3u);
    // From C's frame 2, two parent steps lead through frame 1 to the root.
    EXPECT_EQ(seen[0]->object.parent->parent->parent, clump->frame);  // C on frame 2
    EXPECT_EQ(seen[1]->object.flags, 0x04);                            // B, flags low byte
    EXPECT_EQ(seen[2]->object.parent, clump->frame);                   // A on frame 0
    EXPECT_EQ(seen[0]->geometry, seen[2]->geometry);
    // The count is 2, one for A and one for C, so the geometry list used while reading has kept no
    // reference of its own.
    EXPECT_EQ(seen[0]->geometry->refCount, 2);
    // Four vertices mark this as geometry 1, the only one of that size.
    EXPECT_EQ(seen[1]->geometry->vertexCount, 4);
    for (Atomic* a : seen)
        EXPECT_EQ(a->clump, clump);

    std::vector<Light*> lights;
    clumpVisitLights(clump, [](Light* l, void* d) -> Light* {
        static_cast<std::vector<Light*>*>(d)->push_back(l);
        return l;
    }, &lights);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0]->radius, 3.0f);
    EXPECT_EQ(lights[0]->object.parent, seen[0]->object.parent);
    EXPECT_EQ(lightGetClump(lights[0]), clump);

    // A callback may destroy the atomic it is given.
    clumpVisitAtomics(clump, [](Atomic* a, void*) -> Atomic* {
        atomicDestroy(a);
        return a;
    }, nullptr);
    // The list is circular and starts in the clump itself, so an empty one points back to its own
    // head.
    EXPECT_EQ(clump->atomics.next, &clump->atomics);
    EXPECT_EQ(liveCounts().atomics, 0);

    // Destroying the clump destroys its frame hierarchy with it.
    clumpDestroy(clump);
    expectNothingLeft();
}

TEST_F(Atomics, ClumpCameras)
{
    ClumpFields c = sampleClump();
    // The far planes 50 and 60 tell the two cameras apart. The second keeps the default frame
    // index, which is expected to put it on the root.
    c.cameras.resize(2);
    c.cameras[0].frameIndex = 1;
    c.cameras[0].camera.farPlane = 50.0f;
    c.cameras[1].camera.farPlane = 60.0f;
    Clump* clump = read(c);
    ASSERT_NE(clump, nullptr) << describe(takeError());
    EXPECT_EQ(liveCounts().cameras, 2);
    std::vector<Camera*> cameras;
    clumpVisitCameras(clump, [](Camera* camera, void* d) -> Camera* {
        static_cast<std::vector<Camera*>*>(d)->push_back(camera);
        return camera;
    }, &cameras);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0]->farPlane, 60.0f);  // the last in the file comes first
    EXPECT_EQ(cameras[0]->object.parent, clump->frame);
    EXPECT_EQ(cameras[1]->object.parent->parent, clump->frame);
    // A camera destroyed on its own leaves the clump.
    cameraObjectDestroy(cameras[0]);
    // The vector still holds the destroyed camera's address and must be emptied before the second
    // visit.
    cameras.clear();
    clumpVisitCameras(clump, [](Camera* camera, void* d) -> Camera* {
        static_cast<std::vector<Camera*>*>(d)->push_back(camera);
        return camera;
    }, &cameras);
    EXPECT_EQ(cameras.size(), 1u);
    clumpDestroy(clump);
    expectNothingLeft();
}

TEST_F(Atomics, AtomicWithoutGeometryListCarriesItsGeometry)
{
    // The geometry list stays empty and the atomic brings its geometry inside its own chunk.
    ClumpFields c;
    c.frames.resize(1);
    AtomicFields a;
    a.geometry = stripGeometry(3, {{{0, 1, 2}, 0}});
    a.geometry->vertexCount = 3;
    c.atomics.push_back(a);
    Clump* clump = read(c);
    ASSERT_NE(clump, nullptr) << describe(takeError());
    // The list joins the clumpLink members inside the atomics, so the offset of that member is
    // taken off to get from the link to its atomic. This holds only while the list is not empty.
    Atomic* atomic = reinterpret_cast<Atomic*>(reinterpret_cast<char*>(clump->atomics.next) - offsetof(Atomic, clumpLink));
    ASSERT_NE(atomic->geometry, nullptr);
    // Only the atomic holds the geometry; the reader has given up its own reference.
    EXPECT_EQ(atomic->geometry->refCount, 1);
    EXPECT_EQ(atomic->localSphere.radius, 3.0f);
    clumpDestroy(clump);
    expectNothingLeft();
}

// A clump chunk of the oldest form holds only its atomic count.
TEST_F(Atomics, ShortClumpStruct)
{
    ClumpFields c = sampleClump();
    // The short form has no light count, so the sample must not contain a light either.
    c.lights.clear();
    ChunkWriter w;
    assetwriter::clumpChunk(w, c);
    Bytes bytes = w.data();
    // Two 12-byte headers put the struct's data at byte 24. The atomic count fills 24 to 27, and
    // the two words after it, 28 to 35, are cut out.
    bytes.erase(bytes.begin() + 28, bytes.begin() + 36);
    // Both enclosing lengths must follow the cut: the clump's at byte 4 shrinks by 8, and the
    // struct's at byte 12 + 4 = 16 becomes 4, the atomic count alone.
    patch32(bytes, 4, read32(bytes, 4) - 8);
    patch32(bytes, 16, 4);
    Clump* clump = read(bytes);
    ASSERT_NE(clump, nullptr) << describe(takeError());
    clumpDestroy(clump);
    expectNothingLeft();
}

// Destroying an atomic or light still in a clump takes it out of the list.
TEST_F(Atomics, DestroyedMembersLeaveTheirClump)
{
    Clump* clump = clumpCreate();
    Atomic* a = atomicCreate();
    Atomic* b = atomicCreate();
    Light* l = lightCreate(lightPoint);
    clumpAddAtomic(clump, a);
    clumpAddAtomic(clump, b);
    ASSERT_NE(clumpAddLight(clump, l), nullptr);
    // The first atomic and the only light go while still linked, so one visit must find the other
    // atomic and the other visit nothing.
    atomicDestroy(a);
    lightDestroy(l);
    int atomics = 0, lights = 0;
    clumpVisitAtomics(clump, [](Atomic* x, void* d) -> Atomic* {
        ++*static_cast<int*>(d);
        return x;
    }, &atomics);
    clumpVisitLights(clump, [](Light* x, void* d) -> Light* {
        ++*static_cast<int*>(d);
        return x;
    }, &lights);
    EXPECT_EQ(atomics, 1);
    EXPECT_EQ(lights, 0);
    // The remaining atomic is not destroyed by hand; it goes with the clump.
    clumpDestroy(clump);
    expectNothingLeft();
}

TEST_F(Atomics, MalformedClumpsFailCleanly)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    auto chunk = [](const ClumpFields& c) {
        ChunkWriter w;
        assetwriter::clumpChunk(w, c);
        return w.data();
    };
    // Each case starts from the sample that the round trip shows to be readable and spoils it in
    // one place, so the refusal can be traced to that place.
    std::vector<Case> cases;
    {
        ClumpFields c = sampleClump();
        // The sample has three frames, 0 to 2, so 3 is the first index past the end.
        c.atomics[2].frameIndex = 3;
        cases.push_back({"atomic frame index past the list", chunk(c)});
    }
    {
        ClumpFields c = sampleClump();
        c.atomics[1].frameIndex = -1;
        cases.push_back({"negative atomic frame index", chunk(c)});
    }
    {
        ClumpFields c = sampleClump();
        c.atomics[2].geometryIndex = 2;
        cases.push_back({"geometry index past the list", chunk(c)});
    }
    {
        ClumpFields c = sampleClump();
        c.lights[0].frameIndex = 5;
        cases.push_back({"light frame index past the list", chunk(c)});
    }
    {
        ClumpFields c = sampleClump();
        // Geometry 1 has vertices 0 to 3. Spoiling the second geometry means that the first is
        // already built and must be released again.
        c.geometries[1].triangles[1].vertex[2] = 4;
        cases.push_back({"second geometry names a missing vertex", chunk(c)});
    }
    {
        ClumpFields c = sampleClump();
        c.frames[2].parent = -1;
        cases.push_back({"a second root in the frame list", chunk(c)});
    }
    {
        ClumpFields c = sampleClump();
        c.cameras.resize(1);
        c.cameras[0].camera.projection = 3;
        cases.push_back({"camera of an unknown projection", chunk(c)});
    }
    {
        ClumpFields c = sampleClump();
        c.cameras.resize(1);
        c.cameras[0].frameIndex = 3;
        cases.push_back({"camera frame index past the list", chunk(c)});
    }
    {
        ClumpFields c = sampleClump();
        Bytes b = chunk(c);
        std::size_t atomic = findChunk(b, assetwriter::typeAtomic, 1);
        // A 20-byte atomic struct: one word more than the record.
        Bytes longer(b.begin(), b.begin() + static_cast<long>(atomic));
        ChunkWriter w;
        w.begin(assetwriter::typeAtomic).begin(assetwriter::typeStruct).i32(1).i32(0).u32(5).u32(0).u32(0).end();
        w.extensionChunk({}).end();
        longer.insert(longer.end(), w.data().begin(), w.data().end());
        cases.push_back({"atomic struct longer than its record", longer});
    }
    {
        Bytes b = chunk(sampleClump());
        // Byte 24 is the first word of the clump's struct, its atomic count, behind two 12-byte
        // headers.
        patch32(b, 24, 0xFFFFFFFFu);
        cases.push_back({"negative atomic count", b});
    }
    {
        Bytes b = chunk(sampleClump());
        // One more than the three atomics that follow.
        patch32(b, 24, 4);
        cases.push_back({"more atomics than the chunk holds", b});
    }
    {
        Bytes b = chunk(sampleClump());
        std::size_t list = findChunk(b, assetwriter::typeGeometryList);
        // The count sits 24 bytes into the list, past the list's and the struct's headers. It is
        // the largest positive 32-bit value, so a test for negative counts alone would let it
        // through.
        patch32(b, list + 24, 0x7FFFFFFF);
        cases.push_back({"geometry count past the stream", b});
    }
    {
        Bytes b = chunk(sampleClump());
        std::size_t frames = findChunk(b, assetwriter::typeFrameList);
        // The third word of a chunk's header, 8 bytes in, holds its version stamp.
        patch32(b, frames + 8, assetwriter::packStamp(0x38000, 0));
        cases.push_back({"frame list version", b});
    }
    // The cuts are taken off the end and so stop the read at different depths. The sample chunk
    // has to be longer than the largest cut, 400 bytes, or the unsigned size would wrap.
    for (std::size_t cut : {20, 200, 400}) {
        Bytes b = chunk(sampleClump());
        b.resize(b.size() - cut);
        cases.push_back({"truncated", b});
    }
    // A refused clump must give nullptr, leave an error and have undone all it built. The
    // dirty-frame list is checked too, because a frame freed while still on it would leave a
    // dangling link for the next sync.
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.bytes), nullptr) << c.name;
        EXPECT_NE(takeError(), noError) << c.name;
        expectNothingLeft(c.name);
        EXPECT_EQ(renderEngine->dirtyFrames.next, &renderEngine->dirtyFrames) << c.name;
    }
}

}  // namespace
