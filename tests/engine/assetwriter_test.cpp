#include "assetwriter/chunk_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/stream.h"
#include "engine_test_helpers.h"
#include "support/temp_dir.h"
#include "test_device.h"

namespace {

using assetwriter::ChunkWriter;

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
    const Case cases[] = {
        {16, 0, 0x37002, 101}, {1, 0xFFFFFFFF, 0x35000, 0}, {0x50E, 12, 0x36003, 0xFFFF}, {3, 7, 0x3703F, 1}};
    for (const Case& c : cases) {
        ChunkWriter w;
        w.header(c.type, c.length, c.version, c.build);
        MemoryWriter out;
        ASSERT_NE(streamWriteChunkHeader(out.get(), c.type, c.length, c.version, c.build), nullptr);
        EXPECT_EQ(w.data(), out.finish()) << c.type;
        EXPECT_EQ(assetwriter::packStamp(c.version, c.build), chunkStampPack(c.version, c.build));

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
    EXPECT_THROW(w.end(), std::logic_error);

    MemoryReader in(w.data());
    std::uint32_t length = 0;
    ASSERT_TRUE(streamSeekChunk(in.get(), 16, &length, nullptr));
    EXPECT_EQ(length, w.size() - 12);
    ASSERT_TRUE(streamSeekChunk(in.get(), 1, &length, nullptr));
    ASSERT_NE(streamSkipBytes(in.get(), length), nullptr);
    ASSERT_TRUE(streamSeekChunk(in.get(), 3, &length, nullptr));  // passes over the whole type-14 chunk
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
    expected.header(22, 16 + 54 + 25 + 28).header(1, 4).u16(2).u16(5);
    expected.header(21, 42).header(1, 4).u8(1).u8(2).u8(3).u8(4).header(3, 14).header(0x110, 2).u8(9).u8(9);
    expected.header(21, 13).u8(5).header(3, 0);
    expected.header(3, 16).header(0x7F20, 4).u32(0x04030201);
    EXPECT_EQ(ChunkWriter().textureDictionaryChunk(5, textures, {{0x7F20, {1, 2, 3, 4}}}).data(), expected.data());

    // A count other than the number of textures, for fixtures that lie.
    std::vector<std::uint8_t> lying = ChunkWriter().textureDictionaryChunk(1, {}, {}, 7).data();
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
    EXPECT_FALSE(w.save(dir.file("no/such/folder.dic")));

    Stream* in = streamOpen(streamTypeFileName, streamAccessRead, dir.file("level.dic").c_str());
    ASSERT_NE(in, nullptr);
    std::uint32_t length = 0;
    ASSERT_TRUE(streamSeekChunk(in, 22, &length, nullptr));
    EXPECT_EQ(length, 4u + 12u + 8u);
    std::uint32_t counts = 0;
    ASSERT_NE(streamReadWords(in, &counts, 4), nullptr);
    EXPECT_EQ(counts, 0x00010002u);
    ASSERT_TRUE(streamSeekChunk(in, chunkString, &length, nullptr));
    char name[8];
    ASSERT_EQ(streamReadBytes(in, name, 8), 8u);
    EXPECT_STREQ(name, "asphalt");
    EXPECT_TRUE(streamClose(in, nullptr));
}

}  // namespace
