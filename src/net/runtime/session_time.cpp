/*
 * Turns local clock readings into session time, as local time times a rate plus an offset, and
 * learns that offset from reference times. GetTimeAt reads the rate and offset that the sample
 * methods and SetRateAt write, all under CoreLock. The variants without a local time use the
 * clock's current reading.
 */
#include "net/runtime/session_time.h"

#include <cmath>

#include "net/runtime/clock.h"
#include "net/runtime/result.h"
#include "net/runtime/scheduler.h"

namespace net {

TimeValue SessionTime::LocalNow()
{
    LocalClock* clock = LocalClock::GetInstance();
    return clock ? clock->GetTimeSinceStart() : 0;
}

double SessionTime::Scaled(TimeValue localTime) const
{
    return m_fRate == 1.0f ? static_cast<double>(localTime) : static_cast<double>(localTime) * m_fRate;
}

TimeValue SessionTime::GetTime()
{
    return GetTimeAt(LocalNow());
}

TimeValue SessionTime::GetTimeAt(TimeValue localTime)
{
    CoreLock lock;
    if (!m_bSynchronised)
        return 1;
    double local = m_fRate == 1.0f ? static_cast<double>(localTime)
                                    : static_cast<double>(Time::Scale(localTime, m_fRate));
    std::int64_t time = static_cast<std::int64_t>(local) + m_i64Offset;
    // Local time 100 with offset -300 gives -200, which is returned as 1, the same value as before
    // synchronisation.
    return time <= 0 ? 1 : static_cast<TimeValue>(time);
}

void SessionTime::AddOffsetSample(TimeValue reference)
{
    AddOffsetSampleAt(reference, LocalNow());
}

void SessionTime::AddOffsetSampleAt(TimeValue reference, TimeValue localTime)
{
    CoreLock lock;
    m_fOffset = static_cast<float>(static_cast<double>(reference) - Scaled(localTime));
    m_i64Offset = static_cast<std::int64_t>(std::llround(m_fOffset));
    m_bSynchronised = true;
}

void SessionTime::AddSmoothedSample(TimeValue reference)
{
    AddSmoothedSampleAt(reference, LocalNow());
}

void SessionTime::AddSmoothedSampleAt(TimeValue reference, TimeValue localTime)
{
    CoreLock lock;
    if (!m_bSynchronised) {
        // CoreLock is taken a second time inside this call. The accumulated weight stays 0, so
        // this sample has no share in the average that follows.
        AddOffsetSampleAt(reference, localTime);
        return;
    }
    double sample = static_cast<double>(reference) - static_cast<double>(localTime) * m_fRate;
    m_fSampleWeight = 1.0f / kSampleCount;
    m_fAccumulatedWeight += m_fSampleWeight;
    // The weights run 1, 1/2, 1/3 and so on down to 1/10. Samples of 100, 200 and 300 give offsets
    // of 100, 150 and 200.
    double w = m_fAccumulatedWeight < 1.0f ? m_fSampleWeight / m_fAccumulatedWeight : m_fSampleWeight;
    m_fOffset = static_cast<float>((1.0 - w) * m_fOffset + w * sample);
    m_i64Offset = static_cast<std::int64_t>(std::llround(m_fOffset));
}

bool SessionTime::SetRate(float rate)
{
    return SetRateAt(rate, LocalNow());
}

bool SessionTime::SetRateAt(float rate, TimeValue localTime)
{
    if (std::isnan(rate) || rate < 0.0f) {
        SystemError::SignalError(ResultCode::kParameterOutOfRange);
        return false;
    }
    CoreLock lock;
    if (!m_bSynchronised) {
        m_fRate = rate;
        return true;
    }
    // Must be read before the rate changes. With rate 1, offset 500 and local time 1000 it is
    // 1500; rate 2 then needs offset -500 to give 1500 again.
    TimeValue now = GetTimeAt(localTime);
    m_fRate = rate;
    m_fOffset = static_cast<float>(static_cast<double>(now) - Scaled(localTime));
    m_i64Offset = static_cast<std::int64_t>(std::llround(m_fOffset));
    return true;
}

std::uint32_t SessionTime::GetPulseDelay() const
{
    return m_uiPulsesAnswered < kSampleCount ? kFastPulseMs : kSlowPulseMs;
}

void SessionTime::OnPulseAnswered(TimeValue localTime)
{
    ++m_uiPulsesAnswered;
    m_tLastPulse = localTime;
}

}  // namespace net
