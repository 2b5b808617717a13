// An online match between two racer processes against zept-backend on
// loopback: how late the opponent's car position is when a frame reads it, at
// 60 frames a second, with and without emulated loss and latency (each side
// delays and drops what it sends). The racers stamp their positions with the
// clock both share; the counters are the two sides' mean percentiles, in
// microseconds, and the updates a side read per second.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "backend_process.h"
#include "support/temp_dir.h"

namespace {

constexpr int paceSeconds = 10;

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

// A racer process; its output is read until its "delay" line.
class Racer {
public:
    Racer(const std::string& home, const std::vector<std::string>& options)
    {
        std::filesystem::create_directories(home);
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            if (::chdir(home.c_str()) != 0)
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
    }
    ~Racer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // p50, p95, p99, max and count; empty when none came in time.
    std::vector<double> Delays(int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::string text;
        while (std::chrono::steady_clock::now() < end) {
            pollfd entry{m_fd, POLLIN, 0};
            if (::poll(&entry, 1, 200) <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
            if (got <= 0)
                break;
            text.append(chunk, static_cast<std::size_t>(got));
            const std::size_t at = text.find("@ delay ");
            if (at == std::string::npos || text.find('\n', at) == std::string::npos)
                continue;
            double v[5];
            if (std::sscanf(text.c_str() + at, "@ delay %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4]) == 5)
                return std::vector<double>(v, v + 5);
            break;
        }
        return {};
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
};

void BM_OpponentPositionDelay(benchmark::State& state)
{
    const std::string loss = state.range(0) ? "0.0" + std::to_string(state.range(0)) : "0";
    const std::string latency = std::to_string(state.range(1));
    TempDir dir{true};
    servicestest::BackEndProcess server(dir.file("backend.db"));
    if (!server.Start()) {
        state.SkipWithError("no back end");
        return;
    }
    int run = 0;
    std::vector<double> sums(5, 0.0);
    int sides = 0;
    for (auto _ : state) {
        ++run;
        auto options = [&](const std::string& name, const char* role) {
            return std::vector<std::string>{"--backend", std::to_string(server.AuthPort()), "--user",
                                            name + std::to_string(run), "--role", role, "--local-port",
                                            std::to_string(freePort()), "--pace", std::to_string(paceSeconds),
                                            "--latency", latency, "--loss", loss};
        };
        Racer host(dir.file("host" + std::to_string(run)), options("host", "host"));
        Racer challenger(dir.file("join" + std::to_string(run)), options("join", "join"));
        for (Racer* racer : {&host, &challenger}) {
            const std::vector<double> delays = racer->Delays(120);
            if (delays.empty()) {
                state.SkipWithError("no delays measured");
                return;
            }
            for (std::size_t i = 0; i < sums.size(); ++i)
                sums[i] += delays[i];
            ++sides;
        }
    }
    state.counters["p50_us"] = sums[0] / sides;
    state.counters["p95_us"] = sums[1] / sides;
    state.counters["p99_us"] = sums[2] / sides;
    state.counters["max_us"] = sums[3] / sides;
    state.counters["updates_per_s"] = sums[4] / sides / paceSeconds;
}
// Loss in percent and one-way latency in milliseconds, on each side.
BENCHMARK(BM_OpponentPositionDelay)
    ->ArgNames({"loss_pct", "latency_ms"})
    ->Args({0, 0})
    ->Args({5, 0})
    ->Args({0, 75})
    ->Args({5, 75})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
