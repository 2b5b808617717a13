// The DDS reader: the block decoders against hand-computed texels, the direct
// path into device textures (DXT kept compressed, cube maps, the lock pitch),
// the software path for devices without the format, the search along the
// image path, malformed files, and textureLoad's lookup order on the driver.
#include "engine/d3d8/dds_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "d3d8_texture_fixture.h"
#include "engine/imageio/bmp_reader.h"
#include "engine/imageio/png_reader.h"
#include "image_files.h"
#include "support/temp_dir.h"
#include "test_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The codes are four characters packed with the lowest byte first, so put32 writes 0x31545844 as
// the bytes 44 58 54 31, which read "DXT1" in the file.
constexpr std::uint32_t dxt1 = 0x31545844, dxt3 = 0x33545844, dxt5 = 0x35545844;

// Header fields and payload of a DDS file to be built by ddsFile. The defaults describe a 4 x 4
// DXT1 image with one level, so a test sets only what it is about. The payload starts empty: a
// spec with the other defaults kept needs 8 bytes of data, one DXT1 block, before it describes a
// complete file. Nothing is checked for consistency, which is what lets the malformed cases be
// written with the same type.
struct DdsSpec {
    // Tests add 0x20000 to declare that mipCount is meaningful, and 0x80000 to declare that pitch
    // holds a linear size instead of the length of a row.
    std::uint32_t flags = 0x1007;  // caps, height, width, pixel format
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::uint32_t pitch = 0;
    std::uint32_t mipCount = 0;
    // 4 says that fourCc names the format. The uncompressed cases use 0x40 for RGB and 0x41 for
    // RGB with alpha, and then bitCount and redMask tell the layouts apart.
    std::uint32_t formatFlags = 4;
    std::uint32_t fourCc = dxt1;
    std::uint32_t bitCount = 0;
    std::uint32_t redMask = 0;
    std::uint32_t caps = 0x1000;
    // For cube maps 0x200 marks the cube and the bits 0x400 to 0x8000 mark the six faces, so
    // 0xFE00 is a cube with a full set.
    std::uint32_t caps2 = 0;
    Bytes data;
    std::uint32_t magic = 0x20534444;
};

// Appends the value lowest byte first whatever the byte order of the host, as the DDS format
// stores it.
void put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Lays the file out as 4 bytes of magic, a 124-byte header and the payload, so the data begins at
// byte 128. The order of the calls is the file layout: height comes before width, and the 44 zero
// bytes are the header's reserved words. The green, blue and alpha masks are written as zero, so
// the pixel formats in these tests have to be recognised from the flags, the bit count and the red
// mask alone.
Bytes ddsFile(const DdsSpec& s)
{
    Bytes b;
    put32(b, s.magic);
    put32(b, 124);
    put32(b, s.flags);
    put32(b, s.height);
    put32(b, s.width);
    put32(b, s.pitch);
    put32(b, 0);
    put32(b, s.mipCount);
    b.resize(b.size() + 44, 0);
    put32(b, 32);
    put32(b, s.formatFlags);
    put32(b, s.fourCc);
    put32(b, s.bitCount);
    put32(b, s.redMask);
    for (int i = 0; i < 3; ++i)
        put32(b, 0);
    put32(b, s.caps);
    put32(b, s.caps2);
    b.resize(b.size() + 12, 0);
    b.insert(b.end(), s.data.begin(), s.data.end());
    return b;
}

// A DXT1 block: two 565 colours and four rows of indices.
Bytes dxt1Block(std::uint16_t c0, std::uint16_t c1, std::array<std::uint8_t, 4> rows)
{
    // Both colours go in low byte first. Their order selects the mode: c0 greater than c1 gives
    // four opaque colours, otherwise index 3 is transparent. Each row byte holds four 2-bit
    // indices with the leftmost texel in the lowest bits, so 0xE4 gives the indices 0, 1, 2, 3.
    return {static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c0 >> 8), static_cast<std::uint8_t>(c1),
            static_cast<std::uint8_t>(c1 >> 8), rows[0], rows[1], rows[2], rows[3]};
}

Bytes repeat(const Bytes& block, std::size_t times)
{
    Bytes out;
    for (std::size_t i = 0; i < times; ++i)
        out.insert(out.end(), block.begin(), block.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Makes bytes that differ from their neighbours, so a shifted or swapped row shows up in a
// comparison. Values wrap at 256: the sixth cube face starts at 200 and its 64 bytes run through
// 255 to 7.
Bytes counting(std::size_t length, std::uint8_t start)
{
    Bytes b(length);
    for (std::size_t i = 0; i < length; ++i)
        b[i] = static_cast<std::uint8_t>(start + i);
    return b;
}

// Expects tightly packed rows of four bytes per texel in the order red, green, blue, alpha. There
// is no bounds check, so x and y must lie inside the image.
Texel texel(const Bytes& pixels, std::int32_t width, std::int32_t x, std::int32_t y)
{
    const std::uint8_t* p = pixels.data() + (y * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Equal end colours select the three-colour mode, but every index is 0, so the block is opaque
// white. White comes out as 248, 252, 248 because the 5 and 6 bit channels are only shifted up.
const Bytes whiteBlock = dxt1Block(0xFFFF, 0xFFFF, {0, 0, 0, 0});
// The first colour is the smaller one and every index is 3, so all 16 texels are transparent.
const Bytes transparentBlock = dxt1Block(0x0000, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF});

// ---- decoders ------------------------------------------------------------------------

TEST(DdsDecoders, Dxt1Blocks)
{
    struct Case {
        const char* name;
        Bytes block;
        // A row with a single entry stands for four equal texels; the loop below wraps its index
        // by the size of the list.
        std::vector<Texel> row0;  // texels 0-3 of the first row
        int transparent;
    };
    // With red 0xF800 first and blue 0x001F second, index 2 is two thirds red: 2 * 248 / 3 = 165
    // and 248 / 3 = 82, rounded down. With the colours exchanged there are only three, and index 2
    // is the plain average, 124. The index byte 0x24 picks 0, 1, 2, 0, which keeps index 3 out of
    // that case.
    const Case cases[] = {
        {"white 565 without bit replication", whiteBlock, {{248, 252, 248, 255}}, 0},
        {"transparent", transparentBlock, {{0, 0, 0, 0}}, 1},
        {"four colours", dxt1Block(0xF800, 0x001F, {0xE4, 0, 0, 0}),
         {{248, 0, 0, 255}, {0, 0, 248, 255}, {165, 0, 82, 255}, {82, 0, 165, 255}}, 0},
        {"three colours", dxt1Block(0x001F, 0xF800, {0x24, 0, 0, 0}),
         {{0, 0, 248, 255}, {248, 0, 0, 255}, {124, 0, 124, 255}, {0, 0, 248, 255}}, 0},
        {"equal end colours: three colours, index 3 transparent", dxt1Block(0x07E0, 0x07E0, {0xE4, 0, 0, 0}),
         {{0, 252, 0, 255}, {0, 252, 0, 255}, {0, 252, 0, 255}, {0, 0, 0, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fill differs from every expected texel, so a transparent texel that the decoder
        // skipped instead of writing as zeros would fail the comparison.
        Bytes pixels(4 * 4 * 4, 0xAA);
        // The result tells whether a transparent texel was met. The direct path's choice between
        // 565 and 1555 turns on the same question.
        EXPECT_EQ(ddsDecodeDxt1(4, 4, pixels.data(), c.block.data()), c.transparent);
        for (std::int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(texel(pixels, 4, x, 0), c.row0[static_cast<std::size_t>(x) % c.row0.size()]) << x;
    }
}

TEST(DdsDecoders, Dxt3AlphaAndAlwaysFourColours)
{
    // Alpha rows of nibbles, lowest first; the colour block is decoded with
    // four colours even when its first colour is not the larger.
    Bytes block = concat({{0x10, 0x32, 0xFF, 0xFF, 0, 0, 0x0F, 0}, dxt1Block(0x001F, 0xF800, {0xE4, 0, 0, 0xFF})});
    Bytes pixels(4 * 4 * 4);
    ddsDecodeDxt3(4, 4, pixels.data(), block.data());
    // Each alpha nibble is widened by a factor of 17, so the nibbles 0, 1, 2, 3 of the bytes 0x10,
    // 0x32 become 0, 17, 34, 51. Index 2 is two thirds blue and one third red here; a decoder that
    // chose three colours from the order of the ends would give 124, 0, 124.
    EXPECT_EQ(texel(pixels, 4, 0, 0), (Texel{0, 0, 248, 0}));
    EXPECT_EQ(texel(pixels, 4, 1, 0), (Texel{248, 0, 0, 17}));
    EXPECT_EQ(texel(pixels, 4, 2, 0), (Texel{82, 0, 165, 34}));
    EXPECT_EQ(texel(pixels, 4, 3, 0), (Texel{165, 0, 82, 51}));
    EXPECT_EQ(texel(pixels, 4, 3, 1), (Texel{0, 0, 248, 255}));
    // The last row has alpha bytes 0x0F, 0: the low nibble belongs to the left texel, so texel 0
    // is opaque and texel 1 is clear although both use colour index 3.
    EXPECT_EQ(texel(pixels, 4, 0, 3), (Texel{165, 0, 82, 255}));
    EXPECT_EQ(texel(pixels, 4, 1, 3), (Texel{165, 0, 82, 0}));
}

TEST(DdsDecoders, Dxt5BothAlphaModes)
{
    // Texel i uses alpha index i % 8.
    const Bytes indices = {0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
    struct Case {
        const char* name;
        std::uint8_t a0, a1;
        std::array<std::uint8_t, 8> values;
    };
    // The order of the two end values chooses the mode. For 200 over 100 six values lie between
    // them in sevenths, as in (6 * 200 + 100) / 7 = 185. For 100 below 200 only four lie between,
    // in fifths, as in (4 * 100 + 200) / 5 = 120, and indices 6 and 7 are fixed at 0 and 255.
    const Case cases[] = {
        {"eight values", 200, 100, {200, 100, 185, 171, 157, 142, 128, 114}},
        {"six values, 0 and 255", 100, 200, {100, 200, 120, 140, 160, 180, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block = concat({{c.a0, c.a1}, indices, whiteBlock});
        Bytes pixels(4 * 4 * 4);
        ddsDecodeDxt5(4, 4, pixels.data(), block.data());
        for (std::int32_t i = 0; i < 16; ++i) {
            Texel t = texel(pixels, 4, i % 4, i / 4);
            EXPECT_EQ(t[3], c.values[static_cast<std::size_t>(i % 8)]) << i;
            EXPECT_EQ(t[0], 248);
        }
        // The alpha decoder alone keeps texels outside the image.
        Bytes two(4 * 2 * 2, 7);
        // The mask has one bit per texel of the block, row by row: 0x33 sets bits 0, 1, 4 and 5,
        // the upper left 2 x 2. Block texel 5 therefore lands at x = 1, y = 1 of the
        // two-texel-wide buffer, whose alpha is byte 15.
        ddsDecodeDxt5Alpha(two.data(), block.data(), 2, 0x33);
        EXPECT_EQ(two[3], c.values[0]);
        EXPECT_EQ(two[4 * 3 + 3], c.values[5]);
    }
}

TEST(DdsDecoders, PartialBlocksAreCutToTheImage)
{
    // Exactly 2 x 2 texels of room: a decoder writing a whole block overruns.
    Bytes tiny(2 * 2 * 4);
    EXPECT_EQ(ddsDecodeDxt1(2, 2, tiny.data(), transparentBlock.data()), 1);
    Bytes tiny5 = concat({{255, 0, 0, 0, 0, 0, 0, 0}, whiteBlock});
    ddsDecodeDxt5(2, 2, tiny.data(), tiny5.data());
    EXPECT_EQ(texel(tiny, 2, 1, 1), (Texel{248, 252, 248, 255}));
    // Reads the same 16 bytes as a DXT3 block. No texel is compared; the call is here to exercise
    // the cut to a single texel.
    ddsDecodeDxt3(1, 1, tiny.data(), tiny5.data());

    // 6 x 5: two by two blocks, the last column and row of each cut.
    Bytes blocks = concat({whiteBlock, whiteBlock, whiteBlock, dxt1Block(0xF800, 0xF800, {0, 0, 0, 0})});
    Bytes pixels(6 * 5 * 4);
    ddsDecodeDxt1(6, 5, pixels.data(), blocks.data());
    // The fourth block covers columns 4 and 5 of row 4 only, so (5, 4) must be red while (3, 4)
    // still comes from the third block. Mixing up block order or stepping by the cut width would
    // swap or shift these colours.
    EXPECT_EQ(texel(pixels, 6, 5, 4), (Texel{248, 0, 0, 255}));
    EXPECT_EQ(texel(pixels, 6, 3, 4), (Texel{248, 252, 248, 255}));
}

// ---- reading rasters ------------------------------------------------------------------

class DdsFiles : public D3d8Textures {
protected:
    void SetUp() override
    {
        D3d8Textures::SetUp();
        ASSERT_TRUE(startOn());
    }

    // Reads a file; checks that a failure leaves nothing behind.
    Raster* read(const Bytes& file)
    {
        // Both counts are taken before the read so that a refused file can be compared against
        // them. On success the raster belongs to the caller, who has to destroy it; otherwise it
        // would be counted in the next baseline.
        std::size_t rasters = rastersInUse();
        int live = fake.liveObjects();
        MemoryReader reader(file);
        Raster* raster = ddsReadRaster(reader.get());
        if (!raster) {
            EXPECT_EQ(rastersInUse(), rasters);
            EXPECT_EQ(fake.liveObjects(), live);
        }
        return raster;
    }

    // Takes formats away from the fake device for plain and cube textures alike. The engine is
    // shut down first and started again afterwards, so that it starts on a device already lacking
    // them.
    void restart(std::initializer_list<D3DFORMAT> missing)
    {
        testEngineShutdown();
        for (D3DFORMAT f : missing) {
            fake.removeFormat(D3DRTYPE_TEXTURE, f);
            fake.removeFormat(D3DRTYPE_CUBETEXTURE, f);
        }
        ASSERT_TRUE(startOn());
    }
};

TEST_F(DdsFiles, Dxt1StaysCompressedAndTellsItsAlpha)
{
    struct Case {
        const char* name;
        std::uint32_t width, height;
        Bytes level1;  // the second level of an 8 x 4 file
        std::uint32_t format;
    };
    const Case cases[] = {
        {"opaque blocks", 8, 4, whiteBlock, reRASTERFORMAT565},
        {"a transparent texel", 8, 4, transparentBlock, reRASTERFORMAT1555},
        // Level 1 is 4 x 2: the transparent index in row 3 lies outside it.
        {"transparency outside the level", 8, 4, dxt1Block(0, 0xFFFF, {0, 0, 0, 0xC0}), reRASTERFORMAT565},
        {"equal end colours with index 3", 8, 4, dxt1Block(0x07E0, 0x07E0, {3, 0, 0, 0}), reRASTERFORMAT1555},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsSpec spec;
        // Without this flag the level count is not used and only the first level would be read.
        spec.flags |= 0x20000;
        spec.width = c.width;
        spec.height = c.height;
        spec.mipCount = 2;
        // The first colour is the larger, so the index 3 in the third row is an ordinary opaque
        // colour. Level 0 thus never asks for alpha, and the expected format depends on level 1
        // alone. An 8 x 4 level takes two blocks of 8 bytes and the 4 x 2 level one.
        Bytes level0 = concat({dxt1Block(0xF800, 0x07E0, {1, 2, 3, 4}), whiteBlock});
        spec.data = concat({level0, c.level1});
        std::size_t from = fake.log().size();
        Raster* raster = read(ddsFile(spec));
        ASSERT_NE(raster, nullptr) << joinLines(fake.refusals());
        EXPECT_EQ(fake.log().texts({"CreateTexture"}, from),
                  (std::vector<std::string>{fakeCall("CreateTexture", 8, 4, 2, 0, D3DFMT_DXT1, D3DPOOL_MANAGED)}));
        EXPECT_EQ(d3d8RasterExt(raster)->d3dFormat, D3DFMT_DXT1);
        EXPECT_TRUE(rasterHasDriverFlag(raster));
        // The raster keeps its format code shifted down by 8 bits, and the low nibble is the pixel
        // format. Masking drops the other flags, such as the one for mip levels, which would
        // otherwise break the comparison.
        EXPECT_EQ(raster->format & 0x0F, c.format >> 8);
        EXPECT_EQ(d3d8RasterExt(raster)->hasAlpha, c.format == reRASTERFORMAT1555);
        EXPECT_EQ(raster->depth, 16);
        EXPECT_EQ(levelBytes(raster, 0), level0);
        EXPECT_EQ(levelBytes(raster, 1), c.level1);
        rasterDestroy(raster);
    }
}

TEST_F(DdsFiles, DirectPathFormats)
{
    struct Case {
        const char* name;
        DdsSpec spec;
        D3DFORMAT d3dFormat;
        std::uint32_t format;  // the format nibble's code
        std::uint8_t hasAlpha;
    };
    // Builds a 4 x 4 uncompressed file; the payload length follows the bit count, 64 bytes at 32
    // bits and 32 bytes at 16.
    auto rgb = [](std::uint32_t flags, std::uint32_t bits, std::uint32_t mask) {
        DdsSpec s;
        s.formatFlags = flags;
        s.fourCc = 0;
        s.bitCount = bits;
        s.redMask = mask;
        s.data = counting(4 * 4 * bits / 8, 3);
        return s;
    };
    DdsSpec dxt5Spec;
    dxt5Spec.fourCc = dxt5;
    dxt5Spec.data = counting(16, 1);
    const Case cases[] = {
        {"DXT5", dxt5Spec, D3DFMT_DXT5, reRASTERFORMAT4444, 1},
        {"X8R8G8B8", rgb(0x40, 32, 0xFF0000), D3DFMT_X8R8G8B8, reRASTERFORMAT888, 0},
        {"A8R8G8B8", rgb(0x41, 32, 0xFF0000), D3DFMT_A8R8G8B8, reRASTERFORMAT8888, 1},
        {"A1R5G5B5", rgb(0x41, 16, 0x7C00), D3DFMT_A1R5G5B5, reRASTERFORMAT1555, 1},
        {"A4R4G4B4", rgb(0x41, 16, 0xF00), D3DFMT_A4R4G4B4, reRASTERFORMAT4444, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raster* raster = read(ddsFile(c.spec));
        ASSERT_NE(raster, nullptr);
        EXPECT_EQ(d3d8RasterD3dFormat(raster), c.d3dFormat);
        EXPECT_EQ(raster->format & 0x0F, c.format >> 8);
        EXPECT_EQ(d3d8RasterExt(raster)->hasAlpha, c.hasAlpha);
        // The direct path has to copy the payload unchanged, including the unused fourth byte of
        // X8R8G8B8.
        EXPECT_EQ(levelBytes(raster, 0), c.spec.data);
        rasterDestroy(raster);
    }
}

TEST_F(DdsFiles, MipLevelsAndThePitchOfTheLock)
{
    testEngineShutdown();
    // Makes the rows of a locked level longer than those in the file. A reader that copied a level
    // in one piece would then put every row after the first in the wrong place.
    fake.padLevelPitch(20);
    ASSERT_TRUE(startOn());
    DdsSpec spec;
    spec.flags |= 0x20000;
    spec.formatFlags = 0x41;
    spec.fourCc = 0;
    spec.bitCount = 32;
    spec.redMask = 0xFF0000;
    spec.mipCount = 3;
    // Levels of 4 x 4, 2 x 2 and 1 x 1 at four bytes per texel. Different starting values show
    // which level each byte came from.
    spec.data = concat({counting(64, 0), counting(16, 100), counting(4, 200)});
    Raster* raster = read(ddsFile(spec));
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(rasterGetNumLevels(raster), 3);
    EXPECT_EQ(levelBytes(raster, 0), counting(64, 0));
    EXPECT_EQ(levelBytes(raster, 1), counting(16, 100));
    EXPECT_EQ(levelBytes(raster, 2), counting(4, 200));
    rasterDestroy(raster);

    // Levels the file stores without saying so are not read.
    spec.flags &= ~0x20000u;
    raster = read(ddsFile(spec));
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(rasterGetNumLevels(raster), 1);
    // With one level the mip flag has to be clear as well, not just the level count.
    EXPECT_EQ(raster->format & (reRASTERFORMATMIPMAP >> 8), 0);
    rasterDestroy(raster);
}

TEST_F(DdsFiles, CubeMapsFillEachFace)
{
    DdsSpec spec;
    spec.formatFlags = 0x41;
    spec.fourCc = 0;
    spec.bitCount = 32;
    spec.redMask = 0xFF0000;
    spec.caps = 0x1008;
    spec.caps2 = 0xFE00;
    // The faces are stored one after another, each starting 40 higher than the one before, so a
    // face written to the wrong place is noticed.
    for (std::uint8_t f = 0; f < 6; ++f) {
        Bytes face = counting(64, static_cast<std::uint8_t>(f * 40));
        spec.data.insert(spec.data.end(), face.begin(), face.end());
    }
    std::size_t from = fake.log().size();
    Raster* raster = read(ddsFile(spec));
    ASSERT_NE(raster, nullptr) << joinLines(fake.refusals());
    EXPECT_EQ(fake.log().texts({"CreateCubeTexture"}, from),
              (std::vector<std::string>{fakeCall("CreateCubeTexture", 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED)}));
    EXPECT_TRUE(d3d8RasterIsCube(raster));
    for (std::uint8_t f = 0; f < 6; ++f) {
        SCOPED_TRACE(int{f});
        // levelBytes reads the face selected in the raster's extension, so the selection has to
        // change before each comparison.
        d3d8RasterExt(raster)->cubeFace = f;
        EXPECT_EQ(levelBytes(raster, 0), counting(64, static_cast<std::uint8_t>(f * 40)));
    }
    rasterDestroy(raster);

    // Compressed cube maps stay compressed; a missing face stays empty.
    spec = DdsSpec{};
    spec.caps = 0x1008;
    spec.caps2 = 0x200 | 0x800;  // +X by the cube-map bit, then -X
    spec.data = concat({whiteBlock, transparentBlock});
    raster = read(ddsFile(spec));
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(d3d8RasterExt(raster)->d3dFormat, D3DFMT_DXT1);
    // One face with transparent texels is enough to make the whole raster 1555, even though the
    // other stored face is opaque.
    EXPECT_EQ(raster->format & 0x0F, reRASTERFORMAT1555 >> 8);
    d3d8RasterExt(raster)->cubeFace = 1;
    // Face 1 holds the second block, which shows that the first block was taken for +X although
    // its own face bit 0x400 is not set.
    EXPECT_EQ(levelBytes(raster, 0), transparentBlock);
    d3d8RasterExt(raster)->cubeFace = 2;
    EXPECT_EQ(levelBytes(raster, 0), Bytes(8, 0));
    rasterDestroy(raster);
}

TEST_F(DdsFiles, DevicesWithoutTheFormatDecodeInSoftware)
{
    // Only the two DXT formats are removed. The 24-bit and 565 cases below are expected to decode
    // in software without any such removal.
    restart({D3DFMT_DXT1, D3DFMT_DXT5});
    struct Case {
        const char* name;
        DdsSpec spec;
        std::uint32_t format;
        Texel first;
    };
    DdsSpec opaque;
    opaque.data = whiteBlock;
    DdsSpec clear;
    clear.data = transparentBlock;
    DdsSpec equalEnds;
    equalEnds.data = dxt1Block(0x07E0, 0x07E0, {0xFF, 0xFF, 0xFF, 0xFF});
    DdsSpec alpha;
    alpha.fourCc = dxt5;
    alpha.data = concat({{200, 100, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA}, whiteBlock});
    DdsSpec bgr;
    bgr.formatFlags = 0x40;
    bgr.fourCc = 0;
    bgr.bitCount = 24;
    bgr.redMask = 0xFF0000;
    bgr.data = repeat({30, 20, 10}, 16);
    DdsSpec r565 = bgr;
    r565.bitCount = 16;
    r565.redMask = 0xF800;
    r565.data = repeat({0x1F, 0xF8}, 16);
    // Expected texels are read back from the raster, so they carry its precision: in 4444 white
    // 248 becomes 240 and alpha 200 becomes 192. The 24-bit bytes 30, 20, 10 are stored blue first
    // and come back as red 10, green 20, blue 30. The bytes 0x1F, 0xF8 form 0xF81F, full red and
    // blue.
    const Case cases[] = {
        {"DXT1 opaque", opaque, reRASTERFORMAT565, {248, 252, 248, 255}},
        {"DXT1 transparent", clear, reRASTERFORMAT1555, {0, 0, 0, 0}},
        {"DXT1 equal end colours, index 3", equalEnds, reRASTERFORMAT1555, {0, 0, 0, 0}},
        {"DXT5", alpha, reRASTERFORMAT4444, {240, 240, 240, 192}},
        {"24-bit RGB always", bgr, reRASTERFORMAT888, {10, 20, 30, 255}},
        {"16-bit RGB", r565, reRASTERFORMAT565, {248, 0, 248, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t from = fake.log().size();
        Raster* raster = read(ddsFile(c.spec));
        ASSERT_NE(raster, nullptr);
        EXPECT_FALSE(rasterHasDriverFlag(raster));
        EXPECT_EQ(raster->format & 0x0F, c.format >> 8);
        EXPECT_EQ(rasterTexel(raster, 0, 0, 0), c.first);
        // Creating exactly one texture means the unsupported format was not first attempted on the
        // device and then replaced.
        EXPECT_EQ(fake.log().count("CreateTexture", from), 1u);
        rasterDestroy(raster);
    }
}

TEST_F(DdsFiles, SoftwareLevelsAreGeneratedAndSizesFitted)
{
    testEngineShutdown();
    fake.removeFormat(D3DRTYPE_TEXTURE, D3DFMT_DXT1);
    // Restricts the device to power-of-two sizes, which is why the height of 6 cannot be kept.
    fake.caps().TextureCaps |= D3DPTEXTURECAPS_POW2;
    ASSERT_TRUE(startOn());
    DdsSpec spec;
    spec.flags |= 0x20000;
    spec.mipCount = 1;
    spec.width = 8;
    spec.height = 6;  // fitted to 8 x 4
    spec.data = repeat(dxt1Block(0x07E0, 0x07E0, {0, 0, 0, 0}), 4);
    Raster* raster = read(ddsFile(spec));
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->width, 8);
    EXPECT_EQ(raster->height, 4);
    // The file declares one level, yet the flag leads to a full chain: 8 x 4, 4 x 2, 2 x 1 and 1 x
    // 1. The smallest still has to be the file's plain green.
    ASSERT_EQ(rasterGetNumLevels(raster), 4);
    EXPECT_EQ(rasterTexel(raster, 3, 0, 0), (Texel{0, 252, 0, 255}));
    rasterDestroy(raster);

    // The header's pitch is honoured for padded rows and never trusted past them.
    DdsSpec rows;
    rows.formatFlags = 0x40;
    rows.fourCc = 0;
    rows.bitCount = 24;
    rows.redMask = 0xFF0000;
    rows.width = 2;
    rows.height = 2;
    // Two texels take 6 bytes, so each row is followed by 2 bytes of padding, except the last,
    // which ends the file at 8 + 6 = 14 bytes. Row 1 starts at byte 8 with 7, 8, 9, read back as
    // 9, 8, 7. Demanding two full pitches would refuse this file.
    rows.pitch = 8;
    rows.data = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12};
    raster = read(ddsFile(rows));
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(rasterTexel(raster, 0, 0, 1), (Texel{9, 8, 7, 255}));
    rasterDestroy(raster);
}

TEST_F(DdsFiles, MalformedFilesLeaveNothingBehind)
{
    struct Case {
        const char* name;
        Bytes file;
    };
    // Starts from a valid 4 x 4 DXT1 file and applies one change, so that the refusal can be put
    // down to that change.
    auto spec = [](auto change) {
        DdsSpec s;
        s.data = whiteBlock;
        change(s);
        return ddsFile(s);
    };
    Bytes shortHeader = ddsFile(DdsSpec{});
    shortHeader.resize(60);
    // The sizes are chosen against one 8-byte block of data: width 8 needs 16 bytes, three levels
    // need 24 and six faces need 48. A 4 x 4 image has at most three levels, so a count of 4 is
    // refused. The height 0x80000000 would turn negative in a signed 32-bit integer.
    const Case cases[] = {
        {"bad magic", spec([](DdsSpec& s) { s.magic = 0x20534445; })},
        {"short header", shortHeader},
        {"no header flags", spec([](DdsSpec& s) { s.flags = 0x8; })},
        {"zero width", spec([](DdsSpec& s) { s.width = 0; })},
        {"huge height", spec([](DdsSpec& s) { s.height = 0x80000000; })},
        {"more mip levels than the size has", spec([](DdsSpec& s) {
             s.flags |= 0x20000;
             s.mipCount = 4;
         })},
        {"unknown four-character code", spec([](DdsSpec& s) { s.fourCc = 0x39545844; })},
        {"unknown pixel-format flags", spec([](DdsSpec& s) { s.formatFlags = 0x20; })},
        {"32-bit RGB with a 16-bit mask", spec([](DdsSpec& s) {
             s.formatFlags = 0x40;
             s.bitCount = 32;
             s.redMask = 0xF800;
         })},
        {"16-bit RGBA with a 32-bit mask", spec([](DdsSpec& s) {
             s.formatFlags = 0x41;
             s.bitCount = 16;
             s.redMask = 0xFF0000;
         })},
        {"cube map that is not square", spec([](DdsSpec& s) {
             s.caps = 0x1008;
             s.caps2 = 0xFE00;
             s.width = 8;
         })},
        {"DXT1 data short", spec([](DdsSpec& s) { s.width = 8; })},
        {"DXT1 levels short", spec([](DdsSpec& s) {
             s.flags |= 0x20000;
             s.mipCount = 3;
         })},
        {"cube faces short", spec([](DdsSpec& s) {
             s.caps = 0x1008;
             s.caps2 = 0xFE00;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.file), nullptr);
        takeError();
    }

    // Without the formats on the device the software path sees the same files.
    restart({D3DFMT_DXT1, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8});
    // Describes a 4 x 4 image at 24 bits: 12 bytes a row and 48 in all. The flags are added to the
    // defaults, which lets a case declare its pitch to be a linear size.
    auto rgb = [](std::uint32_t pitch, std::uint32_t flags, Bytes data) {
        DdsSpec s;
        s.formatFlags = 0x40;
        s.fourCc = 0;
        s.bitCount = 24;
        s.redMask = 0xFF0000;
        s.pitch = pitch;
        s.flags |= flags;
        s.data = std::move(data);
        return ddsFile(s);
    };
    // The short cases miss by a single byte, 47 of 48 and 63 of 64, to pin the exact bound. In the
    // last case 32768 * 32768 texels of four bytes make 2^32 bytes, which wraps to 0 in 32 bits.
    const Case software[] = {
        {"DXT1 data short", spec([](DdsSpec& s) { s.width = 8; })},
        {"24-bit rows short", rgb(0, 0, Bytes(47))},
        {"a pitch past the file", rgb(0x7FFFFFFF, 0, Bytes(48))},
        {"a linear size that lies: read by the dimensions", rgb(4, 0x80000, Bytes(47))},
        {"32-bit RGB data short", spec([](DdsSpec& s) {
             s.formatFlags = 0x41;
             s.fourCc = 0;
             s.bitCount = 32;
             s.redMask = 0xFF0000;
             s.data = Bytes(63);
         })},
        {"too many pixels for an image", spec([](DdsSpec& s) {
             s.width = 32768;
             s.height = 32768;
         })},
    };
    for (const Case& c : software) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.file), nullptr);
        takeError();
    }
    // The counterpart of the 47-byte case: the declared linear size of 4 is just as wrong, but all
    // 48 bytes are there, so the file has to load.
    Raster* fine = read(rgb(4, 0x80000, Bytes(48)));
    ASSERT_NE(fine, nullptr) << "a linear size is not needed";
    rasterDestroy(fine);
}

// ---- finding files ----------------------------------------------------------------------

Bytes pngFile(std::uint32_t width, std::uint32_t height, const Texel& colour)
{
    fixtures::PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colourType = 6;
    for (std::uint32_t i = 0; i < width * height; ++i)
        spec.samples.insert(spec.samples.end(), colour.begin(), colour.end());
    return fixtures::pngFile(spec);
}

Bytes bmpFile(std::int32_t width, std::int32_t height, std::uint32_t rgb)
{
    fixtures::BmpSpec spec;
    spec.width = width;
    spec.height = height;
    spec.pixels = fixtures::bmpRows(24, width, height, std::vector<std::uint32_t>(std::size_t(width * height), rgb));
    return fixtures::bmpFile(spec);
}

class DdsSearch : public DdsFiles {
protected:
    void SetUp() override
    {
        DdsFiles::SetUp();
        ASSERT_TRUE(testFilesInstall());
        // As the game registers them: a search tries PNG before BMP.
        ASSERT_TRUE(imageRegisterFormat("bmp", imageReadBmp, nullptr));
        ASSERT_TRUE(imageRegisterFormat("png", imageReadPng, nullptr));
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse, taking the file hooks away before the base fixture shuts down.
        testFilesRemove();
        DdsFiles::TearDown();
    }

    // A failed assertion returns from this helper only; the test is marked as failed but carries
    // on.
    void write(const std::string& name, const Bytes& bytes)
    {
        ASSERT_TRUE(fixtures::writeFile(dir.file(name), bytes));
    }
    // Joins with a slash exactly as the image path set by the tests does, because the results are
    // compared as strings with the names the search asked for.
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }

    TempDir dir;
};

TEST_F(DdsSearch, CandidatesAlongThePath)
{
    DdsSpec good;
    good.data = whiteBlock;
    DdsSpec mipped = good;
    mipped.flags |= 0x20000;
    mipped.mipCount = 1;
    ASSERT_TRUE(fixtures::writeFile(dir.file("broken.dds"), {1, 2, 3}));
    std::string second = dir.path() + "/second/";
    std::filesystem::create_directories(second);
    ASSERT_TRUE(fixtures::writeFile(second + "car.dds", ddsFile(good)));
    ASSERT_TRUE(fixtures::writeFile(second + "broken.dds", ddsFile(mipped)));
    // Two directories separated by a semicolon, each ending in a slash since the name is appended
    // directly. The first holds only a broken file, so both lookups have to go on to the second.
    ASSERT_TRUE(imageSetPath((dir.path() + "/;" + second).c_str()));

    Texture* car = textureReadDds("car", "ignored");
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(testFiles().asked, (std::vector<std::string>{path("car.dds"), second + "car.dds"}));
    EXPECT_STREQ(car->name, "car");
    // The mask name passed in is dropped, and the texture joins no dictionary here; textureLoad is
    // what adds it to the current one.
    EXPECT_STREQ(car->mask, "");
    EXPECT_EQ(car->filterAddressing, 0x1102u);
    EXPECT_EQ(car->dictionary, nullptr);
    textureRelease(car);

    // A candidate that does not parse gives way to the next.
    Texture* broken = textureReadDds("broken", nullptr);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->filterAddressing, 0x1106u) << "mip-mapped";
    textureRelease(broken);

    EXPECT_EQ(textureReadDds("missing", nullptr), nullptr);
    EXPECT_EQ(textureReadDds(std::string(300, 'x').c_str(), nullptr), nullptr) << "longer than a candidate";

    // An absolute name is read as it stands and named by its last part.
    Texture* absolute = textureReadDds((second + "car").c_str(), nullptr);
    ASSERT_NE(absolute, nullptr);
    EXPECT_STREQ(absolute->name, "car");
    textureRelease(absolute);
}

// The game's load callback: DDS first, then the reader it replaced.
TextureLoadCallback keptLoad = nullptr;
// A miss in the DDS search falls through to the kept callback, or to null when there was none.
Texture* gameTextureLoad(const char* name, const char* mask)
{
    if (Texture* texture = textureReadDds(name, mask))
        return texture;
    return keptLoad ? keptLoad(name, mask) : nullptr;
}

TEST_F(DdsSearch, TextureLoadLooksInTheDictionaryThenDdsThenPngThenBmp)
{
    ASSERT_TRUE(imageSetPath((dir.path() + "/").c_str()));
    // The old callback has to be fetched before the new one is set. Fetched afterwards, it would
    // be gameTextureLoad itself, and a missing DDS file would make it call itself without end.
    keptLoad = textureGetLoadCallback();
    ASSERT_TRUE(textureSetLoadCallback(gameTextureLoad));
    DdsSpec white;
    white.data = whiteBlock;
    write("sky.dds", ddsFile(white));
    write("sky.png", pngFile(2, 2, {255, 0, 0, 255}));
    write("car.png", pngFile(2, 2, {255, 0, 0, 255}));
    write("car.bmp", bmpFile(2, 2, 0x0000FF));
    write("kerb.bmp", bmpFile(2, 2, 0x00FF00));

    struct Case {
        const char* name;
        const char* from;  // "dds", "file", "dictionary", or null: none
        std::vector<std::string> asked;
    };
    // The cases build on each other: "SKY" finds the texture loaded as "sky", since dictionary
    // names match without regard to case, and asks for no file. A found image is asked for twice,
    // once by the search and once by the reader. Where the lower-case extension is missing, the
    // upper-case one is tried before the next format.
    const Case cases[] = {
        {"sky", "dds", {path("sky.dds")}},
        {"car", "file", {path("car.dds"), path("car.png"), path("car.png")}},
        {"kerb", "file",
         {path("kerb.dds"), path("kerb.png"), path("kerb.PNG"), path("kerb.bmp"), path("kerb.bmp")}},
        {"SKY", "dictionary", {}},
        {"none", nullptr, {path("none.dds"), path("none.png"), path("none.PNG"), path("none.bmp"), path("none.BMP")}},
    };
    std::vector<Texture*> held;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testFiles().asked.clear();
        Texture* texture = textureLoad(c.name, nullptr);
        EXPECT_EQ(testFiles().asked, c.asked);
        if (!c.from) {
            EXPECT_EQ(texture, nullptr);
            takeError();
            continue;
        }
        ASSERT_NE(texture, nullptr);
        // References are kept until the end so that "sky" is still in the dictionary when "SKY" is
        // looked up.
        held.push_back(texture);
        EXPECT_EQ(texture->dictionary, texDictGetCurrent());
        std::string from = c.from;
        if (from == "dds" || from == "dictionary") {
            EXPECT_EQ(d3d8RasterExt(texture->raster)->d3dFormat, D3DFMT_DXT1);
            EXPECT_EQ(levelBytes(texture->raster, 0), whiteBlock);
        }
    }
    ASSERT_EQ(held.size(), 4u);
    // The repeated lookup returns the same object and adds a reference, hence a count of 2 and one
    // release for each entry in the list.
    EXPECT_EQ(held[3], held[0]);
    EXPECT_EQ(held[0]->refCount, 2);
    // car.png is red and car.bmp blue, so the colour shows which of the two was read.
    EXPECT_EQ(rasterTexel(held[1]->raster, 0, 1, 1), (Texel{255, 0, 0, 255})) << "PNG before BMP";
    EXPECT_EQ(rasterTexel(held[2]->raster, 0, 0, 0), (Texel{0, 255, 0, 255}));
    for (Texture* t : held)
        textureRelease(t);
}

}  // namespace
