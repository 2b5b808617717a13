/*
 * Times nested stretches of work. A mark takes the next ring entry and pushes it on a stack, and
 * the matching pop turns that entry's start reading into a duration, both using one running clock.
 */
#include "kit/loop/profiler.h"

#include "kit/loop/clocks.h"

ProfilerState profilerState;

void profilerReset()
{
    ProfilerState& p = profilerState;
    p.colour[0] = 180;
    p.colour[1] = 180;
    p.colour[2] = 0;
    p.colour[3] = 255;
    // A reset also switches the profiler off and drops the open marks, so a pop that comes after
    // it finds an empty stack.
    p.enabled = 0;
    p.previous = p.ring;
    if (p.mode != 2)
        p.writeCursor = p.ring;
    p.stackDepth = 0;
}

namespace {

// The running reading of the interval clock, in microseconds.
std::uint32_t profilerClock;

std::uint32_t profilerReading()
{
    profilerClock += clockMicrosSinceLast();
    return profilerClock;
}

}  // namespace

bool profileMark(const char* label, float weight, const void* object)
{
    ProfilerState& p = profilerState;
    if (!p.enabled)
        return false;
    if (p.writeCursor < p.ring || p.writeCursor >= p.ring + profilerRingEntries) {
        profilerReset();
        return false;
    }
    if (p.stackDepth < 0 || p.stackDepth >= profilerStackDepth)
        return false;
    ProfilerEntry* entry = p.writeCursor++;
    entry->start = profilerReading();
    entry->weight = weight;
    entry->label = label;
    entry->tag = p.tag;
    entry->object = const_cast<void*>(object);
    p.previous = entry;
    p.stack[p.stackDepth++] = entry;
    return true;
}

void profilePop()
{
    ProfilerState& p = profilerState;
    if (p.stackDepth <= 0)
        return;
    ProfilerEntry* entry = p.stack[--p.stackDepth];
    const std::uint32_t now = profilerReading();
    // A mark at 1000 popped at 1250 holds 250; a sum that wrapped round in between gives 0, not a
    // huge time.
    entry->start = now > entry->start ? now - entry->start : 0;
}
