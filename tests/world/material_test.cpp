// Materials and material lists: chunk reading, sharing between slots,
// reference counts, growth and malformed lists.
#include <gtest/gtest.h>

#include "engine/core/texture.h"
#include "engine/world/material.h"
#include "engine/world/rights.h"
#include "world_test_support.h"

namespace {

using assetwriter::ChunkWriter;
using assetwriter::MaterialFields;
using assetwriter::MaterialSlot;

// Materials and lists are written with assetwriter, sometimes patched byte by byte, and read back
// through the stream readers. Reference counts are checked along the way, because a material can
// sit in several slots of a list and each slot holds a reference of its own.
class Materials : public WorldTest {
protected:
    // The caller supplies the list and must deinitialise it after a successful read. The lambda
    // carries it along, since readChunk hands its reader only the stream.
    MaterialList* readList(const Bytes& bytes, MaterialList* list)
    {
        return readChunk(bytes, assetwriter::typeMaterialList,
                         [&](Stream* s) { return materialListStreamRead(s, list); });
    }
};

TEST_F(Materials, ReadsColourAndCoefficients)
{
    MaterialFields m;
    // Four different values, so that channels read in the wrong order show up.
    m.colour[0] = 10;
    m.colour[1] = 20;
    m.colour[2] = 30;
    m.colour[3] = 40;
    m.surface[0] = 0.25f;
    m.surface[1] = 0.5f;
    m.surface[2] = 0.75f;
    ChunkWriter w;
    assetwriter::materialChunk(w, m);
    Material* material = readChunk(w.data(), assetwriter::typeMaterial, materialStreamRead);
    ASSERT_NE(material, nullptr) << describe(takeError());
    EXPECT_EQ(material->colour.red, 10);
    EXPECT_EQ(material->colour.green, 20);
    EXPECT_EQ(material->colour.blue, 30);
    EXPECT_EQ(material->colour.alpha, 40);
    EXPECT_EQ(material->surface[0], 0.25f);
    EXPECT_EQ(material->surface[1], 0.5f);
    EXPECT_EQ(material->surface[2], 0.75f);
    EXPECT_EQ(material->texture, nullptr);
    EXPECT_EQ(material->pipeline, nullptr);
    // The single reference belongs to the caller, and materialRelease below frees the material.
    EXPECT_EQ(material->refCount, 1);
    materialRelease(material);
    expectNothingLeft();
}

// A shorter struct leaves the missing fields 0; a longer one is refused.
TEST_F(Materials, StructBodyLength)
{
    struct Case {
        std::uint32_t length;
        bool reads;
        float coefficient;
    };
    // The coefficients take bytes 16 to 27 of the struct. A length of 20 holds only the first, so
    // surface[2] stays 0; 28 holds all three; 32 is one word too many and is refused.
    const Case cases[] = {{16, true, 0.0f}, {20, true, 0.0f}, {28, true, 0.5f}, {32, false, 0.0f}};
    for (const Case& c : cases) {
        ChunkWriter w;
        w.begin(assetwriter::typeMaterial).begin(assetwriter::typeStruct);
        // Eight words, 32 bytes, of which the cases keep a part. The colour is stored low byte
        // first, so the top byte of 0xFF0000FF is the alpha.
        w.u32(0).u32(0xFF0000FF).u32(0).u32(0).f32(0.5f).f32(0.5f).f32(0.5f).u32(7);
        w.end();
        w.extensionChunk({}).end();
        Bytes bytes = w.data();
        // Cut the struct to the case's length, fixing both headers.
        std::size_t cut = 28 + 4 - c.length;
        // The struct body starts at 24, after two headers of 12 bytes. For length 16 the cut is
        // 16, and bytes 40 to 55 go.
        bytes.erase(bytes.begin() + 24 + c.length, bytes.begin() + 24 + c.length + static_cast<long>(cut));
        // The size field is the second word of a header: at 4 for the material chunk, and at 12 +
        // 4 = 16 for the struct inside it. The outer size shrinks by the cut because it includes
        // the struct.
        patch32(bytes, 4, read32(bytes, 4) - static_cast<std::uint32_t>(cut));
        patch32(bytes, 16, c.length);
        Material* material = readChunk(bytes, assetwriter::typeMaterial, materialStreamRead);
        EXPECT_EQ(material != nullptr, c.reads) << c.length;
        if (material) {
            EXPECT_EQ(material->surface[2], c.coefficient) << c.length;
            // The colour ends at byte 8, so even the shortest case still holds it.
            EXPECT_EQ(material->colour.alpha, 0xFF) << c.length;
            materialRelease(material);
        } else {
            EXPECT_EQ(takeError().code, errorReadFailed);
        }
    }
    expectNothingLeft();
}

// Entries -1, -1, 0: two material chunks, the first in slots 0 and 2.
TEST_F(Materials, ListSharesAnEarlierSlot)
{
    ChunkWriter w;
    assetwriter::materialListChunk(w, {material(1), material(2), reuse(0)});
    MaterialList list;
    ASSERT_NE(readList(w.data(), &list), nullptr) << describe(takeError());
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.capacity, 3);
    EXPECT_EQ(list.materials[0], list.materials[2]);
    EXPECT_NE(list.materials[0], list.materials[1]);
    EXPECT_EQ(list.materials[0]->refCount, 2);
    EXPECT_EQ(list.materials[1]->refCount, 1);
    EXPECT_EQ(liveCounts().materials, 2);
    // The material sits in slots 0 and 2, and the search answers with the higher one.
    EXPECT_EQ(materialListFindMaterialIndex(&list, list.materials[0]), 2);
    EXPECT_EQ(materialListFindMaterialIndex(&list, nullptr), -1);
    EXPECT_EQ(materialListGetMaterial(&list, 3), nullptr);
    EXPECT_EQ(materialListGetMaterial(&list, -1), nullptr);

    // Releasing one slot's reference leaves the shared material alive.
    Material* shared = list.materials[0];
    // Takes the count from 2 to 1. It is put back by hand below, because the list still has two
    // slots naming this material and gives up a reference for each when it is deinitialised.
    materialRelease(shared);
    EXPECT_EQ(liveCounts().materials, 2);
    ++shared->refCount;
    materialListDeinitialise(&list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.materials, nullptr);
    expectNothingLeft();
}

TEST_F(Materials, EmptyListReadsNothingMore)
{
    ChunkWriter w;
    assetwriter::materialListChunk(w, {});
    // A word after the list's chunk; the reader must stop in front of it, which the position check
    // at the end confirms.
    w.u32(0xDEADBEEF);
    MaterialList list;
    // The stream is driven by hand here, since readChunk returns only the object and not where the
    // reading stopped.
    MemoryReader in(w.data());
    ASSERT_TRUE(streamSeekChunk(in.get(), assetwriter::typeMaterialList, nullptr, nullptr));
    ASSERT_NE(materialListStreamRead(in.get(), &list), nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);
    EXPECT_EQ(list.materials, nullptr);
    EXPECT_EQ(in.position(), w.size() - 4);
}

TEST_F(Materials, AppendGrowsByTwenty)
{
    Material* m = materialCreate();
    ASSERT_NE(m, nullptr);
    MaterialList list;
    materialListInitialise(&list);
    // The same material goes in again and again; the list does not merge duplicates, and each
    // append takes another reference.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(materialListAppendMaterial(&list, m), i);
    EXPECT_EQ(list.capacity, 20);
    EXPECT_EQ(materialListAppendMaterial(&list, m), 20);
    EXPECT_EQ(list.capacity, 40);
    // 21 slots and the reference from materialCreate.
    EXPECT_EQ(m->refCount, 22);

    // Out of memory leaves the list as it was.
    for (int i = 21; i < 40; ++i)
        materialListAppendMaterial(&list, m);
    // The list is now full at 40, so the next append has to grow it, and with failAfter at 0 that
    // allocation fails. Setting it to -1 afterwards lets allocations succeed again.
    testMemory().failAfter = 0;
    EXPECT_EQ(materialListAppendMaterial(&list, m), -1);
    testMemory().failAfter = -1;
    EXPECT_EQ(takeError().code, errorOutOfMemory);
    EXPECT_EQ(list.count, 40);
    // 40 slots and the test's own reference: the failed append took none.
    EXPECT_EQ(m->refCount, 41);
    materialListDeinitialise(&list);
    // The list gave back its 40 references, so this drops the last one and frees the material.
    materialRelease(m);
    expectNothingLeft();
}

// Bad lists release every material read so far and leave the list empty.
TEST_F(Materials, MalformedListsFailCleanly)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Returns the encoded bytes, so that a case can patch or cut them before they are read.
    auto list = [](std::vector<MaterialSlot> slots) {
        ChunkWriter w;
        assetwriter::materialListChunk(w, slots);
        return w.data();
    };
    std::vector<Case> cases;
    cases.push_back({"entry names a later slot", list({material(), reuse(1), material()})});
    cases.push_back({"entry names its own slot", list({material(), reuse(1)})});
    {
        Bytes b = list({material(), material()});
        // Offset 24 is the first word of the list's struct, after two headers of 12 bytes, and
        // holds the count.
        patch32(b, 24, 0x80000000u);  // negative count
        cases.push_back({"negative count", b});
    }
    {
        Bytes b = list({material(), material()});
        // The struct has room for two entries, so a third would be read from past its end.
        patch32(b, 24, 3);  // more entries than the struct holds
        cases.push_back({"count beyond the struct", b});
    }
    {
        Bytes b = list({material(), material()});
        b.resize(b.size() - 20);
        cases.push_back({"truncated second material", b});
    }
    {
        ChunkWriter w;
        // Written by hand, because the struct announces two new materials while only one material
        // chunk follows.
        w.begin(assetwriter::typeMaterialList).begin(assetwriter::typeStruct).i32(2).i32(-1).i32(-1).end();
        assetwriter::materialChunk(w, MaterialFields{});
        w.end();
        cases.push_back({"second material chunk missing", w.data()});
    }
    {
        Bytes b = list({material()});
        // 40 bytes in: the list header, the struct header, 8 bytes of struct (a count and one
        // entry), then 8 bytes into the material's header.
        patch32(b, 12 + 12 + 8 + 8, assetwriter::packStamp(0x38000, 1));  // the material chunk's version
        cases.push_back({"bad material version", b});
    }
    for (const Case& c : cases) {
        MaterialList l;
        EXPECT_EQ(readList(c.bytes, &l), nullptr) << c.name;
        EXPECT_EQ(l.count, 0) << c.name;
        EXPECT_EQ(l.materials, nullptr) << c.name;
        EXPECT_NE(takeError(), noError) << c.name;
        // Checked case by case so that a leak is reported under the name of the case that caused
        // it. The list is not deinitialised here: after a failed read it must hold nothing.
        expectNothingLeft(c.name);
    }
}

// The right-to-render extension reaches the rights callback of the plug-in
// it names, with the datum.
struct RightsSeen {
    void* object = nullptr;
    std::uint32_t datum = 0;
    int calls = 0;
};
RightsSeen rightsSeen;

// Stores the latest object and datum but carries the call count on, so a second call for one
// material shows up as 2.
std::int32_t recordRights(void* object, std::int32_t, std::int32_t, std::uint32_t datum)
{
    rightsSeen = RightsSeen{object, datum, rightsSeen.calls + 1};
    return 1;
}

// The chain stops at the first failure. The plug-in is registered before its rights callback is
// set, because the callback is looked up by the plug-in's id, and a negative result from either
// means failure.
bool attachWithRightsPlugin()
{
    return attachWorldForTests() && materialRegisterPlugin(4, 0x7E10, nullptr, nullptr, nullptr) >= 0 &&
           pluginRegistrySetRightsCallback(&materialRegistry, 0x7E10, recordRights) >= 0;
}

// Starts its own engine instead of using WorldTest, because the extra material plug-in has to be
// registered by the attach function the engine is given.
class MaterialRights : public ::testing::Test {
protected:
    TestEngine engine{0x10000, attachWithRightsPlugin};
};

TEST_F(MaterialRights, CapturedIdReachesItsPlugin)
{
    ASSERT_TRUE(engine.started());
    struct Case {
        std::optional<std::uint32_t> datum;
        std::uint32_t expected;
    };
    // An extension that names the plug-in without a datum still reaches the callback, with 0 in
    // the datum's place.
    for (const Case& c : {Case{0x1234u, 0x1234u}, Case{std::nullopt, 0u}}) {
        rightsSeen = RightsSeen{};
        MaterialFields m;
        m.plugins.push_back(assetwriter::rightToRenderExtension(0x7E10, c.datum));
        ChunkWriter w;
        assetwriter::materialChunk(w, m);
        Material* material = readChunk(w.data(), assetwriter::typeMaterial, materialStreamRead);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(rightsSeen.calls, 1);
        EXPECT_EQ(rightsSeen.object, material);
        EXPECT_EQ(rightsSeen.datum, c.expected);
        // The id captured from the extension is reset once the material is read, so it cannot
        // carry over to the next material.
        EXPECT_EQ(materialRightsCapture.pluginId, 0u);
        materialRelease(material);
    }
    // Without the extension no callback runs.
    rightsSeen = RightsSeen{};
    ChunkWriter w;
    assetwriter::materialChunk(w, MaterialFields{});
    // The chunk has no rights extension, and the material before it had one, so a leftover id
    // would show here as a call.
    Material* material = readChunk(w.data(), assetwriter::typeMaterial, materialStreamRead);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(rightsSeen.calls, 0);
    materialRelease(material);
}

// A textured material takes the texture its chunk names, with a reference
// of its own; a texture that cannot be found leaves it untextured and the
// list reads on.
TEST_F(Materials, TexturedMaterials)
{
    TextureDictionary* dictionary = texDictCreate();
    Texture* wheel = textureCreate(nullptr);
    ASSERT_TRUE(dictionary && wheel);
    textureSetName(wheel, "wheel");
    // The dictionary takes over the test's reference: the texture is never released here, and
    // texDictDestroy frees it at the end.
    texDictAddTexture(dictionary, wheel);
    texDictMakeCurrent(dictionary);

    // The slot carries the texture as finished chunk bytes, which are embedded in its material
    // chunk.
    auto textured = [](const char* name, std::uint8_t red) {
        assetwriter::TextureFields t;
        t.name = name;
        ChunkWriter chunk;
        chunk.textureChunk(t);
        MaterialSlot slot = material(red);
        slot.material.texture = chunk.data();
        return slot;
    };
    ChunkWriter w;
    // The name is found whatever its case: "WHEEL" matches "wheel". The last entry shares slot 0,
    // so no second lookup is made for it.
    assetwriter::materialListChunk(w, {textured("WHEEL", 1), textured("nothere", 2), material(3), reuse(0)});
    MaterialList list;
    ASSERT_NE(readList(w.data(), &list), nullptr) << describe(takeError());
    ASSERT_EQ(list.count, 4);
    EXPECT_EQ(list.materials[0]->texture, wheel);
    // One reference is the dictionary's and one the material's; the material's second slot adds
    // none to the texture.
    EXPECT_EQ(wheel->refCount, 2);
    EXPECT_EQ(list.materials[1]->texture, nullptr);
    EXPECT_EQ(list.materials[1]->colour.red, 2);
    EXPECT_EQ(list.materials[2]->colour.red, 3);
    // The failed lookup is still recorded as an error although the list was read with success.
    EXPECT_EQ(takeError(), (ErrorRecord{0x408, errorTextureNotFound}));

    // Setting a texture references the new one before the old one goes.
    materialSetTexture(list.materials[2], wheel);
    EXPECT_EQ(wheel->refCount, 3);
    materialSetTexture(list.materials[2], nullptr);
    EXPECT_EQ(wheel->refCount, 2);

    materialListDeinitialise(&list);
    EXPECT_EQ(wheel->refCount, 1);
    texDictDestroy(dictionary);
    expectNothingLeft();
}

}  // namespace
