#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "kit/loop/frame_words.h"
#include "kit/draw2d/screens.h"
#include "car/car_world.h"
#include "car/driver/computer_driver.h"
#include "car/harness/race_harness.h"
#include "car/parts/roster.h"
#include "car/race.h"
#include "car/setup/tuning.h"
#include "car/step/car_object.h"
#include "car_test_support.h"
#include "kit/settings/options_record.h"

namespace {

// Both lanes computer-driven; the class's time of a computer car on a
// neutral track, and how far a run of any driver may stray from it.
struct SkillCase {
    const char* tier;
    std::int32_t carClass;
    std::int32_t driver;
    std::int32_t opponent;
    float expected;  // seconds
    float band;
};

TEST(ComputerDriverRace, EachSkillFinishesInsideItsClassBand)
{
    TestEngine engine{0x10000, randomPluginAttach};
    ASSERT_TRUE(engine.started());
    const SkillCase cases[] = {
        {"Top Fuel legend", classTopFuel, 0, 30, 4.7f, 0.5f},
        {"Top Fuel professional", classTopFuel, 8, 30, 4.7f, 0.5f},
        {"Top Fuel generic", classTopFuel, 30, 8, 4.7f, 0.5f},
        {"Funny Car legend", classFunnyCar, 52, 75, 4.9f, 0.4f},
        {"Funny Car professional", classFunnyCar, 58, 75, 4.9f, 0.4f},
        {"Funny Car generic", classFunnyCar, 75, 58, 4.9f, 0.4f},
        {"Pro Stock legend", classProStock, 101, 125, 6.72f, 0.25f},
        {"Pro Stock professional", classProStock, 105, 125, 6.72f, 0.25f},
        {"Pro Stock generic", classProStock, 125, 105, 6.72f, 0.25f},
    };
    for (const SkillCase& c : cases) {
        for (std::int32_t difficulty = 0; difficulty < 2; ++difficulty) {
            SCOPED_TRACE(std::string(c.tier) + (difficulty ? ", professional difficulty" : ", rookie difficulty"));
            std::int32_t finished = 0;
            for (std::uint32_t seed = 1; seed <= 4; ++seed) {
                RaceSetup setup;
                setup.carClass = c.carClass;
                setup.seed = seed;
                setup.difficulty = difficulty;
                setup.lanes[0].driverId = c.driver;
                setup.lanes[1].driverId = c.opponent;
                RaceResult result;
                ASSERT_TRUE(raceHarnessRun(setup, &result));
                ASSERT_TRUE(result.complete);
                const RaceLaneResult& lane = result.lanes[0];
                // A random engine failure is part of racing, not of driving.
                if (lane.engineBlown)
                    continue;
                ASSERT_TRUE(lane.finished) << "seed " << seed;
                ++finished;
                const float et = static_cast<float>(lane.slip.elapsedTime) * 0.001f;
                EXPECT_NEAR(et, c.expected, c.band) << "seed " << seed;
                EXPECT_GT(lane.slip.reactionTime, 0) << "a computer driver never fouls on a clean tree";
                EXPECT_LT(lane.slip.reactionTime, 250);
            }
            EXPECT_GE(finished, 3);
        }
    }
}

// The lane's time of a race, or 0 when its engine blew.
std::int32_t elapsedOrBlown(std::int32_t carClass, std::int32_t driver, std::int32_t difficulty, std::uint32_t seed)
{
    RaceSetup setup;
    setup.carClass = carClass;
    setup.seed = seed;
    setup.difficulty = difficulty;
    setup.lanes[0].driverId = driver;
    RaceResult result;
    if (!raceHarnessRun(setup, &result) || !result.complete || result.lanes[0].engineBlown)
        return 0;
    EXPECT_TRUE(result.lanes[0].finished);
    return result.lanes[0].slip.elapsedTime;
}

// At the professional difficulty a driver runs his row all but as it stands,
// so the seed changes little more than the tree and how far his set-up strays:
// his times stay within a tenth, where a clutch that locks and lets go on
// alternate frames put 0.7 s between one seed and the next. A generic Pro
// Stock driver spins the tyres at his shift to third for about as long as
// his feel lets him before he lifts, so a seed may take that lift away:
// one lift's worth more. Each legend is at least as quick there as at the
// rookie difficulty.
TEST(ComputerDriverRace, ProfessionalDriverRunsTheSameTimeWhateverTheSeed)
{
    TestEngine engine{0x10000, randomPluginAttach};
    ASSERT_TRUE(engine.started());
    struct Case {
        const char* tier;
        std::int32_t carClass;
        std::int32_t driver;
        bool legend;
        std::int32_t spreadMs;
    } const cases[] = {
        {"Top Fuel legend", classTopFuel, 0, true, 100},
        {"Top Fuel professional", classTopFuel, 8, false, 100},
        {"Top Fuel generic", classTopFuel, 30, false, 100},
        {"Funny Car legend", classFunnyCar, 52, true, 100},
        {"Funny Car professional", classFunnyCar, 58, false, 100},
        {"Funny Car generic", classFunnyCar, 75, false, 100},
        {"Pro Stock legend", classProStock, 101, true, 100},
        {"Pro Stock generic", classProStock, 125, false, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tier);
        std::vector<std::int32_t> times;
        double rookieSum = 0.0;
        std::int32_t rookieRuns = 0;
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            if (const std::int32_t et = elapsedOrBlown(c.carClass, c.driver, 1, seed))
                times.push_back(et);
            if (!c.legend)
                continue;
            if (const std::int32_t et = elapsedOrBlown(c.carClass, c.driver, 0, seed)) {
                rookieSum += et;
                ++rookieRuns;
            }
        }
        ASSERT_GE(times.size(), 4u);
        const auto [fastest, slowest] = std::minmax_element(times.begin(), times.end());
        EXPECT_LE(*slowest - *fastest, c.spreadMs) << "fastest " << *fastest << " ms, slowest " << *slowest << " ms";
        if (c.legend) {
            ASSERT_GE(rookieRuns, 4);
            const double professional = std::accumulate(times.begin(), times.end(), 0.0) / times.size();
            EXPECT_LE(professional, rookieSum / rookieRuns);
        }
    }
}

// Every fuel-car row of the computer set-ups, as a professional runs it (the
// row almost exactly), keeps its engine off the rev limit through the launch:
// a clutch that slips the engine past the rev limit for the over-rev count's
// time blows it on every run.
TEST(ComputerDriverRace, EveryFuelCarRowLaunchesWithoutOverRevving)
{
    TestEngine engine{0x10000, randomPluginAttach};
    ASSERT_TRUE(engine.started());
    std::vector<std::int32_t> rows(20);
    std::iota(rows.begin(), rows.end(), 0);
    rows.push_back(30);
    rows.push_back(31);
    for (std::int32_t row : rows) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        RaceSetup setup;
        setup.carClass = row >= 30 ? row - 30 : row / 10;
        setup.difficulty = 1;
        ASSERT_TRUE(raceHarnessBegin(setup));
        CarData* car = carOfLane(0);
        car->behaviourCode = row;
        carSetupComputerTuning(0);
        const float limit = static_cast<float>(framesPerSecond) * 0.2f;
        float worst = 0.0f;
        for (std::int32_t frame = 0; frame < 20000 && car->speedMph < 150.0f && !car->engineBlown; ++frame) {
            raceHarnessFrame();
            worst = std::max(worst, carLanes[0].overrevCount);
        }
        EXPECT_EQ(car->engineBlown, 0);
        EXPECT_GE(car->speedMph, 150.0f);
        EXPECT_LT(worst, limit * 0.5f) << "the over-rev count stays well short of a blow";
        raceHarnessEnd();
    }
}

using ComputerDriverTest = CarTest;

TEST_F(ComputerDriverTest, SteeringGainHalvesAtAHundredMph)
{
    CarData* car = makeCar(0, classTopFuel, true);
    car->racePhase = phaseLaunched;
    car->steerResponse = 1.0f;
    car->velocity = Vector3{0.0f, 0.0f, 0.01f};
    // Off the lane line by 0.05: the aim point lies ahead on the line, the
    // angle to it scaled by 180 / (60 - 32) and the rookie's gain 2.5 taken
    // down by 100 / (mph + 100).
    struct Case {
        float offset, mph;
    } const cases[] = {{0.05f, 0.0f}, {0.05f, 100.0f}, {-0.05f, 100.0f}, {0.0f, 50.0f}};
    for (const Case& c : cases) {
        car->body.position.x = car->startLine.x + c.offset;
        car->speedMph = c.mph;
        carComputerDriver(car);
        const float ahead = c.mph * 0.002770909f + 0.91440004f;
        const float a = std::min(std::atan(std::fabs(c.offset) / ahead) * 180.0f / 28.0f, 1.0f);
        const float expected = (c.offset > 0.0f ? 1.0f : -1.0f) * a * 255.0f * 2.5f * 100.0f / (c.mph + 100.0f);
        EXPECT_NEAR(static_cast<float>(car->embeddedControls.stick[padSteerStick]), c.offset == 0.0f ? 0.0f : expected, 1.0f)
            << c.offset << " " << c.mph;
    }
}

TEST_F(ComputerDriverTest, PreStagedCarWaitsLongerAsADeepStager)
{
    struct Case {
        std::int32_t deep;
        std::int32_t waited;
        bool holds;
    } const cases[] = {{0, 2999, true}, {0, 3000, false}, {1, 4999, true}, {1, 5000, false}};
    for (const Case& c : cases) {
        CarData* car = makeCar(0, classTopFuel, true);
        CarData* other = makeCar(1, classTopFuel, true);
        other->racePhase = phaseStaged;
        other->deepStager = 1;
        car->racePhase = phasePreStaged;
        car->deepStager = c.deep;
        car->preStageTick = 1000;
        carRaceTick = 1000 + c.waited;
        car->speedMph = 0.0f;
        carComputerDriver(car);
        EXPECT_EQ(car->embeddedControls.pressure[padBrakePressure], c.holds ? 255 : 0) << c.deep << " " << c.waited;
        carDestroyLane(0);
        carDestroyLane(1);
    }
}

TEST_F(ComputerDriverTest, LaunchTickFollowsLaunchSkill)
{
    struct Case {
        std::int32_t carClass;
        float launchSkill;
        std::int32_t releaseMs;   // the brake and line lock let go in the staged phase
        std::int32_t throttleMs;  // the running car's throttle opens
    } const cases[] = {
        {classTopFuel, 1.0f, 270, 270},
        {classTopFuel, 0.0f, 370, 370},
        {classProStock, 1.0f, 270, 135},
        {classProStock, 0.0f, 370, 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carClass * 10 + static_cast<int>(c.launchSkill));
        CarData* car = makeCar(0, c.carClass, true);
        car->launchSkill = c.launchSkill;
        treeRunning = 1;
        treeStartTick = 5000;
        car->racePhase = phaseStaged;
        placeFrontWheel(car, -0.001f);
        for (std::int32_t t : {c.releaseMs - 1, c.releaseMs}) {
            carRaceTick = treeStartTick + t;
            carComputerDriver(car);
            const bool released = car->embeddedControls.pressure[padBrakePressure] == 0 &&
                                  !(car->embeddedControls.buttons & buttonLineLock);
            EXPECT_EQ(released, t == c.releaseMs) << t;
        }
        car->racePhase = phaseLaunched;
        car->slip.runStartTick = 0;
        for (std::int32_t t : {c.throttleMs - 1, c.throttleMs}) {
            carRaceTick = treeStartTick + t;
            carComputerDriver(car);
            EXPECT_EQ(car->embeddedControls.pressure[padThrottlePressure] > 0, t == c.throttleMs) << t;
        }
        carDestroyLane(0);
    }
}

// The harness's strip: lane walls at x +-0.907824, the back wall and the end
// of the run-off; with stripOpening an opening in the -x wall from z 60 to 61.
// Another level moves the walls.
bool stripOpening = true;
struct StripWalls {
    float side, back, end;
};
constexpr StripWalls harnessWalls{0.907824f, -5.3658404f, 90.646555f};
StripWalls stripWalls = harnessWalls;

bool stripWithTurnOff(const Vector3* start, Vector3* end)
{
    float best = 2.0f;
    auto cross = [&](float from, float to, float plane) {
        if ((from < plane) != (to < plane) && from != to)
            best = std::min(best, (plane - from) / (to - from));
    };
    for (float wall : {stripWalls.side, -stripWalls.side}) {
        const float t = (wall - start->x) / (end->x - start->x);
        const float z = start->z + (end->z - start->z) * t;
        if (stripOpening && wall < 0.0f && z > 60.0f && z < 61.0f)
            continue;
        cross(start->x, end->x, wall);
    }
    cross(start->z, end->z, stripWalls.back);
    cross(start->z, end->z, stripWalls.end);
    if (best > 1.0f)
        return false;
    *end = Vector3{start->x + (end->x - start->x) * best, start->y + (end->y - start->y) * best,
                   start->z + (end->z - start->z) * best};
    return true;
}

bool noWorld(const Vector3*, Vector3*)
{
    return false;
}

TEST_F(ComputerDriverTest, TrackMeasurementsAndTheTurnOff)
{
    carLineQuery = stripWithTurnOff;
    carMeasureTrack();
    carFindTurnOff();
    EXPECT_NEAR(trackHalfWidth, 0.877824f, 1e-5f);
    EXPECT_NEAR(trackRunOffEnd, 90.586555f, 1e-4f);
    EXPECT_NEAR(trackBackWall, -(5.3658404f - 0.15f), 1e-4f);
    ASSERT_EQ(trackTurnOffFound, 1);
    EXPECT_LT(trackTurnOffPoint.x, 0.0f) << "on the side of the opening";
    EXPECT_GT(trackTurnOffPoint.z, 59.4f);
    EXPECT_LT(trackTurnOffPoint.z, 60.8f);

    // Walls all the way: no turn-off.
    stripOpening = false;
    carFindTurnOff();
    stripOpening = true;
    EXPECT_EQ(trackTurnOffFound, 0);

    // A narrower strip with a shorter run-off and the back wall nearer the
    // line: the globals the walls, the crash bodies and the wheelie read
    // follow the level.
    stripWalls = StripWalls{0.7f, -5.0f, 88.0f};
    carMeasureTrack();
    stripWalls = harnessWalls;
    EXPECT_NEAR(trackHalfWidth, 0.67f, 1e-4f);
    EXPECT_NEAR(trackRunOffEnd, 87.94f, 1e-4f);
    EXPECT_NEAR(trackBackWall, -(5.0f - 0.15f), 1e-4f);

    // Nothing to hit: the measurements' defaults.
    carLineQuery = noWorld;
    carMeasureTrack();
    EXPECT_NEAR(trackHalfWidth, 0.877824f, 1e-6f);
    EXPECT_NEAR(trackRunOffEnd, 90.586555f, 1e-6f);
    EXPECT_NEAR(trackBackWall, -5.3658404f, 1e-6f);
}

TEST_F(ComputerDriverTest, WithoutATurnOffTheCarBrakesToAStop)
{
    CarData* car = makeCar(0, classTopFuel, true);
    trackTurnOffFound = 0;
    struct Case {
        std::int32_t phase;
        float distance, mph;
        std::int32_t brake;
        bool chute;
    } const cases[] = {
        {phasePastFinish, 42.5f, 250.0f, 120, true},
        {phasePastFinish, 41.0f, 250.0f, 120, false},
        {phaseRunOver, 50.0f, 40.0f, 130, false},
        {phaseRunFailed, 50.0f, 40.0f, 120, false},
    };
    for (const Case& c : cases) {
        car->racePhase = c.phase;
        car->chuteOut = 0;
        car->speedMph = c.mph;
        placeFrontWheel(car, c.distance);
        car->slip.distance = c.distance;
        carComputerDriver(car);
        EXPECT_EQ(car->embeddedControls.pressure[padBrakePressure], c.brake) << c.phase;
        EXPECT_EQ((car->embeddedControls.justPressed & buttonChute) != 0, c.chute) << c.phase;
        EXPECT_EQ(car->turnOffState, 0);
    }
}

// After the finish: a car rolling slowly to the turn-off it chose brakes at
// half, and brakes in full once past it or while fast; a disqualified car
// at speed with its chute still packed leaves the brakes alone.
TEST_F(ComputerDriverTest, BrakingAfterTheFinishByTheTurnOffAndThePackedChute)
{
    CarData* car = makeCar(0, classTopFuel, true);
    trackTurnOffFound = 1;
    trackTurnOffPoint = Vector3{-0.8f, 0.03f, 60.0f};
    struct Case {
        const char* name;
        std::int32_t phase, turnOffState;
        float distance, mph;
        bool chuteOut;
        std::int32_t brake;
    } const cases[] = {
        {"slow, turn-off ahead", phaseRunOver, 2, 55.0f, 30.0f, true, 65},
        {"at 45, turn-off ahead", phaseRunOver, 2, 55.0f, 45.0f, true, 65},
        {"fast, turn-off ahead", phaseRunOver, 2, 55.0f, 60.0f, true, 130},
        {"slow, past the turn-off", phaseRunOver, 2, 61.0f, 30.0f, true, 130},
        {"slow, no turn-off chosen", phaseRunOver, 0, 55.0f, 30.0f, true, 130},
        {"disqualified, fast, chute packed", phaseRunFailed, 0, 30.0f, 150.0f, false, 0},
        {"disqualified, fast, chute out", phaseRunFailed, 0, 30.0f, 150.0f, true, 120},
        {"disqualified, slow, chute packed", phaseRunFailed, 0, 30.0f, 60.0f, false, 120},
    };
    for (const Case& c : cases) {
        car->racePhase = c.phase;
        car->turnOffState = c.turnOffState;
        car->chuteOut = c.chuteOut ? 1 : 0;
        car->speedMph = c.mph;
        car->velocity = Vector3{0.0f, 0.0f, 0.01f};
        placeFrontWheel(car, c.distance);
        car->slip.distance = c.distance;
        carComputerDriver(car);
        EXPECT_EQ(car->embeddedControls.pressure[padBrakePressure], c.brake) << c.name;
    }
    trackTurnOffFound = 0;
}

// Wheelspin after the launch: the driver lifts once the spell of spin has
// lasted longer than his feel for the throttle allows (250 ms, and up to
// 200 more for a driver with less feel), holds the lesser throttle for the
// lift's 60 ms, closes it for 120 and then drives on 30 lower.
TEST_F(ComputerDriverTest, ALongerSpellOfWheelspinThanTheDriversFeelAllowsMakesHimLift)
{
    for (const float skill : {0.9f, 0.5f}) {
        SCOPED_TRACE(skill);
        CarData* car = makeCar(0, classTopFuel, true);
        treeGreen = 1;
        car->racePhase = phaseLaunched;
        car->throttleSkill = skill;
        car->aggression = 0.5f;
        car->rearSlipping = 1;
        const auto allowed = static_cast<std::int32_t>((1.0f - skill) * 200.0f + 250.0f);
        const std::int32_t start = 5000;
        auto at = [&](std::int32_t ms) {
            carRaceTick = start + ms;
            carComputerThrottle(car, &car->embeddedControls, 10.0f);
            return car->pedal;
        };
        at(0);
        EXPECT_EQ(at(allowed), 255.0f) << "a spell of exactly the allowed length";
        EXPECT_EQ(car->liftCount, 0);
        at(allowed + 1);
        EXPECT_EQ(car->liftCount, 1) << "the lift starts";
        EXPECT_EQ(at(allowed + 2), 225.0f);
        EXPECT_EQ(at(allowed + 60), 225.0f);
        EXPECT_EQ(at(allowed + 61), 0.0f) << "closed";
        EXPECT_EQ(at(allowed + 180), 0.0f);
        car->rearSlipping = 0;
        EXPECT_EQ(at(allowed + 181), 225.0f) << "on again, 30 lower";
        EXPECT_EQ(car->liftCount, 1);
        car->rearSlipping = 1;
        at(allowed + 200);
        EXPECT_EQ(at(allowed + 200 + allowed), 225.0f) << "a new spell counts from its own start";
        EXPECT_EQ(car->liftCount, 1);
        carDestroyLane(0);
    }
    treeGreen = 0;
}

TEST_F(ComputerDriverTest, RaceOrderAndLeavingTheStrip)
{
    CarData* a = makeCar(0, classTopFuel, true);
    CarData* b = makeCar(1, classTopFuel, true);
    struct Case {
        float da, db;
        std::int32_t pa, pb;
        std::int32_t totalA, totalB, finishA, finishB;
        std::int32_t order;
    } const cases[] = {
        {41, 41, phasePastFinish, phasePastFinish, 5000, 4900, 0, 0, 1},
        {41, 41, phasePastFinish, phasePastFinish, 4800, 4900, 0, 0, 0},
        {41, 41, phaseRunOver, phasePastFinish, 0, 0, 0, 0, 1},
        {41, 41, phaseRunOver, phaseRunOver, 0, 0, 900, 1000, 1},
        {41, 41, phaseRunOver, phaseRunOver, 0, 0, 1100, 1000, 0},
        {20, 41, phaseLaunched, phaseLaunched, 0, 0, 0, 0, -1},
        {41, 20, phasePastFinish, phaseRunOver, 0, 0, 0, 0, 0},
        {41, 20, phasePastFinish, phaseLaunched, 0, 0, 0, 0, -1},
        {41, 20, phaseRunOver, phasePastFinish, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        a->slip.distance = c.da;
        b->slip.distance = c.db;
        a->racePhase = c.pa;
        b->racePhase = c.pb;
        a->slip.totalTime = c.totalA;
        b->slip.totalTime = c.totalB;
        a->finishTick = c.finishA;
        b->finishTick = c.finishB;
        EXPECT_EQ(carRaceOrder(a, b), c.order) << c.da << " " << c.pa << " " << c.pb;
    }

    struct Out {
        float x, distance;
        std::int32_t outside;
    } const outs[] = {{1.13f, 20.0f, 0}, {1.14f, 20.0f, 1}, {2.27f, 41.0f, 0}, {2.28f, 41.0f, 1}, {-1.14f, 20.0f, 1}};
    for (const Out& o : outs) {
        a->body.position.x = o.x;
        a->slip.distance = o.distance;
        EXPECT_EQ(carIsOutsideStrip(a), o.outside) << o.x << " " << o.distance;
    }
    EXPECT_EQ(cameraTargetCar(b->parts[carPartBody]), b);
    EXPECT_EQ(cameraTargetCar(nullptr), nullptr);
}

}  // namespace
