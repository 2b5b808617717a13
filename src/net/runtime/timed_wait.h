// Every blocking wait of the layer is a loop of short sleeps with a time-out,
// so that the waiting thread can run the scheduler between steps.
#pragma once

#include <cstdint>

#include "net/runtime/time_value.h"

namespace net {

class TimedWait {
public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

    enum Mode : std::uint16_t {
        LogOnTimeout = 1,     // the wait goes on after logging the time-out
        SignalOnTimeout = 2,  // 0xE000000C, and the wait stops
    };

    // timeoutMs -1 waits forever.
    TimedWait(std::uint32_t pollMs, std::int32_t timeoutMs);

    void SetSignalOnTimeout() { m_uiMode = SignalOnTimeout; }
    // Sleeps one poll period; true while the wait may go on.
    bool CheckTimeout(const char* file, std::uint32_t line, const char* condition);
    // -1 for an infinite wait; 0 once the time-out has passed.
    std::int32_t GetRemainingTime() const;
    bool HasTimedOut() const { return m_bTimedOut; }
    std::uint32_t GetPollPeriod() const { return m_uiPollPeriod; }

private:
    std::uint16_t m_uiMode = LogOnTimeout;
    std::uint32_t m_uiTimeout;
    TimeValue m_tStart;
    std::uint64_t m_uiLastElapsed = 0;
    std::uint32_t m_uiPollPeriod;
    bool m_bTimedOut = false;
};

}  // namespace net
