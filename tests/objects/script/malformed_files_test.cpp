// Broken files of every kind the scripts read: each gives a report and
// leaves the tables sound; nothing crashes or hangs.
#include <gtest/gtest.h>

#include <string>

#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "objects/script/ai_network.h"
#include "objects/script/level_scripts.h"
#include "objects/script/object_commands.h"
#include "objects/script/script_tables.h"
#include "script_fixture.h"

namespace {

// Takes broken files through the whole loading chain and expects at least one report, with the
// tables still consistent. A case is a Files record whose four texts go to the paths the chain
// reads, and sound defaults fill in whatever the case leaves out. After the checks the objects,
// the level and the game script are released in that order, so the next case starts from nothing.
const std::string goodDefinitions = "define_obj: marker code none\ndefine_obj: tomCam code none\n";
const std::string goodLevel = "path2_bsp: levels/x/x0.bsp\npath2_tom: levels/x/x.tom\n";
const std::string goodLayout = "begin_obj: marker,m\npos: 1 2 3\nno_userprops:\nend_obj:\n";

// The fields follow the order of loading, and the cases depend on it: a braced list names the
// texts up to the broken one and leaves the rest at their defaults.
struct Files {
    std::string game;
    std::string definitions = goodDefinitions;
    std::string level = goodLevel;
    std::string layout = goodLayout;
};

// The paths here must match the ones load() writes. The total stands first because a level line
// before it is refused.
std::string gameWith(const std::string& extra)
{
    return "totallevels: 1\npath2_obd: scripts/defs.obd\npath2_lvl: x levels/x/x.lvl\n" + extra;
}

class MalformedFiles : public LevelScriptTest {
protected:
    // Runs the whole chain the game runs for a level.
    void load(const Files& f)
    {
        // The results of the steps are ignored on purpose. A step that fails must not keep the
        // next ones from running, since they have to cope with what it left behind.
        put("scripts/game.gam", f.game);
        put("scripts/defs.obd", f.definitions);
        put("levels/x/x.lvl", f.level);
        put("levels/x/x.tom", f.layout);
        gameScriptLoad("scripts/game.gam");
        levelFileLoad(0);
        aiNetworkBuild();
        levelObjectsBuild();
    }
};

TEST_F(MalformedFiles, EachGivesAReportAndNoCrash)
{
    // The length is given because the text starts with a zero byte; without it the string would
    // end there and be empty.
    const std::string binary("\x00\xff\x01\"\\\x7f//\r\r\n\"", 12);
    // The broken text moves down the chain from case to case: game script, definitions, level
    // file, then layout. Later cases spell out the good texts in front of it, as a braced list
    // cannot skip a field.
    const struct {
        const char* what;
        Files files;
    } cases[] = {
        {"a game script of bytes", {binary}},
        {"a game script with counts out of range", {"totallevels: -1\ntotallevels: 99999999\npath2_lvl: a b\n"}},
        {"a game script that loads its definitions from itself",
         {gameWith(""), "path2_obd: scripts/defs.obd\n" + goodDefinitions}},
        {"definitions with other lines", {gameWith(""), "begin_obj: marker\n" + goodDefinitions}},
        {"definitions too short", {gameWith(""), "define_obj: a\ndefine_obj:\n" + goodDefinitions}},
        {"definitions with an unknown set-up name", {gameWith(""), "define_obj: a code none \"x nosuch\"\n"}},
        {"definitions of bytes", {gameWith(""), binary}},
        {"a level file with a path too long for the world",
         {gameWith(""), goodDefinitions, "path2_bsp: " + std::string(300, 'a') + "\npath2_tom: levels/x/x.tom\n"}},
        {"a level file without layout", {gameWith(""), goodDefinitions, "path2_bsp: nothing0.bsp\n"}},
        {"a level file of bytes", {gameWith(""), goodDefinitions, binary}},
        {"a layout of bytes", {gameWith(""), goodDefinitions, goodLevel, binary}},
        {"a layout with keys past their tracks",
         {gameWith(""), goodDefinitions, goodLevel,
          "begin_obj: marker\nbegin_animation:\ntotal_pos_keys: 1\npos_key: ak_type_linear 0 0 0 0\n"
          "pos_key: ak_type_linear 0 0 0 0\nend_obj:\n"}},
        {"a layout with AI blocks out of order",
         {gameWith(""), goodDefinitions, goodLevel,
          "pos_ai_obj: 1 2 3\nai_vertex_1: a\nbegin_ai_connector: c\nai_vertex_1: ghost\nai_vertex_2: a\n"
          "set_node_flag: 99\nadd_anim_seq: x\n"}},
        {"a layout with dialog lines out of range",
         {gameWith(""), goodDefinitions, goodLevel,
          "num_chars: 1\nend_dialog:\nend_dialog:\nnum_scripts: 9\nlabel_name: a\nanim_script: 1\n"}},
        {"a layout with cameras and no camera definitions",
         {gameWith(""), "define_obj: marker code none\n", goodLevel, "begin_tomcamera: c\ntomcam_far: 1\n"}},
        {"a layout with unknown objects", {gameWith(""), goodDefinitions, goodLevel, "begin_obj: nothing\npos: 1 2 3\n"}},
        {"a layout with an unterminated string",
         {gameWith(""), goodDefinitions, goodLevel, "begin_obj: \"marker\npos: 1 2 3\nend_obj:\n"}},
        {"a layout of one long line", {gameWith(""), goodDefinitions, goodLevel, std::string(100000, 'x')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scriptDiagnosticsReset();
        load(c.files);
        EXPECT_GT(reports(), 0);
        // What stays is sound: every object live or gone, tables counted.
        EXPECT_GE(objDefCount, 0);
        // next is the place the next level goes to, so it may equal the count when the list is
        // full but not pass it.
        EXPECT_LE(levelList.next, levelList.count);
        for (GenObject& o : objectPool) {
            // A list number of 0 marks a pool place that is not in use.
            if (o.stateList != 0)
                objectDestroy(&o);
        }
        objectReclaimDead();
        // Objects point to their definitions, so they are destroyed and reclaimed before
        // gameScriptRelease drops the definitions.
        levelScriptUnload();
        gameScriptRelease();
    }
}

}  // namespace
