// zept-backend: serves the back-end clients of the game until SIGINT or
// SIGTERM. Prints one line once it listens, naming its ports.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
                 "                    [--guess-delay MS] [--guess-delay-max MS] [--secret-file FILE]\n"
                 "  --bind listens on one IPv4 address only (default: every interface). --auth-port 0 takes two\n"
                 "  free neighbouring ports; --secure-port 0 is the authentication port + 1; --http-port 0 takes\n"
                 "  a free port. The secret that wraps the stored keys is read from (or made in) the secret\n"
                 "  file, by default the database's name + \".secret\". One server to a database: another\n"
                 "  process that holds it makes this one refuse to start.\n");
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

}  // namespace

int main(int argc, char** argv)
{
    backend::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        if (option == "--help" || option == "-h") {
            usage();
            return 0;
        }
        if (!value) {
            usage();
            return 2;
        }
        ++i;
        if (option == "--database") {
            options.database = value;
        } else if (option == "--auth-port" && number(value, 0, 65534, &n)) {
            options.authPort = static_cast<std::uint16_t>(n);
        } else if (option == "--secure-port" && number(value, 0, 65535, &n)) {
            options.securePort = static_cast<std::uint16_t>(n);
        } else if (option == "--http-port" && std::strcmp(value, "off") == 0) {
            options.httpPort = -1;
        } else if (option == "--http-port" && number(value, 0, 65535, &n)) {
            options.httpPort = static_cast<int>(n);
        } else if (option == "--bind" && validAddress(value)) {
            options.bindAddress = value;
        } else if (option == "--public-address") {
            options.publicAddress = value;
        } else if (option == "--latest-build" && number(value, 0, 0x7FFFFFFF, &n)) {
            options.latestBuild = static_cast<std::uint32_t>(n);
        } else if (option == "--access-key") {
            options.accessKey = value;
        } else if (option == "--guest-password") {
            options.guestPassword = value;
        } else if (option == "--secret-file") {
            options.secretFile = value;
        } else if (option == "--guess-delay" && number(value, 1, 3600 * 1000, &n)) {
            options.guessDelayMs = static_cast<std::uint32_t>(n);
        } else if (option == "--guess-delay-max" && number(value, 1, 3600 * 1000, &n)) {
            options.guessDelayMaxMs = static_cast<std::uint32_t>(n);
        } else if (option == "--report-timeout" && number(value, 1, 30 * 24 * 3600, &n)) {
            options.reportTimeOutSeconds = static_cast<std::uint32_t>(n);
        } else if (option == "--accounts-per-address" && number(value, 1, 1000000000, &n)) {
            options.accountsPerAddress = static_cast<std::uint32_t>(n);
        } else if (option == "--max-gatherings-per-player" && number(value, 1, 1000000, &n)) {
            options.maxGatheringsPerPlayer = static_cast<std::uint32_t>(n);
        } else {
            std::fprintf(stderr, "zept-backend: bad option %s %s\n", option.c_str(), value);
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
            while (!stopRequested)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        server.Stop();
    }
    net::Core::ReleaseInstance();
    return status;
}
