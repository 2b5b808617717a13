// Password guessers against zept-backend. A ticket sealed with a player's
// key goes only to a login that proved the key: a stranger asking for one,
// however it asks, gets nothing to test guesses against, and no name
// look-up. Wrong logins and wrong match passwords make the guesser's address
// and the account (or the player) wait longer and longer, while the player
// logs in from where it did before, and a match's friend joins it. The
// hostile client is written from the wire; the players are the game's own
// client code; a relay puts a player at another loopback address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backend/guess_limiter.h"
#include "backend_process.h"
#include "net/objdup/connections/connection_manager.h"
#include "net/objdup/protocol/request_broker.h"
#include "net/runtime/bit_stream.h"
#include "net/runtime/buffer.h"
#include "net/services/clients/service_protocol.h"
#include "net/services/common/codes.h"
#include "net/services/common/wire.h"
#include "net/services/stream/stream_manager.h"
#include "net/services/tickets/kerberos.h"
#include "net/services/tickets/key_derivation.h"
#include "net/services/tickets/login_proof.h"
#include "net/transport/end_point.h"
#include "player.h"
#include "support/temp_dir.h"

namespace servicestest {
namespace {

namespace code = net::BackEndCode;
using backend::GuessLimiter;
using backend::GuessRule;
using Bytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;

// The rule's arithmetic.

TEST(GuessRule, TwoFailuresAreFreeThenEachDoublesTheWaitUpToTheLongest)
{
    struct Case {
        const char* rule;
        GuessRule figures;
        std::vector<std::int64_t> waits;  // after 0, 1, 2 ... failures in a row
    };
    GuessRule small;
    small.firstDelayMs = 10;
    small.maxDelayMs = 80;
    const Case cases[] = {
        {"the server's own", GuessRule(), {0, 0, 0, 1000, 2000, 4000, 8000, 16000, 20000, 20000}},
        {"a test's", small, {0, 0, 0, 10, 20, 40, 80, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        for (std::uint32_t n = 0; n < c.waits.size(); ++n)
            EXPECT_EQ(GuessLimiter::DelayAfter(c.figures, n), c.waits[n]) << n << " failures";
        EXPECT_EQ(GuessLimiter::DelayAfter(c.figures, 0xFFFFFFFFu), c.figures.maxDelayMs);
    }
}

// A guesser that tries whenever the server takes a try: 9 in its first
// minute, then one each 20 s.
TEST(GuessRule, AGuesserGetsNineTriesInItsFirstMinuteAndThreeAMinuteAfter)
{
    GuessLimiter limiter;
    std::vector<std::int64_t> taken;
    for (std::int64_t now = 0; now < 5 * 60 * 1000; now += 100) {
        if (limiter.MayTry("guesser", now)) {
            limiter.Failed("guesser", now);
            taken.push_back(now);
        }
    }
    auto within = [&](std::int64_t from, std::int64_t to) {
        return std::count_if(taken.begin(), taken.end(), [&](std::int64_t t) { return t >= from && t < to; });
    };
    EXPECT_EQ(within(0, 60000), 9);
    for (int minute = 2; minute < 5; ++minute)
        EXPECT_EQ(within(minute * 60000, (minute + 1) * 60000), 3) << "minute " << minute + 1;
}

TEST(GuessLimiter, ATryTooSoonCountsNothingAndFailuresAreForgottenAWhileAfterTheLast)
{
    GuessLimiter limiter;
    const std::int64_t forget = GuessRule().forgetMs;
    for (int i = 0; i < 3; ++i)
        limiter.Failed("a", 1000);
    EXPECT_EQ(limiter.NextTryAt("a", 1000), 2000);
    EXPECT_FALSE(limiter.MayTry("a", 1999));
    EXPECT_EQ(limiter.Failures("a", 1999), 3u) << "a refused try counts nothing";
    EXPECT_TRUE(limiter.MayTry("a", 2000));
    EXPECT_TRUE(limiter.MayTry("b", 1000)) << "keys wait alone";
    limiter.Failed("a", 2000);
    EXPECT_EQ(limiter.NextTryAt("a", 2000), 4000);
    EXPECT_EQ(limiter.Failures("a", 2000 + forget - 1), 4u);
    EXPECT_EQ(limiter.NextTryAt("a", 2000 + forget), 0) << "forgotten";
    EXPECT_EQ(limiter.Size(), 0u);
    limiter.Failed("a", 2000 + forget);
    EXPECT_EQ(limiter.Failures("a", 2000 + forget), 1u) << "counting starts again";
    limiter.Forget("a");
    EXPECT_EQ(limiter.Failures("a", 2000 + forget), 0u);
    // Many guessers: what is forgotten goes as the table grows.
    for (int i = 0; i < 10000; ++i)
        limiter.Failed("old " + std::to_string(i), 0);
    for (int i = 0; i < 10000; ++i)
        limiter.Failed("new " + std::to_string(i), forget + 1);
    EXPECT_LE(limiter.Size(), 10000u + 4096u);
}

// A player at another address: a pair of neighbouring ports on 127.0.0.1 in
// front of the back end's two, forwarding both ways from `address`.
class AddressRelay {
public:
    AddressRelay(const char* address, std::uint16_t serverAuthPort) : m_uiServerPort(serverAuthPort)
    {
        for (int attempt = 0; attempt < 64 && m_front[1] < 0; ++attempt) {
            const int first = Bound(INADDR_LOOPBACK, 0);
            const std::uint16_t port = first >= 0 ? PortOf(first) : 0;
            const int second =
                port && port < 0xFFFF ? Bound(INADDR_LOOPBACK, static_cast<std::uint16_t>(port + 1)) : -1;
            if (second < 0) {
                if (first >= 0)
                    ::close(first);
                continue;
            }
            m_front[0] = first;
            m_front[1] = second;
        }
        in_addr back{};
        ::inet_pton(AF_INET, address, &back);
        for (int& fd : m_back)
            fd = Bound(ntohl(back.s_addr), 0);
        m_thread = std::thread([this] { Run(); });
    }
    ~AddressRelay()
    {
        m_bStop = true;
        m_thread.join();
        for (int fd : {m_front[0], m_front[1], m_back[0], m_back[1]})
            if (fd >= 0)
                ::close(fd);
    }
    AddressRelay(const AddressRelay&) = delete;
    AddressRelay& operator=(const AddressRelay&) = delete;

    bool IsReady() const { return m_front[1] >= 0 && m_back[0] >= 0 && m_back[1] >= 0; }
    std::uint16_t AuthPort() const { return PortOf(m_front[0]); }

private:
    static sockaddr_in At(std::uint32_t address, std::uint16_t port)
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(address);
        return at;
    }
    static int Bound(std::uint32_t address, std::uint16_t port)
    {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at = At(address, port);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            ::close(fd);
            fd = -1;
        }
        return fd;
    }
    static std::uint16_t PortOf(int fd)
    {
        sockaddr_in at{};
        socklen_t length = sizeof at;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
        return ntohs(at.sin_port);
    }

    void Run()
    {
        sockaddr_in player{};
        bool known = false;
        while (!m_bStop) {
            pollfd fds[4] = {{m_front[0], POLLIN, 0}, {m_front[1], POLLIN, 0}, {m_back[0], POLLIN, 0},
                             {m_back[1], POLLIN, 0}};
            if (::poll(fds, 4, 20) <= 0)
                continue;
            for (int i = 0; i < 4; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                std::uint8_t data[2048];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t got =
                    ::recvfrom(fds[i].fd, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (got <= 0)
                    continue;
                const int side = i % 2;
                if (i < 2) {
                    player = from;
                    known = true;
                    sockaddr_in to = At(INADDR_LOOPBACK, static_cast<std::uint16_t>(m_uiServerPort + side));
                    ::sendto(m_back[side], data, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&to),
                             sizeof to);
                } else if (known) {
                    ::sendto(m_front[side], data, static_cast<std::size_t>(got), 0,
                             reinterpret_cast<sockaddr*>(&player), sizeof player);
                }
            }
        }
    }

    std::uint16_t m_uiServerPort;
    int m_front[2] = {-1, -1};
    int m_back[2] = {-1, -1};
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// The authentication protocol's answers as they come: the outcome, the pid
// and the ticket data of a login, the outcome and the sealed reply of a
// ticket request, the pid of a name.
class AuthenticationWire : public net::ServiceProtocol {
public:
    AuthenticationWire() : net::ServiceProtocol(10) {}
    bool DecodeResponse(std::uint32_t method, net::ResponseReader& reader) override
    {
        switch (method) {
        case 1:
        case 2:
            reader.ResultCode() && reader.U32() && reader.Bytes();
            return true;
        case 3:
            reader.ResultCode() && reader.Bytes();
            return true;
        case 4:
            reader.U32();
            return true;
        default:
            return false;
        }
    }
};

struct LoginAnswer {
    CallOutcome call;
    std::uint32_t outcome = 0;
    std::uint32_t pid = 0;
    Bytes ticket;
};

Bytes bytesOf(const net::Buffer& buffer)
{
    return Bytes(buffer.GetContentPtr(), buffer.GetContentPtr() + buffer.GetContentSize());
}

// A client of the authentication port as a hostile user writes one: its
// connects and requests made by hand, one connection at a time.
class WireClient {
public:
    explicit WireClient(std::uint16_t port) : m_uiPort(port)
    {
        m_bStarted = m_pManager->Start(0, 0, 0) && m_pManager->GetBroker()->RegisterProtocol(m_pProtocol);
    }
    ~WireClient()
    {
        Disconnect();
        if (m_bStarted)
            m_pManager->GetBroker()->UnregisterProtocol(m_pProtocol);
        m_pProtocol->ReleaseRef();
        m_pManager->ReleaseRef();
    }
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    // A new connection; one that asks for a login challenge gets it in the
    // connect's answer (the u32 length and its bytes).
    bool Connect(bool askForChallenge, Bytes* challenge = nullptr)
    {
        Disconnect();
        if (!m_bStarted)
            return false;
        net::StationURL url;
        url.SetAddress("127.0.0.1");
        url.SetPortNumber(m_uiPort);
        url.SetStreamID(1);
        net::Buffer* request = nullptr;
        if (askForChallenge) {
            request = new net::Buffer(16);
            net::BitStream out;
            out.AttachBuffer(request);
            net::TicketLayout::WriteU32(out, 1);
            out.ReleaseBuffer();
        }
        auto* answer = new net::Buffer(64);
        auto* call = new net::CallContext;
        const bool connected =
            m_pManager->GetConnectionManager()->ConnectEndPoint(call, request, {url}, &m_pEndPoint, kWaitMs, answer) &&
            WaitCall(*call).state == net::CallContext::CallSuccess && m_pEndPoint;
        if (challenge) {
            challenge->clear();
            net::Buffer bytes(64);
            net::BitStream in;
            in.AttachBuffer(answer);
            if (answer->GetContentSize() && in.ReadBuffer(bytes))
                *challenge = bytesOf(bytes);
            in.ReleaseBuffer();
        }
        call->ReleaseRef();
        answer->ReleaseRef();
        if (request)
            request->ReleaseRef();
        m_pProtocol->SetEndPoint(m_pEndPoint);
        return connected;
    }

    void Disconnect()
    {
        m_pProtocol->SetEndPoint(nullptr);
        if (!m_pEndPoint)
            return;
        auto* call = new net::CallContext;
        if (m_pManager->GetConnectionManager()->DisconnectEndPoint(call, m_pEndPoint))
            WaitCall(*call);
        else
            net::ConnectionManager::ReleaseEndPoint(m_pEndPoint);
        call->ReleaseRef();
        m_pEndPoint = nullptr;
    }

    // 10/1 (no extra data), or 10/2 with a record of the type and bytes.
    LoginAnswer Login(const std::string& name, const char* extraType = nullptr, const Bytes& extra = {})
    {
        LoginAnswer answer;
        net::Result outcome;
        net::Buffer ticket(256);
        auto* call = new net::ProtocolCallContext;
        const bool sent = m_pProtocol->Call(
            call, extraType ? 2 : 1,
            [&](net::Message& m) {
                const auto size = static_cast<std::uint32_t>(extra.size());
                return net::wire::AppendString(m, name.c_str()) &&
                       (!extraType || (net::wire::AppendString(m, extraType) && m.AppendU32(size) &&
                                       (extra.empty() || m.AppendBytes(extra.data(), size))));
            },
            {&outcome, &answer.pid, &ticket});
        if (sent)
            answer.call = WaitCall(*call);
        call->ReleaseRef();
        answer.outcome = outcome.GetReturnCode();
        answer.ticket = bytesOf(ticket);
        return answer;
    }

    // 10/3: the outcome in the answer and its sealed reply.
    LoginAnswer Ticket(std::uint32_t requester, std::uint32_t target)
    {
        LoginAnswer answer;
        net::Result outcome;
        net::Buffer reply(256);
        auto* call = new net::ProtocolCallContext;
        if (m_pProtocol->Call(
                call, 3, [&](net::Message& m) { return m.AppendU32(requester) && m.AppendU32(target); },
                {&outcome, &reply}))
            answer.call = WaitCall(*call);
        call->ReleaseRef();
        answer.outcome = outcome.GetReturnCode();
        answer.ticket = bytesOf(reply);
        return answer;
    }

    // 10/4: the call's outcome; the pid when it answered.
    CallOutcome LookUp(const std::string& name, std::uint32_t* pid)
    {
        CallOutcome outcome;
        auto* call = new net::ProtocolCallContext;
        if (m_pProtocol->Call(
                call, 4, [&](net::Message& m) { return net::wire::AppendString(m, name.c_str()); }, {pid}))
            outcome = WaitCall(*call);
        call->ReleaseRef();
        return outcome;
    }

private:
    std::uint16_t m_uiPort;
    net::ClientStreamManager* m_pManager = new net::ClientStreamManager(3);
    AuthenticationWire* m_pProtocol = new AuthenticationWire;
    bool m_bStarted = false;
    net::EndPoint* m_pEndPoint = nullptr;
};

// MD5 65,000 times over the password: what the back end keeps, and what a
// login proves.
net::Key accountKey(const char* password)
{
    net::Key key;
    net::MD5KeyDerivation::DeriveKeyFromStringDefault(nullptr, password, &key);
    return key;
}

Bytes proofOf(const char* password, const Bytes& challenge)
{
    return net::LoginProof::Make(accountKey(password), challenge);
}

bool opensWith(const net::Key& key, const Bytes& sealed)
{
    net::Buffer buffer(static_cast<std::uint32_t>(sealed.size() + 1));
    net::KerberosAuthentication cipher;
    return !sealed.empty() && buffer.Write(sealed.data(), static_cast<std::uint32_t>(sealed.size()), 0) &&
           cipher.SetKey(key) && cipher.Open(buffer);
}

double msBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The server counts whole milliseconds: a wait it keeps may be up to one
// short of the figure in real time, and one it refuses up to one over.
constexpr double kServerTick = 1.0;

class BackEndGuessing : public ::testing::Test {
protected:
    void SetUp() override { net::BackEndServices::SetAccessKey(kAccessKey); }

    // A back end whose waits are the figures given (milliseconds).
    std::unique_ptr<BackEndProcess> Start(std::int64_t firstDelayMs, std::int64_t maxDelayMs)
    {
        m_rule.firstDelayMs = firstDelayMs;
        m_rule.maxDelayMs = maxDelayMs;
        auto server = std::make_unique<BackEndProcess>(
            m_dir.file("backend.db"), std::vector<std::string>{"--guess-delay", std::to_string(firstDelayMs),
                                                               "--guess-delay-max", std::to_string(maxDelayMs)});
        return server->Start() ? std::move(server) : nullptr;
    }

    TempDir m_dir;
    NetworkFixture m_network;
    GuessRule m_rule;
};

TEST_F(BackEndGuessing, AStrangerGetsNothingToTestAGuessAgainstAndNoLookUpHoweverItAsks)
{
    auto server = Start(1, 1);
    ASSERT_TRUE(server);
    ASSERT_TRUE(Player::CreateAccount(server->AuthPort(), "vic", "vic-pw").Succeeded());
    std::uint32_t victim = 0;
    {
        Player player(server->AuthPort());
        ASSERT_EQ(player.Login("vic", "vic-pw"), code::kSuccess);
        victim = player.PID();
    }
    ASSERT_GE(victim, 1000u);

    struct Way {
        const char* what;
        bool askForChallenge;
        const char* extraType;
        // The extra data, from the connection's challenge.
        std::function<Bytes(const Bytes&)> extra;
    };
    const Bytes zeros(16, 0);
    const Way ways[] = {
        {"10/1 as the original game sends it", false, nullptr, nullptr},
        {"10/1 on a connection that asked for a challenge", true, nullptr, nullptr},
        {"10/2 proving a guessed password", true, "LoginProof", [](const Bytes& c) { return proofOf("guess", c); }},
        {"10/2 with the right password's proof of another challenge", true, "LoginProof",
         [&](const Bytes&) { return proofOf("vic-pw", zeros); }},
        {"10/2 with the right proof where no challenge was asked for", false, "LoginProof",
         [&](const Bytes&) { return proofOf("vic-pw", zeros); }},
        {"10/2 with data of another type", true, "SessionProof", [](const Bytes&) { return Bytes(16, 1); }},
        {"10/2 with a proof too short", true, "LoginProof",
         [](const Bytes& c) { return Bytes(c.begin(), c.end() - 1); }},
    };
    WireClient stranger(server->AuthPort());
    std::set<Bytes> challenges;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        Bytes challenge;
        ASSERT_TRUE(stranger.Connect(way.askForChallenge, &challenge));
        if (way.askForChallenge) {
            ASSERT_EQ(challenge.size(), 16u);
            EXPECT_TRUE(challenges.insert(challenge).second) << "a challenge of its own for each connect";
        }
        const LoginAnswer login = stranger.Login("vic", way.extraType, way.extra ? way.extra(challenge) : Bytes());
        ASSERT_TRUE(login.call.Succeeded()) << std::hex << login.call.code;
        EXPECT_EQ(login.outcome, code::kInvalidPassword) << std::hex << login.outcome;
        EXPECT_EQ(login.pid, 0u);
        EXPECT_TRUE(login.ticket.empty()) << "no ticket data at all";
        // Nor a ticket for the secure service, nor a name.
        const LoginAnswer ticket = stranger.Ticket(victim, net::kSecureServicePID);
        EXPECT_EQ(ticket.outcome, code::kNotAuthenticated) << std::hex << ticket.outcome;
        EXPECT_TRUE(ticket.ticket.empty());
        std::uint32_t pid = 0;
        EXPECT_EQ(stranger.LookUp("vic", &pid).code, code::kNotAuthenticated) << std::hex;
        EXPECT_EQ(pid, 0u);
    }

    // The player, from the same wire, proves its key: its ticket opens with
    // the user key, and its name look-ups and tickets are answered. The
    // challenge served that one login.
    Bytes challenge;
    ASSERT_TRUE(stranger.Connect(true, &challenge));
    std::uint32_t pid = 0;
    EXPECT_EQ(stranger.LookUp("vic", &pid).code, code::kNotAuthenticated) << "10/4 before the login" << std::hex;
    const LoginAnswer login = stranger.Login("vic", "LoginProof", proofOf("vic-pw", challenge));
    ASSERT_EQ(login.outcome, code::kSuccess) << std::hex << login.outcome;
    EXPECT_EQ(login.pid, victim);
    net::Key user;
    ASSERT_TRUE(net::MD5KeyDerivation::DeriveKeyFromKey(nullptr, victim, accountKey("vic-pw"), &user));
    EXPECT_TRUE(opensWith(user, login.ticket));
    EXPECT_TRUE(stranger.LookUp("guest", &pid).Succeeded());
    EXPECT_EQ(pid, 100u);
    const LoginAnswer ticket = stranger.Ticket(victim, net::kSecureServicePID);
    EXPECT_EQ(ticket.outcome, code::kSuccess);
    EXPECT_TRUE(opensWith(user, ticket.ticket));
    const LoginAnswer again = stranger.Login("vic", "LoginProof", proofOf("vic-pw", challenge));
    EXPECT_EQ(again.outcome, code::kInvalidPassword);
    EXPECT_TRUE(again.ticket.empty());
    stranger.Disconnect();

    // The game's own client logs in as ever.
    Player player(server->AuthPort());
    EXPECT_EQ(player.Login("vic", "vic-pw"), code::kSuccess);
}

// Sixty wrong logins from one address, as fast as the server answers: each
// one the server looks at comes no sooner than the rule's wait after the
// last failure, and each one it refuses (0x8003006C, not looked at) came
// within it. Then the player gets in at once from an address it logged in
// from before, a new address waits for the account, and the guesser's own
// address logs in with the right password once its wait is over.
TEST_F(BackEndGuessing, SixtyWrongLoginsAreSlowedToTheRuleAndThePlayerStillGetsIn)
{
    auto server = Start(10, 2000);
    ASSERT_TRUE(server);
    ASSERT_TRUE(Player::CreateAccount(server->AuthPort(), "own", "own-pw").Succeeded());
    AddressRelay home("127.0.0.2", server->AuthPort()), away("127.0.0.3", server->AuthPort());
    ASSERT_TRUE(home.IsReady() && away.IsReady());
    {
        Player owner(home.AuthPort());
        ASSERT_EQ(owner.Login("own", "own-pw"), code::kSuccess);
    }

    struct Try {
        SteadyClock::time_point sent, answered;
        std::uint32_t outcome;
    };
    std::vector<Try> tries;
    WireClient guesser(server->AuthPort());
    const net::Key guessed = accountKey("not-it");
    for (int i = 0; i < 60; ++i) {
        Bytes challenge;
        ASSERT_TRUE(guesser.Connect(true, &challenge));
        const Bytes proof = net::LoginProof::Make(guessed, challenge);
        const auto sent = SteadyClock::now();
        const LoginAnswer answer = guesser.Login("own", "LoginProof", proof);
        tries.push_back({sent, SteadyClock::now(), answer.outcome});
        EXPECT_TRUE(answer.ticket.empty());
    }
    guesser.Disconnect();

    std::uint32_t failures = 0, refused = 0;
    const Try* last = nullptr;
    for (const Try& t : tries) {
        const std::int64_t wait = GuessLimiter::DelayAfter(m_rule, failures);
        if (t.outcome == code::kInvalidPassword) {
            // Looked at: the server had it no sooner than the wait after
            // the last failure.
            if (last)
                EXPECT_GT(msBetween(last->sent, t.answered), wait - kServerTick) << "failure " << failures + 1;
            ++failures;
            last = &t;
        } else {
            EXPECT_EQ(t.outcome, code::kTooManyUsers) << std::hex << t.outcome;
            ASSERT_NE(last, nullptr) << "the first try is looked at";
            // Refused: it came within the wait.
            EXPECT_LT(msBetween(last->answered, t.sent), wait + kServerTick) << "after failure " << failures;
            ++refused;
        }
    }
    EXPECT_GE(failures, 4u);
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(failures + refused, 60u);
    const std::int64_t wait = GuessLimiter::DelayAfter(m_rule, failures);

    // The right password from an address the account never logged in from,
    // while the account's wait lasts: refused, not looked at.
    {
        WireClient newcomer(away.AuthPort());
        Bytes challenge;
        ASSERT_TRUE(newcomer.Connect(true, &challenge));
        const LoginAnswer early = newcomer.Login("own", "LoginProof", proofOf("own-pw", challenge));
        if (msBetween(last->sent, SteadyClock::now()) < wait - kServerTick)
            EXPECT_EQ(early.outcome, code::kTooManyUsers) << std::hex << early.outcome;
        EXPECT_TRUE(early.ticket.empty());
    }
    // The player at home: in at once.
    {
        Player owner(home.AuthPort());
        EXPECT_EQ(owner.Login("own", "own-pw"), code::kSuccess);
    }
    // The guesser's address, once its wait is over, with the right one.
    std::this_thread::sleep_until(last->answered + std::chrono::milliseconds(wait + 2));
    Player there(server->AuthPort());
    EXPECT_EQ(there.Login("own", "own-pw"), code::kSuccess);
}

// A guesser's five wrong passwords on a match hold the guesser, not the
// host's friend, who joins at once from its own address; and wrong guesses
// of the guest's public password hold no one's account creation.
TEST_F(BackEndGuessing, AStrangersGuessesHoldNeitherTheMatchsFriendNorAccountCreation)
{
    auto server = Start(200, 1600);
    ASSERT_TRUE(server);
    for (const char* name : {"ann", "eve", "ben"})
        ASSERT_TRUE(Player::CreateAccount(server->AuthPort(), name, std::string(name) + "-pw").Succeeded()) << name;
    AddressRelay friends("127.0.0.2", server->AuthPort());
    ASSERT_TRUE(friends.IsReady());
    auto call = [](const std::function<bool(net::ProtocolCallContext*)>& send) {
        auto* context = new net::ProtocolCallContext;
        CallOutcome outcome;
        if (send(context))
            outcome = WaitCall(*context);
        context->ReleaseRef();
        return outcome;
    };

    Player ann(server->AuthPort());
    ASSERT_EQ(ann.Login("ann", "ann-pw"), code::kSuccess);
    ASSERT_TRUE(ann.ConnectServices());
    constexpr std::uint64_t kHash = 0x51515151;
    // The game's class (registered once while clients live).
    if (auto* prototype = new MatchGathering; !net::MatchMakingClient::RegisterGatheringPrototype(prototype))
        prototype->ReleaseRef();
    MatchGathering match;
    match.SetDescription(net::String("friends only"));
    match.m_uiMinParticipants = match.m_uiMaxParticipants = 2;
    match.m_CarType = 1;
    match.m_PasswordHash = kHash;
    ASSERT_TRUE(call([&](auto* c) { return ann.matchMaking->CallMethod1(c, &match); }).Succeeded());
    const std::uint32_t id = match.m_idMyself;
    ASSERT_TRUE(call([&](auto* c) { return ann.matchMaking->CallMethod11(c, id, ""); }).Succeeded());

    // Eve guesses five wrong, waiting out each refusal.
    Player eve(server->AuthPort());
    ASSERT_EQ(eve.Login("eve", "eve-pw"), code::kSuccess);
    ASSERT_TRUE(eve.ConnectServices());
    SteadyClock::time_point lastSent;
    for (std::uint32_t failures = 0; failures < 5;) {
        const std::string guess = "2;" + std::to_string(failures + 1);
        const auto sent = SteadyClock::now();
        const CallOutcome outcome = call([&](auto* c) { return eve.matchMaking->CallMethod11(c, id, guess.c_str()); });
        if (outcome.code == code::kInvalidPassword) {
            ++failures;
            lastSent = sent;
        } else {
            ASSERT_EQ(outcome.code, code::kAccessDenied) << std::hex << outcome.code;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The right one at once is not looked at while her wait lasts.
    const std::string right = "2;" + std::to_string(kHash);
    const CallOutcome early = call([&](auto* c) { return eve.matchMaking->CallMethod11(c, id, right.c_str()); });
    if (msBetween(lastSent, SteadyClock::now()) < GuessLimiter::DelayAfter(m_rule, 5) - kServerTick)
        EXPECT_EQ(early.code, code::kAccessDenied) << std::hex << early.code;

    // Ben, a friend with the right one, joins at once; Ann hears of him.
    Player ben(friends.AuthPort());
    ASSERT_EQ(ben.Login("ben", "ben-pw"), code::kSuccess);
    ASSERT_TRUE(ben.ConnectServices());
    const std::string joining = "3;" + std::to_string(kHash);
    EXPECT_TRUE(call([&](auto* c) { return ben.matchMaking->CallMethod11(c, id, joining.c_str()); }).Succeeded());
    EventRecord joined;
    ASSERT_TRUE(ann.events.WaitFor(3, 1, &joined));
    EXPECT_EQ(joined.second, ben.PID());
    EXPECT_EQ(joined.text, "3");

    // Wrong guesses of the guest's password hold the guesser's address
    // only: account creation from another goes on at once.
    WireClient stranger(server->AuthPort());
    for (int i = 0; i < 3; ++i) {
        Bytes challenge;
        ASSERT_TRUE(stranger.Connect(true, &challenge));
        EXPECT_EQ(stranger.Login("guest", "LoginProof", proofOf("not-the-guest's", challenge)).outcome,
                  code::kInvalidPassword);
    }
    stranger.Disconnect();
    EXPECT_TRUE(Player::CreateAccount(friends.AuthPort(), "dan", "dan-pw").Succeeded());
}

}  // namespace
}  // namespace servicestest
