// The race HUD's anchor positions and the HUD gauge sets. Only the least is
// here: the anchors are set from the screen size; there are no gauges yet,
// and the frame render's HUD calls draw nothing.
#pragma once

#include <cstdint>

struct HudAnchors {
    std::int32_t right170, right70;
    std::int32_t bottom200, bottom100, bottom150, bottom85;
    std::int32_t centre, centre55;
};
extern HudAnchors hudAnchors;

// From the current screen size.
void hudAnchorsInit();
// Clears all eight gauge sets.
void gaugeSetsClearAll();
// The race HUD of the viewport being drawn, and the gauges on the main
// camera. (The banner of a demo race is in app/screens.h.)
void hudRace();
void hudGaugesDraw();
