// Password guessers against zept-backend. A ticket sealed with a player's
// key goes only to a login that proved the key, with a proof sealed to the
// server's key: a stranger asking for one, however it asks, gets nothing to
// test guesses against, and no name look-up; nor does one who records the
// player's own login. Wrong logins and wrong match passwords make the
// guesser's address and the account (or the player) wait longer and longer,
// whatever the number of addresses, while the player logs in at once from a
// device the account trusts, and a match's friend joins it. The hostile
// client is written from the wire; the players are the game's own client
// code; relays put guessers and players at other loopback addresses.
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
#include <mutex>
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
#include "net/services/tickets/challenge_proof.h"
#include "net/services/tickets/login_proof.h"
#include "net/services/tickets/public_seal.h"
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

// Stations at other addresses: for each address a pair of neighbouring ports
// on 127.0.0.1 in front of the back end's two, forwarding both ways from that
// address; all on one thread. Each datagram may be recorded, as one on the
// path sees it.
class AddressRelays {
public:
    struct Datagram {
        bool toServer = false;
        Bytes bytes;
    };

    AddressRelays(const std::vector<std::string>& addresses, std::uint16_t serverAuthPort)
        : m_uiServerPort(serverAuthPort)
    {
        for (const std::string& address : addresses) {
            Relay relay;
            for (int attempt = 0; attempt < 64 && relay.front[1] < 0; ++attempt) {
                const int first = Bound(INADDR_LOOPBACK, 0);
                const std::uint16_t port = first >= 0 ? PortOf(first) : 0;
                const int second =
                    port && port < 0xFFFF ? Bound(INADDR_LOOPBACK, static_cast<std::uint16_t>(port + 1)) : -1;
                if (second < 0) {
                    if (first >= 0)
                        ::close(first);
                    continue;
                }
                relay.front[0] = first;
                relay.front[1] = second;
            }
            in_addr back{};
            ::inet_pton(AF_INET, address.c_str(), &back);
            for (int& fd : relay.back)
                fd = Bound(ntohl(back.s_addr), 0);
            m_relays.push_back(relay);
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~AddressRelays()
    {
        m_bStop = true;
        m_thread.join();
        for (const Relay& relay : m_relays)
            for (int fd : {relay.front[0], relay.front[1], relay.back[0], relay.back[1]})
                if (fd >= 0)
                    ::close(fd);
    }
    AddressRelays(const AddressRelays&) = delete;
    AddressRelays& operator=(const AddressRelays&) = delete;

    bool IsReady() const
    {
        return std::all_of(m_relays.begin(), m_relays.end(), [](const Relay& r) {
            return r.front[1] >= 0 && r.back[0] >= 0 && r.back[1] >= 0;
        });
    }
    // The port a station dials to come from the address at `index`.
    std::uint16_t AuthPort(std::size_t index = 0) const { return PortOf(m_relays[index].front[0]); }
    std::size_t Size() const { return m_relays.size(); }

    void Record(bool on)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bRecording = on;
    }
    std::vector<Datagram> Recorded()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_recorded;
    }

private:
    struct Relay {
        int front[2] = {-1, -1};
        int back[2] = {-1, -1};
        sockaddr_in station{};
        bool known = false;
    };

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
        std::vector<pollfd> fds;
        for (const Relay& relay : m_relays)
            for (int fd : {relay.front[0], relay.front[1], relay.back[0], relay.back[1]})
                fds.push_back({fd, POLLIN, 0});
        while (!m_bStop) {
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                Relay& relay = m_relays[i / 4];
                std::uint8_t data[2048];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t got =
                    ::recvfrom(fds[i].fd, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (got <= 0)
                    continue;
                const int side = static_cast<int>(i % 2);
                const bool toServer = i % 4 < 2;
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    if (m_bRecording)
                        m_recorded.push_back({toServer, Bytes(data, data + got)});
                }
                if (toServer) {
                    relay.station = from;
                    relay.known = true;
                    sockaddr_in to = At(INADDR_LOOPBACK, static_cast<std::uint16_t>(m_uiServerPort + side));
                    ::sendto(relay.back[side], data, static_cast<std::size_t>(got), 0,
                             reinterpret_cast<sockaddr*>(&to), sizeof to);
                } else if (relay.known) {
                    ::sendto(relay.front[side], data, static_cast<std::size_t>(got), 0,
                             reinterpret_cast<sockaddr*>(&relay.station), sizeof relay.station);
                }
            }
        }
    }

    std::uint16_t m_uiServerPort;
    std::vector<Relay> m_relays;
    std::mutex m_lock;
    bool m_bRecording = false;
    std::vector<Datagram> m_recorded;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// One other address.
class AddressRelay : public AddressRelays {
public:
    AddressRelay(const char* address, std::uint16_t serverAuthPort)
        : AddressRelays(std::vector<std::string>{address}, serverAuthPort)
    {
    }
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
            reader.ResultCode() && reader.U32() && reader.Bytes() && reader.Text() && reader.URLList() &&
                reader.Text() && reader.Text();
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
    std::string text;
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
    // connect's answer, with the key to seal the proof to.
    bool Connect(bool askForChallenge, Bytes* challenge = nullptr, Bytes* serverKey = nullptr, std::uint16_t port = 0)
    {
        Disconnect();
        if (!m_bStarted)
            return false;
        net::StationURL url;
        url.SetAddress("127.0.0.1");
        url.SetPortNumber(port ? port : m_uiPort);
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
        Bytes drawn, key;
        if (answer->GetContentSize()) {
            net::BitStream in;
            in.AttachBuffer(answer);
            net::LoginProof::ReadChallenge(in, &drawn, &key);
            in.ReleaseBuffer();
        }
        if (challenge)
            *challenge = drawn;
        if (serverKey)
            *serverKey = key;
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
        net::String text;
        auto* call = new net::ProtocolCallContext;
        const bool sent = m_pProtocol->Call(
            call, extraType ? 2 : 1,
            [&](net::Message& m) {
                const auto size = static_cast<std::uint32_t>(extra.size());
                return net::wire::AppendString(m, name.c_str()) &&
                       (!extraType || (net::wire::AppendString(m, extraType) && m.AppendU32(size) &&
                                       (extra.empty() || m.AppendBytes(extra.data(), size))));
            },
            {&outcome, &answer.pid, &ticket, nullptr, nullptr, nullptr, &text});
        if (sent)
            answer.call = WaitCall(*call);
        call->ReleaseRef();
        answer.outcome = outcome.GetReturnCode();
        answer.ticket = bytesOf(ticket);
        answer.text = text.CStr() ? text.CStr() : "";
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

// The proof of the password for the challenge as the game sends it: sealed
// to the server's key, with a secret (out, when asked for) that the answers
// are sealed with, and the device's token.
Bytes proofOf(const Bytes& serverKey, const net::Key& account, const Bytes& challenge, const Bytes& token = {},
              Bytes* secret = nullptr)
{
    net::LoginProofContents contents;
    if (!net::LoginProof::Make(account, challenge, token, &contents))
        return {};
    if (secret)
        *secret = contents.secret;
    return net::LoginProof::Seal(serverKey, contents);
}

Bytes proofOf(const Bytes& serverKey, const char* password, const Bytes& challenge, const Bytes& token = {},
              Bytes* secret = nullptr)
{
    return proofOf(serverKey, accountKey(password), challenge, token, secret);
}

Bytes bytesOfHex(const std::string& text)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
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
    const Bytes serverKey = bytesOfHex(server->Key());
    const Bytes elsewhere = net::PublicSeal::PublicKeyOf(Bytes(32, 7));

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
        {"10/2 proving a guessed password", true, "LoginProof",
         [&](const Bytes& c) { return proofOf(serverKey, "guess", c); }},
        {"10/2 with the right password's proof of another challenge", true, "LoginProof",
         [&](const Bytes&) { return proofOf(serverKey, "vic-pw", zeros); }},
        {"10/2 with the right proof where no challenge was asked for", false, "LoginProof",
         [&](const Bytes&) { return proofOf(serverKey, "vic-pw", zeros); }},
        {"10/2 with the right proof bare, as before it was sealed", true, "LoginProof",
         [](const Bytes& c) { return net::ChallengeProof::Make(accountKey("vic-pw"), c); }},
        {"10/2 with the right proof sealed to another key", true, "LoginProof",
         [&](const Bytes& c) { return proofOf(elsewhere, "vic-pw", c); }},
        {"10/2 with data of another type", true, "SessionProof", [](const Bytes&) { return Bytes(16, 1); }},
        {"10/2 with a proof too short", true, "LoginProof",
         [&](const Bytes& c) {
             Bytes cut = proofOf(serverKey, "vic-pw", c);
             cut.pop_back();
             return cut;
         }},
    };
    WireClient stranger(server->AuthPort());
    std::set<Bytes> challenges;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        LoginAnswer login;
        // The rule's wait is a millisecond: a try the server takes within
        // it is held (with nothing in its answer either), and asked again
        // once it is over, as a client does.
        for (int held = 0; held < 20; ++held) {
            Bytes challenge, named;
            ASSERT_TRUE(stranger.Connect(way.askForChallenge, &challenge, &named));
            if (way.askForChallenge) {
                ASSERT_EQ(challenge.size(), 16u);
                EXPECT_TRUE(challenges.insert(challenge).second) << "a challenge of its own for each connect";
                EXPECT_EQ(named, serverKey) << "the key to seal to, as the ready line names it";
            }
            login = stranger.Login("vic", way.extraType, way.extra ? way.extra(challenge) : Bytes());
            if (login.outcome != code::kTooManyUsers)
                break;
            EXPECT_TRUE(login.ticket.empty());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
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

    // The player, from the same wire, proves its key: its answers open with
    // the user key and the proof's secret together, never with the user key
    // alone, and its name look-ups and tickets are answered. The challenge
    // served that one login.
    // Past the rule's millisecond after the last wrong try.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Bytes challenge, named, secret;
    ASSERT_TRUE(stranger.Connect(true, &challenge, &named));
    std::uint32_t pid = 0;
    EXPECT_EQ(stranger.LookUp("vic", &pid).code, code::kNotAuthenticated) << "10/4 before the login" << std::hex;
    const Bytes proof = proofOf(named, "vic-pw", challenge, {}, &secret);
    const LoginAnswer login = stranger.Login("vic", "LoginProof", proof);
    ASSERT_EQ(login.outcome, code::kSuccess) << std::hex << login.outcome;
    EXPECT_EQ(login.pid, victim);
    net::Key user;
    ASSERT_TRUE(net::MD5KeyDerivation::DeriveKeyFromKey(nullptr, victim, accountKey("vic-pw"), &user));
    const net::Key answerKey = net::LoginProof::AnswerKey(user, secret);
    EXPECT_FALSE(opensWith(user, login.ticket));
    EXPECT_TRUE(opensWith(answerKey, login.ticket));
    EXPECT_TRUE(stranger.LookUp("guest", &pid).Succeeded());
    EXPECT_EQ(pid, 100u);
    const LoginAnswer ticket = stranger.Ticket(victim, net::kSecureServicePID);
    EXPECT_EQ(ticket.outcome, code::kSuccess);
    EXPECT_FALSE(opensWith(user, ticket.ticket));
    EXPECT_TRUE(opensWith(answerKey, ticket.ticket));
    const LoginAnswer again = stranger.Login("vic", "LoginProof", proof);
    EXPECT_EQ(again.outcome, code::kInvalidPassword);
    EXPECT_TRUE(again.ticket.empty());
    stranger.Disconnect();

    // The game's own client logs in as ever.
    Player player(server->AuthPort());
    EXPECT_EQ(player.Login("vic", "vic-pw"), code::kSuccess);
}

// One who records a player's whole login (every datagram both ways, as one
// on the path) and holds a word list with the password in it finds nothing
// to test the words against: no proof of the account key, no answer that a
// word's key opens. The same listener, on a login of the original wire (the
// proof bare, which the back end refuses), finds the password at once.
TEST_F(BackEndGuessing, ARecordedLoginGivesAWordListNothingToTestItsWordsAgainst)
{
    auto server = Start(1, 1);
    ASSERT_TRUE(server);
    ASSERT_TRUE(Player::CreateAccount(server->AuthPort(), "rec", "tangerine7").Succeeded());
    AddressRelay path("127.0.0.4", server->AuthPort());
    ASSERT_TRUE(path.IsReady());

    path.Record(true);
    std::uint32_t pid = 0;
    {
        Player player(path.AuthPort());
        ASSERT_EQ(player.Login("rec", "tangerine7"), code::kSuccess);
        pid = player.PID();
        ASSERT_TRUE(player.ConnectServices());
    }
    const std::vector<AddressRelays::Datagram> game = path.Recorded();
    {
        WireClient old(path.AuthPort());
        Bytes challenge;
        ASSERT_TRUE(old.Connect(true, &challenge));
        EXPECT_EQ(old.Login("rec", "LoginProof", net::ChallengeProof::Make(accountKey("tangerine7"), challenge))
                      .outcome,
                  code::kInvalidPassword);
    }
    path.Record(false);
    const std::vector<AddressRelays::Datagram> all = path.Recorded();
    const std::vector<AddressRelays::Datagram> bare(all.begin() + static_cast<std::ptrdiff_t>(game.size()), all.end());
    ASSERT_GT(game.size(), 8u);

    // The words a word list has, the password among them.
    const char* const words[] = {"password", "123456", "letmein", "tangerine", "tangerine7", "dragon", "qwerty",
                                 "monkey"};
    struct Found {
        std::set<std::string> byProof;
        std::set<std::string> bySeal;
    };
    auto attack = [&](const std::vector<AddressRelays::Datagram>& recorded) {
        // Every 16 bytes of every datagram: a challenge, or a proof of it.
        std::set<Bytes> windows;
        for (const auto& datagram : recorded)
            for (std::size_t at = 0; at + 16 <= datagram.bytes.size(); ++at)
                windows.insert(Bytes(datagram.bytes.begin() + at, datagram.bytes.begin() + at + 16));
        Found found;
        for (const char* word : words) {
            const net::Key account = accountKey(word);
            net::Key user;
            net::MD5KeyDerivation::DeriveKeyFromKey(nullptr, pid, account, &user);
            for (const Bytes& window : windows)
                if (windows.count(net::ChallengeProof::Make(account, window)))
                    found.byProof.insert(word);
            // Every run of bytes after a length that fits: a sealed answer.
            for (const auto& datagram : recorded) {
                const Bytes& d = datagram.bytes;
                for (std::size_t at = 0; at + 4 <= d.size(); ++at) {
                    const std::uint32_t length = d[at] | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t{d[at + 3]} << 24;
                    if (length < 17 || at + 4 + length > d.size())
                        continue;
                    const Bytes blob(d.begin() + at + 4, d.begin() + at + 4 + length);
                    if (opensWith(user, blob) || opensWith(account, blob))
                        found.bySeal.insert(word);
                }
            }
        }
        return found;
    };
    const Found fromGame = attack(game);
    EXPECT_TRUE(fromGame.byProof.empty()) << *fromGame.byProof.begin();
    EXPECT_TRUE(fromGame.bySeal.empty()) << *fromGame.bySeal.begin();
    const Found fromBare = attack(bare);
    EXPECT_EQ(fromBare.byProof, std::set<std::string>{"tangerine7"}) << "the listener's method works";
}

// Sixty wrong logins from one address, as fast as the server answers: each
// one the server looks at comes no sooner than the rule's wait after the
// last failure, and each one it refuses (0x8003006C, not looked at) came
// within it. Then a device new to the account waits for the account, told
// how long; the player's own device, with the token the back end gave it,
// gets in at once; and the guesser's own address logs in with the right
// password once its wait is over.
TEST_F(BackEndGuessing, SixtyWrongLoginsAreSlowedToTheRuleAndThePlayerStillGetsIn)
{
    auto server = Start(10, 2000);
    ASSERT_TRUE(server);
    ASSERT_TRUE(Player::CreateAccount(server->AuthPort(), "own", "own-pw").Succeeded());
    AddressRelay home("127.0.0.2", server->AuthPort()), away("127.0.0.3", server->AuthPort());
    ASSERT_TRUE(home.IsReady() && away.IsReady());
    Bytes token;
    {
        Player owner(home.AuthPort());
        ASSERT_EQ(owner.Login("own", "own-pw"), code::kSuccess);
        token = owner.trust.deviceToken;
    }
    ASSERT_EQ(token.size(), net::LoginProof::kTokenSize);

    struct Try {
        SteadyClock::time_point sent, answered;
        std::uint32_t outcome;
    };
    std::vector<Try> tries;
    WireClient guesser(server->AuthPort());
    const net::Key guessed = accountKey("not-it");
    for (int i = 0; i < 60; ++i) {
        Bytes challenge, key;
        ASSERT_TRUE(guesser.Connect(true, &challenge, &key));
        const Bytes proof = proofOf(key, guessed, challenge);
        const auto sent = SteadyClock::now();
        const LoginAnswer answer = guesser.Login("own", "LoginProof", proof);
        tries.push_back({sent, SteadyClock::now(), answer.outcome});
        EXPECT_TRUE(answer.ticket.empty());
        if (answer.outcome == code::kTooManyUsers) {
            EXPECT_NE(answer.text.find(";wait="), std::string::npos) << answer.text;
        }
    }
    guesser.Disconnect();

    std::uint32_t failures = 0, refused = 0;
    const Try* last = nullptr;
    for (const Try& t : tries) {
        const std::int64_t wait = GuessLimiter::DelayAfter(m_rule, failures);
        if (t.outcome == code::kInvalidPassword) {
            // Looked at: the server had it no sooner than the wait after
            // the last failure.
            if (last) {
                EXPECT_GT(msBetween(last->sent, t.answered), wait - kServerTick) << "failure " << failures + 1;
            }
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

    // The right password from a device the account does not know, while the
    // account's wait lasts: refused, not looked at, and told how long.
    {
        Player newcomer(away.AuthPort());
        const std::uint32_t outcome = newcomer.Login("own", "own-pw");
        if (msBetween(last->sent, SteadyClock::now()) < wait - kServerTick) {
            EXPECT_EQ(outcome, code::kTooManyUsers) << std::hex << outcome;
            EXPECT_GE(newcomer.trust.waitSeconds, 1u);
            EXPECT_LE(newcomer.trust.waitSeconds, (wait + 999) / 1000);
        } else {
            // A slow machine: the wait may have run out before it came.
            EXPECT_TRUE(outcome == code::kTooManyUsers || outcome == code::kSuccess) << std::hex << outcome;
        }
        if (outcome != code::kSuccess) {
            EXPECT_EQ(newcomer.trust.deviceToken.size(), 0u) << "a refused device is given no token";
        }
    }
    // The player at home with its device's token: in at once.
    {
        Player owner(home.AuthPort());
        owner.trust.deviceToken = token;
        EXPECT_EQ(owner.Login("own", "own-pw"), code::kSuccess);
        EXPECT_EQ(owner.trust.deviceToken, token) << "the device keeps its token";
    }
    // The guesser's address, once its wait (and the account's) is over, with
    // the right one.
    std::this_thread::sleep_until(last->answered + std::chrono::milliseconds(wait + 2));
    Player there(server->AuthPort());
    EXPECT_EQ(there.Login("own", "own-pw"), code::kSuccess);
}

// Forty addresses guess one account as fast as the server takes their tries,
// while its owner logs in now and then from its own device with its token.
// What the server looks at stays within what one guesser at the rule's pace
// would get, however many addresses try and however often the owner logs in
// (its logins give the guessers no fresh tries); the owner is in each time
// within two seconds. The rule's figures are a twentieth of the server's own
// (50 ms first wait, 1 s longest; the owner every 1.5 s in place of 30 s),
// so the run takes seconds, not minutes.
TEST_F(BackEndGuessing, FortyAddressesGuessingOneAccountAreHeldToTheRuleWhileItsOwnerGetsInEachTime)
{
    auto server = Start(50, 1000);
    ASSERT_TRUE(server);
    ASSERT_TRUE(Player::CreateAccount(server->AuthPort(), "own", "own-pw").Succeeded());
    constexpr std::size_t kAddresses = 40, kGuessers = 8;
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < kAddresses; ++i)
        addresses.push_back("127.0.2." + std::to_string(i + 1));
    AddressRelays relays(addresses, server->AuthPort());
    ASSERT_TRUE(relays.IsReady());
    Player owner(server->AuthPort());
    ASSERT_EQ(owner.Login("own", "own-pw"), code::kSuccess);
    ASSERT_EQ(owner.trust.deviceToken.size(), net::LoginProof::kTokenSize);
    ASSERT_EQ(owner.Logout(), code::kSuccess);

    // Each guesser tries through its addresses in turn, a try each 20 ms.
    struct Answered {
        SteadyClock::time_point sent;
        std::uint32_t outcome;
    };
    std::mutex lock;
    std::vector<Answered> answers;
    std::atomic<bool> stop{false};
    std::vector<std::thread> guessers;
    for (std::size_t g = 0; g < kGuessers; ++g) {
        guessers.emplace_back([&, g] {
            WireClient client(server->AuthPort());
            const net::Key guessed = accountKey(("guess-" + std::to_string(g)).c_str());
            for (std::size_t round = 0; !stop; ++round) {
                const std::uint16_t port = relays.AuthPort(g + kGuessers * (round % (kAddresses / kGuessers)));
                Bytes challenge, key;
                if (!client.Connect(true, &challenge, &key, port))
                    continue;
                const auto sent = SteadyClock::now();
                const LoginAnswer answer = client.Login("own", "LoginProof", proofOf(key, guessed, challenge));
                {
                    std::lock_guard<std::mutex> guard(lock);
                    answers.push_back({sent, answer.outcome});
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    const auto start = SteadyClock::now();
    for (int login = 0; login < 4; ++login) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(1500 * (login + 1)));
        const auto begun = SteadyClock::now();
        EXPECT_EQ(owner.Login("own", "own-pw"), code::kSuccess) << "login " << login + 1;
        EXPECT_LT(msBetween(begun, SteadyClock::now()), 2000.0) << "login " << login + 1;
        EXPECT_EQ(owner.Logout(), code::kSuccess);
    }
    stop = true;
    for (std::thread& guesser : guessers)
        guesser.join();

    // One guesser at the rule's pace, trying each millisecond it may, over
    // the same span: no more may have been looked at.
    std::vector<SteadyClock::time_point> looked;
    std::size_t held = 0;
    for (const Answered& a : answers) {
        if (a.outcome == code::kInvalidPassword)
            looked.push_back(a.sent);
        else
            held += a.outcome == code::kTooManyUsers;
    }
    ASSERT_FALSE(looked.empty());
    std::sort(looked.begin(), looked.end());
    const auto span = static_cast<std::int64_t>(msBetween(looked.front(), looked.back()));
    GuessLimiter ideal(m_rule);
    std::size_t allowed = 0;
    for (std::int64_t now = 0; now <= span; ++now)
        if (ideal.MayTry("one", now)) {
            ideal.Failed("one", now);
            ++allowed;
        }
    EXPECT_LE(looked.size(), allowed + 1) << "over " << span << " ms, " << answers.size() << " tries";
    EXPECT_GT(held, looked.size()) << "the guessers tried far more often than they were looked at";
}

// A guesser behind the owner's own address (one router, one carrier address)
// makes that address and the account wait: a device new to the account is
// refused there and elsewhere, told how long in seconds, while the owner's
// device with its token is in at once. The token is the back end's (kept as
// its digest in the file): the same after a restart, which forgets every
// wait.
TEST_F(BackEndGuessing, AGuesserOnTheOwnersAddressKeepsOutNoDeviceWithItsToken)
{
    // Waits long enough that none runs out during the test.
    auto server = Start(30000, 60000);
    ASSERT_TRUE(server);
    ASSERT_TRUE(Player::CreateAccount(server->AuthPort(), "own", "own-pw").Succeeded());
    Bytes token;
    {
        Player device(server->AuthPort());
        ASSERT_EQ(device.Login("own", "own-pw"), code::kSuccess);
        token = device.trust.deviceToken;
    }
    ASSERT_EQ(token.size(), net::LoginProof::kTokenSize);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "after a restart");
        if (run == 1) {
            ASSERT_EQ(server->Stop(), 0);
            ASSERT_TRUE(server->Start());
        }
        const std::uint16_t port = server->AuthPort();
        AddressRelay elsewhere("127.0.0.7", port);
        ASSERT_TRUE(elsewhere.IsReady());
        // Three wrong from the owner's address (loopback, as the owner's):
        // the third makes the address and the account wait 30 s.
        WireClient guesser(port);
        for (int i = 0; i < 4; ++i) {
            Bytes challenge, key;
            ASSERT_TRUE(guesser.Connect(true, &challenge, &key));
            const LoginAnswer answer = guesser.Login("own", "LoginProof", proofOf(key, "nope", challenge));
            EXPECT_EQ(answer.outcome, i < 3 ? code::kInvalidPassword : code::kTooManyUsers) << i;
            if (i == 3) {
                EXPECT_EQ(net::LoginProof::WaitSeconds(answer.text.c_str()), 30u) << answer.text;
            }
        }
        guesser.Disconnect();
        // Devices new to the account: refused here and elsewhere, told how
        // long.
        for (std::uint16_t through : {port, elsewhere.AuthPort()}) {
            Player newcomer(through);
            EXPECT_EQ(newcomer.Login("own", "own-pw"), code::kTooManyUsers);
            EXPECT_GE(newcomer.trust.waitSeconds, 25u);
            EXPECT_LE(newcomer.trust.waitSeconds, 30u);
        }
        // The owner's device, from the guesser's address: in at once.
        Player owner(port);
        owner.trust.deviceToken = token;
        const auto begun = SteadyClock::now();
        EXPECT_EQ(owner.Login("own", "own-pw"), code::kSuccess);
        EXPECT_LT(msBetween(begun, SteadyClock::now()), 2000.0);
        EXPECT_EQ(owner.trust.deviceToken, token);
    }
}

// Names of nobody tell a guesser which names are taken; each costs a try of
// the address, as a wrong password does, however it is asked: the same
// outcomes, the same wait.
TEST_F(BackEndGuessing, NamesOfNobodyAreSlowedLikeWrongPasswords)
{
    auto server = Start(30000, 60000);
    ASSERT_TRUE(server);
    ASSERT_TRUE(Player::CreateAccount(server->AuthPort(), "own", "own-pw").Succeeded());
    AddressRelays from({"127.0.0.5", "127.0.0.6", "127.0.0.8"}, server->AuthPort());
    ASSERT_TRUE(from.IsReady());
    struct Way {
        const char* what;
        std::function<LoginAnswer(WireClient&, std::uint16_t, int)> ask;
        std::uint32_t looked;
    };
    const Way ways[] = {
        {"10/1 for names of nobody, as the original game asks",
         [](WireClient& c, std::uint16_t port, int i) {
             c.Connect(false, nullptr, nullptr, port);
             return c.Login("nobody" + std::to_string(i));
         },
         code::kInvalidUsername},
        {"10/2 for names of nobody, with a proof",
         [](WireClient& c, std::uint16_t port, int i) {
             Bytes challenge, key;
             c.Connect(true, &challenge, &key, port);
             return c.Login("nobody" + std::to_string(i), "LoginProof", proofOf(key, "pw", challenge));
         },
         code::kInvalidUsername},
        {"10/2 with wrong passwords",
         [](WireClient& c, std::uint16_t port, int) {
             Bytes challenge, key;
             c.Connect(true, &challenge, &key, port);
             return c.Login("own", "LoginProof", proofOf(key, "wrong", challenge));
         },
         code::kInvalidPassword},
    };
    WireClient guesser(server->AuthPort());
    for (std::size_t w = 0; w < std::size(ways); ++w) {
        SCOPED_TRACE(ways[w].what);
        for (int i = 0; i < 5; ++i) {
            const LoginAnswer answer = ways[w].ask(guesser, from.AuthPort(w), i);
            EXPECT_EQ(answer.outcome, i < 3 ? ways[w].looked : code::kTooManyUsers) << i << std::hex;
        }
    }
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
    ASSERT_TRUE(call([&](auto* c) { return ann.matchMaking->CallRegisterGathering(c, &match); }).Succeeded());
    const std::uint32_t id = match.m_idMyself;
    ASSERT_TRUE(call([&](auto* c) { return ann.matchMaking->CallParticipate(c, id, ""); }).Succeeded());

    // Eve guesses five wrong, waiting out each refusal.
    Player eve(server->AuthPort());
    ASSERT_EQ(eve.Login("eve", "eve-pw"), code::kSuccess);
    ASSERT_TRUE(eve.ConnectServices());
    SteadyClock::time_point lastSent;
    for (std::uint32_t failures = 0; failures < 5;) {
        const std::string guess = "2;" + std::to_string(failures + 1);
        const auto sent = SteadyClock::now();
        const CallOutcome outcome = call([&](auto* c) { return eve.matchMaking->CallParticipate(c, id, guess.c_str()); });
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
    const CallOutcome early = call([&](auto* c) { return eve.matchMaking->CallParticipate(c, id, right.c_str()); });
    if (msBetween(lastSent, SteadyClock::now()) < GuessLimiter::DelayAfter(m_rule, 5) - kServerTick) {
        EXPECT_EQ(early.code, code::kAccessDenied) << std::hex << early.code;
    }

    // Ben, a friend with the right one, joins at once; Ann hears of him.
    Player ben(friends.AuthPort());
    ASSERT_EQ(ben.Login("ben", "ben-pw"), code::kSuccess);
    ASSERT_TRUE(ben.ConnectServices());
    const std::string joining = "3;" + std::to_string(kHash);
    EXPECT_TRUE(call([&](auto* c) { return ben.matchMaking->CallParticipate(c, id, joining.c_str()); }).Succeeded());
    EventRecord joined;
    ASSERT_TRUE(ann.events.WaitFor(3, 1, &joined));
    EXPECT_EQ(joined.second, ben.PID());
    EXPECT_EQ(joined.text, "3");

    // Wrong guesses of the guest's password hold the guesser's address
    // only: account creation from another goes on at once.
    WireClient stranger(server->AuthPort());
    for (int i = 0; i < 3; ++i) {
        Bytes challenge, key;
        ASSERT_TRUE(stranger.Connect(true, &challenge, &key));
        EXPECT_EQ(stranger.Login("guest", "LoginProof", proofOf(key, "not-the-guest's", challenge)).outcome,
                  code::kInvalidPassword);
    }
    stranger.Disconnect();
    EXPECT_TRUE(Player::CreateAccount(friends.AuthPort(), "dan", "dan-pw").Succeeded());
}

}  // namespace
}  // namespace servicestest
