// The connectivity tester: the service client (protocol 3, both directions)
// through which the back end helps two stations reach each other through
// their NAT devices, and the probe request that waits until the probes of a
// URL list are answered.
#pragma once

#include <cstdint>

#include "net/objdup/protocol/request_broker.h"
#include "net/services/clients/service_client.h"
#include "net/services/clients/service_protocol.h"
#include "net/transport/network.h"

namespace net {

class InetAddress;
class NATTraversalEngine;
class UDPTransport;

class NATRelayClientProtocol : public ServiceProtocol {
public:
    NATRelayClientProtocol() : ServiceProtocol(3) {}
    bool DecodeResponse(std::uint32_t method, ResponseReader&) override { return method >= 1 && method <= 3; }
};

class NATTraversalRelayProtocol;

// What the NAT traversal engine holds of the tester: the station's own "udp"
// URL, the sending of probes to "udp" URLs, and the reports of probed
// stations, which go to the back end so that it asks those stations to probe
// this one.
class NATRelayAdapter : public NATSenderHook, public NATObserver {
public:
    explicit NATRelayAdapter(NATTraversalRelayProtocol* protocol) : m_pProtocol(protocol) {}
    // Probes to a "udp" URL leave as echo-stream packets with the probe as
    // their payload: nothing goes before it.
    bool GetPrefix(const StationURL& url, Buffer& prefix) override;
    bool Send(const StationURL& url, Buffer& datagram) override;
    void OnURLs(const StationURLList& urls) override;
    void OnSecureURLs(const StationURLList& urls, const StationURL& senderURL) override;
    // A relayed address: probed at once.
    void OnRelayedURL(const StationURL& url);

private:
    NATTraversalRelayProtocol* m_pProtocol;
};

class NATTraversalRelayProtocol : public ServerProtocol {
public:
    static constexpr std::uint8_t kProtocolID = 3;
    enum Method : std::uint32_t { RelayURLs = 1, RelayURLsAndURL = 3 };

    NATTraversalRelayProtocol();
    ~NATTraversalRelayProtocol() override;

    void DispatchCall(Message& request, Message& result, bool& responseWanted, EndPoint* caller) override;
    virtual void OnURLList(const StationURLList&) {}
    virtual void OnRelayedURL(const StationURL& url);
    virtual void OnURLListAndURL(const StationURLList&, const StationURL&) {}

    // Fire and forget: the context goes when the call ends.
    bool CallRelayURLs(const StationURLList& urls);
    bool CallRelayURLsAndURL(const StationURLList& urls, const StationURL& url);

    void CreateClient();
    void DestroyClient();
    NATRelayClientProtocol* GetClient() const { return m_pClient; }
    NATRelayAdapter& GetAdapter() { return m_adapter; }

private:
    bool Send(ProtocolCallContext* call, std::uint32_t method, const ServiceProtocol::Writer& write);

    NATRelayClientProtocol* m_pClient = nullptr;
    NATRelayAdapter m_adapter;
};

class GXConnectivityTester : public ServiceClient, public ProbeService, public URLResolver {
public:
    GXConnectivityTester();
    ~GXConnectivityTester() override;

    // An end point serves protocol 3 and is connected.
    bool IsBound() override;
    void OnBindingChanged() override;
    bool RegisterProtocols() override;

    // Probes the URLs (and asks the back end to have them probe this
    // station); the call succeeds once every probe is answered, or fails
    // with 0x8001000B at the time-out (-1: no time-out).
    bool TestConnectivity(CallContext* call, const StationURLList& urls, std::int32_t timeoutMs) override;
    // The key is the StationURLList to resolve: its URLs are probed, and come
    // back with the ports that answered, the answered ones first. Unanswered
    // URLs stay as they were given: a direct dial may still reach them.
    bool ResolveURLs(const void* key, StationURLList& list, std::uint32_t timeoutMs) override;

    NATTraversalRelayProtocol* GetRelayProtocol() const { return m_pRelay; }
    const StationURL& GetOwnURL() const;

private:
    void Detach();

    NATTraversalRelayProtocol* m_pRelay;
    NATTraversalEngine* m_pEngine = nullptr;
    bool m_bObserving = false;
    bool m_bResolving = false;
    bool m_bProbeServiceRegistered = false;
};

// Echo probes: a USER packet without payload from and to stream type 7, id 1.
class NATEchoStream {
public:
    static constexpr std::uint8_t kPortByte = 0x71;
    static bool SendProbe(const InetAddress& destination, UDPTransport* transport, Buffer* payload = nullptr);
};

}  // namespace net
