// Small input routines the menu pages and shell screens share: pad button
// edges taken once with the menu click, held buttons, the two-way option
// switch, and the race-start flag.
#pragma once

#include <cstdint>

#include "kit/input/pads.h"

// Beside each pad's bits, words the mouse and keyboard set for the same
// buttons: pressed alternates of bits 0x1000, 0x4000, 0x8000 and 0x2000 and
// held alternates of bits 0x1000 and 0x4000.
struct PadAlternates {
    std::uint32_t pressed1000, pressed4000, pressed8000, pressed2000;
    std::uint32_t held1000, held4000;
};
extern PadAlternates padAlternates[padCount];

// The pad of a player (0 or 1); null when the player has none.
PadState* padOfPlayer(std::int32_t player);
// The menu click; 1.
std::int32_t padPlayUiSound();

// 1 when the button's edge (or its pressed alternate) was there, which is
// then consumed: the bit leaves the newly-pressed word and the alternate is
// cleared. The click plays first when asked (always for 0080, 0004, 0008).
// 0 for a player without a pad.
std::int32_t padTakePressed0800(std::int32_t player, std::int32_t playSound);
std::int32_t padTakePressed8000(std::int32_t player, std::int32_t playSound);
std::int32_t padTakePressed2000(std::int32_t player, std::int32_t playSound);
std::int32_t padTakePressed1000(std::int32_t player, std::int32_t playSound);
std::int32_t padTakePressed4000(std::int32_t player, std::int32_t playSound);
std::int32_t padTakePressed0040(std::int32_t player, std::int32_t playSound);
std::int32_t padTakePressed0080(std::int32_t player);
std::int32_t padTakePressed0004(std::int32_t player);
std::int32_t padTakePressed0008(std::int32_t player);
// 1 while the button (or its held alternate) is down; consumes nothing.
std::int32_t padHeld1000(std::int32_t player);
std::int32_t padHeld4000(std::int32_t player);

// Player 0's pad switches the first front-end option word: bit 0x8000 held
// lowers it from 1 to 0, bit 0x2000 held raises it from 0 to 1, each change
// with the click.
void menuToggleOptionByPad();

// The byte the race-start selects store and read back.
void menuSetRaceStartFlag(std::uint8_t flag);
std::uint8_t menuGetRaceStartFlag();
