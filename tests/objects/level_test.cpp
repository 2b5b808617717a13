// The level: the unload's order and what it keeps, the flip-book textures
// (frame search, timing, forward and ping-pong cycles), the world's centre,
// material lookup and the separator-collapsing copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "view/camera/cameras.h"
#include "kit/loop/frame_words.h"
#include "kit/common/random_pool.h"
#include "kit/draw2d/fonts.h"
#include "kit/draw2d/text.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "objects/level.h"
#include "objects_test_support.h"

namespace {

// Builds small worlds, lights and textures in place, runs the level functions on them and reads
// back what is left. LevelTest resets the level globals after a test, and FlipBookTest adds a
// level world and a random pool that repeats one chosen number. A typical test fills globals such
// as levelWorld and cachedWorld, calls levelUnload or levelAnimateTextures, and then checks those
// globals, the material textures and the live engine counts. The globals outlive a test, so
// whatever it attaches to them must be freed or reset before the next. This box gives its maximum
// corner first.
const BoundingBox box{{10.0f, 4.0f, 6.0f}, {-2.0f, 0.0f, -6.0f}};

Light* lightOnOwnFrame(SceneWorld* world, std::uint8_t kind)
{
    Light* light = lightCreate(kind);
    objectSetParentFrame(&light->object, frameCreate());
    if (world)
        worldAttachLight(world, light);
    return light;
}

class LevelTest : public ObjectsTest {
protected:
    // Just cachedWorld is destroyed; the other world pointers are taken to be aliases of it and
    // are nulled. Lights and the camera are also merely forgotten, so a test that creates them has
    // to destroy them first.
    void TearDown() override
    {
        ObjectsTest::TearDown();
        if (cachedWorld)
            worldDestroy(cachedWorld);
        cachedWorld = levelWorld = levelWorld2 = collisionWorld = nullptr;
        for (Light*& light : levelLights)
            light = nullptr;
        mainCamera = nullptr;
        randomPool = RandomPool{};
    }
};

// What the destroy callback of a level object finds of its definition.
struct SeenAtDestroy {
    bool model = false;
    bool animTable = false;
    bool called = false;
};
// The callback receives nothing but the object, so it reports what it saw through this global.
SeenAtDestroy seen;
ObjDef* watched;

void lookAtDefinition(GenObject*)
{
    seen.called = true;
    seen.model = watched->model != nullptr;
    seen.animTable = watched->animTable != nullptr;
}

// The destroy callback reads the definition in the middle of the unload, so its record proves the
// order: had the models gone first, seen.model would be false.
TEST_F(LevelTest, UnloadDestroysObjectsBeforeTheirDefinitionsModels)
{
    levelWorld = levelWorld2 = cachedWorld = worldCreate(&box);
    const std::int32_t index = define("statue", objKindAnimated, makeModel());
    definition(index).animTable = static_cast<ObjAnimTable*>(std::calloc(1, sizeof(ObjAnimTable)));
    watched = &definition(index);
    GenObject* statue = objectCreate(nullptr, index, objKindAnimated, nullptr);
    ASSERT_NE(statue, nullptr);
    statue->destroyCallback = lookAtDefinition;
    GenObject* spawner = objectCreate(nullptr, -1, objKindCode, nullptr);
    spawner->spawnOnDestroy[0] = static_cast<std::uint32_t>(index);
    seen = SeenAtDestroy{};

    levelUnload(1);
    EXPECT_TRUE(seen.called);
    EXPECT_TRUE(seen.model) << "the model outlives its objects";
    EXPECT_TRUE(seen.animTable);
    EXPECT_EQ(definition(index).model, nullptr) << "then the models go";
    EXPECT_EQ(definition(index).animTable, nullptr);
    EXPECT_EQ(objectLiveCount(), 0) << "nothing spawned while the level goes";
    EXPECT_EQ(levelWorld, nullptr);
    EXPECT_EQ(levelWorld2, nullptr);
    EXPECT_NE(cachedWorld, nullptr);
    // Mode 1 leaves the cached world alive, so it is destroyed before the leak check, and nulled
    // so that TearDown does not destroy it twice.
    worldDestroy(cachedWorld);
    cachedWorld = nullptr;
    expectNothingLeft();
}

// The fonts go with the level (a texture the printer still holds is not
// kept for it); the level change loads them again.
TEST_F(LevelTest, UnloadFreesTheFonts)
{
    Texture* kept[fontCount] = {};
    for (std::int32_t font = 0; font < fontCount; ++font) {
        fontTextures[font] = textureCreate(nullptr);
        ASSERT_NE(fontTextures[font], nullptr);
        kept[font] = fontTextures[font];
        ++kept[font]->refCount;  // the test's own hold, to see the unload's release
    }
    // Makes the printer point at a texture that is about to be released. The unload must clear
    // textState.font as well, or it would dangle.
    textSetFont(1);
    ASSERT_EQ(textState.font, kept[1]);
    levelUnload(2);
    for (std::int32_t font = 0; font < fontCount; ++font) {
        EXPECT_EQ(fontTextures[font], nullptr) << font;
        EXPECT_EQ(kept[font]->refCount, 1) << "released once: font " << font;
        textureRelease(kept[font]);
    }
    EXPECT_EQ(textState.font, nullptr);
}

struct WorldCase {
    const char* what;
    std::int32_t mode;
    bool levelIsCached;
    bool separateCollisionWorld;
    bool cachedKept;
};

TEST_F(LevelTest, UnloadKeepsTheCachedWorldOnlyForAReloadOfTheSameLevel)
{
    const WorldCase cases[] = {
        {"mode 1 keeps it", 1, true, false, true},
        {"mode 0 keeps it", 0, true, true, true},
        {"mode 2 destroys it", 2, true, false, false},
        {"mode 5 destroys it", 5, true, true, false},
        {"a level world that is not cached goes", 1, false, false, true},
    };
    for (const WorldCase& c : cases) {
        SCOPED_TRACE(c.what);
        cachedWorld = worldCreate(&box);
        levelWorld = levelWorld2 = c.levelIsCached ? cachedWorld : worldCreate(&box);
        // Without a separate world this is an alias of the level world, which must not be
        // destroyed twice.
        collisionWorld = c.separateCollisionWorld ? worldCreate(&box) : levelWorld;
        levelUnload(c.mode);
        EXPECT_EQ(levelWorld, nullptr);
        EXPECT_EQ(collisionWorld, nullptr);
        EXPECT_EQ(cachedWorld != nullptr, c.cachedKept);
        // Counts worlds, not pointers, so a leaked one shows. In the last case two are made, the
        // level's own goes and the cached one stays, which gives 1.
        EXPECT_EQ(liveCounts().worlds, c.cachedKept ? 1 : 0);
        if (cachedWorld)
            worldDestroy(cachedWorld);
        cachedWorld = nullptr;
    }
}

TEST_F(LevelTest, UnloadTakesTheCamerasAndSceneLightsOutAndDestroysTheLevelsLights)
{
    levelWorld = levelWorld2 = cachedWorld = worldCreate(&box);
    mainCamera = cameraObjectCreate();
    worldAttachCamera(levelWorld, mainCamera);
    for (std::int32_t i = 0; i < 4; ++i)
        levelLights[i] = lightOnOwnFrame(levelWorld, 1);

    // Table lights: one alone on its frame, two sharing one; then more world
    // lights than the table holds.
    levelLightTable[0] = lightOnOwnFrame(levelWorld, 0x80);
    Light* sharing = lightOnOwnFrame(levelWorld, 0x80);
    TransformFrame* shared = sharing->object.parent;
    // The partner is in neither the world nor the table, so the unload cannot reach it. It must
    // survive, and so must the frame it shares.
    Light* partner = lightCreate(0x80);
    objectSetParentFrame(&partner->object, shared);
    // Slot 5 leaves empty slots after slot 0, so the unload cannot stop at the first null entry.
    levelLightTable[5] = sharing;
    // Known to the world alone, these have to be found through it. Kinds 1 and 0x80 alternate, 75
    // of each, and both must go together with their frames.
    for (std::int32_t i = 0; i < 150; ++i)
        lightOnOwnFrame(levelWorld, i % 2 ? 1 : 0x80);

    levelUnload(1);
    EXPECT_EQ(cameraGetWorld(mainCamera), nullptr);
    for (Light* light : levelLights) {
        EXPECT_EQ(lightGetWorld(light), nullptr);
        EXPECT_NE(light->object.parent, nullptr) << "the scene lights stay for the next level";
    }
    for (Light* entry : levelLightTable)
        EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(liveCounts().lights, 4 + 1) << "the scene lights and the partner";
    EXPECT_EQ(partner->object.parent, shared) << "a frame that still holds a light stays";
    EXPECT_EQ(liveCounts().frames, 4 + 1);

    objectSetParentFrame(&partner->object, nullptr);
    lightDestroy(partner);
    frameDestroy(shared);
    for (Light*& light : levelLights) {
        TransformFrame* frame = light->object.parent;
        objectSetParentFrame(&light->object, nullptr);
        frameDestroy(frame);
        lightDestroy(light);
        light = nullptr;
    }
    cameraObjectDestroy(mainCamera);
    mainCamera = nullptr;
}

TEST_F(LevelTest, TheWorldCentreComesFromItsBox)
{
    levelWorld = nullptr;
    levelWorldCentre = Vector3{1.0f, 1.0f, 1.0f};
    EXPECT_EQ(levelComputeWorldCentre(), 0);
    EXPECT_FLOAT_EQ(levelWorldCentre.x, 1.0f) << "unchanged without a world";
    levelWorld = cachedWorld = worldCreate(&box);
    EXPECT_EQ(levelComputeWorldCentre(), 1);
    // Halfway between the corners: x (10 - 2) / 2 = 4, y (4 + 0) / 2 = 2, z (6 - 6) / 2 = 0.
    EXPECT_FLOAT_EQ(levelWorldCentre.x, 4.0f);
    EXPECT_FLOAT_EQ(levelWorldCentre.y, 2.0f);
    EXPECT_FLOAT_EQ(levelWorldCentre.z, 0.0f);
    EXPECT_FLOAT_EQ(levelWorldBox.max.x, 10.0f);
}

// ---- flip-book textures ----

class FlipBookTest : public LevelTest {
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        levelWorld = levelWorld2 = cachedWorld = worldCreate(&box);
        randomAt(0.0f);
    }
    void TearDown() override
    {
        clearAll();
        LevelTest::TearDown();
    }

    // A material of the level world with a texture of the name; its index.
    std::int32_t addTexture(const char* name)
    {
        Texture* texture = textureCreate(rasterCreate(1, 1, 32, reRASTERTYPETEXTURE));
        textureSetName(texture, name);
        Material* material = materialCreate();
        materialSetTexture(material, texture);
        // The material keeps its own reference, so dropping the creator's leaves the texture alive
        // for as long as the material uses it.
        textureRelease(texture);
        const std::int32_t index = materialListAppendMaterial(&levelWorld->materials, material);
        materialRelease(material);
        return index;
    }

    std::string textureAt(std::int32_t index) const
    {
        return levelWorld->materials.materials[index]->texture->name;
    }

    // The random pool gives this number every time.
    void randomAt(float value)
    {
        // Start, last and cursor point at the same single number, so a draw has nowhere to move on
        // to. The pool holds a pointer, not a copy: writing randomNumbers[0] later changes the
        // next draw without another call.
        randomNumbers[0] = value;
        randomPool = RandomPool{};
        randomPool.count = 1;
        randomPool.block = randomNumbers;
        randomPool.floatStart = randomPool.floatLast = randomNumbers;
        randomPool.floatCursor[0] = randomNumbers;
    }

    float randomNumbers[1] = {};
};

struct SearchCase {
    const char* what;
    std::vector<const char*> textures;
    std::vector<std::int32_t> frames;  // material indices found, in order
};

// A single gap is passed over: lamp0 and lamp2 are both found although 1 is absent. With lamp0 and
// lamp3 both 1 and 2 are absent, so the search ends before it reaches 3. In the padded cases the
// tolerated gap is number 0.
TEST_F(FlipBookTest, FramesAreFoundByNumberWithOneMissTolerated)
{
    const SearchCase cases[] = {
        {"three frames", {"lamp0", "lamp1", "lamp2"}, {0, 1, 2}},
        {"in frame order", {"lamp2", "lamp0", "lamp1"}, {1, 2, 0}},
        {"one missing", {"lamp0", "lamp2"}, {0, 1}},
        {"two missing end the search", {"lamp0", "lamp3"}, {0}},
        {"padded to two", {"lamp 1", "lamp 2", "lamp 3", "lamp 4"}, {0, 1, 2, 3}},
        {"padded to three", {"lamp  1", "lamp  2"}, {0, 1}},
        {"the padded names only when no plain one", {"lamp0", "lamp 1"}, {0}},
        {"names match exactly", {"Lamp0", "lamp"}, {}},
        {"ten at most", {"lamp0", "lamp1", "lamp2", "lamp3", "lamp4", "lamp5", "lamp6", "lamp7", "lamp8", "lamp9",
                         "lamp10"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        clearAll();
        worldDestroy(levelWorld);
        levelWorld = levelWorld2 = cachedWorld = worldCreate(&box);
        for (const char* name : c.textures)
            addTexture(name);
        GenObject* object = levelAnimateTexturesCreate("lamp", levelAnimForward, 1, 1);
        if (c.frames.empty()) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->handlerName, "levelAnimateTextures");
        EXPECT_EQ(object->update, levelAnimateTextures);
        const auto* data = static_cast<const LevelAnimTextures*>(object->data);
        const std::vector<std::int32_t> found(data->materials, data->materials + data->frameCount);
        EXPECT_EQ(found, c.frames);
        // A shorter list is closed by -1 in its next slot. A full one has no slot left, so the
        // separate terminator field is checked as well.
        if (data->frameCount < levelAnimFrameLimit) {
            EXPECT_EQ(data->materials[data->frameCount], -1);
        }
        EXPECT_EQ(data->terminator, -1);
    }
}

// A delay of n means n idle calls and a step on the next. The cycle delay of 5 runs first, so call
// 6 steps; the frame delay of 2 puts the next steps at 9 and 12. The third step brings sign0 back
// and ends the cycle, and another rest of 5 leads to call 18.
TEST_F(FlipBookTest, ForwardFramesStepAfterTheirDelayAndRestAfterEachCycle)
{
    for (const char* name : {"sign0", "sign1", "sign2", "other"})
        addTexture(name);
    GenObject* object = levelAnimateTexturesCreate("sign", levelAnimForward, 2, 5);
    ASSERT_NE(object, nullptr);
    std::vector<std::int32_t> steps;
    std::vector<std::string> firstFrame;
    std::string previous = textureAt(0);
    for (std::int32_t call = 1; call <= 30; ++call) {
        levelAnimateTextures(object);
        if (textureAt(0) != previous) {
            steps.push_back(call);
            previous = textureAt(0);
            firstFrame.push_back(previous);
        }
    }
    EXPECT_EQ(steps, (std::vector<std::int32_t>{6, 9, 12, 18, 21, 24, 30}));
    EXPECT_EQ(firstFrame, (std::vector<std::string>{"sign1", "sign2", "sign0", "sign1", "sign2", "sign0", "sign1"}));
    EXPECT_EQ(textureAt(3), "other");
}

// With both delays at 0 there is a step on each call. Material 0 shows neon1, neon2, neon0 going
// forward, then neon2, neon1, neon0 going back, so call 7 looks like call 1 again.
TEST_F(FlipBookTest, PingPongRunsForwardThenBackOverOneFrameFewer)
{
    for (const char* name : {"neon0", "neon1", "neon2", "neon3"})
        addTexture(name);
    GenObject* object = levelAnimateTexturesCreate("neon", levelAnimBackward, 0, 0);
    ASSERT_NE(object, nullptr);
    const auto* data = static_cast<const LevelAnimTextures*>(object->data);
    // Four textures are found, but this mode takes one off the count, so the fourth has no part in
    // the cycle.
    EXPECT_EQ(data->frameCount, 3);
    EXPECT_EQ(data->pingPong, 1);
    const std::vector<std::vector<std::string>> expected = {
        {"neon1", "neon2", "neon0"}, {"neon2", "neon0", "neon1"}, {"neon0", "neon1", "neon2"},
        {"neon2", "neon0", "neon1"}, {"neon1", "neon2", "neon0"}, {"neon0", "neon1", "neon2"},
        {"neon1", "neon2", "neon0"},
    };
    for (std::size_t call = 0; call < expected.size(); ++call) {
        levelAnimateTextures(object);
        EXPECT_EQ((std::vector<std::string>{textureAt(0), textureAt(1), textureAt(2)}), expected[call])
            << "call " << call + 1;
        EXPECT_EQ(textureAt(3), "neon3") << "the last frame found is left alone";
    }
}

// The expected values follow (r + 0.5) x 20 cut to a whole number: 0 gives 10, 0.5 gives 20, and
// 0.9999 gives 29.998, stored as 29. The number is set before creation because the countdown is
// drawn there.
TEST_F(FlipBookTest, ANegativeCycleDelayIsRandomAroundItsSize)
{
    addTexture("flag0");
    for (auto [r, countdown] : {std::pair{0.0f, 10}, std::pair{0.5f, 20}, std::pair{0.9999f, 29}}) {
        randomAt(r);
        GenObject* object = levelAnimateTexturesCreate("flag", levelAnimForward, 1, -20);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(static_cast<const LevelAnimTextures*>(object->data)->countdown, countdown) << r;
    }
}

TEST_F(FlipBookTest, RandomSwapsExchangeTwoFramesAfterARandomDelay)
{
    for (const char* name : {"tv0", "tv1", "tv2"})
        addTexture(name);
    randomAt(0.0f);
    GenObject* object = levelAnimateTexturesCreate("tv", levelAnimRandomSwap, 4, 0);
    ASSERT_NE(object, nullptr);
    auto* data = static_cast<LevelAnimTextures*>(object->data);
    randomAt(0.9f);  // delay (0.9 x 5 + 0.5) x 4 = 20; both picks frame 2
    // The cycle delay was 0, so this first call already swaps. The one repeated number decides
    // both picks: 0.9 x 3 = 2.7, so frame 2 twice, and the names stay put.
    levelAnimateTextures(object);
    EXPECT_EQ(data->countdown, 20);
    EXPECT_EQ(textureAt(2), "tv2");
    data->countdown = 0;
    randomNumbers[0] = 0.0f;
    levelAnimateTextures(object);
    EXPECT_EQ(textureAt(0), "tv0") << "a frame swapped with itself";
}

TEST_F(FlipBookTest, MaterialLookupIsExactAndLinearFilteringFollowsTheName)
{
    addTexture("Road");
    addTexture("road");
    EXPECT_EQ(levelFindMaterialByTexture(levelWorld, "road"), 1);
    EXPECT_EQ(levelFindMaterialByTexture(levelWorld, "ROAD"), -1);
    EXPECT_EQ(levelFindMaterialByTexture(nullptr, "road"), -1);
    Texture* road = levelWorld->materials.materials[1]->texture;
    road->filterAddressing = 0x3306;
    levelSetTextureLinear("road");
    // Just the low byte changes, from 0x06 to 0x02; the 0x33 above it has to stay.
    EXPECT_EQ(road->filterAddressing, 0x3302u);
    levelSetTextureLinear("missing");
}

// ---- text ----

struct CopyCase {
    const char* source;
    std::int32_t skipLeading;
    std::int32_t collapse;
    const char* expected;
};

TEST(LevelText, RunsOfSeparatorsCollapse)
{
    // A run of mixed separators becomes one space and a run at the end is dropped, so a string of
    // separators alone comes out empty. Without skipLeading a leading run still shrinks to one
    // space.
    const CopyCase cases[] = {
        {"12.345\t  sec\r\n", 0, 1, "12.345 sec"},
        {"  lead  and trail  ", 1, 1, "lead and trail"},
        {"  lead", 0, 1, " lead"},
        {"words", 1, 0, ""},
        {"", 1, 1, ""},
        {" \t ", 1, 1, ""},
    };
    for (const CopyCase& c : cases) {
        char buffer[64];
        // A literal cannot be written to, so the in-place run works on a copy. Writing over the
        // input relies on the output not overtaking the reading position.
        std::strcpy(buffer, c.source);
        EXPECT_STREQ(strCopyUntilAny(buffer, buffer, " \t\n\r", c.skipLeading, c.collapse), c.expected)
            << "in place: " << c.source;
        char out[64];
        EXPECT_STREQ(strCopyUntilAny(out, c.source, " \t\n\r", c.skipLeading, c.collapse), c.expected);
    }
    EXPECT_EQ(strCopyUntilAny(nullptr, "a", " ", 0, 1), nullptr);
}

}  // namespace
