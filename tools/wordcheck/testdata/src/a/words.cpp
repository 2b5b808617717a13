/*
 * Defines the globals declared in words.h, and write() gives several of them new values.
 */
#include "a/words.h"

#include <cstdio>
#include <cstring>

std::int32_t shownNowhere = 0;
std::int32_t readNowhereElse;
std::int32_t keptAtStart = 100;
std::int32_t neverTouched;
std::int32_t counted;
Record record;
Record records[2];
char nameBuffer[16];
// A namespace-scope const is local to its file by default; the earlier extern declaration in
// words.h gives it external linkage.
const std::int32_t limit = 5;
std::int32_t excused;
std::int32_t staleExcuse;

namespace {
struct Other {
    std::int32_t shownNowhere;
};
}  // namespace

void write()
{
    shownNowhere = 3;
    record.speed = 10;
    record.fade[2] = 0.5f;
    ++counted;
    std::strcpy(nameBuffer, "x");
    for (Record& r : records) r.lane = 1;
    staleExcuse = 1;
    Other o;
    o.shownNowhere = 4;  // another object's member
    excused = 2;
}
