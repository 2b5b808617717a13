/*
 * Checks the clock calls first against the running system and then against an installed table of
 * functions. The table is global state, so the second test removes it before it ends.
 */
#include "platform/win32/timers.h"

#include <gtest/gtest.h>

namespace {

TEST(Timers, SystemClocksAdvanceAndAgree)
{
    LARGE_INTEGER frequency, before, after;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency.QuadPart, 0);
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    DWORD tick = GetTickCount();
    Sleep(2);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    // Dividing by 1000 and doubling gives the counts in 2 ms: at 1000000000 a second, 2000000.
    EXPECT_GE(after.QuadPart - before.QuadPart, frequency.QuadPart / 1000 * 2);
    // Unsigned subtraction stays right even if the tick count wraps between the readings.
    EXPECT_GE(GetTickCount() - tick, 1u);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

DWORD fakeTick = 0;
DWORD sleptFor = 0;

TEST(Timers, AnInstalledSourceReplacesTheSystemClock)
{
    // Lambdas without captures convert to plain function pointers, so their state lives in the
    // globals above. The null entry leaves the frequency to the system.
    static const Win32TimeSource source{
        [] { return fakeTick; },
        [] { return fakeTick + 1; },
        [](LARGE_INTEGER*) { return BOOL(FALSE); },
        nullptr,
        [](DWORD ms) { sleptFor += ms; },
    };
    win32SetTimeSource(&source);
    // Sixteen ticks below the 32-bit wrap, so a value passed through a signed or narrower type
    // would show.
    fakeTick = 0xFFFFFFF0u;
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF1u);
    LARGE_INTEGER value;
    EXPECT_FALSE(QueryPerformanceCounter(&value));
    EXPECT_TRUE(QueryPerformanceFrequency(&value));  // not replaced: the system's
    Sleep(250);
    EXPECT_EQ(sleptFor, 250u);
    win32SetTimeSource(nullptr);
    EXPECT_TRUE(QueryPerformanceCounter(&value));
}

}  // namespace
