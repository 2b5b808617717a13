/*
 * Paces a polling loop: the caller tests its condition, and CheckTimeout sleeps one poll period
 * and says whether to go on.
 */
#include "net/runtime/timed_wait.h"

#include "net/runtime/log.h"
#include "net/runtime/result.h"
#include "platform/win32/timers.h"

namespace net {

TimedWait::TimedWait(std::uint32_t pollMs, std::int32_t timeoutMs)
    : m_uiTimeout(timeoutMs < 0 ? kInfinite : static_cast<std::uint32_t>(timeoutMs)),
      m_tStart(Time::GetTime()),
      m_uiPollPeriod(pollMs)
{
}

bool TimedWait::CheckTimeout(const char* file, std::uint32_t line, const char* condition)
{
    Time::Sleep(m_uiPollPeriod);
    m_uiLastElapsed = Time::GetTime() - m_tStart;
    // A time exactly equal to the timeout still passes; with a timeout of 25, an elapsed 20 goes
    // on and 30 does not.
    if (m_uiTimeout == kInfinite || m_uiLastElapsed <= m_uiTimeout)
        return true;
    m_bTimedOut = true;
    if (m_uiMode == SignalOnTimeout) {
        SystemError::SignalError(ResultCode::kTimeout);
        return false;
    }
    TraceLog& trace = TraceLog::GetInstance();
    if (trace.GetThreshold() < LogSilent)
        trace.Trace(LogFatal, "Timeout occured waiting to satisfy %s, at <%s,%u>", condition, file, line);
    // Outside SignalOnTimeout mode a time-out is only traced, so the caller keeps waiting.
    return true;
}

std::int32_t TimedWait::GetRemainingTime() const
{
    if (m_uiTimeout == kInfinite)
        return -1;
    std::uint64_t elapsed = Time::GetTime() - m_tStart;
    return elapsed >= m_uiTimeout ? 0 : static_cast<std::int32_t>(m_uiTimeout - elapsed);
}

}  // namespace net
