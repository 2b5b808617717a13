// zept-backend against players who try to spoil others' games: requests as
// a hostile client sends them, straight to the server's protocols, and what
// it answers. Whatever they try, the leaderboards and accounts stay as they
// were; a real race still counts once.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "backend/server.h"
#include "net/runtime/core.h"
#include "net/runtime/log.h"
#include "net/runtime/bit_stream.h"
#include "net/runtime/buffer.h"
#include "net/runtime/message.h"
#include "net/services/clients/records.h"
#include "net/services/common/codes.h"
#include "net/services/common/wire.h"
#include "net/services/gatherings/competition_gatherings.h"
#include "net/services/tickets/kerberos.h"
#include "net/services/tickets/key_derivation.h"
#include "net/services/tickets/login_proof.h"
#include "net/services/tickets/public_seal.h"
#include "net/services/tickets/challenge_proof.h"
#include "player.h"
#include "support/temp_dir.h"

namespace servicestest {
namespace {

namespace code = net::BackEndCode;
using net::Message;

std::uint32_t bits(float value)
{
    std::uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

// win, loss, tie, reaction, elapsed, 0, trap speed, disqualified, crashed, 0
net::StatsRecord raceRecord(std::uint32_t pid, std::uint32_t win, float reaction, float elapsed, float speed)
{
    return {pid, 1, {win, win ? 0u : 1u, 0, bits(reaction), bits(elapsed), 0, bits(speed), 0, 0, 0}};
}

void appendGathering(Message& m, const net::Gathering& gathering)
{
    Message* bytes = new Message;
    ASSERT_TRUE(gathering.Add(*bytes));
    std::uint32_t size = bytes->GetPayloadSize();
    net::wire::AppendString(m, gathering.GetTypeName());
    m.AppendU32(size);
    m.AppendBytes(bytes->GetBuffer()->GetContentPtr() + Message::kHeaderSize, size);
    bytes->ReleaseRef();
}

// What the server keeps that a hostile player must not change, as text.
std::string snapshot(const std::string& path)
{
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open";
    }
    for (const char* sql : {"SELECT pid, name, hex(key) FROM accounts ORDER BY pid",
                            "SELECT id, type, owner, description, hex(body), state FROM Gatherings "
                            "WHERE persistent = 1 ORDER BY id",
                            "SELECT * FROM ranking_members ORDER BY ranking, pid",
                            "SELECT * FROM reports ORDER BY gathering, subject"}) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const unsigned char* text = sqlite3_column_text(s, i);
                out += text ? reinterpret_cast<const char*>(text) : "null";
                out += '|';
            }
            out += '\n';
        }
        sqlite3_finalize(s);
        out += "--\n";
    }
    sqlite3_close(db);
    return out;
}

std::string hexOf(const std::uint8_t* bytes, std::size_t size)
{
    std::string text;
    char part[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(part, sizeof part, "%02x", bytes[i]);
        text += part;
    }
    return text;
}

// A new account's key as the game sends it: sealed to the server's key.
std::string sealedKeyText(backend::BackEndServer& server, const std::vector<std::uint8_t>& key)
{
    std::vector<std::uint8_t> sealed = net::PublicSeal::Seal(server.GetSealPublicKey(), key);
    return hexOf(sealed.data(), sealed.size());
}

class BackEndTrust : public ::testing::Test {
protected:
    enum Who { Ann, Ben, Eve, Guest, EveUnsecured, Nobody, kWhoCount };

    void SetUp() override
    {
        s_now = kStart;
        m_pCore = net::Core::AcquireInstance();
        net::TraceLog::GetInstance().SetThreshold(net::LogSilent);
        backend::ServerOptions options = Options();
        std::string error;
        ASSERT_TRUE(m_server.Open(options, &error)) << error;
        backend::Store& store = m_server.GetStore();
        std::vector<std::uint8_t> key(16, 7);
        // Accounts of a month: a race against one less than a day old moves
        // no rating.
        s_now = kStart - 30 * backend::Store::kRepeatWindowMs;
        for (const char* name : {"ann", "ben", "eve"})
            ASSERT_NE(store.CreateAccount(name, key, "", 0), 0u);
        s_now = kStart;
        const std::uint32_t pids[kWhoCount] = {1000, 1001, 1002, backend::Store::kGuestPID, 1002, 0};
        for (int i = 0; i < kWhoCount; ++i) {
            m_sessions[i].pid = pids[i];
            m_sessions[i].secure = m_sessions[i].proven = i != EveUnsecured && i != Nobody;
        }
        for (int c = 0; c < 3; ++c) {
            const char* keys[3] = {"TF", "FC", "PC"};
            m_rankings[c] = store.FindGatheringByDescription("Ranking", keys[c]);
            ASSERT_NE(m_rankings[c], 0u) << keys[c];
        }
    }
    // The file of the fixture, on the fixture's clock.
    // 10/2 for ann on the session, its challenge drawn here, with the proof
    // of the key of sixteen keyByte bytes (ann's stored one is sevens) and
    // the device's token: the login's outcome and its ticket data; contents
    // gets what the sealed proof held.
    std::uint32_t LogInAnn(backend::Session& session, std::uint8_t keyByte, const std::vector<std::uint8_t>& token,
                           net::LoginProofContents* contents, net::Buffer* ticket)
    {
        session.loginChallenge.assign(16, 0x42);
        EXPECT_TRUE(net::LoginProof::Make(net::Key(std::vector<std::uint8_t>(16, keyByte).data(), 16),
                                          session.loginChallenge, token, contents));
        const std::vector<std::uint8_t> proof = net::LoginProof::Seal(m_server.GetSealPublicKey(), *contents);
        Message* request = new Message;
        Message* result = new Message;
        request->AppendU32(2);
        net::wire::AppendString(*request, "ann");
        net::wire::AppendString(*request, "LoginProof");
        request->AppendU32(static_cast<std::uint32_t>(proof.size()));
        request->AppendBytes(proof.data(), static_cast<std::uint32_t>(proof.size()));
        request->RewindExtraction();
        EXPECT_EQ(m_server.HandleRequest(10, *request, *result, &session), code::kSuccess);
        result->RewindExtraction();
        std::uint32_t method = 0, outcome = 0, pid = 0;
        result->ExtractU32(&method);
        result->ExtractU32(&outcome);
        result->ExtractU32(&pid);
        net::wire::ExtractBytes(*result, ticket);
        request->ReleaseRef();
        result->ReleaseRef();
        return outcome;
    }
    // Ann's user key: her stored key and her pid's rounds.
    static net::Key AnnsUserKey()
    {
        net::Key user;
        net::MD5KeyDerivation::DeriveKeyFromKey(nullptr, 1000, net::Key(std::vector<std::uint8_t>(16, 7).data(), 16),
                                                &user);
        return user;
    }

    backend::ServerOptions Options() const
    {
        backend::ServerOptions options;
        options.database = m_dir.file("trust.db");
        options.httpPort = -1;
        options.clock = [] { return s_now; };
        return options;
    }
    void TearDown() override
    {
        m_server.Stop();
        if (m_pCore)
            net::Core::ReleaseInstance();
    }

    // One request; the outcome, and the values after the method id.
    std::uint32_t Call(Who who, std::uint8_t protocol, std::uint32_t method,
                       const std::function<void(Message&)>& parameters, std::vector<std::uint32_t>* words = nullptr)
    {
        Message* request = new Message;
        Message* result = new Message;
        request->AppendU32(method);
        if (parameters)
            parameters(*request);
        request->RewindExtraction();
        std::uint32_t outcome = m_server.HandleRequest(protocol, *request, *result, &m_sessions[who]);
        if (words) {
            words->clear();
            result->RewindExtraction();
            std::uint32_t word = 0;
            result->ExtractU32(&word);
            while (result->ExtractU32(&word))
                words->push_back(word);
        }
        request->ReleaseRef();
        result->ReleaseRef();
        return outcome;
    }

    // A game match of the car class, registered by the player; its id.
    std::uint32_t Host(Who who, std::uint32_t carType, std::uint64_t passwordHash = 0)
    {
        MatchGathering match;
        match.SetDescription(net::String("host\xF7game"));
        match.m_uiMinParticipants = match.m_uiMaxParticipants = 2;
        match.SetParticipationPolicy(8, 0);
        match.m_CarType = carType;
        match.m_PasswordHash = passwordHash;
        std::vector<std::uint32_t> answer;
        EXPECT_EQ(Call(who, 21, 1, [&](Message& m) { appendGathering(m, match); }, &answer), code::kSuccess);
        return answer.empty() ? 0 : answer[0];
    }

    static std::function<void(Message&)> Id(std::uint32_t id)
    {
        return [id](Message& m) { m.AppendU32(id); };
    }
    static std::function<void(Message&)> IdText(std::uint32_t id, const char* text)
    {
        return [id, text](Message& m) { m.AppendU32(id) && net::wire::AppendString(m, text); };
    }
    static std::function<void(Message&)> Report(std::uint32_t id, std::vector<net::StatsRecord> records)
    {
        return [id, records](Message& m) { m.AppendU32(id) && net::AppendRecordList(m, records); };
    }

    // A match of Ann's hosted, linked, launched and joined by Ben, as the
    // game does it.
    std::uint32_t Race(std::uint32_t carType = 1, Who host = Ann, Who joiner = Ben, std::int64_t racing = kRaceMs)
    {
        std::uint32_t id = Host(host, carType);
        EXPECT_EQ(Call(host, 26, 2, [&](Message& m) { m.AppendU32(m_rankings[carType]) && m.AppendU32(id); }),
                  code::kSuccess);
        EXPECT_EQ(Call(host, 21, 11, IdText(id, "")), code::kSuccess);
        EXPECT_EQ(Call(host, 21, 26, IdText(id, "")), code::kSuccess);
        EXPECT_EQ(Call(joiner, 21, 11, IdText(id, "3")), code::kSuccess);
        EXPECT_EQ(Call(host, 21, 30, [&](Message& m) { m.AppendU32(id) && m.AppendU32(2); }), code::kSuccess);
        // Racing takes its time.
        s_now += racing;
        return id;
    }

    // Ann, Ben and Eve have raced enough to count in full: 20 races each, a
    // month ago, on no ranking.
    void Establish()
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(m_dir.file("trust.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        for (int pid = 1000; pid <= 1002; ++pid)
            for (int i = 0; i < backend::Store::kEstablishedRaces; ++i) {
                const std::string row = "INSERT INTO reports(gathering, subject, reporter, ranking, v0, v1, v2) VALUES(" +
                                        std::to_string(1000000 + pid * 100 + i) + "," + std::to_string(pid) + "," +
                                        std::to_string(pid) + ",0,1,0,0)";
                ASSERT_EQ(sqlite3_exec(db, row.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            }
        sqlite3_close(db);
    }

    // One number of the file, -1 when there is none.
    std::int64_t Number(const std::string& sql)
    {
        sqlite3* db = nullptr;
        std::int64_t value = -1;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_open_v2(m_dir.file("trust.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            value = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        sqlite3_close(db);
        return value;
    }

    // What the leaderboard of the class holds for the player: wins, losses,
    // disqualifications and rating; empty without a row.
    std::vector<std::int64_t> Standing(std::uint32_t pid, std::uint32_t carType = 1)
    {
        auto row = m_server.GetStore().PlayerStats(m_rankings[carType], pid);
        if (!row)
            return {};
        return {row->values.v[0], row->values.v[1], row->values.v[7], static_cast<std::int32_t>(row->values.v[9])};
    }

    // The server's clock: a fixed day, moved by the tests.
    static inline std::int64_t s_now = 0;
    static constexpr std::int64_t kStart = 1765700000000;
    static constexpr std::int64_t kRaceMs = 30000;

    TempDir m_dir;
    net::Core* m_pCore = nullptr;
    backend::BackEndServer m_server;
    backend::Session m_sessions[kWhoCount];
    std::uint32_t m_rankings[3] = {};
};

TEST_F(BackEndTrust, HostileRequestsAreRefusedAndChangeNoLeaderboardOrAccount)
{
    const std::uint32_t race = Race(1);
    const std::uint32_t fc = m_rankings[1], tf = m_rankings[0];
    const std::uint32_t locked = Host(Ben, 0, 0x5151u);
    ASSERT_NE(locked, 0u);
    const std::string before = snapshot(m_dir.file("trust.db"));

    net::Ranking ranking;
    ranking.SetDescription(net::String("FC"));
    ranking.m_strSecondDescription = net::String("RacingStats");
    net::StatsRecord huge = raceRecord(1000, 1, 0.4f, 4.6f, 320.0f);
    huge.values[0] = 1000000;
    net::StatsRecord nan = raceRecord(1000, 1, 0.4f, std::numeric_limits<float>::quiet_NaN(), 320.0f);
    net::StatsRecord fast = raceRecord(1000, 1, 0.4f, 0.5f, 9000.0f);
    net::StatsRecord both = raceRecord(1000, 1, 0.4f, 4.6f, 320.0f);
    both.values[1] = 1;
    net::StatsRecord outAndWon = raceRecord(1000, 1, 0.4f, 4.6f, 320.0f);
    outAndWon.values[7] = 1;
    net::StatsRecord rating = raceRecord(1000, 1, 0.4f, 4.6f, 320.0f);
    rating.values[9] = 5000;
    const net::StatsRecord fine = raceRecord(1002, 1, 0.4f, 4.6f, 320.0f);

    struct Case {
        const char* what;
        Who who;
        std::uint8_t protocol;
        std::uint32_t method;
        std::function<void(Message&)> parameters;
        std::uint32_t expected;
    };
    std::uint32_t solo = 0, unlaunched = 0;
    const Case cases[] = {
        {"a player registers a ranking", Eve, 21, 1, [&](Message& m) { appendGathering(m, ranking); },
         code::kAccessDenied},
        {"the first player deletes a ranking", Ann, 21, 2, Id(fc), code::kAccessDenied},
        {"a player deletes a ranking", Eve, 21, 2, Id(tf), code::kAccessDenied},
        {"a player sets a ranking's state", Eve, 21, 30, [&](Message& m) { m.AppendU32(fc) && m.AppendU32(5); },
         code::kAccessDenied},
        {"a player launches a ranking", Eve, 21, 26, IdText(fc, ""), code::kAccessDenied},
        {"a player takes part in a ranking", Eve, 21, 11, IdText(fc, ""), code::kAccessDenied},
        {"an outsider relinks another's match", Eve, 26, 2, [&](Message& m) { m.AppendU32(tf) && m.AppendU32(race); },
         code::kAccessDenied},
        {"the host relinks a launched match", Ann, 26, 2, [&](Message& m) { m.AppendU32(tf) && m.AppendU32(race); },
         code::kAccessDenied},
        {"an outsider reports on a race", Eve, 21, 31, Report(race, {fine}), code::kAccessDenied},
        {"a racer reports a million wins", Ann, 21, 31, Report(race, {huge}), code::kInvalidParameters},
        {"a racer reports no elapsed time", Ann, 21, 31, Report(race, {nan}), code::kInvalidParameters},
        {"a racer reports 9,000 mph", Ann, 21, 31, Report(race, {fast}), code::kInvalidParameters},
        {"a racer reports a win and a loss", Ann, 21, 31, Report(race, {both}), code::kInvalidParameters},
        {"a racer reports a win while out", Ann, 21, 31, Report(race, {outAndWon}), code::kInvalidParameters},
        {"a racer reports its rating", Ann, 21, 31, Report(race, {rating}), code::kInvalidParameters},
        {"a racer reports one player twice", Ann, 21, 31,
         Report(race, {raceRecord(1000, 1, 0.4f, 4.6f, 320.0f), raceRecord(1000, 0, 0.4f, 4.6f, 320.0f)}),
         code::kInvalidParameters},
        // A match hosted alone, linked and launched: no race.
        {"a player hosts alone", Eve, 21, 1,
         [&](Message& m) {
             MatchGathering match;
             match.m_uiMaxParticipants = 2;
             match.m_CarType = 1;
             appendGathering(m, match);
         },
         code::kSuccess},
        {"it links its match to the ranking of another class", Eve, 26, 2,
         [&](Message& m) { m.AppendU32(tf) && m.AppendU32(solo = race + 2); }, code::kAccessDenied},
        {"it links its match", Eve, 26, 2, [&](Message& m) { m.AppendU32(fc) && m.AppendU32(solo); }, code::kSuccess},
        {"it takes part", Eve, 21, 11, [&](Message& m) { m.AppendU32(solo) && net::wire::AppendString(m, ""); },
         code::kSuccess},
        {"it launches", Eve, 21, 26, [&](Message& m) { m.AppendU32(solo) && net::wire::AppendString(m, ""); },
         code::kSuccess},
        {"it reports its win alone", Eve, 21, 31, [&](Message& m) { Report(solo, {fine})(m); }, code::kAccessDenied},
        // Two players, linked, never launched.
        {"a second match", Ann, 21, 1,
         [&](Message& m) {
             MatchGathering match;
             match.m_uiMaxParticipants = 2;
             appendGathering(m, match);
         },
         code::kSuccess},
        {"its host takes part", Ann, 21, 11, [&](Message& m) { IdText(unlaunched = solo + 1, "")(m); }, code::kSuccess},
        {"another joins", Eve, 21, 11, [&](Message& m) { IdText(unlaunched, "1")(m); }, code::kSuccess},
        {"it is linked", Ann, 26, 2, [&](Message& m) { m.AppendU32(tf) && m.AppendU32(unlaunched); }, code::kSuccess},
        {"a report before the launch", Eve, 21, 31, [&](Message& m) { Report(unlaunched, {fine})(m); },
         code::kAccessDenied},
        // Passwords are the server's to check.
        {"a join without the password", Eve, 21, 11, IdText(locked, "2"), code::kInvalidPassword},
        {"a join with a wrong password, a second later", Eve, 21, 11,
         [&](Message& m) {
             s_now += 1000;
             IdText(locked, "2;1234")(m);
         },
         code::kInvalidPassword},
        // Look-ups and the public guest.
        {"a name look-up without a login", Nobody, 10, 4, [](Message& m) { net::wire::AppendString(m, "ann"); },
         code::kNotAuthenticated},
        {"a name look-up by the guest", Guest, 10, 4, [](Message& m) { net::wire::AppendString(m, "ann"); },
         code::kNotAuthenticated},
        {"the guest hosts a match", Guest, 21, 1,
         [&](Message& m) {
             MatchGathering match;
             appendGathering(m, match);
         },
         code::kAccessDenied},
        {"the guest joins a ranking", Guest, 26, 1, Id(fc), code::kAccessDenied},
        {"a report on the unsecured connection", EveUnsecured, 21, 31, Report(race, {fine}), code::kNotAuthenticated},
        // A password change must prove the old key: a bare new key is not
        // taken (the answer is false).
        {"a password change without the old key", Eve, 25, 4,
         [](Message& m) { net::wire::AppendString(m, "00112233445566778899aabbccddeeff"); }, code::kSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Call(c.who, c.protocol, c.method, c.parameters), c.expected) << std::hex;
    }
    EXPECT_EQ(snapshot(m_dir.file("trust.db")), before);

    // The password's holder gets in once the last failure's delay passed,
    // and the host reads only the car.
    s_now += 2000;
    EXPECT_EQ(Call(Eve, 21, 11, IdText(locked, "2;20817")), code::kSuccess);
    std::vector<std::uint32_t> ids;
    EXPECT_EQ(Call(Ann, 10, 4, [](Message& m) { net::wire::AppendString(m, "eve"); }, &ids), code::kSuccess);
    EXPECT_EQ(ids, std::vector<std::uint32_t>{1002});
}

TEST_F(BackEndTrust, ARaceCountsOnceForEachRacer)
{
    const std::uint32_t race = Race(1);
    const net::StatsRecord provisional{1000, 1, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}};
    const net::StatsRecord annWon = raceRecord(1000, 1, 0.41f, 4.7f, 301.0f);
    const net::StatsRecord benLost = raceRecord(1001, 0, 0.52f, 4.9f, 290.0f);
    // The start's provisional report, then the final one of each.
    EXPECT_EQ(Call(Ann, 21, 31, Report(race, {provisional})), code::kSuccess);
    EXPECT_EQ(Call(Ann, 21, 31, Report(race, {annWon, benLost})), code::kSuccess);
    EXPECT_EQ(Call(Ben, 21, 31, Report(race, {benLost, annWon})), code::kSuccess);
    const std::string counted = snapshot(m_dir.file("trust.db"));
    EXPECT_EQ(m_server.GetStore().CountReports(), 2u);

    // The same final report again (a game sends it until it has an answer):
    // answered as the first was. Another final or a provisional report:
    // refused. Nothing changes.
    EXPECT_EQ(Call(Ann, 21, 31, Report(race, {annWon, benLost})), code::kSuccess);
    EXPECT_EQ(Call(Ann, 21, 31, Report(race, {benLost, annWon})), code::kSuccess);
    EXPECT_EQ(Call(Ann, 21, 31, Report(race, {raceRecord(1000, 1, 0.4f, 4.7f, 301.0f), benLost})),
              code::kAccessDenied);
    EXPECT_EQ(Call(Ben, 21, 31, Report(race, {provisional})), code::kAccessDenied);
    EXPECT_EQ(snapshot(m_dir.file("trust.db")), counted);

    auto board = m_server.GetStore().Leaderboard(m_rankings[1], 10);
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ(board[0].pid, 1000u);
    EXPECT_EQ(board[0].values.v[0], 1u);
    EXPECT_EQ(static_cast<std::int32_t>(board[0].values.v[9]), 1020);
    EXPECT_EQ(board[1].values.v[1], 1u);
}

// Who won as each racer's game saw it; a real race's two reports agree. A
// report whose result its own times belie was edited: it is read as its
// times say. Word against word between two clean records books nothing. A
// racer whose report never comes is booked as the other's game saw its run.
TEST_F(BackEndTrust, ARaceIsBookedWhenItsRacersAgreeOrWhenTheOthersReportNeverComes)
{
    const std::int64_t timeOut = std::int64_t{m_server.GetOptions().reportTimeOutSeconds} * 1000;
    const net::StatsRecord provisional[2] = {{1000, 1, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
                                             {1001, 1, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}}};
    const net::StatsRecord annWon = raceRecord(1000, 1, 0.41f, 4.7f, 301.0f);
    const net::StatsRecord benLost = raceRecord(1001, 0, 0.52f, 4.9f, 290.0f);
    const net::StatsRecord annLost = raceRecord(1000, 0, 0.41f, 4.7f, 301.0f);
    const net::StatsRecord benWon = raceRecord(1001, 1, 0.52f, 4.9f, 290.0f);
    // Ben's own run made faster than Ann's game saw it, and Ann's slower.
    const net::StatsRecord benWonFaster = raceRecord(1001, 1, 0.4f, 4.6f, 290.0f);
    const net::StatsRecord annLostSlower = raceRecord(1000, 0, 0.41f, 4.8f, 301.0f);
    using Records = std::vector<net::StatsRecord>;
    using backend::RaceOutcome;
    struct Case {
        const char* what;
        Records ann, ben;
        // Ann's host leaves (its match closes) before Ben reports.
        bool hostLeaves;
        // What the leaderboards sum of the race, "pid wins losses
        // disqualifications;" for each racer booked: at once, and after the
        // time-out; then the race's outcome.
        const char* atOnce;
        const char* later;
        RaceOutcome outcome;
    };
    // The clean dispute first: the others charge Ben with disputes.
    const Case cases[] = {
        {"both say Ann won", {annWon, benLost}, {benLost, annWon}, false, "1000 1 0 0;1001 0 1 0;",
         "1000 1 0 0;1001 0 1 0;", RaceOutcome::Agreed},
        {"the match closes before the second report", {annWon, benLost}, {benLost, annWon}, true,
         "1000 1 0 0;1001 0 1 0;", "1000 1 0 0;1001 0 1 0;", RaceOutcome::Agreed},
        {"each says it won, its own run the faster", {annWon, benLost}, {benWonFaster, annLostSlower}, false, "", "",
         RaceOutcome::Disputed},
        {"Ben says he won, his own times say he lost", {annWon, benLost}, {benWon, annLost}, false,
         "1000 1 0 0;1001 0 1 0;", "1000 1 0 0;1001 0 1 0;", RaceOutcome::Overruled},
        {"Ann reports, Ben's game ended after the start", {annWon, benLost}, {provisional[1], provisional[0]}, false, "",
         "1000 1 0 0;1001 0 1 0;", RaceOutcome::OneReport},
        {"Ann reports, Ben never does", {annWon, benLost}, {}, false, "", "1000 1 0 0;1001 0 1 0;",
         RaceOutcome::OneReport},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t race = Race(1);
        const std::string id = std::to_string(race);
        auto booked = [&] {
            std::string rows;
            sqlite3* db = nullptr;
            sqlite3_stmt* s = nullptr;
            sqlite3_open_v2(m_dir.file("trust.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_prepare_v2(db, ("SELECT subject, v0, v1, v7 FROM reports WHERE gathering = " + id +
                                    " ORDER BY subject").c_str(),
                               -1, &s, nullptr);
            while (s && sqlite3_step(s) == SQLITE_ROW)
                rows += std::to_string(sqlite3_column_int64(s, 0)) + " " + std::to_string(sqlite3_column_int64(s, 1)) +
                        " " + std::to_string(sqlite3_column_int64(s, 2)) + " " +
                        std::to_string(sqlite3_column_int64(s, 3)) + ";";
            sqlite3_finalize(s);
            sqlite3_close(db);
            return rows;
        };
        // The start's provisional reports (none from a racer that never
        // reports), then the final ones.
        EXPECT_EQ(Call(Ann, 21, 31, Report(race, {provisional[0], provisional[1]})), code::kSuccess);
        if (!c.ben.empty()) {
            EXPECT_EQ(Call(Ben, 21, 31, Report(race, {provisional[1], provisional[0]})), code::kSuccess);
        }
        EXPECT_EQ(Call(Ann, 21, 31, Report(race, c.ann)), code::kSuccess);
        if (c.hostLeaves) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
            ASSERT_TRUE(m_server.GetStore().Leave(1000, &places));
            ASSERT_FALSE(m_server.GetStore().FindGathering(race));
        }
        if (!c.ben.empty()) {
            EXPECT_EQ(Call(Ben, 21, 31, Report(race, c.ben)), code::kSuccess);
        }
        EXPECT_EQ(booked(), c.atOnce);
        s_now += timeOut - 1;
        m_server.DecideDueRaces();
        EXPECT_EQ(booked(), c.atOnce);
        // A leaderboard read decides what is due.
        s_now += 1;
        EXPECT_EQ(Call(Ann, 21, 32,
                       [&](Message& m) {
                           m.AppendU32(m_rankings[1]) && net::wire::AppendU32List(m, {1000, 1001}) &&
                               net::wire::AppendU8List(m, {});
                       }),
                  code::kSuccess);
        EXPECT_EQ(booked(), c.later);
        EXPECT_EQ(Number("SELECT outcome FROM races WHERE gathering = " + id), static_cast<int>(c.outcome));
        // Every report stays as it came, for a look at a dispute.
        EXPECT_EQ(Number("SELECT COUNT(*) FROM race_reports WHERE gathering = " + id), c.ben.empty() ? 2 : 4);
        // Decided: Ann's final report again is answered as the first was and
        // changes nothing; another report of a racer whose final report is in
        // is refused. One from a racer that sent none of its run is its late
        // account: taken, its result stays as booked.
        const std::string decided = snapshot(m_dir.file("trust.db"));
        EXPECT_EQ(Call(Ann, 21, 31, Report(race, c.ann)), code::kSuccess);
        const bool benReported = c.ben.size() == 2 && c.ben[0].values[7] == 0;
        EXPECT_EQ(Call(Ben, 21, 31, Report(race, {raceRecord(1001, 0, 0.6f, 5.0f, 280.0f), annWon})),
                  benReported ? code::kAccessDenied : code::kSuccess);
        if (benReported) {
            EXPECT_EQ(snapshot(m_dir.file("trust.db")), decided);
        }
        EXPECT_EQ(booked(), c.later);
        // The next race a day later: none repeats another.
        s_now += backend::Store::kRepeatWindowMs;
    }
    // Charged: both at the dispute, Ben for his edited report.
    EXPECT_EQ(m_server.GetStore().DisputesOf(1000), 1u);
    EXPECT_EQ(m_server.GetStore().DisputesOf(1001), 2u);
}

// The server down for longer than the time-out after the first final
// report: its start decides nothing, and the other racer, whose game sends its
// report once it is back, has a whole time-out from the start. A leave seen
// before the stop still counts.
TEST_F(BackEndTrust, ARestartGivesAMissingFinalReportAWholeTimeOut)
{
    const std::int64_t timeOut = std::int64_t{m_server.GetOptions().reportTimeOutSeconds} * 1000;
    const std::int64_t grace = std::int64_t{m_server.GetOptions().leaveGraceSeconds} * 1000;
    const std::vector<net::StatsRecord> annSaw = {raceRecord(1000, 1, 0.41f, 4.7f, 301.0f),
                                                  raceRecord(1001, 0, 0.52f, 4.9f, 290.0f)};
    const std::uint32_t waited = Race(1), left = Race(1, Ann, Eve);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
    ASSERT_TRUE(m_server.GetStore().Leave(1002, &places));
    const std::int64_t leftAt = s_now;
    EXPECT_EQ(Call(Ann, 21, 31, Report(waited, annSaw)), code::kSuccess);
    EXPECT_EQ(Call(Ann, 21, 31,
                   Report(left, {raceRecord(1000, 1, 0.41f, 4.7f, 301.0f), raceRecord(1002, 0, 0.5f, 4.8f, 290.0f)})),
              code::kSuccess);
    const std::int64_t firstFinal = s_now;
    m_server.Stop();
    s_now += 2 * timeOut;
    std::string error;
    ASSERT_TRUE(m_server.Open(Options(), &error)) << error;
    const std::int64_t started = s_now;
    auto decided = [&](std::uint32_t race) {
        return Number("SELECT decided FROM races WHERE gathering = " + std::to_string(race));
    };
    EXPECT_EQ(decided(waited), 0);
    EXPECT_EQ(decided(left), std::max(firstFinal, leftAt + grace));
    s_now = started + timeOut - 1;
    m_server.DecideDueRaces();
    EXPECT_EQ(decided(waited), 0);
    s_now += 1;
    m_server.DecideDueRaces();
    EXPECT_EQ(decided(waited), started + timeOut);
    EXPECT_EQ(Number("SELECT outcome FROM races WHERE gathering = " + std::to_string(waited)),
              static_cast<int>(backend::RaceOutcome::OneReport));
}

// A farm: a second account that loses on purpose, race after race.
TEST_F(BackEndTrust, RepeatedRacesOfTwoAccountsCountLessAndLessInADay)
{
    Establish();
    auto race = [&](Who host, std::uint32_t hostPID, Who joiner, std::uint32_t joinerPID) {
        const std::uint32_t id = Race(1, host, joiner);
        const std::vector<net::StatsRecord> records = {raceRecord(hostPID, 1, 0.4f, 4.6f, 300.0f),
                                                       raceRecord(joinerPID, 0, 0.5f, 4.8f, 290.0f)};
        EXPECT_EQ(Call(host, 21, 31, Report(id, records)), code::kSuccess);
        EXPECT_EQ(Call(joiner, 21, 31, Report(id, records)), code::kSuccess);
    };
    // Ann beats Ben ten times: 20 points, then 10, 5, ...
    double points = 0.0;
    for (int i = 0; i < 10; ++i) {
        race(Ann, 1000, Ben, 1001);
        points += 20.0 / (1 << i);
        EXPECT_EQ(Standing(1000), (std::vector<std::int64_t>{i + 1, 0, 0, std::llround(1000 + points)})) << i;
    }
    EXPECT_EQ(Standing(1001), (std::vector<std::int64_t>{0, 10, 0, std::llround(1000 - points)}));
    // Another pair counts in full; so does Ben's first win over Ann.
    race(Ann, 1000, Eve, 1002);
    EXPECT_EQ(Standing(1000), (std::vector<std::int64_t>{11, 0, 0, std::llround(1020 + points)}));
    race(Ben, 1001, Ann, 1000);
    EXPECT_EQ(Standing(1001), (std::vector<std::int64_t>{1, 10, 0, std::llround(1000 - points + 20.0 / 1024)}));
    // A day after the last of them, the pair counts in full again.
    s_now += backend::Store::kRepeatWindowMs;
    race(Ann, 1000, Ben, 1001);
    EXPECT_EQ(Standing(1000)[3], std::llround(1020 + points - 20.0 / 1024 + 20.0));
}

TEST_F(BackEndTrust, AFinalReportIsOneThatARaceCanHaveMade)
{
    const std::uint32_t race = Race(1, Ann, Ben, 0);
    const net::StatsRecord annWon = raceRecord(1000, 1, 0.4f, 4.6f, 300.0f);
    const net::StatsRecord benLost = raceRecord(1001, 0, 0.5f, 4.8f, 290.0f);
    const net::StatsRecord benWon = raceRecord(1001, 1, 0.5f, 4.8f, 290.0f);
    net::StatsRecord benTied = benLost;
    benTied.values[1] = 0;
    benTied.values[2] = 1;
    net::StatsRecord annOut = annWon;
    annOut.values[0] = 0;
    annOut.values[7] = 1;
    const net::StatsRecord annTooFast = raceRecord(1000, 1, 0.4f, 1.7f, 300.0f);
    // The longest run: 0.5 s to react, 4.8 s down the strip.
    const std::int64_t run = 5300;
    struct Case {
        const char* what;
        std::int64_t sinceJoin;
        std::vector<net::StatsRecord> records;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"sooner than the runs", run - 501, {annWon, benLost}, code::kInvalidParameters},
        {"both won", run, {annWon, benWon}, code::kInvalidParameters},
        {"one won, the other tied", run, {annWon, benTied}, code::kInvalidParameters},
        {"both out, one lost", run, {annOut, benLost}, code::kInvalidParameters},
        {"a run faster than the strip allows", run, {annTooFast, benLost}, code::kInvalidParameters},
        {"one racer only", run, {annWon}, code::kInvalidParameters},
        {"as soon as the runs allow", run - 500, {annWon, benLost}, code::kSuccess},
    };
    const std::int64_t joined = s_now;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_now = joined + c.sinceJoin;
        EXPECT_EQ(Call(Ann, 21, 31, Report(race, c.records)), c.expected);
    }
}

TEST_F(BackEndTrust, EveryKindOfRecordHasAPerPlayerLimit)
{
    const std::uint32_t limit = m_server.GetOptions().maxGatheringsPerPlayer;
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < limit; ++i)
        last = Host(Eve, 0);
    ASSERT_NE(last, 0u);
    MatchGathering match;
    EXPECT_EQ(Call(Eve, 21, 1, [&](Message& m) { appendGathering(m, match); }), code::kAccessDenied);

    // Places in others' matches: as many as matches a player may host.
    std::vector<std::uint32_t> hosted;
    for (std::uint32_t i = 0; i < limit + 1; ++i) {
        std::uint32_t id = i < limit ? Host(Ben, 0) : Host(Ann, 0);
        hosted.push_back(id);
    }
    for (std::uint32_t i = 0; i < limit; ++i)
        EXPECT_EQ(Call(Eve, 21, 11, IdText(hosted[i], "1")), code::kSuccess);
    EXPECT_EQ(Call(Eve, 21, 11, IdText(hosted[limit], "1")), code::kAccessDenied);

    // A join text longer than a car selection and a password's proof.
    std::string longText(65, '7');
    EXPECT_EQ(Call(Ann, 21, 11, IdText(hosted[0], longText.c_str())), code::kAccessDenied);

    // Accounts: a few an hour from one source address, on one connection
    // of the guest's or on many (a new session for each).
    std::uint32_t created = 0;
    const std::string sealed = sealedKeyText(m_server, std::vector<std::uint8_t>(16, 0x33));
    for (int i = 0; i < 10; ++i) {
        if (i % 2) {
            m_sessions[Guest] = backend::Session();
            m_sessions[Guest].secure = m_sessions[Guest].proven = true;
            m_sessions[Guest].pid = backend::Store::kGuestPID;
        }
        std::string name = "new" + std::to_string(i);
        std::vector<std::uint32_t> answer;
        std::uint32_t outcome = Call(Guest, 25, 1,
                                     [&](Message& m) {
                                         net::wire::AppendString(m, name.c_str()) &&
                                             net::wire::AppendString(m, sealed.c_str()) &&
                                             m.AppendU32(0) && net::wire::AppendString(m, "");
                                     },
                                     &answer);
        if (outcome == code::kSuccess && answer == std::vector<std::uint32_t>{code::kSuccess})
            ++created;
        else
            EXPECT_EQ(outcome, code::kAccessDenied);
    }
    EXPECT_EQ(created, 4u);
    EXPECT_EQ(m_server.GetStore().CountAccounts(), 4u + 4u);
    // An hour after them, as many again.
    s_now += 3600 * 1000 - 1;
    auto create = [&](const char* name) {
        std::vector<std::uint32_t> answer;
        return Call(Guest, 25, 1,
                    [&](Message& m) {
                        net::wire::AppendString(m, name) && net::wire::AppendString(m, sealed.c_str()) &&
                            m.AppendU32(0) && net::wire::AppendString(m, "");
                    },
                    &answer) == code::kSuccess &&
               answer == std::vector<std::uint32_t>{code::kSuccess};
    };
    EXPECT_FALSE(create("late0"));
    s_now += 1;
    for (const char* name : {"late1", "late2", "late3", "late4"})
        EXPECT_TRUE(create(name)) << name;
    EXPECT_FALSE(create("late5"));
}

TEST_F(BackEndTrust, SearchersSeeThatAMatchHasAPasswordButNotItsHash)
{
    Host(Ann, 1, 0x12345678u);
    Host(Ben, 1, 0);
    std::vector<std::uint32_t> marks;
    auto query = [&](Message& m) {
        net::wire::AppendString(m, "WHERE type='ZEPTOnlineGame'") && m.AppendU32(0) && m.AppendU32(10);
    };
    Message* request = new Message;
    Message* result = new Message;
    request->AppendU32(25);
    query(*request);
    request->RewindExtraction();
    ASSERT_EQ(m_server.HandleRequest(21, *request, *result, &m_sessions[Eve]), code::kSuccess);
    // Read the answer with the game's class.
    result->RewindExtraction();
    std::uint32_t method = 0, count = 0;
    ASSERT_TRUE(result->ExtractU32(&method) && result->ExtractU32(&count));
    ASSERT_EQ(count, 2u);
    for (std::uint32_t i = 0; i < count; ++i) {
        net::String type;
        std::uint32_t size = 0;
        ASSERT_TRUE(net::wire::ExtractString(*result, &type) && result->ExtractU32(&size));
        MatchGathering seen;
        ASSERT_TRUE(seen.Extract(*result));
        marks.push_back(static_cast<std::uint32_t>(seen.m_PasswordHash));
        EXPECT_EQ(seen.m_PasswordHash >> 32, 0u);
    }
    request->ReleaseRef();
    result->ReleaseRef();
    EXPECT_EQ(marks, (std::vector<std::uint32_t>{1, 0}));

    // A condition on the hash compares what searchers see, so no row tells
    // more of it.
    struct Case {
        const char* condition;
        std::uint32_t found;
    };
    for (const Case& c : {Case{"m_PasswordHash = 305419896", 0}, Case{"m_PasswordHash > 305419895", 0},
                          Case{"ZEPTOnlineGame.m_PasswordHash < 305419897", 2}, Case{"m_PasswordHash = 1", 1},
                          Case{"m_PasswordHash = 0", 1}, Case{"m_PasswordHash IS NULL", 0}}) {
        std::vector<std::uint32_t> answer;
        const std::string text =
            std::string("LEFT JOIN ZEPTOnlineGame ON Gatherings.id=ZEPTOnlineGame.id WHERE type='ZEPTOnlineGame' AND ") +
            c.condition;
        EXPECT_EQ(Call(Eve, 21, 25,
                       [&](Message& m) {
                           net::wire::AppendString(m, text.c_str()) && m.AppendU32(0) && m.AppendU32(10);
                       },
                       &answer),
                  code::kSuccess);
        ASSERT_FALSE(answer.empty());
        EXPECT_EQ(answer[0], c.found) << c.condition;
    }
}

// Guesses of a match password make the guesser wait: two failures in a row
// cost nothing, each one after them doubles the wait before the player's
// next password join on any match (1, 2, 4 ... s, at most 20 s). A try too
// soon is not looked at and counts nothing; failures are forgotten 15
// minutes after the last. (Here every session comes from one address, as
// none has a connection: the address's wait is the player's.)
TEST_F(BackEndTrust, WrongMatchPasswordsMakeTheGuesserWaitLongerAndLonger)
{
    const std::uint32_t first = Host(Ben, 1, 0x5151), second = Host(Ben, 1, 0x5151);
    ASSERT_NE(second, 0u);
    struct Step {
        const char* what;
        std::uint32_t match;
        // Milliseconds on the clock from the test's start.
        std::int64_t at;
        const char* text;
        std::uint32_t expected;
    };
    // The failures' times: 0, 0, 0, then 1, 2, 4, 8, 16, 20, 20 s apart.
    const std::int64_t ninth = 1000 + 2000 + 4000 + 8000 + 16000 + 20000;
    const std::int64_t forgotten = ninth + 20000 + 15 * 60 * 1000;
    const Step steps[] = {
        {"a wrong guess", first, 0, "2;1", code::kInvalidPassword},
        {"a second at once", first, 0, "2;2", code::kInvalidPassword},
        {"a third at once", second, 0, "2;3", code::kInvalidPassword},
        {"the right one, a second too soon", first, 999, "2;20817", code::kAccessDenied},
        {"on another match, too soon as well", second, 999, "2;20817", code::kAccessDenied},
        {"a second after", first, 1000, "2;4", code::kInvalidPassword},
        {"two seconds too soon", first, 2999, "2;5", code::kAccessDenied},
        {"two seconds after", first, 3000, "2;5", code::kInvalidPassword},
        {"four seconds after", first, 7000, "2;6", code::kInvalidPassword},
        {"eight seconds after", first, 15000, "2;7", code::kInvalidPassword},
        {"sixteen seconds after", first, 31000, "2;8", code::kInvalidPassword},
        {"twenty seconds after: the longest wait", first, ninth, "2;9", code::kInvalidPassword},
        {"still twenty seconds", first, ninth + 19999, "2;20817", code::kAccessDenied},
        {"twenty seconds after", first, ninth + 20000, "2;10", code::kInvalidPassword},
        {"forgotten 15 minutes after the last: three at once again", first, forgotten, "2;11",
         code::kInvalidPassword},
        {"two", first, forgotten, "2;12", code::kInvalidPassword},
        {"three", first, forgotten, "2;13", code::kInvalidPassword},
        {"the right one too soon", first, forgotten + 999, "2;20817", code::kAccessDenied},
        {"a second after", first, forgotten + 1000, "2;20817", code::kSuccess},
    };
    const std::int64_t start = s_now;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        s_now = start + step.at;
        EXPECT_EQ(Call(Eve, 21, 11, IdText(step.match, step.text)), step.expected) << std::hex;
    }
    EXPECT_EQ(m_server.GetStore().Participants(first), std::vector<std::uint32_t>{1002});
    // The host takes part in its own match whatever a guesser did.
    EXPECT_EQ(Call(Ben, 21, 11, IdText(second, "")), code::kSuccess);
}

int modeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

TEST_F(BackEndTrust, TheStoreIsTheServersUsersAloneAndKeepsItsKeysWrapped)
{
    const std::string db = m_dir.file("trust.db");
    Host(Ann, 0);
    for (const std::string& file : {db, db + "-wal", db + "-shm", db + ".secret"})
        EXPECT_EQ(modeOf(file), 0600) << file;

    // No stored key is the key itself.
    const std::vector<std::uint8_t> bare(16, 7);
    auto storedKeys = [&] {
        std::vector<std::vector<std::uint8_t>> keys;
        sqlite3* raw = nullptr;
        sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(raw, "SELECT key FROM accounts WHERE pid >= 1000 ORDER BY pid", -1, &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
            keys.emplace_back(data, data + sqlite3_column_bytes(s, 0));
        }
        sqlite3_finalize(s);
        sqlite3_close(raw);
        return keys;
    };
    for (const auto& key : storedKeys()) {
        EXPECT_NE(key.size(), 16u);
        EXPECT_EQ(std::search(key.begin(), key.end(), bare.begin(), bare.end()), key.end());
    }
    EXPECT_EQ(m_server.GetStore().FindAccountByName("ann")->key, bare);

    // A file of an older server kept its keys bare: they are wrapped when
    // it opens, and still log in.
    m_server.Stop();
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_exec(raw, "UPDATE accounts SET key = x'07070707070707070707070707070707' WHERE name = 'ben'", nullptr,
                     nullptr, nullptr);
        sqlite3_close(raw);
    }
    ::chmod(db.c_str(), 0644);
    backend::ServerOptions options = Options();
    ASSERT_TRUE(m_server.Open(options, nullptr));
    EXPECT_EQ(modeOf(db), 0600);
    for (const auto& key : storedKeys())
        EXPECT_NE(key.size(), 16u);
    EXPECT_EQ(m_server.GetStore().FindAccountByName("ben")->key, bare);

    // Another secret opens none of them.
    m_server.Stop();
    options.secretFile = m_dir.file("other.secret");
    ASSERT_TRUE(m_server.Open(options, nullptr));
    EXPECT_EQ(modeOf(options.secretFile), 0600);
    EXPECT_NE(m_server.GetStore().FindAccountByName("ann")->key, bare);
}

// An account trusts its newest devices only: each proven login of a device
// without a token adds one, and the oldest give way past the bound, whose
// tokens then count as none.
TEST_F(BackEndTrust, AnAccountTrustsItsNewestDevices)
{
    backend::Store& store = m_server.GetStore();
    auto digest = [](int i) { return std::vector<std::uint8_t>(32, static_cast<std::uint8_t>(i)); };
    for (int i = 1; i <= 20; ++i)
        ASSERT_TRUE(store.AddDeviceToken(1000, digest(i), 16)) << i;
    EXPECT_EQ(store.CountDeviceTokens(1000), 16u);
    EXPECT_FALSE(store.IsDeviceToken(1000, digest(4)));
    EXPECT_TRUE(store.IsDeviceToken(1000, digest(5)));
    EXPECT_TRUE(store.IsDeviceToken(1000, digest(20)));
    EXPECT_FALSE(store.IsDeviceToken(1001, digest(20))) << "a token is one account's";
    EXPECT_EQ(store.CountDeviceTokens(1001), 0u);
}

TEST_F(BackEndTrust, APasswordChangeProvesTheOldKey)
{
    const std::vector<std::uint8_t> old(16, 7);
    std::vector<std::uint8_t> fresh(16);
    for (std::size_t i = 0; i < fresh.size(); ++i)
        fresh[i] = static_cast<std::uint8_t>(0xA0 + i);
    auto sealedWith = [&](const std::vector<std::uint8_t>& key) {
        net::Buffer buffer(64);
        buffer.Write(fresh.data(), 16, 0);
        net::KerberosAuthentication cipher;
        EXPECT_TRUE(cipher.SetKey(net::Key(key.data(), 16)) && cipher.Seal(buffer));
        return hexOf(buffer.GetContentPtr(), buffer.GetContentSize());
    };
    // The answer is a bool.
    auto changed = [&](const std::string& text) {
        Message* request = new Message;
        Message* result = new Message;
        request->AppendU32(4);
        net::wire::AppendString(*request, text.c_str());
        request->RewindExtraction();
        EXPECT_EQ(m_server.HandleRequest(25, *request, *result, &m_sessions[Ann]), code::kSuccess);
        result->RewindExtraction();
        std::uint32_t method = 0;
        std::uint8_t value = 0xFF;
        result->ExtractU32(&method);
        result->ExtractU8(&value);
        request->ReleaseRef();
        result->ReleaseRef();
        return value;
    };
    // A device the account trusts; a new key ends its trust (one who
    // changes a stolen password wants the thief's devices out).
    ASSERT_TRUE(m_server.GetStore().AddDeviceToken(1000, std::vector<std::uint8_t>(32, 1), 16));
    EXPECT_EQ(changed(hexOf(fresh.data(), 16)), 0) << "a bare new key";
    EXPECT_EQ(changed(sealedWith(fresh)), 0) << "sealed with a key other than the old one";
    EXPECT_EQ(m_server.GetStore().FindAccountByName("ann")->key, old);
    EXPECT_EQ(m_server.GetStore().CountDeviceTokens(1000), 1u);
    EXPECT_EQ(changed(sealedWith(old)), 1);
    EXPECT_EQ(m_server.GetStore().FindAccountByName("ann")->key, fresh);
    EXPECT_EQ(m_server.GetStore().CountDeviceTokens(1000), 0u);
}

// What the server held off is counted for the operator's log: wrong logins,
// logins held for their wait, logins a trusted device made.
TEST_F(BackEndTrust, TheGuardCountsCountWrongLoginsThoseHeldAndTrustedOnes)
{
    // A login of ann with the key of sixteen keyByte bytes: the outcome, and
    // the token it got.
    auto logIn = [&](std::uint8_t keyByte, const std::vector<std::uint8_t>& token, std::vector<std::uint8_t>* got) {
        backend::Session session;
        net::LoginProofContents contents;
        net::Buffer ticket(256);
        const std::uint32_t outcome = LogInAnn(session, keyByte, token, &contents, &ticket);
        net::KerberosAuthentication cipher;
        net::Key unused;
        std::uint32_t target = 0;
        net::Buffer kept(64);
        if (got && outcome == code::kSuccess && cipher.SetKey(net::LoginProof::AnswerKey(AnnsUserKey(), contents.secret)) &&
            cipher.Open(ticket) && net::TicketLayout::ReadTicketReply(ticket, &unused, &target, &kept))
            got->assign(kept.GetContentPtr(), kept.GetContentPtr() + kept.GetContentSize());
        return outcome;
    };
    std::vector<std::uint8_t> token;
    EXPECT_EQ(logIn(7, {}, &token), code::kSuccess);
    ASSERT_EQ(token.size(), 32u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(logIn(9, {}, nullptr), code::kInvalidPassword);
    // The server's clock stands still here: the wait after the third lasts.
    EXPECT_EQ(logIn(7, {}, nullptr), code::kTooManyUsers);
    EXPECT_EQ(logIn(7, token, nullptr), code::kSuccess) << "the device the account trusts";
    const backend::GuardCounts counts = m_server.GetGuardCounts();
    EXPECT_EQ(counts.wrongLogins, 3u);
    EXPECT_EQ(counts.loginsHeld, 1u);
    EXPECT_EQ(counts.trustedLogins, 1u);
    EXPECT_EQ(counts.connectsRefused, 0u);
    EXPECT_EQ(counts.httpRefused, 0u);
}

TEST_F(BackEndTrust, ASecureConnectOpensForItsKeysHolderOnlyAndItsTicketExpires)
{
    m_server.Stop();
    backend::ServerOptions options = Options();
    options.ticketLifetimeSeconds = 1;
    ASSERT_TRUE(m_server.Open(options, nullptr));

    // Ann logs in, proving her key with the connection's challenge, then
    // asks for a ticket to the secure service.
    backend::Session login;
    net::LoginProofContents contents;
    net::Buffer loginTicket(256);
    EXPECT_EQ(LogInAnn(login, 7, {}, &contents, &loginTicket), code::kSuccess);
    const std::vector<std::uint8_t> secret = contents.secret;
    ASSERT_EQ(login.pid, 1000u);
    Message* request = new Message;
    Message* result = new Message;
    request->AppendU32(3);
    request->AppendU32(1000);
    request->AppendU32(2);
    request->RewindExtraction();
    ASSERT_EQ(m_server.HandleRequest(10, *request, *result, &login), code::kSuccess);
    result->RewindExtraction();
    std::uint32_t method = 0, outcome = 0;
    net::Buffer reply(256);
    ASSERT_TRUE(result->ExtractU32(&method) && result->ExtractU32(&outcome) && net::wire::ExtractBytes(*result, &reply));
    request->ReleaseRef();
    result->ReleaseRef();
    ASSERT_EQ(outcome, code::kSuccess);
    net::KerberosAuthentication cipher;
    ASSERT_TRUE(cipher.SetKey(net::LoginProof::AnswerKey(AnnsUserKey(), secret)) && cipher.Open(reply));
    net::Key sessionKey;
    std::uint32_t target = 0;
    net::Buffer ticket(128);
    ASSERT_TRUE(net::TicketLayout::ReadTicketReply(reply, &sessionKey, &target, &ticket));

    // A connect as the player's station sends it; what the server asks of
    // its connection (its pid 0 when refused) and the proof its answer's
    // challenge asks for, as the station makes it.
    struct Connected {
        backend::SecureConnect asked;
        std::vector<std::uint8_t> proof;
    };
    auto connect = [&](std::uint32_t pid, std::uint32_t check) {
        net::Buffer authenticator(64);
        net::KerberosAuthentication session;
        EXPECT_TRUE(net::TicketLayout::WriteAuthenticator(authenticator, pid, 0, check) &&
                    session.SetKey(sessionKey) && session.Seal(authenticator));
        auto* payload = new net::Buffer(512);
        {
            net::BitStream data;
            data.AttachBuffer(payload);
            data.WriteBuffer(ticket);
            data.WriteBuffer(authenticator);
        }
        Connected connected;
        if (m_server.CheckSecureConnect(payload, &connected.asked)) {
            net::BitStream answer;
            answer.AttachBuffer(payload);
            std::uint32_t plusOne = 0;
            net::Buffer challenge(64);
            EXPECT_TRUE(net::TicketLayout::ReadU32(answer, &plusOne) && answer.ReadBuffer(challenge));
            EXPECT_EQ(plusOne, check + 1);
            connected.proof = net::ChallengeProof::Make(
                sessionKey, std::vector<std::uint8_t>(challenge.GetContentPtr(),
                                                      challenge.GetContentPtr() + challenge.GetContentSize()));
        } else {
            connected.asked.pid = 0;
        }
        payload->ReleaseRef();
        return connected;
    };
    auto sessionOf = [](const Connected& connected) {
        backend::Session session;
        session.secure = true;
        session.pid = connected.asked.pid;
        session.expectedProof = connected.asked.expectedProof;
        session.connect = connected.asked.connect;
        return session;
    };
    // One connect, held back and sent again: the copies get a connection
    // each, with a challenge of its own (one more than a few takes the place
    // of the oldest open one: BackEndSession shows it on the wire).
    std::vector<Connected> copies;
    for (int i = 0; i < 5; ++i) {
        copies.push_back(connect(1000, 77));
        EXPECT_EQ(copies.back().asked.pid, 1000u) << i;
    }
    EXPECT_NE(copies[0].proof, copies[1].proof);
    EXPECT_EQ(connect(1001, 78).asked.pid, 0u) << "another principal's";
    // Only the key's holder proves it, on its own connection.
    backend::Session held = sessionOf(copies[0]), real = sessionOf(copies[1]);
    EXPECT_FALSE(m_server.ProveSession(&held, {})) << "no proof";
    EXPECT_FALSE(m_server.ProveSession(&held, copies[1].proof)) << "the proof of another connection";
    EXPECT_FALSE(held.proven);
    EXPECT_TRUE(m_server.ProveSession(&real, copies[1].proof));
    EXPECT_TRUE(real.proven);
    EXPECT_EQ(connect(1000, 77).asked.pid, 0u) << "the same connect once its key was proven";
    EXPECT_EQ(connect(1000, 79).asked.pid, 1000u) << "a fresh check value";
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(connect(1000, 80).asked.pid, 0u) << "an expired ticket";
}

TEST_F(BackEndTrust, ANewAccountsKeyOpensOnlyWhenSealedToTheServer)
{
    // The guest's login answer names the key to seal to.
    backend::Session login;
    Message* request = new Message;
    Message* result = new Message;
    request->AppendU32(1);
    net::wire::AppendString(*request, "guest");
    request->RewindExtraction();
    ASSERT_EQ(m_server.HandleRequest(10, *request, *result, &login), code::kSuccess);
    result->RewindExtraction();
    std::uint32_t method = 0, outcome = 0, pid = 0, count = 0;
    net::Buffer ticket(128);
    net::String secureURL, special, text;
    ASSERT_TRUE(result->ExtractU32(&method) && result->ExtractU32(&outcome) && result->ExtractU32(&pid) &&
                net::wire::ExtractBytes(*result, &ticket) && net::wire::ExtractString(*result, &secureURL) &&
                result->ExtractU32(&count) && net::wire::ExtractString(*result, &special) &&
                net::wire::ExtractString(*result, &text));
    request->ReleaseRef();
    result->ReleaseRef();
    const std::vector<std::uint8_t> serverKey = net::PublicSeal::KeyFromText(text.CStr());
    ASSERT_EQ(serverKey, m_server.GetSealPublicKey());

    const std::vector<std::uint8_t> key = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                           0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
    const std::vector<std::uint8_t> good = net::PublicSeal::Seal(serverKey, key);
    ASSERT_EQ(good.size(), 16 + net::PublicSeal::kOverhead);
    std::vector<std::uint8_t> otherPrivate(32, 0x5A);
    std::vector<std::uint8_t> changed = good;
    changed[40] ^= 1;
    std::vector<std::uint8_t> lowOrder = good;
    std::fill(lowOrder.begin(), lowOrder.begin() + 32, 0);
    std::string upper = hexOf(good.data(), good.size());
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<std::uint8_t> shortKey(key.begin(), key.end() - 1);
    const std::vector<std::uint8_t> shortSealed = net::PublicSeal::Seal(serverKey, shortKey);
    const std::vector<std::uint8_t> toAnother =
        net::PublicSeal::Seal(net::PublicSeal::PublicKeyOf(otherPrivate), key);

    struct Case {
        const char* what;
        std::string keyText;
        bool created;
    };
    const Case cases[] = {
        {"the bare key, as the original wire sends it", hexOf(key.data(), key.size()), false},
        {"sealed to another key", hexOf(toAnother.data(), toAnother.size()), false},
        {"one enciphered bit changed", hexOf(changed.data(), changed.size()), false},
        {"a sender key of a low order", hexOf(lowOrder.data(), lowOrder.size()), false},
        {"capital digits", upper, false},
        {"a key of 15 bytes", hexOf(shortSealed.data(), shortSealed.size()), false},
        {"cut short", hexOf(good.data(), good.size() - 1), false},
        {"empty", "", false},
        {"sealed to the server", hexOf(good.data(), good.size()), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "new" + std::to_string(n++);
        std::vector<std::uint32_t> answer;
        EXPECT_EQ(Call(Guest, 25, 1,
                       [&](Message& m) {
                           net::wire::AppendString(m, name.c_str()) && net::wire::AppendString(m, c.keyText.c_str()) &&
                               m.AppendU32(32) && net::wire::AppendString(m, "");
                       },
                       &answer),
                  code::kSuccess)
            << c.what;
        EXPECT_EQ(answer, std::vector<std::uint32_t>{c.created ? code::kSuccess : code::kInvalidParameters}) << c.what;
        auto account = m_server.GetStore().FindAccountByName(name);
        EXPECT_EQ(account.has_value(), c.created) << c.what;
        if (account && c.created) {
            EXPECT_EQ(account->key, key) << c.what;
        }
    }

    // The key pair lasts with the secret file: a key sealed before a restart
    // still opens after it.
    m_server.Stop();
    ASSERT_TRUE(m_server.Open(Options(), nullptr));
    EXPECT_EQ(m_server.GetSealPublicKey(), serverKey);
}

TEST(PublicSeal, OpensOnlyWithTheReceiversKeyAndNamesItInAText)
{
    const std::vector<std::uint8_t> receiver(32, 0x11), other(32, 0x22);
    const std::vector<std::uint8_t> publicKey = net::PublicSeal::PublicKeyOf(receiver);
    ASSERT_EQ(publicKey.size(), 32u);
    const std::vector<std::uint8_t> plain = {1, 2, 3, 4, 5};
    const std::vector<std::uint8_t> a = net::PublicSeal::Seal(publicKey, plain),
                                    b = net::PublicSeal::Seal(publicKey, plain);
    ASSERT_EQ(a.size(), plain.size() + net::PublicSeal::kOverhead);
    EXPECT_NE(a, b) << "each seal has a key pair of its own";
    std::vector<std::uint8_t> opened;
    EXPECT_TRUE(net::PublicSeal::Open(receiver, a, &opened));
    EXPECT_EQ(opened, plain);
    EXPECT_FALSE(net::PublicSeal::Open(other, a, &opened));
    EXPECT_FALSE(net::PublicSeal::Open(receiver, std::vector<std::uint8_t>(a.begin(), a.begin() + 47), &opened));
    // No seal to a key that is no key.
    EXPECT_TRUE(net::PublicSeal::Seal(std::vector<std::uint8_t>(32, 0), plain).empty());
    EXPECT_TRUE(net::PublicSeal::Seal(std::vector<std::uint8_t>(31, 9), plain).empty());

    const std::string text = net::PublicSeal::KeyText(publicKey);
    EXPECT_EQ(net::PublicSeal::KeyFromText(text.c_str()), publicKey);
    for (std::string bad : {std::string(), std::string("seal="), text.substr(0, text.size() - 2), text + "00",
                            "SEAL=" + text.substr(5), text.substr(0, 10) + "g" + text.substr(11)})
        EXPECT_TRUE(net::PublicSeal::KeyFromText(bad.c_str()).empty()) << bad;
    EXPECT_TRUE(net::PublicSeal::KeyFromText(nullptr).empty());
}

}  // namespace
}  // namespace servicestest
