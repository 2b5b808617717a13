#include "car/pointbody/pushable.h"

#include <algorithm>
#include <cmath>

#include "kit/common/random_pool.h"
#include "car/pointbody/contact.h"
#include "car/race.h"
#include "engine/core/frame.h"
#include "engine/core/vector_ops.h"
#include "objects/objects.h"
#include "objects/script/script_objects.h"
#include "sound/sound.h"

namespace {

constexpr std::int32_t pushSound = 213;
constexpr float crashPush = 0.002f;
// A chain of props hands its push on this many times at most: rounding can
// leave two props a hair inside each other, and they must not push each
// other back and forth for ever.
constexpr std::int32_t chainLimit = 8;

float secondRadius(const GenObject* object)
{
    return object->footprint > 0.0f ? object->footprint : object->radius;
}

void setPusher(GenObject* object, GenObject* pusher)
{
    object->words15[2].p = pusher;
}

void moveBy(GenObject* object, const Vector3& push)
{
    object->position.x += push.x;
    object->position.z += push.z;
    objectUpdateFramePosition(object);
    if (object->child) {
        object->child->position.x += push.x;
        object->child->position.z += push.z;
    }
}

std::int32_t pushChain(GenObject* pusher, std::int32_t mode, float halfWidth, float halfLength, std::int32_t depth)
{
    if (!pusher || pusher->id == 0 || depth > chainLimit)
        return 0;
    const ContactBox box = contactBoxOf(pusher);
    const Vector3 from = mode == 1 ? box.pose.position : pusher->position;
    const float pusherRadius = pusher->stateList == pushListState ? secondRadius(pusher) : pusher->radius;
    Vector3 forward{box.pose.at.x, 0.0f, box.pose.at.z};
    const float forwardLength = std::sqrt(vectorDot(forward, forward));
    forward = forwardLength > 0.0f ? vectorScaled(forward, 1.0f / forwardLength) : Vector3{0.0f, 0.0f, 1.0f};
    const Vector3 side{forward.z, 0.0f, -forward.x};
    std::int32_t result = 0;

    for (GenObject* object = objectStateLists[pushListState]; object; object = object->stateNext) {
        if (object == pusher || object->id == 0)
            continue;
        const Vector3 d{object->position.x - from.x, 0.0f, object->position.z - from.z};
        const float distance = std::sqrt(vectorDot(d, d));
        const float own = secondRadius(object);
        const float R = own + pusherRadius;
        if (!(distance < R))
            continue;
        Vector3 push{};
        if (mode == 0) {
            push = distance > 0.0f ? vectorScaled(d, (R - distance) / distance) : Vector3{R, 0.0f, 0.0f};
            moveBy(object, push);
            objectSetVelocity(object, push);
            setPusher(object, pusher);
            result = 1;
            pushChain(object, 0, 0.0f, 0.0f, depth + 1);
            continue;
        }
        // The car's box grown by the prop's radius: across when the prop is
        // beside the car, along when ahead or behind, away from the corner
        // when off a corner.
        const float a = vectorDot(d, side);
        const float b = vectorDot(d, forward);
        const float wide = halfWidth + own;
        const float lengthOut = halfLength + own;
        if (std::fabs(a) >= wide || std::fabs(b) >= lengthOut)
            continue;
        const float sa = a < 0.0f ? -1.0f : 1.0f;
        const float sb = b < 0.0f ? -1.0f : 1.0f;
        if (std::fabs(b) <= halfLength) {
            push = vectorScaled(side, (wide - std::fabs(a)) * sa);
        } else if (std::fabs(a) <= halfWidth) {
            const float overlap = lengthOut - std::fabs(b);
            const float share = 0.7f + 0.3f * randomPoolFloat("push");
            push = vectorScaled(forward, (overlap * share + overlap * 0.1f) * sb);
        } else {
            const Vector3 corner =
                vectorAdd(vectorScaled(side, halfWidth * sa), vectorScaled(forward, halfLength * sb));
            const Vector3 away = vectorSub(d, corner);
            const float gap = std::sqrt(vectorDot(away, away));
            if (!(gap < own))
                continue;
            push = gap > 0.0f ? vectorScaled(away, (own - gap) / gap) : vectorScaled(side, own * sa);
        }
        const float size = std::sqrt(vectorDot(push, push));
        if (!(size > 0.0f))
            continue;
        moveBy(object, push);
        if (size > crashPush) {
            GenObject* crash = objectCrashObject(object);
            const CrashBlock* body = crashBlockOf(crash);
            if (body && !body->active) {
                const Vector3 spin{randomPoolSigned("push") * 2.0f, randomPoolSigned("push") * 2.0f,
                                   randomPoolSigned("push") * 2.0f};
                crashStart(crash, object, &push, &spin);
            }
        }
        if (!soundIsPlaying(pushSound))
            soundRequestObject(pusher, nullptr, nullptr, pushSound, 15.0f, 0.9f - (1.0f - soundEffectsVolumeOption));
        objectSetVelocity(object, push);
        setPusher(object, pusher);
        result = 1;
        pushChain(object, 0, 0.0f, 0.0f, depth + 1);
    }
    return result;
}

}  // namespace

std::int32_t objectPushCollide(GenObject* pusher, std::int32_t mode, float halfWidth, float halfLength)
{
    return pushChain(pusher, mode, halfWidth, halfLength, 0);
}

GenObject* objectPusher(const GenObject* object)
{
    return object ? static_cast<GenObject*>(object->words15[2].p) : nullptr;
}

void pushableObjectReset(GenObject* object)
{
    if (!object || !raceRunStarted)
        return;
    CrashBlock* body = objectCrashBlock(object);
    if (!body)
        return;
    const float p[5] = {body->parameters[0], body->parameters[1], body->parameters[2], body->parameters[3],
                        body->parameters[4]};
    object->position = objectStartPosition(object);
    if (object->frame) {
        if (const auto* start = static_cast<const Matrix*>(object->ownedBuffers[objectStartMatrixBuffer])) {
            Matrix pose = *start;
            pose.position = object->position;
            objectSetPose(object, pose);
        } else {
            objectUpdateFramePosition(object);
        }
    }
    if (object->child) {
        object->child->position.x = object->position.x;
        object->child->position.z = object->position.z;
    }
    objectSetVelocity(object, Vector3{});
    setPusher(object, nullptr);
    bodyDestroyObject(object);
    objectBuildPointBody(object, p[0], p[1], p[2], p[3], p[4]);
    object->update = pushableObjectReset;
}
