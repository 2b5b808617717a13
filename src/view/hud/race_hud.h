// The race HUD of one viewport, over its camera: the dashboard, the camera
// name banner, the small start trees, the reaction time, one driving prompt
// for the car's race phase, the out-of-fuel and hurry-up notices, the
// staging bar, line-up indicator, tire grip meters, shift light and power
// panel, and the timing board.
#pragma once

#include <cstdint>

#include "view/camera/cameras.h"
#include "car/presentation/race_prompts.h"
#include "kit/state/hud_words.h"

struct CarData;

// The per-player HUD options: rows of the options record's race display
// words, one word per player (the viewport index).
enum HudOption : std::int32_t {
    hudOptionReactionTime,  // "display-rt"
    hudOptionStartTree,     // "christmas"
    hudOptionPowerPanel,    // "power-curve"
    hudOptionLineUp,        // "line-up-ind"
    hudOptionTireGrip,      // "tire-grip-meters"
    hudOptionTextHelp,      // "text-help"
    hudOptionStagingBar,    // "staging-bar"
    hudOptionLineLock,      // "line-lock"
    hudOptionShiftLight,    // "shift-light"
};
bool hudOptionOn(HudOption option, std::int32_t viewport);

// The prompt line's y (35; 25 for the second row of the two-player layout)
// and the width of the last prompt printed (0 when none).
extern float hudPromptY;
extern float hudPromptWidth;
// Set: the HUD draws only the timing board.
extern std::int32_t timingBoardOnly;

// The banner text of a camera mode.
const char* hudCameraName(std::int32_t mode);

// The hurry-up text for the staging time left, or false when not shown.
bool hudHurryUpText(std::int32_t stagingMsLeft, bool pro, char* out, std::int32_t size);

// The staging bar's fill fraction for a distance from the start line.
float hudStagingFill(float distance);
// The line-up needle: offset in pixels and angle in degrees.
float hudLineUpOffset(float lateral, float laneReference);
float hudLineUpAngle(float headingX, float headingZ);
// The gear label of the power panel.
const char* hudGearLabel(std::int32_t carClass, std::int32_t gear);

// The small start-light tree of one car and its line-lock mark.
void hudStartTree(const CarData* car, float x, float scale, float y);
