// Without libFuzzer, a fuzz target replays its corpus: every file whole, every
// prefix of it, and deterministic mutations (bytes changed, 32-bit fields set
// to edge values), plus a few inputs of its own.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Collects the files named on the command line, or found directly inside a named directory, as
// seeds, then sends each one whole through run and hands it to mutate for derived inputs. One
// generator state feeds both the mutations and the closing noise, so the same files in the same
// order give the same inputs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::uint64_t state = 0x9E3779B97F4A7C15u;

// Xorshift steps keep a nonzero state nonzero; a zero state would return zero for ever.
std::uint32_t next()
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 16);
}

std::size_t runs = 0;

void run(const std::vector<std::uint8_t>& input)
{
    LLVMFuzzerTestOneInput(input.data(), input.size());
    ++runs;
}

void mutate(const std::vector<std::uint8_t>& seed)
{
    // Stops one byte short of the full length, since main has already run the whole seed.
    for (std::size_t n = 0; n < seed.size(); ++n)
        run(std::vector<std::uint8_t>(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n)));
    // An empty seed has no byte to change, and the modulo by v.size() below would divide by zero.
    if (seed.empty())
        return;
    static const std::uint32_t edges[] = {0, 1, 3, 4, 11, 12, 13, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF4, 0xFFFFFFFF};
    // Fields are patched at multiples of four, low byte first: a 10-byte seed is patched at 0 and
    // 4, and 0x7FFFFFFF goes in as FF FF FF 7F.
    for (std::size_t at = 0; at + 4 <= seed.size(); at += 4) {
        for (std::uint32_t edge : edges) {
            std::vector<std::uint8_t> v = seed;
            for (int i = 0; i < 4; ++i)
                v[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(edge >> (8 * i));
            run(v);
        }
    }
    for (int i = 0; i < 1000; ++i) {
        std::vector<std::uint8_t> v = seed;
        int changes = 1 + static_cast<int>(next() % 4);
        for (int c = 0; c < changes; ++c)
            v[next() % v.size()] = static_cast<std::uint8_t>(next());
        run(v);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::vector<std::uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> paths;
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    paths.push_back(entry.path());
        } else {
            paths.emplace_back(argv[i]);
        }
        // Directory order is unspecified, so sorting keeps each seed paired with the same random
        // numbers on every run.
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "no corpus found\n");
        return 1;
    }
    for (const auto& seed : seeds) {
        run(seed);
        mutate(seed);
    }
    std::vector<std::uint8_t> noise(4096);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(next());
    run(noise);
    run(std::vector<std::uint8_t>(12, 0));
    run(std::vector<std::uint8_t>(4096, 0xFF));
    std::printf("%zu inputs from %zu corpus files\n", runs, seeds.size());
    return 0;
}
