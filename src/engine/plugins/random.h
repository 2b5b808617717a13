// The engine's pseudo-random generator: an additive feedback generator over a
// table of 31 words (x[n] = x[n-31] + x[n-3]), results shifted right by one.
#pragma once

#include <cstdint>

constexpr std::uint32_t randomPluginId = 0x10C;
constexpr std::uint32_t randomDefaultSeed = 0x9A319039u;

struct RandomPluginData {
    std::uint32_t* table;  // 31 words
    std::uint32_t* front;  // the word the next draw updates
    std::uint32_t* rear;   // the word added to it
    std::uint32_t* end;    // just past the table
};

// Open: allocates the table and seeds it with the default seed; returns the
// instance, or null when the table cannot be allocated. Close frees it.
void* randomPluginOpen(void* instance);
void* randomPluginClose(void* instance);

// Re-seeds and returns the 310th number drawn after seeding.
std::uint32_t randomSeed(std::uint32_t seed);

// The next number, 0 to 2^31 - 1. Before open (or after close) the generator
// has no table and every draw is 0.
std::uint32_t randomNext();
