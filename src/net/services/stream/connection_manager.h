// Makes the end points of a stream manager: end points for URLs through the
// registered factories, an asynchronous connect that tries a URL list in
// order (each URL its share of the time-out), an asynchronous disconnect, and
// the check of incoming connection requests. An end point it makes or
// accepts is given its owner as listener.
#pragma once

#include <cstdint>
#include <vector>

#include "net/runtime/call_context.h"
#include "net/runtime/connection_listener.h"
#include "net/runtime/system_component.h"
#include "net/transport/end_point.h"
#include "net/transport/station_url.h"
#include "net/transport/transport.h"

namespace net {

class Buffer;
class PRUDPStream;

// Makes end points for the URLs of its scheme.
class EndPointFactory {
public:
    virtual ~EndPointFactory() = default;
    virtual bool AcceptsURL(const StationURL& url) const = 0;
    // An end point held for the caller (given back with EndPoint::Release),
    // or null.
    virtual EndPoint* MakeEndPoint(const StationURL& url) = 0;
};

// The factory of a PRUDP stream's end points.
class PRUDPEndPointFactory : public EndPointFactory {
public:
    explicit PRUDPEndPointFactory(PRUDPStream* stream) : m_pStream(stream) {}
    bool AcceptsURL(const StationURL& url) const override;
    EndPoint* MakeEndPoint(const StationURL& url) override;

private:
    PRUDPStream* m_pStream;
};

class ConnectionManager : public SystemComponent, public ConnectionListener {
public:
    static constexpr std::int32_t kDisconnectTimeoutMs = 5000;
    static constexpr std::uint32_t kReplySize = 1024;
    // Told of an incoming request: may write an answer into reply (which
    // then replaces the request data that the accept echoes); false refuses.
    using ValidationCallback = bool (*)(Buffer* request, Buffer* reply, EndPoint* endPoint, void* context);

    // The owner becomes the listener of every end point made or accepted.
    explicit ConnectionManager(TransportListener* owner);
    ~ConnectionManager() override;

    // Under the core lock: starts the call and queues the connect job. The
    // call ends with CallSuccess 0x00010001 (the slot then holds the end
    // point), CallFailure 0x80050002 or CallCancelled 0x80010004.
    bool ConnectEndPoint(CallContext* call, Buffer* request, Buffer* answer, const StationURLList& urls,
                         EndPoint** slot, std::int32_t timeoutMs);
    // Starts the call and asks the end point to disconnect; the call ends
    // with the disconnection's outcome, and the end point is released.
    bool DisconnectEndPoint(CallContext* call, EndPoint* endPoint);
    // The factory is not owned.
    void RegisterEndPoint(EndPointFactory* factory, std::uint8_t flag);
    EndPoint* CreateEndPoint(const StationURL& url);

    void SetValidationCallback(ValidationCallback callback, void* context);
    void SetAcceptsIncoming(bool accepts) { m_bAcceptsIncoming = accepts; }
    bool AcceptsIncoming() const { return m_bAcceptsIncoming; }
    TransportListener* GetOwner() const { return m_pOwner; }

    // A PRUDP stream's CONNECT for an end point not yet accepted.
    bool ConnectionRequest(PRUDPStream* stream, const InetAddress* peer, Buffer* payload,
                           EndPoint* endPoint) override;
    virtual bool HandleIncomingConnection(Buffer* request, EndPoint* endPoint);
    virtual bool ValidateIncomingRequest(Buffer* request, EndPoint* endPoint);

private:
    TransportListener* m_pOwner;
    ValidationCallback m_pfnValidation = nullptr;
    void* m_pValidationContext = nullptr;
    bool m_bAcceptsIncoming = false;
    std::vector<EndPointFactory*> m_vFactories;
};

}  // namespace net
