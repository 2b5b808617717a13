// zept-backend under many client processes: the server runs on one core;
// worker processes log 1,000 players in and keep them, host a match each
// (1,000 open matches), query them, and race in pairs and report. Figures:
// logins, match queries and accepted reports per second of wall time, and
// per second of the server's own CPU time (what one core of it serves while
// the clients, which derive every player's key, share the other cores).
// Afterwards the database must hold every account and every accepted
// report, each once.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend_process.h"
#include "net/runtime/call_context.h"
#include "net/runtime/core.h"
#include "net/runtime/globals.h"
#include "net/runtime/log.h"
#include "net/services/accounts/account_management.h"
#include "net/services/clients/records.h"
#include "net/services/competition/competition_client.h"
#include "net/services/gatherings/gathering.h"
#include "net/services/login/back_end_services.h"
#include "net/services/login/credentials.h"
#include "net/services/matchmaking/match_making_client.h"
#include "net/transport/network.h"

namespace {

constexpr const char* kGuestPassword = "r4kdwoznqpa";
// Long, because all the workers' calls queue up for a server that has a single core.
constexpr std::int32_t kWaitMs = 60000;
// For each worker process: 72 processes keep up to 576 queries open at the server together.
constexpr int kQueryInFlight = 8;
constexpr double kQuerySeconds = 3.0;
// The longest run the races report (reaction and elapsed time), and a little.
constexpr int kRunMs = 1900;

std::uint32_t floatBits(float value)
{
    std::uint32_t word;
    // Copies the bits unchanged, where a cast would convert the value: 1.0f becomes 0x3F800000 and
    // not 1. The stats records built in worker carry their floats this way.
    std::memcpy(&word, &value, 4);
    return word;
}

bool finished(net::CallContext* call)
{
    // True for a failed call as well as a successful one; succeeded tells the two apart.
    return call->GetState() != net::CallContext::CallInProgress;
}

bool succeeded(net::CallContext* call)
{
    return call->GetState() == net::CallContext::CallSuccess && call->GetOutcome().IsSuccess();
}

// Waits for every call; how many succeeded.
int waitAll(const std::vector<net::ProtocolCallContext*>& calls)
{
    // One deadline for the whole set, not one per call. The calls run side by side, so waiting for
    // them in order takes no longer than the slowest, and any still running at the deadline count
    // as failed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (net::ProtocolCallContext* call : calls)
        while (!finished(call) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    int ok = 0;
    for (net::ProtocolCallContext* call : calls) {
        ok += succeeded(call);
        if (!succeeded(call) && std::getenv("ZEPT_LOAD_VERBOSE"))
            std::fprintf(stderr, "call state %u outcome %08x\n", call->GetState(), call->GetOutcome().GetReturnCode());
    }
    return ok;
}

class Match : public net::Gathering {
public:
    net::TypedRecord* CreateInstance() const override { return new Match; }
    net::String GetTypeName() const override { return net::String("ZEPTOnlineGame"); }
    bool IsAKindOf(const char* name) const override { return Gathering::IsAKindOf(name); }
    bool Add(net::Message& m) const override
    {
        // The own fields are constants here: the first is 0 and the last -42, the values that the
        // workers' query asks for in m_CarType and m_data.
        return Gathering::Add(m) && m.AppendU32(0) && m.AppendU32(0) && m.AppendU32(2) && m.AppendU32(3) &&
               m.AppendU32(0) && m.AppendU8(1) && m.AppendU32(0) && m.AppendU32(0) && m.AppendU32(0) &&
               m.AppendU64(0) && m.AppendU64(static_cast<std::uint64_t>(static_cast<std::int64_t>(-42)));
    }
    bool Extract(net::Message& m) override
    {
        // The size of what Add writes after the base fields: five words, a byte, three words and
        // two 64-bit values, 20 + 1 + 12 + 16. Change the two together, or reading a match goes
        // out of step.
        std::uint8_t skip[49];
        return Gathering::Extract(m) && m.ExtractU8Array(skip, sizeof skip);
    }
};

struct Player {
    net::BackEndServices services;
    // Null until a login has succeeded in filling it; the hosting step leaves out players without
    // it.
    net::Credentials* credentials = nullptr;
    // Made only for a player who is logged in, so the later phases test this pointer to see
    // whether the player can be used.
    std::unique_ptr<net::MatchMakingClient> matchMaking;
    // Built on the raw pointer of matchMaking, which must therefore outlive it.
    std::unique_ptr<net::CompetitionClient> competition;
    // The id of the hosted match; 0 means that there is none, and the pairing step passes over
    // such a host.
    std::uint32_t match = 0;
};

// A line from the parent: the next phase may start.
bool awaitGo(int fd)
{
    char c = 0;
    // Blocks until the parent's go() has written a byte. One byte is used up per phase, and a byte
    // that arrives early waits in the pipe, so neither side has to be there first. End of file
    // gives false.
    return ::read(fd, &c, 1) == 1;
}

// The newline matters: the parent's collect reads with fgets and would keep waiting for the end of
// the line.
void tell(int fd, const std::string& line)
{
    std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
}

// One worker process: players first..first+count-1.
void worker(int first, int count, std::uint16_t port, int go, int out)
{
    // Threads do not survive a fork, so each worker brings up its own core and network here, and
    // the parent must not have started any before it forks.
    net::ProcessSettings().useThreads.store(true);
    net::ProcessSettings().threadSafe.store(true);
    net::TraceLog::GetInstance().SetThreshold(net::LogSilent);
    net::Core::AcquireInstance();
    net::Network::AcquireInstance();
    net::BackEndServices::SetAccessKey("Qt4m7");
    net::MatchMakingClient::RegisterGatheringPrototype(new Match);
    // first + i is unique over all workers, so no two ask for the same name. The leading "p" is
    // what the account count in BM_Load looks for.
    auto name = [&](int i) { return "p" + std::to_string(first + i); };

    // Accounts, one at a time in each process (the client makes one at a
    // time).
    int created = 0;
    for (int i = 0; i < count; ++i) {
        auto* call = new net::ProtocolCallContext;
        if (net::AccountManagementClient::RegisterNewAccount(call, kGuestPassword, "127.0.0.1", port,
                                                             name(i).c_str(), "pw", 32, ""))
            created += waitAll({call});
        call->ReleaseRef();
    }
    // The parent collects this line from each worker before its first go, which keeps account
    // creation out of the login figures.
    tell(out, "created " + std::to_string(created));

    // Logins, all at once; the players stay logged in.
    std::vector<std::unique_ptr<Player>> players;
    // Each player sits on the heap at a fixed address, because Login is given the address of its
    // credentials field.
    for (int i = 0; i < count; ++i)
        players.push_back(std::make_unique<Player>());
    awaitGo(go);
    int loggedIn = 0;
    // Inside one process each login waits for the one before it. The load comes from the processes
    // running together, so up to 72 logins are under way at a time.
    for (int i = 0; i < count; ++i) {
        auto* call = new net::ProtocolCallContext;
        if (players[i]->services.Login(call, name(i).c_str(), "pw", "127.0.0.1", port, &players[i]->credentials))
            loggedIn += waitAll({call});
        call->ReleaseRef();
    }
    tell(out, "logged " + std::to_string(loggedIn));

    // A match each.
    int hosted = 0;
    // Found once per process and then shared by all its pairs; 0 means not found yet.
    std::uint32_t ranking = 0;
    for (auto& p : players) {
        if (!p->credentials)
            continue;
        p->matchMaking = std::make_unique<net::MatchMakingClient>();
        p->competition = std::make_unique<net::CompetitionClient>(p->matchMaking.get());
        p->matchMaking->Bind(p->credentials);
        p->competition->Bind(p->credentials);
        Match match;
        match.m_uiMaxParticipants = 2;
        auto* call = new net::ProtocolCallContext;
        // A successful registration leaves the new match's id in m_idMyself, from where it goes
        // into the player.
        if (p->matchMaking->CallRegisterGathering(call, &match) && waitAll({call}) == 1) {
            p->match = match.m_idMyself;
            ++hosted;
        }
        call->ReleaseRef();
        // If the search fails for one player, the next logged-in player tries again. Exactly one
        // row is required, so the id is never picked from several.
        if (!ranking) {
            net::TypedRecordList found;
            auto* query = new net::ProtocolCallContext;
            if (p->matchMaking->CallFindGatherings(query, "WHERE type='Ranking' AND description='TF'", {}, &found) &&
                waitAll({query}) == 1 && found.Size() == 1)
                ranking = static_cast<net::Gathering*>(found.At(0))->m_idMyself;
            query->ReleaseRef();
        }
    }
    // Sent before the next awaitGo, so the parent knows that the hosting is over in all workers
    // before it starts the query clock.
    tell(out, "hosted " + std::to_string(hosted));

    // Queries over the open matches, a few in flight, for a fixed time.
    awaitGo(go);
    const char* text =
        "LEFT JOIN ZEPTOnlineGame ON Gatherings.id=ZEPTOnlineGame.id WHERE Gatherings.id IS NOT NULL AND "
        "ZEPTOnlineGame.id IS NOT NULL AND type='ZEPTOnlineGame' AND m_CarType=0 AND m_Difficulty=2 AND "
        "m_data=-42 AND state=0";
    // The list must stay in place while its call is open, as the answer is written into it. The
    // vector of slots is never resized after this, so the addresses hold.
    struct Slot {
        net::ProtocolCallContext* call = nullptr;
        net::TypedRecordList results;
    };
    std::vector<Slot> slots(kQueryInFlight);
    long answered = 0, failed = 0;
    net::ResultRange range;
    range.offset = -1;
    auto start = std::chrono::steady_clock::now();
    auto end = start + std::chrono::duration<double>(kQuerySeconds);
    // Spreads the queries over the players in turn: with 14 players the first eight go to players
    // 0 to 7, the next to player 8, and after 13 it starts again at 0.
    std::size_t next = 0;
    for (;;) {
        // Read once per round, so all slots in a round agree on whether new queries may start.
        bool running = std::chrono::steady_clock::now() < end;
        bool any = false;
        for (Slot& slot : slots) {
            // A slot is emptied and filled again in the same round, which keeps the number in
            // flight near eight.
            if (slot.call && finished(slot.call)) {
                succeeded(slot.call) ? ++answered : ++failed;
                slot.call->ReleaseRef();
                slot.call = nullptr;
            }
            // Once the time is up nothing new starts, but the loop goes on until the open calls
            // are finished, so their answers are counted too.
            if (!slot.call && running) {
                Player& p = *players[next++ % players.size()];
                // The slot stays empty for this round; next has already moved on, so the following
                // round tries another player.
                if (!p.matchMaking)
                    continue;
                slot.results.Clear();
                slot.call = new net::ProtocolCallContext;
                p.matchMaking->CallFindGatherings(slot.call, text, range, &slot.results);
            }
            any = any || slot.call;
        }
        if (!running && !any)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    // The parent adds up only the first number of the line, so failed queries do not enter the
    // rate.
    tell(out, "queries " + std::to_string(answered) + " " + std::to_string(failed));

    // Races in pairs: the first hosts, both take part, the host launches;
    // then both report at once.
    std::vector<std::pair<Player*, Player*>> pairs;
    // An odd last player has no partner and sits out: 13 players make six pairs.
    for (int i = 0; i + 1 < count; i += 2) {
        Player* host = players[i].get();
        Player* guest = players[i + 1].get();
        // A pair needs a hosted match, a guest who is logged in and a known ranking. Without any
        // one of them there is nothing to report on.
        if (!host->match || !guest->matchMaking || !ranking)
            continue;
        std::uint32_t id = host->match;
        auto* a = new net::ProtocolCallContext;
        auto* b = new net::ProtocolCallContext;
        auto* c = new net::ProtocolCallContext;
        auto* d = new net::ProtocolCallContext;
        // Each step waits for the one before it to succeed, and the && ends the chain at the first
        // failure. Only a pair that got through to the launch goes on to report.
        bool ok = host->competition->CallRankGathering(a, ranking, id) && waitAll({a}) == 1 &&
                  host->matchMaking->CallParticipate(b, id, "") && waitAll({b}) == 1 &&
                  guest->matchMaking->CallParticipate(c, id, "1") && waitAll({c}) == 1 &&
                  host->matchMaking->CallLaunchSession(d, id, "") && waitAll({d}) == 1;
        for (auto* call : {a, b, c, d})
            call->ReleaseRef();
        if (ok)
            pairs.emplace_back(host, guest);
    }
    // The back end takes a final report once its runs could have been
    // raced since the later racer joined.
    std::this_thread::sleep_for(std::chrono::milliseconds(kRunMs));
    // Told after the sleep, so the wait for plausible run times falls before the parent's report
    // clock starts.
    tell(out, "paired " + std::to_string(pairs.size()));
    awaitGo(go);
    std::vector<net::ProtocolCallContext*> reports;
    std::vector<std::uint32_t> ids;
    for (auto& [host, guest] : pairs) {
        net::StatsRecord won{host->credentials->m_uiPrincipalID, 1,
                             {1, 0, 0, floatBits(0.05f), floatBits(1.8f), 0, floatBits(300.0f), 0, 0, 0}};
        // Reaction plus elapsed time comes to 0.05 + 1.8 = 1.85 s for the winner and 0.06 + 1.81 =
        // 1.87 s here, both under the 1,900 ms of kRunMs. Longer times need a longer kRunMs.
        net::StatsRecord lost{guest->credentials->m_uiPrincipalID, 1,
                              {0, 1, 0, floatBits(0.06f), floatBits(1.81f), 0, floatBits(280.0f), 0, 0, 0}};
        // Both racers send the same two records, so a complete race is two reports with two
        // records each.
        for (Player* reporter : {host, guest}) {
            auto* call = new net::ProtocolCallContext;
            reporter->matchMaking->CallReportStats(call, host->match, {won, lost});
            reports.push_back(call);
            // Runs parallel to reports: entry i is the match that report i was about.
            ids.push_back(host->match);
        }
    }
    waitAll(reports);
    std::string accepted = "reports";
    int count2 = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (succeeded(reports[i])) {
            ++count2;
            // The id is written once per accepted report, so a match with both accepted appears
            // twice, as in "reports 12 12 15". BM_Load counts on these repeats.
            accepted += " " + std::to_string(ids[i]);
        }
        reports[i]->ReleaseRef();
    }
    tell(out, accepted);
    // No logouts: the server is stopped under the players.
    std::_Exit(0);
}

// The server's CPU time so far, in seconds.
double serverCPU(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the program name in parentheses and may itself hold spaces or a ')', so
    // the search runs from the end. The third field begins two characters after the match.
    std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    // Numbered as in the Linux manual for this file, starting at field 3 because the first two are
    // cut off. Fields 14 and 15 are the user and system time.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    // The kernel counts in clock ticks: at 100 a second, 250 user and 50 system ticks make 3.0 s.
    // Shorter stretches than a tick do not show.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Every thread of the server on one core.
void pinToOneCore(pid_t pid, int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    // On Linux affinity belongs to a thread, so each entry of the task directory is set by itself.
    // Threads started later inherit the mask of the thread that creates them.
    if (DIR* dir = ::opendir(tasks.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                ::sched_setaffinity(static_cast<pid_t>(std::atoi(entry->d_name)), sizeof set, &set);
        ::closedir(dir);
    }
}

// A worker off the server's core, so that the clients' key derivations do
// not take the server's one core from it.
void keepOffCore(int cpu)
{
    cpu_set_t set;
    // With a single core allowed, taking it away would leave an empty set, so the worker then
    // shares the core with the server.
    if (::sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2)
        return;
    CPU_CLR(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

// The lowest core this process may run on: core 0 is not always ours.
int firstAllowedCore()
{
    cpu_set_t set;
    // With a process limited to cores 4 to 7 this gives 4. If the mask cannot be read, the answer
    // falls back to 0.
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                return cpu;
    return 0;
}

struct Worker {
    pid_t pid = -1;
    // The parent's write end of the pipe that awaitGo reads from in the worker.
    int go = -1;
    // A stream over the read end of the worker's output pipe; null when the worker was not
    // started, and collect then passes over it.
    FILE* out = nullptr;
};

// The next line of each worker; the sum of their first numbers.
long collect(std::vector<Worker>& workers, const char* word, std::vector<std::string>* lines = nullptr)
{
    // Each fgets blocks until its worker has written a line, so this returns only when the slowest
    // is done. That makes it the barrier between phases as well as the sum.
    long total = 0;
    for (Worker& w : workers) {
        char buffer[1 << 16];
        // A worker that died gives end of file and adds nothing, so its players are missing from
        // the total.
        if (!w.out || !std::fgets(buffer, sizeof buffer, w.out))
            continue;
        std::string line(buffer);
        // A search from position 0 tests for a prefix only. A line that starts with another word
        // is used up but not counted.
        if (line.rfind(word, 0) != 0)
            continue;
        // atol stops after the first number: "queries 500 2" adds 500.
        total += std::atol(line.c_str() + std::strlen(word));
        if (lines)
            lines->push_back(line);
    }
    return total;
}

void go(std::vector<Worker>& workers)
{
    for (Worker& w : workers)
        (void)!::write(w.go, "g", 1);
}

void BM_Load(benchmark::State& state)
{
    const int players = static_cast<int>(state.range(0));
    const int processes = static_cast<int>(state.range(1));
    char pattern[] = "/tmp/zept-backend-load-XXXXXX";
    if (!::mkdtemp(pattern)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string directory = pattern;
    const std::string db = directory + "/load.db";
    for (auto _ : state) {
        // The workers make every account and hold every player from
        // loopback, all logging in at once.
        servicestest::BackEndProcess server(
            db, {"--max-gatherings-per-player", "4", "--accounts-per-address", "1000000", "--connections-per-address",
                 "1000000", "--pending-per-address", "1000000"});
        if (!server.Start()) {
            state.SkipWithError("zept-backend did not start");
            break;
        }
        const int serverCore = firstAllowedCore();
        // Done before any worker exists, so all the measured work happens on the one core.
        pinToOneCore(server.Pid(), serverCore);
        std::vector<Worker> workers(processes);
        for (int w = 0; w < processes; ++w) {
            int goPipe[2], outPipe[2];
            if (::pipe(goPipe) != 0 || ::pipe(outPipe) != 0)
                break;
            // Integer division shares out the players without gaps or overlaps, and the shares
            // differ by at most one: of 1,000 over 72, worker 0 gets 0 to 12 and worker 1 gets 13
            // to 26.
            int first = players * w / processes, last = players * (w + 1) / processes;
            pid_t pid = ::fork();
            if (pid == 0) {
                // Set before worker starts the networking threads, which inherit the mask.
                keepOffCore(serverCore);
                ::close(goPipe[1]);
                ::close(outPipe[0]);
                worker(first, last - first, server.AuthPort(), goPipe[0], outPipe[1]);
                // The child must never run on into the parent's loop, where it would fork workers
                // and stop the server itself.
                std::_Exit(0);
            }
            ::close(goPipe[0]);
            ::close(outPipe[1]);
            workers[w] = {pid, goPipe[1], ::fdopen(outPipe[0], "r")};
        }
        // Waits for all the accounts, so that the login phase starts from the same point in each
        // worker.
        long created = collect(workers, "created ");

        // Both clocks are read before the go, and again once the last worker has answered. The
        // server's figure is the difference, since serverCPU counts from the start of the process.
        double cpu0 = serverCPU(server.Pid());
        auto t0 = std::chrono::steady_clock::now();
        go(workers);
        long logged = collect(workers, "logged ");
        double loginSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double loginCPU = serverCPU(server.Pid()) - cpu0;
        long hosted = collect(workers, "hosted ");

        cpu0 = serverCPU(server.Pid());
        t0 = std::chrono::steady_clock::now();
        go(workers);
        long queries = collect(workers, "queries ");
        // A little over kQuerySeconds, because the workers let their open queries finish after the
        // time is up.
        double querySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double queryCPU = serverCPU(server.Pid()) - cpu0;
        // Holds the last phase back until each worker has made its pairs and slept for kRunMs.
        long pairs = collect(workers, "paired ");

        cpu0 = serverCPU(server.Pid());
        t0 = std::chrono::steady_clock::now();
        go(workers);
        std::vector<std::string> reportLines;
        // The sum is ignored here, because the number after the word is a match id. The lines
        // themselves are kept for the comparison with the database.
        collect(workers, "reports", &reportLines);
        double reportSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double reportCPU = serverCPU(server.Pid()) - cpu0;
        for (Worker& w : workers) {
            int status = 0;
            ::waitpid(w.pid, &status, 0);
            if (w.out)
                std::fclose(w.out);
            ::close(w.go);
        }
        // Stopped before the file is opened below, so the counts are taken when the server can no
        // longer write to it.
        server.Stop();

        // Every account and accepted report in the file, once each.
        std::multiset<std::uint32_t> acceptedIds;
        for (const std::string& line : reportLines) {
            // Drops the seven letters of "reports" and leaves the ids; a line without ids yields
            // none.
            std::istringstream words(line.substr(7));
            std::uint32_t id = 0;
            while (words >> id)
                acceptedIds.insert(id);
        }
        sqlite3* raw = nullptr;
        long accounts = 0, rows = 0, distinct = 0, missing = 0;
        if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            auto number = [&](const char* sql) {
                sqlite3_stmt* s = nullptr;
                // Stays -1 when a query gives no row, which can never equal the number of players.
                long value = -1;
                if (sqlite3_prepare_v2(raw, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
                    value = sqlite3_column_int64(s, 0);
                sqlite3_finalize(s);
                return value;
            };
            accounts = number("SELECT COUNT(*) FROM accounts WHERE name LIKE 'p%'");
            rows = number("SELECT COUNT(*) FROM reports");
            // Equal to rows only if no racer is booked twice for the same match.
            distinct = number("SELECT COUNT(*) FROM (SELECT DISTINCT gathering, subject FROM reports)");
            // Each accepted report is kept with its two records; a race with
            // both reports is booked, one row per racer.
            sqlite3_stmt* kept = nullptr;
            sqlite3_stmt* booked = nullptr;
            sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM race_reports WHERE gathering = ?", -1, &kept, nullptr);
            sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM reports WHERE gathering = ?", -1, &booked, nullptr);
            // The set visits each match once, while the multiset still knows how many of its
            // reports were accepted.
            for (std::uint32_t id : std::set<std::uint32_t>(acceptedIds.begin(), acceptedIds.end())) {
                const long reports = static_cast<long>(acceptedIds.count(id));
                // With both reports accepted, race_reports must hold 4 rows for the match and
                // reports 2. With only one accepted, it is 2 and 0, as a race is booked once both
                // are in.
                for (auto [s, expected] : {std::pair{kept, 2 * reports}, std::pair{booked, reports == 2 ? 2L : 0L}}) {
                    // A statement that has been stepped must be reset before it takes a new
                    // binding for the next match.
                    sqlite3_reset(s);
                    sqlite3_bind_int64(s, 1, id);
                    // Each table is judged by itself, so one match can add two to missing.
                    if (sqlite3_step(s) != SQLITE_ROW || sqlite3_column_int64(s, 0) != expected)
                        ++missing;
                }
            }
            // The statements go first, because sqlite3_close refuses to close a connection that
            // still has open ones.
            sqlite3_finalize(kept);
            sqlite3_finalize(booked);
            sqlite3_close(raw);
        }
        long acceptedReports = static_cast<long>(acceptedIds.size());
        std::fprintf(stderr,
                     "players %d: created %ld, logged in %ld in %.2f s (server %.2f s CPU), %ld matches, %ld "
                     "queries in %.2f s (server %.2f s), %ld pairs, %ld reports accepted in %.2f s (server %.2f s); "
                     "file: %ld accounts, %ld report rows (%ld distinct), %ld races missing\n",
                     players, created, logged, loginSeconds, loginCPU, hosted, queries, querySeconds, queryCPU, pairs,
                     acceptedReports, reportSeconds, reportCPU, accounts, rows, distinct, missing);
        // If the database could not be opened, accounts is still 0 and the run fails here,
        // although missing is 0 too.
        if (accounts != players || created != players || logged != players || missing != 0 || rows != distinct)
            state.SkipWithError("the database does not hold every account and accepted report once");
        state.counters["logins_per_s"] = logged / loginSeconds;
        // The CPU time comes in whole ticks and can be 0 in a small run, hence the guard against
        // dividing by it.
        state.counters["logins_per_server_cpu_s"] = loginCPU > 0 ? logged / loginCPU : 0;
        state.counters["held"] = static_cast<double>(logged);
        state.counters["open_matches"] = static_cast<double>(hosted);
        state.counters["queries_per_s"] = queries / querySeconds;
        state.counters["queries_per_server_cpu_s"] = queryCPU > 0 ? queries / queryCPU : 0;
        state.counters["reports_per_s"] = acceptedReports / reportSeconds;
        state.counters["reports_per_server_cpu_s"] = reportCPU > 0 ? acceptedReports / reportCPU : 0;
        state.counters["reports_accepted"] = static_cast<double>(acceptedReports);
        state.counters["pairs"] = static_cast<double>(pairs);
        state.counters["db_accounts"] = static_cast<double>(accounts);
        state.counters["db_missing_reports"] = static_cast<double>(missing);
    }
    std::system(("rm -rf " + directory).c_str());
}
// 1,000 players over 72 processes (a process's transport has 15 stream ids,
// so it holds at most 15 logins); the small case is the CI smoke run.
BENCHMARK(BM_Load)->Args({1000, 72})->Args({40, 4})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
