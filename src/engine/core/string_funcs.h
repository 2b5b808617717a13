// The engine's string functions: a table of seventeen slots in the instance,
// five of them the engine's own, the rest the C runtime's.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct RenderStringFuncs {
    int (*print)(char* buffer, const char* format, ...);
    int (*printV)(char* buffer, const char* format, va_list args);
    char* (*copy)(char* to, const char* from);
    char* (*copyN)(char* to, const char* from, std::size_t n);
    char* (*append)(char* to, const char* from);
    char* (*appendN)(char* to, const char* from, std::size_t n);
    char* (*findLastChar)(const char* s, int c);
    char* (*findChar)(const char* s, int c);
    char* (*findString)(const char* s, const char* sub);
    int (*compare)(const char* a, const char* b);
    int (*compareN)(const char* a, const char* b, std::size_t n);
    int (*compareNoCase)(const char* a, const char* b);
    std::size_t (*length)(const char* s);
    char* (*toUpper)(char* s);
    char* (*toLower)(char* s);
    char* (*tokenise)(char* s, const char* separators);
    int (*scan)(const char* s, const char* format, ...);
};

// ASCII letters folded byte by byte; the difference of the first differing
// folded bytes, 0 when equal or when either is null.
int stringCompareNoCase(const char* a, const char* b);
// ASCII letters only, in place; null or empty strings come back untouched.
char* stringToUpper(char* s);
char* stringToLower(char* s);
// First occurrence, the terminating zero included; null when absent.
char* stringFindChar(const char* s, int c);
// Last occurrence; null when absent.
char* stringFindLastChar(const char* s, int c);

// A number as atoi reads it (leading blanks, a sign, digits; 0 without
// digits), held within the 32-bit range instead of overflowing.
std::int32_t stringToInt(const char* s);

void stringFuncsInstall(RenderStringFuncs* funcs);
