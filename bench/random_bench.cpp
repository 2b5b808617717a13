#include <benchmark/benchmark.h>

#include "app/random_pool.h"
#include "engine/plugins/random.h"

namespace {

void generatorDraws(benchmark::State& state)
{
    randomPluginOpen(&state);
    for (auto _ : state)
        benchmark::DoNotOptimize(randomNext());
    randomPluginClose(&state);
}
BENCHMARK(generatorDraws);

void poolRefill(benchmark::State& state)
{
    randomPluginOpen(&state);
    randomPoolInit(randomPoolDefaultSize);
    std::uint32_t seed = 0;
    for (auto _ : state)
        randomPoolReset(++seed);
    randomPoolFree();
    randomPluginClose(&state);
}
BENCHMARK(poolRefill);

}  // namespace
