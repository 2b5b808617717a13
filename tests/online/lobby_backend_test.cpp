// The lobby against zept-backend, started by each test on its own ports with
// a fresh database: accounts, logins, the service clients, queries, the
// match search, and shutdown from every state.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backend_process.h"
#include "career/career_record.h"
#include "kit/settings/options_record.h"
#include "net/objdup/facade/facade.h"
#include "net/objdup/facade/lan_discovery.h"
#include "net/runtime/call_context.h"
#include "net/runtime/globals.h"
#include "net/services/gatherings/competition_gatherings.h"
#include "net/services/login/back_end_services.h"
#include "net/services/matchmaking/match_making_client.h"
#include "net/transport/network.h"
#include "net/transport/udp_transport.h"
#include "online/classes/zept_online_game.h"
#include "kit/settings/league_pass.h"
#include "online/lobby/client_protocol.h"
#include "online/lobby/lobby_errors.h"
#include "online/lobby/lobby_clock.h"
#include "online/lobby/net_lobby_backend.h"
#include "online/match/net_match.h"
#include "online/net_lobby.h"
#include "player.h"
#include "support/temp_dir.h"

namespace {

using State = NetLobbyBackend::State;

constexpr int kPatienceMs = 20000;

// A process held (SIGSTOP) for the scope: alive, answering nothing.
class StalledProcess {
public:
    explicit StalledProcess(pid_t pid) : m_pid(pid) { ::kill(m_pid, SIGSTOP); }
    ~StalledProcess() { ::kill(m_pid, SIGCONT); }
    StalledProcess(const StalledProcess&) = delete;
    StalledProcess& operator=(const StalledProcess&) = delete;

private:
    pid_t m_pid;
};

class LobbyAgainstBackEnd : public ::testing::Test {
protected:
    TempDir dir{true};
    servicestest::BackEndProcess server{dir.file("backend.db")};
    NetLobbyBackend& lobby = NetLobbyBackend::GetInstance();

    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        lobbySetTimeScale(1.0);
        lobby.SetServiceHost("127.0.0.1", server.AuthPort());
        lobby.Init();
        ASSERT_EQ(lobby.GetState(), State::Initialised);
    }
    void TearDown() override
    {
        lobbySetTimeScale(1.0);
        lobby.Shutdown();
        EXPECT_EQ(lobby.GetState(), State::Idle);
    }

    // Runs the lobby's tick until the condition holds (false when it never
    // did within the patience).
    bool tickUntil(const std::function<bool()>& done, int patienceMs = kPatienceMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
        while (std::chrono::steady_clock::now() < end) {
            lobby.Tick();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool tickWhile(std::uint32_t state)
    {
        return tickUntil([&] { return lobby.GetState() != state; });
    }

    void createAccount(const char* name, const char* password)
    {
        ASSERT_TRUE(lobby.CreateAccount(name, password, "player@example.org", false));
        ASSERT_TRUE(tickWhile(State::AccountSent));
        ASSERT_EQ(lobby.GetState(), State::AccountCreated) << lobby.GetErrorText();
    }
    void logIn(const char* name, const char* password)
    {
        ASSERT_TRUE(lobby.Login(name, password, false));
        ASSERT_TRUE(tickWhile(State::LoginSent));
        ASSERT_EQ(lobby.GetState(), State::LoggedIn) << lobby.GetErrorText();
    }
    void connect()
    {
        lobby.AddGatheringPrototype(new ZEPTOnlineGame);
        ASSERT_TRUE(lobby.ConnectServices(23));
        ASSERT_EQ(lobby.GetState(), State::ServicesConnected);
    }
    // The host's side of a match: its gathering registered and taken part in.
    std::uint32_t hostMatch(std::uint32_t carType, std::uint32_t difficulty, const char* description)
    {
        auto* game = new ZEPTOnlineGame;
        game->m_strDescription = description;
        game->m_uiMinParticipants = 2;
        game->m_uiMaxParticipants = 2;
        game->m_CarType = carType;
        game->m_Difficulty = difficulty;
        game->m_Level = 12;
        game->m_data = static_cast<std::uint64_t>(static_cast<std::int64_t>(NetLobby_ReadLeaguePass()));
        auto* call = new net::ProtocolCallContext;
        std::uint32_t id = 0;
        if (lobby.GetMatchMakingClient()->CallRegisterGathering(call, game) && call->Wait(kPatienceMs) &&
            call->GetState() == net::CallContext::CallSuccess)
            id = game->m_idMyself;
        call->ReleaseRef();
        game->ReleaseRef();
        return id;
    }
};

TEST_F(LobbyAgainstBackEnd, LoginFailsWithItsMessageAndSucceedsOnce)
{
    createAccount("ann", "secret");
    const struct {
        const char* name;
        const char* password;
        std::int32_t code;
        std::string text;
    } failures[] = {
        {"ann", "wrong",
         2, "The password you have entered is not valid. Please make sure you have entered it correctly and try again."},
        {"nobody", "secret", 1,
         "The user name 'nobody' is not a valid ZEPT Online account. Please make sure you have entered it correctly "
         "and try again."},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(lobby.Login(f.name, f.password, false));
        EXPECT_EQ(lobby.GetState(), State::LoginSent);
        ASSERT_TRUE(tickWhile(State::LoginSent));
        EXPECT_EQ(lobby.GetState(), State::LoginFailed);
        EXPECT_EQ(lobby.GetErrorCode(), f.code);
        EXPECT_EQ(lobby.GetErrorText(), f.text);
        EXPECT_FALSE(lobby.IsLoggedIn());
    }

    EXPECT_TRUE(lobby.Login("ann", "secret", true));
    EXPECT_EQ(lobby.GetState(), State::LoggedIn);
    EXPECT_EQ(lobby.GetErrorCode(), 0);
    EXPECT_TRUE(lobby.IsLoggedIn());
    EXPECT_GE(lobby.GetOwnPID(), 1000u);
    EXPECT_EQ(lobby.GetUserName(), "ann");
    // Logged in, a second login does not start.
    EXPECT_FALSE(lobby.Login("ann", "secret", false));
    EXPECT_EQ(lobby.GetState(), State::LoginNotPossible);

    EXPECT_TRUE(lobby.Logout(true));
    EXPECT_EQ(lobby.GetState(), State::LoggedOut);
    EXPECT_FALSE(lobby.IsLoggedIn());
    EXPECT_EQ(lobby.GetOwnPID(), 0u);
    EXPECT_FALSE(lobby.Logout(true));
    EXPECT_EQ(lobby.GetState(), State::LogoutNotNeeded);
}

// LAN discovery runs in the lobby's facade on a socket of its own: the
// back-end streams open their own port and hear their answers.
TEST_F(LobbyAgainstBackEnd, LanDiscoveryKeepsItsOwnPortBesideTheLogin)
{
    ASSERT_NE(lobby.GetCore(), nullptr);
    net::LANSessionDiscovery* discovery = lobby.GetCore()->GetFacade()->GetDiscovery();
    ASSERT_NE(discovery, nullptr);
    const std::uint16_t port = discovery->GetPort();
    EXPECT_NE(port, 0);
    createAccount("lan", "pw");
    logIn("lan", "pw");
    net::UDPTransport* transport = net::Network::GetInstance()->GetTransport();
    EXPECT_NE(transport->GetPrimaryPort(), 0);
    EXPECT_NE(transport->GetPrimaryPort(), port);
    EXPECT_EQ(discovery->GetPort(), port);
}

TEST_F(LobbyAgainstBackEnd, AnAccountNameIsTakenOnce)
{
    createAccount("Cleo", "pw1");
    for (const char* name : {"Cleo", "cleo"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(lobby.CreateAccount(name, "pw2", "", false));
        ASSERT_TRUE(tickWhile(State::AccountSent));
        EXPECT_EQ(lobby.GetState(), State::AccountFailed);
        EXPECT_EQ(lobby.GetErrorCode(), 4);
        EXPECT_EQ(lobby.GetErrorText(),
                  std::string("An account with user name '") + name + "' already exists. Please try another name.");
    }
    // Synchronous creation of another name.
    EXPECT_TRUE(lobby.CreateAccount("dora", "pw", "", true));
    EXPECT_EQ(lobby.GetState(), State::AccountCreated);
    logIn("dora", "pw");
}

// A game that died logs in again at once: its new login ends the session the
// account has elsewhere.
TEST_F(LobbyAgainstBackEnd, ALoginEndsTheAccountsSessionElsewhere)
{
    createAccount("bob", "pw");
    servicestest::Player other(server.AuthPort());
    ASSERT_EQ(other.Login("bob", "pw"), 0x00010001u);
    logIn("bob", "pw");
    EXPECT_EQ(lobby.GetOwnPID(), other.PID());
}

// The device's token: kept in the save folder, owner-only, after a login
// with the right password, and carried by the next login of the account,
// which no guesser's wait holds. A login refused for its wait says how
// long; one refused because the address has as many players online as the
// back end takes from one says that.
TEST_F(LobbyAgainstBackEnd, ALoginKeepsItsDevicesTokenAndARefusedOneSaysWhy)
{
    servicestest::BackEndProcess slow(dir.file("slow.db"), {"--guess-delay", "30000", "--guess-delay-max", "60000",
                                                            "--connections-per-address", "2"});
    ASSERT_TRUE(slow.Start());
    lobby.SetServiceHost("127.0.0.1", slow.AuthPort());
    createAccount("tia", "pw");
    // Two more players of this address, with their devices' tokens (had
    // before its wrong passwords make it wait).
    servicestest::Player one(slow.AuthPort()), two(slow.AuthPort());
    for (auto& [player, name] : {std::pair{&one, "one"}, std::pair{&two, "two"}}) {
        ASSERT_TRUE(servicestest::Player::CreateAccount(slow.AuthPort(), name, "pw").Succeeded());
        ASSERT_EQ(player->Login(name, "pw"), 0x00010001u);
        ASSERT_EQ(player->Logout(), 0x00010001u);
    }
    logIn("tia", "pw");
    const std::string tokens = dir.file("SavedGames/Online/devices.txt");
    const std::string kept = dir.read("SavedGames/Online/devices.txt");
    const std::string prefix = "127.0.0.1:" + std::to_string(slow.AuthPort()) + "\ttia\t";
    ASSERT_EQ(kept.rfind(prefix, 0), 0u) << kept;
    EXPECT_EQ(kept.size(), prefix.size() + 64 + 1);
    struct stat info {};
    ASSERT_EQ(::stat(tokens.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_TRUE(lobby.Logout(true));

    // From a device without the token (the file set aside), three wrong
    // passwords: this address and the account wait; the right one is
    // refused, and the player told for how long.
    const std::string aside = tokens + ".aside";
    ASSERT_EQ(std::rename(tokens.c_str(), aside.c_str()), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(lobby.Login("tia", "wrong", false));
        ASSERT_TRUE(tickWhile(State::LoginSent));
        EXPECT_EQ(lobby.GetErrorCode(), 2);
    }
    ASSERT_TRUE(lobby.Login("tia", "pw", false));
    ASSERT_TRUE(tickWhile(State::LoginSent));
    EXPECT_EQ(lobby.GetState(), State::LoginFailed);
    const std::string told = lobby.GetErrorText();
    EXPECT_TRUE(told == "Too many wrong passwords have been tried for this account or from your address. Please try "
                        "again in 30 seconds." ||
                told == "Too many wrong passwords have been tried for this account or from your address. Please try "
                        "again in 29 seconds.")
        << told;
    // The device with its token is in at once, and keeps it.
    ASSERT_EQ(std::rename(aside.c_str(), tokens.c_str()), 0);
    logIn("tia", "pw");
    EXPECT_EQ(dir.read("SavedGames/Online/devices.txt"), kept);
    ASSERT_TRUE(lobby.Logout(true));

    // Two players online from this address take its share (two on each
    // port): the lobby's login is refused at once, in words.
    ASSERT_EQ(one.Login("one", "pw"), 0x00010001u);
    ASSERT_EQ(two.Login("two", "pw"), 0x00010001u);
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(lobby.Login("tia", "pw", false));
    ASSERT_TRUE(tickWhile(State::LoginSent));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
    EXPECT_EQ(lobby.GetState(), State::LoginFailed);
    EXPECT_EQ(lobby.GetErrorText(), lobbyAddressFullText);
}

TEST_F(LobbyAgainstBackEnd, ALoginThatOutlastsTheWaitFailsAndItsLateEndChangesNothing)
{
    createAccount("eve", "pw");
    // The back end stalled (SIGSTOP) while the login waits: it cannot end
    // there, however late a loaded machine lets the wait look again. The
    // waits run a ten-thousandth of their time.
    {
        const StalledProcess stalled(server.Pid());
        lobbySetTimeScale(0.0001);
        EXPECT_FALSE(lobby.Login("eve", "pw", true));
        EXPECT_EQ(lobby.GetState(), State::LoginFailed);
        EXPECT_EQ(lobby.GetErrorCode(), 0);
        EXPECT_EQ(lobby.GetErrorText(), "");
        lobbySetTimeScale(1.0);
    }
    net::BackEndServices* services = lobby.GetBackEndServices();
    ASSERT_TRUE(tickUntil([&] { return !services->IsLoginPending() && !services->GetCredentials(); }));
    // Whatever came late found the login failed and left it so.
    lobby.Tick();
    EXPECT_EQ(lobby.GetState(), State::LoginFailed);
    EXPECT_EQ(lobby.GetErrorCode(), 0);
    EXPECT_FALSE(lobby.IsLoggedIn());
    // Nothing of it stands in the way of the next login.
    ASSERT_TRUE(tickUntil([&] { return lobby.Login("eve", "pw", false); }));
    ASSERT_TRUE(tickWhile(State::LoginSent));
    EXPECT_EQ(lobby.GetState(), State::LoggedIn) << lobby.GetErrorText();
}

// A back end that answers nothing (stalled) while a login or an account
// creation waits: the tick finds it lost once the call has waited the line's
// limit without a word from it, the call counts as failed with the lost back
// end's words, and the login's late end changes nothing. Back, it serves the
// next login. The limits run at a tenth of their time.
TEST_F(LobbyAgainstBackEnd, ALoginOrAnAccountCreationWhoseBackEndFallsSilentFailsAsALostBackEnd)
{
    createAccount("ivy", "pw");
    struct Case {
        const char* name;
        std::function<bool()> start;
        State sent;
        State failed;
    };
    const Case cases[] = {
        {"login", [&] { return lobby.Login("ivy", "pw", false); }, State::LoginSent, State::LoginFailed},
        {"account creation", [&] { return lobby.CreateAccount("ivy2", "pw", "", false); }, State::AccountSent,
         State::AccountFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const StalledProcess stalled(server.Pid());
            lobbySetTimeScale(0.1);
            ASSERT_TRUE(c.start());
            ASSERT_EQ(lobby.GetState(), c.sent);
            ASSERT_TRUE(tickWhile(c.sent));
            EXPECT_EQ(lobby.GetState(), c.failed);
            EXPECT_TRUE(lobby.IsBackEndLost());
            EXPECT_EQ(lobby.GetErrorCode(), lobbyLostErrorCode);
            EXPECT_EQ(lobby.GetErrorText(), "Connection to ZEPT Online was lost.");
            lobbySetTimeScale(1.0);
        }
        net::BackEndServices* services = lobby.GetBackEndServices();
        ASSERT_TRUE(tickUntil([&] { return !services->IsLoginPending(); }));
        lobby.Tick();
        EXPECT_EQ(lobby.GetState(), c.failed);
        EXPECT_EQ(lobby.GetErrorCode(), lobbyLostErrorCode);
        lobby.Shutdown();
        lobby.Init();
    }
    logIn("ivy", "pw");
}

TEST_F(LobbyAgainstBackEnd, ServicesConnectAndQueriesRunOneAtATime)
{
    createAccount("fay", "pw");
    logIn("fay", "pw");
    connect();
    EXPECT_EQ(lobby.GetPendingPrototypeCount(), 0u);
    EXPECT_TRUE(NetLobby_IsMatchMakingReady());
    for (std::uint32_t index : {0u, 1u, 2u, 4u})
        EXPECT_NE(lobby.GetServiceClient(index), nullptr) << index;
    for (std::uint32_t index : {3u, 5u, 6u})
        EXPECT_EQ(lobby.GetServiceClient(index), nullptr) << index;
    // The game's protocol holds its id on the match-making client.
    ASSERT_NE(lobby.GetClientProtocol(), nullptr);
    auto* second = new ClientProtocol;
    EXPECT_FALSE(lobby.GetMatchMakingClient()->RegisterProtocolWithID(second, ClientProtocol::kProtocolID));
    second->ReleaseRef();

    // The back end's ranking for the query to find (a player may not make
    // one), and a leaderboard of it through the game's protocol.
    auto* ranking = new net::Ranking;
    ranking->m_strDescription = "TF";
    auto* call = new net::ProtocolCallContext;
    ASSERT_TRUE(lobby.GetMatchMakingClient()->CallRegisterGathering(call, ranking));
    ASSERT_TRUE(call->Wait(kPatienceMs));
    EXPECT_NE(call->GetState(), net::CallContext::CallSuccess);
    call->ReleaseRef();
    ranking->ReleaseRef();

    ASSERT_TRUE(lobby.QueryRankings("TF", false));
    EXPECT_EQ(lobby.GetQueryState(), NetLobbyBackend::QuerySent);
    // One in flight: a second is refused and changes nothing.
    EXPECT_FALSE(lobby.QueryRankings(nullptr, false));
    EXPECT_EQ(lobby.GetQueryState(), NetLobbyBackend::QuerySent);
    ASSERT_TRUE(tickUntil([&] { return lobby.GetQueryState() != NetLobbyBackend::QuerySent; }));
    net::TypedRecordList* results = nullptr;
    ASSERT_TRUE(lobby.TakeQueryResults(&results));
    EXPECT_EQ(lobby.GetQueryState(), NetLobbyBackend::QueryIdle);
    ASSERT_EQ(results->Size(), 1u);
    auto* found = dynamic_cast<net::Ranking*>(results->At(0));
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->m_strDescription.CStr(), "TF");
    const std::uint32_t rankingId = found->m_idMyself;
    EXPECT_NE(rankingId, 0u);
    // The list stays the lobby's: the next query empties it, so nothing of
    // it is read after that.
    EXPECT_FALSE(lobby.TakeQueryResults(&results));

    // A quote in a description stays inside its text.
    EXPECT_TRUE(lobby.QueryRankings("T'F", true));
    EXPECT_EQ(lobby.GetQueryState(), NetLobbyBackend::QueryReady);
    ASSERT_TRUE(lobby.TakeQueryResults(&results));
    EXPECT_EQ(results->Size(), 0u);

    auto* board = new net::ProtocolCallContext;
    std::vector<net::IdTwoTextRecord> names;
    std::vector<net::StatsRecord> rows;
    ASSERT_TRUE(lobby.GetClientProtocol()->CallLeaderboard(board, rankingId, "", &names, &rows));
    ASSERT_TRUE(board->Wait(kPatienceMs));
    EXPECT_EQ(board->GetState(), net::CallContext::CallSuccess);
    board->ReleaseRef();

    // The look-ups of the front end.
    EXPECT_EQ(NetLobby_LookUpName("fay"), lobby.GetOwnPID());
    EXPECT_EQ(NetLobby_LookUpName("nobody"), 0u);
    char text[8];
    ASSERT_TRUE(NetLobby_LookUpAccountText(lobby.GetOwnPID(), text, sizeof text));
    EXPECT_STREQ(text, "fay");
    net::StationURLList urls;
    EXPECT_TRUE(NetMatch_ReadParticipants(lobby.GetOwnPID(), 1000, &urls));
    EXPECT_FALSE(urls.empty());
    EXPECT_FALSE(NetMatch_ReadParticipants(999, 1000, &urls));
}

TEST_F(LobbyAgainstBackEnd, TheSessionCoreEndsAndTheLoginStays)
{
    createAccount("lou", "pw");
    logIn("lou", "pw");
    connect();
    // As a match is left: the networking facade goes, the login serves on.
    lobby.StopSession();
    EXPECT_EQ(lobby.GetCore(), nullptr);
    EXPECT_TRUE(lobby.IsLoggedIn());
    EXPECT_TRUE(lobby.QueryRankings(nullptr, true));
    EXPECT_EQ(lobby.GetQueryState(), NetLobbyBackend::QueryReady);
    ASSERT_TRUE(lobby.StartSession());
    EXPECT_NE(lobby.GetCore(), nullptr);
    EXPECT_TRUE(lobby.QueryRankings(nullptr, true));
    EXPECT_EQ(lobby.GetState(), State::ServicesConnected);
}

TEST_F(LobbyAgainstBackEnd, TheMatchSearchFindsTheHostedMatchAndRestartsWhenSlow)
{
    createAccount("gil", "pw");
    logIn("gil", "pw");
    connect();
    careerRecord.carClass = 1;
    optionsRecord.difficulty = 1;
    ASSERT_NE(hostMatch(1, 1, "gil\xF7" "Friday night out"), 0u);
    ASSERT_NE(hostMatch(2, 1, "gil\xF7" "other class"), 0u);

    // Slow replies: a query in flight longer than the restart time is asked
    // again (here the restart time is nearly nothing).
    lobbySetTimeScale(1e-9);
    NetLobby_RequestSearch(false);
    NetMatch_SearchMatches();
    EXPECT_EQ(netLobbyFlow, NetLobbyFlowWaiting);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    NetMatch_SearchMatches();
    EXPECT_EQ(netLobbyFlow, NetLobbyFlowReady);
    EXPECT_EQ(netLobbyAction, NetLobbyActionSearchAgain);
    lobbySetTimeScale(1.0);
    NetMatch_SearchMatches();
    EXPECT_EQ(netLobbyFlow, NetLobbyFlowWaiting);
    ASSERT_TRUE(tickUntil([&] {
        NetMatch_SearchMatches();
        return netLobbyFlow != NetLobbyFlowWaiting;
    }));
    EXPECT_EQ(netLobbyFlow, NetLobbyFlowSucceeded);
    EXPECT_TRUE(NetLobby_IsRequestFinished());
    net::TypedRecordList* results = nullptr;
    ASSERT_TRUE(lobby.TakeQueryResults(&results));
    ASSERT_EQ(results->Size(), 1u);
    auto* game = dynamic_cast<ZEPTOnlineGame*>(results->At(0));
    ASSERT_NE(game, nullptr);
    MatchEntry entry;
    NetMatch_CopyGathering(*game, &entry);
    EXPECT_STREQ(entry.hostName, "gil");
    EXPECT_STREQ(entry.gameName, "Friday night out");
    EXPECT_EQ(entry.level, 12u);
    EXPECT_EQ(entry.carClass, 1u);
    netLobbyGlobalsConstruct();
    careerRecord.carClass = 0;
    optionsRecord.difficulty = 0;
}

TEST_F(LobbyAgainstBackEnd, TheFrontEndAccountRequestReportsItsOutcome)
{
    static std::vector<bool> reported;
    reported.clear();
    netLobbyAccountResultHook = [](bool ok) { reported.push_back(ok); };
    std::strcpy(netLobbyTexts.userName, "hal");
    std::strcpy(netLobbyTexts.password, "pw");
    for (bool expected : {true, false}) {
        NetLobby_RequestAccountCreation();
        ASSERT_TRUE(tickUntil([&] {
            NetLobby_PollAccountCreation();
            return netLobbyFlow == NetLobbyFlowIdle || netLobbyFlow == NetLobbyFlowSucceeded;
        }));
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back(), expected);
    }
    netLobbyAccountResultHook = nullptr;
    netLobbyGlobalsConstruct();
}

TEST_F(LobbyAgainstBackEnd, TheLoginFlowMakesTheRankingsOnceAndTheLeaderboardComes)
{
    static std::vector<bool> logins;
    static std::vector<bool> boards;
    logins.clear();
    boards.clear();
    netMatchLoginResultHook = [](bool ok) { logins.push_back(ok); };
    netLeaderboardResultHook = [](bool ok) { boards.push_back(ok); };
    createAccount("ivy", "pw");
    std::strcpy(netLobbyTexts.userName, "ivy");
    auto logInThroughTheFlow = [&](const char* password) {
        std::strcpy(netLobbyTexts.password, password);
        netLobbyFlow = NetLobbyFlowStart;
        netLoginRequested = 1;
        return tickUntil([&] {
            NetMatch_StartOnline();
            return netLobbyFlow == NetLobbyFlowSucceeded || netLobbyFlow == NetLobbyFlowIdle;
        });
    };
    // A wrong password fails the flow and tells the page.
    ASSERT_TRUE(logInThroughTheFlow("bad"));
    EXPECT_EQ(logins, std::vector<bool>{false});
    lobby.Shutdown();
    lobby.Init();
    ASSERT_TRUE(logInThroughTheFlow("pw"));
    EXPECT_EQ(logins, (std::vector<bool>{false, true}));
    EXPECT_EQ(lobby.GetState(), State::ServicesConnected);
    const std::uint32_t rankings[3] = {NetMatch_GetRankingId(0), NetMatch_GetRankingId(1), NetMatch_GetRankingId(2)};
    for (std::uint32_t id : rankings)
        EXPECT_NE(id, 0u);
    EXPECT_NE(rankings[0], rankings[1]);
    EXPECT_NE(rankings[1], rankings[2]);

    // A second login finds the three rankings and makes none.
    ASSERT_TRUE(lobby.Logout(true));
    lobby.Shutdown();
    lobby.Init();
    ASSERT_TRUE(logInThroughTheFlow("pw"));
    for (std::int32_t c = 0; c < 3; ++c)
        EXPECT_EQ(NetMatch_GetRankingId(c), rankings[c]) << c;
    ASSERT_TRUE(lobby.QueryRankings(nullptr, true));
    net::TypedRecordList* results = nullptr;
    ASSERT_TRUE(lobby.TakeQueryResults(&results));
    EXPECT_EQ(results->Size(), 3u);

    // The leaderboard of a class: asked, answered, told.
    netLeaderboardClass = 1;
    netLobbyFlow = NetLobbyFlowStart;
    ASSERT_TRUE(tickUntil([&] {
        NetLobby_RequestLeaderboard();
        return netLobbyFlow == NetLobbyFlowIdle;
    }));
    EXPECT_EQ(boards, std::vector<bool>{true});
    EXPECT_EQ(netLeaderboardDataReady, 1);
    EXPECT_TRUE(netLeaderboardStats.empty()) << "no races yet";

    netMatchLoginResultHook = nullptr;
    netLeaderboardResultHook = nullptr;
    netLobbyGlobalsConstruct();
}

TEST_F(LobbyAgainstBackEnd, FindingAMatchSaysWhyItCannotBeJoined)
{
    createAccount("max", "pw");
    logIn("max", "pw");
    connect();
    const std::uint32_t own = lobby.GetOwnPID();
    auto call = [&](auto start) {
        auto* c = new net::ProtocolCallContext;
        const bool ok = start(c) && c->Wait(kPatienceMs) && c->GetState() == net::CallContext::CallSuccess;
        c->ReleaseRef();
        return ok;
    };
    net::MatchMakingClient* matchMaking = lobby.GetMatchMakingClient();
    const std::uint32_t id = hostMatch(0, 0, "max\xF7" "dusk");
    ASSERT_NE(id, 0u);
    MatchEntry entry{};
    entry.gatheringId = id;
    entry.hostId = own;
    // Nobody takes part yet: the host has gone.
    EXPECT_EQ(NetMatch_FindMatch(&entry), 1);
    ASSERT_TRUE(call([&](net::ProtocolCallContext* c) { return matchMaking->CallParticipate(c, id, net::String("")); }));
    EXPECT_EQ(NetMatch_FindMatch(&entry), 0) << "the host alone: open";
    entry.hostId = own + 1;
    EXPECT_EQ(NetMatch_FindMatch(&entry), 2) << "one participant who is not the host: started";
    entry.hostId = own;
    std::uint32_t state = 2;
    ASSERT_TRUE(call([&](net::ProtocolCallContext* c) { return matchMaking->CallSetGatheringState(c, id, state); }));
    EXPECT_EQ(NetMatch_FindMatch(&entry), 2) << "confirmed: running";
    entry.gatheringId = id + 1000;
    EXPECT_EQ(NetMatch_FindMatch(&entry), 7) << "no such match: refused, with the back end's error";
    EXPECT_NE(netLobbyErrorOverrideCode, 0);
    EXPECT_EQ(NetMatch_FindMatch(nullptr), 4);

    // The host closes its match: gone for whoever looks.
    entry.gatheringId = id;
    NetMatch_SetHosting();
    netMatch.gatheringId = id;
    NetMatch_CloseHostedGathering();
    EXPECT_EQ(netMatch.gatheringId, 0u);
    EXPECT_EQ(NetMatch_FindMatch(&entry), 7);
    NetMatch_ClearHosting();

    // Leaving with no gathering sends nothing and clears every flag.
    netMatch.gatheringId = 0;
    netMatch.finalSent = netMatch.initialSent = netMatch.matchConfirmed = 1;
    netMatchState = NetMatchRacing;
    NetMatch_Leave();
    EXPECT_EQ(netMatchState, NetMatchNone);
    EXPECT_EQ(netMatch.finalSent + netMatch.initialSent + netMatch.matchConfirmed, 0);
    EXPECT_TRUE(lobby.IsLoggedIn());
    netLobbyGlobalsConstruct();
}

TEST_F(LobbyAgainstBackEnd, StartTakesTheSettingsAndKeepsAnInitialisedLobby)
{
    createAccount("kim", "pw");
    // Freshly made account: kept.
    NetLobby_Start();
    EXPECT_EQ(lobby.GetState(), State::AccountCreated);
    // With an error the lobby starts afresh from the settings.
    ASSERT_TRUE(lobby.Login("kim", "bad", false));
    ASSERT_TRUE(tickWhile(State::LoginSent));
    EXPECT_NE(lobby.GetErrorCode(), 0);
    dir.write("ZEPT.ini", "[ZEPT Kestrelmoor]\nOnlineHost=localhost:" + std::to_string(server.AuthPort()) +
                              "\nOnlineLocalPort=9164\n");
    lobby.SetServiceHost("nowhere.invalid", 1);
    NetLobby_Start();
    EXPECT_TRUE(NetMatch_IsOnline());
    EXPECT_EQ(netLobbyFlow, NetLobbyFlowStart);
    EXPECT_EQ(lobby.GetState(), State::Initialised);
    EXPECT_EQ(lobby.GetServiceHost(), "localhost");
    EXPECT_EQ(lobby.GetServicePort(), server.AuthPort());
    EXPECT_EQ(net::GetDefaultPort(), 9164);
    logIn("kim", "pw");
    ASSERT_TRUE(lobby.Logout(true));

    // Initialised without error: kept as it is.
    lobby.Shutdown();
    lobby.Init();
    net::MPCore* core = lobby.GetCore();
    NetLobby_Start();
    EXPECT_EQ(lobby.GetCore(), core);
    EXPECT_EQ(lobby.GetState(), State::Initialised);
    NetLobby_Shutdown();
    EXPECT_FALSE(NetMatch_IsOnline());
    EXPECT_EQ(lobby.GetState(), State::Idle);
    net::SetDefaultPort(net::kDefaultPort);
    lobby.Init();
}

TEST_F(LobbyAgainstBackEnd, ShutdownEndsEveryStateAndTheLobbyStartsAgain)
{
    createAccount("ivy", "pw");
    struct Case {
        const char* what;
        std::function<void()> reach;
        std::uint32_t state;
    };
    const Case cases[] = {
        {"initialised", [] {}, State::Initialised},
        {"account sent", [&] { lobby.CreateAccount("jay", "pw", "", false); }, State::AccountSent},
        {"account failed", [&] { lobby.CreateAccount("ivy", "pw2", "", true); }, State::AccountFailed},
        {"login sent", [&] { lobby.Login("ivy", "pw", false); }, State::LoginSent},
        {"login failed", [&] { lobby.Login("ivy", "bad", true); }, State::LoginFailed},
        {"logged in", [&] { logIn("ivy", "pw"); }, State::LoggedIn},
        {"logout sent",
         [&] {
             logIn("ivy", "pw");
             lobby.Logout(false);
         },
         State::LogoutSent},
        {"logged out",
         [&] {
             logIn("ivy", "pw");
             lobby.Logout(true);
         },
         State::LoggedOut},
        {"services connected",
         [&] {
             logIn("ivy", "pw");
             connect();
         },
         State::ServicesConnected},
        {"query in flight",
         [&] {
             logIn("ivy", "pw");
             connect();
             lobby.QueryRankings(nullptr, false);
         },
         State::ServicesConnected},
    };
    lobby.Shutdown();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lobby.Init();
        ASSERT_EQ(lobby.GetState(), State::Initialised);
        c.reach();
        EXPECT_EQ(lobby.GetState(), c.state);
        lobby.Shutdown();
        EXPECT_EQ(lobby.GetState(), State::Idle);
        EXPECT_EQ(lobby.GetQueryState(), NetLobbyBackend::QueryIdle);
        EXPECT_EQ(lobby.GetErrorCode(), 0);
        EXPECT_EQ(lobby.GetBackEndServices(), nullptr);
        EXPECT_EQ(lobby.GetCore(), nullptr);
        EXPECT_EQ(lobby.GetMatchMakingClient(), nullptr);
        EXPECT_FALSE(lobby.IsLoggedIn());
    }
    lobby.Init();
    logIn("ivy", "pw");
}

}  // namespace
