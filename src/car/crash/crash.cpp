/*
 * Turns a driving car into bodies of linked points and lets its parts, shell and debris fly off.
 * carBreakApart builds the crash bodies once, with a layout for the car's class; carCrashStart
 * calls it when they are missing and sets the main body moving. carFollowCrashBody then copies
 * that body's pose back into the car, and carCrashDamageMapping turns point impacts into failed
 * parts and damage. The layouts, the link tables, pointPart and carBlowOffBody all rely on the
 * same point numbers. Random draws come from a shared pool, so an added or moved draw changes the
 * results after it.
 */
#include "car/crash/crash.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/state/camera_words.h"
#include "kit/common/random_pool.h"
#include "car/car_data.h"
#include "car/pointbody/crash_body.h"
#include "car/damage/damage.h"
#include "car/race.h"
#include "car/announcer.h"
#include "engine/core/vector_ops.h"
#include "objects/fx/fx_context.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "sound/sound.h"

namespace {

const char* const crashTag = "crash";
constexpr std::int32_t blowUpSound = 206;
constexpr std::int32_t manyDebrisSound = 235;
constexpr std::int32_t fewDebrisSound = 236;
constexpr float debrisBoxHalf = 0.01f;
// Debris speeds are thousandths of a unit per step; the same number in
// degrees per step spins the piece.
constexpr float debrisSpeedScale = 0.001f;
constexpr float debrisSpinScale = 5.0f;
// carCrashDamageMapping's limits: an impact above 0.02 can break a part, one above 0.01 up to that
// now and then adds a little damage, and anything less is ignored.
constexpr float hardContact = 0.02f;
constexpr float scrapeContact = 0.01f;

float draw()
{
    return randomPoolFloat(crashTag);
}

Vector3 partOffset(const CarData* car, std::int32_t slot)
{
    return car->partOffsets[slot];
}

// The size the car's crash points take: the body model's radius, or the
// class's half length without a model.
float bodySize(const CarData* car)
{
    const GenObject* body = car->parts[carPartBody];
    if (body && body->boundingRadius > 0.0f)
        return body->boundingRadius;
    // The floor of 0.1 keeps the points from having no size when the collision box has not been
    // set yet.
    return std::max(car->halfLength, 0.1f);
}

// A point of a layout: a part slot's offset changed as listed.
struct LayoutPoint {
    std::int32_t slot;
    float xScale;
    float dy;
    float dz;
    std::int32_t state;
    float friction;
    float strength;
};

// Adds the points in table order, so a row's position becomes its point number. A wheel at (0.3,
// -0.1, 0.8) with the row 1.5, -0.022, 0.055 gives a point at (0.45, -0.122, 0.855): x is scaled,
// y and z are shifted. The entry after the loop carries state -1 and belongs to no row.
void addLayout(GenObject* crash, const CarData* car, const LayoutPoint* points, std::int32_t count)
{
    const float size = bodySize(car);
    for (std::int32_t i = 0; i < count; ++i) {
        const LayoutPoint& p = points[i];
        const Vector3 o = partOffset(car, p.slot);
        bodyAddPoint(crash, Vector3{o.x * p.xScale, o.y + p.dy, o.z + p.dz}, size, p.state, p.friction, p.strength);
    }
    bodyAddPoint(crash, Vector3{}, 0.0f, -1, 0.0f, 0.0f);
}

void addLinks(GenObject* crash, const std::int32_t (*links)[2], std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i)
        pointBodyAddLink(crash, links[i][0], links[i][1]);
}

// Fourteen rows, points 0 to 13. The row order is fixed by its users: doorCarLinks, pointPart and
// the buckling in carBlowOffBody name points by number, so a row put in the middle would tie and
// damage the wrong places.
constexpr LayoutPoint funnyCarPoints[] = {
    {0, 1.0f, 0.0f, -0.065f, 1, 0.0f, 0.0f},      {10, 1.5f, -0.022f, 0.055f, 0, 0.7f, 0.01f},
    {11, 1.5f, -0.022f, 0.055f, 0, 0.7f, 0.01f},  {12, 1.5f, -0.025f, 0.0f, 0, 0.85f, 0.02f},
    {13, 1.5f, -0.025f, 0.0f, 0, 0.85f, 0.02f},   {10, 1.5f, 0.023f, 0.055f, 0, 0.0f, 0.0f},
    {11, 1.5f, 0.023f, 0.055f, 0, 0.0f, 0.0f},    {12, 1.66f, 0.03f, -0.115f, 0, 0.0f, 0.0f},
    {13, 1.66f, 0.03f, -0.115f, 0, 0.0f, 0.0f},   {12, 1.66f, 0.115f, -0.125f, 0, 0.0f, 0.0f},
    {13, 1.66f, 0.115f, -0.125f, 0, 0.0f, 0.0f},  {0, 1.0f, 0.135f, -0.065f, 0, 0.0f, 0.013f},
    {0, 1.0f, 0.0f, 0.3f, 1, 0.0f, 0.0f},         {15, 1.0f, -0.025f, -0.07f, 2, 0.0f, 0.0f},
};

// The first fourteen rows follow the funny car's order of slots, apart from the sizes, so both can
// share doorCarLinks. The added row is point 14, which proStockExtraLinks ties in.
constexpr LayoutPoint proStockPoints[] = {
    {0, 1.0f, 0.0f, 0.035f, 1, 0.0f, 0.0f},       {10, 1.3f, -0.022f, 0.07f, 0, 0.7f, 0.01f},
    {11, 1.3f, -0.022f, 0.07f, 0, 0.7f, 0.01f},   {12, 1.5f, -0.025f, -0.085f, 0, 0.85f, 0.017f},
    {13, 1.5f, -0.025f, -0.085f, 0, 0.85f, 0.017f}, {10, 1.3f, 0.023f, 0.07f, 0, 0.0f, 0.0f},
    {11, 1.3f, 0.023f, 0.07f, 0, 0.0f, 0.0f},     {12, 1.66f, 0.045f, -0.118f, 0, 0.0f, 0.0f},
    {13, 1.66f, 0.045f, -0.118f, 0, 0.0f, 0.0f},  {12, 1.5f, 0.08f, 0.04f, 0, 0.0f, 0.0f},
    {13, 1.5f, 0.08f, 0.04f, 0, 0.0f, 0.0f},      {0, 1.0f, 0.12f, 0.035f, 0, 0.0f, 0.013f},
    {0, 1.0f, 0.0f, 0.3f, 1, 0.0f, 0.0f},         {15, 1.0f, -0.02f, -0.07f, 2, 0.0f, 0.0f},
    {0, 1.0f, 0.112f, 0.135f, 2, 0.0f, 0.013f},
};

// Pairs of point numbers up to 13. Points 1 to 4 are the lower corners and 5 to 8 the upper ones;
// besides the edges, diagonals across the four upright faces and through the middle keep this box
// from folding. The remaining pairs tie the other points to it.
constexpr std::int32_t doorCarLinks[][2] = {
    {11, 9}, {11, 10}, {9, 13}, {10, 13}, {7, 13}, {8, 13}, {3, 13}, {4, 13}, {0, 12}, {12, 1}, {12, 2},
    {12, 5}, {12, 6}, {12, 11}, {1, 2}, {2, 4}, {4, 3}, {3, 1}, {5, 6}, {6, 8}, {8, 7}, {7, 5},
    {1, 5}, {2, 6}, {3, 7}, {4, 8}, {1, 6}, {5, 2}, {3, 8}, {4, 7}, {1, 7}, {5, 3}, {2, 8},
    {6, 4}, {1, 8}, {2, 7}, {5, 4}, {6, 3}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6},
    {0, 7}, {0, 8}, {0, 9}, {0, 10}, {11, 0}, {11, 5}, {11, 6}, {11, 7}, {11, 8}, {11, 3}, {11, 4},
    {9, 10}, {9, 8}, {10, 7}, {9, 6}, {10, 5}, {9, 7}, {10, 8}, {9, 3}, {10, 4},
};
constexpr std::int32_t proStockExtraLinks[][2] = {{14, 11}, {14, 0}, {14, 5}, {14, 6}, {14, 3}, {14, 4}};

constexpr std::int32_t topFuelLinks[][2] = {
    {13, 7}, {13, 8}, {13, 3}, {13, 4}, {13, 11}, {13, 5}, {13, 6}, {1, 2}, {2, 4}, {4, 3}, {3, 1},
    {5, 6}, {6, 8}, {8, 7}, {7, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}, {1, 6}, {5, 2}, {3, 8},
    {4, 7}, {1, 7}, {5, 3}, {2, 8}, {6, 4}, {1, 8}, {2, 7}, {5, 4}, {6, 3}, {0, 1}, {0, 2},
    {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}, {0, 10}, {0, 11}, {0, 12}, {0, 13},
    {0, 14}, {0, 15}, {11, 5}, {11, 6}, {11, 7}, {11, 8}, {14, 11}, {15, 11}, {14, 1}, {14, 5}, {14, 3},
    {14, 7}, {15, 2}, {15, 6}, {15, 4}, {15, 8}, {15, 14}, {14, 10}, {15, 9}, {13, 9}, {13, 10}, {14, 13},
    {15, 13}, {9, 13}, {10, 13}, {9, 10}, {9, 8}, {10, 7}, {9, 6}, {10, 5}, {9, 7}, {10, 8}, {9, 3},
    {10, 4}, {12, 1}, {12, 2}, {12, 5}, {12, 6},
};

// Built by hand from several part offsets because one slot per point is not enough here. The front
// corners take x and y from the rear wheels and only z from the front one, which makes the box as
// wide in front as behind. The order gives points 0 to 15: body, four lower corners, four upper
// ones, two at the wing, the top, the nose, the engine and two at the sides.
void topFuelLayout(GenObject* crash, const CarData* car)
{
    const float size = bodySize(car);
    const Vector3 body = partOffset(car, carPartBody);
    const Vector3 front = partOffset(car, carPartFrontWheel);
    const Vector3 rear[2] = {partOffset(car, carPartRearWheel), partOffset(car, carPartRearWheel + 1)};
    const Vector3 wing = partOffset(car, 2);
    const Vector3 nose = partOffset(car, 1);
    const Vector3 engine = partOffset(car, carPartEngine);
    bodyAddPoint(crash, Vector3{body.x, body.y - 0.15f, body.z}, size, 1, 0.0f, 0.0f);
    for (const Vector3& r : rear)
        bodyAddPoint(crash, Vector3{r.x, r.y - 0.025f, front.z}, size, 0, 0.65f, 0.014f);
    for (const Vector3& r : rear)
        bodyAddPoint(crash, Vector3{r.x, r.y - 0.025f, r.z}, size, 0, 0.85f, 0.02f);
    for (const Vector3& r : rear)
        bodyAddPoint(crash, Vector3{r.x, r.y + 0.02f, front.z}, size, 0, 0.0f, 0.0f);
    for (const Vector3& r : rear)
        bodyAddPoint(crash, Vector3{r.x, r.y + 0.035f, r.z}, size, 0, 0.69f, 0.0f);
    // Points 9 and 10, the two that pointPart maps to part 2.
    bodyAddPoint(crash, Vector3{wing.x + 0.05f, wing.y + 0.01f, wing.z}, size, 2, 0.0f, 0.015f);
    bodyAddPoint(crash, Vector3{wing.x - 0.05f, wing.y + 0.01f, wing.z}, size, 2, 0.0f, 0.015f);
    bodyAddPoint(crash, Vector3{body.x, body.y + 0.17f, body.z}, size, 1, 0.0f, 0.0f);
    bodyAddPoint(crash, Vector3{nose.x, body.y, nose.z}, size, 0, 0.0f, 0.0f);
    bodyAddPoint(crash, Vector3{engine.x, engine.y + 0.06f, engine.z}, size, 0, 0.0f, 0.0f);
    bodyAddPoint(crash, Vector3{body.x - 0.17f, body.y, body.z}, size, 1, 0.0f, 0.0f);
    bodyAddPoint(crash, Vector3{body.x + 0.17f, body.y, body.z}, size, 1, 0.0f, 0.0f);
    bodyAddPoint(crash, Vector3{}, 0.0f, -1, 0.0f, 0.0f);
    addLinks(crash, topFuelLinks, static_cast<std::int32_t>(std::size(topFuelLinks)));
}

// The part each crash point stands for, by class; -1 the body itself.
std::int32_t pointPart(std::int32_t carClass, std::int32_t point)
{
    switch (point) {
    case 1:
    case 5:
        return carPartFrontWheel;
    case 2:
    case 6:
        return carPartFrontWheel + 1;
    case 3:
    case 7:
        return carPartRearWheel;
    case 4:
    case 8:
        return carPartRearWheel + 1;
    case 9:
    case 10:
        return 2;
    // Points 12 and 13 differ by layout: in the top fuel one they are the nose and the engine, in
    // the other two they come from slots 0 and 15.
    case 12:
        return carClass == classTopFuel ? 1 : -1;
    case 13:
        return carClass == classTopFuel ? -1 : 15;
    default:
        return -1;
    }
}

// The damage table's entry of a part slot.
std::int32_t damageOfPart(std::int32_t slot)
{
    switch (slot) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 10:
    case 11:
        return 7;
    case 12:
    case 13:
        return 8;
    case 14:
        return 9;
    case 15:
        return 10;
    default:
        return 5;
    }
}

// For the parts that stampCar names, the failure sound is one above the impact sound: a front
// wheel strikes with 222 and fails with 223.
std::int32_t failureSound(std::int32_t part)
{
    switch (part) {
    case 2:
        return 229;
    case 10:
    case 11:
        return 223;
    case 12:
    case 13:
        return 227;
    case 14:
        return 231;
    default:
        return 225;
    }
}

// Links a crash body back to its car and picks its impact sound by finding the part among the
// car's slots. The search does not stop at a match, so an object held in two slots takes the sound
// of the later one.
void stampCar(GenObject* crash, CarData* car, GenObject* part)
{
    if (CrashBlock* block = crashBlockOf(crash)) {
        block->car = car;
        for (std::int32_t slot = 0; slot < carPartCount; ++slot) {
            if (car->parts[slot] != part)
                continue;
            switch (slot) {
            case 1:
                block->impactSound = 224;
                break;
            case 2:
                block->impactSound = 228;
                break;
            case 10:
            case 11:
                block->impactSound = 222;
                break;
            case 12:
            case 13:
                block->impactSound = 226;
                break;
            case 14:
                block->impactSound = 230;
                break;
            default:
                block->impactSound = 234;
                break;
            }
        }
    }
}

// The player camera that shows the car.
std::int32_t viewSlot(const CarData* car)
{
    // The clamp keeps the result a valid index into cameraSlots whatever viewSide holds.
    return std::clamp(car->viewSide, 0, cameraSlotCount - 1);
}

}  // namespace

// Used for both the main body and the loose shell of a funny car, which therefore share one set of
// point numbers. It does nothing until car->crashObject is set, so the main crash object has to
// exist before the shell is laid out.
void carBuildCrashJoints(GenObject* crashObject, CarData* car)
{
    if (!car || !car->crashObject)
        return;
    CrashBlock* block = crashBlockOf(crashObject);
    if (!block)
        return;
    block->colliding = 0;
    addLayout(crashObject, car, funnyCarPoints, static_cast<std::int32_t>(std::size(funnyCarPoints)));
    addLinks(crashObject, doorCarLinks, static_cast<std::int32_t>(std::size(doorCarLinks)));
}

void carCrashBodyParts(GenObject* crashObject, CarData* car)
{
    if (!car || !car->crashObject || !crashBlockOf(crashObject))
        return;
    addLayout(crashObject, car, proStockPoints, static_cast<std::int32_t>(std::size(proStockPoints)));
    addLinks(crashObject, doorCarLinks, static_cast<std::int32_t>(std::size(doorCarLinks)));
    addLinks(crashObject, proStockExtraLinks, static_cast<std::int32_t>(std::size(proStockExtraLinks)));
}

// Does its work once per car: an existing crash object or a missing body model ends it at once.
// The main object comes first, then a body for each fitted part, then the points and links of the
// class. The bodies only exist after this; crashStart sets them moving.
void carBreakApart(std::int32_t lane)
{
    CarData* car = carOfLane(lane);
    if (!car || car->crashObject)
        return;
    GenObject* body = car->parts[carPartBody];
    if (!body)
        return;
    const float stiffness = car->carClass == classTopFuel ? 0.48f : 0.6f;
    const float damping = 0.03f;
    car->crashObject = crashObjectCreate(body, 0, stiffness, damping, 0.0f, 1u);
    if (!car->crashObject)
        return;
    // The crash object keeps the address of the car's own field, so the CarData must not move
    // while that object lives.
    car->crashObject->ownerSlot = &car->crashObject;
    stampCar(car->crashObject, car, body);

    struct PartBody {
        std::int32_t slot;
        std::uint32_t mask;
    };
    static constexpr PartBody partBodies[] = {{14, 1}, {1, 1},  {2, 1},  {10, 0}, {11, 0}, {12, 0}, {13, 0},
                                              {15, 1}, {7, 1},  {8, 1},  {4, 1},  {5, 1},  {3, 1}};
    for (const PartBody& p : partBodies) {
        GenObject* part = car->parts[p.slot];
        if (!part)
            continue;
        if (GenObject* crash = objectBuildPointBody(part, 0.0f, stiffness, damping, 0.0f, static_cast<float>(p.mask)))
            stampCar(crash, car, part);
    }

    switch (car->carClass) {
    case classFunnyCar:
        if (GenObject* shell = car->parts[carPartFunnyShell]) {
            if (GenObject* crash = crashObjectCreate(shell, 0, stiffness, damping, 0.993f, 1u)) {
                stampCar(crash, car, shell);
                carBuildCrashJoints(crash, car);
                CrashBlock* block = crashBlockOf(crash);
                // The layout is made from offsets in the car's frame, so the shell's own offset is
                // taken off its pivot to make the two agree.
                block->pivot = vectorSub(block->pivot, car->partOffsets[carPartFunnyShell]);
                bodyReleasePoint(block, 13);
            }
        }
        carBuildCrashJoints(car->crashObject, car);
        break;
    case classProStock:
        carCrashBodyParts(car->crashObject, car);
        break;
    default:
        topFuelLayout(car->crashObject, car);
        break;
    }
}

// Safe to call for a car whose crash bodies were not built in advance, as they are made here. The
// build finds its car by lane, so this car must be the one carOfLane returns for it. crashed is
// set even when no crash object could be made, so the tests on that flag hold either way.
void carCrashStart(CarData* car, const Vector3& velocity, const Vector3& spin)
{
    if (!car)
        return;
    if (!car->crashObject)
        carBreakApart(car->lane & 1);
    // The car's main crash body is shown only if the camera on this car is in mode 23 when the
    // crash starts.
    if (CrashBlock* block = crashBlockOf(car->crashObject))
        block->visible = cameraSlots[viewSlot(car)].mode == 23;
    crashStart(car->crashObject, car->parts[carPartBody], &velocity, &spin);
    car->crashed = 1;
}

bool carCrashActive(const CarData* car)
{
    const CrashBlock* block = car ? crashBlockOf(car->crashObject) : nullptr;
    return block && block->active;
}

// The turn comes from the crash body's smoothed matrix and the position from the body model, so
// the two are joined before the car takes them. The displacement is divided by the frame step to
// give a velocity: 0.2 over a step of 2 is 0.1. A crash body at rest gives zero. The caller must
// pass a car.
void carFollowCrashBody(CarData* car)
{
    const CrashBlock* block = crashBlockOf(car->crashObject);
    GenObject* body = car->parts[carPartBody];
    if (!block || !body)
        return;
    Matrix pose = block->smoothed;
    pose.position = body->position;
    car->body = pose;
    const float step = carFrameStep > 0.0f ? carFrameStep : 1.0f;
    car->velocity = block->active ? vectorScaled(block->displacement, 1.0f / step) : Vector3{};
}

// Works in two stages and may be called again. The first call blows the engine, with debris and
// the repair charge; that call or a later one may then roll engineFailing, which stays set. Null
// and remote cars are left alone.
void carBlowEngine(CarData* car)
{
    if (!car || carIsRemote(car))
        return;
    // The sideways kick grows with speed: at 200 mph a draw of 0.75 adds 0.25 * 200 * 0.011 =
    // 0.55.
    car->sway += (draw() - 0.5f) * car->speedMph * 0.011f;
    GenObject* source = car->parts[carPartEngine] ? car->parts[carPartEngine] : car->parts[carPartEngineArea];
    if (!car->engineFailing) {
        if (car->racePhase < phaseLaunched)
            carEndRun(car, false);
        // Guards the debris, the fuel cut and the charge, so a second call before the engine fails
        // for good does not bill the car twice.
        if (!car->engineBlown) {
            car->engineBlown = (randomPoolInt() & 1) ? 2 : 1;
            car->fuelFlow = 0.0f;
            const float u = draw();
            car->rumblePulse = 0.6f + u * 0.4f;
            carThrowDebris(car, source, 0.02f, 3.0f);
            // A blown engine is rebuilt at the team's cost: the repairs page
            // charges it on its "Engine" row. Its size goes with the
            // blow-up's own draw, so the race's later draws stay as they were.
            carAddPartDamageDrawn(car, carDamageEngine, u);
        }
    }
    // One chance in four for pro stock and one in two for the other classes. Once the engine has
    // failed the roll no longer matters, and each call picks a new smoke strength from 6 to 21.
    const bool roll = car->carClass == classProStock ? (randomPoolInt() & 3) == 0 : (randomPoolInt() & 1) != 0;
    if (roll || car->engineFailing) {
        car->engineFailing = 1;
        car->smokeStrength = 6.0f + static_cast<float>(randomPoolInt() & 15);
        // No steering assist jerks the wheel once the engine is wrecked.
        carLanes[car->lane & 1].wheelFlag = 0;
    } else {
        car->smokeStrength = 0.0f;
    }
    // The cue for a run already over hangs on the sound not playing, so repeated calls during one
    // bang do not repeat it.
    if (!soundIsPlaying(blowUpSound)) {
        GenObject* at = source ? source : car->parts[carPartBody];
        if (at)
            soundRequestObject(at, nullptr, nullptr, blowUpSound, 150.0f, soundEffectsVolumeOption);
        if (car->racePhase == phaseRunOver || car->racePhase == phaseRunFailed)
            raceAnnounce(car, AnnouncerCue::engineBlownOut);
    }
    if (!car->crashed && car->engineFailing)
        raceAnnounce(car, draw() > 0.8f ? AnnouncerCue::engineWreckedCost : AnnouncerCue::engineWreckedParts);
}

// Happens once per car, and not for top fuel. Classes other than funny car only throw debris; a
// funny car's shell also buckles and flies off, provided carBreakApart has built its crash body
// and that body is not already moving. bodyGone is set in any case.
void carBlowOffBody(CarData* car)
{
    if (!car || car->bodyGone || car->carClass == classTopFuel)
        return;
    car->bodyGone = 1;
    CameraSlot& camera = cameraSlots[viewSlot(car)];
    // Moves the view from mode 23 to mode 22 when the body goes; other modes are kept.
    if (camera.mode == 23)
        camera.mode = 22;
    GenObject* shell = car->parts[car->carClass == classFunnyCar ? carPartFunnyShell : carPartBody];
    carThrowDebris(car, shell ? shell : car->parts[carPartBody], 0.015f, 1.0f);
    if (car->carClass != classFunnyCar)
        return;
    GenObject* crash = objectCrashObject(shell);
    CrashBlock* block = crashBlockOf(crash);
    if (!block || block->active)
        return;
    // The shell buckles: its deformed lengths become its rest lengths.
    for (std::int32_t i = 0; i < block->pointCount; ++i) {
        Vector3& p = block->points[i].local;
        // The numbers are rows of funnyCarPoints. Point 12 rises by 0.1 and point 1 sinks by 0.02,
        // so a pair that was level and 0.5 apart ends up the root of 0.25 + 0.0144, about 0.514,
        // apart.
        if (i == 12)
            p.y += 0.1f;
        else if (i == 9 || i == 10)
            p.y += 0.035f;
        else if (i == 1 || i == 2 || i == 5 || i == 6)
            p.y -= 0.02f;
        else
            p.x += randomPoolSigned(crashTag) * 0.05f;
    }
    // Has to run after all points have moved. With the old rest lengths the springs would pull the
    // shell back into its former shape.
    for (std::int32_t s = 0; s < block->springCount; ++s) {
        CrashSpring& spring = block->springs[s];
        const Vector3 d = vectorSub(block->points[spring.b].local, block->points[spring.a].local);
        spring.rest = std::sqrt(vectorDot(d, d));
    }
    car->detached[carPartFunnyShell] = 1;
    const Vector3 drift{car->velocity.x + randomPoolSigned(crashTag) * 0.004f, car->velocity.y + 0.004f,
                        car->velocity.z + randomPoolSigned(crashTag) * 0.004f};
    const Vector3 spin{(draw() - 0.5f) * 4.0f, (draw() - 0.5f) * 4.0f, (draw() - 0.5f) * 4.0f};
    crashStart(crash, shell, &drift, &spin);
}

// Marks a part as failed and, if it has a crash body, sends it off. The rumble and the steering
// pull come before the test for an earlier failure, so a repeated call still shakes the car but
// makes no new sound or debris. Part numbers outside 0 to 15 are ignored.
void carPartFailure(std::int32_t part, CarData* car)
{
    if (!car || part < 0 || part >= 16)
        return;
    car->rumblePulse = 0.8f + draw() * 0.2f;
    // With the wheel flag set, half the calls jerk fully to one side. In the rest, and without the
    // flag, the pull follows the speed: 150 mph gives 0.4.
    if (carLanes[car->lane & 1].wheelFlag && (randomPoolInt() & 1))
        car->steeringPull = (randomPoolInt() & 1) ? 1.0f : -1.0f;
    else
        car->steeringPull = car->speedMph * 0.0026666666f;
    if (car->partFailed[part])
        return;
    car->partFailed[part] = 1;
    GenObject* object = car->parts[part];
    if (car->parts[carPartEngine] && object) {
        const std::int32_t sound = failureSound(part);
        if (!soundIsPlaying(sound))
            soundRequestObject(object, nullptr, nullptr, sound, 1000.0f, 0.99f - (1.0f - soundEffectsVolumeOption));
    }
    // The body is only marked as failed; it moves through carCrashStart and does not come off as a
    // part.
    if (!object || part == carPartBody)
        return;
    // The part leaves with 0.66 of the car's velocity and so falls behind, while the debris below
    // starts from the full velocity.
    const Vector3 velocity = vectorScaled(car->velocity, 2.0f * 0.33f);
    if (GenObject* crash = objectCrashObject(object)) {
        const Vector3 spin{randomPoolSigned(crashTag) * 5.0f, randomPoolSigned(crashTag) * 5.0f,
                           randomPoolSigned(crashTag) * 5.0f};
        crashStart(crash, object, &velocity, &spin);
        car->detached[part] = 1;
    }
    debrisCreate(object->position, car->velocity, 4, 0.015f, 2.0f, car);
}

// Scatters up to count pieces around a point. The position and velocity offsets use the absolute
// value for y, so pieces start level or higher and go up relative to the given motion.
void debrisCreate(const Vector3& position, const Vector3& velocity, std::int32_t count, float spread, float speed,
                  CarData* car)
{
    if (!(effectsDensity > 0.0f) || count <= 0)
        return;
    // One draw decides for the whole burst, sound included. The density acts as a percentage: at
    // 40 the draw has to be below 0.4.
    if (!(draw() < effectsDensity * 0.01f))
        return;
    const float volume = 0.99f - (1.0f - soundEffectsVolumeOption);
    // The sound goes by the number asked for, before the cuts below: carPartFailure's 4 gives the
    // larger one, carThrowDebris's 3 the smaller.
    if (count > 3)
        soundPlay(&position, manyDebrisSound, 100.0f, volume);
    else
        soundPlay(&position, fewDebrisSound, 1000.0f, volume);
    if (twoPlayerFlag)
        --count;
    // Keeps the pieces in the debris list within the limit. When the list is full the count is
    // zero or less and the loop makes nothing, though the sound has already been started.
    count = std::min(count, debrisLimit - objectStateCounts[debrisStateList]);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t model = static_cast<std::int32_t>(randomPoolInt() % 7u);
        char name[16];
        std::snprintf(name, sizeof name, "debris%d", model + 1);
        const std::int32_t definition = objDefFindByName(name);
        const Vector3 at{position.x + randomPoolSigned(crashTag) * spread,
                         position.y + std::fabs(randomPoolSigned(crashTag)) * spread,
                         position.z + randomPoolSigned(crashTag) * spread};
        GenObject* piece = objectCreateNamed(&at, definition, definition >= 0 ? objKindBasic : objKindCode, debrisCode,
                                             "debrisCode");
        if (!piece)
            return;
        // Puts the piece in the list whose count the limit above reads, so later bursts take it
        // into account.
        objectSetStateList(piece, debrisStateList);
        objectSetRenderList(piece, objectRenderWorld);
        if (definition < 0 || piece->box.max.x <= piece->box.min.x) {
            // A piece without its model is a small box.
            piece->box.max = Vector3{debrisBoxHalf, debrisBoxHalf, debrisBoxHalf};
            piece->box.min = Vector3{-debrisBoxHalf, -debrisBoxHalf, -debrisBoxHalf};
            // The factor is the root of 3, which makes this the half diagonal of the cube: about
            // 0.0173 for a half side of 0.01.
            piece->radius = piece->footprint = debrisBoxHalf * 1.7320508f;
        }
        GenObject* crash = objectBuildPointBody(piece, 0.0f, 0.0f, 0.0f, 0.0f, model == 0 ? 1.0f : 0.0f);
        if (!crash)
            continue;
        crashBlockOf(crash)->car = car;
        // A speed of 3 scales the random push by 0.003 and the random spin by 3 * 5 = 15.
        const float s = speed * debrisSpeedScale;
        const Vector3 v{velocity.x + randomPoolSigned(crashTag) * s, velocity.y + std::fabs(randomPoolSigned(crashTag)) * s,
                        velocity.z + randomPoolSigned(crashTag) * s};
        const Vector3 spin{randomPoolSigned(crashTag) * speed * debrisSpinScale,
                           randomPoolSigned(crashTag) * speed * debrisSpinScale,
                           randomPoolSigned(crashTag) * speed * debrisSpinScale};
        crashStart(crash, piece, &v, &spin);
    }
}

void carThrowDebris(CarData* car, GenObject* source, float spread, float speed)
{
    if (!car)
        return;
    const Vector3 at = source ? source->position : car->body.position;
    debrisCreate(at, car->velocity, 3, spread, speed, car);
}

// Goes through the impacts of the main crash body while it is active. Two points can stand for one
// wheel, such as 1 and 5; the first hard impact fails the part and the second then finds it
// failed, so it is charged once.
void carCrashDamageMapping(CarData* car)
{
    const CrashBlock* block = crashBlockOf(car->crashObject);
    if (!block || !block->active)
        return;
    for (std::int32_t i = 0; i < block->pointCount; ++i) {
        const float impact = block->impacts[i];
        if (impact > hardContact) {
            const std::int32_t part = pointPart(car->carClass, i);
            if (part >= 0 && car->parts[part] && !car->partFailed[part]) {
                carPartFailure(part, car);
                carAddPartDamage(car, damageOfPart(part));
            } else if (part < 0) {
                carAddPartDamageSmall(car, 5);
            }
        } else if (impact > scrapeContact && (randomPoolInt() & 7) == 0) {
            carAddPartDamageSmall(car, 0);
        }
    }
}
