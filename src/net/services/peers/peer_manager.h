// Secure connections to other players' stations beside the back-end
// connection: one record per peer key with its own connection client,
// connected to the peer's "prudps" URL and disconnected on request. Records
// go through a small deferred job, so a completion never frees the object
// it runs in. Also the service that carries peer messages (protocol 22).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "net/objdup/protocol/request_broker.h"
#include "net/services/clients/service_client.h"
#include "net/services/clients/service_protocol.h"

namespace net {

class CallContext;
class Credentials;
class EndPoint;
class PeerMessage;
class StationURL;

class PeerConnectionClient : public ServiceClient {
public:
    static constexpr std::uint8_t kPeerProtocolID = 22;

    PeerConnectionClient();
    ~PeerConnectionClient() override;

    // The client-role protocol 22 of the end point's broker, when one is.
    bool RegisterProtocols() override;
    void OnBindingChanged() override;

    // Starts the caller's call and connects to the URL; the call ends with
    // the connect's outcome.
    bool Connect(CallContext* caller, Credentials* credentials, const StationURL& url, std::int32_t timeoutMs);
    bool Disconnect(CallContext* call);

    EndPoint* GetStream() const { return m_pStream; }
    std::uint32_t GetPID() const { return m_uiPID; }
    void SetPID(std::uint32_t pid) { m_uiPID = pid; }
    bool IsConnecting() const { return m_byConnecting != 0; }
    bool IsDisconnecting() const { return m_byDisconnecting != 0; }
    CallContext* GetConnectContext() const { return m_pConnect; }
    CallContext* GetDisconnectContext() const { return m_pDisconnect; }
    void ClearConnecting() { m_byConnecting = 0; }

private:
    static void OnConnected(CallContext* call, void* client);

    Protocol* m_pProtocol = nullptr;
    EndPoint* m_pStream = nullptr;
    std::uint32_t m_uiPID = 0;
    CallContext* m_pConnect;
    CallContext* m_pDisconnect = nullptr;
    std::uint32_t m_uiCallerID = 0;
    std::uint8_t m_byConnecting = 0;
    std::uint8_t m_byDisconnecting = 0;
};

class PeerManager {
public:
    // A record is idle, or waits for a pending operation to finish before
    // the next.
    enum RecordState : std::uint32_t { Idle = 0, ReconnectAfterDisconnect = 1, DisconnectAfterConnect = 2 };
    static constexpr std::int32_t kReconnectTimeoutMs = 1000;

    // The peers are reached through the login of the credentials; its own
    // principal is never a peer.
    explicit PeerManager(Credentials* credentials);
    ~PeerManager();
    PeerManager(const PeerManager&) = delete;
    PeerManager& operator=(const PeerManager&) = delete;

    bool AddPeer(std::uint32_t key, std::int32_t timeoutMs);
    // The disconnect request.
    bool ProcessPeerList(std::uint32_t key);
    // Disconnects every peer; the call ends once the manager is empty.
    bool Terminate(CallContext* call);

    std::size_t GetPeerCount() const;
    bool HasPeer(std::uint32_t key) const;
    std::uint32_t GetPeerState(std::uint32_t key) const;

    // The completion of a disconnect.
    void DeletePeer(std::uint32_t key);

private:
    struct PeerRecord {
        PeerConnectionClient* client = nullptr;
        CallContext* call = nullptr;
        std::uint32_t state = Idle;
    };
    friend class JobTerminatePeerManager;

    static void OnPeerConnected(CallContext* call, void* manager);
    static void OnPeerDisconnected(CallContext* call, void* manager);
    void QueueDelete(PeerRecord* record);

    Credentials* m_pCredentials;
    std::map<std::uint32_t, PeerRecord*> m_mapPeers;
};

// Messages between peers: a server protocol that keeps what arrives and a
// client protocol that sends.
class PeerMessageServer : public ServerProtocol {
public:
    PeerMessageServer();
    ~PeerMessageServer() override;
    void DispatchCall(Message& request, Message& result, bool& responseWanted, EndPoint* caller) override;
    // Takes the received messages (the caller owns their references).
    std::vector<PeerMessage*> TakeMessages();

private:
    std::vector<PeerMessage*> m_vReceived;
};

class PeerMessageClient : public ServiceProtocol {
public:
    PeerMessageClient() : ServiceProtocol(PeerConnectionClient::kPeerProtocolID) {}
    bool DecodeResponse(std::uint32_t method, ResponseReader&) override { return method == 1; }
    bool CallSendMessage(CallContext* call, const PeerMessage& message);
};

class PeerMessageService {
public:
    // Both protocols are registered with the broker.
    explicit PeerMessageService(ProtocolRequestBroker* broker);
    ~PeerMessageService();
    PeerMessageService(const PeerMessageService&) = delete;
    PeerMessageService& operator=(const PeerMessageService&) = delete;

    PeerMessageServer* GetServer() const { return m_pServer; }
    PeerMessageClient* GetClient() const { return m_pClient; }

private:
    ProtocolRequestBroker* m_pBroker;
    PeerMessageServer* m_pServer;
    PeerMessageClient* m_pClient;
};

}  // namespace net
