/*
 * Defines the HUD's shared words; timers, fade levels and picture pointers start zero or null.
 */
#include "kit/state/hud_words.h"

std::int32_t cameraNameTimer[cameraSlotCount];
std::int32_t lineUpLevel[2];

const ColourRGBA hudTextColour{255, 255, 255, 255};
const ColourRGBA hudDisqualifiedColour{255, 70, 60, 255};
const ColourRGBA hudHighlight{10, 10, 50, 120};

HudArt hudArt;
