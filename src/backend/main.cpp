// zept-backend: serves the back-end clients of the game until SIGINT or
// SIGTERM; SIGHUP reads its configuration again. Prints one line on standard
// output once it listens, naming its ports; its log, one line an event, goes
// to standard error (the journal, as a service).
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "backend/options.h"
#include "backend/server.h"
#include "net/runtime/core.h"
#include "net/runtime/globals.h"
#include "net/runtime/log.h"
#include "net/services/tickets/public_seal.h"

namespace {

// Exit statuses: a service manager restarts after 1 (a port or the database
// may come free) but not after 2, which only an edit mends.
constexpr int kStatusNotStarted = 1;
constexpr int kStatusBadOption = 2;

// Written by the signal handler and read by main's loop. Zero means no stop was asked for;
// otherwise it holds the signal's number, which the last log line names.
std::atomic<int> stopSignal{0};
std::atomic<bool> reloadRequested{false};
// --clock-offset, for the clock the server reads.
std::int64_t clockOffsetMs = 0;

// Milliseconds since the system clock's epoch, shifted by the offset. main sets the offset once,
// before the server is built, and installs this clock only when the offset is not zero.
std::int64_t offsetClock()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() +
           clockOffsetMs;
}

// A handler can interrupt the program at any point, so it only stores to atomics; main's loop does
// the reload or the stop.
void onSignal(int signal)
{
    if (signal == SIGHUP)
        reloadRequested = true;
    else
        stopSignal = signal;
}

void installSignals()
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // Without this, writing to a connection the peer has closed would end the whole process; now
    // the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
}

// One line of the operator's log.
__attribute__((format(printf, 1, 2))) void logLine(const char* format, ...)
{
    // The message is formatted here first and goes out with its prefix in one call. Anything past
    // 2047 characters is cut off.
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "zept-backend: %s\n", text);
    std::fflush(stderr);
}

// The separator goes in only once there is text before it: "a" and "b" with ", " give "a, b", and
// an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

// Makes the message end in "not started" just once: "port in use" becomes "port in use; not
// started", and one that ends so already is returned as it is. The size test comes first, since a
// shorter message would make the subtraction wrap.
std::string refusal(const std::string& error)
{
    const std::string tail = "not started";
    const bool said = error.size() >= tail.size() && error.compare(error.size() - tail.size(), tail.size(), tail) == 0;
    return said ? error : error + "; not started";
}

void logStart(const backend::BackEndServer& server, const backend::BackEndConfig& config, const std::string& key)
{
    const backend::ServerOptions& options = config.server;
    // A negative port stands for no HTTP service.
    const std::string http = server.GetHttpPort() >= 0 ? "HTTP " + std::to_string(server.GetHttpPort()) : "no HTTP";
    const std::string where = options.bindAddress.empty() ? "every interface" : options.bindAddress;
    const std::string files = config.files.empty() ? "none" : joined(config.files, ", ");
    logLine("started: authentication UDP %u, secure UDP %u, %s, on %s; database %s; configuration %s; key %s",
            server.GetAuthPort(), server.GetSecurePort(), http.c_str(), where.c_str(), options.database.c_str(),
            files.c_str(), key.c_str());
}

// Reads the command line and its files again; the server takes what may
// change while it runs and keeps the rest.
void reload(backend::BackEndServer& server, const std::vector<std::string>& arguments,
            backend::BackEndConfig& running)
{
    // Parsed into a separate configuration, so that a mistake in a file leaves the running one
    // untouched.
    backend::BackEndConfig fresh;
    std::string error;
    if (backend::ParseCommandLine(arguments, &fresh, &error) != backend::CommandLine::kRun) {
        logLine("reload refused: %s; running on as before", error.c_str());
        return;
    }
    // Compared before the merge, because the next statement overwrites the old configuration that
    // the changes are measured against.
    const backend::ReloadChanges changes = backend::CompareForReload(running, fresh);
    running = backend::MergeReload(running, fresh);
    {
        // The lock covers the server's change alone and is let go before the log line is put
        // together.
        net::CoreLock lock;
        server.Reconfigure(running.server);
    }
    const std::string files = fresh.files.empty() ? "the command line" : joined(fresh.files, ", ");
    std::string said = changes.applied.empty() ? "nothing changed" : joined(changes.applied, ", ");
    if (!changes.waiting.empty())
        said += "; kept until a restart: " + joined(changes.waiting, ", ");
    logLine("reloaded %s: %s", files.c_str(), said.c_str());
}

// A line while guessers or floods are slowed, at most once an interval;
// nothing while all is quiet.
class PressureReport {
public:
    void Check(const backend::GuardCounts& now, std::uint32_t intervalSeconds)
    {
        const auto at = std::chrono::steady_clock::now();
        // Too early: the counts and the time stay as they were, so what happened meanwhile goes
        // into the next report.
        if (at - m_since < std::chrono::seconds(intervalSeconds))
            return;
        // The server's counts are running totals, so a report needs the difference: 120 now and
        // 100 before gives 20.
        auto since = [](std::uint64_t now, std::uint64_t before) {
            return static_cast<unsigned long long>(now - before);
        };
        const unsigned long long wrongLogins = since(now.wrongLogins, m_last.wrongLogins);
        const unsigned long long loginsHeld = since(now.loginsHeld, m_last.loginsHeld);
        const unsigned long long wrongPasswords = since(now.wrongPasswords, m_last.wrongPasswords);
        const unsigned long long passwordsHeld = since(now.passwordsHeld, m_last.passwordsHeld);
        const unsigned long long dropped = since(now.pendingDropped, m_last.pendingDropped);
        const unsigned long long refused = since(now.connectsRefused, m_last.connectsRefused);
        const unsigned long long http = since(now.httpRefused, m_last.httpRefused);
        // Wrong logins and wrong match passwords are left out of the sum: a few mistyped ones
        // print no line by themselves, but they are listed when something was held, dropped or
        // refused.
        if (loginsHeld + passwordsHeld + dropped + refused + http != 0) {
            // The measured time, not the interval asked for, since Check runs only about once a
            // second and may come late.
            const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(at - m_since).count();
            logLine("slowed in the last %lld s: %llu wrong logins, %llu logins held for their wait, "
                    "%llu wrong match passwords, %llu password joins held, %llu connections that had not "
                    "logged in closed, %llu connects refused, %llu HTTP connections refused",
                    seconds, wrongLogins, loginsHeld, wrongPasswords, passwordsHeld, dropped, refused, http);
        }
        // Moved on even when no line was printed, so that a later line counts only its own stretch
        // of time.
        m_last = now;
        m_since = at;
    }

private:
    backend::GuardCounts m_last;
    std::chrono::steady_clock::time_point m_since = std::chrono::steady_clock::now();
};

}  // namespace

int main(int argc, char** argv)
{
    // Kept without the program's name for the whole run, because each reload parses the same
    // arguments again.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    backend::BackEndConfig config;
    std::string error;
    switch (backend::ParseCommandLine(arguments, &config, &error)) {
    case backend::CommandLine::kHelp:
        backend::PrintUsage(stdout);
        return 0;
    case backend::CommandLine::kVersion:
        std::printf("zept-backend %s\n", ZEPT_VERSION);
        return 0;
    case backend::CommandLine::kBad:
        logLine("%s", refusal(error).c_str());
        return kStatusBadOption;
    case backend::CommandLine::kRun:
        break;
    }
    if (config.clockOffsetSeconds != 0) {
        // Seconds to milliseconds: an offset of 90 becomes 90000. Both settings must be in place
        // before Start is given the configuration.
        clockOffsetMs = config.clockOffsetSeconds * 1000;
        config.server.clock = offsetClock;
    }

    // Whatever the server makes is its user's alone.
    ::umask(077);
    // Installed before the server starts, so a stop signal during the start is remembered and ends
    // the loop at its first test.
    installSignals();
    net::ProcessSettings().useThreads.store(true);
    net::ProcessSettings().threadSafe.store(true);
    net::TraceLog::GetInstance().SetThreshold(net::LogError);
    net::Core* core = net::Core::AcquireInstance();
    if (!core || !core->GetScheduler().HasWorkerThread())
        core->GetScheduler().StartWorkerThread();

    int status = 0;
    {
        // The block ends the server's life before the core is released below.
        backend::BackEndServer server;
        if (!server.Start(config.server, &error)) {
            logLine("%s", refusal(error).c_str());
            status = kStatusNotStarted;
        } else {
            // The key games pin (their setting OnlineHostKey) goes out with it.
            const std::string seal = net::PublicSeal::KeyText(server.GetSealPublicKey());
            // Cuts off as many characters as "seal=" has, leaving the bare key for the ready line
            // and the log.
            const std::string key = seal.substr(std::strlen("seal="));
            std::printf("zept-backend ready: authentication %u, secure %u, http %d, key %s, database %s\n",
                        server.GetAuthPort(), server.GetSecurePort(), server.GetHttpPort(), key.c_str(),
                        config.server.database.c_str());
            // Output to a pipe is buffered, so a program waiting for the ready line might not see
            // it without this flush.
            std::fflush(stdout);
            logStart(server, config, key);
            PressureReport pressure;
            // Races fall due while nobody asks: booked within a second.
            for (unsigned tick = 0; stopSignal == 0; ++tick) {
                // Sets how soon a signal is acted on: the flags are looked at about every 50 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                // Reads and clears the flag in one step, so a SIGHUP that arrives during the
                // reload sets it again and brings another. Several that arrive before this point
                // count as one.
                if (reloadRequested.exchange(false))
                    reload(server, arguments, config);
                // Twenty ticks of 50 ms make about a second; the first pass comes at tick 19.
                if (tick % 20 == 19) {
                    {
                        // Held only while due races are decided, and released before the pressure
                        // report writes to the log.
                        net::CoreLock lock;
                        server.DecideDueRaces();
                    }
                    pressure.Check(server.GetGuardCounts(), config.logIntervalSeconds);
                }
            }
        }
        // Reached after a failed start as well as after a normal run.
        server.Stop();
    }
    net::Core::ReleaseInstance();
    // A failed start has already logged its refusal, so only a run ended by a signal gets this
    // line. The handler stores nothing but SIGINT or SIGTERM here, so one test tells them apart.
    if (status == 0)
        logLine("stopped on %s; the database %s is closed", stopSignal == SIGINT ? "SIGINT" : "SIGTERM",
                config.server.database.c_str());
    return status;
}
