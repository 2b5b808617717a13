// Native textures on FakeDevice: dictionaries written by the asset writer read
// back by the engine and written out again byte for byte (8888 with mip
// levels, 565, DXT1, DXT3 and PAL8), sizes, formats the device lacks, padded
// level rows, and malformed chunks that must leave nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assetwriter/chunk_writer.h"
#include "assetwriter/native_texture.h"
#include "d3d8_texture_fixture.h"

namespace {

using assetwriter::ChunkWriter;
using assetwriter::D3d8NativeTexture;

// Builds pixels row by row. The first value changes with x and the second with y, so swapped rows
// or columns show up in a comparison. For the 8 x 4 picture the values stay within a byte: x * 30
// reaches 210, y * 60 reaches 180, and 255 - x * y goes down to 234. Wider or taller pictures
// would wrap in the casts.
std::vector<assetwriter::Rgba> gradient(std::uint32_t width, std::uint32_t height)
{
    std::vector<assetwriter::Rgba> pixels;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            pixels.push_back({static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 60),
                              static_cast<std::uint8_t>(255 - x * y), static_cast<std::uint8_t>(100 + x)});
    return pixels;
}

// Fills a block with steps of 7 that wrap at 256. As 7 is odd, the pattern repeats only after 256
// bytes, so shifted data does not compare equal by chance. Callers give different starts to tell
// levels apart.
std::vector<std::uint8_t> sequence(std::size_t length, std::uint8_t start)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(start + i * 7);
    return bytes;
}

// The 8 x 4 picture gives a chain of four levels: 8 x 4, 4 x 2, 2 x 1 and 1 x 1. Cases below that
// drop a level or store a wrong count rely on that number.
D3d8NativeTexture with8888()
{
    D3d8NativeTexture t = assetwriter::d3d8TextureFromRgba("tyre", 8, 4, gradient(8, 4), 0x500, true);
    t.mask = "tyremask";
    t.filterAddressing = 0x3206;
    return t;
}

// At two bytes a pixel a row takes 12 bytes and the only level 36. The malformed byte counts
// further down are chosen around 36, so a new size here means new numbers there.
D3d8NativeTexture with565()
{
    D3d8NativeTexture t = assetwriter::d3d8TextureFromRgba("asphalt", 6, 3, gradient(6, 3), 0x200, false);
    t.filterAddressing = 0x1102;
    return t;
}

// A DXT texture: 8 x 8 with its mip levels, blocks made up.
D3d8NativeTexture withDxt(std::uint8_t compression)
{
    D3d8NativeTexture t;
    t.name = compression == 1 ? "sky" : "glass";
    t.compression = compression;
    t.formatFlags = (compression == 1 ? 0x200u : 0x300u) | assetwriter::formatMipmap;
    t.hasAlpha = compression == 1 ? 0 : 1;
    t.width = t.height = 8;
    t.depth = 16;
    std::size_t block = compression == 1 ? 8 : 16;
    // Blocks cover 4 x 4 pixels, so 8 x 8 needs four of them and the 4 x 4, 2 x 2 and 1 x 1 levels
    // one each. That makes 32, 8, 8 and 8 bytes for DXT1, and 64, 16, 16 and 16 with the larger
    // blocks.
    t.levels = {sequence(4 * block, 1), sequence(block, 50), sequence(block, 90), sequence(block, 130)};
    return t;
}

// One byte per pixel gives 16 bytes of indices, and the 1024 palette bytes are 256 entries of four
// bytes.
D3d8NativeTexture withPal8()
{
    D3d8NativeTexture t;
    t.name = "flag";
    t.formatFlags = assetwriter::formatPal8 | 0x600;
    t.width = 4;
    t.height = 4;
    t.depth = 8;
    t.palette = sequence(1024, 3);
    t.levels = {sequence(16, 200)};
    return t;
}

// Runs the texture's writer on an empty ChunkWriter, which yields the struct chunk alone with its
// own header. Tests use the result twice: as input for read() and as the exact output expected of
// write().
std::vector<std::uint8_t> structBytes(const D3d8NativeTexture& t)
{
    ChunkWriter w;
    assetwriter::d3d8NativeTextureWriter(t)(w);
    return w.data();
}

class D3d8NativeTextures : public D3d8Textures {
protected:
    void SetUp() override
    {
        D3d8Textures::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // started engine.
        ASSERT_TRUE(startOn());
    }

    // Reads one struct chunk; checks that a failure leaves nothing.
    Texture* read(const std::vector<std::uint8_t>& bytes, std::int32_t bodyLength = -1)
    {
        // Counts are taken before the call and compared with afterwards, so textures a test
        // already holds do not disturb the check.
        std::size_t rasters = rastersInUse();
        std::size_t textures = texturesAlive();
        int live = fake.liveObjects();
        MemoryReader reader(bytes);
        // A non-null marker that must not be dereferenced: after a failed read the test expects
        // null, which proves that the reader cleared the pointer itself.
        Texture* texture = reinterpret_cast<Texture*>(1);
        // Goes through the engine's function table, as a stream read would, so the registration is
        // tested as well. A negative bodyLength stands for the full byte count; a case passes a
        // smaller one to make the enclosing chunk end early.
        bool ok = renderEngine->standardFunctions[textureStdNativeRead](
            reader.get(), &texture, bodyLength < 0 ? static_cast<std::int32_t>(bytes.size()) : bodyLength);
        if (!ok) {
            EXPECT_EQ(texture, nullptr);
            EXPECT_EQ(rastersInUse(), rasters);
            EXPECT_EQ(texturesAlive(), textures);
            EXPECT_EQ(fake.liveObjects(), live);
            return nullptr;
        }
        // The caller holds the single reference and has to release it; otherwise the later raster
        // and texture counts are off.
        return texture;
    }

    // A failed write is only recorded, not fatal, so the bytes gathered so far are still returned
    // and the caller's comparison fails too.
    static std::vector<std::uint8_t> write(Texture* texture)
    {
        MemoryWriter writer;
        EXPECT_TRUE(renderEngine->standardFunctions[textureStdNativeWrite](writer.get(), texture, 0));
        return writer.finish();
    }
};

TEST_F(D3d8NativeTextures, WriterFilesReadBackAndWriteOutTheSame)
{
    struct Case {
        const char* name;
        D3d8NativeTexture file;
        std::uint32_t d3dFormat;
        std::int32_t levels;
    };
    const Case cases[] = {
        {"8888 with mip levels", with8888(), D3DFMT_A8R8G8B8, 4},
        {"565", with565(), D3DFMT_R5G6B5, 1},
        {"DXT1 kept compressed", withDxt(1), D3DFMT_DXT1, 4},
        {"DXT3 kept compressed", withDxt(3), D3DFMT_DXT3, 4},
        {"PAL8", withPal8(), D3DFMT_P8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = structBytes(c.file);
        Texture* texture = read(bytes);
        // This assertion ends the whole test, so cases after a failing one are not run. The
        // device's refusals are printed to show which call it turned down.
        ASSERT_NE(texture, nullptr) << describe(takeError()) << joinLines(fake.refusals());
        Raster* raster = texture->raster;
        EXPECT_EQ(texture->refCount, 1);
        EXPECT_STREQ(texture->name, c.file.name.c_str());
        EXPECT_STREQ(texture->mask, c.file.mask.c_str());
        EXPECT_EQ(texture->filterAddressing, c.file.filterAddressing);
        // The raster keeps its format bits shifted down by eight, so 0x200 in the file is 2 in the
        // raster.
        EXPECT_EQ(static_cast<std::uint32_t>(raster->format) << 8, c.file.formatFlags);
        EXPECT_EQ(raster->width, c.file.width);
        EXPECT_EQ(raster->height, c.file.height);
        EXPECT_EQ(d3d8RasterD3dFormat(raster), static_cast<D3DFORMAT>(c.d3dFormat));
        EXPECT_EQ(d3d8RasterExt(raster)->hasAlpha, c.file.hasAlpha);
        ASSERT_EQ(rasterGetNumLevels(raster), c.levels);
        for (std::int32_t i = 0; i < c.levels; ++i)
            EXPECT_EQ(levelBytes(raster, i), c.file.levels[static_cast<std::size_t>(i)]) << "level " << i;
        if (!c.file.palette.empty()) {
            // Looks at what the device received under the raster's palette number, not at the
            // engine's own copy, so a palette that was read but not sent is noticed.
            const PALETTEENTRY* sent = fake.palette(d3d8RasterExt(raster)->palette->number);
            ASSERT_NE(sent, nullptr);
            EXPECT_EQ(std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(sent),
                                                reinterpret_cast<const std::uint8_t*>(sent) + 1024),
                      c.file.palette);
        }
        std::int32_t size = 0;
        // The size has to match the written bytes exactly, struct header included, because it is
        // compared with the complete chunk from structBytes().
        ASSERT_TRUE(renderEngine->standardFunctions[textureStdNativeSize](&size, texture, 0));
        EXPECT_EQ(static_cast<std::size_t>(size), bytes.size());
        EXPECT_EQ(write(texture), bytes);
        textureRelease(texture);
    }
    EXPECT_TRUE(takeError() == noError);
}

TEST_F(D3d8NativeTextures, DictionaryFilesFromTheAssetWriter)
{
    std::vector<assetwriter::DictionaryTexture> textures;
    for (const D3d8NativeTexture& t : {with8888(), with565(), withDxt(1), withPal8()})
        textures.push_back({assetwriter::d3d8NativeTextureWriter(t), {}});
    const std::vector<std::uint8_t> file = ChunkWriter().textureDictionaryChunk(1, textures).data();
    MemoryReader reader(file);
    ASSERT_TRUE(streamSeekChunk(reader.get(), chunkTextureDictionary, nullptr, nullptr));
    TextureDictionary* dictionary = texDictStreamRead(reader.get());
    ASSERT_NE(dictionary, nullptr) << describe(takeError());
    // The position must be exactly the end of the file: a texture reader that takes too few or too
    // many bytes would show here even if the textures look right.
    EXPECT_EQ(reader.position(), file.size());
    for (const D3d8NativeTexture& t : {with8888(), with565(), withDxt(1), withPal8()}) {
        SCOPED_TRACE(t.name);
        Texture* texture = texDictFindTexture(dictionary, t.name.c_str());
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(levelBytes(texture->raster, 0), t.levels[0]);
    }
    // Nothing releases the textures one by one; destroying the dictionary has to free them
    // together with their rasters, which the count of zero confirms.
    texDictDestroy(dictionary);
    EXPECT_EQ(rastersInUse(), 0u);
}

TEST_F(D3d8NativeTextures, SizeCountsPaletteAndEveryLevel)
{
    Raster* raster =
        rasterCreate(64, 64, 0, reRASTERTYPETEXTURE | reRASTERFORMATPAL8 | reRASTERFORMAT888 | reRASTERFORMATMIPMAP);
    ASSERT_NE(raster, nullptr);
    Texture* texture = textureCreate(raster);
    std::int32_t size = 0;
    ASSERT_TRUE(nativeTextureGetSize(&size, texture));
    // With one byte a pixel the seven levels from 64 x 64 to 1 x 1 sum to 5461 bytes. Adding 100
    // fixed bytes, the 1024 byte palette and a four byte count per level gives 6613.
    EXPECT_EQ(size, 100 + 1024 + (4096 + 1024 + 256 + 64 + 16 + 4 + 1) + 7 * 4);
    EXPECT_EQ(write(texture).size(), static_cast<std::size_t>(size));
    textureRelease(texture);

    // A texture without a raster still has a size, 84, although writing it fails. A successful
    // size call therefore does not promise a successful write.
    Texture* bare = textureCreate(nullptr);
    ASSERT_TRUE(nativeTextureGetSize(&size, bare));
    EXPECT_EQ(size, 84);
    MemoryWriter writer;
    EXPECT_FALSE(nativeTextureWrite(writer.get(), bare)) << "nothing to store";
    takeError();
    textureRelease(bare);
}

TEST_F(D3d8NativeTextures, LevelRowsFollowTheLockPitch)
{
    // The engine is stopped and started again around the change, so that it runs on the device
    // with padded rows from the start.
    testEngineShutdown();
    fake.padLevelPitch(12);
    ASSERT_TRUE(startOn());
    // File rows are packed and locked rows are not, so copying a level in one piece would misplace
    // everything after the first row. For DXT1 a row is a row of blocks: 16 bytes for 8 pixels,
    // with two such rows in the top level.
    for (const D3d8NativeTexture& t : {with565(), withDxt(1)}) {
        SCOPED_TRACE(t.name);
        const std::vector<std::uint8_t> bytes = structBytes(t);
        Texture* texture = read(bytes);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(levelBytes(texture->raster, 0), t.levels[0]);
        EXPECT_EQ(write(texture), bytes);
        textureRelease(texture);
    }
}

TEST_F(D3d8NativeTextures, TexturesTheDeviceCannotHoldAsStoredAreRefused)
{
    struct Case {
        const char* name;
        D3DFORMAT missing;
        D3d8NativeTexture file;
    };
    D3d8NativeTexture big = with565();
    big.width = 4096;
    // The data matches the new width, 4096 * 3 pixels of two bytes, so the size is the only reason
    // left to refuse this texture.
    big.levels = {std::vector<std::uint8_t>(4096u * 3 * 2)};
    const Case cases[] = {
        {"8888 without A8R8G8B8 (4444 would be chosen)", D3DFMT_A8R8G8B8, with8888()},
        {"DXT3 without DXT3", D3DFMT_DXT3, withDxt(3)},
        {"PAL8 without P8", D3DFMT_P8, withPal8()},
        {"wider than the device takes", D3DFMT_UNKNOWN, big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testEngineShutdown();
        // The same fake device serves every case, so the formats are put back first; otherwise one
        // removed for an earlier case would still be missing in the next.
        fake.setFormat(D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
        for (D3DFORMAT f : {D3DFMT_DXT3, D3DFMT_P8})
            fake.setFormat(D3DRTYPE_TEXTURE, f);
        // D3DFMT_UNKNOWN marks the case that removes no format.
        if (c.missing != D3DFMT_UNKNOWN)
            fake.removeFormat(D3DRTYPE_TEXTURE, c.missing);
        ASSERT_TRUE(startOn());
        // The mark is set after the start, so textures created while starting are not counted
        // against the read.
        std::size_t from = fake.log().size();
        EXPECT_EQ(read(structBytes(c.file)), nullptr);
        EXPECT_FALSE(takeError() == noError);
        EXPECT_EQ(fake.log().count("CreateTexture", from), 0u) << "refused before anything is made";
    }
}

TEST_F(D3d8NativeTextures, MalformedChunksLeaveNothingBehind)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int32_t bodyLength = -1;
    };
    // Takes the texture by value, so each case starts from a fresh one, and changes the fields
    // before they are written out.
    auto mutate = [](D3d8NativeTexture t, auto change) {
        change(t);
        return structBytes(t);
    };
    std::vector<std::uint8_t> oldVersion = structBytes(with565());
    std::uint32_t stamp = assetwriter::packStamp(0x34000, 101);
    // Replaces bytes 8 to 11 of the chunk header, lowest byte first, with a stamp of another
    // version. The rest of the chunk stays valid.
    for (int i = 0; i < 4; ++i)
        oldVersion[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(stamp >> (8 * i));
    std::vector<std::uint8_t> cut = structBytes(with565());
    // Drops five bytes from the end while the header still states the old length.
    cut.resize(cut.size() - 5);
    // The chunk is complete and its length is true, but 40 bytes are too few for the fixed fields.
    std::vector<std::uint8_t> shortHead = ChunkWriter().header(1, 40).bytes(std::vector<std::uint8_t>(40)).data();
    const Case cases[] = {
        {"another platform", mutate(with565(), [](auto& t) { t.platform = 9; })},
        {"compression code 6", mutate(withDxt(1), [](auto& t) { t.compression = 6; })},
        {"raster type 2", mutate(with565(), [](auto& t) { t.type = 2; })},
        {"zero width", mutate(with565(), [](auto& t) { t.width = 0; })},
        {"format bits outside the format byte", mutate(with565(), [](auto& t) { t.formatFlags |= 0x10000; })},
        {"format 0x800", mutate(with565(), [](auto& t) { t.formatFlags = 0x800; })},
        {"level count without the mip-map bit",
         mutate(with565(), [](auto& t) { t.levels.push_back(std::vector<std::uint8_t>(6)); })},
        {"more levels than the chain has",
         mutate(withDxt(1), [](auto& t) { t.levels.push_back(std::vector<std::uint8_t>(8)); })},
        {"no levels", mutate(with565(), [](auto& t) { t.levels.clear(); })},
        {"stored level count beyond the data", mutate(with8888(), [](auto& t) {
             // Three levels remain while the stored count says four, so the reader runs out of
             // data at the last one. The next case claims five, one more than an 8 x 4 chain can
             // have.
             t.levels.pop_back();
             t.storedLevels = 4;
         })},
        {"stored level count beyond the chain", mutate(with8888(), [](auto& t) { t.storedLevels = 5; })},
        {"level byte count too large", mutate(with565(), [](auto& t) { t.storedByteCounts = {36 + 4}; })},
        {"level byte count too small", mutate(with565(), [](auto& t) { t.storedByteCounts = {35}; })},
        {"level byte count huge", mutate(with565(), [](auto& t) { t.storedByteCounts = {0xFFFFFFF0}; })},
        {"level data short of the count",
         mutate(with8888(), [](auto& t) { t.levels[0].resize(t.levels[0].size() - 4); })},
        {"header cut short", shortHead},
        {"chunk cut short", cut},
        {"struct beyond its native chunk", structBytes(with565()), 40},
        {"version outside the range", oldVersion},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.bytes, c.bodyLength), nullptr);
        // Returning null is not enough; each refusal must also leave an error for the caller to
        // see.
        EXPECT_FALSE(takeError() == noError);
    }
    EXPECT_EQ(rastersInUse(), 0u);
}

TEST_F(D3d8NativeTextures, DictionariesWithABadTextureAreDropped)
{
    D3d8NativeTexture bad = with565();
    // Claims 1000 bytes for a level of 36. The good texture stands first in the file, so it has
    // been read by the time the bad one fails, and the checks at the end show that it is freed as
    // well.
    bad.storedByteCounts = {1000};
    std::vector<assetwriter::DictionaryTexture> textures = {{assetwriter::d3d8NativeTextureWriter(with8888()), {}},
                                                            {assetwriter::d3d8NativeTextureWriter(bad), {}}};
    const std::vector<std::uint8_t> file = ChunkWriter().textureDictionaryChunk(1, textures).data();
    MemoryReader reader(file);
    ASSERT_TRUE(streamSeekChunk(reader.get(), chunkTextureDictionary, nullptr, nullptr));
    EXPECT_EQ(texDictStreamRead(reader.get()), nullptr);
    takeError();
    EXPECT_EQ(rastersInUse(), 0u);
    EXPECT_EQ(texturesAlive(), 0u);
}

}  // namespace
