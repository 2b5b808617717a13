// Level changes and the start of a game mode. A level change is asked for by
// writing a count into levelReloadRequest; the end of each frame counts it
// down, winding the music down on the way, and at 1 the level is unloaded, the
// new level's texture dictionary loaded, the object pool reset and the game
// mode started: the front end or a track level with its menu pages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/state/level_words.h"

void mainLevelTransition();
// A run's start: its race levels count from the first again.
void levelTransitionRunStart();
// 1.
std::int32_t mainStartGameMode();
void levelStartSetup();
void effectSlotsReset();
void bgmControlCreateOffline();

// The logo model, the picture of the level and a new hint index.
void loadingScreenBuild();
// Builds the loading screen unless it is up, draws it once and makes it the
// fast-forward draw.
void loadingScreenShow();
// Takes down whatever of the loading screen exists.
void loadingScreenFree();

// The level a change goes to from the track number and the alternate-layout
// flag; a track number below 0 (no track chosen since the last change) is the
// front end.
std::int32_t levelForTrack(std::int32_t track, std::int32_t alternate);
// The texture dictionary of a level, game mode and versus flag.
void levelDictionaryName(std::int32_t level, std::int32_t mode, std::int32_t versus, char* out, std::size_t size);
// The loading picture of a level.
const char* loadingPictureName(std::int32_t level);
