// The game's clocks: the millisecond tick clock of the frame, the microsecond
// interval clock of the profiler and the high-resolution clock in counter
// ticks; and the path helper that turns "/" into "\".
#pragma once

#include <cstdint>

std::uint64_t tickClockSample();
std::uint64_t tickClockGet();

// Microseconds since the previous call; the first call measures from 0.
std::uint32_t clockMicrosSinceLast();

// Takes the counter frequency, or 1000 (milliseconds of the multimedia timer)
// when there is no performance counter.
void clockInit();
std::int64_t clockNow();
double clockTicksToSeconds(std::int64_t ticks);
double clockToSeconds(std::int64_t ticks);
std::int64_t clockSecondsToTicks(double seconds);
std::int64_t clockFrequency();

// Virtual time: every clock reads a count that only sleeping moves on, so
// each frame lasts exactly as long as the frame pacing sleeps and a run is
// the same every time, however fast the machine draws. Headless runs that
// must repeat themselves use it. With a frame rate (frames a second, above
// 0) each frame lasts 1/rate s instead: clockFrameEnd moves the clocks to the
// frame's end and the pacing does not sleep.
void clockUseVirtualTime(std::int32_t framesPerSecond = 0);
// True while virtual time sets the frames' length (clockFrameEnd ends them).
bool clockFramesPaced();
// Ends a game frame on virtual time of a frame rate: the clocks move on to
// the frame's end. Nothing otherwise.
void clockFrameEnd();
// Back to the real clock (virtual time restarts from its start value when
// used again).
void clockUseRealTime();
// Online, the back end and the other game keep real time: virtual time then
// runs no faster than real time, so the waits the game times on its own
// clock (the start hand-shake's, the staging's, a search's) last as long as
// the other side's. No effect on real time.
void clockHoldToRealTime(bool hold);

// A copy from the engine's allocator with every "/" made "\"; null when the
// allocation fails. pathFree ignores null.
char* pathToBackslashes(const char* path);
void pathFree(char* copy);
