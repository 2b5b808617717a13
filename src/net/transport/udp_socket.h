// The thin layer over Windows Sockets: the overlapped UDP socket, the
// completion notifier that lets one thread wait on every socket at once, the
// table of local IPv4 interfaces, and the start-up bracket.
#pragma once

#include <cstdint>
#include <vector>

#include "net/runtime/buffer.h"
#include "net/runtime/critical_section.h"
#include "net/runtime/net_string.h"
#include "net/runtime/inet_address.h"
#include "platform/net/winsock.h"

namespace net {

class IOCompletionNotifier;
class UdpSocket;

bool StartWinsock();
bool StopWinsock();

// One pending operation. Its state changes only under the notifier's lock.
struct CompletionContext {
    enum State : std::uint8_t { Idle = 0, Pending = 1, Done = 2 };
    enum Kind : std::uint8_t { None = 0, Send = 2, Receive = 3 };

    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::uint32_t transferred = 0;
    std::uint32_t error = 0;
    InetAddress* peer = nullptr;
    std::uint8_t state = Idle;
    std::uint8_t kind = None;
    WSAOVERLAPPED overlapped{};
    WSAEVENT event = nullptr;
    WSABUF wsaBuffer{};
    UdpSocket* owner = nullptr;
    // The Buffer in flight, with a reference of its own.
    Buffer* buffer = nullptr;
    IOCompletionNotifier* notifier = nullptr;
};

class IOCompletionNotifier {
public:
    static constexpr int kSlots = 8;

    IOCompletionNotifier();
    ~IOCompletionNotifier();
    IOCompletionNotifier(const IOCompletionNotifier&) = delete;
    IOCompletionNotifier& operator=(const IOCompletionNotifier&) = delete;

    // Null when all slots are taken (each socket takes two).
    CompletionContext* AllocateContext();
    void ReleaseContext(CompletionContext* context);
    // True at once when a context is already done; otherwise waits for a
    // completion (false on time-out) and marks the completed contexts done.
    bool Wait(std::uint32_t timeoutMs);

    CriticalSection& GetLock() { return m_cs; }
    std::uint8_t GetState(const CompletionContext* context);
    void SetState(CompletionContext* context, std::uint8_t state);

private:
    CriticalSection m_cs{kLockLevelInner};
    CompletionContext* m_apSlots[kSlots] = {};
    WSAEVENT m_ahEvents[kSlots] = {};
};

class UdpSocket {
public:
    enum State : std::uint32_t { Created = 0, Bound = 1, Closed = 3 };
    // Asked of the system for each direction of a datagram socket.
    static constexpr int kSocketBufferBytes = 1 << 20;

    explicit UdpSocket(std::uint32_t kind);
    virtual ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Logs "Error N trying to create UDP socket" on failure.
    bool Create(bool datagram = true);
    bool SetNonBlocking(std::uint32_t flag);
    bool Bind(const InetAddress& address);
    void Close();

    // 0 done or pending (see the context), -1 failed at once (the context is
    // done with the error).
    int PostSend(const std::uint8_t* data, std::uint32_t length, const InetAddress& to, CompletionContext* context);
    int PostReceive(std::uint8_t* data, std::uint32_t size, InetAddress* from, CompletionContext* context);
    // 0, or the WSA error of the finished operation.
    std::uint32_t GetResult(CompletionContext* context);
    bool WaitForCompletion(CompletionContext* context, std::uint32_t timeoutMs);

    std::uint32_t GetState() const { return m_uiState; }
    const InetAddress& GetLocalAddress() const { return m_localAddress; }
    std::uint32_t GetKind() const { return m_uiKind; }
    SOCKET GetHandle() const { return m_hSocket; }
    std::uint32_t GetReceiveBufferSize() const { return m_uiReceiveBufferSize; }
    bool GetStripPrefix() const { return m_bStripPrefix; }
    void SetStripPrefix(bool strip) { m_bStripPrefix = strip; }

protected:
    std::uint32_t m_uiState = Closed;
    InetAddress m_localAddress;
    std::int32_t m_iFromAddressLength = 16;
    bool m_bIsDatagram = true;
    std::uint32_t m_uiKind;
    SOCKET m_hSocket = INVALID_SOCKET;
    std::uint32_t m_uiReceiveBufferSize = 1000;
    bool m_bStripPrefix = false;
};

struct NetworkInterface {
    enum Flags : std::uint32_t { PointToPoint = 1, Broadcast = 2, Loopback = 4 };

    String name;
    std::uint32_t address = 0;  // host order, as are the two below
    std::uint32_t netmask = 0;
    std::uint32_t broadcast = 0;
    std::uint32_t flags = 0;
};

// The local IPv4 interfaces a station announces: neither address 0 nor
// loopback.
class InterfaceTable {
public:
    static constexpr std::uint32_t kMaxRecords = 10;

    bool Refresh();
    std::uint32_t GetCount();
    // Refreshes first while the table is empty.
    std::uint32_t GetUsableCount();
    // False when the index is not below GetUsableCount().
    bool GetUsable(std::uint32_t index, NetworkInterface* out);

private:
    CriticalSection m_cs{kLockLevelInner};
    std::vector<NetworkInterface> m_vEntries;
};

}  // namespace net
