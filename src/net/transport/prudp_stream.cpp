/*
 * Runs the PRUDP connections of one stream type over a shared transport. ReceivePacket checks the
 * signature, then answers a SYN, accepts a CONNECT, hands USER payloads to the listener or routes
 * the packet to its end point. End points live in a table keyed by peer address and stream id;
 * leaving it, they move to a retired list while in use or to a removed list, which Service
 * empties. Optional admission limits count accepted connections per address and track those still
 * pending, oldest first. The core lock guards this state and may be taken again by a thread that
 * holds it.
 */
#include "net/transport/prudp_stream.h"

#include <algorithm>
#include <vector>

#include "net/runtime/connection_listener.h"
#include "net/runtime/log.h"
#include "net/runtime/scheduler.h"
#include "net/transport/network.h"
#include "net/transport/udp_transport.h"

namespace net {

namespace {

// Takes no reference; the constructor does that once the transport is chosen.
UDPTransport* transportOrNetworks(UDPTransport* transport)
{
    if (transport)
        return transport;
    Network* network = Network::GetInstance();
    return network ? network->GetTransport() : nullptr;
}

StationURL senderURL(const InetAddress& from, std::uint8_t streamType, std::uint8_t streamId)
{
    char dotted[32];
    from.GetDottedAddress(dotted, sizeof dotted);
    StationURL url;
    url.SetAddress(dotted);
    url.SetPortNumber(from.GetPort());
    url.SetStreamType(streamType);
    url.SetStreamID(streamId);
    return url;
}

}  // namespace

PRUDPStream::PRUDPStream(std::uint8_t streamType, UDPTransport* transport)
    : m_uiStreamType(streamType & 0x0F), m_pTransport(transportOrNetworks(transport))
{
    if (m_pTransport)
        m_pTransport->AcquireRef();
}

PRUDPStream::~PRUDPStream()
{
    // Leaving the transport comes first, so that it no longer hands packets to a stream whose
    // tables are being emptied.
    Stop();
    {
        CoreLock lock;
        // An end point is in just one of the table, the removed list and the retired list, so each
        // is released once. The tables are cleared before the first Close, so whatever a failing
        // connect or disconnect calls back into finds no end point there.
        std::vector<PRUDPEndPoint*> all;
        for (auto& entry : m_mapEndPoints)
            all.push_back(entry.second);
        all.insert(all.end(), m_lRemoved.begin(), m_lRemoved.end());
        all.insert(all.end(), m_lRetired.begin(), m_lRetired.end());
        m_mapEndPoints.clear();
        m_lRemoved.clear();
        m_lRetired.clear();
        m_mapListeners.clear();
        m_mapStations.clear();
        m_mapAccepted.clear();
        m_lPending.clear();
        m_mapPendingByAddress.clear();
        m_mapAcceptedByAddress.clear();
        for (PRUDPEndPoint* endPoint : all) {
            endPoint->Close();
            endPoint->ReleaseRef();
        }
        m_timeoutQueue.Clear();
    }
    if (m_pTransport)
        m_pTransport->ReleaseRef();
}

bool PRUDPStream::Start(std::uint8_t streamId)
{
    CoreLock lock;
    if (m_bStarted)
        return true;
    // The transport gets the address of m_uiStreamID to fill in the id it registered; Stop
    // unregisters under that id.
    if (!m_pTransport || !m_pTransport->RegisterStream(this, m_uiStreamType, streamId, &m_uiStreamID))
        return false;
    m_bStarted = true;
    return true;
}

void PRUDPStream::Stop()
{
    CoreLock lock;
    if (m_bStarted && m_pTransport)
        m_pTransport->UnregisterStream(m_uiStreamType, m_uiStreamID);
    m_bStarted = false;
}

// Compares without regard to case, terminator included: "PRUDP" matches, while "prudps" fails at
// its sixth character. A mismatch or the shared terminator ends the loop, so the index stays
// within both strings.
bool PRUDPStream::IsSchemeSupported(const StationURL& url) const
{
    char scheme[16];
    if (!url.GetScheme(scheme, sizeof scheme).IsSuccess())
        return false;
    const char* expected = "prudp";
    for (std::size_t i = 0;; ++i) {
        char c = scheme[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != expected[i])
            return false;
        if (c == 0)
            return true;
    }
}

// A peer learns its signature only from the answer to its SYN, and USER packets belong to no
// connection, so neither type can be held to one.
bool PRUDPStream::RequiresSignature(std::uint8_t type)
{
    return type != PacketSyn && type != PacketUser;
}

std::uint32_t PRUDPStream::ComputeSignature(const InetAddress& peer)
{
    return m_signatures.ComputeSignature(peer.GetAddress(), peer.GetPort());
}

// Returning true means that the packet's reference has been released here. On a bad signature the
// result is false and the reference is left alone.
bool PRUDPStream::ReceivePacket(std::uint16_t socketPort, std::uint8_t sourceStreamId, Packet* packet)
{
    if (!packet)
        return true;
    CoreLock lock;
    const InetAddress& from = packet->GetAddress();
    std::uint32_t expected = ComputeSignature(from);
    std::uint8_t type = packet->GetType();
    if (packet->GetPacketSignature() != expected && RequiresSignature(type)) {
        TraceLog& trace = TraceLog::GetInstance();
        if (trace.GetThreshold() <= LogWarning) {
            char dotted[32];
            from.GetDottedAddress(dotted, sizeof dotted);
            trace.Trace(LogWarning, "%u: Bad Signature (%u,%u), Packet size %u from %s:%u, Dropped !",
                        unsigned{socketPort}, packet->GetPacketSignature(), expected, packet->GetNominalSize(),
                        dotted, unsigned{from.GetPort()});
        }
        return false;
    }
    // A packet already marked as handled is only released, without reaching an end point or the
    // listener.
    if (!packet->IsHandled()) {
        bool ack = packet->HasFlag(FlagAck);
        if (type == PacketSyn && !ack)
            AnswerSyn(socketPort, sourceStreamId, packet, expected);
        else if (type == PacketConnect && !ack)
            Accept(socketPort, sourceStreamId, packet);
        else if (type == PacketUser)
            DeliverUser(packet);
        else
            Route(sourceStreamId, packet);
    }
    packet->ReleaseRef();
    return true;
}

void PRUDPStream::AnswerSyn(std::uint16_t socketPort, std::uint8_t sourceStreamId, Packet* syn,
                            std::uint32_t signature)
{
    // No state: the answer only hands the peer the signature it must use.
    PacketOut* answer = new PacketOut(PacketSyn, FlagAck);
    if (!answer || !m_pTransport) {
        if (answer)
            answer->ReleaseRef();
        return;
    }
    answer->SetSequenceID(syn->GetSequenceID());
    answer->SetConnectionSignature(signature);
    answer->SetAddress(syn->GetAddress());
    m_pTransport->SendPacket(socketPort, m_uiStreamType, m_uiStreamID, sourceStreamId, answer);
    answer->ReleaseRef();

    // The first answer counts: the peer may have sent its SYN again before
    // that answer reached it, and an answer to a repeat would make the round
    // trip look shorter than it is.
    TimeValue now = Time::GetTime();
    if (m_mapSynAnswered.size() >= kMaxEndPoints)
        m_mapSynAnswered.clear();  // only a first estimate is lost
    // try_emplace keeps the first time. With answers at 1000 and 1200 and the CONNECT at 1300, the
    // sample is 300 ms and not 100. An entry older than kSynAnswerMemoryMs belongs to an earlier
    // handshake and starts over.
    auto [it, added] = m_mapSynAnswered.try_emplace(Key{syn->GetAddress(), sourceStreamId}, now);
    if (!added && now - it->second > kSynAnswerMemoryMs)
        it->second = now;
}

// Settles what to do with an end point already at this address, asks the limits for room, then
// finds or creates the end point. A new one goes to the listener for a decision before the CONNECT
// is processed; an accepted one gets the packet directly.
void PRUDPStream::Accept(std::uint16_t socketPort, std::uint8_t sourceStreamId, Packet* connect)
{
    const InetAddress& from = connect->GetAddress();
    // A new connection from where an ended one came from (a peer that went
    // and came back on the same port) gets a new end point.
    // A repeat of the CONNECT that made an accepted end point (its answer was
    // lost or is still on its way) carries the same session and signature:
    // it goes to that end point.
    PRUDPEndPoint* ended = FindEndPoint(from, sourceStreamId);
    bool repeat = ended && ended->IsAccepted() && ended->IsIdle() &&
                  connect->GetSessionID() == ended->GetPeerSessionID() &&
                  connect->GetConnectionSignature() == ended->GetOutgoingSignature();
    // An accepted end point stays idle while it lives: one that is not asked
    // for again lost its peer, which started over. Its listener hears of it
    // as of any other fault before the new connection takes its place.
    if (ended && !repeat && ended->IsAccepted() && ended->IsIdle())
        ended->Fault(PRUDPEndPoint::FaultSessionMismatch);
    // An idle end point that is neither accepted nor in use stays in the table, and CreateEndPoint
    // below hands it back for this connection. If the fault above already took the old one out,
    // Retire finds nothing to do.
    if (ended && !repeat && (ended->IsIdle() || ended->IsFaulty()) && (ended->IsAccepted() || ended->IsInUse()))
        Retire(ended);
    // A new connection needs room that the limits give it; one refused is
    // told why.
    if (IsGuarded() && !FindEndPoint(from, sourceStreamId)) {
        if (const Refusal refusal = Admit(from.GetAddress()); refusal != Admitted) {
            ++m_uiRefused;
            Refuse(socketPort, sourceStreamId, connect, refusal);
            return;
        }
    }
    PRUDPEndPoint* endPoint = CreateEndPoint(senderURL(from, m_uiStreamType, sourceStreamId), socketPort);
    if (!endPoint || endPoint->IsFaulty())
        return;
    if (!endPoint->IsAccepted()) {
        Buffer* payload = connect->GetPayload();
        if (payload && payload->GetContentSize() == 0)
            payload = nullptr;
        // This reference keeps the end point alive through the listener's call and the packet's
        // processing, either of which may let it go.
        endPoint->AcquireRef();
        // Without a listener every new connection is turned down. The peer gets no answer in that
        // case, unlike a refusal by the limits.
        bool accepted = m_pConnectionListener &&
                        m_pConnectionListener->ConnectionRequest(this, &from, payload, endPoint);
        if (!accepted) {
            RemoveEndPoint(endPoint);
            endPoint->ReleaseRef();
            return;
        }
        endPoint->ProcessPacket(connect);
        // Counting waits until the CONNECT has been processed, so an end point that did not end up
        // accepted takes no place under the limits.
        if (IsGuarded() && endPoint->IsAccepted())
            Count(endPoint);
        auto answered = m_mapSynAnswered.find(Key{from, sourceStreamId});
        if (answered != m_mapSynAnswered.end()) {
            // The packet's own arrival time leaves out the time it waited to be processed; the
            // clock is used only when the packet carries none. An arrival before the recorded
            // answer, or too long after it, gives no sample.
            TimeValue arrival = connect->GetTime() ? connect->GetTime() : Time::GetTime();
            if (arrival >= answered->second && arrival - answered->second <= kSynAnswerMemoryMs)
                endPoint->TakeHandshakeRoundTrip(static_cast<std::int64_t>(arrival - answered->second));
            m_mapSynAnswered.erase(answered);
        }
        endPoint->ReleaseRef();
        return;
    }
    endPoint->ProcessPacket(connect);
}

void PRUDPStream::Route(std::uint8_t sourceStreamId, Packet* packet)
{
    PRUDPEndPoint* endPoint = FindEndPoint(packet->GetAddress(), sourceStreamId);
    if (endPoint && !endPoint->IsFaulty())
        endPoint->ProcessPacket(packet);
}

void PRUDPStream::DeliverUser(Packet* packet)
{
    if (!m_pConnectionListener)
        return;
    // The source byte holds the type in its high four bits and the id in its low four, so 0x51
    // becomes type 5, id 1.
    StationURL url = senderURL(packet->GetAddress(), packet->GetSource() >> 4, packet->GetSource() & 0x0F);
    Buffer* payload = packet->GetPayload();
    if (payload && payload->GetContentSize() == 0)
        payload = nullptr;
    // The listener receives pointers cast to integers. The URL is a local object, so its pointer
    // is good only until this call returns.
    m_pConnectionListener->NotifyStream(reinterpret_cast<std::uintptr_t>(this), reinterpret_cast<std::uintptr_t>(&url),
                                        reinterpret_cast<std::uintptr_t>(payload));
}

void PRUDPStream::Service()
{
    CoreLock lock;
    TimeValue now = Time::GetTime();
    // The first call only sets the starting time; 0 means that no pass has been made yet.
    if (m_tLastTimerPass == 0) {
        m_tLastTimerPass = now;
    } else if (now - m_tLastTimerPass >= kTimerPassMs) {
        m_tLastTimerPass = now;
        m_timeoutQueue.Expire(now);
        ExpirePending(now);
    }
    // Runs on each call, after the timers: end points that a timer or an expiry put on the list
    // are released only once those loops have finished with them.
    DeleteRemoved();
}

void PRUDPStream::DeleteRemoved()
{
    while (!m_lRemoved.empty()) {
        PRUDPEndPoint* endPoint = m_lRemoved.front();
        // Taken off the list before Close, so the loop stays valid if closing adds further end
        // points, and those are handled in the same run.
        m_lRemoved.pop_front();
        endPoint->Close();
        endPoint->ReleaseRef();
    }
}

// Returns the end point already at this address and stream id, or makes one. The table keeps the
// reference from creation, so the caller gets a borrowed pointer. The socket tag is applied to a
// new end point only. Null means an URL without an address or a full table.
PRUDPEndPoint* PRUDPStream::CreateEndPoint(const StationURL& url, std::uint16_t socketTag)
{
    InetAddress address;
    if (!url.GetInetAddress(&address))
        return nullptr;
    CoreLock lock;
    Key key{address, url.GetStreamID()};
    auto it = m_mapEndPoints.find(key);
    if (it != m_mapEndPoints.end())
        return it->second;
    if (m_mapEndPoints.size() >= m_limits.maxEndPoints)
        return nullptr;
    PRUDPEndPoint* endPoint = new PRUDPEndPoint(this, url);
    if (!endPoint)
        return nullptr;
    endPoint->SetSocketTag(socketTag);
    m_mapEndPoints.emplace(key, endPoint);
    m_wmConnections.Increment();
    return endPoint;
}

PRUDPEndPoint* PRUDPStream::FindEndPoint(const InetAddress& peer, std::uint8_t peerStreamId)
{
    CoreLock lock;
    auto it = m_mapEndPoints.find(Key{peer, peerStreamId});
    return it == m_mapEndPoints.end() ? nullptr : it->second;
}

std::size_t PRUDPStream::GetEndPointCount()
{
    CoreLock lock;
    return m_mapEndPoints.size();
}

// The two values are separate maxima and may come from different end points: the latest time any
// peer was heard, and the longest round-trip time-out among them.
PRUDPStream::Hearing PRUDPStream::GetHearing()
{
    CoreLock lock;
    Hearing hearing;
    for (const auto& entry : m_mapEndPoints) {
        hearing.lastReceive = std::max(hearing.lastReceive, entry.second->GetLastReceiveTime());
        hearing.roundTripTimeout =
            std::max(hearing.roundTripTimeout, entry.second->GetRoundTripEstimator().GetTimeout());
    }
    return hearing;
}

std::size_t PRUDPStream::FaultEndPoints(std::uint32_t reason)
{
    CoreLock lock;
    // A fault takes its end point out of the table: the list is taken first.
    std::vector<PRUDPEndPoint*> endPoints;
    endPoints.reserve(m_mapEndPoints.size());
    for (const auto& entry : m_mapEndPoints)
        endPoints.push_back(entry.second);
    for (PRUDPEndPoint* endPoint : endPoints)
        endPoint->Fault(reason);
    return endPoints.size();
}

std::size_t PRUDPStream::GetPendingDeletionCount()
{
    CoreLock lock;
    return m_lRemoved.size();
}

// Leaves an end point alone while someone uses it or while it is accepted; accepted ones go
// through Fault, CloseEndPoint or Accept instead.
void PRUDPStream::RemoveEndPoint(PRUDPEndPoint* endPoint)
{
    CoreLock lock;
    if (!endPoint || endPoint->IsInUse() || endPoint->IsAccepted())
        return;
    Retire(endPoint);
}

// Call with the core lock held. Takes the end point out of the table, the counts and the listener
// and station maps, and passes the table's reference on to a list. Nothing is released here, so a
// caller may still use the pointer afterwards.
void PRUDPStream::Retire(PRUDPEndPoint* endPoint)
{
    auto it = m_mapEndPoints.find(Key{endPoint->GetPeerAddress(), endPoint->GetDestinationStreamID()});
    // The same address and stream id may by now belong to a newer end point, which must stay.
    if (it == m_mapEndPoints.end() || it->second != endPoint)
        return;
    m_mapEndPoints.erase(it);
    Uncount(endPoint);
    if (std::uint32_t station = endPoint->GetStation())
        DetachStation(station, endPoint);
    if (TransportListener* listener = endPoint->GetAttachedListener())
        DetachListener(listener, endPoint);
    m_wmConnections.Decrement();
    // One still used is deleted when its last user lets go of it.
    if (endPoint->IsInUse())
        m_lRetired.push_back(endPoint);
    else
        m_lRemoved.push_back(endPoint);
}

void PRUDPStream::SetAdmissionLimits(const AdmissionLimits& limits)
{
    CoreLock lock;
    m_limits = limits;
    if (m_limits.maxEndPoints == 0)
        m_limits.maxEndPoints = kMaxEndPoints;
}

// maxEndPoints alone does not switch admission on. A full table then makes CreateEndPoint return
// null and the CONNECT goes unanswered, where a guarded stream sends a refusal. Connections
// accepted while unguarded are not counted later.
bool PRUDPStream::IsGuarded() const
{
    return m_limits.perAddress || m_limits.pendingPerAddress || m_limits.pendingLifeMs || m_limits.makeRoom;
}

// Frees places before refusing. At perAddress 4 with four accepted, a fifth gets in only if one of
// the four is still pending and can be dropped. Connections that were vouched for are not dropped
// to make room.
PRUDPStream::Refusal PRUDPStream::Admit(std::uint32_t address)
{
    ExpirePending(Time::GetTime());
    if (m_limits.perAddress) {
        auto found = m_mapAcceptedByAddress.find(address);
        if (found != m_mapAcceptedByAddress.end() && found->second >= m_limits.perAddress &&
            !DropOldestPending(&address))
            return RefusedAddressFull;
    }
    if (m_limits.pendingPerAddress) {
        // Looked up afresh, since the drop above may have erased this address's list. This limit
        // does not refuse: the newcomer displaces the oldest pending connection.
        auto found = m_mapPendingByAddress.find(address);
        if (found != m_mapPendingByAddress.end() && found->second.size() >= m_limits.pendingPerAddress)
            DropOldestPending(&address);
    }
    // A drop made for the address above has already shrunk the table, so a second connection is
    // given up only if it is still full.
    if (m_mapEndPoints.size() >= m_limits.maxEndPoints && (!m_limits.makeRoom || !DropOldestPending(nullptr)))
        return RefusedFull;
    return Admitted;
}

void PRUDPStream::Refuse(std::uint16_t socketPort, std::uint8_t sourceStreamId, Packet* connect, Refusal reason)
{
    // Signed as an answer to the CONNECT is, so the peer's end point takes
    // it; unreliable: a lost one is answered again when the CONNECT comes
    // again.
    PacketOut* answer = new PacketOut(PacketDisconnect, 0);
    auto* payload = new Buffer(4);
    // The reason travels as the single payload byte, from which the peer can tell a full address
    // from a full stream.
    const std::uint8_t byte = reason;
    if (!answer || !payload || !m_pTransport || !payload->Write(&byte, 1, 0)) {
        if (answer)
            answer->ReleaseRef();
        if (payload)
            payload->ReleaseRef();
        return;
    }
    answer->SetSequenceID(connect->GetSequenceID());
    answer->SetPacketSignature(connect->GetConnectionSignature());
    answer->SetSessionID(connect->GetSessionID());
    answer->SetAddress(connect->GetAddress());
    answer->SetPayload(payload);
    payload->ReleaseRef();
    m_pTransport->SendPacket(socketPort, m_uiStreamType, m_uiStreamID, sourceStreamId, answer);
    answer->ReleaseRef();
}

void PRUDPStream::Count(PRUDPEndPoint* endPoint)
{
    // A second call for the same end point changes nothing, so it cannot be counted twice.
    auto [entry, added] = m_mapAccepted.try_emplace(endPoint);
    if (!added)
        return;
    Accepted& accepted = entry->second;
    accepted.address = endPoint->GetPeerAddress().GetAddress();
    accepted.since = Time::GetTime();
    // Appending keeps both lists oldest first, which dropping and expiry rely on. The saved list
    // iterators stay valid while other entries come and go, so StopPending can erase without
    // searching.
    accepted.inPending = m_lPending.insert(m_lPending.end(), endPoint);
    std::list<PRUDPEndPoint*>& ofAddress = m_mapPendingByAddress[accepted.address];
    accepted.inAddressPending = ofAddress.insert(ofAddress.end(), endPoint);
    ++m_mapAcceptedByAddress[accepted.address];
}

// Ends only the pending status; the connection still counts towards its address's total until
// Uncount. Calling it again has no effect.
void PRUDPStream::StopPending(PRUDPEndPoint* endPoint)
{
    auto found = m_mapAccepted.find(endPoint);
    if (found == m_mapAccepted.end() || !found->second.pending)
        return;
    Accepted& accepted = found->second;
    accepted.pending = false;
    m_lPending.erase(accepted.inPending);
    auto ofAddress = m_mapPendingByAddress.find(accepted.address);
    ofAddress->second.erase(accepted.inAddressPending);
    // An empty list must not stay in the map: DropOldestPending takes front() of any list it
    // finds.
    if (ofAddress->second.empty())
        m_mapPendingByAddress.erase(ofAddress);
}

void PRUDPStream::Uncount(PRUDPEndPoint* endPoint)
{
    auto found = m_mapAccepted.find(endPoint);
    if (found == m_mapAccepted.end())
        return;
    // Has to come before the erase below, because it reads the address and the list iterators from
    // that entry.
    StopPending(endPoint);
    auto count = m_mapAcceptedByAddress.find(found->second.address);
    if (count != m_mapAcceptedByAddress.end() && --count->second == 0)
        m_mapAcceptedByAddress.erase(count);
    m_mapAccepted.erase(found);
}

// Looks at one address, or at the whole stream when the pointer is null. False means that nothing
// was pending there and no room was made.
bool PRUDPStream::DropOldestPending(const std::uint32_t* address)
{
    PRUDPEndPoint* oldest = nullptr;
    if (!address) {
        if (!m_lPending.empty())
            oldest = m_lPending.front();
    } else if (auto found = m_mapPendingByAddress.find(*address); found != m_mapPendingByAddress.end()) {
        oldest = found->second.front();
    }
    if (!oldest)
        return false;
    ++m_uiDropped;
    CloseEndPoint(oldest, PRUDPEndPoint::FaultDropped);
    return true;
}

void PRUDPStream::ExpirePending(TimeValue now)
{
    if (!m_limits.pendingLifeMs)
        return;
    while (!m_lPending.empty()) {
        PRUDPEndPoint* oldest = m_lPending.front();
        auto found = m_mapAccepted.find(oldest);
        // An entry without a record has no start time to judge, so it is taken off and the scan
        // goes on.
        if (found == m_mapAccepted.end()) {
            m_lPending.pop_front();
            continue;
        }
        // The list is oldest first, so the first one still within its time ends the scan. With a
        // life of 5000 ms, a connection counted at 10000 is kept at 14999 and dropped at 15000.
        if (now - found->second.since < m_limits.pendingLifeMs)
            return;
        ++m_uiDropped;
        CloseEndPoint(oldest, PRUDPEndPoint::FaultDropped);
    }
}

void PRUDPStream::CloseEndPoint(PRUDPEndPoint* endPoint, std::uint32_t reason)
{
    CoreLock lock;
    if (!endPoint)
        return;
    endPoint->AcquireRef();
    // The listener hears of it as of any fault; one that a caller still
    // holds leaves the table all the same, and is deleted when let go.
    endPoint->Fault(reason);
    // Does nothing if the fault has already taken the end point out of the table.
    Retire(endPoint);
    // Retire returns before its own Uncount when the table no longer holds the end point. This
    // call makes sure it leaves the pending list, without which the loop in ExpirePending would
    // meet it again.
    Uncount(endPoint);
    endPoint->ReleaseRef();
}

// Once vouched for, a connection can no longer be dropped for its age or to make room, though it
// still takes up a place for its address.
void PRUDPStream::Vouch(EndPoint* endPoint)
{
    CoreLock lock;
    if (auto* mine = dynamic_cast<PRUDPEndPoint*>(endPoint))
        StopPending(mine);
}

bool PRUDPStream::IsPending(EndPoint* endPoint)
{
    CoreLock lock;
    auto* mine = dynamic_cast<PRUDPEndPoint*>(endPoint);
    auto found = mine ? m_mapAccepted.find(mine) : m_mapAccepted.end();
    return found != m_mapAccepted.end() && found->second.pending;
}

std::size_t PRUDPStream::GetPendingCount()
{
    CoreLock lock;
    return m_lPending.size();
}

void PRUDPStream::HoldEndPoint(EndPoint* endPoint)
{
    CoreLock lock;
    if (endPoint)
        endPoint->IncrementUseCount();
}

// Undoes one HoldEndPoint. When the last use ends, a retired end point moves to the removed list
// for Service to delete. One still in the table is handed to RemoveEndPoint, which keeps it if it
// is accepted or has other users.
void PRUDPStream::ReleaseEndPoint(EndPoint* endPoint)
{
    CoreLock lock;
    PRUDPEndPoint* mine = dynamic_cast<PRUDPEndPoint*>(endPoint);
    if (!mine)
        return;
    // The check keeps the count from going below zero when nobody holds the end point.
    if (mine->IsInUse())
        mine->DecrementUseCount();
    if (!mine->IsInUse()) {
        for (auto it = m_lRetired.begin(); it != m_lRetired.end(); ++it) {
            if (*it == mine) {
                m_lRetired.erase(it);
                m_lRemoved.push_back(mine);
                return;
            }
        }
    }
    RemoveEndPoint(mine);
}

void PRUDPStream::AttachListener(TransportListener* listener, EndPoint* endPoint)
{
    CoreLock lock;
    m_mapListeners.emplace(listener, endPoint);
}

// A listener may be attached to several end points, so the pair is searched for and a single entry
// removed; the others stay.
void PRUDPStream::DetachListener(TransportListener* listener, EndPoint* endPoint)
{
    CoreLock lock;
    auto range = m_mapListeners.equal_range(listener);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == endPoint) {
            m_mapListeners.erase(it);
            return;
        }
    }
}

EndPoint* PRUDPStream::FindListenerEndPoint(TransportListener* listener)
{
    CoreLock lock;
    auto it = m_mapListeners.find(listener);
    return it == m_mapListeners.end() ? nullptr : it->second;
}

void PRUDPStream::AttachStation(std::uint32_t station, EndPoint* endPoint)
{
    CoreLock lock;
    m_mapStations.emplace(station, endPoint);
}

void PRUDPStream::DetachStation(std::uint32_t station, EndPoint* endPoint)
{
    CoreLock lock;
    auto range = m_mapStations.equal_range(station);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == endPoint) {
            m_mapStations.erase(it);
            return;
        }
    }
}

// When several end points are attached to the station, one of them is returned, without a
// reference.
EndPoint* PRUDPStream::FindStationEndPoint(std::uint32_t station)
{
    CoreLock lock;
    auto it = m_mapStations.find(station);
    return it == m_mapStations.end() ? nullptr : it->second;
}

// Gives the end point's State number. An end point of another kind gives 0, the same number as
// Idle.
std::uint64_t PRUDPStream::GetConnectionStatus(EndPoint* endPoint)
{
    PRUDPEndPoint* mine = dynamic_cast<PRUDPEndPoint*>(endPoint);
    return mine ? mine->GetState() : 0;
}

bool PRUDPStream::SendPacket(PRUDPEndPoint* endPoint, PacketOut* packet)
{
    if (!m_pTransport)
        return false;
    // A socket tag of 0 means that no particular local port was set, so the primary port is used.
    std::uint16_t port = endPoint->GetSocketTag() ? endPoint->GetSocketTag() : m_pTransport->GetPrimaryPort();
    return m_pTransport->SendPacket(port, m_uiStreamType, m_uiStreamID, endPoint->GetDestinationStreamID(), packet);
}

// The caller makes sure that the payload is not null. With a datagram size of 1000, the 26 bytes
// of kPacketOverhead leave room for a payload of 974.
Result PRUDPStream::SendUser(const InetAddress& to, std::uint8_t destinationId, Buffer* payload)
{
    if (!m_pTransport)
        return Result(PRUDPCode::kCallFailed, "PRUDPStream.cpp");
    // A datagram the peer's receive buffer cannot take whole is lost anyway.
    if (payload->GetContentSize() + PRUDPEndPoint::kPacketOverhead > m_pTransport->GetDatagramSize())
        return Result(PRUDPCode::kTooLarge, "PRUDPStream.cpp");
    PacketOut* packet = new PacketOut(PacketUser, 0);
    if (!packet)
        return Result(ResultCode::kInsufficientMemory);
    packet->SetPayload(payload);
    packet->SetAddress(to);
    const std::uint16_t port = m_uiUserPort ? m_uiUserPort : m_pTransport->GetPrimaryPort();
    bool sent = m_pTransport->SendPacket(port, m_uiStreamType, m_uiStreamID, destinationId, packet);
    packet->ReleaseRef();
    return Result(sent ? ResultCode::kSuccess : PRUDPCode::kCallFailed, "PRUDPStream.cpp");
}

Result PRUDPStream::SendUserDatagram(const StationURL& url, Buffer* payload)
{
    InetAddress to;
    if (!url.GetInetAddress(&to))
        return Result(URLCode::kMalformed, "PRUDPStream.cpp");
    if (!payload)
        return Result(PRUDPCode::kTooLarge, "PRUDPStream.cpp");
    return SendUser(to, url.GetStreamID(), payload);
}

Result PRUDPStream::BroadcastUserDatagram(Buffer* payload)
{
    if (!payload)
        return Result(PRUDPCode::kTooLarge, "PRUDPStream.cpp");
    if (!m_pTransport)
        return Result(PRUDPCode::kCallFailed, "PRUDPStream.cpp");
    bool canBroadcast = false;
    std::uint32_t count = m_pTransport->GetInterfaceCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        NetworkInterface entry;
        if (m_pTransport->GetInterfaceAddress(i, &entry) && (entry.flags & NetworkInterface::Broadcast))
            canBroadcast = true;
    }
    InetAddress to(canBroadcast ? 0xFFFFFFFFu : 0x7F000001u, m_pTransport->GetPrimaryPort());
    return SendUser(to, m_uiStreamID, payload);
}

}  // namespace net
