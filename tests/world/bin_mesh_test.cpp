// Bin meshes: the builder, the list builder's runs and pass order, and the
// 0x50E extension body.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/world/bin_mesh.h"
#include "engine/world/material.h"
#include "world_test_support.h"

namespace {

using assetwriter::BinMeshFields;

// Checks the bin mesh code at three levels: the builder that collects triangles, the header built
// from them, and the stream form of that header. The fixture owns one material list, which the
// tests fill with makeMaterials before they build or read, because meshes refer to materials by
// pointer and the stream refers to them by position in that list. Built headers are compared with
// orders worked out by hand or by a slow reference routine. Stream tests go from described fields
// to payload bytes, through read, and in the round trips back through write. Headers, builders and
// loose materials are freed by the test that made them, while the list is left to TearDown.
class BinMeshes : public WorldTest {
protected:
    void TearDown() override
    {
        // Runs after tests that never filled the list too, so the list has to start out zeroed,
        // which its initialiser below sees to.
        materialListDeinitialise(&list);
    }

    // A list of n materials, the given alphas (255 when not given).
    void makeMaterials(int n, std::vector<std::uint8_t> alphas = {})
    {
        materialListInitialise(&list);
        for (int i = 0; i < n; ++i) {
            Material* m = materialCreate();
            // Alphas beyond the given ones fall back to 255, so makeMaterials(3, {255, 128}) would
            // make the third material opaque.
            m->colour.alpha = i < static_cast<int>(alphas.size()) ? alphas[i] : 255;
            materialListAppendMaterial(&list, m);
            // Drops the creator's reference. The tests go on using list.materials afterwards, so
            // from here the list's own reference is what keeps the material alive.
            materialRelease(m);
        }
    }

    MeshHeader* read(const Bytes& payload, std::uint32_t vertices, bool native = false)
    {
        MemoryReader in(payload);
        // The list turns stored material numbers into pointers, and the vertex count is the bound
        // that stored indices are checked against. The reader gets the whole payload size as the
        // length of the body.
        return binMeshStreamRead(in.get(), static_cast<std::int32_t>(payload.size()), &list, vertices, native);
    }

    Bytes write(const MeshHeader* header, bool native = false)
    {
        MemoryWriter out;
        // A fatal assertion cannot be used in a function that returns a value, so a failed write
        // is only recorded here and the bytes are still handed back.
        EXPECT_NE(binMeshStreamWrite(out.get(), header, &list, native), nullptr);
        return out.finish();
    }

    MaterialList list{};
};

TEST_F(BinMeshes, BuilderGrowsOneEntryAtATime)
{
    MeshBuilder* b = meshBuilderCreate(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->entries, nullptr);
    for (std::uint16_t i = 0; i < 1000; ++i) {
        // The largest index is 999 + 2 = 1001, so none of the casts to 16 bits loses anything.
        ASSERT_NE(meshBuilderAddTriangle(b, nullptr, i, static_cast<std::uint16_t>(i + 1),
                                         static_cast<std::uint16_t>(i + 2), i, 0, 0, 0), nullptr);
        // Starting from capacity 0, each add makes room for exactly one more entry: 1 after the
        // first triangle, 1000 after the last.
        ASSERT_EQ(b->capacity, i + 1u);
    }
    // Looks at all entries again once growth is over, since an entry lost while the array grew
    // would not show up in the capacity.
    for (std::uint16_t i = 0; i < 1000; ++i)
        ASSERT_EQ(b->entries[i].vertex[0], i);
    meshBuilderDestroy(b);

    // With failAfter at 0 the next allocation fails, and -1 switches the failure off again. It is
    // reset before the remaining checks so that they run with working memory.
    testMemory().failAfter = 0;
    EXPECT_EQ(meshBuilderCreate(4), nullptr);
    testMemory().failAfter = -1;
    EXPECT_EQ(takeError().code, errorOutOfMemory);
    expectNothingLeft();
}

TEST_F(BinMeshes, EmptyHeaderIsShared)
{
    MeshBuilder* b = meshBuilderCreate(0);
    // A builder without triangles gives the address of one static header rather than a new
    // allocation, whether or not strips are asked for. Callers can therefore compare against that
    // address.
    EXPECT_EQ(meshBuild(b, false), &meshHeaderEmpty);
    EXPECT_EQ(meshBuild(b, true), &meshHeaderEmpty);
    meshBuilderDestroy(b);
    // Destroying the shared header has to succeed and leave it usable, so that owners can destroy
    // whatever header they hold without a special case.
    EXPECT_TRUE(meshHeaderDestroy(&meshHeaderEmpty));
    EXPECT_EQ(meshHeaderEmpty.meshCount, 0);
}

TEST_F(BinMeshes, IndexRange)
{
    const std::uint16_t indices[] = {305, 300, 310, 302};
    std::uint32_t count, minimum;
    meshIndexRange(indices, 4, &count, &minimum);
    // The count spans the range with both ends included: 310 - 300 + 1 = 11, although only four
    // indices are given and they are not sorted.
    EXPECT_EQ(count, 11u);
    EXPECT_EQ(minimum, 300u);
    // No indices gives 0 for both results, so a caller does not have to test for an empty run
    // first.
    meshIndexRange(indices, 0, &count, &minimum);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(minimum, 0u);
}

// One mesh per material; opaque materials before see-through ones, then by
// material index; every triangle kept with its winding.
TEST_F(BinMeshes, ListBuilderMakesOneRunPerMaterial)
{
    // Material 1 is see-through with alpha 128, so the expected mesh order is 0, 2, 1 rather than
    // plain index order.
    makeMaterials(3, {255, 128, 255});
    MeshBuilder* b = meshBuilderCreate(0);
    struct Tri {
        std::uint16_t v[3];
        int material;
    };
    // The materials are interleaved on purpose. Material 0 gets (2 1 3) and (6 7 8), material 1
    // gets (0 1 2) and (3 4 5), and material 2 gets only (4 5 6).
    const Tri tris[] = {{{0, 1, 2}, 1}, {{2, 1, 3}, 0}, {{4, 5, 6}, 2}, {{3, 4, 5}, 1}, {{6, 7, 8}, 0}};
    for (const Tri& t : tris)
        meshBuilderAddTriangle(b, list.materials[t.material], t.v[0], t.v[1], t.v[2],
                               static_cast<std::uint16_t>(t.material), 0, 0, 0);
    MeshHeader* h = meshBuild(b, false);
    // The builder goes away before the header is looked at, so the header must not point into the
    // builder's entries.
    meshBuilderDestroy(b);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->flags, 0u);
    EXPECT_EQ(h->totalIndices, 15u);
    ASSERT_EQ(h->meshCount, 3);
    const Mesh* m = meshHeaderMeshes(h);
    EXPECT_EQ(m[0].material, list.materials[0]);
    EXPECT_EQ(m[1].material, list.materials[2]);
    EXPECT_EQ(m[2].material, list.materials[1]);  // see-through last
    EXPECT_EQ(m[0].indexCount, 6u);
    EXPECT_EQ(m[1].indexCount, 3u);
    EXPECT_EQ(m[2].indexCount, 6u);
    // Mesh records and indices lie in one block: the first run starts right behind the third
    // record, and each run follows the one before it without a gap.
    EXPECT_EQ(m[0].indices, reinterpret_cast<const std::uint16_t*>(m + 3));
    EXPECT_EQ(m[1].indices, m[0].indices + 6);
    const std::vector<std::uint16_t> first(m[0].indices, m[0].indices + 6);
    EXPECT_EQ(first, (std::vector<std::uint16_t>{2, 1, 3, 6, 7, 8}));
    // (0 1 2) and (3 4 5) share no vertex: both are in the first pass.
    const std::vector<std::uint16_t> third(m[2].indices, m[2].indices + 6);
    EXPECT_EQ(third, (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));

    std::uint16_t serial = h->serial;
    MeshBuilder* again = meshBuilderCreate(1);
    meshBuilderAddTriangle(again, list.materials[0], 0, 1, 2, 0, 0, 0, 0);
    MeshHeader* h2 = meshBuild(again, true);  // no strip builder installed: lists
    meshBuilderDestroy(again);
    EXPECT_EQ(h2->flags, 0u);
    // Both sides are cut to 16 bits because serial + 1 is computed as an int. After 65535 the sum
    // would be 65536, while a 16-bit serial wraps to 0.
    EXPECT_EQ(static_cast<std::uint16_t>(h2->serial), static_cast<std::uint16_t>(serial + 1));
    meshHeaderDestroy(h);
    meshHeaderDestroy(h2);
}

TEST_F(BinMeshes, ForAllMeshesVisitsInOrderUntilNull)
{
    // All three materials are opaque, so the mesh order is the material order and mesh i belongs
    // to material i.
    makeMaterials(3);
    MeshBuilder* b = meshBuilderCreate(0);
    for (int i = 0; i < 3; ++i)
        meshBuilderAddTriangle(b, list.materials[i], 0, 1, 2, static_cast<std::uint16_t>(i), 0, 0, 0);
    MeshHeader* h = meshBuild(b, false);
    meshBuilderDestroy(b);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->meshCount, 3);
    struct Visit {
        MeshHeader* header;
        std::size_t stopAt;  // the visit that returns null; past the end: none
        std::vector<const Mesh*> seen;
        bool headerPassed = true;
    };
    // Stops at the first, middle and last mesh. The value 9 is never reached, so that round covers
    // a walk in which the callback never returns null.
    for (std::size_t stopAt : {0u, 1u, 2u, 9u}) {
        SCOPED_TRACE(stopAt);
        Visit visit{h, stopAt, {}};
        // The walk returns the header even when the callback ends it early, so the return value
        // does not tell the caller whether all meshes were visited.
        EXPECT_EQ(meshHeaderForAllMeshes(
                      h,
                      [](Mesh* mesh, MeshHeader* header, void* data) -> Mesh* {
                          auto* v = static_cast<Visit*>(data);
                          v->headerPassed = v->headerPassed && header == v->header;
                          v->seen.push_back(mesh);
                          // The mesh is recorded before the test, so size - 1 is the zero-based
                          // number of this visit, and the mesh that stops the walk still counts as
                          // seen.
                          return v->seen.size() - 1 == v->stopAt ? nullptr : mesh;
                      },
                      &visit),
                  h);
        const Mesh* meshes = meshHeaderMeshes(h);
        std::vector<const Mesh*> expected;
        // The stopping visit is included, hence the + 1: stopAt 0 expects one mesh, stopAt 1
        // expects two, and 9 is capped at the three that exist.
        for (std::size_t i = 0; i < std::min<std::size_t>(stopAt + 1, 3); ++i)
            expected.push_back(meshes + i);
        EXPECT_EQ(visit.seen, expected);
        EXPECT_TRUE(visit.headerPassed);
    }
    meshHeaderDestroy(h);
}

// A texture whose raster has an alpha format makes its material see-through.
TEST_F(BinMeshes, AlphaRastersSortLast)
{
    makeMaterials(2);
    // Both materials keep colour alpha 255, so the alpha channel of this raster format is the one
    // thing that can move material 0 behind material 1.
    Raster* raster = rasterCreate(4, 4, 32, reRASTERTYPETEXTURE | reRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    Texture* texture = textureCreate(raster);
    materialSetTexture(list.materials[0], texture);
    // The material still needs the texture when the meshes are built. Only the test's own
    // reference is given up here.
    textureRelease(texture);
    MeshBuilder* b = meshBuilderCreate(2);
    meshBuilderAddTriangle(b, list.materials[0], 0, 1, 2, 0, 0, 0, 0);
    meshBuilderAddTriangle(b, list.materials[1], 0, 1, 2, 1, 0, 0, 0);
    MeshHeader* h = meshBuild(b, false);
    meshBuilderDestroy(b);
    ASSERT_EQ(h->meshCount, 2);
    EXPECT_EQ(meshHeaderMeshes(h)[0].material, list.materials[1]);
    EXPECT_EQ(meshHeaderMeshes(h)[1].material, list.materials[0]);
    meshHeaderDestroy(h);
}

// The pass order: each pass takes, in order, the triangles left that share
// no vertex with one taken earlier in the same pass.
std::vector<std::uint16_t> naivePassOrder(const std::vector<std::uint16_t>& in)
{
    std::size_t n = in.size() / 3;
    std::vector<bool> placed(n, false);
    std::vector<std::uint16_t> out;
    std::size_t left = n;
    // Ends because the first triangle left over in a pass meets no used vertex and is always
    // taken. For (0 1 2), (2 1 3), (4 5 6) the first pass takes the first and third and the second
    // pass takes (2 1 3), giving 0 1 2 4 5 6 2 1 3.
    while (left > 0) {
        // Cleared for each pass, as vertices block one another only within a pass. The size covers
        // every 16-bit index, so no lookup needs a range check.
        std::vector<bool> used(65536, false);
        for (std::size_t t = 0; t < n; ++t) {
            if (placed[t])
                continue;
            const std::uint16_t* v = &in[3 * t];
            if (used[v[0]] || used[v[1]] || used[v[2]])
                continue;
            placed[t] = true;
            --left;
            out.insert(out.end(), v, v + 3);
            // Marked only after all three were tested, so a triangle that repeats a vertex, such
            // as (5 5 2), does not block itself and keep the loop from ending.
            used[v[0]] = used[v[1]] = used[v[2]] = true;
        }
    }
    return out;
}

TEST_F(BinMeshes, PassOrderMatchesRepeatedPasses)
{
    makeMaterials(1);
    // The fixed seed gives the same triangles on every run, so a round number in a failure message
    // is enough to reproduce it.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        // Between 3 and 32 vertices for up to 120 triangles makes shared vertices common and many
        // passes necessary. Indices are drawn independently, so a triangle may also repeat a
        // vertex.
        int vertices = 3 + static_cast<int>(random() % 30);
        int triangles = 1 + static_cast<int>(random() % 120);
        std::vector<std::uint16_t> indices;
        for (int i = 0; i < 3 * triangles; ++i)
            indices.push_back(static_cast<std::uint16_t>(random() % static_cast<unsigned>(vertices)));
        MeshBuilder* b = meshBuilderCreate(0);
        for (int t = 0; t < triangles; ++t)
            meshBuilderAddTriangle(b, list.materials[0], indices[3 * t], indices[3 * t + 1], indices[3 * t + 2], 0, 0,
                                   0, 0);
        MeshHeader* h = meshBuild(b, false);
        meshBuilderDestroy(b);
        ASSERT_NE(h, nullptr);
        const Mesh* m = meshHeaderMeshes(h);
        std::vector<std::uint16_t> got(m[0].indices, m[0].indices + m[0].indexCount);
        EXPECT_EQ(got, naivePassOrder(indices)) << "round " << round;
        meshHeaderDestroy(h);
    }
}

// A fan of many triangles around one vertex takes one pass per triangle;
// the order still comes out in one walk.
TEST_F(BinMeshes, FanAroundOneVertex)
{
    makeMaterials(1);
    // Every triangle holds vertex 0, so no two fit in one pass and the output order equals the
    // input order. The result is checked directly, since naivePassOrder would make 20000 passes
    // over 20000 triangles, 400 million visits.
    const std::uint16_t n = 20000;
    MeshBuilder* b = meshBuilderCreate(n);
    for (std::uint16_t i = 0; i < n; ++i)
        meshBuilderAddTriangle(b, list.materials[0], 0, static_cast<std::uint16_t>(i + 1),
                               static_cast<std::uint16_t>(i + 2), 0, 0, 0, 0);
    MeshHeader* h = meshBuild(b, false);
    meshBuilderDestroy(b);
    ASSERT_NE(h, nullptr);
    const Mesh* m = meshHeaderMeshes(h);
    ASSERT_EQ(m[0].indexCount, 3u * n);
    for (std::uint16_t i = 0; i < n; ++i)
        ASSERT_EQ(m[0].indices[3 * i + 1], i + 1);
    meshHeaderDestroy(h);
}

TEST_F(BinMeshes, StreamRoundTrip)
{
    makeMaterials(2);
    BinMeshFields f;
    f.flags = 1;
    // The first mesh names material 1 and the second material 0. Reading must keep this stored
    // order and not sort by material as the list builder does.
    f.meshes = {{{0, 1, 2, 3}, 1, 0}, {{4, 5, 6}, 0, 0}};
    Bytes payload = assetwriter::binMeshExtension(f).payload;
    // A head of 12 bytes, 8 for each of the two meshes and 4 for each of the seven indices make
    // 56.
    ASSERT_EQ(payload.size(), 12u + 8 * 2 + 4 * 7);
    // Seven vertices is the smallest count that admits the highest index, 6.
    MeshHeader* h = read(payload, 7);
    ASSERT_NE(h, nullptr) << describe(takeError());
    EXPECT_EQ(h->flags, 1u);
    EXPECT_EQ(h->meshCount, 2);
    EXPECT_EQ(h->totalIndices, 7u);
    const Mesh* m = meshHeaderMeshes(h);
    EXPECT_EQ(m[0].material, list.materials[1]);
    EXPECT_EQ(m[1].material, list.materials[0]);
    EXPECT_EQ(std::vector<std::uint16_t>(m[1].indices, m[1].indices + 3), (std::vector<std::uint16_t>{4, 5, 6}));
    EXPECT_EQ(binMeshStreamSize(h, false), static_cast<std::int32_t>(payload.size()));
    EXPECT_EQ(write(h), payload);
    meshHeaderDestroy(h);
}

// A native owner keeps no indices: 12 + 8m bytes.
TEST_F(BinMeshes, NativeHeaderHasNoIndices)
{
    makeMaterials(1);
    BinMeshFields f;
    f.native = true;
    // The index lists are empty and the last field gives the counts, 30 and 12, that the mesh
    // records carry in their place.
    f.meshes = {{{}, 0, 30}, {{}, 0, 12}};
    Bytes payload = assetwriter::binMeshExtension(f).payload;
    ASSERT_EQ(payload.size(), 12u + 16);
    // A vertex count of 0 does no harm here, because a native body has no indices to check against
    // it.
    MeshHeader* h = read(payload, 0, true);
    ASSERT_NE(h, nullptr) << describe(takeError());
    EXPECT_EQ(meshHeaderMeshes(h)[0].indexCount, 30u);
    EXPECT_EQ(meshHeaderMeshes(h)[0].indices, nullptr);
    EXPECT_EQ(binMeshStreamSize(h, true), 28);
    EXPECT_EQ(write(h, true), payload);
    meshHeaderDestroy(h);
}

// A mesh whose material is not in the list is written with index 0.
TEST_F(BinMeshes, UnknownMaterialWritesIndexZero)
{
    makeMaterials(2);
    Material* stranger = materialCreate();
    MeshBuilder* b = meshBuilderCreate(1);
    meshBuilderAddTriangle(b, stranger, 0, 1, 2, 0, 0, 0, 0);
    MeshHeader* h = meshBuild(b, false);
    meshBuilderDestroy(b);
    Bytes bytes = write(h);
    // Offset 16 is the first mesh's material number: 12 bytes of head, then the 4-byte index count
    // of that mesh.
    EXPECT_EQ(read32(bytes, 16), 0u);
    // The header goes first, as its mesh refers to the stranger and no list holds that material.
    meshHeaderDestroy(h);
    materialRelease(stranger);
}

// Index values above 65535 keep their low 16 bits, which must then name a
// vertex of the owner.
TEST_F(BinMeshes, WideIndicesKeepLowBits)
{
    makeMaterials(1);
    BinMeshFields f;
    // Cut to 16 bits, 0x10002 becomes 2 and 0x20000 becomes 0. All three then lie below the vertex
    // count of 3, so the body is accepted.
    f.meshes = {{{0x10002, 1, 0x20000}, 0, 0}};
    MeshHeader* h = read(assetwriter::binMeshExtension(f).payload, 3);
    ASSERT_NE(h, nullptr);
    const Mesh* m = meshHeaderMeshes(h);
    EXPECT_EQ(std::vector<std::uint16_t>(m[0].indices, m[0].indices + 3), (std::vector<std::uint16_t>{2, 1, 0}));
    meshHeaderDestroy(h);
}

TEST_F(BinMeshes, MalformedBodiesAreRefused)
{
    makeMaterials(2);
    auto body = [](std::vector<BinMeshFields::MeshFields> meshes) {
        BinMeshFields f;
        f.meshes = std::move(meshes);
        return assetwriter::binMeshExtension(f).payload;
    };
    struct Case {
        const char* name;
        Bytes payload;
        std::uint32_t vertices;
    };
    std::vector<Case> cases;
    {
        Bytes b = body({{{0, 1, 2}, 0, 0}, {{0, 1, 2}, 1, 0}});
        patch32(b, 8, 4);  // the meshes hold more than the total
        cases.push_back({"index counts beyond the total", b, 3});
    }
    {
        Bytes b = body({{{0, 1, 2}, 0, 0}});
        // The total says four indices while the one mesh has three. The four bytes added next make
        // the body as long as that total calls for, so the length alone does not give the mismatch
        // away.
        patch32(b, 8, 4);
        b.insert(b.end(), 4, 0);
        cases.push_back({"total beyond the index counts", b, 3});
    }
    cases.push_back({"material index past the list", body({{{0, 1, 2}, 2, 0}}), 3});
    cases.push_back({"negative material index", body({{{0, 1, 2}, -1, 0}}), 3});
    cases.push_back({"index past the vertices", body({{{0, 1, 3}, 0, 0}}), 3});
    {
        Bytes b = body({{{0, 1, 2}, 0, 0}});
        // The mesh count sits at offset 4, and 0x10000 is the first value that does not fit in 16
        // bits. Cut down, it would read as no meshes at all.
        patch32(b, 4, 0x10000);
        cases.push_back({"more meshes than a header holds", b, 3});
    }
    {
        Bytes b = body({{{0, 1, 2}, 0, 0}});
        b.resize(b.size() - 4);
        cases.push_back({"truncated", b, 3});
    }
    cases.push_back({"shorter than the head", Bytes(8, 0), 3});
    {
        Bytes b = body({{{0, 1, 2}, 0, 0}});
        // Mesh count and total agree here, so comparing them finds nothing. Four bytes per index
        // would overflow 32 bits, so the size has to be checked without wrapping.
        patch32(b, 12, 0xFFFFFFF0u);
        patch32(b, 8, 0xFFFFFFF0u);
        cases.push_back({"huge counts", b, 3});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.payload, c.vertices), nullptr) << c.name;
        EXPECT_NE(takeError(), noError) << c.name;
    }
    // The list is emptied early because its materials would otherwise count as left over. TearDown
    // then deinitialises it a second time, which it must tolerate.
    materialListDeinitialise(&list);
    expectNothingLeft();
}

}  // namespace
