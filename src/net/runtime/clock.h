// The high-resolution counter with its conversions, and the process-wide
// local clock that counts milliseconds from its creation.
#pragma once

#include <cstdint>

#include "net/runtime/memory.h"
#include "net/runtime/time_value.h"

namespace net {

std::uint64_t ReadHighResolutionCounter();
// Read once, on the first call.
std::uint64_t GetCounterFrequency();
std::uint64_t CounterToMilliseconds(std::uint64_t value);
std::uint64_t CounterToMicroseconds(std::uint64_t value);

class LocalClock : public RefCountedObject {
public:
    // Made on first use; null when it cannot be allocated.
    static LocalClock* GetInstance();
    static void Release();

    TimeValue GetTimeSinceStart() const;
    static TimeValue GetTimeSinceStart(const LocalClock& clock) { return clock.GetTimeSinceStart(); }
    TimeValue GetStartTime() const { return m_tStart; }

private:
    LocalClock();

    std::uint64_t m_ui64Spare = 0;
    TimeValue m_tStart;
};

}  // namespace net
