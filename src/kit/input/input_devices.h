// The keyboard, the mouse and the first game controller, read once per frame
// into per-control records with edges, auto-repeat and analog values that the
// action maps read.
#pragma once

#include <cstdint>

#include "platform/dinput/dinput.h"

struct ControlState {
    std::int64_t transitionTime;  // clock ticks of the last down or up
    std::uint32_t transitionFrame;
    std::int64_t repeatTime;      // clock ticks of the last auto-repeat
    std::uint32_t repeatFrame;
    std::int32_t repeatCount;     // repeat intervals counted at the last repeat
    std::int32_t down;
    std::int32_t pressed;         // went down in this poll
    std::int32_t released;        // went up in this poll
    std::int32_t repeated;        // auto-repeated in this poll
    std::int32_t held;            // down for at least the repeat delay
    std::int32_t changed;         // pressed or repeated
    std::int32_t analog;          // position of an axis; the ramp of a digital control
};

constexpr int keyboardControlCount = 256;
constexpr int mouseControlCount = 14;     // 0-7 buttons, 8/9 X -/+, 10/11 Y -/+, 12/13 wheel -/+
constexpr int joystickControlCount = 160; // 0-127 buttons, 128-143 hats, 144-159 axes
constexpr int joystickHatBase = 128;      // hat k, direction d (0 up, 1 right, 2 down, 3 left): 128 + 4k + d
constexpr int joystickAxisBase = 144;     // axis a: 144 + 2a negative, 145 + 2a positive

// The DirectInput interface and what every device shares: the cooperative
// level and the auto-repeat timing.
class DirectInputSystem {
public:
    DirectInputSystem();
    virtual ~DirectInputSystem() = default;

    // Creates the DirectInput interface; false on failure.
    bool Create(HINSTANCE instance);
    void Release();
    DWORD CooperativeLevel() const;

    IDirectInput8A* directInput;
    HRESULT lastResult;
    DWORD cooperativeFlags;
    std::uint8_t exclusive, foreground, immediate, noWindowsKey;
    std::int64_t repeatDelay;     // ticks; 0.25 s
    std::int64_t repeatInterval;  // ticks; 0.05 s
};

class InputDevice {
public:
    InputDevice() = default;
    virtual ~InputDevice() = default;
    // Short and long display names of a control; null for none. Each
    // function formats into one buffer of its own that the next call reuses.
    virtual const char* BindingName(std::uint32_t control);
    virtual const char* BindingDescription(std::uint32_t control);

    bool Attach(DirectInputSystem* system, HWND window);
    HRESULT Acquire();

    IDirectInputDevice8A* device = nullptr;
    HRESULT lastResult = 0;
    HWND window = nullptr;
    DirectInputSystem* system = nullptr;
    std::int32_t bufferSize = 0;
    std::uint8_t acquired = 0;
    // Set while reads fail (the device was lost or unplugged), cleared by
    // the next good read.
    std::uint8_t lost = 0;
};

class KeyboardDevice : public InputDevice {
public:
    bool Create(DirectInputSystem* system, HWND window);
    void Poll();
    // The keys as they were at `now` (clock ticks), transitions after it
    // left for a later poll.
    void PollAt(std::int64_t now);
    const char* BindingName(std::uint32_t control) override;
    const char* BindingDescription(std::uint32_t control) override;

    ControlState controls[keyboardControlCount];
    ControlState previous[keyboardControlCount];
};

class MouseDevice : public InputDevice {
public:
    bool Create(DirectInputSystem* system, HWND window);
    void Poll();
    void PollAt(std::int64_t now);
    static bool IsAnalog(std::uint32_t control) { return control >= 8 && control < mouseControlCount; }
    const char* BindingName(std::uint32_t control) override;
    const char* BindingDescription(std::uint32_t control) override;

    ControlState controls[mouseControlCount];
    ControlState previous[mouseControlCount];
};

class JoystickDevice : public InputDevice {
public:
    // True also when no controller is attached; false when the enumeration fails.
    bool Create(DirectInputSystem* system, HWND window);
    void Poll();
    void PollAt(std::int64_t now);
    static bool IsAnalog(std::uint32_t control)
    {
        return control >= joystickAxisBase && control < joystickControlCount;
    }
    const char* BindingName(std::uint32_t control) override;
    const char* BindingDescription(std::uint32_t control) override;

    ControlState controls[joystickControlCount];
    ControlState previous[joystickControlCount];
};

extern DirectInputSystem directInputSystem;
extern KeyboardDevice keyboardDevice;
extern MouseDevice mouseDevice;
extern JoystickDevice joystickDevice;

// The digital update of one control for this poll.
void controlUpdateDigital(ControlState* control, bool down, std::int64_t now, std::uint32_t frame,
                          std::int64_t delay, std::int64_t interval);
// The four directions (up, right, down, left) a point-of-view value holds.
void joystickHatDirections(DWORD pov, bool directions[4]);

// Makes the two player maps ready with their handlers and default bindings,
// copies player 1's bindings into the options record, then creates DirectInput
// and the three devices. Only the joystick's result is returned.
bool inputCreateDevices(HWND window = nullptr, HINSTANCE instance = nullptr);
// The window was activated: acquire the mouse, the keyboard and the joystick.
void inputAcquireDevices();
void inputDeviceRelease(InputDevice* device);
void inputReleaseDirectInput();

// Polls the keyboard, the mouse and the joystick, then evaluates player 1's
// action map.
void inputUpdateDevices();
// The per-frame input step: the devices and the action map, then the actions
// into the first pad. While the race runs on steps it leaves the devices to
// the steps and only clears the edges the last frame left.
void inputPoll();

// The race's steps sample the input: the game frame says before each frame
// whether its race steps will (on while racing).
void inputSetStepPolling(bool on);
bool inputStepPolling();
// One step's input: the devices as they were at `at` (clock ticks; a key is
// given to the step whose time it falls in), the action map and the first
// pad. A press reaches one step only.
void inputStepPoll(std::int64_t at);
// After the frame's steps: the frame's readers (menus, cameras) see every
// edge of its steps once, and none in a frame that ran no step.
void inputStepsDone();
// The game moved on to another state: the controls held down now do not
// repeat until they are let go, so that a key held for one screen (the
// brake at the end of a run) does not drive the menus of the next.
void inputLatchHeldControls();

// Records by control index; null outside the device's range.
ControlState* keyboardGetKey(std::int32_t index);
ControlState* mouseGetButton(std::int32_t index);
ControlState* joystickGetControl(std::int32_t index);
