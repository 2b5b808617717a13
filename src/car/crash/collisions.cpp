/*
 * Resolves a car's contacts with the level and with the car in the other lane. carCollideWalls
 * takes the run-off, the floor and the walls in that order and bounces the car itself; a hit hard
 * enough to crash is only noted there, and wallCrash runs once the front, side and rear tests are
 * done. carCollideCars drops distant pairs by their collision radii, pushes overlapping boxes
 * apart, then settles the phases and may crash both. carSetCollisionBox must have filled the box
 * fields beforehand. Crashes go through carCrashStart, after which the wall tests skip the car.
 */
#include "car/crash/collisions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/state/camera_words.h"
#include "objects/script/camera_objects.h"
#include "kit/common/event_log.h"
#include "kit/loop/frame_words.h"
#include "kit/state/level_words.h"
#include "kit/common/random_pool.h"
#include "kit/draw2d/screens.h"
#include "car/car_data.h"
#include "car/car_math.h"
#include "car/car_world.h"
#include "car/crash/crash.h"
#include "car/pointbody/crash_body.h"
#include "car/damage/damage.h"
#include "car/setup/force_table.h"
#include "car/race.h"
#include "engine/core/vector_ops.h"
#include "objects/fx/fx.h"
#include "sound/sound.h"

namespace {

const char* const wallTag = "walls";
constexpr std::int32_t crashSound = 211;
constexpr std::int32_t carTouchSound = 228;
constexpr std::int32_t runOffSound = 237;
constexpr std::int32_t scrapeLoopSound = 212;
constexpr std::int32_t scrapeFadeStep = 17;
constexpr float probeHeight = 0.04f;
// Any value over the 0.025 tested near the end of carCollideWalls would do: it marks that a crash
// is due. The strength of the crash travels in m.
constexpr float crashThreshold = 0.03f;
constexpr float sideWallNudge = 0.001f;
constexpr float sideWallsBefore = 2.4384f;
constexpr std::int32_t carContactFrames = 10;
// Three steps of the closing speed worked out in carCollideCars: above 0.004 the touch is heard,
// above 0.015 both cars rumble, above 0.04 both crash.
constexpr float touchSpeed = 0.004f;
constexpr float bumpSpeed = 0.015f;
constexpr float carCrashSpeed = 0.04f;
constexpr float pushLimit = 0.033f;
constexpr float cornerSlack = 0.001f;

float wallFloat()
{
    return randomPoolFloat(wallTag);
}

float wallSigned()
{
    return randomPoolSigned(wallTag);
}

float randomSide()
{
    return (randomPoolInt() & 1) ? 1.0f : -1.0f;
}

// Gives 0 for 0, so a car with no sideways speed gets no spin about its z axis from the crashes
// that multiply by it.
float sign(float x)
{
    return static_cast<float>((x > 0.0f) - (x < 0.0f));
}

// Levels 25 and 26 have no run-off; there carCollideWalls only marks the car as stopped.
bool runOffLevel()
{
    return levelNumber != 25 && levelNumber != 26;
}

CarForceFeedback& feedback(const CarData* car)
{
    return carForceFeedback[car->pullSide & 1];
}

void jolt(CarData* car, float strength, float direction)
{
    feedback(car).joltStrength = strength;
    feedback(car).joltDirection = direction;
}

// A wall hit short of the line ends the run.
void wallEndRun(CarData* car)
{
    if (car->slip.distance < trackFinish && car->racePhase != phaseRunFailed)
        carEndRun(car, true);
    // The draw stands before the ready flag, so each wall hit takes one number from the pool
    // whether or not the clip can still play. The flag is cleared on use, so until it is set again
    // further hits only set the timer.
    if (wallFloat() > 0.5f && actionListWallHitReady) {
        actionListWallHitReady = 0;
        actionListPlay("wallhit");
    } else {
        actionListTimer = 1000;
    }
}

void engineOffBeforeStart(CarData* car)
{
    if (!treeGreen && !treeRunning)
        car->engineOff = 1;
}

// The crash camera on the player's view of the car, unless it looks from the
// cockpit or from the crash object.
void crashCamera(const CarData* car, bool anyCar)
{
    if (replayPlaying)
        return;
    if (!anyCar && car->computerDriven)
        return;
    // With one player the view is slot 0 whatever lane the car is in; with two, each lane has its
    // own.
    const std::int32_t slot = twoPlayerFlag ? (car->lane & 1) : 0;
    CameraSlot& camera = cameraSlots[slot];
    if (camera.mode == 23 || camera.mode == 15 || camera.mode == cameraModeCrowd)
        return;
    EventLine("crashCamera").add("lane", car->lane).add("slot", slot).add("from", camera.mode);
    camera.mode = cameraModeCrowd;
}

Vector3 part(const CarData* car, std::int32_t slot)
{
    return carPartPosition(car, slot);
}

// Takes its points by value because the line query moves the end to the hit point; callers go on
// using their own points afterwards.
bool probe(Vector3 from, Vector3 to)
{
    return carLineHitsWorld(&from, &to);
}

void moveBody(CarData* car, const Vector3& by)
{
    car->body.position = vectorAdd(car->body.position, by);
}

// Three bands by speed: over 115 mph the car crashes, over 40 it may lose parts, and otherwise it
// only slows. A car that has already crashed falls to the last band, since carCollideWalls calls
// this before its own crashed test. The slowing is per call and not scaled by the frame step: ten
// calls in the middle band leave 0.93 to the tenth, about 48 percent of the speed.
void runOff(CarData* car)
{
    if (std::fabs(car->speedMph) > 115.0f && !car->crashed) {
        const Vector3 spin{wallSigned() * 0.5f, wallSigned() * 1.5f + car->yawRate,
                           sign(car->velocity.x) * wallFloat() * 3.0f};
        car->gear = 0;
        car->velocity = vectorScaled(car->velocity, 0.7f);
        carCrashStart(car, car->velocity, spin);
        carAddPartDamageSmall(car, 5);
        jolt(car, 0.5f, randomSide());
        // The crash body has already been given 0.7 of the speed; the car's own velocity drops
        // further, to 0.7 * 0.75 = 0.525 of what it was.
        car->velocity = vectorScaled(car->velocity, 0.75f);
    } else if (std::fabs(car->speedMph) > 40.0f && !car->crashed) {
        if (car->carClass == classTopFuel && (randomPoolInt() & 31) == 0) {
            carPartFailure(1, car);
            carAddPartDamage(car, 1);
            feedback(car).joltDirection = randomSide();
        }
        for (std::int32_t wheel = carPartFrontWheel; wheel <= carPartFrontWheel + 1; ++wheel) {
            if ((randomPoolInt() & 31) == 0) {
                carPartFailure(wheel, car);
                carAddPartDamage(car, 7);
                car->stuckSteer = 0.0f;
                feedback(car).joltDirection = randomSide();
            }
        }
        car->velocity = vectorScaled(car->velocity, 0.93f);
        car->gear = 0;
    } else {
        car->velocity = vectorScaled(car->velocity, 0.91f);
        car->gear = 0;
    }
    carGearFactor(car);
    carRunOffDust(car);
}

void hardFrontHit(CarData* car)
{
    car->rumblePulse = 1.0f;
    // Picks at least one front wheel, as 0 is turned into 2. Of the four draws, 1 takes part 10, 0
    // and 2 take part 11, and 3 takes both.
    std::int32_t r = static_cast<std::int32_t>(randomPoolInt() & 3);
    if (r == 0)
        r = 2;
    CrashBlock* block = crashBlockOf(car->crashObject);
    if ((r & 1) && !car->partFailed[10]) {
        carPartFailure(10, car);
        carPartWear(block, 1, 0.01f);
        carAddPartDamage(car, 7);
    }
    if ((r & 2) && !car->partFailed[11]) {
        carPartFailure(11, car);
        carPartWear(block, 2, 0.01f);
        carAddPartDamage(car, 7);
    }
    carAddPartDamage(car, 5);
    // This must stay ahead of the next block, which marks part 7 as failed: after it, a car that
    // has part 7 could no longer pass this test.
    if (car->parts[1] && !car->partFailed[7]) {
        if (car->carClass == classTopFuel) {
            carPartFailure(1, car);
            carAddPartDamage(car, 1);
        } else {
            carAddPartDamage(car, 5);
        }
    }
    if (car->parts[7] && !car->partFailed[7] && !car->partFailed[8]) {
        carPartFailure(7, car);
        carPartFailure(8, car);
        carAddPartDamage(car, 5);
        carAddPartDamage(car, 5);
        car->partFailed[7] = car->partFailed[8] = 1;
    }
}

// The factor m scales the random spin only: 1 for most crashes, 2 for a hard front hit, where the
// yaw factor grows from 1.5 to 3.0. The velocity is read after the caller's bounce, so a light hit
// starts its crash from the rebound and a hard front one from the incoming speed.
void wallCrash(CarData* car, float m)
{
    const Vector3 spin{wallSigned() * m * 0.15f, wallSigned() * m * 1.5f + car->yawRate,
                       sign(car->velocity.x) * wallFloat() * m * 1.2f};
    const Vector3 velocity{car->velocity.x * 0.5f, car->velocity.y, car->velocity.z};
    car->rumblePulse = 0.6f + 0.4f * wallFloat();
    carCrashStart(car, velocity, spin);
    carAddPartDamage(car, 5);
    feedback(car).joltDirection = randomSide();
    if (!soundIsPlaying(crashSound) && car->parts[carPartBody])
        soundRequestObjectPitch(car->parts[carPartBody], nullptr, nullptr, crashSound, 150.0f,
                                soundEffectsVolumeOption, static_cast<std::int32_t>(car->revs - 5000.0f));
    // Leaves a crash clip that is already current alone instead of starting it again. The choice
    // between the two comes from the frame counter, so it costs no random draw.
    if (std::strcmp(actionListCurrent, "crash1") != 0 && std::strcmp(actionListCurrent, "crash2") != 0)
        actionListPlay((frameCounter & 2) ? "crash2" : "crash1");
    // Draws of 5, 6 and 7 out of 0 to 7 blow the body off, three in eight. It has to follow
    // carCrashStart, which builds the shell's crash body that carBlowOffBody sets flying.
    if (car->carClass == classFunnyCar && (randomPoolInt() & 7) > 4)
        carBlowOffBody(car);
    if ((randomPoolInt() & 3) == 0)
        carBlowEngine(car);
    crashCamera(car, false);
}

// Puts a world point into the other car's box axes, measured from the box centre, and leaves it in
// local for the caller's push. Height is dropped here, so the caller has to compare the wheel
// heights itself.
bool cornerInside(const CarData* car, const CarData* other, const Vector3& world, Vector3* local)
{
    const Matrix& m = other->body;
    const Vector3 centre = vectorAdd(m.position, vectorScaled(m.at, other->boxCentreZ));
    const Vector3 d = vectorSub(world, centre);
    *local = Vector3{vectorDot(d, m.right), 0.0f, vectorDot(d, m.at)};
    (void)car;
    // Two cars side by side put their corners on each other's ends: those
    // count, or a car could slide through the other.
    return std::fabs(local->x) <= other->halfWidth && std::fabs(local->z) <= other->halfLength + cornerSlack;
}

Vector3 boxCentre(const CarData* car)
{
    return vectorAdd(car->body.position, vectorScaled(car->body.at, car->boxCentreZ));
}

// A touch ends a run at its own tick, also one that was over before it (a
// car stopped or past the line now put out); a car already in the phase
// keeps the tick it reached it at.
void setPhase(CarData* car, std::int32_t phase, std::int32_t tick)
{
    if (car->racePhase == phase)
        return;
    car->racePhase = phase;
    // Tick 0 is stored as 1, so finishTick is not left at zero by a change of phase made here.
    car->finishTick = tick != 0 ? tick : 1;
}

// Here d is the unit direction from car to other and P lies along it, half the overlap of the two
// collision circles long. Both cars are thrown and both lose their engine, whichever of them ran
// into the other.
void carsCrash(CarData* car, CarData* other, const Vector3& d, Vector3 P)
{
    car->rumblePulse = 0.7f + 0.3f * wallFloat();
    other->rumblePulse = 0.7f + 0.3f * wallFloat();
    feedback(car).joltStrength = wallFloat();
    feedback(other).joltStrength = wallFloat();
    feedback(car).joltDirection = randomSide();
    feedback(other).joltDirection = randomSide();
    if (!soundIsPlaying(crashSound) && car->parts[carPartBody])
        soundRequestObjectPitch(car->parts[carPartBody], nullptr, nullptr, crashSound, 150.0f,
                                soundEffectsVolumeOption, static_cast<std::int32_t>(car->revs - 5000.0f));
    // Contact mostly along z turns the cars more about x, contact from the side more about z.
    // Along, the factors are 6 * 0.45 = 2.7 for x and 2.5 * 0.8 = 2.0 for z; from the side they
    // are 1.125 and 4.8.
    const bool along = std::fabs(d.x) <= std::fabs(d.z);
    const float p = along ? 2.5f : 6.0f;
    const float q = along ? 6.0f : 2.5f;
    const Vector3 spin{wallSigned() * q * 0.45f, 2.0f * wallSigned() + car->yawRate, wallFloat() * p * 0.8f};
    const Vector3 otherSpin{wallSigned() * q * 0.45f, -spin.y, wallFloat() * p * 0.8f};
    if (0.15f * carLength(P) > pushLimit)
        P = vectorScaled(P, pushLimit / carLength(P));
    // Each car leaves with half of the mean velocity plus 0.35 of its own, so the speeds move
    // towards each other. Leaving P aside, a car at 1.0 meeting one at rest has a mean of 0.5 and
    // goes on at 0.5 * (0.5 + 0.7) = 0.6, while the other leaves at 0.25.
    const Vector3 M = vectorScaled(vectorAdd(car->velocity, other->velocity), 0.5f);
    const Vector3 own =
        vectorScaled(vectorAdd(M, vectorScaled(vectorAdd(vectorScaled(P, 0.2f), car->velocity), 0.7f)), 0.5f);
    const Vector3 theirs =
        vectorScaled(vectorAdd(M, vectorScaled(vectorAdd(vectorScaled(P, -0.2f), other->velocity), 0.7f)), 0.5f);
    carCrashStart(car, own, spin);
    carCrashStart(other, theirs, otherSpin);
    for (CarData* c : {car, other}) {
        c->engineOff = 1;
        c->stuckSteer = 0.0f;
        c->crashed = 1;
        // Passing true switches off crashCamera's own test for computer cars, because this
        // condition has already chosen: their crashes are shown in demos and in races without a
        // player.
        if (demoRaceActive || raceIsComputerOnly() || !c->computerDriven)
            crashCamera(c, true);
    }
}

}  // namespace

// The box runs from the front edge of the front tyres to the back edge of the rear ones, so its
// centre is usually off the body's origin. With axles at 2.0 and -1.0 and radii of 0.3 and 0.4,
// the ends are 2.3 and -1.4, the half length 1.85 and the centre 0.45.
void carSetCollisionBox(CarData* car)
{
    const CarChassisRow& row = carChassis(car->carClass);
    const float front = row.frontAxleZ + row.frontWheelRadius;
    const float rear = row.rearAxleZ - row.rearWheelRadius;
    // The rear tyres are the widest part; a slick is about 0.6 of its radius wide.
    car->halfWidth = row.rearHalfTrack + row.rearWheelRadius * 0.3f;
    car->halfLength = (front - rear) * 0.5f;
    car->boxCentreZ = (front + rear) * 0.5f;
    // Half the diagonal of the box: two cars whose centres are at least the sum of these apart
    // cannot have overlapping boxes, which lets carCollideCars leave early.
    car->collisionRadius = std::sqrt(car->halfWidth * car->halfWidth + car->halfLength * car->halfLength);
}

// The run-off comes before the crashed test, so a crashed car is still slowed there, but its walls
// and floor are left to the crash body. Null and remote cars are not touched.
std::int32_t carCollideWalls(CarData* car)
{
    if (!car || carIsRemote(car))
        return 0;
    std::int32_t result = 0;
    if (runOffLevel()) {
        if (car->slip.distance > trackRunOffStart)
            runOff(car);
    } else if (car->slip.distance > trackRunOffStart) {
        car->stopped = 1;
    }
    if (car->crashed)
        return 0;
    if (car->body.position.y < trackLowestBody) {
        car->velocity = Vector3{0.0f, 0.0f, 0.0f};
        car->body.position.y = trackLowestBody;
        result = 1;
    }

    // How far the probes reach out: k ahead of the front wheels and back behind the rear ones. A
    // top fuel car has no rear reach, so its rear line runs through the wheel positions
    // themselves.
    float k = 0.04f;
    float back = 0.125f;
    switch (car->carClass) {
    case classTopFuel:
        k = car->bodyKind < 2 ? 0.08f : 0.12f;
        back = 0.0f;
        break;
    case classFunnyCar:
        k = 0.05f;
        break;
    default:
        break;
    }
    const Vector3 A = carUnitOr(car->body.at, Vector3{0.0f, 0.0f, 1.0f});
    float crash = 0.0f;
    float m = 1.0f;
    bool frontOrRearHit = false;
    const float mph = car->speedMph;

    // Ahead of the front wheels.
    if (mph > 0.0f) {
        const Vector3 ahead{A.x * k, 0.0f, A.z * k};
        const float height = A.y * k + probeHeight;
        Vector3 left = vectorAdd(part(car, carPartFrontWheel), ahead);
        Vector3 right = vectorAdd(part(car, carPartFrontWheel + 1), ahead);
        left.y = right.y = height;
        // The line between the front wheels is tried from both ends, so a wall that answers to
        // only one direction still counts.
        bool hit = probe(left, right) || probe(right, left);
        if (!hit && mph > 0.01f) {
            Vector3 mid = vectorScaled(vectorAdd(left, right), 0.5f);
            mid.y = probeHeight;
            // A fast car can carry the cross line over a thin wall between two calls. This second
            // line runs from the middle of the front back by one velocity, over the ground just
            // covered.
            const Vector3 before{mid.x - car->velocity.x, mid.y, mid.z - car->velocity.z};
            hit = probe(mid, before);
        }
        if (hit) {
            // The speed and the move back both need the incoming velocity, so they come before the
            // bounce overwrites it. A light hit at speed 0.4 leaves the car rolling back at 0.06.
            const float s = carLength(car->velocity);
            result = 1;
            frontOrRearHit = true;
            wallEndRun(car);
            engineOffBeforeStart(car);
            if (car->carClass != classProStock && car->parts[1] && !car->partFailed[7] && wallFloat() > 0.5f &&
                mph > 10.0f) {
                carAddPartDamageSmall(car, 7);
                car->frontPartTilt = wallSigned() * 5.0f;
            }
            moveBody(car, vectorScaled(car->velocity, -2.0f));
            // Light or hard decides bounce and damage; the crash has its own limit at 35 mph. A
            // hit at 30 only bounces, one at 50 bounces and crashes with m at 1, and one at 95
            // damages the front and crashes with m at 2.
            const bool light = std::fabs(mph) < 60.0f || (std::fabs(mph) < 90.0f && part(car, carPartFrontWheel).y < 0.0f);
            if (light) {
                car->velocity = vectorScaled(A, s * -0.15f);
                if (mph > 10.0f)
                    car->rumblePulse = 0.6f;
            } else {
                m = 2.0f;
                hardFrontHit(car);
            }
            if (mph <= 35.0f) {
                jolt(car, 0.95f, (randomPoolInt() & 1) ? 0.2f : -1.0f);
            } else {
                crash = crashThreshold;
                jolt(car, 0.95f, (randomPoolInt() & 1) ? 0.9f : -1.0f);
            }
        }
    }

    // Along the sides, near the start and past the finish.
    if (car->slip.distance < sideWallsBefore || car->slip.distance > trackFinish) {
        // All four wheels are set to one height, so the side lines run level however the car is
        // pitched or rolled.
        const auto at = [car](std::int32_t slot) {
            Vector3 p = part(car, slot);
            p.y = probeHeight;
            return p;
        };
        const Vector3 side = carUnitOr(car->body.right, Vector3{1.0f, 0.0f, 0.0f});
        if (probe(at(10), at(12)) || probe(at(13), at(12))) {
            wallEndRun(car);
            engineOffBeforeStart(car);
            moveBody(car, vectorScaled(side, sideWallNudge));
            result = 1;
        }
        if (probe(at(11), at(13)) || probe(at(13), at(12))) {
            wallEndRun(car);
            engineOffBeforeStart(car);
            moveBody(car, vectorScaled(side, -sideWallNudge));
            result = 1;
        }
    }

    // Behind the rear wheels, backing up.
    if (mph < 0.0f) {
        // The speed is negative here, hence the absolute values in the limits below. The rebound
        // goes forward at an eighth of the speed, and only a hit above 30 mph leads to a crash.
        const Vector3 behind = vectorScaled(A, -back);
        Vector3 a = vectorAdd(part(car, carPartRearWheel), behind);
        Vector3 b = vectorAdd(part(car, carPartRearWheel + 1), behind);
        a.y = b.y = probeHeight + behind.y;
        if (probe(a, b) || probe(b, a)) {
            const float s = carLength(car->velocity);
            result = 1;
            frontOrRearHit = true;
            wallEndRun(car);
            engineOffBeforeStart(car);
            moveBody(car, vectorScaled(car->velocity, -2.0f));
            car->velocity = vectorScaled(A, s * 0.125f);
            if (std::fabs(mph) > 10.0f)
                car->rumblePulse = 0.3f;
            feedback(car).joltDirection = (randomPoolInt() & 1) ? -0.6f : -1.0f;
            if (std::fabs(mph) > 30.0f)
                crash = crashThreshold;
        }
    }

    if (crash > 0.025f)
        wallCrash(car, m);

    // The wall scrape loop fades out over its counter's milliseconds.
    std::int32_t& fade = carLanes[car->lane & 1].scrapeFade;
    // The sound keeps its volume until the counter runs out and is then silenced once. A counter
    // of 100 stands at 15 after five calls; the sixth takes it below zero, and it is put back to
    // 0.
    if (fade > 0) {
        fade -= scrapeFadeStep;
        if (fade <= 0) {
            soundSetVolumeByKey(0, scrapeLoopSound, 0.0f);
            fade = 0;
        }
    }

    // The speed was read before any bounce, so this tests the speed of the impact. The bits go
    // into both the held and the just pressed words, so code reading either one sees them.
    if (frontOrRearHit && car->computerDriven && std::fabs(mph) > 80.0f && !car->chuteOut && car->controls) {
        car->controls->buttons |= 0x22u;
        car->controls->justPressed |= 0x22u;
    }
    // Reached only by calls that ran the wall tests; the early returns above leave the older axis
    // in place.
    car->lastAxis = car->body.at;
    return result;
}

// Needs more than 10 mph, as 10 * 0.001 is the limit of 0.01. Each wheel past the end of the
// shutdown area has an even chance of dust per call, and the front wheels' dust lives half as long
// as the rear's for the same draw.
void carRunOffDust(CarData* car)
{
    const float f = std::fabs(car->speedMph) * 0.001f;
    if (!(f > 0.01f))
        return;
    const Vector3 base{car->velocity.x * 0.3f + wallSigned() * 0.003f, car->velocity.y * 0.3f + wallFloat() * 0.006f,
                       car->velocity.z * 0.3f + wallSigned() * 0.003f};
    for (std::int32_t slot = carPartFrontWheel; slot <= carPartRearWheel + 1; ++slot) {
        const Vector3 wheel = part(car, slot);
        if (wheel.z <= trackShutdownEnd)
            continue;
        if (randomPoolInt() & 1) {
            const float life = wallFloat() * (slot < carPartRearWheel ? 0.005f : 0.01f);
            floorDustEmit(&wheel, &base, (1.0f + wallFloat()) * f, life, 0.01f, 120, 1);
        }
        // The sound and the clip belong to the car and not to a wheel, so they are handled once,
        // on the first slot, and only when that wheel is itself past the shutdown area.
        if (slot != carPartFrontWheel)
            continue;
        if (!soundIsPlaying(runOffSound) && car->parts[carPartBody])
            soundRequestObject(car->parts[carPartBody], nullptr, nullptr, runOffSound, 50.0f,
                               0.99f - (1.0f - soundEffectsVolumeOption));
        if ((randomPoolInt() & 1) && actionListRunOffReady) {
            actionListRunOffReady = 0;
            actionListPlay("runoff");
        }
    }
}

// Tests the corners of this car against the other's box, not the reverse. The first ten run frames
// are skipped, and both cars need a crash object, so carBreakApart must have run for each.
std::int32_t carCollideCars(GenObject* object, CarData* car)
{
    if (!object || !car || carRunFrames <= static_cast<std::uint32_t>(carContactFrames))
        return 0;
    CarData* other = carOfLane(car->lane ^ 1);
    if (!other || other == car || other->object == object || !car->crashObject || !other->crashObject)
        return 0;
    if (carCrashActive(car) && carCrashActive(other)) {
        car->lastCarDistance = other->lastCarDistance = 0.0f;
        return 0;
    }
    Vector3 d = vectorSub(boxCentre(other), boxCentre(car));
    const float L = carLength(d);
    const float R = car->collisionRadius + other->collisionRadius;
    // The distance is stored also while the cars are apart, so that the first call in contact has
    // an earlier one to take the closing speed from.
    if (!(L < R)) {
        car->lastCarDistance = L;
        return 0;
    }
    // Two centres in the same place have no direction; the x axis stands in and avoids a division
    // by zero.
    d = L > 0.0f ? vectorScaled(d, 1.0f / L) : Vector3{1.0f, 0.0f, 0.0f};
    const Vector3 P = vectorScaled(d, (R - L) * 0.5f);

    // The corners of this car that lie in the other's box.
    const bool levelEnough = std::fabs(part(car, carPartFrontWheel).y - part(other, carPartFrontWheel).y) < 0.2f ||
                             std::fabs(part(car, carPartRearWheel + 1).y - part(other, carPartRearWheel + 1).y) < 0.3f;
    bool hit = false;
    // These are references, so each corner is tested after the pushes of the corners before it. If
    // two corners lie 0.2 deep in the other's side, the first moves the cars 0.2 apart and the
    // second then finds next to nothing left.
    const Matrix& own = car->body;
    const Matrix& them = other->body;
    const Vector3 offset = vectorSub(boxCentre(car), boxCentre(other));
    const float lateral = vectorDot(offset, them.right);
    const float ahead = vectorDot(offset, them.at);
    // Compares the offsets as shares of the box, since a car is much longer than wide. With half
    // sizes of 1 and 3, an offset of 0.8 across and 2 along gives 0.8 against 0.67, so the push is
    // sideways. It is settled once, so all corners push along the same axis.
    const bool beside = std::fabs(lateral) / other->halfWidth >= std::fabs(ahead) / other->halfLength;
    for (const float sx : {-1.0f, 1.0f}) {
        for (const float sz : {-1.0f, 1.0f}) {
            const Vector3 cornerLocal{sx * car->halfWidth, 0.0f, car->boxCentreZ + sz * car->halfLength};
            const Vector3 corner = vectorAdd(own.position, vectorAdd(vectorScaled(own.right, cornerLocal.x),
                                                                     vectorScaled(own.at, cornerLocal.z)));
            Vector3 q;
            // The box test is flat, so the height check keeps a car in the air from touching: one
            // with its front wheels 0.5 and its rear wheels 0.4 above the other's passes over.
            if (!levelEnough || !cornerInside(car, other, corner, &q))
                continue;
            hit = true;
            // The corner out of the other's box: sideways when this car is
            // more beside the other than ahead of or behind it, else along.
            const Vector3 push = beside ? vectorScaled(them.right, (other->halfWidth - std::fabs(q.x)) * sign(lateral))
                                        : vectorScaled(them.at, (other->halfLength - std::fabs(q.z)) * sign(ahead));
            moveBody(car, vectorScaled(push, 0.5f));
            moveBody(other, vectorScaled(push, -0.5f));
            car->velocity = vectorAdd(car->velocity, vectorScaled(push, 0.1f));
            other->velocity = vectorSub(other->velocity, vectorScaled(push, 0.1f));
        }
    }

    if (hit) {
        engineOffBeforeStart(car);
        engineOffBeforeStart(other);
        // Touching ends both runs: a car still racing puts the other out and
        // is itself over; a car whose run is over, touching one still
        // racing, is the one out. A car that crosses the centre line is out
        // by its own staging step before its box reaches the other's, so it
        // stays out and the car it hit is over.
        const std::int32_t phases[2] = {car->racePhase, other->racePhase};
        if (car->racePhase < phasePastFinish) {
            setPhase(other, phaseRunFailed, carRaceTick);
            setPhase(car, phaseRunOver, carRaceTick + 1);
        } else if (car->racePhase >= phaseRunOver && other->racePhase < phasePastFinish) {
            setPhase(car, phaseRunFailed, carRaceTick);
            setPhase(other, phaseRunOver, carRaceTick + 1);
        }
        const float step = carFrameStep > 0.0f ? carFrameStep : 1.0f;
        // The change of centre distance per step, in either direction, so cars moving apart count
        // as well. From 3.00 to 2.95 in one step gives 0.05 and a crash; from 3.00 to 2.98 gives
        // 0.02, a rumble only.
        const float c = std::fabs(L - car->lastCarDistance) / step;
        if (c > touchSpeed && !soundIsPlaying(carTouchSound) && car->parts[carPartBody])
            soundRequestObject(car->parts[carPartBody], nullptr, nullptr, carTouchSound, 150.0f,
                               soundEffectsVolumeOption);
        if (c > bumpSpeed && c <= carCrashSpeed) {
            car->rumblePulse = 0.3f + 0.4f * wallFloat();
            other->rumblePulse = 0.3f + 0.4f * wallFloat();
        }
        if (c > carCrashSpeed)
            carsCrash(car, other, d, P);
        // The contacts that decided something: a run ended or a crash.
        if (phases[0] != car->racePhase || phases[1] != other->racePhase || c > carCrashSpeed)
            EventLine("carContact")
                .add("lane", car->lane)
                .add("phase", car->racePhase)
                .add("otherPhase", other->racePhase)
                .add("was", phases[0])
                .add("otherWas", phases[1])
                .add("speed", static_cast<double>(c), 4)
                .add("crashed", c > carCrashSpeed ? 1 : 0);
    }
    car->lastCarDistance = L;
    return 0;
}
