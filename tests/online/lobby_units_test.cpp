// The lobby's parts that need no back end: the error table, the reaction to
// the back end's events, the states it takes without services, the game's
// protocol class and the report values.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kit/loop/call_trace.h"
#include "net/runtime/message.h"
#include "net/services/common/wire.h"
#include "net/services/notifications/notification_events.h"
#include "online/lobby/client_protocol.h"
#include "online/lobby/lobby_clock.h"
#include "online/lobby/device_tokens.h"
#include "online/lobby/lobby_errors.h"
#include "online/lobby/lobby_notifications.h"
#include "online/lobby/net_lobby_backend.h"
#include "online/lobby/stand_still.h"
#include "net/runtime/time_value.h"
#include "online/match/net_match.h"
#include "online/net_lobby.h"
#include "kit/draw2d/message_table.h"
#include "net/runtime/result.h"
#include "support/debug_capture.h"

namespace {

struct Traced {
    std::string call;
    std::int32_t value;
};

std::vector<Traced>& traced()
{
    static std::vector<Traced> calls;
    return calls;
}

void record(const char* call, const char*, std::int32_t value)
{
    traced().push_back({call, value});
}

class TraceScope {
public:
    TraceScope()
    {
        traced().clear();
        callTraceHook = record;
    }
    ~TraceScope() { callTraceHook = nullptr; }
};

TEST(LobbyErrors, OutcomesMapToTheirErrorAndMessage)
{
    struct Case {
        std::uint32_t outcome;
        std::int32_t code;
        std::int32_t message;
    };
    const Case cases[] = {
        {0x80030002, 10, 244}, {0x80030064, 1, 235}, {0x80030065, 2, 236}, {0x80030066, 4, 237},
        {0x80030067, 6, 238},  {0x80030068, 5, 239}, {0x80030069, 3, 240}, {0x8003006A, 8, 242},
        {0x8003006B, 9, 243},  {0x8003006C, 7, 241}, {0x80050002, 12, 246}, {0x80050004, 10, 244},
        {0x8005000A, 10, 244}, {0x80050008, 13, 247}, {0x80050009, 14, 248},
        // Refused for want of room: the address's share (the lobby says so
        // in words of its own), every place.
        {0x8005000B, 12, 246}, {0x8005000C, 7, 241},
        // The sub-code is the low 8 bits: a code whose bits 8-15 are set still
        // names its sub-code.
        {0x80030169, 3, 240},
        // Bit 31 is not part of the facility.
        {0x00030069, 3, 240},
        // Anything else is the unexpected error.
        {0x80030003, 11, 245}, {0x80010002, 11, 245}, {0x80050003, 11, 245}, {0xE0030007, 11, 245}, {0, 11, 245},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.outcome);
        const LobbyErrorMessage got = NetLobby_ResultToMessageId(c.outcome);
        EXPECT_EQ(got.errorCode, c.code);
        EXPECT_EQ(got.messageId, c.message);
    }
}

// A failure the lobby recorded no text for, with no error of the networking
// thread either, says it failed: never an empty box, nor the system's text
// for error 0 ("The operation completed successfully.").
TEST(LobbyErrors, AFailureWithoutAnyTextShowsTheUnexpectedErrorMessage)
{
    net::SystemError::ClearThreadErrors();
    ASSERT_EQ(NetLobbyBackend::GetInstance().GetErrorText(), "");
    EXPECT_STREQ(NetLobby_GetErrorText(), getMessageString(245));
}

TEST(LobbyStates, WithoutServicesNothingStartsAndNoErrorIsRecorded)
{
    NetLobbyBackend lobby;
    captureDebug();
    EXPECT_FALSE(lobby.CreateAccount("ann", "pw", "", true));
    EXPECT_EQ(lobby.GetState(), NetLobbyBackend::AccountNotPossible);
    EXPECT_FALSE(lobby.CreateAccount("ann", "pw", "", true));
    EXPECT_FALSE(lobby.Login("ann", "pw", true));
    EXPECT_EQ(lobby.GetState(), NetLobbyBackend::LoginNotPossible);
    EXPECT_FALSE(lobby.Logout(true));
    EXPECT_EQ(lobby.GetState(), NetLobbyBackend::LogoutNotNeeded);
    EXPECT_FALSE(lobby.QueryGatherings("WHERE type='Ranking'", false, false));
    EXPECT_EQ(lobby.GetQueryState(), NetLobbyBackend::QueryNotPossible);
    net::TypedRecordList* results = nullptr;
    EXPECT_FALSE(lobby.TakeQueryResults(&results));
    EXPECT_NE(results, nullptr);
    EXPECT_EQ(lobby.GetErrorCode(), 0);
    EXPECT_EQ(lobby.GetErrorText(), "");
    // Each change of the state it holds goes to the debugger output.
    EXPECT_EQ(capturedDebug(),
              "NetLobbyState changing from 0x0 to 0x18\n"
              "NetLobbyState changing from 0x18 to 0x28\n"
              "NetLobbyState changing from 0x28 to 0x38\n");
}

TEST(LobbyStates, ServicesThatCannotConnectGiveError15)
{
    NetLobbyBackend lobby;
    // No login: the first client cannot bind.
    EXPECT_FALSE(lobby.ConnectServices(1u << NetLobbyBackend::AccountManagementIndex));
    EXPECT_EQ(lobby.GetState(), NetLobbyBackend::ServicesFailed);
    EXPECT_EQ(lobby.GetErrorCode(), 15);
    EXPECT_EQ(lobby.GetErrorText(), "Unable to connect to the game's backend services.");
    lobby.Shutdown();
    EXPECT_EQ(lobby.GetState(), NetLobbyBackend::Idle);
    EXPECT_EQ(lobby.GetServiceClient(NetLobbyBackend::AccountManagementIndex), nullptr);
}

// One back-end event as the lobby takes it on the main thread.
struct EventCase {
    std::uint32_t code;
    const char* text;
    bool hosting;
    std::vector<std::string> calls;
    std::vector<std::int32_t> values;
    std::string printed;
};

std::string banner(int type, int subtype)
{
    const std::string rule = "=======================================\n";
    return rule + "ProcessNotificationEvent: Type=" + std::to_string(type) + "; SubType=" + std::to_string(subtype) +
           "; P1=900; P2=5\n" + rule;
}

TEST(LobbyEvents, ParticipationEventsReachTheMatchWhileHosting)
{
    const EventCase cases[] = {
        {3001, "2", true, {"NetMatch_ChallengerJoined"}, {2},
         banner(3, 1) + "NetMatch_ChallengerJoined: Car Select = 2\nPlayer 77 has joined Gathering 5.\n"},
        {3001, "2", false, {}, {}, banner(3, 1) + "Player 77 has joined Gathering 5.\n"},
        {3001, "", true, {}, {}, banner(3, 1) + "Player 77 has joined Gathering 5.\n"},
        // Text that is no number is no car selection.
        {3001, "red", true, {"NetMatch_ChallengerJoined"}, {-1}, banner(3, 1) + "Player 77 has joined Gathering 5.\n"},
        {3002, "", true, {"NetMatch_OnParticipantLeft"}, {77}, banner(3, 2) + "Player 77 has left Gathering 5.\n"},
        {3002, "", false, {}, {}, banner(3, 2) + "Player 77 has left Gathering 5.\n"},
        {3008, "", true, {}, {}, banner(3, 8) + "Player 77 has left Gathering 5.\n"},
        {3007, "", true, {}, {}, banner(3, 7) + "Player 77 has disconnected.\n"},
        {2000, "", true, {}, {}, banner(2, 0) + "Host has launched the game session.\n"},
        {3005, "", true, {}, {}, banner(3, 5)},
        // 1002 is type 1, not a game message.
        {1002, "", true, {}, {}, banner(1, 2)},
        // Game messages print nothing; past the table they are ignored.
        {1002000, "", true, {}, {}, ""},
        {1004000, "", true, {}, {}, ""},
        {4294967295u, "", true, {}, {}, ""},
    };
    NetLobbyBackend lobby;
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.code);
        TraceScope scope;
        onlineHostFlag = c.hosting ? 1 : 0;
        LobbyNotification event;
        event.source = 900;
        event.code = c.code;
        event.first = 5;
        event.second = 77;
        event.text = c.text;
        captureDebug();
        lobby.ProcessNotificationEvent(event);
        EXPECT_EQ(capturedDebug(), c.printed);
        std::vector<std::string> calls;
        std::vector<std::int32_t> values;
        for (const Traced& t : traced()) {
            calls.push_back(t.call);
            values.push_back(t.value);
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(values, c.values);
    }
    onlineHostFlag = 0;
}

TEST(LobbyEvents, GameMessagesRunTheirEntryAndNothingPastTheTable)
{
    const struct {
        std::uint32_t type;
        const char* name;
    } cases[] = {{1000, "HOST_DROPPED"}, {1001, "CLIENT_DROPPED"}, {1002, "REQUEST_REMATCH"},
                 {1003, "ACCEPT_REMATCH"}, {1004, nullptr}, {999, nullptr}, {0xFFFFFFFF, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const char* name = NetLobby_DispatchGameMessage(c.type, 0, 1, 2, "x");
        if (c.name)
            EXPECT_STREQ(name, c.name);
        else
            EXPECT_EQ(name, nullptr);
    }
}

TEST(LobbyEvents, EventsWaitForTheTickAndAFloodIsCut)
{
    NetLobbyBackend lobby;
    LobbyNotificationHandler handler(&lobby);
    TraceScope scope;
    onlineHostFlag = 1;
    // Posted from the network side, the event changes nothing until the tick.
    net::NotificationEvent joined(900, 3, 1, 5, 77, net::String("4"));
    handler.ProcessNotificationEvent(&joined);
    EXPECT_TRUE(traced().empty());
    captureDebug();
    lobby.Tick();
    capturedDebug();
    ASSERT_EQ(traced().size(), 1u);
    EXPECT_EQ(traced()[0].value, 4);

    // A text of any length is cut to what the game uses; the queue keeps a
    // bounded number of events.
    traced().clear();
    const std::string longText(4000, '7');
    net::NotificationEvent flood(900, 3, 1, 5, 77, net::String(longText.c_str()));
    for (int i = 0; i < 1000; ++i)
        handler.ProcessNotificationEvent(&flood);
    captureDebug();
    lobby.Tick();
    capturedDebug();
    EXPECT_EQ(traced().size(), NetLobbyBackend::kMaxQueuedEvents);
    // 255 sevens do not fit a car selection.
    EXPECT_EQ(traced().front().value, -1);
    onlineHostFlag = 0;
}

TEST(GameProtocol, IsAProtocolAndAComponentAndNothingElse)
{
    auto* protocol = new ClientProtocol;
    EXPECT_STREQ(protocol->GetClassNameString(), "ClientProtocol");
    for (const char* name : {"ClientProtocol", "Protocol", "SystemComponent"})
        EXPECT_TRUE(protocol->IsAKindOf(name)) << name;
    for (const char* name : {"Station", "ServerProtocol", "", "clientprotocol"})
        EXPECT_FALSE(protocol->IsAKindOf(name)) << name;
    EXPECT_FALSE(protocol->IsAKindOf(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(protocol->IsAKindOf(&net::Protocol::s_class));
    EXPECT_TRUE(protocol->IsAKindOf(&ClientProtocol::s_class));
    EXPECT_EQ(protocol->GetProtocolID(), 102);
    protocol->ReleaseRef();
}

TEST(GameProtocol, TheLeaderboardAnswerFillsBothListsAndOtherMethodsAreRefused)
{
    auto* protocol = new ClientProtocol;
    auto* answer = new net::Message;
    ASSERT_TRUE(answer->AppendU32(2 | 0x8000));
    ASSERT_TRUE(answer->AppendU32(1));
    net::IdTwoTextRecord name;
    name.id = 1000;
    name.first = "ann";
    name.second = "";
    ASSERT_TRUE(name.Add(*answer));
    ASSERT_TRUE(answer->AppendU32(1));
    net::StatsRecord stats;
    stats.pid = 1000;
    stats.kind = 1;
    stats.values.assign(10, 3);
    ASSERT_TRUE(stats.Add(*answer));
    answer->RewindExtraction();

    auto* call = new net::ProtocolCallContext;
    std::vector<net::IdTwoTextRecord> names;
    std::vector<net::StatsRecord> rows;
    call->AddReturnValuePointer(&names);
    call->AddReturnValuePointer(&rows);
    EXPECT_TRUE(protocol->ReadResponse(*answer, call));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_STREQ(names[0].first.CStr(), "ann");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].values.size(), 10u);

    auto* other = new net::Message;
    ASSERT_TRUE(other->AppendU32(9 | 0x8000));
    other->RewindExtraction();
    EXPECT_FALSE(protocol->ReadResponse(*other, nullptr));
    for (net::RefCountedObject* object : std::initializer_list<net::RefCountedObject*>{answer, other, call, protocol})
        object->ReleaseRef();
}

TEST(ReportValues, CountsAreWholeAndTimesKeepTheirBits)
{
    net::StatsRecord record;
    const struct {
        std::int32_t index;
        float value;
        std::uint32_t word;
    } cases[] = {
        {0, 1.0f, 1},          {1, 2.9f, 2},          {2, -1.0f, 0xFFFFFFFFu}, {3, 0.25f, 0x3E800000u},
        {4, 4.5f, 0x40900000u}, {5, -2.0f, 0xC0000000u}, {6, 300.0f, 0x43960000u}, {7, 1.0f, 1},
        {8, 0.0f, 0},          {9, 1.0e20f, 0},
    };
    for (const auto& c : cases) {
        StatsRecord_SetValue(record, c.index, c.value);
        ASSERT_EQ(record.values.size(), 10u);
        EXPECT_EQ(record.values[static_cast<std::size_t>(c.index)], c.word) << c.index;
    }
    const auto before = record.values;
    StatsRecord_SetValue(record, 10, 5.0f);
    StatsRecord_SetValue(record, -1, 5.0f);
    EXPECT_EQ(record.values, before);
}

TEST(LobbyClock, LimitsFollowTheScale)
{
    const struct {
        double scale;
        std::int32_t ms;
        std::int32_t limit;
    } cases[] = {{1.0, 6000, 6000}, {0.01, 6000, 60}, {0.001, 4000, 4}, {0.0001, 4000, 1}, {-1.0, 6000, 6000}};
    for (const auto& c : cases) {
        lobbySetTimeScale(c.scale);
        EXPECT_EQ(lobbyLimitMs(c.ms), c.limit) << c.scale;
    }
    lobbySetTimeScale(0.5);
    EXPECT_DOUBLE_EQ(lobbyLimitSeconds(6.0), 3.0);
    lobbySetTimeScale(1.0);
}

}  // namespace

namespace {

// The clock the networking layer reads, moved by the test.
std::atomic<std::uint64_t> watchedClock{1000};
std::uint64_t watchedClockNow()
{
    return watchedClock.load();
}

// The device tokens file as a player or a damaged disk may leave it: the
// lines that are entries are read, the rest left out and counted, never read
// as a token.
TEST(DeviceTokens, DamagedLinesAreLeftOutAndTheRestRead)
{
    const std::string token(64, 'a'), other(64, '0');
    struct Case {
        const char* what;
        std::string text;
        std::size_t entries;
        std::size_t damaged;
    };
    const Case cases[] = {
        {"two entries", "h:1\tann\t" + token + "\nh:1\tBen Hur\t" + other + "\n", 2, 0},
        {"lines ending in CR LF, no last line break", "h:1\tann\t" + token + "\r\nh:2\tann\t" + other, 2, 0},
        {"a token too short", "h:1\tann\t" + token.substr(1) + "\n", 0, 1},
        {"upper-case digits", "h:1\tann\t" + std::string(64, 'A') + "\n", 0, 1},
        {"a name missing", "h:1\t\t" + token + "\n", 0, 1},
        {"a field too many", "h:1\tann\tx\t" + token + "\n", 0, 1},
        {"no tabs at all, and blank lines", "nothing here\n\n\n", 0, 1},
        {"a damaged line among good ones", "h:1\tann\t" + token + "\n\x01\x02\n" + "h:1\tcy\t" + other + "\n", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t damaged = 99;
        const std::vector<DeviceTokenEntry> entries = DeviceTokens_Parse(c.text.data(), c.text.size(), &damaged);
        EXPECT_EQ(entries.size(), c.entries);
        EXPECT_EQ(damaged, c.damaged);
        for (const DeviceTokenEntry& entry : entries)
            EXPECT_EQ(entry.token.size(), deviceTokenSize);
    }
}

}  // namespace

// Time the main thread spent waiting while the watch went on counts; time
// the whole game stood still (the watch could not pass) does not.
TEST(LobbyStandStill, AWaitOfTheMainThreadCountsAndAStandStillOfTheGameDoesNot)
{
    net::Time::SetClockFunction(watchedClockNow);
    net::Time::ResetClock();
    StandStillWatch watch;
    EXPECT_TRUE(watch.StoodStillSince(0, 10)) << "no watch: every gap is taken for a stand-still";
    watch.Start();
    const auto passes = [](int n) {
        for (int i = 0; i < n; ++i) {
            watchedClock += 100;
            std::this_thread::sleep_for(std::chrono::milliseconds(110));
        }
    };
    // The main thread waits 2 s while the watch passes as ever.
    const std::uint64_t before = net::Time::GetTime();
    passes(20);
    EXPECT_FALSE(watch.StoodStillSince(before, net::Time::GetTime()));
    // The clock jumps 30 s between two passes: the game stood still, and
    // says so at once, before the watch has passed again, and after.
    const std::uint64_t stopped = net::Time::GetTime();
    watchedClock += 30000;
    EXPECT_TRUE(watch.StoodStillSince(stopped, net::Time::GetTime()));
    passes(3);
    EXPECT_TRUE(watch.StoodStillSince(stopped, net::Time::GetTime()));
    // A later wait is a wait again.
    const std::uint64_t later = net::Time::GetTime();
    passes(12);
    EXPECT_FALSE(watch.StoodStillSince(later, net::Time::GetTime()));
    watch.Stop();
    net::Time::SetClockFunction(nullptr);
    net::Time::ResetClock();
}
