// The race cameras: the fixed eye, the chase and driver's eye, the opponent,
// side, orbit and blimp views, the cameras mounted on the car, the trackside
// crowd and replay-TV cameras, the side-shifted and turntable views and the
// start and finish line cameras.
#include <algorithm>
#include <cmath>

#include "view/camera/camera_internal.h"
#include "kit/common/random_pool.h"
#include "car/car_data.h"
#include "car/race.h"
#include "kit/state/front_end_state.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "objects/fx/ground_probes.h"
#include "objects/collision/world_collision.h"
#include "objects/objects.h"

// Works out a camera slot's eye point and look direction for one frame, chosen by the slot's mode
// number. cameraRaceMode serves four fixed views from a table, refuses numbers it does not own,
// keeps the old pose when there is no target, and passes the rest to one helper per view. The
// helpers write slot.eye and slot.at, from which the update builds the matrix, unless a mount row
// takes the car's whole orientation. The crowd and replay views share the trackside row, point and
// check counter, so each picks up what the other left. cameraModeTurntable stands apart and builds
// the slot matrix directly.
const std::int8_t tracksideTable[tracksideRowCount][3] = {
    {1, 8, 14},   {2, 7, 15},   {1, 9, 10},   {4, 6, 15},   {5, 7, 12},   {1, 6, 14},   {4, 5, 15},
    {6, 9, 13},   {5, 9, 15},   {15, 15, 15}, {5, 11, 15},  {18, 28, 15}, {6, 6, 19},   {18, 18, 4},
    {4, 7, 15},   {2, 5, 18},   {1, 1, 16},   {4, 24, 18},  {27, 27, 19}, {26, 17, 17}, {1, 8, 14},
    {6, 23, 18},  {20, 20, 20}, {26, 21, 16}, {19, 24, 15}, {25, 18, 18}, {12, 10, 14}, {2, 2, 2},
    {2, 20, 20},  {1, 1, 12},   {27, 13, 15},
};

namespace {

constexpr float degreesToRadians = 0.017453292f;
// Below this z the side and orbit eyes are swept against the world; from it onward they are placed
// without a collision test.
constexpr float startLineGuard = -3.048f;
constexpr float stripThird = 13.4112f;
constexpr float carSightLift = 0.2f;

// Where the car-mounted cameras sit: along the car's at, up and right axes,
// the look point's height above the target and how far ahead it lies.
struct MountRow {
    // A negative along puts the eye behind the car's position. The look point is measured from the
    // target, not from the eye, and right shifts the eye only.
    float along, up, right, look, ahead;
    // flat drops the vertical part of the car's at axis, worldUp measures heights along world up
    // instead of the car's, carOrientation copies the car's axes into the matrix, and lift turns
    // on the clearance sweep.
    bool flat, worldUp, carOrientation, lift;
};

constexpr MountRow mountDefault{0.22f, 0.1f, 0.0f, 0.05f, 1.0f, false, true, false, false};
constexpr MountRow mountHigh{-0.82f, 0.43f, 0.0f, -0.15f, 0.6f, true, true, false, false};
constexpr MountRow mountCar{-0.65f, 0.22f, 0.0f, -0.05f, 0.2f, true, true, false, false};
// With the eye 0.6 ahead of the car and the look point 0 ahead, this view faces backwards at the
// car.
constexpr MountRow mountRearNose{0.6f, 0.04f, 0.0f, 0.03f, 0.0f, true, true, false, true};
constexpr MountRow mountWing[3] = {
    {-0.64f, 0.109f, 0.0f, 0.125f, 0.8f, true, false, false, false},
    {-0.55f, 0.15f, 0.0f, 0.15f, 0.9f, true, false, false, false},
    {-0.55f, 0.15f, 0.0f, 0.15f, 0.9f, true, false, false, false},
};
// These are the rows with carOrientation set, so the picture pitches and rolls with the body.
constexpr MountRow mountSeat[3] = {
    {-0.185f, 0.0675f, 0.0f, 0.1415f, 1.0f, false, false, true, false},
    {-0.085f, 0.094f, 0.0f, 0.12f, 1.0f, false, false, true, false},
    {-0.015f, 0.096f, 0.025f, 0.123f, 1.0f, false, false, true, false},
};
constexpr MountRow mountHood[3] = {
    {-0.19f, 0.095f, 0.0f, 0.095f, 1.0f, false, false, false, false},
    {0.042f, 0.105f, 0.0f, 0.12f, 0.99f, false, false, false, false},
    {0.043f, 0.12f, 0.0f, 0.123f, 0.99f, false, false, false, false},
};
constexpr MountRow mountNose[3] = {
    {0.23f, 0.05f, 0.0f, 0.05f, 1.0f, false, false, false, false},
    {0.15f, 0.09f, 0.0f, 0.0f, 0.4f, false, false, false, false},
    {0.15f, 0.09f, 0.0f, 0.0f, 0.4f, false, false, false, false},
};

// Returns null for a mode without a row, and mountedCamera dereferences the result unchecked.
// Every mode that cameraRaceMode lets fall through to mountedCamera therefore needs a case here.
const MountRow* mountRow(std::int32_t mode, std::int32_t carClass)
{
    const std::int32_t c = std::clamp(carClass, 0, 2);
    switch (mode) {
    case 2:
        return &mountDefault;
    case 20:
        return &mountHigh;
    case 21:
        return &mountCar;
    case 22:
        return &mountWing[c];
    case 23:
        return &mountSeat[c];
    case 24:
        return &mountHood[c];
    case 25:
        return &mountNose[c];
    case 26:
        return &mountRearNose;
    default:
        return nullptr;
    }
}

bool splitScreen()
{
    return versusFlag != 0;
}

// Climbs by 0.001 a call, but a value already over the limit drops to it at once: 0.45 left by the
// opponent view becomes 0.1 under a limit of 0.1.
void raiseStiffnessTarget(CameraSlot& slot, float limit)
{
    slot.followStiffnessTarget = std::min(slot.followStiffnessTarget + 0.001f, limit);
}

// The other car of the race for a target that is a car: its body position.
const Vector3* opponentOf(const GenObject* target)
{
    const CarData* car = cameraCarOfTarget(target);
    if (!car)
        return nullptr;
    const CarData* other = carOfLane(car->lane == 0 ? 1 : 0);
    // The pointer leads into the other car's live body, so it is good only as long as that car is.
    return other ? &other->body.position : nullptr;
}

// ---- trackside points ----

bool pointUsable(std::int32_t index)
{
    return index >= 0 && index < tracksidePointCount;
}

std::int32_t pointOfRow(std::int32_t row, std::int32_t third)
{
    // The row picks a set of three points and the third picks the column: row 0, third 2 gives
    // point 14. The result is not compared with the level's point count, so callers test it with
    // pointUsable.
    return tracksideTable[std::clamp(row, 0, tracksideRowCount - 1)][std::clamp(third, 0, 2)];
}

bool pointSees(std::int32_t index, const Vector3* car)
{
    if (!car)
        return false;
    Vector3 end{car->x, car->y + carSightLift, car->z};
    // A null result means the line met nothing on its way to a spot just above the car, so the
    // point has a clear view.
    return collideLineWorld(&tracksidePoints[index], &end) == nullptr;
}

bool pointSeesAny(std::int32_t index, const Vector3* a, const Vector3* b)
{
    return pointSees(index, a) || pointSees(index, b);
}

// Rows are re-drawn while the current point is missing or, at a check,
// cannot see the cars; at most tracksideRedrawLimit times, after which the
// last point drawn stays. True when the current point can be used at all.
bool redrawBlockedPoint(std::int32_t third, bool check, bool bothCars)
{
    const Vector3* player = cameraPlayerCarPosition();
    const Vector3* opponent = cameraOpponentCarPosition();
    // The index is tested first because the sight test reads tracksidePoints at that index. With
    // bothCars set, seeing either car is enough.
    auto blocked = [&](std::int32_t index) {
        if (!pointUsable(index))
            return true;
        if (!check)
            return false;
        return bothCars ? !pointSeesAny(index, player, opponent) : !pointSees(index, player);
    };
    for (std::int32_t draw = 0; draw < tracksideRedrawLimit && blocked(tracksidePointIndex); ++draw) {
        tracksideRow = static_cast<std::int32_t>(randomFloat() * static_cast<float>(tracksideRowCount));
        // Keeps the row inside the table even if the draw came out as exactly 1, which would give
        // a row equal to the count.
        tracksideRow = std::clamp(tracksideRow, 0, tracksideRowCount - 1);
        tracksidePointIndex = pointOfRow(tracksideRow, third);
    }
    // Tests only that the point exists; after the last redraw it may still have no view of the
    // cars.
    return pointUsable(tracksidePointIndex);
}

// Counts to 100; true (and back to 0) at 100.
bool visibilityCheckDue()
{
    // From 0, a hundred calls return false and the next returns true. The counter is global, so
    // every slot in a crowd or replay view advances the same one.
    if (tracksideVisibilityCounter >= 100) {
        tracksideVisibilityCounter = 0;
        return true;
    }
    ++tracksideVisibilityCounter;
    return false;
}

// The player's car decides the third even when the target is another object; the target counts
// only when there is no player car.
std::int32_t playerThird(const GenObject* target)
{
    if (const Vector3* player = cameraPlayerCarPosition())
        return tracksideThird(player->z);
    return target ? tracksideThird(cameraTargetPosition(target).z) : 0;
}

// ---- the modes ----

void fixedEye(CameraSlot& slot, const GenObject* target)
{
    // The eye is not touched, only the direction. The rate closes 5% of its gap to 1 each frame
    // (0, 0.05, 0.0975), so the camera turns lazily at first and ends up locked on the target.
    slot.followStiffnessTarget += (1.0f - slot.followStiffnessTarget) * 0.05f;
    const Vector3 to = vectorSub(cameraTargetPosition(target), slot.eye);
    slot.at = cameraApproach(slot.at, to, slot.followStiffnessTarget);
}

void closeChase(CameraSlot& slot, GenObject* target)
{
    const float heading = cameraTargetHeading(target) * degreesToRadians;
    const Vector3 t = cameraTargetPosition(target);
    // Heading 0 faces +z, so subtracting the sine and cosine terms puts the eye 0.44 behind the
    // target.
    Vector3 eye{t.x - 0.44f * fastSin(heading), t.y + 0.048f, t.z - 0.44f * fastCos(heading)};
    Vector3 look{t.x, t.y + 0.048f, t.z};
    Vector3 hit;
    float probe = groundProbeLine(&look, &eye, &hit, 0.7f);
    // The target fades as the probe result shrinks below 0.25: 0.125 gives 0.015625 * 16 * 255,
    // which truncates to 63, and the formula reaches 255 at 0.25, so there is no jump. A negative
    // result counts as a full 1.
    std::int32_t opacity = 255;
    if (probe < 0.0f)
        probe = 1.0f;
    else if (probe < 0.25f)
        opacity = static_cast<std::int32_t>(probe * probe * 16.0f * 255.0f);
    target->alpha = opacity;
    // Eye and look point rise by the same amount, so the view direction stays level.
    eye.y += probe * 0.02f;
    look.y += probe * 0.02f;
    slot.eye = eye;
    slot.at = vectorSub(look, eye);
}

void driversEye(CameraSlot& slot, const GenObject* target)
{
    const float heading = cameraTargetHeading(target) * degreesToRadians;
    const Vector3 t = cameraTargetPosition(target);
    const float s = fastSin(heading);
    const float c = fastCos(heading);
    slot.eye = Vector3{t.x + 0.025f * s, t.y + 0.09f, t.z + 0.025f * c};
    // The look point has the eye's height, so the view stays level however the car pitches.
    const Vector3 look{t.x + s, t.y + 0.09f, t.z + c};
    slot.at = vectorSub(look, slot.eye);
}

// Game modes 13 and 14 keep the eye within the strip's width.
void limitEyeX(Vector3& eye, float limit)
{
    if (gameMode == 13 || gameMode == 14)
        eye.x = std::clamp(eye.x, -limit, limit);
}

void opponentCamera(std::int32_t slotIndex, CameraSlot& slot, const GenObject* target)
{
    cameraTexturePass();
    cameraSetViewWindow(slotIndex, slot.viewWindow);
    const Vector3* opponent = target ? opponentOf(target) : nullptr;
    // Without an opponent the eye and direction stay as they were; only the texture and view
    // window settings have been applied.
    if (!opponent)
        return;
    slot.blendIn = 0.15f;
    slot.followStiffnessTarget = std::min(slot.followStiffnessTarget + 0.001f, 0.45f);
    const Vector3 t = cameraTargetPosition(target);
    // Points from the opponent to the target, flattened. Stepping 0.57 further along it puts the
    // target between the eye and the opponent.
    const Vector3 away = vectorUnit(Vector3{t.x - opponent->x, 0.0f, t.z - opponent->z});
    slot.eye = vectorAdd(vectorAdd(t, vectorScaled(away, 0.57f)), Vector3{0.0f, 0.19f, 0.0f});
    limitEyeX(slot.eye, 1.4f);
    slot.at = vectorSub(*opponent, slot.eye);
}

void sideCamera(std::int32_t slotIndex, CameraSlot& slot, const GenObject* target)
{
    cameraTexturePass();
    cameraSetViewWindow(slotIndex, slot.viewWindow);
    float side = slot.orbitRadius;
    float yaw = slot.orbitYaw;
    // While the countdown runs, the eye stands at the finish line with a fixed side distance,
    // whatever the orbit settings say.
    const bool finish = startCameraCountdown > 0;
    if (finish) {
        side = 0.65f;
        yaw = 0.0f;
    }
    // A car in the left lane is seen from the strip's centre.
    const CarData* car = cameraCarOfTarget(target);
    if (car && !car->inRightLane)
        side = -side;
    slot.blendIn = 0.15f;
    slot.followStiffnessTarget = std::min(slot.followStiffnessTarget + 0.001f, 0.45f);
    const Vector3 t = cameraTargetPosition(target);
    // Here the orbit yaw is a shift along the strip rather than an angle: a yaw of 90 moves the
    // eye 0.9 in z.
    Vector3 eye{t.x + side, t.y + 0.3f, finish ? trackFinish : t.z + yaw * 0.01f};
    if (eye.z < startLineGuard) {
        const Vector3 from{t.x, eye.y, eye.z};
        Vector3 moved = eye;
        if (collideSlideSphereWorld(&from, &moved, 0.04f))
            eye = moved;
    }
    slot.eye = eye;
    // The look point borrows the eye's z, so the camera looks squarely across the strip. At the
    // finish the car passes through the picture instead of being followed.
    slot.at = vectorSub(Vector3{t.x, t.y, eye.z}, eye);
}

void orbitCamera(CameraSlot& slot, const GenObject* target)
{
    cameraTexturePass();
    // The clamped radius is stored back, so later changes to it start from within the range.
    slot.orbitRadius = std::clamp(slot.orbitRadius, 0.1f, 2.0f);
    slot.blendIn = 0.15f;
    // The yaw wraps into [0, 360) for the eye; sine and cosine need no
    // stored wrap, which would fight the camera actions' own limits.
    const float yaw = std::fmod(slot.orbitYaw, 360.0f) * degreesToRadians;
    const float r = slot.orbitRadius;
    const Vector3 t = cameraTargetPosition(target);
    Vector3 desired{t.x - r * fastSin(yaw), t.y + 0.24f, t.z - r * fastCos(yaw)};
    const Vector3 look{t.x, t.y + 0.04f, t.z};
    // The sweep starts above the target and works on desired in place, so the smoothing below
    // heads for the corrected spot.
    if (desired.z < startLineGuard) {
        const Vector3 from{t.x, desired.y, t.z};
        collideSlideSphereWorld(&from, &desired, 0.04f);
    }
    // The update sets the stiffness to 1 on a mode change, so the first frame lands on the desired
    // spot. It then eases towards 0.45, with 0.989 as the next value.
    slot.eye = cameraApproach(slot.eye, desired, slot.followStiffness);
    if (gameMode == 13 || gameMode == 14) {
        // The car simulation's reference z: the start line.
        constexpr float referenceZ = 0.0f;
        // The side limit widens by half a unit for each unit the eye is past z -4: at z -2 it is
        // 1.4 + 1 = 2.4.
        float limit = 1.4f;
        if (slot.eye.z > referenceZ - 4.0f)
            limit += (slot.eye.z - (referenceZ - 4.0f)) * 0.5f;
        slot.eye.x = std::clamp(slot.eye.x, -limit, limit);
    }
    // Taken after the clamp, so the camera still aims at the target when the eye was held back.
    slot.at = vectorSub(look, slot.eye);
    slot.followStiffness += (0.45f - slot.followStiffness) * 0.02f;
}

void blimpCamera(std::int32_t slotIndex, CameraSlot& slot, const GenObject* target)
{
    const float aim = splitScreen() ? 0.16f : 0.11f;
    cameraSetViewWindow(slotIndex, slot.viewWindow + (aim - slot.viewWindow) * 0.07f);
    cameraTexturePass();
    raiseStiffnessTarget(slot, 0.1f);
    const Vector3 t = cameraTargetPosition(target);
    slot.eye = Vector3{0.0f, t.y + 10.0f, t.z + 0.3f};
    // This is straight down. With no horizontal part to level from, the upright step leaves the
    // matrix's right row as it finds it, and that row sets which way the picture is turned.
    slot.at = Vector3{-slot.eye.x, -10.0f, 0.0f};
}

// Returns false when the camera takes the car's whole orientation (no
// upright step).
bool mountedCamera(std::int32_t slotIndex, CameraSlot& slot, const GenObject* target)
{
    const CarData* car = cameraCarOfTarget(target);
    // A target that is not a car borrows the race's class to choose its row.
    const MountRow& row = *mountRow(slot.mode, car ? car->carClass : raceClass);
    cameraBothTexturePasses();
    raiseStiffnessTarget(slot, 0.1f);
    Matrix frame;
    cameraTargetMatrix(target, &frame);
    Vector3 along = frame.at;
    if (row.flat)
        along.y = 0.0f;
    along = vectorUnit(along);
    const Vector3 up = row.worldUp ? Vector3{0.0f, 1.0f, 0.0f} : frame.up;
    const Vector3& right = frame.right;
    const Vector3 offset =
        vectorAdd(vectorScaled(up, row.up), vectorAdd(vectorScaled(right, row.right), vectorScaled(along, row.along)));
    Vector3 eye = vectorAdd(frame.position, offset);
    // Keeps the eye from sinking below a floor height, which is slightly lower beyond
    // trackShutdownEnd.
    eye.y = std::max(eye.y, eye.z > trackShutdownEnd ? -0.02f : 0.01f);
    const Vector3 ahead = vectorAdd(vectorScaled(along, row.ahead), vectorScaled(up, row.look));
    const Vector3 look = vectorAdd(cameraTargetPosition(target), ahead);
    if (row.lift) {
        // Serves as both the sphere's radius and the height added to the path, so the sphere's
        // underside, not its centre, runs at the eye and look heights.
        const float lifted = 0.016f;
        const Vector3 from{look.x, look.y + lifted, look.z};
        const Vector3 to{eye.x, eye.y + lifted, eye.z};
        Vector3 clipped = to;
        float clip = 0.0f;
        if (collideSweptSphereWorld(&from, &clipped, lifted)) {
            // The distance by which the sphere stopped short of the wanted eye. Only x and z are
            // taken from the stopped position; the height comes from the lift below.
            clip = cameraLength(vectorSub(to, clipped));
            eye.x = clipped.x;
            eye.z = clipped.z;
        }
        // The lift jumps up to a larger clip at once but sinks by only 0.5% a frame, so the eye
        // does not bob when contact comes and goes. A clip of 0.5 raises it by 0.06, or 0.11 for
        // classProStock.
        if (clip > slot.rearNoseLift)
            slot.rearNoseLift = clip;
        else
            slot.rearNoseLift *= 0.995f;
        const bool proStock = raceClass == classProStock;
        eye.y += slot.rearNoseLift * (proStock ? 0.22f : 0.12f);
    }
    slot.eye = eye;
    if (!row.carOrientation) {
        slot.at = vectorSub(look, eye);
        return true;
    }
    // The caller skips the upright step after a false return, so all three axes and the position
    // must be written here.
    Matrix* m = cameraSlotMatrix(slotIndex);
    m->right = frame.right;
    m->up = frame.up;
    m->at = frame.at;
    m->position = eye;
    slot.at = frame.at;
    return false;
}

void crowdCamera(std::int32_t slotIndex, CameraSlot& slot, GenObject* target, std::uint32_t r)
{
    GenObject* child = target->child;
    const bool childFocus = target->stateList == 4 && child && child->data &&
                            *static_cast<const std::int32_t*>(child->data) != 0;
    const float largest = childFocus ? 0.4f : 1.0f;
    const Vector3 t = cameraTargetPosition(target);
    slot.lookAtPoint.x = t.x;
    slot.lookAtPoint.z = t.z;
    // The look point follows the target's x and z exactly, but its height closes only 5% of the
    // gap each frame.
    slot.lookAtPoint.y += ((childFocus ? t.y : 0.07f) - slot.lookAtPoint.y) * 0.05f;

    if (startCameraCountdown == 0)
        --slot.holdCounter;
    const std::int32_t third = playerThird(target);
    // childFocus picks the point afresh every frame. Otherwise a point is held for 120 to 247
    // counts, and the count stands still while the start camera countdown is running.
    if (slot.holdCounter < 1 || childFocus) {
        slot.holdCounter = 120 + static_cast<std::int32_t>(r & 127u);
        tracksidePointIndex = pointOfRow(tracksideRow, third);
    }
    const bool check = visibilityCheckDue();
    if (check || !pointUsable(tracksidePointIndex)) {
        if (!redrawBlockedPoint(third, check, false))
            return;  // the level supplies no point: the camera stays
    }
    slot.tracksidePoint = tracksidePointIndex;
    slot.eye = tracksidePoints[tracksidePointIndex];

    // The window narrows with distance: 3.5 units away gives 0.5 - 0.25 = 0.25, and beyond about
    // 6.8 units the lower clamp of 0.015 holds. With childFocus the size applies at once instead
    // of easing in.
    float size = 0.5f - cameraLength(vectorSub(slot.lookAtPoint, slot.eye)) * 0.0714285746f;
    size = std::clamp(size, 0.015f, largest);
    if (!childFocus)
        size = slot.viewWindow + (size - slot.viewWindow) * 0.07f;
    cameraSetViewWindow(slotIndex, size);
    cameraTexturePass();
    slot.at = vectorSub(slot.lookAtPoint, slot.eye);
}

void sideShifted(CameraSlot& slot, const GenObject* target)
{
    Matrix frame;
    cameraTargetMatrix(target, &frame);
    const float aspect = slot.aspect > 0.0f ? slot.aspect : 0.75f;
    const float halfWidth = slot.camera ? slot.camera->viewWindow.x : slot.viewWindow / aspect;
    const Vector3 t = cameraTargetPosition(target);
    // The eye goes to the side of the strip's centre on which the point 0.6 ahead of the target
    // lies.
    const float sign = t.x + 0.6f * frame.at.x > 0.0f ? 1.0f : -1.0f;
    slot.eye = Vector3{sign * halfWidth, 0.4f, t.z - 0.82f * frame.at.z};
    // The offset equals the eye's own sideways shift. It is kept in the slot because the update
    // hands slot.viewOffset to the camera at the start of each frame.
    slot.viewOffset = Vector2{slot.eye.x, 0.0f};
    if (slot.camera)
        cameraSetViewOffset(slot.camera, &slot.viewOffset);
    slot.at = Vector3{0.0f, -0.1f, t.z + 0.6f * frame.at.z - slot.eye.z};
    raiseStiffnessTarget(slot, 0.1f);
}

void replayTv(std::int32_t slotIndex, CameraSlot& slot, GenObject* target)
{
    const std::int32_t third = playerThird(target);
    tracksidePointIndex = pointOfRow(tracksideRow, third);
    const bool check = visibilityCheckDue();
    if (check || !pointUsable(tracksidePointIndex)) {
        if (!redrawBlockedPoint(third, check, true))
            return;  // no point: the camera stays
    }
    slot.tracksidePoint = tracksidePointIndex;
    // A stiffness of exactly 1 marks a cut to a new point: the focus, window and direction below
    // then jump instead of easing.
    if (tracksidePointIndex != tracksideTvPreviousPoint)
        slot.followStiffness = 1.0f;
    tracksideTvPreviousPoint = tracksidePointIndex;
    const float s = slot.followStiffness;

    const Vector3 p = tracksidePoints[tracksidePointIndex];
    const CarData* car1 = playerCar;
    const CarData* car2 = opponentCar;
    const Vector3* own = cameraPlayerCarPosition();
    const Vector3 c1 = own ? *own : cameraTargetPosition(target);
    const Vector3* other = cameraOpponentCarPosition();
    // With no opponent both positions are the same, so the focus point is the one car whatever the
    // weight.
    const Vector3 c2 = other ? *other : c1;

    const Vector3 d1 = cameraFlatUnit(vectorSub(c1, p));
    const Vector3 d2 = cameraFlatUnit(vectorSub(c2, p));
    // Both cars fit when their directions from the point nearly agree and they are close together.
    // A window of 0.5 needs a dot product above 0.88.
    const std::int32_t fit =
        vectorDot(d1, d2) > 1.0f - slot.viewWindow * 0.24f && cameraLength(vectorSub(c1, c2)) < 28.163519f ? 1 : 0;
    // After a change the framing holds for 1200, used up at 17 a call: 71 calls, or 36 at the
    // doubled split-screen rate.
    slot.tvSwitchHold -= splitScreen() ? 34 : 17;
    if (fit != slot.tvFraming && slot.tvSwitchHold < 1) {
        slot.tvFraming = fit;
        slot.tvSwitchHold = 1200;
        slot.followStiffness = 0.02f;
    }
    std::int32_t framing = slot.tvFraming;
    // A weight of 0 looks at the first car and 1 at the second, so this picks the one further
    // along the strip; 0.5 aims midway.
    float w = c1.z <= c2.z ? 1.0f : 0.0f;
    if (framing == 1)
        w = 0.5f;
    const bool alert1 = car1 && car1->crashed;
    const bool alert2 = car2 && car2->crashed;
    // A lone crashed car takes the focus. If both crashed, the second gets it only when both
    // exceed 10 mph and it is at least as fast as the first.
    if (alert1 != alert2) {
        w = alert2 ? 1.0f : 0.0f;
        framing = 0;
    } else if (alert1 && alert2) {
        const float v1 = std::fabs(car1->speedMph);
        const float v2 = std::fabs(car2->speedMph);
        w = v1 > 10.0f && v2 > 10.0f && v2 >= v1 ? 1.0f : 0.0f;
    }
    std::int32_t weightIndex = 0;
    // In split screen each half stays on its own car, overriding the choices above, and has its
    // own weight so the two slots do not pull against each other.
    if (splitScreen()) {
        const bool playerSlot = car1 && cameraCarOfTarget(target) == car1;
        w = playerSlot ? 0.0f : 1.0f;
        weightIndex = playerSlot ? 0 : 1;
    }
    float& weight = tracksideFocusWeights[weightIndex];
    weight += (w - weight) * s;
    const Vector3 lookAt = vectorAdd(c1, vectorScaled(vectorSub(c2, c1), weight));

    const float aim = framing == 1 ? 0.5f : 0.3f;
    // The width moves in steps of 0.005, so going from 0.3 to 0.5 takes about 40 calls.
    if (tracksideTvWidth < aim)
        tracksideTvWidth = std::min(tracksideTvWidth + 0.005f, aim);
    else
        tracksideTvWidth = std::max(tracksideTvWidth - 0.005f, aim);
    const float distance = cameraLength(vectorSub(lookAt, p));
    // Dividing by distance keeps the cars about the same size on screen: a width of 0.5 seen from
    // 20 units gives 0.025.
    float size = distance > 0.0f ? tracksideTvWidth / distance : 1.0f;
    size = std::max(size, 0.005f);
    if (slot.followStiffness != 1.0f)
        size = slot.viewWindow + (size - slot.viewWindow) * 0.5f;
    cameraSetViewWindow(slotIndex, size);
    cameraTexturePass();

    slot.eye = p;
    const Vector3 toward = vectorSub(lookAt, p);
    if (slot.followStiffness == 1.0f)
        slot.at = toward;
    else
        slot.at = cameraApproach(slot.at, toward, std::min(s * 2.5f, 1.0f));

    // Runs last so that this frame still uses the old value. Outside split screen a cut's 1
    // becomes 0.9535 with the tree running or green, which ends the jump; in split screen 1 stays
    // 1.
    if (splitScreen())
        slot.followStiffness += (1.0f - slot.followStiffness) * 0.07f;
    else
        slot.followStiffness += ((treeRunning || treeGreen ? 0.07f : 0.04f) - slot.followStiffness) * 0.05f;
}

// at is a direction, not a point to look at.
struct FixedView {
    Vector3 eye;
    Vector3 at;
};

constexpr FixedView fixedViews[4] = {
    {{0.0f, 0.5f, -5.0f}, {0.0f, 0.0f, 1.0f}},
    {{0.0f, 0.2f, trackFinish}, {0.0f, 0.0f, -1.0f}},
    {{-2.0f, 0.5f, trackFinish}, {1.0f, 0.0f, 0.0f}},
    {{2.0f, 0.5f, trackFinish}, {-1.0f, 0.0f, 0.0f}},
};

}  // namespace

std::int32_t tracksideThird(float z)
{
    // Each boundary belongs to the later third: 13.4112 gives 1 and 26.8224 gives 2. Anything
    // behind the start gives 0.
    if (z < stripThird)
        return 0;
    return z < 2.0f * stripThird ? 1 : 2;
}

bool cameraRaceMode(std::int32_t slotIndex, GenObject* target, std::uint32_t r, bool* upright)
{
    CameraSlot& slot = cameraSlots[slotIndex];
    const std::int32_t mode = slot.mode;
    // Handled before the target test because these views need no target.
    if (mode >= 34 && mode <= 37) {
        slot.eye = fixedViews[mode - 34].eye;
        slot.at = fixedViews[mode - 34].at;
        return true;
    }
    // Sorts out foreign numbers first, so they return false even without a target and the update
    // can fall back to its default path. A new mode must be listed here and in the switch below,
    // where an unlisted one would be treated as car-mounted.
    switch (mode) {
    case 4:
    case 12:
    case 13:
    case 16:
    case 17:
    case 18:
    case 19:
    case 2:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 30:
    case 38:
        break;
    default:
        return false;
    }
    // Without a target the camera keeps last frame's eye and direction.
    if (!target)
        return true;
    switch (mode) {
    case 4:
        fixedEye(slot, target);
        break;
    case 12:
        closeChase(slot, target);
        break;
    case 13:
        driversEye(slot, target);
        break;
    case 16:
        opponentCamera(slotIndex, slot, target);
        break;
    case 17:
        sideCamera(slotIndex, slot, target);
        break;
    case 18:
        orbitCamera(slot, target);
        break;
    case 19:
        blimpCamera(slotIndex, slot, target);
        break;
    case 27:
        crowdCamera(slotIndex, slot, target, r);
        break;
    case 30:
        sideShifted(slot, target);
        break;
    case 38:
        replayTv(slotIndex, slot, target);
        break;
    default:
        *upright = mountedCamera(slotIndex, slot, target);
        break;
    }
    return true;
}

void cameraModeTurntable(std::int32_t slotIndex, GenObject* target)
{
    CameraSlot& slot = cameraSlots[slotIndex];
    Matrix* m = cameraSlotMatrix(slotIndex);
    // Backing off by seven radii makes targets of different sizes fill the picture alike. The
    // target must not be null; the update checks that before calling.
    const Vector3 back{0.0f, 0.0f, -7.0f * target->radius};
    matrixTranslate(m, &back, matrixCombineReplace);
    const Vector3 up{0.0f, 1.0f, 0.0f};
    matrixRotate(m, &up, 180.0f, matrixCombinePostConcat);
    // A copy, because the rotation changes the matrix whose right row serves as its axis.
    const Vector3 right = m->right;
    matrixRotate(m, &right, 39.0f, matrixCombinePostConcat);
    const Vector3 targetAt = cameraTargetPosition(target);
    // The move to the target comes last because the rotations turn about the origin; done earlier,
    // it would swing the target's position round as well.
    matrixTranslate(m, &targetAt, matrixCombinePostConcat);
    slot.eye = m->position;
}
