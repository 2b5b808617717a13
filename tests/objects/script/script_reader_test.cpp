// The text reader: tokens whatever the chunking, comments and quoted strings
// across lines and chunks, the argument readers, and the runner's skip to the
// end of an object block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objects/script/script_reader.h"
#include "objects/script/script_tables.h"
#include "script_fixture.h"

namespace {

using Lines = std::vector<std::vector<std::string>>;

// One text for the reader with its expected outcome. A source line without tokens, such as a blank
// or a comment, has no entry in lines, and reports is the value scriptDiagnostics.count must have
// after a single read.
struct TokenCase {
    const char* what;
    std::string text;
    Lines lines;
    std::int32_t reports;
};

// The two texts with a zero byte are built with an explicit length of 6, because constructing a
// std::string from the bare literal would stop at the zero. Only an unterminated quoted string is
// expected to be reported, and its text so far is still kept as a token.
std::vector<TokenCase> tokenCases()
{
    return {
        {"quoted name with a blank, then a comment", "begin_obj: \"my cone\" // a comment\n",
         {{"begin_obj:", "my cone"}}, 0},
        {"escapes in a quoted string; no final line end", "echo: \"a\\tb\\nc\\\"d\\\\\"",
         {{"echo:", "a\tb\nc\"d\\"}}, 0},
        {"not an escape keeps its backslash", "echo: \"c:\\x\"\n", {{"echo:", "c:\\x"}}, 0},
        {"comments and blanks only", "// one\n\n   \t\n// two\r\n//", {}, 0},
        {"a comment marker inside quotes", "a \"x // y\" b\n", {{"a", "x // y", "b"}}, 0},
        {"a quoted string across lines", "a \"multi\nline\" b\nc\n", {{"a", "multi\nline", "b"}, {"c"}}, 0},
        {"CR LF, lone CR and LF line ends", "a b\r\nc\rd\n\r\ne", {{"a", "b"}, {"c"}, {"d"}, {"e"}}, 0},
        {"a comment ends a word", "a//b c\nd", {{"a"}, {"d"}}, 0},
        {"single slashes are text", "path/to/file x/ / y\n", {{"path/to/file", "x/", "/", "y"}}, 0},
        {"quotes split words", "x\"y z\"w\n", {{"x", "y z", "w"}}, 0},
        {"an empty quoted string is a token", "\"\" a\n", {{"", "a"}}, 0},
        {"tabs and zero bytes separate", std::string("a\tb\0c\n", 6), {{"a", "b", "c"}}, 0},
        {"a zero byte in quotes is dropped", std::string("\"a\0b\"\n", 6), {{"ab"}}, 0},
        {"an unterminated string ends with the file", "a \"open\nb", {{"a", "open\nb"}}, 1},
        {"a backslash at the end of the file", "\"ab\\", {{"ab\\"}}, 1},
        {"a line of one slash", "/\n", {{"/"}}, 0},
    };
}

TEST(ScriptReader, TokensDoNotDependOnWhereChunksEnd)
{
    // These tests use no fixture, so they must set quiet themselves.
    scriptDiagnostics.quiet = 1;
    for (const TokenCase& c : tokenCases()) {
        // Chunks of 1 byte split the text at every position; 512 is the file reader's.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, scriptReadChunk}) {
            SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
            // The count is global and grows with each report, so it is reset before each read to
            // hold that read's reports alone.
            scriptDiagnosticsReset();
            EXPECT_EQ(readTokens(c.text, chunk), c.lines);
            EXPECT_EQ(scriptDiagnostics.count, c.reports);
        }
    }
}

// The 512-byte boundary falls inside each construct of the tail.
TEST(ScriptReader, TheFileChunkBoundaryInsideQuotesCommentsAndEscapes)
{
    // Here the split is fixed at one chosen byte of each tail, through the real chunk size, where
    // the test above varies the chunk size over short texts.
    scriptDiagnostics.quiet = 1;
    struct Case {
        const char* what;
        std::string tail;
        std::size_t split;  // how many bytes of the tail come before the boundary
        Lines lines;
    };
    const Case cases[] = {
        {"inside a quoted string", "q: \"left right\"\n", 8, {{"q:", "left right"}}},
        {"between the two slashes", "w: a//b \"c\n", 5, {{"w:", "a"}}},
        {"inside a comment holding a quote", "w: a // \" q\nz\n", 9, {{"w:", "a"}, {"z"}}},
        {"between a backslash and its letter", "e: \"a\\tb\"\n", 6, {{"e:", "a\tb"}}},
        {"between CR and LF", "c: x\r\ny\n", 5, {{"c:", "x"}, {"y"}}},
        {"inside a word", "k: abcdef\n", 6, {{"k:", "abcdef"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A first line that fills the chunk up to the split.
        const std::size_t fill = scriptReadChunk - c.split;
        // "pad: " and the line end take 6 bytes, so the first line is exactly fill bytes long.
        // With a split of 8, fill is 504: the line holds 498 x's and the tail starts at offset
        // 504, which leaves its first 8 bytes in the first chunk.
        std::string text = "pad: " + std::string(fill - 6, 'x') + "\n" + c.tail;
        // Guards the arithmetic above: the last bytes of the first chunk must be the first split
        // bytes of the tail, otherwise the case would test some other boundary.
        ASSERT_EQ(text.substr(scriptReadChunk - c.split, c.split), c.tail.substr(0, c.split));
        Lines expected{{"pad:", std::string(fill - 6, 'x')}};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        scriptDiagnosticsReset();
        EXPECT_EQ(readTokens(text), expected);
        EXPECT_EQ(scriptDiagnostics.count, 0);
    }
}

TEST(ScriptReader, LinesKnowWhereTheyStart)
{
    ScriptFile file{};
    const std::string text = "// head\na \"two\nlines\"\r\n\r\nb\n";
    scriptReadText(&file, text.data(), text.size(), "test");
    ASSERT_EQ(file.lineCount, 2);
    EXPECT_EQ(file.lines[0].sourceLine, 2);
    EXPECT_EQ(file.lines[1].sourceLine, 5);
    scriptFileFree(&file);
    EXPECT_EQ(file.lineCount, 0);
    EXPECT_EQ(file.lines, nullptr);
}

TEST(ScriptReader, AnOverlongTokenIsCutAndReported)
{
    scriptDiagnostics.quiet = 1;
    scriptDiagnosticsReset();
    // A bare word and a quoted string are both tried, as each must be cut in the same way. 5000
    // characters must stay above scriptTokenLimit for the test to mean anything.
    for (const std::string& token : {std::string(5000, 'x'), "\"" + std::string(5000, 'y') + "\""}) {
        const Lines lines = readTokens("k: " + token + " next\n");
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_EQ(lines[0].size(), 3u);
        EXPECT_EQ(lines[0][1].size(), static_cast<std::size_t>(scriptTokenLimit - 1));
        // What is cut off is dropped and does not spill into a further token, so the word after it
        // is still the third of the line.
        EXPECT_EQ(lines[0][2], "next");
    }
    // The count was reset once before the loop, so 2 means one report for each overlong token.
    EXPECT_EQ(scriptDiagnostics.count, 2);
}

// Reads a one-line text and returns its line with the cursor just past the keyword, ready for the
// argument readers. The returned record is a copy with its own cursor, but its tokens still belong
// to the file, so the caller must use it before scriptFileFree.
ScriptLine lineOf(ScriptFile& file, const std::string& text)
{
    scriptReadText(&file, text.data(), text.size(), "test");
    EXPECT_EQ(file.lineCount, 1);
    ScriptLine line = file.lines[0];
    scriptLineRewind(&line);
    scriptArgNext(&line);  // the keyword
    return line;
}

TEST(ScriptReader, IntegerArguments)
{
    // Digits are read up to the first other character, so "4x" is 4, and a token without digits is
    // 0. Values out of range stop at the nearest limit: 2147483648 is one too many and becomes
    // 2147483647. The lowest value is written as a subtraction because 2147483648 does not fit a
    // 32-bit int literal.
    const struct {
        const char* token;
        std::int32_t value;
    } cases[] = {
        {"12", 12}, {"-7", -7}, {"+3", 3}, {"4x", 4}, {"x", 0}, {"-", 0},
        {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}, {"2147483648", 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        ScriptFile file{};
        ScriptLine line = lineOf(file, std::string("k: ") + c.token);
        EXPECT_EQ(scriptArgsLeft(&line), 1);
        EXPECT_EQ(scriptArgInt(&line), c.value);
        EXPECT_EQ(scriptArgsLeft(&line), 0);
        // Once the last argument is taken the cursor is -1, not the index after the last token.
        EXPECT_EQ(line.cursor, -1);
        scriptFileFree(&file);
    }
}

TEST(ScriptReader, FloatArguments)
{
    // Unlike integers, floats are not held at a limit: 1e40 is beyond the range of a float and
    // reads as 0, as do "nan" and "inf". The expected values are exactly representable, so
    // comparing with EXPECT_EQ is exact.
    const struct {
        const char* token;
        float value;
    } cases[] = {{"1.5", 1.5f}, {"-2", -2.0f}, {"3e2", 300.0f}, {"abc", 0.0f}, {"nan", 0.0f}, {"inf", 0.0f},
                 {"1e40", 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        ScriptFile file{};
        ScriptLine line = lineOf(file, std::string("k: ") + c.token);
        EXPECT_EQ(scriptArgFloat(&line), c.value);
        scriptFileFree(&file);
    }
}

TEST(ScriptReader, BooleanArgumentsLowerCaseTheirToken)
{
    const struct {
        const char* token;
        std::int32_t value;
        const char* after;
    } cases[] = {{"Yes", 1, "yes"}, {"TRUE", 1, "true"}, {"On", 1, "on"}, {"no", 0, "no"}, {"maybe", 0, "maybe"},
                 {"OFF", 0, "off"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        ScriptFile file{};
        ScriptLine line = lineOf(file, std::string("k: ") + c.token);
        EXPECT_EQ(scriptArgBool(&line), c.value);
        // Looks at the token through the file, although the reader was given the copied line,
        // which shows that the lower-casing happens in the shared token text.
        EXPECT_STREQ(file.lines[0].tokens[1].text, c.after);
        scriptFileFree(&file);
    }
}

TEST(ScriptReader, ReadingPastTheLastArgumentReadsNothing)
{
    ScriptFile file{};
    ScriptLine line = lineOf(file, "k: \"a b\"");
    // A negative start value shows that the call really writes the size.
    std::int32_t size = -5;
    EXPECT_STREQ(scriptArgNext(&line, &size), "a b");
    // The size includes the terminating zero: "a b" has 3 characters and gives 4.
    EXPECT_EQ(size, 4);
    EXPECT_EQ(scriptArgsLeft(&line), 0);
    EXPECT_STREQ(scriptArgNext(&line, &size), "");
    EXPECT_EQ(size, 0);
    EXPECT_EQ(scriptArgInt(&line), 0);
    EXPECT_EQ(scriptArgFloat(&line), 0.0f);
    EXPECT_EQ(scriptArgBool(&line), 0);
    char* copy = nullptr;
    // The copy succeeds even with no argument left and yields an empty string on the heap, which
    // the caller must release with std::free.
    EXPECT_EQ(scriptArgStringCopy(&line, &copy), 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "");
    std::free(copy);
    EXPECT_EQ(scriptArgsLeft(&line), 0);
    scriptFileFree(&file);
}

// The fraction is dropped towards zero, so -2.9 gives -2. Values beyond the integer range and NaN
// need their own handling, because a plain cast of them is undefined in C++.
TEST(ScriptReader, FloatsBecomeIntegersWithinRange)
{
    EXPECT_EQ(scriptFloatToInt(2.9f), 2);
    EXPECT_EQ(scriptFloatToInt(-2.9f), -2);
    EXPECT_EQ(scriptFloatToInt(1e20f), 2147483647);
    EXPECT_EQ(scriptFloatToInt(-1e20f), -2147483647 - 1);
    EXPECT_EQ(scriptFloatToInt(__builtin_nanf("")), 0);
}

// Keywords of the runner tests: one records its line, one asks for the rest
// of the object block to be skipped.
std::vector<std::string> ran;

// The first scriptArgNext returns the argument and not "mark:", so the runner hands over the line
// with its keyword already consumed. The 7 is just a recognisable state that proves the handler's
// change reaches the end of the run.
std::int32_t markCmdExe(ScriptLine* line, std::int32_t* state)
{
    ran.push_back(scriptArgNext(line));
    *state = 7;
    return 1;
}

std::int32_t stopCmdExe(ScriptLine*, std::int32_t*)
{
    // The flag is global and is looked at by the runner after the handler returns; clearing it is
    // how a handler asks for the skip.
    scriptContinueFlag = 0;
    return 1;
}

class ScriptRunner : public ScriptTest {
protected:
    void SetUp() override
    {
        // The base builds the keyword tables, so it must run before the two registrations below.
        ScriptTest::SetUp();
        ran.clear();
        ASSERT_EQ(scriptRegisterCommand("mark:", nullptr, markCmdExe, "markCmdExe"), 1);
        ASSERT_EQ(scriptRegisterCommand("stop:", nullptr, stopCmdExe, "stopCmdExe"), 1);
    }
};

TEST_F(ScriptRunner, AZeroContinueFlagSkipsToTheEndOfTheObject)
{
    // In the first case "mark: a" sets 7, the skip drops "mark: b" and puts the state back to -1,
    // and "mark: c" after the object's end sets 7 again. The second case has no end to find, so
    // nothing later restores the 7.
    const struct {
        const char* what;
        const char* text;
        std::vector<std::string> ran;
        std::int32_t state;
    } cases[] = {
        {"skips to end_obj, which does not run", "mark: a\nstop:\nmark: b\nEND_OBJ:\nmark: c\n", {"a", "c"}, 7},
        {"without end_obj the rest of the file goes", "mark: a\nstop:\nmark: b\n", {"a"}, -1},
        {"the state is -1 after the skip", "mark: a\nstop:\nend_obj:\n", {"a"}, -1},
        {"keywords of any case", "MARK: a\nMark: b\n", {"a", "b"}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ran.clear();
        EXPECT_EQ(run(c.text), c.state);
        EXPECT_EQ(ran, c.ran);
    }
}

TEST_F(ScriptRunner, KeywordCountsAndSearches)
{
    ScriptFile file{};
    const std::string text = "A: 1\nb: 2\na: 3\nc:\n";
    scriptReadText(&file, text.data(), text.size(), "test");
    // Starting at -1 shows that all three slots are written, including the one whose keyword is
    // null, which gets 0.
    std::int32_t counts[3] = {-1, -1, -1};
    scriptCountKeywords(&file, "a:", nullptr, "c:", counts);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 0);
    EXPECT_EQ(counts[2], 1);
    // The search includes the start index and ignores case: from 1, "A:" finds the "a:" at index
    // 2. A negative start behaves like 0.
    EXPECT_EQ(scriptFindLine(&file, 0, "a:"), 0);
    EXPECT_EQ(scriptFindLine(&file, 1, "A:"), 2);
    EXPECT_EQ(scriptFindLine(&file, 3, "a:"), 4) << "none: the line count";
    EXPECT_EQ(scriptFindLine(&file, -3, "b:"), 1);
    scriptFileFree(&file);
}

}  // namespace

TEST_F(ScriptFileTest, AFileReadsAsItsTextDoes)
{
    std::string text;
    // The forty lines take 1140 bytes and the last one 18, so the file is read in three chunks of
    // at most 512 bytes.
    for (int i = 0; i < 40; ++i)
        text += "line" + std::to_string(i) + ": \"quoted " + std::to_string(i) + "\" // note\r\n";
    text += "last: \"no line end";
    put("scripts/torture.txt", text);
    ScriptFile file{};
    EXPECT_EQ(scriptReadFile(&file, "scripts/torture.txt"), 1);
    EXPECT_EQ(tokensOf(file), readTokens(text));
    EXPECT_EQ(file.lineCount, 41);
    scriptFileFree(&file);

    // The unterminated last line was reported by the reads above, so the count must be cleared
    // before the missing file is tried.
    scriptDiagnosticsReset();
    EXPECT_EQ(scriptReadFile(&file, "scripts/missing.txt"), 0);
    EXPECT_EQ(file.lineCount, 0);
    EXPECT_EQ(scriptDiagnostics.count, 1);
    EXPECT_NE(std::strstr(scriptDiagnostics.last, "scripts/missing.txt"), nullptr);
}
