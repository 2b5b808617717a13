// Console-style pad records that game code reads: a raw report of buttons,
// sticks and pressures that the input step fills from player 1's actions, and
// the values derived from it each frame; and the rumble requests per pad.
#pragma once

#include <cstdint>

// The raw report: button word active low and high byte first, four stick
// bytes centred on 0x80, fourteen pressure bytes.
struct PadReport {
    std::uint8_t buttons[2];
    std::uint8_t sticks[4];
    std::uint8_t pressure[14];
};

struct PadState {
    std::uint32_t buttons;       // pressed bits, bit 16 always set, masked
    std::uint32_t justPressed;
    std::uint32_t justReleased;
    std::int32_t stick[4];       // (byte - 128) x 2, sticks 0 to 3
    std::int32_t pressure[14];   // the last two from button bits 9 and 10
    std::int32_t split[8];       // negative then positive magnitude of sticks 2, 3, 0, 1
    std::int32_t zero;
    std::int32_t full;           // 255
    float stickFloat[4];         // sticks 2, 3, 0, 1 scaled to about -1..1
    // Split magnitudes / 255: stick 3 -, stick 2 +, stick 3 +, stick 2 -,
    // stick 1 -, stick 1 +, stick 0 -, stick 0 +.
    float splitFloat[8];
    std::int32_t cleared[4];
    PadReport report;
    std::int32_t port;
    std::int32_t slot;
    std::uint32_t previousButtons;  // active-low form
    std::int32_t centred[4];        // byte - 128
    std::int32_t connected;
    std::int32_t notReporting;      // the refresh reads nothing pressed and centred sticks
    std::int32_t refreshWords[2];   // 25 on every refresh of a connected pad
};
// Words read by number elsewhere: 0 buttons, 5 steering stick, 13 and 14
// throttle and brake pressures.
static_assert(sizeof(PadState) % 4 == 0);

struct RumbleRecord {
    std::int32_t active;
    std::int32_t counter;  // frames
    float scale;           // at most 1.0
    float strength;
    float duration;        // frames
    std::int32_t a, b;     // kept as the caller passes them
    std::int32_t motor;    // rumble maximum x strength x scale
    std::int32_t motor2;   // rumble maximum x scale
};

constexpr int padCount = 2;
constexpr int rumbleCount = 4;
constexpr std::int32_t rumbleMaximum = 255;

extern PadState padStates[padCount];
extern PadState* padList[padCount + 1];  // port order, null-terminated
extern PadState padSnapshots[padCount];  // taken after every refresh
extern PadState padSpare;
extern std::uint32_t padMask;
extern std::int32_t padAllOff;
extern std::int32_t padStickMax[4];
extern std::uint32_t padCombinedButtons;
extern std::uint32_t padCombinedPressed;
extern std::uint32_t padCombinedReleased;
extern RumbleRecord padRumble[rumbleCount];
// What each pad's motors play in this frame: the motor values its rumble
// record held when the frame's count-down began (large: the second motor,
// the rumble's scale; small: the first), 0 while a level change is pending.
struct PadMotors {
    std::int32_t large;
    std::int32_t small;
};
extern PadMotors padMotors[rumbleCount];
extern std::int32_t padDeviceIds[rumbleCount];

// First-delay and repeat frames of the pads' menu repeat.
extern std::int32_t padRepeatWords[8];

void padResetAll();
// Derives every field from the raw reports; returns the combined
// just-released word.
std::uint32_t padUpdateAll();
// Fills the first pad's report from player 1's actions, then padUpdateAll.
void inputActionsToPad();
// The player's car as the shift toggle reads it: its gear and class, false
// without a car. Set by the car at start-up; while null there is no car.
extern bool (*padPlayerCarHook)(std::int32_t* gear, std::int32_t* carClass);

void padRumbleStart(std::int32_t pad, std::int32_t a, std::int32_t b, float strength, float scale,
                    float durationFrames);
void padRumbleStartForDevice(std::int32_t deviceId, std::int32_t a, std::int32_t b, float strength, float scale,
                             float durationFrames);
void padRumbleUpdate();

// The last WM_CHAR's character and the frame counter it came at; the window
// procedure hands each character to inputCharTyped.
extern std::int32_t typedChar;
extern std::uint32_t typedCharFrame;
void inputCharTyped(std::int32_t c);
// The next character typed for the current frame and not yet taken, else 0:
// each character typed is taken once, however many come in one frame.
std::int32_t inputGetTypedChar();
