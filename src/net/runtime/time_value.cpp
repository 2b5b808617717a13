/*
 * Turns a raw millisecond counter into a clock that starts at 1 and does not run backwards, and
 * builds deadlines, scaling, watermark averages and period timers on it. GetTime subtracts a
 * stored base from the raw reading and remembers the highest result; a raw step back is absorbed
 * by choosing a new base under the lock. Since no reading is 0, a deadline of 0 can mean none and
 * a stamp of 0 can mean not yet stamped. Watermarks enter a shared list when built and leave it
 * when destroyed, and each change to one passes through Stamp.
 */
#include "net/runtime/time_value.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>

#include "net/runtime/clock.h"
#include "platform/win32/timers.h"

namespace net {

namespace {

// The clock is read on every packet by every thread of the layer, so the
// usual case takes no lock: the offset is fixed and the last value only
// rises. The lock serialises the start and a raw clock that steps back.
struct ClockState {
    std::mutex lock;
    std::atomic<bool> started{false};
    std::atomic<std::uint64_t> base{0};
    std::atomic<std::uint64_t> last{0};
};

ClockState& clockState()
{
    static ClockState state;
    return state;
}

std::atomic<Time::ClockFunction> clockFunction{nullptr};
std::atomic<Time::SleepFunction> sleepFunction{nullptr};

struct WaterMarkList {
    std::mutex lock;
    std::list<WaterMark*> marks;
};

WaterMarkList& waterMarks()
{
    static WaterMarkList* list = new WaterMarkList;  // outlives every static watermark
    return *list;
}

}  // namespace

TimeValue Time::GetTime()
{
    Time::ClockFunction function = clockFunction.load();
    auto readRaw = [function] {
        return function ? function() : CounterToMilliseconds(ReadHighResolutionCounter());
    };
    ClockState& state = clockState();
    // The reading against the fixed offset, raising the last value to it;
    // false when it lies before the last value.
    auto advance = [&state](std::uint64_t raw, TimeValue* out) {
        // The subtraction may wrap and is then read as signed, so a reading before the base comes
        // out negative and is refused below.
        std::int64_t t = static_cast<std::int64_t>(raw - state.base.load(std::memory_order_acquire));
        std::uint64_t last = state.last.load(std::memory_order_acquire);
        if (t < static_cast<std::int64_t>(last))
            return false;
        // A failed exchange reloads last, so the loop ends either when t is stored or when another
        // thread has stored a value at least as late.
        while (static_cast<std::uint64_t>(t) > last &&
               !state.last.compare_exchange_weak(last, static_cast<std::uint64_t>(t), std::memory_order_acq_rel)) {
        }
        *out = static_cast<std::uint64_t>(t);
        return true;
    };
    TimeValue now = 0;
    if (state.started.load(std::memory_order_acquire) && advance(readRaw(), &now))
        return now;
    std::lock_guard<std::mutex> guard(state.lock);
    std::uint64_t raw = readRaw();
    if (!state.started.load(std::memory_order_relaxed)) {
        // With a first raw reading of 5000 the base becomes 4999 and the result is 1; a raw 5250
        // then gives 251.
        state.base.store(raw - 1, std::memory_order_release);
        state.last.store(1, std::memory_order_release);
        // Set last, so a thread that sees it on the path without the lock also sees the base and
        // last value stored above.
        state.started.store(true, std::memory_order_release);
        return 1;
    }
    // Read again under the lock: another thread may have stored a later
    // reading than ours meanwhile, which is no step back.
    if (advance(raw, &now))
        return now;
    // The raw clock went back: continue from the last value.
    std::uint64_t last = state.last.load(std::memory_order_relaxed) + 1;
    // If last was 251 and the raw clock falls to 3000, the result is 252 and the base 2748, so a
    // raw 3010 gives 262.
    state.base.store(raw - last, std::memory_order_release);
    state.last.store(last, std::memory_order_release);
    return last;
}

void Time::SetClockFunction(ClockFunction function)
{
    clockFunction.store(function);
}

void Time::SetSleepFunction(SleepFunction function)
{
    sleepFunction.store(function);
}

void Time::Sleep(std::uint32_t ms)
{
    if (SleepFunction function = sleepFunction.load())
        function(ms);
    else
        ::Sleep(ms);
}

void Time::ResetClock()
{
    ClockState& state = clockState();
    std::lock_guard<std::mutex> guard(state.lock);
    // Clearing the flag is enough, because the next GetTime overwrites both base and last before
    // setting it again.
    state.started.store(false, std::memory_order_release);
}

TimeValue Time::DeadlineFromTimeout(std::int32_t timeoutMs)
{
    // Only -1 means no deadline; a timeout of 0 gives the present time, for which RemainingUntil
    // returns 0.
    if (timeoutMs == -1)
        return 0;
    return GetTime() + static_cast<std::int64_t>(timeoutMs);
}

std::int64_t Time::RemainingUntil(TimeValue deadline)
{
    if (deadline == 0)
        return -1;
    TimeValue now = GetTime();
    // Compared before subtracting, as the unsigned difference would wrap for a passed deadline.
    // With a deadline of 1500, a time of 1200 leaves 300.
    return now >= deadline ? 0 : static_cast<std::int64_t>(deadline - now);
}

TimeValue Time::Scale(TimeValue t, float factor)
{
    // NaN needs its own test: it fails the comparisons below and would reach the integer
    // conversions.
    if (std::isnan(factor) || factor == 0.0f)
        return 0;
    if (factor == 1.0f)
        return t;
    if (factor < 1.0f)
        return static_cast<TimeValue>(static_cast<double>(t) / (1.0 / factor));
    // The halves separately, so large values keep their low bits.
    double high = static_cast<double>(t >> 32) * factor;
    double low = static_cast<double>(t & 0xFFFFFFFFu) * factor;
    // The fraction of the high half is carried down into the low 32 bits. For t = 4294967296 and
    // factor 1.5, high is 1.5, so the sum is 4294967296 + 0 + 2147483648 = 6442450944.
    return (static_cast<TimeValue>(high) << 32) + static_cast<TimeValue>(low) +
           static_cast<TimeValue>((high - std::floor(high)) * 4294967296.0);
}

// Keeps the name pointer without copying the text, so the string must live as long as the
// watermark.
WaterMark::WaterMark(const char* name, std::uint32_t periodMs)
    : m_szName(name), m_tStart(Time::GetTime()), m_uiPeriod(periodMs)
{
    WaterMarkList& list = waterMarks();
    std::lock_guard<std::mutex> guard(list.lock);
    list.marks.push_back(this);
}

WaterMark::~WaterMark()
{
    WaterMarkList& list = waterMarks();
    std::lock_guard<std::mutex> guard(list.lock);
    list.marks.remove(this);
}

void WaterMark::Stamp(std::int64_t value)
{
    // Both marks start at 0, so a first value of 5 raises the high mark and leaves the low mark at
    // 0.
    std::int64_t high = m_i64High.load(std::memory_order_relaxed);
    while (value > high && !m_i64High.compare_exchange_weak(high, value, std::memory_order_relaxed)) {
    }
    std::int64_t low = m_i64Low.load(std::memory_order_relaxed);
    while (value < low && !m_i64Low.compare_exchange_weak(low, value, std::memory_order_relaxed)) {
    }
    TimeValue now = Time::GetTime();
    std::lock_guard<std::mutex> guard(m_averageLock);
    TimeValue previous = m_tStamp.load(std::memory_order_relaxed);
    // The first stamp has no predecessor, so its weight is measured from construction.
    if (previous == 0)
        previous = m_tStart;
    double w = 1.0;
    // The order test keeps the unsigned difference from wrapping; without a usable difference the
    // weight stays 1 and the value replaces the average.
    if (m_uiPeriod != 0 && now >= previous)
        w = std::min(1.0, static_cast<double>(now - previous) / m_uiPeriod);
    // With a period of 1000 and 250 ms since the last stamp, w is 0.25; a value of 80 on an
    // average of 40 gives 20 + 30 = 50.
    m_dAverage = static_cast<double>(value) * w + m_dAverage * (1.0 - w);
    m_dWeight += w;
    m_tStamp.store(now, std::memory_order_relaxed);
}

std::int64_t WaterMark::Increment(std::int64_t n)
{
    // fetch_add returns the old value, so n is added again to get this call's own result, even
    // when other threads change the counter at once.
    std::int64_t value = m_i64Current.fetch_add(n, std::memory_order_relaxed) + n;
    Stamp(value);
    return value;
}

std::int64_t WaterMark::Decrement(std::int64_t n)
{
    std::int64_t value = m_i64Current.fetch_sub(n, std::memory_order_relaxed) - n;
    Stamp(value);
    return value;
}

std::int64_t WaterMark::Set(std::int64_t value)
{
    m_i64Current.store(value, std::memory_order_relaxed);
    Stamp(value);
    return value;
}

double WaterMark::GetAverage() const
{
    std::lock_guard<std::mutex> guard(m_averageLock);
    return m_dAverage;
}

double WaterMark::GetAccumulatedWeight() const
{
    std::lock_guard<std::mutex> guard(m_averageLock);
    return m_dWeight;
}

WaterMark* WaterMark::Find(const char* name)
{
    WaterMarkList& list = waterMarks();
    std::lock_guard<std::mutex> guard(list.lock);
    // Duplicate names are allowed and the oldest match wins. The lock is released on return, so
    // the caller must be sure the watermark still exists while using the pointer.
    for (WaterMark* mark : list.marks)
        if (mark->m_szName && std::strcmp(mark->m_szName, name) == 0)
            return mark;
    return nullptr;
}

std::size_t WaterMark::CountAll()
{
    WaterMarkList& list = waterMarks();
    std::lock_guard<std::mutex> guard(list.lock);
    return list.marks.size();
}

void PeriodTimer::StartPeriod(std::uint32_t periodMs)
{
    m_uiPeriod.store(periodMs, std::memory_order_relaxed);
    m_tStart.store(Time::GetTime(), std::memory_order_relaxed);
    m_bEnabled.store(true, std::memory_order_relaxed);
}

void PeriodTimer::RestartPeriod()
{
    m_tStart.store(Time::GetTime(), std::memory_order_relaxed);
}

TimeValue PeriodTimer::GetPeriodStart()
{
    TimeValue now = Time::GetTime();
    TimeValue start = m_tStart.load(std::memory_order_relaxed);
    // The period end itself still belongs to the period: started at 500 with 1000 ms, a call at
    // 1500 returns 500 and one at 1501 moves the start to 1501.
    if (now - start > m_uiPeriod.load(std::memory_order_relaxed)) {
        m_tStart.store(now, std::memory_order_relaxed);
        return now;
    }
    return start;
}

}  // namespace net
