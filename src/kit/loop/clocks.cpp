#include "kit/loop/clocks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "net/runtime/time_value.h"

#include "platform/win32/timers.h"

namespace {

std::uint64_t tickClock;
std::int64_t intervalReference;
std::int64_t counterFrequency = 1000;
bool counterPresent;

// Runs before the entry, like the other static initialisers.
const bool clockInitialised = (clockInit(), true);

constexpr std::uint64_t virtualStartUs = 1000000;
// Virtual time counts microseconds, so that frames of any rate keep their
// length (a frame at 144 a second lasts 6944.4 us, not 6 or 7 ms).
std::atomic<std::uint64_t> virtualUs{virtualStartUs};
std::thread::id virtualClockThread;

// Frames of a chosen rate: each one ends on the next multiple of the frame
// length (0 while the frame pacing's sleeps make the frames).
double virtualFrameUs;
double virtualFrameEnd;

// While held, virtual time runs no faster than real time (game thread only).
bool realPaceHeld;
std::uint64_t heldVirtualStart;
std::chrono::steady_clock::time_point heldRealStart;

void virtualAdvance(std::uint64_t us)
{
    virtualUs += us;
    if (!realPaceHeld)
        return;
    const auto real = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                           heldRealStart)
                          .count();
    const std::int64_t ahead = static_cast<std::int64_t>(virtualUs.load() - heldVirtualStart) - real;
    if (ahead > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(ahead));
}

// Only the game's own thread moves virtual time by sleeping: the networking
// and sound threads sleep for real, or their waits would race the game's
// clock ahead by minutes between two frames.
void virtualSleep(DWORD ms)
{
    if (std::this_thread::get_id() != virtualClockThread) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    virtualAdvance(static_cast<std::uint64_t>(ms) * 1000u);
}

DWORD virtualMillis()
{
    return static_cast<DWORD>(virtualUs.load() / 1000u);
}

const Win32TimeSource virtualTime{
    virtualMillis,
    virtualMillis,
    [](LARGE_INTEGER* count) {
        count->QuadPart = static_cast<LONGLONG>(virtualUs.load());
        return BOOL(TRUE);
    },
    [](LARGE_INTEGER* frequency) {
        frequency->QuadPart = 1000000;
        return BOOL(TRUE);
    },
    virtualSleep,
};

}  // namespace

std::uint64_t tickClockSample()
{
    tickClock = GetTickCount();
    return tickClock;
}

std::uint64_t tickClockGet()
{
    return tickClock;
}

std::uint32_t clockMicrosSinceLast()
{
    std::int64_t now = clockNow();
    std::int64_t delta = now - intervalReference;
    intervalReference = now;
    // Whole seconds and the remainder apart: delta x 10^6 alone could overflow,
    // and frequency / 10^6 is 0 for a millisecond counter.
    std::int64_t micros = delta / counterFrequency * 1000000 + delta % counterFrequency * 1000000 / counterFrequency;
    return static_cast<std::uint32_t>(micros);
}

void clockInit()
{
    (void)clockInitialised;
    LARGE_INTEGER frequency;
    counterPresent = QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0;
    counterFrequency = counterPresent ? frequency.QuadPart : 1000;
}

void clockUseVirtualTime(std::int32_t framesPerSecond)
{
    virtualUs = virtualStartUs;
    virtualFrameUs = framesPerSecond > 0 ? 1000000.0 / framesPerSecond : 0.0;
    virtualFrameEnd = static_cast<double>(virtualStartUs);
    virtualClockThread = std::this_thread::get_id();
    win32SetTimeSource(&virtualTime);
    clockInit();
    // The networking layer keeps real time: its peers and the back end run on
    // theirs, and its waits on the main thread must end while no frame runs.
    net::Time::SetClockFunction([] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    });
    net::Time::SetSleepFunction([](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
}

void clockUseRealTime()
{
    virtualFrameUs = 0.0;
    win32SetTimeSource(nullptr);
    clockInit();
}

bool clockFramesPaced()
{
    return virtualFrameUs > 0.0;
}

void clockFrameEnd()
{
    if (virtualFrameUs <= 0.0)
        return;
    // A frame that slept past its end (a video, a wait) ends where it is;
    // the frames after it keep their length from there.
    virtualFrameEnd = std::max(virtualFrameEnd + virtualFrameUs, static_cast<double>(virtualUs.load()));
    const auto end = static_cast<std::uint64_t>(std::llround(virtualFrameEnd));
    if (end > virtualUs.load())
        virtualAdvance(end - virtualUs.load());
}

void clockHoldToRealTime(bool hold)
{
    if (hold == realPaceHeld)
        return;
    realPaceHeld = hold;
    heldVirtualStart = virtualUs.load();
    heldRealStart = std::chrono::steady_clock::now();
}

std::int64_t clockNow()
{
    LARGE_INTEGER count;
    if (counterPresent && QueryPerformanceCounter(&count))
        return count.QuadPart;
    return timeGetTime();
}

double clockTicksToSeconds(std::int64_t ticks)
{
    return static_cast<double>(ticks) / static_cast<double>(counterFrequency);
}

double clockToSeconds(std::int64_t ticks)
{
    return clockTicksToSeconds(ticks);
}

std::int64_t clockSecondsToTicks(double seconds)
{
    return static_cast<std::int64_t>(static_cast<double>(counterFrequency) * seconds);
}

std::int64_t clockFrequency()
{
    return counterFrequency;
}

char* pathToBackslashes(const char* path)
{
    size_t length = std::strlen(path);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy)
        return nullptr;
    for (size_t i = 0; i <= length; ++i)
        copy[i] = path[i] == '/' ? '\\' : path[i];
    return copy;
}

void pathFree(char* copy)
{
    std::free(copy);
}
