/*
 * Reads the platform's performance counter, converts its ticks to milliseconds or microseconds,
 * and keeps one process-wide clock that measures time from its own creation. Both conversions
 * scale by the cached counter frequency. The clock is made lazily under a lock and dropped by
 * Release, after which the next GetInstance makes a new one with a new start time.
 */
#include "net/runtime/clock.h"

#include <atomic>
#include <mutex>

#include "platform/win32/timers.h"

namespace net {

namespace {
std::atomic<std::uint64_t> counterFrequency{0};
std::atomic<LocalClock*> localClock{nullptr};
std::mutex localClockLock;

// a * b / c without overflowing the product for any realistic counter. The
// clock is read on every packet, so a frequency that is a whole multiple of
// the unit (a nanosecond counter, as here) takes one plain division.
std::uint64_t scaleCounter(std::uint64_t value, std::uint64_t multiplier, std::uint64_t divisor)
{
    if (divisor == 0)
        return 0;
    // At 1,000,000,000 ticks a second and a multiplier of 1000, the divisor shrinks to 1,000,000,
    // so 5,000,000 ticks give 5.
    if (divisor % multiplier == 0)
        return value / (divisor / multiplier);
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(value) * multiplier / divisor);
}
}  // namespace

std::uint64_t ReadHighResolutionCounter()
{
    LARGE_INTEGER count;
    if (!QueryPerformanceCounter(&count))
        return 0;
    return static_cast<std::uint64_t>(count.QuadPart);
}

std::uint64_t GetCounterFrequency()
{
    std::uint64_t frequency = counterFrequency.load(std::memory_order_relaxed);
    // Zero means not read yet; threads racing here store the same value, so no lock is needed.
    if (frequency == 0) {
        LARGE_INTEGER value;
        frequency = QueryPerformanceFrequency(&value) && value.QuadPart > 0 ? value.QuadPart : 1000;
        counterFrequency.store(frequency, std::memory_order_relaxed);
    }
    return frequency;
}

std::uint64_t CounterToMilliseconds(std::uint64_t value)
{
    return scaleCounter(value, 1000, GetCounterFrequency());
}

std::uint64_t CounterToMicroseconds(std::uint64_t value)
{
    return scaleCounter(value, 1000000, GetCounterFrequency());
}

LocalClock::LocalClock() : m_tStart(Time::GetTime()) {}

LocalClock* LocalClock::GetInstance()
{
    if (LocalClock* clock = localClock.load(std::memory_order_acquire))
        return clock;
    std::lock_guard<std::mutex> guard(localClockLock);
    // Looked up again under the lock, as another thread may have made the clock since the first
    // load.
    LocalClock* clock = localClock.load(std::memory_order_relaxed);
    if (!clock) {
        clock = new LocalClock;
        localClock.store(clock, std::memory_order_release);
    }
    return clock;
}

void LocalClock::Release()
{
    // GetInstance adds no reference, so a pointer it returned earlier may dangle after this.
    std::lock_guard<std::mutex> guard(localClockLock);
    if (LocalClock* clock = localClock.exchange(nullptr))
        clock->ReleaseRef();
}

TimeValue LocalClock::GetTimeSinceStart() const
{
    return Time::GetTime() - m_tStart;
}

}  // namespace net
