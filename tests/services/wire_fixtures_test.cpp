// The bytes of every request and answer the game uses, written by hand from
// the protocol tables: the method id, then the parameters (or, answered, the
// method id with bit 15 set, then the values). Each fixture is checked on the
// client side (what the stub writes, what the decoder reads) and on the
// server side (what zept-backend answers to those very bytes).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backend/server.h"
#include "net/crypto/checksum.h"
#include "net/objdup/protocol/request_broker.h"
#include "net/runtime/buffer.h"
#include "net/runtime/core.h"
#include "net/services/accounts/account_management.h"
#include "net/services/clients/authentication_client.h"
#include "net/services/common/codes.h"
#include "net/services/competition/competition_client.h"
#include "net/services/connectivity/connectivity_tester.h"
#include "net/services/gatherings/competition_gatherings.h"
#include "net/services/matchmaking/match_making_client.h"
#include "net/services/notifications/notification_events.h"
#include "net/services/tickets/kerberos.h"
#include "net/services/tickets/key_derivation.h"
#include "net/services/tickets/challenge_proof.h"
#include "net/services/tickets/login_proof.h"
#include "net/services/tickets/public_seal.h"
#include "net_test_support.h"
#include "player.h"

namespace servicestest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Digits are paired across blanks, so a fixture may be grouped freely: "e8 03" and "e803" give the
// same two bytes. The text must hold only blanks and an even number of hex digits; a lone last
// digit is dropped, and other characters are not checked for.
Bytes hex(const std::string& text)
{
    Bytes bytes;
    // Holds the first digit of a pair, or -1 when the next digit starts a new byte; 0 would not
    // do, as it is a digit's value too. For "e8" it becomes 14, and then 14 * 16 + 8 = 232 is
    // stored.
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return bytes;
}

// A text on the wire: u16 count of the characters and the zero, both.
std::string str(const std::string& text)
{
    // The result is hex text, not bytes, so that it can be joined with the rest of a fixture
    // before hex() reads it. "TF" gives 0300, then 5446, then 00: two characters and the zero
    // count 3, low byte first. An empty text gives 010000.
    std::string out;
    char part[8];
    std::uint16_t count = static_cast<std::uint16_t>(text.size() + 1);
    std::snprintf(part, sizeof part, "%02x%02x", count & 0xFF, count >> 8);
    out += part;
    // Unsigned, because a negative char would be widened with ones and print more than two digits.
    for (unsigned char c : text) {
        std::snprintf(part, sizeof part, "%02x", c);
        out += part;
    }
    return out + "00";
}

// Copies from the read position to the end without moving that position. What was read before is
// therefore left out, and a message whose start is wanted again needs RewindExtraction first.
Bytes rest(net::Message& message)
{
    const net::Buffer* buffer = message.GetBuffer();
    std::uint32_t at = message.GetReadPosition();
    return Bytes(buffer->GetContentPtr() + at, buffer->GetContentPtr() + buffer->GetContentSize());
}

// The new message carries one reference, which the caller gives back with ReleaseRef. Reading is
// set to the first byte, where a dispatcher expects the method id.
net::Message* messageOf(const Bytes& bytes)
{
    auto* message = new net::Message;
    message->AppendBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    message->RewindExtraction();
    return message;
}

// The server half of a local broker: keeps the request's bytes after the
// call id and answers with the fixture's.
class Capture : public net::ServerProtocol {
public:
    explicit Capture(std::uint8_t id) { SetProtocolID(id); }
    void DispatchCall(net::Message& request, net::Message& result, bool& wanted, net::EndPoint*) override
    {
        m_request = rest(request);
        result.AppendBytes(m_answer.data(), static_cast<std::uint32_t>(m_answer.size()));
        wanted = true;
    }
    // Run fills m_answer before the call and compares m_request after it; a new row overwrites
    // both.
    Bytes m_request;
    Bytes m_answer;
};

// The bytes of a gathering record as the server sends it: id 7, owner 1000,
// taking part, 2 and 2 players, policy 1 and 0, flags 0, state 0, "TF".
const char* const kGatheringBase = "07000000 e8030000 01000000 0200 0200 01000000 00000000 00000000 00000000 0300544600";
const char* const kURL = "prudp:/address=10.0.0.2;port=9103;sid=15;type=2";

// One row of a client test: send starts the call on a stub, request is the hex text the stub must
// write, answer is what the capture gives back, and check looks at the decoded values afterwards.
// With a null check, the call's success is all that is tested of the answer.
struct ClientCase {
    const char* name;
    std::uint8_t protocol;
    std::function<bool(net::ProtocolCallContext*)> send;
    std::string request;
    std::string answer;
    std::function<void()> check;
};

// Joins a client stub and a Capture of the same protocol id through one broker on a single thread,
// so a call goes out, is answered and is decoded before send returns. A test first calls Attach
// for each protocol and then Run for each row. The fixture owns the broker and one reference to
// each registered protocol.
class WireFixtures : public ::testing::Test {
protected:
    WireFixtures() : m_core(nettest::CoreFixture::SingleThread) {}
    // Protocols are unregistered before their reference goes, and the broker goes last, so it does
    // not hold a protocol that may be gone. All this runs while m_core still exists, since members
    // are destroyed after the body.
    ~WireFixtures() override
    {
        for (net::Protocol* protocol : m_protocols) {
            m_broker->UnregisterProtocol(protocol);
            protocol->ReleaseRef();
        }
        m_broker->ReleaseRef();
    }

    // Client and server in this process: the client's stub sends, the capture
    // answers, the client's decoder reads.
    void Attach(net::ServiceProtocol* client)
    {
        // The destructor gives back one reference for each listed protocol. The stub belongs to
        // the test or to its client object, so one is taken here; the new Capture below starts
        // with a reference of its own. The stub thus stays alive until it is unregistered, even
        // when the test's own objects are gone.
        client->AcquireRef();
        client->SetLocal(true);
        ASSERT_TRUE(m_broker->RegisterProtocol(client));
        m_protocols.push_back(client);
        auto* capture = new Capture(client->GetProtocolID());
        ASSERT_TRUE(m_broker->RegisterProtocol(capture));
        m_protocols.push_back(capture);
        m_captures[client->GetProtocolID()] = capture;
    }

    void Run(const ClientCase& c)
    {
        SCOPED_TRACE(c.name);
        // A row for a protocol that was not attached gets a null pointer here, and the next line
        // ends that row.
        Capture* capture = m_captures[c.protocol];
        ASSERT_NE(capture, nullptr);
        // Has to be in place before send, because the capture answers while the call is being
        // made.
        capture->m_answer = hex(c.answer);
        auto* call = new net::ProtocolCallContext;
        EXPECT_TRUE(c.send(call));
        EXPECT_EQ(call->GetState(), net::CallContext::CallSuccess);
        EXPECT_EQ(capture->m_request, hex(c.request));
        call->ReleaseRef();
        if (c.check)
            c.check();
    }

    // Declared first, so the core exists before the initialiser below creates the broker, and is
    // destroyed after the other members.
    nettest::CoreFixture m_core;
    net::ProtocolRequestBroker* m_broker = new net::ProtocolRequestBroker;
    std::vector<net::Protocol*> m_protocols;
    std::map<std::uint8_t, Capture*> m_captures;
};

// Checks the stubs of protocols 21, 50 and 26 in both directions. The rows run in order over
// shared variables, so a result left by one row is still there when a later one begins.
TEST_F(WireFixtures, MatchMakingAndCompetitionStubsWriteAndReadTheTables)
{
    net::MatchMakingClient client;
    net::CompetitionClient competition(&client);
    Attach(client.GetProtocol());
    Attach(client.GetExtProtocol());
    Attach(competition.GetProtocol());

    net::Gathering gathering;
    // These reach the wire as 0200 0200. The whole record is announced as 25000000, which is 0x25
    // = 37 bytes: three u32 (12), these two u16 (4), four u32 (16) and the text "TF" with its
    // count and zero (5).
    gathering.m_uiMinParticipants = gathering.m_uiMaxParticipants = 2;
    gathering.SetDescription(net::String("TF"));
    // Used by two rows: 21/13 leaves 1000 and 1001 here and 50/2 then expects 1000 alone, so a
    // decoder that added to the list instead of replacing it would fail.
    std::vector<std::uint32_t> pids;
    std::uint32_t state = 0;
    net::TypedRecordList found;
    std::vector<net::StatsRecord> stats;
    net::ResultRange fromEnd;
    // Goes out as ffffffff in the 21/25 row; the size keeps its default, which the same row
    // expects as 1e000000, or 30.
    fromEnd.offset = -1;
    // Sent as a count and then each value, low byte first: ten values give 0a000000, and
    // 0x3ed70a3d goes out as 3d0ad73e.
    std::vector<std::uint32_t> values = {1, 0, 0, 0x3ed70a3d, 0x4093851f, 0, 0x43a0c000, 0, 0, 0};
    // A row's name gives the protocol and the method number. Method 25 opens the request with
    // 19000000 and the answer with 19800000, that is 0x19 and 0x8019 with the low byte first.
    const ClientCase cases[] = {
        {"21/1 register", 21, [&](auto* c) { return client.CallRegisterGathering(c, &gathering); },
         "01000000" + str("Gathering") +
             "25000000 00000000 00000000 00000000 0200 0200 01000000 00000000 00000000 00000000 0300544600",
         "01800000 07000000", [&] { EXPECT_EQ(gathering.m_idMyself, 7u); }},
        {"21/2 unregister", 21, [&](auto* c) { return client.CallUnregisterGathering(c, 7); }, "02000000 07000000",
         "02800000 01", nullptr},
        {"21/11 take part", 21, [&](auto* c) { return client.CallParticipate(c, 7, "2"); },
         "0b000000 07000000 0200 3200", "0b800000 01", nullptr},
        {"21/12 end", 21, [&](auto* c) { return client.CallEndParticipation(c, 7, ""); }, "0c000000 07000000 0100 00",
         "0c800000 01", nullptr},
        {"21/13 participants", 21, [&](auto* c) { return client.CallParticipants(c, 7, &pids, 1); },
         "0d000000 07000000", "0d800000 02000000 e8030000 e9030000",
         [&] { EXPECT_EQ(pids, (std::vector<std::uint32_t>{1000, 1001})); }},
        {"50/2 participants", 50, [&](auto* c) { return client.CallParticipants(c, 7, &pids, 0); },
         "02000000 07000000 00", "02800000 01000000 e8030000",
         [&] { EXPECT_EQ(pids, (std::vector<std::uint32_t>{1000})); }},
        {"21/25 query", 21,
         [&](auto* c) { return client.CallFindGatherings(c, "WHERE type='Ranking'", fromEnd, &found); },
         "19000000" + str("WHERE type='Ranking'") + "ffffffff 1e000000",
         "19800000 01000000" + str("Gathering") + "25000000" + kGatheringBase,
         [&] {
             // The record arrives with its type name and is rebuilt as an object behind a base
             // pointer, hence the cast. These assertions leave only this lambda: a missing record
             // is not read, and the test goes on with the next row.
             ASSERT_EQ(found.Size(), 1u);
             auto* g = dynamic_cast<net::Gathering*>(found.At(0));
             ASSERT_NE(g, nullptr);
             EXPECT_EQ(g->m_idMyself, 7u);
             EXPECT_EQ(g->m_pidOwner, 1000u);
             EXPECT_STREQ(g->m_strDescription.CStr(), "TF");
         }},
        {"21/26 launch", 21, [&](auto* c) { return client.CallLaunchSession(c, 7, ""); }, "1a000000 07000000 0100 00",
         "1a800000 01", nullptr},
        {"21/29 state", 21, [&](auto* c) { return client.CallGatheringState(c, 7, &state); }, "1d000000 07000000",
         "1d800000 01 02000000", [&] { EXPECT_EQ(state, 2u); }},
        {"21/30 set state", 21, [&](auto* c) { return client.CallSetGatheringState(c, 7, 2); },
         "1e000000 07000000 02000000", "1e800000 01", nullptr},
        {"21/31 report", 21, [&](auto* c) { return client.CallReportStats(c, 7, {{1000, 1, values}}); },
         "1f000000 07000000 01000000 e8030000 01000000 0a000000 01000000 00000000 00000000 3d0ad73e 1f859340 "
         "00000000 00c0a043 00000000 00000000 00000000",
         "1f800000 01", nullptr},
        {"21/32 player statistics", 21, [&](auto* c) { return client.CallRankingStats(c, 9, {1000}, &stats); },
         "20000000 09000000 01000000 e8030000 00000000",
         "20800000 01 01000000 e8030000 01000000 02000000 05000000 06000000",
         [&] {
             // After the leading 01 the answer holds one record: pid 1000, a 1, a count of 2 and
             // the values 5 and 6.
             ASSERT_EQ(stats.size(), 1u);
             EXPECT_EQ(stats[0].pid, 1000u);
             EXPECT_EQ(stats[0].values, (std::vector<std::uint32_t>{5, 6}));
         }},
        {"50/1 end", 50, [&](auto* c) { return client.CallLeave(c, 7, ""); },
         "01000000 07000000 0100 00", "01800000 01", nullptr},
        {"26/1 take part in a ranking", 26, [&](auto* c) { return competition.CallJoinRanking(c, 9); },
         "01000000 09000000", "01800000 01", nullptr},
        {"26/2 link", 26, [&](auto* c) { return competition.CallRankGathering(c, 9, 7); }, "02000000 09000000 07000000",
         "02800000 01", nullptr},
    };
    // An assertion that fails inside Run leaves only Run, so the later rows are still tried; the
    // trace set there names the row that failed.
    for (const ClientCase& c : cases)
        Run(c);
}

// Does the same for protocols 10, 11, 25, 102 and 3. Refusals are covered too: they travel as a
// code inside an answered call, so such a row still ends in CallSuccess and its code has to be
// checked separately.
TEST_F(WireFixtures, LoginAccountAndLeaderboardStubsWriteAndReadTheTables)
{
    auto* authentication = new net::AuthenticationProtocol;
    auto* secure = new net::SecureConnectionProtocol;
    auto* accounts = new net::AccountManagementProtocol;
    auto* board = new LeaderboardProtocol;
    auto* relay = new net::NATRelayClientProtocol;
    for (net::ServiceProtocol* protocol :
         std::initializer_list<net::ServiceProtocol*>{authentication, secure, accounts, board, relay}) {
        Attach(protocol);
        // Attach took its own reference, so the one from new is given back at once and the fixture
        // alone keeps the protocol.
        protocol->ReleaseRef();
    }
    net::Result outcome;
    // The 10/1 row leaves pid 100 here and 3 bytes in the ticket; 10/2 then expects 0 for both, so
    // a refused login must overwrite what an earlier one left.
    std::uint32_t pid = 0, cid = 0, value = 0;
    net::Buffer ticket(64);
    net::ConnectionData data;
    net::String text;
    net::StationURL url(nullptr);
    net::StationURLList urls;
    bool found = false;
    std::vector<net::IdTwoTextRecord> names;
    std::vector<net::StatsRecord> stats;
    // With its zero the text counts 33, so str(key) begins with 2100, while the 20000000 behind it
    // is the plain 32 passed to the call.
    std::string key(32, 'a');
    auto* proof = new net::ChallengeProof(net::LoginProof::kTypeName, hex("000102030405060708090a0b0c0d0e0f"));
    const ClientCase cases[] = {
        {"10/1 login", 10,
         [&](auto* c) {
             return authentication->CallLogin(c, "guest", {}, &outcome, &pid, &ticket, &data, &text);
         },
         "01000000 0600 677565737400",
         "01800000 01000100 64000000 03000000 aabbcc" + str("") + "01000000" + str(kURL) + str("") + str(""),
         [&] {
             // The answer reads: code 00010001, pid 100, a ticket of 3 bytes (aabbcc), an empty
             // secure URL, a list of one URL and two empty texts. The checks below follow that
             // order.
             EXPECT_EQ(outcome.GetReturnCode(), 0x00010001u);
             EXPECT_EQ(pid, 100u);
             EXPECT_EQ(ticket.GetContentSize(), 3u);
             EXPECT_STREQ(data.secureURL.GetText(), "");
             ASSERT_EQ(data.urls.size(), 1u);
             EXPECT_STREQ(data.urls.front().GetText(), kURL);
         }},
        {"10/2 login with the key's proof, a wrong one", 10,
         [&](auto* c) {
             return authentication->CallLogin(c, "ann", net::DataHolder(proof), &outcome, &pid, &ticket, &data, &text);
         },
         "02000000 0400 616e6e00" + str("LoginProof") + "10000000 000102030405060708090a0b0c0d0e0f",
         "02800000 65000380 00000000 00000000" + str("") + "00000000" + str("") + str(""),
         [&] {
             // 65000380, low byte first, is 0x80030065; its top bit marks a failure.
             EXPECT_EQ(outcome.GetReturnCode(), 0x80030065u);
             EXPECT_EQ(pid, 0u);
             EXPECT_EQ(ticket.GetContentSize(), 0u);
         }},
        {"10/3 ticket", 10, [&](auto* c) { return authentication->CallRequestTicket(c, 1000, 2, &outcome, &ticket); },
         "03000000 e8030000 02000000", "03800000 65000380 00000000", nullptr},
        {"10/4 name look-up", 10, [&](auto* c) { return authentication->CallLookUpName(c, "ann", &value); },
         "04000000 0400 616e6e00", "04800000 e8030000", [&] { EXPECT_EQ(value, 1000u); }},
        {"11/1 register", 11,
         [&](auto* c) {
             return secure->CallRegister(c, {net::StationURL(kURL)}, {}, &outcome, &cid, &url);
         },
         "01000000 01000000" + str(kURL), "01800000 01000100 03000000" + str(kURL),
         [&] {
             EXPECT_EQ(cid, 3u);
             EXPECT_STREQ(url.GetText(), kURL);
         }},
        {"11/3 a player's URLs", 11,
         [&](auto* c) { return secure->CallURLs(c, 3, 0, 1000, &found, &urls); }, "03000000 00000000 e8030000",
         "03800000 01 01000000" + str(kURL),
         [&] {
             // The leading 01 byte becomes found, and the 01000000 after it is the number of URLs.
             EXPECT_TRUE(found);
             ASSERT_EQ(urls.size(), 1u);
         }},
        {"25/1 create", 25,
         [&](auto* c) { return accounts->CallCreateAccount(c, "ann", key.c_str(), 32, "a@b", &outcome); },
         "01000000 0400 616e6e00" + str(key) + "20000000 0400 61406200", "01800000 66000380",
         [&] { EXPECT_EQ(outcome.GetReturnCode(), 0x80030066u); }},
        {"25/6 account text", 25, [&](auto* c) { return accounts->CallLookUpAccount(c, 1000, &text); },
         "06000000 e8030000", "06800000 0400 616e6e00", [&] { EXPECT_STREQ(text.CStr(), "ann"); }},
        {"102/2 leaderboard", 102, [&](auto* c) { return board->Fetch(c, 9, &names, &stats); },
         "02000000 09000000 0100 00",
         "02800000 01000000 e8030000 0400 616e6e00 0100 00 01000000 e8030000 01000000 0a000000 01000000 00000000 "
         "00000000 3d0ad73e 1f859340 1f859340 00c0a043 00000000 00000000 fc030000",
         [&] {
             // The names are read first: pid 1000, "ann" and an empty text. The statistics follow
             // with ten values, of which index 9 is the last: fc030000 is 0x3FC = 1020.
             ASSERT_EQ(names.size(), 1u);
             EXPECT_STREQ(names[0].first.CStr(), "ann");
             ASSERT_EQ(stats.size(), 1u);
             EXPECT_EQ(stats[0].values[9], 1020u);
         }},
        {"3/1 relay", 3,
         [&](auto* c) { return relay->Call(c, 1, [](net::Message& m) { return m.AppendU32(0); }); },
         "01000000 00000000", "01800000", nullptr},
    };
    for (const ClientCase& c : cases)
        Run(c);
    // Kept until after the loop, because the 10/2 row wraps the proof only when its send runs.
    proof->ReleaseRef();
}

// Feeds one pushed request straight into the manager, with no broker and a null end point, and
// looks both at what the handler recorded and at what goes back.
TEST_F(WireFixtures, TheStationDecodesAnEventTheBackEndPushes)
{
    auto* manager = new net::NotificationEventManager;
    RecordingHandler handler;
    ASSERT_TRUE(manager->RegisterHandler(&handler));
    // The same handler is refused a second time; were it entered twice, the event would be
    // recorded twice and the count of 1 below would fail.
    EXPECT_FALSE(manager->RegisterHandler(&handler));
    // Player 1001 joined gathering 5 with car selection "2": code 3001.
    net::Message* request = messageOf(hex("01000000 e9030000 b90b0000 05000000 e9030000 0200 3200"));
    auto* result = new net::Message;
    // Starts false, so the true expected below must come from the manager.
    bool wanted = false;
    manager->DispatchCall(*request, *result, wanted, nullptr);
    EXPECT_TRUE(wanted);
    // The answer to an event carries no values, just the method id with bit 15 set.
    EXPECT_EQ(rest(*result), hex("01800000"));
    std::vector<EventRecord> events = handler.Events();
    ASSERT_EQ(events.size(), 1u);
    // The code's bytes b90b0000 are 0x0BB9 = 3001, which is 3 * 1000 + 1: type 3 and subtype 1.
    EXPECT_EQ(events[0].type, 3u);
    EXPECT_EQ(events[0].subtype, 1u);
    EXPECT_EQ(events[0].first, 5u);
    EXPECT_EQ(events[0].second, 1001u);
    EXPECT_EQ(events[0].text, "2");
    request->ReleaseRef();
    result->ReleaseRef();
    // The manager was given the handler's address, so its reference goes before the handler leaves
    // the scope.
    manager->ReleaseRef();
}

// The server's half: the same requests into zept-backend's protocols.
class ServerFixtures : public ::testing::Test {
protected:
    // Sets up a server inside the process with two accounts and two sessions that look logged in,
    // so that a row can send its request without a handshake. m_login is left as constructed and
    // stands for a connection before its login.
    ServerFixtures() : m_core(nettest::CoreFixture::SingleThread)
    {
        backend::ServerOptions options;
        // Kept in memory: each test starts with no accounts, and the first two get the ids 1000
        // and 1001, which the fixtures spell e8030000 and e9030000.
        options.database = ":memory:";
        // Each request takes ten seconds on this clock: races have their time.
        options.clock = [] { return s_now += 10000; };
        // The fixtures try wrong logins one after the other; the guess rule
        // has tests of its own.
        options.guessDelayMs = options.guessDelayMaxMs = 1;
        EXPECT_TRUE(m_server.Open(options, nullptr));
        net::Key key;
        // ann, ben and, in one test, cat share this key; the login test uses it as ann's account
        // key.
        net::MD5KeyDerivation::DeriveKeyFromStringDefault(nullptr, "pw", &key);
        m_annKey.assign(key.GetData(), key.GetData() + key.GetLength());
        // Accounts of a month: a race against one less than a day old moves
        // no rating.
        const std::int64_t now = s_now;
        // 30 days are 2,592,000,000 ms, more than a 32-bit int holds, hence the LL. The clock is
        // put back once both accounts exist.
        s_now -= 30LL * 24 * 3600 * 1000;
        EXPECT_EQ(m_server.GetStore().CreateAccount("ann", m_annKey, "", 32), 1000u);
        EXPECT_EQ(m_server.GetStore().CreateAccount("ben", m_annKey, "", 32), 1001u);
        s_now = now;
        m_ann.secure = m_ann.proven = true;
        m_ann.pid = 1000;
        m_ben.secure = m_ben.proven = true;
        m_ben.pid = 1001;
    }

    // The answer's bytes (method id first), or the failure code as text.
    std::string Answer(std::uint8_t protocol, const std::string& request, backend::Session* session)
    {
        net::Message* in = messageOf(hex(request));
        auto* out = new net::Message;
        // The request goes straight into the server, without a network; the session says who asks,
        // and null stands for a request with no login behind it.
        std::uint32_t code = m_server.HandleRequest(protocol, *in, *out, session);
        std::string answer;
        // The top bit marks a failure: code 80010006 gives "failure80010006", and whatever the
        // server wrote to out is not looked at.
        if (code & 0x80000000u) {
            char text[32];
            std::snprintf(text, sizeof text, "failure%08x", code);
            answer = text;
        } else {
            // Back to the first byte, because rest() copies from the read position on.
            out->RewindExtraction();
            for (std::uint8_t b : rest(*out)) {
                char part[4];
                std::snprintf(part, sizeof part, "%02x", b);
                answer += part;
            }
        }
        in->ReleaseRef();
        out->ReleaseRef();
        return answer;
    }

    // Brings a fixture to the form of Answer's result, without blanks and in lower case: "failure
    // 80010006" becomes "failure80010006".
    static std::string Plain(const std::string& text)
    {
        std::string out;
        for (char c : text)
            if (!std::isspace(static_cast<unsigned char>(c)))
                out += static_cast<char>(std::tolower(c));
        return out;
    }

    // Each read of the server's clock adds 10000 ms, so a request that reads it twice sees two
    // different times. Being static, the value runs on from one test to the next in the same
    // process.
    static inline std::int64_t s_now = 1765700000000;
    nettest::CoreFixture m_core;
    backend::BackEndServer m_server;
    std::vector<std::uint8_t> m_annKey;
    backend::Session m_ann;
    backend::Session m_ben;
    backend::Session m_login;
};

// Tells one story to one server: ann registers gathering 4, ben joins, ann sets its state, ben
// leaves and ann removes it. Rows rely on those before them, so moving one can change the answers
// of others. Refusals stand where the state makes them due: ben's 50/2 fails because he has just
// left, and the last 21/29 because the gathering is gone.
TEST_F(ServerFixtures, TheServerAnswersTheMatchMakingTables)
{
    struct Case {
        const char* name;
        std::uint8_t protocol;
        backend::Session* session;
        std::string request;
        std::string answer;
    };
    // The sender leaves the first three numbers 0. The query row shows what the server put there:
    // the id 04000000, the owner e8030000 (1000) and 01000000. Near the end it also shows the
    // state 02000000 that 21/30 had set.
    const std::string base = "00000000 00000000 00000000 0200 0200 01000000 00000000 00000000 00000000 0300544600";
    const Case cases[] = {
        {"21/1 register", 21, &m_ann, "01000000" + str("Gathering") + "25000000" + base, "01800000 04000000"},
        {"21/11 the host takes part", 21, &m_ann, "0b000000 04000000 0100 00", "0b800000 01"},
        {"21/11 a player takes part", 21, &m_ben, "0b000000 04000000 0200 3200", "0b800000 01"},
        {"21/13 participants, host first", 21, &m_ben, "0d000000 04000000", "0d800000 02000000 e8030000 e9030000"},
        {"21/29 state", 21, &m_ben, "1d000000 04000000", "1d800000 01 00000000"},
        {"21/30 by a player", 21, &m_ben, "1e000000 04000000 02000000", "failure 80010006"},
        {"21/30 by the host", 21, &m_ann, "1e000000 04000000 02000000", "1e800000 01"},
        {"21/29 running", 21, &m_ben, "1d000000 04000000", "1d800000 01 02000000"},
        {"21/25 query", 21, &m_ben, "19000000" + str("WHERE description='TF' AND type='Gathering'") + "00000000 1e000000",
         "19800000 01000000" + str("Gathering") +
             "25000000 04000000 e8030000 01000000 0200 0200 01000000 00000000 00000000 02000000 0300544600"},
        {"50/1 end", 50, &m_ben, "01000000 04000000 0100 00", "01800000 01"},
        {"50/2 participants", 50, &m_ann, "02000000 04000000 00", "02800000 01000000 e8030000"},
        {"50/2 by one who left", 50, &m_ben, "02000000 04000000 00", "failure 80010006"},
        {"21/26 launch by the host", 21, &m_ann, "1a000000 04000000 0100 00", "1a800000 01"},
        {"26/1 on a match", 26, &m_ben, "01000000 04000000", "failure 8001000a"},
        {"21/2 by a player", 21, &m_ben, "02000000 04000000", "failure 80010006"},
        {"21/2 by the host", 21, &m_ann, "02000000 04000000", "02800000 01"},
        {"21/29 gone", 21, &m_ben, "1d000000 04000000", "failure 8001000a"},
        {"21/13 without a login", 21, nullptr, "0d000000 04000000", "failure 80030002"},
        {"21/40 not a method", 21, &m_ann, "28000000", "failure 80010002"},
    };
    // EXPECT goes on after a failure, and one wrong row can upset those that build on it, so start
    // with the first name reported.
    for (const Case& c : cases)
        EXPECT_EQ(Answer(c.protocol, c.request, c.session), Plain(c.answer)) << c.name;
}

// Runs the account rows first and then one race from registration to leaderboard. Ranking 1 is
// there from the start and the match becomes gathering 4; the rows link the two, both players
// join, ann launches, and the statistics are asked for before and after the second report.
TEST_F(ServerFixtures, TheServerAnswersTheAccountAndLeaderboardTables)
{
    struct Case {
        const char* name;
        std::uint8_t protocol;
        backend::Session* session;
        std::string request;
        std::string answer;
    };
    // Announced as 37000000, which is 0x37 = 55 bytes: the 37 of a plain gathering, 14 for the
    // text "RacingStats" with its count and zero, and one more u32. The server refuses the record,
    // so a player cannot register a ranking.
    const std::string ranking = "01000000" + str("Ranking") +
                                "37000000 00000000 00000000 00000000 0000 0000 02000000 20000000 01000000 00000000 "
                                "0300544600" + str("RacingStats") + "00000000";
    const std::string match = "01000000" + str("Gathering") + "25000000 00000000 00000000 00000000 0200 0200 "
                              "01000000 00000000 00000000 00000000 0300544600";
    // One racer's line in a report: the pid, a 1, the count 0a000000 and ten values. It begins
    // with 1 and 0 where the line below has 0 and 1, so the two describe opposite sides of one
    // race.
    const std::string won = "e8030000 01000000 0a000000 01000000 00000000 00000000 3d0ad73e 1f859340 00000000 "
                            "00c0a043 00000000 00000000 00000000";
    // ann sends won before lost and ben lost before won, and the reports still agree, so the order
    // of the lines does not count. On the leaderboard the sixth value then repeats the fifth, and
    // the tenth is fc030000 (1020) for ann and d4030000 (980) for ben, 20 to either side of 1000.
    const std::string lost = "e9030000 01000000 0a000000 00000000 01000000 00000000 0000003f cdcc9c40 00000000 "
                             "00009643 00000000 00000000 00000000";
    // A login on the authentication connection, and a third player.
    backend::Session loggedIn;
    // Only the pid is set, which is enough for the name look-up; m_login, which has none, is
    // refused the same request.
    loggedIn.pid = 1001;
    ASSERT_EQ(m_server.GetStore().CreateAccount("cat", m_annKey, "", 32), 1002u);
    // Has a full session but does not join gathering 4, so the report sent with it gets 80010006.
    backend::Session cat;
    cat.secure = cat.proven = true;
    cat.pid = 1002;
    // A new account's key as the game sends it: sealed to the server's key.
    std::string sealedKey;
    // The seal's bytes become hex text here, and str() later encodes the letters of that text once
    // more: a byte 0xAB becomes "ab" and stands in the request as 6162.
    for (std::uint8_t b : net::PublicSeal::Seal(m_server.GetSealPublicKey(), m_annKey)) {
        char part[3];
        std::snprintf(part, sizeof part, "%02x", b);
        sealedKey += part;
    }
    // The taken name is sent as 414e4e, "ANN", while the account is "ann": a change of case does
    // not make a new name. "emm" is refused twice, for a text that is no key and for a key that is
    // not sealed, and then accepted, which shows that the refused tries left no account behind.
    const Case cases[] = {
        {"10/4 a player", 10, &loggedIn, "04000000 0400 616e6e00", "04800000 e8030000"},
        {"10/4 nobody", 10, &loggedIn, "04000000 0400 78787800", "04800000 00000000"},
        {"10/4 without a login", 10, &m_login, "04000000 0400 616e6e00", "failure 80030002"},
        {"25/6", 25, &m_ann, "06000000 e9030000", "06800000 0400 62656e00"},
        {"25/1 a name taken", 25, &m_ann, "01000000 0400 414e4e00" + str(std::string(32, 'a')) + "20000000 0100 00",
         "01800000 66000380"},
        {"25/1 a bad key text", 25, &m_ann, "01000000 0400 656d6d00" + str("xyz") + "20000000 0100 00",
         "01800000 0a000180"},
        {"25/1 a bare key", 25, &m_ann,
         "01000000 0400 656d6d00" + str(std::string(32, 'b')) + "20000000 0100 00", "01800000 0a000180"},
        {"25/1 a new account", 25, &m_ann, "01000000 0400 656d6d00" + str(sealedKey) + "20000000 0100 00",
         "01800000 01000100"},
        {"21/1 a ranking", 21, &m_ann, ranking, "failure 80010006"},
        {"21/1 a match", 21, &m_ann, match, "01800000 04000000"},
        {"26/2 link", 26, &m_ann, "02000000 01000000 04000000", "02800000 01"},
        {"26/2 link by another", 26, &m_ben, "02000000 01000000 04000000", "failure 80010006"},
        {"21/11 the host takes part", 21, &m_ann, "0b000000 04000000 0100 00", "0b800000 01"},
        {"21/11 a player takes part", 21, &m_ben, "0b000000 04000000 0200 3200", "0b800000 01"},
        {"21/26 launch", 21, &m_ann, "1a000000 04000000 0100 00", "1a800000 01"},
        {"21/31 one racer only", 21, &m_ann, "1f000000 04000000 01000000" + won, "failure 8001000a"},
        // A report's answer: true, then what became of it (0 kept until the
        // other's, 1 recorded); the leaderboard's 11th value is the disputes.
        {"21/31 report", 21, &m_ann, "1f000000 04000000 02000000" + won + lost, "1f800000 01 00000000"},
        {"21/31 by a stranger", 21, &cat, "1f000000 04000000 02000000" + won + lost, "failure 80010006"},
        {"21/32 not yet booked", 21, &m_ben, "20000000 01000000 01000000 e8030000 00000000", "20800000 01 00000000"},
        {"21/31 the other agrees", 21, &m_ben, "1f000000 04000000 02000000" + lost + won, "1f800000 01 01000000"},
        {"21/32 statistics", 21, &m_ben, "20000000 01000000 01000000 e8030000 00000000",
         "20800000 01 01000000 e8030000 01000000 0a000000 01000000 00000000 00000000 3d0ad73e 1f859340 1f859340 "
         "00c0a043 00000000 00000000 fc030000"},
        {"102/2 leaderboard", 102, &m_ben, "02000000 01000000 0100 00",
         "02800000 02000000 e8030000 0400 616e6e00 0100 00 e9030000 0400 62656e00 0100 00 02000000 e8030000 01000000 "
         "0b000000 01000000 00000000 00000000 3d0ad73e 1f859340 1f859340 00c0a043 00000000 00000000 fc030000 00000000 "
         "e9030000 01000000 0b000000 00000000 01000000 00000000 0000003f cdcc9c40 cdcc9c40 00009643 00000000 00000000 "
         "d4030000 00000000"},
        {"102/2 on a match", 102, &m_ben, "02000000 04000000 0100 00", "failure 8001000a"},
        {"3/1 relay", 3, &m_ann, "01000000 00000000", "01800000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Answer(c.protocol, c.request, c.session), Plain(c.answer)) << c.name;
}

// A login proves the account key with its connection's challenge, once, and
// the proof comes sealed to the server's key: only then does the answer
// carry a ticket (and a pid) at all, sealed with the user key and the
// login's secret together, never with the user key alone.
TEST_F(ServerFixtures, OnlyALoginThatProvesTheKeyGetsATicketThatOpensWithIt)
{
    const Bytes challenge = hex("000102030405060708090a0b0c0d0e0f");
    const net::Key account(m_annKey.data(), 16);
    net::LoginProofContents right;
    ASSERT_TRUE(net::LoginProof::Make(account, challenge, {}, &right));
    net::LoginProofContents wrong = right;
    // Differs from right in the proof alone, made with a key of sixteen bytes of 9, so a refusal
    // of this one comes from the proof and not from the seal.
    wrong.proof = net::ChallengeProof::Make(net::Key(Bytes(16, 9).data(), 16), challenge);
    // A valid public key, but not the server's, so the server cannot open what is sealed to it.
    const Bytes elsewhere = net::PublicSeal::PublicKeyOf(Bytes(32, 7));
    auto hexOf = [](const Bytes& bytes) {
        std::string text;
        for (std::uint8_t b : bytes) {
            char part[3];
            std::snprintf(part, sizeof part, "%02x", b);
            text += part;
        }
        return text;
    };
    // 10/2 for a name with a record of the type and bytes.
    auto login = [&](const char* name, const char* type, const Bytes& bytes) {
        const std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
        // The length goes out as one byte and three zeros, which holds for records under 256
        // bytes: the 80 sealed bytes give 50000000.
        return "02000000" + str(name) + str(type) + hexOf(Bytes{static_cast<std::uint8_t>(size), 0, 0, 0}) +
               hexOf(bytes);
    };
    const Bytes sealed = net::LoginProof::Seal(m_server.GetSealPublicKey(), right);
    ASSERT_EQ(sealed.size(), 80u);
    // The part of an answer that follows the code when nobody was logged in: pid 0, a ticket of 0
    // bytes, an empty URL, a list of 0 URLs and an empty text.
    const std::string nothing = "00000000 00000000" + str("") + "00000000" + str("");
    struct Case {
        const char* name;
        bool challenged;
        std::string request;
        std::string answer;
    };
    const Case cases[] = {
        {"10/1 on a connection without a challenge", false, "01000000 0400 616e6e00", "01800000 65000380" + nothing},
        {"10/2 with the right proof but no challenge", false, login("ann", "LoginProof", sealed),
         "02800000 65000380" + nothing},
        {"10/1 without a proof", true, "01000000 0400 616e6e00", "01800000 65000380" + nothing},
        {"10/2 with the right proof bare, as a listener could test it", true, login("ann", "LoginProof", right.proof),
         "02800000 65000380" + nothing},
        {"10/2 with a wrong proof", true, login("ann", "LoginProof", net::LoginProof::Seal(m_server.GetSealPublicKey(), wrong)),
         "02800000 65000380" + nothing},
        {"10/2 with the right proof sealed to another key", true,
         login("ann", "LoginProof", net::LoginProof::Seal(elsewhere, right)), "02800000 65000380" + nothing},
        {"10/2 with other data", true, login("ann", "Data", sealed), "02800000 65000380" + nothing},
        {"a name of nobody", true, login("zzz", "LoginProof", sealed), "02800000 64000380" + nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each row, so that no challenge or pid is carried over from another.
        backend::Session session;
        if (c.challenged)
            session.loginChallenge = challenge;
        const std::string answer = Answer(10, c.request, &session);
        // Compared only up to the length of the expected text, because that text leaves out the
        // last one in the answer.
        EXPECT_EQ(answer.substr(0, std::min(answer.size(), Plain(c.answer).size())), Plain(c.answer));
        EXPECT_EQ(session.pid, 0u);
        EXPECT_TRUE(session.loginChallenge.empty()) << "a challenge serves one try";
        EXPECT_EQ(Answer(10, "04000000 0400 616e6e00", &session), Plain("failure 80030002"))
            << "no look-up without a login";
        // 24 hex digits are 12 bytes: the method id, the code and the ticket's length of 0. Unlike
        // the look-up above, which fails as a call, this request is answered, and the refusal
        // 0x80030002 stands inside the answer.
        EXPECT_EQ(Answer(10, "03000000 e8030000 02000000", &session).substr(0, 24),
                  Plain("03800000 02000380 00000000"));
    }

    // The same sealed bytes were refused above on a session without a challenge; with it set they
    // log ann in. The first 24 digits of the answer are the method id, the code 00010001 and the
    // pid 1000.
    m_login.loginChallenge = challenge;
    const std::string answer = Answer(10, login("ann", "LoginProof", sealed), &m_login);
    ASSERT_EQ(answer.substr(0, 24), Plain("02800000 01000100 e8030000"));
    EXPECT_EQ(m_login.pid, 1000u);
    // On the same session the look-up now works and gives ben's pid, 1001.
    EXPECT_EQ(Answer(10, "04000000 0400 62656e00", &m_login), Plain("04800000 e9030000"));

    // Sealed with the user key (MD5 65,000 + (1000 mod 1,024) times over
    // "pw") and the secret, which only the sealed proof carried.
    net::Key user;
    // For pid 1000 that makes 65,000 + 1,000 = 66,000 times.
    ASSERT_TRUE(net::MD5KeyDerivation::DeriveKeyFromString(nullptr, 1000, "pw", &user));
    const net::Key answerKey = net::LoginProof::AnswerKey(user, right.secret);
    // Decrypts in place in out, which is cleared first so that one buffer can serve several tries.
    // A write, key or opening that fails gives false, which is what the tries with the wrong key
    // expect.
    auto opened = [](const net::Key& key, const Bytes& bytes, net::Buffer* out) {
        out->Clear();
        net::KerberosAuthentication cipher;
        return out->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0) && cipher.SetKey(key) &&
               cipher.Open(*out);
    };
    // The login's ticket data: the device's token where a ticket would be.
    const Bytes loginBytes = hex(answer.substr(24));
    ASSERT_GE(loginBytes.size(), 4u);
    // Bytes 0 to 3 are the ticket's length, low byte first. Using the first one alone does for a
    // ticket under 256 bytes; the URLs and texts behind the ticket are cut off.
    const Bytes ticketData(loginBytes.begin() + 4, loginBytes.begin() + 4 + loginBytes[0]);
    net::Buffer reply(256);
    EXPECT_FALSE(opened(user, ticketData, &reply)) << "the user key alone opens nothing";
    ASSERT_TRUE(opened(answerKey, ticketData, &reply));
    net::Key unused;
    std::uint32_t target = 0;
    net::Buffer token(64);
    ASSERT_TRUE(net::TicketLayout::ReadTicketReply(reply, &unused, &target, &token));
    EXPECT_EQ(token.GetContentSize(), net::LoginProof::kTokenSize);
    // The refused logins above stored no token, so the one from this login is the only one.
    EXPECT_EQ(m_server.GetStore().CountDeviceTokens(1000), 1u);

    const std::string ticketAnswer = Answer(10, "03000000 e8030000 02000000", &m_login);
    ASSERT_EQ(ticketAnswer.substr(0, 16), Plain("03800000 01000100"));
    // The first 16 digits are the method id and the code, the next 8 the ticket's length, so the
    // ticket starts at digit 24 and runs to the end of the answer.
    const Bytes bytes = hex(ticketAnswer.substr(24));
    // The secret is needed for this reply as well: it is sealed with the same answer key as the
    // login's, not with the user key.
    EXPECT_FALSE(opened(user, bytes, &reply));
    ASSERT_TRUE(opened(answerKey, bytes, &reply));
    net::Key session;
    net::Buffer forTarget(64);
    ASSERT_TRUE(net::TicketLayout::ReadTicketReply(reply, &session, &target, &forTarget));
    // The 02000000 of the request comes back inside the sealed reply.
    EXPECT_EQ(target, 2u);
    // The reply has two layers: the outer one opens with the player's answer key and holds a
    // session key and this inner ticket, which opens with the service's own key.
    auto* ticket = new net::Ticket(forTarget);
    ASSERT_TRUE(ticket->Open(m_server.GetServiceKey()));
    EXPECT_EQ(ticket->GetRequester(), 1000u);
    // Both layers must carry the same session key, since the player reads it from the reply and
    // the service from the ticket.
    EXPECT_TRUE(ticket->GetSessionKey().Equals(session));
    ticket->ReleaseRef();

    // A ticket for another player's name is refused in the answer's code.
    EXPECT_EQ(Answer(10, "03000000 e9030000 02000000", &m_login).substr(0, 16), Plain("03800000 02000380"));
}

}  // namespace
}  // namespace servicestest
