// The version file under slow and greedy clients: clients that send a byte
// now and then, or nothing, hold up nobody else's answer, and their
// connections end at the time-out whatever they send; one address holds a
// bounded share of the connections; a thousand slow clients from forty
// addresses leave a fresh one served at once, and a connection past the
// limit is refused as it comes, never left waiting.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "backend_process.h"
#include "support/temp_dir.h"

namespace servicestest {
namespace {

using Clock = std::chrono::steady_clock;

// A TCP connection to the server's HTTP port from the dotted loopback
// address; -1 when it cannot be made.
int connectFrom(const char* address, int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &own.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
                    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// Whether the server ended the connection within the time (it reads the
// end, or an error).
bool endsWithin(int fd, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(std::max<long long>(left, 0))) > 0) {
            char chunk[256];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return true;
        }
        if (left <= 0)
            return false;
    }
}

struct Fetched {
    std::string body;
    std::chrono::milliseconds took{0};
};

// The version file as the game asks for it, waiting at most the limit.
Fetched fetchVersion(const char* address, int port, std::chrono::milliseconds limit = std::chrono::seconds(1))
{
    Fetched fetched;
    const auto start = Clock::now();
    const int fd = connectFrom(address, port);
    if (fd < 0)
        return fetched;
    const std::string request = "GET /versions/zeptvyt.txt?num=77 HTTP/1.1\r\nHost: localhost\r\n"
                                "User-Agent: Palvento Update Agent\r\nPragma: no-cache\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    const auto deadline = start + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0)
            break;
        char chunk[512];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        answer.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    fetched.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    const std::size_t body = answer.find("\r\n\r\n");
    if (answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 && body != std::string::npos)
        fetched.body = answer.substr(body + 4);
    return fetched;
}

TEST(BackEndHttp, TwentySlowClientsHoldUpNoVersionAnswerAndLastNoLongerThanTheTimeOut)
{
    TempDir dir;
    constexpr int kTimeOutSeconds = 4;
    BackEndProcess server(dir.file("http.db"), {"--http-timeout", std::to_string(kTimeOutSeconds)});
    ASSERT_TRUE(server.Start());
    const int port = server.HttpPort();

    // Ten send their request a byte at a time, a byte every 200 ms; ten send
    // half a request line and then nothing.
    const std::string request = "GET /versions/zeptvyt.txt HTTP/1.1\r\nHost: localhost\r\n\r\n";
    struct Slow {
        int fd;
        bool trickles;
        std::size_t sent;
        Clock::time_point since;
    };
    std::vector<Slow> slow;
    for (int i = 0; i < 20; ++i) {
        const int fd = connectFrom("127.0.0.1", port);
        ASSERT_GE(fd, 0);
        const bool trickles = i % 2 == 0;
        ::send(fd, request.data(), trickles ? 1 : 8, MSG_NOSIGNAL);
        slow.push_back({fd, trickles, trickles ? 1u : 8u, Clock::now()});
    }
    auto trickle = [&] {
        for (Slow& s : slow)
            if (s.trickles && s.fd >= 0 && s.sent < request.size())
                ::send(s.fd, request.data() + s.sent++, 1, MSG_NOSIGNAL);
    };

    // While they trickle, the version file comes at once, time after time.
    for (int round = 0; round < 5; ++round) {
        trickle();
        const Fetched fetched = fetchVersion("127.0.0.1", port);
        EXPECT_EQ(fetched.body, "1002") << round;
        EXPECT_LT(fetched.took, std::chrono::seconds(1)) << round;
        ::poll(nullptr, 0, 200);
    }
    // (Unless this machine was so slow that their time is up already.)
    if (Clock::now() < slow.front().since + std::chrono::seconds(kTimeOutSeconds) - std::chrono::milliseconds(500))
        for (const Slow& s : slow)
            EXPECT_FALSE(endsWithin(s.fd, 0)) << "still held while the version came";

    // Each ends by its time-out, a byte now and then or not (the tricklers
    // are still short of a whole request).
    const auto end = slow.front().since + std::chrono::seconds(kTimeOutSeconds) + std::chrono::seconds(2);
    while (Clock::now() < end) {
        trickle();
        ::poll(nullptr, 0, 200);
    }
    for (Slow& s : slow) {
        EXPECT_TRUE(endsWithin(s.fd, 1000)) << (s.trickles ? "trickling" : "silent");
        ::close(s.fd);
    }
    EXPECT_EQ(fetchVersion("127.0.0.1", port).body, "1002");
}

TEST(BackEndHttp, OneAddressHoldsABoundedShareOfTheConnections)
{
    TempDir dir;
    BackEndProcess server(dir.file("http.db"), {"--http-connections-per-address", "8", "--http-timeout", "30"});
    ASSERT_TRUE(server.Start());
    const int port = server.HttpPort();
    std::vector<int> held;
    for (int i = 0; i < 12; ++i) {
        held.push_back(connectFrom("127.0.0.1", port));
        ASSERT_GE(held.back(), 0);
    }
    // The first eight stay; the server ends the rest at once.
    int ended = 0;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const bool gone = endsWithin(held[i], i < 8 ? 0 : 1000);
        EXPECT_EQ(gone, i >= 8) << i;
        ended += gone;
    }
    EXPECT_EQ(ended, 4);
    const Fetched fetched = fetchVersion("127.0.0.2", port);
    EXPECT_EQ(fetched.body, "1002");
    EXPECT_LT(fetched.took, std::chrono::seconds(1));
    for (int fd : held)
        ::close(fd);
}

// Descriptors for this many connections of the test's own.
bool roomForConnections(rlim_t count)
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return false;
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < count + 64) {
        files.rlim_cur = files.rlim_max == RLIM_INFINITY ? count + 64 : std::min<rlim_t>(count + 64, files.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    return ::getrlimit(RLIMIT_NOFILE, &files) == 0 && (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= count + 64);
}

// The server's own figures: 1,000 clients from 40 addresses (25 each) that
// send a byte each 1.5 s take none of the places a fresh client needs. A
// fresh client is served well inside the 5 s a request has (within a
// second on a quiet machine; the bound leaves room for a loaded one): had
// the slow ones held the places, it would wait for one of them to time out.
TEST(BackEndHttp, AThousandSlowClientsFromFortyAddressesLeaveAFreshClientServedBeforeAnyOfThemTimesOut)
{
    constexpr auto kServed = std::chrono::milliseconds(2500);
    constexpr int kSlow = 1000, kAddresses = 40;
    ASSERT_TRUE(roomForConnections(kSlow + 16));
    TempDir dir;
    BackEndProcess server(dir.file("http.db"));
    ASSERT_TRUE(server.Start());
    const int port = server.HttpPort();
    const std::string request = "GET /versions/zeptvyt.txt HTTP/1.1\r\nHost: localhost\r\n\r\n";
    std::vector<int> slow;
    const auto since = Clock::now();
    for (int i = 0; i < kSlow; ++i) {
        const std::string address = "127.0.3." + std::to_string(1 + i % kAddresses);
        const int fd = connectFrom(address.c_str(), port);
        ASSERT_GE(fd, 0) << i;
        ::send(fd, request.data(), 1, MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    // Within the time a request has, fresh clients are served at once.
    std::size_t sent = 1;
    for (int round = 0; round < 3 && Clock::now() < since + std::chrono::seconds(3); ++round) {
        const Fetched fetched = fetchVersion("127.0.4.1", port, kServed);
        EXPECT_EQ(fetched.body, "1002") << round;
        EXPECT_LT(fetched.took, kServed) << round;
        for (int fd : slow)
            ::send(fd, request.data() + sent, 1, MSG_NOSIGNAL);
        ++sent;
        ::poll(nullptr, 0, 500);
    }
    // The slow ones were all held meanwhile: none refused.
    int ended = 0;
    if (Clock::now() < since + std::chrono::seconds(4))
        for (int fd : slow)
            ended += endsWithin(fd, 0);
    EXPECT_EQ(ended, 0);
    for (int fd : slow)
        ::close(fd);
}

// Past the limit of places a connection is closed as it comes, whatever its
// address, not left unanswered in the listening queue.
TEST(BackEndHttp, AConnectionPastTheLimitIsRefusedAtOnce)
{
    TempDir dir;
    BackEndProcess server(dir.file("http.db"), {"--http-connections", "16", "--http-timeout", "30"});
    ASSERT_TRUE(server.Start());
    const int port = server.HttpPort();
    std::vector<int> held;
    for (int i = 0; i < 16; ++i) {
        held.push_back(connectFrom(("127.0.5." + std::to_string(i + 1)).c_str(), port));
        ASSERT_GE(held.back(), 0);
    }
    const auto start = Clock::now();
    const int extra = connectFrom("127.0.6.1", port);
    ASSERT_GE(extra, 0);
    EXPECT_TRUE(endsWithin(extra, 1000)) << "refused, not left waiting";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    ::close(extra);
    for (const int fd : held) {
        EXPECT_FALSE(endsWithin(fd, 0)) << "the places are kept";
        ::close(fd);
    }
}

TEST(BackEndHttp, TheVersionFileAndNothingElse)
{
    TempDir dir;
    BackEndProcess server(dir.file("http.db"));
    ASSERT_TRUE(server.Start());
    auto exchange = [&](const std::string& request) {
        const int fd = connectFrom("127.0.0.1", server.HttpPort());
        std::string answer;
        if (fd < 0)
            return answer;
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        timeval wait{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char chunk[512];
        ssize_t got;
        while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
            answer.append(chunk, static_cast<std::size_t>(got));
        ::close(fd);
        return answer;
    };
    struct Case {
        std::string request;
        const char* status;
        const char* body;
    };
    const Case cases[] = {
        {"GET /versions/zeptvyt.txt HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", "1002"},
        {"GET /game/versions/zeptvyt.txt?num=5 HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", "1002"},
        {"GET /versions/other.txt HTTP/1.0\r\n\r\n", "HTTP/1.1 404", ""},
        {"POST /versions/zeptvyt.txt HTTP/1.0\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 404", ""},
        {"GET /versions/zeptvyt.txt HTTP/1.0\r\nX: " + std::string(20000, 'x') + "\r\n\r\n", "HTTP/1.1 431", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 40));
        const std::string answer = exchange(c.request);
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer;
        const std::size_t body = answer.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos) << answer;
        if (std::string(c.status).find("200") != std::string::npos) {
            EXPECT_EQ(answer.substr(body + 4), c.body);
            EXPECT_NE(answer.find("Content-Type: text/plain"), std::string::npos);
            EXPECT_NE(answer.find("Cache-Control: no-cache"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace servicestest
