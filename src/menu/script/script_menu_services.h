// What the script-driven menus use of the game frame, the front-end state
// and the extras page that the game does not keep elsewhere yet: the words a
// race start writes, the pad-to-player table, the menu camera's frame, the
// race-start flag, the framed panel and the two-choice text box, and the
// credits roll and gallery screen that the extras page brings.
#pragma once

#include <cstdint>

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

// A framed panel of the dialog art in screen pixels; a side below 60 pixels
// grows about its middle to 60.
void menuDrawPanel(float top, float bottom, float left, float right);
// A title and its choices, one a line, centred between left and right around
// centreY at 0.75 scale; the selected choice highlighted.
void menuDrawTextSmall(float left, float right, float centreY, const char* title, std::int32_t count,
                       const char* const* choices, std::int32_t selected);

// The gallery screen of the extras page (kind 37).
std::int32_t extrasScreenInput(OldMenuObject* object, OldMenuInput input);
std::int32_t extrasScreenDraw(OldMenuObject* object, std::int32_t row);
