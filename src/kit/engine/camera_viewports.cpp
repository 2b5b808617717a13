/*
 * Divides the screen into a grid of viewports, giving each slot a camera that draws into a
 * sub-rectangle of the full-screen main camera's rasters. cameraCreateViewports comes first: it
 * makes the main camera, cuts the slot cameras from it and fills the shared cameraSlots table.
 * cameraLayoutViewports later re-cuts those same cameras for another count or axis order, while
 * the per-slot setters change view window, target and clip planes. Since slot rasters borrow the
 * main camera's pixels, the main camera has to outlive them, and teardown comes in two forms, with
 * and without the parents. The matrix functions at the end stand apart and rebuild perpendicular
 * axes.
 */
#include "kit/engine/camera_viewports.h"

#include <cmath>

#include "kit/common/random_pool.h"
#include "kit/loop/window.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/world/world.h"

namespace {

constexpr float viewportGap = 0.0f;
constexpr float viewportFar = 30.0f;
// Also the near distance cameraApplyClipPlanes falls back to for modes without a distance of their
// own.
constexpr float viewportNear = 0.025f;
constexpr float viewportFog = 0.1f;

// A raster of no size shows no pixels of its own until it is made a sub-rectangle.
constexpr std::uint32_t subColourRaster = reRASTERTYPECAMERA;
constexpr std::uint32_t subDepthRaster = reRASTERTYPEZBUFFER;

// A top-level raster may name itself as parent, so a non-null parent alone does not prove a
// sub-rectangle.
bool isSubRect(const Raster* raster)
{
    return raster->parent && raster->parent != raster;
}

void destroyRaster(Raster* raster, bool withParent)
{
    if (!raster)
        return;
    // Parent and sub-rectangle status are read first, because the raster can't be consulted once
    // it is destroyed.
    Raster* parent = raster->parent;
    const bool sub = isSubRect(raster);
    rasterDestroy(raster);
    if (withParent && sub)
        rasterDestroy(parent);
}

// Copes with half-built cameras: a missing world, frame or raster is skipped, so the creation
// functions can use it to clean up after a failure.
void destroyCamera(Camera* camera, bool withParents)
{
    if (!camera)
        return;
    if (SceneWorld* world = cameraGetWorld(camera))
        worldDetachCamera(world, camera);
    if (TransformFrame* frame = cameraGetFrame(camera)) {
        // Unhook the camera before its frame goes, or it would be left pointing at a destroyed
        // frame.
        objectSetParentFrame(&camera->object, nullptr);
        frameDestroy(frame);
    }
    Raster* colour = camera->frameBuffer;
    Raster* depth = camera->depthBuffer;
    camera->frameBuffer = nullptr;
    camera->depthBuffer = nullptr;
    destroyRaster(colour, withParents);
    destroyRaster(depth, withParents);
    cameraObjectDestroy(camera);
}

// A camera hanging on a frame of its own, or null with nothing left behind.
Camera* cameraWithFrame()
{
    Camera* camera = cameraObjectCreate();
    if (!camera)
        return nullptr;
    TransformFrame* frame = frameCreate();
    if (!frame) {
        cameraObjectDestroy(camera);
        return nullptr;
    }
    objectSetParentFrame(&camera->object, frame);
    return camera;
}

// Finds a near-square grid with at least count cells by growing columns first, then whichever side
// is behind. For 5 it goes 1x1, 2x1, 2x2, 3x2, leaving one cell empty. Columns are never fewer
// than rows unless swapAxes is 1, which turns 3x2 into 2x3.
void gridSize(std::int32_t count, std::int32_t swapAxes, std::int32_t* columns, std::int32_t* rows)
{
    std::int32_t c = 1;
    std::int32_t r = 1;
    while (c * r < count) {
        if (c <= r)
            ++c;
        else
            ++r;
    }
    if (swapAxes == 1) {
        *columns = r;
        *rows = c;
    } else {
        *columns = c;
        *rows = r;
    }
}

std::int32_t clampCount(std::int32_t count)
{
    if (count < 1)
        return 1;
    return count > cameraSlotCount ? cameraSlotCount : count;
}

// The aspect is height over width, so size is the vertical extent and the horizontal one follows:
// size 0.6 at aspect 0.75 gives 0.8 by 0.6. The negated test turns away NaN as well as zero,
// keeping the division valid.
void setViewExtent(Camera* camera, float size, float aspect)
{
    if (!camera || !(aspect > 0.0f))
        return;
    const Vector2 window{size / aspect, size};
    cameraSetViewExtent(camera, &window);
}

bool slotValid(std::int32_t slotIndex)
{
    return slotIndex >= 0 && slotIndex < cameraSlotCount;
}

float distanceSquared(const Vector3& a, const Vector3& b)
{
    const float x = a.x - b.x;
    const float y = a.y - b.y;
    const float z = a.z - b.z;
    return x * x + y * y + z * z;
}

Vector3 cross(const Vector3& a, const Vector3& b)
{
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

// All or nothing: a raster that can't be made undoes the camera and returns null. Without
// withDepth the camera has no depth buffer and so can't be a parent for cameraCreateSubViewport.
Camera* cameraCreate(std::int32_t width, std::int32_t height, std::int32_t withDepth)
{
    Camera* camera = cameraWithFrame();
    if (!camera)
        return nullptr;
    camera->frameBuffer = rasterCreate(width, height, 0, reRASTERTYPECAMERA);
    if (camera->frameBuffer && withDepth)
        camera->depthBuffer = rasterCreate(width, height, 0, reRASTERTYPEZBUFFER);
    if (!camera->frameBuffer || (withDepth && !camera->depthBuffer)) {
        cameraDestroy(camera);
        return nullptr;
    }
    return camera;
}

// Needs a parent with both colour and depth rasters, since each is cut to the same rectangle. The
// result shares the parent's pixels; release it with cameraDestroyKeepParents while the parent is
// still in use.
Camera* cameraCreateSubViewport(const ViewportRect* rect, Camera* parent)
{
    if (!rect || !parent || !parent->frameBuffer || !parent->depthBuffer)
        return nullptr;
    Camera* camera = cameraWithFrame();
    if (!camera)
        return nullptr;
    bool made = false;
    camera->frameBuffer = rasterCreate(0, 0, 0, subColourRaster);
    if (camera->frameBuffer &&
        rasterMakeSubRect(camera->frameBuffer, parent->frameBuffer, rect->x, rect->y, rect->width, rect->height)) {
        camera->depthBuffer = rasterCreate(0, 0, 0, subDepthRaster);
        made = camera->depthBuffer && rasterMakeSubRect(camera->depthBuffer, parent->depthBuffer, rect->x, rect->y,
                                                        rect->width, rect->height);
    }
    if (!made) {
        // The parent's rasters are not ours to destroy.
        cameraDestroyKeepParents(camera);
        return nullptr;
    }
    return camera;
}

// For a sub-viewport camera this also destroys the rasters it was cut from, so the parent camera
// must not be used or destroyed through them afterwards.
void cameraDestroy(Camera* camera)
{
    destroyCamera(camera, true);
}

void cameraDestroyKeepParents(Camera* camera)
{
    destroyCamera(camera, false);
}

// Cells fill row by row from the top left: with 5 viewports in 3 columns, index 4 lands in column
// 1, row 1.
void cameraViewportCell(std::int32_t i, std::int32_t count, std::int32_t swapAxes, ViewportRect* rect, float* aspect)
{
    std::int32_t columns, rows;
    gridSize(count, swapAxes, &columns, &rows);
    const float cellWidth =
        (static_cast<float>(screenWidth) - static_cast<float>(columns + 1) * viewportGap) / static_cast<float>(columns);
    const float cellHeight =
        (static_cast<float>(screenHeight) - static_cast<float>(rows + 1) * viewportGap) / static_cast<float>(rows);
    const std::int32_t column = i % columns;
    const std::int32_t row = i / columns;
    // Multiplying before truncating keeps rounding errors from adding up. Three columns on a
    // 1280-pixel screen start at 0, 426 and 853, each 426 wide, so no cell runs into the next.
    rect->x = static_cast<std::int32_t>(static_cast<float>(column) * cellWidth);
    rect->y = static_cast<std::int32_t>(static_cast<float>(row) * cellHeight);
    rect->width = static_cast<std::int32_t>(cellWidth);
    rect->height = static_cast<std::int32_t>(cellHeight);
    *aspect = cellWidth > 0.0f ? cellHeight / cellWidth : 0.0f;
}

// Overwrites mainCamera and the slot cameras without releasing earlier ones, so those must be
// destroyed before a second call. If the main camera fails, the slots are still filled in but
// their cameras are null.
void cameraCreateViewports(std::int32_t count)
{
    count = clampCount(count);
    viewportCount = count;
    viewportCamerasCreated = count;

    mainCamera = cameraWithFrame();
    if (mainCamera) {
        mainCamera->frameBuffer = rasterCreate(screenWidth, screenHeight, 0, reRASTERTYPECAMERA);
        if (mainCamera->frameBuffer)
            mainCamera->depthBuffer = rasterCreate(screenWidth, screenHeight, 0, reRASTERTYPEZBUFFER);
        if (!mainCamera->frameBuffer || !mainCamera->depthBuffer) {
            cameraDestroy(mainCamera);
            mainCamera = nullptr;
        }
    }
    referenceCamera = mainCamera;

    for (std::int32_t i = 0; i < count; ++i) {
        CameraSlot& slot = cameraSlots[i];
        slot.viewWindow = cameraViewWindowDefault;
        cameraViewportCell(i, count, 0, &slot.viewport, &slot.aspect);
        Camera* camera = cameraCreateSubViewport(&slot.viewport, mainCamera);
        setViewExtent(camera, cameraViewWindowDefault, slot.aspect);
        slot.camera = camera;
        slot.mode = cameraModeDefault;
        if (camera) {
            cameraSetFarPlane(camera, viewportFar);
            cameraSetNearPlane(camera, viewportNear);
            camera->fogPlane = viewportFog;
        }
        // No near distance chosen by cameraApplyClipPlanes is negative, so its first call for this
        // slot is sure to set the near plane.
        slot.appliedNear = -1.0f;
        slot.appliedFar = viewportFar;
        slot.appliedFog = viewportFog;
        slot.eye = Vector3{cameraFocusPoint.x, cameraFocusPoint.y, cameraFocusPoint.z + 0.5f};
    }
    referenceCamera = cameraSlots[0].camera;
    // Has to follow the loop, because it takes currentDrawCamera from slot 0.
    cameraSlotDefaults();
}

// Keeps the camera objects and each slot's view window, changing only rectangles and aspect. Slots
// from count upwards keep their old layout.
void cameraLayoutViewports(std::int32_t count, std::int32_t swapAxes)
{
    count = clampCount(count);
    // Only cameras that exist can be re-cut.
    if (count > viewportCamerasCreated)
        count = viewportCamerasCreated > 0 ? viewportCamerasCreated : 1;
    viewportCount = count;
    for (std::int32_t i = 0; i < count; ++i) {
        CameraSlot& slot = cameraSlots[i];
        ViewportRect rect;
        float aspect;
        cameraViewportCell(i, count, swapAxes, &rect, &aspect);
        Camera* camera = slot.camera;
        if (camera && mainCamera) {
            if (camera->frameBuffer && mainCamera->frameBuffer)
                rasterMakeSubRect(camera->frameBuffer, mainCamera->frameBuffer, rect.x, rect.y, rect.width,
                                  rect.height);
            if (camera->depthBuffer && mainCamera->depthBuffer)
                rasterMakeSubRect(camera->depthBuffer, mainCamera->depthBuffer, rect.x, rect.y, rect.width,
                                  rect.height);
        }
        setViewExtent(camera, slot.viewWindow, aspect);
        slot.aspect = aspect;
        slot.viewport = rect;
    }
}

// Resets targets and follow tuning and makes slot 0 current; cameras, modes and viewports are left
// as they are.
void cameraSlotDefaults()
{
    for (std::int32_t i = 0; i < cameraDefaultSlots; ++i) {
        cameraSlots[i].target = nullptr;
        cameraSlots[i].userLock = 0;
    }
    currentCameraSlot = 0;
    for (std::int32_t i = 0; i < cameraDefaultSlots; ++i) {
        CameraSlot& slot = cameraSlots[i];
        slot.followStiffnessTarget = 1.0f;
        slot.followStiffness = 1.0f;
        slot.upSmoothing = 1.0f;
        slot.blendIn = 0.05f;
        slot.followDistance = 2.5f;
        slot.followHeight = 0.1f;
    }
    currentDrawCamera = cameraSlots[0].camera;
}

// Remembers the size being replaced in previousViewWindow, so setting the same size twice loses
// the older one. Returns 1 for a valid slot even if it has no camera.
std::int32_t cameraSetViewWindow(std::int32_t slotIndex, float size)
{
    if (!slotValid(slotIndex))
        return 0;
    CameraSlot& slot = cameraSlots[slotIndex];
    slot.previousViewWindow = slot.viewWindow;
    slot.viewWindow = size;
    setViewExtent(slot.camera, size, slot.aspect);
    return 1;
}

void cameraSlotSetTarget(std::int32_t slotIndex, GenObject* object, std::int32_t mode)
{
    if (!slotValid(slotIndex))
        return;
    cameraSlots[slotIndex].target = object;
    cameraSlots[slotIndex].mode = mode;
}

// Picks the near distance from the slot's mode and passes planes to the camera only when they
// differ from the last applied values. Either car may be null and then doesn't count as close.
void cameraApplyClipPlanes(std::int32_t slotIndex, const Vector3* carA, const Vector3* carB)
{
    if (!slotValid(slotIndex))
        return;
    CameraSlot& slot = cameraSlots[slotIndex];
    float chosen = viewportNear;
    if (slot.mode == cameraModeBlimp) {
        chosen = 0.08f;
    } else if (slot.mode == cameraModeCrowd || slot.mode == cameraModeReplayTv) {
        // Distances are compared squared, so 100 means within 10 units of the eye.
        const bool close = (carA && distanceSquared(slot.eye, *carA) <= 100.0f) ||
                           (carB && distanceSquared(slot.eye, *carB) <= 100.0f);
        chosen = close ? 0.1f : 0.5f;
    }
    // Published before the camera check, so it changes even for a slot without a camera.
    cameraNearDistance = chosen;
    Camera* camera = slot.camera;
    if (!camera)
        return;
    if (chosen != slot.appliedNear) {
        cameraSetNearPlane(camera, chosen);
        slot.appliedNear = chosen;
    }
    if (levelFarDistance != slot.appliedFar || levelFogDistance != slot.appliedFog) {
        cameraSetFarPlane(camera, levelFarDistance);
        cameraSetNearPlane(camera, chosen);
        camera->fogPlane = levelFogDistance;
        slot.appliedFar = levelFarDistance;
        slot.appliedFog = levelFogDistance;
    }
}

// The direction of at is kept and right gives way: up is made perpendicular to both, then right is
// rebuilt from up and at. The two inputs must not be parallel, or their cross product is zero and
// gives no up axis.
void matrixOrthonormalizeAtRight(Matrix* matrix)
{
    vecNormalize(&matrix->at, &matrix->at);
    vecNormalize(&matrix->right, &matrix->right);
    matrix->up = cross(matrix->at, matrix->right);
    vecNormalize(&matrix->up, &matrix->up);
    matrix->right = cross(matrix->up, matrix->at);
}

// Here up keeps its direction and at is the axis that gives way, tilting until it is perpendicular
// to up.
void matrixOrthonormalizeAtUp(Matrix* matrix)
{
    vecNormalize(&matrix->at, &matrix->at);
    vecNormalize(&matrix->up, &matrix->up);
    matrix->right = cross(matrix->up, matrix->at);
    vecNormalize(&matrix->right, &matrix->right);
    matrix->at = cross(matrix->right, matrix->up);
}

// Starts like matrixOrthonormalizeAtUp but ends by rebuilding up, so at keeps its direction and up
// serves only as a hint for the roll.
void matrixOrthonormalizeUpGuided(Matrix* matrix)
{
    vecNormalize(&matrix->at, &matrix->at);
    vecNormalize(&matrix->up, &matrix->up);
    matrix->right = cross(matrix->up, matrix->at);
    vecNormalize(&matrix->right, &matrix->right);
    matrix->up = cross(matrix->at, matrix->right);
}
