// What the script-driven menus use of the game frame and the front-end state
// that the game does not keep elsewhere yet: the words a race start writes,
// the pad-to-player table and the menu camera's frame; and the extras page's
// gallery as the script menus' kind-37 screen.
#pragma once

#include <cstdint>

#include "menu/front_end_draw.h"
#include "menu/front_end_input.h"
#include "kit/state/front_end_state.h"
#include "engine/core/colour.h"
#include "engine/core/vector.h"
#include "menu/script/script_menu.h"

// Written by the race-start selects: the transition word (60), its flag and
// the restart word; the game mode the menu asks for.
extern std::int32_t levelTransitionWord;
extern std::int32_t transitionFlag;
extern std::int32_t levelRestartWord;
extern std::int32_t requestedGameMode;
// Which player slot each of pads 0 and 1 serves (-1 none), and the two-pad
// mode word.
extern std::int32_t padPlayerBinding[2];
extern std::int32_t twoPadModeWord;
// Cleared by a race start that changes the game mode.
extern std::uint8_t frontEndModeByte;
void menuSetRaceStartFlag(std::uint8_t flag);
std::uint8_t menuGetRaceStartFlag();
// The per-player display options back to their defaults.
void menuSetDefaultPlayerOptions();

// The modal controller prompt for a pad (the tests replace it).
extern void (*controllerPrompt)(std::int32_t pad);

// The menu camera: where the menu models stand in front of it, and the depth
// that replaces a model's third coordinate.
struct MenuCameraFrame {
    Vector3 position;
    Vector3 right;
    Vector3 up;
    Vector3 at;
    float depth;
};
extern MenuCameraFrame menuCameraFrame;

// The gallery screen of the extras page (kind 37).
std::int32_t extrasScreenInput(OldMenuObject* object, OldMenuInput input);
std::int32_t extrasScreenDraw(OldMenuObject* object, std::int32_t row);
