/*
 * Answers the Win32 clock and sleep calls on a POSIX system. Each call loads the shared source
 * pointer once and forwards to the matching entry if there is one, otherwise it uses
 * CLOCK_MONOTONIC or the system's own sleep.
 */
#include "platform/win32/timers.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<const Win32TimeSource*> timeSource{nullptr};

std::uint64_t monotonicNanos()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

DWORD monotonicMillis()
{
    // The cast keeps the low 32 bits, so the tick returns to 0 after 4294967296 ms, about 49.7
    // days.
    return static_cast<DWORD>(monotonicNanos() / 1000000ull);
}

}  // namespace

void win32SetTimeSource(const Win32TimeSource* source)
{
    timeSource.store(source);
}

DWORD GetTickCount()
{
    const Win32TimeSource* s = timeSource.load();
    return s && s->tickCount ? s->tickCount() : monotonicMillis();
}

DWORD timeGetTime()
{
    const Win32TimeSource* s = timeSource.load();
    return s && s->multimediaTime ? s->multimediaTime() : monotonicMillis();
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    const Win32TimeSource* s = timeSource.load();
    if (s && s->performanceCounter)
        return s->performanceCounter(count);
    if (!count)
        return FALSE;
    count->QuadPart = static_cast<LONGLONG>(monotonicNanos());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    const Win32TimeSource* s = timeSource.load();
    if (s && s->performanceFrequency)
        return s->performanceFrequency(frequency);
    if (!frequency)
        return FALSE;
    // Must match the unit of the fallback counter, which counts nanoseconds.
    frequency->QuadPart = 1000000000;
    return TRUE;
}

void Sleep(DWORD milliseconds)
{
    const Win32TimeSource* s = timeSource.load();
    if (s && s->sleep) {
        s->sleep(milliseconds);
        return;
    }
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns; nanosleep rejects a nanosecond part of a full second
    // or more.
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep writes the time left into ts, so the next round sleeps only for the
    // remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
