/*
 * Puts the shared profilerState back to its starting values.
 */
#include "app/profiler.h"

ProfilerState profilerState;

void profilerReset()
{
    ProfilerState& p = profilerState;
    p.colour[0] = 180;
    p.colour[1] = 180;
    p.colour[2] = 0;
    p.colour[3] = 255;
    p.enabled = 0;
    p.previous = p.ring;
    // In mode 2 the cursor keeps its place, though previous still returns to the ring's start.
    if (p.mode != 2)
        p.writeCursor = p.ring;
    p.stackDepth = 0;
}
