/*
 * Keeps per-stream-type settings in one global table whose fields are read and replaced as
 * separate atomics.
 */
#include "net/transport/stream_settings.h"

#include "net/runtime/globals.h"

namespace net {

StreamSettings& StreamSettings::GetSettings(std::uint32_t streamType)
{
    // The mask keeps the index below kTypeCount whatever type is passed.
    return RuntimeGlobals().streamSettings[streamType & (kTypeCount - 1)];
}

void StreamSettings::SetAccessKeySum(const char* key)
{
    // The sum wraps at 256: "ab" gives 97 + 98 = 195. A null key gives 0.
    std::uint8_t sum = 0;
    for (const char* p = key; p && *p; ++p)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(*p));
    m_uiKeySum.store(sum, std::memory_order_relaxed);
}

void StreamSettings::ClearPayloadTransform(CompressionAlgorithm* transform)
{
    // Clears only while this transform is still the installed one, so a later replacement
    // survives.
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

}  // namespace net
