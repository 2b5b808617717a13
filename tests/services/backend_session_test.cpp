// A secure connect held back on the way and sent first by whoever holds it:
// the connection it opens cannot act as the player, and the player, whose
// own connect comes after, logs in and plays, however many copies came
// first. A station on the path between
// a player and the back end forwards every datagram both ways, except that
// it holds the player's secure connect back until told, and hands its
// payload (ticket and authenticator) to the test, which connects with it
// from another address first.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "backend_process.h"
#include "net/objdup/connections/connection_manager.h"
#include "net/objdup/protocol/request_broker.h"
#include "net/runtime/buffer.h"
#include "net/services/clients/service_protocol.h"
#include "net/services/common/codes.h"
#include "net/services/common/wire.h"
#include "net/services/stream/stream_manager.h"
#include "net/transport/end_point.h"
#include "net/transport/packet.h"
#include "player.h"
#include "raw_prudp.h"
#include "support/temp_dir.h"

namespace servicestest {
namespace {

namespace code = net::BackEndCode;

// Takes the port in host byte order and converts it here, so callers pass plain numbers such as a
// port plus one.
sockaddr_in onLoopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int boundOnLoopback(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = onLoopback(port);
    // A port already taken is an expected outcome here, since the station probes for free
    // neighbours; the descriptor is closed so that failed probes do not pile up.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

std::uint16_t boundPortOf(int fd)
{
    // Zeroed first, so a failed getsockname, for instance on a descriptor of -1, yields port 0.
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// The station on the path: a pair of neighbouring ports in front of the
// back end's authentication and secure ports.
class OnPathStation {
public:
    // Opens the two front sockets, then the two back ones, and starts the forwarding thread last,
    // since Run reads both arrays without a lock. Failures are not reported here: the caller has
    // to check IsReady.
    explicit OnPathStation(std::uint16_t serverAuthPort) : m_uiServerPort(serverAuthPort)
    {
        // The kernel chooses the first port and the one above it must happen to be free: if 40000
        // is given and 40001 is taken, both are dropped and another pair is tried, up to 64 times.
        // m_front[1] turning non-negative ends the search.
        for (int attempt = 0; attempt < 64 && m_front[1] < 0; ++attempt) {
            const int first = boundOnLoopback(0);
            const std::uint16_t port = first >= 0 ? boundPortOf(first) : 0;
            // Port 65535 has no neighbour: adding one would wrap to 0 in 16 bits, and the bind
            // would then succeed on an arbitrary port.
            const int second = port && port < 0xFFFF ? boundOnLoopback(static_cast<std::uint16_t>(port + 1)) : -1;
            if (second < 0) {
                if (first >= 0)
                    ::close(first);
                continue;
            }
            m_front[0] = first;
            m_front[1] = second;
        }
        // One back socket for each side, so that the socket a reply arrives on tells which front
        // port it must leave from.
        for (int& fd : m_back)
            fd = boundOnLoopback(0);
        m_thread = std::thread([this] { Run(); });
    }
    ~OnPathStation()
    {
        // The thread must be joined before the descriptors are closed, because it polls and sends
        // on them. Its poll waits at most 20 ms, so it sees the flag soon even with no traffic.
        m_bStop = true;
        m_thread.join();
        for (int fd : {m_front[0], m_front[1], m_back[0], m_back[1]})
            if (fd >= 0)
                ::close(fd);
    }

    // m_front[0] needs no check of its own, as the two front descriptors are only ever set
    // together.
    bool IsReady() const { return m_front[1] >= 0 && m_back[0] >= 0 && m_back[1] >= 0; }
    std::uint16_t AuthPort() const { return boundPortOf(m_front[0]); }

    // The payload of the player's secure connect, once it came and was held.
    bool WaitForHeldConnect(std::vector<std::uint8_t>* payload)
    {
        // The predicate is checked under the lock before any waiting, so a connect held before
        // this call is not missed. On a time-out it returns false and leaves the payload
        // untouched.
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return !m_held.empty(); }))
            return false;
        *payload = m_connectPayload;
        return true;
    }
    // Lets the held connect go on to the back end, and all that follows.
    void Release()
    {
        // Only sets the flag; the station's thread does the sending in its next Flush, so the held
        // connect leaves shortly after this returns, not before.
        std::lock_guard<std::mutex> guard(m_lock);
        m_bReleased = true;
    }

private:
    // The forwarding loop, on the station's own thread. Whatever comes in at a front socket goes
    // to the back end from the back socket of the same side, and replies take the reverse way;
    // only connects on the secure side can be kept.
    void Run()
    {
        // The address last heard from on either front port, to which replies of both sides go. A
        // station therefore serves one player at a time, and replies are dropped until that player
        // has sent something.
        sockaddr_in player{};
        bool known = false;
        while (!m_bStop) {
            // The order matters: entries 0 and 1 face the player, 2 and 3 the back end, and the
            // index modulo 2 is the side, 0 for authentication and 1 for secure. Entry 3, for
            // example, is a secure reply and leaves by m_front[1].
            pollfd fds[4] = {{m_front[0], POLLIN, 0}, {m_front[1], POLLIN, 0}, {m_back[0], POLLIN, 0},
                             {m_back[1], POLLIN, 0}};
            if (::poll(fds, 4, 20) > 0) {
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
                        // Only the secure side is examined, so the connect to the authentication
                        // port passes and the login can get as far as its secure connect.
                        if (side == 1 && Hold(data, static_cast<std::size_t>(got)))
                            continue;
                        sockaddr_in to = onLoopback(static_cast<std::uint16_t>(m_uiServerPort + side));
                        ::sendto(m_back[side], data, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&to),
                                 sizeof to);
                    } else if (known) {
                        ::sendto(m_front[side], data, static_cast<std::size_t>(got), 0,
                                 reinterpret_cast<sockaddr*>(&player), sizeof player);
                    }
                }
            }
            // Runs after a poll that timed out as well, so a release takes effect even when no new
            // datagram arrives.
            Flush();
        }
    }

    // A connect of the player's to the secure port, kept while it is held.
    bool Hold(const std::uint8_t* data, std::size_t size)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // After the release connects are forwarded like any other datagram, including resends that
        // overtake the held ones.
        if (m_bReleased)
            return false;
        auto* datagram = new net::Buffer(static_cast<std::uint32_t>(size + 1));
        datagram->Write(data, static_cast<std::uint32_t>(size), 0);
        auto* packet = new net::PacketIn;
        std::uint32_t length = 0;
        // An acknowledgement has the connect type too, so the flag is tested to keep only
        // requests. A datagram that does not parse counts as no connect and is forwarded
        // unchanged.
        const bool connect = packet->ReadFrom(*datagram, 0, &length) && packet->GetType() == net::PacketConnect &&
                             !(packet->GetFlags() & net::FlagAck);
        // The first held connect supplies the payload; resends are held as well but do not replace
        // it. The bytes are copied because the packet is released just below.
        if (connect && m_held.empty() && packet->GetPayload()) {
            const net::Buffer& payload = *packet->GetPayload();
            m_connectPayload.assign(payload.GetContentPtr(), payload.GetContentPtr() + payload.GetContentSize());
        }
        packet->ReleaseRef();
        datagram->ReleaseRef();
        if (!connect)
            return false;
        // The datagram is kept as raw bytes so that it goes on exactly as the player sent it. The
        // payload was stored before this under the same lock, so a waiter that finds m_held filled
        // finds the payload too.
        m_held.push_back(std::vector<std::uint8_t>(data, data + size));
        m_changed.notify_all();
        return true;
    }

    // Once released, what was held goes on.
    void Flush()
    {
        std::vector<std::vector<std::uint8_t>> held;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // m_bFlushed makes this happen once, though Run calls it every round.
            if (!m_bReleased || m_bFlushed)
                return;
            // Copied so that the sending below runs without the lock.
            held = m_held;
            m_bFlushed = true;
        }
        // Sent from m_back[1], the socket the player's other secure datagrams use, so the back end
        // sees them all come from one address.
        sockaddr_in to = onLoopback(static_cast<std::uint16_t>(m_uiServerPort + 1));
        for (const auto& datagram : held)
            ::sendto(m_back[1], datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    // The authentication port; the secure one is taken to be the next number up.
    std::uint16_t m_uiServerPort;
    // -1 marks a socket that is not open, which poll ignores and the destructor skips.
    int m_front[2] = {-1, -1};
    int m_back[2] = {-1, -1};
    // Atomic because Run reads it without taking m_lock.
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // This and the three members below are shared between the test's thread and Run, and are
    // touched only under m_lock.
    std::vector<std::vector<std::uint8_t>> m_held;
    std::vector<std::uint8_t> m_connectPayload;
    bool m_bReleased = false;
    bool m_bFlushed = false;
};

// Calls of any protocol on any end point, decoding nothing.
class SendingProtocol : public net::ServiceProtocol {
public:
    explicit SendingProtocol(std::uint8_t id) : net::ServiceProtocol(id) {}
    // Accepts any response unread, as the test looks only at the result code of a call.
    bool DecodeResponse(std::uint32_t, net::ResponseReader&) override { return true; }
};

TEST(BackEndSession, AConnectHeldBackAndUsedFirstCannotActAsThePlayerWhoLogsInAfterIt)
{
    TempDir dir;
    NetworkFixture network;
    net::BackEndServices::SetAccessKey(kAccessKey);
    BackEndProcess server(dir.file("backend.db"));
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Player::CreateAccount(server.AuthPort(), "pat", "pat-pw").Succeeded());
    OnPathStation path(server.AuthPort());
    ASSERT_TRUE(path.IsReady());

    // The player logs in through the station on the path; its login waits
    // while its connect is held.
    auto player = std::make_unique<Player>(path.AuthPort());
    std::uint32_t login = 0;
    // Login blocks until the secure connect is answered, so it needs a thread of its own. The
    // result may be read only after the join.
    std::thread logIn([&] { login = player->Login("pat", "pat-pw"); });
    std::vector<std::uint8_t> payload;
    const bool held = path.WaitForHeldConnect(&payload);

    // The holder connects with the player's connect from its own address,
    // first.
    auto* manager = new net::ClientStreamManager(3);
    ASSERT_TRUE(manager->Start(0, 0, 0));
    net::StationURL url;
    url.SetAddress("127.0.0.1");
    // Straight to the back end's secure port, past the station, which would otherwise hold this
    // connect as well.
    url.SetPortNumber(server.SecurePort());
    url.SetStreamID(1);
    auto* request = new net::Buffer(static_cast<std::uint32_t>(payload.size() + 1));
    request->Write(payload.data(), static_cast<std::uint32_t>(payload.size()), 0);
    auto* connectCall = new net::CallContext;
    net::EndPoint* taken = nullptr;
    if (held && manager->GetConnectionManager()->ConnectEndPoint(connectCall, request, {url}, &taken, kWaitMs))
        WaitCall(*connectCall);
    connectCall->ReleaseRef();
    request->ReleaseRef();
    ASSERT_TRUE(held);

    // What the holder tries on that connection as the player.
    auto* matchMaking = new SendingProtocol(21);
    auto* secure = new SendingProtocol(11);
    manager->GetBroker()->RegisterProtocol(matchMaking);
    manager->GetBroker()->RegisterProtocol(secure);
    // Makes one call on the taken connection and gives its result code, or that of a default
    // CallOutcome when the call could not be started.
    auto tryAs = [&](net::ServiceProtocol* protocol, std::uint32_t method, const net::ServiceProtocol::Writer& write) {
        protocol->SetEndPoint(taken);
        auto* call = new net::ProtocolCallContext;
        CallOutcome outcome;
        if (taken && protocol->Call(call, method, write))
            outcome = WaitCall(*call);
        call->ReleaseRef();
        return outcome.code;
    };
    struct Attempt {
        const char* what;
        net::ServiceProtocol* protocol;
        std::uint32_t method;
        net::ServiceProtocol::Writer write;
    };
    const Attempt attempts[] = {
        {"a search", matchMaking, 25,
         [](net::Message& m) {
             return net::wire::AppendString(m, "WHERE type='Ranking'") && m.AppendU32(0) && m.AppendU32(10);
         }},
        {"a place in a match", matchMaking, 11,
         [](net::Message& m) { return m.AppendU32(1) && net::wire::AppendString(m, "1"); }},
        {"the registration of its URLs", secure, 1, [](net::Message& m) { return m.AppendU32(0); }},
        {"the same with a proof of nothing", secure, 4,
         [](net::Message& m) {
             return m.AppendU32(0) && net::wire::AppendString(m, "SessionProof") && m.AppendU32(16) &&
                    m.AppendBytes(std::vector<std::uint8_t>(16, 0).data(), 16);
         }},
    };
    // Run twice, before and after the player's login, to show that the login does not lift the
    // refusal on the connection opened earlier.
    auto holderRefused = [&] {
        for (const Attempt& attempt : attempts) {
            SCOPED_TRACE(attempt.what);
            EXPECT_EQ(tryAs(attempt.protocol, attempt.method, attempt.write), code::kNotAuthenticated) << std::hex;
        }
    };
    // The connect itself is accepted; it is the calls made on it that are refused.
    ASSERT_NE(taken, nullptr) << "the held connect opens a connection";
    holderRefused();

    // The player's own connect comes after all, and the player plays.
    path.Release();
    logIn.join();
    ASSERT_EQ(login, code::kSuccess);
    ASSERT_TRUE(player->ConnectServices());
    net::TypedRecordList rankings;
    auto* query = new net::ProtocolCallContext;
    ASSERT_TRUE(player->matchMaking->CallFindGatherings(query, "WHERE type='Ranking'", {}, &rankings));
    EXPECT_TRUE(WaitCall(*query).Succeeded());
    query->ReleaseRef();
    // Nobody registered a gathering in this test: a newly made database already has three that
    // match.
    EXPECT_EQ(rankings.Size(), 3u);
    holderRefused();

    // The protocols are unregistered while the broker still exists, and the manager that owns it
    // is released last.
    manager->GetBroker()->UnregisterProtocol(matchMaking);
    manager->GetBroker()->UnregisterProtocol(secure);
    matchMaking->ReleaseRef();
    secure->ReleaseRef();
    net::ConnectionManager::ReleaseEndPoint(taken);
    manager->ReleaseRef();
    player->UnbindServices();
    EXPECT_EQ(player->Logout(), code::kSuccess);
}

TEST(BackEndSession, CopiesOfAConnectSentBeforeThePlayersOwnDoNotKeepThePlayerOut)
{
    TempDir dir;
    NetworkFixture network;
    net::BackEndServices::SetAccessKey(kAccessKey);
    BackEndProcess server(dir.file("backend.db"));
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Player::CreateAccount(server.AuthPort(), "pat", "pat-pw").Succeeded());
    struct Case {
        const char* what;
        // Where the copies come from: the player's own address (its login's)
        // or another.
        const char* from;
        int before;
        int after;
    };
    const Case cases[] = {
        {"four copies from the player's address, first", "127.0.0.1", 4, 0},
        {"copies from elsewhere, before and right after the player's own", "127.0.0.9", 4, 4},
    };
    // The cases share one server and account, but each has a station of its own, since one that
    // has released its connect holds no more.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OnPathStation path(server.AuthPort());
        ASSERT_TRUE(path.IsReady());
        auto player = std::make_unique<Player>(path.AuthPort());
        std::uint32_t login = 0;
        std::thread logIn([&] { login = player->Login("pat", "pat-pw"); });
        std::vector<std::uint8_t> payload;
        const bool held = path.WaitForHeldConnect(&payload);
        // Keeps every copy's station alive until the end of the case, so none is destroyed while
        // the player logs in and plays.
        std::vector<std::unique_ptr<RawStation>> copies;
        auto sendCopies = [&](int count) {
            for (int i = 0; i < count; ++i) {
                // Each copy comes from a new station and goes directly to the secure port. It has
                // to finish the SYN exchange first, as the connect is sent only once a signature
                // has come back.
                auto copy = std::make_unique<RawStation>(c.from, server.SecurePort());
                RawStation& station = *copy;
                copies.push_back(std::move(copy));
                station.SendSyn();
                if (station.WaitFor([&] { return station.HasSignature(); }, kWaitMs))
                    station.SendConnect(1, payload);
            }
        };
        if (held)
            sendCopies(c.before);
        // Each copy sent first opened a connection.
        for (auto& copy : copies)
            EXPECT_TRUE(copy->WaitFor([&] { return copy->IsConnected(1); }, kWaitMs));

        path.Release();
        // Sent without waiting for the login, so these copies compete with the player's own
        // connect, which the station forwards at about the same moment.
        sendCopies(c.after);
        logIn.join();
        // Checked only after the join: returning from the test with the thread still joinable
        // would terminate the process.
        ASSERT_TRUE(held);
        EXPECT_EQ(login, code::kSuccess) << std::hex << login;
        if (login == code::kSuccess) {
            EXPECT_TRUE(player->ConnectServices());
            net::TypedRecordList rankings;
            auto* query = new net::ProtocolCallContext;
            EXPECT_TRUE(player->matchMaking->CallFindGatherings(query, "WHERE type='Ranking'", {}, &rankings) &&
                        WaitCall(*query).Succeeded());
            query->ReleaseRef();
            EXPECT_EQ(rankings.Size(), 3u);
        }
        if (login == code::kSuccess) {
            player->UnbindServices();
            EXPECT_EQ(player->Logout(), code::kSuccess);
        }
    }
}

}  // namespace
}  // namespace servicestest
