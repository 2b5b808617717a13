// The clients against zept-backend on loopback: accounts and logins, hosting,
// finding and joining a match with the host told, reports and leaderboards,
// and what a restart keeps.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "backend_process.h"
#include "net/services/clients/authentication_client.h"
#include "net/services/common/codes.h"
#include "net/services/common/wire.h"
#include "net/services/gatherings/competition_gatherings.h"
#include "net/services/stream/stream_manager.h"
#include "net/services/tickets/public_seal.h"
#include "net/transport/end_point.h"
#include "player.h"
#include "prudp_test_support.h"
#include "support/temp_dir.h"

namespace servicestest {
namespace {

using net::BackEndCode::kAccessDenied;
using net::BackEndCode::kInvalidParameters;
using net::BackEndCode::kInvalidPassword;
using net::BackEndCode::kInvalidUsername;
using net::BackEndCode::kSuccess;
using net::BackEndCode::kUsernameAlreadyExists;

std::uint32_t floatBits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float bitsFloat(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

class BackEndTest : public ::testing::Test {
protected:
    explicit BackEndTest(std::vector<std::string> options = {})
        : m_server(m_dir.file("backend.db"), std::move(options))
    {
    }
    // The transport's checksum key is process-wide: a test that talks to the
    // back end before any Player sets it must not depend on an earlier test.
    void SetUp() override
    {
        net::BackEndServices::SetAccessKey(kAccessKey);
        ASSERT_TRUE(m_server.Start());
    }

    std::uint16_t Port() const { return m_server.AuthPort(); }

    // A new account, logged in with its services bound.
    std::unique_ptr<Player> Join(const std::string& name)
    {
        EXPECT_TRUE(Player::CreateAccount(Port(), name, name + "-pw").Succeeded());
        return SignIn(name);
    }
    std::unique_ptr<Player> SignIn(const std::string& name)
    {
        auto player = std::make_unique<Player>(Port());
        EXPECT_EQ(player->Login(name, name + "-pw"), kSuccess);
        EXPECT_TRUE(player->ConnectServices());
        return player;
    }
    // The accounts made so far become the days old: the server starts again
    // with its clock that far ahead (its players log in again). A race
    // against an account less than a day old moves no rating.
    void AgeAccounts(int days)
    {
        ASSERT_EQ(m_server.Stop(), 0);
        m_server.SetOptions({"--clock-offset", std::to_string(days * 86400)});
        ASSERT_TRUE(m_server.Start());
    }

    // A match-making call with the player's client; the outcome.
    template <class F>
    CallOutcome Call(F start)
    {
        net::ProtocolCallContext* call = new net::ProtocolCallContext;
        CallOutcome outcome;
        if (start(call))
            outcome = WaitCall(*call);
        call->ReleaseRef();
        return outcome;
    }

    // The back end's ranking of a car class; players may not make one.
    std::uint32_t ServerRanking(Player& player, const char* classKey)
    {
        net::Ranking ranking;
        ranking.SetDescription(net::String(classKey));
        ranking.m_strSecondDescription = net::String("RacingStats");
        EXPECT_EQ(Call([&](net::ProtocolCallContext* c) { return player.matchMaking->CallRegisterGathering(c, &ranking); }).code,
                  kAccessDenied);
        net::TypedRecordList found;
        Query(player, std::string("WHERE type='Ranking' AND description='") + classKey + "'", &found);
        EXPECT_EQ(found.Size(), 1u);
        auto* entry = found.Size() ? dynamic_cast<net::Ranking*>(found.At(0)) : nullptr;
        return entry ? entry->m_idMyself : 0;
    }

    std::vector<net::TypedRecord*> Query(Player& player, const std::string& text, net::TypedRecordList* results)
    {
        net::ResultRange range;
        range.offset = -1;
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) {
                        return player.matchMaking->CallFindGatherings(c, net::String(text.c_str()), range, results);
                    }).Succeeded());
        return results->Records();
    }

    TempDir m_dir;
    NetworkFixture m_network;
    BackEndProcess m_server;
};

std::string matchQuery(std::uint32_t carType, std::uint32_t difficulty, std::int32_t league)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "LEFT JOIN ZEPTOnlineGame ON Gatherings.id=ZEPTOnlineGame.id WHERE Gatherings.id IS NOT NULL AND "
                  "ZEPTOnlineGame.id IS NOT NULL AND type='ZEPTOnlineGame' AND m_CarType=%d AND m_Difficulty=%d AND "
                  "m_data=%d AND state=0",
                  carType, difficulty, league);
    return text;
}

TEST_F(BackEndTest, GuestLoginCreatesAnAccountWhoseLoginsAnswerWithTheirCodes)
{
    CallOutcome created = Player::CreateAccount(Port(), "alice", "secret");
    ASSERT_TRUE(created.Succeeded()) << std::hex << created.code;
    CallOutcome again = Player::CreateAccount(Port(), "Alice", "other");
    EXPECT_EQ(again.state, net::CallContext::CallFailure);
    EXPECT_EQ(again.code, kUsernameAlreadyExists);

    struct Case {
        const char* name;
        const char* password;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"alice", "secret", kSuccess},
        {"alice", "Secret", kInvalidPassword},
        {"nobody", "secret", kInvalidUsername},
        {"", "secret", kInvalidParameters},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.password);
        Player player(Port());
        EXPECT_EQ(player.Login(c.name, c.password), c.code);
        EXPECT_EQ(player.services.IsLoggedIn(), c.code == kSuccess);
        if (c.code == kSuccess) {
            EXPECT_GE(player.PID(), net::kFirstUserPID);
            EXPECT_EQ(player.Logout(), kSuccess);
        }
        EXPECT_EQ(player.services.GetCredentials(), nullptr);
    }
}

// On a lossy line the guest's logout after a creation may go unanswered (here
// every DISCONNECT this side sends is lost): the account is made all the
// same, and the creation says so, or the player would try again and find
// its name taken.
TEST_F(BackEndTest, AnAccountMadeIsReportedMadeWhenTheGuestsLogoutGoesUnanswered)
{
    {
        nettest::DatagramFilter lost([](std::uint16_t, const std::uint8_t* data, std::size_t length) {
            return length >= 10 && nettest::WireType(data) == net::PacketDisconnect ? 0 : 1;
        });
        CallOutcome created = Player::CreateAccount(Port(), "carol", "secret");
        EXPECT_TRUE(created.Succeeded()) << std::hex << created.code;
    }
    Player player(Port());
    EXPECT_EQ(player.Login("carol", "secret"), kSuccess);
}

// Each account creation is a guest login of its own: the limit holds for
// the source address, whatever its connections.
TEST_F(BackEndTest, AccountCreationFromOneAddressIsLimitedWhateverItsConnections)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Player::CreateAccount(Port(), "made" + std::to_string(i), "pw").Succeeded()) << i;
    CallOutcome refused = Player::CreateAccount(Port(), "made4", "pw");
    EXPECT_EQ(refused.state, net::CallContext::CallFailure);
    EXPECT_EQ(refused.code, kAccessDenied);
    Player made(Port());
    EXPECT_EQ(made.Login("made4", "pw"), kInvalidUsername);
    EXPECT_EQ(made.Login("made3", "pw"), kSuccess);
}

// A game that died logs in again at once: a new login of the account ends
// its old session, whose connections close and whose matches go with them,
// as they would after the old connection's silence.
TEST_F(BackEndTest, ANewLoginOfAnAccountEndsItsOldSessionAtOnce)
{
    auto first = Join("bob");
    net::Gathering match;
    match.m_uiMaxParticipants = 2;
    ASSERT_TRUE(
        Call([&](net::ProtocolCallContext* c) { return first->matchMaking->CallRegisterGathering(c, &match); }).Succeeded());
    const std::string hosted = "WHERE id=" + std::to_string(match.m_idMyself);
    auto second = SignIn("bob");
    EXPECT_EQ(second->PID(), first->PID());
    net::TypedRecordList found;
    EXPECT_TRUE(Query(*second, hosted, &found).empty()) << "the old session's match closed";
    // The old session's connection is closed: its calls go unanswered.
    auto* call = new net::ProtocolCallContext;
    net::TypedRecordList unanswered;
    ASSERT_TRUE(first->matchMaking->CallFindGatherings(call, net::String(hosted.c_str()), {}, &unanswered));
    EXPECT_FALSE(WaitCall(*call, 2000).Succeeded());
    call->ReleaseRef();
    // The new one plays on.
    EXPECT_EQ(Query(*second, "WHERE type='Ranking'", &found).size(), 3u);
}

// Logins of one process send from one port. The first to log in opened it;
// its logout must leave the others served: they still query, race and
// report, and log out cleanly. Then a new login, and the first account again
// with the same services, work in the same process.
TEST_F(BackEndTest, TheFirstLoginsLogoutLeavesTheOtherLoginsOfTheProcessServed)
{
    auto first = Join("ada");
    auto host = Join("bo");
    auto guest = Join("cy");
    first->UnbindServices();
    ASSERT_EQ(first->Logout(), kSuccess);

    const std::uint32_t ranking = ServerRanking(*host, "TF");
    ASSERT_NE(ranking, 0u);
    net::Gathering match;
    match.m_uiMaxParticipants = 2;
    ASSERT_TRUE(
        Call([&](net::ProtocolCallContext* c) { return host->matchMaking->CallRegisterGathering(c, &match); }).Succeeded());
    const std::uint32_t id = match.m_idMyself;
    net::TypedRecordList found;
    EXPECT_EQ(Query(*guest, "WHERE id=" + std::to_string(id), &found).size(), 1u);
    ASSERT_TRUE(
        Call([&](net::ProtocolCallContext* c) { return host->competition->CallRankGathering(c, ranking, id); }).Succeeded());
    for (Player* player : {host.get(), guest.get()})
        ASSERT_TRUE(Call([&](net::ProtocolCallContext* c) { return player->matchMaking->CallParticipate(c, id, "0"); })
                        .Succeeded());
    const auto joined = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        Call([&](net::ProtocolCallContext* c) { return host->matchMaking->CallLaunchSession(c, id, ""); }).Succeeded());
    net::StatsRecord won{host->PID(), 1, {1, 0, 0, floatBits(0.42f), floatBits(1.96f), 0, floatBits(321.5f), 0, 0, 0}};
    net::StatsRecord lost{guest->PID(), 1, {0, 1, 0, floatBits(0.51f), floatBits(2.02f), 0, floatBits(310.0f), 0, 0, 0}};
    WaitOutRun(joined, 0.51f + 2.02f);
    for (Player* player : {host.get(), guest.get()})
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return player->matchMaking->CallReportStats(c, id, {won, lost}); })
                        .Succeeded());
    std::vector<net::StatsRecord> stats;
    EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) {
                    return host->matchMaking->CallRankingStats(c, ranking, {host->PID()}, &stats);
                }).Succeeded());
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].values[0], 1u);

    for (Player* player : {host.get(), guest.get()}) {
        player->UnbindServices();
        EXPECT_EQ(player->Logout(), kSuccess);
    }

    // A new login, then the first account again with its own services.
    auto late = Join("dee");
    EXPECT_EQ(ServerRanking(*late, "TF"), ranking);
    ASSERT_EQ(first->Login("ada", "ada-pw"), kSuccess);
    ASSERT_TRUE(first->ConnectServices());
    EXPECT_EQ(ServerRanking(*first, "TF"), ranking);
    first->UnbindServices();
    EXPECT_EQ(first->Logout(), kSuccess);
    late->UnbindServices();
    EXPECT_EQ(late->Logout(), kSuccess);
}

// The client's password change seals the new key with the old password's:
// a wrong old password changes nothing and fails, a change asked without one
// sends nothing, and after the change only the new password logs in.
TEST_F(BackEndTest, APasswordChangeNeedsTheOldPasswordAndOnlyTheNewOneLogsInAfterIt)
{
    auto cleo = Join("cleo");
    auto change = [&](const char* oldPassword, const char* newPassword, bool* changed) {
        return Call([&](net::ProtocolCallContext* c) {
            return cleo->accounts->ChangePassword(c, changed, oldPassword, newPassword);
        });
    };
    bool changed = true;
    CallOutcome wrong = change("not-it", "fresh-pw", &changed);
    EXPECT_EQ(wrong.state, net::CallContext::CallFailure);
    EXPECT_EQ(wrong.code, kInvalidPassword);
    EXPECT_FALSE(changed);

    net::Result outcome;
    CallOutcome bare = Call([&](net::ProtocolCallContext* c) {
        return cleo->accounts->CreateAccount(c, &outcome, "", "fresh-pw", 0, "");
    });
    EXPECT_EQ(bare.state, net::CallContext::CallFailure);
    EXPECT_EQ(bare.code, net::BackEndCode::kCallNotStarted);

    CallOutcome right = change("cleo-pw", "fresh-pw", &changed);
    EXPECT_TRUE(right.Succeeded()) << std::hex << right.code;
    EXPECT_TRUE(changed);
    cleo->UnbindServices();
    EXPECT_EQ(cleo->Logout(), kSuccess);

    Player again(Port());
    EXPECT_EQ(again.Login("cleo", "cleo-pw"), kInvalidPassword);
    EXPECT_EQ(again.Login("cleo", "fresh-pw"), kSuccess);
    EXPECT_EQ(again.Logout(), kSuccess);
}

// A game that knows its back end's key seals a new account's key to no other:
// a second back end (an impostor, with a key of its own) gets nothing and
// makes no account, while the right one serves as before.
TEST_F(BackEndTest, ANewAccountIsSealedOnlyToThePinnedKey)
{
    BackEndProcess impostor(m_dir.file("impostor.db"));
    ASSERT_TRUE(impostor.Start());
    ASSERT_EQ(m_server.Key().size(), 64u);
    ASSERT_EQ(impostor.Key().size(), 64u);
    ASSERT_NE(m_server.Key(), impostor.Key());
    const std::vector<std::uint8_t> pinned = net::PublicSeal::KeyFromText(("seal=" + m_server.Key()).c_str());
    const std::vector<std::uint8_t> other = net::PublicSeal::KeyFromText(("seal=" + impostor.Key()).c_str());

    auto create = [&](std::uint16_t port, const char* name, const std::vector<std::uint8_t>& pin,
                      std::vector<std::uint8_t>* seen) {
        auto* call = new net::ProtocolCallContext;
        CallOutcome result;
        if (net::AccountManagementClient::RegisterNewAccount(call, kGuestPassword, "127.0.0.1", port, name, "pw", 32,
                                                             "", pin, seen))
            result = WaitCall(*call, 2 * kWaitMs);
        call->ReleaseRef();
        return result;
    };
    std::vector<std::uint8_t> seen = {1, 2, 3};
    CallOutcome refused = create(impostor.AuthPort(), "dora", pinned, &seen);
    EXPECT_EQ(refused.state, net::CallContext::CallFailure);
    EXPECT_EQ(refused.code, net::BackEndCode::kEncryptionFailure);
    EXPECT_TRUE(seen.empty()) << "a key other than the pinned one is not reported as seen";
    Player probe(impostor.AuthPort());
    EXPECT_EQ(probe.Login("dora", "pw"), kInvalidUsername);

    EXPECT_TRUE(create(Port(), "dora", pinned, &seen).Succeeded());
    EXPECT_EQ(seen, pinned);
    // Without a pin the key the back end names is used and reported, for the
    // game to remember.
    EXPECT_TRUE(create(impostor.AuthPort(), "eddy", {}, &seen).Succeeded());
    EXPECT_EQ(seen, other);
    Player dora(Port());
    EXPECT_EQ(dora.Login("dora", "pw"), kSuccess);
    EXPECT_EQ(dora.Logout(), kSuccess);
}

// With the back end gone the logout fails, and the connections it never got
// to close go all the same: the secure end point keeps only the test's own
// reference. The test holds the stream manager too, so the end point's
// stream outlives it.
TEST_F(BackEndTest, ALogoutWithTheBackEndGoneFailsAndLetsItsConnectionsGo)
{
    ASSERT_TRUE(Player::CreateAccount(Port(), "kai", "pw").Succeeded());
    Player player(Port());
    ASSERT_EQ(player.Login("kai", "pw"), kSuccess);
    ASSERT_NE(player.credentials, nullptr);
    net::StreamManager* manager = player.credentials->GetStreamManager();
    net::EndPoint* secure = player.credentials->GetSecureEndPoint();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(secure, nullptr);
    manager->AcquireRef();
    secure->AcquireRef();
    ASSERT_EQ(m_server.Stop(), 0);
    EXPECT_NE(player.Logout(), kSuccess);
    EXPECT_EQ(player.services.GetCredentials(), nullptr);
    EXPECT_EQ(secure->GetRefCount(), 1u);
    secure->ReleaseRef();
    manager->ReleaseRef();
}

TEST_F(BackEndTest, AHostedMatchIsFoundJoinedAndLeftWithTheHostTold)
{
    auto host = Join("hana");
    auto guest = Join("jo");
    ASSERT_TRUE(net::MatchMakingClient::RegisterGatheringPrototype(new MatchGathering));

    MatchGathering match;
    match.SetDescription(net::String("hana\xF7" "Friday"));
    match.m_uiMinParticipants = match.m_uiMaxParticipants = 2;
    match.SetParticipationPolicy(8, 0);
    match.m_CarType = 1;
    match.m_HostCar = 7;
    match.m_Difficulty = 2;
    match.m_Level = 12;
    match.m_DayTime = 1;
    match.m_AirTemp = 21.5f;
    match.m_Humidity = 40.0f;
    match.m_PasswordHash = 0x12345678u;
    match.m_data = static_cast<std::uint64_t>(static_cast<std::int64_t>(-1234567));
    ASSERT_TRUE(Call([&](net::ProtocolCallContext* c) { return host->matchMaking->CallRegisterGathering(c, &match); })
                    .Succeeded());
    std::uint32_t id = match.m_idMyself;
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return host->matchMaking->CallParticipate(c, id, ""); })
                    .Succeeded());
    EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return host->matchMaking->CallLaunchSession(c, id, ""); })
                    .Succeeded());
    std::uint32_t ranking = ServerRanking(*host, "FC");
    ASSERT_NE(ranking, 0u);

    // The match query of the match browser.
    net::TypedRecordList found;
    Query(*guest, matchQuery(1, 2, -1234567), &found);
    ASSERT_EQ(found.Size(), 1u);
    auto* seen = dynamic_cast<MatchGathering*>(found.At(0));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->m_idMyself, id);
    EXPECT_EQ(seen->m_pidOwner, host->PID());
    EXPECT_STREQ(seen->m_strDescription.CStr(), "hana\xF7" "Friday");
    EXPECT_EQ(seen->m_HostCar, 7u);
    EXPECT_EQ(seen->m_Level, 12u);
    EXPECT_EQ(seen->m_DayTime, 1u);
    EXPECT_FLOAT_EQ(seen->m_AirTemp, 21.5f);
    EXPECT_EQ(seen->m_PasswordHash, 1u) << "searchers learn that there is a password, not its hash";
    EXPECT_EQ(seen->m_data, match.m_data);
    for (const std::string& other : {matchQuery(0, 2, -1234567), matchQuery(1, 1, -1234567), matchQuery(1, 2, 5)}) {
        net::TypedRecordList none;
        EXPECT_EQ(Query(*guest, other, &none).size(), 0u) << other;
    }
    // The ranking queries of the leaderboards.
    net::TypedRecordList all;
    EXPECT_EQ(Query(*guest, "WHERE type='Ranking'", &all).size(), 3u);
    for (const char* text : {"WHERE type='Ranking' AND description='FC'"}) {
        net::TypedRecordList rankings;
        Query(*guest, text, &rankings);
        ASSERT_EQ(rankings.Size(), 1u) << text;
        auto* entry = dynamic_cast<net::Ranking*>(rankings.At(0));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_idMyself, ranking);
        EXPECT_STREQ(entry->m_strSecondDescription.CStr(), "RacingStats");
    }

    std::uint32_t state = 0xFFFFFFFFu;
    EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return guest->matchMaking->CallGatheringState(c, id, &state); })
                    .Succeeded());
    EXPECT_EQ(state, 0u);
    // The match has a password: the back end wants its proof, and the host
    // is told the car selection alone. A password mistyped costs no wait.
    EXPECT_EQ(Call([&](net::ProtocolCallContext* c) { return guest->matchMaking->CallParticipate(c, id, "2"); }).code,
              kInvalidPassword);
    EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) {
                    return guest->matchMaking->CallParticipate(c, id, "2;305419896");
                }).Succeeded());
    EventRecord joined;
    ASSERT_TRUE(host->events.WaitFor(3, 1, &joined));
    EXPECT_EQ(joined.first, id);
    EXPECT_EQ(joined.second, guest->PID());
    EXPECT_EQ(joined.text, "2");
    std::vector<std::uint32_t> participants;
    EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) {
                    return guest->matchMaking->CallParticipants(c, id, &participants, 1);
                }).Succeeded());
    EXPECT_EQ(participants, (std::vector<std::uint32_t>{host->PID(), guest->PID()}));

    // Only the host changes the state; a running match is no longer offered.
    EXPECT_EQ(Call([&](net::ProtocolCallContext* c) { return guest->matchMaking->CallSetGatheringState(c, id, 2); }).code,
              kAccessDenied);
    EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return host->matchMaking->CallSetGatheringState(c, id, 2); })
                    .Succeeded());
    net::TypedRecordList running;
    EXPECT_EQ(Query(*guest, matchQuery(1, 2, -1234567), &running).size(), 0u);

    EXPECT_TRUE(
        Call([&](net::ProtocolCallContext* c) { return guest->matchMaking->CallLeave(c, id, ""); })
            .Succeeded());
    EventRecord left;
    ASSERT_TRUE(host->events.WaitFor(3, 2, &left));
    EXPECT_EQ(left.second, guest->PID());
    participants.clear();
    EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) {
                    return host->matchMaking->CallParticipants(c, id, &participants, 0);
                }).Succeeded());
    EXPECT_EQ(participants, (std::vector<std::uint32_t>{host->PID()}));
    // The one who left takes no part in the running match any more.
    EXPECT_EQ(Call([&](net::ProtocolCallContext* c) {
                  return guest->matchMaking->CallParticipants(c, id, &participants, 0);
              }).code,
              kAccessDenied);
    EXPECT_TRUE(guest->events.Events().empty());
}

TEST_F(BackEndTest, ReportedResultsMakeTheLeaderboardAndARestartKeepsThem)
{
    std::uint32_t ranking = 0, winner = 0, loser = 0;
    for (const char* name : {"ann", "ben"})
        ASSERT_TRUE(Player::CreateAccount(Port(), name, std::string(name) + "-pw").Succeeded());
    AgeAccounts(2);
    {
        auto host = SignIn("ann");
        auto guest = SignIn("ben");
        winner = host->PID();
        loser = guest->PID();
        ranking = ServerRanking(*host, "TF");
        ASSERT_NE(ranking, 0u);
        EXPECT_TRUE(
            Call([&](net::ProtocolCallContext* c) { return guest->competition->CallJoinRanking(c, ranking); }).Succeeded());
        net::Gathering match;
        match.m_uiMaxParticipants = 2;
        ASSERT_TRUE(Call([&](net::ProtocolCallContext* c) { return host->matchMaking->CallRegisterGathering(c, &match); })
                        .Succeeded());
        std::uint32_t id = match.m_idMyself;
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return host->competition->CallRankGathering(c, ranking, id); })
                        .Succeeded());
        for (Player* player : {host.get(), guest.get()})
            EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return player->matchMaking->CallParticipate(c, id, "0"); })
                            .Succeeded());
        const auto joined = std::chrono::steady_clock::now();
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return host->matchMaking->CallLaunchSession(c, id, ""); })
                        .Succeeded());

        // win, loss, tie, reaction, elapsed, 0, trap speed, disqualified,
        // crashed, 0: 3 to 6 as float bits.
        net::StatsRecord won{winner, 1, {1, 0, 0, floatBits(0.42f), floatBits(1.96f), 0, floatBits(321.5f), 0, 0, 0}};
        net::StatsRecord lost{loser, 1, {0, 1, 0, floatBits(0.51f), floatBits(2.02f), 0, floatBits(310.0f), 0, 1, 0}};
        WaitOutRun(joined, 0.51f + 2.02f);
        // Each reports both; a player's own report counts for the player.
        net::StatsRecord lostAsSeenByWinner = lost;
        lostAsSeenByWinner.values[8] = 0;
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) {
                        return host->matchMaking->CallReportStats(c, id, {won, lostAsSeenByWinner});
                    }).Succeeded());
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) {
                        return guest->matchMaking->CallReportStats(c, id, {lost, won});
                    }).Succeeded());

        std::vector<net::StatsRecord> one;
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) {
                        return guest->matchMaking->CallRankingStats(c, ranking, {loser}, &one);
                    }).Succeeded());
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].values[8], 1u) << "the player's own report counts";
    }

    auto readBoard = [&](Player& player, std::vector<net::IdTwoTextRecord>* names,
                         std::vector<net::StatsRecord>* stats) {
        auto* board = new LeaderboardProtocol;
        ASSERT_TRUE(player.matchMaking->RegisterProtocolWithID(board, 102));
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return board->Fetch(c, ranking, names, stats); })
                        .Succeeded());
        player.matchMaking->UnregisterProtocol(board);
        board->ReleaseRef();
    };
    auto checkBoard = [&](const std::vector<net::IdTwoTextRecord>& names,
                          const std::vector<net::StatsRecord>& stats) {
        ASSERT_EQ(stats.size(), 2u);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(stats[0].pid, winner);
        EXPECT_STREQ(names[0].first.CStr(), "ann");
        EXPECT_EQ(stats[0].values[0], 1u);
        EXPECT_EQ(stats[0].values[1], 0u);
        EXPECT_FLOAT_EQ(bitsFloat(stats[0].values[3]), 0.42f);
        EXPECT_FLOAT_EQ(bitsFloat(stats[0].values[4]), 1.96f);
        EXPECT_FLOAT_EQ(bitsFloat(stats[0].values[5]), 1.96f);
        EXPECT_FLOAT_EQ(bitsFloat(stats[0].values[6]), 321.5f);
        EXPECT_EQ(static_cast<std::int32_t>(stats[0].values[9]), 1020);
        EXPECT_EQ(stats[1].pid, loser);
        EXPECT_EQ(stats[1].values[1], 1u);
        EXPECT_EQ(stats[1].values[8], 1u);
        EXPECT_EQ(static_cast<std::int32_t>(stats[1].values[9]), 980);
    };
    {
        Player reader(Port());
        ASSERT_EQ(reader.Login("ben", "ben-pw"), kSuccess);
        ASSERT_TRUE(reader.ConnectServices());
        std::vector<net::IdTwoTextRecord> names;
        std::vector<net::StatsRecord> stats;
        readBoard(reader, &names, &stats);
        checkBoard(names, stats);
    }

    ASSERT_EQ(m_server.Stop(), 0);
    ASSERT_TRUE(m_server.Start());
    Player back(Port());
    ASSERT_EQ(back.Login("ann", "ann-pw"), kSuccess);
    EXPECT_EQ(back.PID(), winner);
    ASSERT_TRUE(back.ConnectServices());
    net::TypedRecordList rankings;
    Query(back, "WHERE type='Ranking' AND description='TF'", &rankings);
    ASSERT_EQ(rankings.Size(), 1u);
    EXPECT_EQ(static_cast<net::Gathering*>(rankings.At(0))->m_idMyself, ranking);
    std::vector<net::IdTwoTextRecord> names;
    std::vector<net::StatsRecord> stats;
    readBoard(back, &names, &stats);
    checkBoard(names, stats);
}

// A player with a second account that loses on purpose (a farm), and two
// players who race for real: only races that happened move a ranking, and
// repeated ones of the same two accounts less and less.
TEST_F(BackEndTest, RankingsMoveOnlyForRacesThatHappened)
{
    for (const char* name : {"far", "alt", "vic", "foe"})
        ASSERT_TRUE(Player::CreateAccount(Port(), name, std::string(name) + "-pw").Succeeded());
    AgeAccounts(2);
    auto far = SignIn("far");
    auto alt = SignIn("alt");
    auto vic = SignIn("vic");
    auto foe = SignIn("foe");
    const std::uint32_t ranking = ServerRanking(*far, "TF");
    ASSERT_NE(ranking, 0u);
    // A match of the host's on the ranking, launched, the other joined.
    auto race = [&](Player& host, Player& joiner) {
        net::Gathering match;
        match.m_uiMaxParticipants = 2;
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return host.matchMaking->CallRegisterGathering(c, &match); })
                        .Succeeded());
        const std::uint32_t id = match.m_idMyself;
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return host.competition->CallRankGathering(c, ranking, id); })
                        .Succeeded());
        for (Player* player : {&host, &joiner})
            EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return player->matchMaking->CallParticipate(c, id, "0"); })
                            .Succeeded());
        EXPECT_TRUE(
            Call([&](net::ProtocolCallContext* c) { return host.matchMaking->CallLaunchSession(c, id, ""); }).Succeeded());
        return id;
    };
    // win or loss, reaction 0.4 s, 1.9 s down the strip (the loser 2.0 s).
    auto result = [](Player& player, bool won) {
        return net::StatsRecord{player.PID(),
                                1,
                                {won ? 1u : 0u, won ? 0u : 1u, 0, floatBits(0.4f), floatBits(won ? 1.9f : 2.0f), 0,
                                 floatBits(300.0f), 0, 0, 0}};
    };
    auto report = [&](Player& reporter, std::uint32_t id, std::vector<net::StatsRecord> records) {
        return Call([&](net::ProtocolCallContext* c) { return reporter.matchMaking->CallReportStats(c, id, records); });
    };
    // Wins, losses and rating as the leaderboard has them; empty without.
    auto standing = [&](Player& player) {
        std::vector<net::StatsRecord> stats;
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) {
                        return player.matchMaking->CallRankingStats(c, ranking, {player.PID()}, &stats);
                    }).Succeeded());
        return stats.empty() ? std::vector<std::int64_t>{}
                             : std::vector<std::int64_t>{stats[0].values[0], stats[0].values[1],
                                                         static_cast<std::int32_t>(stats[0].values[9])};
    };

    // Ten races hosted against the second account, reported at once by
    // both: none happened.
    std::vector<std::uint32_t> farmed;
    for (int i = 0; i < 10; ++i) {
        farmed.push_back(race(*far, *alt));
        for (Player* reporter : {far.get(), alt.get()}) {
            CallOutcome refused = report(*reporter, farmed.back(), {result(*far, true), result(*alt, false)});
            EXPECT_EQ(refused.state, net::CallContext::CallFailure);
            EXPECT_EQ(refused.code, kInvalidParameters);
        }
    }
    const std::uint32_t disputed = race(*vic, *foe);
    const std::uint32_t real = race(*foe, *vic);
    const auto joined = std::chrono::steady_clock::now();
    EXPECT_EQ(standing(*far), std::vector<std::int64_t>{});

    // Once they could have been raced, the ten count, less and less: the
    // loser's rating moves by 20 + 10 + 5 + ..., not 10 x 20; the winner's,
    // against an account less than a week old, by 20 in the day at most.
    WaitOutRun(joined, 0.4f + 2.0f);
    for (std::uint32_t id : farmed)
        for (Player* reporter : {far.get(), alt.get()})
            EXPECT_TRUE(report(*reporter, id, {result(*far, true), result(*alt, false)}).Succeeded());
    EXPECT_EQ(standing(*far), (std::vector<std::int64_t>{10, 0, 1020}));
    EXPECT_EQ(standing(*alt), (std::vector<std::int64_t>{0, 10, 960}));

    // Each says it won, each its own run the faster: word against word
    // between two clean records, neither is booked.
    EXPECT_TRUE(report(*vic, disputed, {result(*vic, true), result(*foe, false)}).Succeeded());
    EXPECT_TRUE(report(*foe, disputed, {result(*foe, true), result(*vic, false)}).Succeeded());
    EXPECT_EQ(standing(*vic), std::vector<std::int64_t>{});
    EXPECT_EQ(standing(*foe), std::vector<std::int64_t>{});

    // The first report, that the other lost, changes nothing for the other
    // (nor for the reporter) until the other's report agrees.
    EXPECT_TRUE(report(*foe, real, {result(*foe, true), result(*vic, false)}).Succeeded());
    EXPECT_EQ(standing(*vic), std::vector<std::int64_t>{});
    EXPECT_EQ(standing(*foe), std::vector<std::int64_t>{});
    EXPECT_TRUE(report(*vic, real, {result(*vic, false), result(*foe, true)}).Succeeded());
    EXPECT_EQ(standing(*vic), (std::vector<std::int64_t>{0, 1, 980}));
    EXPECT_EQ(standing(*foe), (std::vector<std::int64_t>{1, 0, 1020}));
}

// A station's address goes to the players who may reach it: those in a
// gathering with it, and those who may join the game match it hosts now
// (open, with room, its password proven). Who takes part goes to those who
// take part, and, for an open match with room, to those who may join it.
TEST_F(BackEndTest, AnAddressGoesOnlyToMatchPeersAndThoseWhoMayJoinNow)
{
    auto host = Join("hal");
    auto peer = Join("pia");
    auto stranger = Join("sam");
    ASSERT_TRUE(net::MatchMakingClient::RegisterGatheringPrototype(new MatchGathering));
    auto addressOf = [&](Player& asking, std::uint32_t pid) {
        // The login's own client of the secure connection.
        net::SecureConnectionClient* client = asking.services.GetSecureConnectionClient();
        bool found = false;
        net::StationURLList urls;
        EXPECT_NE(client, nullptr);
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return client && client->CallPlayerURLs(c, pid, &found, &urls); })
                        .Succeeded());
        return found && !urls.empty();
    };
    // The participants as the player may read them; the code when refused.
    auto participants = [&](Player& asking, std::uint32_t id) {
        std::vector<std::uint32_t> pids;
        CallOutcome outcome = Call([&](net::ProtocolCallContext* c) {
            return asking.matchMaking->CallParticipants(c, id, &pids, 1);
        });
        return outcome.Succeeded() ? pids : std::vector<std::uint32_t>{outcome.code};
    };
    auto hostOne = [&](net::Gathering& gathering) {
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return host->matchMaking->CallRegisterGathering(c, &gathering); })
                        .Succeeded());
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) {
                        return host->matchMaking->CallParticipate(c, gathering.m_idMyself, "");
                    }).Succeeded());
        return gathering.m_idMyself;
    };
    const std::vector<std::uint32_t> hostAlone{host->PID()}, refused{kAccessDenied};
    EXPECT_FALSE(addressOf(*stranger, peer->PID()));
    EXPECT_TRUE(addressOf(*peer, peer->PID()));

    // A gathering that is no game match: nobody may join it.
    net::Gathering plain;
    plain.m_uiMaxParticipants = 2;
    const std::uint32_t gathering = hostOne(plain);
    EXPECT_FALSE(addressOf(*stranger, host->PID())) << "a plain gathering's owner";
    EXPECT_EQ(participants(*stranger, gathering), refused);
    EXPECT_EQ(participants(*host, gathering), hostAlone);

    // A match with a password: its address once the password is proven.
    MatchGathering locked;
    locked.m_uiMaxParticipants = 2;
    locked.m_PasswordHash = 0x5151;
    const std::uint32_t lockedId = hostOne(locked);
    EXPECT_FALSE(addressOf(*stranger, host->PID())) << "its password not proven";
    EXPECT_EQ(participants(*stranger, lockedId), hostAlone) << "the game checks the host is alone before it joins";
    EXPECT_EQ(Call([&](net::ProtocolCallContext* c) { return stranger->matchMaking->CallParticipate(c, lockedId, "2;1"); })
                  .code,
              kInvalidPassword);
    const auto failed = std::chrono::steady_clock::now();
    EXPECT_FALSE(addressOf(*stranger, host->PID())) << "a wrong password";
    EXPECT_FALSE(addressOf(*host, peer->PID()));
    // The failure delays the match's next try a second.
    WaitOutRun(failed, 1.0f);
    EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) {
                    return peer->matchMaking->CallParticipate(c, lockedId, "1;20817");
                }).Succeeded());
    EXPECT_TRUE(addressOf(*host, peer->PID()));
    EXPECT_TRUE(addressOf(*peer, host->PID()));
    EXPECT_FALSE(addressOf(*stranger, host->PID())) << "the match is full";
    EXPECT_EQ(participants(*stranger, lockedId), refused) << "the match is full";
    EXPECT_EQ(participants(*peer, lockedId), (std::vector<std::uint32_t>{host->PID(), peer->PID()}));
    EXPECT_FALSE(addressOf(*stranger, peer->PID()));

    // An open match without a password: its host to anyone who may join.
    MatchGathering open;
    open.m_uiMaxParticipants = 2;
    const std::uint32_t openId = hostOne(open);
    EXPECT_TRUE(addressOf(*stranger, host->PID())) << "an open match's host";
    // The guest's password is in every copy of the game: it reads nobody's.
    Player guest(Port());
    ASSERT_EQ(guest.Login("guest", kGuestPassword), kSuccess);
    EXPECT_FALSE(addressOf(guest, host->PID())) << "the public guest";
    EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return host->matchMaking->CallSetGatheringState(c, openId, 2); })
                    .Succeeded());
    EXPECT_FALSE(addressOf(*stranger, host->PID())) << "the match runs";
    EXPECT_EQ(participants(*stranger, openId), refused) << "the match runs";
}

// Players allowed more open matches than the default, so that one leave
// closes over a hundred at once.
class BackEndLeaveTest : public BackEndTest {
protected:
    BackEndLeaveTest() : BackEndTest({"--max-gatherings-per-player", "128"}) {}
};

// The participation events (3/7) a player got, once `count` of them came or
// the wait ended.
std::vector<EventRecord> disconnectEvents(Player& player, std::size_t count)
{
    std::vector<EventRecord> found;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    do {
        found.clear();
        for (const EventRecord& event : player.events.Events())
            if (event.type == net::NotificationType::kParticipation &&
                event.subtype == net::NotificationType::kDisconnected)
                found.push_back(event);
        if (found.size() >= count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return found;
}

TEST_F(BackEndLeaveTest, APlayerLeavingWithManyMatchesClosesThemAndTellsEachOtherHostOncePerMatch)
{
    constexpr int kOwnMatches = 100;
    // The leaver logs in first: the port it opened stays for the others.
    auto lea = Join("lea");
    auto hal = Join("hal");
    auto ria = Join("ria");
    auto gil = Join("gil");
    ASSERT_TRUE(net::MatchMakingClient::RegisterGatheringPrototype(new MatchGathering));
    auto host = [&](Player& player) {
        MatchGathering match;
        match.m_uiMaxParticipants = 4;
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return player.matchMaking->CallRegisterGathering(c, &match); })
                        .Succeeded());
        return match.m_idMyself;
    };
    auto join = [&](Player& player, std::uint32_t id) {
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return player.matchMaking->CallParticipate(c, id, "1"); })
                        .Succeeded())
            << id;
    };
    auto participants = [&](std::uint32_t id) {
        std::vector<std::uint32_t> pids;
        EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) {
                        return gil->matchMaking->CallParticipants(c, id, &pids, 1);
                    }).Succeeded());
        return pids;
    };

    std::vector<std::uint32_t> own;
    for (int i = 0; i < kOwnMatches; ++i)
        own.push_back(host(*lea));
    join(*lea, own[0]);
    join(*gil, own[0]);
    join(*gil, own[1]);
    const std::uint32_t halFirst = host(*hal), halSecond = host(*hal), riaMatch = host(*ria);
    join(*hal, halFirst);
    join(*hal, halSecond);
    // Joined in this order: the events come in it, per host.
    join(*lea, halSecond);
    join(*lea, riaMatch);
    join(*lea, halFirst);
    EXPECT_TRUE(Call([&](net::ProtocolCallContext* c) { return hal->matchMaking->CallLaunchSession(c, halFirst, ""); })
                    .Succeeded());
    const std::uint32_t leaPID = lea->PID();

    EXPECT_EQ(lea->Logout(), kSuccess);

    // The other hosts hear of each place the player left, once.
    struct Told {
        Player* host;
        std::vector<std::uint32_t> matches;
    };
    for (const Told& told : {Told{hal.get(), {halSecond, halFirst}}, Told{ria.get(), {riaMatch}}}) {
        std::vector<EventRecord> events = disconnectEvents(*told.host, told.matches.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        events = disconnectEvents(*told.host, told.matches.size());
        ASSERT_EQ(events.size(), told.matches.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].first, told.matches[i]);
            EXPECT_EQ(events[i].second, leaPID);
            EXPECT_EQ(events[i].source, leaPID);
        }
    }
    EXPECT_TRUE(disconnectEvents(*gil, 0).empty()) << "a closed match tells its players nothing";

    // The others' matches stay, without the player; its own are gone.
    EXPECT_EQ(participants(halFirst), (std::vector<std::uint32_t>{hal->PID()}));
    EXPECT_EQ(participants(halSecond), (std::vector<std::uint32_t>{hal->PID()}));
    EXPECT_TRUE(participants(riaMatch).empty());
    net::TypedRecordList left;
    EXPECT_EQ(Query(*gil, "WHERE owner=" + std::to_string(leaPID), &left).size(), 0u);
    std::vector<std::uint32_t> none;
    EXPECT_FALSE(Call([&](net::ProtocolCallContext* c) {
                     return gil->matchMaking->CallParticipants(c, own[0], &none, 1);
                 }).Succeeded());

    // The file: nothing of the closed matches is left over, and the player
    // still raced in the launched match (its reports may follow).
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(m_server.Database().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto count = [&](const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        long value = -1;
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            value = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return value;
    };
    const std::string lea_ = std::to_string(leaPID);
    struct Row {
        std::string sql;
        long expected;
    };
    for (const Row& row : {
             Row{"SELECT COUNT(*) FROM Gatherings WHERE owner = " + lea_, 0},
             Row{"SELECT COUNT(*) FROM Gatherings WHERE id IN (" + std::to_string(halFirst) + "," +
                     std::to_string(halSecond) + "," + std::to_string(riaMatch) + ")",
                 3},
             Row{"SELECT COUNT(*) FROM ZEPTOnlineGame WHERE id NOT IN (SELECT id FROM Gatherings)", 0},
             Row{"SELECT COUNT(*) FROM participants WHERE gathering NOT IN (SELECT id FROM Gatherings)", 0},
             Row{"SELECT COUNT(*) FROM racers WHERE gathering NOT IN (SELECT id FROM Gatherings)", 0},
             Row{"SELECT COUNT(*) FROM participants WHERE pid = " + lea_, 0},
             Row{"SELECT COUNT(*) FROM participants WHERE pid = " + std::to_string(gil->PID()), 0},
             Row{"SELECT COUNT(*) FROM racers WHERE pid = " + lea_ + " AND gathering = " + std::to_string(halFirst), 1},
         })
        EXPECT_EQ(count(row.sql), row.expected) << row.sql;
    sqlite3_close(raw);

    // Back again, the player hosts as before.
    Player back(Port());
    ASSERT_EQ(back.Login("lea", "lea-pw"), kSuccess);
    ASSERT_TRUE(back.ConnectServices());
    EXPECT_NE(host(back), 0u);
}

TEST_F(BackEndTest, TheVersionAnswerNamesTheNewestBuild)
{
    ASSERT_GT(m_server.HttpPort(), 0);
    auto get = [&](const std::string& path) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(m_server.HttpPort()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            std::string request = "GET " + path + " HTTP/1.0\r\nPragma: no-cache\r\n\r\n";
            ::send(fd, request.data(), request.size(), 0);
            char chunk[512];
            ssize_t got;
            while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
                answer.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(fd);
        return answer;
    };
    std::string found = get("/versions/zeptvyt.txt?num=1234");
    EXPECT_NE(found.find("200 OK"), std::string::npos);
    EXPECT_EQ(found.substr(found.find("\r\n\r\n") + 4), "1002");
    EXPECT_NE(get("/other.txt").find("404"), std::string::npos);
}

}  // namespace
}  // namespace servicestest
