// The one transport of the layer: it owns the UDP sockets (one per local
// port), the table of registered streams, the outgoing and incoming packet
// queues, and the service loop that moves packets between sockets and
// streams. The loop runs on the "Transport Thread", or in single-thread mode
// as the periodic scheduler job "UDPTransport::TransportJob".
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "net/runtime/job.h"
#include "net/runtime/profiling.h"
#include "net/runtime/result.h"
#include "net/runtime/thread.h"
#include "net/transport/packet.h"
#include "net/transport/prudp_stream.h"
#include "net/transport/queuing_socket.h"
#include "net/runtime/station_url.h"
#include "net/transport/transport.h"
#include "net/transport/udp_socket.h"

namespace net {

class Core;
class Network;

class UDPTransport : public Transport {
public:
    // A port byte is stream type * 16 + stream id; ids run 1 to 15.
    static constexpr std::uint8_t kMaxStreamID = 15;
    static constexpr std::uint32_t kIdleSleepWithoutSocketMs = 50;
    // Completions handled in one single-thread pass at most, so that a flood
    // cannot hold the scheduler.
    static constexpr std::uint32_t kMaxCompletionsPerPass = 256;
    // Datagrams taken from one socket in one socket service at most.
    static constexpr std::uint32_t kMaxReceivesPerPass = 64;
    // The kind of a socket that one user keeps to itself (LAN discovery).
    static constexpr std::uint32_t kOwnSocketKind = 0x100;

    UDPTransport();
    ~UDPTransport() override;

    // Windows Sockets start-up, then the thread or the job; 0x8001000C when
    // the start-up fails.
    virtual Result Start();
    // Id 0 takes the highest free id of the type. False when the id is taken
    // or none is free.
    virtual bool RegisterStream(TransportStream* stream, std::uint8_t streamType, std::uint8_t streamId,
                                std::uint8_t* chosenId);
    virtual bool UnregisterStream(std::uint8_t streamType, std::uint8_t streamId);
    virtual std::uint32_t GetStreamCount();
    // The PRUDP streams of a type together (the back end's connections are
    // all of one): what they have heard, and their end points faulted.
    PRUDPStream::Hearing GetHearing(std::uint8_t streamType);
    // When a pass over the sockets and streams last ended (the core's
    // clock, ms; 0 before any): a report of a silent peer says whether this
    // side was stuck.
    std::uint64_t GetLastPassTime() const { return m_tLastPass.load(std::memory_order_relaxed); }
    std::size_t FaultConnections(std::uint8_t streamType, std::uint32_t reason);
    // Port 0 reuses the lowest-port socket of the same kind, else binds a
    // free port. A socket that exists for the port is shared (use count).
    // A socket of kOwnSocketKind is never taken by a port-0 request of
    // another kind.
    virtual bool OpenPort(std::uint16_t port, std::uint16_t* openedPort, bool registerLocalURLs,
                          std::uint32_t socketKind);
    // The IPv4 address (host order) the ports opened from now on listen on;
    // 0, the default, is every interface.
    void SetBindAddress(std::uint32_t hostOrderAddress) { m_uiBindAddress = hostOrderAddress; }
    virtual bool CloseAllPorts();
    virtual bool ClosePort(std::uint16_t port);
    virtual std::uint32_t GetPortCount();
    // A RAW packet with the payload to a "udp" URL, from the primary port.
    virtual Result CreatePacketForURL(const StationURL& url, Buffer* payload);
    // Queues the packet with its port bytes for the socket of port.
    virtual bool SendPacket(std::uint16_t port, std::uint8_t streamType, std::uint8_t sourceId,
                            std::uint8_t destinationId, Packet* packet);
    // The same with whole port bytes, for a destination of another stream
    // type.
    bool SendPacketWithPortBytes(std::uint16_t port, std::uint8_t source, std::uint8_t destination, Packet* packet);
    virtual std::uint32_t GetInterfaceCount();
    virtual bool GetInterfaceAddress(std::uint32_t index, NetworkInterface* out);
    // 0 when no socket has the primary port.
    virtual SOCKET GetPrimarySocketHandle();

    std::uint16_t GetPrimaryPort() const { return m_uiPrimaryPort.load(); }
    std::uint32_t GetReceiveBufferSize() const { return m_uiReceiveBufferSize; }
    // The largest datagram a peer's socket takes whole.
    std::uint32_t GetDatagramSize() const { return m_uiReceiveBufferSize; }
    // The component told of local URLs; under the core lock.
    void SetNetwork(Network* network);
    PacketList& GetOutgoing() { return m_outgoing; }
    PacketList& GetIncoming() { return m_incoming; }
    IOCompletionNotifier& GetNotifier() { return m_notifier; }
    InterfaceTable& GetInterfaces() { return m_interfaces; }
    bool HasThread() const { return m_pThread != nullptr; }
    bool HasJob() const { return m_pJob != nullptr; }

    // While received packets are handled, what they sent so far (their
    // acknowledgements) leaves now instead of at the end of the pass: a
    // stream calls this before a listener gets a message, so that the answers
    // do not wait for the listener's work.
    void FlushHeldSends();

    // The loops, public for the thread and the job.
    void ThreadBody();
    void ServicePass();

private:
    QueuingSocket* FindSocket(std::uint16_t port);
    void ServiceSockets();
    void ProcessReceived();
    void ServiceOutgoing();
    void ServiceStreams();
    void DeliverPacket(Packet* packet);
    void ForEachInterfaceURL(std::uint16_t port, bool add);
    void WakeIdleThread();

    std::uint32_t m_uiReceiveBufferSize = 1000;
    std::uint32_t m_uiBindAddress = 0;
    ObjectThreadRoot* m_pThread = nullptr;
    Job* m_pJob = nullptr;
    std::atomic<std::uint16_t> m_uiPrimaryPort{0};
    std::map<std::uint16_t, QueuingSocket*> m_mapSockets;
    std::atomic<std::uint32_t> m_uiSocketCount{0};
    // Wakes the socket-less thread when a port opens or the transport stops,
    // so the first answer to a new port is not left waiting for its sleep.
    std::mutex m_idleLock;
    std::condition_variable m_idleWake;
    std::map<std::uint8_t, TransportStream*> m_mapStreams;
    IOCompletionNotifier m_notifier;
    InterfaceTable m_interfaces;
    PacketList m_incoming{"UDP Incoming Queue Size"};
    PacketList m_outgoing{"UDP Outgoing Queue Size"};
    std::atomic<bool> m_bStopRequested{false};
    std::atomic<std::uint64_t> m_tLastPass{0};
    ProfilingUnit m_puTransportJob{"Transport Job", 1000};
    std::uint32_t m_uiInstanceContext;
    Core* m_pCore;
    Network* m_pNetwork = nullptr;
    bool m_bWinsockStarted = false;
    // While received packets are handled (under the core lock), what they
    // send waits for the end of the pass.
    bool m_bHoldSends = false;
};

}  // namespace net
