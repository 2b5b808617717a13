/*
 * Splits script bytes into lines of tokens and runs those lines through scriptDispatchLine. Both
 * readers feed chunks to one Scanner, whose flags let a token, escape or comment cross a chunk
 * edge; finishScan must follow the last chunk, as it stores the last line and frees what is left
 * over. A stored line hands its token array to the ScriptFile, which owns it until scriptFileFree.
 * Argument readers move the line's cursor, and scriptReport labels faults from the shared context,
 * which runs and scans save and restore around their own.
 */
#include "objects/script/script_reader.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/stream.h"
#include "engine/core/string_funcs.h"
#include "objects/script/script_tables.h"
#include "platform/win32/debug.h"

ScriptDiagnostics scriptDiagnostics;

namespace {

// Where a report points: the file being read or run and its line.
struct ReportContext {
    const char* name;
    std::int32_t line;
};
ReportContext context{nullptr, 0};
// Runs now in progress over all files, so that scriptNestingLimit also stops a script that runs
// itself.
std::int32_t runDepth;

bool isBlank(unsigned char c)
{
    // A zero byte would end the token's text early, so it separates tokens.
    return c == ' ' || c == '\t' || c == '\0';
}

bool isLineEnd(unsigned char c)
{
    return c == '\n' || c == '\r';
}

// Grows a heap array to hold at least `needed` items; false without memory
// or past the 32-bit count.
bool growArray(void** array, std::int32_t* capacity, std::int32_t needed, std::size_t itemSize)
{
    if (needed <= *capacity)
        return true;
    // Half the range keeps the doubling below from overflowing: from 8 it reaches at most
    // 1073741824. A need of 9 with a capacity of 8 gives 16.
    if (needed < 0 || needed > INT32_MAX / 2)
        return false;
    std::int32_t grown = *capacity < 8 ? 8 : *capacity;
    while (grown < needed)
        grown *= 2;
    // The result goes to a separate pointer, so on failure the old array and its capacity stay
    // valid for the caller to free.
    void* bigger = std::realloc(*array, static_cast<std::size_t>(grown) * itemSize);
    if (!bigger)
        return false;
    *array = bigger;
    *capacity = grown;
    return true;
}

// The scanner's state, carried from one chunk to the next: the line being
// built, the token being built, and whether the scan is inside a comment or
// a quoted string, after a backslash of one, or after a "/" that may start a
// comment.
struct Scanner {
    ScriptFile* file;
    const char* name;
    bool failed;  // out of memory: the rest is not read
    // The line.
    ScriptToken* tokens;
    std::int32_t tokenCount;
    std::int32_t tokenCapacity;
    std::int32_t lineStart;
    // The token.
    char* text;
    std::int32_t length;
    std::int32_t textCapacity;
    // Kept apart from length because a token can be open and still empty, as "" is.
    bool tokenOpen;
    // Set at the first character dropped, so a long token is reported once and not for each
    // further byte.
    bool tokenCut;
    // Flags.
    bool inComment;
    bool inQuote;
    bool escapePending;
    bool slashPending;
    bool afterCarriageReturn;
    std::int32_t quoteLine;
    std::int32_t sourceLine;
};

// Swaps the context for one report, so that a scan started while another script runs names its own
// file and line.
void reportAt(Scanner* scan, std::int32_t line, const char* what)
{
    const ReportContext saved = context;
    context = ReportContext{scan->name, line};
    scriptReport("%s", what);
    context = saved;
}

void openToken(Scanner* scan)
{
    scan->tokenOpen = true;
    scan->tokenCut = false;
    scan->length = 0;
}

void append(Scanner* scan, char c)
{
    if (!scan->tokenOpen)
        openToken(scan);
    // A zero byte would end the token's text early: it is dropped.
    if (c == '\0')
        return;
    // The limit includes the terminator: at most 4095 characters are kept, which makes a token
    // size of 4096.
    if (scan->length >= scriptTokenLimit - 1) {
        if (!scan->tokenCut)
            reportAt(scan, scan->sourceLine, "token too long: cut");
        scan->tokenCut = true;
        return;
    }
    if (!growArray(reinterpret_cast<void**>(&scan->text), &scan->textCapacity, scan->length + 2, 1)) {
        scan->failed = true;
        return;
    }
    scan->text[scan->length++] = c;
}

// Does nothing without an open token, so callers need not check first. The text is copied to a
// block of its own because scan->text is reused for the next token; "abc" is stored with size 4,
// and an empty quoted string with size 1.
void closeToken(Scanner* scan)
{
    if (!scan->tokenOpen)
        return;
    scan->tokenOpen = false;
    if (!growArray(reinterpret_cast<void**>(&scan->tokens), &scan->tokenCapacity, scan->tokenCount + 1,
                   sizeof(ScriptToken))) {
        scan->failed = true;
        return;
    }
    auto* copy = static_cast<char*>(std::malloc(static_cast<std::size_t>(scan->length) + 1));
    if (!copy) {
        scan->failed = true;
        return;
    }
    if (scan->length > 0)
        std::memcpy(copy, scan->text, static_cast<std::size_t>(scan->length));
    copy[scan->length] = '\0';
    scan->tokens[scan->tokenCount++] = ScriptToken{copy, scan->length + 1};
}

void flushSlash(Scanner* scan)
{
    if (scan->slashPending) {
        scan->slashPending = false;
        append(scan, '/');
    }
}

// Ends the line: a line with tokens becomes a record, a line without
// (blank or comment only) leaves nothing.
void closeLine(Scanner* scan)
{
    // The held slash has to go in before the token closes, or a line ending in "a/" would lose it.
    flushSlash(scan);
    closeToken(scan);
    scan->inComment = false;
    if (scan->tokenCount > 0 && !scan->failed) {
        ScriptFile* file = scan->file;
        if (growArray(reinterpret_cast<void**>(&file->lines), &file->lineCapacity, file->lineCount + 1,
                      sizeof(ScriptLine))) {
            file->lines[file->lineCount++] = ScriptLine{scan->tokens, scan->tokenCount, 0, scan->lineStart};
            // The stored line owns the array now. Without this reset the next line would write
            // into the same tokens and both would free them.
            scan->tokens = nullptr;
            scan->tokenCapacity = 0;
            scan->tokenCount = 0;
        } else {
            scan->failed = true;
        }
    }
    // Tokens of a line that could not be stored are freed with the scanner.
}

// Fixes the line number at the first token only; a quoted string that spans lines moves sourceLine
// on, but the record keeps the line where it began.
void startLineIfEmpty(Scanner* scan)
{
    if (scan->tokenCount == 0 && !scan->tokenOpen)
        scan->lineStart = scan->sourceLine;
}

// Counts CR, LF or a CR LF pair as one line end: the CR adds the line and the LF right after it is
// passed over.
void countLine(Scanner* scan, unsigned char c)
{
    if (c == '\n' && scan->afterCarriageReturn) {
        scan->afterCarriageReturn = false;
        return;
    }
    scan->afterCarriageReturn = c == '\r';
    if (isLineEnd(c))
        ++scan->sourceLine;
}

void scanQuoted(Scanner* scan, unsigned char c)
{
    if (scan->escapePending) {
        scan->escapePending = false;
        switch (c) {
        case 'n': append(scan, '\n'); return;
        case 't': append(scan, '\t'); return;
        case '"': append(scan, '"'); return;
        case '\\': append(scan, '\\'); return;
        default:
            // Not an escape: both characters stand.
            append(scan, '\\');
            break;
        }
    } else if (c == '\\') {
        scan->escapePending = true;
        return;
    } else if (c == '"') {
        scan->inQuote = false;
        closeToken(scan);
        return;
    }
    append(scan, static_cast<char>(c));
}

void scanByte(Scanner* scan, unsigned char c)
{
    // Tested first because line ends, blanks and "//" are plain text inside quotes. The line count
    // still moves on, so later reports stay right.
    if (scan->inQuote) {
        countLine(scan, c);
        scanQuoted(scan, c);
        return;
    }
    if (isLineEnd(c)) {
        // The second byte of a CR LF pair closes an empty line: nothing.
        countLine(scan, c);
        closeLine(scan);
        return;
    }
    scan->afterCarriageReturn = false;
    if (scan->inComment)
        return;
    // A slash is held until the next byte decides. In "a//b" the second slash closes the token "a"
    // and starts a comment; in "a/b" the held slash is added and then "b", giving one token.
    if (scan->slashPending) {
        scan->slashPending = false;
        if (c == '/') {
            closeToken(scan);
            scan->inComment = true;
            return;
        }
        append(scan, '/');
    }
    if (isBlank(c)) {
        closeToken(scan);
        return;
    }
    startLineIfEmpty(scan);
    if (c == '"') {
        // A quote also ends a bare word, so ab"cd" gives the two tokens ab and cd. Opening the new
        // token at once is what makes "" count as an empty argument.
        closeToken(scan);
        openToken(scan);
        scan->inQuote = true;
        scan->quoteLine = scan->sourceLine;
        return;
    }
    if (c == '/') {
        scan->slashPending = true;
        return;
    }
    append(scan, static_cast<char>(c));
}

void finishScan(Scanner* scan)
{
    // The report names the line where the quote opened, not the end of the file. The text read so
    // far is kept as a token, with a trailing backslash put back.
    if (scan->inQuote) {
        reportAt(scan, scan->quoteLine, "quoted string not closed before the end of the file");
        if (scan->escapePending)
            append(scan, '\\');
        scan->inQuote = false;
        scan->escapePending = false;
    }
    closeLine(scan);
    // After a stored line the count is 0 and the array null, so this frees only the tokens of a
    // line that could not be stored.
    for (std::int32_t i = 0; i < scan->tokenCount; ++i)
        std::free(scan->tokens[i].text);
    std::free(scan->tokens);
    std::free(scan->text);
    if (scan->failed)
        reportAt(scan, scan->sourceLine, "out of memory: the rest of the file is not read");
}

void scanChunk(Scanner* scan, const unsigned char* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count && !scan->failed; ++i)
        scanByte(scan, bytes[i]);
}

Scanner startScan(ScriptFile* file, const char* name)
{
    // The old contents are freed first, so the caller must pass a zeroed or previously read
    // record, never an uninitialised one.
    scriptFileFree(file);
    Scanner scan{};
    scan.file = file;
    scan.name = name;
    scan.sourceLine = 1;
    scan.lineStart = 1;
    return scan;
}

void freeLine(ScriptLine* line)
{
    for (std::int32_t i = 0; i < line->tokenCount; ++i)
        std::free(line->tokens[i].text);
    std::free(line->tokens);
    *line = ScriptLine{nullptr, -1, -1, 0};
}

// Compares the whole first token, colon included, in any letter case; a null keyword matches
// nothing.
bool keywordIs(const ScriptLine* line, const char* keyword)
{
    return keyword && line->tokenCount > 0 && line->tokens[0].text &&
           stringCompareNoCase(line->tokens[0].text, keyword) == 0;
}

// Reading the last token sets the cursor to -1, which marks the line as used up: with two tokens
// it goes 0, 1, -1. A fresh line starts at 0, so the first take returns the keyword itself. The
// token stays owned by the line.
const ScriptToken* takeToken(ScriptLine* line)
{
    if (!line || line->cursor < 0 || line->cursor >= line->tokenCount)
        return nullptr;
    const ScriptToken* token = &line->tokens[line->cursor];
    ++line->cursor;
    if (line->cursor >= line->tokenCount)
        line->cursor = -1;
    return token;
}

}  // namespace

std::int32_t scriptReadText(ScriptFile* file, const char* text, std::size_t length, const char* name,
                            std::size_t chunkSize)
{
    if (!file)
        return 0;
    Scanner scan = startScan(file, name);
    if (chunkSize == 0)
        chunkSize = scriptReadChunk;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // The last chunk is cut to what remains: 1300 bytes in chunks of 512 go in as 512, 512 and
    // 276. A null text reads as an empty file and still gives 1.
    for (std::size_t at = 0; text && at < length && !scan.failed; at += chunkSize)
        scanChunk(&scan, bytes + at, length - at < chunkSize ? length - at : chunkSize);
    finishScan(&scan);
    return scan.failed ? 0 : 1;
}

std::int32_t scriptReadFile(ScriptFile* file, const char* path)
{
    if (!file)
        return 0;
    Scanner scan = startScan(file, path);
    Stream* stream = path ? streamOpen(streamTypeFileName, streamAccessRead, path) : nullptr;
    if (!stream) {
        const ReportContext saved = context;
        context = ReportContext{path ? path : "(no path)", 0};
        scriptReport("cannot open the script");
        context = saved;
        finishScan(&scan);
        return 0;
    }
    unsigned char buffer[scriptReadChunk];
    for (;;) {
        const std::size_t got = streamReadBytes(stream, buffer, sizeof buffer);
        scanChunk(&scan, buffer, got);
        // A short read is taken as the end of the file; a file of exactly 512 bytes needs a second
        // read, which returns 0 bytes.
        if (got < sizeof buffer || scan.failed)
            break;
    }
    streamClose(stream, nullptr);
    finishScan(&scan);
    return scan.failed ? 0 : 1;
}

void scriptFileFree(ScriptFile* file)
{
    if (!file)
        return;
    for (std::int32_t i = 0; i < file->lineCount; ++i)
        freeLine(&file->lines[i]);
    std::free(file->lines);
    *file = ScriptFile{};
}

std::int32_t scriptRunLines(ScriptFile* file, std::int32_t initialState, const char* name)
{
    std::int32_t state = initialState;
    if (!file)
        return state;
    if (runDepth >= scriptNestingLimit) {
        scriptReport("scripts nested more than %d deep: %s not run", scriptNestingLimit, name ? name : "file");
        return state;
    }
    ++runDepth;
    const ReportContext saved = context;
    // Keywords are lower-cased for the whole file before the first line runs; the arguments keep
    // their case.
    for (std::int32_t i = 0; i < file->lineCount; ++i) {
        ScriptLine* line = &file->lines[i];
        if (line->tokenCount > 0)
            stringToLower(line->tokens[0].text);
    }
    for (std::int32_t i = 0; i < file->lineCount; ++i) {
        ScriptLine* line = &file->lines[i];
        if (line->tokenCount < 1)
            continue;
        context = ReportContext{name, line->sourceLine};
        file->lineCursor = i;
        scriptDispatchLine(line, &state);
        if (scriptContinueFlag == 0) {
            // The object's block ends at its "end_obj:", which is not run.
            i = scriptFindLine(file, i, "end_obj:");
            state = -1;
        }
    }
    // Gives an outer script its own name and line back for the reports that follow this run.
    context = saved;
    --runDepth;
    return state;
}

std::int32_t scriptRunFile(const char* path)
{
    ScriptFile file{};
    // The result is not tested: a file that could not be opened has no lines, so the run returns
    // -1, and after a memory failure the lines already stored still run.
    scriptReadFile(&file, path);
    const std::int32_t state = scriptRunLines(&file, -1, path);
    scriptFileFree(&file);
    return state;
}

void scriptCountKeywords(const ScriptFile* file, const char* first, const char* second, const char* third,
                         std::int32_t* counts)
{
    // counts needs room for three values, since a null keyword or file still writes its 0. A
    // keyword passed twice is counted in both places.
    const char* keywords[3] = {first, second, third};
    for (std::int32_t k = 0; k < 3; ++k) {
        counts[k] = 0;
        if (!keywords[k] || !file)
            continue;
        for (std::int32_t i = 0; i < file->lineCount; ++i) {
            if (keywordIs(&file->lines[i], keywords[k]))
                ++counts[k];
        }
    }
}

std::int32_t scriptFindLine(const ScriptFile* file, std::int32_t from, const char* keyword)
{
    if (!file)
        return 0;
    for (std::int32_t i = from < 0 ? 0 : from; i < file->lineCount; ++i) {
        if (keywordIs(&file->lines[i], keyword))
            return i;
    }
    return file->lineCount;
}

std::int32_t scriptArgsLeft(const ScriptLine* line)
{
    if (!line || line->cursor < 0 || line->cursor >= line->tokenCount)
        return 0;
    return line->tokenCount - line->cursor;
}

std::int32_t scriptArgInt(ScriptLine* line)
{
    const ScriptToken* token = takeToken(line);
    return token ? stringToInt(token->text) : 0;
}

float scriptArgFloat(ScriptLine* line)
{
    const ScriptToken* token = takeToken(line);
    float value = 0.0f;
    // A number followed by other text still counts, so "12abc" gives 12; the finite test turns
    // "inf" and "nan" into 0.
    if (!token || !token->text || std::sscanf(token->text, "%f", &value) != 1 || !std::isfinite(value))
        return 0.0f;
    return value;
}

std::int32_t scriptArgBool(ScriptLine* line)
{
    const ScriptToken* token = takeToken(line);
    if (!token || !token->text)
        return 0;
    stringToLower(token->text);
    const char* t = token->text;
    return std::strcmp(t, "yes") == 0 || std::strcmp(t, "true") == 0 || std::strcmp(t, "on") == 0 ? 1 : 0;
}

// With no argument left, *out is still a heap copy, of an empty text, and the result is 1. A
// result of 0 means there was no memory and *out is null.
std::int32_t scriptArgStringCopy(ScriptLine* line, char** out)
{
    const ScriptToken* token = takeToken(line);
    *out = scriptStringCopy(token && token->text ? token->text : "");
    return *out ? static_cast<std::int32_t>(std::strlen(*out)) + 1 : 0;
}

const char* scriptArgNext(ScriptLine* line, std::int32_t* size)
{
    const ScriptToken* token = takeToken(line);
    // The size tells a missing argument (0) from an empty quoted one (1), as the text is empty for
    // both.
    if (size)
        *size = token && token->text ? token->size : 0;
    return token && token->text ? token->text : "";
}

void scriptLineRewind(ScriptLine* line)
{
    // The first token is the keyword, so the next read returns that and not the first argument.
    if (line)
        line->cursor = line->tokenCount > 0 ? 0 : -1;
}

std::int32_t scriptFloatToInt(float value)
{
    if (!(value == value))
        return 0;
    // This is the largest float below 2147483648, where floats lie 128 apart. Anything above it
    // would not fit the cast, whose result would then be undefined; NaN has to be caught earlier
    // because it fails both comparisons.
    if (value >= 2147483520.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

char* scriptStringCopy(const char* text)
{
    if (!text)
        return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

void scriptReport(const char* format, ...)
{
    // Long messages are cut twice without overflowing: to 191 characters here, and to 255 together
    // with the file and line in last.
    char what[192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    std::snprintf(scriptDiagnostics.last, sizeof scriptDiagnostics.last, "%s:%d: %s",
                  context.name ? context.name : "script", static_cast<int>(context.line), what);
    // Quiet stops only the printing; the count and the last message are kept up either way.
    ++scriptDiagnostics.count;
    if (!scriptDiagnostics.quiet)
        debugOutputPrintf("%s\n", scriptDiagnostics.last);
}

void scriptDiagnosticsReset()
{
    // Quiet is the caller's setting and not a finding, so it outlives the reset.
    const std::int32_t quiet = scriptDiagnostics.quiet;
    scriptDiagnostics = ScriptDiagnostics{};
    scriptDiagnostics.quiet = quiet;
}
