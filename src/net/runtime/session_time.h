// The time arithmetic of the session clock: the local clock scaled by a rate
// plus an offset learnt from reference samples.
#pragma once

#include <cstdint>

#include "net/runtime/time_value.h"

namespace net {

class SessionTime {
public:
    static constexpr std::uint32_t kSampleCount = 10;
    static constexpr std::uint32_t kFastPulseMs = 20;
    static constexpr std::uint32_t kSlowPulseMs = 2000;

    // Session time now (from the local clock); 1 while not synchronised.
    TimeValue GetTime();
    TimeValue GetTimeAt(TimeValue localTime);
    // The first synchronisation: the offset becomes the sample.
    void AddOffsetSample(TimeValue reference);
    void AddOffsetSampleAt(TimeValue reference, TimeValue localTime);
    // Later samples move the offset: a plain average of the first ones, then
    // a weight of 1/10 each.
    void AddSmoothedSample(TimeValue reference);
    void AddSmoothedSampleAt(TimeValue reference, TimeValue localTime);
    // Refused with 0xE0000012 for a negative or NaN rate. While synchronised
    // the session time continues without a jump.
    bool SetRate(float rate);
    bool SetRateAt(float rate, TimeValue localTime);

    // The delay before the next pulse: fast until enough were answered.
    std::uint32_t GetPulseDelay() const;
    void OnPulseAnswered(TimeValue localTime);

    bool IsSynchronised() const { return m_bSynchronised; }
    float GetRate() const { return m_fRate; }
    float GetOffset() const { return m_fOffset; }

private:
    static TimeValue LocalNow();
    double Scaled(TimeValue localTime) const;

    float m_fRate = 1.0f;
    float m_fOffset = 0.0f;
    std::int64_t m_i64Offset = 0;
    float m_fSampleWeight = 0.0f;
    float m_fAccumulatedWeight = 0.0f;
    bool m_bSynchronised = false;
    std::uint32_t m_uiPulsesAnswered = 0;
    TimeValue m_tLastPulse = 0;
};

}  // namespace net
