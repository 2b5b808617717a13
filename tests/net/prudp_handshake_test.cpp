// The PRUDP handshake byte for byte against a peer written by hand from the
// packet layout: a plain UDP socket that builds every datagram itself and
// reads every answer field by field, so the stream is not only checked
// against itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "net/transport/prudp_end_point.h"
#include "net/transport/prudp_stream.h"
#include "net/runtime/stream_settings.h"
#include "net_test_support.h"
#include "prudp_test_support.h"

using nettest::Bytes;
using nettest::CoreFixture;
using nettest::FakeClock;

namespace {

constexpr std::uint8_t kType = 6;
constexpr std::uint8_t kStationId = 1;  // the stream under test
constexpr std::uint8_t kPeerId = 4;     // the hand-made peer
constexpr std::uint8_t kSeed = 0x26;    // checksum seed: the key sum of "abc"

// Packet types and flags as the wire carries them.
constexpr std::uint8_t kSyn = 0, kConnect = 1, kData = 2;
constexpr std::uint8_t kAck = 0x08, kReliable = 0x10, kNeedAck = 0x20;

std::uint8_t Checksum(const Bytes& data)
{
    std::uint32_t words = 0;
    std::size_t whole = data.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4)
        words += std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8 | std::uint32_t{data[i + 2]} << 16 |
                 std::uint32_t{data[i + 3]} << 24;
    std::uint8_t sum = kSeed;
    for (std::size_t i = whole; i < data.size(); ++i)
        sum = static_cast<std::uint8_t>(sum + data[i]);
    for (int shift = 0; shift < 32; shift += 8)
        sum = static_cast<std::uint8_t>(sum + (words >> shift));
    return sum;
}

void Put16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint16_t Get16(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t Get32(const Bytes& b, std::size_t at)
{
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// One packet as the wire layout lists its fields.
struct Wire {
    std::uint8_t source = 0, destination = 0, type = 0, flags = 0, session = 0;
    std::uint32_t signature = 0;
    std::uint16_t sequence = 0;
    std::uint32_t connection = 0;  // SYN and CONNECT
    std::uint8_t fragment = 0;     // DATA
    Bytes payload;

    Bytes Encode() const
    {
        Bytes b{source, destination, static_cast<std::uint8_t>(type | flags), session};
        Put32(b, signature);
        Put16(b, sequence);
        if (type == kSyn || type == kConnect)
            Put32(b, connection);
        else if (type == kData)
            b.push_back(fragment);
        b.insert(b.end(), payload.begin(), payload.end());
        b.push_back(Checksum(b));
        return b;
    }

    // Empty when the datagram is not one packet with a good checksum.
    static std::optional<Wire> Decode(const Bytes& d)
    {
        if (d.size() < 11)
            return std::nullopt;
        Bytes body(d.begin(), d.end() - 1);
        if (Checksum(body) != d.back())
            return std::nullopt;
        Wire w;
        w.source = d[0];
        w.destination = d[1];
        w.type = d[2] & 7;
        w.flags = d[2] & 0xF8;
        w.session = d[3];
        w.signature = Get32(d, 4);
        w.sequence = Get16(d, 8);
        std::size_t header = 10;
        if (w.type == kSyn || w.type == kConnect) {
            if (body.size() < 14)
                return std::nullopt;
            w.connection = Get32(d, 10);
            header = 14;
        } else if (w.type == kData) {
            w.fragment = d[10];
            header = 11;
        }
        w.payload.assign(body.begin() + static_cast<std::ptrdiff_t>(header), body.end());
        return w;
    }
};

Bytes Text(const char* s)
{
    return Bytes(s, s + std::strlen(s));
}

// A UDP socket on loopback that the test drives by hand.
class RawPeer {
public:
    RawPeer()
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in self{};
        self.sin_family = AF_INET;
        self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&self), sizeof self);
        socklen_t length = sizeof self;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&self), &length);
        m_port = ntohs(self.sin_port);
    }
    ~RawPeer() { ::close(m_socket); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    std::uint16_t port() const { return m_port; }
    bool ok() const { return m_socket >= 0 && m_port != 0; }

    void SendTo(std::uint16_t port, const Wire& packet)
    {
        Bytes bytes = packet.Encode();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    // Every datagram waiting now.
    void Drain()
    {
        for (;;) {
            std::uint8_t buffer[2048];
            ssize_t got = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0)
                return;
            m_received.emplace_back(buffer, buffer + got);
        }
    }

    // The first datagram received that matches, taken out of the list.
    std::optional<Bytes> Take(std::uint8_t type, std::uint8_t flags, std::uint16_t sequence)
    {
        Drain();
        for (auto it = m_received.begin(); it != m_received.end(); ++it) {
            if (it->size() > 9 && ((*it)[2] & 7) == type && ((*it)[2] & 0xF8) == flags && Get16(*it, 8) == sequence) {
                Bytes found = *it;
                m_received.erase(it);
                return found;
            }
        }
        return std::nullopt;
    }

private:
    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::vector<Bytes> m_received;
};

class PRUDPHandshake : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_peer.ok()); }
    ~PRUDPHandshake() override { net::StreamSettings::GetSettings(kType).SetAccessKeySum(""); }

    static bool SetKeySum()
    {
        net::StreamSettings::GetSettings(kType).SetAccessKeySum("abc");
        return true;
    }

    // A datagram from the peer that the station under test answers, decoded
    // and with a good checksum.
    Wire Await(std::uint8_t type, std::uint8_t flags, std::uint16_t sequence)
    {
        std::optional<Bytes> got;
        EXPECT_TRUE(nettest::Pump([&] { return (got = m_peer.Take(type, flags, sequence)).has_value(); }))
            << "no answer of type " << int(type) << " flags " << int(flags) << " sequence " << sequence;
        if (!got)
            return Wire{};
        std::optional<Wire> w = Wire::Decode(*got);
        EXPECT_TRUE(w.has_value()) << "the answer's checksum or length is wrong";
        return w.value_or(Wire{});
    }

    // Runs the station a while and says whether anything of the kind came.
    bool NothingComes(std::uint8_t type, std::uint8_t flags, std::uint16_t sequence)
    {
        for (int round = 0; round < 20; ++round) {
            nettest::Pump([] { return true; });
            if (m_peer.Take(type, flags, sequence))
                return false;
        }
        return true;
    }

    Wire FromPeer(std::uint8_t type, std::uint8_t flags) const
    {
        Wire w;
        w.source = kType << 4 | kPeerId;
        w.destination = kType << 4 | kStationId;
        w.type = type;
        w.flags = flags;
        return w;
    }

    net::InetAddress PeerAddress() const { return net::InetAddress(0x7F000001u, m_peer.port()); }

    bool m_keyed = SetKeySum();
    FakeClock m_clock;
    CoreFixture m_core{CoreFixture::SingleThread};
    nettest::PrudpStation m_station{kType, kStationId};
    RawPeer m_peer;
};

TEST_F(PRUDPHandshake, AcceptingSideAnswersAHandMadeClient)
{
    const std::uint32_t expected = m_station.stream().ComputeSignature(PeerAddress());
    const std::uint8_t back = kType << 4 | kPeerId;
    const std::uint8_t from = kType << 4 | kStationId;

    // SYN: answered with its own sequence id and the signature the station
    // expects from this peer as connection signature.
    Wire syn = FromPeer(kSyn, kNeedAck);
    syn.sequence = 0x1234;
    syn.connection = 0xDEADBEEF;
    m_peer.SendTo(m_station.port(), syn);
    Wire synAck = Await(kSyn, kAck, 0x1234);
    EXPECT_EQ(synAck.source, from);
    EXPECT_EQ(synAck.destination, back);
    EXPECT_EQ(synAck.connection, expected);
    EXPECT_TRUE(synAck.payload.empty());
    EXPECT_EQ(m_station.stream().GetEndPointCount(), 0u) << "a SYN makes no state";

    // CONNECT: signed with what the SYN answer gave; it carries the client's
    // connection signature, which signs everything the station sends back,
    // and the request, which the acknowledgement echoes.
    const std::uint32_t clientSignature = 0xC0FFEE11;
    Wire connect = FromPeer(kConnect, kReliable | kNeedAck);
    connect.session = 0x5A;
    connect.signature = synAck.connection;
    connect.sequence = 1;
    connect.connection = clientSignature;
    connect.payload = Text("hello");
    m_peer.SendTo(m_station.port(), connect);
    Wire connectAck = Await(kConnect, kAck, 1);
    EXPECT_EQ(connectAck.source, from);
    EXPECT_EQ(connectAck.destination, back);
    EXPECT_EQ(connectAck.signature, clientSignature);
    EXPECT_EQ(connectAck.payload, Text("hello"));
    EXPECT_NE(connectAck.session, 0) << "the station's own session id";
    ASSERT_EQ(m_station.acceptor().RequestPayloads().size(), 1u);
    EXPECT_EQ(m_station.acceptor().RequestPayloads()[0], Text("hello"));
    net::PRUDPEndPoint* accepted = m_station.stream().FindEndPoint(PeerAddress(), kPeerId);
    ASSERT_NE(accepted, nullptr);
    EXPECT_TRUE(accepted->IsAccepted());
    EXPECT_EQ(accepted->GetPeerSessionID(), 0x5A) << "learned from the first packet after the SYN";

    // Reliable DATA: each piece acknowledged with its sequence and fragment
    // id, the message delivered once whole.
    struct Piece {
        std::uint16_t sequence;
        std::uint8_t fragment;
        const char* text;
    };
    const Piece pieces[] = {{2, 0, "one"}, {3, 1, "tw"}, {4, 2, "o-"}, {5, 0, "two"}};
    for (const Piece& p : pieces) {
        SCOPED_TRACE(p.sequence);
        Wire data = FromPeer(kData, kReliable | kNeedAck);
        data.session = 0x5A;
        data.signature = expected;
        data.sequence = p.sequence;
        data.fragment = p.fragment;
        data.payload = Text(p.text);
        m_peer.SendTo(m_station.port(), data);
        Wire ack = Await(kData, kAck, p.sequence);
        EXPECT_EQ(ack.fragment, p.fragment);
        EXPECT_EQ(ack.signature, clientSignature);
        EXPECT_EQ(ack.session, connectAck.session);
        EXPECT_TRUE(ack.payload.empty());
    }
    ASSERT_TRUE(nettest::Pump([&] { return m_station.listener().MessageCount() >= 2; }));
    EXPECT_EQ(m_station.listener().Messages(), (std::vector<Bytes>{Text("one"), Text("two-two")}));

    // Once learned, the session id is checked: another one is dropped
    // without an answer, a wrong signature likewise.
    struct Stray {
        const char* what;
        std::uint8_t session;
        std::uint32_t signature;
    };
    const Stray strays[] = {{"another session", 0x5B, expected}, {"another signature", 0x5A, expected ^ 1}};
    for (const Stray& s : strays) {
        SCOPED_TRACE(s.what);
        Wire data = FromPeer(kData, kReliable | kNeedAck);
        data.session = s.session;
        data.signature = s.signature;
        data.sequence = 6;
        data.payload = Text("x");
        m_peer.SendTo(m_station.port(), data);
        EXPECT_TRUE(NothingComes(kData, kAck, 6));
    }
    EXPECT_EQ(m_station.listener().MessageCount(), 2u);
}

TEST_F(PRUDPHandshake, ConnectingSideFollowsAHandMadeServer)
{
    net::StationURL url;
    url.SetAddress("127.0.0.1");
    url.SetPortNumber(m_peer.port());
    url.SetStreamType(kType);
    url.SetStreamID(kPeerId);
    net::PRUDPEndPoint* endPoint = m_station.stream().CreateEndPoint(url);
    ASSERT_NE(endPoint, nullptr);
    m_station.stream().HoldEndPoint(endPoint);
    endPoint->SetListener(&m_station.listener());
    net::Buffer* request = nettest::MakeBuffer(Text("req"));
    net::Buffer* response = new net::Buffer(16);
    nettest::ConnectOutcome outcome;
    ASSERT_TRUE(endPoint->Connect(request, response, &nettest::ConnectOutcome::Callback, &outcome, 10000).IsSuccess());
    const std::uint8_t to = kType << 4 | kPeerId;
    const std::uint8_t from = kType << 4 | kStationId;

    // The SYN: no payload, a 15-byte datagram.
    std::optional<Bytes> synBytes;
    ASSERT_TRUE(nettest::Pump([&] {
        m_peer.Drain();
        for (std::uint16_t s = 0; s < 4 && !synBytes; ++s)
            synBytes = m_peer.Take(kSyn, kNeedAck, s);
        return synBytes.has_value();
    }));
    EXPECT_EQ(synBytes->size(), 15u);
    std::optional<Wire> syn = Wire::Decode(*synBytes);
    ASSERT_TRUE(syn.has_value());
    EXPECT_EQ(syn->source, from);
    EXPECT_EQ(syn->destination, to);

    // The server's SYN answer gives the signature to sign with from now on.
    const std::uint32_t serverSignature = 0xA1B2C3D4;
    Wire synAck;
    synAck.source = to;
    synAck.destination = from;
    synAck.type = kSyn;
    synAck.flags = kAck;
    synAck.sequence = syn->sequence;
    synAck.connection = serverSignature;
    m_peer.SendTo(m_station.port(), synAck);

    // The CONNECT: signed with it, carrying the request and the signature the
    // station expects back from this server.
    const std::uint32_t expected = m_station.stream().ComputeSignature(PeerAddress());
    std::optional<Bytes> connectBytes;
    ASSERT_TRUE(nettest::Pump([&] { return (connectBytes = m_peer.Take(kConnect, kReliable | kNeedAck, 1)).has_value(); }));
    std::optional<Wire> connect = Wire::Decode(*connectBytes);
    ASSERT_TRUE(connect.has_value());
    EXPECT_EQ(connect->signature, serverSignature);
    EXPECT_EQ(connect->connection, expected);
    EXPECT_EQ(connect->payload, Text("req"));
    EXPECT_EQ(connect->session, endPoint->GetOwnSessionID());
    EXPECT_NE(connect->session, 0);

    // The server acknowledges with an answer of its own: the connect
    // completes with it, and the session id comes from it.
    Wire connectAck;
    connectAck.source = to;
    connectAck.destination = from;
    connectAck.type = kConnect;
    connectAck.flags = kAck;
    connectAck.session = 0x42;
    connectAck.signature = expected;
    connectAck.sequence = 1;
    connectAck.payload = Text("answer");
    m_peer.SendTo(m_station.port(), connectAck);
    ASSERT_TRUE(nettest::Pump([&] { return outcome.done.load(); }));
    EXPECT_EQ(outcome.code.load(), net::ResultCode::kSuccess);
    EXPECT_TRUE(endPoint->IsConnected());
    EXPECT_EQ(nettest::BufferBytes(*response), Text("answer"));
    EXPECT_EQ(endPoint->GetPeerSessionID(), 0x42);

    // Data from the station is signed and numbered as the layout says.
    net::Buffer* payload = nettest::MakeBuffer(Text("xyz"));
    ASSERT_TRUE(endPoint->SendData(payload, 1).IsSuccess());
    payload->ReleaseRef();
    std::optional<Bytes> dataBytes;
    ASSERT_TRUE(nettest::Pump([&] { return (dataBytes = m_peer.Take(kData, kReliable | kNeedAck, 2)).has_value(); }));
    std::optional<Wire> data = Wire::Decode(*dataBytes);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->signature, serverSignature);
    EXPECT_EQ(data->fragment, 0);
    EXPECT_EQ(data->payload, Text("xyz"));

    request->ReleaseRef();
    response->ReleaseRef();
}

}  // namespace
