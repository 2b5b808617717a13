// The online pages' requests that run without a back end: hosting and joining
// requests, the error the pages show, and requests that cannot start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/loop/call_trace.h"
#include "car/parts/car_parts.h"
#include "car/race.h"
#include "career/career_record.h"
#include "net/runtime/result.h"
#include "online/classes/zept_online_game.h"
#include "kit/settings/league_pass.h"
#include "online/lobby/net_lobby_backend.h"
#include "online/net_lobby.h"
#include "support/temp_dir.h"

namespace {

// The call names seen by the trace hook. The list lives inside the function, so it is constructed
// on first use whatever the order of static initialisation.
std::vector<std::string>& calls()
{
    static std::vector<std::string> list;
    return list;
}

// Matches the signature of callTraceHook but keeps only the call's name, which is all the tests
// compare.
void record(const char* call, const char*, std::int32_t)
{
    calls().push_back(call);
}

// Both result hooks write here with different codes: 0 or 1 for an account result, 10 or 11 for a
// search result. A test can thus see which hook fired as well as its outcome.
std::vector<int>& reports()
{
    static std::vector<int> list;
    return list;
}

// The lobby works on globals and hook pointers, so they are set up before each test and undone
// after it. The hooks must be cleared at the end, or later tests would go on writing into these
// lists.
class FrontEnd : public ::testing::Test {
protected:
    TempDir dir{true};

    void SetUp() override
    {
        netLobbyGlobalsConstruct();
        calls().clear();
        reports().clear();
        callTraceHook = record;
        netLobbyAccountResultHook = [](bool ok) { reports().push_back(ok ? 1 : 0); };
        netLobbySearchResultHook = [](bool ready) { reports().push_back(ready ? 11 : 10); };
    }
    void TearDown() override
    {
        callTraceHook = nullptr;
        netLobbyAccountResultHook = nullptr;
        netLobbySearchResultHook = nullptr;
        netLobbyGlobalsConstruct();
    }
};

TEST(LeagueHash, FiveTimesPlusEachSignedCharacter)
{
    // Each step multiplies by 5 and adds the character as a signed value. "ab" is 97 * 5 + 98 =
    // 583, while the byte F7 counts as -9, so alone it wraps to 0xFFFFFFF7 and after "a" it gives
    // 485 - 9 = 476. Reading characters as unsigned would change the hash of any text with a byte
    // above 7F.
    const struct {
        const char* text;
        std::uint32_t hash;
    } cases[] = {
        {"", 0},
        {"a", 97},
        {"ab", 97 * 5 + 98},
        {"\xF7", 0xFFFFFFF7u},
        {"a\xF7", 97 * 5 - 9},
        {"tindler1002.1127", static_cast<std::uint32_t>(-401039022)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetLobby_TextHash(c.text), c.hash) << c.text;
    // Null hashes like an empty text.
    EXPECT_EQ(NetLobby_TextHash(nullptr), 0u);
}

TEST_F(FrontEnd, JoiningComparesAGivenPasswordBeforeAnyTraffic)
{
    MatchEntry entry{};
    entry.gatheringId = 42;
    entry.passwordHash = NetLobby_TextHash("open sesame");
    std::strcpy(entry.gameName, "Friday");
    // The entry carries a password hash, yet a null or empty password still goes through: the
    // comparison happens only when the player gave one. A given password must hash to the same
    // value, so one extra character is refused.
    const struct {
        const char* password;
        bool joins;
    } cases[] = {{"open sesame", true}, {nullptr, true}, {"", true}, {"open sesame!", false}, {"x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password ? c.password : "(none)");
        netLobbyGlobalsConstruct();
        calls().clear();
        // An old error is planted to show that a new attempt clears it whether or not it goes
        // ahead.
        netLobbyErrorOverrideCode = 9;
        EXPECT_EQ(NetMatch_JoinSelected(&entry, c.password), c.joins);
        EXPECT_EQ(netLobbyErrorOverrideCode, 0);
        if (c.joins) {
            EXPECT_EQ(netLobbyAction, NetLobbyActionJoin);
            EXPECT_EQ(netLobbyFlow, NetLobbyFlowReady);
            EXPECT_EQ(netMatchSelected.gatheringId, 42u);
            // The trace shows the current match being left, and no other traced call, before the
            // join itself is handled through the flow.
            EXPECT_EQ(calls(), std::vector<std::string>{"NetMatch_Leave"});
        } else {
            // A refused password selects nothing and requests no action, so there is nothing for
            // the flow to carry out.
            EXPECT_EQ(netLobbyAction, NetLobbyActionNone);
            EXPECT_EQ(netLobbyFlow, NetLobbyFlowStart);
            EXPECT_EQ(netMatchSelected.gatheringId, 0u);
            EXPECT_TRUE(calls().empty());
        }
    }
}

TEST_F(FrontEnd, HostingKeepsTheGameNameInItsFieldAndPicksTheOpponentsCar)
{
    // The fallback for the opponent: class 7 in the last case picks no driver, and lane 1 then
    // gets this same car, 3.
    laneCarNumber[0] = 3;
    const struct {
        const char* name;
        const char* password;
        std::int32_t carClass;
        const char* kept;
        std::uint32_t hash;
        std::int32_t laneCar;
    } cases[] = {
        {"Friday", "pw", 0, "Friday", NetLobby_TextHash("pw"), firstDriverOfClass(0)},
        {"A name far too long for the field", nullptr, 2, "A name far too lon", 0, firstDriverOfClass(2)},
        {"", "", 7, "", 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        careerRecord.carClass = c.carClass;
        // A leftover id must not survive, as a new match has none until it is created.
        netMatchSelected.gatheringId = 77;
        NetMatch_CreateMatch(c.name, c.password);
        EXPECT_STREQ(netMatchSelected.gameName, c.kept);
        EXPECT_EQ(netMatchSelected.passwordHash, c.hash);
        EXPECT_EQ(netMatchSelected.gatheringId, 0u);
        EXPECT_EQ(netLobbyAction, NetLobbyActionHost);
        EXPECT_EQ(netLobbyFlow, NetLobbyFlowReady);
        EXPECT_EQ(laneCarNumber[1], c.laneCar);
        // The same number that the hash test expects for "tindler1002.1127".
        EXPECT_EQ(leagueId, -401039022);
    }
    // The career record is a global that the fixture does not restore.
    careerRecord.carClass = 0;
}

TEST_F(FrontEnd, TheErrorShownIsTheOverrideThenTheLobbysThenTheLayersLast)
{
    EXPECT_EQ(NetLobby_GetErrorCode(), 0);
    net::SystemError::SignalError(0x80030064);
    char expected[256] = {};
    // The expected text is asked from the layer itself, so the test does not depend on its
    // wording.
    net::SystemError::GetErrorString(0x80030064, expected, sizeof expected);
    EXPECT_STREQ(NetLobby_GetErrorText(), expected);
    // With the layer's error still pending, the override must win for both the code and the text.
    netLobbyErrorOverrideCode = 7;
    netLobbyErrorOverrideText = "custom";
    EXPECT_EQ(NetLobby_GetErrorCode(), 7);
    EXPECT_STREQ(NetLobby_GetErrorText(), "custom");
    // The signalled error would otherwise stay on the thread and show up in later tests.
    net::SystemError::ClearThreadErrors();
}

TEST_F(FrontEnd, RequestsThatCannotStartFailAndReport)
{
    // The lobby is idle: an account request fails at once.
    NetLobby_RequestAccountCreation();
    EXPECT_EQ(netLobbyFlow, NetLobbyFlowStart);
    NetLobby_PollAccountCreation();
    EXPECT_EQ(netLobbyFlow, NetLobbyFlowIdle);
    EXPECT_EQ(reports(), std::vector<int>{0});

    // A search without services fails and tells the browser.
    reports().clear();
    NetLobby_RequestSearch(false);
    EXPECT_EQ(netLobbyAction, NetLobbyActionSearch);
    // A failed search clears the action as well as the flow and reports 10, so the browser does
    // not wait for results.
    NetMatch_SearchMatches();
    EXPECT_EQ(netLobbyFlow, NetLobbyFlowIdle);
    EXPECT_EQ(netLobbyAction, NetLobbyActionNone);
    EXPECT_EQ(reports(), std::vector<int>{10});
    EXPECT_EQ(NetLobbyBackend::GetInstance().GetQueryState(), NetLobbyBackend::QueryIdle);

    // The look-ups find nothing without a login.
    char text[8] = "x";
    EXPECT_EQ(NetLobby_LookUpName("ann"), 0u);
    EXPECT_FALSE(NetLobby_LookUpAccountText(1000, text, sizeof text));
    net::StationURLList urls;
    EXPECT_FALSE(NetMatch_ReadParticipants(1000, 1000, &urls));
    EXPECT_FALSE(NetLobby_IsMatchMakingReady());
}

TEST_F(FrontEnd, ARequestIsFinishedOnFailureOrOnSearchResults)
{
    // A succeeded search flow does not count as finished by itself: the query must have results
    // too, and here it is idle.
    const struct {
        std::int32_t flow;
        std::int32_t action;
        bool finished;
    } cases[] = {
        {NetLobbyFlowFailed, NetLobbyActionHost, true},  {NetLobbyFlowSucceeded, NetLobbyActionSearch, false},
        {NetLobbyFlowWaiting, NetLobbyActionSearch, false}, {NetLobbyFlowIdle, NetLobbyActionNone, false},
    };
    // With the query idle, only a failed flow finishes.
    for (const auto& c : cases) {
        netLobbyFlow = c.flow;
        netLobbyAction = c.action;
        EXPECT_EQ(NetLobby_IsRequestFinished(), c.finished) << c.flow;
    }
    NetLobby_ResetAll();
    EXPECT_EQ(netLobbyFlow, NetLobbyFlowIdle);
    EXPECT_EQ(netLobbyAction, NetLobbyActionNone);
}

TEST_F(FrontEnd, ResetsAndTheLeaguePassEntry)
{
    dir.write("ZEPT.ini", "[ZEPT Kestrelmoor]\nLeaguePass=friends\n");
    NetLobby_EnterLeaguePass();
    EXPECT_EQ(netLobbyRequest.leaguePassEntered, 1);
    EXPECT_STREQ(leaguePass, "friends");
    // The league id is the hash of the pass with "r1002.1127" appended, not of the pass alone.
    EXPECT_EQ(leagueId, static_cast<std::int32_t>(NetLobby_TextHash("friendsr1002.1127")));

    netLobbyFlow = NetLobbyFlowWaiting;
    netLobbyAction = NetLobbyActionHost;
    // Sets only the flow back; the action is kept.
    NetLobby_SetIdle();
    EXPECT_EQ(netLobbyFlow, NetLobbyFlowIdle);
    EXPECT_EQ(netLobbyAction, NetLobbyActionHost);
    netLobbyFlow = NetLobbyFlowWaiting;
    // Goes further and clears the request's fields, but still keeps the action. Of the resets
    // tested here only NetLobby_ResetAll clears that too.
    NetLobby_ResetRequest();
    EXPECT_EQ(netLobbyFlow, NetLobbyFlowIdle);
    EXPECT_EQ(netLobbyRequest.leaguePassEntered, 0);
    EXPECT_EQ(netLobbyAction, NetLobbyActionHost);
}

TEST_F(FrontEnd, TheSeparatorSplitsTheDescriptionIntoBoundedNames)
{
    // The byte F7 divides host from game, and only the first one counts, so a later one stays in
    // the game name. Without it the whole text is the host. The literals are broken after \xF7
    // because a following hex digit, such as the F of "Friday", would be taken into the escape.
    const struct {
        std::string description;
        const char* host;
        const char* game;
    } cases[] = {
        {"ann\xF7" "Friday night", "ann", "Friday night"},
        {"no separator", "no separator", ""},
        {"\xF7", "", ""},
        {std::string(40, 'h') + "\xF7" + std::string(40, 'g'), "hhhhhhhhhhhhhhhh", "gggggggggggggggggg"},
        {"a\xF7" "b\xF7" "c", "a", "b\xF7" "c"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ZEPTOnlineGame game;
        game.m_strDescription = c.description.c_str();
        game.m_idMyself = 5;
        game.m_pidOwner = 1001;
        game.m_PasswordHash = 0x1234;
        // Any detail of this value is lost in the copy: 7 comes out as 1.
        game.m_DayTime = 7;
        MatchEntry entry;
        // Fills the entry with a non-zero pattern, so that a field left unwritten or a name left
        // without its terminating zero shows up in the checks.
        std::memset(&entry, 0x55, sizeof entry);
        NetMatch_CopyGathering(game, &entry);
        EXPECT_STREQ(entry.hostName, c.host);
        EXPECT_STREQ(entry.gameName, c.game);
        EXPECT_EQ(entry.gatheringId, 5u);
        EXPECT_EQ(entry.hostId, 1001u);
        EXPECT_EQ(entry.passwordHash, 0x1234u);
        EXPECT_EQ(entry.daytime, 1u);
        EXPECT_EQ(entry.valid, 1);
    }
}

}  // namespace
