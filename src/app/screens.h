// Start, loading and demo screens, and the full-screen videos. Only the least
// is here: no picture or video is drawn yet; a video ends at once.
#pragma once

#include <cstdint>

struct Texture;

// The demo race runs (read by the pads, the pause menu, the car and the race
// presentation).
extern std::int32_t demoRaceActive;

// Draws and presents one start-up frame with a picture and a line of text.
void startScreenDraw(Texture* picture, const char* text);
// Draws and presents one loading-screen frame; also the fast-forward draw hook.
void loadingScreenDraw();
// Shown when a video cannot be played.
void videoErrorScreen();
// The hook the video player calls on a video that cannot be played.
extern void (*videoErrorHook)();
// Plays video `code` full screen; returns when it ends, is skipped or a quit
// is requested.
void videoPlayFullScreen(std::int32_t code, std::int32_t fixedVolume);
