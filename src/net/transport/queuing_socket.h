// One bound UDP port of the transport: one receive and one send in flight at
// a time, received datagrams split into packets, and the optional network
// emulation that delays, throttles and drops datagrams.
#pragma once

#include <cstdint>
#include <list>

#include "net/runtime/buffer.h"
#include "net/runtime/inet_address.h"
#include "net/transport/packet.h"
#include "net/transport/transport.h"
#include "net/transport/udp_socket.h"

namespace net {

struct EmulationEntry {
    Buffer* buffer = nullptr;  // with a reference of the stage that holds it
    InetAddress peer;
    TimeValue due = 0;
};

// Entries in ascending due time. A stage holds at most kMaxEntries: a full
// stage drops what comes, as a full line would.
class EmulationStage {
public:
    static constexpr std::size_t kMaxEntries = 4096;

    explicit EmulationStage(const NetworkEmulationSettings& settings) : m_settings(settings) {}
    virtual ~EmulationStage();
    EmulationStage(const EmulationStage&) = delete;
    EmulationStage& operator=(const EmulationStage&) = delete;

    // Takes over the entry's reference; false when the entry was dropped.
    virtual bool Push(const EmulationEntry& entry, TimeValue time) = 0;
    bool IsDue(TimeValue now) const { return !m_lEntries.empty() && m_lEntries.front().due <= now; }
    const EmulationEntry* PeekFront() const { return m_lEntries.empty() ? nullptr : &m_lEntries.front(); }
    // Hands the front entry's reference to the caller.
    EmulationEntry PopFront();
    std::size_t GetCount() const { return m_lEntries.size(); }

protected:
    // After every entry whose due time is not later.
    bool Insert(const EmulationEntry& entry);

    const NetworkEmulationSettings& m_settings;

private:
    std::list<EmulationEntry> m_lEntries;
};

// Loss, latency and jitter, drawn from the process random generator.
class LatencyStage : public EmulationStage {
public:
    using EmulationStage::EmulationStage;
    bool Push(const EmulationEntry& entry, TimeValue time) override;
};

// Serialises datagrams at the configured bandwidth.
class BandwidthStage : public EmulationStage {
public:
    explicit BandwidthStage(const NetworkEmulationSettings& settings);
    bool Push(const EmulationEntry& entry, TimeValue time) override;
    bool PushSized(const EmulationEntry& entry, std::uint32_t size, TimeValue time);

private:
    TimeValue m_tLastEnd;
};

class EmulationPipeline {
public:
    explicit EmulationPipeline(const NetworkEmulationSettings& settings) : m_bandwidth(settings), m_latency(settings) {}

    // Takes a reference on the datagram unless it is dropped.
    bool Push(Buffer* datagram, const InetAddress& peer, TimeValue now);
    // True when a datagram is due by now; PopDue hands it over with its
    // reference.
    bool HasDue(TimeValue now);
    EmulationEntry PopDue();
    std::size_t GetCount() const { return m_bandwidth.GetCount() + m_latency.GetCount(); }

private:
    void Pump(TimeValue now);

    BandwidthStage m_bandwidth;
    LatencyStage m_latency;
};

class QueuingSocket : public UdpSocket {
public:
    // What an outgoing datagram is written into.
    static constexpr std::uint32_t kDatagramCapacity = 1024;
    // Datagrams moved in one system call at most.
    static constexpr int kBatch = 32;

    QueuingSocket(IOCompletionNotifier& notifier, std::uint32_t kind, Transport* transport);
    ~QueuingSocket() override;

    // Both contexts came from the notifier.
    bool IsUsable() const { return m_pReceiveContext && m_pSendContext; }
    // Non-blocking, bound, and the bound port written back.
    bool Bind(const InetAddress& address, std::uint16_t* boundPort);
    std::uint16_t GetPort() const { return GetLocalAddress().GetPort(); }

    // Posts a receive into a new Buffer of size bytes unless one is posted.
    bool PostReceive(std::uint32_t size);
    bool IsReceivePosted() const { return m_bReceivePosted; }
    bool IsReceiveDone();
    bool IsSendDone();
    bool IsSendBusy() const { return m_bSendBusy; }
    // The received datagram with a reference for the caller, or null when
    // the receive failed (an error, a datagram larger than the buffer, no
    // bytes, or a closed socket).
    Buffer* TakeReceived();
    const InetAddress& GetFromAddress() const { return m_fromAddress; }

    // True only when the send failed at once; the socket is then free again.
    bool Send(Buffer* datagram, const InetAddress& to);
    void FinishSend();
    // Writes the head packet of outgoing into a datagram, takes it off the
    // list and sends it. False when busy, when the list is empty or when a
    // send was started; true when the loop may go on with the next packet
    // (the send failed at once, or the packet could not be written and was
    // dropped).
    bool SendHead(PacketList& outgoing);
    // The head packet as a datagram into the outgoing pipeline; true while
    // there was a packet to take.
    bool EmulateHead(PacketList& outgoing);
    // Sends the first due datagram of the outgoing pipeline; false when busy
    // or nothing is due.
    bool SendDue();
    // Without emulation: takes up to a batch of outgoing packets and sends
    // them in one call, each datagram gathered from its packets' pieces.
    // Packets in a row for one peer share a datagram of at most
    // datagramLimit bytes while each but the last carries its size. True
    // when the caller may go on with more; false when nothing is left or the
    // socket is full (an overlapped send of the first waiting datagram then
    // resumes the rest when it completes).
    bool SendBatch(PacketList& outgoing, std::uint32_t datagramLimit = kDatagramCapacity);
    // Packets a datagram holds at most.
    static constexpr int kPacketsPerDatagram = WsaGatheredDatagram::kMaxParts / 3;
    // Takes the datagrams waiting on the socket, up to a batch, into packets
    // onto incoming; how many datagrams came. Only while no receive is
    // posted.
    int ReceiveBatch(PacketList& incoming, std::uint32_t size);
    // Written datagrams wait for room in the socket.
    bool HasBacklog() const { return m_iBacklogCount > 0; }
    void ReceiveDirect(PacketList& incoming);
    void ReceiveEmulated(PacketList& incoming);
    // Splits a datagram into packets onto incoming; a datagram that yields
    // none is logged and dropped.
    void ProcessDatagram(const Buffer& datagram, const InetAddress& from, PacketList& incoming);

    std::uint32_t GetUseCount() const { return m_uiUseCount; }
    void IncrementUseCount() { ++m_uiUseCount; }
    void DecrementUseCount() { --m_uiUseCount; }
    EmulationPipeline& GetOutgoingPipeline() { return m_outgoingPipeline; }
    EmulationPipeline& GetIncomingPipeline() { return m_incomingPipeline; }

private:
    void ClearContext(CompletionContext* context);
    // Datagram Buffers are kept for the next receive or send once nothing
    // else holds them, so the steady flow allocates none.
    Buffer* TakeSpare(Buffer*& spare, std::uint32_t size);
    // Takes over one reference.
    void Recycle(Buffer*& spare, Buffer* buffer);

    EmulationPipeline m_outgoingPipeline;
    EmulationPipeline m_incomingPipeline;
    CompletionContext* m_pReceiveContext;
    CompletionContext* m_pSendContext;
    IOCompletionNotifier& m_notifier;
    bool m_bSendBusy = false;
    bool m_bReceivePosted = false;
    InetAddress m_fromAddress;
    std::uint32_t m_uiUseCount = 1;
    Transport* m_pTransport;
    Buffer* m_pSpareReceive = nullptr;
    Buffer* m_pSpareSend = nullptr;
    // The batches' datagram Buffers, kept for the next batch; written
    // datagrams wait in the send batch from m_iBacklogStart on.
    Buffer* m_apReceiveBatch[kBatch] = {};
    Buffer* m_apSendBatch[kBatch] = {};
    // The packets' wire forms waiting to leave, their payloads referenced;
    // a wire whose mark is set goes in one datagram with the next.
    PacketWire m_aSendWire[kBatch];
    InetAddress m_aSendTo[kBatch];
    bool m_abJoinsNext[kBatch] = {};
    int m_iBacklogStart = 0;
    int m_iBacklogCount = 0;
};

}  // namespace net
