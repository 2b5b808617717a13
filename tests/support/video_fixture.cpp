/*
 * Builds test clips in memory and hands them to writeVideo in one call, pictures and tone
 * together. fixtureColour decides the top half of each frame, and colourNear compares a pixel read
 * back with that colour within a tolerance.
 */
#include "support/video_fixture.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "videowriter/video_writer.h"

std::uint32_t fixtureColour(int frame)
{
    static const std::uint32_t colours[] = {0xFFE02020u, 0xFF20E020u, 0xFF2020E0u, 0xFFE0E020u,
                                            0xFF20E0E0u, 0xFFE020E0u, 0xFFE0E0E0u, 0xFF808080u};
    constexpr int count = static_cast<int>(sizeof colours / sizeof *colours);
    // The second remainder keeps negative frames in range: -1 % 8 is -1, and (-1 + 8) % 8 picks
    // entry 7. Frame 8 repeats the colour of frame 0.
    return colours[((frame % count) + count) % count];
}

bool writeFixtureVideo(const std::string& path, int width, int height, int frames, int framesPerSecond,
                       bool withSound, std::string* why)
{
    VideoWriterOptions options;
    options.width = width;
    options.height = height;
    options.framesPerSecond = framesPerSecond;
    options.bitRate = 2000000;
    if (withSound) {
        options.soundRate = 22050;
        options.soundChannels = 1;
    }
    std::vector<std::vector<std::uint32_t>> pictures;
    for (int f = 0; f < frames; ++f) {
        // Each side is widened before multiplying, so the product is not formed in int.
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                          0xFF000000u);
        // An odd height rounds down: of 5 rows, 0 and 1 are coloured and three stay black.
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width; ++x)
                pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                    fixtureColour(f);
        pictures.push_back(std::move(pixels));
    }
    std::vector<std::int16_t> sound;
    // Multiplying before dividing keeps the length right: 22050 x 10 frames / 25 per second gives
    // 8820 samples. framesPerSecond must not be 0 here.
    if (withSound) {
        // A 440 Hz tone as long as the pictures.
        const std::size_t samples = static_cast<std::size_t>(options.soundRate) * static_cast<std::size_t>(frames) /
                                    static_cast<std::size_t>(framesPerSecond);
        for (std::size_t i = 0; i < samples; ++i)
            sound.push_back(static_cast<std::int16_t>(
                8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * static_cast<double>(i) / options.soundRate)));
    }
    return writeVideo(path, options, pictures, sound, why);
}

bool colourNear(std::uint32_t a, std::uint32_t b, int tolerance)
{
    // Alpha is left out of the comparison, and a difference equal to the tolerance still passes.
    for (int shift : {16, 8, 0}) {
        const int ca = static_cast<int>(a >> shift & 0xFF);
        const int cb = static_cast<int>(b >> shift & 0xFF);
        if (std::abs(ca - cb) > tolerance)
            return false;
    }
    return true;
}
