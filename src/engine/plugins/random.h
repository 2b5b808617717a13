// The engine's pseudo-random generator, engine-level plug-in 0x10C: an
// additive feedback generator over a table of 31 words
// (x[n] = x[n-31] + x[n-3]), results shifted right by one.
#pragma once

#include <cstdint>

constexpr std::uint32_t randomPluginId = 0x10C;
constexpr std::uint32_t randomDefaultSeed = 0x9A319039u;

// The plug-in's data in the engine instance.
struct RandomPluginData {
    std::uint32_t* table;  // 31 words, from engine start to stop
    std::uint32_t* front;  // the word the next draw updates
    std::uint32_t* rear;   // the word added to it
    std::uint32_t* end;    // just past the table
};

// Registers the plug-in; call between engine initialise and open. True when
// the registration succeeded.
bool randomPluginAttach();

// Open: allocates the table and seeds it with the default seed; returns the
// instance, or null when the table cannot be allocated. Close frees it.
void* randomPluginOpen(void* instance, std::int32_t offset, std::int32_t size);
void* randomPluginClose(void* instance, std::int32_t offset, std::int32_t size);

// Re-seeds and returns the 310th number drawn after seeding.
std::uint32_t randomSeed(std::uint32_t seed);

// The next number, 0 to 2^31 - 1. While the plug-in is not open the
// generator has no table and every draw is 0.
std::uint32_t randomNext();
