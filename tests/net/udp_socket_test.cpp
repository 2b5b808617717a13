/*
 * Tests the UDP socket, the completion notifier and the interface table, the first two over real
 * loopback datagrams. An operation is posted together with a context from a notifier; the context
 * is Pending until the operation ends, then Done, and the socket's GetResult gives the error code,
 * 0 for success. The interface tests swap the system's list of interfaces for records of their
 * own. Windows Sockets is started and stopped around each fixture test, and one test outside the
 * fixture depends on it being stopped.
 */
#include "net/transport/udp_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "transport_test_support.h"

namespace {

using net::CompletionContext;
using net::InetAddress;
using net::IOCompletionNotifier;
using net::UdpSocket;

class Sockets : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(net::StartWinsock()); }
    void TearDown() override { net::StopWinsock(); }

    // Binds to a port the system picks, so tests do not compete for a fixed one. An ASSERT that
    // fails here returns from this helper only; the calling test runs on.
    static void Open(UdpSocket& socket)
    {
        ASSERT_TRUE(socket.Create(true));
        EXPECT_EQ(socket.GetState(), UdpSocket::Created);
        ASSERT_TRUE(socket.Bind(InetAddress(0x7F000001u, 0)));
        EXPECT_EQ(socket.GetState(), UdpSocket::Bound);
        EXPECT_NE(socket.GetLocalAddress().GetPort(), 0);
    }
};

TEST_F(Sockets, AReceiveCompletesThroughTheNotifier)
{
    IOCompletionNotifier notifier;
    UdpSocket receiver(0);
    UdpSocket sender(0);
    Open(receiver);
    Open(sender);
    CompletionContext* receive = notifier.AllocateContext();
    CompletionContext* send = notifier.AllocateContext();
    ASSERT_TRUE(receive && send);

    std::uint8_t data[64];
    InetAddress from;
    // Posted before anything is sent, so the receive has to stay Pending: 0 here means accepted,
    // not finished. The waits with a time of 0 only poll, and both report nothing done.
    EXPECT_EQ(receiver.PostReceive(data, sizeof data, &from, receive), 0);
    EXPECT_EQ(notifier.GetState(receive), CompletionContext::Pending);
    EXPECT_FALSE(notifier.Wait(0));
    EXPECT_FALSE(receiver.WaitForCompletion(receive, 0));

    std::uint8_t message[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(sender.PostSend(message, sizeof message, receiver.GetLocalAddress(), send), 0);
    // A send on loopback is done at once, and a done context ends the wait
    // at once.
    EXPECT_EQ(notifier.GetState(send), CompletionContext::Done);
    EXPECT_TRUE(notifier.Wait(0));
    EXPECT_EQ(sender.GetResult(send), 0u);
    EXPECT_EQ(send->transferred, 5u);
    // A context left Done would end every later wait at once, and the loop below would use up its
    // 100 tries without giving the datagram time to arrive.
    notifier.SetState(send, CompletionContext::Idle);

    for (int i = 0; i < 100 && notifier.GetState(receive) != CompletionContext::Done; ++i)
        notifier.Wait(100);
    ASSERT_EQ(notifier.GetState(receive), CompletionContext::Done);
    EXPECT_EQ(receiver.GetResult(receive), 0u);
    EXPECT_EQ(receive->transferred, 5u);
    EXPECT_EQ(std::memcmp(data, message, 5), 0);
    EXPECT_EQ(from.GetPort(), sender.GetLocalAddress().GetPort());
    notifier.ReleaseContext(receive);
    notifier.ReleaseContext(send);
}

TEST_F(Sockets, TheWaitWakesWhenADatagramArrivesFromAnotherThread)
{
    IOCompletionNotifier notifier;
    UdpSocket receiver(0);
    Open(receiver);
    CompletionContext* receive = notifier.AllocateContext();
    std::uint8_t data[64];
    InetAddress from;
    ASSERT_EQ(receiver.PostReceive(data, sizeof data, &from, receive), 0);
    std::thread peer([&] {
        // The delay gives the main thread time to enter its wait first, so that the datagram has
        // to wake it. The sender uses a notifier of its own, which leaves the receive as the one
        // operation on the notifier under test.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        IOCompletionNotifier own;
        UdpSocket sender(0);
        Open(sender);
        CompletionContext* send = own.AllocateContext();
        std::uint8_t byte = 9;
        sender.PostSend(&byte, 1, receiver.GetLocalAddress(), send);
    });
    bool woke = false;
    // A wake counts only if the receive itself is Done. The thread is joined before the result is
    // checked, because it uses the receiver by reference and a std::thread destroyed while
    // joinable ends the program.
    for (int i = 0; i < 50 && !woke; ++i)
        woke = notifier.Wait(1000) && notifier.GetState(receive) == CompletionContext::Done;
    peer.join();
    EXPECT_TRUE(woke);
}

TEST_F(Sockets, ASendThatFailsAtOnceLeavesItsContextDoneWithTheError)
{
    IOCompletionNotifier notifier;
    UdpSocket socket(0);
    Open(socket);
    CompletionContext* send = notifier.AllocateContext();
    // 70000 bytes is more than a UDP datagram over IPv4 can carry (65507), so the send fails
    // within the call. The context still ends as Done with the error in it, so whoever looks at
    // contexts sees failures the same way as successes.
    std::vector<std::uint8_t> huge(70000, 1);
    EXPECT_EQ(socket.PostSend(huge.data(), static_cast<std::uint32_t>(huge.size()), socket.GetLocalAddress(), send),
              -1);
    EXPECT_EQ(notifier.GetState(send), CompletionContext::Done);
    EXPECT_EQ(send->error, static_cast<std::uint32_t>(WSAEMSGSIZE));
}

TEST_F(Sockets, ATruncatedDatagramIsAFailedReceive)
{
    IOCompletionNotifier notifier;
    UdpSocket receiver(0);
    UdpSocket sender(0);
    Open(receiver);
    Open(sender);
    CompletionContext* receive = notifier.AllocateContext();
    CompletionContext* send = notifier.AllocateContext();
    // The datagram has 100 bytes and the buffer 8. The receive still completes, so the loop ends
    // on Done, but its result is WSAEMSGSIZE and not a success with 8 bytes.
    std::uint8_t data[8];
    InetAddress from;
    ASSERT_EQ(receiver.PostReceive(data, sizeof data, &from, receive), 0);
    std::vector<std::uint8_t> big(100, 3);
    sender.PostSend(big.data(), 100, receiver.GetLocalAddress(), send);
    for (int i = 0; i < 100 && notifier.GetState(receive) != CompletionContext::Done; ++i)
        notifier.Wait(100);
    EXPECT_EQ(receiver.GetResult(receive), static_cast<std::uint32_t>(WSAEMSGSIZE));
}

TEST_F(Sockets, TheNotifierHasEightSlots)
{
    IOCompletionNotifier notifier;
    std::vector<CompletionContext*> contexts;
    for (int i = 0; i < IOCompletionNotifier::kSlots; ++i) {
        contexts.push_back(notifier.AllocateContext());
        ASSERT_NE(contexts.back(), nullptr);
    }
    EXPECT_EQ(notifier.AllocateContext(), nullptr);
    // Giving back one slot from the middle is enough for the next allocation to succeed while the
    // others remain taken.
    notifier.ReleaseContext(contexts[3]);
    EXPECT_NE(notifier.AllocateContext(), nullptr);
}

// A plain TEST, so no fixture has started Windows Sockets; 10093 is WSANOTINITIALISED. It needs
// each earlier start to have been matched by a stop, as the fixture's TearDown does.
TEST(UdpSocketErrors, CreationFailsWithoutWindowsSockets)
{
    nettest::TraceCapture trace;
    UdpSocket socket(0);
    EXPECT_FALSE(socket.Create(true));
    EXPECT_EQ(socket.GetState(), UdpSocket::Closed);
    EXPECT_TRUE(trace.Contains("Error 10093 trying to create UDP socket"));
}

// The source is installed as a plain function pointer and cannot carry state, so its records live
// in globals. They keep their values between tests: each test sets recordCount and its records
// before it builds a table. The copy is cut to max, the room the caller has at out.
WsaInterfaceRecord records[12];
int recordCount = 0;
int fakeInterfaces(WsaInterfaceRecord* out, int max)
{
    int n = recordCount < max ? recordCount : max;
    std::memcpy(out, records, sizeof(WsaInterfaceRecord) * static_cast<std::size_t>(n));
    return n;
}

class Interfaces : public Sockets {
protected:
    void SetUp() override
    {
        Sockets::SetUp();
        wsaSetInterfaceSource(fakeInterfaces);
    }
    void TearDown() override
    {
        wsaSetInterfaceSource(nullptr);
        Sockets::TearDown();
    }
};

// The first two records are up but skipped, so the third becomes entry 0. The broadcast address is
// the address with all host bits set: 0x0A000005 under mask 0xFFFFFF00 gives 0x0A0000FF, and
// 0xC0A80107 under 0xFFFF0000 gives 0xC0A8FFFF. The entry's flags show the kind of interface,
// without the up flag.
TEST_F(Interfaces, SkipAddressZeroAndLoopbackAndComputeTheBroadcast)
{
    recordCount = 4;
    records[0] = {0, 0xFF000000u, WSA_IFF_UP};
    records[1] = {0x7F000001u, 0xFF000000u, WSA_IFF_UP | WSA_IFF_LOOPBACK};
    records[2] = {0x0A000005u, 0xFFFFFF00u, WSA_IFF_UP | WSA_IFF_BROADCAST};
    records[3] = {0xC0A80107u, 0xFFFF0000u, WSA_IFF_UP | WSA_IFF_POINTTOPOINT};
    net::InterfaceTable table;
    ASSERT_EQ(table.GetUsableCount(), 2u);
    net::NetworkInterface entry;
    ASSERT_TRUE(table.GetUsable(0, &entry));
    EXPECT_STREQ(entry.name.CStr(), "Unknown");
    EXPECT_EQ(entry.address, 0x0A000005u);
    EXPECT_EQ(entry.netmask, 0xFFFFFF00u);
    EXPECT_EQ(entry.broadcast, 0x0A0000FFu);
    EXPECT_EQ(entry.flags, net::NetworkInterface::Broadcast);
    ASSERT_TRUE(table.GetUsable(1, &entry));
    EXPECT_EQ(entry.broadcast, 0xC0A8FFFFu);
    EXPECT_EQ(entry.flags, net::NetworkInterface::PointToPoint);
    EXPECT_FALSE(table.GetUsable(2, &entry));
}

TEST_F(Interfaces, OnlyLoopbackGivesAnEmptyTable)
{
    recordCount = 1;
    records[0] = {0x7F000001u, 0xFF000000u, WSA_IFF_UP | WSA_IFF_LOOPBACK};
    net::InterfaceTable table;
    EXPECT_EQ(table.GetUsableCount(), 0u);
    net::NetworkInterface entry;
    EXPECT_FALSE(table.GetUsable(0, &entry));
}

TEST_F(Interfaces, AtMostTenRecordsAreRead)
{
    recordCount = 12;
    // All twelve records are up, with addresses from 0x0A000001 to 0x0A00000C, so none is dropped
    // as zero or loopback and the count of 10 comes from the limit alone.
    for (int i = 0; i < 12; ++i)
        records[i] = {0x0A000001u + static_cast<std::uint32_t>(i), 0xFFFFFF00u, WSA_IFF_UP};
    net::InterfaceTable table;
    EXPECT_EQ(table.GetUsableCount(), 10u);
}

}  // namespace
