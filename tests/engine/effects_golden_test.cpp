// The add-on pipelines on the OpenGL device: a skinned column drawn in two
// poses of its hierarchy (bind pose on the left, bent on the right), and two
// material-effect quads (an environment map on the left, a bump map on the
// right). Compared with tests/golden/effects_skin.png and
// effects_bump_env.png, and checked at pixels whose colours can be worked
// out.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/anim/anim.h"
#include "engine/anim/hanim.h"
#include "engine/core/pipeline.h"
#include "engine/core/plugin_registry.h"
#include "engine/d3d8/d3d8_matfx.h"
#include "engine/plugins/matfx.h"
#include "engine/skin/skin.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world_attach.h"
#include "gl_engine_fixture.h"
#include "support/golden.h"

namespace {

constexpr std::int32_t pictureWidth = 160;
constexpr std::int32_t pictureHeight = 120;

Matrix identityMatrix()
{
    Matrix m{};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    return m;
}

// Turned by degrees about z, then moved.
Matrix turnedAndMoved(float degrees, Vector3 to)
{
    const float r = degrees * 3.14159265f / 180.0f;
    Matrix m{};
    m.right = {std::cos(r), std::sin(r), 0};
    m.up = {-std::sin(r), std::cos(r), 0};
    m.at = {0, 0, 1};
    m.position = to;
    return m;
}

class EffectsGolden : public GlEngineTest {
protected:
    bool attachPlugins() override
    {
        return worldPluginAttach() && animPluginAttach() && skinPluginAttach() && hanimPluginAttach() &&
               matFxPluginAttach();
    }
    std::int32_t windowWidth() const override { return pictureWidth; }
    std::int32_t windowHeight() const override { return pictureHeight; }

    void SetUp() override
    {
        GlEngineTest::SetUp();
        const Vector2 window{0.8f, 0.6f};
        cameraSetViewExtent(camera, &window);
        cameraSetNearPlane(camera, 0.5f);
        cameraSetFarPlane(camera, 40.0f);
    }

    void TearDown() override
    {
        for (Atomic* a : atomics) {
            TransformFrame* f = a->object.parent;
            atomicDestroy(a);
            frameDestroy(f);
        }
        for (Geometry* g : geometries) {
            skinGeometrySetSkin(g, nullptr);
            geometryRelease(g);
        }
        for (Material* m : materials)
            materialRelease(m);
        for (Texture* t : textures)
            textureRelease(t);
        for (TransformFrame* f : frames)
            frameDestroy(f);
        if (hierarchy)
            hanimHierarchyDestroy(hierarchy);
        GlEngineTest::TearDown();
    }

    Material* material(Texture* texture = nullptr)
    {
        Material* m = materialCreate();
        m->colour = ColourRGBA{255, 255, 255, 255};
        if (texture)
            materialSetTexture(m, texture);
        materials.push_back(m);
        return m;
    }

    Texture* texture(std::int32_t size, std::uint32_t format, const std::function<std::uint32_t(int, int)>& fill)
    {
        Texture* t = makeTexture(size, size, format, fill, 0x1102);
        textures.push_back(t);
        return t;
    }

    Atomic* atomicAt(Geometry* g, Vector3 at)
    {
        Atomic* a = atomicCreate();
        atomicSetGeometry(a, g, 0);
        TransformFrame* f = frameCreate();
        frameTranslate(f, &at, matrixCombineReplace);
        atomicAttachToFrame(a, f);
        atomics.push_back(a);
        return a;
    }

    void render(Atomic* a)
    {
        ASSERT_EQ(atomicRenderDefault(a), a);
    }

    std::vector<Atomic*> atomics;
    std::vector<Geometry*> geometries;
    std::vector<Material*> materials;
    std::vector<Texture*> textures;
    std::vector<TransformFrame*> frames;
    HanimHierarchy* hierarchy = nullptr;
};

// A column 0.8 wide from y = 0 to 4 in rows of two vertices at every unit:
// rows 0 and 1 follow bone 0, row 2 both halves, rows 3 and 4 bone 1 (whose
// joint is at y = 2). Pre-lit from red at the foot to yellow at the top.
struct Column {
    static constexpr int rows = 5;
    std::vector<std::uint32_t> indices;
    std::vector<float> weights;
    std::vector<std::uint8_t> used{0, 1};
    std::vector<float> inverse;
    SkinRecord record{};

    Column()
    {
        for (int r = 0; r < rows; ++r) {
            for (int side = 0; side < 2; ++side) {
                indices.push_back(r < 2 ? 0x00 : r == 2 ? 0x0100 : 0x01);
                const float first = r == 2 ? 0.5f : 1.0f;
                weights.insert(weights.end(), {first, r == 2 ? 0.5f : 0.0f, 0, 0});
            }
        }
        // Bone 0 at the foot, bone 1 at the joint: their inverses.
        const Matrix bone0 = identityMatrix();
        const Matrix bone1 = turnedAndMoved(0, {0, -2, 0});
        for (const Matrix* m : {&bone0, &bone1}) {
            const float* f = reinterpret_cast<const float*>(m);
            inverse.insert(inverse.end(), f, f + 16);
        }
        inverse[3] = inverse[7] = inverse[11] = inverse[15] = 0.0f;
        inverse[19] = inverse[23] = inverse[27] = inverse[31] = 0.0f;
        record.boneCount = 2;
        record.usedBoneCount = 2;
        record.usedBones = used.data();
        record.inverseBoneMatrices = inverse.data();
        record.maxWeightsPerVertex = 2;
        record.vertexBoneIndices = indices.data();
        record.vertexBoneWeights = weights.data();
    }
};

TEST_F(EffectsGolden, ASkinnedColumnInTwoPoses)
{
    Column column;
    constexpr int vertices = 2 * Column::rows;
    Geometry* g = geometryCreate(vertices, 2 * (Column::rows - 1), geometryPositions | geometryPrelit);
    ASSERT_NE(g, nullptr);
    geometries.push_back(g);
    materialListAppendMaterial(&g->materials, material());
    for (int r = 0; r < Column::rows; ++r) {
        for (int side = 0; side < 2; ++side) {
            const int v = 2 * r + side;
            g->morphTargets[0].positions[v] = Vector3{side ? 0.4f : -0.4f, static_cast<float>(r), 0.0f};
            g->prelit[v] = ColourRGBA{230, static_cast<std::uint8_t>(40 + 50 * r), 40, 255};
        }
    }
    for (int r = 0; r + 1 < Column::rows; ++r) {
        const auto a = static_cast<std::uint16_t>(2 * r);
        g->triangles[2 * r] = {{a, static_cast<std::uint16_t>(a + 2), static_cast<std::uint16_t>(a + 1)}, 0};
        g->triangles[2 * r + 1] = {{static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 2),
                                    static_cast<std::uint16_t>(a + 3)},
                                   0};
    }
    g->morphTargets[0].sphere = BoundingSphere{{0, 2, 0}, 3};
    ASSERT_NE(geometryEndEdit(g), nullptr);
    skinGeometrySetSkin(g, &column.record);

    // The engine's x runs to the left of the screen: +x is the left column.
    Atomic* a = atomicAt(g, {2.0f, -2.0f, 9.0f});
    pluginRegistryInvokeRights(&atomicRegistry, skinPluginId, a, 0);
    ASSERT_NE(a->pipeline, nullptr);
    ASSERT_EQ(a->pipeline->pluginId, skinPluginId);
    hierarchy = hanimHierarchyCreate(2, nullptr, nullptr, 0, 36);
    ASSERT_NE(hierarchy, nullptr);
    hierarchy->flags |= hanimLocalSpace;
    skinAtomicSetData(a, hierarchy);

    clear(camera, 0x30, 0x38, 0x48);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    d3d8RenderStateSet(D3DRS_CULLMODE, D3DCULL_NONE);
    // Bind pose on the left.
    hierarchy->matrices[0] = identityMatrix();
    hierarchy->matrices[1] = turnedAndMoved(0, {0, 2, 0});
    render(a);
    // Bent 60 degrees at the joint on the right: a new render frame, so the
    // palette is made again.
    const Vector3 right{-2.0f, -2.0f, 9.0f};
    frameTranslate(a->object.parent, &right, matrixCombineReplace);
    hierarchy->matrices[1] = turnedAndMoved(60, {0, 2, 0});
    ++renderEngine->renderFrame;
    render(a);
    ASSERT_NE(cameraFinishRender(camera), nullptr);
    const Picture p = readBack();
    ASSERT_EQ(p.width, unsigned(pictureWidth));

    // Screen x = 80 - 100 x world x / 9, y = 60 - 100 x world y / 9.
    // The left column stands straight: its top (world y 1.8) is drawn.
    EXPECT_FALSE(near(p.at(58, 44), 0x30, 0x38, 0x48, 8)) << text(p.at(58, 44));
    // The right column's upper half leans over: nothing straight above the
    // joint at its top, but something beside it.
    EXPECT_TRUE(near(p.at(102, 44), 0x30, 0x38, 0x48, 2)) << text(p.at(102, 44));
    // Both feet are drawn, red.
    for (int x : {58, 102}) {
        const Pixel foot = p.at(static_cast<unsigned>(x), 80);
        EXPECT_TRUE(foot.r > 180 && foot.b < 80) << x << ": " << text(foot);
    }
    EXPECT_TRUE(matchesGolden("effects_skin", p.width, p.height, p.rgba, 3, 40));
}

// A flat quad 3 x 3 facing the camera in rows of 9 vertices; texture
// coordinates 0..1 over it, normals bulging outwards like a dome.
Geometry* domeQuad(Material* m, std::vector<Geometry*>& owned)
{
    constexpr int n = 9;
    Geometry* g = geometryCreate(n * n, 2 * (n - 1) * (n - 1),
                                 geometryPositions | geometryNormals | geometryPrelit | geometryTextured);
    if (!g)
        return nullptr;
    owned.push_back(g);
    materialListAppendMaterial(&g->materials, m);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const int v = j * n + i;
            const float s = static_cast<float>(i) / (n - 1), t = static_cast<float>(j) / (n - 1);
            // +x runs to the left of the screen: u grows to the right.
            g->morphTargets[0].positions[v] = Vector3{1.5f - 3.0f * s, 1.5f - 3.0f * t, 0.0f};
            const float nx = 0.8f * (0.5f - s), ny = 0.8f * (0.5f - t);
            const float l = std::sqrt(nx * nx + ny * ny + 1.0f);
            g->morphTargets[0].normals[v] = Vector3{nx / l, ny / l, -1.0f / l};
            g->prelit[v] = ColourRGBA{255, 255, 255, 255};
            g->texCoords[0][v] = TexCoords{s, t};
        }
    }
    int k = 0;
    for (int j = 0; j + 1 < n; ++j) {
        for (int i = 0; i + 1 < n; ++i) {
            const auto a = static_cast<std::uint16_t>(j * n + i);
            const auto b = static_cast<std::uint16_t>(a + 1);
            const auto c = static_cast<std::uint16_t>(a + n);
            const auto d = static_cast<std::uint16_t>(c + 1);
            g->triangles[k++] = {{a, c, b}, 0};
            g->triangles[k++] = {{b, c, d}, 0};
        }
    }
    g->morphTargets[0].sphere = BoundingSphere{{0, 0, 0}, 2.2f};
    return geometryEndEdit(g);
}

TEST_F(EffectsGolden, AnEnvironmentMappedAndABumpMappedSurface)
{
    // The base: a quiet grey check. The environment: a sky over a warm
    // horizon. The bump texture: the base's colours with round studs as
    // height in alpha.
    auto check = [](int x, int y) { return ((x / 8 + y / 8) % 2) ? 0xFF8C8C8Cu : 0xFF6E6E6Eu; };
    Texture* base = texture(32, reRASTERFORMAT888, check);
    Texture* env = texture(32, reRASTERFORMAT888, [](int, int y) {
        return y < 16 ? 0xFF4070D0u + static_cast<std::uint32_t>(y * 4) * 0x010100u : 0xFFD09040u;
    });
    Texture* bumpy = texture(32, reRASTERFORMAT8888, [&](int x, int y) {
        const float dx = static_cast<float>(x % 8) - 3.5f, dy = static_cast<float>(y % 8) - 3.5f;
        const float h = std::fmax(0.0f, 1.0f - (dx * dx + dy * dy) / 12.0f);
        return (check(x, y) & 0x00FFFFFFu) | static_cast<std::uint32_t>(h * 255.0f) << 24;
    });
    ASSERT_TRUE(base && env && bumpy);

    Material* shiny = material(base);
    matFxSetMaterialEffect(shiny, matFxEffectEnvMap);
    matFxSetEnvMapTexture(shiny, env);
    matFxSetEnvMapCoefficient(shiny, 0.6f);

    Material* studded = material(base);
    matFxSetMaterialEffect(studded, matFxEffectBumpMap);
    MatFxBumpMap& bump = matFxFindSlot(studded, matFxSlotBumpMap)->bump;
    ++bumpy->refCount;
    bump.bumpTexture = bumpy;
    bump.coefficient = 1.0f;
    bump.invWidth = 1.0f / 32.0f;
    // A lamp up on the left, in front of the surfaces.
    TransformFrame* lamp = frameCreate();
    frames.push_back(lamp);
    const Vector3 lampAt{4.0f, 4.0f, 4.0f};
    frameTranslate(lamp, &lampAt, matrixCombineReplace);
    bump.frame = lamp;

    Atomic* left = atomicAt(domeQuad(shiny, geometries), {1.8f, 0.0f, 8.0f});
    Atomic* right = atomicAt(domeQuad(studded, geometries), {-1.8f, 0.0f, 8.0f});
    for (Atomic* a : {left, right})
        ASSERT_EQ(matFxEnableAtomic(a), a);

    clear(camera, 0x20, 0x20, 0x28);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    d3d8RenderStateSet(D3DRS_CULLMODE, D3DCULL_NONE);
    render(left);
    render(right);
    ASSERT_NE(cameraFinishRender(camera), nullptr);
    const Picture p = readBack();
    ASSERT_EQ(p.width, unsigned(pictureWidth));

    // The environment brightens the check: a light square of the left quad
    // is brighter than the base alone could be.
    Pixel brightest{0, 0, 0, 0};
    for (unsigned x = 30; x < 70; ++x)
        for (unsigned y = 45; y < 75; ++y)
            if (p.at(x, y).r + p.at(x, y).g + p.at(x, y).b > brightest.r + brightest.g + brightest.b)
                brightest = p.at(x, y);
    EXPECT_GT(brightest.r + brightest.g + brightest.b, 3 * 0x8C + 30) << text(brightest);
    // The studs shade the right quad: their sides towards the lamp come out
    // brighter than the lighter check of the base alone (0x8C).
    int highest = 0;
    for (unsigned x = 86; x < 118; ++x)
        for (unsigned y = 45; y < 75; ++y)
            highest = std::max(highest, p.at(x, y).g);
    EXPECT_GT(highest, 0x8C + 10);
    EXPECT_TRUE(matchesGolden("effects_bump_env", p.width, p.height, p.rgba, 3, 40));
}

}  // namespace
