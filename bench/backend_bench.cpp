// zept-backend from a client on loopback: logins per second (each derives
// the user key, 65,000 MD5 iterations and more, so few fit in a second), and
// match queries per second with 1,000 open matches, what a player leaving
// with 1,000 open matches costs everyone else; and the two parts of a
// login and an account creation that are pure computation: the client's key
// derivation and the seal of a new account's key (made by the client, opened
// by the server).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend_process.h"
#include "net/runtime/call_context.h"
#include "net/runtime/core.h"
#include "net/runtime/globals.h"
#include "net/runtime/log.h"
#include "net/services/accounts/account_management.h"
#include "net/services/gatherings/gathering.h"
#include "net/services/login/back_end_services.h"
#include "net/services/login/credentials.h"
#include "net/services/matchmaking/match_making_client.h"
#include "net/services/tickets/key_derivation.h"
#include "net/services/tickets/public_seal.h"
#include "net/transport/network.h"

namespace {

constexpr const char* kGuestPassword = "r4kdwoznqpa";
// The limit for waitFor, for the wait in Logout and for each pass of BM_Leave. A call still
// running after 15 s counts as failed, so a hung server ends a benchmark and does not block it.
constexpr std::int32_t kWaitMs = 15000;
// One player hosts all of these, so the number must stay below the --max-gatherings-per-player
// value that Setup gives the server (5,000).
constexpr int kOpenMatches = 1000;

// Watches the call instead of waiting in the context's 10 ms steps, so the
// time is the round trip's.
bool waitFor(net::CallContext* call)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    // Nothing in this loop drives the network. The call's state changes on another thread, which
    // is why Setup switches threads on before it acquires the core.
    while (call->GetState() == net::CallContext::CallInProgress && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // Both checks are needed: the state says that the call completed, the outcome what the
    // operation returned. A call that ran past the deadline is still CallInProgress and gives
    // false.
    return call->GetState() == net::CallContext::CallSuccess && call->GetOutcome().IsSuccess();
}

// One server, one networking core and one account for the whole program.
struct Setup {
    // Empty until mkdtemp has succeeded; the destructor goes by that when it decides whether there
    // is anything to delete.
    std::string directory;
    std::unique_ptr<servicestest::BackEndProcess> server;
    // Stays false when the directory or the server fails, and falls back to false when one of the
    // accounts cannot be made. The benchmarks that need the server test it first and skip with an
    // error.
    bool ready = false;

    Setup()
    {
        net::ProcessSettings().useThreads.store(true);
        net::ProcessSettings().threadSafe.store(true);
        net::TraceLog::GetInstance().SetThreshold(net::LogError);
        net::Core::AcquireInstance();
        net::Network::AcquireInstance();
        net::BackEndServices::SetAccessKey("Qt4m7");
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/zept-backend-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        directory = pattern;
        // BM_MatchQuery and BM_Leave let a single player host 1,000 matches, so the limit is set
        // well above that.
        server = std::make_unique<servicestest::BackEndProcess>(
            directory + "/bench.db", std::vector<std::string>{"--max-gatherings-per-player", "5000"});
        if (!server->Start())
            return;
        auto* call = new net::ProtocolCallContext;
        ready = true;
        // "racer" is the default name in Session::Login; "rival" and "watcher" are the two other
        // players of BM_Leave.
        for (const char* name : {"racer", "rival", "watcher"}) {
            // One context serves the three registrations in turn, so it is reset before each;
            // waitFor judges a call by the state held in it.
            call->Reset();
            // After one failure the && skips the remaining registrations, and ready stays false.
            ready = ready &&
                    net::AccountManagementClient::RegisterNewAccount(call, kGuestPassword, "127.0.0.1",
                                                                     server->AuthPort(), name, "pw", 32, "") &&
                    waitFor(call);
        }
        call->ReleaseRef();
    }
    ~Setup()
    {
        // The core's threads stop before the runtime's globals go at exit.
        net::Network::ReleaseInstance();
        net::Core::ReleaseInstance();
        // The server process goes before its directory is removed, because its database file lies
        // in there.
        server.reset();
        if (!directory.empty())
            std::system(("rm -rf " + directory).c_str());
    }
};

// The static is built on the first call, so the server starts with the first benchmark that asks
// for it. Later ones share it with its accounts, and it is torn down at program exit.
Setup& setup()
{
    static Setup instance;
    return instance;
}

// A logged-in player, logged out when it goes.
struct Session {
    net::BackEndServices services;
    // Filled in by Login through its address; the clients are bound to it, and Logout hands it
    // back.
    net::Credentials* credentials = nullptr;

    bool Login(const char* name = "racer")
    {
        auto* call = new net::ProtocolCallContext;
        // If the login cannot even be started, the && skips waitFor, which would otherwise sit on
        // a context that has no request behind it.
        bool ok = services.Login(call, name, "pw", "127.0.0.1", setup().server->AuthPort(), &credentials) &&
                  waitFor(call);
        call->ReleaseRef();
        return ok;
    }
    void Logout()
    {
        auto* call = new net::ProtocolCallContext;
        // The plain Wait is good enough here, as no benchmark times this method; BM_Login pauses
        // its clock around it.
        if (services.Logout(call, credentials))
            call->Wait(kWaitMs);
        call->ReleaseRef();
        credentials = nullptr;
    }
};

// The match gathering as the game writes it (base fields, then its own).
class Match : public net::Gathering {
public:
    net::TypedRecord* CreateInstance() const override { return new Match; }
    // The type name that the query in BM_MatchQuery compares with type='ZEPTOnlineGame'.
    net::String GetTypeName() const override { return net::String("ZEPTOnlineGame"); }
    bool IsAKindOf(const char* name) const override { return Gathering::IsAKindOf(name); }
    // The order and widths of these fields are the wire layout. After the base fields come five
    // 32-bit words, one byte, three 32-bit words and two 64-bit words: 20 + 1 + 12 + 16 = 49
    // bytes, the number that Extract skips. The chain stops at the first append that fails.
    bool Add(net::Message& m) const override
    {
        return Gathering::Add(m) && m.AppendU32(carType) && m.AppendU32(0) && m.AppendU32(2) && m.AppendU32(3) &&
               m.AppendU32(0) && m.AppendU8(1) && m.AppendU32(0) && m.AppendU32(0) && m.AppendU32(0) &&
               m.AppendU64(0) && m.AppendU64(league);
    }
    bool Extract(net::Message& m) override
    {
        // Must equal the size of what Add writes after the base fields. The bytes are read and
        // dropped, so carType and league are not filled in for a match that comes back from a
        // query.
        std::uint8_t skip[49];
        return Gathering::Extract(m) && m.ExtractU8Array(skip, sizeof skip);
    }
    std::uint32_t carType = 0;
    // Holds a negative number as its 64-bit two's complement, since the message takes an unsigned
    // value.
    std::uint64_t league = 0;
};

void BM_Login(benchmark::State& state)
{
    if (!setup().ready) {
        state.SkipWithError("zept-backend did not start");
        return;
    }
    for (auto _ : state) {
        Session session;
        if (!session.Login()) {
            state.SkipWithError("login failed");
            return;
        }
        // Only the login is measured. The logout still has to happen in each pass, so that the
        // next login does not find the player already in.
        state.PauseTiming();
        session.Logout();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
// Wall time, because much of a login happens in the server process and not on this thread.
BENCHMARK(BM_Login)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MatchQuery(benchmark::State& state)
{
    if (!setup().ready) {
        state.SkipWithError("zept-backend did not start");
        return;
    }
    Session session;
    if (!session.Login()) {
        state.SkipWithError("login failed");
        return;
    }
    {
        // The inner block ends the client's life before session.Logout() gives up the credentials
        // it was bound to.
        net::MatchMakingClient client;
        client.Bind(session.credentials);
        net::MatchMakingClient::RegisterGatheringPrototype(new Match);
        auto* call = new net::ProtocolCallContext;
        // Runs before the timed loop, so the registrations do not count. The library may call this
        // function several times while it settles on an iteration count, and each call registers
        // its own 1,000 matches.
        for (int i = 0; i < kOpenMatches; ++i) {
            Match match;
            match.m_uiMaxParticipants = 2;
            // The car types cycle 0, 1, 2 and the leagues alternate -42, -43. The query wants car
            // type 1 with -42, which holds for i = 4, 10, 16 up to 994: 166 of the 1,000 matches.
            match.carType = static_cast<std::uint32_t>(i % 3);
            match.league = static_cast<std::uint64_t>(static_cast<std::int64_t>(-42 - i % 2));
            call->Reset();
            if (!client.CallRegisterGathering(call, &match) || !waitFor(call)) {
                state.SkipWithError("registering the matches failed");
                call->ReleaseRef();
                return;
            }
        }
        const char* query =
            "LEFT JOIN ZEPTOnlineGame ON Gatherings.id=ZEPTOnlineGame.id WHERE Gatherings.id IS NOT NULL AND "
            "ZEPTOnlineGame.id IS NOT NULL AND type='ZEPTOnlineGame' AND m_CarType=1 AND m_Difficulty=2 AND "
            "m_data=-42 AND state=0";
        net::ResultRange range;
        range.offset = -1;
        std::size_t found = 0;
        for (auto _ : state) {
            // A fresh list for each pass, so that found counts the rows of one answer only.
            net::TypedRecordList results;
            call->Reset();
            if (!client.CallFindGatherings(call, query, range, &results) || !waitFor(call)) {
                state.SkipWithError("query failed");
                break;
            }
            found = results.Size();
        }
        call->ReleaseRef();
        state.counters["found"] = static_cast<double>(found);
        state.SetItemsProcessed(state.iterations());
        // Unbound while the credentials are still valid, before the logout below.
        client.Unbind();
    }
    session.Logout();
}
BENCHMARK(BM_MatchQuery)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One call on a client, waited for; false when it fails.
template <class F>
bool callAndWait(F start)
{
    auto* call = new net::ProtocolCallContext;
    // start returns whether the request was sent; if not, there is no wait. The context is
    // released either way, and results written through the caller's references may be read once
    // this returns true.
    bool ok = start(call) && waitFor(call);
    call->ReleaseRef();
    return ok;
}

// A player hosting range(0) open matches and taking part in range(1) of
// another's leaves (logs out). Timed: from the logout until the back end
// shows its matches closed and its places gone. stall_ms is the longest
// another logged-in player waited for a one-row answer meanwhile: the server
// serves nobody while it handles a leave.
void BM_Leave(benchmark::State& state)
{
    const int hosted = static_cast<int>(state.range(0));
    const int joined = static_cast<int>(state.range(1));
    if (!setup().ready) {
        state.SkipWithError("zept-backend did not start");
        return;
    }
    net::MatchMakingClient::RegisterGatheringPrototype(new Match);
    // The rival hosts the matches that the leaver joins. The watcher takes part in nothing and
    // only asks questions, so its waiting time shows what the leave costs others.
    Session rival, watcher;
    if (!rival.Login("rival") || !watcher.Login("watcher")) {
        state.SkipWithError("login failed");
        return;
    }
    net::MatchMakingClient rivalClient, watcherClient;
    rivalClient.Bind(rival.credentials);
    watcherClient.Bind(watcher.credentials);
    std::vector<std::uint32_t> rivalMatches;
    for (int i = 0; i < joined; ++i) {
        Match match;
        match.m_uiMaxParticipants = 2;
        if (!callAndWait([&](net::ProtocolCallContext* c) { return rivalClient.CallRegisterGathering(c, &match); }))
            break;
        rivalMatches.push_back(match.m_idMyself);
    }
    // The loop above breaks at the first failed registration, and this is where that shows.
    if (static_cast<int>(rivalMatches.size()) != joined) {
        state.SkipWithError("registering the other player's matches failed");
        return;
    }
    double worstStall = 0.0;
    double stallSum = 0.0;
    for (auto _ : state) {
        auto leaver = std::make_unique<Session>();
        auto client = std::make_unique<net::MatchMakingClient>();
        bool ready = leaver->Login();
        if (ready)
            client->Bind(leaver->credentials);
        // Hosting and joining can take 2,000 calls for one pass. They stay out of the result
        // because only the time given to SetIterationTime counts.
        for (int i = 0; ready && i < hosted; ++i) {
            Match match;
            match.m_uiMaxParticipants = 2;
            ready = callAndWait([&](net::ProtocolCallContext* c) { return client->CallRegisterGathering(c, &match); });
        }
        for (int i = 0; ready && i < joined; ++i)
            ready = callAndWait([&](net::ProtocolCallContext* c) { return client->CallParticipate(c, rivalMatches[i], "1"); });
        if (!ready) {
            state.SkipWithError("the leaver's matches could not be set up");
            break;
        }
        // Copied now, since the checks after the logout need the id when the credentials may no
        // longer be used.
        const std::uint32_t pid = leaver->credentials->m_uiPrincipalID;
        const std::string ownQuery = "WHERE owner=" + std::to_string(pid);
        client->Unbind();

        auto start = std::chrono::steady_clock::now();
        auto* logout = new net::ProtocolCallContext;
        // Not waited for: the loop below has to put its questions while the server is still busy
        // with this logout.
        leaver->services.Logout(logout, leaver->credentials);
        double stall = 0.0;
        bool gone = false;
        while (!gone) {
            auto asked = std::chrono::steady_clock::now();
            std::uint32_t value = 0;
            if (!callAndWait([&](net::ProtocolCallContext* c) {
                    return watcherClient.CallGatheringState(c, rivalMatches.empty() ? 1 : rivalMatches.front(), &value);
                }))
                break;
            // Keeps the longest single round trip of this pass, not the sum.
            stall = std::max(stall, std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
            // While the logout is unanswered, only the short question is repeated; the heavier
            // checks below start afterwards.
            if (logout->GetState() == net::CallContext::CallInProgress)
                continue;
            net::TypedRecordList own;
            std::vector<std::uint32_t> participants;
            // True once a search by owner finds nothing and the rival's last match no longer lists
            // the leaver. With joined = 0 the participant list stays empty, so the first condition
            // alone decides.
            gone = callAndWait([&](net::ProtocolCallContext* c) {
                       return watcherClient.CallFindGatherings(c, net::String(ownQuery.c_str()), net::ResultRange{}, &own);
                   }) &&
                   own.Size() == 0 &&
                   (rivalMatches.empty() || callAndWait([&](net::ProtocolCallContext* c) {
                        return watcherClient.CallParticipants(c, rivalMatches.back(), &participants, 1);
                    })) &&
                   std::find(participants.begin(), participants.end(), pid) == participants.end();
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kWaitMs))
                break;
        }
        // The time includes the final round of checks, so it is exact only to about the length of
        // those calls.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        logout->Wait(kWaitMs);
        logout->ReleaseRef();
        leaver->credentials = nullptr;
        if (!gone) {
            state.SkipWithError("the leaver's matches or places stayed");
            break;
        }
        worstStall = std::max(worstStall, stall);
        stallSum += stall;
    }
    // The mean of each pass's longest wait, next to the longest of all. Passes with 10, 20 and 30
    // ms give stall_ms 20 and worst_stall_ms 30.
    state.counters["stall_ms"] = state.iterations() ? 1000.0 * stallSum / static_cast<double>(state.iterations()) : 0;
    state.counters["worst_stall_ms"] = 1000.0 * worstStall;
    // Closes the rival's matches so that the next set of arguments does not start with them still
    // open.
    for (std::uint32_t id : rivalMatches)
        callAndWait([&](net::ProtocolCallContext* c) { return rivalClient.CallUnregisterGathering(c, id); });
    rivalClient.Unbind();
    watcherClient.Unbind();
    rival.Logout();
    watcher.Logout();
}
// The first run has the leaver host only, the second also join 1,000 matches, so the difference is
// the price of the places. The pass count is fixed at three because the untimed preparation is
// long.
BENCHMARK(BM_Leave)->Args({1000, 0})->Args({1000, 1000})->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

// The client's share of a login: MD5 applied 65,000 times over the password
// (the login adds pid mod 1,024 more).
void BM_KeyDerivation(benchmark::State& state)
{
    for (auto _ : state) {
        net::Key key;
        net::MD5KeyDerivation::DeriveKeyFromStringDefault(nullptr, "password", &key);
        // Without this the compiler could drop the derivation, as nothing else reads the key.
        benchmark::DoNotOptimize(key.GetData());
    }
}
BENCHMARK(BM_KeyDerivation)->Unit(benchmark::kMillisecond);

void BM_AccountKeySeal(benchmark::State& state)
{
    const std::vector<std::uint8_t> server(32, 0x42), key(16, 7);
    const std::vector<std::uint8_t> publicKey = net::PublicSeal::PublicKeyOf(server);
    std::vector<std::uint8_t> opened;
    for (auto _ : state) {
        std::vector<std::uint8_t> sealed = net::PublicSeal::Seal(publicKey, key);
        // With range(0) = 0 the && stops before Open, so only the seal is timed. With 1 both are,
        // and the difference between the two runs is the cost of opening.
        if (state.range(0) && !net::PublicSeal::Open(server, sealed, &opened)) {
            state.SkipWithError("the seal does not open");
            return;
        }
    }
}
// 0: the client's seal; 1: seal and the server's opening.
BENCHMARK(BM_AccountKeySeal)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
