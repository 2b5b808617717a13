/*
 * Tests how datagrams are delayed, throttled, lost and reordered by the emulation pipeline, and
 * how a queuing socket splits, joins, sends and receives them. The pipeline tests pass explicit
 * times to Push and Drain, so they never wait. The Datagrams fixture binds a real loopback socket,
 * which mostly sends to itself, and collects the parsed packets in m_incoming. The last test puts
 * both together, with two stations under a fake clock. Buffers and packets are reference counted
 * throughout, so each helper and test lets go of what it made or took.
 */
#include "net/transport/queuing_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "net/runtime/random.h"
#include "net/runtime/stream_settings.h"
#include "net_test_support.h"
#include "transport_test_support.h"

using net::Buffer;
using net::EmulationPipeline;
using net::InetAddress;
using net::NetworkEmulationSettings;
using net::TimeValue;

namespace {

Buffer* Datagram(std::uint32_t size, std::uint8_t fill = 0)
{
    // An empty datagram still gets a buffer of one byte, while its content stays at size 0. The
    // caller owns the reference.
    Buffer* b = new Buffer(size ? size : 1);
    std::vector<std::uint8_t> bytes(size, fill);
    b->Write(bytes.data(), size, 0);
    return b;
}

// Takes every datagram due by now.
std::vector<net::EmulationEntry> Drain(EmulationPipeline& pipeline, TimeValue now)
{
    std::vector<net::EmulationEntry> out;
    while (pipeline.HasDue(now))
        out.push_back(pipeline.PopDue());
    return out;
}

void Release(std::vector<net::EmulationEntry>& entries)
{
    // A popped entry carries a reference to its buffer that now belongs to the test.
    for (auto& e : entries)
        e.buffer->ReleaseRef();
    entries.clear();
}

TEST(Emulation, LatencyHoldsADatagramBack)
{
    NetworkEmulationSettings settings;
    settings.latency = 100;
    EmulationPipeline pipeline(settings);
    TimeValue t = net::Time::GetTime() + 1000;
    Buffer* d = Datagram(10);
    ASSERT_TRUE(pipeline.Push(d, InetAddress(0x7F000001u, 5), t));
    // The pipeline keeps its own reference, so the test can drop its one right after Push and
    // still read the buffer when it comes out.
    d->ReleaseRef();
    // Pushed at t with a latency of 100, the datagram is due at exactly t + 100: one millisecond
    // earlier yields nothing, and the bound itself counts as due.
    EXPECT_TRUE(Drain(pipeline, t + 99).empty());
    std::vector<net::EmulationEntry> out = Drain(pipeline, t + 100);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].peer.GetPort(), 5);
    EXPECT_EQ(out[0].buffer->GetContentSize(), 10u);
    Release(out);
}

TEST(Emulation, BandwidthSerialisesDatagrams)
{
    NetworkEmulationSettings settings;
    // In bits per second: 100 bytes are 800 bits and occupy the line for 100 ms. The first
    // datagram leaves at t, the second has to wait until t + 100.
    settings.bandwidth = 8000;
    EmulationPipeline pipeline(settings);
    TimeValue t = net::Time::GetTime() + 1000;
    for (int i = 0; i < 2; ++i) {
        Buffer* d = Datagram(100);
        pipeline.Push(d, InetAddress(), t);
        d->ReleaseRef();
    }
    std::vector<net::EmulationEntry> out = Drain(pipeline, t);
    EXPECT_EQ(out.size(), 1u);
    Release(out);
    out = Drain(pipeline, t + 99);
    EXPECT_TRUE(out.empty());
    out = Drain(pipeline, t + 100);
    EXPECT_EQ(out.size(), 1u);
    Release(out);

    // A bandwidth of 0 would divide by zero: it does not throttle.
    settings.bandwidth = 0;
    EmulationPipeline open(settings);
    for (int i = 0; i < 3; ++i) {
        Buffer* d = Datagram(100);
        open.Push(d, InetAddress(), t);
        d->ReleaseRef();
    }
    out = Drain(open, t);
    EXPECT_EQ(out.size(), 3u);
    Release(out);
}

TEST(Emulation, LossOfOneDropsEverything)
{
    NetworkEmulationSettings settings;
    settings.lossProbability = 1.0f;
    EmulationPipeline pipeline(settings);
    TimeValue t = net::Time::GetTime();
    for (int i = 0; i < 50; ++i) {
        Buffer* d = Datagram(10);
        pipeline.Push(d, InetAddress(), t);
        d->ReleaseRef();
    }
    // The late drain shows that the datagrams are gone and not merely delayed; the count then
    // shows that no stage still holds one.
    EXPECT_TRUE(Drain(pipeline, t + 100000).empty());
    EXPECT_EQ(pipeline.GetCount(), 0u);
}

TEST(Emulation, JitterReordersWithinItsBound)
{
    // A fixed seed repeats the same jitter in each run, so the reordering expected below does not
    // depend on luck.
    net::RandomGenerator::GetInstance().Seed(99);
    NetworkEmulationSettings settings;
    settings.latency = 10;
    settings.jitter = 50;
    EmulationPipeline pipeline(settings);
    TimeValue t = net::Time::GetTime() + 1000;
    // The fill byte is the send order, which is how a swap is recognised after the drain.
    for (std::uint8_t i = 0; i < 40; ++i) {
        Buffer* d = Datagram(1, i);
        pipeline.Push(d, InetAddress(), t);
        d->ReleaseRef();
    }
    // Latency 10 plus a jitter of 0 to 49 puts each due time between t + 10 and t + 59. Nothing
    // may come at t + 9, and all 40 must be out at t + 59.
    EXPECT_TRUE(Drain(pipeline, t + 9).empty());
    std::vector<net::EmulationEntry> out = Drain(pipeline, t + 59);
    ASSERT_EQ(out.size(), 40u);
    bool reordered = false;
    for (std::size_t i = 1; i < out.size(); ++i) {
        // Due times must never fall from one entry to the next, while the fill bytes must do so at
        // least once: the pipeline sorts by due time and not by arrival.
        EXPECT_LE(out[i - 1].due, out[i].due);
        reordered = reordered || out[i].buffer->GetContentPtr()[0] < out[i - 1].buffer->GetContentPtr()[0];
    }
    EXPECT_TRUE(reordered);
    Release(out);
}

TEST(Emulation, AStageHoldsABoundedNumberOfDatagrams)
{
    NetworkEmulationSettings settings;
    settings.latency = 1000;
    EmulationPipeline pipeline(settings);
    TimeValue t = net::Time::GetTime();
    // The latency of 1000 keeps all entries waiting, so the 100 beyond the limit find no room and
    // are dropped.
    for (std::size_t i = 0; i < net::EmulationStage::kMaxEntries + 100; ++i) {
        Buffer* d = Datagram(1);
        pipeline.Push(d, InetAddress(), t);
        d->ReleaseRef();
    }
    EXPECT_TRUE(Drain(pipeline, t).empty());  // moves everything into the latency stage
    EXPECT_EQ(pipeline.GetCount(), net::EmulationStage::kMaxEntries);
}

// A transport base for the socket's statistics and settings.
class Datagrams : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Winsock has to run before a socket can be created, and the socket needs its port before
        // the tests can address it. The ASSERTs end the setup at the first step that fails.
        ASSERT_TRUE(net::StartWinsock());
        m_pSocket = new net::QueuingSocket(m_notifier, 0, m_pTransport);
        ASSERT_TRUE(m_pSocket->IsUsable());
        ASSERT_TRUE(m_pSocket->Create(true));
        std::uint16_t port = 0;
        ASSERT_TRUE(m_pSocket->Bind(InetAddress(0x7F000001u, 0), &port));
        EXPECT_EQ(port, m_pSocket->GetPort());
    }
    void TearDown() override
    {
        // The socket goes first because it was built on the transport and the notifier; Winsock
        // stops only after the socket is gone.
        delete m_pSocket;
        m_incoming.Clear();
        m_pTransport->ReleaseRef();
        net::StopWinsock();
    }

    Buffer* Packets(std::initializer_list<std::uint8_t> types)
    {
        Buffer* datagram = new Buffer(64);
        for (std::uint8_t type : types) {
            // The size field tells the reader where one packet ends and the next begins; without
            // it a datagram of several packets could not be split.
            net::PacketOut* p = new net::PacketOut(type, net::FlagHasSize);
            // The high four bits are the stream type and the low four the stream id: type 1, ids 2
            // and 3.
            p->SetSource(0x12);
            p->SetDestination(0x13);
            EXPECT_TRUE(p->WriteTo(*datagram));
            p->ReleaseRef();
        }
        return datagram;
    }

    net::IOCompletionNotifier m_notifier;
    net::Transport* m_pTransport = new net::Transport;
    net::QueuingSocket* m_pSocket = nullptr;
    net::PacketList m_incoming{"Test Incoming"};
};

TEST_F(Datagrams, ADatagramOfTwoPacketsGivesTwoPacketsInOrder)
{
    Buffer* datagram = Packets({net::PacketData, net::PacketPing});
    m_pSocket->ProcessDatagram(*datagram, InetAddress(0x0A000001u, 77), m_incoming);
    datagram->ReleaseRef();
    ASSERT_EQ(m_incoming.GetCount(), 2u);
    net::Packet* first = m_incoming.AcquireHead();
    EXPECT_EQ(first->GetType(), net::PacketData);
    EXPECT_EQ(first->GetLocalPort(), m_pSocket->GetPort());
    EXPECT_EQ(first->GetAddress().GetPort(), 77);
    // AcquireHead adds a reference but leaves the packet in the list, so without Remove the next
    // call would return the same packet. The second one stays listed until TearDown clears the
    // list.
    m_incoming.Remove(first);
    first->ReleaseRef();
    net::Packet* second = m_incoming.AcquireHead();
    EXPECT_EQ(second->GetType(), net::PacketPing);
    second->ReleaseRef();
    // The counter is in bits: the packets of 14 and 13 bytes make 216, and the fixed 224 is added
    // once for the datagram, not per packet, which gives 440.
    EXPECT_EQ(m_pTransport->GetTransportCounters().GetRecord(net::TransportCounters::BitsReceived)->GetLastValue(),
              (14 + 13) * 8 + 224);
}

TEST_F(Datagrams, GarbageIsTracedAndYieldsNothing)
{
    nettest::TraceCapture trace;
    Buffer* garbage = Datagram(37, 0xEE);
    m_pSocket->ProcessDatagram(*garbage, InetAddress(0x0A000001u, 77), m_incoming);
    garbage->ReleaseRef();
    EXPECT_EQ(m_incoming.GetCount(), 0u);
    EXPECT_TRUE(trace.Contains("Received Invalid Packet of size 37 from 10.0.0.1:77,  Rejecting !"));
}

TEST_F(Datagrams, AStrippedPrefixComesOffFirst)
{
    m_pSocket->SetStripPrefix(true);
    Buffer* packets = Packets({net::PacketData});
    Buffer* datagram = new Buffer(64);
    // Two bytes stand in front of the packet; it parses only if exactly these are removed.
    datagram->Write("PX", 2, 0);
    datagram->AppendBuffer(*packets);
    m_pSocket->ProcessDatagram(*datagram, InetAddress(), m_incoming);
    EXPECT_EQ(m_incoming.GetCount(), 1u);
    // Two bytes are all prefix, so nothing is left to parse and the count stays at the one packet
    // from before.
    Buffer* tiny = Datagram(2);
    m_pSocket->ProcessDatagram(*tiny, InetAddress(), m_incoming);
    EXPECT_EQ(m_incoming.GetCount(), 1u);
    packets->ReleaseRef();
    datagram->ReleaseRef();
    tiny->ReleaseRef();
}

TEST_F(Datagrams, EmptyOrMissingBuffersAreNeverSent)
{
    Buffer* empty = new Buffer(4);
    // Send also returns false for a send that is under way, as the next test shows, so IsSendBusy
    // is what proves that nothing was started.
    EXPECT_FALSE(m_pSocket->Send(empty, m_pSocket->GetLocalAddress()));
    EXPECT_FALSE(m_pSocket->Send(nullptr, m_pSocket->GetLocalAddress()));
    EXPECT_FALSE(m_pSocket->IsSendBusy());
    empty->ReleaseRef();

    // More than a UDP datagram over IPv4 can carry (65507 bytes), so the send fails inside the
    // call. The socket must then be idle again and have given back its reference to the buffer.
    Buffer* huge = Datagram(70000);
    EXPECT_TRUE(m_pSocket->Send(huge, m_pSocket->GetLocalAddress()));  // failed at once
    EXPECT_FALSE(m_pSocket->IsSendBusy());
    EXPECT_EQ(huge->GetRefCount(), 1u);
    huge->ReleaseRef();
}

TEST_F(Datagrams, AReceivedDatagramIsTakenWhole)
{
    ASSERT_TRUE(m_pSocket->PostReceive(1000));
    // Only one receive can be outstanding; a second is refused until the first has been taken.
    EXPECT_FALSE(m_pSocket->PostReceive(1000));
    Buffer* out = Packets({net::PacketUser});
    // The socket sends to itself, so the receive posted above is the one that completes.
    EXPECT_FALSE(m_pSocket->Send(out, m_pSocket->GetLocalAddress()));
    EXPECT_TRUE(m_pSocket->IsSendBusy());
    // Loopback sends are done at once; a done context would end every wait
    // at once until it is finished.
    EXPECT_TRUE(m_pSocket->IsSendDone());
    m_pSocket->FinishSend();
    EXPECT_FALSE(m_pSocket->IsSendBusy());
    // A wait may end for another reason or run out, so the state is checked again after each one,
    // for at most 100 waits.
    for (int i = 0; i < 100 && !m_pSocket->IsReceiveDone(); ++i)
        m_notifier.Wait(100);
    ASSERT_TRUE(m_pSocket->IsReceiveDone());
    // Taking the datagram also ends the posted receive, as the next check shows.
    m_pSocket->ReceiveDirect(m_incoming);
    EXPECT_FALSE(m_pSocket->IsReceivePosted());
    ASSERT_EQ(m_incoming.GetCount(), 1u);
    out->ReleaseRef();
}

// Packets in a row for one peer leave in one datagram only while the reader
// can split it: each but the last carries its size (its stream type sends
// the size field), the peer is the same, and the datagram fits the peer's
// receive buffer.
TEST_F(Datagrams, PacketsShareADatagramOnlyWhereTheReaderCanSplitIt)
{
    constexpr std::uint8_t kSized = 4;    // stream type with the size field on
    constexpr std::uint8_t kPlain = 5;    // and off
    struct Out {
        std::uint8_t streamType;
        std::uint8_t type;
        std::uint32_t payload;
        int to;  // 0 this socket, 1 the other
    };
    struct Case {
        const char* name;
        std::vector<Out> packets;
        std::vector<int> datagramsAt;  // per receiving socket
    };
    // Two packets of 600 bytes exceed the 1000 that the peer takes, so they go apart. With two
    // peers only direct neighbours may join, so the first and third packet need a datagram each.
    // The nine small ones hold 180 payload bytes, far below 1000, so it is not the size that
    // splits them into three.
    const std::vector<Case> cases = {
        {"an acknowledgement and an answer", {{kSized, net::PacketData, 0, 0}, {kSized, net::PacketData, 40, 0}}, {1, 0}},
        {"without the size field", {{kPlain, net::PacketData, 0, 0}, {kPlain, net::PacketData, 40, 0}}, {2, 0}},
        {"a plain packet may close a datagram", {{kSized, net::PacketPing, 0, 0}, {kPlain, net::PacketData, 9, 0}}, {1, 0}},
        {"but not open one", {{kPlain, net::PacketData, 9, 0}, {kSized, net::PacketPing, 0, 0}}, {2, 0}},
        {"two peers", {{kSized, net::PacketData, 8, 0}, {kSized, net::PacketData, 8, 1}, {kSized, net::PacketData, 8, 0}}, {2, 1}},
        {"larger than the peer takes", {{kSized, net::PacketData, 600, 0}, {kSized, net::PacketData, 600, 0}}, {2, 0}},
        {"a raw packet stands alone", {{kSized, net::PacketData, 8, 0}, {kSized, net::PacketRaw, 8, 0}}, {2, 0}},
        {"many small ones", std::vector<Out>(9, Out{kSized, net::PacketData, 20, 0}), {3, 0}},
    };
    // The packets below are made without flags, so this period is all that the test itself sets
    // differently for kSized. The settings are reached through a static call and outlive the
    // socket, hence the StopPeriod at the end.
    net::StreamSettings::GetSettings(kSized).GetSendPeriod().StartPeriod(0);
    // Shares the notifier with the fixture's socket, so one Wait serves both receivers.
    net::QueuingSocket other(m_notifier, 0, m_pTransport);
    std::uint16_t otherPort = 0;
    ASSERT_TRUE(other.Create(true) && other.Bind(InetAddress(0x7F000001u, 0), &otherPort));
    net::QueuingSocket* receivers[] = {m_pSocket, &other};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::PacketList outgoing{"Test Outgoing"};
        std::vector<std::vector<std::uint8_t>> expected[2];
        std::uint8_t fill = 1;
        for (const Out& out : c.packets) {
            net::PacketOut* p = new net::PacketOut(out.type, 0);
            p->SetSource(static_cast<std::uint8_t>(out.streamType << 4 | 2));
            p->SetDestination(static_cast<std::uint8_t>(out.streamType << 4 | 1));
            // Each packet gets its own fill byte, so packets of equal size that are swapped or
            // repeated still differ from the expected list.
            std::vector<std::uint8_t> bytes(out.payload, fill++);
            // A packet of size 0 gets no payload buffer at all; the reading side turns the missing
            // payload into an empty vector, so both compare equal.
            if (!bytes.empty()) {
                Buffer* payload = new Buffer(out.payload);
                payload->Write(bytes.data(), out.payload, 0);
                p->SetPayload(payload);
                payload->ReleaseRef();
            }
            p->SetAddress(out.to == 0 ? m_pSocket->GetLocalAddress() : InetAddress(0x7F000001u, otherPort));
            p->SetLocalPort(m_pSocket->GetPort());
            outgoing.Add(p);
            p->ReleaseRef();
            // Bare bytes: the reader makes no packet of them.
            if (out.type != net::PacketRaw)
                expected[out.to].push_back(bytes);
        }
        // One call need not empty the list, so it repeats until nothing is left to send.
        while (m_pSocket->SendBatch(outgoing, 1000)) {
        }
        EXPECT_TRUE(outgoing.IsEmpty());
        for (int r = 0; r < 2; ++r) {
            int datagrams = 0;
            for (int tries = 0; tries < 200; ++tries) {
                int taken = receivers[r]->ReceiveBatch(m_incoming, 1000);
                datagrams += taken;
                // Enough packets alone do not end the loop: one more read must come back empty, so
                // that a surplus datagram is counted as well. This matters for the raw case, whose
                // second datagram yields no packet.
                if (m_incoming.GetCount() >= expected[r].size() && taken == 0)
                    break;
                if (taken == 0)
                    m_notifier.Wait(5);
            }
            EXPECT_EQ(datagrams, c.datagramsAt[r]) << "at socket " << r;
            std::vector<std::vector<std::uint8_t>> got;
            // Emptying the list here keeps the packets of one receiver or case out of the count of
            // the next.
            while (net::Packet* packet = m_incoming.AcquireHead()) {
                Buffer* payload = packet->GetPayload();
                got.emplace_back(payload ? payload->GetContentPtr() : nullptr,
                                 payload ? payload->GetContentPtr() + payload->GetContentSize() : nullptr);
                m_incoming.Remove(packet);
                packet->ReleaseRef();
            }
            EXPECT_EQ(got, expected[r]) << "at socket " << r;
        }
    }
    net::StreamSettings::GetSettings(kSized).GetSendPeriod().StopPeriod();
}

// Two stations on loopback in single-thread mode under a clock the test
// drives, with lossy, duplicating, jittery lines.
TEST(EmulatedLine, ChangesTimingAndOrderButNeverTheBytes)
{
    nettest::FakeClock clock;
    nettest::CoreFixture core(nettest::CoreFixture::SingleThread);
    // Together with the fixed state of the duplicator this makes losses, delays and copies the
    // same in each run.
    net::RandomGenerator::GetInstance().Seed(2024);
    nettest::LoopbackStation a(5);
    nettest::LoopbackStation b(5);
    NetworkEmulationSettings& out = a.transport().GetOutgoingEmulation();
    // Outgoing delay is 100 to 179 ms and the receiving side adds 20, so a datagram needs about
    // 120 to 199 ms of the test's clock.
    out.latency = 100;
    out.jitter = 80;
    out.lossProbability = 0.2f;
    out.enabled = 1;
    NetworkEmulationSettings& in = b.transport().GetIncomingEmulation();
    in.latency = 20;
    in.enabled = 1;
    struct Duplicator {
        std::uint32_t state = 12345;
        static int Filter(void* context, const sockaddr_in&, const char*, std::size_t)
        {
            Duplicator* d = static_cast<Duplicator*>(context);
            d->state = d->state * 1103515245u + 12345u;
            // The result is the number of copies to send: about one datagram in ten goes out
            // twice.
            return (d->state >> 16) % 10 == 0 ? 2 : 1;
        }
    } duplicator;
    wsaSetSendFilter(Duplicator::Filter, &duplicator);

    const int count = 200;
    auto payloadOf = [](int i) {
        std::vector<std::uint8_t> p(40);
        for (std::size_t k = 0; k < p.size(); ++k)
            p[k] = static_cast<std::uint8_t>(i * 31 + k * 7);
        // The index replaces the first two bytes, low byte first, so the receiver can rebuild the
        // expected payload from it. The other bytes follow the formula: datagram 3 has 3 * 31 + 2
        // * 7 = 107 at position 2.
        p[0] = static_cast<std::uint8_t>(i);
        p[1] = static_cast<std::uint8_t>(i >> 8);
        return p;
    };
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(a.SendUser(b, payloadOf(i)));
    // Nothing arrives before the latency has passed.
    nettest::PumpUntil([] { return false; }, 50);
    EXPECT_EQ(b.stream().Count(), 0u);
    // 3000 ms of the test's clock are far more than the slowest datagram needs, so what is still
    // missing afterwards was lost and not late.
    std::uint64_t end = nettest::FakeClock::Now() + 3000;
    nettest::PumpUntil([&] { return nettest::FakeClock::Now() >= end; }, 20000, 5);
    // The filter holds a pointer to a local object, so it is removed before the test can return,
    // and before a failing ASSERT below could leave early.
    wsaSetSendFilter(nullptr, nullptr);

    std::vector<nettest::ReceivedPacket> got = b.stream().Received();
    std::set<int> distinct;
    bool reordered = false;
    int previous = -1;
    for (const auto& r : got) {
        ASSERT_EQ(r.payload.size(), 40u);
        int i = r.payload[0] | r.payload[1] << 8;
        ASSERT_LT(i, count);
        EXPECT_EQ(r.payload, payloadOf(i)) << "datagram " << i << " changed";
        // A duplicate that follows its twin has the same index and does not count as reordering;
        // only a smaller index does.
        reordered = reordered || i < previous;
        previous = i;
        distinct.insert(i);
    }
    // A loss of 0.2 takes about 40 of the 200, leaving some 160 distinct ones. The lower bound of
    // 100 leaves wide room around that while still catching a line that drops far too much.
    EXPECT_LT(distinct.size(), static_cast<std::size_t>(count)) << "some were lost";
    EXPECT_GT(distinct.size(), static_cast<std::size_t>(count / 2));
    EXPECT_GT(got.size(), distinct.size()) << "some were duplicated";
    EXPECT_TRUE(reordered);
}

}  // namespace
