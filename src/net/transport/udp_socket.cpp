/*
 * Starts overlapped sends and receives on a socket and lets a thread learn when they end. PostSend
 * and PostReceive mark a context pending and make the Winsock call, after which finish either
 * records the result at once or leaves it to the context's event. The notifier's Wait turns set
 * events into Done states, and GetResult then fetches the byte count. Threads share the context
 * state, so it changes under the notifier's lock. The interface table stands apart, with a lock of
 * its own.
 */
#include "net/transport/udp_socket.h"

#include <cstring>

#include "net/runtime/log.h"

namespace net {

bool StartWinsock()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        WSACleanup();
        return false;
    }
    return true;
}

// Winsock counts start-ups, so each successful StartWinsock needs one matching call here.
bool StopWinsock()
{
    WSACleanup();
    return true;
}

IOCompletionNotifier::IOCompletionNotifier()
{
    // Every slot gets its event now, used or not, because Wait passes the whole array to the
    // system and each handle in it must be valid.
    for (WSAEVENT& event : m_ahEvents) {
        event = WSACreateEvent();
        WSAResetEvent(event);
    }
}

IOCompletionNotifier::~IOCompletionNotifier()
{
    // Contexts still allocated are deleted too, so no socket may touch its contexts once the
    // notifier is gone.
    for (int i = 0; i < kSlots; ++i) {
        delete m_apSlots[i];
        m_apSlots[i] = nullptr;
        WSACloseEvent(m_ahEvents[i]);
    }
}

CompletionContext* IOCompletionNotifier::AllocateContext()
{
    ScopedCS guard(m_cs);
    for (int i = 0; i < kSlots; ++i) {
        if (m_apSlots[i])
            continue;
        CompletionContext* context = new (std::nothrow) CompletionContext;
        if (!context)
            return nullptr;
        // The event belongs to the slot and is only lent to the context; it outlives the context
        // and serves the slot's next one.
        context->event = m_ahEvents[i];
        context->notifier = this;
        m_apSlots[i] = context;
        return context;
    }
    return nullptr;
}

// The context contains the OVERLAPPED structure the system writes to, so its operation must have
// ended before this call. A context found in no slot is left alone.
void IOCompletionNotifier::ReleaseContext(CompletionContext* context)
{
    ScopedCS guard(m_cs);
    for (int i = 0; i < kSlots; ++i) {
        if (m_apSlots[i] == context) {
            delete context;
            m_apSlots[i] = nullptr;
            // A signal left over from the old context would otherwise look like a completion to
            // the slot's next user.
            WSAResetEvent(m_ahEvents[i]);
            return;
        }
    }
}

std::uint8_t IOCompletionNotifier::GetState(const CompletionContext* context)
{
    ScopedCS guard(m_cs);
    return context->state;
}

void IOCompletionNotifier::SetState(CompletionContext* context, std::uint8_t state)
{
    ScopedCS guard(m_cs);
    context->state = state;
}

bool IOCompletionNotifier::Wait(std::uint32_t timeoutMs)
{
    {
        // A context stays Done until its owner moves it on, so repeated calls return at once until
        // then. The lock is dropped before the wait below, so other threads can post operations
        // meanwhile.
        ScopedCS guard(m_cs);
        for (CompletionContext* context : m_apSlots)
            if (context && context->state == CompletionContext::Done)
                return true;
    }
    DWORD outcome = WSAWaitForMultipleEvents(kSlots, m_ahEvents, FALSE, timeoutMs, FALSE);
    if (outcome == WSA_WAIT_IO_COMPLETION || outcome == WSA_WAIT_TIMEOUT || outcome == WSA_WAIT_FAILED)
        return false;
    // The system reports the lowest set event. If slots 2 and 5 have both completed, this is 2,
    // and the loop finds slot 5 by polling it, so one call marks both.
    DWORD signalled = outcome - WSA_WAIT_EVENT_0;
    ScopedCS guard(m_cs);
    for (DWORD i = 0; i < kSlots; ++i) {
        CompletionContext* context = m_apSlots[i];
        if (!context)
            continue;
        // The event the wait returned is known to be set. Of the others only
        // a pending operation's can be: an event is reset whenever its
        // operation is seen to be done, so polling the rest would find
        // nothing.
        if (i != signalled &&
            (context->state != CompletionContext::Pending ||
             WSAWaitForMultipleEvents(1, &m_ahEvents[i], FALSE, 0, FALSE) != WSA_WAIT_EVENT_0))
            continue;
        context->state = CompletionContext::Done;
        context->kind = CompletionContext::None;
        WSAResetEvent(m_ahEvents[i]);
    }
    return true;
}

UdpSocket::UdpSocket(std::uint32_t kind) : m_uiKind(kind) {}

UdpSocket::~UdpSocket()
{
    Close();
}

bool UdpSocket::Create(bool datagram)
{
    m_hSocket = WSASocketA(AF_INET, datagram ? SOCK_DGRAM : SOCK_STREAM, datagram ? IPPROTO_UDP : IPPROTO_TCP, nullptr,
                           0, WSA_FLAG_OVERLAPPED);
    if (m_hSocket == INVALID_SOCKET) {
        TraceLog::GetInstance().Trace(LogError, "Error %d trying to create UDP socket", WSAGetLastError());
        return false;
    }
    m_bIsDatagram = datagram;
    ULONG nonBlocking = 1;
    ioctlsocket(m_hSocket, FIONBIO, &nonBlocking);
    if (datagram) {
        int on = 1;
        // Without this option Winsock refuses to send to a broadcast address.
        setsockopt(m_hSocket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), static_cast<int>(sizeof on));
        // Room for a whole window of every peer: a burst that overflows the
        // socket costs a resend time-out per lost packet.
        int bytes = kSocketBufferBytes;
        // The results are not checked: the sizes are a request, and the socket is still usable
        // with smaller buffers.
        setsockopt(m_hSocket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), static_cast<int>(sizeof bytes));
        setsockopt(m_hSocket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), static_cast<int>(sizeof bytes));
    }
    m_uiState = Created;
    return true;
}

bool UdpSocket::SetNonBlocking(std::uint32_t flag)
{
    // Only the low byte counts: 1 turns non-blocking mode on, while 256 becomes 0 and turns it
    // off.
    ULONG value = flag % 256;
    return ioctlsocket(m_hSocket, FIONBIO, &value) == 0;
}

bool UdpSocket::Bind(const InetAddress& address)
{
    if (bind(m_hSocket, address.GetSockAddr(), static_cast<int>(sizeof(sockaddr_in))) != 0)
        return false;
    m_uiState = Bound;
    // Reading the address back gives the real port when the caller bound port 0 and the system
    // chose one. If this fails the result is false, though the socket is already bound.
    int length = static_cast<int>(sizeof(sockaddr_in));
    return getsockname(m_hSocket, m_localAddress.GetSockAddr(), &length) == 0;
}

void UdpSocket::Close()
{
    // A socket starts out as Closed, so this also covers one that was never created, and a second
    // call does nothing.
    if (m_uiState == Closed)
        return;
    m_uiState = Closed;
    closesocket(m_hSocket);
    m_hSocket = INVALID_SOCKET;
}

namespace {

// Marks the context pending before the call, so that a completion seen by a
// waiting thread in between is not lost. The event needs no reset here: it
// was reset when the previous operation was seen to be done, by finish below
// or by the notifier's wait.
void prepare(CompletionContext* context, std::uint8_t kind, std::uint8_t* data, std::uint32_t length)
{
    ScopedCS guard(context->notifier->GetLock());
    context->kind = kind;
    context->state = CompletionContext::Pending;
    context->error = 0;
    context->transferred = 0;
    context->data = data;
    context->length = length;
    context->wsaBuffer.len = length;
    context->wsaBuffer.buf = reinterpret_cast<char*>(data);
    // The system keeps its own progress in this structure, so nothing of the previous operation
    // may remain. It sets hEvent when the operation ends.
    std::memset(&context->overlapped, 0, sizeof(context->overlapped));
    context->overlapped.hEvent = context->event;
}

// Sorts the call's outcome into three cases: completed at once, still pending, or failed. The
// first two both return 0, so the caller must look at the state to tell them apart.
int finish(CompletionContext* context, int outcome, DWORD bytes)
{
    ScopedCS guard(context->notifier->GetLock());
    if (outcome == 0) {
        // Winsock sets the event even when the call completes at once. Left set, it would wake a
        // later wait for an operation already accounted for.
        WSAResetEvent(context->event);
        context->transferred = bytes;
        context->error = 0;
        context->state = CompletionContext::Done;
        return 0;
    }
    int error = WSAGetLastError();
    // The state is not written here, because a waiting thread may already have seen the completion
    // and marked the context Done.
    if (error == WSA_IO_PENDING)
        return 0;
    WSAResetEvent(context->event);
    context->error = static_cast<std::uint32_t>(error);
    context->state = CompletionContext::Done;
    return -1;
}

}  // namespace

int UdpSocket::PostSend(const std::uint8_t* data, std::uint32_t length, const InetAddress& to,
                        CompletionContext* context)
{
    // The cast is needed because WSABUF takes a non-const pointer; a send only reads the bytes.
    // They must stay valid until the operation ends.
    prepare(context, CompletionContext::Send, const_cast<std::uint8_t*>(data), length);
    context->owner = this;
    DWORD sent = 0;
    int outcome = WSASendTo(m_hSocket, &context->wsaBuffer, 1, &sent, 0, to.GetSockAddr(),
                            static_cast<int>(sizeof(sockaddr_in)), &context->overlapped, nullptr);
    return finish(context, outcome, sent);
}

// The system fills data, the sender's address and its length on completion, so all three must
// outlive this call. The length is a single member, which allows one receive in flight per socket.
int UdpSocket::PostReceive(std::uint8_t* data, std::uint32_t size, InetAddress* from, CompletionContext* context)
{
    prepare(context, CompletionContext::Receive, data, size);
    context->owner = this;
    context->peer = from;
    // The system overwrites the length with the size it stored, so it is set to the full size
    // again for each receive.
    m_iFromAddressLength = static_cast<std::int32_t>(sizeof(sockaddr_in));
    DWORD received = 0;
    DWORD flags = 0;
    int outcome = WSARecvFrom(m_hSocket, &context->wsaBuffer, 1, &received, &flags, from->GetSockAddr(),
                              &m_iFromAddressLength, &context->overlapped, nullptr);
    return finish(context, outcome, received);
}

// Does not wait: an operation still in flight gives WSA_IO_INCOMPLETE. The byte count is updated
// only on success.
std::uint32_t UdpSocket::GetResult(CompletionContext* context)
{
    DWORD bytes = 0;
    DWORD flags = 0;
    if (WSAGetOverlappedResult(m_hSocket, &context->overlapped, &bytes, FALSE, &flags)) {
        context->transferred = bytes;
        return 0;
    }
    return static_cast<std::uint32_t>(WSAGetLastError());
}

bool UdpSocket::WaitForCompletion(CompletionContext* context, std::uint32_t timeoutMs)
{
    // An idle context counts as complete as well. When the wait below succeeds, the state still
    // reads Pending, since marking it Done is left to the notifier's Wait.
    if (context->notifier->GetState(context) != CompletionContext::Pending)
        return true;
    return WSAWaitForMultipleEvents(1, &context->event, FALSE, timeoutMs, FALSE) == WSA_WAIT_EVENT_0;
}

bool InterfaceTable::Refresh()
{
    ScopedCS guard(m_cs);
    // Emptied before anything can fail, so a failed refresh leaves an empty table, not a stale
    // one.
    m_vEntries.clear();
    // The interface query needs a socket to be asked on; this one carries no traffic and is closed
    // on every path.
    SOCKET probe = WSASocketA(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (probe == INVALID_SOCKET)
        return false;
    INTERFACE_INFO list[kMaxRecords];
    DWORD returned = 0;
    if (WSAIoctl(probe, SIO_GET_INTERFACE_LIST, nullptr, 0, list, static_cast<DWORD>(sizeof list), &returned, nullptr,
                 nullptr) != 0) {
        closesocket(probe);
        return false;
    }
    // The system reports bytes written, not records, hence the division.
    std::size_t count = returned / sizeof(INTERFACE_INFO);
    for (std::size_t i = 0; i < count && i < kMaxRecords; ++i) {
        const INTERFACE_INFO& record = list[i];
        std::uint32_t address = ntohl(record.iiAddress.AddressIn.sin_addr.s_addr);
        if (address == 0 || (record.iiFlags & WSA_IFF_LOOPBACK))
            continue;
        NetworkInterface entry;
        entry.name = "Unknown";
        entry.address = address;
        entry.netmask = ntohl(record.iiNetmask.AddressIn.sin_addr.s_addr);
        // Sets all host bits: under a netmask whose last byte is 0, a last address byte of 20
        // becomes 255.
        entry.broadcast = address | ~entry.netmask;
        if (record.iiFlags & WSA_IFF_BROADCAST)
            entry.flags |= NetworkInterface::Broadcast;
        if (record.iiFlags & WSA_IFF_POINTTOPOINT)
            entry.flags |= NetworkInterface::PointToPoint;
        m_vEntries.push_back(entry);
    }
    closesocket(probe);
    return true;
}

std::uint32_t InterfaceTable::GetCount()
{
    ScopedCS guard(m_cs);
    return static_cast<std::uint32_t>(m_vEntries.size());
}

std::uint32_t InterfaceTable::GetUsableCount()
{
    ScopedCS guard(m_cs);
    // Refresh enters the same lock again, so the lock must allow re-entry by its holder. If no
    // interface is found the table stays empty, and the next call queries the system again.
    if (m_vEntries.empty())
        Refresh();
    return static_cast<std::uint32_t>(m_vEntries.size());
}

bool InterfaceTable::GetUsable(std::uint32_t index, NetworkInterface* out)
{
    // Held across both the range check and the copy, so another thread's Refresh cannot shrink the
    // table in between.
    ScopedCS guard(m_cs);
    if (index >= GetUsableCount() || !out)
        return false;
    *out = m_vEntries[index];
    return true;
}

}  // namespace net
