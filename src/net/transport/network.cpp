/*
 * Owns the transport side of a context and finds out which peer URLs answer. Network creates the
 * UDP transport and the engine, and ProbePeers sorts each peer's URLs before handing them to the
 * engine as targets. Service sends the probes, OnMessage answers incoming ones and records ports
 * and round trips in the targets, and StationURLSet reads those to pick the fastest URL. Where the
 * engine needs both locks, the core lock is taken before its own.
 */
#include "net/transport/network.h"

#include <cstring>

#include "net/runtime/core.h"
#include "net/runtime/globals.h"
#include "net/runtime/instance_table.h"
#include "net/runtime/scheduler.h"
#include "net/transport/packet.h"
#include "net/transport/prudp_nat_probe_stream.h"
#include "net/runtime/stream_settings.h"
#include "net/transport/udp_transport.h"

namespace net {

namespace {

void writeLE(std::uint8_t* p, std::uint64_t value, int bytes)
{
    // Shifting puts the lowest byte first whatever the host's byte order: 0x1234 in two bytes
    // becomes 34 12.
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t readLE(const std::uint8_t* p, int bytes)
{
    std::uint64_t value = 0;
    // Starts at the last byte, so that p[0] ends up lowest and the result undoes writeLE.
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

bool sameAddress(const StationURL& a, const char* address)
{
    char text[StationURL::kValueSize];
    return a.GetAddress(text, sizeof text).IsSuccess() && std::strcmp(text, address) == 0;
}

bool isExternal(const StationURL& url)
{
    // A bit test, not a comparison: type 3 counts as external too.
    return (url.GetType() & NATProbe::kExternalAddress) != 0;
}

}  // namespace

NATTraversalEngine::NATTraversalEngine(UDPTransport* transport) : m_pTransport(transport) {}

NATTraversalEngine::~NATTraversalEngine()
{
    // The stream was built with a pointer to this engine and is reference counted, so another
    // holder may keep it alive after the release. It is therefore retired first.
    if (m_pProbeStream) {
        m_pProbeStream->Retire();
        m_pProbeStream->ReleaseRef();
    }
}

bool NATTraversalEngine::Attach(NATObserver* observer)
{
    CoreLock core;  // the core lock comes before the engine's
    ScopedCS guard(m_cs);
    // One observer at a time: a second is refused until Detach has emptied the slot.
    if (!observer || m_pObserver)
        return false;
    m_pObserver = observer;
    Start();
    return true;
}

void NATTraversalEngine::Start()
{
    // The first service pass comes a full interval after attaching, not at once.
    m_tNextService = Time::GetTime() + ProcessSettings().natServiceIntervalMs;
    if (!m_pProbeStream && m_pTransport)
        m_pProbeStream = new NATProbeStream(this, m_pTransport);
}

bool NATTraversalEngine::Detach()
{
    CoreLock core;  // the core lock comes before the engine's
    ScopedCS guard(m_cs);
    if (!m_pObserver)
        return false;
    // Only the stream goes; the targets stay in the list, and those not yet expired are there for
    // a later observer.
    if (m_pProbeStream) {
        m_pProbeStream->Retire();
        m_pProbeStream->ReleaseRef();
        m_pProbeStream = nullptr;
    }
    m_pObserver = nullptr;
    return true;
}

bool NATTraversalEngine::SetMessageHandler(NATMessageHandler* handler)
{
    ScopedCS guard(m_cs);
    if (!handler || m_pMessageHandler)
        return false;
    m_pMessageHandler = handler;
    return true;
}

bool NATTraversalEngine::ClearMessageHandler()
{
    ScopedCS guard(m_cs);
    if (!m_pMessageHandler)
        return false;
    m_pMessageHandler = nullptr;
    return true;
}

void NATTraversalEngine::SetURLMessageHandler(NATURLMessageHandler* handler)
{
    ScopedCS guard(m_cs);
    m_pURLMessageHandler = handler;
}

void NATTraversalEngine::SetSenderHook(NATSenderHook* hook)
{
    ScopedCS guard(m_cs);
    m_pSenderHook = hook;
}

void NATTraversalEngine::SetProbeChannel(NATProbeChannel* channel)
{
    ScopedCS guard(m_cs);
    m_pChannel = channel;
}

bool NATTraversalEngine::ProbeURLs(const StationURLList& list)
{
    CoreLock core;  // the core lock comes before the engine's
    ScopedCS guard(m_cs);
    if (!m_pObserver)
        return false;
    // ProbeURL takes both locks again while they are held here, so both must let their owner
    // re-enter. Its result is ignored: one refused URL does not stop the rest.
    for (const StationURL& url : list)
        ProbeURL(url);
    return true;
}

ProbeTarget* NATTraversalEngine::FindTarget(const char* address, std::uint32_t gxcid)
{
    // The port is left out of the match. A reply from a translated port thus still finds its
    // target, and two URLs that differ only in port share one.
    for (ProbeTarget& target : m_lTargets)
        if (target.url.GetGXCID() == gxcid && sameAddress(target.url, address))
            return &target;
    return nullptr;
}

ProbeTarget* NATTraversalEngine::FindTarget(const StationURL& url)
{
    char address[StationURL::kValueSize];
    return url.GetAddress(address, sizeof address).IsSuccess() ? FindTarget(address, url.GetGXCID()) : nullptr;
}

bool NATTraversalEngine::ProbeURL(const StationURL& url)
{
    CoreLock core;  // the core lock comes before the engine's
    ScopedCS guard(m_cs);
    if (!m_pObserver)
        return false;
    char address[StationURL::kValueSize];
    if (!url.GetAddress(address, sizeof address).IsSuccess())
        return false;
    TimeValue expiry = Time::GetTime() + ProcessSettings().natProbeLifetimeMs;
    if (ProbeTarget* existing = FindTarget(address, url.GetGXCID())) {
        // Only the lifetime is renewed; the attempt count, round trip and last reply stay as they
        // were.
        existing->expiry = expiry;
        return false;
    }
    // Checked after the search, so a full list still renews the targets it has.
    if (m_lTargets.size() >= kMaxTargets)
        return false;
    ProbeTarget target;
    target.url = url;
    target.expiry = expiry;
    // Makes Service hand the URL to the observer, provided it carries a connection id, before it
    // probes it.
    target.reportPending = true;
    m_lTargets.push_back(target);
    return true;
}

bool NATTraversalEngine::PrepareURL(const StationURL& url)
{
    // The result says nothing useful here, as it is false for a known target too. The search below
    // decides, and fails when the list was full.
    ProbeURL(url);
    CoreLock core;  // the core lock comes before the engine's
    ScopedCS guard(m_cs);
    return m_pObserver && FindTarget(url) != nullptr;
}

bool NATTraversalEngine::GetMappedURL(const StationURL& url, StationURL* out)
{
    CoreLock core;  // the core lock comes before the engine's
    ScopedCS guard(m_cs);
    ProbeTarget* target = out ? FindTarget(url) : nullptr;
    // A last reply of 0 means that nothing has been heard from the peer yet.
    if (!target || target->lastReply == 0 || target->url.GetPortNumber() == 0)
        return false;
    *out = url;
    // Only the port is taken from the target. If port 5000 was asked for and the peer was heard
    // from port 62001, the caller gets its own URL with 62001.
    out->SetPortNumber(target->url.GetPortNumber());
    return true;
}

std::int32_t NATTraversalEngine::GetRoundTrip(const StationURL& url)
{
    CoreLock core;  // the core lock comes before the engine's
    ScopedCS guard(m_cs);
    ProbeTarget* target = FindTarget(url);
    // -1 covers both an unknown URL and a target whose round trip has not been measured, even if
    // the peer has sent a probe.
    return target ? target->roundTripMs : -1;
}

bool NATTraversalEngine::GetAnsweringURL(const StationURL& url, StationURL* out)
{
    CoreLock core;  // the core lock comes before the engine's
    ScopedCS guard(m_cs);
    ProbeTarget* target = out ? FindTarget(url) : nullptr;
    // The two differ once RecordReply has stored another port, or when the URL shares a target
    // that was added under a different port.
    if (!target || target->url.IsEqual(url))
        return false;
    *out = target->url;
    return true;
}

std::size_t NATTraversalEngine::GetTargetCount()
{
    ScopedCS guard(m_cs);
    return m_lTargets.size();
}

bool NATTraversalEngine::SendProbe(std::uint8_t kind, const StationURL& url, std::uint64_t time)
{
    Buffer* message = new Buffer(1024);
    if (!message)
        return false;
    // One byte of kind, four of connection id at offset 1 and eight of time at offset 5 make the
    // 13 bytes that OnMessage insists on.
    std::uint8_t bytes[NATProbe::kMessageSize];
    bytes[0] = kind;
    writeLE(bytes + 1, m_uiLocalConnectionID, 4);
    writeLE(bytes + 5, time, 8);
    message->Write(bytes, sizeof bytes);
    bool sent = false;
    // A "udp" URL can only go through the sender hook, and the prefix must come first in the
    // datagram. Without a hook or a prefix nothing is sent and the result is false.
    if (url.GetURLType() == StationURL::TypeUDP) {
        Buffer* prefix = new Buffer(1024);
        if (prefix && m_pSenderHook && m_pSenderHook->GetPrefix(url, *prefix)) {
            prefix->AppendBuffer(*message);
            sent = m_pSenderHook->Send(url, *prefix);
        }
        if (prefix)
            prefix->ReleaseRef();
    } else {
        // The stream type and id are set on a copy, so the target keeps the URL it was given.
        StationURL target(url);
        target.SetStreamType(NATProbe::kStreamType);
        target.SetStreamID(NATProbe::kStreamID);
        // A channel that was set wins over the engine's own stream, which is null while no
        // observer is attached.
        NATProbeChannel* channel = m_pChannel ? m_pChannel : m_pProbeStream;
        sent = channel && channel->SendTo(target, *message);
    }
    message->ReleaseRef();
    return sent;
}

void NATTraversalEngine::RecordReply(const StationURL& source, std::uint32_t id, std::uint64_t time)
{
    char address[StationURL::kValueSize];
    if (!source.GetAddress(address, sizeof address).IsSuccess())
        return;
    ScopedCS guard(m_cs);
    ProbeTarget* target = FindTarget(address, id);
    if (!target)
        return;
    TimeValue now = Time::GetTime();
    // Stores the port the message really came from; later probes go there, and GetMappedURL hands
    // it out.
    target->url.SetPortNumber(source.GetPortNumber());
    // A time of 0 is what OnMessage passes for an incoming probe: it shows that the peer is alive
    // but measures nothing.
    if (time != 0) {
        // The echoed time comes from the wire: keep the result in range.
        std::uint64_t elapsed = now > time ? now - time : 0;
        // The cap also keeps the cast from going negative, which callers would read as unknown.
        target->roundTripMs = static_cast<std::int32_t>(elapsed > 0x7FFFFFFF ? 0x7FFFFFFF : elapsed);
    }
    target->lastReply = now;
}

void NATTraversalEngine::OnMessage(const StationURL& sourceURL, const std::uint8_t* data, std::uint32_t length)
{
    if (!data || length <= 1)
        return;
    CoreLock core;
    std::uint8_t kind = data[0];
    // The exact length is checked before the fixed offsets up to byte 12 are read.
    if ((kind == NATProbe::kProbe || kind == NATProbe::kReply) && length == NATProbe::kMessageSize) {
        std::uint32_t id = static_cast<std::uint32_t>(readLE(data + 1, 4));
        std::uint64_t time = readLE(data + 5, 8);
        if (id == 0)
            return;
        if (kind == NATProbe::kProbe) {
            RecordReply(sourceURL, id, 0);
            // The sender's time goes back unchanged, so the sender measures the round trip on its
            // own clock and the two clocks need not agree. Without a local id no reply is sent,
            // since a receiver running this code drops messages with id 0.
            if (m_uiLocalConnectionID != 0)
                SendProbe(NATProbe::kReply, sourceURL, time);
        } else {
            RecordReply(sourceURL, id, time);
        }
    } else if (kind == NATProbe::kURL && data[length - 1] == 0) {
        // The last byte was checked to be zero, so reading the text stops inside the message.
        StationURL url(reinterpret_cast<const char*>(data + 1));
        ScopedCS guard(m_cs);
        if (m_pURLMessageHandler) {
            url.SetGXCID(m_uiLocalConnectionID);
            if (m_pSenderHook)
                m_pSenderHook->GetURL() = url;
            // The handler runs with the core lock and the engine's lock held, so it must not wait
            // for a thread that needs either.
            m_pURLMessageHandler->OnURLMessage(url);
        }
    }
}

void NATTraversalEngine::Service()
{
    TimeValue now = Time::GetTime();
    CoreLock core;
    ScopedCS guard(m_cs);
    // Tested under the lock: a thread that waited while another ran the pass finds the next time
    // moved on and leaves.
    if (now < m_tNextService)
        return;
    m_tNextService = now + ProcessSettings().natServiceIntervalMs;
    StationURLList secure;
    StationURLList plain;
    for (auto it = m_lTargets.begin(); it != m_lTargets.end();) {
        ProbeTarget& target = *it;
        // A target due for reporting is neither expired nor probed in this pass. One without a
        // connection id skips this branch and keeps its flag.
        if (target.reportPending && target.url.GetGXCID() != 0) {
            std::uint32_t type = target.url.GetURLType();
            if (type == StationURL::TypePRUDPS)
                secure.push_back(target.url);
            else if (type == StationURL::TypePRUDP)
                plain.push_back(target.url);
            target.reportPending = false;
            ++it;
            continue;
        }
        if (target.expiry < now) {
            it = m_lTargets.erase(it);
            continue;
        }
        // An unanswered target is probed on each pass, up to 10 attempts. An answered one is left
        // alone until its last reply is more than 60000 ms old, then probed on each pass until a
        // new reply arrives; the attempt limit no longer applies.
        bool due = (target.lastReply == 0 && target.attempts < kMaxAttempts) ||
                   (target.lastReply != 0 && now - target.lastReply > kReprobeIntervalMs);
        if (due && m_uiLocalConnectionID != 0) {
            SendProbe(NATProbe::kProbe, target.url, now);
            ++target.attempts;
        }
        ++it;
    }
    // The observer is called after the walk and gets copies, so a call back into ProbeURL cannot
    // change the list in mid-loop. Both locks are still held.
    if (m_pObserver) {
        if (!plain.empty())
            m_pObserver->OnURLs(plain);
        if (!secure.empty() && m_pSenderHook)
            m_pObserver->OnSecureURLs(secure, m_pSenderHook->GetURL());
    }
}

bool StationURLSet::Add(const StationURL& url)
{
    std::uint32_t id = url.GetGXCID();
    // The first non-zero id fixes the set's id, and URLs without one are let in regardless. Of the
    // ids 0, 7, 0, 9 only the 9 is refused.
    if (id != 0) {
        if (m_uiConnectionID == 0)
            m_uiConnectionID = id;
        else if (id != m_uiConnectionID)
            return false;
    }
    m_list.push_back(url);
    return true;
}

void StationURLSet::FromList(const StationURLList& list)
{
    m_list.clear();
    m_uiConnectionID = 0;
    m_best = StationURL(nullptr);
    m_uiBestRoundTrip = 0xFFFFFFFFu;
    for (const StationURL& url : list)
        Add(url);
}

void StationURLSet::PickFastest(NATTraversalEngine& engine)
{
    for (const StationURL& url : m_list) {
        std::int32_t roundTrip = engine.GetRoundTrip(url);
        // Skips unknown round trips, and on a tie keeps the earlier URL. The best so far is not
        // reset here but in FromList, so a second call replaces it only with a shorter one.
        if (roundTrip < 0 || static_cast<std::uint32_t>(roundTrip) >= m_uiBestRoundTrip)
            continue;
        m_uiBestRoundTrip = static_cast<std::uint32_t>(roundTrip);
        StationURL answering(nullptr);
        // Prefers the URL with the port the peer answered from, as that one is known to reach it.
        m_best = engine.GetAnsweringURL(url, &answering) ? answering : url;
    }
}

Network* Network::GetInstance()
{
    return static_cast<Network*>(InstanceTable::GetEntry(InstanceTable::KindNetwork));
}

Network* Network::AcquireInstance()
{
    // Lookup and creation happen under one lock, so two threads cannot each make a Network.
    ScopedCS guard(Core::GetProcessCoreLock());
    Network* network = GetInstance();
    if (network) {
        network->AcquireRef();
        return network;
    }
    network = new Network;
    if (network)
        InstanceTable::SetEntry(network, InstanceTable::KindNetwork);
    return network;
}

void Network::ReleaseInstance()
{
    Network* network;
    {
        ScopedCS guard(Core::GetProcessCoreLock());
        network = GetInstance();
        if (!network)
            return;
        if (network->GetRefCount() > 1) {
            network->ReleaseRef();
            return;
        }
        // The entry is cleared before the lock is let go, so AcquireInstance cannot hand out an
        // object that is about to be destroyed.
        InstanceTable::ClearEntry(InstanceTable::KindNetwork);
    }
    // The last reference: the transport thread ends outside the lock.
    network->ReleaseRef();
}

Network::Network() : m_pCore(Core::AcquireInstance())
{
    m_pTransport = new UDPTransport;
    if (m_pTransport) {
        // The transport learns its owner before it starts.
        m_pTransport->SetNetwork(this);
        m_pTransport->Start();
    }
    m_pEngine = new (std::nothrow) NATTraversalEngine(m_pTransport);
    if (ProcessSettings().lzoCompression) {
        StreamSettings::GetSettings(3).SetPayloadTransform(&m_compression);
        StreamSettings::GetSettings(2).SetPayloadTransform(&m_compression);
    }
}

Network::~Network()
{
    // The stream settings may hold a pointer to this object's member, so it is withdrawn before
    // the teardown begins.
    StreamSettings::GetSettings(3).ClearPayloadTransform(&m_compression);
    StreamSettings::GetSettings(2).ClearPayloadTransform(&m_compression);
    // The engine keeps a plain pointer to the transport and a stream built on it, so it goes
    // first.
    delete m_pEngine;
    if (m_pTransport) {
        m_pTransport->SetNetwork(nullptr);
        m_pTransport->ReleaseRef();
    }
    if (m_pCore)
        Core::ReleaseInstance();
}

void Network::AddLocalURL(const StationURL& url)
{
    ScopedCS guard(m_csURLs);
    m_lLocalURLs.push_back(url);
}

bool Network::RemoveLocalURL(const StationURL& url)
{
    ScopedCS guard(m_csURLs);
    for (auto it = m_lLocalURLs.begin(); it != m_lLocalURLs.end(); ++it) {
        if (it->IsEqual(url)) {
            m_lLocalURLs.erase(it);
            return true;
        }
    }
    return false;
}

void Network::GetLocalURLs(StationURLList& list)
{
    ScopedCS guard(m_csURLs);
    list = m_lLocalURLs;
}

void Network::SortPeerURLs(StationURLList& peerURLs)
{
    ScopedCS guard(m_csURLs);
    std::size_t external = 0;
    bool matched = false;
    for (const StationURL& peer : peerURLs) {
        if (!isExternal(peer))
            continue;
        ++external;
        char address[StationURL::kValueSize];
        if (!peer.GetAddress(address, sizeof address).IsSuccess())
            continue;
        for (const StationURL& local : m_lLocalURLs)
            if (isExternal(local) && sameAddress(local, address))
                matched = true;
    }
    // Without external URLs the list stays as it is.
    if (external == 0)
        return;
    StationURLList sorted;
    // Take a peer with private URL A and external URL B. If a local external URL has B's address,
    // the result is A, B; otherwise it is B alone. Order within each group is kept.
    if (matched)
        for (const StationURL& peer : peerURLs)
            if (!isExternal(peer))
                sorted.push_back(peer);
    for (const StationURL& peer : peerURLs)
        if (isExternal(peer))
            sorted.push_back(peer);
    peerURLs = sorted;
}

void Network::RegisterProbeService(ProbeService* service)
{
    ScopedCS guard(m_cs);
    if (service)
        m_lProbeServices.push_back(service);
}

bool Network::UnregisterProbeService(ProbeService* service)
{
    ScopedCS guard(m_cs);
    for (auto it = m_lProbeServices.begin(); it != m_lProbeServices.end(); ++it) {
        if (*it == service) {
            m_lProbeServices.erase(it);
            return true;
        }
    }
    return false;
}

bool Network::TestConnectivity(CallContext* call, const StationURLList& urls, std::int32_t timeoutMs)
{
    ProbeService* service = nullptr;
    {
        ScopedCS guard(m_cs);
        // The pointer is copied under the lock but called after its release, so the service may
        // use the registration calls itself. The list does not own it: it must outlive a call in
        // progress.
        if (!m_lProbeServices.empty())
            service = m_lProbeServices.front();
    }
    return service && service->TestConnectivity(call, urls, timeoutMs);
}

bool Network::ProbePeers(const std::list<StationURLList>& lists)
{
    for (const StationURLList& list : lists) {
        // Sorting works on a copy, leaving the caller's lists untouched.
        StationURLList sorted = list;
        SortPeerURLs(sorted);
        if (m_pEngine)
            m_pEngine->ProbeURLs(sorted);
    }
    // True means that the lists were gone through, not that targets were added: without an
    // observer the engine takes none.
    return true;
}

}  // namespace net
