#include "net/transport/udp_transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "net/runtime/globals.h"
#include "net/runtime/scheduler.h"
#include "net_test_support.h"
#include "prudp_test_support.h"
#include "transport_test_support.h"

using nettest::CoreFixture;
using nettest::LoopbackStation;
using nettest::PumpUntil;
using nettest::RecordingStream;

namespace {

class Transport : public ::testing::TestWithParam<CoreFixture::Mode> {
protected:
    CoreFixture m_core{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Modes, Transport, ::testing::Values(CoreFixture::SingleThread, CoreFixture::WorkerThread),
                         [](const auto& info) {
                             return info.param == CoreFixture::SingleThread ? "SingleThread" : "Threaded";
                         });

TEST_P(Transport, RunsOnAThreadOrAsAPeriodicJob)
{
    net::UDPTransport* transport = new net::UDPTransport;
    ASSERT_TRUE(transport->Start().IsSuccess());
    EXPECT_EQ(transport->HasThread(), GetParam() == CoreFixture::WorkerThread);
    EXPECT_EQ(transport->HasJob(), GetParam() == CoreFixture::SingleThread);
    transport->ReleaseRef();
}

// A job of the scheduler (the core lock held) may drop the last reference:
// the transport's thread, waiting for that lock, ends instead of leaving the
// destructor waiting for it for ever.
TEST_P(Transport, EndsWhileItsDestroyerHoldsTheCoreLock)
{
    if (GetParam() != CoreFixture::WorkerThread)
        GTEST_SKIP() << "no thread of its own";
    net::UDPTransport* transport = new net::UDPTransport;
    ASSERT_TRUE(transport->Start().IsSuccess());
    std::uint16_t port = 0;
    ASSERT_TRUE(transport->OpenPort(0, &port, false, 4));
    net::CoreLock lock;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the thread finds the lock taken
    transport->ReleaseRef();
    SUCCEED();
}

TEST_P(Transport, StreamIdsAreChosenFromFifteenDown)
{
    net::UDPTransport* transport = new net::UDPTransport;
    RecordingStream* stream = new RecordingStream;
    for (int expected = 15; expected >= 1; --expected) {
        std::uint8_t chosen = 0;
        ASSERT_TRUE(transport->RegisterStream(stream, 2, 0, &chosen));
        EXPECT_EQ(chosen, expected);
    }
    {
        nettest::TraceCapture trace;
        EXPECT_FALSE(transport->RegisterStream(stream, 2, 0, nullptr));
        EXPECT_TRUE(trace.Contains(
            "There are no more streams available.  The limit of 16 streams per process has been reached"));
    }
    EXPECT_EQ(transport->GetStreamCount(), 15u);
    EXPECT_FALSE(transport->RegisterStream(stream, 2, 7, nullptr));
    EXPECT_TRUE(transport->RegisterStream(stream, 3, 7, nullptr));
    EXPECT_TRUE(transport->UnregisterStream(2, 7));
    EXPECT_FALSE(transport->UnregisterStream(2, 7));
    std::uint8_t chosen = 0;
    EXPECT_TRUE(transport->RegisterStream(stream, 2, 0, &chosen));
    EXPECT_EQ(chosen, 7);
    EXPECT_FALSE(transport->RegisterStream(stream, 2, 16, nullptr));
    transport->ReleaseRef();
    stream->ReleaseRef();
}

TEST_P(Transport, PortsAreSharedByUseCount)
{
    net::UDPTransport* transport = new net::UDPTransport;
    ASSERT_TRUE(transport->Start().IsSuccess());
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    ASSERT_TRUE(transport->OpenPort(0, &first, false, 4));
    EXPECT_NE(first, 0);
    ASSERT_TRUE(transport->OpenPort(0, &second, false, 4));
    EXPECT_EQ(second, first);
    EXPECT_EQ(transport->GetPortCount(), 1u);
    std::uint16_t other = 0;
    ASSERT_TRUE(transport->OpenPort(0, &other, false, 5));
    EXPECT_NE(other, first);
    EXPECT_EQ(transport->GetPortCount(), 2u);

    // A port another socket holds cannot be opened.
    net::UDPTransport* rival = new net::UDPTransport;
    ASSERT_TRUE(rival->Start().IsSuccess());
    std::uint16_t taken = 1;
    EXPECT_FALSE(rival->OpenPort(first, &taken, false, 4));
    EXPECT_EQ(taken, 0);
    rival->ReleaseRef();

    EXPECT_TRUE(transport->ClosePort(first));
    EXPECT_EQ(transport->GetPortCount(), 2u);
    EXPECT_TRUE(transport->ClosePort(first));
    EXPECT_EQ(transport->GetPortCount(), 1u);
    EXPECT_FALSE(transport->ClosePort(first));
    EXPECT_EQ(transport->GetPrimarySocketHandle(), 0u);
    EXPECT_TRUE(transport->CloseAllPorts());
    EXPECT_EQ(transport->GetPortCount(), 0u);
    transport->ReleaseRef();
}

// LAN discovery's socket is its own: a stream that takes "any port" gets a
// port of its kind, which becomes the primary one; a closed primary port is
// forgotten so that nothing goes out from it.
TEST_P(Transport, AnOwnSocketIsNotSharedAndAClosedPrimaryPortIsForgotten)
{
    net::UDPTransport* transport = new net::UDPTransport;
    ASSERT_TRUE(transport->Start().IsSuccess());
    std::uint16_t own = 0;
    ASSERT_TRUE(transport->OpenPort(0, &own, false, net::UDPTransport::kOwnSocketKind));
    std::uint16_t shared = 0;
    ASSERT_TRUE(transport->OpenPort(0, &shared, true, 0));
    EXPECT_NE(shared, own);
    EXPECT_EQ(transport->GetPrimaryPort(), shared);
    std::uint16_t again = 0;
    ASSERT_TRUE(transport->OpenPort(0, &again, false, 0));
    EXPECT_EQ(again, shared);
    EXPECT_EQ(transport->GetPortCount(), 2u);

    EXPECT_TRUE(transport->ClosePort(shared));
    EXPECT_EQ(transport->GetPrimaryPort(), shared);  // still used once
    EXPECT_TRUE(transport->ClosePort(shared));
    EXPECT_EQ(transport->GetPrimaryPort(), 0);
    EXPECT_TRUE(transport->CloseAllPorts());
    transport->ReleaseRef();
}

TEST_P(Transport, UserPacketsReachTheDestinationStream)
{
    LoopbackStation a(5);
    LoopbackStation b(5, 9);
    EXPECT_EQ(a.streamId(), 15);
    EXPECT_EQ(b.streamId(), 9);
    EXPECT_NE(a.transport().GetPrimarySocketHandle(), 0u);
    for (std::uint8_t i = 0; i < 20; ++i)
        ASSERT_TRUE(a.SendUser(b, {i, 0xAB, i}));
    ASSERT_TRUE(PumpUntil([&] { return b.stream().Count() == 20; }));
    std::vector<nettest::ReceivedPacket> got = b.stream().Received();
    for (std::uint8_t i = 0; i < 20; ++i) {
        EXPECT_EQ(got[i].payload, (std::vector<std::uint8_t>{i, 0xAB, i}));
        EXPECT_EQ(got[i].type, net::PacketUser);
        EXPECT_EQ(got[i].sourceStreamId, 15);
        EXPECT_EQ(got[i].source, 0x5F);
        EXPECT_EQ(got[i].destination, 0x59);
        EXPECT_EQ(got[i].socketPort, b.port());
        EXPECT_EQ(got[i].from.GetPort(), a.port());
    }
    // And back.
    ASSERT_TRUE(b.SendUser(a, {1}));
    ASSERT_TRUE(PumpUntil([&] { return a.stream().Count() == 1; }));
    EXPECT_GT(a.stream().ServiceCount(), 0);

    const net::StatisticRecord* received =
        b.transport().GetTransportCounters().GetRecord(net::TransportCounters::BitsReceived);
    EXPECT_EQ(received->GetSampleCount(), 20u);
    EXPECT_STREQ(received->GetName(), "bits received");
}

TEST_P(Transport, PacketsForNoStreamOrARefusingStreamAreDropped)
{
    LoopbackStation a(5);
    LoopbackStation b(5);
    b.stream().SetRefuse(true);
    net::PacketOut* lost = new net::PacketOut(net::PacketUser, 0);
    lost->SetAddress(b.Address());
    ASSERT_TRUE(a.transport().SendPacket(a.port(), 5, a.streamId(), 3, lost));  // no stream 3 there
    lost->ReleaseRef();
    ASSERT_TRUE(a.SendUser(b, {1}));
    // Both datagrams arrived and the refusing stream was offered its packet
    // before it takes packets again.
    ASSERT_TRUE(PumpUntil([&] { return b.stream().RefusedCount() == 1 &&
                                       b.transport().GetTransportCounters()
                                               .GetRecord(net::TransportCounters::PacketsReceived)
                                               ->GetSampleCount() == 2; }));
    b.stream().SetRefuse(false);
    ASSERT_TRUE(a.SendUser(b, {2}));
    ASSERT_TRUE(PumpUntil([&] { return b.stream().Count() == 1; }));
    EXPECT_EQ(b.stream().Received()[0].payload, std::vector<std::uint8_t>{2});
}

TEST_P(Transport, APacketThatCannotBeWrittenDoesNotBlockTheQueue)
{
    LoopbackStation a(5);
    LoopbackStation b(5);
    net::PacketOut* nothing = new net::PacketOut(net::PacketRaw, 0);  // no payload: no datagram
    nothing->SetAddress(b.Address());
    ASSERT_TRUE(a.transport().SendPacket(a.port(), 5, a.streamId(), b.streamId(), nothing));
    nothing->ReleaseRef();
    ASSERT_TRUE(a.SendUser(b, {5}));
    ASSERT_TRUE(PumpUntil([&] { return b.stream().Count() == 1; }));
    EXPECT_TRUE(a.transport().GetOutgoing().IsEmpty());
}

TEST_P(Transport, RawPacketsGoOnlyToUdpURLs)
{
    LoopbackStation a(5);
    net::Buffer* payload = new net::Buffer(8);
    payload->Write("raw", 3, 0);
    EXPECT_EQ(a.transport().CreatePacketForURL(a.Url(), payload).GetReturnCode(), net::URLCode::kMalformed);
    net::StationURL unresolved("udp:/address=no.such.host.invalid;port=1");
    EXPECT_EQ(a.transport().CreatePacketForURL(unresolved, payload).GetReturnCode(), net::URLCode::kMalformed);
    net::StationURL to("udp:/address=127.0.0.1");
    to.SetPortNumber(a.port());
    EXPECT_EQ(a.transport().CreatePacketForURL(to, nullptr).GetReturnCode(), net::URLCode::kNullArgument);
    EXPECT_TRUE(a.transport().CreatePacketForURL(to, payload).IsSuccess());
    payload->ReleaseRef();
    // It leaves with the next outgoing service; a bare "raw" datagram is no
    // PRUDP packet, so the receiving side rejects it with a trace.
    nettest::TraceCapture trace;
    ASSERT_TRUE(PumpUntil([&] { return trace.Contains("Received Invalid Packet of size 3 from 127.0.0.1:"); }));
    EXPECT_TRUE(trace.Contains(",  Rejecting !"));
}

TEST_P(Transport, AnOversizeDatagramIsDroppedAndReceivingGoesOn)
{
    LoopbackStation a(5);
    LoopbackStation b(5);
    ASSERT_TRUE(a.SendUser(b, std::vector<std::uint8_t>(1500, 7)));
    ASSERT_TRUE(a.SendUser(b, {8}));
    ASSERT_TRUE(PumpUntil([&] { return b.stream().Count() == 1; }));
    EXPECT_EQ(b.stream().Received()[0].payload, std::vector<std::uint8_t>{8});
}

// Loopback sends complete at once: a packet queued behind another leaves in
// the same outgoing service instead of waiting for the transport to see the
// completion, so a burst goes out whole with the call that queues its last
// packet.
TEST(TransportBurst, LeavesWholeWithOneOutgoingService)
{
    struct Case {
        int packets;
        std::size_t size;
    };
    for (const Case& c : {Case{2, 1}, Case{8, 900}, Case{40, 60}}) {
        SCOPED_TRACE(c.packets);
        CoreFixture core(CoreFixture::SingleThread);
        LoopbackStation a(5);
        LoopbackStation b(5);
        a.transport().SetSendImmediately(false);
        for (int i = 0; i + 1 < c.packets; ++i)
            ASSERT_TRUE(a.SendUser(b, std::vector<std::uint8_t>(c.size, static_cast<std::uint8_t>(i))));
        EXPECT_EQ(a.transport().GetOutgoing().GetCount(), static_cast<std::uint32_t>(c.packets - 1));
        a.transport().SetSendImmediately(true);
        ASSERT_TRUE(a.SendUser(b, std::vector<std::uint8_t>(c.size, static_cast<std::uint8_t>(c.packets - 1))));
        EXPECT_TRUE(a.transport().GetOutgoing().IsEmpty());
        ASSERT_TRUE(PumpUntil([&] { return b.stream().Count() == static_cast<std::size_t>(c.packets); }));
        std::vector<nettest::ReceivedPacket> got = b.stream().Received();
        for (int i = 0; i < c.packets; ++i)
            EXPECT_EQ(got[i].payload, std::vector<std::uint8_t>(c.size, static_cast<std::uint8_t>(i)));
    }
}

// A port closed by another thread while the transport thread is in a send
// goes only once the send is back, and nothing of it is used after it has
// gone.
TEST(TransportSend, APortClosedDuringASendGoesWhenTheSendIsBack)
{
    CoreFixture core(CoreFixture::WorkerThread);
    LoopbackStation a(5);
    LoopbackStation b(5);
    std::atomic<bool> inSend{false};
    std::atomic<bool> closed{false};
    std::uint16_t portB = b.port();
    nettest::DatagramFilter filter([&](std::uint16_t to, const std::uint8_t*, std::size_t) {
        if (to == portB && !inSend.exchange(true)) {
            // Long enough for the test's thread to close the port: it waits
            // for this call to end before the socket is closed.
            for (int i = 0; i < 200 && !closed.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 1;
    });
    // Left for the transport thread, which sends from its own loop.
    a.transport().SetSendImmediately(false);
    ASSERT_TRUE(a.SendUser(b, {1, 2, 3}));
    ASSERT_TRUE(PumpUntil([&] { return inSend.load(); }));
    std::thread closer([&] {
        a.transport().ClosePort(a.port());
        closed = true;
    });
    closer.join();
    EXPECT_EQ(a.transport().GetPortCount(), 0u);
    ASSERT_TRUE(PumpUntil([&] { return b.stream().Count() == 1; }));
    EXPECT_EQ(b.stream().Received()[0].payload, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(TransportWithoutSockets, PacketsWaitInTheOutgoingQueue)
{
    CoreFixture core(CoreFixture::WorkerThread);
    net::UDPTransport* transport = new net::UDPTransport;
    ASSERT_TRUE(transport->Start().IsSuccess());
    net::Buffer* payload = new net::Buffer(4);
    payload->Write("x", 1, 0);
    EXPECT_TRUE(transport->CreatePacketForURL(net::StationURL("udp:/address=127.0.0.1;port=9"), payload).IsSuccess());
    payload->ReleaseRef();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(transport->GetOutgoing().GetCount(), 1u);
    transport->ReleaseRef();
}

}  // namespace
