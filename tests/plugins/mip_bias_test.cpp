/*
 * Checks the word that packs a texture's mip bias and filter mode, from the setters through
 * plug-in copying to the extension data of a texture chunk. Chunk input is built with assetwriter
 * and read by the engine, so the two sides check each other's layout. Tests ending in
 * expectNothingLeft must first release their textures, because the fixture compares live objects
 * and memory with the counts taken in SetUp. A separate table test at the end covers the line
 * against sphere query and needs no engine fixture.
 */
#include "engine/plugins/mip_bias.h"

#include <cmath>
#include <limits>

#include "assetwriter/plugin_chunks.h"
#include "engine/core/vector.h"
#include "plugin_test_support.h"

namespace {

class MipBias : public PluginTest {
protected:
    // Runs after tests that never swapped the callback too, which is harmless because savedLoad
    // then still holds the callback found at construction.
    void TearDown() override { textureSetLoadCallback(savedLoad); }

    // Texture chunks read through a load callback that makes the texture, so
    // that the chunk's extension data is applied.
    void loadMakesTextures()
    {
        savedLoad = textureGetLoadCallback();
        textureSetLoadCallback([](const char* name, const char*) { return makeTexture(name); });
    }

    // Wraps the given extensions in a texture chunk named "tyre" and reads it back through the
    // engine. The result is null when the read fails; otherwise the caller has a reference to
    // release. Call loadMakesTextures first, so that the name resolves to a texture made in
    // memory.
    Texture* readTextureChunk(const std::vector<assetwriter::Extension>& plugins)
    {
        assetwriter::ChunkWriter w;
        assetwriter::TextureFields t;
        t.name = "tyre";
        t.plugins = plugins;
        w.textureChunk(t);
        Bytes bytes = w.data();
        return readChunk(bytes, chunkTexture, [](Stream* s) { return textureStreamRead(s); });
    }

    // Initialised after the base fixture's engine member, since base classes are constructed
    // first, so the callback is read from a started engine.
    TextureLoadCallback savedLoad = textureGetLoadCallback();
};

TEST_F(MipBias, NewTexturesCarryTheDefaultWordAndCopiesKeepTheirs)
{
    Texture* a = makeTexture("a");
    Texture* b = makeTexture("b");
    // The low twelve bits are the bias in sixteenths, as two's complement: 0xFC0 is -64, or -4.0.
    // The mode sits above them at bit 12 and is 0 here.
    EXPECT_EQ(textureGetMipBiasWord(a), 0x0FC0);
    textureSetMipBias(a, 1.5f);
    textureSetMipBiasMode(a, 2);
    pluginRegistryCopyObject(&textureRegistry, b, a);
    // 1.5 * 16 = 24 = 0x018, and mode 2 adds 0x2000.
    EXPECT_EQ(textureGetMipBiasWord(b), 0x2018);
    textureRelease(a);
    textureRelease(b);
    expectNothingLeft();
}

TEST_F(MipBias, BiasIsTruncatedClampedAndLeavesTheModeAlone)
{
    // The expected bits are value * 16, cut toward zero and held to -2048..2047. So -0.99 gives
    // -15.84, then -15, which is 0xFF1, while 127.99 gives 2047.84, then 2047, which is 0x7FF. A
    // NaN becomes zero.
    struct Case {
        float value;
        std::uint16_t bits;
    } cases[] = {
        {10.0f, 0x0A0},   {-0.99f, 0xFF1},  {200.0f, 0x7FF},    {-500.0f, 0x800},
        {0.0f, 0x000},    {-4.0f, 0xFC0},   {127.99f, 0x7FF},   {-128.0f, 0x800},
        {0.06f, 0x000},   {1e30f, 0x7FF},   {-1e30f, 0x800},    {std::numeric_limits<float>::quiet_NaN(), 0x000},
    };
    Texture* t = makeTexture("t");
    // A mode other than 0 is set first, so that a bias write spilling over bit 12 or clearing the
    // mode would show in the comparison.
    textureSetMipBiasMode(t, 2);
    for (const Case& c : cases) {
        ASSERT_EQ(textureSetMipBias(t, c.value), t);
        EXPECT_EQ(textureGetMipBiasWord(t), 0x2000 | c.bits) << c.value;
    }
    textureRelease(t);
    EXPECT_EQ(textureSetMipBias(nullptr, 1.0f), nullptr);
}

TEST_F(MipBias, ModeIsLimitedToThreeAndLeavesTheBiasAlone)
{
    // Modes above 3 saturate rather than wrap: 0xFFFFFFFF gives 0x3000. The default bias, 0x0FC0,
    // has to survive each call.
    struct Case {
        std::uint32_t mode;
        std::uint16_t bits;
    } cases[] = {{0, 0x0000}, {1, 0x1000}, {2, 0x2000}, {3, 0x3000}, {7, 0x3000}, {0xFFFFFFFFu, 0x3000}};
    Texture* t = makeTexture("t");
    for (const Case& c : cases) {
        ASSERT_EQ(textureSetMipBiasMode(t, c.mode), t);
        EXPECT_EQ(textureGetMipBiasWord(t), c.bits | 0x0FC0) << c.mode;
    }
    textureRelease(t);
    EXPECT_EQ(textureSetMipBiasMode(nullptr, 1), nullptr);
}

TEST_F(MipBias, OnlyAChangedWordOfATextureWithARasterIsWritten)
{
    Texture* plain = makeTexture("plain");
    Texture* noRaster = textureCreate(nullptr);
    // This word differs from the default, so the missing raster is the sole reason it is left out
    // below.
    textureSetMipBias(noRaster, 10.0f);
    Texture* changed = makeTexture("changed");
    textureSetMipBias(changed, 10.0f);
    textureSetMipBiasMode(changed, 3);

    // With nothing to write, the registry still produces an extension chunk with no contents, so
    // the comparison is with that and not with zero bytes.
    assetwriter::ChunkWriter empty;
    empty.extensionChunk({});
    EXPECT_EQ(writeExtensions(&textureRegistry, plain), empty.data());
    EXPECT_EQ(writeExtensions(&textureRegistry, noRaster), empty.data());
    assetwriter::ChunkWriter expected;
    // Bias 10.0 is 160 = 0x0A0 and mode 3 is 0x3000, which together make 0x30A0.
    expected.extensionChunk({assetwriter::mipBiasExtension(0x30A0)});
    EXPECT_EQ(writeExtensions(&textureRegistry, changed), expected.data());

    // A word set back to the default is left out again.
    textureSetMipBias(changed, -4.0f);
    // Both halves must return to their defaults: -4.0 restores 0xFC0 and mode 0 clears the upper
    // bits.
    textureSetMipBiasMode(changed, 0);
    EXPECT_EQ(writeExtensions(&textureRegistry, changed), empty.data());
    textureRelease(plain);
    textureRelease(noRaster);
    textureRelease(changed);
    expectNothingLeft();
}

TEST_F(MipBias, TextureChunksCarryTheWordAndItsLowSixteenBitsAreKept)
{
    loadMakesTextures();
    Texture* t = readTextureChunk({assetwriter::mipBiasExtension(0xABCD20A0u)});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(textureGetMipBiasWord(t), 0x20A0);
    // Written out and read into another texture, the word comes back.
    Bytes bytes = writeExtensions(&textureRegistry, t);
    // Starts with the default word 0x0FC0, so finding 0x20A0 afterwards shows that the read stored
    // it.
    Texture* again = makeTexture("again");
    {
        MemoryReader in(bytes);
        ASSERT_NE(pluginRegistryReadExtensions(&textureRegistry, in.get(), again), nullptr);
    }
    EXPECT_EQ(textureGetMipBiasWord(again), 0x20A0);
    textureRelease(t);
    textureRelease(again);
    expectNothingLeft();
}

TEST_F(MipBias, ABiasExtensionOfAnyOtherLengthFailsTheTexture)
{
    loadMakesTextures();
    // The payload is one 32-bit word, so a length of 4 is left out of the list. Longer payloads
    // fail as shorter ones do.
    for (std::size_t length : {0u, 1u, 2u, 3u, 5u, 8u}) {
        Bytes payload(length, 0x11);
        Texture* t = readTextureChunk({assetwriter::Extension{assetwriter::pluginMipBias, payload}});
        EXPECT_EQ(t, nullptr) << length;
        EXPECT_EQ(takeError(), (ErrorRecord{0, errorReadFailed})) << length;
    }
    expectNothingLeft();
}

TEST_F(MipBias, AttachRegistersTheEnginePluginThatCountsOpens)
{
    EXPECT_EQ(mipBiasOpenCount(), 1);
    ASSERT_TRUE(renderEngineStop());
    // Stopping the engine closes the plug-in and starting it opens it again, so the count follows
    // the engine's state instead of growing with each start.
    EXPECT_EQ(mipBiasOpenCount(), 0);
    ASSERT_TRUE(renderEngineStart());
    EXPECT_EQ(mipBiasOpenCount(), 1);
    EXPECT_GE(renderEngineGetPluginOffset(mipBiasPluginId), 0);
}

// Ray from start through end against spheres; t is the centre's projection
// along the segment.
TEST(LineSphere, RayAgainstSphere)
{
    // The far end does not limit the hit: a centre at 20 on a segment of length 10 is hit with t =
    // 2. In the oblique case the direction is (4,4,0) and the centre offset (2,2.5,0), so t = (8 +
    // 10) / 32 = 0.5625. A segment of zero length hits just when its point lies inside the sphere.
    struct Case {
        const char* what;
        Vector3 start, end, centre;
        float radius;
        bool hit;
        float t;
    } cases[] = {
        {"ahead on the ray", {0, 0, 0}, {0, 0, 10}, {0, 0, 5}, 1, true, 0.5f},
        {"beyond the end", {0, 0, 0}, {0, 0, 10}, {0, 0, 20}, 1, true, 2.0f},
        {"behind the start", {0, 0, 0}, {0, 0, 10}, {0, 0, -5}, 1, false, 0},
        {"start inside, centre behind", {0, 0, 0}, {0, 0, 10}, {0, 0, -0.5f}, 1, true, -0.05f},
        {"passes wide", {0, 0, 0}, {0, 0, 10}, {3, 0, 5}, 1, false, 0},
        {"passes just inside", {0, 0, 0}, {0, 0, 10}, {0.9f, 0, 5}, 1, true, 0.5f},
        {"oblique", {1, 1, 1}, {5, 5, 1}, {3, 3.5f, 1}, 1, true, 0.5625f},
        {"zero length outside", {0, 0, 0}, {0, 0, 0}, {0, 0, 5}, 1, false, 0},
        {"zero length inside", {0, 0, 0}, {0, 0, 0}, {0, 0, 0.5f}, 1, true, 0},
    };
    for (const Case& c : cases) {
        BoundingSphere sphere{c.centre, c.radius};
        // A value no case expects, so that a write to t on a miss is noticed.
        float t = -99.0f;
        EXPECT_EQ(collisionLineSphere(&c.start, &c.end, &sphere, &t), c.hit) << c.what;
        if (c.hit)
            EXPECT_NEAR(t, c.t, 2e-3f) << c.what;
        else
            EXPECT_EQ(t, -99.0f) << c.what;
    }
}

}  // namespace
