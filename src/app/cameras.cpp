/*
 * Makes and tears down cameras and divides the screen among the player viewports. The main camera
 * holds full-screen colour and depth rasters, and the camera of a slot draws through
 * sub-rectangles of them, so the main camera has to exist before a viewport can be cut. A layout
 * change re-cuts the same sub-rectangles instead of making new cameras. The two update calls only
 * record a trace.
 */
#include "app/cameras.h"

#include "app/call_trace.h"
#include "app/window.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"

CameraSlot cameraSlots[cameraSlotCount];
Camera* mainCamera;
std::int32_t viewportCount;
std::int32_t currentCameraSlot;
float cameraDistanceSetting;
float cameraTiltSetting;
std::int32_t cameraModeSetting;
Vector3 cameraBasePoint;
float cameraOffsets[2];
std::int32_t cameraActionListPlaying;
GenObject* activeCameraObject;
float cameraNearChosen = 0.025f;

namespace {

// The parent is read first because the raster is gone after rasterDestroy. A raster that is its
// own parent is destroyed once, not twice.
void destroyRaster(Raster* raster, bool withParent)
{
    if (!raster)
        return;
    Raster* parent = raster->parent;
    rasterDestroy(raster);
    if (withParent && parent && parent != raster)
        rasterDestroy(parent);
}

// Copes with a half-built camera: a missing frame or raster is skipped, so the creation paths use
// it to clean up after a failure. The frame and rasters are detached before they are destroyed, so
// the camera never points at freed parts.
void destroyCamera(Camera* camera, bool withParents)
{
    if (!camera)
        return;
    TransformFrame* frame = cameraGetFrame(camera);
    if (frame) {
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

// Cell i of `count` viewports: rows, or columns when swapped.
void cellOf(std::int32_t i, std::int32_t count, std::int32_t swapAxes, std::int32_t* x, std::int32_t* y,
            std::int32_t* w, std::int32_t* h)
{
    // Keeps the divisions below from dividing by zero.
    if (count < 1)
        count = 1;
    *x = 0;
    *y = 0;
    *w = screenWidth;
    *h = screenHeight;
    // On a 640 x 480 screen with two viewports, cell 1 is x 0, y 240, 640 x 240 as a row, or x
    // 320, y 0, 320 x 480 as a column. Division rounds down, so an odd size leaves its last pixel
    // line outside the cells.
    if (swapAxes) {
        *w = screenWidth / count;
        *x = *w * i;
    } else {
        *h = screenHeight / count;
        *y = *h * i;
    }
}

// Points the camera's existing rasters at cell i of the main camera's. A null camera gives false,
// so an empty slot is harmless here; if the colour cut fails, the depth raster is not touched.
bool cutViewport(Camera* camera, std::int32_t i, std::int32_t count, std::int32_t swapAxes)
{
    if (!camera || !mainCamera || !mainCamera->frameBuffer || !mainCamera->depthBuffer)
        return false;
    std::int32_t x, y, w, h;
    cellOf(i, count, swapAxes, &x, &y, &w, &h);
    return rasterMakeSubRect(camera->frameBuffer, mainCamera->frameBuffer, x, y, w, h) &&
           rasterMakeSubRect(camera->depthBuffer, mainCamera->depthBuffer, x, y, w, h);
}

}  // namespace

Camera* cameraCreate(std::int32_t width, std::int32_t height, std::int32_t withDepth)
{
    Camera* camera = cameraWithFrame();
    if (!camera)
        return nullptr;
    camera->frameBuffer = rasterCreate(width, height, 0, reRASTERTYPECAMERA);
    if (withDepth)
        camera->depthBuffer = rasterCreate(width, height, 0, reRASTERTYPEZBUFFER);
    if (!camera->frameBuffer || (withDepth && !camera->depthBuffer)) {
        destroyCamera(camera, false);
        return nullptr;
    }
    return camera;
}

// On a viewport camera this takes the main camera's rasters too, since they are the parents. Use
// cameraDestroyKeepParents while the main camera or another viewport still needs them.
void cameraDestroy(Camera* camera)
{
    destroyCamera(camera, true);
}

void cameraDestroyKeepParents(Camera* camera)
{
    destroyCamera(camera, false);
}

// Overwrites mainCamera and the slots without destroying what they held, so earlier cameras have
// to be gone first. The first viewport that fails ends the loop; those already stored in their
// slots stay usable.
void cameraCreateViewports(std::int32_t count)
{
    if (count < 1)
        count = 1;
    if (count > cameraSlotCount)
        count = cameraSlotCount;
    viewportCount = count;
    mainCamera = cameraCreate(screenWidth, screenHeight, 1);
    for (std::int32_t i = 0; i < count && mainCamera; ++i) {
        Camera* camera = cameraWithFrame();
        if (!camera)
            break;
        // Created empty: cutViewport gives them their area inside the main camera's rasters.
        camera->frameBuffer = rasterCreate(0, 0, 0, reRASTERTYPECAMERA);
        camera->depthBuffer = rasterCreate(0, 0, 0, reRASTERTYPEZBUFFER);
        if (!camera->frameBuffer || !camera->depthBuffer || !cutViewport(camera, i, count, 0)) {
            // Parents are kept, because by now they may be the main camera's rasters.
            destroyCamera(camera, false);
            break;
        }
        // A 4 to 3 view window, set the same for each viewport whatever the shape of its cell.
        const Vector2 window{1.0f, 0.75f};
        cameraSetViewExtent(camera, &window);
        cameraSlots[i].camera = camera;
    }
    cameraSlotDefaults();
}

void cameraLayoutViewports(std::int32_t count, std::int32_t swapAxes)
{
    if (count < 1)
        count = 1;
    if (count > cameraSlotCount)
        count = cameraSlotCount;
    viewportCount = count;
    for (std::int32_t i = 0; i < count; ++i)
        cutViewport(cameraSlots[i].camera, i, count, swapAxes);
}

// Leaves the camera pointers and modes alone, which is why it can run after the cameras are
// stored.
void cameraSlotDefaults()
{
    for (CameraSlot& slot : cameraSlots) {
        slot.target = nullptr;
        slot.userLock = 0;
    }
    currentCameraSlot = 0;
}

void cameraUpdate(std::int32_t slot)
{
    callTrace("cameraUpdate", slot);
}

void cinematicCameraUpdate(std::int32_t slot)
{
    callTrace("cinematicCameraUpdate", slot);
}
