/*
 * Holds the tuning values of each stream type in shared global records, found through GetSettings.
 * The setters check ranges where needed and store into separate atomics, so single values can be
 * read while others are written, but several values are not updated as one step.
 */
#include "net/runtime/stream_settings.h"

#include "net/runtime/globals.h"

namespace net {

StreamSettings& StreamSettings::GetSettings(std::uint32_t streamType)
{
    // The mask works because the count is a power of two: type 0x13 uses record 3.
    return RuntimeGlobals().streamSettings[streamType & (kTypeCount - 1)];
}

void StreamSettings::SetAccessKeySum(const char* key)
{
    std::uint8_t sum = 0;
    // The sum wraps at 256: "abc" adds up to 294 and gives 38.
    for (const char* p = key; p && *p; ++p)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(*p));
    m_uiKeySum.store(sum, std::memory_order_relaxed);
}

void StreamSettings::ClearPayloadTransform(CompressionAlgorithm* transform)
{
    // A transform installed by someone else in the meantime stays. The strong form matters because
    // the result is not checked, and a weak exchange may fail without cause.
    m_pTransform.compare_exchange_strong(transform, nullptr, std::memory_order_acq_rel);
}

Result StreamSettings::SetKeepAliveInterval(std::uint32_t ms)
{
    m_uiKeepAlive.store(ms, std::memory_order_relaxed);
    return Result(ResultCode::kSuccess);
}

Result StreamSettings::SetEndPointTimeOut(std::uint32_t ms)
{
    m_uiTimeOut.store(ms, std::memory_order_relaxed);
    return Result(ResultCode::kSuccess);
}

bool StreamSettings::SetMaxTransmissions(std::uint32_t count)
{
    if (count == 0)
        return false;
    m_uiMaxTransmissions.store(count, std::memory_order_relaxed);
    return true;
}

bool StreamSettings::SetWindowSize(std::uint32_t packets)
{
    if (packets == 0 || packets > 32767)
        return false;
    m_uiWindowSize.store(packets, std::memory_order_relaxed);
    return true;
}

bool StreamSettings::SetResendFactors(float factor, float lateFactor, std::uint32_t lateThreshold)
{
    // NaN fails both tests.
    if (!(factor > 0.0f && factor <= 100.0f) || !(lateFactor > 0.0f && lateFactor <= 100.0f))
        return false;
    // Stored only after both factors passed, so a refused call changes none of the three.
    m_fResendFactor.store(factor, std::memory_order_relaxed);
    m_fLateResendFactor.store(lateFactor, std::memory_order_relaxed);
    m_uiLateResendThreshold.store(lateThreshold, std::memory_order_relaxed);
    return true;
}

void StreamSettings::ResetTimings()
{
    // These values repeat the member initialisers in the class and must be changed together with
    // them. The send period is left alone.
    m_uiMaxTransmissions.store(20, std::memory_order_relaxed);
    m_uiKeepAlive.store(1000, std::memory_order_relaxed);
    m_uiTimeOut.store(5000, std::memory_order_relaxed);
    m_uiWindowSize.store(8, std::memory_order_relaxed);
    m_fResendFactor.store(1.25f, std::memory_order_relaxed);
    m_fLateResendFactor.store(1.0f, std::memory_order_relaxed);
    m_uiLateResendThreshold.store(50, std::memory_order_relaxed);
    m_uiInitialRoundTrip.store(250, std::memory_order_relaxed);
    m_uiRoundTripSampleBound.store(50, std::memory_order_relaxed);
}

}  // namespace net
