#include "car/driver/wheel_forces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "car/drive/drivetrain.h"
#include "car/driver/wheel_feedback.h"

#include "input_test_support.h"
#include "support/recording_haptic.h"
#include "support/recording_rumble.h"

namespace {

// A wheel on channel 0 and a stand-in car that leaves its force values for
// player 1, racing with the car controllable.
class WheelForces : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        dinputSetHapticOpener(openRecordingHaptic);
        controller.attach(SDL_JOYSTICK_TYPE_WHEEL);
        log = &hapticLog(controller.id());
        for (int p = 0; p < 2; ++p) {
            ffSpeed[p] = ffSteer[p] = ffImpactA[p] = ffImpactB[p] = 0.0f;
            ffActive[p] = 1;
            ffCentring[p] = ffDamping[p] = 0.0f;
            ffWaveform[p] = ffVibration[p] = ffVibrationPeriod[p] = ffPause[p] = ffSlippery[p] = ffClock[p] = 0;
        }
        playerActionMaps[0].Clear();
        optionsRecord.wheelEffectStrength = 50.0f;
        ASSERT_TRUE(wheelInit());
        ASSERT_TRUE(wheelIsPresent(0));
        EXPECT_EQ(wheelHoldCounter, 360);
    }
    void TearDown() override
    {
        delete wheelWrapper;
        wheelWrapper = nullptr;
        InputFixture::TearDown();
        hapticLogs().clear();
    }
    // A game frame's wheel step, past the start-up hold.
    void step()
    {
        DrivenClock::advanceMs(1000);  // far apart: the wrapper does not join jolts of different frames
        wheelUpdateForces(0);
    }
    const WheelForceMemory& sent() const { return wheelWrapper->memory[0]; }
    bool playing(std::int32_t kind) const { return wheelWrapper->IsPlaying(0, kind); }

    HapticLog* log = nullptr;
};

TEST_F(WheelForces, RestingForcesHoldAtStart)
{
    EXPECT_EQ(sent().springCoefficient, 0);
    EXPECT_EQ(sent().damperCoefficient, 10);
    EXPECT_TRUE(playing(wheelForceDamper));
    ffSpeed[0] = 30.0f;
    ffSteer[0] = 500.0f;
    for (int i = 0; i < 10; ++i)
        step();
    EXPECT_EQ(wheelHoldCounter, 350);
    EXPECT_EQ(sent().damperCoefficient, 10);  // the car has no say yet
    EXPECT_FALSE(playing(wheelForceConstant));
    EXPECT_EQ(ffSpeed[0], 0.0f);  // and its values are cleared
    wheelHoldCounter = 1;
    ffSpeed[0] = 30.0f;
    step();
    EXPECT_EQ(sent().damperCoefficient, 80);
}

TEST_F(WheelForces, SpringDamperAndSideForceFollowTheCar)
{
    wheelHoldCounter = 0;
    struct Case {
        const char* what;
        int state, replay, rumble;
        float speed, steer;
        int springSaturation, damper, constant;
        bool damperPlays, constantPlays;
    } cases[] = {
        {"standstill", 2, 0, 1, 0.0f, 0.0f, 0, 200, 0, true, true},
        {"half speed", 2, 0, 1, 25.0f, 0.0f, 35, 100, 0, true, true},
        {"speed 50", 2, 0, 1, 50.0f, 0.0f, 70, 0, 0, true, true},
        {"beyond 50", 2, 0, 1, 80.0f, 0.0f, 70, 0, 0, true, true},
        // A load of 1 gives 0.088 x gain: 4 at gain 50, pushing at 270 degrees.
        {"small load", 2, 0, 1, 25.0f, 1.0f, 35, 100, -4, true, true},
        {"opposite load", 2, 0, 1, 25.0f, -1.0f, 35, 100, 4, true, true},
        {"load at the cap", 2, 0, 1, 25.0f, 2500.0f, 35, 100, -11000, true, true},
        {"paused game", 3, 0, 1, 40.0f, 300.0f, 255, 10, 0, true, true},
        {"replay", 2, 1, 1, 40.0f, 300.0f, 250, 10, 0, false, false},
        {"rumble off", 2, 0, 2, 40.0f, 300.0f, 255, 10, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gameState = c.state;
        replayPlaying = c.replay;
        optionsRecord.rumble[0] = c.rumble;
        ffSpeed[0] = c.speed;
        ffSteer[0] = c.steer;
        step();
        EXPECT_EQ(sent().springSaturation, c.springSaturation);
        EXPECT_EQ(sent().springCoefficient, c.springSaturation);
        EXPECT_TRUE(playing(wheelForceSpring));
        EXPECT_EQ(playing(wheelForceDamper), c.damperPlays);
        if (c.damperPlays) {
            EXPECT_EQ(sent().damperCoefficient, c.damper);
        }
        EXPECT_EQ(playing(wheelForceConstant), c.constantPlays);
        if (c.constantPlays) {
            EXPECT_EQ(sent().constantMagnitude, c.constant);
        }
    }
    // The replay case left its spring of 250 playing.
    EXPECT_EQ(log->effects.at(0).condition.right_coeff[0], 255 * 32767 / 10000);
}

// The car's table reaches the wheel: its centring and damping are the least
// spring and damper while it is driven, the speed feel giving more where it
// asks for more; in the run-off the car's shutdown gives the hard spring.
TEST_F(WheelForces, TheCarsCentringAndDampingReachTheWheel)
{
    wheelHoldCounter = 0;
    gameState = 2;
    replayPlaying = 0;
    optionsRecord.rumble[0] = 1;
    struct Case {
        const char* what;
        CarForceFeedback table;
        int spring, damper;
    } const cases[] = {
        {"standing, first wheel kind", {35, 20, 0, 0, 0, 0, 0, 0, 0.0f, 0}, 35, 200},
        {"standing, second wheel kind", {65, 20, 0, 0, 0, 0, 0, 0, 0.0f, 0}, 65, 200},
        {"fast: the speed feel holds", {65, 20, 0, 0, 0, 0, 0, 0, 60.0f, 0}, 70, 20},
        {"a damping wheel", {0, 1000, 0, 0, 0, 0, 0, 0, 60.0f, 0}, 70, 1000},
        {"crashed", {200, 20, 0, 1, 0, 0, 0, 0, 10.0f, 0}, 200, 160},
        {"in the run-off", {250, 90, 1, 0, 0, 0, 0, 0, 10.0f, 0}, 255, 10},
        {"bad numbers", {NAN, -5.0f, 0, 0, 0, 0, 0, 0, 60.0f, 0}, 70, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        carForceFeedback[0] = c.table;
        carForceFeedbackPublish(0, true);
        step();
        EXPECT_EQ(sent().springCoefficient, c.spring);
        EXPECT_EQ(sent().damperCoefficient, c.damper);
    }
}

TEST_F(WheelForces, OutputsForTheCarUseFloatDivision)
{
    ActionMap& map = playerActionMaps[0];
    map.states[actionSteerRight].analog = 100;
    map.states[actionSteerLeft].analog = 0;
    map.states[actionAccelerate].analog = 64;
    map.states[actionBrake].analog = 127;
    ffShared[0] = 3.0f;
    ffSharedExtra[0] = 2.0f;
    step();
    EXPECT_FLOAT_EQ(wheelSteerInput[0], 100.0f / 128.0f);  // whole-number division gave 0
    EXPECT_FLOAT_EQ(wheelThrottleInput[0], 0.5f);
    EXPECT_FLOAT_EQ(wheelBrakeInput[0], 127.0f / 128.0f);
    EXPECT_FLOAT_EQ(ffSharedPrevious[0], 3.0f);
    EXPECT_FLOAT_EQ(ffShared[0], 0.0f);
    EXPECT_FLOAT_EQ(ffSharedExtra[0], 0.0f);
    map.states[actionSteerLeft].analog = 127;
    map.states[actionSteerRight].analog = 0;
    step();
    EXPECT_FLOAT_EQ(wheelSteerInput[0], -127.0f / 128.0f);
}

TEST_F(WheelForces, ImpactsWithin150MsOfCarClockJoin)
{
    wheelHoldCounter = 0;
    ffSpeed[0] = 20.0f;
    struct Step {
        int clock;
        float a, b;
        int jolt;  // what the wrapper was asked, -1 for no jolt
    } steps[] = {
        {1000, 0.5f, 0.0f, 127},
        {1100, 0.2f, 0.0f, 178},  // 51 + the 127.5 of 100 ms ago
        {1400, 0.2f, 0.0f, 51},
        {1500, 0.04f, 0.0f, -1},  // too small
        // Two in one frame: 76 then 76.5 + 76.5; the wrapper joins the second
        // to the first itself, as it joins any jolts within 150 ms.
        {2000, 0.3f, 0.3f, 76 + 153},
    };
    for (const Step& s : steps) {
        ffClock[0] = s.clock;
        ffImpactA[0] = s.a;
        ffImpactB[0] = s.b;
        size_t before = log->of("run").size();
        wheelWrapper->memory[0].joltMagnitude = -1;
        step();
        if (s.jolt < 0) {
            EXPECT_EQ(wheelWrapper->memory[0].joltMagnitude, -1) << s.clock;
        } else {
            EXPECT_EQ(wheelWrapper->memory[0].joltMagnitude, s.jolt) << s.clock;
            EXPECT_GT(log->of("run").size(), before);
        }
    }
    ffImpactA[0] = ffImpactB[0] = 0.0f;
    gameState = 1;  // forces off: no jolts
    ffClock[0] = 3000;
    ffImpactA[0] = 0.9f;
    wheelWrapper->memory[0].joltMagnitude = -1;
    step();
    EXPECT_EQ(wheelWrapper->memory[0].joltMagnitude, -1);
}

TEST_F(WheelForces, VibrationPauseAndSlipperySurface)
{
    wheelHoldCounter = 0;
    ffSpeed[0] = 25.0f;  // s = 0.5
    ffWaveform[0] = 2;
    ffVibration[0] = 1000;
    ffVibrationPeriod[0] = 300;
    step();
    EXPECT_TRUE(playing(wheelForceVibration));
    EXPECT_EQ(sent().vibrationMagnitude, 500);
    EXPECT_EQ(sent().vibrationPeriod, 150);

    ffPause[0] = 1;
    step();
    EXPECT_TRUE(playing(wheelForcePaused));
    EXPECT_FALSE(playing(wheelForceSpring));
    ffPause[0] = 0;
    step();
    EXPECT_FALSE(playing(wheelForcePaused));
    EXPECT_TRUE(playing(wheelForceSpring));

    ffSlippery[0] = 1;
    step();
    EXPECT_TRUE(playing(wheelForceNegativeDamper));
    EXPECT_EQ(sent().negativeDamperCoefficient, 200);
    EXPECT_FALSE(playing(wheelForceDamper));

    optionsRecord.rumble[0] = 2;  // rumble off also stops the vibration
    ffSlippery[0] = 0;
    step();
    EXPECT_FALSE(playing(wheelForceVibration));
}

TEST_F(WheelForces, ComputerOnlyRaceAndUncontrollableCarRest)
{
    wheelHoldCounter = 0;
    ffSpeed[0] = 25.0f;
    ffSteer[0] = 100.0f;
    raceComputerOnly = 1;
    step();
    EXPECT_EQ(sent().springCoefficient, 255);
    EXPECT_EQ(sent().constantMagnitude, 0);
    EXPECT_EQ(ffSteer[0], 0.0f);
    raceComputerOnly = 0;
    ffActive[0] = 0;
    ffSpeed[0] = 25.0f;
    step();
    EXPECT_EQ(sent().springCoefficient, 255);
    ffActive[0] = 1;
    ffSpeed[0] = 25.0f;
    step();
    EXPECT_EQ(sent().springCoefficient, 35);
}

}  // namespace

namespace {

// Controllers found at start-up, each with the recording force-feedback
// device, and the game racing.
class WheelDevices : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        dinputSetHapticOpener(openRecordingHaptic);
        optionsRecord.wheelEffectStrength = 50.0f;
        optionsRecord.rumble[0] = optionsRecord.rumble[1] = 1;
        for (CarForceFeedback& table : carForceFeedback)
            table = CarForceFeedback{};
    }
    void TearDown() override
    {
        unplugAll();
        for (std::int32_t& kind : carPadDeviceKind)
            kind = 0;
        for (std::int32_t& kind : carWheelKind)
            kind = 0;
        InputFixture::TearDown();
        hapticLogs().clear();
    }
    void unplugAll()
    {
        delete wheelWrapper;
        wheelWrapper = nullptr;
        for (VirtualController& c : controllers)
            c.detach();
        controllers.clear();
    }
    // A controller of the type, with force feedback or without, and with
    // rumble motors or without.
    HapticLog& attach(SDL_JoystickType type, bool forceFeedback = true, bool motors = false)
    {
        controllers.emplace_back();
        controllers.back().attach(type, 0, 0, motors);
        HapticLog& log = hapticLog(controllers.back().id());
        log.axes = forceFeedback ? 1 : 0;
        return log;
    }
    // The steering load of a player's car at speed, on a car of each lane.
    static CarData playerCar(std::int32_t lane, float steerAngle)
    {
        CarData car{};
        car.lane = lane;
        car.carClass = classProStock;
        car.body.right = Vector3{1.0f, 0.0f, 0.0f};
        car.body.up = Vector3{0.0f, 1.0f, 0.0f};
        car.body.at = Vector3{0.0f, 0.0f, 1.0f};
        car.engineOff = 1;  // no engine shake
        car.speedMph = 60.0f;
        car.lastForwardSpeed10 = 2.0f;
        car.steerAngle = steerAngle;
        return car;
    }

    std::vector<VirtualController> controllers;
};

// Each player drives with the controller of the channel of the same number:
// its kind sets the pad's rumble (a wheel takes the car's forces instead, a
// controller without force feedback cannot rumble), and the wheel forces
// suit the kind of controller that plays them.
TEST_F(WheelDevices, TheControllersFoundSetEachPlayersDeviceKinds)
{
    struct Controller {
        SDL_JoystickType type;
        bool forceFeedback;
        bool motors = false;
    };
    struct Case {
        const char* what;
        std::vector<Controller> found;
        std::int32_t pad[2], wheel[2];
    } const cases[] = {
        {"the keyboard alone", {}, {padKindNoRumble, padKindNoRumble}, {wheelKindWheel, wheelKindWheel}},
        {"a wheel", {{SDL_JOYSTICK_TYPE_WHEEL, true}}, {padKindWheel, padKindNoRumble}, {wheelKindWheel, wheelKindWheel}},
        {"a wheel without force feedback",
         {{SDL_JOYSTICK_TYPE_WHEEL, false}},
         {padKindNoRumble, padKindNoRumble},
         {wheelKindWheel, wheelKindWheel}},
        {"a joystick", {{SDL_JOYSTICK_TYPE_UNKNOWN, true}}, {padKindJoystick, padKindNoRumble}, {wheelKindJoystick, wheelKindWheel}},
        {"a gamepad",
         {{SDL_JOYSTICK_TYPE_GAMECONTROLLER, true}},
         {padKindGamepad, padKindNoRumble},
         {wheelKindGamepad, wheelKindWheel}},
        {"a gamepad with rumble motors only",
         {{SDL_JOYSTICK_TYPE_GAMECONTROLLER, false, true}},
         {padKindGamepad, padKindNoRumble},
         {wheelKindGamepad, wheelKindWheel}},
        {"a gamepad with neither",
         {{SDL_JOYSTICK_TYPE_GAMECONTROLLER, false}},
         {padKindNoRumble, padKindNoRumble},
         {wheelKindGamepad, wheelKindWheel}},
        {"two wheels",
         {{SDL_JOYSTICK_TYPE_WHEEL, true}, {SDL_JOYSTICK_TYPE_WHEEL, true}},
         {padKindWheel, padKindWheel},
         {wheelKindWheel, wheelKindWheel}},
        {"a gamepad and a wheel",
         {{SDL_JOYSTICK_TYPE_GAMECONTROLLER, true}, {SDL_JOYSTICK_TYPE_WHEEL, true}},
         {padKindGamepad, padKindWheel},
         {wheelKindGamepad, wheelKindWheel}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Controller& found : c.found)
            attach(found.type, found.forceFeedback, found.motors);
        ASSERT_TRUE(wheelInit());
        for (int player = 0; player < 2; ++player) {
            EXPECT_EQ(carPadDeviceKind[player], c.pad[player]) << "player " << player + 1;
            EXPECT_EQ(carWheelKind[player], c.wheel[player]) << "side " << player;
        }
        unplugAll();
    }
}

// Two players with a wheel each: each lane's car takes its own pull side,
// and each wheel plays its own car's forces, frame after frame.
TEST_F(WheelDevices, TwoWheelsEachPlayTheForcesOfTheirOwnLanesCar)
{
    HapticLog& first = attach(SDL_JOYSTICK_TYPE_WHEEL);
    HapticLog& second = attach(SDL_JOYSTICK_TYPE_WHEEL);
    ASSERT_TRUE(wheelInit());
    ASSERT_TRUE(wheelIsPresent(0) && wheelIsPresent(1));
    CarData cars[2] = {playerCar(0, 0.5f), playerCar(1, -0.5f)};
    for (int frame = 0; frame < 2; ++frame) {
        for (CarData& car : cars)
            carWheelForceFeedback(&car);
        wheelUpdateForces(0);
        wheelUpdateForces(1);
    }
    EXPECT_EQ(wheelHoldCounter, 358) << "the hold counts once a frame";
    wheelHoldCounter = 0;
    for (CarData& car : cars)
        carWheelForceFeedback(&car);
    wheelUpdateForces(0);
    wheelUpdateForces(1);

    EXPECT_EQ(cars[0].hasWheel, 1);
    EXPECT_EQ(cars[0].pullSide, 0);
    EXPECT_EQ(cars[1].hasWheel, 1);
    EXPECT_EQ(cars[1].pullSide, 1);
    // A load of 1500 each way: 132 x gain 50, pushing against the steering
    // (the sine table holds 1000 x sin 270 degrees as -999).
    EXPECT_EQ(wheelWrapper->memory[0].constantMagnitude, -6599);
    EXPECT_EQ(wheelWrapper->memory[1].constantMagnitude, 6599);
    const auto constantLevel = [](const HapticLog& log) {
        for (const auto& [id, effect] : log.effects)
            if (effect.type == SDL_HAPTIC_CONSTANT && log.playing.at(id))
                return static_cast<int>(effect.constant.level);
        return 0;
    };
    EXPECT_LT(constantLevel(first), 0) << "the first wheel pushes one way";
    EXPECT_GT(constantLevel(second), 0) << "the second wheel the other";
    EXPECT_EQ(constantLevel(first), -constantLevel(second));
    // Both at speed: the speed feel's spring on each.
    EXPECT_EQ(wheelWrapper->memory[0].springCoefficient, 37);
    EXPECT_EQ(wheelWrapper->memory[1].springCoefficient, 37);

    // The second wheel unplugged: the second player has no wheel any more.
    SDL_JoystickClose(controllers[1].joystick);
    controllers[1].joystick = nullptr;
    SDL_JoystickDetachVirtual(controllers[1].index);
    controllers[1].index = -1;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    wheelUpdateForces(0);
    wheelUpdateForces(1);
    EXPECT_FALSE(wheelIsPresent(1));
    EXPECT_EQ(carPadDeviceKind[1], padKindNoRumble);
    carWheelForceFeedback(&cars[1]);
    EXPECT_EQ(cars[1].hasWheel, 0);
}

// The second player's wheel beside a first player's gamepad: the gamepad
// takes no side's forces, the wheel plays side 1, its own channel.
TEST_F(WheelDevices, ASecondPlayersWheelBesideAGamepadTakesItsOwnSide)
{
    HapticLog& gamepad = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    attach(SDL_JOYSTICK_TYPE_WHEEL);
    ASSERT_TRUE(wheelInit());
    CarData cars[2] = {playerCar(0, 0.5f), playerCar(1, -0.5f)};
    ffSteer[0] = 0.0f;
    for (CarData& car : cars)
        carWheelForceFeedback(&car);
    EXPECT_EQ(cars[0].hasWheel, 0);
    EXPECT_EQ(cars[1].hasWheel, 1);
    EXPECT_EQ(cars[1].pullSide, 1);
    EXPECT_FLOAT_EQ(ffSteer[0], 0.0f);
    EXPECT_FLOAT_EQ(ffSteer[1], -1500.0f);
    EXPECT_FLOAT_EQ(carForceFeedback[1].centring, 35.0f);
    wheelHoldCounter = 0;
    wheelUpdateForces(0);
    wheelUpdateForces(1);
    EXPECT_EQ(gamepad.count("new"), 0) << "no force is played on the gamepad";
}

// A gamepad, on the first player's channel or the second's, plays its
// player's pad rumble on its motors, frame by frame: the engine's rumble
// while racing, and stillness as soon as the car asks for none.
TEST_F(WheelDevices, AGamepadRumblesWithItsPlayersPadAndTakesNoCarForces)
{
    for (int player = 0; player < 2; ++player) {
        SCOPED_TRACE("player " + std::to_string(player + 1));
        rumbleCalls().clear();
        if (player == 1)
            attach(SDL_JOYSTICK_TYPE_WHEEL);
        HapticLog& gamepad = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, true, true);
        ASSERT_TRUE(wheelInit());
        wheelHoldCounter = 0;
        EXPECT_EQ(carPadDeviceKind[player], padKindGamepad);
        CarData car = playerCar(player, 0.5f);
        car.playerIndex = player;
        car.engineOff = 0;
        car.idleRevs = 1000.0f;
        car.revLimit = 10000.0f;
        car.revs = 5000.0f;
        car.throttle = 50.0f;
        car.speedMph = 0.0f;
        // A game frame: the car's step while racing, then the rumble's
        // count-down and the controllers.
        const auto frame = [&](bool racing) {
            if (racing) {
                carWheelForceFeedback(&car);
                carRumbleAndShake(&car);
            }
            padRumbleUpdate();
            DrivenClock::advanceMs(20);
            wheelUpdateForces(0);
            wheelUpdateForces(1);
        };
        frame(true);
        EXPECT_EQ(car.hasWheel, 0);
        ASSERT_EQ(rumbleCalls().size(), 1u);
        // (5000 - 1000) / 10000 x 0.7 + 50 x 0.003 = 0.43 of the large
        // motor's 255; the small one is still at a standstill.
        EXPECT_EQ(rumbleCalls()[0].large, 109 * 257);
        EXPECT_EQ(rumbleCalls()[0].small, 0);
        frame(true);
        EXPECT_EQ(rumbleCalls().size(), 1u) << "the same rumble is not sent again at once";
        frame(false);
        ASSERT_EQ(rumbleCalls().size(), 2u);
        EXPECT_EQ(rumbleCalls()[1].large, 0) << "no rumble asked: the motors stop";
        EXPECT_EQ(gamepad.count("new"), 0) << "no car force is played on a gamepad";
        unplugAll();
    }
}

}  // namespace
