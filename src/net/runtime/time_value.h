// Time in the layer: 64-bit milliseconds of one monotonic clock, deadlines,
// named watermark counters and period timers.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace net {

using TimeValue = std::uint64_t;

class Time {
public:
    using ClockFunction = std::uint64_t (*)();

    Time() = default;
    explicit Time(TimeValue value) : m_ui64Value(value) {}

    // Milliseconds; the first call returns 1 and results never decrease, even
    // when the raw clock steps back.
    static TimeValue GetTime();
    // The raw clock; null returns to the high-resolution counter.
    static void SetClockFunction(ClockFunction function);
    // Forgets the clock's history, so the next GetTime returns 1 again.
    static void ResetClock();
    // The pause of the layer's polling waits; null returns to the platform's
    // Sleep. A process whose own clock is not real time gives a real one.
    using SleepFunction = void (*)(std::uint32_t ms);
    static void SetSleepFunction(SleepFunction function);
    static void Sleep(std::uint32_t ms);

    static std::int64_t Difference(TimeValue a, TimeValue b) { return static_cast<std::int64_t>(a - b); }
    static TimeValue AddOffset(TimeValue t, std::int32_t ms) { return t + static_cast<std::int64_t>(ms); }
    static TimeValue SubtractOffset(TimeValue t, std::int32_t ms) { return t - static_cast<std::int64_t>(ms); }
    // Timeout -1 gives 0, meaning no deadline.
    static TimeValue DeadlineFromTimeout(std::int32_t timeoutMs);
    // -1 for no deadline, 0 once passed.
    static std::int64_t RemainingUntil(TimeValue deadline);
    // t times factor; NaN or 0 gives 0.
    static TimeValue Scale(TimeValue t, float factor);

    TimeValue GetValue() const { return m_ui64Value; }
    void SetValue(std::uint32_t low, std::uint32_t high)
    {
        m_ui64Value = (static_cast<TimeValue>(high) << 32) | low;
    }
    bool IsGreater(const Time& other) const { return m_ui64Value > other.m_ui64Value; }

private:
    TimeValue m_ui64Value = 0;
};

// A named counter with its high and low marks over a period. Every watermark
// is on one process-wide list while it exists.
class WaterMark {
public:
    WaterMark(const char* name, std::uint32_t periodMs);
    ~WaterMark();
    WaterMark(const WaterMark&) = delete;
    WaterMark& operator=(const WaterMark&) = delete;

    // Each returns the new value.
    std::int64_t Increment(std::int64_t n = 1);
    std::int64_t Decrement(std::int64_t n = 1);
    std::int64_t Set(std::int64_t value);

    std::int64_t GetValue() const { return m_i64Current.load(std::memory_order_relaxed); }
    std::int64_t GetHighMark() const { return m_i64High.load(std::memory_order_relaxed); }
    std::int64_t GetLowMark() const { return m_i64Low.load(std::memory_order_relaxed); }
    const char* GetName() const { return m_szName; }
    std::uint32_t GetPeriod() const { return m_uiPeriod; }
    TimeValue GetLastStamp() const { return m_tStamp.load(std::memory_order_relaxed); }
    // The value averaged over time: each change weighs in by the time since
    // the previous one as a share of the period (all of it for period 0).
    double GetAverage() const;
    double GetAccumulatedWeight() const;

    // The watermark of that name, if one exists.
    static WaterMark* Find(const char* name);
    static std::size_t CountAll();

private:
    void Stamp(std::int64_t value);

    std::atomic<std::int64_t> m_i64Current{0};
    std::atomic<std::int64_t> m_i64High{0};
    std::atomic<std::int64_t> m_i64Low{0};
    const char* m_szName;
    TimeValue m_tStart;
    std::atomic<TimeValue> m_tStamp{0};
    std::uint32_t m_uiPeriod;
    float m_fFactor = 1.0f;
    mutable std::mutex m_averageLock;
    double m_dAverage = 0.0;
    double m_dWeight = 0.0;
};

// A period that restarts itself once it has run out.
class PeriodTimer {
public:
    void StartPeriod(std::uint32_t periodMs);
    void RestartPeriod();
    void StopPeriod() { m_bEnabled.store(false, std::memory_order_relaxed); }
    // When more than the period has passed since the start, the start moves
    // to now.
    TimeValue GetPeriodStart();
    bool IsEnabled() const { return m_bEnabled.load(std::memory_order_relaxed); }
    std::uint32_t GetPeriod() const { return m_uiPeriod.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_bEnabled{false};
    std::atomic<std::uint32_t> m_uiPeriod{0};
    std::atomic<TimeValue> m_tStart{0};
};

}  // namespace net
