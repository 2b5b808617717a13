// The free, orbit and follow cameras: the pad orbit, the stick follow and
// fly, the action orbit of the menu car, the chase, the chase or body view,
// the stick orbit, the two-object framing and the group framing with its
// ground quad and wall pushes.
#include <algorithm>
#include <cmath>

#include "view/camera/camera_internal.h"
#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/input/action_map.h"
#include "kit/input/pads.h"
#include "car/car_data.h"
#include "car/race.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "objects/fx/ground_probes.h"
#include "objects/collision/world_collision.h"
#include "objects/objects.h"

// Until this is set, followInfo answers false for every object, so the two-object mode hands over
// to mode 7 and the group framing counts nothing as live.
CameraFollowQuery cameraFollowQuery;
// Fall of the view per unit of flat distance. cameraQuadContacts divides by it, so it must not be
// zero; the group framing sets it back to 0.8 on each call.
float cameraFramingSlope = 0.8f;
// Written by the group framing on each call. It can reach 2 at most, because lanes 2 and 3 carry
// no object.
std::int32_t cameraLiveObjects;
// Side of the first 20 degree try of a look around. It flips each time the place straight behind
// turns out blocked, so successive searches start on opposite sides.
float cameraLookAroundSign = 1.0f;

namespace {

constexpr float degreesToRadians = 0.017453292f;
constexpr Vector3 worldUp{0.0f, 1.0f, 0.0f};
// Bounds the stick follow's march. A slide measures the travelled length anew and can shorten it,
// so the length test alone would not guarantee an end.
constexpr std::int32_t marchStepLimit = 64;
// One large push and up to 80 small ones of 0.002, so the small ones add at most 0.16.
constexpr std::int32_t wallPushLimit = 81;
constexpr float wallSphere = 0.35f;
// Wall tests are made this far above the ground, not at the eye's own height.
constexpr float standingHeight = 1.6f;

// The result is reset before the query, so callers may read its fields even after a false answer.
// The zoom part of the group framing relies on this.
bool followInfo(const GenObject* object, CameraFollowInfo* out)
{
    *out = CameraFollowInfo{};
    return object && cameraFollowQuery && cameraFollowQuery(object, out);
}

// A frame of its own only for objects that have one; a car's body is its frame.
bool targetFrame(const GenObject* target, Matrix* out)
{
    if (cameraCarOfTarget(target) || target->frame) {
        cameraTargetMatrix(target, out);
        return true;
    }
    // The output is left unwritten here, so the caller has to place the camera by position alone.
    return false;
}

// Brings an angle into -180 to 180 with both ends allowed: 190 becomes -170, while 180 stays as it
// is.
float wrapDegrees(float a)
{
    while (a > 180.0f)
        a -= 360.0f;
    while (a < -180.0f)
        a += 360.0f;
    return a;
}

// Zero counts as positive, so a side chosen with this is never 0 and the camera is always put on
// one side or the other.
float signOf(float x)
{
    return x < 0.0f ? -1.0f : 1.0f;
}

Vector3 transformed(const Vector3& v, const Matrix& m)
{
    Vector3 out;
    vectorTransformVector(&out, &v, &m);
    return out;
}

// Chasing: the eye eases toward its place behind the target and is then
// put back on the line to the look point at the follow distance, clipped
// by the world.
Vector3 chaseEye(CameraSlot& slot, const Vector3& look, const Vector3& desired, Vector3* dir)
{
    slot.eye = cameraApproach(slot.eye, desired, slot.followStiffness);
    *dir = vectorUnit(vectorSub(look, slot.eye));
    // The eased eye only supplies the direction. Its distance is replaced by followDistance, so
    // lag shows as a swing around the look point and not as a longer gap. The callers store the
    // returned, clipped eye in the slot, and the next frame eases from there.
    Vector3 eye = vectorSub(look, vectorScaled(*dir, slot.followDistance));
    collideSweptSphereWorld(&look, &eye, 0.04f);
    return eye;
}

// For modes that write the matrix axes and position directly: the matrix is marked as modified
// first and then kept for the slot.
void finishFrame(std::int32_t slotIndex)
{
    Matrix* m = cameraSlotMatrix(slotIndex);
    matrixMarkModified(m);
    cameraSlotKeepMatrix(slotIndex);
}

// ---- the group framing's objects ----

struct LaneObject {
    GenObject* object;
    CameraFollowInfo info;
    // True only if the query answered for the object and its aliveCount is above zero.
    bool live;
};

// Fills four entries, but only lanes 0 and 1 read a car slot. The other two get a null object and
// are therefore never live.
void laneObjects(LaneObject (&out)[4])
{
    for (std::int32_t lane = 0; lane < 4; ++lane) {
        GenObject* object = lane < 2 ? carLaneSlots[lane].object : nullptr;
        out[lane].object = object;
        out[lane].live = followInfo(object, &out[lane].info) && out[lane].info.aliveCount > 0;
    }
}

}  // namespace

// Gives x - x*x/m, which is 0 at x = 0, peaks at m/4 when x = m/2 and is 0 again at m. With m =
// 30, 15 gives 7.5 and anything from 30 up gives 0 because x is capped. A zero or negative m
// returns 0 before the division.
float mathParabolicHump(float x, float m)
{
    if (!(m > 0.0f))
        return 0.0f;
    x = std::min(x, m);
    return x - x * x / m;
}

// Needs a target that is not null, since its radius is read without a test. Buttons come from
// padList[1].
void cameraModePadOrbit(std::int32_t slotIndex, GenObject* target)
{
    CameraSlot& slot = cameraSlots[slotIndex];
    const std::uint32_t b = padList[1]->buttons & 0xFFFFu;
    // An exact match: the distance resets only when these two buttons are held and no other.
    if (b == 0x00A0u)
        slot.orbitDistance = 2.5f;
    // While 0x0040 is held the angles and distance stay put, but the matrix is still rebuilt
    // around the moving target.
    if (!(b & 0x0040u)) {
        if (b & 0xA000u)
            slot.orbitYaw += (b & 0x8000u) ? -3.0f : 3.0f;
        // 0x0080 turns the 0x1000 and 0x4000 buttons from pitch into distance. If both of the pair
        // are held, 0x1000 wins.
        if (b & 0x0080u) {
            if (b & 0x5000u) {
                const float step = 0.2f * target->radius;
                slot.orbitDistance += (b & 0x1000u) ? -step : step;
                slot.orbitDistance = std::max(slot.orbitDistance, 0.5f);
            }
        } else if (b & 0x5000u) {
            slot.orbitPitch += (b & 0x1000u) ? -3.0f : 3.0f;
        }
    }
    slot.orbitYaw = wrapDegrees(slot.orbitYaw);
    slot.orbitPitch = wrapDegrees(slot.orbitPitch);

    Matrix* m = cameraSlotMatrix(slotIndex);
    // orbitDistance counts in target radii: 2.5 around an object of radius 0.6 puts the eye 1.5
    // away.
    const Vector3 back{0.0f, 0.0f, -slot.orbitDistance * target->radius};
    // The order matters. The camera is moved back from the origin, so the later turns swing its
    // position as well as its axes. The right axis is read only after the yaw, which makes the
    // pitch tilt about the camera's own side axis and adds no roll.
    matrixTranslate(m, &back, matrixCombineReplace);
    matrixRotate(m, &worldUp, slot.orbitYaw, matrixCombinePostConcat);
    const Vector3 right = m->right;
    matrixRotate(m, &right, slot.orbitPitch, matrixCombinePostConcat);
    Matrix frame;
    // With a frame the orbit turns along with the target; without one it only follows the position
    // and keeps its world angles.
    if (targetFrame(target, &frame)) {
        Matrix combined;
        matrixMultiply(&combined, m, &frame);
        *m = combined;
    } else {
        const Vector3 targetAt = cameraTargetPosition(target);
        matrixTranslate(m, &targetAt, matrixCombinePostConcat);
    }
    slot.eye = m->position;
    slot.at = m->at;
}

void cameraModeStickFollow(std::int32_t slotIndex, GenObject* target)
{
    CameraSlot& slot = cameraSlots[slotIndex];
    if (!target)
        return;
    const Vector3 t = cameraTargetPosition(target);
    const Vector3 base{t.x, t.y + 0.1f, t.z};
    const Vector3 low{t.x, t.y + 0.05f, t.z};
    const PadState* pad = padList[1];
    // Only with the stick exactly centred does the eye drift back behind the target. Otherwise it
    // keeps its present bearing and just the distance is corrected below.
    if (pad->centred[2] == 0 && pad->centred[3] == 0) {
        const float h = cameraTargetHeading(target) * degreesToRadians;
        const Vector3 v = vectorUnit(Vector3{-std::sin(h), 0.1f, -std::cos(h)});
        // Grows by 0.002 a call, so from zero it takes 25 calls to reach the full rate of 0.05 and
        // the return starts gently.
        slot.followStiffnessTarget = std::min(slot.followStiffnessTarget + 0.002f, 0.05f);
        slot.eye = cameraApproach(slot.eye, vectorAdd(base, vectorScaled(v, 0.25f)), slot.followStiffnessTarget);
    }
    // Keeps the direction from the base point to the eye and forces the distance to 0.25.
    const Vector3 goal = vectorAdd(base, vectorScaled(vectorUnit(vectorSub(slot.eye, base)), 0.25f));

    // March from the low point toward the goal, sliding along what is met.
    Vector3 point = low;
    const float total = cameraLength(vectorSub(goal, low));
    Vector3 dir = vectorUnit(vectorSub(goal, low));
    float travelled = 0.0f;
    std::int32_t hits = 0;
    for (std::int32_t step = 0; step < marchStepLimit && travelled < total; ++step) {
        const float length = std::min(0.03f, total - travelled);
        Vector3 next = vectorAdd(point, vectorScaled(dir, length));
        // After a contact the march aims at the goal again from where the sphere slid to, and the
        // travelled length becomes the straight distance from the start. The sixth contact ends
        // the march at that point, so a corner cannot hold it.
        if (collideSlideSphereWorld(&point, &next, 0.036f)) {
            if (++hits > 5) {
                point = next;
                break;
            }
            dir = vectorUnit(vectorSub(goal, next));
            travelled = cameraLength(vectorSub(next, low));
        } else {
            travelled += length;
        }
        point = next;
    }
    const float blend = slot.blendIn;
    // Sideways the eye covers a quarter of the blend and vertically the whole of it, toward 0.1
    // above the target and not toward the marched height. A blendIn of 0 leaves the eye still.
    slot.eye.x += (point.x - slot.eye.x) * blend * 0.25f;
    slot.eye.z += (point.z - slot.eye.z) * blend * 0.25f;
    slot.eye.y += (t.y + 0.1f - slot.eye.y) * blend;
    // The stored direction runs from the eye to the low point and is not brought to unit length.
    slot.at = cameraApproach(slot.at, vectorSub(low, slot.eye), blend);
}

void cameraModeStickFly(std::int32_t slotIndex, GenObject* target)
{
    CameraSlot& slot = cameraSlots[slotIndex];
    if (!target)
        return;
    slot.followStiffnessTarget = std::min(slot.followStiffnessTarget + 0.001f, 0.1f);
    const PadState* pad = padList[1];
    const float st = slot.followStiffnessTarget;
    // The stick is smoothed at half the eye's rate. That rate rises by 0.001 a call up to 0.1, so
    // both respond slowly at first.
    slot.flyStick[0] += (static_cast<float>(pad->centred[2]) - slot.flyStick[0]) * st * 0.5f;
    slot.flyStick[1] += (static_cast<float>(pad->centred[3]) - slot.flyStick[1]) * st * 0.5f;
    const float heading = cameraTargetHeading(target);
    const float yaw = heading - slot.flyStick[0];
    float pitch = std::min(slot.flyStick[1] * -0.6666667f, 130.0f);
    float lift = 0.0f;
    // On this side the stick first pitches and then only lifts the look point. A smoothed value of
    // 22.5 gives pitch -15, hence lift 0.03 and a final pitch of -7.5. At 45 and beyond the pitch
    // is back to 0 while the lift goes on growing.
    if (pitch < 0.0f) {
        pitch = std::max(pitch, -127.0f);
        lift = pitch * -0.002f;
        pitch = -mathParabolicHump(-pitch, 30.0f);
    }
    Matrix turn;
    const Vector3 xAxis{1.0f, 0.0f, 0.0f};
    // Pitch goes first about the plain x axis and yaw second about world up, so the eye's offset
    // tilts in the heading's own plane.
    matrixRotate(&turn, &xAxis, pitch, matrixCombineReplace);
    matrixRotate(&turn, &worldUp, yaw, matrixCombinePostConcat);
    const Vector3 offset = transformed(Vector3{0.0f, 0.001f, -0.12f}, turn);
    const float h = heading * degreesToRadians;
    const Vector3 t = cameraTargetPosition(target);
    // The pivot sits 0.03 ahead of the target along its heading and 0.07 above it.
    const Vector3 base{t.x + 0.03f * std::sin(h), t.y + 0.07f, t.z + 0.03f * std::cos(h)};
    slot.eye = cameraApproach(slot.eye, vectorAdd(base, offset), st);
    slot.at = vectorSub(Vector3{base.x, base.y + lift, base.z}, slot.eye);
}

// Turns and zooms by player 0's analog actions. The input is handled before the null test on the
// target, so distance, yaw and the hold count stay current even when there is nothing to look at.
void cameraModeActionOrbit(std::int32_t slotIndex, GenObject* target)
{
    CameraSlot& slot = cameraSlots[slotIndex];
    auto amount = [](std::int32_t action) {
        const ActionState* state = inputGetPlayerAction(0, action);
        return state ? static_cast<float>(state->analog) : 0.0f;
    };
    auto down = [](std::int32_t action) {
        const ActionState* state = inputGetPlayerAction(0, action);
        return state && state->down;
    };
    if (down(11) || down(12) || down(13) || down(14)) {
        // Set again on every call with one of the four actions down, and lowered once below in the
        // same call. It therefore runs out 180 calls after the last input, counting that call
        // itself.
        slot.holdCounter = 180;
        slot.orbitDistance += (amount(12) - amount(11)) * slot.actionDistanceRate;
        slot.orbitYaw += (amount(14) - amount(13)) * slot.actionYawRate;
    }
    // std::clamp requires its low bound not to exceed the high one. Limits given the wrong way
    // round leave the distance unclamped.
    if (slot.actionMinDistance <= slot.actionMaxDistance)
        slot.orbitDistance = std::clamp(slot.orbitDistance, slot.actionMinDistance, slot.actionMaxDistance);
    if (slot.holdCounter > 0)
        --slot.holdCounter;
    if (!target)
        return;
    Matrix* m = cameraSlotMatrix(slotIndex);
    // Here the distance is in world units and not in target radii as in the pad orbit; the order
    // of the turns is the same.
    const Vector3 back{0.0f, 0.0f, -slot.orbitDistance};
    matrixTranslate(m, &back, matrixCombineReplace);
    matrixRotate(m, &worldUp, slot.orbitYaw, matrixCombinePostConcat);
    const Vector3 right = m->right;
    matrixRotate(m, &right, slot.orbitPitch, matrixCombinePostConcat);
    const Vector3 centre = vectorAdd(cameraTargetPosition(target), slot.orbitCentreOffset);
    matrixTranslate(m, &centre, matrixCombinePostConcat);
    matrixOrthonormalizeAtRight(m);
    slot.at = m->at;
    slot.eye = m->position;
}

void cameraModeChase(std::int32_t slotIndex, Camera*, GenObject* target, float)
{
    if (!target)
        return;
    CameraSlot& slot = cameraSlots[slotIndex];
    Matrix frame;
    cameraTargetMatrix(target, &frame);
    const Vector3 t = cameraTargetPosition(target);
    const Vector3 look = vectorAdd(t, vectorScaled(frame.up, slot.followHeight));
    // The stiffness is itself eased by 5 percent a call, so a new target value does not jerk the
    // eye: from 0 toward 0.1 it goes 0.005, then 0.00975.
    slot.followStiffness += (slot.followStiffnessTarget - slot.followStiffness) * 0.05f;
    const Vector3 desired =
        vectorAdd(vectorSub(t, vectorScaled(frame.at, slot.followDistance)), vectorScaled(frame.up, slot.followHeight));
    Vector3 dir;
    const Vector3 eye = chaseEye(slot, look, desired, &dir);
    slot.eye = eye;
    Matrix* m = cameraSlotMatrix(slotIndex);
    // Looking back mirrors only the matrix to the other side of the look point. slot.eye keeps the
    // place behind the target, so the chase carries on underneath and is there when the flag
    // drops.
    if (slot.lookBack) {
        m->position = vectorAdd(look, vectorScaled(dir, slot.followDistance));
        m->at = vectorScaled(dir, -1.0f);
    } else {
        m->position = eye;
        m->at = dir;
    }
    // The up axis eases from the copy kept for the slot, so a sudden tilt of the target reaches
    // the picture gradually.
    const Vector3 previousUp = slot.matrixCopy.up;
    m->up = cameraApproach(previousUp, frame.up, slot.upSmoothing);
    matrixOrthonormalizeUpGuided(m);
    finishFrame(slotIndex);
}

void cameraModeChaseOrBody(std::int32_t slotIndex, Camera*, GenObject* target, float)
{
    if (!target)
        return;
    CameraSlot& slot = cameraSlots[slotIndex];
    CameraFollowInfo info;
    const bool hasInfo = followInfo(target, &info);
    Matrix frame;
    cameraTargetMatrix(target, &frame);
    Matrix* m = cameraSlotMatrix(slotIndex);
    // Uses the edge and not the held state; a held button would switch the view back and forth on
    // every call.
    const bool pressed = hasInfo && info.pad && (info.pad->justPressed & 0x0100u);

    if (hasInfo && info.bodyView && *info.bodyView) {
        *m = frame;
        const GenObject* anchor = info.anchor ? info.anchor : target;
        Vector3 eye = vectorAdd(anchor->position,
                                vectorAdd(vectorScaled(frame.right, 0.02f),
                                          vectorAdd(vectorScaled(frame.at, -0.01f), vectorScaled(frame.up, 0.022f))));
        // The body view ends on a press or as soon as the target's update is no longer
        // emptyObjectCode. Flag, radius and alpha must go back together, as the other branch
        // changes all three. The eye is moved back by 0.3 at once, which gives the chase a start
        // outside the body.
        if (pressed || target->update != emptyObjectCode) {
            *info.bodyView = 0;
            target->radius = 0.6f;
            target->alpha = 255;
            eye = vectorSub(eye, vectorScaled(frame.at, 0.3f));
        }
        m->position = eye;
        slot.eye = eye;
    } else {
        // The flag takes effect on the next call; this one still finishes as a chase, though the
        // target already has alpha 0.
        if (pressed && info.bodyView) {
            *info.bodyView = 1;
            target->radius = 0.9f;
            target->alpha = 0;
        }
        const Vector3 t = cameraTargetPosition(target);
        Vector3 look = vectorAdd(t, vectorScaled(frame.up, slot.lookHeight));
        Vector3 desired = vectorAdd(vectorSub(t, vectorScaled(frame.at, slot.followDistance)),
                                    vectorScaled(frame.up, slot.followHeight));
        // Look point and desired eye shift by the same amount, so the view moves sideways without
        // turning. The stiffness climbs quickly toward 0.3 while running and sinks more slowly
        // toward 0.05 afterwards.
        if (hasInfo && info.running) {
            const Vector3 shift = vectorScaled(frame.right, -0.021f);
            look = vectorAdd(look, shift);
            desired = vectorAdd(desired, shift);
            slot.followStiffness += (0.3f - slot.followStiffness) * 0.07f;
        } else {
            slot.followStiffness += (0.05f - slot.followStiffness) * 0.03f;
        }
        Vector3 dir;
        const Vector3 eye = chaseEye(slot, look, desired, &dir);
        slot.eye = eye;
        slot.at = cameraApproach(slot.at, dir, 0.6f);
        m->at = slot.at;
        const Vector3 previousUp = slot.matrixCopy.up;
        const Vector3 delta = vectorSub(frame.up, previousUp);
        // The larger the tilt still to make up, the faster the up axis follows: a difference of
        // 0.5 with upSmoothing 0.1 gives a step of 0.05. The floor of 0.2 keeps small differences
        // closing.
        const float k = std::clamp(cameraLength(delta), 0.2f, 1.0f) * slot.upSmoothing;
        m->up = vectorAdd(previousUp, vectorScaled(delta, k));
        matrixOrthonormalizeUpGuided(m);
        m->position = eye;
    }
    matrixOrthonormalise(m, m);
    // A slot may have no camera attached, in which case only its matrix is treated.
    if (slot.camera)
        frameOrthonormalise(cameraGetFrame(slot.camera));
    finishFrame(slotIndex);
}

void cameraModeStickOrbit(std::int32_t slotIndex, Camera*, GenObject* target, float)
{
    if (!target)
        return;
    CameraSlot& slot = cameraSlots[slotIndex];
    const PadState& pad = padStates[0];
    // The factors turn stick units into degrees: 128 gives 45 of pitch and 127 gives about 180 of
    // yaw. The 5 percent easing also brings the eye back behind the target once the stick is
    // released.
    slot.stickPitch += (-static_cast<float>(pad.centred[1]) * 0.3515625f - slot.stickPitch) * 0.05f;
    slot.stickYaw += (-static_cast<float>(pad.centred[0]) * 1.4173229f - slot.stickYaw) * 0.05f;
    Matrix frame;
    cameraTargetMatrix(target, &frame);
    Matrix turn;
    // Pitch is taken about the target's own right axis before the yaw, so the yaw cannot change
    // which axis the pitch uses.
    matrixRotate(&turn, &frame.right, slot.stickPitch, matrixCombineReplace);
    matrixRotate(&turn, &worldUp, slot.stickYaw, matrixCombinePostConcat);
    const Vector3 offset = transformed(
        vectorAdd(vectorScaled(frame.at, -slot.followDistance), vectorScaled(frame.up, slot.followHeight)), turn);
    const Vector3 t = cameraTargetPosition(target);
    const Vector3 desired = vectorAdd(t, offset);
    const Vector3 look = vectorAdd(t, vectorScaled(frame.up, slot.lookHeight));
    slot.followStiffness += (slot.followStiffnessTarget - slot.followStiffness) * 0.05f;
    slot.eye = cameraApproach(slot.eye, desired, slot.followStiffness);
    const Vector3 dir = vectorUnit(vectorSub(look, slot.eye));
    Vector3 eye = vectorSub(look, vectorScaled(dir, slot.followDistance));
    collideLineWorld(&look, &eye);
    slot.eye = eye;
    Matrix* m = cameraSlotMatrix(slotIndex);
    m->at = dir;
    // A level right axis square to the view: a view along +z gives +x. This leaves the picture
    // without roll even when the target leans.
    m->right = Vector3{dir.z, 0.0f, -dir.x};
    matrixOrthonormalizeAtRight(m);
    m->position = eye;
    finishFrame(slotIndex);
}

void cameraModeTwoObjects(std::int32_t slotIndex, Camera*, GenObject* target, float)
{
    CameraSlot& slot = cameraSlots[slotIndex];
    // When the countdown runs out the stiffness starts again from zero, so the next move begins
    // slowly.
    if (slot.framingCountdown > 0 && --slot.framingCountdown == 0)
        slot.followStiffness = 0.0f;
    CameraFollowInfo info;
    GenObject* second = target && followInfo(target, &info) ? info.focus : nullptr;
    // Without both objects the slot passes to mode 7 and its matrix is left alone for this call.
    if (!target || !second) {
        slot.mode = 7;
        return;
    }
    slot.pairExtraDistance = std::max(slot.pairExtraDistance - 0.01f, 0.0f);
    const Vector3 t = cameraTargetPosition(target);
    Vector3 o2 = second->position;
    const Vector3 mid = vectorScaled(vectorAdd(t, o2), 0.5f);
    Vector3& previousMid = slot.lookAtPrevious[0];
    // With a new second object the midpoint may jump. Taking the new one as the previous one keeps
    // that jump out of the shift below.
    if (second != slot.previousSecond)
        previousMid = mid;
    // The eye is carried along with the midpoint, so the easing further down deals only with
    // movement relative to the pair.
    slot.eye = vectorAdd(slot.eye, vectorSub(mid, previousMid));
    previousMid = mid;

    // The test uses lookAtPoint and pairDistance from an earlier call, so it waits until the pair
    // has been framed before.
    if (slot.pairCounter >= 1) {
        Vector3 clipped = slot.eye;
        if (collideSweptSphereWorld(&slot.lookAtPoint, &clipped, 0.04f)) {
            const Vector3 n = vectorUnit(vectorSub(o2, t));
            const Vector3 candidate =
                vectorSub(mid, vectorScaled(Vector3{-n.z, n.y, n.x}, slot.pairDistance * slot.pairSide));
            Vector3 probe = candidate;
            // The place across the pair is tried with a wider sphere, 0.06 against 0.04, so it is
            // taken only with some room. Clearing pairState then makes the code below start a new
            // pair there. If that side is blocked too, the eye stays at the clipped point.
            if (!collideSweptSphereWorld(&slot.lookAtPoint, &probe, 0.06f)) {
                slot.eye = candidate;
                slot.at = vectorUnit(vectorSub(mid, candidate));
                slot.pairState = 0;
                slot.pairSide = -slot.pairSide;
            } else {
                slot.eye = clipped;
            }
        }
    }
    const float separation = std::max(objectDistance(target, second), 0.05f);
    ++slot.pairCounter;
    const bool newPair = slot.pairState == 0 || second != slot.previousSecond;
    if (newPair) {
        slot.pairDirection = vectorUnit(vectorSub(o2, t));
        slot.pairCounter = 0;
        slot.pairState = 1;
        slot.followStiffness = 0.0f;
        slot.pairBlend = 0.0f;
        slot.framingOffset = Vector3{0.0f, 0.0f, 0.0f};
        slot.pairSide = -1.0f;
    }
    float& s = slot.followStiffness;
    s += (0.12f - s) * 0.008f;
    // Runs from 0 to 1 in 75 calls and drives the opening move: pull, extra distance and turning
    // rate all depend on it.
    if (slot.pairBlend < 0.999f)
        slot.pairBlend += 0.01333333f;
    const float blend = slot.pairBlend;
    // Objects exactly above one another have no flat direction; the small nudge gives the side
    // vectors below something to work with.
    if (o2.x == t.x && o2.z == t.z)
        o2.z += 0.01f;
    const Vector3 v = vectorUnit(vectorSub(o2, t));
    const Vector3 e = cameraFlatUnit(vectorSub(slot.eye, t));
    // Picks the side the eye is already on, so the camera does not cross the line between the
    // objects. With v along +z and the eye toward -x the result is 1, and desired also lies toward
    // -x. It is decided on the first two calls of a pair and then held.
    if (newPair || slot.pairCounter == 1)
        slot.pairSide = -signOf(v.z * e.x - v.x * e.z);
    // At the start the desired eye lies up to 1.5 separations back from the midpoint, beyond the
    // target; as the blend rises it swings round to the side view.
    const float pull = -1.5f * (1.0f - blend) * separation;
    const float along = vectorDot(slot.pairDirection, v);
    // A dead band: nothing moves while the two directions agree to 0.88 or better. At 0.78 the
    // rate is 0.5, and from 0.68 down it is 1.
    const float k = along >= 0.88f ? 0.0f : std::min((0.88f - std::max(along, 0.0f)) * 5.0f, 1.0f);
    slot.pairDirection = vectorUnit(cameraApproach(slot.pairDirection, v, k));
    // With separation 1, followDistance 1 and no extra distance this gives 1.62 once the blend is
    // complete, and 2.02 at half blend. The 0.2 floor applies before the opening distance is
    // added.
    slot.pairDistance = std::max((separation + 0.5f) * slot.pairExtraDistance + 0.77f * separation +
                                     0.85f * slot.followDistance,
                                 0.2f) +
                        0.8f * (1.0f - blend);
    const Vector3 desired = vectorAdd(vectorAdd(mid, vectorScaled(v, pull)),
                                      vectorScaled(Vector3{-v.z, 0.0f, v.x}, slot.pairSide * slot.pairDistance));
    const float step = cameraLength(vectorSub(desired, slot.eye));
    // The eye rests while it is within 0.13 of its place, so small movements do not shake the
    // picture. Past that the rate ramps up over 0.2 units: a step of 0.23 gives half of s.
    const float w = step >= 0.13f ? std::min((step - 0.13f) * 5.0f, 1.0f) * s : 0.0f;
    slot.lookAtPoint = mid;
    Vector3 eye = cameraApproach(slot.eye, desired, w);
    eye.y += (mid.y - eye.y) * 0.15f * s;
    slot.eye = vectorAdd(eye, slot.framingOffset);
    slot.framingOffset = vectorScaled(slot.framingOffset, 0.88f);
    slot.at = cameraApproach(slot.at, vectorUnit(vectorSub(mid, slot.eye)), (s + 0.15f) * blend);

    Matrix* m = cameraSlotMatrix(slotIndex);
    if (slot.at.x != 0.0f && slot.at.z != 0.0f) {
        const Vector3 oldRight = m->right;
        m->at = slot.at;
        const Vector3 h = cameraFlatUnit(vectorSub(o2, t));
        const float flat = std::sqrt((o2.x - t.x) * (o2.x - t.x) + (o2.z - t.z) * (o2.z - t.z));
        const float slope = flat > 0.0f ? (o2.y - t.y) / flat : 0.0f;
        // The horizon leans with the height difference between the objects. It leans most when
        // looking across their line and not at all when looking along it: straight across, a slope
        // of 0.1 gives 0.14 in size.
        const float roll = -1.4f * (1.0f - std::fabs(vectorDot(slot.at, h))) * slope * signOf(e.x * h.z - e.z * h.x);
        Vector3 right{slot.at.z, roll, -slot.at.x};
        // Blending suits only axes that roughly agree. Between opposed ones the mix would pass
        // close to zero length, so then the new axis is taken directly.
        if (vectorDot(right, oldRight) > 0.2f)
            right = cameraApproach(oldRight, right, blend);
        m->right = right;
        matrixOrthonormalizeAtRight(m);
    }
    m->position = slot.eye;
    finishFrame(slotIndex);
    // Stored last because the midpoint shift and the new pair test above both compare with the
    // earlier object.
    slot.previousSecond = second;
}

// Works on x and z only, against the whole line through a and b and not just the stretch between
// them. It returns 1 on contact and may move the point.
std::int32_t cameraQuadEdgeContact(const Vector3* a, const Vector3* b, Vector3* point)
{
    const Vector3 edge{b->x - a->x, 0.0f, b->z - a->z};
    const Vector3 e = vectorUnit(edge);
    const Vector3 p0{a->x - edge.x, 0.0f, a->z - edge.z};
    const Vector3 toPoint{point->x - p0.x, 0.0f, point->z - p0.z};
    const Vector3 w = vectorUnit(toPoint);
    // An edge without length, or a point with no offset from the start point, has no direction to
    // compare and counts as no contact.
    if (vectorDot(e, e) == 0.0f || vectorDot(w, w) == 0.0f)
        return 0;
    const float k = w.x * e.z - w.z * e.x;
    if (k == 0.0f)
        return 1;
    const float distance = std::fabs(toPoint.x * e.z - toPoint.z * e.x);
    // On this side the point is never moved; being closer than 0.06 is enough for a contact.
    if (k > 0.0f)
        return distance < 0.06f ? 1 : 0;
    // On the other side the point moves toward the line by its distance, held between 0.005 and
    // 0.03, so a distant point returns over several calls and not in one jump.
    const float push = std::clamp(distance, 0.005f, 0.03f);
    const Vector3 out = vectorUnit(Vector3{e.z, 0.0f, -e.x});
    point->x += out.x * push;
    point->z += out.z * push;
    return 1;
}

void cameraQuadContacts(std::int32_t slotIndex, Camera*, std::int32_t flagContacts)
{
    if (frameCounter <= 119)
        return;
    CameraSlot& slot = cameraSlots[slotIndex];
    const CameraSlot& first = cameraSlots[0];
    Vector3 centre = first.lookAtPoint;
    if (frameCounter > 60 && viewportCount > 1) {
        const float v = std::fabs(slot.eye.y - first.lookAtPoint.y);
        // Length of a ray that falls by v at the framing slope. With v = 0.8 and slope 0.8 the
        // flat part is 1 and the reach about 1.28.
        const float reach = std::sqrt(v * v + (v / cameraFramingSlope) * (v / cameraFramingSlope));
        centre = vectorAdd(slot.eye, vectorScaled(vectorUnit(slot.at), reach));
    }
    // Bit 0x40 from the previous call holds the quad where it was; otherwise it is laid out again
    // around the centre.
    if (!(slot.groupContacts & 0x40) || frameCounter < 10) {
        // The quad grows with the viewing distance. At distance 1, m is 5: the near edge is 0.65
        // wide and 0.44 before the centre, the far edge 1.48 wide and 0.4 beyond it.
        const float m = std::max(5.0f * cameraLength(vectorSub(centre, slot.eye)), 1.0f);
        const Vector3 f = cameraFlatUnit(slot.at);
        const Vector3 g{f.z, 0.0f, -f.x};
        auto corner = [&](float along, float side) {
            return vectorAdd(centre, vectorAdd(vectorScaled(f, along * m), vectorScaled(g, side * m)));
        };
        slot.quadCorners[0] = corner(-0.088f, -0.065f);
        slot.quadCorners[1] = corner(-0.088f, 0.065f);
        slot.quadCorners[2] = corner(0.08f, 0.148f);
        slot.quadCorners[3] = corner(0.08f, -0.148f);
    }
    // Cleared only after the test of 0x40 above has read the old bits. A call with flagContacts 0
    // still moves and slows the objects but leaves the bits at 0.
    slot.groupContacts = 0;
    // Edge 0 alone sets 0x02 and the other three set 0x01. Edge 2 alone sets 0x08 and edge 3 alone
    // 0x10.
    static constexpr std::int32_t edgeBits[4] = {0x26, 0x25, 0x0D, 0x15};
    LaneObject lanes[4];
    laneObjects(lanes);
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        if (!lanes[lane].live)
            continue;
        GenObject* object = lanes[lane].object;
        for (std::int32_t edge = 0; edge < 4; ++edge) {
            const Vector3& a = slot.quadCorners[edge];
            const Vector3& b = slot.quadCorners[(edge + 1) % 4];
            // Moves the object's real position, and each further edge tests the position left by
            // the one before.
            if (!cameraQuadEdgeContact(&a, &b, &object->position))
                continue;
            if (viewportCount > 1)
                slot.followStiffness *= 0.97f;
            // The loss is per edge: a car touching two edges in one call keeps 0.81 of its
            // velocity.
            if (CarData* car = cameraCarOfTarget(object))
                car->velocity = vectorScaled(car->velocity, 0.9f);
            if (flagContacts)
                slot.groupContacts |= edgeBits[edge];
        }
    }
    const std::int32_t c = slot.groupContacts;
    // 0x03 means edge 0 and some other edge were both met, 0x18 that edges 2 and 3 were. Either
    // way 0x40 is set, which stops the group framing from moving the eye in or out.
    if (((c & 0x03) == 0x03) || ((c & 0x18) == 0x18))
        slot.groupContacts |= 0x40;
}

// Moves the eye of the slot sideways out of walls. The ground height is taken under the look
// point, and the result is 100 on every path.
float cameraPushFromWalls(std::int32_t slotIndex, Camera*, const Vector3* lookAt)
{
    CameraSlot& slot = cameraSlots[slotIndex];
    const float height = groundHeightAt(lookAt) + standingHeight;
    Vector3 centre{slot.eye.x, height, slot.eye.z};
    Vector3 normal;
    if (collideSphereNormal(&normal, &centre, wallSphere) == 0)
        return 100.0f;
    if (slot.followStiffness > 0.02f)
        slot.followStiffness *= 0.7f;
    // A normal pointing straight up or down has no flat part and gives no direction to push in, so
    // the eye stays where it is.
    Vector3 away = cameraFlatUnit(normal);
    if (vectorDot(away, away) == 0.0f)
        return 100.0f;
    // How close the wall is along the push: a line test out to the sphere's size.
    Vector3 reach = vectorSub(centre, vectorScaled(away, wallSphere));
    const float clearance = collideLineWorld(&centre, &reach) ? cameraLength(vectorSub(reach, centre)) : 0.0f;
    // Covers 70 percent of the overlap, so the first push does not overshoot: a clearance of 0.25
    // gives 0.07. The small steps in the loop make up the rest until the sphere is free.
    float push = (wallSphere - clearance) * 0.7f;
    for (std::int32_t i = 0; i < wallPushLimit && collideSphereTouches(&centre, wallSphere); ++i) {
        centre = vectorAdd(centre, vectorScaled(away, push));
        push = 0.002f;
    }
    // Only x and z are taken over, because centre.y is the test height and not the height of the
    // eye.
    slot.eye.x = centre.x;
    slot.eye.z = centre.z;
    slot.followStiffness += (std::min(slot.followStiffnessTarget + 0.35f, 1.0f) - slot.followStiffness) * 0.05f;
    return 100.0f;
}

// Works on slot 0 whatever slot is being run; the group framing copies the result to the others.
// direction need not have unit length.
void cameraSmoothDirection(const Vector3* direction, float rate, std::int32_t liveCount)
{
    CameraSlot& slot = cameraSlots[0];
    auto pitchClamp = [](Vector3 v) {
        // Limits the view to 60 degrees from level. A steeper one keeps its flat bearing and
        // becomes 0.5 flat and 0.866 down.
        if (std::fabs(v.y) > 0.866f) {
            v.y = 0.0f;
            v = vectorUnit(v);
            v.y = -0.866f;
            v.x *= 0.5f;
            v.z *= 0.5f;
            v = vectorUnit(v);
        }
        return v;
    };
    Vector3 v = pitchClamp(vectorUnit(*direction));
    const float s = slot.followStiffness;
    // A single object without edge contacts is followed at its real pitch. In all other cases the
    // pitch is replaced by the fixed framing slope and the turn runs at half the rate.
    if (liveCount == 1 && slot.groupContacts == 0) {
        slot.lastDesiredAt = v;
        slot.at = cameraApproach(slot.at, v, std::min(s * rate, 1.0f));
        return;
    }
    v.y = -cameraFramingSlope * std::sqrt(v.x * v.x + v.z * v.z);
    v = vectorUnit(v);
    const std::int32_t c = slot.groupContacts;
    // The sign tells which way the view would turn. A contact on 0x08 forbids one way and 0x10 the
    // other, and both together hold the view still.
    const float cross = slot.at.x * v.z - slot.at.z * v.x;
    if ((c & 0x18) == 0x18 || ((c & 0x08) && cross < 0.0f) || ((c & 0x10) && cross > 0.0f))
        v = slot.at;
    slot.lastDesiredAt = v;
    slot.at = vectorUnit(pitchClamp(cameraApproach(slot.at, v, s * rate * 0.5f)));
}

void cameraModeGroupFraming(std::int32_t slotIndex, Camera* camera, GenObject* target, float)
{
    CameraSlot& slot = cameraSlots[slotIndex];
    CameraSlot& first = cameraSlots[0];
    // Scales the steps to the frame time: 1 at 60 frames a second, 2 at 30.
    const float k = frameTimeSmoothed * 60.0f;
    LaneObject lanes[4];
    laneObjects(lanes);
    std::int32_t n = 0;
    for (const LaneObject& lane : lanes)
        n += lane.live ? 1 : 0;
    cameraLiveObjects = n;
    cameraFramingSlope = 0.8f;
    // Has to run before the steps below, since the contact bits it sets decide whether the eye may
    // move in or out and which way the view may turn.
    cameraQuadContacts(slotIndex, camera, 1);
    slot.cameraMatrix = cameraSlotMatrix(slotIndex);

    const float r = std::sqrt((slot.eye.x - first.lookAtPoint.x) * (slot.eye.x - first.lookAtPoint.x) +
                              (slot.eye.z - first.lookAtPoint.z) * (slot.eye.z - first.lookAtPoint.z));
    first.followDistance = r;
    float& s = slot.followStiffness;
    float& aim = slot.followStiffnessTarget;
    if (n == 1) {
        const float base = std::min(0.3f * r, 1.0f);
        // Closer than 0.5 the camera stiffens sharply: at r = 0.45 the base 0.135 rises to 0.485,
        // and at 0.3 the limit of 1 is reached.
        aim = r <= 0.5f ? std::clamp((0.5f - r) * 7.0f + base, base, 1.0f) : base;
    } else if (n > 1) {
        const Vector3 motion = vectorSub(first.lookAtPoint, first.lookAtPrevious[0]);
        const Vector3 lastMotion = vectorSub(first.lookAtPrevious[0], first.lookAtPrevious[1]);
        const float change = cameraLength(vectorSub(motion, lastMotion));
        // With several objects the stiffness grows with the speed of the look point, with sudden
        // changes of that speed and with how far the view lags behind its last wanted direction.
        aim = std::min(0.05f + 1.5f * cameraLength(motion) + 20.0f * std::max(change - 0.005f, 0.0f) +
                           2.0f * cameraLength(vectorSub(slot.at, first.lastDesiredAt)),
                       1.0f);
    } else {
        aim = 0.0f;
        s = 0.0f;
    }
    s += (aim - s) * 0.03f;
    // On the very first frame full stiffness puts the camera in place without easing.
    if (frameCounter < 1)
        s = aim = 1.0f;

    // Look around: the first clear place behind the target.
    if (n == 1 && target) {
        CameraFollowInfo info;
        const std::uint32_t pressed = padStates[0].justPressed | padStates[1].justPressed;
        if (followInfo(target, &info) && (info.lookAroundMask & pressed)) {
            Matrix frame;
            cameraTargetMatrix(target, &frame);
            const Vector3 behind = vectorScaled(cameraFlatUnit(frame.at), -1.0f);
            const Vector3 t = cameraTargetPosition(target);
            const float distance = cameraLength(vectorSub(slot.eye, t));
            float a = 0.0f;
            bool alternate = false;
            // Starting with +20 the tries run 0, 20, -40, 60, -80 and so on to -160; reaching 180
            // ends the search. If none is clear, the eye stays where it is.
            for (std::int32_t tries = 0; tries < 20 && std::fabs(a) < 180.0f; ++tries) {
                Matrix turn;
                matrixRotate(&turn, &worldUp, a, matrixCombineReplace);
                const Vector3 candidate =
                    vectorAdd(t, vectorScaled(transformed(behind, turn), distance));
                bool clear = true;
                // The straight path to the candidate is probed in steps of 5 percent, not just its
                // end, so the eye does not jump through a wall.
                for (float f = 0.05f; f < 1.0f && clear; f += 0.05f) {
                    Vector3 probe = cameraApproach(slot.eye, candidate, f);
                    probe.y = groundHeightAt(&slot.eye) + standingHeight;
                    clear = !collideSphereTouches(&probe, wallSphere);
                }
                if (clear) {
                    slot.eye.x = candidate.x;
                    slot.eye.z = candidate.z;
                    slot.at = vectorUnit(vectorSub(t, slot.eye));
                    cameraJumped = 1;
                    break;
                }
                if (tries == 0) {
                    a = 20.0f * cameraLookAroundSign;
                    cameraLookAroundSign = -cameraLookAroundSign;
                } else {
                    a = alternate ? -a + 20.0f : -a - 20.0f;
                    alternate = !alternate;
                }
            }
        }
    }

    // Zoom.
    const bool pair = slot.pairState != 0;
    float zoomMin = 0.5f;
    float zoomMax = n == 1 ? 0.9f : 1.3f;
    float heightFactor = 0.8f;
    if (pair) {
        zoomMin = 0.4f;
        zoomMax = 0.6f;
        heightFactor = 0.37f;
    }
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const CameraFollowInfo& info = lanes[lane].info;
        // Tests the pad and not the live flag, so an object that is no longer alive can still zoom
        // as long as its info has a pad.
        if (!info.pad)
            continue;
        if (info.analogZoom) {
            slot.groupZoom += static_cast<float>(info.pad->pressure[0]) * 0.01f;
            slot.groupZoom -= static_cast<float>(info.pad->pressure[1]) * 0.01f;
        } else {
            if (info.pad->buttons & 0x1000u)
                slot.groupZoom += 0.01f;
            if (info.pad->buttons & 0x4000u)
                slot.groupZoom -= 0.01f;
        }
    }
    slot.groupZoom = std::clamp(slot.groupZoom, zoomMin, zoomMax);
    // An eye below its limit ends the pair framing and raises the zoom by 0.01 a call. This comes
    // after the clamp, so the zoom can pass its maximum by that much until the next call.
    if (slot.updateFlag && slot.eye.y < slot.groupHeightLimit) {
        slot.pairState = 0;
        slot.groupZoom += 0.01f;
    }

    // The centre of the live, visible objects of lanes 0 and 1.
    bool any = false;
    Vector3 low{}, high{};
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const GenObject* object = lanes[lane].object;
        if (!lanes[lane].live || !object->visible)
            continue;
        const Vector3& p = object->position;
        if (!any) {
            // Only x and z are widened by later objects, so the centre takes its height from the
            // first one found.
            low = high = p;
            any = true;
        } else {
            low.x = std::min(low.x, p.x);
            low.z = std::min(low.z, p.z);
            high.x = std::max(high.x, p.x);
            high.z = std::max(high.z, p.z);
        }
    }
    Vector3 centre = first.lookAtPoint;
    float halfSpread = 0.0f;
    if (any) {
        centre = Vector3{(low.x + high.x) * 0.5f, low.y, (low.z + high.z) * 0.5f};
        halfSpread = 0.5f * std::sqrt((high.x - low.x) * (high.x - low.x) + (high.z - low.z) * (high.z - low.z));
    } else {
        // With nothing to frame, the old look point stays and every contact bit of slot 0 is set,
        // which stops that slot's view from turning and its eye from moving in or out.
        first.groupContacts = 0xFFFF;
    }
    // Puts the look point 0.05 beyond the centre as seen from the eye.
    Vector3 lookAt = vectorAdd(centre, vectorScaled(cameraFlatUnit(vectorSub(centre, slot.eye)), 0.05f));
    if (n >= 2 && frameCounter > 10)
        lookAt = cameraApproach(first.lookAtPoint, lookAt, s);
    // The older entry has to be written first. The next call takes the speed and its change from
    // these two and the new point.
    first.lookAtPrevious[1] = first.lookAtPrevious[0];
    first.lookAtPrevious[0] = first.lookAtPoint;
    first.lookAtPoint = lookAt;

    const float zoom = std::min(slot.groupZoom + halfSpread, 1.5f);
    // The zoom serves both as flat distance and, times heightFactor, as height. With 0.8 the eye
    // therefore looks down at the same 0.8 slope the framing uses.
    slot.eye.y += (zoom * heightFactor + lookAt.y - slot.eye.y) * std::min(k * s, 1.0f);
    auto flatDistance = [&] {
        return std::sqrt((slot.eye.x - lookAt.x) * (slot.eye.x - lookAt.x) +
                         (slot.eye.z - lookAt.z) * (slot.eye.z - lookAt.z));
    };
    float distance = flatDistance();
    if (!(slot.groupContacts & 0x40) && distance > zoom) {
        const Vector3 toward = cameraFlatUnit(vectorSub(lookAt, slot.eye));
        slot.eye = vectorAdd(slot.eye, vectorScaled(toward, (distance - zoom) * s * k));
    }
    // Runs after the pull toward the look point, so a wall has the last word there; the distance
    // is then measured again.
    cameraPushFromWalls(slotIndex, camera, &lookAt);
    distance = flatDistance();
    if (distance < zoom && !(slot.groupContacts & 0x02) && !(slot.groupContacts & 0x40)) {
        Vector3 away = cameraFlatUnit(vectorSub(slot.eye, lookAt));
        // Small parts of the direction are dropped, so the eye backs off along one axis when it is
        // nearly aligned with it: (0.3, 0.95) becomes (0, 0.95). A unit direction cannot lose both
        // parts.
        if (std::fabs(away.x) < 0.4f)
            away.x = 0.0f;
        if (std::fabs(away.z) < 0.4f)
            away.z = 0.0f;
        slot.eye = vectorAdd(slot.eye, vectorScaled(away, std::min(zoom - distance, 0.05f) * s * k));
    }
    const Vector3 toward = vectorSub(lookAt, slot.eye);
    // Updates slot 0 only, so any other slot takes its view direction from there afterwards.
    cameraSmoothDirection(&toward, k, n);
    if (slotIndex != 0)
        slot.at = first.at;
    cameraSlotMatrix(slotIndex)->position = slot.eye;
    // A second pass with the moved eye: objects are still pushed and slowed, but no bits are
    // flagged for the next call.
    cameraQuadContacts(slotIndex, camera, 0);
}
