/*
 * Times the engine's matrix product, its point transform and the syncing of moved frames. Each
 * benchmark starts a TestEngine before it calls the engine and prepares its data outside the timed
 * loop, with fixed seeds for the random values so that runs repeat the same input. The array
 * benchmarks reuse their output buffers and tell the compiler that the results are read, or it
 * could drop the work. Items are products, points or frames, which makes the reported rates per
 * unit.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "test_device.h"

namespace {

Matrix randomMatrix(std::mt19937& random)
{
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    // The braces zero the fields that the loop over the four rows does not set.
    Matrix m{};
    for (Vector3* row : {&m.right, &m.up, &m.at, &m.position})
        *row = {value(random), value(random), value(random)};
    return m;
}

// Products of general matrices, through the slot; the identity short-cut
// alongside.
void multiply(benchmark::State& state)
{
    TestEngine engine;
    std::mt19937 random(1);
    std::vector<Matrix> a(256), b(256), out(256);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = randomMatrix(random);
        b[i] = randomMatrix(random);
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < a.size(); ++i)
            matrixMultiply(&out[i], &a[i], &b[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * a.size()));
}
BENCHMARK(multiply);

// Same array size and item count as multiply, so the two rates compare directly.
void multiplyByIdentity(benchmark::State& state)
{
    TestEngine engine;
    std::mt19937 random(2);
    // Carries 0x20003 in the field after its first row, where the random matrices hold 0.
    Matrix identity{{1, 0, 0}, 0x20003, {0, 1, 0}, 0, {0, 0, 1}, 0, {0, 0, 0}, 0};
    std::vector<Matrix> a(256), out(256);
    for (Matrix& m : a)
        m = randomMatrix(random);
    for (auto _ : state) {
        for (std::size_t i = 0; i < a.size(); ++i)
            matrixMultiply(&out[i], &a[i], &identity);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * a.size()));
}
BENCHMARK(multiplyByIdentity);

// The point-array transform at the sizes the effects and geometry use.
void transformPoints(benchmark::State& state)
{
    TestEngine engine;
    std::mt19937 random(3);
    Matrix m = randomMatrix(random);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    // in is declared first, so its size is known when out takes it.
    std::vector<Vector3> in(static_cast<std::size_t>(state.range(0))), out(in.size());
    for (Vector3& v : in)
        v = {value(random), value(random), value(random)};
    for (auto _ : state) {
        vectorTransformPoints(out.data(), in.data(), static_cast<std::int32_t>(in.size()), &m);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(transformPoints)->Arg(4)->Arg(64)->Arg(4000);

// A per-frame pattern: every object frame of a hierarchy moved, then synced.
void syncMovedHierarchy(benchmark::State& state)
{
    TestEngine engine;
    TransformFrame* root = frameCreate();
    std::vector<TransformFrame*> frames;
    for (int i = 0; i < state.range(0); ++i) {
        TransformFrame* f = frameCreate();
        // Every fourth frame hangs from the root and the others from the frame before, giving
        // chains of four: 0-1-2-3, then 4-5-6-7. With 500 frames that is 125 chains.
        frameAddChild(i % 4 == 0 || frames.empty() ? root : frames.back(), f);
        frames.push_back(f);
    }
    Vector3 axis{0, 1, 0}, step{0.1f, 0, 0};
    for (auto _ : state) {
        for (TransformFrame* f : frames) {
            frameRotate(f, &axis, 1.0f, matrixCombinePostConcat);
            frameTranslate(f, &step, matrixCombinePostConcat);
        }
        // Synced once per pass, after all the moves, so a parent's and its children's changes are
        // handled together.
        frameSyncDirtyFrames();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    frameDestroyHierarchy(root);
}
BENCHMARK(syncMovedHierarchy)->Arg(500);

}  // namespace
