// The game's set-up names, the object-property keywords, the "renderme:"
// companion and the pivot routines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "objects/script/camera_objects.h"
#include "view/camera/cameras.h"
#include "engine/core/frame.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "objects/fx/fx.h"
#include "objects/fx/ground_probes.h"
#include "objects/objects.h"
#include "objects/script/level_commands.h"
#include "objects/script/object_setup.h"
#include "objects/script/script_objects.h"
#include "objects/script/script_tables.h"
#include "script_fixture.h"

namespace {

// Gives each test a level with two prop models and a small definition table, and a helper that
// spawns an object and runs one set-up name on it. The tests then read the object's lists,
// routines and position back.
class ObjectSetup : public LevelScriptTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it opens the file system and readies the object
        // pool, which loading definitions and spawning depend on.
        LevelScriptTest::SetUp();
        put("props/cone.dff", modelFile());
        put("props/shadow.dff", modelFile());
        // Set-up names are known while definitions load from the game script.
        definitions("define_obj: camera01 code none \"setupAs Camera\"\n"
                    "define_obj: camera02 code none \"setupAs Camera\"\n"
                    "define_obj: aaa_before code none \"setupAs Camera\"\n"
                    "define_obj: generic_shadow basic props/shadow.dff\n"
                    "define_obj: prop basic props/cone.dff\n"
                    "define_obj: marker code none\n");
    }

    // A prop with the set-up name run for phases 1 and 2 the way a block
    // runs them; the object, or null when it was destroyed.
    GenObject* setUp(const char* definition, const char* name, std::int32_t* phaseOne = nullptr,
                     std::int32_t* phaseTwo = nullptr)
    {
        const std::int32_t index = levelSpawnNamedObject(definition);
        GenObject* o = scriptObject(index);
        if (!o)
            return nullptr;
        // The position is set before the frame is built and lies off the origin, so a routine that
        // copies or changes it leaves a visible result, such as the height of 5 in the camera
        // test.
        o->position = Vector3{2.0f, 5.0f, 3.0f};
        objectBuildFrame(o);
        const std::int32_t one = scriptCallSetupAs(1, index, name);
        // Phase 1 may destroy the object, as "destroyMe" does. Phase 2 is then skipped and reads
        // as -1. The object is looked up once more at the end because phase 2 can destroy it as
        // well, as "lightHalo" does.
        const std::int32_t two = scriptObject(index) ? scriptCallSetupAs(2, index, name) : -1;
        if (phaseOne)
            *phaseOne = one;
        if (phaseTwo)
            *phaseTwo = two;
        return scriptObject(index);
    }
};

TEST_F(ObjectSetup, SetupNamesByPhase)
{
    // Tests that call set-up names through setUp() fill the tables again first, since the fixture
    // has already loaded its definitions by this point.
    scriptInitCommandTables();
    // An untouched prop is in render list 2 with blend 255, so a row shows its effect where it
    // differs: "crowd" moves to list 9 and "alphaBlend" lowers the blend to 40. For the two rows
    // that do not survive, only the phase results are compared.
    const struct {
        const char* name;
        std::int32_t list;
        ObjectCode update;
        std::int32_t blend;
        std::int32_t one;
        std::int32_t two;
        bool survives;
    } cases[] = {
        {"crowd_control", 2, nullptr, 255, 1, 1, true},
        {"crowd", 9, nullptr, 255, 1, 1, true},
        {"noDirectLight", 7, nullptr, 255, 1, 1, true},
        {"alphaBlend", 9, nullptr, 40, 1, 1, true},
        {"farobj", 9, slidingObjectCode, 255, 1, 1, true},
        {"fogpatch", 2, fogBankProximity, 255, 1, 1, true},
        {"floorDecal", 7, floorDecalCode, 255, 1, 1, true},
        {"facecam", 2, faceCameraCode, 255, 1, 1, true},
        {"destroyMe", 0, nullptr, 0, 0, -1, false},
        {"lightHalo", 0, nullptr, 0, 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects -5, so a result that setUp() never wrote cannot pass for a real one.
        std::int32_t one = -5, two = -5;
        GenObject* o = setUp("prop", c.name, &one, &two);
        EXPECT_EQ(one, c.one);
        EXPECT_EQ(two, c.two);
        ASSERT_EQ(o != nullptr, c.survives);
        if (!o)
            continue;
        EXPECT_EQ(o->renderList, c.list);
        EXPECT_EQ(o->update, c.update);
        EXPECT_EQ(objectBlendAmount(o), c.blend);
    }
    // Phases 0 and 2 leave alphaBlend's object alone.
    GenObject* o = scriptObject(levelSpawnNamedObject("prop"));
    scriptCallSetupAs(0, o->poolIndex, "alphaBlend");
    scriptCallSetupAs(2, o->poolIndex, "alphaBlend");
    EXPECT_EQ(objectBlendAmount(o), 255);
    EXPECT_EQ(o->renderList, 2);
}

TEST_F(ObjectSetup, FarObjects)
{
    scriptInitCommandTables();
    // The fade distance grows with the object: 27 times its radius. The floor variant below uses a
    // fixed 5000 instead.
    GenObject* far = setUp("prop", "farobj");
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->drawRoutine, distanceFadeDraw);
    EXPECT_FLOAT_EQ(objectFadeStartDistance(far), far->radius * 27.0f);
    EXPECT_EQ(objectHaloWord(far), 255);
    EXPECT_EQ(far->notOccluded, 0);

    // The prop starts at height 5 and ends near 2.005. Its vertex heights 0, 2, 1 and 1 average 1,
    // so once centred its lowest point is 1 below its position. The probe's 1.0, a lift of 0.005
    // and that 1 add up to the result.
    GenObject* floor = setUp("prop", "farfloorobj");
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->renderList, 19);
    EXPECT_EQ(objectFadeStartDistance(floor), 5000.0f);
    EXPECT_EQ(floor->update, nullptr);
    EXPECT_EQ(objectBlendAmount(floor), 170);
    // Grounded: the probe answers 1.0 here; the box's lower corner is now
    // 1 below the vertex average.
    EXPECT_NEAR(floor->position.y, 1.0f + 0.005f + 1.0f, 1e-5f);

    GenObject* shadowed = setUp("prop", "farobjwithshadow");
    ASSERT_NE(shadowed, nullptr);
    // The shadow is an object of its own, reached from the prop and linked back to it, with its
    // own render and state lists.
    GenObject* shadow = objectShadowObject(shadowed);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(objectLinkedObject(shadow), shadowed);
    EXPECT_EQ(shadow->renderList, 19);
    EXPECT_EQ(shadow->stateList, 6);
    EXPECT_EQ(shadow->rotation[0], 180.0f);
    EXPECT_EQ(shadow->drawRoutine, distanceFadeDraw);

    // The push variant stays in the ordinary render list with no draw routine. It keeps its start
    // position and a start matrix, and the matrix sits in a buffer the object owns.
    GenObject* pushed = setUp("prop", "farobjwithshadowpush");
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->stateList, 22);
    EXPECT_EQ(pushed->renderList, 2);
    EXPECT_EQ(pushed->drawRoutine, nullptr);
    EXPECT_EQ(objectStartPosition(pushed).y, pushed->position.y);
    EXPECT_NE(pushed->ownedBuffers[objectStartMatrixBuffer], nullptr);
}

TEST_F(ObjectSetup, CameraPointsFromTheDefinitionsOrder)
{
    scriptInitCommandTables();
    // The count is global, so it is cleared before the test. The point number is the distance from
    // "camera01" in the sorted table, where "aaa_before" is 0, "camera01" is 1 and "camera02" is
    // 2. So "camera02" fills point 1 and raises the count to 2, while "aaa_before" would be point
    // -1 and is reported.
    tracksidePointCount = 0;
    EXPECT_EQ(setUp("camera02", "Camera"), nullptr) << "the camera marker goes";
    EXPECT_EQ(tracksidePoints[1].y, 5.0f);
    EXPECT_EQ(tracksidePointCount, 2);
    scriptDiagnosticsReset();
    EXPECT_EQ(setUp("aaa_before", "Camera"), nullptr);
    EXPECT_EQ(reports(), 1) << "a definition before camera01 has no point";
}

TEST_F(ObjectSetup, FaceCameraObjectsGoWhileTheCameraModeFlagIsSet)
{
    scriptInitCommandTables();
    // The flag is global and is put back to 0 below, or later tests that use "facecam" would lose
    // their object.
    cameraModeFlag = 1;
    EXPECT_EQ(setUp("prop", "facecam"), nullptr);
    cameraModeFlag = 0;
}

TEST_F(ObjectSetup, PropertyKeywords)
{
    const std::int32_t index = levelSpawnNamedObject("prop");
    GenObject* o = scriptObject(index);
    Geometry* geometry = o->atomic->geometry;
    // The lit bit is set by hand so that clearing it can be seen whatever the model file holds.
    geometry->formatFlags |= geometryLit;
    // One argument too many and one too few: both lines are reported and neither is applied.
    run("obj_not_lit: extra\nrgb: 300 2\n", index);
    EXPECT_NE(geometry->formatFlags & geometryLit, 0u) << "an argument: nothing";
    EXPECT_EQ(reports(), 2);
    run("obj_not_lit:\nrgb: 300 -1 7\n", index);
    EXPECT_EQ(geometry->formatFlags & geometryLit, 0u);
    // Colours keep their low eight bits instead of being clamped, so 300 becomes 44 and -1 becomes
    // 255.
    EXPECT_EQ(o->tint[0], 300 & 0xFF);
    EXPECT_EQ(o->tint[1], 255);
    EXPECT_EQ(o->tint[2], 7);
    scriptDiagnosticsReset();
    run("rgb: 1 2 3\nrenderme:\n");
    EXPECT_EQ(reports(), 2) << "no object open";
}

TEST_F(ObjectSetup, TheCompanionGoesWhenItsOwnerIsUpdatedAgain)
{
    const std::int32_t index = levelSpawnNamedObject("marker");
    GenObject* owner = scriptObject(index);
    // The companion's life hangs on its owner's state list: with list 40 it stays and puts the
    // owner in render list 9, and once the owner moves to list 4 its next update destroys it.
    objectSetStateList(owner, 40);
    run("renderme:\n", index);
    GenObject* companion = nullptr;
    // The command does not hand back the object it makes, so the pool is searched for a live one
    // with the companion's update routine.
    for (GenObject& g : objectPool) {
        if (objectIsLive(&g) && g.update == renderAndUpdateMeCode)
            companion = &g;
    }
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(companion->stateList, 5);
    renderAndUpdateMeCode(companion);
    EXPECT_EQ(owner->renderList, 9);
    EXPECT_TRUE(objectIsLive(companion));
    objectSetStateList(owner, 4);
    renderAndUpdateMeCode(companion);
    EXPECT_FALSE(objectIsLive(companion));
}

TEST_F(ObjectSetup, PivotRoutines)
{
    GenObject* o = scriptObject(levelSpawnNamedObject("prop"));
    ASSERT_NE(o, nullptr);
    // The box runs from (-1, 0, -2) to (3, 2, 4), so its centre is (1, 1, 1).
    const Vector3 centre = objectBoundsCentre(o);
    EXPECT_EQ(centre.x, 1.0f);
    EXPECT_EQ(centre.y, 1.0f);
    EXPECT_EQ(centre.z, 1.0f);
    // The call returns the old centre and moves the geometry by it: the greatest x goes from 3 to
    // 2 and the least z from -2 to -3.
    const Vector3 old = objectCentreOnBounds(o);
    EXPECT_EQ(old.x, 1.0f);
    EXPECT_EQ(o->box.max.x, 2.0f);
    EXPECT_EQ(o->box.min.z, -3.0f);
    EXPECT_EQ(o->position.x, 0.0f) << "the object does not move";

    GenObject* p = scriptObject(levelSpawnNamedObject("prop"));
    // The geometry is shared: the first routine already centred it.
    Vector3 offset{9, 9, 9};
    // The vertex average is also (1, 1, 1), so centring on the bounds already brought it to zero.
    // The 9s in the offset prove that the routine writes a result even when nothing is left to
    // move.
    EXPECT_TRUE(objectRecentreOnVertexAverage(p, &offset));
    EXPECT_EQ(offset.x, 0.0f);
    GenObject* code = scriptObject(levelSpawnNamedObject("marker"));
    // A code object has no geometry to centre: the routine returns false and the bounds centre
    // reads as zero.
    EXPECT_FALSE(objectRecentreOnVertexAverage(code, &offset));
    EXPECT_EQ(objectBoundsCentre(code).x, 0.0f);
}

TEST_F(ObjectSetup, TheRenderStepClearsTheHeldObjectsDrawRoutine)
{
    GenObject* o = scriptObject(levelSpawnNamedObject("marker"));
    o->drawRoutine = distanceFadeDraw;
    // With no object held the call must leave others alone. The held pointer is global and is
    // cleared at the end, because the pool entry it names is destroyed in the tear-down.
    renderHeldObjectClearDraw();
    EXPECT_EQ(o->drawRoutine, distanceFadeDraw);
    renderHeldObject = o;
    renderHeldObjectClearDraw();
    EXPECT_EQ(o->drawRoutine, nullptr);
    renderHeldObject = nullptr;
}

}  // namespace
