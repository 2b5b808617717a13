// zept-backend: serves the back-end clients of the game until SIGINT or
// SIGTERM. Prints one line once it listens, naming its ports.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <sys/stat.h>

#include "backend/server.h"
#include "net/runtime/core.h"
#include "net/runtime/globals.h"
#include "net/runtime/log.h"
#include "net/services/tickets/public_seal.h"

namespace {

std::atomic<bool> stopRequested{false};
// --clock-offset: the server's clock runs this far ahead of the system's.
std::int64_t clockOffsetMs = 0;

std::int64_t offsetClock()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() +
           clockOffsetMs;
}

void onSignal(int)
{
    stopRequested = true;
}

void usage()
{
    std::fprintf(stderr,
                 "usage: zept-backend [--database FILE] [--bind ADDRESS] [--auth-port N] [--secure-port N]\n"
                 "                    [--http-port N|off] [--public-address ADDRESS] [--latest-build N]\n"
                 "                    [--access-key TEXT] [--guest-password TEXT] [--max-gatherings-per-player N]\n"
                 "                    [--accounts-per-address N] [--report-timeout SECONDS]\n"
                 "                    [--guess-delay MS] [--guess-delay-max MS] [--secret-file FILE] [--leave-grace SECONDS]\n"
                 "                    [--clock-offset SECONDS] [--config FILE]\n"
                 "                    [--max-connections N] [--connections-per-address N]\n"
                 "                    [--pending-per-address N] [--pending-time SECONDS]\n"
                 "                    [--http-connections N] [--http-connections-per-address N]\n"
                 "                    [--http-timeout SECONDS]\n"
                 "  --bind listens on one IPv4 address only (default: every interface). --auth-port 0 takes two\n"
                 "  free neighbouring ports; --secure-port 0 is the authentication port + 1; --http-port 0 takes\n"
                 "  a free port. The secret that wraps the stored keys is read from (or made in) the secret\n"
                 "  file, by default the database's name + \".secret\". One server to a database: another\n"
                 "  process that holds it makes this one refuse to start. --config FILE reads options from FILE,\n"
                 "  one a line as NAME = VALUE (the option's name without \"--\"); options are taken in order,\n"
                 "  so a later one overrides an earlier. --clock-offset runs the server's clock ahead of the\n"
                 "  system's (tests of the rules that count days).\n"
                 "  Connections, on each UDP port: at most --max-connections (4096), --connections-per-address\n"
                 "  (128) from one address; of these, a connection that has not logged in is pending: at most\n"
                 "  --pending-per-address (16) from one address, the oldest making room for a new one, each closed\n"
                 "  after --pending-time (30) seconds, and the oldest of all making room when the port is full.\n"
                 "  HTTP: at most --http-connections (4096) at once, --http-connections-per-address (32) from one\n"
                 "  address, more refused as they come, each closed --http-timeout (5) seconds after it came.\n");
}

bool number(const char* text, long minimum, long maximum, long* value)
{
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (!text[0] || *end || parsed < minimum || parsed > maximum)
        return false;
    *value = parsed;
    return true;
}

// A dotted IPv4 address.
bool validAddress(const char* text)
{
    in_addr address{};
    return ::inet_pton(AF_INET, text, &address) == 1;
}

// Sets one option from its name (as on the command line, without "--") and
// its value; false for a name it does not know or a value out of range.
bool applyOption(backend::ServerOptions& options, const std::string& option, const std::string& text)
{
    const char* value = text.c_str();
    long n = 0;
    if (option == "database" && !text.empty()) {
        options.database = text;
    } else if (option == "auth-port" && number(value, 0, 65534, &n)) {
        options.authPort = static_cast<std::uint16_t>(n);
    } else if (option == "secure-port" && number(value, 0, 65535, &n)) {
        options.securePort = static_cast<std::uint16_t>(n);
    } else if (option == "http-port" && text == "off") {
        options.httpPort = -1;
    } else if (option == "http-port" && number(value, 0, 65535, &n)) {
        options.httpPort = static_cast<int>(n);
    } else if (option == "bind" && validAddress(value)) {
        options.bindAddress = text;
    } else if (option == "public-address") {
        options.publicAddress = text;
    } else if (option == "latest-build" && number(value, 0, 0x7FFFFFFF, &n)) {
        options.latestBuild = static_cast<std::uint32_t>(n);
    } else if (option == "access-key") {
        options.accessKey = text;
    } else if (option == "guest-password") {
        options.guestPassword = text;
    } else if (option == "secret-file" && !text.empty()) {
        options.secretFile = text;
    } else if (option == "guess-delay" && number(value, 1, 3600 * 1000, &n)) {
        options.guessDelayMs = static_cast<std::uint32_t>(n);
    } else if (option == "guess-delay-max" && number(value, 1, 3600 * 1000, &n)) {
        options.guessDelayMaxMs = static_cast<std::uint32_t>(n);
    } else if (option == "report-timeout" && number(value, 1, 30 * 24 * 3600, &n)) {
        options.reportTimeOutSeconds = static_cast<std::uint32_t>(n);
    } else if (option == "leave-grace" && number(value, 1, 24 * 3600, &n)) {
        options.leaveGraceSeconds = static_cast<std::uint32_t>(n);
    } else if (option == "clock-offset" && number(value, 0, 3650L * 24 * 3600, &n)) {
        clockOffsetMs = std::int64_t{n} * 1000;
        options.clock = offsetClock;
    } else if (option == "accounts-per-address" && number(value, 1, 1000000000, &n)) {
        options.accountsPerAddress = static_cast<std::uint32_t>(n);
    } else if (option == "max-gatherings-per-player" && number(value, 1, 1000000, &n)) {
        options.maxGatheringsPerPlayer = static_cast<std::uint32_t>(n);
    } else if (option == "max-connections" && number(value, 16, 1000000, &n)) {
        options.maxConnections = static_cast<std::uint32_t>(n);
    } else if (option == "connections-per-address" && number(value, 1, 1000000, &n)) {
        options.connectionsPerAddress = static_cast<std::uint32_t>(n);
    } else if (option == "pending-per-address" && number(value, 1, 1000000, &n)) {
        options.pendingPerAddress = static_cast<std::uint32_t>(n);
    } else if (option == "pending-time" && number(value, 1, 24 * 3600, &n)) {
        options.pendingSeconds = static_cast<std::uint32_t>(n);
    } else if (option == "http-connections" && number(value, 1, 100000, &n)) {
        options.httpConnections = static_cast<std::uint32_t>(n);
    } else if (option == "http-connections-per-address" && number(value, 1, 100000, &n)) {
        options.httpConnectionsPerAddress = static_cast<std::uint32_t>(n);
    } else if (option == "http-timeout" && number(value, 1, 3600, &n)) {
        options.httpTimeoutSeconds = static_cast<std::uint32_t>(n);
    } else {
        return false;
    }
    return true;
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

// Options from a file, one a line: NAME = VALUE, blank lines and lines
// starting with '#' left out. The first bad line stops the reading, named
// in the error with its number.
bool applyConfigFile(backend::ServerOptions& options, const std::string& path, std::string* error)
{
    std::ifstream file(path);
    if (!file) {
        *error = "cannot read the configuration file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        const std::string text = trimmed(line);
        if (text.empty() || text[0] == '#')
            continue;
        const std::size_t equals = text.find('=');
        const std::string name = equals == std::string::npos ? text : trimmed(text.substr(0, equals));
        const std::string value = equals == std::string::npos ? std::string() : trimmed(text.substr(equals + 1));
        if (equals == std::string::npos || name == "config" || !applyOption(options, name, value)) {
            *error = path + ":" + std::to_string(number) + ": bad option \"" + text + "\"";
            return false;
        }
    }
    if (file.bad()) {
        *error = "cannot read the configuration file " + path;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    backend::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            usage();
            return 0;
        }
        if (option.rfind("--", 0) != 0 || i + 1 >= argc) {
            usage();
            return 2;
        }
        const std::string value = argv[++i];
        std::string error;
        const bool applied = option == "--config" ? applyConfigFile(options, value, &error)
                                                  : applyOption(options, option.substr(2), value);
        if (!applied) {
            if (error.empty())
                error = "bad option " + option + " " + value;
            std::fprintf(stderr, "zept-backend: %s\n", error.c_str());
            usage();
            return 2;
        }
    }

    // Whatever the server makes is its user's alone.
    ::umask(077);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    net::ProcessSettings().useThreads.store(true);
    net::ProcessSettings().threadSafe.store(true);
    net::TraceLog::GetInstance().SetThreshold(net::LogError);
    net::Core* core = net::Core::AcquireInstance();
    if (!core || !core->GetScheduler().HasWorkerThread())
        core->GetScheduler().StartWorkerThread();

    int status = 0;
    {
        backend::BackEndServer server;
        std::string error;
        if (!server.Start(options, &error)) {
            std::fprintf(stderr, "zept-backend: %s\n", error.c_str());
            status = 1;
        } else {
            // The key games pin (their setting OnlineHostKey) goes out with it.
            const std::string key = net::PublicSeal::KeyText(server.GetSealPublicKey());
            std::printf("zept-backend ready: authentication %u, secure %u, http %d, key %s, database %s\n",
                        server.GetAuthPort(), server.GetSecurePort(), server.GetHttpPort(),
                        key.c_str() + std::strlen("seal="), options.database.c_str());
            std::fflush(stdout);
            // Races fall due while nobody asks: booked within a second.
            for (unsigned tick = 0; !stopRequested; ++tick) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (tick % 20 == 19) {
                    net::CoreLock lock;
                    server.DecideDueRaces();
                }
            }
        }
        server.Stop();
    }
    net::Core::ReleaseInstance();
    return status;
}
