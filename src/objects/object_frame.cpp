/*
 * Writes an object's position, rotation and scale into the local matrix of its frame, through
 * several routines that differ in what they rebuild and what they keep. Each gets the matrix from
 * localMatrix, changes no matrix when the object has no frame, and marks the frame dirty
 * afterwards so that its world matrix is recomputed. Two object codes are here as well: an empty
 * one, and one that turns an object towards camera slot 0.
 */
#include <cmath>

#include "kit/engine/camera_viewports.h"
#include "kit/common/random_pool.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "objects/objects.h"

namespace {

constexpr Vector3 axisX{1.0f, 0.0f, 0.0f};
constexpr Vector3 axisY{0.0f, 1.0f, 0.0f};
constexpr Vector3 axisZ{0.0f, 0.0f, 1.0f};

// Facing objects stand out of sight in the crowd and replay cameras.
constexpr float hiddenHeight = -200.0f;

Matrix* localMatrix(GenObject* object)
{
    return object && object->frame ? &object->frame->localMatrix : nullptr;
}

void changed(GenObject* object)
{
    frameMarkDirty(object->frame);
}

void normaliseRow(Vector3* row)
{
    vecNormalize(row, row);
}

}  // namespace

// Rebuilds from the identity in the order Z, X, Y, then position; scale is not applied. Zero
// angles are skipped, and the first rotation made replaces the matrix while later ones are
// appended: rotation {90, 0, 0} takes a single replace about Y.
void objectBuildFrame(GenObject* object)
{
    Matrix* m = localMatrix(object);
    if (!m)
        return;
    *m = Matrix{};
    m->right.x = m->up.y = m->at.z = 1.0f;
    m->flags = matrixFlagOrthonormal | matrixFlagIdentity;
    bool replaced = false;
    if (object->rotation[2] != 0.0f) {
        matrixRotate(m, &axisZ, object->rotation[2], matrixCombineReplace);
        replaced = true;
    }
    if (object->rotation[1] != 0.0f) {
        matrixRotate(m, &axisX, object->rotation[1], replaced ? matrixCombinePostConcat : matrixCombineReplace);
        replaced = true;
    }
    if (object->rotation[0] != 0.0f)
        matrixRotate(m, &axisY, object->rotation[0], replaced ? matrixCombinePostConcat : matrixCombineReplace);
    matrixTranslate(m, &object->position, matrixCombinePostConcat);
    changed(object);
}

void objectUpdateFrame(GenObject* object)
{
    Matrix* m = localMatrix(object);
    if (!m)
        return;
    matrixScale(m, &object->scale, matrixCombineReplace);
    matrixRotate(m, &axisZ, object->rotation[2], matrixCombinePostConcat);
    matrixRotate(m, &axisX, object->rotation[1], matrixCombinePostConcat);
    matrixRotate(m, &axisY, object->rotation[0], matrixCombinePostConcat);
    matrixTranslate(m, &object->position, matrixCombinePostConcat);
    changed(object);
}

// Takes rotation as a direction, not as angles: {0, 0, 1} gives at (0, 0, 1) and right (1, 0, 0).
// rotation[1] and rotation[2] must not both be 0, since right would have no length.
void objectSetFrameYaw(GenObject* object)
{
    Matrix* m = localMatrix(object);
    if (!m)
        return;
    m->at = Vector3{object->rotation[1], object->rotation[0], object->rotation[2]};
    m->right = Vector3{object->rotation[2], 0.0f, -object->rotation[1]};
    // Zeroed because the scale appended below would act on an old position too.
    m->position = Vector3{};
    matrixOrthonormalizeAtRight(m);
    matrixMarkModified(m);
    matrixScale(m, &object->scale, matrixCombinePostConcat);
    matrixTranslate(m, &object->position, matrixCombinePostConcat);
    changed(object);
}

void objectUpdateFramePosition(GenObject* object)
{
    Matrix* m = localMatrix(object);
    if (!m)
        return;
    m->position = object->position;
    // A matrix still flagged as identity may be skipped in multiplications, which would lose the
    // position.
    m->flags &= ~matrixFlagIdentity;
    changed(object);
}

void objectUpdateFrameAxes(GenObject* object)
{
    Matrix* m = localMatrix(object);
    if (!m)
        return;
    // Unit rows first: without this a scale of 2 would have grown to 4 after the second call.
    normaliseRow(&m->at);
    normaliseRow(&m->right);
    normaliseRow(&m->up);
    matrixMarkModified(m);
    matrixScale(m, &object->scale, matrixCombinePreConcat);
    m->position = object->position;
    changed(object);
}

void objectRotateFrameY(GenObject* object)
{
    Matrix* m = localMatrix(object);
    if (!m)
        return;
    matrixRotate(m, &axisY, object->rotation[0], matrixCombineReplace);
    matrixTranslate(m, &object->position, matrixCombinePostConcat);
    changed(object);
}

float objectDistance(const GenObject* a, const GenObject* b)
{
    if (!a || !b)
        return 0.0f;
    const float dx = a->position.x - b->position.x;
    const float dy = a->position.y - b->position.y;
    const float dz = a->position.z - b->position.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void emptyObjectCode(GenObject*) {}

void faceCameraCode(GenObject* object)
{
    const CameraSlot& camera = cameraSlots[0];
    if (camera.mode == cameraModeCrowd || camera.mode == cameraModeReplayTv) {
        object->position.y = hiddenHeight;
        objectBuildFrame(object);
        return;
    }
    object->position.y = 0.0f;
    Matrix* m = localMatrix(object);
    if (!m)
        return;
    // Level with the camera: the object only turns about the vertical.
    Vector3 at{camera.eye.x - object->position.x, 0.0f, camera.eye.z - object->position.z};
    // An eye straight above or below leaves no horizontal direction to normalise, so Z stands in.
    if (vecNormalize(&at, &at) == 0.0f)
        at = axisZ;
    m->at = at;
    m->up = axisY;
    // For an object at the origin and an eye at (3, 5, 4), at is (0.6, 0, 0.8) and right (0.8, 0,
    // -0.6): unit rows at right angles, with no orthonormalising needed.
    m->right = Vector3{at.z, 0.0f, -at.x};  // up x at
    matrixMarkModified(m);
    objectUpdateFramePosition(object);
}

