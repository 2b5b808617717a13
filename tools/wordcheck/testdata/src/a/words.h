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
extern std::int32_t elementRead[2];     // elements handed to functions that take them by value or constant reference
extern std::int32_t elementWritten[2];  // an element handed by reference to a function that writes it
extern std::int32_t elementPointed[2];  // an element's address handed to a function that writes through it
extern std::int32_t elementPeeked[2];   // an element's address handed to a function that only reads through it
extern std::int32_t elementRelayed[2];  // handed on by reference through a second function to the writer
extern std::int32_t elementLooked[2];   // handed by non-constant reference to a function that only reads it
extern std::int32_t elementShown[2];    // handed to the standard library by value
extern std::int32_t elementKept[2];     // an element's address kept by the callee, to be written later
extern char* elementCleared[2];         // handed to a reference to a pointer, which the callee clears
std::int32_t helper(std::int32_t x);
void readValue(std::int32_t value);
void readReference(const std::int32_t& value);
void writeReference(std::int32_t& value);
void writePointer(std::int32_t* value);
void readPointer(const std::int32_t* value);
void relay(std::int32_t& value);
void lookReference(std::int32_t& value);
void keepPointer(std::int32_t* value);
void clearPointer(char*& name);
