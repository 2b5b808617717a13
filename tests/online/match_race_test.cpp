// Two racers against zept-backend, each its own process (online_racer: the
// game's online code with the race harness's strip in place of the level and
// the menus), each in a game directory of its own on its own UDP port: both
// log in, one hosts, the other finds the match with the browser's search and
// quick-joins it, they race, and each reports one final result with the
// right winner, which the class's leaderboard then shows; with emulated loss
// and latency; and with one racer killed in the race, the other sees its
// opponent stop and goes back to the lobby.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backend_process.h"
#include "player.h"
#include "racer_process.h"
#include "support/temp_dir.h"

namespace {

class MatchRace : public ::testing::Test {
protected:
    TempDir dir{true};
    servicestest::BackEndProcess server{dir.file("backend.db")};

    void SetUp() override { ASSERT_TRUE(server.Start()); }

    // A racer in a game directory of its own, on a port of its own.
    std::unique_ptr<onlinetest::RacerProcess> racer(const std::string& name, std::vector<std::string> options)
    {
        const std::string home = dir.file(name);
        std::vector<std::string> all = {"--backend", std::to_string(server.AuthPort()), "--user", name,
                                        "--local-port", std::to_string(onlinetest::FreeUdpPort())};
        all.insert(all.end(), options.begin(), options.end());
        return std::make_unique<onlinetest::RacerProcess>(home, all);
    }

    void killOneSide(bool killHost, bool afterGreen);

    // A race between a host and a slower challenger, with each side's
    // options added; both get their one final result, the host the win.
    void raceToTheEnd(const std::vector<std::string>& both)
    {
        std::vector<std::string> hostOptions = {"--role", "host", "--host-again"};
        std::vector<std::string> joinOptions = {"--role", "join", "--driver", "2", "--overdrive", "40"};
        hostOptions.insert(hostOptions.end(), both.begin(), both.end());
        joinOptions.insert(joinOptions.end(), both.begin(), both.end());
        auto host = racer("hal", hostOptions);
        ASSERT_TRUE(host->WaitFor("@ hosted", 60)) << host->Tail();
        auto challenger = racer("cid", joinOptions);
        const int hostExit = host->WaitForExit(240);
        const int challengerExit = challenger->WaitForExit(60);
        ASSERT_EQ(hostExit, 0) << host->Tail();
        ASSERT_EQ(challengerExit, 0) << challenger->Tail();

        EXPECT_TRUE(challenger->Has("@ found evening run by hal"));
        EXPECT_TRUE(challenger->Has("@ racing opponent 0")) << "the host's car comes with its match";
        EXPECT_TRUE(host->Has("@ racing opponent 2")) << "the challenger's car comes with its arrival";
        // One initial and one final report each, of both racers.
        for (onlinetest::RacerProcess* r : {host.get(), challenger.get()}) {
            EXPECT_EQ(r->Count("reporting Initial Stats"), 2) << r->Tail();
            EXPECT_EQ(r->Count("reporting Final Stats"), 2) << r->Tail();
            EXPECT_TRUE(r->Has("@ left"));
            EXPECT_TRUE(r->Has("@ lobby 0x42")) << "back in the lobby, still connected";
        }
        EXPECT_TRUE(host->Has("@ final win=1 loss=0 tie=0")) << host->Tail();
        EXPECT_TRUE(challenger->Has("@ final win=0 loss=1 tie=0")) << challenger->Tail();
        // Each saw the other's run end as it ended there.
        int hostOwn = 0, hostOther = 0, hostOtherPhase = 0, challengerOwn = 0, challengerOther = 0;
        int ignored = 0;
        ASSERT_EQ(std::sscanf(host->Line("@ slip").c_str(), "@ slip own phase %d et %d rt %d opponent phase %d et %d",
                              &ignored, &hostOwn, &ignored, &hostOtherPhase, &hostOther),
                  5);
        ASSERT_EQ(std::sscanf(challenger->Line("@ slip").c_str(),
                              "@ slip own phase %d et %d rt %d opponent phase %d et %d", &ignored, &challengerOwn,
                              &ignored, &ignored, &challengerOther),
                  5);
        EXPECT_EQ(hostOtherPhase, 12) << "the challenger finished, it was not disqualified";
        EXPECT_EQ(hostOther, challengerOwn);
        EXPECT_EQ(challengerOther, hostOwn);
        EXPECT_LT(hostOwn, challengerOwn);
        // Host, race, leave, host again.
        EXPECT_TRUE(host->Has("@ hosted again")) << host->Tail();
        expectOnTheLeaderboard(*host, *challenger);
    }

    // Both reports reached the class's leaderboard: the host first with the
    // win, the challenger with the loss, as a third player reads it.
    void expectOnTheLeaderboard(onlinetest::RacerProcess& host, onlinetest::RacerProcess& challenger)
    {
        unsigned ranking = 0, hostPid = 0, otherRanking = 0, challengerPid = 0;
        ASSERT_EQ(std::sscanf(host.Line("@ ranking").c_str(), "@ ranking %u pid %u", &ranking, &hostPid), 2);
        ASSERT_EQ(std::sscanf(challenger.Line("@ ranking").c_str(), "@ ranking %u pid %u", &otherRanking,
                              &challengerPid),
                  2);
        ASSERT_NE(ranking, 0u);
        ASSERT_EQ(otherRanking, ranking) << "one class, one ranking";
        servicestest::NetworkFixture network;
        ASSERT_TRUE(servicestest::Player::CreateAccount(server.AuthPort(), "reader", "reader-pw").Succeeded());
        servicestest::Player reader(server.AuthPort());
        ASSERT_EQ(reader.Login("reader", "reader-pw"), 0x00010001u);
        ASSERT_TRUE(reader.ConnectServices());
        std::vector<net::IdTwoTextRecord> names;
        std::vector<net::StatsRecord> stats;
        auto* board = new servicestest::LeaderboardProtocol;
        ASSERT_TRUE(reader.matchMaking->RegisterProtocolWithID(board, 102));
        auto* call = new net::ProtocolCallContext;
        const bool fetched = board->Fetch(call, ranking, &names, &stats) && servicestest::WaitCall(*call).Succeeded();
        call->ReleaseRef();
        reader.matchMaking->UnregisterProtocol(board);
        board->ReleaseRef();
        ASSERT_TRUE(fetched);
        ASSERT_EQ(stats.size(), 2u);
        EXPECT_EQ(stats[0].pid, hostPid);
        EXPECT_EQ(stats[0].values[0], 1u) << "the host's win";
        EXPECT_EQ(stats[1].pid, challengerPid);
        EXPECT_EQ(stats[1].values[1], 1u) << "the challenger's loss";
    }
};

TEST_F(MatchRace, HostAndChallengerRaceToOneResultEach)
{
    raceToTheEnd({});
}

TEST_F(MatchRace, TheRaceEndsAlikeUnderLossAndLatency)
{
    // Each side delays what it sends by 75 ms (150 ms round trip) and loses
    // one datagram in twenty.
    raceToTheEnd({"--latency", "75", "--loss", "0.05"});
}

// One side killed after the green: the other sees its opponent stop short of
// the finish, takes the win, leaves and is back in the lobby. Killed before
// the green, while the cars stage: no race is run alone, nothing reported,
// the other back in the lobby at once.
void MatchRace::killOneSide(bool killHost, bool afterGreen)
{
    auto host = racer("hal", {"--role", "host"});
    ASSERT_TRUE(host->WaitFor("@ hosted", 60)) << host->Tail();
    auto challenger = racer("cid", {"--role", "join", "--driver", "2"});
    onlinetest::RacerProcess* killed = killHost ? host.get() : challenger.get();
    onlinetest::RacerProcess* survivor = killHost ? challenger.get() : host.get();
    // The run goes on while its own car is launched (phase 11); the cars
    // stage at frame 600.
    ASSERT_TRUE(killed->WaitFor(afterGreen ? " own 11 opponent" : "@ frame 600", 120)) << killed->Tail();
    killed->Kill();
    ASSERT_EQ(survivor->WaitForExit(180), 0) << survivor->Tail();
    int ownPhase = 0;
    int phase = 0;
    int ignored = 0;
    ASSERT_EQ(std::sscanf(survivor->Line("@ slip").c_str(), "@ slip own phase %d et %d rt %d opponent phase %d",
                          &ownPhase, &ignored, &ignored, &phase),
              4);
    EXPECT_EQ(phase, 13);
    if (afterGreen) {
        EXPECT_TRUE(survivor->Has("@ final win=1 loss=0 tie=0")) << survivor->Tail();
        EXPECT_EQ(survivor->Count("reporting Final Stats"), 2);
    } else {
        EXPECT_LT(ownPhase, 11) << "no run";
        EXPECT_EQ(survivor->Count("reporting Final Stats"), 0);
    }
    EXPECT_TRUE(survivor->Has("@ left"));
    EXPECT_TRUE(survivor->Has("@ lobby 0x42"));
}

TEST_F(MatchRace, AKilledChallengerStopsAndTheHostGoesBackToTheLobby)
{
    killOneSide(false, true);
}

TEST_F(MatchRace, AHostKilledBeforeTheGreenLeavesTheChallengerUnracedBackInTheLobby)
{
    killOneSide(true, false);
}

}  // namespace
