// The Windows Sockets subset the networking layer calls, over POSIX sockets.
//
// The BSD part (sockaddr_in, inet_addr, inet_ntoa, hton*) is
// the system's own. Calls that report errors through WSAGetLastError take a
// SOCKET and the Windows argument types, so they are chosen over the POSIX
// functions of the same name; the POSIX errno becomes a WSA code.
//
// Overlapped I/O: at most one receive and one send may be in flight per
// socket. An operation that cannot finish at once stays pending and is
// completed by whichever thread next waits on its event or asks for its
// result; completion stores the outcome in the WSAOVERLAPPED block and
// signals its (manual-reset) event. Closing a socket aborts its pending
// operations with WSA_OPERATION_ABORTED. A datagram larger than the buffer
// fails with WSAEMSGSIZE, as on Windows, instead of arriving cut short.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "platform/win32/types.h"

using SOCKET = std::uintptr_t;
constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
constexpr int SOCKET_ERROR = -1;

constexpr WORD MAKEWORD(BYTE low, BYTE high)
{
    return static_cast<WORD>(low | (high << 8));
}

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};

struct WsaEventObject;
using WSAEVENT = WsaEventObject*;
constexpr WSAEVENT WSA_INVALID_EVENT = nullptr;

struct WSAOVERLAPPED {
    std::uintptr_t Internal;      // outcome: 0, a WSA error, or pending
    std::uintptr_t InternalHigh;  // bytes transferred
    DWORD Offset;
    DWORD OffsetHigh;
    WSAEVENT hEvent;
};
using LPWSAOVERLAPPED = WSAOVERLAPPED*;
using LPWSAOVERLAPPED_COMPLETION_ROUTINE = void (*)(DWORD error, DWORD bytes, LPWSAOVERLAPPED overlapped,
                                                     DWORD flags);

struct WSABUF {
    ULONG len;
    char* buf;
};

struct WSAPROTOCOL_INFOA;
using GROUP = unsigned int;

// One record of SIO_GET_INTERFACE_LIST.
union sockaddr_gen {
    sockaddr Address;
    sockaddr_in AddressIn;
    unsigned char AddressIn6Old[24];
};
struct INTERFACE_INFO {
    DWORD iiFlags;
    sockaddr_gen iiAddress;
    sockaddr_gen iiBroadcastAddress;
    sockaddr_gen iiNetmask;
};
static_assert(sizeof(sockaddr_gen) == 24);
static_assert(sizeof(INTERFACE_INFO) == 76);

// Interface flags of INTERFACE_INFO (Windows values).
constexpr DWORD WSA_IFF_UP = 0x01;
constexpr DWORD WSA_IFF_BROADCAST = 0x02;
constexpr DWORD WSA_IFF_LOOPBACK = 0x04;
constexpr DWORD WSA_IFF_POINTTOPOINT = 0x08;
constexpr DWORD WSA_IFF_MULTICAST = 0x10;

constexpr DWORD SIO_GET_INTERFACE_LIST = 0x4004747F;
// The system's own value is also accepted where its header defines it.
#ifndef FIONBIO
constexpr long FIONBIO = static_cast<long>(0x8004667Eu);
#endif
constexpr DWORD WSA_FLAG_OVERLAPPED = 0x01;

constexpr DWORD WSA_WAIT_EVENT_0 = 0;
constexpr DWORD WSA_WAIT_IO_COMPLETION = 0xC0;
constexpr DWORD WSA_WAIT_TIMEOUT = 258;
constexpr DWORD WSA_WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD WSA_INFINITE = 0xFFFFFFFFu;
constexpr DWORD WSA_MAXIMUM_WAIT_EVENTS = 64;

// Error codes (WSAGetLastError).
constexpr int WSA_INVALID_HANDLE = 6;
constexpr int WSA_NOT_ENOUGH_MEMORY = 8;
constexpr int WSA_INVALID_PARAMETER = 87;
constexpr int WSA_OPERATION_ABORTED = 995;
constexpr int WSA_IO_INCOMPLETE = 996;
constexpr int WSA_IO_PENDING = 997;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;

// Reference counted: every successful WSAStartup needs one WSACleanup. Only
// version 2.x is offered.
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET WSASocketA(int family, int type, int protocol, WSAPROTOCOL_INFOA* info, GROUP group, DWORD flags);
int closesocket(SOCKET s);
// FIONBIO only.
int ioctlsocket(SOCKET s, long command, ULONG* argument);
// Level and option are the system's (SOL_SOCKET, SO_BROADCAST, ...).
int setsockopt(SOCKET s, int level, int option, const char* value, int length);
int bind(SOCKET s, const sockaddr* address, int length);
int getsockname(SOCKET s, sockaddr* address, int* length);
int gethostname(char* name, int length);

int WSARecvFrom(SOCKET s, WSABUF* buffers, DWORD count, DWORD* received, DWORD* flags, sockaddr* from,
                int* fromLength, WSAOVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
int WSASendTo(SOCKET s, WSABUF* buffers, DWORD count, DWORD* sent, DWORD flags, const sockaddr* to, int toLength,
              WSAOVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
BOOL WSAGetOverlappedResult(SOCKET s, WSAOVERLAPPED* overlapped, DWORD* transferred, BOOL wait, DWORD* flags);

int WSAIoctl(SOCKET s, DWORD code, void* in, DWORD inLength, void* out, DWORD outLength, DWORD* returned,
             WSAOVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);

// Manual-reset events.
WSAEVENT WSACreateEvent();
BOOL WSACloseEvent(WSAEVENT event);
BOOL WSASetEvent(WSAEVENT event);
BOOL WSAResetEvent(WSAEVENT event);
// Waiting also completes the pending operations whose events are waited on.
// Returns WSA_WAIT_EVENT_0 + the lowest signalled index, WSA_WAIT_TIMEOUT or
// WSA_WAIT_FAILED; alertable waits are not supported.
DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeoutMs, BOOL alertable);

// The WSA code of a POSIX errno value.
int wsaErrorFromErrno(int error);

// Test seams.
// One local IPv4 interface, addresses in host order.
struct WsaInterfaceRecord {
    std::uint32_t address;
    std::uint32_t netmask;
    DWORD flags;  // WSA_IFF_*
};
// Fills up to max records and returns how many; null returns to getifaddrs.
using WsaInterfaceSource = int (*)(WsaInterfaceRecord* records, int max);
void wsaSetInterfaceSource(WsaInterfaceSource source);
// Asked before each datagram leaves: how many copies to send (0 drops it).
// Null sends every datagram once.
using WsaSendFilter = int (*)(void* context, const sockaddr_in& to, const char* data, std::size_t length);
void wsaSetSendFilter(WsaSendFilter filter, void* context);

// Several datagrams in one call, outside the overlapped model, never
// waiting: the transport's fast path on Linux (sendmmsg, recvmmsg). A send
// entry gathers its bytes from up to kMaxParts pieces of memory and names
// its peer; a receive entry gives its room in buf and len, and gets its
// bytes (transferred, 0 for a datagram that did not fit) and its peer.
// Returns how many datagrams moved, 0 when none could without waiting (or
// while an overlapped operation of the same direction is pending on the
// socket), or SOCKET_ERROR when the first failed.
struct WsaDatagram {
    char* buf;
    ULONG len;
    ULONG transferred;
    sockaddr_in peer;
};
struct WsaGatheredDatagram {
    static constexpr int kMaxParts = 12;
    WSABUF parts[kMaxParts];
    DWORD partCount;
    ULONG transferred;
    sockaddr_in peer;
};
int wsaSendGatheredDatagrams(SOCKET s, WsaGatheredDatagram* datagrams, int count);
int wsaReceiveDatagrams(SOCKET s, WsaDatagram* datagrams, int count);
