// The base of the objects a transport stream consults about its connections.
// By default every incoming connection is refused; the duplicated-object
// layer's connection manager accepts them.
#pragma once

#include <cstdint>

namespace net {

class Buffer;
class EndPoint;
class InetAddress;
class PRUDPStream;

class ConnectionListener {
public:
    ConnectionListener() = default;
    virtual ~ConnectionListener();
    ConnectionListener(const ConnectionListener&) = delete;
    ConnectionListener& operator=(const ConnectionListener&) = delete;

    // Notification hooks a stream may call; no listener of the layer uses
    // them, so they do nothing.
    virtual void Notify(std::uintptr_t a, std::uintptr_t b, std::uintptr_t c);
    virtual void NotifyStream(std::uintptr_t a, std::uintptr_t b, std::uintptr_t c);
    virtual void NotifyEndPoint(std::uintptr_t a, std::uintptr_t b);

    // A CONNECT arrived for an end point not yet accepted. The payload is
    // null when the CONNECT carried none. True accepts; false makes the
    // stream remove the end point again.
    virtual bool ConnectionRequest(PRUDPStream* stream, const InetAddress* peer, Buffer* payload,
                                   EndPoint* endPoint);
};

}  // namespace net
