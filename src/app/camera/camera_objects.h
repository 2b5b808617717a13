// The camera action lists of a level and the camera mode flag. Only the
// least is here so far: no action list is loaded yet, so playing one does
// nothing.
#pragma once

#include <cstdint>

// Plays the camera action list of that name; frees the loaded one.
void actionListPlay(const char* name);
void actionListFree();

// Read by the camera and car code; while set, objects set up to face the
// camera are not made.
extern std::uint32_t cameraModeFlag;
