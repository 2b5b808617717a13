/*
 * Checks the asset writer's output against the engine that will load it. Chunk tests write with
 * ChunkWriter, then either read the bytes back through the engine's stream functions or compare
 * them with a layout spelled out header by header. The DXT tests pack small pictures, decode the
 * blocks with the engine's decoders and compare texels, and also check the format flags and level
 * sizes of a finished texture. The last test checks how halving a picture mixes colour and alpha.
 * Tests that use engine streams run in a fixture that starts the engine first; the DXT and halving
 * tests need no engine.
 */
#include "assetwriter/chunk_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/stream.h"
#include "engine/d3d8/dds_reader.h"
#include "assetwriter/native_texture.h"
#include "engine_test_helpers.h"
#include "support/temp_dir.h"
#include "test_device.h"

namespace {

using assetwriter::ChunkWriter;

// Holds a started engine for the length of one test. The ASSERT in SetUp keeps the body from
// running on an engine that did not start.
class AssetWriter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.started()); }
    TestEngine engine;
};

TEST_F(AssetWriter, HeadersMatchTheEngineWriter)
{
    struct Case {
        std::uint32_t type, length, version, build;
    };
    // The rows mix small values with extremes: a length with all 32 bits set, and builds 0 and
    // 0xFFFF, the ends of a 16-bit range.
    const Case cases[] = {
        {16, 0, 0x37002, 101}, {1, 0xFFFFFFFF, 0x35000, 0}, {0x50E, 12, 0x36003, 0xFFFF}, {3, 7, 0x3703F, 1}};
    for (const Case& c : cases) {
        ChunkWriter w;
        w.header(c.type, c.length, c.version, c.build);
        MemoryWriter out;
        ASSERT_NE(streamWriteChunkHeader(out.get(), c.type, c.length, c.version, c.build), nullptr);
        EXPECT_EQ(w.data(), out.finish()) << c.type;
        EXPECT_EQ(assetwriter::packStamp(c.version, c.build), chunkStampPack(c.version, c.build));

        // Reading the header back shows that version and build both survive being packed into one
        // stamp, which comparing two writers alone would not.
        MemoryReader in(w.data());
        std::uint32_t type, length, version, build;
        ASSERT_TRUE(streamReadChunkHeader(in.get(), &type, &length, &version, &build));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(build, c.build);
    }
}

TEST_F(AssetWriter, StringChunksAreTerminatedAndPadded)
{
    struct Case {
        std::string text;
        std::uint32_t length;
    };
    // The length is the text plus its terminator, rounded up to a multiple of 4: "abc" needs 3 + 1
    // = 4, "abcd" needs 5 and so takes 8, and "wheel_front" needs 11 + 1 = 12. The empty string
    // still takes 4.
    const Case cases[] = {{"", 4}, {"abc", 4}, {"abcd", 8}, {"wheel_front", 12}, {"tyres_front", 12}};
    for (const Case& c : cases) {
        ChunkWriter w;
        w.stringChunk(c.text);
        MemoryReader in(w.data());
        std::uint32_t length = 0;
        ASSERT_TRUE(streamSeekChunk(in.get(), chunkString, &length, nullptr));
        EXPECT_EQ(length, c.length) << c.text;
        std::vector<char> body(length);
        ASSERT_EQ(streamReadBytes(in.get(), body.data(), length), length);
        EXPECT_EQ(std::string(body.data()), c.text);
        // Starts at the terminator, so both it and the padding after it must be zero.
        for (std::size_t i = c.text.size(); i < length; ++i)
            EXPECT_EQ(body[i], 0);
    }
}

TEST_F(AssetWriter, NestedChunksGetTheirLengths)
{
    ChunkWriter w;
    w.begin(16);
    w.structChunk({1, 0, 0, 0});
    w.begin(14).structChunk({}).end();
    w.extensionChunk({{0x116, {1, 2, 3}}});
    w.end();
    // The end() before this closed the type-16 chunk, the outermost one, so there is no open chunk
    // left to close.
    EXPECT_THROW(w.end(), std::logic_error);

    MemoryReader in(w.data());
    std::uint32_t length = 0;
    ASSERT_TRUE(streamSeekChunk(in.get(), 16, &length, nullptr));
    // A chunk's length leaves out its own 12-byte header, and the outer chunk spans the whole
    // buffer.
    EXPECT_EQ(length, w.size() - 12);
    ASSERT_TRUE(streamSeekChunk(in.get(), 1, &length, nullptr));
    // Seeking stops just after the header it found, so the body has to be skipped to reach the
    // next sibling.
    ASSERT_NE(streamSkipBytes(in.get(), length), nullptr);
    ASSERT_TRUE(streamSeekChunk(in.get(), 3, &length, nullptr));  // passes over the whole type-14 chunk
    // The extension holds one plugin chunk: a 12-byte header and 3 bytes of data, with no padding
    // added.
    EXPECT_EQ(length, 15u);
    ASSERT_NE(streamSkipBytes(in.get(), length), nullptr);
    EXPECT_EQ(in.position(), w.size());
}

TEST_F(AssetWriter, TextureChunkLayout)
{
    assetwriter::TextureFields fields;
    fields.filter = 4;
    fields.addressU = 3;
    fields.addressV = 2;
    fields.noAutoMipmaps = true;
    fields.name = "abc";
    fields.mask = "abcd";
    fields.plugins = {{0x110, {7, 0}}};
    ChunkWriter expected;
    // The sum is the four children with their headers: struct 12 + 4, name 12 + 4, mask 12 + 8,
    // extension 12 + 14. In 0x12304 the low byte is the filter 4, the next two hex digits are
    // addressU 3 and addressV 2, and the leading 1 is the noAutoMipmaps bit.
    expected.header(6, 16 + 16 + 20 + 26).header(1, 4).u32(0x12304);
    expected.header(2, 4).bytes("abc", 4).header(2, 8).bytes("abcd\0\0\0", 8);
    expected.header(3, 14).header(0x110, 2).u8(7).u8(0);
    EXPECT_EQ(ChunkWriter().textureChunk(fields).data(), expected.data());
}

TEST_F(AssetWriter, DictionaryFramingLayout)
{
    // Each texture: a type-21 chunk holding what its writer writes, then its
    // extension chunk; the dictionary's extension chunk comes last.
    std::vector<assetwriter::DictionaryTexture> textures = {
        {[](ChunkWriter& w) { w.structChunk({1, 2, 3, 4}); }, {{0x110, {9, 9}}}},
        {[](ChunkWriter& w) { w.u8(5); }, {}},
    };
    ChunkWriter expected;
    // The terms are the struct chunk (12 + 4), the two textures (12 + 42 and 12 + 13) and the
    // closing extension (12 + 16). The struct holds the texture count and then the 5 passed as
    // first argument, 16 bits each.
    expected.header(22, 16 + 54 + 25 + 28).header(1, 4).u16(2).u16(5);
    expected.header(21, 42).header(1, 4).u8(1).u8(2).u8(3).u8(4).header(3, 14).header(0x110, 2).u8(9).u8(9);
    // The second writer puts out one bare byte, and its empty plugin list still produces an
    // extension chunk of length 0: 1 + 12 = 13.
    expected.header(21, 13).u8(5).header(3, 0);
    expected.header(3, 16).header(0x7F20, 4).u32(0x04030201);
    EXPECT_EQ(ChunkWriter().textureDictionaryChunk(5, textures, {{0x7F20, {1, 2, 3, 4}}}).data(), expected.data());

    // A count other than the number of textures, for fixtures that lie.
    std::vector<std::uint8_t> lying = ChunkWriter().textureDictionaryChunk(1, {}, {}, 7).data();
    // Two 12-byte headers come before the struct data, so the count is at byte 24 and the other
    // 16-bit value at byte 26. The ASSERT guards the indexing below.
    ASSERT_GE(lying.size(), 28u);
    EXPECT_EQ(lying[24], 7);
    EXPECT_EQ(lying[26], 1);
}

TEST_F(AssetWriter, FilesReadBackThroughAFileNameStream)
{
    TempDir dir;
    ChunkWriter w;
    w.begin(22).u16(2).u16(1).stringChunk("asphalt").end();
    ASSERT_TRUE(w.save(dir.file("level.dic")));
    // save reports a folder that does not exist by returning false.
    EXPECT_FALSE(w.save(dir.file("no/such/folder.dic")));

    Stream* in = streamOpen(streamTypeFileName, streamAccessRead, dir.file("level.dic").c_str());
    ASSERT_NE(in, nullptr);
    std::uint32_t length = 0;
    ASSERT_TRUE(streamSeekChunk(in, 22, &length, nullptr));
    // Two 16-bit values, then the string chunk's header, then "asphalt" with its terminator.
    EXPECT_EQ(length, 4u + 12u + 8u);
    std::uint32_t counts = 0;
    ASSERT_NE(streamReadWords(in, &counts, 4), nullptr);
    // Both 16-bit values are read as one little-endian word, so the first one written, 2, lands in
    // the low half.
    EXPECT_EQ(counts, 0x00010002u);
    ASSERT_TRUE(streamSeekChunk(in, chunkString, &length, nullptr));
    char name[8];
    ASSERT_EQ(streamReadBytes(in, name, 8), 8u);
    EXPECT_STREQ(name, "asphalt");
    EXPECT_TRUE(streamClose(in, nullptr));
}

// The DXT packer, checked through the engine's own block decoders.
struct DxtCase {
    const char* name;
    int compression;
    std::uint32_t width, height;
    std::function<assetwriter::Rgba(std::uint32_t x, std::uint32_t y)> texel;
    int colourTolerance;  // per channel, against the texel as 565 holds it
};

// A channel as five or six bits keep it, widened as the engine's decoder
// widens it.
int as565(int v, int bits)
{
    // Keeps the top bits and leaves the low ones zero, without repeating the high bits there. With
    // 5 bits the mask is 0xF8, so 60 becomes 56; with 6 it is 0xFC, so 100 stays 100.
    return v & (0xFF << (8 - bits) & 0xFF);
}

TEST(AssetWriterDxt, BlocksDecodeToThePicture)
{
    using assetwriter::Rgba;
    // Tolerance 0 is for blocks with a single visible colour or two, which can be stored exactly
    // as 565 endpoints. The ramp and the odd-sized picture have more colours in a block, so some
    // texels take a value between the endpoints and may be slightly off. The alpha case reaches (7
    // + 8 * 3) * 8 = 248, still within a byte.
    const std::vector<DxtCase> cases = {
        {"two colours a block", 1, 16, 8,
         [](std::uint32_t x, std::uint32_t y) {
             return (x + y) % 2 ? Rgba{200, 40, 16, 255} : Rgba{8, 100, 240, 255};
         },
         0},
        {"a smooth ramp", 1, 32, 4,
         [](std::uint32_t x, std::uint32_t) {
             auto v = static_cast<std::uint8_t>(x * 8);
             return Rgba{v, static_cast<std::uint8_t>(255 - v), 128, 255};
         },
         10},
        {"edges cut to an odd size", 1, 6, 3,
         [](std::uint32_t x, std::uint32_t y) {
             auto v = static_cast<std::uint8_t>((x + y) * 20);
             return Rgba{v, v, 60, 255};
         },
         24},
        {"cut-out texels", 1, 8, 8,
         [](std::uint32_t x, std::uint32_t y) {
             return x < y ? Rgba{0, 0, 0, 0} : Rgba{220, 200, 30, 255};
         },
         0},
        {"four bits of alpha", 3, 8, 4,
         [](std::uint32_t x, std::uint32_t y) {
             return Rgba{90, 180, 60, static_cast<std::uint8_t>((x + 8 * y) * 8)};
         },
         0},
    };
    for (const DxtCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rgba> picture;
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x)
                picture.push_back(c.texel(x, y));
        const std::vector<std::uint8_t> blocks = assetwriter::packDxt(c.compression, picture, c.width, c.height);
        const std::size_t blockBytes = c.compression == 1 ? 8 : 16;
        // Partly filled blocks count as whole ones: 6x3 takes 2 x 1 blocks, 16 bytes in DXT1. The
        // size must hold before the decoders walk the data.
        ASSERT_EQ(blocks.size(), std::size_t{(c.width + 3) / 4} * ((c.height + 3) / 4) * blockBytes);
        // Sized for the picture and not for whole blocks, so for 6x3 the decoder has to leave out
        // the texels beyond the edges.
        std::vector<std::uint8_t> decoded(picture.size() * 4);
        const auto w = static_cast<std::int32_t>(c.width), h = static_cast<std::int32_t>(c.height);
        if (c.compression == 1)
            ddsDecodeDxt1(w, h, decoded.data(), blocks.data());
        else
            ddsDecodeDxt3(w, h, decoded.data(), blocks.data());
        for (std::size_t i = 0; i < picture.size(); ++i) {
            const Rgba& want = picture[i];
            const std::uint8_t* got = &decoded[i * 4];
            SCOPED_TRACE("texel " + std::to_string(i));
            // DXT1 has one transparent code and no colour to go with it, so below alpha 128 only
            // the alpha is compared.
            if (c.compression == 1 && want[3] < 128) {
                EXPECT_EQ(got[3], 0);
                continue;
            }
            if (c.compression == 1)
                EXPECT_EQ(got[3], 255);
            else
                EXPECT_EQ(got[3], (want[3] * 15 + 127) / 255 * 17);
            const int bits[3] = {5, 6, 5};
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(std::abs(got[k] - as565(want[static_cast<std::size_t>(k)], bits[k])), c.colourTolerance)
                    << "channel " << k;
        }
    }
}

TEST(AssetWriterDxt, TexturesCarryTheirFormatAndEveryLevel)
{
    using assetwriter::Rgba;
    struct Case {
        const char* name;
        int compression;
        std::uint8_t alpha;
        std::uint32_t format;
        std::uint32_t hasAlpha;
    };
    const Case cases[] = {
        {"opaque DXT1", 1, 255, assetwriter::formatCode565, 0},
        {"cut-out DXT1", 1, 0, assetwriter::formatCode1555, 1},
        {"DXT3", 3, 255, assetwriter::formatCode4444, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rgba> picture(16 * 8, Rgba{10, 20, 30, 255});
        // One texel decides the DXT1 format: a single transparent one among 128 turns 565 into
        // 1555. DXT3 reports alpha even for an opaque picture.
        picture[5][3] = c.alpha;
        const assetwriter::D3d8NativeTexture t =
            assetwriter::d3d8CompressedTextureFromRgba("sign", 16, 8, picture, c.compression, true);
        EXPECT_EQ(t.compression, c.compression);
        EXPECT_EQ(t.formatFlags, c.format | assetwriter::formatMipmap);
        EXPECT_EQ(t.hasAlpha, c.hasAlpha);
        // 16x8, 8x4, 4x2, 2x1, 1x1: every level at least one block.
        const std::size_t block = c.compression == 1 ? 8 : 16;
        // 16x8 is 4 x 2 = 8 blocks and 8x4 is 2 x 1; from 4x2 down a level fits in one block,
        // which is stored whole.
        const std::vector<std::size_t> sizes = {8 * block, 2 * block, block, block, block};
        ASSERT_EQ(t.levels.size(), sizes.size());
        for (std::size_t i = 0; i < sizes.size(); ++i)
            EXPECT_EQ(t.levels[i].size(), sizes[i]) << "level " << i;
    }
}

// A cut-out picture's smaller levels keep the colour of what shows: the
// colour left in cut-out texels (black or white) must not tint them, or far
// trees turn into dark or white boxes.
TEST(AssetWriterMips, HalvingWeighsColourByAlpha)
{
    using assetwriter::Rgba;
    struct Case {
        const char* name;
        Rgba texels[4];
        Rgba want;
    };
    // In the half-transparent case the alphas sum to 680, so red is 200 * 510 / 680 = 150, blue is
    // 200 * 170 / 680 = 50 and alpha is 680 / 4 = 170. With every alpha 0 there is no weight to
    // divide by, hence the plain mean.
    const Case cases[] = {
        {"one leaf among black cut-outs", {{40, 120, 40, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
         {40, 120, 40, 64}},
        {"one leaf among white cut-outs", {{40, 120, 40, 255}, {255, 255, 255, 0}, {255, 255, 255, 0}, {255, 255, 255, 0}},
         {40, 120, 40, 64}},
        {"half-transparent texels count by their alpha",
         {{200, 0, 0, 255}, {0, 0, 200, 85}, {200, 0, 0, 255}, {0, 0, 200, 85}},
         {150, 0, 50, 170}},
        {"all cut out keeps the plain mean", {{10, 20, 30, 0}, {30, 40, 50, 0}, {10, 20, 30, 0}, {30, 40, 50, 0}},
         {20, 30, 40, 0}},
        {"opaque texels average plainly", {{0, 0, 0, 255}, {100, 100, 100, 255}, {200, 200, 200, 255}, {100, 100, 100, 255}},
         {100, 100, 100, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Rgba> pixels(std::begin(c.texels), std::end(c.texels));
        const std::vector<Rgba> half = assetwriter::halveRgba(pixels, 2, 2);
        ASSERT_EQ(half.size(), 1u);
        // A difference of 1 allows either rounding: one opaque texel in four has a mean alpha of
        // 63.75.
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(half[0][k], c.want[k], 1) << "channel " << k;
    }
}

}  // namespace
