#include <benchmark/benchmark.h>

#include "car/harness/race_harness.h"
#include "car/race.h"
#include "engine/plugins/random.h"
#include "test_device.h"

namespace {

RaceSetup raceOf(std::int32_t carClass)
{
    RaceSetup setup;
    setup.carClass = carClass;
    setup.lanes[0].computerDriven = false;
    return setup;
}

// One car's per-frame step, timed over the frames of whole runs (staging,
// launch, the strip and the shutdown); two cars step in each frame.
void carStep(benchmark::State& state)
{
    TestEngine engine(0x10000, randomPluginAttach);
    const RaceSetup setup = raceOf(static_cast<std::int32_t>(state.range(0)));
    raceHarnessBegin(setup);
    std::int64_t steps = 0;
    for (auto _ : state) {
        raceHarnessFrame();
        steps += 2;
        const CarData* a = carOfLane(0);
        const CarData* b = carOfLane(1);
        if (a && b && a->racePhase >= phasePastFinish && b->racePhase >= phasePastFinish) {
            state.PauseTiming();
            raceHarnessEnd();
            raceHarnessBegin(setup);
            state.ResumeTiming();
        }
    }
    raceHarnessEnd();
    state.SetItemsProcessed(steps);
    state.counters["per_car_step"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}
BENCHMARK(carStep)->Arg(classTopFuel)->Arg(classProStock)->Unit(benchmark::kMicrosecond);

// A whole race of two cars: staging, the run and the shutdown.
void quarterMile(benchmark::State& state)
{
    TestEngine engine(0x10000, randomPluginAttach);
    const RaceSetup setup = raceOf(static_cast<std::int32_t>(state.range(0)));
    std::int64_t frames = 0;
    for (auto _ : state) {
        RaceResult result;
        raceHarnessRun(setup, &result);
        frames += result.frames;
        benchmark::DoNotOptimize(result.lanes[0].slip.elapsedTime);
    }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(quarterMile)->Arg(classTopFuel)->Arg(classFunnyCar)->Arg(classProStock)->Unit(benchmark::kMillisecond);

}  // namespace
