/*
 * Checks the wheel wrapper's force feedback by comparing the calls that a recording haptic device
 * receives with those each force should cost. build() attaches a virtual wheel, makes the wrapper
 * and skips the calls sent so far; sent() then returns the operations since the last look as one
 * string, such as "new run". The wrapper remembers the last parameters for each channel, so the
 * steps of a test build on the ones before them and cannot be reordered freely. Failures, pauses,
 * suspended forces, a device with a quirk and an unplugged wheel are covered as well.
 */
#include "kit/input/wheel_ff.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "input_test_support.h"
#include "support/recording_haptic.h"

namespace {

class Wheel : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        // Set before any wheel is built, so that the haptic device opened for it is the recording
        // one.
        dinputSetHapticOpener(openRecordingHaptic);
    }
    void TearDown() override
    {
        // The wrapper goes first, while the controller and the DirectInput objects it uses still
        // exist; the base class then takes those down. The logs go last, since closing a device
        // may still write to them.
        wheel.reset();
        InputFixture::TearDown();
        hapticLogs().clear();
    }
    void build(Uint16 vendor = 0, Uint16 product = 0, int axes = 1)
    {
        controller.attach(SDL_JOYSTICK_TYPE_WHEEL, vendor, product);
        // The log is looked up by joystick id before the wrapper exists, so that the axis count is
        // in place when the device is opened.
        log = &hapticLog(controller.id());
        log->axes = axes;
        wheel = std::make_unique<WheelWrapper>(nullptr);
        wheel->Update();  // the first read acquires the wheel and turns its actuators on
        // Opening and acquiring send calls of their own; starting here keeps them out of the first
        // sent().
        seen = log->calls.size();
    }
    // Calls the device received since the previous look.
    std::string sent()
    {
        std::string out;
        for (size_t i = seen; i < log->calls.size(); ++i)
            out += (out.empty() ? "" : " ") + log->calls[i].op;
        // Moving the mark reports each call once, so a test can also call sent() merely to discard
        // what came before.
        seen = log->calls.size();
        return out;
    }

    std::unique_ptr<WheelWrapper> wheel;
    HapticLog* log = nullptr;
    size_t seen = 0;
};

TEST_F(Wheel, ConstructionFindsTheWheel)
{
    build();
    EXPECT_TRUE(wheel->IsPresent(0));
    EXPECT_FALSE(wheel->IsPresent(1));
    EXPECT_FALSE(wheel->IsPresent(2));
    EXPECT_EQ(wheel->devices.ffAxes[0], 1);
    EXPECT_EQ(wheel->devices.isDriving[0], 1);
    EXPECT_EQ(wheel->devices.quirk[0], 0);
    // An autocentre value of 0 switches the device's own centring off in SDL, which leaves
    // centring to the wrapper's springs.
    ASSERT_NE(log->last("autocenter"), nullptr);
    EXPECT_EQ(log->last("autocenter")->value, 0);
    EXPECT_TRUE(debugSaid("EZ Wheel Wrapper v4.60.001\n"));
    // The table holds sines by whole degree times 1000, cut to integers. The sine of 30 degrees
    // computes to just under 0.5, hence 499.
    EXPECT_EQ(wheel->sine[90], 1000);
    EXPECT_EQ(wheel->sine[270], -1000);
    EXPECT_EQ(wheel->sine[30], 499);  // truncated
    EXPECT_FALSE(wheel->IsPlaying(0, 10));

    wheel->SetResponseCurve(0, 40);
    // The curve has 1024 entries, from about -10000 at the start through 0 at 511, and the last
    // entry repeats the one before it.
    EXPECT_EQ(wheel->curves[0][511], 0);
    EXPECT_NEAR(wheel->curves[0][0], -10000, 1);
    EXPECT_EQ(wheel->curves[0][1023], wheel->curves[0][1022]);

    // A missing channel is reported once, not every frame.
    for (int i = 0; i < 5; ++i)
        wheel->Update();
    // Counted over all lines since SetUp(), so the Update() in build() is included: six calls, one
    // report.
    int reports = 0;
    for (const std::string& line : debugLines())
        reports += line == "ERROR: trying to read a wheel on channel 1 that doesn't have a handle\n";
    EXPECT_EQ(reports, 1);
}

// An unchanged force that is playing costs nothing, and a changed one costs an update without a
// restart. A stopped force is still remembered, so setting it again with the same values costs
// only a run. At 270 degrees the sine is -1000, so magnitude 4 becomes 4 x -1000 / 1000 = -4, and
// SetConstant(0, -4) after it counts as the same force.
TEST_F(Wheel, ParametersAreSentOnlyWhenTheyChange)
{
    build();
    struct Step {
        const char* what;
        void (*call)(WheelWrapper&);
        const char* sent;
    } steps[] = {
        {"first spring", [](WheelWrapper& w) { w.SetSpring(0, 0, 250, 250); }, "new run"},
        {"same spring", [](WheelWrapper& w) { w.SetSpring(0, 0, 250, 250); }, ""},
        {"other spring", [](WheelWrapper& w) { w.SetSpring(0, 0, 255, 255); }, "update"},
        {"same again", [](WheelWrapper& w) { w.SetSpring(0, 0, 255, 255); }, ""},
        {"stop", [](WheelWrapper& w) { w.Stop(0, wheelForceSpring); }, "stop"},
        {"stop again", [](WheelWrapper& w) { w.Stop(0, wheelForceSpring); }, ""},
        {"same, stopped", [](WheelWrapper& w) { w.SetSpring(0, 0, 255, 255); }, "run"},
        {"other, stopped", [](WheelWrapper& w) { w.Stop(0, 0), w.SetSpring(0, 5, 255, 255); }, "stop update run"},
        {"damper", [](WheelWrapper& w) { w.SetDamper(0, 10); }, "new run"},
        {"damper again", [](WheelWrapper& w) { w.SetDamper(0, 10); }, ""},
        {"constant", [](WheelWrapper& w) { w.SetConstantAtAngle(0, 4, 270); }, "new run"},
        {"same force", [](WheelWrapper& w) { w.SetConstant(0, -4); }, ""},
        {"sine", [](WheelWrapper& w) { w.SetSine(0, 300); }, "new run"},
        {"sine again", [](WheelWrapper& w) { w.SetSine(0, 300); }, ""},
    };
    for (const Step& s : steps) {
        s.call(*wheel);
        EXPECT_EQ(sent(), s.sent) << s.what;
    }
    EXPECT_EQ(wheel->memory[0].springOffset, 5);
    EXPECT_EQ(wheel->memory[0].constantMagnitude, -4);
    // Effect 0 is the spring, the first one created. DirectInput's scale of 10000 becomes SDL's
    // 65535, so a saturation of 255 arrives as 1671.
    const SDL_HapticEffect& spring = log->effects.at(0);
    EXPECT_EQ(spring.condition.right_sat[0], 255 * 65535 / 10000);
    EXPECT_TRUE(wheel->IsPlaying(0, wheelForceSpring));
    EXPECT_TRUE(wheel->IsPlaying(0, wheelForceSine));
    EXPECT_FALSE(wheel->IsPlaying(0, wheelForceJolt));
}

// Parameters are remembered only after the device has taken them. Stored before that, they would
// make the repeated call look unchanged, and it would never be sent.
TEST_F(Wheel, FailuresAreReportedAndTriedAgain)
{
    build();
    log->failNew = true;
    wheel->SetDamper(0, 40);
    EXPECT_TRUE(debugSaid("ERROR: Failed to create condition effect on channel 0\n"));
    EXPECT_EQ(wheel->memory[0].damperCoefficient, 0);
    log->failNew = false;
    seen = log->calls.size();
    wheel->SetDamper(0, 40);
    EXPECT_EQ(sent(), "new run");
    EXPECT_EQ(wheel->memory[0].damperCoefficient, 40);

    log->failUpdate = true;
    wheel->SetDamper(0, 60);
    EXPECT_TRUE(debugSaid("ERROR: Failed to update condition force on channel 0\n"));
    // Still the value of the last success, so asking for 60 again counts as a change.
    EXPECT_EQ(wheel->memory[0].damperCoefficient, 40);
    log->failUpdate = false;
    wheel->SetDamper(0, 60);
    EXPECT_EQ(wheel->memory[0].damperCoefficient, 60);

    // An effect made while the wheel is not acquired goes down at its start.
    dinputSetWindowFocus(FALSE);
    log->failNew = true;
    wheel->SetSpring(0, 0, 9, 9);
    // The failure shows up as a failed start and not as a failed creation.
    EXPECT_TRUE(debugSaid("ERROR: Failed to start force effect on channel 0\n"));
    dinputSetWindowFocus(TRUE);
    log->failNew = false;
    // Discards what was recorded so far, so the next check sees the retried call alone.
    sent();
    wheel->SetSpring(0, 0, 9, 9);
    EXPECT_EQ(sent(), "new run");

    wheel->SetSpring(1, 0, 1, 1);  // no wheel there
    EXPECT_TRUE(debugSaid("ERROR: trying to play a force on channel 1 but no\n"));
    EXPECT_TRUE(debugSaid("wheel/joystick opened.\n"));
}

// The cap comes before the comparison with the remembered values: 400 becomes 150, so the same
// call again sends nothing, and a later 150 with another magnitude is a plain update. A new
// waveform cannot be an update, because SDL does not let an existing effect change its type.
TEST_F(Wheel, VibrationPeriodIsCappedAndWaveformsSwap)
{
    build();
    wheel->SetVibration(0, 2, 5000, 400);
    EXPECT_EQ(sent(), "new run");
    const SDL_HapticPeriodic& first = log->last("new")->effect.periodic;
    EXPECT_EQ(first.type, SDL_HAPTIC_TRIANGLE);
    EXPECT_EQ(first.period, 150);
    EXPECT_EQ(wheel->memory[0].vibrationPeriod, 150);
    wheel->SetVibration(0, 2, 5000, 400);
    EXPECT_EQ(sent(), "");
    wheel->SetVibration(0, 2, 2500, 150);
    EXPECT_EQ(sent(), "update");
    wheel->SetVibration(0, 3, 2500, 150);  // another waveform: unloaded and made anew
    EXPECT_EQ(sent(), "stop destroy new run");
    EXPECT_EQ(log->last("new")->effect.periodic.type, SDL_HAPTIC_SAWTOOTHUP);
    wheel->SetVibration(0, 9, 2500, 150);  // no such waveform
    EXPECT_EQ(sent(), "");
    // The refused waveform left the previous vibration playing, so there is still one to stop.
    wheel->StopVibration(0);
    EXPECT_EQ(sent(), "stop");
}

// A jolt adds to the total if the one before it is at most 150 ms old. The gap counts from the
// latest jolt and not from the first: the third comes 250 ms after the first and still gives 150 +
// 30 = 180. After 400 ms the total starts over at 70.
TEST_F(Wheel, JoltsWithin150MsAccumulate)
{
    build();
    struct Step {
        int afterMs;
        int magnitude;
        int accumulated;
        const char* sent;
    } steps[] = {
        {0, 100, 100, "new run"},
        {100, 50, 150, "update run"},
        {150, 30, 180, "update run"},
        {400, 70, 70, "update run"},   // a third one later starts from its own magnitude
        {1000, 70, 70, "run"},         // unchanged: only played again
    };
    for (const Step& s : steps) {
        DrivenClock::advanceMs(s.afterMs);
        wheel->Jolt(0, s.magnitude);
        EXPECT_EQ(wheel->memory[0].joltAccumulated, s.accumulated) << s.afterMs;
        EXPECT_EQ(sent(), s.sent) << s.afterMs;
    }
    const SDL_HapticPeriodic& jolt = log->effects.at(0).periodic;
    EXPECT_EQ(jolt.type, SDL_HAPTIC_SINE);  // the nearest to a square wave
    EXPECT_EQ(jolt.length, 150u);
    EXPECT_EQ(jolt.period, 75);
    EXPECT_EQ(jolt.fade_length, 19);
    // The last total of 70, on DirectInput's scale of 10000, becomes 229 on SDL's 32767.
    EXPECT_EQ(jolt.magnitude, 70 * 32767 / 10000);
}

// Pausing stops just the forces that are playing, three of the four here, and resuming starts
// those same three. A second pause finds nothing to stop and must not forget which ones to resume.
TEST_F(Wheel, PauseStopsAndResumeReplays)
{
    build();
    wheel->SetSpring(0, 0, 70, 70);
    wheel->SetDamper(0, 120);
    wheel->SetConstant(0, 300);
    wheel->SetSine(0, 200);
    wheel->StopSine(0);
    sent();
    wheel->Pause(0);
    EXPECT_EQ(sent(), "stop stop stop");
    EXPECT_TRUE(wheel->IsPlaying(0, wheelForcePaused));
    EXPECT_EQ(log->playingOfType(SDL_HAPTIC_SPRING), 0);
    // Dropped and not queued: the remembered coefficient is still 120 at the end.
    wheel->SetDamper(0, 99);  // nothing plays while paused
    wheel->Pause(0);
    EXPECT_EQ(sent(), "");
    wheel->Resume(0);
    EXPECT_EQ(sent(), "run run run");  // the same parameters: no update
    EXPECT_FALSE(wheel->IsPlaying(0, wheelForcePaused));
    EXPECT_EQ(log->playingOfType(SDL_HAPTIC_SPRING), 1);
    EXPECT_EQ(log->playingOfType(SDL_HAPTIC_DAMPER), 1);
    EXPECT_EQ(log->playingOfType(SDL_HAPTIC_CONSTANT), 1);
    EXPECT_EQ(log->playingOfType(SDL_HAPTIC_SINE), 0);  // it was stopped before the pause
    EXPECT_EQ(wheel->memory[0].damperCoefficient, 120);
}

// A negative damper takes the place of the spring and the damper, which are stopped, set aside and
// started again when it ends. To SDL it is a damper with a negative coefficient, -200 x 32767 /
// 10000 = -655, so counting dampers counts it too.
TEST_F(Wheel, NegativeDamperSuspendsSpringAndDamper)
{
    build();
    wheel->SetSpring(0, 0, 70, 70);
    wheel->SetDamper(0, 120);
    sent();
    wheel->SetNegativeDamper(0, 200);
    EXPECT_EQ(sent(), "stop stop new run");
    EXPECT_EQ(log->last("new")->effect.condition.right_coeff[0], -200 * 32767 / 10000);
    EXPECT_EQ(log->playingOfType(SDL_HAPTIC_DAMPER), 1);  // the negative one
    EXPECT_EQ(log->playingOfType(SDL_HAPTIC_SPRING), 0);
    wheel->StopNegativeDamper(0);
    // Neither new nor update is needed: the suspended effects were only stopped and kept their
    // parameters.
    EXPECT_EQ(sent(), "stop run run");
    EXPECT_EQ(log->playingOfType(SDL_HAPTIC_SPRING), 1);
    EXPECT_EQ(wheel->suspendedDamper[0], 0);
}

// The vendor and product numbers given to build() set the quirk flag. Sine, square and vibration
// then send nothing, and a constant force is started twice in a row.
TEST_F(Wheel, QuirkDevicePlaysNoWavesAndStartsConstantsTwice)
{
    build(0x046D, 0xC291);
    EXPECT_EQ(wheel->devices.quirk[0], 1);
    wheel->SetSine(0, 100);
    wheel->SetSquare(0, 100);
    wheel->SetVibration(0, 0, 100, 50);
    EXPECT_EQ(sent(), "");
    wheel->SetConstant(0, 500);
    EXPECT_EQ(sent(), "new run run");
    wheel->Jolt(0, 100);
    wheel->Jolt(0, 100);
    // The clock does not move between the jolts, so the second raises the total to 200 and needs
    // an update. This device also gets a stop before the run, which other wheels do not.
    EXPECT_EQ(sent(), "new run update stop run");
}

// A wheel without force axes still counts as present, but its forces end before they reach the
// device.
TEST_F(Wheel, ChannelWithoutActuatorsPlaysNothing)
{
    build(0, 0, 0);
    EXPECT_TRUE(wheel->IsPresent(0));
    EXPECT_EQ(wheel->devices.ffAxes[0], 0);
    wheel->SetSpring(0, 0, 10, 10);
    wheel->Jolt(0, 10);
    EXPECT_EQ(log->count("new"), 0);
}

TEST_F(Wheel, UnpluggedWheelLosesItsChannel)
{
    build();
    wheel->Update();  // acquires
    wheel->SetDamper(0, 20);
    // Unplugged step by step rather than through controller.detach(): the handle is closed first,
    // and the device is detached while its index is still known.
    SDL_JoystickClose(controller.joystick);
    controller.joystick = nullptr;
    SDL_JoystickDetachVirtual(controller.index);
    // The loss is noticed by this read, which also clears the channel's playing forces.
    wheel->Update();
    EXPECT_TRUE(debugSaid("Wheel got unplugged on channel 0!\n"));
    EXPECT_FALSE(wheel->IsPresent(0));
    EXPECT_FALSE(wheel->IsPlaying(0, wheelForceDamper));
    // TearDown() calls controller.detach(), which does nothing for a null joystick and an index of
    // -1. The subsystem is therefore quit here, to balance the init in attach().
    controller.index = -1;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
