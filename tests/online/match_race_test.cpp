// Two racers against zept-backend, each its own process (online_racer: the
// game's online code with the race harness's strip in place of the level and
// the menus), each in a game directory of its own on its own UDP port: both
// log in, one hosts, the other finds the match with the browser's search and
// quick-joins it, they race, and each reports one final result with the
// right winner; with emulated loss and latency; and with one racer killed in
// the race, the other sees its opponent stop and goes back to the lobby.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend_process.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// A free UDP port on loopback (bound once, then let go).
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

class Racer {
public:
    Racer(const std::string& directory, std::vector<std::string> options)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::dup2(fds[1], STDERR_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            if (::chdir(directory.c_str()) != 0)
                ::_exit(126);
            std::vector<const char*> arguments = {"online_racer"};
            for (const std::string& option : options)
                arguments.push_back(option.c_str());
            arguments.push_back(nullptr);
            ::execv(ZEPT_RACER_PATH, const_cast<char* const*>(arguments.data()));
            ::_exit(127);
        }
        ::close(fds[1]);
        m_fd = fds[0];
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~Racer()
    {
        Kill();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Reads what came; true once a milestone line starting with the text
    // arrived (false when the time ran out or the racer ended first).
    bool WaitFor(const std::string& text, int seconds)
    {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            if (Has(text))
                return true;
            if (!Read(100) && m_bEnded)
                return Has(text);
        }
        return Has(text);
    }
    // The exit status once it ended by itself (-1 when it did not in time).
    int WaitForExit(int seconds)
    {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end && m_pid > 0) {
            Read(100);
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                while (Read(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }
    void Kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    bool Has(const std::string& text) const { return Count(text) > 0; }
    // Milestone lines ("@ ...") starting with the text, or any line
    // containing it when it does not start with "@ ".
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : m_vLines)
            n += text.rfind("@ ", 0) == 0 ? line.rfind(text, 0) == 0 : line.find(text) != std::string::npos;
        return n;
    }
    std::string Line(const std::string& text) const
    {
        for (const std::string& line : m_vLines)
            if (line.rfind(text, 0) == 0)
                return line;
        return "";
    }
    std::string Tail() const
    {
        std::string out;
        const std::size_t from = m_vLines.size() > 40 ? m_vLines.size() - 40 : 0;
        for (std::size_t i = from; i < m_vLines.size(); ++i)
            out += m_vLines[i] + "\n";
        return out;
    }

private:
    bool Read(int waitMs)
    {
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, waitMs) <= 0)
            return false;
        char chunk[4096];
        const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
        if (got <= 0) {
            m_bEnded = got == 0;
            return false;
        }
        m_strPending.append(chunk, static_cast<std::size_t>(got));
        std::size_t newline;
        while ((newline = m_strPending.find('\n')) != std::string::npos) {
            m_vLines.push_back(m_strPending.substr(0, newline));
            m_strPending.erase(0, newline + 1);
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_bEnded = false;
    std::string m_strPending;
    std::vector<std::string> m_vLines;
};

class MatchRace : public ::testing::Test {
protected:
    TempDir dir{true};
    servicestest::BackEndProcess server{dir.file("backend.db")};

    void SetUp() override { ASSERT_TRUE(server.Start()); }

    // A racer in a game directory of its own, on a port of its own.
    std::unique_ptr<Racer> racer(const std::string& name, std::vector<std::string> options)
    {
        const std::string home = dir.file(name);
        std::filesystem::create_directories(home);
        std::vector<std::string> all = {"--backend", std::to_string(server.AuthPort()), "--user", name,
                                        "--local-port", std::to_string(freePort())};
        all.insert(all.end(), options.begin(), options.end());
        return std::make_unique<Racer>(home, all);
    }

    // A race between a host and a slower challenger, with each side's
    // options added; both get their one final result, the host the win.
    void raceToTheEnd(const std::vector<std::string>& both)
    {
        std::vector<std::string> hostOptions = {"--role", "host", "--host-again"};
        std::vector<std::string> joinOptions = {"--role", "join", "--driver", "2", "--overdrive", "40"};
        hostOptions.insert(hostOptions.end(), both.begin(), both.end());
        joinOptions.insert(joinOptions.end(), both.begin(), both.end());
        auto host = racer("hal", hostOptions);
        ASSERT_TRUE(host->WaitFor("@ hosted", 60)) << host->Tail();
        auto challenger = racer("cid", joinOptions);
        const int hostExit = host->WaitForExit(240);
        const int challengerExit = challenger->WaitForExit(60);
        ASSERT_EQ(hostExit, 0) << host->Tail();
        ASSERT_EQ(challengerExit, 0) << challenger->Tail();

        EXPECT_TRUE(challenger->Has("@ found evening run by hal"));
        EXPECT_TRUE(challenger->Has("@ racing opponent 0")) << "the host's car comes with its match";
        EXPECT_TRUE(host->Has("@ racing opponent 2")) << "the challenger's car comes with its arrival";
        // One initial and one final report each, of both racers.
        for (Racer* r : {host.get(), challenger.get()}) {
            EXPECT_EQ(r->Count("reporting Initial Stats"), 2) << r->Tail();
            EXPECT_EQ(r->Count("reporting Final Stats"), 2) << r->Tail();
            EXPECT_TRUE(r->Has("@ left"));
            EXPECT_TRUE(r->Has("@ lobby 0x42")) << "back in the lobby, still connected";
        }
        EXPECT_TRUE(host->Has("@ final win=1 loss=0 tie=0")) << host->Tail();
        EXPECT_TRUE(challenger->Has("@ final win=0 loss=1 tie=0")) << challenger->Tail();
        // Each saw the other's run end as it ended there.
        int hostOwn = 0, hostOther = 0, hostOtherPhase = 0, challengerOwn = 0, challengerOther = 0;
        int ignored = 0;
        ASSERT_EQ(std::sscanf(host->Line("@ slip").c_str(), "@ slip own phase %d et %d rt %d opponent phase %d et %d",
                              &ignored, &hostOwn, &ignored, &hostOtherPhase, &hostOther),
                  5);
        ASSERT_EQ(std::sscanf(challenger->Line("@ slip").c_str(), "@ slip own phase %d et %d rt %d opponent phase %d et %d",
                              &ignored, &challengerOwn, &ignored, &ignored, &challengerOther),
                  5);
        EXPECT_EQ(hostOtherPhase, 12) << "the challenger finished, it was not disqualified";
        EXPECT_EQ(hostOther, challengerOwn);
        EXPECT_EQ(challengerOther, hostOwn);
        EXPECT_LT(hostOwn, challengerOwn);
        // Host, race, leave, host again.
        EXPECT_TRUE(host->Has("@ hosted again")) << host->Tail();
    }
};

TEST_F(MatchRace, HostAndChallengerRaceToOneResultEach)
{
    raceToTheEnd({});
}

TEST_F(MatchRace, TheRaceEndsAlikeUnderLossAndLatency)
{
    // Each side delays what it sends by 75 ms (150 ms round trip) and loses
    // one datagram in twenty.
    raceToTheEnd({"--latency", "75", "--loss", "0.05"});
}

TEST_F(MatchRace, AKilledOpponentStopsAndTheOtherGoesBackToTheLobby)
{
    auto host = racer("hal", {"--role", "host"});
    ASSERT_TRUE(host->WaitFor("@ hosted", 60)) << host->Tail();
    auto challenger = racer("cid", {"--role", "join", "--driver", "2"});
    ASSERT_TRUE(host->WaitFor("@ frame 600", 120)) << host->Tail();
    challenger->Kill();
    ASSERT_EQ(host->WaitForExit(180), 0) << host->Tail();
    // The opponent stopped short of the finish and is out: the win.
    EXPECT_TRUE(host->Has("@ final win=1 loss=0 tie=0")) << host->Tail();
    int phase = 0;
    int ignored = 0;
    ASSERT_EQ(std::sscanf(host->Line("@ slip").c_str(), "@ slip own phase %d et %d rt %d opponent phase %d", &ignored,
                          &ignored, &ignored, &phase),
              4);
    EXPECT_EQ(phase, 13);
    EXPECT_EQ(host->Count("reporting Final Stats"), 2);
    EXPECT_TRUE(host->Has("@ left"));
    EXPECT_TRUE(host->Has("@ lobby 0x42"));
}

}  // namespace
