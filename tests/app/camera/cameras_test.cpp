// Player cameras: the viewport grid, the main camera and the viewport cameras
// whose rasters are parts of its rasters, what destroying them takes with it,
// the clip planes per mode, and the matrix re-orthonormalisers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "view/camera/cameras.h"
#include "kit/loop/window.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/world/world.h"
#include "../engine_world_fixture.h"
#include "objects/script/script_cameras.h"
#include "objects/objdef.h"
#include "objects/objects.h"

namespace {

// Exercises the camera layer by building cameras, then reading the results back from shared
// globals such as cameraSlots, mainCamera and viewportCount. The CameraTest fixture fixes the
// screen at 640 by 480 and clears those globals around each test, because the cell sizes are cut
// from the screen size. A viewport camera's rasters are children of the main camera's, so viewport
// cameras are destroyed first and the main camera last. Live counts of rasters, cameras and frames
// show whether a destroy took exactly what it should. The grid and matrix tests make no camera and
// run without the fixture.
struct Rect {
    std::int32_t x, y, w, h;
    bool operator==(const Rect&) const = default;
};

// Drops a slot's viewport into the same shape as rasterRect gives, so that one expected cell can
// be compared with the slot, the colour raster and the depth raster alike.
Rect rectOf(const ViewportRect& r)
{
    return {r.x, r.y, r.width, r.height};
}

// Where a sub-raster lies in its top raster.
Rect rasterRect(const Raster* r)
{
    return {r->offsetX, r->offsetY, r->width, r->height};
}

// Only forgets pointers and destroys nothing: cameras still held by the slots would leak, so
// destroyAll has to run before this at the end of a test.
void resetCameraGlobals()
{
    for (CameraSlot& slot : cameraSlots)
        slot = CameraSlot{};
    mainCamera = referenceCamera = currentDrawCamera = nullptr;
    viewportCount = viewportCamerasCreated = 0;
    cameraFocusPoint = Vector3{0.0f, 0.0f, 0.0f};
    // These two are copied into a new camera's far and fog planes; the creation test expects
    // exactly 30 and 0.1 there.
    levelFarDistance = 30.0f;
    levelFogDistance = 0.1f;
}

class CameraTest : public EngineWorldTest {
protected:
    void SetUp() override
    {
        EngineWorldTest::SetUp();
        savedWidth = screenWidth;
        savedHeight = screenHeight;
        // A size that halves evenly, so two viewports are 320 wide or 240 high with nothing
        // truncated. The fractional sizes are left to the grid test.
        screenWidth = 640;
        screenHeight = 480;
        resetCameraGlobals();
    }
    void TearDown() override
    {
        // Has to come before resetCameraGlobals, which wipes the only pointers to the cameras.
        destroyAll();
        screenWidth = savedWidth;
        screenHeight = savedHeight;
        resetCameraGlobals();
    }

    // The way shutdown and the display-mode rebuild do it.
    void destroyAll()
    {
        // Goes through all slots, also those that never got a camera, so a null camera is passed
        // here as a matter of course. The main camera waits until after the loop because its
        // rasters are the parents of the viewport rasters.
        for (CameraSlot& slot : cameraSlots) {
            cameraDestroyKeepParents(slot.camera);
            // Cleared so that a second destroyAll finds nothing: several tests call it themselves
            // and TearDown then calls it again.
            slot.camera = nullptr;
        }
        cameraDestroy(mainCamera);
        // The reference and draw cameras are borrowed pointers to slot 0's camera, destroyed in
        // the loop above, so they are dropped without a destroy of their own.
        mainCamera = referenceCamera = currentDrawCamera = nullptr;
    }

    std::int32_t savedWidth = 0;
    std::int32_t savedHeight = 0;
};

// The aspect is height over width: the full screen gives 480 / 640 = 0.75, two side by side 480 /
// 320 = 1.5, two stacked 240 / 640 = 0.375. The swap flag chooses stacked halves for two viewports
// and changes nothing for one.
TEST(CameraGrid, CellsForOneToFourViewports)
{
    struct Case {
        std::int32_t width, height, count, swap;
        // Its length also sets which cell indices are asked for.
        std::vector<Rect> cells;
        float aspect;
    };
    const Case cases[] = {
        {640, 480, 1, 0, {{0, 0, 640, 480}}, 0.75f},
        {640, 480, 1, 1, {{0, 0, 640, 480}}, 0.75f},
        {640, 480, 2, 0, {{0, 0, 320, 480}, {320, 0, 320, 480}}, 1.5f},
        {640, 480, 2, 1, {{0, 0, 640, 240}, {0, 240, 640, 240}}, 0.375f},
        {640, 480, 3, 0, {{0, 0, 320, 240}, {320, 0, 320, 240}, {0, 240, 320, 240}}, 0.75f},
        {640, 480, 4, 1, {{0, 0, 320, 240}, {320, 0, 320, 240}, {0, 240, 320, 240}, {320, 240, 320, 240}}, 0.75f},
        // Cells of a fractional size: positions and sizes truncated, the
        // aspect from the unrounded sizes.
        {1001, 601, 2, 0, {{0, 0, 500, 601}, {500, 0, 500, 601}}, 601.0f / 500.5f},
        {1001, 601, 2, 1, {{0, 0, 1001, 300}, {0, 300, 1001, 300}}, 300.5f / 1001.0f},
    };
    // No fixture here, so the test puts the screen size back itself.
    const std::int32_t savedWidth = screenWidth, savedHeight = screenHeight;
    for (const Case& c : cases) {
        // cameraViewportCell takes no size; it reads the screen globals, which therefore have to
        // be set before each call.
        screenWidth = c.width;
        screenHeight = c.height;
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            ViewportRect rect{};
            float aspect = 0.0f;
            cameraViewportCell(static_cast<std::int32_t>(i), c.count, c.swap, &rect, &aspect);
            EXPECT_EQ(rectOf(rect), c.cells[i]) << c.width << "x" << c.height << " count " << c.count << " swap "
                                                << c.swap << " cell " << i;
            EXPECT_FLOAT_EQ(aspect, c.aspect) << "count " << c.count << " swap " << c.swap;
        }
    }
    screenWidth = savedWidth;
    screenHeight = savedHeight;
}

// The eye starts half a unit beyond the focus point along z, so a focus of (1, 2, 3) gives (1, 2,
// 3.5). The focus is set before the creation because it is read there.
TEST_F(CameraTest, CreateViewportsMakesTheMainCameraAndSubRectangles)
{
    cameraFocusPoint = Vector3{1.0f, 2.0f, 3.0f};
    cameraCreateViewports(2);
    ASSERT_NE(mainCamera, nullptr);
    ASSERT_NE(mainCamera->frameBuffer, nullptr);
    ASSERT_NE(mainCamera->depthBuffer, nullptr);
    EXPECT_EQ(mainCamera->frameBuffer->width, 640);
    EXPECT_EQ(mainCamera->frameBuffer->height, 480);
    EXPECT_EQ(viewportCount, 2);
    EXPECT_EQ(viewportCamerasCreated, 2);

    const Rect halves[] = {{0, 0, 320, 480}, {320, 0, 320, 480}};
    for (int i = 0; i < 2; ++i) {
        const CameraSlot& slot = cameraSlots[i];
        Camera* camera = slot.camera;
        ASSERT_NE(camera, nullptr) << i;
        EXPECT_NE(cameraGetFrame(camera), nullptr);
        // Parentage is what makes the viewport draw into a part of the main raster instead of a
        // raster of its own.
        EXPECT_EQ(camera->frameBuffer->parent, mainCamera->frameBuffer) << i;
        EXPECT_EQ(camera->depthBuffer->parent, mainCamera->depthBuffer) << i;
        EXPECT_EQ(rasterRect(camera->frameBuffer), halves[i]);
        EXPECT_EQ(rasterRect(camera->depthBuffer), halves[i]);
        EXPECT_EQ(rectOf(slot.viewport), halves[i]);
        EXPECT_FLOAT_EQ(slot.aspect, 1.5f);
        // The y half of the view window holds the slot's size and x is that size over the aspect:
        // 0.5 / 1.5 is about 0.333 for a tall half.
        EXPECT_FLOAT_EQ(camera->viewWindow.x, 0.5f / 1.5f);
        EXPECT_FLOAT_EQ(camera->viewWindow.y, 0.5f);
        EXPECT_FLOAT_EQ(camera->nearPlane, 0.025f);
        EXPECT_FLOAT_EQ(camera->farPlane, 30.0f);
        EXPECT_FLOAT_EQ(camera->fogPlane, 0.1f);
        EXPECT_EQ(slot.mode, 12);
        EXPECT_FLOAT_EQ(slot.viewWindow, 0.5f);
        EXPECT_FLOAT_EQ(slot.eye.x, 1.0f);
        EXPECT_FLOAT_EQ(slot.eye.y, 2.0f);
        EXPECT_FLOAT_EQ(slot.eye.z, 3.5f);
        // The slot defaults ran.
        EXPECT_FLOAT_EQ(slot.followDistance, 2.5f);
        EXPECT_FLOAT_EQ(slot.followHeight, 0.1f);
        EXPECT_FLOAT_EQ(slot.blendIn, 0.05f);
        EXPECT_FLOAT_EQ(slot.followStiffness, 1.0f);
    }
    // Slot 0 is the reference and the first camera drawn with, whatever the number of viewports.
    EXPECT_EQ(referenceCamera, cameraSlots[0].camera);
    EXPECT_EQ(currentDrawCamera, cameraSlots[0].camera);
    EXPECT_EQ(currentCameraSlot, 0);
    EXPECT_EQ(cameraSlots[2].camera, nullptr) << "only the viewports asked for";
}

// A recut keeps the window's y and works x out again from the new aspect. Slot 0 at 0.4 goes to
// about 0.533 on the full screen (0.4 / 0.75), 1.067 stacked (0.4 / 0.375) and 0.267 side by side
// (0.4 / 1.5).
TEST_F(CameraTest, LayoutRecutsTheViewportsAndKeepsTheViewWindowSize)
{
    cameraCreateViewports(2);
    ASSERT_NE(cameraSlots[1].camera, nullptr);
    // Only slot 0 is changed; slot 1 stays at 0.5, so a size carried over from one slot to the
    // other would show.
    cameraSetViewWindow(0, 0.4f);

    struct Step {
        std::int32_t count, swap;
        Rect cells[2];
        float aspect;
    };
    // The single-viewport step leaves its second cell zeroed, which is never read because the
    // checks stop at the step's count. The last step returns to the layout the cameras were
    // created with.
    const Step steps[] = {
        {1, 0, {{0, 0, 640, 480}}, 0.75f},
        {2, 1, {{0, 0, 640, 240}, {0, 240, 640, 240}}, 0.375f},
        {2, 0, {{0, 0, 320, 480}, {320, 0, 320, 480}}, 1.5f},
    };
    for (const Step& s : steps) {
        cameraLayoutViewports(s.count, s.swap);
        EXPECT_EQ(viewportCount, s.count);
        for (int i = 0; i < s.count; ++i) {
            const CameraSlot& slot = cameraSlots[i];
            EXPECT_EQ(rasterRect(slot.camera->frameBuffer), s.cells[i]) << s.count << "/" << s.swap << " " << i;
            EXPECT_EQ(rasterRect(slot.camera->depthBuffer), s.cells[i]);
            EXPECT_EQ(rectOf(slot.viewport), s.cells[i]);
            EXPECT_FLOAT_EQ(slot.aspect, s.aspect);
            const float size = i == 0 ? 0.4f : 0.5f;
            EXPECT_FLOAT_EQ(slot.camera->viewWindow.y, size);
            EXPECT_FLOAT_EQ(slot.camera->viewWindow.x, size / s.aspect);
        }
    }

    // More viewports than cameras made: only those made are cut.
    cameraLayoutViewports(4, 0);
    // The count is held to the cameras that exist, 2 of the 4 asked for, so loops up to
    // viewportCount do not meet slots without a camera.
    EXPECT_EQ(viewportCount, 2);
}

TEST_F(CameraTest, ViewWindowSetterKeepsThePreviousSize)
{
    cameraCreateViewports(1);
    ASSERT_NE(cameraSlots[0].camera, nullptr);
    EXPECT_EQ(cameraSetViewWindow(0, 0.3f), 1);
    EXPECT_FLOAT_EQ(cameraSlots[0].previousViewWindow, 0.5f);
    EXPECT_FLOAT_EQ(cameraSlots[0].viewWindow, 0.3f);
    EXPECT_FLOAT_EQ(cameraSlots[0].camera->viewWindow.x, 0.3f / 0.75f);
    EXPECT_FLOAT_EQ(cameraSlots[0].camera->viewWindow.y, 0.3f);
    // Slots run from 0 to cameraSlotCount - 1, so this is the first index past the end; the 0
    // returned reports that nothing was set.
    EXPECT_EQ(cameraSetViewWindow(cameraSlotCount, 0.3f), 0) << "no such slot";
}

TEST_F(CameraTest, DestroyingAViewportCameraLeavesTheMainCamerasRasters)
{
    cameraCreateViewports(2);
    ASSERT_NE(mainCamera, nullptr);
    ASSERT_NE(cameraSlots[1].camera, nullptr);
    // Colour and depth for each of three cameras, the main one and two viewports, make 6 rasters;
    // each camera also has one frame.
    EXPECT_EQ(rasterCounts().live, 6);
    EXPECT_EQ(liveCounts().cameras, 3);
    EXPECT_EQ(liveCounts().frames, 3);

    cameraDestroyKeepParents(cameraSlots[1].camera);
    cameraSlots[1].camera = nullptr;
    // The two sub-rasters are gone and their parents stay: 6 - 2 = 4.
    EXPECT_EQ(rasterCounts().live, 4);
    EXPECT_EQ(liveCounts().cameras, 2);
    EXPECT_EQ(liveCounts().frames, 2);
    // The main camera's rasters still take viewports.
    const ViewportRect quarter{0, 0, 320, 240};
    cameraSlots[1].camera = cameraCreateSubViewport(&quarter, mainCamera);
    ASSERT_NE(cameraSlots[1].camera, nullptr);
    EXPECT_EQ(rasterRect(cameraSlots[1].camera->frameBuffer), (Rect{0, 0, 320, 240}));

    // Done here and not left to TearDown, so that the leak check can run inside the test.
    destroyAll();
    expectNothingLeft("all cameras destroyed");
}

TEST_F(CameraTest, CameraCreateDestroysExactlyItsOwnRasters)
{
    Camera* other = cameraCreate(64, 64, 1);
    ASSERT_NE(other, nullptr);
    // The other camera holds 2 rasters throughout. Without depth the new one adds 1, for 3 live;
    // with depth it adds 2, for 4.
    for (std::int32_t withDepth : {0, 1}) {
        Camera* camera = cameraCreate(128, 96, withDepth);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->frameBuffer->width, 128);
        EXPECT_EQ(camera->depthBuffer != nullptr, withDepth != 0);
        EXPECT_EQ(rasterCounts().live, 2 + 1 + withDepth);
        cameraDestroy(camera);
        EXPECT_EQ(rasterCounts().live, 2) << "the other camera's rasters stay";
    }
    cameraDestroy(other);
    cameraDestroy(nullptr);
    expectNothingLeft();
}

TEST_F(CameraTest, CameraDestroyDetachesFromTheWorld)
{
    // The larger corner comes first.
    BoundingBox box{{10.0f, 10.0f, 10.0f}, {-10.0f, -10.0f, -10.0f}};
    SceneWorld* world = worldCreate(&box);
    ASSERT_NE(world, nullptr);
    Camera* camera = cameraCreate(32, 32, 1);
    ASSERT_NE(camera, nullptr);
    worldAttachCamera(world, camera);
    ASSERT_EQ(cameraGetWorld(camera), world);
    cameraDestroy(camera);
    // The world's camera list is circular, so an empty one has its head pointing at itself. A
    // camera left linked would leave the world with a pointer to a destroyed camera.
    EXPECT_EQ(world->cameras.next, &world->cameras) << "the world no longer lists it";
    worldDestroy(world);
    expectNothingLeft();
}

// Every raster creation in turn fails: whatever is made is a working camera
// or nothing, and destroying what was made leaves nothing.
TEST_F(CameraTest, AFailedRasterLeavesNothingBehind)
{
    for (int fail = 0; fail < 2; ++fail) {
        // The failing raster is picked by its number since this reset, counted from 0: for
        // cameraCreate 0 is the colour raster and 1 the depth raster. Without the reset a later
        // round would count on from the one before.
        rasterCounts().made = 0;
        rasterCounts().failAt = fail;
        EXPECT_EQ(cameraCreate(64, 64, 1), nullptr) << "raster " << fail << " fails";
        expectNothingLeft("cameraCreate");
        takeError();
    }

    // cameraCreateViewports(2) makes 6 rasters: main colour and depth, then
    // colour and depth per viewport.
    for (int fail = 0; fail < 6; ++fail) {
        rasterCounts().made = 0;
        rasterCounts().failAt = fail;
        cameraCreateViewports(2);
        takeError();
        // Rasters 0 and 1 belong to the main camera; without it there is no parent to cut
        // viewports from, so no slot gets a camera.
        if (fail < 2) {
            EXPECT_EQ(mainCamera, nullptr) << fail;
            EXPECT_EQ(cameraSlots[0].camera, nullptr);
            EXPECT_EQ(cameraSlots[1].camera, nullptr);
        } else {
            ASSERT_NE(mainCamera, nullptr) << fail;
            // Two rasters per slot after the main pair: failures 2 and 3 hit slot 0, 4 and 5 hit
            // slot 1, as in (5 - 2) / 2 = 1. The other slot must still get its camera.
            const int failedSlot = (fail - 2) / 2;
            EXPECT_EQ(cameraSlots[failedSlot].camera, nullptr) << fail;
            EXPECT_NE(cameraSlots[1 - failedSlot].camera, nullptr) << fail;
        }
        // Holds for a missing slot 0 as well, where both are null.
        EXPECT_EQ(referenceCamera, cameraSlots[0].camera);
        // Later steps cope with the missing cameras.
        cameraLayoutViewports(2, 1);
        cameraSetViewWindow(0, 0.4f);
        cameraApplyClipPlanes(0, nullptr, nullptr);
        destroyAll();
        expectNothingLeft("cameraCreateViewports");
    }
}

TEST_F(CameraTest, SlotDefaultsAndTargets)
{
    cameraCreateViewports(2);
    // Only the address matters here; no object is created in that pool entry.
    GenObject* object = &objectPool[7];
    for (int i = 0; i < 2; ++i) {
        cameraSlotSetTarget(i, object, 19);
        cameraSlots[i].userLock = 1;
        cameraSlots[i].followDistance = 9.0f;
    }
    EXPECT_EQ(cameraSlots[1].mode, 19);
    // Puts the target, the lock and the follow settings back in the slots but leaves the mode, so
    // a caller wanting another mode has to set it.
    cameraSlotDefaults();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(cameraSlots[i].target, nullptr);
        EXPECT_EQ(cameraSlots[i].userLock, 0);
        EXPECT_FLOAT_EQ(cameraSlots[i].followDistance, 2.5f);
        EXPECT_EQ(cameraSlots[i].mode, 19) << "the mode stays";
    }

    // Takes a pool index where cameraSlotSetTarget takes a pointer, and leaves the mode as it was.
    cameraSlotSetTargetObject(1, 42);
    EXPECT_EQ(cameraSlots[1].target, &objectPool[42]);
    EXPECT_EQ(cameraSlots[1].mode, 19);
    cameraSlotSetTargetObject(1, objectPoolSize);
    cameraSlotSetTargetObject(1, -1);
    EXPECT_EQ(cameraSlots[1].target, &objectPool[42]) << "indices outside the pool are ignored";
    // Slot indices just outside both ends. Nothing is expected afterwards; the calls only have to
    // return.
    cameraSlotSetTarget(-1, object, 3);
    cameraSlotSetTarget(cameraSlotCount, object, 3);
}

// Modes 27 and 38 use 0.1 when either car is at most 10 from the eye and 0.5 otherwise; a null car
// counts as not near. Modes 1 and 12 get 0.025 and mode 19 gets 0.08 here.
TEST_F(CameraTest, NearDistanceByModeAndDistanceToTheCars)
{
    cameraCreateViewports(1);
    CameraSlot& slot = cameraSlots[0];
    ASSERT_NE(slot.camera, nullptr);
    // With the eye at the origin the car positions are the distances: sqrt(36 + 64) = 10 for near,
    // about 10.008 for far. The pair pins the limit as inclusive.
    slot.eye = Vector3{0.0f, 0.0f, 0.0f};
    const Vector3 near{6.0f, 0.0f, 8.0f};   // exactly 10 away
    const Vector3 far{6.0f, 0.0f, 8.01f};
    struct Case {
        std::int32_t mode;
        const Vector3* carA;
        const Vector3* carB;
        float nearPlane;
    };
    const Case cases[] = {
        {12, &near, &near, 0.025f}, {19, nullptr, nullptr, 0.08f}, {27, &near, nullptr, 0.1f},
        {27, &far, &far, 0.5f},     {38, &far, &near, 0.1f},       {38, nullptr, nullptr, 0.5f},
        {1, nullptr, nullptr, 0.025f},
    };
    for (const Case& c : cases) {
        slot.mode = c.mode;
        cameraApplyClipPlanes(0, c.carA, c.carB);
        EXPECT_FLOAT_EQ(cameraNearDistance, c.nearPlane) << "mode " << c.mode;
        EXPECT_FLOAT_EQ(slot.camera->nearPlane, c.nearPlane) << "mode " << c.mode;
    }
}

// A changed level far or fog distance reaches every viewport camera, not only
// the first one updated after the change.
TEST_F(CameraTest, LevelFarAndFogReachEveryViewport)
{
    cameraCreateViewports(2);
    ASSERT_NE(cameraSlots[1].camera, nullptr);
    // Both differ from the 30 and 0.1 the cameras were created with, so planes that were not
    // updated fail the checks.
    levelFarDistance = 6.0f;
    levelFogDistance = 4.0f;
    for (int round = 0; round < 2; ++round) {
        // Both slots are updated before either is checked. If the change were remembered once for
        // all slots, slot 0 would use it up and slot 1 would keep its old planes.
        for (int i = 0; i < 2; ++i)
            cameraApplyClipPlanes(i, nullptr, nullptr);
        for (int i = 0; i < 2; ++i) {
            EXPECT_FLOAT_EQ(cameraSlots[i].camera->farPlane, levelFarDistance) << "slot " << i;
            EXPECT_FLOAT_EQ(cameraSlots[i].camera->fogPlane, levelFogDistance) << "slot " << i;
            EXPECT_FLOAT_EQ(cameraSlots[i].camera->nearPlane, 0.025f);
        }
        levelFogDistance = 5.0f;  // the fog alone changes
    }
    // Untouched values are not applied again: a far plane set behind the
    // slot's back stays until the level's distances change.
    cameraSetFarPlane(cameraSlots[0].camera, 99.0f);
    // The level's distances are the same as at this slot's last update, so the 99 is not
    // overwritten.
    cameraApplyClipPlanes(0, nullptr, nullptr);
    EXPECT_FLOAT_EQ(cameraSlots[0].camera->farPlane, 99.0f);
}

// The order of the arguments matters: swapping them turns the result round, which would turn the
// handedness check below round too.
Vector3 crossOf(const Vector3& a, const Vector3& b)
{
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Unit lengths and right angles alone would also pass a mirrored frame, so the cross product is
// checked as well; for a mirrored one it gives -1 against at.
void expectOrthonormal(const Matrix& m, const char* what)
{
    // The lengths are compared squared, so 0.002 here allows an error of about 0.001 in a row's
    // length.
    constexpr float tolerance = 2e-3f;
    EXPECT_NEAR(dot(m.right, m.right), 1.0f, tolerance) << what;
    EXPECT_NEAR(dot(m.up, m.up), 1.0f, tolerance) << what;
    EXPECT_NEAR(dot(m.at, m.at), 1.0f, tolerance) << what;
    EXPECT_NEAR(dot(m.right, m.up), 0.0f, tolerance) << what;
    EXPECT_NEAR(dot(m.right, m.at), 0.0f, tolerance) << what;
    EXPECT_NEAR(dot(m.up, m.at), 0.0f, tolerance) << what;
    // Right-handed in the engine's sense: right x up = at.
    const Vector3 c = crossOf(m.right, m.up);
    EXPECT_NEAR(dot(c, m.at), 1.0f, tolerance) << what;
}

// Scales only the direction, which must not be zero; v has to be of unit length already, so
// expectOrthonormal runs on the matrix first.
void expectParallel(const Vector3& v, const Vector3& direction, const char* what)
{
    Vector3 unit = direction;
    const float length = std::sqrt(dot(unit, unit));
    unit = Vector3{unit.x / length, unit.y / length, unit.z / length};
    EXPECT_NEAR(dot(v, unit), 1.0f, 2e-3f) << what;
}

TEST(MatrixOrthonormalize, KeepsTheRowItPromises)
{
    // A skewed, unnormalised frame: at along (1, 0, 2), up leaning forward,
    // right leaning up.
    Matrix skewed{};
    // Right and up have a dot product of 1.5 and up and at one of 1.0, where both must end at 0.
    // None of the rows has unit length.
    skewed.right = Vector3{2.0f, 0.5f, -1.0f};
    skewed.up = Vector3{0.2f, 3.0f, 0.4f};
    skewed.at = Vector3{1.0f, 0.0f, 2.0f};
    skewed.position = Vector3{5.0f, 6.0f, 7.0f};

    Matrix m = skewed;
    matrixOrthonormalizeAtRight(&m);
    expectOrthonormal(m, "at-right");
    expectParallel(m.at, skewed.at, "at-right keeps at");
    // Only the sign is checked: the guiding row may be turned to a right angle with the kept one,
    // but must not be flipped.
    EXPECT_GT(dot(m.right, skewed.right), 0.0f) << "right only guides";

    // Starts again from the skewed rows; the result of the call before is already orthonormal and
    // would test nothing.
    m = skewed;
    matrixOrthonormalizeAtUp(&m);
    expectOrthonormal(m, "at-up");
    expectParallel(m.up, skewed.up, "at-up keeps up");
    EXPECT_GT(dot(m.at, skewed.at), 0.0f);

    m = skewed;
    matrixOrthonormalizeUpGuided(&m);
    expectOrthonormal(m, "up-guided");
    expectParallel(m.at, skewed.at, "up-guided keeps at");
    EXPECT_GT(dot(m.up, skewed.up), 0.0f) << "up only guides";

    EXPECT_FLOAT_EQ(m.position.x, 5.0f) << "the position is left alone";
    EXPECT_EQ(m.flags, 0u) << "the caller marks the matrix modified";
}

// A level's cut-scene camera object turns to its target, becomes the active
// camera object when its name is the one asked for, and its destroy takes
// its name and both frames with it.
TEST_F(CameraTest, ACameraObjectTurnsToItsTargetAndTakesItsFramesWithIt)
{
    objectPoolInit();
    GenObject* camera = objectCreateNamed(nullptr, -1, objKindCode, lookAtTargetCode, "camera");
    GenObject* target = objectCreateNamed(nullptr, -1, objKindCode, emptyObjectCode, "target");
    camera->frame = frameCreate();
    target->frame = frameCreate();
    // The target is 5 from the origin, where the camera is, so the unit direction is 3 / 5 = 0.6
    // in y and 4 / 5 = 0.8 in z. The rotation holds that direction in the order y, x, z.
    target->position = Vector3{0.0f, 3.0f, 4.0f};
    auto* record = static_cast<CutSceneCamera*>(objectAllocData(camera, sizeof(CutSceneCamera)));
    ASSERT_NE(record, nullptr);
    // A heap copy, since the camera's destroy takes the name with it and a literal could not be
    // freed.
    record->name = strdup("intro");
    record->target = target;
    camera->destroyCallback = cutSceneCameraDestroy;

    // A name that does not match comes first, to show that the camera turns to its target even
    // while it is not the active one.
    std::strcpy(cinematicRequestedName, "finish");
    activeCameraObject = nullptr;
    objectRunAll();
    EXPECT_FLOAT_EQ(camera->rotation[0], 0.6f) << "y";
    EXPECT_FLOAT_EQ(camera->rotation[1], 0.0f) << "x";
    EXPECT_FLOAT_EQ(camera->rotation[2], 0.8f) << "z";
    const Matrix* m = frameGetWorldMatrix(camera->frame);
    EXPECT_NEAR(m->at.y, 0.6f, 1e-3f);
    EXPECT_NEAR(m->at.z, 0.8f, 1e-3f);
    EXPECT_EQ(activeCameraObject, nullptr) << "another camera was asked for";
    std::strcpy(cinematicRequestedName, "intro");
    objectRunAll();
    EXPECT_EQ(activeCameraObject, camera);

    objectDestroy(camera);
    // Cleared by the destroy itself, before objectReclaimDead runs, so the global never points at
    // a dead camera here.
    EXPECT_EQ(activeCameraObject, nullptr);
    EXPECT_EQ(camera->frame, nullptr);
    // The target's frame goes with the camera although the target object lives on until its own
    // destroy below, which then has to cope with a null frame.
    EXPECT_EQ(target->frame, nullptr);
    EXPECT_EQ(liveCounts().frames, 0);
    objectDestroy(target);
    objectReclaimDead();
    // The requested name is a global that outlives the test; left set, it could make a later
    // camera named intro the active one.
    cinematicRequestedName[0] = '\0';
}

TEST_F(CameraTest, CameraSetUpsWithoutASpawnOrAnOwnerMakeNothing)
{
    objectPoolInit();
    // Starts at 5 so that the -1 checked afterwards can only have been written by the call.
    std::int32_t slot = 5;
    EXPECT_EQ(scriptCameraSetup(nullptr, &slot), nullptr);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(scriptCameraSetup("unknown", &slot), nullptr);
    GenObject* plain = objectCreateNamed(nullptr, -1, objKindCode, nullptr, "plain");
    slot = 5;
    // The index is a valid one in the pool; it is refused because the object there is no camera.
    // The next call passes an index past the pool's end.
    EXPECT_EQ(scriptCameraTargetSetup("tomCamTarget", &slot, plain->poolIndex), nullptr) << "not a camera object";
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(scriptCameraTargetSetup("tomCamTarget", &slot, objectPoolSize), nullptr);
    // Only the plain object is live, so the refused set-ups created no object on their way out.
    EXPECT_EQ(objectLiveCount(), 1);
    objectPoolInit();
}

}  // namespace
