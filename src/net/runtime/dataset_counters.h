// The performance counters of a dataset: updates that triggered messages,
// and messages sent.
#pragma once

#include <cstdint>

#include "net/runtime/net_string.h"
#include "net/runtime/perf_counter.h"

namespace net {

// Owns both counters through raw pointers, so copying is disabled: two copies would delete the
// same counters. The counter getters return null before Initialize and after Clear, and a pointer
// obtained from them dangles once Clear or another Initialize has run.
class DataSetPerfCounters {
public:
    explicit DataSetPerfCounters(const char* ownerName) : m_strOwner(ownerName) {}
    ~DataSetPerfCounters() { Clear(); }
    DataSetPerfCounters(const DataSetPerfCounters&) = delete;
    DataSetPerfCounters& operator=(const DataSetPerfCounters&) = delete;

    void Initialize();
    void Record(std::uint32_t messages);
    void Clear();

    bool IsEnabled() const { return m_bEnabled; }
    const PerfCounter* GetUpdatesCounter() const { return m_pUpdates; }
    const PerfCounter* GetMessagesCounter() const { return m_pMessages; }

private:
    String m_strOwner;
    PerfCounter* m_pUpdates = nullptr;
    PerfCounter* m_pMessages = nullptr;
    bool m_bEnabled = false;
};

}  // namespace net
