/*
 * Checks the engine's image code: the record and its pixel block, copying between depths, gamma,
 * resampling, masks, and finding and reading files by search path and extension. The fixtures
 * start an engine per test, and counts of image records and live memory blocks taken around the
 * calls show leaks. Failures are forced through the test allocator and then read back with
 * takeError, which also makes room for the next check. File tests run either against a set of
 * pretend names with recording readers or against BMP files written to a temporary directory.
 */
#include "engine/core/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/file.h"
#include "engine/imageio/bmp_reader.h"
#include "engine_test_helpers.h"
#include "image_files.h"
#include "image_test_helpers.h"
#include "support/temp_dir.h"
#include "test_device.h"
#include "test_files.h"

namespace {

class Images : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        // Drops whatever error the start may have left, so later takeError comparisons see only
        // what the test caused.
        takeError();
    }
    // Runs after the test body, whose HeldImage locals are gone by then, and before the engine
    // member is destroyed, so a count above zero is an image the test or the engine code lost.
    void TearDown() override { EXPECT_EQ(imagesInUse(), 0u) << "every image record went back"; }

    TestEngine engine;
};

// The names that exist for the path tests; the test file system asks here.
struct FakeFiles {
    std::set<std::string> existing;
};
// Global because the exists callback set in ImagePaths captures nothing and looks the names up
// here.
FakeFiles fakeFiles;

// Readers that record the names they get; the "png" one succeeds only for
// names in its list.
std::vector<std::string> readerCalls;
std::set<std::string> pngReadable;

Image* recordingPngReader(const char* name)
{
    readerCalls.push_back(std::string("png:") + name);
    // Returns a fresh 1 x 1 image that the caller has to destroy; names outside the set make the
    // reader fail although the file exists.
    return pngReadable.count(name) ? newImage(1, 1, 32) : nullptr;
}
Image* recordingBmpReader(const char* name)
{
    readerCalls.push_back(std::string("bmp:") + name);
    return nullptr;
}
Image* otherReader(const char* name)
{
    readerCalls.push_back(std::string("other:") + name);
    return nullptr;
}

class ImagePaths : public Images {
protected:
    void SetUp() override
    {
        Images::SetUp();
        // These globals outlive a test, so names and calls from the previous one are removed
        // before the readers are registered.
        fakeFiles = FakeFiles{};
        readerCalls.clear();
        pngReadable.clear();
        ASSERT_TRUE(files.installed());
        testFiles().exists = [](const std::string& name) { return fakeFiles.existing.count(name) > 0; };
        // The order matters: a later registration goes to the front of the format list, so png is
        // tried before bmp, and the extension search tests rely on that.
        ASSERT_TRUE(imageRegisterFormat("bmp", recordingBmpReader, nullptr));
        ASSERT_TRUE(imageRegisterFormat("png", recordingPngReader, nullptr));
    }

    TestFileSystem files;
};

// ---------------------------------------------------------------------------
// The record and its pixel block

TEST_F(Images, StrideAndBlockLayout)
{
    struct Case {
        std::int32_t width, height, depth, stride;
    };
    // Stride is the row's bytes rounded up to a multiple of 4. Width 3 at 8 bits goes from 3 to 4,
    // width 4 stays at 4, and width 3 at 32 bits is already 12. Width 0 gives stride 0, so the
    // palette then starts at the pixel pointer itself.
    const Case cases[] = {
        {5, 2, 4, 8},    // one byte per 4-bit pixel, rows on 4-byte boundaries
        {3, 3, 8, 4},    {4, 1, 8, 4},   {1, 2, 32, 4},
        {3, 2, 32, 12},  {0, 3, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth);
        HeldImage image(imageCreate(c.width, c.height, c.depth));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->flags, 0u);
        EXPECT_EQ(image->pixels, nullptr);
        EXPECT_EQ(image->palette, nullptr);
        // Creating the record allocates no pixels; this second call fills in the stride, the
        // pointers and the ownership flag, and returns the image it was given.
        ASSERT_EQ(imageAllocatePixels(image.get()), image.get());
        EXPECT_EQ(image->stride, c.stride);
        EXPECT_EQ(image->flags, imageFlagOwnsPixels);
        if (c.depth == 32) {
            EXPECT_EQ(image->palette, nullptr);
        } else {
            // The palette follows the pixels in the same block; it is writable
            // over all 2^depth entries.
            EXPECT_EQ(image->palette, image->pixels + c.stride * c.height);
            // Four bytes per entry: 64 bytes at depth 4 and 1024 at depth 8. Writing the whole
            // range would run past the block if the palette had been sized too small.
            std::memset(image->palette, 0xAB, std::size_t{4} << c.depth);
        }
        imageFreePixels(image.get());
        EXPECT_EQ(image->pixels, nullptr);
        EXPECT_EQ(image->palette, nullptr);
        EXPECT_EQ(image->flags, 0u);
    }
}

TEST_F(Images, DestroyFreesOnlyAnOwnedBlockAndReallocationDoesNotLeak)
{
    // The baseline is taken before the image exists, so after the destroy both the record and its
    // block must be gone to reach it again.
    std::size_t live = settledLiveBlocks();
    Image* image = newImage(8, 8, 8);
    ASSERT_NE(image, nullptr);
    std::size_t withOneBlock = testMemory().live;
    ASSERT_EQ(imageAllocatePixels(image), image);  // a second block replaces the first
    EXPECT_EQ(testMemory().live, withOneBlock);
    EXPECT_TRUE(imageDestroy(image));
    EXPECT_EQ(testMemory().live, live);

    // Pixels the image does not own stay with their owner.
    std::vector<std::uint8_t> borrowed(64 + 1024, 7);
    // The record starts with flags 0, so these pointers count as borrowed. The buffer holds 8 x 8
    // = 64 index bytes followed by 256 palette entries of 4 bytes, 1024 in all.
    image = imageCreate(8, 8, 8);
    image->pixels = borrowed.data();
    image->palette = borrowed.data() + 64;
    image->stride = 8;
    // Without the ownership flag this only forgets the pointers. Handing the vector's memory to
    // the engine's allocator would break both, and the vector still has to read 7 below.
    imageFreePixels(image);
    EXPECT_EQ(image->pixels, nullptr);
    EXPECT_TRUE(imageDestroy(image));
    EXPECT_EQ(borrowed[0], 7);
    EXPECT_EQ(testMemory().live, live);
}

TEST_F(Images, AllocationFailuresPostOutOfMemoryAndLeaveTheImageEmpty)
{
    HeldImage image(imageCreate(16, 16, 32));
    ASSERT_TRUE(image);
    // Requests carrying this hint fail until it is set back to 0. The record was made before, so
    // only the request for the pixel block is refused.
    testMemory().failHint = 0x30406;
    EXPECT_EQ(imageAllocatePixels(image.get()), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000013u}));
    EXPECT_EQ(image->pixels, nullptr);
    EXPECT_EQ(image->flags, 0u);
    testMemory().failHint = 0;

    // Sizes whose stride or block cannot be represented are refused without
    // asking for memory.
    HeldImage wide(imageCreate(0x7FFFFFFF, 2, 32));
    // Counted after the record has been created, because that may ask for memory itself; an
    // unchanged count then shows that the size check came before the allocator. The row would need
    // 0x7FFFFFFF * 4 bytes, more than a 32-bit stride can hold.
    std::size_t asked = testMemory().hints.size();
    EXPECT_EQ(imageAllocatePixels(wide.get()), nullptr);
    EXPECT_EQ(testMemory().hints.size(), asked);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000013u}));
    HeldImage negative(imageCreate(4, -1, 8));
    EXPECT_EQ(imageAllocatePixels(negative.get()), nullptr);
    // The negative height posts an error as well; it is taken off here without comparing its code.
    takeError();
}

std::vector<std::string> imagePluginLog;

void* imagePluginConstruct(void* object, std::int32_t offset, std::int32_t)
{
    // Four bytes without a terminator, which is why the destructor builds its string with an
    // explicit length of 4.
    std::memcpy(static_cast<char*>(object) + offset, "plug", 4);
    imagePluginLog.push_back("construct");
    return object;
}
void* imagePluginDestruct(void* object, std::int32_t offset, std::int32_t)
{
    // Logs the bytes found at the offset, so the test can tell whether the plugin's data was still
    // intact when the destructor ran.
    imagePluginLog.push_back(std::string("destruct ") + std::string(static_cast<char*>(object) + offset, 4));
    return object;
}
std::int32_t imagePluginOffset = -1;

TEST(ImageModule, StartTakesTheGammaOfTheDeviceRecord)
{
    TestEngine engine;
    ASSERT_TRUE(engine.started());
    // The gamma is read from the device record at start, so the engine has to be stopped before
    // the change and started again after it. At 2.2, entry 128 is (128 / 255)^(1 / 2.2) * 255,
    // about 186.4, which gives 186.
    ASSERT_TRUE(renderEngineStop());
    renderEngine->device.gamma = 2.2f;
    ASSERT_TRUE(renderEngineStart());
    EXPECT_EQ(imageModule()->gamma, 2.2f);
    EXPECT_EQ(imageModule()->gammaTable[128], 186);
}

TEST(ImageModule, EveryFailedOpenIsUndone)
{
    bool started = false;
    // Moves the forced failure one allocation further on in each round, so the start breaks at a
    // later step each time. The loop ends with the first start that gets through; the limit of 100
    // keeps it finite, and the check after the loop makes sure that success was reached.
    for (std::int64_t n = 0; n < 100 && !started; ++n) {
        SCOPED_TRACE(n);
        const RenderMemoryFuncs* funcs = testMemoryFuncs();
        std::size_t before = testMemory().live;
        testMemory().failAfter = n;
        {
            // The inner block ends the engine's life before the live count is compared, so a
            // failed start and the final successful one must both return to the baseline.
            TestEngine engine(0x10000, nullptr, funcs);
            started = engine.started();
            // Switched off before the engine's destructor runs at the end of the block, so that
            // the teardown is not hit by the forced failure.
            testMemory().failAfter = -1;
        }
        EXPECT_EQ(testMemory().live, before) << "everything the steps made went back";
    }
    EXPECT_TRUE(started);
}

TEST(ImageRegistry, PluginDataFollowsTheRecordAndItsCallbacksRun)
{
    imagePluginLog.clear();
    TestEngine engine(0x10000, [] {
        // Registered from the callback given to the engine and kept in a global, since the lambda
        // captures nothing and the test needs the offset afterwards.
        imagePluginOffset = pluginRegistryAddPlugin(&imageRegistry, 4, 0x7200, imagePluginConstruct,
                                                    imagePluginDestruct, nullptr);
        return imagePluginOffset >= 0;
    });
    ASSERT_TRUE(engine.started());
    // An offset below the size of the record would put the plugin's bytes on top of the image's
    // own fields.
    EXPECT_GE(imagePluginOffset, static_cast<std::int32_t>(sizeof(Image)));
    Image* image = imageCreate(2, 2, 32);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(image) + imagePluginOffset, "plug", 4), 0);
    EXPECT_TRUE(imageDestroy(image));
    // Exactly one call of each kind, in this order, and the destructor found the bytes the
    // constructor wrote.
    EXPECT_EQ(imagePluginLog, (std::vector<std::string>{"construct", "destruct plug"}));
}

// ---------------------------------------------------------------------------
// Copy

TEST_F(Images, CopyBetweenDepths)
{
    // The colour goes by column: pixel i lies at x = i % 3, y = i / 3 and takes colours[i % 3], so
    // i = 4 is column 1 of row 1 with the second colour.
    const Rgba colours[3] = {{10, 20, 30, 40}, {200, 100, 50, 255}, {1, 2, 3, 4}};
    struct Case {
        std::int32_t from, to;
        std::uint32_t error;  // 0: the copy works
    };
    // Equal depths and wider destinations work; going to fewer bits is refused with one and the
    // same error.
    const Case cases[] = {
        {8, 8, 0}, {4, 4, 0}, {32, 32, 0}, {4, 8, 0}, {4, 32, 0}, {8, 32, 0},
        {32, 8, 0x80000009u}, {8, 4, 0x80000009u}, {32, 4, 0x80000009u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " into " << c.to);
        HeldImage source(newImage(3, 2, c.from));
        HeldImage destination(newImage(3, 2, c.to));
        ASSERT_TRUE(source && destination);
        // Set by hand, without correcting anything, to see whether the copy passes the mark on and
        // a refused copy does not.
        source->flags |= imageFlagGammaCorrected;
        if (c.from == 32) {
            for (int i = 0; i < 6; ++i)
                setColour(source.get(), i % 3, i / 3, colours[i % 3]);
        } else {
            // Fills the entries no pixel uses with 0x11. Entry 5 is one of them and later shows
            // whether the whole palette was copied or just the colours in use.
            std::memset(source->palette, 0x11, std::size_t{4} << c.from);
            for (int k = 0; k < 3; ++k)
                setPaletteEntry(source.get(), k, colours[k]);
            for (int i = 0; i < 6; ++i)
                *pixelAt(source.get(), i % 3, i / 3) = static_cast<std::uint8_t>(i % 3);
        }
        // The destination gets fill values of its own, 0x77 for the palette and 0x55 for the
        // pixels, so that untouched and overwritten bytes can be told apart.
        if (destination->palette)
            std::memset(destination->palette, 0x77, std::size_t{4} << c.to);
        std::memset(destination->pixels, 0x55, static_cast<std::size_t>(destination->stride) * 2);
        // Two full rows including the padding, kept for the comparison after a refused copy.
        std::vector<std::uint8_t> before(destination->pixels, destination->pixels + destination->stride * 2);

        Image* result = imageCopy(destination.get(), source.get());
        if (c.error) {
            EXPECT_EQ(result, nullptr);
            EXPECT_TRUE(takeError() == (ErrorRecord{0, c.error}));
            EXPECT_TRUE(std::equal(before.begin(), before.end(), destination->pixels)) << "destination untouched";
            EXPECT_EQ(destination->flags & imageFlagGammaCorrected, 0u);
            continue;
        }
        ASSERT_EQ(result, destination.get());
        EXPECT_NE(destination->flags & imageFlagGammaCorrected, 0u);
        // From 4 to 8 bits only the indices move. The destination's palette is still the 0x77
        // fill, so colours cannot be compared and the indices 0, 1, 2 are checked instead.
        if (c.from == 4 && c.to == 8) {
            EXPECT_EQ(paletteEntry(destination.get(), 0), (Rgba{0x77, 0x77, 0x77, 0x77})) << "palette left alone";
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(*pixelAt(destination.get(), i % 3, i / 3), i % 3);
            continue;
        }
        // Compared as colours, not raw bytes, so the same check serves palettised and 32-bit
        // destinations.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(colourAt(destination.get(), i % 3, i / 3), colours[i % 3]) << i;
        // Only 4 to 4 and 8 to 8 arrive here, the pairs that take over the source's palette.
        if (c.to != 32) {
            EXPECT_EQ(paletteEntry(destination.get(), 5), (Rgba{0x11, 0x11, 0x11, 0x11})) << "whole palette copied";
        }
    }
}

TEST_F(Images, CopyRefusesDifferentSizes)
{
    // The widths agree and only the heights differ, so the height must be part of the size check.
    HeldImage a(newImage(4, 4, 32)), b(newImage(4, 5, 32));
    EXPECT_EQ(imageCopy(a.get(), b.get()), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x8000000Au}));
}

// ---------------------------------------------------------------------------
// Gamma

std::uint8_t expectedGamma(int i, float gamma)
{
    // Black stays black whatever the gamma, and the power is not taken at zero.
    if (i == 0)
        return 0;
    // The factor is 1 / 255 in single precision. The mix of float and double steps matters,
    // because the test asks for equal bytes and not for near ones.
    float x = static_cast<float>(i) * 0.003921569f;
    double v = std::pow(static_cast<double>(x), static_cast<double>(1.0f / gamma)) * 255.0 + 0.5;
    // Adding 0.5 and cutting off rounds to the nearest byte: 128 at gamma 2.2 gives about 186.9
    // and so 186. White comes to about 255.5, which is held at 255 before the cast.
    return static_cast<std::uint8_t>(std::min(255.0f, static_cast<float>(v)));
}

TEST_F(Images, GammaTableAndCorrection)
{
    EXPECT_EQ(imageModule()->gamma, 1.0f) << "engine start takes the device record's gamma";
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(imageModule()->gammaTable[i], i) << "gamma 1 is the identity";

    EXPECT_TRUE(imageSetGamma(2.2f));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(imageModule()->gammaTable[i], expectedGamma(i, 2.2f)) << i;
    EXPECT_EQ(imageModule()->gammaTable[128], 186);

    // 32-bit: colour channels of every pixel, alpha kept, the mark set.
    HeldImage picture(newImage(2, 1, 32));
    // Alpha 128 equals the red value on purpose: red must become 186 while alpha stays 128, so
    // running alpha through the table would show.
    setColour(picture.get(), 0, 0, {128, 64, 0, 128});
    setColour(picture.get(), 1, 0, {255, 1, 200, 7});
    ASSERT_EQ(imageGammaCorrect(picture.get()), picture.get());
    EXPECT_EQ(colourAt(picture.get(), 0, 0), (Rgba{expectedGamma(128, 2.2f), expectedGamma(64, 2.2f), 0, 128}));
    EXPECT_EQ(colourAt(picture.get(), 1, 0), (Rgba{255, expectedGamma(1, 2.2f), expectedGamma(200, 2.2f), 7}));
    EXPECT_NE(picture->flags & imageFlagGammaCorrected, 0u);
    // The mark is not a guard: a second correction applies the table again.
    imageGammaCorrect(picture.get());
    // Looks the first result up again: 128 becomes 186, and 186 becomes 221.
    std::uint8_t twice = imageModule()->gammaTable[expectedGamma(128, 2.2f)];
    EXPECT_EQ(colourAt(picture.get(), 0, 0)[0], twice);

    // Palettised: the palette only.
    HeldImage indexed(newImage(2, 2, 4));
    // Points all four pixels at entry 3, so a change to the index bytes would show. Entry 15,
    // which no pixel uses, must be corrected all the same: its red is 15 * 16 = 240.
    std::memset(indexed->pixels, 3, static_cast<std::size_t>(indexed->stride) * 2);
    for (int i = 0; i < 16; ++i)
        setPaletteEntry(indexed.get(), i, {static_cast<std::uint8_t>(i * 16), 0, 0, 9});
    ASSERT_EQ(imageGammaCorrect(indexed.get()), indexed.get());
    EXPECT_EQ(paletteEntry(indexed.get(), 15), (Rgba{expectedGamma(240, 2.2f), 0, 0, 9}));
    EXPECT_EQ(*pixelAt(indexed.get(), 1, 1), 3);

    // Any gamma gives a table of bytes.
    for (float g : {0.0f, -1.0f, 0.01f, 1000.0f}) {
        // These settings give infinite, negative, very large and very small exponents in turn;
        // entry 0 has to stay 0 for each of them.
        imageSetGamma(g);
        EXPECT_EQ(imageModule()->gammaTable[0], 0) << g;
    }
}

TEST_F(Images, GammaCorrectionFailures)
{
    // Depth 16 has no correction and gives one error; an image without palette or pixels gives
    // another. The flags check shows that a failed call does not leave the corrected mark behind.
    HeldImage sixteen(newImage(2, 2, 16));
    EXPECT_EQ(imageGammaCorrect(sixteen.get()), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000008u}));
    HeldImage noPalette(imageCreate(2, 2, 8));
    EXPECT_EQ(imageGammaCorrect(noPalette.get()), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000016u}));
    EXPECT_EQ(noPalette->flags, 0u);
    HeldImage noPixels(imageCreate(2, 2, 32));
    EXPECT_EQ(imageGammaCorrect(noPixels.get()), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000016u}));
}

// ---------------------------------------------------------------------------
// Resampling

// The exact area average of the source over the destination pixel's
// rectangle, in double precision.
Rgba areaAverage(const Image* source, std::int32_t dw, std::int32_t dh, std::int32_t i, std::int32_t j)
{
    // Source pixels per destination pixel on each axis. From width 8 to 3 this is 2.667, so
    // destination column 1 covers 2.667 to 5.333: a third of column 2, the whole of 3 and 4, and a
    // third of 5.
    double sx = static_cast<double>(source->width) / dw, sy = static_cast<double>(source->height) / dh;
    double x0 = i * sx, x1 = (i + 1) * sx, y0 = j * sy, y1 = (j + 1) * sy;
    double sum[4] = {0, 0, 0, 0}, area = 0;
    for (int y = static_cast<int>(y0); y < source->height && y < y1; ++y) {
        double hy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (int x = static_cast<int>(x0); x < source->width && x < x1; ++x) {
            double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
            // Skips slivers without area, which rounding of the rectangle's edges can produce.
            if (wx <= 0 || hy <= 0)
                continue;
            Rgba c = colourAt(source, x, y);
            for (int k = 0; k < 4; ++k)
                sum[k] += c[static_cast<std::size_t>(k)] * wx * hy;
            area += wx * hy;
        }
    }
    Rgba out;
    // Divides by the area actually summed rather than by sx * sy, so small errors at the edges do
    // not shift the average; 0.5 rounds to the nearest byte.
    for (int k = 0; k < 4; ++k)
        out[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(sum[k] / area + 0.5);
    return out;
}

TEST_F(Images, ResampleAgainstAnAreaAverage)
{
    struct Case {
        std::int32_t sw, sh, dw, dh;
    };
    // Covers shrinking, growing, both at once (3 x 5 to 7 x 2), single pixels, equal sizes and
    // ratios that do not divide evenly such as 300 to 256.
    const Case cases[] = {
        {4, 4, 2, 2},   {4, 4, 4, 4},  {8, 6, 3, 2},  {3, 5, 7, 2},  {1, 1, 3, 3},
        {30, 20, 64, 48}, {64, 48, 5, 3}, {300, 300, 256, 256}, {7, 1, 1, 1},
    };
    // A fixed seed gives the same pictures on every run, so a failing case can be repeated.
    std::mt19937 random(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        HeldImage source(newImage(c.sw, c.sh, 32));
        ASSERT_TRUE(source);
        for (std::int32_t y = 0; y < c.sh; ++y)
            for (std::int32_t x = 0; x < c.sw; ++x)
                setColour(source.get(), x, y,
                          {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                           static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())});
        HeldImage result(imageCreateResampled(source.get(), c.dw, c.dh));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->depth, 32);
        // Largest difference over all pixels and channels of the case. One step is allowed, since
        // the engine's arithmetic may round differently from the double precision average.
        int worst = 0;
        for (std::int32_t j = 0; j < c.dh; ++j)
            for (std::int32_t i = 0; i < c.dw; ++i) {
                Rgba got = colourAt(result.get(), i, j), want = areaAverage(source.get(), c.dw, c.dh, i, j);
                for (std::size_t k = 0; k < 4; ++k)
                    worst = std::max(worst, std::abs(got[k] - want[k]));
                if (c.sw == c.dw && c.sh == c.dh) {
                    ASSERT_EQ(got, colourAt(source.get(), i, j)) << "equal sizes copy exactly";
                }
            }
        EXPECT_LE(worst, 1);
    }
}

TEST_F(Images, ResampleCarriesTheGammaMarkAndWidensPalettisedSources)
{
    HeldImage source(newImage(4, 4, 8));
    for (int i = 0; i < 256; ++i)
        setPaletteEntry(source.get(), i, {static_cast<std::uint8_t>(i), 50, 60, 255});
    // The left two columns use entry 100 and the right two entry 200. Shrinking to 2 x 1 averages
    // equal pixels, so the results are those palette colours without rounding.
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 4; ++x)
            *pixelAt(source.get(), x, y) = static_cast<std::uint8_t>(x < 2 ? 100 : 200);
    source->flags |= imageFlagGammaCorrected;
    // Taken with the source alive, so the result may add exactly one record; a temporary 32-bit
    // copy left behind would make it two.
    std::size_t inUse = imagesInUse();
    HeldImage result(imageCreateResampled(source.get(), 2, 1));
    ASSERT_TRUE(result);
    EXPECT_EQ(imagesInUse(), inUse + 1) << "the widened copy is gone";
    EXPECT_EQ(colourAt(result.get(), 0, 0), (Rgba{100, 50, 60, 255}));
    EXPECT_EQ(colourAt(result.get(), 1, 0), (Rgba{200, 50, 60, 255}));
    EXPECT_NE(result->flags & imageFlagGammaCorrected, 0u);

    // imageResample does no widening of its own: an 8-bit image together with a 32-bit one is
    // refused.
    HeldImage indexed(newImage(2, 2, 8));
    EXPECT_EQ(imageResample(indexed.get(), result.get()), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000009u}));
}

// ---------------------------------------------------------------------------
// Masks

TEST_F(Images, MakeMaskTurnsBrightnessIntoAlpha)
{
    HeldImage wide(newImage(2, 1, 32));
    // Alpha becomes the largest of the three colour channels, here 200, and the old alpha does not
    // count: the black pixel goes from 255 to 0.
    setColour(wide.get(), 0, 0, {10, 200, 30, 0});
    setColour(wide.get(), 1, 0, {0, 0, 0, 255});
    imageMakeMask(wide.get());
    EXPECT_EQ(colourAt(wide.get(), 0, 0), (Rgba{10, 200, 30, 200}));
    EXPECT_EQ(colourAt(wide.get(), 1, 0), (Rgba{0, 0, 0, 0}));

    HeldImage indexed(newImage(1, 1, 4));
    // Blue is three times red, so for entry 15 the largest channel is 3 * 15 = 45. For palettised
    // images the alpha is written into the palette.
    for (int i = 0; i < 16; ++i)
        setPaletteEntry(indexed.get(), i, {static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(3 * i), 1});
    imageMakeMask(indexed.get());
    EXPECT_EQ(paletteEntry(indexed.get(), 15), (Rgba{15, 0, 45, 45}));
}

TEST_F(Images, ApplyMaskWidensAPalettisedImage)
{
    struct Case {
        std::int32_t imageDepth, maskDepth;
    };
    // Pairs both palettised depths and 32 bits on either side, since image and mask are looked up
    // separately.
    for (const Case& c : {Case{8, 32}, Case{4, 8}, Case{32, 4}, Case{32, 32}}) {
        SCOPED_TRACE(testing::Message() << c.imageDepth << " masked by " << c.maskDepth);
        HeldImage image(newImage(3, 2, c.imageDepth));
        HeldImage mask(newImage(3, 2, c.maskDepth));
        for (int i = 0; i < 6; ++i) {
            Rgba colour{static_cast<std::uint8_t>(10 * i), 7, 9, 255};
            // The mask's colour is black and only its alpha varies, so the result shows that the
            // alpha is used and not the brightness.
            Rgba maskColour{0, 0, 0, static_cast<std::uint8_t>(40 * i)};
            if (c.imageDepth == 32) {
                setColour(image.get(), i % 3, i / 3, colour);
            } else {
                setPaletteEntry(image.get(), i, colour);
                *pixelAt(image.get(), i % 3, i / 3) = static_cast<std::uint8_t>(i);
            }
            if (c.maskDepth == 32) {
                setColour(mask.get(), i % 3, i / 3, maskColour);
            } else {
                // The mask's palette runs backwards: pixel 1 stores index 4, and entry 4 holds
                // alpha 40. Using the picture's index in the mask's palette would give 160
                // instead.
                setPaletteEntry(mask.get(), 5 - i, maskColour);
                *pixelAt(mask.get(), i % 3, i / 3) = static_cast<std::uint8_t>(5 - i);
            }
        }
        image->flags |= imageFlagGammaCorrected;
        // The image is changed in place: the same record comes back with a 32-bit block it owns,
        // no palette, and the gamma mark kept.
        ASSERT_EQ(imageApplyMask(image.get(), mask.get()), image.get());
        EXPECT_EQ(image->depth, 32);
        EXPECT_EQ(image->palette, nullptr);
        EXPECT_EQ(image->flags, imageFlagOwnsPixels | imageFlagGammaCorrected);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(colourAt(image.get(), i % 3, i / 3),
                      (Rgba{static_cast<std::uint8_t>(10 * i), 7, 9, static_cast<std::uint8_t>(40 * i)}))
                << i;
    }
}

TEST_F(Images, ApplyMaskFailuresLeaveTheImageAsItWas)
{
    HeldImage image(newImage(3, 2, 8)), small(newImage(3, 1, 32)), odd(newImage(3, 2, 16));
    EXPECT_EQ(imageApplyMask(image.get(), small.get()), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x8000000Au}));
    EXPECT_EQ(image->depth, 8);
    EXPECT_EQ(imageApplyMask(odd.get(), image.get()), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000009u}));

    // No memory for the widened block: still 8 bits with its own pixels.
    HeldImage mask(newImage(3, 2, 32));
    std::uint8_t* pixels = image->pixels;
    // Set only after the mask has its pixels, because that block would be refused as well. The
    // unchanged pointer then shows that the old block is kept until the new one has been obtained.
    testMemory().failHint = 0x30406;
    EXPECT_EQ(imageApplyMask(image.get(), mask.get()), nullptr);
    testMemory().failHint = 0;
    takeError();
    EXPECT_EQ(image->depth, 8);
    EXPECT_EQ(image->pixels, pixels);
}

class ImageFiles : public Images {
protected:
    void SetUp() override
    {
        Images::SetUp();
        ASSERT_TRUE(files.installed());
        ASSERT_TRUE(imageRegisterFormat("bmp", imageReadBmp, nullptr));
        // The slash is needed because a path entry is put in front of the name as it stands, with
        // no separator added.
        ASSERT_TRUE(imageSetPath((dir.path() + "/").c_str()));
    }
    void writeBmp(const std::string& name, std::int32_t width, std::int32_t height, std::uint16_t bits,
                  const std::vector<std::uint32_t>& values, std::vector<std::array<std::uint8_t, 3>> palette = {})
    {
        fixtures::BmpSpec spec;
        spec.width = width;
        spec.height = height;
        spec.bits = bits;
        // Has to come before the move on the next line, which empties the palette and would leave
        // a count of 0.
        spec.coloursUsed = static_cast<std::uint32_t>(palette.size());
        spec.palette = std::move(palette);
        // The values are palette indices at 8 bits and 0xRRGGBB colours at 24, given row by row
        // from the top.
        spec.pixels = fixtures::bmpRows(bits, width, height, values);
        ASSERT_TRUE(fixtures::writeFile(dir.file(name), fixtures::bmpFile(spec)));
    }

    TempDir dir;
    TestFileSystem files;
};

TEST_F(ImageFiles, ReadMaskedTakesTheMaskBrightnessAsAlpha)
{
    writeBmp("car.bmp", 2, 2, 8, {0, 1, 1, 0}, {{255, 0, 0}, {0, 0, 255}});
    // Brightness is the largest channel: 0x808080 gives alpha 128, and 0x20FF10 gives 255 through
    // its green.
    writeBmp("carmask.bmp", 2, 2, 24, {0x000000, 0x808080, 0x20FF10, 0xFFFFFF});
    HeldImage image(imageReadMasked("car.bmp", "carmask.bmp"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->depth, 32);
    EXPECT_EQ(colourAt(image.get(), 0, 0), (Rgba{255, 0, 0, 0}));
    EXPECT_EQ(colourAt(image.get(), 1, 0), (Rgba{0, 0, 255, 128}));
    EXPECT_EQ(colourAt(image.get(), 0, 1), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(colourAt(image.get(), 1, 1), (Rgba{255, 0, 0, 255}));

    // No mask name, or an empty one: the picture as it is.
    HeldImage plain(imageReadMasked("car.bmp", ""));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->depth, 8);
    // Only the two results held here remain; the mask's own image is gone.
    EXPECT_EQ(imagesInUse(), 2u);
}

TEST_F(ImageFiles, ReadMaskedFailuresDestroyBothImages)
{
    writeBmp("car.bmp", 2, 2, 24, {1, 2, 3, 4});
    writeBmp("small.bmp", 1, 2, 24, {1, 2});
    // Taken once the files are written, so that only what the reads leave behind is counted.
    std::size_t live = settledLiveBlocks();
    EXPECT_EQ(imageReadMasked("car.bmp", "small.bmp"), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x8000000Au}));
    // Here the picture has been read before the mask fails, so it has to be destroyed on the way
    // out; in the next call the picture itself is missing.
    EXPECT_EQ(imageReadMasked("car.bmp", "missing.bmp"), nullptr);
    EXPECT_EQ(imageReadMasked("missing.bmp", "car.bmp"), nullptr);
    EXPECT_EQ(imagesInUse(), 0u);
    EXPECT_EQ(testMemory().live, live);
}

// ---------------------------------------------------------------------------
// Search path and formats

TEST_F(ImagePaths, CandidatesFollowThePathEntriesInOrder)
{
    struct Case {
        const char* path;
        const char* name;
        std::vector<std::string> tried;
    };
    // Entries are split at semicolons and joined to the name as they are. An empty entry tries the
    // bare name, but a semicolon at the end adds no candidate. Names starting with a slash,
    // backslash or drive skip the path.
    const Case cases[] = {
        {"art\\;maps\\", "car.png", {"art\\car.png", "maps\\car.png"}},
        {"art\\;maps\\", "C:\\car.png", {"C:\\car.png"}},
        {"art\\;maps\\", "\\car.png", {"\\car.png"}},
        {"art/;maps/", "/abs/car.png", {"/abs/car.png"}},
        {"", "sub\\car.png", {"sub\\car.png"}},
        {";maps\\", "car.png", {"car.png", "maps\\car.png"}},
        {"a\\;;b\\", "car.png", {"a\\car.png", "car.png", "b\\car.png"}},
        {"a\\;", "car.png", {"a\\car.png"}},
        {"textures/", "wall.PNG", {"textures/wall.PNG"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path '" << c.path << "' name '" << c.name << "'");
        ASSERT_NE(imageSetPath(c.path), nullptr);
        // The list grows over the whole test, so it is emptied to hold this case's queries alone.
        // No pretend file exists, so the walk goes through to the last candidate.
        testFiles().asked.clear();
        EXPECT_EQ(imageRead(c.name), nullptr);
        EXPECT_EQ(testFiles().asked, c.tried);
        EXPECT_TRUE(readerCalls.empty()) << "no reader for files that do not exist";
    }
}

TEST_F(ImagePaths, ReadersRunOnExistingCandidatesUntilOneGivesAnImage)
{
    imageSetPath("a/;b/;c/");
    // a/ lacks the file and so its reader is not called; b/ and c/ have it but the png reader
    // refuses both.
    fakeFiles.existing = {"b/car.png", "c/car.png"};
    EXPECT_EQ(imageRead("car.png"), nullptr) << "both readers failed";
    EXPECT_EQ(readerCalls, (std::vector<std::string>{"png:b/car.png", "png:c/car.png"}));

    readerCalls.clear();
    fakeFiles.existing.insert("a/car.png");
    pngReadable = {"b/car.png", "c/car.png"};
    HeldImage image(imageRead("car.png"));
    EXPECT_TRUE(image);
    // The file in a/ now exists but cannot be read, so the walk goes on, and b/ gives the image.
    // c/ could be read too but is no longer tried.
    EXPECT_EQ(readerCalls, (std::vector<std::string>{"png:a/car.png", "png:b/car.png"}));
    EXPECT_TRUE(takeError() == noError) << "imageRead posts nothing of its own";
}

TEST_F(ImagePaths, ExtensionMatching)
{
    struct Case {
        const char* name;
        const char* reader;  // null: no reader is called
    };
    // An extension matches in all lower or all upper case, so "Png" finds no reader. The last dot
    // counts, as in "car.png.bmp", and a dot in a directory name is not an extension.
    const Case cases[] = {
        {"car.png", "png"},          {"car.PNG", "png"},        {"car.Png", nullptr},
        {"car.bmp", "bmp"},          {"car.BMP", "bmp"},        {"textures\\wall", nullptr},
        {"dir.a/wall", nullptr},     {"c:wall", nullptr},        {"x.png\\wall", nullptr},
        {"a.tga", nullptr},          {"car.png.bmp", "bmp"},    {"d:\\x.y\\car.png", "png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file exists in every case, so a missing reader call can only come from the
        // extension.
        fakeFiles.existing = {c.name};
        readerCalls.clear();
        EXPECT_EQ(imageRead(c.name), nullptr);
        EXPECT_TRUE(takeError() == noError);
        if (c.reader)
            EXPECT_EQ(readerCalls, (std::vector<std::string>{std::string(c.reader) + ":" + c.name}));
        else
            EXPECT_TRUE(readerCalls.empty());
    }
}

TEST_F(ImagePaths, RegistrationKeysAndReplacement)
{
    // Newest first: .png, .PNG, .bmp, .BMP.
    ImageFormat* head = imageModule()->formatList;
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->lowerKey, ".png");
    EXPECT_STREQ(head->upperKey, ".PNG");
    ASSERT_NE(head->next, nullptr);
    EXPECT_STREQ(head->next->lowerKey, ".bmp");

    // "PNG" is the same entry; a null reader keeps the old one.
    EXPECT_TRUE(imageRegisterFormat("PNG", nullptr, nullptr));
    EXPECT_EQ(imageModule()->formatList, head);
    EXPECT_EQ(head->reader, recordingPngReader);
    // Keys are compared without regard to mixed case, so this replaces the reader in the existing
    // entry; the list still ends after two.
    EXPECT_TRUE(imageRegisterFormat("PnG", otherReader, nullptr));
    EXPECT_EQ(head->reader, otherReader);
    EXPECT_EQ(head->next->next, nullptr);

    // Long extensions keep their first 18 characters in both keys.
    EXPECT_TRUE(imageRegisterFormat("abcdefghijklmnopqrstuvwxy", otherReader, nullptr));
    // The dot comes on top of the 18 letters: a to r are kept and s to y dropped.
    EXPECT_STREQ(imageModule()->formatList->lowerKey, ".abcdefghijklmnopqr");
    EXPECT_STREQ(imageModule()->formatList->upperKey, ".ABCDEFGHIJKLMNOPQR");
    readerCalls.clear();
    // A file whose extension equals the shortened key is matched, which shows that lookup uses the
    // stored key.
    fakeFiles.existing = {"f.ABCDEFGHIJKLMNOPQR"};
    imageRead("f.ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(readerCalls, (std::vector<std::string>{"other:f.ABCDEFGHIJKLMNOPQR"}));
}

TEST_F(ImagePaths, FindFileExtensionTriesFormatsInsidePathEntries)
{
    imageSetPath("first/;second/");
    fakeFiles.existing = {"first/car.bmp", "first/car.png", "second/car.PNG"};
    EXPECT_STREQ(imageFindFileExtension("car"), ".png");
    // One query is enough: png comes before bmp in the format list, and the first hit ends the
    // search, although first/car.bmp exists too.
    EXPECT_EQ(testFiles().asked, (std::vector<std::string>{"first/car.png"}));

    testFiles().asked.clear();
    EXPECT_STREQ(imageFindFileExtension("bus"), nullptr);
    // Path entries form the outer loop, formats the inner one, lower case before upper: 2 entries
    // * 2 formats * 2 cases = 8 queries.
    EXPECT_EQ(testFiles().asked, (std::vector<std::string>{"first/bus.png", "first/bus.PNG", "first/bus.bmp",
                                                         "first/bus.BMP", "second/bus.png", "second/bus.PNG",
                                                         "second/bus.bmp", "second/bus.BMP"}));
    fakeFiles.existing = {"second/van.BMP"};
    EXPECT_STREQ(imageFindFileExtension("van"), ".BMP");
    // A name that already has an extension normally finds nothing.
    EXPECT_EQ(imageFindFileExtension("van.BMP"), nullptr);
}

TEST_F(ImagePaths, PathAndScratchBuffersGrow)
{
    // The first entry is 1001 characters with its slash and the name below has 704, so the longest
    // candidate is 1705 characters and the scratch buffer has to hold it whole.
    std::string longPath(1000, 'p');
    longPath += "/;q/";
    ASSERT_NE(imageSetPath(longPath.c_str()), nullptr);
    EXPECT_EQ(std::string(imageGetPath()), longPath);
    std::string longName(700, 'n');
    longName += ".png";
    imageRead(longName.c_str());
    ASSERT_EQ(testFiles().asked.size(), 2u);
    EXPECT_EQ(testFiles().asked[0], std::string(1000, 'p') + "/" + longName);
    EXPECT_EQ(testFiles().asked[1], "q/" + longName);

    // A failed growth keeps the old path; a failed scratch growth ends the walk.
    std::string longer(5000, 'x');
    // The same hint covers the growth of the path and of the scratch buffer, so both refusals can
    // be forced with one setting.
    testMemory().failHint = 0x1040406;
    EXPECT_EQ(imageSetPath(longer.c_str()), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000013u}));
    EXPECT_EQ(std::string(imageGetPath()), longPath);
    testFiles().asked.clear();
    // At 5004 characters the name exceeds what the earlier candidates needed, so the buffer must
    // grow; when that fails no file is asked for and the error is posted.
    imageRead((longer + ".png").c_str());
    EXPECT_TRUE(testFiles().asked.empty());
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000013u}));
    // Turned off before the fixture takes the engine down.
    testMemory().failHint = 0;
}

}  // namespace
