// zept-backend for the tests: started as its own process on free ports with
// a database file of the test's, stopped (and restartable on the same file).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace servicestest {

class BackEndProcess {
public:
    // The file is made when missing; more options for the server may follow.
    explicit BackEndProcess(std::string database, std::vector<std::string> options = {});
    ~BackEndProcess();
    BackEndProcess(const BackEndProcess&) = delete;
    BackEndProcess& operator=(const BackEndProcess&) = delete;

    // Another program to start than the build's (an installed copy).
    void SetProgram(std::string program) { m_strProgram = std::move(program); }
    // Where its standard error (its log) goes; by default the test's own.
    void SetLogFile(std::string path) { m_strLogFile = std::move(path); }
    // The log so far, and a wait for a text in it (false when it did not
    // come within the time).
    std::string Log() const;
    bool WaitForLog(const std::string& text, int timeoutMs = 10000) const;
    // Sends the signal (SIGHUP: read the configuration again).
    void Signal(int signal);
    // Waits for the ready line; false when the server does not come up.
    bool Start();
    // The options of the next start (a restart with a clock moved ahead).
    void SetOptions(std::vector<std::string> options) { m_vOptions = std::move(options); }
    // SIGTERM, then waits; the exit status (-1 when it had to be killed).
    int Stop();
    // SIGKILL at once: the server gets no chance to finish anything.
    void Kill();
    bool IsRunning();

    std::uint16_t AuthPort() const { return m_uiAuthPort; }
    std::uint16_t SecurePort() const { return m_uiSecurePort; }
    int HttpPort() const { return m_iHttpPort; }
    const std::string& Database() const { return m_strDatabase; }
    // The public key the server seals new accounts' keys to, as its ready
    // line names it: 64 hexadecimal digits.
    const std::string& Key() const { return m_strKey; }
    pid_t Pid() const { return m_pid; }

    // Runs a back end that is expected to end by itself (one refusing to
    // start): its exit status (-1 when it had to be killed) and, in output,
    // what it wrote to its standard output and error.
    static int RunToExit(const std::string& database, const std::vector<std::string>& options, std::string* output);

private:
    std::string m_strDatabase;
    std::string m_strProgram = ZEPT_BACKEND_PATH;
    std::string m_strKey;
    std::string m_strLogFile;
    std::vector<std::string> m_vOptions;
    pid_t m_pid = -1;
    std::uint16_t m_uiAuthPort = 0;
    std::uint16_t m_uiSecurePort = 0;
    int m_iHttpPort = -1;
};

// Two neighbouring UDP ports for a back end that is killed and started again
// on them. They lie outside the range the kernel gives sockets bound to port
// 0, so no socket opened while the back end is down takes one, and are held
// for the reservation's life so no other test picks them.
class ReservedPorts {
public:
    ReservedPorts();
    ~ReservedPorts();
    ReservedPorts(const ReservedPorts&) = delete;
    ReservedPorts& operator=(const ReservedPorts&) = delete;
    // The first of the two (the authentication port); 0 when none was free.
    std::uint16_t Port() const { return m_uiPort; }
    // The options that start a back end on them.
    std::vector<std::string> Options() const;

private:
    int m_iHold = -1;
    std::uint16_t m_uiPort = 0;
};

// The version file's answer (its body) from the back end's HTTP port at the
// address; "" when nothing answers there.
std::string VersionAt(const char* address, int port);

}  // namespace servicestest
