/*
 * Checks how a camera turns its settings and its frame into matrices, a depth mapping and a
 * frustum for culling, with a fake Direct3D 8 device holding what is sent. The fixture supplies a
 * camera, and tests change its planes, window, projection or frame. Starting a render then brings
 * the view matrix and the frustum up to date and sends both transforms, so a test that reads those
 * must start one first.
 */
#include "engine/core/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "d3d8_fixture.h"
#include "engine/d3d8/d3d8_device_calls.h"

namespace {

class Cameras : public D3d8Test {
protected:
    Camera* camera = nullptr;

    void SetUp() override
    {
        D3d8Test::SetUp();
        ASSERT_TRUE(start());
        camera = makeCamera();
        ASSERT_NE(camera, nullptr);
    }

    // A test may end with a render still open, as the projection test does, so it is finished
    // before the camera goes. The base fixture is torn down last.
    void TearDown() override
    {
        if (renderEngine->currentCamera)
            cameraFinishRender(camera);
        destroyCamera(camera);
        D3d8Test::TearDown();
    }

    void place(Vector3 right, Vector3 up, Vector3 at, Vector3 position)
    {
        Matrix m{};
        m.right = right;
        m.up = up;
        m.at = at;
        m.position = position;
        frameTransform(camera->object.parent, &m, matrixCombineReplace);
    }

    // An empty render, enough to rebuild the view matrix and frustum from the current settings. A
    // failed assertion in here returns from this helper only, not from the calling test.
    void sync()
    {
        ASSERT_EQ(cameraStartRender(camera), camera);
        ASSERT_EQ(cameraFinishRender(camera), camera);
    }

    // Reads sixteen consecutive floats from _11 on, row by row. The label counts from 1, so index
    // 6 prints as element 23.
    static void expectMatrix(const D3DMATRIX& actual, const float (&expected)[16])
    {
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR((&actual._11)[i], expected[i], 1e-5f) << "element " << i / 4 + 1 << i % 4 + 1;
    }
};

TEST_F(Cameras, ANewCameraHasTheDefaults)
{
    Camera* fresh = cameraObjectCreate();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->object.type, cameraObjectType);
    EXPECT_EQ(fresh->object.parent, nullptr);
    EXPECT_EQ(fresh->nearPlane, 0.05f);
    EXPECT_EQ(fresh->farPlane, 10.0f);
    EXPECT_EQ(fresh->fogPlane, 5.0f);
    EXPECT_EQ(fresh->viewWindow.x, 1.0f);
    EXPECT_EQ(fresh->viewWindow.y, 1.0f);
    EXPECT_EQ(fresh->recipViewWindow.x, 1.0f);
    EXPECT_EQ(fresh->viewOffset.x, 0.0f);
    EXPECT_EQ(fresh->projection, cameraPerspective);
    EXPECT_EQ(fresh->frameBuffer, nullptr);
    EXPECT_EQ(fresh->beginRender, cameraBeginRenderDefault);
    // Depth range 0..1 less a ten-thousandth at each end, over 1/near .. 1/far.
    EXPECT_NEAR(fresh->zScale * (1.0f / 0.05f) + fresh->zShift, 0.0001f, 1e-6f);
    // The two ends fix the mapping: 1/near is 20 and 1/far is 0.1, so zScale is -0.9998 / 19.9,
    // about -0.0502, and zShift is about 1.0049.
    EXPECT_NEAR(fresh->zScale * (1.0f / 10.0f) + fresh->zShift, 0.9999f, 1e-6f);
    EXPECT_TRUE(cameraObjectDestroy(fresh));
}

TEST_F(Cameras, AnUnknownProjectionChangesNothing)
{
    EXPECT_EQ(cameraSetProjectionType(camera, 3), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000003u}));
    EXPECT_EQ(camera->projection, cameraPerspective);
    EXPECT_EQ(cameraSetProjectionType(camera, cameraParallel), camera);
    // A parallel camera maps z itself instead of 1/z, so changing the type must recompute the
    // scale: 0.9998 / 9.95, about 0.1005.
    EXPECT_NEAR(camera->zScale * 0.05f + camera->zShift, 0.0001f, 1e-6f);
    EXPECT_NEAR(camera->zScale * 10.0f + camera->zShift, 0.9999f, 1e-6f);
}

TEST_F(Cameras, TheViewMatrixFollowsTheFrameAtTheNextStart)
{
    sync();
    Vector3 to{0, 0, 4};
    frameTranslate(camera->object.parent, &to, matrixCombinePostConcat);
    EXPECT_EQ(camera->viewMatrix.position.z, 0.0f) << "stale until the next start";
    sync();
    // The view matrix inverts the frame, so a move of +4 along z shows up as -4.
    EXPECT_EQ(camera->viewMatrix.position.z, -4.0f);
}

TEST_F(Cameras, ViewAndProjectionTransformsReachTheDevice)
{
    // The camera looks along +x from (5, 0, 0), its right pointing along -z.
    place({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {5, 0, 0});
    Vector2 window{1.0f, 0.75f};
    Vector2 offset{0.1f, 0.2f};
    cameraSetViewExtent(camera, &window);
    cameraSetViewOffset(camera, &offset);
    cameraSetNearPlane(camera, 1.0f);
    cameraSetFarPlane(camera, 101.0f);
    ASSERT_EQ(cameraStartRender(camera), camera);
    // The inverse of the frame with every row's x negated.
    const float view[16] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -5, 1};
    expectMatrix(*fake.transform(D3DTS_VIEW), view);
    const float r = 1.0f / 0.75f;
    // With planes at 1 and 101 the depth factor is 101 / 100 = 1.01. The offset enters row 3 and,
    // negated, row 4, so it cancels at z = 1: 0.1 * 1 - 0.1 = 0.
    const float perspective[16] = {1, 0, 0, 0, 0, r, 0, 0, 0.1f, 0.2f * r, 1.01f, 1,
                                   -0.1f, -0.2f * r, -1.01f, 0};
    expectMatrix(*fake.transform(D3DTS_PROJECTION), perspective);
    cameraFinishRender(camera);

    cameraSetProjectionType(camera, cameraParallel);
    ASSERT_EQ(cameraStartRender(camera), camera);
    const float parallel[16] = {1, 0, 0, 0, 0, r, 0, 0, 0.1f, 0.2f * r, 0.01f, 0, -0.1f, -0.2f * r, -0.01f, 1};
    expectMatrix(*fake.transform(D3DTS_PROJECTION), parallel);
}

// The result is 0 for a sphere outside, 1 for one that touches a plane and 2 for one inside;
// wholly is true just for 2.
struct SphereCase {
    const char* name;
    BoundingSphere sphere;
    std::int32_t result;
    bool wholly;
};

TEST_F(Cameras, SpheresAgainstThePerspectiveFrustum)
{
    cameraSetNearPlane(camera, 1.0f);
    cameraSetFarPlane(camera, 100.0f);
    sync();
    // The side planes run along x = z here, so (60, 0, 50) is 10 / sqrt(2), about 7.1, outside,
    // beyond a radius of 1. The last centre is 6 short of the near plane, within its radius of
    // 6.5.
    const SphereCase cases[] = {
        {"well inside", {{0, 0, 50}, 1}, 2, true},
        {"beyond the far plane", {{0, 0, 200}, 1}, 0, false},
        {"on the far plane", {{0, 0, 100}, 0.1f}, 1, false},
        {"centre on a side plane", {{50, 0, 50}, 0.1f}, 1, false},
        {"outside a side plane", {{60, 0, 50}, 1}, 0, false},
        {"above the top", {{0, 60, 50}, 1}, 0, false},
        {"in front of the near plane", {{0, 0, 0.5f}, 0.1f}, 0, false},
        {"across the near plane", {{0, 0, 0.95f}, 0.1f}, 1, false},
        {"large enough to reach in", {{0, 0, -5}, 6.5f}, 1, false},
    };
    for (const SphereCase& c : cases) {
        EXPECT_EQ(cameraFrustumTestSphere(camera, &c.sphere), c.result) << c.name;
        EXPECT_EQ(cameraFrustumContainsSphere(camera, &c.sphere), c.wholly) << c.name;
    }
}

TEST_F(Cameras, SpheresAgainstTheParallelFrustum)
{
    Vector2 window{10.0f, 10.0f};
    cameraSetViewExtent(camera, &window);
    cameraSetProjectionType(camera, cameraParallel);
    // Parallel is chosen before the near plane goes to 0, because the perspective depth mapping
    // divides by the near distance.
    cameraSetNearPlane(camera, 0.0f);
    cameraSetFarPlane(camera, 100.0f);
    sync();
    const SphereCase cases[] = {
        {"inside", {{0, 0, 50}, 1}, 2, true},
        {"beside", {{11.5f, 0, 50}, 1}, 0, false},
        {"on the side", {{10, 0, 50}, 1}, 1, false},
        {"below", {{0, -12, 50}, 1}, 0, false},
        {"behind", {{0, 0, -2}, 1}, 0, false},
    };
    for (const SphereCase& c : cases) {
        EXPECT_EQ(cameraFrustumTestSphere(camera, &c.sphere), c.result) << c.name;
        EXPECT_EQ(cameraFrustumContainsSphere(camera, &c.sphere), c.wholly) << c.name;
    }
}

TEST_F(Cameras, BoxesAreRejectedOnlyWhenWhollyBeyondAPlane)
{
    cameraSetNearPlane(camera, 1.0f);
    cameraSetFarPlane(camera, 100.0f);
    sync();
    struct Case {
        BoundingBox box;
        bool inside;
    };
    // The maximum corner comes first. The second box has every corner outside the frustum, yet no
    // single plane has all of it beyond, so it is kept. The fourth starts at x = 60, where the
    // side plane reaches only x = 50.
    const Case cases[] = {
        {{{1, 1, 11}, {-1, -1, 9}}, true},
        {{{200, 1, 60}, {-200, -1, 40}}, true},
        {{{1, 1, 300}, {-1, -1, 200}}, false},
        {{{80, 1, 50}, {60, -1, 40}}, false},
        {{{1, 1, 0.5f}, {-1, -1, -3}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cameraFrustumTestBox(camera, &c.box), c.inside);
    // The frustum's own box holds its corners.
    EXPECT_NEAR(camera->frustumBoundBox.max.z, 100.0f, 1e-4f);
    EXPECT_NEAR(camera->frustumBoundBox.min.x, -100.0f, 1e-4f);
}

TEST_F(Cameras, ACloneCopiesTheView)
{
    Vector2 window{2.0f, 1.5f};
    cameraSetViewExtent(camera, &window);
    cameraSetFarPlane(camera, 80.0f);
    camera->fogPlane = 40.0f;
    Camera* copy = cameraClone(camera);
    ASSERT_NE(copy, nullptr);
    // The clone shares the original's frame and frame buffer; it gets no copies of its own.
    EXPECT_EQ(copy->object.parent, camera->object.parent);
    EXPECT_EQ(copy->viewWindow.x, 2.0f);
    EXPECT_EQ(copy->farPlane, 80.0f);
    EXPECT_EQ(copy->fogPlane, 40.0f);
    EXPECT_EQ(copy->frameBuffer, camera->frameBuffer);
    EXPECT_EQ(copy->zScale, camera->zScale);
    EXPECT_TRUE(cameraObjectDestroy(copy));
}

}  // namespace
