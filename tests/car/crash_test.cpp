/*
 * Checks wrecks built from points joined by links, and the damage, debris and announcer lines that
 * come with them. A typical case makes a car in a lane or a loose box, has a crash body built for
 * it, then steps or hits that body and reads its CrashBlock. Much of the outcome lives in globals:
 * the object state lists and their counts, effectsDensity, twoPlayerFlag, carFrameStep,
 * raceRunStarted and the announcer. A value left there by one round is seen by the next, so
 * several are set just before use and put back afterwards. Loops that build a car per round empty
 * the lane with carDestroyLane before the next one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "car/car_data.h"
#include "car/crash/crash.h"
#include "car/pointbody/crash_body.h"
#include "car/damage/damage.h"
#include "car/presentation/dashboard.h"
#include "car/race.h"
#include "car/step/car_object.h"
#include "car/announcer.h"
#include "car_test_support.h"
#include "objects/fx/fx_context.h"
#include "objects/objects.h"
#include "sound/sound.h"

namespace {

class CrashTest : public CarTest {
protected:
    // A loose box of the given half size standing on the ground at x, z.
    GenObject* box(float x, float z, float half)
    {
        // The centre is raised by half the height, so the underside lies exactly at y = 0.
        const Vector3 at{x, half, z};
        GenObject* object = objectCreate(&at, -1, 5, nullptr);
        object->box.max = Vector3{half, half, half};
        object->box.min = Vector3{-half, -half, -half};
        // The factor is the square root of 3: the sphere must reach the cube's corners, so a half
        // size of 0.05 gives a radius of about 0.0866.
        object->radius = object->boundingRadius = half * 1.7320508f;
        object->footprint = half;
        return object;
    }

    static std::int32_t activeBodies()
    {
        std::int32_t active = 0;
        for (GenObject* o = objectStateLists[crashBodyStateList]; o; o = o->stateNext) {
            if (const CrashBlock* b = crashBlockOf(o); b && b->active)
                ++active;
        }
        return active;
    }
};

// Lane 0 is filled with each class in turn, and the body that carBreakApart hangs on the car is
// compared with that class's point and link counts.
TEST_F(CrashTest, BreakApartBuildsEachClassesLayout)
{
    struct Case {
        std::int32_t carClass;
        std::int32_t points;
        std::int32_t links;
    } const cases[] = {{classTopFuel, 16, 82}, {classFunnyCar, 14, 64}, {classProStock, 15, 70}};
    for (const Case& c : cases) {
        CarData* car = makeCar(0, c.carClass);
        ASSERT_NE(car, nullptr);
        carBreakApart(0);
        const CrashBlock* block = crashBlockOf(car->crashObject);
        ASSERT_NE(block, nullptr) << c.carClass;
        EXPECT_EQ(block->pointCount, c.points) << c.carClass;
        EXPECT_EQ(block->springCount, c.links) << c.carClass;
        EXPECT_FALSE(block->active) << "built dormant";
        // Of the three classes only the Funny Car's body is built with colliding at 0.
        EXPECT_EQ(block->colliding, c.carClass == classFunnyCar ? 0 : 1) << c.carClass;
        EXPECT_FLOAT_EQ(block->stiffness, c.carClass == classTopFuel ? 0.48f : 0.6f);
        // Re-centred: the points' offsets average to nothing.
        Vector3 sum{};
        // The offsets are summed rather than averaged: a sum near zero means the same, and the
        // tolerance leaves room for float rounding over up to 16 points.
        for (std::int32_t i = 0; i < block->pointCount; ++i) {
            sum.x += block->points[i].local.x;
            sum.y += block->points[i].local.y;
            sum.z += block->points[i].local.z;
        }
        EXPECT_NEAR(sum.x, 0.0f, 1e-4f);
        EXPECT_NEAR(sum.y, 0.0f, 1e-4f);
        EXPECT_NEAR(sum.z, 0.0f, 1e-4f);
        // The lane has to be free before the next class is made in it, and the reclaim clears the
        // old car's dead objects so that they do not pile up over the rounds.
        carDestroyLane(0);
        objectReclaimDead();
    }
}

// A box becomes its eight corners and a centre. The links are checked by position in the table, so
// a change in the order in which they are made fails here even if the set of links stays the same.
TEST_F(CrashTest, BoxBodyHasNinePointsAndThirtyTwoLinksAlongItsAxes)
{
    GenObject* prop = box(0.0f, 10.0f, 0.05f);
    GenObject* crash = objectBuildPointBody(prop, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    const CrashBlock* b = crashBlockOf(crash);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->pointCount, 9);
    EXPECT_EQ(b->springCount, 32);
    EXPECT_FLOAT_EQ(b->stiffness, 0.6f);
    EXPECT_FLOAT_EQ(b->springDamping, 0.03f);
    EXPECT_FLOAT_EQ(b->retention, 0.998f);
    // Link 9 joins corners 1 (max x) and 2 (min x) of the upper ring: along x,
    // the smaller x first. Link 17 (1-5) runs along y, link 10 (2-3) along z.
    EXPECT_EQ(b->springs[8].axis, 0);
    // The comment above counts links from one and the table from zero, so link 9 is springs[8].
    // The end with the smaller coordinate goes in a, which is why corner 2 comes before corner 1.
    EXPECT_EQ(b->springs[8].a, 2);
    EXPECT_EQ(b->springs[8].b, 1);
    EXPECT_EQ(b->springs[16].axis, 1);
    EXPECT_EQ(b->springs[16].a, 5);
    EXPECT_EQ(b->springs[9].axis, 2);
    // An axis of 0, 1 or 2 stands for x, y or z; a link that runs along none of them carries -1.
    EXPECT_EQ(b->springs[0].axis, -1) << "centre to corner";
    // The rest length is the distance between the joined corners: twice the half size of 0.05.
    EXPECT_NEAR(b->springs[8].rest, 0.1f, 1e-6f);
    // A second body, a missing object: none.
    EXPECT_EQ(objectBuildPointBody(prop, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f), nullptr);
    EXPECT_EQ(objectBuildPointBody(nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f), nullptr);
}

// The boundary is pinned from both sides: after 45 quiet updates the body must still be awake, and
// the 46th must put it to sleep, unless it was pushed hard enough to count as moving.
TEST_F(CrashTest, BodySleepsAfterFortyFiveQuietFrames)
{
    // No push at all sleeps on time, while 0.02 along x keeps the body awake past the 46th frame.
    struct Case {
        float push;
        bool asleepAfter46;
    } const cases[] = {{0.0f, true}, {0.02f, false}};
    for (const Case& c : cases) {
        GenObject* prop = box(0.0f, 10.0f, 0.05f);
        GenObject* crash = objectBuildPointBody(prop, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        CrashBlock* b = crashBlockOf(crash);
        ASSERT_NE(b, nullptr);
        // Let it settle on its points first.
        const Vector3 still{};
        crashStart(crash, prop, &still, &still);
        // The loop ends as soon as the body sleeps. The cap of 300 turns a body that never settles
        // into a failed assertion instead of an endless loop.
        for (std::int32_t i = 0; i < 300 && b->active; ++i)
            updateCrashObject(crash);
        ASSERT_FALSE(b->active) << "a box at rest goes to sleep";

        // Woken where it lies, and given the push (an awake body only adds it).
        b->active = 1;
        // The 45 frames are counted from here, so the rest count from the settling phase must not
        // carry over.
        b->restCount = 0;
        const Vector3 push{c.push, 0.0f, 0.0f};
        // The round without a push makes the same call with a zero vector, so the two rounds
        // differ in the push alone.
        crashStart(crash, prop, &push, &still);
        for (std::int32_t frame = 1; frame <= 45; ++frame) {
            updateCrashObject(crash);
            ASSERT_TRUE(b->active) << "still awake after " << frame << " frames";
        }
        // This is update number 46, the first one on which sleep is allowed.
        updateCrashObject(crash);
        // An EXPECT, unlike the ASSERTs above, lets the test go on after a mismatch, so the
        // objects below are still destroyed.
        EXPECT_EQ(!b->active, c.asleepAfter46) << c.push;
        objectDestroy(prop);
        objectDestroy(crash);
        objectReclaimDead();
    }
}

// Feeds the simulation values no sane race gives: huge speeds and spins, NaN, infinity, and frame
// steps that are far too long, negative or NaN. Whatever comes in, each point must stay finite,
// and points still held by the body must stay within the track's limits.
TEST_F(CrashTest, CrashBodiesStayInsideTheWorldWhateverTheyAreGiven)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Vector3 velocity;
        Vector3 spin;
        float frameStep;
    } const cases[] = {
        {{1e6f, -1e6f, 1e6f}, {0.0f, 0.0f, 0.0f}, 1.0f},   {{0.4f, 0.3f, 0.5f}, {1e9f, -1e9f, 1e9f}, 1.0f},
        {{nan, 0.0f, inf}, {nan, inf, 0.0f}, 1.0f},         {{0.2f, 0.0f, -0.3f}, {20.0f, 50.0f, 0.0f}, 1000.0f},
        {{-0.3f, 0.1f, 0.0f}, {0.0f, 10.0f, 0.0f}, nan},    {{0.05f, 0.0f, 0.05f}, {5.0f, 5.0f, 5.0f}, -3.0f},
    };
    for (const Case& c : cases) {
        CarData* car = makeCar(0, classTopFuel);
        car->body.position.z = 20.0f;
        carSyncBody(car);
        // The step is a global and is set before the crash starts, so the start and all 400
        // updates run with the case's value.
        carFrameStep = c.frameStep;
        carCrashStart(car, c.velocity, c.spin);
        const CrashBlock* b = crashBlockOf(car->crashObject);
        ASSERT_NE(b, nullptr);
        for (std::int32_t frame = 0; frame < 400; ++frame) {
            updateCrashObject(car->crashObject);
            // The points are checked after every update and not just at the end, since a body
            // could leave the world and be brought back unnoticed.
            for (std::int32_t i = 0; i < b->pointCount; ++i) {
                const CrashPoint& p = b->points[i];
                ASSERT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.position.z));
                // A point that has broken free is let off the track limits, but it has already had
                // to pass the finite check above.
                if (p.state == pointFree)
                    continue;
                // The small margins allow for rounding at the walls; the ground check below is
                // looser and lets a point sink 0.01.
                ASSERT_LE(std::fabs(p.position.x), trackHalfWidth + 1e-3f) << frame;
                ASSERT_GE(p.position.z, trackBackWall - 1e-3f);
                ASSERT_LE(p.position.z, trackRunOffEnd + 1e-3f);
                ASSERT_GE(p.position.y, -0.01f);
            }
        }
        // The drawn body part must be finite too, not just the crash points behind it.
        EXPECT_TRUE(std::isfinite(car->parts[carPartBody]->position.x));
        // The last case leaves -3 in the global step, which later tests would otherwise run with.
        carFrameStep = 1.0f;
        carDestroyLane(0);
        objectReclaimDead();
    }
}

// Both tables have a fixed size, so an addition past the end has to be refused with false and
// leave the counts as they were.
TEST_F(CrashTest, PointsAndLinksBeyondTheTablesAreRefused)
{
    GenObject* prop = box(0.0f, 5.0f, 0.05f);
    // This creates a body with no points, so exactly crashPointLimit additions fit into it.
    GenObject* crash = crashObjectCreate(prop, 0, 0.0f, 0.0f, 0.0f, 0);
    for (std::int32_t i = 0; i < crashPointLimit; ++i)
        EXPECT_TRUE(bodyAddPoint(crash, Vector3{0.01f * static_cast<float>(i), 0.0f, 0.0f}, 0.007f, 0, 0.0f, 0.0f));
    EXPECT_FALSE(bodyAddPoint(crash, Vector3{}, 0.007f, 0, 0.0f, 0.0f)) << "the body is full";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const CrashBlock* b = crashBlockOf(crash);
    EXPECT_EQ(b->pointCount, crashPointLimit);
    // The pairs are a negative index, the first index past the end, a point linked to itself, and
    // an index far out of range.
    for (const auto& link : {std::pair{-1, 2}, std::pair{0, crashPointLimit}, std::pair{3, 3}, std::pair{0, 999}})
        EXPECT_FALSE(pointBodyAddLink(crash, link.first, link.second));
    std::int32_t made = 0;
    // The links run round the ring of points: 0-1, 1-2, and so on, with the last point joined to
    // 0. Each success adds 1 to made, so the total tells how many of the 200 attempts were
    // accepted.
    for (std::int32_t i = 0; i < 200; ++i)
        made += pointBodyAddLink(crash, i % crashPointLimit, (i + 1) % crashPointLimit);
    EXPECT_EQ(made, crashSpringLimit);
    EXPECT_EQ(b->springCount, crashSpringLimit);
    // A fresh body is needed here: on the full one a NaN position would be refused for lack of
    // room, and the check would prove nothing.
    GenObject* other = crashObjectCreate(box(0.3f, 5.0f, 0.05f), 0, 0.0f, 0.0f, 0.0f, 0);
    EXPECT_FALSE(bodyAddPoint(other, Vector3{nan, 0.0f, 0.0f}, 0.007f, 0, 0.0f, 0.0f));
    EXPECT_FALSE(bodyAddPoint(nullptr, Vector3{}, 0.007f, 0, 0.0f, 0.0f));
    bodyReleasePoint(crashBlockOf(other), 40);  // nothing to release, nothing touched
}

// Points 0 to 2 are breakable and point 3 is not; the links are 0-1 and 2-3. Releasing point 0
// must spread along its link to point 1 and stop there, because no link leads on to point 2.
TEST_F(CrashTest, HardImpactReleasesBreakablePointsAndTheirNeighbours)
{
    GenObject* prop = box(0.0f, 5.0f, 0.05f);
    GenObject* crash = crashObjectCreate(prop, 0, 0.0f, 0.0f, 0.0f, 0);
    for (std::int32_t i = 0; i < 3; ++i)
        bodyAddPoint(crash, Vector3{0.02f * static_cast<float>(i), 0.0f, 0.0f}, 0.007f, pointBreakable, 0.0f, 0.0f);
    // This point has state 0, so it must stay on the body although it is linked to a breakable
    // one.
    bodyAddPoint(crash, Vector3{0.0f, 0.05f, 0.0f}, 0.007f, 0, 0.0f, 0.0f);
    pointBodyAddLink(crash, 0, 1);
    pointBodyAddLink(crash, 2, 3);
    CrashBlock* b = crashBlockOf(crash);
    bodyReleasePoint(b, 0);
    EXPECT_EQ(b->points[0].state, pointFree);
    EXPECT_EQ(b->points[1].state, pointFree) << "linked and breakable: goes too";
    EXPECT_EQ(b->points[2].state, pointBreakable) << "not linked to it";
    EXPECT_EQ(b->points[3].state, 0);
    // Wear of 1.0 is far more than the floor leaves room for, so the strength must end at the
    // floor exactly.
    carPartWear(b, 3, 1.0f);
    EXPECT_FLOAT_EQ(b->points[3].strength, 0.002f) << "wear never takes a point below 0.002";
}

// A contact particle takes its colour from the freer of its two points and
// keeps its owner and points; a full pool, a missing body or a point that is
// not on the body adds nothing.
TEST_F(CrashTest, BodyContactColoursItsParticleByThePointsStates)
{
    GenObject* prop = box(0.2f, 5.0f, 0.05f);
    GenObject* crash = crashObjectCreate(prop, 0, 0.0f, 0.0f, 0.0f, 0);
    // The order fixes the indices used below: points 0 and 3 are in state 0, point 1 is free and
    // point 2 is breakable.
    for (const std::int32_t state : {0, pointFree, pointBreakable, 0})
        bodyAddPoint(crash, Vector3{}, 0.007f, state, 0.0f, 0.0f);
    // The pool has six slots, one for each case, so the next contact after the loop meets a full
    // pool.
    GenObject* pool = fxObjectCreateMulti(nullptr, nullptr, nullptr, 6, 1, nullptr, "contacts");
    ASSERT_NE(pool, nullptr);
    // The last number is an index into bodyContactColours. Colour 0 is expected as soon as either
    // point is free, colour 2 if one is breakable and none is free, and colour 1 if both are in
    // state 0; thus points 2 and 1 give 0.
    struct Case {
        std::int32_t a, b, colour;
    } const cases[] = {{0, 3, 1}, {1, 0, 0}, {0, 1, 0}, {2, 0, 2}, {2, 1, 0}, {3, 2, 2}};
    for (const Case& c : cases) {
        // The prop is passed, not its crash body; the body is found through the prop, which is why
        // a box without one is refused further down.
        const std::int32_t index = bodyContact(pool, prop, c.a, c.b);
        ASSERT_GE(index, 0) << c.a << "," << c.b;
        const ObjectSlot& slot = pool->slots[index];
        EXPECT_EQ(slot.colour, bodyContactColours[c.colour]) << c.a << "," << c.b;
        EXPECT_FLOAT_EQ(slot.size, bodyContactSize);
        // All four points were added with a zero offset, so the contact lies at the prop's own
        // position.
        EXPECT_FLOAT_EQ(slot.position.x, prop->position.x);
        EXPECT_EQ(slot.extra[contactOwnerWord].u, prop->id);
        EXPECT_EQ(slot.extra[contactPointAWord].i, c.a);
        EXPECT_EQ(slot.extra[contactPointBWord].i, c.b);
    }
    EXPECT_EQ(bodyContact(pool, prop, 0, 1), -1) << "the pool is full";
    // The pool is emptied by hand so that the refusals below come from their arguments and not
    // from a lack of slots.
    pool->slotsUsed = 0;
    EXPECT_EQ(bodyContact(pool, prop, 0, 4), -1) << "no point 4";
    EXPECT_EQ(bodyContact(pool, prop, -1, 0), -1);
    EXPECT_EQ(bodyContact(pool, box(0.6f, 5.0f, 0.05f), 0, 1), -1) << "no body";
    EXPECT_EQ(bodyContact(nullptr, prop, 0, 1), -1);
    EXPECT_EQ(bodyContact(pool, nullptr, 0, 1), -1);
    EXPECT_EQ(pool->slotsUsed, 0);
}

// The blow-up is charged once, on the repairs' "Engine" row.
TEST_F(CrashTest, EngineBlowsOnceAndThrowsItsDebrisOnce)
{
    CarData* car = makeCar(0, classTopFuel);
    car->racePhase = phaseLaunched;
    car->speedMph = 200.0f;
    effectsDensity = 100.0f;
    // The charge is random, so it is measured against the total from before and not against a
    // fixed sum.
    const float before = car->totalDamage;
    carBlowEngine(car);
    const std::int32_t blown = car->engineBlown;
    const std::int32_t pieces = objectStateCounts[debrisStateList];
    const float engine = car->partDamage[carDamageEngine];
    EXPECT_TRUE(blown == 1 || blown == 2);
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(car->fuelFlow, 0.0f);
    EXPECT_GE(car->rumblePulse, 0.6f);
    // One blow-up costs between a tenth and the whole of the engine row's maximum, and the car's
    // total must rise by exactly the same amount.
    EXPECT_GE(engine, 0.1f * carPartDamageMaximum[carDamageEngine]);
    EXPECT_LE(engine, carPartDamageMaximum[carDamageEngine]);
    EXPECT_FLOAT_EQ(car->totalDamage, before + engine);
    EXPECT_STREQ(carPartDamageNames[carDamageEngine], "Engine");
    // The failing flag is cleared before five more calls; the blown state, the debris count and
    // the charge must all stay as the first call left them.
    car->engineFailing = 0;
    for (std::int32_t i = 0; i < 5; ++i)
        carBlowEngine(car);
    EXPECT_EQ(car->engineBlown, blown);
    EXPECT_EQ(objectStateCounts[debrisStateList], pieces) << "no second burst";
    EXPECT_EQ(car->partDamage[carDamageEngine], engine) << "charged once";
    EXPECT_EQ(car->racePhase, phaseLaunched) << "a blow-up on the strip does not end the run";

    // A second car in lane 1 has not launched yet, so the same call has to end its run, unlike
    // that of the launched car above.
    CarData* other = makeCar(1, classTopFuel);
    other->racePhase = phaseStaged;
    carBlowEngine(other);
    EXPECT_EQ(other->racePhase, phaseRunOver) << "a blow-up before the launch ends the run";
}

// Two lines can follow a blow-up: one that the engine has blown, when the run is over, and one for
// a wrecked engine. The announcer plays one script and holds one pending, so the second line is
// found in a different place depending on whether the first was said.
TEST_F(CrashTest, BlownEngineCallsTheAnnouncerWhenTheRunIsOverOrTheEngineIsWrecked)
{
    const std::int32_t* blownOut = announcerSequences.engineFireSeen;
    const std::int32_t* cost = announcerSequences.exclamations[5];
    const std::int32_t* parts = announcerSequences.exclamations[4];
    // Rows with crashed set expect no wrecked line, even when failing is 1, as in "run failed".
    // Rows with crashed at 0 all set failing, because otherwise a random roll would decide whether
    // the engine is wrecked.
    struct Case {
        const char* name;
        std::int32_t phase;
        std::int32_t crashed;
        std::int32_t failing;
        bool blownOutLine;  // started at once, the announcer being free
        bool wreckedLine;   // waits behind it, or starts itself
    } const cases[] = {
        {"blown on the line: the run ends", phaseStaged, 1, 0, true, false},
        {"blown in the run, crashed", phaseLaunched, 1, 0, false, false},
        {"blown past the finish, crashed", phasePastFinish, 1, 0, false, false},
        {"run over", phaseRunOver, 1, 0, true, false},
        {"run failed", phaseRunFailed, 1, 1, true, false},
        {"wrecked in the run", phaseLaunched, 0, 1, false, true},
        {"run over and wrecked", phaseRunOver, 0, 1, true, true},
    };
    for (const Case& c : cases) {
        // A script still playing from the previous case would hold back the new line, so the
        // announcer starts empty each time.
        raceAnnouncerReset();
        CarData* car = makeCar(0, classProStock);
        car->racePhase = c.phase;
        car->crashed = c.crashed;
        car->engineFailing = c.failing;
        carBlowEngine(car);
        const std::int32_t* first = c.blownOutLine ? blownOut : nullptr;
        // If the blown-out line is expected it takes the script, and a wrecked line can only be
        // pending. Otherwise the wrecked line is in the script itself, so a null there also proves
        // that nothing was said.
        const std::int32_t* wrecked = c.blownOutLine ? announcer.pending : announcer.script;
        if (c.blownOutLine) {
            EXPECT_EQ(announcer.script, first) << c.name;
        }
        // Which of the two wrecked lines comes up is random, so either is accepted.
        if (c.wreckedLine) {
            EXPECT_TRUE(wrecked == cost || wrecked == parts) << c.name;
        } else {
            EXPECT_EQ(wrecked, nullptr) << c.name;
        }
        carDestroyLane(0);
    }
    raceAnnouncerReset();
}

// At one time in five, 200 calls should give about 40 of the rarer line. The limits of 11 to 79
// are wide enough for chance, yet tell this rate from an even split.
TEST_F(CrashTest, WreckedEngineTakesTheRarerLineOneTimeInFive)
{
    const std::int32_t* cost = announcerSequences.exclamations[5];
    const std::int32_t* parts = announcerSequences.exclamations[4];
    CarData* car = makeCar(0, classTopFuel);
    car->racePhase = phaseLaunched;
    // With the engine already failing, each call concerns a wrecked engine and has to pick one of
    // the two lines.
    car->engineFailing = 1;
    std::int32_t costLines = 0;
    std::int32_t partsLines = 0;
    for (std::int32_t i = 0; i < 200; ++i) {
        // Only a free announcer takes the line straight into its script, where the counts below
        // look for it.
        raceAnnouncerReset();
        carBlowEngine(car);
        costLines += announcer.script == cost;
        partsLines += announcer.script == parts;
    }
    EXPECT_EQ(costLines + partsLines, 200);
    EXPECT_GT(costLines, 10);
    EXPECT_LT(costLines, 80);
    raceAnnouncerReset();
}

TEST_F(CrashTest, WreckedEngineTakesAwayTheWheelAssist)
{
    // Whether the engine ends up wrecked is a roll (one in four for a Pro
    // Stock); the assist goes exactly when it does.
    std::int32_t wrecked = 0;
    for (std::int32_t i = 0; i < 24; ++i) {
        CarData* car = makeCar(0, classProStock);
        car->racePhase = phaseLaunched;
        car->crashed = 1;
        // The flag belongs to the lane and not to the car, so it is set again for each round after
        // an earlier one may have cleared it.
        carLanes[0].wheelFlag = 1;
        carBlowEngine(car);
        EXPECT_EQ(carLanes[0].wheelFlag, car->engineFailing ? 0 : 1) << i;
        wrecked += car->engineFailing;
        carDestroyLane(0);
    }
    // At one in four, about 6 of the 24 engines are wrecked. Requiring at least one of each
    // outcome makes sure the loop has tested both the lost and the kept assist; the chance of no
    // wreck at all is about 0.1 percent.
    EXPECT_GT(wrecked, 0);
    EXPECT_LT(wrecked, 24);
    raceAnnouncerReset();
    carLanes[0].wheelFlag = 0;
}

TEST_F(CrashTest, DebrisFollowsTheParticleAmountAndGoesAtTheNextRun)
{
    // Each case asks for four pieces: a particle amount of 0 gives none, 100 gives all four, and
    // two players bring it down to three.
    struct Case {
        float amount;
        bool twoPlayer;
        std::int32_t pieces;
    } const cases[] = {{0.0f, false, 0}, {100.0f, false, 4}, {100.0f, true, 3}};
    for (const Case& c : cases) {
        effectsDensity = c.amount;
        twoPlayerFlag = c.twoPlayer ? 1 : 0;
        debrisCreate(Vector3{0.0f, 0.1f, 10.0f}, Vector3{0.0f, 0.0f, 0.1f}, 4, 0.015f, 2.0f, nullptr);
        EXPECT_EQ(objectStateCounts[debrisStateList], c.pieces) << c.amount;
        // The flag is up for just one pass over the debris list, which is enough for the pieces to
        // go; left on, it would also clear the pieces made in the next round.
        raceRunStarted = 1;
        objectRunStateList(debrisStateList);
        raceRunStarted = 0;
        objectReclaimDead();
        EXPECT_EQ(objectStateCounts[debrisStateList], 0);
        EXPECT_EQ(objectStateCounts[crashBodyStateList], 0) << "their bodies go with them";
    }
    // However many ask, no more than the limit fly at once.
    effectsDensity = 100.0f;
    twoPlayerFlag = 0;
    for (std::int32_t i = 0; i < 40; ++i)
        debrisCreate(Vector3{0.0f, 0.1f, 10.0f}, Vector3{}, 4, 0.015f, 2.0f, nullptr);
    // The 40 calls ask for 160 pieces in all, and the count has to stop at the limit.
    EXPECT_EQ(objectStateCounts[debrisStateList], debrisLimit);
}

// Fails one front wheel directly, then the other through a recorded impact, so both ways to a
// failed part are covered.
TEST_F(CrashTest, PartFailsOnceFliesOffAndItsContactsBecomeDamage)
{
    CarData* car = makeCar(0, classTopFuel);
    const Vector3 at = carPartPosition(car, carPartFrontWheel);
    GenObject* wheel = box(at.x, at.z, car->frontWheelRadius);
    // The wheel has to be on the car before carBreakApart, which gives it the crash body asserted
    // below.
    car->parts[carPartFrontWheel] = wheel;
    carBreakApart(0);
    ASSERT_NE(objectCrashObject(wheel), nullptr);
    car->velocity = Vector3{0.0f, 0.0f, 0.05f};
    carPartFailure(carPartFrontWheel, car);
    EXPECT_TRUE(car->partFailed[carPartFrontWheel]);
    EXPECT_TRUE(car->detached[carPartFrontWheel]);
    EXPECT_TRUE(crashBlockOf(objectCrashObject(wheel))->active);
    const float pulse = car->rumblePulse;
    EXPECT_GE(pulse, 0.8f);
    // The debris count is the witness for the repeat: a second failure of the same part must throw
    // nothing more.
    const std::int32_t pieces = objectStateCounts[debrisStateList];
    carPartFailure(carPartFrontWheel, car);
    EXPECT_EQ(objectStateCounts[debrisStateList], pieces) << "once per part";
    // Part numbers outside the table, on either side, have to be ignored.
    carPartFailure(99, car);
    carPartFailure(-1, car);

    // A hard contact of the crash point at the other front wheel breaks it.
    car->parts[carPartFrontWheel + 1] = box(-at.x, at.z, car->frontWheelRadius);
    carCrashStart(car, Vector3{}, Vector3{});
    // The impact is written after the crash has started and read by the mapping with no update in
    // between, so exactly this value arrives there.
    crashBlockOf(car->crashObject)->impacts[2] = 0.05f;
    carCrashDamageMapping(car);
    EXPECT_TRUE(car->partFailed[carPartFrontWheel + 1]);
    EXPECT_GT(car->partDamage[7], 0.0f);
    // The boxes are taken off the car again before the test ends.
    car->parts[carPartFrontWheel] = car->parts[carPartFrontWheel + 1] = nullptr;
}

}  // namespace
