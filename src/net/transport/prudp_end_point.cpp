#include "net/transport/prudp_end_point.h"

#include <algorithm>

#include "net/runtime/scheduler.h"
#include "net/runtime/timed_wait.h"
#include "net/transport/prudp_stream.h"
#include "net/runtime/stream_settings.h"
#include "net/transport/transport.h"
#include "net/transport/udp_transport.h"

namespace net {

namespace {

StreamSettings& settingsOf(PRUDPStream* stream)
{
    return StreamSettings::GetSettings(stream ? stream->GetStreamType() : 0);
}

// Keeps an end point alive while it works: a listener may release it.
class SelfReference {
public:
    explicit SelfReference(RefCountedObject* object) : m_pObject(object) { m_pObject->AcquireRef(); }
    ~SelfReference() { m_pObject->ReleaseRef(); }
    SelfReference(const SelfReference&) = delete;
    SelfReference& operator=(const SelfReference&) = delete;

private:
    RefCountedObject* m_pObject;
};

void completeCall(PRUDPEndPoint::CompletionCallback& callback, void*& argument, std::uint32_t code)
{
    PRUDPEndPoint::CompletionCallback pending = callback;
    void* context = argument;
    callback = nullptr;
    argument = nullptr;
    if (pending)
        pending(Result(code, "PRUDPEndPoint.cpp"), context);
}

}  // namespace

PRUDPEndPoint::PRUDPEndPoint(PRUDPStream* stream, const StationURL& url)
    : EndPoint(stream, url),
      m_pPRUDPStream(stream),
      m_uiStreamType(stream ? stream->GetStreamType() : 0),
      m_uiDestinationID(url.GetStreamID()),
      m_window(static_cast<std::uint16_t>(std::min<std::uint32_t>(settingsOf(stream).GetWindowSize(), 32767))),
      m_rtt(settingsOf(stream).GetInitialRoundTrip())
{
    StreamSettings& settings = settingsOf(stream);
    m_uiTimeOut = settings.GetEndPointTimeOut();
    m_uiKeepAliveInterval = settings.GetKeepAliveInterval();
    m_uiMaxTransmissions = settings.GetMaxTransmissions();
    m_uiLateResendThreshold = settings.GetLateResendThreshold();
    m_fResendFactor = settings.GetResendFactor();
    m_fLateResendFactor = settings.GetLateResendFactor();
    m_uiSampleBound = settings.GetRoundTripSampleBound();
    url.GetInetAddress(&m_peerAddress);
    std::uint8_t session = static_cast<std::uint8_t>(Time::GetTime());
    m_uiOwnSession = session ? session : 1;
    m_pSyn = new PacketOut(PacketSyn, FlagNeedAck);
    if (m_pSyn)
        m_pSyn->SetEndPoint(this);
}

PRUDPEndPoint::~PRUDPEndPoint()
{
    StopTimers();
    for (PacketOut* packet : {m_pSyn, m_pKeepAlive, m_pAck})
        if (packet)
            packet->ReleaseRef();
    for (Buffer* buffer : {m_pReassembly, m_pConnectPayload, m_pResponse, m_pAcceptAnswer})
        if (buffer)
            buffer->ReleaseRef();
}

void PRUDPEndPoint::StopTimers()
{
    if (m_pPRUDPStream)
        m_pPRUDPStream->GetTimeoutQueue().RemoveAll(this);
    // Packets still on the transport's queue outlive the end point.
    m_window.ForEach([](PacketOut* packet) { packet->SetEndPoint(nullptr); });
    for (PacketOut* packet : {m_pSyn, m_pKeepAlive, m_pAck})
        if (packet)
            packet->SetEndPoint(nullptr);
    m_window.Clear();
    m_dispatch.Clear();
}

void PRUDPEndPoint::Close()
{
    CoreLock lock;
    SelfReference self(this);
    StopTimers();
    m_pPRUDPStream = nullptr;
    ForgetStream();
    // A pending connect or disconnect fails now: nothing would ever end it,
    // and its caller holds resources until it hears.
    if (IsConnecting())
        SetState(Idle);
    else if (IsDisconnecting())
        SetState(Idle, true);
}

void PRUDPEndPoint::CloseOnRefusal()
{
    CoreLock lock;
    // One that a caller holds or that is connected already is not ours to end.
    if (m_pPRUDPStream && !IsConnected())
        m_pPRUDPStream->RemoveEndPoint(this);
}

std::uint32_t PRUDPEndPoint::GetRetransmitTimeout() const
{
    return std::max({m_rtt.GetTimeout(), m_uiBackoff, kMinRetransmitTimeout});
}

std::uint32_t PRUDPEndPoint::GetSilenceLimit() const
{
    if (!m_bRoundTripMeasured)
        return m_uiTimeOut;
    const std::uint64_t line = static_cast<std::uint64_t>(kSilentRoundTrips) * m_rtt.GetTimeout();
    const std::uint64_t ceiling = 2ull * m_uiTimeOut;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(line, m_uiTimeOut, ceiling));
}

std::uint32_t PRUDPEndPoint::GetQuietLimit() const
{
    if (m_window.GetCount() == 0)
        return m_uiKeepAliveInterval;
    return std::clamp(m_rtt.GetTimeout(), kMinProbeInterval, std::max(kMinProbeInterval, m_uiKeepAliveInterval));
}

void PRUDPEndPoint::AddRoundTripSample(std::int64_t ms)
{
    // The starting estimate is a guess for any line; smoothing the first
    // measurement into it would take dozens of samples, overshooting on the
    // way, to reach a long line's round trip.
    // The handshake's estimate holds the connector's waits for a SYN answer
    // that was lost, seconds on a lossy line: the first round trip of our
    // own replaces it instead.
    if (m_bRoundTripMeasured && !m_bRoundTripFromHandshake) {
        m_rtt.AddSample(ms);
    } else {
        m_rtt.Restart(ms);
        m_bRoundTripMeasured = true;
    }
    m_bRoundTripFromHandshake = false;
}

void PRUDPEndPoint::TakeHandshakeRoundTrip(std::int64_t ms)
{
    CoreLock lock;
    if (m_bRoundTripMeasured)
        return;
    AddRoundTripSample(ms);
    m_bRoundTripFromHandshake = true;
}

std::uint32_t PRUDPEndPoint::GetMaxPayloadSize() const
{
    std::uint32_t datagram = m_pPRUDPStream && m_pPRUDPStream->GetTransport()
                                 ? m_pPRUDPStream->GetTransport()->GetDatagramSize()
                                 : 1000;
    return datagram > kPacketOverhead ? datagram - kPacketOverhead : 1;
}

std::int32_t PRUDPEndPoint::DispatchAheadLimit() const
{
    return std::max<std::int32_t>(DispatchQueue::kMinAcceptAhead, 2 * std::int32_t{m_window.GetWindowSize()});
}

void PRUDPEndPoint::SetState(std::uint32_t state, bool gaveUp)
{
    std::uint32_t previous = m_uiState.exchange(state, std::memory_order_acq_rel);
    if (previous == state)
        return;
    if (previous == Connecting) {
        if (state != Connected) {
            // An abandoned connect leaves nothing behind: the SYN stops, and a
            // connector's window starts over for the next try.
            if (m_pPRUDPStream && m_pSyn)
                m_pPRUDPStream->GetTimeoutQueue().Remove(m_pSyn);
            if (!IsAccepted())
                DropWindow(true);
            m_bConnectSent = false;
        }
        const std::uint32_t failure = m_uiConnectFailure;
        m_uiConnectFailure = PRUDPCode::kCallFailed;
        m_uiLastRefusal = state == Connected || failure == PRUDPCode::kCallFailed ? 0 : failure;
        completeCall(m_pfnCallback, m_pCallbackArgument, state == Connected ? ResultCode::kSuccess : failure);
    } else if (previous == Disconnecting) {
        DropWindow(false);
        // Closed either way; only an answered DISCONNECT is a success.
        m_bDisconnectAnswered = state == Idle && !gaveUp;
        completeCall(m_pfnCallback, m_pCallbackArgument,
                     m_bDisconnectAnswered ? ResultCode::kSuccess : PRUDPCode::kCallFailed);
    }
}

void PRUDPEndPoint::DropWindow(bool restartNumbering)
{
    if (m_pPRUDPStream) {
        TimeoutQueue& queue = m_pPRUDPStream->GetTimeoutQueue();
        m_window.ForEach([&](PacketOut* packet) { queue.Remove(packet); });
    }
    if (restartNumbering)
        m_window.Restart(1);
    else
        m_window.Clear();
}

Result PRUDPEndPoint::WaitWhile(std::uint32_t state, const char* condition, std::int32_t timeoutMs)
{
    TimedWait wait(50, timeoutMs);
    while (GetState() == state) {
        Scheduler::DispatchInCallingThread(wait.GetRemainingTime());
        if (GetState() != state)
            break;
        wait.CheckTimeout("PRUDPEndPoint.cpp", 0, condition);
        if (wait.HasTimedOut())
            break;
    }
    return Result(ResultCode::kSuccess);
}

Result PRUDPEndPoint::Connect(Buffer* connectPayload, Buffer* responseBuffer, CompletionCallback callback,
                              void* argument, std::int32_t timeoutMs)
{
    std::uint32_t timeout = timeoutMs < 0 ? kInfiniteTimeoutMs : static_cast<std::uint32_t>(timeoutMs);
    {
        CoreLock lock;
        std::uint32_t state = GetState();
        if (!m_pPRUDPStream || !m_pSyn || !(state == Idle || IsAccepted()) || state == Connecting ||
            state == Connected)
            return Result(PRUDPCode::kNotAllowed, "PRUDPEndPoint.cpp");
        m_bConnectSent = false;
        m_uiLastRefusal = 0;
        SetState(Connecting);
        for (Buffer** slot : {&m_pConnectPayload, &m_pResponse})
            if (*slot) {
                (*slot)->ReleaseRef();
                *slot = nullptr;
            }
        if (connectPayload) {
            connectPayload->AcquireRef();
            m_pConnectPayload = connectPayload;
        }
        if (responseBuffer) {
            responseBuffer->AcquireRef();
            m_pResponse = responseBuffer;
        }
        m_pfnCallback = callback;
        m_pCallbackArgument = argument;
        m_pSyn->ResetSendCount();
        m_pSyn->GetResendTimer()->deadline = Time::GetTime() + timeout;
        m_pSyn->SetAddress(m_peerAddress);
        m_pSyn->SetPacketSignature(m_uiOutgoingSignature);
        m_pSyn->SetSessionID(m_uiOwnSession);
        TransmitWithTimer(m_pSyn);
        if (callback)
            return Result(ResultCode::kSuccess);
    }
    WaitWhile(Connecting, "IsConnecting()", static_cast<std::int32_t>(std::min<std::uint32_t>(timeout, 0x7FFFFFFF)));
    CoreLock lock;
    if (!IsConnected()) {
        if (IsConnecting())
            SetState(Idle);
        return Result(m_uiLastRefusal ? m_uiLastRefusal : PRUDPCode::kTimedOut, "PRUDPEndPoint.cpp");
    }
    return Result(ResultCode::kSuccess);
}

Result PRUDPEndPoint::Disconnect(CompletionCallback callback, void* argument, std::int32_t timeoutMs)
{
    std::uint32_t timeout = timeoutMs < 0 ? kInfiniteTimeoutMs : static_cast<std::uint32_t>(timeoutMs);
    {
        CoreLock lock;
        if (!m_pPRUDPStream || !IsConnected())
            return Result(PRUDPCode::kNotAllowed, "PRUDPEndPoint.cpp");
        PacketOut* disconnect = new PacketOut(PacketDisconnect, FlagReliable | FlagNeedAck);
        if (!disconnect)
            return Result(ResultCode::kInsufficientMemory);
        SetState(Disconnecting);
        m_pfnCallback = callback;
        m_pCallbackArgument = argument;
        ResendTimer* timer = disconnect->GetResendTimer();
        timer->deadline = Time::GetTime() + timeout;
        timer->interval = kDisconnectInterval;
        Send(disconnect);
        // Still behind the window: its deadline is watched all the same.
        if (!timer->queued && m_window.Find(disconnect->GetSequenceID()) == disconnect)
            m_pPRUDPStream->GetTimeoutQueue().Add(disconnect, kDisconnectInterval);
        disconnect->ReleaseRef();
        if (callback)
            return Result(ResultCode::kSuccess);
    }
    WaitWhile(Disconnecting, "IsDisconnecting()",
              static_cast<std::int32_t>(std::min<std::uint32_t>(timeout, 0x7FFFFFFF)));
    CoreLock lock;
    if (IsDisconnecting())
        SetState(Idle, true);
    if (!IsIdle() || !m_bDisconnectAnswered)
        return Result(PRUDPCode::kTimedOut, "PRUDPEndPoint.cpp");
    return Result(ResultCode::kSuccess);
}

Result PRUDPEndPoint::SendData(Buffer* payload, std::uint32_t options)
{
    CoreLock lock;
    if (!m_pPRUDPStream || !(IsConnected() || IsAccepted()))
        return Result(PRUDPCode::kNotAllowed, "PRUDPEndPoint.cpp");
    if (!payload)
        return Result(PRUDPCode::kTooLarge, "PRUDPEndPoint.cpp");
    bool reliable = (options & SendReliable) != 0;
    std::uint8_t flags = reliable ? std::uint8_t{FlagReliable | FlagNeedAck} : std::uint8_t{0};
    if (options & SendFlagV)
        flags |= FlagV;
    std::uint32_t size = payload->GetContentSize();
    std::uint32_t largest = GetMaxPayloadSize();
    if (!reliable && size > largest)
        return Result(PRUDPCode::kTooLarge, "PRUDPEndPoint.cpp");
    if (size > m_uiMaxMessageSize)
        return Result(PRUDPCode::kTooLarge, "PRUDPEndPoint.cpp");
    std::uint32_t pieces = size <= largest ? 1 : (size + largest - 1) / largest;
    if (reliable && m_window.GetCount() + pieces > SlidingWindow::kMaxHeld)
        return Result(ResultCode::kInsufficientMemory, "PRUDPEndPoint.cpp");

    // Every piece is a copy, the only one on the way out (the datagram is
    // gathered from it): the caller may reuse its Buffer at once, and a
    // resend must carry the same bytes. Pieces come from the payload pool.
    std::uint8_t fragment = 1;
    for (std::uint32_t i = 0; i < pieces; ++i) {
        std::uint32_t offset = i * largest;
        std::uint32_t length = std::min(largest, size - offset);
        Buffer* piece = PooledBuffer::Take(length ? length : 1);
        PacketOut* packet = piece ? new PacketOut(PacketData, flags) : nullptr;
        if (!packet || !piece->Write(payload->GetContentPtr() + offset, length, 0)) {
            if (piece)
                piece->ReleaseRef();
            if (packet)
                packet->ReleaseRef();
            return Result(ResultCode::kInsufficientMemory, "PRUDPEndPoint.cpp");
        }
        bool last = i + 1 == pieces;
        packet->SetFragmentID(last ? 0 : fragment);
        fragment = fragment == 255 ? 1 : static_cast<std::uint8_t>(fragment + 1);
        packet->SetPayload(piece);
        piece->ReleaseRef();
        Send(packet);
        packet->ReleaseRef();
    }
    return Result(ResultCode::kSuccess);
}

void PRUDPEndPoint::Fault(std::uint32_t reason)
{
    CoreLock lock;
    if (!IsConnected() && !IsAccepted()) {
        if (IsConnecting())
            SetState(Idle);
        return;
    }
    SelfReference self(this);
    SetState(Faulty);
    if (m_pPRUDPStream) {
        // Nothing more leaves: the keep-alive and every resend stop.
        TimeoutQueue& queue = m_pPRUDPStream->GetTimeoutQueue();
        if (m_pKeepAlive)
            queue.Remove(m_pKeepAlive);
        m_window.ForEach([&](PacketOut* packet) { queue.Remove(packet); });
    }
    if (TransportListener* listener = GetListener())
        listener->OnEndPointFault(this, reason);
    ClearAccepted();
    if (m_pPRUDPStream)
        m_pPRUDPStream->RemoveEndPoint(this);
}

void PRUDPEndPoint::Send(PacketOut* packet)
{
    packet->SetEndPoint(this);
    packet->SetAddress(m_peerAddress);
    packet->SetPacketSignature(m_uiOutgoingSignature);
    packet->SetSessionID(m_uiOwnSession);
    UDPTransport* transport = m_pPRUDPStream ? m_pPRUDPStream->GetTransport() : nullptr;
    if (packet->HasFlag(FlagReliable)) {
        if (transport)
            transport->AddSample(TransportCounters::ReliableXmit, 1);
        if (m_window.Find(packet->GetSequenceID()) != packet && !m_window.Add(packet))
            return;
        SendWindow();
        return;
    }
    if (!packet->HasFlag(FlagAck)) {
        if (transport)
            transport->AddSample(TransportCounters::UnreliableXmit, 1);
        if (packet->GetType() == PacketData)
            packet->SetSequenceID(m_uiUnreliableCounter++);
    }
    Transmit(packet);
}

void PRUDPEndPoint::SendWindow()
{
    ResendDue();
    // Every packet the window lets out: after a loss is answered, the whole
    // window refills at once instead of one packet per answer.
    while (PacketOut* next = m_window.TakeNextToSend()) {
        m_tLastReliableSend = Time::GetTime();
        TransmitWithTimer(next);
    }
}

void PRUDPEndPoint::ResendDue()
{
    if (!m_pPRUDPStream || IsFaulty())
        return;
    TimeValue now = Time::GetTime();
    TimeValue timeout = GetRetransmitTimeout();
    ResendOldestWhere([&](const PacketOut* packet, const ResendTimer& timer) {
        // A whole time-out since it left, and a packet sent after it came
        // through and was answered: it was lost, and waiting out the resend
        // factor would only hold up everything behind it.
        bool overtaken = packet->GetTime() < m_tAnsweredSentAt && packet->GetTime() + timeout <= now;
        return timer.fireTime < now || overtaken;
    });
}

template <typename Pick>
void PRUDPEndPoint::ResendOldestWhere(Pick pick)
{
    PacketOut* picked[kResendScan];
    std::size_t count = 0;
    m_window.ForEachOldest(kResendScan, [&](PacketOut* packet) {
        const ResendTimer* timer = packet->GetResendTimer();
        if (timer && timer->queued && packet->GetSendCount() > 0 && !m_window.IsBeforeGate(packet->GetSequenceID()) &&
            pick(packet, *timer)) {
            packet->AcquireRef();
            picked[count++] = packet;
        }
    });
    TimeoutQueue& queue = m_pPRUDPStream->GetTimeoutQueue();
    for (std::size_t i = 0; i < count; ++i) {
        // As the timer pass would: out of the queue, then its time-out.
        if (queue.Remove(picked[i]))
            OnTimeout(picked[i]);
        picked[i]->ReleaseRef();
    }
}

std::uint32_t PRUDPEndPoint::GetLineTimeout() const
{
    return std::max(m_rtt.GetTimeout(), kMinRetransmitTimeout);
}

void PRUDPEndPoint::ResendOnHearing()
{
    // Before a measured round trip the estimate is a guess, often short of
    // the line: its time-out says nothing about what was lost.
    if (!m_pPRUDPStream || IsFaulty() || m_tHeardAgain == 0 || !m_bRoundTripMeasured)
        return;
    const TimeValue now = Time::GetTime();
    const TimeValue line = GetLineTimeout();
    ResendOldestWhere([&](const PacketOut* packet, const ResendTimer& timer) {
        // Left before the hearing, and a time-out ago or more, so its answer
        // would have come by now; one resent since the hearing waits for the
        // next; never its last transmission.
        return static_cast<std::uint32_t>(packet->GetSendCount()) + 1 < m_uiMaxTransmissions &&
               (timer.deadline == 0 || now < timer.deadline) && packet->GetTime() < m_tHeardAgain &&
               packet->GetTime() + line <= now && timer.fireTime > now + line;
    });
}

void PRUDPEndPoint::Transmit(PacketOut* packet)
{
    if (m_pPRUDPStream)
        m_pPRUDPStream->SendPacket(this, packet);
}

void PRUDPEndPoint::TransmitWithTimer(PacketOut* packet)
{
    ResendTimer* timer = packet->GetResendTimer();
    if (!timer || !m_pPRUDPStream) {
        Transmit(packet);
        return;
    }
    TimeoutQueue& queue = m_pPRUDPStream->GetTimeoutQueue();
    if (packet->GetType() == PacketDisconnect && m_window.GetDataCount() > 0) {
        queue.Add(packet, timer->interval ? timer->interval : kDisconnectInterval);
        return;
    }
    std::uint16_t count = packet->IncrementSendCount();
    float factor = count < m_uiLateResendThreshold ? m_fResendFactor : m_fLateResendFactor;
    double interval = static_cast<double>(GetRetransmitTimeout()) * count * factor;
    timer->interval = interval >= 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<std::uint32_t>(interval);
    if (count == 1) {
        timer->firstSent = Time::GetTime();
    } else {
        if (UDPTransport* transport = m_pPRUDPStream->GetTransport())
            transport->AddSample(TransportCounters::ReliableRexmit, 1);
        // Nothing answered on its first try since this one left: the
        // estimate is short of the line, and answers to resent packets cannot
        // say by how much. The time-out doubles, once for each generation of
        // packets sent under it, until a clean answer comes.
        TimeValue now = Time::GetTime();
        if (m_tLastCleanSample <= timer->firstSent && timer->firstSent >= m_tBackoffSet) {
            m_uiBackoff = std::min(kMaxBackoff, 2 * GetRetransmitTimeout());
            m_tBackoffSet = now;
        }
        // The resends back off; the keep-alive's pings now come sooner.
        ResendTimer* keepAlive = m_pKeepAlive ? m_pKeepAlive->GetResendTimer() : nullptr;
        if (keepAlive && keepAlive->queued && keepAlive->fireTime > now + GetQuietLimit())
            queue.Add(m_pKeepAlive, GetQuietLimit());
    }
    queue.Add(packet, timer->interval);
    Transmit(packet);
}

void PRUDPEndPoint::OnTimeout(PacketOut* packet)
{
    CoreLock lock;
    if (!m_pPRUDPStream || IsFaulty())
        return;
    SelfReference self(this);
    std::uint8_t type = packet->GetType();
    if (type == PacketPing) {
        if (packet == m_pKeepAlive)
            KeepAliveCheck();
        return;
    }
    ResendTimer* timer = packet->GetResendTimer();
    TimeValue now = Time::GetTime();
    bool overdue = timer->deadline != 0 && now >= timer->deadline;
    bool reliable = packet->HasFlag(FlagReliable);
    std::uint16_t id = packet->GetSequenceID();
    if (reliable && m_window.Find(id) != packet)
        return;  // answered meanwhile
    if (!overdue && reliable && m_window.IsBeforeGate(id)) {
        // Not yet let out by the window: only its deadline is watched.
        m_pPRUDPStream->GetTimeoutQueue().Add(packet, timer->interval ? timer->interval : kDisconnectInterval);
        return;
    }
    if (!overdue && packet->GetSendCount() < m_uiMaxTransmissions) {
        if (reliable)
            m_tLastReliableSend = now;
        TransmitWithTimer(packet);
        return;
    }
    switch (type) {
    case PacketDisconnect:
        if (IsDisconnecting())
            SetState(Idle, true);
        break;
    case PacketSyn:
    case PacketConnect:
        if (IsConnecting())
            SetState(Idle);
        break;
    case PacketData:
        // The connection cannot go on without this packet: say so instead of
        // stalling every later reliable send.
        Fault(FaultResendsExhausted);
        break;
    default:
        break;
    }
}

void PRUDPEndPoint::KeepAliveCheck()
{
    TimeValue now = Time::GetTime();
    TimeoutQueue& queue = m_pPRUDPStream->GetTimeoutQueue();
    if (now - m_tLastReceive > GetSilenceLimit()) {
        Fault(FaultTimeout);
        return;
    }
    // A peer heard from lately needs no ping while we send; one gone quiet
    // gets pings even while our resends wait out their growing intervals, so
    // that a live peer on a lossy line is heard before the silence limit, and
    // before the limit of whoever waits on its answers.
    const std::uint32_t quiet = GetQuietLimit();
    if (now - m_tLastReliableSend < m_uiKeepAliveInterval && now - m_tLastReceive < quiet) {
        queue.Add(m_pKeepAlive, quiet);
        return;
    }
    m_pKeepAlive->SetSequenceID(static_cast<std::uint16_t>(m_pKeepAlive->GetSequenceID() + 1));
    Send(m_pKeepAlive);
    queue.Add(m_pKeepAlive, quiet);
}

void PRUDPEndPoint::StartKeepAlive()
{
    if (m_uiKeepAliveInterval == 0 || m_pKeepAlive || !m_pPRUDPStream)
        return;
    m_pKeepAlive = new PacketOut(PacketPing, FlagNeedAck);
    if (!m_pKeepAlive)
        return;
    m_pKeepAlive->SetEndPoint(this);
    m_pPRUDPStream->GetTimeoutQueue().Add(m_pKeepAlive, m_uiKeepAliveInterval);
}

void PRUDPEndPoint::SendAcknowledgement(Packet* packet)
{
    // Answers are the commonest packet: the last one is taken again once
    // nothing else holds it, that is once it has left.
    PacketOut* ack = m_pAck;
    if (ack && ack->GetRefCount() == 1) {
        ack->AcquireRef();
        ack->SetTypeAndFlags(static_cast<std::uint8_t>(packet->GetType() | FlagAck));
        ack->SetPayload(nullptr);
    } else {
        ack = new PacketOut(packet->GetType(), FlagAck);
        if (!ack)
            return;
        if (!m_pAck) {
            ack->AcquireRef();
            m_pAck = ack;
        }
    }
    ack->SetSequenceID(packet->GetSequenceID());
    ack->SetFragmentID(packet->GetFragmentID());
    if (packet->GetType() == PacketConnect) {
        Buffer* answer = m_pAcceptAnswer ? m_pAcceptAnswer : packet->GetPayload();
        if (answer && answer->GetContentSize() > 0)
            ack->SetPayload(answer);
    }
    Send(ack);
    ack->ReleaseRef();
}

void PRUDPEndPoint::ProcessAcknowledgement(Packet* packet)
{
    std::uint16_t id = packet->GetSequenceID();
    PacketOut* sent = m_window.Find(id);
    if (sent && sent->GetType() == packet->GetType()) {
        TimeValue arrival = packet->GetTime() ? packet->GetTime() : Time::GetTime();
        // Only a packet sent once gives a sample: the answer to a resent one
        // may answer any of its transmissions.
        if (sent->GetSendCount() == 1 && sent->GetSendCount() < m_uiSampleBound) {
            AddRoundTripSample(static_cast<std::int64_t>(arrival - sent->GetTime()));
            m_tLastCleanSample = arrival;
            m_tAnsweredSentAt = std::max(m_tAnsweredSentAt, sent->GetTime());
            m_uiBackoff = 0;
        }
        m_pPRUDPStream->GetTimeoutQueue().Remove(sent);
        if (sent->GetType() == PacketData)
            m_window.Grow();
        m_window.Remove(id);
    }
    SendWindow();
}

std::uint32_t PRUDPEndPoint::RefusalOf(Packet* packet)
{
    // Only a DISCONNECT of one byte naming a reason refuses: one of an
    // ended connection carries nothing.
    Buffer* payload = packet->GetPayload();
    if (!payload || payload->GetContentSize() != 1)
        return 0;
    switch (payload->GetContentPtr()[0]) {
    case 1:
        return PRUDPCode::kRefusedAddressFull;
    case 2:
        return PRUDPCode::kRefusedFull;
    default:
        return 0;
    }
}

void PRUDPEndPoint::ProcessPacket(Packet* packet)
{
    CoreLock lock;
    if (!m_pPRUDPStream || !packet)
        return;
    SelfReference self(this);
    std::uint8_t type = packet->GetType();
    bool ack = packet->HasFlag(FlagAck);
    bool reliable = packet->HasFlag(FlagReliable) && !ack;

    // The peer's signature comes with its answer to our SYN (taken only while
    // that answer is awaited: SYNs carry no signature of their own) and with
    // its CONNECT.
    if (type == PacketSyn && ack) {
        if (IsConnecting() && !m_bConnectSent)
            m_uiOutgoingSignature = packet->GetConnectionSignature();
    } else if (type == PacketConnect && !ack) {
        m_uiOutgoingSignature = packet->GetConnectionSignature();
    }

    if (type != PacketSyn) {
        if (m_uiPeerSession == 0) {
            m_uiPeerSession = packet->GetSessionID();
        } else if (packet->GetSessionID() != m_uiPeerSession) {
            if (type == PacketConnect && !ack)
                Fault(FaultSessionMismatch);
            return;
        }
    }

    // Far beyond what the peer's window allows: not taken, not answered; it
    // comes again when the ids before it have been delivered.
    if (reliable && !m_dispatch.IsAcceptable(packet->GetSequenceID(), DispatchAheadLimit()))
        return;

    if (packet->HasFlag(FlagNeedAck))
        SendAcknowledgement(packet);

    const TimeValue now = Time::GetTime();
    if (m_tLastReceive != 0 && now - m_tLastReceive > GetLineTimeout())
        m_tHeardAgain = now;
    m_tLastReceive = now;
    if (reliable)
        m_dispatch.Add(packet);

    switch (type) {
    case PacketSyn:
        if (ack && IsConnecting() && !m_bConnectSent) {
            PacketOut* connect = new PacketOut(PacketConnect, FlagReliable | FlagNeedAck);
            if (!connect)
                break;
            connect->SetPayload(m_pConnectPayload);
            connect->SetConnectionSignature(m_pPRUDPStream->ComputeSignature(m_peerAddress));
            ResendTimer* timer = connect->GetResendTimer();
            timer->deadline = m_pSyn->GetResendTimer()->deadline;
            Send(connect);
            if (!timer->queued && m_window.Find(connect->GetSequenceID()) == connect)
                m_pPRUDPStream->GetTimeoutQueue().Add(connect, GetRetransmitTimeout());
            m_pPRUDPStream->GetTimeoutQueue().Remove(m_pSyn);
            m_bConnectSent = true;
            connect->ReleaseRef();
        }
        break;
    case PacketConnect:
        if (ack) {
            if (IsConnecting() && m_bConnectSent) {
                if (m_pResponse) {
                    if (Buffer* payload = packet->GetPayload())
                        m_pResponse->Assign(*payload);
                    else
                        m_pResponse->Clear();
                }
                ProcessAcknowledgement(packet);
                SetState(Connected);
            } else {
                ProcessAcknowledgement(packet);
            }
        } else {
            if (!m_pAcceptAnswer) {
                if (Buffer* payload = packet->GetPayload()) {
                    payload->AcquireRef();
                    m_pAcceptAnswer = payload;
                }
            }
            MarkAccepted();
        }
        StartKeepAlive();
        break;
    case PacketData:
        if (ack) {
            ProcessAcknowledgement(packet);
        } else if (!packet->HasFlag(FlagReliable)) {
            std::int32_t distance = PRUDPSequence::Distance(packet->GetSequenceID(), m_uiNextUnreliable);
            if (UDPTransport* transport = m_pPRUDPStream->GetTransport())
                transport->AddSample(TransportCounters::PacketsLost, distance < 0 ? -1 : distance);
            if (distance >= 0)
                m_uiNextUnreliable = static_cast<std::uint16_t>(packet->GetSequenceID() + 1);
            Deliver(packet->GetPayload());
        }
        break;
    case PacketDisconnect:
        if (ack) {
            if (IsDisconnecting())
                SetState(Idle);
            ProcessAcknowledgement(packet);
        } else if (const std::uint32_t refusal = RefusalOf(packet);
                   refusal && IsConnecting() && m_bConnectSent && !IsAccepted()) {
            // The peer refused the connect for want of room, and says why.
            m_uiConnectFailure = refusal;
            SetState(Idle);
        } else {
            bool wasAccepted = IsAccepted();
            ClearAccepted();
            if (wasAccepted)
                if (TransportListener* listener = GetListener())
                    listener->OnPeerDisconnect(this);
            if (m_pPRUDPStream)
                m_pPRUDPStream->RemoveEndPoint(this);
        }
        break;
    case PacketPing:
        if (ack && m_pKeepAlive && packet->GetSequenceID() == m_pKeepAlive->GetSequenceID()) {
            // Each ping leaves once under its own id: its answer is a clean
            // sample of the line, as good as a data packet's, and ends a
            // back-off. Data sent before it and still unanswered a time-out
            // later was lost, as if a later data packet had been answered.
            TimeValue arrival = packet->GetTime() ? packet->GetTime() : Time::GetTime();
            AddRoundTripSample(static_cast<std::int64_t>(arrival - m_pKeepAlive->GetTime()));
            m_tLastCleanSample = arrival;
            m_tAnsweredSentAt = std::max(m_tAnsweredSentAt, m_pKeepAlive->GetTime());
            m_uiBackoff = 0;
            ResendDue();
        }
        break;
    default:
        break;
    }
    // After the packet's own answers: what it answered no longer waits.
    ResendOnHearing();

    while (!IsFaulty()) {
        Packet* next = m_dispatch.TakeNext();
        if (!next)
            break;
        if (next->GetType() == PacketData)
            DeliverReliable(next);
        next->ReleaseRef();
    }
}

void PRUDPEndPoint::DeliverReliable(Packet* packet)
{
    Buffer* payload = packet->GetPayload();
    std::uint8_t fragment = packet->GetFragmentID();
    if (m_bDiscarding) {
        // The rest of a broken message, up to its last piece.
        if (fragment == 0)
            m_bDiscarding = false;
        return;
    }
    bool starts = m_pReassembly == nullptr;
    if (fragment != 0 && fragment != m_uiExpectedFragment) {
        // Out of step: the message cannot be whole. It is dropped to its end,
        // and the numbering starts again with the next message.
        if (m_pReassembly)
            m_pReassembly->ReleaseRef();
        m_pReassembly = nullptr;
        m_uiExpectedFragment = 1;
        m_bDiscarding = true;
        return;
    }
    std::uint32_t size = payload ? payload->GetContentSize() : 0;
    std::uint32_t held = m_pReassembly ? m_pReassembly->GetContentSize() : 0;
    if (std::uint64_t{held} + size > m_uiMaxMessageSize) {
        if (m_pReassembly)
            m_pReassembly->ReleaseRef();
        m_pReassembly = nullptr;
        m_uiExpectedFragment = 1;
        Fault(FaultMessageTooLarge);
        return;
    }
    if (starts) {
        if (payload) {
            payload->AcquireRef();
            m_pReassembly = payload;
        } else {
            m_pReassembly = new Buffer(1);
        }
        if (!m_pReassembly)
            return;
    } else if (payload) {
        m_pReassembly->AppendBuffer(*payload);
    }
    if (fragment == 0) {
        Buffer* message = m_pReassembly;
        m_pReassembly = nullptr;
        m_uiExpectedFragment = 1;
        Deliver(message);
        message->ReleaseRef();
    } else {
        m_uiExpectedFragment = m_uiExpectedFragment == 255 ? 1 : static_cast<std::uint8_t>(m_uiExpectedFragment + 1);
    }
}

void PRUDPEndPoint::Deliver(Buffer* message)
{
    if (!message)
        return;
    TransportListener* listener = GetListener();
    if (!listener)
        return;
    UDPTransport* transport = m_pPRUDPStream ? m_pPRUDPStream->GetTransport() : nullptr;
    // The answers to what came leave before the listener works on it. Where
    // packets carry their size, the acknowledgement waits for the listener
    // instead, so that what it sends back shares one datagram with it.
    bool joinAnswers = transport && StreamSettings::GetSettings(m_pPRUDPStream->GetStreamType()).UsesSizeField();
    if (transport && !joinAnswers)
        transport->FlushHeldSends();
    listener->ProcessMessage(this, message);
    if (transport && joinAnswers)
        transport->FlushHeldSends();
}

}  // namespace net
