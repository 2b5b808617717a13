/*
 * Helps stations behind NAT devices reach each other by sending probes, relaying URLs through the
 * back end and waiting for answers. A binding change connects the traversal engine to the relay's
 * adapter, which sends the engine's probes and passes its reported URLs on as calls. Relayed
 * addresses coming the other way are probed through the same engine. TestConnectivity starts the
 * probes and queues a polling job that ends the call, and ResolveURLs waits on such a call to sort
 * its URLs by whether they answered. The engine holds a pointer into the relay, so Detach must run
 * before the relay is released.
 */
#include "net/services/connectivity/connectivity_tester.h"

#include "net/objdup/connections/connection_manager.h"
#include "net/runtime/core.h"
#include "net/runtime/job.h"
#include "net/runtime/scheduler.h"
#include "net/services/common/codes.h"
#include "net/services/common/pending_calls.h"
#include "net/services/common/wire.h"
#include "net/services/login/credentials.h"
#include "net/transport/end_point.h"
#include "net/runtime/inet_address.h"
#include "net/transport/packet.h"
#include "net/transport/udp_transport.h"

namespace net {

namespace {

constexpr std::uint32_t kProbePollMs = 50;

// Polls the engine until the probes are answered or the deadline passes. It keeps the call's id
// instead of a pointer, so a caller may release its call early; the next run then finds no call
// and the job finishes. A negative timeout means no deadline, and m_tDeadline is then not
// consulted.
class JobWaitForProbes : public Job {
public:
    JobWaitForProbes(std::uint32_t callID, NATTraversalEngine* engine, const StationURLList& urls,
                     std::int32_t timeoutMs)
        : Job("JobWaitForProbes"), m_uiCallID(callID), m_pEngine(engine), m_urls(urls),
          m_bHasDeadline(timeoutMs >= 0),
          m_tDeadline(Time::GetTime() + static_cast<std::uint64_t>(timeoutMs >= 0 ? timeoutMs : 0))
    {
    }

    void Execute() override
    {
        CoreLock lock;
        CallContext* call = FindPendingCall(m_uiCallID);
        if (!call || call->GetState() != CallContext::CallInProgress) {
            Complete();
            return;
        }
        // Answers are told apart by the sender's connection id: a URL
        // without one cannot be settled and is not waited for.
        bool settled = m_pEngine != nullptr;
        // A negative round trip counts as no answer yet, and one such URL keeps the job waiting.
        // An empty list settles on the first run if there is an engine; without an engine nothing
        // settles, and the call can only time out or be ended elsewhere.
        for (const StationURL& url : m_urls)
            if (m_pEngine && url.GetGXCID() != 0 && m_pEngine->GetRoundTrip(url) < 0)
                settled = false;
        if (settled) {
            call->SignalSuccess();
            Complete();
            return;
        }
        // The deadline is checked only when the job runs, so a failure may come up to a poll
        // interval late, or later if the scheduler is busy. With a timeout of 120 ms and runs at
        // about 0, 50, 100 and 150 ms, the call fails at the last one.
        if (!m_bHasDeadline || m_tDeadline >= Time::GetTime()) {
            SetDelayed(kProbePollMs);
            return;
        }
        call->SetStateToCallFailure(Result(BackEndCode::kWaitTimeout));
        Complete();
    }

private:
    std::uint32_t m_uiCallID;
    NATTraversalEngine* m_pEngine;
    StationURLList m_urls;
    bool m_bHasDeadline;
    TimeValue m_tDeadline;
};

}  // namespace

// The prefix is left untouched; the result only tells whether there is a transport and the URL
// yields an address to send to.
bool NATRelayAdapter::GetPrefix(const StationURL& url, Buffer&)
{
    InetAddress address;
    Network* network = Network::GetInstance();
    return network && network->GetTransport() && url.GetInetAddress(&address);
}

bool NATRelayAdapter::Send(const StationURL& url, Buffer& datagram)
{
    InetAddress address;
    Network* network = Network::GetInstance();
    if (!network || !url.GetInetAddress(&address))
        return false;
    // The transport may be null here, which SendProbe answers with false.
    return NATEchoStream::SendProbe(address, network->GetTransport(), &datagram);
}

void NATRelayAdapter::OnURLs(const StationURLList& urls)
{
    m_pProtocol->CallRelayURLs(urls);
}

void NATRelayAdapter::OnSecureURLs(const StationURLList& urls, const StationURL& senderURL)
{
    m_pProtocol->CallRelayURLsAndURL(urls, senderURL);
}

void NATRelayAdapter::OnRelayedURL(const StationURL& url)
{
    Network* network = Network::GetInstance();
    if (NATTraversalEngine* engine = network ? network->GetNATTraversalEngine() : nullptr)
        engine->ProbeURL(url);
}

NATTraversalRelayProtocol::NATTraversalRelayProtocol() : m_adapter(this)
{
    SetProtocolID(kProtocolID);
}

NATTraversalRelayProtocol::~NATTraversalRelayProtocol()
{
    if (m_pClient)
        m_pClient->ReleaseRef();
}

void NATTraversalRelayProtocol::OnRelayedURL(const StationURL& url)
{
    m_adapter.OnRelayedURL(url);
}

void NATTraversalRelayProtocol::DispatchCall(Message& request, Message& result, bool& responseWanted, EndPoint*)
{
    // Parameters are read in full before a handler is called, so a handler does not see a
    // half-read list. An unknown method sets an outcome but asks for no response, whereas bad
    // parameters do ask for one.
    std::uint32_t method = ExtractMethodID(request);
    StationURLList urls;
    StationURL url(nullptr);
    bool ok;
    switch (method) {
    case 1:
        ok = wire::ExtractURLList(request, &urls);
        if (ok)
            OnURLList(urls);
        break;
    case 2:
        ok = request.ExtractStationURL(&url);
        if (ok)
            OnRelayedURL(url);
        break;
    case 3:
        ok = wire::ExtractURLList(request, &urls) && request.ExtractStationURL(&url);
        if (ok)
            OnURLListAndURL(urls, url);
        break;
    default:
        SetCallOutcome(Result(BackEndCode::kUnknownMethod));
        responseWanted = false;
        return;
    }
    if (!ok) {
        SetCallOutcome(Result(BackEndCode::kInvalidParameters));
        responseWanted = true;
        return;
    }
    // A successful response carries nothing but the method id with the response bit set; if that
    // cannot be written, no response is asked for.
    responseWanted = AddMethodID(result, ServiceProtocol::kResponseBit | method);
}

void NATTraversalRelayProtocol::CreateClient()
{
    if (!m_pClient)
        m_pClient = new NATRelayClientProtocol;
}

void NATTraversalRelayProtocol::DestroyClient()
{
    if (m_pClient)
        m_pClient->ReleaseRef();
    m_pClient = nullptr;
}

bool NATTraversalRelayProtocol::Send(ProtocolCallContext* call, std::uint32_t method,
                                     const ServiceProtocol::Writer& write)
{
    // The context releases itself when the call ends; one that never
    // started is let go here.
    call->SetFlag(CallContext::ReleaseOnCompletion);
    // Call may finish the context at once, and the completion flag then drops the original
    // reference. This extra one keeps the object alive for the GetState check below. A context
    // still Available never started, so completion will not release it and both references are
    // dropped here.
    call->AcquireRef();
    bool sent = m_pClient->Call(call, method, write);
    if (call->GetState() == CallContext::Available)
        call->ReleaseRef();
    call->ReleaseRef();
    return sent;
}

bool NATTraversalRelayProtocol::CallRelayURLs(const StationURLList& urls)
{
    // Send uses m_pClient unchecked, so the test belongs here, before a context is created that
    // nobody would release.
    if (!m_pClient)
        return false;
    auto* call = new ProtocolCallContext;
    if (!call)
        return false;
    return Send(call, RelayURLs, [&](Message& m) { return m.AppendURLList(urls); });
}

bool NATTraversalRelayProtocol::CallRelayURLsAndURL(const StationURLList& urls, const StationURL& url)
{
    if (!m_pClient)
        return false;
    auto* call = new ProtocolCallContext;
    if (!call)
        return false;
    return Send(call, RelayURLsAndURL, [&](Message& m) { return m.AppendURLList(urls) && m.AppendStationURL(url); });
}

GXConnectivityTester::GXConnectivityTester()
    : ServiceClient(KindConnectivityTester), m_pRelay(new NATTraversalRelayProtocol)
{
    Network* network = Network::GetInstance();
    m_pEngine = network ? network->GetNATTraversalEngine() : nullptr;
}

GXConnectivityTester::~GXConnectivityTester()
{
    // The order matters: the engine must let go of the adapter, which lives inside m_pRelay, and
    // both protocols must be unregistered before their references are released.
    Detach();
    if (Network* network = Network::GetInstance(); network && m_bProbeServiceRegistered)
        network->UnregisterProbeService(this);
    if (NATRelayClientProtocol* client = m_pRelay->GetClient())
        UnregisterProtocol(client);
    UnregisterAllProtocols();
    m_pRelay->DestroyClient();
    m_pRelay->ReleaseRef();
}

void GXConnectivityTester::Detach()
{
    // Undoes what OnBindingChanged set up, and the flags make repeated calls harmless. The sender
    // hook is cleared even when not observing, because it is set before Attach is tried and stays
    // set if Attach fails. The probe service is not touched here; it stays registered until
    // destruction.
    if (m_pEngine) {
        if (m_bObserving) {
            m_pEngine->Detach();
            m_pEngine->SetLocalConnectionID(0);
            JobConnectEndPoint::SetNATByConnectionID(false);
        }
        m_pEngine->SetSenderHook(nullptr);
    }
    m_bObserving = false;
    Network* network = Network::GetInstance();
    if (network && m_bResolving)
        network->GetResolver().UnregisterResolver();
    m_bResolving = false;
}

const StationURL& GXConnectivityTester::GetOwnURL() const
{
    return m_pRelay->GetAdapter().GetURL();
}

bool GXConnectivityTester::IsBound()
{
    if (!IsRegistered())
        return false;
    EndPoint* endPoint = GetEndPointFor(m_pRelay);
    return endPoint && endPoint->IsConnected();
}

void GXConnectivityTester::OnBindingChanged()
{
    ServiceClient::OnBindingChanged();
    EndPoint* endPoint = GetEndPointFor(m_pRelay);
    StationURL& own = m_pRelay->GetAdapter().GetURL();
    // Cleared first, so that losing the end point also removes the old address. With an end point,
    // the URL is rebuilt as a "udp" one from the peer's address and port.
    own = StationURL(nullptr);
    if (endPoint) {
        char address[StationURL::kValueSize];
        const StationURL& peer = endPoint->GetPeerURL();
        StationURL url("udp:/");
        if (peer.GetAddress(address, sizeof address).IsSuccess())
            url.SetAddress(address);
        url.SetPortNumber(peer.GetPortNumber());
        own = url;
    }
    Network* network = Network::GetInstance();
    if (!endPoint) {
        Detach();
        return;
    }
    // This can run many times for one binding. The flags keep Attach and the registrations below
    // from being repeated once they have succeeded, while the connection id is passed on again
    // each time, so a changed one reaches the engine.
    if (m_pEngine) {
        m_pEngine->SetSenderHook(&m_pRelay->GetAdapter());
        // Probes carry the connection id the back end gave this station.
        if (!m_bObserving)
            m_bObserving = m_pEngine->Attach(&m_pRelay->GetAdapter());
        // While the back end relays for this station, a peer it knows by
        // connection id is probed before it is dialled, whatever its URL's
        // type says: the relay has that peer probe back.
        if (m_bObserving && GetCredentials() && GetCredentials()->m_uiConnectionID) {
            m_pEngine->SetLocalConnectionID(GetCredentials()->m_uiConnectionID);
            JobConnectEndPoint::SetNATByConnectionID(true);
        }
    }
    if (network && !m_bResolving)
        m_bResolving = network->GetResolver().RegisterResolver(this);
    if (network && !m_bProbeServiceRegistered) {
        network->RegisterProbeService(this);
        m_bProbeServiceRegistered = true;
    }
}

bool GXConnectivityTester::RegisterProtocols()
{
    // The client half must exist before it can be registered. Both halves use protocol 3: one
    // makes the calls, the other serves incoming ones. The result reports whether m_pRelay itself
    // made it into the list.
    m_pRelay->SetProtocolID(NATTraversalRelayProtocol::kProtocolID);
    m_pRelay->CreateClient();
    RegisterProtocol(m_pRelay->GetClient());
    RegisterProtocol(m_pRelay);
    for (Protocol* protocol : GetProtocols())
        if (protocol == m_pRelay)
            return true;
    return false;
}

bool GXConnectivityTester::TestConnectivity(CallContext* call, const StationURLList& urls, std::int32_t timeoutMs)
{
    // Execute takes the same lock, so the job cannot look at the answers before the probes are
    // started and it is queued.
    CoreLock lock;
    Scheduler* scheduler = Scheduler::GetCurrent();
    if (!call || !scheduler || !call->Start())
        return false;
    // The engine reports the new targets to the adapter, which asks the
    // back end to have those stations probe this one.
    if (m_pEngine)
        for (const StationURL& url : urls)
            m_pEngine->ProbeURL(url);
    Job* job = new JobWaitForProbes(call->GetCallID(), m_pEngine, urls, timeoutMs);
    // Once the call has started, problems are reported through its state and the return is true.
    // False means that no wait was set up.
    if (!job) {
        call->SetStateToCallFailure(Result(BackEndCode::kUnknownOutcome));
        return true;
    }
    scheduler->Queue(job);
    return true;
}

bool GXConnectivityTester::ResolveURLs(const void* key, StationURLList& list, std::uint32_t timeoutMs)
{
    const auto* urls = static_cast<const StationURLList*>(key);
    if (!urls)
        return false;
    auto* call = new CallContext;
    // Clearing the top bit keeps the timeout passed to TestConnectivity from turning negative,
    // which would mean no deadline. The wait is two poll intervals longer than the job's deadline,
    // so that the job can normally end the call first: 1000 ms for the job gives a wait of 1100
    // ms.
    if (TestConnectivity(call, *urls, static_cast<std::int32_t>(timeoutMs & 0x7FFFFFFF)))
        call->Wait(static_cast<std::int32_t>((timeoutMs & 0x7FFFFFFF) + kProbePollMs * 2));
    call->ReleaseRef();  // a wait still going ends with its caller gone
    // The call's outcome is not consulted: each URL is judged by its own mapping, so answers that
    // came before a timeout still count. If only B of A, B, C answered, the result is B's mapped
    // URL, then A and C.
    StationURLList answered;
    StationURLList silent;
    for (const StationURL& url : *urls) {
        StationURL mapped(nullptr);
        if (m_pEngine && url.GetGXCID() != 0 && m_pEngine->GetMappedURL(url, &mapped))
            answered.push_back(mapped);
        else
            silent.push_back(url);
    }
    // The list is written only after the key's URLs have been read, so both may be the same
    // object.
    list = answered;
    list.insert(list.end(), silent.begin(), silent.end());
    return true;
}

bool NATEchoStream::SendProbe(const InetAddress& destination, UDPTransport* transport, Buffer* payload)
{
    if (!transport)
        return false;
    auto* packet = new PacketOut(PacketUser, 0);
    if (!packet)
        return false;
    if (payload)
        packet->SetPayload(payload);
    packet->SetAddress(destination);
    // The same port byte serves as source and destination: 0x71 holds stream type 7 in its high
    // half and id 1 in its low half. The packet is released whether or not it was sent.
    bool sent = transport->SendPacketWithPortBytes(transport->GetPrimaryPort(), kPortByte, kPortByte, packet);
    packet->ReleaseRef();
    return sent;
}

}  // namespace net
