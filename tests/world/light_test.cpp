// Lights: defaults, colour, cone angle and the light chunk.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/world/light.h"
#include "world_test_support.h"

namespace {

using assetwriter::ChunkWriter;
using assetwriter::LightFields;

// These tests build lights with lightCreate or read them from chunks that ChunkWriter encodes in
// memory. A light that a test obtains is destroyed by that test, so expectNothingLeft at the end
// of a test also catches what a failed read left behind.
class Lights : public WorldTest {
protected:
    // Gives null when lightStreamRead refuses the chunk; otherwise the caller owns the light and
    // has to destroy it.
    Light* read(const LightFields& fields)
    {
        ChunkWriter w;
        assetwriter::lightChunk(w, fields);
        return readChunk(w.data(), assetwriter::typeLight, lightStreamRead);
    }
};

TEST_F(Lights, CreatedLightIsWhiteAndGrey)
{
    for (std::uint8_t kind : {lightDirectional, lightAmbient, lightPoint, lightSpot, lightSoftSpot}) {
        Light* l = lightCreate(kind);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->object.type, lightObjectType);
        EXPECT_EQ(l->object.subtype, kind);
        EXPECT_EQ(l->object.flags, lightLightsAtomics | lightLightsWorld);
        EXPECT_EQ(l->object.privateFlags, lightPrivateGrey);
        EXPECT_EQ(l->radius, 0.0f);
        EXPECT_EQ(l->colour.red, 1.0f);
        EXPECT_EQ(l->colour.alpha, 1.0f);
        EXPECT_EQ(l->coneAngle, 0.0f);
        // The counter has already moved past this light's stamp. The cast keeps the comparison
        // right at a wrap: with the counter at 0, 0 - 1 becomes 65535.
        EXPECT_EQ(l->lightStamp, static_cast<std::uint16_t>(lightGetStampCounter() - 1));
        // Kinds from 128 up are the local ones, so the expected answer comes from the number
        // alone.
        EXPECT_EQ(lightIsLocal(l), kind >= 128);
        lightDestroy(l);
    }
    expectNothingLeft();
}

TEST_F(Lights, GreyFlagFollowsTheColour)
{
    struct Case {
        ColourReal colour;
        bool grey;
    };
    // Grey means equal red, green and blue, with alpha left out, as the last row shows. One light
    // serves the four rows, so the flag has to be cleared as well as set.
    const Case cases[] = {{{0.5f, 0.5f, 0.5f, 1.0f}, true},
                          {{0.5f, 0.5f, 0.4f, 1.0f}, false},
                          {{0.5f, 0.4f, 0.5f, 1.0f}, false},
                          {{0.0f, 0.0f, 0.0f, 0.3f}, true}};
    Light* l = lightCreate(lightPoint);
    for (const Case& c : cases) {
        lightSetColour(l, &c.colour);
        EXPECT_EQ((l->object.privateFlags & lightPrivateGrey) != 0, c.grey) << c.colour.blue;
        EXPECT_EQ(l->colour.alpha, c.colour.alpha);
    }
    lightDestroy(l);
}

TEST_F(Lights, ConeAngle)
{
    struct Case {
        float stored;
        float angle;
    };
    const float pi = 3.14159265f;
    // The stored value is the negated cosine, clamped to -1..1: -0.5 gives acos(0.5) = pi / 3,
    // while -2 clamps to -1 and gives 0, and 3 clamps to 1 and gives pi.
    const Case cases[] = {{0.0f, pi / 2},          {-1.0f, 0.0f},
                          {1.0f, pi},              {-2.0f, 0.0f},
                          {3.0f, pi},              {-std::cos(0.3f), 0.3f},
                          {-std::cos(1.2f), 1.2f}, {-std::cos(2.5f), 2.5f},
                          {-0.5f, pi / 3},         {0.9f, std::acos(-0.9f)}};
    Light* l = lightCreate(lightSpot);
    for (const Case& c : cases) {
        l->coneAngle = c.stored;
        EXPECT_NEAR(lightGetConeAngle(l), c.angle, 2e-6f) << c.stored;
    }
    lightDestroy(l);
}

TEST_F(Lights, ChunkRoundTrip)
{
    struct Case {
        float colour[3];
        bool grey;
    };
    for (const Case& c : {Case{{0.5f, 0.5f, 0.5f}, true}, Case{{0.5f, 0.5f, 0.4f}, false}}) {
        LightFields f;
        f.radius = 2.5f;
        std::copy(c.colour, c.colour + 3, f.colour);
        f.cone = -0.25f;
        f.flags = 0x0102;  // only the low byte is kept
        // 0x0181 has a high byte too; the subtype read back is 0x0181 & 0xFF = 0x81.
        f.kind = 0x0181;
        Light* l = read(f);
        ASSERT_NE(l, nullptr) << describe(takeError());
        EXPECT_EQ(l->object.subtype, 0x81);
        EXPECT_EQ(l->object.flags, 0x02);
        EXPECT_EQ(l->radius, 2.5f);
        EXPECT_EQ(l->colour.blue, c.colour[2]);
        // The chunk carries three colour floats, so the reader has to supply the alpha of 1.
        EXPECT_EQ(l->colour.alpha, 1.0f);
        EXPECT_EQ(l->coneAngle, -0.25f);
        EXPECT_EQ((l->object.privateFlags & lightPrivateGrey) != 0, c.grey);
        lightDestroy(l);
    }
    expectNothingLeft();
}

TEST_F(Lights, MalformedChunksFailCleanly)
{
    ChunkWriter longer;
    longer.begin(assetwriter::typeLight).begin(assetwriter::typeStruct);
    // Seven words make a struct body of 28 bytes, longer than the reader accepts.
    for (int i = 0; i < 7; ++i)
        longer.u32(0);
    longer.end().extensionChunk({}).end();
    ChunkWriter good;
    assetwriter::lightChunk(good, LightFields{});
    Bytes truncated = good.data();
    // The good chunk ends in an empty extension, a bare header of 12 bytes. Cutting 6 splits that
    // header, cutting 12 removes it whole, and the size field patched below sits 8 bytes before
    // the end.
    truncated.resize(truncated.size() - 6);
    Bytes noExtension = good.data();
    noExtension.resize(noExtension.size() - 12);
    Bytes badExtension = good.data();
    patch32(badExtension, badExtension.size() - 8, 4);  // the extension claims a body it does not have
    for (const Bytes& bytes : {longer.data(), truncated, noExtension, badExtension}) {
        EXPECT_EQ(readChunk(bytes, assetwriter::typeLight, lightStreamRead), nullptr);
        EXPECT_NE(takeError(), noError);
    }
    expectNothingLeft();
}

}  // namespace
