// The camera action lists of a level and the camera mode flag. No content
// describes what a list does, so playing one has only the effects that the
// rest of the game sees: the list's name and timer word, and the letterbox,
// which opens when a list starts and is grown by the object run. The
// one-shot flags of the race's wall-hit and run-off lists live here too.
#pragma once

#include <cstdint>

constexpr std::int32_t actionListNameSize = 32;

// The name of the list that plays; empty while none does.
extern char actionListCurrent[actionListNameSize];
// The playing list's timer word; a wall hit that starts no list sets it to
// 1000.
extern std::int32_t actionListTimer;
// Set until the race's wall-hit (run-off) list has started once; the level
// script unload sets them again.
extern std::int32_t actionListWallHitReady;
extern std::int32_t actionListRunOffReady;

// Starts the list of that name: it becomes the current one, its timer 0 and
// the letterbox opens (bar height 0). A null or empty name starts nothing.
void actionListPlay(const char* name);
// True while a list plays.
bool actionListPlaying();
// Ends the playing list when a race run ends short of the level (retry,
// restart, replay): the letterbox goes and the one-shot lists are ready for
// the new run. Nothing happens while no list plays.
void actionListStop();
// Frees the loaded list (the level script unload): none plays, the
// letterbox is gone and the one-shot lists are ready again.
void actionListFree();

// Read by the camera and car code; while set, objects set up to face the
// camera are not made.
extern std::uint32_t cameraModeFlag;
