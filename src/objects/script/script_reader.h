// The text reader behind every script of the game: a file is read in chunks
// into tokenised lines, and the lines are then run one by one through the
// keyword table. A line is a keyword (ending in ":" by convention) and its
// arguments, split at blanks; "//" starts a comment; a double-quoted string
// is one token, may span lines and knows the escapes \n, \t, \" and \\.
//
// Bad input never stops the reader: an unterminated string ends at the end of
// the file, an over-long token is cut, and each such fault is reported once
// through the script diagnostics with the file and line.
#pragma once

#include <cstddef>
#include <cstdint>

// One token: owned text and its size with the terminator; unset: null, -1.
struct ScriptToken {
    char* text;
    std::int32_t size;
};

// One line: its tokens, the token count (-1 when none) and the argument
// cursor (the next token to read, -1 when every token has been read).
struct ScriptLine {
    ScriptToken* tokens;
    std::int32_t tokenCount;
    std::int32_t cursor;
    std::int32_t sourceLine;  // where the line starts in its file, from 1
};

struct ScriptFile {
    ScriptLine* lines;
    std::int32_t lineCount;  // 0 when empty
    std::int32_t lineCapacity;
    std::int32_t lineCursor;
};

// The chunk the reader takes from a file at a time.
constexpr std::size_t scriptReadChunk = 512;
// Longer tokens are cut here (and reported): no token of a sound file comes
// near it, and it keeps a broken quote from eating the rest of memory.
constexpr std::int32_t scriptTokenLimit = 4096;
// Scripts run scripts ("path2_obd:" from the game script); a file that runs
// itself stops here.
constexpr std::int32_t scriptNestingLimit = 8;

// Reads the whole file into the record (emptied first). A file that cannot
// be opened leaves it empty and is reported. 1 when read, else 0.
std::int32_t scriptReadFile(ScriptFile* file, const char* path);
// The same over text in memory, fed to the scanner in chunks of chunkSize
// bytes (the file reader uses scriptReadChunk); name labels the reports.
std::int32_t scriptReadText(ScriptFile* file, const char* text, std::size_t length, const char* name,
                            std::size_t chunkSize = scriptReadChunk);
void scriptFileFree(ScriptFile* file);

// Runs every line through the keyword table with the state word, which
// starts at initialState; returns its final value. When a line leaves the
// continue flag at 0, the lines up to and including the next "end_obj:"
// are skipped and the state becomes -1.
std::int32_t scriptRunLines(ScriptFile* file, std::int32_t initialState, const char* name = nullptr);
// Reads, runs with state -1 and frees the file; the final state.
std::int32_t scriptRunFile(const char* path);

// Lines whose keyword equals one of the (up to three, null skipped) keywords.
void scriptCountKeywords(const ScriptFile* file, const char* first, const char* second, const char* third,
                         std::int32_t* counts);
// The first line at or after `from` whose keyword equals the keyword, or
// the line count.
std::int32_t scriptFindLine(const ScriptFile* file, std::int32_t from, const char* keyword);

// Argument readers: each reads the token under the cursor and moves it on.
// With nothing left they read nothing: 0, 0.0, "" (size 0) or null.
std::int32_t scriptArgsLeft(const ScriptLine* line);
std::int32_t scriptArgInt(ScriptLine* line);
// Not a number, or not finite: 0.
float scriptArgFloat(ScriptLine* line);
// Lower-cases the token in place: "yes", "true" and "on" give 1.
std::int32_t scriptArgBool(ScriptLine* line);
// A heap copy the caller frees (std::free); its size with the terminator.
std::int32_t scriptArgStringCopy(ScriptLine* line, char** out);
// The token's text, owned by the line.
const char* scriptArgNext(ScriptLine* line, std::int32_t* size = nullptr);
// Puts the cursor back on the first token.
void scriptLineRewind(ScriptLine* line);

// A float as an integer, truncated and held within the 32-bit range (0 for
// NaN): the handlers' only way from file numbers to counts and indices.
std::int32_t scriptFloatToInt(float value);
// Lower-cases a zero-terminated text in place; null is ignored.
void scriptLowerCase(char* text);
// A heap copy of text (null for null or no memory).
char* scriptStringCopy(const char* text);

// What the reader and the runner found wrong. Every fault is counted and,
// unless quiet, printed as "<file>:<line>: <what>".
struct ScriptDiagnostics {
    std::int32_t count;
    std::int32_t quiet;
    char last[256];
};
extern ScriptDiagnostics scriptDiagnostics;
void scriptReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
void scriptDiagnosticsReset();
