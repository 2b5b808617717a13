/*
 * Starts a back end as a child process and talks to it through a pipe, signals and waitpid.
 * Start() forks, execs the program and reads the child's ready line from the pipe; the ports and
 * key that the accessors hand out come from that line. m_pid is the shared state: above zero there
 * is a child to signal and reap, and Stop() and Kill() set it back to -1 so that Start() can run
 * again. RunToExit() makes the same fork and read on its own, without an object. ReservedPorts
 * picks a UDP port pair, and VersionAt() fetches one file over HTTP.
 */
#include "backend_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace servicestest {

namespace {

constexpr int kStartTimeoutMs = 15000;
constexpr int kStopTimeoutMs = 10000;

}  // namespace

BackEndProcess::BackEndProcess(std::string database, std::vector<std::string> options)
    : m_strDatabase(std::move(database)), m_vOptions(std::move(options))
{
}

BackEndProcess::~BackEndProcess()
{
    // Does nothing without a child; otherwise it can block for up to kStopTimeoutMs before the
    // child is killed.
    Stop();
}

bool BackEndProcess::Start()
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    // Taken before the fork, so the child can tell below whether its parent died before prctl took
    // effect; in that case the death signal would never come.
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid < 0)
        return false;
    if (m_pid == 0) {
        // A test process that crashes takes its server along: an orphan
        // would keep the test runner's output pipe open until its time-out.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        if (!m_strLogFile.empty()) {
            // O_APPEND keeps the log of earlier starts, so after a restart Log() and WaitForLog()
            // also see the old text. If the open fails, standard error stays the one inherited
            // from the test.
            const int log = ::open(m_strLogFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (log >= 0)
                ::dup2(log, STDERR_FILENO);
        }
        // These pointers borrow from the member strings, which stay put until execv replaces the
        // process image. The options come after the default ports of 0.
        std::vector<const char*> arguments = {"zept-backend", "--database", m_strDatabase.c_str(), "--auth-port", "0",
                                              "--http-port", "0"};
        for (const std::string& option : m_vOptions)
            arguments.push_back(option.c_str());
        arguments.push_back(nullptr);
        ::execv(m_strProgram.c_str(), const_cast<char* const*>(arguments.data()));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    // The ready line may arrive in pieces, so they are gathered until a newline. Polling in 100 ms
    // slices lets the deadline be checked while the child is silent; a child that exits closes the
    // pipe, and the read of 0 ends the loop early.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{pipeFds[0], POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        char chunk[256];
        ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        line.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    unsigned auth = 0, secure = 0;
    int http = -1;
    // All three numbers must parse. A timeout, an early exit or other output gives fewer, and
    // Stop() then ends and reaps the child before false is returned, leaving the ports and key as
    // they were.
    if (std::sscanf(line.c_str(), "zept-backend ready: authentication %u, secure %u, http %d", &auth, &secure,
                    &http) != 3) {
        Stop();
        return false;
    }
    m_uiAuthPort = static_cast<std::uint16_t>(auth);
    m_uiSecurePort = static_cast<std::uint16_t>(secure);
    m_iHttpPort = http;
    // Room for 64 digits and the terminating zero. It starts zeroed, so a ready line without a key
    // leaves m_strKey empty.
    char key[65] = {};
    const std::size_t at = line.find(", key ");
    if (at != std::string::npos)
        std::sscanf(line.c_str() + at, ", key %64[0-9a-f]", key);
    m_strKey = key;
    return true;
}

int BackEndProcess::RunToExit(const std::string& database, const std::vector<std::string>& options,
                              std::string* output)
{
    output->clear();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<const char*> arguments = {"zept-backend", "--database", database.c_str(), "--auth-port", "0",
                                              "--http-port", "0"};
        for (const std::string& option : options)
            arguments.push_back(option.c_str());
        arguments.push_back(nullptr);
        ::execv(ZEPT_BACKEND_PATH, const_cast<char* const*>(arguments.data()));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // Until the pipe closes: the process has ended, or it runs on (it did
    // not refuse) and is stopped once its ready line came.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{pipeFds[0], POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        char chunk[256];
        ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
        if (got <= 0)
            ended = true;
        else
            output->append(chunk, static_cast<std::size_t>(got));
        // Searches the whole output, not just the last chunk, because the text may be split across
        // two reads.
        if (output->find("zept-backend ready:") != std::string::npos)
            break;
    }
    ::close(pipeFds[0]);
    // Still running, either ready or out of time, so it is asked to end; the wait below then
    // collects its status.
    if (!ended)
        ::kill(child, SIGTERM);
    int status = 0;
    auto stopBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopTimeoutMs);
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < stopBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    // A child ended by a signal has no exit status and gives -1; a failed execv shows up as 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BackEndProcess::Log() const
{
    std::ifstream in(m_strLogFile, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool BackEndProcess::WaitForLog(const std::string& text, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The log is read again from the start on each pass, and before the clock is checked, so a
    // timeout of 0 still gets one look.
    while (Log().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void BackEndProcess::Signal(int signal)
{
    // The guard matters: kill() with -1 would signal every process the user may signal, and with 0
    // the test's own process group.
    if (m_pid > 0)
        ::kill(m_pid, signal);
}

namespace {

// The range the kernel draws ports for sockets bound to port 0 from.
void EphemeralRange(int* low, int* high)
{
    *low = 32768;
    *high = 60999;
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int l = 0, h = 0;
    // The defaults set above stand unless both numbers are read and form a sensible range.
    if (in >> l >> h && l > 0 && h >= l && h <= 65535) {
        *low = l;
        *high = h;
    }
}

bool UdpPortFree(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    // Binding to all addresses also fails when a socket holds the port on just one of them. The
    // probe socket is closed again, so this tells the state at this moment and reserves nothing.
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    ::close(fd);
    return free;
}

// A machine-wide name held by a socket: it goes with the process, however
// the process ends, and a second holder is refused.
int HoldName(std::uint16_t port)
{
    // Close-on-exec keeps a back end started later from inheriting the socket, which would hold
    // the name beyond the reservation's life.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    const std::string name = "zept-test-udp-ports-" + std::to_string(port);
    // The first byte of sun_path stays zero, which puts the name in Linux's abstract namespace: no
    // file is made that would need removing. The length passed to bind must end exactly at the
    // name, since trailing zeros would count as part of it.
    std::memcpy(at.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ReservedPorts::ReservedPorts()
{
    int low = 0, high = 0;
    EphemeralRange(&low, &high);
    // Below the ports the objdup tests' stations take (20000 on) and above
    // the defaults (9100 to 9103); else the stretch above the kernel's range.
    int first = 10000, last = std::min(19999, low - 1);
    // With a kernel range of 32768 to 60999 the first stretch, 10000 to 19999, stands. With 1024
    // to 65535 neither stretch has room, and the next check returns to 10000 to 19999.
    if (last - first < 1000) {
        first = high + 1;
        last = 65533;
    }
    if (last - first < 1000) {
        first = 10000;
        last = 19999;
    }
    std::random_device seed;
    std::mt19937 random(seed());
    // Pairs start at even ports, so two reservations never share a port.
    std::uniform_int_distribution<int> pick((first + 1) / 2, last / 2);
    for (int attempt = 0; attempt < 500; ++attempt) {
        const auto port = static_cast<std::uint16_t>(pick(random) * 2);
        // The name is taken before the ports are probed, so two test processes cannot both settle
        // on the same pair.
        const int hold = HoldName(port);
        if (hold < 0)
            continue;
        if (UdpPortFree(port) && UdpPortFree(static_cast<std::uint16_t>(port + 1))) {
            m_iHold = hold;
            m_uiPort = port;
            return;
        }
        ::close(hold);
    }
}

ReservedPorts::~ReservedPorts()
{
    if (m_iHold >= 0)
        ::close(m_iHold);
}

std::vector<std::string> ReservedPorts::Options() const
{
    // Without a reservation this passes 0, the same value Start() gives by default.
    return {"--auth-port", std::to_string(m_uiPort)};
}

std::string VersionAt(const char* address, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &to.sin_addr);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const std::string request = "GET /versions/zeptvyt.txt HTTP/1.0\r\n\r\n";
        ::send(fd, request.data(), request.size(), 0);
        char chunk[512];
        ssize_t got;
        // Reads until the peer closes the connection, which marks the end of an HTTP/1.0 answer.
        while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
            answer.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    const std::size_t body = answer.find("\r\n\r\n");
    // Skips the four characters of the blank line that ends the headers.
    return body == std::string::npos ? "" : answer.substr(body + 4);
}

void BackEndProcess::Kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait needs no deadline. Once it returns, the process is
    // gone and its ports can be bound by the next start.
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

bool BackEndProcess::IsRunning()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    return ::waitpid(m_pid, &status, WNOHANG) == 0;
}

int BackEndProcess::Stop()
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopTimeoutMs);
    pid_t done = 0;
    // WNOHANG returns 0 while the child still runs, so done stays 0 only if the deadline passed;
    // the SIGKILL branch below relies on that.
    while ((done = ::waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int result = -1;
    if (done == m_pid && WIFEXITED(status)) {
        result = WEXITSTATUS(status);
    } else if (done == 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
    }
    // The child has been reaped and its number may be reused, so it is forgotten; a second Stop()
    // then returns -1 without signalling anyone.
    m_pid = -1;
    return result;
}

}  // namespace servicestest
