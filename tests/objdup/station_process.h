// A station program run as a child process and driven line by line, for the
// scenarios that need several stations on loopback.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace objdup_test {

// One object line of a station's dump.
struct DumpedObject {
    std::string className;
    std::uint32_t master = 0;
    std::uint32_t level = 0;
    std::uint32_t state = 0;  // stations
    std::uint32_t seq = 0;    // test objects
    std::string text;         // test objects
};

struct Dump {
    std::uint32_t local = 0;
    std::uint32_t sessionState = 0;  // 0 none, 1 mastered here, 2 duplica
    std::map<std::uint32_t, DumpedObject> objects;

    std::size_t CountOf(const std::string& className) const;
    // The handles of a class, in handle order.
    std::vector<std::uint32_t> HandlesOf(const std::string& className) const;
    bool Has(std::uint32_t handle) const { return objects.count(handle) != 0; }
};

class StationProcess {
public:
    // Starts the program with the name and the extra options; the port is
    // the one it asks for first (it takes any free one when that is busy).
    // With an error file, the station's standard error (its trace) goes
    // there instead of to the test's.
    StationProcess(const std::string& name, const std::vector<std::string>& options = {},
                   const std::string& errorFile = "");
    ~StationProcess();
    StationProcess(const StationProcess&) = delete;
    StationProcess& operator=(const StationProcess&) = delete;

    bool IsReady() const { return m_uiPort != 0; }
    // What the station said when it started (or why it said nothing).
    const std::string& GetStartAnswer() const { return m_strStartAnswer; }
    std::uint16_t GetPort() const { return m_uiPort; }
    pid_t GetPid() const { return m_pid; }

    // Sends one command and returns its answer line ("" when none came in
    // time or the process has gone).
    std::string Command(const std::string& line, int timeoutMs = 20000);
    Dump GetDump(int timeoutMs = 20000);
    // SIGKILL, and the child is reaped.
    void Kill();
    // SIGSTOP and SIGCONT: the station stalls, alive but silent, and goes on.
    void Stop();
    void Resume();
    // Whether the child still runs.
    bool IsAlive();
    // Waits for the child to exit by itself; its exit status, or -1.
    int WaitForExit(int timeoutMs);
    // Resident memory in kB, from /proc.
    long GetResidentKB() const;

    // A port range for this test process, so that test programs running side
    // by side ask for different ports.
    static std::uint16_t BasePort();
    // A UDP port that nothing holds at the moment, for a test whose station
    // must have the very port it asks for: the range above lies among the
    // system's ephemeral ports, where any other process may hold one.
    static std::uint16_t FreeUdpPort();

private:
    std::string ReadLine(int timeoutMs);

    pid_t m_pid = -1;
    int m_iToChild = -1;
    int m_iFromChild = -1;
    std::string m_strPending;
    std::string m_strStartAnswer;
    std::uint16_t m_uiPort = 0;
};

// "ok 5" -> "5"; anything else -> "".
std::string OkValue(const std::string& answer);
std::uint32_t ParseHex(const std::string& text);
std::vector<std::string> Words(const std::string& text);

}  // namespace objdup_test
