#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kit/common/event_log.h"
#include "kit/loop/frame_words.h"
#include "kit/input/pads.h"
#include "car/parts/roster.h"
#include "car/presentation/run_log.h"
#include "car/race.h"
#include "car/setup/tuning.h"
#include "car/step/car_object.h"
#include "car_test_support.h"
#include "career/career_record.h"
#include "kit/state/front_end_state.h"
#include "objects/objects.h"

namespace {

using CarObjectTest = CarTest;

TEST_F(CarObjectTest, CarWithoutAPoolSlotLeavesItsLaneEmpty)
{
    while (objectCreate(nullptr, -1, 5, nullptr)) {
    }
    raceClass = classTopFuel;
    EXPECT_EQ(carCreate(0, true, false, 0), nullptr);
    EXPECT_EQ(carOfLane(0), nullptr);
    EXPECT_EQ(carLaneSlots[0].object, nullptr);
    objectPoolInit();
}

TEST_F(CarObjectTest, CreationAndTheLaneReset)
{
    CarData* left = makeCar(0, classTopFuel);
    CarData* right = makeCar(1, classProStock, true);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(playerCar, left);
    EXPECT_EQ(opponentCar, right);
    EXPECT_EQ(left->inRightLane, 0);
    EXPECT_EQ(right->inRightLane, 1);
    EXPECT_EQ(carLaneSlots[0].object->handlerName, std::string("carObjCode"));
    EXPECT_EQ(left->startLine.x, trackLaneHalf);
    EXPECT_EQ(left->startLine.z, 0.0f);
    EXPECT_FLOAT_EQ(left->body.position.z, -startBehindLine);
    ASSERT_NE(left->parts[carPartBody], nullptr) << "the body is always there";
    EXPECT_EQ(left->parts[carPartFrontWheel], nullptr) << "no model, no part object";
    EXPECT_EQ(left->parts[carPartBody]->position.z, left->body.position.z);
    // Wheels in their lane, the front ahead of the rear.
    const Vector3 front = carPartPosition(left, carPartFrontWheel);
    const Vector3 rear = carPartPosition(left, carPartRearWheel + 1);
    EXPECT_GT(front.z, rear.z);
    EXPECT_GT(rear.x, 0.0f);
    EXPECT_EQ(carPartPosition(left, 99).z, left->body.position.z) << "a slot outside the car is the body";

    EXPECT_EQ(carLanes[1].announcerNumber, 255);
    EXPECT_EQ(right->controls, &right->embeddedControls);
    EXPECT_EQ(right->gear, 0);
    EXPECT_EQ(left->gear, 1);
}

std::vector<std::string> loggedPrompts;

void keepPrompts(const Event& event)
{
    if (event.kind == "prompt")
        loggedPrompts.push_back(*event.field("id"));
}

// The run log knew a lane's new car by its record's address: a car made in
// the slot the lane's last one had left kept the old one's lines, and its
// first driving prompt went unlogged.
TEST_F(CarObjectTest, ANewCarInTheOldOnesRecordLogsItsFirstPromptAgain)
{
    loggedPrompts.clear();
    eventLogSetListener(keepPrompts);
    CarData* first = makeCar(0, classTopFuel);
    ASSERT_NE(first, nullptr);
    carRunLogFrame(first);
    carRunLogFrame(first);
    EXPECT_EQ(loggedPrompts.size(), 1u) << "a prompt is logged when it changes";
    carDestroyLane(0);
    objectReclaimDead();
    CarData* second = makeCar(0, classTopFuel);
    ASSERT_EQ(second, first) << "the new car takes the record the old one left";
    carRunLogFrame(second);
    eventLogSetListener(nullptr);
    EXPECT_EQ(loggedPrompts.size(), 2u);
}

TEST_F(CarObjectTest, DriverNamesAndControls)
{
    // Driver 20 is a generic driver, 0 a named one; the car select offers
    // both by name, so a player's car carries the chosen driver's name.
    struct Case {
        std::int32_t mode;
        bool computer;
        std::int32_t player;
        std::int32_t driver;
        const char* name;
    } const cases[] = {
        {1, false, 0, 20, rosterDriverName(20)}, {1, false, 1, 20, "Player 2"}, {4, false, 1, 20, "Ghost"},
        {3, false, 0, 20, "Player 1"}, {1, true, 0, 20, rosterDriverName(20)}, {1, false, 0, 0, rosterDriverName(0)},
        {3, false, 0, 0, "Player 1"}, {1, false, 0, rosterPlayerSlot, "Player 1"},
        {2, false, 0, rosterPlayerSlot, "Ada Event"}, {2, false, 1, rosterPlayerSlot, "Player 2"},
    };
    // An event's bracket names the player's entry after the driver chosen.
    const char* const playerName = careerPlayerName;
    for (const Case& c : cases) {
        gameMode = c.mode;
        raceClass = classTopFuel;
        careerPlayerName = c.mode == 2 ? "Ada Event" : playerName;
        carLanes[0].driverId = c.driver;
        ASSERT_NE(carCreate(0, true, c.computer, c.player), nullptr);
        CarData* car = carOfLane(0);
        EXPECT_EQ(std::string(car->driverName), c.name) << c.mode << " " << c.computer << " " << c.player;
        if (c.computer)
            EXPECT_EQ(car->controls, &car->embeddedControls);
        else
            EXPECT_EQ(car->controls, &padStates[c.player]);
        carDestroyLane(0);
    }
    careerPlayerName = playerName;
}

// A player's key before the launch: held under the travel that starts the
// launch clutch and closed above the creep pace until the tree starts; staged
// under the ambers it opens fully, so the player can leave on the ambers as
// the computer driver does.
TEST_F(CarObjectTest, AKeysThrottleOpensFullyOnceStagedUnderTheAmbers)
{
    struct Case {
        std::int32_t phase;
        bool running, green;
        float mph, expected;
    } const cases[] = {
        {phaseStaged, false, false, 0.0f, 0.55f},     {phaseStagedDeep, false, false, 0.0f, 0.55f},
        {phaseStaged, false, false, 3.0f, 0.0f},      {phaseStaged, true, false, 0.0f, 1.0f},
        {phaseStagedDeep, true, false, 3.0f, 1.0f},   {phaseCreeping + 1, true, false, 0.0f, 0.55f},
        {phaseCreeping + 1, true, false, 3.0f, 0.0f}, {phaseStaged, false, true, 3.0f, 1.0f},
    };
    raceClass = classTopFuel;
    gameMode = 1;
    ASSERT_NE(carCreate(0, true, false, 0), nullptr);
    CarData* car = carOfLane(0);
    ASSERT_TRUE(carDrivenByKeys(car));
    for (const Case& c : cases) {
        car->racePhase = c.phase;
        treeRunning = c.running ? 1 : 0;
        treeGreen = c.green ? 1 : 0;
        car->speedMph = c.mph;
        EXPECT_EQ(carDigitalThrottle(car, 1.0f), c.expected)
            << "phase " << c.phase << " running " << c.running << " green " << c.green << " mph " << c.mph;
    }
    treeRunning = treeGreen = 0;
}

TEST_F(CarObjectTest, ComputerDriversProfileIsScaledByClass)
{
    raceClass = classProStock;
    carLanes[1].driverId = 105;
    ASSERT_NE(carCreate(1, false, true, 1), nullptr);
    const CarData* stock = carOfLane(1);
    const DriverProfile row = driverProfileFor(105);
    EXPECT_FLOAT_EQ(stock->launchSkill, row.launchSkill * 0.7f);
    EXPECT_FLOAT_EQ(stock->shiftFactor, row.shiftFactor * 1.5f);
    EXPECT_FLOAT_EQ(stock->aggression, row.aggression * 0.7f) << "rookie";
    EXPECT_EQ(stock->behaviourCode, row.behaviourCode);
    raceClass = classTopFuel;
    carLanes[0].driverId = 3;
    ASSERT_NE(carCreate(0, true, true, 0), nullptr);
    EXPECT_FLOAT_EQ(carOfLane(0)->shiftFactor, driverProfileFor(3).shiftFactor * 3.0f);
}

// In an event the computer drivers are eased on the first track: its level
// (1, in the event level table for the first and the last career event) is
// below 3. Other events, and races outside events, keep the driver's row.
TEST_F(CarObjectTest, ComputerDriversOfAnEventOnALevelBelowThreeAreEased)
{
    struct Case {
        std::int32_t mode, event;
        float factor;
    } const cases[] = {
        {3, 0, 0.85f},   // the season's first event: level 1
        {3, 22, 0.85f},  // the last: level 1 again
        {3, 7, 1.0f},    // level 3
        {3, 1, 1.0f},    // level 5
        {2, 0, 0.85f},   // a single event on the first track
        {2, 2, 1.0f},    // level 23
        {1, 0, 1.0f},    // a quick race is no event
        {0, 0, 1.0f},    // nor is the demo race
        {3, -4, 0.85f},  // a damaged event index reads the first event
        {3, 99, 0.85f},  // and the last
    };
    const std::int32_t savedEvent = careerRecord.currentEvent;
    const DriverProfile row = driverProfileFor(40);
    for (const Case& c : cases) {
        gameMode = c.mode;
        careerRecord.currentEvent = c.event;
        raceClass = classTopFuel;
        carLanes[1].driverId = 40;
        ASSERT_NE(carCreate(1, false, true, 1), nullptr);
        EXPECT_FLOAT_EQ(carOfLane(1)->aggression, row.aggression * 0.7f * c.factor)
            << "mode " << c.mode << " event " << c.event;
        carDestroyLane(1);
    }
    careerRecord.currentEvent = savedEvent;
    gameMode = 1;
}

TEST_F(CarObjectTest, ResetForARun)
{
    CarData* car = makeCar(0, classTopFuel);
    car->racePhase = phaseRunOver;
    car->grooveX[3] = 0.2f;
    car->slip.elapsedTime = 4444;
    car->engineBlown = 2;
    car->velocity = Vector3{0.0f, 0.0f, 0.2f};
    car->body.position.z = 30.0f;
    carResetForRun(car);
    EXPECT_EQ(car->racePhase, phaseRollUp);
    for (float x : car->grooveX)
        EXPECT_EQ(x, 5000.0f);
    for (float marker : car->markers)
        EXPECT_EQ(marker, -99.0f);
    EXPECT_EQ(car->slip.elapsedTime, 0);
    EXPECT_EQ(car->engineBlown, 0);
    EXPECT_EQ(car->revs, car->idleRevs + 100.0f);
    EXPECT_EQ(car->fuel, 35.0f);
    EXPECT_EQ(car->tyreCondition, 1.0f);
    EXPECT_EQ(car->speedMph, 2.0f);
    EXPECT_EQ(car->velocity.z, 0.0f);
    EXPECT_FLOAT_EQ(car->body.position.z, -startBehindLine);
    for (float value : car->chuteRandom) {
        EXPECT_GE(value, 0.06f);
        EXPECT_LE(value, 0.14f);
    }
}

// One car stepped on its own, its controls in its own record.
class CarStepTest : public CarTest {
protected:
    CarData* start(std::int32_t carClass, bool computer = false)
    {
        car = makeCar(0, carClass, computer);
        gameClockMs[0] = 0;
        frame();  // the first frame resets the run
        return car;
    }
    void frame()
    {
        gameClockMs[0] += 17;
        carObjCode(carLaneSlots[0].object);
        car->controls->justPressed = 0;
    }
    void press(std::int32_t button)
    {
        car->controls->justPressed = button;
        car->controls->buttons = button;
        frame();
        car->controls->buttons = 0;
    }
    CarData* car = nullptr;
};

TEST_F(CarStepTest, FuelCarsShiftBetweenFirstAndReverse)
{
    start(classTopFuel);
    press(buttonShiftDown);
    EXPECT_EQ(car->gear, -1);
    EXPECT_EQ(car->gearFactor, -0.022351364f);
    press(buttonShiftDown);
    EXPECT_EQ(car->gear, -1);
    press(buttonShiftUp);
    EXPECT_EQ(car->gear, 1);
    press(buttonShiftUp);
    EXPECT_EQ(car->gear, 1) << "one forward gear";
}

TEST_F(CarStepTest, ProStockShiftsThroughNeutral)
{
    start(classProStock);
    EXPECT_EQ(car->gear, 0);
    press(buttonShiftUp);
    EXPECT_EQ(car->gear, 1);
    press(buttonShiftUp);
    EXPECT_EQ(car->gear, 2);
    press(buttonShiftDown);
    EXPECT_EQ(car->gear, 0) << "down from a forward gear is neutral";
    press(buttonShiftDown);
    EXPECT_EQ(car->gear, -1);
    press(buttonShiftUp);
    EXPECT_EQ(car->gear, 0);
}

TEST_F(CarStepTest, ChuteButtonByTheSpeedAndTheGreen)
{
    struct Case {
        float mph;
        bool green;
        bool out;
        std::int32_t phase;
    } const cases[] = {{50.0f, false, false, phaseRollUp}, {80.0f, false, true, phaseRunOver},
                       {80.0f, true, true, phaseLaunched}};
    for (const Case& c : cases) {
        start(classTopFuel);
        car->racePhase = c.green ? phaseLaunched : phaseRollUp;
        treeGreen = c.green;
        car->velocity = Vector3{0.0f, 0.0f, c.mph / mphPerTrackUnit};
        press(buttonChute);
        EXPECT_EQ(car->chuteOut, c.out ? 1 : 0) << c.mph << " " << c.green;
        EXPECT_EQ(car->racePhase, c.phase) << c.mph << " " << c.green;
        carDestroyLane(0);
        treeGreen = 0;
    }
}

TEST_F(CarStepTest, DeadEngineShortOfTheLineEndsTheRunWhenTheCarStands)
{
    start(classTopFuel);
    car->engineOff = 1;
    car->velocity = Vector3{0.0f, 0.0f, 0.01f};
    frame();
    EXPECT_EQ(car->racePhase, phaseRollUp) << "still rolling";
    car->velocity = Vector3{0.0f, 0.0f, 0.0f};
    car->controls->pressure[padBrakePressure] = 255;
    frame();
    frame();
    EXPECT_EQ(car->racePhase, phaseRunOver);
    EXPECT_NE(car->finishTick, 0);
}

TEST_F(CarStepTest, RunningOutOfFuelStopsTheEngine)
{
    start(classTopFuel);
    car->fuel = 0.0001f;
    car->controls->pressure[padThrottlePressure] = 180;
    frame();
    EXPECT_EQ(car->fuel, 0.0f);
    EXPECT_EQ(car->engineOff, 1);
    EXPECT_EQ(car->racePhase, phaseRunOver) << "out of fuel before the green";
}

TEST_F(CarStepTest, OffTheStripOrPastTheShutdownTheCarIsBraked)
{
    struct Case {
        const char* name;
        float distance, x;
        std::int32_t phase;
    } const cases[] = {
        {"off the strip sideways", 10.0f, trackLaneHalf * 2.5f + 0.1f, phaseRunFailed},
        {"past the shutdown area after the finish", trackShutdownEnd + 0.5f, trackLaneHalf, phasePastFinish},
    };
    for (const Case& c : cases) {
        start(classTopFuel);
        car->racePhase = phaseLaunched;
        placeFrontWheel(car, c.distance);
        car->body.position.x = c.x;
        car->controls->pressure[padThrottlePressure] = 180;
        frame();
        EXPECT_EQ(car->racePhase, c.phase) << c.name;
        EXPECT_EQ(car->chuteRequested, 1) << c.name;
        EXPECT_EQ(car->engineOff, 1) << c.name;
        EXPECT_EQ(car->throttle, 0.0f) << c.name;
        const float brake = car->brake;
        frame();
        EXPECT_EQ(car->brake, std::min(brake + 10.0f, 100.0f)) << c.name;
        carDestroyLane(0);
    }
}

// The step takes the masses afresh each frame, fuel burnt included: a
// computer car keeps the driver its set-up gave it, a player's car has none.
TEST_F(CarStepTest, AComputerCarRacesWithItsDriversMassAndAPlayersCarWithout)
{
    for (const bool computer : {true, false}) {
        SCOPED_TRACE(computer);
        start(classTopFuel, computer);
        if (computer)
            carSetupComputerTuning(0);
        EXPECT_EQ(car->driverMass, computer ? 85.0f : 0.0f);
        car->fuel = 20.0f;
        frame();  // the masses come before the frame's fuel is burnt
        const float extra = car->addedWeight + 20.0f + car->driverMass;
        EXPECT_FLOAT_EQ(car->totalMass, car->carMass + extra);
        EXPECT_FLOAT_EQ(car->frontShare, car->totalMass * car->weightBalance + extra);
        EXPECT_FLOAT_EQ(car->rearShare, car->totalMass - car->frontShare);
        carDestroyLane(0);
    }
}

TEST_F(CarStepTest, StoppedCarBrakesAndSlows)
{
    start(classTopFuel, true);
    car->stopped = 1;
    car->velocity = Vector3{0.0f, 0.0f, 0.05f};
    frame();
    EXPECT_LT(car->velocity.z, 0.05f * 0.9f);
    EXPECT_EQ(car->embeddedControls.pressure[padBrakePressure], 155) << "a stopped computer car stands on the brake";
}

TEST_F(CarStepTest, WetTyresComeBackWithWheelspin)
{
    start(classTopFuel);
    car->tyreCondition = 0.15f;
    car->rearSpin = 500.0f;
    frame();
    EXPECT_GT(car->tyreCondition, 0.15f);
    car->tyreCondition = 0.995f;
    car->rearSpin = 1.0f;
    frame();
    EXPECT_EQ(car->tyreCondition, 1.0f);
}

// A jump of the throttle by more than 20 points feeds the throttle-change
// accumulator, which leaks every frame: a stab at the pedal counts for a
// moment, a lift at the burnout is gone by the launch.
TEST_F(CarStepTest, ThrottleJumpsFeedALeakyAccumulator)
{
    struct Case {
        bool computer;
        float added;  // by a jump of 100 points
        float leak;   // kept per frame
    } const cases[] = {{false, 118.75f, 0.95f}, {true, 75.0f, 0.75f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.computer ? "computer" : "human");
        start(classProStock, c.computer);
        // The step reads the pedals from this record; a computer car's own
        // driver writes its embedded one.
        PadState pedals{};
        car->controls = &pedals;
        car->controls->pressure[padThrottlePressure] = 180;
        frame();
        EXPECT_FLOAT_EQ(car->throttleChange, c.added);
        float expected = c.added;
        for (std::int32_t i = 0; i < 3; ++i) {
            frame();
            expected *= c.leak;
            EXPECT_FLOAT_EQ(car->throttleChange, expected) << "held: only the leak";
        }
        for (std::int32_t i = 0; i < 60; ++i)
            frame();
        EXPECT_LT(car->throttleChange, c.added * 0.05f) << "a second later the jump is all but gone";

        // Steps of 20 points feed nothing.
        car->throttleChange = 0.0f;
        for (std::int32_t step = 8; step >= 0; --step) {
            car->controls->pressure[padThrottlePressure] = step * 20;
            frame();
        }
        EXPECT_EQ(car->throttleChange, 0.0f);
        carDestroyLane(0);
    }
}

}  // namespace
