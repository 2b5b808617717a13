// The game side of the action maps: the player maps with their default
// bindings, the ramps that turn digital presses of steering, throttle and
// brake into analog amounts, and the display names of bindings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/input/action_map.h"
#include "kit/input/input_devices.h"

struct OptionsRecord;

// Actions the game reads by number.
constexpr std::int32_t actionSteerLeft = 1;
constexpr std::int32_t actionSteerRight = 2;
constexpr std::int32_t actionAccelerate = 3;
constexpr std::int32_t actionBrake = 4;
constexpr std::int32_t actionChute = 5;
constexpr std::int32_t actionShiftUp = 6;
constexpr std::int32_t actionShiftDown = 7;
constexpr std::int32_t actionShiftToggle = 8;
constexpr std::int32_t actionLineLoc = 9;
constexpr std::int32_t actionPause = 10;
constexpr std::int32_t actionCameraZoomIn = 11;
constexpr std::int32_t actionCameraZoomOut = 12;
constexpr std::int32_t actionCameraNextLeft = 15;
constexpr std::int32_t actionCameraPreviousLeft = 16;
constexpr std::int32_t actionCameraNextRight = 17;
constexpr std::int32_t actionCameraPreviousRight = 18;
constexpr std::int32_t actionCameraReset = 19;
constexpr std::int32_t actionMenuAccept = 31;
constexpr std::int32_t actionMenuCancel = 32;

// One map per player; the spare map serves a player slot without a pad; the
// key-mapping page edits its own working copy.
extern ActionMap playerActionMaps[2];
extern ActionMap spareActionMap;
extern ActionMap keyMappingActionMap;

// Clears the player's map and binds actions 1-40 for the keyboard, the
// joystick layout (0 or 1; any other binds no joystick controls) and the mouse,
// then the extra bindings. False when the player is not 0 or 1 or an extra
// binding could not be made.
bool actionMapBindDefaults(std::int32_t player, std::int32_t layout);
// Unbinds actions 41-64 and binds their default keys.
bool actionMapBindDefaultsExtra(std::int32_t player);
// Clears the player's map and binds the saved bindings of the options record,
// then the extra bindings. Saved codes that name no control are skipped; false
// when one was.
bool actionMapLoadBindings(std::int32_t player, const OptionsRecord* options);

// The ramp step of one press of actions 1-4 under the options' sensitivities;
// 127 at the top sensitivity.
std::int32_t rampStep(std::int32_t action);
void rampDigitalDown(ActionMap* map, std::int32_t action, std::uint32_t device, std::uint32_t control,
                     ActionState* amounts);
void rampDigitalUp(ActionMap* map, std::int32_t action, std::uint32_t device, std::uint32_t control,
                   ActionState* amounts);
void rampAnalog(ActionMap* map, std::int32_t action, std::uint32_t device, std::uint32_t control,
                ActionState* amounts);

bool actionMapHasAnalogBinding(std::int32_t player, std::int32_t action);
bool inputAccelIsAnalog(std::int32_t player);
bool inputBrakeIsAnalog(std::int32_t player);

// Short and long names of a binding code; null for a code that names no control.
const char* inputGetBindingName(BindingCode code);
const char* inputGetBindingDescription(BindingCode code);

// A menu label with the character of the action's one-letter key binding
// underlined, or with the Enter and Escape glyphs after it; the label itself
// for action -1. Writes at most dstSize bytes, always terminated.
void inputExpandBindingText(char* dst, std::size_t dstSize, const char* label, std::int32_t action);

// Null for a player other than 0 or 1 or an action outside 0-127.
ActionState* inputGetPlayerAction(std::int32_t player, std::int32_t action);
ControlState* inputGetKey(std::int32_t scanCode);
ControlState* inputGetMouseButton(std::int32_t index);
ActionMap* inputGetPlayerActionMap(std::int32_t player);
ActionState* actionMapGetAction(ActionMap* map, std::int32_t action);
ActionMap* inputGetSpareActionMap();

// The input options of the options record, within their ranges whatever a
// loaded file held.
float inputSteeringSensitivity();    // 0 to 1
float inputThrottleSensitivity();    // 0 to 100
float inputBrakeSensitivity();       // 0 to 100
float inputSteeringDeadZone();       // 0 to 100
