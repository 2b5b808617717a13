/*
 * Keeps an IPv4 address and port in network byte order inside a sockaddr_in, and converts only in
 * the host-order getters and setters. Text goes in through SetHostName, which tries the broadcast
 * text, then dotted form, then a resolver query, and comes out through GetDottedAddress and
 * ToString. The host's identity is built on top: GetMachineID parses the start of a file and falls
 * back to GetHostIPAddress, which resolves the host's own name with SetHostName.
 */
#include "net/runtime/inet_address.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace net {

namespace {

// Guards machineIDFile, which one thread may replace while another reads it.
std::mutex machineIDLock;
std::string machineIDFile = "/etc/machine-id";

// Returns -1 for a character that is no hex digit, which GetMachineID uses to reject the whole
// file.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

InetAddress::InetAddress()
{
    // Clears the padding of the sockaddr_in too, so socket calls never see indeterminate bytes.
    std::memset(&m_address, 0, sizeof(m_address));
    m_address.sin_family = AF_INET;
}

InetAddress::InetAddress(std::uint32_t hostOrderAddress, std::uint16_t port) : InetAddress()
{
    SetAddress(hostOrderAddress);
    SetPort(port);
}

bool InetAddress::SetHostName(const char* name)
{
    if (!name)
        return false;
    // Must come before inet_addr, whose error value INADDR_NONE has the same bits as the broadcast
    // address.
    if (std::strcmp(name, "255.255.255.255") == 0) {
        m_address.sin_addr.s_addr = 0xFFFFFFFFu;
        return true;
    }
    in_addr_t dotted = inet_addr(name);
    if (dotted != INADDR_NONE) {
        m_address.sin_addr.s_addr = dotted;
        return true;
    }
    // getaddrinfo is reentrant and keeps its answer in memory of its own,
    // so look-ups on several threads need no lock.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    for (const addrinfo* entry = found; entry && !ok; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            m_address.sin_addr = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
            ok = true;
        }
    }
    freeaddrinfo(found);
    return ok;
}

void InetAddress::SetAddress(std::uint32_t hostOrder)
{
    m_address.sin_addr.s_addr = htonl(hostOrder);
}

std::uint32_t InetAddress::GetAddress() const
{
    return ntohl(m_address.sin_addr.s_addr);
}

void InetAddress::SetPort(std::uint16_t hostOrder)
{
    m_address.sin_port = htons(hostOrder);
}

std::uint16_t InetAddress::GetPort() const
{
    return ntohs(m_address.sin_port);
}

bool InetAddress::GetDottedAddress(char* buffer, std::size_t size) const
{
    if (!buffer || size == 0)
        return true;
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &m_address.sin_addr, text, sizeof text);
    std::snprintf(buffer, size, "%s", text);
    return true;
}

void InetAddress::ToString(char* buffer, std::size_t size) const
{
    if (!buffer || size == 0)
        return;
    char dotted[32];
    char port[16];
    GetDottedAddress(dotted, sizeof dotted);
    std::snprintf(port, sizeof port, "%d", GetPort());
    std::snprintf(buffer, size, "%s:%s", dotted, port);
}

String InetAddress::ToString() const
{
    char text[48];
    ToString(text, sizeof text);
    return String(text);
}

bool InetAddress::LessThan(const InetAddress& other) const
{
    auto word = [](const sockaddr_in& a) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(&a.sin_addr.s_addr);
        return static_cast<std::int32_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                                         std::uint32_t{b[3]} << 24);
    };
    std::int32_t mine = word(m_address);
    std::int32_t theirs = word(other.m_address);
    if (mine != theirs)
        return mine < theirs;
    return GetPort() < other.GetPort();
}

bool InetAddress::Equals(const InetAddress& other) const
{
    return m_address.sin_port == other.m_address.sin_port && m_address.sin_addr.s_addr == other.m_address.sin_addr.s_addr;
}

std::uint32_t GetHostIPAddress()
{
    // Winsock must be started before gethostname and the look-up; the successful start is paired
    // with WSACleanup below.
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 0;
    std::uint32_t result = 0;
    char name[256];
    if (gethostname(name, static_cast<int>(sizeof name)) == 0) {
        InetAddress address;
        if (address.SetHostName(name))
            result = address.GetAddress();
    }
    WSACleanup();
    return result;
}

std::uint32_t GetMachineID()
{
    std::string path;
    {
        // Copies the path under the lock so that the file is read without holding it.
        std::lock_guard<std::mutex> guard(machineIDLock);
        path = machineIDFile;
    }
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char text[8];
        std::size_t got = std::fread(text, 1, sizeof text, file);
        std::fclose(file);
        std::uint32_t id = 0;
        bool valid = got == sizeof text;
        for (std::size_t i = 0; valid && i < sizeof text; ++i) {
            int digit = hexDigit(text[i]);
            valid = digit >= 0;
            // Each digit shifts the earlier ones up four bits, so "1a2b3c4d" becomes 0x1A2B3C4D.
            // Fewer than 8 characters, or a bad digit, leads to the host address instead.
            id = (id << 4) | static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
        }
        if (valid)
            return id;
    }
    return GetHostIPAddress();
}

void SetMachineIDFile(const char* path)
{
    std::lock_guard<std::mutex> guard(machineIDLock);
    machineIDFile = path ? path : "/etc/machine-id";
}

}  // namespace net
