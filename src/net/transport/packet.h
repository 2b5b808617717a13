// A PRUDP packet in memory, its wire form and the queue the transport keeps
// packets on. Wire fields are little-endian:
//   source, destination, type|flags, session id (1 byte each), packet
//   signature (4), sequence id (2); then the connection signature (4) for
//   SYN and CONNECT or the fragment id (1) for DATA; then the u16 payload size
//   when FlagHasSize is set; the payload; one checksum byte.
// A RAW packet is its payload alone.
#pragma once

#include <cstdint>

#include "net/runtime/buffer.h"
#include "net/runtime/critical_section.h"
#include "net/runtime/memory.h"
#include "net/runtime/time_value.h"
#include "net/runtime/inet_address.h"

namespace net {

enum PacketType : std::uint8_t {
    PacketSyn = 0,
    PacketConnect = 1,
    PacketData = 2,
    PacketDisconnect = 3,
    PacketPing = 4,
    PacketUser = 5,
    PacketAck = 6,  // never sent: acknowledgements carry FlagAck
    PacketRaw = 7,
};

enum PacketFlag : std::uint8_t {
    FlagAck = 0x08,
    FlagReliable = 0x10,
    FlagNeedAck = 0x20,
    FlagHasSize = 0x40,
    FlagV = 0x80,
};

class PacketList;
class PRUDPEndPoint;

// A packet's wire form in pieces: header (with the size field), payload as
// sent (after the stream type's transform) and checksum byte. A datagram is
// gathered from the pieces, so the payload is not copied on its way out.
struct PacketWire {
    static constexpr std::uint32_t kMaxHeader = 16;

    PacketWire() = default;
    ~PacketWire() { Reset(); }
    PacketWire(const PacketWire&) = delete;
    PacketWire& operator=(const PacketWire&) = delete;

    void Reset();
    std::uint32_t GetSize() const;
    const std::uint8_t* GetPayloadPtr() const { return payload ? payload->GetContentPtr() : nullptr; }
    std::uint32_t GetPayloadSize() const { return payload ? payload->GetContentSize() : 0; }
    // Appends the pieces in order; false when memory is exhausted.
    bool AppendTo(Buffer& datagram) const;

    std::uint8_t header[kMaxHeader] = {};
    std::uint32_t headerLength = 0;
    // With a reference of the wire's own; null without a payload.
    Buffer* payload = nullptr;
    std::uint8_t checksum = 0;
    // RAW packets have none.
    bool hasChecksum = false;
};

class Packet : public RefCountedObject {
public:
    // The reader accepts stream types 0-7 only.
    static constexpr std::uint8_t kMaxStreamType = 7;
    static constexpr std::uint32_t kMinHeaderSize = 10;

    Packet() = default;
    Packet(std::uint8_t type, std::uint8_t flags);
    ~Packet() override;

    std::uint8_t GetType() const { return m_byTypeAndFlags & 0x07; }
    void SetType(std::uint8_t type) { m_byTypeAndFlags = static_cast<std::uint8_t>((m_byTypeAndFlags & 0xF8) | (type & 0x07)); }
    std::uint8_t GetFlags() const { return m_byTypeAndFlags & 0xF8; }
    void SetFlags(std::uint8_t flags) { m_byTypeAndFlags |= static_cast<std::uint8_t>(flags & 0xF8); }
    void ClearFlags(std::uint8_t flags) { m_byTypeAndFlags &= static_cast<std::uint8_t>(~(flags & 0xF8)); }
    bool HasFlag(std::uint8_t flag) const { return (m_byTypeAndFlags & flag) != 0; }
    std::uint8_t GetTypeAndFlags() const { return m_byTypeAndFlags; }
    void SetTypeAndFlags(std::uint8_t value) { m_byTypeAndFlags = value; }

    std::uint8_t GetSource() const { return m_bySource; }
    void SetSource(std::uint8_t source) { m_bySource = source; }
    std::uint8_t GetDestination() const { return m_byDestination; }
    void SetDestination(std::uint8_t destination) { m_byDestination = destination; }
    std::uint8_t GetStreamType() const { return m_bySource >> 4; }
    std::uint8_t GetSessionID() const { return m_bySessionID; }
    void SetSessionID(std::uint8_t id) { m_bySessionID = id; }
    std::uint32_t GetPacketSignature() const { return m_uiPacketSignature; }
    void SetPacketSignature(std::uint32_t signature) { m_uiPacketSignature = signature; }
    std::uint16_t GetSequenceID() const { return m_uiSequenceID; }
    void SetSequenceID(std::uint16_t id) { m_uiSequenceID = id; }
    std::uint32_t GetConnectionSignature() const { return m_uiConnectionSignature; }
    void SetConnectionSignature(std::uint32_t signature) { m_uiConnectionSignature = signature; }
    std::uint8_t GetFragmentID() const { return m_byFragmentID; }
    void SetFragmentID(std::uint8_t id) { m_byFragmentID = id; }

    // The packet holds its own reference on the payload.
    Buffer* GetPayload() const { return m_pPayload; }
    void SetPayload(Buffer* payload);

    InetAddress& GetAddress() { return m_address; }
    const InetAddress& GetAddress() const { return m_address; }
    void SetAddress(const InetAddress& address) { m_address = address; }

    TimeValue GetTime() const { return m_tTime; }
    void SetTime(TimeValue time) { m_tTime = time; }
    bool IsHandled() const { return m_bHandled; }
    void SetHandled(bool handled) { m_bHandled = handled; }
    // The local port of the socket the packet came in on or leaves from.
    std::uint16_t GetLocalPort() const { return m_uiLocalPort; }
    void SetLocalPort(std::uint16_t port) { m_uiLocalPort = port; }

    // The payload size plus 18, as log lines give it.
    std::uint32_t GetNominalSize() const;
    // 10, 11 or 14 by type, plus 2 with the size field.
    static std::uint32_t GetHeaderSize(std::uint8_t typeAndFlags);

    // Appends the wire form to the datagram; the checksum covers this
    // packet's bytes only. Sets FlagHasSize when the stream type asks for
    // it. False when a transformed payload does not fit the size field or
    // the transform fails.
    bool WriteTo(Buffer& datagram);
    // The same wire form in pieces; false as for WriteTo.
    bool PrepareWire(PacketWire& wire);

    TimeValue GetQueueTime() const { return m_tQueueTime; }
    bool IsQueued() const { return m_pList != nullptr; }

private:
    friend class PacketList;

    std::uint8_t m_bySource = 0;
    std::uint8_t m_byDestination = 0;
    std::uint8_t m_byTypeAndFlags = PacketRaw;
    std::uint8_t m_bySessionID = 0;
    std::uint32_t m_uiPacketSignature = 0;
    std::uint16_t m_uiSequenceID = 0;
    std::uint32_t m_uiConnectionSignature = 0;
    std::uint8_t m_byFragmentID = 0;
    Buffer* m_pPayload = nullptr;
    InetAddress m_address;
    TimeValue m_tTime = 0;
    bool m_bHandled = false;
    std::uint16_t m_uiLocalPort = 0;
    Packet* m_pPrevious = nullptr;
    Packet* m_pNext = nullptr;
    PacketList* m_pList = nullptr;
    TimeValue m_tQueueTime = 0;
};

// When a packet that waits for its acknowledgement is sent again: the
// interval of the last transmission, the time it fires next and a deadline
// after which it is given up (0: none).
struct ResendTimer {
    std::uint32_t interval = 0;
    TimeValue fireTime = 0;
    TimeValue deadline = 0;
    // When the packet first left.
    TimeValue firstSent = 0;
    // On the timeout queue under fireTime.
    bool queued = false;
};

// A packet on its way out. The end point keeps its own state in it: itself,
// how often the packet went out, and the resend timer of a packet built to be
// acknowledged.
class PacketOut : public Packet {
public:
    PacketOut() = default;
    PacketOut(std::uint8_t type, std::uint8_t flags);

    // Packets are the transport's commonest objects: their blocks are kept
    // for the next packet instead of going back to the heap.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* data, std::size_t size);

    PRUDPEndPoint* GetEndPoint() const { return m_pEndPoint; }
    void SetEndPoint(PRUDPEndPoint* endPoint) { m_pEndPoint = endPoint; }
    std::uint16_t GetSendCount() const { return m_uiSendCount; }
    std::uint16_t IncrementSendCount() { return ++m_uiSendCount; }
    void ResetSendCount() { m_uiSendCount = 0; }
    // Null unless FlagNeedAck was set at construction.
    ResendTimer* GetResendTimer() { return m_bHasTimer ? &m_resendTimer : nullptr; }

private:
    PRUDPEndPoint* m_pEndPoint = nullptr;
    std::uint16_t m_uiSendCount = 0;
    bool m_bHasTimer = false;
    ResendTimer m_resendTimer;
};

// A packet read from a datagram, over a fresh 1024-byte payload Buffer.
class PacketIn : public Packet {
public:
    PacketIn();

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* data, std::size_t size);

    // Reads the packet that starts at offset. The length is the packet's
    // bytes when its extent is known (also on a checksum or transform
    // failure), else 0. Fails for a datagram too short for the header, the
    // size field or the size it gives, for a stream type above 7, a wrong
    // checksum, or a payload the type's transform refuses.
    bool ReadFrom(const Buffer& datagram, std::uint32_t offset, std::uint32_t* length);
};

// A queue threaded through the packets. Each queued packet holds a reference
// of the list; a packet is on one list at most. The list refuses packets
// beyond kMaxPackets.
class PacketList {
public:
    static constexpr std::uint32_t kMaxPackets = 8192;

    explicit PacketList(const char* name);
    ~PacketList();
    PacketList(const PacketList&) = delete;
    PacketList& operator=(const PacketList&) = delete;

    // Takes a reference and stamps the queue time; false when the packet is
    // already queued or the list is full.
    bool Add(Packet* packet);
    // Releases the list's reference; false when the packet is not on it.
    bool Remove(Packet* packet);
    // The head with a reference for the caller, or null.
    Packet* AcquireHead();
    void Clear();
    std::uint32_t GetCount();
    bool IsEmpty() { return GetCount() == 0; }
    WaterMark& GetWaterMark() { return m_wmSize; }

private:
    CriticalSection m_cs{kLockLevelInner};
    WaterMark m_wmSize;
    Packet* m_pHead = nullptr;
    Packet* m_pTail = nullptr;
    std::uint32_t m_uiCount = 0;
};

}  // namespace net
