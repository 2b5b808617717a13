// A level drawn through the world library's pipelines on the OpenGL device:
// a world of four sectors (one textured material, one coloured, built as
// strips) and a clump of two atomics, written by the asset writer, read by
// the engine's readers and rendered through a camera in the world, lit by a
// directional light, an ambient light and a local point light. Compared
// with tests/golden/pipeline_world.png, and checked at pixels whose colours
// can be worked out.
#include <gtest/gtest.h>

#include <cmath>

#include "assetwriter/chunk_writer.h"
#include "assetwriter/world_chunks.h"
#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_pipeline.h"
#include "engine_test_helpers.h"
#include "gl_engine_fixture.h"
#include "support/golden.h"

namespace {

using assetwriter::ChunkWriter;
using assetwriter::MaterialSlot;
using assetwriter::SectorFields;

constexpr std::int32_t pictureWidth = 160;
constexpr std::int32_t pictureHeight = 120;

MaterialSlot colouredMaterial(std::uint8_t r, std::uint8_t g, std::uint8_t b, const char* texture = nullptr)
{
    MaterialSlot s;
    s.material.colour[0] = r;
    s.material.colour[1] = g;
    s.material.colour[2] = b;
    s.material.surface[0] = 1.0f;  // ambient
    s.material.surface[2] = 1.0f;  // diffuse
    if (texture) {
        ChunkWriter t;
        assetwriter::TextureFields f;
        f.name = texture;
        f.filter = 2;
        f.addressU = f.addressV = 1;
        t.textureChunk(f);
        s.material.texture = t.data();
    }
    return s;
}

// A 6 x 6 patch of the ground between x0..x1 and z0..z1, normals up; the
// material alternates by column of quads.
SectorFields groundLeaf(float x0, float x1, float z0, float z1)
{
    SectorFields s;
    s.boxMin[0] = x0;
    s.boxMax[0] = x1;
    s.boxMin[1] = -1;
    s.boxMax[1] = 1;
    s.boxMin[2] = z0;
    s.boxMax[2] = z1;
    constexpr int n = 6;
    s.texCoords.resize(1);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            float x = x0 + (x1 - x0) * static_cast<float>(i) / (n - 1);
            float z = z0 + (z1 - z0) * static_cast<float>(j) / (n - 1);
            s.positions.insert(s.positions.end(), {x, 0.0f, z});
            s.normals.insert(s.normals.end(), {0, 127, 0, 0});
            s.texCoords[0].insert(s.texCoords[0].end(), {x * 0.25f, z * 0.25f});
        }
    }
    for (int i = 0; i + 1 < n; ++i) {
        for (int j = 0; j + 1 < n; ++j) {
            auto a = static_cast<std::uint16_t>(i * n + j);
            auto b = static_cast<std::uint16_t>(a + n);
            auto c = static_cast<std::uint16_t>(a + 1);
            auto d = static_cast<std::uint16_t>(b + 1);
            auto m = static_cast<std::uint16_t>(i % 2);
            s.triangles.push_back({{a, c, b}, m});
            s.triangles.push_back({{b, c, d}, m});
        }
    }
    return s;
}

SectorFields planeSector(std::int32_t axis, float split, SectorFields left, SectorFields right)
{
    SectorFields s;
    s.leaf = false;
    s.axis = axis;
    s.split = s.leftBound = s.rightBound = split;
    s.children = {std::move(left), std::move(right)};
    return s;
}

std::vector<std::uint8_t> worldBytes()
{
    assetwriter::WorldFields w;
    // Positions, normals, textured, lit, modulated by the material colour,
    // bin meshes as strips.
    w.flags = 0x01 | 0x02 | 0x04 | 0x10 | 0x20 | 0x40;
    for (int i = 0; i < 3; ++i) {
        w.boxMax[i] = 10;
        w.boxMin[i] = -10;
    }
    w.materials = {colouredMaterial(255, 255, 255, "checker"), colouredMaterial(90, 160, 90)};
    w.root = planeSector(0, 0, planeSector(8, 4, groundLeaf(-10, 0, -8, 4), groundLeaf(-10, 0, 4, 10)),
                         planeSector(8, 4, groundLeaf(0, 10, -8, 4), groundLeaf(0, 10, 4, 10)));
    ChunkWriter c;
    assetwriter::worldChunk(c, w);
    return c.data();
}

// A square pyramid of flat faces, base on y = 0, apex at y = height.
assetwriter::GeometryFields pyramid(float half, float height)
{
    assetwriter::GeometryFields g;
    g.flags = 0x02 | 0x10 | 0x20 | 0x40;
    const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    assetwriter::MorphTargetFields t;
    t.radius = std::sqrt(2 * half * half + height * height);
    t.centre[1] = height / 2;
    for (int f = 0; f < 4; ++f) {
        const float* a = corners[f];
        const float* b = corners[(f + 1) % 4];
        const float p[3][3] = {{a[0], 0, a[1]}, {0, height, 0}, {b[0], 0, b[1]}};
        // The face's outward normal.
        float ux = p[1][0] - p[0][0], uy = p[1][1] - p[0][1], uz = p[1][2] - p[0][2];
        float vx = p[2][0] - p[0][0], vy = p[2][1] - p[0][1], vz = p[2][2] - p[0][2];
        float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        float l = std::sqrt(nx * nx + ny * ny + nz * nz);
        float mx = (a[0] + b[0]) / 2, mz = (a[1] + b[1]) / 2;
        if (nx * mx + nz * mz < 0) {
            nx = -nx;
            ny = -ny;
            nz = -nz;
        }
        for (const auto& q : p) {
            t.positions.insert(t.positions.end(), {q[0], q[1], q[2]});
            t.normals.insert(t.normals.end(), {nx / l, ny / l, nz / l});
        }
        auto v = static_cast<std::uint16_t>(3 * f);
        g.triangles.push_back({{v, static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + 2)},
                               static_cast<std::uint16_t>(f % 2)});
    }
    g.vertexCount = 12;
    g.morphTargets = {t};
    g.materials = {colouredMaterial(230, 60, 40), colouredMaterial(240, 200, 60)};
    return g;
}

// Two pyramids on frames under one root: a large one and a small one
// beside it.
std::vector<std::uint8_t> clumpBytes()
{
    assetwriter::ClumpFields c;
    c.frames.resize(3);
    c.frames[0].position[2] = 5.0f;
    c.frames[1].parent = 0;
    c.frames[1].position[0] = -1.5f;
    c.frames[2].parent = 0;
    c.frames[2].position[0] = 2.5f;
    c.frames[2].position[2] = -1.5f;
    c.geometries = {pyramid(1.6f, 2.5f), pyramid(0.8f, 1.2f)};
    c.atomics.resize(2);
    c.atomics[0].frameIndex = 1;
    c.atomics[0].geometryIndex = 0;
    c.atomics[1].frameIndex = 2;
    c.atomics[1].geometryIndex = 1;
    ChunkWriter w;
    assetwriter::clumpChunk(w, c);
    return w.data();
}

template <typename Reader>
auto readChunkOf(std::vector<std::uint8_t> bytes, std::uint32_t type, Reader reader) -> decltype(reader(nullptr))
{
    StreamMemory memory{bytes.data(), bytes.size()};
    Stream* s = streamOpen(streamTypeMemory, streamAccessRead, &memory);
    auto result = streamSeekChunk(s, type, nullptr, nullptr) ? reader(s) : nullptr;
    streamClose(s, nullptr);
    return result;
}

class PipelineGolden : public GlEngineTest {
protected:
    bool attachPlugins() override { return worldPluginAttach(); }
    std::int32_t windowWidth() const override { return pictureWidth; }
    std::int32_t windowHeight() const override { return pictureHeight; }

    void TearDown() override
    {
        for (Light* l : lights) {
            TransformFrame* f = l->object.parent;
            lightDestroy(l);
            frameDestroy(f);
        }
        if (clump)
            clumpDestroy(clump);
        if (world) {
            worldDetachCamera(world, camera);
            worldDestroy(world);
        }
        if (dictionary) {
            texDictMakeCurrent(nullptr);
            texDictDestroy(dictionary);
        }
        GlEngineTest::TearDown();
    }

    Light* addLight(std::uint8_t kind, ColourReal colour, Vector3 position, Vector3 axis, float angle, float radius)
    {
        Light* l = lightCreate(kind);
        lightSetColour(l, &colour);
        l->radius = radius;
        TransformFrame* f = frameCreate();
        frameRotate(f, &axis, angle, matrixCombineReplace);
        frameTranslate(f, &position, matrixCombinePostConcat);
        objectSetParentFrame(&l->object, f);
        worldAttachLight(world, l);
        lights.push_back(l);
        return l;
    }

    SceneWorld* world = nullptr;
    Clump* clump = nullptr;
    TextureDictionary* dictionary = nullptr;
    std::vector<Light*> lights;
};

TEST_F(PipelineGolden, AWorldAndAClumpThroughThePipelines)
{
    ASSERT_NE(atomicGetDefaultPipeline(), nullptr);
    // The world's texture, found by name in the current dictionary.
    dictionary = texDictCreate();
    ASSERT_NE(dictionary, nullptr);
    Texture* checker = makeTexture(32, 32, reRASTERFORMAT888, [](int x, int y) {
        return ((x / 8 + y / 8) % 2) ? 0xFFE8E0D0u : 0xFF505868u;
    });
    ASSERT_NE(checker, nullptr);
    textureSetName(checker, "checker");
    texDictAddTexture(dictionary, checker);
    texDictMakeCurrent(dictionary);

    world = readChunkOf(worldBytes(), chunkWorld, worldStreamRead);
    ASSERT_NE(world, nullptr) << describe(takeError());
    clump = readChunkOf(clumpBytes(), chunkClump, clumpStreamRead);
    ASSERT_NE(clump, nullptr) << describe(takeError());
    worldAddClump(world, clump);

    // Sun from above and behind the camera, a dim sky, and a warm lamp low
    // over the ground on the right (the engine's x runs to the left of the
    // screen) that lights only what is near it.
    addLight(lightDirectional, {0.75f, 0.75f, 0.7f, 1.0f}, {0, 10, 0}, {1, 0.4f, 0}, 60.0f, 0.0f);
    addLight(lightAmbient, {0.3f, 0.3f, 0.35f, 1.0f}, {}, {0, 1, 0}, 0.0f, 0.0f);
    addLight(lightPoint, {1.0f, 0.5f, 0.1f, 1.0f}, {-5.0f, 0.6f, -1.0f}, {0, 1, 0}, 0.0f, 5.0f);

    // The camera above the near edge, looking down at the scene.
    TransformFrame* eye = camera->object.parent;
    Vector3 right{1, 0, 0};
    Vector3 at{0, 6.5f, -7.0f};
    frameRotate(eye, &right, 32.0f, matrixCombineReplace);
    frameTranslate(eye, &at, matrixCombinePostConcat);
    const Vector2 window{0.8f, 0.6f};
    cameraSetViewExtent(camera, &window);
    cameraSetNearPlane(camera, 0.5f);
    cameraSetFarPlane(camera, 40.0f);
    worldAttachCamera(world, camera);

    clear(camera, 0x50, 0x70, 0xA0);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    worldRenderVisible(world);
    ASSERT_NE(cameraFinishRender(camera), nullptr);
    const Picture p = readBack();
    ASSERT_EQ(p.width, unsigned(pictureWidth));

    // Sky above the ground's far edge.
    EXPECT_TRUE(near(p.at(80, 2), 0x50, 0x70, 0xA0)) << text(p.at(80, 2));
    // The large pyramid's front face: lit red.
    const Pixel face = p.at(92, 50);
    EXPECT_TRUE(face.r > 180 && face.g < 90 && face.b < 70) << text(face);
    // A light and a dark square of the textured material side by side.
    const Pixel light = p.at(80, 100), dark = p.at(85, 100);
    EXPECT_TRUE(light.r > dark.r + 80 && light.g > dark.g + 80 && light.b > dark.b + 60)
        << text(light) << " " << text(dark);
    // The green stripe near the lamp is warmer than one far from it.
    const Pixel lamp = p.at(122, 85), far = p.at(15, 80);
    EXPECT_GT(lamp.r, far.r + 15) << text(lamp) << " " << text(far);
    EXPECT_TRUE(near(far, 81, 144, 82, 6)) << text(far);
    EXPECT_TRUE(matchesGolden("pipeline_world", p.width, p.height, p.rgba, 3, 40));
}

}  // namespace
