// One of our tracks drawn on the OpenGL device as the game would show it from
// behind the start line: its world, the props its layout places, the sky dome
// and the horizon, with the day's lights.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "kit/engine/engine_files.h"
#include "kit/engine/engine_util.h"
#include "frame/startup.h"
#include "car/parts/car_parts.h"
#include "car/race.h"
#include "car/step/car_object.h"
#include "car/body/body_motion.h"
#include "kit/settings/options_record.h"
#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "objects/script/level_scripts.h"
#include "objects/script/script_reader.h"
#include "engine/core/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/light.h"
#include "engine/world/world.h"
#include "gl_engine_fixture.h"
#include "generated_game.h"
#include "support/golden.h"
#include "objects/script/object_defs.h"

namespace {

namespace fs = std::filesystem;

struct Placed {
    std::string definition;
    Vector3 position{};
    float heading = 0.0f;
};

// The objects of a layout file, their vectors turned from the file's z-up
// axes to the world's: (a, b, c) is (a, c, -b).
std::vector<Placed> readLayout(const std::string& text)
{
    std::vector<Placed> out;
    std::istringstream in(text);
    std::string keyword;
    while (in >> keyword) {
        if (keyword == "begin_obj:") {
            std::string name;
            in >> name;
            out.push_back({name.substr(1, name.size() - 2), {}, 0.0f});
        } else if (keyword == "pos:" && !out.empty()) {
            float a, b, c;
            in >> a >> b >> c;
            out.back().position = {a, c, -b};
        } else if (keyword == "rotate:" && !out.empty()) {
            float a, b, c;
            in >> a >> b >> c;
            out.back().heading = c;
        }
    }
    return out;
}

class ContentGolden : public GlEngineTest {
protected:
    static constexpr std::int32_t width = 320, height = 240;
    bool attachPlugins() override { return enginePluginsAttach() > 0; }
    std::int32_t windowWidth() const override { return width; }
    std::int32_t windowHeight() const override { return height; }

    void SetUp() override
    {
        previous = fs::current_path();
        fs::current_path(generatedGame());
        GlEngineTest::SetUp();
        // The game's own file system over the game directory, as the game
        // reads it.
        ASSERT_EQ(fileSystemInstallGame(), 1);
        // Pictures get their mip levels, as the game's start-up asks.
        textureModuleSetOption(1);
    }

    void TearDown() override
    {
        for (auto& [atomic, frame] : placed) {
            worldDetachAtomic(world, atomic);
            atomicDestroy(atomic);
            frameDestroy(frame);
        }
        for (auto& [name, clump] : models)
            clumpDestroy(clump);
        for (Light* l : lights) {
            TransformFrame* f = l->object.parent;
            worldDetachLight(world, l);
            lightDestroy(l);
            if (f)
                frameDestroy(f);
        }
        if (world) {
            worldDetachCamera(world, camera);
            worldDestroy(world);
        }
        texDictionaryDestroyAll(nullptr);
        fileSystemRemoveGame();
        GlEngineTest::TearDown();
        fs::current_path(previous);
    }

    // A copy of the model's atomic on a frame of its own, in the world.
    void place(const std::string& model, Vector3 position, float heading)
    {
        Clump*& clump = models[model];
        if (!clump)
            clump = modelLoadDff(model.c_str());
        ASSERT_NE(clump, nullptr) << model;
        Atomic* first = nullptr;
        clumpVisitAtomics(clump, firstItemCallback<Atomic>, &first);
        Atomic* copy = atomicClone(first);
        TransformFrame* frame = frameCreate();
        const Vector3 up{0.0f, 1.0f, 0.0f};
        if (heading != 0.0f)
            frameRotate(frame, &up, heading, matrixCombineReplace);
        frameTranslate(frame, &position, matrixCombinePostConcat);
        atomicAttachToFrame(copy, frame);
        worldAttachAtomic(world, copy);
        placed.push_back({copy, frame});
    }

    // The world seen from the eye turned down by pitch and round by yaw
    // (degrees), through a view window of the given half-extents.
    Picture shoot(const Vector3& eye, float pitch, float yaw, const Vector2& window, float nearPlane)
    {
        TransformFrame* frame = camera->object.parent;
        const Vector3 up{0.0f, 1.0f, 0.0f}, right{1.0f, 0.0f, 0.0f};
        frameRotate(frame, &right, pitch, matrixCombineReplace);
        if (yaw != 0.0f)
            frameRotate(frame, &up, yaw, matrixCombinePostConcat);
        frameTranslate(frame, &eye, matrixCombinePostConcat);
        cameraSetViewExtent(camera, &window);
        cameraSetNearPlane(camera, nearPlane);
        cameraSetFarPlane(camera, 200.0f);
        worldAttachCamera(world, camera);
        clear(camera, 0, 0, 0);
        if (!cameraStartRender(camera)) {
            ADD_FAILURE() << "the camera does not start";
            return {};
        }
        worldRenderVisible(world);
        EXPECT_NE(cameraFinishRender(camera), nullptr);
        return readBack();
    }

    void light(std::uint8_t kind, ColourReal colour, Vector3 axis, float angle)
    {
        Light* l = lightCreate(kind);
        lightSetColour(l, &colour);
        TransformFrame* f = frameCreate();
        frameRotate(f, &axis, angle, matrixCombineReplace);
        objectSetParentFrame(&l->object, f);
        worldAttachLight(world, l);
        lights.push_back(l);
    }

    fs::path previous;
    SceneWorld* world = nullptr;
    std::map<std::string, Clump*> models;
    std::vector<std::pair<Atomic*, TransformFrame*>> placed;
    std::vector<Light*> lights;
};

TEST_F(ContentGolden, AStripFromBehindTheStartLine)
{
    ASSERT_NE(texDictionaryLoad("art/level1.dic"), nullptr);
    world = worldLoadBsp("levels/pamona/strip0.bsp");
    ASSERT_NE(world, nullptr);

    std::map<std::string, std::string> modelOf;
    for (const auto& strings : scriptLines(readText("scripts/objects.obd"), "define_obj:"))
        if (strings.size() >= 2 && strings[1].size() > 4 && strings[1].substr(strings[1].size() - 4) == ".dff")
            modelOf[strings[0]] = strings[1];
    // The props the world draws; trees and cones fade with distance through
    // the game's own draw routine, so they are left out.
    for (const Placed& p : readLayout(readText("levels/pamona/s_day.tom")))
        if (modelOf.count(p.definition) && p.definition.rfind("tree", 0) != 0 && p.definition != "cone")
            place(modelOf[p.definition], p.position, p.heading);
    // The sky round the camera, as the level set-up places it.
    const Vector3 eye{0.3f, 0.12f, -3.0f};
    place("art/levels/skydomes/skydome.dff", {eye.x, 0.0f, eye.z}, 0.0f);
    place("art/levels/skydomes/mountains.dff", {eye.x, 0.0f, eye.z}, 0.0f);

    light(lightDirectional, {0.82f, 0.82f, 0.92f, 1.0f}, {1.0f, 0.3f, 0.0f}, 50.0f);
    light(lightAmbient, {0.35f, 0.35f, 0.35f, 1.0f}, {0.0f, 1.0f, 0.0f}, 0.0f);

    const Picture p = shoot(eye, 3.0f, 0.0f, {1.0f, 0.75f}, 0.1f);
    ASSERT_EQ(p.width, unsigned(width));

    // Blue sky above, grey strip below, nothing left black.
    const Pixel sky = p.at(width / 2, 8), strip = p.at(width / 2, height - 6);
    EXPECT_GT(sky.b, sky.r + 40) << text(sky);
    EXPECT_TRUE(std::abs(strip.r - strip.b) < 30 && strip.r > 40 && strip.r < 200) << text(strip);
    std::size_t black = 0;
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x)
            black += p.at(x, y).r + p.at(x, y).g + p.at(x, y).b == 0;
    EXPECT_EQ(black, 0u);
    EXPECT_TRUE(matchesGolden("content_strip_start", p.width, p.height, p.rgba, 3, 200));
}

}  // namespace

namespace {

// Both cars built the way a race builds them (their drivers' part models,
// skins and parachutes through the object definitions) and rolled up to the
// start line of the same track, seen from beside the tree.
TEST_F(ContentGolden, BothCarsOnTheStartLine)
{
    ASSERT_NE(texDictionaryLoad("art/level1.dic"), nullptr);
    world = worldLoadBsp("levels/pamona/strip0.bsp");
    ASSERT_NE(world, nullptr);
    scriptDiagnostics = {};
    scriptDiagnostics.quiet = 1;
    ASSERT_EQ(gameScriptLoad("scripts/game.gam"), 1);
    objectPoolInit();
    levelWorld = world;
    optionsRecord.graphicsSetting = 6;
    raceClass = classTopFuel;
    carLanes[0] = CarLaneState{};
    carLanes[1] = CarLaneState{};
    carLanes[0].driverId = 3;
    carLanes[1].driverId = 20;
    carBuildPartSlots();
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        ASSERT_NE(carCreate(lane, lane == 0, true, lane), nullptr);
        CarData* car = carOfLane(lane);
        carLaneSlots[lane].object->position = Vector3{lane == 0 ? trackLaneHalf : -trackLaneHalf, 0.0f, 0.0f};
        carCentreParts(lane);
        carLaneReset(car);
        // Staged: the front wheel just short of the line.
        car->body.position.z = car->startLine.z - 0.01f - car->partOffsets[carPartFrontWheel].z;
        carSyncBody(car);
        carPartsFollow(car);
        for (GenObject* part : car->parts)
            if (part)
                objectUpdateFramePosition(part);
    }
    const std::int32_t treeDefinition = objDefFindResolved("starttree");
    ASSERT_GE(treeDefinition, 0);
    const Vector3 treeAt{0.0f, 0.0f, 0.06f};
    GenObject* tree = objectCreate(&treeAt, treeDefinition, objKindBasic, nullptr);
    ASSERT_NE(tree, nullptr);
    objectUpdateFramePosition(tree);

    light(lightDirectional, {0.82f, 0.82f, 0.92f, 1.0f}, {1.0f, 0.3f, 0.0f}, 50.0f);
    light(lightAmbient, {0.45f, 0.45f, 0.45f, 1.0f}, {0.0f, 1.0f, 0.0f}, 0.0f);

    // From behind the cars, a little to the left lane's side.
    const Vector3 eye{0.08f, 0.3f, -2.7f};
    place("art/levels/skydomes/skydome.dff", {eye.x, 0.0f, eye.z}, 0.0f);
    place("art/levels/skydomes/mountains.dff", {eye.x, 0.0f, eye.z}, 0.0f);
    const Picture p = shoot(eye, 7.0f, -2.0f, {0.6f, 0.45f}, 0.05f);
    EXPECT_EQ(p.width, unsigned(width));
    const bool same = matchesGolden("content_cars_start_line", p.width, p.height, p.rgba, 3, 200);

    for (std::int32_t lane = 0; lane < 2; ++lane)
        carDestroyLane(lane);
    objectDestroy(tree);
    objectReclaimDead();
    levelWorld = nullptr;
    carTexturesRelease();
    objDefFreeModels();
    gameScriptRelease();
    scriptDiagnostics = {};
    EXPECT_TRUE(same);
}

}  // namespace
