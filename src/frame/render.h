// The frame render: every viewport camera through its fixed sequence of
// passes over the world and the game objects' render lists, the per-viewport
// race HUD, the overlays on the main camera, the level-change fade, the load
// or save dialog, then pacing to 60 Hz and the present. The render-list
// number of an object decides the pass, blending and camera that draw it.
#pragma once

#include <cstdint>

struct ColourRGBA;
struct GenObject;
struct SceneWorld;

// The high-resolution clock just before the previous present.
extern std::int64_t lastPresentTick;
// 1 while the opaque part of the alpha-sorted lists draws, 0 during the
// translucent part.
extern std::int32_t opaquePass;
// Set once the level-change fade has reached black; the level set-up clears
// it.
extern std::int32_t fadeHoldBlack;

// Renders and presents one frame; a null world renders nothing and does not
// present.
void mainRender(SceneWorld* world);
// The milliseconds to sleep before a present when `elapsedMs` have passed
// since the previous one: the rest of 16.666666 ms, truncated, or 0.
std::int32_t renderPacingSleepMs(double elapsedMs);
// A run's start: its first present is paced from itself, not from the last
// present of an earlier run in this process.
void renderRunStart();
// The fade's alpha for the level-reload count; sets fadeHoldBlack once it is
// near black, and while held cuts the count to 10 and answers 255.
std::uint8_t renderFadeAlpha(std::int32_t* reloadCount);

// The sky list: every sky object steps its fade and spin; a dome wholly
// covered by a later opaque one of the same model in the same place is then
// not drawn. `skyOnly` leaves the list's other objects out.
void renderSkyList(bool skyOnly = false);
// Sets the list's blending, then draws each object by renderObjectBlended.
void renderListDrawBlended(std::int32_t list);
// One object: lists 9 and 10 sort by alpha into the opaque and translucent
// parts; the tint or alpha goes onto the model's materials; then the draw
// routine, or the model when its flag, alpha and visibility allow.
void renderObjectBlended(GenObject* object);
// The world, the sky and the opaque part of list 9 into the 256 x 256
// environment target through a clone of the current camera, on frames where
// an object on a list the frame draws samples that picture (the screen copy).
void renderEnvironmentPass(SceneWorld* world, const ColourRGBA* colour);
void renderBackdropEffects();
void renderWorldEffectsPass();
// Begins and ends the current camera itself.
void renderEffectsPass();
// List 10 in a parallel projection on the main camera. 0.
std::int32_t renderMenuModels();
