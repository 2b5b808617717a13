/*
 * Drives the wall, car-to-car and loose-object collision code on small hand-built scenes and
 * checks the speeds, phases, ticks and positions it leaves. The scenes are made by fixture helpers
 * that put cars mid-strip and stand cube-shaped props on the ground, while a stub in place of the
 * world's line query decides whether there are walls. Most of the input is global (the line query,
 * the race tick, the tree flags, the run-start flag), so a test sets what it needs after the
 * fixture's set-up. Loops that build cars or pieces destroy and reclaim them before the next
 * round.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kit/loop/call_trace.h"
#include "car/car_data.h"
#include "car/car_world.h"
#include "car/crash/collisions.h"
#include "car/pointbody/contact.h"
#include "car/crash/crash.h"
#include "car/pointbody/crash_body.h"
#include "car/pointbody/pushable.h"
#include "car/race.h"
#include "car/start/staging.h"
#include "car/step/car_object.h"
#include "car_test_support.h"
#include "objects/fx/fx.h"
#include "objects/objects.h"
#include "objects/push_hooks.h"
#include "objects/script/script_objects.h"

namespace {

// Reports a hit without writing the end point, so the caller keeps the end of the line it asked
// about.
bool wallEverywhere(const Vector3*, Vector3*)
{
    return true;
}

bool noWalls(const Vector3*, Vector3*)
{
    return false;
}

// Starts a test with no walls; one that wants them sets carLineQuery again in its own body.
class CollisionTest : public CarTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first, so that the stub and the hook assigned below are what the
        // test runs with.
        CarTest::SetUp();
        carLineQuery = noWalls;
        // Contacts between cars are not tested before the tenth frame; 100 is well past it.
        carRunFrames = 100;
        objectPushCollideHook = objectPushCollide;  // as start-up sets it
    }

    // A car mid-strip at a speed, straight ahead.
    CarData* moving(std::int32_t lane, std::int32_t carClass, float mph, float distance)
    {
        CarData* car = makeCar(lane, carClass);
        car->racePhase = phaseLaunched;
        car->speedMph = mph;
        // The velocity is derived from the same mph as speedMph, because the tests read both: the
        // cases are chosen by mph and the results are checked on velocity.z.
        car->velocity = Vector3{0.0f, 0.0f, mph / mphPerTrackUnit};
        car->slip.distance = distance;
        // The front wheel has to agree with slip.distance, otherwise the car would be at two
        // places along the strip at once.
        placeFrontWheel(car, distance);
        car->gear = 1;
        return car;
    }

    // Makes a cube with half-size half, standing on the ground: its centre is at height half, so
    // its underside is at 0. The position is also stored as its start, which is where
    // pushableObjectReset puts it back.
    GenObject* prop(float x, float z, float half)
    {
        const Vector3 at{x, half, z};
        GenObject* object = objectCreate(&at, -1, 5, nullptr);
        object->box.max = Vector3{half, half, half};
        object->box.min = Vector3{-half, -half, -half};
        // The factor is the square root of 3, the distance from a cube's centre to its corner: a
        // half-size of 0.03 gives a radius of about 0.052.
        object->radius = object->boundingRadius = half * 1.7320508f;
        object->footprint = half;
        objectSetStateList(object, pushListState);
        objectSetStartPosition(object, at);
        return object;
    }
};

TEST_F(CollisionTest, RunOffSlowsACarAndCrashesAFastOne)
{
    struct Case {
        float mph;
        bool crashes;
        // The share of the forward velocity left after one wall step. The crash row's 0 is not
        // compared with anything.
        float slowdown;
    } const cases[] = {{30.0f, false, 0.91f}, {115.0f, false, 0.93f}, {115.1f, true, 0.0f}};
    for (const Case& c : cases) {
        // Half a unit into the run-off with no walls about, so the distance alone brings on the
        // slowdown or the crash. The rows at 115 and 115.1 mph pin the limit: 115 itself still
        // only slows the car.
        CarData* car = moving(0, classFunnyCar, c.mph, trackRunOffStart + 0.5f);
        const float before = car->velocity.z;
        carCollideWalls(car);
        EXPECT_EQ(car->crashed != 0, c.crashes) << c.mph;
        EXPECT_EQ(car->gear, 0);
        if (c.crashes) {
            EXPECT_TRUE(carCrashActive(car));
        } else {
            EXPECT_FLOAT_EQ(car->velocity.z, before * c.slowdown) << c.mph;
        }
        // The next case needs a fresh car in lane 0, without this one's crash or its changed
        // velocity.
        carDestroyLane(0);
        objectReclaimDead();
    }
}

TEST_F(CollisionTest, FrontWallBouncesSlowCarsAndCrashesFastOnes)
{
    carLineQuery = wallEverywhere;
    struct Case {
        // The rows place the crash limit somewhere above 35 mph and no higher than 50.
        float mph;
        bool crashes;
    } const cases[] = {{20.0f, false}, {35.0f, false}, {50.0f, true}, {150.0f, true}};
    for (const Case& c : cases) {
        CarData* car = moving(0, classTopFuel, c.mph, 20.0f);
        // Kept before the call, which overwrites the velocity: a car at 20 mph should leave the
        // wall at 3 mph backwards.
        const float speed = car->velocity.z;
        EXPECT_EQ(carCollideWalls(car), 1) << c.mph;
        EXPECT_EQ(car->crashed != 0, c.crashes) << c.mph;
        EXPECT_EQ(car->racePhase, phaseRunFailed) << "a wall short of the line ends the run";
        EXPECT_NE(car->finishTick, 0);
        if (!c.crashes) {
            EXPECT_NEAR(car->velocity.z, -0.15f * speed, 1e-6f) << "bounced back at 0.15 of its speed";
        }
        carDestroyLane(0);
        objectReclaimDead();
    }
}

TEST_F(CollisionTest, WallAfterTheFinishLeavesThePhaseAndBeforeTheTreeStopsTheEngine)
{
    carLineQuery = wallEverywhere;
    // This car has already finished, so hitting the wall must neither fail its run nor stamp a
    // finish tick.
    CarData* finished = moving(0, classTopFuel, 20.0f, trackFinish + 3.0f);
    finished->racePhase = phasePastFinish;
    carCollideWalls(finished);
    EXPECT_EQ(finished->racePhase, phasePastFinish);
    EXPECT_EQ(finished->finishTick, 0);

    CarData* early = moving(1, classTopFuel, 20.0f, 10.0f);
    // With the tree neither running nor green the race has not begun, and that is when a wall hit
    // also switches the engine off.
    treeRunning = treeGreen = 0;
    carCollideWalls(early);
    EXPECT_EQ(early->engineOff, 1);
}

// The wall scrape loop's fade counts 17 off each wall step; the step that
// takes it to nothing silences the loop, once.
TEST_F(CollisionTest, WallScrapeLoopFadesOutOverItsCounter)
{
    // Static because the hook is a lambda without captures, which can't reach an ordinary local.
    // It outlives the test body, hence the clear before use.
    static std::vector<std::int32_t> silenced;
    silenced.clear();
    callTraceHook = [](const char* call, const char*, std::int32_t value) {
        if (std::string(call) == "soundSetVolumeByKey")
            silenced.push_back(value);
    };
    CarData* car = moving(1, classTopFuel, 150.0f, 20.0f);
    carLanes[1].scrapeFade = 40;
    // Traced from 40 in steps of 17: 23, then 6, then 6 - 17 held at 0, which silences the loop.
    // The fourth step finds it at 0 already and must not silence it again.
    const std::int32_t left[] = {23, 6, 0, 0};
    for (const std::int32_t expected : left) {
        carCollideWalls(car);
        EXPECT_EQ(carLanes[1].scrapeFade, expected);
        EXPECT_EQ(silenced.size(), expected > 0 ? 0u : 1u);
    }
    EXPECT_EQ(silenced.at(0), 212);
    EXPECT_EQ(carLanes[0].scrapeFade, 0) << "the other lane's is its own";
    // The hook is global, so it is taken off before another test can call into this one's list.
    callTraceHook = nullptr;
}

// Two cars side by side, lane 1's come over the centre line into lane 0
// and touching it slowly.
class CarContactTest : public CollisionTest {
protected:
    // Leaves the two cars overlapping and ready for touch(). Both are broken apart because
    // contacts are tested only between cars that have crash bodies.
    void SetUp() override
    {
        CollisionTest::SetUp();
        cars[0] = moving(0, classFunnyCar, 30.0f, 12.0f);
        cars[1] = moving(1, classFunnyCar, 30.0f, 12.0f);
        carBreakApart(0);
        carBreakApart(1);
        // The centres end up one half-width apart where two are needed to clear, so the cars
        // overlap sideways by a half-width.
        cars[1]->body.position.x = cars[0]->body.position.x - cars[0]->halfWidth;
        cars[1]->body.position.z += 0.02f;
        // The finish ticks expected by the contact tests count from here: a run ended by the touch
        // gets 5000 or 5001.
        carRaceTick = 5000;
    }
    void TearDown() override
    {
        carDestroyLane(0);
        carDestroyLane(1);
        objectReclaimDead();
        CollisionTest::TearDown();
    }
    // Distance between the two centres on the ground plane; height is left out.
    float apart() const
    {
        const Vector3 d{cars[0]->body.position.x - cars[1]->body.position.x, 0.0f,
                        cars[0]->body.position.z - cars[1]->body.position.z};
        return std::sqrt(d.x * d.x + d.z * d.z);
    }
    // The test of one car against the other, as a touch: the distance hardly
    // changed since the last test.
    void touch(std::int32_t finder)
    {
        CarData* car = cars[finder];
        const CarData* other = cars[finder ^ 1];
        const Vector3 centres{other->body.position.x - car->body.position.x, 0.0f,
                              other->body.position.z - car->body.position.z};
        // The distance at the last test is set to the present one, so the cars seem to have no
        // closing speed and the contact counts as a touch, not a crash.
        car->lastCarDistance = std::sqrt(centres.x * centres.x + centres.z * centres.z);
        carCollideCars(car->object, car);
    }

    CarData* cars[2] = {};
};

// Touching ends both runs by the cars' phases: a car still racing puts the
// other car out (14) and itself over (13); a car whose run is over, touching
// one still racing, is out itself. A car past the finish that touches one
// still racing leaves both as they are.
TEST_F(CarContactTest, TouchingEndsBothRunsByThePhasesOfTheCars)
{
    struct Case {
        const char* what;
        std::int32_t phase, otherPhase;
        std::int32_t after, otherAfter;
        // In a touch that ends the runs, the car put out is stamped 5000 and the car that is over
        // 5001, one tick later. A 0 means the run has not been ended, and 4000 is an earlier end
        // left alone.
        std::int32_t tick, otherTick;
    } const cases[] = {
        {"both racing", phaseLaunched, phaseLaunched, phaseRunOver, phaseRunFailed, 5001, 5000},
        {"before the tree", phaseStaged, phaseCreeping, phaseRunOver, phaseRunFailed, 5001, 5000},
        {"racing into one past the line", phaseLaunched, phasePastFinish, phaseRunOver, phaseRunFailed, 5001, 5000},
        {"racing into one run over", phaseLaunched, phaseRunOver, phaseRunOver, phaseRunFailed, 5001, 5000},
        {"racing into one out", phaseLaunched, phaseRunFailed, phaseRunOver, phaseRunFailed, 5001, 4000},
        {"run over into one racing", phaseRunOver, phaseLaunched, phaseRunFailed, phaseRunOver, 5000, 5001},
        {"out into one racing", phaseRunFailed, phaseLaunched, phaseRunFailed, phaseRunOver, 4000, 5001},
        {"past the line into one racing", phasePastFinish, phaseLaunched, phasePastFinish, phaseLaunched, 0, 0},
        {"both past the line", phasePastFinish, phasePastFinish, phasePastFinish, phasePastFinish, 0, 0},
        {"run over into one past the line", phaseRunOver, phasePastFinish, phaseRunOver, phasePastFinish, 4000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both lanes take a turn at finding the contact, so the outcome is shown to follow from
        // the phases and not from the lane.
        for (const std::int32_t finder : {0, 1}) {
            SCOPED_TRACE(finder);
            CarData* car = cars[finder];
            CarData* other = cars[finder ^ 1];
            const auto start = [](CarData* x, std::int32_t phase) {
                x->racePhase = phase;
                // A run already over ended at 4000: put out by the touch it
                // ends again at the touch's tick; out already, it keeps its own.
                x->finishTick = phase >= phaseRunOver ? 4000 : 0;
            };
            start(car, c.phase);
            start(other, c.otherPhase);
            // The touch pushes the cars apart, so their places are kept and put back afterwards;
            // otherwise the next round would start with less overlap or none.
            const Vector3 positions[2] = {cars[0]->body.position, cars[1]->body.position};
            const float before = apart();
            touch(finder);
            EXPECT_GT(apart(), before) << "pushed apart";
            EXPECT_EQ(car->racePhase, c.after);
            EXPECT_EQ(other->racePhase, c.otherAfter);
            EXPECT_EQ(car->finishTick, c.tick);
            EXPECT_EQ(other->finishTick, c.otherTick);
            EXPECT_FALSE(car->crashed || other->crashed) << "a touch crashes nobody";
            cars[0]->body.position = positions[0];
            cars[1]->body.position = positions[1];
        }
    }
}

// In the game each car's staging step runs before its contacts: the car
// that crossed the centre line is out before its box reaches the other car,
// so whichever car finds the contact, it is the one out and the car it hit
// is over.
TEST_F(CarContactTest, TheCarThatLeftItsLaneIsOutWhicheverCarFindsTheContact)
{
    for (const std::int32_t finder : {0, 1}) {
        SCOPED_TRACE(finder);
        const Vector3 positions[2] = {cars[0]->body.position, cars[1]->body.position};
        for (CarData* car : cars) {
            car->racePhase = phaseLaunched;
            car->finishTick = 0;
            // The touch stops both engines, so the flag is cleared here or the second round would
            // pass on the first one's result.
            car->engineOff = 0;
            carStagingStep(car);
        }
        EXPECT_EQ(cars[1]->racePhase, phaseRunFailed) << "over the centre line";
        EXPECT_EQ(cars[0]->racePhase, phaseLaunched);
        // With finder 0 a racing car meets one that is out; with finder 1 the car that is out
        // meets a racing one. Both ways lane 0 ends over and lane 1 stays out.
        touch(finder);
        EXPECT_EQ(cars[1]->racePhase, phaseRunFailed);
        EXPECT_EQ(cars[0]->racePhase, phaseRunOver);
        EXPECT_EQ(cars[0]->engineOff, 1) << "before the tree both engines stop";
        EXPECT_EQ(cars[1]->engineOff, 1);
        cars[0]->body.position = positions[0];
        cars[1]->body.position = positions[1];
    }
}

TEST_F(CollisionTest, CarsThatMeetFastBothCrash)
{
    CarData* a = moving(0, classTopFuel, 100.0f, 12.0f);
    CarData* b = moving(1, classTopFuel, 100.0f, 12.0f);
    carBreakApart(0);
    carBreakApart(1);
    b->body.position.x = a->body.position.x - a->halfWidth;
    b->body.position.z += 0.02f;
    // Where touch() stores the present distance, this stores a fixed earlier one, so the cars
    // count as having closed in since the last test and the meeting is a fast one.
    a->lastCarDistance = 0.3f;
    carCollideCars(a->object, a);
    EXPECT_TRUE(a->crashed && b->crashed);
    EXPECT_TRUE(carCrashActive(a) && carCrashActive(b));

    // Without crash bodies, or before the tenth frame, nothing is tested.
    CarData* c = moving(0, classTopFuel, 100.0f, 30.0f);
    CarData* d = moving(1, classTopFuel, 100.0f, 30.0f);
    // The two cars lie exactly on top of each other and the frame count is past ten, so only the
    // lack of crash bodies keeps the contact from being tested.
    d->body.position = c->body.position;
    carCollideCars(c->object, c);
    EXPECT_FALSE(c->crashed || d->crashed);
    EXPECT_EQ(c->racePhase, phaseLaunched);
}

TEST_F(CollisionTest, CarPushesPropsOutOfItsBoxAndTheyPushEachOther)
{
    CarData* car = moving(0, classTopFuel, 5.0f, 12.0f);
    GenObject* body = car->parts[carPartBody];
    // The push test below is handed the body object and not the car, so the body is brought into
    // line with the car first.
    carSyncBody(car);
    const float x = car->body.position.x;
    // Two props in a row beside the car, the first inside its box.
    GenObject* first = prop(x - car->halfWidth + 0.01f, car->body.position.z + car->boxCentreZ, 0.03f);
    // Two half-sizes of 0.03 need 0.06 between centres and these have 0.05, so the second prop is
    // already in the first one's way.
    GenObject* second = prop(first->position.x - 0.05f, first->position.z, 0.03f);
    GenObject* far = prop(x - 0.5f, first->position.z, 0.03f);
    objectBuildPointBody(first, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(objectPushCollide(body, 1, car->halfWidth, car->halfLength), 1);
    // The side of the car's box is at x - halfWidth, and the prop's centre has to stay its own
    // half-size of 0.03 beyond that.
    EXPECT_LE(first->position.x, x - car->halfWidth - 0.03f + 1e-5f) << "out of the box grown by its radius";
    // The pusher is whatever touched the prop directly: the car's body for the first prop, the
    // first prop for the second.
    EXPECT_EQ(objectPusher(first), body);
    EXPECT_GE(std::fabs(second->position.x - first->position.x), 0.06f - 1e-5f) << "the push went down the row";
    EXPECT_EQ(objectPusher(second), first);
    EXPECT_EQ(far->position.x, x - 0.5f);
    // The centre began 0.01 inside the box's side and had to end 0.03 outside it, a push of 0.04,
    // far above the 0.002 that still leaves a body asleep.
    EXPECT_TRUE(crashBlockOf(objectCrashObject(first))->active) << "pushed hard enough to tumble";

    // Exactly touching is not overlapping.
    GenObject* a = prop(3.0f, 50.0f, 0.03125f);
    // 0.03125 and 3.0625 are exact in binary floating point, so the centres are exactly the two
    // half-sizes, 0.0625, apart and rounding can't turn the touch into an overlap.
    GenObject* b = prop(3.0625f, 50.0f, 0.03125f);
    EXPECT_EQ(objectPushCollide(a, 0, 0.0f, 0.0f), 0);
    EXPECT_EQ(b->position.x, 3.0625f);
}

TEST_F(CollisionTest, SlidingPropPushesThePropsItRunsInto)
{
    GenObject* slider = prop(1.0f, 30.0f, 0.03f);
    GenObject* other = prop(1.07f, 30.0f, 0.03f);
    // The centres are 0.07 apart and touch at 0.06, so a move of 0.02 carries the slider 0.01 into
    // the other prop.
    objectSetVelocity(slider, Vector3{0.02f, 0.0f, 0.0f});
    slidingObjectCode(slider);
    EXPECT_GT(slider->position.x, 1.0f);
    EXPECT_GE(other->position.x - slider->position.x, 0.06f - 1e-5f);
    EXPECT_EQ(objectPusher(other), slider);
}

TEST_F(CollisionTest, GentlePushLeavesAPropsBodyAsleep)
{
    CarData* car = moving(0, classTopFuel, 1.0f, 12.0f);
    carSyncBody(car);
    GenObject* body = car->parts[carPartBody];
    // The prop's near side is only 0.001 inside the car's box, so the push that clears it stays
    // below the 0.002 limit.
    GenObject* p = prop(car->body.position.x - car->halfWidth - 0.03f + 0.001f, car->body.position.z + car->boxCentreZ,
                        0.03f);
    objectBuildPointBody(p, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(objectPushCollide(body, 1, car->halfWidth, car->halfLength), 1);
    EXPECT_FALSE(crashBlockOf(objectCrashObject(p))->active) << "a push of 0.002 or less starts no crash";
}

TEST_F(CollisionTest, ContactPushesOnlyCollidingBodiesByAtMostAShareOfTheirSize)
{
    CarData* car = moving(0, classTopFuel, 1.0f, 12.0f);
    carSyncBody(car);
    GenObject* body = car->parts[carPartBody];
    for (const bool colliding : {false, true}) {
        GenObject* piece = prop(car->body.position.x, car->body.position.z + 0.02f, 0.01f);
        objectSetStateList(piece, 4);
        GenObject* crash = objectBuildPointBody(piece, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        CrashBlock* b = crashBlockOf(crash);
        const Vector3 still{};
        // Started with no push and no spin, so a change in the points' velocities afterwards comes
        // from the contact.
        crashStart(crash, piece, &still, &still);
        // Written after crashStart, so the flag has this round's value whatever the start left in
        // it.
        b->colliding = colliding ? 1 : 0;
        Vector3 before[crashPointLimit];
        for (std::int32_t i = 0; i < b->pointCount; ++i)
            before[i] = b->points[i].velocity;
        const std::int32_t pushed = carCollideObjects(body);
        EXPECT_EQ(pushed, colliding ? 1 : 0);
        // For the radius prop() gives a half-size of 0.01, about 0.0173, the most a point's
        // velocity may change is about 0.00087.
        const float most = piece->radius * 0.05f;
        for (std::int32_t i = 0; i < b->pointCount; ++i) {
            const Vector3 d{b->points[i].velocity.x - before[i].x, b->points[i].velocity.y - before[i].y,
                            b->points[i].velocity.z - before[i].z};
            EXPECT_LE(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), most + 1e-6f);
        }
        // The piece goes before the next round, so that the count of pushed bodies covers that
        // round's piece alone.
        objectDestroy(piece);
        objectReclaimDead();
    }
}

TEST_F(CollisionTest, PropGoesBackToItsStartWithAFreshBodyAtTheNextRun)
{
    raceRunStarted = 0;
    GenObject* p = prop(0.3f, 20.0f, 0.03f);
    // The 0.7 and 0.05 come back as stiffness and springDamping at the end: the fresh body must be
    // built with the old one's settings, not with defaults.
    objectBuildPointBody(p, 0.0f, 0.7f, 0.05f, 0.0f, 0.0f);
    const Vector3 push{0.05f, 0.0f, 0.0f};
    const Vector3 spin{3.0f, 0.0f, 0.0f};
    crashStart(objectCrashObject(p), p, &push, &spin);
    for (std::int32_t i = 0; i < 20; ++i)
        updateCrashObject(objectCrashObject(p));
    // The prop must really have left its start, or finding it there after the reset would prove
    // nothing.
    EXPECT_NE(p->position.x, 0.3f);
    pushableObjectReset(p);
    EXPECT_NE(p->position.x, 0.3f) << "nothing while no run starts";
    raceRunStarted = 1;
    pushableObjectReset(p);
    // The flag is global and is put back at once, so that it does not start a run for later tests.
    raceRunStarted = 0;
    EXPECT_EQ(p->position.x, 0.3f);
    EXPECT_EQ(p->position.z, 20.0f);
    // The block is looked up again after the reset, because the prop now has a fresh body.
    const CrashBlock* b = objectCrashBlock(p);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->active);
    EXPECT_FLOAT_EQ(b->stiffness, 0.7f);
    EXPECT_FLOAT_EQ(b->springDamping, 0.05f);
}

}  // namespace
