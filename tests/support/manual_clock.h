// A clock the test drives, for code that reads the tick count, the multimedia
// timer or the performance counter (1000 counts a second): the milliseconds
// the test sets, moved on by `step` at every read of the counter, so that a
// loop that waits for a time gets there. Sleeping moves it on too.
//
//     ManualClock::reset(1000);
//     win32SetTimeSource(&manualClockSource);
#pragma once

#include <cstdint>

#include "platform/win32/timers.h"

struct ManualClock {
    static inline std::int64_t ms = 0;
    static inline std::int64_t step = 0;
    static void reset(std::int64_t start, std::int64_t stepPerRead = 0)
    {
        ms = start;
        step = stepPerRead;
    }
};

inline const Win32TimeSource manualClockSource{
    [] { return static_cast<DWORD>(ManualClock::ms); },
    [] { return static_cast<DWORD>(ManualClock::ms); },
    [](LARGE_INTEGER* count) {
        ManualClock::ms += ManualClock::step;
        count->QuadPart = ManualClock::ms;
        return BOOL(TRUE);
    },
    [](LARGE_INTEGER* frequency) {
        frequency->QuadPart = 1000;
        return BOOL(TRUE);
    },
    [](DWORD ms) { ManualClock::ms += ms; },
};
