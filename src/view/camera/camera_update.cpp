// The camera update: what every mode shares (view settings, clip planes, the
// upright step and the slot's copies) and the dispatch to the modes.
#include <cmath>

#include "kit/loop/call_trace.h"
#include "view/camera/camera_internal.h"
#include "kit/common/event_log.h"
#include "kit/loop/frame_words.h"
#include "objects/world_models.h"
#include "kit/input/pads.h"
#include "car/car_data.h"
#include "car/race.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/plugins/random.h"
#include "objects/objects.h"
#include "objects/occlusion.h"

namespace {

// Matrices of the slots that have no camera.
Matrix looseMatrices[cameraSlotCount];

bool finite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The upright step: the camera looks along the slot's direction with its right row
// level, from the slot's eye.
void uprightStep(std::int32_t slotIndex)
{
    CameraSlot& slot = cameraSlots[slotIndex];
    Matrix* m = cameraSlotMatrix(slotIndex);
    m->at = slot.at;
    if (std::fabs(m->at.x) + std::fabs(m->at.z) >= 0.001f)
        m->right = Vector3{m->at.z, 0.0f, -m->at.x};
    matrixOrthonormalizeAtRight(m);
    m->position = slot.eye;
}

// The default path: the camera keeps its own direction and moves to the eye.
void keepDirection(std::int32_t slotIndex)
{
    CameraSlot& slot = cameraSlots[slotIndex];
    Matrix* m = cameraSlotMatrix(slotIndex);
    matrixOrthonormalizeAtRight(m);
    slot.at = m->at;
    m->position = slot.eye;
}

// The photo-finish shot imposes the side camera on slot 0 and the blimp on
// slot 1 while it runs and gives the slots their modes back after it.
void finishShot(CameraSlot& slot, std::int32_t slotIndex)
{
    if (startCameraCountdown > 0 && slotIndex < 2) {
        const bool begins = !slot.finishShot;
        if (begins) {
            slot.finishShot = 1;
            slot.savedMode = slot.mode;
        }
        slot.mode = slotIndex == 0 ? 17 : cameraModeBlimp;
        if (begins)
            EventLine("finishShot").add("slot", slotIndex).add("mode", slot.mode).add("from", slot.savedMode);
    } else if (slot.finishShot) {
        slot.finishShot = 0;
        slot.mode = slot.savedMode;
        EventLine("finishShot").add("slot", slotIndex).add("mode", slot.mode).add("over", 1);
    }
}

// The modes that zoom by narrowing the slot's view window (blimp, crowd and
// replay TV).
bool zoomMode(std::int32_t mode)
{
    return mode == cameraModeBlimp || mode == cameraModeCrowd || mode == cameraModeReplayTv;
}

// The modes that follow a target; without one the camera stays exactly as
// it is, frame and all.
bool followsTarget(std::int32_t mode)
{
    switch (mode) {
    case 10:
    case 15:
    case 28:
    case 29:
    case 31:
    case 32:
    case 34:
    case 35:
    case 36:
    case 37:
        return false;
    default:
        return mode >= 1 && mode <= 38;
    }
}

// A broken step (a degenerate target, say) leaves the camera where it was
// rather than handing the renderer a camera at no place.
void keepSane(CameraSlot& slot, const Vector3& eye, const Vector3& at)
{
    if (!finite(slot.eye))
        slot.eye = finite(eye) ? eye : Vector3{0.0f, 0.0f, 0.0f};
    const float a = slot.at.x * slot.at.x + slot.at.y * slot.at.y + slot.at.z * slot.at.z;
    if (!std::isfinite(a) || a < 1e-12f)
        slot.at = finite(at) && vectorDot(at, at) > 1e-12f ? at : Vector3{0.0f, 0.0f, 1.0f};
}

}  // namespace

Matrix* cameraSlotMatrix(std::int32_t slotIndex)
{
    if (Camera* camera = cameraSlots[slotIndex].camera) {
        if (TransformFrame* frame = cameraGetFrame(camera))
            return &frame->localMatrix;
    }
    return &looseMatrices[slotIndex];
}

void cameraSlotFrameDirty(std::int32_t slotIndex)
{
    if (Camera* camera = cameraSlots[slotIndex].camera) {
        if (TransformFrame* frame = cameraGetFrame(camera)) {
            matrixMarkModified(&frame->localMatrix);
            frameMarkDirty(frame);
        }
    }
}

void cameraSlotKeepMatrix(std::int32_t slotIndex)
{
    CameraSlot& slot = cameraSlots[slotIndex];
    cameraSlotFrameDirty(slotIndex);
    slot.matrixCopy = *cameraSlotMatrix(slotIndex);
    slot.at = slot.matrixCopy.at;
    slot.eyeVelocity = vectorSub(slot.eye, slot.previousEye);
}

CarData* cameraCarOfTarget(const GenObject* target)
{
    if (!target)
        return nullptr;
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        CarData* car = carOfLane(lane);
        if (!car)
            continue;
        if (target == car->object)
            return car;
        for (const GenObject* part : car->parts) {
            if (part == target)
                return car;
        }
    }
    return nullptr;
}

void cameraTargetMatrix(const GenObject* target, Matrix* out)
{
    if (const CarData* car = cameraCarOfTarget(target)) {
        *out = car->body;
        return;
    }
    if (target->frame) {
        *out = *frameGetWorldMatrix(target->frame);
        return;
    }
    const float h = target->rotation[0] * 0.017453292f;
    Matrix m{};
    m.at = Vector3{std::sin(h), 0.0f, std::cos(h)};
    m.up = Vector3{0.0f, 1.0f, 0.0f};
    m.right = Vector3{m.at.z, 0.0f, -m.at.x};
    m.position = target->position;
    m.flags = matrixFlagOrthonormal;
    *out = m;
}

Vector3 cameraTargetPosition(const GenObject* target)
{
    if (const CarData* car = cameraCarOfTarget(target))
        return car->body.position;
    return target->position;
}

float cameraTargetHeading(const GenObject* target)
{
    if (const CarData* car = cameraCarOfTarget(target)) {
        const Vector3& at = car->body.at;
        if (at.x == 0.0f && at.z == 0.0f)
            return 0.0f;
        return std::atan2(at.x, at.z) * 57.29578f;
    }
    return target->rotation[0];
}

const Vector3* cameraPlayerCarPosition()
{
    return playerCar ? &playerCar->body.position : nullptr;
}

const Vector3* cameraOpponentCarPosition()
{
    return opponentCar ? &opponentCar->body.position : nullptr;
}

void cameraTexturePass()
{
    worldApplyTextureFilter();
}

void cameraBothTexturePasses()
{
    worldApplyTextureFilterMipmapped();
    worldApplyTextureFilter();
}

void cameraUpdate(std::int32_t slotIndex)
{
    if (slotIndex < 0 || slotIndex >= cameraSlotCount)
        return;
    callTrace("cameraUpdate", slotIndex);
    CameraSlot& slot = cameraSlots[slotIndex];
    Camera* camera = slot.camera;

    // 1. Two draws every update; the crowd mode takes the first.
    const std::uint32_t r = randomNext();
    randomNext();
    cameraJumped = 0;

    // 2. View settings.
    if (camera) {
        cameraSetViewOffset(camera, &slot.viewOffset);
        cameraSetProjectionType(camera, cameraPerspective);
    }
    if (slot.viewWindow != slot.previousViewWindow)
        cameraSetViewWindow(slotIndex, slot.viewWindow);

    // 3. Clip planes.
    finishShot(slot, slotIndex);
    cameraApplyClipPlanes(slotIndex, cameraPlayerCarPosition(), cameraOpponentCarPosition());

    // 4. Nothing moves without the second pad record.
    if (!padList[0] || !padList[1])
        return;

    // 5.
    slot.previousEye = slot.eye;
    const Vector3 eyeBefore = slot.eye;
    const Vector3 atBefore = slot.at;
    if (slot.mode != slot.previousMode) {
        // A zoom goes with the mode that made it: the crash camera's close-up
        // of a wreck would otherwise stay on the next camera, even on the
        // next race's, and show a few pixels of the track blown up to fill
        // the screen.
        if (zoomMode(slot.previousMode) && !zoomMode(slot.mode))
            cameraSetViewWindow(slotIndex, cameraViewWindowDefault);
        slot.followStiffness = 1.0f;
        slot.rearNoseLift = 0.0f;
        slot.tvSwitchHold = 0;
        slot.previousMode = slot.mode;
    }
    if (slot.blendIn < 1.0f)
        slot.blendIn += 0.01f;
    if (slot.mode != 9)
        slot.framingCountdown = 0;

    // 6. The mode.
    GenObject* target = slot.target;
    if (!target && followsTarget(slot.mode))
        return;
    bool upright = true;
    switch (slot.mode) {
    case 5:
    case 6:
        cameraModeChase(slotIndex, camera, target, 0.5f);
        return;
    case 7:
        cameraModeChaseOrBody(slotIndex, camera, target, 0.5f);
        return;
    case 8:
        cameraModeStickOrbit(slotIndex, camera, target, 0.5f);
        return;
    case 9:
        cameraModeTwoObjects(slotIndex, camera, target, 0.5f);
        return;
    case 1:
        if (!target)
            return;
        cameraModePadOrbit(slotIndex, target);
        cameraSlotKeepMatrix(slotIndex);
        return;
    case 33:
        // The turntable without a target keeps the camera where it is.
        if (target)
            cameraModeTurntable(slotIndex, target);
        cameraSlotKeepMatrix(slotIndex);
        return;
    case 15:
        if (slot.userLock) {
            worldApplyTextureFilterMipmapped();
            return;
        }
        keepDirection(slotIndex);
        upright = false;
        break;
    case 31:
        cameraModeGroupFraming(slotIndex, camera, target, 0.5f);
        break;
    case 3:
        cameraModeStickFollow(slotIndex, target);
        break;
    case 11:
        cameraModeStickFly(slotIndex, target);
        break;
    case 14:
        cameraModeActionOrbit(slotIndex, target);
        break;
    default:
        if (!cameraRaceMode(slotIndex, target, r, &upright)) {
            keepDirection(slotIndex);
            upright = false;
        }
        break;
    }
    keepSane(slot, eyeBefore, atBefore);

    // 7 and 8.
    if (upright)
        uprightStep(slotIndex);
    cameraSlotKeepMatrix(slotIndex);

    // 9. A camera that jumped sees the objects from its new place at once.
    if (cameraJumped) {
        for (int i = 0; i < 2; ++i) {
            objectRunAll();
            if (i == 0)
                occlusionSetListLimits(occlusionManager, 999);
            if (frameCounter != 0)
                ++frameCounter;
        }
    }
    // 10.
    slot.updateFlag = 0;
}
