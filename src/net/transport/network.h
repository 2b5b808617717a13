// The per-context owner of the transport side: the UDP transport, the
// station's own URLs, the URL resolver slot, the LZO compression of stream
// types 2 and 3, and the NAT traversal engine that finds which of a peer's
// URLs answer.
#pragma once

#include <cstdint>
#include <list>

#include "net/runtime/critical_section.h"
#include "net/runtime/memory.h"
#include "net/runtime/time_value.h"
#include "net/transport/compression.h"
#include "net/runtime/station_url.h"
#include "net/transport/transport.h"

namespace net {

class Buffer;
class CallContext;
class Core;
class NATProbeStream;
class NATTraversalEngine;
class UDPTransport;

// Probe messages: kind (0 probe, 1 reply), the sender's connection id (u32)
// and a time (u64), little-endian; 13 bytes. A URL message is kind 2, a URL
// text and its terminating zero.
namespace NATProbe {
constexpr std::uint8_t kProbe = 0;
constexpr std::uint8_t kReply = 1;
constexpr std::uint8_t kURL = 2;
constexpr std::uint32_t kMessageSize = 13;
constexpr std::uint8_t kStreamType = 5;
constexpr std::uint8_t kStreamID = 1;
// Bit value of "type" that marks an address as seen from outside.
constexpr std::uint32_t kExternalAddress = 2;
}  // namespace NATProbe

// The object that asked for probing; told of the URLs whose probes were
// answered and that carry a connection id.
class NATObserver {
public:
    virtual ~NATObserver() = default;
    // "prudps" URLs, with the sender hook's URL.
    virtual void OnSecureURLs(const StationURLList& urls, const StationURL& senderURL) = 0;
    // "prudp" URLs.
    virtual void OnURLs(const StationURLList& urls) = 0;
};

// Sends probes to "udp" URLs through another channel, with a prefix of its
// own before the message.
class NATSenderHook {
public:
    virtual ~NATSenderHook() = default;
    // False when there is no prefix: the probe is not sent.
    virtual bool GetPrefix(const StationURL& url, Buffer& prefix) = 0;
    virtual bool Send(const StationURL& url, Buffer& datagram) = 0;
    StationURL& GetURL() { return m_url; }

private:
    StationURL m_url;
};

// Told when a URL message arrives.
class NATURLMessageHandler {
public:
    virtual ~NATURLMessageHandler() = default;
    virtual void OnURLMessage(const StationURL& url) = 0;
};

// One slot the back end's tester occupies while it runs; the engine only
// keeps it.
class NATMessageHandler {
public:
    virtual ~NATMessageHandler() = default;
};

// How probe messages leave and arrive. The default is a stream of type 5, id
// 1 on the transport that sends USER packets.
class NATProbeChannel {
public:
    virtual ~NATProbeChannel() = default;
    virtual bool SendTo(const StationURL& url, Buffer& message) = 0;
};

struct ProbeTarget {
    StationURL url;
    TimeValue expiry = 0;
    std::int32_t roundTripMs = -1;
    TimeValue lastReply = 0;
    bool reportPending = false;
    std::uint32_t attempts = 0;
};

class NATTraversalEngine {
public:
    // At most this many targets are kept; further probes are refused.
    static constexpr std::size_t kMaxTargets = 1024;
    static constexpr std::uint32_t kMaxAttempts = 10;
    static constexpr std::uint32_t kReprobeIntervalMs = 60000;

    explicit NATTraversalEngine(UDPTransport* transport);
    virtual ~NATTraversalEngine();
    NATTraversalEngine(const NATTraversalEngine&) = delete;
    NATTraversalEngine& operator=(const NATTraversalEngine&) = delete;

    virtual bool ProbeURLs(const StationURLList& list);
    // True when a new target was added; a known target (same "address" and
    // "GXCID") is refreshed and false returned.
    virtual bool ProbeURL(const StationURL& url);

    // Probing runs only while an observer is attached.
    bool Attach(NATObserver* observer);
    bool Detach();
    bool SetMessageHandler(NATMessageHandler* handler);
    bool ClearMessageHandler();
    void SetURLMessageHandler(NATURLMessageHandler* handler);
    void SetSenderHook(NATSenderHook* hook);
    // Replaces the default channel (the engine does not own it); null
    // returns to the default.
    void SetProbeChannel(NATProbeChannel* channel);

    std::uint32_t GetLocalConnectionID() const { return m_uiLocalConnectionID; }
    void SetLocalConnectionID(std::uint32_t id) { m_uiLocalConnectionID = id; }

    // Readies a URL that is about to be dialled: it is probed, so that the
    // peer's NAT learns of this station and its answer shows the port that
    // really reaches it. False when the engine does not probe.
    bool PrepareURL(const StationURL& url);
    // True, with the URL and the port its peer answered from, once a probe of
    // the URL was answered.
    bool GetMappedURL(const StationURL& url, StationURL* out);

    // -1 when unknown.
    std::int32_t GetRoundTrip(const StationURL& url);
    // True, with the URL that answered, when a reply came from another port.
    bool GetAnsweringURL(const StationURL& url, StationURL* out);
    std::size_t GetTargetCount();

    bool SendProbe(std::uint8_t kind, const StationURL& url, std::uint64_t time);
    // The payload of every probe packet; short or malformed messages are
    // ignored.
    void OnMessage(const StationURL& sourceURL, const std::uint8_t* data, std::uint32_t length);
    // Runs at most once per service interval.
    void Service();

private:
    friend class NATProbeStream;

    void Start();
    ProbeTarget* FindTarget(const char* address, std::uint32_t gxcid);
    // The target of a URL's address and connection id; null for none or an
    // unreadable address. The caller holds the engine's lock.
    ProbeTarget* FindTarget(const StationURL& url);
    void RecordReply(const StationURL& source, std::uint32_t id, std::uint64_t time);

    UDPTransport* m_pTransport;
    std::uint32_t m_uiLocalConnectionID = 0;
    NATProbeStream* m_pProbeStream = nullptr;
    NATProbeChannel* m_pChannel = nullptr;
    CriticalSection m_cs{kLockLevelLeaf};
    std::list<ProbeTarget> m_lTargets;
    TimeValue m_tNextService = 0;
    NATSenderHook* m_pSenderHook = nullptr;
    NATObserver* m_pObserver = nullptr;
    NATMessageHandler* m_pMessageHandler = nullptr;
    NATURLMessageHandler* m_pURLMessageHandler = nullptr;
};

// A working set of one station's URLs while the fastest is picked.
class StationURLSet {
public:
    // A URL with a "GXCID" other than the set's is refused.
    bool Add(const StationURL& url);
    void FromList(const StationURLList& list);
    // Keeps the URL with the shortest known round trip, as the engine last
    // heard it.
    void PickFastest(NATTraversalEngine& engine);

    std::uint32_t GetConnectionID() const { return m_uiConnectionID; }
    const StationURLList& GetList() const { return m_list; }
    const StationURL& GetBest() const { return m_best; }
    std::uint32_t GetBestRoundTrip() const { return m_uiBestRoundTrip; }

private:
    std::uint32_t m_uiConnectionID = 0;
    StationURLList m_list;
    StationURL m_best{nullptr};
    std::uint32_t m_uiBestRoundTrip = 0xFFFFFFFFu;
};

// What the back end's connectivity tester embeds to ask for a probe.
class ProbeResult {
public:
    explicit ProbeResult(NATTraversalEngine* engine) : m_pEngine(engine) {}
    bool Probe(const StationURL& url) { return m_pEngine && m_pEngine->ProbeURL(url); }

private:
    NATTraversalEngine* m_pEngine;
};

// Probes URLs for a caller: the call succeeds once every URL that carries a
// connection id has answered, and fails at the time-out.
class ProbeService {
public:
    virtual ~ProbeService() = default;
    virtual bool TestConnectivity(CallContext* call, const StationURLList& urls, std::int32_t timeoutMs) = 0;
};

class Network : public RefCountedObject {
public:
    // The context's component, made on first use; each call holds one
    // reference until the matching ReleaseInstance.
    static Network* AcquireInstance();
    static void ReleaseInstance();
    // Without a reference; null when there is none.
    static Network* GetInstance();

    UDPTransport* GetTransport() { return m_pTransport; }
    NATTraversalEngine* GetNATTraversalEngine() { return m_pEngine; }
    CriticalSection& GetLock() { return m_csURLs; }
    URLResolverSlot& GetResolver() { return m_resolver; }
    LZOCompression& GetCompression() { return m_compression; }

    void AddLocalURL(const StationURL& url);
    // False when no URL has exactly that text.
    bool RemoveLocalURL(const StationURL& url);
    void GetLocalURLs(StationURLList& list);
    // Orders a peer's URLs against the local ones: when the peer has
    // external URLs, only those are kept, unless one shares its address with
    // a local external URL (both behind one external address), in which case
    // the private URLs come first.
    void SortPeerURLs(StationURLList& peerURLs);
    bool ProbePeers(const std::list<StationURLList>& lists);

    void RegisterProbeService(ProbeService* service);
    // False when the service was not registered.
    bool UnregisterProbeService(ProbeService* service);
    // Through the first registered service; false when there is none or it
    // cannot start the call.
    bool TestConnectivity(CallContext* call, const StationURLList& urls, std::int32_t timeoutMs);

private:
    Network();
    ~Network() override;

    CriticalSection m_cs{kLockLevelInner};
    CriticalSection m_csURLs{kLockLevelLeaf};
    StationURLList m_lLocalURLs;
    UDPTransport* m_pTransport = nullptr;
    URLResolverSlot m_resolver;
    NATTraversalEngine* m_pEngine = nullptr;
    LZOCompression m_compression;
    Core* m_pCore = nullptr;
    std::list<ProbeService*> m_lProbeServices;
};

}  // namespace net
