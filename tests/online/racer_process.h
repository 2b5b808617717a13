// One side of an online match (online_racer) run as a child process in a
// directory of its own, its output read line by line; and a free UDP port
// to give it. For the match tests and the match benchmark.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace onlinetest {

// A free UDP port on loopback (bound once, then let go).
int FreeUdpPort();

class RacerProcess {
public:
    RacerProcess(const std::string& directory, const std::vector<std::string>& options);
    ~RacerProcess();
    RacerProcess(const RacerProcess&) = delete;
    RacerProcess& operator=(const RacerProcess&) = delete;

    // Reads what came; true once a line starting with the text arrived
    // (false when the time ran out or the racer ended first).
    bool WaitFor(const std::string& text, int seconds);
    // The exit status once it ended by itself (-1 when it did not in time).
    int WaitForExit(int seconds);
    // SIGKILL, and the child is reaped.
    void Kill();

    bool Has(const std::string& text) const { return Count(text) > 0; }
    // Milestone lines ("@ ...") starting with the text, or any line
    // containing it when it does not start with "@ ".
    int Count(const std::string& text) const;
    // The first line starting with the text ("" when none).
    std::string Line(const std::string& text) const;
    // The last lines, for failure messages.
    std::string Tail() const;

private:
    bool Read(int waitMs);

    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_bEnded = false;
    std::string m_strPending;
    std::vector<std::string> m_vLines;
};

}  // namespace onlinetest
