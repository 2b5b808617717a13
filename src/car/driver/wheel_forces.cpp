/*
 * Owns the wheel devices and moves data both ways between them and the car. wheelInit builds the
 * wrapper and starts a rest period; after that wheelUpdateForces runs once a frame for each
 * channel, reads the driving actions into the wheel inputs and plays the ff values that
 * carForceFeedbackPublish wrote. Channel 0 must go first, because it alone reads the devices and
 * counts the rest period down for both.
 */
#include "car/driver/wheel_forces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/input/pads.h"
#include "car/car_data.h"
#include "car/drive/drivetrain.h"
#include "car/driver/wheel_feedback.h"
#include "kit/settings/options_record.h"
#include "platform/win32/debug.h"

WheelWrapper* wheelWrapper;
std::int32_t wheelPresent[wheelChannelCount];
std::int32_t wheelPresentBefore[wheelChannelCount];
// Frames left of the rest after a reset, shared by both channels; above 0 the car's forces stay
// off.
std::int32_t wheelHoldCounter;
float wheelLastImpact[wheelChannelCount];
std::int32_t wheelLastImpactTime[wheelChannelCount];

namespace {

constexpr std::int32_t restFrames = 360;
constexpr int wheelPlayer = 0;  // the driving actions are the first player's

bool validChannel(std::int32_t channel)
{
    return channel >= 0 && channel < wheelChannelCount;
}

// The comparison also turns a NaN setting into 0, which leaves the steering push at no strength.
float forceGain()
{
    float gain = optionsRecord.wheelEffectStrength;
    if (!(gain >= 0.0f))
        return 0.0f;
    return std::min(gain, 100.0f);
}

// Player n drives with the controller of channel n: its kind sets the pad's
// rumble, and the car's wheel forces on that side suit it.
void detectDeviceKinds()
{
    // Uses the wrapper without a test, so callers must have one.
    for (int channel = 0; channel < wheelChannelCount; ++channel) {
        const WheelDeviceSet& set = wheelWrapper->devices;
        const bool present = wheelWrapper->IsPresent(channel);
        std::int32_t pad = padKindNoRumble;
        // A gamepad that cannot rumble still falls to the next test, where force axes can make it
        // count as a gamepad.
        if (present && set.isGamepad[channel] && wheelWrapper->CanRumble(channel))
            pad = padKindGamepad;
        else if (present && set.ffAxes[channel] > 0)
            pad = set.isDriving[channel] ? padKindWheel : set.isJoystick[channel] ? padKindJoystick : padKindGamepad;
        carPadDeviceKind[channel] = pad;
        // An empty channel counts as a wheel here, though its pad kind says that nothing rumbles.
        carWheelKind[channel] = !present                ? wheelKindWheel
                                : set.isGamepad[channel] ? wheelKindGamepad
                                : set.isJoystick[channel] ? wheelKindJoystick
                                                          : wheelKindWheel;
    }
}

}  // namespace

// Can be called again: the old wrapper is deleted and everything built afresh. On failure the
// wrapper is null, and the other functions test for that and do nothing.
bool wheelInit(HWND window)
{
    delete wheelWrapper;
    wheelWrapper = new (std::nothrow) WheelWrapper(window);
    if (!wheelWrapper) {
        wheelPresent[0] = wheelPresent[1] = 0;
        debugOutputPrintf("FAILED to setup steering wheel, or none connected\n");
        return false;
    }
    for (int channel = 0; channel < wheelChannelCount; ++channel) {
        wheelLastImpact[channel] = 0.0f;
        wheelLastImpactTime[channel] = 0;
    }
    wheelHoldCounter = 0;
    wheelWrapper->SetResponseCurve(0, 40);
    wheelWrapper->SetResponseCurve(1, 80);
    int count = 0;
    for (int channel = 0; channel < wheelChannelCount; ++channel) {
        wheelPresent[channel] = wheelWrapper->IsPresent(channel);
        if (wheelPresent[channel]) {
            wheelResetForces(channel);
            ++count;
        }
    }
    // Comes after the presence loop and needs the new wrapper in place.
    detectDeviceKinds();
    debugOutputPrintf("Setup %d steering wheel(s) OK.\n", count);
    return true;
}

bool wheelIsPresent(std::int32_t channel)
{
    return wheelWrapper && wheelWrapper->IsPresent(channel);
}

bool wheelIsGamepad(std::int32_t channel)
{
    return wheelIsPresent(channel) && wheelWrapper->devices.isGamepad[channel];
}

// Brings a newly found wheel to rest, with no spring and a light damper, and starts the hold of
// 360 frames. It does nothing while a hold is running, so a second call cannot lengthen it.
void wheelResetForces(std::int32_t channel)
{
    if (!wheelWrapper || wheelHoldCounter != 0 || wheelIsGamepad(channel))
        return;
    wheelWrapper->StopVibration(channel);
    wheelWrapper->Resume(channel);
    wheelWrapper->SetSpring(channel, 0, 0, 0);
    wheelWrapper->SetDamper(channel, 10);
    wheelHoldCounter = restFrames;
}

void wheelUpdateForces(std::int32_t channel)
{
    if (!wheelWrapper || !validChannel(channel))
        return;
    WheelWrapper& wheel = *wheelWrapper;
    // Both channels run each frame, channel 0 first: the hold and the read
    // of the devices go with it, once a frame.
    if (channel == 0) {
        if (wheelHoldCounter > 0)
            --wheelHoldCounter;
        wheel.Update();
    }
    // The old presence is kept so that a change shows: any change renews the device kinds, while a
    // reset follows a new connection alone.
    wheelPresentBefore[channel] = wheelPresent[channel];
    wheelPresent[channel] = wheel.IsPresent(channel);
    if (wheelPresent[channel] != wheelPresentBefore[channel])
        detectDeviceKinds();
    if (wheelPresent[channel] && !wheelPresentBefore[channel])
        wheelResetForces(channel);
    if (!wheelPresent[channel])
        return;

    // The player's driving actions for the car; steering in floats, since a
    // single control's difference is below 128.
    const int actions = wheelPlayer;
    // An analog value of 128 counts as 1, so right at 64 with left at 0 steers 0.5. Both channels
    // read the first player's actions.
    wheelSteerInput[channel] = static_cast<float>(inputGetPlayerAction(actions, actionSteerRight)->analog -
                                                  inputGetPlayerAction(actions, actionSteerLeft)->analog) /
                               128.0f;
    wheelThrottleInput[channel] =
        static_cast<float>(inputGetPlayerAction(actions, actionAccelerate)->analog) * 0.0078125f;
    wheelBrakeInput[channel] = static_cast<float>(inputGetPlayerAction(actions, actionBrake)->analog) * 0.0078125f;
    // A gamepad's motors play its player's pad rumble (the rumble option
    // already kept it still); its motors cannot push a car's forces.
    if (wheel.devices.isGamepad[channel]) {
        // A racing frame that ran no step of the race (frames quicker than
        // the steps) leaves the car's rumble as the last step asked it.
        if (gameState != 2 || stepsPerFrame > 0) {
            // 257 stretches a byte to the full 16-bit range: 255 * 257 is 65535.
            const PadMotors& motors = padMotors[channel];
            wheel.SetRumble(channel, motors.large * 257, motors.small * 257);
        }
        return;
    }
    // The car's values of the pull side of this channel, and its player's
    // rumble option.
    const int p = channel;
    ffSharedPrevious[channel] = ffShared[channel];
    ffShared[channel] = 0.0f;
    ffSharedExtra[channel] = 0.0f;

    // Forces play only in a live race with a player in it, after the hold and while the car's side
    // is active.
    bool off = gameState != 2 || replayPlaying || raceIsComputerOnly() || wheelHoldCounter > 0 || ffActive[p] == 0;
    if (off) {
        // Cleared so that an old load does not return when the forces come back on.
        ffSteer[p] = 0.0f;
        ffSpeed[p] = 0.0f;
        ffWaveform[p] = ffVibration[p] = ffVibrationPeriod[p] = ffPause[p] = 0;
        // During the hold nothing is sent, so the settings made by wheelResetForces stand.
        if (wheelHoldCounter > 0)
            return;
        wheel.StopConstant(channel);
        wheel.Stop(channel, wheelForceDamper);
        wheel.StopVibration(channel);
        wheel.Resume(channel);
        wheel.SetSpring(channel, 0, 250, 250);
        if (replayPlaying)
            return;
    }
    // This option silences the steering forces as well as the vibration, since off is set too.
    bool rumbleOff = optionsRecord.rumble[p] == 2;
    if (rumbleOff) {
        ffWaveform[p] = ffVibration[p] = ffVibrationPeriod[p] = ffPause[p] = 0;
        wheel.StopVibration(channel);
        off = true;
    }

    // The speed feel runs from 0 at rest to 1 at 50 metres a second, which is the unit
    // carWheelForceFeedback stores.
    float s = off ? 0.0f : std::min(1.0f, ffSpeed[p] * 0.02f);
    float u = std::min(1.0f, (off ? 50.0f : ffSpeed[p]) * 0.02f);
    float w = off ? 0.0f : 2.0f * ffSteer[p];

    // A steering load of 2500 gives 5000 * 0.0002 * 220 = 220, half of that 110. The player's gain
    // multiplies after the cap, so it can go beyond 220.
    float magnitude = std::min(220.0f, std::fabs(w) * 0.0002f * 220.0f) * forceGain();
    float sign = static_cast<float>((s > 0.0f) - (s < 0.0f));
    std::int32_t angle = off ? 0 : (sign * w < 0.0f ? 90 : 270);
    wheel.SetConstantAtAngle(channel, static_cast<std::int32_t>(magnitude), angle);

    // The spring stiffens with speed while the damper eases: at 25 metres a second they come to 35
    // and 100, at 50 to 70 and 0, where the car's damping of 20 takes over.
    if (!off) {
        // The car's centring and damping hold where the speed feel gives less.
        std::int32_t spring = static_cast<std::int32_t>(std::max(u * 70.0f, ffCentring[p]));
        wheel.SetSpring(channel, 0, spring, spring);
        wheel.SetDamper(channel, static_cast<std::int32_t>(std::max((1.0f - s) * 200.0f, ffDamping[p])));
    } else {
        wheel.SetSpring(channel, 0, 255, 255);
        wheel.SetDamper(channel, 10);
    }

    // Pause and resume are sent only when the device's state differs from the wanted one.
    bool paused = wheel.IsPlaying(channel, wheelForcePaused);
    if (ffPause[p] && !paused)
        wheel.Pause(channel);
    else if (!ffPause[p] && paused)
        wheel.Resume(channel);

    if (off)
        return;
    for (float amount : {ffImpactA[p], ffImpactB[p]}) {
        if (!(amount > 0.05f))
            continue;
        // Impacts close together add up: 0.5 gives 127.5, and another 0.5 within 150 ticks gives
        // 255. The second impact of the same call adds to the first as well. A clock that has gone
        // back gives a negative span and starts afresh.
        float jolt = amount * 255.0f;
        std::int32_t since = ffClock[p] - wheelLastImpactTime[channel];
        if (since >= 0 && since < 150)
            jolt += wheelLastImpact[channel];
        // The cap keeps the conversion to an integer in range; the stored value stays uncapped.
        wheel.Jolt(channel, static_cast<std::int32_t>(std::min(jolt, 1.0e6f)));
        wheelLastImpact[channel] = jolt;
        wheelLastImpactTime[channel] = ffClock[p];
    }
    if (!rumbleOff) {
        // Vibration fades out with speed and is gone at rest.
        wheel.SetVibration(channel, ffWaveform[p],
                           static_cast<std::int32_t>(std::fabs(s) * static_cast<float>(ffVibration[p])),
                           ffVibrationPeriod[p]);
        // Set from the table's loose flag, while the front wheels are up or the car has crashed.
        // It follows the normal damper call above.
        if (ffSlippery[p])
            wheel.SetNegativeDamper(channel, 200);
    }
}
