/*
 * Moves datagrams between a UDP socket and lists of packets, in batches, as single overlapped
 * calls, or through a pipeline that imitates a slow, lossy line. At most one overlapped receive
 * and one overlapped send are under way, marked by m_bReceivePosted and m_bSendBusy; their
 * contexts own a buffer reference until TakeReceived or FinishSend runs. Batch calls refuse to
 * start while the overlapped call of their direction is pending. Received data from each route
 * ends in ProcessDatagram, which cuts it into packets.
 */
#include "net/transport/queuing_socket.h"

#include "net/runtime/log.h"
#include "net/runtime/random.h"

namespace net {

EmulationStage::~EmulationStage()
{
    for (EmulationEntry& entry : m_lEntries)
        entry.buffer->ReleaseRef();
}

// The entry's buffer reference passes to the caller. The list must not be empty, so callers test
// for a due entry first.
EmulationEntry EmulationStage::PopFront()
{
    EmulationEntry entry = m_lEntries.front();
    m_lEntries.pop_front();
    return entry;
}

// Takes over the entry's buffer reference in either case: a full stage releases it and drops the
// datagram.
bool EmulationStage::Insert(const EmulationEntry& entry)
{
    if (m_lEntries.size() >= kMaxEntries) {
        entry.buffer->ReleaseRef();
        return false;
    }
    // Searches from the back, since new entries mostly belong near the end. Equal times keep their
    // order of arrival: among 10, 20, 20, a new 20 goes last and a 15 goes after the 10.
    auto it = m_lEntries.end();
    while (it != m_lEntries.begin() && std::prev(it)->due > entry.due)
        --it;
    m_lEntries.insert(it, entry);
    return true;
}

bool LatencyStage::Push(const EmulationEntry& entry, TimeValue time)
{
    RandomGenerator& random = RandomGenerator::GetInstance();
    if (random.NextFloat(1.0f) < m_settings.lossProbability.load()) {
        entry.buffer->ReleaseRef();
        return false;
    }
    EmulationEntry delayed = entry;
    delayed.due = time + m_settings.latency.load();
    // Jitter is drawn for each datagram, so a later one can get an earlier due time and overtake;
    // Insert sorts by that time.
    if (std::uint32_t jitter = m_settings.jitter.load())
        delayed.due += random.Next(jitter);
    return Insert(delayed);
}

BandwidthStage::BandwidthStage(const NetworkEmulationSettings& settings)
    : EmulationStage(settings), m_tLastEnd(Time::GetTime())
{
}

bool BandwidthStage::Push(const EmulationEntry& entry, TimeValue time)
{
    EmulationEntry timed = entry;
    timed.due = time;
    return Insert(timed);
}

bool BandwidthStage::PushSized(const EmulationEntry& entry, std::uint32_t size, TimeValue time)
{
    // A datagram starts when the line is free, which is the later of now and the end of the
    // previous one. At 64000 bits per second, 1000 bytes take 1000 * 8000 / 64000 = 125 ms, so of
    // two pushed at time 0 on an idle line the second is due at 125. The end moves only after a
    // successful Insert: a dropped datagram takes no line time.
    TimeValue start = m_tLastEnd > time ? m_tLastEnd : time;
    EmulationEntry timed = entry;
    timed.due = start;
    if (!Insert(timed))
        return false;
    std::uint32_t bandwidth = m_settings.bandwidth.load();
    // 0 would divide by zero: it counts as no limit, like kUnlimited.
    if (bandwidth != NetworkEmulationSettings::kUnlimited && bandwidth != 0)
        m_tLastEnd = start + std::uint64_t{size} * 8000 / bandwidth;
    return true;
}

bool EmulationPipeline::Push(Buffer* datagram, const InetAddress& peer, TimeValue now)
{
    if (!datagram)
        return false;
    // This reference belongs to the entry and is released by whichever stage drops it or by
    // whoever pops it. The caller keeps its own.
    datagram->AcquireRef();
    EmulationEntry entry;
    entry.buffer = datagram;
    entry.peer = peer;
    return m_bandwidth.PushSized(entry, datagram->GetContentSize(), now);
}

void EmulationPipeline::Pump(TimeValue now)
{
    while (m_bandwidth.IsDue(now)) {
        EmulationEntry entry = m_bandwidth.PopFront();
        // Latency counts from the moment the datagram left the bandwidth stage, not from now, so
        // pumping late adds no extra delay.
        m_latency.Push(entry, entry.due);
    }
}

// Moves entries on from the bandwidth stage before looking, so a PopDue must follow a HasDue that
// returned true.
bool EmulationPipeline::HasDue(TimeValue now)
{
    Pump(now);
    return m_latency.IsDue(now);
}

EmulationEntry EmulationPipeline::PopDue()
{
    return m_latency.PopFront();
}

QueuingSocket::QueuingSocket(IOCompletionNotifier& notifier, std::uint32_t kind, Transport* transport)
    : UdpSocket(kind),
      m_outgoingPipeline(transport->GetOutgoingEmulation()),
      m_incomingPipeline(transport->GetIncomingEmulation()),
      m_pReceiveContext(notifier.AllocateContext()),
      m_pSendContext(notifier.AllocateContext()),
      m_notifier(notifier),
      m_pTransport(transport)
{
}

QueuingSocket::~QueuingSocket()
{
    // The order matters: closing ends the pending overlapped calls, and each context is waited for
    // before its buffer is released, because the system may use that memory until the call
    // completes.
    Close();
    for (CompletionContext* context : {m_pReceiveContext, m_pSendContext}) {
        if (!context)
            continue;
        WaitForCompletion(context, 1000);
        if (context->buffer)
            context->buffer->ReleaseRef();
        context->buffer = nullptr;
        m_notifier.ReleaseContext(context);
    }
    for (Buffer* spare : {m_pSpareReceive, m_pSpareSend})
        if (spare)
            spare->ReleaseRef();
    for (int i = 0; i < kBatch; ++i)
        for (Buffer* buffer : {m_apReceiveBatch[i], m_apSendBatch[i]})
            if (buffer)
                buffer->ReleaseRef();
}

namespace {

// The slot's Buffer of this size, unless something else still holds it (an
// overlapped send in flight): then a new one.
Buffer* slotBuffer(Buffer*& slot, std::uint32_t size)
{
    if (slot && (slot->GetRefCount() != 1 || slot->GetBufferSize() != size)) {
        slot->ReleaseRef();
        slot = nullptr;
    }
    if (!slot)
        slot = new Buffer(size);
    if (slot)
        slot->Clear();
    // No reference is added for the caller: the slot stays the owner, and whoever needs the Buffer
    // for longer acquires one, as Send does.
    return slot;
}

}  // namespace

namespace {

// A packet whose length the reader learns from its size field, so that
// another may follow it in the datagram.
bool carriesItsSize(const PacketWire& wire)
{
    return wire.hasChecksum && wire.headerLength > 2 && (wire.header[2] & FlagHasSize) != 0;
}

}  // namespace

// Returns true when the caller may call again at once, and false when there is nothing to send or
// an overlapped send is in the way. Packets leave the outgoing list as soon as their wires are
// prepared; from then on the backlog carries them. New packets are read only when the backlog is
// empty, so wires left by a partial send go out first and in order.
bool QueuingSocket::SendBatch(PacketList& outgoing, std::uint32_t datagramLimit)
{
    if (m_bSendBusy || !m_pSendContext || GetState() == Closed)
        return false;
    if (m_iBacklogCount == 0) {
        m_iBacklogStart = 0;
        // Bytes and packets of the datagram the last wire is in.
        std::uint32_t datagramBytes = 0;
        int datagramPackets = 0;
        while (m_iBacklogCount < kBatch) {
            Packet* head = outgoing.AcquireHead();
            if (!head)
                break;
            if (head->GetLocalPort() != GetPort()) {
                // Another socket's: that one sends it.
                head->ReleaseRef();
                break;
            }
            int index = m_iBacklogCount;
            PacketWire& wire = m_aSendWire[index];
            bool written = head->PrepareWire(wire) && wire.GetSize() > 0;
            m_aSendTo[index] = head->GetAddress();
            m_abJoinsNext[index] = false;
            outgoing.Remove(head);
            head->ReleaseRef();
            // A packet that cannot be written is dropped. The count does not advance, so the next
            // packet uses the same index.
            if (!written) {
                wire.Reset();
                continue;
            }
            std::uint32_t size = wire.GetSize();
            if (index > 0) {
                const PacketWire& previous = m_aSendWire[index - 1];
                // Two packets share a datagram only if the reader can tell where the first ends.
                // With 600, 500 and 400 bytes for one peer, a limit of 1400 and the other
                // conditions met, the first two join at 1100; the third would make 1500 and starts
                // a new datagram. The limit governs joining only: a single larger packet still
                // goes, alone.
                bool joins = carriesItsSize(previous) && wire.hasChecksum &&
                             m_aSendTo[index - 1] == m_aSendTo[index] && datagramPackets < kPacketsPerDatagram &&
                             datagramBytes + size <= datagramLimit;
                m_abJoinsNext[index - 1] = joins;
                if (!joins) {
                    datagramBytes = 0;
                    datagramPackets = 0;
                }
            }
            datagramBytes += size;
            ++datagramPackets;
            ++m_iBacklogCount;
        }
        if (m_iBacklogCount == 0)
            return false;
    }
    // Each datagram is gathered from its packets' headers, payloads and
    // checksums: a payload goes from its own Buffer straight to the system.
    WsaGatheredDatagram datagrams[kBatch];
    // Holds the backlog offset at which each datagram begins, plus one closing element with the
    // total. For datagrams of 2, 1 and 3 wires it is 0, 2, 3, 6, so after two were sent
    // firstWire[2] says that 3 wires are done.
    int firstWire[kBatch + 1];
    int datagramCount = 0;
    for (int i = 0; i < m_iBacklogCount; ++datagramCount) {
        WsaGatheredDatagram& d = datagrams[datagramCount];
        firstWire[datagramCount] = i;
        d.partCount = 0;
        d.transferred = 0;
        d.peer = m_aSendTo[m_iBacklogStart + i].GetSockAddrIn();
        // The inner loop advances i over the joined wires, the outer one only counts datagrams.
        // The parts point into the wires and payloads, so no wire may be reset before the send
        // call has returned.
        for (bool more = true; more && i < m_iBacklogCount; ++i) {
            int w = m_iBacklogStart + i;
            const PacketWire& wire = m_aSendWire[w];
            if (wire.headerLength > 0)
                d.parts[d.partCount++] = {wire.headerLength,
                                          reinterpret_cast<char*>(const_cast<std::uint8_t*>(wire.header))};
            if (wire.GetPayloadSize() > 0)
                d.parts[d.partCount++] = {wire.GetPayloadSize(),
                                          reinterpret_cast<char*>(const_cast<std::uint8_t*>(wire.GetPayloadPtr()))};
            if (wire.hasChecksum)
                d.parts[d.partCount++] = {1, reinterpret_cast<char*>(const_cast<std::uint8_t*>(&wire.checksum))};
            more = m_abJoinsNext[w];
        }
    }
    firstWire[datagramCount] = m_iBacklogCount;
    int sent = wsaSendGatheredDatagrams(GetHandle(), datagrams, datagramCount);
    if (sent == SOCKET_ERROR) {
        // The first could not go (an unreachable peer's error, say): dropped,
        // as a failed send is.
        sent = 1;
    } else if (sent == 0) {
        // The socket is full: the first waits, in one piece, as an
        // overlapped send.
        int first = m_iBacklogStart;
        int wires = firstWire[1];
        m_iBacklogStart += wires;
        m_iBacklogCount -= wires;
        Buffer* datagram = slotBuffer(m_apSendBatch[first], kDatagramCapacity);
        bool written = datagram != nullptr;
        // The datagram has already left the backlog, so its wires are all reset, even when
        // appending fails and it is dropped.
        for (int w = first; w < first + wires; ++w) {
            written = written && m_aSendWire[w].AppendTo(*datagram);
            m_aSendWire[w].Reset();
        }
        if (written && !Send(datagram, m_aSendTo[first]))
            return false;
        return true;
    }
    int wires = firstWire[sent];
    for (int i = 0; i < wires; ++i)
        m_aSendWire[m_iBacklogStart + i].Reset();
    m_iBacklogStart += wires;
    m_iBacklogCount -= wires;
    return true;
}

// Returns how many datagrams the socket delivered, including empty and rejected ones, so a
// positive result does not mean that packets were added.
int QueuingSocket::ReceiveBatch(PacketList& incoming, std::uint32_t size)
{
    if (m_bReceivePosted || GetState() == Closed)
        return 0;
    WsaDatagram datagrams[kBatch];
    int count = 0;
    for (; count < kBatch; ++count) {
        // The Buffers are reused from call to call; one that is still held elsewhere is replaced,
        // so its content is not overwritten. If none can be had, the batch is just shorter.
        Buffer* buffer = slotBuffer(m_apReceiveBatch[count], size);
        if (!buffer)
            break;
        datagrams[count].buf = reinterpret_cast<char*>(buffer->GetContentPtr());
        datagrams[count].len = buffer->GetBufferSize();
        datagrams[count].transferred = 0;
        datagrams[count].peer = {};
    }
    if (count == 0)
        return 0;
    int received = wsaReceiveDatagrams(GetHandle(), datagrams, count);
    if (received <= 0)
        return 0;
    for (int i = 0; i < received; ++i) {
        if (datagrams[i].transferred == 0)
            continue;
        Buffer* buffer = m_apReceiveBatch[i];
        buffer->SetContentSize(datagrams[i].transferred);
        InetAddress from;
        from.GetSockAddrIn() = datagrams[i].peer;
        ProcessDatagram(*buffer, from, incoming);
    }
    return received;
}

// The spare's reference passes to the caller and the slot is left empty, so one Buffer cannot be
// handed out twice.
Buffer* QueuingSocket::TakeSpare(Buffer*& spare, std::uint32_t size)
{
    Buffer* buffer = spare;
    spare = nullptr;
    if (buffer && buffer->GetBufferSize() == size)
        return buffer;
    // Grown by a larger datagram: not kept.
    if (buffer)
        buffer->ReleaseRef();
    return new Buffer(size);
}

// Uses up the caller's reference in any case. The Buffer becomes the spare only if the slot is
// empty and nobody else holds it, since the next user writes over it.
void QueuingSocket::Recycle(Buffer*& spare, Buffer* buffer)
{
    if (!buffer)
        return;
    if (!spare && buffer->GetRefCount() == 1) {
        buffer->Clear();
        spare = buffer;
        return;
    }
    buffer->ReleaseRef();
}

bool QueuingSocket::Bind(const InetAddress& address, std::uint16_t* boundPort)
{
    // The batch calls rely on this: they must return at once when the socket has nothing to read
    // or no room to send.
    SetNonBlocking(1);
    if (!UdpSocket::Bind(address))
        return false;
    if (boundPort)
        *boundPort = GetPort();
    return true;
}

// Forgets the buffer without releasing it, so callers must take or recycle it first.
void QueuingSocket::ClearContext(CompletionContext* context)
{
    ScopedCS guard(m_notifier.GetLock());
    context->state = CompletionContext::Idle;
    context->kind = CompletionContext::None;
    context->buffer = nullptr;
    context->data = nullptr;
    context->length = 0;
}

bool QueuingSocket::PostReceive(std::uint32_t size)
{
    if (m_bReceivePosted || !m_pReceiveContext || GetState() == Closed)
        return false;
    Buffer* buffer = TakeSpare(m_pSpareReceive, size);
    if (!buffer)
        return false;
    m_bReceivePosted = true;
    m_pReceiveContext->buffer = buffer;
    // The sender's address arrives in m_fromAddress, which the socket has only once. A received
    // datagram must therefore be processed or queued before the next receive is posted.
    UdpSocket::PostReceive(buffer->GetContentPtr(), buffer->GetBufferSize(), &m_fromAddress, m_pReceiveContext);
    return true;
}

bool QueuingSocket::IsReceiveDone()
{
    return m_pReceiveContext && m_notifier.GetState(m_pReceiveContext) == CompletionContext::Done;
}

bool QueuingSocket::IsSendDone()
{
    return m_pSendContext && m_notifier.GetState(m_pSendContext) == CompletionContext::Done;
}

// To be called once IsReceiveDone is true. The context's reference passes to the caller, or is
// released when null is returned.
Buffer* QueuingSocket::TakeReceived()
{
    Buffer* buffer = m_pReceiveContext->buffer;
    std::uint32_t result = 1;
    if (buffer && GetState() != Closed) {
        result = GetResult(m_pReceiveContext);
        if (result == 0)
            buffer->SetContentSize(m_pReceiveContext->transferred);
    }
    // Done before the result is judged, so that another receive can be posted even after a failed
    // one.
    ClearContext(m_pReceiveContext);
    m_bReceivePosted = false;
    if (!buffer)
        return nullptr;
    bool keep = result == 0 && buffer->GetContentSize() >= 1 && (GetState() == Created || GetState() == Bound);
    if (!keep) {
        buffer->ReleaseRef();
        return nullptr;
    }
    return buffer;
}

// True means the socket is free for another datagram, which includes an immediate failure; false
// means a send is now in flight or there was nothing to send. The busy flag is not tested here:
// callers check it first, because a second send would overwrite the context's buffer and lose its
// reference.
bool QueuingSocket::Send(Buffer* datagram, const InetAddress& to)
{
    if (!datagram || datagram->GetContentSize() == 0 || !m_pSendContext)
        return false;
    datagram->AcquireRef();
    m_pSendContext->buffer = datagram;
    if (PostSend(datagram->GetContentPtr(), datagram->GetContentSize(), to, m_pSendContext) != 0) {
        // Failed at once: nothing is in flight, so the socket stays free.
        datagram->ReleaseRef();
        ClearContext(m_pSendContext);
        return true;
    }
    m_bSendBusy = true;
    return false;
}

void QueuingSocket::FinishSend()
{
    // Must come before ClearContext, which forgets the pointer. The reference used up here is the
    // one Send acquired.
    Recycle(m_pSpareSend, m_pSendContext->buffer);
    ClearContext(m_pSendContext);
    m_bSendBusy = false;
}

bool QueuingSocket::SendHead(PacketList& outgoing)
{
    if (m_bSendBusy)
        return false;
    Packet* head = outgoing.AcquireHead();
    if (!head)
        return false;
    Buffer* datagram = TakeSpare(m_pSpareSend, kDatagramCapacity);
    bool written = datagram && head->WriteTo(*datagram) && datagram->GetContentSize() > 0;
    // Copied now, because the packet may be gone after the release below. It leaves the list
    // whether or not it could be written, so a bad packet cannot block those behind it.
    InetAddress to = head->GetAddress();
    outgoing.Remove(head);
    head->ReleaseRef();
    bool goOn = true;
    if (written)
        goOn = Send(datagram, to);
    // With a send in flight the count is 2, so this only drops our reference, and FinishSend later
    // finds 1 and keeps the Buffer as the spare. After a failed send the count is back at 1 and
    // the Buffer is kept here.
    Recycle(m_pSpareSend, datagram);
    return goOn;
}

// Needs no check of the busy flag, since it only queues; SendDue does the sending. The pipeline
// holds its own reference, so a queued Buffer is not reused as the spare.
bool QueuingSocket::EmulateHead(PacketList& outgoing)
{
    Packet* head = outgoing.AcquireHead();
    if (!head)
        return false;
    Buffer* datagram = TakeSpare(m_pSpareSend, kDatagramCapacity);
    if (datagram && head->WriteTo(*datagram) && datagram->GetContentSize() > 0)
        m_outgoingPipeline.Push(datagram, head->GetAddress(), Time::GetTime());
    outgoing.Remove(head);
    head->ReleaseRef();
    Recycle(m_pSpareSend, datagram);
    return true;
}

bool QueuingSocket::SendDue()
{
    if (m_bSendBusy || !m_outgoingPipeline.HasDue(Time::GetTime()))
        return false;
    EmulationEntry entry = m_outgoingPipeline.PopDue();
    // Send acquires its own reference, so the entry's can go right after. If the send stays in
    // flight, the next call stops at the busy flag.
    Send(entry.buffer, entry.peer);
    entry.buffer->ReleaseRef();
    return true;
}

void QueuingSocket::ReceiveDirect(PacketList& incoming)
{
    if (Buffer* datagram = TakeReceived()) {
        ProcessDatagram(*datagram, m_fromAddress, incoming);
        Recycle(m_pSpareReceive, datagram);
    }
}

void QueuingSocket::ReceiveEmulated(PacketList& incoming)
{
    TimeValue now = Time::GetTime();
    if (IsReceiveDone()) {
        if (Buffer* datagram = TakeReceived()) {
            m_incomingPipeline.Push(datagram, m_fromAddress, now);
            datagram->ReleaseRef();
        }
    }
    // Runs even when nothing new has come, since datagrams queued by earlier calls fall due with
    // time.
    while (m_incomingPipeline.HasDue(now)) {
        EmulationEntry entry = m_incomingPipeline.PopDue();
        ProcessDatagram(*entry.buffer, entry.peer, incoming);
        entry.buffer->ReleaseRef();
    }
}

void QueuingSocket::ProcessDatagram(const Buffer& datagram, const InetAddress& from, PacketList& incoming)
{
    std::uint32_t size = datagram.GetContentSize();
    // Counted before any check, so rejected datagrams are in the totals too.
    m_pTransport->AddSample(TransportCounters::BitsReceived, std::int64_t{size} * 8 + 224);
    m_pTransport->AddSample(TransportCounters::PacketsReceived, 1);

    std::uint32_t offset = 0;
    bool valid = true;
    if (m_bStripPrefix) {
        // At least one byte must follow the two skipped ones: size 2 is rejected, size 3 leaves
        // one byte to read.
        if (size < 3)
            valid = false;
        else
            offset = 2;
    }
    std::uint32_t taken = 0;
    while (valid && offset < size) {
        PacketIn* packet = new PacketIn;
        if (!packet)
            break;
        packet->SetAddress(from);
        std::uint32_t length = 0;
        // Each packet reports its length, and the next begins right after it. A length of 0 must
        // end the loop, as the offset would never advance. Packets read before a bad one stay
        // accepted.
        if (!packet->ReadFrom(datagram, offset, &length) || length == 0) {
            packet->ReleaseRef();
            break;
        }
        offset += length;
        packet->SetLocalPort(GetPort());
        if (incoming.Add(packet))
            ++taken;
        packet->ReleaseRef();
    }
    // Only a datagram that yielded no packet is reported; a bad tail after an accepted packet
    // passes without a warning.
    if (taken > 0)
        return;
    char dotted[32];
    from.GetDottedAddress(dotted, sizeof dotted);
    TraceLog::GetInstance().Trace(LogWarning, "Received Invalid Packet of size %u from %s:%u,  Rejecting !", size,
                                  dotted, from.GetPort());
}

}  // namespace net
