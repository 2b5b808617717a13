/*
 * Times the random number code: one draw per pass in the first benchmark, one whole refill of the
 * pool in the second.
 */
#include <benchmark/benchmark.h>

#include "kit/common/random_pool.h"
#include "engine/plugins/random.h"
#include "test_device.h"

namespace {

void generatorDraws(benchmark::State& state)
{
    TestEngine engine(0x10000, randomPluginAttach);
    for (auto _ : state)
        benchmark::DoNotOptimize(randomNext());
}
BENCHMARK(generatorDraws);

void poolRefill(benchmark::State& state)
{
    TestEngine engine(0x10000, randomPluginAttach);
    randomPoolInit(randomPoolDefaultSize);
    std::uint32_t seed = 0;
    // The seed changes on each pass, so every refill starts afresh.
    for (auto _ : state)
        randomPoolReset(++seed);
    randomPoolFree();
}
BENCHMARK(poolRefill);

}  // namespace
