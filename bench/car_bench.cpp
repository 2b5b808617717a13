#include <benchmark/benchmark.h>

#include "car/crash/crash.h"
#include "car/pointbody/crash_body.h"
#include "car/harness/race_harness.h"
#include "car/race.h"
#include "engine/plugins/random.h"
#include "objects/objects.h"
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

bool bodiesMoving()
{
    for (GenObject* o = objectStateLists[crashBodyStateList]; o; o = o->stateNext) {
        if (const CrashBlock* b = crashBlockOf(o); b && b->active)
            return true;
    }
    return false;
}

// Drives the player's car into the wall until it crashes; false when it does
// not within the run.
bool crashed(const RaceSetup& setup)
{
    raceHarnessBegin(setup);
    for (std::int32_t frame = 0; frame < 3000; ++frame) {
        raceHarnessFrame();
        const CarData* car = carOfLane(0);
        if (car && car->crashed && objectStateCounts[debrisStateList] > 0)
            return true;
    }
    return false;
}

// Both cars' steps, the crash bodies, the debris and the props in a frame of
// a crash, timed while the wreck and its debris still move.
void carStepDuringCrash(benchmark::State& state)
{
    TestEngine engine(0x10000, randomPluginAttach);
    RaceSetup setup = raceOf(static_cast<std::int32_t>(state.range(0)));
    setup.partObjects = true;
    setup.lanes[0].tape = {PadTapeEntry{0, 0, 0, 0, 180, 0}, PadTapeEntry{200, 0, 0, -255, 180, 0}};
    if (!crashed(setup)) {
        state.SkipWithError("the car did not crash");
        raceHarnessEnd();
        return;
    }
    std::int64_t frames = 0;
    std::int64_t bodies = 0;
    for (auto _ : state) {
        raceHarnessFrame();
        ++frames;
        bodies += objectStateCounts[crashBodyStateList];
        if (!bodiesMoving()) {
            state.PauseTiming();
            raceHarnessEnd();
            crashed(setup);
            state.ResumeTiming();
        }
    }
    raceHarnessEnd();
    state.counters["bodies"] = benchmark::Counter(static_cast<double>(bodies) / static_cast<double>(frames));
}
BENCHMARK(carStepDuringCrash)->Arg(classTopFuel)->Arg(classFunnyCar)->Unit(benchmark::kMicrosecond);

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
