// Stations on loopback for the transport tests: a stream that records what
// it receives, a station (one transport, one port, one stream) and a pump
// that runs the transports until a condition holds.
//
// Use them under a CoreFixture: in single-thread mode PumpUntil runs the
// transports' periodic jobs; with a worker the transport threads run alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "net/runtime/inet_address.h"
#include "net/transport/packet.h"
#include "net/runtime/station_url.h"
#include "net/transport/transport.h"
#include "net/transport/udp_transport.h"
#include "net_test_support.h"

namespace nettest {

// What a stream saw of one packet.
struct ReceivedPacket {
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint8_t source = 0;
    std::uint8_t destination = 0;
    std::uint8_t sourceStreamId = 0;
    std::uint16_t socketPort = 0;
    std::vector<std::uint8_t> payload;
    net::InetAddress from;
};

class RecordingStream : public net::TransportStream {
public:
    bool ReceivePacket(std::uint16_t socketPort, std::uint8_t sourceStreamId, net::Packet* packet) override;
    void Service() override { m_services.fetch_add(1); }
    const char* GetName() const override { return "recording"; }

    std::vector<ReceivedPacket> Received();
    std::size_t Count();
    int ServiceCount() const { return m_services.load(); }
    // Refused packets are left to the transport.
    void SetRefuse(bool refuse) { m_refuse.store(refuse); }
    int RefusedCount() const { return m_refused.load(); }

private:
    std::mutex m_lock;
    std::vector<ReceivedPacket> m_received;
    std::atomic<int> m_services{0};
    std::atomic<bool> m_refuse{false};
    std::atomic<int> m_refused{0};
};

// One transport with one port open on all addresses and one recording stream.
class LoopbackStation {
public:
    explicit LoopbackStation(std::uint8_t streamType = 5, std::uint8_t streamId = 0);
    ~LoopbackStation();
    LoopbackStation(const LoopbackStation&) = delete;
    LoopbackStation& operator=(const LoopbackStation&) = delete;

    net::UDPTransport& transport() { return *m_pTransport; }
    RecordingStream& stream() { return *m_pStream; }
    std::uint16_t port() const { return m_uiPort; }
    std::uint8_t streamType() const { return m_uiStreamType; }
    std::uint8_t streamId() const { return m_uiStreamId; }
    // "prudp:/address=127.0.0.1;port=P;stream=T;sid=I"
    net::StationURL Url() const;
    net::InetAddress Address() const { return net::InetAddress(0x7F000001u, m_uiPort); }

    // A USER packet with the payload to the other station's stream.
    bool SendUser(const LoopbackStation& to, const std::vector<std::uint8_t>& payload);

private:
    net::UDPTransport* m_pTransport;
    RecordingStream* m_pStream;
    std::uint16_t m_uiPort = 0;
    std::uint8_t m_uiStreamType;
    std::uint8_t m_uiStreamId = 0;
};

// Runs the transports (single-thread mode) or waits (threads) until the
// condition holds; false when timeoutMs of real time pass first. With
// advanceMs, a FakeClock moves that far on every round.
bool PumpUntil(const std::function<bool()>& condition, std::uint32_t timeoutMs = 5000, std::uint64_t advanceMs = 0);

// Bytes of a Buffer.
std::vector<std::uint8_t> BufferBytes(const net::Buffer& buffer);

}  // namespace nettest
