/*
 * Runs PRUDP stations on loopback and records what they deliver. A station wires a transport, a
 * stream and a recording listener together; its acceptor gives that same listener to the end
 * points it accepts, so both dialed and accepted traffic lands in one record. ConnectPair dials
 * and then pumps until both ends exist, and a DatagramFilter can drop or repeat datagrams
 * underneath. Callbacks may come from other threads, so the records sit behind mutexes and readers
 * get copies.
 */
#include "prudp_test_support.h"

#include <chrono>

#include "net/runtime/scheduler.h"

namespace nettest {

Bytes PatternBytes(std::uint32_t index, std::size_t size)
{
    Bytes bytes(size);
    // The multiplier spreads neighbouring indexes over distant seeds, and the bytes come from bits
    // 16 to 23 because the low bits of such a generator repeat after short periods.
    std::uint32_t state = index * 2654435761u + 12345u;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<std::uint8_t>(state >> 16);
    }
    // The index then overwrites the front, low byte first: 258 gives 02 01 00 00. Below four bytes
    // it is cut short, so such payloads are distinct only for indexes that fit.
    for (std::size_t i = 0; i < 4 && i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(index >> (8 * i));
    return bytes;
}

net::Buffer* MakeBuffer(const Bytes& bytes)
{
    // One byte more than the content, so that an empty payload still asks for a buffer of nonzero
    // size. The caller owns the returned reference.
    net::Buffer* buffer = new net::Buffer(static_cast<std::uint32_t>(bytes.size() + 1));
    buffer->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0);
    return buffer;
}

void RecordingListener::ProcessMessage(net::EndPoint*, net::Buffer* message)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The bytes are copied during the callback, so the record does not depend on the message
    // buffer afterwards.
    m_messages.push_back(BufferBytes(*message));
    m_events.push_back("message");
}

void RecordingListener::OnEndPointFault(net::EndPoint*, std::uint32_t reason)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults.push_back(reason);
    m_events.push_back("fault");
}

void RecordingListener::OnPeerDisconnect(net::EndPoint*)
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_disconnects;
    m_events.push_back("disconnect");
}

std::vector<Bytes> RecordingListener::Messages()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
}

std::size_t RecordingListener::MessageCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages.size();
}

std::vector<std::uint32_t> RecordingListener::Faults()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_faults;
}

int RecordingListener::DisconnectCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_disconnects;
}

std::vector<std::string> RecordingListener::Events()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

bool AcceptingListener::ConnectionRequest(net::PRUDPStream*, const net::InetAddress*, net::Buffer* payload,
                                          net::EndPoint* endPoint)
{
    // Counted before the accept check, so refused requests show in RequestCount and
    // RequestPayloads but not in Accepted.
    m_requests.fetch_add(1);
    std::lock_guard<std::mutex> guard(m_lock);
    m_payloads.push_back(payload ? BufferBytes(*payload) : Bytes{});
    if (!m_accept.load())
        return false;
    // The answer travels in the request's own buffer, which is why the request was copied above
    // first. A request without a payload gets no answer.
    if (m_bAnswer && payload) {
        payload->Clear();
        payload->Write(m_answer.data(), static_cast<std::uint32_t>(m_answer.size()), 0);
    }
    endPoint->SetListener(m_pEndPointListener);
    // Plain pointer without a reference: the entry does not keep the end point alive.
    m_accepted.push_back(endPoint);
    return true;
}

void AcceptingListener::NotifyStream(std::uintptr_t, std::uintptr_t, std::uintptr_t c)
{
    net::Buffer* payload = reinterpret_cast<net::Buffer*>(c);
    std::lock_guard<std::mutex> guard(m_lock);
    m_user.push_back(payload ? BufferBytes(*payload) : Bytes{});
}

void AcceptingListener::SetAnswer(const Bytes& answer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_answer = answer;
    m_bAnswer = true;
}

std::vector<Bytes> AcceptingListener::RequestPayloads()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_payloads;
}

std::vector<Bytes> AcceptingListener::UserDatagrams()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_user;
}

std::vector<net::EndPoint*> AcceptingListener::Accepted()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_accepted;
}

PrudpStation::PrudpStation(std::uint8_t streamType, std::uint8_t streamId)
    : m_pTransport(new net::UDPTransport), m_pListener(new RecordingListener), m_acceptor(m_pListener)
{
    EXPECT_TRUE(m_pTransport->Start().IsSuccess());
    // Port 0 leaves the choice to the system, so several stations can run side by side; Url and
    // Address rely on the number stored here.
    EXPECT_TRUE(m_pTransport->OpenPort(0, &m_uiPort, true, 0));
    m_pStream = new net::PRUDPStream(streamType, m_pTransport);
    // Set before Start, so that the first request already finds a listener.
    m_pStream->SetConnectionListener(&m_acceptor);
    EXPECT_TRUE(m_pStream->Start(streamId));
}

PrudpStation::~PrudpStation()
{
    // The stream stops before anything is let go, and the listener goes last because the acceptor
    // and the end points were given its pointer.
    m_pStream->Stop();
    m_pStream->ReleaseRef();
    m_pTransport->ReleaseRef();
    m_pListener->ReleaseRef();
}

net::StationURL PrudpStation::Url() const
{
    net::StationURL url;
    url.SetAddress("127.0.0.1");
    url.SetPortNumber(m_uiPort);
    url.SetStreamType(m_pStream->GetStreamType());
    url.SetStreamID(m_pStream->GetStreamID());
    return url;
}

net::PRUDPEndPoint* PrudpStation::Dial(PrudpStation& other)
{
    net::PRUDPEndPoint* endPoint = m_pStream->CreateEndPoint(other.Url());
    if (endPoint) {
        m_pStream->HoldEndPoint(endPoint);
        endPoint->SetListener(m_pListener);
    }
    return endPoint;
}

net::PRUDPEndPoint* PrudpStation::AcceptedFrom(PrudpStation& other)
{
    return m_pStream->FindEndPoint(other.Address(), other.streamId());
}

void ConnectOutcome::Callback(const net::Result& outcome, void* argument)
{
    ConnectOutcome* self = static_cast<ConnectOutcome*>(argument);
    // The code is stored before done, so a thread that sees done set also reads the final code.
    self->code.store(outcome.GetReturnCode());
    self->done.store(true);
}

DatagramFilter::DatagramFilter(Rule rule) : m_rule(std::move(rule))
{
    // Registered with this object's address once lock and rule are built; the destructor must
    // unregister it before they go.
    wsaSetSendFilter(Filter, this);
}

DatagramFilter::~DatagramFilter()
{
    wsaSetSendFilter(nullptr, nullptr);
}

void DatagramFilter::SetRule(Rule rule)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_rule = std::move(rule);
}

int DatagramFilter::Filter(void* context, const sockaddr_in& to, const char* data, std::size_t length)
{
    DatagramFilter* self = static_cast<DatagramFilter*>(context);
    std::lock_guard<std::mutex> guard(self->m_lock);
    // The result is the number of copies to send, so without a rule each datagram passes once. The
    // rule runs under m_lock and must not call SetRule, which would lock the same mutex again.
    if (!self->m_rule)
        return 1;
    return self->m_rule(ntohs(to.sin_port), reinterpret_cast<const std::uint8_t*>(data), length);
}

bool Pump(const std::function<bool()>& condition, std::uint32_t realTimeoutMs, std::uint64_t stepMs)
{
    if (!net::IsSingleThreadMode())
        return PumpUntil(condition, realTimeoutMs, 0);
    // Loopback datagrams are waiting as soon as they are sent, so the rounds
    // need no real time between them: only the test's clock moves.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    for (;;) {
        // Jobs run before the check and the clock moves only after a failed one: a condition met
        // in the fourth round with 5 ms steps has seen 15 ms pass. Even a zero timeout gives one
        // round.
        net::Scheduler::RunPeriodicJobsNow();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        FakeClock::Advance(stepMs);
    }
}

bool ConnectPair(PrudpStation& from, PrudpStation& to, net::PRUDPEndPoint** dialed, net::PRUDPEndPoint** accepted)
{
    *dialed = from.Dial(to);
    *accepted = nullptr;
    if (!*dialed)
        return false;
    ConnectOutcome outcome;
    if (!(*dialed)->Connect(nullptr, nullptr, &ConnectOutcome::Callback, &outcome, 10000).IsSuccess() ||
        !Pump([&] { return outcome.done.load(); }))
        return false;
    net::PRUDPEndPoint* found = nullptr;
    if (!Pump([&] { return (found = to.AcceptedFrom(from)) != nullptr; }))
        return false;
    // Taken for the caller, who must release it; the dialed end point needs none because Dial
    // already holds it.
    found->AcquireRef();
    *accepted = found;
    return true;
}

}  // namespace nettest
