// The base of every connection end of a transport stream: its stream, the
// peer's URL, the count of users that hold it open, and the station and
// listener attached to it. Attaching goes through the stream, which keeps the
// tables of who belongs to which end point.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/runtime/memory.h"
#include "net/runtime/result.h"
#include "net/runtime/station_url.h"

namespace net {

class Buffer;
class TransportListener;
class TransportStream;

class EndPoint : public RefCountedObject {
public:
    static constexpr std::uint32_t kListenerAlreadySet = 0x8001000E;
    static constexpr std::uint32_t kNotAllowed = 0x80050002;
    // The outcome of a connect or disconnect that was given a callback.
    using CompletionCallback = void (*)(const Result& outcome, void* argument);

    EndPoint(TransportStream* stream, const StationURL& url);
    // Detaches the station and the attached listener through the stream.
    ~EndPoint() override;

    void IncrementUseCount() { m_uiUseCount.fetch_add(1); }
    void DecrementUseCount() { m_uiUseCount.fetch_sub(1); }
    bool IsInUse() const { return m_uiUseCount.load() != 0; }
    std::uint32_t GetUseCount() const { return m_uiUseCount.load(); }

    // Set once: a second listener is refused with 0x8001000E.
    virtual Result SetListener(TransportListener* listener);
    TransportListener* GetListener() const { return m_pListener; }
    void SetSecureContext(std::uint32_t value) { m_uiSecureContext = value; }
    std::uint32_t GetSecureContext() const { return m_uiSecureContext; }

    // A station handle (0 detaches).
    void AttachStation(std::uint32_t station);
    std::uint32_t GetStation() const { return m_uiStation; }
    void AttachListener(TransportListener* listener);
    TransportListener* GetAttachedListener() const { return m_pAttachedListener; }

    // The stream releases or closes the end point.
    virtual void Release();

    // The connection itself, for whichever stream made the end point; the
    // base has none and refuses with 0x80050002.
    virtual std::uint32_t GetState() const;
    virtual bool IsConnected() const;
    virtual bool IsFaulty() const;
    virtual Result Connect(Buffer* connectPayload, Buffer* responseBuffer, CompletionCallback callback, void* argument,
                           std::int32_t timeoutMs);
    virtual Result Disconnect(CompletionCallback callback, void* argument, std::int32_t timeoutMs);
    virtual Result SendData(Buffer* payload, std::uint32_t options);
    // An incoming request that could not be read: the connection it would
    // have opened goes away.
    virtual void CloseOnRefusal() {}
    std::uint64_t GetConnectionStatus();

    TransportStream* GetStream() const { return m_pStream; }
    const StationURL& GetPeerURL() const { return m_peerURL; }

protected:
    // The stream is going away before the end point: the end point stops
    // asking it for anything.
    void ForgetStream() { m_pStream = nullptr; }

private:
    TransportStream* m_pStream;
    StationURL m_peerURL;
    TransportListener* m_pListener = nullptr;
    std::uint32_t m_uiSecureContext = 0;
    std::uint32_t m_uiStation = 0;
    TransportListener* m_pAttachedListener = nullptr;
    std::atomic<std::uint32_t> m_uiUseCount{0};
};

}  // namespace net
