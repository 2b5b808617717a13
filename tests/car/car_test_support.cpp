/*
 * Gives each car test the same starting point and builds its cars without a loaded track or real
 * pads. SetUp prepares the object and random pools before any car exists, then resets the shared
 * race globals and both lanes. makeCar creates a car through the game's own carCreate, and
 * TearDown removes the cars before the random pool goes.
 */
#include "car_test_support.h"

#include "kit/loop/frame_words.h"
#include "kit/common/random_pool.h"
#include "kit/draw2d/screens.h"
#include "car/drive/engine.h"
#include "car/car_world.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "car/setup/tuning.h"
#include "car/step/car_object.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "engine/plugins/random.h"
#include "objects/objects.h"
#include "sound/sound.h"

namespace {

// Reports height 0 wherever it is asked, so car positions depend on no level data.
float flatGround(const Vector3*)
{
    return 0.0f;
}

}  // namespace

void CarTest::SetUp()
{
    // A failed assertion here makes the test framework skip the test body, though TearDown still
    // runs.
    ASSERT_TRUE(engine.started());
    carLaunchTorqueHuman = carLaunchTorqueComputer = 1.0f;
    objectPoolInit();
    ASSERT_EQ(randomPoolInit(randomPoolDefaultSize), 1);
    randomPoolReset(1);
    gameState = 2;
    gameMode = 1;
    optionsRecord.difficulty = 0;
    demoRaceActive = 0;
    replayPlaying = 0;
    twoPlayerFlag = 0;
    mainMenuRaceFlag = 0;
    framesPerSecond = 60;
    frameRatio = 1.0f;
    frameCounter = 0;
    carFrameStep = 1.0f;
    carRaceTick = 0;
    treeRunning = treeGreen = 0;
    treeGreenTick = treeStartTick = treeDueTick = 0;
    stagingTimeLeft = 85000;
    raceOverFlag = humansStoppedFlag = 0;
    levelPresetCurrent = levelPresetNeutral();
    carGroundQuery = flatGround;
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        carLanes[lane] = CarLaneState{};
        carLaneSlots[lane] = CarLaneSlot{};
        for (std::int32_t& definition : carLaneSlots[lane].partDefinitions)
            definition = -1;
    }
}

void CarTest::TearDown()
{
    // Both lanes are cleared whether or not the test used them or already destroyed its car.
    carDestroyLane(0);
    carDestroyLane(1);
    objectReclaimDead();
    soundStopAll();
    carWorldUseLevel();
    randomPoolFree();
}

// Returns null if no car could be created, but raceClass has changed by then.
CarData* CarTest::makeCar(std::int32_t lane, std::int32_t carClass, bool computerDriven)
{
    raceClass = carClass;
    if (!carCreate(lane, lane == 0, computerDriven, lane))
        return nullptr;
    CarData* car = carOfLane(lane);
    // Placed before carLaneReset, so that the reset finds the object already in its lane.
    carLaneSlots[lane].object->position = Vector3{lane == 0 ? trackLaneHalf : -trackLaneHalf, 0.0f, 0.0f};
    carLaneReset(car);
    // carApplyPlayerTuning receives only the lane, so the class defaults must be in the lane's
    // record first.
    tuningLaneRecords[lane] = tuningClassDefaults[carClass];
    carApplyPlayerTuning(lane);
    // A player's car would otherwise read a pad; with its own record, a test can set pedals and
    // buttons directly.
    car->controls = &car->embeddedControls;
    return car;
}

// Works back from the wheel to the body: with the line at 0, a distance of 10 and a wheel offset
// of 1.5, the body goes to 8.5. Only the body's z changes.
void CarTest::placeFrontWheel(CarData* car, float distance)
{
    car->body.position.z = car->startLine.z + distance - car->partOffsets[carPartFrontWheel].z;
}
