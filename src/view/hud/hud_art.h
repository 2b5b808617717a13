// Loading and releasing the race HUD's pictures (hudArt, kept with the HUD
// words in the kit): once at start-up beside the fonts, and at shutdown.
#pragma once

#include "kit/state/hud_words.h"

// The texture of hudArtNames[index]; index 0 to hudArtCount - 1.
Texture*& hudArtTexture(int index);

void hudArtLoad();
void hudArtRelease();
