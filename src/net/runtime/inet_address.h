// IPv4 socket addresses as the sockets, packets and station URLs exchange
// them, and the host's identity: its own address and its machine id.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/runtime/net_string.h"
#include "platform/net/winsock.h"

namespace net {

// Exactly a sockaddr_in, so it goes to bind, WSASendTo and WSARecvFrom as it
// is.
class InetAddress {
public:
    // Family AF_INET, port 0, address 0 (any).
    InetAddress();
    InetAddress(std::uint32_t hostOrderAddress, std::uint16_t port);

    // "255.255.255.255" is the broadcast address; other texts are tried as a
    // dotted address, then looked up as a host name (first address). False
    // when the host is unknown; the address is then unchanged.
    bool SetHostName(const char* name);

    void SetAddress(std::uint32_t hostOrder);
    std::uint32_t GetAddress() const;
    void SetPort(std::uint16_t hostOrder);
    std::uint16_t GetPort() const;

    // The dotted text, cut to size - 1 characters; always true.
    bool GetDottedAddress(char* buffer, std::size_t size) const;
    // "address:port".
    void ToString(char* buffer, std::size_t size) const;
    String ToString() const;

    // Addresses compare as the stored network-order word read as a signed
    // little-endian number; equal addresses by port.
    bool LessThan(const InetAddress& other) const;
    bool Equals(const InetAddress& other) const;
    bool operator<(const InetAddress& other) const { return LessThan(other); }
    bool operator==(const InetAddress& other) const { return Equals(other); }

    sockaddr* GetSockAddr() { return reinterpret_cast<sockaddr*>(&m_address); }
    const sockaddr* GetSockAddr() const { return reinterpret_cast<const sockaddr*>(&m_address); }
    sockaddr_in& GetSockAddrIn() { return m_address; }
    const sockaddr_in& GetSockAddrIn() const { return m_address; }

private:
    sockaddr_in m_address;
};
static_assert(sizeof(InetAddress) == 16);

// The host's own IPv4 address in host order, 0 when it cannot be found.
std::uint32_t GetHostIPAddress();
// The id a station publishes about its machine: the first 8 hex digits of the
// machine-id file, else the host's address, else 0.
std::uint32_t GetMachineID();
// Test seam: the machine-id file to read; null returns to "/etc/machine-id".
void SetMachineIDFile(const char* path);

}  // namespace net
