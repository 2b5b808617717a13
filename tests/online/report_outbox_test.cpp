// The final report's outbox: a kept report's file and its damages; what
// counts as the back end's answer; and against zept-backend, a report kept
// while the back end is gone, across a restart of the game (nothing of it in
// memory), sent again at the next login and ended by the answer, and the
// results line each answer gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend_process.h"
#include "kit/common/event_log.h"
#include "kit/state/online_words.h"
#include "net/runtime/call_context.h"
#include "net/services/common/codes.h"
#include "net/services/competition/competition_client.h"
#include "net/services/matchmaking/match_making_client.h"
#include "online/classes/zept_online_game.h"
#include "online/lobby/lobby_clock.h"
#include "online/lobby/net_lobby_backend.h"
#include "online/match/net_match.h"
#include "online/match/report_outbox.h"
#include "player.h"
#include "support/temp_dir.h"

namespace reportoutboxtest {

using State = NetLobbyBackend::State;

constexpr int kPatienceMs = 20000;

std::uint32_t bits(float f)
{
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

KeptReport sampleReport()
{
    KeptReport report;
    report.owner = 1000;
    report.gatheringId = 42;
    report.records = {{1000, 1, {1, 0, 0, bits(0.1f), bits(5.05f), 0, bits(321.5f), 0, 0, 0}},
                      {1001, 1, {0, 1, 0, bits(0.4f), bits(5.06f), 0, bits(320.0f), 0, 0, 0}}};
    return report;
}

TEST(ReportOutbox, AKeptReportReadsBackAsWrittenAndADamagedOneIsRefusedWithItsReason)
{
    const KeptReport report = sampleReport();
    const std::vector<std::uint8_t> bytes = ReportOutbox_Encode(report);
    KeptReport read;
    const char* reason = nullptr;
    ASSERT_TRUE(ReportOutbox_Decode(bytes.data(), bytes.size(), &read, &reason));
    EXPECT_EQ(read.owner, report.owner);
    EXPECT_EQ(read.gatheringId, report.gatheringId);
    ASSERT_EQ(read.records.size(), 2u);
    for (std::size_t r = 0; r < 2; ++r) {
        EXPECT_EQ(read.records[r].pid, report.records[r].pid);
        EXPECT_EQ(read.records[r].kind, report.records[r].kind);
        EXPECT_EQ(read.records[r].values, report.records[r].values);
    }

    const struct {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    } cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"cut short", [](auto& b) { b.resize(b.size() - 5); }},
        {"a byte too many", [](auto& b) { b.push_back(0); }},
        {"another mark", [](auto& b) { b[0] = 'X'; }},
        {"another version", [](auto& b) { b[4] = 2; }},
        {"no records", [](auto& b) { b[16] = 0; }},
        {"too many records", [](auto& b) { b[16] = 9; }},
        {"a value changed", [](auto& b) { b[40] ^= 0x10; }},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> damaged = bytes;
        c.damage(damaged);
        reason = nullptr;
        EXPECT_FALSE(ReportOutbox_Decode(damaged.data(), damaged.size(), &read, &reason)) << c.name;
        EXPECT_NE(reason, nullptr) << c.name;
    }
}

TEST(ReportOutbox, OnlyAnAnswerOfTheBackEndEndsAReport)
{
    using net::CallContext;
    const struct {
        std::uint32_t state;
        std::uint32_t code;
        bool answered;
    } cases[] = {
        {CallContext::CallSuccess, net::BackEndCode::kSuccess, true},
        {CallContext::CallFailure, net::BackEndCode::kInvalidParameters, true},
        {CallContext::CallFailure, net::BackEndCode::kAccessDenied, true},
        {CallContext::CallFailure, net::BackEndCode::kInvalidPassword, true},
        {CallContext::CallInProgress, 0, false},
        {CallContext::CallFailure, 0x80010004, false},  // its connection ended
        {CallContext::CallFailure, net::BackEndCode::kCallNotStarted, false},
        {CallContext::CallFailure, net::BackEndCode::kUnknownOutcome, false},
        {CallContext::CallFailure, net::BackEndCode::kNotAuthenticated, false},
        {CallContext::CallFailure, net::BackEndCode::kTimedOut, false},
        {CallContext::CallFailure, net::BackEndCode::kConnectionFailed, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetLobbyBackend::AnsweredByBackEnd(c.state, c.code), c.answered) << std::hex << c.code;
}

// The events the outbox logs.
std::vector<Event> logged;
void keepEvent(const Event& event)
{
    if (event.kind == "netReport" || event.kind == "netReportKept")
        logged.push_back(event);
}

std::string field(const Event& event, const char* name)
{
    const std::string* value = event.field(name);
    return value ? *value : "";
}

class ReportOutboxAgainstBackEnd : public ::testing::Test {
protected:
    TempDir dir{true};
    servicestest::ReservedPorts ports;
    std::unique_ptr<servicestest::BackEndProcess> server =
        std::make_unique<servicestest::BackEndProcess>(dir.file("backend.db"), ports.Options());
    NetLobbyBackend& lobby = NetLobbyBackend::GetInstance();
    const std::uint16_t port = ports.Port();

    void SetUp() override
    {
        ASSERT_NE(port, 0);
        ASSERT_TRUE(server->Start());
        ASSERT_EQ(server->AuthPort(), port);
        lobbySetTimeScale(1.0);
        logged.clear();
        eventLogSetListener(keepEvent);
        NetMatch_ResetWords();
        startLobby();
    }
    void TearDown() override
    {
        eventLogSetListener(nullptr);
        lobby.Shutdown();
        NetMatch_ResetWords();
    }
    void startLobby()
    {
        lobby.SetServiceHost("127.0.0.1", port);
        lobby.Init();
        ASSERT_EQ(lobby.GetState(), State::Initialised);
    }
    // The back end killed, and started again on its file and ports.
    void startAgain()
    {
        server = std::make_unique<servicestest::BackEndProcess>(dir.file("backend.db"), ports.Options());
        ASSERT_TRUE(server->Start());
        ASSERT_EQ(server->AuthPort(), port);
    }
    // The game's per-frame lobby step until the condition holds.
    bool stepUntil(const std::function<bool()>& done, int patienceMs = kPatienceMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
        while (std::chrono::steady_clock::now() < end) {
            NetLobby_Tick();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void createAccount(const char* name)
    {
        ASSERT_TRUE(lobby.CreateAccount(name, "pw", "player@example.org", false));
        ASSERT_TRUE(stepUntil([&] { return lobby.GetState() != State::AccountSent; }));
        ASSERT_EQ(lobby.GetState(), State::AccountCreated) << lobby.GetErrorText();
    }
    void logIn(const char* name)
    {
        ASSERT_TRUE(lobby.Login(name, "pw", false));
        ASSERT_TRUE(stepUntil([&] { return lobby.GetState() != State::LoginSent; }));
        ASSERT_EQ(lobby.GetState(), State::LoggedIn) << lobby.GetErrorText();
        lobby.AddGatheringPrototype(new ZEPTOnlineGame);
        ASSERT_TRUE(lobby.ConnectServices(23));
        ASSERT_TRUE(NetMatch_EnsureRankings());
    }
    bool call(const std::function<bool(net::ProtocolCallContext*)>& start)
    {
        auto* c = new net::ProtocolCallContext;
        const bool ok = start(c) && c->Wait(kPatienceMs) && c->GetState() == net::CallContext::CallSuccess;
        c->ReleaseRef();
        return ok;
    }
    // A race of ann (logged in here) and ben on the Top Fuel ranking, its
    // runs' time waited out: its id.
    std::uint32_t race(servicestest::Player& other)
    {
        const std::uint32_t rankingId = NetMatch_GetRankingId(0);
        EXPECT_NE(rankingId, 0u);
        net::MatchMakingClient* mm = lobby.GetMatchMakingClient();
        auto* competition =
            static_cast<net::CompetitionClient*>(lobby.GetServiceClient(NetLobbyBackend::CompetitionIndex));
        net::Gathering match;
        match.m_uiMaxParticipants = 2;
        EXPECT_TRUE(call([&](auto* c) { return mm->CallRegisterGathering(c, &match); }));
        const std::uint32_t id = match.m_idMyself;
        EXPECT_TRUE(call([&](auto* c) { return competition->CallRankGathering(c, rankingId, id); }));
        EXPECT_TRUE(call([&](auto* c) { return mm->CallParticipate(c, id, "0"); }));
        EXPECT_TRUE(call([&](auto* c) { return other.matchMaking->CallParticipate(c, id, "0"); }));
        const auto joined = std::chrono::steady_clock::now();
        EXPECT_TRUE(call([&](auto* c) { return mm->CallLaunchSession(c, id, ""); }));
        servicestest::WaitOutRun(joined, 0.1f + 5.05f);
        return id;
    }
    // Ann (logged in here) and Ben (a player of its own) have raced.
    void annRacesBen()
    {
        createAccount("ben");
        createAccount("ann");
        logIn("ann");
        ben = std::make_unique<servicestest::Player>(port);
        ASSERT_EQ(ben->Login("ben", "pw"), 0x00010001u);
        ASSERT_TRUE(ben->ConnectServices());
        annId = lobby.GetOwnPID();
        raceId = race(*ben);
    }
    std::unique_ptr<servicestest::Player> ben;
    std::uint32_t annId = 0;
    std::uint32_t raceId = 0;
    std::vector<net::StatsRecord> finals(std::uint32_t ann, std::uint32_t other)
    {
        return {{ann, 1, {1, 0, 0, bits(0.1f), bits(5.05f), 0, bits(321.5f), 0, 0, 0}},
                {other, 1, {0, 1, 0, bits(0.4f), bits(5.06f), 0, bits(320.0f), 0, 0, 0}}};
    }
    std::vector<std::string> keptFiles()
    {
        std::vector<std::string> names;
        const std::filesystem::path folder = dir.file(reportOutboxFolder);
        if (std::filesystem::exists(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    const Event* lastReport()
    {
        for (auto it = logged.rbegin(); it != logged.rend(); ++it)
            if (it->kind == "netReport" && field(*it, "final") == "1")
                return &*it;
        return nullptr;
    }
};

TEST_F(ReportOutboxAgainstBackEnd, AnAnswerEndsTheReportAndTheResultsLineSaysWhich)
{
    ASSERT_NO_FATAL_FAILURE(annRacesBen());

    // The player's final report first: the back end keeps it (the file
    // goes) and waits for the other racer's; the same report is asked about
    // again until the race is decided, and the line then says what it came
    // to.
    ReportOutbox_ForgetRace();
    ReportOutbox_SendFinal(raceId, finals(annId, ben->PID()));
    EXPECT_EQ(keptFiles().size(), 1u);
    ASSERT_TRUE(stepUntil([] { return ReportOutbox_RaceState() != NetReportSending; }));
    EXPECT_EQ(ReportOutbox_RaceState(), NetReportPending);
    EXPECT_STREQ(onlineResultLine, "Result sent: ZEPT Online waits for the other racer's result.");
    EXPECT_TRUE(keptFiles().empty());
    const std::vector<net::StatsRecord> annSaw = finals(annId, ben->PID());
    ASSERT_TRUE(call([&](auto* c) { return ben->matchMaking->CallReportStats(c, raceId, {annSaw[1], annSaw[0]}); }));
    ASSERT_TRUE(stepUntil([] { return ReportOutbox_RaceState() != NetReportPending; }));
    EXPECT_EQ(ReportOutbox_RaceState(), NetReportRecorded);
    EXPECT_STREQ(onlineResultLine, "Result recorded on ZEPT Online.");
    EXPECT_EQ(field(*lastReport(), "booking"), "1");

    std::vector<net::StatsRecord> other = finals(annId, ben->PID());
    other[0].values[4] = bits(5.01f);
    const struct {
        const char* name;
        std::uint32_t gathering;
        std::vector<net::StatsRecord> records;
    } refused[] = {
        {"another final of it", raceId, other},
        {"no race at all", 999999, finals(annId, ben->PID())},
    };
    for (const auto& c : refused) {
        ReportOutbox_ForgetRace();
        ReportOutbox_SendFinal(c.gathering, c.records);
        EXPECT_EQ(keptFiles().size(), 1u) << c.name;
        ASSERT_TRUE(stepUntil([] { return ReportOutbox_RaceState() != NetReportSending; })) << c.name;
        EXPECT_EQ(ReportOutbox_RaceState(), NetReportRefused) << c.name;
        EXPECT_STREQ(onlineResultLine, "ZEPT Online did not record this result.") << c.name;
        ASSERT_NE(lastReport(), nullptr) << c.name;
        EXPECT_EQ(field(*lastReport(), "end"), "refused") << c.name;
        EXPECT_TRUE(keptFiles().empty()) << c.name;
    }
    EXPECT_FALSE(lobby.IsBackEndLost());
}

// The own run's report, made as the player's car is done while the other
// still races, is kept as the final one is; made while the back end is
// away, the final report takes its place, file and all, and goes alone at
// the next login.
TEST_F(ReportOutboxAgainstBackEnd, TheFinalReportTakesThePlaceOfTheOwnRunsReportNotYetSent)
{
    ASSERT_NO_FATAL_FAILURE(annRacesBen());
    const std::vector<net::StatsRecord> annSaw = finals(annId, ben->PID());
    NetRaceResultRecord own{annId, 0.1f, 5.05f, 321.5f, 0, 0};
    const NetRaceResultRecord other{ben->PID(), 0.0f, 0.0f, 0.0f, 1, 0};
    const std::vector<net::StatsRecord> ownRun = NetMatch_BuildOwnRunReport(own, other, 12);
    ASSERT_EQ(ownRun.size(), 2u);
    EXPECT_EQ(ownRun[0].values, (std::vector<std::uint32_t>{0, 0, 0, bits(0.1f), bits(5.05f), 0, bits(321.5f), 0, 0, 0}));
    EXPECT_EQ(ownRun[1].kind, 2u);

    // The back end out of reach: both kept, the own run's then gone.
    lobby.Shutdown();
    startLobby();
    ReportOutbox_ForgetRace();
    ReportOutbox_SendOwnRun(raceId, ownRun);
    const std::vector<std::string> ownRunFile = keptFiles();
    ASSERT_EQ(ownRunFile.size(), 1u);
    ReportOutbox_SendFinal(raceId, annSaw);
    const std::vector<std::string> finalFile = keptFiles();
    ASSERT_EQ(finalFile.size(), 1u);
    EXPECT_NE(finalFile, ownRunFile);
    EXPECT_EQ(ReportOutbox_RaceState(), NetReportKept);

    logged.clear();
    logIn("ann");
    ASSERT_TRUE(stepUntil([] { return ReportOutbox_RaceState() == NetReportPending; }));
    ASSERT_TRUE(call([&](auto* c) { return ben->matchMaking->CallReportStats(c, raceId, {annSaw[1], annSaw[0]}); }));
    ASSERT_TRUE(stepUntil([] { return ReportOutbox_RaceState() == NetReportRecorded; }));
    EXPECT_TRUE(keptFiles().empty());
    std::vector<std::string> kinds;
    for (const Event& event : logged)
        if (event.kind == "netReport")
            kinds.push_back(field(event, "final"));
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "2"), 0) << "the own run's report went";
}

TEST_F(ReportOutboxAgainstBackEnd, AReportWithoutAnAnswerIsKeptAcrossARestartAndGoesAtTheNextLogin)
{
    ASSERT_NO_FATAL_FAILURE(annRacesBen());
    // The provisional reports make the race the back end's own: it outlives
    // the match, which a restart of the back end ends.
    const net::StatsRecord annOut{annId, 1, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}};
    const net::StatsRecord benOut{ben->PID(), 1, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}};
    ReportOutbox_SendInitial(raceId, {annOut, benOut});
    ASSERT_TRUE(stepUntil([] { return !logged.empty() && field(logged.back(), "final") == "0"; }));
    EXPECT_EQ(field(logged.back(), "state"), std::to_string(net::CallContext::CallSuccess));

    // The back end gone before it answers: the report waits, the keep-alive
    // finds the back end lost, and the report stays kept.
    server->Kill();
    const auto killed = std::chrono::steady_clock::now();
    ReportOutbox_ForgetRace();
    ReportOutbox_SendFinal(raceId, finals(annId, ben->PID()));
    EXPECT_EQ(ReportOutbox_RaceState(), NetReportSending);
    ASSERT_TRUE(stepUntil([&] { return lobby.IsBackEndLost(); }));
    const double noticed = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    EXPECT_LT(noticed, 8.0);
    NetLobby_Tick();
    EXPECT_EQ(ReportOutbox_RaceState(), NetReportKept);
    EXPECT_STREQ(onlineResultLine, "Result kept: it will be sent when ZEPT Online is back.");
    ASSERT_EQ(keptFiles().size(), 1u);
    const std::string keptName = keptFiles().front();
    EXPECT_EQ(keptName.rfind(std::to_string(annId) + "-" + std::to_string(raceId) + "-", 0), 0u) << keptName;
    // Its connection given up, the call ended here without an answer.
    EXPECT_EQ(field(*lastReport(), "end"), "kept");

    // The game ends (nothing of the report in memory); beside the kept
    // report lie a damaged one of the same player and one of another.
    lobby.Shutdown();
    NetMatch_ResetWords();
    const std::string damaged = std::to_string(annId) + "-7-1.rpt";
    dir.write(std::string(reportOutboxFolder) + "/" + damaged, "not a report at all");
    KeptReport other = sampleReport();
    other.owner = ben->PID();
    const std::vector<std::uint8_t> otherBytes = ReportOutbox_Encode(other);
    const std::string otherName = std::to_string(ben->PID()) + "-42-1.rpt";
    dir.write(std::string(reportOutboxFolder) + "/" + otherName, std::string(otherBytes.begin(), otherBytes.end()));

    // The back end back; the next login sends the same report again, and
    // its answer ends it.
    startAgain();
    startLobby();
    logged.clear();
    logIn("ann");
    ASSERT_TRUE(stepUntil([&] { return lastReport() != nullptr; }));
    EXPECT_EQ(field(*lastReport(), "gathering"), std::to_string(raceId));
    EXPECT_EQ(field(*lastReport(), "end"), "recorded");
    std::vector<std::string> left{damaged + ".bad", otherName};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(keptFiles(), left);
    bool setAside = false;
    for (const Event& event : logged)
        setAside = setAside || (event.kind == "netReportKept" && field(event, "ok") == "0" &&
                                field(event, "path").find(damaged) != std::string::npos);
    EXPECT_TRUE(setAside);
    // The same login reads no file again; the race is this one's no more:
    // what became of it shows as an earlier race's.
    auto readFiles = [] {
        return std::count_if(logged.begin(), logged.end(), [](const Event& e) { return e.kind == "netReportKept"; });
    };
    const auto read = readFiles();
    stepUntil([] { return false; }, 1500);
    EXPECT_EQ(readFiles(), read);
    EXPECT_EQ(ReportOutbox_RaceState(), NetReportNone);
    EXPECT_STREQ(onlineKeptResultLine, "Earlier race: Result sent: ZEPT Online waits for the other racer's result.");
}

}  // namespace reportoutboxtest
