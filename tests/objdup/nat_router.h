// A home router on loopback, for traversal tests: one inside host, one
// outside port that every datagram of that host leaves from (the mapping does
// not depend on the destination), and for every outside peer a port on the
// inside through which the host sees that peer. A port-restricted router lets
// a peer's datagrams in only after the host has sent to that peer; a
// full-cone one lets everyone in. A symmetric router gives every peer its own
// outside port and lets in only that peer, there: the port one peer saw (the
// back end) is of no use to another.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace objdup_test {

class NatRouter {
public:
    enum Filtering { FullCone, PortRestricted, Symmetric };

    NatRouter(std::uint16_t insidePort, Filtering filtering);
    ~NatRouter();
    NatRouter(const NatRouter&) = delete;
    NatRouter& operator=(const NatRouter&) = delete;

    bool IsReady() const { return m_iOutside >= 0; }
    // Where the outside sees the host (a symmetric router's shared port
    // carries nothing).
    std::uint16_t GetOutsidePort() const { return m_uiOutsidePort; }
    // Where the host sees an outside peer (made on first use).
    std::uint16_t InsidePortFor(std::uint16_t outsidePeer);
    // Two neighbouring inside ports for a peer's two neighbouring ports (a
    // back end's authentication port and its secure port, which a client
    // finds one above the other); the first of them, 0 when none was free.
    std::uint16_t InsidePairFor(std::uint16_t outsideFirst);
    // Datagrams from outside that the filter kept out.
    std::uint32_t GetDropped() const { return m_uiDropped.load(); }
    std::uint32_t GetForwarded() const { return m_uiForwarded.load(); }

private:
    struct Peer {
        int socket = -1;
        std::uint16_t insidePort = 0;
        bool permitted = false;
        int outside = -1;  // symmetric: this peer's own outside socket
    };
    Peer& PeerFor(std::uint16_t outsidePeer);
    void Run();
    // A datagram from outside, on the shared port (only 0) or on the one
    // peer's own port.
    void Inbound(int socket, std::uint16_t only, std::uint8_t* datagram, std::size_t capacity);

    std::uint16_t m_uiHost;
    Filtering m_filtering;
    int m_iOutside = -1;
    std::uint16_t m_uiOutsidePort = 0;
    int m_aiWake[2] = {-1, -1};
    std::mutex m_lock;
    std::map<std::uint16_t, Peer> m_peers;  // by the peer's outside port
    std::atomic<bool> m_bStop{false};
    std::atomic<std::uint32_t> m_uiDropped{0};
    std::atomic<std::uint32_t> m_uiForwarded{0};
    std::thread m_thread;
};

}  // namespace objdup_test
