/*
 * Relays UDP datagrams over loopback between one host and its outside peers, with a background
 * thread that polls the sockets. Callers add peers under m_lock and write a byte to a pipe, so
 * that the thread wakes and rebuilds its poll list. What the host sends to a peer's inside port
 * leaves by an outside socket and marks that peer as permitted; what arrives outside passes the
 * filter first and then reaches the host from the peer's inside port. With one address for all, a
 * port number alone tells the parties apart.
 */
#include "nat_router.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <tuple>
#include <vector>

namespace objdup_test {

namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A UDP socket on a free loopback port; -1 when none.
int openSocket(std::uint16_t* port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Port 0 lets the kernel pick a free port, which getsockname then reads back.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// Does not block, as the thread calls it with m_lock held; a datagram that cannot be sent at once
// is lost, as UDP allows.
void sendTo(int fd, const std::uint8_t* data, ssize_t size, std::uint16_t port)
{
    sockaddr_in to = loopback(port);
    ::sendto(fd, data, static_cast<std::size_t>(size), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

}  // namespace

NatRouter::NatRouter(std::uint16_t insidePort, Filtering filtering) : m_uiHost(insidePort), m_filtering(filtering)
{
    m_iOutside = openSocket(&m_uiOutsidePort);
    if (m_iOutside < 0 || ::pipe2(m_aiWake, O_CLOEXEC) != 0) {
        if (m_iOutside >= 0)
            ::close(m_iOutside);
        m_iOutside = -1;
        return;
    }
    // Started last, once the descriptors it polls exist; after a failure above there is no thread
    // and IsReady is false.
    m_thread = std::thread(&NatRouter::Run, this);
}

NatRouter::~NatRouter()
{
    // Set before the byte is written, so the woken thread finds it at its loop test instead of
    // sitting out the poll timeout.
    m_bStop.store(true);
    if (m_thread.joinable()) {
        char byte = 0;
        (void)!::write(m_aiWake[1], &byte, 1);
        m_thread.join();
    }
    for (int fd : {m_iOutside, m_aiWake[0], m_aiWake[1]})
        if (fd >= 0)
            ::close(fd);
    for (auto& [port, peer] : m_peers)
        for (int fd : {peer.socket, peer.outside})
            if (fd >= 0)
                ::close(fd);
}

// The caller holds m_lock. A new entry starts with socket -1, and a failed open leaves it so, with
// port 0, to be tried again on the next call.
NatRouter::Peer& NatRouter::PeerFor(std::uint16_t outsidePeer)
{
    Peer& peer = m_peers[outsidePeer];
    if (peer.socket < 0)
        peer.socket = openSocket(&peer.insidePort);
    if (m_filtering == Symmetric && peer.outside < 0) {
        std::uint16_t unused = 0;
        peer.outside = openSocket(&unused);
    }
    return peer;
}

std::uint16_t NatRouter::InsidePortFor(std::uint16_t outsidePeer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::uint16_t port = PeerFor(outsidePeer).insidePort;
    char byte = 0;
    (void)!::write(m_aiWake[1], &byte, 1);  // the thread polls the new port
    return port;
}

std::uint16_t NatRouter::InsidePairFor(std::uint16_t outsideFirst)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The port above a free one may be taken; then both sockets are closed and another pair is
    // tried. With outsideFirst 5000 and first 40000, port 40000 stands for peer 5000 and 40001 for
    // 5001.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint16_t first = 0;
        int low = openSocket(&first);
        if (low < 0)
            return 0;
        int high = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in next = loopback(static_cast<std::uint16_t>(first + 1));
        // Above 65535 the port would wrap to 0, which bind takes as any free port, not the
        // neighbour.
        if (high >= 0 && first < 65535 && ::bind(high, reinterpret_cast<sockaddr*>(&next), sizeof next) == 0) {
            for (auto [socket, port, outside] : {std::tuple{low, first, outsideFirst},
                                                  std::tuple{high, static_cast<std::uint16_t>(first + 1),
                                                             static_cast<std::uint16_t>(outsideFirst + 1)}}) {
                Peer& peer = m_peers[outside];
                // The new socket replaces an earlier one, so an inside port handed out before for
                // this peer no longer leads to it.
                if (peer.socket >= 0)
                    ::close(peer.socket);
                peer.socket = socket;
                peer.insidePort = port;
                if (m_filtering == Symmetric && peer.outside < 0) {
                    std::uint16_t unused = 0;
                    peer.outside = openSocket(&unused);
                }
            }
            char byte = 0;
            (void)!::write(m_aiWake[1], &byte, 1);
            return first;
        }
        if (high >= 0)
            ::close(high);
        ::close(low);
    }
    return 0;
}

// Run calls this with m_lock held, which PeerFor needs.
void NatRouter::Inbound(int socket, std::uint16_t only, std::uint8_t* datagram, std::size_t capacity)
{
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t size = ::recvfrom(socket, datagram, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
    if (size < 0)
        return;
    std::uint16_t source = ntohs(from.sin_port);
    // A symmetric router's port belongs to one peer; its shared port to none.
    if (m_filtering == Symmetric && (only == 0 || source != only)) {
        m_uiDropped.fetch_add(1);
        return;
    }
    // An unknown sender gets its entry here, so a full-cone host can be reached by a peer it never
    // sent to.
    Peer& peer = PeerFor(source);
    if (m_filtering != FullCone && !peer.permitted) {
        m_uiDropped.fetch_add(1);
    } else if (peer.socket >= 0) {
        // Sent from the peer's inside socket, so the host sees that port as the source and can
        // answer to it.
        sendTo(peer.socket, datagram, size, m_uiHost);
        m_uiForwarded.fetch_add(1);
    }
}

void NatRouter::Run()
{
    std::vector<std::uint8_t> datagram(65536);
    while (!m_bStop.load()) {
        // Each polled socket: the peer it serves and whether it faces outside.
        std::vector<pollfd> fds{{m_aiWake[0], POLLIN, 0}, {m_iOutside, POLLIN, 0}};
        // Runs parallel to fds: owners[i] describes fds[i], and peer 0 means no single peer.
        std::vector<std::pair<std::uint16_t, bool>> owners{{0, true}, {0, true}};
        {
            // Held only while the list is built, so callers can add peers during the poll.
            std::lock_guard<std::mutex> guard(m_lock);
            for (auto& [port, peer] : m_peers) {
                if (peer.socket >= 0) {
                    fds.push_back({peer.socket, POLLIN, 0});
                    owners.emplace_back(port, false);
                }
                if (peer.outside >= 0) {
                    fds.push_back({peer.outside, POLLIN, 0});
                    owners.emplace_back(port, true);
                }
            }
        }
        if (::poll(fds.data(), fds.size(), 200) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            char bytes[64];
            (void)!::read(m_aiWake[0], bytes, sizeof bytes);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            auto [owner, outside] = owners[i];
            if (outside) {
                Inbound(fds[i].fd, owner, datagram.data(), datagram.size());
                continue;
            }
            // From the host to a peer: out through the host's outside port.
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t size = ::recvfrom(fds[i].fd, datagram.data(), datagram.size(), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &length);
            // Only the host may send out through an inside port; others are discarded without
            // being counted.
            if (size < 0 || ntohs(from.sin_port) != m_uiHost)
                continue;
            Peer& peer = m_peers[owner];
            // Opens the filter for this peer's replies; it stays open for the router's lifetime.
            peer.permitted = true;
            sendTo(peer.outside >= 0 ? peer.outside : m_iOutside, datagram.data(), size, owner);
            m_uiForwarded.fetch_add(1);
        }
    }
}

}  // namespace objdup_test
