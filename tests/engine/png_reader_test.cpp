/*
 * Tests imageReadPng by building PNG bytes in memory, writing them to a temporary file and reading
 * that back. Well-formed pictures come from goodFiles, and expectedColour works out each pixel
 * from the same PngSpec, so the reader is held against a second calculation. Malformed files come
 * from badFiles, which patches good files, cuts them short or swaps in a new header. The tests
 * share the engine's pending error, its count of images in use and the allocation counters behind
 * testMemory, so the order of taking errors, releasing images and checking counts matters.
 */
#include "engine/imageio/png_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/core/stream.h"
#include "engine_test_helpers.h"
#include "image_files.h"
#include "image_test_helpers.h"
#include "support/temp_dir.h"
#include "test_device.h"

namespace {

using fixtures::Bytes;
using fixtures::PngSpec;

class PngReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        // Discards any error left from starting the engine, so that the first takeError in a test
        // speaks of the read.
        takeError();
    }
    // This runs after the test body has ended and its local HeldImage objects are gone, so a count
    // above zero means an image that was not destroyed.
    void TearDown() override { EXPECT_EQ(imagesInUse(), 0u); }

    // Uses one fixed file name, so calls in a loop replace the previous case. The caller owns the
    // result and must hand it to a HeldImage or to imageDestroy; null means the file was refused.
    Image* read(const Bytes& bytes)
    {
        std::string path = dir.file("picture.png");
        EXPECT_TRUE(fixtures::writeFile(path, bytes));
        return imageReadPng(path.c_str());
    }

    // Declared before the directory so that it is destroyed after it.
    TestEngine engine;
    TempDir dir;
};

int channelsOf(int colourType)
{
    // Grey (0) and palette (3) pictures share the final 1, since both store one sample per pixel.
    return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
}

// A picture whose samples follow a simple pattern.
PngSpec picture(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, bool interlaced = false)
{
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitDepth = bitDepth;
    spec.colourType = colourType;
    spec.interlaced = interlaced;
    // At 16 bits this is 65536, which needs the 32-bit type; the remainder taken below still fits
    // a 16-bit sample.
    std::uint32_t limit = 1u << bitDepth;
    std::size_t n = static_cast<std::size_t>(width) * height * static_cast<std::size_t>(channelsOf(colourType));
    for (std::size_t i = 0; i < n; ++i)
        spec.samples.push_back(static_cast<std::uint16_t>((i * 2654435761u >> 7) % limit));
    return spec;
}

// The colour a pixel must have: 16-bit samples keep their high byte, grey
// below 8 bits is scaled up, grey spreads to red, green and blue.
Rgba expectedColour(const PngSpec& spec, std::size_t pixel)
{
    int channels = channelsOf(spec.colourType);
    auto sample = [&](int k) {
        // Channels lie next to each other: in an RGB picture, sample(1) of pixel 2 reads element 2
        // x 3 + 1 = 7.
        std::uint32_t v = spec.samples[pixel * static_cast<std::size_t>(channels) + static_cast<std::size_t>(k)];
        if (spec.bitDepth == 16)
            return static_cast<std::uint8_t>(v >> 8);
        // Dividing by the largest sample maps it to exactly 255: a 4-bit 5 gives 5 x 255 / 15 =
        // 85, and a 1-bit 1 gives 255.
        if (spec.bitDepth < 8)
            return static_cast<std::uint8_t>(v * 255 / ((1u << spec.bitDepth) - 1));
        return static_cast<std::uint8_t>(v);
    };
    switch (spec.colourType) {
    case 0:
        return {sample(0), sample(0), sample(0), 255};
    case 2:
        return {sample(0), sample(1), sample(2), 255};
    case 4:
        return {sample(0), sample(0), sample(0), sample(1)};
    case 6:
        return {sample(0), sample(1), sample(2), sample(3)};
    default: {
        // The index is used unscaled. One beyond the file's palette is expected as a grey of its
        // own value, and alpha is looked up separately because the transparency list may be
        // shorter than the palette.
        std::uint32_t index = spec.samples[pixel];
        Rgba c{static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index),
               255};
        if (index < spec.palette.size())
            c = {spec.palette[index][0], spec.palette[index][1], spec.palette[index][2], 255};
        if (index < spec.transparency.size())
            c[3] = spec.transparency[index];
        return c;
    }
    }
}

struct Good {
    std::string name;
    PngSpec spec;
    // Bits per pixel of the image after reading, which can differ from the file: 2-bit palette
    // pictures become 4, and 1-bit grey becomes 8.
    std::int32_t depth;
};

// Other tests pick the first two cases by position, so new cases belong after them.
std::vector<Good> goodFiles()
{
    std::vector<Good> cases;
    PngSpec twoBit = picture(5, 3, 2, 3);
    twoBit.palette = {{200, 10, 20}, {30, 220, 40}, {50, 60, 230}};
    // Two bits can hold 3, but the palette has entries 0 to 2 only, so the samples are folded into
    // that range.
    for (auto& s : twoBit.samples)
        s = static_cast<std::uint16_t>(s % 3);
    cases.push_back({"2-bit palette with 3 entries", twoBit, 4});
    PngSpec withAlpha = picture(6, 2, 8, 3);
    for (int i = 0; i < 256; ++i)
        withAlpha.palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 9});
    withAlpha.transparency = {0, 128};
    // Indices 0 to 3 cover both entries that have a transparency value and two that have none.
    for (std::size_t i = 0; i < withAlpha.samples.size(); ++i)
        withAlpha.samples[i] = static_cast<std::uint16_t>(i % 4);
    cases.push_back({"8-bit palette with tRNS", withAlpha, 8});
    PngSpec fourBit = picture(7, 2, 4, 3);
    for (int i = 0; i < 16; ++i)
        fourBit.palette.push_back({static_cast<std::uint8_t>(16 * i), 1, 2});
    fourBit.transparency = {10, 20, 30};
    cases.push_back({"4-bit palette with tRNS", fourBit, 4});
    cases.push_back({"16-bit RGB", picture(3, 2, 16, 2), 32});
    cases.push_back({"16-bit RGBA", picture(3, 2, 16, 6), 32});
    cases.push_back({"8-bit RGB", picture(4, 3, 8, 2), 32});
    cases.push_back({"8-bit RGBA", picture(4, 3, 8, 6), 32});
    cases.push_back({"1-bit grey", picture(10, 2, 1, 0), 8});
    cases.push_back({"4-bit grey", picture(3, 3, 4, 0), 8});
    cases.push_back({"8-bit grey", picture(3, 3, 8, 0), 8});
    cases.push_back({"16-bit grey", picture(3, 3, 16, 0), 8});
    cases.push_back({"8-bit grey with alpha", picture(3, 2, 8, 4), 32});
    cases.push_back({"16-bit grey with alpha", picture(3, 2, 16, 4), 32});
    cases.push_back({"interlaced RGBA", picture(13, 11, 8, 6, true), 32});
    // With only two rows, the Adam7 passes that start at rows 4 and 2 hold no pixels, so this case
    // also covers empty passes.
    PngSpec interlacedPalette = fourBit;
    interlacedPalette.interlaced = true;
    cases.push_back({"interlaced 4-bit palette", interlacedPalette, 4});
    cases.push_back({"interlaced 1-bit grey", picture(9, 9, 1, 0, true), 8});
    return cases;
}

TEST_F(PngReader, ReadsEveryColourType)
{
    for (const Good& g : goodFiles()) {
        SCOPED_TRACE(g.name);
        Bytes file = fixtures::pngFile(g.spec);
        ASSERT_FALSE(file.empty());
        HeldImage image(read(file));
        ASSERT_TRUE(image);
        EXPECT_TRUE(takeError() == noError);
        EXPECT_EQ(image->depth, g.depth);
        EXPECT_EQ(image->width, static_cast<std::int32_t>(g.spec.width));
        EXPECT_EQ(image->height, static_cast<std::int32_t>(g.spec.height));
        EXPECT_EQ(image->flags, imageFlagOwnsPixels);
        std::int32_t w = image->width;
        // Walks the pixels row by row, in the order of the samples: with a width of 5, pixel 7 is
        // column 2 of row 1.
        for (std::int32_t i = 0; i < w * image->height; ++i)
            ASSERT_EQ(colourAt(image.get(), i % w, i / w), expectedColour(g.spec, static_cast<std::size_t>(i)))
                << "pixel " << i;
    }
    EXPECT_TRUE(testMemory().sawHint(0x3010D)) << "libpng allocates through the engine";
}

TEST_F(PngReader, PaletteIsAGreyRampUnderTheFileColours)
{
    Good g = goodFiles()[0];
    HeldImage image(read(fixtures::pngFile(g.spec)));
    ASSERT_TRUE(image);
    EXPECT_EQ(paletteEntry(image.get(), 0), (Rgba{200, 10, 20, 255}));
    EXPECT_EQ(paletteEntry(image.get(), 2), (Rgba{50, 60, 230, 255}));
    // The file names three colours but a 4-bit image has 16 entries; the remaining 13 must hold
    // the ramp.
    for (int i = 3; i < 16; ++i)
        EXPECT_EQ(paletteEntry(image.get(), i), (Rgba{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                                      static_cast<std::uint8_t>(i), 255}));

    // 1-bit grey: pixels 0 and 255 over a 256-entry ramp.
    HeldImage grey(read(fixtures::pngFile(picture(10, 2, 1, 0))));
    ASSERT_TRUE(grey);
    for (std::int32_t x = 0; x < 10; ++x) {
        std::uint8_t v = *pixelAt(grey.get(), x, 0);
        EXPECT_TRUE(v == 0 || v == 255) << int(v);
    }
    EXPECT_EQ(paletteEntry(grey.get(), 200), (Rgba{200, 200, 200, 255}));

    // tRNS of two values: entries 0 and 1 take them, the rest stay opaque.
    HeldImage alpha(read(fixtures::pngFile(goodFiles()[1].spec)));
    ASSERT_TRUE(alpha);
    EXPECT_EQ(paletteEntry(alpha.get(), 0)[3], 0);
    EXPECT_EQ(paletteEntry(alpha.get(), 1)[3], 128);
    EXPECT_EQ(paletteEntry(alpha.get(), 2)[3], 255);
    EXPECT_EQ(paletteEntry(alpha.get(), 255)[3], 255);
}

// Chunk surgery for malformed files.
std::uint32_t crc32Of(const std::uint8_t* data, std::size_t n)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBig32(Bytes& b, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The length counts the data alone, while the CRC covers type and data. A chunk is therefore 12
// bytes longer than its data.
Bytes chunk(const char* type, const Bytes& data)
{
    Bytes c;
    putBig32(c, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    c.insert(c.end(), body.begin(), body.end());
    putBig32(c, crc32Of(body.data(), body.size()));
    return c;
}

Bytes header(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth, std::uint8_t colourType)
{
    Bytes d;
    putBig32(d, width);
    putBig32(d, height);
    // The three zeros are compression, filter and interlace method, which bring the header to 13
    // bytes.
    d.insert(d.end(), {bitDepth, colourType, 0, 0, 0});
    return d;
}

const Bytes signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A file with a header of our own and the image data of a good file.
Bytes withHeader(const Bytes& good, const Bytes& ihdr)
{
    Bytes out = signature;
    // The CRC is computed afresh, so a bad field has to be refused for its value and not for a
    // checksum mismatch.
    Bytes c = chunk("IHDR", ihdr);
    out.insert(out.end(), c.begin(), c.end());
    // The 33 bytes skipped are the 8 of the signature plus 12 + 13 for IHDR.
    out.insert(out.end(), good.begin() + 33, good.end());  // after signature and IHDR
    return out;
}

struct Bad {
    std::string name;
    Bytes bytes;
};

std::vector<Bad> badFiles()
{
    Bytes good = fixtures::pngFile(picture(8, 8, 8, 6));
    Bytes palette = fixtures::pngFile(goodFiles()[0].spec);
    // Offsets: the first chunk after IHDR starts at 33.
    Bytes badCrc = good;
    // IEND fills the last 12 bytes and the preceding chunk's CRC the 4 before them, so this is the
    // fourth byte from the end of that chunk's data.
    badCrc[good.size() - 20] ^= 0x55;  // inside the image data
    Bytes badHeaderCrc = good;
    // Byte 20 is the top byte of the height, which the stored CRC no longer matches.
    badHeaderCrc[20] ^= 1;
    Bytes noPalette = withHeader(palette, header(5, 3, 2, 3));
    std::size_t plte = 33;
    // Removes the whole PLTE chunk, 12 bytes of framing and three colours of 3 bytes; this relies
    // on it following IHDR directly.
    noPalette.erase(noPalette.begin() + static_cast<std::ptrdiff_t>(plte),
                    noPalette.begin() + static_cast<std::ptrdiff_t>(plte + 12 + 9));

    // A chunk declaring about 1.2 GB after a good header, with one byte of it
    // present: 42 bytes in all.
    auto overLong = [&good](const char* type) {
        Bytes out(good.begin(), good.begin() + 33);
        putBig32(out, 0x48000000u);
        out.insert(out.end(), type, type + 4);
        out.push_back(0);
        return out;
    };

    // Most header cases keep the 8 x 8 picture's data. For "larger than its data", 16 rows of 1 +
    // 64 bytes need 1040 bytes once inflated, while the data yields only 8 x 33 = 264.
    return {
        {"empty file", {}},
        {"over-long tEXt", overLong("tEXt")},
        {"over-long zTXt", overLong("zTXt")},
        {"over-long iTXt", overLong("iTXt")},
        {"over-long iCCP", overLong("iCCP")},
        {"over-long sPLT", overLong("sPLT")},
        {"over-long private chunk", overLong("prVt")},
        {"over-long IDAT", overLong("IDAT")},
        {"not a PNG", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"signature only", signature},
        {"cut inside IHDR", Bytes(good.begin(), good.begin() + 20)},
        {"cut after IHDR", Bytes(good.begin(), good.begin() + 33)},
        {"cut inside the image data", Bytes(good.begin(), good.end() - 30)},
        {"no IEND", Bytes(good.begin(), good.end() - 12)},
        {"image data CRC wrong", badCrc},
        {"IHDR CRC wrong", badHeaderCrc},
        {"colour type 5", withHeader(good, header(8, 8, 8, 5))},
        {"bit depth 3", withHeader(good, header(8, 8, 3, 6))},
        {"width 0", withHeader(good, header(0, 8, 8, 6))},
        {"width past the limit", withHeader(good, header(40000, 1, 8, 6))},
        {"width x height past the limit", withHeader(good, header(20000, 20000, 8, 6))},
        {"width 2^31", withHeader(good, header(0x80000000u, 8, 8, 6))},
        {"larger than its data", withHeader(good, header(16, 16, 8, 6))},
        {"palette picture without PLTE", noPalette},
    };
}

TEST_F(PngReader, MalformedFilesFailCleanly)
{
    // Taken once before the loop, so a block left behind by any case shows up as a difference.
    std::size_t live = settledLiveBlocks();
    for (const Bad& b : badFiles()) {
        SCOPED_TRACE(b.name);
        // Reset for each case, or one large block would make the later cases fail too.
        testMemory().largest = 0;
        Image* image = read(b.bytes);
        EXPECT_EQ(image, nullptr);
        EXPECT_LT(testMemory().largest, std::size_t{1} << 20) << "no block sized by a claim the file cannot back";
        if (image)
            imageDestroy(image);
        EXPECT_FALSE(takeError() == noError) << "an error is posted";
        EXPECT_EQ(testMemory().live, live) << "nothing leaked";
        EXPECT_EQ(imagesInUse(), 0u);
    }
}

// The two failures must post different codes, and taking the error after each call keeps the first
// from being mistaken for the second.
TEST_F(PngReader, MissingFileAndNullName)
{
    EXPECT_EQ(imageReadPng(nullptr), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000016u}));
    EXPECT_EQ(imageReadPng(dir.file("absent.png").c_str()), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000002u}));
}

// Lets one more allocation succeed on each round until the read gets through, so the failure moves
// step by step along the reader's path. Each failed round must post an error and return to the
// starting block count.
TEST_F(PngReader, EveryAllocationFailureIsReleased)
{
    std::string path = dir.file("picture.png");
    ASSERT_TRUE(fixtures::writeFile(path, fixtures::pngFile(picture(9, 7, 8, 6, true))));
    std::size_t live = settledLiveBlocks();
    bool read = false;
    std::int64_t n = 0;
    for (; n < 200 && !read; ++n) {
        SCOPED_TRACE(n);
        testMemory().failAfter = n;
        HeldImage image(imageReadPng(path.c_str()));
        // Switched off before the checks, so that the injected failure touches nothing but the
        // read.
        testMemory().failAfter = -1;
        read = static_cast<bool>(image);
        if (!read) {
            EXPECT_FALSE(takeError() == noError);
            EXPECT_EQ(testMemory().live, live);
        }
    }
    EXPECT_TRUE(read);
    // The loop steps n once more after the successful round, so a success at n = 3, after failures
    // at 0, 1 and 2, ends with 4 and is the least that passes.
    EXPECT_GT(n, 3) << "several allocations were made to fail";
}

}  // namespace
