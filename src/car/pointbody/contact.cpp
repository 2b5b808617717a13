/*
 * Moves active crash bodies out of the way of an object that runs into them. carCollideObjects
 * takes the object's box from contactBoxOf, walks the crash body list and uses one of two tests:
 * point by point against the box, or centre against centre for two small bodies of similar size.
 * Either test yields a push, which shifts the struck body's points and, when its owner is on the
 * push list, also goes through crashStart as velocity. The results are written straight into the
 * other body's points, so its own update carries the motion on.
 */
#include "car/pointbody/contact.h"

#include <algorithm>
#include <cmath>

#include "kit/common/random_pool.h"
#include "car/car_data.h"
#include "car/car_math.h"
#include "car/pointbody/crash_body.h"
#include "car/pointbody/pushable.h"
#include "car/race.h"
#include "engine/core/frame.h"
#include "engine/core/vector_ops.h"
#include "objects/objects.h"

namespace {

constexpr float pushShareOfRadius = 0.05f;
constexpr float smallPairShare = 0.75f;
constexpr float alongExtra = 1.15f;
constexpr float sideShare = 0.1f;
constexpr float liftShare = 0.01f;
constexpr float bigRadius = 0.2f;

// The dot products are distances along the box only while the pose's axes are unit length and at
// right angles to each other.
Vector3 local(const ContactBox& box, const Vector3& point)
{
    const Vector3 d = vectorSub(point, box.pose.position);
    return Vector3{vectorDot(d, box.pose.right), vectorDot(d, box.pose.up), vectorDot(d, box.pose.at)};
}

bool inside(const ContactBox& box, const Vector3& p)
{
    return std::fabs(p.x) <= box.half.x && std::fabs(p.y) <= box.half.y && std::fabs(p.z) <= box.half.z;
}

Vector3 clampLength(const Vector3& v, float most)
{
    const float n = carLength(v);
    return n > most && n > 0.0f ? vectorScaled(v, most / n) : v;
}

// The push that takes a point out of the box along its axis of least
// penetration, with a tenth of what remains across and a lift for a point
// in the box's upper half.
Vector3 pushOut(const ContactBox& box, const Vector3& p)
{
    const Matrix& m = box.pose;
    const float across = box.half.x - std::fabs(p.x);
    const float along = box.half.z - std::fabs(p.z);
    Vector3 push{};
    // Depths are compared as shares of the half size, so a long box is not judged by raw distance.
    // With half.x 0.1, half.z 0.5 and a point at x 0.08, z 0.3, the shares are 0.2 and 0.4, so the
    // point leaves sideways by 0.02.
    if (across / std::max(box.half.x, 1e-6f) <= along / std::max(box.half.z, 1e-6f)) {
        push = vectorScaled(m.right, across * (p.x < 0.0f ? -1.0f : 1.0f));
    } else {
        push = vectorScaled(m.at, along * alongExtra * (p.z < 0.0f ? -1.0f : 1.0f));
        push = vectorAdd(push, vectorScaled(m.right, across * sideShare * (p.x < 0.0f ? -1.0f : 1.0f)));
    }
    // Local y runs from -half.y to half.y, so this takes in the top quarter of the box's height.
    // The lift is a hundredth of the distance left to the top.
    if (p.y > box.half.y * 0.5f)
        push = vectorAdd(push, vectorScaled(m.up, (box.half.y - p.y) * liftShare));
    return push;
}

// Keeps an object from hitting its own body, and a car from hitting a body that carries the same
// car pointer.
bool ownedBy(const CrashBlock* body, const GenObject* object, const CarData* car)
{
    if (body->owner == object)
        return true;
    return car && body->car == car;
}

}  // namespace

CarData* carOfBody(const GenObject* object)
{
    if (!object)
        return nullptr;
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        CarData* car = carLaneSlots[lane].car;
        if (car && car->parts[carPartBody] == object)
            return car;
    }
    return nullptr;
}

// A null object gives the world axes and a box of zero size.
ContactBox contactBoxOf(const GenObject* object)
{
    ContactBox box{};
    box.pose.right = Vector3{1.0f, 0.0f, 0.0f};
    box.pose.up = Vector3{0.0f, 1.0f, 0.0f};
    box.pose.at = Vector3{0.0f, 0.0f, 1.0f};
    if (!object)
        return box;
    if (const CarData* car = carOfBody(object)) {
        box.pose = car->body;
        box.pose.position = vectorAdd(car->body.position, vectorScaled(car->body.at, car->boxCentreZ));
        box.half = Vector3{car->halfWidth, car->rearWheelRadius * 2.0f, car->halfLength};
        return box;
    }
    if (object->frame)
        box.pose = object->frame->localMatrix;
    const Vector3 centre = vectorScaled(vectorAdd(object->box.max, object->box.min), 0.5f);
    box.pose.position = vectorAdd(object->position, carCarry(box.pose, centre));
    box.half = vectorScaled(vectorSub(object->box.max, object->box.min), 0.5f);
    // A model box whose max lies below its min would give a negative half size, and inside would
    // then reject every point.
    box.half = Vector3{std::fabs(box.half.x), std::fabs(box.half.y), std::fabs(box.half.z)};
    return box;
}

std::int32_t carCollideObjects(GenObject* object)
{
    if (!object || object->id == 0)
        return 0;
    CarData* car = carOfBody(object);
    GenObject* ownCrash = objectCrashObject(object);
    CrashBlock* own = crashBlockOf(ownCrash);
    const bool ownActive = own && own->active;
    const float rO = object->radius;
    const ContactBox box = contactBoxOf(object);
    std::int32_t pushed = 0;

    for (GenObject* other = objectStateLists[crashBodyStateList]; other; other = other->stateNext) {
        CrashBlock* body = crashBlockOf(other);
        if (!body || other == ownCrash || !body->owner || ownedBy(body, object, car) || !body->active ||
            !body->colliding || body->pointCount == 0)
            continue;
        const float rB = body->owner->radius;
        const float limit = rB * pushShareOfRadius;
        const Vector3 centre = body->settled ? body->restCentre : crashBodyCentre(body);
        Vector3 d = vectorSub(centre, object->position);
        const float L = carLength(d);
        // Written as negated comparisons so that a NaN distance or radius is skipped too.
        if (!(L < rO + rB) || !(limit > 0.0f))
            continue;

        Vector3 push{};
        // Small means that neither radius exceeds 0.2 and the other body is at least half the
        // object's size. Radii 0.15 and 0.1 qualify; 0.15 and 0.05 do not, and go point by point.
        const bool small = !(rB < rO * 0.5f || rO > bigRadius || rB > bigRadius);
        if (!small) {
            const float most = std::min(limit, std::max(bodyRadius(object), bodyRadius(body->owner)));
            for (std::int32_t i = 0; i < body->pointCount; ++i) {
                CrashPoint& p = body->points[i];
                if (carLength(vectorSub(p.position, object->position)) > rO)
                    continue;
                const Vector3 q = local(box, p.position);
                if (!inside(box, q))
                    continue;
                const Vector3 out = clampLength(pushOut(box, q), most);
                p.velocity = vectorAdd(p.velocity, out);
                push = vectorAdd(push, out);
            }
        } else if (L < smallPairShare * (rO + rB)) {
            // With both radii 0.1 the pair must be closer than 0.15. At a distance of 0.148 the
            // overlap is 0.002, below the limit of 0.005, so the push is 0.002 along the line of
            // centres. Coinciding centres have no such line and push straight up.
            const float amount = std::min(smallPairShare * (rO + rB) - L, limit);
            push = L > 0.0f ? vectorScaled(d, amount / L) : Vector3{0.0f, amount, 0.0f};
        }
        const float size = carLength(push);
        if (!(size > 0.0f))
            continue;
        pushed = 1;
        // The points go back to their rigid shape first, then all shift by the full limit: the
        // push gives only the direction here, not the distance.
        bodyFollowFrame(other);
        const Vector3 unit = vectorScaled(push, 1.0f / size);
        for (std::int32_t i = 0; i < body->pointCount; ++i)
            body->points[i].position = vectorAdd(body->points[i].position, vectorScaled(unit, limit));

        // Both bodies are already active at this point, so crashStart adds the velocity to their
        // points and leaves their poses alone.
        if (body->owner->stateList == pushListState) {
            Vector3 spin;
            spin.x = (randomPoolFloat("contact") - 0.5f) * size * 0.6f;
            spin.y = (randomPoolFloat("contact") - 0.5f) * size * 0.6f;
            spin.z = (randomPoolFloat("contact") - 0.5f) * size * 0.6f;
            const Vector3 half = vectorScaled(push, 0.5f);
            if (small && ownActive) {
                const Vector3 back = vectorScaled(half, -1.0f);
                const Vector3 backSpin{-1.3f * spin.y, -spin.z, -0.6f * spin.x};
                crashStart(ownCrash, object, &back, &backSpin);
            }
            crashStart(other, body->owner, &half, &spin);
        }
    }
    return pushed;
}
