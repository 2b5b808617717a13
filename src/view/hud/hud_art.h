// The race HUD's pictures, made by the content generator under art/hud:
// loaded once at start-up beside the fonts and released at shutdown. A
// missing picture stays null and its element is not drawn.
#pragma once

struct Texture;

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

// The texture of hudArtNames[index]; index 0 to hudArtCount - 1.
Texture*& hudArtTexture(int index);

void hudArtLoad();
void hudArtRelease();
