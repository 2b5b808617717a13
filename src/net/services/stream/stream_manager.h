// The transport of one back-end login: its own PRUDP stream, the secure
// stream on top of it, the request broker that dispatches the calls received
// on them and the connection manager that makes their end points. Messages
// of a secure connection arrive on its inner PRUDP end point and are handed
// on as the secure end point's.
#pragma once

#include <cstdint>
#include <map>

#include "net/runtime/critical_section.h"
#include "net/runtime/result.h"
#include "net/transport/transport.h"

namespace net {

class Buffer;
class ConnectionListener;
class ConnectionManager;
class EndPoint;
class PRUDPStream;
class ProtocolRequestBroker;
class SecureStream;
class UDPTransport;

// The transport-stream base of the back-end streams: a stream type, the
// connection handler (set once) and the registration on a transport.
class TypedTransportStream : public TransportStream {
public:
    static constexpr std::uint32_t kHandlerAlreadySet = 0x8001000E;

    // A stream without a transport is never registered.
    TypedTransportStream(std::uint32_t streamType, UDPTransport* transport);
    ~TypedTransportStream() override;

    bool ReceivePacket(std::uint16_t socketPort, std::uint8_t sourceStreamId, Packet* packet) override;

    // Registers the stream for its type under the key (0: any free id); the
    // id goes to streamIdOut when given.
    bool Register(std::uint8_t key, std::uint8_t* streamIdOut);
    // The id is 0 again only when the transport let the stream go.
    bool Unregister();
    virtual Result SetConnectionHandler(ConnectionListener* handler);
    // An outgoing packet addressed by a station URL; this base has none.
    virtual Result CreatePacketForURL(const StationURL& url, Buffer* payload);

    std::uint32_t GetStreamType() const { return m_uiStreamType; }
    std::uint8_t GetStreamID() const { return m_uiStreamID; }
    bool IsRegistered() const { return m_uiStreamID != 0; }
    ConnectionListener* GetConnectionHandler() const { return m_pHandler; }
    UDPTransport* GetTransport() const { return m_pTransport; }

private:
    std::uint32_t m_uiStreamType;
    ConnectionListener* m_pHandler = nullptr;
    UDPTransport* m_pTransport;
    std::uint8_t m_uiStreamID = 0;
};

class StreamManager : public TransportListener {
public:
    // Stream type 3: end points time out after 60 s of silence, keep-alives
    // every 10 s.
    static constexpr std::uint32_t kEndPointTimeOutMs = 60000;
    static constexpr std::uint32_t kKeepAliveMs = 10000;

    explicit StreamManager(std::uint8_t streamType);
    ~StreamManager() override;

    // Registers the stream on the transport, holding a use of the primary
    // port (opening one when the transport has none) until destroyed; flag
    // bit 0 lets the connection manager accept
    // incoming connections, flags bit 1 asks for the id given as instance
    // handle. False when started already or the registration fails.
    bool Start(std::uint16_t instanceHandle, std::uint32_t flag, std::uint32_t flags);
    bool IsStarted() const { return m_bStarted; }
    void AttachSecureStream(SecureStream* stream);
    // Terminates the connection manager; IsTerminated says when it is done.
    void Terminate();
    bool IsTerminated() const;

    // A secure end point and the PRUDP end point under it.
    void LinkEndPoints(EndPoint* inner, EndPoint* outer);
    void UnlinkEndPoint(EndPoint* inner);

    void ProcessMessage(EndPoint* endPoint, Buffer* message) override;
    void OnEndPointFault(EndPoint* endPoint, std::uint32_t reason) override;
    void OnPeerDisconnect(EndPoint* endPoint) override;

    PRUDPStream* GetStream() const { return m_pStream; }
    SecureStream* GetSecureStream() const { return m_pSecureStream; }
    ProtocolRequestBroker* GetBroker() const { return m_pBroker; }
    ConnectionManager* GetConnectionManager() const { return m_pConnectionManager; }
    std::uint8_t GetStreamType() const { return m_uiStreamType; }

    // The process-wide access key (at most 127 characters) and number; the
    // byte sum of the key (followed by the number when it is not 0) keys the
    // checksum of the stream type's packets.
    static void SetAccessKey(const char* key);
    static void SetAccessKeyNumber(std::uint32_t number);
    static void ApplyAccessKey(std::uint8_t streamType);

protected:
    // The outer end point of a linked inner one, else the end point itself.
    EndPoint* Outer(EndPoint* endPoint);

private:
    PRUDPStream* m_pStream;
    SecureStream* m_pSecureStream = nullptr;
    ProtocolRequestBroker* m_pBroker;
    ConnectionManager* m_pConnectionManager;
    bool m_bStarted = false;
    bool m_bOpenedPort = false;
    std::uint16_t m_uiPort = 0;
    std::uint8_t m_uiStreamType;
    CriticalSection m_csLinks{kLockLevelLeaf};
    std::map<EndPoint*, EndPoint*> m_mapLinks;
};

// The client side: received calls become jobs of the scheduler.
class ClientStreamManager : public StreamManager {
public:
    explicit ClientStreamManager(std::uint8_t streamType) : StreamManager(streamType) {}
    void QueueJob(Buffer* message, EndPoint* endPoint);
};

}  // namespace net
