// The video library on a 720 x 480 video: one frame decoded and copied into a
// 32-bit buffer at a pitch, as the full-screen player does for every frame.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/video/video.h"
#include "videowriter/video_writer.h"

namespace {

constexpr int width = 720;
constexpr int height = 480;
constexpr int frames = 30;

// Moving bands and a moving disc, so that every frame changes.
std::string writeClip()
{
    const std::string path = "/tmp/zept-video-bench-" + std::to_string(getpid()) + ".webm";
    VideoWriterOptions options;
    options.width = width;
    options.height = height;
    options.framesPerSecond = 30;
    options.bitRate = 1500000;
    std::vector<std::vector<std::uint32_t>> pictures;
    for (int f = 0; f < frames; ++f) {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int dx = x - 360 - 8 * f, dy = y - 240;
                const bool disc = dx * dx + dy * dy < 80 * 80;
                const auto band = static_cast<std::uint32_t>((x + y + 6 * f) / 24 % 8 * 32);
                pixels[static_cast<std::size_t>(y) * width + x] =
                    disc ? 0xFFF0D020u : 0xFF000000u | band << 16 | (255 - band) << 8 | 0x40u;
            }
        }
        pictures.push_back(std::move(pixels));
    }
    std::string why;
    if (!writeVideo(path, options, pictures, {}, &why))
        std::fprintf(stderr, "cannot write the clip: %s\n", why.c_str());
    return path;
}

void decodeAndCopyFrame(benchmark::State& state)
{
    const std::string path = writeClip();
    HVID video = VidOpen(path.c_str(), 0);
    if (!video) {
        state.SkipWithError(VidGetError());
        std::remove(path.c_str());
        return;
    }
    // A raster row a little wider than the picture, as a device's pitch is.
    const std::int32_t pitch = (width + 32) * 4;
    std::vector<std::uint8_t> raster(static_cast<std::size_t>(pitch) * height);
    for (auto _ : state) {
        VidDoFrame(video);
        VidCopyToBuffer(video, raster.data(), pitch, height, 0, 0, 0x80080000u | vidSurface32);
        VidNextFrame(video);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    VidClose(video);
    std::remove(path.c_str());
}
BENCHMARK(decodeAndCopyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
