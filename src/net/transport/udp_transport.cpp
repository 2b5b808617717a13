/*
 * Moves datagrams between the UDP sockets and the registered streams. A received packet goes from
 * a socket into m_incoming and through ProcessReceived to the stream its destination byte names; a
 * sent one waits in m_outgoing until ServiceOutgoing finds the socket of its local port.
 * ThreadBody or ServicePass drives these steps in passes. The core lock guards the port and stream
 * maps and must allow re-entry, since methods that hold it call others that take it. Delivery runs
 * stream code that may close a port, so sockets are looked up again after it.
 */
#include "net/transport/udp_transport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "net/runtime/clock.h"
#include "net/runtime/core.h"
#include "net/runtime/globals.h"
#include "net/runtime/log.h"
#include "net/runtime/scheduler.h"
#include "net/transport/network.h"
#include "platform/win32/timers.h"

namespace net {

namespace {

// Holds a plain pointer to the transport, which is valid for the whole run because the destructor
// waits for a launched thread to end before it tears anything down.
class TransportThread : public ObjectThreadRoot {
public:
    explicit TransportThread(UDPTransport* transport) : ObjectThreadRoot("Transport Thread"), m_pTransport(transport) {}
    void Run() override { m_pTransport->ThreadBody(); }

private:
    UDPTransport* m_pTransport;
};

class TransportJob : public Job {
public:
    explicit TransportJob(UDPTransport* transport) : Job("UDPTransport::TransportJob"), m_pTransport(transport) {}
    void Execute() override
    {
        if (m_pTransport)
            m_pTransport->ServicePass();
    }
    // After this, an Execute that still comes from the scheduler does nothing instead of reaching
    // a destroyed transport.
    void Detach() { m_pTransport = nullptr; }

private:
    UDPTransport* m_pTransport;
};

}  // namespace

// The core may be null: Start then creates no job, and the destructor skips the scheduler and the
// release of the instance.
UDPTransport::UDPTransport()
    : m_uiInstanceContext(InstanceTable::GetCurrentContext()), m_pCore(Core::AcquireInstance())
{
}

// The order matters: the loop is stopped first, so that nothing services sockets or streams while
// they go. Ports close before Windows Sockets stops, and the core is released last because the
// steps above still use its scheduler and lock.
UDPTransport::~UDPTransport()
{
    // Set before the wake, since the idle thread tests this flag when it is woken and would
    // otherwise go back to sleep.
    m_bStopRequested.store(true);
    WakeIdleThread();
    if (m_pThread) {
        if (m_pThread->IsLaunched())
            m_pThread->WaitForEnd(-1);
        m_pThread->ReleaseRef();
        m_pThread = nullptr;
    }
    if (m_pJob) {
        static_cast<TransportJob*>(m_pJob)->Detach();
        if (m_pCore)
            m_pCore->GetScheduler().RemovePeriodicJob(m_pJob);
        m_pJob->ReleaseRef();
        m_pJob = nullptr;
    }
    CloseAllPorts();
    {
        CoreLock lock;
        // Only the table is emptied; the streams themselves are not deleted here.
        m_mapStreams.clear();
    }
    m_outgoing.Clear();
    m_incoming.Clear();
    if (m_bWinsockStarted)
        StopWinsock();
    if (m_pCore)
        Core::ReleaseInstance();
}

void UDPTransport::SetNetwork(Network* network)
{
    CoreLock lock;
    m_pNetwork = network;
}

// May be called again: a step already done is skipped. A thread that fails to launch is released
// and its pointer cleared, so a later call tries again.
Result UDPTransport::Start()
{
    if (!m_bWinsockStarted) {
        if (!StartWinsock())
            return Result(0x8001000C);
        m_bWinsockStarted = true;
    }
    if (!IsSingleThreadMode()) {
        if (!m_pThread) {
            m_pThread = new TransportThread(this);
            if (m_pThread && !m_pThread->Launch()) {
                m_pThread->ReleaseRef();
                m_pThread = nullptr;
            }
        }
    } else if (!m_pJob && m_pCore) {
        m_pJob = new TransportJob(this);
        if (m_pJob) {
            // This reference belongs to the transport and keeps m_pJob valid until the destructor
            // has removed the job from the scheduler and released it.
            m_pJob->AcquireRef();
            m_pCore->GetScheduler().AddPeriodicJob(m_pJob);
        }
    }
    return Result(ResultCode::kSuccess);
}

bool UDPTransport::RegisterStream(TransportStream* stream, std::uint8_t streamType, std::uint8_t streamId,
                                  std::uint8_t* chosenId)
{
    CoreLock lock;
    // With both values at 15 at most, the port byte fits eight bits: 15 * 16 + 15 = 255.
    if (!stream || streamType > 15 || streamId > kMaxStreamID)
        return false;
    if (streamId == 0) {
        // Ids are tried from 15 down to 1. For type 3 with id 15 taken, byte 63 is found in use
        // and byte 62 is free, so id 14 is chosen. Id 0 is never handed out, as it stands for
        // "choose one".
        for (std::uint8_t id = kMaxStreamID; id >= 1; --id) {
            if (!m_mapStreams.count(static_cast<std::uint8_t>(streamType * 16 + id))) {
                streamId = id;
                break;
            }
        }
        if (streamId == 0) {
            TraceLog::GetInstance().Trace(
                LogError,
                "There are no more streams available.  The limit of 16 streams per process has been reached");
            return false;
        }
    }
    std::uint8_t portByte = static_cast<std::uint8_t>(streamType * 16 + streamId);
    if (m_mapStreams.count(portByte))
        return false;
    m_mapStreams[portByte] = stream;
    if (chosenId)
        *chosenId = streamId;
    return true;
}

bool UDPTransport::UnregisterStream(std::uint8_t streamType, std::uint8_t streamId)
{
    CoreLock lock;
    return m_mapStreams.erase(static_cast<std::uint8_t>(streamType * 16 + streamId)) != 0;
}

std::uint32_t UDPTransport::GetStreamCount()
{
    CoreLock lock;
    return static_cast<std::uint32_t>(m_mapStreams.size());
}

namespace {

// The registered PRUDP streams of a type (a port byte's high four bits).
std::vector<PRUDPStream*> streamsOfType(const std::map<std::uint8_t, TransportStream*>& streams, std::uint8_t type)
{
    std::vector<PRUDPStream*> found;
    for (const auto& entry : streams)
        if ((entry.first >> 4) == type)
            if (auto* stream = dynamic_cast<PRUDPStream*>(entry.second))
                found.push_back(stream);
    return found;
}

}  // namespace

// Each field is the largest over the streams of the type, so the two values may come from
// different streams. With no such stream, the default Hearing is returned.
PRUDPStream::Hearing UDPTransport::GetHearing(std::uint8_t streamType)
{
    CoreLock lock;
    PRUDPStream::Hearing all;
    for (PRUDPStream* stream : streamsOfType(m_mapStreams, streamType)) {
        const PRUDPStream::Hearing hearing = stream->GetHearing();
        all.lastReceive = std::max(all.lastReceive, hearing.lastReceive);
        all.roundTripTimeout = std::max(all.roundTripTimeout, hearing.roundTripTimeout);
    }
    return all;
}

std::size_t UDPTransport::FaultConnections(std::uint8_t streamType, std::uint32_t reason)
{
    CoreLock lock;
    std::size_t faulted = 0;
    // streamsOfType has copied the pointers beforehand, so the map is not being walked while end
    // points are faulted.
    for (PRUDPStream* stream : streamsOfType(m_mapStreams, streamType))
        faulted += stream->FaultEndPoints(reason);
    return faulted;
}

// The caller holds the core lock. The pointer is good only until ClosePort deletes the socket, so
// it must not be kept across a call that can run stream code.
QueuingSocket* UDPTransport::FindSocket(std::uint16_t port)
{
    auto it = m_mapSockets.find(port);
    return it == m_mapSockets.end() ? nullptr : it->second;
}

// Adds or removes one URL for each usable interface, all with the same port. Does nothing until a
// network is set; an interface whose address cannot be read is passed over.
void UDPTransport::ForEachInterfaceURL(std::uint16_t port, bool add)
{
    if (!m_pNetwork)
        return;
    std::uint32_t count = GetInterfaceCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        NetworkInterface entry;
        if (!GetInterfaceAddress(i, &entry))
            continue;
        char dotted[32];
        InetAddress(entry.address, port).GetDottedAddress(dotted, sizeof dotted);
        StationURL url;
        url.SetAddress(dotted);
        url.SetPortNumber(port);
        if (add)
            m_pNetwork->AddLocalURL(url);
        else
            m_pNetwork->RemoveLocalURL(url);
    }
}

bool UDPTransport::OpenPort(std::uint16_t port, std::uint16_t* openedPort, bool registerLocalURLs,
                            std::uint32_t socketKind)
{
    CoreLock lock;
    if (openedPort)
        *openedPort = 0;
    // The map is sorted by port, so the first match is the lowest. With no match port stays 0, and
    // the bind below picks a free one.
    if (port == 0)
        for (const auto& [open, socket] : m_mapSockets)
            if (socket->GetKind() == socketKind) {
                port = open;
                break;
            }
    // A named port is shared whatever the kind of its socket. Sharing only raises the use count:
    // no URLs are added and the primary port stays as it was.
    if (QueuingSocket* existing = FindSocket(port)) {
        existing->IncrementUseCount();
        if (openedPort)
            *openedPort = existing->GetPort();
        return true;
    }
    QueuingSocket* socket = new QueuingSocket(m_notifier, socketKind, this);
    std::uint16_t bound = 0;
    // The steps run in this order and stop at the first failure, which leaves the map untouched
    // and openedPort at 0. bound receives the real port, which is what the map is keyed by when 0
    // was asked for.
    if (!socket || !socket->IsUsable() || !socket->Create(true) || !socket->Bind(InetAddress(m_uiBindAddress, port), &bound)) {
        delete socket;
        return false;
    }
    socket->PostReceive(m_uiReceiveBufferSize);
    m_mapSockets[bound] = socket;
    // This atomic copy of the map's size lets the loops test for sockets without the core lock. It
    // is stored before the wake, because the idle thread's wait tests it.
    m_uiSocketCount.store(static_cast<std::uint32_t>(m_mapSockets.size()));
    WakeIdleThread();
    if (registerLocalURLs) {
        ForEachInterfaceURL(bound, true);
        m_uiPrimaryPort.store(bound);
    }
    if (openedPort)
        *openedPort = bound;
    return true;
}

bool UDPTransport::CloseAllPorts()
{
    CoreLock lock;
    // ClosePort on a shared socket only lowers its use count, so the same port comes round until
    // it is really closed: a use count of 3 takes three calls.
    while (!m_mapSockets.empty())
        if (!ClosePort(m_mapSockets.begin()->first))
            return false;
    return true;
}

bool UDPTransport::ClosePort(std::uint16_t port)
{
    CoreLock lock;
    QueuingSocket* socket = FindSocket(port);
    if (!socket)
        return false;
    if (socket->GetUseCount() > 1) {
        socket->DecrementUseCount();
        return true;
    }
    // Taken out of the map before the delete, so that no lookup can return a dead socket.
    m_mapSockets.erase(port);
    m_uiSocketCount.store(static_cast<std::uint32_t>(m_mapSockets.size()));
    // Nothing may go out from a port that is gone; the next user opens one.
    std::uint16_t primary = port;
    // Writes 0 only if the closed port is the primary one: with 5000 as primary, closing 5001
    // leaves 5000 in place.
    m_uiPrimaryPort.compare_exchange_strong(primary, 0);
    delete socket;
    ForEachInterfaceURL(port, false);
    return true;
}

std::uint32_t UDPTransport::GetPortCount()
{
    CoreLock lock;
    return static_cast<std::uint32_t>(m_mapSockets.size());
}

Result UDPTransport::CreatePacketForURL(const StationURL& url, Buffer* payload)
{
    InetAddress to;
    if (url.GetURLType() != StationURL::TypeUDP || !url.GetInetAddress(&to))
        return Result(URLCode::kMalformed);
    if (!payload)
        return Result(URLCode::kNullArgument);
    PacketOut* packet = new PacketOut(PacketRaw, 0);
    if (!packet)
        return Result(ResultCode::kInsufficientMemory);
    packet->SetPayload(payload);
    packet->SetAddress(to);
    // Without a primary port this is 0, and ServiceOutgoing drops the packet when it finds no
    // socket for it.
    packet->SetLocalPort(m_uiPrimaryPort.load());
    bool queued = m_outgoing.Add(packet);
    // The creator's reference is given back whether or not the queue took the packet.
    packet->ReleaseRef();
    return Result(queued ? ResultCode::kSuccess : ResultCode::kInsufficientMemory);
}

// Both port bytes get the same stream type, and only the low four bits of the ids count. Type 2
// with source 15 and destination 1 gives bytes 47 and 33.
bool UDPTransport::SendPacket(std::uint16_t port, std::uint8_t streamType, std::uint8_t sourceId,
                              std::uint8_t destinationId, Packet* packet)
{
    return SendPacketWithPortBytes(port, static_cast<std::uint8_t>(streamType * 16 + (sourceId & 0x0F)),
                                   static_cast<std::uint8_t>(streamType * 16 + (destinationId & 0x0F)), packet);
}

// True means queued, not sent. The packet is fully stamped before it enters the queue, since it
// may leave within this very call. While ProcessReceived holds sends, it stays queued so that
// answers go out in batches.
bool UDPTransport::SendPacketWithPortBytes(std::uint16_t port, std::uint8_t source, std::uint8_t destination,
                                           Packet* packet)
{
    if (!packet)
        return false;
    CoreLock lock;
    packet->SetTime(Time::GetTime());
    packet->SetSource(source);
    packet->SetDestination(destination);
    packet->SetLocalPort(port);
    if (!m_outgoing.Add(packet))
        return false;
    if (GetSendImmediately() && !m_bHoldSends)
        ServiceOutgoing();
    return true;
}

std::uint32_t UDPTransport::GetInterfaceCount()
{
    return m_interfaces.GetUsableCount();
}

bool UDPTransport::GetInterfaceAddress(std::uint32_t index, NetworkInterface* out)
{
    return m_interfaces.GetUsable(index, out);
}

SOCKET UDPTransport::GetPrimarySocketHandle()
{
    CoreLock lock;
    QueuingSocket* socket = FindSocket(m_uiPrimaryPort.load());
    return socket ? socket->GetHandle() : 0;
}

// Sends until the queue is empty or a socket cannot take more. Packets left behind go with a later
// call, such as the one ServiceSockets makes once a send has finished.
void UDPTransport::ServiceOutgoing()
{
    CoreLock lock;
    bool emulate = GetOutgoingEmulation().enabled.load() != 0;
    // Datagrams a full socket left waiting go before anything new.
    std::uint32_t datagramLimit = GetDatagramSize();
    for (auto& entry : m_mapSockets) {
        QueuingSocket* socket = entry.second;
        while (socket->HasBacklog()) {
            if (socket->SendBatch(m_outgoing, datagramLimit))
                continue;
            if (!socket->IsSendBusy() || !socket->IsSendDone())
                break;
            socket->FinishSend();
        }
    }
    // AcquireHead leaves the packet in the queue and adds a reference, which keeps it valid while
    // its port is read. Each branch that continues must take something off the queue, or the loop
    // would meet the same head for ever.
    while (Packet* head = m_outgoing.AcquireHead()) {
        QueuingSocket* socket = FindSocket(head->GetLocalPort());
        // The port was closed after the packet was queued, or never opened: the packet is dropped
        // so that it does not block those behind it.
        if (!socket) {
            m_outgoing.Remove(head);
            head->ReleaseRef();
            continue;
        }
        head->ReleaseRef();
        if (emulate) {
            socket->EmulateHead(m_outgoing);
            continue;
        }
        if (socket->SendBatch(m_outgoing, datagramLimit))
            continue;
        // A send that completed at once is finished here, so the next packet
        // leaves in the same pass instead of waiting for the thread to see
        // the completion.
        if (!socket->IsSendBusy() || !socket->IsSendDone())
            break;
        socket->FinishSend();
    }
    if (emulate)
        for (auto& entry : m_mapSockets)
            while (entry.second->SendDue())
                if (entry.second->IsSendBusy() && entry.second->IsSendDone())
                    entry.second->FinishSend();
}

// Works only inside a hold and leaves the hold in force, so answers queued after this call are
// batched again.
void UDPTransport::FlushHeldSends()
{
    CoreLock lock;
    if (m_bHoldSends && GetSendImmediately() && !m_outgoing.IsEmpty())
        ServiceOutgoing();
}

// A packet for a port byte without a stream is dropped silently. The stream is given the source id
// without its type: source byte 47 arrives as 15.
void UDPTransport::DeliverPacket(Packet* packet)
{
    auto it = m_mapStreams.find(packet->GetDestination());
    if (it == m_mapStreams.end())
        return;
    // This reference passes to the stream when ReceivePacket returns true; when it returns false,
    // it is released here.
    packet->AcquireRef();
    if (!it->second->ReceivePacket(packet->GetLocalPort(), packet->GetSource() & 0x0F, packet))
        packet->ReleaseRef();
}

void UDPTransport::ProcessReceived()
{
    CoreLock lock;
    // The answers to what came leave together after it, in batches.
    bool outer = !m_bHoldSends;
    m_bHoldSends = true;
    while (Packet* packet = m_incoming.AcquireHead()) {
        packet->SetTime(Time::GetTime());
        DeliverPacket(packet);
        // Removal is what moves the loop on, since AcquireHead does not unlink the packet.
        m_incoming.Remove(packet);
        packet->ReleaseRef();
    }
    // Only the call that began the hold ends it and sends; a call made during a hold leaves both
    // to that one.
    if (outer) {
        m_bHoldSends = false;
        ServiceOutgoing();
    }
}

void UDPTransport::ServiceSockets()
{
    CoreLock lock;
    // At most four sockets: each takes two of the notifier's eight slots.
    std::array<std::uint16_t, IOCompletionNotifier::kSlots> ports;
    std::size_t count = 0;
    for (auto& entry : m_mapSockets)
        if (count < ports.size())
            ports[count++] = entry.first;
    bool emulate = GetIncomingEmulation().enabled.load() != 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t port = ports[i];
        // Ports were copied instead of pointers because handling one socket's packets may close
        // another; a port that has gone is skipped.
        QueuingSocket* socket = FindSocket(port);
        if (!socket)
            continue;
        if (emulate) {
            // Everything waiting enters the line at once, up to the pass's
            // bound: one a pass let a busy line's backlog grow in the
            // socket, a delay and a silence the line never had.
            for (std::uint32_t n = 0; n < kMaxReceivesPerPass; ++n) {
                // Read first, because the two calls below change the receive's state.
                // ReceiveEmulated therefore runs once in a pass even when no datagram is waiting.
                const bool waiting = socket->IsReceiveDone();
                socket->ReceiveEmulated(m_incoming);
                socket->PostReceive(m_uiReceiveBufferSize);
                if (!waiting)
                    break;
            }
            ProcessReceived();
        } else {
            // Datagrams already waiting complete the next receive at once;
            // they are taken in this pass, up to a bound that keeps the
            // streams' timers running under a flood. A stream may close the
            // port meanwhile.
            for (std::uint32_t n = 0; n < kMaxReceivesPerPass && socket && socket->IsReceiveDone(); ++n) {
                socket->ReceiveDirect(m_incoming);
                // A receive that completed as it was posted shows a burst:
                // the rest of it comes in batches, whose answers leave
                // together once each is handled. A lone datagram costs no
                // extra call.
                for (std::uint32_t b = 0; n > 0 && b < kMaxReceivesPerPass && socket; ++b) {
                    // Runs from the second receive of the pass on. A batch that comes back less
                    // than full means the burst is used up, and the loop returns to single
                    // receives.
                    int taken = socket->ReceiveBatch(m_incoming, m_uiReceiveBufferSize);
                    ProcessReceived();
                    socket = FindSocket(port);
                    if (taken < QueuingSocket::kBatch)
                        break;
                }
                if (!socket)
                    break;
                // The next receive is posted before the streams see the packet, since they may
                // close the port and delete the socket.
                socket->PostReceive(m_uiReceiveBufferSize);
                ProcessReceived();
                socket = FindSocket(port);
            }
        }
        socket = FindSocket(port);
        if (socket && socket->IsSendDone()) {
            socket->FinishSend();
            // The finished send frees the socket, so packets that stopped at it can go now.
            ServiceOutgoing();
        }
    }
}

void UDPTransport::ServiceStreams()
{
    CoreLock lock;
    // A stream's service may register or unregister streams: each is served
    // only while it is still registered under its port byte.
    struct Entry {
        std::uint8_t port;
        TransportStream* stream;
    };
    // The key is one byte, so the map has at most 256 entries and the copy needs no bound check.
    Entry streams[256];
    std::size_t count = 0;
    for (auto& entry : m_mapStreams)
        streams[count++] = {entry.first, entry.second};
    for (std::size_t i = 0; i < count; ++i) {
        auto it = m_mapStreams.find(streams[i].port);
        if (it != m_mapStreams.end() && it->second == streams[i].stream)
            streams[i].stream->Service();
    }
}

// Passing through the mutex closes a gap: the idle thread may have tested its condition but not
// yet begun to wait, and a notify at that moment would be lost. Call it after storing the value
// the condition reads.
void UDPTransport::WakeIdleThread()
{
    { std::lock_guard<std::mutex> idle(m_idleLock); }
    m_idleWake.notify_all();
}

void UDPTransport::ThreadBody()
{
    const ProcessSettingsRecord& settings = ProcessSettings();
    while (!m_bStopRequested.load()) {
        if (m_uiSocketCount.load() == 0) {
            std::unique_lock<std::mutex> idle(m_idleLock);
            m_idleWake.wait_for(idle, std::chrono::milliseconds(kIdleSleepWithoutSocketMs),
                                [this] { return m_uiSocketCount.load() != 0 || m_bStopRequested.load(); });
            continue;
        }
        // Waits before taking the core lock, so that other threads can work with the transport
        // meanwhile.
        bool signalled = m_notifier.Wait(settings.transportWaitMs);
        if (!signalled && settings.transportIdleSleepMs != 0)
            Sleep(settings.transportIdleSleepMs);
        // Whoever destroys the transport may hold the core lock while it
        // waits for this thread to end (a job that drops the last stream
        // manager): the thread gives up the lock once asked to stop, or the
        // two would wait for each other for ever.
        CriticalSection* core = nullptr;
        if (Scheduler* scheduler = Scheduler::GetCurrent()) {
            core = &scheduler->GetSystemLock();
            if (!core->EnterUnlessStopped(m_bStopRequested))
                break;
        }
        // Sockets are serviced only on a completion or under emulation; the streams are served in
        // each round, so their timers run without traffic.
        if (signalled || IsEmulating())
            ServiceSockets();
        ServiceStreams();
        ProcessReceived();
        ServiceOutgoing();
        m_tLastPass.store(Time::GetTime(), std::memory_order_relaxed);
        if (core)
            core->Leave();
    }
}

// One turn of the periodic job. It must not block, so completions are polled with a zero wait, and
// each is followed by a full round that delivers, answers and serves the streams. Without a socket
// it returns at once and leaves the last pass time as it was.
void UDPTransport::ServicePass()
{
    if (m_uiSocketCount.load() == 0)
        return;
    std::uint64_t start = ReadHighResolutionCounter();
    ProcessReceived();
    ServiceOutgoing();
    ServiceStreams();
    if (IsEmulating()) {
        ServiceSockets();
        ProcessReceived();
        ServiceOutgoing();
        ServiceStreams();
    }
    // The count is tested before Wait, so the notifier is not polled again once the bound is
    // reached.
    for (std::uint32_t n = 0; n < kMaxCompletionsPerPass && m_notifier.Wait(0); ++n) {
        ServiceSockets();
        ProcessReceived();
        ServiceOutgoing();
        ServiceStreams();
    }
    m_tLastPass.store(Time::GetTime(), std::memory_order_relaxed);
    m_puTransportJob.AddSample(CounterToMicroseconds(ReadHighResolutionCounter() - start));
}

}  // namespace net
