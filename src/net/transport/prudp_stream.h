// The stream type "prudp": checks the signature of every packet, answers
// SYNs without keeping state, accepts CONNECT requests by making end points,
// routes every other packet to the end point of its sender, delivers and
// sends connectionless USER datagrams, and owns the timeout queue of its end
// points. An end point is keyed by its peer's address and port and the
// peer's stream id; replies go to that stream id.
//
// A stream that listens for anyone can bound what strangers hold of its
// table (SetAdmissionLimits): an accepted end point is pending until its
// owner vouches for it (Vouch: the peer proved who it is), and pending end
// points are bounded per peer address, live only so long, and give way,
// oldest first, to new connections when the table or the address's share is
// full. A CONNECT that finds no room even so (every place of the address, or
// of the table, held by a vouched end point) is refused in words: a
// DISCONNECT answers it, its payload one byte naming the reason (Refusal),
// and the connecting end point's connect ends at once with the code of that
// reason. Streams without limits (the game's) accept as before.
//
//   PRUDPStream* stream = new PRUDPStream(1, transport);  // null: the Network's
//   stream->SetConnectionListener(manager);               // decides on CONNECTs
//   stream->Start(1);
//   PRUDPEndPoint* peer = stream->CreateEndPoint(url);    // "prudp:/address=..;port=..;sid=1"
//   stream->HoldEndPoint(peer);
//   peer->SetListener(protocol);                          // messages, faults, closes
//   peer->Connect(request, answer, callback, context, 30000);
//   peer->SendData(message, PRUDPEndPoint::SendReliable);
//   peer->Disconnect(callback, context, 5000);
//   peer->Release();
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <unordered_map>

#include "net/runtime/result.h"
#include "net/runtime/time_value.h"
#include "net/runtime/inet_address.h"
#include "net/transport/prudp_end_point.h"
#include "net/transport/prudp_signature.h"
#include "net/transport/prudp_timeout_queue.h"
#include "net/transport/transport.h"

namespace net {

class ConnectionListener;
class UDPTransport;

class PRUDPStream : public TransportStream {
public:
    // The expiry of the timeout queue runs at most this often.
    static constexpr std::uint32_t kTimerPassMs = 26;
    // Peers cannot make a stream keep more end points than this.
    static constexpr std::size_t kMaxEndPoints = 4096;
    // An answer to a SYN measures the handshake's round trip only for a
    // CONNECT that follows within this long.
    static constexpr std::uint32_t kSynAnswerMemoryMs = 5000;

    // What peers' connections may hold of the table; 0 bounds nothing.
    struct AdmissionLimits {
        // The end points the table holds, ours and the peers'.
        std::size_t maxEndPoints = kMaxEndPoints;
        // Accepted end points from one peer address (any port and stream id),
        // vouched for or not.
        std::size_t perAddress = 0;
        // Pending end points (accepted, not vouched for) from one peer
        // address. A new connection from an address that holds this many
        // takes the place of its oldest pending one.
        std::size_t pendingPerAddress = 0;
        // How long an end point may stay pending; then it is closed.
        std::uint32_t pendingLifeMs = 0;
        // A CONNECT that finds the table full takes the place of the oldest
        // pending end point; without this it finds no room.
        bool makeRoom = false;
    };

    // Why a guarded stream refused a CONNECT: the byte its DISCONNECT
    // answer carries.
    enum Refusal : std::uint8_t { Admitted = 0, RefusedAddressFull = 1, RefusedFull = 2 };

    // Without a transport, the Network component's is used.
    PRUDPStream(std::uint8_t streamType, UDPTransport* transport);
    // Deletes every end point; end points still referenced elsewhere are
    // closed and left without a stream.
    ~PRUDPStream() override;

    // Registers with the transport under the id (0 takes a free one).
    bool Start(std::uint8_t streamId = 0);
    void Stop();
    bool IsStarted() const { return m_bStarted; }

    // Consulted about incoming connections and told of USER datagrams
    // (NotifyStream(stream, sender's StationURL*, payload Buffer* or null)).
    // Without one every connection is refused.
    void SetConnectionListener(ConnectionListener* listener) { m_pConnectionListener = listener; }

    // Set before the stream accepts anything: end points accepted before
    // are not counted.
    void SetAdmissionLimits(const AdmissionLimits& limits);
    const AdmissionLimits& GetAdmissionLimits() const { return m_limits; }
    // The peer of an accepted end point proved who it is: the end point is
    // no longer pending. Does nothing for one that is not.
    void Vouch(EndPoint* endPoint);
    bool IsPending(EndPoint* endPoint);
    std::size_t GetPendingCount();
    // Pending end points closed to make room or at the end of their time.
    std::uint64_t GetDroppedCount() const { return m_uiDropped; }
    // CONNECTs refused for want of room.
    std::uint64_t GetRefusedCount() const { return m_uiRefused; }
    // Ends an accepted end point at once: its listener hears of the fault
    // (the reason), and it leaves the table.
    void CloseEndPoint(PRUDPEndPoint* endPoint, std::uint32_t reason);
    ConnectionListener* GetConnectionListener() const { return m_pConnectionListener; }

    bool ReceivePacket(std::uint16_t socketPort, std::uint8_t sourceStreamId, Packet* packet) override;
    // The timer pass.
    void Service() override;
    bool IsSchemeSupported(const StationURL& url) const override;
    const char* GetName() const override { return "prudp"; }

    // The end point of the URL's address, port and "sid", made when there is
    // none. Null for a URL without a usable address, or when the stream holds
    // as many as its limits allow already (kMaxEndPoints by default). A socket tag of 0 sends through the transport's
    // primary port.
    PRUDPEndPoint* CreateEndPoint(const StationURL& url, std::uint16_t socketTag = 0);
    // The end point leaves the table unless it is in use or accepted; it is
    // deleted at the next timer pass.
    void RemoveEndPoint(PRUDPEndPoint* endPoint);
    // Use count + 1.
    void HoldEndPoint(EndPoint* endPoint);
    // Use count - 1, then RemoveEndPoint.
    void ReleaseEndPoint(EndPoint* endPoint) override;
    PRUDPEndPoint* FindEndPoint(const InetAddress& peer, std::uint8_t peerStreamId);
    std::size_t GetEndPointCount();
    // What the stream's connections have heard: the latest time any end point
    // received something (0 never), and the longest round-trip time-out
    // among them (0 without end points).
    struct Hearing {
        TimeValue lastReceive = 0;
        std::uint32_t roundTripTimeout = 0;
    };
    Hearing GetHearing();
    // Every end point faulted for the reason, as a line gone down faults them:
    // nothing more leaves, and the calls that wait on them end now. How many
    // the table held.
    std::size_t FaultEndPoints(std::uint32_t reason);
    std::size_t GetPendingDeletionCount();

    void AttachListener(TransportListener* listener, EndPoint* endPoint) override;
    void DetachListener(TransportListener* listener, EndPoint* endPoint) override;
    EndPoint* FindListenerEndPoint(TransportListener* listener);
    void AttachStation(std::uint32_t station, EndPoint* endPoint) override;
    void DetachStation(std::uint32_t station, EndPoint* endPoint) override;
    EndPoint* FindStationEndPoint(std::uint32_t station);
    // The end point's state.
    std::uint64_t GetConnectionStatus(EndPoint* endPoint) override;

    // A USER packet with the payload to the URL's address and "sid": 0x10001
    // when handed to the transport, 0x80050003 for a URL without a valid
    // address, 0x8001000A without a payload, 0x80050007 when it cannot go.
    Result SendUserDatagram(const StationURL& url, Buffer* payload);
    // A USER datagram to every station on the local network at this stream's
    // port, or to this host when no interface broadcasts.
    Result BroadcastUserDatagram(Buffer* payload);
    // The port USER datagrams leave from; 0 (the default) is the transport's
    // primary port.
    void SetUserPort(std::uint16_t port) { m_uiUserPort = port; }
    static bool RequiresSignature(std::uint8_t type);

    // For the end points.
    bool SendPacket(PRUDPEndPoint* endPoint, PacketOut* packet);
    std::uint32_t ComputeSignature(const InetAddress& peer);
    TimeoutQueue& GetTimeoutQueue() { return m_timeoutQueue; }
    UDPTransport* GetTransport() const { return m_pTransport; }
    std::uint8_t GetStreamType() const { return m_uiStreamType; }
    std::uint8_t GetStreamID() const { return m_uiStreamID; }

private:
    // Out of the maps and onto the list of end points to delete.
    void Retire(PRUDPEndPoint* endPoint);
    struct Key {
        InetAddress address;
        std::uint8_t id;
        bool operator<(const Key& other) const
        {
            if (address.LessThan(other.address))
                return true;
            if (other.address.LessThan(address))
                return false;
            return id < other.id;
        }
    };

    void AnswerSyn(std::uint16_t socketPort, std::uint8_t sourceStreamId, Packet* syn, std::uint32_t signature);
    void Accept(std::uint16_t socketPort, std::uint8_t sourceStreamId, Packet* connect);
    void Route(std::uint8_t sourceStreamId, Packet* packet);
    void DeliverUser(Packet* packet);
    void DeleteRemoved();
    // Whether the limits make a stream keep count of its accepted end points.
    bool IsGuarded() const;
    // Room for a new connection from the address, made by closing pending
    // end points where the limits say so; the reason when there is none.
    Refusal Admit(std::uint32_t address);
    // The DISCONNECT that answers a refused CONNECT, keeping no state.
    void Refuse(std::uint16_t socketPort, std::uint8_t sourceStreamId, Packet* connect, Refusal reason);
    // An end point the stream just accepted; pending from now on.
    void Count(PRUDPEndPoint* endPoint);
    // Out of the counts (an end point that leaves the table).
    void Uncount(PRUDPEndPoint* endPoint);
    void StopPending(PRUDPEndPoint* endPoint);
    // The oldest pending end point, of the address or of all; false when
    // there is none.
    bool DropOldestPending(const std::uint32_t* address);
    void ExpirePending(TimeValue now);
    Result SendUser(const InetAddress& to, std::uint8_t destinationId, Buffer* payload);

    std::uint8_t m_uiStreamType;
    std::uint8_t m_uiStreamID = 0;
    std::uint16_t m_uiUserPort = 0;
    UDPTransport* m_pTransport;
    bool m_bStarted = false;
    ConnectionListener* m_pConnectionListener = nullptr;
    TimeoutQueue m_timeoutQueue;
    std::map<Key, PRUDPEndPoint*> m_mapEndPoints;
    // When each peer's SYN was first answered, for the end point its CONNECT
    // makes; at most kMaxEndPoints peers.
    std::map<Key, TimeValue> m_mapSynAnswered;
    std::list<PRUDPEndPoint*> m_lRemoved;
    std::list<PRUDPEndPoint*> m_lRetired;  // out of the maps, still used
    TimeValue m_tLastTimerPass = 0;
    WaterMark m_wmConnections{"PRUDP Connections", 60000};
    TransportSignatureGenerator m_signatures;
    std::multimap<TransportListener*, EndPoint*> m_mapListeners;
    std::multimap<std::uint32_t, EndPoint*> m_mapStations;

    AdmissionLimits m_limits;
    // The accepted end points while the stream is guarded: whose address,
    // since when, and their places among the pending ones.
    struct Accepted {
        std::uint32_t address = 0;
        TimeValue since = 0;
        bool pending = true;
        std::list<PRUDPEndPoint*>::iterator inPending;
        std::list<PRUDPEndPoint*>::iterator inAddressPending;
    };
    std::unordered_map<PRUDPEndPoint*, Accepted> m_mapAccepted;
    // Pending end points, oldest first: all, and by peer address.
    std::list<PRUDPEndPoint*> m_lPending;
    std::unordered_map<std::uint32_t, std::list<PRUDPEndPoint*>> m_mapPendingByAddress;
    std::unordered_map<std::uint32_t, std::size_t> m_mapAcceptedByAddress;
    std::uint64_t m_uiDropped = 0;
    std::uint64_t m_uiRefused = 0;
};

}  // namespace net
