// Race reports and ratings against zept-backend on loopback, as the game
// sends them: a final report sent again until it has an answer, a back end
// killed between the launch and the reports and started again on the same
// file, a racer whose game went before its final report, a tie on the
// leaderboard; a main account racing ten fresh second accounts of its own,
// and a car that never moved.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend_process.h"
#include "net/services/common/codes.h"
#include "player.h"
#include "support/temp_dir.h"

namespace servicestest {
namespace {

using net::BackEndCode::kAccessDenied;
using net::BackEndCode::kSuccess;

constexpr int kLeaveGraceSeconds = 3;
constexpr int kDaySeconds = 24 * 3600;

std::uint32_t runBits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// A final record as the game makes it: win, loss or tie ('W', 'L', 'T'),
// reaction 0.4 s, 1.9 s down the strip; 'O' a car that never moved (out, no
// time, no speed: the record of the race's start), 'C' one that crashed
// 1.2 s down the strip; 'P' the provisional record of the race's start.
net::StatsRecord runRecord(std::uint32_t pid, char result)
{
    if (result == 'P' || result == 'O')
        return {pid, 1, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}};
    if (result == 'C')
        return {pid, 1, {0, 0, 0, runBits(0.4f), runBits(1.2f), 0, runBits(150.0f), 1, 1, 0}};
    return {pid, 1,
            {result == 'W' ? 1u : 0u, result == 'L' ? 1u : 0u, result == 'T' ? 1u : 0u, runBits(0.4f),
             runBits(1.9f), 0, runBits(300.0f), 0, 0, 0}};
}
constexpr float kRunSeconds = 0.4f + 1.9f;

class BackEndRaces : public ::testing::Test {
protected:
    BackEndRaces() : m_server(m_dir.file("races.db"), Options(0)) {}
    // Accounts from one address, more than an hour's four; a short grace.
    static std::vector<std::string> Options(int days)
    {
        return {"--accounts-per-address", "100", "--leave-grace", std::to_string(kLeaveGraceSeconds), "--clock-offset",
                std::to_string(days * kDaySeconds)};
    }
    void SetUp() override
    {
        net::BackEndServices::SetAccessKey(kAccessKey);
        ASSERT_TRUE(m_server.Start());
    }
    void TearDown() override
    {
        for (auto& [player, call] : m_vAbandoned) {
            WaitCall(*call);
            call->ReleaseRef();
        }
        m_vAbandoned.clear();
    }

    std::uint16_t Port() const { return m_server.AuthPort(); }

    // Accounts made, then the server started again with its clock the days
    // ahead (a race against an account less than a day old moves no
    // rating).
    void MakeAccounts(const std::vector<std::string>& names, int days)
    {
        for (const std::string& name : names)
            ASSERT_TRUE(Player::CreateAccount(Port(), name, name + "-pw").Succeeded()) << name;
        Restart(days);
    }
    // The same file, the clock the days ahead; players log in again.
    void Restart(int days, bool kill = false)
    {
        if (kill)
            m_server.Kill();
        else
            ASSERT_EQ(m_server.Stop(), 0);
        m_server.SetOptions(Options(days));
        ASSERT_TRUE(m_server.Start());
    }
    std::unique_ptr<Player> SignIn(const std::string& name)
    {
        auto player = std::make_unique<Player>(Port());
        EXPECT_EQ(player->Login(name, name + "-pw"), kSuccess) << name;
        EXPECT_TRUE(player->ConnectServices()) << name;
        return player;
    }

    // A player of a back end that was killed: its logout waits out the dead
    // connections while the test goes on.
    void Abandon(std::unique_ptr<Player> player)
    {
        player->UnbindServices();
        auto* call = new net::ProtocolCallContext;
        const bool started = player->services.Logout(call, player->credentials);
        player->credentials = nullptr;
        if (started)
            m_vAbandoned.emplace_back(std::move(player), call);
        else
            call->ReleaseRef();
    }

    template <class F>
    CallOutcome Call(F start)
    {
        auto* call = new net::ProtocolCallContext;
        CallOutcome outcome;
        if (start(call))
            outcome = WaitCall(*call);
        call->ReleaseRef();
        return outcome;
    }

    std::uint32_t Ranking(Player& player)
    {
        if (m_uiRanking)
            return m_uiRanking;
        net::TypedRecordList found;
        net::ResultRange range;
        EXPECT_TRUE(Call([&](auto* c) {
                        return player.matchMaking->CallFindGatherings(c, "WHERE type='Ranking' AND description='TF'", range,
                                                                      &found);
                    }).Succeeded());
        EXPECT_EQ(found.Size(), 1u);
        m_uiRanking = found.Size() ? static_cast<net::Gathering*>(found.At(0))->m_idMyself : 0;
        return m_uiRanking;
    }

    // A match of the host's on the ranking, launched as the game launches
    // it, then joined; its id. The join's answer is the start of the race.
    std::uint32_t Launch(Player& host, Player& joiner)
    {
        net::Gathering match;
        match.m_uiMaxParticipants = 2;
        const std::uint32_t ranking = Ranking(host);
        EXPECT_TRUE(Call([&](auto* c) { return host.matchMaking->CallRegisterGathering(c, &match); }).Succeeded());
        const std::uint32_t id = match.m_idMyself;
        EXPECT_TRUE(Call([&](auto* c) { return host.competition->CallRankGathering(c, ranking, id); }).Succeeded());
        EXPECT_TRUE(Call([&](auto* c) { return host.matchMaking->CallParticipate(c, id, ""); }).Succeeded());
        EXPECT_TRUE(Call([&](auto* c) { return host.matchMaking->CallLaunchSession(c, id, ""); }).Succeeded());
        EXPECT_TRUE(Call([&](auto* c) { return joiner.matchMaking->CallParticipate(c, id, "1"); }).Succeeded());
        m_joined = std::chrono::steady_clock::now();
        return id;
    }

    CallOutcome Report(Player& reporter, std::uint32_t id, const std::vector<net::StatsRecord>& records)
    {
        return Call([&](auto* c) { return reporter.matchMaking->CallReportStats(c, id, records); });
    }

    // What the leaderboards sum of the race, from the file: "pid wins losses
    // ties disqualifications;" for each racer booked.
    std::string Booked(std::uint32_t id)
    {
        std::string rows;
        sqlite3* db = nullptr;
        sqlite3_stmt* s = nullptr;
        sqlite3_open_v2(m_server.Database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(db,
                           ("SELECT subject, v0, v1, v2, v7 FROM reports WHERE gathering = " + std::to_string(id) +
                            " ORDER BY subject")
                               .c_str(),
                           -1, &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            for (int i = 0; i < 5; ++i)
                rows += std::to_string(sqlite3_column_int64(s, i)) + (i < 4 ? " " : ";");
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        return rows;
    }

    // The ranking's leaderboard as the game reads it (102/2), which books
    // what is due first: "wins losses ties disqualifications rating" by pid.
    std::map<std::uint32_t, std::vector<std::int64_t>> Board(Player& reader)
    {
        const std::uint32_t ranking = Ranking(reader);
        auto* protocol = new LeaderboardProtocol;
        EXPECT_TRUE(reader.matchMaking->RegisterProtocolWithID(protocol, 102));
        std::vector<net::IdTwoTextRecord> names;
        std::vector<net::StatsRecord> stats;
        EXPECT_TRUE(Call([&](auto* c) { return protocol->Fetch(c, ranking, &names, &stats); }).Succeeded());
        reader.matchMaking->UnregisterProtocol(protocol);
        protocol->ReleaseRef();
        std::map<std::uint32_t, std::vector<std::int64_t>> board;
        for (const net::StatsRecord& row : stats)
            if (row.values.size() == 10)
                board[row.pid] = {row.values[0], row.values[1], row.values[2], row.values[7],
                                  static_cast<std::int32_t>(row.values[9])};
        return board;
    }

    TempDir m_dir;
    NetworkFixture m_network;
    BackEndProcess m_server;
    std::uint32_t m_uiRanking = 0;
    std::chrono::steady_clock::time_point m_joined;
    std::vector<std::pair<std::unique_ptr<Player>, net::ProtocolCallContext*>> m_vAbandoned;
};

using BackEndReports = BackEndRaces;
using BackEndRatings = BackEndRaces;

// The game sends its final report until it has an answer: the same report
// again, before or after the race is decided, is answered with success and
// booked once; another report after it is refused.
TEST_F(BackEndReports, AFinalReportSentAgainIsAnsweredWithSuccessAndBookedOnce)
{
    MakeAccounts({"ann", "ben"}, 2);
    auto ann = SignIn("ann");
    auto ben = SignIn("ben");
    const std::uint32_t id = Launch(*ann, *ben);
    const std::vector<net::StatsRecord> annSaw = {runRecord(ann->PID(), 'W'), runRecord(ben->PID(), 'L')};
    const std::vector<net::StatsRecord> benSaw = {runRecord(ben->PID(), 'L'), runRecord(ann->PID(), 'W')};
    EXPECT_TRUE(Report(*ann, id, {runRecord(ann->PID(), 'P'), runRecord(ben->PID(), 'P')}).Succeeded());
    WaitOutRun(m_joined, kRunSeconds);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(Report(*ann, id, annSaw).Succeeded()) << i;
    EXPECT_EQ(Booked(id), "");
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(Report(*ben, id, benSaw).Succeeded()) << i;
    EXPECT_TRUE(Report(*ann, id, annSaw).Succeeded());
    const std::string booked = "1000 1 0 0 0;1001 0 1 0 0;";
    EXPECT_EQ(Booked(id), booked);
    CallOutcome other = Report(*ben, id, {runRecord(ben->PID(), 'W'), runRecord(ann->PID(), 'L')});
    EXPECT_EQ(other.code, kAccessDenied);
    EXPECT_EQ(Booked(id), booked);
    const auto board = Board(*ann);
    EXPECT_EQ(board.at(ann->PID()), (std::vector<std::int64_t>{1, 0, 0, 0, 1020}));
    EXPECT_EQ(board.at(ben->PID()), (std::vector<std::int64_t>{0, 1, 0, 0, 980}));
}

// The back end killed after the launch, before any final report, and started
// again on the same file: the race is still there for the reports that come
// after it, a report sent again after a second kill is answered with success,
// a restart is no racer's leave, and the race is booked once.
TEST_F(BackEndReports, ARaceLaunchedBeforeAKillIsBookedOnceFromTheReportsSentAfterTheRestart)
{
    MakeAccounts({"ann", "ben"}, 2);
    std::uint32_t id = 0, annPID = 0, benPID = 0;
    {
        auto ann = SignIn("ann");
        auto ben = SignIn("ben");
        annPID = ann->PID();
        benPID = ben->PID();
        id = Launch(*ann, *ben);
        EXPECT_TRUE(Report(*ann, id, {runRecord(annPID, 'P'), runRecord(benPID, 'P')}).Succeeded());
        EXPECT_TRUE(Report(*ben, id, {runRecord(benPID, 'P'), runRecord(annPID, 'P')}).Succeeded());
        // In the burnout.
        Restart(2, true);
        Abandon(std::move(ann));
        Abandon(std::move(ben));
    }
    const std::vector<net::StatsRecord> annSaw = {runRecord(annPID, 'W'), runRecord(benPID, 'L')};
    const std::vector<net::StatsRecord> benSaw = {runRecord(benPID, 'L'), runRecord(annPID, 'W')};
    WaitOutRun(m_joined, kRunSeconds);
    {
        auto ann = SignIn("ann");
        EXPECT_TRUE(Report(*ann, id, annSaw).Succeeded());
        // Its answer lost in a second kill: the game sends it again.
        Restart(2, true);
        Abandon(std::move(ann));
    }
    auto ann = SignIn("ann");
    EXPECT_TRUE(Report(*ann, id, annSaw).Succeeded());
    // Ben's game, which was never told that it left, has longer than the
    // grace of a leave to send its own again.
    std::this_thread::sleep_for(std::chrono::milliseconds(kLeaveGraceSeconds * 1000 + 500));
    EXPECT_TRUE(Board(*ann).empty());
    EXPECT_EQ(Booked(id), "");
    auto ben = SignIn("ben");
    EXPECT_TRUE(Report(*ben, id, benSaw).Succeeded());
    EXPECT_TRUE(Report(*ann, id, annSaw).Succeeded());
    EXPECT_TRUE(Report(*ben, id, benSaw).Succeeded());
    EXPECT_EQ(Booked(id), "1000 1 0 0 0;1001 0 1 0 0;");
    const auto board = Board(*ben);
    EXPECT_EQ(board.at(annPID), (std::vector<std::int64_t>{1, 0, 0, 0, 1020}));
    EXPECT_EQ(board.at(benPID), (std::vector<std::int64_t>{0, 1, 0, 0, 980}));
}

// A racer whose game went (its secure connection ended) without its final
// report: the survivor's report books the race once the other has been gone
// for the grace, and at once when it has been already; a racer that came back
// within the grace is waited for. Each racer is booked as its own last report
// has it: the one that went only as its start's provisional report. Three
// races at once, one for each case.
TEST_F(BackEndReports, ARaceWhoseOtherRacerWentIsBookedOnTheSurvivorsReport)
{
    MakeAccounts({"ann", "ben", "bob", "bea"}, 2);
    auto ann = SignIn("ann");
    // Ben goes after Ann's report; Bob went before it; Bea goes after it and
    // logs in again within the grace.
    std::unique_ptr<Player> ben = SignIn("ben"), bob = SignIn("bob"), bea = SignIn("bea");
    const std::uint32_t annPID = ann->PID(), benPID = ben->PID(), bobPID = bob->PID(), beaPID = bea->PID();
    std::map<std::uint32_t, std::uint32_t> race;
    for (Player* other : {ben.get(), bob.get(), bea.get()}) {
        race[other->PID()] = Launch(*ann, *other);
        const std::uint32_t id = race[other->PID()];
        EXPECT_TRUE(Report(*ann, id, {runRecord(annPID, 'P'), runRecord(other->PID(), 'P')}).Succeeded());
        EXPECT_TRUE(Report(*other, id, {runRecord(other->PID(), 'P'), runRecord(annPID, 'P')}).Succeeded());
    }
    WaitOutRun(m_joined, kRunSeconds);
    auto go = [&](Player& player) {
        player.UnbindServices();
        EXPECT_EQ(player.Logout(), kSuccess);
        return std::chrono::steady_clock::now();
    };
    const auto grace = std::chrono::milliseconds(kLeaveGraceSeconds * 1000 + 500);
    auto annWon = [&](std::uint32_t other) {
        return std::vector<net::StatsRecord>{runRecord(annPID, 'W'), runRecord(other, 'L')};
    };
    const auto bobGone = go(*bob);
    for (std::uint32_t other : {benPID, beaPID})
        EXPECT_TRUE(Report(*ann, race[other], annWon(other)).Succeeded());
    go(*ben);
    const auto gone = go(*bea);
    bea = SignIn("bea");
    Board(*ann);
    for (std::uint32_t other : {benPID, bobPID, beaPID})
        EXPECT_EQ(Booked(race[other]), "") << other;

    std::this_thread::sleep_until(std::max(bobGone, gone) + grace);
    EXPECT_TRUE(Report(*ann, race[bobPID], annWon(bobPID)).Succeeded());
    EXPECT_EQ(Booked(race[bobPID]), "1000 1 0 0 0;1002 0 0 0 1;");
    Board(*ann);
    EXPECT_EQ(Booked(race[benPID]), "1000 1 0 0 0;1001 0 0 0 1;");
    EXPECT_EQ(Booked(race[beaPID]), "");
    EXPECT_TRUE(Report(*bea, race[beaPID], {runRecord(beaPID, 'L'), runRecord(annPID, 'W')}).Succeeded());
    EXPECT_EQ(Booked(race[beaPID]), "1000 1 0 0 0;1003 0 1 0 0;");
}

// A main account and ten fresh second accounts of its own that race it and
// lose, once a day each, for three days: a race against an account less
// than a day old moves no rating, and races against accounts less than a
// week old add at most 20 points a day; the losers' losses count.
TEST_F(BackEndRatings, TenFreshSecondAccountsMoveTheirMainAccountBy20ADayAtMost)
{
    std::vector<std::string> seconds;
    for (int i = 0; i < 10; ++i)
        seconds.push_back("alt" + std::to_string(i));
    std::vector<std::string> names = seconds;
    names.push_back("main");
    for (const std::string& name : names)
        ASSERT_TRUE(Player::CreateAccount(Port(), name, name + "-pw").Succeeded()) << name;
    struct Day {
        int day;
        std::int64_t mainRating;
        std::int64_t secondRating;
    };
    // Day 0 the main account is fresh as well: nothing moves.
    const Day days[] = {{0, 1000, 1000}, {1, 1020, 980}, {2, 1040, 960}};
    for (const Day& d : days) {
        SCOPED_TRACE("day " + std::to_string(d.day));
        Restart(d.day);
        auto main = SignIn("main");
        std::vector<std::unique_ptr<Player>> alts;
        std::vector<std::pair<Player*, std::uint32_t>> races;
        for (const std::string& name : seconds) {
            alts.push_back(SignIn(name));
            races.emplace_back(alts.back().get(), Launch(*main, *alts.back()));
        }
        WaitOutRun(m_joined, kRunSeconds);
        for (const auto& [alt, id] : races) {
            const std::vector<net::StatsRecord> records = {runRecord(main->PID(), 'W'), runRecord(alt->PID(), 'L')};
            EXPECT_TRUE(Report(*main, id, records).Succeeded());
            EXPECT_TRUE(Report(*alt, id, records).Succeeded());
        }
        const auto board = Board(*main);
        EXPECT_EQ(board.at(main->PID()), (std::vector<std::int64_t>{10 * (d.day + 1), 0, 0, 0, d.mainRating}));
        for (const auto& alt : alts)
            EXPECT_EQ(board.at(alt->PID()), (std::vector<std::int64_t>{0, d.day + 1, 0, 0, d.secondRating}));
    }
}

// A racer out of the race, its car never moved or crashed, whose own report
// says the other won, is booked a loss. A tie counts as one for both, on the
// leaderboard's values too. Each case a pair of its own, two days old.
TEST_F(BackEndRatings, ACarThatNeverMovedLosesAndATieCountsForBoth)
{
    struct Case {
        const char* what;
        const char* names[2];
        char results[2];
        const char* booked;
        std::vector<std::int64_t> boards[2];
    };
    const Case cases[] = {
        {"the loser's car never moved", {"ann", "ben"}, {'W', 'O'}, "1000 1 0 0 0;1001 0 1 0 1;",
         {{1, 0, 0, 0, 1020}, {0, 1, 0, 1, 980}}},
        {"the loser crashed", {"cat", "dan"}, {'C', 'W'}, "1002 0 1 0 1;1003 1 0 0 0;",
         {{0, 1, 0, 1, 980}, {1, 0, 0, 0, 1020}}},
        {"a tie", {"eve", "fay"}, {'T', 'T'}, "1004 0 0 1 0;1005 0 0 1 0;", {{0, 0, 1, 0, 1005}, {0, 0, 1, 0, 1005}}},
    };
    MakeAccounts({"ann", "ben", "cat", "dan", "eve", "fay"}, 2);
    std::vector<std::unique_ptr<Player>> players;
    std::vector<std::uint32_t> races;
    for (const Case& c : cases) {
        players.push_back(SignIn(c.names[0]));
        players.push_back(SignIn(c.names[1]));
        races.push_back(Launch(*players[players.size() - 2], *players.back()));
    }
    WaitOutRun(m_joined, kRunSeconds);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        Player& first = *players[2 * i];
        Player& second = *players[2 * i + 1];
        const std::vector<net::StatsRecord> records = {runRecord(first.PID(), c.results[0]),
                                                       runRecord(second.PID(), c.results[1])};
        EXPECT_TRUE(Report(first, races[i], records).Succeeded());
        EXPECT_TRUE(Report(second, races[i], records).Succeeded());
        EXPECT_EQ(Booked(races[i]), c.booked);
        const auto board = Board(second);
        EXPECT_EQ(board.at(first.PID()), c.boards[0]);
        EXPECT_EQ(board.at(second.PID()), c.boards[1]);
    }
}

}  // namespace
}  // namespace servicestest
