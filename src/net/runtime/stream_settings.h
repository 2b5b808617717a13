// The per-stream-type settings: how packets of a type are checksummed,
// transformed and timed. One record for each of the sixteen type nibbles.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/runtime/result.h"
#include "net/runtime/time_value.h"

namespace net {

class CompressionAlgorithm;

class StreamSettings {
public:
    static constexpr std::uint32_t kTypeCount = 16;

    StreamSettings() = default;
    StreamSettings(const StreamSettings&) = delete;
    StreamSettings& operator=(const StreamSettings&) = delete;

    // The record of a stream type (its low four bits).
    static StreamSettings& GetSettings(std::uint32_t streamType);

    // The 8-bit sum of the key's bytes seeds the packet checksum (0 for an
    // empty or null key).
    void SetAccessKeySum(const char* key);
    std::uint8_t GetKeySum() const { return m_uiKeySum.load(std::memory_order_relaxed); }

    // Runs on payloads of this type; null for none. The owner clears it
    // before the algorithm goes away.
    CompressionAlgorithm* GetPayloadTransform() const { return m_pTransform.load(std::memory_order_acquire); }
    void SetPayloadTransform(CompressionAlgorithm* transform) { m_pTransform.store(transform, std::memory_order_release); }
    // Clears the transform only when it is still this one.
    void ClearPayloadTransform(CompressionAlgorithm* transform);

    // While the send period is on, every non-RAW packet of the type carries
    // the u16 payload size.
    PeriodTimer& GetSendPeriod() { return m_sendPeriod; }
    bool UsesSizeField() const { return m_sendPeriod.IsEnabled(); }

    Result SetKeepAliveInterval(std::uint32_t ms);
    Result SetEndPointTimeOut(std::uint32_t ms);

    std::uint32_t GetMaxTransmissions() const { return m_uiMaxTransmissions.load(std::memory_order_relaxed); }
    std::uint32_t GetKeepAliveInterval() const { return m_uiKeepAlive.load(std::memory_order_relaxed); }
    std::uint32_t GetEndPointTimeOut() const { return m_uiTimeOut.load(std::memory_order_relaxed); }
    std::uint32_t GetWindowSize() const { return m_uiWindowSize.load(std::memory_order_relaxed); }
    float GetResendFactor() const { return m_fResendFactor.load(std::memory_order_relaxed); }
    float GetLateResendFactor() const { return m_fLateResendFactor.load(std::memory_order_relaxed); }
    std::uint32_t GetLateResendThreshold() const { return m_uiLateResendThreshold.load(std::memory_order_relaxed); }
    std::uint32_t GetInitialRoundTrip() const { return m_uiInitialRoundTrip.load(std::memory_order_relaxed); }
    std::uint32_t GetRoundTripSampleBound() const { return m_uiRoundTripSampleBound.load(std::memory_order_relaxed); }

    // End points read these when they are made. A window is 1 to 32767
    // packets (sequence ids are compared across half the 16-bit range), a
    // transmission count at least 1; other values are refused.
    bool SetMaxTransmissions(std::uint32_t count);
    bool SetWindowSize(std::uint32_t packets);
    bool SetResendFactors(float factor, float lateFactor, std::uint32_t lateThreshold);
    void SetInitialRoundTrip(std::uint32_t ms) { m_uiInitialRoundTrip.store(ms, std::memory_order_relaxed); }
    void SetRoundTripSampleBound(std::uint32_t count) { m_uiRoundTripSampleBound.store(count, std::memory_order_relaxed); }
    // Back to the defaults, the key sum and the transform excepted.
    void ResetTimings();

private:
    std::atomic<std::uint8_t> m_uiKeySum{0};
    std::atomic<CompressionAlgorithm*> m_pTransform{nullptr};
    PeriodTimer m_sendPeriod;
    std::atomic<std::uint32_t> m_uiMaxTransmissions{20};
    std::atomic<std::uint32_t> m_uiKeepAlive{1000};
    std::atomic<std::uint32_t> m_uiTimeOut{5000};
    std::atomic<std::uint32_t> m_uiWindowSize{8};
    std::atomic<float> m_fResendFactor{1.25f};
    std::atomic<float> m_fLateResendFactor{1.0f};
    std::atomic<std::uint32_t> m_uiLateResendThreshold{50};
    std::atomic<std::uint32_t> m_uiInitialRoundTrip{250};
    std::atomic<std::uint32_t> m_uiRoundTripSampleBound{50};
};

}  // namespace net
