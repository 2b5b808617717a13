// Two PRUDP stations on loopback, single-threaded under a clock the test
// drives and with transport threads in real time: the handshake, delivery
// exactly once and in order, the window, the close, faults, compression and
// the wraps of fragment and sequence ids; then the same under loss, jitter and
// duplication.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "net/runtime/globals.h"
#include "net/runtime/memory.h"
#include "net/runtime/random.h"
#include "net/runtime/scheduler.h"
#include "net/transport/compression.h"
#include "net/transport/stream_settings.h"
#include "net_test_support.h"
#include "prudp_test_support.h"

using net::Buffer;
using net::PRUDPEndPoint;
using nettest::Bytes;
using nettest::ConnectOutcome;
using nettest::CoreFixture;
using nettest::DatagramFilter;
using nettest::FakeClock;
using nettest::PatternBytes;
using nettest::Pump;
using nettest::PrudpStation;

namespace {

// The stream type the tests use unless they need another. The fixture's destructor puts this
// type's settings back, together with those of types 2 and 3.
constexpr std::uint8_t kType = 6;

// Station A (stream id 2) dials station B (stream id 1); B answers on the end
// point the connection made.
class Loopback : public ::testing::TestWithParam<CoreFixture::Mode> {
protected:
    // The fake clock exists only single-threaded and is made before the core, following the order
    // in which the members are declared. With worker threads the pointer stays null and real time
    // runs.
    Loopback()
        : m_clock(GetParam() == CoreFixture::SingleThread ? new FakeClock : nullptr),
          m_core(new CoreFixture(GetParam()))
    {
        // A constant seed starts the shared generator from the same state in each test, whatever
        // ran before it.
        net::RandomGenerator::GetInstance().Seed(2024);
    }

    ~Loopback() override
    {
        // Stations go before the core and the core before its clock. Doing it by hand, rather than
        // leaving it to the members' own destruction, also ensures that both stations are gone
        // before the loop below changes the settings they ran with.
        m_b.reset();
        m_a.reset();
        m_core.reset();
        m_clock.reset();
        // Settings are reached through a static lookup by type and outlive the fixture, so a
        // shortened time-out or an installed transform would leak into the next test.
        for (std::uint8_t type : {std::uint8_t{2}, std::uint8_t{3}, kType}) {
            net::StreamSettings::GetSettings(type).ResetTimings();
            net::StreamSettings::GetSettings(type).SetPayloadTransform(nullptr);
        }
    }

    bool Threaded() const { return GetParam() == CoreFixture::WorkerThread; }

    void MakeStations(std::uint8_t type = kType)
    {
        // When stations already exist, each new one is built before the assignment destroys the
        // old one. Tests that need the old pair gone first reset both pointers themselves.
        m_a = std::make_unique<PrudpStation>(type, 2);
        m_b = std::make_unique<PrudpStation>(type, 1);
    }

    // A connects to B; the end point is held until the test ends.
    PRUDPEndPoint* Connect(std::int32_t timeoutMs = 10000)
    {
        // These checks are EXPECTs because an ASSERT cannot return from a function with a result.
        // A failed connect is therefore reported here, but the calling test carries on.
        PRUDPEndPoint* endPoint = m_a->Dial(*m_b);
        EXPECT_NE(endPoint, nullptr);
        ConnectOutcome outcome;
        EXPECT_TRUE(endPoint->Connect(nullptr, nullptr, &ConnectOutcome::Callback, &outcome, timeoutMs).IsSuccess());
        // The outcome lives on this stack frame and the callback writes to it, so the wait has to
        // see the callback run before the function returns.
        EXPECT_TRUE(Pump([&] { return outcome.done.load(); }, 60000));
        EXPECT_EQ(outcome.code.load(), net::ResultCode::kSuccess);
        return endPoint;
    }

    // Looks B's end point up again on each round of the pump, since B may have it later than A's
    // connect completes. The result is null if the pump gives up, so callers check it before use.
    PRUDPEndPoint* AcceptedOnB()
    {
        PRUDPEndPoint* endPoint = nullptr;
        Pump([&] { return (endPoint = m_b->AcceptedFrom(*m_a)) != nullptr; });
        return endPoint;
    }

    // Waits some time: fake time single-threaded, real time with threads.
    void Idle(std::uint32_t fakeMs, std::uint32_t realMs)
    {
        if (Threaded()) {
            // The condition is never true, so the pump runs until its limit and keeps the stations
            // served meanwhile.
            Pump([] { return false; }, realMs);
        } else {
            // Here the end is a point on the fake clock, so a long idle costs little real time. It
            // relies on the pump moving that clock on.
            std::uint64_t end = FakeClock::Now() + fakeMs;
            Pump([&] { return FakeClock::Now() >= end; });
        }
    }

    void Send(PRUDPEndPoint* endPoint, const Bytes& bytes, std::uint32_t options = PRUDPEndPoint::SendReliable)
    {
        // The caller's reference is dropped as soon as SendData returns. Nothing in the test keeps
        // the bytes alive for later resends, so that is left to the transport.
        Buffer* buffer = nettest::MakeBuffer(bytes);
        EXPECT_TRUE(endPoint->SendData(buffer, options).IsSuccess());
        buffer->ReleaseRef();
    }

    // The order of declaration matters: the core is constructed after the clock, and the stations
    // come last because they need both.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<CoreFixture> m_core;
    std::unique_ptr<PrudpStation> m_a;
    std::unique_ptr<PrudpStation> m_b;
};

INSTANTIATE_TEST_SUITE_P(Modes, Loopback, ::testing::Values(CoreFixture::SingleThread, CoreFixture::WorkerThread),
                         [](const auto& info) {
                             // The name ends each test's full name, so one mode can be picked with
                             // a gtest filter.
                             return info.param == CoreFixture::SingleThread ? "SingleThread" : "Threaded";
                         });

TEST_P(Loopback, TheHandshakeCarriesTheRequestAndTheAnswer)
{
    MakeStations();
    // Has to be set before the connect, because the acceptor gives this answer while the handshake
    // is under way.
    m_b->acceptor().SetAnswer({9, 8});
    PRUDPEndPoint* endPoint = m_a->Dial(*m_b);
    Buffer* request = nettest::MakeBuffer({1, 2, 3});
    Buffer* response = new Buffer(16);
    // Without a callback the call waits.
    net::Result result = endPoint->Connect(request, response, nullptr, nullptr, 10000);
    ASSERT_TRUE(result.IsSuccess()) << std::hex << result.GetReturnCode();
    EXPECT_TRUE(endPoint->IsConnected());
    // The buffer was made with 16 but must read back as exactly two bytes, so its size has to
    // follow the answer received.
    EXPECT_EQ(nettest::BufferBytes(*response), (Bytes{9, 8}));
    ASSERT_EQ(m_b->acceptor().RequestPayloads().size(), 1u);
    EXPECT_EQ(m_b->acceptor().RequestPayloads()[0], (Bytes{1, 2, 3}));

    // B keys the connection by A's address, port and stream id.
    PRUDPEndPoint* accepted = AcceptedOnB();
    ASSERT_NE(accepted, nullptr);
    EXPECT_TRUE(accepted->IsAccepted());
    EXPECT_TRUE(accepted->IsIdle());
    EXPECT_EQ(accepted->GetDestinationStreamID(), 2);
    EXPECT_EQ(m_b->stream().GetEndPointCount(), 1u);
    // Each side's peer id must be the other side's own id. A has B's as soon as Connect returns,
    // while B may learn A's slightly later, so the opposite direction is pumped.
    EXPECT_EQ(endPoint->GetPeerSessionID(), accepted->GetOwnSessionID());
    EXPECT_TRUE(Pump([&] { return accepted->GetPeerSessionID() == endPoint->GetOwnSessionID(); }));
    // A second connect on a connected end point is refused.
    EXPECT_EQ(endPoint->Connect(nullptr, nullptr, nullptr, nullptr, 100).GetReturnCode(), net::PRUDPCode::kNotAllowed);
    request->ReleaseRef();
    response->ReleaseRef();
}

TEST_P(Loopback, ARefusedConnectFailsAndLeavesNothingBehind)
{
    MakeStations();
    m_b->acceptor().SetAccept(false);
    PRUDPEndPoint* endPoint = m_a->Dial(*m_b);
    ConnectOutcome outcome;
    // The short time-out of 600 bounds the test, which waits for the callback to report the
    // failure.
    ASSERT_TRUE(endPoint->Connect(nullptr, nullptr, &ConnectOutcome::Callback, &outcome, 600).IsSuccess());
    ASSERT_TRUE(Pump([&] { return outcome.done.load(); }));
    EXPECT_EQ(outcome.code.load(), net::PRUDPCode::kCallFailed);
    EXPECT_TRUE(endPoint->IsIdle());
    // Just a lower bound, since a connect that is sent again may be offered to the acceptor again.
    EXPECT_GE(m_b->acceptor().RequestCount(), 1);
    EXPECT_EQ(m_b->stream().GetEndPointCount(), 0u);
    // An entry left in the time-out queue would mean that a timer for the failed connect is still
    // pending.
    EXPECT_EQ(m_a->stream().GetTimeoutQueue().GetCount(), 0u);
}

// A guarded stream with no room for a connect (its address's share, or the
// whole table, held by end points vouched for) answers it with a DISCONNECT
// that names why: the connect ends at once with that reason's code, long
// before its time-out, and the stream keeps nothing of it.
TEST_P(Loopback, AConnectPastTheLimitsIsRefusedAtOnceAndSaysWhy)
{
    struct Case {
        const char* what;
        std::size_t maxEndPoints;
        std::size_t perAddress;
        std::uint32_t code;
    };
    // In the first case the table has 64 places but an address may hold one. In the second the
    // table has a single place and the share is 0, which cannot mean "none allowed", since the
    // first connect has to succeed and the second must be refused for the full table.
    const Case cases[] = {
        {"the address's share full", 64, 1, net::PRUDPCode::kRefusedAddressFull},
        {"every place taken", 1, 0, net::PRUDPCode::kRefusedFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeStations();
        net::PRUDPStream::AdmissionLimits limits;
        limits.maxEndPoints = c.maxEndPoints;
        limits.perAddress = c.perAddress;
        limits.makeRoom = true;
        m_b->stream().SetAdmissionLimits(limits);
        Connect();
        PRUDPEndPoint* first = AcceptedOnB();
        ASSERT_NE(first, nullptr);
        // Once vouched for, the first end point has to keep its place even though makeRoom is set.
        // The end point count of 1 below depends on it.
        m_b->stream().Vouch(first);
        // This station is on loopback like A, so it draws on the same address's share. Its stream
        // id of 3 makes it a separate peer rather than A connecting again.
        PrudpStation third(kType, 3);
        PRUDPEndPoint* endPoint = third.Dial(*m_b);
        ConnectOutcome outcome;
        ASSERT_TRUE(endPoint->Connect(nullptr, nullptr, &ConnectOutcome::Callback, &outcome, 60000).IsSuccess());
        // The pump's limit of 10000 is well below the connect's time-out of 60000, so a connect
        // that merely timed out would fail this wait instead of passing as a refusal.
        ASSERT_TRUE(Pump([&] { return outcome.done.load(); }, 10000));
        EXPECT_EQ(outcome.code.load(), c.code);
        EXPECT_TRUE(endPoint->IsIdle());
        EXPECT_EQ(m_b->stream().GetEndPointCount(), 1u);
        EXPECT_GE(m_b->stream().GetRefusedCount(), 1u);
        // The one request counted is that of the first connect.
        EXPECT_EQ(m_b->acceptor().RequestCount(), 1) << "the refused one was never offered";
        endPoint->Release();
    }
}

TEST_P(Loopback, MessagesArriveOnceAndInOrderBothWays)
{
    MakeStations();
    PRUDPEndPoint* a = Connect();
    PRUDPEndPoint* b = AcceptedOnB();
    ASSERT_NE(b, nullptr);
    // The sizes cross 974 and its double 1948 by one byte, and put very short messages directly
    // behind long ones, where a mistake in reassembly or order would show. Three rounds of 14
    // sizes give 42 messages each way.
    const std::size_t sizes[] = {1, 2, 100, 973, 974, 975, 1948, 1949, 5000, 20000, 3, 12000, 20000, 1};
    std::vector<Bytes> toB;
    std::vector<Bytes> toA;
    for (std::uint32_t round = 0; round < 3; ++round) {
        for (std::size_t size : sizes) {
            // The running count seeds the pattern, so two messages of equal size still differ and
            // a swap is noticed. Seeds towards A start at 1000, which keeps the directions apart,
            // and the sizes are halved plus one: 20000 becomes 10001 and 1 stays 1.
            toB.push_back(PatternBytes(static_cast<std::uint32_t>(toB.size()), size));
            Send(a, toB.back());
            toA.push_back(PatternBytes(1000 + static_cast<std::uint32_t>(toA.size()), size / 2 + 1));
            Send(b, toA.back());
        }
    }
    ASSERT_TRUE(Pump([&] {
        return m_b->listener().MessageCount() >= toB.size() && m_a->listener().MessageCount() >= toA.size();
    }, 60000));
    // The pump stops as soon as the counts are reached. This pause gives a late duplicate time to
    // arrive, which would then break the exact comparison below.
    Idle(500, 100);
    EXPECT_EQ(m_b->listener().Messages(), toB);
    EXPECT_EQ(m_a->listener().Messages(), toA);
    EXPECT_TRUE(m_a->listener().Faults().empty());
    EXPECT_TRUE(m_b->listener().Faults().empty());
}

// Atomic because, with threads, allocations are counted on the transport threads as well as on the
// test's own.
std::atomic<std::uint64_t> g_allocations{0};

std::atomic<std::size_t> g_lastAllocationSize{0};

void* countingAllocate(std::size_t size)
{
    g_allocations.fetch_add(1);
    // Kept only for the failure message, where the size hints at which object was allocated.
    g_lastAllocationSize = size;
    return std::malloc(size);
}

// Once the pools hold what a flow needs, messages both ways (one packet each
// way, and their answers) take nothing from the layer's heap.
TEST_P(Loopback, ASteadyFlowAllocatesNothing)
{
    MakeStations();
    PRUDPEndPoint* a = Connect();
    PRUDPEndPoint* b = AcceptedOnB();
    ASSERT_NE(b, nullptr);
    Buffer* toB = nettest::MakeBuffer(PatternBytes(7, 48));
    Buffer* toA = nettest::MakeBuffer(PatternBytes(8, 900));
    // Each round sends one message each way and waits for both, so the flow stays at one message
    // in flight per direction. The counts are read before sending, as an arrival could otherwise
    // be missed with threads.
    auto exchange = [&](std::size_t rounds) {
        for (std::size_t i = 0; i < rounds; ++i) {
            std::size_t atB = m_b->listener().MessageCount();
            std::size_t atA = m_a->listener().MessageCount();
            EXPECT_TRUE(a->SendData(toB, PRUDPEndPoint::SendReliable).IsSuccess());
            EXPECT_TRUE(b->SendData(toA, PRUDPEndPoint::SendReliable).IsSuccess());
            if (!Pump([&] {
                    return m_b->listener().MessageCount() > atB && m_a->listener().MessageCount() > atA;
                }))
                return false;
        }
        return true;
    };
    // These rounds fill the pools before counting starts; what they allocate is expected.
    ASSERT_TRUE(exchange(100));
    net::MemoryManager::SetAllocationFunction(countingAllocate);
    g_allocations = 0;
    bool flowed = exchange(300);
    // The counter is taken off before the ASSERT below, which may leave the test early and would
    // otherwise leave it installed for later tests.
    net::MemoryManager::SetAllocationFunction(nullptr);
    ASSERT_TRUE(flowed);
    // With threads the pools may still grow to a new peak of packets in
    // flight now and then; a send that allocates would show 300 and more.
    if (Threaded())
        EXPECT_LT(g_allocations.load(), 30u) << "the last of " << g_lastAllocationSize.load() << " bytes";
    else
        EXPECT_EQ(g_allocations.load(), 0u) << "the last of " << g_lastAllocationSize.load() << " bytes";
    // The 100 warm-up rounds and the 300 counted ones each deliver one message to B.
    EXPECT_EQ(m_b->listener().MessageCount(), 400u);
    EXPECT_EQ(m_a->listener().Messages().back(), PatternBytes(8, 900));
    toB->ReleaseRef();
    toA->ReleaseRef();
}

TEST_P(Loopback, EchoesFromTheListenerWhileTheCallerSends)
{
    // B answers every message from inside its listener, on its transport's
    // thread, while A's caller keeps sending.
    class Echo : public nettest::RecordingListener {
    public:
        void ProcessMessage(net::EndPoint* endPoint, Buffer* message) override
        {
            // Recording comes before the answer, so B's list shows the order of arrival. The
            // answer reuses the received buffer instead of making a copy.
            nettest::RecordingListener::ProcessMessage(endPoint, message);
            endPoint->SendData(message, PRUDPEndPoint::SendReliable);
        }
    };
    MakeStations();
    Echo* echo = new Echo;
    nettest::AcceptingListener acceptor(echo);
    // The listener has to be in place before A connects, so that the accepted end point is handed
    // the echo.
    m_b->stream().SetConnectionListener(&acceptor);
    PRUDPEndPoint* a = Connect();
    std::vector<Bytes> sent;
    for (std::uint32_t i = 0; i < 60; ++i) {
        // The sizes jump about below 3001 bytes: message 7 has 2780 bytes and message 8 has 177.
        // Echoes of different lengths so overlap with new sends.
        sent.push_back(PatternBytes(i, 1 + (i * 397) % 3000));
        Send(a, sent.back());
    }
    ASSERT_TRUE(Pump([&] { return m_a->listener().MessageCount() >= sent.size(); }, 60000));
    EXPECT_EQ(m_a->listener().Messages(), sent);
    EXPECT_EQ(echo->Messages(), sent);
    // B must go while the acceptor on this stack still exists, since its stream holds a pointer to
    // it. The fixture would destroy B only after the test body has ended. The echo's own reference
    // follows last.
    m_b.reset();
    echo->ReleaseRef();
}

// Where packets carry their size, B's acknowledgement of a message and its
// listener's answer leave in one datagram, and A reads both.
TEST_P(Loopback, AnAnswerSharesTheDatagramOfTheAcknowledgement)
{
    class Echo : public nettest::RecordingListener {
    public:
        void ProcessMessage(net::EndPoint* endPoint, Buffer* message) override
        {
            nettest::RecordingListener::ProcessMessage(endPoint, message);
            endPoint->SendData(message, PRUDPEndPoint::SendReliable);
        }
    };
    struct SizeField {
        // Starting the send period makes packets of this type carry their size, which lets several
        // share a datagram. The destructor stops it again even when an ASSERT leaves the test
        // early.
        SizeField() { net::StreamSettings::GetSettings(kType).GetSendPeriod().StartPeriod(0); }
        ~SizeField() { net::StreamSettings::GetSettings(kType).GetSendPeriod().StopPeriod(); }
    } sizeField;
    MakeStations();
    Echo* echo = new Echo;
    nettest::AcceptingListener acceptor(echo);
    m_b->stream().SetConnectionListener(&acceptor);
    PRUDPEndPoint* a = Connect();
    std::mutex lock;
    // Per datagram from B to A: the DATA packets in it, as (flags, sequence).
    std::vector<std::vector<std::pair<std::uint8_t, std::uint16_t>>> toA;
    std::uint16_t portA = m_a->port();
    // A filter returns how many copies of the datagram go out: 0 drops it, 1 passes it and 2
    // duplicates it. This one only observes.
    DatagramFilter filter([&](std::uint16_t to, const std::uint8_t* data, std::size_t length) {
        if (to != portA)
            return 1;
        std::vector<std::pair<std::uint8_t, std::uint16_t>> packets;
        // Walks the packets packed into one datagram. Each is a header, a two-byte size, the
        // payload and one trailing byte, so the smallest takes 10 + 2 + 0 + 1 = 13 bytes, which is
        // why more than 12 must remain.
        for (std::size_t at = 0; at + 12 < length;) {
            const std::uint8_t* p = data + at;
            std::size_t header = nettest::WireType(p) == net::PacketData ? 11 : 10;
            if (nettest::WireType(p) == net::PacketSyn || nettest::WireType(p) == net::PacketConnect)
                header = 14;
            // Without the size flag the start of the next packet cannot be found, and a header
            // reaching past the datagram must not be read, so the walk ends here.
            if (!(nettest::WireFlags(p) & net::FlagHasSize) || at + header + 2 > length)
                break;
            if (nettest::WireType(p) == net::PacketData)
                packets.emplace_back(nettest::WireFlags(p), nettest::WireSequence(p));
            // The size is little-endian. A DATA packet with size 30 takes 11 + 2 + 30 + 1 = 44
            // bytes, so one at offset 14 is followed by the next at 58.
            at += header + 2 + (p[header] | p[header + 1] << 8) + 1;
        }
        std::lock_guard<std::mutex> guard(lock);
        toA.push_back(packets);
        return 1;
    });
    constexpr std::size_t kMessages = 20;
    std::vector<Bytes> sent;
    for (std::uint32_t i = 0; i < kMessages; ++i) {
        sent.push_back(PatternBytes(i, 30 + i));
        Send(a, sent.back());
        // Waiting for each echo before the next send keeps the exchanges apart, so each answer can
        // be matched with the acknowledgement of its own message.
        ASSERT_TRUE(Pump([&] { return m_a->listener().MessageCount() > i; }));
    }
    EXPECT_EQ(m_a->listener().Messages(), sent);
    std::size_t shared = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& packets : toA) {
            // The acknowledgement first, then the answer.
            if (packets.size() == 2 && (packets[0].first & net::FlagAck) &&
                (packets[1].first & net::FlagReliable) && !(packets[1].first & net::FlagAck))
                ++shared;
        }
    }
    // Exact on purpose: a single answer that left in a datagram of its own would bring the count
    // below 20.
    EXPECT_EQ(shared, kMessages);
    m_b.reset();
    echo->ReleaseRef();
}

TEST_P(Loopback, TheNinthReliablePacketWaitsForTheFirstAnswer)
{
    MakeStations();
    PRUDPEndPoint* a = Connect();
    std::mutex lock;
    // A set, so resends of a packet count once and the size is the number of different packets let
    // out by the window.
    std::set<std::uint16_t> dataIds;
    bool holdAnswers = true;
    std::uint16_t portA = m_a->port();
    std::uint16_t portB = m_b->port();
    DatagramFilter filter([&](std::uint16_t to, const std::uint8_t* data, std::size_t length) {
        std::lock_guard<std::mutex> guard(lock);
        if (length > 10 && to == portB && nettest::WireType(data) == net::PacketData &&
            !(nettest::WireFlags(data) & net::FlagAck))
            dataIds.insert(nettest::WireSequence(data));
        // While answers are held, everything addressed to A is dropped. B still receives the data,
        // but A's window cannot move.
        return to == portA && holdAnswers ? 0 : 1;
    });
    for (std::uint32_t i = 0; i < 9; ++i)
        Send(a, PatternBytes(i, 10));
    ASSERT_TRUE(Pump([&] {
        std::lock_guard<std::mutex> guard(lock);
        return dataIds.size() >= 8;
    }));
    // Resends come and go; the ninth stays behind the window.
    Idle(1500, 400);
    std::uint16_t first;
    {
        // The lock is given up again before the next pump. Single-threaded, the pump runs the
        // filter on this same thread, which would then lock a mutex it already holds.
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(dataIds.size(), 8u);
        first = *dataIds.begin();
        holdAnswers = false;
    }
    ASSERT_TRUE(Pump([&] { return m_b->listener().MessageCount() == 9; }));
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(dataIds.size(), 9u);
    // The set sorts by plain number, so this holds as long as the nine ids do not cross the wrap:
    // if the first were 5, the ninth would be 13.
    EXPECT_EQ(*dataIds.rbegin(), first + 8);
}

TEST_P(Loopback, ADisconnectWaitsBehindUnansweredData)
{
    MakeStations();
    PRUDPEndPoint* a = Connect();
    std::mutex lock;
    bool holdAnswers = true;
    bool disconnectSeen = false;
    int answersLetThrough = 0;
    std::uint16_t portA = m_a->port();
    std::uint16_t portB = m_b->port();
    DatagramFilter filter([&](std::uint16_t to, const std::uint8_t* data, std::size_t length) {
        std::lock_guard<std::mutex> guard(lock);
        if (length < 10)
            return 1;
        std::uint8_t type = nettest::WireType(data);
        bool answer = (nettest::WireFlags(data) & net::FlagAck) != 0;
        if (to == portB && type == net::PacketDisconnect && !answer)
            disconnectSeen = true;
        // Only acknowledgements of DATA are held back. Other traffic to A passes, so the
        // disconnect is delayed by the unanswered data and not by a dead line.
        if (to == portA && type == net::PacketData && answer) {
            if (holdAnswers)
                return 0;
            ++answersLetThrough;
        }
        return 1;
    });
    for (std::uint32_t i = 0; i < 5; ++i)
        Send(a, PatternBytes(i, 3000));
    ConnectOutcome closed;
    ASSERT_TRUE(a->Disconnect(&ConnectOutcome::Callback, &closed, 20000).IsSuccess());
    EXPECT_TRUE(a->IsDisconnecting());
    // Long enough for resends to happen, yet far below the disconnect's time-out of 20000, so the
    // call is still pending when the answers are let through.
    Idle(2000, 500);
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_FALSE(disconnectSeen);
        holdAnswers = false;
    }
    ASSERT_TRUE(Pump([&] { return closed.done.load(); }));
    EXPECT_EQ(closed.code.load(), net::ResultCode::kSuccess);
    EXPECT_TRUE(a->IsIdle());
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_TRUE(disconnectSeen);
        EXPECT_GE(answersLetThrough, 15);  // every fragment of the five messages
    }
    ASSERT_TRUE(Pump([&] { return m_b->listener().DisconnectCount() == 1; }));
    std::vector<std::string> events = m_b->listener().Events();
    // The single list of events shows that B's listener saw all five messages before the
    // disconnect, which separate counts could not prove.
    EXPECT_EQ(events, (std::vector<std::string>{"message", "message", "message", "message", "message", "disconnect"}));
    EXPECT_TRUE(Pump([&] { return m_b->stream().GetEndPointCount() == 0; }));
}

TEST_P(Loopback, AnUnansweredDisconnectEndsAtItsDeadlineAsAFailure)
{
    MakeStations();
    PRUDPEndPoint* a = Connect();
    std::uint16_t portA = m_a->port();
    DatagramFilter filter([&](std::uint16_t to, const std::uint8_t*, std::size_t) { return to == portA ? 0 : 1; });
    // With everything to A dropped, this message stays unanswered, so the disconnect starts with
    // data still in front of it.
    Send(a, PatternBytes(1, 10));
    ConnectOutcome closed;
    ASSERT_TRUE(a->Disconnect(&ConnectOutcome::Callback, &closed, 1200).IsSuccess());
    ASSERT_TRUE(Pump([&] { return closed.done.load(); }));
    EXPECT_EQ(closed.code.load(), net::PRUDPCode::kCallFailed);
    EXPECT_TRUE(a->IsIdle());
    // The unanswered packet must leave the window with the failed close; an idle end point has
    // nothing left to resend.
    EXPECT_EQ(a->GetSlidingWindow().GetCount(), 0u);
}

// A connect or disconnect still waiting for its answer when the stream lets
// its end point go fails there: its caller would otherwise wait for good.
TEST_P(Loopback, ACallStillPendingWhenTheStreamGoesFailsAtOnce)
{
    for (bool disconnecting : {false, true}) {
        SCOPED_TRACE(disconnecting ? "disconnect" : "connect");
        MakeStations();
        PRUDPEndPoint* a = disconnecting ? Connect() : m_a->Dial(*m_b);
        ASSERT_NE(a, nullptr);
        // Nothing reaches A any more: no answer comes.
        std::uint16_t portA = m_a->port();
        DatagramFilter filter([&](std::uint16_t to, const std::uint8_t*, std::size_t) { return to == portA ? 0 : 1; });
        ConnectOutcome pending;
        // The time-out of 600000 is far beyond the test's run, so the failure seen below can only
        // come from the stream going away.
        net::Result started = disconnecting
                                  ? a->Disconnect(&ConnectOutcome::Callback, &pending, 600000)
                                  : a->Connect(nullptr, nullptr, &ConnectOutcome::Callback, &pending, 600000);
        ASSERT_TRUE(started.IsSuccess());
        Idle(100, 100);
        EXPECT_FALSE(pending.done.load());
        m_a.reset();
        // Checked without pumping: the callback has to run before the station's destruction
        // returns. Any later and it would write to an outcome that ends with this pass of the
        // loop.
        EXPECT_TRUE(pending.done.load());
        EXPECT_EQ(pending.code.load(), net::PRUDPCode::kCallFailed);
        m_b.reset();
    }
}

TEST_P(Loopback, SilenceFaultsTheConnectionOnce)
{
    net::StreamSettings& settings = net::StreamSettings::GetSettings(kType);
    // Set before the stations are made, so the connection runs with these values from the start.
    // With keep-alives every 200, a line that still worked would carry several packets within the
    // time-out of 1000.
    settings.SetEndPointTimeOut(1000);
    settings.SetKeepAliveInterval(200);
    MakeStations();
    PRUDPEndPoint* a = Connect();
    std::uint16_t portA = m_a->port();
    DatagramFilter filter([&](std::uint16_t to, const std::uint8_t*, std::size_t) { return to == portA ? 0 : 1; });
    ASSERT_TRUE(Pump([&] { return !m_a->listener().Faults().empty(); }));
    // Three times the time-out on the fake clock, so a fault that was raised again would show as a
    // second entry.
    Idle(3000, 700);
    EXPECT_EQ(m_a->listener().Faults(), (std::vector<std::uint32_t>{PRUDPEndPoint::FaultTimeout}));
    EXPECT_TRUE(a->IsFaulty());
    Buffer* payload = nettest::MakeBuffer({1});
    EXPECT_EQ(a->SendData(payload, PRUDPEndPoint::SendReliable).GetReturnCode(), net::PRUDPCode::kNotAllowed);
    payload->ReleaseRef();
    // A has gone silent in turn, so B faults the same way.
    ASSERT_TRUE(Pump([&] { return !m_b->listener().Faults().empty(); }));
    EXPECT_EQ(m_b->listener().Faults(), (std::vector<std::uint32_t>{PRUDPEndPoint::FaultTimeout}));
}

TEST_P(Loopback, APacketOutOfResendsFaultsTheConnectionOnce)
{
    net::StreamSettings& settings = net::StreamSettings::GetSettings(kType);
    // Four transmissions and a first round-trip guess of 40 bring the resend limit on quickly,
    // while the time-out of 600000 puts the silence fault out of reach. The fault seen must
    // therefore be the one for resends.
    settings.SetMaxTransmissions(4);
    settings.SetEndPointTimeOut(600000);
    settings.SetInitialRoundTrip(40);
    MakeStations();
    PRUDPEndPoint* a = Connect();
    std::uint16_t portA = m_a->port();
    DatagramFilter filter([&](std::uint16_t to, const std::uint8_t*, std::size_t) { return to == portA ? 0 : 1; });
    Send(a, PatternBytes(7, 100));
    ASSERT_TRUE(Pump([&] { return !m_a->listener().Faults().empty(); }, 60000));
    Idle(5000, 500);
    EXPECT_EQ(m_a->listener().Faults(), (std::vector<std::uint32_t>{PRUDPEndPoint::FaultResendsExhausted}));
    EXPECT_TRUE(a->IsFaulty());
    // Only the way back to A is blocked, so the resent copies do reach B, which still has to hand
    // the message on just once.
    EXPECT_EQ(m_b->listener().Messages(), (std::vector<Bytes>{PatternBytes(7, 100)}));
}

TEST_P(Loopback, PayloadsOfStreamTypesTwoAndThreeAreCompressed)
{
    net::LZOCompression lzo;
    for (std::uint8_t type : {std::uint8_t{2}, std::uint8_t{3}}) {
        // The settings keep a pointer to this local object, so it is taken out again at the end of
        // the pass, after both stations that might use it are gone.
        net::StreamSettings::GetSettings(type).SetPayloadTransform(&lzo);
        MakeStations(type);
        PRUDPEndPoint* a = Connect();
        std::mutex lock;
        std::size_t wireBytes = 0;
        std::uint16_t portB = m_b->port();
        DatagramFilter filter([&](std::uint16_t to, const std::uint8_t* data, std::size_t length) {
            std::lock_guard<std::mutex> guard(lock);
            if (to == portB && length > 10 && nettest::WireType(data) == net::PacketData)
                wireBytes += length;
            return 1;
        });
        std::string text;
        while (text.size() < 20000)
            text += "the car stages, the tree counts down, the car launches; ";
        // The loop overshoots 20000 characters by part of a sentence; the message takes exactly
        // the first 20000.
        Bytes message(text.begin(), text.begin() + 20000);
        Send(a, message);
        Bytes noise = PatternBytes(3, 974);
        Send(a, noise);
        ASSERT_TRUE(Pump([&] { return m_b->listener().MessageCount() == 2; }));
        EXPECT_EQ(m_b->listener().Messages()[0], message) << int(type);
        EXPECT_EQ(m_b->listener().Messages()[1], noise) << int(type);
        {
            std::lock_guard<std::mutex> guard(lock);
            // The text must shrink to about a third: 20000 / 3 is 6666, and 1100 more leaves room
            // for the 974 bytes of noise and its headers, 7766 in all.
            EXPECT_LT(wireBytes, 20000u / 3 + 1100) << int(type);
        }
        m_b.reset();
        m_a.reset();
        net::StreamSettings::GetSettings(type).SetPayloadTransform(nullptr);
    }
}

TEST_P(Loopback, FragmentIdsWrapInALargeMessage)
{
    MakeStations();
    PRUDPEndPoint* a = Connect();
    std::mutex lock;
    std::vector<std::uint8_t> fragments;
    std::uint16_t portB = m_b->port();
    DatagramFilter filter([&](std::uint16_t to, const std::uint8_t* data, std::size_t length) {
        std::lock_guard<std::mutex> guard(lock);
        if (to == portB && length > 11 && nettest::WireType(data) == net::PacketData &&
            !(nettest::WireFlags(data) & net::FlagAck))
            fragments.push_back(data[10]);
        return 1;
    });
    // A one-byte id must wrap here for any fragment size below 1176 bytes, since 300000 / 255 is
    // about 1176. The short message behind it shows that the receiver is still in step afterwards.
    Bytes large = PatternBytes(42, 300000);
    Send(a, large);
    Send(a, PatternBytes(43, 5));
    ASSERT_TRUE(Pump([&] { return m_b->listener().MessageCount() == 2; }, 60000));
    EXPECT_EQ(m_b->listener().Messages()[0], large);
    EXPECT_EQ(m_b->listener().Messages()[1], PatternBytes(43, 5));
    std::lock_guard<std::mutex> guard(lock);
    // The wrap goes from 255 straight to 1, without passing through 0. The two ids must follow
    // each other directly in the order sent.
    bool wrapped = false;
    for (std::size_t i = 1; i < fragments.size(); ++i)
        wrapped = wrapped || (fragments[i - 1] == 255 && fragments[i] == 1);
    EXPECT_TRUE(wrapped);
}

TEST_P(Loopback, SequenceIdsWrap)
{
    MakeStations();
    PRUDPEndPoint* a = Connect();
    PRUDPEndPoint* b = AcceptedOnB();
    ASSERT_NE(b, nullptr);
    {
        // Both ends move on to just before the wrap while nothing is under way.
        net::CoreLock core;
        // Sender and receiver must restart at the same id; otherwise B would wait for packets that
        // A does not send. The core lock keeps transport threads out between the two calls.
        a->GetSlidingWindow().Restart(65530);
        b->GetDispatchQueue().Restart(65530);
    }
    std::mutex lock;
    std::vector<std::uint16_t> ids;
    std::uint16_t portB = m_b->port();
    DatagramFilter filter([&](std::uint16_t to, const std::uint8_t* data, std::size_t length) {
        std::lock_guard<std::mutex> guard(lock);
        if (to == portB && length > 10 && nettest::WireType(data) == net::PacketData &&
            !(nettest::WireFlags(data) & net::FlagAck))
            ids.push_back(nettest::WireSequence(data));
        return 1;
    });
    std::vector<Bytes> sent;
    // From 65530 only six ids are left up to 65535, so 20 messages, some of them longer than one
    // packet, are sure to cross the wrap.
    for (std::uint32_t i = 0; i < 20; ++i) {
        sent.push_back(PatternBytes(i, 1 + i * 150));
        Send(a, sent.back());
    }
    ASSERT_TRUE(Pump([&] { return m_b->listener().MessageCount() == sent.size(); }));
    EXPECT_EQ(m_b->listener().Messages(), sent);
    std::lock_guard<std::mutex> guard(lock);
    // Seeing both 65535 and 0 on the wire shows that the largest id is used and that, unlike a
    // fragment id, a sequence id wraps to 0.
    EXPECT_NE(std::find(ids.begin(), ids.end(), 65535), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0), ids.end());
}

// Both lines lose, delay, reorder and duplicate datagrams.
struct LineSettings {
    float loss;
    std::uint32_t latency;
    std::uint32_t jitter;
    // Applied by the filter of the test that duplicates datagrams; Impair does not use it.
    int duplicateOneIn;
    std::uint32_t messages;
    // Upper bound in bytes for messages to B; those to A reach half of it.
    std::uint32_t largest;
};

// Changes only what this transport sends, so a line that is bad both ways needs a call for each
// station. The latency counts once per direction.
void Impair(net::UDPTransport& transport, const LineSettings& line)
{
    net::NetworkEmulationSettings& out = transport.GetOutgoingEmulation();
    out.latency = line.latency;
    out.jitter = line.jitter;
    out.lossProbability = line.loss;
    out.enabled = 1;
}

// Needs an established connection: B's end point is looked up once, without waiting. An ASSERT
// here leaves only this helper, not the test that called it.
void RunImpaired(PrudpStation& a, PrudpStation& b, PRUDPEndPoint* endPointA,
                 const LineSettings& line)
{
    PRUDPEndPoint* endPointB = b.AcceptedFrom(a);
    ASSERT_NE(endPointB, nullptr);
    std::vector<Bytes> toB;
    std::vector<Bytes> toA;
    for (std::uint32_t i = 0; i < line.messages; ++i) {
        // The multipliers scatter the sizes without random numbers. With a largest size of 6000,
        // message 1 has 1920 bytes towards B and 2730 towards A.
        toB.push_back(PatternBytes(i, 1 + (i * 7919) % line.largest));
        toA.push_back(PatternBytes(5000 + i, 1 + (i * 104729) % (line.largest / 2)));
        Buffer* buffer = nettest::MakeBuffer(toB.back());
        EXPECT_TRUE(endPointA->SendData(buffer, PRUDPEndPoint::SendReliable).IsSuccess());
        buffer->ReleaseRef();
        buffer = nettest::MakeBuffer(toA.back());
        EXPECT_TRUE(endPointB->SendData(buffer, PRUDPEndPoint::SendReliable).IsSuccess());
        buffer->ReleaseRef();
    }
    ASSERT_TRUE(Pump([&] {
        return b.listener().MessageCount() >= toB.size() && a.listener().MessageCount() >= toA.size();
    }, 120000));
    EXPECT_EQ(b.listener().Messages(), toB);
    EXPECT_EQ(a.listener().Messages(), toA);
    // However many resends the line forced, none may have run into the transmission limit or the
    // silence time-out.
    EXPECT_TRUE(a.listener().Faults().empty());
    EXPECT_TRUE(b.listener().Faults().empty());
}

class ImpairedLoopback : public Loopback {};

INSTANTIATE_TEST_SUITE_P(Modes, ImpairedLoopback,
                         ::testing::Values(CoreFixture::SingleThread, CoreFixture::WorkerThread),
                         [](const auto& info) {
                             return info.param == CoreFixture::SingleThread ? "SingleThread" : "Threaded";
                         });

TEST_P(ImpairedLoopback, EveryMessageArrivesOnceAndInOrder)
{
    // Single-threaded the clock is the test's, so the harshest line costs no
    // real time; with threads a milder line keeps the run short.
    const LineSettings line = Threaded() ? LineSettings{0.1f, 5, 20, 10, 40, 6000}
                                         : LineSettings{0.3f, 25, 200, 10, 80, 20000};
    MakeStations();
    std::uint32_t state = 99;
    std::mutex lock;
    DatagramFilter duplicates([&](std::uint16_t, const std::uint8_t*, std::size_t) {
        std::lock_guard<std::mutex> guard(lock);
        // A linear congruential generator with a fixed start. The choice uses the bits from 16 up,
        // as the low bits of such a generator repeat quickly. The first state is 1873839200, which
        // gives 28592; modulo 10 that is 2, so the first datagram goes out once.
        state = state * 1103515245u + 12345u;
        return (state >> 16) % static_cast<std::uint32_t>(line.duplicateOneIn) == 0 ? 2 : 1;
    });
    // The lines are impaired before the connect, so the handshake has to survive loss and
    // duplication too. That is why the connect gets 60000 instead of the default.
    Impair(m_a->transport(), line);
    Impair(m_b->transport(), line);
    PRUDPEndPoint* a = Connect(60000);
    RunImpaired(*m_a, *m_b, a, line);
}

// Round trips of 50 to 300 ms, driven by the test's clock.
class LongLine : public Loopback {};

INSTANTIATE_TEST_SUITE_P(Modes, LongLine, ::testing::Values(CoreFixture::SingleThread),
                         [](const auto&) { return "SingleThread"; });

TEST_P(LongLine, LongRoundTripsKeepTheOrder)
{
    MakeStations();
    // These are delays in one direction, so the round trips are 50 and 300 before jitter.
    for (std::uint32_t latency : {25u, 150u}) {
        const LineSettings line{0.05f, latency, 30, 20, 30, 8000};
        Impair(m_a->transport(), line);
        Impair(m_b->transport(), line);
        PRUDPEndPoint* a = Connect(60000);
        RunImpaired(*m_a, *m_b, a, line);
        // Each latency starts on a fresh connection, so nothing the end points learned about the
        // previous line carries over.
        m_b.reset();
        m_a.reset();
        MakeStations();
    }
}

}  // namespace
