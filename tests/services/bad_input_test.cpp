// Malformed and oversized input to zept-backend from a raw injector: stray
// datagrams, connects whose ticket does not open, requests whose counts and
// texts lie, junk messages and one too large for a connection. The server
// answers what it can with an error, keeps running, and loses nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>

#include "backend_process.h"
#include "net/objdup/connections/connection_manager.h"
#include "net/runtime/buffer.h"
#include "net/services/clients/authentication_client.h"
#include "net/services/common/codes.h"
#include "net/services/common/wire.h"
#include "net/services/stream/stream_manager.h"
#include "net/transport/end_point.h"
#include "player.h"
#include "support/temp_dir.h"

namespace servicestest {
namespace {

namespace code = net::BackEndCode;

// A protocol of any id that only sends.
class RawProtocol : public net::ServiceProtocol {
public:
    // The id goes to the base class as given, so one class can stand for a protocol whose requests
    // are malformed (102) and for one the server lacks (127).
    explicit RawProtocol(std::uint8_t id) : net::ServiceProtocol(id) {}
    // Reports success without extracting anything, so no answer is turned down on the client side
    // for what it carries.
    bool DecodeResponse(std::uint32_t, net::ResponseReader&) override { return true; }
};

// Keeps the low eight bits of one draw per byte. The generator is taken by reference and moves on
// with each draw, so the bytes depend on its seed and on the calls before: adding or reordering a
// size changes the data of the later ones.
std::vector<std::uint8_t> randomBytes(std::mt19937& random, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

// The caller owns the returned buffer and must call ReleaseRef on it.
net::Buffer* bufferOf(const std::vector<std::uint8_t>& bytes)
{
    // The capacity is one more than the content, so even an empty vector asks for one byte instead
    // of none.
    auto* buffer = new net::Buffer(static_cast<std::uint32_t>(bytes.size() + 1));
    buffer->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0);
    return buffer;
}

class BadInputTest : public ::testing::Test {
protected:
    // The database path comes from m_dir, which must therefore be declared ahead of m_server.
    BadInputTest() : m_server(m_dir.file("backend.db")) {}
    void SetUp() override { ASSERT_TRUE(m_server.Start()); }

    std::uint16_t Port() const { return m_server.AuthPort(); }

    // Starts one request with a body of the caller's making and blocks until it ends. When the
    // call does not start, the result is a default-made CallOutcome. The body goes out as the
    // writer leaves it, which lets the cases below send counts and texts that the typed clients
    // would not produce.
    CallOutcome Send(net::ServiceProtocol* protocol, std::uint32_t method, const net::ServiceProtocol::Writer& write)
    {
        auto* call = new net::ProtocolCallContext;
        CallOutcome outcome;
        if (protocol->Call(call, method, write))
            outcome = WaitCall(*call);
        // The context is given up only after WaitCall has returned, so the outcome is read while
        // this reference still holds it.
        call->ReleaseRef();
        return outcome;
    }

    // A plain connection to one of the server's ports, through a stream
    // manager of its own; null when it does not connect.
    net::EndPoint* Connect(net::StreamManager* manager, std::uint16_t port, net::Buffer* request)
    {
        net::StationURL url;
        url.SetAddress("127.0.0.1");
        url.SetPortNumber(port);
        url.SetStreamID(1);
        // Starts as null and is handed out only when the connect succeeded, so a failed attempt
        // reads as null whatever was stored here.
        net::EndPoint* endPoint = nullptr;
        auto* call = new net::CallContext;
        CallOutcome outcome;
        if (manager->GetConnectionManager()->ConnectEndPoint(call, request, {url}, &endPoint, 500))
            outcome = WaitCall(*call);
        call->ReleaseRef();
        return outcome.Succeeded() ? endPoint : nullptr;
    }

    // Members are destroyed in reverse order: the server goes before the network, and the
    // directory with the server's database goes last.
    TempDir m_dir;
    NetworkFixture m_network;
    BackEndProcess m_server;
};

TEST_F(BadInputTest, StrayDatagramsAndUnprovenConnectsLeaveTheServerServing)
{
    ASSERT_TRUE(Player::CreateAccount(Port(), "carol", "pw").Succeeded());
    // The fixed seed makes the random part of each datagram, and of the junk payload further down,
    // the same in each run.
    std::mt19937 random(7);
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    for (std::uint16_t port : {m_server.AuthPort(), m_server.SecurePort()}) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (std::size_t size : {0, 1, 4, 11, 14, 15, 64, 999, 1400}) {
            std::vector<std::uint8_t> bytes = randomBytes(random, size);
            // The sizes 0 and 1 have no two bytes to set. The longer datagrams get a plausible
            // start and random bytes after it.
            if (size >= 2) {
                bytes[0] = 0x31;  // a stream type 3 source, id 1
                bytes[1] = 0x31;
            }
            ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    }
    ::close(fd);

    // Set before the manager is created and started, so the connects below differ from good ones
    // in their payload and not in the access key.
    net::StreamManager::SetAccessKey(kAccessKey);
    auto* manager = new net::ClientStreamManager(3);
    ASSERT_TRUE(manager->Start(0, 0, 0));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> payload;
    };
    // Read with its low byte first, FF FF FF 7F is a count of 2147483647, with two bytes behind
    // it. The junk is drawn from the same generator as the datagrams, so its bytes depend on the
    // sizes sent above.
    const Case cases[] = {
        {"no payload", {}},
        {"short", {1, 2, 3}},
        {"a ticket count past the end", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2}},
        {"junk", randomBytes(random, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty payload becomes a null request, not an empty buffer, so that case connects with
        // no request at all.
        net::Buffer* request = c.payload.empty() ? nullptr : bufferOf(c.payload);
        EXPECT_EQ(Connect(manager, m_server.SecurePort(), request), nullptr);
        // This releases the reference from bufferOf, after Connect has waited for the end of the
        // call.
        if (request)
            request->ReleaseRef();
    }
    manager->ReleaseRef();

    EXPECT_TRUE(m_server.IsRunning());
    // Logging in to the account made at the start needs the service and its stored accounts to
    // work, which a running process alone would not show.
    Player carol(Port());
    EXPECT_EQ(carol.Login("carol", "pw"), code::kSuccess);
}

TEST_F(BadInputTest, RequestsThatLieAreAnsweredWithErrorsAndLoseNothing)
{
    ASSERT_TRUE(Player::CreateAccount(Port(), "dave", "pw").Succeeded());
    Player dave(Port());
    ASSERT_EQ(dave.Login("dave", "pw"), code::kSuccess);
    ASSERT_TRUE(dave.ConnectServices());
    // Later cases aim at this gathering by its m_idMyself, and the search near the end must find
    // it again. The lambdas below capture it by reference and so read the id when they run.
    net::Gathering kept;
    kept.SetDescription(net::String("kept"));
    auto* keep = new net::ProtocolCallContext;
    ASSERT_TRUE(dave.matchMaking->CallRegisterGathering(keep, &kept));
    ASSERT_TRUE(WaitCall(*keep).Succeeded());
    keep->ReleaseRef();

    auto* game = new RawProtocol(102);
    auto* unknown = new RawProtocol(127);
    // Both raw protocols are registered with a client that is already connected, which gives them
    // the end point their calls go out on.
    ASSERT_TRUE(dave.matchMaking->RegisterProtocolWithID(game, 102));
    ASSERT_TRUE(dave.matchMaking->RegisterProtocolWithID(unknown, 127));
    // Requests are sent through the clients' own protocols but with handwritten bodies, going
    // around the typed Call methods and the checks those make.
    net::ServiceProtocol* matchMaking = dave.matchMaking->GetProtocol();
    net::ServiceProtocol* secure = dave.services.GetSecureConnectionClient()->GetProtocol();
    net::ServiceProtocol* accounts = dave.accounts->GetProtocol();
    net::ServiceProtocol* competition = dave.competition->GetProtocol();
    using M = net::Message;
    auto text = [](M& m, const std::string& t) { return net::wire::AppendString(m, t.c_str()); };
    struct Case {
        const char* what;
        net::ServiceProtocol* protocol;
        std::uint32_t method;
        std::function<bool(M&)> write;
        std::uint32_t code;
    };
    // The lies come in two kinds. Some bodies end before their counts are met, such as 0xFFFFFFFF
    // gathering bytes with four present. Others are well formed but ask for something refused,
    // such as an unknown column or method 99.
    const std::vector<Case> cases = {
        {"a gathering byte count past the end", matchMaking, 1,
         [&](M& m) { return text(m, "Gathering") && m.AppendU32(0xFFFFFFFFu) && m.AppendU32(0); },
         code::kInvalidParameters},
        {"a type name too long", matchMaking, 1,
         [&](M& m) { return text(m, std::string(200, 'T')) && m.AppendU32(0); }, code::kInvalidParameters},
        {"a gathering cut short", matchMaking, 1,
         [&](M& m) { return text(m, "Gathering") && m.AppendU32(6) && m.AppendU32(1) && m.AppendU16(0); },
         code::kInvalidParameters},
        {"a query with a second statement", matchMaking, 25,
         [&](M& m) {
             // Text and both numbers are complete on the wire, so the refusal has to come from the
             // query's content.
             return text(m, "WHERE id=1; DROP TABLE accounts") && m.AppendU32(0) && m.AppendU32(30);
         },
         code::kInvalidParameters},
        {"a query joining another table", matchMaking, 25,
         [&](M& m) {
             return text(m, "LEFT JOIN accounts ON Gatherings.id=accounts.pid WHERE type='x'") && m.AppendU32(0) &&
                    m.AppendU32(30);
         },
         code::kInvalidParameters},
        {"a query on an unknown column", matchMaking, 25,
         [&](M& m) { return text(m, "WHERE key='x'") && m.AppendU32(0) && m.AppendU32(30); },
         code::kInvalidParameters},
        {"a query too long", matchMaking, 25,
         [&](M& m) {
             std::string query = "WHERE type='Ranking'";
             // The text starts at 20 characters and grows by 12 a turn, so the loop stops after
             // 249 turns at 3008 characters. The added conditions are simple ones, which leaves
             // the length as the thing to refuse.
             while (query.size() < 3000)
                 query += " AND state=0";
             return text(m, query) && m.AppendU32(0) && m.AppendU32(30);
         },
         code::kInvalidParameters},
        {"a report count past the end", matchMaking, 31,
         [&](M& m) { return m.AppendU32(kept.m_idMyself) && m.AppendU32(0x7FFFFFFFu) && m.AppendU32(5); },
         code::kInvalidParameters},
        {"a report of eleven values", matchMaking, 31,
         [&](M& m) {
             // The list is honest about its length: one record holding eleven ones. It is refused
             // for the number of values and not for running out of bytes.
             return m.AppendU32(kept.m_idMyself) &&
                    net::AppendRecordList(m, std::vector<net::StatsRecord>{
                                                 {dave.PID(), 1, std::vector<std::uint32_t>(11, 1)}});
         },
         code::kInvalidParameters},
        {"a look-up list count past the end", matchMaking, 32,
         [&](M& m) { return m.AppendU32(kept.m_idMyself) && m.AppendU32(1u << 30); }, code::kInvalidParameters},
        {"a gathering that is not there", matchMaking, 11,
         [&](M& m) { return m.AppendU32(999999) && text(m, "1"); }, code::kInvalidParameters},
        {"a method match-making does not have", matchMaking, 99, [](M&) { return true; }, code::kUnknownMethod},
        {"a URL count past the end", secure, 1, [](M& m) { return m.AppendU32(0xFFFFFFFFu); },
         code::kInvalidParameters},
        {"an account text count past the end", accounts, 1, [](M& m) { return m.AppendU16(0xFFFF); },
         code::kInvalidParameters},
        {"a ranking link to a match that is not a ranking", competition, 2,
         [&](M& m) { return m.AppendU32(kept.m_idMyself) && m.AppendU32(kept.m_idMyself); },
         code::kInvalidParameters},
        {"a leaderboard request cut short", game, 2, [&](M& m) { return m.AppendU32(kept.m_idMyself); },
         code::kInvalidParameters},
        {"a protocol the server does not have", unknown, 1, [](M&) { return true; }, code::kUnknownMethod},
    };
    // The cases share one connection and run one after another, so a request that broke the
    // connection would also fail those after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallOutcome outcome = Send(c.protocol, c.method, c.write);
        EXPECT_EQ(outcome.state, net::CallContext::CallFailure);
        EXPECT_EQ(outcome.code, c.code) << std::hex << outcome.code;
    }

    // Junk that is no message at all, and a large one: no answer, no harm.
    std::mt19937 random(11);
    // Sending on the end point itself goes beneath the protocol classes, so the bytes carry no
    // request framing.
    net::EndPoint* secureEndPoint = dave.credentials->GetSecureEndPoint();
    // 600000 bytes cannot travel as one UDP datagram over IPv4, whose payload ends at 65507 bytes.
    for (std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{300}, std::size_t{600000}}) {
        net::Buffer* junk = bufferOf(randomBytes(random, size));
        // Success here means only that the data was taken for sending. The search below shows how
        // the server fared.
        EXPECT_TRUE(secureEndPoint->SendData(junk, 1).IsSuccess());
        junk->ReleaseRef();
    }
    net::TypedRecordList found;
    auto* query = new net::ProtocolCallContext;
    ASSERT_TRUE(dave.matchMaking->CallFindGatherings(query, "WHERE description='kept'", {}, &found));
    EXPECT_TRUE(WaitCall(*query).Succeeded());
    query->ReleaseRef();
    // This must hold before At(0) is used and cast to a gathering.
    ASSERT_EQ(found.Size(), 1u);
    EXPECT_EQ(static_cast<net::Gathering*>(found.At(0))->m_idMyself, kept.m_idMyself);

    // The raw protocols leave the client before the test drops its own references to them.
    dave.matchMaking->UnregisterProtocol(game);
    dave.matchMaking->UnregisterProtocol(unknown);
    game->ReleaseRef();
    unknown->ReleaseRef();

    EXPECT_TRUE(m_server.IsRunning());
    EXPECT_EQ(dave.Logout(), code::kSuccess);
    // A new player starts from nothing, so this login shows that the account outlived the bad
    // requests.
    Player again(Port());
    EXPECT_EQ(again.Login("dave", "pw"), code::kSuccess);
}

}  // namespace
}  // namespace servicestest
