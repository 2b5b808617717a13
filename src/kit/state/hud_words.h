// The race HUD's words that the car's own drawing and camera control share
// with the HUD: the camera name banner's timers, the line-up indicators'
// fade, the text colours and the HUD's pictures. The car draws its dashboard
// and timing board with them, so they sit below both.
#pragma once

#include <cstdint>

#include "kit/state/camera_words.h"
#include "engine/core/colour.h"

struct Texture;

// Milliseconds the camera name still shows, per camera slot; the car camera
// control sets 2047 when the player changes the camera.
constexpr std::int32_t cameraNameShowMs = 2047;
extern std::int32_t cameraNameTimer[cameraSlotCount];
// The line-up indicator's fade level per lane, 0 to 252.
extern std::int32_t lineUpLevel[2];

// The colours of the HUD's text.
extern const ColourRGBA hudTextColour;
extern const ColourRGBA hudDisqualifiedColour;
extern const ColourRGBA hudHighlight;

// The race HUD's pictures, made by the content generator under art/hud:
// loaded once at start-up beside the fonts and released at shutdown. A
// missing picture stays null and its element is not drawn.
struct HudArt {
    Texture* tree;         // the small tree's housing with dim lamps, 128 x 32
    Texture* treeLit;      // the same lamps lit, one strip across its length
    Texture* stagingBar;   // the staging bar: frame and fill from one picture
    Texture* needle;       // the line-up and gauge needle
    Texture* shiftLight;   // the Pro Stock shift lamp
    Texture* powerPanel;   // the power panel's face
    Texture* gripMeter;    // one tire grip bar
    Texture* gaugeFace;    // a round dial for the gauge sets
    Texture* gaugeBar;     // a meter bar for the gauge sets
};
extern HudArt hudArt;

// The texture names, in the member order of HudArt.
constexpr const char* hudArtNames[] = {"hud_tree",  "hud_tree_lit", "hud_stagebar", "hud_needle",    "hud_shiftlight",
                                       "hud_power", "hud_grip",     "hud_gauge_face", "hud_gauge_bar"};
constexpr int hudArtCount = sizeof(hudArtNames) / sizeof(hudArtNames[0]);
