/*
 * Checks the material-effects plug-in from both ends: the effect record a material carries, and
 * the flag that moves atomics and world sectors to the plug-in's pipelines. Most tests build a
 * chunk in memory, have the engine read it, then compare slot fields, the bytes written back and
 * texture reference counts. The fixture's textures live in the current dictionary, which holds one
 * reference to each, so a higher count shows what material slots hold and a return to one shows
 * they let go. The pipeline tests install hooks that the plug-in calls when the engine starts, so
 * they restart the engine or start one of their own.
 */
#include "engine/plugins/matfx.h"

#include <cstring>

#include "assetwriter/plugin_chunks.h"
#include "engine/core/pipeline.h"
#include "engine/core/raster.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "plugin_test_support.h"

namespace {

using assetwriter::MatFxMaterialFields;
using assetwriter::MatFxSlotFields;
using assetwriter::TextureFields;

// How the engine writes a texture chunk for one of the fixture's textures:
// filter and addressing as made, no mip levels of its own, no mask.
TextureFields textureFields(const char* name)
{
    TextureFields t;
    t.name = name;
    t.noAutoMipmaps = true;
    return t;
}

// The optional texture is the material's own, apart from those the effect slots name; a bump slot
// needs it when the combined texture has to be built during the read.
Bytes materialBytes(const MatFxMaterialFields& fields, const char* texture = nullptr)
{
    assetwriter::MaterialFields m;
    m.plugins = {assetwriter::matFxMaterialExtension(fields)};
    if (texture) {
        assetwriter::ChunkWriter t;
        t.textureChunk(textureFields(texture));
        m.texture = t.data();
    }
    assetwriter::ChunkWriter w;
    assetwriter::materialChunk(w, m);
    return w.data();
}

// Gives null when the chunk is refused; otherwise the caller holds the one reference and must
// release it.
Material* readMaterial(const Bytes& bytes)
{
    return readChunk(bytes, assetwriter::typeMaterial, materialStreamRead);
}

// Serves both as the expected side of a comparison with writeExtensions and as input for the flag
// reads.
Bytes extensionBytes(const std::vector<assetwriter::Extension>& plugins)
{
    assetwriter::ChunkWriter w;
    w.extensionChunk(plugins);
    return w.data();
}

// The second argument comes back as useFrameBufferAlpha. With a null texture the field stays
// unset, so the slot is written as having none.
MatFxSlotFields envSlot(float coefficient, std::uint32_t useAlpha, const char* texture)
{
    MatFxSlotFields s;
    s.type = matFxSlotEnvMap;
    s.coefficient = coefficient;
    s.word0 = useAlpha;
    if (texture)
        s.texture = textureFields(texture);
    return s;
}

MatFxSlotFields bumpSlot(float stored, const char* combined, const char* source)
{
    MatFxSlotFields s;
    s.type = matFxSlotBumpMap;
    s.coefficient = stored;
    if (combined)
        s.texture = textureFields(combined);
    if (source)
        s.secondTexture = textureFields(source);
    return s;
}

// The two words come back as srcBlend and destBlend, in that order.
MatFxSlotFields dualSlot(std::uint32_t src, std::uint32_t dest, const char* texture)
{
    MatFxSlotFields s;
    s.type = matFxSlotDual;
    s.word0 = src;
    s.word1 = dest;
    if (texture)
        s.texture = textureFields(texture);
    return s;
}

// Sets nothing but the type: 0 stands for an unused slot, and 5 for a transform slot, which the
// round trips show with no further fields.
MatFxSlotFields plainSlot(std::uint32_t type)
{
    MatFxSlotFields s;
    s.type = type;
    return s;
}

// A current dictionary holding textures by name, each with the dictionary's
// one reference.
class MatFx : public PluginTest {
protected:
    // The dictionary has to be current before any material is read, because slot textures are
    // found by name through it. It takes over the reference makeTexture returns, which is why
    // every count starts at one.
    void SetUp() override
    {
        PluginTest::SetUp();
        dictionary = texDictCreate();
        texDictMakeCurrent(dictionary);
        for (const char* name : {"env", "dual", "bumpc", "bumps"})
            texDictAddTexture(dictionary, makeTexture(name, 4, 4, Rgba{9, 9, 9, 255}));
    }
    void TearDown() override
    {
        texDictDestroy(dictionary);
        expectNothingLeft();
    }

    Texture* find(const char* name) { return texDictFindTexture(dictionary, name); }
    // A texture that has gone gives -1, so a lost texture fails the comparison instead of crashing
    // on a null pointer.
    std::int32_t refs(const char* name) { return find(name) ? find(name)->refCount : -1; }

    TextureDictionary* dictionary = nullptr;
};

// Each case gives an effect and the slot types expected at index 0 and 1. For instance effect 3
// puts the bump slot first and the environment slot second, while effect 6 puts the transform
// before the dual slot. One material runs through them all, so every change must also replace the
// layout before it.
TEST_F(MatFx, EffectTypesLayOutTheirSlots)
{
    struct Case {
        std::uint32_t effect;
        std::uint32_t slot0, slot1;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 1, 2}, {4, 4, 0}, {5, 5, 0}, {6, 5, 4}};
    Material* m = materialCreate();
    // A material has no record until an effect is first set on it.
    EXPECT_EQ(matFxGetRecord(m), nullptr);
    for (const Case& c : cases) {
        ASSERT_EQ(matFxSetMaterialEffect(m, c.effect), m);
        const MatFxRecord* r = matFxGetRecord(m);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->effectType, c.effect);
        EXPECT_EQ(r->slots[0].slotType, c.slot0) << c.effect;
        EXPECT_EQ(r->slots[1].slotType, c.slot1) << c.effect;
        // Only effects 4 and 6 have a dual slot; setting the effect fills in the default blend
        // functions, 5 and 6.
        if (const MatFxSlot* dual = matFxFindSlot(m, matFxSlotDual)) {
            EXPECT_EQ(dual->dual.srcBlend, 5u);
            EXPECT_EQ(dual->dual.destBlend, 6u);
        }
    }
    // Seven is one past the last effect. The refusal must leave the material as it was, still at
    // effect 6.
    EXPECT_EQ(matFxSetMaterialEffect(m, 7), nullptr);
    EXPECT_EQ(takeError(), (ErrorRecord{0, errorBadValue}));
    EXPECT_EQ(matFxGetEffectType(m), 6u);
    materialRelease(m);
}

TEST_F(MatFx, EnvironmentSettersHoldOneReferenceAndNeedTheirSlot)
{
    Material* m = materialCreate();
    // A bump-only effect has no environment slot, so the environment setters have nowhere to store
    // and must refuse.
    matFxSetMaterialEffect(m, matFxEffectBumpMap);
    EXPECT_EQ(matFxSetEnvMapTexture(m, find("env")), nullptr);
    EXPECT_EQ(takeError(), (ErrorRecord{0, errorBadValue}));
    EXPECT_EQ(matFxSetEnvMapCoefficient(m, 0.5f), nullptr);
    takeError();

    matFxSetMaterialEffect(m, matFxEffectBumpEnvMap);
    // No frame exists at this address. It is only stored and compared, so nothing called here may
    // follow it.
    TransformFrame* frame = reinterpret_cast<TransformFrame*>(0x1000);
    ASSERT_EQ(matFxSetEnvMapTexture(m, find("env")), m);
    ASSERT_EQ(matFxSetEnvMapFrame(m, frame), m);
    ASSERT_EQ(matFxSetEnvMapCoefficient(m, 0.75f), m);
    // One reference is the dictionary's and one is the slot's.
    EXPECT_EQ(refs("env"), 2);
    // Setting the same texture again keeps one reference; another moves it.
    matFxSetEnvMapTexture(m, find("env"));
    EXPECT_EQ(refs("env"), 2);
    matFxSetEnvMapTexture(m, find("dual"));
    EXPECT_EQ(refs("env"), 1);
    EXPECT_EQ(refs("dual"), 2);
    const MatFxSlot* env = matFxFindSlot(m, matFxSlotEnvMap);
    // With the combined effect the environment slot is the second one, so callers should look it
    // up by type and not by a fixed index.
    EXPECT_EQ(env, &matFxGetRecord(m)->slots[1]);
    EXPECT_EQ(env->env.frame, frame);
    EXPECT_EQ(env->env.coefficient, 0.75f);

    // The same type again keeps the slot; another type releases it.
    matFxSetMaterialEffect(m, matFxEffectBumpEnvMap);
    EXPECT_EQ(refs("dual"), 2);
    // The environment slot moves from index 1 to index 0 here. It starts out empty, so the texture
    // held by the old layout is not carried over.
    matFxSetMaterialEffect(m, matFxEffectEnvMap);
    EXPECT_EQ(refs("dual"), 1);
    EXPECT_EQ(matFxFindSlot(m, matFxSlotEnvMap)->env.texture, nullptr);

    matFxSetEnvMapTexture(m, find("env"));
    EXPECT_EQ(refs("env"), 2);
    materialRelease(m);
    EXPECT_EQ(refs("env"), 1);
}

TEST_F(MatFx, CopiedMaterialsTakeReferencesOfTheirOwn)
{
    Material* a = materialCreate();
    matFxSetMaterialEffect(a, matFxEffectBumpEnvMap);
    matFxSetEnvMapTexture(a, find("env"));
    matFxSetEnvMapCoefficient(a, 0.25f);
    // The bump fields are filled by hand because the setter would build a combined texture of its
    // own. Each pointer stored this way needs its own count, since releasing the material drops
    // one reference per texture.
    MatFxSlot* bump = matFxFindSlot(a, matFxSlotBumpMap);
    bump->bump.bumpTexture = find("bumpc");
    bump->bump.sourceTexture = find("bumps");
    find("bumpc")->refCount++;
    find("bumps")->refCount++;
    bump->bump.coefficient = 0.5f;
    bump->bump.invWidth = 0.25f;

    Material* b = materialCreate();
    // What the copy held before goes.
    matFxSetMaterialEffect(b, matFxEffectDual);
    matFxFindSlot(b, matFxSlotDual)->dual.texture = find("dual");
    find("dual")->refCount++;
    // The copy first releases what b held, taking "dual" from 2 back to 1, then takes its own
    // references: "env" goes to 3, for the dictionary, a and b.
    pluginRegistryCopyObject(&materialRegistry, b, a);
    EXPECT_EQ(refs("dual"), 1);
    EXPECT_EQ(refs("env"), 3);
    EXPECT_EQ(refs("bumpc"), 3);
    EXPECT_EQ(refs("bumps"), 3);
    const MatFxRecord* r = matFxGetRecord(b);
    EXPECT_EQ(r->effectType, 3u);
    EXPECT_EQ(r->slots[0].bump.invWidth, 0.25f);
    EXPECT_EQ(r->slots[0].bump.coefficient, 0.5f);
    EXPECT_EQ(r->slots[1].env.coefficient, 0.25f);

    // Dual pass and transform matrices.
    Material* c = materialCreate();
    matFxSetMaterialEffect(c, matFxEffectDualUvTransform);
    // The matrix is another made-up address: the copy shares the pointer and does not look at what
    // it points to.
    Matrix* base = reinterpret_cast<Matrix*>(0x2000);
    matFxFindSlot(c, matFxSlotUvTransform)->uv.baseMatrix = base;
    matFxFindSlot(c, matFxSlotDual)->dual.texture = find("dual");
    find("dual")->refCount++;
    // These differ from the defaults 5 and 6, so finding them in the copy proves they were carried
    // over and not just set up afresh.
    matFxSetDualBlendModes(c, 9, 1);
    Material* d = materialCreate();
    pluginRegistryCopyObject(&materialRegistry, d, c);
    EXPECT_EQ(refs("dual"), 3);
    EXPECT_EQ(matFxFindSlot(d, matFxSlotUvTransform)->uv.baseMatrix, base);
    EXPECT_EQ(matFxFindSlot(d, matFxSlotDual)->dual.srcBlend, 9u);
    EXPECT_EQ(matFxFindSlot(d, matFxSlotDual)->dual.destBlend, 1u);

    // Originals and copies are released alike; if a copy had shared a reference without counting
    // it, a texture would fall below one here.
    for (Material* m : {a, b, c, d})
        materialRelease(m);
    for (const char* name : {"env", "dual", "bumpc", "bumps"})
        EXPECT_EQ(refs(name), 1) << name;
}

// Materials read from chunks and written back give the same extension bytes.
TEST_F(MatFx, RoundTripsOfEveryEffect)
{
    struct Case {
        const char* what;
        MatFxMaterialFields fields;
    } cases[] = {
        {"environment", {2, {envSlot(0.6f, 1, "env"), plainSlot(0)}}},
        {"environment without texture", {2, {envSlot(0.6f, 0, nullptr), plainSlot(0)}}},
        {"bump", {1, {bumpSlot(-0.5f, "bumpc", "bumps"), plainSlot(0)}}},
        {"bump and environment", {3, {bumpSlot(-2.0f, "bumpc", nullptr), envSlot(1.0f, 0, "env")}}},
        {"dual", {4, {dualSlot(9, 3, "dual"), plainSlot(0)}}},
        {"transform", {5, {plainSlot(5), plainSlot(0)}}},
        {"transform and dual", {6, {plainSlot(5), dualSlot(2, 2, "dual")}}},
    };
    // The sign change of the bump coefficient happens on reading and again on writing, so the
    // file's value must return unchanged. A slot without a texture must also be written without
    // one, not with an empty name.
    for (const Case& c : cases) {
        Material* m = readMaterial(materialBytes(c.fields));
        ASSERT_NE(m, nullptr) << c.what << " " << describe(takeError());
        // A read that succeeds must not leave an error posted either.
        EXPECT_EQ(takeError(), noError) << c.what;
        EXPECT_EQ(writeExtensions(&materialRegistry, m),
                  extensionBytes({assetwriter::matFxMaterialExtension(c.fields)}))
            << c.what;
        materialRelease(m);
        for (const char* name : {"env", "dual", "bumpc", "bumps"})
            EXPECT_EQ(refs(name), 1) << c.what << " " << name;
    }
}

TEST_F(MatFx, ReadValuesLandInTheirSlots)
{
    Material* m = readMaterial(materialBytes({3, {bumpSlot(0.5f, "bumpc", "bumps"), envSlot(0.3f, 1, "env")}}));
    ASSERT_NE(m, nullptr) << describe(takeError());
    const MatFxRecord* r = matFxGetRecord(m);
    // The bump coefficient is stored negated.
    EXPECT_EQ(r->slots[0].bump.coefficient, -0.5f);
    EXPECT_EQ(r->slots[0].bump.bumpTexture, find("bumpc"));
    EXPECT_EQ(r->slots[0].bump.sourceTexture, find("bumps"));
    // The inverse width is 1 / 4, from textures four pixels wide.
    EXPECT_EQ(r->slots[0].bump.invWidth, 0.25f);
    EXPECT_EQ(r->slots[1].env.texture, find("env"));
    EXPECT_EQ(r->slots[1].env.coefficient, 0.3f);
    EXPECT_EQ(r->slots[1].env.useFrameBufferAlpha, 1u);
    EXPECT_EQ(refs("env"), 2);
    materialRelease(m);

    // A dual slot's blend functions are the file's.
    m = readMaterial(materialBytes({4, {dualSlot(1, 5, "dual"), plainSlot(0)}}));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(matFxFindSlot(m, matFxSlotDual)->dual.srcBlend, 1u);
    EXPECT_EQ(matFxFindSlot(m, matFxSlotDual)->dual.destBlend, 5u);
    materialRelease(m);
}

TEST_F(MatFx, AMaterialWithoutEffectsWritesNoExtension)
{
    Material* m = materialCreate();
    EXPECT_EQ(writeExtensions(&materialRegistry, m), extensionBytes({}));
    matFxSetMaterialEffect(m, matFxEffectEnvMap);
    // Going back to no effect keeps the record, so the writer has to decide by the effect type and
    // not by whether a record exists.
    matFxSetMaterialEffect(m, matFxEffectNone);
    EXPECT_NE(matFxGetRecord(m), nullptr);
    EXPECT_EQ(writeExtensions(&materialRegistry, m), extensionBytes({}));
    materialRelease(m);
}

TEST_F(MatFx, AMissingEnvironmentTextureReadsAsNone)
{
    // No texture in the dictionary has this name. That is not an error: the slot reads as empty
    // and keeps its coefficient.
    Material* m = readMaterial(materialBytes({2, {envSlot(0.5f, 0, "nowhere"), plainSlot(0)}}));
    ASSERT_NE(m, nullptr) << describe(takeError());
    EXPECT_EQ(takeError(), noError);
    EXPECT_EQ(matFxFindSlot(m, matFxSlotEnvMap)->env.texture, nullptr);
    EXPECT_EQ(matFxFindSlot(m, matFxSlotEnvMap)->env.coefficient, 0.5f);
    materialRelease(m);
}

// A slot body the effect has no slot for is read and dropped, its texture
// released.
TEST_F(MatFx, SlotBodiesTheEffectLacksAreDropped)
{
    Material* m = readMaterial(materialBytes({2, {envSlot(0.5f, 0, "env"), dualSlot(9, 1, "dual")}}));
    ASSERT_NE(m, nullptr) << describe(takeError());
    // The effect type alone decides the layout; the slot type found in the file cannot add a slot
    // to it.
    EXPECT_EQ(matFxGetRecord(m)->slots[1].slotType, 0u);
    EXPECT_EQ(refs("dual"), 1);
    EXPECT_EQ(refs("env"), 2);
    materialRelease(m);
}

// Every cut of a valid body, and bodies with bad fields, fail the material
// and leave nothing behind.
TEST_F(MatFx, MalformedBodiesFailTheMaterial)
{
    MatFxMaterialFields full{3, {bumpSlot(-0.5f, "bumpc", "bumps"), envSlot(0.5f, 0, "env")}};
    Bytes payload = assetwriter::matFxMaterialExtension(full).payload;
    // The cuts run from zero bytes to one short of the whole, so an empty body must be refused
    // too. Each one is wrapped in a freshly written material chunk, so the damage stays inside the
    // plug-in's body.
    for (std::size_t cut = 0; cut < payload.size(); ++cut) {
        assetwriter::MaterialFields mf;
        mf.plugins = {{assetwriter::pluginMatFx, Bytes(payload.begin(), payload.begin() + static_cast<long>(cut))}};
        assetwriter::ChunkWriter w;
        assetwriter::materialChunk(w, mf);
        EXPECT_EQ(readMaterial(w.data()), nullptr) << cut;
        // Clears the posted error so that the next read starts without one.
        takeError();
    }

    // The effect type is out of range although both slots are valid, so the type itself must be
    // checked.
    MatFxMaterialFields badType{7, {plainSlot(0), plainSlot(0)}};
    EXPECT_EQ(readMaterial(materialBytes(badType)), nullptr);
    EXPECT_EQ(takeError(), (ErrorRecord{0, errorBadValue}));

    // A texture chunk of a version the engine does not read fails the read;
    // only a texture that is not found reads as none.
    Bytes bytes = materialBytes({2, {envSlot(0.5f, 0, "env"), plainSlot(0)}});
    std::size_t texture = 0;
    const std::uint32_t stamp = assetwriter::packStamp(assetwriter::versionCurrent, assetwriter::buildCurrent);
    // Looks for a chunk header, three words with the type first and the version stamp third,
    // trying every byte offset. Zero can mean "not found" because the material's own header sits
    // at the start. The material has no texture of its own, so the match is the slot's texture.
    for (std::size_t i = 0; i + 12 <= bytes.size() && !texture; ++i)
        if (read32(bytes, i) == chunkTexture && read32(bytes, i + 8) == stamp)
            texture = i;
    ASSERT_NE(texture, 0u);
    // Only the stamp changes; type and size stay valid, so the version is the one reason to
    // refuse.
    patch32(bytes, texture + 8, 0x00000400u);
    EXPECT_EQ(readMaterial(bytes), nullptr);
    EXPECT_EQ(takeError().code, errorBadVersion);

    // A texture flag with no texture chunk after it.
    assetwriter::ChunkWriter body;
    // In order: effect 2, slot type 2, coefficient, alpha word, texture flag 1, and then the
    // second slot's type where the texture chunk should begin.
    body.u32(2).u32(2).f32(0.5f).u32(0).u32(1).u32(0);
    assetwriter::MaterialFields mf;
    mf.plugins = {{assetwriter::pluginMatFx, body.data()}};
    assetwriter::ChunkWriter w;
    assetwriter::materialChunk(w, mf);
    EXPECT_EQ(readMaterial(w.data()), nullptr);
    takeError();
    // Some of these reads fail after a slot has already found its texture, so the failure path has
    // to give those references back.
    for (const char* name : {"env", "dual", "bumpc", "bumps"})
        EXPECT_EQ(refs(name), 1) << name;
}

// Letters are taken in turn, base first: "base" and "bump" give b-b-a-u-s-m-e-p. Without a base
// the bump name is used for both, and when one name runs out the rest of the other follows. Long
// names stop after 15 pairs, 30 characters, which leaves room for the terminator in the 32 bytes.
TEST_F(MatFx, BumpTextureNamesInterleave)
{
    struct Case {
        const char* base;
        const char* bump;
        const char* name;
    } cases[] = {
        {"base", "bump", "bbausmep"},
        {nullptr, "bump", "bbuummpp"},
        {"ab", "wxyz", "awbxyz"},
        {"abcdefghijklmnopqrstuvwxyz1234", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "aAbBcCdDeEfFgGhHiIjJkKlLmMnNoO"},
    };
    for (const Case& c : cases) {
        Texture* base = c.base ? textureCreate(nullptr) : nullptr;
        if (base)
            textureSetName(base, c.base);
        Texture* bump = textureCreate(nullptr);
        textureSetName(bump, c.bump);
        char name[32];
        matFxBumpTextureName(name, base, bump);
        EXPECT_STREQ(name, c.name);
        if (base)
            textureRelease(base);
        textureRelease(bump);
    }
}

// The combined texture holds the material texture's colours with the bump
// texture's brightest channel as alpha; materials bump-mapped alike share it
// through the current dictionary.
TEST_F(MatFx, CombinedBumpTexturesAreMadeOnceAndShared)
{
    // The alphas of both sources, 40 and 1, must not appear in the result. At x = 1, y = 0 the
    // bump pixel is 100, 0, 70, so the combined alpha is 100; at x = 0 the constant 70 is the
    // brightest, even where y gives 50.
    Texture* base = makeTexture("base", 2, 2, [](int x, int y) {
        return Rgba{static_cast<std::uint8_t>(10 + x), static_cast<std::uint8_t>(20 + y), 30, 40};
    });
    Texture* bump = makeTexture("bump", 2, 2, [](int x, int y) {
        return Rgba{static_cast<std::uint8_t>(100 * x), static_cast<std::uint8_t>(50 * y), 70, 1};
    });
    Material* a = materialCreate();
    Material* b = materialCreate();
    for (Material* m : {a, b}) {
        // The material's texture is set before the bump map, because the combined texture takes
        // its colours and its name from it at the moment the bump map is set.
        materialSetTexture(m, base);
        matFxSetMaterialEffect(m, matFxEffectBumpMap);
        ASSERT_EQ(matFxSetBumpMapTexture(m, bump), m) << describe(takeError());
    }
    Texture* combined = matFxFindSlot(a, matFxSlotBumpMap)->bump.bumpTexture;
    ASSERT_NE(combined, nullptr);
    EXPECT_STREQ(combined->name, "bbausmep");
    EXPECT_EQ(find("bbausmep"), combined);
    EXPECT_EQ(matFxFindSlot(b, matFxSlotBumpMap)->bump.bumpTexture, combined);
    // The two slots account for both references: unlike the fixture's textures, this one is listed
    // in the dictionary without a reference held for the listing. The bump texture's three are the
    // test's own and one per material.
    EXPECT_EQ(combined->refCount, 2);
    EXPECT_EQ(bump->refCount, 3);
    EXPECT_EQ(matFxFindSlot(a, matFxSlotBumpMap)->bump.invWidth, 0.5f);
    std::vector<Rgba> pixels = rasterPixels(combined->raster);
    ASSERT_EQ(pixels.size(), 4u);
    EXPECT_EQ(pixels[0], (Rgba{10, 20, 30, 70}));
    EXPECT_EQ(pixels[1], (Rgba{11, 20, 30, 100}));
    EXPECT_EQ(pixels[2], (Rgba{10, 21, 30, 70}));
    EXPECT_EQ(pixels[3], (Rgba{11, 21, 30, 100}));

    // Setting none releases both textures of the slot.
    matFxSetBumpMapTexture(b, nullptr);
    // Only the references of b go; a still uses the combined texture, so it must survive.
    EXPECT_EQ(combined->refCount, 1);
    EXPECT_EQ(bump->refCount, 2);
    EXPECT_EQ(matFxFindSlot(b, matFxSlotBumpMap)->bump.invWidth, 0.0f);
    materialRelease(a);
    materialRelease(b);
    // With the last material gone the combined texture is destroyed, and it must also leave the
    // dictionary, or a later lookup would find a dead pointer.
    EXPECT_EQ(find("bbausmep"), nullptr);
    textureRelease(base);
    textureRelease(bump);
}

TEST_F(MatFx, CombinedBumpTextureWithoutMaterialTextureOrOfAnotherSize)
{
    // Green is the brightest channel, so alpha becomes 200. With no material texture to supply
    // colours, they are white.
    Texture* bump = makeTexture("bump", 4, 4, Rgba{0, 200, 0, 0});
    bump->filterAddressing = 0x3384;  // top bit of the filter byte: mip-mapped
    Material* m = materialCreate();
    matFxSetMaterialEffect(m, matFxEffectBumpMap);
    ASSERT_EQ(matFxSetBumpMapTexture(m, bump), m);
    Texture* combined = matFxFindSlot(m, matFxSlotBumpMap)->bump.bumpTexture;
    ASSERT_NE(combined, nullptr);
    EXPECT_STREQ(combined->name, "bbuummpp");
    EXPECT_EQ(combined->filterAddressing, 0x3384u);
    EXPECT_EQ(combined->raster->width, 4);
    // The raster keeps its format flags shifted down by eight bits, so the mask is shifted to
    // match.
    EXPECT_NE(combined->raster->format & (reRASTERFORMATMIPMAP >> 8), 0);
    for (const Rgba& p : rasterPixels(combined->raster))
        ASSERT_EQ(p, (Rgba{255, 255, 255, 200}));
    materialRelease(m);

    // A bump texture of another size is resampled to the material texture's.
    Texture* base = makeTexture("base", 2, 2, Rgba{1, 2, 3, 4});
    m = materialCreate();
    materialSetTexture(m, base);
    matFxSetMaterialEffect(m, matFxEffectBumpMap);
    ASSERT_EQ(matFxSetBumpMapTexture(m, bump), m);
    combined = matFxFindSlot(m, matFxSlotBumpMap)->bump.bumpTexture;
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(combined->raster->width, 2);
    EXPECT_EQ(rasterPixels(combined->raster)[3], (Rgba{1, 2, 3, 200}));
    materialRelease(m);
    textureRelease(base);
    textureRelease(bump);
}

TEST_F(MatFx, AnEmptyRasterMakesNoCombinedTexture)
{
    // The raster has no size and no pixels. Setting it still succeeds and the slot keeps the
    // source, but there is nothing to combine and no width to invert, so the inverse width stays
    // zero.
    Texture* bump = textureCreate(rasterCreate(0, 0, 0, reRASTERTYPETEXTURE | reRASTERDONTALLOCATE));
    ASSERT_NE(bump, nullptr);
    Material* m = materialCreate();
    matFxSetMaterialEffect(m, matFxEffectBumpMap);
    ASSERT_EQ(matFxSetBumpMapTexture(m, bump), m);
    const MatFxSlot* slot = matFxFindSlot(m, matFxSlotBumpMap);
    EXPECT_EQ(slot->bump.bumpTexture, nullptr);
    EXPECT_EQ(slot->bump.sourceTexture, bump);
    EXPECT_EQ(slot->bump.invWidth, 0.0f);
    materialRelease(m);
    textureRelease(bump);
}

// A bump slot whose file holds only the source texture makes the combined
// texture as the setter does.
TEST_F(MatFx, ReadingOnlyTheSourceBuildsTheCombinedTexture)
{
    // The material names its own texture "base", so it has to be in the dictionary before the
    // read.
    texDictAddTexture(dictionary, makeTexture("base", 4, 4, Rgba{5, 6, 7, 8}));
    Material* m = readMaterial(materialBytes({1, {bumpSlot(-1.0f, nullptr, "bumps"), plainSlot(0)}}, "base"));
    ASSERT_NE(m, nullptr) << describe(takeError());
    const MatFxSlot* slot = matFxFindSlot(m, matFxSlotBumpMap);
    ASSERT_NE(slot->bump.bumpTexture, nullptr);
    // "base" is a letter shorter than "bumps", so the final s is appended after the pairs.
    EXPECT_STREQ(slot->bump.bumpTexture->name, "bbausmeps");
    EXPECT_EQ(slot->bump.sourceTexture, find("bumps"));
    EXPECT_EQ(slot->bump.coefficient, 1.0f);
    EXPECT_EQ(refs("bumps"), 2);
    materialRelease(m);
    EXPECT_EQ(refs("bumps"), 1);
    EXPECT_EQ(find("bbausmeps"), nullptr);
}

// What the hooks last made and how often each ran, kept here because the hooks are plain
// functions. The fixture resets the counters before its restart.
Pipeline* madeAtomicPipeline = nullptr;
Pipeline* madeSectorPipeline = nullptr;
int pipelinesMade = 0;
int pipelinesGone = 0;

// Pipelines of the plug-in's id, as the renderer makes them.
bool makePipelines(Pipeline** atomic, Pipeline** sector)
{
    // Counted before anything can fail, so a refused attempt counts as well.
    ++pipelinesMade;
    *atomic = madeAtomicPipeline = pipelineCreate();
    *sector = madeSectorPipeline = pipelineCreate();
    if (!*atomic || !*sector)
        return false;
    (*atomic)->pluginId = (*sector)->pluginId = matFxPluginId;
    (*sector)->kind = 2;
    return true;
}

void dropPipelines(Pipeline* atomic, Pipeline* sector)
{
    // The plug-in must hand back the same pair it was given, in the same order.
    EXPECT_EQ(atomic, madeAtomicPipeline);
    EXPECT_EQ(sector, madeSectorPipeline);
    pipelineDestroy(atomic);
    pipelineDestroy(sector);
    ++pipelinesGone;
}

// Atomics and sectors flagged in their extension data switch to the
// material-effects pipelines, which the plug-in's open makes through the
// hooks.
class MatFxFlags : public PluginTest {
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        // Static, so the table is still there after SetUp returns.
        static const MatFxPipelineHooks hooks{makePipelines, dropPipelines};
        matFxSetPipelineHooks(&hooks);
        pipelinesMade = pipelinesGone = 0;
        // The base fixture has already started the engine, and the hooks are called only while the
        // plug-in opens. The engine is therefore stopped and started again, with the counters
        // cleared in between so that exactly one call is expected.
        ASSERT_TRUE(renderEngineStop());
        ASSERT_TRUE(renderEngineStart());
        ASSERT_EQ(pipelinesMade, 1);
        ASSERT_EQ(pipelinesGone, 0);
        ASSERT_NE(matFxGetAtomicPipeline(), nullptr);
        ASSERT_EQ(matFxGetAtomicPipeline(), madeAtomicPipeline);
        // The baselines are taken afresh because the restart and the new pipelines allocate memory
        // that outlives the test's own objects. Warming the free lists first keeps their blocks
        // from looking like leaks.
        warmFreeLists();
        warmPluginFreeLists();
        takeError();
        baselineBlocks = testMemory().live;
        baselineTextures = texturesAlive();
    }
    // Removes the hooks so that they do not carry over into other tests.
    void TearDown() override { matFxSetPipelineHooks(nullptr); }
};

TEST_F(MatFxFlags, AtomicsReadWriteAndCopyTheFlag)
{
    Atomic* atomic = atomicCreate();
    EXPECT_FALSE(matFxAtomicIsEnabled(atomic));
    EXPECT_EQ(writeExtensions(&atomicRegistry, atomic), extensionBytes({}));

    // A zero flag leaves the atomic as it was.
    auto read = [](Atomic* a, const Bytes& bytes) {
        MemoryReader in(bytes);
        return pluginRegistryReadExtensions(&atomicRegistry, in.get(), a) != nullptr;
    };
    ASSERT_TRUE(read(atomic, extensionBytes({assetwriter::matFxFlagExtension(0)})));
    EXPECT_FALSE(matFxAtomicIsEnabled(atomic));
    EXPECT_EQ(atomic->pipeline, nullptr);

    // Any non-zero word enables the flag, and it is written back as 1: 7 goes in and 1 comes out.
    ASSERT_TRUE(read(atomic, extensionBytes({assetwriter::matFxFlagExtension(7)})));
    EXPECT_TRUE(matFxAtomicIsEnabled(atomic));
    EXPECT_EQ(atomic->pipeline, madeAtomicPipeline);
    // The pipeline's own id goes out as the right to render, then the flag.
    EXPECT_EQ(writeExtensions(&atomicRegistry, atomic),
              extensionBytes({assetwriter::rightToRenderExtension(matFxPluginId, 0), assetwriter::matFxFlagExtension(1)}));

    // Enabling again changes nothing; a clone keeps the flag.
    atomic->pipeline = nullptr;
    // The pipeline was cleared by hand, so its staying null shows that enabling an enabled atomic
    // returns without assigning it again.
    EXPECT_EQ(matFxEnableAtomic(atomic), atomic);
    EXPECT_EQ(atomic->pipeline, nullptr);
    Atomic* clone = atomicClone(atomic);
    EXPECT_TRUE(matFxAtomicIsEnabled(clone));

    // A flag shorter than its word fails the read.
    Atomic* other = atomicCreate();
    // Two bytes where the flag needs four. The atomic must stay unflagged, not act on the part
    // that was there.
    EXPECT_FALSE(read(other, extensionBytes({{assetwriter::pluginMatFx, {1, 0}}})));
    EXPECT_FALSE(matFxAtomicIsEnabled(other));
    takeError();
    for (Atomic* a : {atomic, clone, other})
        atomicDestroy(a);
    expectNothingLeft();
}

TEST_F(MatFxFlags, FlaggedWorldSectorsTakeTheSectorPipeline)
{
    // The smallest world that serves: one triangle in a single root sector, with no planes to
    // split it. That is why the root can be cast straight to a sector further down.
    assetwriter::WorldFields w;
    for (int i = 0; i < 3; ++i) {
        w.boxMax[i] = 1.0f;
        w.boxMin[i] = -1.0f;
    }
    w.materials = {material()};
    w.root.positions = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    w.root.triangles = {{{0, 1, 2}, 0}};
    w.root.boxMax[0] = w.root.boxMax[1] = w.root.boxMax[2] = 1.0f;
    w.root.plugins = {assetwriter::matFxFlagExtension(1)};
    assetwriter::ChunkWriter c;
    assetwriter::worldChunk(c, w);
    SceneWorld* world = readChunk(c.data(), assetwriter::typeWorld, [](Stream* s) { return worldStreamRead(s); });
    ASSERT_NE(world, nullptr) << describe(takeError());
    auto* sector = static_cast<WorldSector*>(world->root);
    EXPECT_TRUE(matFxWorldSectorIsEnabled(sector));
    EXPECT_EQ(sector->pipeline, madeSectorPipeline);
    worldDestroy(world);
    expectNothingLeft();
}

// Uses no fixture, because it has to control the engine's start itself with the hooks already in
// place.
TEST(MatFxOpen, AFailedPipelineHookFailsTheStart)
{
    // There is no hook for dropping pipelines: when making them fails there is nothing to drop,
    // and the plug-in must not try.
    static const MatFxPipelineHooks failing{[](Pipeline**, Pipeline**) { return false; }, nullptr};
    matFxSetPipelineHooks(&failing);
    {
        // The inner scope ends the failed engine before the second one starts.
        TestEngine engine{0x40000, attachPluginsForTests};
        EXPECT_FALSE(engine.started());
        EXPECT_EQ(matFxOpenCount(), 0);
    }
    matFxSetPipelineHooks(nullptr);
    // Without hooks the start must succeed, and a count of 1 shows that the failed attempt left
    // nothing behind in it.
    TestEngine engine{0x40000, attachPluginsForTests};
    EXPECT_TRUE(engine.started());
    EXPECT_EQ(matFxOpenCount(), 1);
}

}  // namespace

namespace {

class MatFxClose : public PluginTest {};

// Atomics still alive when the engine stops are destroyed after the plug-in
// has closed: their materials must not reach for records that went with it.
TEST_F(MatFxClose, MaterialsOutlivingThePluginLetGoOfTheirRecords)
{
    // Each reference is released once its new owner has taken one, so the texture hangs on the
    // material, the material on the geometry and the geometry on the atomic. The atomic is
    // deliberately not destroyed, which leaves the whole chain alive when the engine stops.
    Texture* env = makeTexture("env");
    Material* material = materialCreate();
    matFxSetMaterialEffect(material, matFxEffectEnvMap);
    matFxSetEnvMapTexture(material, env);
    textureRelease(env);
    Geometry* geometry = geometryCreate(3, 1, geometryPositions);
    ASSERT_GE(materialListAppendMaterial(&geometry->materials, material), 0);
    materialRelease(material);
    Atomic* atomic = atomicCreate();
    atomicSetGeometry(atomic, geometry, 0);
    geometryRelease(geometry);

    ASSERT_TRUE(renderEngineStop());
    ASSERT_TRUE(renderEngineStart());
    Material* again = materialCreate();
    // A material made after the restart starts without a record, and setting an effect shows that
    // the plug-in can hand out records again.
    EXPECT_EQ(matFxGetRecord(again), nullptr);
    ASSERT_EQ(matFxSetMaterialEffect(again, matFxEffectDual), again);
    materialRelease(again);
}

}  // namespace
