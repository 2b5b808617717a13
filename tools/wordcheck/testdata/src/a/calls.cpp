/*
 * Passes elements of two-slot global arrays by value, reference and pointer, so whether an array
 * changes depends on what the callee does with its parameter. calls() runs the cases in turn, then
 * prints slots that no callee was given.
 */
#include <cstdio>

#include "a/words.h"

std::int32_t elementRead[2];
std::int32_t elementWritten[2];
std::int32_t elementPointed[2];
std::int32_t elementPeeked[2];
std::int32_t elementRelayed[2];
std::int32_t elementLooked[2];
std::int32_t elementShown[2];
std::int32_t elementKept[2];
char* elementCleared[2];

void readValue(std::int32_t value) { std::printf("%d\n", value); }
void readReference(const std::int32_t& value) { std::printf("%d\n", value); }
void writeReference(std::int32_t& value) { value = 7; }
void writePointer(std::int32_t* value) { *value = 7; }
void readPointer(const std::int32_t* value) { std::printf("%d\n", *value); }
// The reference stays bound to the caller's element, so the 7 stored by writeReference lands in
// elementRelayed[1].
void relay(std::int32_t& value) { writeReference(value); }
void lookReference(std::int32_t& value) { std::printf("%d\n", value); }
void keepPointer(std::int32_t* value)
{
    // Static, so the address outlasts the call; a later call replaces it.
    static std::int32_t* kept;
    kept = value;
}

void clearPointer(char*& name) { name = nullptr; }

void calls()
{
    readValue(elementRead[0]);
    readReference(elementRead[1]);
    writeReference(elementWritten[0]);
    writePointer(&elementPointed[1]);
    readPointer(&elementPeeked[0]);
    relay(elementRelayed[1]);
    lookReference(elementLooked[0]);
    keepPointer(&elementKept[0]);
    clearPointer(elementCleared[1]);
    std::printf("%s\n", elementCleared[0]);
    std::printf("%d %d %d %d %d\n", elementWritten[1], elementPointed[0], elementRelayed[0], elementShown[0],
                elementKept[1]);
}
