/*
 * Compares a drawn RGBA image with its stored PNG, or overwrites the PNG when the environment asks
 * for an update. The checks run from cheap to costly: the golden must be readable, then the sizes
 * must agree, and only then are the pixels compared. The failure text carries the numbers needed
 * to judge the difference.
 */
#include "golden.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "png/png_file.h"

std::string goldenDirectory()
{
    return ZEPT_GOLDEN_DIR;
}

::testing::AssertionResult matchesGolden(const std::string& name, unsigned width, unsigned height,
                                         const std::vector<std::uint8_t>& rgba, int tolerance,
                                         std::size_t allowedPixels)
{
    const std::string path = goldenDirectory() + "/" + name + ".png";
    const char* update = std::getenv("ZEPT_UPDATE_GOLDENS");
    std::string why;
    // Only the exact value "1" updates; any other value still compares.
    if (update && std::strcmp(update, "1") == 0) {
        if (!pngWriteRgba(path, width, height, rgba, &why))
            return ::testing::AssertionFailure() << why;
        return ::testing::AssertionSuccess() << "wrote " << path;
    }
    // Called only while a failure message is built, so a passing run writes nothing. Errors in
    // saving are ignored and do not hide the mismatch itself.
    auto keepActual = [&] {
        std::error_code ignored;
        std::filesystem::create_directories(ZEPT_GOLDEN_OUT_DIR, ignored);
        const std::string out = std::string(ZEPT_GOLDEN_OUT_DIR) + "/" + name + ".png";
        pngWriteRgba(out, width, height, rgba);
        return out;
    };
    unsigned goldenWidth = 0;
    unsigned goldenHeight = 0;
    std::vector<std::uint8_t> golden;
    if (!pngReadRgba(path, goldenWidth, goldenHeight, golden, &why))
        return ::testing::AssertionFailure() << "no golden: " << why << " (drawn: " << keepActual() << ")";
    if (goldenWidth != width || goldenHeight != height)
        return ::testing::AssertionFailure() << name << ": " << width << "x" << height << " drawn, golden is "
                                             << goldenWidth << "x" << goldenHeight;
    std::size_t off = 0;
    int worst = 0;
    unsigned firstX = 0;
    unsigned firstY = 0;
    // A pixel counts once however many channels are off: with a tolerance of 2, differences of 0,
    // 3, 5 and 0 make one pixel off and a worst of 5. rgba must hold width * height * 4 bytes.
    for (std::size_t p = 0; p < std::size_t{width} * height; ++p) {
        int pixelWorst = 0;
        for (int c = 0; c < 4; ++c)
            pixelWorst = std::max(pixelWorst, std::abs(int(rgba[p * 4 + c]) - int(golden[p * 4 + c])));
        if (pixelWorst > tolerance) {
            if (off == 0) {
                firstX = static_cast<unsigned>(p % width);
                firstY = static_cast<unsigned>(p / width);
            }
            ++off;
        }
        worst = std::max(worst, pixelWorst);
    }
    if (off > allowedPixels) {
        // Back from the pixel's place to its first byte: at width 100, pixel (5, 2) is number 205
        // and starts at byte 820.
        const std::size_t at = (std::size_t{firstY} * width + firstX) * 4;
        return ::testing::AssertionFailure()
               << name << ": " << off << " pixels differ by more than " << tolerance << " (worst " << worst
               << "); first at (" << firstX << ", " << firstY << "): drawn " << int(rgba[at]) << ","
               << int(rgba[at + 1]) << "," << int(rgba[at + 2]) << "," << int(rgba[at + 3]) << " golden "
               << int(golden[at]) << "," << int(golden[at + 1]) << "," << int(golden[at + 2]) << ","
               << int(golden[at + 3]) << " (drawn: " << keepActual() << ")";
    }
    return ::testing::AssertionSuccess();
}
