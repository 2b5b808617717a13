// The engine utility layer: models, level worlds and texture dictionaries
// loaded from files the asset writer makes, failing cleanly on missing and bad
// files; model sequences; the texture filter settings over a world and its
// clumps; mip-level names; dictionary destruction; the debug strip of large
// textures; and the small geometric routines.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/engine/engine_files.h"
#include "kit/engine/engine_util.h"
#include "objects/world_models.h"
#include "engine/plugins/mip_bias.h"
#include "assetwriter/chunk_writer.h"
#include "assetwriter/world_chunks.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/fs/file_system.h"
#include "engine/world/lod.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "../engine_world_fixture.h"
#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "objects/script/object_defs.h"
#include "support/temp_dir.h"
#include "test_native.h"

namespace {

namespace fs = std::filesystem;
using assetwriter::ChunkWriter;
using assetwriter::ClumpFields;
using assetwriter::MaterialSlot;
using assetwriter::WorldFields;

// The slot's texture is a serialised chunk in which only the name and filter are set here. The
// loader has to find a texture of that name, which is why the tests load a dictionary first.
MaterialSlot texturedMaterial(const std::string& texture, std::uint8_t filter)
{
    MaterialSlot s;
    assetwriter::TextureFields t;
    t.name = texture;
    t.filter = filter;
    ChunkWriter w;
    w.textureChunk(t);
    s.material.texture = w.data();
    return s;
}

// A model of `atomics` atomics sharing one geometry of four vertices, with
// the material given.
Bytes modelBytes(int atomics = 1, MaterialSlot slot = material())
{
    ClumpFields c;
    c.frames.resize(1);
    assetwriter::GeometryFields g = stripGeometry(4, {{{0, 1, 2}, 0}, {{1, 2, 3}, 0}});
    g.materials = {slot};
    // Positions chosen for the bounding box: x 0..3, y -1..2, z -5..4.
    g.morphTargets[0].positions = {0, 2, 4, 1, 0, -5, 2, -1, 0, 3, 1, 1};
    c.geometries = {g};
    // The sequence tests vary this count, because the models of one sequence must agree on it.
    for (int i = 0; i < atomics; ++i)
        c.atomics.push_back(assetwriter::AtomicFields{});
    ChunkWriter w;
    assetwriter::clumpChunk(w, c);
    return w.data();
}

// One leaf over the box, its triangles using the world's materials in turn.
Bytes worldBytes(std::vector<MaterialSlot> materials, float offset[3] = nullptr)
{
    WorldFields w;
    if (offset)
        std::memcpy(w.offset, offset, sizeof w.offset);
    for (int i = 0; i < 3; ++i) {
        w.boxMax[i] = 10.0f;
        w.boxMin[i] = -10.0f;
    }
    w.root.boxMin[0] = w.root.boxMin[1] = w.root.boxMin[2] = -10.0f;
    w.root.boxMax[0] = w.root.boxMax[1] = w.root.boxMax[2] = 10.0f;
    // Taken before the vector is moved into the world below. Triangle i joins vertices i, i + 1
    // and i + 2 and uses material i, so count triangles need count + 2 vertices: two materials
    // give four vertices and the triangles 0-1-2 and 1-2-3. The vertices lie at x = 0, 1, 2 and so
    // on, so up to nine materials stay within the box, which ends at 10.
    const auto count = static_cast<std::uint16_t>(materials.size());
    for (std::uint16_t i = 0; i < count + 2; ++i)
        w.root.positions.insert(w.root.positions.end(), {static_cast<float>(i), 0.0f, 0.0f});
    for (std::uint16_t i = 0; i < count; ++i)
        w.root.triangles.push_back({{i, static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 2)}, i});
    w.materials = std::move(materials);
    ChunkWriter c;
    assetwriter::worldChunk(c, w);
    return c.data();
}

TestNativeTexture nativeTexture(const std::string& name, std::uint32_t width = 2, std::uint32_t height = 2)
{
    TestNativeTexture t;
    t.name = name;
    t.width = width;
    t.height = height;
    return t;
}

Bytes dictionaryBytes(const std::vector<TestNativeTexture>& textures)
{
    std::vector<assetwriter::DictionaryTexture> entries;
    for (const TestNativeTexture& t : textures)
        entries.push_back({testNativeWriter(t), {}});
    ChunkWriter w;
    w.textureDictionaryChunk(testDevice().deviceId, entries);
    return w.data();
}

// A null material gives a null texture, so a failed lookup ends in the caller's assertion and not
// in a crash here.
Texture* textureOf(Material* material)
{
    return material ? material->texture : nullptr;
}

// The game directory in a scratch directory, the current directory while the
// test runs, with the game file system installed over it.
class EngineUtil : public EngineWorldTest {
protected:
    // The directory is made current before the installation, as the game file system is rooted in
    // the directory current at that time. The mip bias and filter settings are globals that
    // outlast a test, so each test starts from the same three values.
    void SetUp() override
    {
        EngineWorldTest::SetUp();
        previous_ = fs::current_path();
        fs::current_path(scratch_.path());
        ASSERT_EQ(fileSystemManagerOpen(-1), 1);
        ASSERT_EQ(fileSystemInstallGame(), 1);
        textureMipBiasSetting = 10.0f;
        textureMipBiasModeSetting = 3;
        textureFilterSetting = 4;
    }
    // Puts back globals that a test may have changed, even when an assertion ended it early: the
    // two recording setters, the level world and the current dictionary. The file system is
    // removed while its manager is still open.
    void TearDown() override
    {
        textureMipBiasSetter = textureSetMipBias;
        textureMipBiasModeSetter = textureSetMipBiasMode;
        levelWorld = nullptr;
        texDictMakeCurrent(nullptr);
        fileSystemRemoveGame();
        fileSystemManagerClose();
        fs::current_path(previous_);
    }

    // A failed assertion here returns from put alone, so the calling test goes on with the failure
    // recorded.
    void put(const std::string& relative, const Bytes& bytes)
    {
        fs::path p = fs::path(scratch_.path()) / relative;
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }

    TempDir scratch_;
    fs::path previous_;
};

TEST_F(EngineUtil, LoadsAModelAWorldAndADictionaryInOneCallEach)
{
    put("models/Car.dff", modelBytes(2));
    put("levels/strip.bsp", worldBytes({material(), material(9)}));
    put("art/level1.dic", dictionaryBytes({nativeTexture("grass"), nativeTexture("tarmac")}));

    Clump* clump = modelLoadDff("models/car.dff");
    ASSERT_NE(clump, nullptr) << "found without regard to case, through the game's paths";
    std::int32_t atomics = 0;
    clumpVisitAtomics(clump, countCallback<Atomic>, &atomics);
    EXPECT_EQ(atomics, 2);
    EXPECT_STREQ(imageGetPath(), "models\\textures\\") << "textures are looked for beside the model";
    clumpDestroy(clump);

    SceneWorld* world = worldLoadBsp("levels\\strip.bsp");
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->materials.count, 2);
    worldDestroy(world);

    TextureDictionary* dictionary = texDictionaryLoad("art\\level1.dic");
    ASSERT_NE(dictionary, nullptr);
    // Loading also makes the dictionary current, and the lookup ignores case, since TARMAC finds
    // tarmac.
    EXPECT_EQ(texDictGetCurrent(), dictionary);
    EXPECT_NE(texDictFindTexture(dictionary, "TARMAC"), nullptr);
    texDictionaryDestroyAll(dictionary);
    expectNothingLeft();
}

TEST_F(EngineUtil, MissingAndBadFilesGiveNullAndLeaveNothingOpen)
{
    const Bytes model = modelBytes();
    const Bytes world = worldBytes({material()});
    const Bytes dictionary = dictionaryBytes({nativeTexture("grass")});
    put("good.dff", model);
    put("good.bsp", world);
    put("good.dic", dictionary);
    put("world.dff", world);  // no clump chunk in it
    put("model.bsp", model);
    put("model.dic", model);
    // Half of a good file still begins correctly, so loading gets under way before it fails and
    // whatever was built by then must be freed. The dictionary loses just its last five bytes, so
    // it fails near the end.
    put("short.dff", Bytes(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(model.size() / 2)));
    put("short.bsp", Bytes(world.begin(), world.begin() + static_cast<std::ptrdiff_t>(world.size() / 2)));
    put("short.dic", Bytes(dictionary.begin(), dictionary.end() - 5));
    put("empty.dff", {});

    TextureDictionary* previous = texDictCreate();
    // There are more rounds than file slots: a loader that left one stream open per round would
    // use them all up, and the good loads at the end would fail.
    for (int round = 0; round < gameFileSlotCount + 5; ++round) {
        for (const char* name : {"missing.dff", "world.dff", "short.dff", "empty.dff"})
            EXPECT_EQ(modelLoadDff(name), nullptr) << name;
        for (const char* name : {"missing.bsp", "model.bsp", "short.bsp"})
            EXPECT_EQ(worldLoadBsp(name), nullptr) << name;
        for (const char* name : {"missing.dic", "model.dic", "short.dic"}) {
            // A known dictionary is made current before each load, so the null found afterwards
            // comes from the load itself.
            texDictMakeCurrent(previous);
            EXPECT_EQ(texDictionaryLoad(name), nullptr) << name;
            EXPECT_EQ(texDictGetCurrent(), nullptr) << name << ": the failed load is made current";
        }
        takeError();
    }
    EXPECT_EQ(modelLoadDff(nullptr), nullptr);
    EXPECT_EQ(worldLoadBsp(nullptr), nullptr);
    texDictDestroy(previous);
    expectNothingLeft("after failed loads");

    // Every stream was closed: the game's file slots are all free again.
    Clump* clump = modelLoadDff("good.dff");
    SceneWorld* w = worldLoadBsp("good.bsp");
    TextureDictionary* d = texDictionaryLoad("good.dic");
    EXPECT_NE(clump, nullptr);
    EXPECT_NE(w, nullptr);
    EXPECT_NE(d, nullptr);
    clumpDestroy(clump);
    worldDestroy(w);
    texDictionaryDestroyAll(d);
    expectNothingLeft();
}

TEST_F(EngineUtil, DestroyingADictionaryKeepsTexturesHeldElsewhere)
{
    put("a.dic", dictionaryBytes({nativeTexture("kept"), nativeTexture("dropped")}));
    put("b.dic", dictionaryBytes({nativeTexture("other")}));
    TextureDictionary* a = texDictionaryLoad("a.dic");
    ASSERT_NE(a, nullptr);
    Material* holder = materialCreate();
    ASSERT_NE(holder, nullptr);
    // The material adds its own reference, so this texture is held twice, while the one named
    // dropped is held by the dictionary alone.
    materialSetTexture(holder, texDictFindTexture(a, "kept"));
    const int before = liveTextures();

    texDictionaryDestroyAll(a);
    EXPECT_EQ(liveTextures(), before - 1) << "only the texture nobody else holds goes";
    ASSERT_NE(holder->texture, nullptr);
    EXPECT_STREQ(holder->texture->name, "kept");
    EXPECT_EQ(holder->texture->refCount, 1);
    materialRelease(holder);

    // Null destroys every dictionary.
    ASSERT_NE(texDictionaryLoad("a.dic"), nullptr);
    ASSERT_NE(texDictionaryLoad("b.dic"), nullptr);
    // The two pointers were not kept, so the call has to find both dictionaries by itself.
    texDictionaryDestroyAll(nullptr);
    expectNothingLeft();
}

// Shared by the two recorders below, which are called through plain function pointers and so
// cannot carry state of their own.
std::vector<std::string> biasCalls;

// Takes the place of textureSetMipBias and notes the call without changing the texture.
// std::to_string prints six decimals, so a bias of 2.5 is recorded as 2.500000.
Texture* recordBias(Texture* texture, float bias)
{
    biasCalls.push_back(std::string(texture->name) + " bias " + std::to_string(bias));
    return texture;
}

Texture* recordMode(Texture* texture, std::uint32_t mode)
{
    biasCalls.push_back(std::string(texture->name) + " mode " + std::to_string(mode));
    return texture;
}

TEST_F(EngineUtil, TextureFilterSettingsReachEveryMaterial)
{
    put("level.dic", dictionaryBytes({nativeTexture("linear"), nativeTexture("mipped"), nativeTexture("car")}));
    put("level.bsp", worldBytes({texturedMaterial("linear", 2), texturedMaterial("mipped", 3), material()}));
    put("car.dff", modelBytes(1, texturedMaterial("car", 1)));
    // The dictionary is loaded before the world and the model, so that it is current when their
    // materials look for textures by name.
    TextureDictionary* dictionary = texDictionaryLoad("level.dic");
    ASSERT_NE(dictionary, nullptr);
    SceneWorld* world = worldLoadBsp("level.bsp");
    ASSERT_NE(world, nullptr);
    Clump* clump = modelLoadDff("car.dff");
    ASSERT_NE(clump, nullptr);
    // The car is part of the world only through its clump, so it tells functions that walk the
    // clumps from the one that handles the world's own materials.
    worldAddClump(world, clump);
    levelWorld = world;
    Texture* linear = textureOf(materialListGetMaterial(&world->materials, 0));
    Texture* mipped = textureOf(materialListGetMaterial(&world->materials, 1));
    Atomic* atomic = nullptr;
    clumpVisitAtomics(clump, firstItemCallback<Atomic>, &atomic);
    ASSERT_NE(atomic, nullptr);
    Texture* car = textureOf(materialListGetMaterial(&atomic->geometry->materials, 0));
    ASSERT_TRUE(linear && mipped && car);

    struct Case {
        const char* what;
        void (*apply)();
        std::uint32_t linear, mipped, car;
    };
    // The numbers are the filters expected after starting from 2, 3 and 1. The second function
    // leaves linear at 2 but changes the car from 1, so its test for mipmapping covers the world's
    // own materials and not those of the clump. The lambda captures nothing, since levelWorld is a
    // global, and so converts to a function pointer.
    const Case cases[] = {
        {"every material", worldApplyTextureFilter, 6, 6, 6},
        {"mipmapped world materials", worldApplyTextureFilterMipmapped, 2, 6, 6},
        {"the world's own materials", [] { worldMaterialsApplyTextureFilter(levelWorld); }, 6, 6, 1},
    };
    textureFilterSetting = 6;
    textureMipBiasSetting = 2.5f;
    textureMipBiasModeSetting = 1;
    textureMipBiasSetter = recordBias;
    textureMipBiasModeSetter = recordMode;
    for (const Case& c : cases) {
        // The filter is the low byte, so just that byte is put back before each case and the
        // addressing bits above it stay.
        for (auto [texture, filter] : {std::pair{linear, 2u}, {mipped, 3u}, {car, 1u}})
            texture->filterAddressing = (texture->filterAddressing & ~0xFFu) | filter;
        const std::uint32_t addressing = linear->filterAddressing & ~0xFFu;
        biasCalls.clear();
        c.apply();
        EXPECT_EQ(textureGetFilterMode(linear), c.linear) << c.what;
        EXPECT_EQ(textureGetFilterMode(mipped), c.mipped) << c.what;
        EXPECT_EQ(textureGetFilterMode(car), c.car) << c.what;
        EXPECT_EQ(linear->filterAddressing & ~0xFFu, addressing) << "addressing stays";
        // No texture starts at 6, so a 6 means a change. Each change makes one bias and one mode
        // call: six calls in the first case, four in each of the others.
        const std::size_t changed = (c.linear == 6) + (c.mipped == 6) + (c.car == 6);
        EXPECT_EQ(biasCalls.size(), 2 * changed) << c.what;
    }
    // Fixes the order as well: bias before mode, the world's materials in list order, then the
    // clump's. The third world material adds no calls.
    biasCalls.clear();
    worldApplyTextureFilter();
    EXPECT_EQ(biasCalls, (std::vector<std::string>{"linear bias 2.500000", "linear mode 1", "mipped bias 2.500000",
                                                   "mipped mode 1", "car bias 2.500000", "car mode 1"}));

    levelWorld = nullptr;
    worldApplyTextureFilter();  // no level world: nothing to do
    worldApplyTextureFilterMipmapped();
    EXPECT_EQ(worldMaterialsApplyTextureFilter(nullptr), nullptr);
    // The world is destroyed with the clump still in it. The clump survives that and has to be
    // destroyed on its own.
    worldDestroy(world);
    clumpDestroy(clump);
    texDictionaryDestroyAll(dictionary);
    expectNothingLeft();
}

TEST(TextureMipName, LevelsAheadOfTheName)
{
    struct Case {
        std::uint8_t level;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {{0, "road", "road"}, {1, "road", "1road"}, {2, "road", "2road"}, {10, "road", "10road"},
                          {255, "x", "255x"}};
    for (const Case& c : cases) {
        char name[textureNameBufferSize] = {};
        char mask[textureNameBufferSize] = "roadmask";
        std::strcpy(name, c.name);
        EXPECT_TRUE(textureMipNameCallback(name, mask, c.level, 0));
        EXPECT_STREQ(name, c.expected);
        EXPECT_STREQ(mask, "roadmask") << "the mask name is left as it is";
    }
    // A name that would not fit with its digits stays as it is.
    std::string full(textureNameBufferSize - 1, 'n');
    std::vector<char> buffer(full.begin(), full.end());
    buffer.push_back('\0');
    EXPECT_TRUE(textureMipNameCallback(buffer.data(), nullptr, 3, 0));
    EXPECT_EQ(std::string(buffer.data()), full);
}

TEST(TexturesStripLarge, SizeRule)
{
    struct Case {
        std::int32_t width, height, depth;
        bool large;
    };
    // At least 65 x 65 from 8 bits, or at least 33 x 33 from 24 bits.
    const Case cases[] = {
        {64, 64, 32, true},  {64, 33, 32, true}, {128, 128, 4, false}, {65, 65, 8, true},  {65, 64, 8, false},
        {33, 33, 24, true},  {33, 32, 24, false}, {33, 33, 16, false},  {32, 512, 32, false}, {512, 512, 8, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textureIsLarge(c.width, c.height, c.depth), c.large) << c.width << "x" << c.height << "x" << c.depth;
}

TEST_F(EngineUtil, StripLargeClearsObjectAndWorldTexturesAndFreesThem)
{
    // By the rule for 24 bits and more, 64 x 33 and 40 x 40 are large, while 64 x 32 is one row
    // short.
    put("t.dic", dictionaryBytes({nativeTexture("big", 64, 33), nativeTexture("small", 64, 32),
                                  nativeTexture("wall", 40, 40)}));
    put("object.dff", modelBytes(1, texturedMaterial("big", 1)));
    put("level.bsp", worldBytes({texturedMaterial("small", 1), texturedMaterial("wall", 1)}));
    TextureDictionary* dictionary = texDictionaryLoad("t.dic");
    ASSERT_NE(dictionary, nullptr);
    Clump* clump = modelLoadDff("object.dff");
    SceneWorld* world = worldLoadBsp("level.bsp");
    ASSERT_TRUE(clump && world);
    Atomic* atomic = nullptr;
    clumpVisitAtomics(clump, firstItemCallback<Atomic>, &atomic);
    objectPoolInit();
    GenObject* object = objectCreateNamed(nullptr, -1, objKindCode, nullptr, "strip");
    ASSERT_NE(object, nullptr);
    // The strip reaches the model's material through this object and the wall's through
    // levelWorld, so both have to be set before the call.
    object->atomic = atomic;
    levelWorld = world;

    texturesStripLarge();
    EXPECT_EQ(textureOf(materialListGetMaterial(&atomic->geometry->materials, 0)), nullptr);
    EXPECT_NE(textureOf(materialListGetMaterial(&world->materials, 0)), nullptr) << "64 x 32 stays";
    EXPECT_EQ(textureOf(materialListGetMaterial(&world->materials, 1)), nullptr);
    // The dictionary itself is not stripped: the texture can still be found there, and the one
    // reference left is the dictionary's.
    Texture* big = texDictFindTexture(dictionary, "big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->refCount, 1) << "the material's reference went with it";

    // The object lets go of the atomic, and the pool is set up afresh, before clumpDestroy takes
    // the atomic away, so no object is left pointing at freed memory.
    object->atomic = nullptr;
    objectPoolInit();
    levelWorld = nullptr;
    clumpDestroy(clump);
    worldDestroy(world);
    texDictionaryDestroyAll(dictionary);
    expectNothingLeft();
}

TEST_F(EngineUtil, GeometryBoundsCentreAndOrigin)
{
    put("m.dff", modelBytes());
    float offset[3] = {1.0f, 2.0f, 3.0f};
    put("w.bsp", worldBytes({material()}, offset));
    Clump* clump = modelLoadDff("m.dff");
    SceneWorld* world = worldLoadBsp("w.bsp");
    ASSERT_TRUE(clump && world);
    Atomic* atomic = nullptr;
    clumpVisitAtomics(clump, firstItemCallback<Atomic>, &atomic);
    ASSERT_NE(atomic, nullptr);

    // The expected values are the extremes of the four vertices in modelBytes, taken on each axis
    // by itself: the largest z, 4, comes from the first vertex and the smallest, -5, from the
    // second.
    BoundingBox box{};
    ASSERT_TRUE(geometryComputeBounds(atomic, &box));
    EXPECT_FLOAT_EQ(box.max.x, 3.0f);
    EXPECT_FLOAT_EQ(box.max.y, 2.0f);
    EXPECT_FLOAT_EQ(box.max.z, 4.0f);
    EXPECT_FLOAT_EQ(box.min.x, 0.0f);
    EXPECT_FLOAT_EQ(box.min.y, -1.0f);
    EXPECT_FLOAT_EQ(box.min.z, -5.0f);
    EXPECT_FALSE(geometryComputeBounds(nullptr, &box));

    // The camera's frame is reset and put at the centre of the world's box.
    BoundingBox level{{10.0f, 4.0f, 100.0f}, {-2.0f, 0.0f, 20.0f}};
    SceneWorld* empty = worldCreate(&level);
    ASSERT_NE(empty, nullptr);
    TransformFrame* frame = atomicGetFrame(atomic);
    ASSERT_NE(frame, nullptr);
    const Vector3 axis{0.0f, 1.0f, 0.0f};
    // Turned first so that the reset has something to undo; without this the checks of right.x and
    // at.z could pass by themselves.
    frameRotate(frame, &axis, 30.0f, matrixCombineReplace);
    cameraMoveToBoxCentre(empty, &atomic->object);
    // The centre is the midpoint on each axis: (10 - 2) / 2 = 4, (4 + 0) / 2 = 2 and (100 + 20) /
    // 2 = 60.
    EXPECT_FLOAT_EQ(frame->localMatrix.position.x, 4.0f);
    EXPECT_FLOAT_EQ(frame->localMatrix.position.y, 2.0f);
    EXPECT_FLOAT_EQ(frame->localMatrix.position.z, 60.0f);
    EXPECT_FLOAT_EQ(frame->localMatrix.right.x, 1.0f) << "no rotation left";
    EXPECT_FLOAT_EQ(frame->localMatrix.at.z, 1.0f);
    cameraMoveToBoxCentre(nullptr, &atomic->object);
    cameraMoveToBoxCentre(empty, nullptr);

    // Moved by the world's origin (the file's offset, negated), then attached.
    const Vector3 start{5.0f, 0.0f, 0.0f};
    frameTranslate(frame, &start, matrixCombineReplace);
    // The offset (1, 2, 3) in the file becomes the origin (-1, -2, -3), so an atomic at (5, 0, 0)
    // ends at (4, -2, -3).
    EXPECT_EQ(worldAddAtomicAtOrigin(world, atomic), 1);
    EXPECT_FLOAT_EQ(frame->localMatrix.position.x, 5.0f - 1.0f);
    EXPECT_FLOAT_EQ(frame->localMatrix.position.y, -2.0f);
    EXPECT_FLOAT_EQ(frame->localMatrix.position.z, -3.0f);
    EXPECT_EQ(atomicGetWorld(atomic), world);
    EXPECT_EQ(worldAddAtomicAtOrigin(nullptr, atomic), 0);
    EXPECT_EQ(worldAddAtomicAtOrigin(world, nullptr), 0);
    // A new atomic has no frame to move, so it is refused and not attached, and can be destroyed
    // without being detached.
    Atomic* loose = atomicCreate();
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(worldAddAtomicAtOrigin(world, loose), 0) << "no frame";
    atomicDestroy(loose);

    // The atomic was attached by itself and not through its clump, so it is also detached by
    // itself before the clump and the world are destroyed.
    worldDetachAtomic(world, atomic);
    clumpDestroy(clump);
    worldDestroy(world);
    worldDestroy(empty);
    expectNothingLeft();
}

TEST_F(EngineUtil, ModelSequences)
{
    put("cars/seq0.dff", modelBytes());
    put("cars/seq1.dff", modelBytes());
    put("cars/seq3.dff", modelBytes());  // 2 is missing: loading stops there
    put("cars/MIX0.DFF", modelBytes());
    put("cars/MIX1.DFF", modelBytes(2));  // another atomic count
    put("cars/single.dff", modelBytes());

    ObjDef definition{};
    char definitionPath[] = "cars\\seq0.dff";
    definition.path = definitionPath;
    Clump* first = modelLoadDffSequence(&definition);
    ASSERT_NE(first, nullptr);
    // Files 0 and 1 load and 2 is missing, so the count is 2 and seq3.dff is not reached. The
    // first model is both returned and stored in models[0], so it must be destroyed only once.
    EXPECT_EQ(definition.modelCount, 2);
    EXPECT_EQ(definition.models[0], first);
    EXPECT_NE(definition.models[1], nullptr);
    EXPECT_EQ(definition.models[2], nullptr);
    EXPECT_EQ(liveCounts().clumps, 2);
    clumpDestroy(definition.models[0]);
    clumpDestroy(definition.models[1]);

    ObjDef mixed{};
    char mixedPath[] = "cars\\MIX0.DFF";
    mixed.path = mixedPath;
    // The first model has one atomic and the second has two, so the whole sequence is refused and
    // what was loaded is destroyed. The null also shows that 0.DFF in capitals marks a sequence:
    // taken as a single model, MIX0.DFF would have loaded.
    EXPECT_EQ(modelLoadDffSequence(&mixed), nullptr);
    EXPECT_EQ(mixed.modelCount, 0);
    EXPECT_EQ(liveCounts().clumps, 0) << "nothing left loaded";

    ObjDef single{};
    char singlePath[] = "cars\\single.dff";
    single.path = singlePath;
    Clump* one = modelLoadDffSequence(&single);
    EXPECT_NE(one, nullptr) << "a name without \"0.dff\" is one model";
    // The count stays 0 although a model was loaded, so it cannot be used to tell success from
    // failure.
    EXPECT_EQ(single.modelCount, 0);
    clumpDestroy(one);

    ObjDef missing{};
    char missingPath[] = "cars\\none0.dff";
    missing.path = missingPath;
    EXPECT_EQ(modelLoadDffSequence(&missing), nullptr);
    EXPECT_EQ(modelLoadDffSequence(nullptr), nullptr);
    takeError();
    expectNothingLeft();
}

TEST_F(EngineUtil, LevelOfDetailSequences)
{
    put("cars/lod0.dff", modelBytes());
    put("cars/lod1.dff", modelBytes());
    put("cars/lod3.dff", modelBytes());  // 2 is missing: levels 0 and 1 only
    put("cars/mix0.dff", modelBytes());
    put("cars/mix1.dff", modelBytes(2));
    put("cars/one.dff", modelBytes());

    // Here the sequence becomes one clump: the atomic from lod0.dff takes the geometry of lod1.dff
    // as its level 1, and the clump that geometry came with is destroyed. That leaves one clump
    // and two geometries.
    Clump* clump = modelLoadLodSequence("cars\\lod0.dff");
    ASSERT_NE(clump, nullptr);
    EXPECT_EQ(liveCounts().clumps, 1) << "the other models are destroyed";
    EXPECT_EQ(liveCounts().geometries, 2) << "their geometry lives on in the levels";
    Atomic* atomic = nullptr;
    clumpVisitAtomics(clump, firstItemCallback<Atomic>, &atomic);
    ASSERT_NE(atomic, nullptr);
    const LodRecord* record = lodGetRecord(atomic);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->levels[0], atomic->geometry);
    EXPECT_NE(record->levels[1], nullptr);
    EXPECT_NE(record->levels[1], record->levels[0]);
    EXPECT_EQ(record->levels[2], nullptr);
    EXPECT_FLOAT_EQ(record->range, 10.0f);
    EXPECT_EQ(record->enabled, 1);
    EXPECT_EQ(atomic->renderCallback, &lodRenderAtomic);
    // This must also free the geometry of level 1, whose own clump is already gone; the last
    // expectNothingLeft would show it.
    clumpDestroy(clump);

    EXPECT_EQ(modelLoadLodSequence("cars\\mix0.dff"), nullptr) << "atomic counts differ";
    EXPECT_EQ(liveCounts().clumps, 0);
    EXPECT_EQ(modelLoadLodSequence("cars\\none0.dff"), nullptr);

    Clump* one = modelLoadLodSequence("cars\\one.dff");
    ASSERT_NE(one, nullptr);
    // The visit overwrites atomic, which until then still points into the clump destroyed above.
    clumpVisitAtomics(one, firstItemCallback<Atomic>, &atomic);
    EXPECT_EQ(lodGetRecord(atomic), nullptr) << "a single model has no levels";
    clumpDestroy(one);
    takeError();
    expectNothingLeft();
}

}  // namespace
