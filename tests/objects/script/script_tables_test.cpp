// The keyword tables: case-insensitive keywords, first registration wins,
// ordered walks, dispatch of unknown keywords, and "setupAs:".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objects/script/script_tables.h"
#include "script_fixture.h"

namespace {

// Names of the test handlers that ran, in order, so a test can tell which of two registrations was
// dispatched.
std::vector<std::string> calls;

std::int32_t firstCmdExe(ScriptLine*, std::int32_t*)
{
    calls.push_back("first");
    return 1;
}

std::int32_t secondCmdExe(ScriptLine*, std::int32_t*)
{
    calls.push_back("second");
    return 1;
}

// Returning 0 tells the dispatcher that the line was not accepted; it then reports the line but
// carries on.
std::int32_t rejectCmdExe(ScriptLine*, std::int32_t*)
{
    return 0;
}

// What recordingSetup returns. It matters because "setupAs:" clears the continue flag on 0.
std::int32_t setupResult = 1;
std::vector<std::pair<std::int32_t, std::int32_t>> setupCalls;

std::int32_t recordingSetup(std::int32_t phase, std::int32_t object)
{
    setupCalls.emplace_back(phase, object);
    return setupResult;
}

// The recordings are globals that outlive a test, so they are put back to a known state after the
// base has built fresh tables.
class ScriptTables : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        calls.clear();
        setupCalls.clear();
        setupResult = 1;
    }
};

TEST_F(ScriptTables, EveryKeywordAndSetupNameIsRegisteredOnce)
{
    // 71 level-file keywords, 74 object-script keywords and 4 properties;
    // 5 engine-side and 15 game set-up names.
    EXPECT_EQ(scriptCommandTable.count, 149);
    EXPECT_EQ(scriptSetupAsTable.count, 20);
    for (const char* keyword : {"end_obj:", "begin_tomcam_target:", "menuitem_prop:", "rgb:", "script_soundpitch:"}) {
        // The look-up lower-cases its text in place, so it needs a writable copy and not the
        // literal itself.
        std::string key = keyword;
        EXPECT_NE(scriptFindCommand(key.data()), nullptr) << keyword;
    }
    for (const char* name : {"farobjwithshadowpush", "thebottom", "camera", "alphablend"}) {
        std::string key = name;
        EXPECT_NE(scriptFindSetupAs(key.data()), nullptr) << name;
    }
}

TEST_F(ScriptTables, KeywordsMatchWithoutRegardToCaseAndTheFirstRegistrationStays)
{
    const std::int32_t before = scriptCommandTable.count;
    EXPECT_EQ(scriptRegisterCommand("Test_Cmd:", nullptr, firstCmdExe, "test_CmdCmdExe"), 1);
    // The second spelling is refused with 0, and the first record keeps its handler, as the single
    // "first" at the end confirms.
    EXPECT_EQ(scriptRegisterCommand("TEST_CMD:", nullptr, secondCmdExe, "other"), 0);
    EXPECT_EQ(scriptCommandTable.count, before + 1);
    char token[] = "tEsT_cMd:";
    ScriptCmd* record = scriptFindCommand(token);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(token, "test_cmd:") << "the lookup lower-cases the caller's text";
    EXPECT_STREQ(record->keyword, "test_cmd:");
    // Only the keyword is stored in lower case; the handler name keeps its spelling.
    EXPECT_STREQ(record->handlerName, "test_CmdCmdExe");
    EXPECT_EQ(record->exec, firstCmdExe);
    // A null help routine is replaced by returnTrue, so the record's pointer is not null.
    EXPECT_EQ(record->help, returnTrue);
    run("TEST_CMD:\n");
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
}

TEST_F(ScriptTables, HandlerNamesAreCutToFitAndTerminated)
{
    const std::string longName(40, 'n');
    ASSERT_EQ(scriptRegisterCommand("long:", nullptr, firstCmdExe, longName.c_str()), 1);
    char token[] = "long:";
    ScriptCmd* record = scriptFindCommand(token);
    ASSERT_NE(record, nullptr);
    // The 40 letters are longer than the field, and one place in it is kept for the terminating
    // zero.
    EXPECT_EQ(std::strlen(record->handlerName), static_cast<std::size_t>(scriptHandlerNameSize - 1));
}

// A visitor returns 1 to go on with the walk and 0 to end it.
std::int32_t collect(ScriptCmd* record, void* data)
{
    static_cast<std::vector<std::string>*>(data)->push_back(record->keyword);
    return 1;
}

std::int32_t stopAtThird(ScriptCmd*, void* data)
{
    return ++*static_cast<int*>(data) < 3 ? 1 : 0;
}

// The walk's own result tells the two endings apart: 1 after visiting all records, 0 when a
// visitor stopped it. stopAtThird counts 1 and 2, then returns 0 at 3, so no fourth record is
// visited.
TEST_F(ScriptTables, WalksVisitKeywordsInOrderAndStopWhenAsked)
{
    std::vector<std::string> keywords;
    EXPECT_EQ(scriptWalkCommands(collect, &keywords), 1);
    EXPECT_EQ(static_cast<std::int32_t>(keywords.size()), scriptCommandTable.count);
    EXPECT_TRUE(std::is_sorted(keywords.begin(), keywords.end()));
    int visited = 0;
    EXPECT_EQ(scriptWalkCommands(stopAtThird, &visited), 0);
    EXPECT_EQ(visited, 3);
}

TEST_F(ScriptTables, UnknownKeywordsAndRejectedLinesAreReportedAndSkipped)
{
    ASSERT_EQ(scriptRegisterCommand("reject:", nullptr, rejectCmdExe, "rejectCmdExe"), 1);
    ScriptFile file{};
    const std::string text = "no_such_keyword: 1 2\nreject: x\n";
    scriptReadText(&file, text.data(), text.size(), "test");
    std::int32_t state = 5;
    // Set to 0 beforehand so that the check below proves the dispatch itself turns it back on,
    // even for a keyword nobody registered.
    scriptContinueFlag = 0;
    EXPECT_EQ(scriptDispatchLine(&file.lines[0], &state), 1);
    EXPECT_EQ(scriptContinueFlag, 1);
    EXPECT_EQ(state, 5);
    EXPECT_EQ(reports(), 1);
    EXPECT_NE(std::strstr(scriptDiagnostics.last, "no_such_keyword:"), nullptr);
    // A rejected line also gives 1, so the result does not say whether the handler accepted it;
    // only the report does.
    EXPECT_EQ(scriptDispatchLine(&file.lines[1], &state), 1);
    EXPECT_EQ(reports(), 2);
    EXPECT_NE(std::strstr(scriptDiagnostics.last, "reject:"), nullptr);
    scriptFileFree(&file);
}

TEST_F(ScriptTables, SetupAsCallsPhaseOneOnTheOpenObject)
{
    ASSERT_EQ(scriptRegisterSetupAs("Probe", recordingSetup), 1);
    // This refused registration leaves the first routine in place: the cases below still reach
    // recordingSetup.
    EXPECT_EQ(scriptRegisterSetupAs("probe", nullptr), 0);
    // The state word serves as the number of the open object, so state 12 gives the call {1, 12},
    // and -1 means none is open. The last case asks for a result of 0 yet expects the flag to stay
    // 1, which shows that the routine was not reached.
    const struct {
        const char* what;
        const char* text;
        std::int32_t state;
        std::int32_t result;
        std::vector<std::pair<std::int32_t, std::int32_t>> calls;
        std::int32_t continueFlag;
    } cases[] = {
        {"inside an object", "setupAs: PROBE\n", 12, 1, {{1, 12}}, 1},
        {"a zero result clears the continue flag", "setupAs: probe\n", 3, 0, {{1, 3}}, 0},
        {"no object open", "setupAs: probe\n", -1, 1, {}, 1},
        {"two arguments", "setupAs: probe probe\n", 4, 1, {}, 1},
        {"an unknown name", "setupAs: farobjx\n", 4, 0, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setupCalls.clear();
        setupResult = c.result;
        ScriptFile file{};
        scriptReadText(&file, c.text, std::strlen(c.text), "test");
        std::int32_t state = c.state;
        scriptDispatchLine(&file.lines[0], &state);
        EXPECT_EQ(setupCalls, c.calls);
        EXPECT_EQ(scriptContinueFlag, c.continueFlag);
        scriptFileFree(&file);
    }
}

TEST_F(ScriptTables, AfterTheResetEverySetupNameIsUnknown)
{
    ASSERT_EQ(scriptRegisterSetupAs("probe", recordingSetup), 1);
    // A result of 0 makes a real call distinguishable, since names without a routine, unknown
    // names and a null name all give 1.
    setupResult = 0;
    EXPECT_EQ(scriptCallSetupAs(1, 9, "PROBE"), 0);
    EXPECT_EQ(scriptCallSetupAs(1, 9, "crowd"), 1) << "a game name, but no routine here";
    scriptResetSetupAsTable();
    EXPECT_EQ(scriptSetupAsTable.count, 0);
    setupCalls.clear();
    EXPECT_EQ(scriptCallSetupAs(1, 9, "probe"), 1);
    EXPECT_EQ(scriptCallSetupAs(1, 9, nullptr), 1);
    EXPECT_TRUE(setupCalls.empty());
}

TEST_F(ScriptTables, FreeingLeavesNothingRegisteredAndBuildingAgainWorks)
{
    scriptFreeCommandTables();
    EXPECT_EQ(scriptCommandTable.root, nullptr);
    EXPECT_EQ(scriptCommandTable.count, 0);
    // With the tables gone a registration is refused, not stored for later.
    EXPECT_EQ(scriptRegisterCommand("late:", nullptr, firstCmdExe, "late"), 0) << "no table";
    run("totallevels: 2\n");
    EXPECT_EQ(reports(), 1) << "every keyword is unknown";
    scriptInitCommandTables();
    // Repeated on purpose: building over tables that already exist must leave the keywords
    // findable.
    scriptInitCommandTables();
    char token[] = "TOTALLEVELS:";
    EXPECT_NE(scriptFindCommand(token), nullptr);
}

}  // namespace
