// The cars of the generated game directory read back as the game reads them:
// every part definition each body names in each lane resolves to its model,
// the wheels stand where the chassis table puts them with its radii, the
// painted parts carry the skin material, every driver's skin and parachute
// and each class dictionary load, and the start tree and the scoreboard find
// all their lamp and digit materials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kit/engine/engine_util.h"
#include "car/setup/force_table.h"
#include "car/parts/car_parts.h"
#include "car/race.h"
#include "car/start/timing.h"
#include "car/start/track_models.h"
#include "car/start/tree_lights.h"
#include "content_engine.h"
#include "engine_test_helpers.h"
#include "engine/core/error.h"
#include "engine/core/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "objects/script/level_scripts.h"
#include "objects/script/script_reader.h"
#include "objects/script/object_defs.h"

namespace {

// Each test starts with the game script loaded, so part names can be resolved to object
// definitions, and with the error record emptied. The tests work on shared global state (object
// pool, definitions, texture table, script diagnostics, lanes), which is why setup and teardown
// both reset what they touch.
class ContentCars : public ContentEngineTest {
protected:
    void SetUp() override
    {
        ContentEngineTest::SetUp();
        objectPoolInit();
        scriptDiagnostics = {};
        // Set after the line above, because clearing the whole struct would also clear this flag.
        scriptDiagnostics.quiet = 1;
        // A fatal failure here skips the test body, but TearDown still runs, so the cleanup there
        // has to cope with a script that did not load.
        ASSERT_EQ(gameScriptLoad("scripts/game.gam"), 1);
        EXPECT_EQ(scriptDiagnostics.count, 0) << scriptDiagnostics.last;
        // Drops whatever error the load left behind, so the noError checks in a test speak only
        // for the test's own calls.
        takeError();
    }

    // Runs from users to owners: objects first, then the textures and models they use, then the
    // definitions, with the base fixture last. It also has to clean up after a test that an ASSERT
    // ended early, before its own destroy calls.
    void TearDown() override
    {
        objectPoolInit();
        carTexturesRelease();
        objDefFreeModels();
        gameScriptRelease();
        scriptDiagnostics = {};
        texDictionaryDestroyAll(nullptr);
        ContentEngineTest::TearDown();
    }
};

// The numbers have gaps: 6 and 11 are not in the list, so a loop from first to last would not do.
constexpr std::int32_t bodies[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 14};

TEST_F(ContentCars, EveryBodysPartsResolveToTheirModels)
{
    for (std::int32_t body : bodies)
        for (std::int32_t lane : {0, 1}) {
            SCOPED_TRACE("body " + std::to_string(body) + " lane " + std::to_string(lane));
            const char* names[29];
            // Fatal on failure, since the array is uninitialised until this call fills it. A slot
            // the body does not use comes back null.
            ASSERT_TRUE(carPartNames(body, lane, names));
            std::int32_t parts = 0;
            for (std::int32_t slot = 0; slot < 29; ++slot) {
                if (!names[slot])
                    continue;
                ++parts;
                const std::int32_t index = objDefFindResolved(names[slot]);
                // Must stop the test, because a negative index would go straight into objDefGet
                // below.
                ASSERT_GE(index, 0) << names[slot];
                // Taken for each part, so that an error is reported beside the name that caused it
                // and does not carry over to the next part.
                const ErrorRecord e = takeError();
                EXPECT_EQ(e, noError) << names[slot] << " " << describe(e);
                const ObjDef* definition = objDefGet(index);
                ASSERT_NE(definition->model, nullptr) << names[slot];
                // A box with no width would mean a model was found but gave the definition no
                // usable bounds.
                EXPECT_GT(definition->box.max.x, definition->box.min.x) << names[slot];
            }
            // A lower limit and not an exact count, as bodies fill different slots; the four slots
            // below must be filled in each of them.
            EXPECT_GE(parts, 14);
            EXPECT_NE(names[carSlotChassis], nullptr);
            EXPECT_NE(names[carSlotFrontWheel], nullptr);
            EXPECT_NE(names[carSlotRearWheel], nullptr);
            EXPECT_NE(names[carSlotChute], nullptr);
        }
    // These are looked up by name directly, apart from the part names carPartNames returns.
    for (const char* name : {"debris1", "debris7", "parachute", "parachute2", "starttree", "scoreboard", "vorlo",
                             "vorlo_season", "vorlo_season_glass", "spring", "car_select_background", "TFleftWheels",
                             "FCleftWheels", "PSleftWheels", "tf1frontwingB"}) {
        EXPECT_GE(objDefFindResolved(name), 0) << name;
        const ErrorRecord e = takeError();
        EXPECT_EQ(e, noError) << name << " " << describe(e);
    }
    EXPECT_EQ(takeError(), noError);
}

TEST_F(ContentCars, WheelsStandWhereTheChassisTableSaysWithItsRadii)
{
    struct Case {
        std::int32_t carClass;
        const char* front;
        const char* rear;
    } const cases[] = {
        {classTopFuel, "TFfrontwheelA", "TFrearwheelA"},
        {classFunnyCar, "FCfrontwheelB", "FCrearwheelB"},
        {classProStock, "PSfrontwheelA", "PSrearwheelA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carClass);
        const CarChassisRow& row = carChassis(c.carClass);
        const ObjDef* front = objDefGet(objDefFindResolved(c.front));
        const ObjDef* rear = objDefGet(objDefFindResolved(c.rear));
        ASSERT_NE(front, nullptr);
        ASSERT_NE(rear, nullptr);
        // The middle of the box stands for the axle position: a box from 1 to 3 on an axis gives
        // 2.
        auto centre = [](const BoundingBox& b) {
            return Vector3{(b.max.x + b.min.x) * 0.5f, (b.max.y + b.min.y) * 0.5f, (b.max.z + b.min.z) * 0.5f};
        };
        const Vector3 f = centre(front->box), r = centre(rear->box);
        // Half the height of an upright wheel's box is its radius.
        EXPECT_NEAR((front->box.max.y - front->box.min.y) * 0.5f, row.frontWheelRadius, 1e-5f);
        EXPECT_NEAR((rear->box.max.y - rear->box.min.y) * 0.5f, row.rearWheelRadius, 1e-5f);
        EXPECT_NEAR(f.x, row.frontHalfTrack, 1e-5f);
        // Heights count from the rear axle, so the rear wheel's centre is at 0 below. With both
        // wheels on the same ground, radii of 0.3 in front and 0.4 behind put the front centre at
        // -0.1.
        EXPECT_NEAR(f.y, row.frontWheelRadius - row.rearWheelRadius, 1e-5f);
        EXPECT_NEAR(f.z, row.frontAxleZ, 1e-5f);
        EXPECT_NEAR(r.x, row.rearHalfTrack, 1e-5f);
        EXPECT_NEAR(r.y, 0.0f, 1e-5f);
        EXPECT_NEAR(r.z, row.rearAxleZ, 1e-5f);
        // A rear slick of a dragster or a funny car is wider than its front tyre.
        if (c.carClass != classProStock) {
            EXPECT_GT(rear->box.max.x - rear->box.min.x, 3.0f * (front->box.max.x - front->box.min.x));
        }
    }
}

TEST_F(ContentCars, PaintedPartsCarryTheSkinMaterial)
{
    for (std::int32_t body : bodies) {
        SCOPED_TRACE(body);
        const char* names[29];
        ASSERT_TRUE(carPartNames(body, 0, names));
        std::int32_t skinned = 0;
        // The blower slot is included; slots after it are not searched.
        for (std::int32_t slot = 0; slot <= carSlotBlower; ++slot) {
            if (!names[slot])
                continue;
            GenObject* part = objectCreate(nullptr, objDefFindResolved(names[slot]), objKindBasic, nullptr);
            ASSERT_NE(part, nullptr);
            // The comparison adds 1 for a part that has a skin material and 0 for one without.
            skinned += modelFindSkinMaterial(part) != nullptr;
            objectDestroy(part);
        }
        objectReclaimDead();
        EXPECT_GE(skinned, 2);
    }
}

TEST_F(ContentCars, SkinsParachutesAndClassDictionariesLoad)
{
    // The class and both driver ids must be set before the load, which is not passed the drivers
    // as arguments.
    raceClass = classFunnyCar;
    carLanes[0].driverId = 58;
    carLanes[1].driverId = 80;
    carLoadClassTextures(false, classFunnyCar);
    EXPECT_NE(carDriverSkin(58), nullptr);
    EXPECT_NE(carDriverSkin(80), nullptr);
    // The two lanes' textures lie next to each other in the table, so adding the lane number picks
    // the lane.
    EXPECT_NE(carTexture(carTextureLaneSmallSkin), nullptr);
    EXPECT_NE(carTexture(carTextureLaneSmallSkin + 1), nullptr);
    EXPECT_NE(carTexture(carTextureLaneChute), nullptr);
    EXPECT_NE(carTexture(carTextureLaneChute + 1), nullptr);
    carTexturesRelease();

    // Both ends are inclusive and the ranges adjoin: 50 is the last id of the first class and 51
    // the first of the second.
    struct Range {
        std::int32_t carClass, first, last;
    } const ranges[] = {{classTopFuel, 0, 50}, {classFunnyCar, 51, 100}, {classProStock, 101, 141}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.carClass);
        // With true the whole class must be available, not just the two drivers in the lanes.
        carLoadClassTextures(true, r.carClass);
        for (std::int32_t id = r.first; id <= r.last; ++id)
            ASSERT_NE(carDriverSkin(id), nullptr) << id;
        // For the first range this asks for 51, which belongs to the next class; for the last it
        // asks for 142, beyond all three.
        EXPECT_EQ(carDriverSkin(r.last + 1), nullptr) << "another class's driver";
        carUnloadClassDictionary();
        // After the unload a lookup must give null and not a pointer into the dictionary that has
        // gone.
        EXPECT_EQ(carDriverSkin(r.first), nullptr);
    }
    EXPECT_EQ(takeError(), noError);
}

// Race, front end, race with other drivers: the level's models go between
// the races, and with them the parachute materials that showed the lane
// chutes; the chutes the table holds must outlive them, and the next race's
// drivers must find the old ones still theirs to release.
TEST_F(ContentCars, TheLaneChutesOutliveTheLevelsModels)
{
    raceClass = classFunnyCar;
    const std::int32_t drivers[2][2] = {{58, 80}, {63, 91}};
    static CarData cars[2];
    // The table is not released between the passes, so the second load meets the chutes left by
    // the first.
    for (const auto& pair : drivers) {
        SCOPED_TRACE(pair[0]);
        carLanes[0].driverId = pair[0];
        carLanes[1].driverId = pair[1];
        carLoadClassTextures(false, classFunnyCar);
        Texture* held[2] = {};
        for (std::int32_t lane = 0; lane < 2; ++lane) {
            // The array is static, so each pass clears the car before filling it again.
            cars[lane] = CarData{};
            cars[lane].lane = lane;
            cars[lane].driverId = pair[lane];
            const std::int32_t chute = objDefFindResolved(lane == 0 ? "parachute" : "parachute2");
            ASSERT_GE(chute, 0);
            for (std::int32_t slot : {carSlotChute, carSlotSecondChute})
                cars[lane].parts[slot] = objectCreate(nullptr, chute, objKindBasic, nullptr);
            // Needs the lane, the driver and the chute parts already in place.
            carApplySkins(&cars[lane]);
            held[lane] = carTexture(carTextureLaneChute + lane);
            ASSERT_NE(held[lane], nullptr);
            const MaterialList& list = cars[lane].parts[carSlotChute]->atomic->geometry->materials;
            // Proves that a model material really shows the table's texture; otherwise the count
            // checked after the models go would prove nothing.
            EXPECT_TRUE(std::any_of(list.materials, list.materials + list.count,
                                    [&](const Material* m) { return m->texture == held[lane]; }))
                << "lane " << lane;
            // Our own reference keeps the texture readable below even if the table's were lost.
            ++held[lane]->refCount;
        }
        // The level goes: its objects, then the definitions' models.
        for (CarData& car : cars)
            for (GenObject*& part : car.parts)
                if (part) {
                    objectDestroy(part);
                    part = nullptr;
                }
        objectReclaimDead();
        objDefFreeModels();
        for (std::int32_t lane = 0; lane < 2; ++lane) {
            // A count of 1 would mean the materials had given up a reference that was not theirs,
            // 3 that one of them still held its own.
            EXPECT_EQ(held[lane]->refCount, 2) << "lane " << lane << ": ours and the table's";
            // Gives back only our reference, leaving the table's for the next load to release.
            textureRelease(held[lane]);
        }
    }
    EXPECT_EQ(takeError(), noError);
}

TEST_F(ContentCars, TreeAndScoreboardFindAllTheirMaterials)
{
    Clump* tree = modelLoadDff("art/levels/track objects/starttree.dff");
    ASSERT_NE(tree, nullptr);
    // The five lamps with the _l ending come first, then the same five without it.
    const char* const lamps[10] = {"tree_prestagelight_l", "tree_stagelight_l", "tree_green_yellow_l",
                                   "tree_green_light_l",   "tree_green_red_l",  "tree_prestagelight",
                                   "tree_stagelight",      "tree_green_yellow", "tree_green_light",
                                   "tree_green_red"};
    Material* found[10];
    // The result is the number found. The pointers stay useful after the next call, which is how
    // the loop below sees the textures the lights put on.
    EXPECT_EQ(trackModelFindMaterials(tree, lamps, 10, found, nullptr), 10);
    GenObject* lights = treeLightsCreate(tree);
    ASSERT_NE(lights, nullptr);
    // Every lamp starts dim: the dim textures came from art/levels.
    for (Material* m : found) {
        ASSERT_NE(m->texture, nullptr);
        EXPECT_NE(std::string(m->texture->name).find("_dim"), std::string::npos) << m->texture->name;
    }
    // The lights were made from the tree's clump, so they go before it.
    objectDestroy(lights);
    objectReclaimDead();
    clumpDestroy(tree);

    Clump* board = modelLoadDff("art/levels/track objects/scoreboard.dff");
    ASSERT_NE(board, nullptr);
    char names[20][16];
    const char* pointers[20];
    for (std::int32_t i = 0; i < 20; ++i) {
        // Index 0 gives slot_1_L, 9 gives slot_10_L, 10 gives slot_1_R and 19 gives slot_10_R. The
        // longest name is nine characters, well within the 16 bytes.
        std::snprintf(names[i], sizeof names[i], "slot_%d_%c", i % 10 + 1, i < 10 ? 'L' : 'R');
        pointers[i] = names[i];
    }
    Material* slots[20];
    EXPECT_EQ(trackModelFindMaterials(board, pointers, 20, slots, nullptr), 20);
    clumpDestroy(board);
    EXPECT_EQ(takeError(), noError);
}

}  // namespace
