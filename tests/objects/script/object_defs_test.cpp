// Object definitions: the table whatever the order of the file, the words of
// "define_obj:", aliases, models loaded on first use, and files that break
// the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/world/atomic.h"
#include "objects/objdef.h"
#include "objects/script/level_scripts.h"
#include "objects/script/object_defs.h"
#include "objects/script/script_tables.h"
#include "script_fixture.h"

namespace {

// The defaults describe a code object with no model, so tests about names alone need no files on
// disk. For example, defLine("a") gives "define_obj: a code none" and a newline.
std::string defLine(const std::string& name, const char* kind = "code", const char* path = "none")
{
    return "define_obj: " + name + " " + kind + " " + path + "\n";
}

class ObjectDefs : public LevelScriptTest {};

TEST_F(ObjectDefs, EveryNameIsFoundWhateverTheOrderOfTheFile)
{
    std::vector<std::string> names = {"b", "a", "c", "zebra", "Apple", "cone_02", "cone_01", "x"};
    std::vector<std::string> sorted = names;
    // The table holds lower-case names in sorted order, so the expected list is lowered first and
    // sorted afterwards. In the other order "Apple" would land before "a", since capitals sort
    // ahead of small letters. The result here is a, apple, b, c, cone_01, cone_02, x, zebra.
    for (std::string& n : sorted)
        std::transform(n.begin(), n.end(), n.begin(), ::tolower);
    std::sort(sorted.begin(), sorted.end());
    // The file in several orders: as written, sorted, reversed and rotated.
    std::vector<std::vector<std::string>> orders = {names, sorted, {sorted.rbegin(), sorted.rend()}};
    std::vector<std::string> rotated = names;
    // Rotating by three gives zebra, Apple, cone_02, cone_01, x, b, a, c, which is neither rising
    // nor falling.
    std::rotate(rotated.begin(), rotated.begin() + 3, rotated.end());
    orders.push_back(rotated);
    for (const auto& order : orders) {
        std::string text = "// definitions\n";
        for (const std::string& n : order)
            text += defLine(n);
        // Each load replaces the table of the pass before, so the count stays at eight instead of
        // growing.
        definitions(text);
        ASSERT_EQ(objDefCount, static_cast<std::int32_t>(names.size()));
        for (std::int32_t i = 0; i < objDefCount; ++i)
            EXPECT_EQ(objDefTable[i].name, sorted[static_cast<std::size_t>(i)]);
        for (const std::string& n : names) {
            std::string upper = n;
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            const std::int32_t index = objDefFindByName(upper.c_str());
            ASSERT_GE(index, 0) << n;
            EXPECT_STREQ(objDefTable[index].name, sorted[static_cast<std::size_t>(index)].c_str());
        }
        // These misses fall at different places in the sorted table: "aa" between "a" and "apple",
        // the empty name before the first entry and "zz" after "zebra".
        EXPECT_EQ(objDefFindByName("aa"), -1);
        EXPECT_EQ(objDefFindByName(""), -1);
        EXPECT_EQ(objDefFindByName("zz"), -1);
    }
    EXPECT_EQ(reports(), 0);
}

TEST_F(ObjectDefs, ThreeNamesOutOfOrder)
{
    definitions(defLine("b") + defLine("a") + defLine("c"));
    // Sorted, the table is a, b, c, so "B" is found at index 1 although its line came first in the
    // file.
    EXPECT_EQ(objDefFindByName("B"), 1);
}

TEST_F(ObjectDefs, AnEmptyTableFindsNothing)
{
    ASSERT_EQ(objDefCount, 0);
    EXPECT_EQ(objDefFindByName("anything"), -1);
    EXPECT_EQ(objDefFindResolved("anything"), -1);
    definitions("// nothing but a comment\n");
    EXPECT_EQ(objDefFindByName("anything"), -1);
    // A command that does not belong in a definition file adds no entry and one report. The count
    // of 1 also shows that the comment-only file and the failed lookups above reported nothing.
    definitions("echo: hello\n");
    EXPECT_EQ(objDefCount, 0);
    EXPECT_EQ(reports(), 1) << scriptDiagnostics.last;
}

// Shared with the set-up routine below and indexed by phase, so only phases 0 to 2 fit. Tests that
// check a count must zero it first, because it lasts from one test to the next.
std::int32_t phases[3];
std::int32_t lastIndex = -1;
// Returns 0 so that a test can recognise the phase-0 result when it shows up in
// scriptContinueFlag.
std::int32_t zeroInPhaseZero(std::int32_t phase, std::int32_t index)
{
    ++phases[phase];
    lastIndex = index;
    return 0;
}

TEST_F(ObjectDefs, TheWordsOfDefineObj)
{
    // The game's set-up names are gone after the game script; register one.
    ASSERT_EQ(scriptRegisterSetupAs("probe", zeroInPhaseZero), 1);
    // The optional words before the path are two switches: the first gives bit 1 and the second
    // bit 2, so "yes on" makes 3 and "no true" makes 2. In the quoted text the second word names
    // the set-up routine, in either case. The first word is not checked, as "x probe" shows, and a
    // single word such as "probe" gives no routine and no report.
    definitions(
        "define_obj: plain basic props/cone.dff\n"
        "define_obj: withsetup basic props/cone.dff \"setupAs PROBE\"\n"
        "define_obj: flags atom yes on props/cone.dff\n"
        "define_obj: flagsetup dff no true props/cone.dff \"x probe\"\n"
        "define_obj: strange wobble props/cone.dff\n"
        "define_obj: Other alias PLAIN\n"
        "define_obj: unknownsetup basic a.dff \"setupAs nosuchname\"\n"
        "define_obj: nospace basic a.dff \"probe\"\n"
        "define_obj: short basic\n");
    const struct {
        const char* name;
        std::int32_t kind;
        const char* path;
        std::uint32_t flags;
        bool setup;
    } cases[] = {
        {"plain", objKindBasic, "props/cone.dff", 0, false},
        {"withsetup", objKindBasic, "props/cone.dff", 0, true},
        {"flags", objKindBasic, "props/cone.dff", 3, false},
        {"flagsetup", objKindDff, "props/cone.dff", 2, true},
        {"strange", -1, "props/cone.dff", 0, false},
        {"other", objKindAlias, "plain", 0, false},
        {"unknownsetup", objKindBasic, "a.dff", 0, false},
        {"nospace", objKindBasic, "a.dff", 0, false},
    };
    ASSERT_EQ(objDefCount, 8) << "the short line makes no definition";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Names and alias targets are both stored in lower case: "Other" is found as "other", and
        // its path reads "plain" though the file says PLAIN. An unknown kind such as "wobble"
        // still makes a definition, with kind -1 and no report.
        const ObjDef* def = objDefGet(objDefFindByName(c.name));
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->kind, c.kind);
        EXPECT_STREQ(def->path, c.path);
        EXPECT_EQ(def->flags, c.flags);
        EXPECT_EQ(def->setup != nullptr, c.setup);
    }
    EXPECT_EQ(reports(), 2) << "the unknown set-up name and the short line";
}

TEST_F(ObjectDefs, DefinitionLinesOutsideADefinitionFileAndFilesThatLoadThemselves)
{
    definitions(defLine("a"));
    // Run as an ordinary script, the same command is reported and leaves the table as it was.
    run("define_obj: b code none\n");
    EXPECT_EQ(objDefCount, 1);
    EXPECT_EQ(reports(), 1);
    // The line that names its own file is reported instead of being followed, and reading goes on
    // after it. So "x" and "y" are both defined, and they replace the earlier "a". The report
    // count of 2 includes the one from the run above.
    put("scripts/self.obd", defLine("x") + "path2_obd: scripts/self.obd\n" + defLine("y"));
    EXPECT_EQ(objDefLoadTable("scripts/self.obd"), 1);
    EXPECT_EQ(objDefCount, 2);
    EXPECT_EQ(objDefFindByName("y"), 1);
    EXPECT_EQ(reports(), 2);
}

TEST_F(ObjectDefs, AliasesResolveAndLoopsEnd)
{
    // "one" leads to "two" and "two" to "REAL", a chain of two links whose target differs in case.
    // "ghost" points at a name that is not defined, "loop1" and "loop2" point at each other, and
    // "self" points at itself.
    definitions(defLine("real") + defLine("one", "alias", "two") + defLine("two", "alias", "REAL") +
                defLine("ghost", "alias", "nothing") + defLine("loop1", "alias", "loop2") +
                defLine("loop2", "alias", "loop1") + defLine("self", "alias", "self"));
    const std::int32_t real = objDefFindByName("real");
    EXPECT_EQ(objDefResolveAlias(objDefFindByName("one")), real);
    // A step follows a single link, while resolving walks the whole chain. On a definition that is
    // no alias the step gives -1.
    EXPECT_EQ(objDefAliasStep(objDefFindByName("one")), objDefFindByName("two"));
    EXPECT_EQ(objDefAliasStep(real), -1);
    EXPECT_EQ(objDefLoadModel(objDefFindByName("one")), objDefFindByName("one")) << "a code object needs no model";
    const std::int32_t ghost = objDefFindByName("ghost");
    // A broken alias resolves to itself rather than to -1, so callers learn of the failure only
    // when they load the model.
    EXPECT_EQ(objDefResolveAlias(ghost), ghost);
    EXPECT_EQ(objDefLoadModel(ghost), -1);
    // Either member of the loop will do: the rule is that the walk ends, not where it ends.
    const std::int32_t loop = objDefResolveAlias(objDefFindByName("loop1"));
    EXPECT_TRUE(loop == objDefFindByName("loop1") || loop == objDefFindByName("loop2"));
    EXPECT_EQ(objDefLoadModel(objDefFindByName("loop1")), -1);
    EXPECT_EQ(objDefLoadModel(objDefFindByName("self")), -1);
    // Both ends just outside the table, -1 and the count itself, are refused.
    EXPECT_EQ(objDefLoadModel(-1), -1);
    EXPECT_EQ(objDefLoadModel(objDefCount), -1);
}

TEST_F(ObjectDefs, ModelsLoadOnFirstUseWithTheirVariantsAndBox)
{
    // The same stem gets three extensions. The switches on the definition line decide what is
    // loaded, not the files present: "cone" has all three files beside it and still gets no second
    // model, while "pvariant" with both switches on does.
    put("props/cone.dff", modelFile());
    put("props/cone.dfp", modelFile());
    put("props/cone.dfc", modelFile());
    ASSERT_EQ(scriptRegisterSetupAs("probe", zeroInPhaseZero), 1);
    definitions("define_obj: cone basic props/cone.dff \"setupAs probe\"\n"
                "define_obj: pvariant basic yes yes props/cone.dff\n"
                "define_obj: missing basic props/none.dff\n"
                "define_obj: nopath basic \"\"\n"
                "define_obj: cone2 alias cone\n");
    phases[0] = 0;
    const std::int32_t cone = objDefFindByName("cone");
    // Loading through the alias returns the alias's own index, but the model, the box and the
    // phase-0 call belong to "cone".
    EXPECT_EQ(objDefFindResolved("cone2"), objDefFindByName("cone2"));
    const ObjDef* def = objDefGet(cone);
    ASSERT_NE(def->model, nullptr);
    EXPECT_EQ(def->secondModel, nullptr);
    // The corners come from the vertices that modelFile() writes: x runs from -1 to 3 and z from
    // -2 to 4.
    EXPECT_EQ(def->box.max.x, 3.0f);
    EXPECT_EQ(def->box.max.z, 4.0f);
    EXPECT_EQ(def->box.min.x, -1.0f);
    EXPECT_EQ(def->box.min.z, -2.0f);
    EXPECT_EQ(phases[0], 1);
    EXPECT_EQ(lastIndex, cone) << "phase 0 gets the resolved definition";
    EXPECT_EQ(scriptContinueFlag, 0) << "the phase-0 result";
    EXPECT_EQ(objDefUsableKind(cone), objKindBasic);
    EXPECT_EQ(objDefFindResolved("cone"), cone);
    EXPECT_EQ(phases[0], 1) << "once per definition";

    const std::int32_t p = objDefFindResolved("pvariant");
    ASSERT_GE(p, 0);
    EXPECT_NE(objDefGet(p)->model, nullptr);
    EXPECT_NE(objDefGet(p)->secondModel, nullptr);
    EXPECT_STREQ(objDefGet(p)->path, "props/cone.dff") << "the path itself is left as it was";

    scriptDiagnosticsReset();
    // "missing" is asked for twice here, by name and through objDefUsableKind, yet there is one
    // report, so a failed load is not reported again. "nopath" fails without adding a report.
    EXPECT_EQ(objDefFindResolved("missing"), -1);
    EXPECT_EQ(objDefFindResolved("nopath"), -1);
    EXPECT_EQ(objDefUsableKind(objDefFindByName("missing")), -1);
    EXPECT_EQ(reports(), 1) << "the model that cannot be loaded";

    // The second call must cope with models already freed. The clump count of 0 shows that second
    // models are released too.
    objDefFreeModels();
    objDefFreeModels();
    EXPECT_EQ(objDefGet(cone)->model, nullptr);
    EXPECT_EQ(objDefGet(p)->secondModel, nullptr);
    EXPECT_EQ(objDefGet(cone)->animTable, nullptr);
    EXPECT_EQ(liveCounts().clumps, 0);
}

}  // namespace
