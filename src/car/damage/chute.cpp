/*
 * Opens a car's two chute canopies, moves them behind the pack and stretches the strings between
 * pack and canopy. Deploying sets chuteOut and builds one pool of string slots; carCanopyFlight
 * does nothing until that flag is set, then advances both canopies and writes their poses. The
 * pool's spark code reads the pack position and those poses back to lay out the string points. The
 * state they share sits in CarData: the flags, the pool pointer and one CanopyState per canopy. A
 * failed chute stays failed until carChuteReset clears it.
 */
#include "car/damage/chute.h"

#include <algorithm>
#include <cmath>

#include "kit/common/random_pool.h"
#include "car/car_data.h"
#include "car/car_math.h"
#include "car/pointbody/crash_body.h"
#include "car/race.h"
#include "engine/core/frame.h"
#include "engine/core/vector_ops.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_draw.h"
#include "objects/objects.h"
#include "sound/sound.h"

namespace {

constexpr std::int32_t chuteOpenSound = 200;
constexpr std::int32_t chuteStringSound = 201;
constexpr std::int32_t packSlot = carPartChutePack;
constexpr std::int32_t firstCanopy = 17;
constexpr float stringWidth = 0.004f;
constexpr float stringDrop = -0.03f;
constexpr float canopyFloor = 0.006f;
constexpr float longestString = 0.45f;
constexpr float startScale = 0.05f;

// The pool's words: the sound mark (-1 until the string sound starts) and
// the size word; per string, in its first slot, the lane, the pack and the
// canopy slots and the two offsets.
enum PoolWord { soundMark = 0, sizeWord = 1 };
enum StringWord { laneWord = 0, packWord = 1, canopyWord = 2, dxWord = 3, dyWord = 4, dropWord = 5 };

// The position comes from the object even when it has a frame; without one the axes are the
// unscaled world axes.
Matrix frameOf(const GenObject* object)
{
    Matrix m{};
    if (object->frame) {
        m = object->frame->localMatrix;
    } else {
        m.right = Vector3{1.0f, 0.0f, 0.0f};
        m.up = Vector3{0.0f, 1.0f, 0.0f};
        m.at = Vector3{0.0f, 0.0f, 1.0f};
    }
    m.position = object->position;
    return m;
}

// The point a string ends at on its canopy.
Vector3 canopyPoint(const GenObject* canopy, float dx, float dy, float drop)
{
    // The axes are normalised, so a scale held in the matrix does not stretch the offsets. The box
    // extents scale them instead, with a floor of 0.01 so that a flat box still keeps the string
    // ends apart.
    const Matrix m = frameOf(canopy);
    const float ex = std::max(std::fabs(canopy->box.max.x), 0.01f);
    const float ey = std::max(std::fabs(canopy->box.max.y), 0.01f);
    Vector3 p = vectorAdd(m.position, vectorAdd(vectorScaled(carUnitOr(m.right, Vector3{1.0f, 0.0f, 0.0f}), dx * ex),
                                                vectorScaled(carUnitOr(m.up, Vector3{0.0f, 1.0f, 0.0f}), dy * ey)));
    p.z += drop;
    return p;
}

// Advances one canopy by one step and writes its pose. s is the distance the car covers in the
// step and mph the same motion as a speed. The call for index 1 also moves canopy 0, so canopy 0
// has to be flown first.
void flyCanopy(CarData* car, std::int32_t index, float s, float mph, const Vector3& pack)
{
    GenObject* canopy = car->parts[firstCanopy + index];
    CanopyState& c = car->canopies[index];
    objectSetRenderList(canopy, objectRenderWorld);
    // Growth below is a share of the current size, so a canopy at zero would never open; it begins
    // at startScale, at the pack.
    if (c.scale.x <= 0.0f && c.scale.y <= 0.0f) {
        c.scale = Vector3{startScale, startScale, startScale};
        c.position = pack;
    }

    // Unfolding, then filling with air.
    const float m = (c.scale.x + c.scale.y) * 0.5f;
    // Width and height grow 4% a step whatever the speed: from 0.05 it takes 36 steps to pass 0.2.
    // The length runs ahead of them, up to 2.
    if (m <= 0.2f) {
        c.scale.z = std::min(c.scale.z + c.scale.x * 0.1f + s, 2.0f);
        c.scale.x += m * 0.04f;
        c.scale.y += m * 0.04f;
    } else {
        // The change per step is limited by g, so a stationary car (s of 0) leaves width and
        // height as they are. Collapse trades width for length: at 0.75 the targets are 0.25
        // across and 1.75 along.
        const float g = m * s * 5.0f;
        const float open = 1.0f - c.collapse;
        c.scale.x += std::clamp(open - c.scale.x, -g, g);
        c.scale.y += std::clamp(open - c.scale.y, -g, g);
        c.scale.z += std::clamp(c.collapse + 1.0f - c.scale.z, -0.15f, 0.15f);
    }
    c.scale.x = std::min(c.scale.x, 1.0f);
    c.scale.y = std::min(c.scale.y, 1.0f);
    // The string pays out only while the car moves, and by at most 95% of the car's travel. With s
    // at 0.1 and all scales at 1 it gains about 0.03 a step.
    if (c.stringLength < 0.5f)
        c.stringLength = std::min(c.stringLength + std::min(s * 0.2f + (c.scale.x + c.scale.y + c.scale.z) * 0.333f * 0.01f,
                                                            s * 0.95f),
                                  longestString);

    // Drift, lift and the ground.
    c.offsetVelocity[0] += fxRandomSigned() * m * s * 0.1f;
    c.offsetVelocity[1] += fxRandomSigned() * m * s * 0.1f;
    c.position.x += c.offsetVelocity[0];
    c.position.y += c.offsetVelocity[1];
    c.offsetVelocity[0] *= 0.96f;
    c.offsetVelocity[1] *= 0.96f;
    // A weak spring towards a height 0.03 above the pack. The sink on the next line strengthens as
    // the car slows, and its floor of 6 mph avoids a division by zero and limits it to about
    // 0.00017.
    c.offsetVelocity[1] += (pack.y + 0.03f - c.position.y) * s * 0.05f;
    c.offsetVelocity[1] -= std::fabs(0.001f / std::max(mph, 6.0f));
    const float heightExtent = std::max(std::fabs(canopy->box.max.y), 0.01f);
    float flattened = 1.0f;
    if (c.position.y < canopyFloor) {
        c.position.y = canopyFloor;
        c.offsetVelocity[1] = 0.0f;
    }
    // Nearer the ground than its own half height, the canopy is squashed in proportion and
    // collapses; clear of it, the collapse fades by 15% a step.
    const float above = c.position.y - canopyFloor;
    if (above < heightExtent) {
        flattened = std::clamp(above / heightExtent, 0.01f, 1.0f);
        c.collapse = std::min(c.collapse + s * 10.0f, 0.75f);
    } else {
        c.collapse *= 0.85f;
    }
    // At speed a low canopy is lifted off the ground gradually. With a half height of 0.1 and 0.04
    // above the floor, flattened is 0.4 and the least height 0.051, which is 0.005 more than it
    // had.
    if (mph > 30.0f)
        c.position.y = std::max(c.position.y, canopyFloor + flattened * heightExtent + 0.005f);

    // Apart from the other canopy.
    if (index == 1) {
        // Each canopy takes half of the overlap, in the ground plane only. With a width of 0.1 and
        // a gap of 0.14, both move 0.03. Canopy 0 already has its pose for this step, so its share
        // shows in the next one.
        const CanopyState& first = car->canopies[0];
        Vector3 d = vectorSub(c.position, first.position);
        d.y = 0.0f;
        const float width = std::max(std::fabs(canopy->box.max.x), 0.01f) * c.scale.x;
        const float gap = carLength(d);
        if (gap < 2.0f * width) {
            const Vector3 away = carUnitOr(d, Vector3{1.0f, 0.0f, 0.0f});
            const float half = (2.0f * width - gap) * 0.5f;
            c.position = vectorAdd(c.position, vectorScaled(away, half));
            car->canopies[0].position = vectorSub(car->canopies[0].position, vectorScaled(away, half));
        }
    }

    // On its string.
    const Vector3 anchor{pack.x + (index == 0 ? 0.015f : -0.015f), pack.y, pack.z};
    Vector3 toCanopy = vectorSub(c.position, anchor);
    const float reach = carLength(toCanopy);
    if (reach > c.stringLength && reach > 0.0f)
        c.position = vectorAdd(anchor, vectorScaled(toCanopy, c.stringLength / reach));
    Matrix pose{};
    pose.at = carUnitOr(vectorSub(anchor, c.position), Vector3{0.0f, 0.0f, 1.0f});
    pose.up = Vector3{0.0f, 1.0f, 0.0f};
    // Tilt is a damped swing driven by random kicks. Below 30 mph it is left at its last value,
    // which still goes into the pose.
    if (mph >= 30.0f) {
        c.flutter += fxRandomSigned() * s * 1.1f;
        c.tilt += c.flutter;
        c.flutter -= c.tilt * 0.002f;
        c.flutter *= 0.95f;
        c.tilt *= 0.95f;
    }
    // The tilt leans right towards up, then up is rebuilt at right angles to it. Scaling has to
    // come last, since normalising would remove it.
    pose.right = carUnitOr(vectorCross(pose.up, pose.at), Vector3{1.0f, 0.0f, 0.0f});
    pose.right = carUnitOr(vectorAdd(pose.right, vectorScaled(pose.up, c.tilt)), pose.right);
    pose.up = carUnitOr(vectorCross(pose.at, pose.right), Vector3{0.0f, 1.0f, 0.0f});
    pose.right = vectorScaled(pose.right, c.scale.x);
    pose.up = vectorScaled(pose.up, c.scale.y * flattened);
    pose.at = vectorScaled(pose.at, c.scale.z);
    pose.position = c.position;
    objectSetPose(canopy, pose);
}

}  // namespace

void carDeployChute(CarData* car)
{
    if (!car || car->chuteFailed)
        return;
    // One value in 128 of the low seven bits fails the chute, and later calls then return at the
    // test above.
    if ((randomPoolInt() & 127) == 0) {
        car->chuteFailed = 1;
        return;
    }
    car->chuteOut = 1;
    GenObject* pack = car->parts[packSlot];
    const bool first = pack && car->parts[firstCanopy];
    const bool second = car->parts[firstCanopy + 1] != nullptr;
    // Four strings for each canopy present, so two canopies need 8 * chuteStringPoints slots in
    // the pool.
    const std::int32_t strings = second ? (first ? 8 : 4) : (first ? 4 : 0);
    if (strings > 0 && pack && !car->chuteStrings) {
        const Vector3 at = car->parts[carPartBody] ? car->parts[carPartBody]->position : car->body.position;
        GenObject* pool = fxObjectCreateMulti(&at, chuteStringSparkCode, fxDrawTrail, strings * chuteStringPoints,
                                              chuteStringPoints, nullptr, "chuteStringSparkCode");
        if (pool) {
            car->chuteStrings = pool;
            pool->ownerSlot = &car->chuteStrings;
            pool->words62[soundMark].i = -1;
            pool->words62[sizeWord].f = 100.0f;
            const GenObject* canopy = car->parts[firstCanopy] ? car->parts[firstCanopy] : car->parts[firstCanopy + 1];
            // Both canopies use the offsets measured from the first one found.
            const float h = canopy ? 0.65f * canopy->radius : 0.0f;
            static constexpr float corners[4][2] = {{1.0f, 1.0f}, {-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}};
            for (std::int32_t c = 0; c < 2; ++c) {
                if (!car->parts[firstCanopy + c])
                    continue;
                for (const auto& corner : corners)
                    chuteAddString(car, pool, packSlot, firstCanopy + c, corner[0] * h, corner[1] * h);
            }
        }
    }
    // Without a pack there is nothing to hear it from.
    if (pack)
        soundRequestObject(pack, nullptr, nullptr, chuteOpenSound, 15.0f, 0.9f - (1.0f - soundEffectsVolumeOption));
}

// Adds one string to the pool; without a free slot group it is silently left out. The canopy slot
// is only range checked here, as the spark code skips a canopy that is absent.
void chuteAddString(CarData* car, GenObject* pool, std::int32_t pack, std::int32_t canopy, float dx, float dy)
{
    if (!car || !pool || pack < 0 || pack >= carPartCount || canopy < 0 || canopy >= carPartCount ||
        !car->parts[pack])
        return;
    const std::uint32_t colour = slotRgba(60, 60, 60, 127);
    const std::int32_t index = objectSlotAdd(pool, &car->parts[pack]->position, stringWidth, &colour);
    if (index < 0)
        return;
    // The spark code reads these words from the first slot of each group, in the same layout.
    ObjectSlot& slot = pool->slots[index];
    slot.extra[laneWord].i = car->lane & 1;
    slot.extra[packWord].i = pack;
    slot.extra[canopyWord].i = canopy;
    slot.extra[dxWord].f = dx;
    slot.extra[dyWord].f = dy;
    slot.extra[dropWord].f = stringDrop;
}

void chuteStringSparkCode(GenObject* pool)
{
    if (!pool || !pool->slots)
        return;
    // A group needs at least two points, because the spacing below divides by n - 1.
    const std::int32_t n = pool->slotsPerRequest > 1 ? pool->slotsPerRequest : chuteStringPoints;
    for (std::int32_t first = 0; first + n <= pool->slotsUsed; first += n) {
        ObjectSlot& head = pool->slots[first];
        const CarData* car = carOfLane(head.extra[laneWord].i & 1);
        const std::int32_t pack = head.extra[packWord].i;
        const std::int32_t canopy = head.extra[canopyWord].i;
        if (!car || pack < 0 || pack >= carPartCount || canopy < 0 || canopy >= carPartCount || !car->parts[pack] ||
            !car->parts[canopy])
            continue;
        const Vector3 from = car->parts[pack]->position;
        const Vector3 to = canopyPoint(car->parts[canopy], head.extra[dxWord].f, head.extra[dyWord].f,
                                       head.extra[dropWord].f);
        for (std::int32_t i = 0; i < n; ++i) {
            // Runs from 0 at the pack to 1 at the canopy; five points would give 0, 0.25, 0.5,
            // 0.75 and 1.
            const float t = static_cast<float>(i) / static_cast<float>(n - 1);
            pool->slots[first + i].position = vectorAdd(from, vectorScaled(vectorSub(to, from), t));
        }
    }
    // The mark is set even if no pack was found, so the loop is requested at most once per pool. A
    // volume option of 1 gives 0.9, and 0.5 gives 0.4.
    if (pool->words62[soundMark].i == -1 && pool->slotsUsed > 0) {
        const CarData* car = carOfLane(pool->slots[0].extra[laneWord].i & 1);
        if (car && car->parts[packSlot])
            soundRequestLoop(car->parts[packSlot], nullptr, nullptr, chuteStringSound, 10.0f,
                             0.9f - (1.0f - soundEffectsVolumeOption));
        pool->words62[soundMark].i = 0;
    }
}

// Returns the chute to its unused state; car must not be null. The pointer is cleared after the
// pool is destroyed, since carDeployChute builds a new pool only when it is null.
void carChuteReset(CarData* car)
{
    car->chuteOut = 0;
    car->chuteRequested = 0;
    car->chuteFailed = 0;
    car->remoteChute = 0;
    car->remoteChuteDeployed = 0;
    if (car->chuteStrings)
        objectDestroy(car->chuteStrings);
    car->chuteStrings = nullptr;
    for (CanopyState& canopy : car->canopies)
        canopy = CanopyState{};
    objectSetRenderList(car->parts[firstCanopy], 1);
    objectSetRenderList(car->parts[firstCanopy + 1], 1);
    objectSetRenderList(car->parts[packSlot], 2);
}

// Flies the canopies for one step, and only when the car has both. A crashed car's motion is taken
// from its crash block if there is one.
void carCanopyFlight(CarData* car)
{
    if (!car->chuteOut || !car->parts[firstCanopy] || !car->parts[firstCanopy + 1])
        return;
    Vector3 v = car->velocity;
    if (car->crashed) {
        if (const CrashBlock* block = crashBlockOf(car->crashObject))
            v = block->displacement;
    }
    float s = carLength(v);
    // The factors take 60 steps a second and 10 metres to a unit: an s of 0.05 is 30 m/s, or about
    // 67 mph.
    float mph = s * 60.0f * 2.237f * 10.0f;
    if (carIsRemote(car)) {
        mph = std::fabs(car->speedMph);
        // The same conversion backwards, from the remote car's reported speed: 100 mph gives about
        // 0.0745 a step.
        s = mph * 0.016666668f * 0.44702727f * 0.1f;
    }
    if (mph < 18.0f)
        soundSetVolumeByKey(0, chuteStringSound, 0.0f);
    const Vector3 pack = car->parts[packSlot] ? car->parts[packSlot]->position : car->body.position;
    for (std::int32_t i = 0; i < 2; ++i)
        flyCanopy(car, i, s, mph, pack);
}
