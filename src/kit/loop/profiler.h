// The per-object profiler: a ring of timed marks that the object run writes.
#pragma once

#include <cstdint>

struct ProfilerEntry {
    std::uint32_t start;  // clock reading at the mark
    float weight;
    const char* label;
    std::uint32_t tag;
    void* object;
};

constexpr int profilerRingEntries = 2000;
constexpr int profilerStackDepth = 64;

struct ProfilerState {
    ProfilerEntry* previous;
    ProfilerEntry* writeCursor;
    ProfilerEntry ring[profilerRingEntries];
    std::int32_t mode;  // 2 keeps the write position over a reset
    std::int32_t enabled;
    std::uint8_t colour[4];  // colour of new entries
    std::uint32_t tag;
    ProfilerEntry* stack[profilerStackDepth];
    std::int32_t stackDepth;
};
extern ProfilerState profilerState;

void profilerReset();

// Opens a timed mark of the ring while the profiler is on; false when none
// was opened (off, the ring used up, which restarts it, or the stack full).
// Each mark that was opened is closed by profilePop.
bool profileMark(const char* label, float weight, const void* object = nullptr);
// Closes the newest mark: its start reading becomes the time it lasted, in
// microseconds (0 when the clock did not move on).
void profilePop();
