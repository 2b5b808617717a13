// The end point of the secure stream: it wraps a PRUDP end point and
// forwards every transport operation to it once a connect has proved the
// session key (JobConnectSecureEndPoint).
#pragma once

#include <cstdint>
#include <vector>

#include "net/transport/end_point.h"

namespace net {

class SecureStream;

class SecureEndPoint : public EndPoint {
public:
    SecureEndPoint(SecureStream* stream, const StationURL& url);
    ~SecureEndPoint() override;

    std::uint32_t GetState() const override;
    bool IsConnected() const override;
    bool IsFaulty() const override;
    // Runs the secure connect for the URL given at construction: with a
    // callback it returns at once and the callback gets the outcome; without
    // one it waits. The payload and answer buffers are not used: the
    // connection data are the ticket's.
    Result Connect(Buffer* connectPayload, Buffer* responseBuffer, CompletionCallback callback, void* argument,
                   std::int32_t timeoutMs) override;
    Result Disconnect(CompletionCallback callback, void* argument, std::int32_t timeoutMs) override;
    Result SendData(Buffer* payload, std::uint32_t options) override;
    void Release() override;

    // Takes over the caller's hold on the inner end point.
    void Link(EndPoint* inner);
    void Unlink();
    EndPoint* GetInner() const { return m_pInner; }
    SecureStream* GetSecureStream() const { return m_pSecureStream; }
    // What the connect's answer asked the first call to prove (see
    // the "SessionProof" record); empty when it asked nothing.
    const std::vector<std::uint8_t>& GetSessionProof() const { return m_sessionProof; }
    void SetSessionProof(std::vector<std::uint8_t> proof) { m_sessionProof = std::move(proof); }

private:
    SecureStream* m_pSecureStream;
    EndPoint* m_pInner = nullptr;
    std::vector<std::uint8_t> m_sessionProof;
};

// The connect of a secure end point, a state machine job.
class JobConnectSecureEndPoint;

}  // namespace net
