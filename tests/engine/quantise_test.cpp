/*
 * Tests the palette quantiser through its full sequence: initialise the state, add images, make a
 * palette, map pixels to indices, free the state. Colours gather in the one PaletteQuantiser
 * across the images added, and mapping depends on the palette made before it. Small pictures are
 * checked for exact colours, a large gradient for bounded error, and the rest cover size limits,
 * empty input, indexed sources and packed output. Buffers are often filled with 0xEE first, so
 * that bytes written and bytes left alone can be told apart.
 */
#include "engine/core/quantise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "engine/core/image.h"
#include "engine_test_helpers.h"
#include "image_test_helpers.h"
#include "test_device.h"

namespace {

class Quantiser : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        ASSERT_TRUE(quantiserInit(state.get()));
    }
    void TearDown() override
    {
        quantiserFree(state.get());
        EXPECT_EQ(imagesInUse(), 0u);
    }

    // An image of the given colours, one per pixel, in rows of `width`.
    static Image* imageOf(const std::vector<Rgba>& colours, std::int32_t width)
    {
        // The number of colours must be a multiple of the width, since the division drops a
        // remainder and leaves no row for it: 40 colours at width 8 give 5 rows.
        auto height = static_cast<std::int32_t>(colours.size()) / width;
        Image* image = newImage(width, height, 32);
        for (std::size_t i = 0; i < colours.size(); ++i)
            setColour(image, static_cast<std::int32_t>(i) % width, static_cast<std::int32_t>(i) / width, colours[i]);
        return image;
    }

    // Each pixel's index into a fresh byte array of width x height.
    std::vector<std::uint8_t> map(const Image* image)
    {
        std::vector<std::uint8_t> indices(static_cast<std::size_t>(image->width * image->height), 0xEE);
        // One byte per index makes the row pitch equal to the width. The palette must have been
        // made from this state beforehand.
        quantiserMapPixels(indices.data(), image->width, 8, false, state.get(), image);
        return indices;
    }

    static Rgba entry(const std::vector<std::uint8_t>& palette, int i)
    {
        // Entries are four bytes each, so entry 2 occupies bytes 8 to 11.
        const std::uint8_t* e = palette.data() + 4 * i;
        return {e[0], e[1], e[2], e[3]};
    }

    TestEngine engine;
    std::unique_ptr<PaletteQuantiser> state = std::make_unique<PaletteQuantiser>();
};

TEST_F(Quantiser, FewColoursComeOutExactly)
{
    std::vector<Rgba> colours = {{0, 0, 0, 255},     {255, 255, 255, 255}, {1, 2, 3, 4},
                                 {200, 100, 50, 25}, {17, 34, 51, 68},     {255, 0, 0, 255},
                                 {0, 255, 0, 0},     {0, 0, 255, 128},     {99, 99, 99, 99},
                                 {250, 251, 252, 253}};
    std::vector<Rgba> pixels;
    // Since 7 and 10 share no factor, every ten pixels visit each colour once (0, 7, 4, 1, 8,
    // ...), and 40 pixels use each four times.
    for (int i = 0; i < 40; ++i)
        pixels.push_back(colours[static_cast<std::size_t>(i * 7 % 10)]);
    HeldImage image(imageOf(pixels, 8));
    quantiserAddImage(state.get(), image.get(), 1.0f);

    std::vector<std::uint8_t> palette(16 * 4, 0xEE);
    EXPECT_EQ(quantiserMakePalette(palette.data(), 16, state.get()), 10);
    // Compared as sets, because the order of the palette entries is not part of what is checked.
    std::set<Rgba> made;
    for (int i = 0; i < 10; ++i)
        made.insert(entry(palette, i));
    EXPECT_EQ(made, std::set<Rgba>(colours.begin(), colours.end()));
    // Entries beyond the ten colours must be cleared, not left at 0xEE.
    for (int i = 10; i < 16; ++i)
        EXPECT_EQ(entry(palette, i), (Rgba{0, 0, 0, 0})) << i;

    std::vector<std::uint8_t> indices = map(image.get());
    for (std::size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(entry(palette, indices[i]), pixels[i]) << i;
}

TEST_F(Quantiser, CellMatesBecomeTheirWeightedMean)
{
    // Equal but for the low two bits: one cell, one entry.
    HeldImage image(imageOf({{100, 100, 100, 255}, {100, 100, 100, 255}, {100, 100, 100, 255}, {103, 102, 101, 255}},
                            4));
    quantiserAddImage(state.get(), image.get(), 1.0f);
    std::vector<std::uint8_t> palette(4 * 4);
    EXPECT_EQ(quantiserMakePalette(palette.data(), 4, state.get()), 1);
    Rgba c = entry(palette, 0);
    EXPECT_NEAR(c[0], 101, 1);  // (3 x 100 + 103) / 4 = 100.75
    // Green averages (3 x 100 + 102) / 4 = 100.5, so the tolerance of 1 accepts rounding either
    // way.
    EXPECT_NEAR(c[1], 100, 1);
    EXPECT_EQ(c[3], 255);
}

TEST_F(Quantiser, AlphaSeparatesOtherwiseEqualColours)
{
    HeldImage image(imageOf({{40, 80, 120, 0}, {40, 80, 120, 255}}, 2));
    quantiserAddImage(state.get(), image.get(), 1.0f);
    std::vector<std::uint8_t> palette(16 * 4);
    EXPECT_EQ(quantiserMakePalette(palette.data(), 16, state.get()), 2);
    std::vector<std::uint8_t> indices = map(image.get());
    EXPECT_NE(indices[0], indices[1]);
    // Red, green and blue must survive even where alpha is 0, so a transparent colour may not
    // collapse to black.
    EXPECT_EQ(entry(palette, indices[0]), (Rgba{40, 80, 120, 0}));
    EXPECT_EQ(entry(palette, indices[1]), (Rgba{40, 80, 120, 255}));
}

// The top of the range must come back as 255 in all four channels, without loss from averaging or
// rounding.
TEST_F(Quantiser, PureWhiteStaysWhite)
{
    HeldImage image(imageOf({{255, 255, 255, 255}}, 1));
    quantiserAddImage(state.get(), image.get(), 1.0f);
    std::vector<std::uint8_t> palette(4);
    EXPECT_EQ(quantiserMakePalette(palette.data(), 1, state.get()), 1);
    EXPECT_EQ(entry(palette, 0), (Rgba{255, 255, 255, 255}));
}

// Many colours: the palette is full and every pixel lands near its colour.
TEST_F(Quantiser, ManyColoursStayWithinAnErrorBound)
{
    struct Case {
        const char* name;
        int colours;
        double rmsBound;  // per channel, over every pixel
        int worstBound;
    };
    const Case cases[] = {
        {"256 entries", 256, 5.0, 12},
        {"16 entries", 16, 20.0, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Colours accumulate in the state, so it is emptied for each case. The first pass frees
        // what SetUp made, and TearDown frees the last.
        quantiserFree(state.get());
        ASSERT_TRUE(quantiserInit(state.get()));
        // A smooth gradient with some noise: 4096 pixels, thousands of cells.
        std::mt19937 random(11);
        std::vector<Rgba> pixels;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                pixels.push_back({static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4),
                                  static_cast<std::uint8_t>((x + y) * 2), static_cast<std::uint8_t>(255 - random() % 8)});
        HeldImage image(imageOf(pixels, 64));
        quantiserAddImage(state.get(), image.get(), 1.0f);
        std::vector<std::uint8_t> palette(static_cast<std::size_t>(c.colours) * 4);
        // The 4096 pixels all differ in red or green, so there are more than enough colours to
        // fill either palette.
        EXPECT_EQ(quantiserMakePalette(palette.data(), c.colours, state.get()), c.colours);
        std::set<Rgba> distinct;
        for (int i = 0; i < c.colours; ++i)
            distinct.insert(entry(palette, i));
        EXPECT_EQ(distinct.size(), static_cast<std::size_t>(c.colours)) << "every entry is used";

        std::vector<std::uint8_t> indices = map(image.get());
        double squares = 0;
        int worst = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            ASSERT_LT(indices[i], c.colours);
            Rgba got = entry(palette, indices[i]);
            for (std::size_t k = 0; k < 4; ++k) {
                // The bytes are promoted to int before subtracting, so a negative difference is
                // kept.
                int d = got[k] - pixels[i][k];
                squares += d * d;
                worst = std::max(worst, std::abs(d));
            }
        }
        // Averages over 4096 x 4 = 16384 channel values; a bound of 5.0 thus allows a sum of
        // squares up to 409600.
        double rms = std::sqrt(squares / (pixels.size() * 4.0));
        EXPECT_LE(rms, c.rmsBound);
        EXPECT_LE(worst, c.worstBound);
    }
}

TEST_F(Quantiser, PaletteSizeLimits)
{
    std::vector<Rgba> pixels;
    for (int i = 0; i < 300; ++i)
        pixels.push_back({static_cast<std::uint8_t>(i % 64 * 4), static_cast<std::uint8_t>(i / 64 * 40), 0, 255});
    HeldImage image(imageOf(pixels, 30));
    quantiserAddImage(state.get(), image.get(), 1.0f);

    // More than 256 wanted: 256 made, nothing written past them.
    std::vector<std::uint8_t> palette(300 * 4, 0xEE);
    EXPECT_EQ(quantiserMakePalette(palette.data(), 300, state.get()), 256);
    for (std::size_t i = 256 * 4; i < palette.size(); ++i)
        ASSERT_EQ(palette[i], 0xEE) << i;
    std::vector<std::uint8_t> indices = map(image.get());
    std::set<std::uint8_t> used(indices.begin(), indices.end());
    // Almost all entries should be reached, but a few may go unused, so this asks for more than
    // 200 and not for 256.
    EXPECT_GT(used.size(), 200u);
}

TEST_F(Quantiser, NothingWantedOrNothingAdded)
{
    // The order of the two calls matters: a request for no entries must leave the 0xEE bytes
    // alone, while a request for two with no colours added clears them and still returns 0.
    std::vector<std::uint8_t> palette(8, 0xEE);
    EXPECT_EQ(quantiserMakePalette(palette.data(), 0, state.get()), 0);
    EXPECT_EQ(palette[0], 0xEE);
    EXPECT_EQ(quantiserMakePalette(palette.data(), 2, state.get()), 0) << "no colours added";
    EXPECT_EQ(palette[0], 0);
}

TEST_F(Quantiser, PalettisedSourcesAndPackedOutput)
{
    HeldImage indexed(newImage(5, 2, 8));
    for (int i = 0; i < 256; ++i)
        setPaletteEntry(indexed.get(), i, {static_cast<std::uint8_t>(i), 0, 0, 255});
    // Gives ten reds, 0 to 180 in steps of 20. With the two greens of the 4-bit image they make
    // the 12 entries expected below.
    for (int i = 0; i < 10; ++i)
        *pixelAt(indexed.get(), i % 5, i / 5) = static_cast<std::uint8_t>(i * 20);
    // A 4-bit image uses only the low nibble of each pixel byte.
    HeldImage four(newImage(2, 1, 4));
    for (int i = 0; i < 16; ++i)
        setPaletteEntry(four.get(), i, {0, static_cast<std::uint8_t>(16 * i), 0, 255});
    *pixelAt(four.get(), 0, 0) = 3;
    *pixelAt(four.get(), 1, 0) = 0xF5;
    quantiserAddImage(state.get(), indexed.get(), 1.0f);
    quantiserAddImage(state.get(), four.get(), 1.0f);
    std::vector<std::uint8_t> palette(16 * 4);
    EXPECT_EQ(quantiserMakePalette(palette.data(), 16, state.get()), 12);

    // Five 4-bit indices need two and a half bytes, so each row takes 3.
    std::vector<std::uint8_t> packed(3 * 2, 0xEE);
    quantiserMapPixels(packed.data(), 3, 4, true, state.get(), indexed.get());
    for (int i = 0; i < 10; ++i) {
        // Even columns sit in the low nibble and odd ones in the high nibble. Pixel 8 is column 3
        // of row 1: byte 1 x 3 + 3 / 2 = 4, high nibble.
        std::uint8_t byte = packed[static_cast<std::size_t>(i / 5 * 3 + i % 5 / 2)];
        int index = i % 5 % 2 ? byte >> 4 : byte & 15;
        EXPECT_EQ(entry(palette, index), (Rgba{static_cast<std::uint8_t>(i * 20), 0, 0, 255})) << i;
    }
    std::vector<std::uint8_t> loose(2);
    // Without packing, each index takes a whole byte even at 4 bits. The source bytes 3 and 0xF5
    // stand for entries 3 and 5, hence greens 48 and 80.
    quantiserMapPixels(loose.data(), 2, 4, false, state.get(), four.get());
    EXPECT_EQ(entry(palette, loose[0]), (Rgba{0, 48, 0, 255}));
    EXPECT_EQ(entry(palette, loose[1]), (Rgba{0, 80, 0, 255}));
}

// Mapping does not search for the nearest entry here: a colour the state has not seen gets index
// 0, whatever colour that entry holds.
TEST_F(Quantiser, AColourNeverAddedMapsToIndexZero)
{
    HeldImage added(imageOf({{10, 10, 10, 255}, {200, 200, 200, 255}}, 2));
    HeldImage other(imageOf({{90, 30, 60, 255}}, 1));
    quantiserAddImage(state.get(), added.get(), 1.0f);
    std::vector<std::uint8_t> palette(4 * 4);
    quantiserMakePalette(palette.data(), 4, state.get());
    EXPECT_EQ(map(other.get())[0], 0);
}

}  // namespace
