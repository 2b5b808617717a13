// The transport base: its statistics records, the send-at-once switch and the
// two network-emulation settings; and the base of the streams a transport
// delivers packets to.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/runtime/memory.h"
#include "net/runtime/time_value.h"

namespace net {

class Buffer;
class EndPoint;
class Packet;
class StationURL;

// What the emulation pipelines of the sockets do to datagrams. Switched off
// unless a caller turns it on.
struct NetworkEmulationSettings {
    static constexpr std::uint32_t kUnlimited = 0xFFFFFFFFu;

    std::atomic<std::uint8_t> enabled{0};
    // Bits per second; kUnlimited (and 0) do not throttle.
    std::atomic<std::uint32_t> bandwidth{kUnlimited};
    std::atomic<std::uint32_t> latency{0};  // ms
    std::atomic<std::uint32_t> jitter{0};   // ms, a random extra below it
    std::atomic<float> lossProbability{0.0f};
};

class StatisticRecord {
public:
    void SetName(const char* name) { m_szName = name; }
    const char* GetName() const { return m_szName; }
    void AddSample(std::int64_t value, TimeValue time);
    std::uint64_t GetSampleCount() const { return m_uiCount.load(); }
    std::int64_t GetTotal() const { return m_iTotal.load(); }
    std::int64_t GetLastValue() const { return m_iLast.load(); }
    TimeValue GetLastTime() const { return m_tLast.load(); }

private:
    const char* m_szName = "<transport unknown>";
    std::atomic<std::uint64_t> m_uiCount{0};
    std::atomic<std::int64_t> m_iTotal{0};
    std::atomic<std::int64_t> m_iLast{0};
    std::atomic<TimeValue> m_tLast{0};
};

class TransportCounters {
public:
    enum Index : std::uint32_t {
        BitsSent = 0,
        BitsReceived = 1,
        PacketsSent = 2,
        PacketsReceived = 3,
        PacketsLost = 4,
        UnreliableXmit = 5,
        ReliableXmit = 6,
        ReliableRexmit = 7,
        Count = 9,
    };

    TransportCounters();
    // An index of 9 or more is ignored.
    void AddSample(std::uint32_t index, std::int64_t value, TimeValue time);
    const StatisticRecord* GetRecord(std::uint32_t index) const { return index < Count ? &m_records[index] : nullptr; }

private:
    StatisticRecord m_records[Count];
};

class Transport : public RefCountedObject {
public:
    TransportCounters& GetTransportCounters() { return m_counters; }
    void AddSample(std::uint32_t index, std::int64_t value) { m_counters.AddSample(index, value, Time::GetTime()); }

    bool GetSendImmediately() const { return m_bSendImmediately.load(); }
    void SetSendImmediately(bool on) { m_bSendImmediately.store(on); }
    NetworkEmulationSettings& GetOutgoingEmulation() { return m_outgoingEmulation; }
    NetworkEmulationSettings& GetIncomingEmulation() { return m_incomingEmulation; }
    bool IsEmulating() const { return m_outgoingEmulation.enabled.load() || m_incomingEmulation.enabled.load(); }

private:
    std::atomic<bool> m_bSendImmediately{true};
    TransportCounters m_counters;
    NetworkEmulationSettings m_outgoingEmulation;
    NetworkEmulationSettings m_incomingEmulation;
};

// What an end point tells its owner: whole messages that arrived, a fault and
// the peer's orderly close. Called under the core lock, from the transport
// thread or job; the listener may keep a reference on the message.
class TransportListener : public RefCountedObject {
public:
    virtual void ProcessMessage(EndPoint* endPoint, Buffer* message);
    virtual void OnEndPointFault(EndPoint* endPoint, std::uint32_t reason);
    virtual void OnPeerDisconnect(EndPoint* endPoint);
};

// What a transport expects of a stream. The transport calls a stream under
// the core lock, from the transport thread or the transport job.
class TransportStream : public RefCountedObject {
public:
    // The packet came in on the socket of socketPort from the sender's stream
    // sourceStreamId (the low nibble of its source byte). The stream gets a
    // reference with the packet and owns it when it returns true; a refused
    // packet is dropped by the transport.
    virtual bool ReceivePacket(std::uint16_t socketPort, std::uint8_t sourceStreamId, Packet* packet) = 0;
    // Runs the stream's timers and sends, once per service pass.
    virtual void Service();
    virtual bool IsSchemeSupported(const StationURL& url) const;
    virtual const char* GetName() const;

    // End points ask their stream for these; the base keeps no tables.
    virtual void ReleaseEndPoint(EndPoint* endPoint);
    virtual void AttachListener(TransportListener* listener, EndPoint* endPoint);
    virtual void DetachListener(TransportListener* listener, EndPoint* endPoint);
    virtual void AttachStation(std::uint32_t station, EndPoint* endPoint);
    virtual void DetachStation(std::uint32_t station, EndPoint* endPoint);
    virtual std::uint64_t GetConnectionStatus(EndPoint* endPoint);
};

}  // namespace net
