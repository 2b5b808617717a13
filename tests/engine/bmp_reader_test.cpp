/*
 * Tests the engine's BMP reader by building files in memory, writing them to a temporary directory
 * and loading them. Well-formed files come from goodFiles, which pairs each file with the depth
 * and colours the loaded image must show; badFiles pairs damaged or unsupported files with the
 * error they must raise. Run-length data has its own table of expected indices. Beyond the
 * results, the tests watch for leaks: the fixture counts images and streams after each test, and
 * the failure tests also compare live memory blocks and the largest allocation. The error record
 * is shared state, so tests take it before the next call they want to check.
 */
#include "engine/imageio/bmp_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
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

using fixtures::BmpSpec;
using fixtures::Bytes;
using Palette = std::vector<std::array<std::uint8_t, 3>>;

// Finds the stream module's data through its plugin offset in the engine and counts the used
// entries of its free list. The callback captures nothing, so the counter reaches it through the
// void pointer. The engine must be running.
std::size_t streamsInUse()
{
    auto* data = static_cast<StreamModuleData*>(renderEnginePluginData(renderEngineGetPluginOffset(0x404)));
    std::size_t n = 0;
    freeListForAllUsed(
        data->streams, [](void*, void* count) { ++*static_cast<std::size_t*>(count); }, &n);
    return n;
}

// Gives each test a running engine and an empty directory. The counts in TearDown run after the
// test body's locals are gone, so an image still held there has already been released and anything
// counted is a leak.
class BmpReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        // Drops an error left over from startup, so that a test sees just its own.
        takeError();
    }
    void TearDown() override
    {
        EXPECT_EQ(imagesInUse(), 0u);
        EXPECT_EQ(streamsInUse(), 0u);
    }

    // Writes the bytes and reads them back.
    Image* read(const Bytes& bytes)
    {
        // Repeated calls within a test overwrite the same file. The caller owns the returned
        // image, which is null when the read fails.
        std::string path = dir.file("picture.bmp");
        EXPECT_TRUE(fixtures::writeFile(path, bytes));
        return imageReadBmp(path.c_str());
    }

    TestEngine engine;
    TempDir dir;
};

Palette rampPalette(int n)
{
    Palette p;
    // Red wraps past a byte (entry 37 gives 259, stored as 3), but blue is the index itself, so up
    // to 256 entries stay distinct and a wrong index shows up as a wrong colour.
    for (int i = 0; i < n; ++i)
        p.push_back({static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i)});
    return p;
}

// A picture given top-down: the values the file stores and the colours the
// image must show.
struct Good {
    std::string name;
    BmpSpec spec;
    std::int32_t depth;
    std::vector<Rgba> colours;
};

// Builds a palette file together with its expected colours. fileColours is how many entries the
// file really holds and coloursUsed is what its header claims; keeping them apart lets a case
// claim 0 or 300 and still hold 256.
Good indexed(std::string name, std::uint32_t headerSize, std::uint16_t bits, std::int32_t width, std::int32_t height,
             int fileColours, std::uint32_t coloursUsed, bool topDown = false)
{
    Good g;
    g.name = std::move(name);
    g.spec.headerSize = headerSize;
    g.spec.bits = bits;
    g.spec.width = width;
    // A negative height is how a BMP says that its rows run from the top down.
    g.spec.height = topDown ? -height : height;
    g.spec.coloursUsed = coloursUsed;
    g.spec.palette = rampPalette(fileColours);
    // 1-bit files are expected as 4-bit images, since there is no smaller image depth here.
    g.depth = bits == 8 ? 8 : 4;
    std::vector<std::uint32_t> values;
    std::uint32_t limit = 1u << bits;
    for (std::int32_t i = 0; i < width * height; ++i) {
        // Spreads the indices over the range of the bit depth, beyond the palette if that is
        // short. At 4 bits the first six are 3, 8, 13, 2, 7, 12, so with 6 file colours just the 3
        // and the 2 have an entry and the others must come out black.
        std::uint32_t v = static_cast<std::uint32_t>(i * 5 + 3) % limit;
        values.push_back(v);
        if (v < static_cast<std::uint32_t>(fileColours))
            g.colours.push_back({g.spec.palette[v][0], g.spec.palette[v][1], g.spec.palette[v][2], 255});
        else
            g.colours.push_back({0, 0, 0, 255});  // an entry the file did not give
    }
    g.spec.pixels = fixtures::bmpRows(bits, width, height, values, topDown);
    return g;
}

// The counterpart of indexed for files without a palette. The caller gives both the stored values
// and the colours they stand for, and the image is expected at 32 bits whatever the file's depth.
Good direct(std::string name, std::uint32_t headerSize, std::uint16_t bits, std::int32_t width, std::int32_t height,
            const std::vector<std::uint32_t>& values, const std::vector<Rgba>& colours, bool topDown = false)
{
    Good g;
    g.name = std::move(name);
    g.spec.headerSize = headerSize;
    g.spec.bits = bits;
    g.spec.width = width;
    g.spec.height = topDown ? -height : height;
    g.spec.pixels = fixtures::bmpRows(bits, width, height, values, topDown);
    g.depth = 32;
    g.colours = colours;
    return g;
}

std::vector<Good> goodFiles()
{
    std::vector<Good> cases;
    // Nine 1-bit pixels spill one bit into a second byte, which covers both the bit order and the
    // row padding.
    cases.push_back(indexed("1 bit, 40-byte header, 9 wide", 40, 1, 9, 2, 2, 2));
    cases.push_back(indexed("1 bit, 12-byte header", 12, 1, 9, 3, 2, 0));
    cases.push_back(indexed("4 bits, 40-byte header", 40, 4, 5, 3, 16, 0));
    cases.push_back(indexed("4 bits, 12-byte header", 12, 4, 5, 3, 16, 0));
    cases.push_back(indexed("4 bits, 6 colours used", 40, 4, 3, 2, 6, 6));
    cases.push_back(indexed("8 bits, 256 colours", 40, 8, 3, 2, 256, 0));
    cases.push_back(indexed("8 bits, 12-byte header", 12, 8, 4, 2, 256, 0));
    cases.push_back(indexed("8 bits, 3 colours used", 40, 8, 3, 2, 3, 3));
    cases.push_back(indexed("8 bits, 300 colours used means 256", 40, 8, 2, 2, 256, 300));
    cases.push_back(indexed("8 bits, top-down", 40, 8, 3, 4, 256, 0, true));
    cases.push_back(indexed("4 bits, top-down", 40, 4, 7, 2, 16, 0, true));

    // Five-bit channels widen by a shift alone, so a full 0x1F becomes 0xF8 and not 0xFF. In the
    // 5-6-5 case below, green has six bits and tops out at 0xFC.
    cases.push_back(direct("15 bits", 40, 15, 3, 1, {0x7FFF, 0x7C00, 0x001F},
                           {{0xF8, 0xF8, 0xF8, 255}, {0xF8, 0, 0, 255}, {0, 0, 0xF8, 255}}));
    cases.push_back(direct("16 bits 5-6-5", 40, 16, 4, 1, {0xFFFF, 0xF800, 0x07E0, 0x001F},
                           {{0xF8, 0xFC, 0xF8, 255}, {0xF8, 0, 0, 255}, {0, 0xFC, 0, 255}, {0, 0, 0xF8, 255}}));
    std::vector<std::uint32_t> six = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203};
    std::vector<Rgba> sixColours = {{0x10, 0x20, 0x30, 255}, {0x40, 0x50, 0x60, 255}, {0x70, 0x80, 0x90, 255},
                                    {0xA0, 0xB0, 0xC0, 255}, {0xD0, 0xE0, 0xF0, 255}, {1, 2, 3, 255}};
    // Three pixels are 9 bytes, so each stored row has 3 bytes of padding.
    cases.push_back(direct("24 bits 3x2, padded rows", 40, 24, 3, 2, six, sixColours));
    cases.push_back(direct("24 bits, 12-byte header", 12, 24, 3, 2, six, sixColours));
    cases.push_back(direct("24 bits, top-down", 40, 24, 2, 3, six, sixColours, true));
    cases.push_back(direct("24 bits, 108-byte header", 108, 24, 6, 1, six, sixColours));
    std::vector<std::uint32_t> sixWithX = six;
    // Fills the top byte with 0x7F while the expected alpha stays 255, so a reader that took that
    // byte for alpha would fail.
    for (auto& v : sixWithX)
        v |= 0x7F000000;
    cases.push_back(direct("32 bits: the fourth byte is not alpha", 40, 32, 3, 2, sixWithX, sixColours));
    Good fields = direct("32 bits with bit fields", 40, 32, 2, 3, sixWithX, sixColours);
    fields.spec.compression = 3;
    // Three little-endian masks: 0x00FF0000 for red, 0x0000FF00 for green and 0x000000FF for blue.
    // That is the same layout as plain 32-bit pixels, so the expected colours do not change.
    fields.spec.gap = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
    cases.push_back(fields);
    return cases;
}

TEST_F(BmpReader, ReadsEveryDepthAndHeader)
{
    for (const Good& g : goodFiles()) {
        SCOPED_TRACE(g.name);
        HeldImage image(read(fixtures::bmpFile(g.spec)));
        ASSERT_TRUE(image);
        EXPECT_TRUE(takeError() == noError) << describe(takeError());
        EXPECT_EQ(image->depth, g.depth);
        EXPECT_EQ(image->width, g.spec.width);
        EXPECT_EQ(image->height, std::abs(g.spec.height));
        EXPECT_EQ(image->flags, imageFlagOwnsPixels);
        std::int32_t w = image->width;
        // The index runs row by row from the top, whichever way the file stored its rows.
        for (std::int32_t i = 0; i < w * image->height; ++i)
            ASSERT_EQ(colourAt(image.get(), i % w, i / w), g.colours[static_cast<std::size_t>(i)]) << "pixel " << i;
        if (g.depth == 4) {
            // 4-bit images are read here at one index per byte, so a value of 16 or more would
            // point outside their palette.
            for (std::int32_t i = 0; i < w * image->height; ++i)
                EXPECT_LT(*pixelAt(image.get(), i % w, i / w), 16);
        }
    }
}

TEST_F(BmpReader, OneBitPixelsAreZeroOrOne)
{
    Good g = indexed("1 bit", 40, 1, 9, 2, 2, 0);
    HeldImage image(read(fixtures::bmpFile(g.spec)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->depth, 4);
    // Nine pixels at one byte each, rounded up to a multiple of 4.
    EXPECT_EQ(image->stride, 12);
    for (std::int32_t x = 0; x < 9; ++x)
        EXPECT_LE(*pixelAt(image.get(), x, 0), 1);
    EXPECT_EQ(paletteEntry(image.get(), 1), (Rgba{7, 254, 1, 255}));
    // The file gives two colours; entries after them must be filled with opaque black and not left
    // unset.
    EXPECT_EQ(paletteEntry(image.get(), 2), (Rgba{0, 0, 0, 255}));
}

// Builds an 8-bit file with run-length coding (compression 1) and 8 colours. The data goes in as
// it is, so a case can hold codes that are cut short or run past the row.
BmpSpec runLength(std::int32_t width, std::int32_t height, const Bytes& data)
{
    BmpSpec spec;
    spec.bits = 8;
    spec.compression = 1;
    spec.width = width;
    spec.height = height;
    spec.coloursUsed = 8;
    spec.palette = rampPalette(8);
    spec.pixels = data;
    return spec;
}

// Collects the indices top-down, row by row, in the order the tables list them. It reads one byte
// per pixel, so it suits palette images only.
std::vector<std::uint8_t> indicesOf(const Image* image)
{
    std::vector<std::uint8_t> out;
    for (std::int32_t y = 0; y < image->height; ++y)
        for (std::int32_t x = 0; x < image->width; ++x)
            out.push_back(*pixelAt(image, x, y));
    return out;
}

TEST_F(BmpReader, RunLengthLines)
{
    struct Case {
        const char* name;
        std::int32_t width, height;
        Bytes data;
        std::vector<std::uint8_t> indices;  // top-down
    };
    // The data is pairs of a count and an index. A count of 0 is an escape: 0 0 ends the line, 0 1
    // ends the bitmap, and 0 n with n of 3 or more starts n literal indices, padded to an even
    // number of bytes. Lines are stored bottom first but expected top first, so in the short-lines
    // case the single 2 lands in the lower row and the two 3s in the upper.
    const Case cases[] = {
        {"runs, literals with and without pad, end of bitmap on the last line",
         6, 3,
         {6, 1, 0, 0,                      // bottom line: six of 1
          0, 3, 2, 3, 4, 0, 3, 5, 0, 0,    // literal 2 3 4 (padded), three of 5
          2, 7, 0, 4, 1, 2, 3, 4, 0, 1},   // two of 7, literal 1 2 3 4, end of bitmap
         {7, 7, 1, 2, 3, 4, 2, 3, 4, 5, 5, 5, 1, 1, 1, 1, 1, 1}},
        {"end of bitmap early: the rows above stay index 0 (bytes after the end are not read)",
         3, 3, {3, 6, 0, 1, 9, 9}, {0, 0, 0, 0, 0, 0, 6, 6, 6}},
        {"short lines leave index 0", 4, 2, {1, 2, 0, 0, 2, 3, 0, 0}, {3, 3, 0, 0, 2, 0, 0, 0}},
        {"8 wide: a literal that ends the row with its pad", 8, 1,
         {0, 7, 1, 2, 3, 4, 5, 6, 7, 0, 1, 7, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 7}},
        {"lines past the height are not read", 2, 1, {2, 1, 0, 0, 2, 2, 0, 0}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldImage image(read(fixtures::bmpFile(runLength(c.width, c.height, c.data))));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->depth, 8);
        EXPECT_EQ(indicesOf(image.get()), c.indices);
    }
}

struct Bad {
    std::string name;
    Bytes bytes;
    ErrorRecord error;
};

// Works on a copy, so one good file can serve many cases. The value goes in little-endian, and all
// four bytes must lie inside the file, as nothing here checks the offset.
Bytes with32(Bytes b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}

Bytes with16(Bytes b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    return b;
}

Bytes cut(Bytes b, std::size_t n)
{
    // Taking the smaller of the two sizes lets n exceed the length and leaves an empty file.
    b.erase(b.end() - static_cast<std::ptrdiff_t>(std::min(n, b.size())), b.end());
    return b;
}

// The errors badFiles expects: endOfData where the file stops before what it promises, badVariant
// where a header or run-length code is refused, and badDepth for an unsupported number of bits.
// badDepth also serves the row conversion test.
constexpr ErrorRecord endOfData{1, 5};
constexpr ErrorRecord badVariant{0, 0x80000009u};
constexpr ErrorRecord badDepth{0, 0x80000008u};

std::vector<Bad> badFiles()
{
    BmpSpec plain;
    plain.width = 4;
    plain.height = 2;
    plain.bits = 24;
    // Two rows of 4 x 3 = 12 bytes, which need no padding, so the cut cases remove real pixel
    // data.
    plain.pixels = Bytes(24, 0x40);
    Bytes good24 = fixtures::bmpFile(plain);
    // Field offsets: 10 data offset, 14 header size, 18 width, 22 height,
    // 28 bits, 30 compression, 46 colours used.
    BmpSpec eight = indexed("", 40, 8, 4, 2, 256, 0).spec;
    Bytes good8 = fixtures::bmpFile(eight);
    BmpSpec shortPalette = eight;
    // The header still claims the default 256 entries while the file holds 10, so the palette runs
    // past the end. Claiming 200 must fail the same way.
    shortPalette.palette.resize(10);
    BmpSpec manyColours = shortPalette;
    manyColours.coloursUsed = 200;
    BmpSpec bigHeader = eight;
    bigHeader.headerSize = 52;
    auto rle = [](const Bytes& data) { return fixtures::bmpFile(runLength(4, 2, data)); };

    // Most cases change one field of a good file, so the expected error can be traced to that
    // field. Neighbouring values separate two kinds of failure: header size 1029 is refused
    // outright, while 1000 is accepted as a size and then runs out of file. The height of -2^31
    // matters because its positive value does not fit in 32 bits. The run-length cases use 4-pixel
    // rows, so runs of 3 and 2 already overflow one.
    return {
        {"empty file", {}, endOfData},
        {"signature only", {'B', 'M'}, endOfData},
        {"wrong signature", with16(good24, 0, 0x4D43), badVariant},
        {"file header cut", Bytes(good24.begin(), good24.begin() + 10), endOfData},
        {"header size 8", with32(good24, 14, 8), badVariant},
        {"header size 11", with32(good24, 14, 11), badVariant},
        {"header size 1029", with32(good24, 14, 1029), badVariant},
        {"header size 0xFFFFFFFF", with32(good24, 14, 0xFFFFFFFF), badVariant},
        {"header longer than the file", with32(good24, 14, 1000), endOfData},
        {"header cut", Bytes(good24.begin(), good24.begin() + 30), endOfData},
        {"palette with a 52-byte header", fixtures::bmpFile(bigHeader), badVariant},
        {"palette cut", fixtures::bmpFile(shortPalette), endOfData},
        {"palette larger than the file", fixtures::bmpFile(manyColours), endOfData},
        {"rows cut", cut(good24, 5), endOfData},
        {"8-bit rows cut", cut(good8, 1), endOfData},
        {"width 0", with32(good24, 18, 0), badVariant},
        {"height 0", with32(good24, 22, 0), badVariant},
        {"negative width", with32(good24, 18, 0xFFFFFFFC), badVariant},
        {"width past the limit", with32(good24, 18, 40000), badVariant},
        {"height past the limit, top-down", with32(good24, 22, static_cast<std::uint32_t>(-40000)), badVariant},
        {"width x height past the limit", with32(with32(good24, 18, 20000), 22, 20000), badVariant},
        {"width and height 0x7FFFFFFF", with32(with32(good24, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF), badVariant},
        {"height -2^31", with32(good24, 22, 0x80000000u), badVariant},
        {"bits 0", with16(good24, 28, 0), badDepth},
        {"bits 7", with16(good24, 28, 7), badDepth},
        {"bits 64", with16(good24, 28, 64), badDepth},
        {"4-bit run-length coding", with32(good24, 30, 2), badVariant},
        {"bit fields with 16 bits", with32(with16(good24, 28, 16), 30, 3), badVariant},
        {"unknown compression", with32(good8, 30, 99), badVariant},
        {"8-bit run-length coding on 4 bits", with32(fixtures::bmpFile(indexed("", 40, 4, 4, 2, 16, 0).spec), 30, 1),
         badVariant},
        {"run past the row", rle({5, 1, 0, 0, 4, 1, 0, 1}), badVariant},
        {"runs adding up past the row", rle({3, 1, 2, 1, 0, 0, 4, 1, 0, 1}), badVariant},
        {"literal past the row", rle({0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 0, 1}), badVariant},
        {"run after a full literal", rle({0, 4, 1, 2, 3, 4, 1, 1, 0, 0}), badVariant},
        {"position delta", rle({0, 2, 1, 1, 0, 0, 0, 1}), badVariant},
        {"run-length data cut", rle({4, 1, 0, 0, 2}), endOfData},
        {"run-length literal cut", rle({0, 4, 1, 2}), endOfData},
        {"no end of line", rle({2, 1, 2, 1}), endOfData},
        {"data offset inside the header", with32(good24, 10, 20), badVariant},
        {"data offset past the end", with32(good24, 10, 100000), endOfData},
        {"8192 x 8192 at 32 bits with no pixel data",
         cut(with16(with32(with32(good24, 18, 8192), 22, 8192), 28, 32), 24), endOfData},
        {"8192 x 8192 run-length data that ends at once",
         fixtures::bmpFile(runLength(8192, 8192, {0, 1})), endOfData},
    };
}

TEST_F(BmpReader, MalformedFilesFailCleanly)
{
    // Taken once before the loop, so a block lost in any case also shows up in the ones after it.
    std::size_t live = settledLiveBlocks();
    for (const Bad& b : badFiles()) {
        SCOPED_TRACE(b.name);
        // Reset for each case, so the limit of 1 MiB below applies to that read alone. The 8192 x
        // 8192 file at 32 bits claims 256 MiB of pixels, which the reader must not allocate before
        // it finds the data missing.
        testMemory().largest = 0;
        Image* image = read(b.bytes);
        EXPECT_EQ(image, nullptr);
        // An image that should not exist is still destroyed, so one wrong result does not also
        // fail the leak counts of later cases.
        if (image)
            imageDestroy(image);
        EXPECT_LT(testMemory().largest, std::size_t{1} << 20) << "no block sized by a claim the file cannot back";
        ErrorRecord e = takeError();
        EXPECT_TRUE(e == b.error) << describe(e);
        EXPECT_EQ(testMemory().live, live) << "nothing leaked";
        EXPECT_EQ(imagesInUse(), 0u);
        EXPECT_EQ(streamsInUse(), 0u);
    }
}

TEST_F(BmpReader, MissingFileAndNullName)
{
    EXPECT_EQ(imageReadBmp(dir.file("absent.bmp").c_str()), nullptr);
    EXPECT_EQ(imageReadBmp(nullptr), nullptr);
    // The record is taken after the second call, so this checks the error for the null name; for
    // the missing file only the null result is checked.
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000002u}));
}

TEST_F(BmpReader, EveryAllocationFailureIsReleased)
{
    Good g = indexed("8 bits", 40, 8, 5, 3, 256, 0);
    Bytes bytes = fixtures::bmpFile(g.spec);
    std::string path = dir.file("picture.bmp");
    // The file is written once, before failures are switched on, so they hit the reader and not
    // the test's own setup.
    ASSERT_TRUE(fixtures::writeFile(path, bytes));
    std::size_t live = settledLiveBlocks();
    bool read = false;
    // Lets n allocations through before one fails, with n going up until a read succeeds. That way
    // each allocation the reader makes gets its turn to fail, and the bound of 20 ends the loop if
    // no read ever succeeds.
    for (std::int64_t n = 0; n < 20 && !read; ++n) {
        SCOPED_TRACE(n);
        testMemory().failAfter = n;
        HeldImage image(imageReadBmp(path.c_str()));
        // Switched off before the checks, so that their own allocations cannot fail.
        testMemory().failAfter = -1;
        read = static_cast<bool>(image);
        if (!read) {
            EXPECT_FALSE(takeError() == noError);
            EXPECT_EQ(testMemory().live, live);
        }
    }
    // Without this the test would also pass if the bound ran out first, leaving later allocations
    // untried.
    EXPECT_TRUE(read);
    EXPECT_TRUE(testMemory().sawHint(0x10000)) << "the row buffer is scratch memory";
}

TEST_F(BmpReader, ConvertRowRefusesPairingsItCannotConvert)
{
    HeldImage indexedImage(newImage(4, 1, 8));
    // Sixteen bytes hold four pixels at up to 32 bits, so the row is long enough for each pairing
    // tried here.
    const std::uint8_t row[16] = {};
    // Direct colours cannot become palette indices, so a 24-bit row does not fit an 8-bit image.
    EXPECT_FALSE(bmpConvertRow(indexedImage.get(), 0, row, 24, false));
    EXPECT_TRUE(takeError() == badDepth);
    EXPECT_FALSE(bmpConvertRow(indexedImage.get(), 1, row, 8, false)) << "row outside the image";
    // Clears the error of the bad row number, so the last check sees the one from the wide image.
    takeError();
    HeldImage wide(newImage(4, 1, 32));
    EXPECT_FALSE(bmpConvertRow(wide.get(), 0, row, 8, false)) << "no palette to look 8-bit indices up in";
    EXPECT_TRUE(takeError() == badDepth);
}

}  // namespace
