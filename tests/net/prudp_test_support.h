// PRUDP stations on loopback for the tests: a listener that records what end
// points deliver, a connection listener that accepts (or refuses) and hands
// accepted end points that listener, and a station made of one transport,
// one port and one PRUDP stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "net/runtime/connection_listener.h"
#include "net/transport/prudp_end_point.h"
#include "net/transport/prudp_stream.h"
#include "net/transport/transport.h"
#include "net/transport/udp_transport.h"
#include "transport_test_support.h"

namespace nettest {

using Bytes = std::vector<std::uint8_t>;

// A payload whose bytes depend on its index, so a wrong or swapped message
// shows.
Bytes PatternBytes(std::uint32_t index, std::size_t size);
net::Buffer* MakeBuffer(const Bytes& bytes);

class RecordingListener : public net::TransportListener {
public:
    void ProcessMessage(net::EndPoint* endPoint, net::Buffer* message) override;
    void OnEndPointFault(net::EndPoint* endPoint, std::uint32_t reason) override;
    void OnPeerDisconnect(net::EndPoint* endPoint) override;

    std::vector<Bytes> Messages();
    std::size_t MessageCount();
    std::vector<std::uint32_t> Faults();
    int DisconnectCount();
    // Order of events: "message", "fault", "disconnect".
    std::vector<std::string> Events();

private:
    std::mutex m_lock;
    std::vector<Bytes> m_messages;
    std::vector<std::uint32_t> m_faults;
    std::vector<std::string> m_events;
    int m_disconnects = 0;
};

class AcceptingListener : public net::ConnectionListener {
public:
    explicit AcceptingListener(net::TransportListener* endPointListener) : m_pEndPointListener(endPointListener) {}

    bool ConnectionRequest(net::PRUDPStream* stream, const net::InetAddress* peer, net::Buffer* payload,
                           net::EndPoint* endPoint) override;
    // USER datagrams: (stream, sender's URL, payload or null).
    void NotifyStream(std::uintptr_t a, std::uintptr_t b, std::uintptr_t c) override;

    void SetAccept(bool accept) { m_accept.store(accept); }
    // Replaces the request payload with this answer when set.
    void SetAnswer(const Bytes& answer);
    int RequestCount() const { return m_requests.load(); }
    std::vector<Bytes> RequestPayloads();
    std::vector<Bytes> UserDatagrams();
    std::vector<net::EndPoint*> Accepted();

private:
    net::TransportListener* m_pEndPointListener;
    std::atomic<bool> m_accept{true};
    std::atomic<int> m_requests{0};
    std::mutex m_lock;
    Bytes m_answer;
    bool m_bAnswer = false;
    std::vector<Bytes> m_payloads;
    std::vector<Bytes> m_user;
    std::vector<net::EndPoint*> m_accepted;
};

// One transport with one port on all addresses and one PRUDP stream.
class PrudpStation {
public:
    PrudpStation(std::uint8_t streamType, std::uint8_t streamId);
    ~PrudpStation();
    PrudpStation(const PrudpStation&) = delete;
    PrudpStation& operator=(const PrudpStation&) = delete;

    net::UDPTransport& transport() { return *m_pTransport; }
    net::PRUDPStream& stream() { return *m_pStream; }
    RecordingListener& listener() { return *m_pListener; }
    AcceptingListener& acceptor() { return m_acceptor; }
    std::uint16_t port() const { return m_uiPort; }
    std::uint8_t streamId() const { return m_pStream->GetStreamID(); }
    net::InetAddress Address() const { return net::InetAddress(0x7F000001u, m_uiPort); }
    net::StationURL Url() const;

    // An end point to the other station, held (use count 1) with this
    // station's listener set.
    net::PRUDPEndPoint* Dial(PrudpStation& other);
    // The end point the other station's connection created here.
    net::PRUDPEndPoint* AcceptedFrom(PrudpStation& other);

private:
    net::UDPTransport* m_pTransport;
    net::PRUDPStream* m_pStream = nullptr;
    RecordingListener* m_pListener;
    AcceptingListener m_acceptor;
    std::uint16_t m_uiPort = 0;
};

// A connect that reports through its callback.
struct ConnectOutcome {
    std::atomic<bool> done{false};
    std::atomic<std::uint32_t> code{0};
    static void Callback(const net::Result& outcome, void* argument);
};

// A send filter for the tests: drop or duplicate datagrams by a rule; it sees
// every datagram that leaves a socket of the process.
class DatagramFilter {
public:
    using Rule = std::function<int(std::uint16_t toPort, const std::uint8_t* data, std::size_t length)>;

    explicit DatagramFilter(Rule rule);
    ~DatagramFilter();
    DatagramFilter(const DatagramFilter&) = delete;
    DatagramFilter& operator=(const DatagramFilter&) = delete;
    void SetRule(Rule rule);

private:
    static int Filter(void* context, const sockaddr_in& to, const char* data, std::size_t length);

    std::mutex m_lock;
    Rule m_rule;
};

// Packet fields of a datagram that holds one PRUDP packet.
inline std::uint8_t WireType(const std::uint8_t* data) { return data[2] & 0x07; }
inline std::uint8_t WireFlags(const std::uint8_t* data) { return data[2] & 0xF8; }
inline std::uint16_t WireSequence(const std::uint8_t* data) { return static_cast<std::uint16_t>(data[8] | data[9] << 8); }

// Runs the stations until the condition holds: in single-thread mode with the
// fake clock moving stepMs per round, with threads in real time.
bool Pump(const std::function<bool()>& condition, std::uint32_t realTimeoutMs = 20000, std::uint64_t stepMs = 5);

// From dials to: the dialed end point connected (held by the station, use
// count 1) and the one its connect made at to (one reference more, for the
// caller to let go). False when either does not come.
bool ConnectPair(PrudpStation& from, PrudpStation& to, net::PRUDPEndPoint** dialed, net::PRUDPEndPoint** accepted);

}  // namespace nettest
