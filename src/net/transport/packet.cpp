/*
 * Turns packets into wire bytes and back, recycles the memory of packet objects, and links packets
 * into a locked queue. On the way out, PrepareWire gathers header, payload and checksum as pieces
 * in a PacketWire, and AppendTo copies them onto a datagram; WriteTo does both. On the way in,
 * ReadFrom checks extent and checksum before it fills the packet's fields, then undoes the payload
 * transform. Both directions take the transform and the checksum seed from the StreamSettings of
 * the stream type in the source byte's upper four bits.
 */
#include "net/transport/packet.h"

#include <mutex>

#include "net/transport/compression.h"
#include "net/runtime/stream_settings.h"

namespace net {

namespace {

std::uint16_t readU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t readU32(const std::uint8_t* p)
{
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would leave the signed range.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

Packet::Packet(std::uint8_t type, std::uint8_t flags)
{
    SetType(type);
    SetFlags(flags);
}

Packet::~Packet()
{
    if (m_pPayload)
        m_pPayload->ReleaseRef();
}

void Packet::SetPayload(Buffer* payload)
{
    // The new reference comes first, so setting the payload the packet already holds cannot drop
    // its last reference in between.
    if (payload)
        payload->AcquireRef();
    if (m_pPayload)
        m_pPayload->ReleaseRef();
    m_pPayload = payload;
}

std::uint32_t Packet::GetNominalSize() const
{
    return (m_pPayload ? m_pPayload->GetContentSize() : 0) + 18;
}

std::uint32_t Packet::GetHeaderSize(std::uint8_t typeAndFlags)
{
    // The checksum byte is not counted. DATA with FlagHasSize (0x42) gives 11 + 2 = 13, the size
    // field being the last two of those bytes.
    std::uint32_t size;
    switch (typeAndFlags & 0x07) {
    case PacketSyn:
    case PacketConnect: size = 14; break;
    case PacketData: size = 11; break;
    default: size = 10; break;
    }
    return (typeAndFlags & FlagHasSize) ? size + 2 : size;
}

namespace {

// The seeded sum over the bytes of a and then b, as Buffer::Checksum gives it
// over both in one piece: 32-bit words from the start, the rest byte by byte.
std::uint8_t checksumOf(const std::uint8_t* a, std::uint32_t na, const std::uint8_t* b, std::uint32_t nb,
                        std::uint8_t seed)
{
    // Words may straddle the seam between a and b. With 11 header and 6 payload bytes, the header
    // gives two words and leaves 3 bytes; the first payload byte completes the third word, the
    // next four form a fourth, and the last byte is added singly.
    std::uint32_t sum = 0;
    std::uint8_t word[4];
    std::uint32_t fill = 0;
    auto feed = [&](std::uint8_t byte) {
        word[fill++] = byte;
        if (fill == 4) {
            sum += readU32(word);
            fill = 0;
        }
    };
    for (std::uint32_t i = 0; i < na; ++i)
        feed(a[i]);
    std::uint32_t i = 0;
    for (; i < nb && fill != 0; ++i)
        feed(b[i]);
    // Runs only with no partial word pending: if fill is still nonzero here, b is already used up.
    for (; i + 4 <= nb; i += 4)
        sum += readU32(b + i);
    for (; i < nb; ++i)
        feed(b[i]);
    std::uint8_t result = seed;
    for (std::uint32_t k = 0; k < fill; ++k)
        result = static_cast<std::uint8_t>(result + word[k]);
    return static_cast<std::uint8_t>(result + (sum & 0xFF) + ((sum >> 8) & 0xFF) + ((sum >> 16) & 0xFF) +
                                     ((sum >> 24) & 0xFF));
}

}  // namespace

void PacketWire::Reset()
{
    if (payload)
        payload->ReleaseRef();
    payload = nullptr;
    // The old header bytes stay in place; a zero length is what takes them out of use.
    headerLength = 0;
    checksum = 0;
    hasChecksum = false;
}

std::uint32_t PacketWire::GetSize() const
{
    return headerLength + GetPayloadSize() + (hasChecksum ? 1 : 0);
}

bool PacketWire::AppendTo(Buffer& datagram) const
{
    std::uint32_t start = datagram.GetContentSize();
    bool ok = datagram.Write(header, headerLength) && datagram.Write(GetPayloadPtr(), GetPayloadSize()) &&
              (!hasChecksum || datagram.Write(&checksum, 1));
    // Cuts off whatever pieces did get in, so a failed append leaves the datagram ending with its
    // last whole packet.
    if (!ok)
        datagram.SetContentSize(start);
    return ok;
}

bool Packet::PrepareWire(PacketWire& wire)
{
    // Lets a wire be reused, and leaves it empty on the failure paths below, which return before
    // any length or payload is stored.
    wire.Reset();
    if (GetType() == PacketRaw) {
        if (m_pPayload) {
            m_pPayload->AcquireRef();
            wire.payload = m_pPayload;
        }
        return true;
    }

    StreamSettings& settings = StreamSettings::GetSettings(GetStreamType());
    // Must precede the write of header[2], which carries the flag to the reader. The flag stays
    // set on the packet afterwards.
    if (settings.UsesSizeField())
        SetFlags(FlagHasSize);
    std::uint8_t* header = wire.header;
    header[0] = m_bySource;
    header[1] = m_byDestination;
    header[2] = m_byTypeAndFlags;
    header[3] = m_bySessionID;
    for (int i = 0; i < 4; ++i)
        header[4 + i] = static_cast<std::uint8_t>(m_uiPacketSignature >> (8 * i));
    header[8] = static_cast<std::uint8_t>(m_uiSequenceID);
    header[9] = static_cast<std::uint8_t>(m_uiSequenceID >> 8);
    // The longest header is 10 + 4 for the signature + 2 for the size field = 16, which just fills
    // kMaxHeader.
    std::uint32_t length = 10;
    if (GetType() == PacketSyn || GetType() == PacketConnect) {
        for (int i = 0; i < 4; ++i)
            header[length++] = static_cast<std::uint8_t>(m_uiConnectionSignature >> (8 * i));
    } else if (GetType() == PacketData) {
        header[length++] = m_byFragmentID;
    }

    Buffer* payload = nullptr;
    if (m_pPayload) {
        if (CompressionAlgorithm* transform = settings.GetPayloadTransform()) {
            payload = PooledBuffer::Take(m_pPayload->GetContentSize() + 64);
            if (!payload || !transform->CompressInto(*m_pPayload, *payload)) {
                if (payload)
                    payload->ReleaseRef();
                return false;
            }
        } else {
            // Shares the packet's own buffer, so its contents must not change until the wire has
            // been appended; the checksum is computed once, below.
            m_pPayload->AcquireRef();
            payload = m_pPayload;
        }
    }
    std::uint32_t size = payload ? payload->GetContentSize() : 0;
    if (HasFlag(FlagHasSize)) {
        // The size field has 16 bits. A size this large also means payload is not null, so it can
        // be released directly.
        if (size > 0xFFFF) {
            payload->ReleaseRef();
            return false;
        }
        header[length++] = static_cast<std::uint8_t>(size);
        header[length++] = static_cast<std::uint8_t>(size >> 8);
    }
    wire.headerLength = length;
    wire.payload = payload;
    // Covers the payload as sent, after the transform, which is why ReadFrom verifies the checksum
    // before it decompresses.
    wire.checksum = checksumOf(header, length, payload ? payload->GetContentPtr() : nullptr, size,
                               settings.GetKeySum());
    wire.hasChecksum = true;
    return true;
}

bool Packet::WriteTo(Buffer& datagram)
{
    PacketWire wire;
    return PrepareWire(wire) && wire.AppendTo(datagram);
}

namespace {

// Blocks of one size, kept for reuse up to a bound.
class BlockPool {
public:
    explicit BlockPool(std::size_t size) : m_size(size) {}

    void* Take(std::size_t size)
    {
        // A class derived from the packet type may ask for another size; such blocks bypass the
        // pool, here and in Give.
        if (size == m_size) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (FreeBlock* block = m_pFree) {
                m_pFree = block->next;
                --m_uiCount;
                return block;
            }
        }
        // The guard's scope has ended, so the lock is not held during the heap call.
        return RefCountedObject::operator new(size);
    }

    void Give(void* data, std::size_t size)
    {
        if (!data)
            return;
        if (size == m_size) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_uiCount < kMaxKept) {
                FreeBlock* block = static_cast<FreeBlock*>(data);
                block->next = m_pFree;
                m_pFree = block;
                ++m_uiCount;
                return;
            }
        }
        // Pairs with the operator new in Take; blocks from both paths must come from the same
        // allocator.
        RefCountedObject::operator delete(data);
    }

private:
    static constexpr std::uint32_t kMaxKept = 4096;
    // Overlays the first bytes of a released block, so the list needs no memory of its own.
    struct FreeBlock {
        FreeBlock* next;
    };

    std::size_t m_size;
    std::mutex m_lock;
    FreeBlock* m_pFree = nullptr;
    std::uint32_t m_uiCount = 0;
};

// Never destroyed: packets are released at exit too.
BlockPool& outPool()
{
    static BlockPool* pool = new BlockPool(sizeof(PacketOut));
    return *pool;
}

BlockPool& inPool()
{
    static BlockPool* pool = new BlockPool(sizeof(PacketIn));
    return *pool;
}

}  // namespace

// Because it is noexcept, a null result makes the new expression yield null without running the
// constructor.
void* PacketOut::operator new(std::size_t size) noexcept
{
    return outPool().Take(size);
}

void PacketOut::operator delete(void* data, std::size_t size)
{
    outPool().Give(data, size);
}

void* PacketIn::operator new(std::size_t size) noexcept
{
    return inPool().Take(size);
}

void PacketIn::operator delete(void* data, std::size_t size)
{
    inPool().Give(data, size);
}

PacketOut::PacketOut(std::uint8_t type, std::uint8_t flags)
    : Packet(type, flags), m_bHasTimer((flags & FlagNeedAck) != 0)
{
}

PacketIn::PacketIn()
{
    if (Buffer* payload = PooledBuffer::Take(PooledBuffer::kCapacity)) {
        SetPayload(payload);
        // SetPayload took its own reference, so the one from Take is dropped and the packet is
        // left as sole owner. Without a buffer the payload stays null and ReadFrom fails.
        payload->ReleaseRef();
    }
}

bool PacketIn::ReadFrom(const Buffer& datagram, std::uint32_t offset, std::uint32_t* length)
{
    *length = 0;
    if (offset >= datagram.GetContentSize())
        return false;
    std::uint32_t available = datagram.GetContentSize() - offset;
    const std::uint8_t* p = datagram.GetContentPtr() + offset;
    if (available < kMinHeaderSize)
        return false;
    std::uint8_t typeAndFlags = p[2];
    if ((p[0] >> 4) > kMaxStreamType)
        return false;
    std::uint32_t header = GetHeaderSize(typeAndFlags);
    std::uint32_t packetLength;
    // The extra byte is the checksum. This also keeps the size field read below within the
    // datagram.
    if (available < header + 1)
        return false;
    if (typeAndFlags & FlagHasSize) {
        // For DATA with a 5-byte payload: 5 + 13 + 1 = 19 bytes, and a further packet may follow.
        // Without the size field the packet runs to the datagram's end.
        packetLength = readU16(p + header - 2) + header + 1;
        if (packetLength > available)
            return false;
    } else {
        packetLength = available;
    }
    *length = packetLength;

    StreamSettings& settings = StreamSettings::GetSettings(p[0] >> 4);
    // Until this passes, the packet's fields keep their earlier values.
    if (p[packetLength - 1] != Buffer::Checksum(p, packetLength - 1, settings.GetKeySum()))
        return false;

    SetSource(p[0]);
    SetDestination(p[1]);
    SetTypeAndFlags(typeAndFlags);
    SetSessionID(p[3]);
    SetPacketSignature(readU32(p + 4));
    SetSequenceID(readU16(p + 8));
    if (GetType() == PacketSyn || GetType() == PacketConnect)
        SetConnectionSignature(readU32(p + 10));
    else if (GetType() == PacketData)
        SetFragmentID(p[10]);

    Buffer* payload = GetPayload();
    if (!payload)
        return false;
    // Drops what an earlier read left, so a packet can be read into again.
    payload->Clear();
    if (!payload->Write(p + header, packetLength - 1 - header, 0))
        return false;
    CompressionAlgorithm* transform = settings.GetPayloadTransform();
    if (transform && payload->GetContentSize() > 0 && !transform->DecompressInPlace(*payload))
        return false;
    return true;
}

PacketList::PacketList(const char* name) : m_wmSize(name, 60000) {}

PacketList::~PacketList()
{
    Clear();
}

bool PacketList::Add(Packet* packet)
{
    if (!packet)
        return false;
    ScopedCS guard(m_cs);
    // The links live in the packet itself, so being on a second list would overwrite those of the
    // first.
    if (packet->m_pList || m_uiCount >= kMaxPackets)
        return false;
    packet->AcquireRef();
    m_wmSize.Increment();
    packet->m_pList = this;
    packet->m_pPrevious = m_pTail;
    packet->m_pNext = nullptr;
    if (m_pTail)
        m_pTail->m_pNext = packet;
    else
        m_pHead = packet;
    m_pTail = packet;
    ++m_uiCount;
    packet->m_tQueueTime = Time::GetTime();
    return true;
}

bool PacketList::Remove(Packet* packet)
{
    if (!packet)
        return false;
    {
        ScopedCS guard(m_cs);
        if (packet->m_pList != this)
            return false;
        if (packet->m_pPrevious)
            packet->m_pPrevious->m_pNext = packet->m_pNext;
        else
            m_pHead = packet->m_pNext;
        if (packet->m_pNext)
            packet->m_pNext->m_pPrevious = packet->m_pPrevious;
        else
            m_pTail = packet->m_pPrevious;
        // Clears the links so that the packet can be queued again.
        packet->m_pPrevious = packet->m_pNext = nullptr;
        packet->m_pList = nullptr;
        packet->m_tQueueTime = 0;
        --m_uiCount;
        m_wmSize.Decrement();
    }
    // Done after the lock is released, since this may be the last reference and run the packet's
    // destructor.
    packet->ReleaseRef();
    return true;
}

Packet* PacketList::AcquireHead()
{
    ScopedCS guard(m_cs);
    // Taken under the lock, so a Remove on another thread cannot free the head before the caller
    // holds it. The caller must release it.
    if (m_pHead)
        m_pHead->AcquireRef();
    return m_pHead;
}

void PacketList::Clear()
{
    while (Packet* head = AcquireHead()) {
        // Remove drops the list's reference and the next line the one from AcquireHead. If another
        // thread removed the head first, Remove returns false and the loop simply goes on.
        Remove(head);
        head->ReleaseRef();
    }
}

std::uint32_t PacketList::GetCount()
{
    ScopedCS guard(m_cs);
    return m_uiCount;
}

}  // namespace net
