/*
 * Gathers duration statistics, answers polled deadlines and packs the local time into one word;
 * the three types work independently. A ProfilingUnit sits on a global list guarded by the
 * profiling lock, but its statistics have no lock of their own. Adding a sample can trigger its
 * report. A TimedSignal has no timer behind it and acts only when Update is called.
 */
#include "net/runtime/profiling.h"

#include "net/runtime/globals.h"
#include "net/runtime/log.h"
#include "platform/win32/systime.h"

namespace net {

ProfilingUnit::ProfilingUnit(const char* name, std::uint32_t periodMs)
    : m_tPeriodStart(Time::GetTime()), m_uiPeriod(periodMs), m_strName(name)
{
    Globals& globals = RuntimeGlobals();
    ScopedCS guard(globals.profilingLock);
    globals.profilingUnits.push_back(this);
}

ProfilingUnit::~ProfilingUnit()
{
    {
        // The inner scope releases the profiling lock before the final report writes to the trace
        // log.
        Globals& globals = RuntimeGlobals();
        ScopedCS guard(globals.profilingLock);
        globals.profilingUnits.remove(this);
    }
    Report();
}

std::size_t ProfilingUnit::CountUnits()
{
    Globals& globals = RuntimeGlobals();
    ScopedCS guard(globals.profilingLock);
    return globals.profilingUnits.size();
}

void ProfilingUnit::AddSample(std::uint64_t duration)
{
    m_ui64Total += duration;
    if (duration < m_ui64Minimum)
        m_ui64Minimum = duration;
    if (duration > m_ui64Maximum)
        m_ui64Maximum = duration;
    m_ui64Last = duration;
    ++m_uiCount;
    if (m_uiPeriod != 0) {
        // Numbers the current period, cut to 16 bits; a changed number triggers one report. With a
        // period of 1000, samples at 5200 and 5900 both give 5, and one at 6100 gives 6 and
        // reports.
        std::uint16_t index = static_cast<std::uint16_t>(Time::GetTime() / m_uiPeriod);
        if (index != m_uiLastReported) {
            m_uiLastReported = index;
            Report();
        }
    }
}

void ProfilingUnit::Report()
{
    if (!m_bReport || m_uiCount == 0)
        return;
    // Nothing resets the statistics after a report, so each one covers the time since
    // construction. A zero span would be a divisor below.
    TimeValue elapsed = Time::GetTime() - m_tPeriodStart;
    if (elapsed == 0)
        return;
    TraceLog& trace = TraceLog::GetInstance();
    if (trace.GetThreshold() >= LogWarning)
        return;
    double seconds = static_cast<double>(elapsed) / 1000.0;
    trace.Trace(LogInfo, "Profiling Unit %s: ", m_strName.IsNull() ? "" : m_strName.CStr());
    // The total is in microseconds and the elapsed time in milliseconds, hence the factor 1000:
    // 50000 usec over 2000 ms is 2.5 percent.
    trace.Trace(LogInfo, "\tTotal Time : %10d usec (%3.2f percent)", static_cast<int>(m_ui64Total),
                static_cast<double>(m_ui64Total) / (static_cast<double>(elapsed) * 1000.0) * 100.0);
    trace.Trace(LogInfo, "\tOccurence  : %10d      (%5.1f/sec)", static_cast<int>(m_uiCount),
                static_cast<double>(m_uiCount) / seconds);
    trace.Trace(LogInfo, "\tMin Time   : %10d usec", static_cast<int>(m_ui64Minimum));
    trace.Trace(LogInfo, "\tMax Time   : %10d usec", static_cast<int>(m_ui64Maximum));
    trace.Trace(LogInfo, "\tAvg Time   : %10d usec", static_cast<int>(GetAverage()));
    trace.Trace(LogInfo, "\tLast Time  : %10d usec", static_cast<int>(m_ui64Last));
}

TimedSignal::TimedSignal() : m_tStart(Time::GetTime()) {}

void TimedSignal::Start(std::uint32_t periodMs, std::uint32_t mode)
{
    m_tStart = Time::GetTime();
    m_uiPeriod = periodMs;
    m_uiMode = mode;
}

void TimedSignal::StartOnce(std::uint32_t periodMs)
{
    Start(periodMs, Once);
}

void TimedSignal::StartOneShot(std::uint32_t periodMs)
{
    Start(periodMs, OneShot);
}

void TimedSignal::StartPulse(std::uint32_t periodMs)
{
    Start(periodMs, Pulse);
}

void TimedSignal::Reset()
{
    m_uiMode = Off;
    m_uiPeriod = 0;
    m_tStart = 0;
}

bool TimedSignal::Update()
{
    if (m_uiMode == Off)
        return false;
    TimeValue now = Time::GetTime();
    // The deadline itself counts as passed: started at 1000 with a period of 500, the signal fires
    // from 1500 on.
    if (now < m_tStart + m_uiPeriod)
        return false;
    switch (m_uiMode) {
    case OneShot:
        Reset();
        return true;
    case Pulse:
        // The next period runs from this poll, not from the missed deadline, so late polls shift
        // the rhythm and skipped periods are not made up. With a period of 500, a poll at 1620
        // puts the next firing at 2120.
        m_tStart = now;
        return true;
    default:
        return true;
    }
}

void DateTime::Set(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                   std::uint32_t minute, std::uint32_t second)
{
    // The masks keep an oversized field from spilling into its neighbour. Minute 5 and second 30
    // give 5 * 64 + 30 = 350 in the low twelve bits. Larger units sit higher, so for fields in
    // range a later time is a larger number.
    m_ui64Value = (static_cast<std::uint64_t>(second) & 0x3F) | ((static_cast<std::uint64_t>(minute) & 0x3F) << 6) |
                  ((static_cast<std::uint64_t>(hour) & 0x1F) << 12) | ((static_cast<std::uint64_t>(day) & 0x1F) << 17) |
                  ((static_cast<std::uint64_t>(month) & 0x0F) << 22) |
                  ((static_cast<std::uint64_t>(year) & 0x3FFF) << 26);
}

void DateTime::SetToLocalNow()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    Set(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

}  // namespace net
