// The cinematic camera: while a camera action list plays, the active camera
// object drives the slot's camera; and the level unload's clean-up of what
// the cameras point at.
#include <cstring>

#include "view/camera/camera_internal.h"
#include "kit/draw2d/sprites.h"
#include "kit/loop/window.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "objects/objects.h"

std::int32_t cameraViewLocked;

void cinematicStart(const char*)
{
    if (letterboxBarHeight < 0.0f)
        letterboxBarHeight = 0.0f;
}

// The size is the vertical extent; the horizontal one follows from the screen's shape, so 640 x
// 480 with size 0.3 gives 0.4 x 0.3. True only when the view was set and the camera has a frame
// and both buffers.
bool cameraSetFieldOfView(float size)
{
    if (cameraViewLocked)
        return false;
    Camera* camera = currentDrawCamera;
    if (!camera || screenWidth <= 0)
        return false;
    const float aspect = static_cast<float>(screenHeight) / static_cast<float>(screenWidth);
    const Vector2 extent{size / aspect, size};
    cameraSetViewExtent(camera, &extent);
    return cameraGetFrame(camera) && camera->frameBuffer && camera->depthBuffer;
}

// The slot's normal update runs first; a live active object then overrides the eye and matrix, and
// without one the normal result stands.
void cinematicCameraUpdate(std::int32_t slotIndex)
{
    if (slotIndex < 0 || slotIndex >= cameraSlotCount)
        return;
    cameraUpdate(slotIndex);
    GenObject* active = activeCameraObject;
    // A camera object that has been destroyed since it took over is no
    // longer followed.
    if (!active || active->id == 0) {
        activeCameraObject = nullptr;
        return;
    }
    CameraSlot& slot = cameraSlots[slotIndex];
    // The clip planes and fog are set only when the level's far distance differs from the one last
    // applied to this slot.
    if (Camera* camera = currentDrawCamera; camera && levelFarDistance != slot.appliedFar) {
        cameraSetFarPlane(camera, levelFarDistance);
        cameraSetNearPlane(camera, cameraNearDistance);
        camera->fogPlane = levelFogDistance;
        slot.appliedFar = levelFarDistance;
    }
    slot.previousEye = slot.eye;
    slot.eye = active->position;

    Matrix* m = cameraSlotMatrix(slotIndex);
    const Vector3 at{active->rotation[1], active->rotation[0], active->rotation[2]};
    *m = Matrix{};
    m->at = at;
    // Horizontal and at right angles to the view direction: looking along (0, 0, 1) gives (1, 0,
    // 0).
    m->right = Vector3{at.z, 0.0f, -at.x};
    matrixOrthonormalizeAtRight(m);
    if (active->update == lookAtTargetCode && active->data)
        cameraSetFieldOfView(static_cast<const CutSceneCamera*>(active->data)->fieldOfView * 0.5f);
    matrixScale(m, &active->scale, matrixCombinePostConcat);
    // Translated after the scale, so that the eye position itself is not scaled.
    matrixTranslate(m, &slot.eye, matrixCombinePostConcat);
    cameraSlotFrameDirty(slotIndex);
    slot.matrixCopy = *m;
    slot.at = m->at;
}

// Drops the pointers to level objects, so that no camera follows one after the unload.
void cameraLevelUnload()
{
    activeCameraObject = nullptr;
    tracksidePointCount = 0;
    tracksideTvPreviousPoint = -1;
    for (CameraSlot& slot : cameraSlots) {
        slot.target = nullptr;
        slot.previousSecond = nullptr;
    }
}
