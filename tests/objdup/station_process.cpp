/*
 * Runs a station program as a child process with one pipe to its standard input and one from its
 * standard output, and speaks to it in text lines. The constructor forks, then reads the start
 * line that gives the port; after that Command writes one line and ReadLine takes the answer,
 * which GetDump extends to a whole list of lines. The process id is the shared state: it is
 * positive only while there is a child not yet reaped, and the methods that signal or wait check
 * it first. Kill, IsAlive and WaitForExit set it back to -1 once they have reaped the child.
 */
#include "station_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace objdup_test {

namespace {

// Against a station that hangs before it answers, not a bound on how long a
// start may take: the wait ends as soon as the station answers or exits, and
// a loaded machine (a sanitizer build beside a full test run) takes its time.
constexpr int kStartHangGuardMs = 180000;
// Shared by all stations of this test process, so that each asks for the next port of the range;
// the 25th comes back to the first.
std::uint16_t nextOffset = 0;

long elapsedMs(std::chrono::steady_clock::time_point since)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

}  // namespace

std::size_t Dump::CountOf(const std::string& className) const
{
    std::size_t count = 0;
    for (const auto& [handle, object] : objects)
        count += object.className == className;
    return count;
}

std::vector<std::uint32_t> Dump::HandlesOf(const std::string& className) const
{
    std::vector<std::uint32_t> handles;
    for (const auto& [handle, object] : objects)
        if (object.className == className)
            handles.push_back(handle);
    return handles;
}

std::uint16_t StationProcess::BasePort()
{
    // Each process id picks a block of 24 ports: 1501 gives slot 1 and so 20024 to 20047. The last
    // block starts at 55976, so even its last port, 55999, fits 16 bits. Processes whose ids
    // differ by a multiple of 1500 share a block.
    return static_cast<std::uint16_t>(20000 + (getpid() % 1500) * 24);
}

std::uint16_t StationProcess::FreeUdpPort()
{
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    // The port is still zero here, so bind lets the system choose one and getsockname reads it
    // back. Closing the socket gives the port up again: the caller gets a number, not a
    // reservation. 0 means that no port was found.
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(probe);
    return port;
}

StationProcess::StationProcess(const std::string& name, const std::vector<std::string>& options,
                               const std::string& errorFile)
{
    // A command to a station that has gone fails; it does not end the test.
    signal(SIGPIPE, SIG_IGN);
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0)
        return;
    // Returning early leaves the process id at -1 and the port at 0, so IsReady is false and the
    // other methods do nothing.
    if (pipe(fromChild) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    std::vector<std::string> arguments = {ZEPT_STATION_PROGRAM, "--name", name, "--port",
                                          std::to_string(BasePort() + nextOffset++ % 24)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    m_pid = fork();
    if (m_pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        if (!errorFile.empty()) {
            int error = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (error >= 0) {
                dup2(error, STDERR_FILENO);
                close(error);
            }
        }
        // The child must not keep the write end of its own input, or it would never see end of
        // file there when the test closes its end.
        close(toChild[0]);
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        // These pointers lead into the strings of arguments, which live until execv replaces the
        // process; execv needs the null at the end.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the buffered output
        // that the child copied from the test process.
        _exit(127);
    }
    // With the write end still open here, the child's exit would not show as end of file, and
    // ReadLine would wait out its whole time.
    close(toChild[0]);
    close(fromChild[1]);
    m_iToChild = toChild[1];
    m_iFromChild = fromChild[0];
    if (m_pid < 0)
        return;
    auto started = std::chrono::steady_clock::now();
    m_strStartAnswer = ReadLine(kStartHangGuardMs);
    std::vector<std::string> words = Words(m_strStartAnswer);
    // "ready 20024" sets the port to 20024. Any other text is kept as the start answer and the
    // port stays 0.
    if (words.size() == 2 && words[0] == "ready") {
        m_uiPort = static_cast<std::uint16_t>(std::stoul(words[1]));
    } else if (m_strStartAnswer.empty()) {
        m_strStartAnswer = (IsAlive() ? "no answer after " : "exited after ") + std::to_string(elapsedMs(started)) + " ms";
    }
}

StationProcess::~StationProcess()
{
    Kill();
    if (m_iToChild >= 0)
        close(m_iToChild);
    if (m_iFromChild >= 0)
        close(m_iFromChild);
}

std::string StationProcess::ReadLine(int timeoutMs)
{
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Bytes after the line break wait in the buffer for the next call, as one read may bring
        // several lines or a part of one.
        std::size_t end = m_strPending.find('\n');
        if (end != std::string::npos) {
            std::string line = m_strPending.substr(0, end);
            m_strPending.erase(0, end + 1);
            return line;
        }
        // Worked out anew on each pass, so that a line arriving in pieces cannot stretch the wait
        // beyond timeoutMs.
        long left = timeoutMs - elapsedMs(start);
        if (left <= 0 || m_iFromChild < 0)
            return "";
        pollfd descriptor = {m_iFromChild, POLLIN, 0};
        if (poll(&descriptor, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[4096];
        ssize_t count = read(m_iFromChild, buffer, sizeof buffer);
        if (count <= 0)
            return "";
        m_strPending.append(buffer, static_cast<std::size_t>(count));
    }
}

std::string StationProcess::Command(const std::string& line, int timeoutMs)
{
    if (m_iToChild < 0 || m_pid <= 0)
        return "";
    std::string text = line + "\n";
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // A pipe may take only part of the text, so the rest is written in further passes.
        ssize_t written = write(m_iToChild, data, left);
        if (written <= 0)
            return "";
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return ReadLine(timeoutMs);
}

Dump StationProcess::GetDump(int timeoutMs)
{
    Dump dump;
    std::string first = Command("dump", timeoutMs);
    std::vector<std::string> head = Words(first);
    // The second word is the local handle in hex, the fourth the session state in decimal. A
    // shorter or different answer gives an empty dump with local 0.
    if (head.size() < 4 || head[0] != "local")
        return dump;
    dump.local = ParseHex(head[1]);
    dump.sessionState = static_cast<std::uint32_t>(std::stoul(head[3]));
    for (;;) {
        // The time-out holds for each line, not for the whole dump. When a line fails to come, the
        // objects read so far are returned.
        std::string line = ReadLine(timeoutMs);
        if (line.empty() || line == "end")
            break;
        std::vector<std::string> words = Words(line);
        if (words.size() < 3 || words[0] != "obj")
            continue;
        DumpedObject object;
        object.className = words[2];
        // Key and value pairs follow the class name; a last key without a value is dropped and
        // unknown keys are passed over.
        for (std::size_t i = 3; i + 1 < words.size(); i += 2) {
            const std::string& key = words[i];
            const std::string& value = words[i + 1];
            if (key == "master")
                object.master = ParseHex(value);
            else if (key == "level")
                object.level = static_cast<std::uint32_t>(std::stoul(value));
            else if (key == "state")
                object.state = static_cast<std::uint32_t>(std::stoul(value));
            else if (key == "seq")
                object.seq = static_cast<std::uint32_t>(std::stoul(value));
            else if (key == "text")
                object.text = value;
        }
        dump.objects[ParseHex(words[1])] = object;
    }
    return dump;
}

void StationProcess::Kill()
{
    // The check matters: kill with -1 would signal every process the test may signal.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void StationProcess::Stop()
{
    if (m_pid > 0)
        kill(m_pid, SIGSTOP);
}

void StationProcess::Resume()
{
    if (m_pid > 0)
        kill(m_pid, SIGCONT);
}

bool StationProcess::IsAlive()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    // This reaps a child that has ended, and its exit status is gone: a later WaitForExit returns
    // -1.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

int StationProcess::WaitForExit(int timeoutMs)
{
    auto start = std::chrono::steady_clock::now();
    while (m_pid > 0) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            // A child ended by a signal has no exit status and gives -1, as does a time-out, after
            // which the child is still held.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (elapsedMs(start) > timeoutMs)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

long StationProcess::GetResidentKB() const
{
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string line;
    // In a line such as "VmRSS:   1234 kB" strtol skips the blanks and stops at the unit, giving
    // 1234. Without a child there is no such file, and the result is -1.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

std::string OkValue(const std::string& answer)
{
    if (answer.rfind("ok ", 0) == 0)
        return answer.substr(3);
    return "";
}

std::uint32_t ParseHex(const std::string& text)
{
    // Takes digits with or without 0x, so "c00002" gives 0x00C00002; text that starts with no hex
    // number gives 0.
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

}  // namespace objdup_test
