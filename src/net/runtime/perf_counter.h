// Performance counters: a total and a sum over a sliding window of ten 100 ms
// buckets, with the lowest and highest sums seen. Every counter is on one
// process-wide list while it exists.
#pragma once

#include <cstdint>
#include <mutex>

#include "net/runtime/net_string.h"
#include "net/runtime/time_value.h"

namespace net {

class PerfCounter {
public:
    static constexpr std::uint32_t kBucketCount = 10;
    static constexpr std::uint32_t kBucketMs = 100;
    static constexpr std::uint32_t kWindowMs = kBucketCount * kBucketMs;

    // The lowest and highest sums are kept once the counter is older than
    // startDelayMs.
    PerfCounter(const char* name, std::uint32_t startDelayMs = kWindowMs);
    ~PerfCounter();
    PerfCounter(const PerfCounter&) = delete;
    PerfCounter& operator=(const PerfCounter&) = delete;

    void AddSample(std::uint32_t amount);
    void AddSampleAt(std::uint32_t amount, TimeValue now);

    const String& GetName() const { return m_strName; }
    void SetName(const char* name) { m_strName = name; }
    std::uint32_t GetTotal() const;
    // The base value plus the buckets, as of the last sample.
    std::uint32_t GetCurrentSum() const;
    std::uint32_t GetLowestSum() const;
    std::uint32_t GetHighestSum() const;
    TimeValue GetLastSampleTime() const;
    void SetBaseValue(std::uint32_t base);

    static PerfCounter* Find(const char* name);
    static std::size_t CountAll();

private:
    mutable std::mutex m_lock;
    String m_strName;
    std::uint32_t m_auiBuckets[kBucketCount] = {};
    std::uint32_t m_uiBase = 0;
    std::uint32_t m_uiLowest = 0xFFFFFFFFu;
    std::uint32_t m_uiHighest = 0;
    std::uint32_t m_uiCurrent = 0;
    std::uint32_t m_uiTotal = 0;
    TimeValue m_tLastSample = 0;
    TimeValue m_tStart;
    std::uint32_t m_uiStartDelay;
};

}  // namespace net
