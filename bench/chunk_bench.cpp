/*
 * Times how fast chunk headers in a memory stream can be walked, once by seeking past thousands of
 * chunks to a last one and once by descending into each chunk and reading its payload. Both
 * benchmarks build their bytes a single time before the loop. Each iteration then opens and closes
 * its own stream over them, so stream set-up is part of the measured time.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "assetwriter/chunk_writer.h"
#include "engine/core/stream.h"
#include "test_device.h"

namespace {

// A few thousand small chunks, each with a struct child, and one type-16
// chunk at the end.
std::vector<std::uint8_t> manyChunks(int count)
{
    assetwriter::ChunkWriter w;
    for (int i = 0; i < count; ++i) {
        w.begin(7 + static_cast<std::uint32_t>(i % 5));
        // The payload grows from 16 to 44 bytes in steps of four, then starts again: i = 3 gives
        // 16 + 12 = 28.
        w.structChunk(std::vector<std::uint8_t>(16 + 4 * static_cast<std::size_t>(i % 8), 0x2A));
        w.end();
    }
    w.begin(16).structChunk({1, 0, 0, 0}).end();
    return w.data();
}

Stream* openOver(std::vector<std::uint8_t>& bytes)
{
    StreamMemory memory{bytes.data(), bytes.size()};
    return streamOpen(streamTypeMemory, streamAccessRead, &memory);
}

void seekPastChunks(benchmark::State& state)
{
    TestEngine engine;
    std::vector<std::uint8_t> bytes = manyChunks(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Stream* s = openOver(bytes);
        std::uint32_t length = 0;
        benchmark::DoNotOptimize(streamSeekChunk(s, 16, &length, nullptr));
        streamClose(s, nullptr);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(seekPastChunks)->Arg(4000);

void readEveryChunk(benchmark::State& state)
{
    TestEngine engine;
    std::vector<std::uint8_t> bytes = manyChunks(static_cast<int>(state.range(0)));
    std::uint32_t words[64];
    for (auto _ : state) {
        Stream* s = openOver(bytes);
        std::uint32_t type, length;
        // The struct child is all that a chunk holds, so reading its inner bytes leaves the stream
        // at the next outer header. The largest child, 44 bytes, fits well inside the 256 bytes of
        // words.
        while (streamReadChunkHeader(s, &type, &length, nullptr, nullptr)) {
            std::uint32_t inner;
            if (!streamSeekChunk(s, 1, &inner, nullptr) || !streamReadWords(s, words, inner))
                break;
        }
        streamClose(s, nullptr);
        benchmark::DoNotOptimize(words[0]);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(readEveryChunk)->Arg(4000);

}  // namespace
