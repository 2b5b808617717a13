// Clocks and sleeping: the millisecond tick, the multimedia timer and the
// high-resolution performance counter.
#pragma once

#include "platform/win32/types.h"

// Milliseconds since an arbitrary start, wrapping at 2^32.
DWORD GetTickCount();
DWORD timeGetTime();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
void Sleep(DWORD milliseconds);

// Where the clocks come from. Tests install a source of their own so that time
// is under their control; a null entry (or a null source) falls back to the
// system's monotonic clock.
struct Win32TimeSource {
    DWORD (*tickCount)();
    DWORD (*multimediaTime)();
    BOOL (*performanceCounter)(LARGE_INTEGER* count);
    BOOL (*performanceFrequency)(LARGE_INTEGER* frequency);
    void (*sleep)(DWORD milliseconds);
};
void win32SetTimeSource(const Win32TimeSource* source);
