// The race HUD's anchor positions, set from the screen size, and the HUD's
// entry points for the frame render (the HUD itself is in the other files here).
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
// camera.
void hudRace();
void hudGaugesDraw();
// The "Demo" or "Spectator Mode" banner of the current viewport, the demo
// car's dashboard and the automatic camera changes (track levels only).
void hudDemoBanner();
