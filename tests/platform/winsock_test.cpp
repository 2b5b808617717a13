/*
 * Exercises the Windows Sockets calls on real loopback UDP sockets, with the system's own poll and
 * errno values beside them. The fixture brackets each of its tests with a startup and a cleanup
 * and owns the sockets, events and receive blocks in between. A typical test posts an overlapped
 * receive, sends a datagram from a second socket, waits on the event and then fetches the result
 * from the overlapped block. The global allocation operators are replaced so that one test can
 * count heap use, and the interface source and send filter are hooks that a test must put back
 * before it ends.
 */
#include "platform/net/winsock.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <thread>
#include <vector>

// Allocations of the calling thread are counted while it asks for it.
namespace {
// Both are per thread, so allocations made by other threads during a measurement do not disturb
// the count.
thread_local bool t_countAllocations = false;
thread_local std::size_t t_allocations = 0;
}  // namespace

// Replaces the allocator for the whole test program, not just for this namespace. The count costs
// nothing more than a flag test while it is off.
void* operator new(std::size_t size)
{
    if (t_countAllocations)
        ++t_allocations;
    // malloc may return null for a size of 0, which would look like exhaustion here, so at least
    // one byte is requested.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Must stay paired with the malloc in operator new above; the library's own delete need not match
// it.
void operator delete(void* p) noexcept
{
    std::free(p);
}
// Sized form of the same release, which compilers may call when they know the object's size.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// A started Windows Sockets bracket and non-blocking loopback sockets on
// ports the system picks.
class Winsock : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT here ends the set-up, and the test body is then skipped rather than run
        // without a started library.
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override
    {
        // Sockets go first: closing one completes its pending receive and signals that receive's
        // event, so the events must still exist. Cleanup comes last because the other calls belong
        // inside the bracket.
        for (SOCKET s : m_sockets)
            closesocket(s);
        for (WSAEVENT e : m_events)
            WSACloseEvent(e);
        EXPECT_EQ(WSACleanup(), 0);
    }

    // Asks for port 0, which lets the system pick a free one, and then reads the real port back
    // with getsockname. The caller gets that address through bound if it wants to send to the
    // socket. The fixture closes the socket, so a test that closes it early must also take it out
    // of m_sockets.
    SOCKET Open(sockaddr_in* bound = nullptr)
    {
        SOCKET s = WSASocketA(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        EXPECT_NE(s, INVALID_SOCKET);
        ULONG on = 1;
        EXPECT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
        sockaddr_in address = Loopback(0);
        EXPECT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof address)), 0);
        sockaddr_in local{};
        int length = static_cast<int>(sizeof local);
        EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&local), &length), 0);
        EXPECT_NE(local.sin_port, 0);
        if (bound)
            *bound = local;
        m_sockets.push_back(s);
        return s;
    }

    WSAEVENT Event()
    {
        WSAEVENT e = WSACreateEvent();
        m_events.push_back(e);
        return e;
    }

    // Takes the port in host order. inet_addr already yields network order, so the address needs
    // no conversion.
    static sockaddr_in Loopback(std::uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        return address;
    }

    // A SOCKET is the system's descriptor here.
    static bool Readable(SOCKET s)
    {
        // Waits up to five seconds for a datagram to be queued. Tests call this before a receive
        // that must complete at once, because a receive posted too early would be left pending
        // instead.
        pollfd entry{static_cast<int>(s), POLLIN, 0};
        return poll(&entry, 1, 5000) == 1;
    }

    // Sends without an overlapped block, so the outcome is the return value: 0 for success. The
    // const_cast is needed because WSABUF holds a non-const pointer even for sending.
    static int SendNow(SOCKET s, const sockaddr_in& to, const std::string& text)
    {
        WSABUF buffer{static_cast<ULONG>(text.size()), const_cast<char*>(text.data())};
        DWORD sent = 0;
        return WSASendTo(s, &buffer, 1, &sent, 0, reinterpret_cast<const sockaddr*>(&to),
                         static_cast<int>(sizeof to), nullptr, nullptr);
    }

    // A posted overlapped receive and what it fills.
    struct Receive {
        char data[64] = {};
        // Points into this same object, so a Receive must never be copied or moved; the copy would
        // still fill the original's data.
        WSABUF buffer{sizeof data, data};
        sockaddr_in from{};
        // Goes in as the room available in from and may be rewritten by the call with the length
        // of the sender's address.
        int fromLength = sizeof(sockaddr_in);
        WSAOVERLAPPED overlapped{};
        // Returns 0 if the receive finished at once, or SOCKET_ERROR with WSA_IO_PENDING if it has
        // to wait. A size below 64 makes the buffer look smaller, to provoke overflow. The local
        // count and flags are gone after the return, so callers take the result from
        // WSAGetOverlappedResult.
        int Post(SOCKET s, WSAEVENT event, ULONG size = sizeof(Receive::data))
        {
            buffer.len = size;
            overlapped.hEvent = event;
            DWORD received = 0;
            DWORD flags = 0;
            return WSARecvFrom(s, &buffer, 1, &received, &flags, reinterpret_cast<sockaddr*>(&from), &fromLength,
                               &overlapped, nullptr);
        }
    };

    // Outlives the sockets: a receive still pending when a socket closes is
    // completed into its block.
    Receive& NewReceive() { return m_receives.emplace_back(); }

    // A deque because adding at its end leaves earlier elements where they are, while a vector
    // could move blocks that pending receives still point to.
    std::deque<Receive> m_receives;
    std::vector<SOCKET> m_sockets;
    std::vector<WSAEVENT> m_events;
};

// Uses no fixture, since its first checks need a startup count of zero.
TEST(WinsockStartup, IsCountedAndGuardsSocketCreation)
{
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSASocketA(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    WSADATA data;
    // WSAStartup reports its error as the return value, not through WSAGetLastError, which belongs
    // to a started library.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), WSAVERNOTSUPPORTED);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    // Two startups minus one cleanup leave a count of one, so creating a socket must still work.
    EXPECT_EQ(WSACleanup(), 0);
    SOCKET s = WSASocketA(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    EXPECT_NE(s, INVALID_SOCKET);
    closesocket(s);
    EXPECT_EQ(WSACleanup(), 0);
}

TEST_F(Winsock, APendingReceiveCompletesWhenADatagramArrives)
{
    sockaddr_in receiverAddress;
    SOCKET receiver = Open(&receiverAddress);
    sockaddr_in senderAddress;
    SOCKET sender = Open(&senderAddress);
    WSAEVENT event = Event();

    Receive& receive = NewReceive();
    // Nothing has been sent yet, so the receive cannot finish and has to be left pending.
    ASSERT_EQ(receive.Post(receiver, event), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSA_IO_PENDING);
    DWORD bytes = 0;
    DWORD flags = 0;
    // The FALSE before the flags asks for the current state without blocking, so an unfinished
    // receive is reported as incomplete.
    EXPECT_FALSE(WSAGetOverlappedResult(receiver, &receive.overlapped, &bytes, FALSE, &flags));
    EXPECT_EQ(WSAGetLastError(), WSA_IO_INCOMPLETE);
    // A timeout of 0 turns the wait into a plain check of the event.
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 0, FALSE), WSA_WAIT_TIMEOUT);

    ASSERT_EQ(SendNow(sender, receiverAddress, "hello"), 0);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 5000, FALSE), WSA_WAIT_EVENT_0);
    ASSERT_TRUE(WSAGetOverlappedResult(receiver, &receive.overlapped, &bytes, FALSE, &flags));
    EXPECT_EQ(bytes, 5u);
    EXPECT_EQ(std::string(receive.data, bytes), "hello");
    // Both ports are in network order, so they compare without conversion.
    EXPECT_EQ(receive.from.sin_port, senderAddress.sin_port);
    EXPECT_EQ(receive.from.sin_addr.s_addr, inet_addr("127.0.0.1"));
    // Manual reset: the event stays signalled until reset.
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 0, FALSE), WSA_WAIT_EVENT_0);
    WSAResetEvent(event);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 0, FALSE), WSA_WAIT_TIMEOUT);
}

TEST_F(Winsock, AReceiveOfAWaitingDatagramCompletesAtOnce)
{
    sockaddr_in receiverAddress;
    SOCKET receiver = Open(&receiverAddress);
    SOCKET sender = Open();
    WSAEVENT event = Event();
    ASSERT_EQ(SendNow(sender, receiverAddress, "ready"), 0);
    ASSERT_TRUE(Readable(receiver));
    Receive& receive = NewReceive();
    ASSERT_EQ(receive.Post(receiver, event), 0);
    // Signalled as on Windows, and the result is there without a wait.
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 0, FALSE), WSA_WAIT_EVENT_0);
    DWORD bytes = 0;
    DWORD flags = 0;
    ASSERT_TRUE(WSAGetOverlappedResult(receiver, &receive.overlapped, &bytes, FALSE, &flags));
    EXPECT_EQ(std::string(receive.data, bytes), "ready");
}

TEST_F(Winsock, ADatagramLargerThanTheBufferFailsWithMessageSize)
{
    sockaddr_in receiverAddress;
    SOCKET receiver = Open(&receiverAddress);
    SOCKET sender = Open();
    WSAEVENT event = Event();

    // Pending, then a datagram too large for it.
    Receive& pending = NewReceive();
    // Offers 10 bytes for a datagram of 100. The event must be signalled even though the receive
    // fails, and the failure appears only when the result is fetched.
    ASSERT_EQ(pending.Post(receiver, event, 10), SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
    ASSERT_EQ(SendNow(sender, receiverAddress, std::string(100, 'x')), 0);
    ASSERT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 5000, FALSE), WSA_WAIT_EVENT_0);
    DWORD bytes = 0;
    DWORD flags = 0;
    EXPECT_FALSE(WSAGetOverlappedResult(receiver, &pending.overlapped, &bytes, FALSE, &flags));
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);

    // Already waiting: the receive fails at once.
    ASSERT_EQ(SendNow(sender, receiverAddress, std::string(100, 'y')), 0);
    ASSERT_TRUE(Readable(receiver));
    Receive& immediate = NewReceive();
    // Here the same overflow is reported by the call itself, with no pending stage in between.
    EXPECT_EQ(immediate.Post(receiver, event, 10), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
}

// The transport posts a receive whenever its socket has gone quiet: one that
// has to wait takes nothing from the heap once the first has been made.
TEST_F(Winsock, AReceiveThatWaitsAllocatesNothing)
{
    sockaddr_in receiverAddress;
    SOCKET receiver = Open(&receiverAddress);
    SOCKET sender = Open();
    WSAEVENT event = Event();
    Receive& receive = NewReceive();
    // Runs one full receive cycle and reports failure as false, leaving the assertions to the code
    // outside the counted stretch. The text is 7 characters at most, as in round 50, which gives
    // "round 0"; common string implementations store that inside the object, so the lambda's own
    // strings stay off the heap.
    auto exchange = [&](int round) {
        std::string text = "round " + std::to_string(round % 10);
        WSAResetEvent(event);
        if (receive.Post(receiver, event) != SOCKET_ERROR || WSAGetLastError() != WSA_IO_PENDING)
            return false;
        if (SendNow(sender, receiverAddress, text) != 0)
            return false;
        if (WSAWaitForMultipleEvents(1, &event, FALSE, 5000, FALSE) != WSA_WAIT_EVENT_0)
            return false;
        DWORD bytes = 0;
        DWORD flags = 0;
        return WSAGetOverlappedResult(receiver, &receive.overlapped, &bytes, FALSE, &flags) &&
               std::string(receive.data, bytes) == text;
    };
    // Warm-up round, in which one-time allocations are allowed, before the counter is cleared.
    ASSERT_TRUE(exchange(0));
    t_allocations = 0;
    t_countAllocations = true;
    bool exchanged = true;
    for (int round = 1; round <= 50 && exchanged; ++round)
        exchanged = exchange(round);
    // Switched off before the assertions, whose own allocations would otherwise be counted.
    t_countAllocations = false;
    ASSERT_TRUE(exchanged);
    EXPECT_EQ(t_allocations, 0u);
}

// The 16 pieces total only 64 bytes, so it is their number that is refused, not their size. The
// overlapped block may live on the stack only because the refusal leaves nothing pending when the
// test returns.
TEST_F(Winsock, AReceiveOfMorePiecesThanAnOperationHoldsIsRefused)
{
    SOCKET receiver = Open();
    char data[16][4];
    WSABUF buffers[16];
    for (int i = 0; i < 16; ++i)
        buffers[i] = {4, data[i]};
    WSAOVERLAPPED overlapped{};
    overlapped.hEvent = Event();
    sockaddr_in from{};
    int fromLength = sizeof from;
    DWORD received = 0;
    DWORD flags = 0;
    EXPECT_EQ(WSARecvFrom(receiver, buffers, 16, &received, &flags, reinterpret_cast<sockaddr*>(&from), &fromLength,
                          &overlapped, nullptr),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);
}

TEST_F(Winsock, OneReceiveInFlightPerSocket)
{
    SOCKET receiver = Open();
    WSAEVENT event = Event();
    Receive& first = NewReceive();
    Receive& second = NewReceive();
    ASSERT_EQ(first.Post(receiver, event), SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
    // The refusal must leave the first receive in place; it stays pending until TearDown closes
    // the socket.
    EXPECT_EQ(second.Post(receiver, event), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINPROGRESS);
}

TEST_F(Winsock, ClosingASocketAbortsItsPendingReceive)
{
    SOCKET receiver = Open();
    WSAEVENT event = Event();
    Receive& receive = NewReceive();
    ASSERT_EQ(receive.Post(receiver, event), SOCKET_ERROR);
    ASSERT_EQ(closesocket(receiver), 0);
    // The socket is already closed, so TearDown must not close the same descriptor again.
    m_sockets.clear();
    // The zero timeout requires the abort to be signalled by the time closesocket returns.
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 0, FALSE), WSA_WAIT_EVENT_0);
    DWORD bytes = 0;
    DWORD flags = 0;
    // The aborted result remains available from the block although its socket no longer exists.
    EXPECT_FALSE(WSAGetOverlappedResult(receiver, &receive.overlapped, &bytes, FALSE, &flags));
    EXPECT_EQ(WSAGetLastError(), WSA_OPERATION_ABORTED);
    EXPECT_EQ(closesocket(receiver), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(Winsock, AnOverlappedSendCompletesAtOnceOrFailsAtOnce)
{
    sockaddr_in receiverAddress;
    // The returned socket is not needed here, as the fixture keeps it open; only its address
    // matters.
    Open(&receiverAddress);
    SOCKET sender = Open();
    WSAEVENT event = Event();
    char data[] = "abc";
    // A length of 3 leaves out the string's terminating zero.
    WSABUF buffer{3, data};
    WSAOVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD sent = 0;
    ASSERT_EQ(WSASendTo(sender, &buffer, 1, &sent, 0, reinterpret_cast<const sockaddr*>(&receiverAddress),
                        static_cast<int>(sizeof receiverAddress), &overlapped, nullptr),
              0);
    EXPECT_EQ(sent, 3u);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 0, FALSE), WSA_WAIT_EVENT_0);
    DWORD bytes = 0;
    DWORD flags = 0;
    EXPECT_TRUE(WSAGetOverlappedResult(sender, &overlapped, &bytes, FALSE, &flags));
    EXPECT_EQ(bytes, 3u);

    // Larger than any datagram: refused at once, not left pending.
    std::vector<char> huge(70000, 'z');
    // The UDP length field has 16 bits and cannot exceed 65535, so 70000 bytes can never go out as
    // one datagram.
    WSABUF hugeBuffer{static_cast<ULONG>(huge.size()), huge.data()};
    WSAOVERLAPPED hugeOverlapped{};
    hugeOverlapped.hEvent = event;
    EXPECT_EQ(WSASendTo(sender, &hugeBuffer, 1, &sent, 0, reinterpret_cast<const sockaddr*>(&receiverAddress),
                        static_cast<int>(sizeof receiverAddress), &hugeOverlapped, nullptr),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
}

TEST_F(Winsock, AWaitWakesOnACompletionFromAnotherThread)
{
    sockaddr_in receiverAddress;
    SOCKET receiver = Open(&receiverAddress);
    SOCKET sender = Open();
    WSAEVENT idle = Event();
    WSAEVENT event = Event();
    Receive& receive = NewReceive();
    ASSERT_EQ(receive.Post(receiver, event), SOCKET_ERROR);
    std::thread peer([&] { SendNow(sender, receiverAddress, "wake"); });
    // The idle event is never signalled, so the answer must be index 1. The send may happen before
    // or after the wait starts, and either order has to end it.
    WSAEVENT events[] = {idle, event};
    EXPECT_EQ(WSAWaitForMultipleEvents(2, events, FALSE, WSA_INFINITE, FALSE), WSA_WAIT_EVENT_0 + 1);
    peer.join();
}

TEST_F(Winsock, AWaitWakesWhenAnotherThreadSetsAnEvent)
{
    WSAEVENT events[] = {Event(), Event(), Event()};
    std::thread setter([&] { WSASetEvent(events[2]); });
    // With no timeout, a lost wake-up would show as a hang rather than a failed check.
    EXPECT_EQ(WSAWaitForMultipleEvents(3, events, FALSE, WSA_INFINITE, FALSE), WSA_WAIT_EVENT_0 + 2);
    setter.join();
    WSASetEvent(events[1]);
    // Events 1 and 2 are both signalled now, and the lowest index wins.
    EXPECT_EQ(WSAWaitForMultipleEvents(3, events, FALSE, 0, FALSE), WSA_WAIT_EVENT_0 + 1);
    // TRUE asks for all events together, and event 0 is still unset.
    EXPECT_EQ(WSAWaitForMultipleEvents(3, events, TRUE, 0, FALSE), WSA_WAIT_TIMEOUT);
    WSASetEvent(events[0]);
    EXPECT_EQ(WSAWaitForMultipleEvents(3, events, TRUE, 0, FALSE), WSA_WAIT_EVENT_0);
    // A wait on no events is refused as an invalid parameter instead of timing out.
    EXPECT_EQ(WSAWaitForMultipleEvents(0, events, FALSE, 0, FALSE), WSA_WAIT_FAILED);
    EXPECT_EQ(WSAGetLastError(), WSA_INVALID_PARAMETER);
}

TEST_F(Winsock, AReceivePostedWhileAnotherThreadWaitsIsWatchedToo)
{
    sockaddr_in receiverAddress;
    SOCKET receiver = Open(&receiverAddress);
    SOCKET sender = Open();
    WSAEVENT event = Event();
    // Starts with a value different from WSA_WAIT_EVENT_0, so the final check passes only if the
    // waiter stored its result.
    std::atomic<DWORD> outcome{0xDEAD};
    // The waiter may already be asleep when the receive is posted, at which point it had no
    // operation to watch. The later datagram must still wake it.
    std::thread waiter([&] { outcome = WSAWaitForMultipleEvents(1, &event, FALSE, WSA_INFINITE, FALSE); });
    Receive& receive = NewReceive();
    ASSERT_EQ(receive.Post(receiver, event), SOCKET_ERROR);
    ASSERT_EQ(SendNow(sender, receiverAddress, "late"), 0);
    waiter.join();
    EXPECT_EQ(outcome.load(), WSA_WAIT_EVENT_0);
}

TEST_F(Winsock, BindingATakenPortFailsWithAddressInUse)
{
    sockaddr_in first;
    Open(&first);
    // Created by hand because Open expects its bind to succeed. It is handed to the fixture before
    // the failing bind so that it gets closed all the same.
    SOCKET second = WSASocketA(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    m_sockets.push_back(second);
    EXPECT_EQ(bind(second, reinterpret_cast<const sockaddr*>(&first), static_cast<int>(sizeof first)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
}

// The expected codes are plain numbers, so the check does not lean on the header's constants.
// EACCES and EPERM share 10013, and 0 stays 0.
TEST(WinsockErrors, ErrnoValuesMapToWindowsSocketsCodes)
{
    const struct {
        int error;
        int expected;
    } cases[] = {
        {EADDRINUSE, 10048},   {EWOULDBLOCK, 10035}, {EMSGSIZE, 10040},      {ENETUNREACH, 10051},
        {EACCES, 10013},       {EPERM, 10013},       {ECONNREFUSED, 10061},  {ECONNRESET, 10054},
        {EHOSTUNREACH, 10065}, {ENOTSOCK, 10038},    {EADDRNOTAVAIL, 10049}, {EINVAL, 10022},
        {ENOBUFS, 10055},      {EAFNOSUPPORT, 10047}, {0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wsaErrorFromErrno(c.error), c.expected) << "errno " << c.error;
}

WsaInterfaceRecord fakeRecords[12];
int fakeCount = 0;
// Copies at most max records and returns how many it wrote. The hook passes no context, so the
// records and their count have to be globals.
int fakeSource(WsaInterfaceRecord* records, int max)
{
    int n = fakeCount < max ? fakeCount : max;
    std::memcpy(records, fakeRecords, sizeof(WsaInterfaceRecord) * static_cast<std::size_t>(n));
    return n;
}

TEST_F(Winsock, TheInterfaceListFillsWhatTheBufferHolds)
{
    fakeCount = 12;
    for (int i = 0; i < fakeCount; ++i)
        fakeRecords[i] = {0x0A000001u + static_cast<std::uint32_t>(i), 0xFFFFFF00u, WSA_IFF_UP | WSA_IFF_BROADCAST};
    wsaSetInterfaceSource(fakeSource);
    SOCKET s = Open();
    INTERFACE_INFO list[10];
    DWORD returned = 0;
    ASSERT_EQ(WSAIoctl(s, SIO_GET_INTERFACE_LIST, nullptr, 0, list, sizeof list, &returned, nullptr, nullptr), 0);
    // Ten entries of 76 bytes: the list is cut to the buffer and the call still succeeds.
    EXPECT_EQ(returned, 760u);
    EXPECT_EQ(ntohl(list[3].iiAddress.AddressIn.sin_addr.s_addr), 0x0A000004u);
    EXPECT_EQ(ntohl(list[3].iiNetmask.AddressIn.sin_addr.s_addr), 0xFFFFFF00u);
    EXPECT_EQ(ntohl(list[3].iiBroadcastAddress.AddressIn.sin_addr.s_addr), 0x0A0000FFu);
    EXPECT_EQ(list[3].iiFlags, WSA_IFF_UP | WSA_IFF_BROADCAST);
    EXPECT_EQ(WSAIoctl(s, SIO_GET_INTERFACE_LIST, nullptr, 0, nullptr, 0, &returned, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    // Puts the system's own source back, which the check below and any later user of the list
    // depend on.
    wsaSetInterfaceSource(nullptr);

    // The system's own list always has its loopback interface.
    ASSERT_EQ(WSAIoctl(s, SIO_GET_INTERFACE_LIST, nullptr, 0, list, sizeof list, &returned, nullptr, nullptr), 0);
    bool loopback = false;
    for (DWORD i = 0; i < returned / sizeof(INTERFACE_INFO); ++i)
        loopback = loopback || (list[i].iiFlags & WSA_IFF_LOOPBACK);
    EXPECT_TRUE(loopback);
}

struct Copies {
    int copies;
    int calls = 0;
};
// The result is how many times the datagram is to be sent: 0 drops it and 2 doubles it. The calls
// counter shows how often the filter was asked.
int copyFilter(void* context, const sockaddr_in&, const char*, std::size_t)
{
    Copies* c = static_cast<Copies*>(context);
    ++c->calls;
    return c->copies;
}

TEST_F(Winsock, TheSendFilterDropsOrDuplicatesDatagrams)
{
    sockaddr_in receiverAddress;
    SOCKET receiver = Open(&receiverAddress);
    SOCKET sender = Open();
    WSAEVENT event = Event();
    Copies twice{2};
    // The filter keeps a pointer to this local, so it must be replaced or cleared before the test
    // returns.
    wsaSetSendFilter(copyFilter, &twice);
    ASSERT_EQ(SendNow(sender, receiverAddress, "dup"), 0);
    Copies none{0};
    wsaSetSendFilter(copyFilter, &none);
    // A dropped datagram still reports success, as a real loss on the network would.
    ASSERT_EQ(SendNow(sender, receiverAddress, "lost"), 0);
    wsaSetSendFilter(nullptr, nullptr);
    // Sent unfiltered as an end marker, so the reading loop knows when to stop without waiting for
    // a timeout.
    ASSERT_EQ(SendNow(sender, receiverAddress, "end"), 0);
    // One call for two copies: the filter is asked once per send, not once per copy.
    EXPECT_EQ(twice.calls, 1);
    EXPECT_EQ(none.calls, 1);

    std::vector<std::string> got;
    while (got.empty() || got.back() != "end") {
        Receive& receive = NewReceive();
        WSAResetEvent(event);
        // A datagram already queued completes the receive at once, otherwise it has to be waited
        // for; both paths fetch the result in the same way.
        if (receive.Post(receiver, event) != 0) {
            ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
            ASSERT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 5000, FALSE), WSA_WAIT_EVENT_0);
        }
        DWORD bytes = 0;
        DWORD flags = 0;
        ASSERT_TRUE(WSAGetOverlappedResult(receiver, &receive.overlapped, &bytes, FALSE, &flags));
        got.emplace_back(receive.data, bytes);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"dup", "dup", "end"}));
}

}  // namespace
