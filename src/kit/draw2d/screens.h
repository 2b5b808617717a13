// Start, loading and demo screens: the start-up picture with its line of
// text, the per-track loading screen with the turning logo and a drive tip,
// the demo flags (the banner itself is in view/hud/hud.h), the screen
// rectangle they share, and the screen shown when a video cannot be played.
// The start-up and loading screens present by themselves.
#pragma once

#include <cstdint>

struct ColourRGBA;
struct Raster;
struct Texture;

// The demo race runs (read by the pads, the pause menu, the car and the race
// presentation).
extern std::int32_t demoRaceActive;
// Set while the game plays unattended demo races one after another.
extern std::int32_t attractMode;
// Set while the title page's video has the focus (the title page sets and
// clears it). Kept apart from attractMode: that one also makes every demo
// camera change ask for a new race.
extern std::int32_t attractFlag;
// Frames since the demo banner last changed the camera.
extern std::int32_t demoCameraTimer;
constexpr std::int32_t demoCameraChangeFrames = 500;

// Tip indices from this one on show a trivia line instead of a drive tip.
constexpr std::int32_t loadingTriviaFirst = 38;

// Draws and presents one start-up frame with a picture and a line of text.
void startScreenDraw(Texture* picture, const char* text);
// Draws and presents one loading-screen frame; also the fast-forward draw hook.
void loadingScreenDraw();
// The tip or trivia text of the loading screen (front end only).
void loadingScreenTipDraw();
// The interface messages of a tip index: its title and its body.
void loadingTipMessages(std::int32_t tipIndex, std::int32_t* title, std::int32_t* body);

// Texture coordinates of a screen quad: left, top, right, bottom.
struct ScreenQuadUV {
    float left, top, right, bottom;
};
// One textured rectangle of the screen with depth test and write off and
// linear filtering; the depth test and write are on again afterwards.
void screenQuadDraw(float x, float y, float width, float height, Raster* raster, const ColourRGBA* colour,
                    const ScreenQuadUV* uv);

// The reason the last video could not be played, for the error screen.
extern const char* videoErrorText;
// Shown once when a video cannot be played; the caller goes on without it.
void videoErrorScreen();
// The hook the video player calls on a video that cannot be played.
extern void (*videoErrorHook)();
