/*
 * Simulates a loose object as a cluster of points joined by springs, and moves the object with
 * them. A body is made by crashObjectCreate, given points and then links, and set going by
 * crashStart; objectBuildPointBody does the building for a plain box. While active,
 * updateCrashObject splits the frame into sub-steps that move the points, hold them against ground
 * and walls, apply the springs and derive a frame, and the owner then takes the smoothed frame.
 * The owner finds its body through word5.p, and the body holds the owner's pointer and id. A body
 * that stays still long enough goes inactive and leaves the owner where it lies.
 */
#include "car/pointbody/crash_body.h"

#include <algorithm>
#include <cmath>

#include "kit/state/level_words.h"
#include "car/car_data.h"
#include "car/car_math.h"
#include "car/pointbody/contact.h"
#include "car/pointbody/pushable.h"
#include "car/race.h"
#include "engine/core/frame.h"
#include "engine/core/vector_ops.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "sound/sound.h"

namespace {

// The stiffness, damping and retention defaults replace arguments of zero or less; the friction
// default replaces exactly zero.
constexpr float defaultStiffness = 0.6f;
constexpr float defaultDamping = 0.03f;
constexpr float defaultRetention = 0.998f;
constexpr float defaultFriction = 0.23f;
constexpr float restitution = 0.18f;
constexpr float gravityPerStep = 0.0003611111f;
constexpr float movingSpeed = 0.003f;
constexpr float releaseImpact = 0.02f;
constexpr float soundImpact = 0.0025f;
constexpr float throwSpeed = 0.008f;
constexpr float sandTrapDrop = -0.005f;
constexpr float wallBand = 0.17f;
constexpr float pushShare = 0.7f;
constexpr float smoothing = 0.3f;
constexpr float stillDisplacement = 0.002f;
constexpr float boxPointSize = 0.007f;
// A frame step beyond this is a stall, not a step: the body takes this much.
constexpr float longestStep = 4.0f;
// Points never leave this box; a body that does stops where it is.
constexpr float worldReach = 2000.0f;
constexpr float worldDepth = 500.0f;
// No point moves faster than this: a wild velocity handed in cannot throw a
// body through a wall or out of the world.
constexpr float fastestPoint = 0.5f;

// On levels 25 and 26 groundAndWalls applies neither the lowered sand nor the stop at
// trackRunOffEnd.
bool runOffLevel()
{
    return levelNumber != 25 && levelNumber != 26;
}

// The object's pose: its frame's axes, made orthonormal, at its position.
Matrix poseOf(const GenObject* object)
{
    Matrix m{};
    if (object->frame) {
        m = object->frame->localMatrix;
    } else {
        m.right = Vector3{1.0f, 0.0f, 0.0f};
        m.up = Vector3{0.0f, 1.0f, 0.0f};
        m.at = Vector3{0.0f, 0.0f, 1.0f};
    }
    // The position comes from the object, not from its frame, which is why objectSetPose has to
    // write both.
    m.position = object->position;
    carOrthonormalise(m);
    return m;
}

bool finite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A NaN coordinate fails these comparisons and so counts as out of reach.
bool inReach(const Vector3& v)
{
    return std::fabs(v.x) < worldReach && std::fabs(v.z) < worldReach && std::fabs(v.y) < worldDepth;
}

// The destroy hook: the handler is already gone, the block not yet.
void crashObjectGone(GenObject* object)
{
    // The link is cleared only while it still points at this body, so a newer body of the same
    // owner, or a new owner in the same slot, keeps its own link.
    const CrashBlock* block = static_cast<const CrashBlock*>(object->data);
    if (block && block->owner && block->owner->word5.p == object)
        block->owner->word5.p = nullptr;
}

// The ground, the ends of the strip and its side walls, for one point. The
// impact is the speed of the last velocity component a test reversed.
float groundAndWalls(CrashBlock* b, CrashPoint& p, std::int32_t index)
{
    float impact = 0.0f;
    const float f = p.friction;
    const float r = p.restitution;
    const bool runOff = runOffLevel();
    const bool sand = runOff && p.position.z > trackShutdownEnd;
    const float ground = sand ? sandTrapDrop : 0.0f;
    // Passes 70% of a correction on to the other points along the same axis. A point raised by
    // 0.002 lifts the rest by 0.0014, so the springs see only the remaining 0.0006 as a change of
    // shape.
    const auto pushAll = [b, index](std::int32_t axis, float d) {
        for (std::int32_t j = 0; j < b->pointCount; ++j) {
            if (j == index)
                continue;
            float& c = axis == 0 ? b->points[j].position.x : axis == 1 ? b->points[j].position.y
                                                                        : b->points[j].position.z;
            c += pushShare * d;
        }
    };

    // Ground.
    if (p.position.y < ground + p.strength) {
        // The point's strength doubles as its height above the ground, so it comes to rest at
        // ground + strength. With restitution 0.18, a fall at 0.01 turns into a rise at 0.0018.
        const float d = ground + p.strength - p.position.y;
        p.position.y += d;
        pushAll(1, d);
        impact = std::fabs(p.velocity.y);
        p.velocity.y = -r * p.velocity.y;
        // At the default friction of 0.23 a touching point loses 4.6% of its x and z speed per
        // sub-step, and three times that, 13.8%, in the sand.
        const float slide = f * 0.2f * (sand ? 3.0f : 1.0f);
        p.velocity.x -= p.velocity.x * slide;
        p.velocity.z -= p.velocity.z * slide;
        if (std::fabs(p.position.x) < trackHalfWidth + wallBand)
            b->groundContact = 1;
    }

    // The ends of the strip, while the owner is behind the start or in the
    // run-off.
    const float ownerZ = b->owner ? b->owner->position.z : p.position.z;
    // The owner's z opens these tests, not the point's: a point ahead of its owner is not stopped
    // until the owner itself is in one of the end zones.
    if (ownerZ < 0.0f || (runOff && ownerZ > trackShutdownEnd)) {
        if (runOff && std::fabs(p.position.z) > trackRunOffEnd) {
            const float d = (p.position.z > 0.0f ? trackRunOffEnd : -trackRunOffEnd) - p.position.z;
            p.position.z += d;
            pushAll(2, d);
            impact = std::fabs(p.velocity.z);
            // Restitution times 0.2 sends back 3.6% of the speed: 0.1 towards the end becomes
            // 0.0036 away from it.
            p.velocity.z = r * p.velocity.z * -0.2f;
        }
        if (p.position.z < trackBackWall) {
            const float d = trackBackWall - p.position.z;
            p.position.z += d;
            pushAll(2, d);
            impact = std::fabs(p.velocity.z);
            p.velocity.z = r * p.velocity.z * -0.2f;
        }
    }

    // The side walls: a band beyond the strip's edge, and a fast point that
    // crossed the whole band in one sub-step hits them too.
    const float ax = std::fabs(p.position.x);
    // A point may move 0.5 per step while the band is 0.17 wide, so its position alone could miss
    // the wall. A point that started the sub-step outside and lies beyond the band is left there.
    const bool crossed = std::fabs(p.previous.x) <= trackHalfWidth;
    if (ax > trackHalfWidth && (ax < trackHalfWidth + wallBand || crossed)) {
        const float d = (p.position.x > 0.0f ? trackHalfWidth : -trackHalfWidth) - p.position.x;
        p.position.x += d;
        pushAll(0, d);
        impact = std::fabs(p.velocity.x);
        p.velocity.x = -r * p.velocity.x;
        // A low scrape along the wall counts as ground contact and also slows the point along the
        // wall, by 1.15% at the default friction.
        if (p.position.y < 0.14f) {
            b->groundContact = 1;
            p.velocity.y -= p.velocity.y * f * 0.05f;
            p.velocity.z -= p.velocity.z * f * 0.05f;
        }
    }
    return impact;
}

// Runs for each point that is not free in every sub-step, with impact 0 when nothing was hit, so
// each effect below has its own threshold.
void impactEffects(CrashBlock* b, CrashPoint& p, std::int32_t index, float impact)
{
    if (impact > releaseImpact && p.state == pointBreakable)
        bodyReleasePoint(b, index);
    // The counter is set to 8 and drops by one per update, so sound requests of one body are at
    // least eight updates apart. An impact of 0.009 gives volume 0.5; 0.007 and less give 0.3, and
    // 0.014 and more give 1, before the option scales it.
    if (impact > soundImpact && b->owner && b->impactCounter <= 0 && !soundIsPlaying(b->impactSound)) {
        const float volume = std::clamp((impact - 0.004f) * 100.0f, 0.3f, 1.0f);
        soundRequestObject(b->owner, nullptr, nullptr, b->impactSound, 100.0f, volume * soundEffectsVolumeOption);
        b->impactCounter = 8;
    }
    // The mask has one bit per point. The index test comes first because shifting a 32-bit value
    // by 32 or more is undefined. The speed is the one left after the bounce.
    if (index < 32 && (b->impactMask >> index & 1u) && carLength(p.velocity) > throwSpeed) {
        const Vector3 still{0.0f, 0.0f, 0.0f};
        floorDustEmit(&p.position, &still, 0.03f, 0.0f, 0.03f, 80, 0);
        spriteTrailSparkEmit(&p.position, &p.velocity, 0.006f, 0.01f, 1, sparkColour);
        spriteSparkEmit(&p.position, &p.velocity, 0.006f, 0.01f, 2);
    }
}

// Spring pushes gather in pending and are applied at the end, so that each point's total can be
// capped. Damping acts on the velocities at once, so a later spring sees what the earlier ones
// changed.
void springs(CrashBlock* b, float sub)
{
    for (std::int32_t i = 0; i < b->pointCount; ++i)
        b->points[i].pending = Vector3{0.0f, 0.0f, 0.0f};
    for (std::int32_t s = 0; s < b->springCount; ++s) {
        CrashSpring& spring = b->springs[s];
        CrashPoint& a = b->points[spring.a];
        CrashPoint& c = b->points[spring.b];
        const Vector3 ab = vectorSub(c.position, a.position);
        const float l = carLength(ab);
        spring.length = l;
        // Ends that coincide give no direction to push along, and dividing by their length would
        // put NaN into both points.
        if (!(l > 1e-9f))
            continue;
        const Vector3 d = vectorScaled(ab, 1.0f / l);
        // Half the push goes to each end. With rest 0.1, length 0.12, stiffness 0.6 and a whole
        // sub-step, push is -0.006, so each end is drawn 0.006 towards the other.
        const float push = (spring.rest - l) * spring.stiffness * sub * 0.5f;
        c.pending = vectorAdd(c.pending, vectorScaled(d, push));
        a.pending = vectorSub(a.pending, vectorScaled(d, push));
        // q is a share of the speed at which the ends part. It is taken from one and given to the
        // other, so the damping leaves their summed velocity unchanged.
        const float q = (vectorDot(d, c.velocity) - vectorDot(d, a.velocity)) * b->springDamping * sub;
        c.velocity = vectorSub(c.velocity, vectorScaled(d, q));
        a.velocity = vectorAdd(a.velocity, vectorScaled(d, q));
    }
    for (std::int32_t i = 0; i < b->pointCount; ++i) {
        CrashPoint& p = b->points[i];
        // Caps what the springs may add per sub-step, which keeps a badly stretched body from
        // exploding. A box point of radius 0.00049 gains at most about 0.0017 in a whole sub-step;
        // a point of radius 0 gains nothing from its springs.
        const float limit = sub * p.radius * 3.5f;
        const float n = carLength(p.pending);
        const Vector3 change = n > limit && n > 0.0f ? vectorScaled(p.pending, limit / n) : p.pending;
        p.velocity = vectorAdd(p.velocity, change);
    }
}

// The frame of the points: the springs along each axis give the axes.
void bodyFrame(CrashBlock* b)
{
    Vector3 axes[3] = {};
    for (std::int32_t s = 0; s < b->springCount; ++s) {
        const CrashSpring& spring = b->springs[s];
        if (spring.axis < 0 || spring.axis > 2)
            continue;
        const Vector3 d = vectorSub(b->points[spring.b].position, b->points[spring.a].position);
        // Unit directions give each spring of an axis equal weight whatever its length. The sum
        // works because pointBodyAddLink orders the ends of axis springs from low to high; mixed
        // directions would cancel out.
        axes[spring.axis] = vectorAdd(axes[spring.axis], carUnitOr(d, Vector3{}));
    }
    // Starts from the last frame, so an axis without usable springs keeps its earlier direction.
    Matrix m = b->frame;
    if (carLength(axes[1]) > 1e-6f)
        m.up = axes[1];
    if (carLength(axes[2]) > 1e-6f)
        m.at = axes[2];
    else if (carLength(axes[0]) > 1e-6f)
        m.at = vectorCross(axes[0], m.up);
    carOrthonormalise(m);
    m.position = crashBodyCentre(b);
    b->frame = m;
    // Each sub-step closes 30% of the gap to the new frame, leaving 70%, then 49%, so jitter in
    // the points reaches the owner softened. Blended axes lose their unit length and right angles,
    // hence the second orthonormalise.
    Matrix& s = b->smoothed;
    s.right = vectorAdd(s.right, vectorScaled(vectorSub(m.right, s.right), smoothing));
    s.up = vectorAdd(s.up, vectorScaled(vectorSub(m.up, s.up), smoothing));
    s.at = vectorAdd(s.at, vectorScaled(vectorSub(m.at, s.at), smoothing));
    s.position = vectorAdd(s.position, vectorScaled(vectorSub(m.position, s.position), smoothing));
    carOrthonormalise(s);
}

// The owner follows the smoothed frame; a child takes its x and z.
void ownerFollows(CrashBlock* b)
{
    GenObject* owner = b->owner;
    Matrix pose = b->smoothed;
    // The pivot is the offset from the owner's origin to the centre of the points, so turning it
    // with the body and subtracting it gives back the origin.
    pose.position = vectorSub(b->smoothed.position, carCarry(b->smoothed, b->pivot));
    // Has to be taken before objectSetPose overwrites the owner's position.
    b->displacement = vectorSub(pose.position, owner->position);
    objectSetPose(owner, pose);
    // An owner that moved less than 0.002 in this update has its points slowed by 3%, which helps
    // the body come to rest.
    if (carLength(b->displacement) < stillDisplacement) {
        for (std::int32_t i = 0; i < b->pointCount; ++i)
            b->points[i].velocity = vectorScaled(b->points[i].velocity, 0.97f);
    }
    if (owner->child) {
        owner->child->position.x = owner->position.x;
        owner->child->position.z = owner->position.z;
    }
}

// A body that left the world or lost its numbers stops where its owner is.
bool sane(CrashBlock* b)
{
    for (std::int32_t i = 0; i < b->pointCount; ++i) {
        const CrashPoint& p = b->points[i];
        if (!finite(p.position) || !finite(p.velocity) || !inReach(p.position))
            return false;
    }
    // The smoothed frame blends in its own past, so a NaN there would stay even after the points
    // recovered.
    return finite(b->smoothed.position) && finite(b->smoothed.at) && finite(b->smoothed.up);
}

void stopBody(CrashBlock* b)
{
    // The owner still has its last good pose, because updateCrashObject tests the body before the
    // owner follows it. The points are laid out around that pose again, at rest, and a later
    // crashStart can set the body going.
    const Matrix pose = b->owner ? poseOf(b->owner) : b->smoothed;
    b->frame = b->smoothed = pose;
    for (std::int32_t i = 0; i < b->pointCount; ++i) {
        CrashPoint& p = b->points[i];
        p.position = p.previous = vectorAdd(pose.position, carCarry(pose, vectorAdd(p.local, b->pivot)));
        p.velocity = Vector3{0.0f, 0.0f, 0.0f};
    }
    b->smoothed.position = b->frame.position = crashBodyCentre(b);
    b->displacement = Vector3{0.0f, 0.0f, 0.0f};
    b->active = 0;
    b->restCount = 0;
}

}  // namespace

GenObject* objectCrashObject(const GenObject* object)
{
    if (!object)
        return nullptr;
    // The link is only believed while it leads to a live body of this object.
    GenObject* crash = static_cast<GenObject*>(object->word5.p);
    // The update handler serves as the type mark: only with updateCrashObject there is data read
    // as a CrashBlock.
    if (!crash || crash->id == 0 || crash->update != updateCrashObject || !crash->data)
        return nullptr;
    return static_cast<const CrashBlock*>(crash->data)->owner == object ? crash : nullptr;
}

CrashBlock* crashBlockOf(const GenObject* crashObject)
{
    return crashObject && crashObject->update == updateCrashObject ? static_cast<CrashBlock*>(crashObject->data)
                                                                    : nullptr;
}

CrashBlock* objectCrashBlock(const GenObject* object)
{
    return crashBlockOf(objectCrashObject(object));
}

// Keeps the object's position and its frame in step, since poseOf reads the axes from one and the
// position from the other.
void objectSetPose(GenObject* object, const Matrix& pose)
{
    if (!object)
        return;
    object->position = pose.position;
    if (object->frame)
        frameTransform(object->frame, &pose, matrixCombineReplace);
}

// Makes a body without points and links it to its owner; the caller adds the points and links. The
// link is overwritten unchecked, so a caller must make sure the owner has no body yet, as
// objectBuildPointBody does.
GenObject* crashObjectCreate(GenObject* owner, std::int32_t flags, float stiffness, float damping, float retention,
                             std::uint32_t impactMask)
{
    if (!owner)
        return nullptr;
    GenObject* crash = objectCreateWithData(&owner->position, -1, objKindCode, updateCrashObject, sizeof(CrashBlock),
                                            0, crashBodyStateList);
    if (!crash || !crash->data) {
        objectDestroy(crash);
        return nullptr;
    }
    crash->handlerName = "updateCrashObject";
    crash->box = owner->box;
    crash->radius = owner->radius;
    crash->words49[1] = owner->words49[1];
    crash->destroyCallback = crashObjectGone;
    owner->word5.p = crash;
    CrashBlock* b = static_cast<CrashBlock*>(crash->data);
    b->owner = owner;
    // The id reveals an owner slot that has since passed to another object: updateCrashObject
    // destroys the body once the two differ.
    b->ownerId = owner->id;
    b->stiffness = stiffness > 0.0f ? stiffness : defaultStiffness;
    b->springDamping = damping > 0.0f ? damping : defaultDamping;
    b->retention = retention > 0.0f ? retention : defaultRetention;
    b->impactMask = impactMask;
    b->colliding = 1;
    b->frame = b->smoothed = poseOf(owner);
    b->startPosition = owner->position;
    b->impactSound = 234;
    // These keep the arguments as they were passed, before defaults: a stiffness of 0 stays 0 here
    // while b->stiffness holds 0.6.
    b->parameters[0] = static_cast<float>(flags);
    b->parameters[1] = stiffness;
    b->parameters[2] = damping;
    b->parameters[3] = retention;
    b->parameters[4] = static_cast<float>(impactMask);
    return crash;
}

GenObject* objectBuildPointBody(GenObject* object, float flags, float stiffness, float damping, float retention,
                                float impactMask)
{
    if (!object || objectCrashObject(object))
        return nullptr;
    // Converting a float outside the range of the unsigned type is undefined. The bound is the
    // largest float below 2 to the 32nd; values from there up, negative ones and NaN give an empty
    // mask.
    const std::uint32_t mask = impactMask > 0.0f && impactMask < 4294967040.0f ? static_cast<std::uint32_t>(impactMask)
                                                                                : 0u;
    GenObject* crash = crashObjectCreate(object, static_cast<std::int32_t>(flags), stiffness, damping, retention, mask);
    if (!crash)
        return nullptr;
    const Vector3 hi = object->box.max;
    const Vector3 lo = object->box.min;
    const Vector3 corners[8] = {{hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z},
                                {hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}};
    // The order fixes the indices the link table relies on: 0 is the centre, 1 to 4 the top
    // corners, 5 to 8 the bottom ones.
    bodyAddPoint(crash, vectorScaled(vectorAdd(hi, lo), 0.5f), boxPointSize, 0, 0.0f, 0.0f);
    for (const Vector3& corner : corners)
        bodyAddPoint(crash, corner, boxPointSize, 0, 0.0f, 0.0f);
    // The negative state adds no point; it recentres the nine just added, so it has to come after
    // them.
    bodyAddPoint(crash, Vector3{}, 0.0f, -1, 0.0f, 0.0f);
    // Eight links from the centre to the corners, twelve edges, then the two diagonals of each of
    // the six faces. The edges run along the axes and give bodyFrame its directions; the diagonals
    // brace the box against shearing.
    static constexpr std::int32_t links[][2] = {
        {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {1, 2}, {2, 3}, {3, 4},
        {4, 1}, {5, 6}, {6, 7}, {7, 8}, {8, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}, {1, 6}, {5, 2},
        {6, 3}, {7, 2}, {7, 4}, {8, 3}, {5, 4}, {8, 1}, {5, 7}, {6, 8}, {1, 3}, {2, 4}};
    for (const auto& link : links)
        pointBodyAddLink(crash, link[0], link[1]);
    return crash;
}

// Adds a point given in the owner's space or, with a negative state, closes the set by moving the
// local origin to the mean of the points. Returns false when the object is no crash body, the
// block is full, or the position or size is not finite.
bool bodyAddPoint(GenObject* crashObject, const Vector3& local, float size, std::int32_t state, float friction,
                  float strength)
{
    CrashBlock* b = crashBlockOf(crashObject);
    if (!b)
        return false;
    if (state < 0) {
        if (b->pointCount == 0)
            return true;
        const Vector3 centre = crashBodyCentre(b);
        Vector3 mean{};
        for (std::int32_t i = 0; i < b->pointCount; ++i)
            mean = vectorAdd(mean, b->points[i].local);
        mean = vectorScaled(mean, 1.0f / static_cast<float>(b->pointCount));
        // The mean moves from the points into the pivot, so local + pivot still names the same
        // place on the owner. Box points spanning y 0 to 0.2 end up at -0.1 and 0.1 with 0.1 in
        // pivot.y.
        for (std::int32_t i = 0; i < b->pointCount; ++i)
            b->points[i].local = vectorSub(b->points[i].local, mean);
        b->pivot = vectorAdd(b->pivot, mean);
        b->frame.position = b->smoothed.position = centre;
        return true;
    }
    if (b->pointCount >= crashPointLimit || !finite(local) || !std::isfinite(size))
        return false;
    CrashPoint& p = b->points[b->pointCount++];
    p = CrashPoint{};
    p.local = local;
    const Matrix pose = b->owner ? poseOf(b->owner) : b->frame;
    p.position = p.previous = vectorAdd(pose.position, carCarry(pose, vectorAdd(local, b->pivot)));
    p.friction = friction == 0.0f ? defaultFriction : friction;
    p.restitution = restitution;
    // A size of 0.007 gives a radius of 0.00049, which is also the strength, and so the resting
    // height, when none is passed.
    p.radius = 0.07f * std::fabs(size);
    p.strength = strength == 0.0f ? p.radius : strength;
    p.coefficient = 0.1f;
    p.state = p.startState = state;
    return true;
}

// Joins two existing points with a spring whose rest length is their distance in local space. It
// refuses a full block, an index outside the points and a point linked to itself.
bool pointBodyAddLink(GenObject* crashObject, std::int32_t a, std::int32_t b)
{
    CrashBlock* block = crashBlockOf(crashObject);
    if (!block || block->springCount >= crashSpringLimit || a < 0 || b < 0 || a >= block->pointCount ||
        b >= block->pointCount || a == b)
        return false;
    const Vector3 pa = block->points[a].local;
    const Vector3 pb = block->points[b].local;
    std::int32_t axis = -1;
    float first = 0.0f;
    float second = 0.0f;
    // A link belongs to an axis when its other two coordinates match exactly; any other link gets
    // -1 and only holds the shape.
    if (pa.y == pb.y && pa.z == pb.z) {
        axis = 0;
        first = pa.x, second = pb.x;
    }
    if (pa.x == pb.x && pa.z == pb.z) {
        axis = 1;
        first = pa.y, second = pb.y;
    }
    if (pa.x == pb.x && pa.y == pb.y) {
        axis = 2;
        first = pa.z, second = pb.z;
    }
    CrashSpring& s = block->springs[block->springCount++];
    // Turns an axis link to run from the lower to the higher coordinate. The box link 1 to 5 runs
    // from top to bottom and is stored as 5 to 1, so it points up.
    if (axis >= 0 && second < first)
        std::swap(a, b);
    s.axis = axis;
    s.a = a;
    s.b = b;
    s.rest = s.length = carLength(vectorSub(pb, pa));
    s.stiffness = block->stiffness;
    if (block->linkCallback)
        block->linkCallback(block, a, b);
    return true;
}

// Frees the point and the breakable points linked directly to it, but goes no further along the
// chain. Freed points skip ground and walls in the update, though their springs still pull on
// them.
void bodyReleasePoint(CrashBlock* block, std::int32_t k)
{
    if (!block || k < 0 || k >= block->pointCount)
        return;
    block->points[k].state = pointFree;
    block->points[k].released = 1;
    for (std::int32_t s = 0; s < block->springCount; ++s) {
        const CrashSpring& spring = block->springs[s];
        const std::int32_t other = spring.a == k ? spring.b : spring.b == k ? spring.a : -1;
        if (other >= 0 && block->points[other].state == pointBreakable) {
            block->points[other].state = pointFree;
            block->points[other].released = 1;
        }
    }
}

// On an active body this only adds the velocity to each point, so repeated hits add up and the
// pose, rest count and point states stay. An inactive body is laid out afresh from the pose of the
// part, or of the owner when part is null. A velocity that is null or not finite counts as zero.
void crashStart(GenObject* crashObject, GenObject* part, const Vector3* velocity, const Vector3* spin)
{
    CrashBlock* b = crashBlockOf(crashObject);
    if (!b)
        return;
    const Vector3 v = velocity && finite(*velocity) ? *velocity : Vector3{};
    if (b->active) {
        for (std::int32_t i = 0; i < b->pointCount; ++i)
            b->points[i].velocity = vectorAdd(b->points[i].velocity, v);
        return;
    }
    GenObject* owner = part ? part : b->owner;
    if (!owner)
        return;
    // From here the body sets the owner's pose, so another handler is taken off, or it would go on
    // running beside the body. The three exempt handlers stay.
    if (owner->update && owner->update != updateCrashObject && owner->update != pushableObjectReset &&
        owner->update != debrisCode)
        owner->update = nullptr;
    Matrix pose = poseOf(owner);
    // Starts the body 0.03 higher; the points, the frame and the smoothed frame share this lift.
    pose.position.y += 0.03f;
    Matrix turn{};
    turn.right = Vector3{1.0f, 0.0f, 0.0f};
    turn.up = Vector3{0.0f, 1.0f, 0.0f};
    turn.at = Vector3{0.0f, 0.0f, 1.0f};
    turn.flags = matrixFlagOrthonormal | matrixFlagIdentity;
    if (spin && finite(*spin)) {
        static const Vector3 axes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
        const float angles[3] = {spin->x, spin->y, spin->z};
        for (std::int32_t i = 0; i < 3; ++i) {
            if (angles[i] != 0.0f)
                matrixRotate(&turn, &axes[i], angles[i], matrixCombinePostConcat);
        }
    }
    const Vector3 centre = vectorAdd(pose.position, carCarry(pose, b->pivot));
    for (std::int32_t i = 0; i < b->pointCount; ++i) {
        CrashPoint& p = b->points[i];
        const Vector3 arm = carCarry(pose, p.local);
        p.position = p.previous = vectorAdd(centre, arm);
        // The spin becomes the distance one turn moves the point about the centre. A turn that
        // takes an arm of (0.1, 0, 0) to (0.099, 0, 0.01) adds (-0.001, 0, 0.01), so points
        // further out start faster.
        p.velocity = vectorAdd(vectorSub(carCarry(turn, arm), arm), v);
        // Points released in an earlier crash are whole again, but strength lost through
        // carPartWear is not restored.
        p.state = p.startState;
        p.released = 0;
    }
    b->frame = pose;
    b->frame.position = centre;
    // Without this the smoothing would drag the owner over from wherever the last crash ended.
    b->smoothed = b->frame;
    b->displacement = Vector3{0.0f, 0.0f, 0.0f};
    b->restCount = 0;
    b->settled = 0;
    b->active = 1;
}

// Puts the points of an active body back into their undeformed shape around its latest frame.
// Velocities stay, so the motion goes on.
void bodyFollowFrame(GenObject* crashObject)
{
    CrashBlock* b = crashBlockOf(crashObject);
    if (!b || !b->active)
        return;
    for (std::int32_t i = 0; i < b->pointCount; ++i)
        b->points[i].position = vectorAdd(b->frame.position, carCarry(b->frame, b->points[i].local));
}

// With a body of two or more points, the distance from its centre to the farthest; otherwise half
// the diagonal of the model's box. A box of 0.2 by 0.1 by 0.2 gives 0.15.
float bodyRadius(const GenObject* object)
{
    if (!object)
        return 0.0f;
    if (const CrashBlock* b = objectCrashBlock(object); b && b->pointCount > 1) {
        float r = 0.0f;
        for (std::int32_t i = 0; i < b->pointCount; ++i)
            r = std::max(r, carLength(b->points[i].local));
        return r;
    }
    return carLength(vectorScaled(vectorSub(object->box.max, object->box.min), 0.5f));
}

// Indexed by bodyContact: 0 when either point is free, 2 when either is breakable, 1 otherwise.
const std::uint32_t bodyContactColours[3] = {slotRgba(255, 70, 40, 255), slotRgba(90, 255, 90, 255),
                                       slotRgba(255, 210, 40, 255)};

// Adds a slot at the owner's position and returns its index, or -1 when an argument is unusable or
// no slot was given. The slot keeps the owner's id and the two point indices, no pointers. A free
// point outranks a breakable one in the choice of colour.
std::int32_t bodyContact(GenObject* pool, GenObject* owner, std::int32_t a, std::int32_t b)
{
    const CrashBlock* block = objectCrashBlock(owner);
    if (!pool || !block || a < 0 || b < 0 || a >= block->pointCount || b >= block->pointCount)
        return -1;
    const std::int32_t stateA = block->points[a].state;
    const std::int32_t stateB = block->points[b].state;
    std::int32_t colour = 1;
    if (stateA == pointFree || stateB == pointFree)
        colour = 0;
    else if (stateA == pointBreakable || stateB == pointBreakable)
        colour = 2;
    const std::int32_t index = objectSlotAdd(pool, &owner->position, bodyContactSize, &bodyContactColours[colour]);
    if (index < 0)
        return -1;
    ObjectSlot& slot = pool->slots[index];
    slot.extra[contactOwnerWord].u = owner->id;
    slot.extra[contactPointAWord].i = a;
    slot.extra[contactPointBWord].i = b;
    return index;
}

// The floor of 0.002 keeps the point's resting height above zero: strength 0.005 less 0.004 gives
// 0.002, not 0.001.
void carPartWear(CrashBlock* block, std::int32_t k, float amount)
{
    if (!block || k < 0 || k >= block->pointCount)
        return;
    block->points[k].strength = std::max(block->points[k].strength - amount, 0.002f);
}

void bodyDestroyObject(GenObject* object)
{
    if (GenObject* crash = objectCrashObject(object)) {
        objectDestroy(crash);
        object->word5.p = nullptr;
    }
}

// The mean of the points' present positions. Without points it is the frame's position, and for a
// null block the origin.
Vector3 crashBodyCentre(const CrashBlock* block)
{
    if (!block || block->pointCount <= 0)
        return block ? block->frame.position : Vector3{};
    Vector3 sum{};
    for (std::int32_t i = 0; i < block->pointCount; ++i)
        sum = vectorAdd(sum, block->points[i].position);
    return vectorScaled(sum, 1.0f / static_cast<float>(block->pointCount));
}

// One update of a body, active or not: an inactive one still notices that its owner is gone and
// lets its sound counter run down.
void updateCrashObject(GenObject* object)
{
    CrashBlock* b = crashBlockOf(object);
    if (!b)
        return;
    if (!b->owner || b->owner->id != b->ownerId) {
        objectDestroy(object);
        return;
    }
    if (b->impactCounter > 0)
        --b->impactCounter;
    if (!b->active)
        return;

    // Whole sub-steps of the frame step.
    float step = std::isfinite(carFrameStep) ? std::clamp(carFrameStep, 0.0f, longestStep) : 1.0f;
    // A step of 2.5 becomes three sub-steps of 0.833, while 2.03 runs as two whole ones and drops
    // the rest. A step of 0.05 or less still runs one whole sub-step.
    std::int32_t n = std::max(static_cast<std::int32_t>(step), 1);
    float sub = 1.0f;
    if (step - static_cast<float>(static_cast<std::int32_t>(step)) > 0.05f) {
        ++n;
        sub = step / static_cast<float>(n);
    }

    std::int32_t moving = 0;
    b->groundContact = 0;
    for (std::int32_t i = 0; i < b->pointCount; ++i)
        b->impacts[i] = 0.0f;
    for (std::int32_t k = 0; k < n; ++k) {
        for (std::int32_t i = 0; i < b->pointCount; ++i) {
            CrashPoint& p = b->points[i];
            // Saved before the move: the side-wall test and the count of moving points both
            // measure from here.
            p.previous = p.position;
            p.velocity.y -= gravityPerStep * sub;
            p.velocity.x *= b->retention;
            p.velocity.z *= b->retention;
            if (const float speed = carLength(p.velocity); speed > fastestPoint)
                p.velocity = vectorScaled(p.velocity, fastestPoint / speed);
            p.position = vectorAdd(p.position, vectorScaled(p.velocity, sub));
        }
        // A second loop, because a correction shifts the other points as well, and those must
        // already have made their move for this sub-step.
        for (std::int32_t i = 0; i < b->pointCount; ++i) {
            CrashPoint& p = b->points[i];
            if (p.state == pointFree)
                continue;
            const float impact = groundAndWalls(b, p, i);
            // Keeps the hardest impact of each point over the update's sub-steps.
            b->impacts[i] = std::max(b->impacts[i], impact);
            impactEffects(b, p, i, impact);
        }
        // A point counts as moving by how far it got: gravity keeps adding
        // to the speed of a body that lies on the ground, which the ground
        // takes away again.
        for (std::int32_t i = 0; i < b->pointCount; ++i) {
            if (carLength(vectorSub(b->points[i].position, b->points[i].previous)) > movingSpeed * sub)
                ++moving;
        }
        // The springs work on positions the ground and walls have corrected, and the frame is then
        // built from those same positions.
        springs(b, sub);
        bodyFrame(b);
    }
    if (!sane(b)) {
        stopBody(b);
        return;
    }
    ownerFollows(b);

    // Movement takes two off the count instead of clearing it, so one twitch does not undo a long
    // rest: after ten quiet updates a moving one leaves eight.
    if (moving != 0) {
        if (b->restCount > 1)
            b->restCount -= 2;
    } else if (++b->restCount > crashRestFrames) {
        b->active = 0;
        b->settled = 1;
        // carCollideObjects reads this centre for a settled body instead of averaging its points.
        b->restCentre = b->smoothed.position;
        return;
    }
    // Runs last, with the owner already in its new pose, so that a tumbling object pushes the
    // other bodies it reaches.
    carCollideObjects(b->owner);
}

// Does nothing until the run has started, then removes the object with its body and child. The
// body goes first because it is found through the object's own link.
void debrisCode(GenObject* object)
{
    if (!object || !raceRunStarted)
        return;
    bodyDestroyObject(object);
    if (object->child)
        objectDestroy(object->child);
    objectDestroy(object);
}
