// Sessions between station processes on loopback: how long a join takes,
// and how late a 60 Hz dataset arrives, with and without emulated loss.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "station_process.h"

namespace {

using objdup_test::OkValue;
using objdup_test::StationProcess;
using objdup_test::Words;

std::vector<std::string> options(const std::string& loss)
{
    return {"--timeout", "5000", "--loss", loss};
}

// The master creates the session once; each iteration times one join of a
// new station (its start and its leave are not timed).
void BM_JoinTime(benchmark::State& state)
{
    StationProcess master("A", options("0"));
    if (!master.IsReady() || OkValue(master.Command("create bench")).empty()) {
        state.SkipWithError("no master");
        return;
    }
    for (auto _ : state) {
        StationProcess joiner("B", options("0"));
        auto start = std::chrono::steady_clock::now();
        std::string answer = joiner.Command("join " + std::to_string(master.GetPort()), 40000);
        auto end = std::chrono::steady_clock::now();
        if (OkValue(answer).empty()) {
            state.SkipWithError(("join: " + answer).c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        joiner.Command("leave", 30000);
    }
}
BENCHMARK(BM_JoinTime)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One master object updated at 60 Hz for two seconds; the duplica reports
// the delay from each write on the master to its arrival, in microseconds.
void BM_UpdateLatency60Hz(benchmark::State& state)
{
    std::string loss = state.range(0) ? "0.0" + std::to_string(state.range(0)) : "0";
    StationProcess master("A", options(loss));
    StationProcess duplica("B", options(loss));
    std::string object;
    if (master.IsReady() && duplica.IsReady() && !OkValue(master.Command("create bench")).empty() &&
        !OkValue(duplica.Command("join " + std::to_string(master.GetPort()), 40000)).empty())
        object = OkValue(master.Command("publish 1"));
    if (object.empty()) {
        state.SkipWithError("no session");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> p50, p95, p99, worst;
    for (auto _ : state) {
        master.Command("pace " + object + " 120 60", 30000);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<std::string> words = Words(duplica.Command("latency " + object));
        if (words.size() != 6 || words[0] != "ok") {
            state.SkipWithError("no updates arrived");
            return;
        }
        p50.push_back(std::stod(words[2]));
        p95.push_back(std::stod(words[3]));
        p99.push_back(std::stod(words[4]));
        worst.push_back(std::stod(words[5]));
    }
    auto mean = [](const std::vector<double>& values) {
        double sum = 0;
        for (double value : values)
            sum += value;
        return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
    };
    state.counters["p50_us"] = mean(p50);
    state.counters["p95_us"] = mean(p95);
    state.counters["p99_us"] = mean(p99);
    state.counters["max_us"] = mean(worst);
}
// The argument is the loss in percent.
BENCHMARK(BM_UpdateLatency60Hz)->ArgName("loss_pct")->Arg(0)->Arg(5)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
