/*
 * Holds up to four control codes for each action and merges the polled device states into one
 * state per action. The binding methods edit entries, where usedMask tells which slots count;
 * Evaluate walks those slots, reads the matching mouse, keyboard or joystick control and builds
 * states, which GetAction hands out by pointer. Devices have to be polled before Evaluate, and
 * readers come after it. Optional handlers take over the plain analog sums. The last functions
 * look up action texts in the message table.
 */
#include "kit/input/action_map.h"

#include <cstdlib>
#include <cstring>

#include "kit/input/input_devices.h"
#include "kit/draw2d/message_table.h"

// The control index is unsigned, so one upper bound per device is enough. Evaluate relies on this
// test before it indexes a device's controls array.
bool bindingCodeIsValid(BindingCode code)
{
    std::uint32_t control = bindingCodeControl(code);
    switch (bindingCodeDevice(code)) {
    case bindingDeviceMouse: return control < mouseControlCount;
    case bindingDeviceKeyboard: return control < keyboardControlCount;
    case bindingDeviceJoystick: return control < joystickControlCount;
    default: return false;
    }
}

bool bindingCodeIsAnalog(BindingCode code)
{
    std::uint32_t control = bindingCodeControl(code);
    switch (bindingCodeDevice(code)) {
    case bindingDeviceMouse: return MouseDevice::IsAnalog(control);
    case bindingDeviceJoystick: return JoystickDevice::IsAnalog(control);
    default: return false;
    }
}

void actionStateReset(ActionState* state)
{
    // The id has to be saved first, because the memset wipes the whole record.
    std::int32_t id = state->actionId;
    std::memset(state, 0, sizeof(*state));
    state->actionId = id;
}

namespace {

bool validAction(std::int32_t action)
{
    return action >= 0 && action < actionMapSize;
}

bool validSlot(std::int32_t slot)
{
    return slot >= 0 && slot < actionBindingSlots;
}

}  // namespace

ActionMap::ActionMap() : downHandler(nullptr), upHandler(nullptr), analogHandler(nullptr)
{
    Reset();
}

int ActionMap::Clear()
{
    Reset();
    std::memset(pressFlags, 0, sizeof(pressFlags));
    return 0;
}

// Leaves the three handlers alone, which is why the constructor nulls them itself. Code 0 is a
// valid code, mouse control 0, so an empty slot is known by its clear usedMask bit and not by its
// code.
void ActionMap::Reset()
{
    count = 0;
    highestId = -1;
    for (int i = 0; i < actionMapSize; ++i) {
        entries[i].id = -1;
        for (BindingCode& code : entries[i].codes)
            code = 0;
        entries[i].usedMask = 0;
        std::memset(&states[i], 0, sizeof(states[i]));
        states[i].actionId = i;
    }
    std::memset(pressFlags, 0, sizeof(pressFlags));
}

// Fills the lowest free slot: with slots 0 and 2 in use, a new code goes to slot 1 and the mask
// grows from 5 to 7. A code the action already has, or a fifth code, is refused.
bool ActionMap::AddBinding(std::int32_t action, BindingCode code)
{
    if (!validAction(action) || !bindingCodeIsValid(code))
        return false;
    ActionEntry& entry = entries[action];
    if (entry.id == -1) {
        if (count >= actionMapSize)
            return false;
        entry.id = action;
        entry.codes[0] = code;
        entry.usedMask = 1;
        ++count;
        if (action > highestId)
            highestId = action;
        return true;
    }
    for (int slot = 0; slot < actionBindingSlots; ++slot)
        if ((entry.usedMask & 1u << slot) && entry.codes[slot] == code)
            return false;
    for (int slot = 0; slot < actionBindingSlots; ++slot) {
        if (!(entry.usedMask & 1u << slot)) {
            entry.codes[slot] = code;
            entry.usedMask |= 1u << slot;
            return true;
        }
    }
    return false;
}

// Unlike AddBinding, this overwrites whatever the slot holds. A code that sits in slot 0 and is
// set again in slot 2 moves there, leaving slot 0 empty.
bool ActionMap::SetBinding(std::int32_t action, BindingCode code, std::int32_t slot)
{
    if (!validAction(action) || !validSlot(slot) || !bindingCodeIsValid(code))
        return false;
    ActionEntry& entry = entries[action];
    if (entry.id == -1) {
        entry.id = action;
        entry.codes[slot] = code;
        entry.usedMask = 1u << slot;
        ++count;
        if (action > highestId)
            highestId = action;
        return true;
    }
    // A code is never bound twice to one action.
    for (int s = 0; s < actionBindingSlots; ++s)
        if ((entry.usedMask & 1u << s) && entry.codes[s] == code)
            entry.usedMask &= ~(1u << s);
    entry.codes[slot] = code;
    entry.usedMask |= 1u << slot;
    return true;
}

bool ActionMap::Unbind(std::int32_t action, std::int32_t slot)
{
    if (!validAction(action) || !validSlot(slot))
        return false;
    ActionEntry& entry = entries[action];
    if (entry.id == -1 || !(entry.usedMask & 1u << slot))
        return false;
    entry.usedMask &= ~(1u << slot);
    // Id -1 and an empty mask go together, so removing the last code frees the entry. Its state is
    // wiped too, or a down flag would linger until the next evaluation.
    if (entry.usedMask == 0) {
        entry.id = -1;
        actionStateReset(&states[action]);
        --count;
    }
    return true;
}

bool ActionMap::HasBinding(std::int32_t action, std::int32_t slot) const
{
    // The range tests come first because they guard the array index and the shift.
    return validAction(action) && validSlot(slot) && (entries[action].usedMask & 1u << slot);
}

bool ActionMap::GetBinding(std::int32_t action, std::int32_t slot, BindingCode* code) const
{
    if (!HasBinding(action, slot))
        return false;
    *code = entries[action].codes[slot];
    return true;
}

int ActionMap::GetBindingCount(std::int32_t action) const
{
    if (!validAction(action) || entries[action].id == -1)
        return 0;
    int n = 0;
    for (int slot = 0; slot < actionBindingSlots; ++slot)
        n += (entries[action].usedMask >> slot) & 1;
    return n;
}

ActionState* ActionMap::GetAction(std::int32_t action)
{
    return validAction(action) ? &states[action] : nullptr;
}

// Presses waiting in pressFlags survive this, so the next Evaluate still reports them.
void ActionMap::ClearActionStates()
{
    for (ActionState& state : states)
        actionStateReset(&state);
}

void ActionMap::Copy(const ActionMap& other)
{
    // memcpy must not be given overlapping memory, so copying a map onto itself stops here.
    if (&other == this)
        return;
    std::memcpy(entries, other.entries, sizeof(entries));
    count = other.count;
    highestId = other.highestId;
    std::memcpy(states, other.states, sizeof(states));
    std::memcpy(pressFlags, other.pressFlags, sizeof(pressFlags));
}

void ActionMap::Evaluate()
{
    for (std::int32_t action = 0; action < actionMapSize; ++action) {
        ActionState& state = states[action];
        // Starting from zero lets the merging below simply set flags and add amounts.
        actionStateReset(&state);
        // Read before the entry, so an injected press also works for an action without bindings.
        // The flag is used up here and adds no analog amount.
        if (pressFlags[action]) {
            state.down = 1;
            state.pressed = 1;
            pressFlags[action] = 0;
        }
        const ActionEntry& entry = entries[action];
        if (entry.id != -1) {
            for (int slot = 0; slot < actionBindingSlots; ++slot) {
                if (!(entry.usedMask & 1u << slot))
                    continue;
                BindingCode code = entry.codes[slot];
                // The arrays are public, so a stored code is checked again before it becomes an
                // index.
                if (!bindingCodeIsValid(code))
                    continue;
                std::uint32_t device = bindingCodeDevice(code);
                std::uint32_t index = bindingCodeControl(code);
                ControlState* control = device == bindingDeviceMouse      ? &mouseDevice.controls[index]
                                        : device == bindingDeviceKeyboard ? &keyboardDevice.controls[index]
                                                                          : &joystickDevice.controls[index];
                if (control->down)
                    state.down = 1;
                if (control->pressed)
                    state.pressed = 1;
                if (control->repeated) {
                    state.repeated = 1;
                    state.repeatCount += control->repeatCount;
                }
                if (control->released)
                    state.released = 1;
                if (control->held)
                    state.held = 1;

                // A handler, when set, decides the amount alone and is called just for non-zero
                // values. Without one the magnitudes add up: -40 on one axis and 30 on another
                // give 70.
                if (device == bindingDeviceJoystick && JoystickDevice::IsAnalog(index)) {
                    if (analogHandler) {
                        if (control->analog != 0)
                            analogHandler(this, action, device, index, &state);
                    } else {
                        state.analog += std::abs(control->analog);
                    }
                } else if (device == bindingDeviceMouse && MouseDevice::IsAnalog(index)) {
                    if (analogHandler) {
                        if (control->analog != 0)
                            analogHandler(this, action, device, index, &state);
                    } else {
                        state.analog += std::abs(control->analog);
                        state.secondary += std::abs(control->analog);
                    }
                } else {
                    // Digital handlers run on every evaluation, not just on a change: downHandler
                    // while the control is down, upHandler while it is up, so an amount can build
                    // and fall over time. With no downHandler, two controls held down add up to
                    // 254.
                    if (control->down) {
                        if (downHandler)
                            downHandler(this, action, device, index, &state);
                        else
                            state.analog += 127;
                    } else if (upHandler) {
                        upHandler(this, action, device, index, &state);
                    }
                    if (device == bindingDeviceMouse && control->pressed)
                        state.secondary += 127;
                }
            }
        }
        // Set after all slots are merged; handlers called above still see it as zero.
        state.triggered = state.pressed || state.repeated;
    }
}

namespace {

// Message indices of the names of actions 0-40; a description is its name + 40.
std::int32_t actionNameIndex(std::int32_t action)
{
    // Actions 27-30 and 31-32 trade places in the table: action 27 has name 29, while action 31
    // has name 27 and description 67.
    if (action >= 1 && action <= 26)
        return action;
    if (action >= 27 && action <= 30)
        return action + 2;
    if (action >= 31 && action <= 32)
        return action - 4;
    if (action >= 33 && action <= 40)
        return action;
    return -1;
}

}  // namespace

const char* actionGetName(std::int32_t action)
{
    return getMessageString(actionNameIndex(action));
}

const char* actionGetDescription(std::int32_t action)
{
    std::int32_t index = actionNameIndex(action);
    // A failed lookup must stay -1; adding 40 would give 39, the name of action 39.
    return getMessageString(index < 0 ? -1 : index + 40);
}
