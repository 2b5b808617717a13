/*
 * Runs whole drag races through the race harness and checks what they leave behind: timing slips,
 * race phases, clutch behaviour, chutes, wrecks and debris. A test fills a RaceSetup, then either
 * hands it to raceHarnessRun and reads the RaceResult, or calls raceHarnessBegin, steps with
 * raceHarnessFrame while watching the live cars, and closes with raceHarnessEnd. The live style
 * exists for rules that must hold on every frame, which a final result can't show. Cars, object
 * lists and netOnline are shared globals, so a race has to be closed before the next begins.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "online/net_lobby.h"
#include "car/damage/chute.h"
#include "car/step/car_object.h"
#include "car/crash/crash.h"
#include "car/pointbody/crash_body.h"
#include "car/harness/race_harness.h"
#include "car/race.h"
#include "objects/objects.h"
#include "engine/plugins/random.h"
#include "test_device.h"

namespace {

// The engine is a member, so googletest builds a new one for each test and destroys it afterwards.
// It attaches the random plugin that the harness needs; the plain TEST at the end of the file
// leaves this fixture out on purpose.
class RaceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.started()); }
    TestEngine engine{0x10000, randomPluginAttach};
};

// A player's car with the class's default tune on a neutral track, driven
// through its pad by the computer driver, against a computer car.
RaceSetup defaultTune(std::int32_t carClass)
{
    // Only the class and the two driver flags are set here. Everything else keeps the RaceSetup
    // defaults, and callers change the seed, difficulty or tape on the returned copy before
    // starting the race.
    RaceSetup setup;
    setup.carClass = carClass;
    setup.lanes[0].computerDriven = false;
    setup.lanes[1].computerDriven = true;
    return setup;
}

TEST_F(RaceTest, DefaultTunesRunTheirClassesNumbers)
{
    // The limits are inclusive bands rather than exact figures, so small changes in the car's
    // physics may move a result without failing the test.
    struct Case {
        std::int32_t carClass;
        std::int32_t etLow, etHigh;
        float trapLow, trapHigh;
    } const cases[] = {
        {classTopFuel, 4400, 5200, 300.0f, 340.0f},
        {classFunnyCar, 4600, 5400, 280.0f, 340.0f},
        {classProStock, 6600, 7300, 195.0f, 215.0f},
    };
    for (const Case& c : cases) {
        RaceResult result;
        ASSERT_TRUE(raceHarnessRun(defaultTune(c.carClass), &result));
        const RaceLaneResult& lane = result.lanes[0];
        SCOPED_TRACE(c.carClass);
        // A lane that didn't finish has no slip worth comparing, so the test stops here instead of
        // reporting every number below as wrong.
        ASSERT_TRUE(lane.finished);
        EXPECT_EQ(lane.engineBlown, 0);
        EXPECT_GE(lane.slip.elapsedTime, c.etLow);
        EXPECT_LE(lane.slip.elapsedTime, c.etHigh);
        EXPECT_GE(lane.slip.trapSpeed, c.trapLow);
        EXPECT_LE(lane.slip.trapSpeed, c.trapHigh);
        EXPECT_GT(lane.slip.reactionTime, 0);
    }
}

// From the frame the clutch first reads fully engaged up to the finish line
// the revs never turn back by more than a little from one frame to the next
// in the same gear, and once the clutch has tied the engine to the wheels it
// stays locked in that gear. A clutch whose lock drops the revs to the
// wheels', lets go at the lower revs and locks again on the next frame swings
// the revs by thousands on alternate frames.
TEST_F(RaceTest, LockedUpClutchKeepsTheRevsSteady)
{
    struct Case {
        const char* name;
        std::int32_t carClass;
        std::int32_t driver;  // below 0: the player's car with the default tune
        std::int32_t difficulty;
    } const cases[] = {
        {"Top Fuel default tune", classTopFuel, -1, 1},
        {"Funny Car default tune", classFunnyCar, -1, 1},
        {"Pro Stock default tune", classProStock, -1, 1},
        {"Top Fuel legend", classTopFuel, 0, 1},
        {"Top Fuel generic", classTopFuel, 30, 1},
        {"Top Fuel professional, rookie difficulty", classTopFuel, 8, 0},
        {"Funny Car legend", classFunnyCar, 52, 1},
        {"Funny Car generic, rookie difficulty", classFunnyCar, 75, 0},
    };
    // The largest back-and-forth swing of the revs that still counts as steady. The fault
    // described above swings by thousands, so it lands far over this limit.
    constexpr float smallTurn = 100.0f;
    for (const Case& c : cases) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
            RaceSetup setup = defaultTune(c.carClass);
            setup.seed = seed;
            setup.difficulty = c.difficulty;
            // Zero is a real driver id, so only a negative value keeps the player's car from
            // defaultTune.
            if (c.driver >= 0) {
                setup.lanes[0].computerDriven = true;
                setup.lanes[0].driverId = c.driver;
            }
            ASSERT_TRUE(raceHarnessBegin(setup));
            const CarData* car = carOfLane(0);
            bool engaged = false;
            // Gear in which the clutch has locked, or 0 while there is none.
            std::int32_t tiedGear = 0;
            std::int32_t unlocked = 0;
            float worstTurn = 0.0f;
            float last[2] = {0.0f, 0.0f};
            std::int32_t lastGear[2] = {0, 0};
            // The loop stops once the car is past the line, so the revs after the finish are not
            // judged. The frame cap ends the loop for a car that never gets there.
            for (std::int32_t frame = 0; frame < 20000 && car->racePhase < phasePastFinish; ++frame) {
                raceHarnessFrame();
                // Frames before the launch are left out entirely, so clutch work at the start line
                // neither counts as a slip nor enters the rev history.
                if (!car->launched)
                    continue;
                // Compared with the gear tied on an earlier frame, so this must run before
                // tiedGear is updated. The frame on which the clutch first locks is therefore not
                // judged.
                if (tiedGear != 0 && car->gear == tiedGear && !(car->clutchLocked && car->clutch == 1.0f))
                    ++unlocked;
                // A locked clutch ties the current gear. An unlocked one in that same gear keeps
                // the tie, so each further loose frame is counted too. A change of gear while
                // unlocked clears it: tied in 1 and loose in 2 gives 0, and counting resumes once
                // the clutch locks in 2.
                tiedGear = car->clutchLocked ? car->gear : tiedGear == car->gear ? tiedGear : 0;
                // Three frames in one gear are needed to compare two changes; the drop in revs at
                // a shift would otherwise look like a turn.
                if (engaged && lastGear[0] == car->gear && lastGear[1] == car->gear) {
                    const float before = last[0] - last[1];
                    const float after = car->revs - last[0];
                    // Changes of opposite sign give a negative product, and the smaller of the two
                    // is the size of the turn. Revs of 8000, 8300, 8250 make a turn of 50, which
                    // passes; 8000, 6000, 8000 make one of 2000, which fails.
                    if (before * after < 0.0f)
                        worstTurn = std::max(worstTurn, std::min(std::fabs(before), std::fabs(after)));
                }
                // Set after the check above, so the first engaged frame only serves as history for
                // later ones. It stays set even if the clutch slips again.
                engaged = engaged || car->clutch >= 1.0f;
                // The older entry is overwritten first; the other order would put the same revs in
                // both.
                last[1] = last[0];
                last[0] = car->revs;
                lastGear[1] = lastGear[0];
                lastGear[0] = car->gear;
            }
            // Without this a clutch that never engaged would pass, because worstTurn would still
            // be 0.
            EXPECT_TRUE(engaged) << "the clutch locks up before the line";
            EXPECT_EQ(unlocked, 0) << "frames a tied clutch let go";
            EXPECT_LT(worstTurn, smallTurn);
            raceHarnessEnd();
        }
    }
}

void expectSlipInvariants(const RaceLaneResult& lane)
{
    // Call this only for a lane that finished. The split times must rise strictly down the track,
    // and the total is measured from the green: a reaction of 500 and an elapsed time of 4600 give
    // 5100.
    const TimingSlip& s = lane.slip;
    EXPECT_GT(s.reactionTime, 0);
    EXPECT_GT(s.time60, 0);
    EXPECT_LT(s.time60, s.time330);
    EXPECT_LT(s.time330, s.time660);
    EXPECT_LT(s.time660, s.time1000);
    EXPECT_LT(s.time1000, s.elapsedTime);
    EXPECT_EQ(s.finishTime, s.elapsedTime);
    EXPECT_EQ(s.totalTime, s.reactionTime + s.elapsedTime);
    EXPECT_EQ(lane.crossingFrames, 1) << "the front wheel crosses the line once";
    EXPECT_EQ(s.trapSpeed, lane.crossingSpeed) << "the trap speed is the crossing frame's";
    EXPECT_EQ(s.finishTime, lane.firstFinishTime) << "the finish is taken once";
    EXPECT_GE(lane.racePhase, phasePastFinish);
    // A run that ended after the line (13 or 14) has its finish tick, taken once.
    if (lane.racePhase >= phaseRunOver)
        EXPECT_NE(lane.finishTick, 0);
    else
        EXPECT_EQ(lane.finishTick, 0);
    EXPECT_EQ(lane.finishTick, lane.firstFinishTick);
}

TEST_F(RaceTest, TimeSlipInvariantsOverSeededRaces)
{
    std::int32_t finished = 0;
    std::int32_t runs = 0;
    for (std::int32_t carClass = 0; carClass < 3; ++carClass) {
        for (std::uint32_t seed = 1; seed <= 8; ++seed) {
            RaceSetup setup;
            setup.carClass = carClass;
            setup.seed = seed;
            // Bit 0 of the seed picks the mode and bit 1 the difficulty, so seeds 1 to 8 meet each
            // of the four pairings twice.
            setup.gameMode = seed & 1 ? 1 : 2;
            setup.difficulty = seed & 2 ? 1 : 0;
            setup.conditions = levelPresetNeutral();
            // Comes after the neutral conditions are assigned, which would overwrite it. The seeds
            // spread the air from 65 to 100 degrees.
            setup.conditions.airTemperature = 60.0f + 5.0f * static_cast<float>(seed);
            setup.runToStop = true;
            RaceResult result;
            ASSERT_TRUE(raceHarnessRun(setup, &result));
            EXPECT_TRUE(result.complete);
            for (const RaceLaneResult& lane : result.lanes) {
                ++runs;
                SCOPED_TRACE(testing::Message() << "class " << carClass << " seed " << seed);
                // Not finishing is allowed, but such a run must have ended rather than still be
                // under way. Its slip is not checked.
                if (!lane.finished) {
                    EXPECT_GE(lane.racePhase, phaseRunOver) << "a run without a slip has ended";
                    continue;
                }
                ++finished;
                expectSlipInvariants(lane);
            }
        }
    }
    // Whole-number form of "at least 80 percent". Three classes, eight seeds and two lanes make 48
    // runs, so 39 must finish.
    EXPECT_GE(finished * 10, runs * 8) << "most seeded runs finish";
}

TEST_F(RaceTest, SameSeedSameSlipTwice)
{
    for (std::int32_t carClass = 0; carClass < 3; ++carClass) {
        RaceSetup setup = defaultTune(carClass);
        setup.seed = 77;
        RaceResult first;
        RaceResult second;
        ASSERT_TRUE(raceHarnessRun(setup, &first));
        ASSERT_TRUE(raceHarnessRun(setup, &second));
        EXPECT_EQ(first.frames, second.frames);
        for (std::int32_t lane = 0; lane < 2; ++lane) {
            // Compared byte by byte, with no tolerance: the same seed has to repeat each time on
            // the slip exactly.
            EXPECT_EQ(std::memcmp(&first.lanes[lane].slip, &second.lanes[lane].slip, sizeof(TimingSlip)), 0)
                << carClass << " " << lane;
            EXPECT_EQ(first.lanes[lane].finalPosition.z, second.lanes[lane].finalPosition.z);
        }
    }
}

TEST_F(RaceTest, SetUpDrawsMakeDifferentSeedsRaceDifferently)
{
    RaceSetup setup;
    setup.carClass = classFunnyCar;
    setup.gameMode = 2;
    setup.difficulty = 0;
    RaceResult a;
    RaceResult b;
    // The same setup is used for both races, so the seed is the only input that differs.
    setup.seed = 3;
    ASSERT_TRUE(raceHarnessRun(setup, &a));
    setup.seed = 4;
    ASSERT_TRUE(raceHarnessRun(setup, &b));
    EXPECT_NE(std::memcmp(&a.lanes[1].slip, &b.lanes[1].slip, sizeof(TimingSlip)), 0);
}

TEST_F(RaceTest, PlayerWhoNeverStagesIsOutAfterTheStagingTime)
{
    // Standing on the brake behind the line: the tree waits for the player
    // for 85 seconds, then runs for the computer car alone.
    RaceSetup setup = defaultTune(classTopFuel);
    setup.lanes[0].tape = {PadTapeEntry{0, 0, 0, 0, 0, 255}};
    // Must leave room for the full staging wait and then the computer car's whole run.
    setup.frameLimit = 8000;
    RaceResult result;
    ASSERT_TRUE(raceHarnessRun(setup, &result));
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.lanes[0].racePhase, phaseRunOver);
    EXPECT_FALSE(result.lanes[0].finished);
    // The car is put out on the first frame after the wait runs out, so the tick may lie slightly
    // past 85000.
    EXPECT_GE(result.lanes[0].finishTick, 85000);
    EXPECT_LT(result.lanes[0].finishTick, 85100);
    EXPECT_TRUE(result.lanes[1].finished);
    EXPECT_GT(result.lanes[1].slip.runStartTick, 85000);
}

TEST_F(RaceTest, TapeDrivesAPlayersCar)
{
    // Roll up in gear at a crawl; the car leaves the line without a tree.
    RaceSetup setup = defaultTune(classTopFuel);
    setup.lanes[0].tape = {PadTapeEntry{0, 0, 0, 0, 40, 0}};
    setup.frameLimit = 3000;
    RaceResult result;
    ASSERT_TRUE(raceHarnessRun(setup, &result));
    EXPECT_GT(result.lanes[0].topSpeed, 5.0f);
    EXPECT_GE(result.lanes[0].racePhase, phaseRunOver);
}

TEST_F(RaceTest, EachRaceCountsItsFramesFromItsOwnStart)
{
    // Two races in one run: the second's frame count starts again, so its
    // cars build their crash objects at its third frame as the first's did.
    for (int race = 0; race < 2; ++race) {
        SCOPED_TRACE(race);
        ASSERT_TRUE(raceHarnessBegin(defaultTune(classFunnyCar)));
        EXPECT_EQ(carOfLane(0)->crashObject, nullptr);
        // The first race runs long so that a frame count carried over would be far above the 4
        // allowed in the second.
        for (int frame = 0; frame < (race == 0 ? 200 : 4); ++frame)
            raceHarnessFrame();
        if (race == 1) {
            EXPECT_LE(carRunFrames, 4u);
            EXPECT_NE(carOfLane(0)->crashObject, nullptr);
            EXPECT_NE(carOfLane(1)->crashObject, nullptr);
        }
        raceHarnessEnd();
    }
}

TEST_F(RaceTest, TheRemoteCarDeploysItsChuteOnceWhenItsFlagArrives)
{
    ASSERT_TRUE(raceHarnessBegin(defaultTune(classTopFuel)));
    CarData* remote = carOfLane(1);
    // Set directly, with no lobby or connection, so the step takes its online path.
    netOnline = 1;
    remote->speedMph = 200.0f;
    carParachuteStep(remote);
    EXPECT_EQ(remote->chuteOut, 0) << "no flag yet";
    remote->remoteChute = 1;
    carParachuteStep(remote);
    EXPECT_EQ(remote->chuteOut, 1);
    EXPECT_EQ(remote->remoteChuteDeployed, 1);
    // Deployed once: the flag staying up changes nothing more.
    carParachuteStep(remote);
    EXPECT_EQ(remote->chuteOut, 1);
    // Offline the flag means nothing; the button deploys.
    netOnline = 0;
    CarData* local = carOfLane(1);
    // This is the same lane 1 car, whose chute is still out from the online half; without the
    // reset the last check would fail.
    carChuteReset(local);
    local->remoteChute = 1;
    carParachuteStep(local);
    EXPECT_EQ(local->chuteOut, 0);
    raceHarnessEnd();
}

// Every point of a moving crash body that takes contact lies on the strip.
void expectBodiesOnTheStrip()
{
    // The ASSERTs below leave only this helper when they fail, so the calling test carries on with
    // its next statement.
    for (GenObject* o = objectStateLists[crashBodyStateList]; o; o = o->stateNext) {
        const CrashBlock* b = crashBlockOf(o);
        if (!b || !b->active)
            continue;
        for (std::int32_t i = 0; i < b->pointCount; ++i) {
            const CrashPoint& p = b->points[i];
            if (p.state == pointFree)
                continue;
            ASSERT_LE(std::fabs(p.position.x), raceStripHalfWidth);
            ASSERT_GE(p.position.z, raceStripBackZ);
            ASSERT_LE(p.position.z, raceStripEndZ);
            ASSERT_GE(p.position.y, -0.02f);
        }
    }
}

std::int32_t movingBodies()
{
    std::int32_t moving = 0;
    for (GenObject* o = objectStateLists[crashBodyStateList]; o; o = o->stateNext) {
        const CrashBlock* b = crashBlockOf(o);
        // Adds 1 for an active body and 0 for an idle one or an object without a crash block.
        moving += b && b->active;
    }
    return moving;
}

TEST_F(RaceTest, CarSteeredIntoTheWallEndsItsRunInsideTheWorldAndItsWreckComesToRest)
{
    struct Case {
        std::int32_t carClass;
        std::int32_t steer;
    } const cases[] = {{classTopFuel, -255}, {classTopFuel, 255}, {classFunnyCar, -255},
                       {classFunnyCar, 255}, {classProStock, -255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.carClass << " steer " << c.steer);
        RaceSetup setup = defaultTune(c.carClass);
        setup.partObjects = true;
        // Into gear (a Pro Stock waits in neutral), off the line, then the
        // wheel hard over.
        setup.lanes[0].tape = {PadTapeEntry{0, 0, 0, 0, 120, 0}, PadTapeEntry{5, 0, buttonShiftUp, 0, 120, 0},
                               PadTapeEntry{6, 0, 0, 0, 120, 0}, PadTapeEntry{200, 0, 0, c.steer, 120, 0}};
        ASSERT_TRUE(raceHarnessBegin(setup));
        const CarData* car = carOfLane(0);
        std::int32_t frame = 0;
        bool rested = false;
        for (; frame < 4000 && !rested; ++frame) {
            raceHarnessFrame();
            // Checked on every frame, because a car that left the world and came back would look
            // fine at the end.
            ASSERT_LE(std::fabs(car->body.position.x), raceStripHalfWidth) << frame;
            ASSERT_GE(car->body.position.z, raceStripBackZ);
            ASSERT_LE(car->body.position.z, raceStripEndZ);
            expectBodiesOnTheStrip();
            // All three are needed: before the crash no body is moving, and at the start the car
            // stands still too. The phase test rules out both.
            rested = car->racePhase >= phaseRunOver && movingBodies() == 0 && std::fabs(car->speedMph) < 0.1f;
        }
        EXPECT_TRUE(rested) << "the wreck lies still after " << frame << " frames";
        EXPECT_EQ(car->racePhase, phaseRunFailed) << "a wall hit short of the line";
        EXPECT_TRUE(car->crashed) << "the wall wrecks the car";
        EXPECT_GT(objectStateCounts[debrisStateList], 0) << "a crash throws debris";
        EXPECT_GT(car->totalDamage, 0.0f);
        for (GenObject* piece = objectStateLists[debrisStateList]; piece; piece = piece->stateNext) {
            EXPECT_LE(std::fabs(piece->position.x), raceStripHalfWidth + 0.05f);
            EXPECT_TRUE(std::isfinite(piece->position.y));
            const CrashBlock* body = crashBlockOf(objectCrashObject(piece));
            // Stops before the next line would read through a null body.
            ASSERT_NE(body, nullptr) << "each piece tumbles on its own body";
            EXPECT_FALSE(body->active) << "the piece lies still";
        }
        raceHarnessEnd();
        // The lists are checked after the race is closed, when the harness should have released
        // the wreck. The car pointer is not used beyond that point.
        EXPECT_EQ(objectStateCounts[debrisStateList], 0);
        EXPECT_EQ(objectStateCounts[crashBodyStateList], 0) << "nothing left behind";
    }
}

TEST_F(RaceTest, CarThatCrossesIntoTheOtherLaneIsOutAndTheCarsArePushedApart)
{
    for (const std::int32_t carClass : {classTopFuel, classFunnyCar, classProStock}) {
        SCOPED_TRACE(carClass);
        RaceSetup setup = defaultTune(carClass);
        // Lane 0 heads over into lane 1, whose car holds its line beside it.
        const std::vector<PadTapeEntry> start = {PadTapeEntry{0, 0, 0, 0, 40, 0},
                                                 PadTapeEntry{5, 0, buttonShiftUp, 0, 40, 0},
                                                 PadTapeEntry{6, 0, 0, 0, 40, 0}};
        setup.lanes[0].tape = start;
        setup.lanes[0].tape.push_back(PadTapeEntry{200, 0, 0, 255, 40, 0});
        // Both lanes follow tapes, so no computer driver can steer the second car out of the way.
        setup.lanes[1].computerDriven = false;
        setup.lanes[1].tape = start;
        ASSERT_TRUE(raceHarnessBegin(setup));
        const CarData* own = carOfLane(0);
        const CarData* other = carOfLane(1);
        std::int32_t frame = 0;
        // Ends when the second car's run is over, which its own tape never causes by leaving the
        // lane; the cap covers cars that never meet.
        while (other->racePhase < phaseRunOver && frame < 2000) {
            raceHarnessFrame();
            ++frame;
        }
        EXPECT_EQ(other->racePhase, phaseRunOver) << "the cars met";
        EXPECT_EQ(own->racePhase, phaseRunFailed) << "the car that left its lane is out";
        EXPECT_FALSE(own->crashed || other->crashed) << "a slow touch";
        for (std::int32_t i = 0; i < 10; ++i)
            raceHarnessFrame();
        const float dx = std::fabs(own->body.position.x - other->body.position.x);
        const float dz = std::fabs(own->body.position.z - other->body.position.z);
        // Two boxes overlap only when they overlap on both axes, so clearance on either one is
        // enough. Half widths of 1 and 1 with dx at 2.1 pass even when dz is 0.
        EXPECT_TRUE(dx >= own->halfWidth + other->halfWidth || dz >= own->halfLength + other->halfLength)
            << "pushed apart: " << dx << " across, " << dz << " along";
        raceHarnessEnd();
    }
}

TEST(RaceHarness, NeedsTheEnginesRandomGenerator)
{
    // No engine is started here, so the run must be refused with false instead of racing without
    // random draws.
    RaceResult result;
    EXPECT_FALSE(raceHarnessRun(RaceSetup{}, &result));
}

}  // namespace
