// Object-script keywords: render modes, the dialog table, acts and their
// option menu, animation sequences on AI nodes, and the engine-side set-up
// names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/camera/cameras.h"
#include "kit/input/pads.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "objects/objects.h"
#include "objects/script/ai_network.h"
#include "objects/script/level_commands.h"
#include "objects/script/object_commands.h"
#include "objects/script/script_objects.h"
#include "objects/script/script_tables.h"
#include "script_fixture.h"
#include "sound/sound.h"

namespace {

// Runs object keywords, mostly on a freshly spawned object, and checks what they leave in the
// object and in the shared tables. SetUp defines cone, which has a model, and marker, which has
// none; withLines() spawns one of them and runs lines with its index as the script state, as if
// they stood in its block. Dialog, act and sound keywords are run to fill global tables, which the
// tests then read. The tables, camera slots and pad states outlive a single run, so tests clear
// them where it matters.
class ObjectCommands : public LevelScriptTest {
protected:
    void SetUp() override
    {
        LevelScriptTest::SetUp();
        put("props/cone.dff", modelFile());
        definitions("define_obj: cone basic props/cone.dff\ndefine_obj: marker code none\n");
    }

    // Runs user-property lines on a new object of the definition; the object.
    GenObject* withLines(const char* definition, const std::string& lines)
    {
        // A definition without a comma gives an object with no name, so several can be spawned in
        // one test without being confused.
        const std::int32_t index = levelSpawnNamedObject(definition);
        EXPECT_GE(index, 0);
        run(lines, index);
        return scriptObject(index);
    }
};

TEST_F(ObjectCommands, TransparencyModesChooseTheRenderList)
{
    // The list columns give the render list each mode picks: 8 for add, 9 for blend, 11 for sub,
    // 13 for nofog and 14 for opacity. A cone that no mode moves stays on 2 and a marker on 1. The
    // amount is 255 unless a line gives one. The col keywords work without a model, while
    // obj_has_alpha on a marker changes neither value.
    const struct {
        const char* what;
        const char* definition;
        const char* lines;
        std::int32_t list;
        std::int32_t blend;
        const char* modeAfter;
    } cases[] = {
        {"col_add without an amount", "cone", "col_add:\n", 8, 255, nullptr},
        {"col_sub with one", "cone", "col_sub: 30\n", 11, 30, nullptr},
        {"col_blend", "marker", "col_blend: 7\n", 9, 7, nullptr},
        {"objb_has_alpha add in capitals", "cone", "objb_has_alpha: 20 ADD\n", 8, 20, "add"},
        {"objb_has_alpha nofog", "cone", "objb_has_alpha: 21 NoFog\n", 13, 21, "nofog"},
        {"objb_has_alpha opaque: the amount only", "cone", "objb_has_alpha: 22 opaque\n", 2, 22, "opaque"},
        {"objb_has_alpha knows no opacity", "cone", "objb_has_alpha: 23 opacity\n", 2, 23, nullptr},
        {"obj_has_alpha opacity", "cone", "obj_has_alpha: 90 OPACITY\n", 14, 90, nullptr},
        {"no model: nothing changes", "marker", "obj_has_alpha: 90 add\n", 1, 255, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GenObject* o = withLines(c.definition, c.lines);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->renderList, c.list);
        EXPECT_EQ(objectBlendAmount(o), c.blend);
    }
    // Nothing is reset in the loop, so this covers the cases together, including the words that
    // are not known and the marker without a model.
    EXPECT_EQ(reports(), 0) << scriptDiagnostics.last;
    // Outside an object.
    run("col_add: 3\nobjb_has_alpha: 1 add\nset_cam_focus: 0\nobj_not_lit:\n");
    EXPECT_EQ(reports(), 4);
}

TEST_F(ObjectCommands, CameraFocusTakesASlotInRange)
{
    // Cleared first, so that the object found there can only come from the keyword.
    cameraSlots[1].target = nullptr;
    GenObject* o = withLines("marker", "set_cam_focus: 1\nset_cam_focus: 9\nset_cam_focus: -1\n");
    EXPECT_EQ(cameraSlots[1].target, o);
    EXPECT_EQ(reports(), 2);
    // The slot would otherwise keep a pointer to an object of this test.
    cameraSlots[1].target = nullptr;
}

TEST_F(ObjectCommands, TheDialogTable)
{
    std::int32_t state = run("num_chars: 2\n"
                             "num_scripts: 2\nlabel_name: Hello\ndialog_text: \"Hi there\"\nspeech_index: 4\n"
                             "anim_script: 1 2 300\nnext_speaker: marker 1\n"
                             "speech_length: 1 2\nnext_speaker:\n"
                             "end_dialog:\nnum_scripts: 1\nnext_speaker: nobody 3\nend_dialog:\n");
    ASSERT_EQ(dialogTable.count, 2);
    EXPECT_EQ(state, 512 + 1) << "two characters on, the line index stays";
    const DialogLine& first = dialogTable.characters[0].lines[0];
    EXPECT_STREQ(first.label, "Hello");
    EXPECT_STREQ(first.text, "Hi there");
    EXPECT_EQ(first.speechIndex, 4);
    // No length was given for this line, so it keeps the -1 that stands for none.
    EXPECT_EQ(first.speechLength, -1);
    EXPECT_EQ(first.animScript[0], 1);
    // Animation numbers are kept as bytes, so 300 is stored as 44. The place after the last number
    // holds 255.
    EXPECT_EQ(first.animScript[2], 300 & 0xFF);
    EXPECT_EQ(first.animScript[3], 255);
    EXPECT_EQ(first.speaker, 65535) << "no object named marker";
    // Speaker numbers count from 1 in the file and from 0 here, so 1 becomes 0 and the 3 further
    // down becomes 2.
    EXPECT_EQ(first.speakerNumber, 0);
    const DialogLine& second = dialogTable.characters[0].lines[1];
    EXPECT_EQ(second.speechLength, -1) << "two numbers are not one";
    // next_speaker without arguments still ends the line; it leaves 254 as the number.
    EXPECT_EQ(second.speakerNumber, 254);
    EXPECT_EQ(dialogTable.characters[1].lines[0].speakerNumber, 2);
    EXPECT_EQ(reports(), 0) << scriptDiagnostics.last;
}

TEST_F(ObjectCommands, DialogLinesOutsideTheTableAreRefused)
{
    const struct {
        const char* what;
        const char* text;
        std::int32_t state;
        std::int32_t reports;
    } cases[] = {
        {"lines before any table", "num_scripts: 1\nlabel_name: a\nend_dialog:\n", -1, 3},
        {"more characters than the table", "num_chars: 1\nend_dialog:\nnum_scripts: 1\nlabel_name: x\n", 256, 2},
        {"more lines than the character", "num_chars: 1\nnum_scripts: 1\nnext_speaker:\nlabel_name: x\n", 1, 1},
        {"a character count out of range", "num_chars: 256\nnum_chars: -1\n", -1, 2},
        {"a line count out of range", "num_chars: 1\nnum_scripts: 300\n", 0, 1},
        {"too many animation bytes", "num_chars: 1\nnum_scripts: 1\nanim_script: 1 2 3 4 5 6 7 8 9 10 11 12 13 "
                                     "14 15 16 17 18 19 20 21\n",
         0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A table left by the last case would give the lines of the first kind something to write
        // to.
        dialogTableFree();
        scriptDiagnosticsReset();
        EXPECT_EQ(run(c.text), c.state);
        EXPECT_EQ(reports(), c.reports) << scriptDiagnostics.last;
    }
    // Line indices never spill into the character bits.
    dialogTableFree();
    std::string text = "num_chars: 2\nnum_scripts: 255\n";
    for (int i = 0; i < 300; ++i)
        text += "next_speaker:\n";
    EXPECT_EQ(run(text), 255);
}

TEST_F(ObjectCommands, ActsAndTheirOptionMenu)
{
    // The order of the lines matters: the option act makes the menu object named enemies, and the
    // items, the anim act and the start acts after it refer to that object.
    std::int32_t state = run("act_call_code: 1.5 play intro\n"
                             "act_call_code: 2 option enemies enemycount 3\n"
                             "act_option_item: One 1\nact_option_item: Two 2\nact_option_item: Three 3\n"
                             "act_option_item: Four 4\n"
                             "act_call_text: 3 Title \"Some Text\" 0.5\n"
                             "act_call_anim: 4 enemies 7 8 9\n"
                             "act_call_start: enemies 2 no\nact_call_start: enemies 3 yes\n");
    EXPECT_EQ(state, -1);
    EXPECT_EQ(reports(), 1) << "the fourth item does not fit";
    // The chain: play, option, text, anim; start acts stand apart.
    ScriptAct* play = nullptr;
    // The list of all acts also holds the start acts, so the play act is picked by its runner;
    // from there next leads through the chain in script order.
    for (ScriptAct* a = scriptAllActs; a; a = a->nextAll) {
        if (a->runner == actPlayRunner)
            play = a;
    }
    ASSERT_NE(play, nullptr);
    // What argument points to depends on the runner: a text for a play act, the menu object for an
    // option act.
    EXPECT_STREQ(static_cast<const char*>(play->argument), "intro");
    ScriptAct* option = play->next;
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->runner, actOptionRunner);
    ScriptAct* text = option->next;
    ASSERT_NE(text, nullptr);
    // The first text is put in lower case and the second keeps its capitals.
    EXPECT_STREQ(text->text, "title");
    EXPECT_STREQ(text->secondText, "Some Text");
    ScriptAct* anim = text->next;
    ASSERT_NE(anim, nullptr);
    // number is how many integers the line gave: 7, 8 and 9.
    EXPECT_EQ(anim->number, 3);
    EXPECT_EQ(anim->integers[2], 9);
    EXPECT_EQ(anim->next, nullptr);

    auto* menu = static_cast<GenObject*>(option->argument);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(anim->object, menu) << "the menu is the object named enemies";
    EXPECT_NE(objectStartAct(menu, 0), nullptr);
    EXPECT_EQ(objectStartAct(menu, 0)->number, 2);
    // The last word of act_call_start decides: no sets the start act and yes the alternative one,
    // so the two lines do not overwrite each other.
    EXPECT_EQ(objectAlternativeStartAct(menu)->number, 3);
    EXPECT_EQ(menu->position.x, 200.0f);
    EXPECT_EQ(menu->position.y, 139.0f) << "163 - 8 x 3 items";
    auto* data = static_cast<OptionMenuData*>(menu->data);
    ASSERT_EQ(data->count, 3);
    EXPECT_NE(menu->stateList, objectNewList) << "hidden until its act runs";

    // Running the act shows the menu: it moves to the new list, takes its render list and points
    // at the setting it will write.
    EXPECT_EQ(actOptionRunner(option), 0);
    EXPECT_EQ(menu->stateList, objectNewList);
    EXPECT_EQ(menu->renderList, 37);
    EXPECT_EQ(data->target, &enemyCountSetting);
    padStates[0].justPressed = 0x1000;  // up from the first wraps to the last
    optionMenuCode(menu);
    EXPECT_EQ(data->selected, 2);
    padStates[0].justPressed = 0x4000;
    optionMenuCode(menu);
    EXPECT_EQ(data->selected, 0);
    // The pad state is unchanged, so this call counts as another press and moves the selection
    // from 0 to 1.
    optionMenuCode(menu);
    padStates[0].justPressed = 0x40;
    // Zeroed so that the 2 below must come from the menu. Item 1 is Two with the value 2;
    // confirming writes it, takes the menu off its list and clears the target.
    enemyCountSetting = 0;
    optionMenuCode(menu);
    EXPECT_EQ(enemyCountSetting, 2);
    EXPECT_EQ(menu->stateList, 40);
    EXPECT_EQ(data->target, nullptr);
    padStates[0].justPressed = 0;
}

TEST_F(ObjectCommands, OptionMenusOfAnyItemCountAndItemsWithoutMenu)
{
    // An item count out of range does not refuse the menu but is brought into range: 99999 becomes
    // the limit and -5 becomes 0, which leaves no room for an item.
    run("act_option_item: stray 1\nact_call_code: 0 option big x 99999\nact_call_code: 0 option neg x -5\n"
        "act_option_item: none 1\nact_call_code: 0 other\n");
    EXPECT_EQ(reports(), 4) << scriptDiagnostics.last;
    GenObject* big = object("big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(static_cast<OptionMenuData*>(big->data)->capacity, optionMenuItemLimit);
    EXPECT_EQ(static_cast<OptionMenuData*>(object("neg")->data)->capacity, 0);
}

TEST_F(ObjectCommands, AnimationSequencesHangOnNodes)
{
    // The first number after the name goes to first and the next to second, with a word between
    // them passed over: walk 2 x 3 gives 2 and 3.
    layout("begin_ai_object: n1\nadd_anim_seq: loop 1\nadd_anim_seq: walk 2 x 3\nadd_anim_seq: LOOP\n"
           "add_anim_seq: more\nend_ai_object:\n"
           "begin_ai_object: n2\nadd_anim_seq: walk\nend_ai_object:\n"
           "start_ianim_seq: i 5\nadd_ianim_seq: j\nadd_anim_seq: outside\n");
    const AiNode* n1 = aiNodeGet(0);
    ASSERT_NE(n1, nullptr);
    AnimSequence* first = n1->sequences;
    ASSERT_NE(first, nullptr) << "loop on an empty chain starts it";
    EXPECT_EQ(first->first, 1.0f);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->first, 2.0f);
    EXPECT_EQ(first->next->second, 3.0f);
    // The chain of a looping node has no null at its end, so code that walks it has to stop when
    // it is back at the first sequence.
    EXPECT_EQ(first->next->next, first) << "loop closes the ring";
    EXPECT_EQ(reports(), 2) << "nothing after the ring, nothing outside a node";
    ASSERT_NE(currentInteractiveSequence, nullptr);
    EXPECT_EQ(currentInteractiveSequence->first, 5.0f);
    ASSERT_NE(currentInteractiveSequence->next, nullptr);
    // A sequence added to an interactive one points back to the sequence that started it.
    EXPECT_EQ(currentInteractiveSequence->next->interactive, currentInteractiveSequence);
    objectScriptRecordsFree();
    EXPECT_EQ(allSequencesHead, nullptr);
    EXPECT_EQ(currentInteractiveSequence, nullptr);
    scriptDiagnosticsReset();
    // With the records freed there is no current interactive sequence to add to, so the line is
    // reported.
    run("add_ianim_seq: before\n");
    EXPECT_EQ(reports(), 1);
}

TEST_F(ObjectCommands, EngineSetupNames)
{
    // thetop and thebottom are markers: they store their height, the object is destroyed and the
    // rest of its block is skipped. The other names change the object and let the block go on.
    const struct {
        const char* name;
        float height;
        bool destroyed;
        bool skipped;
    } cases[] = {
        {"thetop", 12.5f, true, true},
        {"thebottom", -3.0f, true, true},
        {"fogTrigger", 1.0f, false, false},
        {"lightMeOff", 1.0f, false, false},
        {"nodraw", 1.0f, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both heights are global, and a value from the case before would hide a name that stores
        // nothing.
        levelTopHeight = levelBottomHeight = 0.0f;
        // The height is the third number because the file is z-up; it becomes y once placed.
        const std::string text = "begin_obj: cone,o\npos: 0 0 " + std::to_string(c.height) +
                                 "\nbegin_userprops:\nsetupAs: " + c.name +
                                 "\nrgb: 1 2 3\nend_userprops:\nend_obj:\n";
        scriptInitCommandTables();  // the set-up names again
        layout(text);
        GenObject* o = nullptr;
        // A destroyed object still has a list and a definition name until it is reclaimed, so the
        // pool is searched here, before objectReclaimDead.
        for (GenObject& g : objectPool) {
            if (g.stateList != 0 && g.definitionName)
                o = &g;
        }
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->stateList == objectDeadList, c.destroyed);
        // The rgb line after setupAs sets the tint, so a first tint of 1 proves that the block was
        // read on.
        EXPECT_EQ(o->tint[0] == 1, !c.skipped) << "the rest of the block";
        const std::string name = c.name;
        EXPECT_EQ(levelTopHeight, name == "thetop" ? 12.5f : 0.0f);
        EXPECT_EQ(levelBottomHeight, name == "thebottom" ? -3.0f : 0.0f);
        if (!c.destroyed) {
            // nodraw clears the flags of the object's own atomic, whereas lightMeOff takes the lit
            // flag from its geometry.
            EXPECT_EQ(o->atomic->object.flags == 0, name == "nodraw");
            EXPECT_EQ((o->atomic->geometry->formatFlags & geometryLit) == 0, name == "lightMeOff");
        }
        // The model is shared: light it again for the next case.
        o->atomic->geometry->formatFlags |= geometryLit;
        objectDestroy(o);
        objectReclaimDead();
    }
}

}  // namespace

namespace {

// The sound keywords hand their line to the sound layer: a group gets its
// messages, and a short line adds none.
TEST_F(ObjectCommands, SoundKeywordsReachTheSoundLayer)
{
    // The group has to be selected before messages are added to it. Of the numbers that follow the
    // group name, the first differs between the two lines, 3 and 1.
    GenObject* cone = withLines("cone", "sndSelect_group: crowd\n"
                                        "sndMsg_add: cheer start crowd 3 0.5 1 2.0 3.0 4\n"
                                        "sndMsg_add: roar start crowd 1 0.5 1 2.0 3.0 4\n");
    ASSERT_NE(cone, nullptr);
    const SoundGroup* group = soundGroupFind("crowd");
    ASSERT_NE(group, nullptr);
    std::int32_t count = 0;
    for (const SoundMessage* m = group->messages; m; m = m->next)
        ++count;
    EXPECT_EQ(count, 2);
    // The sum 3 + 1 checks both messages without depending on the order in which the group links
    // them.
    EXPECT_EQ(group->messages->words[3] + group->messages->next->words[3], 4);
    // Too few arguments: nothing is added.
    withLines("cone", "sndSelect_group: crowd\nsndMsg_add: cheer start\n");
    count = 0;
    for (const SoundMessage* m = group->messages; m; m = m->next)
        ++count;
    EXPECT_EQ(count, 2);
    // Groups are global and would still hold these messages in a later test.
    soundGroupsFreeAll();
}

}  // namespace
