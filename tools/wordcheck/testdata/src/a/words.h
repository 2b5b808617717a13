#pragma once
#include <cstdint>

struct Record {
    std::int32_t speed;
    std::int32_t lane;
    float fade[4];
    std::int32_t spare;
};

extern std::int32_t shownNowhere;      // written, never read
extern std::int32_t readNowhereElse;   // read, never written
extern std::int32_t keptAtStart;       // read, only ever holds its initial value
extern std::int32_t neverTouched;      // never used
extern std::int32_t counted;           // ++ reads and writes
extern Record record;                  // fields checked one by one
extern Record records[2];              // bound to a reference: written through it
extern char nameBuffer[16];            // filled by strcpy, read by printf
extern const std::int32_t limit;       // a constant: not a word
extern std::int32_t excused;           // listed in the exceptions
extern std::int32_t staleExcuse;       // listed, but read and written
std::int32_t helper(std::int32_t x);
