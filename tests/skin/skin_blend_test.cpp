// Blending skinned vertices on the processor: palettes from a hierarchy and
// positions and normals against blends worked out by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/anim/hanim.h"
#include "engine/skin/skin.h"
#include "engine/skin/skin_blend.h"
#include "world_test_support.h"

namespace {

// The three axes form the identity, so a point moves by (x, y, z) while a normal, which takes no
// translation, comes through unchanged.
Matrix translation(float x, float y, float z)
{
    Matrix m{};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.position = {x, y, z};
    return m;
}

// The position stays at zero from the value initialisation. Normals grow by s along with points,
// which is how the tests detect renormalising.
Matrix scale(float s)
{
    Matrix m{};
    m.right = {s, 0, 0};
    m.up = {0, s, 0};
    m.at = {0, 0, s};
    return m;
}

// A hand-made skin over caller arrays.
struct SkinFixture {
    // The record holds raw pointers into these vectors, so they must not be resized after
    // construction, and a copied fixture would still point at the original's storage.
    std::vector<std::uint32_t> indices;
    std::vector<float> weights;
    std::vector<std::uint8_t> used;
    std::vector<float> matrices;
    SkinRecord record{};

    SkinFixture(std::uint32_t bones, std::uint32_t maxWeights, std::vector<std::array<std::uint8_t, 4>> boneSlots,
                std::vector<std::array<float, 4>> weightSlots, std::vector<std::uint8_t> usedBones)
        : used(std::move(usedBones)), matrices(16 * bones, 0.0f)
    {
        // The first slot goes in the lowest byte: {2, 1, 0, 0} packs to 0x00000102. The cast on
        // the last byte keeps a shift of 128 or more from overflowing a signed int.
        for (const auto& b : boneSlots)
            indices.push_back(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
        for (const auto& w : weightSlots)
            weights.insert(weights.end(), w.begin(), w.end());
        // The pointers are taken only after the loops have filled the vectors, since a growing
        // vector can move its storage.
        record.boneCount = bones;
        record.usedBoneCount = static_cast<std::uint32_t>(used.size());
        record.usedBones = used.data();
        record.inverseBoneMatrices = matrices.data();
        record.maxWeightsPerVertex = maxWeights;
        record.vertexBoneIndices = indices.data();
        record.vertexBoneWeights = weights.data();
    }
};

// Blending receives only a base address and a stride, so position and normal have to stay at the
// front in this order.
struct Blended {
    Vector3 position;
    Vector3 normal;
    float colour;  // stands for the rest of a vertex, which blending leaves alone
};

std::vector<Blended> blend(const SkinFixture& skin, const std::vector<Matrix>& palette,
                           const std::vector<Vector3>& positions, const std::vector<Vector3>& normals)
{
    // Each vertex starts with colour 42, so a write past the normal shows up as a changed value.
    std::vector<Blended> out(positions.size(), Blended{{}, {}, 42.0f});
    skinBlendVertices(&skin.record, palette.data(), positions.data(), normals.empty() ? nullptr : normals.data(), 0,
                      static_cast<std::int32_t>(positions.size()), reinterpret_cast<std::uint8_t*>(out.data()),
                      sizeof(Blended));
    return out;
}

// EXPECT rather than ASSERT lets one failing axis still report the others.
void expectNear(const Vector3& got, const Vector3& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// Bones 0 to 3 send the point (1, 1, 1) to (11, 1, 1), (1, 21, 1), (2, 2, 2) and (1, 1, -3), so a
// wrong bone choice gives a visibly different result.
const std::vector<Matrix> palette = {translation(10, 0, 0), translation(0, 20, 0), scale(2.0f),
                                     translation(0, 0, -4)};

TEST(SkinBlend, OneUsedBoneTakesItsMatrixForEveryVertex)
{
    // The slot bytes are ignored on this path.
    SkinFixture skin(4, 1, {{0, 0, 0, 0}, {3, 0, 0, 0}}, {{1, 0, 0, 0}, {1, 0, 0, 0}}, {1});
    // Bone 1 adds 20 to y. Following the first vertex's slot byte to bone 0 would give (11, 2, 3)
    // instead of (1, 22, 3).
    auto out = blend(skin, palette, {{1, 2, 3}, {0, 0, 0}}, {{0, 0, 1}, {1, 0, 0}});
    expectNear(out[0].position, {1, 22, 3});
    expectNear(out[1].position, {0, 20, 0});
    expectNear(out[0].normal, {0, 0, 1});
    EXPECT_EQ(out[1].colour, 42.0f);
}

TEST(SkinBlend, WeightedBlendsMatchHandComputedResults)
{
    SkinFixture skin(4, 4,
                     {{0, 1, 0, 0}, {2, 1, 0, 0}, {0, 1, 2, 3}, {3, 2, 1, 0}, {1, 0, 0, 0}},
                     {{0.5f, 0.5f, 0, 0},
                      {1.0f, 0.3f, 0, 0},       // a full first weight takes its bone alone
                      {0.4f, 0.3f, 0.2f, 0.1f},
                      {0.6f, 0.4f, 0, 0},
                      {0.75f, 0.25f, 0, 0}},
                     {0, 1, 2, 3});
    std::vector<Vector3> p = {{1, 1, 1}, {1, 2, 3}, {1, 1, 1}, {2, 0, 0}, {0, 0, 0}};
    std::vector<Vector3> n = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    auto out = blend(skin, palette, p, n);
    // 0.5 (11, 1, 1) + 0.5 (1, 21, 1)
    expectNear(out[0].position, {6, 11, 1});
    // Bone 2 alone doubles (1, 2, 3). Adding the 0.3 share of bone 1 would give (2.3, 10.6, 6.9).
    expectNear(out[1].position, {2, 4, 6});
    expectNear(out[1].normal, {0, 0, 2});
    // 0.4 (11,1,1) + 0.3 (1,21,1) + 0.2 (2,2,2) + 0.1 (1,1,-3)
    expectNear(out[2].position, {4.4f + 0.3f + 0.4f + 0.1f, 0.4f + 6.3f + 0.4f + 0.1f, 0.4f + 0.3f + 0.4f - 0.3f});
    // 0.4 + 0.3 + 0.2 x 2 + 0.1: normals are weighted, not renormalised
    expectNear(out[2].normal, {1.2f, 0, 0});
    // 0.6 (2,0,-4) + 0.4 (4,0,0)
    expectNear(out[3].position, {2.8f, 0, -2.4f});
    // Weights pair with slots, not bone numbers: 0.75 (0, 20, 0) + 0.25 (10, 0, 0).
    expectNear(out[4].position, {2.5f, 15, 0});
}

TEST(SkinBlend, TwoWeightsIgnoreTheThirdSlot)
{
    // The two weights in use sum to 0.75 and are not rescaled: 0.5 (10, 0, 0) + 0.25 (0, 20, 0).
    // Counting the third slot would pull z down to -1.
    SkinFixture skin(4, 2, {{0, 1, 3, 0}}, {{0.5f, 0.25f, 0.25f, 0}}, {0, 1});
    auto out = blend(skin, palette, {{0, 0, 0}}, {});
    expectNear(out[0].position, {5, 5, 0});
}

class SkinPaletteTest : public ::testing::Test {
protected:
    // The && chain attaches in order and stops at the first failure.
    TestEngine engine{0x40000, [] { return attachWorldForTests() && skinPluginAttach() && hanimPluginAttach(); }};
};

TEST_F(SkinPaletteTest, EntriesComeFromInverseBoneHierarchyAndAtomicMatrices)
{
    ASSERT_TRUE(engine.started());
    // Only bone 0 is listed as used, yet entries for both bones are expected below.
    SkinFixture skin(2, 1, {{0, 0, 0, 0}}, {{1, 0, 0, 0}}, {0});
    Matrix inverse0 = translation(-1, 0, 0), inverse1 = scale(0.5f);
    // Each matrix fills 16 floats, or 64 bytes. Copying in place keeps the record's pointer valid.
    std::memcpy(skin.matrices.data(), &inverse0, 64);
    std::memcpy(skin.matrices.data() + 16, &inverse1, 64);
    // Three nodes, two bones: the third node has no bone and no entry.
    HanimHierarchy* hierarchy = hanimHierarchyCreate(3, nullptr, nullptr, 0, 36);
    ASSERT_NE(hierarchy, nullptr);
    hierarchy->matrices[0] = translation(0, 5, 0);
    hierarchy->matrices[1] = translation(3, 0, 0);
    hierarchy->matrices[2] = translation(7, 7, 7);
    Matrix atomicInverse = translation(0, 0, -1);
    // The scale of 9 marks entries that the palette computation leaves untouched.
    std::vector<Matrix> entries(4, scale(9.0f));
    EXPECT_EQ(skinComputePalette(&skin.record, hierarchy, &atomicInverse, entries.data()), 2);
    // The origin cannot reveal scaling, so the second entry is checked with (1, 1, 1). It also
    // exposes the order: halving before the move gives x = 3.5, the reverse would give 2.
    Vector3 origin{0, 0, 0}, unit{1, 1, 1};
    // Reads a palette entry by sending one point through a one-bone skin, so the check rests on
    // blended results rather than on matrix layout.
    auto apply = [](const Matrix& m, Vector3 p) {
        SkinFixture one(1, 1, {{0, 0, 0, 0}}, {{1, 0, 0, 0}}, {0});
        std::vector<Blended> out(1);
        skinBlendVertices(&one.record, &m, &p, nullptr, 0, 1, reinterpret_cast<std::uint8_t*>(out.data()), sizeof(Blended));
        return out[0].position;
    };
    // (p - (1,0,0)) + (0,5,0) + (0,0,-1)
    expectNear(apply(entries[0], origin), {-1, 5, -1});
    // p / 2 + (3,0,0) + (0,0,-1)
    expectNear(apply(entries[1], unit), {3.5f, 0.5f, -0.5f});
    EXPECT_EQ(entries[2].right.x, 9.0f);

    // Matrices already relative to the atomic skip its inverse.
    hierarchy->flags |= hanimLocalSpace;
    skinComputePalette(&skin.record, hierarchy, &atomicInverse, entries.data());
    // Same sum as before without the atomic's -1 in z.
    expectNear(apply(entries[0], origin), {-1, 5, 0});
    hanimHierarchyDestroy(hierarchy);
}

}  // namespace
