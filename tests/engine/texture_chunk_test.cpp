// The texture chunk (type 6): writer and reader round trips, settings of
// textures already loaded, and malformed chunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assetwriter/chunk_writer.h"
#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "engine/core/string_chunk.h"
#include "engine/core/texture.h"
#include "engine_test_helpers.h"
#include "texture_test_helpers.h"

using assetwriter::ChunkWriter;
using assetwriter::Extension;
using assetwriter::TextureFields;

namespace {

// A plug-in with a 16-bit word, streamed when it is not zero.
constexpr std::uint32_t wordPluginId = 0x110;
// Set by attachWordPlugin; wordOf is valid only after that.
std::int32_t wordOffset = -1;
// Counts textures destroyed, since the plug-in's destructor runs once for each. The
// malformed-chunk test compares it with the number of loads.
int wordDestructions = 0;

// Returns a writable reference even for a const texture, so tests can both check the word and set
// it.
std::uint16_t& wordOf(const Texture* texture)
{
    return *reinterpret_cast<std::uint16_t*>(reinterpret_cast<char*>(const_cast<Texture*>(texture)) + wordOffset);
}

// Zero also means "not streamed" to wordSize, so an untouched texture writes no plug-in data.
void* wordConstruct(void* object, std::int32_t offset, std::int32_t)
{
    *reinterpret_cast<std::uint16_t*>(static_cast<char*>(object) + offset) = 0;
    return object;
}

void* wordDestruct(void* object, std::int32_t, std::int32_t)
{
    ++wordDestructions;
    return object;
}

Stream* wordRead(Stream* s, std::int32_t length, void* object, std::int32_t offset, std::int32_t)
{
    // Any other length fails the extension and with it the texture; the case with a 3-byte payload
    // depends on it.
    if (length != 2)
        return nullptr;
    // Read as bytes and put together low byte first, so 34 12 becomes 0x1234 on any host.
    std::uint8_t b[2];
    if (streamReadBytes(s, b, 2) != 2)
        return nullptr;
    *reinterpret_cast<std::uint16_t*>(static_cast<char*>(object) + offset) =
        static_cast<std::uint16_t>(b[0] | b[1] << 8);
    return s;
}

Stream* wordWrite(Stream* s, std::int32_t, const void* object, std::int32_t offset, std::int32_t)
{
    std::uint16_t v = *reinterpret_cast<const std::uint16_t*>(static_cast<const char*>(object) + offset);
    std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    return streamWriteBytes(s, b, 2);
}

// A size of 0 leaves the plug-in out of the extension chunk altogether, which is why a texture
// with word 0 writes the same bytes as a fixture without plug-ins.
std::int32_t wordSize(const void* object, std::int32_t offset, std::int32_t)
{
    return *reinterpret_cast<const std::uint16_t*>(static_cast<const char*>(object) + offset) ? 2 : 0;
}

// Stream callbacks go to an id already registered, so the plug-in comes first. A negative result
// from either step reports failure to TestEngine.
bool attachWordPlugin()
{
    wordOffset = textureRegisterPlugin(2, wordPluginId, wordConstruct, wordDestruct, nullptr);
    return wordOffset >= 0 && textureRegisterPluginStream(wordPluginId, wordRead, wordWrite, wordSize) >= 0;
}

std::vector<std::uint8_t> word16(std::uint16_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

// The load callback stand-in: a texture for every name not in the refused
// list, its raster made as the mip-map flags of the moment ask, which it
// records.
struct LoadCall {
    std::string name;
    std::string mask;
    // The global flags as they stood during the call. The chunk reader changes them only around
    // the load, so they cannot be observed afterwards.
    std::int32_t mipmapping;
    std::int32_t autoMipmapping;
};
// Globals, because the load callback is a plain function with no user pointer. SetUp empties both
// lists for each test.
std::vector<LoadCall> loadCalls;
std::vector<std::string> refusedNames;

Texture* loadStandIn(const char* name, const char* mask)
{
    // Recorded before the refusal check, so refused names show up too. A null mask is stored as
    // "(null)" to tell it from an empty one.
    loadCalls.push_back({name, mask ? mask : "(null)", textureGetMipmapping(), textureGetAutoMipmapping()});
    for (const std::string& refused : refusedNames)
        if (refused == name)
            return nullptr;
    std::uint32_t flags = reRASTERTYPETEXTURE | reRASTERFORMAT8888;
    if (textureGetMipmapping())
        flags |= reRASTERFORMATMIPMAP;
    // The automatic flag counts only together with mip-mapping. The fixture leaves automatic on
    // and mip-mapping off, and that combination must give a plain raster.
    if (textureGetMipmapping() && textureGetAutoMipmapping())
        flags |= reRASTERFORMATAUTOMIPMAP;
    Raster* raster = rasterCreate(2, 2, 32, flags);
    // A failed raster gives a null texture, which the caller sees as a name not found.
    Texture* texture = raster ? textureCreate(raster) : nullptr;
    if (texture) {
        textureSetName(texture, name);
        textureSetMaskName(texture, mask);
    }
    return texture;
}

// Replaces the load callback, so names resolve without the disk, and sets mip-map flags that the
// chunk reader must put back. TearDown checks them after every test, failed reads included.
class TextureChunks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        ASSERT_TRUE(textureSetLoadCallback(loadStandIn));
        loadCalls.clear();
        refusedNames.clear();
        wordDestructions = 0;
        // The game's settings: automatic mip levels on, mip-mapping off.
        textureSetAutoMipmapping(1);
        textureSetMipmapping(0);
        takeError();
    }
    void TearDown() override
    {
        EXPECT_EQ(textureGetMipmapping(), 0) << "the flags are restored";
        EXPECT_EQ(textureGetAutoMipmapping(), 1);
    }

    // Reads a texture chunk from its header on.
    static Texture* readChunk(const std::vector<std::uint8_t>& bytes, std::size_t* left = nullptr)
    {
        MemoryReader reader(bytes);
        Texture* texture = nullptr;
        if (streamSeekChunk(reader.get(), chunkTexture, nullptr, nullptr))
            texture = textureStreamRead(reader.get());
        // Bytes not consumed, counted from the end of the input; also filled in when the read
        // fails.
        if (left)
            *left = bytes.size() - reader.position();
        return texture;
    }

    TestEngine engine{0x10000, attachWordPlugin};
};

TEST_F(TextureChunks, WriterAndReaderAgree)
{
    struct Case {
        const char* what;
        TextureFields file;
        // The filter is in the low byte, the U mode in bits 8 to 11 and the V mode in bits 12 to
        // 15: filter 2, U 3, V 2 gives 0x2302.
        std::uint32_t filterAddressing;  // after reading
        std::int32_t mipmapping;  // while the texture loads
        std::int32_t autoMipmapping;
        // Differs from the file where reading settles a value, so it is kept apart from the input.
        TextureFields written;  // as textureStreamWrite gives it back
    };
    auto fields = [](std::uint8_t filter, std::uint8_t u, std::uint8_t v, bool noAuto, const char* name,
                     const char* mask, std::uint16_t word) {
        TextureFields f;
        f.filter = filter;
        f.addressU = u;
        f.addressV = v;
        f.noAutoMipmaps = noAuto;
        f.name = name;
        f.mask = mask;
        // A zero word adds no extension, matching what wordSize makes the writer do.
        if (word)
            f.plugins.push_back(Extension{wordPluginId, word16(word)});
        return f;
    };
    // A V mode of 0 takes the U mode, so 3 and 0 read as 0x3302 and are written back as 3 and 3.
    // Filters 3, 4 and 6 turn mip-mapping on during the load, while 0, 1 and 2 leave it off.
    // Filter 0 allows automatic levels in the file, but its raster is made without them, so it is
    // written back with noAutoMipmaps set.
    const Case cases[] = {
        {"defaults", fields(1, 1, 1, true, "road", "", 0), 0x1101, 0, 0, fields(1, 1, 1, true, "road", "", 0)},
        {"clamp, mirror and a plug-in word", fields(2, 3, 2, true, "sign", "signmask", 0x1234), 0x2302, 0, 0,
         fields(2, 3, 2, true, "sign", "signmask", 0x1234)},
        {"one addressing mode for both", fields(2, 3, 0, true, "fence", "", 0), 0x3302, 0, 0,
         fields(2, 3, 3, true, "fence", "", 0)},
        {"mip-mapped, levels built by the raster", fields(4, 1, 4, false, "tyre", "", 7), 0x4104, 1, 1,
         fields(4, 1, 4, false, "tyre", "", 7)},
        {"mip-mapped, levels from files", fields(6, 4, 4, true, "kerb", "", 0), 0x4406, 1, 0,
         fields(6, 4, 4, true, "kerb", "", 0)},
        {"lowest mip-mapped mode", fields(3, 1, 1, false, "a", "b", 0), 0x1103, 1, 1,
         fields(3, 1, 1, false, "a", "b", 0)},
        {"filter 0", fields(0, 1, 1, false, "x", "", 0), 0x1100, 0, 0, fields(0, 1, 1, true, "x", "", 0)},
        {"name of four characters", fields(1, 1, 1, true, "abcd", "efg", 0), 0x1101, 0, 0,
         fields(1, 1, 1, true, "abcd", "efg", 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loadCalls.clear();
        std::vector<std::uint8_t> bytes = ChunkWriter().textureChunk(c.file).data();
        // Starts at a value no case expects, so the 0 checked below must have come from readChunk.
        std::size_t left = 99;
        Texture* texture = readChunk(bytes, &left);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(left, 0u) << "the whole chunk is read";
        EXPECT_EQ(texture->filterAddressing, c.filterAddressing);
        EXPECT_EQ(texture->name, c.file.name);
        EXPECT_EQ(texture->mask, c.file.mask);
        ASSERT_EQ(loadCalls.size(), 1u);
        EXPECT_EQ(loadCalls[0].mipmapping, c.mipmapping);
        EXPECT_EQ(loadCalls[0].autoMipmapping, c.autoMipmapping);
        EXPECT_EQ(loadCalls[0].mask, c.file.mask) << "the mask buffer goes to the load";
        // Rebuilds the word from the payload, low byte first; without a plug-in the constructor's
        // 0 is expected.
        EXPECT_EQ(wordOf(texture), c.file.plugins.empty() ? 0 : (c.file.plugins[0].payload[0] |
                                                                  c.file.plugins[0].payload[1] << 8));

        MemoryWriter writer;
        ASSERT_EQ(textureStreamWrite(texture, writer.get()), texture);
        std::vector<std::uint8_t> out = writer.finish();
        // Compared byte for byte with a chunk built from the settled fields, which also fixes the
        // padding and the chunk sizes.
        EXPECT_EQ(out, ChunkWriter().textureChunk(c.written).data());
        // The reported size is that of the body; the 12 bytes taken off are the chunk's own
        // header.
        EXPECT_EQ(static_cast<std::size_t>(textureStreamSize(texture)), out.size() - 12);
        textureRelease(texture);
    }
    EXPECT_TRUE(takeError() == noError);
    EXPECT_EQ(texturesInUse(), 0u);
}

TEST_F(TextureChunks, StringChunksOfTheName)
{
    struct Case {
        const char* text;
        std::uint32_t body;
    };
    // The body is the text plus its terminator, rounded up to 4 bytes: "abc" needs 3 + 1 = 4,
    // "abcd" needs 5 and takes 8. Null is written like an empty text.
    for (const Case& c : {Case{nullptr, 4}, Case{"", 4}, Case{"abc", 4}, Case{"abcd", 8}, Case{"abcdefg", 8}}) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(streamStringChunkSize(c.text), c.body);
        MemoryWriter writer;
        ASSERT_NE(streamWriteStringChunk(c.text, writer.get()), nullptr);
        std::vector<std::uint8_t> out = writer.finish();
        EXPECT_EQ(out, ChunkWriter().stringChunk(c.text ? c.text : "").data());
    }

    // Texts longer than the buffer are cut and terminated; type 19 keeps the
    // low byte of each unit; other chunks before are passed over.
    struct ReadCase {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t capacity;
        const char* text;  // null: the read fails
        std::size_t left;  // bytes after the read
    };
    // Ten bytes are five units, "tyre" and a zero. The word after them must stay unread, which
    // shows that the reader stops at the end of the body.
    std::vector<std::uint8_t> wide = ChunkWriter().header(19, 10).bytes("t\0y\0r\0e\0\0\0", 10).u32(5).data();
    // Cutting the text does not cut the reading: with room for 5, "abcdefghij" becomes "abcd" and
    // a terminator, yet its whole 12-byte body is consumed and only the 4 bytes behind it are
    // left. In a 3-byte body of sixteen-bit units the odd last byte is consumed but gives no
    // character.
    const ReadCase cases[] = {
        {"fits", ChunkWriter().stringChunk("tyre").data(), 16, "tyre", 0},
        {"cut", ChunkWriter().stringChunk("abcdefghij").u32(5).data(), 5, "abcd", 4},
        {"no terminator in the body", ChunkWriter().header(2, 4).bytes("wxyz", 4).data(), 16, "wxyz", 0},
        {"sixteen-bit units", wide, 16, "tyre", 4},
        {"sixteen-bit units cut", wide, 3, "ty", 4},
        {"odd unit byte", ChunkWriter().header(19, 3).bytes("a\0b", 3).data(), 8, "a", 0},
        {"after another chunk", ChunkWriter().chunk(7, {1, 2, 3}).stringChunk("s").data(), 8, "s", 0},
        {"skipped chunk of a bad version",
         ChunkWriter().chunk(7, {1}, 0x34000).stringChunk("s").data(), 8, nullptr, 0},
        {"body past the end", ChunkWriter().header(2, 100).bytes("abc", 3).data(), 128, nullptr, 0},
        {"nothing", {}, 8, nullptr, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryReader reader(c.bytes);
        // Filled with a visible character, so a missing terminator would show in the comparison
        // instead of being hidden by zeroes.
        std::vector<char> buffer(c.capacity, '#');
        char* text = streamReadStringChunk(buffer.data(), c.capacity, reader.get());
        if (!c.text) {
            EXPECT_EQ(text, nullptr);
            // A failed read may leave an error and an undefined position, so the error is dropped
            // and the remaining checks are skipped.
            takeError();
            continue;
        }
        ASSERT_EQ(text, buffer.data());
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(c.bytes.size() - reader.position(), c.left);
    }
}

TEST_F(TextureChunks, StringChunksIntoNewMemory)
{
    // Without a buffer the whole text comes back in engine memory.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool read;
        std::string text;
    };
    // Bodies without a terminator need one more byte than their characters: the 8-byte body of
    // type 19 gives 4 characters and must still end in a zero. The 300-character text shows that
    // no fixed name length applies here. The last two cases declare more than the stream holds or
    // the engine can allocate.
    const Case cases[] = {
        {"eight-bit text", ChunkWriter().stringChunk("tyre").data(), true, "tyre"},
        {"no terminator in the body", ChunkWriter().header(2, 4).bytes("wxyz", 4).data(), true, "wxyz"},
        {"an 8-byte type-19 body is 4 characters", ChunkWriter().header(19, 8).bytes("w\0h\0e\0e\0", 8).data(),
         true, "whee"},
        {"longer than a name buffer", ChunkWriter().stringChunk(std::string(300, 'n')).data(), true,
         std::string(300, 'n')},
        {"body past the end", ChunkWriter().header(19, 100).bytes("a\0", 2).data(), false, ""},
        {"too long to allocate", ChunkWriter().header(2, 0x7FFFFFFF).data(), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryReader reader(c.bytes);
        // A null buffer asks for allocation, and the capacity of 0 is not taken as a limit.
        char* text = streamReadStringChunk(nullptr, 0, reader.get());
        if (!c.read) {
            EXPECT_EQ(text, nullptr);
            EXPECT_FALSE(takeError() == noError);
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), c.text);
        // The text belongs to the caller and came from engine memory, so it goes back through the
        // engine.
        engineFree(text);
    }
}

TEST_F(TextureChunks, ATextureLoadedBeforeKeepsItsSettings)
{
    Texture* road = textureLoad("road", nullptr);
    ASSERT_NE(road, nullptr);
    // This and the word below are set to values unlike the file's (filter 6, word 9), so that any
    // overwriting would show.
    road->filterAddressing = 0x3302;
    wordOf(road) = 7;
    TextureFields file;
    file.filter = 6;
    file.name = "ROAD";
    file.plugins = {Extension{wordPluginId, word16(9)}};
    // The struct chunk behind the texture is a marker: it can be found with its length of 4 only
    // if the reader left the stream at a chunk boundary.
    std::vector<std::uint8_t> bytes = ChunkWriter().textureChunk(file).structChunk({1, 2, 3, 4}).data();
    MemoryReader reader(bytes);
    ASSERT_TRUE(streamSeekChunk(reader.get(), chunkTexture, nullptr, nullptr));
    EXPECT_EQ(textureStreamRead(reader.get()), road);
    // The name matches despite its case, so the read adds a reference instead of loading again;
    // hence the two releases at the end.
    EXPECT_EQ(road->refCount, 2);
    EXPECT_EQ(road->filterAddressing, 0x3302u);
    EXPECT_EQ(wordOf(road), 7);
    std::uint32_t length;
    EXPECT_TRUE(streamSeekChunk(reader.get(), chunkStruct, &length, nullptr)) << "the extension was passed over";
    EXPECT_EQ(length, 4u);
    textureRelease(road);
    textureRelease(road);
}

TEST_F(TextureChunks, ATextureNotFoundPassesOverItsExtensions)
{
    refusedNames = {"gone"};
    TextureFields file;
    file.name = "gone";
    file.filter = 5;
    file.plugins = {Extension{wordPluginId, word16(3)}};
    std::vector<std::uint8_t> bytes = ChunkWriter().textureChunk(file).structChunk({1, 2, 3, 4}).data();
    MemoryReader reader(bytes);
    ASSERT_TRUE(streamSeekChunk(reader.get(), chunkTexture, nullptr, nullptr));
    EXPECT_EQ(textureStreamRead(reader.get()), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{textureModuleId, 22}));
    // Even without a texture to receive it, the extension must be consumed, or the marker behind
    // it would not be found.
    EXPECT_TRUE(streamSeekChunk(reader.get(), chunkStruct, nullptr, nullptr));
    ASSERT_EQ(loadCalls.size(), 1u);
    // Filter 5 turns mip-mapping on for the load although the load then fails; TearDown checks
    // that it was turned off again.
    EXPECT_EQ(loadCalls[0].mipmapping, 1);
    EXPECT_EQ(texturesInUse(), 0u);
}

TEST_F(TextureChunks, MalformedChunksFailCleanly)
{
    TextureFields good;
    good.name = "tyre";
    good.mask = "tyremask";
    good.filter = 4;
    good.plugins = {Extension{wordPluginId, word16(5)}};
    const std::vector<std::uint8_t> whole = ChunkWriter().textureChunk(good).data();

    // Every cut of a good chunk fails and leaves nothing.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(readChunk(bytes), nullptr);
        EXPECT_EQ(texturesInUse(), 0u);
        // Checked at each cut, because TearDown would see only the state after the last one and a
        // later read could hide an earlier slip.
        EXPECT_EQ(textureGetMipmapping(), 0);
        EXPECT_EQ(textureGetAutoMipmapping(), 1);
        takeError();
    }

    // The struct's word, low byte first: 0x1101 becomes 01 11 00 00.
    auto body = [](std::uint32_t word) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                         static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
    };
    std::string longName(300, 'n');
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* name;  // null: no texture
        ErrorRecord error;
    };
    // Versions 0x34FFF and 0x37003 lie just outside what is accepted. The struct must be 4 bytes,
    // so 2 and 8 both fail. A name has a 128-byte field including its terminator: 127 characters
    // fit and 128 do not. The 127-character name still loads, but is cut when it becomes the
    // texture's name, which leaves error 0x8000001E on a successful read. The bad plug-in body
    // fails only after the texture was made, so that texture has to be destroyed again.
    const Case cases[] = {
        {"struct of a version too old",
         ChunkWriter().begin(6).chunk(1, body(0x1101), 0x34FFF).stringChunk("a").stringChunk("").extensionChunk({})
             .end().data(),
         nullptr, {0, 0x80000004u}},
        {"struct of a version too new",
         ChunkWriter().begin(6).chunk(1, body(0x1101), 0x37003).stringChunk("a").stringChunk("").extensionChunk({})
             .end().data(),
         nullptr, {0, 0x80000004u}},
        {"struct too short",
         ChunkWriter().begin(6).chunk(1, {1, 1}).stringChunk("a").stringChunk("").extensionChunk({}).end().data(),
         nullptr, {0, 0x8000001Au}},
        {"struct longer than its word",
         ChunkWriter().begin(6).chunk(1, {1, 0x11, 0, 0, 9, 9, 9, 9}).stringChunk("long").stringChunk("")
             .extensionChunk({}).end().data(),
         nullptr, {0, 0x8000001Au}},
        {"name longer than its 128-byte field",
         ChunkWriter().textureChunk(TextureFields{1, 1, 1, false, longName, "", {}}).data(), nullptr,
         {0, 0x8000001Eu}},
        {"name of 128 characters",
         ChunkWriter().textureChunk(TextureFields{1, 1, 1, false, std::string(128, 'n'), "", {}}).data(), nullptr,
         {0, 0x8000001Eu}},
        {"mask longer than its 128-byte field",
         ChunkWriter().textureChunk(TextureFields{1, 1, 1, false, "a", std::string(200, 'm'), {}}).data(), nullptr,
         {0, 0x8000001Eu}},
        {"name of 127 characters: kept whole in the chunk, cut to a texture name",
         ChunkWriter().textureChunk(TextureFields{1, 1, 1, false, std::string(127, 'n'), "", {}}).data(),
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", {0, 0x8000001Eu}},
        {"name in sixteen-bit units",
         ChunkWriter().begin(6).chunk(1, body(0x1101)).header(19, 8).bytes("k\0e\0y\0\0\0", 8).stringChunk("")
             .extensionChunk({}).end().data(),
         "key", noError},
        {"name chunk of a bad version",
         ChunkWriter().begin(6).chunk(1, body(0x1101)).header(2, 4, 0x30000).bytes("abc", 4).stringChunk("")
             .extensionChunk({}).end().data(),
         nullptr, {0, 0x80000004u}},
        {"name chunk longer than the file",
         ChunkWriter().begin(6).chunk(1, body(0x1101)).header(2, 0xFFFFFFF0u).bytes("abc", 4).end().data(),
         nullptr, {}},
        {"no mask chunk", ChunkWriter().begin(6).chunk(1, body(0x1101)).stringChunk("a").end().data(), nullptr, {}},
        {"extension with a bad plug-in body",
         ChunkWriter().textureChunk(TextureFields{1, 1, 1, false, "bad", "", {Extension{wordPluginId, {1, 2, 3}}}})
             .data(),
         nullptr, {}},
        {"extension longer than the file",
         ChunkWriter().begin(6).chunk(1, body(0x1101)).stringChunk("a").stringChunk("").header(3, 500).end().data(),
         nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Texture* texture = readChunk(c.bytes);
        // Taken before the release below, so the record comes from the read alone.
        ErrorRecord error = takeError();
        if (c.name) {
            ASSERT_NE(texture, nullptr);
            EXPECT_STREQ(texture->name, c.name);
            textureRelease(texture);
        } else {
            EXPECT_EQ(texture, nullptr);
        }
        // An empty record in a case means that only the outcome is fixed, not the error.
        if (c.error.code != 0) {
            EXPECT_TRUE(error == c.error) << describe(error);
        }
        EXPECT_EQ(texturesInUse(), 0u);
        EXPECT_EQ(textureGetMipmapping(), 0);
        EXPECT_EQ(textureGetAutoMipmapping(), 1);
    }
    // No name is refused in this test, so each recorded load made one texture. Neither count is
    // reset after SetUp, so the comparison covers all the cuts and cases together.
    EXPECT_EQ(wordDestructions, static_cast<int>(loadCalls.size())) << "every texture made was destroyed";
}

}  // namespace
