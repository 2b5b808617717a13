// The back end's relay of probe requests on loopback: two stations behind
// NAT devices that drop what their station did not ask for cannot reach each
// other until one asks the back end (protocol 3) to have the other probe it;
// then datagrams pass both ways. Hostile relay requests reach nobody they
// should not, and cannot aim a station's probes at a third party.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backend_process.h"
#include "net/objdup/protocol/request_broker.h"
#include "net/services/clients/authentication_client.h"
#include "net/services/clients/service_client.h"
#include "net/services/clients/service_protocol.h"
#include "net/services/common/codes.h"
#include "net/services/matchmaking/match_making_client.h"
#include "player.h"
#include "support/temp_dir.h"

namespace servicestest {
namespace {

namespace code = net::BackEndCode;

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int boundSocket(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = loopback(port);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

std::uint16_t portOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A port-restricted NAT device on loopback. The station behind it reaches
// the back end through two inside ports (the authentication port and the
// next); everything leaves by one public port, and from outside only the
// back end and the ports the station sent to get in. The station's own
// datagrams to peers are SendOut; what peers' datagrams got in, Delivered.
class SimulatedNat {
public:
    SimulatedNat(std::uint16_t authPort, std::uint16_t securePort) : m_backEnd{authPort, securePort}
    {
        for (int attempt = 0; attempt < 64 && m_inside[1] < 0; ++attempt) {
            if (m_inside[0] >= 0)
                ::close(m_inside[0]);
            m_inside[0] = boundSocket(0);
            m_inside[1] = m_inside[0] >= 0 ? boundSocket(static_cast<std::uint16_t>(portOf(m_inside[0]) + 1)) : -1;
        }
        m_public = boundSocket(0);
        m_thread = std::thread([this] { Run(); });
    }
    ~SimulatedNat()
    {
        m_bStop = true;
        m_thread.join();
        for (int fd : {m_inside[0], m_inside[1], m_public})
            if (fd >= 0)
                ::close(fd);
    }
    bool IsReady() const { return m_inside[1] >= 0 && m_public >= 0; }
    std::uint16_t InsidePort() const { return portOf(m_inside[0]); }
    std::uint16_t PublicPort() const { return portOf(m_public); }

    void SendOut(std::uint16_t port, const std::string& payload)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_allowed.insert(port);
        }
        sockaddr_in to = loopback(port);
        ::sendto(m_public, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // Waits until that many peers' datagrams got in (or were dropped).
    std::vector<std::string> WaitDelivered(std::size_t count) { return Wait(m_delivered, count); }
    std::vector<std::string> WaitDropped(std::size_t count) { return Wait(m_dropped, count); }

private:
    std::vector<std::string> Wait(const std::vector<std::string>& list, std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return list.size() >= count; });
        return list;
    }

    void Run()
    {
        pollfd fds[3] = {{m_inside[0], POLLIN, 0}, {m_inside[1], POLLIN, 0}, {m_public, POLLIN, 0}};
        char data[2048];
        while (!m_bStop) {
            if (::poll(fds, 3, 20) <= 0)
                continue;
            for (int i = 0; i < 3; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                sockaddr_in from{};
                socklen_t length = sizeof from;
                ssize_t n = ::recvfrom(fds[i].fd, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (n < 0)
                    continue;
                if (i < 2) {
                    m_station = from;
                    sockaddr_in to = loopback(m_backEnd[i]);
                    ::sendto(m_public, data, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                    continue;
                }
                std::uint16_t port = ntohs(from.sin_port);
                if (port == m_backEnd[0] || port == m_backEnd[1]) {
                    ::sendto(m_inside[port == m_backEnd[0] ? 0 : 1], data, n, 0,
                             reinterpret_cast<sockaddr*>(&m_station), sizeof m_station);
                    continue;
                }
                std::lock_guard<std::mutex> lock(m_lock);
                (m_allowed.count(port) ? m_delivered : m_dropped).push_back(std::string(data, n));
                m_changed.notify_all();
            }
        }
    }

    std::uint16_t m_backEnd[2];
    int m_inside[2] = {-1, -1};
    int m_public = -1;
    sockaddr_in m_station{};
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<std::uint16_t> m_allowed;
    std::vector<std::string> m_delivered, m_dropped;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// The station's side of the relay protocol, as small as a test needs: it
// takes the back end's probe requests (3/2) and sends its own (3/1, 3/3).
class ProbeRequests : public net::ServerProtocol {
public:
    ProbeRequests() { SetProtocolID(3); }
    void DispatchCall(net::Message& request, net::Message& result, bool& responseWanted, net::EndPoint*) override
    {
        std::uint32_t method = ExtractMethodID(request);
        net::StationURL url(nullptr);
        if (method != 2 || !request.ExtractStationURL(&url)) {
            SetCallOutcome(net::Result(code::kUnknownMethod));
            responseWanted = false;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_urls.push_back(url.GetText());
        }
        m_changed.notify_all();
        responseWanted = AddMethodID(result, net::ServiceProtocol::kResponseBit | method);
    }
    std::vector<std::string> Wait(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return m_urls.size() >= count; });
        return m_urls;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_urls;
};

class RelayCalls : public net::ServiceProtocol {
public:
    RelayCalls() : net::ServiceProtocol(3) {}
    bool DecodeResponse(std::uint32_t method, net::ResponseReader&) override { return method >= 1 && method <= 3; }
};

class RelayStation : public net::ServiceClient {
public:
    RelayStation() : net::ServiceClient(KindConnectivityTester), m_pRequests(new ProbeRequests), m_pCalls(new RelayCalls)
    {
    }
    ~RelayStation() override
    {
        UnregisterAllProtocols();
        m_pRequests->ReleaseRef();
        m_pCalls->ReleaseRef();
    }
    bool RegisterProtocols() override { return RegisterProtocol(m_pCalls) && RegisterProtocol(m_pRequests); }

    // The outcome code of 3/1 (no own URL) or 3/3.
    std::uint32_t Ask(const net::StationURLList& targets, const char* ownURL = nullptr)
    {
        auto* call = new net::ProtocolCallContext;
        std::uint32_t result = 0;
        if (m_pCalls->Call(call, ownURL ? 3 : 1, [&](net::Message& m) {
                return m.AppendURLList(targets) && (!ownURL || m.AppendStationURL(net::StationURL(ownURL)));
            }))
            result = WaitCall(*call).code;
        call->ReleaseRef();
        return result;
    }
    ProbeRequests& Requests() { return *m_pRequests; }

private:
    ProbeRequests* m_pRequests;
    RelayCalls* m_pCalls;
};

std::string param(const std::string& url, const char* key)
{
    net::StationURL parsed(url.c_str());
    char value[net::StationURL::kValueSize] = {};
    return parsed.GetParamValue(key, value, sizeof value).IsSuccess() ? value : "";
}

class BackEndRelay : public ::testing::Test {
protected:
    BackEndRelay() : m_server(m_dir.file("relay.db")) {}
    void SetUp() override { ASSERT_TRUE(m_server.Start()); }

    // A logged-in player through the port given, with the relay bound.
    struct Station {
        std::unique_ptr<Player> player;
        RelayStation relay;
    };
    std::unique_ptr<Station> Log(const std::string& name, std::uint16_t port)
    {
        EXPECT_TRUE(Player::CreateAccount(m_server.AuthPort(), name, "pw").Succeeded());
        auto station = std::make_unique<Station>();
        station->player = std::make_unique<Player>(port);
        EXPECT_EQ(station->player->Login(name, "pw"), code::kSuccess);
        EXPECT_TRUE(station->player->ConnectServices());
        EXPECT_TRUE(station->relay.Bind(station->player->credentials));
        return station;
    }
    // The station's URLs as another player may look them up (11/3).
    net::StationURLList LookUp(Station& asker, Station& other)
    {
        auto* call = new net::ProtocolCallContext;
        bool found = false;
        net::StationURLList urls;
        if (asker.player->services.GetSecureConnectionClient()->CallPlayerURLs(call, other.player->PID(), &found, &urls))
            WaitCall(*call);
        call->ReleaseRef();
        return found ? urls : net::StationURLList();
    }
    std::uint32_t Call([[maybe_unused]] Station& station, const std::function<bool(net::ProtocolCallContext*)>& start)
    {
        auto* call = new net::ProtocolCallContext;
        std::uint32_t result = 0;
        if (start(call))
            result = WaitCall(*call).code;
        call->ReleaseRef();
        return result;
    }
    // A match the player hosts (and takes part in); its id.
    std::uint32_t Host(Station& host)
    {
        MatchGathering match;
        match.SetDescription(net::String("relay"));
        match.m_uiMinParticipants = match.m_uiMaxParticipants = 2;
        match.SetParticipationPolicy(8, 0);
        EXPECT_EQ(Call(host, [&](auto* c) { return host.player->matchMaking->CallRegisterGathering(c, &match); }), code::kSuccess);
        EXPECT_EQ(Call(host, [&](auto* c) { return host.player->matchMaking->CallParticipate(c, match.m_idMyself, ""); }),
                  code::kSuccess);
        return match.m_idMyself;
    }

    TempDir m_dir;
    NetworkFixture m_network;
    BackEndProcess m_server;
};

TEST_F(BackEndRelay, TwoStationsBehindNATDevicesReachEachOtherThroughTheRelay)
{
    ASSERT_TRUE(net::MatchMakingClient::RegisterGatheringPrototype(new MatchGathering));
    SimulatedNat natA(m_server.AuthPort(), m_server.SecurePort()), natB(m_server.AuthPort(), m_server.SecurePort());
    ASSERT_TRUE(natA.IsReady() && natB.IsReady());
    auto ann = Log("ann", natA.InsidePort());
    auto ben = Log("ben", natB.InsidePort());

    // Ben finds Ann's match: the back end gives him her station as it sees
    // it, behind her NAT device.
    std::uint32_t match = Host(*ann);
    net::StationURLList annURLs = LookUp(*ben, *ann);
    ASSERT_FALSE(annURLs.empty());
    EXPECT_EQ(annURLs.front().GetPortNumber(), natA.PublicPort());

    // Straight there, his datagram is dropped: Ann never sent to him.
    natB.SendOut(natA.PublicPort(), "ben 1");
    EXPECT_EQ(natA.WaitDropped(1), std::vector<std::string>{"ben 1"});

    // He takes part and asks the back end to have her probe him.
    ASSERT_EQ(Call(*ben, [&](auto* c) { return ben->player->matchMaking->CallParticipate(c, match, ""); }),
              code::kSuccess);
    EXPECT_EQ(ben->relay.Ask(annURLs), code::kSuccess);
    std::vector<std::string> asked = ann->relay.Requests().Wait(1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(net::StationURL(asked[0].c_str()).GetPortNumber(), natB.PublicPort()) << asked[0];
    EXPECT_EQ(param(asked[0], "PID"), std::to_string(ben->player->PID()));

    // Her probe opens her device to him and gets through his, which he
    // opened with his first try; now his get through too.
    natA.SendOut(net::StationURL(asked[0].c_str()).GetPortNumber(), "ann 1");
    EXPECT_EQ(natB.WaitDelivered(1), std::vector<std::string>{"ann 1"});
    natB.SendOut(natA.PublicPort(), "ben 2");
    EXPECT_EQ(natA.WaitDelivered(1), std::vector<std::string>{"ben 2"});
    EXPECT_EQ(natA.WaitDropped(1).size(), 1u);
}

TEST_F(BackEndRelay, HostileRelayRequestsReachNobodyTheyShouldNot)
{
    ASSERT_TRUE(net::MatchMakingClient::RegisterGatheringPrototype(new MatchGathering));
    auto ann = Log("ann", m_server.AuthPort());
    auto ben = Log("ben", m_server.AuthPort());
    auto eve = Log("eve", m_server.AuthPort());
    std::uint32_t match = Host(*ann);
    ASSERT_EQ(Call(*ben, [&](auto* c) { return ben->player->matchMaking->CallParticipate(c, match, ""); }),
              code::kSuccess);
    net::StationURLList annURLs = LookUp(*ben, *ann);
    ASSERT_FALSE(annURLs.empty());
    const std::string gxcid = param(annURLs.front().GetText(), "GXCID");
    const std::string eveByPID = "udp:/address=127.0.0.1;port=9;PID=" + std::to_string(eve->player->PID());
    const std::string annByPID = "udp:/address=127.0.0.1;port=9;PID=" + std::to_string(ann->player->PID());

    struct Case {
        const char* what;
        std::vector<std::string> targets;
        std::string own;
        std::uint32_t answer;
        // What Ann is asked to probe, when she is.
        std::string address, port, pid;
    };
    const std::string benPID = std::to_string(ben->player->PID());
    std::vector<std::string> many(17, annByPID);
    const Case cases[] = {
        {"a stranger, who shares no match with him", {eveByPID}, "", code::kAccessDenied},
        {"a station nobody has", {"udp:/address=127.0.0.1;port=9;GXCID=999999"}, "", code::kAccessDenied},
        {"himself", {LookUp(*ben, *ben).front().GetText()}, "", code::kAccessDenied},
        {"more stations than a request may name", many, "", code::kInvalidParameters},
        {"his peer and a stranger: only the peer", {eveByPID, annURLs.front().GetText()}, "", code::kSuccess,
         "127.0.0.1", "", benPID},
        {"a third party's address as his own", {annByPID}, "udp:/address=10.1.2.3;port=4000", code::kSuccess,
         "127.0.0.1", "4000", benPID},
        {"posing as the stranger", {"udp:/address=127.0.0.1;port=9;GXCID=" + gxcid},
         "udp:/address=127.0.0.1;port=4001;PID=" + std::to_string(eve->player->PID()) + ";GXCID=1",
         code::kSuccess, "127.0.0.1", "4001", benPID},
    };
    std::size_t expected = 0;
    for (const Case& c : cases) {
        net::StationURLList targets;
        for (const std::string& t : c.targets)
            targets.push_back(net::StationURL(t.c_str()));
        EXPECT_EQ(ben->relay.Ask(targets, c.own.empty() ? nullptr : c.own.c_str()), c.answer) << c.what;
        if (c.answer != code::kSuccess)
            continue;
        std::vector<std::string> asked = ann->relay.Requests().Wait(++expected);
        ASSERT_EQ(asked.size(), expected) << c.what;
        EXPECT_EQ(param(asked.back(), "address"), c.address) << c.what;
        if (!c.port.empty())
            EXPECT_EQ(param(asked.back(), "port"), c.port) << c.what;
        EXPECT_EQ(param(asked.back(), "PID"), c.pid) << c.what;
        EXPECT_NE(param(asked.back(), "GXCID"), "1") << c.what;
    }
    // The guest is nobody's peer.
    Station guest;
    guest.player = std::make_unique<Player>(m_server.AuthPort());
    ASSERT_EQ(guest.player->Login("guest", kGuestPassword), code::kSuccess);
    ASSERT_TRUE(guest.relay.Bind(guest.player->credentials));
    EXPECT_EQ(guest.relay.Ask({net::StationURL(annByPID.c_str())}), code::kAccessDenied);

    // Eve was never asked: Ben joining her match now tells her, on the same
    // connection, after anything sent to her before.
    std::uint32_t eveMatch = Host(*eve);
    ASSERT_EQ(Call(*ben, [&](auto* c) { return ben->player->matchMaking->CallParticipate(c, eveMatch, ""); }),
              code::kSuccess);
    EventRecord joined;
    ASSERT_TRUE(eve->player->events.WaitFor(3, 1, &joined));
    EXPECT_TRUE(eve->relay.Requests().Wait(0).empty());
    EXPECT_EQ(ann->relay.Requests().Wait(0).size(), expected);
}

}  // namespace
}  // namespace servicestest
