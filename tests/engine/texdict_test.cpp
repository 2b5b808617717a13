// Texture dictionaries: the dictionary chunk (type 22) with its device id,
// reference counts across dictionaries and other holders, visits and the
// default dictionary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assetwriter/chunk_writer.h"
#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine_test_helpers.h"
#include "test_native.h"
#include "texture_test_helpers.h"

using assetwriter::ChunkWriter;
using assetwriter::DictionaryTexture;
using assetwriter::Extension;

namespace {

// These ids tag the extensions in the fixtures as well as the registered plug-ins; an extension
// reaches readWord only when the two match.
constexpr std::uint32_t texturePluginId = 0x7F21;
constexpr std::uint32_t dictionaryPluginId = 0x7F20;
// Both offsets stay at -1 until attach runs. They are byte offsets from the start of the object,
// and wordAt is meaningful only once they are set.
std::int32_t textureWordOffset = -1;
std::int32_t dictionaryWordOffset = -1;

// Runs as the plug-in constructor, so an object whose file carries no extension for the word reads
// 0 rather than leftover memory.
void* zeroWord(void* object, std::int32_t offset, std::int32_t)
{
    *reinterpret_cast<std::uint32_t*>(static_cast<char*>(object) + offset) = 0;
    return object;
}

// Serves as the destructor of both words: they own nothing, so there is nothing to free, and the
// object is handed back.
void* keep(void* object, std::int32_t, std::int32_t)
{
    return object;
}

Stream* readWord(Stream* s, std::int32_t length, void* object, std::int32_t offset, std::int32_t)
{
    // A payload that is not exactly 4 bytes fails the whole read. The malformed cases with a
    // 2-byte texture word and a 1-byte dictionary word rely on this.
    if (length != 4)
        return nullptr;
    return streamReadWords(s, static_cast<char*>(object) + offset, 4);
}

// Handed to TestEngine by the fixture. Each plug-in is added before its stream callbacks, since
// the callbacks are attached to an id that is already registered; any negative result makes the
// whole attachment fail.
bool attach()
{
    textureWordOffset = textureRegisterPlugin(4, texturePluginId, zeroWord, keep, nullptr);
    dictionaryWordOffset = pluginRegistryAddPlugin(&texDictRegistry, 4, dictionaryPluginId, zeroWord, keep, nullptr);
    return textureWordOffset >= 0 && dictionaryWordOffset >= 0 &&
           textureRegisterPluginStream(texturePluginId, readWord, nullptr, nullptr) >= 0 &&
           pluginRegistryAddStreamCallbacks(&texDictRegistry, dictionaryPluginId, readWord, nullptr, nullptr) >= 0;
}

// Reads a plug-in word out of a texture or a dictionary. The caller must pair the object with the
// offset of its own kind, because both kinds go through the same untyped pointer.
std::uint32_t wordAt(const void* object, std::int32_t offset)
{
    return *reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(object) + offset);
}

// Low byte first, whatever the host's byte order: 77 becomes 4D 00 00 00.
std::vector<std::uint8_t> word(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// Colours run along a row and then down, so in a 2 by 1 texture the second colour is texel (1, 0),
// and in a 1 by 2 texture it is texel (0, 1).
TestNativeTexture native(const char* name, std::uint32_t width, std::uint32_t height, std::vector<Rgba> colours,
                         std::uint32_t filterAddressing = 0x1101, const char* mask = "")
{
    TestNativeTexture t;
    t.name = name;
    t.mask = mask;
    t.width = width;
    t.height = height;
    t.filterAddressing = filterAddressing;
    for (const Rgba& c : colours)
        t.colours.push_back(c);
    return t;
}

// The writer returned by testNativeWriter holds its own copy of the texture, so a temporary from
// native() may be passed in.
DictionaryTexture entry(const TestNativeTexture& t, std::vector<Extension> plugins = {})
{
    return DictionaryTexture{testNativeWriter(t), std::move(plugins)};
}

// Three textures as a dictionary file holds them.
std::vector<std::uint8_t> threeTextures(std::uint16_t deviceId = 1)
{
    // Only asphalt carries a texture word (11) and only the dictionary carries its own (77); sky
    // and kerb have none, so their words show the constructor's zero. Sky alone has a mask. The
    // default device id of 1 suits a device that reports 1.
    return ChunkWriter()
        .textureDictionaryChunk(deviceId,
                                {entry(native("asphalt", 2, 1, {{255, 0, 0, 255}, {0, 255, 0, 128}}, 0x3302),
                                       {Extension{texturePluginId, word(11)}}),
                                 entry(native("sky", 1, 1, {{0, 0, 255, 255}}, 0x1106, "skymask")),
                                 entry(native("kerb", 1, 2, {{1, 2, 3, 4}, {5, 6, 7, 8}}))},
                                {Extension{dictionaryPluginId, word(77)}})
        .data();
}

// Every test gets a fresh fixture and so its own engine. The default dictionary made at start is
// counted too, which is why the tests expect one dictionary in use, not zero, after cleaning up.
class Dictionaries : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        defaultDictionary = texDictGetCurrent();
        ASSERT_NE(defaultDictionary, nullptr);
        // Drops any error left from starting, so that later checks see only what the test itself
        // caused.
        takeError();
    }

    // The seek consumes the dictionary's chunk header and the reader goes on from its body. A
    // missing chunk and a failed read both give null; the caller destroys a dictionary it gets
    // back.
    static TextureDictionary* read(const std::vector<std::uint8_t>& bytes)
    {
        MemoryReader reader(bytes);
        if (!streamSeekChunk(reader.get(), chunkTextureDictionary, nullptr, nullptr))
            return nullptr;
        return texDictStreamRead(reader.get());
    }

    TestEngine engine{0x10000, attach};
    TextureDictionary* defaultDictionary = nullptr;
};

TEST_F(Dictionaries, TheDefaultDictionaryIsCurrentAfterStart)
{
    EXPECT_EQ(defaultDictionary->type, 6);
    EXPECT_EQ(defaultDictionary->parent, nullptr);
    EXPECT_EQ(dictionariesInUse(), 1u);
    EXPECT_EQ(textureGetMipmapping(), 0);
    EXPECT_EQ(textureGetAutoMipmapping(), 0);
    EXPECT_EQ(textureGetLoadCallback(), textureReadDefault);
    EXPECT_EQ(textureGetMipmapNameCallback(), textureMipmapNameDefault);
}

TEST_F(Dictionaries, AFileOfTexturesInTheDevicesLayout)
{
    std::vector<std::uint8_t> bytes = threeTextures();
    TextureDictionary* dictionary = read(bytes);
    ASSERT_NE(dictionary, nullptr);
    EXPECT_TRUE(takeError() == noError);
    EXPECT_EQ(texDictGetCurrent(), defaultDictionary) << "reading makes nothing current";
    // The names come back in reverse file order, because each texture read goes to the front of
    // the dictionary's list.
    EXPECT_EQ(textureNames(dictionary), (std::vector<std::string>{"kerb", "sky", "asphalt"}));
    EXPECT_EQ(wordAt(dictionary, dictionaryWordOffset), 77u);
    // One native read request reached the device for each texture.
    EXPECT_EQ(testDevice().rasterCount(textureStdNativeRead), 3u);

    // Lookup ignores case: the file spells the name in lower case.
    Texture* asphalt = texDictFindTexture(dictionary, "ASPHALT");
    ASSERT_NE(asphalt, nullptr);
    EXPECT_EQ(asphalt->dictionary, dictionary);
    // The single reference is the dictionary's own; finding a texture adds none.
    EXPECT_EQ(asphalt->refCount, 1);
    EXPECT_EQ(asphalt->filterAddressing, 0x3302u);
    EXPECT_EQ(wordAt(asphalt, textureWordOffset), 11u);
    EXPECT_EQ(rasterTexel(asphalt->raster, 0, 1, 0), (Rgba{0, 255, 0, 128}));
    Texture* sky = texDictFindTexture(dictionary, "sky");
    ASSERT_NE(sky, nullptr);
    EXPECT_STREQ(sky->mask, "skymask");
    // Sky has no extension in the file, so this is the value zeroWord stored.
    EXPECT_EQ(wordAt(sky, textureWordOffset), 0u);
    Texture* kerb = texDictFindTexture(dictionary, "kerb");
    ASSERT_NE(kerb, nullptr);
    EXPECT_EQ(rasterTexel(kerb->raster, 0, 0, 1), (Rgba{5, 6, 7, 8}));

    // Destroying the dictionary drops the only reference to each texture, which frees the textures
    // and their rasters; just the default dictionary remains.
    EXPECT_TRUE(texDictDestroy(dictionary));
    EXPECT_EQ(texturesInUse(), 0u);
    EXPECT_TRUE(testDevice().rasterPixels.empty());
    EXPECT_EQ(dictionariesInUse(), 1u);
}

// A file loads when its id is 0, when the device's id is 0 or not given, or when the two agree.
// Only the low byte of the device's id counts, but all 16 bits of the file's: device 0x0101 takes
// file 1, device 1 rejects file 0x0101, and device 0xFF00 counts as 0 and takes file 7.
TEST_F(Dictionaries, DeviceIdsOfTheFileAndTheDevice)
{
    struct Case {
        std::uint16_t device;
        bool answers;  // whether the device answers request 22
        std::uint16_t file;
        bool loads;
    };
    const Case cases[] = {
        {1, true, 0, true},      {1, true, 1, true},  {1, true, 2, false}, {0, true, 5, true},
        {6, true, 5, false},     {5, true, 5, true},  {0x0101, true, 1, true}, {1, true, 0x0101, false},
        {0xFF00, true, 7, true}, {1, false, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << c.device << " file " << c.file);
        testDevice().deviceId = c.device;
        if (!c.answers)
            testDevice().refused.insert(renderRequestDeviceId);
        TextureDictionary* dictionary = read(threeTextures(c.file));
        // Cleared straight after the read, so that the refusal does not carry over into the next
        // case.
        testDevice().refused.clear();
        EXPECT_EQ(dictionary != nullptr, c.loads);
        EXPECT_TRUE(takeError() == noError) << "a file for another device is no error";
        if (dictionary)
            texDictDestroy(dictionary);
        EXPECT_EQ(dictionariesInUse(), 1u);
        EXPECT_EQ(texturesInUse(), 0u);
    }
}

TEST_F(Dictionaries, MalformedFilesFailCleanly)
{
    const std::vector<std::uint8_t> whole = threeTextures();
    // Tries every proper prefix, from no bytes up to one short of the whole. Cuts that fall after
    // the first texture also show that textures already read are released again.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(read(bytes), nullptr);
        EXPECT_EQ(dictionariesInUse(), 1u);
        EXPECT_EQ(texturesInUse(), 0u);
        EXPECT_TRUE(testDevice().rasterPixels.empty());
        // Which error is recorded depends on where the cut falls, so it is only cleared here.
        takeError();
    }

    TestNativeTexture one = native("one", 1, 1, {{9, 9, 9, 9}});
    TestNativeTexture foreign = one;
    foreign.platform = 8;
    TestNativeTexture empty = one;
    // Zero width makes the pixel count 0, so the struct holds its header fields and no colours.
    empty.width = 0;
    // Gives the struct chunk alone, so the cases below can wrap it in a container whose size,
    // version or trailing bytes are wrong.
    auto nativeStruct = [&](const TestNativeTexture& t) {
        ChunkWriter w;
        testNativeWriter(t)(w);
        return w.data();
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t textures;  // read; 0 with loads false: none
        bool loads;
        ErrorRecord error;  // code 0: not checked
    };
    // Wrong struct sizes give 0x8000001A and bad versions 0x80000004. The struct must be exactly 4
    // bytes: both 2 and 8 fail. The container declared as 20 bytes cannot hold a struct whose body
    // alone is 84 bytes for one pixel. Surplus bytes after a texture's extension are skipped and
    // still load, while a dictionary lacking its own extension chunk fails even though its texture
    // was complete.
    const Case cases[] = {
        {"no textures", ChunkWriter().textureDictionaryChunk(1, {}).data(), 0, true, noError},
        {"more textures counted than held", ChunkWriter().textureDictionaryChunk(1, {entry(one)}, {}, 5).data(), 0,
         false, {}},
        {"a native texture of another platform", ChunkWriter().textureDictionaryChunk(1, {entry(foreign)}).data(), 0,
         false, {}},
        {"a native texture without pixels", ChunkWriter().textureDictionaryChunk(1, {entry(empty)}).data(), 0, false,
         {}},
        {"a native chunk of a bad version",
         ChunkWriter().begin(22).header(1, 4).u16(1).u16(1).begin(21, 0x38000).bytes(nativeStruct(one))
             .extensionChunk({}).end().extensionChunk({}).end().data(),
         0, false, {0, 0x80000004u}},
        {"a native chunk shorter than its struct",
         ChunkWriter().begin(22).header(1, 4).u16(1).u16(1).header(21, 20).bytes(nativeStruct(one))
             .extensionChunk({}).extensionChunk({}).end().data(),
         0, false, {0, 0x8000001Au}},
        {"bytes after a texture inside its chunk",
         ChunkWriter().begin(22).header(1, 4).u16(1).u16(1).begin(21).bytes(nativeStruct(one)).extensionChunk({})
             .u32(0xDEADBEEF).end().extensionChunk({}).end().data(),
         1, true, noError},
        {"a struct too short", ChunkWriter().begin(22).header(1, 2).u16(1).extensionChunk({}).end().data(), 0, false,
         {0, 0x8000001Au}},
        {"a struct longer than its two counts",
         ChunkWriter().begin(22).header(1, 8).u16(1).u16(1).u32(0).begin(21).bytes(nativeStruct(one))
             .extensionChunk({}).end().extensionChunk({}).end().data(),
         0, false, {0, 0x8000001Au}},
        {"a struct of a bad version",
         ChunkWriter().begin(22).header(1, 4, 0x34000).u16(0).u16(0).extensionChunk({}).end().data(), 0, false,
         {0, 0x80000004u}},
        {"a texture extension that does not read",
         ChunkWriter().textureDictionaryChunk(1, {entry(one, {Extension{texturePluginId, {1, 2}}})}).data(), 0, false,
         {}},
        {"a dictionary extension that does not read",
         ChunkWriter().textureDictionaryChunk(1, {entry(one)}, {Extension{dictionaryPluginId, {1}}}).data(), 0, false,
         {}},
        {"no dictionary extension",
         ChunkWriter().begin(22).header(1, 4).u16(1).u16(1).begin(21).bytes(nativeStruct(one)).extensionChunk({})
             .end().end().data(),
         0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureDictionary* dictionary = read(c.bytes);
        // Taken before the dictionary is destroyed, so the record belongs to the read alone.
        ErrorRecord error = takeError();
        EXPECT_EQ(dictionary != nullptr, c.loads);
        if (dictionary) {
            EXPECT_EQ(textureNames(dictionary).size(), c.textures);
            texDictDestroy(dictionary);
        }
        // Cases written with an empty record fix only that the read fails, not which error it
        // leaves.
        if (c.error.code != 0) {
            EXPECT_TRUE(error == c.error) << describe(error);
        }
        EXPECT_EQ(dictionariesInUse(), 1u);
        EXPECT_EQ(texturesInUse(), 0u);
        EXPECT_TRUE(testDevice().rasterPixels.empty());
    }

    // A driver that does not read native textures.
    testDevice().refusedStandard.insert(textureStdNativeRead);
    // The bytes are good, so the failure comes from the device alone, and the half-made dictionary
    // must be gone afterwards.
    EXPECT_EQ(read(threeTextures()), nullptr);
    EXPECT_EQ(dictionariesInUse(), 1u);
}

TEST_F(Dictionaries, ATextureHeldElsewhereOutlivesItsDictionary)
{
    TextureDictionary* level = read(threeTextures());
    ASSERT_NE(level, nullptr);
    Texture* asphalt = texDictFindTexture(level, "asphalt");
    Texture* sky = texDictFindTexture(level, "sky");
    // Kept apart because sky itself is freed with its dictionary and may not be read then; the
    // raster's address is only looked up among the live ones.
    Raster* skyRaster = sky->raster;

    // A holder loads it by name, a material-like holder through a texture
    // chunk: three references.
    texDictMakeCurrent(level);
    // The load searches the current dictionary first, ignoring case, and returns the same texture
    // with one more reference, making two.
    EXPECT_EQ(textureLoad("Asphalt", nullptr), asphalt);
    assetwriter::TextureFields fields;
    fields.name = "asphalt";
    std::vector<std::uint8_t> chunk = ChunkWriter().textureChunk(fields).data();
    MemoryReader reader(chunk);
    ASSERT_TRUE(streamSeekChunk(reader.get(), chunkTexture, nullptr, nullptr));
    // A texture chunk holds only a name, so reading it finds the loaded texture and takes the
    // third reference.
    EXPECT_EQ(textureStreamRead(reader.get()), asphalt);
    EXPECT_EQ(asphalt->refCount, 3);

    // The dictionary gives up one reference to each texture: asphalt goes from 3 to 2 and lives
    // on, sky and kerb go from 1 to 0 and are freed.
    EXPECT_TRUE(texDictDestroy(level));
    EXPECT_EQ(texDictGetCurrent(), nullptr) << "the current dictionary went";
    EXPECT_FALSE(rasterAlive(skyRaster)) << "the dictionary's only reference took the others";
    EXPECT_EQ(texturesInUse(), 1u);
    EXPECT_EQ(asphalt->refCount, 2);
    EXPECT_EQ(asphalt->dictionary, nullptr);
    EXPECT_EQ(asphalt->link.next, &asphalt->link) << "no link into the dead dictionary";
    EXPECT_EQ(rasterTexel(asphalt->raster, 0, 0, 0), (Rgba{255, 0, 0, 255}));

    // It belongs to no dictionary now: lookups do not find it, and it can be
    // filed again.
    texDictMakeCurrent(defaultDictionary);
    EXPECT_EQ(texDictFindTexture(defaultDictionary, "asphalt"), nullptr);
    // With no dictionary holding the name and no file behind it, the load fails and leaves error
    // 22 of the texture module.
    EXPECT_EQ(textureLoad("asphalt", nullptr), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{textureModuleId, 22}));
    // Filing takes no reference, so the count is still 2 and exactly two releases follow: the
    // first leaves 1, the second frees the texture and unlinks it from the dictionary.
    EXPECT_EQ(texDictAddTexture(defaultDictionary, asphalt), asphalt);
    EXPECT_EQ(textureNames(defaultDictionary), (std::vector<std::string>{"asphalt"}));
    EXPECT_TRUE(textureRelease(asphalt));
    EXPECT_TRUE(textureRelease(asphalt));
    EXPECT_EQ(texturesInUse(), 0u);
    EXPECT_TRUE(textureNames(defaultDictionary).empty()) << "the last release took it out";
    EXPECT_TRUE(testDevice().rasterPixels.empty());
}

TEST_F(Dictionaries, MovingTexturesBetweenDictionaries)
{
    TextureDictionary* first = read(threeTextures());
    TextureDictionary* second = texDictCreate();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Texture* sky = texDictFindTexture(first, "sky");
    // Adding to a second dictionary unlinks the texture from the first, so it is never on two
    // lists and is released only once.
    EXPECT_EQ(texDictAddTexture(second, sky), sky);
    EXPECT_EQ(sky->refCount, 1) << "moving takes no reference";
    EXPECT_EQ(sky->dictionary, second);
    EXPECT_EQ(textureNames(first), (std::vector<std::string>{"kerb", "asphalt"}));
    // Sky must survive this, being on the other list by now; kerb and asphalt go.
    EXPECT_TRUE(texDictDestroy(first));
    EXPECT_TRUE(rasterAlive(sky->raster));
    EXPECT_EQ(textureNames(second), (std::vector<std::string>{"sky"}));
    EXPECT_TRUE(texDictDestroy(second));
    EXPECT_EQ(texturesInUse(), 0u);
}

TEST_F(Dictionaries, VisitorsMayReleaseAndDestroy)
{
    TextureDictionary* dictionary = read(threeTextures());
    ASSERT_NE(dictionary, nullptr);
    // A walk stops at the first null.
    int seen = 0;
    // The visitor counts its calls through the user pointer and returns null on the second, so the
    // third texture is not visited. On other calls the returned pointer only has to be non-null.
    texDictVisitTextures(
        dictionary,
        [](Texture*, void* n) -> Texture* { return ++*static_cast<int*>(n) == 2 ? nullptr : reinterpret_cast<Texture*>(n); },
        &seen);
    EXPECT_EQ(seen, 2);
    // The visitor frees the texture it is given, so the walk must have the next link before it
    // calls the visitor. The returned pointer is then a mere sign to go on.
    EXPECT_EQ(texDictVisitTextures(
                  dictionary, [](Texture* t, void*) -> Texture* { return textureRelease(t) ? t : nullptr; }, nullptr),
              dictionary);
    EXPECT_TRUE(textureNames(dictionary).empty());
    EXPECT_EQ(texturesInUse(), 0u);

    // The game's shutdown: every dictionary destroyed from a visit.
    ASSERT_NE(read(threeTextures()), nullptr);
    Texture* loaded = textureLoad("kerb", nullptr);
    EXPECT_EQ(loaded, nullptr) << "the default dictionary is current, and has no kerb";
    takeError();
    // This takes the default dictionary along with the one just read, so the count falls to 0 and
    // nothing stays current. The walk has to survive losing the dictionary it stands on.
    EXPECT_TRUE(texDictVisitAll(
        [](TextureDictionary* d, void*) -> TextureDictionary* { return texDictDestroy(d) ? d : nullptr; }, nullptr));
    EXPECT_EQ(dictionariesInUse(), 0u);
    EXPECT_EQ(texturesInUse(), 0u);
    EXPECT_EQ(texDictGetCurrent(), nullptr);
    // Stopping the engine with no default dictionary left is fine.
    EXPECT_TRUE(renderEngineStop());
}

TEST_F(Dictionaries, StoppingTheEngineDestroysTheDefaultDictionary)
{
    Texture* texture = textureCreate(rasterCreate(1, 1, 32, reRASTERTYPETEXTURE | reRASTERFORMAT8888));
    ASSERT_NE(texture, nullptr);
    texDictAddTexture(defaultDictionary, texture);
    Texture* held = textureCreate(rasterCreate(1, 1, 32, reRASTERTYPETEXTURE | reRASTERFORMAT8888));
    texDictAddTexture(defaultDictionary, held);
    // Stands for a holder outside the dictionary. Stopping takes one reference from each texture:
    // the first drops from 1 to 0 and loses its raster, this one from 2 to 1 and keeps it.
    ++held->refCount;
    EXPECT_EQ(testDevice().rasterPixels.size(), 2u);
    EXPECT_TRUE(renderEngineStop());
    EXPECT_EQ(testDevice().rasterPixels.size(), 1u) << "only the texture held elsewhere is left";
}

}  // namespace
