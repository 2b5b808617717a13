// The measurements every track shares, in world units (10 m; y is up, the
// cars run towards +z from the start line at z = 0). The car code measures
// the walls with line tests, so the walls stand where its defaults expect
// them: the lane walls, the back wall behind the start and the end of the
// run-off.
#pragma once

#include "contentgen/tracks.h"

namespace contentgen::strip {

constexpr float feet = 0.03048f;             // one foot in world units
constexpr float laneX = 0.455f;              // the lane centres, either side of the middle
constexpr float wallX = 0.907824f;           // the lane walls' inner faces
constexpr float wallThickness = 0.06f;
constexpr float wallHeight = 0.1f;
constexpr float backZ = -5.3658404f;         // the back wall's inner face
constexpr float burnoutStart = -4.8f;        // the water box
constexpr float burnoutEnd = -2.4f;
constexpr float finishZ = 40.2336f;          // 1320 feet
constexpr float flareStart = 44.0f;          // the walls open out for the shutdown area
constexpr float flareEnd = 50.0f;
constexpr float shutdownX = 2.1f;            // the shutdown walls' inner faces
constexpr float runoffZ = 84.490555f;        // the sand trap begins
constexpr float sandDepth = 0.005f;          // its surface below the strip
constexpr float catchZ = 90.52f;             // the catch wall's inner face
constexpr float longEndZ = 110.0f;           // the end of a shutdown area without sand trap
constexpr float catchHeight = 0.15f;
constexpr float walkwayX = 1.6f;             // the spectators' walkway beyond the lane walls
constexpr float groundY = -0.03f;            // the land around the strip
constexpr float groundReach = 70.0f;         // how far the land runs in every direction

inline float endZ(const Track& t)
{
    return t.sandTrap ? catchZ : longEndZ;
}

// The x of a lane wall's inner face at z (positive side).
float wallXAt(float z);

// The gantry with the display board, past the finish line.
constexpr float gantryZ = finishZ + 3.0f;
constexpr float gantryHeight = 0.48f;

// The centre of the track's world box, where the game puts the objects it
// makes for the whole level (the track shadow among them).
struct Point {
    float x, y, z;
};
Point worldCentre(const Track& t);

}  // namespace contentgen::strip
