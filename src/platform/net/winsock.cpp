/*
 * Runs IPv4 sockets, overlapped sends and receives, and wait events on top of POSIX calls, with
 * Winsock return values and error codes. A send or receive is tried at once; one that would block
 * is stored under its overlapped block and tried again when a thread waits on its event or asks
 * for its result. No background thread does this work, so a stored operation moves only inside
 * such calls. Sockets, events, stored operations and sleeping threads live in one process-wide
 * state behind one lock. WSAStartup has to come before the first socket, and closing a socket ends
 * whatever is still stored for it.
 */
#include "platform/net/winsock.h"

#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// Stays signalled until WSAResetEvent clears it: a wait that returns because of it leaves it set.
// The flag is read and written under the state lock.
struct WsaEventObject {
    bool signalled = false;
};

namespace {

// Internal value of an overlapped block whose operation has not finished.
constexpr std::uintptr_t kPending = 0x103;
// A second command value that ioctlsocket takes for the same request as FIONBIO.
constexpr long kSystemFionbio = 0x5421;

// At most one receive and one send can be pending per socket. The two pointers are null when
// nothing is pending, and otherwise are keys into State::operations.
struct SocketRecord {
    int fd = -1;
    bool nonBlocking = false;
    WSAOVERLAPPED* receive = nullptr;
    WSAOVERLAPPED* send = nullptr;
};

// An overlapped operation that could not finish at once. The buffers and the
// from-address belong to the caller and stay valid until completion.
struct Operation {
    static constexpr DWORD kMaxBuffers = 8;

    SOCKET socket = INVALID_SOCKET;
    // Copied from the socket's record so that polling needs no lookup. The copy cannot outlive the
    // descriptor, because closesocket completes both pending operations before it closes.
    int fd = -1;
    bool send = false;
    // Copies of the caller's buffer descriptions. The WSABUF array may go away once the call
    // returns; only the memory it points to has to stay.
    iovec buffers[kMaxBuffers] = {};
    DWORD bufferCount = 0;
    // Destination of a send, held by value, so the caller's address need not outlive the call.
    sockaddr_in to{};
    sockaddr* from = nullptr;
    int* fromLength = nullptr;
    // Null when completion signals nothing, which is also what WSACloseEvent leaves behind when it
    // deletes the event of a pending operation.
    WSAEVENT event = nullptr;
};

// Held around one system call at most: a thread that finds it taken tries
// again for a few microseconds before it sleeps, so that a send does not
// wait for the kernel to wake it after the transport thread's receive.
class StateLock {
public:
    void lock()
    {
        // 400 tries at most, then the thread sleeps in the mutex like any other.
        for (int i = 0; i < kSpinTries; ++i) {
            if (m_mutex.try_lock())
                return;
#if defined(__x86_64__) || defined(__i386__)
            // Tells the processor that this is a spin loop, which eases the load on a sibling
            // hardware thread.
            __builtin_ia32_pause();
#endif
        }
        m_mutex.lock();
    }
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    static constexpr int kSpinTries = 400;
    std::mutex m_mutex;
};

using OperationMap = std::map<WSAOVERLAPPED*, Operation>;

// Every field is guarded by the lock. The helpers below that take a State& expect the caller to
// hold it already; the mutex is not recursive, so they must not take it again.
struct State {
    StateLock lock;
    // WSAStartup calls not yet matched by WSACleanup. At zero WSASocketA refuses to make sockets.
    int startups = 0;
    // The SOCKET value is the descriptor number itself.
    std::map<SOCKET, SocketRecord> sockets;
    OperationMap operations;
    // Nodes of finished operations, kept for the next ones: a receive that
    // has to wait costs no allocation.
    std::vector<OperationMap::node_type> spareOperations;
    // The events that exist now. A handle is looked up here by address before it is dereferenced,
    // so a closed or made-up one is refused without touching its memory.
    std::set<WsaEventObject*> events;
    // The threads now inside a wait: their wake-up descriptors and the
    // events they wait on.
    struct Waiter {
        int fd;
        // Borrowed from the waiting caller, whose array stays in place because the entry is
        // removed before the wait returns.
        const WSAEVENT* events;
        DWORD count;
    };
    std::vector<Waiter> waiters;
    WsaInterfaceSource interfaceSource = nullptr;
    // Sees each outgoing datagram and returns how many copies to send. Zero or less drops it, yet
    // the sender is told that it went out.
    WsaSendFilter sendFilter = nullptr;
    void* sendFilterContext = nullptr;
};

// Never destroyed: sockets may still be closed by static objects at exit.
State& state()
{
    static State* instance = new State;
    return *instance;
}

// Each waiting thread has one eventfd that posts and signals write to.
struct ThreadWaker {
    // Made on the thread's first wait and closed when the thread ends. It also identifies the
    // thread in State::waiters.
    int fd = -1;
    ~ThreadWaker()
    {
        if (fd >= 0)
            close(fd);
    }
    int get()
    {
        // Non-blocking, so that draining it can never hang the thread. If creation fails the value
        // stays -1 and the next call tries again.
        if (fd < 0)
            fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        return fd;
    }
};
thread_local ThreadWaker waker;

// Returns SOCKET_ERROR so that callers can set the error and return in one statement. Functions
// with another result type ignore the value and return their own.
int fail(int error)
{
    WSASetLastError(error);
    return SOCKET_ERROR;
}

// For closesocket: the closed descriptor may sit in the poll list of any waiting thread, whatever
// event it waits on.
void wakeAll(State& st)
{
    // An eventfd takes exactly eight bytes and adds them to its counter, so several wake-ups
    // before the thread runs are cleared by one read.
    const std::uint64_t one = 1;
    for (const State::Waiter& waiter : st.waiters)
        [[maybe_unused]] ssize_t written = write(waiter.fd, &one, sizeof(one));
}

// Only the threads that wait on the event: another transport's thread in the
// same process sleeps on.
void wakeWaitersOf(State& st, WSAEVENT event)
{
    const std::uint64_t one = 1;
    // A null event matches everyone, since nothing then says whose wait is concerned.
    for (const State::Waiter& waiter : st.waiters)
        if (!event || std::find(waiter.events, waiter.events + waiter.count, event) != waiter.events + waiter.count)
            [[maybe_unused]] ssize_t written = write(waiter.fd, &one, sizeof(one));
}

// The pointer stays good while other sockets come and go, because map nodes do not move; only
// erasing this socket ends it.
SocketRecord* findSocket(State& st, SOCKET s)
{
    auto it = st.sockets.find(s);
    return it == st.sockets.end() ? nullptr : &it->second;
}

bool isEvent(State& st, WSAEVENT event)
{
    return event && st.events.count(event) != 0;
}

std::size_t totalLength(const Operation& op)
{
    std::size_t total = 0;
    for (DWORD i = 0; i < op.bufferCount; ++i)
        total += op.buffers[i].iov_len;
    return total;
}

// The block must not be a key yet, which WSARecvFrom and WSASendTo check first. Reusing a spare
// node means giving it a new key and value and linking it back in, without an allocation.
void addOperation(State& st, WSAOVERLAPPED* overlapped, const Operation& op)
{
    if (st.spareOperations.empty()) {
        st.operations.emplace(overlapped, op);
        return;
    }
    OperationMap::node_type node = std::move(st.spareOperations.back());
    st.spareOperations.pop_back();
    node.key() = overlapped;
    node.mapped() = op;
    st.operations.insert(std::move(node));
}

// Extracting unlinks the node but keeps its memory for addOperation. Up to 16 spares are kept;
// beyond that the node is freed. The iterator, and references into the operation, must not be used
// afterwards.
void removeOperation(State& st, OperationMap::iterator it)
{
    constexpr std::size_t kKept = 16;
    if (st.spareOperations.size() >= kKept) {
        st.operations.erase(it);
        return;
    }
    // Reserves room for all 16 on first use, so that later pushes never reallocate.
    if (st.spareOperations.capacity() < kKept)
        st.spareOperations.reserve(kKept);
    st.spareOperations.push_back(st.operations.extract(it));
}

// One non-blocking try. False while the operation would block; otherwise
// true with the outcome.
bool attempt(State& st, Operation& op, int& error, std::size_t& bytes)
{
    // Repeats only when a signal interrupted the system call; every other outcome returns.
    for (;;) {
        msghdr message{};
        message.msg_iov = op.buffers;
        message.msg_iovlen = op.bufferCount;
        if (op.send) {
            message.msg_name = &op.to;
            message.msg_namelen = sizeof(op.to);
            int copies = 1;
            if (st.sendFilter) {
                // The filter needs the datagram in one piece, so the parts are joined into a copy.
                // Without a filter this cost is skipped and the kernel gathers the parts itself.
                std::vector<char> data;
                for (DWORD i = 0; i < op.bufferCount; ++i)
                    data.insert(data.end(), static_cast<char*>(op.buffers[i].iov_base),
                                static_cast<char*>(op.buffers[i].iov_base) + op.buffers[i].iov_len);
                copies = st.sendFilter(st.sendFilterContext, op.to, data.data(), data.size());
            }
            // A dropped datagram looks like one lost on the network: no error, and the full length
            // reported as sent.
            if (copies <= 0) {
                error = 0;
                bytes = totalLength(op);
                return true;
            }
            // The state lock is held here, so the call must not sleep. MSG_NOSIGNAL turns a broken
            // connection into an error code where SIGPIPE could end the process.
            ssize_t sent = sendmsg(op.fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return false;
                error = wsaErrorFromErrno(errno);
                bytes = 0;
                return true;
            }
            // Starts at 1 because the first copy has gone: 3 copies mean two more sends. Their
            // results are ignored; the first send alone decides the outcome.
            for (int i = 1; i < copies; ++i)
                sendmsg(op.fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
            error = 0;
            bytes = static_cast<std::size_t>(sent);
            return true;
        }
        // The address lands in a local first, so a pending receive touches the caller's
        // from-address only when a datagram has arrived.
        sockaddr_in peer{};
        message.msg_name = &peer;
        message.msg_namelen = sizeof(peer);
        ssize_t received = recvmsg(op.fd, &message, MSG_DONTWAIT);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return false;
            error = wsaErrorFromErrno(errno);
            bytes = 0;
            return true;
        }
        if (op.from && op.fromLength && *op.fromLength > 0) {
            // Copies no more than the caller has room for, then reports the real size. With
            // *fromLength at 32 and a 16-byte address, 16 bytes are copied and the length becomes
            // 16.
            std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(*op.fromLength), message.msg_namelen);
            std::memcpy(op.from, &peer, n);
            *op.fromLength = static_cast<int>(message.msg_namelen);
        }
        if (message.msg_flags & MSG_TRUNC) {
            // Windows refuses a datagram that does not fit; so do we.
            error = WSAEMSGSIZE;
            // The buffers were filled and the rest of the datagram is gone. A 2000-byte datagram
            // read into 1500 bytes gives WSAEMSGSIZE with a count of 1500.
            bytes = totalLength(op);
        } else {
            error = 0;
            bytes = static_cast<std::size_t>(received);
        }
        return true;
    }
}

// Looks the event up first, because hEvent comes from the caller and may be null or already
// closed.
void signal(State& st, WSAEVENT event)
{
    if (isEvent(st, event))
        event->signalled = true;
}

// Ends a pending operation. The result goes into the caller's block, replacing kPending, and
// leaving the map is what tells WSAGetOverlappedResult that it is there. The socket's slot is
// freed so that the next operation can be posted.
void complete(State& st, OperationMap::iterator it, int error, std::size_t bytes)
{
    WSAOVERLAPPED* overlapped = it->first;
    Operation& op = it->second;
    overlapped->Internal = static_cast<std::uintptr_t>(error);
    overlapped->InternalHigh = bytes;
    signal(st, op.event);
    if (SocketRecord* record = findSocket(st, op.socket)) {
        if (record->receive == overlapped)
            record->receive = nullptr;
        if (record->send == overlapped)
            record->send = nullptr;
    }
    // Copied out because op refers into the node that removeOperation takes away.
    WSAEVENT event = op.event;
    removeOperation(st, it);
    wakeWaitersOf(st, event);
}

// Tries once every pending operation whose event is one of these.
void progress(State& st, const WSAEVENT* events, DWORD count)
{
    for (auto it = st.operations.begin(); it != st.operations.end();) {
        // Taken before complete can remove the current entry. Removing one map entry leaves
        // iterators to the others valid.
        auto next = std::next(it);
        Operation& op = it->second;
        if (std::find(events, events + count, op.event) != events + count) {
            int error = 0;
            std::size_t bytes = 0;
            if (attempt(st, op, error, bytes))
                complete(st, it, error, bytes);
        }
        it = next;
    }
}

// WSAEFAULT for missing buffers, WSAENOBUFS for more pieces than an
// operation holds; 0 when they are taken.
int readBuffers(WSABUF* buffers, DWORD count, Operation& op)
{
    if (!buffers || count == 0)
        return WSAEFAULT;
    if (count > Operation::kMaxBuffers)
        return WSAENOBUFS;
    for (DWORD i = 0; i < count; ++i) {
        // A null pointer is accepted for an empty piece, where there is nothing to read or write.
        if (!buffers[i].buf && buffers[i].len)
            return WSAEFAULT;
        op.buffers[i] = {buffers[i].buf, buffers[i].len};
    }
    op.bufferCount = count;
    return 0;
}

// Fills records with IPv4 addresses in host byte order and returns how many, or -1 if the system
// list cannot be read. The list has one entry per address, so an interface with two IPv4 addresses
// yields two records. Entries beyond max are left out.
int listSystemInterfaces(WsaInterfaceRecord* records, int max)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    int count = 0;
    for (ifaddrs* entry = list; entry && count < max; entry = entry->ifa_next) {
        // An entry may have no address at all, so the pointer is tested before the family.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        WsaInterfaceRecord& record = records[count++];
        record.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        // Without a netmask all bits are set, which makes the broadcast address that WSAIoctl
        // derives equal to the address itself.
        record.netmask = entry->ifa_netmask
                             ? ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr)
                             : 0xFFFFFFFFu;
        record.flags = 0;
        // Translated flag by flag, because the system's bits and the WSA_IFF_ bits are separate
        // sets of constants.
        if (entry->ifa_flags & IFF_UP)
            record.flags |= WSA_IFF_UP;
        if (entry->ifa_flags & IFF_BROADCAST)
            record.flags |= WSA_IFF_BROADCAST;
        if (entry->ifa_flags & IFF_LOOPBACK)
            record.flags |= WSA_IFF_LOOPBACK;
        if (entry->ifa_flags & IFF_POINTOPOINT)
            record.flags |= WSA_IFF_POINTTOPOINT;
        if (entry->ifa_flags & IFF_MULTICAST)
            record.flags |= WSA_IFF_MULTICAST;
    }
    freeifaddrs(list);
    return count;
}

// Takes host order and stores network order. Clearing first leaves the port and padding zero.
void setAddress(sockaddr_gen& target, std::uint32_t hostOrder)
{
    std::memset(&target, 0, sizeof(target));
    target.AddressIn.sin_family = AF_INET;
    target.AddressIn.sin_addr.s_addr = htonl(hostOrder);
}

}  // namespace

// Several system errors can share one Winsock code, for example EACCES and EPERM, so the mapping
// cannot be reversed.
int wsaErrorFromErrno(int error)
{
    switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // EAGAIN has the same value on Linux, so this label covers both.
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    // An unlisted error still has to be non-zero, since callers read 0 as success.
    default: return WSAEINVAL;
    }
}

// Shares the value of GetLastError: there is one last error per thread, and whichever call sets it
// later wins.
int WSAGetLastError()
{
    return static_cast<int>(GetLastError());
}

void WSASetLastError(int error)
{
    SetLastError(static_cast<DWORD>(error));
}

int WSAStartup(WORD versionRequested, WSADATA* data)
{
    if (!data)
        return WSAEFAULT;
    // The low byte is the major version: 0x0202 gives 2 and passes, 0x0101 gives 1 and is refused.
    // The errors here are the return value itself and do not change the last error.
    if ((versionRequested & 0xFF) < 2)
        return WSAVERNOTSUPPORTED;
    std::memset(data, 0, sizeof(*data));
    data->wVersion = MAKEWORD(2, 2);
    data->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(data->szDescription, "POSIX sockets");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxUdpDg = 65467;
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    ++st.startups;
    return 0;
}

int WSACleanup()
{
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    if (st.startups == 0)
        return fail(WSANOTINITIALISED);
    // Only the count drops. Sockets still open stay usable until closesocket.
    --st.startups;
    return 0;
}

// The protocol info, group and flags are ignored, so overlapped calls work on every socket made
// here whether or not the flags ask for them.
SOCKET WSASocketA(int family, int type, int protocol, WSAPROTOCOL_INFOA*, GROUP, DWORD)
{
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    if (st.startups == 0) {
        fail(WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    if (family != AF_INET) {
        fail(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    // Close-on-exec keeps the socket from leaking into programs this process starts.
    int fd = socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        fail(wsaErrorFromErrno(errno));
        return INVALID_SOCKET;
    }
    SOCKET s = static_cast<SOCKET>(fd);
    SocketRecord record;
    record.fd = fd;
    st.sockets[s] = record;
    return s;
}

int closesocket(SOCKET s)
{
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    SocketRecord* record = findSocket(st, s);
    if (!record)
        return fail(WSAENOTSOCK);
    // The list holds copies of the two pointers, so complete may clear the record's fields while
    // the loop runs. Each pending operation ends with WSA_OPERATION_ABORTED and zero bytes, and
    // its event is signalled.
    for (WSAOVERLAPPED* overlapped : {record->receive, record->send}) {
        auto it = overlapped ? st.operations.find(overlapped) : st.operations.end();
        if (it != st.operations.end())
            complete(st, it, WSA_OPERATION_ABORTED, 0);
    }
    // Only after the pending operations are gone: the system may hand the same number to the next
    // descriptor opened, and a leftover operation would then act on that one.
    close(record->fd);
    st.sockets.erase(s);
    // Threads asleep in poll may still list the old descriptor; waking them makes them build the
    // list anew.
    wakeAll(st);
    return 0;
}

// Switches the descriptor's blocking mode. The datagram calls here pass MSG_DONTWAIT themselves,
// so they return at once in either mode.
int ioctlsocket(SOCKET s, long command, ULONG* argument)
{
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    SocketRecord* record = findSocket(st, s);
    if (!record)
        return fail(WSAENOTSOCK);
    if (command != FIONBIO && command != kSystemFionbio)
        return fail(WSAEINVAL);
    if (!argument)
        return fail(WSAEFAULT);
    int flags = fcntl(record->fd, F_GETFL);
    if (flags < 0)
        return fail(wsaErrorFromErrno(errno));
    // Changes the one bit and keeps the other status flags as they were read.
    flags = *argument ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (fcntl(record->fd, F_SETFL, flags) < 0)
        return fail(wsaErrorFromErrno(errno));
    record->nonBlocking = *argument != 0;
    return 0;
}

int setsockopt(SOCKET s, int level, int option, const char* value, int length)
{
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    SocketRecord* record = findSocket(st, s);
    if (!record)
        return fail(WSAENOTSOCK);
    if (length < 0)
        return fail(WSAEFAULT);
    // Level and option pass through unchanged, so callers must use the system's values. The casts
    // match the system function's parameter types, which makes overload resolution pick it and not
    // this function again; the same holds for bind, getsockname and gethostname below.
    if (::setsockopt(record->fd, level, option, static_cast<const void*>(value), static_cast<socklen_t>(length)) != 0)
        return fail(wsaErrorFromErrno(errno));
    return 0;
}

int bind(SOCKET s, const sockaddr* address, int length)
{
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    SocketRecord* record = findSocket(st, s);
    if (!record)
        return fail(WSAENOTSOCK);
    if (!address || length < static_cast<int>(sizeof(sockaddr_in)))
        return fail(WSAEFAULT);
    if (::bind(record->fd, address, static_cast<socklen_t>(length)) != 0)
        return fail(wsaErrorFromErrno(errno));
    return 0;
}

int getsockname(SOCKET s, sockaddr* address, int* length)
{
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    SocketRecord* record = findSocket(st, s);
    if (!record)
        return fail(WSAENOTSOCK);
    if (!address || !length || *length < static_cast<int>(sizeof(sockaddr_in)))
        return fail(WSAEFAULT);
    // Lengths are int on this side and socklen_t on the other. The caller's value is updated only
    // on success.
    socklen_t size = static_cast<socklen_t>(*length);
    if (::getsockname(record->fd, address, &size) != 0)
        return fail(wsaErrorFromErrno(errno));
    *length = static_cast<int>(size);
    return 0;
}

int gethostname(char* name, int length)
{
    if (!name || length <= 0)
        return fail(WSAEFAULT);
    // A buffer too short for the name is reported as WSAEFAULT, not through the general mapping.
    if (::gethostname(name, static_cast<std::size_t>(length)) != 0)
        return fail(errno == ENAMETOOLONG ? WSAEFAULT : wsaErrorFromErrno(errno));
    // POSIX leaves open whether a name cut to fit is terminated, so the last byte is forced to
    // zero.
    name[length - 1] = '\0';
    return 0;
}

// Returns 0 when a datagram was there already, and otherwise SOCKET_ERROR with the reason as last
// error. WSA_IO_PENDING among those is no failure: the block and buffers now belong to the
// operation until it completes.
int WSARecvFrom(SOCKET s, WSABUF* buffers, DWORD count, DWORD* received, DWORD* flags, sockaddr* from,
                int* fromLength, WSAOVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine)
{
    // Nothing here ever runs a completion routine, so accepting one would leave the caller waiting
    // for a call that never comes.
    if (routine)
        return fail(WSAEOPNOTSUPP);
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    SocketRecord* record = findSocket(st, s);
    if (!record)
        return fail(WSAENOTSOCK);
    Operation op;
    op.socket = s;
    op.fd = record->fd;
    if (int error = readBuffers(buffers, count, op))
        return fail(error);
    if (from && (!fromLength || *fromLength < static_cast<int>(sizeof(sockaddr_in))))
        return fail(WSAEFAULT);
    op.from = from;
    op.fromLength = from ? fromLength : nullptr;
    // The block is the key of the operation map, so it can serve one operation at a time, and the
    // record has room for one pending receive.
    if (overlapped && (record->receive || st.operations.count(overlapped)))
        return fail(WSAEINPROGRESS);
    if (flags)
        *flags = 0;

    int error = 0;
    std::size_t bytes = 0;
    // Finished on the spot, so nothing is stored. The block is still filled in, so that
    // WSAGetOverlappedResult gives the same answer later. On an error the event stays as it was,
    // since the caller gets the code directly.
    if (attempt(st, op, error, bytes)) {
        if (overlapped) {
            overlapped->Internal = static_cast<std::uintptr_t>(error);
            overlapped->InternalHigh = bytes;
        }
        if (error != 0)
            return fail(error);
        if (received)
            *received = static_cast<DWORD>(bytes);
        if (overlapped)
            signal(st, overlapped->hEvent);
        return 0;
    }
    // Without an overlapped block a call never waits.
    if (!overlapped)
        return fail(WSAEWOULDBLOCK);
    op.event = overlapped->hEvent;
    overlapped->Internal = kPending;
    overlapped->InternalHigh = 0;
    record->receive = overlapped;
    addOperation(st, overlapped, op);
    // A thread already asleep on this event built its poll list before this socket was pending. It
    // has to wake to add it, or it would sleep through the datagram.
    wakeWaitersOf(st, op.event);
    return fail(WSA_IO_PENDING);
}

// Returns how many datagrams were taken from the front of the array, possibly fewer than asked;
// the caller offers the rest again. Zero means that the socket would block or an overlapped send
// is still pending.
int wsaSendGatheredDatagrams(SOCKET s, WsaGatheredDatagram* datagrams, int count)
{
    if (!datagrams || count <= 0)
        return fail(WSAEFAULT);
    // Checked for every entry before anything is sent, because the vectors below have room for
    // kMaxParts pieces each.
    for (int i = 0; i < count; ++i)
        if (datagrams[i].partCount > WsaGatheredDatagram::kMaxParts)
            return fail(WSAEINVAL);
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    SocketRecord* record = findSocket(st, s);
    if (!record)
        return fail(WSAENOTSOCK);
    // After a pending send, so that datagrams leave in order.
    if (record->send)
        return 0;
    constexpr int kMax = 64;
    // Bounds the arrays on the stack. Of 100 datagrams at most 64 go out in one call, and the
    // result says so.
    count = std::min(count, kMax);
    if (st.sendFilter) {
        // The filter sees each datagram whole; one at a time.
        std::vector<char> whole;
        for (int i = 0; i < count; ++i) {
            WsaGatheredDatagram& d = datagrams[i];
            whole.clear();
            for (DWORD p = 0; p < d.partCount; ++p)
                whole.insert(whole.end(), d.parts[p].buf, d.parts[p].buf + d.parts[p].len);
            int copies = st.sendFilter(st.sendFilterContext, d.peer, whole.data(), whole.size());
            // With zero copies the loop does not run and the datagram counts as sent in full. Only
            // a failure of the first copy matters; later copies are extras.
            for (int c = 0; c < copies; ++c) {
                ssize_t sent = ::sendto(record->fd, whole.data(), whole.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                        reinterpret_cast<const sockaddr*>(&d.peer), sizeof d.peer);
                if (sent < 0 && c == 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK)
                        return i;
                    // An error is reported only if nothing was accepted before it. If the datagram
                    // at index 3 fails, the result is 3, and the caller's next call starts with
                    // the failing one.
                    if (i == 0)
                        return fail(wsaErrorFromErrno(errno));
                    return i;
                }
            }
            d.transferred = static_cast<ULONG>(whole.size());
        }
        return count;
    }
    mmsghdr messages[kMax];
    iovec vectors[kMax][WsaGatheredDatagram::kMaxParts];
    // The headers hold pointers into vectors and datagrams, so both must stay in place until
    // sendmmsg returns.
    for (int i = 0; i < count; ++i) {
        for (DWORD p = 0; p < datagrams[i].partCount; ++p)
            vectors[i][p] = {datagrams[i].parts[p].buf, datagrams[i].parts[p].len};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = vectors[i];
        messages[i].msg_hdr.msg_iovlen = datagrams[i].partCount;
        messages[i].msg_hdr.msg_name = &datagrams[i].peer;
        messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
    }
    for (;;) {
        int sent = ::sendmmsg(record->fd, messages, static_cast<unsigned>(count), MSG_DONTWAIT | MSG_NOSIGNAL);
        // The kernel stops at the first datagram it cannot take. If 7 of 10 go out the result is
        // 7, and only those have transferred set.
        if (sent >= 0) {
            for (int i = 0; i < sent; ++i)
                datagrams[i].transferred = messages[i].msg_len;
            return sent;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return fail(wsaErrorFromErrno(errno));
    }
}

// Returns how many entries were filled from the front, each with its sender in peer. Zero means
// that nothing has arrived or that an overlapped receive is pending.
int wsaReceiveDatagrams(SOCKET s, WsaDatagram* datagrams, int count)
{
    if (!datagrams || count <= 0)
        return fail(WSAEFAULT);
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    SocketRecord* record = findSocket(st, s);
    if (!record)
        return fail(WSAENOTSOCK);
    // The pending receive was posted first and is due the next datagram; reading here would take
    // it away.
    if (record->receive)
        return 0;
    constexpr int kMax = 64;
    count = std::min(count, kMax);
    mmsghdr messages[kMax];
    iovec vectors[kMax];
    for (int i = 0; i < count; ++i) {
        vectors[i] = {datagrams[i].buf, datagrams[i].len};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &datagrams[i].peer;
        messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
    }
    for (;;) {
        int received = ::recvmmsg(record->fd, messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
        if (received >= 0) {
            for (int i = 0; i < received; ++i) {
                // Windows refuses a datagram that does not fit; so do we.
                bool whole = !(messages[i].msg_hdr.msg_flags & MSG_TRUNC);
                // A datagram cut short still uses up its entry and counts in the result, with
                // transferred at 0. An empty datagram looks the same.
                datagrams[i].transferred = whole ? messages[i].msg_len : 0;
            }
            return received;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return fail(wsaErrorFromErrno(errno));
    }
}

// The sending twin of WSARecvFrom, with the same three outcomes: done, failed or WSA_IO_PENDING.
// The flags are ignored.
int WSASendTo(SOCKET s, WSABUF* buffers, DWORD count, DWORD* sent, DWORD, const sockaddr* to, int toLength,
              WSAOVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine)
{
    if (routine)
        return fail(WSAEOPNOTSUPP);
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    SocketRecord* record = findSocket(st, s);
    if (!record)
        return fail(WSAENOTSOCK);
    Operation op;
    op.socket = s;
    op.fd = record->fd;
    op.send = true;
    if (int error = readBuffers(buffers, count, op))
        return fail(error);
    if (!to || toLength < static_cast<int>(sizeof(sockaddr_in)))
        return fail(WSAEFAULT);
    std::memcpy(&op.to, to, sizeof(sockaddr_in));
    if (op.to.sin_family != AF_INET)
        return fail(WSAEAFNOSUPPORT);
    // One pending send per socket; wsaSendGatheredDatagrams also looks at this slot and holds back
    // while it is taken.
    if (overlapped && (record->send || st.operations.count(overlapped)))
        return fail(WSAEINPROGRESS);

    int error = 0;
    std::size_t bytes = 0;
    if (attempt(st, op, error, bytes)) {
        if (overlapped) {
            overlapped->Internal = static_cast<std::uintptr_t>(error);
            overlapped->InternalHigh = bytes;
        }
        if (error != 0)
            return fail(error);
        if (sent)
            *sent = static_cast<DWORD>(bytes);
        if (overlapped)
            signal(st, overlapped->hEvent);
        return 0;
    }
    if (!overlapped)
        return fail(WSAEWOULDBLOCK);
    op.event = overlapped->hEvent;
    overlapped->Internal = kPending;
    overlapped->InternalHigh = 0;
    record->send = overlapped;
    addOperation(st, overlapped, op);
    // Lets a thread already waiting on the event add this socket to its poll list, watching for
    // room to write.
    wakeWaitersOf(st, op.event);
    return fail(WSA_IO_PENDING);
}

// Also drives the operation: each round tries it once more, so a caller can poll with this
// function alone and never wait on an event.
BOOL WSAGetOverlappedResult(SOCKET, WSAOVERLAPPED* overlapped, DWORD* transferred, BOOL wait, DWORD* flags)
{
    if (!overlapped) {
        fail(WSAEFAULT);
        return FALSE;
    }
    State& st = state();
    std::unique_lock<StateLock> guard(st.lock);
    for (;;) {
        auto it = st.operations.find(overlapped);
        // No longer stored means finished, by this thread or another, with the result in the
        // block.
        if (it == st.operations.end())
            break;
        int error = 0;
        std::size_t bytes = 0;
        if (attempt(st, it->second, error, bytes)) {
            complete(st, it, error, bytes);
            break;
        }
        if (!wait) {
            fail(WSA_IO_INCOMPLETE);
            return FALSE;
        }
        // Filled in while the lock is held; once it is released another thread may complete the
        // operation and the iterator would no longer be usable.
        pollfd entry{it->second.fd, static_cast<short>(it->second.send ? POLLOUT : POLLIN), 0};
        guard.unlock();
        // Sleeps 10 ms at most. Nothing wakes this poll when another thread completes the
        // operation, so the short limit makes the loop look again.
        poll(&entry, 1, 10);
        guard.lock();
    }
    // Written on failure too: after WSAEMSGSIZE it tells how many bytes the buffers received.
    if (transferred)
        *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    if (flags)
        *flags = 0;
    if (overlapped->Internal == 0)
        return TRUE;
    fail(static_cast<int>(overlapped->Internal));
    return FALSE;
}

int WSAIoctl(SOCKET s, DWORD code, void*, DWORD, void* out, DWORD outLength, DWORD* returned, WSAOVERLAPPED*,
             LPWSAOVERLAPPED_COMPLETION_ROUTINE)
{
    State& st = state();
    // Copied under the lock and called after it is released, so a slow interface listing does not
    // hold up traffic, and a custom source may itself call functions that take the lock.
    WsaInterfaceSource source;
    {
        std::lock_guard<StateLock> guard(st.lock);
        if (!findSocket(st, s))
            return fail(WSAENOTSOCK);
        source = st.interfaceSource;
    }
    if (code != SIO_GET_INTERFACE_LIST)
        return fail(WSAEINVAL);
    if (!out || !returned)
        return fail(WSAEFAULT);
    WsaInterfaceRecord records[64];
    int count = source ? source(records, 64) : listSystemInterfaces(records, 64);
    if (count < 0)
        return fail(WSAENETDOWN);
    // As many records as the buffer holds.
    std::size_t fit = std::min<std::size_t>(static_cast<std::size_t>(count), outLength / sizeof(INTERFACE_INFO));
    INTERFACE_INFO* info = static_cast<INTERFACE_INFO*>(out);
    // If 3 interfaces are found and the buffer has room for 2, the first 2 are returned and the
    // call still succeeds.
    for (std::size_t i = 0; i < fit; ++i) {
        const WsaInterfaceRecord& record = records[i];
        INTERFACE_INFO entry;
        std::memset(&entry, 0, sizeof(entry));
        entry.iiFlags = record.flags;
        setAddress(entry.iiAddress, record.address);
        setAddress(entry.iiNetmask, record.netmask);
        // Sets all host bits: a last byte of 5 under the mask 0xFFFFFF00 becomes 255.
        setAddress(entry.iiBroadcastAddress, record.address | ~record.netmask);
        // Built in a local and copied as bytes, because the caller's buffer need not be aligned
        // for the structure.
        std::memcpy(&info[i], &entry, sizeof(entry));
    }
    *returned = static_cast<DWORD>(fit * sizeof(INTERFACE_INFO));
    return 0;
}

// The event starts unsignalled and belongs to the caller until WSACloseEvent deletes it.
WSAEVENT WSACreateEvent()
{
    WsaEventObject* event = new WsaEventObject;
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    st.events.insert(event);
    return event;
}

BOOL WSACloseEvent(WSAEVENT event)
{
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    if (!isEvent(st, event)) {
        fail(WSA_INVALID_HANDLE);
        return FALSE;
    }
    // Operations that would signal this event must forget it before it is deleted. They stay
    // pending, but no wait tries them any more: they end through WSAGetOverlappedResult or
    // closesocket.
    for (auto& entry : st.operations)
        if (entry.second.event == event)
            entry.second.event = nullptr;
    st.events.erase(event);
    delete event;
    return TRUE;
}

BOOL WSASetEvent(WSAEVENT event)
{
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    if (!isEvent(st, event)) {
        fail(WSA_INVALID_HANDLE);
        return FALSE;
    }
    event->signalled = true;
    wakeWaitersOf(st, event);
    return TRUE;
}

BOOL WSAResetEvent(WSAEVENT event)
{
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    if (!isEvent(st, event)) {
        fail(WSA_INVALID_HANDLE);
        return FALSE;
    }
    event->signalled = false;
    return TRUE;
}

// Returns the index of a signalled event, or WSA_WAIT_EVENT_0 when all were asked for and are set.
// Each round checks the events under the lock, then sleeps in poll without it on the thread's own
// wake-up descriptor and the sockets of pending operations tied to these events. Alertable waits
// are refused, as there are no completion routines to run.
DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeoutMs, BOOL alertable)
{
    if (!events || count == 0 || count > WSA_MAXIMUM_WAIT_EVENTS || alertable) {
        fail(WSA_INVALID_PARAMETER);
        return WSA_WAIT_FAILED;
    }
    int wake = waker.get();
    if (wake < 0) {
        fail(WSA_NOT_ENOUGH_MEMORY);
        return WSA_WAIT_FAILED;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    State& st = state();
    std::unique_lock<StateLock> guard(st.lock);
    // Kept per thread so that its memory is reused and repeated waits do not allocate.
    thread_local std::vector<pollfd> descriptors;
    // A pending operation was tried when it was posted: it is tried again
    // only once poll says its socket is ready, which spares a system call
    // under the lock on every wait.
    bool polled = false;
    bool tryPending = false;
    for (;;) {
        // Repeated every round, since an event may have been closed while the lock was released.
        // It must come before the code below that dereferences them.
        for (DWORD i = 0; i < count; ++i) {
            if (!isEvent(st, events[i])) {
                fail(WSA_INVALID_HANDLE);
                return WSA_WAIT_FAILED;
            }
        }
        if (tryPending)
            progress(st, events, count);
        if (waitAll) {
            if (std::all_of(events, events + count, [](WSAEVENT e) { return e->signalled; }))
                return WSA_WAIT_EVENT_0;
        } else {
            // The lowest index wins: with events 1 and 3 set the result is WSA_WAIT_EVENT_0 + 1.
            for (DWORD i = 0; i < count; ++i)
                if (events[i]->signalled)
                    return WSA_WAIT_EVENT_0 + i;
        }
        int pollTimeout = -1;
        if (timeoutMs != WSA_INFINITE) {
            // Rounded up, so that 0.4 ms left becomes 1 ms. Rounding down would give 0 and end the
            // wait before its time.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                // Even a zero time-out looks at the sockets once.
                if (polled)
                    return WSA_WAIT_TIMEOUT;
                left = 0;
            }
            // Keeps the value within poll's int. A longer wait simply wakes, finds time left and
            // sleeps again.
            pollTimeout = static_cast<int>(std::min<long long>(left, 1000000));
        }
        descriptors.clear();
        // The wake-up descriptor is always at index 0; the sockets follow from 1.
        descriptors.push_back({wake, POLLIN, 0});
        for (const auto& entry : st.operations) {
            const Operation& op = entry.second;
            if (std::find(events, events + count, op.event) != events + count)
                descriptors.push_back({op.fd, static_cast<short>(op.send ? POLLOUT : POLLIN), 0});
        }
        // Registered before the lock is released. A signal that comes between the unlock and the
        // poll then already writes to the descriptor, and poll returns at once; in the other order
        // it would be missed.
        st.waiters.push_back({wake, events, count});
        guard.unlock();
        poll(descriptors.data(), descriptors.size(), pollTimeout);
        polled = true;
        tryPending = false;
        // Any returned bit counts, error bits included, so that the next try picks up the socket's
        // error and completes the operation with it.
        for (std::size_t i = 1; i < descriptors.size(); ++i)
            if (descriptors[i].revents)
                tryPending = true;
        if (descriptors[0].revents) {
            // Another thread posted, completed or closed something.
            std::uint64_t drained;
            // Reading sets the counter back to zero; otherwise every later poll would return
            // immediately. A wake-up that arrives after the read stays for the next poll and costs
            // one extra round.
            [[maybe_unused]] ssize_t got = read(wake, &drained, sizeof(drained));
            tryPending = true;
        }
        guard.lock();
        // A thread is in one wait at a time and its descriptor is its own, so exactly one entry
        // matches.
        st.waiters.erase(std::find_if(st.waiters.begin(), st.waiters.end(),
                                      [wake](const State::Waiter& waiter) { return waiter.fd == wake; }));
    }
}

// Null goes back to the system's own interface list.
void wsaSetInterfaceSource(WsaInterfaceSource source)
{
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    st.interfaceSource = source;
}

// Null turns filtering off. The filter runs with the state lock held, so it must not call a
// function here that takes the lock, which would deadlock, and a slow filter delays every socket.
// Filter and context change together under the lock, so a send never sees one without the other.
void wsaSetSendFilter(WsaSendFilter filter, void* context)
{
    State& st = state();
    std::lock_guard<StateLock> guard(st.lock);
    st.sendFilter = filter;
    st.sendFilterContext = context;
}
