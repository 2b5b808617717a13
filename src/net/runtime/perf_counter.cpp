/*
 * Sums samples over a sliding window kept as a ring of buckets, where a sample's time picks its
 * slot. Each sample clears the slots that time has passed over, adds its amount, then stores the
 * new sum and its extremes, so the getters show the state at the last sample and do not decay on
 * their own. Every counter guards its numbers with its own mutex, while a second mutex guards the
 * process-wide list.
 */
#include "net/runtime/perf_counter.h"

#include <cstring>
#include <list>

namespace net {

namespace {

struct CounterList {
    std::mutex lock;
    std::list<PerfCounter*> counters;
};

CounterList& counterList()
{
    // Built on first use, so a counter with static storage in another source file can register
    // whatever the initialisation order.
    static CounterList list;
    return list;
}

}  // namespace

PerfCounter::PerfCounter(const char* name, std::uint32_t startDelayMs)
    : m_strName(name), m_tStart(Time::GetTime()), m_uiStartDelay(startDelayMs)
{
    CounterList& list = counterList();
    std::lock_guard<std::mutex> guard(list.lock);
    list.counters.push_back(this);
}

PerfCounter::~PerfCounter()
{
    CounterList& list = counterList();
    std::lock_guard<std::mutex> guard(list.lock);
    list.counters.remove(this);
}

void PerfCounter::AddSample(std::uint32_t amount)
{
    AddSampleAt(amount, Time::GetTime());
}

void PerfCounter::AddSampleAt(std::uint32_t amount, TimeValue now)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_tLastSample != 0 && now >= m_tLastSample) {
        // Samples at 1250 and then 1480 fall in buckets 12 and 14, so slots 3 and 4 are zeroed
        // before the new amount goes into slot 4.
        TimeValue last = m_tLastSample / kBucketMs;
        TimeValue current = now / kBucketMs;
        if (now - m_tLastSample > kWindowMs) {
            std::memset(m_auiBuckets, 0, sizeof m_auiBuckets);
        } else {
            // The buckets passed over since the last sample hold older samples.
            for (TimeValue b = last + 1; b <= current && b - last <= kBucketCount; ++b)
                m_auiBuckets[b % kBucketCount] = 0;
        }
    }
    m_uiTotal += amount;
    m_auiBuckets[(now / kBucketMs) % kBucketCount] += amount;
    m_tLastSample = now;
    std::uint32_t sum = m_uiBase;
    for (std::uint32_t bucket : m_auiBuckets)
        sum += bucket;
    m_uiCurrent = sum;
    // Early sums come from a window still filling and would drag the lowest down. Until the delay
    // has passed, GetLowestSum returns 0xFFFFFFFF.
    if (now >= m_tStart + m_uiStartDelay) {
        if (sum < m_uiLowest)
            m_uiLowest = sum;
        if (sum > m_uiHighest)
            m_uiHighest = sum;
    }
}

std::uint32_t PerfCounter::GetTotal() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_uiTotal;
}

std::uint32_t PerfCounter::GetCurrentSum() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_uiCurrent;
}

std::uint32_t PerfCounter::GetLowestSum() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_uiLowest;
}

std::uint32_t PerfCounter::GetHighestSum() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_uiHighest;
}

TimeValue PerfCounter::GetLastSampleTime() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tLastSample;
}

void PerfCounter::SetBaseValue(std::uint32_t base)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The stored sum is not recomputed here, so a new base shows in GetCurrentSum only after the
    // next sample.
    m_uiBase = base;
}

// With duplicate names the oldest counter wins. The list lock ends on return, so the caller must
// make sure the counter still exists while using the pointer.
PerfCounter* PerfCounter::Find(const char* name)
{
    CounterList& list = counterList();
    std::lock_guard<std::mutex> guard(list.lock);
    for (PerfCounter* counter : list.counters)
        if (name && counter->m_strName.IsEqual(name))
            return counter;
    return nullptr;
}

std::size_t PerfCounter::CountAll()
{
    CounterList& list = counterList();
    std::lock_guard<std::mutex> guard(list.lock);
    return list.counters.size();
}

}  // namespace net
