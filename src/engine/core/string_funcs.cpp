/*
 * Supplies case-folding, searching and number-reading string functions and fills the engine's
 * function table with them and with C runtime functions. The folding is plain ASCII and takes no
 * account of the locale, so bytes above 127 pass through unchanged. The functions here keep no
 * state; the runtime's strtok in the table does, remembering its place between calls.
 */
#include "engine/core/string_funcs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// C++ has strstr as a const and a non-const overload, and neither has the type of the table slot.
char* findString(const char* s, const char* sub)
{
    return const_cast<char*>(std::strstr(s, sub));
}

char foldLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char foldUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

int stringCompareNoCase(const char* a, const char* b)
{
    if (!a || !b)
        return 0;
    for (;; ++a, ++b) {
        // Going through unsigned char makes bytes from 128 up sort after ASCII, whatever the sign
        // of char.
        int ca = static_cast<unsigned char>(foldLower(*a));
        int cb = static_cast<unsigned char>(foldLower(*b));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

char* stringToUpper(char* s)
{
    if (s)
        for (char* p = s; *p; ++p)
            *p = foldUpper(*p);
    return s;
}

char* stringToLower(char* s)
{
    if (s)
        for (char* p = s; *p; ++p)
            *p = foldLower(*p);
    return s;
}

std::int32_t stringToInt(const char* s)
{
    if (!s)
        return 0;
    while (*s == ' ' || *s == '\t')
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    // One past the largest magnitude is enough to saturate either way.
    constexpr std::int64_t limit = std::int64_t{INT32_MAX} + 1;
    std::int64_t value = 0;
    // Capping at each digit keeps value * 10 well inside 64 bits, however long the number. For
    // "-2147483648" the value reaches 2147483648 and negates to INT32_MIN; without the sign the
    // clamp below gives 2147483647.
    for (; *s >= '0' && *s <= '9'; ++s)
        value = std::min(value * 10 + (*s - '0'), limit);
    if (negative)
        value = -value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

char* stringFindChar(const char* s, int c)
{
    if (!s)
        return nullptr;
    char wanted = static_cast<char>(c);
    for (;; ++s) {
        // Tested before the end check, so a search for 0 finds the terminator.
        if (*s == wanted)
            return const_cast<char*>(s);
        if (*s == 0)
            return nullptr;
    }
}

char* stringFindLastChar(const char* s, int c)
{
    if (!s)
        return nullptr;
    char wanted = static_cast<char>(c);
    const char* found = nullptr;
    for (;; ++s) {
        if (*s == wanted)
            found = s;
        if (*s == 0)
            return const_cast<char*>(found);
    }
}

void stringFuncsInstall(RenderStringFuncs* funcs)
{
    funcs->print = std::sprintf;
    funcs->printV = std::vsprintf;
    funcs->copy = std::strcpy;
    funcs->copyN = std::strncpy;
    funcs->append = std::strcat;
    funcs->appendN = std::strncat;
    funcs->findLastChar = stringFindLastChar;
    funcs->findChar = stringFindChar;
    funcs->findString = findString;
    funcs->compare = std::strcmp;
    funcs->compareN = std::strncmp;
    funcs->compareNoCase = stringCompareNoCase;
    funcs->length = std::strlen;
    funcs->toUpper = stringToUpper;
    funcs->toLower = stringToLower;
    funcs->tokenise = std::strtok;
    funcs->scan = std::sscanf;
}
