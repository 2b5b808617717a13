// The base of every back-end service client: it owns protocol objects, is
// bound to a login's credentials, and gives its protocols the end point and
// the request broker of the login's stream.
#pragma once

#include <cstdint>
#include <vector>

namespace net {

class Credentials;
class EndPoint;
class Protocol;
class ProtocolRequestBroker;
class StreamManager;

class ServiceClient {
public:
    enum Kind : std::uint32_t {
        KindAuthentication = 1,
        KindSecureConnection = 2,
        KindConnectivityTester = 3,
        KindService10 = 10,
        KindMessaging = 11,
        KindMatchMaking = 12,
        KindService13 = 13,
        KindAccountManagement = 14,
        KindCompetition = 15,
        KindPeerConnection = 17,
    };
    // Protocol ids from this one on belong to the application.
    static constexpr std::uint8_t kFirstApplicationProtocolID = 100;
    static constexpr std::uint8_t kLastProtocolID = 127;

    explicit ServiceClient(std::uint32_t kind);
    // Unregisters and releases the client's protocols.
    virtual ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // Registered, and every protocol finds a connected end point for its id.
    virtual bool IsBound();
    virtual void SetCallerIDs(std::uint32_t pid, std::uint32_t cid);
    // Every calling-side protocol gets the end point of its id (or none).
    virtual void OnBindingChanged();
    virtual bool RegisterProtocols();

    bool BindToEndPoint(Credentials* credentials);
    // Under the core lock: BindToEndPoint, then OnBindingChanged.
    bool Bind(Credentials* credentials);
    // Under the core lock: the credentials go and every protocol loses its
    // end point; the protocols stay registered.
    bool Unbind();

    // An application protocol (id 100 to 127); the answer is whether it
    // found an end point.
    bool RegisterProtocolWithID(Protocol* protocol, std::uint8_t id);
    void UnregisterProtocol(Protocol* protocol);
    void UnregisterAllProtocols();

    std::uint32_t GetKind() const { return m_uiKind; }
    Credentials* GetCredentials() const { return m_pCredentials; }
    // The stream manager of the bound credentials (null while unbound).
    StreamManager* GetStreamManager() const;
    // The broker the protocols are registered with; held until they move
    // to another login's or the client goes.
    ProtocolRequestBroker* GetBroker() const { return m_pBroker; }
    bool IsRegistered() const { return m_byRegistered != 0; }
    void SetDetached(bool detached) { m_byDetached = detached ? 1 : 0; }
    const std::vector<Protocol*>& GetProtocols() const { return m_vProtocols; }
    EndPoint* GetEndPointFor(const Protocol* protocol) const;

protected:
    // One of the client's own protocols (any id); takes a reference. The
    // answer is whether an end point was found.
    bool RegisterProtocol(Protocol* protocol);

private:
    std::uint32_t m_uiKind;
    ProtocolRequestBroker* m_pBroker = nullptr;
    Credentials* m_pCredentials = nullptr;
    std::uint8_t m_byRegistered = 0;
    std::uint8_t m_byDetached = 0;
    std::vector<Protocol*> m_vProtocols;
};

}  // namespace net
