/*
 * Fills the two players' action maps from built-in tables or a saved options record, and shapes
 * driving input by the sensitivity options. The three ramp functions have the ActionHandler
 * signature: once set on a map, they are called by its Evaluate for bound controls and add their
 * amounts to the action's state. The digital pair keeps its running level in the control record,
 * since the action state is cleared on each evaluation. The rest answers questions about bindings,
 * turns them into label text for menus, and gives null-returning access to keys, buttons, actions
 * and maps.
 */
#include "kit/input/input_bindings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kit/settings/options_record.h"

ActionMap playerActionMaps[2];
ActionMap spareActionMap;
ActionMap keyMappingActionMap;

namespace {

// Zero can't mark an empty place in the tables, as mouse control 0 and joystick control 0 both
// exist.
constexpr int none = -1;

// A row must not name more than four controls for one layout, the number of slots an action has.
// Row 1 fills all four: two keys, joystick 144 and mouse 8.
struct DefaultBinding {
    std::int32_t action;
    int keys[2];
    int joystick[2][2];  // by layout
    int mouse;
};

// Scan codes, joystick controls (buttons are their number) and mouse controls.
const DefaultBinding defaultBindings[] = {
    {1, {0xCB, 0x1E}, {{144, none}, {144, none}}, 8},
    {2, {0xCD, 0x20}, {{145, none}, {145, none}}, 9},
    {3, {0xC8, 0x11}, {{2, none}, {156, none}}, 0},
    {4, {0xD0, 0x1F}, {{3, none}, {157, none}}, 1},
    {5, {0x10, none}, {{1, 5}, {2, none}}, 2},
    {6, {0x39, none}, {{7, none}, {4, 13}}, 13},
    {7, {0x13, none}, {{6, none}, {5, 12}}, 12},
    {8, {0x12, none}, {{none, none}, {none, none}}, none},
    {9, {0x2A, 0x36}, {{4, 131}, {131, none}}, none},
    {10, {0x01, none}, {{9, none}, {9, none}}, none},
    {11, {0x48, none}, {{148, none}, {none, none}}, none},
    {12, {0x50, none}, {{149, none}, {none, none}}, none},
    {13, {0x4B, none}, {{none, none}, {none, none}}, none},
    {14, {0x4D, none}, {{none, none}, {none, none}}, none},
    {15, {0x4F, none}, {{6, none}, {6, none}}, none},
    {16, {0x47, none}, {{4, none}, {10, none}}, none},
    {17, {0x51, 0xD1}, {{7, 11}, {7, none}}, none},
    {18, {0x49, 0xC9}, {{5, 10}, {11, none}}, none},
    {19, {0x4C, 0xC7}, {{8, none}, {8, none}}, none},
    {20, {0xCF, none}, {{none, none}, {none, none}}, none},
    {21, {0xD2, none}, {{none, none}, {none, none}}, none},
    {22, {0xD3, none}, {{none, none}, {none, none}}, none},
    {23, {0x17, none}, {{none, none}, {none, none}}, none},
    {24, {0x25, none}, {{none, none}, {none, none}}, none},
    {25, {0x24, none}, {{none, none}, {none, none}}, none},
    {26, {0x26, none}, {{none, none}, {none, none}}, none},
    {27, {0xC8, none}, {{128, 146}, {128, 144}}, none},
    {28, {0xD0, none}, {{130, 147}, {130, 145}}, none},
    {29, {0xCB, none}, {{131, 144}, {131, 5}}, none},
    {30, {0xCD, none}, {{129, 145}, {129, 4}}, none},
    {31, {0x1C, 0x9C}, {{2, none}, {0, 156}}, none},
    {32, {0x01, none}, {{0, none}, {3, 157}}, 1},
    {33, {0xC9, none}, {{6, none}, {11, none}}, none},
    {34, {0xD1, none}, {{7, none}, {10, none}}, none},
    {35, {0xC7, none}, {{4, none}, {7, none}}, none},
    {36, {0xCF, none}, {{5, none}, {6, none}}, none},
    {37, {0x48, none}, {{148, none}, {none, none}}, 13},
    {38, {0x50, none}, {{149, none}, {none, none}}, 12},
    {39, {0x4B, none}, {{154, none}, {none, none}}, none},
    {40, {0x4D, none}, {{155, none}, {none, none}}, none},
};

struct ExtraBinding {
    std::int32_t action;
    int keys[2];
};

// Different actions may share a key, as 45 and 47 do with 0x1F; a repeated code is refused only
// within one action.
const ExtraBinding extraBindings[] = {
    {41, {0x15, none}}, {42, {0x31, none}}, {43, {0xD2, none}}, {44, {0xD3, none}}, {45, {0x1F, none}},
    {46, {0x26, none}}, {47, {0x1F, none}}, {48, {0x10, none}}, {49, {0x1C, 0x9C}}, {50, {0x01, none}},
    {51, {0x1E, none}}, {52, {0x23, none}}, {53, {0x13, none}}, {54, {0x3B, 0x23}}, {55, {0x1C, 0x9C}},
    {56, {0x2E, none}}, {57, {0x1E, none}}, {58, {0x19, none}}, {59, {0x14, none}}, {60, {0x2E, none}},
    {61, {0x24, none}}, {62, {0x13, none}}, {63, {0x20, none}}, {64, {0x26, none}},
};

bool validPlayer(std::int32_t player)
{
    return player == 0 || player == 1;
}

// NaN and values outside the range come in only from a damaged options file.
float optionInRange(float value, float low, float high)
{
    // Written as a negated comparison because NaN fails every comparison, so it lands on the low
    // bound here.
    if (!(value >= low))
        return low;
    return value > high ? high : value;
}

ControlState* controlRecord(std::uint32_t device, std::uint32_t control)
{
    switch (device) {
    case bindingDeviceMouse: return mouseGetButton(static_cast<std::int32_t>(control));
    case bindingDeviceKeyboard: return keyboardGetKey(static_cast<std::int32_t>(control));
    case bindingDeviceJoystick: return joystickGetControl(static_cast<std::int32_t>(control));
    default: return nullptr;
    }
}

// Selects controls whose analog field is free to hold a ramp level. Mouse controls from 8 and
// joystick controls from joystickAxisBase are left out.
bool rampsDigitalControl(std::uint32_t device, std::uint32_t control)
{
    return (device == bindingDeviceMouse && control < 8) ||
           (device == bindingDeviceKeyboard && control < keyboardControlCount) ||
           (device == bindingDeviceJoystick && control < joystickAxisBase);
}

bool isDrivingAction(std::int32_t action)
{
    // Depends on the numeric order of the action ids: steering, accelerate and brake have to stay
    // between these two ends.
    return action >= actionSteerLeft && action <= actionBrake;
}

}  // namespace

// Steering runs from 0 to 1, while throttle, brake and dead zone run from 0 to 100, so the
// formulas below scale them differently. The option is read on each call, so a change applies from
// the next evaluation.
float inputSteeringSensitivity()
{
    return optionInRange(optionsRecord.steeringSensitivity, 0.0f, 1.0f);
}

float inputThrottleSensitivity()
{
    return optionInRange(optionsRecord.accelSensitivity, 0.0f, 100.0f);
}

float inputBrakeSensitivity()
{
    return optionInRange(optionsRecord.brakeSensitivity, 0.0f, 100.0f);
}

float inputSteeringDeadZone()
{
    return optionInRange(optionsRecord.steeringDeadBand, 0.0f, 100.0f);
}

// Empties actions 41-64 before binding them, since AddBinding refuses a code that is already there
// and a second call would otherwise report failure. Other actions of the map are untouched.
bool actionMapBindDefaultsExtra(std::int32_t player)
{
    if (!validPlayer(player))
        return false;
    ActionMap& map = playerActionMaps[player];
    for (std::int32_t action = 41; action <= 64; ++action)
        for (std::int32_t slot = 0; slot < actionBindingSlots; ++slot)
            map.Unbind(action, slot);
    bool all = true;
    for (const ExtraBinding& b : extraBindings)
        for (int key : b.keys)
            if (key != none)
                all &= map.AddBinding(b.action, bindingCodeMake(bindingDeviceKeyboard, key));
    return all;
}

// Rebuilds the whole map, dropping earlier bindings and states but not handlers. The result
// reports only the extra keys and the player check; AddBinding results for the main table are
// ignored. For action 6 in layout 1 the slots become key 0x39, joystick 4, joystick 13 and mouse
// 13.
bool actionMapBindDefaults(std::int32_t player, std::int32_t layout)
{
    if (!validPlayer(player))
        return false;
    ActionMap& map = playerActionMaps[player];
    map.Clear();
    // Keyboard first, then joystick, then mouse, so that within an action the
    // keyboard takes the first slots.
    for (const DefaultBinding& b : defaultBindings)
        for (int key : b.keys)
            if (key != none)
                map.AddBinding(b.action, bindingCodeMake(bindingDeviceKeyboard, key));
    // With another layout number the joystick stays unbound, while keyboard and mouse are still
    // set.
    if (layout == 0 || layout == 1)
        for (const DefaultBinding& b : defaultBindings)
            for (int control : b.joystick[layout])
                if (control != none)
                    map.AddBinding(b.action, bindingCodeMake(bindingDeviceJoystick, control));
    for (const DefaultBinding& b : defaultBindings)
        if (b.mouse != none)
            map.AddBinding(b.action, bindingCodeMake(bindingDeviceMouse, b.mouse));
    return actionMapBindDefaultsExtra(player);
}

// Restores each saved code to its own slot. Bad arguments are caught before Clear, so they leave
// the map as it was. One refused code makes the result false, yet the remaining codes are still
// loaded. If an action was saved with the same code twice, the later slot keeps it.
bool actionMapLoadBindings(std::int32_t player, const OptionsRecord* options)
{
    if (!validPlayer(player) || !options)
        return false;
    ActionMap& map = playerActionMaps[player];
    map.Clear();
    bool all = true;
    for (std::int32_t action = 0; action < actionMapSize; ++action)
        for (std::int32_t slot = 0; slot < actionBindingSlots; ++slot)
            if (options->bindingUsed[action][slot])
                all &= map.SetBinding(action, options->bindingCodes[action][slot], slot);
    // Replaces whatever was saved for actions 41-64 with the fixed keys; its own result does not
    // affect the return value.
    actionMapBindDefaultsExtra(player);
    return all;
}

// Gives the change in level per evaluation, on a scale where 127 is full. Steering at 0 gives 7,
// at 0.5 gives 18 (18.75 cut down) and at 1 jumps to 127; a pedal at 0 gives 3 and at 50 gives 16.
// Any action besides steering and accelerate uses the brake option, so callers filter with
// isDrivingAction first.
std::int32_t rampStep(std::int32_t action)
{
    if (action == actionSteerLeft || action == actionSteerRight) {
        float s = inputSteeringSensitivity();
        return s >= 1.0f ? 127 : static_cast<std::int32_t>((30.0f - 7.5f) * s + 7.5f);
    }
    float s = action == actionAccelerate ? inputThrottleSensitivity() : inputBrakeSensitivity();
    return s >= 100.0f ? 127 : static_cast<std::int32_t>((30.0f - 3.0f) * (s / 100.0f) + 3.0f);
}

// Raises the control's level by one step and adds it to the action. At a step of 18 the level goes
// 18, 36, 54 and reaches 127 on the eighth evaluation. Controls or actions that do not ramp count
// as fully down at once.
void rampDigitalDown(ActionMap*, std::int32_t action, std::uint32_t device, std::uint32_t control,
                     ActionState* amounts)
{
    ControlState* c = controlRecord(device, control);
    if (!c || !rampsDigitalControl(device, control) || !isDrivingAction(action)) {
        amounts->analog += 127;
        return;
    }
    c->analog = std::clamp(c->analog + rampStep(action), 0, 127);
    amounts->analog += c->analog;
}

// Lets the level sink after release and keeps feeding the rest to the action: from 40 at a step of
// 18 it adds 22, then 4, then nothing, as the clamp stops -14 at 0.
void rampDigitalUp(ActionMap*, std::int32_t action, std::uint32_t device, std::uint32_t control,
                   ActionState* amounts)
{
    ControlState* c = controlRecord(device, control);
    if (!c || !rampsDigitalControl(device, control) || !isDrivingAction(action))
        return;
    c->analog = std::clamp(c->analog - rampStep(action), 0, 127);
    if (c->analog > 0)
        amounts->analog += c->analog;
}

// Scales an axis by 1 to 5 according to sensitivity and adds its magnitude, dropping the sign.
// Steering at 0.5 gives a factor of 3, so a reading of -40 adds 120. The result is not limited to
// 127, and actions other than driving ones keep a factor of 1.
void rampAnalog(ActionMap*, std::int32_t action, std::uint32_t device, std::uint32_t control, ActionState* amounts)
{
    bool analogControl = (device == bindingDeviceMouse && MouseDevice::IsAnalog(control)) ||
                         device == bindingDeviceKeyboard ||
                         (device == bindingDeviceJoystick && JoystickDevice::IsAnalog(control));
    ControlState* c = controlRecord(device, control);
    if (!c || !analogControl || c->analog == 0)
        return;
    double factor = 1.0;
    if (action == actionSteerLeft || action == actionSteerRight)
        factor = 4.0f / 1.0f * inputSteeringSensitivity() + 1.0f;
    else if (action == actionAccelerate)
        factor = 4.0f / 100.0f * inputThrottleSensitivity() + 1.0f;
    else if (action == actionBrake)
        factor = 4.0f / 100.0f * inputBrakeSensitivity() + 1.0f;
    double result = std::trunc(factor * c->analog);
    // The cap comes before the cast, because converting a double beyond the integer range is
    // undefined.
    amounts->analog += static_cast<std::int32_t>(std::min(std::fabs(result), 1.0e9));
}

bool actionMapHasAnalogBinding(std::int32_t player, std::int32_t action)
{
    if (!validPlayer(player))
        return false;
    const ActionMap& map = playerActionMaps[player];
    for (std::int32_t slot = 0; slot < actionBindingSlots; ++slot) {
        BindingCode code;
        // GetBinding fails for an empty slot or a bad action id, and the && then keeps the unset
        // code from being read.
        if (map.GetBinding(action, slot, &code) && bindingCodeIsAnalog(code))
            return true;
    }
    return false;
}

bool inputAccelIsAnalog(std::int32_t player)
{
    return actionMapHasAnalogBinding(player, actionAccelerate);
}

bool inputBrakeIsAnalog(std::int32_t player)
{
    return actionMapHasAnalogBinding(player, actionBrake);
}

// Gives null for an unknown device kind, so callers have to test the result before using it.
const char* inputGetBindingName(BindingCode code)
{
    std::uint32_t control = bindingCodeControl(code);
    switch (bindingCodeDevice(code)) {
    case bindingDeviceMouse: return mouseDevice.BindingName(control);
    case bindingDeviceKeyboard: return keyboardDevice.BindingName(control);
    case bindingDeviceJoystick: return joystickDevice.BindingName(control);
    default: return nullptr;
    }
}

const char* inputGetBindingDescription(BindingCode code)
{
    std::uint32_t control = bindingCodeControl(code);
    switch (bindingCodeDevice(code)) {
    case bindingDeviceMouse: return mouseDevice.BindingDescription(control);
    case bindingDeviceKeyboard: return keyboardDevice.BindingDescription(control);
    case bindingDeviceJoystick: return joystickDevice.BindingDescription(control);
    default: return nullptr;
    }
}

// Marks a menu label with the key that triggers it, using player 0's keyboard bindings. The first
// label letter that equals a bound key's one-character name is underlined: "Restart" with key "T"
// splits into "Res", the underlined "t" and "art". Without such a letter, a Return or Escape
// binding adds a symbol at the end. An action of -1 copies the label plainly, and snprintf cuts
// text that does not fit.
void inputExpandBindingText(char* dst, std::size_t dstSize, const char* label, std::int32_t action)
{
    if (!dst || dstSize == 0)
        return;
    if (!label)
        label = "";
    const ActionMap& map = playerActionMaps[0];
    char letters[actionBindingSlots];
    int letterCount = 0;
    bool enter = false, escape = false;
    if (action != -1) {
        for (std::int32_t slot = 0; slot < actionBindingSlots; ++slot) {
            BindingCode code;
            if (!map.GetBinding(action, slot, &code) || bindingCodeDevice(code) != bindingDeviceKeyboard)
                continue;
            std::uint32_t key = bindingCodeControl(code);
            enter |= key == DIK_RETURN || key == DIK_NUMPADENTER;
            escape |= key == DIK_ESCAPE;
            const char* name = inputGetBindingName(code);
            // Longer names can't be matched to one letter. At most one letter per slot is stored,
            // so the array can't overflow.
            if (name && name[0] && !name[1])
                letters[letterCount++] = name[0];
        }
    }
    for (int i = 0; label[i]; ++i) {
        // Only the label side is raised to upper case for the comparison; the output keeps the
        // letter as it was written.
        char upper = label[i] >= 'a' && label[i] <= 'z' ? static_cast<char>(label[i] - 32) : label[i];
        for (int k = 0; k < letterCount; ++k) {
            if (upper == letters[k]) {
                std::snprintf(dst, dstSize, "%.*s<FONT+ UNDERLINE+>%c<FONT- UNDERLINE->%s", i, label, label[i],
                              label + i + 1);
                return;
            }
        }
    }
    // Character 182 stands for Return or keypad Enter and 183 for Escape; with both bound they
    // share one suffix.
    if (enter && escape)
        std::snprintf(dst, dstSize, "%s %c/%c", label, 182, 183);
    else if (enter)
        std::snprintf(dst, dstSize, "%s %c", label, 182);
    else if (escape)
        std::snprintf(dst, dstSize, "%s %c", label, 183);
    else
        std::snprintf(dst, dstSize, "%s", label);
}

// The pointer leads into the player's map itself, so what it shows changes with the next Evaluate.
// A bad player or action id gives null.
ActionState* inputGetPlayerAction(std::int32_t player, std::int32_t action)
{
    return validPlayer(player) ? playerActionMaps[player].GetAction(action) : nullptr;
}

ControlState* inputGetKey(std::int32_t scanCode)
{
    return keyboardGetKey(scanCode);
}

ControlState* inputGetMouseButton(std::int32_t index)
{
    return mouseGetButton(index);
}

ActionMap* inputGetPlayerActionMap(std::int32_t player)
{
    return validPlayer(player) ? &playerActionMaps[player] : nullptr;
}

ActionState* actionMapGetAction(ActionMap* map, std::int32_t action)
{
    return map ? map->GetAction(action) : nullptr;
}

ActionMap* inputGetSpareActionMap()
{
    return &spareActionMap;
}
