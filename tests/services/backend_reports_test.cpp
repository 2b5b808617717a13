// Race reports and ratings against zept-backend on loopback, as the game
// sends them: a final report sent again until it has an answer, a back end
// killed between the launch and the reports and started again on the same
// file, a racer whose game went before its final report, a tie on the
// leaderboard; a main account racing ten fresh second accounts of its own,
// and a car that never moved; a loser who disputes every loss and one who
// goes silent after each launch, a first dispute between clean accounts, and
// the best times only of runs the other game confirmed.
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
// reaction 0.4 s, 1.9 s down the strip (the loser 2.0 s); 'O' a car that
// never moved (out, no time, no speed: the record of the race's start), 'C'
// one that crashed 1.2 s down the strip; 'P' the provisional record of the
// race's start.
net::StatsRecord runRecord(std::uint32_t pid, char result)
{
    if (result == 'P' || result == 'O')
        return {pid, 1, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}};
    if (result == 'C')
        return {pid, 1, {0, 0, 0, runBits(0.4f), runBits(1.2f), 0, runBits(150.0f), 1, 1, 0}};
    return {pid, 1,
            {result == 'W' ? 1u : 0u, result == 'L' ? 1u : 0u, result == 'T' ? 1u : 0u, runBits(0.4f),
             runBits(result == 'L' ? 2.0f : 1.9f), 0, runBits(300.0f), 0, 0, 0}};
}
constexpr float kRunSeconds = 0.4f + 2.0f;

// A record of a run as a game reports it: the result ('W', 'L', 'T' or
// '-' for none yet), reaction, elapsed time; out ('O') or not.
net::StatsRecord timedRecord(std::uint32_t pid, char result, float reaction, float elapsed, float speed = 300.0f)
{
    return {pid, 1,
            {result == 'W' ? 1u : 0u, result == 'L' ? 1u : 0u, result == 'T' ? 1u : 0u, runBits(reaction),
             runBits(elapsed), 0, runBits(speed), 0, 0, 0}};
}

// The report a game sends as its own car is done while the other still
// races: its own run without a result, and the other's as still going.
std::vector<net::StatsRecord> ownRun(net::StatsRecord own, std::uint32_t other)
{
    own.values[0] = own.values[1] = own.values[2] = 0;
    return {own, {other, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}};
}

float runFloat(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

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
    // A report's answer: what the back end booked (the word after its
    // bool), or the failure's code.
    std::uint32_t Booking(Player& reporter, std::uint32_t id, const std::vector<net::StatsRecord>& records)
    {
        struct ReportCall : net::ProtocolCallContext {
            std::uint32_t booking = 0xFFFFFFFFu;
        };
        auto* call = new ReportCall;
        std::uint32_t booking = 0xFFFFFFFFu;
        if (reporter.matchMaking->CallReportStats(call, id, records, &call->booking)) {
            const CallOutcome outcome = WaitCall(*call);
            booking = outcome.Succeeded() ? call->booking : outcome.code;
        }
        call->ReleaseRef();
        return booking;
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
    // what is due first: each row's values by pid.
    std::map<std::uint32_t, std::vector<std::uint32_t>> Rows(Player& reader)
    {
        const std::uint32_t ranking = Ranking(reader);
        auto* protocol = new LeaderboardProtocol;
        EXPECT_TRUE(reader.matchMaking->RegisterProtocolWithID(protocol, 102));
        std::vector<net::IdTwoTextRecord> names;
        std::vector<net::StatsRecord> stats;
        EXPECT_TRUE(Call([&](auto* c) { return protocol->Fetch(c, ranking, &names, &stats); }).Succeeded());
        reader.matchMaking->UnregisterProtocol(protocol);
        protocol->ReleaseRef();
        std::map<std::uint32_t, std::vector<std::uint32_t>> rows;
        for (const net::StatsRecord& row : stats)
            rows[row.pid] = row.values;
        return rows;
    }
    // The same: "wins losses ties disqualifications rating" by pid.
    std::map<std::uint32_t, std::vector<std::int64_t>> Board(Player& reader)
    {
        std::map<std::uint32_t, std::vector<std::int64_t>> board;
        for (const auto& [pid, values] : Rows(reader))
            if (values.size() >= 10)
                board[pid] = {values[0], values[1], values[2], values[7], static_cast<std::int32_t>(values[9])};
        return board;
    }
    // A query on the back end's file, its first column of each row.
    std::vector<std::int64_t> Column(const std::string& sql)
    {
        std::vector<std::int64_t> values;
        sqlite3* db = nullptr;
        sqlite3_stmt* s = nullptr;
        sqlite3_open_v2(m_server.Database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW)
            values.push_back(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return values;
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
// within the grace is waited for. The one that went is booked as the
// survivor's game saw its run: here beaten, a loss. Three races at once, one
// for each case.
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
    EXPECT_EQ(Booked(race[bobPID]), "1000 1 0 0 0;1002 0 1 0 0;");
    Board(*ann);
    EXPECT_EQ(Booked(race[benPID]), "1000 1 0 0 0;1001 0 1 0 0;");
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


// A loser who disputes every loss, and one whose game goes silent after each
// launch: ten races each, each against an honest winner of its own (so every
// race counts in full: a winner's first race of the day against a new
// account, a loser's losses always). The reports come as a real race's do:
// each winner's game reports its own run as its car crosses the line, the
// loser's final report comes a second later. Every winner gains, and each
// loser loses what an honest loser would: a loss and 20 points a race. The
// disputer's claims (half of them only the result edited, which its own
// times belie; half its own run made faster too) are charged to it.
TEST_F(BackEndRatings, ALoserWhoDisputesOrGoesSilentLosesEveryRaceToTheHonestWinner)
{
    std::vector<std::string> names{"dis", "sil"};
    for (int i = 0; i < 20; ++i)
        names.push_back("win" + std::to_string(i));
    MakeAccounts(names, 2);
    const auto won = [](Player& p) { return timedRecord(p.PID(), 'W', 0.4f, 1.9f); };
    const auto lost = [](Player& p) { return timedRecord(p.PID(), 'L', 0.4f, 2.0f); };
    std::vector<std::uint32_t> winnerPIDs;
    // Ten races of the loser, against winners win<first> to win<first + 9>.
    const auto tenRaces = [&](const std::string& loserName, int first) {
        auto loser = SignIn(loserName);
        std::vector<std::unique_ptr<Player>> winners;
        std::vector<std::uint32_t> ids;
        for (int i = first; i < first + 10; ++i) {
            winners.push_back(SignIn("win" + std::to_string(i)));
            winnerPIDs.push_back(winners.back()->PID());
            ids.push_back(Launch(*winners.back(), *loser));
        }
        const std::uint32_t loserPID = loser->PID();
        const bool silent = loserName == "sil";
        for (int i = 0; i < 10; ++i)
            for (Player* p : {winners[i].get(), loser.get()})
                EXPECT_TRUE(Report(*p, ids[i], {runRecord(p->PID(), 'P'),
                                                runRecord((p == loser.get() ? winners[i]->PID() : loserPID), 'P')})
                                .Succeeded());
        auto gone = std::chrono::steady_clock::now();
        if (silent) {
            loser->UnbindServices();
            EXPECT_EQ(loser->Logout(), kSuccess);
            gone = std::chrono::steady_clock::now();
        }
        WaitOutRun(m_joined, kRunSeconds);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(Booking(*winners[i], ids[i], ownRun(won(*winners[i]), loserPID)), 0u) << "pending";
        // The loser's final report a second after the winner's run ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        std::vector<std::vector<net::StatsRecord>> claims;
        for (int i = 0; !silent && i < 10; ++i) {
            // Claimed: the disputer won; every other time its own run faster
            // too, so that its times agree with the claim.
            std::vector<net::StatsRecord> claim{lost(*loser), won(*winners[i])};
            for (net::StatsRecord& record : claim)
                std::swap(record.values[0], record.values[1]);
            if (i % 2)
                claim[0].values[4] = runBits(1.85f);
            claims.push_back(claim);
            // Read by its own times, the claim of a report edited in its
            // result alone concedes the race: overruled at once. The other
            // waits for the winner's report.
            EXPECT_EQ(Booking(*loser, ids[i], claim), i % 2 ? 0u : 4u) << i;
        }
        // Booked as the winner reported it, the silent loser's leave past
        // its grace; its times count where the other game saw them too (the
        // silent loser's never did).
        if (silent)
            std::this_thread::sleep_until(gone + std::chrono::milliseconds(kLeaveGraceSeconds * 1000 + 200));
        for (int i = 0; i < 10; ++i) {
            const net::StatsRecord seen = silent ? runRecord(loserPID, 'O') : lost(*loser);
            EXPECT_EQ(Booking(*winners[i], ids[i], {won(*winners[i]), seen}), silent ? 2u : 1u) << i;
        }
        // The disputer's game asks again: its claim was overruled.
        for (std::size_t i = 0; i < claims.size(); ++i)
            EXPECT_EQ(Booking(*loser, ids[i], claims[i]), 4u) << i;
        if (silent)
            loser->credentials = nullptr;
        return loserPID;
    };
    const std::uint32_t disPID = tenRaces("dis", 0);
    const std::uint32_t silPID = tenRaces("sil", 10);

    auto reader = SignIn("dis");
    const auto rows = Rows(*reader);
    const auto board = Board(*reader);
    for (std::uint32_t winner : winnerPIDs) {
        EXPECT_EQ(board.at(winner), (std::vector<std::int64_t>{1, 0, 0, 0, 1020})) << winner;
        EXPECT_EQ(rows.at(winner).at(10), 0u) << "no dispute charged to the winner";
    }
    EXPECT_EQ(board.at(disPID), (std::vector<std::int64_t>{0, 10, 0, 0, 800}));
    EXPECT_EQ(rows.at(disPID).at(10), 10u) << "each dispute charged to the disputer";
    // Counted out as the winner's game saw it: out, and beaten.
    EXPECT_EQ(board.at(silPID), (std::vector<std::int64_t>{0, 10, 0, 10, 800}));
    EXPECT_EQ(rows.at(silPID).at(10), 0u);
}

// Two accounts with no dispute on record, each saying it won with its own
// run faster than the other's game saw it, and no order in which their runs
// ended to tell them apart (neither game reported its own run first): word
// against word, nothing is booked, and the dispute counts on both records.
// A third account, disputing with one of them next, has the cleaner record:
// that dispute goes against the one charged before.
TEST_F(BackEndRatings, AFirstDisputeBetweenTwoCleanAccountsBooksNeither)
{
    MakeAccounts({"ann", "ben", "cat"}, 2);
    auto ann = SignIn("ann");
    auto ben = SignIn("ben");
    auto cat = SignIn("cat");
    const std::uint32_t first = Launch(*ann, *ben);
    const std::uint32_t second = Launch(*cat, *ben);
    WaitOutRun(m_joined, kRunSeconds);
    const auto claim = [](Player& self, Player& other) {
        return std::vector<net::StatsRecord>{timedRecord(self.PID(), 'W', 0.4f, 1.9f),
                                             timedRecord(other.PID(), 'L', 0.4f, 2.0f)};
    };
    EXPECT_EQ(Booking(*ann, first, claim(*ann, *ben)), 0u);
    EXPECT_EQ(Booking(*ben, first, claim(*ben, *ann)), 3u) << "disputed";
    EXPECT_EQ(Booking(*ann, first, claim(*ann, *ben)), 3u);
    EXPECT_EQ(Booked(first), "");
    EXPECT_EQ(Column("SELECT outcome FROM races WHERE gathering = " + std::to_string(first)),
              std::vector<std::int64_t>{2});
    EXPECT_EQ(Column("SELECT pid FROM race_disputes ORDER BY pid"),
              (std::vector<std::int64_t>{ann->PID(), ben->PID()}));

    EXPECT_EQ(Booking(*cat, second, claim(*cat, *ben)), 0u);
    EXPECT_EQ(Booking(*ben, second, claim(*ben, *cat)), 4u) << "overruled";
    EXPECT_EQ(Booked(second), std::to_string(ben->PID()) + " 0 1 0 0;" + std::to_string(cat->PID()) + " 1 0 0 0;");
}

// The leaderboard's best times come from runs the other racer's game
// confirmed: two accounts of a run that agree, or the only account there is
// of a racer whose own game sent none. A loser's own run edited faster than
// the winner's game saw it (still a loss) counts its result, not its times;
// so does a survivor's own run, which nobody else saw end.
TEST_F(BackEndRatings, TheLeaderboardsBestTimesComeOnlyFromConfirmedRuns)
{
    MakeAccounts({"ann", "ben", "cal", "dan"}, 2);
    auto ann = SignIn("ann");
    auto ben = SignIn("ben");
    auto cal = SignIn("cal");
    auto dan = SignIn("dan");
    const std::uint32_t agreed = Launch(*ann, *ben);
    const std::uint32_t edited = Launch(*ann, *ben);
    const std::uint32_t survived = Launch(*cal, *dan);
    const std::uint32_t annPID = ann->PID(), benPID = ben->PID(), calPID = cal->PID(), danPID = dan->PID();
    for (Player* p : {cal.get(), dan.get()})
        EXPECT_TRUE(Report(*p, survived, {runRecord(p->PID(), 'P'), runRecord((p == cal.get() ? dan : cal)->PID(), 'P')})
                        .Succeeded());
    WaitOutRun(m_joined, kRunSeconds);

    // Agreed: ann 0.40 + 1.90, ben 0.45 + 2.00.
    const auto annWon = timedRecord(annPID, 'W', 0.4f, 1.9f), benLost = timedRecord(benPID, 'L', 0.45f, 2.0f);
    EXPECT_EQ(Booking(*ann, agreed, {annWon, benLost}), 0u);
    EXPECT_EQ(Booking(*ben, agreed, {benLost, annWon}), 1u);
    // Ben's 0.50 + 2.30 edited in his own report to 0.42 + 1.95, still a
    // loss to ann's 0.40 + 1.90.
    const auto benSeen = timedRecord(benPID, 'L', 0.5f, 2.3f), benEdited = timedRecord(benPID, 'L', 0.42f, 1.95f);
    EXPECT_EQ(Booking(*ann, edited, {annWon, benSeen}), 0u);
    EXPECT_EQ(Booking(*ben, edited, {benEdited, annWon}), 2u) << "recorded, his times not counted";
    EXPECT_EQ(Booking(*ann, edited, {annWon, benSeen}), 1u);
    // Dan's game went after its provisional report: cal's own run (0.30 +
    // 1.80) is only cal's word; dan's, as cal's game saw it (0.60, out), is
    // all there is. Dan is waited for through the grace of his leave (he
    // leaves just before cal's report, so a slow machine cannot spend it).
    dan->UnbindServices();
    EXPECT_EQ(dan->Logout(), kSuccess);
    const auto danSeen = net::StatsRecord{danPID, 1, {0, 0, 0, runBits(0.6f), 0, 0, 0, 1, 0, 0}};
    const std::vector<net::StatsRecord> calSaw{timedRecord(calPID, 'W', 0.3f, 1.8f), danSeen};
    EXPECT_EQ(Booking(*cal, survived, calSaw), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(kLeaveGraceSeconds * 1000 + 500));
    EXPECT_EQ(Booking(*cal, survived, calSaw), 2u) << "recorded, cal's times not counted";

    const auto rows = Rows(*ann);
    struct Best {
        std::uint32_t pid;
        float reaction, elapsed;
    };
    for (const Best& best : {Best{annPID, 0.4f, 1.9f}, Best{benPID, 0.45f, 2.0f}, Best{calPID, 0.0f, 0.0f},
                             Best{danPID, 0.6f, 0.0f}}) {
        ASSERT_TRUE(rows.count(best.pid)) << best.pid;
        EXPECT_FLOAT_EQ(runFloat(rows.at(best.pid).at(3)), best.reaction) << best.pid;
        EXPECT_FLOAT_EQ(runFloat(rows.at(best.pid).at(4)), best.elapsed) << best.pid;
    }
    // Results count all the same: ben lost both, cal won.
    const auto board = Board(*ann);
    EXPECT_EQ(board.at(benPID)[1], 2);
    EXPECT_EQ(board.at(calPID)[0], 1);
    EXPECT_EQ(board.at(danPID)[1], 1);
}

}  // namespace
}  // namespace servicestest
