// The level set-up: the fog, light, background, shadow and sky tables, the
// scene lights, the effect pools in their order, the track shadow, sky
// domes, start-line puddles and lines, the camera warm-up, the interface
// and effect textures in their slots, and the spawner's arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kit/loop/call_trace.h"
#include "view/camera/cameras.h"
#include "kit/loop/frame_words.h"
#include "frame/level_transition.h"
#include "objects/object_lists.h"
#include "kit/common/random_pool.h"
#include "kit/draw2d/screens.h"
#include "car/car_data.h"
#include "car/race.h"
#include "car/start/timing.h"
#include "car/start/tree_lights.h"
#include "car/step/car_object.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "engine/core/frame.h"
#include "engine/core/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/world.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_draw.h"
#include "objects/level.h"
#include "objects/script/level_commands.h"
#include "objects/script/script_objects.h"
#include "objects/setup/level_setup.h"
#include "frame/level_scene.h"
#include "objects_test_support.h"

namespace {

// Calls seen by recordTrace, as name and value. SetUp empties it, so counts run from the start of
// the current test and add up across several calls within it.
std::vector<std::pair<std::string, std::int32_t>> traces;

// Installed as callTraceHook by SetUp. The middle argument is dropped, and the call's name is
// copied into a string, so the caller's pointer need not stay valid.
void recordTrace(const char* call, const char*, std::int32_t value)
{
    traces.emplace_back(call, value);
}

std::int32_t traceCount(const char* call)
{
    return static_cast<std::int32_t>(
        std::count_if(traces.begin(), traces.end(), [&](const auto& t) { return t.first == call; }));
}

// Walks the whole object list and compares update pointers, so an object is found by the routine
// it runs, whatever its definition or pool.
std::int32_t countUpdating(void (*update)(GenObject*))
{
    std::int32_t n = 0;
    for (GenObject* o = objectAllList; o; o = o->allNext)
        n += o->update == update ? 1 : 0;
    return n;
}

// Compares red, green and blue to within 1e-5 and leaves alpha out, so a wrong alpha goes
// unnoticed here.
bool sameColour(const ColourReal& a, const ColourReal& b)
{
    return std::fabs(a.red - b.red) < 1e-5f && std::fabs(a.green - b.green) < 1e-5f &&
           std::fabs(a.blue - b.blue) < 1e-5f;
}

// The set-up works on globals, so the fixture puts them in a known state before a test and
// releases what the set-up made afterwards. Tests that need another level or mode change the
// globals after SetUp and before calling the set-up.
class LevelSetupTest : public ObjectsTest {
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        fxContextReset();
        randomPoolInit(randomPoolDefaultSize);
        traces.clear();
        callTraceHook = recordTrace;
        levelNumber = 2;
        skySettings = SkySettings{1, 0};
        optionsRecord.difficulty = 0;
        keptObject = nullptr;
        demoRaceActive = versusFlag = 0;
        for (CameraSlot& slot : cameraSlots)
            slot = CameraSlot{};
        // A zero first number is what lets the set-up write its default camera path, so the table
        // must be cleared or a path from an earlier test would be kept.
        for (Vector3& p : cameraPathTable)
            p = Vector3{};
    }

    void TearDown() override
    {
        // Unhooked first, so nothing called during the clean-up is recorded.
        callTraceHook = nullptr;
        // The cars' records go with the level's objects.
        carPartBuffersFree();
        ObjectsTest::TearDown();
        levelReleaseTextureSlots();
        for (Light*& light : levelLights) {
            if (!light)
                continue;
            // The frame is read before the light is detached, since detaching drops the link to
            // it. The light goes next and its frame last, so the light never points at a destroyed
            // frame.
            TransformFrame* frame = light->object.parent;
            objectSetParentFrame(&light->object, nullptr);
            lightDestroy(light);
            if (frame)
                frameDestroy(frame);
            // light is a reference into levelLights, so this empties the global entry.
            // levelCreateLights keeps lights it finds there, and a stale pointer would stop the
            // next test from getting new ones.
            light = nullptr;
        }
        // makeLevel stores one world under two names, so it is destroyed through levelWorld alone
        // and then both names are cleared.
        if (levelWorld)
            worldDestroy(levelWorld);
        levelWorld = levelWorld2 = collisionWorld = nullptr;
        keptObject = nullptr;
        randomPoolFree();
        fxContextReset();
        levelNumber = 0;
        skySettings = SkySettings{1, 0};
        for (CameraSlot& slot : cameraSlots)
            slot = CameraSlot{};
    }

    // A level world with its centre, and the definitions the set-up spawns.
    void makeLevel()
    {
        // The larger corner comes first: x runs from -10 to 10, y from 0 to 4 and z from -10 to
        // 60, which takes in the start line at z 0 and the finish line at 40.2336.
        const BoundingBox box{{10.0f, 4.0f, 60.0f}, {-10.0f, 0.0f, -10.0f}};
        levelWorld = levelWorld2 = worldCreate(&box);
        // Needs the world made just above. The track shadow is later expected at the z of the
        // centre worked out here.
        levelComputeWorldCentre();
        // In name order: the table is searched by halves.
        define("mountains", objKindBasic, makeModel());
        define("pamona_shadows_night", objKindBasic, makeModel());
        define("scoreboard", objKindBasic, makeModel());
        define("skydome", objKindBasic, makeModel());
        define("starttree", objKindBasic, makeModel());
    }
};

TEST(LevelSetupTables, FogColourByLevel)
{
    struct Case {
        std::int32_t level;
        ColourRGBA colour;
    };
    // Several levels share a colour: 1, 37 and 39 have one, and so do 41 and -3. Negative numbers
    // are valid input, and -2 has a colour of its own.
    const Case cases[] = {
        {0, {0, 0, 0, 255}},        {1, {160, 140, 120, 255}},  {2, {40, 35, 30, 255}},
        {3, {100, 160, 120, 255}},  {4, {15, 27, 17, 255}},     {8, {25, 40, 25, 255}},
        {13, {100, 140, 105, 255}}, {14, {25, 35, 26, 255}},    {25, {95, 135, 95, 255}},
        {31, {110, 120, 130, 255}}, {37, {160, 140, 120, 255}}, {38, {27, 20, 16, 255}},
        {39, {160, 140, 120, 255}}, {41, {100, 140, 170, 255}}, {-3, {100, 140, 170, 255}},
        {-2, {25, 35, 42, 255}},
    };
    for (const Case& c : cases) {
        const ColourRGBA got = levelFogColourFor(c.level);
        // The channels are put in vectors of int, so a mismatch prints all four as numbers.
        EXPECT_EQ((std::vector<int>{got.red, got.green, got.blue, got.alpha}),
                  (std::vector<int>{c.colour.red, c.colour.green, c.colour.blue, c.colour.alpha}))
            << "level " << c.level;
    }
}

TEST(LevelSetupTables, BackgroundAndShadowByLevel)
{
    struct Case {
        std::int32_t level;
        const char* background;
        const char* shadow;
    };
    // In these rows odd levels get a day background and even ones a night background, whatever the
    // sign: -1 is day and -40 is night. Levels 0, 41 and the negative ones have a background but
    // no shadow, so callers must accept a null shadow name.
    const Case cases[] = {
        {1, "pamonaday", "pamona_shadows_day"},
        {6, "AZnight", "arizona_shadows_night"},
        {14, "floridanight", "corvasse_shadows_night"},
        {27, "floridaday", "Pacific_shadows_day"},
        {39, "Vegasday", "drylakebed_shadows_day"},
        {40, "floridanight", "drylakebed_shadows_night"},
        {0, "floridanight", nullptr},
        {41, "floridaday", nullptr},
        {-1, "floridaday", nullptr},
        {-40, "floridanight", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        EXPECT_STREQ(levelBackgroundName(c.level), c.background);
        const char* shadow = levelShadowDefinitionName(c.level);
        if (c.shadow)
            EXPECT_STREQ(shadow, c.shadow);
        else
            EXPECT_EQ(shadow, nullptr);
    }
}

TEST(LevelSetupTables, SkyBySettingsAndRandomNumber)
{
    struct Case {
        std::int32_t day, kind;
        std::uint32_t r;
        const char* sky;  // null: none
        bool takesRandom;
    };
    // Any nonzero day word tried here counts as day, so {7, 3} gets a cloudy sky. By day the kinds
    // 4 and -1 give no sky and need no random number. At night the kind picks the name, and -5
    // gets the same one as 3.
    const Case cases[] = {
        {1, 0, 0, "clearsky_01", true},    {1, 0, 4, "sunnysky_02", true},   {1, 0, 5, "sunnysky_03", true},
        {1, 1, 7, "whispysky_02", true},   {1, 2, 3, "sunnysky_04", true},   {1, 2, 8, "sunnysky_01", true},
        {1, 3, 2, "cloudysky_04", true},   {1, 4, 0, nullptr, false},        {1, -1, 0, nullptr, false},
        {0, 0, 1, "nightsky_01", false},   {0, 2, 1, "nightsky_03", false},  {0, 3, 1, "nightsky_04", false},
        {0, -5, 1, "nightsky_04", false},  {7, 3, 0, "cloudysky_01", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.day) + " " + std::to_string(c.kind) + " " + std::to_string(c.r));
        const char* sky = levelSkyTextureName(c.day, c.kind, c.r);
        if (c.sky)
            EXPECT_STREQ(sky, c.sky);
        else
            EXPECT_EQ(sky, nullptr);
        EXPECT_EQ(levelSkyTakesRandom(c.day, c.kind), c.takesRandom);
    }
}

TEST_F(LevelSetupTest, FogSettingsAndRunDistance)
{
    struct Case {
        std::int32_t level;
        float scale, limit;
    };
    // Level 0 has its own short range, with a far distance just past its scale (5.01 against 5),
    // while 7 and 40 share the long one. The run distance for objects must match the far distance
    // in each row.
    for (const Case& c : {Case{0, 5.0f, 5.01f}, Case{7, 2.0f, 150.0f}, Case{40, 2.0f, 150.0f}}) {
        levelNumber = c.level;
        levelSetFog();
        EXPECT_FLOAT_EQ(levelFogScale, c.scale) << c.level;
        EXPECT_FLOAT_EQ(levelFarDistance, c.limit) << c.level;
        EXPECT_FLOAT_EQ(objectRunDistanceLimit, c.limit) << c.level;
        // The fog distance, mode and flag are the same for the three levels, unlike the scale and
        // limit above.
        EXPECT_FLOAT_EQ(levelFogDistance, 124.0f);
        EXPECT_EQ(levelFogMode, 5);
        EXPECT_EQ(levelFogFlag, 0);
        const ColourRGBA want = levelFogColourFor(c.level);
        EXPECT_EQ(levelFogColour.red, want.red);
        EXPECT_EQ(levelFogColour.blue, want.blue);
    }
}

TEST_F(LevelSetupTest, SceneLightsAreMadeOnceWithTheirFlags)
{
    levelCreateLights();
    Light* made[4];
    for (int i = 0; i < 4; ++i) {
        made[i] = levelLights[i];
        ASSERT_NE(made[i], nullptr) << i;
        EXPECT_NE(made[i]->object.parent, nullptr) << "each on a frame of its own";
    }
    EXPECT_EQ(made[0]->object.subtype, lightDirectional);
    EXPECT_EQ(made[1]->object.subtype, lightDirectional);
    EXPECT_EQ(made[2]->object.subtype, lightAmbient);
    EXPECT_EQ(made[3]->object.subtype, lightAmbient);
    // Stops before the fourth light, whose flags must be 0; it exists but lights nothing until the
    // flag is set.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(made[i]->object.flags, lightLightsAtomics) << i;
    EXPECT_EQ(made[3]->object.flags, 0) << "the second ambient light is off";
    EXPECT_TRUE(sameColour(made[0]->colour, {0.8f, 0.85f, 0.8f, 1.0f}));
    EXPECT_TRUE(sameColour(made[1]->colour, {0.55f, 0.55f, 0.55f, 1.0f}));
    // The pointers are compared with those of the first call, so making the lights again, which
    // would lose the old ones, fails the test.
    levelCreateLights();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(levelLights[i], made[i]) << "a second call makes nothing new";
}

TEST_F(LevelSetupTest, LightDirectionsAndColoursByLevel)
{
    levelCreateLights();
    // One over the square root of three: a vector with three components of plus or minus k has
    // length 1, since each square is a third.
    const float k = 0.57735026f;
    struct Case {
        std::int32_t level;
        ColourReal first, second;
        float atZ;  // of the first light
    };
    const ColourReal day1{0.82f, 0.82f, 0.92f, 1}, day2{0.7f, 0.56f, 0.5f, 1};
    const ColourReal night1{0.52f, 0.5f, 0.6f, 1}, night2{0.2f, 0.2f, 0.23f, 1};
    // Level 0 takes the day colours although it is even, level 5 has a pair of its own, and 6
    // alone in this table turns the first light's z positive.
    const Case cases[] = {
        {0, day1, day2, -k},     {1, day1, day2, -k},     {2, night1, night2, -k}, {5, {0.95f, 0.95f, 0.95f, 1}, {0.75f, 0.56f, 0.5f, 1}, -k},
        {6, night1, night2, k},  {11, day1, day2, -k},    {12, night1, night2, -k}, {39, day1, day2, -k},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        levelNumber = c.level;
        // The lights are reused from row to row, so directions must be set outright and not turned
        // from the last ones: level 11 follows 6 and still expects z back at -k.
        levelSetLightDirections();
        EXPECT_TRUE(sameColour(levelLights[0]->colour, c.first));
        EXPECT_TRUE(sameColour(levelLights[1]->colour, c.second));
        // A light's direction is the at row of its own frame's local matrix; the frame is the
        // light's parent.
        const Matrix& a = levelLights[0]->object.parent->localMatrix;
        const Matrix& b = levelLights[1]->object.parent->localMatrix;
        EXPECT_NEAR(a.at.x, k, 1e-4f);
        EXPECT_NEAR(a.at.y, -k, 1e-4f);
        EXPECT_NEAR(a.at.z, c.atZ, 1e-4f);
        // The second light points against the first in x and z. For level 6 the first has z +k and
        // the second -k.
        EXPECT_NEAR(b.at.x, -k, 1e-4f);
        EXPECT_NEAR(b.at.z, -c.atZ, 1e-4f);
        // Re-orthonormalised: unit rows at right angles.
        for (const Matrix* m : {&a, &b}) {
            // The game normalises with its table square root (within 1/4096).
            EXPECT_NEAR(vectorLength(&m->up), 1.0f, 1e-3f);
            // Dot products of right with at and of up with at; zero means a right angle. Setting a
            // new at row alone would leave the other two rows skewed against it.
            EXPECT_NEAR(m->right.x * m->at.x + m->right.y * m->at.y + m->right.z * m->at.z, 0.0f, 1e-4f);
            EXPECT_NEAR(m->up.x * m->at.x + m->up.y * m->at.y + m->up.z * m->at.z, 0.0f, 1e-4f);
        }
    }
}

TEST_F(LevelSetupTest, AmbientByTheDayWord)
{
    levelCreateLights();
    struct Case {
        std::int32_t day;
        ColourReal ambient;
    };
    const ColourReal marker{0.5f, 0.4f, 0.3f, 1.0f};
    // Words 0, 1 and 15 give the grey, 2 and 14 the darker bluish colour. 16 and -1 lie outside
    // what is handled and must leave the light as it was, which the marker colour shows.
    const Case cases[] = {{0, {0.25f, 0.25f, 0.25f, 1}}, {1, {0.25f, 0.25f, 0.25f, 1}}, {2, {0.12f, 0.12f, 0.17f, 1}},
                          {15, {0.25f, 0.25f, 0.25f, 1}}, {14, {0.12f, 0.12f, 0.17f, 1}}, {16, marker},
                          {-1, marker}};
    for (const Case& c : cases) {
        // Put back before each row, so a colour left by the row before cannot pass for one set
        // now.
        lightSetColour(levelLights[2], &marker);
        skySettings.day = c.day;
        levelSetAmbient();
        EXPECT_TRUE(sameColour(levelLights[2]->colour, c.ambient)) << "day word " << c.day;
    }
}

TEST_F(LevelSetupTest, EffectPoolsComeInTheirOrder)
{
    makeLevel();
    // The id at the head of the list before the set-up runs; objects with a higher id are taken as
    // made by it. An empty list gives 0.
    const std::uint32_t firstId = objectAllList ? objectAllList->id : 0;
    levelSetupScene();
    EXPECT_EQ(gameState, 2);

    std::vector<std::pair<std::uint32_t, std::string>> made;
    for (GenObject* o = objectAllList; o; o = o->allNext)
        if (o->id > firstId && o->handlerName)
            made.emplace_back(o->id, o->handlerName);
    // Sorting by id puts the handlers in the order they were made, so the check does not depend on
    // how the object list is linked.
    std::sort(made.begin(), made.end());
    std::vector<std::string> names;
    // Neighbours with the same handler are folded into one entry, so a run of pools of one kind,
    // such as the smoke pools, counts once.
    for (const auto& [id, name] : made)
        if (names.empty() || names.back() != name)
            names.push_back(name);
    const std::vector<std::string> order = {
        "waterSprayManagerCode", "feedbackSpritesCode", "speedBlurCode",   "spriteTrailSparkCode",
        "spriteSparkCode",       "floorDustCode",       "smokeCode",       "decalSplatCode",
        "fireObjCode",           "lightObjCode",        "lightMuzzObjCode", "updateBurningDebrisCode",
        "updateNapalmPoolCode",  "spriteMuzzleFxCode",
    };
    // Looks for the expected names in sequence and lets other handlers stand between them. If
    // spriteSparkCode came just before spriteTrailSparkCode, at would stop at 4 and the message
    // would name spriteSparkCode.
    std::size_t at = 0;
    for (const std::string& name : names)
        if (at < order.size() && name == order[at])
            ++at;
    EXPECT_EQ(at, order.size()) << "next expected: " << (at < order.size() ? order[at] : "");

    // Handler names alone cannot tell pools of one kind apart, so each global pointer is checked
    // as well, before some of them are read below.
    for (GenObject* pool : {waterSprayManager, feedbackSpritePool, feedbackSpritePool2, speedBlurObject, trailSparkPool,
                            spriteSparkPool, floorDustPool, smokePools[0], smokePools[1], smokePools[2], decalSplatPool,
                            firePools[0], firePools[1], lightCannonPools[0], lightCannonPools[1], burningDebrisObject,
                            napalmPool, muzzleFxRecord, decalShinyPuddlePool, decalRainPuddlePool})
        EXPECT_NE(pool, nullptr);
    EXPECT_EQ(trailSparkPool->slotCapacity, 500);
    EXPECT_EQ(trailSparkPool->slotsPerRequest, 5);
    EXPECT_EQ(spriteSparkPool->slotCapacity, 400);
    EXPECT_EQ(floorDustPool->slotCapacity, 300);
    EXPECT_EQ(decalSplatPool->decalCapacity, 400);
    EXPECT_FLOAT_EQ(smokeWind.x, 0.001f);
    EXPECT_FLOAT_EQ(smokeWind.y, 0.0f);
    EXPECT_FLOAT_EQ(smokeWind.z, 0.0007f);
    EXPECT_EQ(napalmFireBallsEnabled, 1);
}

TEST_F(LevelSetupTest, TrackShadowSkyDomesAndCars)
{
    makeLevel();
    // Level 2 is what makes the set-up ask for pamona_shadows_night, one of the definitions
    // makeLevel adds.
    levelNumber = 2;
    levelSetupScene();

    GenObject* shadow = nullptr;
    std::vector<GenObject*> sky;
    for (GenObject* o = objectAllList; o; o = o->allNext) {
        // The index is tested before the lookup, since objects made without a definition carry -1.
        // The shadow is then known by the name in its definition.
        if (o->definitionName == nullptr && o->definition >= 0 &&
            std::strcmp(objDefGet(o->definition)->name, "pamona_shadows_night") == 0)
            shadow = o;
        // Render list 5 holds the background pieces; the count below expects three of them.
        if (o->renderList == 5)
            sky.push_back(o);
    }
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->renderList, 19);
    EXPECT_EQ(shadow->drawRoutine, distanceFadeDraw);
    EXPECT_EQ(shadow->update, nullptr);
    EXPECT_EQ(objectBlendAmount(shadow), 250);
    EXPECT_EQ(objectHaloWord(shadow), 250);
    EXPECT_FLOAT_EQ(objectFadeStartDistance(shadow), 5000.0f);
    EXPECT_FLOAT_EQ(shadow->position.z, levelWorldCentre.z);
    ASSERT_EQ(sky.size(), 3u) << "the mountains and two sky domes";

    // Lane 0 the player's car and the kept object, lane 1 the computer's,
    // offline; each on its own lane's start line.
    const CarData* player = carOfLane(0);
    const CarData* computer = carOfLane(1);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(computer, nullptr);
    EXPECT_FALSE(player->computerDriven);
    EXPECT_TRUE(computer->computerDriven);
    EXPECT_EQ(keptObject, player->parts[carPartBody]);
    // Lane 0 lies on the positive x side and lane 1 on the negative, the same sides the painted
    // lines use at +-0.455.
    EXPECT_GT(player->startLine.x, 0.0f);
    EXPECT_LT(computer->startLine.x, 0.0f);
    EXPECT_LT(player->body.position.z, 0.0f) << "behind the line";
    // The start tree's lamps and the scoreboard run with the level.
    EXPECT_EQ(countUpdating(treeLightCode), 1);
    EXPECT_EQ(countUpdating(scoreBoardCode), 1);

    // The default camera path, filled while its first number is 0.
    EXPECT_FLOAT_EQ(cameraPathTable[0].x, 2.0f);
    EXPECT_FLOAT_EQ(cameraPathTable[7].y, 1.3f);
    EXPECT_FLOAT_EQ(cameraPathTable[14].z, 72.4205f);
    // The trackside point and hold time are not fixed numbers, so ranges are checked: 0 to 7 is
    // eight points, and 120 to 247 is 128 possible values starting at 120.
    EXPECT_GE(cameraSlots[0].tracksidePoint, 0);
    EXPECT_LE(cameraSlots[0].tracksidePoint, 7);
    EXPECT_GE(cameraSlots[0].holdCounter, 120);
    EXPECT_LE(cameraSlots[0].holdCounter, 247);
    // The warm-up runs camera updates before play, yet the level must still start at frame 0.
    EXPECT_EQ(frameCounter, 0u);
}

// Who drives each lane: the demo race drives both cars itself; versus play
// gives lane 1 to a second player.
TEST_F(LevelSetupTest, CarRolesByMode)
{
    struct Case {
        const char* mode;
        std::int32_t demo;
        std::int32_t versus;
        bool computer[2];
    };
    const Case cases[] = {
        {"race", 0, 0, {false, true}},
        {"demo race", 1, 0, {true, true}},
        {"versus", 0, 1, {false, false}},
    };
    for (const Case& c : cases) {
        // Both flags must be set before levelCreateCars, which settles the driver of each lane
        // from them.
        demoRaceActive = c.demo;
        versusFlag = c.versus;
        EXPECT_EQ(levelCreateCars(), 1) << c.mode;
        for (std::int32_t lane = 0; lane < 2; ++lane) {
            const CarData* car = carOfLane(lane);
            ASSERT_NE(car, nullptr) << c.mode;
            EXPECT_EQ(car->computerDriven != 0, c.computer[lane]) << c.mode << ", lane " << lane;
        }
        // The kept object is lane 0's body in every mode, even when the computer drives that car.
        EXPECT_EQ(keptObject, carOfLane(0)->parts[carPartBody]) << c.mode;
        // Both lanes are emptied so that the next mode builds its cars anew.
        carDestroyLane(0);
        carDestroyLane(1);
    }
}

// Every white lamp halo of the level lights the ground round it; the small
// red markers do not.
TEST_F(LevelSetupTest, LampHalosBecomeTheLightSpheres)
{
    makeLevel();
    // The halos must be in the generic pool before the set-up runs, because the spheres are made
    // from what it finds there.
    ASSERT_GE(fxPoolCreate(fxGenericPoolSize), 0);
    const std::uint32_t white = slotRgba(60, 60, 60, 32), red = slotRgba(80, 20, 20, 32);
    const Vector3 lamps[] = {{-0.9f, 1.18f, 4.0f}, {0.9f, 1.18f, 11.0f}, {0.0f, 0.5f, 40.0f}};
    fxSlotAddTracked(fxGenericPool, &lamps[0], 0.95f, &white);
    // Added between the two white lamps, so the set-up has to pass over it and still go on to the
    // next one. It differs from them in both colour and size.
    fxSlotAddTracked(fxGenericPool, &lamps[2], 0.09f, &red);
    fxSlotAddTracked(fxGenericPool, &lamps[1], 0.95f, &white);
    // Must be switched off by the set-up; if it stayed on, three spheres would be counted below
    // instead of two.
    levelSpheres[50] = LevelSphere{{1, 1, 1}, 9.0f, 1};  // the last level's
    levelSetupScene();
    std::vector<const LevelSphere*> on;
    for (const LevelSphere& sphere : levelSpheres)
        if (sphere.enabled)
            on.push_back(&sphere);
    ASSERT_EQ(on.size(), 2u);
    EXPECT_FLOAT_EQ(on[0]->centre.z, 4.0f);
    EXPECT_FLOAT_EQ(on[1]->centre.z, 11.0f);
    EXPECT_FLOAT_EQ(on[0]->radius, 3.0f);
    float factor = 0.0f;
    // On the ground beneath the first lamp and half a unit further along z, about 1.28 from the
    // lamp itself, well inside the radius of 3, so the factor must come out above zero.
    const Vector3 below{-0.9f, 0.0f, 4.5f};
    EXPECT_EQ(nearestSphereQuery(&below, 0.1f, &factor), 0);
    EXPECT_GT(factor, 0.0f);
}

TEST_F(LevelSetupTest, AFilledCameraPathIsKept)
{
    makeLevel();
    cameraPathTable[0] = Vector3{9.0f, 9.0f, 9.0f};
    levelSetupScene();
    EXPECT_FLOAT_EQ(cameraPathTable[0].x, 9.0f);
    // The second point stays zero, so a nonzero first number holds back the whole default path and
    // not just its first point.
    EXPECT_FLOAT_EQ(cameraPathTable[1].x, 0.0f);
}

TEST_F(LevelSetupTest, StartLinePuddlesAndLines)
{
    struct Case {
        std::int32_t optionsWord;
        std::size_t lines;
    };
    for (const Case& c : {Case{0, 2}, Case{1, 1}}) {
        SCOPED_TRACE("options word " + std::to_string(c.optionsWord));
        // Each pass starts from an empty scene; without this the puddles and lines of the first
        // pass would still be there when the second one counts.
        clearAll();
        fxContextReset();
        // On the second pass the first pass's world is still held, and makeLevel would overwrite
        // the pointer to it.
        if (levelWorld)
            worldDestroy(levelWorld);
        table.clear();
        makeLevel();
        optionsRecord.difficulty = c.optionsWord;
        levelSetupScene();

        // All thirty puddles, two quads each, behind the line in their lanes.
        ASSERT_NE(decalShinyPuddlePool, nullptr);
        EXPECT_EQ(decalShinyPuddlePool->decalsUsed, 60);
        for (std::int32_t i = 0; i < decalShinyPuddlePool->decalsUsed; ++i) {
            const DecalSlot& d = decalShinyPuddlePool->decals[i];
            // Corners 0 and 3 are diagonal to each other, so halfway between them is the middle of
            // the quad.
            const Vector3 centre{(d.corners[0].x + d.corners[3].x) / 2, d.corners[0].y,
                                 (d.corners[0].z + d.corners[3].z) / 2};
            EXPECT_FLOAT_EQ(centre.y, 0.006f);
            // The inner fabs folds both lanes onto one side. The middle may lie up to 0.2 either
            // way of 0.455, so from 0.255 to 0.655, with 1e-5 for rounding.
            EXPECT_LE(std::fabs(std::fabs(centre.x) - 0.455f), 0.2f + 1e-5f) << i;
            // Puts the middle between -3.6414 and -3.5214 in z, on the negative side of the start
            // line at 0.
            EXPECT_LE(std::fabs(centre.z + 3.5814f), 0.06f + 1e-5f) << i;
        }

        // The lines: two quads each, at +-0.455 across, lying at 0.0035.
        std::vector<GenObject*> lines;
        // The lines share this list and may share their draw routine with other decal objects; a
        // capacity of exactly two quads sets them apart from the puddle pool with its 60.
        for (GenObject* o = objectRenderLists[23]; o; o = o->renderNext)
            if (o->drawRoutine == fxDrawDecal && o->decalCapacity == 2)
                lines.push_back(o);
        ASSERT_EQ(lines.size(), c.lines);
        for (GenObject* line : lines) {
            ASSERT_EQ(line->decalsUsed, 2);
            // The start line sits at z 0 and the finish at 40.2336, so any z above 1 means the
            // finish. This works in either list order and when just one line was made.
            const bool finish = line->position.z > 1.0f;
            // w and d are half sizes. A start quad is 0.6 wide and 0.056 deep, so in the lane at
            // 0.455 it runs from x 0.155 to 0.755; a finish quad is 0.68 by 0.068.
            const float z = finish ? 40.2336f : 0.0f, w = finish ? 0.34f : 0.3f, d = finish ? 0.034f : 0.028f;
            const std::uint32_t colour = slotRgba(60, 50, 45, finish ? 60 : 45);
            EXPECT_EQ(line->texture, textureSlot(fxSlotMarks));
            for (std::int32_t q = 0; q < 2; ++q) {
                const DecalSlot& s = line->decals[q];
                const float x = q == 0 ? 0.455f : -0.455f;
                // Corner order is left then right on the far edge, then left then right on the
                // near edge, as a strip of two triangles would need.
                const Vector3 want[4] = {{x - w, 0.0035f, z + d}, {x + w, 0.0035f, z + d}, {x - w, 0.0035f, z - d},
                                         {x + w, 0.0035f, z - d}};
                for (int k = 0; k < 4; ++k) {
                    EXPECT_FLOAT_EQ(s.corners[k].x, want[k].x) << q << " " << k;
                    EXPECT_FLOAT_EQ(s.corners[k].y, want[k].y) << q << " " << k;
                    EXPECT_FLOAT_EQ(s.corners[k].z, want[k].z) << q << " " << k;
                    EXPECT_EQ(s.colours[k], colour);
                }
            }
        }
    }
}

TEST_F(LevelSetupTest, CameraWarmUp)
{
    // Nothing to look at (no car yet): the slots are left as they are and no
    // update runs.
    cameraSlots[0].mode = 12;
    // Marks the slot with values the warm-up would replace, so the checks after the call can tell
    // that it did nothing.
    cameraSlots[0].lookAtPoint = Vector3{1.0f, 1.0f, 1.0f};
    cameraWarmUp(10);
    EXPECT_EQ(cameraSlots[0].target, nullptr);
    EXPECT_EQ(cameraSlots[0].mode, 12);
    EXPECT_FLOAT_EQ(cameraSlots[0].lookAtPoint.x, 1.0f);
    EXPECT_EQ(traceCount("cameraUpdate"), 0);

    // With the kept object: both slots look at it, a unit behind its point
    // along its heading, and update `steps` times each.
    const Vector3 at{1.0f, 2.0f, 3.0f};
    GenObject* car = objectCreate(&at, -1, objKindCode, nullptr);
    ASSERT_NE(car, nullptr);
    car->frame = frameCreate();
    // The at row is the heading, here of length 2. The look-at z of 2 expected below is 3 less one
    // unit, so the heading must be brought to unit length first; used as it stands it would give 3
    // - 2 = 1.
    car->frame->localMatrix.at = Vector3{0.0f, 0.0f, 2.0f};
    keptObject = car;
    const float eyeY = cameraSlots[0].eye.y;
    cameraWarmUp(10);
    for (std::int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(cameraSlots[i].target, car) << i;
        EXPECT_EQ(cameraSlots[i].mode, 18) << i;
        EXPECT_FLOAT_EQ(cameraSlots[i].lookAtPoint.z, 2.0f) << i;
        EXPECT_FLOAT_EQ(cameraSlots[i].followStiffness, 0.3f) << i;
    }
    // Ten steps for each of two slots. The trace is not cleared in between, so this total also
    // includes the first call, which added none.
    EXPECT_EQ(traceCount("cameraUpdate"), 20);
    EXPECT_FLOAT_EQ(cameraSlots[0].eye.y, eyeY + 0.5f) << "raised once for each slot";
    // The updates leave no mark on the frame count or on the choice of camera slot: both are back
    // at 0.
    EXPECT_EQ(frameCounter, 0u);
    EXPECT_EQ(currentCameraSlot, 0);
    // The test made this frame by hand, so it destroys it and clears the pointer before TearDown
    // clears away the object.
    frameDestroy(car->frame);
    car->frame = nullptr;
}

TEST_F(LevelSetupTest, TheSpawnerClearsItsArgumentsAndUnlitClearsTheFlag)
{
    const std::int32_t definition = define("crate", objKindBasic, makeModel());
    (void)definition;
    levelSetSpawnArgs("1 2 3");
    // The definition is called crate, yet the longer text finds it, so what follows the comma does
    // not take part in the lookup.
    const std::int32_t index = levelSpawnNamedObject("crate,boxy");
    ASSERT_GE(index, 0);
    // Arguments serve a single spawn; left in place they would pass to the next object made.
    EXPECT_EQ(levelSpawnArgs, nullptr);

    GenObject* crate = objectFromIndex(index);
    ASSERT_NE(crate->atomic, nullptr);
    // Set by hand first, so the check below proves the flag was cleared and not merely absent.
    crate->atomic->geometry->formatFlags |= geometryLit;
    objectSetUnlitByIndex(index);
    EXPECT_EQ(crate->atomic->geometry->formatFlags & geometryLit, 0u);
    // One below the range, the first index past its end and one further out. There is nothing to
    // compare: the calls must simply return without reaching an object.
    for (std::int32_t bad : {-1, objectPoolSize, objectPoolSize + 5})
        objectSetUnlitByIndex(bad);
}

// The interface and effect textures, found in the current dictionary.
TEST_F(LevelSetupTest, TexturesGoToTheirSlots)
{
    TextureDictionary* dictionary = texDictCreate();
    ASSERT_NE(dictionary, nullptr);
    // The loader looks names up in the current dictionary, so this has to come before it is
    // called.
    texDictMakeCurrent(dictionary);
    std::vector<Texture*> made;
    // The order matters, as the checks below refer to the textures by position: made[2] is corona,
    // made[4] is line-up2 and made[6] is score_03_l.
    for (const char* name : {"sparkred", "shiny_chrome", "corona", "fire", "line-up2", "water", "score_03_l", "dust"}) {
        Texture* t = textureCreate(nullptr);
        textureSetName(t, name);
        texDictAddTexture(dictionary, t);
        made.push_back(t);
    }
    struct Case {
        std::int32_t level, lineUp;
        ColourRGBA water;
        std::int32_t clear;
    };
    for (const Case& c : {Case{4, 1, {70, 68, 40, 70}, 0}, Case{3, 1, {93, 88, 81, 120}, 1}}) {
        levelNumber = c.level;
        lineUpSetting = c.lineUp;
        levelLoadUiTextures();
        EXPECT_EQ(textureSlot(fxSlotSparkRed), made[0]);
        EXPECT_EQ(textureSlot(fxSlotMarks), made[1]);
        EXPECT_EQ(textureSlot(fxSlotDebrisFire), made[3]);
        EXPECT_EQ(textureSlot(fxSlotDust), made[7]);
        EXPECT_EQ(textureSlot(38), made[4]) << "the line-up picture of setting 1";
        EXPECT_EQ(textureSlot(13), made[6]);
        // No texture of this slot's name was added to the dictionary, and the load still goes on
        // to fill the others.
        EXPECT_EQ(textureSlot(fxSlotSparkGray), nullptr) << "missing: the slot stays empty";
        EXPECT_EQ(effectTextures.halo, made[2]);
        EXPECT_EQ(effectTextures.water, made[5]);
        EXPECT_EQ(effectTextures.fire[0], made[3]);
        EXPECT_EQ(levelWaterClear, c.clear) << c.level;
        EXPECT_EQ(levelWaterColour.alpha, c.water.alpha) << c.level;
    }
    // Loaded twice: each slot holds one reference, the effect textures one
    // each of their own; released, only the dictionary's is left.
    EXPECT_EQ(made[0]->refCount, 2);
    // Two loads must not add up: filling a slot again has to give back the reference it held, or
    // these counts would grow with each pass.
    EXPECT_EQ(made[3]->refCount, 4) << "slot, fire, napalm and the dictionary";
    // Done while the dictionary still exists, so the last reference to each texture is the
    // dictionary's and no slot points at a destroyed one when TearDown releases the slots again.
    levelReleaseTextureSlots();
    for (Texture* t : made)
        EXPECT_EQ(t->refCount, 1) << t->name;
    EXPECT_EQ(effectTextures.halo, nullptr);
    texDictDestroy(dictionary);
    // The fixture does not reset this setting, so the test puts it back itself.
    lineUpSetting = 0;
}

}  // namespace
