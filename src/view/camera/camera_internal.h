// What the camera modes share: the frame matrix they write, the target's
// pose and car, and the small vector steps they are made of.
#pragma once

#include <cstdint>

#include "view/camera/cameras.h"
#include "engine/core/vector_ops.h"

struct Camera;
struct CarData;

// The camera slot's frame matrix; a slot without a camera works on a matrix
// of its own, so the modes run the same with or without one.
Matrix* cameraSlotMatrix(std::int32_t slotIndex);
// Marks the slot camera's frame dirty (nothing without a camera).
void cameraSlotFrameDirty(std::int32_t slotIndex);
// The end of every update: the slot keeps the matrix, its at row and the eye's
// velocity.
void cameraSlotKeepMatrix(std::int32_t slotIndex);

// The car a camera target belongs to (its car object or one of its part
// objects), or null.
CarData* cameraCarOfTarget(const GenObject* target);
// The target's modelling matrix: a car's body frame, else the object's own
// frame, else its heading at its position.
void cameraTargetMatrix(const GenObject* target, Matrix* out);
// Where the target is: a car's body (its car object stays at the start
// line), else the object's position.
Vector3 cameraTargetPosition(const GenObject* target);
// Degrees about world up; 0 faces +z.
float cameraTargetHeading(const GenObject* target);
// The car objects' positions of the player and the opponent (null for a
// lane without a car).
const Vector3* cameraPlayerCarPosition();
const Vector3* cameraOpponentCarPosition();

// The world's texture filter settings as the zoomed and the car-mounted
// modes re-apply them.
void cameraTexturePass();
void cameraBothTexturePasses();

// The race modes of this slot's mode number (4, 12, 13, 16 to 27, 30, 34
// to 38): the eye and look direction for this frame; false for any other
// number. *upright is cleared by the modes that set the whole matrix.
// r is the update's first random draw.
bool cameraRaceMode(std::int32_t slotIndex, GenObject* target, std::uint32_t r, bool* upright);
// Mode 33: the show view of the target.
void cameraModeTurntable(std::int32_t slotIndex, GenObject* target);

// The pad and action modes that end through the update frame.
void cameraModePadOrbit(std::int32_t slotIndex, GenObject* target);
void cameraModeStickFollow(std::int32_t slotIndex, GenObject* target);
void cameraModeStickFly(std::int32_t slotIndex, GenObject* target);
void cameraModeActionOrbit(std::int32_t slotIndex, GenObject* target);

inline float cameraApproach(float value, float target, float rate)
{
    return value + (target - value) * rate;
}

inline Vector3 cameraApproach(const Vector3& value, const Vector3& target, float rate)
{
    return vectorAdd(value, vectorScaled(vectorSub(target, value), rate));
}

inline float cameraLength(const Vector3& v)
{
    return vectorLength(&v);
}

// The horizontal part of a vector, at unit length (zero stays zero).
inline Vector3 cameraFlatUnit(const Vector3& v)
{
    return vectorUnit(Vector3{v.x, 0.0f, v.z});
}
