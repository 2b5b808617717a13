// The HUD gauges: data-driven meter sets drawn on the main camera after the
// viewports. A set has its pictures, its blending, a master alpha and a list
// of elements: bars that fill in one of four directions (cropped or
// stretched) or a number. Each element follows a bound pair of game integers
// (a reading and its maximum, as a percentage) at a limited rate and pulses
// while below its threshold. The car presentation builds and binds the sets;
// they are cleared when a level unloads.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"

struct Texture;
struct GaugeSet;

enum GaugeType : std::uint8_t {
    gaugeCropRight,     // cropped, growing right from the origin
    gaugeCropLeft,      // cropped, growing left from the origin + bar width
    gaugeCropDown,      // cropped, growing down from the origin
    gaugeCropUp,        // cropped, growing up from the origin + bar height
    gaugeStretchRight,  // stretched, as the cropped ones
    gaugeStretchLeft,
    gaugeStretchDown,
    gaugeStretchUp,
    gaugeNumber,
    gaugeNone = 255,
};

struct GaugeElement {
    std::int32_t y, x;  // origin, relative to the set's position
    std::int32_t barWidth, barHeight;
    std::int32_t pulseStep;
    float fill;  // percent; below 0 nothing is drawn
    float lastFill;
    float pulseThreshold;  // percent
    float verticalLength;    // pixels per percent
    float horizontalLength;  // pixels per percent
    float maxChange;         // percent per update
    const std::int32_t* reading;
    const std::int32_t* maximum;
    std::int32_t lastReading, lastMaximum;
    ColourRGBA colour;  // the alpha pulses
    ColourRGBA colour2;  // lower corners of number text
    Texture* texture;
    std::int32_t textureOwned;
    char* format;  // owned; printed with the reading and the maximum
    float pixelSize, aspect;
    float alignment;  // negative: right-aligned
    std::int32_t outline;
    std::int32_t doubleDraw;  // types 0 and 4
    std::uint8_t type;
    std::int32_t enabled;
    GaugeSet* set;
};

constexpr std::int32_t gaugeSetCount = 8;
constexpr std::int32_t gaugeElementsPerSet = 16;

struct GaugeSet {
    std::int32_t x, y;
    std::int32_t foregroundWidth, foregroundHeight;
    std::int32_t backgroundWidth, backgroundHeight;
    std::int32_t elementCount;
    GaugeElement* elements[gaugeElementsPerSet];
    std::uint8_t masterAlpha;
    std::uint32_t sourceBlend, destinationBlend;
    Texture* foreground;
    ColourRGBA foregroundColour;
    std::int32_t foregroundOwned;
    Texture* background;
    ColourRGBA backgroundColour;
    std::int32_t backgroundOwned;
};
extern GaugeSet gaugeSets[gaugeSetCount];
// Gauges draw while set (on at start); the extra sets 4 and 5 while
// gaugeExtraSets is set.
extern std::int32_t gaugesEnabled;
extern std::int32_t gaugeExtraSets;
// Per lane: the gauge slot the car presentation gave the lane; -1 none.
extern std::int32_t gaugeLaneSlot[2];

// Adds the element to the set (false when the set is full).
bool gaugeSetAddElement(GaugeSet* set, GaugeElement* element);
void gaugeSetDraw(GaugeSet* set);
void gaugeElementUpdateDraw(std::int32_t x, std::int32_t y, GaugeElement* element);
void gaugeSetClear(GaugeSet* set);
void gaugeElementClear(GaugeElement* element);
// gaugeSetsClearAll and hudGaugesDraw are declared in view/hud/hud.h.
