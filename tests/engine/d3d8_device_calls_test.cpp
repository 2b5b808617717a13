/*
 * Tests the layer between the engine and the Direct3D 8 device: cached transforms and materials,
 * dynamic vertex buffers, and lights. A fake device logs the calls, so a test notes the log's
 * length, acts, and counts what was sent since. Lights go through a cycle the tests follow: they
 * are added for a pass, which sends their data if it changed, and applying the pass then enables
 * them and turns the others off. Render states reach the device only at a flush, so they are read
 * after one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "d3d8_fixture.h"
#include "engine/core/matrix.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "engine/world/light.h"

namespace {

class DeviceCalls : public D3d8Test {};

// A null matrix stands for the identity. The first call sends it and the next two match the cache,
// even though one comes through the world-transform function, so a single call is logged.
TEST_F(DeviceCalls, TransformsAreSentOnlyWhenTheyChange)
{
    ASSERT_TRUE(start());
    std::size_t from = fake.log().size();
    EXPECT_TRUE(d3d8SetTransform(D3DTS_WORLD, nullptr));
    EXPECT_TRUE(d3d8SetTransform(D3DTS_WORLD, nullptr));
    EXPECT_TRUE(d3d8SetWorldTransform(nullptr));
    EXPECT_EQ(fake.log().count("SetTransform", from), 1u);

    Matrix m{};
    m.right = {2, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.position = {1, 2, 3};
    EXPECT_TRUE(d3d8SetWorldTransform(&m));
    EXPECT_TRUE(d3d8SetWorldTransform(&m));
    EXPECT_EQ(fake.log().count("SetTransform", from), 2u);
    // The engine matrix has no fourth column. It is filled in as 0, 0, 0, 1, with the position
    // going to _41 to _43.
    D3DMATRIX sent = *fake.transform(D3DTS_WORLD);
    EXPECT_EQ(sent._11, 2.0f);
    EXPECT_EQ(sent._41, 1.0f);
    EXPECT_EQ(sent._43, 3.0f);
    EXPECT_EQ(sent._44, 1.0f);
    D3DMATRIX cached{};
    ASSERT_TRUE(d3d8GetTransform(D3DTS_WORLD, &cached));
    EXPECT_EQ(std::memcmp(&cached, &sent, sizeof cached), 0);
    // After a matrix, the identity goes out again.
    EXPECT_TRUE(d3d8SetWorldTransform(nullptr));
    EXPECT_EQ(fake.log().count("SetTransform", from), 3u);
    ASSERT_TRUE(d3d8GetTransform(D3DTS_TEXTURE3, &cached));
    EXPECT_EQ(cached._11, 1.0f);
    EXPECT_FALSE(d3d8SetTransform(300, nullptr));
}

// The material combines the global ambient colour, the surface's factors and an optional colour.
// Repeating the same inputs must send nothing.
TEST_F(DeviceCalls, MaterialIsSentWhenDiffuseOrAmbientChange)
{
    ASSERT_TRUE(start());
    std::size_t from = fake.log().size();
    d3d8AmbientColour = {0.5f, 0.25f, 1.0f, 1.0f};
    SurfaceProperties surface{1.0f, 0.0f, 0.5f};
    EXPECT_TRUE(d3d8SetSurfaceMaterial(nullptr, &surface, false));
    EXPECT_TRUE(d3d8SetSurfaceMaterial(nullptr, &surface, false));
    EXPECT_EQ(fake.log().count("SetMaterial", from), 1u);
    D3DMATERIAL8 m = *fake.material();
    EXPECT_EQ(m.Diffuse.r, 0.5f);
    EXPECT_EQ(m.Ambient.g, 0.25f);
    ColourRGBA colour{255, 0, 51, 255};
    surface.ambient = 0.5f;
    EXPECT_TRUE(d3d8SetSurfaceMaterial(&colour, &surface, true));
    m = *fake.material();
    EXPECT_FLOAT_EQ(m.Diffuse.r, 0.5f);
    // Worked through: blue is 51 / 255 * 0.5 = 0.1, and ambient red is 0.5 global * 0.5 surface *
    // 1 = 0.25. Alpha is not scaled by the surface.
    EXPECT_FLOAT_EQ(m.Diffuse.b, 0.1f);
    EXPECT_FLOAT_EQ(m.Ambient.r, 0.25f);
    EXPECT_FLOAT_EQ(m.Ambient.a, 1.0f);
    EXPECT_EQ(fake.log().count("SetMaterial", from), 2u);
}

// Leftover vertices are dropped: 7 make two listed triangles. Strips share vertices, so 5 give
// four lines or three triangles, and a fan of 2 gives none.
TEST_F(DeviceCalls, DrawsCountPrimitivesByType)
{
    struct Case {
        D3DPRIMITIVETYPE type;
        UINT n;
        UINT primitives;
    };
    const Case cases[] = {
        {D3DPT_POINTLIST, 5, 5},   {D3DPT_LINELIST, 5, 2},     {D3DPT_LINESTRIP, 5, 4},
        {D3DPT_TRIANGLELIST, 7, 2}, {D3DPT_TRIANGLESTRIP, 5, 3}, {D3DPT_TRIANGLEFAN, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d3d8PrimitiveCount(c.type, c.n), c.primitives) << c.type;
}

TEST_F(DeviceCalls, TheRingFillsWithNoOverwriteAndDiscardsOnWrap)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(d3d8BeginScene());
    // Locks room for count vertices and returns the resulting Lock call, whose arguments are
    // offset, size and flags. The base is the offset counted in vertices.
    auto lock = [&](UINT stride, UINT count, UINT expectBase) {
        IDirect3DVertexBuffer8* vb = nullptr;
        BYTE* p = nullptr;
        UINT base = 0;
        std::size_t from = fake.log().size();
        EXPECT_TRUE(d3d8DynamicVertexBufferLock(stride, count, &vb, &p, &base));
        EXPECT_EQ(base, expectBase);
        d3d8VertexBufferUnlock(vb);
        auto locks = fake.log().filter({"Lock"}, from);
        return locks.empty() ? FakeCall{} : locks.back();
    };
    FakeCall first = lock(16, 10, 0);
    EXPECT_EQ(first.args, (std::vector<std::string>{"0", "160", fakeArg(std::uint64_t{0x2800})}));
    // 160 is a multiple of 24 only from 168 on.
    FakeCall second = lock(24, 10, 7);
    // The offset must be a whole number of strides, because draws address the buffer by vertex:
    // 168 / 24 = 7. The flags change from the discarding to the no-overwrite form, since earlier
    // data may still be in use.
    EXPECT_EQ(second.args, (std::vector<std::string>{"168", "240", fakeArg(std::uint64_t{0x1800})}));
    EXPECT_EQ(second.object, first.object);
    // What does not fit in the current buffer goes to the next one.
    FakeCall third = lock(16, 0x40000 / 16 - 10, 0);
    EXPECT_NE(third.object, first.object);
    EXPECT_EQ(third.args[2], fakeArg(std::uint64_t{0x2800}));
    // Larger than a buffer: that buffer is made again at the size asked for.
    FakeCall fourth = lock(16, 0x8000, 0);
    EXPECT_EQ(fourth.args[1], fakeArg(std::uint64_t{0x80000}));
    d3d8Device->EndScene();
    // EndScene was called on the device directly, so the engine's own record of the open scene has
    // to be cleared by hand.
    d3d8State.sceneOpen = false;
}

// The second lock would get base 10 and a no-overwrite flag from the ring; here both start at 0
// and discard. The base is preset to 99 to show that it is written.
TEST_F(DeviceCalls, WithoutHardwareTransformTheRingIsOneBufferAlwaysDiscarded)
{
    fake.caps().DevCaps = 0;
    ASSERT_TRUE(start());
    for (int i = 0; i < 2; ++i) {
        IDirect3DVertexBuffer8* vb = nullptr;
        BYTE* p = nullptr;
        UINT base = 99;
        std::size_t from = fake.log().size();
        ASSERT_TRUE(d3d8DynamicVertexBufferLock(16, 10, &vb, &p, &base));
        EXPECT_EQ(base, 0u);
        d3d8VertexBufferUnlock(vb);
        EXPECT_EQ(fake.log().filter({"Lock"}, from).back().args[2], fakeArg(std::uint64_t{0x2800}));
    }
}

// ---- lights ---------------------------------------------------------------------

class Lights : public D3d8Test {
protected:
    std::vector<Light*> lights;
    std::vector<TransformFrame*> frames;

    // Lights go before their frames, and both before the light module is closed, because
    // destructing a light gives its device index back.
    void TearDown() override
    {
        for (Light* l : lights)
            dropLight(l);
        for (TransformFrame* f : frames)
            frameDestroy(f);
        d3d8LightsClose();
        D3d8Test::TearDown();
    }

    // Builds a light by hand, with plugin data and a frame of its own at (1, 2, 3). The fixture
    // owns both; a light freed early must go through destroyLight, or TearDown would free it
    // twice.
    Light* makeLight(std::uint8_t kind, float radius = 10.0f, ColourReal colour = {1, 1, 1, 1}, Vector3 at = {0, 0, 1})
    {
        // The registry's size is used instead of sizeof(Light), as plugin data lives in the same
        // block.
        auto* light = static_cast<Light*>(std::calloc(1, static_cast<std::size_t>(lightRegistry.size)));
        light->object.type = lightObjectType;
        light->object.subtype = kind;
        light->object.flags = lightLightsAtomics | lightLightsWorld;
        light->object.link.next = light->object.link.prev = &light->object.link;
        light->radius = radius;
        light->colour = colour;
        EXPECT_NE(pluginRegistryConstructObject(&lightRegistry, light), nullptr);
        TransformFrame* frame = frameCreate();
        Matrix m{};
        // The up vector must not be parallel to the direction, or the cross product for right
        // would be zero; a vertical light therefore uses x as up.
        Vector3 up = std::fabs(at.y) > 0.9f ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
        m.at = at;
        m.up = up;
        m.right = {up.y * at.z - up.z * at.y, up.z * at.x - up.x * at.z, up.x * at.y - up.y * at.x};
        m.position = {1, 2, 3};
        frameTransform(frame, &m, matrixCombineReplace);
        objectSetParentFrame(&light->object, frame);
        lights.push_back(light);
        frames.push_back(frame);
        return light;
    }

    static void dropLight(Light* light)
    {
        pluginRegistryDestructObject(&lightRegistry, light);
        objectUnlinkFromFrame(&light->object);
        std::free(light);
    }

    void destroyLight(Light* light)
    {
        std::erase(lights, light);
        dropLight(light);
    }
};

// All ten lights are accepted and get an index, but only the first eight are enabled. Applying a
// pass also empties its list, so the next one enables just what was added since.
TEST_F(Lights, OnlyAsManyAsTheDeviceTakesAreEnabled)
{
    ASSERT_TRUE(start(true));
    ASSERT_TRUE(d3d8LightsOpen());
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(d3d8LightsAddLocal(makeLight(lightPoint)));
    d3d8LightsApply(true);
    for (DWORD i = 0; i < 10; ++i)
        EXPECT_EQ(fake.lightEnabled(i), i < 8) << i;
    d3d8RenderStateFlush();
    EXPECT_EQ(fake.renderState(D3DRS_LIGHTING), 1u);
    // Next pass: only lights 2 and 9; the others go off.
    d3d8LightsAddLocal(lights[2]);
    d3d8LightsAddLocal(lights[9]);
    d3d8LightsApply(true);
    for (DWORD i = 0; i < 10; ++i)
        EXPECT_EQ(fake.lightEnabled(i), i == 2 || i == 9) << i;
    d3d8LightsApply(false);
    d3d8RenderStateFlush();
    EXPECT_EQ(fake.renderState(D3DRS_LIGHTING), 0u);
}

TEST_F(Lights, LocalLightsByKind)
{
    ASSERT_TRUE(start(true));
    ASSERT_TRUE(d3d8LightsOpen());
    Light* point = makeLight(lightPoint, 4.0f, {0.5f, 0.25f, 1.0f, 1.0f});
    ASSERT_TRUE(d3d8LightsAddLocal(point));
    D3DLIGHT8 l = *fake.light(0);
    EXPECT_EQ(l.Type, D3DLIGHT_POINT);
    EXPECT_EQ(l.Range, 4.0f);
    EXPECT_EQ(l.Diffuse.g, 0.25f);
    EXPECT_EQ(l.Position.z, 3.0f);
    EXPECT_EQ(l.Attenuation0, 1.0f);
    EXPECT_EQ(l.Attenuation1, 0.0f);
    // The attenuation is 5 / radius squared, so at the full range of 4 the light is down to 1 / (1
    // + 5), a sixth.
    EXPECT_EQ(l.Attenuation2, 5.0f / 16.0f);

    // A cone of 1.6 radians would be 3.2 across: the device takes pi at most.
    Light* spot = makeLight(lightSpot);
    // The field holds minus the cosine of half the cone, while the device wants the full angle, so
    // a half angle of 0.5 becomes 1.0 below.
    spot->coneAngle = -std::cos(1.6f);
    ASSERT_TRUE(d3d8LightsAddLocal(spot));
    l = *fake.light(1);
    EXPECT_EQ(l.Type, D3DLIGHT_SPOT);
    EXPECT_FLOAT_EQ(l.Phi, 3.1415927f);
    EXPECT_FLOAT_EQ(l.Theta, 3.1415927f - 0.001f);
    EXPECT_LE(l.Theta, l.Phi);
    EXPECT_EQ(l.Direction.z, 1.0f);

    Light* narrow = makeLight(lightSpot);
    narrow->coneAngle = -std::cos(0.5f);
    ASSERT_TRUE(d3d8LightsAddLocal(narrow));
    l = *fake.light(2);
    EXPECT_NEAR(l.Phi, 1.0f, 1e-5f);
    EXPECT_EQ(l.Theta, l.Phi);

    Light* soft = makeLight(lightSoftSpot);
    soft->coneAngle = -std::cos(0.5f);
    ASSERT_TRUE(d3d8LightsAddLocal(soft));
    l = *fake.light(3);
    // A soft spot fades from its axis outwards, hence an inner angle of 0; a plain spot has both
    // angles equal unless capped.
    EXPECT_EQ(l.Theta, 0.0f);
    EXPECT_NEAR(l.Phi, 1.0f, 1e-5f);

    // No radius, or a kind that is not local: nothing is sent or enabled.
    std::size_t from = fake.log().size();
    EXPECT_FALSE(d3d8LightsAddLocal(makeLight(lightPoint, 0.0f)));
    EXPECT_FALSE(d3d8LightsAddLocal(makeLight(lightAmbient)));
    EXPECT_EQ(fake.log().count("SetLight", from), 0u);
    d3d8LightsApply(true);
    // The four are the lights accepted above; the two refused ones took no index.
    EXPECT_EQ(fake.log().count("LightEnable", from), 4u);
}

TEST_F(Lights, ARepeatedLightIsNotSentAgain)
{
    ASSERT_TRUE(start(true));
    ASSERT_TRUE(d3d8LightsOpen());
    // Each change of a directional light sends it again; the same light
    // twice does not.
    struct Case {
        const char* name;
        void (*change)(Light* light);
    };
    const Case cases[] = {
        {"colour", [](Light* light) { light->colour.red = 0.5f; }},
        {"direction",
         [](Light* light) {
             // Only the frame is turned, not the light, so the cache has to compare the direction
             // as well as the light's own fields.
             Matrix turn{};
             turn.right = {1, 0, 0};
             turn.up = {0, 0, 1};
             turn.at = {0, -1, 0};
             frameTransform(light->object.parent, &turn, matrixCombineReplace);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Light* light = makeLight(lightDirectional);
        std::size_t from = fake.log().size();
        d3d8LightsAddDirectional(light);
        d3d8LightsAddDirectional(light);
        EXPECT_EQ(fake.log().count("SetLight", from), 1u);
        c.change(light);
        d3d8LightsAddDirectional(light);
        EXPECT_EQ(fake.log().count("SetLight", from), 2u);
        // Ends the pass before the light is freed, so that it is not left waiting in the list.
        d3d8LightsApply(true);
        destroyLight(light);
    }
}

// Indices are handed out when a light is first added, not when it is made, so a new light holds
// -1. The lowest free one is reused: 5 comes back before 7 is taken.
TEST_F(Lights, AFreedIndexIsTakenFirst)
{
    ASSERT_TRUE(start(true));
    ASSERT_TRUE(d3d8LightsOpen());
    for (int i = 0; i < 7; ++i)
        d3d8LightsAddLocal(makeLight(lightPoint));
    d3d8LightsApply(false);
    Light* fifth = lights[5];
    EXPECT_EQ(d3d8LightExt(fifth)->index, 5);
    destroyLight(fifth);
    Light* fresh = makeLight(lightPoint);
    EXPECT_EQ(d3d8LightExt(fresh)->index, -1);
    d3d8LightsAddLocal(fresh);
    EXPECT_EQ(d3d8LightExt(fresh)->index, 5);
    d3d8LightsAddLocal(makeLight(lightPoint));
    EXPECT_EQ(d3d8LightExt(lights.back())->index, 7);
    d3d8LightsApply(false);
}

// Head of a circular list, linked by hand in the test below. The callback ignores its world
// argument and hands back this list.
EngineLink testGlobalLights;
EngineLink* testWorldLights(SceneWorld*)
{
    return &testGlobalLights;
}

// Only lights whose flags match the pass take part. For atomics that is sun and sky, giving
// ambient red 0.25; for the world glow joins them, and red becomes 0.25 + 0.25 = 0.5.
TEST_F(Lights, WorldLightsForAPass)
{
    ASSERT_TRUE(start(true));
    ASSERT_TRUE(d3d8LightsOpen());
    Light* sun = makeLight(lightDirectional, 0.0f, {0.5f, 0.5f, 0.5f, 1.0f}, {0, -1, 0});
    Light* sky = makeLight(lightAmbient, 0.0f, {0.25f, 0.5f, 0.0f, 1.0f});
    Light* glow = makeLight(lightAmbient, 0.0f, {0.25f, 0.0f, 0.5f, 1.0f});
    glow->object.flags = lightLightsWorld;
    testGlobalLights.next = testGlobalLights.prev = &testGlobalLights;
    for (Light* l : {sun, sky, glow}) {
        l->worldLink.prev = testGlobalLights.prev;
        l->worldLink.next = &testGlobalLights;
        testGlobalLights.prev->next = &l->worldLink;
        testGlobalLights.prev = &l->worldLink;
    }
    worldGlobalLights = testWorldLights;
    int world = 0;
    // Any non-null pointer will do, as the callback never looks at the world.
    renderEngine->currentWorld = reinterpret_cast<SceneWorld*>(&world);

    EXPECT_TRUE(d3d8LightsSetWorldLights(lightLightsAtomics));
    EXPECT_EQ(d3d8AmbientColour.red, 0.25f);
    EXPECT_EQ(d3d8AmbientColour.blue, 0.0f);
    EXPECT_EQ(d3d8AmbientColour.alpha, 1.0f);
    D3DLIGHT8 l = *fake.light(0);
    EXPECT_EQ(l.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(l.Direction.y, -1.0f);
    d3d8LightsApply(true);
    EXPECT_TRUE(fake.lightEnabled(0));
    d3d8RenderStateFlush();
    // The ambient state is just white or black; the summed colour itself reaches the device
    // through the material.
    EXPECT_EQ(fake.renderState(D3DRS_AMBIENT), 0xFFFFFFFFu);

    EXPECT_TRUE(d3d8LightsSetWorldLights(lightLightsWorld));
    EXPECT_EQ(d3d8AmbientColour.red, 0.5f);
    EXPECT_EQ(d3d8AmbientColour.blue, 0.5f);
    EXPECT_FALSE(d3d8LightsSetWorldLights(0x80));
    d3d8RenderStateFlush();
    EXPECT_EQ(fake.renderState(D3DRS_AMBIENT), 0u);
    d3d8LightsApply(true);

    // Both globals outlive the test, and the world pointer refers to a local variable.
    renderEngine->currentWorld = nullptr;
    worldGlobalLights = nullptr;
}

// A Direct3D 8 reset loses the lights set on the device. Showing a raster finds the device in need
// of a reset, performs it, and must then send both the light and its enabled state from the cache,
// without the light being added again.
TEST_F(Lights, CachedLightsAreSentAgainAfterAReset)
{
    ASSERT_TRUE(start(true));
    ASSERT_TRUE(d3d8LightsOpen());
    d3d8LightsAddLocal(makeLight(lightPoint, 3.0f));
    d3d8LightsApply(true);
    ASSERT_TRUE(fake.lightEnabled(0));
    fake.setDeviceState(FakeDeviceState::NotReset);
    ASSERT_TRUE(d3d8RasterShow(nullptr, nullptr, 0));
    ASSERT_EQ(fake.resetCount(), 1);
    ASSERT_TRUE(fake.light(0).has_value());
    EXPECT_EQ(fake.light(0)->Range, 3.0f);
    EXPECT_TRUE(fake.lightEnabled(0));
}

}  // namespace
