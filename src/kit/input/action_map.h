// Action maps: game actions bound to up to four controls of the keyboard, the
// mouse or the joystick, evaluated once per frame into per-action states.
#pragma once

#include <cstdint>

// Device kind in the high 16 bits, control index in the low 16 bits.
using BindingCode = std::uint32_t;

constexpr std::uint32_t bindingDeviceMouse = 0;
constexpr std::uint32_t bindingDeviceKeyboard = 1;
constexpr std::uint32_t bindingDeviceJoystick = 2;
constexpr int actionMapSize = 128;
constexpr int actionBindingSlots = 4;

constexpr BindingCode bindingCodeMake(std::uint32_t device, std::uint32_t control)
{
    return device << 16 | (control & 0xFFFF);
}
constexpr std::uint32_t bindingCodeDevice(BindingCode code)
{
    return code >> 16;
}
constexpr std::uint32_t bindingCodeControl(BindingCode code)
{
    return code & 0xFFFF;
}
// A code names a control that exists: keyboard 0-255, mouse 0-13, joystick 0-159.
bool bindingCodeIsValid(BindingCode code);
// Mouse 8-13 and joystick 144-159.
bool bindingCodeIsAnalog(BindingCode code);

// The state of one action, rebuilt by every evaluation but its first word.
struct ActionState {
    std::int32_t actionId;
    std::int32_t analog;       // 127 per down digital control, plus analog magnitudes
    std::int32_t secondary;    // mouse only: pressed buttons and axis magnitudes
    std::int32_t repeatCount;
    std::int32_t down;
    std::int32_t pressed;      // went down in this poll
    std::int32_t repeated;     // auto-repeated in this poll
    std::int32_t held;         // down for at least the repeat delay
    std::int32_t triggered;    // pressed or repeated
    std::int32_t released;     // went up in this poll
};

// Clears every word but the action id.
void actionStateReset(ActionState* state);

struct ActionEntry {
    std::int32_t id;  // -1 while free
    BindingCode codes[actionBindingSlots];
    std::uint32_t usedMask;  // bit n: slot n holds a code
};

class ActionMap;
// Called by the evaluation for a bound control: (map, action, device kind,
// control index, the action's state).
using ActionHandler = void (*)(ActionMap* map, std::int32_t action, std::uint32_t device, std::uint32_t control,
                               ActionState* state);

class ActionMap {
public:
    ActionMap();
    virtual ~ActionMap() = default;

    int Clear();
    void Reset();
    // Action ids outside 0-127, slots outside 0-3 and codes that name no
    // control are refused.
    bool AddBinding(std::int32_t action, BindingCode code);
    bool SetBinding(std::int32_t action, BindingCode code, std::int32_t slot);
    bool Unbind(std::int32_t action, std::int32_t slot);
    bool HasBinding(std::int32_t action, std::int32_t slot) const;
    bool GetBinding(std::int32_t action, std::int32_t slot, BindingCode* code) const;
    int GetBindingCount(std::int32_t action) const;
    // Null for an action id outside 0-127.
    ActionState* GetAction(std::int32_t action);
    void ClearActionStates();
    void SetDownHandler(ActionHandler handler) { downHandler = handler; }
    void SetUpHandler(ActionHandler handler) { upHandler = handler; }
    void SetAnalogHandler(ActionHandler handler) { analogHandler = handler; }
    // Everything but this map's own handlers.
    void Copy(const ActionMap& other);
    void Evaluate();

    ActionEntry entries[actionMapSize];
    std::int32_t count;
    std::int32_t highestId;
    ActionState states[actionMapSize];
    // A press injected for exactly one evaluation.
    std::uint8_t pressFlags[actionMapSize];
    ActionHandler downHandler;
    ActionHandler upHandler;
    ActionHandler analogHandler;
};

// The texts of actions 0-40 from the interface message table; "Invalid
// String" for any other.
const char* actionGetName(std::int32_t action);
const char* actionGetDescription(std::int32_t action);
