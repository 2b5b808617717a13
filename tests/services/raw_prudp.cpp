/*
 * Speaks just enough PRUDP over one UDP socket to connect stream ids to a server without a login.
 * SendSyn asks for the server's signature, Receive stores it from the answer and later packets
 * carry it, so the SYN has to be answered before a CONNECT goes out. Receive also files CONNECT
 * and PING answers by stream id for the getters. When the socket cannot be set up the descriptor
 * stays -1, and sending and receiving do nothing.
 */
#include "raw_prudp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "net/runtime/buffer.h"
#include "net/transport/packet.h"

namespace servicestest {

namespace {

constexpr std::uint8_t kStreamType = 3;
constexpr std::uint8_t kServerStreamId = 1;
// The server's own signature field in our CONNECT: what it signs its
// packets to us with.
constexpr std::uint32_t kOwnSignature = 0x5EED1234;

}  // namespace

RawStation::RawStation(const std::string& address, std::uint16_t serverPort)
{
    static std::mt19937 random(std::random_device{}());
    // From 1 to 255, never 0. Stations share one generator, so each draws its next number.
    m_uiSession = static_cast<std::uint8_t>(1 + random() % 255);
    m_server.sin_family = AF_INET;
    m_server.sin_port = htons(serverPort);
    m_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays 0 from the initialiser, so bind picks a free one.
    sockaddr_in own{};
    own.sin_family = AF_INET;
    if (m_fd < 0 || ::inet_pton(AF_INET, address.c_str(), &own.sin_addr) != 1 ||
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        ::fcntl(m_fd, F_SETFL, O_NONBLOCK) != 0) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
}

RawStation::~RawStation()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void RawStation::Send(std::uint8_t type, std::uint8_t flags, std::uint8_t streamId, std::uint16_t sequence,
                      const std::vector<std::uint8_t>& payload)
{
    if (m_fd < 0)
        return;
    auto* packet = new net::PacketOut(type, flags);
    // Stream type in the upper four bits, stream id in the lower four: id 5 gives 0x35. An id
    // above 15 would spill into the type.
    packet->SetSource(static_cast<std::uint8_t>(kStreamType << 4 | streamId));
    packet->SetDestination(static_cast<std::uint8_t>(kStreamType << 4 | kServerStreamId));
    packet->SetSessionID(m_uiSession);
    packet->SetPacketSignature(m_uiSignature);
    packet->SetSequenceID(sequence);
    if (type == net::PacketConnect)
        packet->SetConnectionSignature(kOwnSignature);
    if (!payload.empty()) {
        auto* body = new net::Buffer(static_cast<std::uint32_t>(payload.size()));
        body->Write(payload.data(), static_cast<std::uint32_t>(payload.size()), 0);
        packet->SetPayload(body);
        body->ReleaseRef();
    }
    net::Buffer datagram(64 + static_cast<std::uint32_t>(payload.size()));
    if (packet->WriteTo(datagram))
        ::sendto(m_fd, datagram.GetContentPtr(), datagram.GetContentSize(), 0,
                 reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server);
    packet->ReleaseRef();
}

void RawStation::SendSyn()
{
    Send(net::PacketSyn, net::FlagNeedAck, 0, 0, {});
}

void RawStation::SendConnect(std::uint8_t streamId, const std::vector<std::uint8_t>& payload)
{
    Send(net::PacketConnect, net::FlagReliable | net::FlagNeedAck, streamId, 1, payload);
}

void RawStation::SendPing(std::uint8_t streamId)
{
    // One counter serves all stream ids: if ids 0 and 1 ping in turn, they send 1 and 2.
    Send(net::PacketPing, net::FlagNeedAck, streamId, m_uiPingSequence++, {});
}

bool RawStation::Receive()
{
    bool any = false;
    while (m_fd >= 0) {
        std::uint8_t data[2048];
        const ssize_t got = ::recv(m_fd, data, sizeof data, 0);
        // The socket does not block, so recv gives -1 once nothing is left, which ends the loop.
        if (got <= 0)
            break;
        any = true;
        net::Buffer datagram(static_cast<std::uint32_t>(got));
        datagram.Write(data, static_cast<std::uint32_t>(got), 0);
        std::uint32_t offset = 0;
        while (offset < datagram.GetContentSize()) {
            auto* packet = new net::PacketIn;
            std::uint32_t length = 0;
            const bool read = packet->ReadFrom(datagram, offset, &length);
            if (read && packet->HasFlag(net::FlagAck)) {
                // The answer is addressed to our stream, so the lower four bits give the id: 0x35
                // is id 5.
                const std::uint8_t id = packet->GetDestination() & 0x0F;
                if (packet->GetType() == net::PacketSyn) {
                    m_uiSignature = packet->GetConnectionSignature();
                    m_bSigned = true;
                } else if (packet->GetType() == net::PacketConnect) {
                    std::vector<std::uint8_t> answer;
                    if (const net::Buffer* payload = packet->GetPayload())
                        answer.assign(payload->GetContentPtr(), payload->GetContentPtr() + payload->GetContentSize());
                    // Stored even when the payload is empty, because IsConnected goes by the
                    // entry's presence.
                    m_mapConnected[id] = answer;
                } else if (packet->GetType() == net::PacketPing) {
                    ++m_mapPings[id];
                }
            }
            packet->ReleaseRef();
            // An unreadable packet gives no length to step over, and a length of 0 would repeat
            // the same packet forever; either one drops the rest of the datagram.
            if (!read || length == 0)
                break;
            offset += length;
        }
    }
    return any;
}

std::vector<std::uint8_t> RawStation::ConnectAnswer(std::uint8_t streamId) const
{
    auto found = m_mapConnected.find(streamId);
    // Empty stands for no answer as well as for an answer without payload; IsConnected tells them
    // apart.
    return found == m_mapConnected.end() ? std::vector<std::uint8_t>() : found->second;
}

std::map<std::uint8_t, int> RawStation::TakePingAnswers()
{
    std::map<std::uint8_t, int> taken;
    taken.swap(m_mapPings);
    return taken;
}

}  // namespace servicestest
