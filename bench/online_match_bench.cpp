// An online match between two racer processes against zept-backend on
// loopback: how late the opponent's car position is when a frame reads it, at
// 60 frames a second, with and without emulated loss and latency (each side
// delays and drops what it sends). The racers stamp their positions with the
// clock both share; the counters are the two sides' mean percentiles, in
// microseconds, and the updates a side read per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backend_process.h"
#include "racer_process.h"
#include "support/temp_dir.h"

namespace {

constexpr int paceSeconds = 10;

// The racer's "delay" line: p50, p95, p99, max and count; empty when none
// came in time.
std::vector<double> delaysOf(onlinetest::RacerProcess& racer)
{
    double v[5];
    if (!racer.WaitFor("@ delay ", 120) ||
        std::sscanf(racer.Line("@ delay ").c_str(), "@ delay %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3],
                    &v[4]) != 5)
        return {};
    return std::vector<double>(v, v + 5);
}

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
                                            std::to_string(onlinetest::FreeUdpPort()), "--pace",
                                            std::to_string(paceSeconds),
                                            "--latency", latency, "--loss", loss};
        };
        onlinetest::RacerProcess host(dir.file("host" + std::to_string(run)), options("host", "host"));
        onlinetest::RacerProcess challenger(dir.file("join" + std::to_string(run)), options("join", "join"));
        for (onlinetest::RacerProcess* racer : {&host, &challenger}) {
            const std::vector<double> delays = delaysOf(*racer);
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
