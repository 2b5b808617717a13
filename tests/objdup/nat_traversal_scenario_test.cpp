// Two station processes, each behind its own home router on loopback, meet
// and exchange objects: a port-restricted router lets the other station in
// only once its own station has probed it, as the back end's relay asks it
// to; a joiner that was given a stale port finds the one that answers. With
// a real back end, both log in through their routers and the joiner's
// connection has the back end carry its probe request to the host, behind
// every mix of full-cone, port-restricted and symmetric routers.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "backend_process.h"
#include "nat_router.h"
#include "station_process.h"

namespace {

using objdup_test::NatRouter;
using objdup_test::OkValue;
using objdup_test::ParseHex;
using objdup_test::StationProcess;
using objdup_test::Words;

constexpr std::uint32_t kJoinerID = 0x101;
constexpr std::uint32_t kMasterID = 0x202;

bool eventually(const std::function<bool()>& condition, int timeoutMs = 15000)
{
    auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs))
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A loopback port that nothing listens on.
std::uint16_t closedPort()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string url(std::uint16_t port, std::uint32_t gxcid, const char* extra = "")
{
    return "prudp:/address=127.0.0.1;port=" + std::to_string(port) + extra + ";GXCID=" + std::to_string(gxcid);
}

std::unique_ptr<StationProcess> start(const std::string& name, std::uint32_t natID)
{
    auto station = std::make_unique<StationProcess>(
        name, std::vector<std::string>{"--timeout", "2000", "--nat-id", std::to_string(natID), "--connect-timeout",
                                       "3000", "--join-deadline", "10000"});
    EXPECT_TRUE(station->IsReady()) << name << " did not start: " << station->GetStartAnswer();
    return station;
}

struct Case {
    const char* name;
    NatRouter::Filtering joiner;
    NatRouter::Filtering master;
    bool relayed;    // the master was told to probe the joiner
    bool stalePort;  // the joiner was given a port that does not reach the master
    bool meets;
};

TEST(NatTraversal, StationsBehindHomeRoutersMeetWhereTraversalCanWork)
{
    const Case cases[] = {
        {"both port-restricted, the master told to probe", NatRouter::PortRestricted, NatRouter::PortRestricted,
         true, false, true},
        {"both port-restricted, no one told", NatRouter::PortRestricted, NatRouter::PortRestricted, false, false,
         false},
        {"both full-cone", NatRouter::FullCone, NatRouter::FullCone, false, false, true},
        {"the master full-cone", NatRouter::PortRestricted, NatRouter::FullCone, false, false, true},
        {"a stale port, the joiner full-cone, the master told to probe", NatRouter::FullCone,
         NatRouter::PortRestricted, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto master = start("M", kMasterID);
        auto joiner = start("J", kJoinerID);
        ASSERT_TRUE(master->IsReady() && joiner->IsReady());
        NatRouter masterRouter(master->GetPort(), c.master);
        NatRouter joinerRouter(joiner->GetPort(), c.joiner);
        ASSERT_TRUE(masterRouter.IsReady() && joinerRouter.IsReady());
        // Where each sees the other: through its own router, at the other
        // router's outside port.
        std::uint16_t masterSeenByJoiner = joinerRouter.InsidePortFor(masterRouter.GetOutsidePort());
        std::uint16_t joinerSeenByMaster = masterRouter.InsidePortFor(joinerRouter.GetOutsidePort());

        std::uint32_t masterHandle = ParseHex(OkValue(master->Command("create nat")));
        ASSERT_NE(masterHandle, 0u);
        if (c.relayed) {
            ASSERT_EQ(master->Command("probe " + url(joinerSeenByMaster, kJoinerID)), "ok");
        }
        std::uint16_t dialled = c.stalePort ? closedPort() : masterSeenByJoiner;
        std::string answer = joiner->Command("joinurl " + url(dialled, kMasterID, ";type=3"), 40000);
        if (!c.meets) {
            EXPECT_EQ(answer.rfind("error", 0), 0u) << answer;
            // The master's router kept the joiner out.
            EXPECT_GT(masterRouter.GetDropped(), 0u);
            continue;
        }
        std::uint32_t joinerHandle = ParseHex(OkValue(answer));
        ASSERT_NE(joinerHandle, 0u) << answer;

        // Objects go both ways, through both routers.
        std::vector<std::string> published = Words(master->Command("publish 1", 20000));
        ASSERT_EQ(published.size(), 2u);
        std::uint32_t fromMaster = ParseHex(published[1]);
        published = Words(joiner->Command("publish 1", 20000));
        ASSERT_EQ(published.size(), 2u);
        std::uint32_t fromJoiner = ParseHex(published[1]);
        EXPECT_TRUE(eventually([&] { return joiner->GetDump().Has(fromMaster); }));
        EXPECT_TRUE(eventually([&] { return master->GetDump().Has(fromJoiner); }));
        char object[16];
        std::snprintf(object, sizeof object, "%x", fromMaster);
        EXPECT_EQ(master->Command(std::string("update ") + object + " 77 moved"), "ok");
        EXPECT_TRUE(eventually([&] {
            std::vector<std::string> words = Words(joiner->Command(std::string("seen ") + object));
            return words.size() == 5 && words[3] == "77";
        }));
        EXPECT_TRUE(master->GetDump().Has(joinerHandle));
        EXPECT_GT(masterRouter.GetForwarded(), 0u);
        EXPECT_GT(joinerRouter.GetForwarded(), 0u);
        EXPECT_EQ(joiner->Command("leave"), "ok");
        EXPECT_EQ(master->Command("leave"), "ok");
    }
}

// A station program that logs in to the back end, without a fixed NAT id:
// the connection id the back end gives it is the one its probes carry.
std::unique_ptr<StationProcess> startPlayer(const std::string& name)
{
    auto station = std::make_unique<StationProcess>(
        name, std::vector<std::string>{"--timeout", "2000", "--connect-timeout", "3000", "--join-deadline", "15000"});
    EXPECT_TRUE(station->IsReady()) << name << " did not start: " << station->GetStartAnswer();
    return station;
}

std::string valueAfterOk(const std::string& answer)
{
    return answer.rfind("ok ", 0) == 0 ? answer.substr(3) : "";
}

// The port a URL names; 0 when none.
std::uint16_t portOf(const std::string& url)
{
    std::size_t at = url.find("port=");
    return at == std::string::npos ? 0 : static_cast<std::uint16_t>(std::strtoul(url.c_str() + at + 5, nullptr, 10));
}

struct RouterCase {
    const char* name;
    NatRouter::Filtering joiner;
    NatRouter::Filtering master;
    bool meets;
};

// Full-cone and port-restricted routers, on either side and on both: the
// joiner dials the host's address as the back end hands it out; where the
// host's router keeps the joiner out, the joiner's connection has the back
// end relay its probe request, and the host's probe opens the way. Behind a
// symmetric router facing a port-restricted one nothing can open it: the
// join fails with an error in its own time.
TEST(NatTraversal, TheBackEndCarriesTheJoinersProbeRequestToAHostBehindARouter)
{
    const RouterCase cases[] = {
        {"both port-restricted", NatRouter::PortRestricted, NatRouter::PortRestricted, true},
        {"the joiner port-restricted, the host full-cone", NatRouter::PortRestricted, NatRouter::FullCone, true},
        {"the joiner full-cone, the host port-restricted", NatRouter::FullCone, NatRouter::PortRestricted, true},
        {"both full-cone", NatRouter::FullCone, NatRouter::FullCone, true},
        {"the joiner symmetric, the host full-cone", NatRouter::Symmetric, NatRouter::FullCone, true},
        {"the joiner symmetric, the host port-restricted", NatRouter::Symmetric, NatRouter::PortRestricted, false},
    };
    char pattern[] = "/tmp/zept-relay-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir(pattern);
    {
        // Every case's two accounts come from this machine's one address.
        servicestest::BackEndProcess server((dir / "relay.db").string(), {"--accounts-per-address", "20"});
        ASSERT_TRUE(server.Start());
        const std::string auth = std::to_string(server.AuthPort());
        int index = 0;
        for (const RouterCase& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string hostName = "mona" + std::to_string(index);
            const std::string joinerName = "jody" + std::to_string(index++);
            auto master = startPlayer("M");
            auto joiner = startPlayer("J");
            ASSERT_TRUE(master->IsReady() && joiner->IsReady());
            NatRouter masterRouter(master->GetPort(), c.master);
            NatRouter joinerRouter(joiner->GetPort(), c.joiner);
            ASSERT_TRUE(masterRouter.IsReady() && joinerRouter.IsReady());

            // Accounts made straight away; logins through the routers, so
            // the back end sees each station where its router maps it.
            ASSERT_EQ(master->Command("account " + auth + " " + hostName + " pw", 40000), "ok");
            ASSERT_EQ(joiner->Command("account " + auth + " " + joinerName + " pw", 40000), "ok");
            const std::uint16_t masterGate = masterRouter.InsidePairFor(server.AuthPort());
            const std::uint16_t joinerGate = joinerRouter.InsidePairFor(server.AuthPort());
            ASSERT_NE(masterGate, 0u);
            ASSERT_NE(joinerGate, 0u);
            // Peers are probed by their connection id once the back end
            // relays for this station, not before.
            EXPECT_EQ(joiner->Command("natcid"), "ok 0");
            const std::string masterPID =
                valueAfterOk(master->Command("login " + std::to_string(masterGate) + " " + hostName + " pw", 40000));
            ASSERT_FALSE(masterPID.empty());
            ASSERT_FALSE(
                valueAfterOk(joiner->Command("login " + std::to_string(joinerGate) + " " + joinerName + " pw", 40000))
                    .empty());
            EXPECT_EQ(joiner->Command("natcid"), "ok 1");

            // The master's session and its match; the joiner takes part in
            // it and finds its station as the back end hands it out (to the
            // gathering's peers only).
            ASSERT_NE(ParseHex(OkValue(master->Command("create nat"))), 0u);
            const std::string gathering = valueAfterOk(master->Command("host"));
            ASSERT_FALSE(gathering.empty());
            EXPECT_EQ(joiner->Command("lookup " + masterPID), "error lookup") << "an address for a stranger";
            ASSERT_EQ(joiner->Command("takepart " + gathering), "ok");
            const std::string hostURL = valueAfterOk(joiner->Command("lookup " + masterPID));
            const std::uint16_t hostPort = portOf(hostURL);
            ASSERT_NE(hostPort, 0u) << hostURL;
            if (c.master != NatRouter::Symmetric) {
                ASSERT_EQ(hostPort, masterRouter.GetOutsidePort()) << hostURL;
            }

            // Each station reaches the other's outside through its own router.
            ASSERT_EQ(joiner->Command("route " + std::to_string(hostPort) + " " +
                                      std::to_string(joinerRouter.InsidePortFor(hostPort))),
                      "ok");
            ASSERT_EQ(master->Command("route " + std::to_string(joinerRouter.GetOutsidePort()) + " " +
                                      std::to_string(masterRouter.InsidePortFor(joinerRouter.GetOutsidePort()))),
                      "ok");

            // Nobody tells the master to probe: the joiner's connection asks
            // the back end, which relays the request.
            std::string answer = joiner->Command("joinurl " + hostURL, 40000);
            if (!c.meets) {
                EXPECT_EQ(answer.rfind("error", 0), 0u) << answer;
                EXPECT_GT(masterRouter.GetDropped(), 0u);
                EXPECT_EQ(master->Command("leave"), "ok");
                continue;
            }
            std::uint32_t joinerHandle = ParseHex(OkValue(answer));
            ASSERT_NE(joinerHandle, 0u) << answer << " " << hostURL << " dropped " << masterRouter.GetDropped()
                                        << "/" << joinerRouter.GetDropped();
            // A full-cone host lets the joiner in at once; a port-restricted
            // one kept it out until the relayed request made the host probe.
            if (c.master == NatRouter::FullCone)
                EXPECT_EQ(masterRouter.GetDropped(), 0u);
            else
                EXPECT_GT(masterRouter.GetDropped(), 0u);
            std::vector<std::string> published = Words(master->Command("publish 1", 20000));
            ASSERT_EQ(published.size(), 2u);
            std::uint32_t fromMaster = ParseHex(published[1]);
            published = Words(joiner->Command("publish 1", 20000));
            ASSERT_EQ(published.size(), 2u);
            std::uint32_t fromJoiner = ParseHex(published[1]);
            EXPECT_TRUE(eventually([&] { return joiner->GetDump().Has(fromMaster); }));
            EXPECT_TRUE(eventually([&] { return master->GetDump().Has(fromJoiner); }));
            EXPECT_TRUE(master->GetDump().Has(joinerHandle));
            EXPECT_GT(masterRouter.GetForwarded(), 0u);
            EXPECT_GT(joinerRouter.GetForwarded(), 0u);
            EXPECT_EQ(joiner->Command("leave"), "ok");
            EXPECT_EQ(master->Command("leave"), "ok");
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
