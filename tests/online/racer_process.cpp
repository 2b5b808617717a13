/*
 * Starts a child process with its stdout and stderr joined in one pipe, and turns what arrives
 * there into whole lines that the other methods search. Output is collected only while WaitFor or
 * WaitForExit runs, since they alone call Read; Count, Line and Tail see just the lines stored so
 * far. The child is reaped once, by WaitForExit or by Kill, which the destructor also calls.
 */
#include "racer_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace onlinetest {

using Clock = std::chrono::steady_clock;

int FreeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Port 0 from the zeroed struct lets the kernel pick; getsockname then tells which. A failed
    // step leaves the result 0.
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

RacerProcess::RacerProcess(const std::string& directory, const std::vector<std::string>& options)
{
    std::filesystem::create_directories(directory);
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        // A failed chdir or execv shows up in WaitForExit as status 126 or 127.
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
    // With the parent's write end closed, read can report end of file once the child's side is
    // gone.
    m_fd = fds[0];
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
}

RacerProcess::~RacerProcess()
{
    Kill();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RacerProcess::WaitFor(const std::string& text, int seconds)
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

int RacerProcess::WaitForExit(int seconds)
{
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end && m_pid > 0) {
        Read(100);
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // Cleared so that a later Kill cannot signal a reused pid. The loop then drains output
            // still in the pipe.
            m_pid = -1;
            while (Read(0)) {
            }
            // Death by a signal gives -1, the same as running out of time.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    return -1;
}

void RacerProcess::Kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

int RacerProcess::Count(const std::string& text) const
{
    int n = 0;
    // Each line adds 0 or 1, however often it holds the text.
    for (const std::string& line : m_vLines)
        n += text.rfind("@ ", 0) == 0 ? line.rfind(text, 0) == 0 : line.find(text) != std::string::npos;
    return n;
}

std::string RacerProcess::Line(const std::string& text) const
{
    for (const std::string& line : m_vLines)
        if (line.rfind(text, 0) == 0)
            return line;
    return "";
}

std::string RacerProcess::Tail() const
{
    std::string out;
    // With 50 lines this starts at index 10; the size check keeps the unsigned subtraction from
    // wrapping.
    const std::size_t from = m_vLines.size() > 40 ? m_vLines.size() - 40 : 0;
    for (std::size_t i = from; i < m_vLines.size(); ++i)
        out += m_vLines[i] + "\n";
    return out;
}

bool RacerProcess::Read(int waitMs)
{
    pollfd entry{m_fd, POLLIN, 0};
    if (m_fd < 0 || ::poll(&entry, 1, waitMs) <= 0)
        return false;
    char chunk[4096];
    const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
    if (got <= 0) {
        m_bEnded = got == 0;
        return false;
    }
    m_strPending.append(chunk, static_cast<std::size_t>(got));
    std::size_t newline;
    // "ab\ncd" stores "ab" and leaves "cd" pending until its newline comes.
    while ((newline = m_strPending.find('\n')) != std::string::npos) {
        m_vLines.push_back(m_strPending.substr(0, newline));
        m_strPending.erase(0, newline + 1);
    }
    return true;
}

}  // namespace onlinetest
