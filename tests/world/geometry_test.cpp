// Geometry: creation, morph targets, the edit bracket, transforms, bounding
// spheres, reference counts and the geometry chunk.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/matrix.h"
#include "engine/world/bin_mesh.h"
#include "engine/world/geometry.h"
#include "world_test_support.h"

namespace {

using assetwriter::ChunkWriter;
using assetwriter::GeometryFields;
using assetwriter::TriangleFields;

// Exercises geometries both made directly and read from chunks. The read helpers turn described
// fields into chunk bytes, or take bytes that a test has patched, and pass them through the stream
// reader, so most of the chunk tests share one path. Tests then look at the arrays, flags, spheres
// and meshes of the result, or expect null and a recorded error. A geometry belongs to the test
// that made or read it and is released there, and many tests finish by checking that nothing is
// left allocated.
class Geometries : public WorldTest {
protected:
    Geometry* read(const GeometryFields& fields)
    {
        ChunkWriter w;
        assetwriter::geometryChunk(w, fields);
        return read(w.data());
    }
    Geometry* read(const Bytes& bytes)
    {
        return readChunk(bytes, assetwriter::typeGeometry, geometryStreamRead);
    }
};

TEST_F(Geometries, TexCoordSetsFromFlags)
{
    struct Case {
        std::uint32_t flags;
        std::int32_t sets;
        std::uint32_t stored;
    };
    // Bits 16 to 23 hold a set count that, when not zero, overrules 0x04 and 0x80: 0x010080 means
    // one set and is stored as 0x04. With no count, 0x80 wins over 0x04, so 0x84 gives two sets.
    // The count itself is not stored; one set is kept as 0x04 and more than one as 0x80.
    const Case cases[] = {
        {0x00, 0, 0x00},       {0x04, 1, 0x04},        {0x80, 2, 0x80},        {0x84, 2, 0x80},
        {0x030000, 3, 0x80},   {0x010080, 1, 0x04},    {0x080000, 8, 0x80},    {0x01000000 | 0x04, 1, 0x01000004},
        {0x0E000020, 0, 0x0E000020},
    };
    for (const Case& c : cases) {
        Geometry* g = geometryCreate(4, 2, c.flags);
        ASSERT_NE(g, nullptr) << std::hex << c.flags;
        EXPECT_EQ(g->texCoordSetCount, c.sets) << std::hex << c.flags;
        EXPECT_EQ(g->formatFlags, c.stored) << std::hex << c.flags;
        // Goes through every slot, so the unused ones must be null as well. A native geometry
        // knows its number of sets but has no arrays for them.
        for (int i = 0; i < maxTexCoordSets; ++i)
            EXPECT_EQ(g->texCoords[i] != nullptr, i < c.sets && !(c.flags & geometryNative)) << i;
        geometryRelease(g);
    }
    // Eight sets were accepted in the table above; nine are refused, and nothing may stay
    // allocated.
    EXPECT_EQ(geometryCreate(4, 2, 0x090000), nullptr);
    takeError();
    expectNothingLeft();
}

TEST_F(Geometries, CreateDefaultsAndLimits)
{
    Geometry* g = geometryCreate(3, 2, geometryPrelit | geometryNormals);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->type, 8);
    EXPECT_EQ(g->refCount, 1);
    EXPECT_EQ(g->morphTargetCount, 1);
    // Each morph target points back to its owner, which lets functions that take only a target
    // find the vertex count and format.
    EXPECT_EQ(g->morphTargets[0].geometry, g);
    EXPECT_NE(g->morphTargets[0].positions, nullptr);
    EXPECT_NE(g->morphTargets[0].normals, nullptr);
    EXPECT_NE(g->prelit, nullptr);
    EXPECT_EQ(g->materials.count, 0);
    // New triangles name no material. They have to be given one before meshes can be built from a
    // geometry that has materials.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(g->triangles[i].material, triangleNoMaterial);
    geometryRelease(g);

    EXPECT_EQ(geometryCreate(-1, 0, 0), nullptr);
    EXPECT_EQ(geometryCreate(0, -1, 0), nullptr);
    // Negative counts return null without recording an error, unlike too many vertices below.
    // Callers cannot rely on an error being there after every null.
    EXPECT_EQ(takeError(), noError);
    EXPECT_EQ(geometryCreate(65536, 0, 0), nullptr);
    EXPECT_EQ(takeError(), (ErrorRecord{2, 6}));
    // 65535 is the largest vertex count accepted; one more was refused just above.
    Geometry* largest = geometryCreate(65535, 0, 0);
    EXPECT_NE(largest, nullptr);
    geometryRelease(largest);

    // Native keeps the counts and flags but allocates no vertex or triangle arrays, so code must
    // test the pointers and not the flags before it touches the data.
    Geometry* native = geometryCreate(100, 10, geometryNative | geometryPrelit | geometryTextured);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->triangles, nullptr);
    EXPECT_EQ(native->prelit, nullptr);
    EXPECT_EQ(native->texCoords[0], nullptr);
    EXPECT_EQ(native->morphTargets[0].positions, nullptr);
    geometryRelease(native);
    expectNothingLeft();
}

// New targets are added behind the old ones without moving their data.
TEST_F(Geometries, MorphTargetsKeepTheirData)
{
    Geometry* g = geometryCreate(2, 0, geometryNormals);
    g->morphTargets[0].positions[1] = Vector3{1.0f, 2.0f, 3.0f};
    g->morphTargets[0].normals[1] = Vector3{0.0f, 1.0f, 0.0f};
    g->morphTargets[0].sphere.radius = 5.0f;
    // Returns the index of the first new target: one existed, so the two new ones are 1 and 2. The
    // checks below fetch the pointers from the geometry again instead of keeping any from before
    // the call.
    EXPECT_EQ(geometryAddMorphTargets(g, 2), 1);
    ASSERT_EQ(g->morphTargetCount, 3);
    EXPECT_EQ(g->morphTargets[0].positions[1].y, 2.0f);
    EXPECT_EQ(g->morphTargets[0].normals[1].y, 1.0f);
    EXPECT_EQ(g->morphTargets[0].sphere.radius, 5.0f);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(g->morphTargets[i].geometry, g);
        EXPECT_EQ(g->morphTargets[i].sphere.radius, 0.0f);
        EXPECT_EQ(g->morphTargets[i].positions[1].x, 0.0f);
    }
    // Targets follow one another: positions then normals, target by target.
    EXPECT_EQ(g->morphTargets[0].normals, g->morphTargets[0].positions + 2);
    EXPECT_EQ(g->morphTargets[1].positions, g->morphTargets[0].normals + 2);
    // Target records and their data share one block, with the first positions right behind the
    // third record. This ties the place of the data to the number of targets.
    EXPECT_EQ(reinterpret_cast<char*>(g->morphTargets[0].positions), reinterpret_cast<char*>(g->morphTargets + 3));
    // A negative number is refused with -1, which cannot be mistaken for an index.
    EXPECT_EQ(geometryAddMorphTargets(g, -1), -1);
    // A failed allocation must leave the geometry as it was, with its three targets, so that it
    // can still be used and released.
    testMemory().failAfter = 0;
    EXPECT_EQ(geometryAddMorphTargets(g, 1), -1);
    testMemory().failAfter = -1;
    EXPECT_EQ(takeError().code, errorOutOfMemory);
    EXPECT_EQ(g->morphTargetCount, 3);
    geometryRelease(g);
    expectNothingLeft();
}

TEST_F(Geometries, BoundingSphere)
{
    Geometry* g = geometryCreate(1, 0, 0);
    g->morphTargets[0].positions[0] = Vector3{4.0f, 5.0f, 6.0f};
    BoundingSphere s;
    morphTargetComputeBoundingSphere(&g->morphTargets[0], &s);
    // A single point gives a radius of exactly 0, while the larger case below has a small margin
    // on top.
    EXPECT_EQ(s.radius, 0.0f);
    EXPECT_EQ(s.centre.x, 4.0f);
    geometryRelease(g);

    g = geometryCreate(3, 0, 0);
    Vector3* p = g->morphTargets[0].positions;
    p[0] = Vector3{-1.0f, 0.0f, 0.0f};
    p[1] = Vector3{3.0f, 0.0f, 0.0f};
    p[2] = Vector3{1.0f, 2.0f, 0.0f};
    morphTargetComputeBoundingSphere(&g->morphTargets[0], &s);
    // The box's middle (1, 1, 0); the farthest point is sqrt(5) away.
    EXPECT_EQ(s.centre.x, 1.0f);
    EXPECT_EQ(s.centre.y, 1.0f);
    // From (1, 1, 0) the points (-1, 0, 0) and (3, 0, 0) are both sqrt(2² + 1²) = sqrt(5) away,
    // about 2.236. The factor 1.001 widens that to about 2.238.
    EXPECT_NEAR(s.radius, std::sqrt(5.0f) * 1.001f, 1e-3f);
    // The radius may be too large but never too small, or points could fall outside the sphere
    // through rounding.
    EXPECT_GE(s.radius, std::sqrt(5.0f));
    geometryRelease(g);
}

TEST_F(Geometries, ReferenceCounts)
{
    Geometry* g = geometryCreate(3, 1, 0);
    geometryAddRef(g);
    // Two references are held, so this release only brings the count down to 1 and the geometry
    // may still be read on the next line.
    EXPECT_TRUE(geometryRelease(g));
    EXPECT_EQ(g->refCount, 1);
    EXPECT_EQ(liveCounts().geometries, 1);
    geometryRelease(g);
    expectNothingLeft();
}

// Begin ORs the lock bits and drops the meshes for polygon edits; end
// rebuilds them only when missing and leaves the lock bits to the pipeline.
TEST_F(Geometries, EditBracket)
{
    Geometry* g = read(stripGeometry(4, {{{0, 1, 2}, 0}, {{1, 3, 2}, 0}}));
    ASSERT_NE(g, nullptr) << describe(takeError());
    MeshHeader* built = g->meshes;
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->meshCount, 1);
    // Reading may leave lock bits set. Clearing them lets the exact comparisons below see only
    // what the edit brackets add.
    g->lockFlags = 0;

    // Texture coordinate sets have one lock bit each, so shifting the first set's bit by one names
    // the second set. Together with the position bit this makes 0x022.
    geometryBeginEdit(g, geometryLockPositions | (geometryLockTexCoords << 1));
    EXPECT_EQ(g->lockFlags, 0x022);
    EXPECT_EQ(g->meshes, built);
    EXPECT_EQ(geometryEndEdit(g), g);
    // No polygon edit took place, so the same header must still be there, not an equal one built
    // anew.
    EXPECT_EQ(g->meshes, built);

    geometryBeginEdit(g, geometryLockPolygons);
    // The polygon bit joins the earlier bits: 0x022 becomes 0x023, since ending the first edit did
    // not clear them. The built pointer is no longer valid from here on.
    EXPECT_EQ(g->lockFlags, 0x023);
    EXPECT_EQ(g->meshes, nullptr);
    g->triangles[1].material = 0;
    g->triangles[1].vertex[0] = 3;
    ASSERT_EQ(geometryEndEdit(g), g);
    ASSERT_NE(g->meshes, nullptr);
    // Two triangles with one material are rebuilt as a single list of 2 * 3 = 6 indices.
    EXPECT_EQ(meshHeaderMeshes(g->meshes)[0].indexCount, 6u);
    EXPECT_EQ(g->lockFlags, 0x023);

    // A triangle that names no material, or no vertex, cannot be built.
    geometryBeginEdit(g, geometryLockPolygons);
    g->triangles[0].material = triangleNoMaterial;
    EXPECT_EQ(geometryEndEdit(g), nullptr);
    EXPECT_EQ(takeError().code, errorBadValue);
    g->triangles[0].material = 0;
    // Four vertices allow 0 to 3, so 4 is the first bad value. The material is put back first, to
    // leave only one fault at a time.
    g->triangles[0].vertex[2] = 4;
    EXPECT_EQ(geometryEndEdit(g), nullptr);
    takeError();
    g->triangles[0].vertex[2] = 2;
    // After a refused end the triangles can be repaired and the edit ended again, with no new
    // begin in between.
    EXPECT_EQ(geometryEndEdit(g), g);

    geometryRelease(g);
    expectNothingLeft();
}

TEST_F(Geometries, WithoutMaterialsTheMeshesAreEmpty)
{
    // Its triangle names no material. With an empty material list that is not an error, and the
    // geometry gets the shared empty header.
    Geometry* g = geometryCreate(3, 1, 0);
    EXPECT_EQ(geometryEndEdit(g), g);
    EXPECT_EQ(g->meshes, &meshHeaderEmpty);
    geometryRelease(g);
}

// Transforming scales positions, renormalises normals and refits spheres.
TEST_F(Geometries, Transform)
{
    Geometry* g = read(stripGeometry(3, {{{0, 1, 2}, 0}}));
    ASSERT_NE(g, nullptr);
    // Cleared so that the comparison below sees only the bits the transform sets itself.
    g->lockFlags = 0;
    Matrix* m = matrixCreate();
    Vector3 scale{2.0f, 2.0f, 2.0f};
    matrixScale(m, &scale, matrixCombineReplace);
    ASSERT_EQ(geometryTransform(g, m), g);
    // The matrix is needed only during the call; the results are already in the vertex data.
    matrixDestroy(m);
    EXPECT_EQ(g->lockFlags, geometryLockPositions | geometryLockNormals);
    EXPECT_EQ(g->morphTargets[0].positions[2].x, 4.0f);
    // Scaling by 2 alone would make this normal 2 long, so a z of 1 shows that it was brought back
    // to unit length.
    EXPECT_NEAR(g->morphTargets[0].normals[2].z, 1.0f, 1e-3f);
    EXPECT_EQ(g->morphTargets[0].sphere.centre.x, 2.0f);
    EXPECT_NEAR(g->morphTargets[0].sphere.radius, std::sqrt(5.0f) * 1.001f, 2e-3f);
    geometryRelease(g);
}

// The writer's bytes, laid out by hand: a stored triangle is vertex 1,
// vertex 0, material, vertex 2.
TEST_F(Geometries, WriterLaysOutTheStruct)
{
    GeometryFields f;
    f.flags = geometryPrelit;
    f.vertexCount = 1;
    f.prelit = {9, 8, 7, 6};
    f.triangles = {{{0x11, 0x22, 0x33}, 0x44}};
    f.morphTargets.resize(1);
    f.morphTargets[0].positions = {1.5f, 0.0f, 0.0f};
    ChunkWriter w;
    assetwriter::geometryChunk(w, f);
    ChunkWriter expected;
    // The struct holds 16 bytes of counts and flags, 4 of prelit colour, 8 for the triangle, 24
    // for the target record and 12 for one position, 64 in all. After the flags come the triangle,
    // vertex and target counts.
    expected.header(1, 16 + 4 + 8 + 24 + 12).u32(geometryPrelit).i32(1).i32(1).i32(1);
    expected.u8(9).u8(8).u8(7).u8(6);
    expected.u16(0x22).u16(0x11).u16(0x44).u16(0x33);
    // The target record is the sphere's centre and radius, then two words that tell whether
    // positions and normals follow. Here only positions do.
    expected.f32(0).f32(0).f32(0).f32(0).u32(1).u32(0).f32(1.5f).f32(0).f32(0);
    const Bytes& got = w.data();
    // Checked before the slice is taken, because a shorter result would send the iterators past
    // its end.
    ASSERT_GE(got.size(), 12 + expected.size());
    // The first 12 bytes are the header of the enclosing geometry chunk; the expected bytes start
    // with the struct's own header.
    EXPECT_EQ(Bytes(got.begin() + 12, got.begin() + 12 + static_cast<long>(expected.size())), expected.data());
}

TEST_F(Geometries, ChunkRoundTrip)
{
    GeometryFields f;
    f.flags = geometryPrelit | geometryNormals | geometryLit | 0x020000;  // two sets
    f.vertexCount = 3;
    f.prelit = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    f.texCoords = {{0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f}, {9.0f, 8.0f, 7.0f, 6.0f, 5.0f, 4.0f}};
    f.triangles = {{{0, 1, 2}, 1}, {{2, 1, 0}, 0}};
    for (int t = 0; t < 2; ++t) {
        assetwriter::MorphTargetFields m;
        m.centre[0] = static_cast<float>(t);
        m.radius = 10.0f + static_cast<float>(t);
        for (int v = 0; v < 3; ++v) {
            // The x values differ by vertex and target, so mixed-up arrays would show: vertex 2 of
            // target 1 has 2 + 10 = 12.
            m.positions.insert(m.positions.end(), {static_cast<float>(v + 10 * t), 1.0f, 2.0f});
            m.normals.insert(m.normals.end(), {0.0f, 1.0f, 0.0f});
        }
        f.morphTargets.push_back(m);
    }
    f.materials = {material(1), material(2)};
    Geometry* g = read(f);
    ASSERT_NE(g, nullptr) << describe(takeError());
    // The set count given as 0x020000 comes back as the flag for two sets, by the same rule as in
    // geometryCreate.
    EXPECT_EQ(g->formatFlags, geometryPrelit | geometryNormals | geometryLit | geometryTextured2);
    EXPECT_EQ(g->texCoordSetCount, 2);
    EXPECT_EQ(g->prelit[2].alpha, 12);
    EXPECT_EQ(g->texCoords[0][1].v, 1.5f);
    EXPECT_EQ(g->texCoords[1][2].u, 5.0f);
    EXPECT_EQ(g->triangles[0].vertex[0], 0);
    EXPECT_EQ(g->triangles[0].vertex[2], 2);
    EXPECT_EQ(g->triangles[0].material, 1);
    EXPECT_EQ(g->triangles[1].vertex[0], 2);
    ASSERT_EQ(g->morphTargetCount, 2);
    // The stored radius is kept as it is. One computed from these positions, with x from 10 to 12,
    // would be about 1 and not 11.
    EXPECT_EQ(g->morphTargets[1].sphere.radius, 11.0f);
    EXPECT_EQ(g->morphTargets[1].positions[2].x, 12.0f);
    EXPECT_EQ(g->morphTargets[1].normals[2].y, 1.0f);
    EXPECT_EQ(g->materials.count, 2);
    ASSERT_NE(g->meshes, nullptr);
    // The chunk brings no bin meshes, so they are built from the triangles at the end of the read,
    // one for each of the two materials used.
    EXPECT_EQ(g->meshes->meshCount, 2);
    geometryRelease(g);
    expectNothingLeft();
}

// The bin-mesh extension supplies the meshes; the end of the read keeps them.
TEST_F(Geometries, MeshesFromTheExtension)
{
    GeometryFields f = stripGeometry(4, {{{0, 1, 2}, 0}, {{1, 3, 2}, 0}});
    assetwriter::BinMeshFields meshes;
    meshes.flags = 1;
    meshes.meshes = {{{0, 1, 2, 3}, 0, 0}};
    f.plugins.push_back(assetwriter::binMeshExtension(meshes));
    Geometry* g = read(f);
    ASSERT_NE(g, nullptr) << describe(takeError());
    EXPECT_EQ(g->meshes->flags, 1u);
    // Four indices show that the stored meshes were kept. Building from the two triangles would
    // have given six.
    EXPECT_EQ(g->meshes->totalIndices, 4u);
    geometryRelease(g);
}

TEST_F(Geometries, NativeReadsOnlyHeadTargetsAndLists)
{
    GeometryFields f;
    f.flags = geometryNative | geometryPrelit;
    // 500 vertices, 100 triangles and a prelit flag would need several thousand bytes of arrays;
    // the size check below shows that none are written.
    f.vertexCount = 500;
    f.triangles.resize(100);
    f.morphTargets.resize(1);
    f.morphTargets[0].radius = 3.0f;
    f.materials = {material()};
    assetwriter::BinMeshFields meshes;
    meshes.native = true;
    meshes.meshes = {{{}, 0, 300}};
    f.plugins.push_back(assetwriter::binMeshExtension(meshes));
    ChunkWriter w;
    // Offset 16 is the size field of the struct: 12 bytes of geometry header, then the struct's
    // 4-byte type.
    assetwriter::geometryChunk(w, f);
    // Head and one record: 16 + 24 bytes.
    EXPECT_EQ(read32(w.data(), 16), 40u);
    Geometry* g = read(w.data());
    ASSERT_NE(g, nullptr) << describe(takeError());
    EXPECT_EQ(g->triangles, nullptr);
    EXPECT_EQ(g->morphTargets[0].sphere.radius, 3.0f);
    EXPECT_EQ(g->meshes->totalIndices, 300u);
    geometryRelease(g);
    expectNothingLeft();
}

TEST_F(Geometries, MalformedChunksFailCleanly)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    auto chunk = [](const GeometryFields& f) {
        ChunkWriter w;
        assetwriter::geometryChunk(w, f);
        return w.data();
    };
    // Transform reads this same geometry without trouble, so each refusal of an altered copy comes
    // from the one thing changed in it.
    const GeometryFields good = stripGeometry(3, {{{0, 1, 2}, 0}});
    std::vector<Case> cases;
    {
        GeometryFields f = good;
        f.triangles[0].vertex[1] = 3;
        cases.push_back({"triangle names a missing vertex", chunk(f)});
    }
    {
        GeometryFields f = good;
        f.triangles[0].material = 1;
        cases.push_back({"triangle names a missing material", chunk(f)});
    }
    {
        GeometryFields f = good;
        // A geometry just created may have triangles without a material, but one read from a chunk
        // that has materials may not.
        f.triangles[0].material = 0xFFFF;
        cases.push_back({"triangle names no material", chunk(f)});
    }
    {
        GeometryFields f = good;
        f.flags &= ~geometryNormals;
        cases.push_back({"normals without the normals flag", chunk(f)});
    }
    {
        GeometryFields f = good;
        f.flags |= geometryNative;
        cases.push_back({"positions for a native geometry", chunk(f)});
    }
    {
        // Room for a thousand vertices in every one of 51 targets, from
        // records that hold positions for one.
        GeometryFields f = stripGeometry(1000, {{{0, 1, 2}, 0}}, 0x02);
        // The added targets bring no positions of their own. A thousand positions in each of 51
        // targets would come to 612000 bytes, so the reader must not allocate on the word of the
        // counts alone.
        f.morphTargets.resize(51);
        cases.push_back({"targets the struct holds no positions for", chunk(f)});
    }
    {
        Bytes b = chunk(good);
        // Offset 24 is the flags word, behind two 12-byte chunk headers. The triangle, vertex and
        // target counts follow at 28, 32 and 36.
        patch32(b, 24, 0x090000);  // nine texture coordinate sets
        cases.push_back({"nine texture coordinate sets", b});
    }
    {
        Bytes b = chunk(good);
        // Each triangle takes 8 bytes, so this count overflows a 32-bit size. It has to be held
        // against the bytes available without wrapping.
        patch32(b, 28, 0x7FFFFFFF);  // triangle count past the struct
        cases.push_back({"triangle count past the struct", b});
    }
    {
        Bytes b = chunk(good);
        patch32(b, 36, 50);  // morph targets past the struct
        cases.push_back({"morph targets past the struct", b});
    }
    {
        Bytes b = chunk(good);
        patch32(b, 32, 0x80000000u);
        cases.push_back({"negative vertex count", b});
    }
    {
        Bytes b = chunk(good);
        patch32(b, 32, 70000);
        cases.push_back({"too many vertices", b});
    }
    {
        Bytes b = chunk(good);
        // Offset 20 is the stamp in the struct's header, so the version is tested on the struct
        // itself and not only on the chunk around it.
        patch32(b, 20, assetwriter::packStamp(0x34000, 0));
        cases.push_back({"struct version too old", b});
    }
    {
        Bytes b = chunk(good);
        b.resize(b.size() - 30);
        cases.push_back({"truncated", b});
    }
    {
        Bytes b = chunk(good);
        std::size_t list = findChunk(b, assetwriter::typeMaterialList);
        // Cut exactly where the list begins, so the struct is complete and the read fails only
        // after the geometry has been filled in.
        b.resize(list);
        cases.push_back({"no material list", b});
    }
    {
        GeometryFields f = good;
        assetwriter::BinMeshFields meshes;
        // The triangles are sound here; it is the extension that names vertex 9 of 3. The failure
        // comes late in the read, when geometry and materials already exist and must be freed.
        meshes.meshes = {{{0, 1, 9}, 0, 0}};
        f.plugins.push_back(assetwriter::binMeshExtension(meshes));
        cases.push_back({"bin meshes name a missing vertex", chunk(f)});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.bytes), nullptr) << c.name;
        EXPECT_NE(takeError(), noError) << c.name;
        // Checked after each case, so that a leak is reported under the name of the chunk that
        // caused it.
        expectNothingLeft(c.name);
    }
}

// A geometry without vertices reads no arrays, but its triangles would
// name vertices that are not there: with materials to build meshes from it
// is refused.
TEST_F(Geometries, NoVerticesReadsNoArrays)
{
    GeometryFields f;
    f.flags = geometryPrelit | geometryTextured;
    f.vertexCount = 0;
    f.triangles.resize(2);
    f.morphTargets.resize(1);
    f.morphTargets[0].radius = 7.0f;
    ChunkWriter w;
    assetwriter::geometryChunk(w, f);
    // Only the head and one target record are written: with no vertices, neither the flagged
    // arrays nor the two triangles take any room.
    EXPECT_EQ(read32(w.data(), 16), 16u + 24);
    Geometry* g = read(w.data());
    EXPECT_EQ(g, nullptr);
    takeError();
    // Without triangles nothing names a missing vertex, and the same empty geometry is accepted
    // with its stored radius.
    f.triangles.clear();
    g = read(f);
    ASSERT_NE(g, nullptr) << describe(takeError());
    EXPECT_EQ(g->morphTargets[0].sphere.radius, 7.0f);
    geometryRelease(g);
    expectNothingLeft();
}

TEST_F(Geometries, VisitMaterialsStopsOnNull)
{
    Geometry* g = read(stripGeometry(3, {{{0, 1, 2}, 0}}, 0x12, 3));
    ASSERT_NE(g, nullptr);
    int seen = 0;
    geometryVisitMaterials(g, [](Material* m, void* d) -> Material* {
        // The counter is raised before the test, so the second visit sets it to 2 and ends the
        // walk. It travels through the data pointer because a lambda passed as a plain function
        // pointer cannot capture.
        return ++*static_cast<int*>(d) == 2 ? nullptr : m;
    }, &seen);
    EXPECT_EQ(seen, 2);
    geometryRelease(g);
}

}  // namespace
