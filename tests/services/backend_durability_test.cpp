// zept-backend killed (SIGKILL) at random moments while players report race
// results: every report it accepted is in the database afterwards, nothing
// twice, and the file reads and passes its integrity check. Killed while a
// player with many matches leaves: the file holds all of the leave or none
// of it. The players run in a process of their own (this test binary again,
// as the worker), so both can be killed without waiting for anything.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "backend_process.h"
#include "net/services/common/codes.h"
#include "net/services/gatherings/competition_gatherings.h"
#include "player.h"
#include "support/temp_dir.h"

namespace servicestest {
namespace {

constexpr const char* kPortVariable = "ZEPT_REPORT_WORKER_PORT";
constexpr const char* kLogVariable = "ZEPT_REPORT_WORKER_LOG";
constexpr const char* kLeavePortVariable = "ZEPT_LEAVE_WORKER_PORT";
constexpr const char* kLeaveLogVariable = "ZEPT_LEAVE_WORKER_LOG";
constexpr int kLeaveRounds = 6;
constexpr int kLeaverMatches = 64;
constexpr int kLeaverPlaces = 3;
constexpr int kRounds = 8;
constexpr int kRacesAtOnce = 4;

std::uint32_t floatBits(float value)
{
    std::uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

template <class F>
bool call(F start)
{
    auto* context = new net::ProtocolCallContext;
    bool ok = start(context) && WaitCall(*context, 5000).Succeeded();
    context->ReleaseRef();
    return ok;
}

std::unique_ptr<Player> signIn(std::uint16_t port, const std::string& name)
{
    auto player = std::make_unique<Player>(port);
    if (player->Login(name, name + "-pw") == net::BackEndCode::kInvalidUsername) {
        Player::CreateAccount(port, name, name + "-pw");
        player->Login(name, name + "-pw");
    }
    return player->services.IsLoggedIn() && player->ConnectServices() ? std::move(player) : nullptr;
}

// The worker: two players race and report until the back end goes; each
// report the back end accepted is logged before the next request. Races go
// a few at a time: the back end takes a final report only once its runs
// could have been raced.
TEST(BackEndDurability, ReportWorker)
{
    const char* port = std::getenv(kPortVariable);
    const char* logPath = std::getenv(kLogVariable);
    if (!port || !logPath)
        GTEST_SKIP() << "runs only as the durability test's worker";
    NetworkFixture network;
    const auto serverPort = static_cast<std::uint16_t>(std::atoi(port));
    auto host = signIn(serverPort, "hoss");
    auto guest = signIn(serverPort, "gus");
    ASSERT_TRUE(host && guest);
    net::TypedRecordList rankings;
    net::ResultRange range;
    ASSERT_TRUE(call([&](net::ProtocolCallContext* c) {
        return host->matchMaking->CallFindGatherings(c, "WHERE type='Ranking' AND description='TF'", range, &rankings);
    }));
    ASSERT_EQ(rankings.Size(), 1u);
    const std::uint32_t ranking = static_cast<net::Gathering*>(rankings.At(0))->m_idMyself;
    FILE* log = std::fopen(logPath, "a");
    ASSERT_NE(log, nullptr);
    std::fprintf(log, "ready\n");
    std::fflush(log);
    const net::StatsRecord won{host->PID(), 1, {1, 0, 0, floatBits(0.05f), floatBits(1.8f), 0, floatBits(300.0f), 0, 0, 0}};
    const net::StatsRecord lost{guest->PID(), 1, {0, 1, 0, floatBits(0.06f), floatBits(1.81f), 0, floatBits(280.0f), 0, 0, 0}};
    for (bool going = true; going;) {
        std::vector<std::uint32_t> ids;
        for (int i = 0; going && i < kRacesAtOnce; ++i) {
            net::Gathering match;
            match.m_uiMaxParticipants = 2;
            const std::uint32_t* id = &match.m_idMyself;
            going = call([&](auto* c) { return host->matchMaking->CallRegisterGathering(c, &match); }) &&
                    call([&](auto* c) { return host->competition->CallRankGathering(c, ranking, *id); }) &&
                    call([&](auto* c) { return host->matchMaking->CallParticipate(c, *id, ""); }) &&
                    call([&](auto* c) { return guest->matchMaking->CallParticipate(c, *id, "1"); }) &&
                    call([&](auto* c) { return host->matchMaking->CallLaunchSession(c, *id, ""); });
            ids.push_back(*id);
        }
        if (!going)
            break;
        WaitOutRun(std::chrono::steady_clock::now(), 0.06f + 1.81f);
        std::fprintf(log, "reporting\n");
        std::fflush(log);
        for (std::uint32_t id : ids) {
            for (Player* reporter : {host.get(), guest.get()}) {
                going = going && call([&](auto* c) { return reporter->matchMaking->CallReportStats(c, id, {won, lost}); });
                if (!going)
                    break;
                std::fprintf(log, "accepted %u %u\n", id, reporter->PID());
                std::fflush(log);
            }
            going = going && call([&](auto* c) { return host->matchMaking->CallUnregisterGathering(c, id); });
        }
    }
    std::fclose(log);
    // The back end is gone: no logout to wait for.
    std::_Exit(0);
}

// The worker of the leave: a host with matches the leaver takes part in, and
// the leaver with matches of its own; then the leaver logs out.
TEST(BackEndDurability, LeaveWorker)
{
    const char* port = std::getenv(kLeavePortVariable);
    const char* logPath = std::getenv(kLeaveLogVariable);
    if (!port || !logPath)
        GTEST_SKIP() << "runs only as the leave test's worker";
    NetworkFixture network;
    const auto serverPort = static_cast<std::uint16_t>(std::atoi(port));
    auto leaver = signIn(serverPort, "lea");
    auto host = signIn(serverPort, "hal");
    ASSERT_TRUE(host && leaver);
    for (int i = 0; i < kLeaverPlaces; ++i) {
        net::Gathering match;
        match.m_uiMaxParticipants = 2;
        ASSERT_TRUE(call([&](auto* c) { return host->matchMaking->CallRegisterGathering(c, &match); }));
        ASSERT_TRUE(call([&](auto* c) { return leaver->matchMaking->CallParticipate(c, match.m_idMyself, "1"); }));
    }
    for (int i = 0; i < kLeaverMatches; ++i) {
        net::Gathering match;
        match.m_uiMaxParticipants = 2;
        ASSERT_TRUE(call([&](auto* c) { return leaver->matchMaking->CallRegisterGathering(c, &match); }));
    }
    FILE* log = std::fopen(logPath, "a");
    ASSERT_NE(log, nullptr);
    std::fprintf(log, "leaving %u\n", leaver->PID());
    std::fclose(log);
    leaver->UnbindServices();
    leaver->Logout();
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::_Exit(0);
}

pid_t startWorker(std::uint16_t port, const std::string& logPath, const char* test = "ReportWorker",
                  const char* portVariable = kPortVariable, const char* logVariable = kLogVariable)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::string portText = std::to_string(port);
        ::setenv(portVariable, portText.c_str(), 1);
        ::setenv(logVariable, logPath.c_str(), 1);
        int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        std::string filter = std::string("--gtest_filter=BackEndDurability.") + test;
        ::execl("/proc/self/exe", "test_services", filter.c_str(), nullptr);
        ::_exit(127);
    }
    return pid;
}

std::size_t countLines(const std::string& path, const std::string& prefix)
{
    std::ifstream in(path);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.rfind(prefix, 0) == 0;
    return count;
}

TEST(BackEndDurability, AKilledBackEndLosesNoAcceptedReport)
{
    TempDir dir;
    const std::string db = dir.file("durable.db");
    const std::string logPath = dir.file("accepted.log");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::size_t accepted = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        BackEndProcess server(db);
        ASSERT_TRUE(server.Start());
        pid_t worker = startWorker(server.AuthPort(), logPath);
        ASSERT_GT(worker, 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (countLines(logPath, "ready") < static_cast<std::size_t>(round + 1) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(countLines(logPath, "ready"), static_cast<std::size_t>(round + 1));
        // Somewhere inside the reports of this round's first races.
        const std::size_t reporting = countLines(logPath, "reporting");
        while (countLines(logPath, "reporting") == reporting && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GT(countLines(logPath, "reporting"), reporting);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 700)(random)));
        server.Kill();
        ::kill(worker, SIGKILL);
        int status = 0;
        ::waitpid(worker, &status, 0);

        // What the killed server left: readable, whole, every accepted report.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        std::string check;
        sqlite3_exec(
            raw, "PRAGMA integrity_check",
            [](void* out, int, char** values, char**) {
                *static_cast<std::string*>(out) += values[0] ? values[0] : "";
                return 0;
            },
            &check, nullptr);
        EXPECT_EQ(check, "ok");
        // Each racer's report as it came, by race, reporter and subject, and
        // what the leaderboards sum, by race and subject.
        auto rowsOf = [&](const char* sql) {
            std::multiset<std::vector<std::int64_t>> rows;
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(raw, sql, -1, &s, nullptr);
            while (s && sqlite3_step(s) == SQLITE_ROW) {
                std::vector<std::int64_t> row;
                for (int i = 0; i < sqlite3_column_count(s); ++i)
                    row.push_back(sqlite3_column_int64(s, i));
                rows.insert(row);
            }
            sqlite3_finalize(s);
            return rows;
        };
        const auto reported = rowsOf("SELECT gathering, reporter, subject FROM race_reports");
        const auto booked = rowsOf("SELECT gathering, subject FROM reports");
        sqlite3_close(raw);
        std::map<std::int64_t, int> acceptedOf;
        std::ifstream in(logPath);
        accepted = 0;
        for (std::string line; std::getline(in, line);) {
            unsigned id = 0, reporter = 0;
            if (std::sscanf(line.c_str(), "accepted %u %u", &id, &reporter) != 2)
                continue;
            ++accepted;
            ++acceptedOf[id];
            // Each report names both racers: both are kept, once.
            for (std::int64_t subject : {1000, 1001})
                EXPECT_EQ(reported.count({id, reporter, subject}), 1u) << line;
        }
        // A race is booked, each racer once, exactly when both reports are
        // in the file (the second may be in with its answer lost in the
        // kill); with both accepted it is.
        for (const auto& [id, reports] : acceptedOf) {
            const bool both = reported.count({id, 1000, 1000}) == 1 && reported.count({id, 1001, 1001}) == 1;
            EXPECT_TRUE(both || reports < 2) << id;
            for (std::int64_t subject : {1000, 1001})
                EXPECT_EQ(booked.count({id, subject}), both ? 1u : 0u) << id << " " << subject;
        }
    }
    EXPECT_GT(accepted, 0u);
    RecordProperty("accepted_reports", static_cast<int>(accepted));
    BackEndProcess again(db);
    EXPECT_TRUE(again.Start());
}

// One number from the file, -1 when the statement fails.
long count(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* s = nullptr;
    long value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        value = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return value;
}

TEST(BackEndDurability, AKilledLeaveIsKeptWholeOrNotAtAll)
{
    TempDir dir;
    const std::string db = dir.file("leave.db");
    const std::string logPath = dir.file("leave.log");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int whole = 0, untouched = 0;
    for (int round = 0; round < kLeaveRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        BackEndProcess server(db);
        ASSERT_TRUE(server.Start());
        pid_t worker = startWorker(server.AuthPort(), logPath, "LeaveWorker", kLeavePortVariable, kLeaveLogVariable);
        ASSERT_GT(worker, 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (countLines(logPath, "leaving") < static_cast<std::size_t>(round + 1) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(countLines(logPath, "leaving"), static_cast<std::size_t>(round + 1));
        // Before, inside or after the leave; every other round as soon as a
        // reader sees it begin.
        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        const std::string leaverPID = std::to_string(count(reader, "SELECT pid FROM accounts WHERE name = 'lea'"));
        const bool onFirstSight = round % 2 == 0;
        auto killAt = std::chrono::steady_clock::now() +
                      std::chrono::microseconds(std::uniform_int_distribution<int>(0, onFirstSight ? 200000 : 20000)(random));
        // Matches and places of the leaver: all of them or none, also to a
        // reader while the leave runs.
        auto seen = [&](sqlite3* file) {
            // One statement: one snapshot of both.
            long both = count(file, "SELECT (SELECT COUNT(*) FROM Gatherings WHERE owner = " + leaverPID +
                                        ") * 1000 + (SELECT COUNT(*) FROM participants WHERE pid = " + leaverPID + ")");
            long matches = both / 1000, places = both % 1000;
            if (matches == kLeaverMatches && places == kLeaverPlaces)
                return 0;
            if (matches == 0 && places == 0)
                return 1;
            ADD_FAILURE() << "half a leave: " << matches << " matches, " << places << " places left";
            return -1;
        };
        while (std::chrono::steady_clock::now() < killAt)
            if (seen(reader) != 0 && onFirstSight)
                break;
        server.Kill();
        sqlite3_close(reader);
        ::kill(worker, SIGKILL);
        int status = 0;
        ::waitpid(worker, &status, 0);

        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        int kept = seen(raw);
        untouched += kept == 0;
        whole += kept == 1;
        for (const char* orphans :
             {"SELECT COUNT(*) FROM ZEPTOnlineGame WHERE id NOT IN (SELECT id FROM Gatherings)",
              "SELECT COUNT(*) FROM participants WHERE gathering NOT IN (SELECT id FROM Gatherings)",
              "SELECT COUNT(*) FROM racers WHERE gathering NOT IN (SELECT id FROM Gatherings)"})
            EXPECT_EQ(count(raw, orphans), 0) << orphans;
        EXPECT_EQ(count(raw, "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), 0);
        sqlite3_close(raw);
    }
    RecordProperty("leaves_kept_whole", whole);
    RecordProperty("leaves_not_begun", untouched);
}

}  // namespace
}  // namespace servicestest
