// The game script, level files and level object files: the level list and
// paths, objects placed with the z-up axis exchange, their animation keys,
// cut-scene cameras and the set-up phases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/common/blockpool.h"
#include "view/camera/cameras.h"
#include "kit/state/front_end_state.h"
#include "engine/core/frame.h"
#include "engine/world/world.h"
#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "objects/script/ai_network.h"
#include "objects/script/level_commands.h"
#include "objects/script/level_scripts.h"
#include "objects/script/object_commands.h"
#include "objects/script/object_defs.h"
#include "objects/script/script_objects.h"
#include "objects/script/script_tables.h"
#include "script_fixture.h"

namespace {

// Follows level data from the game script through the level file to the objects placed in the
// world. The first group writes files or runs single lines and checks the level list, the paths
// and which world is kept; the LevelObjects group defines a few objects, feeds layout text and
// reads back positions, animation tracks, cameras and set-up calls. Much of the state is global,
// such as the paths, the layout switch, the cached world and the recorded calls, so cases reset it
// before they run and tests put it back at the end.
class GameScript : public ScriptFileTest {};

TEST_F(GameScript, TheGameScriptFillsTheLevelListAndTheDefinitions)
{
    put("scripts/objects.obd", "define_obj: cone code none\ndefine_obj: camera01 code none \"setupAs Camera\"\n");
    // path2E_tom comes after path2_tom on purpose: the layout checked below must still be the
    // first path. Quotes around a path are dropped, which lets "data file.dat" hold a space.
    put("levels/strip/strip.lvl", "path2_bsp: \"levels/strip/strip0.bsp\"\npath2_tom: levels/strip/strip.tom\n"
                                  "path2_cms1: a.cms\npath2_dat: \"data file.dat\"\npath2E_tom: ignored\n");
    // Two levels share one level file, so the entries differ by name alone. Names are stored in
    // lower case: Strip_Day becomes strip_day.
    put("scripts/game.gam", "// the game\ntotallevels: 2\npath2_obd: \"scripts/objects.obd\"\n"
                            "path2_lvl: Strip_Day levels/strip/strip.lvl\n"
                            "path2_lvl: strip_night levels/strip/strip.lvl\n"
                            "path2_snd_obd: x\npath2_music: y\npath2_scn:\n");
    EXPECT_EQ(gameScriptLoad("scripts/game.gam"), 1);
    EXPECT_EQ(reports(), 0) << scriptDiagnostics.last;
    ASSERT_EQ(levelList.count, 2);
    EXPECT_STREQ(levelList.entries[0].name, "strip_day");
    EXPECT_STREQ(levelList.entries[1].path, "levels/strip/strip.lvl");
    EXPECT_EQ(objDefCount, 2);
    EXPECT_NE(objDefGet(objDefFindByName("camera01"))->setup, nullptr)
        << "set-up names known while the game script runs";
    EXPECT_EQ(scriptSetupAsTable.count, 0) << "and none after it";

    EXPECT_EQ(levelFileLoad(1), 1);
    EXPECT_EQ(levelPaths.current, 1);
    EXPECT_STREQ(levelPaths.world, "levels/strip/strip0.bsp");
    EXPECT_STREQ(levelPaths.layout, "levels/strip/strip.tom");
    EXPECT_STREQ(levelPaths.cms1, "a.cms");
    EXPECT_STREQ(levelPaths.dat, "data file.dat");
    // The level file has no line for this path, so its pointer stays null.
    EXPECT_EQ(levelPaths.act, nullptr);
    // With two levels the valid indices are 0 and 1; 2 is the first one past the end.
    for (std::int32_t bad : {-1, 2, 1000})
        EXPECT_EQ(levelFileLoad(bad), 0) << bad;

    // The release also empties the command table, so keywords have to be registered again before
    // another script can run.
    gameScriptRelease();
    EXPECT_EQ(levelList.count, 0);
    EXPECT_EQ(objDefCount, 0);
    EXPECT_EQ(scriptCommandTable.count, 0);
}

TEST_F(GameScript, TheLevelListRefusesWhatDoesNotFit)
{
    // The count is the announced size, not the number of levels read: in the second case the level
    // line comes too early and is refused, yet the later total still makes it 1.
    const struct {
        const char* what;
        const char* text;
        std::int32_t count;
        std::int32_t reports;
    } cases[] = {
        {"more levels than announced", "totallevels: 1\npath2_lvl: a a.lvl\npath2_lvl: b b.lvl\n", 1, 1},
        {"levels before the count", "path2_lvl: a a.lvl\ntotallevels: 1\n", 1, 1},
        {"a negative count", "totallevels: -4\n", 0, 1},
        {"a huge count", "totallevels: 2000000000\n", 0, 1},
        {"wrong argument counts", "totallevels: 1 2\npath2_lvl: a\npath2_bsp:\npath2_obd: a b\n", 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The list outlives a run, so without this the cases that expect 0 would see the size left
        // by the one before.
        levelListFree();
        scriptDiagnosticsReset();
        run(c.text);
        EXPECT_EQ(levelList.count, c.count);
        EXPECT_EQ(reports(), c.reports) << scriptDiagnostics.last;
    }
}

TEST_F(GameScript, TheAlternativeLayoutIsTheFileStartingWithW)
{
    // The switch replaces the first letter after the last slash with w: strip.tom becomes
    // wtrip.tom and a/b becomes a/w. With no slash, or nothing after it, the path stays as written
    // and one report is made.
    const struct {
        std::int32_t alternate;
        const char* line;
        const char* layout;
        std::int32_t reports;
    } cases[] = {
        {0, "path2_tom: levels/strip/strip.tom\n", "levels/strip/strip.tom", 0},
        {1, "path2_tom: levels/strip/strip.tom\n", "levels/strip/wtrip.tom", 0},
        {1, "path2M_tom: a/b\n", "a/w", 0},
        {1, "path2_tom: nofolder.tom\n", "nofolder.tom", 1},
        {1, "path2_tom: folder/\n", "folder/", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        alternateLayout = c.alternate;
        scriptDiagnosticsReset();
        run(c.line);
        EXPECT_STREQ(levelPaths.layout, c.layout);
        EXPECT_EQ(reports(), c.reports);
    }
    // The switch is global and would change the layout paths of later tests.
    alternateLayout = 0;
}

TEST_F(GameScript, TheLevelWorldIsLoadedAfreshOrKept)
{
    // Both files hold the same world, so the name alone decides between loading and keeping.
    put("levels/x/x0.bsp", worldFile());
    put("levels/y/y.bsp", worldFile());
    // The order matters: from the third case on, the world kept is the one the second case loaded.
    const struct {
        const char* what;
        const char* path;
        bool fresh;  // a new world, not the one kept
        std::int32_t reports;
    } cases[] = {
        {"a name ending in 0 loads afresh", "levels/x/x0.bsp", true, 0},
        {"and again", "levels/x/x0.bsp", true, 0},
        {"any other name keeps the world there is", "levels/y/y.bsp", false, 0},
        {"a name ending in 0 that is missing keeps it too", "levels/x/gone0.bsp", false, 1},
        {"a path too long for the buffer", nullptr, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scriptDiagnosticsReset();
        // Remembered before the build, so that comparing pointers afterwards tells a new world
        // from the old one.
        SceneWorld* before = cachedWorld;
        levelPathsFree();
        // The path is set directly instead of through a level file. A null path in the table
        // stands for a name of 300 letters, which does not fit the path buffer.
        levelPaths.world = scriptStringCopy(c.path ? c.path : std::string(300, 'a').c_str());
        levelObjectsBuild();
        EXPECT_EQ(reports(), c.reports) << scriptDiagnostics.last;
        ASSERT_NE(cachedWorld, nullptr);
        EXPECT_EQ(cachedWorld != before, c.fresh);
        // After the path that is too long, just the cached world is checked; the two level
        // pointers are compared in the other cases.
        if (c.path) {
            EXPECT_EQ(levelWorld, cachedWorld);
            EXPECT_EQ(levelWorld2, cachedWorld);
            EXPECT_EQ(levelWorldCentre.z, 10.0f);
        }
    }
    // The three pointers name the same world, so it is destroyed once and all of them are cleared;
    // a later test would otherwise start with dangling pointers.
    worldDestroy(cachedWorld);
    cachedWorld = levelWorld = levelWorld2 = nullptr;
}

class LevelObjects : public LevelScriptTest {
protected:
    // pole is an alias of cone, for the tests of names that stand for another definition. The two
    // tomCam definitions are needed by the camera keywords, which spawn their objects from them.
    void SetUp() override
    {
        LevelScriptTest::SetUp();
        put("props/cone.dff", modelFile());
        definitions("define_obj: cone basic props/cone.dff\ndefine_obj: marker code none\n"
                    "define_obj: tomCam code none\ndefine_obj: tomCamTarget code none\n"
                    "define_obj: pole alias cone\n");
    }
};

TEST_F(LevelObjects, ObjectsArePlacedWithTheAxesExchanged)
{
    // The second object has its text in quotes because its name holds a space. MARKER finds the
    // definition marker, and the name is stored in lower case.
    layout("begin_obj: cone,first\npos: 1 2 3\nrotate: 10 20 30\nscale: 1 2 3\nno_userprops:\nend_obj:\n"
           "begin_obj: \"MARKER,Second One\"\npos: -4 5.5 0.25\nend_obj:\n");
    EXPECT_EQ(reports(), 0) << scriptDiagnostics.last;
    GenObject* cone = object("first");
    ASSERT_NE(cone, nullptr);
    EXPECT_EQ(cone->position.x, 1.0f);
    EXPECT_EQ(cone->position.y, 3.0f);
    EXPECT_EQ(cone->position.z, -2.0f);
    // The rotation array is in the order Y, X, Z, while the file gives x, y, z: 10 20 30 ends up
    // as 30, 10, -20.
    EXPECT_EQ(cone->rotation[0], 30.0f) << "about Y";
    EXPECT_EQ(cone->rotation[1], 10.0f) << "about X";
    EXPECT_EQ(cone->rotation[2], -20.0f) << "about Z";
    EXPECT_EQ(cone->scale.x, 1.0f);
    EXPECT_EQ(cone->scale.y, 3.0f);
    // Scale swaps y and z without a change of sign.
    EXPECT_EQ(cone->scale.z, 2.0f);
    ASSERT_NE(cone->frame, nullptr);
    // The frame must follow the object, since setting the position alone would leave the model
    // where it was spawned.
    EXPECT_NEAR(cone->frame->localMatrix.position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(cone->frame->localMatrix.position.y, 3.0f, 1e-5f);
    EXPECT_NEAR(cone->frame->localMatrix.position.z, -2.0f, 1e-5f);
    EXPECT_STREQ(cone->definitionName, "cone");
    GenObject* marker = object("second one");
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->position.y, 0.25f);
    EXPECT_EQ(marker->position.z, -5.5f);
}

TEST_F(LevelObjects, SpawnTextsAndTheirNames)
{
    // The text is a definition, then a comma and a name. Without a comma the object has no name;
    // with nothing after the comma the whole text, comma included, is the name. An empty or
    // unknown definition gives a negative index and no object.
    const struct {
        const char* text;
        bool made;
        const char* name;
    } cases[] = {
        {"cone", true, nullptr},
        {"cone,Named", true, "named"},
        {"cone,", true, "cone,"},
        {"pole,viaalias", true, "viaalias"},
        {"nosuch,x", false, nullptr},
        {",x", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::int32_t index = levelSpawnNamedObject(c.text);
        ASSERT_EQ(index >= 0, c.made);
        if (!c.made)
            continue;
        GenObject* o = scriptObject(index);
        ASSERT_NE(o, nullptr);
        if (c.name)
            EXPECT_STREQ(objectName(o), c.name);
        else
            EXPECT_EQ(objectName(o), nullptr);
    }
    // Two things are kept apart for an alias: the object remembers pole, but its model comes from
    // cone.
    const std::int32_t alias = levelSpawnNamedObject("pole");
    EXPECT_EQ(scriptObject(alias)->definition, objDefFindByName("pole")) << "the definition as named";
    EXPECT_NE(scriptObject(alias)->atomic, nullptr) << "the model of the definition it stands for";
}

// The bytes of key k of a track of the object.
const unsigned char* keyBytes(GenObject* o, std::int32_t slot, std::int32_t k)
{
    // Keys of a slot have one fixed size, so key k starts k sizes into the block. The result is
    // null when the object has no animation block or no such track.
    AnimTrack* track = o->animBlock ? o->animBlock->tracks[slot] : nullptr;
    return track ? static_cast<const unsigned char*>(track->keys) + k * animSlotKeySize[slot] : nullptr;
}

// Takes the offset in bytes but the length in floats. The copy avoids reading floats through a
// byte pointer, which need not be allowed or aligned.
std::vector<float> floatsAt(const unsigned char* key, std::int32_t offset, std::int32_t n)
{
    std::vector<float> out(static_cast<std::size_t>(n));
    std::memcpy(out.data(), key + offset, sizeof(float) * static_cast<std::size_t>(n));
    return out;
}

// The cursor is the number of keys filled so far. 99 means that there is no track, to tell it from
// 0, a track that is still empty.
std::uint32_t filled(GenObject* o, std::int32_t slot)
{
    return o->animBlock && o->animBlock->tracks[slot] ? o->animBlock->tracks[slot]->cursor : 99;
}

TEST_F(LevelObjects, AnimationKeys)
{
    // The totals come first because they make the tracks that the keys fill. There are five
    // pos_key lines for four places; the first is refused for want of its extras, so the rest fit
    // exactly.
    layout("begin_obj: marker,m\nbegin_animation:\n"
           "total_pos_keys: 4\ntotal_rot_keys: 2\ntotal_scale_keys: 2\ntotal_fov_keys: 1\n"
           "total_pos_tracks: 1\ntotal_rot_tracks: 1\ntotal_scale_tracks: 1\n"
           "pos_key: ak_type_tcb 4800 1 2 3\n"
           "pos_key: AK_TYPE_TCB 4800 1 2 3 0.1 0.2 0.3 0.4 0.5\n"
           "pos_key: something 9600 4 5 6\n"
           "pos_key: ak_type_bezier 2400 1 1 1 9 8 7 6 5 4\n"
           "pos_key: ak_type_linear 0 0 0 0\n"
           "rot_key: ak_type_bezier 0 10 20 30\n"
           "rot_key: ak_type_tcb 480 1 2 3 1 1 1 1 1\n"
           "scale_key: ak_type_linear 0 1 2 3 4 5 6 7\n"
           "scale_key: ak_type_bezier 0 1 2 3 4 5 6 7 1 2 3 4 5 6\n"
           "fov_key: 2400 45\n"
           "pos_track: 4800 1 2 3\n"
           "rot_track: 0 10 20 30\n"
           "scale_tracks: 0 1 2 3 4 5 6 7\n"
           "end_animation:\nend_obj:\n");
    GenObject* o = object("m");
    ASSERT_NE(o, nullptr);
    // The tcb key without its five extras keeps its type and is not counted;
    // the next fills its place.
    EXPECT_EQ(filled(o, animSlotPositionKeys), 4u);
    EXPECT_EQ(keyBytes(o, animSlotPositionKeys, 0)[0], animKeyTcb);
    // Position keys hold the time at byte 4 and x, y, z after it. Times are divided by 4800, so
    // 4800 is 1.0, and 1 2 3 is stored as (1, 3, -2).
    EXPECT_EQ(floatsAt(keyBytes(o, animSlotPositionKeys, 0), 4, 4), (std::vector<float>{1.0f, 1.0f, 3.0f, -2.0f}));
    EXPECT_EQ(floatsAt(keyBytes(o, animSlotPositionKeys, 0), 44, 5),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
    // A type word that is not known still makes a key, marked as other; its time and position are
    // read as usual, 9600 giving 2.0.
    EXPECT_EQ(keyBytes(o, animSlotPositionKeys, 1)[0], animKeyOther);
    EXPECT_EQ(floatsAt(keyBytes(o, animSlotPositionKeys, 1), 4, 4), (std::vector<float>{2.0f, 4.0f, 6.0f, -5.0f}));
    EXPECT_EQ(keyBytes(o, animSlotPositionKeys, 2)[0], animKeyBezier);
    // The six bezier extras start at byte 20, before the place of the tcb ones at 44, and keep the
    // order of the file with no axis exchange.
    EXPECT_EQ(floatsAt(keyBytes(o, animSlotPositionKeys, 2), 20, 6),
              (std::vector<float>{9.0f, 8.0f, 7.0f, 6.0f, 5.0f, 4.0f}));
    EXPECT_EQ(keyBytes(o, animSlotPositionKeys, 3)[0], animKeyLinear);
    EXPECT_EQ(filled(o, animSlotRotationKeys), 2u) << "bezier rotation keys take no extras";
    // Rotation keys hold their angles from byte 8, exchanged like a position but without the turn
    // that the samples below get.
    EXPECT_EQ(floatsAt(keyBytes(o, animSlotRotationKeys, 0), 8, 3), (std::vector<float>{10.0f, 30.0f, -20.0f}));
    EXPECT_EQ(floatsAt(keyBytes(o, animSlotRotationKeys, 1), 20, 5), (std::vector<float>(5, 1.0f)));
    EXPECT_EQ(filled(o, animSlotScaleKeys), 2u);
    // Just the first three numbers are exchanged, 1 2 3 to 1 3 2; the four after them are stored
    // in file order.
    EXPECT_EQ(floatsAt(keyBytes(o, animSlotScaleKeys, 0), 8, 7),
              (std::vector<float>{1.0f, 3.0f, 2.0f, 4.0f, 5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(floatsAt(keyBytes(o, animSlotScaleKeys, 1), 36, 6),
              (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}));
    // Field-of-view keys have no type, so the time is at byte 0: 2400 / 4800 = 0.5.
    EXPECT_EQ(floatsAt(keyBytes(o, animSlotFovKeys, 0), 0, 2), (std::vector<float>{0.5f, 45.0f}));
    EXPECT_EQ(floatsAt(keyBytes(o, animSlotPositionSamples, 0), 0, 4),
              (std::vector<float>{1.0f, 1.0f, 3.0f, -2.0f}));
    // Samples differ from keys. The time comes first, and the angles 10 20 30 come out as 100, 30,
    // 160, which is 10 + 90, 30 and 180 - 20.
    EXPECT_EQ(floatsAt(keyBytes(o, animSlotRotationSamples, 0), 0, 4),
              (std::vector<float>{0.0f, 100.0f, 30.0f, 160.0f}));
    EXPECT_EQ(floatsAt(keyBytes(o, animSlotScaleSamples, 0), 0, 8),
              (std::vector<float>{0.0f, 1.0f, 3.0f, 2.0f, 4.0f, 5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(reports(), 1) << "the tcb key without its extras";
}

TEST_F(LevelObjects, KeysThatDoNotFitAreRefused)
{
    // The fill count separates the two ways to fail: 0 or 1 means that the track exists, 99 that
    // the total was refused and no track was made. A refused total makes the keys after it fail
    // too, hence two reports for the negative one. After a second total the count is 1 and not 2,
    // because the new track starts empty.
    const struct {
        const char* what;
        const char* lines;
        std::uint32_t filled;
        std::int32_t reports;
    } cases[] = {
        {"more keys than the total", "total_fov_keys: 1\nfov_key: 0 1\nfov_key: 0 2\nfov_key: 0 3\n", 1, 2},
        {"keys before the total", "fov_key: 0 1\ntotal_fov_keys: 1\n", 0, 1},
        {"a negative total", "total_fov_keys: -1\nfov_key: 0 1\n", 99, 2},
        {"a huge total", "total_fov_keys: 2000000000\n", 99, 1},
        {"a second total replaces the track", "total_fov_keys: 1\nfov_key: 0 1\ntotal_fov_keys: 2\nfov_key: 0 1\n",
         1, 0},
        {"too few numbers", "total_fov_keys: 1\nfov_key: 0\n", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scriptDiagnosticsReset();
        layout(std::string("begin_obj: marker,k\nbegin_animation:\n") + c.lines + "end_obj:\n");
        GenObject* o = object("k");
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(filled(o, animSlotFovKeys), c.filled);
        EXPECT_EQ(reports(), c.reports) << scriptDiagnostics.last;
        // The next case places another object named k, so this one has to be gone before the name
        // is looked up again.
        objectDestroy(o);
        objectReclaimDead();
    }
    scriptDiagnosticsReset();
    // The total needs the block that begin_animation makes, and the key needs the track of the
    // total, so leaving out the first line fails both.
    layout("begin_obj: marker,k\ntotal_pos_keys: 2\npos_key: ak_type_linear 0 0 0 0\nend_obj:\n");
    EXPECT_EQ(object("k")->animBlock, nullptr);
    EXPECT_EQ(reports(), 2) << "no begin_animation: neither the total nor the key";
}

TEST_F(LevelObjects, CutSceneCameras)
{
    // The target block is nested in the camera block. While it is open, keywords such as pos go to
    // the target and not to the camera.
    layout("begin_tomcamera: Cam1\ntomcam_timevalue: 2.5\ntomcam_near: 0.1\ntomcam_far: 300\ntomcam_fov: 45\n"
           "tomcam_tdist: 7\nrotate: 0 0 0\nbegin_tomcam_target: Cam1.Target\npos: 1 2 3\nend_tomcam_target:\n"
           "end_tomcamera:\n");
    EXPECT_EQ(reports(), 0) << scriptDiagnostics.last;
    GenObject* camera = nullptr;
    // The camera is found by its handler; the name from the script is kept in its camera data,
    // with its capitals.
    for (GenObject& o : objectPool) {
        if (objectIsLive(&o) && o.update == lookAtTargetCode)
            camera = &o;
    }
    ASSERT_NE(camera, nullptr);
    const auto* data = static_cast<CutSceneCamera*>(camera->data);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->name, "Cam1");
    EXPECT_EQ(data->time, 2.5f);
    EXPECT_EQ(data->nearPlane, 0.1f);
    EXPECT_EQ(data->farPlane, 300.0f);
    EXPECT_EQ(data->fieldOfView, 45.0f);
    EXPECT_EQ(data->targetDistance, 7.0f);
    // A camera's angles are turned on the way in: rotate 0 0 0 gives 90 and 180, the same turn as
    // in the rotation samples above.
    EXPECT_EQ(camera->rotation[1], 90.0f);
    EXPECT_EQ(camera->rotation[2], 180.0f);
    EXPECT_NE(camera->frame, nullptr);
    EXPECT_NE(camera->animBlock, nullptr);
    ASSERT_NE(data->target, nullptr);
    EXPECT_EQ(data->target->update, emptyObjectCode);
    // The target's height is the third number of its pos line, after the axis exchange.
    EXPECT_EQ(data->target->position.y, 3.0f);
    EXPECT_NE(data->target->frame, nullptr);

    // Camera keywords on an object that is no camera do nothing.
    scriptDiagnosticsReset();
    layout("begin_obj: marker,plain\ntomcam_far: 5\nbegin_tomcam_target: x\nend_obj:\n");
    EXPECT_EQ(reports(), 2);
    // The data pointer must stay null: camera keywords write to a CutSceneCamera, and a marker has
    // none.
    EXPECT_EQ(object("plain")->data, nullptr);
}

TEST_F(LevelObjects, CamerasWithoutTheirDefinitionsAreReported)
{
    // These definitions replace the ones from SetUp, so the camera keywords find neither tomCam
    // nor tomCamTarget. No object may be left behind.
    definitions("define_obj: marker code none\n");
    layout("begin_tomcamera: c\ntomcam_far: 5\nbegin_tomcam_target: t\nend_tomcamera:\n");
    EXPECT_EQ(reports(), 3) << scriptDiagnostics.last;
    EXPECT_EQ(live(), 0);
}

// The recorder is a plain function that cannot carry state of a test, so its log and its answer
// are kept here. Tests clear the log before each layout they check.
std::vector<std::pair<std::int32_t, std::int32_t>> calls;
std::int32_t phaseOneResult = 1;
// The answer can be chosen for phase 1 alone, since a zero there makes the reader skip the rest of
// the object.
std::int32_t recordPhases(std::int32_t phase, std::int32_t index)
{
    calls.emplace_back(phase, index);
    return phase == 1 ? phaseOneResult : 1;
}

TEST_F(LevelObjects, SetupPhasesAndTheSkipToTheEndOfTheObject)
{
    // The name is registered before the definitions are read, because the line for rec refers to
    // it and an unknown name is reported.
    ASSERT_EQ(scriptRegisterSetupAs("recorder", recordPhases), 1);
    definitions("define_obj: rec code none \"setupAs recorder\"\ndefine_obj: recalias alias rec\n"
                "define_obj: marker code none\n");
    // moved tells whether the pos line ran. In the second case the zero skips both that line and
    // phase 2; in the third, phase 1 returns zero as well, but no_userprops ignores it, so the
    // position is set and phase 2 follows.
    const struct {
        const char* what;
        const char* block;
        std::int32_t phaseOne;
        std::vector<std::int32_t> phases;
        bool moved;
    } cases[] = {
        {"user properties run phase 1, end_obj phase 2", "begin_userprops:\npos: 1 1 1\nend_userprops:\n", 1, {1, 2},
         true},
        {"a zero from phase 1 skips to end_obj", "begin_userprops:\npos: 1 1 1\nend_userprops:\n", 0, {1}, false},
        {"no_userprops drops the result", "no_userprops:\npos: 1 1 1\n", 0, {1, 2}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        phaseOneResult = c.phaseOne;
        // The second object shows where a skip ends: it must stop at the end_obj of the first and
        // not swallow the next block.
        layout(std::string("begin_obj: rec,r\n") + c.block + "end_obj:\nbegin_obj: marker,after\nend_obj:\n");
        GenObject* o = object("r");
        ASSERT_NE(o, nullptr);
        std::vector<std::int32_t> phases;
        for (const auto& call : calls) {
            phases.push_back(call.first);
            EXPECT_EQ(call.second, o->poolIndex);
        }
        EXPECT_EQ(phases, c.phases);
        EXPECT_EQ(o->position.x == 1.0f, c.moved);
        EXPECT_NE(object("after"), nullptr) << "the next object is read";
        objectDestroy(o);
        objectDestroy(object("after"));
        objectReclaimDead();
    }
    // Through an alias only end_obj finds the routine.
    calls.clear();
    // begin_userprops makes no call for the alias, so the single call is phase 2 from end_obj.
    layout("begin_obj: recalias,a\nbegin_userprops:\nend_userprops:\nend_obj:\n");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 2);
}

TEST_F(LevelObjects, ObjectKeywordsOutsideAnObjectDoNothing)
{
    // Nineteen lines and nineteen reports. The last two are begin_obj itself with no argument and
    // with two.
    layout("pos: 1 2 3\nrotate: 1 2 3\nscale: 1 2 3\nno_userprops:\nbegin_userprops:\nuniqueID: x\n"
           "end_obj:\nbegin_animation:\ntotal_pos_keys: 1\npos_key: ak_type_linear 0 0 0 0\nfov_key: 1 2\n"
           "pos_track: 1 2 3 4\nrot_track: 1 2 3 4\nscale_tracks: 1 2 3 4 5 6 7 8\ntomcam_near: 1\n"
           "end_tomcam_target:\nfirstAINode: n\nbegin_obj:\nbegin_obj: a b\n");
    EXPECT_EQ(reports(), 19) << scriptDiagnostics.last;
    EXPECT_EQ(live(), 0);
    scriptDiagnosticsReset();
    // A wrong number of arguments refuses the whole line: pos with two numbers leaves x at zero
    // instead of setting it to 1.
    layout("begin_obj: marker,m\npos: 1 2\nrotate: a b c d\nscale:\nend_obj:\n");
    EXPECT_EQ(reports(), 3);
    EXPECT_EQ(object("m")->position.x, 0.0f);
}

TEST_F(LevelObjects, FirstAiNodeNamesStayOnStandingObjectsOnly)
{
    // The handler is set after the layout has run, so the name line meets an object with another
    // handler and is dropped.
    layout("begin_obj: marker,m\nfirstAINode: Start\nsecondAINode: x\nend_obj:\n");
    EXPECT_EQ(objectFirstAiNode(object("m")), nullptr) << "an object without the empty handler";
    object("m")->update = emptyObjectCode;
    layout("begin_obj: marker,n\nend_obj:\n");
    GenObject* n = object("n");
    n->update = emptyObjectCode;
    // The script state is the pool index of the current object, so starting with it runs the lines
    // as if inside the block of n.
    std::int32_t state = n->poolIndex;
    ScriptFile file{};
    const std::string text = "firstAINode: Start\nfirstAINode: Again\n";
    scriptReadText(&file, text.data(), text.size(), "t");
    scriptRunLines(&file, state, "t");
    scriptFileFree(&file);
    // The later line replaces the earlier one, and the name keeps its capitals.
    EXPECT_STREQ(objectFirstAiNode(n), "Again");
}

TEST_F(LevelObjects, SectorBoxesComeBackFromTheWorldBox)
{
    // The box lists its upper corner first, then its lower one.
    const BoundingBox box{{10.0f, 5.0f, 20.0f}, {-10.0f, -5.0f, -1.0f}};
    SceneWorld* world = worldCreate(&box);
    ASSERT_NE(world, nullptr);
    auto* leaf = static_cast<WorldSector*>(world->root);
    // The sector's own box is wiped, so the values checked below can come just from the box of the
    // world. The root is itself the leaf in this small world.
    leaf->treeBox = BoundingBox{};
    worldSectorBoxes(world);
    EXPECT_EQ(leaf->treeBox.max.z, 20.0f);
    EXPECT_EQ(leaf->treeBox.min.y, -5.0f);
    // A null world has to be accepted as nothing to do.
    worldSectorBoxes(nullptr);
    worldDestroy(world);
}

}  // namespace
