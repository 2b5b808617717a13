#include "engine/core/texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/imageio/bmp_reader.h"
#include "engine/imageio/png_reader.h"
#include "engine_test_helpers.h"
#include "support/temp_dir.h"
#include "test_files.h"
#include "texture_test_helpers.h"

namespace {

constexpr Rgba red{255, 0, 0, 255};
constexpr Rgba green{0, 255, 0, 255};
constexpr Rgba blue{0, 0, 255, 255};
constexpr Rgba grey{128, 128, 128, 255};

// A texture on a 1 x 1 raster, as a load hook would make one.
Texture* standInTexture(const char* name)
{
    // The texels are never written, so tests that use this texture compare its name, pointer and
    // reference count, not its colours.
    Raster* raster = rasterCreate(1, 1, 32, reRASTERTYPETEXTURE | reRASTERFORMAT8888);
    Texture* texture = raster ? textureCreate(raster) : nullptr;
    if (texture)
        textureSetName(texture, name);
    return texture;
}

// The game's chain: a DDS hook tried first, then the callback it replaced.
std::set<std::string> hookNames;
std::vector<std::string> hookCalls;
// Has to be filled before ddsHook is installed; while it is null, a name outside hookNames gives
// no texture.
TextureLoadCallback keptCallback = nullptr;

// The call is recorded before the name is looked up, so hookCalls counts the requests passed on as
// well as those answered here.
Texture* ddsHook(const char* name, const char* mask)
{
    hookCalls.push_back(name);
    if (hookNames.count(name))
        return standInTexture(name);
    return keptCallback ? keptCallback(name, mask) : nullptr;
}

// The game's mip-level names: the level number before the name.
bool levelNumberFirst(char* name, char*, std::uint8_t level, std::uint32_t)
{
    if (level != 0) {
        // The number goes in front, so the text is put together in a second buffer; printing into
        // name itself would overwrite its own source. Level 1 of "brick" becomes "1brick", and
        // level 0 keeps the plain name.
        char renamed[textureNameBufferSize];
        std::snprintf(renamed, sizeof renamed, "%d%s", level, name);
        // Copies the whole buffer, not just the text, so name must point to at least
        // textureNameBufferSize characters.
        std::memcpy(name, renamed, sizeof renamed);
    }
    return true;
}

// Each test gets its own engine, file system and directory. Members are destroyed in reverse
// order, so the engine goes last, and TearDown runs before any of them, while the engine can still
// count its images.
class TextureFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // started engine.
        ASSERT_TRUE(engine.started());
        ASSERT_TRUE(files.installed());
        // As the game registers them: a search tries PNG before BMP.
        ASSERT_TRUE(imageRegisterFormat("bmp", imageReadBmp, nullptr));
        // Registered last and yet tried first: a search goes from the newest format to the oldest.
        ASSERT_TRUE(imageRegisterFormat("png", imageReadPng, nullptr));
        // The trailing slash is needed because file names are joined directly to this string.
        // path() builds the same form, so the recorded queries can be compared with it.
        ASSERT_TRUE(imageSetPath((dir.path() + "/").c_str()));
        // These are globals and outlive the fixture, so whatever an earlier test left in them is
        // cleared here.
        hookNames.clear();
        hookCalls.clear();
        keptCallback = nullptr;
        // Drops any error left by the set-up, so that the first takeError in a test reports that
        // test's own.
        takeError();
    }
    void TearDown() override { EXPECT_EQ(imagesInUse(), 0u) << "every image went back"; }

    // An ASSERT leaves only the function it stands in. If a picture cannot be written the test is
    // marked as failed, but its body carries on after the call.
    void write(const std::string& name, const fixtures::Bytes& bytes)
    {
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(fixtures::writeFile(dir.file(name), bytes));
    }
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }

    TestEngine engine;
    TestFileSystem files;
    TempDir dir;
};

// ---------------------------------------------------------------------------
// Records and names

TEST_F(TextureFiles, NewTexturesAndTheirNames)
{
    Raster* raster = rasterCreate(2, 2, 32, reRASTERTYPETEXTURE | reRASTERFORMAT888);
    Texture* texture = textureCreate(raster);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->raster, raster);
    EXPECT_EQ(texture->dictionary, nullptr);
    EXPECT_EQ(texture->refCount, 1);
    // One word packs three settings, each 1 here: the filter mode in the low byte and the two
    // addressing modes in the nibbles above it.
    EXPECT_EQ(texture->filterAddressing, 0x1101u);
    EXPECT_EQ(textureGetFilterMode(texture), 1u);
    EXPECT_EQ(textureGetAddressingU(texture), 1u);
    EXPECT_EQ(textureGetAddressingV(texture), 1u);
    EXPECT_STREQ(texture->name, "");
    EXPECT_STREQ(texture->mask, "");

    // A name has room for 31 characters and a terminator. Length 31 is kept whole without an
    // error; 32 loses one character and 40 loses nine. The call still returns the texture when it
    // cuts, so the error is the only sign of it.
    struct Case {
        std::size_t length;
        std::size_t kept;
        bool error;
    };
    for (const Case& c : {Case{0, 0, false}, Case{31, 31, false}, Case{32, 31, true}, Case{40, 31, true}}) {
        SCOPED_TRACE(c.length);
        std::string name(c.length, 'n');
        std::string mask(c.length, 'm');
        EXPECT_EQ(textureSetName(texture, name.c_str()), texture);
        EXPECT_EQ(std::string(texture->name), name.substr(0, c.kept));
        EXPECT_TRUE(takeError() == (c.error ? ErrorRecord{0, 0x8000001Eu} : noError));
        EXPECT_EQ(textureSetMaskName(texture, mask.c_str()), texture);
        EXPECT_EQ(std::string(texture->mask), mask.substr(0, c.kept));
        // Takes away the error a long mask name leaves; the next round would otherwise read it as
        // the result of its own textureSetName.
        takeError();
    }

    // The last reference takes the raster with it.
    ++texture->refCount;
    // The count is 2 at this point, so this release only lowers it to 1. The next one reaches 0
    // and frees the texture and its raster.
    EXPECT_TRUE(textureRelease(texture));
    EXPECT_TRUE(rasterAlive(raster));
    EXPECT_TRUE(textureRelease(texture));
    EXPECT_FALSE(rasterAlive(raster));
    EXPECT_EQ(texturesInUse(), 0u);
}

TEST_F(TextureFiles, NamesMatchWithoutRegardToCaseOfAsciiLetters)
{
    TextureDictionary* dictionary = texDictCreate();
    ASSERT_NE(dictionary, nullptr);
    for (const char* name : {"ROAD", "sky_1", "\xC9t\xC9", "[a]"})
        texDictAddTexture(dictionary, standInTexture(name));
    struct Case {
        const char* asked;
        const char* found;  // null: none
    };
    // Only A to Z are folded. \xC9 and \xE9 differ by 0x20, just as 'T' and 't' do, and so do '['
    // and '{', but neither pair may match. A lookup that simply ignored that bit would wrongly
    // find "[a]" for "{A}". Part of a name, a longer name and the empty name find nothing.
    const Case cases[] = {
        {"Road", "ROAD"},     {"road", "ROAD"}, {"ROAD", "ROAD"},         {"roa", nullptr},
        {"roads", nullptr},   {"SKY_1", "sky_1"}, {"\xE9T\xE9", nullptr}, {"\xC9T\xC9", "\xC9t\xC9"},
        {"{A}", nullptr},     {"[A]", "[a]"},   {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        Texture* found = texDictFindTexture(dictionary, c.asked);
        if (c.found) {
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(found->name, c.found);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
    // The textures are not released one by one: destroying the dictionary has to free all four
    // that it lists.
    EXPECT_TRUE(texDictDestroy(dictionary));
    EXPECT_EQ(texturesInUse(), 0u);
}

// ---------------------------------------------------------------------------
// textureLoad

TEST_F(TextureFiles, LoadTriesTheDictionaryThenTheHookThenPngBeforeBmp)
{
    // Both formats exist for "car", red as PNG and blue as BMP, so the colour shows which one won.
    // "special" exists as a file too, although the hook should answer for it and no file should be
    // asked for.
    write("car.png", solidPng(2, 2, red));
    write("car.bmp", solidBmp(2, 2, 0x0000FF));
    write("only.bmp", solidBmp(2, 2, 0x00FF00));
    write("special.png", solidPng(1, 1, grey));
    // Taken before the hook is installed, so that names the hook does not know still reach the
    // default reader.
    keptCallback = textureGetLoadCallback();
    EXPECT_EQ(keptCallback, textureReadDefault);
    ASSERT_TRUE(textureSetLoadCallback(ddsHook));
    hookNames = {"special"};

    struct Case {
        const char* name;
        const char* source;  // "hook", "file", "dictionary" or null for none
        Rgba colour;
        std::vector<std::string> asked;  // existence queries
    };
    // The order of the cases matters: "CAR" comes from the dictionary only because "car" was
    // loaded before it. A file that is found is asked for twice under the same path. For "car.bmp"
    // the four added endings all fail, and the name is then tried as it stands, which gives the
    // blue picture.
    const std::vector<Case> cases = {
        {"special", "hook", {}, {}},
        {"car", "file", red, {path("car.png"), path("car.png")}},
        {"only", "file", green, {path("only.png"), path("only.PNG"), path("only.bmp"), path("only.bmp")}},
        {"CAR", "dictionary", red, {}},
        {"car.bmp", "file", blue,
         {path("car.bmp.png"), path("car.bmp.PNG"), path("car.bmp.bmp"), path("car.bmp.BMP"), path("car.bmp")}},
        {"missing", nullptr, {}, {path("missing.png"), path("missing.PNG"), path("missing.bmp"), path("missing.BMP")}},
    };
    std::vector<Texture*> loaded;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records are emptied for each case, so they hold the queries and calls of this one
        // load.
        testFiles().asked.clear();
        hookCalls.clear();
        Texture* texture = textureLoad(c.name, nullptr);
        EXPECT_EQ(testFiles().asked, c.asked);
        if (!c.source) {
            EXPECT_EQ(texture, nullptr);
            EXPECT_TRUE(takeError() == (ErrorRecord{textureModuleId, 22}));
            continue;
        }
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(takeError() == noError);
        // A texture found in the dictionary ends the load before the callback is reached; in the
        // other successful cases the callback is called exactly once.
        EXPECT_EQ(hookCalls.size(), std::string(c.source) == "dictionary" ? 0u : 1u);
        EXPECT_EQ(texture->dictionary, texDictGetCurrent()) << "filed in the current dictionary";
        // A texture from the hook has a raster nobody filled, so there is no colour to compare.
        if (std::string(c.source) != "hook") {
            EXPECT_EQ(rasterTexel(texture->raster, 0, 1, 1), c.colour);
        }
        if (std::string(c.source) == "dictionary") {
            // The index 1 is the "car" case, the second texture pushed. The same pointer comes
            // back with one more reference, and it keeps the spelling it was first loaded under.
            EXPECT_EQ(texture, loaded[1]);
            EXPECT_EQ(texture->refCount, 2);
            EXPECT_STREQ(texture->name, "car");
        } else {
            EXPECT_EQ(texture->refCount, 1);
            EXPECT_STREQ(texture->name, c.name);
        }
        loaded.push_back(texture);
    }
    // New textures go to the head of the list, so the names come out in reverse order of loading.
    // "CAR" added no entry.
    EXPECT_EQ(textureNames(texDictGetCurrent()), (std::vector<std::string>{"car.bmp", "only", "car", "special"}));
    // "car" is in this list twice, once for each reference the two loads took, so both are given
    // back.
    for (Texture* t : loaded)
        textureRelease(t);
    EXPECT_EQ(texturesInUse(), 0u);
}

// Load callback stand-in: a texture for every name, recording each call.
std::vector<std::string> loadCalls;
// Makes a new texture for each request, so two loads of one name give different pointers unless a
// dictionary supplied the second.
Texture* loadAnything(const char* name, const char*)
{
    loadCalls.push_back(name);
    return standInTexture(name);
}

TEST_F(TextureFiles, LookupOrderAcrossDictionaries)
{
    ASSERT_TRUE(textureSetLoadCallback(loadAnything));
    loadCalls.clear();
    TextureDictionary* older = texDictCreate();
    TextureDictionary* newer = texDictCreate();
    Texture* olderSky = texDictAddTexture(older, standInTexture("sky"));
    Texture* olderRoad = texDictAddTexture(older, standInTexture("road"));
    // Spelled differently from the "sky" in the older dictionary, so that the search with no
    // current dictionary can show that age decides and not an exact match of case.
    Texture* newerSky = texDictAddTexture(newer, standInTexture("SKY"));

    std::vector<Texture*> held;
    // Each successful load takes a reference, so each result is kept, repeats included, and
    // released once at the end.
    auto load = [&](const char* name) {
        Texture* t = textureLoad(name, "anymask");
        if (t)
            held.push_back(t);
        return t;
    };

    // With a current dictionary only that one is searched; the mask plays
    // no part.
    texDictMakeCurrent(older);
    EXPECT_EQ(load("Road"), olderRoad);
    EXPECT_EQ(olderRoad->refCount, 2);
    EXPECT_EQ(load("sky"), olderSky);
    texDictMakeCurrent(newer);
    Texture* road = load("road");
    EXPECT_NE(road, olderRoad) << "a texture of another dictionary is read again";
    EXPECT_EQ(road->dictionary, newer);
    // The two loads from the older dictionary were served without the callback; only the road
    // missing from the newer one reached it.
    EXPECT_EQ(loadCalls, (std::vector<std::string>{"road"}));

    // With none current every dictionary is searched, newest first.
    texDictMakeCurrent(nullptr);
    EXPECT_EQ(load("sky"), newerSky);
    EXPECT_EQ(load("ROAD"), road);
    Texture* fresh = load("fresh");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->dictionary, nullptr) << "no dictionary is current to file it in";
    Texture* again = load("fresh");
    EXPECT_NE(again, fresh) << "so later loads do not find it";
    EXPECT_EQ(loadCalls, (std::vector<std::string>{"road", "fresh", "fresh"}));

    // The references taken by the loads go first. What is left belongs to the dictionaries, apart
    // from the two "fresh" textures, which are in none and end here.
    for (Texture* t : held)
        textureRelease(t);
    texDictDestroy(older);
    texDictDestroy(newer);
    EXPECT_EQ(texturesInUse(), 0u);
}

TEST_F(TextureFiles, AMaskPictureGivesTheAlpha)
{
    write("glass.png", solidPng(2, 2, red));
    fixtures::BmpSpec mask;
    mask.width = 2;
    mask.height = 2;
    mask.bits = 24;
    // The third mask pixel is not grey. It still gives alpha 255, which an average of its channels
    // (32 + 255 + 16) / 3 = 101 would not.
    mask.pixels = fixtures::bmpRows(24, 2, 2, {0x000000, 0x808080, 0x20FF10, 0xFFFFFF});
    write("glassmask.bmp", fixtures::bmpFile(mask));
    Texture* texture = textureLoad("glass", "glassmask");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->name, "glass");
    EXPECT_STREQ(texture->mask, "glassmask");
    // The low nibble of the format is the pixel layout: 5 has an alpha channel, while 6, chosen
    // for opaque pictures, has none.
    EXPECT_EQ(texture->raster->format & 0x0F, 5) << "translucent pixels choose 8888";
    EXPECT_EQ(rasterTexel(texture->raster, 0, 0, 0), (Rgba{255, 0, 0, 0}));
    EXPECT_EQ(rasterTexel(texture->raster, 0, 1, 0), (Rgba{255, 0, 0, 128}));
    EXPECT_EQ(rasterTexel(texture->raster, 0, 0, 1), (Rgba{255, 0, 0, 255}));
    textureRelease(texture);
}

// ---------------------------------------------------------------------------
// Mip levels

TEST(TextureMipNames, TheDefaultCallbackAppendsTheLevel)
{
    struct Case {
        std::string name;
        std::string mask;
        int level;
        std::string newName;
        std::string newMask;
    };
    // The suffix is "m" and one hexadecimal digit, so level 10 gives "ma" and 15 gives "mf". Level
    // 16 needs two digits and leaves both names alone, as does level 0. The buffers hold 255
    // characters and a terminator: 253 + 2 just fits, 254 + 2 does not, and a name without room
    // stays unchanged. An empty mask gets no suffix.
    const Case cases[] = {
        {"wall", "", 0, "wall", ""},
        {"wall", "", 1, "wallm1", ""},
        {"wall", "wallmask", 1, "wallm1", "wallmaskm1"},
        {"wall", "", 10, "wallma", ""},
        {"wall", "w", 15, "wallmf", "wmf"},
        {"wall", "w", 16, "wall", "w"},
        {std::string(253, 'x'), "", 2, std::string(253, 'x') + "m2", ""},
        {std::string(254, 'x'), "", 2, std::string(254, 'x'), ""},
        {std::string(255, 'x'), std::string(255, 'y'), 3, std::string(255, 'x'), std::string(255, 'y')},
    };
    for (const Case& c : cases) {
        // Shows the length in place of the name, since some names here are over 250 characters
        // long.
        SCOPED_TRACE(testing::Message() << c.name.size() << " " << c.mask << " " << c.level);
        char name[textureNameBufferSize];
        char mask[textureNameBufferSize];
        std::strcpy(name, c.name.c_str());
        std::strcpy(mask, c.mask.c_str());
        // The callback returns true even where it leaves the names unchanged, so its result does
        // not tell whether a suffix was added.
        EXPECT_TRUE(textureMipmapNameDefault(name, mask, static_cast<std::uint8_t>(c.level), 4));
        EXPECT_EQ(std::string(name), c.newName);
        EXPECT_EQ(std::string(mask), c.newMask);
    }
}

TEST_F(TextureFiles, LevelFilesAreNamedByTheMipNameCallback)
{
    struct Case {
        const char* base;
        TextureMipmapNameCallback callback;
        std::vector<std::string> levelFiles;
    };
    const Case cases[] = {
        {"wall", textureMipmapNameDefault, {"wall.png", "wallm1.png", "wallm2.png"}},
        {"brick", levelNumberFirst, {"brick.png", "1brick.png", "2brick.png"}},
    };
    const Rgba colours[] = {red, green, blue};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        // The sizes halve from 4 to 2 to 1, the full chain for a 4 x 4 picture, and each level has
        // a colour of its own.
        for (int level = 0; level < 3; ++level)
            write(c.levelFiles[static_cast<std::size_t>(level)], solidPng(4u >> level, 4u >> level, colours[level]));
        ASSERT_TRUE(textureSetMipNameCallback(c.callback));
        textureSetMipmapping(1);
        // With automatic levels on, the lower levels would be computed from level 0 and the
        // callback's file names would not be put to the test.
        textureSetAutoMipmapping(0);
        testFiles().asked.clear();
        Texture* texture = textureLoad(c.base, nullptr);
        textureSetMipmapping(0);
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(takeError() == noError);
        Raster* raster = texture->raster;
        // The raster keeps its format flags shifted down by 8 bits. Comparing the whole upper
        // nibble also shows that the automatic and palette bits are clear.
        EXPECT_EQ(raster->format & 0xF0, reRASTERFORMATMIPMAP >> 8);
        ASSERT_EQ(rasterGetNumLevels(raster), 3);
        for (int level = 0; level < 3; ++level)
            EXPECT_EQ(rasterTexel(raster, level, 0, 0), colours[level]) << "level " << level;
        EXPECT_EQ(mipGenerations(), 0u);
        for (const std::string& file : c.levelFiles)
            EXPECT_NE(std::find(testFiles().asked.begin(), testFiles().asked.end(), path(file)),
                      testFiles().asked.end())
                << file;
        textureRelease(texture);
    }
}

// The mip name callback renames the mask along with the picture, so level 1 is read from "fencem1"
// and "fencemaskm1". The two masks differ, 0x80 and 0x40, so that alpha 128 and 64 show each level
// took its own.
TEST_F(TextureFiles, LevelMasksFollowTheirLevels)
{
    write("fence.png", solidPng(2, 2, red));
    write("fencem1.png", solidPng(1, 1, green));
    write("fencemask.bmp", solidBmp(2, 2, 0x808080));
    write("fencemaskm1.bmp", solidBmp(1, 1, 0x404040));
    textureSetMipmapping(1);
    Texture* texture = textureLoad("fence", "fencemask");
    textureSetMipmapping(0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(rasterTexel(texture->raster, 0, 0, 0), (Rgba{255, 0, 0, 128}));
    EXPECT_EQ(rasterTexel(texture->raster, 1, 0, 0), (Rgba{0, 255, 0, 64}));
    textureRelease(texture);
}

TEST_F(TextureFiles, AMissingLevelFileFailsTheLoadAndLeavesNothing)
{
    // A 4 x 4 picture needs levels of 4, 2 and 1 texels, and the last file, wallm2.png, is not
    // written. The load therefore fails after it has already read two good levels.
    write("wall.png", solidPng(4, 4, red));
    write("wallm1.png", solidPng(2, 2, green));
    // Counted before the load, because the check is that a failed load leaves these numbers as
    // they were.
    std::size_t rasters = testDevice().rasterPixels.size();
    std::size_t textures = texturesInUse();
    textureSetMipmapping(1);
    EXPECT_EQ(textureLoad("wall", nullptr), nullptr);
    textureSetMipmapping(0);
    EXPECT_TRUE(takeError() == (ErrorRecord{textureModuleId, 22}));
    EXPECT_EQ(testDevice().rasterPixels.size(), rasters);
    EXPECT_EQ(texturesInUse(), textures);
}

TEST_F(TextureFiles, AutomaticMipLevelsAreBuiltFromLevelZero)
{
    write("tile.png", pixelsPng(2, 2, {{200, 0, 0, 255}, {0, 100, 0, 255}, {0, 0, 40, 255}, {20, 20, 20, 255}}));
    // This option switches automatic mip levels on; the getter on the next line confirms it.
    textureModuleSetOption(1);
    EXPECT_EQ(textureGetAutoMipmapping(), 1);
    textureSetMipmapping(1);
    Texture* texture = textureLoad("tile", nullptr);
    textureSetMipmapping(0);
    ASSERT_NE(texture, nullptr);
    Raster* raster = texture->raster;
    EXPECT_EQ(raster->format & 0xF0, (reRASTERFORMATMIPMAP | reRASTERFORMATAUTOMIPMAP) >> 8)
        << "the automatic bit is back after the levels were built";
    EXPECT_EQ(mipGenerations(), 1u);
    ASSERT_EQ(rasterGetNumLevels(raster), 2);
    EXPECT_EQ(rasterTexel(raster, 0, 1, 0), (Rgba{0, 100, 0, 255}));
    // The 2 x 2 box average, with the last row and column weighted 65535/65536.
    Rgba average = rasterTexel(raster, 1, 0, 0);
    // Red adds up to 200 + 0 + 0 + 20 = 220, a quarter of which is 55; green gives 120 / 4 = 30
    // and blue 60 / 4 = 15. The tolerance of 1 covers the slightly smaller weight of the last row
    // and column.
    EXPECT_NEAR(average[0], 55, 1);
    EXPECT_NEAR(average[1], 30, 1);
    EXPECT_NEAR(average[2], 15, 1);
    EXPECT_EQ(average[3], 255);
    textureRelease(texture);
}

TEST_F(TextureFiles, ADeviceWithoutMipLevelsGetsOneGammaCorrectedLevel)
{
    write("wall.png", solidPng(4, 4, red));
    write("wallm1.png", solidPng(2, 2, green));
    // Mipmapping is still requested below, so the single level comes from what the device can do
    // and not from the texture settings.
    testDevice().mipmaps = false;
    textureSetMipmapping(1);
    testFiles().asked.clear();
    Texture* texture = textureLoad("wall", nullptr);
    textureSetMipmapping(0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->raster->format & 0xF0, 0);
    EXPECT_EQ(rasterGetNumLevels(texture->raster), 1);
    EXPECT_TRUE(texture->raster->privateFlags & rasterPrivateGammaCorrected);
    // The level file exists, so its absence from the queries shows that no search was made for it.
    EXPECT_EQ(std::find(testFiles().asked.begin(), testFiles().asked.end(), path("wallm1.png")),
              testFiles().asked.end());
    textureRelease(texture);
}

// ---------------------------------------------------------------------------
// Formats the device chooses

TEST_F(TextureFiles, PalettisedPicturesKeepTheirPaletteOnPalettisedRasters)
{
    testDevice().palettedTextures = true;
    // The indices run row by row: entry 0 and entry 1 in the top row, then 1 and 0. The third
    // entry is in the palette but no pixel uses it.
    write("flag.png", palettePng(2, 2, {{10, 20, 30}, {200, 100, 50}, {0, 0, 0}}, {0, 1, 1, 0}));
    Texture* texture = textureLoad("flag", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->raster->format, (reRASTERFORMATPAL8 | reRASTERFORMAT888) >> 8);
    EXPECT_EQ(rasterTexel(texture->raster, 0, 0, 0), (Rgba{10, 20, 30, 255}));
    EXPECT_EQ(rasterTexel(texture->raster, 0, 1, 0), (Rgba{200, 100, 50, 255}));
    EXPECT_EQ(rasterTexel(texture->raster, 0, 0, 1), (Rgba{200, 100, 50, 255}));
    textureRelease(texture);

    // A picture resampled to the device's size is quantised back to a palette.
    testDevice().powerOfTwoTextures = true;
    // All nine pixels use entry 1, so shrinking 3 x 3 to 2 x 2 mixes equal colours and the result
    // can be compared exactly. The texels are read through the palette, so it does not matter
    // which entry the colour ends up in.
    write("odd.png", palettePng(3, 3, {{0, 0, 0}, {40, 80, 120}}, std::vector<std::uint16_t>(9, 1)));
    texture = textureLoad("odd", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->raster->width, 2);
    EXPECT_EQ(texture->raster->format & 0x20, 0x20);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rasterTexel(texture->raster, 0, i % 2, i / 2), (Rgba{40, 80, 120, 255}));
    textureRelease(texture);
}

TEST_F(TextureFiles, PalettisedMipLevelsShareOnePalette)
{
    testDevice().palettedTextures = true;
    write("sign.png", palettePng(4, 4, {{255, 0, 0}, {9, 9, 9}}, std::vector<std::uint16_t>(16, 0)));
    write("signm1.png", solidPng(2, 2, green));
    // Index 1 means blue in this file but {9, 9, 9} in the palette of level 0, and level 1 has no
    // palette at all. The raster has a single palette, so blue appears in level 2 only if the
    // indices are rewritten for the shared one.
    write("signm2.png", palettePng(1, 1, {{7, 7, 7}, {0, 0, 255}}, {1}));
    textureSetMipmapping(1);
    Texture* texture = textureLoad("sign", nullptr);
    textureSetMipmapping(0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->raster->format & 0x20, 0x20);
    EXPECT_EQ(rasterTexel(texture->raster, 0, 3, 3), red);
    EXPECT_EQ(rasterTexel(texture->raster, 1, 1, 1), green);
    EXPECT_EQ(rasterTexel(texture->raster, 2, 0, 0), blue);
    textureRelease(texture);
}

TEST_F(TextureFiles, PicturesAreResampledToTheSizeTheDeviceTakes)
{
    testDevice().powerOfTwoTextures = true;
    // Neither side is a power of two; each is reduced to the next lower one, 6 to 4 and 3 to 2.
    write("wide.png", solidPng(6, 3, blue));
    Texture* texture = textureLoad("wide", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->raster->width, 4);
    EXPECT_EQ(texture->raster->height, 2);
    EXPECT_EQ(rasterTexel(texture->raster, 0, 3, 1), blue);
    textureRelease(texture);
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(TextureFiles, FailuresOnTheWayLeaveNothingBehind)
{
    write("car.png", solidPng(2, 2, red));
    struct Case {
        const char* what;
        int refusedSlot;
        std::uint32_t failHint;  // 0 none
        ErrorRecord error;
    };
    // Each case makes the device refuse one step of the load. Without a format the load reports
    // that error itself; the two later refusals end in the texture module's general load error,
    // 22.
    const Case cases[] = {
        {"no format for the picture", rasterStdFindImageFormat, 0, {0, 0x80000009u}},
        {"no raster", rasterStdCreate, 0, {textureModuleId, 22}},
        {"pixels not taken", rasterStdRasterFromImage, 0, {textureModuleId, 22}},
    };
    // The same refusals are repeated with mipmapping on, and have to give the same errors and
    // leave the same counts.
    for (bool mipmapped : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (mipmapped ? " mipmapped" : ""));
            std::size_t rasters = testDevice().rasterPixels.size();
            std::size_t textures = texturesInUse();
            if (c.refusedSlot >= 0)
                testDevice().refusedStandard.insert(c.refusedSlot);
            testMemory().failHint = c.failHint;
            textureSetMipmapping(mipmapped);
            EXPECT_EQ(textureLoad("car", nullptr), nullptr);
            // The settings are put back before the checks, so a refusal cannot carry over into the
            // next case.
            textureSetMipmapping(0);
            testMemory().failHint = 0;
            testDevice().refusedStandard.clear();
            EXPECT_TRUE(takeError() == c.error) << describe(c.error);
            EXPECT_EQ(testDevice().rasterPixels.size(), rasters);
            EXPECT_EQ(texturesInUse(), textures);
            EXPECT_EQ(imagesInUse(), 0u);
        }
    }
}

TEST(TextureRecords, AReaderWhoseTextureRecordFailsDestroysItsRaster)
{
    // Every record allocated singly, so the record's allocation can fail.
    TestEngine engine(0x10000, nullptr, nullptr, renderEngineSingleAllocation);
    ASSERT_TRUE(engine.started());
    TestFileSystem files;
    TempDir dir;
    ASSERT_TRUE(imageRegisterFormat("png", imageReadPng, nullptr));
    ASSERT_TRUE(imageSetPath((dir.path() + "/").c_str()));
    ASSERT_TRUE(fixtures::writeFile(dir.file("car.png"), solidPng(2, 2, red)));
    takeError();
    // Makes the allocations carrying this hint fail. By then the picture has been read and its
    // raster made, so there is something to clean up.
    testMemory().failHint = 0x30006;
    EXPECT_EQ(textureLoad("car", nullptr), nullptr);
    testMemory().failHint = 0;
    // The allocation error itself is reported, not the general load error 22.
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000013u}));
    EXPECT_TRUE(testDevice().rasterPixels.empty());
    EXPECT_EQ(imagesInUse(), 0u);
}

TEST_F(TextureFiles, LongNamesAreCutSafely)
{
    std::string forty(40, 'a');
    // The file has the full 40 characters. The load finds it, so the name is cut to 31 only in the
    // texture record, not in the search, and the error comes along with a texture that is
    // otherwise usable.
    write(forty + ".png", solidPng(1, 1, grey));
    Texture* texture = textureLoad(forty.c_str(), nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(std::string(texture->name), forty.substr(0, 31));
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x8000001Eu}));
    textureRelease(texture);

    // Work buffers keep 255 characters; the lookup then finds no file.
    std::string longName(300, 'b');
    std::string longMask(300, 'c');
    testFiles().asked.clear();
    EXPECT_EQ(textureLoad(longName.c_str(), longMask.c_str()), nullptr);
    // The error is about the cut name, although the load also failed to find a file.
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x8000001Eu}));
    ASSERT_FALSE(testFiles().asked.empty());
    EXPECT_EQ(testFiles().asked[0], path(longName.substr(0, 255) + ".png"));
    textureSetMipmapping(1);
    // With mipmapping on, the same names must fail as well. The error is not compared here, only
    // cleared.
    EXPECT_EQ(textureLoad(longName.c_str(), longMask.c_str()), nullptr);
    textureSetMipmapping(0);
    takeError();
}

// ---------------------------------------------------------------------------
// The image standard functions

TEST_F(TextureFiles, RastersFromPictureFilesAndGammaMarks)
{
    write("screen.png", solidPng(3, 2, green));
    Raster* raster = rasterLoadFromImageFile("screen.png");
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->type, reRASTERTYPENORMAL);
    EXPECT_EQ(raster->width, 3);
    // The PNG has an alpha channel, but every pixel is opaque, so the layout without alpha (6,
    // that is 888) is chosen.
    EXPECT_EQ(raster->format & 0x0F, 6);
    EXPECT_EQ(rasterTexel(raster, 0, 2, 1), green);
    EXPECT_FALSE(raster->privateFlags & rasterPrivateGammaCorrected);

    // An image read back from the raster; gamma marks travel both ways.
    HeldImage image(newImage(3, 2, 32));
    ASSERT_EQ(imageGetFromRaster(image.get(), raster), image.get());
    EXPECT_EQ(colourAt(image.get(), 1, 1), green);
    EXPECT_FALSE(image->flags & imageFlagGammaCorrected);
    // The mark is set on the image here, passes to the raster through rasterSetImage, and then to
    // a second image that started without it.
    imageGammaCorrect(image.get());
    ASSERT_EQ(rasterSetImage(raster, image.get()), raster);
    EXPECT_TRUE(raster->privateFlags & rasterPrivateGammaCorrected);
    HeldImage back(newImage(3, 2, 32));
    ASSERT_EQ(imageGetFromRaster(back.get(), raster), back.get());
    EXPECT_TRUE(back->flags & imageFlagGammaCorrected);
    rasterDestroy(raster);

    // Conversions the device cannot make are failures, not silent successes.
    Raster* palettised = rasterCreate(3, 2, 8, reRASTERTYPETEXTURE | reRASTERFORMATPAL8 | reRASTERFORMAT888);
    ASSERT_NE(palettised, nullptr);
    takeError();
    EXPECT_EQ(rasterSetImage(palettised, image.get()), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x8000000Cu}));
    // The image carries the gamma mark, but a refused conversion must not pass it on to a raster
    // whose pixels were not replaced.
    EXPECT_FALSE(palettised->privateFlags & rasterPrivateGammaCorrected);
    // The opposite direction: a 16-bit raster cannot be read into an 8-bit image.
    Raster* sixteen = rasterCreate(3, 2, 16, reRASTERTYPETEXTURE | reRASTERFORMAT565);
    HeldImage indexed(newImage(3, 2, 8));
    EXPECT_EQ(imageGetFromRaster(indexed.get(), sixteen), nullptr);
    takeError();
    rasterDestroy(palettised);
    rasterDestroy(sixteen);

    EXPECT_EQ(rasterLoadFromImageFile("missing.png"), nullptr);
    testDevice().refusedStandard.insert(rasterStdFindImageFormat);
    EXPECT_EQ(rasterLoadFromImageFile("screen.png"), nullptr);
    testDevice().refusedStandard.clear();
    testDevice().powerOfTwoTextures = true;
    raster = rasterLoadFromImageFile("screen.png");
    ASSERT_NE(raster, nullptr);
    // The 3 x 2 picture is now reduced to 2 x 2, so rasters loaded directly follow the device's
    // size rule just as textures do.
    EXPECT_EQ(raster->width, 2);
    EXPECT_EQ(rasterTexel(raster, 0, 1, 0), green);
    rasterDestroy(raster);
}

}  // namespace
