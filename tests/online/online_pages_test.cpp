// The online pages against zept-backend: the new-account page's account and
// its refusal of a taken name, the login page's wrong password and login with
// the password remembered, the version check's outcomes, and the match
// browser listing a hosted match, keeping it selected over a refresh and
// asking for its password before the join.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "kit/loop/clocks.h"
#include "frame/level_transition.h"
#include "kit/settings/password_crypt.h"
#include "kit/settings/settings.h"
#include "backend_process.h"
#include "car/race.h"
#include "career/career_record.h"
#include "kit/settings/options_record.h"
#include "menu/menu.h"
#include "kit/draw2d/message_table.h"
#include "net/runtime/call_context.h"
#include "net/services/competition/competition_client.h"
#include "net/services/gatherings/competition_gatherings.h"
#include "net/services/matchmaking/match_making_client.h"
#include "online/classes/zept_online_game.h"
#include "kit/settings/league_pass.h"
#include "online/lobby/lobby_clock.h"
#include "online/lobby/net_lobby_backend.h"
#include "online/match/net_match.h"
#include "online/net_lobby.h"
#include "online/pages/leaderboard.h"
#include "online/pages/login_pages.h"
#include "online/pages/match_browser.h"
#include "online/pages/online_requests.h"
#include "player.h"
#include "support/temp_dir.h"

namespace {

constexpr int kPatienceMs = 20000;

struct Moves {
    int onlineMain = 0;
    int leftLogin = 0;
    int newAccountOffer = 0;
    int backToLogin = 0;
    int leftOnline = 0;
    int created = 0;
    int browserBackOut = 0;
};
Moves moves;
bool versionUpdate;
bool versionConnected;

class OnlinePages : public ::testing::Test {
protected:
    TempDir dir{true};
    servicestest::BackEndProcess server{dir.file("backend.db")};
    NetLobbyBackend& lobby = NetLobbyBackend::GetInstance();
    std::string previousConfig;
    bool hadConfig = false;

    void SetUp() override
    {
        if (const char* value = std::getenv("XDG_CONFIG_HOME")) {
            hadConfig = true;
            previousConfig = value;
        }
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        ASSERT_TRUE(server.Start());
        dir.write("ZEPT.ini", "[ZEPT Kestrelmoor]\nOnlineHost=127.0.0.1:" + std::to_string(server.AuthPort()) + "\n");
        clockInit();
        lobbySetTimeScale(1.0);
        netLobbyGlobalsConstruct();
        settingsRecord = SettingsRecord{};
        msgBoxReset();
        moves = Moves{};
        versionUpdate = false;
        versionConnected = true;
        netLoginGoToOnlineMain = [] { ++moves.onlineMain; };
        netLoginLeave = [](bool offer) { ++(offer ? moves.newAccountOffer : moves.leftLogin); };
        netNewAccountBackToLogin = [] { ++moves.backToLogin; };
        netNewAccountLeaveOnline = [] { ++moves.leftOnline; };
        netLoginCheckVersion = [](bool* connected) {
            *connected = versionConnected;
            return versionUpdate;
        };
        netBrowserCreate = [] { ++moves.created; };
        netBrowserBackOut = [](bool) { ++moves.browserBackOut; };
        // As the pages' builders set them.
        netMatchLoginResultHook = netLoginPageResult;
        netMatchJoinResultHook = netBrowserJoinResult;
        netLeaderboardResultHook = netLeaderboardPageResult;
    }
    void TearDown() override
    {
        NetLobby_Shutdown();
        netLobbyAccountResultHook = nullptr;
        netLobbySearchResultHook = nullptr;
        netMatchLoginResultHook = nullptr;
        netMatchJoinResultHook = nullptr;
        netLeaderboardResultHook = nullptr;
        netLobbyGlobalsConstruct();
        msgBoxReset();
        passwordForget();
        settingsRecord = SettingsRecord{};
        lobbySetTimeScale(1.0);
        careerRecord.carClass = 0;
        optionsRecord.difficulty = 0;
        if (hadConfig)
            setenv("XDG_CONFIG_HOME", previousConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    bool runUntil(const std::function<void()>& step, const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (std::chrono::steady_clock::now() < end) {
            lobby.Tick();
            step();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    static MsgBox* box(std::uint32_t id)
    {
        for (std::int32_t k = 0; k < msgBoxCount; ++k)
            if (msgBoxStack[k].id == id && id)
                return &msgBoxStack[k];
        return nullptr;
    }
    static std::string boxText(std::uint32_t id)
    {
        MsgBox* b = box(id);
        return b ? b->text : "(no box)";
    }
    static void answer(std::uint32_t id, std::int32_t button)
    {
        if (MsgBox* b = box(id))
            b->result = button;
    }
    static void texts(const char* name, const char* password, const char* confirm = "")
    {
        std::snprintf(netLobbyTexts.userName, sizeof netLobbyTexts.userName, "%s", name);
        std::snprintf(netLobbyTexts.password, sizeof netLobbyTexts.password, "%s", password);
        std::snprintf(netLobbyTexts.confirmPassword, sizeof netLobbyTexts.confirmPassword, "%s", confirm);
    }

    // The new-account page's request to its end; the page's state then.
    std::int32_t createAccount(const char* name, const char* password)
    {
        netNewAccountPageEnter();
        texts(name, password, password);
        netNewAccountPageCreate(nullptr);
        EXPECT_EQ(netNewAccountPage.state, NetNewAccountWaiting);
        EXPECT_EQ(boxText(netNewAccountPage.box), getMessageString(140));
        EXPECT_TRUE(runUntil(netNewAccountPageUpdate, [] { return netNewAccountPage.state != NetNewAccountWaiting; }));
        return netNewAccountPage.state;
    }
    // The login page from its version check to the login's end; its state.
    std::int32_t logIn(const char* name, const char* password, std::int32_t saveChoice)
    {
        netLoginPageEnter();
        netLoginPageUpdate();
        EXPECT_EQ(netLoginPage.state, NetLoginInput);
        texts(name, password);
        netLoginSaveChoice = saveChoice;
        netLoginPageLogin(nullptr);
        EXPECT_EQ(netLoginPage.state, NetLoginWaiting);
        EXPECT_TRUE(runUntil(netLoginPageUpdate, [] { return netLoginPage.state != NetLoginWaiting; }));
        return netLoginPage.state;
    }
    // A new account made and logged in, the boxes answered.
    void logInNew(const char* name)
    {
        ASSERT_EQ(createAccount(name, "pw"), NetNewAccountDone);
        answer(netNewAccountPage.box, 1);
        netNewAccountPageUpdate();
        ASSERT_EQ(logIn(name, "pw", 1), NetLoginDone);
        answer(netLoginPage.box, 1);
        netLoginPageUpdate();
    }
    // A Funny Car match of pro difficulty registered by the logged-in
    // player; its gathering id (0 on failure).
    std::uint32_t registerMatch(const char* description, const char* password)
    {
        auto* game = new ZEPTOnlineGame;
        game->m_strDescription = description;
        game->m_uiMinParticipants = 2;
        game->m_uiMaxParticipants = 2;
        game->m_CarType = 1;
        game->m_Difficulty = 1;
        game->m_Level = 12;
        game->m_HostCar = 7;
        game->m_PasswordHash = password ? NetLobby_TextHash(password) : 0;
        game->m_data = static_cast<std::uint64_t>(static_cast<std::int64_t>(NetLobby_ReadLeaguePass()));
        auto* call = new net::ProtocolCallContext;
        const bool ok = lobby.GetMatchMakingClient()->CallRegisterGathering(call, game) && call->Wait(kPatienceMs) &&
                        call->GetState() == net::CallContext::CallSuccess;
        const std::uint32_t id = ok ? game->m_idMyself : 0;
        call->ReleaseRef();
        game->ReleaseRef();
        return id;
    }
};

TEST_F(OnlinePages, TheNewAccountPageCreatesAnAccountOnceAndChecksItsFields)
{
    ASSERT_EQ(createAccount("Ann", "secret"), NetNewAccountDone);
    EXPECT_EQ(boxText(netNewAccountPage.box), getMessageString(141));
    answer(netNewAccountPage.box, 1);
    netNewAccountPageUpdate();
    EXPECT_EQ(netNewAccountPage.state, NetNewAccountInput);
    EXPECT_EQ(moves.backToLogin, 1);
    EXPECT_EQ(msgBoxCount, 0);

    // The name again: the back end's refusal, and the page clears the name
    // and both passwords for another try.
    ASSERT_EQ(createAccount("Ann", "other"), NetNewAccountMessage);
    EXPECT_EQ(boxText(netNewAccountPage.box), "An account with user name 'Ann' already exists. Please try another name.");
    EXPECT_EQ(netNewAccountPage.result, 4);
    answer(netNewAccountPage.box, 1);
    netNewAccountPageUpdate();
    EXPECT_EQ(netNewAccountPage.state, NetNewAccountInput);
    EXPECT_STREQ(netLobbyTexts.userName, "");
    EXPECT_STREQ(netLobbyTexts.password, "");
    EXPECT_EQ(moves.leftOnline, 0);

    // Fields checked before any request.
    const struct {
        const char *name, *password, *confirm;
        std::int32_t message, result;
        bool passwordsCleared;
    } refusals[] = {
        {"Bo", "pw", "", 142, 1, false},
        {"", "pw", "pw", 142, 1, false},
        {"Bo", "pw", "pw2", 143, 2, true},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.message);
        netNewAccountPageEnter();
        texts(r.name, r.password, r.confirm);
        netNewAccountPageCreate(nullptr);
        EXPECT_EQ(netNewAccountPage.state, NetNewAccountMessage);
        EXPECT_EQ(netNewAccountPage.result, r.result);
        EXPECT_EQ(boxText(netNewAccountPage.box), getMessageString(r.message));
        answer(netNewAccountPage.box, 1);
        netNewAccountPageUpdate();
        EXPECT_EQ(netNewAccountPage.state, NetNewAccountInput);
        EXPECT_EQ(netLobbyTexts.password[0] == '\0', r.passwordsCleared || !r.password[0]);
    }
}

// The back end makes at most four accounts an hour from one address: the
// next creation is refused, and the page says that the address's limit was
// reached (not that something unexpected went wrong), then leaves online
// play as any refusal from the back end does.
TEST_F(OnlinePages, ACreationPastTheAddresssLimitSaysSo)
{
    for (const char* name : {"Ada", "Bea", "Cid", "Dee"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(createAccount(name, "pw"), NetNewAccountDone);
        answer(netNewAccountPage.box, 1);
        netNewAccountPageUpdate();
    }
    ASSERT_EQ(createAccount("Eve", "pw"), NetNewAccountMessage);
    EXPECT_EQ(boxText(netNewAccountPage.box), netNewAccountLimitText);
    EXPECT_EQ(boxText(netNewAccountPage.box),
              "Your address has reached its limit of new accounts. Please try again later.");
    answer(netNewAccountPage.box, 1);
    netNewAccountPageUpdate();
    EXPECT_EQ(netNewAccountPage.state, NetNewAccountInput);
    EXPECT_EQ(moves.leftOnline, 1);
}

TEST_F(OnlinePages, TheLoginPageShowsAWrongPasswordThenLogsInAndRemembersThePassword)
{
    ASSERT_EQ(createAccount("Cleo", "s3cret"), NetNewAccountDone);
    answer(netNewAccountPage.box, 1);
    netNewAccountPageUpdate();

    ASSERT_EQ(logIn("Cleo", "wrong", 0), NetLoginMessage);
    EXPECT_EQ(boxText(netLoginPage.box), "The password you have entered is not valid. Please make sure you have "
                                         "entered it correctly and try again.");
    EXPECT_EQ(netLoginPage.result, 2);
    EXPECT_EQ(NetLobby_GetState(), NetLobbyBackend::Idle);  // shut down
    answer(netLoginPage.box, 1);
    netLoginPageUpdate();
    EXPECT_EQ(netLoginPage.state, NetLoginInput);
    EXPECT_EQ(moves.leftLogin, 0);
    EXPECT_EQ(settingsRecord.savePassword, 0);

    // An empty password is refused before the lobby starts.
    texts("Cleo", "");
    netLoginPageLogin(nullptr);
    EXPECT_EQ(netLoginPage.state, NetLoginMessage);
    EXPECT_EQ(boxText(netLoginPage.box), getMessageString(136));
    answer(netLoginPage.box, 1);
    netLoginPageUpdate();

    ASSERT_EQ(logIn("Cleo", "s3cret", 0), NetLoginDone) << boxText(netLoginPage.box);
    EXPECT_EQ(boxText(netLoginPage.box), getMessageString(135));
    EXPECT_EQ(NetLobby_GetState(), NetLobbyBackend::ServicesConnected);
    EXPECT_TRUE(NetLobby_IsMatchMakingReady());
    EXPECT_STREQ(settingsRecord.userName, "Cleo");
    EXPECT_EQ(settingsRecord.savePassword, 1);
    // The success message goes by itself after its time.
    lobbySetTimeScale(1e-6);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    netLoginPageUpdate();
    EXPECT_EQ(netLoginPage.state, NetLoginInput);
    EXPECT_EQ(moves.onlineMain, 1);
    EXPECT_EQ(msgBoxCount, 0);

    // Next time the page opens with the name and the remembered password.
    texts("", "");
    netLoginPageInit();
    EXPECT_STREQ(netLobbyTexts.userName, "Cleo");
    EXPECT_STREQ(netLobbyTexts.password, "s3cret");
    EXPECT_EQ(netLoginSaveChoice, 0);
}

TEST_F(OnlinePages, TheVersionCheckAsksForTheUpdateOrLeavesWithoutAConnection)
{
    versionUpdate = true;
    netLoginPageEnter();
    netLoginPageUpdate();
    EXPECT_EQ(netLoginPage.state, NetLoginUpdatePrompt);
    EXPECT_EQ(boxText(netLoginPage.box), getMessageString(233));
    answer(netLoginPage.box, 2);
    netLoginPageUpdate();
    EXPECT_EQ(netLoginPage.state, NetLoginInput);
    EXPECT_EQ(moves.leftLogin, 1);

    versionUpdate = false;
    versionConnected = false;
    netLoginPageEnter();
    netLoginPageUpdate();
    EXPECT_EQ(netLoginPage.state, NetLoginMessage);
    EXPECT_EQ(netLoginPage.result, 15);
    EXPECT_EQ(boxText(netLoginPage.box), getMessageString(234));
    answer(netLoginPage.box, 1);
    netLoginPageUpdate();
    EXPECT_EQ(moves.leftLogin, 2);
}

TEST_F(OnlinePages, TheBrowserListsAHostedMatchKeepsItOverARefreshAndAsksItsPassword)
{
    ASSERT_EQ(createAccount("gil", "pw"), NetNewAccountDone);
    answer(netNewAccountPage.box, 1);
    netNewAccountPageUpdate();
    ASSERT_EQ(logIn("gil", "pw", 1), NetLoginDone);
    answer(netLoginPage.box, 1);
    netLoginPageUpdate();
    careerRecord.carClass = 1;
    optionsRecord.difficulty = 1;

    auto* game = new ZEPTOnlineGame;
    game->m_strDescription = "gil\xF7" "Friday night out";
    game->m_uiMinParticipants = 2;
    game->m_uiMaxParticipants = 2;
    game->m_CarType = 1;
    game->m_Difficulty = 1;
    game->m_Level = 12;
    game->m_HostCar = 7;
    game->m_DayTime = 1;
    game->m_CloudCover = 2;
    game->m_AirTemp = 81.5f;
    game->m_SurfaceTemp = 104.0f;
    game->m_Humidity = 35.0f;
    game->m_PasswordHash = NetLobby_TextHash("open sesame");
    game->m_data = static_cast<std::uint64_t>(static_cast<std::int64_t>(NetLobby_ReadLeaguePass()));
    auto* call = new net::ProtocolCallContext;
    ASSERT_TRUE(lobby.GetMatchMakingClient()->CallRegisterGathering(call, game));
    ASSERT_TRUE(call->Wait(kPatienceMs));
    ASSERT_EQ(call->GetState(), net::CallContext::CallSuccess);
    const std::uint32_t gathering = game->m_idMyself;
    call->ReleaseRef();
    game->ReleaseRef();

    netBrowserPageEnter();
    const auto browsing = [] { return netBrowserPage.state == NetBrowserBrowsing; };
    ASSERT_TRUE(runUntil([] { netBrowserUpdate(false, false, false); }, browsing));
    ASSERT_EQ(netBrowserPage.count, 1);
    const MatchEntry& entry = netBrowserPage.entries[0];
    EXPECT_EQ(entry.gatheringId, gathering);
    EXPECT_STREQ(entry.hostName, "gil");
    EXPECT_STREQ(entry.gameName, "Friday night out");
    EXPECT_EQ(entry.level, 12u);
    EXPECT_EQ(netBrowserPage.selected, -1);

    // A refresh keeps the selected match selected.
    netBrowserPage.selected = 0;
    netBrowserUpdate(false, false, false);
    EXPECT_EQ(netBrowserPage.statsValid, 0);  // no races yet
    netBrowserUpdate(false, false, true);
    EXPECT_EQ(netBrowserPage.state, NetBrowserSearching);
    ASSERT_TRUE(runUntil([] { netBrowserUpdate(false, false, false); }, browsing));
    EXPECT_EQ(netBrowserPage.selected, 0);

    // The match has a password: the list says so but not its hash, and the
    // back end checks what the player enters. Asked for first; a refusal of
    // the back end asks again; the entered one goes with the join, with the
    // match's car and conditions.
    EXPECT_EQ(netBrowserPage.entries[0].passwordHash, matchPasswordChecked);
    netBrowserUpdate(false, true, false);
    EXPECT_EQ(netBrowserPage.state, NetBrowserPasswordBox);
    EXPECT_EQ(boxText(netBrowserPage.box), getMessageString(169));
    std::snprintf(netBrowserPage.password, sizeof netBrowserPage.password, "guess");
    answer(netBrowserPage.box, 1);
    netBrowserUpdate(false, false, false);
    EXPECT_EQ(netBrowserPage.state, NetBrowserJoining);
    EXPECT_EQ(netMatchSelected.passwordHash, NetLobby_TextHash("guess"));
    netMatchJoinResult = netMatchJoinWrongPassword;
    netBrowserJoinResult(false, getMessageString(251));
    EXPECT_EQ(netBrowserPage.state, NetBrowserWrongPassword);
    EXPECT_EQ(boxText(netBrowserPage.box), getMessageString(251));
    netMatchJoinResult = 0;
    answer(netBrowserPage.box, 1);
    netBrowserUpdate(false, false, false);
    ASSERT_EQ(netBrowserPage.state, NetBrowserPasswordBox);
    std::snprintf(netBrowserPage.password, sizeof netBrowserPage.password, "open sesame");
    answer(netBrowserPage.box, 1);
    netBrowserUpdate(false, false, false);
    EXPECT_EQ(netBrowserPage.state, NetBrowserJoining);
    EXPECT_EQ(netMatchSelected.passwordHash, NetLobby_TextHash("open sesame"));
    EXPECT_EQ(netLobbyAction, NetLobbyActionJoin);
    EXPECT_EQ(netLobbyFlow, NetLobbyFlowReady);
    EXPECT_EQ(netMatchSelected.gatheringId, gathering);
    EXPECT_EQ(laneCarNumber[1], 7);
    // The host's track waits for the match's set: the level change there
    // would overwrite the level word.
    EXPECT_EQ(matchSettingsWords[0], 12);
    EXPECT_EQ(msgBoxCount, 0);

    // An empty password is said to be one, then back to browsing.
    netBrowserPage.state = NetBrowserBrowsing;
    netLobbyAction = NetLobbyActionNone;
    netBrowserJoinSelected();
    answer(netBrowserPage.box, 1);
    netBrowserUpdate(false, false, false);
    ASSERT_EQ(netBrowserPage.state, NetBrowserEmptyPassword);
    EXPECT_EQ(boxText(netBrowserPage.box), "The password cannot be blank.");
    EXPECT_EQ(netLobbyAction, NetLobbyActionNone) << "nothing joined";
    netBrowserUpdate(false, false, false);
    EXPECT_EQ(netBrowserPage.state, NetBrowserEmptyPassword) << "until answered";
    answer(netBrowserPage.box, 1);
    netBrowserUpdate(false, false, false);
    EXPECT_EQ(netBrowserPage.state, NetBrowserBrowsing);
    EXPECT_EQ(msgBoxCount, 0);
    netBrowserUpdate(true, false, false);
    EXPECT_EQ(moves.created, 1);
}

// The browser refreshes by itself while it is shown, and quietly: the list
// and the prompts stay while it runs, a match hosted meanwhile is listed, the
// selected one stays selected with its host's statistics, and a join pressed
// during the refresh is taken on the list it brought. A join under way (its
// password asked) is never interrupted by one.
TEST_F(OnlinePages, TheBrowserRefreshesByItselfQuietlyAndTakesAJoinPressedMeanwhile)
{
    logInNew("hal");
    ASSERT_FALSE(HasFatalFailure());
    careerRecord.carClass = 1;
    optionsRecord.difficulty = 1;
    const std::uint32_t first = registerMatch("hal\xF7" "first", "pw1");
    ASSERT_NE(first, 0u);

    NetBrowserPage& p = netBrowserPage;
    netBrowserPageEnter();
    const auto browsing = [] { return netBrowserPage.state == NetBrowserBrowsing; };
    ASSERT_TRUE(runUntil([] { netBrowserUpdate(false, false, false); }, browsing));
    ASSERT_EQ(p.count, 1);
    p.selected = 0;
    netBrowserUpdate(false, false, false);
    ASSERT_EQ(p.lastDrawn, 0);
    p.statsValid = 1;  // as if its host had raced
    p.stats.wins = 3;

    const std::uint32_t second = registerMatch("hal\xF7" "second", nullptr);
    ASSERT_NE(second, 0u);
    netBrowserUpdate(false, false, false);
    EXPECT_EQ(p.state, NetBrowserBrowsing) << "not due yet";
    p.lastRefresh -= clockSecondsToTicks(netBrowserRefreshSeconds);
    netBrowserUpdate(false, false, false);
    ASSERT_EQ(p.state, NetBrowserSearching);
    EXPECT_EQ(p.quiet, 1);
    EXPECT_TRUE(netBrowserTakesKeys());
    EXPECT_EQ(p.count, 1) << "the list stays while the refresh runs";
    netBrowserUpdate(false, true, false);  // join, pressed now
    EXPECT_EQ(msgBoxCount, 0) << "nothing joined during the search";
    ASSERT_TRUE(runUntil([] { netBrowserUpdate(false, false, false); }, browsing));
    ASSERT_EQ(p.count, 2);
    ASSERT_GE(p.selected, 0);
    EXPECT_EQ(p.entries[p.selected].gatheringId, first);
    EXPECT_EQ(p.statsValid, 1) << "the same host's statistics are kept";
    EXPECT_EQ(p.stats.wins, 3u);

    // The join pressed meanwhile: the kept match's password asked.
    netBrowserUpdate(false, false, false);
    ASSERT_EQ(p.state, NetBrowserPasswordBox);
    EXPECT_EQ(boxText(p.box), getMessageString(169));
    p.lastRefresh -= clockSecondsToTicks(2.0 * netBrowserRefreshSeconds);
    netBrowserUpdate(false, false, false);
    EXPECT_EQ(p.state, NetBrowserPasswordBox) << "no refresh while a join waits for its password";
    answer(p.box, 2);
    netBrowserUpdate(false, false, false);
    ASSERT_EQ(p.state, NetBrowserBrowsing);
    netBrowserUpdate(false, false, false);
    EXPECT_EQ(p.state, NetBrowserSearching) << "overdue, once back to browsing";
    EXPECT_EQ(p.quiet, 1);
    ASSERT_TRUE(runUntil([] { netBrowserUpdate(false, false, false); }, browsing));

    // The player's own refresh is the page's search as ever: the list makes
    // way for "Refreshing...".
    netBrowserUpdate(false, false, true);
    EXPECT_EQ(p.state, NetBrowserSearching);
    EXPECT_EQ(p.quiet, 0);
    EXPECT_FALSE(netBrowserTakesKeys());
    ASSERT_TRUE(runUntil([] { netBrowserUpdate(false, false, false); }, browsing));
}

// The browser lists the player's own class and difficulty: an empty list
// names both, so that a player whose class changed (hosting changes it)
// knows why the other's match is not there.
TEST(MatchBrowser, AnEmptyListNamesTheClassAndTheDifficultyItLists)
{
    const struct {
        std::int32_t carClass, difficulty;
        const char* text;
    } cases[] = {
        {0, 0, "Only Top Fuel matches of rookie difficulty are listed."},
        {1, 1, "Only Funny Car matches of pro difficulty are listed."},
        {2, 1, "Only Pro Stock matches of pro difficulty are listed."},
        {7, 0, "Only Pro Stock matches of rookie difficulty are listed."},  // out of range: the nearest
    };
    const CareerRecord savedCareer = careerRecord;
    const std::int32_t savedDifficulty = optionsRecord.difficulty;
    for (const auto& c : cases) {
        careerRecord.carClass = c.carClass;
        optionsRecord.difficulty = c.difficulty;
        char text[96];
        netBrowserEmptyText(text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    careerRecord = savedCareer;
    optionsRecord.difficulty = savedDifficulty;
}

std::uint32_t bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The leaderboard page reads a ranking with two players' reported results:
// rows by rating, their cells, a player looked up, and a fetch that fails
// when the back end is gone and returns the focus.
TEST_F(OnlinePages, TheLeaderboardShowsReportedResultsAndLooksAPlayerUp)
{
    ASSERT_EQ(createAccount("ben", "ben-pw"), NetNewAccountDone);
    answer(netNewAccountPage.box, 1);
    netNewAccountPageUpdate();
    ASSERT_EQ(createAccount("ann", "pw"), NetNewAccountDone);
    answer(netNewAccountPage.box, 1);
    netNewAccountPageUpdate();
    // Two days on: a race against an account less than a day old moves no
    // rating. The lobby starts again on the new port.
    NetLobby_Shutdown();
    ASSERT_EQ(server.Stop(), 0);
    server.SetOptions({"--clock-offset", std::to_string(2 * 86400)});
    ASSERT_TRUE(server.Start());
    dir.write("ZEPT.ini", "[ZEPT Kestrelmoor]\nOnlineHost=127.0.0.1:" + std::to_string(server.AuthPort()) + "\n");
    ASSERT_EQ(logIn("ann", "pw", 1), NetLoginDone);
    answer(netLoginPage.box, 1);
    netLoginPageUpdate();
    servicestest::Player ben(server.AuthPort());
    ASSERT_EQ(ben.Login("ben", "ben-pw"), 0x00010001u);
    ASSERT_TRUE(ben.ConnectServices());

    auto call = [](const std::function<bool(net::ProtocolCallContext*)>& start) {
        auto* c = new net::ProtocolCallContext;
        const bool ok = start(c) && c->Wait(kPatienceMs) && c->GetState() == net::CallContext::CallSuccess;
        c->ReleaseRef();
        return ok;
    };
    net::MatchMakingClient* mm = lobby.GetMatchMakingClient();
    auto* competition = static_cast<net::CompetitionClient*>(lobby.GetServiceClient(NetLobbyBackend::CompetitionIndex));
    // The login made the classes' rankings and entered ann in them.
    const std::uint32_t rankingId = NetMatch_GetRankingId(0);
    ASSERT_NE(rankingId, 0u);
    ASSERT_TRUE(call([&](auto* c) { return ben.competition->CallJoinRanking(c, rankingId); }));
    net::Gathering match;
    match.m_uiMaxParticipants = 2;
    ASSERT_TRUE(call([&](auto* c) { return mm->CallRegisterGathering(c, &match); }));
    const std::uint32_t matchId = match.m_idMyself;
    ASSERT_TRUE(call([&](auto* c) { return competition->CallRankGathering(c, rankingId, matchId); }));
    ASSERT_TRUE(call([&](auto* c) { return mm->CallParticipate(c, matchId, "0"); }));
    ASSERT_TRUE(call([&](auto* c) { return ben.matchMaking->CallParticipate(c, matchId, "0"); }));
    const auto joined = std::chrono::steady_clock::now();
    ASSERT_TRUE(call([&](auto* c) { return mm->CallLaunchSession(c, matchId, ""); }));
    const std::uint32_t annId = lobby.GetOwnPID(), benId = ben.PID();
    // Ann won; Ben crashed out. The back end takes the final reports once
    // the runs could have been raced.
    const net::StatsRecord won{annId, 1, {1, 0, 0, bits(0.1f), bits(1.9f), 0, bits(321.5f), 0, 0, 0}};
    const net::StatsRecord out{benId, 1, {0, 0, 0, bits(0.51f), 0, 0, bits(310.0f), 1, 1, 0}};
    servicestest::WaitOutRun(joined, 0.1f + 1.9f);
    ASSERT_TRUE(call([&](auto* c) { return mm->CallReportStats(c, matchId, {won, out}); }));
    ASSERT_TRUE(call([&](auto* c) { return ben.matchMaking->CallReportStats(c, matchId, {out, won}); }));

    leaderboardPage = LeaderboardPageState{};
    leaderboardPageEnter();
    const auto fetched = [] { return leaderboardPage.focus != LeaderboardFocusFetching; };
    ASSERT_TRUE(runUntil(NetLobby_RequestLeaderboard, fetched));
    EXPECT_EQ(leaderboardPage.focus, LeaderboardFocusClass);
    ASSERT_EQ(leaderboardPage.shown.count, 2);
    const LeaderboardRow& first = leaderboardPage.shown.rows[0];
    const LeaderboardRow& second = leaderboardPage.shown.rows[1];
    EXPECT_STREQ(first.name, "ann");
    EXPECT_STREQ(second.name, "ben");
    char text[32];
    leaderboardCellText(first, 8, 0, 2, 1, text, sizeof text);
    EXPECT_STREQ(text, "1.900");
    leaderboardCellText(second, 8, 1, 2, 1, text, sizeof text);
    EXPECT_STREQ(text, "--.--");
    leaderboardCellText(first, 11, 0, 2, 1, text, sizeof text);
    EXPECT_STREQ(text, "1020");
    EXPECT_EQ(leaderboardPage.cache[0].count, 2);

    EXPECT_EQ(leaderboardLookUp("ben", false, clockNow()), 0);
    EXPECT_EQ(leaderboardPage.selected, 1);
    EXPECT_EQ(leaderboardPage.lookedUpPlayer, benId);
    EXPECT_EQ(leaderboardLookUp("nobody", false, clockNow()), 2);

    // The back end gone: the Pro Stock fetch fails and the rows stay.
    lobbySetTimeScale(0.25);
    server.Stop();
    leaderboardPage.carClass = 2;
    leaderboardRefresh();
    ASSERT_TRUE(runUntil(NetLobby_RequestLeaderboard, fetched));
    EXPECT_EQ(leaderboardPage.focus, LeaderboardFocusClass);
    EXPECT_EQ(leaderboardPage.cache[2].count, 0);
    EXPECT_EQ(leaderboardPage.shown.count, 2);
    EXPECT_EQ(netLobbyFlow, NetLobbyFlowIdle);
    leaderboardPage = LeaderboardPageState{};
}

}  // namespace
