/*
 * Turns player 1's actions into a raw pad report and derives from it the buttons, sticks and
 * pressures that game code reads. inputActionsToPad fills pad 0 and calls padUpdateAll, which
 * walks padList and merges the pads into the combined words. Until padResetAll has filled padList,
 * a refresh finds no pads. Rumble runs apart from this: a start request fills a record, and
 * padRumbleUpdate turns the records into motor values and counts them down. Typed characters are
 * queued per frame and handed out one by one.
 */
#include "kit/input/pads.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/settings/options_record.h"

PadState padStates[padCount];
PadState* padList[padCount + 1];
PadState padSnapshots[padCount];
PadState padSpare;
// Bits cleared here vanish from the derived button words. previousButtons is kept unmasked, so a
// button held while masked gives its pad no new press when the mask returns.
std::uint32_t padMask = 0xFFFFFFFFu;
std::int32_t padAllOff;
std::int32_t padRepeatWords[8];
std::int32_t padStickMax[4];
std::uint32_t padCombinedButtons;
std::uint32_t padCombinedPressed;
std::uint32_t padCombinedReleased;
RumbleRecord padRumble[rumbleCount];
PadMotors padMotors[rumbleCount];
std::int32_t padDeviceIds[rumbleCount] = {0, 1, 2, 3};
std::int32_t typedChar;
std::uint32_t typedCharFrame;
bool (*padPlayerCarHook)(std::int32_t* gear, std::int32_t* carClass);

// stick starts at word 3 and pressure at word 7, so a field added or resized before them fails to
// compile here.
static_assert(offsetof(PadState, stick) + 2 * 4 == 5 * 4);        // word 5: the steering stick
static_assert(offsetof(PadState, pressure) + 6 * 4 == 13 * 4);    // word 13: throttle
static_assert(offsetof(PadState, pressure) + 7 * 4 == 14 * 4);    // word 14: brake

namespace {

// The shift toggle decides by the gear it saw at the start of the press.
std::int32_t shiftToggleLatch;
std::int32_t shiftToggleGear;
// Read for a class 2 car whose press began in gear 0: 1 shifts up, -1 shifts down.
std::int32_t shiftToggleDirection = 1;

constexpr std::uint32_t bitLineLoc = 0x01;
constexpr std::uint32_t bitShiftDown = 0x04;
constexpr std::uint32_t bitShiftUp = 0x08;
constexpr std::uint32_t bitChute = 0x20;
constexpr std::uint32_t bitAccelerate = 0x40;
constexpr std::uint32_t bitBrake = 0x80;
constexpr std::uint32_t bitCameraReset = 0x100;
constexpr std::uint32_t bitCameraPrevious = 0x200;
constexpr std::uint32_t bitCameraNext = 0x400;

// The zeroed report would read as every button held, as buttons are active low, so notReporting
// stays 1 until a report has been filled. previousButtons of 0xFFFF means nothing was held.
void padInit(PadState* pad, std::int32_t port)
{
    std::memset(pad, 0, sizeof(*pad));
    pad->connected = 1;
    pad->notReporting = 1;
    pad->previousButtons = 0xFFFF;
    pad->port = port;
    pad->slot = 0;
}

bool levelChangePending()
{
    return levelReloadRequest >= 1 && levelReloadRequest <= 9;
}

// Pads 0 and 1 have a rumble option of their player; 2 is off.
bool rumbleOff(std::int32_t pad)
{
    return pad < 2 && optionsRecord.rumble[pad] == 2;
}

// Truncated, then clamped to 0..127.
std::int32_t pedalAmount(float v)
{
    float t = std::trunc(v);
    return t <= 0.0f ? 0 : t >= 127.0f ? 127 : static_cast<std::int32_t>(t);
}

// A pedal action: the bit and pressure byte of throttle or brake.
void padPedal(PadState* pad, std::uint32_t* bits, std::int32_t action, std::uint32_t bit, int pressure)
{
    const ActionState* state = inputGetPlayerAction(0, action);
    bool analogBound = actionMapHasAnalogBinding(0, action);
    if ((analogBound && state->analog != 0) || state->down) {
        *bits |= bit;
        // Without an analog binding, 32 to 127 is spread over 0 to 127. An analog of 80 gives 48 x
        // 1.3368421 = 64.2, cut to 64, and 64 x 2.007874 = 128.5 is stored as 128.
        float value = analogBound ? static_cast<float>(state->analog)
                                  : (static_cast<float>(state->analog) - 32.0f) * 1.3368421f;
        std::int32_t amount = pedalAmount(value);
        pad->report.pressure[pressure] = static_cast<std::uint8_t>(static_cast<float>(amount) * 2.007874f);
    } else {
        pad->report.pressure[pressure] = 0;
    }
}

// A steering action's share of the stick: 0 when it does not count.
float steeringShare(std::int32_t action, float deadZone)
{
    const ActionState* state = inputGetPlayerAction(0, action);
    if (actionMapHasAnalogBinding(0, action)) {
        if (state->analog <= static_cast<std::int32_t>(deadZone))
            return 0.0f;
        // Stretching the travel past the dead zone avoids a jump at its edge: with a dead zone of
        // 27, an analog of 77 gives 50 / 100 x 127.5 = 63.75. The dead zone must stay below 127.
        return (static_cast<float>(state->analog) - deadZone) / (127.0f - deadZone) * 127.5f;
    }
    if (!state->down)
        return 0.0f;
    return (static_cast<float>(state->analog) - 32.0f) * 1.3421053f;
}

std::uint8_t stickByte(float value)
{
    // The clamp comes first because converting a float outside the byte's range is undefined. The
    // fraction is dropped, so 127.5 is stored as 127.
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

}  // namespace

void padResetAll()
{
    padCombinedButtons = padCombinedPressed = padCombinedReleased = 0;
    padAllOff = 0;
    std::memset(padStickMax, 0, sizeof(padStickMax));
    std::memset(&padSpare, 0, sizeof(padSpare));
    padMask = 0xFFFFFFFFu;
    for (int i = 0; i < padCount; ++i) {
        padInit(&padStates[i], i);
        padList[i] = &padStates[i];
    }
    padList[padCount] = nullptr;
    for (RumbleRecord& r : padRumble)
        std::memset(&r, 0, sizeof(r));
    for (PadMotors& m : padMotors)
        m = PadMotors{};
    shiftToggleLatch = 0;
    shiftToggleGear = 0;
    shiftToggleDirection = 1;
}

// Run this once per frame: the edges compare with the call before, and inputActionsToPad already
// ends with a call.
std::uint32_t padUpdateAll()
{
    std::uint32_t combined = 0;
    for (PadState** it = padList; *it; ++it) {
        PadState* pad = *it;
        PadReport& r = pad->report;
        if (pad->connected)
            pad->refreshWords[0] = pad->refreshWords[1] = 25;
        // A pad that does not report reads nothing pressed, its pressures
        // included, whatever its report held.
        if (pad->notReporting) {
            r.buttons[0] = r.buttons[1] = 0xFF;
            std::memset(r.sticks, 0x80, sizeof(r.sticks));
            std::memset(r.pressure, 0, sizeof(r.pressure));
        }
        std::uint32_t word = static_cast<std::uint32_t>(r.buttons[0]) << 8 | r.buttons[1];
        std::uint32_t pressed = 0xFFFF - word;
        // Pressures 12 and 13 also act as buttons. They are added before the edges are taken, so
        // they give presses and releases too.
        if (r.pressure[12])
            pressed |= 0x1 | 0x8;
        if (r.pressure[13])
            pressed |= 0x2 | 0x8;
        std::uint32_t previousInverted = pad->previousButtons;
        // A set bit in previousButtons means the button was up. With 0xFFBF stored, bit 0x40 was
        // held; if pressed is now 0, justReleased is 0x40.
        std::uint32_t justPressed = previousInverted & pressed;
        std::uint32_t justReleased = ~previousInverted & ~pressed & 0xFFFF;

        if (!padAllOff) {
            // padStickMax keeps the largest deflection over both pads and successive refreshes,
            // until padAllOff or padResetAll clears it.
            for (int s = 0; s < 4; ++s) {
                pad->centred[s] = r.sticks[s] - 128;
                padStickMax[s] = std::max(padStickMax[s], std::abs(pad->centred[s]));
            }
            combined |= pressed;
            pad->previousButtons = ~pressed & 0xFFFF;
        } else {
            std::memset(padStickMax, 0, sizeof(padStickMax));
        }

        for (int i = 0; i < 14; ++i)
            pad->pressure[i] = r.pressure[i];
        pad->pressure[12] = (pressed & 0x200) ? 255 : 0;
        pad->pressure[13] = (pressed & 0x400) ? 255 : 0;
        for (int s = 0; s < 4; ++s)
            pad->stick[s] = (r.sticks[s] - 128) * 2;
        static const int splitOrder[4] = {2, 3, 0, 1};
        for (int k = 0; k < 4; ++k) {
            // Byte 28 is an offset of -100, so its pair is 200 and 0 and its float about -0.78.
            // Byte 0 gives 256, a little over 1 once divided by 255.
            int offset = r.sticks[splitOrder[k]] - 128;
            pad->split[2 * k] = offset < 0 ? -2 * offset : 0;
            pad->split[2 * k + 1] = offset > 0 ? 2 * offset : 0;
            pad->stickFloat[k] = static_cast<float>(offset * 2) * 0.003921569f;
        }
        pad->zero = 0;
        pad->full = 255;
        // split[] holds 2-, 2+, 3-, 3+, 0-, 0+, 1-, 1+.
        static const int splitFloatOrder[8] = {2, 1, 3, 0, 6, 7, 4, 5};
        for (int k = 0; k < 8; ++k)
            pad->splitFloat[k] = static_cast<float>(pad->split[splitFloatOrder[k]]) / 255.0f;
        std::memset(pad->cleared, 0, sizeof(pad->cleared));
        pad->buttons = (pressed | 0x10000) & padMask;
        pad->justPressed = justPressed & padMask;
        pad->justReleased = justReleased & padMask;
    }
    std::uint32_t old = padCombinedButtons;
    // A button held on two pads counts as released here only when neither holds it any more.
    padCombinedPressed = (old ^ combined) & padMask & combined;
    padCombinedReleased = (old ^ combined) & padMask & old;
    padCombinedButtons = combined & padMask;
    for (int i = 0; i < padCount; ++i)
        padSnapshots[i] = padStates[i];
    return padCombinedReleased;
}

void inputActionsToPad()
{
    PadState* pad = &padStates[0];
    PadReport& r = pad->report;
    r.sticks[2] = r.sticks[3] = 127;
    r.sticks[0] = r.sticks[1] = 127;
    std::uint32_t bits = 0;
    auto down = [](std::int32_t action) { return inputGetPlayerAction(0, action)->down != 0; };

    padPedal(pad, &bits, actionAccelerate, bitAccelerate, 6);
    r.pressure[4] = 0;
    padPedal(pad, &bits, actionBrake, bitBrake, 7);

    if (down(actionChute)) {
        bits |= bitChute;
        // Once the pressure has reached 255 it stays there until the chute action is released.
        if (r.pressure[5] != 255) {
            float amount = static_cast<float>(std::clamp(inputGetPlayerAction(0, actionChute)->analog, 0, 127));
            r.pressure[5] = static_cast<std::uint8_t>(amount * 2.007874f);
        }
    } else {
        r.pressure[5] = 0;
    }

    std::int32_t carGear = 0, carClass = 0;
    // While the toggle acts, the plain shift actions below are not read. The gear is latched on
    // the first frame, so the chosen bit stays the same when the car changes gear during the
    // press.
    if (gameState == 2 && padPlayerCarHook && padPlayerCarHook(&carGear, &carClass) && down(actionShiftToggle)) {
        if (!shiftToggleLatch) {
            shiftToggleGear = carGear;
            shiftToggleLatch = 1;
        }
        if (carClass == 2) {
            // Class 2 alternates around gear 0: with the direction at 1, a press in gear 0 shifts
            // up, and its release flips the direction, so the next press from gear 0 shifts down.
            if (shiftToggleGear == 0)
                bits |= shiftToggleDirection < 1 ? bitShiftDown : bitShiftUp;
            else
                bits |= shiftToggleGear > 0 ? bitShiftDown : bitShiftUp;
        } else {
            bits |= shiftToggleGear >= 0 ? bitShiftDown : bitShiftUp;
        }
    } else {
        if (shiftToggleLatch) {
            shiftToggleLatch = 0;
            if (shiftToggleGear == 0)
                shiftToggleDirection = -shiftToggleDirection;
        }
        if (down(actionShiftUp))
            bits |= bitShiftUp;
        else if (down(actionShiftDown))
            bits |= bitShiftDown;
    }

    if (down(actionLineLoc))
        bits |= bitLineLoc;
    if (down(actionCameraPreviousLeft) || down(actionCameraPreviousRight))
        bits |= bitCameraPrevious;
    if (down(actionCameraNextLeft) || down(actionCameraNextRight))
        bits |= bitCameraNext;
    if (gameState == 2 && down(actionCameraReset))
        bits |= bitCameraReset;

    float deadZone = inputSteeringDeadZone() * 1.26f;
    // Full left gives 0 and full right 255; both held equally cancel out to the centre.
    float steer = 127.5f - steeringShare(actionSteerLeft, deadZone) + steeringShare(actionSteerRight, deadZone);
    r.sticks[2] = stickByte(steer);

    float zoom = 127.5f;
    if (down(actionCameraZoomIn))
        zoom -= static_cast<float>(inputGetPlayerAction(0, actionCameraZoomIn)->analog) * 1.003937f;
    if (down(actionCameraZoomOut))
        zoom += static_cast<float>(inputGetPlayerAction(0, actionCameraZoomOut)->analog) * 1.003937f;
    r.sticks[1] = stickByte(zoom);

    pad->notReporting = 0;
    // Back to active low, high byte first: bits 0x240 become 0xFDBF, stored as 0xFD and 0xBF.
    std::uint32_t word = ~bits & 0xFFFF;
    r.buttons[0] = static_cast<std::uint8_t>(word >> 8);
    r.buttons[1] = static_cast<std::uint8_t>(word);
    padUpdateAll();
}

void padRumbleStart(std::int32_t pad, std::int32_t a, std::int32_t b, float strength, float scale,
                    float durationFrames)
{
    if (pad < 0 || pad >= rumbleCount || levelChangePending() || rumbleOff(pad))
        return;
    RumbleRecord& r = padRumble[pad];
    r.active = 1;
    r.counter = 0;
    // Only scale is capped. A strength of 0.5 with a scale of 2 gives motor 127 and motor2 255.
    r.scale = scale <= 1.0f ? scale : 1.0f;
    r.strength = strength;
    r.duration = durationFrames;
    r.a = a;
    r.b = b;
    r.motor = static_cast<std::int32_t>(static_cast<float>(rumbleMaximum) * strength * r.scale);
    r.motor2 = static_cast<std::int32_t>(static_cast<float>(rumbleMaximum) * r.scale);
}

void padRumbleStartForDevice(std::int32_t deviceId, std::int32_t a, std::int32_t b, float strength, float scale,
                             float durationFrames)
{
    for (std::int32_t pad = 0; pad < rumbleCount; ++pad) {
        if (padDeviceIds[pad] == deviceId) {
            padRumbleStart(pad, a, b, strength, scale, durationFrames);
            return;
        }
    }
}

void padRumbleUpdate()
{
    bool pending = levelChangePending();
    for (std::int32_t pad = 0; pad < rumbleCount; ++pad) {
        RumbleRecord& r = padRumble[pad];
        // The motors are set before the count, so a rumble with a duration of 3 plays for three
        // updates, and one of 0 still plays for one.
        padMotors[pad] = r.active && !pending ? PadMotors{r.motor2, r.motor} : PadMotors{};
        if (pending)
            r.duration = 0.0f;
        if (!r.active)
            continue;
        ++r.counter;
        // Written as a negation so that a duration that is not a number ends the rumble too.
        if (!(static_cast<float>(r.counter) < r.duration)) {
            r.active = 0;
            r.motor = 0;
            r.motor2 = 0;
        }
    }
}

namespace {

// The characters typed for the current frame, taken one by one: typed faster
// than the frames come, none is lost, and none is taken twice.
constexpr std::size_t typedLimit = 64;
std::int32_t typedQueue[typedLimit];
std::size_t typedQueued;
std::uint32_t typedQueueFrame;
std::size_t typedTaken;
// The frame whose last character was given out.
std::uint32_t typedCharGivenFrame = ~0u;

}  // namespace

void inputCharTyped(std::int32_t c)
{
    if (typedQueueFrame != frameCounter) {
        typedQueueFrame = frameCounter;
        typedQueued = typedTaken = 0;
    }
    // Past 64 characters in one frame the queue takes no more, though typedChar still follows the
    // latest one.
    if (typedQueued < typedLimit)
        typedQueue[typedQueued++] = c;
    typedChar = c;
    typedCharFrame = frameCounter;
}

std::int32_t inputGetTypedChar()
{
    if (typedQueueFrame == frameCounter && typedTaken < typedQueued) {
        // Taking the last queued character marks the frame as given, which keeps the fallback
        // below from returning it again: "a" and "b" typed in one frame come back as "a", "b",
        // then 0.
        if (++typedTaken == typedQueued)
            typedCharGivenFrame = frameCounter;
        return typedQueue[typedTaken - 1];
    }
    // A character set as the last typed one alone is given once too.
    if (typedCharFrame != frameCounter || typedCharGivenFrame == frameCounter)
        return 0;
    typedCharGivenFrame = frameCounter;
    return typedChar;
}
