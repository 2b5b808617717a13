// Named accumulators of durations, deadline objects that jobs poll, and the
// local date and time packed into one word.
#pragma once

#include <cstdint>

#include "net/runtime/net_string.h"
#include "net/runtime/time_value.h"

namespace net {

class ProfilingUnit {
public:
    // Enters the process-wide list of units; a period of 0 never reports.
    ProfilingUnit(const char* name, std::uint32_t periodMs);
    ~ProfilingUnit();
    ProfilingUnit(const ProfilingUnit&) = delete;
    ProfilingUnit& operator=(const ProfilingUnit&) = delete;

    void AddSample(std::uint64_t durationMicroseconds);
    // Writes the statistics to the trace log when reports are switched on.
    void Report();
    void SetReportSwitch(bool on) { m_bReport = on; }

    std::uint64_t GetTotal() const { return m_ui64Total; }
    std::uint64_t GetMinimum() const { return m_ui64Minimum; }
    std::uint64_t GetMaximum() const { return m_ui64Maximum; }
    std::uint64_t GetLast() const { return m_ui64Last; }
    std::uint64_t GetAverage() const { return m_uiCount ? m_ui64Total / m_uiCount : 0; }
    std::uint32_t GetCount() const { return m_uiCount; }
    const String& GetName() const { return m_strName; }

    static std::size_t CountUnits();

private:
    std::uint64_t m_ui64Total = 0;
    std::uint64_t m_ui64Minimum = ~std::uint64_t{0};
    std::uint64_t m_ui64Maximum = 0;
    std::uint64_t m_ui64Last = 0;
    TimeValue m_tPeriodStart;
    std::uint32_t m_uiCount = 0;
    std::uint32_t m_uiPeriod;
    String m_strName;
    bool m_bReport = false;
    std::uint16_t m_uiLastReported = 0;
};

class TimedSignal {
public:
    enum Mode : std::uint32_t { Off = 0, Once = 1, OneShot = 2, Pulse = 3 };

    TimedSignal();

    // Fires on every poll once the period has passed.
    void StartOnce(std::uint32_t periodMs);
    // Fires once, then switches off.
    void StartOneShot(std::uint32_t periodMs);
    // Fires every period.
    void StartPulse(std::uint32_t periodMs);
    void Reset();
    bool Update();

    std::uint32_t GetMode() const { return m_uiMode; }
    const char* GetName() const { return "TimedSignal"; }

private:
    void Start(std::uint32_t periodMs, std::uint32_t mode);

    std::uint32_t m_uiPeriod = 0;
    TimeValue m_tStart;
    std::uint32_t m_uiMode = Off;
};

// Second in bits 0-5, minute 6-11, hour 12-16, day 17-21, month 22-25, year
// 26-39.
class DateTime {
public:
    DateTime() = default;
    explicit DateTime(std::uint64_t value) : m_ui64Value(value) {}

    void SetToLocalNow();
    void Set(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour, std::uint32_t minute,
             std::uint32_t second);

    std::uint64_t GetValue() const { return m_ui64Value; }
    std::uint32_t GetSecond() const { return Field(0, 6); }
    std::uint32_t GetMinute() const { return Field(6, 6); }
    std::uint32_t GetHour() const { return Field(12, 5); }
    std::uint32_t GetDay() const { return Field(17, 5); }
    std::uint32_t GetMonth() const { return Field(22, 4); }
    std::uint32_t GetYear() const { return Field(26, 14); }

private:
    std::uint32_t Field(int shift, int bits) const
    {
        return static_cast<std::uint32_t>((m_ui64Value >> shift) & ((std::uint64_t{1} << bits) - 1));
    }

    std::uint64_t m_ui64Value = 0;
};

}  // namespace net
